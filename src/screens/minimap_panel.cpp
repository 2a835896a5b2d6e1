/*
 * Draws the minimap and turns mouse input on it into zooming, sliding and camera moves. World
 * points become map units relative to the camera's look-at point, with 80 layout pixels to a unit
 * and the longer zone side spanning two units at zoom 1. Init lays out hit regions, figures and
 * the centre dot. After that Update, run once a frame, applies a held zoom button, reads the
 * camera, rebuilds the map and marker meshes and advances the slide. The mouse handlers mostly
 * just set state that the next Update acts on. UpdateMapView must run before UpdateMarkers,
 * because the markers are placed around the centre it stores.
 */
#include "screens/minimap_panel.h"

#include <algorithm>
#include <cmath>

#include "core/text_compare.h"
#include "screens/battle_panel_parts.h"
#include "screens/battle_world.h"
#include "screens/message_log.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

using namespace battle_panels;

namespace {

constexpr const char* kMinimapSling = "buttons\\battle\\sling.wav";
constexpr const char* kMinimapClick = "buttons\\battle\\click.wav";
// Growth factor for one second of holding a zoom button: zoom 1 becomes 2.5 after a second, unless
// the maximum stops it earlier.
constexpr float kZoomRate = 2.5f;
constexpr int32_t kOutlinePoints = 16;
// In layout pixels: 64 / 80 gives a disc of 0.8 map units, or 0.64 squared, which lies between the
// two squared radii below.
constexpr float kDiscRadius = 64.0f;
// Radii squared in map units: units show inside the first; lights, exits and
// the others' units zoomed inside the second, else unzoomed beyond the third.
constexpr float kUnitRadius2 = 0.56f;
// The roots are about 0.775 and 0.825, either side of the disc's edge at 0.8, so no marker of
// either scale is centred on the edge itself.
constexpr float kZoomedRadius2 = 0.6f;
constexpr float kUnzoomedRadius2 = 0.68f;
// A square marker reaches 0.03 from its centre, so 0.97 keeps it within the map's edge at 1.
constexpr float kUnzoomedEdge = 0.97f;
constexpr float kLightSeconds = 0.5f;
constexpr const char* kFinalZone = "gz20g";
constexpr uint32_t kDotColour = 0xFFFFFF;

// The figure scale that makes one vertex unit one map unit at a depth.
float MapScale(float depth) { return CBattlePanel4::kMapPixels * kLayoutViewFactor * depth * 0.0025f; }

// Keeps the part of a polygon on the inner side of one boundary.
template <typename Inside, typename Cross>
std::vector<CVector> ClipAgainst(const std::vector<CVector>& in, Inside inside, Cross cross) {
    // One pass of polygon clipping: walks the edges, including the one from last point to first,
    // keeps inner points and adds a crossing wherever an edge changes side. Empty input gives
    // empty output. A point exactly on the boundary may come out twice, which only adds a triangle
    // of no area.
    std::vector<CVector> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const CVector& a = in[i];
        const CVector& b = in[(i + 1) % in.size()];
        const bool ina = inside(a), inb = inside(b);
        if (ina) out.push_back(a);
        if (ina != inb) out.push_back(cross(a, b));
    }
    return out;
}

// The polygon inside the rectangle (0, 0)-(w, h).
std::vector<CVector> ClipToZone(std::vector<CVector> poly, float w, float h) {
    // Called only for an edge whose ends lie on different sides of the boundary, so b.x - a.x
    // can't be zero here. The same holds for y in atY.
    const auto atX = [](const CVector& a, const CVector& b, float x) {
        const float t = (x - a.x) / (b.x - a.x);
        return CVector(x, a.y + (b.y - a.y) * t, 0.0f);
    };
    const auto atY = [](const CVector& a, const CVector& b, float y) {
        const float t = (y - a.y) / (b.y - a.y);
        return CVector(a.x + (b.x - a.x) * t, y, 0.0f);
    };
    // Four passes, each cutting what the previous one left. The result stays convex, which the
    // triangle fan in UpdateMapView relies on, and is empty when the polygon lies wholly outside
    // the zone.
    poly = ClipAgainst(poly, [](const CVector& p) { return p.x >= 0.0f; },
                       [&](const CVector& a, const CVector& b) { return atX(a, b, 0.0f); });
    poly = ClipAgainst(poly, [](const CVector& p) { return p.y >= 0.0f; },
                       [&](const CVector& a, const CVector& b) { return atY(a, b, 0.0f); });
    poly = ClipAgainst(poly, [&](const CVector& p) { return p.x <= w; },
                       [&](const CVector& a, const CVector& b) { return atX(a, b, w); });
    poly = ClipAgainst(poly, [&](const CVector& p) { return p.y <= h; },
                       [&](const CVector& a, const CVector& b) { return atY(a, b, h); });
    return poly;
}

// A mesh of the caller's points (map units) and texture points, drawn as the
// given triangles; the vertex blocks are filled in fours.
void BuildMesh(CI3DFigure* figure, const std::vector<std::pair<float, float>>& points,
               const std::vector<std::pair<float, float>>& texture, const std::vector<int32_t>& triangles) {
    // The texture list must hold at least as many entries as the points, and the triangle indices
    // must refer to those points.
    if (!figure) return;
    figure->PrepareFlatNormals();
    const int32_t count = static_cast<int32_t>(points.size());
    // Rounds up to whole blocks: 5 points need 2 blocks, so 8 vertices are written and the 3 spare
    // ones sit at the origin, where no triangle uses them.
    const int32_t blocks = std::max(1, (count + 3) / 4);
    figure->SetVertexBlockCount(blocks);
    for (int32_t i = 0; i < 4 * blocks; ++i) {
        const auto& p = i < count ? points[static_cast<size_t>(i)] : std::pair<float, float>{0.0f, 0.0f};
        figure->SetVertex(i, p.first, p.second);
    }
    figure->SetTexCoordCount(std::max(1, count));
    figure->SetCornerCount(std::max(1, count));
    for (int32_t i = 0; i < count; ++i) {
        figure->SetTexCoord(i, texture[static_cast<size_t>(i)].first, texture[static_cast<size_t>(i)].second);
        figure->SetCorner(i, i, i);
    }
    // With no points the figure still gets one block, one corner and one triangle of no area, so
    // an empty marker list replaces the previous mesh with something that draws nothing.
    if (count == 0) {
        figure->SetTexCoord(0, 0.0f, 0.0f);
        figure->SetCorner(0, 0, 0);
    }
    const int32_t tris = static_cast<int32_t>(triangles.size() / 3);
    figure->SetIndexCount(std::max(3, 3 * tris));
    if (tris == 0) figure->SetTriangle(0, 0, 0, 0);
    for (int32_t t = 0; t < tris; ++t)
        figure->SetTriangle(t, triangles[3 * static_cast<size_t>(t)], triangles[3 * static_cast<size_t>(t) + 1],
                            triangles[3 * static_cast<size_t>(t) + 2]);
    figure->CommitMesh();
}

} // namespace

// The world is held by reference and must outlive the panel. isOwn may be empty, in which case no
// unit counts as own. Init has to run before the panel has any figures or regions.
CBattlePanel4::CBattlePanel4(CInterface3D* owner, IBattleWorld& world, std::function<bool(int32_t)> isOwn)
    : CWidget(owner), m_world(world), m_isOwn(std::move(isOwn)) {}

void CBattlePanel4::Init(float zoom, bool hidden) {
    SetRect(615, 0, 800, 165);
    const SBattleZone zone = m_world.GetZone();
    m_zoneName = zone.name;
    // A zone of 2 by 1 size units measures 64 by 32 world units. Its extent is then 64, the scale
    // 2 / 64 and the highest zoom 64 * 0.05 = 3.2.
    m_width = zone.known ? static_cast<float>(zone.width) * kCellUnits : 32.0f;
    m_height = zone.known ? static_cast<float>(zone.height) * kCellUnits : 32.0f;
    // The floor of 1 keeps the scale's division valid for a zone of no size.
    m_extent = std::max(std::max(m_width, m_height), 1.0f);
    m_scale = 2.0f / m_extent;
    // Never below 1, so the clamp on the next line has a valid range. From an extent of 20 up,
    // full zoom shows the same detail in any zone: 0.1 map units, or 8 pixels, per world unit.
    m_maxZoom = std::max(m_extent * 0.05f, 1.0f);
    m_zoom = std::clamp(zoom, 1.0f, m_maxZoom);
    m_centre = CVector();
    m_heading = CVector(0.0f, 1.0f, 0.0f);
    m_offset = hidden ? kTravel : 0;
    m_progress = hidden ? 1.0f : 0.0f;
    m_direction = hidden ? 1.0f : -1.0f;
    // Starts as if sliding although the progress is already at its end. The first Update then
    // places the figures, points the slide arrow the right way and ends the slide.
    m_sliding = true;

    ClearTextures();
    CTexture* atlas = AddTexture("battle00", 3);
    // Without a known zone or a picture name the atlas stands in, so the map figures still get a
    // texture.
    CTexture* picture = zone.known && !zone.picture.empty() ? AddTexture(zone.picture, 3) : AddTexture("battle00", 3);

    // The order in which regions are added gives them their numbers, which must match the kRegion
    // values the mouse handlers compare with. Put a new region after these or renumber the enum
    // too.
    ClearHitRegions();
    AddHitRegion()->SetRect(780, 0, 800, 30);
    GetHitRegions().back()->SetTip(10300, 0, 52);
    std::vector<std::pair<int32_t, int32_t>> outline;
    for (int32_t i = 0; i < kOutlinePoints; ++i) {
        // Sixteen steps of a sixteenth of a turn, starting at the bottom: step 0 is (700, 145) and
        // step 4 is (635, 80). The radius is one pixel more than the drawn disc's.
        const float a = static_cast<float>(i) * kPi / 8.0f;
        outline.emplace_back(static_cast<int32_t>(kCentreX - 65.0f * std::sin(a)),
                             static_cast<int32_t>(kCentreY + 65.0f * std::cos(a)));
    }
    AddPolygon(*this, outline);
    AddHitRegion()->SetRect(620, 0, 780, 160);
    AddHitRegion()->SetRect(780, 100, 800, 130);
    GetHitRegions().back()->SetTip(10301, 0, 0);
    AddHitRegion()->SetRect(780, 130, 800, 160);
    GetHitRegions().back()->SetTip(10302, 0, 0);
    AddHitRegion()->SetRect(780, 70, 800, 100);
    GetHitRegions().back()->SetTip(10303, 0, 12);
    AddHitRegion()->SetRect(615, 0, 800, 165);

    ClearFigures();
    // Each figure below is assigned inside its condition, so a failed creation leaves the member
    // null, and later code checks for that before using it.
    const auto make = [&](CTexture* texture) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->SetTexture(texture);
        return figure;
    };
    if ((m_square = make(picture))) {
        m_square->CreateRect(18, kMapPixels, 620, 0, 780, 160, 0, 0, 256, 256);
        m_square->SetTexture(picture);
        Grey(m_square, 0.8f);
    }
    if ((m_discFigure = make(picture))) {
        m_discFigure->CreateDisc(14, kMapPixels, kCentreX, kCentreY, kDiscRadius, kOutlinePoints, 128, 128, 128);
        m_discFigure->SetTexture(picture);
    }
    if ((m_markerFigure = make(atlas))) {
        // An empty mesh for now; UpdateMarkers fills it at the end of Init and again on every
        // Update.
        BuildMesh(m_markerFigure, {}, {}, {});
        m_markerFigure->SetScreenPosition(kCentreX, kCentreY, 12.0f);
        m_markerFigure->SetScale(MapScale(12.0f));
    }
    if ((m_background = make(nullptr))) {
        m_background->CreateRect(20, 100, 620, 0, 780, 160, 0, 0, 0, 0);
        m_background->SetTexture(nullptr);
        Tint(m_background, 0x50000000);
    }
    if ((m_strip = make(nullptr))) {
        m_strip->CreateRect(20, 100, 780, 0, 800, 160, 0, 0, 0, 0);
        m_strip->SetTexture(nullptr);
        Tint(m_strip, 0xB4000000);
    }
    if ((m_slideArrow = AddFigure("in25arrow"))) {
        m_slideArrow->SetScale(0.8f);
        m_slideArrow->SetTextureOffsets(57.0f / 256.0f, 36.0f / 256.0f);
        m_slideArrow->SetScreenPosition(852.0f, 20.0f, kArrowDepth);
        Turn(m_slideArrow, -kPi / 2);
    }
    if ((m_zoomIn = AddFigure(std::string()))) m_zoomIn->CreateRect(10, kMapPixels, 780, 100, 800, 130, 25, 62, 45, 92);
    if ((m_zoomOut = AddFigure(std::string()))) m_zoomOut->CreateRect(10, kMapPixels, 780, 130, 800, 160, 3, 62, 23, 92);
    if ((m_ring = AddFigure(std::string()))) m_ring->CreateRing(10, 60, kCentreX, kCentreY, 66, 16, 3, 27, 107, 91, 112);
    if ((m_frame = AddFigure(std::string()))) m_frame->CreateBorder(10, kMapPixels, 615, -5, 805, 165, 5, 4, 55, 90, 60);
    if ((m_headingArrow = AddFigure("in25arrow"))) {
        m_headingArrow->SetScale(0.8f);
        m_headingArrow->SetTextureOffsets(57.0f / 256.0f, 36.0f / 256.0f);
        m_headingArrow->SetScreenPosition(900.0f, 80.0f, kArrowDepth);
    }
    if ((m_centreButton = AddFigure(std::string())))
        m_centreButton->CreateRect(10, kMapPixels, 780, 70, 800, 100, 34, 118, 54, 148);

    // The centre dot: one white pixel at the look-at point.
    ClearSurfaces();
    m_dot = AddSurface(new CI3DSurface(m_interface, {700, 80, 705, 85}, CI3DSurface::kColorKeyed));
    // Without a device context nothing is drawn and nothing needs releasing. When one is obtained,
    // it must be released after the fill.
    if (platform::DeviceContext* dc = m_dot ? m_dot->GetDC() : nullptr) {
        m_dot->Clear();
        dc->FillRect({0, 0, 1, 1}, kDotColour);
        m_dot->ReleaseDC();
    }

    UpdateMapView();
    UpdateMarkers();
    // Clears a button held from before a rebuild, which would otherwise go on zooming in Update.
    m_zoomButton = 0;
    LightZoomButtons();
    PlaceFigures();
    m_light = 0.0f;
    Grey(m_centreButton, 0.5f);
}

void CBattlePanel4::LightZoomButtons() {
    Grey(m_zoomIn, m_zoomButton == 1 ? 1.0f : 0.5f);
    Grey(m_zoomOut, m_zoomButton == 2 ? 1.0f : 0.5f);
}

// Moves everything that slides by the current offset. The slide arrow is left out because Update
// gives it its own two positions.
void CBattlePanel4::PlaceFigures() {
    const float o = static_cast<float>(m_offset);
    const float depths[4] = {18.0f, 14.0f, 12.0f, 20.0f};
    CI3DFigure* map[4] = {m_square, m_discFigure, m_markerFigure, m_background};
    for (int32_t i = 0; i < 4; ++i)
        if (map[i]) map[i]->SetScreenPosition(kCentreX + o, kCentreY, depths[i]);
    if (m_strip) m_strip->SetScreenPosition(790.0f + o, 80.0f, 20.0f);
    if (m_zoomIn) m_zoomIn->SetScreenPosition(790.0f + o, 115.0f, 10.0f);
    if (m_zoomOut) m_zoomOut->SetScreenPosition(790.0f + o, 145.0f, 10.0f);
    if (m_centreButton) m_centreButton->SetScreenPosition(790.0f + o, 85.0f, 10.0f);
    if (m_ring) m_ring->SetScreenPosition(kCentreX + o, kCentreY, 10.0f);
    if (m_frame) m_frame->SetScreenPosition(710.0f + o, 80.0f, 10.0f);
    if (m_headingArrow) m_headingArrow->SetScreenPosition(694.0f + o, 84.0f, kArrowDepth);
    if (m_dot) m_dot->MoveTo(700 + m_offset, 80);
    const auto& regions = GetHitRegions();
    // Starts at 1 because region 0, the slide button, stays where it is; otherwise a hidden panel
    // could not be clicked back into view.
    for (size_t i = 1; i < regions.size(); ++i) regions[i]->SetOffset(m_offset, 0);
}

bool CBattlePanel4::IsSquareShown() const { return m_square && m_square->IsVisible(); }

void CBattlePanel4::UpdateMapView() {
    SBattleView view;
    // When the world has no view to give, the last centre and heading stay in use.
    if (m_world.GetView(view)) {
        m_centre = CVector(view.lookAt.x, view.lookAt.y, 0.0f);
        const float length = std::sqrt(view.axis.x * view.axis.x + view.axis.y * view.axis.y);
        // A camera axis with almost no horizontal part has no direction to normalise, so north
        // stands in and a division by zero is avoided.
        m_heading = length < 1e-6f ? CVector(0.0f, 1.0f, 0.0f) : CVector(view.axis.x / length, view.axis.y / length, 0.0f);
    }
    // Heading south (0, -1) gives angle 0, and north (0, 1) gives a half turn.
    Turn(m_headingArrow, std::atan2(-m_heading.x, -m_heading.y));

    // The disc: its outline in world points, cut at the zone's edges.
    std::vector<CVector> outline;
    const float r = kDiscRadius / kMapPixels;
    for (int32_t i = 0; i < kOutlinePoints; ++i) {
        const float a = static_cast<float>(i) * 2.0f * kPi / kOutlinePoints;
        const float dx = r * std::cos(a), dy = r * std::sin(a);
        // Dividing by zoom and scale turns map units into world units: in a zone of extent 32 the
        // radius of 0.8 covers 12.8 world units at zoom 1 and 8 at zoom 1.6. The y part is
        // subtracted because map y runs down while world y runs up.
        outline.emplace_back(m_centre.x + dx / m_zoom / m_scale, m_centre.y - dy / m_zoom / m_scale, 0.0f);
    }
    m_disc = ClipToZone(outline, m_width, m_height);
    std::vector<std::pair<float, float>> points, texture;
    std::vector<int32_t> triangles;
    for (const CVector& w : m_disc) {
        points.emplace_back((w.x - m_centre.x) * m_scale * m_zoom, -(w.y - m_centre.y) * m_scale * m_zoom);
        // The picture covers a square of the zone's longer side, so a zone that isn't square uses
        // only part of it.
        texture.emplace_back(w.x / m_extent, w.y / m_extent);
    }
    // A fan from point 0, valid because the clipped disc is convex. Fewer than three points give
    // no triangles, so the disc vanishes when the camera is far outside the zone.
    for (int32_t i = 0; i + 2 < static_cast<int32_t>(m_disc.size()); ++i) triangles.insert(triangles.end(), {0, i + 2, i + 1});
    BuildMesh(m_discFigure, points, texture, triangles);
    if (m_discFigure) m_discFigure->SetScale(MapScale(14.0f));

    // The square: the zone's rectangle at zoom 1 inside the map square.
    const float left = std::max(-1.0f, -m_centre.x * m_scale), right = std::min(1.0f, (m_width - m_centre.x) * m_scale);
    const float top = std::max(-1.0f, -(m_height - m_centre.y) * m_scale), bottom = std::min(1.0f, m_centre.y * m_scale);
    if (!m_square) return;
    // The zone lies wholly outside the overview. Without this test the rectangle would come out
    // empty or turned inside out.
    if (left >= right || top >= bottom) {
        m_square->SetVisible(false);
        return;
    }
    // Goes back from a map point to the world and on to the picture. In the example above, left
    // gives 0 and right gives (8 + 16) / 32 = 0.75.
    const auto tex = [&](float mx, float my) {
        return std::pair<float, float>{(m_centre.x + mx / m_scale) / m_extent, (m_centre.y - my / m_scale) / m_extent};
    };
    BuildMesh(m_square, {{left, top}, {left, bottom}, {right, top}, {right, bottom}},
              {tex(left, top), tex(left, bottom), tex(right, top), tex(right, bottom)}, {0, 1, 2, 1, 3, 2});
    m_square->SetScale(MapScale(18.0f));
    m_square->SetVisible(true);
}

void CBattlePanel4::UpdateMarkers() {
    m_markers.clear();
    std::vector<std::pair<float, float>> points, texture;
    std::vector<int32_t> triangles;
    // Adds four points as the triangles 0-1-2 and 0-2-3, so the corners must follow the outline
    // and the cut from corner 0 to corner 2 must lie inside the shape. The base index lets all
    // markers share one mesh.
    const auto add = [&](int32_t colour, const std::pair<float, float> (&quad)[4]) {
        const int32_t base = static_cast<int32_t>(points.size());
        // The colour is one texel of the atlas.
        const float u = (240.0f + 4.0f * static_cast<float>(colour)) / 256.0f, v = 1.0f - 4.0f / 256.0f;
        for (const auto& p : quad) {
            points.push_back(p);
            texture.emplace_back(u, v);
        }
        triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    const auto mapPoint = [&](const CVector& p) {
        return std::pair<float, float>{(p.x - m_centre.x) * m_scale, -(p.y - m_centre.y) * m_scale};
    };
    // Lights, exits and the others' units: zoomed inside the disc, else at
    // the overview's scale outside it.
    const auto place = [&](const CVector& world, float& x, float& y) {
        // Returns false for the band between the two scales. At zoom 1.6 a point 0.5 units out
        // gives 0.25 * 2.56 = 0.64, too far for the disc, and 0.25 is too near for the overview,
        // so it isn't drawn. x and y count only when the result is true.
        auto [mx, my] = mapPoint(world);
        if ((mx * mx + my * my) * m_zoom * m_zoom < kZoomedRadius2) {
            x = mx * m_zoom;
            y = my * m_zoom;
            return true;
        }
        x = mx;
        y = my;
        return mx * mx + my * my > kUnzoomedRadius2 && std::fabs(mx) <= kUnzoomedEdge && std::fabs(my) <= kUnzoomedEdge;
    };
    const auto square = [&](int32_t colour, float x, float y, float half) {
        add(colour, {{x - half, y - half}, {x - half, y + half}, {x + half, y + half}, {x + half, y - half}});
        m_markers.push_back({colour, x, y});
    };

    // Looked up once, since the zone name can't change while the markers are built.
    const bool finalZone = SameTextNoCase(m_zoneName, kFinalZone);
    for (int32_t key : m_world.GetVisibleUnits()) {
        SBattleUnit unit;
        if (!m_world.GetUnit(key, unit) || unit.dead) continue;  // the dead leave the map
        // Plain variables, not a structured binding: the corner lambda
        // below captures them.
        const std::pair<float, float> at = mapPoint(unit.position);
        const float mx = at.first * m_zoom;
        const float my = at.second * m_zoom;
        // Unlike lights and exits, these units have no overview form: outside the disc they are
        // simply left out.
        if (mx * mx + my * my > kUnitRadius2) continue;
        // Own wins over hostile, and the final zone's special unit is then coloured as a foe over
        // either.
        int32_t colour = m_isOwn && m_isOwn(key) ? kMarkerOwn : unit.hostile ? kMarkerFoe : kMarkerFriend;
        if (finalZone && key == kFinalFoe) colour = kMarkerFoe;
        // y is negated to match the map's downward axis. The facing is then normalised, and a unit
        // with no horizontal facing points up the map.
        float fx = unit.yAxis.x, fy = -unit.yAxis.y;
        const float length = std::sqrt(fx * fx + fy * fy);
        if (length > 1e-6f) {
            fx /= length;
            fy /= length;
        } else {
            fx = 0.0f;
            fy = -1.0f;
        }
        // Turns the facing by an angle and steps that far from the unit's point.
        const auto corner = [&](float angle, float distance) {
            const float c = std::cos(angle), s = std::sin(angle);
            return std::pair<float, float>{mx + distance * (fx * c - fy * s), my + distance * (fx * s + fy * c)};
        };
        // An arrowhead notched at the unit's own point. For a unit facing up, the tip is 0.07
        // above it and the back corners about 0.028 to each side and below. The notch must stay
        // third, so that the cut between the two triangles runs from it to the tip.
        add(colour, {corner(0.0f, 0.07f), corner(0.75f * kPi, 0.04f), {mx, my}, corner(-0.75f * kPi, 0.04f)});
        m_markers.push_back({colour, mx, my});
    }
    float x = 0.0f, y = 0.0f;
    for (const CVector& light : m_world.GetLights())
        if (place(light, x, y)) square(kMarkerLight, x, y, 0.03f);
    for (const CVector& exit : m_world.GetExitCentres())
        if (place(exit, x, y)) square(kMarkerFriend, x, y, 0.03f);
    if (m_world.IsMultiplayer()) {
        // Other players' units are diamonds in the own colour, told apart from the own units'
        // arrowheads by shape.
        for (int32_t key : m_world.GetOtherPlayersUnits()) {
            SBattleUnit unit;
            if (!m_world.GetUnit(key, unit) || !place(unit.position, x, y)) continue;
            add(kMarkerOwn, {{x, y - 0.04f}, {x - 0.04f, y}, {x, y + 0.04f}, {x + 0.04f, y}});
            m_markers.push_back({kMarkerOwn, x, y});
        }
    }
    BuildMesh(m_markerFigure, points, texture, triangles);
    if (m_markerFigure) m_markerFigure->SetScale(MapScale(12.0f));
}

// The buttons and the wheel both change the zoom through here, so neither can leave the range set
// in Init.
void CBattlePanel4::SetZoom(float zoom) { m_zoom = std::clamp(zoom, 1.0f, m_maxZoom); }

void CBattlePanel4::Update() {
    const float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    // A power of the frame time makes the speed independent of the frame rate: two frames of half
    // a second multiply by about 1.58 each, the same 2.5 as one frame of a second. A frame time of
    // 0 changes nothing.
    if (m_zoomButton == 1) SetZoom(m_zoom * std::pow(kZoomRate, dt));
    if (m_zoomButton == 2) SetZoom(m_zoom / std::pow(kZoomRate, dt));
    UpdateMapView();
    UpdateMarkers();
    if (m_sliding) {
        // A frame of 0.03 s moves the progress by 0.1. Clamping makes it land on exactly 0 or 1,
        // which the equality test that ends the slide depends on.
        m_progress = std::clamp(m_progress + dt * m_direction / CBattlePanel1::kSlideSeconds, 0.0f, 1.0f);
        m_offset = static_cast<int32_t>(CBattlePanel1::Ease(m_progress) * static_cast<float>(kTravel));
        if (m_progress == 1.0f || m_progress == 0.0f) m_sliding = false;
        PlaceFigures();
        if (m_slideArrow) {
            // The arrow points the way the panel will go.
            const bool hiding = m_direction > 0.0f;
            m_slideArrow->SetScreenPosition(hiding ? 713.0f : 850.0f, 20.0f, kArrowDepth);
            Turn(m_slideArrow, hiding ? kPi / 2 : -kPi / 2);
        }
    }
    // Stored on every frame, so a rebuilt display finds the current state. The flag follows the
    // slide's direction, so a panel still sliding out already counts as hidden.
    if (m_interface) m_interface->PanelFlag(kRootSlot) = IsHidden() ? 1 : 0;
    if (m_light > 0.0f) m_light -= dt;
    Grey(m_centreButton, m_light > 0.0f ? 1.0f : 0.5f);
}

// The background lies at depth 20 and the map and markers at 18 to 12, so drawing in creation
// order would lay its tint over them.
bool CBattlePanel4::Draw(CD3DVisualizator* renderer) {
    // The panel's dark background is made after the map, its markers and the disc.
    DrawFarthestFirst(*this, renderer);
    return true;
}

void CBattlePanel4::ToggleSlide() {
    if (m_interface) m_interface->PlaySound(kMinimapSling, false);
    // The progress is kept, so a toggle in the middle of a slide turns back from where the panel
    // is.
    m_direction = -m_direction;
    m_sliding = true;
}

void CBattlePanel4::ResetHeading() {
    if (m_interface) m_interface->PlaySound(kMinimapClick, false);
    m_world.ResetCameraHeading();
    m_light = kLightSeconds;
}

CVector CBattlePanel4::LayoutPoint(int32_t x, int32_t y) const {
    // Changes the local copies of x and y from screen pixels to layout pixels. Subtracting the
    // offset then gives the point as if the panel had not slid, which MapToWorld expects.
    if (m_interface) m_interface->UnscalePoint(x, y);
    return CVector(static_cast<float>(x - m_offset), static_cast<float>(y), 0.0f);
}

CVector CBattlePanel4::MapToWorld(float layoutX, float layoutY, bool zoomed) const {
    const float zoom = zoomed ? m_zoom : 1.0f;
    const float dx = layoutX - kCentreX, dy = layoutY - kCentreY;
    // The reverse of the placing above. With extent 32, a click 40 pixels right of the centre is
    // 0.5 map units: 8 world units in the square, but 5 in the disc at zoom 1.6.
    return CVector(m_centre.x + dx / kMapPixels / zoom / m_scale, m_centre.y - dy / kMapPixels / zoom / m_scale, 0.0f);
}

void CBattlePanel4::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    SetHandled(true);
    // Any press on the panel is captured, since OnLButtonUp ignores a release without it. Zoom
    // buttons act from the press on, as Update zooms while m_zoomButton is set; the other buttons
    // act on release.
    m_captured = true;
    if (region == kRegionZoomIn || region == kRegionZoomOut) {
        if (m_interface) m_interface->PlaySound(kMinimapClick, false);
        m_zoomButton = region == kRegionZoomIn ? 1 : 2;
        LightZoomButtons();
    }
}

void CBattlePanel4::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_captured) return;
    m_captured = false;
    // Checked before the hit test, so letting go outside the panel also stops the zoom.
    if (m_zoomButton != 0) {
        // Letting go of a zoom button is all the release does.
        m_zoomButton = 0;
        LightZoomButtons();
        SetHandled(true);
        return;
    }
    // The region under the release decides what happens; where the press began isn't remembered.
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    SetHandled(true);
    if (region == kRegionSlide) {
        ToggleSlide();
    } else if (region == kRegionDisc || region == kRegionSquare) {
        const CVector at = LayoutPoint(x, y);
        const CVector world = MapToWorld(at.x, at.y, region == kRegionDisc);
        // The overview can show space beyond the zone's edges, and clicks there leave the camera
        // where it is.
        if (world.x > 0.0f && world.x < m_width && world.y > 0.0f && world.y < m_height)
            m_world.MoveCameraTo(world.x, world.y);
    } else if (region == kRegionCentre) {
        ResetHeading();
    }
}

void CBattlePanel4::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (HitTest(x, y) >= 0) SetHandled(true);
}

int32_t CBattlePanel4::OnMouseWheel(uint32_t, int32_t delta, int32_t x, int32_t y) {
    const int32_t region = HitTest(x, y);
    if (region < 0) return 1;
    SetHandled(true);
    // A delta of 120 multiplies the zoom by 2.5 to the power 0.1, about 1.1, and a negative delta
    // divides by as much.
    if (region == kRegionSlide) SetZoom(m_zoom * std::pow(kZoomRate, static_cast<float>(delta) / 1200.0f));
    return 1;
}
