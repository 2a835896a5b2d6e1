// Effect packets (0x50 new, 0x51 change, 0x52 removal) arriving at the client
// end of the player link, applied to a real client effect table: the seeds
// are packets the server end writes for the effect classes.
#include <algorithm>
#include <functional>

#include "fuzz_support.h"
#include "net/object_array.h"
#include "server/recording_client_world.h"
#include "support/link_pair.h"
#include "world/world_effects.h"
#include "world/world_effects_client.h"

namespace {

// Three of the base class's callbacks are overridden so that they act on a real table; the rest
// stay as the recording world has them. Each override hands back the table's own result unchanged,
// so the link end sees whether the table took the create, update or remove. The table lives as
// long as the world, so the packets of one input build on one another.
struct EffectWorld : server_testing::RecordingClientWorld {
    bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) override {
        return table.Create(key, classId, state);
    }
    bool UpdateEffect(int32_t key, CMemoryStream& state) override { return table.Update(key, state); }
    bool RemoveEffect(int32_t key) override { return table.Remove(key); }
    CClientEffectTable table;
};

// The packets the server end writes for one effect: its creation, a change
// of it, and its removal.
FuzzBytes PacketsOf(CEffect& effect, const std::function<void(CEffect&)>& change) {
    // The link is local to the call, so each seed holds the packets of one effect and nothing from
    // the effect before it.
    testing_support::LinkPair pair;
    CObjectArray one;
    one.Add(&effect);
    pair.server.SendEffects(one, 1);
    // The change has to fall between the two sends: the first has already written the effect as it
    // was, and the second is meant to carry what differs since then.
    change(effect);
    pair.server.SendEffectChanges(one, 2);
    pair.server.SendEffectRemovals({effect.GetKey()});
    // Nothing is flushed here, so creation, change and removal lie one after the other in the
    // outgoing stream and form a single seed. The bytes are copied out because the stream goes
    // away with the pair on return.
    CMemoryStream& out = pair.server.Outgoing();
    return FuzzBytes(out.GetData(), out.GetData() + out.GetSize());
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CEffectManager manager;
    manager.Create();
    auto make = [&](int32_t classId) {
        // The cast result is used without a test, so a class id passed in must be one the manager
        // can make and whose object derives from CEffect.
        auto* effect = dynamic_cast<CEffect*>(manager.RegisterInstant(classId, -1));
        // This reference keeps the effect usable through the rest of the function; the loop at the
        // end gives it back.
        effect->AddRef();
        effect->SetPosition(CVector(3.0f, 4.0f, 1.0f));
        return effect;
    };
    CEffect* sound = make(CEffectSound::kClassId);
    static_cast<CEffectSound*>(sound)->Set("bell.wav", 2.0f, 30.0f, true);
    // The effect is made at (3, 4, 1) and moved to (5, 4, 1), so the change packet has a new
    // position to carry.
    seeds.Add("sound", PacketsOf(*sound, [](CEffect& e) { e.SetPosition(CVector(5.0f, 4.0f, 1.0f)); }));
    CEffect* particle = make(CEffectParticle::kClassId);
    static_cast<CEffectParticle*>(particle)->SetType(0x2004);
    seeds.Add("particle",
              PacketsOf(*particle, [](CEffect& e) { static_cast<CEffectParticle&>(e).SetCarrier(12); }));
    CEffect* light = make(CEffectPointLight::kClassId);
    static_cast<CEffectPointLight*>(light)->Set(CVector(1.0f, 0.5f, 0.0f), 6.0f);
    seeds.Add("light", PacketsOf(*light, [](CEffect& e) { e.SetVelocity(CVector(0.5f, 0.0f, 0.0f)); }));
    CEffect* lightning = make(CEffectLightning::kClassId);
    static_cast<CEffectLightning*>(lightning)->SetEnds(CVector(), CVector(4.0f, 0.0f, 2.0f), 2.0f);
    seeds.Add("lightning", PacketsOf(*lightning, [](CEffect& e) {
                  static_cast<CEffectLightning&>(e).SetEnds(CVector(), CVector(1.0f, 1.0f, 1.0f), 1.0f);
              }));
    CEffect* missile = make(CEffectArrow::kClassId);
    auto* magic = static_cast<CEffectArrow*>(missile);
    magic->SetTarget(7);
    magic->SetShooter(8);
    magic->SetLook("whoosh.wav", CVector(1.0f, 0.5f, 0.0f), 4.0f, 0x2011, 1.5f);
    seeds.Add("missile", PacketsOf(*missile, [](CEffect& e) { e.SetPosition(CVector(4.0f, 4.0f, 1.0f)); }));
    CEffect* arrow = make(CEffectArrowFigure::kClassId);
    static_cast<CEffectArrowFigure*>(arrow)->SetTarget(7);
    static_cast<CEffectArrowFigure*>(arrow)->SetStartAtHand(true);
    seeds.Add("arrow", PacketsOf(*arrow, [](CEffect& e) { e.SetPosition(CVector(5.0f, 4.0f, 1.0f)); }));
    CEffect* display = make(CEffectShowVisibility::kClassId);
    // No field of this class is set here, so the change is only flagged by hand.
    seeds.Add("visibility", PacketsOf(*display, [](CEffect& e) { e.MarkChanged(); }));
    // An effect added to this function must join this list, or its reference from make() is never
    // returned. The releases come before the manager is destroyed.
    for (CEffect* effect : {sound, particle, light, lightning, missile, arrow, display}) effect->Release();
    manager.Destroy();
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    testing_support::LinkPair pair;
    EffectWorld world;
    pair.client.SetWorld(&world);
    // At most 1 << 20 = 1048576 bytes of an input are used; what lies beyond is ignored.
    const size_t n = std::min<size_t>(size, 1 << 20);
    pair.ToClient(std::vector<uint8_t>(data, data + n));
}
