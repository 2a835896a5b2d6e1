// The unit server part: orders and their answers, the path report, the
// animation queue, movement on a real AI map, running, senses and the
// per-tick step of living and dead units.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/move_controller.h"
#include "unit_server_support.h"
#include "world/animation_database.h"

namespace unit_testing {
namespace {

using world_test::AnimationDatabase;

// The demo model's animations: a named one that plays once, one that holds
// (negative frame count), standing and walking loops.
std::vector<reswriter::ArchiveEntry> BipedAnimations() {
    // Builds an animation file for the model name "biped", which MakeGuard gives its units. The
    // order of the entries matters, since tests compare a unit's animation code with an entry's
    // index: walk is 3 and standup is 4.
    std::vector<uint8_t> adb = AnimationDatabase({{"wave", 0x1000u << 15, 100},
                                                  {"kneel", 0x1001u << 15, 100},
                                                  {"stand", 0x80580000u, 100},
                                                  {"walk", 0x80150000u, 100},
                                                  {"standup", 0x00648000u, 100}});
    // Frame counts (offset 32 of each 88-byte entry).
    world_test::Put32(adb, 44 + 32, 10);
    world_test::Put32(adb, 44 + 88 + 32, static_cast<uint32_t>(-1));
    world_test::Put32(adb, 44 + 4 * 88 + 32, 10);
    return {{"biped.adb", adb}};
}

class UnitServerTest : public UnitTest {};

// ---------------------------------------------------------------- orders

TEST_F(UnitServerTest, StopKeepsAQueuedAnimationAndASecondOrderReplacesTheFirst) {
    ServerUnitWorld w(BipedAnimations());
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // The name is found although its case differs from the entry "wave".
    part.PlayAnimation("WAVE");
    ASSERT_EQ(part.QueuedAction().kind, CUnitAction::kPlayOnce);
    // Stop leaves a waiting animation in the queued slot, so the unit still plays it later.
    part.Stop();
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kPlayOnce);
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kStanding);

    part.PlayAnimation("kneel");
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kPlayHeld);
    // The failed lookup leaves the slot as it was, so kneel is still waiting.
    part.PlayAnimation("no such animation");
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kPlayHeld) << "an unknown name queues nothing";

    // There is one queued slot, and no step runs between the two orders, so the turn simply
    // overwrites the move. The turn's second argument arrives in the action's second value.
    part.MoveTo(CVector(20, 20, 0), 0, 0, CUnitServer::kNoLimit);
    part.TurnTo(CVector(0, 0, 0), 3);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kTurn);
    EXPECT_EQ(part.QueuedAction().second, 3);
    unit->Release();
}

TEST_F(UnitServerTest, AttackRefusesItselfAndNoTargetAndAimsAnywhereAtALostPart) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnit* target = w.MakeGuard(CVector(11, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // A refused attack returns 0 and leaves no action waiting; an accepted one returns 1.
    EXPECT_EQ(part.Attack(nullptr, 1, 0, -1), 0);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);
    EXPECT_EQ(part.Attack(unit, 1, 0, -1), 0);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);

    // An aim at a severed part is widened to any part instead of being refused. The later aim at
    // part 4 shows that a part still attached keeps the aim.
    ServerUnitWorld::Server(*target).Stats().bodyParts[0].state = CBodyPart::kSevered;
    ASSERT_EQ(part.Attack(target, 0, 0, -1), 1);
    EXPECT_EQ(part.QueuedAction().parameter, CUnitAction::kAnyPart);
    EXPECT_EQ(part.QueuedAction().target, target);
    ASSERT_EQ(part.Attack(target, 4, 0, -1), 1);
    EXPECT_EQ(part.QueuedAction().parameter, 4) << "a whole part stays aimed";
    unit->Release();
    target->Release();
}

// Runs the orders through one table of functions without captures, so that each is held to the
// same rule: a refusal returns 0 and leaves the queued slot empty.
TEST_F(UnitServerTest, OrdersWithoutTargetOnThemselvesOrToADeadUnitQueueNothing) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnit* other = w.MakeGuard(CVector(12, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    const struct {
        const char* name;
        int (*order)(CUnitServer&, CGameObject*);
    } orders[] = {
        {"attack", [](CUnitServer& p, CGameObject* t) { return p.Attack(t, 6, 0, -1); }},
        {"cast", [](CUnitServer& p, CGameObject* t) { return p.Cast(0, t, 0); }},
        {"use skill", [](CUnitServer& p, CGameObject* t) { return p.UseSkill(t, 3, 0, 0, -1); }},
        {"steal", [](CUnitServer& p, CGameObject* t) { return p.Steal(t, 0); }},
        {"tame", [](CUnitServer& p, CGameObject* t) { return p.Tame(t, 0); }},
        {"use object", [](CUnitServer& p, CGameObject* t) { return p.UseObject(t, -1, 0); }},
        {"search corpse", [](CUnitServer& p, CGameObject* t) { return p.SearchCorpse(t, 0); }},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        // A move is queued first, so an empty slot afterwards proves that the refused order also
        // cleared what was waiting.
        part.MoveTo(CVector(20, 20, 0), 0, 0, CUnitServer::kNoLimit);
        EXPECT_EQ(o.order(part, nullptr), 0);
        EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);
    }
    for (const auto& o : orders) {
        // These three are left out, so this test says nothing about casting, using a skill or
        // using an object on oneself.
        if (std::string(o.name) == "cast" || std::string(o.name) == "use skill" || std::string(o.name) == "use object")
            continue;
        SCOPED_TRACE(std::string(o.name) + " on itself");
        EXPECT_EQ(o.order(part, unit), 0);
        EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);
    }

    // The dead mark alone makes the unit refuse orders; no step has to run first.
    ServerUnitWorld::Server(*other).SetDeadMark(1);
    CUnitServer& dead = ServerUnitWorld::Server(*other);
    dead.MoveTo(CVector(20, 20, 0), 0, 0, CUnitServer::kNoLimit);
    EXPECT_EQ(dead.QueuedAction().kind, CUnitAction::kNone);
    EXPECT_EQ(dead.Attack(unit, 6, 0, -1), 0);
    EXPECT_EQ(dead.QueuedAction().kind, CUnitAction::kNone);
    // Death bars a unit from taking orders, not from being the target of a search.
    EXPECT_EQ(part.SearchCorpse(other, 0), 1) << "the living may search the dead";
    unit->Release();
    other->Release();
}

// Reset acts at once on the body state, the current action and the move order, and leaves a stand
// queued that the next steps carry out. The state therefore goes from kStopped right after the
// call to kStanding once the unit has stepped.
TEST_F(UnitServerTest, ResetHoldsAWalkingUnitStillAndLeavesOnlyAStandQueued) {
    ServerUnitWorld w(BipedAnimations());
    CUnit* unit = w.MakeGuard(CVector(6.25f, 6.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    part.MoveTo(CVector(14.25f, 6.25f, 0), 0, 0, CUnitServer::kNoLimit);
    for (int t = 0; t < 5; ++t) w.Step({unit});
    ASSERT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);
    // The turn is queued so that Reset has something to throw away; without it the queued stand
    // would prove less.
    part.TurnTo(CVector(0, 0, 0), 0);
    part.Reset();
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kStopped);
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kNone);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kStand);
    EXPECT_EQ(part.GetMoveOrder()->kind, CUnitPath::kStand);
    EXPECT_EQ(unit->GetSecondUnitFlag(), 0);
    // The position is taken after Reset, so ten steps without change show that no rest of the old
    // walk is carried out.
    const float x = unit->Position().x;
    for (int t = 0; t < 10; ++t) w.Step({unit});
    EXPECT_FLOAT_EQ(unit->Position().x, x);
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kStanding);
    unit->Release();
}

TEST_F(UnitServerTest, AnObjectLeavingTheWorldIsDroppedFromBothActionsButAWaitingAnimationStays) {
    ServerUnitWorld w(BipedAnimations());
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnit* target = w.MakeGuard(CVector(11, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // The current action is filled in by hand, which makes both slots point at the same target
    // without stepping the world into a fight.
    part.CurrentAction().kind = CUnitAction::kAttack;
    part.CurrentAction().SetTarget(target);
    ASSERT_EQ(part.Attack(target, 6, 0, -1), 1);
    // Both slots name the target, so both are cleared, and the queued one ends as kNone rather
    // than as a stand.
    part.ForgetObject(target);
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kNone);
    EXPECT_EQ(part.CurrentAction().target, nullptr);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone) << "the queued attack is dropped";

    // Now the queued slot is empty when the current action loses its target, and a stand is put
    // into it.
    part.CurrentAction().kind = CUnitAction::kAttack;
    part.CurrentAction().SetTarget(target);
    part.ForgetObject(target);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kStand) << "with nothing queued the unit falls back to standing";

    part.CurrentAction().kind = CUnitAction::kAttack;
    part.CurrentAction().SetTarget(target);
    // The animation has no link to the leaving object, so it stays queued and no stand takes its
    // place.
    part.PlayAnimation("wave");
    part.ForgetObject(target);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kPlayOnce);
    unit->Release();
    target->Release();
}

TEST_F(UnitServerTest, NoticesReachThePlayerOnlyForTheirCodes) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    w.ClearPackets();
    // These codes must not put a single byte on the link, which is checked on the raw stream
    // before a code that is sent.
    for (int32_t code : {-1, 42, 43, 44, 45, 46, 47, 49, 255}) part.NotifyPlayer(code);
    EXPECT_EQ(w.world.link.Outgoing().GetSize(), 0);
    part.NotifyPlayer(48);
    CMemoryStream& out = w.world.link.Outgoing();
    // A notice is one byte of packet id, four of unit key and four of code, 9 bytes together. The
    // key is put together from its lowest byte up; the highest byte is widened to unsigned before
    // the shift, so that it cannot run into a sign bit.
    ASSERT_EQ(out.GetSize(), 9);
    const uint8_t* b = out.GetData();
    EXPECT_EQ(b[0], 0x0B);
    EXPECT_EQ(static_cast<int32_t>(b[1] | (b[2] << 8) | (b[3] << 16) | (static_cast<uint32_t>(b[4]) << 24)),
              unit->GetKey());
    EXPECT_EQ(b[5], 48);
    part.NotifyPlayer(41);
    // Reading the packets works on a copy of the stream, so the earlier 48 is still there beside
    // the new 41.
    EXPECT_EQ(w.Notices(), (std::vector<int32_t>{48, 41}));

    CUnit* wild = w.MakeGuard(CVector(20, 20, 0));
    w.ClearPackets();
    ServerUnitWorld::Server(*wild).NotifyPlayer(48);
    EXPECT_EQ(w.world.link.Outgoing().GetSize(), 0) << "a unit without a player sends nothing";
    unit->Release();
    wild->Release();
}

TEST_F(UnitServerTest, SilencedUnitMayNotCastAndQueuesNothing) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0), &player);
    CUnit* other = w.MakeGuard(CVector(12.25f, 10.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // Adds the flag to those already set, so the rest of the unit's flags stay as MakeGuard left
    // them.
    unit->SetFlags(unit->GetFlags() | CUnitServer::kSilencedFlag);
    w.ClearPackets();
    EXPECT_EQ(part.CastAtPoint(0, CVector(12, 12, 0), 0), 0);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);
    // The quick slot bit selects another kind of slot, and silence has to stop that way of casting
    // too. Each of the two refused calls sends its own notice 19.
    EXPECT_EQ(part.Cast(static_cast<int32_t>(CUnitAction::kQuickSlotBit), other, 0), 0);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kNone);
    EXPECT_EQ(w.Notices(), (std::vector<int32_t>{19, 19}));
    EXPECT_TRUE(w.ReadPackets().reports.empty()) << "a refused cast plans no path";
    unit->Release();
    other->Release();
}

TEST_F(UnitServerTest, PathReportCarriesKindGoalKeyTimeAndTheOrder) {
    // The second goal lies beyond the first window of its path.
    for (const CVector& goal : {CVector(20.25f, 12.25f, 0), CVector(29.25f, 12.25f, 0)}) {
        SCOPED_TRACE(goal.x);
        FakePlayer player;
        ServerUnitWorld w;
        // With immediate planning the path is worked out and reported inside MoveTo, so the
        // packets can be read without a single step.
        w.world.immediate = true;
        CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0), &player);
        w.ClearPackets();
        ServerUnitWorld::Server(*unit).MoveTo(goal, 0, 0, CUnitServer::kNoLimit);
        const auto packets = w.ReadPackets();
        ASSERT_EQ(packets.reports.size(), 1u);
        const auto& r = packets.reports[0];
        EXPECT_EQ(r.kind, CUnitServer::kReportMove);
        EXPECT_EQ(r.failed, 0);
        EXPECT_FLOAT_EQ(r.x, goal.x);
        EXPECT_FLOAT_EQ(r.y, goal.y);
        EXPECT_EQ(r.key, unit->GetKey());
        // An order without a limit is reported with this fixed time.
        EXPECT_FLOAT_EQ(r.time, 1000000.0f);
        ASSERT_TRUE(r.hasOrder);
        EXPECT_EQ(r.order.kind, CUnitPath::kFollowPath);
        // The acknowledgement is the only notice sent; a path that fails would bring notice 14.
        EXPECT_EQ(packets.notices, std::vector<int32_t>{1});
        EXPECT_EQ(ServerUnitWorld::Server(*unit).QueuedAction().kind, CUnitAction::kMove)
            << "planning at once only reports; the move waits for the runner";
        unit->Release();
    }
}

TEST_F(UnitServerTest, PathEndingFarFromTheGoalIsReportedAsFailed) {
    FakePlayer player;
    ServerUnitWorld w;
    // A closed ring of walls around the goal.
    for (int32_t i = -4; i <= 4; ++i) {
        path_test::Block(w.world.map, 40 + i, 16 - 4);
        path_test::Block(w.world.map, 40 + i, 16 + 4);
        path_test::Block(w.world.map, 40 - 4, 16 + i);
        path_test::Block(w.world.map, 40 + 4, 16 + i);
    }
    // The block graph was built with the world, before there were walls, and has to be brought up
    // to date or the search would rely on the open field.
    w.world.RefreshGraph();
    CUnit* unit = w.MakeGuard(CVector(5.25f, 8.25f, 0), &player);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    w.ClearPackets();
    // The order itself is accepted. The failure shows when the step plans the path, which ends far
    // from the goal because the ring cannot be entered.
    part.MoveTo(CVector(20.25f, 8.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    const auto packets = w.ReadPackets();
    ASSERT_FALSE(packets.reports.empty());
    EXPECT_EQ(packets.reports[0].failed, 1);
    ASSERT_FALSE(packets.notices.empty());
    EXPECT_EQ(packets.notices[0], 14);
    unit->Release();
}

TEST_F(UnitServerTest, OrderToARestingUnitStartsAfterItHasStoodUp) {
    ServerUnitWorld w(BipedAnimations());
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // At factor 1 an animation runs one frame per tick, so the 10 frames of standup take about 10
    // ticks.
    unit->AnimationSpeedFactors().fill(1.0f);
    part.Rest();
    // The unit must really be resting before the move is given, which the two steps and the
    // assertion after them make sure of.
    w.Step({unit});
    w.Step({unit});
    ASSERT_EQ(part.GetCurrentStance(), CUnit::kRest);
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kRest);

    part.MoveTo(CVector(14.25f, 10.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kPlayingOnce) << "standing up";
    // Code 4 is the index of standup in the animation file.
    EXPECT_EQ(unit->GetAnimationCodeA(), 4);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kMove) << "the move waits";
    int ticks = 0;
    // Counts the ticks after the one in which the unit began to rise. The bound of 30 keeps the
    // loop finite if the walk does not begin; the range from 9 to 11 allows a tick either way
    // around the 10 frames.
    while (part.GetBodyState() != CUnitServer::kFollowingPath && ticks < 30) {
        w.Step({unit});
        ++ticks;
    }
    EXPECT_GE(ticks, 9);
    EXPECT_LE(ticks, 11);
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kMove);
    EXPECT_EQ(unit->GetMoveMode(), CUnit::kWalk);
    unit->Release();
}

// A stance order is judged twice: SetMoveMode acknowledges it with notice 9 if the stance fits
// where the unit stands, and the step takes the stance or refuses it with notice 13. The test
// follows both answers under a low ledge and then out in the open.
TEST_F(UnitServerTest, StanceThatDoesNotFitWhereTheUnitStandsIsRefusedWithNotice13) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0), &player, 0.3f);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    const int standing = part.Stats().standMoveClass;
    const int lying = part.Stats().lieMoveClass;
    // If lying or crawling shared the standing class, the tile prepared below would let it pass
    // and the test would show nothing.
    ASSERT_NE(standing, lying);
    ASSERT_NE(standing, part.Stats().crawlMoveClass);
    // A low ledge: room to stand, none to lie down.
    w.world.map.Tile(WorldToTile(10.25f), WorldToTile(10.25f)).passability = 14u << (4 * standing);
    w.ClearPackets();
    part.SetMoveMode(CUnit::kLie);
    EXPECT_TRUE(w.Notices().empty()) << "no acknowledgement for a stance that does not fit";
    // Three steps give one notice: the refusal also withdraws the order, so the later steps have
    // nothing left to refuse.
    for (int t = 0; t < 3; ++t) w.Step({unit});
    EXPECT_EQ(w.Notices(), std::vector<int32_t>{13});
    EXPECT_EQ(part.GetCurrentStance(), CUnit::kWalk);
    EXPECT_EQ(unit->GetMoveMode(), CUnit::kWalk);
    EXPECT_EQ(unit->GetOrderedMoveMode(), CUnit::kWalk) << "the order is taken back";
    EXPECT_EQ(unit->GetMovementClass(), standing);

    w.ClearPackets();
    part.SetMoveMode(CUnit::kCrawl);
    w.Step({unit});
    EXPECT_EQ(w.Notices(), std::vector<int32_t>{13}) << "crawling does not fit either";

    // Out from under the ledge the same order is acknowledged and taken.
    w.world.map.Tile(WorldToTile(10.25f), WorldToTile(10.25f)).passability = path_test::AllClasses(14);
    w.ClearPackets();
    part.SetMoveMode(CUnit::kCrawl);
    // The acknowledgement is sent by SetMoveMode itself, before a step has run, while the stance
    // changes in the step that follows.
    EXPECT_EQ(w.Notices(), std::vector<int32_t>{9});
    w.Step({unit});
    EXPECT_EQ(part.GetCurrentStance(), CUnit::kCrawl);
    EXPECT_EQ(unit->GetMovementClass(), part.Stats().crawlMoveClass);
    unit->Release();
}

// ---------------------------------------------------------------- animation queue

CAnimationList List(std::vector<CQueuedAnimation> entries, int32_t start) {
    // The start is the world tick from which the first entry's duration is counted.
    CAnimationList list;
    list.entries = std::move(entries);
    list.start = start;
    return list;
}

// The fifth value of an entry is its duration in ticks, with -1 for one that does not end. An
// entry without an animation prolongs the one before it instead of starting something new.
TEST_F(UnitServerTest, QueueHeadsAdvanceByDurationWithContinuationsAndEndlessHeads) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    constexpr uint8_t none = CQueuedAnimation::kNoAnimation;

    // The start lies at tick 0 and 200 ticks pass, yet the endless head is neither finished nor
    // removed.
    part.SetQueue(List({{3, none, 0, 0, -1, 0}}, 0));
    for (int i = 0; i < 200; ++i) w.world.AdvanceTick();
    EXPECT_FALSE(part.AdvanceQueue());
    EXPECT_EQ(part.AnimationQueue().entries.size(), 1u);

    const int32_t start = w.world.GetTick();
    // Animation 5 lasts 10 ticks and the continuation adds 5, so animation 6 must start at tick 15
    // and not at 10.
    part.SetQueue(List({{5, none, 0, 0, 10, 0}, {none, none, 0, 0, 5, 0}, {6, none, 0, 0, -1, 0}}, start));
    int32_t restartedAt = -1;
    for (int t = 1; t <= 20; ++t) {
        w.world.AdvanceTick();
        part.StepAnimation();
        // Keeps the first tick at which animation 6 shows; later ticks must not overwrite it.
        if (unit->GetAnimationCodeA() == 6 && restartedAt < 0) restartedAt = t;
        if (t < 15) {
            EXPECT_EQ(unit->GetAnimationCodeA(), 5) << t;
            // An unchanged start means that the pose runs on smoothly through the change of
            // entries at tick 10.
            EXPECT_EQ(unit->GetAnimationStart(), start) << "no restart at " << t;
        }
    }
    EXPECT_EQ(restartedAt, 15);
    unit->Release();
}

// Holding a unit stops time for it: each held tick moves every tick stored for its animation,
// order and sequence on by one, so what is left to run stays the same.
TEST_F(UnitServerTest, HeldUnitDelaysItsAnimationOrderAndBlowTickByTheTicksHeld) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    const int32_t now = w.world.GetTick();
    part.SetQueue(List({{7, CQueuedAnimation::kNoAnimation, 0, 0, 30, 0}}, now));
    // The sequence begins at now + 5 and takes effect at now + 12. After 20 held ticks these must
    // be now + 25 and now + 32, still 7 ticks apart.
    part.SetSequenceTicks(now + 5, now + 12);
    const int32_t orderStart = part.GetMoveOrder()->startTick;
    unit->SetFlags(unit->GetFlags() | CUnitServer::kHeldFlag);
    for (int i = 0; i < 20; ++i) w.Step({unit});
    EXPECT_EQ(part.GetSequenceEffectTick(), now + 32);
    EXPECT_EQ(part.GetSequenceBeginTick(), now + 25);
    EXPECT_EQ(part.AnimationQueue().start, now + 20);
    EXPECT_EQ(unit->GetAnimationStart(), now + 20) << "the pose is the same frame as when the hold began";
    EXPECT_EQ(part.GetMoveOrder()->startTick, orderStart + 20);
    EXPECT_EQ(unit->GetStanceB(), 1);
    // Clears the one flag and keeps the others. The start must then stay at now + 20, since the
    // shift ends with the hold.
    unit->SetFlags(unit->GetFlags() & ~CUnitServer::kHeldFlag);
    w.Step({unit});
    EXPECT_EQ(part.AnimationQueue().start, now + 20) << "time runs again";
    unit->Release();
}

TEST_F(UnitServerTest, HumanWalkingPlainlyStandsInThePlainPoseAndIdleStartsDiffer) {
    ServerUnitWorld w;
    std::vector<int32_t> starts;
    for (int i = 0; i < 8; ++i) w.world.AdvanceTick();
    // The clock runs on 108 ticks before the units are made, more than the 50 ticks that an idle
    // start may lie back.
    for (int i = 0; i < 100; ++i) w.world.AdvanceTick();
    const int32_t now = w.world.GetTick();
    std::vector<CUnit*> units;
    for (int i = 0; i < 6; ++i) {
        CUnit* unit = w.MakeGuard(CVector(8.0f + 2.0f * static_cast<float>(i), 10, 0));
        EXPECT_EQ(unit->GetAnimationCodeB(), CQueuedAnimation::kPlainPose);
        EXPECT_EQ(unit->GetAnimationCodeA(), CQueuedAnimation::kNoAnimation);
        starts.push_back(unit->GetAnimationStart());
        units.push_back(unit);
    }
    for (int32_t s : starts) {
        // A start in the past puts a unit somewhere inside its idle pose from the beginning.
        EXPECT_LE(s, now);
        EXPECT_GE(s, now - 50);
    }
    // Six units made in the same tick must not all share one start, or a group would sway in step.
    EXPECT_NE(*std::min_element(starts.begin(), starts.end()), *std::max_element(starts.begin(), starts.end()));
    for (CUnit* unit : units) unit->Release();
}

// ---------------------------------------------------------------- movement

TEST_F(UnitServerTest, OrderedUnitArrivesAlongItsPathAndClientsEvaluateTheSameMotion) {
    ServerUnitWorld w(BipedAnimations());
    CUnit* unit = w.MakeGuard(CVector(6.25f, 6.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // Tiles (20, 12) and (20, 13) cover x from 10 to 10.5 and y from 6 to 7. The straight line to
    // the goal passes just above them, at y 7.25 where x is 10.25.
    path_test::Block(w.world.map, 20, 12);
    path_test::Block(w.world.map, 20, 13);
    w.world.RefreshGraph();
    part.MoveTo(CVector(14.25f, 8.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    ASSERT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);
    // The walking loop is the entry with index 3 in the animation file.
    constexpr uint8_t kWalkLoop = 3;
    EXPECT_EQ(unit->GetAnimationCodeB(), kWalkLoop);
    const CUnitPath& order = *part.GetMoveOrder();
    EXPECT_EQ(order.kind, CUnitPath::kFollowPath);
    EXPECT_FALSE(order.window.empty());

    // A client decodes the order from its packet form and runs it alike.
    CMemoryStream packet;
    order.WritePacketForm(packet);
    packet.Seek(0);
    CUpdateStream reader;
    reader.BeginRead(false, packet);
    CUnitPath received;
    received.Read(reader);
    float move = 0.0f;
    float turn = 0.0f;
    // The speeds are not taken from the order here, so the client gets them from the unit; with
    // other speeds the two motions would drift apart.
    unit->GetMoveSpeeds(move, turn);
    CMoveController client;
    client.SetSpeeds(move, turn);
    client.Start(received);
    for (int t = 0; t < 60; ++t) {
        SMotion a;
        SMotion b;
        // The motion is a function of the absolute world time, so both sides can be asked for a
        // tick that the world has not reached. Nothing is stepped in this loop.
        const float time = static_cast<float>(order.startTick + t);
        unit->GetMoveController().Evaluate(nullptr, order, time, a);
        client.Evaluate(nullptr, received, time, b);
        EXPECT_FLOAT_EQ(a.position.x, b.position.x) << t;
        EXPECT_FLOAT_EQ(a.position.y, b.position.y) << t;
    }

    int ticks = 0;
    // The move stops being the current action on arrival; the bound turns a walk without end into
    // a failure.
    while (part.CurrentAction().kind == CUnitAction::kMove && ticks < 2000) {
        w.Step({unit});
        ++ticks;
    }
    EXPECT_LT(ticks, 2000);
    EXPECT_NEAR(unit->Position().x, 14.25f, 0.5f);
    EXPECT_NEAR(unit->Position().y, 8.25f, 0.5f);
    EXPECT_FALSE(part.HasPathFailed());
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kStanding);
    EXPECT_EQ(unit->GetSecondUnitFlag(), 0) << "the moving mark is cleared";
    EXPECT_EQ(unit->GetAnimationCodeB(), CQueuedAnimation::kPlainPose);

    // Walks back the same way, because the first walk ended in the plain pose and the loop has to
    // be chosen afresh.
    part.MoveTo(CVector(6.25f, 6.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    w.Step({unit});
    EXPECT_EQ(unit->GetAnimationCodeB(), kWalkLoop) << "every walk shows the walking loop";
    unit->Release();
}

TEST_F(UnitServerTest, TurnOrderTurnsTheUnitInPlaceThenItStands) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // The unit faces down the y axis at first, so the turn towards positive x is a real quarter
    // turn.
    ASSERT_NEAR(UnitFacing(part.GetMapView()).y, -1.0f, 1e-5f);
    part.TurnTo(CVector(20.25f, 10.25f, 0), 0);
    w.Step({unit});
    EXPECT_EQ(part.GetBodyState(), CUnitServer::kTurning);
    // Waits for the turn to stop being the current action. A turn that never ends is caught by the
    // check after the loop.
    for (int t = 0; t < 100 && part.CurrentAction().kind == CUnitAction::kTurn; ++t) w.Step({unit});
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kStand);
    const CVector facing = UnitFacing(part.GetMapView());
    EXPECT_NEAR(facing.x, 1.0f, 1e-3f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-3f);
    EXPECT_NEAR(unit->Position().x, 10.25f, 1.0f / 60.0f) << "in place, as precise as the order's packet form";
    unit->Release();
}

TEST_F(UnitServerTest, MoveToTheUnitsOwnPlaceEndsWithoutMoving) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // The goal is 0.05 away and in the same tile, 20, as the unit, so the step finds nothing to
    // walk and finishes the order at once.
    part.MoveTo(CVector(10.3f, 10.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    EXPECT_TRUE(part.IsActionFinished());
    EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kStand);
    EXPECT_FLOAT_EQ(unit->Position().x, 10.25f);
    unit->Release();
}

TEST_F(UnitServerTest, UnitWithoutPlayerAcceptsAnUnreachableMoveAndFinishesSilently) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // The goal lies far outside the map. MoveTo does not check that and queues the move; the
    // planning in the step ends it.
    part.MoveTo(CVector(20000.0f, 0.0f, 0), 0, 0, CUnitServer::kNoLimit);
    EXPECT_EQ(part.QueuedAction().kind, CUnitAction::kMove);
    w.ClearPackets();
    w.Step({unit});
    EXPECT_TRUE(part.IsActionFinished());
    // No player means no link, so neither a report nor a notice of the failure is written.
    EXPECT_EQ(w.world.link.Outgoing().GetSize(), 0);
    unit->Release();
}

// A unit walks east along row 10 while a friend stands moving in its way:
// the way is refused with a wait, and the friend's speed decides.
TEST_F(UnitServerTest, SlowerBlockerIsPlannedAroundAndFasterOneWaitedFor) {
    for (const bool blockerFaster : {false, true}) {
        SCOPED_TRACE(blockerFaster ? "faster blocker" : "slower blocker");
        FakePlayer player;
        ServerUnitWorld w;
        CUnit* walker = w.MakeGuard(CVector(6.25f, 10.25f, 0), &player, 0.3f);
        CUnitServer& part = ServerUnitWorld::Server(*walker);
        part.MoveTo(CVector(16.25f, 10.25f, 0), 0, 0, CUnitServer::kNoLimit);
        // The path is planned while the way is free. The blocker is put down afterwards, so the
        // walker meets it on a path that leads through it.
        w.Step({walker});
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);

        CUnit* blocker = w.MakeGuard(CVector(9.25f, 10.25f, 0), &player, 0.3f);
        CUnitServer& other = ServerUnitWorld::Server(*blocker);
        // The blocker is taken off the grid while its mode and moving mark change, and enters
        // again with the new values.
        other.LeaveGrid();
        blocker->SetMoveModes(blockerFaster ? CUnit::kRun : CUnit::kCrawl, CUnit::kWalk);
        // The blocker is marked as moving but is not stepped, so it stays where it is and keeps
        // the way shut.
        blocker->SetSecondFlag(true);
        other.EnterGrid();
        // Makes sure that the two modes really give a speed below the walker's in one case and not
        // in the other, since the choice under test hangs on it.
        ASSERT_NE(blockerFaster, blocker->GetSpeed() < walker->GetSpeed());

        bool waited = false;
        bool replanned = false;
        // A new plan starts from where the unit stands; waiting only shifts
        // the order's times.
        const float plannedFrom = part.GetMoveOrder()->positionX;
        // The flags gather what happened in any of the ticks, because a wait may be over again by
        // the end of the loop.
        for (int t = 0; t < 40 && part.CurrentAction().kind == CUnitAction::kMove; ++t) {
            w.Step({walker});
            waited = waited || part.IsFrozen();
            replanned = replanned || part.GetMoveOrder()->positionX != plannedFrom;
        }
        EXPECT_LT(walker->Position().x, 9.25f) << "it has not passed through the friend";
        EXPECT_EQ(part.CurrentAction().kind, CUnitAction::kMove);
        if (blockerFaster) {
            EXPECT_TRUE(waited);
            EXPECT_FALSE(replanned);
            // The way clears: the walk goes on to the goal.
            other.LeaveGrid();
            for (int t = 0; t < 200 && part.CurrentAction().kind == CUnitAction::kMove; ++t) w.Step({walker});
            EXPECT_NE(part.CurrentAction().kind, CUnitAction::kMove);
            EXPECT_NEAR(walker->Position().x, 16.25f, 0.5f);
            EXPECT_FALSE(part.HasPathFailed());
        } else {
            EXPECT_FALSE(waited);
            EXPECT_TRUE(replanned);
            EXPECT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);
        }
        walker->Release();
        blocker->Release();
    }
}

// A hazard laid under a walking unit after its path was planned makes it
// plan again; one laid before, one elsewhere, or a unit on its way to an
// attack goes on as planned.
TEST_F(UnitServerTest, AWalkerPlansAgainWhenAHazardIsLaidUnderItAfterItsPlan) {
    struct Case {
        const char* name;
        bool laidBeforePlan;
        bool underUnit;
        bool attacking;
        bool replans;
    };
    const Case cases[] = {
        {"laid under it since", false, true, false, true},
        {"laid before the plan", true, true, false, false},
        {"laid elsewhere", false, false, false, false},
        {"on its way to an attack", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerUnitWorld w;
        // Laying a hazard prices its tiles afresh from the tile kinds.
        w.world.map.PackDescriptions();
        CUnit* walker = w.MakeGuard(CVector(6.25f, 10.25f, 0));
        CUnit* foe = w.MakeGuard(CVector(26.25f, 10.25f, 0));
        CUnitServer& part = ServerUnitWorld::Server(*walker);
        // The foe stands 20 units off, so after three steps the attacker is still on its way and
        // follows a path just as a plain walker does.
        if (c.attacking)
            ASSERT_EQ(part.Attack(foe, 1, 0, -1), 1);
        else
            part.MoveTo(CVector(16.25f, 10.25f, 0), 0, 0, CUnitServer::kNoLimit);
        for (int t = 0; t < 3; ++t) w.Step({walker});
        ASSERT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);
        ASSERT_EQ(part.IsInAttackStance(), c.attacking);
        // The start tick stands for the plan: while it is unchanged the unit still walks by the
        // same one. It must be older than the present tick, so that a hazard laid now counts as
        // newer.
        const int32_t planned = part.GetMoveOrder()->startTick;
        ASSERT_LT(planned, w.world.GetTick());

        SHazardShape cloud;
        cloud.circle = true;
        // The other centre is about 20 units away and the radius is 1.5, so that cloud cannot
        // reach the walker.
        cloud.centre = c.underUnit ? walker->Position() : CVector(10.25f, 30.25f, 0);
        cloud.radius = 1.5f;
        // The tick handed over is the hazard's age. A hazard of the same tick as the plan counts
        // as known to it, one of the present tick does not.
        w.world.map.AddHazard(c.laidBeforePlan ? planned : w.world.GetTick(), cloud);
        w.Step({walker});
        // One step is enough for the walker to notice the hazard. Both sides are yes or no, so the
        // cases that must keep their plan are checked as strictly as the one that must not.
        EXPECT_EQ(part.GetMoveOrder()->startTick != planned, c.replans) << "planned at " << planned;
        if (c.replans) {
            // The new plan is newer than the hazard: the walk goes on to the goal.
            for (int t = 0; t < 300 && part.CurrentAction().kind == CUnitAction::kMove; ++t) w.Step({walker});
            EXPECT_NEAR(walker->Position().x, 16.25f, 0.5f);
            EXPECT_FALSE(part.HasPathFailed());
        }
        walker->Release();
        foe->Release();
    }
}

// Drives the two parts' movement steps in turn, first the rear one into following the front one,
// then the front one back towards its follower. Two units following each other would both wait
// without end, so the follow must be given up.
TEST_F(UnitServerTest, AttackersOfTheSameDistantTargetLineUpAndACircleOfFollowersIsBroken) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* target = w.MakeGuard(CVector(30.25f, 10.25f, 0), nullptr, 0.3f);
    CUnit* front = w.MakeGuard(CVector(9.25f, 10.25f, 0), &player, 0.3f);
    CUnit* back = w.MakeGuard(CVector(6.25f, 10.25f, 0), &player, 0.3f);
    CUnitServer& a = ServerUnitWorld::Server(*front);
    CUnitServer& b = ServerUnitWorld::Server(*back);
    // Both are attacking the target; the test drives their movement steps
    // itself, as the approach of an attack does.
    for (CUnitServer* part : {&a, &b}) {
        // Lining up asks that both units attack the same target, so the actions are set by hand
        // and no fight has to be played.
        part->CurrentAction().kind = CUnitAction::kAttack;
        part->CurrentAction().SetTarget(target);
    }
    // Each path is planned with the other off the map, so that it leads
    // through the other's tile.
    const auto planApart = [](CUnitServer& part, CUnitServer& other, const CVector& goal) {
        other.LeaveGrid();
        ASSERT_TRUE(part.PlanPath(goal, CUnitServer::kNoLimit));
        other.EnterGrid();
    };
    planApart(b, a, CVector(16.25f, 10.25f, 0));

    // Advances the clock itself and steps b alone; front does not move and stays an obstacle.
    for (int t = 0; t < 40 && !b.IsFollowing(); ++t) {
        w.world.AdvanceTick();
        b.MovementStep();
    }
    ASSERT_TRUE(b.IsFollowing()) << "the unit behind queues up instead of pushing";
    EXPECT_EQ(b.GetFollowedUnit(), front);
    EXPECT_TRUE(b.IsFrozen());
    EXPECT_LT(back->Position().x, 9.25f);

    // The one in front turns back towards its follower, who stands a few
    // steps off (still following).
    b.LeaveGrid();
    back->Position().x = 6.25f;
    b.EnterGrid();
    planApart(a, b, CVector(3.25f, 10.25f, 0));
    // Stops as soon as either side changes: front begins to follow, or back gives up following.
    for (int t = 0; t < 40 && !a.IsFollowing() && b.IsFollowing(); ++t) {
        w.world.AdvanceTick();
        a.MovementStep();
    }
    EXPECT_FALSE(a.IsFollowing());
    EXPECT_FALSE(b.IsFollowing()) << "the circle is broken on both sides";
    EXPECT_GT(front->Position().x, 6.25f) << "and the unit plans around instead of walking through";
    for (CUnit* u : {target, front, back}) u->Release();
}

// A unit queued behind a friend on the way to the same target walks after
// the friend only while the friend is still on its way to that target.
TEST_F(UnitServerTest, ApproachFollowsAFriendOnItsWayToTheSameTargetOnly) {
    enum Change { kNothing, kOtherTarget, kStopsAttacking, kInItsSequence };
    struct Case {
        Change change;
        bool follows;
    };
    for (const Case& c : {Case{kNothing, true}, Case{kOtherTarget, false}, Case{kStopsAttacking, false},
                          Case{kInItsSequence, false}}) {
        SCOPED_TRACE(static_cast<int>(c.change));
        FakePlayer player;
        ServerUnitWorld w;
        CUnit* target = w.MakeGuard(CVector(30.25f, 10.25f, 0), nullptr, 0.3f);
        CUnit* other = w.MakeGuard(CVector(30.25f, 20.25f, 0), nullptr, 0.3f);
        CUnit* front = w.MakeGuard(CVector(9.25f, 10.25f, 0), &player, 0.3f);
        CUnit* back = w.MakeGuard(CVector(6.25f, 10.25f, 0), &player, 0.3f);
        CUnitServer& a = ServerUnitWorld::Server(*front);
        CUnitServer& b = ServerUnitWorld::Server(*back);
        for (CUnitServer* part : {&a, &b}) {
            part->CurrentAction().kind = CUnitAction::kAttack;
            part->CurrentAction().SetTarget(target);
        }
        // With front off the grid, back plans a path through it and then runs into it, which is
        // what makes it queue up.
        a.LeaveGrid();
        ASSERT_TRUE(b.PlanPath(CVector(16.25f, 10.25f, 0), CUnitServer::kNoLimit));
        a.EnterGrid();
        for (int t = 0; t < 40 && !b.IsFollowing(); ++t) {
            w.world.AdvanceTick();
            b.MovementStep();
        }
        ASSERT_TRUE(b.IsFollowing());

        // At most one of these applies per case: front turns to another target, drops its action,
        // or is already in its sequence and so no longer on its way.
        if (c.change == kOtherTarget) a.CurrentAction().SetTarget(other);
        if (c.change == kStopsAttacking) a.CurrentAction().Clear();
        if (c.change == kInItsSequence) a.SetState(CUnitServer::kInSequence);
        // Off the map the friend leaves the way to the target free, so that
        // only the choice of goal differs between the cases.
        a.LeaveGrid();
        w.world.AdvanceTick();
        // Approaching chooses a goal anew and may end the follow, so the result shows after this
        // one call.
        b.ApproachTarget();
        EXPECT_EQ(b.IsFollowing(), c.follows);
        EXPECT_FALSE(b.HasPathFailed());
        // The new way leads to the friend, or on past it to the target.
        const CVector goal = b.GetMoveOrder()->requestedGoal;
        if (c.follows) {
            EXPECT_NEAR(goal.x, front->Position().x, 1.0f);
        } else {
            EXPECT_GT(goal.x, 25.0f);
        }
        EXPECT_NEAR(goal.y, 10.25f, 0.5f);
        for (CUnit* u : {target, other, front, back}) u->Release();
    }
}

TEST_F(UnitServerTest, UnitsMakeWayForAPlayerWhoseModeAsksItForTheLengthOfASearch) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10.25f, 10.25f, 0), &player, 0.3f);
    CUnit* stranger = w.MakeGuard(CVector(20.25f, 10.25f, 0), nullptr, 0.3f);
    CUnit* seen = w.MakeGuard(CVector(21.25f, 10.75f, 0), nullptr, 0.3f);
    CUnit* walker = w.MakeGuard(CVector(10.25f, 12.25f, 0), &player, 0.3f);
    CUnit* idler = w.MakeGuard(CVector(10.25f, 8.25f, 0), &player, 0.3f);
    // The player knows this one unit near the goal and not the stranger, which is what decides
    // between the two.
    w.world.known = {seen};
    // The order is queued but no step runs, and that already counts as moving; the idler has the
    // same player and no order.
    ServerUnitWorld::Server(*walker).MoveTo(CVector(5.25f, 5.25f, 0), 0, 0, CUnitServer::kNoLimit);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    // A unit that is off the grid has a negative column.
    const auto onGrid = [](CUnit* u) { return ServerUnitWorld::Server(*u).GetMapView().GetGridColumn() >= 0; };
    const CVector goal(20.25f, 10.25f, 0.0f);

    std::vector<CUnit*> yielding;
    // GatherYielding takes the units it lists off the grid and leaves them off, so the caller has
    // to enter them again, as the loops below do.
    part.GatherYielding(yielding, goal, 1);
    EXPECT_TRUE(yielding.empty()) << "the player's mode does not ask for it";

    w.world.playerMode = 1;
    part.GatherYielding(yielding, goal, 1);
    EXPECT_EQ(yielding, (std::vector<CUnit*>{stranger, walker}))
        << "the unknown unit near the goal and the moving unit of the group, not the seen or the idle one";
    EXPECT_FALSE(onGrid(stranger));
    EXPECT_FALSE(onGrid(walker));
    EXPECT_TRUE(onGrid(seen));
    EXPECT_TRUE(onGrid(idler));
    for (CUnit* u : yielding) ServerUnitWorld::Server(*u).EnterGrid();

    // The vector still holds the last result. The expected list has one entry, so the call must
    // start it afresh instead of adding to it.
    part.GatherYielding(yielding, goal, 0);
    EXPECT_EQ(yielding, std::vector<CUnit*>{stranger}) << "without the group flag moving units stay";
    for (CUnit* u : yielding) ServerUnitWorld::Server(*u).EnterGrid();
    // This goal is 2 units from the unit, inside the 4 within which nobody is asked to move.
    part.GatherYielding(yielding, CVector(12.25f, 10.25f, 0.0f), 0);
    EXPECT_TRUE(yielding.empty()) << "a goal within 4 units clears no one";

    // The move itself takes them off for its search and puts them back.
    part.MoveTo(goal, 0, 1, CUnitServer::kNoLimit);
    w.Step({unit});
    EXPECT_TRUE(onGrid(stranger));
    EXPECT_TRUE(onGrid(walker));
    for (CUnit* u : {unit, stranger, seen, walker, idler}) u->Release();
}

// Running uses up a player's unit: after about 150 ticks of real running the order falls back to
// walking and notice 29 goes out.
TEST_F(UnitServerTest, RunningPlayerUnitTiresAfterAbout150Ticks) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(5.25f, 5.25f, 0), &player);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    part.SetMoveMode(CUnit::kRun);
    part.MoveTo(CVector(28.0f, 28.0f, 0), 0, 0, CUnitServer::kNoLimit);
    w.ClearPackets();
    // Ticks spent running while moving; the unit turns back at each end.
    int ranFor = 0;
    for (int t = 0; t < 400; ++t) {
        w.Step({unit});
        // The run must last longer than one crossing, so an arrived unit is sent off again, to an
        // end that depends on whether the tick is odd.
        if (part.CurrentAction().kind != CUnitAction::kMove)
            part.MoveTo(CVector(t % 2 ? 5.25f : 28.0f, 28.0f, 0), 0, 0, CUnitServer::kNoLimit);
        // Counts a tick when the unit both runs and moves, so turning points and pauses do not add
        // to the total.
        if (unit->GetMoveMode() == CUnit::kRun && unit->GetSecondUnitFlag() != 0) ++ranFor;
        // Ends when the run order has been withdrawn, but not before the running has begun.
        if (ranFor > 0 && unit->GetOrderedMoveMode() != CUnit::kRun) break;
    }
    EXPECT_GE(ranFor, 140);
    EXPECT_LE(ranFor, 160);
    const auto notices = w.Notices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), 29), notices.end());
    EXPECT_EQ(unit->GetOrderedMoveMode(), CUnit::kWalk);
    unit->Release();
}

TEST_F(UnitServerTest, RunOrderOfACrippledOrOverloadedUnitIsRefused) {
    struct Case {
        const char* name;
        void (*hurt)(CUnitStats&);
        int32_t notice;
    };
    const Case cases[] = {
        {"crippled legs", [](CUnitStats& s) { s.bodyParts[4].hitPoints = 0.1f * s.bodyParts[4].maxHitPoints; }, 21},
        {"overload", [](CUnitStats& s) { s.currentLoad = s.loadLimit + 10.0f; }, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer player;
        ServerUnitWorld w;
        CUnit* unit = w.MakeGuard(CVector(5.25f, 5.25f, 0), &player);
        CUnitServer& part = ServerUnitWorld::Server(*unit);
        // The hurt comes after MakeGuard, which fills the hit points and would undo it.
        c.hurt(part.Stats());
        w.ClearPackets();
        part.SetMoveMode(CUnit::kRun);
        part.MoveTo(CVector(20.0f, 20.0f, 0), 0, 0, CUnitServer::kNoLimit);
        for (int t = 0; t < 5; ++t) w.Step({unit});
        const auto notices = w.Notices();
        EXPECT_NE(std::find(notices.begin(), notices.end(), c.notice), notices.end());
        // Notice 9 would acknowledge the run; beside a refusal it would tell the player the
        // opposite.
        EXPECT_EQ(std::find(notices.begin(), notices.end(), 9), notices.end()) << "the run is not acknowledged";
        EXPECT_EQ(unit->GetMoveMode(), CUnit::kWalk);
        unit->Release();
    }
}

// ---------------------------------------------------------------- senses and classes

TEST_F(UnitServerTest, SenseMaskFollowsSpeed) {
    // A limit belongs to the slower band: 1.2 gives 1 while 1.21 gives 0. Each slower band keeps
    // the bits of the faster one and adds the next, up to 15 at 0.15 and below.
    const std::pair<float, int32_t> cases[] = {{2.0f, 0}, {1.21f, 0}, {1.2f, 1},  {0.61f, 1}, {0.6f, 3},
                                               {0.31f, 3}, {0.3f, 7}, {0.16f, 7}, {0.15f, 15}, {0.0f, 15}};
    for (const auto& [speed, mask] : cases) EXPECT_EQ(SenseMaskForSpeed(speed), mask) << speed;
}

// Noise comes from movement, so the unit is first checked standing and then put on a path. The
// modes are changed directly and the factors computed anew, without a step that could change the
// state.
TEST_F(UnitServerTest, StepNoiseAndVisibilityFollowTheMovementMode) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(6.25f, 6.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    EXPECT_EQ(part.GetStepNoise(), 0.0f) << "standing";
    EXPECT_EQ(part.GetSenseMask(), 15);
    part.MoveTo(CVector(20.25f, 6.25f, 0), 0, 0, CUnitServer::kNoLimit);
    w.Step({unit});
    ASSERT_EQ(part.GetBodyState(), CUnitServer::kFollowingPath);
    const struct {
        int32_t mode;
        float noise, hearing, visibility;
    } cases[] = {{CUnit::kLie, 0.4f, 1.0f, 0.5f},
                 {CUnit::kCrawl, 0.2f, 1.0f, 0.75f},
                 {CUnit::kWalk, 1.0f, 1.0f, 1.0f},
                 {CUnit::kRun, 2.0f, 0.5f, 1.0f}};
    for (const auto& c : cases) {
        unit->SetMoveModes(c.mode, c.mode);
        part.ComputeSenseFactors();
        EXPECT_FLOAT_EQ(part.GetStepNoise(), c.noise) << c.mode;
        EXPECT_FLOAT_EQ(part.GetHearingFactor(), c.hearing) << c.mode;
        EXPECT_FLOAT_EQ(part.GetVisibility(), c.visibility) << c.mode;
    }
    w.world.light = 1.0f;
    // In full light the factor is a hundredth of this value, so 40 gives 0.4.
    part.Stats().pairsA[1].current = 40.0f;
    part.ComputeSenseFactors();
    EXPECT_FLOAT_EQ(part.GetSightFactor(), 0.4f);
    unit->Release();
}

TEST_F(UnitServerTest, MovementClassesFromReachAndHeight) {
    // Reach is looked at as well as height: a height of 1.8 gives class 6 with reach 1.0 but class
    // 3 with reach 0.5. With reach 1.6 even a height of 0.1 gives class 7.
    const struct {
        float reach, height;
        int16_t standing;
    } cases[] = {{1.0f, 1.8f, 6}, {1.0f, 1.6f, 5}, {1.6f, 0.1f, 7}, {0.5f, 0.5f, 1},
                 {0.5f, 1.0f, 2}, {0.5f, 1.8f, 3}, {0.5f, 2.5f, 4}};
    for (const auto& c : cases) EXPECT_EQ(StandingMoveClass(c.reach, c.height), c.standing) << c.reach << " " << c.height;
}

// ---------------------------------------------------------------- per tick

TEST_F(UnitServerTest, DeadFloatingUnitFallsFasterEachTickAndIsReportedAfterItsDeathAnimation) {
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    unit->SetHeightAboveGround(0.1f);
    // The death animation lasts 5 ticks from now and is queued by hand, so the tick of the report
    // can be foretold.
    part.SetQueue(List({{4, CQueuedAnimation::kNoAnimation, 0, 0, 5, 0}}, w.world.GetTick()));
    part.SetDeadMark(1);
    w.ClearPackets();
    // The fall grows by 0.01 each tick: 0.01, 0.02, 0.03 and 0.04 take the height from 0.1 to
    // 0.09, 0.07, 0.04 and 0. Then it stays on the ground.
    const float expected[] = {0.09f, 0.07f, 0.04f, 0.0f, 0.0f, 0.0f};
    const int32_t deathTick = w.world.GetTick();
    for (float height : expected) {
        w.Step({unit});
        EXPECT_NEAR(unit->GetHeightOffset(), height, 1e-6f);
    }
    ASSERT_EQ(w.world.died.size(), 1u);
    // The animation ends at deathTick + 5, and the report follows one tick later, in the sixth and
    // last step of the loop.
    EXPECT_EQ(w.world.died[0], deathTick + 6) << "reported on the tick after the animation ended";
    EXPECT_TRUE(part.IsDeathHandled());
    // Once the death is handled another step must not report it again, neither to the world nor to
    // the player.
    w.Step({unit});
    EXPECT_EQ(w.world.died.size(), 1u);
    EXPECT_EQ(w.ReadPackets().died, std::vector<int32_t>{unit->GetKey()});
    unit->Release();
}

TEST_F(UnitServerTest, IdleRemarkComesOnlyAfter500IdleTicksThenIdleRestartsAt400) {
    FakePlayer player;
    ServerUnitWorld w;
    CUnit* unit = w.MakeGuard(CVector(10, 10, 0), &player);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    w.ClearPackets();
    int remarkAt = -1;
    // The tick of the remark is not fixed, so the loop waits up to 40000 ticks and requires only
    // that it comes after more than 500.
    for (int t = 1; t <= 40000 && remarkAt < 0; ++t) {
        w.Step({unit});
        if (!w.Notices().empty()) remarkAt = t;
    }
    ASSERT_GT(remarkAt, 500);
    EXPECT_EQ(w.Notices(), std::vector<int32_t>{41});
    // The count goes back to 400 rather than 0, so the next remark becomes possible after about
    // 100 more idle ticks.
    EXPECT_EQ(part.GetIdleTicks(), 400);

    w.world.link.SetRemarksOff(true);
    w.ClearPackets();
    // Starts just past the threshold, so the wait of 500 ticks is not played again.
    part.SetIdleTicks(501);
    // With remarks switched off the count must still fall back below 500, while no notice reaches
    // the player. The loop ends as soon as it reads 0.
    for (int t = 0; t < 40000 && part.GetIdleTicks() > 0; ++t) w.Step({unit});
    EXPECT_LT(part.GetIdleTicks(), 500);
    EXPECT_TRUE(w.Notices().empty());
    unit->Release();
}

} // namespace
} // namespace unit_testing
