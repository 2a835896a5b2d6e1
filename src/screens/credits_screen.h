#pragma once
// The credits: a movie with rich-text pages over it, some standing for a
// while, others scrolling up under a caption, as the script "credits.scr" of
// the pack "outro.res" lists them (the pages are rich-text entries of the
// same pack). The movies of the "config\movie.ini" sections NAME + "fin" come
// before, those of NAME + "fout" after. Opened by the main menu the screen
// closes with kClosed; as the main screen of the game's end it asks for the
// main menu. A click, Enter, Escape or Space leave at once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

class CI3DSurface;
class CMappedResource;
class CRichEdit;
class IScreenServices;

// One line of "credits.scr": "#scroll" (any letter case) or anything else,
// a number (a scrolling page's speed in twips a world tick, a standing
// page's ticks; 0 when it is no number), the page's entry and the caption.
struct SCreditEntry {
    bool scroll = false;
    float number = 0.0f;
    std::string caption;
    std::string page;
};

// Carriage returns are dropped, lines end at line feeds, words are split at
// single blanks (two blanks make an empty word).
std::vector<SCreditEntry> ParseCreditsScript(std::string_view text);

class CCreditsScreen : public CScreen {
public:
    static constexpr int32_t kClosed = static_cast<int32_t>(0xCCCCCCCCu);

    // `name` gives the movie ("Movies\" + name + ".bik") and the movie
    // sections; `fromMainMenu` makes every way out a close with kClosed.
    CCreditsScreen(CInterface3D* owner, IScreenServices& services, const std::string& name, bool fromMainMenu);
    ~CCreditsScreen() override;

    void Build() override;
    void Close() override;
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    const std::vector<SCreditEntry>& GetEntries() const { return m_entries; }
    // The next entry to show.
    size_t GetCurrent() const { return m_current; }
    bool IsFinished() const { return m_finished; }
    float GetNextTime() const { return m_nextTime; }
    CRichEdit* GetTextBox() const { return m_text; }
    CI3DSurface* GetCaption() const { return m_caption; }

private:
    void Leave();

    IScreenServices& m_services;
    std::string m_name;
    bool m_fromMainMenu;
    std::unique_ptr<CMappedResource> m_pack;
    std::vector<SCreditEntry> m_entries;
    size_t m_current = 0;
    float m_nextTime = 0.0f;
    bool m_finished = false;
    bool m_left = false;
    uint32_t m_savedBackground = 0;
    CRichEdit* m_text = nullptr;
    CI3DSurface* m_caption = nullptr;
};
