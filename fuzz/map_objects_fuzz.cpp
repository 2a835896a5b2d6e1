// World objects' stored and sent forms: state blocks a client copy reads
// (against either baseline), saved map objects, spell effect states and
// torch parts. The first byte picks the reader.
#include "fuzz_support.h"
#include "world/map_object_specific.h"
#include "world/spell_state.h"
#include "world/torch_object_specific.h"
#include "world/world_fakes.h"

namespace {

using namespace world_test;

// The first byte, modulo kCount, picks one of five readers, and the rest becomes the stream it
// reads. The seeds come from the matching writers: state outputs and a saved record from live
// world objects, the effect and the torch from standalone ones. kCount must stay last, as it is
// the divisor.
enum Reader : uint8_t { kStateA, kStateB, kSaved, kEffect, kTorch, kCount };

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    {
        Replicas replicas;
        TestMapObject* original = replicas.original;
        // Frame 1 changes the object again, to position (2, 2, 0.5), 10 hit points and a second
        // effect, so its outputs follow an earlier flush.
        for (int frame = 0; frame < 2; ++frame) {
            original->Position() = CVector(1.0f + frame, 2.0f, 0.5f * frame);
            original->MarkChanged(CMapObject::kPlacementAspect);
            original->AddEffect(Effect(static_cast<uint8_t>(9 + frame), 1, 100 + frame));
            CUnitBaseRecord record;
            record.hitPoints = 10.0f * frame;
            original->SetHitPointRecord(record);
            // The flush has to follow the frame's changes and precede the reading of both outputs.
            original->FlushStateDelta();
            seeds.Add("stateA" + std::to_string(frame), fuzz::Selected(kStateA, Bytes(original->GetStateSet().GetOutputA())));
            seeds.Add("stateB" + std::to_string(frame), fuzz::Selected(kStateB, Bytes(original->GetStateSet().GetOutputB())));
        }
    }
    {
        WorldFixture server;
        TestMapObject* original = server.Make(53);
        auto* part = dynamic_cast<CMapObjectServer*>(original->GetMapSpecific());
        part->SetTextures("bark", "moss");
        part->BodyPartNames() = {"trunk", "CROWN"};
        original->SetModelName("st.tr.1");
        original->SetName("oak");
        original->AddEffect(Effect(31, 3, 9));
        CMemoryStream saved;
        original->Write(saved);
        seeds.Add("saved", fuzz::Selected(kSaved, Bytes(saved)));
        // Released while the server fixture that made it still exists.
        original->Release();
    }
    const CSpellState effect = Effect(12, 2, 40, 1.5f, 1);
    seeds.Add("effect", fuzz::Selected(kEffect, fuzz::Written([&](CStream& s) { effect.Write(s); })));
    CTorchObjectSpecific torch;
    torch.Create();
    torch.SetSound("fire\\torch.wav");
    seeds.Add("torch", fuzz::Selected(kTorch, fuzz::Written([&](CStream& s) { torch.Write(s); })));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // A byte of 7 gives 2, kSaved, so no first byte is refused.
    const uint8_t reader = data[0] % kCount;
    CMemoryStream in = fuzz::StreamOf(data + 1, size - 1);
    switch (reader) {
    case kStateA:
    case kStateB: {
        Replicas replicas;
        // The index names the baseline: 0 for the A output, 1 for B.
        replicas.copy->ReadState(reader == kStateB ? 1 : 0, in);
        break;
    }
    case kSaved: {
        WorldFixture server;
        // Made with the same 53 as the seed's object, so the saved record meets its own kind.
        TestMapObject* target = server.Make(53);
        target->Read(in);
        target->Release();
        break;
    }
    case kEffect: {
        CSpellState effect;
        effect.Read(in);
        break;
    }
    // Only kTorch is left here, as the modulo rules out kCount and above.
    default: {
        CTorchObjectSpecific torch;
        torch.Create();
        torch.Read(in);
        break;
    }
    }
}
