/*
 * Takes the place of a real renderer so that a test can hand it to an effect's draw call and then
 * read what was asked for. SetBlendMode, DrawRibbon and DrawParticles append to three public
 * vectors in call order, while the other drawing and state calls just report success. The vectors
 * are separate, so the order between a blend switch and a batch is not kept. Nothing here empties
 * them: a second draw adds to the first unless the test clears them.
 */
#pragma once
// A renderer for the effects' tests: it records blend switches, sprite
// batches and ribbons, and draws nothing. Without a transform library every
// box counts as in view.
#include <utility>
#include <vector>

#include "gfx/transform_library.h"
#include "gfx/visualizator.h"

namespace effects_test {

class RecordingRenderer final : public CVisualizator {
public:
    // One DrawParticles call. Both arrays are copied with the same count, so positions[i] and
    // looks[i] belong to the same particle, and the caller may reuse its buffers afterwards.
    struct Batch {
        bool additive;
        std::vector<SParticleRecord> positions;
        std::vector<SParticleSprite> looks;
    };
    // One DrawRibbon call with its points copied; the two unnamed parameters of that call are not
    // kept.
    struct Ribbon {
        std::vector<CVector> points;
        float width, along, band;
    };

    int SetFogColor(uint32_t) override { return 1; }
    int BeginScene() override { return 1; }
    int EndScene() override { return 1; }
    uint32_t GetFrameTime() const override { return 0; }
    int Clear() override { return 1; }
    uint32_t GetZBufferMode() const override { return 0; }
    int SetBlendMode(uint32_t source, uint32_t destination) override {
        blends.emplace_back(source, destination);
        return 1;
    }
    int SetTexture(int32_t, CTexture*) override { return 1; }
    int DrawTriangles(CTLVertex*, int32_t, const uint16_t*, int32_t) override { return 1; }
    int DrawFigure(IFigureDrawing*, void*, void*, uint8_t, platform::Rect*, CTexture*, CTexture*) override { return 1; }
    int DrawFigureBounded(IFigureDrawing*, uint8_t, platform::Rect*) override { return 1; }
    int DrawLines(CPolyline&) override { return 1; }
    int DrawRibbon(const CVector* points, int32_t count, float width, int32_t, float along, float band,
                   float) override {
        ribbons.push_back({{points, points + count}, width, along, band});
        return 1;
    }
    int DrawParticles(bool additive, const SParticleRecord* particles, const SParticleSprite* sprites,
                      int32_t count) override {
        batches.push_back({additive, {particles, particles + count}, {sprites, sprites + count}});
        return 1;
    }
    int DrawMarker(const CVector&, float, const CVector&, const CVector&) override { return 1; }
    int FillRect(int32_t, int32_t, int32_t, int32_t, uint8_t, bool) override { return 1; }
    int DrawPolyline(const SScreenPoint*, int32_t, uint32_t) override { return 1; }
    int DrawSprite(CTexture*, float, float, float) override { return 1; }
    bool SetGamma(float, float, float) override { return true; }
    void GetGamma(float& b, float& c, float& g) const override { b = c = g = 1.0f; }
    bool RestoreSurfaces() override { return true; }

    // Transforms through this library (held from now on) instead of none.
    void UseTransformLibrary(CTransformLibrary* library) { m_transformLibrary.Reset(library); }

    // Adds up the batches of all draws recorded so far, not just the latest.
    size_t SpriteCount() const {
        size_t n = 0;
        for (const Batch& batch : batches) n += batch.positions.size();
        return n;
    }

    // Pairs of source and destination factor. Repeated settings are recorded too.
    std::vector<std::pair<uint32_t, uint32_t>> blends;
    std::vector<Batch> batches;
    std::vector<Ribbon> ribbons;
};

}  // namespace effects_test
