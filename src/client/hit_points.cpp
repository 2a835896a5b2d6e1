/*
 * Queues numbers for units by key and turns each into textured screen quads while it ages. Add and
 * Show only append entries with a start time; Draw drops the expired ones, looks the unit up again
 * by key, has BuildEntry fill the shared vertex and index buffers, and submits them before the
 * next entry reuses them. A texture must be held first, through AttachTexture or SetTexture:
 * without one Draw returns before it ages or removes anything. The object owns one reference to
 * that texture and none to the units.
 */
#include "client/hit_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/client_settings.h"
#include "client/world_client.h"
#include "core/errors.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "platform/clock.h"
#include "units/unit.h"
#include "world/object3d_client.h"

namespace {

constexpr float kDigitWidth = 8.0f, kDigitHeight = 12.0f;
constexpr float kLabelWidth = 64.0f, kLabelHeight = 10.0f;
constexpr float kMarkerWidth = 32.0f, kMarkerHeight = 10.0f;
// How far a number rises over its life: its unit's height on the screen, so
// that it stays over the unit however near or far the camera is, yet at least
// two digits' height and at most 100 pixels.
constexpr float kMinRise = 24.0f, kMaxRise = 100.0f;
constexpr uint32_t kMarkerColour = 0xFFFFFF00u;
constexpr uint32_t kExperienceColour = 0x40FFFF, kPlayerColour = 0xFF4040, kOtherColour = 0x40FF40;
constexpr uint32_t kSpecular = 0xFF000000u;

// A texture rectangle: u left to right, v top to bottom (v is 1 at the top).
struct SCell {
    float u0, v0, u1, v1;
};

// Four digits fill a row, so 7 lies in column 3 of row 1: u runs from 0.375 to 0.5 and v from
// 0.84375 down to 0.6875.
SCell DigitCell(int digit) {
    const float u = static_cast<float>(digit % 4) * 0.125f;
    const float v = 1.0f - static_cast<float>(digit / 4) * 0.15625f;
    return {u, v, u + 0.125f, v - 0.15625f};
}

constexpr SCell kMarkerCell{0.5f, 1.0f, 1.0f, 0.84375f};
constexpr SCell kLabelCells[3] = {{0.0f, 0.5390625f, 1.0f, 0.390625f},
                                  {0.0f, 0.390625f, 1.0f, 0.2421875f},
                                  {0.0f, 0.2421875f, 1.0f, 0.09375f}};

// The anchor of the numbers: the head part, else the body, else the
// hit-point mark; the part's own rectangle when it was drawn, else the unit's.
bool FindAnchor(CUnit& unit, int32_t& cx, int32_t& cy) {
    IFigure* part = nullptr;
    for (const char* prefix : {"hd", "bd", "hp"})
        if ((part = unit.FindPartByPrefix(prefix))) break;
    if (!part) return false;
    // A part's rectangle is used only with its on-screen flag set; otherwise the anchor is the
    // middle of the whole unit.
    const platform::Rect rect =
        (part->GetFlags() & CObject3DClientSpecific::kFigureOnScreen) ? part->GetScreenRect() : unit.ScreenRect();
    cx = (rect.left + rect.right) / 2;
    cy = (rect.top + rect.bottom) / 2;
    return true;
}

// The whole rectangle must fit: a number partly over the edge is left out, not clipped. With a
// screen size of 0 by 0 nothing fits.
bool FitsOnScreen(float left, float top, float width, float height, int32_t screenWidth, int32_t screenHeight) {
    return left >= 0.0f && left + width <= static_cast<float>(screenWidth) && top >= 0.0f &&
           top + height <= static_cast<float>(screenHeight);
}

void AddQuad(std::vector<CTLVertex>& vertices, std::vector<uint16_t>& indices, float left, float top, float width,
             float height, const SCell& cell, uint32_t colour) {
    // Indices count from the vertices already present, so several quads can share one buffer: the
    // second quad starts at 4 and adds 4, 6, 5, 5, 6, 7. An entry has at most ten digits and three
    // labels, 52 vertices, well within 16 bits.
    const auto first = static_cast<uint16_t>(vertices.size());
    auto corner = [&](float x, float y, float u, float v) {
        vertices.push_back({x, y, 1.0f, 1.0f, colour, kSpecular, u, v});
    };
    corner(left, top, cell.u0, cell.v0);
    corner(left + width, top, cell.u1, cell.v0);
    corner(left, top + height, cell.u0, cell.v1);
    corner(left + width, top + height, cell.u1, cell.v1);
    for (uint16_t i : {0, 2, 1, 1, 2, 3}) indices.push_back(static_cast<uint16_t>(first + i));
}

// As v falls towards the bottom of the texture, callers pass a positive du and a negative dv to
// move the sampling right and down.
void ShiftTexels(std::vector<CTLVertex>& vertices, float du, float dv) {
    for (CTLVertex& v : vertices) {
        v.tu += du;
        v.tv += dv;
    }
}

} // namespace

CFlyingHitPoints::CFlyingHitPoints(CWorldClient& client) : m_client(client) {}

CFlyingHitPoints::~CFlyingHitPoints() { SetTexture(nullptr); }

// Without a manager or a texture the one held so far stays. The mark is added to the flags the
// texture already has.
void CFlyingHitPoints::AttachTexture(CTextureManager* textures) {
    if (!textures) return;
    CTexture* texture = textures->FindTexture(kTextureKind, kTextureName);
    if (!texture) texture = textures->GetTexture(kTextureKind, kTextureName);
    if (!texture) return;
    textures->LoadTexture(texture);
    texture->SetFlags(texture->GetFlags() | kNumbersTextureMark);
    SetTexture(texture);
}

void CFlyingHitPoints::SetTexture(CTexture* texture) {
    // The new reference is taken before the old one is dropped, so that setting the texture
    // already held can't destroy it in between.
    if (texture) texture->AddRef();
    if (m_texture) m_texture->Release();
    m_texture = texture;
}

void CFlyingHitPoints::Add(int32_t key, int32_t amount, uint32_t kind) {
    if (key == 0 || amount < 0) return;
    const uint32_t now = platform::TimeGetTime();
    // Experience gets a start time in the future; its age is negative until then and Draw passes
    // over it.
    m_entries.push_back({key, amount, kind, (kind & kExperience) ? now + kExperienceDelay : now});
}

void CFlyingHitPoints::Show(int32_t key, float amount, int32_t kind) {
    // Rounding comes before Add's sign test: -0.4 becomes 0 and is shown, -0.6 becomes -1 and is
    // ignored. The cast keeps the bits of kind, so a negative one arrives with kMarker set.
    Add(key, static_cast<int32_t>(std::lround(amount)), static_cast<uint32_t>(kind));
}

void CFlyingHitPoints::Destroy() {
    SetTexture(nullptr);
    m_entries.clear();
}

int CFlyingHitPoints::Draw(CVisualizator& renderer) {
    // The size stays 0 by 0 when the renderer has no device or surface; no quad fits then, but
    // entries still age and markers still go.
    int32_t width = 0, height = 0;
    if (auto* d3d = dynamic_cast<CD3DVisualizator*>(&renderer))
        if (CD3DDevice* device = d3d->GetDevice())
            if (CDXDirectDrawSurface* surface = device->GetRenderSurface()) {
                width = surface->GetWidth();
                height = surface->GetHeight();
            }
    return Draw(renderer, width, height);
}

bool CFlyingHitPoints::BuildEntry(const SEntry& entry, CUnit& unit, float t, int32_t width, int32_t height) {
    m_vertices.clear();
    m_indices.clear();
    int32_t cx = 0, cy = 0;
    if (!FindAnchor(unit, cx, cy)) return false;
    // A marker ignores amount, age and label bits: it stands at a fixed offset above the anchor
    // and returns before any digit is laid out.
    if (entry.kind & kMarker) {
        const float left = static_cast<float>(cx) - kMarkerWidth / 2, top = static_cast<float>(cy) - 25.0f;
        if (!FitsOnScreen(left, top, kMarkerWidth, kMarkerHeight, width, height)) return false;
        AddQuad(m_vertices, m_indices, left, top, kMarkerWidth, kMarkerHeight, kMarkerCell, kMarkerColour);
        ShiftTexels(m_vertices, 1.0f / 256.0f, -1.0f / 256.0f);
        return true;
    }
    const platform::Rect& body = unit.ScreenRect();
    // A unit 60 pixels high lifts its number by 30 at t = 0.5; one 10 pixels high still gives a
    // full rise of 24.
    const float rise = std::clamp(static_cast<float>(body.bottom - body.top), kMinRise, kMaxRise);
    const int32_t x = cx;
    const int32_t y = cy - static_cast<int32_t>(t * rise);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", entry.amount);
    float boxWidth = kDigitWidth * static_cast<float>(n), boxHeight = kDigitHeight;
    const uint32_t labelBits[3] = {kLabel1, kLabel2, kExperience};
    for (uint32_t bit : labelBits) {
        if (!(entry.kind & bit)) continue;
        boxWidth = std::max(boxWidth, kLabelWidth);
        // kLabel1 is tested first, so setting 22 (12 for the digits, 10 for the label) loses
        // nothing; labels 1 and 2 together make 32.
        boxHeight = bit == kLabel1 ? 22.0f : boxHeight + kLabelHeight;
    }
    const float left = static_cast<float>(x) - boxWidth / 2, top = static_cast<float>(y) - boxHeight / 2;
    if (!FitsOnScreen(left, top, boxWidth, boxHeight, width, height)) return false;

    // Opacity falls evenly with age: 255 at t = 0, 127 at 0.5 and 0 at 1.
    const auto alpha = static_cast<uint32_t>((1.0f - t) * 255.0f);
    const uint32_t rgb = (entry.kind & kExperience) ? kExperienceColour : unit.HasPlayer() ? kPlayerColour : kOtherColour;
    const uint32_t colour = (alpha << 24) | rgb;
    // Digits are centred in a box that a label may have widened: "125" takes 24 of 64 pixels and
    // starts 20 in.
    float digitLeft = left + (boxWidth - kDigitWidth * static_cast<float>(n)) / 2;
    // Each character is a decimal digit because Add refuses negative amounts; a minus sign would
    // give a cell outside the table.
    for (int i = 0; i < n; ++i, digitLeft += kDigitWidth)
        AddQuad(m_vertices, m_indices, digitLeft, top, kDigitWidth, kDigitHeight, DigitCell(text[i] - '0'), colour);
    float labelTop = top + kDigitHeight;
    for (int i = 0; i < 3; ++i) {
        if (!(entry.kind & labelBits[i])) continue;
        AddQuad(m_vertices, m_indices, left + (boxWidth - kLabelWidth) / 2, labelTop, kLabelWidth, kLabelHeight,
                kLabelCells[i], colour);
        labelTop += kLabelHeight;
    }
    ShiftTexels(m_vertices, 1.0f / 512.0f, -1.0f / 512.0f);
    return true;
}

int CFlyingHitPoints::Draw(CVisualizator& renderer, int32_t width, int32_t height) {
    const uint32_t now = platform::TimeGetTime();
    if (!m_texture) return 0;
    if (!renderer.SetTexture(0, m_texture)) ReportFatalError("CFlyingHitPoints::Draw.\n SetTexture failed.\n");
    // Subtracting unsigned and then reading the result as signed keeps ages right when the
    // millisecond counter wraps, and gives -500 for experience just added.
    auto age = [now](const SEntry& e) { return static_cast<int32_t>(now - e.start); };
    // Expiry comes before the setting is tested, so entries don't pile up while the numbers are
    // switched off.
    std::erase_if(m_entries, [&](const SEntry& e) { return age(e) > kLifetime; });
    if (!ClientSettings().drawFlyingHitPoints) return 1;

    for (const SEntry& entry : m_entries) {
        const float t = static_cast<float>(age(entry)) * (1.0f / static_cast<float>(kLifetime));
        if (t < 0.0f || t > 1.0f) continue;
        // Entries keep a key, not a pointer, so a unit that has gone is simply not found. Its
        // entry is skipped and stays until it expires, and shows again if the unit returns in
        // time.
        CMapObject* object = m_client.FindHeldObject(entry.key);
        if (!object || object->GetClassId() != CObject3D::kUnitClassId) continue;
        auto* unit = dynamic_cast<CUnit*>(object);
        const uint32_t flags = object->GetFlags();
        if (!unit || !(flags & CObject3D::kOnScreen) || (flags & CObject3D::kHidden) ||
            !(flags & CWorldClient::kSeenBySide))
            continue;
        if (!BuildEntry(entry, *unit, t, width, height)) continue;
        renderer.DrawTriangles(m_vertices.data(), static_cast<int32_t>(m_vertices.size()), m_indices.data(),
                               static_cast<int32_t>(m_indices.size()));
    }
    // Markers go after one pass whether or not they were drawn.
    std::erase_if(m_entries, [](const SEntry& e) { return (e.kind & kMarker) != 0; });
    return 1;
}
