// Levers: positions, switching times, units in the way, locks, use points,
// the client's easing with its sound, and the saved form.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "rpg/lever_database.h"
#include "world/lever_object.h"
#include "units/zone_fakes.h"

using namespace zone_test;

namespace {

// Registers one known model, "lever", with two use points, (0, 1) and (2, 0), and a switching time
// of 12 ticks. Tests pass another model name, such as "gate", to get a lever without a record. The
// fixture holds a reference to each lever it makes and releases them before the database and the
// base fixture are torn down.
class LeverTest : public unit_testing::UnitTest {
protected:
    void SetUp() override {
        unit_testing::UnitTest::SetUp();
        LeverRecord record;
        record.name = "lever";
        record.points = {0.0f, 1.0f, 2.0f, 0.0f};
        record.pointCount = 2;
        record.stretchScale = 2.0f;
        record.switchTime = 12;
        record.switchSound = "creak";
        GetLeverDatabase().Levers().Append(record);
    }
    void TearDown() override {
        for (CLeverObject* lever : m_levers) lever->Release();
        GetLeverDatabase().Clear();
        unit_testing::UnitTest::TearDown();
    }

    // A template because server and client worlds are different types. The AddRef here is paired
    // with the Release in TearDown, so a test must not release these levers itself.
    template <class World>
    CLeverObject* MakeLever(World& world, int32_t states, bool cycle, const std::string& model = "lever") {
        auto* lever = dynamic_cast<CLeverObject*>(world.GetMapObjectManager()->RegisterInstant(60, -1));
        lever->AddRef();
        m_levers.push_back(lever);
        lever->SetModelName(model);
        CLeverBlock block;
        block.states = states;
        block.cycle = cycle ? 1 : 0;
        lever->Setup(block);
        return lever;
    }

    ZoneUnitWorld zone;

private:
    std::vector<CLeverObject*> m_levers;
};

} // namespace

// A position of -1 asks for the next one, and a time of 0 makes the move at once. After position 2
// of three, a cycling lever returns to 0 and any other stays at 2.
TEST_F(LeverTest, NextPositionStopsAtTheLastOrCyclesBack) {
    for (bool cycle : {false, true}) {
        CLeverObject* lever = MakeLever(zone.world, 3, cycle);
        std::vector<int32_t> states{lever->GetState()};
        for (int i = 0; i < 3; ++i) {
            lever->SetState(-1, 0);
            states.push_back(lever->GetState());
        }
        EXPECT_EQ(states, (cycle ? std::vector<int32_t>{0, 1, 2, 0} : std::vector<int32_t>{0, 1, 2, 2}));
    }
}

TEST_F(LeverTest, AnExplicitPositionIsClampedAndTakenAtOnce) {
    CLeverObject* lever = MakeLever(zone.world, 3, false);
    // Three positions run from 0 to 2, so 5 becomes 2, whose position value is 1.0. With no
    // switching time the start, current and target values agree and the speed is 0.
    lever->SetState(5, 0);
    EXPECT_EQ(lever->GetState(), 2);
    EXPECT_EQ(lever->GetPositionValue(), 1.0f);
    EXPECT_EQ(lever->GetStartValue(), 1.0f);
    EXPECT_EQ(lever->GetTargetValue(), 1.0f);
    EXPECT_EQ(lever->GetAnimationSpeed(), 0.0f);
    EXPECT_TRUE(lever->GetStateSet().GetSelectedMask() & (1 << CLeverObject::kLeverAspect));

    // A lever with one position has nowhere to go, whether asked for the next or for an explicit
    // one. It is also the case where states - 1 is 0, so a value worked out as a share of that
    // would divide by zero.
    CLeverObject* single = MakeLever(zone.world, 1, true);
    single->SetState(-1, 0);
    single->SetState(3, 0);
    EXPECT_EQ(single->GetState(), 0);
    EXPECT_EQ(single->GetPositionValue(), 0.0f);
}

TEST_F(LeverTest, SwitchingTimeComesFromTheDatabaseOrIsTenSteps) {
    // Moves the clock off zero, so the end ticks below show that they count from the current tick.
    // A time of -1 asks for the record's own: 12 + 5 + 1 = 18, or 10 + 5 + 1 = 16 without a
    // record.
    for (int i = 0; i < 5; ++i) zone.world.AdvanceTick();
    CLeverObject* known = MakeLever(zone.world, 2, false);
    known->SetState(-1, -1);
    EXPECT_EQ(known->GetEndTick(), 12.0f + 5.0f + 1.0f);
    EXPECT_FLOAT_EQ(known->GetAnimationSpeed(), 1.0f / 12.0f);
    EXPECT_EQ(known->GetStartValue(), 0.0f);
    EXPECT_EQ(known->GetPositionValue(), 1.0f);  // the server takes the new shape at once
    CLeverObject* unknown = MakeLever(zone.world, 2, false, "gate");
    unknown->SetState(-1, -1);
    EXPECT_EQ(unknown->GetEndTick(), 10.0f + 5.0f + 1.0f);
}

TEST_F(LeverTest, AUnitInTheSweptAreaIsMovedToAFreePlaceAndStopped) {
    CLeverObject* lever = MakeLever(zone.world, 2, false);
    CLeverBlock block;
    block.flagB = 1;
    lever->Setup(block);
    CUnit* blocked = zone.MakeUnit();
    CUnit* clear = zone.MakeUnit();
    blocked->Position() = CVector(0.2f, 0.0f, 0.0f);
    clear->Position() = CVector(0.0f, 0.3f, 0.0f);
    CUnit* far = zone.MakeUnit();
    far->Position() = CVector(9.0f, 0.0f, 0.0f);
    zone.world.units = {blocked, clear, far};
    // The fake lets every unit stand where it is unless this function is set; here just one unit
    // is in the way.
    zone.world.passable = [&](CMapObject* unit) { return unit != blocked; };
    zone.world.freePlace = CVector(5.0f, 5.0f, 0.0f);

    lever->SetState(-1, 0);
    EXPECT_EQ(blocked->Position(), CVector(5.0f, 5.0f, 0.0f));
    EXPECT_EQ(clear->Position(), CVector(0.0f, 0.3f, 0.0f));
    EXPECT_EQ(zone.world.stopped, std::vector<CMapObject*>{blocked});
    // Nearby units leave the grid before the lever does and return after it, including the one
    // that did not have to move. The far unit is outside the search radius and does not appear.
    const std::vector<std::pair<char, CMapObject*>> grid = {
        {'-', blocked}, {'-', clear}, {'-', lever}, {'+', lever}, {'+', blocked}, {'+', clear}};
    EXPECT_EQ(zone.world.grid, grid);
    // The fake records the mode given at the start and a fixed 1 at the end, so this is one update
    // begun with mode 1 and then ended.
    EXPECT_EQ(zone.world.modes, (std::vector<int32_t>{1, 1}));
    for (CUnit* unit : {blocked, clear, far}) unit->Release();
}

// Lock fields are mask, key id and level. Bit 8 is a key lock: a matching id opens it whatever the
// level, as in the last case, where 0 meets 50. Otherwise lock and opener must share a mask bit
// and the opener's level must be at least the lock's: masks 4 and 7 share bit 4, while 2 and 1
// share none.
TEST_F(LeverTest, LocksOpenByKeyOrBySkillLevel) {
    struct Case {
        CLockRecord lock;
        CLockRecord opener;
        bool opens;
    };
    const Case cases[] = {
        {{8, 12, 0}, {8, 12, 0}, true},  {{8, 12, 0}, {8, 13, 99}, false}, {{1, 0, 5}, {1, 0, 5}, true},
        {{2, 0, 5}, {2, 0, 4}, false},   {{4, 0, 3}, {7, 0, 9}, true},     {{2, 0, 0}, {1, 0, 9}, false},
        {{9, 3, 50}, {9, 3, 0}, true},
    };
    for (const Case& c : cases) {
        CLeverObject* lever = MakeLever(zone.world, 2, false);
        lever->SetLock(c.lock);
        EXPECT_EQ(lever->CanUse(c.opener), c.opens ? 1 : 0) << c.lock.mask << "/" << c.opener.mask;
        EXPECT_EQ(lever->Use(c.opener, nullptr), c.opens);
        EXPECT_EQ(lever->GetState(), c.opens ? 1 : 0);
        // A refused opener leaves the lever at 0 and still usable. An opened one stands at the
        // last of its two positions and is no longer usable.
        EXPECT_EQ(lever->IsUsable(), c.opens ? 0 : 1);
        EXPECT_EQ(lever->GetKeyId(), (c.lock.mask & 8) ? c.lock.keyId : 0);
    }
    CLeverObject* lever = MakeLever(zone.world, 2, false);
    lever->SetEnabled(false);
    EXPECT_EQ(lever->IsUsable(), 0);
    lever->SetEnabled(true);
    EXPECT_EQ(lever->IsUsable(), 1);
    // A lock with an empty mask does not mean an open lever; it makes the lever unusable.
    lever->SetLock(CLockRecord{0, 0, 0});
    EXPECT_EQ(lever->IsUsable(), 0);
}

TEST_F(LeverTest, UsePointsStretchWithTheDepthOfTheLever) {
    CLeverObject* lever = MakeLever(zone.world, 2, false);
    lever->Position() = CVector(10.0f, 20.0f, 0.0f);
    lever->SetCurrentScale(CVector(1.0f, 0.0f, 0.5f));
    std::vector<CVector> points;
    lever->GetUsePoints(points, 1.0f);
    // (0, 1): length 1, reach 1 x (0.5 x 2 + 0.5) + 1; (2, 0): length 2, reach 2 x 1.5 + 1.
    ASSERT_EQ(points.size(), 2u);
    // The reaches of 2.5 and 4 are laid off from the lever's own position: 20 + 2.5 along y and 10
    // + 4 along x.
    EXPECT_EQ(points[0], CVector(10.0f, 22.5f, 0.0f));
    EXPECT_EQ(points[1], CVector(14.0f, 20.0f, 0.0f));
    CLeverObject* unknown = MakeLever(zone.world, 2, false, "gate");
    // Filled beforehand to show that a lever without a record empties the list instead of leaving
    // old points in it.
    points.assign(3, CVector());
    unknown->GetUsePoints(points, 1.0f);
    EXPECT_TRUE(points.empty());
}

TEST_F(LeverTest, TheClientEasesTheLeverOverAndPlaysItsSound) {
    world_test::FakeSoundPlayer sounds;
    unit_testing::UnitWorld client(false);
    CLeverObject* original = MakeLever(zone.world, 3, false);
    CLeverObject* copy = MakeLever(client.world, 3, false);
    // Flushing both levers first leaves the later delta with just the move to position 2.
    original->FlushState();
    copy->FlushState();

    original->SetState(2, 10);
    original->FlushStateDelta();
    CMemoryStream frame = world_test::StreamOf(world_test::Bytes(original->GetStateSet().GetOutputB()));
    ASSERT_EQ(copy->ReadState(1, frame), 1);
    EXPECT_EQ(copy->GetTargetValue(), 1.0f);
    // Both levers have moved by now, yet one sound is recorded: the client plays it on reading the
    // state, and the server's own move is silent.
    EXPECT_EQ(sounds.played, std::vector<std::string>{"creak"});
    EXPECT_EQ(sounds.distances[0], (std::pair<float, float>{8.0f, 40.0f}));

    // Halfway through the switching time the lever stands halfway.
    for (int i = 0; i < 6; ++i) client.world.AdvanceTick();
    // The end tick is 10 + 0 + 1 = 11, so after six ticks five of the ten steps remain: 1.0 - 5 *
    // 0.1 = 0.5. Segment returns 1 while the lever is moving and 0 once it has arrived.
    EXPECT_EQ(copy->Segment(), 1);
    EXPECT_FLOAT_EQ(copy->GetPositionValue(), 0.5f);
    for (int i = 0; i < 10; ++i) client.world.AdvanceTick();
    EXPECT_EQ(copy->Segment(), 0);
    EXPECT_EQ(copy->GetPositionValue(), 1.0f);
}

TEST_F(LeverTest, TheSavedFormKeepsPositionsLockAndFlags) {
    CLeverObject* original = MakeLever(zone.world, 4, true);
    CLeverBlock block;
    block.lock = CLockRecord{8, 31, 2};
    block.states = 4;
    block.state = 2;
    block.flagA = 1;
    block.cycle = 1;
    original->Setup(block);
    CMemoryStream saved;
    original->Write(saved);

    // Starts with other settings than the saved ones, two positions and no cycling, so the checks
    // below cannot pass on values it already had.
    CLeverObject* copy = MakeLever(zone.world, 2, false);
    CMemoryStream in = world_test::StreamOf(world_test::Bytes(saved));
    copy->Read(in);
    ASSERT_TRUE(in.IsGood());
    EXPECT_EQ(copy->GetState(), 2);
    EXPECT_EQ(copy->GetStates(), 4);
    EXPECT_TRUE(copy->IsCycling());
    EXPECT_EQ(copy->GetLock().keyId, 31);
    EXPECT_EQ(copy->GetFlagA(), 1);

    std::vector<uint8_t> cut = world_test::Bytes(saved);
    cut.resize(cut.size() - 3);
    CLeverObject* untouched = MakeLever(zone.world, 2, false);
    CMemoryStream cutStream = world_test::StreamOf(cut);
    untouched->Read(cutStream);
    EXPECT_FALSE(cutStream.IsGood());
    // A stream that ends early must leave the lever as it was, so Read has to take in the whole
    // record before it applies it.
    EXPECT_EQ(untouched->GetStates(), 2);
}
