/*
 * Turns a sector's file into positions, vertex records, tile lists and bounds, then keeps them
 * current while tiles animate and water levels move. Open must come first: it fills the positions
 * and water materials from which Prepare builds the rest. MakeReady runs Prepare and Light when
 * the m_ready bits call for them, and the relight countdown takes the lit bit away so that a later
 * request lights again. Animate and ApplyWaterLevels edit in place what Prepare stored.
 * FreeBuffers gives the light links back to the terrain's pool and resets the sector for another
 * Open.
 */
#include "terrain/terrain_sector.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/mapped_file_resource.h"
#include "core/random.h"
#include "terrain/terrain.h"

namespace {

// The displacement of a vertex is dx x 0.5 / 126 units.
constexpr float kDisplacement = 0.007936508f;

// Quarters are 8 x 8 tiles, numbered along x first: tile (9, 3) is in quarter 1 and tile (9, 12)
// in quarter 3. The quarter bounds in Prepare use the same order.
int32_t QuarterOf(int32_t tx, int32_t ty) { return (ty / 8) * 2 + tx / 8; }

// Bits 1 and 2 mark the low and high y edge, 4 and 8 the low and high x edge, so the corner tile
// (0, 0) gets 5 and an inner tile 0.
uint8_t EdgeFlags(int32_t tx, int32_t ty) {
    uint8_t flags = 0;
    if (ty == 0) flags |= 1;
    if (ty == 15) flags |= 2;
    if (tx == 0) flags |= 4;
    if (tx == 15) flags |= 8;
    return flags;
}

} // namespace

// A sector that was ever opened needs its terrain alive here, because FreeBuffers uses the
// terrain's link pool and Reset leaves m_terrain set.
CTerrainSector::~CTerrainSector() { FreeBuffers(); }

int CTerrainSector::Open(CMappedFileResource& pack, int32_t x, int32_t y, int32_t pages, int32_t tilesPerPage,
                         const std::string& zone, CTerrain& terrain) {
    // This must run before m_terrain changes, so that old light links go back to the pool of the
    // terrain they belong to.
    FreeBuffers();
    m_terrain = &terrain;
    m_x = x;
    m_y = y;
    m_pages = pages;
    m_tilesPerPage = tilesPerPage;
    const std::string name = SectorFileName(zone, x, y);
    int32_t size = 0;
    const void* data = pack.GetEntry(name.c_str(), &size);
    if (!data) ReportFatalError("Unable to locate resource: %s", name.c_str());
    if (size < 0 || !m_file.Open({static_cast<const uint8_t*>(data), static_cast<size_t>(size)}))
        ReportFatalError("Wrong format resource: %s", name.c_str());
    m_water = m_file.HasWaterLayer();
    // Either bit makes Prepare keep a second set of 256 tile indices for the water surface.
    m_lowFlags = m_file.GetFlags() & 3;

    const std::vector<STerrainMaterial>& materials = terrain.GetMaterials();
    // Emptied even for a dry sector, since FreeBuffers leaves it alone and GetWaterMaterial takes
    // an empty list to mean no water.
    m_waterMaterials.clear();
    if (m_water) {
        m_waterMaterials.resize(kSectorTiles);
        for (int32_t k = 0; k < kSectorTiles; ++k) {
            const uint16_t word = m_file.GetWaterMaterial(k);
            // A material the zone map lacks counts as no water.
            m_waterMaterials[static_cast<size_t>(k)] =
                word == kNoTileWord || word >= materials.size() ? -1 : static_cast<int32_t>(word);
        }
    }
    // The ground comes first and the water follows from kVertices on, the layout GetPosition
    // relies on.
    m_positions.resize(static_cast<size_t>(m_water ? 2 * kVertices : kVertices));
    const float maxHeight = terrain.GetMaxHeight();
    const float ox = static_cast<float>(kSectorCells * x);
    const float oy = static_cast<float>(kSectorCells * y);
    for (int32_t j = 0; j < kRow; ++j) {
        for (int32_t i = 0; i < kRow; ++i) {
            const int32_t index = j * kRow + i;
            const SSectorVertexRecord record = m_file.GetVertex(0, index);
            // Positions count from the map's origin: column 5 of sector x = 2 lies at 64 + 5 = 69
            // before its displacement.
            m_positions[static_cast<size_t>(index)] =
                CVector(ox + static_cast<float>(i) + static_cast<float>(record.dx) * 0.5f * kDisplacement,
                        oy + static_cast<float>(j) + static_cast<float>(record.dy) * 0.5f * kDisplacement,
                        DecodeSectorHeight(record.height, maxHeight));
        }
    }
    if (m_water) {
        for (int32_t j = 0; j < kRow; ++j) {
            for (int32_t i = 0; i < kRow; ++i) {
                const int32_t index = j * kRow + i;
                // The material of the touching tile with the calmest water.
                int32_t chosen = -1;
                for (int32_t tile : terrain.GetVertexTiles(index)) {
                    const int32_t m = m_waterMaterials[static_cast<size_t>(tile)];
                    if (m < 0) continue;
                    // The strict comparison keeps the earlier tile's material when wave factors
                    // are equal.
                    if (chosen < 0 || materials[static_cast<size_t>(m)].waveFactor <
                                          materials[static_cast<size_t>(chosen)].waveFactor)
                        chosen = m;
                }
                // Water vertices start on the plain grid, without the ground's displacement.
                CVector& p = m_positions[static_cast<size_t>(kVertices + index)];
                p = CVector(ox + static_cast<float>(i), oy + static_cast<float>(j),
                            DecodeSectorHeight(m_file.GetVertexHeight(1, index), maxHeight));
                if (chosen < 0) {
                    p.z = 0.0f;
                } else if (materials[static_cast<size_t>(chosen)].kind == 4) {
                    // This kind follows the displaced ground vertex instead, which is why the
                    // ground positions are filled first.
                    p.x = m_positions[static_cast<size_t>(index)].x;
                    p.y = m_positions[static_cast<size_t>(index)].y;
                }
            }
        }
    }
    // A plain assignment, so the prepared and lit bits are off until Prepare and Light have run on
    // the new data.
    m_ready = kSectorLoaded;
    return 1;
}

// Pages below m_pages hold m_tilesPerPage tiles, later ones hold 8. With 3 pages of 64, tile 130
// is on page 2, and tile 200 is on page 3 + (200 - 192) / 8 = 4. ColumnOf splits the index the
// same way and must stay in step.
int32_t CTerrainSector::PageOf(int32_t index) const {
    if (m_tilesPerPage <= 0) return 0;
    const int32_t page = index / m_tilesPerPage;
    if (page < m_pages) return page;
    return m_pages + (index - m_pages * m_tilesPerPage) / 8;
}

int32_t CTerrainSector::ColumnOf(int32_t index) const {
    if (m_tilesPerPage <= 0) return 0;
    if (index / m_tilesPerPage < m_pages) return index % m_tilesPerPage;
    return (index - m_pages * m_tilesPerPage) % 8;
}

int32_t CTerrainSector::GetTileIndex(int32_t layer, int32_t k) const {
    const size_t at = static_cast<size_t>(layer * kSectorTiles + k);
    // Layer 1 has no entries when the low flags are clear, and the size check turns that into -1.
    return at < m_tileIndices.size() ? m_tileIndices[at] : -1;
}

// Needs a sector that Open has filled, and should run once per Open: the water level offset at the
// end is added to m_positions itself, so another run would add it again.
void CTerrainSector::Prepare() {
    CTerrain& terrain = *m_terrain;
    const std::vector<STerrainMaterial>& materials = terrain.GetMaterials();
    const int32_t layers = m_water ? 2 : 1;
    m_vertices.assign(static_cast<size_t>(layers * kVertices), CTerrainVertex{});
    // The highest starts at 0, so the upper bound never falls below 1, even for ground that lies
    // wholly lower.
    m_lowest = 1e30f;
    m_highest = 0.0f;
    for (int32_t layer = 0; layer < layers; ++layer) {
        for (int32_t index = 0; index < kVertices; ++index) {
            CTerrainVertex& vertex = GetVertex(layer, index);
            const CVector& p = GetPosition(layer, index);
            m_lowest = std::min(m_lowest, p.z);
            m_highest = std::max(m_highest, p.z);
            if (layer == 1) {
                // The first touching tile with water gives the vertex its material, whereas Open
                // placed it by the calmest one. A vertex that touches no water keeps -1, and level
                // changes pass it by.
                for (int32_t tile : terrain.GetVertexTiles(index)) {
                    const int32_t m = m_waterMaterials[static_cast<size_t>(tile)];
                    if (m < 0) continue;
                    const STerrainMaterial& material = materials[static_cast<size_t>(m)];
                    vertex.waterMaterial = static_cast<int16_t>(m);
                    vertex.materialAlpha = material.alpha;
                    for (int c = 0; c < 3; ++c) vertex.materialColour[c] = material.clamped[c];
                    break;
                }
                vertex.base = p;
                // Signed: negative where the water surface lies under the ground.
                GetVertex(0, index).waterDepth = p.z - GetPosition(0, index).z;
            }
            float nx = 0, ny = 0, nz = 0;
            UnpackSectorNormal(m_file.GetVertex(layer, index).normal, nx, ny, nz);
            vertex.normal = CVector(nx, ny, nz);
        }
    }

    // Tile indices, page slots, animation and the material histogram.
    m_histogram.fill(0);
    // The water half exists only with the low flags set; -1 marks a tile with nothing to show.
    m_tileIndices.assign(m_lowFlags ? 2 * kSectorTiles : kSectorTiles, -1);
    const int32_t slots = GetSlotCount();
    // Indices below validTiles are on ordinary pages and those from there up to liquidTiles on
    // liquid pages of 8.
    const int32_t validTiles = m_pages * m_tilesPerPage;
    const int32_t liquidTiles = validTiles + 8 * terrain.GetLiquidPageCount();
    // One counter per quarter and slot. With 3 pages there are 10 slots: 0 to 4 for the ground and
    // 5 to 9 for the water.
    std::vector<int32_t> counts(static_cast<size_t>(4 * slots), 0);
    int32_t animated = 0;
    // A tile is drawn when its word names a tile of a loaded page; anything
    // else (a hole, or an index past the pages) is left out of every list.
    const auto drawable = [&](int32_t index) { return index >= 0 && index < liquidTiles; };
    for (int32_t k = 0; k < kSectorTiles; ++k) {
        const uint16_t word = m_file.GetGroundTile(k);
        // The top two bits are the rotation and the low 14 the tile index: 0x8005 is tile 5 with
        // rotation 2.
        m_rotations[static_cast<size_t>(k)] = static_cast<uint8_t>(word >> 14);
        if (word == kNoTileWord) continue;
        const int32_t index = word & 0x3FFF;
        m_tileIndices[static_cast<size_t>(k)] = index;
        // Counted before the drawable test, so a tile past the loaded pages still adds its
        // material. The material must be 0 to 15 to fit the histogram.
        m_histogram[static_cast<size_t>(terrain.GetSurfaceMaterial(index))]++;
        if (!drawable(index)) continue;
        counts[static_cast<size_t>(QuarterOf(k % 16, k / 16) * slots + PageOf(index))]++;
        if (index < validTiles && terrain.GetAnimationFrames(index) > 0) ++animated;
    }
    if (m_lowFlags) {
        for (int32_t k = 0; k < kSectorTiles; ++k) {
            if (GetWaterMaterial(k) < 0) continue;
            const uint16_t word = m_file.GetWaterTile(k);
            if (word == kNoTileWord) continue;
            const int32_t index = word & 0x3FFF;
            m_tileIndices[static_cast<size_t>(kSectorTiles + k)] = index;
            m_histogram[static_cast<size_t>(terrain.GetSurfaceMaterial(index))]++;
            if (drawable(index))
                counts[static_cast<size_t>(QuarterOf(k % 16, k / 16) * slots + m_pages + 2 + PageOf(index))]++;
        }
    }
    m_tiles.resize(static_cast<size_t>(4 * slots));
    m_edges.resize(static_cast<size_t>(4 * slots));
    for (size_t list = 0; list < m_tiles.size(); ++list) {
        // Clearing each list instead of replacing it keeps its memory for the next sector opened
        // in this object.
        m_tiles[list].clear();
        m_tiles[list].reserve(static_cast<size_t>(counts[list]));
        m_edges[list].clear();
        m_edges[list].reserve(static_cast<size_t>(counts[list]));
    }
    m_animated.clear();
    m_animated.reserve(static_cast<size_t>(animated));

    // Geometry: nine vertex entries per tile.
    for (int32_t layer = 0; layer < (m_lowFlags && m_water ? 2 : 1); ++layer) {
        for (int32_t k = 0; k < kSectorTiles; ++k) {
            const int32_t index = GetTileIndex(layer, k);
            if (!drawable(index)) continue;
            const int32_t tx = k % 16, ty = k / 16;
            const int32_t slot = PageOf(index) + (layer ? m_pages + 2 : 0);
            const int32_t list = QuarterOf(tx, ty) * slots + slot;
            // Water tiles are drawn unrotated; the top bits of their words go unused.
            const int32_t rotation = layer ? 0 : m_rotations[static_cast<size_t>(k)];
            int32_t column = ColumnOf(index);
            if (layer == 0 && index < validTiles) {
                const int32_t frames = terrain.GetAnimationFrames(index);
                if (frames > 0) {
                    SAnimatedTile tile;
                    tile.list = list;
                    // The list's size before the push below is the index this tile's entry will
                    // get, and Animate finds it by that.
                    tile.entry = static_cast<int32_t>(m_tiles[static_cast<size_t>(list)].size());
                    tile.rotation = rotation;
                    tile.base = column;
                    tile.frames = frames;
                    tile.frame = static_cast<int32_t>(terrain.Random().Next() % static_cast<uint32_t>(frames));
                    tile.chance = CTerrain::StartChance(terrain.GetSurfaceMaterial(index));
                    column += tile.frame;
                    m_animated.push_back(tile);
                }
            }
            const STileUV& uv = terrain.GetTileUV(rotation, column, slot);
            STileEntry entry;
            for (int32_t r = 0; r < 3; ++r) {
                for (int32_t c = 0; c < 3; ++c) {
                    STileVertexEntry& v = entry.vertices[static_cast<size_t>(r * 3 + c)];
                    // Tile (3, 2) with r = 1, c = 2 on the ground gives 5 x 33 + 6 + 2 = 173.
                    // Neighbouring tiles share the vertices on their common edge.
                    v.vertex = layer * kVertices + (2 * ty + r) * kRow + 2 * tx + c;
                    v.u = uv.u[r * 3 + c];
                    v.v = 1.0f - uv.v[r * 3 + c];
                }
            }
            m_tiles[static_cast<size_t>(list)].push_back(entry);
            // Pushed together with the entry, so the same index in m_tiles and m_edges means the
            // same tile.
            m_edges[static_cast<size_t>(list)].push_back(EdgeFlags(tx, ty));
        }
    }

    // Bounds of the sector and of its quarters.
    const float low = m_lowest - 1.0f, high = m_highest + 1.0f;
    const float middle = (low + high) * 0.5f, half = (high - low) * 0.5f;
    const float ox = static_cast<float>(kSectorCells * m_x), oy = static_cast<float>(kSectorCells * m_y);
    m_bounds.centre = CVector(ox + 16.0f, oy + 16.0f, middle);
    m_bounds.upper = CVector(16.0f, 16.0f, half);
    m_bounds.lower = CVector(-16.0f, -16.0f, -half);
    for (int32_t q = 0; q < 4; ++q) {
        STerrainBounds& b = m_quarterBounds[static_cast<size_t>(q)];
        // The centres are 8 or 24 units from the sector's origin. Each quarter takes the height
        // range of the whole sector, not its own.
        b.centre = CVector(ox + (static_cast<float>(q % 2) + 0.5f) * 16.0f, oy + (static_cast<float>(q / 2) + 0.5f) * 16.0f,
                           middle);
        b.upper = CVector(8.0f, 8.0f, half);
        b.lower = CVector(-8.0f, -8.0f, -half);
    }

    // Called once the records and bounds are filled, but before the prepared bit is set.
    terrain.LightSectorByLights(*this);
    m_ready |= kSectorPrepared;

    if (m_water) {
        m_waterMaterialList.clear();
        for (int32_t index = 0; index < kVertices; ++index) {
            const int32_t m = GetVertex(1, index).waterMaterial;
            if (m >= 0 && std::find(m_waterMaterialList.begin(), m_waterMaterialList.end(), m) == m_waterMaterialList.end())
                m_waterMaterialList.push_back(m);
        }
        // A sector prepared now starts from each material's whole level.
        for (int32_t m : m_waterMaterialList) terrain.TakePendingLevel(m_x, m_y, m);
        for (int32_t index = 0; index < kVertices; ++index) {
            CTerrainVertex& vertex = GetVertex(1, index);
            if (vertex.waterMaterial < 0) continue;
            const float offset = materials[static_cast<size_t>(vertex.waterMaterial)].levelOffset;
            // The resting height for the waves and the position that height queries read have to
            // move together.
            vertex.base.z += offset;
            m_positions[static_cast<size_t>(kVertices + index)].z += offset;
        }
    }
}

void CTerrainSector::ApplyWaterLevels() {
    // A sector not yet prepared leaves its pending change alone, since Prepare takes it and
    // applies the whole offset.
    if (!m_water || !(m_ready & kSectorPrepared) || !m_terrain) return;
    for (int32_t m : m_waterMaterialList) {
        const float change = m_terrain->GetPendingLevel(m_x, m_y, m);
        if (change == 0.0f) continue;
        for (int32_t index = 0; index < kVertices; ++index) {
            CTerrainVertex& vertex = GetVertex(1, index);
            if (vertex.waterMaterial != m) continue;
            vertex.base.z += change;
            m_positions[static_cast<size_t>(kVertices + index)].z += change;
        }
        // Taken only after every vertex of the material has moved.
        m_terrain->TakePendingLevel(m_x, m_y, m);
    }
}

// Pass a single readiness bit, because any bit in common with m_ready ends the call at once.
// Asking a loaded sector for 4 runs Prepare, then Light. Nothing here loads, so asking an unopened
// sector for 1 answers 0.
uint32_t CTerrainSector::MakeReady(uint32_t level, CTerrain& terrain) {
    if (m_ready & level) return level & m_ready;
    if (level > 1 && !(m_ready & kSectorPrepared)) Prepare();
    if (level > 3 && !(m_ready & kSectorLit)) {
        m_terrain = &terrain;
        Light(false, 0, 0, kSectorCells, kSectorCells);
    }
    return level & m_ready;
}

void CTerrainSector::FreeBuffers() {
    if (m_terrain) {
        // The records hold the heads of their link lists, so the links must be released before the
        // records are cleared.
        for (CTerrainVertex& vertex : m_vertices) m_terrain->GetLinkPool().UnlinkAll(vertex.lights);
    }
    m_vertices.clear();
    for (auto& list : m_tiles) list.clear();
    for (auto& list : m_edges) list.clear();
    m_animated.clear();
    Reset();
}

// The delay becomes 0, not the idle -1, so the first TickRelight afterwards clears the lit bit
// once and then idles.
void CTerrainSector::Reset() {
    m_x = m_y = -1;
    m_water = false;
    m_lowFlags = 0;
    m_pages = 0;
    m_tilesPerPage = 0;
    m_ready = 0;
    m_stamp = 0;
    m_relightDelay = 0;
    m_file = CZoneSectorFile();
}

void CTerrainSector::ScheduleRelight(int32_t delay) {
    // Below 0 means nothing is pending. With 5 pending a new 2 wins, and with 2 pending a new 5 is
    // ignored.
    if (m_relightDelay < 0 || delay < m_relightDelay) m_relightDelay = delay;
    if (m_relightDelay == 0) {
        m_relightDelay = -1;
        m_ready &= ~kSectorLit;
    }
}

void CTerrainSector::TickRelight() {
    if (m_relightDelay < 0) return;
    // A delay of 3 clears the bit on the third call. The lighting itself waits until MakeReady is
    // next asked for the lit level.
    if (--m_relightDelay <= 0) {
        m_relightDelay = -1;
        m_ready &= ~kSectorLit;
    }
}

void CTerrainSector::Animate(uint32_t tick) {
    if (tick % 3 != 0 || !m_terrain || !(m_terrain->GetFlags() & kTerrainTileAnimation)) return;
    for (SAnimatedTile& tile : m_animated) {
        if (tile.frame == 0 && tile.chance < 1000) {
            // The draw lies in 1 to 1000, so a chance of 250 starts the cycle on a quarter of the
            // tries and 0 never does. Once past frame 0 a tile runs on without drawing until it
            // wraps.
            if (static_cast<int32_t>(m_terrain->Random().Next() % 1000) + 1 > tile.chance) continue;
        }
        // Prepare stores only tiles with at least one frame, so the remainder is valid.
        tile.frame = (tile.frame + 1) % tile.frames;
        const STileUV& uv = m_terrain->GetTileUV(tile.rotation, tile.base + tile.frame, 0);
        STileEntry& entry = m_tiles[static_cast<size_t>(tile.list)][static_cast<size_t>(tile.entry)];
        for (int32_t i = 0; i < 9; ++i) {
            entry.vertices[static_cast<size_t>(i)].u = uv.u[i];
            // The same flip of v as in Prepare; the vertex indices of the entry stay as they were.
            entry.vertices[static_cast<size_t>(i)].v = 1.0f - uv.v[i];
        }
    }
}
