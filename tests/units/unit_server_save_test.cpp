// The unit server part's saved state: a unit saved in the middle of a blow
// resumes it exactly, older stream versions lack their later fields, and
// records the part could not be in are refused whole.
#include <gtest/gtest.h>

#include <cfloat>

#include "core/memory_stream.h"
#include "unit_server_support.h"

namespace unit_testing {
namespace {

using WorldForSave = ServerUnitWorld;

class UnitServerSaveTest : public UnitTest {};

// Downcasts the unit's part without a check, so the unit must come from a world that gives its
// units CUnitServer parts.
CUnitServer& PartForSave(CUnit* unit) { return WorldForSave::Server(*unit); }

// Sets fixed values, so that fighters of two scenes have equal combat stats and a blow can be
// compared between worlds.
void ArmForSave(CUnit* unit) {
    CUnitStats& s = PartForSave(unit).Stats();
    s.naturalAttack = 20.0f;
    s.naturalDefence = 5.0f;
    s.naturalMinDamage = 15.0f;
    s.naturalDamageRange = 5.0f;
    s.naturalDamageShares = {0, 0, 1, 0, 0, 0, 0};
    s.spread = 6.0f;
    s.naturalReach = 1.0f;
    s.naturalAttackKind = CUnitStats::kUnarmed;
    s.prototypeValue140 = 10.0f;
    for (CValuePair& pair : s.pairsA) pair.base = pair.current = 30.0f;
}

std::vector<uint8_t> Bytes(CMemoryStream& stream) {
    // The bytes are copied out, because the stream that owns them ends with the caller.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// No version is set on the stream here; the tests read the full result back with kStreamNoVersion.
std::vector<uint8_t> Saved(CUnitServer& part) {
    CMemoryStream stream;
    part.Write(stream);
    return Bytes(stream);
}

// Reading takes two steps: ReadPending takes the bytes in and may refuse them, and CommitPending
// makes them the part's state. A refusal returns before the commit, which is how the part keeps
// its old state.
bool Restore(CUnitServer& part, const std::vector<uint8_t>& bytes, int32_t version) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so the stream is rewound. The version must be set
    // before the read, since it decides which fields are expected.
    stream.Seek(0);
    stream.SetVersion(version);
    if (!part.ReadPending(stream)) return false;
    part.CommitPending();
    return true;
}

// Two fighters a step apart, the attacker facing its target; the same seed
// gives both worlds the same keys.
struct Scene {
    // The generator is shared, so building a scene restarts it for the scenes already there too.
    // The world member is constructed before this body runs, hence the seed governs the making of
    // the units but not that of the world.
    explicit Scene(uint32_t seed) {
        GetRandom().Reset();
        GetRandom().InitWithSeed(seed);
        attacker = w.MakeGuard(CVector(10, 10, 0));
        target = w.MakeGuard(CVector(10, 9, 0));
        attacker->SetPlayerNumber(1);
        target->SetPlayerNumber(2);
        ArmForSave(attacker);
        ArmForSave(target);
    }
    // Gives back the references MakeGuard left with the scene. The world is a member and is
    // destroyed after this body, so it still exists while the units go.
    ~Scene() {
        attacker->Release();
        target->Release();
    }
    // The attacker steps before the target in each tick; both worlds must keep this order to run
    // alike.
    void Step() { w.Step({attacker, target}); }
    WorldForSave w;
    CUnit* attacker = nullptr;
    CUnit* target = nullptr;
};

// Byte offsets of some fields in a written state, from its fixed layout:
// the current action, and the sequence direction 48 bytes of fields 17 to
// 29 and its own 12 bytes before it (with an empty saved queue).
size_t CurrentActionOffset(CUnitServer& part) {
    // Finds the field by experiment: it flips bits in the action's second value, saves again and
    // looks for the first byte that changed. Each byte of the mask is non-zero, so that is the
    // first byte of the value, which lies 24 bytes into the action. A second XOR puts the value
    // back.
    const std::vector<uint8_t> a = Saved(part);
    part.CurrentAction().second ^= 0x5A5A5A5A;
    const std::vector<uint8_t> b = Saved(part);
    part.CurrentAction().second ^= 0x5A5A5A5A;
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    return i - 24;
}

// Works like CurrentActionOffset, but subtracts nothing, since the flags open the stored stats.
size_t StatsOffset(CUnitServer& part) {
    const std::vector<uint8_t> a = Saved(part);
    part.Stats().flags ^= 0x5A5A5A5A;
    const std::vector<uint8_t> b = Saved(part);
    part.Stats().flags ^= 0x5A5A5A5A;
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    return i;
}

void Erase(std::vector<uint8_t>& bytes, size_t at, size_t count) {
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Steps the scene until the attacker swings and stops before the blow lands.
void StepIntoTheSwing(Scene& s) {
    // The queued attack begins in a later step. The sequence must have begun and its effect tick
    // must still lie ahead, otherwise the saved state would not be in the middle of a blow.
    PartForSave(s.attacker).Attack(s.target, CUnitAction::kAnyPart, 0, -1);
    for (int i = 0; i < 100; ++i) {
        s.Step();
        if (PartForSave(s.attacker).GetBodyState() == CUnitServer::kInSequence &&
            s.w.world.GetTick() < PartForSave(s.attacker).GetSequenceEffectTick())
            return;
    }
    FAIL() << "the attacker never swung";
}

TEST_F(UnitServerSaveTest, UnitSavedMidBlowResumesTheSameBlowAtTheSameTick) {
    Scene first(5);
    StepIntoTheSwing(first);
    CUnitServer& a = PartForSave(first.attacker);
    const std::vector<uint8_t> bytes = Saved(a);
    const int32_t savedAt = first.w.world.GetTick();
    const int32_t effect = a.GetSequenceEffectTick();
    const float roll = a.HitRecord().roll;
    // The roll has already been replaced by one of the two extremes, so the outcome travels in the
    // hit record and the resumed blow needs no new draw.
    ASSERT_TRUE(roll == FLT_MAX || roll == -FLT_MAX) << "the blow was decided at the swing";
    const CQuaternion facing = first.attacker->Orientation();
    while (first.w.world.GetTick() <= effect) first.Step();
    const float after = first.target->GetServerHitPointRecord()->hitPoints;

    // A second world reaches the same tick without any order, then takes the
    // attacker's saved state.
    Scene second(5);
    while (second.w.world.GetTick() < savedAt) second.Step();
    ASSERT_EQ(second.attacker->GetKey(), first.attacker->GetKey());
    ASSERT_EQ(second.target->GetKey(), first.target->GetKey());
    // The orientation belongs to the unit, not its part, so the test carries it over by hand.
    second.attacker->Orientation() = facing;
    CUnitServer& b = PartForSave(second.attacker);
    ASSERT_TRUE(Restore(b, bytes, kStreamNoVersion));
    EXPECT_EQ(b.GetSequenceEffectTick(), effect);
    EXPECT_EQ(b.HitRecord().roll, roll);
    // The restored target must be the second world's own unit; the equal keys asserted above make
    // the two correspond.
    EXPECT_EQ(b.CurrentAction().target, second.target);
    EXPECT_EQ(Saved(b), bytes) << "the restored state writes the same bytes";
    while (second.w.world.GetTick() <= effect) second.Step();
    EXPECT_EQ(second.target->GetServerHitPointRecord()->hitPoints, after);
}

TEST_F(UnitServerSaveTest, OlderVersionsLackTheirLaterFieldsAndFieldFiftyIsTwo) {
    Scene s(5);
    StepIntoTheSwing(s);
    CUnitServer& a = PartForSave(s.attacker);
    // A use point other than 0 shows whether the field was read or left at its default.
    a.CurrentAction().usePoint = 1;
    const std::vector<uint8_t> full = Saved(a);
    // From the end: last action tick 4, hit record 60, idle ticks 4, combat
    // summary 16, waiting flag 1, then field 50.
    int32_t fifty = 0;
    // Counted from the end, 4 + 60 + 4 + 16 + 1 is 85 bytes, and the 4 of field 50 itself make 89.
    std::memcpy(&fifty, full.data() + full.size() - 89, 4);
    EXPECT_EQ(fifty, 2);

    Scene older(5);
    CUnitServer& b = PartForSave(older.attacker);
    // Cuts the last action tick and the hit record, 4 + 60 bytes.
    std::vector<uint8_t> v104(full.begin(), full.end() - 64);
    ASSERT_TRUE(Restore(b, v104, 104));
    EXPECT_EQ(b.GetSequenceEffectTick(), a.GetSequenceEffectTick());
    EXPECT_EQ(b.HitRecord().roll, CHitInfo{}.roll) << "no hit record before version 105";
    EXPECT_EQ(b.CurrentAction().usePoint, 1);

    const size_t current = CurrentActionOffset(a);
    const size_t stats = StatsOffset(a);
    // The cuts run from the back of the state to its front, so that each one leaves the offsets
    // still to be used valid. The first takes field 50 and what follows it.
    std::vector<uint8_t> v71(full.begin(), full.end() - 89);
    // An older version stores a shorter stats image, so the part beyond its stored size goes.
    Erase(v71, stats + static_cast<size_t>(CUnitStats::GetStoredSize(71)),
          static_cast<size_t>(CUnitStats::kImageSize - CUnitStats::GetStoredSize(71)));
    // An action takes 30 bytes with its use point last, at offset 29. The queued action follows
    // the current one, which puts its use point at 30 + 29 = 59.
    Erase(v71, current + 29 + 30, 1);  // the queued action's use point
    Erase(v71, current + 29, 1);       // the current action's
    Erase(v71, current - 48 - 12, 12);  // the sequence direction
    Scene oldest(5);
    CUnitServer& c = PartForSave(oldest.attacker);
    ASSERT_TRUE(Restore(c, v71, 71));
    EXPECT_EQ(c.GetSequenceEffectTick(), a.GetSequenceEffectTick());
    EXPECT_EQ(c.Sequence().direction.x, 0.0f);
    EXPECT_EQ(c.Sequence().direction.y, 0.0f);
    EXPECT_EQ(c.CurrentAction().usePoint, 0);
    EXPECT_EQ(c.CurrentAction().kind, CUnitAction::kAttack);
    EXPECT_EQ(c.GetBodyState(), CUnitServer::kInSequence);
}

// Each case overwrites four bytes of a good state at a known offset, and the whole state must then
// be refused.
TEST_F(UnitServerSaveTest, ImpossibleKindsSlotsAndBodyPartsAreRefusedWhole) {
    Scene s(5);
    StepIntoTheSwing(s);
    CUnitServer& a = PartForSave(s.attacker);
    const std::vector<uint8_t> full = Saved(a);
    const size_t current = CurrentActionOffset(a);
    const size_t direction = current - 48 - 12;
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
    };
    const Case cases[] = {
        {"action kind", current, 99},
        {"attack aim", current + 4, 7},
        {"cast slot", current, CUnitAction::kCast},
        {"sequence body part", direction - 14, 6},
        {"hit record body part", full.size() - 64 + 44, 7},
        {"negative body state", current - 4 - 8 - 8 - 4 - 4 - 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> broken = full;
        std::memcpy(broken.data() + c.at, &c.value, 4);
        // A cast keeps its slot in the four bytes after the kind, so this case needs a second
        // value: slot 12, which is out of range.
        if (c.value == CUnitAction::kCast) {
            const int32_t slot = 12;
            std::memcpy(broken.data() + c.at + 4, &slot, 4);
        }
        Scene other(5);
        CUnitServer& b = PartForSave(other.attacker);
        const std::vector<uint8_t> before = Saved(b);
        EXPECT_FALSE(Restore(b, broken, kStreamNoVersion));
        EXPECT_EQ(Saved(b), before) << "the part keeps its state";
    }
    // The unchanged bytes are accepted, so the refusals above come from the changed values alone.
    Scene other(5);
    EXPECT_TRUE(Restore(PartForSave(other.attacker), full, kStreamNoVersion));
}

} // namespace
} // namespace unit_testing
