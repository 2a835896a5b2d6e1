// Stored forms of the AI: unit AI setups (with their patrol routes), movement
// orders, motion executors, alert states, the block graph, visibility grids,
// the footstep store and the unit AI (current and before the second attack
// list). The first byte picks the reader.
#include "ai/ai_senses.h"
#include "ai/block_graph.h"
#include "ai/motivations.h"
#include "ai/move_controller.h"
#include "ai/unit_ai_setup.h"
#include "ai/unit_alert.h"
#include "ai/unit_path.h"
#include "ai/visibility_grid.h"
#include "fuzz_support.h"

namespace {

// Feeds stored AI objects to their readers, one reader per input. A seed is an object's own
// written form behind a selector byte; a run strips that byte and reads the rest into a fresh
// object. The enumerators serve both as seed selectors and as switch labels, and the count must
// stay last because it is the modulus. Inserting or reordering values changes which reader an
// already saved input reaches.
enum Reader : uint8_t { kSetup, kPath, kMotion, kAlert, kGraph, kVisibility, kFootsteps, kUnitAI, kUnitAIOld, kCount };

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CUnitAISetup setup;
    setup.waypoints.resize(2);
    setup.waypoints[0].looks.resize(2);
    // The offsets count from the selector byte, so 5 and 21 are bytes 4 and 20 of the setup's own
    // form.
    seeds.AddWithLargeClaims("setup", fuzz::Selected(kSetup, fuzz::Written([&](CStream& s) { setup.Write(s); })), {5, 21});
    CUnitPath path;
    path.SetPathTarget(10.0f, 20.0f);
    seeds.Add("path", fuzz::Selected(kPath, fuzz::Written([&](CStream& s) { path.Save(s); })));
    CMoveController motion;
    // Starting on the path above means the motion is saved after a start, not in its freshly
    // constructed state.
    motion.Start(path);
    seeds.AddWithLargeClaims("motion", fuzz::Selected(kMotion, fuzz::Written([&](CStream& s) { motion.Save(s); })), {1});
    CUnitAlert alert;
    alert.Request(CUnitAlert::kAlarm);
    seeds.Add("alert", fuzz::Selected(kAlert, fuzz::Written([&](CStream& s) { alert.Write(s); })));
    CAIBlockGraph graph;
    seeds.AddWithLargeClaims("graph", fuzz::Selected(kGraph, fuzz::Written([&](CStream& s) { graph.Write(s); })), {1, 5});
    CVisibilityGrid grid;
    seeds.AddWithLargeClaims("visibility", fuzz::Selected(kVisibility, fuzz::Written([&](CStream& s) { grid.Write(s); })), {1, 5});
    CAISenses senses;
    seeds.Add("footsteps", fuzz::Selected(kFootsteps, fuzz::Written([&](CStream& s) { senses.WriteFootsteps(s); })));
    CUnitAI ai;
    for (int32_t kind : {0, 3, 4, 5, 6, 7, 8, 10}) ai.AddMotivation(CMotivation::Create(kind));
    CLookPlan plan;
    plan.steps.resize(2);
    ai.OrderLookSequence(plan);
    ai.SetSetups({setup});
    ai.AttackOptions().First().resize(2);
    ai.AttackOptions().Second().resize(1);
    seeds.AddWithLargeClaims("unit AI", fuzz::Selected(kUnitAI, fuzz::Written([&](CStream& s) {
                                 // The version is set before writing because the form depends on
                                 // it, and the run function sets the same number before it reads.
                                 s.SetVersion(116);
                                 ai.Write(s);
                             })),
                             {17, 103});
    seeds.Add("unit AI, version 80", fuzz::Selected(kUnitAIOld, fuzz::Written([&](CStream& s) {
                  // The same unit AI is written a second time, so the two seeds differ in form and
                  // selector but not in the object they come from.
                  s.SetVersion(80);
                  ai.Write(s);
              })));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // Without a first byte there is no selector, and size - 1 would wrap round to a huge length.
    if (size == 0) return;
    CMemoryStream stream = fuzz::StreamOf(data + 1, size - 1);
    // The modulo gives every byte value a reader: 9 wraps to kSetup, and 255 % 9 is 3, which is
    // kAlert.
    switch (data[0] % kCount) {
    case kSetup: {
        CUnitAISetup setup;
        setup.Read(stream);
        break;
    }
    case kPath: {
        CUnitPath path;
        path.Load(stream);
        break;
    }
    case kMotion: {
        CMoveController motion;
        motion.Load(stream);
        break;
    }
    case kAlert: {
        CUnitAlert alert;
        alert.Read(stream);
        break;
    }
    case kGraph: {
        CAIBlockGraph graph;
        graph.Read(stream);
        break;
    }
    case kVisibility: {
        CVisibilityGrid grid;
        grid.Read(stream);
        break;
    }
    case kFootsteps: {
        CAISenses senses;
        senses.ReadFootsteps(stream);
        break;
    }
    // Only kUnitAI (7) and kUnitAIOld (8) get here, since the other remainders have their own
    // cases.
    default: {
        // Must come before the read, as the version decides the layout expected. A first byte of
        // 16 leaves 7 and reads as 116; 17 leaves 8 and reads as 80.
        stream.SetVersion(data[0] % kCount == kUnitAI ? 116 : 80);
        CUnitAI ai;
        ai.Read(stream, {}, {});
        break;
    }
    }
}
