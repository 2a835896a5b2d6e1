#pragma once
// Rich text as the game's texts use it (the credits): a reader of the RTF
// subset they are written in and its layout in twips, and CRichEdit, an
// interface surface that renders it and can scroll it slowly upwards.
//
// The reader knows groups, paragraphs (\par, \pard, \line), centring (\qc;
// \ql, \qr and \qj are left-aligned), bold (\b), italic (\i), the font size in
// half points (\fs), the colour table and its colours (\cf), hidden text (\v,
// not shown), \plain, escapes (\\ \{ \} \'hh \~ \_), tabs (\tab, laid out to
// stops every \deftab twips, 720 by default) and the typographic characters
// word processors write as control words (\lquote \rquote \ldblquote
// \rdblquote \bullet \endash \emdash; \enspace \emspace \qmspace as blanks).
// Unicode characters (\uN, with \ucN fallback characters after each, 1 by
// default and scoped by groups) show as the text layer's code page byte when
// the page (Windows-1252) holds them; any other shows its fallback, since the
// fonts draw that page only. Of a field only the result (\fldrslt) shows.
// Every other destination is skipped (font table, style sheet, information,
// pictures, footnotes, field instructions, "\*" groups). Any input is read to
// its end without reading past it; a text that does not start with "{\rtf" is
// no rich text.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/font.h"
#include "ui/i3d_surface.h"

class CMappedResource;

struct SRichStyle {
    bool bold = false;
    bool italic = false;
    int32_t halfPoints = 24;  // 12 points
    uint32_t color = 0;       // GDI colour
    bool operator==(const SRichStyle&) const = default;
};

struct SRichRun {
    std::string text;
    SRichStyle style;
};

struct SRichParagraph {
    std::vector<SRichRun> runs;
    bool centred = false;
};

struct SRichDocument {
    std::vector<SRichParagraph> paragraphs;
    // Characters as the rich-edit control counts them (one per paragraph end).
    int32_t length = 0;
    // The distance of the default tab stops (twips).
    int32_t tabTwips = 720;
};

// False (and an empty document) when the text is no rich text.
bool ReadRichText(std::string_view rtf, SRichDocument& out);

// One laid-out line: its top and height (twips from the text's top), the
// character after its end and its pieces at x (twips) with their styles.
struct SRichLine {
    struct SPiece {
        int32_t x;
        std::string text;
        SRichStyle style;
    };
    int32_t top = 0;
    int32_t height = 0;
    int32_t end = 0;
    std::vector<SPiece> pieces;
};

// The width and the line height, in pixels, of a text in a style.
using RichMeasure = std::function<platform::TextSize(std::string_view text, const SRichStyle& style)>;
// Word-wraps every paragraph to the width (twips); a tab moves on to the next
// tab stop (one past the right edge starts a new line); centred lines are
// moved to the middle. Answers the total height in twips.
int32_t LayoutRichText(const SRichDocument& document, int32_t width, const RichMeasure& measure,
                       std::vector<SRichLine>& lines);

// Twips of a pixel at the interface's 96 dots an inch.
constexpr int32_t kTwipsPerPixel = 1440 / platform::kLogPixelsX;

class CRichEdit : public CI3DSurface {
public:
    static constexpr uint32_t kKeyColor = 0xFFFFFF;
    // The text is formatted this far past the view's bottom (twips).
    static constexpr int32_t kLookAhead = 1000;

    CRichEdit(CInterface3D* owner, const platform::Rect& layout);
    ~CRichEdit() override;

    // A file or an archive entry read as rich text; the view goes back to
    // the top. LoadEntry answers whether the entry exists.
    bool LoadFile(const std::filesystem::path& path);
    bool LoadEntry(CMappedResource& archive, const std::string& name);
    bool LoadText(std::string_view rtf);
    // Scrolls by the client world's time at `speed` twips a tick; from below
    // the text enters at the bottom edge. It stops by itself a page and 1000
    // twips after its end has come into view.
    void StartScroll(float speed, bool fromBelow);
    // The per-frame step: scroll and render while moving.
    void Update();
    // Draws the text at the scroll position and keeps the end mark.
    void Render();

    int32_t GetScrollY() const { return m_scrollY; }
    float GetSpeed() const { return m_speed; }
    int32_t GetEndMark() const { return m_endMark; }
    int32_t GetTextLength() const { return m_document.length; }
    int32_t GetPageWidth() const { return GetWidth() * kTwipsPerPixel; }
    int32_t GetPageHeight() const { return GetHeight() * kTwipsPerPixel; }
    const std::vector<SRichLine>& GetLines() const { return m_lines; }
    // The first character not drawn by the last render.
    int32_t GetFirstNotDrawn() const { return m_firstNotDrawn; }

private:
    const platform::Font* FontFor(const SRichStyle& style);
    void Relayout();

    SRichDocument m_document;
    std::vector<SRichLine> m_lines;
    int32_t m_scrollX = 0;
    int32_t m_scrollY = 0;
    float m_speed = 0.0f;
    float m_lastTime = 0.0f;
    int32_t m_endMark = 0;
    int32_t m_firstNotDrawn = 0;
    std::map<std::tuple<int32_t, bool, bool>, std::unique_ptr<platform::Font>> m_fonts;
};
