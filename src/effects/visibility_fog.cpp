/*
 * Draws fog sprites over the cells that a visibility grid marks, fading them in and out.
 * SetVisibleCells() turns the grid into marks and adds a jittered cell for each new position,
 * Segment() moves opacities towards their marks and drops faded cells, and Draw() writes what is
 * left into sprite arrays shared by all fogs. The manager keeps the texture frames, the random
 * source and a list of counted references to its fogs, and lets go of a fog when its Segment()
 * returns 0.
 */
#include "effects/visibility_fog.h"

#include <algorithm>
#include <cmath>

#include "ai/visibility_grid.h"
#include "core/random.h"
#include "effects/particle.h"
#include "gfx/texture.h"
#include "gfx/visualizator.h"

namespace {

struct SFogSprites {
    std::vector<SParticleRecord> positions;
    std::vector<SParticleSprite> looks;
};

// One buffer for all fogs; each Draw() overwrites it from index 0, so fogs have to be drawn one
// after another.
SFogSprites& SharedFogSprites() {
    static SFogSprites arrays;
    return arrays;
}

}  // namespace

// ---------------------------------------------------------------- fog

int CVisibilityFog::Create() {
    m_cells.clear();
    m_cells.reserve(100);
    m_boundsValid = false;
    m_bounds = CBoundingVolume();
    return 1;
}

void CVisibilityFog::Destroy() {
    m_cells.clear();
    m_boundsValid = false;
    m_bounds = CBoundingVolume();
}

CVisFogManager* CVisibilityFog::FogManager() const { return dynamic_cast<CVisFogManager*>(GetManager()); }

const CFogCell* CVisibilityFog::FindCell(int32_t key) const {
    auto found = m_cells.find(key);
    return found == m_cells.end() ? nullptr : &found->second;
}

void CVisibilityFog::SetVisibleCells(const CVisibilityGrid& grid) {
    for (auto& [key, cell] : m_cells) cell.marked = 0;
    // Comes after the marks are cleared, so an empty grid makes the whole fog fade out.
    if (grid.IsEmpty()) return;
    CVisFogManager* manager = FogManager();
    CRandom& random = manager ? manager->GetRandom() : ::GetRandom();
    const int32_t ox = grid.GetOriginColumn();
    const int32_t oy = grid.GetOriginRow();
    for (int32_t i = 0; i < grid.GetHeight(); ++i) {
        for (int32_t j = 0; j < grid.GetWidth(); ++j) {
            if (!grid.Get(ox + j, oy + i)) continue;
            const int32_t cx = ox + j, cy = oy + i;
            // Row in the high half, column in the low: column 3, row 2 gives 131075. Unsigned
            // arithmetic lets negative coordinates wrap without signed overflow, and keys stay
            // distinct while columns fit 16 bits.
            const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(cy) * 65536u + static_cast<uint32_t>(cx));
            auto found = m_cells.find(key);
            if (found != m_cells.end()) {
                found->second.marked = 1;
                continue;
            }
            CFogCell cell;
            cell.key = key;
            cell.cellX = static_cast<int16_t>(cx);
            cell.cellY = static_cast<int16_t>(cy);
            // The factor is 2^-33, so a 32-bit draw becomes 0 to 0.5. Column 10 then lands between
            // 4.875 and 5.125, which keeps sprites from lining up in a grid.
            const float r1 = static_cast<float>(random.Next()) * (1.0f / 8589934592.0f);
            const float r2 = static_cast<float>(random.Next()) * (1.0f / 8589934592.0f);
            cell.x = (static_cast<float>(cell.cellX) - 0.25f + r1) * 0.5f;
            cell.y = (static_cast<float>(cell.cellY) - 0.25f + r2) * 0.5f;
            cell.z = (manager ? manager->HeightAt(cell.x, cell.y) : 0.0f) + 0.5f;
            cell.frame = static_cast<uint8_t>(random.Next() % 15);
            cell.marked = 1;
            m_cells.emplace(key, cell);
            // A new cell may lie outside the old box. Removal needs no such reset, since a box
            // that held all cells still encloses those that remain.
            m_boundsValid = false;
        }
    }
}

int CVisibilityFog::Segment() {
    m_faded.clear();
    for (auto& [key, cell] : m_cells) {
        // Halves the distance to the target: a marked cell at 0 goes to 0.5, 0.75, 0.875, while an
        // unmarked one at 1 falls below 0.01 on its seventh step (1/128) and is dropped.
        cell.opacity = cell.marked ? 1.0f - (1.0f - cell.opacity) / 2.0f : cell.opacity / 2.0f;
        // Keys are collected first because erasing inside the range-for would invalidate its
        // iterator.
        if (cell.opacity < 0.01f) m_faded.push_back(key);
        cell.frame = static_cast<uint8_t>((cell.frame + 1) % 15);
    }
    for (int32_t key : m_faded) m_cells.erase(key);
    // The manager's list holds one reference, so a count above 1 means another holder may still
    // add cells; the fog ends when it has neither holder nor cells.
    return GetRefCount() > 1 || !m_cells.empty() ? 1 : 0;
}

void CVisibilityFog::ComputeBounds() {
    CVector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (const auto& [key, cell] : m_cells) {
        lo = CVector(std::min(lo.x, cell.x), std::min(lo.y, cell.y), std::min(lo.z, cell.z));
        hi = CVector(std::max(hi.x, cell.x), std::max(hi.y, cell.y), std::max(hi.z, cell.z));
    }
    lo = lo - CVector(0.5f, 0.5f, 0.5f);
    hi = hi + CVector(0.5f, 0.5f, 0.5f);
    const CVector centre = (lo + hi) * 0.5f;
    m_bounds.centre = centre;
    m_bounds.radius = (hi - centre).Length();
    m_bounds.boxMin = lo - centre;
    m_bounds.boxMax = hi - centre;
    m_bounds.flags = CBoundingVolume::kRadiusValid | CBoundingVolume::kBoxValid;
    m_boundsValid = true;
}

void CVisibilityFog::Draw(CVisualizator* renderer) {
    if (m_cells.empty()) return;
    if (m_cells.size() > kCullFrom && !m_boundsValid) ComputeBounds();
    CTransformLibrary* library = renderer->GetTransformLibrary();
    if (library && m_bounds.flags != 0 && library->ClassifyBox(&m_bounds) == 2) return;
    CVisFogManager* manager = FogManager();
    SFogSprites& arrays = SharedFogSprites();
    const size_t count = std::max<size_t>(4096, m_cells.size());
    if (arrays.positions.size() < count) {
        arrays.positions.resize(count, SParticleRecord{});
        arrays.looks.resize(count, SParticleSprite{});
    }
    static const float kNoFrame[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    size_t i = 0;
    for (const auto& [key, cell] : m_cells) {
        arrays.positions[i] = {cell.x, cell.y, cell.z, 0.4f};
        const uint32_t alpha = static_cast<uint32_t>(std::lround(cell.opacity * 255.0f)) & 0xFFu;
        arrays.looks[i] = {alpha << 24 | 0x00FFFFFFu, manager ? manager->GetFrame(cell.frame) : kNoFrame};
        ++i;
    }
    renderer->DrawParticles(false, arrays.positions.data(), arrays.looks.data(), static_cast<int32_t>(i));
}

// ---------------------------------------------------------------- manager

CVisFogManager::CVisFogManager() : m_random(&::GetRandom()) {}

CVisFogManager::~CVisFogManager() { CVisFogManager::Destroy(); }

void CVisFogManager::SetRandom(CRandom* random) { m_random = random ? random : &::GetRandom(); }

int CVisFogManager::Create() {
    m_texture.Bind(CParticle::kTextureKind, "VisionFog");
    // Left, top, right, bottom for each frame of a 4 by 4 atlas: c = 5 is column 1, row 1 and
    // gives 0.25, 0.75, 0.5, 0.5.
    for (int32_t c = 0; c < 16; ++c) {
        const float column = static_cast<float>(c % 4);
        const float row = static_cast<float>(c / 4);
        m_frames[c * 4 + 0] = 0.25f * column;
        m_frames[c * 4 + 1] = 1.0f - 0.25f * row;
        m_frames[c * 4 + 2] = 0.25f * column + 0.25f;
        m_frames[c * 4 + 3] = 1.0f - 0.25f * (row + 1.0f);
    }
    return CBaseManager::Create();
}

void CVisFogManager::Destroy() {
    m_texture.Reset(nullptr);
    std::vector<CVisibilityFog*> fogs;
    // Emptying the member first means that a second Destroy(), run from the destructor, finds no
    // fogs to release twice.
    fogs.swap(m_fogs);
    for (CVisibilityFog* fog : fogs) fog->Release();
    CBaseManager::Destroy();
}

CGameObject* CVisFogManager::CreateInstant(int32_t typeCode) {
    (void)typeCode;
    return new CVisibilityFog();
}

CVisibilityFog* CVisFogManager::CreateFog() {
    auto* fog = static_cast<CVisibilityFog*>(RegisterInstant(CVisibilityFog::kClassId, -1));
    if (!fog) return nullptr;
    // The caller must release its own reference; the list's is dropped by Segment() or Destroy().
    fog->AddRef();  // the list's
    fog->AddRef();  // the caller's
    m_fogs.push_back(fog);
    return fog;
}

void CVisFogManager::Segment(bool unused) {
    (void)unused;
    for (size_t i = 0; i < m_fogs.size();) {
        CVisibilityFog* fog = m_fogs[i];
        if (fog->Segment()) {
            ++i;
            continue;
        }
        // Erased before the release, which may delete the fog; i stays put because the next fog
        // has moved into its slot.
        m_fogs.erase(m_fogs.begin() + static_cast<std::ptrdiff_t>(i));
        fog->Release();
    }
}

void CVisFogManager::Draw(CVisualizator* renderer) {
    if (m_fogs.empty()) return;
    CTexture* texture = m_texture.Get();
    // A texture whose final load does not succeed skips the whole draw; having no texture at all
    // does not.
    if (texture && !m_texture.FinalLoad()) return;
    renderer->SetTexture(0, texture);
    UseVertexColourAndAlpha(renderer);
    for (CVisibilityFog* fog : m_fogs) fog->Draw(renderer);
}
