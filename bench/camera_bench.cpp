// The camera: 10,000 updates on a generated zone of 8 x 8 sectors, scrolling
// and turning over rolling ground (each update samples the ground around the
// focus and the camera and asks for the objects near it). The run checks
// that the zone loaded and that the camera moved.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "bench_main.h"
#include "client/camera.h"
#include "dmmap/map_source.h"
#include "reswriter/res_writer.h"
#include "terrain/terrain.h"

namespace {

constexpr int32_t kSectors = 8;
constexpr int kUpdates = 10000;

const std::string& ZonePack() {
    static const std::string path = [] {
        SZoneMapFile map;
        map.maxHeight = 40.0f;
        map.sectorsAcross = map.sectorsDown = kSectors;
        map.pageCount = 1;
        map.textureSize = 512;
        map.tileSize = 64;
        map.materials.resize(1);
        map.tileMaterials.assign(64, 0);
        std::vector<reswriter::ArchiveEntry> entries = {{"camera.mp", mapwriter::WriteZoneMapFile(map)}};
        for (int32_t sy = 0; sy < kSectors; ++sy) {
            for (int32_t sx = 0; sx < kSectors; ++sx) {
                mapwriter::SectorImage image;
                for (int32_t j = 0; j < 33; ++j) {
                    for (int32_t i = 0; i < 33; ++i) {
                        const float x = static_cast<float>(32 * sx + i), y = static_cast<float>(32 * sy + j);
                        const float z = 8.0f + 4.0f * std::sin(x * 0.09f) * std::cos(y * 0.07f);
                        image.ground[static_cast<size_t>(j * 33 + i)] = {0, 0, EncodeSectorHeight(z, 40.0f),
                                                                         PackSectorNormal(0, 0, 1)};
                    }
                }
                entries.push_back({SectorFileName("camera", sx, sy), mapwriter::WriteSectorFile(image)});
            }
        }
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "dm_camera_bench.mpr";
        // A pack that could not be written names no file: the load fails.
        return reswriter::WriteArchive(file, entries) ? file.string() : std::string();
    }();
    return path;
}

// The terrain as the camera's world.
class TerrainWorld : public ICameraWorld {
public:
    explicit TerrainWorld(CTerrain& terrain) : m_terrain(terrain) {}
    bool HasTerrain() const override { return true; }
    float GetWidth() const override { return m_terrain.GetWidth(); }
    float GetHeight() const override { return m_terrain.GetHeight(); }
    float GetSurfaceHeight(float x, float y) override {
        float ground = 0.0f, depth = 0.0f;
        m_terrain.GroundAndDepth(x, y, ground, depth);
        return ground + depth;
    }

private:
    CTerrain& m_terrain;
};

void BM_CameraUpdates(benchmark::State& state) {
    CTerrain terrain;
    terrain.Create();
    if (!dm_bench::Check(state, terrain.LoadMap(ZonePack(), "rozuv", false) == 1, "the generated zone did not load")) {
        terrain.Destroy();
        return;
    }
    TerrainWorld world(terrain);
    SCameraSettings settings;
    CCamera camera;
    camera.Create();
    camera.SetWorld(&world);
    camera.Setup(&settings, 2.0f, 100.0f, CCamera::kFieldOfView);
    camera.SetFixed(false);
    camera.SetFocus(CVector(128.0f, 128.0f, 0.0f));
    const CVector start = camera.Position();
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            // Scroll in a slow circle while turning and pitching.
            const float a = static_cast<float>(i) * 0.002f;
            camera.SetScrollSpeed(std::cos(a), std::sin(a));
            camera.SetRotateSpeed(0.02f);
            camera.SetPitchSpeed(i % 400 < 200 ? 0.01f : -0.01f);
            camera.Update(1.0f);
            terrain.Segment();
        }
        benchmark::DoNotOptimize(camera.Position());
    }
    const bool moved = (camera.Position() - start).Length() > 1.0f;
    // Seconds per update (shown with its SI prefix, "u" for microseconds).
    state.counters["per_update"] = benchmark::Counter(
        kUpdates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    terrain.Destroy();
    dm_bench::Check(state, moved, "the camera did not move");
}
BENCHMARK(BM_CameraUpdates)->Unit(benchmark::kMillisecond);

} // namespace

DM_BENCHMARK_MAIN();
