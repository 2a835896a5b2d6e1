#pragma once
// The visibility fog: small animated puffs laid over the cells a visibility
// effect marks. Marked cells thicken, unmarked ones thin away, so the field
// follows the effect's grid smoothly. The fog manager holds the texture and
// every fog, steps them each tick and draws them in the blended pass.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/base_manager.h"
#include "gfx/texture_ref.h"
#include "gfx/transform_library.h"
#include "world/world_effects.h"

class CRandom;
class CVisibilityGrid;
class CVisualizator;
class CVisFogManager;

struct CFogCell {
    int32_t key = 0;
    int16_t cellX = 0;
    int16_t cellY = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float opacity = 0.0f;
    uint8_t marked = 0;
    uint8_t frame = 0;
};

// What a visibility effect shows on a client.
class CVisibilityFog : public IVisibilityDisplay {
public:
    static constexpr int32_t kClassId = 95;
    // Fogs above this many cells are tested against the view.
    static constexpr size_t kCullFrom = 12000;

    int Create() override;
    void Destroy() override;
    // Thickens the marked cells, thins the rest, drops the faded ones; true
    // while someone besides the manager holds the fog or it has cells.
    int Segment() override;
    const char* GetClassName() const override { return "CVisibilityFog"; }
    int32_t GetClassId() const override { return kClassId; }

    // Marks the grid's cells, adding new puffs where there were none.
    void SetVisibleCells(const CVisibilityGrid& grid) override;
    void Draw(CVisualizator* renderer);
    void ComputeBounds();

    size_t GetCellCount() const { return m_cells.size(); }
    const CFogCell* FindCell(int32_t key) const;
    const CBoundingVolume& GetBounds() const { return m_bounds; }
    bool AreBoundsValid() const { return m_boundsValid; }

private:
    CVisFogManager* FogManager() const;

    CBoundingVolume m_bounds;
    std::unordered_map<int32_t, CFogCell> m_cells;
    std::vector<int32_t> m_faded;
    bool m_boundsValid = false;
};

class CVisFogManager : public CBaseManager {
public:
    static constexpr int32_t kClassId = 96;

    CVisFogManager();
    ~CVisFogManager() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CVisFogManager"; }
    int32_t GetClassId() const override { return kClassId; }
    CGameObject* CreateInstant(int32_t typeCode) override;

    // A new fog with one reference for the caller.
    CVisibilityFog* CreateFog();
    // Steps every fog; a finished one is let go.
    using CBaseManager::Segment;
    void Segment(bool unused = false);
    // Draws every fog with the fog texture; the caller sets the blending.
    void Draw(CVisualizator* renderer);

    const float* GetFrame(int32_t frame) const { return &m_frames[static_cast<size_t>(frame) * 4]; }
    CTextureRef& GetTexture() { return m_texture; }
    int32_t GetFogCount() const { return static_cast<int32_t>(m_fogs.size()); }
    // The height puffs float over (the surface with bridges); flat 0 unless set.
    void SetHeightSource(std::function<float(float, float)> height) { m_height = std::move(height); }
    float HeightAt(float x, float y) const { return m_height ? m_height(x, y) : 0.0f; }
    CRandom& GetRandom() const { return *m_random; }
    void SetRandom(CRandom* random);

private:
    CTextureRef m_texture;
    float m_frames[16 * 4] = {};
    std::vector<CVisibilityFog*> m_fogs;
    std::function<float(float, float)> m_height;
    CRandom* m_random = nullptr;
};
