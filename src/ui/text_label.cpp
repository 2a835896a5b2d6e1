/*
 * Implements tooltips and the screen regions that own them. A region answers whether a point lies
 * inside it and creates its label from a numbered text or a given string. The label's Update runs
 * a state machine: it waits out the delay, places a box near the given point, paints it on the
 * following call, and after leaving it counts a timer down before removing its surface. Drawing is
 * skipped while the label waits or is hidden.
 */
#include "ui/text_label.h"

#include <algorithm>

#include "core/text_manager.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

using platform::Rect;

// Empty lines are kept: "a\n" gives "a" and an empty line, while an empty text gives no lines.
std::vector<std::string> SplitLabelLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

CTextLabel::CTextLabel(CInterface3D* owner, CHitRegion* region, const std::string& text, int32_t highlighted,
                       int32_t action)
    : CWidget(owner), m_lines(SplitLabelLines(text)), m_highlighted(highlighted), m_action(action),
      m_region(region) {
    if (m_lines.empty() || !owner) return;
    int32_t widest = 0, total = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // An empty line before the last takes the height of a "w" but adds no width.
        const bool blank = m_lines[i].empty() && i + 1 < m_lines.size();
        platform::TextSize size = owner->MeasureText(blank ? std::string("w") : m_lines[i], 0);
        if (blank) size.cx = 0;
        widest = std::max(widest, size.cx);
        total += size.cy;
        m_step = size.cy;
    }
    // The additions are the margins Redraw leaves, 6 on either side and 4 above and below: a
    // widest line of 60 and two lines of 14 give 72 by 36.
    m_width = widest + 12;
    m_height = total + 8;
}

void CTextLabel::SetText(const std::string& text) {
    // An empty text is ignored and the old lines stay.
    if (text.empty()) return;
    m_lines = SplitLabelLines(text);
    Redraw();
}

std::string CTextLabel::FirstLine() const {
    if (m_lines.empty()) return {};
    return m_annotation.empty() ? m_lines[0] : m_lines[0] + "  ( " + m_annotation + " )";
}

void CTextLabel::Update(int32_t x, int32_t y) {
    if (!m_interface) return;
    switch (m_state) {
    case kWaiting: {
        const float delay = m_interface->GetHost().GetTooltipDelay();
        // A delay of 0 switches tooltips off; a label without lines is hidden in the same way.
        if (m_lines.empty() || delay == 0.0f) {
            m_state = kHidden;
            return;
        }
        if (m_timer < delay) {
            m_timer += m_interface->GetFrameSeconds();
            return;
        }
        m_annotation.clear();
        m_annotationWidth = 0;
        if (m_action != 0) {
            // The key name is fetched when the tip appears rather than at construction, so it
            // matches the binding at that moment. The first line grows by it and may become the
            // widest.
            m_annotation = m_interface->GetHost().GetKeyNameForAction(m_action);
            if (!m_annotation.empty()) m_annotationWidth = m_interface->MeasureText(FirstLine(), 0).cx + 12;
        }
        int32_t dx = 24, dy = 24;
        m_interface->UnscalePoint(dx, dy);
        Rect box{0, 0, std::max(m_width, m_annotationWidth), m_height};
        box = {box.left + dx + x, box.top + dy + y, box.right + dx + x, box.bottom + dy + y};
        if (box.right > 800) {
            // Limiting the shift to box.left keeps the left edge from going below 0: a box from
            // 700 to 850 moves to 650 to 800, one from 30 to 900 moves by just 30.
            const int32_t shift = std::min(box.right - 800, box.left);
            box.left -= shift;
            box.right -= shift;
        }
        if (box.bottom > 600) {
            // Instead of stopping at the screen edge, the box moves up until its bottom is level
            // with y. For y = 580, an offset of 24 and a height of 36, it goes from 604-640 to
            // 544-580, clear of the point; the shift is limited so that the top stays on the
            // screen.
            const int32_t shift = std::min(box.bottom - y, box.top);
            box.top -= shift;
            box.bottom -= shift;
        }
        m_box = box;
        ClearSurfaces();
        AddSurface(new CI3DSurface(m_interface, box, CI3DSurface::kColorKeyed | CI3DSurface::kVisible));
        m_state = kAppearing;
        m_timer = 0.0f;
        return;
    }
    case kAppearing:
        m_state = kShown;
        Redraw();
        return;
    case kLeaving:
        // The surface stays up while the timer is positive; at 0 or below, this update removes it.
        if (m_timer > 0.0f) {
            Redraw();
            m_timer -= m_interface->GetFrameSeconds();
            return;
        }
        m_state = kHidden;
        ClearFigures();
        ClearSurfaces();
        return;
    default: return;
    }
}

void CTextLabel::Redraw() {
    if (GetSurfaces().empty()) return;
    CI3DSurface& surface = *GetSurfaces().front();
    CI3DSurfaceDC dc(surface);
    if (!dc) return;
    surface.Fill(kFillColor);
    surface.DrawFrame({}, kHighlightColor);
    const int32_t boxWidth = m_box.right - m_box.left;
    for (size_t k = 0; k < m_lines.size(); ++k) {
        const int32_t top = 4 + int32_t(k) * m_step;
        const uint32_t color = int32_t(k) < m_highlighted ? kHighlightColor : kTextColor;
        // The key name is part of the first line alone, the one whose width was measured with it.
        surface.DrawText(k == 0 ? FirstLine() : m_lines[k], Rect{6, top, boxWidth - 6, top + m_step}, 0, color,
                         platform::DT_NOPREFIX, false);
    }
}

bool CTextLabel::Draw(CD3DVisualizator* renderer) {
    if (m_state == kHidden || m_state == kWaiting) return true;
    return CWidget::Draw(renderer);
}

void CTextLabel::DrawSurfaces() {
    if (m_state == kHidden || m_state == kWaiting) return;
    CWidget::DrawSurfaces();
}

// ---------------------------------------------------------------- hit regions

CHitRegion::CHitRegion(CInterface3D* owner) : m_interface(owner) {}

CHitRegion::~CHitRegion() = default;

// Replaces a polygon: its points are dropped and the rectangle alone decides.
void CHitRegion::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_points.clear();
    m_rect = {left, top, right, bottom};
    m_rectOnly = true;
    m_enabled = true;
}

// The bounding box grows with the points, and the region starts to answer hits at the third one,
// when it first encloses an area.
void CHitRegion::AddPoint(int32_t x, int32_t y) {
    if (m_points.empty()) {
        m_rect = {x, y, x, y};
    } else {
        m_rect.left = std::min(m_rect.left, x);
        m_rect.top = std::min(m_rect.top, y);
        m_rect.right = std::max(m_rect.right, x);
        m_rect.bottom = std::max(m_rect.bottom, y);
    }
    m_points.push_back({x, y});
    if (m_points.size() >= 3) m_enabled = true;
}

bool CHitRegion::Contains(int32_t x, int32_t y) const {
    if (!m_enabled) return false;
    x -= m_offsetX;
    y -= m_offsetY;
    // Right and bottom edges are outside, so regions that share an edge do not both claim it.
    if (x < m_rect.left || x >= m_rect.right || y < m_rect.top || y >= m_rect.bottom) return false;
    if (m_rectOnly || m_points.empty()) return true;
    for (size_t i = 0; i < m_points.size(); ++i) {
        const SPoint& a = m_points[i];
        const SPoint& b = m_points[(i + 1) % m_points.size()];
        // The point must not lie on the negative side of an edge, which requires a convex outline
        // with its points clockwise on the screen. For (0,0), (10,0), (10,10) the point (8,2)
        // gives 20, 20 and 60 and is inside; (2,8) gives -60 at the last edge. The 64-bit products
        // avoid overflow.
        const int64_t cross = int64_t(b.x - a.x) * (y - a.y) - int64_t(b.y - a.y) * (x - a.x);
        if (cross < 0) return false;
    }
    return true;
}

void CHitRegion::SetTip(int32_t number, int32_t highlighted, int32_t action) {
    m_tip.reset();
    if (number == 0) {
        // A label without lines hides itself at its first update, so number 0 means no tip.
        m_tip = std::make_unique<CTextLabel>(m_interface, this, std::string(), 1, 0);
        return;
    }
    const std::string key = "tip " + std::to_string(number);
    // The key itself is shown when the text cannot be opened or has no usable line.
    std::string text = key;
    CTextManager* texts = m_interface ? m_interface->GetHost().GetTexts() : nullptr;
    if (texts && texts->Open(key)) {
        std::string line;
        while (texts->ReadLine(line, true)) {
            const size_t first = line.find_first_not_of(" \t");
            // Lines starting with "##" after blanks are skipped; the first other line, even an
            // empty one, becomes the tip.
            if (first != std::string::npos && line.compare(first, 2, "##") == 0) continue;
            text = line;
            break;
        }
        texts->Close();
    }
    m_tip = std::make_unique<CTextLabel>(m_interface, this, text, highlighted, action);
}

void CHitRegion::SetTipText(const std::string& text, int32_t highlighted, int32_t action) {
    m_tip.reset();
    m_tip = std::make_unique<CTextLabel>(m_interface, this, text, highlighted, action);
}

void CHitRegion::SetTipLabelText(const std::string& text) {
    if (m_tip) m_tip->SetText(text);
}

bool CHitRegion::IsTipShown() const {
    // A label that is appearing or leaving counts as shown.
    return m_tip && m_tip->GetState() != CTextLabel::kHidden && m_tip->GetState() != CTextLabel::kWaiting;
}
