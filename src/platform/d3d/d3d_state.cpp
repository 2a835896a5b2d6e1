/*
 * Keeps the live states in fixed arrays and recorded blocks in a map keyed by handle. A setter
 * checks its numbers, then either writes the live array or, between BeginBlock and EndBlock, adds
 * an entry to m_current. EndBlock files that list under a new handle; ApplyBlock later copies its
 * values into the live arrays and CaptureBlock copies the other way. Applying, capturing and
 * deleting are refused while recording.
 */
#include "platform/d3d/d3d_state.h"

#include <bit>

namespace platform::d3d {

void StateSet::Reset() {
    // States not listed below therefore start at 0.
    m_render.fill(0);
    auto& r = m_render;
    r[RS_ANTIALIAS] = ANTIALIAS_NONE;
    r[RS_TEXTUREPERSPECTIVE] = 1;
    r[RS_ZENABLE] = ZB_TRUE;  // the device answers with a z-buffer attached
    r[RS_FILLMODE] = FILL_SOLID;
    r[RS_SHADEMODE] = SHADE_GOURAUD;
    r[RS_ZWRITEENABLE] = 1;
    r[RS_LASTPIXEL] = 1;
    r[RS_SRCBLEND] = BLEND_ONE;
    r[RS_DESTBLEND] = BLEND_ZERO;
    r[RS_CULLMODE] = CULL_CCW;
    r[RS_ZFUNC] = CMP_LESSEQUAL;
    r[RS_ALPHAFUNC] = CMP_ALWAYS;
    r[RS_FOGSTART] = 0;
    // Floating-point states are stored as their bit pattern, so 1.0f is kept as 0x3F800000.
    r[RS_FOGEND] = std::bit_cast<uint32_t>(1.0f);
    r[RS_FOGDENSITY] = std::bit_cast<uint32_t>(1.0f);
    r[RS_STENCILFAIL] = STENCILOP_KEEP;
    r[RS_STENCILZFAIL] = STENCILOP_KEEP;
    r[RS_STENCILPASS] = STENCILOP_KEEP;
    r[RS_STENCILFUNC] = CMP_ALWAYS;
    r[RS_STENCILMASK] = 0xFFFFFFFF;
    r[RS_STENCILWRITEMASK] = 0xFFFFFFFF;
    r[RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    r[RS_CLIPPING] = 1;
    r[RS_LIGHTING] = 1;
    r[RS_COLORVERTEX] = 1;
    r[RS_LOCALVIEWER] = 1;
    r[RS_DIFFUSEMATERIALSOURCE] = 1;
    r[RS_SPECULARMATERIALSOURCE] = 2;

    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
        auto& t = m_stage[s];
        t.fill(0);
        t[TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        t[TSS_COLORARG1] = TA_TEXTURE;
        t[TSS_COLORARG2] = TA_CURRENT;
        t[TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        t[TSS_ALPHAARG1] = TA_TEXTURE;
        t[TSS_ALPHAARG2] = TA_CURRENT;
        // Each stage starts out reading the coordinate set of its own number.
        t[TSS_TEXCOORDINDEX] = s;
        t[TSS_ADDRESS] = TADDRESS_WRAP;
        t[TSS_ADDRESSU] = TADDRESS_WRAP;
        t[TSS_ADDRESSV] = TADDRESS_WRAP;
        t[TSS_MAGFILTER] = TFG_POINT;
        t[TSS_MINFILTER] = TFN_POINT;
        t[TSS_MIPFILTER] = TFP_NONE;
        t[TSS_MAXANISOTROPY] = 1;
    }
    m_textures.fill(nullptr);
    m_recording = false;
    m_current.clear();
    m_blocks.clear();
    // Numbering starts over, so a handle kept from before a Reset may later name a different
    // block.
    m_nextHandle = 1;
}

// Keeps at most one entry per kind, stage and state, so the order in which ApplyBlock writes them
// does not matter. Fields a kind does not use are recorded as 0, which lets one comparison serve
// all three.
void StateSet::Record(std::vector<Entry>& block, const Entry& e) {
    // A later setting of the same state replaces the earlier one in place.
    for (auto& old : block) {
        if (old.kind == e.kind && old.stage == e.stage && old.state == e.state) {
            old = e;
            return;
        }
    }
    block.push_back(e);
}

HResult StateSet::SetRender(uint32_t state, uint32_t value) {
    // The range is checked before recording too, because ApplyBlock and CaptureBlock index the
    // arrays with recorded numbers unchecked.
    if (state >= kRenderStateCount) return kInvalidParams;
    if (m_recording) {
        Record(m_current, {Kind::Render, 0, state, value, nullptr});
        return kOk;
    }
    m_render[state] = value;
    return kOk;
}

HResult StateSet::SetStage(uint32_t stage, uint32_t state, uint32_t value) {
    // Stage states are numbered from 1 in Direct3D, so 0 is refused.
    if (stage >= kMaxTextureStages || state >= kStageStateCount || state == 0) return kInvalidParams;
    if (m_recording) {
        Record(m_current, {Kind::Stage, stage, state, value, nullptr});
        return kOk;
    }
    m_stage[stage][state] = value;
    return kOk;
}

// Only the pointer is kept, live or in a block, so the texture must outlive both uses. Null is
// accepted and empties the stage.
HResult StateSet::SetTexture(uint32_t stage, const Texture* texture) {
    if (stage >= kMaxTextureStages) return kInvalidParams;
    if (m_recording) {
        Record(m_current, {Kind::Texture, stage, 0, 0, texture});
        return kOk;
    }
    m_textures[stage] = texture;
    return kOk;
}

// Reads the live value even while recording, so a state just recorded still shows its old value.
HResult StateSet::GetRender(uint32_t state, uint32_t* value) const {
    if (state >= kRenderStateCount || !value) return kInvalidParams;
    *value = m_render[state];
    return kOk;
}

HResult StateSet::GetStage(uint32_t stage, uint32_t state, uint32_t* value) const {
    if (stage >= kMaxTextureStages || state >= kStageStateCount || state == 0 || !value) return kInvalidParams;
    *value = m_stage[stage][state];
    return kOk;
}

HResult StateSet::GetTexture(uint32_t stage, const Texture** texture) const {
    if (stage >= kMaxTextureStages || !texture) return kInvalidParams;
    *texture = m_textures[stage];
    return kOk;
}

HResult StateSet::BeginBlock() {
    if (m_recording) return kInvalidCall;
    m_recording = true;
    m_current.clear();
    return kOk;
}

HResult StateSet::EndBlock(uint32_t* handle) {
    // A null handle fails without ending the recording, so the call can be repeated.
    if (!m_recording || !handle) return kInvalidCall;
    m_recording = false;
    *handle = m_nextHandle++;
    m_blocks[*handle] = std::move(m_current);
    // A moved-from vector has unspecified contents, hence the explicit clear.
    m_current.clear();
    return kOk;
}

HResult StateSet::ApplyBlock(uint32_t handle) {
    if (m_recording) return kInvalidCall;
    auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) return kInvalidParams;
    for (const auto& e : it->second) {
        switch (e.kind) {
        case Kind::Render: m_render[e.state] = e.value; break;
        case Kind::Stage: m_stage[e.stage][e.state] = e.value; break;
        case Kind::Texture: m_textures[e.stage] = e.texture; break;
        }
    }
    return kOk;
}

// Refreshes the values of the states the block already lists and adds none: a block recorded with
// only the cull mode picks up only the current cull mode.
HResult StateSet::CaptureBlock(uint32_t handle) {
    if (m_recording) return kInvalidCall;
    auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) return kInvalidParams;
    for (auto& e : it->second) {
        switch (e.kind) {
        case Kind::Render: e.value = m_render[e.state]; break;
        case Kind::Stage: e.value = m_stage[e.stage][e.state]; break;
        case Kind::Texture: e.texture = m_textures[e.stage]; break;
        }
    }
    return kOk;
}

HResult StateSet::DeleteBlock(uint32_t handle) {
    if (m_recording) return kInvalidCall;
    return m_blocks.erase(handle) ? kOk : kInvalidParams;
}

} // namespace platform::d3d
