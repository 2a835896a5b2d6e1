// Lighting of the ground's vertices: the sun and ambient part (with the
// optional walk towards the sun for self-shadowing), spread over ticks when
// the sun changes, and the dynamic lights linked to the vertices they reach.
#include <algorithm>
#include <cmath>

#include "gfx/light.h"
#include "terrain/terrain.h"

namespace {

// Lights flagged so add to the colour as a specular part.
constexpr uint32_t kAdditiveLight = 0x40;
// A fully opaque water material would make the underwater darkening
// infinite; it stays this large instead.
constexpr float kLargestDarkening = 1e30f;

// Zero and NaN both give +1, so the result is never 0 and can stand as a step direction or as the
// sign of a replaced component.
float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

// Merges by the brighter value of each channel, so overlapping contributions do not add up; the
// alpha of the target is left alone.
void Maximum(SColorValue& into, const SColorValue& c) {
    into.r = std::max(into.r, c.r);
    into.g = std::max(into.g, c.g);
    into.b = std::max(into.b, c.b);
}

// The vertices of the sector (X, Y) that the range covers.
bool Covered(const STerrainRange& range, int32_t x, int32_t y, int32_t& i0, int32_t& j0, int32_t& i1, int32_t& j1) {
    // The range is a run of vertices whose ends are given as sector plus local vertex, so only its
    // outermost sectors are cut; a sector between them is covered from 0 to kSectorCells
    // inclusive.
    if (x < range.x0 || x > range.x1 || y < range.y0 || y > range.y1) return false;
    i0 = x == range.x0 ? range.lx0 : 0;
    j0 = y == range.y0 ? range.ly0 : 0;
    i1 = std::min(x == range.x1 ? range.lx1 : kSectorCells, kSectorCells);
    j1 = std::min(y == range.y1 ? range.ly1 : kSectorCells, kSectorCells);
    // Start and end can fall in the same sector with the start past the end; that counts as not
    // covered.
    return i0 <= i1 && j0 <= j1;
}

} // namespace

// ---------------------------------------------------------------- sector

void CTerrainSector::Light(bool dynamicOnly, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!(m_ready & kSectorPrepared) || !m_terrain) return;
    // The flag is per pass: LightVertexByLights sets it at the first additive light it meets, and
    // from then on the pass writes additive colour into the specular words.
    m_additive = false;
    m_terrain->SetCurrentVertex(this, 0);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kSectorCells);
    y1 = std::min(y1, kSectorCells);
    if (m_water) {
        for (int32_t j = y0; j <= y1; ++j) {
            for (int32_t i = x0; i <= x1; ++i) {
                const int32_t index = j * kRow + i;
                if (GetVertex(1, index).waterMaterial < 0) continue;
                // With dynamicOnly the sun part stored in the vertex by an earlier full pass is
                // reused, which spares the walk towards the sun.
                if (!dynamicOnly) LightVertexBySun(1, index);
                LightVertexByLights(1, index);
            }
        }
    }
    for (int32_t j = y0; j <= y1; ++j) {
        for (int32_t i = x0; i <= x1; ++i) {
            const int32_t index = j * kRow + i;
            // Must come before the sun shading: IsLitBySun starts its walk from the terrain's
            // current sector and vertex, not from the position it is given.
            m_terrain->SetCurrentVertex(this, index);
            if (!dynamicOnly) LightVertexBySun(0, index);
            LightVertexByLights(0, index);
        }
    }
    m_ready |= kSectorLit;
    // Only a pass that recomputed the sun part clears the pending delay; after a dynamic-only pass
    // the stored sun part is as old as before.
    if (!dynamicOnly) m_relightDelay = -1;
}

// Computes the sun and ambient part and keeps it as floats in the vertex's sun field. It does not
// touch the packed colours; LightVertexByLights has to run afterwards to build them.
void CTerrainSector::LightVertexBySun(int32_t layer, int32_t index) {
    CTerrainVertex& r = GetVertex(layer, index);
    const float* ambientColour = m_terrain->GetAmbient();
    SColorValue ambient{ambientColour[0], ambientColour[1], ambientColour[2], 0.0f};
    SColorValue base{r.materialColour[0], r.materialColour[1], r.materialColour[2], 0.0f};
    float factor = 1.0f;
    CLight* sun = m_terrain->GetSun();
    if (layer == 0 && m_water && r.waterDepth >= 0.0f) {
        const CTerrainVertex& water = GetVertex(1, index);
        if (water.waterMaterial >= 0) {
            const STerrainMaterial& m = m_terrain->GetMaterials()[static_cast<size_t>(water.waterMaterial)];
            // Darkening grows with the square of the depth: if kUnderwater times the opacity
            // factor were 0.1, a depth of 2 gives t = 0.4 and keeps 0.6 of the ambient light, and
            // a depth of 4 gives 1.6 and keeps none. The cap keeps t finite, since infinity times
            // a z of 0 below would be NaN.
            const float t = std::min(CTerrain::kUnderwater * m.opacityFactor * r.waterDepth * r.waterDepth,
                                     kLargestDarkening);
            const float keep = std::max(0.0f, 1.0f - t);
            ambient.r *= keep;
            ambient.g *= keep;
            ambient.b *= keep;
            const float z = sun ? sun->GetPosition().z : 0.0f;
            // The sun's share is darkened by its squared z, so the sign of z does not matter and a
            // z of 0 leaves the factor at 1.
            factor = std::max(0.0f, 1.0f - t * z * z);
            base.r = std::max(base.r, water.materialColour[0]);
            base.g = std::max(base.g, water.materialColour[1]);
            base.b = std::max(base.b, water.materialColour[2]);
        }
    }
    SColorValue c = base;
    // The walk is the costly test and stands last, so it runs only for ground vertices of a
    // terrain with the self-shadow flag.
    if (layer == 0 && (m_terrain->GetFlags() & kTerrainSelfShadow) && !m_terrain->IsLitBySun(GetPosition(0, index))) {
        c = {std::min(1.0f, ambient.r + base.r), std::min(1.0f, ambient.g + base.g), std::min(1.0f, ambient.b + base.b),
             0.0f};
    } else {
        // Without a sun c is still the base colour, and the result is the brighter of base and
        // ambient in each channel.
        if (sun) sun->ShadeDirectional(c, factor, base, r.normal);
        Maximum(c, ambient);
    }
    r.sun[0] = c.r;
    r.sun[1] = c.g;
    r.sun[2] = c.b;
}

// Builds the packed colours from the stored sun part and the lights linked to the vertex by
// LinkLight. Since it starts from the stored part and not from the last packed colour, it can be
// repeated whenever a light changes without anything piling up. Lights merge by maximum: 0.5 and
// 0.7 in a channel give 0.7, whatever the order of the links.
void CTerrainSector::LightVertexByLights(int32_t layer, int32_t index) {
    CTerrainVertex& r = GetVertex(layer, index);
    const CVector& p = GetPosition(layer, index);
    SColorValue lit{r.sun[0], r.sun[1], r.sun[2], 0.0f};
    SColorValue additive;
    const SColorValue material{r.materialColour[0], r.materialColour[1], r.materialColour[2], 0.0f};
    float opacityFactor = 0.0f;
    if (layer == 0 && m_water && r.waterDepth >= 0.0f) {
        const int32_t m = GetVertex(1, index).waterMaterial;
        // Stays 0 for dry ground and for ground without a water material above it, which turns the
        // darkening in the loop off.
        if (m >= 0) opacityFactor = m_terrain->GetMaterials()[static_cast<size_t>(m)].opacityFactor;
    }
    for (CTerrainLightLink* link = r.lights; link; link = link->next) {
        const CLight& light = *link->light;
        const CVector v = light.GetPosition() - p;
        const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A light exactly at the vertex has no direction; the test avoids dividing by zero.
        const CVector direction = distance > 0.0f ? CVector(v.x / distance, v.y / distance, v.z / distance) : CVector();
        float factor = 1.0f;
        if (opacityFactor > 0.0f) {
            const float t = std::min(opacityFactor * r.waterDepth * r.waterDepth, kLargestDarkening);
            // Light coming straight down is darkened the most, light arriving level not at all, as
            // only the z part of the direction counts.
            factor = std::max(0.0f, 1.0f - t * direction.z * direction.z * CTerrain::kUnderwater);
        }
        SColorValue c;
        light.ShadePoint(c, factor, material, direction, r.normal, distance);
        if (light.GetFlags() & kAdditiveLight) {
            Maximum(additive, c);
            m_additive = true;
        } else {
            Maximum(lit, c);
        }
    }
    SColorValue colour = lit;
    // Additive light goes into the diffuse colour too, besides the specular word written below.
    Maximum(colour, additive);
    // Packed as alpha, red, green, blue from the top byte down: alpha 255 with the colour (1, 0.5,
    // 0) gives 0xFFFF7F00.
    r.diffuse = static_cast<uint32_t>(r.materialAlpha) << 24 | static_cast<uint32_t>(Byte(colour.r)) << 16 |
                static_cast<uint32_t>(Byte(colour.g)) << 8 | Byte(colour.b);
    const uint32_t fog = static_cast<uint32_t>(m_terrain->GetBorderFog(p));
    // The border fog travels in the alpha byte of the specular colour, where Direct3D's fixed
    // pipeline takes the vertex fog factor from.
    r.specular = fog << 24;
    if (m_additive)
        r.specular |= static_cast<uint32_t>(Byte(additive.r)) << 16 | static_cast<uint32_t>(Byte(additive.g)) << 8 |
                      Byte(additive.b);
}

// ---------------------------------------------------------------- terrain

void CTerrain::DeriveSunWalk() {
    // Cleared first, so that without a sun the walk has no steps.
    m_sunWalk = CVector();
    m_stepsX = m_stepsY = 0;
    if (!m_sun) return;
    const CVector& direction = m_sun->Desc().direction;
    // The light's direction points away from the sun; the walk goes the other way, towards it.
    CVector d(-direction.x, -direction.y, -direction.z);
    // Components nearer to 0 than 0.01 become 0.01 with their sign kept, so the slopes below never
    // divide by zero. The negated comparison also catches NaN.
    for (float* c : {&d.x, &d.y, &d.z})
        if (!(std::fabs(*c) >= 0.01f)) *c = 0.01f * Sign(*c);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    m_sunWalk = CVector(d.x / length, d.y / length, d.z / length);
    // Height gained per unit travelled along the axis. For a light direction of (-0.6, 0, -0.8)
    // the walk has x = 0.6 and z = 0.8 before normalizing, so the X slope is about 1.33; y is
    // raised to 0.01, which makes the Y slope about 80.
    m_slopeX = m_sunWalk.z / m_sunWalk.x;
    m_slopeY = m_sunWalk.z / m_sunWalk.y;
    m_stepsX = static_cast<int32_t>(std::lround(kWalkLength * m_sunWalk.x));
    m_stepsY = static_cast<int32_t>(std::lround(kWalkLength * m_sunWalk.y));
}

// Walks over the ground's vertices towards the sun and answers false as soon as one stands above
// the ray. The start comes from SetCurrentVertex, so the caller must have set it to the vertex
// being lit; the position only supplies the starting height.
bool CTerrain::IsLitBySun(const CVector& position) {
    if (!m_sun || !m_currentSector) return true;
    const float sx = m_stepsX != 0 ? Sign(static_cast<float>(m_stepsX)) : Sign(m_slopeX);
    const float sy = m_stepsY != 0 ? Sign(static_cast<float>(m_stepsY)) : Sign(m_slopeY);
    const float fx = sx * m_slopeX, fy = sy * m_slopeY;
    // An axis with steps has a negative rise only when the way to the sun leads downwards: the sun
    // is below the horizon and nothing is lit.
    if (fx < 0.0f || fy < 0.0f) return false;
    const int32_t ax = std::abs(m_stepsX), ay = std::abs(m_stepsY);
    const int32_t n = std::max(ax, ay);
    const int32_t stepX = static_cast<int32_t>(sx), stepY = static_cast<int32_t>(sy);
    CTerrainSector* sector = m_currentSector;
    int32_t x = sector->GetX(), y = sector->GetY();
    int32_t i = m_currentVertex % kSectorVertexRow, j = m_currentVertex / kSectorVertexRow;
    float h = position.z;
    int32_t e = 0;
    // Moves one vertex along an axis, into the neighbouring sector past its
    // edge; false when that sector cannot be had.
    const auto step = [&](int32_t& local, int32_t& index, int32_t by) {
        local += by;
        if (local > kSectorCells) {
            // Neighbouring sectors share their edge vertices: local kSectorCells here is local 0
            // there. The walk therefore enters at 1, or at kSectorCells - 1 when going down, so as
            // not to visit the same vertex twice.
            local = 1;
            ++index;
        } else if (local < 0) {
            local = kSectorCells - 1;
            --index;
        } else {
            return 0;
        }
        return 1;
    };
    for (int32_t round = 0; round < n; ++round) {
        // The comparison is strict, so the first round, which looks at the starting vertex itself,
        // does not make it shadow itself.
        if (sector->GetPosition(0, j * kSectorVertexRow + i).z > h) return false;
        bool changed = false;
        // An integer line walk in which e decides which axes move. With ax = 4 and ay = 2, e runs
        // 0, -4, 0, -4, 0 over the four rounds: X moves in each, Y in the first and third, which
        // gives the 4 and 2 steps wanted.
        if (e <= 2 * ax - ay) {
            changed = step(i, x, stepX) != 0;
            h += fx;
            e += 2 * ay;
        }
        // A round that crossed a sector edge in X leaves Y for later, so only one sector
        // coordinate changes before the new sector is fetched.
        if (!changed && !(e < ax && ax > ay)) {
            changed = step(j, y, stepY) != 0;
            h += fy;
            e -= 2 * ax;
        }
        if (changed) {
            sector = GetSector(x, y, kSectorLoaded, true);
            // Where there is no further sector nothing can block the ray, so the vertex counts as
            // lit.
            if (!sector) return true;
        }
    }
    return true;
}

void CTerrain::SetSun(CLight* sun, const float (&ambient)[4]) {
    std::copy(std::begin(ambient), std::end(ambient), m_ambient);
    m_sun = sun;
    m_sunGiven = true;
    // Has to follow the assignment of m_sun, whose direction it reads.
    DeriveSunWalk();
    // Without a period every cached sector loses its lit mark at once; otherwise the lit ones are
    // given staggered delays below.
    if (m_relightPeriod <= 0) {
        for (auto& sector : m_cache) sector->ClearReadiness(kSectorLit);
        return;
    }
    std::vector<CTerrainSector*> lit;
    for (auto& sector : m_cache)
        if (sector->GetReadiness() & kSectorLit) lit.push_back(sector.get());
    if (lit.empty()) return;
    // Row by row, then by X, so the new light sweeps over the map in a steady order instead of
    // that of the cache.
    std::sort(lit.begin(), lit.end(), [](const CTerrainSector* a, const CTerrainSector* b) {
        return a->GetY() != b->GetY() ? a->GetY() < b->GetY() : a->GetX() < b->GetX();
    });
    // Spreads the delays from 0 to below the period. A period of 10 with 4 lit sectors gives steps
    // of 2.25 and delays of 0, 2, 4 and 7 (4.5 rounds to the even 4). The early return above keeps
    // the divisor from being 0.
    const float step = static_cast<float>(m_relightPeriod - 1) / static_cast<float>(lit.size());
    float s = 0.0f;
    for (CTerrainSector* sector : lit) {
        sector->ScheduleRelight(static_cast<int32_t>(std::nearbyint(s)));
        s += step;
    }
}

// Keeps one directional light of the terrain's own and reuses it for each change; it is placed
// before SetSun, which derives the walk from its direction.
void CTerrain::Relight(const CVector& sunDirection, const float (&sun)[4], const float (&ambient)[4]) {
    if (!m_daySun) m_daySun = std::make_unique<CLight>();
    m_daySun->PlaceDirectional(SColorValue{sun[0], sun[1], sun[2], sun[3]}, sunDirection);
    SetSun(m_daySun.get(), ambient);
}

void CTerrain::SetRelightPeriod(int32_t ticks) {
    m_relightPeriod = ticks;
    // A negative period stops the countdown. Otherwise it is only ever raised: with a period of
    // 10, a countdown of 3 becomes 10 and one of 20 stays.
    if (ticks < 0) m_relightCountdown = -1;
    else if (m_relightCountdown < ticks) m_relightCountdown = ticks;
}

// Turns the square around a light into a vertex range. With an offset the square is stretched
// towards the movement, covering both the old and the new place: x = 10, range 5 and offset -3
// give 2 to 15. It may include vertices out of reach; LinkLight tests the real distance.
STerrainRange CTerrain::GetLightRange(const CLight& light, const CVector* offset) const {
    STerrainRange range;
    if (!m_loaded) return range;
    const CVector& p = light.GetPosition();
    // The bound keeps the later conversions to integers within their range.
    const float r = std::clamp(light.Desc().range, 0.0f, 1e6f);
    float lowX = p.x - r, lowY = p.y - r, highX = p.x + r, highY = p.y + r;
    if (offset) {
        (offset->x < 0.0f ? lowX : highX) += offset->x;
        (offset->y < 0.0f ? lowY : highY) += offset->y;
    }
    const auto low = [&](float v, float size, int32_t& sector, int32_t& local) {
        const int32_t g = static_cast<int32_t>(std::clamp(v, 0.0f, size));
        sector = g / kSectorCells;
        local = g - kSectorCells * sector;
        // A vertex on a shared edge exists in both sectors. Starting at the last vertex of the
        // lower sector takes in both copies, which would otherwise get different light and show a
        // seam.
        if (local == 0 && sector > 0) {
            --sector;
            local = kSectorCells;
        }
    };
    const auto high = [&](float v, int32_t& sector, int32_t& local) {
        const int32_t g = static_cast<int32_t>(std::clamp(v + 0.5f, -1e6f, 1e6f));
        // A range that ends before the map gets sector -1, which leaves the callers' loops with
        // nothing to do.
        if (g < 0) {
            sector = -1;
            local = 0;
            return;
        }
        sector = g / kSectorCells;
        local = g - kSectorCells * sector;
    };
    low(lowX, m_width, range.x0, range.lx0);
    low(lowY, m_height, range.y0, range.ly0);
    high(highX, range.x1, range.lx1);
    high(highY, range.y1, range.ly1);
    return range;
}

// Brings the links of one sector in line with a light at the given position, which need not be
// where the light is now; MoveLight relies on that. Vertices that are now out of reach lose their
// link in the same pass, and looking the link up first prevents duplicates.
void CTerrain::LinkLight(CTerrainSector& sector, CLight* light, const CVector& position, const STerrainRange& range,
                         bool unlink) {
    int32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
    if (!Covered(range, sector.GetX(), sector.GetY(), i0, j0, i1, j1)) return;
    // Distances are compared squared, without a root; a vertex at exactly the light's range is not
    // linked.
    const float reach = light->Desc().range * light->Desc().range;
    for (int32_t j = j0; j <= j1; ++j) {
        for (int32_t i = i0; i <= i1; ++i) {
            const int32_t index = j * kSectorVertexRow + i;
            CTerrainVertex& vertex = sector.GetVertex(0, index);
            CTerrainLightLink* link = CTerrainLightLinkPool::Find(vertex.lights, light);
            const CVector d = sector.GetPosition(0, index) - position;
            if (unlink || d.x * d.x + d.y * d.y + d.z * d.z >= reach) {
                if (link) m_links.Unlink(vertex.lights, link);
            } else if (!link) {
                m_links.Link(vertex.lights, light);
            }
        }
    }
}

// Only makes links; the colours change when the sector's Light runs afterwards.
void CTerrain::LightSectorByLights(CTerrainSector& sector) {
    for (auto& [key, entry] : m_lights) {
        (void)key;
        LinkLight(sector, entry.light, entry.light->GetPosition(), entry.range, false);
    }
}

void CTerrain::RelightRange(const STerrainRange& range) {
    for (int32_t y = std::max(range.y0, 0); y <= range.y1 && y < m_down; ++y) {
        for (int32_t x = std::max(range.x0, 0); x <= range.x1 && x < m_across; ++x) {
            CTerrainSector* sector = GetSector(x, y, kSectorLit, false);
            int32_t i0 = 0, j0 = 0, i1 = 0, j1 = 0;
            // Dynamic part only: the stored sun part of a sector that is already lit stays valid.
            if (sector && Covered(range, x, y, i0, j0, i1, j1)) sector->Light(true, i0, j0, i1, j1);
        }
    }
}

void CTerrain::AddLight(CLight* light) {
    if (!m_loaded || !light) return;
    // The map holds one reference per entry. Taking it first also keeps a light alive that is
    // added again under its own key, as the old entry's reference is released further down.
    light->AddRef();
    const STerrainRange range = GetLightRange(*light, nullptr);
    auto [place, added] = m_lights.try_emplace(light->GetKey(), SLightEntry{light, range});
    if (!added) {
        // A light of the same key is replaced: its links go with it.
        CLight* old = place->second.light;
        for (auto& sector : m_cache)
            if (sector->GetReadiness() & kSectorPrepared) LinkLight(*sector, old, old->GetPosition(), place->second.range, true);
        place->second = SLightEntry{light, range};
        old->Release();
    }
    for (int32_t y = std::max(range.y0, 0); y <= range.y1 && y < m_down; ++y)
        for (int32_t x = std::max(range.x0, 0); x <= range.x1 && x < m_across; ++x)
            if (CTerrainSector* sector = GetSector(x, y, kSectorPrepared, false))
                LinkLight(*sector, light, light->GetPosition(), range, false);
    // Relighting reads the links, so it comes after they are made.
    RelightRange(range);
}

void CTerrain::RemoveLight(CLight* light) {
    if (!light) return;
    auto place = m_lights.find(light->GetKey());
    // A different light that has taken over the key is left alone.
    if (place == m_lights.end() || place->second.light != light) return;
    // Copied, since erasing the entry destroys it.
    const STerrainRange range = place->second.range;
    m_lights.erase(place);
    for (int32_t y = std::max(range.y0, 0); y <= range.y1 && y < m_down; ++y)
        for (int32_t x = std::max(range.x0, 0); x <= range.x1 && x < m_across; ++x)
            if (CTerrainSector* sector = GetSector(x, y, kSectorPrepared, false))
                LinkLight(*sector, light, light->GetPosition(), range, true);
    RelightRange(range);
    // Last, because unlinking above still uses the light.
    light->Release();
}

void CTerrain::MoveLight(CLight* light, const CVector& offset) {
    if (!m_loaded || !light) return;
    auto place = m_lights.find(light->GetKey());
    if (place == m_lights.end() || place->second.light != light) return;
    // Covers both places, so one pass drops the links left behind and makes the new ones.
    const STerrainRange range = GetLightRange(*light, &offset);
    place->second.range = range;
    const CVector old = light->GetPosition();
    const CVector moved = old + offset;
    for (int32_t y = std::max(range.y0, 0); y <= range.y1 && y < m_down; ++y)
        for (int32_t x = std::max(range.x0, 0); x <= range.x1 && x < m_across; ++x)
            if (CTerrainSector* sector = GetSector(x, y, kSectorPrepared, false))
                LinkLight(*sector, light, moved, range, false);
    // The shading reads the light's own position, so the light stands at its new place just for
    // the relighting and the new range. It is put back afterwards: moving it for good is left to
    // the caller, while the stored range already fits the new place.
    light->SetPosition(moved);
    RelightRange(range);
    place->second.range = GetLightRange(*light, nullptr);
    light->SetPosition(old);
}

// A light of another class becomes null in the cast, and the overload above ignores null.
void CTerrain::AddLight(ILight* light) { AddLight(dynamic_cast<CLight*>(light)); }

void CTerrain::RemoveLight(ILight* light) { RemoveLight(dynamic_cast<CLight*>(light)); }

void CTerrain::MoveLight(ILight* light, const CVector& offset) { MoveLight(dynamic_cast<CLight*>(light), offset); }
