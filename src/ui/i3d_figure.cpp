/*
 * Builds flat interface meshes (rectangles, grids, rims, discs, rings, triangles) from layout
 * units and draws them. A builder sizes and fills the mesh arrays, places the figure at a layout
 * point and depth, and ends in FinishBuild. Draw paints at once through DrawNow or, while the
 * shared queue is open for that renderer, stores the figure's present look and render states. A
 * flush paints the stored entries from far to near, each with its own look, so that translucent
 * figures blend over those behind them.
 */
#include "ui/i3d_figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "gfx/material.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"
#include "models/figure_manager.h"
#include "platform/d3d/d3d_device.h"

namespace {

constexpr float kHalfTexel = 1.0f / 512.0f;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A texel of a 256-texel texture as a texture coordinate.
float TexU(float u) { return u / 256.0f; }
float TexV(float v) { return 1.0f - v / 256.0f; }

// Expects 0 to 1 and rounds, so 0.5 becomes 128. The mask keeps only the low byte: a value above 1
// would wrap, not saturate.
uint32_t Channel(float value) { return static_cast<uint32_t>(std::lround(value * 255.0f)) & 0xFFu; }

// The half extents, in model units, of a rectangle's outer edge (a, b) and of
// the inner edge of a rim of the given thickness inside it (ai, bi).
struct RimExtents {
    float a, b, ai, bi;
};

// Sizes come in layout units and are divided by scale: 100 wide and 10 thick at scale 100 gives
// 0.5 outside and 0.4 inside. The thickness must stay below half of each side, or the inner edge
// crosses over.
RimExtents MakeRimExtents(float w, float h, float thickness, float scale) {
    return {w / (2.0f * scale), h / (2.0f * scale), (w / 2.0f - thickness) / scale, (h / 2.0f - thickness) / scale};
}

} // namespace

// ---------------------------------------------------------------- figure queue

namespace {

namespace d3d = platform::d3d;

// The render states a widget may set around its figures, kept with each held
// figure and set again when it is drawn.
constexpr std::array<uint32_t, 13> kHeldStates = {
    d3d::RS_ZENABLE,        d3d::RS_ZWRITEENABLE,     d3d::RS_ZFUNC,         d3d::RS_CULLMODE,
    d3d::RS_SHADEMODE,      d3d::RS_ALPHATESTENABLE,  d3d::RS_ALPHAREF,      d3d::RS_ALPHAFUNC,
    d3d::RS_ALPHABLENDENABLE, d3d::RS_SRCBLEND,       d3d::RS_DESTBLEND,     d3d::RS_FOGENABLE,
    d3d::RS_SPECULARENABLE,
};
using HeldStates = std::array<uint32_t, kHeldStates.size()>;

// A figure as it was when drawn into the queue (each counted object held by
// one reference until it is drawn).
struct SHeldFigure {
    CI3DFigure* figure;
    CTexture* texture;
    CMaterial* material;
    CVector position;
    CQuaternion orientation;
    float scale[3];
    float tint[3];
    float alpha;
    uint32_t specular;
    float offsetU, offsetV;
    // Kept because a figure may be hidden between being queued and being drawn, and DrawNow skips
    // hidden figures.
    bool visible;
    HeldStates states;
};

// The entries in held stay in the order of the Draw calls; only the indices in order are sorted.
// While flushing is set, a nested flush returns and a Draw paints directly, so held cannot grow
// under the loop that walks it.
struct SFigureQueue {
    CD3DVisualizator* renderer = nullptr;
    bool open = false;
    bool flushing = false;
    std::vector<SHeldFigure> held;
    std::vector<size_t> order;
};

// Main thread only, as all drawing.
SFigureQueue& Queue() {
    static SFigureQueue queue;
    return queue;
}

d3d::Device* DeviceOf(CD3DVisualizator* renderer) {
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    return device ? device->GetD3DDevice() : nullptr;
}

HeldStates ReadStates(d3d::Device* device) {
    HeldStates states{};
    if (device)
        for (size_t i = 0; i < kHeldStates.size(); ++i) device->GetRenderState(kHeldStates[i], &states[i]);
    return states;
}

// current follows what the device was last given here, so neighbouring figures with equal states
// cost no device calls.
void SetStates(d3d::Device* device, const HeldStates& states, HeldStates& current) {
    if (!device) return;
    for (size_t i = 0; i < kHeldStates.size(); ++i)
        if (states[i] != current[i]) {
            device->SetRenderState(kHeldStates[i], states[i]);
            current[i] = states[i];
        }
}

// The figure's drawn state, taken or put back.
void TakeLook(const CI3DFigure& figure, SHeldFigure& look) {
    // Copies pointers without counting them; HoldInQueue adds the references for queued entries.
    // The mesh and the transform stacks are not part of the look, so a flush uses them as they are
    // by then.
    look.texture = figure.GetTexture();
    look.material = figure.GetMaterial();
    look.position = figure.LocalPosition();
    look.orientation = figure.LocalOrientation();
    look.scale[0] = figure.GetScaleX();
    look.scale[1] = figure.GetScaleY();
    look.scale[2] = figure.GetScaleZ();
    std::copy_n(figure.GetTint(), 3, look.tint);
    look.alpha = figure.GetAlpha();
    look.specular = figure.GetSpecularTint();
    look.offsetU = figure.GetTextureOffsetU();
    look.offsetV = figure.GetTextureOffsetV();
    look.visible = figure.IsVisible();
}

// Has to set whatever TakeLook reads: a property handled in only one of the two would be lost from
// the queued look or stay changed on the figure after a flush.
void PutLook(CI3DFigure& figure, const SHeldFigure& look) {
    figure.SetTexture(look.texture);
    figure.SetMaterial(look.material);
    figure.LocalPosition() = look.position;
    figure.LocalOrientation() = look.orientation;
    figure.SetScaleX(look.scale[0]);
    figure.SetScaleY(look.scale[1]);
    figure.SetScaleZ(look.scale[2]);
    figure.SetTint(look.tint[0], look.tint[1], look.tint[2]);
    figure.SetAlpha(look.alpha);
    figure.SetSpecularTint(look.specular);
    figure.SetTextureOffsets(look.offsetU, look.offsetV);
    figure.SetVisible(look.visible);
}

bool HoldInQueue(CI3DFigure& figure, CD3DVisualizator* renderer) {
    SFigureQueue& queue = Queue();
    if (!queue.open || queue.flushing || renderer != queue.renderer) return false;
    SHeldFigure held{};
    held.figure = &figure;
    TakeLook(figure, held);
    held.states = ReadStates(DeviceOf(renderer));
    // These references keep the figure, its texture and its material alive if their owner lets go
    // of them before the flush, which gives them back.
    figure.AddRef();
    if (held.texture) held.texture->AddRef();
    if (held.material) held.material->AddRef();
    queue.held.push_back(held);
    return true;
}

} // namespace

void OpenFigureQueue(CD3DVisualizator* renderer) {
    SFigureQueue& queue = Queue();
    // Figures held for the former renderer are drawn before the queue changes hands. A null
    // renderer leaves the queue closed, and Draw then paints directly.
    if (queue.open) CloseFigureQueue();
    queue.renderer = renderer;
    queue.open = renderer != nullptr;
}

void FlushFigureQueue() {
    SFigureQueue& queue = Queue();
    if (!queue.open || queue.flushing || queue.held.empty()) return;
    queue.flushing = true;
    d3d::Device* device = DeviceOf(queue.renderer);
    const HeldStates before = ReadStates(device);
    HeldStates current = before;
    queue.order.resize(queue.held.size());
    std::iota(queue.order.begin(), queue.order.end(), size_t{0});
    // Larger z is farther away and goes first. The stable sort keeps the order of the Draw calls
    // at equal depth: z values of 10, 9.9 and 10 give the indices 0, 2, 1.
    std::stable_sort(queue.order.begin(), queue.order.end(), [&](size_t a, size_t b) {
        return queue.held[a].position.z > queue.held[b].position.z;
    });
    for (size_t i : queue.order) {
        SHeldFigure& held = queue.held[i];
        CI3DFigure& figure = *held.figure;
        SHeldFigure now{};
        // Lends the figure its queued look for one drawing, then puts the present one back. A
        // figure queued twice at different places is thus drawn at both and ends as its owner last
        // set it.
        TakeLook(figure, now);
        PutLook(figure, held);
        SetStates(device, held.states, current);
        figure.DrawNow(queue.renderer);
        PutLook(figure, now);
    }
    SetStates(device, before, current);
    // Released only now: a figure held twice must outlive its first drawing.
    for (SHeldFigure& held : queue.held) {
        if (held.texture) held.texture->Release();
        if (held.material) held.material->Release();
        held.figure->Release();
    }
    queue.held.clear();
    queue.flushing = false;
}

void CloseFigureQueue() {
    // Has to come first: a flush does nothing once the queue is marked closed, and the held
    // references would remain.
    FlushFigureQueue();
    SFigureQueue& queue = Queue();
    queue.open = false;
    queue.renderer = nullptr;
}

bool IsFigureQueueOpen() { return Queue().open; }

CFigure* MakeI3DFigure() { return new CI3DFigure(); }

void RegisterInterfaceFigures() { CFigureManager::SetFigureMaker(CFigureManager::kInterfaceFigure, &MakeI3DFigure); }

CI3DFigure::CI3DFigure() = default;

CI3DFigure::~CI3DFigure() {
    // m_drawing is a member and is destroyed before the base class destructor runs, so the base
    // must not be left pointing at it. A drawing attached from elsewhere is left alone.
    if (GetSpecific() == &m_drawing) SetSpecific(nullptr);
}

int CI3DFigure::Create() {
    CMorphFigure::Create();
    m_visible = 1;
    m_color[0] = m_color[1] = m_color[2] = 1.0f;
    m_further[0] = m_further[1] = m_further[2] = 0.0f;
    m_alpha = 1.0f;
    m_scale = CMatrix::Identity();
    m_material = nullptr;
    m_texture = nullptr;
    LocalPosition() = CVector(0.0f, 0.0f, 10.0f);
    LocalOrientation() = CQuaternion();
    SetConstantColors(kOpaqueBlack, kOpaqueBlack);
    // Interface figures are drawn in their tint, never lit.
    SetFlags(GetFlags() | kConstantColors);
    if (!GetSpecific()) {
        m_drawing.Create();
        SetSpecific(&m_drawing);
    }
    return 1;
}

void CI3DFigure::Destroy() { Done(); }

void CI3DFigure::Done() {
    m_material = nullptr;
    m_texture = nullptr;
    CMorphFigure::Done();
}

// A result of 1 does not mean that something was painted: a hidden figure, a missing renderer and
// a figure merely held in the queue give it too.
int CI3DFigure::Draw(CD3DVisualizator* renderer) {
    if (!m_visible || !renderer) return 1;
    if (HoldInQueue(*this, renderer)) return 1;
    return DrawNow(renderer);
}

int CI3DFigure::DrawNow(CD3DVisualizator* renderer) {
    if (!m_visible || !renderer) return 1;
    if (!renderer->SetTexture(0, m_texture)) ReportFatalError("%s", "CI3DFigure::Draw.\n SetTexture failed.\n");
    CTransformLibrary* stacks = renderer->GetTransformLibrary();
    if (!stacks) return 1;
    CMatrix placement = CMatrix::Identity();
    LocalOrientation().ToMatrix(placement);
    placement.m[0][3] = LocalPosition().x;
    placement.m[1][3] = LocalPosition().y;
    placement.m[2][3] = LocalPosition().z;
    placement.m[3][0] = placement.m[3][1] = placement.m[3][2] = 0.0f;
    placement.m[3][3] = 1.0f;
    // Both stacks get two entries, placement and then scale, which the two pops per stack after
    // the drawing take off. A return added in between would leave the stacks unbalanced for later
    // figures.
    for (int32_t stack : {kClipStack, kScreenStack}) stacks->PushMultiplied(placement, stack);
    for (int32_t stack : {kClipStack, kScreenStack}) stacks->PushMultiplied(m_scale, stack);

    // A tint of 1, 0.5, 0 packs to 0xFFFF8000. It replaces the ambient colour for this drawing
    // only.
    const uint32_t tint = kOpaqueBlack | Channel(m_color[0]) << 16 | Channel(m_color[1]) << 8 | Channel(m_color[2]);
    const uint32_t previous = renderer->GetAmbientColor();
    renderer->SetAmbientColor(tint);
    // The vertices carry the opacity, so a translucent figure blends over
    // what was drawn before it; the specular colour is added while the
    // renderer's specular light is on.
    SetConstantColors((tint & 0x00FFFFFFu) | Channel(m_alpha) << 24, kOpaqueBlack | m_specular);
    SetFlags(GetFlags() | kConstantColors);
    const int drawn = renderer->DrawFigure(GetDrawing(), nullptr, m_material, 255, nullptr, nullptr, nullptr);
    renderer->SetAmbientColor(previous);
    for (int32_t stack : {kClipStack, kScreenStack}) {
        stacks->Pop(stack);
        stacks->Pop(stack);
    }
    // Reported only after the stacks and the ambient colour are back as they were.
    if (!drawn) ReportFatalError("%s", "CI3DFigure::Draw.\n CFigure::Draw failed.\n");
    return 1;
}

// The offset from the centre grows with z, so a layout point keeps its place on the screen at
// different depths; (400, 300) gives x and y of 0. The scale is untouched, so moving a built
// figure to another depth changes its apparent size.
void CI3DFigure::SetScreenPosition(float x, float y, float z) {
    LocalPosition() = CVector((x * kLayoutStep - 1.0f) * kLayoutViewFactor * z,
                              (y * kLayoutStep - 0.75f) * kLayoutViewFactor * z, z);
}

// Undoes SetScreenPosition by dividing by the depth, so z must not be 0.
void CI3DFigure::GetScreenPosition(float& x, float& y, float& z) const {
    const CVector& p = LocalPosition();
    x = (p.x / p.z / kLayoutViewFactor + 1.0f) * 400.0f;
    y = p.y / p.z / kLayoutViewFactor * 400.0f + 300.0f;
    z = p.z;
}

void CI3DFigure::SetScale(float s) { m_scale.m[0][0] = m_scale.m[1][1] = m_scale.m[2][2] = s; }

// ---------------------------------------------------------------- mesh arrays

void CI3DFigure::PrepareFlatNormals() {
    CAlignedArray<SVertexBlock>& normals = NormalBlockArray();
    normals.SetSize(1);
    for (int l = 0; l < 4; ++l) {
        normals[0].x[l] = 0.0f;
        normals[0].y[l] = 0.0f;
        normals[0].z[l] = 1.0f;
        normals[0].w[l] = 1.0f;
    }
    DiffuseColors().SetSize(4);
    SpecularColors().SetSize(4);
}

// Makes room for four vertices per block and presets z and w, since SetVertex writes only x and y.
void CI3DFigure::SetVertexBlockCount(int32_t blocks) {
    CAlignedArray<SVertexBlock>& array = VertexBlockArray();
    array.SetSize(blocks);
    for (SVertexBlock& block : array)
        for (int l = 0; l < 4; ++l) {
            block.z[l] = 0.0f;
            block.w[l] = 1.0f;
        }
}

void CI3DFigure::SetTexCoordCount(int32_t count) { TexCoordArray().SetSize(count); }

void CI3DFigure::SetIndexCount(int32_t count) { IndexArray().SetSize(count); }

void CI3DFigure::SetCornerCount(int32_t count) {
    CAlignedArray<SVertexRecord>& corners = VertexRecordArray();
    corners.SetSize(count);
    for (SVertexRecord& corner : corners) corner.normal = 0;
}

void CI3DFigure::CommitMesh() {
    BindArrays();
    UpdateBounds();
}

// Vertices are stored by fours, one to a lane: vertex 6 is lane 2 of block 1. SetVertexBlockCount
// must have made enough blocks before.
void CI3DFigure::SetVertex(int32_t i, float x, float y) {
    SVertexBlock& block = VertexBlockArray()[i / 4];
    block.x[i % 4] = x;
    block.y[i % 4] = y;
}

// A corner pairs a vertex with a texture coordinate, so neighbouring quads can share a vertex and
// still differ in texture. Both indices are kept in 16 bits and must stay below 65536.
void CI3DFigure::SetCorner(int32_t i, int32_t vertex, int32_t texCoord) {
    SVertexRecord& corner = VertexRecordArray()[i];
    corner.position = static_cast<uint16_t>(vertex);
    corner.normal = 0;
    corner.texCoord = static_cast<uint16_t>(texCoord);
}

void CI3DFigure::SetTexCoord(int32_t i, float u, float v) { TexCoordArray()[i] = {u, v}; }

void CI3DFigure::SetCornerTexCoords(int32_t first, float u0, float v0, float u1, float v1) {
    SetTexCoord(first, TexU(u0), TexV(v0));
    SetTexCoord(first + 1, TexU(u0), TexV(v1));
    SetTexCoord(first + 2, TexU(u1), TexV(v0));
    SetTexCoord(first + 3, TexU(u1), TexV(v1));
}

// The three numbers name corners, not vertices.
void CI3DFigure::SetTriangle(int32_t i, int32_t a, int32_t b, int32_t c) {
    CAlignedArray<uint16_t>& indices = IndexArray();
    indices[3 * i] = static_cast<uint16_t>(a);
    indices[3 * i + 1] = static_cast<uint16_t>(b);
    indices[3 * i + 2] = static_cast<uint16_t>(c);
}

void CI3DFigure::FinishBuild() {
    // Moves each coordinate half a texel right and down in the picture, so texel 8 is read at 8.5
    // / 256. The shift adds to the stored values, so it must run once per build, after the
    // coordinates are written.
    for (STexCoord& t : TexCoordArray()) {
        t.u += kHalfTexel;
        t.v -= kHalfTexel;
    }
    CommitMesh();
}

void CI3DFigure::PlaceBuilt(float z, float scale, float x, float y) {
    SetScreenPosition(x, y, z);
    // The builders divided sizes by scale; this multiplies them back and adds the view size of one
    // layout unit at depth z. A rectangle 10 wide at scale 100 stores a half width of 0.05, which
    // shows as 5 units.
    SetScale(scale * z * kLayoutViewFactor * kLayoutStep);
}

// ---------------------------------------------------------------- builders

void CI3DFigure::CreateRect(float z, float scale, float left, float top, float right, float bottom, int32_t u0,
                            int32_t v0, int32_t u1, int32_t v1) {
    // A mirrored picture is read one texel lower at both ends: 32 to 8 becomes 31 to 7, and 31.5
    // to 7.5 after the half-texel shift.
    if (u0 > u1) {
        --u0;
        --u1;
    }
    PrepareFlatNormals();
    // The vertices lie around the middle, so the figure turns about its centre. They go top left,
    // bottom left, top right, bottom right, and the two triangles share the edge from 1 to 2 with
    // the same winding.
    const float a = (right - left) / (2.0f * scale), b = (bottom - top) / (2.0f * scale);
    SetVertexBlockCount(1);
    SetVertex(0, -a, -b);
    SetVertex(1, -a, b);
    SetVertex(2, a, -b);
    SetVertex(3, a, b);
    SetTexCoordCount(4);
    SetCornerTexCoords(0, float(u0), float(v0), float(u1), float(v1));
    SetCornerCount(4);
    for (int32_t i = 0; i < 4; ++i) SetCorner(i, i, i);
    SetIndexCount(6);
    SetTriangle(0, 0, 1, 2);
    SetTriangle(1, 1, 3, 2);
    PlaceBuilt(z, scale, (left + right) / 2.0f, (top + bottom) / 2.0f);
    FinishBuild();
}

void CI3DFigure::CreateGrid(float z, float scale, float left, float top, float right, float bottom, int32_t u0,
                            int32_t v0, int32_t u1, int32_t v1, int32_t columns, int32_t rows) {
    PrepareFlatNormals();
    // Points are one more than cells on each side, rounded up to whole blocks: 2 columns and 2
    // rows give 9 points in 3 blocks. The origin is the top left point, not the centre. columns
    // and rows must be at least 1.
    const int32_t across = columns + 1;
    const int32_t points = across * (rows + 1);
    const int32_t blocks = (points + 3) / 4;
    const float cellW = (right - left) / (scale * float(columns));
    const float cellH = (bottom - top) / (scale * float(rows));
    SetVertexBlockCount(blocks);
    for (int32_t k = 0; k < 4 * blocks; ++k) {
        // Spare lanes of the last block carry on along the last row.
        const int32_t i = k < points ? k % across : across + (k - points);
        const int32_t j = k < points ? k / across : rows;
        SetVertex(k, float(i) * cellW, float(j) * cellH);
    }
    SetTexCoordCount(4);
    SetCornerTexCoords(0, float(u0), float(v0), float(u1), float(v1));
    const int32_t cells = columns * rows;
    // Each cell shows the whole texture rectangle, so a shared point needs its own corner in each
    // cell. With 2 columns, cell 3 is column 1 of row 1, and its top left point is 1 * 3 + 1 = 4.
    SetCornerCount(4 * cells);
    SetIndexCount(6 * cells);
    for (int32_t k = 0; k < cells; ++k) {
        const int32_t i = k % columns, j = k / columns;
        const int32_t topLeft = j * across + i;
        SetCorner(4 * k, topLeft, 0);
        SetCorner(4 * k + 1, topLeft + across, 1);
        SetCorner(4 * k + 2, topLeft + 1, 2);
        SetCorner(4 * k + 3, topLeft + across + 1, 3);
        SetTriangle(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
        SetTriangle(2 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 2);
    }
    PlaceBuilt(z, scale, left, top);
    FinishBuild();
}

void CI3DFigure::CreateBorder(float z, float scale, float left, float top, float right, float bottom,
                              float thickness, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    PrepareFlatNormals();
    const float w = right - left, h = bottom - top;
    const auto [a, b, ai, bi] = MakeRimExtents(w, h, thickness, scale);
    // Outer and inner points alternate around the rim: 0 and 1 at the top left, 2 and 3 at the top
    // right, and so on. Two neighbouring pairs make one side, so the sides meet in slanted joints.
    SetVertexBlockCount(2);
    SetVertex(0, -a, -b);
    SetVertex(1, -ai, -bi);
    SetVertex(2, a, -b);
    SetVertex(3, ai, -bi);
    SetVertex(4, a, b);
    SetVertex(5, ai, bi);
    SetVertex(6, -a, b);
    SetVertex(7, -ai, bi);
    SetTexCoordCount(4);
    SetCornerTexCoords(0, float(u0), float(v0), float(u1), float(v1));
    SetCornerCount(16);
    SetIndexCount(24);
    for (int32_t n = 0; n < 4; ++n) {
        // The remainder by 8 closes the rim: side 3 uses the points 6, 7, 0 and 1. Each side shows
        // the whole texture rectangle, with u along the side and v from the outer edge inwards.
        for (int32_t c = 0; c < 4; ++c) SetCorner(4 * n + c, (2 * n + c) % 8, c);
        SetTriangle(2 * n, 4 * n, 4 * n + 1, 4 * n + 2);
        SetTriangle(2 * n + 1, 4 * n + 1, 4 * n + 3, 4 * n + 2);
    }
    PlaceBuilt(z, scale, (left + right) / 2.0f, (top + bottom) / 2.0f);
    FinishBuild();
}

void CI3DFigure::CreateFrame(float z, float scale, float left, float top, float right, float bottom,
                             float thickness, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    PrepareFlatNormals();
    const float w = right - left, h = bottom - top;
    const auto [a, b, ai, bi] = MakeRimExtents(w, h, thickness, scale);
    SetVertexBlockCount(2);
    SetVertex(0, -a, -b);
    SetVertex(1, -a, b);
    SetVertex(2, a, -b);
    SetVertex(3, a, b);
    SetVertex(4, -ai, -bi);
    SetVertex(5, -ai, bi);
    SetVertex(6, ai, -bi);
    SetVertex(7, ai, bi);
    // Insets the texture in proportion to the rim, so one picture spans the frame with its middle
    // left out: 20 thick on a width of 200, with u from 0 to 100, gives du = 10 and an inner edge
    // from 10 to 90. Neither side may be 0.
    const float du = thickness * float(u1 - u0) / w, dv = thickness * float(v1 - v0) / h;
    SetTexCoordCount(8);
    SetCornerTexCoords(0, float(u0), float(v0), float(u1), float(v1));
    SetCornerTexCoords(4, float(u0) + du, float(v0) + dv, float(u1) - du, float(v1) - dv);
    SetCornerCount(8);
    for (int32_t i = 0; i < 8; ++i) SetCorner(i, i, i);
    static const int32_t kTriangles[8][3] = {{0, 4, 2}, {4, 6, 2}, {2, 6, 3}, {6, 7, 3},
                                             {3, 7, 1}, {7, 5, 1}, {1, 5, 0}, {5, 4, 0}};
    SetIndexCount(24);
    for (int32_t t = 0; t < 8; ++t) SetTriangle(t, kTriangles[t][0], kTriangles[t][1], kTriangles[t][2]);
    PlaceBuilt(z, scale, (left + right) / 2.0f, (top + bottom) / 2.0f);
    FinishBuild();
}

void CI3DFigure::CreateDisc(float z, float scale, float centreX, float centreY, float radius, int32_t segments,
                            int32_t textureU, int32_t textureV, int32_t textureRadius) {
    PrepareFlatNormals();
    // Four points fill a block, so segments has to be a multiple of 4 and at least 4: 16 gives 4
    // blocks and 14 triangles.
    SetVertexBlockCount(segments / 4);
    SetTexCoordCount(segments);
    SetCornerCount(segments);
    for (int32_t k = 0; k < segments; ++k) {
        const float angle = 2.0f * kPi * float(k) / float(segments);
        const float c = std::cos(angle), s = std::sin(angle);
        SetVertex(k, radius * c / scale, radius * s / scale);
        SetTexCoord(k, (float(textureU) + float(textureRadius) * c) / 256.0f,
                    1.0f - (float(textureV) + float(textureRadius) * s) / 256.0f);
        SetCorner(k, k, k);
    }
    const int32_t triangles = segments - 2;
    SetIndexCount(3 * triangles);
    // A fan from rim point 0, with no point at the centre. k + 1 comes before k to give the same
    // winding as the rectangle's triangles.
    for (int32_t k = 1; k <= triangles; ++k) SetTriangle(k - 1, 0, k + 1, k);
    SetScreenPosition(centreX, centreY, z);
    SetScale(scale * z * kLayoutViewFactor * kLayoutStep);
    FinishBuild();
}

void CI3DFigure::CreateRing(float z, float scale, float centreX, float centreY, float radius, int32_t segments,
                            float thickness, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    PrepareFlatNormals();
    // Points go in pairs, outer on even and inner on odd numbers. Two segments fill a block, so
    // segments has to be even.
    const int32_t points = 2 * segments;
    SetVertexBlockCount(segments / 2);
    for (int32_t k = 0; k < segments; ++k) {
        const float angle = 2.0f * kPi * float(k) / float(segments);
        const float c = std::cos(angle), s = std::sin(angle);
        SetVertex(2 * k, radius * c / scale, radius * s / scale);
        SetVertex(2 * k + 1, (radius - thickness) * c / scale, (radius - thickness) * s / scale);
    }
    SetTexCoordCount(4);
    SetCornerTexCoords(0, float(u0), float(v0), float(u1), float(v1));
    SetCornerCount(4 * segments);
    SetIndexCount(6 * segments);
    for (int32_t k = 0; k < segments; ++k) {
        // The remainder joins the last segment to the first: of 8 segments, number 7 uses the
        // points 14, 15, 0 and 1. Each segment repeats the whole texture rectangle.
        for (int32_t c = 0; c < 4; ++c) SetCorner(4 * k + c, (2 * k + c) % points, c);
        SetTriangle(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
        SetTriangle(2 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 2);
    }
    PlaceBuilt(z, scale, centreX, centreY);
    FinishBuild();
}

void CI3DFigure::CreateTriangle(float z, float scale, float x0, float y0, float x1, float y1, float x2, float y2,
                                float tu0, float tv0, float tu1, float tv1, float tu2, float tv2) {
    PrepareFlatNormals();
    SetVertexBlockCount(1);
    // Points are taken relative to the first, where the figure is placed, so it also turns about
    // that point.
    SetVertex(0, 0.0f, 0.0f);
    SetVertex(1, (x1 - x0) / scale, (y1 - y0) / scale);
    SetVertex(2, (x2 - x0) / scale, (y2 - y0) / scale);
    // Fills the block's last lane with a copy of the first point, which keeps it within the
    // triangle; no index refers to it.
    SetVertex(3, 0.0f, 0.0f);
    SetTexCoordCount(4);
    SetTexCoord(0, TexU(tu0), TexV(tv0));
    SetTexCoord(1, TexU(tu1), TexV(tv1));
    SetTexCoord(2, TexU(tu2), TexV(tv2));
    SetTexCoord(3, 0.0f, 0.0f);
    SetCornerCount(4);
    for (int32_t i = 0; i < 4; ++i) SetCorner(i, i, i);
    SetIndexCount(3);
    SetTriangle(0, 0, 1, 2);
    PlaceBuilt(z, scale, x0, y0);
    FinishBuild();
}
