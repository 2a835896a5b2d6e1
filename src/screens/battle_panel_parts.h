#pragma once
// Small pieces the battle display's corner panels share: figures turned in
// the screen plane, grey tints, and hit regions shaped as ring sectors and
// quarter discs around a corner of the screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/d3d/d3d_device.h"
#include "ui/i3d_figure.h"
#include "ui/widget.h"

namespace battle_panels {

constexpr float kArrowDepth = 8.1060858f;

// Turns a figure about the view axis (positive: counter-clockwise as seen).
inline void Turn(CI3DFigure* figure, float angle) {
    if (figure) figure->LocalOrientation() = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), angle);
}

// Draws a widget's figures farthest first, then its models. Interface
// figures are drawn opaque and in the order given, so a background made
// after the pictures in front of it would otherwise cover them.
inline void DrawFarthestFirst(const CWidget& widget, CD3DVisualizator* renderer) {
    std::vector<CI3DFigure*> order = widget.GetFigures();
    std::stable_sort(order.begin(), order.end(),
                     [](const CI3DFigure* a, const CI3DFigure* b) { return a->LocalPosition().z > b->LocalPosition().z; });
    for (CI3DFigure* figure : order) figure->Draw(renderer);
    for (const auto& model : widget.GetModels()) model->Draw(renderer);
}

// Switches render states for a draw and puts the previous values back when
// it goes out of scope.
class CRenderStateScope {
public:
    explicit CRenderStateScope(CD3DVisualizator* renderer)
        : m_d3d(renderer && renderer->GetDevice() ? renderer->GetDevice()->GetD3DDevice() : nullptr) {}
    ~CRenderStateScope() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) m_d3d->SetRenderState(it->first, it->second);
    }
    CRenderStateScope(const CRenderStateScope&) = delete;
    CRenderStateScope& operator=(const CRenderStateScope&) = delete;
    void Set(uint32_t state, uint32_t value) {
        if (!m_d3d) return;
        uint32_t previous = 0;
        m_d3d->GetRenderState(state, &previous);
        m_saved.emplace_back(state, previous);
        m_d3d->SetRenderState(state, value);
    }

private:
    platform::d3d::Device* m_d3d;
    std::vector<std::pair<uint32_t, uint32_t>> m_saved;
};

inline void Grey(CI3DFigure* figure, float level) {
    if (figure) figure->SetTint(level, level, level);
}

// A 0xAARRGGBB colour: the tint and the opacity.
inline void Tint(CI3DFigure* figure, uint32_t argb) {
    if (figure) figure->SetColor(argb);
}

// A point at distance r and angle a around the corner (cx, cy); sx and sy
// (+1 or -1) say which way x and y grow with the angle's cosine and sine.
struct SCorner {
    float cx, cy, sx, sy;
    int32_t X(float r, float a) const { return static_cast<int32_t>(cx + sx * r * std::cos(a)); }
    int32_t Y(float r, float a) const { return static_cast<int32_t>(cy + sy * r * std::sin(a)); }
};

// A convex polygon region; the points may run either way round (a region
// holds the points on the inner side of its edges taken clockwise).
inline CHitRegion* AddPolygon(CWidget& widget, std::vector<std::pair<int32_t, int32_t>> points) {
    int64_t twiceArea = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        twiceArea += int64_t(a.first) * b.second - int64_t(b.first) * a.second;
    }
    if (twiceArea < 0) std::reverse(points.begin(), points.end());
    CHitRegion* region = widget.AddHitRegion();
    for (const auto& [x, y] : points) region->AddPoint(x, y);
    return region;
}

// A ring sector from angle a0 to a1 between radii r0 and r1.
inline CHitRegion* AddSector(CWidget& widget, const SCorner& c, float a0, float a1, float r0, float r1) {
    return AddPolygon(widget, {{c.X(r0, a0), c.Y(r0, a0)},
                               {c.X(r1, a0), c.Y(r1, a0)},
                               {c.X(r1, a1), c.Y(r1, a1)},
                               {c.X(r0, a1), c.Y(r0, a1)}});
}

} // namespace battle_panels
