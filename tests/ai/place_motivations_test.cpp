// The place motivations: the patrol's route and its points, the guard's
// defaults and its way out of a circle without wander points, the follow
// motivation's order, and their stored fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/motivations.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "unit_ai_support.h"

using namespace unit_ai_test;

namespace {

// The points walked to by successive acts, each walk finished at once.
std::vector<CVector> Walk(CUnitAI& ai, CMotivation& m, int steps) {
    std::vector<CVector> walked;
    for (int i = 0; i < steps; ++i) {
        // Clearing the order stands in for arriving, so the next act has to choose a new goal. The
        // point is read after the act, so entry i is the goal chosen by act i.
        ai.ClearOrder();
        m.Act(ai);
        walked.push_back(ai.GetOrderPoint());
    }
    return walked;
}

// A plain look with turn 0 and rest flag 0. Tests give it to their points so that these do not
// count as points without looks, which get random ones instead.
CLookStep Look() { return {0.5f, 0, 12.0f, 0}; }

// The size check leaves this helper before the loop could read past the shorter list, but it does
// not end the calling test. Only x and y are compared; z is ignored.
void ExpectPoints(const std::vector<CVector>& got, const std::vector<CVector>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
    }
}

}  // namespace

TEST(PatrolMotivation, ANewRouteStartsAtItsSecondPointAndGoesRound) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    // The unit's AI is handed the pointer and the test never deletes it, though it goes on using
    // it for as long as the AI lives.
    auto* patrol = new CMotivationPatrol();
    u.ai.AddMotivation(patrol);
    // These are tile centres already: tile 8 has its centre at (8 + 0.5) x 0.5 = 4.25. Snapping
    // therefore leaves them unchanged and the walked points can be compared directly.
    const CVector a(4.25f, 4.25f, 0), b(8.25f, 4.25f, 0), c(8.25f, 8.25f, 0);
    for (const CVector& p : {a, b, c}) {
        patrol->AddPoint(p.x, p.y);
        patrol->AddLook(Look());
    }
    // The index starts at 0 and moves on before it is used, so five acts visit 1, 2, 0, 1, 2. The
    // home moves along with the walk and ends at the last goal, c.
    ExpectPoints(Walk(u.ai, *patrol, 5), {b, c, a, b, c});
    EXPECT_FLOAT_EQ(u.ai.GetHome().x, c.x);
    EXPECT_FLOAT_EQ(u.ai.GetPursuitLimit(), 35.0f);
    EXPECT_FLOAT_EQ(u.ai.GetReturnLimit(), 80.0f);
}

TEST(PatrolMotivation, AnUnloopedSetupRouteRunsBackTheWayItCame) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CUnitAISetup setup;
    setup.kind = CUnitAISetup::kPatrol;
    // With looped at 0 the three waypoints become a route of six: forwards, then the same points
    // in reverse. Both ends of the line are kept in each direction, hence the doubled C in the
    // middle.
    setup.looped = 0;
    for (float x : {4.25f, 8.25f, 12.25f}) {
        CSetupWaypoint w;
        w.position = CVector(x, 4.25f, 0);
        setup.waypoints.push_back(w);
    }
    u.ai.SetSetups({setup});
    auto* patrol = static_cast<CMotivationPatrol*>(u.ai.FindPatrolMotivation());
    ASSERT_NE(patrol, nullptr);
    std::vector<CVector> route;
    for (const CLookPlan& p : patrol->points) route.push_back(p.point);
    const CVector a(4.25f, 4.25f, 0), b(8.25f, 4.25f, 0), c(12.25f, 4.25f, 0);
    ExpectPoints(route, {a, b, c, c, b, a});
    // Twice at C in a row, and twice at A when the route starts over.
    ExpectPoints(Walk(u.ai, *patrol, 7), {b, c, c, b, a, a, b});
}

TEST(PatrolMotivation, PointsAreSnappedToTileCentres) {
    struct Case {
        float x, y, wantX, wantY;
    };
    // The wanted values follow from doubling the coordinate, rounding it to the nearest whole
    // tile, then taking that tile's centre. 3.9 gives 7.8, tile 8 and 4.25; -1.2 gives -2.4, tile
    // -2 and -0.75. For 2.25 the tie at 4.5 goes to tile 4, so this centre maps to itself.
    const Case cases[] = {{1.2f, 3.9f, 1.25f, 4.25f}, {0.0f, 0.0f, 0.25f, 0.25f}, {-1.2f, 2.25f, -0.75f, 2.25f}};
    for (const Case& c : cases) {
        CMotivationPatrol patrol;
        patrol.AddPoint(c.x, c.y);
        EXPECT_FLOAT_EQ(patrol.points[0].point.x, c.wantX) << c.x;
        EXPECT_FLOAT_EQ(patrol.points[0].point.y, c.wantY) << c.y;
        EXPECT_FLOAT_EQ(patrol.points[0].point.z, 0.0f);
    }
}

TEST(PatrolMotivation, WithoutPointsItReportsAndKeepsToWhereTheUnitStands) {
    AIField field;
    AIUnit& u = field.Add(7, 1, 10.1f, 12.3f);
    auto* patrol = new CMotivationPatrol();
    u.ai.AddMotivation(patrol);
    std::vector<std::string> warnings;
    auto previous = SetTraceWarningHook([&](const std::string& t) { warnings.push_back(t); });
    // The first call finds no points, warns, adds the unit's own place as a point and returns
    // -1000 for this once. The second finds that point and returns the usual 50, without a second
    // warning.
    EXPECT_EQ(patrol->GetPower(u.ai), -1000);
    EXPECT_EQ(patrol->GetPower(u.ai), 50);
    // Put back before the first ASSERT, which could leave the test early: the hook refers to the
    // local list of warnings and must not outlive it.
    SetTraceWarningHook(previous);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Unit 7 has no patrol points, switching to guard"), std::string::npos);
    ASSERT_EQ(patrol->points.size(), 1u);
    // The unit stands at (10.1, 12.3), and the added point is snapped like the others: 12.3
    // doubled is 24.6, tile 25, centre 12.75.
    EXPECT_FLOAT_EQ(patrol->points[0].point.x, 10.25f);
    EXPECT_FLOAT_EQ(patrol->points[0].point.y, 12.75f);
}

TEST(PatrolMotivation, APointWithoutLooksGetsOneToFourShortLooks) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CMotivationPatrol patrol;
    patrol.AddPoint(12, 12);
    // The number of looks and their waits vary from act to act, so the ranges are checked over
    // twenty acts.
    for (int i = 0; i < 20; ++i) {
        u.ai.ClearOrder();
        patrol.Act(u.ai);
        ASSERT_EQ(u.ai.GetOrderMode(), CUnitAI::kLookOrder);
        const auto& steps = u.ai.LookSteps();
        ASSERT_GE(steps.size(), 1u);
        ASSERT_LE(steps.size(), 4u);
        for (const CLookStep& s : steps) {
            EXPECT_GE(s.wait, 10.0f);
            EXPECT_LE(s.wait, 40.0f);
            EXPECT_EQ(s.rest, 0);
        }
    }
    EXPECT_TRUE(patrol.points[0].steps.empty()) << "the route keeps no planned looks";
}

TEST(PatrolMotivation, ClearingKeepsTheIndex) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CMotivationPatrol patrol;
    for (float x : {2.25f, 4.25f, 6.25f, 8.25f}) {
        patrol.AddPoint(x, 2.25f);
        patrol.AddLook(Look());
    }
    Walk(u.ai, patrol, 2);
    // The index started at 0 and two acts moved it to 2. That value has to outlive ClearPoints for
    // the check on the new route below to mean anything.
    ASSERT_EQ(patrol.index, 2);
    patrol.ClearPoints();
    EXPECT_EQ(patrol.index, 2);
    EXPECT_EQ(patrol.FindLastPoint(), nullptr);
    // A look belongs to the point added last, so without points it is refused and AddLook returns
    // false.
    EXPECT_FALSE(patrol.AddLook(Look()));
    // Two new points: the old index is at least the count less one, so the
    // walk starts at the first point.
    patrol.AddPoint(20.25f, 2.25f);
    patrol.AddPoint(22.25f, 2.25f);
    ExpectPoints(Walk(u.ai, patrol, 1), {CVector(20.25f, 2.25f, 0)});
}

TEST(GuardMotivation, NegativeRadiusAndStayTimeTakeTheParametersAndAreSaved) {
    // A negative radius or stay time is replaced in the constructor. The record then holds the
    // resolved 10, not the -1 that was passed in.
    CMotivationGuard guard(CVector(3, 4, 0), -1.0f, -1.0f);
    EXPECT_FLOAT_EQ(guard.radius, 10.0f);
    EXPECT_FLOAT_EQ(guard.stayTime, 10.0f);
    guard.wanderFailures = 42;
    CMemoryStream s;
    s.SetVersion(116);
    guard.Write(s);
    // Radius and stay time take 4 bytes each, the point 12 and the failure count 4, which makes
    // 24.
    EXPECT_EQ(s.GetSize(), 4 + 4 + 12 + 4);
    s.Seek(0);
    // Built with other values than the saved ones, so the checks can pass only if Read really sets
    // the fields.
    CMotivationGuard back(CVector(), 1.0f, 1.0f);
    ASSERT_TRUE(back.Read(s, {}));
    EXPECT_FLOAT_EQ(back.radius, 10.0f);
    EXPECT_FLOAT_EQ(back.stayTime, 10.0f);
    EXPECT_FLOAT_EQ(back.point.y, 4.0f);
    EXPECT_EQ(back.wanderFailures, 42);

    // Saves before the failure count leave it at 0.
    CMemoryStream old;
    old.SetVersion(101);
    // Leaves off the last 4 bytes, the failure count, to form an older record. With version 101
    // the reader must not ask for them, and must end exactly at the end of the data.
    old.Write(s.GetData(), s.GetSize() - 4);
    old.Seek(0);
    CMotivationGuard older;
    ASSERT_TRUE(older.Read(old, {}));
    EXPECT_EQ(older.wanderFailures, 0);
    EXPECT_EQ(old.GetRemaining(), 0);
}

TEST(GuardMotivation, AfterAHundredFailedPicksItAlsoTriesAroundItself) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 40, 40);
    // Steep ground all around the guarded point: no pick there succeeds.
    CAIMap& map = field.field.map;
    for (int32_t r = 20; r < 60; ++r)
        for (int32_t c = 20; c < 60; ++c) map.Tile(c, r).height = static_cast<uint16_t>((r + c) % 2 ? 100 : 300);
    CMotivationGuard guard(CVector(20, 20, 0), 6.0f, 1.0f);
    // One short of the limit, so the next failed act brings the count to 100, and only an act
    // after that may try around the unit.
    guard.wanderFailures = 99;
    guard.Act(u.ai);
    EXPECT_EQ(guard.wanderFailures, 100);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder) << "up to 100 failures it only waits";
    // Picks are random and may miss, so up to fifty acts are allowed. The loop stops at the first
    // order, and the count must then be back at 0.
    for (int i = 0; i < 50 && u.ai.GetOrderMode() == CUnitAI::kNoOrder; ++i) guard.Act(u.ai);
    ASSERT_EQ(u.ai.GetOrderMode(), CUnitAI::kLookOrder);
    EXPECT_EQ(guard.wanderFailures, 0);
    const CVector p = u.ai.GetOrderPoint();
    EXPECT_LE(std::fabs(p.x - 40.0f), 6.0f);
    EXPECT_LE(std::fabs(p.y - 40.0f), 6.0f);
    EXPECT_FLOAT_EQ(u.ai.GetHome().x, 20.0f) << "the home stays the guarded point";
    // This is the guard's radius of 6 on top of the 35 that the patrol and sentry tests expect.
    EXPECT_FLOAT_EQ(u.ai.GetPursuitLimit(), 41.0f);
}

TEST(FollowMotivation, OrdersTheFollowAndForgetsALeaderThatLeaves) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& leader = field.Add(2, 1, 14, 10);
    CMotivationFollow follow(&leader);
    follow.Act(u.ai);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kFollowOrder);
    EXPECT_EQ(u.ai.GetOrderObject(), &leader);

    CMemoryStream s;
    follow.Write(s);
    s.Seek(0);
    CMotivationFollow back;
    // The record names the leader by its id, and the callback turns id 2 back into the object. An
    // id it does not know gives null.
    ASSERT_TRUE(back.Read(s, [&](int32_t id) -> CGameObject* { return id == 2 ? &leader : nullptr; }));
    EXPECT_EQ(back.leader, &leader);

    // The motivation holds a plain pointer, so it has to drop it when the object goes. Without a
    // leader it gives no order, yet its power stays at 50.
    follow.OnObjectRemoved(&leader);
    EXPECT_EQ(follow.leader, nullptr);
    u.ai.ClearOrder();
    follow.Act(u.ai);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_EQ(follow.GetPower(u.ai), 50);
}

TEST(SentryMotivation, ReturnsToItsPostAndLooksAround) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    CMotivationSentry sentry(CVector(12.25f, 14.25f, 0));
    sentry.Act(u.ai);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kLookOrder);
    EXPECT_FLOAT_EQ(u.ai.GetOrderPoint().x, 12.25f);
    EXPECT_FLOAT_EQ(u.ai.GetOrderPoint().y, 14.25f);
    EXPECT_FLOAT_EQ(u.ai.GetPursuitLimit(), 35.0f);
    EXPECT_FLOAT_EQ(u.ai.GetReturnLimit(), 80.0f);
    // While an order is under way it gives none.
    const size_t moves = u.owner.moves.size();
    // The look order from the first act is still set here, so this act must not ask the owner for
    // another move.
    sentry.Act(u.ai);
    EXPECT_EQ(u.owner.moves.size(), moves);
}

TEST(PlaceMotivations, EachKindKeepsItsFieldsThroughTheUnitAIsRecord) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& leader = field.Add(2, 1, 14, 10);
    auto* guard = new CMotivationGuard(CVector(1, 2, 0), 4.0f, 2.0f);
    guard->wanderFailures = 17;
    auto* patrol = new CMotivationPatrol();
    patrol->AddPoint(3.0f, 4.0f);
    patrol->AddLook({0.25f, 3, 15.0f, 1});
    patrol->AddPoint(6.0f, 4.0f);
    patrol->index = 1;
    // One motivation of each place kind, every one handed to the unit's AI in turn. The follow
    // entry needs the callback below to find its leader again when it is read.
    CMotivation* kinds[] = {guard, patrol, new CMotivationSentry(CVector(7, 8, 0)), new CMotivationFollow(&leader)};
    const auto objects = [&](int32_t id) -> CGameObject* { return id == 2 ? &leader : nullptr; };
    for (CMotivation* m : kinds) {
        u.ai.ClearMotivations();
        u.ai.AddMotivation(m);
        CMemoryStream s;
        s.SetVersion(116);
        u.ai.Write(s);
        s.Seek(0);
        // Adding the kind to 10 gives each reading unit an id of its own, apart from 1 and 2,
        // which are already in use.
        AIUnit& back = field.Add(10 + m->GetKind(), 1, 10, 10);
        ASSERT_TRUE(back.ai.Read(s, objects, {})) << m->GetKind();
        EXPECT_EQ(s.GetRemaining(), 0);
        ASSERT_EQ(back.ai.Motivations().size(), 1u);
        CMotivation* read = back.ai.Motivations()[0];
        ASSERT_EQ(read->GetKind(), m->GetKind());
        switch (read->GetKind()) {
            case CMotivation::kGuard: {
                auto* g = static_cast<CMotivationGuard*>(read);
                EXPECT_FLOAT_EQ(g->radius, 4.0f);
                EXPECT_FLOAT_EQ(g->stayTime, 2.0f);
                EXPECT_FLOAT_EQ(g->point.y, 2.0f);
                EXPECT_EQ(g->wanderFailures, 17);
                break;
            }
            case CMotivation::kPatrol: {
                auto* p = static_cast<CMotivationPatrol*>(read);
                ASSERT_EQ(p->points.size(), 2u);
                ASSERT_EQ(p->points[0].steps.size(), 1u);
                EXPECT_EQ(p->points[0].steps[0].turn, 3);
                EXPECT_EQ(p->points[0].steps[0].rest, 1);
                // Stored as given to AddPoint, after snapping: 6.0 becomes 6.25. The sentry's post
                // further down keeps its 8.0, as it is not snapped.
                EXPECT_FLOAT_EQ(p->points[1].point.x, 6.25f);
                EXPECT_EQ(p->index, 1);
                break;
            }
            case CMotivation::kSentry:
                EXPECT_FLOAT_EQ(static_cast<CMotivationSentry*>(read)->post.y, 8.0f);
                break;
            // Only the follow kind is left here, because the check before the switch has already
            // matched the kind with the one written.
            default: EXPECT_EQ(static_cast<CMotivationFollow*>(read)->leader, &leader); break;
        }
        CMemoryStream again;
        again.SetVersion(116);
        back.ai.Write(again);
        ASSERT_EQ(again.GetSize(), s.GetSize());
        // Writing the read motivation again must give the same bytes, which also covers stored
        // fields that the switch does not look at. The size check before it keeps the comparison
        // within both buffers.
        EXPECT_EQ(0, std::memcmp(again.GetData(), s.GetData(), static_cast<size_t>(s.GetSize())));
    }
}

TEST(PlaceMotivations, AnOldPatrolHasNoRestFlagsAndABadRecordIsRefused) {
    CMotivationPatrol patrol;
    patrol.AddPoint(3.0f, 4.0f);
    patrol.AddLook({0.25f, 3, 15.0f, 1});
    CMemoryStream s;
    patrol.Write(s);
    // The same record without the rest flag byte, as saves before it hold.
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetSize());
    // The flag byte sits behind the point count (4), the point (12), the look count (4) and three
    // look fields of 4 bytes each, at offset 32.
    bytes.erase(bytes.begin() + 4 + 12 + 4 + 12);
    CMemoryStream old;
    // The version tells the reader to expect no flag byte. The rest flag then reads as 0, although
    // 1 was written, and nothing is left over.
    old.SetVersion(67);
    old.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    old.Seek(0);
    CMotivationPatrol back;
    ASSERT_TRUE(back.Read(old, {}));
    EXPECT_EQ(old.GetRemaining(), 0);
    ASSERT_EQ(back.points.size(), 1u);
    EXPECT_EQ(back.points[0].steps[0].rest, 0);
    EXPECT_EQ(back.points[0].steps[0].turn, 3);

    // A point count beyond what the record holds.
    CMemoryStream bad;
    // The count promises 1000 points and no data follows. Read has to notice this before it
    // touches its own points, so the one added beforehand must survive.
    bad.WriteInt32(1000);
    bad.Seek(0);
    CMotivationPatrol refused;
    refused.AddPoint(1.0f, 1.0f);
    EXPECT_FALSE(refused.Read(bad, {}));
    EXPECT_EQ(refused.points.size(), 1u) << "a refused record changes nothing";
}
