/*
 * Turns layer descriptions into recorded device state blocks and keeps the resulting effects.
 * CreateEffect packs as many leading layers as the device allows into a first pass, and gives each
 * layer left over a pass that records just its blend factors. The constructor reads the device
 * caps before it builds the numbered defaults, because that split depends on them. Effects are
 * stored under a key together with their description, and m_defaults points at the numbered ones;
 * DeleteEffect clears both places.
 */
#include "gfx/render_effects.h"

#include <algorithm>

#include "core/errors.h"
#include "platform/surface_types.h"

using namespace platform;
using namespace platform::d3d;

namespace {

// A layer combined over the current colour with the texture, its alpha
// operation switched off.
SEffectStage TextureLayer(uint32_t colorOp, uint32_t colorArg1, bool blend, uint32_t src, uint32_t dest) {
    SEffectStage s;
    s.colorSet = true;
    s.colorOp = colorOp;
    s.colorArg1 = colorArg1;
    s.colorArg2 = TA_CURRENT;
    s.alphaOp = TOP_DISABLE;
    s.alphaArg1 = TA_TEXTURE;
    s.alphaArg2 = TA_CURRENT;
    // With blend false the two factors are stored but not used, as CreateEffect looks at blendSet
    // before recording them.
    s.blendSet = blend;
    s.srcBlend = src;
    s.destBlend = dest;
    return s;
}

} // namespace

CD3DRenderEffectSet::CD3DRenderEffectSet(Device* device, bool singleStage) : m_device(device) {
    m_caps = DeviceDesc{};
    const HResult result = m_device->GetCaps(&m_caps);
    if (Failed(result)) {
        // Drops whatever a failed call may have written into the caps.
        m_caps = DeviceDesc{};
        ReportFatalHResult(result, "Can't get device caps\n");
    }
    CEffectDescription description;
    for (int32_t number = 0; number < kDefaultCount; ++number)
        if (BuildDefaultEffect(description, number)) CreateEffect(description, number, singleStage);
}

// Each DeleteEffect erases its entry from the map, which is what moves begin() on and ends the
// loop.
CD3DRenderEffectSet::~CD3DRenderEffectSet() {
    while (!m_effects.empty()) DeleteEffect(m_effects.begin()->second.effect);
}

bool CD3DRenderEffectSet::BuildDefaultEffect(CEffectDescription& out, int32_t number) {
    out.clear();
    switch (number) {
    // These two have no layers but still get an effect: CreateEffect then records nothing except
    // the switching off of stage 0.
    case 0:
    case 8:
        return true;
    case 1:
        // The blend factors repeat in a separate pass what the stage operation does within one:
        // DESTCOLOR with ZERO gives source × destination, the same product as TOP_MODULATE. The
        // two must agree, since the device decides which of them is used.
        out = {SEffectStage{}, TextureLayer(TOP_MODULATE, TA_TEXTURE, true, BLEND_DESTCOLOR, BLEND_ZERO)};
        return true;
    case 2:
        // ZERO with SRCALPHA scales what is already drawn by the layer's alpha, matching the
        // modulation by replicated alpha.
        out = {SEffectStage{},
               TextureLayer(TOP_MODULATE, TA_TEXTURE | TA_ALPHAREPLICATE, true, BLEND_ZERO, BLEND_SRCALPHA)};
        return true;
    case 3:
        out = {SEffectStage{}, TextureLayer(TOP_ADD, TA_TEXTURE, true, BLEND_ONE, BLEND_ONE)};
        return true;
    case 4:
        out = {SEffectStage{},
               TextureLayer(TOP_BLENDTEXTUREALPHA, TA_TEXTURE, true, BLEND_SRCALPHA, BLEND_INVSRCALPHA)};
        return true;
    case 5: {
        SEffectStage base;
        base.blendSet = true;
        base.srcBlend = BLEND_ONE;
        base.destBlend = BLEND_ZERO;
        // In the third layer DESTCOLOR with SRCCOLOR adds source × destination twice, which is the
        // doubled product of TOP_MODULATE2X.
        out = {base, TextureLayer(TOP_ADD, TA_TEXTURE, true, BLEND_ONE, BLEND_ONE),
               TextureLayer(TOP_MODULATE2X, TA_TEXTURE, true, BLEND_DESTCOLOR, BLEND_SRCCOLOR)};
        return true;
    }
    case 6:
    case 7:
        // The bump layers carry no blend, so if they end up in passes of their own, those passes
        // record no factors.
        out = {SEffectStage{},
               TextureLayer(number == 6 ? TOP_BUMPENVMAP : TOP_BUMPENVMAPLUMINANCE, TA_TEXTURE, false, 0, 0),
               TextureLayer(TOP_ADD, TA_TEXTURE, false, 0, 0)};
        return true;
    default:
        return false;
    }
}

bool CD3DRenderEffectSet::Supports(uint32_t operation) const {
    // Operation n is bit n - 1 of the caps: operation 4 tests bit 3, value 8. The range test keeps
    // the shift between 0 and 31.
    return operation >= 1 && operation <= 32 && (m_caps.textureOpCaps & (1u << (operation - 1))) != 0;
}

CD3DStateBlock* CD3DRenderEffectSet::CreateEffect(const CEffectDescription& description, int32_t number,
                                                  bool singleStage) {
    const auto n = static_cast<int32_t>(description.size());
    // In single-stage mode the first pass takes at most one layer, whatever the device could
    // combine.
    int32_t stages = singleStage ? (n > 1 ? 1 : n) : std::min<int32_t>(n, m_caps.maxSimultaneousTextures);
    // One handle for the first pass and one for each layer after it: 3 layers with 2 stages need 2
    // handles.
    std::vector<uint32_t> handles(static_cast<size_t>(n - stages + 1), 0);

    // Until EndStateBlock the device records the state calls instead of applying them. That is why
    // an unsupported layer leaves the loop below with a break: the recording still has to be
    // closed.
    HResult result = m_device->BeginStateBlock();
    if (Failed(result)) {
        ReportFatalHResult(result, "Can't begin state block\n");
        return nullptr;
    }
    for (int32_t i = 0; i < stages; ++i) {
        const SEffectStage& s = description[static_cast<size_t>(i)];
        // A layer without colour settings records nothing for its stage and is not tested against
        // the caps.
        if (!s.colorSet) continue;
        if (!Supports(s.colorOp) || !Supports(s.alphaOp)) {
            // The first pass ends here; this layer and the rest get passes of their own.
            stages = i;
            // The first pass has shrunk, so more handles are needed: with 3 layers and the second
            // unsupported, stages becomes 1 and the count 3. The layer's operations are tested
            // before its states are set, so nothing of it is in the recording.
            handles.assign(static_cast<size_t>(n - i + 1), 0);
            break;
        }
        const auto stage = static_cast<uint32_t>(i);
        m_device->SetTextureStageState(stage, TSS_COLOROP, s.colorOp);
        m_device->SetTextureStageState(stage, TSS_COLORARG1, s.colorArg1);
        m_device->SetTextureStageState(stage, TSS_COLORARG2, s.colorArg2);
        m_device->SetTextureStageState(stage, TSS_ALPHAOP, s.alphaOp);
        m_device->SetTextureStageState(stage, TSS_ALPHAARG1, s.alphaArg1);
        m_device->SetTextureStageState(stage, TSS_ALPHAARG2, s.alphaArg2);
    }
    // Closes the first pass after its last stage, so that states left there by an earlier effect
    // do not take part.
    m_device->SetTextureStageState(static_cast<uint32_t>(stages), TSS_COLOROP, TOP_DISABLE);
    m_device->SetTextureStageState(static_cast<uint32_t>(stages), TSS_ALPHAOP, TOP_DISABLE);
    result = m_device->EndStateBlock(&handles[0]);
    if (Failed(result)) {
        ReportFatalHResult(result, "Can't end state block\n");
        return nullptr;
    }

    // Each further layer is a pass of its own, drawn with the first pass's
    // stage-0 operations and its own blend.
    for (int32_t j = stages; j < n; ++j) {
        const SEffectStage& s = description[static_cast<size_t>(j)];
        result = m_device->BeginStateBlock();
        if (Failed(result)) {
            ReportFatalHResult(result, "Can't begin state block\n");
            return nullptr;
        }
        if (s.blendSet) {
            m_device->SetRenderState(RS_SRCBLEND, s.srcBlend);
            m_device->SetRenderState(RS_DESTBLEND, s.destBlend);
        }
        // Slot 0 belongs to the first pass. With 1 stage and 3 layers, layers 1 and 2 go to slots
        // 1 and 2.
        result = m_device->EndStateBlock(&handles[static_cast<size_t>(j - stages + 1)]);
        if (Failed(result)) {
            ReportFatalHResult(result, "Can't end state block\n");
            return nullptr;
        }
    }

    auto* effect = new CD3DStateBlock(std::move(handles), stages, number);
    // The reference held by the set; DeleteEffect gives it back.
    effect->AddRef();
    if (number >= 0 && number < kDefaultCount) {
        if (m_defaults[number]) {
            // Nobody else knows the new effect yet.
            for (const uint32_t handle : effect->m_handles) m_device->DeleteStateBlock(handle);
            effect->Release();
            ReportFatalError("Can't register default effect %d\n Already exist", static_cast<int>(number));
        }
        m_defaults[number] = effect;
    }
    // The description is kept beside the effect so that GetDescription can return the layers as
    // they were given, not as they were split into passes.
    m_effects[KeyOf(effect)] = Entry{description, effect};
    return effect;
}

void CD3DRenderEffectSet::DeleteEffect(CD3DStateBlock* effect) {
    if (!effect) return;
    for (uint32_t& handle : effect->m_handles) {
        const HResult result = m_device->DeleteStateBlock(handle);
        if (Failed(result)) ReportFatalHResult(result, "Can't delete state block %d\n", static_cast<int>(handle));
        // Zeroed because the effect object can outlive this call if someone else holds a
        // reference.
        handle = 0;
    }
    const int32_t number = effect->GetId();
    // The pointer is compared as well as the number, so an effect that does not occupy the slot
    // cannot empty it.
    if (number >= 0 && number < kDefaultCount && m_defaults[number] == effect) m_defaults[number] = nullptr;
    const auto place = m_effects.find(KeyOf(effect));
    if (place != m_effects.end()) {
        m_effects.erase(place);
        // Comes last because it may destroy the effect, whose number and key are read above. The
        // reference is given back just when an entry was found, so it is not released twice.
        effect->Release();
    }
}

// A key that is not in the set is ignored.
void CD3DRenderEffectSet::ReleaseEffect(uintptr_t key) {
    if (CD3DStateBlock* effect = FindEffect(key)) DeleteEffect(effect);
}

CD3DStateBlock* CD3DRenderEffectSet::FindEffect(uintptr_t key) {
    const auto place = m_effects.find(key);
    return place == m_effects.end() ? nullptr : place->second.effect;
}

CD3DStateBlock* CD3DRenderEffectSet::GetDefaultEffect(int32_t number) {
    return number >= 0 && number < kDefaultCount ? m_defaults[number] : nullptr;
}

// On a false answer the caller's description stays unchanged.
bool CD3DRenderEffectSet::GetDescription(uintptr_t key, CEffectDescription& out) {
    const auto place = m_effects.find(key);
    if (place == m_effects.end()) return false;
    out = place->second.description;
    return true;
}

// Goes through the effect's key, so the numbered defaults need no second copy of their layers.
// False for a number out of range or without an effect.
bool CD3DRenderEffectSet::GetDefaultDescription(int32_t number, CEffectDescription& out) {
    CD3DStateBlock* effect = GetDefaultEffect(number);
    return effect && GetDescription(KeyOf(effect), out);
}
