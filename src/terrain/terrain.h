#pragma once
// The client's terrain: the zone's ground read from the zone map entry and
// the sector files of the zone's pack, with a cache of sectors that loads
// them on demand and recycles the ones nothing fetched for a while. It
// answers heights, water depth, surface materials and the fog at the map's
// border, lights its vertices by the sun and the dynamic lights, steps the
// animated tiles and plays the ambient sounds of the land around the
// listener.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/world_client_parts.h"
#include "core/mapped_file_resource.h"
#include "core/random.h"
#include "core/vector.h"
#include "core/zone_terrain_files.h"
#include "gfx/client_services.h"
#include "gfx/material.h"
#include "terrain/terrain_light_links.h"
#include "terrain/terrain_sector.h"
#include "terrain/terrain_services.h"

class CLight;
class CRandom;

constexpr int32_t kTerrainClassId = 11;

// Feature flags of the terrain.
constexpr uint32_t kTerrainWaves = 0x01;
constexpr uint32_t kTerrainTileAnimation = 0x02;
constexpr uint32_t kTerrainBorderFog = 0x04;
constexpr uint32_t kTerrainAmbientSounds = 0x08;
constexpr uint32_t kTerrainSelfShadow = 0x10;

// Surface material of a point outside the map.
constexpr int32_t kNoSurfaceMaterial = 8;

// A material record of the zone map as the terrain uses it.
struct STerrainMaterial {
    uint32_t kind = 0;
    float colour[3] = {};
    float opacity = 0.0f;
    // 1 / (1 - opacity); an opaque material (opacity 1 or more) takes the
    // largest finite value, so that no colour becomes infinite or NaN.
    float opacityFactor = 1.0f;
    uint8_t alpha = 0;
    float clamped[3] = {};
    float waveFactor = 0.0f;
    uint32_t value = 0;
    float levelOffset = 0.0f;
};

// The texture coordinates of a tile's 3 x 3 vertices: u row by row, then v.
struct STileUV {
    float u[9] = {};
    float v[9] = {};
};

// The sectors and local vertices a light reaches.
struct STerrainRange {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int32_t lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
};

// The name of the time of day for the hour.
const char* TimeOfDayName(float hour);

class CTerrain : public IClientTerrain, public ITerrainLights {
public:
    static constexpr int32_t kCacheTicks = 240;
    static constexpr float kWalkLength = 95.0f;
    static constexpr float kUnderwater = 0.06666667f;
    static constexpr float kHearing = 48.0f;
    static constexpr uint32_t kLooksSeed = 1;

    CTerrain();
    ~CTerrain() override;

    const char* GetClassName() const { return "CTerrain"; }
    int32_t GetClassId() const { return kTerrainClassId; }

    void SetTexturePages(ITerrainTexturePages* pages) { m_pagesView = pages ? pages : &m_nullPages; }
    // The terrain keeps the pages' view (the program's).
    void AdoptTexturePages(std::unique_ptr<ITerrainTexturePages> pages) {
        m_ownedPages = std::move(pages);
        SetTexturePages(m_ownedPages.get());
    }
    void SetSoundPlayer(ITerrainSoundPlayer* sound) { m_sound = sound ? sound : &m_nullSound; }
    // The terrain keeps the sound player (the program's).
    void AdoptSoundPlayer(std::unique_ptr<ITerrainSoundPlayer> sound) {
        m_ownedSound = std::move(sound);
        SetSoundPlayer(m_ownedSound.get());
    }
    // The generator of what the terrain alone decides at random (the tiles'
    // animation frames, the ambient one-shots): null for the terrain's own,
    // seeded afresh at each reset. Either way the game's own sequence, which
    // the world server in the same process plays from, is never moved by
    // what the ground shows or plays.
    void SetRandom(CRandom* random) { m_random = random; }
    CRandom& Random();

    // ---- the client world's view
    int Create() override;
    void Destroy() override;
    void Reset() override;
    void Segment() override;
    int LoadMap(const std::string& pack, const std::string& lightingSet, bool underground) override;
    float GetWidth() const override { return m_loaded ? m_width : kLargestZone; }
    float GetHeight() const override { return m_loaded ? m_height : kLargestZone; }
    float GetGroundHeight(float x, float y, int32_t layer) const override {
        return const_cast<CTerrain*>(this)->GetHeight(x, y, layer);
    }
    void GetGroundAndDepth(float x, float y, float& ground, float& depth) const override {
        const_cast<CTerrain*>(this)->GroundAndDepth(x, y, ground, depth);
    }

    // ---- map and cache
    void Unload();
    bool IsLoaded() const override { return m_loaded; }
    CTerrainSector* GetSector(int32_t x, int32_t y, uint32_t level, bool load);
    void SetMaterialLevel(int32_t material, float level) override;
    float GetPendingLevel(int32_t sectorX, int32_t sectorY, int32_t material) const;
    void TakePendingLevel(int32_t sectorX, int32_t sectorY, int32_t material);

    // ---- heights and materials
    bool GetVertex(int32_t gx, int32_t gy, int32_t layer, CVector& out);
    float GetHeight(float x, float y, int32_t layer);
    void GroundAndDepth(float x, float y, float& ground, float& depth);
    int32_t GetTileMaterial(float x, float y) override;
    int32_t GetBorderFog(const CVector& point) const override;
    // Hands the ground triangles of the cells under a projector (columns 0,
    // 2 and 3 of its placement: three corners of a parallelogram), followed
    // down the builder's direction to the lowest ground beneath, to the
    // builder.
    void CollectTriangles(CProjectedMeshBuilder& builder, const float (&projector)[3][4]) override;
    void SetBorderFogDistance(float distance) { m_borderFog = distance; }

    // ---- tiles
    static void BuildTileUV(STileUV& entry, int32_t rotation, int32_t x, int32_t y, float s, float g, bool liquid);
    const STileUV& GetTileUV(int32_t rotation, int32_t position, int32_t slot) const;
    int32_t GetLiquidPageCount() const { return m_liquidPages; }
    int32_t GetAnimationFrames(int32_t index) const;
    int32_t GetSurfaceMaterial(int32_t index) const;
    static int32_t StartChance(int32_t material);

    // ---- lighting
    void SetSun(CLight* sun, const float (&ambient)[4]);
    // The client world's day light: the ground is lit again by a sun of the
    // colour shining along the direction (a directional light the terrain
    // keeps for it) and the ambient colour.
    void Relight(const CVector& sunDirection, const float (&sun)[4], const float (&ambient)[4]) override;
    void SetRelightPeriod(int32_t ticks) override;
    void AddLight(CLight* light);
    void RemoveLight(CLight* light);
    void MoveLight(CLight* light, const CVector& offset);
    // The same table as the client world's objects and effects reach it:
    // the lights of the world client's light manager; any other light is
    // ignored.
    ITerrainLights* GetTerrainLights() override { return this; }
    void AddLight(ILight* light) override;
    void RemoveLight(ILight* light) override;
    void MoveLight(ILight* light, const CVector& offset) override;
    size_t GetLightCount() const { return m_lights.size(); }
    bool IsLitBySun(const CVector& position);
    STerrainRange GetLightRange(const CLight& light, const CVector* offset) const;
    void LinkLight(CTerrainSector& sector, CLight* light, const CVector& position, const STerrainRange& range,
                   bool unlink);
    void LightSectorByLights(CTerrainSector& sector);
    void RelightRange(const STerrainRange& range);
    CTerrainLightLinkPool& GetLinkPool() { return m_links; }
    CLight* GetSun() const { return m_sun; }
    // The unit direction towards the sun that the self-shadow walk follows.
    const CVector& GetSunWalk() const { return m_sunWalk; }
    const float* GetAmbient() const { return m_ambient; }
    void SetCurrentVertex(CTerrainSector* sector, int32_t index) {
        m_currentSector = sector;
        m_currentVertex = index;
    }

    // ---- drawing (terrain_drawing.cpp)
    // The sectors in view: those within the radius of the centre; the camera
    // position chooses each sector's detail level.
    void SetViewSquare(float centreX, float centreY, float radius, const CVector& camera) override;
    // The ground's page slots, then the water's, drawn through the renderer.
    int DrawGround(CVisualizator* renderer) override;
    int DrawWater(CVisualizator* renderer) override;
    int DrawPages(CVisualizator* renderer, int32_t first, int32_t last);
    // The detail distances ("LOD1", "LOD2").
    void SetDetailDistances(float lod1, float lod2) override {
        m_lod1 = lod1;
        m_lod2 = lod2;
    }
    int32_t UpdateSectorLod(CTerrainSector& sector) const;
    // The first and last visible sector column and row (-1 .. -2: none).
    int32_t GetViewX0() const { return m_viewX0; }
    int32_t GetViewX1() const { return m_viewX1; }
    int32_t GetViewY0() const { return m_viewY0; }
    int32_t GetViewY1() const { return m_viewY1; }
    // What the last frame cost: vertices transformed and texture pages set.
    int32_t GetTransformedCount() const { return m_transformed; }
    int32_t GetPageChanges() const { return m_pageChanges; }

    // ---- water motion
    void SetWaveStrength(float strength) override;
    void SetWind(const CVector& direction, float strength) override;
    float GetWaveStrength() const { return m_waveStrength; }
    float GetWaveAmplitude() const { return m_waveAmplitude; }
    float GetWavePhase() const { return m_wavePhase; }
    float GetPhaseStep() const { return m_phaseStep; }
    const CVector& GetWaveDirection() const { return m_waveDirection; }
    // The 33 x 33 phase offsets that make neighbouring water move apart;
    // their first and last rows and columns agree, so sectors join.
    const std::vector<float>& GetWavePhaseMap() const { return m_wavePhaseMap; }
    // The sine of an angle from the 512-entry table.
    float Sine(float angle) const;

    // ---- ambient sounds
    void UpdateAmbientSounds();
    void StopAmbientSounds();
    const std::string& GetIslandSet() const { return m_islandSet; }
    int32_t GetDaySoundCount(int32_t material) const { return m_daySounds[static_cast<size_t>(material)]; }

    // ---- fields the sectors read
    uint32_t GetFlags() const override { return m_flags; }
    void SetFlags(uint32_t flags) override { m_flags = flags; }
    uint32_t GetTickStamp() const { return m_tick; }
    const std::string& GetZoneName() const { return m_zone; }
    float GetMaxHeight() const override { return m_maxHeight; }
    int32_t GetSectorsAcross() const { return m_across; }
    int32_t GetSectorsDown() const { return m_down; }
    int32_t GetPageCount() const { return m_pages; }
    int32_t GetTilesPerPage() const { return m_tilesPerPage; }
    int32_t GetTilesPerRow() const { return m_tilesPerRow; }
    const std::vector<STerrainMaterial>& GetMaterials() const { return m_materials; }
    // The tiles (ty x 16 + tx) touching vertex i, in the fixed order.
    const std::vector<int32_t>& GetVertexTiles(int32_t vertex) const {
        return m_vertexTiles[static_cast<size_t>(vertex)];
    }
    size_t GetCachedCount() const { return m_cache.size(); }

private:
    void BuildVertexTileTable();
    void BuildWaveTables();
    bool LoadTileTextures();
    void BuildTileTables();
    void CountDaySounds();
    void DeriveSunWalk();

    std::unique_ptr<ITerrainTexturePages> m_ownedPages;
    ITerrainTexturePages* m_pagesView;
    std::unique_ptr<ITerrainSoundPlayer> m_ownedSound;
    ITerrainSoundPlayer* m_sound;
    CNullTerrainTexturePages m_nullPages;
    CNullTerrainSoundPlayer m_nullSound;

    CRandom* m_random = nullptr;

    uint32_t m_flags = 0;
    std::string m_zone = "none";
    bool m_loaded = false;
    int32_t m_across = -1;
    int32_t m_down = -1;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_maxHeight = 0.0f;
    int32_t m_textureSize = -1;
    int32_t m_pages = 0;
    int32_t m_tileSize = -1;
    int32_t m_tilesPerRow = 0;
    int32_t m_tilesPerPage = -1;
    int32_t m_liquidPages = 0;
    std::vector<STerrainMaterial> m_materials;
    std::vector<int32_t> m_tileMaterials;
    std::vector<int32_t> m_animation;
    CMappedFileResource m_pack;
    bool m_packOpen = false;
    std::array<std::vector<STileUV>, 4> m_normalUV;
    std::array<std::vector<STileUV>, 4> m_liquidUV;
    std::vector<std::vector<int32_t>> m_vertexTiles;
    std::vector<CTerrainSector*> m_grid;  // X x down + Y
    std::list<std::unique_ptr<CTerrainSector>> m_cache;  // most recently used first
    uint32_t m_tick = 1;
    CRandom m_ownRandom;
    float m_borderFog = 32.0f;

    // lighting
    int32_t m_relightPeriod = -1;
    int32_t m_relightCountdown = -1;
    float m_ambient[4] = {};
    CLight* m_sun = nullptr;
    std::unique_ptr<CLight> m_daySun;  // the sun that Relight places
    CVector m_sunWalk;  // towards the sun
    float m_slopeX = 0.0f, m_slopeY = 0.0f;
    int32_t m_stepsX = 0, m_stepsY = 0;
    bool m_sunGiven = false;
    CTerrainSector* m_currentSector = nullptr;
    int32_t m_currentVertex = 0;
    struct SLightEntry {
        CLight* light = nullptr;
        STerrainRange range;
    };
    std::unordered_map<int32_t, SLightEntry> m_lights;
    CTerrainLightLinkPool m_links;

    // water levels: per sector, one float per material
    std::vector<std::vector<float>> m_pendingLevels;

    // drawing
    int32_t m_viewX0 = 0, m_viewX1 = -1, m_viewY0 = 0, m_viewY1 = -1;
    CVector m_camera;
    float m_lod1 = 40.0f;
    float m_lod2 = 75.0f;
    STerrainDrawScratch m_scratch;
    std::vector<SVector4> m_points;
    std::vector<SVector4> m_transformedPoints;
    std::vector<uint8_t> m_pointCodes;
    int32_t m_transformed = 0;
    int32_t m_pageChanges = 0;

    // water motion
    CVector m_waveDirection{1.0f, 0.0f, 0.0f};
    float m_waveStrength = 0.0f;
    float m_waveAmplitude = 0.0f;
    float m_wavePhase = 6.2831855f;
    float m_phaseStep = 0.0f;
    std::vector<float> m_wavePhaseMap;
    std::array<float, 512> m_sines{};

    // ambient sounds
    std::array<int32_t, 3> m_soundHandles{-1, -1, -1};
    std::array<int32_t, 3> m_soundCategories{-1, -1, -1};
    std::string m_islandSet = "none";
    std::array<int32_t, 16> m_daySounds;
};
