#pragma once
// The tutorial: a framed box of help pages over the screen it explains. A
// tutorial is a page script among the named texts ("tutorial " + key): its
// title key on the first line, then pages from "#screen" (the next line is
// the page's key) with the box's place ("#position left top right [lines]"),
// pulsing frames around what a page talks about ("#rectangle x0 y0 x1 y1")
// and entries ("#text [picture]", the next line's first word the entry's text
// key). The texts are "tutor " + key. The player pages back and forth; the
// page where he closed the box is remembered, for a screen's tutorial in the
// interface's progress table, for a script's as its current page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/surface_types.h"
#include "ui/screen.h"

class CI3DFigure;
class CTexture;

struct STutorialEntry {
    std::string textKey;
    std::string picture;  // empty: none
};

struct STutorialPage {
    std::string key;
    // The first "#position" line after the page's key (also past the next
    // page's start) with at least three numbers.
    bool hasPosition = false;
    int32_t left = 0, top = 0, right = 0;
    bool linesGiven = false;
    int32_t lines = 1;
    std::vector<platform::Rect> rectangles;
    std::vector<STutorialEntry> entries;
};

struct STutorialScript {
    std::string titleKey;
    std::vector<STutorialPage> pages;
};

// Reads a page script; "##" lines are comments. Any text is read to its end.
void ParseTutorialScript(std::string_view text, STutorialScript& out);

// A page's box before its body is measured: the position's left, top and
// right (at least 300 wide) and, for a line count n, bottom = top + 16 n +
// 110 but at most top + 600; without a position (200, 50)-(600, 560).
platform::Rect TutorialBox(const STutorialPage& page);

// The highlight frames' colour t seconds into the pulse (0xAARRGGBB).
uint32_t TutorialPulseColor(float seconds);

class CTutorialScreen : public CScreen {
public:
    static constexpr int32_t kPictureCells = 16;
    static constexpr int32_t kTutorialAction = 59;

    // `page` is the page to start on (clamped to the script's pages);
    // `script` marks a script tutorial.
    CTutorialScreen(CInterface3D* owner, const std::string& key, int32_t page, bool script);

    void Build() override;
    void Close() override;
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    // Builds the current page.
    void ShowPage();
    // Remembers the page and closes the screen with 0.
    void Finish();

    int32_t GetPage() const { return m_page; }
    int32_t GetPageCount() const { return static_cast<int32_t>(m_script.pages.size()); }
    const std::string& GetTitle() const { return m_title; }
    const std::string& GetPageTitle(int32_t page) const { return m_pageTitles[size_t(page)]; }
    // The shown page's box and its five figures: background, border, and the
    // previous, OK and next buttons.
    const platform::Rect& GetBox() const { return m_box; }
    CI3DFigure* GetButton(int32_t n) const { return m_buttons[size_t(n)]; }
    const std::vector<CI3DFigure*>& GetHighlights() const { return m_highlights; }
    const std::vector<CI3DFigure*>& GetPictures() const { return m_pictures; }
    uint32_t GetPulseColor() const { return m_pulseColor; }

private:
    void Clear() override;
    void Step(int32_t by);
    // Draws the entries into a body surface of the box from `top` to
    // `bottom`; answers the height they took.
    int32_t DrawBody(int32_t top, int32_t bottom, bool pictures);

    bool m_scriptTutorial;
    std::string m_key;
    std::string m_title;
    STutorialScript m_script;
    std::vector<std::string> m_pageTitles;
    int32_t m_page;
    float m_pulse = 0.0f;
    uint32_t m_pulseColor = 0;
    std::vector<CI3DFigure*> m_highlights;
    std::vector<CI3DFigure*> m_pictures;
    CI3DFigure* m_buttons[3] = {};
    platform::Rect m_box{};
    CTexture* m_sheet = nullptr;
};
