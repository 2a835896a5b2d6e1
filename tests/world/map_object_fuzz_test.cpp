// Random and mutated state blocks and saved objects: the readers never read
// outside the bytes, refuse what no object can hold without changing the
// object, and what they accept is finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/memory_stream.h"
#include "world/map_object_specific.h"
#include "world/spell_state.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

// Runs `read` on truncations and mutations of each image and on random bytes.
template <class Read>
void Shake(const std::vector<std::vector<uint8_t>>& images, uint32_t seed, Read read) {
    // The fixed seed makes the byte sequence the same in each run, so a failing input comes back
    // when the test is run again.
    std::mt19937 rng(seed);
    for (const std::vector<uint8_t>& image : images) {
        // n runs up to and including the full size, so the untouched image is read once too, after
        // its cut forms.
        for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = image;
            const int edits = 1 + static_cast<int>(rng() % 6);
            // The image must not be empty, or the modulo would divide by zero. Two edits may hit
            // the same byte or write the value already there, so a round can change fewer bytes
            // than it has edits.
            for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            read(bytes);
        }
    }
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(rng() % 200);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        if (bytes.size() >= 2 && round % 2) bytes[1] = 0;  // masks of the known aspects are likelier
        read(bytes);
    }
}

bool IsFinite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// One copy takes the whole stream of inputs and is not reset, so a block is read on top of
// whatever the accepted blocks before it left behind.
TEST(MapObjectFuzz, StateBlocksNeverBreakTheClientCopy) {
    Replicas replicas;
    TestMapObject* original = replicas.original;
    TestMapObject* copy = replicas.copy;
    std::vector<std::vector<uint8_t>> blocks;
    for (int frame = 0; frame < 4; ++frame) {
        original->Position() = CVector(1.0f + frame, 2.0f, 0.5f * frame);
        original->MarkChanged(CMapObject::kPlacementAspect);
        original->AddEffect(Effect(static_cast<uint8_t>(9 + frame), 1, 100 + frame));
        original->AddEffect(Effect(37, 2, 50));
        CUnitBaseRecord record;
        record.hitPoints = 10.0f * frame;
        original->SetHitPointRecord(record);
        original->FlushStateDelta();
        // Output A gathers the changes since the full flush and output B holds one frame, so the
        // images cover both forms of block.
        blocks.push_back(Bytes(original->GetStateSet().GetOutputA()));
        blocks.push_back(Bytes(original->GetStateSet().GetOutputB()));
    }

    int accepted = 0;
    int delta = 0;
    Shake(blocks, 3102, [&](const std::vector<uint8_t>& bytes) {
        const CVector scale = copy->GetScale();
        const CVector position = copy->Position();
        const std::vector<CSpellState> effects = copy->GetEffects();
        CMemoryStream in = StreamOf(bytes);
        // The argument flips between 0, which goes with output A, and 1, which goes with output B.
        // A block may therefore be read in the mode it was not written for.
        delta ^= 1;
        if (copy->ReadState(delta, in) == 0) {
            // A failed ASSERT leaves only this call of the lambda; Shake goes on with the next
            // input.
            ASSERT_EQ(copy->GetScale(), scale);
            ASSERT_EQ(copy->Position(), position);
            ASSERT_EQ(copy->GetEffects(), effects);
            return;
        }
        ++accepted;
        ASSERT_TRUE(IsFinite(copy->GetScale()));
        ASSERT_TRUE(IsFinite(copy->Position()));
        for (const CSpellState& e : copy->GetEffects()) ASSERT_LT(e.kind, CSpellState::kKindCount);
    });
    // Without one accepted block the finiteness checks above would not have run and the test would
    // prove nothing.
    EXPECT_GT(accepted, 0);
}

TEST(MapObjectFuzz, SavedObjectsAreReadWholeOrNotAtAll) {
    WorldFixture server;
    TestMapObject* original = server.Make(53);
    auto* part = dynamic_cast<CMapObjectServer*>(original->GetMapSpecific());
    part->SetTextures("bark", "moss");
    part->BodyPartNames() = {"trunk", "CROWN"};
    original->SetModelName("st.tr.1");
    original->SetName("oak");
    original->SetBaseScale(CVector(1, 2, 3));
    original->AddEffect(Effect(31, 3, 9));
    original->AddEffect(Effect(12, 1, 4));
    CMemoryStream saved;
    original->Write(saved);

    TestMapObject* target = server.Make(53);
    int accepted = 0;
    Shake({Bytes(saved)}, 3105, [&](const std::vector<uint8_t>& bytes) {
        // The target's own saved form serves as the snapshot, so a change to anything that form
        // carries shows up as a byte difference.
        CMemoryStream before;
        target->Write(before);
        CMemoryStream in = StreamOf(bytes);
        target->Read(in);
        CMemoryStream after;
        target->Write(after);
        // Refusal is reported through the stream's state: a refused read leaves it not good, and
        // the object must then save to the same bytes as before.
        if (!in.IsGood()) {
            ASSERT_EQ(Bytes(after), Bytes(before));
            return;
        }
        ++accepted;
        ASSERT_TRUE(IsFinite(target->GetScale()));
        ASSERT_TRUE(IsFinite(target->GetBaseScale()));
        for (const CSpellState& e : target->GetEffects()) {
            ASSERT_LT(e.kind, CSpellState::kKindCount);
            ASSERT_TRUE(std::isfinite(e.value));
        }
        // A read that ran over the body-part names leaves them to the next read.
        dynamic_cast<CMapObjectServer*>(target->GetMapSpecific())->BodyPartNames().clear();
    });
    EXPECT_GT(accepted, 0);
    original->Release();
    target->Release();
}
