// Terrain lighting: the relighting of one whole sector by the sun, with
// self-shadowing on and off, and 50 point lights moving every tick over a
// generated zone of 16 x 16 sectors. Counters: heap allocations per relight
// or tick once warm (the goal is none). Each checks that the zone loaded,
// that the relit sector came out lit and coloured, and that the moving lights
// stayed linked into the ground.
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "bench_main.h"
#include "dmmap/map_source.h"
#include "gfx/light.h"
#include "reswriter/res_writer.h"
#include "terrain/terrain.h"

using dm_bench::g_allocations;
using dm_bench::g_counting;

namespace {

constexpr int32_t kSectors = 16;

// A rolling zone with a lake, written once as a pack.
const std::string& ZonePack() {
    static const std::string path = [] {
        SZoneMapFile map;
        map.maxHeight = 40.0f;
        map.sectorsAcross = map.sectorsDown = kSectors;
        map.pageCount = 1;
        map.textureSize = 512;
        map.tileSize = 64;
        map.materials.resize(1);
        map.materials[0].kind = 2;
        map.materials[0].opacity = 0.6f;
        map.tileMaterials.assign(64, 0);
        std::vector<reswriter::ArchiveEntry> entries = {{"bench.mp", mapwriter::WriteZoneMapFile(map)}};
        for (int32_t sy = 0; sy < kSectors; ++sy) {
            for (int32_t sx = 0; sx < kSectors; ++sx) {
                mapwriter::SectorImage image;
                const bool lake = sx < 4 && sy < 4;
                if (lake) image.flags = kSectorWaterLayer;
                for (int32_t j = 0; j < 33; ++j) {
                    for (int32_t i = 0; i < 33; ++i) {
                        const float x = static_cast<float>(32 * sx + i), y = static_cast<float>(32 * sy + j);
                        const float z = 8.0f + 4.0f * std::sin(x * 0.09f) * std::cos(y * 0.07f) + 2.0f * std::sin(x * 0.31f);
                        const float dzx = 0.36f * std::cos(x * 0.09f) * std::cos(y * 0.07f) + 0.62f * std::cos(x * 0.31f);
                        const float dzy = -0.28f * std::sin(x * 0.09f) * std::sin(y * 0.07f);
                        const float length = std::sqrt(dzx * dzx + dzy * dzy + 1.0f);
                        const size_t at = static_cast<size_t>(j * 33 + i);
                        image.ground[at] = {0, 0, EncodeSectorHeight(z, 40.0f),
                                            PackSectorNormal(-dzx / length, -dzy / length, 1.0f / length)};
                        if (lake) image.water[at] = {0, 0, EncodeSectorHeight(9.0f, 40.0f), PackSectorNormal(0, 0, 1)};
                    }
                }
                if (lake) image.waterMaterials.fill(0);
                entries.push_back({SectorFileName("bench", sx, sy), mapwriter::WriteSectorFile(image)});
            }
        }
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "dm_terrain_bench.mpr";
        // A pack that could not be written names no file: the load fails.
        return reswriter::WriteArchive(file, entries) ? file.string() : std::string();
    }();
    return path;
}

struct SZone {
    CTerrain terrain;
    CLight sun;
    const float ambient[4] = {0.2f, 0.2f, 0.25f, 1.0f};
    bool loaded = false;

    explicit SZone(bool selfShadow) {
        terrain.Create();
        loaded = terrain.LoadMap(ZonePack(), "rozuv", false) == 1;
        uint32_t flags = terrain.GetFlags() & ~kTerrainAmbientSounds;
        terrain.SetFlags(selfShadow ? flags | kTerrainSelfShadow : flags & ~kTerrainSelfShadow);
        sun.Create();
        sun.PlaceDirectional({0.9f, 0.85f, 0.7f, 1.0f}, CVector(-0.5f, -0.3f, -0.6f));
        terrain.SetSun(&sun, ambient);
    }
    ~SZone() { terrain.Destroy(); }
};

void BM_RelightSector(benchmark::State& state) {
    SZone zone(state.range(0) != 0);
    if (!dm_bench::Check(state, zone.loaded, "the generated zone did not load")) return;
    // A sector inside the zone, its neighbours cached for the walk.
    for (int32_t y = 5; y <= 8; ++y)
        for (int32_t x = 5; x <= 8; ++x) zone.terrain.GetSector(x, y, kSectorLit, true);
    CTerrainSector* sector = zone.terrain.GetSector(6, 6, kSectorLit, true);
    if (!dm_bench::Check(state, sector != nullptr, "the zone has no sector (6, 6)")) return;
    bool lit = true;
    g_allocations = 0;
    for (auto _ : state) {
        g_counting = true;
        sector->ClearReadiness(kSectorLit);
        lit = (sector->MakeReady(kSectorLit, zone.terrain) & kSectorLit) != 0 && lit;
        g_counting = false;
        benchmark::DoNotOptimize(sector->GetVertex(0, 500).diffuse);
    }
    // The sun and the ambient light give every ground vertex some colour.
    if (!dm_bench::Check(state, lit, "the relit sector did not come out lit")) return;
    if (!dm_bench::Check(state, (sector->GetVertex(0, 500).diffuse & 0xFFFFFF) != 0, "the relit ground is black"))
        return;
    state.counters["allocs_per_relight"] =
        static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RelightSector)->Arg(0)->Arg(1)->ArgName("self_shadow")->Unit(benchmark::kMicrosecond);

void BM_MovingLights(benchmark::State& state) {
    SZone zone(false);
    if (!dm_bench::Check(state, zone.loaded, "the generated zone did not load")) return;
    for (int32_t y = 0; y < kSectors; ++y)
        for (int32_t x = 0; x < kSectors; ++x) zone.terrain.GetSector(x, y, kSectorLit, true);
    std::vector<CLight> lights(50);
    for (size_t i = 0; i < lights.size(); ++i) {
        CLight& light = lights[i];
        light.Create();
        light.SetKey(static_cast<int32_t>(i) + 1);
        light.Place(SColorValue{1.0f, 0.6f, 0.3f, 1.0f},
                    CVector(40.0f + 80.0f * static_cast<float>(i % 6), 40.0f + 70.0f * static_cast<float>(i / 6), 10.0f));
        light.SetRange(6.0f);
        if (i % 5 == 0) light.SetFlags(light.GetFlags() | 0x40);
        zone.terrain.AddLight(&light);
    }
    int64_t tick = 0;
    const auto step = [&] {
        for (size_t i = 0; i < lights.size(); ++i) {
            const float phase = static_cast<float>(tick) * 0.05f + static_cast<float>(i);
            const CVector offset(0.6f * std::cos(phase), 0.6f * std::sin(phase), 0.0f);
            zone.terrain.MoveLight(&lights[i], offset);
            lights[i].SetPosition(lights[i].GetPosition() + offset);
        }
        zone.terrain.Segment();
        ++tick;
    };
    for (int i = 0; i < 200; ++i) step();  // warm-up: the link pools reach their size
    g_allocations = 0;
    for (auto _ : state) {
        g_counting = true;
        step();
        g_counting = false;
    }
    state.counters["allocs_per_tick"] =
        static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
    // Every light still belongs to the terrain and reaches the sectors under it.
    const size_t held = zone.terrain.GetLightCount();
    const int32_t links = zone.terrain.GetLinkPool().GetLinksInUse();
    for (CLight& light : lights) zone.terrain.RemoveLight(&light);
    if (!dm_bench::Check(state, held == lights.size(), "the terrain lost some of the moving lights")) return;
    dm_bench::Check(state, links >= static_cast<int32_t>(lights.size()), "the moving lights are not linked into the ground");
}
BENCHMARK(BM_MovingLights)->Unit(benchmark::kMicrosecond);

} // namespace

DM_BENCHMARK_MAIN();
