#pragma once
// What the client world's frame asks of the graphics device besides drawing
// its objects: the three state blocks (opaque objects, ground, blended
// effects), the few render states the passes switch, the pending vertex
// batches and the selection marker. The null form does nothing, so a frame
// runs without a device (tests, the counting benchmark);
// CVisualizatorFrameDevice answers it with the renderer of the run.
#include <cstdint>

#include "core/vector.h"

class CVisualizator;

class IFrameDevice {
public:
    enum EStateBlock : int32_t { kDefaultBlock, kTerrainBlock, kBlendedBlock };
    enum EState : int32_t {
        kAlphaBlend,
        kAlphaTest,
        kAlphaRef,
        kZWrite,
        kZEnable,
        kSourceBlend,
        kDestinationBlend,
        kCull,
        kSpecular,
        kPostPass,
        kStateCount
    };
    // Blend factors and cull modes as the device numbers them.
    static constexpr uint32_t kBlendSourceAlpha = 5;
    static constexpr uint32_t kBlendInverseSourceAlpha = 6;
    static constexpr uint32_t kCullNone = 1;
    static constexpr uint32_t kCullClockwise = 2;

    virtual ~IFrameDevice() = default;
    // The renderer the objects, the ground and the effects draw through.
    virtual CVisualizator* GetRenderer() { return nullptr; }
    virtual void ApplyStateBlock(EStateBlock block) { (void)block; }
    virtual void SetState(EState state, uint32_t value) { (void)state, (void)value; }
    virtual uint32_t GetState(EState state) const {
        (void)state;
        return 0;
    }
    // Draws what both pending vertex batches hold.
    virtual void Flush() {}
    virtual void ClearTexture(int32_t stage) { (void)stage; }
    virtual void DrawSelectionMarker(const CVector& point, float size, const CVector& firstAxis,
                                     const CVector& secondAxis) {
        (void)point, (void)size, (void)firstAxis, (void)secondAxis;
    }
};

// The frame device over a renderer and its Direct3D device.
class CVisualizatorFrameDevice final : public IFrameDevice {
public:
    explicit CVisualizatorFrameDevice(CVisualizator* renderer) : m_renderer(renderer) {}
    CVisualizator* GetRenderer() override { return m_renderer; }
    void ApplyStateBlock(EStateBlock block) override;
    void SetState(EState state, uint32_t value) override;
    uint32_t GetState(EState state) const override;
    void Flush() override;
    void ClearTexture(int32_t stage) override;
    void DrawSelectionMarker(const CVector& point, float size, const CVector& firstAxis,
                             const CVector& secondAxis) override;

private:
    CVisualizator* m_renderer;
};
