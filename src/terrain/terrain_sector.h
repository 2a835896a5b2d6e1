#pragma once
// One sector of the ground: 32 x 32 cells with 33 x 33 ground vertices and,
// when the sector has water, 33 x 33 water surface vertices, cut into 16 x 16
// tiles of 2 x 2 cells. A sector is raised in steps to what its users need:
// loaded (vertex positions), prepared (vertex records, tile lists, bounds,
// material histogram) and lit (vertex colours).
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/clip_screen_triangle.h"
#include "core/vector.h"
#include "core/zone_terrain_files.h"
#include "gfx/tl_pipeline.h"
#include "terrain/terrain_light_links.h"

class CTerrain;
class CLight;
class CTransformLibrary;
class CVisualizator;

// The scratch buffers the sectors draw with, shared and grown to the
// largest quarter.
struct STerrainDrawScratch {
    std::vector<CTLVertex> vertices;
    std::vector<uint8_t> codes;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> clipped;
    std::vector<int32_t> remap;
    std::vector<CTLVertex> packed;
    std::vector<int32_t> entries;
    std::vector<uint16_t> triangles;
};
class CMappedFileResource;

// Readiness bits of a sector.
constexpr uint32_t kSectorLoaded = 1;
constexpr uint32_t kSectorPrepared = 2;
constexpr uint32_t kSectorLit = 4;

// One vertex of one layer as it is drawn and lit.
struct CTerrainVertex {
    float transformed[4] = {};
    uint8_t clip = 0;
    uint32_t diffuse = 0;
    uint32_t specular = 0;  // alpha: the border fog
    CVector base;           // water: the resting position for the waves
    int16_t waterMaterial = -1;
    float waterDepth = 0.0f;  // ground records under water
    CVector normal;
    float sun[3] = {};
    float materialColour[3] = {};
    uint8_t materialAlpha = 255;
    CTerrainLightLink* lights = nullptr;
};

// One of the nine vertices of a tile with its texture coordinates.
struct STileVertexEntry {
    int32_t vertex = 0;  // index into the sector's vertex records
    float u = 0.0f;
    float v = 0.0f;
};

struct STileEntry {
    std::array<STileVertexEntry, 9> vertices;
};

// A tile whose picture steps through the tiles after it on its page.
struct SAnimatedTile {
    int32_t list = 0;   // the quarter and page slot list of its entry
    int32_t entry = 0;  // its place in that list
    int32_t rotation = 0;
    int32_t base = 0;  // its position on its page
    int32_t frame = 0;
    int32_t frames = 1;
    int32_t chance = 1000;  // per 1000 that the cycle starts again at frame 0
};

struct STerrainBounds {
    CVector centre;
    CVector upper;  // offsets of the corners from the centre
    CVector lower;
};

class CTerrainSector {
public:
    static constexpr int32_t kRow = kSectorVertexRow;
    static constexpr int32_t kVertices = kSectorVertices;

    CTerrainSector() = default;
    ~CTerrainSector();
    CTerrainSector(const CTerrainSector&) = delete;
    CTerrainSector& operator=(const CTerrainSector&) = delete;

    // Loads the sector's file from the pack and reads its vertex positions.
    // A missing or malformed file is fatal.
    int Open(CMappedFileResource& pack, int32_t x, int32_t y, int32_t pages, int32_t tilesPerPage,
             const std::string& zone, CTerrain& terrain);
    // Builds the vertex records, tile lists and bounds from the file.
    void Prepare();
    // Raises the sector to the level (readiness bits); answers level & readiness.
    uint32_t MakeReady(uint32_t level, CTerrain& terrain);
    // Lights the vertices from (x0, y0) to (x1, y1); with dynamicOnly the sun
    // colours stay as they are.
    void Light(bool dynamicOnly, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void FreeBuffers();
    void Reset();

    // The sun relighting: keeps the smaller of the pending delay and the new
    // one; a delay of 0 clears the lit bit at once.
    void ScheduleRelight(int32_t delay);
    void TickRelight();
    // Steps the animated tiles (every third tick of the terrain).
    void Animate(uint32_t tick);
    // Moves the water vertices of the materials whose level changed.
    void ApplyWaterLevels();

    uint32_t GetReadiness() const { return m_ready; }
    void ClearReadiness(uint32_t bits) { m_ready &= ~bits; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    bool HasWater() const { return m_water; }
    uint8_t GetLowFlags() const { return m_lowFlags; }
    bool HasAdditiveLight() const { return m_additive; }
    uint32_t GetStamp() const { return m_stamp; }
    void SetStamp(uint32_t stamp) { m_stamp = stamp; }
    int32_t GetRelightDelay() const { return m_relightDelay; }

    // Layer 0 ground, 1 water; index j x 33 + i.
    const CVector& GetPosition(int32_t layer, int32_t index) const {
        return m_positions[static_cast<size_t>(layer * kVertices + index)];
    }
    CTerrainVertex& GetVertex(int32_t layer, int32_t index) {
        return m_vertices[static_cast<size_t>(layer * kVertices + index)];
    }
    const std::vector<CTerrainVertex>& GetVertices() const { return m_vertices; }
    // The tile index of tile k (0 .. 255) of a layer, -1 for none.
    int32_t GetTileIndex(int32_t layer, int32_t k) const;
    int32_t GetRotation(int32_t k) const { return m_rotations[static_cast<size_t>(k)]; }
    // The water material of tile k, -1 for none.
    int32_t GetWaterMaterial(int32_t k) const {
        return m_waterMaterials.empty() ? -1 : m_waterMaterials[static_cast<size_t>(k)];
    }
    const std::array<int32_t, 16>& GetHistogram() const { return m_histogram; }
    float GetLowest() const { return m_lowest; }
    float GetHighest() const { return m_highest; }
    const STerrainBounds& GetBounds() const { return m_bounds; }
    const STerrainBounds& GetQuarterBounds(int32_t q) const { return m_quarterBounds[static_cast<size_t>(q)]; }
    const std::vector<int32_t>& GetWaterMaterialList() const { return m_waterMaterialList; }
    // The tiles of quarter q in page slot s, and their edge flags.
    int32_t GetSlotCount() const { return 2 * m_pages + 4; }
    const std::vector<STileEntry>& GetTiles(int32_t q, int32_t slot) const {
        return m_tiles[static_cast<size_t>(q * GetSlotCount() + slot)];
    }
    const std::vector<uint8_t>& GetEdgeFlags(int32_t q, int32_t slot) const {
        return m_edges[static_cast<size_t>(q * GetSlotCount() + slot)];
    }
    const std::vector<SAnimatedTile>& GetAnimatedTiles() const { return m_animated; }

    // ---- drawing (terrain_drawing.cpp)
    static constexpr uint8_t kLowSeam = 1;
    static constexpr uint8_t kHighSeam = 2;
    // The detail level (0 finest .. 2) and the view test of the sector and
    // its quarters (0 inside, 1 partly, 2 outside).
    int32_t GetLod() const { return m_lod; }
    void SetLod(int32_t lod) { m_lod = lod; }
    int32_t GetVisibility() const { return m_visibility; }
    void SetVisibility(int32_t visibility) { m_visibility = visibility; }
    int32_t GetQuarterVisibility(int32_t q) const { return m_quarterVisibility[static_cast<size_t>(q)]; }
    void SetQuarterVisibility(int32_t q, int32_t v) { m_quarterVisibility[static_cast<size_t>(q)] = v; }
    uint8_t GetSeams() const { return m_seams; }
    // The seam flags from the neighbours one level coarser: below and above
    // at level 0, left and right at level 1.
    void UpdateSeams(CTerrain& terrain);
    // The vertex positions of the quarters in view at the sector's detail
    // level, transformed into the vertex records; the number transformed.
    int32_t Transform(CTransformLibrary& stacks, std::vector<SVector4>& points, std::vector<SVector4>& out,
                      std::vector<uint8_t>& codes);
    // Whether any quarter has tiles in the page slot.
    bool HasSlot(int32_t slot) const;
    // Draws the sector's tiles of a page slot; false when a draw fails.
    bool DrawPage(CVisualizator& renderer, int32_t slot, STerrainDrawScratch& scratch);
    // The tile's vertices and triangles at a level with the seam form its
    // edge flags ask for: vertex entries (indices 0 .. 8 of the tile's 3 x 3)
    // and triangle indices into those entries.
    static void TileForm(int32_t lod, uint8_t seams, uint8_t edges, std::vector<int32_t>& entries,
                         std::vector<uint16_t>& triangles);
    // Moves and glitters the water of the sector (the terrain's wave state).
    void AnimateWater(const CTerrain& terrain, float time);

    // The cache's place of the sector (the terrain's).
    std::list<std::unique_ptr<CTerrainSector>>::iterator cachePlace;

private:
    // Page slot of a tile index for the ground (water adds pages + 2).
    int32_t PageOf(int32_t index) const;
    int32_t ColumnOf(int32_t index) const;
    void LightVertexBySun(int32_t layer, int32_t index);
    void LightVertexByLights(int32_t layer, int32_t index);

    bool m_additive = false;
    uint32_t m_ready = 0;
    int32_t m_x = -1;
    int32_t m_y = -1;
    bool m_water = false;
    uint8_t m_lowFlags = 0;
    CZoneSectorFile m_file;
    CTerrain* m_terrain = nullptr;
    int32_t m_pages = 0;
    int32_t m_tilesPerPage = 0;
    STerrainBounds m_bounds;
    std::array<STerrainBounds, 4> m_quarterBounds{};
    float m_lowest = 1e30f;
    float m_highest = 0.0f;
    std::vector<int32_t> m_waterMaterialList;
    std::vector<CVector> m_positions;
    std::vector<CTerrainVertex> m_vertices;
    std::vector<int32_t> m_tileIndices;
    std::array<uint8_t, kSectorTiles> m_rotations{};
    std::vector<int32_t> m_waterMaterials;
    std::vector<std::vector<STileEntry>> m_tiles;
    std::vector<std::vector<uint8_t>> m_edges;
    std::vector<SAnimatedTile> m_animated;
    std::array<int32_t, 16> m_histogram{};
    uint32_t m_stamp = 0;
    int32_t m_relightDelay = -1;
    int32_t m_lod = 0;
    int32_t m_visibility = 2;
    std::array<int32_t, 4> m_quarterVisibility{2, 2, 2, 2};
    uint8_t m_seams = 0;
};
