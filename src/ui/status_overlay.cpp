/*
 * Keeps a short list of timed message lines and a one-line chat editor, and draws both. AddMessage
 * wraps a coded text, then paints each resulting line once onto a surface of its own; DrawSurfaces
 * just places and draws those surfaces, and Update removes the expired ones. The editor's key and
 * character handlers change m_text and m_caret and then call RefreshChatLine, which repaints or
 * hides the input line.
 */
#include "ui/status_overlay.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/render_lock.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

using platform::Rect;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kVkBack = 8, kVkReturn = 13, kVkEscape = 27, kVkEnd = 35, kVkHome = 36, kVkLeft = 37,
                   kVkRight = 39, kVkDelete = 46;

bool IsCodeDigit(char c) { return c >= '0' && c <= '7'; }

} // namespace

// The bits add up: 5 is 1 + 4 and gives 0xFF00FF, 7 gives white and 0 gives black.
uint32_t MessageCodeColor(int32_t digit) {
    uint32_t color = 0;
    if (digit & 1) color |= 0xFF0000;
    if (digit & 2) color |= 0x00FF00;
    if (digit & 4) color |= 0x0000FF;
    return color;
}

std::vector<SColoredSegment> SplitColorCodes(const std::string& coded) {
    std::vector<SColoredSegment> out;
    uint32_t color = kWhite;
    std::string run;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] != '^') {
            run += coded[i];
            continue;
        }
        // Text up to the code closes in the old colour; codes in a row leave no empty segment.
        // "ab^4cd" becomes "ab" in white and "cd" in 0x0000FF.
        if (!run.empty()) out.push_back({run, color});
        run.clear();
        if (i + 1 >= coded.size()) break;
        const char next = coded[++i];
        color = IsCodeDigit(next) ? MessageCodeColor(next - '0') : kWhite;
    }
    if (!run.empty()) out.push_back({run, color});
    return out;
}

// Plain text is what gets measured, while the coded twin keeps the colour codes. A word moves into
// the line when its space arrives. With one unit per character and width 5, "abc def" overflows at
// "abc de", so "abc " is closed and "d" carries over to begin "def".
std::vector<std::pair<std::string, std::string>> WrapCodedText(
    const std::string& text, int32_t width, const std::function<int32_t(const std::string&)>& measure) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string linePlain, lineCoded, wordPlain, wordCoded, colorCode;
    auto close = [&](std::string& plain, std::string& coded) {
        lines.emplace_back(plain, coded);
        plain.clear();
        coded = colorCode;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^') {
            // A code takes the next character too and measures nothing.
            std::string code(1, c);
            if (i + 1 < text.size()) code += text[++i];
            wordCoded += code;
            // A code that selects white needs no repeating on the next line, since a line starts
            // in white.
            colorCode = code.size() == 2 && IsCodeDigit(code[1]) ? code : std::string();
            continue;
        }
        // When line and word are both empty, a character wider than the line is accepted anyway,
        // so the loop moves on.
        if (measure(linePlain + wordPlain + c) > width) {
            if (!linePlain.empty()) {
                close(linePlain, lineCoded);
            } else if (!wordPlain.empty()) {
                // A word wider than a line stands as a line of its own up to here.
                lines.emplace_back(wordPlain, lineCoded + wordCoded);
                wordPlain.clear();
                wordCoded.clear();
                lineCoded = colorCode;
            }
        }
        wordPlain += c;
        wordCoded += c;
        if (c == ' ') {
            linePlain += wordPlain;
            lineCoded += wordCoded;
            wordPlain.clear();
            wordCoded.clear();
        }
    }
    linePlain += wordPlain;
    lineCoded += wordCoded;
    if (!linePlain.empty()) lines.emplace_back(linePlain, lineCoded);
    return lines;
}

CStatusOverlay::CStatusOverlay(CInterface3D* owner) : CWidget(owner) {
    CI3DSurface* line = AddSurface(new CI3DSurface(owner, Rect{10, 573, 790, 590}, CI3DSurface::kVisible));
    // The input line stays hidden until RefreshChatLine sets the flag again.
    line->SetFlags(line->GetFlags() & ~CI3DSurface::kVisible);
}

CStatusOverlay::~CStatusOverlay() = default;

int32_t CStatusOverlay::Measure(const std::string& text) const {
    return m_interface ? m_interface->MeasureText(text, kFont).cx : 0;
}

void CStatusOverlay::AddMessage(const std::string& text) {
    const auto lines = WrapCodedText(text, kLineWidth, [this](const std::string& s) { return Measure(s); });
    // Makes room by dropping the oldest lines first: with 11 held and 3 new ones, keep is 9, two
    // go and the list ends at 12.
    const size_t keep = kMaxMessages > int32_t(lines.size()) ? kMaxMessages - lines.size() : 0;
    while (m_messages.size() > keep) m_messages.pop_front();
    const uint32_t now = platform::TimeGetTime();
    // A message longer than the whole list shows its last lines.
    const size_t first = lines.size() > size_t(kMaxMessages) ? lines.size() - kMaxMessages : 0;
    for (size_t i = first; i < lines.size(); ++i) {
        SMessage message;
        message.plain = lines[i].first;
        message.coded = lines[i].second;
        // Lines of one text share one time and so expire together.
        message.time = now;
        const int32_t width = Measure(message.plain);
        message.surface = std::make_unique<CI3DSurface>(m_interface, Rect{0, 0, width + 3, 17},
                                                        CI3DSurface::kColorKeyed | CI3DSurface::kVisible);
        {
            CI3DSurfaceDC dc(*message.surface);
            if (dc) {
                message.surface->Clear();
                std::string before;
                for (const SColoredSegment& segment : SplitColorCodes(message.coded)) {
                    // Measuring the whole text before the segment puts it where it would stand in
                    // the uncoded line.
                    const int32_t x = Measure(before);
                    message.surface->DrawText(segment.text, Rect{x, 0, 783, 17}, kFont, segment.color,
                                              platform::DT_NOPREFIX, true);
                    before += segment.text;
                }
            }
        }
        m_messages.push_back(std::move(message));
    }
}

void CStatusOverlay::BeginInput(bool active) {
    m_input = active;
    if (active) {
        m_text.clear();
        m_caret = 0;
    }
    RefreshChatLine();
}

void CStatusOverlay::Update() {
    const uint32_t now = platform::TimeGetTime();
    // The unsigned difference stays right when the timer wraps to 0. A message exactly 20000 ms
    // old is still kept.
    m_messages.remove_if([now](const SMessage& m) { return now - m.time > kLifeMilliseconds; });
}

void CStatusOverlay::DrawSurfaces() {
    int32_t i = 0;
    for (SMessage& message : m_messages) {
        // Places are worked out anew on each draw, so the rest move up when an older line goes;
        // the third stands at 10 + 32 = 42.
        message.surface->MoveTo(10, 10 + 16 * i++);
        message.surface->Draw();
    }
    DrawOwnSurfaces();
}

void CStatusOverlay::OnKeyDown(uint32_t key, uint32_t, uint32_t) {
    if (!m_input) return;
    // Keys without a case below are also marked as handled while the input is open.
    m_handled = true;
    switch (key) {
    case kVkBack:
        if (m_caret > 0 && m_caret <= int32_t(m_text.size())) {
            m_text.erase(size_t(m_caret - 1), 1);
            --m_caret;
        }
        break;
    case kVkReturn:
        // Return closes the input even when there is nothing to send or the game is not
        // multiplayer.
        if (!m_text.empty() && m_interface && m_interface->GetHost().IsMultiplayer())
            m_interface->GetHost().SendChatMessage(m_text);
        m_input = false;
        break;
    case kVkEscape: m_input = false; break;
    case kVkEnd: m_caret = int32_t(m_text.size()); break;
    case kVkHome: m_caret = 0; break;
    // The caret may step out of the text here; RefreshChatLine brings it back into range.
    case kVkLeft: --m_caret; break;
    case kVkRight: ++m_caret; break;
    case kVkDelete:
        if (m_caret >= 0 && m_caret < int32_t(m_text.size())) m_text.erase(size_t(m_caret), 1);
        break;
    default: break;
    }
    RefreshChatLine();
}

void CStatusOverlay::OnChar(uint32_t code, uint32_t, uint32_t) {
    if (!m_input) return;
    // Backspace, Tab, Return and Escape also arrive as characters and must not end up in the text.
    if (code == 8 || code == 9 || code == 13 || code == 27) return;
    const bool ctrl = m_interface && m_interface->IsCtrlDown();
    // An insert position past the end of the string would throw.
    m_caret = std::clamp(m_caret, 0, int32_t(m_text.size()));
    if (!ctrl && m_text.size() < kMaxChat) {
        std::string next = m_text;
        next.insert(size_t(m_caret), 1, static_cast<char>(code));
        // The character goes into a copy first, so that one which would make the text reach the
        // line width is refused with m_text untouched.
        if (Measure(next) < kLineWidth) {
            m_text = std::move(next);
            ++m_caret;
        }
    }
    RefreshChatLine();
}

void CStatusOverlay::RefreshChatLine() {
    if (GetSurfaces().empty()) return;
    CI3DSurface& line = *GetSurfaces().front();
    if (!m_input) {
        line.SetFlags(line.GetFlags() & ~CI3DSurface::kVisible);
        return;
    }
    line.SetFlags(line.GetFlags() | CI3DSurface::kVisible);
    line.Show(true);
    // The clamp must come before the substr below, which throws for a start or length taken from a
    // caret outside the text's range only by luck of its value; a negative caret would turn into a
    // huge length.
    m_caret = std::clamp(m_caret, 0, int32_t(m_text.size()));
    CI3DSurfaceDC dc(line);
    if (!dc || !m_interface) return;
    line.Clear();
    line.DrawText(m_text, Rect{0, 0, 783, 17}, kFont, kWhite, platform::DT_NOPREFIX, true);
    const int32_t x = Measure(m_text.substr(0, size_t(m_caret)));
    if (x < kLineWidth) {
        const Rect caret = m_interface->ScaleRect(Rect{x, 0, x, 16});
        platform::RenderLockGuard lock;
        // One unit is added after scaling, so the caret's thickness does not follow the screen
        // scale.
        line.GetDC()->FillRect(Rect{caret.left, caret.top, caret.left + 1, caret.bottom}, kWhite);
    }
}
