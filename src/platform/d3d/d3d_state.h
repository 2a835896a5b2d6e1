#pragma once
// The state of a device: render states, texture-stage states, stage textures,
// with the Direct3D 7 defaults, and the state blocks recorded from them. Shared
// by the software device and by a recorder that stands alone.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/d3d/d3d_device.h"

namespace platform::d3d {

class StateSet {
public:
    StateSet() { Reset(); }

    // Back to the defaults; state blocks are dropped.
    void Reset();

    // While a block is being recorded the setters record into it and change
    // nothing. Out-of-range numbers answer kInvalidParams.
    HResult SetRender(uint32_t state, uint32_t value);
    HResult SetStage(uint32_t stage, uint32_t state, uint32_t value);
    HResult SetTexture(uint32_t stage, const Texture* texture);
    HResult GetRender(uint32_t state, uint32_t* value) const;
    HResult GetStage(uint32_t stage, uint32_t state, uint32_t* value) const;
    HResult GetTexture(uint32_t stage, const Texture** texture) const;

    HResult BeginBlock();
    HResult EndBlock(uint32_t* handle);
    HResult ApplyBlock(uint32_t handle);
    HResult CaptureBlock(uint32_t handle);
    HResult DeleteBlock(uint32_t handle);
    bool Recording() const { return m_recording; }

    uint32_t Render(uint32_t state) const { return m_render[state]; }
    uint32_t Stage(uint32_t stage, uint32_t state) const { return m_stage[stage][state]; }
    const Texture* StageTexture(uint32_t stage) const { return m_textures[stage]; }

private:
    enum class Kind : uint8_t { Render, Stage, Texture };
    struct Entry {
        Kind kind;
        uint32_t stage;
        uint32_t state;
        uint32_t value;
        const Texture* texture;
    };
    static void Record(std::vector<Entry>& block, const Entry& e);

    std::array<uint32_t, kRenderStateCount> m_render{};
    std::array<std::array<uint32_t, kStageStateCount>, kMaxTextureStages> m_stage{};
    std::array<const Texture*, kMaxTextureStages> m_textures{};
    bool m_recording = false;
    std::vector<Entry> m_current;
    std::map<uint32_t, std::vector<Entry>> m_blocks;
    uint32_t m_nextHandle = 1;
};

} // namespace platform::d3d
