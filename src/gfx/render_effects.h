#pragma once
// Render effects: recipes for combining texture layers on one surface (a
// light map, an added glow, a decal blended by its alpha, an environment map
// over a bump map), compiled once into state blocks of the Direct3D device.
// As many layers as the device combines in one pass go into the first pass;
// every further layer is a pass of its own that draws the mesh again and
// blends it over the frame. The set builds nine default effects (0 to 8) when
// it is made; drawing applies an effect's passes (CD3DDevice::DrawIndexed).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/ref_counted.h"
#include "platform/d3d/d3d_device.h"

// One layer of an effect description: its texture-stage operations and the
// blend factors of its own pass. All zero: nothing set.
struct SEffectStage {
    bool colorSet = false;
    uint32_t colorOp = 0;
    uint32_t colorArg1 = 0;
    uint32_t colorArg2 = 0;
    uint32_t alphaOp = 0;
    uint32_t alphaArg1 = 0;
    uint32_t alphaArg2 = 0;
    bool blendSet = false;
    uint32_t srcBlend = 0;
    uint32_t destBlend = 0;
    bool operator==(const SEffectStage&) const = default;
};

// An ordered list of layers: record i describes layer i.
using CEffectDescription = std::vector<SEffectStage>;

class CStateBlock : public CRefCounted {
public:
    virtual int32_t GetId() const = 0;
};

// One compiled effect: a state block per pass and the number of layers the
// first pass binds to stages 0..S-1.
class CD3DStateBlock final : public CStateBlock {
public:
    CD3DStateBlock(std::vector<uint32_t> handles, int32_t firstPassStages, int32_t number)
        : m_handles(std::move(handles)), m_firstPassStages(firstPassStages), m_number(number) {}

    int32_t GetId() const override { return m_number; }
    const std::vector<uint32_t>& GetHandles() const { return m_handles; }
    int32_t GetPassCount() const { return static_cast<int32_t>(m_handles.size()); }
    int32_t GetFirstPassStages() const { return m_firstPassStages; }

private:
    friend class CD3DRenderEffectSet;
    std::vector<uint32_t> m_handles;
    int32_t m_firstPassStages;
    int32_t m_number;
};

class CRenderEffectSet : public CRefCounted {
public:
    virtual CD3DStateBlock* CreateEffect(const CEffectDescription& description, int32_t number,
                                         bool singleStage) = 0;
    virtual void ReleaseEffect(uintptr_t key) = 0;
    virtual void DeleteEffect(CD3DStateBlock* effect) = 0;
    virtual CD3DStateBlock* FindEffect(uintptr_t key) = 0;
    virtual CD3DStateBlock* GetDefaultEffect(int32_t number) = 0;
    virtual bool GetDescription(uintptr_t key, CEffectDescription& out) = 0;
    virtual bool GetDefaultDescription(int32_t number, CEffectDescription& out) = 0;
};

class CD3DRenderEffectSet final : public CRenderEffectSet {
public:
    static constexpr int32_t kDefaultCount = 9;

    // Reads the device's capabilities and builds the default effects; with
    // the single-stage flag every effect binds one layer per pass.
    CD3DRenderEffectSet(platform::d3d::Device* device, bool singleStage);
    ~CD3DRenderEffectSet() override;

    // The key an effect is filed under.
    static uintptr_t KeyOf(const CD3DStateBlock* effect) { return reinterpret_cast<uintptr_t>(effect); }

    CD3DStateBlock* CreateEffect(const CEffectDescription& description, int32_t number, bool singleStage) override;
    void ReleaseEffect(uintptr_t key) override;
    void DeleteEffect(CD3DStateBlock* effect) override;
    CD3DStateBlock* FindEffect(uintptr_t key) override;
    CD3DStateBlock* GetDefaultEffect(int32_t number) override;
    bool GetDescription(uintptr_t key, CEffectDescription& out) override;
    bool GetDefaultDescription(int32_t number, CEffectDescription& out) override;

    // The default description of a number; false (and empty) above 8.
    static bool BuildDefaultEffect(CEffectDescription& out, int32_t number);

    const platform::d3d::DeviceDesc& GetCaps() const { return m_caps; }
    size_t GetEffectCount() const { return m_effects.size(); }

private:
    struct Entry {
        CEffectDescription description;
        CD3DStateBlock* effect;
    };
    bool Supports(uint32_t operation) const;

    platform::d3d::Device* m_device;
    platform::d3d::DeviceDesc m_caps;
    std::unordered_map<uintptr_t, Entry> m_effects;
    CD3DStateBlock* m_defaults[kDefaultCount] = {};
};
