// Speed of the transform pipeline on an 800 by 600 view:
// - transform only: blocks wholly inside, to screen form;
// - transform and light: the same positions transformed, lit by the scene
//   light and four point lights, assembled into vertices and fogged by the
//   post-pass (what a lit figure costs per vertex);
// - clipping: a grid of triangles that crosses the screen edges and the near
//   plane, transformed to clip form, clipped and completed.
// Counters: vertices per second; for clipping, input triangles per second and
// the triangles among them that were cut (crossing the view volume) per second.
// Each run checks its output: every position of the sphere on the screen,
// the lit vertices coloured, the grid's triangles cut and kept.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_main.h"
#include "core/aligned_array.h"
#include "gfx/light.h"
#include "gfx/transform_library.h"

namespace {

constexpr float kFov = 0.8975979f;

class Camera final : public ICameraClipSource {
public:
    void GetClipValues(float& nearClip, float& farClip, float& fieldOfView) const override {
        nearClip = 1.0f;
        farClip = 100.0f;
        fieldOfView = kFov;
    }
};

// A view from the origin along +z with a small object turn on the stacks.
struct View {
    View() : pipeline(CreateTLPipeline()), library(pipeline.get()) {
        library.SetupViewStacks(Camera(), platform::Rect{0, 0, 800, 600});
        CMatrix object = CMatrix::Identity();
        const float c = std::cos(0.3f), s = std::sin(0.3f);
        object.m[0][0] = c;
        object.m[0][1] = -s;
        object.m[1][0] = s;
        object.m[1][1] = c;
        object.m[2][3] = 30.0f;
        library.PushMultiplied(object, kScreenStack);
        library.PushMultiplied(object, kClipStack);
        pipeline->SetFogRange(25.0f, 40.0f);
    }
    std::unique_ptr<ITLPipeline> pipeline;
    CTransformLibrary library;
};

// Positions on a sphere of radius 8 around the object's origin (inside the
// view at depth 30), with their outward normals.
struct Mesh {
    explicit Mesh(int32_t positions) {
        const int32_t blocks = (positions + 3) / 4;
        vertexBlocks.SetSize(blocks);
        normalBlocks.SetSize(blocks);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> height(-1.0f, 1.0f);
        for (int32_t i = 0; i < blocks * 4; ++i) {
            const float a = angle(rng), h = height(rng), r = std::sqrt(1.0f - h * h);
            const float nx = r * std::cos(a), ny = r * std::sin(a), nz = h;
            SVertexBlock& v = vertexBlocks[i / 4];
            SVertexBlock& n = normalBlocks[i / 4];
            v.x[i % 4] = 8.0f * nx;
            v.y[i % 4] = 8.0f * ny;
            v.z[i % 4] = 8.0f * nz;
            v.w[i % 4] = 1.0f;
            n.x[i % 4] = nx;
            n.y[i % 4] = ny;
            n.z[i % 4] = nz;
            n.w[i % 4] = 0.0f;
            pairs.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(i)});
        }
        transformed.SetSize(blocks * 4);
        vertices.SetSize(blocks * 4);
        diffuse.assign(static_cast<size_t>(blocks) * 4, 0);
    }
    int32_t Positions() const { return vertexBlocks.GetSize() * 4; }

    CAlignedArray<SVertexBlock> vertexBlocks;
    CAlignedArray<SVertexBlock> normalBlocks;
    std::vector<SLightingPair> pairs;
    CAlignedArray<SVector4> transformed;
    CAlignedArray<CTLVertex> vertices;
    std::vector<uint32_t> diffuse;
};

// Whether every transformed position lies on the 800 x 600 screen, in front
// of the eye.
bool AllOnScreen(Mesh& mesh) {
    for (int32_t i = 0; i < mesh.Positions(); ++i) {
        const SVector4& p = mesh.transformed[i];
        if (!(p.x >= 0.0f && p.x <= 800.0f && p.y >= 0.0f && p.y <= 600.0f && p.w > 0.0f)) return false;
    }
    return true;
}

// The scene light and four point lights around the sphere.
struct Lights {
    Lights() {
        CMaterial material;
        material.Block().diffuse = {0.8f, 0.7f, 0.6f, 1.0f};
        sun.PlaceDirectional({1.0f, 1.0f, 0.9f, 0.0f}, CVector(5.0f, 5.0f, -8.0f));
        sun.ObjectDirection() = CVector(5.0f, 5.0f, -8.0f).Normalized();
        sun.LightMaterial(material, 1.0f);
        for (int k = 0; k < 4; ++k) {
            point[k].Place({0.5f, 0.4f, 0.3f, 0.0f}, CVector());
            point[k].WorldPosition() = CVector(k & 1 ? 10.0f : -10.0f, k & 2 ? 10.0f : -10.0f, 4.0f);
            point[k].SetRange(20.0f);
            point[k].LightMaterial(material, 1.0f);
            list[k] = &point[k];
        }
    }
    CLight sun;
    CLight point[4];
    CLight* list[4];
};

void BM_TransformInside(benchmark::State& state) {
    View view;
    Mesh mesh(static_cast<int32_t>(state.range(0)));
    const CMatrix& screen = view.library.GetTop(kScreenStack);
    for (auto _ : state) {
        view.pipeline->Transform(screen, mesh.vertexBlocks.GetData(), mesh.transformed.GetData(),
                                 mesh.vertexBlocks.GetSize());
        benchmark::DoNotOptimize(mesh.transformed.GetData());
        benchmark::ClobberMemory();
    }
    if (!dm_bench::Check(state, AllOnScreen(mesh), "a position of the sphere was not transformed onto the screen"))
        return;
    state.counters["vertices/s"] =
        benchmark::Counter(double(mesh.Positions()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformInside)->Arg(4096)->Arg(65536);

void BM_TransformAndLight(benchmark::State& state) {
    View view;
    Mesh mesh(static_cast<int32_t>(state.range(0)));
    Lights lights;
    view.pipeline->SetLight(&lights.sun);
    view.pipeline->SetAmbient(0.2f, 0.2f, 0.2f);
    const float emissive[3] = {0.0f, 0.0f, 0.0f};
    const CMatrix& screen = view.library.GetTop(kScreenStack);
    const int32_t n = mesh.Positions();
    for (auto _ : state) {
        view.pipeline->Transform(screen, mesh.vertexBlocks.GetData(), mesh.transformed.GetData(),
                                 mesh.vertexBlocks.GetSize());
        view.pipeline->LightVertices(mesh.vertexBlocks.GetData(), mesh.normalBlocks.GetData(), mesh.diffuse.data(),
                                     mesh.pairs.data(), n, lights.list, 4, emissive);
        for (int32_t i = 0; i < n; ++i) {
            CTLVertex& v = mesh.vertices[i];
            const SVector4& p = mesh.transformed[i];
            v.sx = p.x;
            v.sy = p.y;
            v.sz = p.z;
            v.rhw = p.w;
            v.diffuse = mesh.diffuse[static_cast<size_t>(i)];
            v.specular = 0xFF000000;
        }
        view.pipeline->PostPass(mesh.vertices.GetData(), n);
        benchmark::DoNotOptimize(mesh.vertices.GetData());
        benchmark::ClobberMemory();
    }
    view.pipeline->SetLight(nullptr);
    if (!dm_bench::Check(state, AllOnScreen(mesh), "a position of the sphere was not transformed onto the screen"))
        return;
    int32_t lit = 0;
    for (uint32_t colour : mesh.diffuse) lit += (colour & 0xFFFFFF) != 0 ? 1 : 0;
    if (!dm_bench::Check(state, lit * 2 > n, "most vertices came out unlit")) return;
    state.counters["vertices/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformAndLight)->Arg(4096)->Arg(65536);

// A grid of g x g cells (two triangles each) in the plane z = 0 of the object
// space, 60 units wide around the origin: at depth 30 it overhangs every edge
// of the screen, and turned back it crosses the near plane.
void BM_ClipTriangles(benchmark::State& state) {
    View view;
    CMatrix tilt = CMatrix::Identity();
    tilt.m[1][1] = 0.2f;
    tilt.m[2][1] = 0.98f;
    tilt.m[2][2] = 0.2f;
    view.library.PushMultiplied(tilt, kClipStack);
    const int32_t g = static_cast<int32_t>(state.range(0));
    const int32_t points = (g + 1) * (g + 1);
    CAlignedArray<SVertexBlock> blocks;
    blocks.SetSize((points + 3) / 4);
    for (int32_t i = 0; i < blocks.GetSize() * 4; ++i) {
        const int32_t k = i < points ? i : points - 1;
        SVertexBlock& b = blocks[i / 4];
        b.x[i % 4] = -30.0f + 60.0f * float(k % (g + 1)) / float(g);
        b.y[i % 4] = -30.0f + 60.0f * float(k / (g + 1)) / float(g);
        b.z[i % 4] = 0.0f;
        b.w[i % 4] = 1.0f;
    }
    std::vector<uint16_t> indices;
    for (int32_t y = 0; y < g; ++y)
        for (int32_t x = 0; x < g; ++x) {
            const auto at = [&](int32_t dx, int32_t dy) { return uint16_t((y + dy) * (g + 1) + x + dx); };
            for (uint16_t i : {at(0, 0), at(1, 0), at(1, 1), at(0, 0), at(1, 1), at(0, 1)}) indices.push_back(i);
        }
    const int32_t triangles = static_cast<int32_t>(indices.size() / 3);
    CAlignedArray<SVector4> transformed;
    CAlignedArray<uint8_t> codes;
    CAlignedArray<CTLVertex> vertices;
    CAlignedArray<uint16_t> clipped;
    transformed.SetSize(blocks.GetSize() * 4);
    codes.SetSize(blocks.GetSize() * 4);
    vertices.SetSize(points * kClipGrowth);
    clipped.SetSize(static_cast<int32_t>(indices.size()) * kClipGrowth);
    int64_t drawn = 0;
    for (auto _ : state) {
        view.pipeline->TransformClip(view.library.GetTop(kClipStack), blocks.GetData(), transformed.GetData(),
                                     codes.GetData(), blocks.GetSize());
        for (int32_t i = 0; i < points; ++i) {
            const SVector4& p = transformed[i];
            CTLVertex& v = vertices[i];
            v.sx = p.x;
            v.sy = p.y;
            v.sz = p.z;
            v.rhw = p.w;
            v.diffuse = 0xFFFFFFFF;
            v.specular = 0xFF000000;
            v.tu = p.x;
            v.tv = p.y;
        }
        int32_t vertexCount = points;
        int32_t indexCount = static_cast<int32_t>(indices.size());
        view.pipeline->ClipTriangles(vertices.GetData(), codes.GetData(), indices.data(), clipped.GetData(),
                                     vertexCount, indexCount);
        view.pipeline->CompleteClipped(vertices.GetData(), vertexCount);
        drawn += indexCount / 3;
        benchmark::DoNotOptimize(vertices.GetData());
        benchmark::ClobberMemory();
    }
    // The triangles that really needed cutting (some corner outside, no
    // plane with all three outside).
    int32_t crossing = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const uint8_t a = codes[indices[t]], b = codes[indices[t + 1]], c = codes[indices[t + 2]];
        crossing += (a | b | c) && !(a & b & c);
    }
    if (!dm_bench::Check(state, crossing > 0 && drawn > 0, "the grid gave no triangle to cut or none to keep")) return;
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cut/s"] =
        benchmark::Counter(double(crossing) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["out/in"] = double(drawn) / (double(triangles) * double(state.iterations()));
}
BENCHMARK(BM_ClipTriangles)->Arg(16)->Arg(64);

} // namespace

DM_BENCHMARK_MAIN();
