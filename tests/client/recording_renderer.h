/*
 * Takes the place of a real renderer in tests: drawing calls report success without drawing, and
 * the texture, triangle and figure calls also note what they were given. The records grow in call
 * order until the test clears them, so a test running several frames empties the list it checks in
 * between. A figure is noted together with the state of the screen stack at that moment, because
 * the stack may have changed by the time the test looks.
 */
#pragma once
// A renderer that draws nothing and keeps what it was handed: the textures
// set, the screen-space triangles and the figures drawn.
#include <vector>

#include "gfx/tl_pipeline.h"
#include "gfx/visualizator.h"

namespace client_testing {

class RecordingRenderer final : public CVisualizator {
public:
    // Holds copies, so the caller may reuse its buffers after the call. Five quads arrive as 20
    // vertices and 30 indices.
    struct SDrawCall {
        std::vector<CTLVertex> vertices;
        std::vector<uint16_t> indices;
    };
    // The figure and material are kept as bare pointers, good for comparing; they must still be
    // alive if a test follows them.
    struct SFigureCall {
        IFigureDrawing* figure;
        void* material;
        uint8_t fog;
        CMatrix top;    // the top of the screen stack when it was drawn
        int32_t depth;  // the screen stack's count then
    };

    std::vector<CTexture*> textures;
    std::vector<SDrawCall> draws;
    std::vector<SFigureCall> figures;
    // SetTexture's answer.
    int textureResult = 1;

    // DrawFigure reads its matrix and count from this library, so it has to exist before the first
    // figure is drawn.
    RecordingRenderer() { m_transformLibrary.Reset(new CTransformLibrary(GetTLPipeline())); }

    int SetFogColor(uint32_t) override { return 1; }
    int BeginScene() override { return 1; }
    int EndScene() override { return 1; }
    uint32_t GetFrameTime() const override { return 0; }
    int Clear() override { return 1; }
    uint32_t GetZBufferMode() const override { return 0; }
    int SetBlendMode(uint32_t, uint32_t) override { return 1; }
    // The texture is noted even when textureResult makes the call fail; the stage is dropped.
    int SetTexture(int32_t, CTexture* texture) override {
        textures.push_back(texture);
        return textureResult;
    }
    int DrawTriangles(CTLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) override {
        draws.push_back({{vertices, vertices + count}, {indices, indices + indexCount}});
        return 1;
    }
    int DrawFigure(IFigureDrawing* figure, void*, void* material, uint8_t fog, platform::Rect*, CTexture*,
                   CTexture*) override {
        CTransformLibrary* stacks = GetTransformLibrary();
        figures.push_back({figure, material, fog, stacks->GetTop(kScreenStack), stacks->GetCount(kScreenStack)});
        return 1;
    }
    int DrawFigureBounded(IFigureDrawing*, uint8_t, platform::Rect*) override { return 1; }
    int DrawLines(CPolyline&) override { return 1; }
    int DrawRibbon(const CVector*, int32_t, float, int32_t, float, float, float) override { return 1; }
    int DrawParticles(bool, const SParticleRecord*, const SParticleSprite*, int32_t) override { return 1; }
    int DrawMarker(const CVector&, float, const CVector&, const CVector&) override { return 1; }
    int FillRect(int32_t, int32_t, int32_t, int32_t, uint8_t, bool) override { return 1; }
    int DrawPolyline(const SScreenPoint*, int32_t, uint32_t) override { return 1; }
    int DrawSprite(CTexture*, float, float, float) override { return 1; }
    bool SetGamma(float, float, float) override { return false; }
    // Leaves the three values untouched, so a caller must set them beforehand.
    void GetGamma(float&, float&, float&) const override {}
    bool RestoreSurfaces() override { return true; }
};

} // namespace client_testing
