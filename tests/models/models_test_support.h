#pragma once
// Shared pieces of the model tests: a pipeline and a 2D processor that record
// what the figures hand them, figure data fixtures and archive files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gfx/graphics_processor.h"
#include "gfx/tl_pipeline.h"
#include "gfx/transform_library.h"
#include "modelwriter/model_writer.h"
#include "models/figure.h"
#include "reswriter/res_writer.h"
#include "support/temp_dir.h"

namespace models_test {

// Records ComputeBounds and ProjectBlocks and answers bounds like ours.
class RecordingPipeline final : public ITLPipeline {
public:
    RecordingPipeline() : m_inner(CreateTLPipeline()) {}

    void SetScreenSize(float, float) override {}
    void SetLight(CLight*) override {}
    void SetAmbient(float, float, float) override {}
    void SetProjection(const CMatrix&) override {}
    void SetFogRange(float, float) override {}
    void ComputeBounds(CBoundingVolume& volume, const SVertexBlock* blocks, int32_t blockCount) override {
        ++boundsCalls;
        m_inner->ComputeBounds(volume, blocks, blockCount);
    }
    int TransformPointsClip(const CMatrix&, const CVector*, SVector4*, uint8_t*, int32_t) override { return 0; }
    int TransformClip(const CMatrix&, const SVertexBlock*, SVector4*, uint8_t*, int32_t) override { return 0; }
    void TransformPoints(const CMatrix&, const CVector*, SVector4*, int32_t) override {}
    int Transform(const CMatrix&, const SVertexBlock*, SVector4*, int32_t) override { return 0; }
    int TransformTerrainClip(const CMatrix&, const SVector4*, SVector4*, uint8_t*, int32_t) override { return 0; }
    int TransformTerrain(const CMatrix&, const SVector4*, SVector4*, int32_t) override { return 0; }
    int TransformParticles(const CMatrix&, const SParticleRecord*, CTLVertex*, uint8_t*, int32_t) override {
        return 0;
    }
    // Keeps the blocks it was given and writes each position's x and y
    // (whole units) as the projected point.
    void ProjectBlocks(const CMatrix&, const SVertexBlock* blocks, SProjectedPoint* out, int32_t blockCount,
                       const SProjectionParams* params) override {
        ++projectCalls;
        lastParams = params;
        projected.assign(blocks, blocks + blockCount);
        for (int32_t i = 0; i < 4 * blockCount; ++i)
            out[i] = {static_cast<int32_t>(blocks[i / 4].x[i % 4]), static_cast<int32_t>(blocks[i / 4].y[i % 4])};
    }
    void CompleteClipped(CTLVertex*, int32_t) override {}
    void PostPass(CTLVertex*, int32_t) override {}
    void ClipTriangles(CTLVertex*, const uint8_t*, const uint16_t*, uint16_t*, int32_t&, int32_t&) override {}
    void LightVertices(const SVertexBlock*, const SVertexBlock*, uint32_t*, const SLightingPair*, int32_t,
                       CLight* const*, int32_t, const float*) override {}

    int boundsCalls = 0;
    int projectCalls = 0;
    const SProjectionParams* lastParams = nullptr;
    std::vector<SVertexBlock> projected;

private:
    std::unique_ptr<ITLPipeline> m_inner;
};

// Makes the figures compute their bounds through a recording pipeline while alive.
class PipelineScope {
public:
    PipelineScope() { m_previous = SetFigurePipeline(&pipeline); }
    ~PipelineScope() { SetFigurePipeline(m_previous); }
    PipelineScope(const PipelineScope&) = delete;
    PipelineScope& operator=(const PipelineScope&) = delete;

    RecordingPipeline pipeline;

private:
    ITLPipeline* m_previous = nullptr;
};

// Records the triangles handed to the fills.
class TriangleRecorder final : public IGraphicsProcessor {
public:
    void PrepareConversion(int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void ConvertPixels(uint16_t*, const uint8_t*, int32_t, int32_t) override {}
    void PaintLayer(uint32_t*, const uint8_t*, int32_t, int32_t) override {}
    void PackPixels(uint32_t*, int32_t) override {}
    void HalvePicture(uint32_t*, const uint32_t*, int32_t) override {}
    void FillTriangle(const SRasterTriangle& t) override { plain.push_back(t); }
    void FillTexturedTriangle(const SRasterTriangle& t) override { textured.push_back(t); }
    void DecodeBlocks(uint16_t*, const uint8_t*, size_t, int32_t, int32_t, int32_t) override {}
    void SmoothRows(uint16_t*, int32_t, int32_t) override {}
    void SmoothColumns(uint16_t*, int32_t, int32_t) override {}

    std::vector<SRasterTriangle> plain;
    std::vector<SRasterTriangle> textured;
};

// A unit quad made of two triangles: four positions (one block), one normal,
// four texture coordinates. Variant v moves every position by (v, 10 v, 100 v),
// so a blended position tells which variants it came from.
inline modelwriter::FigureMesh QuadMesh(int variants) {
    modelwriter::FigureMesh m;
    m.variants = variants;
    m.meshValue = 7;
    m.textureMode = 13;
    const CVector corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int v = 0; v < variants; ++v) {
        std::vector<CVector> list;
        for (const CVector& c : corners) list.push_back(c + CVector(float(v), 10.0f * v, 100.0f * v));
        m.positions.push_back(list);
    }
    m.normals = {{0, 0, 1}};
    m.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 1.0f}};
    m.records = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.pairs = {{0, 0}};
    modelwriter::ComputeBounds(m);
    return m;
}

inline std::vector<uint8_t> TaggedQuad(int variants) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(modelwriter::WriteTaggedFigure(QuadMesh(variants), out));
    return out;
}

inline std::vector<uint8_t> UntaggedQuad() {
    std::vector<uint8_t> out;
    EXPECT_TRUE(modelwriter::WriteUntaggedFigure(QuadMesh(6), out));
    return out;
}

// Writes an archive file into the test folder and answers its path.
inline std::string WriteArchiveFile(const std::string& name, const std::vector<reswriter::ArchiveEntry>& entries) {
    const std::filesystem::path path = testing_support::TestTempDir() / name;
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    EXPECT_TRUE(reswriter::WriteArchive(path, entries, &error)) << error;
    return path.string();
}

inline std::vector<uint8_t> ArchiveImage(const std::vector<reswriter::ArchiveEntry>& entries) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(reswriter::BuildArchive(entries, image, &error)) << error;
    return image;
}

} // namespace models_test
