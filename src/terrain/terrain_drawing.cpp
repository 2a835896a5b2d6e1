// Drawing the ground and the water: the sectors around the view at three
// detail levels, culled per sector and per quarter, transformed on the
// processor and drawn page slot by page slot as pre-transformed, pre-lit
// triangles, with seams closed towards coarser neighbours; and the water's
// motion and glitter.
#include <algorithm>
#include <cmath>

#include "gfx/d3d_device.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "platform/crt_rand.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_types.h"
#include "terrain/terrain.h"

namespace {

constexpr int32_t kQuarterCells = 16;
// Vertex entries of a tile (of its 3 x 3) by detail level.
constexpr int32_t kEntries0[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Level 1 drops the tile's middle column but keeps all three rows; level 2 drops the middle row as
// well. The triangle tables index into these lists, so at level 1 index 3 means entry 5.
constexpr int32_t kEntries1[6] = {0, 2, 3, 5, 6, 8};
constexpr int32_t kEntries2[4] = {0, 2, 6, 8};
// Triangles of a tile by level and seam; every one keeps the cells' split
// from lower left to upper right.
constexpr uint16_t kLevel0[] = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
// Leaves out vertex 1, the middle of the first row, so the edge runs straight from 0 to 2, as in a
// level 1 neighbour. The high form leaves out vertex 7 likewise.
constexpr uint16_t kLevel0Low[] = {0, 2, 4, 0, 4, 3, 2, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7};
constexpr uint16_t kLevel0High[] = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 6, 4, 8, 6, 4, 5, 8};
constexpr uint16_t kLevel1[] = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
// Leaves out index 2 (entry 3), the middle of the first column, which level 2 lacks; the high form
// leaves out index 3 (entry 5).
constexpr uint16_t kLevel1Low[] = {0, 1, 3, 0, 3, 4, 3, 5, 4};
constexpr uint16_t kLevel1High[] = {0, 1, 2, 1, 5, 2, 2, 5, 4};
constexpr uint16_t kLevel2[] = {0, 1, 3, 0, 3, 2};
// Edge flags of a tile.
constexpr uint8_t kFirstRow = 1, kLastRow = 2, kFirstColumn = 4, kLastColumn = 8;
constexpr int32_t kStillWater = 4;

template <size_t N>
void Assign(std::vector<uint16_t>& out, const uint16_t (&values)[N]) {
    out.assign(values, values + N);
}

CBoundingVolume VolumeOf(const STerrainBounds& bounds) {
    CBoundingVolume volume;
    volume.flags = CBoundingVolume::kBoxValid | CBoundingVolume::kRadiusValid;
    volume.centre = bounds.centre;
    volume.boxMin = bounds.lower;
    volume.boxMax = bounds.upper;
    volume.radius = bounds.upper.Length();
    return volume;
}

int32_t SectorOf(float value) {
    // Rounded, then divided truncating toward zero.
    return static_cast<int32_t>(std::lround(value)) / kSectorCells;
}

void SetSpecular(CVisualizator& renderer, bool on) {
    auto* d3d = dynamic_cast<CD3DVisualizator*>(&renderer);
    CD3DDevice* device = d3d ? d3d->GetDevice() : nullptr;
    if (device && device->GetD3DDevice()) device->GetD3DDevice()->SetRenderState(platform::d3d::RS_SPECULARENABLE, on);
}

} // namespace

// ---------------------------------------------------------------- view

void CTerrain::SetViewSquare(float centreX, float centreY, float radius, const CVector& camera) {
    m_camera = camera;
    if (!m_loaded) {
        // The last sector lies before the first, so the loops over the view run zero times.
        m_viewX0 = m_viewY0 = 0;
        m_viewX1 = m_viewY1 = -1;
        return;
    }
    // Taking off a half before rounding gives a floor for positive values: 31.7 becomes 31.2 and
    // yields 31, while 32.0 becomes 31.5 and yields 32. After the clamp, a square wholly off the
    // map still selects edge sectors.
    m_viewX0 = std::clamp(SectorOf(centreX - radius - 0.5f), 0, m_across - 1);
    m_viewX1 = std::clamp(SectorOf(centreX + radius - 0.5f), 0, m_across - 1);
    m_viewY0 = std::clamp(SectorOf(centreY - radius - 0.5f), 0, m_down - 1);
    m_viewY1 = std::clamp(SectorOf(centreY + radius - 0.5f), 0, m_down - 1);
}

int32_t CTerrain::UpdateSectorLod(CTerrainSector& sector) const {
    const CVector centre(kSectorCells * (static_cast<float>(sector.GetX()) + 0.5f),
                         kSectorCells * (static_cast<float>(sector.GetY()) + 0.5f),
                         (sector.GetLowest() + sector.GetHighest()) * 0.5f);
    const float d2 = (centre - m_camera).LengthSquared();
    // Squares are compared to save the root. With limits of 50 and 100, a distance of exactly 50
    // gives level 1 and exactly 100 gives level 2.
    const int32_t lod = d2 < m_lod1 * m_lod1 ? 0 : d2 < m_lod2 * m_lod2 ? 1 : 2;
    sector.SetLod(lod);
    return lod;
}

int CTerrain::DrawGround(CVisualizator* renderer) {
    // The counters restart here and DrawWater only adds to them, so the ground must be drawn first
    // for the totals to cover one frame.
    m_transformed = 0;
    m_pageChanges = 0;
    return DrawPages(renderer, 0, m_pages + 1);
}

// Water slots follow the ground's and share its pages: with 3 pages the ground has slots 0 to 4
// and the water 5 to 9, and slot 7 takes page 7 % 5 = 2.
int CTerrain::DrawWater(CVisualizator* renderer) { return DrawPages(renderer, m_pages + 2, 2 * m_pages + 3); }

// Levels and visibility are set for the whole view first, because seams depend on the neighbours;
// vertices are transformed before any slot is drawn, because tiles in several slots share them. A
// failed draw ends the pass with 0, while an empty view returns 1.
int CTerrain::DrawPages(CVisualizator* renderer, int32_t first, int32_t last) {
    if (!m_loaded || !renderer) return 0;
    CTransformLibrary* stacks = renderer->GetTransformLibrary();
    if (!stacks) return 0;
    // Detail levels and the view test, sector then quarters.
    for (int32_t y = m_viewY0; y <= m_viewY1; ++y) {
        for (int32_t x = m_viewX0; x <= m_viewX1; ++x) {
            CTerrainSector* sector = GetSector(x, y, kSectorLit, true);
            if (!sector) continue;
            UpdateSectorLod(*sector);
            const CBoundingVolume volume = VolumeOf(sector->GetBounds());
            sector->SetVisibility(stacks->ClassifyBox(&volume));
            if (sector->GetVisibility() == 2) continue;
            for (int32_t q = 0; q < 4; ++q) {
                const CBoundingVolume quarter = VolumeOf(sector->GetQuarterBounds(q));
                sector->SetQuarterVisibility(q, stacks->ClassifyBox(&quarter));
            }
        }
    }
    for (int32_t y = m_viewY0; y <= m_viewY1; ++y) {
        for (int32_t x = m_viewX0; x <= m_viewX1; ++x) {
            CTerrainSector* sector = GetSector(x, y, kSectorLit, false);
            if (!sector || sector->GetVisibility() == 2) continue;
            sector->UpdateSeams(*this);
            m_transformed += sector->Transform(*stacks, m_points, m_transformedPoints, m_pointCodes);
        }
    }
    // One texture change per page slot, before its first sector.
    for (int32_t slot = first; slot <= last; ++slot) {
        bool bound = false;
        for (int32_t y = m_viewY0; y <= m_viewY1; ++y) {
            for (int32_t x = m_viewX0; x <= m_viewX1; ++x) {
                CTerrainSector* sector = GetSector(x, y, kSectorLit, false);
                if (!sector || sector->GetVisibility() == 2 || !sector->HasSlot(slot)) continue;
                if (!bound) {
                    renderer->SetTexture(0, m_pagesView->GetPage(slot % (m_pages + 2)));
                    ++m_pageChanges;
                    bound = true;
                }
                if (!sector->DrawPage(*renderer, slot, m_scratch)) return 0;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- sectors

void CTerrainSector::UpdateSeams(CTerrain& terrain) {
    m_seams = 0;
    if (m_lod > 1) return;
    const auto coarser = [&](int32_t x, int32_t y) {
        const CTerrainSector* next = terrain.GetSector(x, y, kSectorLit, false);
        // A culled neighbour draws no edge to meet, so it asks for no seam.
        return next && next->GetLod() == m_lod + 1 && next->GetVisibility() != 2;
    };
    // Level 1 thins only the columns, so level 0 fails to match it along the edges towards y - 1
    // and y + 1. Level 2 thins the rows too, so level 1 fails to match it towards x - 1 and x + 1.
    const bool low = m_lod == 0 ? coarser(m_x, m_y - 1) : coarser(m_x - 1, m_y);
    const bool high = m_lod == 0 ? coarser(m_x, m_y + 1) : coarser(m_x + 1, m_y);
    if (low) m_seams |= kLowSeam;
    if (high) m_seams |= kHighSeam;
}

int32_t CTerrainSector::Transform(CTransformLibrary& stacks, std::vector<SVector4>& points,
                                  std::vector<SVector4>& out, std::vector<uint8_t>& codes) {
    // A quarter has 17 x 17 = 289 vertices per layer at level 0, 17 x 9 = 153 at level 1 and 9 x 9
    // = 81 at level 2. The steps must agree with TileForm's entry lists, or tiles would use
    // vertices left untransformed here.
    const int32_t rowStep = m_lod == 2 ? 2 : 1;
    const int32_t columnStep = m_lod == 0 ? 1 : 2;
    const int32_t layers = m_water ? 2 : 1;
    int32_t transformed = 0;
    for (int32_t q = 0; q < 4; ++q) {
        if (m_quarterVisibility[static_cast<size_t>(q)] == 2) continue;
        const int32_t row0 = (q / 2) * kQuarterCells, column0 = (q % 2) * kQuarterCells;
        points.clear();
        // Both ends are included, so quarters repeat the row or column they share. The loops that
        // write back must run in this same order, since results are matched to vertices by count
        // alone.
        for (int32_t layer = 0; layer < layers; ++layer)
            for (int32_t r = 0; r <= kQuarterCells; r += rowStep)
                for (int32_t c = 0; c <= kQuarterCells; c += columnStep) {
                    const CVector& p = GetPosition(layer, (row0 + r) * kRow + column0 + c);
                    points.push_back({p.x, p.y, p.z, 1.0f});
                }
        const auto count = static_cast<int32_t>(points.size());
        out.resize(points.size());
        codes.assign(points.size(), 0);
        const CBoundingVolume volume = VolumeOf(m_quarterBounds[static_cast<size_t>(q)]);
        int answer = stacks.TransformTerrain(points.data(), out.data(), codes.data(), count, &volume);
        // Folding -1 into 2 makes HasSlot and DrawPage skip the quarter like one out of view.
        if (answer == -1) answer = 2;
        m_quarterVisibility[static_cast<size_t>(q)] = answer;
        if (answer == 2) continue;
        transformed += count;
        size_t at = 0;
        for (int32_t layer = 0; layer < layers; ++layer)
            for (int32_t r = 0; r <= kQuarterCells; r += rowStep)
                for (int32_t c = 0; c <= kQuarterCells; c += columnStep, ++at) {
                    CTerrainVertex& vertex = GetVertex(layer, (row0 + r) * kRow + column0 + c);
                    vertex.transformed[0] = out[at].x;
                    vertex.transformed[1] = out[at].y;
                    vertex.transformed[2] = out[at].z;
                    vertex.transformed[3] = out[at].w;
                    // DrawPage clips only quarters with answer 1; otherwise the code is cleared,
                    // so none is left over from an earlier call.
                    vertex.clip = answer == 1 ? codes[at] : 0;
                }
    }
    return transformed;
}

bool CTerrainSector::HasSlot(int32_t slot) const {
    if (slot < 0 || slot >= GetSlotCount() || m_tiles.empty()) return false;
    for (int32_t q = 0; q < 4; ++q)
        if (m_quarterVisibility[static_cast<size_t>(q)] != 2 && !GetTiles(q, slot).empty()) return true;
    return false;
}

// A seam form goes only to tiles on that edge of the sector. The low seam is tested first, so a
// tile gets one seam form at most; the coarsest level ignores seams.
void CTerrainSector::TileForm(int32_t lod, uint8_t seams, uint8_t edges, std::vector<int32_t>& entries,
                              std::vector<uint16_t>& triangles) {
    if (lod == 0) {
        entries.assign(std::begin(kEntries0), std::end(kEntries0));
        if ((seams & kLowSeam) && (edges & kFirstRow)) Assign(triangles, kLevel0Low);
        else if ((seams & kHighSeam) && (edges & kLastRow)) Assign(triangles, kLevel0High);
        else Assign(triangles, kLevel0);
    } else if (lod == 1) {
        entries.assign(std::begin(kEntries1), std::end(kEntries1));
        if ((seams & kLowSeam) && (edges & kFirstColumn)) Assign(triangles, kLevel1Low);
        else if ((seams & kHighSeam) && (edges & kLastColumn)) Assign(triangles, kLevel1High);
        else Assign(triangles, kLevel1);
    } else {
        entries.assign(std::begin(kEntries2), std::end(kEntries2));
        Assign(triangles, kLevel2);
    }
}

// Gathers the slot's tiles quarter by quarter and draws each quarter with one call, from the
// results Transform stored. Nothing to draw counts as success; only a failed draw returns false.
bool CTerrainSector::DrawPage(CVisualizator& renderer, int32_t slot, STerrainDrawScratch& scratch) {
    if (m_visibility == 2 || slot < 0 || slot >= GetSlotCount()) return true;
    if (m_water) ApplyWaterLevels();
    CTransformLibrary* stacks = renderer.GetTransformLibrary();
    ITLPipeline* pipeline = stacks ? stacks->GetPipeline() : nullptr;
    if (!pipeline) return true;
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t visibility = m_quarterVisibility[static_cast<size_t>(q)];
        const std::vector<STileEntry>& tiles = GetTiles(q, slot);
        if (visibility == 2 || tiles.empty()) continue;
        const std::vector<uint8_t>& edges = GetEdgeFlags(q, slot);
        scratch.vertices.clear();
        scratch.codes.clear();
        scratch.indices.clear();
        for (size_t t = 0; t < tiles.size(); ++t) {
            TileForm(m_lod, m_seams, edges[t], scratch.entries, scratch.triangles);
            // Tile indices count from the tile's own first vertex, so the base is taken before its
            // vertices are added. A tile spans 2 x 2 cells, so 64 cover a quarter; at nine
            // vertices each that is 576, well within 16 bits.
            const auto base = static_cast<uint16_t>(scratch.vertices.size());
            for (int32_t e : scratch.entries) {
                const STileVertexEntry& entry = tiles[t].vertices[static_cast<size_t>(e)];
                // Position and colours come from the shared record but texture coordinates from
                // the tile, so each tile adds its own copy of a vertex.
                const CTerrainVertex& record = m_vertices[static_cast<size_t>(entry.vertex)];
                scratch.vertices.push_back({record.transformed[0], record.transformed[1], record.transformed[2],
                                            record.transformed[3], record.diffuse, record.specular, entry.u,
                                            entry.v});
                scratch.codes.push_back(record.clip);
            }
            for (uint16_t index : scratch.triangles) scratch.indices.push_back(static_cast<uint16_t>(base + index));
        }
        auto vertexCount = static_cast<int32_t>(scratch.vertices.size());
        auto indexCount = static_cast<int32_t>(scratch.indices.size());
        CTLVertex* vertices = scratch.vertices.data();
        const uint16_t* indices = scratch.indices.data();
        if (visibility == 1) {
            // Clipped against the view: new vertices come after the given
            // ones; then only the vertices in use go to the front.
            scratch.vertices.resize(static_cast<size_t>(vertexCount) * kClipGrowth);
            scratch.codes.resize(scratch.vertices.size(), 0);
            scratch.clipped.resize(static_cast<size_t>(indexCount) * kClipGrowth);
            pipeline->ClipTriangles(scratch.vertices.data(), scratch.codes.data(), scratch.indices.data(),
                                    scratch.clipped.data(), vertexCount, indexCount);
            // Holds each vertex's place in the packed list, -1 until its first use. Clipped
            // indices 5, 2, 5, 9 become 0, 1, 0, 2, with three vertices packed.
            scratch.remap.assign(static_cast<size_t>(vertexCount), -1);
            scratch.packed.clear();
            for (int32_t i = 0; i < indexCount; ++i) {
                uint16_t& index = scratch.clipped[static_cast<size_t>(i)];
                int32_t& place = scratch.remap[index];
                if (place < 0) {
                    place = static_cast<int32_t>(scratch.packed.size());
                    scratch.packed.push_back(scratch.vertices[index]);
                }
                index = static_cast<uint16_t>(place);
            }
            vertexCount = static_cast<int32_t>(scratch.packed.size());
            vertices = scratch.packed.data();
            indices = scratch.clipped.data();
        }
        if (indexCount == 0) continue;
        pipeline->CompleteClipped(vertices, vertexCount);
        SetSpecular(renderer, true);
        const int drawn = renderer.DrawTriangles(vertices, vertexCount, indices, indexCount);
        // Switched off before the result is checked, so a failed draw does not leave it on.
        SetSpecular(renderer, false);
        if (!drawn) return false;
    }
    return true;
}

// ---------------------------------------------------------------- water

float CTerrain::Sine(float angle) const {
    return m_sines[static_cast<size_t>(std::lround(angle * (256.0f / kPi)) & 511)];
}

// Stronger waves are higher, faster and longer: the phase gained per unit of ground falls from
// about 1.41 at strength 0 to about 0.71 at strength 1.
void CTerrain::SetWaveStrength(float strength) {
    m_waveStrength = std::clamp(strength, 0.0f, 1.0f);
    m_waveAmplitude = 0.3f * m_waveStrength;
    m_phaseStep = -(0.44879898f / 3.0f) * m_waveStrength;
    const float length = m_waveDirection.Length();
    // Brought to unit length first, so that the scale of an earlier call does not build up; a zero
    // direction is left as it is.
    if (length > 0.0f) m_waveDirection = m_waveDirection * (1.0f / length);
    const float scale = 0.44879898f * (std::asin(1.0f - m_waveStrength) + 1.5715823f);
    m_waveDirection.x *= scale;
    m_waveDirection.y *= scale;
}

void CTerrain::SetWind(const CVector& direction, float strength) {
    // Must be stored first, as SetWaveStrength scales the direction in place.
    m_waveDirection = direction;
    SetWaveStrength(strength);
}

void CTerrain::BuildWaveTables() {
    for (size_t i = 0; i < m_sines.size(); ++i) m_sines[i] = std::sin(static_cast<float>(i) * kPi / 256.0f);
    constexpr int32_t kSide = kSectorVertexRow;
    m_wavePhaseMap.assign(static_cast<size_t>(kSide * kSide), 0.0f);
    uint32_t state = 1;
    for (int32_t n = 0; n < 40; ++n) {
        const int32_t a = platform::CrtRandStep(state), b = platform::CrtRandStep(state),
                      c = platform::CrtRandStep(state);
        // A squared radius from 1 to 25. With radius 3, q is 9: the bump adds pi / 2 at its centre
        // and (1 - 4 / 9) * pi / 2, about 0.87, two cells away.
        const int32_t q = (c % 5 + 1) * (c % 5 + 1);
        const int32_t cx = a % kSide, cy = b % kSide;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const int32_t e = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (e < q)
                    m_wavePhaseMap[static_cast<size_t>(y * kSide + x)] +=
                        (1.0f - static_cast<float>(e) / static_cast<float>(q)) * kPi * 0.5f;
            }
    }
    // Opposite edges agree, so that the map tiles from sector to sector.
    auto at = [this](int32_t x, int32_t y) -> float& { return m_wavePhaseMap[static_cast<size_t>(y * kSide + x)]; };
    // Bumps are cut off at the border, not wrapped, so opposite edges differ until averaged.
    // Corners lie on two edges each and get one common value afterwards.
    for (int32_t i = 1; i < kSide - 1; ++i) {
        const float rows = (at(i, 0) + at(i, kSide - 1)) * 0.5f;
        at(i, 0) = at(i, kSide - 1) = rows;
        const float columns = (at(0, i) + at(kSide - 1, i)) * 0.5f;
        at(0, i) = at(kSide - 1, i) = columns;
    }
    const float corners = (at(0, 0) + at(kSide - 1, 0) + at(0, kSide - 1) + at(kSide - 1, kSide - 1)) * 0.25f;
    at(0, 0) = at(kSide - 1, 0) = at(0, kSide - 1) = at(kSide - 1, kSide - 1) = corners;
}

// Does nothing unless the sector has water and is prepared and waves are switched on. A vertex's
// phase sums its place along the wave direction, the material's time phase and the bump map.
void CTerrainSector::AnimateWater(const CTerrain& terrain, float time) {
    if (!m_water || !(terrain.GetFlags() & kTerrainWaves) || !(m_ready & kSectorPrepared)) return;
    const std::vector<STerrainMaterial>& materials = terrain.GetMaterials();
    const std::vector<float>& phases = terrain.GetWavePhaseMap();
    const float kx = terrain.GetWaveDirection().x, ky = terrain.GetWaveDirection().y;
    const CVector& first = GetPosition(1, 0);
    // Starting from the first vertex's position carries the wave on from sector to sector, and the
    // remainder keeps the sums small. Stepping by kx and ky takes vertices to lie one unit apart.
    float rowPhase = std::fmod(kx * first.x + ky * first.y + kTwoPi, kTwoPi);
    int32_t last = -1;
    float amplitude = 0.0f, glitter = 0.0f, timePhase = 0.0f;
    uint32_t kind = 0;
    const float* colour = nullptr;
    const float drift = 0.05f * time;
    for (int32_t j = 0; j < kRow; ++j, rowPhase += ky) {
        float phase = rowPhase;
        for (int32_t i = 0; i < kRow; ++i, phase += kx) {
            const int32_t index = j * kRow + i;
            CTerrainVertex& vertex = GetVertex(1, index);
            const int32_t m = vertex.waterMaterial;
            // The loop header still advances the phase, so vertices beyond a gap stay in step.
            if (m < 0 || static_cast<size_t>(m) >= materials.size()) continue;
            if (m != last) {
                const STerrainMaterial& material = materials[static_cast<size_t>(m)];
                const float f = material.waveFactor;
                amplitude = terrain.GetWaveAmplitude() * f;
                glitter = terrain.GetWaveStrength() * f * 50.0f;
                kind = material.kind;
                colour = material.colour;
                const float next = std::fmod(terrain.GetWavePhase() * f, kTwoPi);
                // Swaps the old material's time phase for the new one's in both running sums:
                // going from 1.0 to 1.5 adds 0.5 to this vertex and to those that follow.
                phase += next - timePhase;
                rowPhase += next - timePhase;
                timePhase = next;
                last = m;
            }
            const float s = terrain.Sine(phase + phases[static_cast<size_t>(index)]);
            uint32_t rgb = 0;
            // Only the upper half of the wave glitters. With strength, factor and colour all 1,
            // the crest gives a channel 50 of 255.
            if (s >= 0.0f) {
                const auto channel = [&](int32_t c) {
                    return static_cast<uint32_t>(std::clamp(std::lround(s * glitter * colour[c]), 0L, 255L));
                };
                rgb = channel(0) << 16 | channel(1) << 8 | channel(2);
            }
            vertex.specular = (vertex.specular & 0xFF000000u) | rgb;
            if (kind == kStillWater) continue;
            CVector& p = m_positions[static_cast<size_t>(kVertices + index)];
            // Set from the base position, so the motion does not add up over calls. At full
            // strength and a factor of 1 the amplitude is 0.3: up to 0.075 in height and 0.9
            // sideways.
            p.z = vertex.base.z + s * amplitude * 0.25f;
            // A quarter of pi per column repeats every 8 columns, so the first and last columns,
            // 32 apart, shift alike and neighbouring sectors stay joined.
            p.x = vertex.base.x + 3.0f * amplitude * terrain.Sine(static_cast<float>(i) * 0.7853981f + drift);
            p.y = vertex.base.y + 3.0f * amplitude * terrain.Sine(static_cast<float>(j) * 0.7853981f + drift);
        }
    }
}
