/*
 * Runs a movie with text pages laid over it, one script entry at a time. Build parses the script
 * into m_entries and makes the two hidden surfaces; from then on Draw alone advances m_current,
 * using m_nextTime and the text's scroll speed to tell when a page is done. Draw leaves by itself
 * once both the script and the movie have ended, while input leaves at once through the same
 * Leave. Close puts back the background colour, cursor and frame presentation that Build and Draw
 * changed.
 */
#include "screens/credits_screen.h"

#include <cstdlib>

#include "core/mapped_resource.h"
#include "core/resource_base.h"
#include "gfx/visualizator.h"
#include "platform/device_context.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "screens/screen_services.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/rich_text.h"

namespace {

constexpr uint32_t kCaptionColor = 0xFEFEFE;
constexpr uint32_t kSpace = 0x20;

// The loop takes one step past the end to flush the last word, so the result is never empty: an
// empty line gives one empty word. ParseCreditsScript relies on that when it reads words[0].
std::vector<std::string> SplitAtBlanks(std::string_view line) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == ' ') {
            words.emplace_back(line.substr(start, i - start));
            start = i + 1;
        }
    return words;
}

// strtof takes the longest numeric start of the word, so "12x" gives 12. When it consumes nothing,
// end still points at the start and the answer is 0.
float ReadNumber(const std::string& word) {
    if (word.empty()) return 0.0f;
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    return end == word.c_str() ? 0.0f : value;
}

} // namespace

std::vector<SCreditEntry> ParseCreditsScript(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != '\r') plain += c;
    std::vector<SCreditEntry> entries;
    size_t start = 0;
    // An empty line inside the text still makes an entry with default values, but a final line
    // feed adds none: "a\n\nb\n" gives three entries.
    while (start < plain.size()) {
        size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        const std::vector<std::string> words = SplitAtBlanks(std::string_view(plain).substr(start, end - start));
        SCreditEntry entry;
        entry.scroll = platform::ToLowerAscii(words[0]) == "#scroll";
        if (words.size() > 1) entry.number = ReadNumber(words[1]);
        if (words.size() > 2) entry.page = words[2];
        if (words.size() > 3) entry.caption = words[3];
        entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

CCreditsScreen::CCreditsScreen(CInterface3D* owner, IScreenServices& services, const std::string& name,
                               bool fromMainMenu)
    : CScreen(owner), m_services(services), m_name(name), m_fromMainMenu(fromMainMenu) {}

CCreditsScreen::~CCreditsScreen() = default;

void CCreditsScreen::Build() {
    SetRect(0, 0, 800, 600);
    if (!m_fromMainMenu) {
        m_services.StopAllSounds();
        m_services.StopMusic();
    }
    m_services.SetCursorVisible(false);
    m_services.PlayMovies(m_name + "fin", true);

    m_entries.clear();
    m_pack = std::make_unique<CMappedResource>();
    const std::string packName = m_services.GetResourcesPath() + "outro.res";
    if (platform::FileExists(ResolveGameFilePath(packName.c_str())) && m_pack->OpenResource(packName.c_str())) {
        int32_t size = 0;
        if (const void* script = m_pack->GetEntry("credits.scr", &size)) {
            if (size > 0)
                m_entries = ParseCreditsScript(std::string_view(static_cast<const char*>(script), size_t(size)));
            // The entries hold their own strings, so the script can be closed as soon as it is
            // parsed.
            m_pack->CloseFile(script);
        }
    } else {
        // Without the pack m_entries stays empty and Draw goes straight to its finished state, so
        // the movie plays without pages.
        m_pack.reset();
    }
    m_current = 0;
    // Zero lets the first page appear at the first Draw whose world time is above 0.
    m_nextTime = 0.0f;

    m_text = static_cast<CRichEdit*>(AddSurface(new CRichEdit(m_interface, {10, 150, 790, 450})));
    m_caption = AddSurface(new CI3DSurface(m_interface, {10, 110, 790, 140}, CI3DSurface::kColorKeyed));
    m_text->SetVisible(false, false);
    m_caption->SetVisible(false, false);

    if (m_fromMainMenu) m_interface->GetHost().SetServerPaused(false);
    if (CD3DVisualizator* renderer = m_interface->GetRenderer()) {
        m_savedBackground = renderer->GetBackgroundColor();
        renderer->SetBackgroundColor(0);
    }
    m_services.OpenMovie("Movies\\" + m_name + ".bik");
    m_finished = false;
    m_left = false;
}

// The raw surface pointers are nulled before ClearSurfaces, so that nothing here can reach a
// surface that is gone.
void CCreditsScreen::Close() {
    m_entries.clear();
    if (CD3DVisualizator* renderer = m_interface->GetRenderer()) renderer->SetBackgroundColor(m_savedBackground);
    m_services.SetFramePresentation(true);
    m_services.SetCursorVisible(true);
    m_services.CloseMovie();
    m_text = nullptr;
    m_caption = nullptr;
    ClearSurfaces();
    m_pack.reset();
}

void CCreditsScreen::Update() {
    CScreen::Update();
    if (m_text) m_text->Update();
}

bool CCreditsScreen::Draw(CD3DVisualizator* renderer) {
    if (m_left) return true;
    const float now = m_interface->GetHost().GetWorldTime();
    // A page is held by either its time or its scrolling. A standing page of 300 ticks shown at
    // 1000 sets m_nextTime to 1300 and is replaced on the first frame after that; a scrolling page
    // leaves m_nextTime at 0 and stays until its speed is 0.
    if (m_text && now > m_nextTime && m_text->GetSpeed() == 0.0f) {
        m_nextTime = 0.0f;
        m_text->SetVisible(false, false);
        m_caption->SetVisible(false, false);
        if (m_current >= m_entries.size()) {
            m_finished = true;
        } else {
            const SCreditEntry& entry = m_entries[m_current];
            if (m_pack) m_text->LoadEntry(*m_pack, entry.page);
            m_text->StartScroll(0.0f, false);
            if (entry.scroll) {
                m_text->StartScroll(entry.number, true);
                CI3DSurfaceDC dc{*m_caption};
                m_caption->Clear();
                m_caption->DrawText(entry.caption, {}, 2, kCaptionColor, platform::DT_CENTER, true);
                m_caption->SetVisible(true, false);
            } else {
                m_nextTime = now + entry.number;
            }
            m_text->SetVisible(true, false);
            ++m_current;
        }
    }
    // The movie is drawn each frame, also after the last page. If the pages run out first, the
    // movie plays on; if the movie ends first, the remaining pages still get their turn.
    const bool movieGoesOn = m_services.DrawMovie();
    if (movieGoesOn || !m_finished) return CScreen::Draw(renderer);
    m_services.CloseMovie();
    m_services.PlayMovies(m_name + "fout", false);
    // Presentation stays off from here until Close turns it on again.
    m_services.SetFramePresentation(false);
    Leave();
    return true;
}

// m_left makes this work once only, so a click followed by a key cannot ask twice. It also stops
// Draw from advancing pages while the screen waits to be closed.
void CCreditsScreen::Leave() {
    if (m_left) return;
    m_left = true;
    if (m_fromMainMenu)
        m_interface->CloseScreen(kClosed);
    else
        m_services.RequestMainMenu();
}

void CCreditsScreen::OnCommand(int32_t code) {
    (void)code;
    m_services.CloseMovie();
}

void CCreditsScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    Leave();
}

void CCreditsScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    if (key != platform::VK_RETURN && key != platform::VK_ESCAPE && key != kSpace) return;
    Leave();
    SetHandled(true);
}
