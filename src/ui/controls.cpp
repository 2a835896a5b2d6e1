/*
 * Turns mouse and keyboard input into a scroll position, a list choice or an edited line of text,
 * and shows the result through interface figures and surfaces. Scroll input ends in ApplyPosition,
 * which clamps the position, raises the flag that polling clears and has PlaceThumb move the
 * thumb. The wheel and a held arrow only feed a fractional remainder, which Update turns into
 * whole steps. The horizontal bar replaces the geometry and keeps that logic.
 */
#include "ui/controls.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/quaternion.h"
#include "platform/render_lock.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

using platform::Rect;

namespace {

constexpr float kScrollTextureScale = 100.0f;
constexpr float kThumbLift = 0.1f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr uint32_t kVkBack = 8, kVkEnd = 35, kVkHome = 36, kVkLeft = 37, kVkRight = 39, kVkDelete = 46;

bool Inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

} // namespace

// ---------------------------------------------------------------- scroll bar

CScrollBar::CScrollBar(CInterface3D* owner, float depth, int32_t range, float speed)
    : CWidget(owner), m_range(std::max(range, 0)), m_speed(speed), m_depth(depth) {
    // Layout and the mouse handlers address these by index: figures are 0 the groove, 1 the thumb,
    // 2 and 3 the end arrows; regions are 0 decrease, 1 increase, 2 the content area. Build is
    // left to the other constructors, as a virtual Layout called from here would not reach
    // CScrollBar2.
    AddTexture(kTextureName, kTextureKind);
    for (int32_t i = 0; i < 4; ++i) AddFigure(std::string());
    for (int32_t i = 0; i < 3; ++i) AddHitRegion();
}

CScrollBar::CScrollBar(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth,
                       int32_t range, float speed)
    : CScrollBar(owner, depth, range, speed) {
    Build({left, top, right, bottom});
}

// The position starts at -1, so Layout skips applying it; the forced pass in SetRange first brings
// it to 0 and places the thumb.
void CScrollBar::Build(const Rect& rect) {
    Layout(rect);
    SetRange(m_range);
    SetPosition(0);
}

void CScrollBar::Layout(const Rect& rect) {
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    SetRect(l, t, r, b);
    // 26 is the 12 units of an arrow plus half the thumb's 28, so the thumb just touches the arrow
    // at either end. In a bar from 0 to 200 the track runs from 26 to 174, and the thumb at
    // position 0 covers 12 to 40.
    m_track = {r - 10, t + 26, r, b - 26};
    const auto& figures = GetFigures();
    if (figures.size() == 4) {
        figures[0]->CreateRect(m_depth, kScrollTextureScale, float(r - 8), float(t + 4), float(r - 2), float(b - 4), 8,
                               4, 32, 252);
        figures[1]->CreateRect(m_depth - kThumbLift, kScrollTextureScale, float(r - 10), float(t), float(r),
                               float(t + 28), 40, 8, 80, 120);
        figures[2]->CreateRect(m_depth, kScrollTextureScale, float(r - 10), float(t), float(r), float(t + 12), 40, 176,
                               80, 128);
        figures[3]->CreateRect(m_depth, kScrollTextureScale, float(r - 10), float(b - 12), float(r), float(b), 40, 128,
                               80, 176);
    }
    const auto& regions = GetHitRegions();
    regions[0]->SetRect(r - 10, t, r, t + 12);
    regions[1]->SetRect(r - 10, b - 12, r, b);
    regions[2]->SetRect(l, t, r - 10, b);
    if (m_position >= 0) ApplyPosition(m_position, true);
}

void CScrollBar::SetRange(int32_t range) {
    m_range = std::max(range, 0);
    m_changed = true;
    for (CI3DFigure* figure : GetFigures()) figure->SetVisible(m_range != 0);
    ApplyPosition(m_position, true);
}

void CScrollBar::SetPosition(int32_t position) { ApplyPosition(position, false); }

void CScrollBar::ApplyPosition(int32_t position, bool force) {
    const int32_t p = std::clamp(position, 0, m_range);
    // Raised before the equality test, so asking for the current position again is also reported
    // by the next poll.
    m_changed = true;
    if (p == m_position && !force) return;
    m_position = p;
    const int32_t length = TrackLength();
    // The product is taken in 64 bits, as position times length may not fit in 32. With range 50,
    // track 200 and position 10 the thumb's centre lies 40 units along.
    const int32_t d = m_range != 0 ? static_cast<int32_t>(int64_t{p} * length / m_range) : 0;
    PlaceThumb(d);
}

void CScrollBar::PlaceThumb(int32_t d) {
    if (GetFigures().size() == 4)
        GetFigures()[1]->SetScreenPosition(float(m_track.left + 5), float(m_track.top + d), m_depth - kThumbLift);
    m_thumb = {m_track.left, m_track.top + d - 14, m_track.left + 10, m_track.top + d + 14};
}

int32_t CScrollBar::PollPosition(int32_t& position) {
    position = m_position;
    if (!m_changed) return 0;
    m_changed = false;
    return 1;
}

void CScrollBar::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    int32_t lx = x, ly = y;
    if (m_interface) m_interface->UnscalePoint(lx, ly);
    if (Inside(m_thumb, lx, ly)) {
        m_press = kThumb;
        // Remembers where the thumb was taken, measured from its centre, so that a drag does not
        // pull the centre to the pointer.
        m_grabX = lx - (m_thumb.left + m_thumb.right) / 2;
        m_grabY = ly - (m_thumb.top + m_thumb.bottom) / 2;
        m_handled = true;
        return;
    }
    const int32_t region = HitTest(x, y);
    if (region == 0 || region == 1) {
        m_press = region == 0 ? kDecrease : kIncrease;
        m_remainder = 0.0f;
        m_handled = true;
        SetPosition(m_position + (region == 0 ? -ArrowStep() : ArrowStep()));
    }
}

void CScrollBar::OnLButtonUp(uint32_t, int32_t, int32_t) {
    m_press = kNone;
    m_remainder = 0.0f;
    m_handled = true;
}

void CScrollBar::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    m_handled = true;
    if (m_press != kThumb) return;
    if (m_interface) m_interface->UnscalePoint(x, y);
    // A track of no length leaves nothing to drag along.
    const int32_t length = TrackLength();
    // The inverse of ApplyPosition: an offset of 40 on a track of 200 with range 50 gives 10. A
    // pointer beyond either end gives a value outside the range, which the clamp brings back.
    const int32_t offset = Along(x, y) - GrabAlong() - TrackStart();
    SetPosition(length > 0 ? static_cast<int32_t>(int64_t{offset} * m_range / length) : 0);
}

int32_t CScrollBar::OnMouseWheel(uint32_t, int32_t delta, int32_t x, int32_t y) {
    if (HitTest(x, y) != 2) return 0;
    // One notch of 120 counts for m_speed positions, downwards for a positive delta. The move
    // itself waits for the next Update: at speed 3 a delta of 120 adds -3 to the remainder.
    m_remainder -= static_cast<float>(delta) * m_speed / 120.0f;
    m_handled = true;
    return 1;
}

void CScrollBar::Update() { StepArrows(m_interface ? m_interface->GetFrameSeconds() : GetTimeSeconds()); }

void CScrollBar::StepArrows(float seconds) {
    if (m_press == kDecrease) m_remainder -= seconds * m_speed * 16.0f;
    else if (m_press == kIncrease) m_remainder += seconds * m_speed * 16.0f;
    // Truncation treats both directions alike, and the fraction is kept for later frames. At speed
    // 2 and 1/60 second a held arrow gains 0.53 a frame: no move in the first, one position in the
    // second, 0.07 left over.
    const float whole = std::trunc(m_remainder);
    if (whole == 0.0f) return;
    m_remainder -= whole;
    SetPosition(m_position + static_cast<int32_t>(whole));
}

CScrollBar2::CScrollBar2(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth,
                         int32_t range, float speed)
    : CScrollBar(owner, depth, range, speed) {
    Build({left, top, right, bottom});
}

void CScrollBar2::Layout(const Rect& rect) {
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    SetRect(l, t, r, b);
    m_track = {l + 26, b - 10, r - 26, b};
    const auto& figures = GetFigures();
    if (figures.size() == 4) {
        // Each quad is built upright around its centre and turned a quarter about the view axis.
        auto quad = [&](CI3DFigure* figure, float z, float cx, float cy, float w, float h, int32_t u0, int32_t v0,
                        int32_t u1, int32_t v1) {
            figure->CreateRect(z, kScrollTextureScale, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, u0, v0, u1, v1);
            figure->LocalOrientation() = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), kQuarterTurn);
        };
        const float cy = float(b - 5);
        quad(figures[0], m_depth, float(l + r) / 2, cy, 6, float(r - l - 8), 8, 4, 32, 252);
        quad(figures[1], m_depth - kThumbLift, float(l + 26), cy, 10, 30, 40, 8, 80, 120);
        // The end figures stand the other way round from the hit regions: figure 2 is at the right
        // end, while region 0, the decreasing one, is at the left.
        quad(figures[2], m_depth, float(r - 6), cy, 10, 12, 40, 176, 80, 128);
        quad(figures[3], m_depth, float(l + 6), cy, 10, 12, 40, 128, 80, 176);
    }
    const auto& regions = GetHitRegions();
    regions[0]->SetRect(l, b - 10, l + 12, b);
    regions[1]->SetRect(r - 12, b - 10, r, b);
    regions[2]->SetRect(l, t, r, b - 10);
    if (m_position >= 0) ApplyPosition(m_position, true);
}

void CScrollBar2::PlaceThumb(int32_t d) {
    if (GetFigures().size() == 4)
        GetFigures()[1]->SetScreenPosition(float(m_track.left + d), float(m_track.top + 5), m_depth - kThumbLift);
    m_thumb = {m_track.left + d - 14, m_track.top, m_track.left + d + 14, m_track.top + 10};
}

// ---------------------------------------------------------------- list box

CListBox::CListBox(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* first)
    : CWidget(owner), m_textRect{left, top, right, bottom} {
    SetRect(left, top, right, bottom);
    AddSurface(new CI3DSurface(owner, m_textRect, CI3DSurface::kColorKeyed | CI3DSurface::kVisible));
    if (first) {
        AddEntry(first);
        SetSelection(0);
    }
}

void CListBox::AddEntry(const char* text) { m_entries.emplace_back(text ? text : ""); }

void CListBox::SetSelection(int32_t index) {
    // This fallback makes clicking go round: with three entries, 2 is followed by 3 and so by 0.
    // An empty list also gives 0, hence the test before drawing.
    m_selection = index >= 0 && index < int32_t(m_entries.size()) ? index : 0;
    m_changed = true;
    if (GetSurfaces().empty()) return;
    CI3DSurface& surface = *GetSurfaces().front();
    CI3DSurfaceDC dc(surface);
    if (!dc) return;
    surface.Clear();
    if (!m_entries.empty())
        surface.DrawText(m_entries[size_t(m_selection)], {}, 1, kTextColor, platform::DT_LEFT, true);
}

int32_t CListBox::PollSelection(int32_t& index) {
    index = m_selection;
    if (!m_changed) return 0;
    m_changed = false;
    return 1;
}

void CListBox::OnLButtonDown(uint32_t, int32_t, int32_t) {
    if (m_interface) m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
    SetSelection(m_selection + 1);
}

void CListBox::OnLButtonDblClk(uint32_t, int32_t, int32_t) {}

// ---------------------------------------------------------------- edit box

CEditBox::CEditBox(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom) : CWidget(owner) {
    CEditBox::SetRect(left, top, right, bottom);
}

void CEditBox::SetStyle(uint32_t classes, bool centred, int32_t font, int32_t maxLength, uint32_t textColor,
                        uint32_t caretColor) {
    m_classes = classes;
    m_centred = centred;
    m_font = font;
    m_maxLength = maxLength;
    m_textColor = textColor;
    m_caretColor = caretColor;
    Redraw();
}

void CEditBox::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_box = {left, top, right, bottom};
    CWidget::SetRect(left, top, right, bottom);
    // Redraw uses the front surface only, so the one made for the old rectangle has to go before
    // the new one is added.
    ClearSurfaces();
    AddSurface(new CI3DSurface(m_interface, m_box, CI3DSurface::kColorKeyed | CI3DSurface::kVisible));
    Redraw();
}

void CEditBox::SetText(const std::string& text) {
    m_text = text;
    // Marks the text as a preset, which the next erasing key or accepted character replaces whole.
    // Text set here is not held to the character classes, the length or the width.
    m_edited = false;
    m_dirty = true;
    m_caret = int32_t(m_text.size());
    Redraw();
}

// Returns a single bit to test against the accepted mask: a mask of 9 takes digits, "." and ":"
// but no space, which counts as a letter.
uint32_t CEditBox::CharacterClass(uint8_t c) {
    if (std::isdigit(c)) return kDigits;
    if (std::isalpha(c) || c == ' ') return kLetters;
    if (c == '.' || c == ':') return kPunctuation;
    return kOthers;
}

void CEditBox::OnKeyDown(uint32_t key, uint32_t, uint32_t) {
    if (!m_active) return;
    const bool edit = key == kVkBack || key == kVkDelete;
    const bool move = key == kVkHome || key == kVkEnd || key == kVkLeft || key == kVkRight;
    if (!edit && !move) return;
    // The first key decides the fate of a preset text. Backspace or Delete empties it and then
    // finds nothing more to erase; a movement key keeps it and starts from its end, so Left on
    // "abcd" puts the caret at 3 and later typing inserts.
    if (!m_edited) {
        m_edited = true;
        if (edit) {
            // The first edit replaces a preset text.
            m_text.clear();
            m_caret = 0;
            m_dirty = true;
        } else {
            m_caret = int32_t(m_text.size());
        }
    }
    m_caret = std::clamp(m_caret, 0, int32_t(m_text.size()));
    switch (key) {
    case kVkBack:
        if (m_caret > 0) {
            m_text.erase(size_t(m_caret - 1), 1);
            --m_caret;
            m_dirty = true;
        }
        break;
    case kVkDelete:
        if (m_caret < int32_t(m_text.size())) {
            m_text.erase(size_t(m_caret), 1);
            m_dirty = true;
        }
        break;
    case kVkHome: m_caret = 0; break;
    case kVkEnd: m_caret = int32_t(m_text.size()); break;
    // May step out of the text by one; the clamp in Redraw brings the caret back.
    case kVkLeft: --m_caret; break;
    case kVkRight: ++m_caret; break;
    default: break;
    }
    Redraw();
    m_handled = true;
}

void CEditBox::OnChar(uint32_t code, uint32_t, uint32_t) {
    if (!m_active || (m_interface && m_interface->IsCtrlDown())) return;
    // Backspace, Tab, Enter and Escape also arrive as characters; erasing belongs to OnKeyDown.
    // Codes above 255 do not fit the one-byte text.
    if (code == 8 || code == 9 || code == 13 || code == 27 || code > 255) return;
    const uint8_t c = static_cast<uint8_t>(code);
    if (!(CharacterClass(c) & m_classes)) return;
    if (!m_edited) {
        m_edited = true;
        m_text.clear();
        m_caret = 0;
        m_dirty = true;
    }
    m_caret = std::clamp(m_caret, 0, int32_t(m_text.size()));
    if (int32_t(m_text.size()) < m_maxLength) {
        std::string next = m_text;
        next.insert(size_t(m_caret), 1, static_cast<char>(c));
        // The insertion is tried on a copy, so a result too wide for the box leaves the text as it
        // was. Without an interface only the length limit holds.
        if (!m_interface || m_interface->MeasureText(next, m_font).cx < BoxWidth()) {
            m_text = std::move(next);
            ++m_caret;
            m_dirty = true;
        }
    }
    Redraw();
    m_handled = true;
}

void CEditBox::Redraw() {
    m_caret = std::clamp(m_caret, 0, int32_t(m_text.size()));
    if (GetSurfaces().empty() || !m_interface) return;
    CI3DSurface& surface = *GetSurfaces().front();
    CI3DSurfaceDC dc(surface);
    if (!dc) return;
    surface.Clear();
    const uint32_t format = platform::DT_NOPREFIX | (m_centred ? platform::DT_CENTER : 0);
    surface.DrawText(m_text, {}, m_font, m_textColor, format, true);
    int32_t x = m_interface->MeasureText(m_text.substr(0, size_t(m_caret)), m_font).cx;
    // Centred text starts at half the box less half the text, and the caret adds the width before
    // it: box 200, text 60 and 20 before the caret give 100 + 20 - 30 = 90.
    if (m_centred) x = BoxWidth() / 2 + x - m_interface->MeasureText(m_text, m_font).cx / 2;
    if (x >= 0 && x < BoxWidth()) {
        // The line has no width while it is scaled; the 1 is added afterwards, so the interface
        // scale does not thicken the caret.
        const Rect line = m_interface->ScaleRect(Rect{x, 0, x, m_box.bottom - m_box.top});
        platform::RenderLockGuard lock;
        surface.GetDC()->FillRect(Rect{line.left, line.top, line.left + 1, line.bottom}, m_caretColor);
    }
}
