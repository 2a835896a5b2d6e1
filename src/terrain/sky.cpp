/*
 * Builds, lights and draws the sky dome. RegisterSkyFigures has to run before CSkyRecord::Create,
 * which asks the figure manager for the dome, unpacks its mesh and takes references that Destroy
 * gives back. SetLight writes vertex colours into the figure, using a clearness per vertex that is
 * cached between calls. Draw then places the dome around the given centre and submits it with
 * those colours.
 */
#include "terrain/sky.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/world_client.h"
#include "core/quaternion.h"
#include "gfx/material.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "models/figure_manager.h"
#include "models/model_services.h"

namespace {

// A colour channel of 0 .. 1 as a byte.
uint32_t Channel(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu; }
// Scales to 150 instead of 255, truncating: 0.5 gives 75. Inputs have to stay between 0 and about
// 1.7, because the mask keeps only the low byte.
uint32_t Channel150(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value * 150.0f)) & 0xFFu; }

CFigure* MakeSkyObject() { return new CSkyObject(); }


} // namespace

void RegisterSkyFigures() { CFigureManager::SetFigureMaker(CFigureManager::kSkyFigure, &MakeSkyObject); }

// ---------------------------------------------------------------- the dome

void CSkyObject::ComputeClearness() {
    // Positions and normals are stored in blocks of four, so index 6 is lane 2 of block 1. The
    // lighting pairs tell which position belongs to a normal.
    const int32_t count = GetVertexCount();
    m_clearness.SetSize(count);
    // Normals that no usable pair reaches keep this zero and are later coloured as rim vertices.
    std::fill(m_clearness.begin(), m_clearness.end(), 0.0f);
    // A vertex is a normal; its height is that of the position it is lit at.
    const SMeshView<const SVertexBlock> positions = GetVertexBlocks();
    const SMeshView<const SVertexBlock> normals = GetNormalBlocks();
    std::vector<bool> done(static_cast<size_t>(count), false);
    const SMeshView<const SLightingPair> pairs = GetLightingPairs();
    for (int32_t i = 0; i < pairs.count; ++i) {
        const SLightingPair& pair = pairs.data[i];
        // The first usable pair decides for a normal shared by several. A pair with an index out
        // of range is skipped before the normal is marked, so a later one can still set it.
        if (pair.normal >= count || done[pair.normal] || pair.position / 4 >= positions.count) continue;
        done[pair.normal] = true;
        const float z = positions.data[pair.position / 4].z[pair.position % 4];
        const float normalZ = normals.data[pair.normal / 4].z[pair.normal % 4];
        // The dome's normals point down at the viewer: a normal z of -1 gives 1, and -0.25 gives
        // 0.5. The sign test also keeps the root's argument from going negative.
        if (z >= 1.0f && normalZ <= 0.0f) m_clearness[pair.normal] = std::sqrt(-normalZ);
    }
    m_clearnessCount = count;
}

void CSkyObject::SetLight(const CVector& direction, const float (&ambient)[4], const float (&sun)[4]) {
    const int32_t count = GetVertexCount();
    // The count is the only sign of a changed mesh, so other geometry with the same number of
    // vertices keeps the old clearness.
    if (count != m_clearnessCount) ComputeClearness();
    CAlignedArray<uint32_t>& diffuse = DiffuseColors();
    CAlignedArray<uint32_t>& specular = SpecularColors();
    if (diffuse.GetSize() < count) diffuse.SetSize(count);
    if (specular.GetSize() < count) specular.SetSize(count);
    const uint32_t fill = (Channel(ambient[0]) << 16) | (Channel(ambient[1]) << 8) | Channel(ambient[2]);
    const SMeshView<const SVertexBlock> normals = GetNormalBlocks();
    for (int32_t i = 0; i < count; ++i) {
        const float clearness = m_clearness[i];
        // Rim vertices get no glow, and zero alpha in both colours.
        if (clearness == 0.0f) {
            diffuse[i] = fill;
            specular[i] = 0;
            continue;
        }
        const SVertexBlock& block = normals.data[i / 4];
        const int lane = i % 4;
        // Clamping before squaring matters, as squaring a negative product would light the
        // opposite side too. Squaring narrows the glow: a facing of 0.5 leaves 0.25, which for a
        // full sun channel becomes 37.
        const float facing = std::max(0.0f, block.x[lane] * direction.x + block.y[lane] * direction.y +
                                                block.z[lane] * direction.z);
        const float glow = facing * facing;
        diffuse[i] = 0xFF000000u | fill;
        specular[i] = (Channel(clearness) << 24) | (Channel150(sun[0] * glow) << 16) |
                      (Channel150(sun[1] * glow) << 8) | Channel150(sun[2] * glow);
    }
}

// ---------------------------------------------------------------- the record

CSkyRecord::CSkyRecord() { m_texture.Bind(kTextureKind, "sky00"); }

CSkyRecord::~CSkyRecord() { Destroy(); }

bool CSkyRecord::Create(CWorldClient& client) {
    // Set even when the figure already exists, so a repeated call switches the clock that Draw
    // reads while keeping the figure and material.
    m_client = &client;
    if (m_figure) return true;
    auto* manager = dynamic_cast<CFigureManager*>(client.GetFigureManager());
    if (!manager) return false;
    auto* figure = dynamic_cast<CSkyObject*>(static_cast<CGameObject*>(
        manager->RegisterInstant(CFigureManager::kSkyFigure, kFigureKey)));
    if (!figure) return false;
    figure->SetName(kModelName);
    int32_t size = 0;
    const uint8_t* data = manager->GetEntry(kFigureFile, size);
    // Unpack works on a separate cursor, because ReleaseEntry needs the pointer GetEntry returned.
    const uint8_t* cursor = data;
    const bool read = data && figure->Unpack(cursor, data + size, 0.0f, 0.0f, 0.0f);
    if (data) manager->ReleaseEntry(data);
    if (!read) {
        // Gives the registered figure back, leaving the record without one so that Create can be
        // tried again.
        manager->ReleaseInstant(figure);
        return false;
    }
    // The dome's colours come from the day light, never from lighting.
    figure->SetFlags(figure->GetFlags() | CFigure::kColorsValid);
    figure->AddRef();
    m_figure = figure;
    m_material = client.CreateMaterial(kMaterialKind);
    if (m_material) m_material->AddRef();
    return true;
}

// Clearing the pointers lets the destructor run this again after an explicit call without
// releasing twice.
void CSkyRecord::Destroy() {
    m_texture.Reset(nullptr);
    if (m_material) m_material->Release();
    m_material = nullptr;
    if (m_figure) m_figure->Release();
    m_figure = nullptr;
}

void CSkyRecord::BindTexture(const std::string& name, bool rotating) {
    m_texture.Bind(kTextureKind, name);
    m_rotating = rotating ? 1 : 0;
}

// Light set before Create has made the figure is dropped, so it has to be set again afterwards.
void CSkyRecord::SetLight(const CVector& sunDirection, const float (&ambient)[4], const float (&sun)[4],
                          const float (&)[4]) {
    if (m_figure) m_figure->SetLight(sunDirection, ambient, sun);
}

void CSkyRecord::Draw(CVisualizator& renderer, const CVector& centre) {
    if (!m_figure) return;
    if (m_rotating && m_client)
        m_figure->LocalOrientation() =
            CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), m_client->GetClientTime() * kTurnPerTick);
    m_figure->LocalPosition() = CVector(centre.x, centre.y, centre.z - kDrop);
    const CMatrix placement = PlacementMatrix(m_figure->LocalOrientation(), m_figure->LocalPosition());
    CTransformLibrary* stacks = renderer.GetTransformLibrary();
    if (stacks) {
        // Both stacks need the same placement, and each push is matched by a pop below so later
        // drawing doesn't inherit it.
        stacks->PushMultiplied(placement, kClipStack);
        stacks->PushMultiplied(placement, kScreenStack);
    }
    m_texture.FinalLoad();
    renderer.SetTexture(0, m_texture.Get());
    renderer.DrawFigure(m_figure->GetDrawing(), nullptr, m_material, 255, nullptr, nullptr, nullptr);
    if (stacks) {
        stacks->Pop(kClipStack);
        stacks->Pop(kScreenStack);
    }
}
