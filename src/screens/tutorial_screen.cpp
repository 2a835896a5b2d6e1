/*
 * Turns a page script into a title and pages, then lays out one page at a time as an untextured
 * box with text surfaces, pulsing frames and three buttons. Build looks the script up, parses it,
 * resolves the titles and clamps the start page before ShowPage first runs. ShowPage throws away
 * the previous page's objects and rebuilds them from m_page, fixing m_box before anything that
 * hangs on its bottom edge is placed. Mouse and keys go through Step, which rebuilds at the new
 * page, or Finish, which stores m_page and closes. Update recolours the frames that ShowPage
 * collected in m_highlights.
 */
#include "screens/tutorial_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text_manager.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_device.h"
#include "platform/device_context.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr float kTutorialDepth = 3.0f;
constexpr float kTutorialScale = 100.0f;
// Text colours are in 0xBBGGRR order, so this is RGB (255, 245, 130). TutorialPulseColor below
// packs its result the other way, as 0xAARRGGBB.
constexpr uint32_t kTutorialTitleColor = 0x82F5FF;
constexpr uint32_t kBodyColor = 0xBBF9FF;
constexpr uint32_t kTutorialAlphaRefState = 24;
constexpr int32_t kLineHeight = 16;
// The least height of an entry with a picture: a 64 high cell and 16 to spare.
constexpr int32_t kPictureHeight = 80;
constexpr int32_t kMaxLines = 100;
// Windows text format: word wrap, tabs expanded.
constexpr uint32_t kBodyFormat = 0x50;

// Splits at spaces and tabs, and runs of them yield no empty words: "  #text  map" gives {"#text",
// "map"}, and a blank line gives an empty list.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// The script's word is lower-cased before the comparison, so name has to be passed in lower case.
// "#Screen" and "#SCREEN" both match "#screen".
bool Heading(const std::vector<std::string>& words, const char* name) {
    return !words.empty() && platform::ToLowerAscii(words[0]) == name;
}

// Layout numbers are held to four screens' widths around the layout space,
// so a box's sums cannot overflow and its surfaces stay of a sane size.
constexpr long kNumberLimit = 3200;

// A decimal integer word (held to +-kNumberLimit); false for anything else.
bool Number(const std::string& word, int32_t& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // The first test catches a word without digits, the second one with something after them, such
    // as "12px". A value too large for strtol comes back as the limit of long and is clamped below
    // like any other.
    if (end == word.c_str() || *end != '\0') return false;
    out = static_cast<int32_t>(std::clamp(value, -kNumberLimit, kNumberLimit));
    return true;
}

// The script's lines without comment lines, line ends and trailing blanks.
std::vector<std::string> ScriptLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        std::string line(text.substr(i, end - i));
        i = end;
        // "\r\n" counts as one line end, while "\n\n" leaves an empty line between. Empty lines
        // are kept in the result, so they count wherever the parser takes the next line.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const std::vector<std::string> words = Words(line);
        // Comment lines vanish here, indented ones too, so one standing between "#screen" and the
        // page's key does not take the key's place.
        if (!words.empty() && words[0].rfind("##", 0) == 0) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Takes off leading blanks; ScriptLines has already removed the trailing ones.
std::string Trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

} // namespace

// The outer loop finds the page starts. For each page two separate scans run forward from its key
// line, one for the box and one for frames and entries. A text without any line leaves out empty,
// which Build answers by closing the screen.
void ParseTutorialScript(std::string_view text, STutorialScript& out) {
    out = STutorialScript{};
    const std::vector<std::string> lines = ScriptLines(text);
    if (lines.empty()) return;
    out.titleKey = Trimmed(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!Heading(Words(lines[i]), "#screen")) continue;
        // A "#screen" on the very last line has no key line after it and makes no page.
        if (i + 1 >= lines.size()) break;
        STutorialPage page;
        // Moving i onto the key line keeps the outer loop from reading the key as a heading.
        page.key = Trimmed(lines[++i]);
        // The box comes from the first "#position" line from here on.
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const std::vector<std::string> words = Words(lines[j]);
            // This scan does not stop at "#screen", so a page without a position of its own takes
            // that of a later page. The word is compared as written, without lower-casing.
            if (words.empty() || words[0] != "#position") continue;
            int32_t left = 0, top = 0, right = 0, count = 0;
            if (words.size() >= 4 && Number(words[1], left) && Number(words[2], top) && Number(words[3], right)) {
                page.hasPosition = true;
                page.left = left;
                page.top = top;
                page.right = right;
                // The count is optional. Without it linesGiven stays false and ShowPage measures
                // the text to find the box's height.
                if (words.size() >= 5 && Number(words[4], count)) {
                    page.linesGiven = true;
                    // A negative count becomes 0, which leaves a box of 110: the title and footer
                    // strips of 55 each.
                    page.lines = std::max(count, 0);
                }
            }
            break;
        }
        // The page's own headings up to the next page.
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const std::vector<std::string> words = Words(lines[j]);
            if (Heading(words, "#screen")) break;
            if (Heading(words, "#rectangle")) {
                int32_t v[4] = {};
                // All four numbers have to parse or the frame is dropped; further words are
                // ignored.
                if (words.size() >= 5 && Number(words[1], v[0]) && Number(words[2], v[1]) && Number(words[3], v[2]) &&
                    Number(words[4], v[3]))
                    page.rectangles.push_back({v[0], v[1], v[2], v[3]});
            } else if (Heading(words, "#text")) {
                STutorialEntry entry;
                if (words.size() >= 2) entry.picture = words[1];
                if (j + 1 < lines.size()) {
                    // The line after "#text" belongs to the entry whatever it holds, and j steps
                    // over it. A blank one leaves the text key empty, and the entry then draws an
                    // empty text.
                    const std::vector<std::string> next = Words(lines[j + 1]);
                    if (!next.empty()) entry.textKey = next[0];
                    ++j;
                }
                page.entries.push_back(std::move(entry));
            }
        }
        out.pages.push_back(std::move(page));
    }
}

// For a position "100 40 300 5" the width of 200 is raised to 300, so right is 400, and bottom is
// 40 + 16 * 5 + 110 = 230. The cap of 600 takes effect from 31 lines on, since 16 * 31 + 110 =
// 606.
platform::Rect TutorialBox(const STutorialPage& page) {
    if (!page.hasPosition) return {200, 50, 600, 560};
    platform::Rect box{page.left, page.top, page.right, 0};
    if (box.right - box.left < 300) box.right = box.left + 300;
    // Summed in 64 bits so that a large line count cannot overflow before the cap is applied.
    const int64_t bottom = int64_t{box.top} + int64_t{kLineHeight} * page.lines + 110;
    box.bottom = static_cast<int32_t>(std::min<int64_t>(bottom, int64_t{box.top} + 600));
    return box;
}

// A cosine swings the weight a between 1 and 0, with a cycle of 2 pi / 5, about 1.26 seconds. At 0
// seconds a is 1 and the result is 0xFFFF0000, full red; half a cycle later a is 0 and it is
// 0x00505050, a dark grey with zero alpha.
uint32_t TutorialPulseColor(float seconds) {
    const float a = (std::cos(5.0f * seconds) + 1.0f) * 0.5f;
    auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255)); };
    const uint32_t alpha = channel(a * 255.0f);
    const uint32_t red = channel((1.0f - a) * 80.0f + a * 255.0f);
    const uint32_t grey = channel((1.0f - a) * 80.0f);
    return alpha << 24 | red << 16 | grey << 8 | grey;
}

// The page number is kept as given; Build clamps it once the script's page count is known.
CTutorialScreen::CTutorialScreen(CInterface3D* owner, const std::string& key, int32_t page, bool script)
    : CScreen(owner), m_scriptTutorial(script), m_key(key), m_page(page) {}

void CTutorialScreen::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("saveload", 3);
    // The sheet holds the entries' pictures in cells of 64 by 64, four by four, which is where
    // kPictureCells = 16 comes from.
    m_sheet = AddTextureById(256, 256, 32);
    CTextManager* texts = m_interface->GetHost().GetTexts();
    int32_t length = 0;
    const char* text = texts ? texts->FindEntry("tutorial " + m_key, &length) : nullptr;
    // Without a script there is nothing to show, so the screen closes itself at once with 0, as it
    // does for a script without pages.
    if (!text || length <= 0) {
        m_interface->CloseScreen(0);
        return;
    }
    ParseTutorialScript(std::string_view(text, size_t(length)), m_script);
    if (m_script.pages.empty()) {
        m_interface->CloseScreen(0);
        return;
    }
    m_title = LookUpEntry(m_interface, "tutor " + m_script.titleKey);
    // A title with no text of its own is shown as its key; the page titles below follow the same
    // rule.
    if (m_title.empty()) m_title = m_script.titleKey;
    m_pageTitles.clear();
    // All titles are resolved before the first ShowPage because a page's footer also names its
    // neighbours.
    for (const STutorialPage& page : m_script.pages) {
        std::string title = LookUpEntry(m_interface, "tutor " + page.key);
        m_pageTitles.push_back(title.empty() ? page.key : title);
    }
    // The check for empty pages above has to come first, as clamp needs an upper bound that is not
    // below 0.
    m_page = std::clamp(m_page, 0, GetPageCount() - 1);
    m_pulse = 0.0f;
    if (CD3DDevice* device = m_interface->GetDevice())
        if (auto* d3d = device->GetD3DDevice()) d3d->SetRenderState(kTutorialAlphaRefState, 1);
    ShowPage();
}

// The kept figure pointers are dropped together with the figures they point to, so Update and the
// getters cannot reach one from the previous page. The sheet texture stays and is drawn into again
// by the next page.
void CTutorialScreen::Clear() {
    m_highlights.clear();
    m_pictures.clear();
    for (CI3DFigure*& button : m_buttons) button = nullptr;
    ClearSurfaces();
    ClearHitRegions();
    ClearFigures();
}

void CTutorialScreen::Close() { Clear(); }

// Lays the entries out from top to bottom in coordinates of a new surface and returns the height
// they need, which may be more than the surface has. With pictures false their room is still kept,
// so both passes arrive at the same layout.
int32_t CTutorialScreen::DrawBody(int32_t top, int32_t bottom, bool pictures) {
    const int32_t width = m_box.right - m_box.left;
    auto* body = AddSurface(new CI3DSurface(m_interface, {m_box.left, top, m_box.right, bottom}, CI3DSurface::kColorKeyed));
    // The surface has to be open for drawing before it is cleared; the scope closes it again on
    // return.
    CI3DSurfaceDC dc{*body};
    body->Clear();
    int32_t y = 0;
    int32_t m = 0;
    for (const STutorialEntry& entry : m_script.pages[size_t(m_page)].entries) {
        int32_t x = 15;
        // Once the 16 cells are used up, further entries are laid out as if they had no picture,
        // with their text starting at 15 instead of 90.
        const bool picture = !entry.picture.empty() && m < kPictureCells;
        if (picture) {
            if (pictures) {
                // Cells fill column by column: picture 5 goes to (64, 64), picture 4 to (64, 0).
                const int32_t cellX = (m / 4) * 64, cellY = (m % 4) * 64;
                DrawImageToTexture(m_sheet, "tutorial_" + entry.picture, 64, 64, 64, 64, cellX, cellY);
                // The body starts 55 below the box's top, and 40 more is the middle of the 80 high
                // picture row, hence 95. Horizontally the picture covers 15 to 79, just clear of
                // the text at 90.
                const float cx = float(m_box.left + 47), cy = float(m_box.top + 95 + y);
                if (CI3DFigure* figure = AddFigure(std::string())) {
                    figure->CreateRect(kTutorialDepth, kTutorialScale, cx - 32, cy - 32, cx + 32, cy + 32, cellX, cellY, cellX + 64,
                                       cellY + 64);
                    figure->SetTexture(m_sheet);
                    m_pictures.push_back(figure);
                }
            }
            ++m;
            x = 90;
        }
        std::string text = entry.textKey.empty() ? std::string() : LookUpEntry(m_interface, "tutor " + entry.textKey);
        const int32_t lines =
            body->DrawTextLines(text, {x, y, width - 30, y + kLineHeight}, kMaxLines, 1, kBodyColor, kBodyFormat, true);
        int32_t step = kLineHeight * std::min(lines, kMaxLines);
        // Three lines of text take 48, but beside a picture the entry still takes 80, so the next
        // picture cannot overlap this one.
        if (picture) step = std::max(step, kPictureHeight);
        y += step;
    }
    return y;
}

// The order matters: the body decides the final m_box.bottom, and background, border, buttons, hit
// regions and footer are all placed from it afterwards.
void CTutorialScreen::ShowPage() {
    Clear();
    if (m_page < 0 || m_page >= GetPageCount()) {
        m_interface->CloseScreen(0);
        return;
    }
    const STutorialPage& page = m_script.pages[size_t(m_page)];
    const bool last = m_page == GetPageCount() - 1;
    m_box = TutorialBox(page);
    const int32_t width = m_box.right - m_box.left;

    // Background, border and buttons are added here, ahead of the frames and pictures, and get
    // their shapes further down once the height is known.
    CI3DFigure* background = AddFigure(std::string());
    CI3DFigure* border = AddFigure(std::string());
    for (CI3DFigure*& button : m_buttons) button = AddFigure(std::string());

    auto* title = AddSurface(
        new CI3DSurface(m_interface, {m_box.left, m_box.top, m_box.right, m_box.top + 55}, CI3DSurface::kColorKeyed));
    {
        // The inner block ends drawing on the title before the body's surface is opened.
        CI3DSurfaceDC dc{*title};
        title->Clear();
        title->DrawText(m_pageTitles[size_t(m_page)], {0, 8, width, 30}, 2, kTutorialTitleColor, platform::DT_CENTER, true);
        char counter[32];
        std::snprintf(counter, sizeof counter, " (%d/%d)", m_page + 1, GetPageCount());
        title->DrawText(m_title + counter, {0, 30, width, 50}, 1, kTutorialTitleColor, platform::DT_CENTER, true);
    }

    for (const platform::Rect& r : page.rectangles)
        if (CI3DFigure* frame = AddFigure(std::string())) {
            frame->CreateBorder(kTutorialDepth, kTutorialScale, float(r.left), float(r.top), float(r.right), float(r.bottom), 5.0f, 0,
                                0, 256, 256);
            frame->SetTexture(nullptr);
            // Red is the pulse's colour at time 0; Update replaces it with the current one.
            // m_pulse runs on across page changes.
            frame->SetTint(1.0f, 0.0f, 0.0f);
            m_highlights.push_back(frame);
        }

    // Without a line count the body is drawn twice. The first pass makes the picture figures and
    // measures the text, and the second draws into a surface of the fitting height. A measured
    // height of 160 gives a box of 160 + 110 = 270.
    if (!page.linesGiven) {
        const int32_t y = DrawBody(m_box.top + 55, m_box.bottom - 55, true);
        // Removes the measuring surface, which is the last one as long as no other is added after
        // that DrawBody call.
        RemoveSurfaceAt(static_cast<int32_t>(GetSurfaces().size()) - 1);
        m_box.bottom = m_box.top + y + 110;
        DrawBody(m_box.top + 55, m_box.bottom - 55, false);
    } else {
        DrawBody(m_box.top + 55, m_box.bottom - 55, true);
    }

    if (background) {
        background->CreateRect(kTutorialDepth, kTutorialScale, float(m_box.left), float(m_box.top), float(m_box.right),
                               float(m_box.bottom), 0, 0, 0, 0);
        background->SetTexture(nullptr);
        if (m_scriptTutorial)
            background->SetTint(0x28 / 255.0f, 0x23 / 255.0f, 0x13 / 255.0f);
        else
            background->SetTint(0x21 / 255.0f, 0x1B / 255.0f, 0x11 / 255.0f);
    }
    if (border) {
        border->CreateBorder(kTutorialDepth, kTutorialScale, float(m_box.left - 5), float(m_box.top - 5), float(m_box.right + 5),
                             float(m_box.bottom + 5), 5.0f, 2, 245, 180, 240);
        if (m_scriptTutorial) border->SetTextureOffsets(0.0f, 7.0f / 256.0f);
    }

    // The three buttons of 50 leave width - 150, split into six gaps, one on either side of each
    // button. A box 400 wide gives d = 41 and buttons at 41, 173 and 305 from its left edge.
    const int32_t d = (width - 150) / 6;
    const int32_t xs[3] = {m_box.left + d, m_box.left + 3 * d + 50, m_box.left + 5 * d + 100};
    const int32_t v0[3] = {51, 93, 72};
    for (int32_t n = 0; n < 3; ++n) {
        const int32_t top = m_box.bottom - 30, bottom = m_box.bottom - 10;
        if (CI3DFigure* button = m_buttons[n])
            button->CreateRect(kTutorialDepth, kTutorialScale, float(xs[n]), float(top), float(xs[n] + 50), float(bottom), 2, v0[n],
                               52, v0[n] + 20);
        // A region is added for every button, also for one hidden below, so that the regions'
        // numbers stay 0 previous, 1 OK and 2 next for the tips and for OnLButtonDown.
        AddHitRegion()->SetRect(xs[n], top, xs[n] + 50, bottom);
    }
    if (m_buttons[0]) {
        m_buttons[0]->SetTint(0.6f, 0.6f, 0.6f);
        m_buttons[0]->SetVisible(m_page > 0);
    }
    if (m_buttons[1]) {
        // OK lights up on the last page, where Return finishes the tutorial instead of paging.
        const float level = last ? 1.0f : 0.6f;
        m_buttons[1]->SetTint(level, level, level);
    }
    if (m_buttons[2]) {
        m_buttons[2]->SetTint(0.6f, 0.6f, 0.6f);
        m_buttons[2]->SetVisible(!last);
    }
    GetHitRegions()[1]->SetTip(30100, 1, 0);

    auto* footer = AddSurface(new CI3DSurface(m_interface, {m_box.left, m_box.bottom - 55, m_box.right, m_box.bottom},
                                              CI3DSurface::kColorKeyed));
    CI3DSurfaceDC dc{*footer};
    footer->Clear();
    if (m_page > 0) {
        footer->DrawText(m_pageTitles[size_t(m_page - 1)], {0, 5, width / 3, 25}, 0, kTutorialTitleColor, platform::DT_CENTER,
                         true);
        GetHitRegions()[0]->SetTip(30101, 1, 0);
    }
    const std::string keyName = m_interface->GetHost().GetKeyNameForAction(kTutorialAction);
    // With no key name for the action the middle third of the footer stays empty.
    if (!keyName.empty())
        footer->DrawText(LookUpText(m_interface, "show_tutorial_key") + " " + keyName,
                         {width / 3, 5, 2 * width / 3, 25}, 0, kTutorialTitleColor, platform::DT_CENTER, true);
    if (!last) {
        footer->DrawText(m_pageTitles[size_t(m_page + 1)], {2 * width / 3, 5, width, 25}, 0, kTutorialTitleColor,
                         platform::DT_CENTER, true);
        GetHitRegions()[2]->SetTip(30102, 1, 0);
    }
}

void CTutorialScreen::Update() {
    CScreen::Update();
    m_pulse += m_interface->GetFrameSeconds();
    m_pulseColor = TutorialPulseColor(m_pulse);
    // The tint takes red, green and blue; the alpha of the pulse colour is not part of it.
    for (CI3DFigure* frame : m_highlights)
        frame->SetTint(float((m_pulseColor >> 16) & 0xFF) / 255.0f, float((m_pulseColor >> 8) & 0xFF) / 255.0f,
                       float(m_pulseColor & 0xFF) / 255.0f);
}

// The alpha reference is set to 1 for this screen's drawing and put back afterwards, so whatever
// is drawn next finds its own value. Without a device the base class draws with no state touched.
bool CTutorialScreen::Draw(CD3DVisualizator* renderer) {
    platform::d3d::Device* d3d = renderer && renderer->GetDevice() ? renderer->GetDevice()->GetD3DDevice() : nullptr;
    uint32_t saved = 0;
    if (d3d) {
        d3d->GetRenderState(kTutorialAlphaRefState, &saved);
        d3d->SetRenderState(kTutorialAlphaRefState, 1);
    }
    const bool drawn = CScreen::Draw(renderer);
    if (d3d) d3d->SetRenderState(kTutorialAlphaRefState, saved);
    return drawn;
}

void CTutorialScreen::Finish() {
    m_interface->PlaySound("buttons\\tutorial\\ok.wav", false);
    if (m_scriptTutorial)
        m_interface->ScriptTutorialStep() = m_page;
    else
        m_interface->TutorialMap()[m_key] = m_page;
    m_interface->CloseScreen(0);
}

// Does not check the range itself: the callers test m_page first, and ShowPage would close the
// screen on a page outside the script.
void CTutorialScreen::Step(int32_t by) {
    m_interface->PlaySound("buttons\\tutorial\\next.wav", false);
    m_page += by;
    ShowPage();
}

void CTutorialScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    switch (HitTest(x, y)) {
    case 0:
        // The region is there even on the first page, where the button is hidden, so the page is
        // tested again; the same goes for the next button.
        if (m_page > 0) Step(-1);
        break;
    case 1:
        Finish();
        break;
    case 2:
        if (m_page < GetPageCount() - 1) Step(1);
        break;
    default:
        break;
    }
}

void CTutorialScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // Cleared after the base class has run, so that a key this screen has no use for counts as not
    // handled.
    SetHandled(false);
    // Return pages forward and finishes on the last page, while Escape and the tutorial's own key
    // finish from any page.
    if (key == platform::VK_RETURN && m_page < GetPageCount() - 1)
        Step(1);
    else if (key == platform::VK_RETURN || key == platform::VK_ESCAPE ||
             m_interface->GetHost().GetKeyAction(flags & 0x1FF) == kTutorialAction)
        Finish();
    else
        return;
    SetHandled(true);
}
