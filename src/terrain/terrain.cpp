/*
 * Loads a zone's ground from its pack and hands out terrain sectors on demand. LoadMap reads the
 * map entry, fills the material, animation and texture coordinate tables and sizes m_grid, after
 * which GetSector opens sectors and brings them to the asked readiness. m_cache owns the sectors
 * and m_grid only points at them, so dropping one means clearing its cell too. Segment advances
 * m_tick, the clock by which GetSector judges a sector's age. Unload releases what a load
 * acquired, even one that stopped halfway, and LoadMap begins with it.
 */
#include "terrain/terrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "core/random.h"
#include "core/text_compare.h"
#include "gfx/light.h"

CTerrain::CTerrain() : m_pagesView(&m_nullPages), m_sound(&m_nullSound) {
    // -1 means not counted yet: CountDaySounds fills only entries below zero, and Reset leaves
    // this array alone.
    m_daySounds.fill(-1);
    Reset();
}

CTerrain::~CTerrain() { Destroy(); }

CRandom& CTerrain::Random() { return m_random ? *m_random : m_ownRandom; }

int CTerrain::Create() {
    Reset();
    BuildVertexTileTable();
    BuildWaveTables();
    return 1;
}

void CTerrain::Destroy() {
    Unload();
    m_cache.clear();
    Reset();
}

// Restores starting values but releases nothing: the cache, the lights and the open pack stay, and
// sound handles are forgotten without a stop. While a map is loaded Unload has to run first, as in
// Destroy.
void CTerrain::Reset() {
    m_ownRandom.Reset();
    m_ownRandom.InitWithSeed(kLooksSeed);
    m_liquidPages = 0;
    m_flags = 0;
    m_loaded = false;
    m_zone = "none";
    m_across = m_down = -1;
    m_width = m_height = 0.0f;
    m_textureSize = m_tileSize = m_tilesPerPage = -1;
    m_tilesPerRow = 0;
    m_pages = 0;
    m_tick = 1;
    m_relightPeriod = -1;
    m_relightCountdown = -1;
    for (auto& table : m_normalUV) table.clear();
    for (auto& table : m_liquidUV) table.clear();
    m_grid.clear();
    std::fill(std::begin(m_ambient), std::end(m_ambient), 0.0f);
    m_sun = nullptr;
    m_sunGiven = false;
    m_sunWalk = CVector();
    m_stepsX = m_stepsY = -1;
    m_soundHandles.fill(-1);
    m_soundCategories.fill(-1);
    m_islandSet = "none";
}

// Lists for each vertex of a sector the tiles that touch it. Tiles are two cells wide, so an even
// index lies on a tile edge and an odd one in the middle: even both ways touches up to four tiles,
// even one way up to two, odd both ways exactly one. Vertex i = 4, j = 6 has hx = 2, hy = 3 and
// gets tiles 33, 49, 34 and 50.
void CTerrain::BuildVertexTileTable() {
    m_vertexTiles.assign(kSectorVertices, {});
    for (int32_t j = 0; j < kSectorVertexRow; ++j) {
        for (int32_t i = 0; i < kSectorVertexRow; ++i) {
            std::vector<int32_t>& tiles = m_vertexTiles[static_cast<size_t>(j * kSectorVertexRow + i)];
            const auto add = [&](int32_t tx, int32_t ty) {
                // Neighbours beyond the sector's 16 x 16 tiles are dropped, so border vertices
                // have shorter lists; vertex 0 keeps tile 0 alone.
                if (tx >= 0 && tx < 16 && ty >= 0 && ty < 16) tiles.push_back(ty * 16 + tx);
            };
            const int32_t hx = i / 2, hy = j / 2;
            if (i % 2 == 0 && j % 2 == 0) {
                add(hx - 1, hy - 1);
                add(hx - 1, hy);
                add(hx, hy - 1);
                add(hx, hy);
            } else if (i % 2 == 0) {
                add(hx - 1, hy);
                add(hx, hy);
            } else if (j % 2 == 0) {
                add(hx, hy - 1);
                add(hx, hy);
            } else {
                add(hx, hy);
            }
        }
    }
}

// ---------------------------------------------------------------- map

int CTerrain::LoadMap(const std::string& packPath, const std::string& lightingSet, bool underground) {
    // Returns 0 when the pack does not open or a texture page fails to load; a missing or
    // malformed map goes to ReportFatalError instead. Failures after the pack has opened run
    // Unload first, which closes it again.
    Unload();
    if (m_vertexTiles.empty()) BuildVertexTileTable();
    if (!m_pack.OpenResource(packPath.c_str())) return 0;
    m_packOpen = true;
    std::vector<std::string> maps;
    m_pack.FindEntries(maps, "*.mp");
    // The first map entry names the zone: its text up to the first dot also prefixes the texture
    // page names.
    const std::string zone = maps.empty() ? std::string() : maps.front().substr(0, maps.front().find('.'));
    int32_t size = 0;
    const void* data = m_pack.GetEntry((zone + ".MP").c_str(), &size);
    if (maps.empty() || !data) {
        Unload();
        // The code below reads data without another check, so it depends on this call not
        // returning.
        ReportFatalError("Unable to open file \"%s\"", packPath.c_str());
    }
    SZoneMapFile file;
    if (size < 0 || !ReadZoneMapFile({static_cast<const uint8_t*>(data), static_cast<size_t>(size)}, file)) {
        Unload();
        ReportFatalError("Wrong file format: %s", packPath.c_str());
    }
    // The grid, the tile tables and the height scale must be usable: a map
    // of 1 .. 32 sectors a side whose tile pages hold at least one tile.
    if (file.sectorsAcross < 1 || file.sectorsAcross > 32 || file.sectorsDown < 1 || file.sectorsDown > 32 ||
        file.pageCount < 0 || file.pageCount > 256 || file.tileSize <= 0 || file.textureSize < file.tileSize ||
        file.textureSize > 8192 || !std::isfinite(file.maxHeight)) {
        Unload();
        ReportFatalError("Wrong file format: %s", packPath.c_str());
    }
    m_zone = zone;
    m_across = file.sectorsAcross;
    m_down = file.sectorsDown;
    // Cells run column by column, x * m_down + y, while m_pendingLevels runs row by row, x +
    // m_across * y. Swapping the two stays within bounds but reaches the wrong sector.
    m_grid.assign(static_cast<size_t>(m_across * m_down), nullptr);
    m_width = static_cast<float>(kSectorCells * m_across);
    m_height = static_cast<float>(kSectorCells * m_down);
    m_maxHeight = file.maxHeight;
    m_textureSize = file.textureSize;
    m_pages = file.pageCount;
    m_tileSize = file.tileSize;
    // Whole tiles only: a 256 texel page with 48 texel tiles holds 5 a row and 25 in all.
    m_tilesPerRow = m_textureSize / m_tileSize;
    m_tilesPerPage = m_tilesPerRow * m_tilesPerRow;

    m_materials.clear();
    for (const SZoneMaterialRecord& record : file.materials) {
        STerrainMaterial m;
        m.kind = record.kind;
        for (int c = 0; c < 3; ++c) m.colour[c] = record.colour[c];
        m.opacity = record.opacity;
        // An opaque material would divide by zero: its factor stays the
        // largest finite one.
        const float clear = 1.0f - record.opacity;
        // An opacity of 0.75 gives 1 / 0.25 = 4.
        m.opacityFactor = clear > 0.0f && std::isfinite(1.0f / clear) ? 1.0f / clear : FLT_MAX;
        const float alpha = record.opacity * 255.0f;
        // The cast drops the fraction, so an opacity of 0.5 gives 127.5 and then 127. A NaN fails
        // both comparisons and ends as 0.
        m.alpha = alpha >= 0.0f && alpha <= 255.0f ? static_cast<uint8_t>(alpha) : (alpha > 255.0f ? 255 : 0);
        for (int c = 0; c < 3; ++c) {
            const float v = std::min(1.0f, record.colour[c] * record.intensity);
            m.clamped[c] = std::isnan(v) ? 0.0f : v;
        }
        m.waveFactor = record.waveFactor;
        m.value = record.value;
        m_materials.push_back(m);
    }
    m_tileMaterials = file.tileMaterials;
    // Sixteen entries of material 15 follow the map's own. m_animation is sized without them, so
    // GetAnimationFrames gives 0 for those tiles.
    m_tileMaterials.insert(m_tileMaterials.end(), 16, 15);
    m_animation.assign(file.tileMaterials.size(), 0);
    // With 64 tiles a page, tile 60 may have 4 frames (60 to 63), but 5 would run onto the next
    // page; such an entry is skipped and the tile keeps 0 frames.
    for (const SAnimatedTileEntry& entry : file.animatedTiles) {
        // Frames run along the page from the tile; they must stay on it.
        if (entry.tile < m_animation.size() && m_tilesPerPage > 0 &&
            entry.tile % m_tilesPerPage + entry.frames <= m_tilesPerPage)
            m_animation[entry.tile] = entry.frames;
    }
    if (!LoadTileTextures()) {
        Unload();
        return 0;
    }
    BuildTileTables();
    m_loaded = true;
    // Underground wins over the lighting set, and a set with neither name falls to the last
    // choice. CountDaySounds builds its paths from m_islandSet, so the choice has to come first.
    if (underground) m_islandSet = "Dungeon";
    else if (SameTextNoCase(lightingSet, "Zozid")) m_islandSet = "Zozid";
    else if (SameTextNoCase(lightingSet, "Vovarudir")) m_islandSet = "Vovarudir";
    else m_islandSet = "Rozuv";
    CountDaySounds();
    // Turns on the low 16 flags, among them the ambient sounds that StopAmbientSounds may have
    // switched off earlier.
    m_flags |= 0xFFFF;
    // Zeros match the fresh materials, whose levelOffset is 0 too; SetMaterialLevel adds
    // differences and relies on that common start.
    m_pendingLevels.assign(m_grid.size(), std::vector<float>(m_materials.size(), 0.0f));
    return 1;
}

// Can run at any stage of a load and again afterwards: a second call finds no sound to stop, no
// light to release and no pack to close. m_tick and some tables read from the map, such as
// m_materials, keep their values.
void CTerrain::Unload() {
    for (int32_t& handle : m_soundHandles) {
        if (handle >= 0) m_sound->Stop(handle);
        handle = -1;
    }
    m_soundCategories.fill(-1);
    for (auto& sector : m_cache) sector->FreeBuffers();
    m_cache.clear();
    // The lights belong to the zone that goes: their links went with the
    // sectors, and the table lets go of them.
    for (auto& [key, entry] : m_lights) {
        (void)key;
        entry.light->Release();
    }
    m_lights.clear();
    m_pagesView->ReleasePages();
    m_liquidPages = 0;
    if (m_packOpen) m_pack.Close();
    m_packOpen = false;
    m_grid.clear();
    m_across = m_down = -1;
    m_loaded = false;
    for (auto& table : m_normalUV) table.clear();
    for (auto& table : m_liquidUV) table.clear();
    m_pendingLevels.clear();
}

// Returns the sector if it has at least one readiness bit of level, otherwise null. With load
// false nothing is opened or prepared. m_cache owns the result, which may be destroyed or reused
// for another place once it has gone unfetched for more than kCacheTicks ticks.
CTerrainSector* CTerrain::GetSector(int32_t x, int32_t y, uint32_t level, bool load) {
    if (x < 0 || y < 0 || x >= m_across || y >= m_down) return nullptr;
    CTerrainSector*& cell = m_grid[static_cast<size_t>(x * m_down + y)];
    if (cell) {
        // A sector moves to the front at its first fetch in a tick, which keeps m_cache ordered by
        // stamp with the oldest at the back. splice leaves list iterators valid, so cachePlace
        // needs no update.
        if (cell->GetStamp() < m_tick) {
            cell->SetStamp(m_tick);
            m_cache.splice(m_cache.begin(), m_cache, cell->cachePlace);
        }
        if (load) cell->MakeReady(level, *this);
        return (cell->GetReadiness() & level) ? cell : nullptr;
    }
    if (!load) return nullptr;
    std::unique_ptr<CTerrainSector> sector;
    // m_tick is unsigned, so the first test keeps the subtraction from wrapping during the first
    // 240 ticks. At tick 1000 a sector last fetched at 759 is stale and one fetched at 760 is not.
    const auto stale = [&](const CTerrainSector& s) { return m_tick > kCacheTicks && s.GetStamp() < m_tick - kCacheTicks; };
    // On a cache miss the oldest stale sector is reused for the new place and the other stale ones
    // are destroyed. Their grid cells are cleared as well, or they would point at sectors that
    // have moved or gone.
    if (!m_cache.empty() && stale(*m_cache.back())) {
        sector = std::move(m_cache.back());
        m_cache.pop_back();
        m_grid[static_cast<size_t>(sector->GetX() * m_down + sector->GetY())] = nullptr;
        while (!m_cache.empty() && stale(*m_cache.back())) {
            m_grid[static_cast<size_t>(m_cache.back()->GetX() * m_down + m_cache.back()->GetY())] = nullptr;
            m_cache.pop_back();
        }
    } else {
        sector = std::make_unique<CTerrainSector>();
    }
    // On failure the sector is destroyed and the cell stays null, so the next loading call tries
    // again.
    if (!sector->Open(m_pack, x, y, m_pages, m_tilesPerPage, m_zone, *this)) return nullptr;
    sector->SetStamp(m_tick);
    m_cache.push_front(std::move(sector));
    CTerrainSector* opened = m_cache.front().get();
    opened->cachePlace = m_cache.begin();
    // The cell is set before MakeReady, which receives the terrain: a lookup of this place from
    // inside it finds the sector instead of opening it twice.
    cell = opened;
    opened->MakeReady(level, *this);
    return (opened->GetReadiness() & level) ? opened : nullptr;
}

void CTerrain::Segment() {
    if (m_relightCountdown > 0 && m_sunGiven) {
        // Restarts from the period on reaching 0. Reset leaves the countdown at -1, which keeps
        // the automatic relight off.
        if (--m_relightCountdown == 0) {
            m_relightCountdown = m_relightPeriod;
            // A copy, because SetSun takes the array by reference and m_ambient could otherwise be
            // source and target at once.
            const float ambient[4] = {m_ambient[0], m_ambient[1], m_ambient[2], m_ambient[3]};
            SetSun(m_sun, ambient);
        }
    }
    for (auto& sector : m_cache)
        if (sector->GetReadiness() & kSectorLit) sector->TickRelight();
    // Runs before the tick advances, so the sectors it fetches carry the old stamp, while the
    // animations below see the new tick.
    if (m_loaded && (m_flags & kTerrainAmbientSounds)) UpdateAmbientSounds();
    ++m_tick;
    // The animated tiles of the lit sectors, and the water of those in view.
    m_wavePhase += m_phaseStep;
    for (auto& sector : m_cache) {
        if (!(sector->GetReadiness() & kSectorLit)) continue;
        sector->Animate(m_tick);
        if (sector->GetVisibility() != 2) sector->AnimateWater(*this, static_cast<float>(m_tick));
    }
}

// The level is absolute, while sectors collect differences until TakePendingLevel clears them.
// Going from 0 to 2 and then to 1.5 adds 2 and then -0.5: a sector that took nothing in between
// has 1.5 pending, one that took the 2 has -0.5.
void CTerrain::SetMaterialLevel(int32_t material, float level) {
    if (material < 0 || static_cast<size_t>(material) >= m_materials.size()) return;
    STerrainMaterial& m = m_materials[static_cast<size_t>(material)];
    const float change = level - m.levelOffset;
    m.levelOffset = level;
    for (std::vector<float>& levels : m_pendingLevels) levels[static_cast<size_t>(material)] += change;
}

// The coordinates must lie on the map: only the combined index is checked, and sectorX = m_across
// would read the first sector of the next row.
float CTerrain::GetPendingLevel(int32_t sectorX, int32_t sectorY, int32_t material) const {
    const size_t at = static_cast<size_t>(sectorX + m_across * sectorY);
    if (at >= m_pendingLevels.size() || material < 0 || static_cast<size_t>(material) >= m_pendingLevels[at].size())
        return 0.0f;
    return m_pendingLevels[at][static_cast<size_t>(material)];
}

void CTerrain::TakePendingLevel(int32_t sectorX, int32_t sectorY, int32_t material) {
    const size_t at = static_cast<size_t>(sectorX + m_across * sectorY);
    if (at < m_pendingLevels.size() && material >= 0 && static_cast<size_t>(material) < m_pendingLevels[at].size())
        m_pendingLevels[at][static_cast<size_t>(material)] = 0.0f;
}

// ---------------------------------------------------------------- tiles

bool CTerrain::LoadTileTextures() {
    char name[64];
    // Ground pages are numbered from 000 and must load. Up to two liquid pages, L00 and L01, are
    // optional: the first absent one ends the search, but one that exists has to load.
    for (int32_t n = 0;; ++n) {
        if (n < m_pages) {
            std::snprintf(name, sizeof(name), "%.40s%3.3i", m_zone.c_str(), static_cast<int>(n));
        } else {
            if (n >= m_pages + 2) break;
            std::snprintf(name, sizeof(name), "%.40sL%2.2i", m_zone.c_str(), static_cast<int>(n - m_pages));
            if (!m_pagesView->HasPage(name)) break;
            ++m_liquidPages;
        }
        if (!m_pagesView->LoadPage(name)) return false;
    }
    return true;
}

// Fills a tile's 3 x 3 coordinates, s being its side in texture space and g an inset from its
// edges. With s = 0.125 and g = 0.015625, u takes 0.015625, 0.0625 and 0.109375 before the offset.
// A liquid tile spans the page's full height, so its v ignores y.
void CTerrain::BuildTileUV(STileUV& entry, int32_t rotation, int32_t x, int32_t y, float s, float g, bool liquid) {
    const float h = liquid ? 1.0f : s;
    const float us[3] = {g, s / 2.0f, s - g};
    const float vs[3] = {g, h / 2.0f, h - g};
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            entry.u[r * 3 + c] = us[c];
            entry.v[r * 3 + c] = vs[r];
        }
    }
    for (int32_t turn = 0; turn < (rotation & 3); ++turn) {
        // The copy is needed because entries are overwritten while others are still to be read.
        // Row r comes from the old column 2 - r, so the old top right corner becomes the top left.
        STileUV old = entry;
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t c = 0; c < 3; ++c) {
                entry.u[r * 3 + c] = old.u[c * 3 + (2 - r)];
                entry.v[r * 3 + c] = old.v[c * 3 + (2 - r)];
            }
        }
    }
    for (int32_t i = 0; i < 9; ++i) {
        entry.u[i] += static_cast<float>(x) * s;
        if (!liquid) entry.v[i] += static_cast<float>(y) * s;
    }
}

void CTerrain::BuildTileTables() {
    const int32_t rows = m_tilesPerRow;
    const float s = 1.0f / static_cast<float>(rows);
    // The inset is 8 texels when the tiles fill the page: 8 tiles of 64 texels a row give s =
    // 0.125 and g = 0.015625.
    const float g = s / static_cast<float>(m_tileSize) * 8.0f;
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
        std::vector<STileUV>& normal = m_normalUV[static_cast<size_t>(rotation)];
        std::vector<STileUV>& liquid = m_liquidUV[static_cast<size_t>(rotation)];
        normal.assign(static_cast<size_t>(m_tilesPerPage), STileUV{});
        liquid.assign(static_cast<size_t>(std::max(m_tilesPerPage, 8)), STileUV{});
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < rows; ++x)
                BuildTileUV(normal[static_cast<size_t>(y * rows + x)], rotation, x, y, s, g, false);
        // Liquid tiles lie in a single row, so the entries after it stay zero.
        for (int32_t x = 0; x < rows && x < static_cast<int32_t>(liquid.size()); ++x)
            BuildTileUV(liquid[static_cast<size_t>(x)], rotation, x, 0, s, g, true);
    }
}

const STileUV& CTerrain::GetTileUV(int32_t rotation, int32_t position, int32_t slot) const {
    static const STileUV kNone;
    // Slots repeat in groups of m_pages + 2, the last two of each being liquid. With 3 ground
    // pages, slot 7 is page 2 and uses the normal table, slot 8 is page 3 and uses the liquid one.
    const int32_t page = m_pages + 2 > 0 ? slot % (m_pages + 2) : 0;
    const auto& tables = page == m_pages || page == m_pages + 1 ? m_liquidUV : m_normalUV;
    const std::vector<STileUV>& table = tables[static_cast<size_t>(rotation & 3)];
    return position >= 0 && static_cast<size_t>(position) < table.size() ? table[static_cast<size_t>(position)] : kNone;
}

int32_t CTerrain::GetAnimationFrames(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_animation.size() ? m_animation[static_cast<size_t>(index)] : 0;
}

// A negative index gets material 15 as well, not kNoSurfaceMaterial.
int32_t CTerrain::GetSurfaceMaterial(int32_t index) const {
    // Indices past the table are liquid tiles: material 15. A table value
    // outside 0 .. 15 counts as no material.
    const int32_t m = index >= 0 && static_cast<size_t>(index) < m_tileMaterials.size()
                          ? m_tileMaterials[static_cast<size_t>(index)]
                          : 15;
    return m >= 0 && m < 16 ? m : kNoSurfaceMaterial;
}

int32_t CTerrain::StartChance(int32_t material) {
    if (material == 14) return 5;
    if (material == 15) return 9;
    return 1000;
}
