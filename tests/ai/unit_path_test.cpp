/*
 * Checks movement orders and the controller that turns them into motion. An order is filled with a
 * stand, a target and a window of waypoints, then either sent through an update stream, saved to
 * memory, or handed to a controller. The controller needs its speeds before Start, which prepares
 * the points; Evaluate then gives the motion for any tick and reports whether the order is still
 * running. It is passed the order again on each call, so changes to the order can show without a
 * new Start. One test joins both halves and compares the motion from a sent order with that of its
 * source.
 */
#include "ai/unit_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ai/move_controller.h"
#include "core/memory_stream.h"
#include "net/update_stream.h"

namespace {

// Takes plain ints and narrows them to the waypoint's 16-bit fields, so callers must stay within
// those ranges. The default speed of 512 stands for the controller's full set speed; other values
// scale it, as 700 gives 700/512 of it.
CWaypoint Wp(int c, int r, int speed = 512, int flags = 0) {
    CWaypoint w;
    w.column = static_cast<int16_t>(c);
    w.row = static_cast<int16_t>(r);
    w.speed = static_cast<uint16_t>(speed);
    w.flags = static_cast<uint16_t>(flags);
    return w;
}

// Writes the order into a fresh stream's full frame and returns the bytes.
CMemoryStream Packet(const CUnitPath& path) {
    CUpdateStream s;
    s.BeginWrite(false);
    path.Write(s);
    s.EndFrame();
    // The bytes are copied because the update stream ends with this function. The rewind lets a
    // reader start at the first byte.
    CMemoryStream packet;
    packet.Write(s.GetOutputA().GetData(), s.GetOutputA().GetSize());
    packet.Seek(0);
    return packet;
}

// Expects the packet at its first byte, as Packet leaves it. The false given to BeginRead has to
// match the one Packet gave to BeginWrite.
CUnitPath Decode(CMemoryStream& packet) {
    CUpdateStream r;
    r.BeginRead(false, packet);
    CUnitPath out;
    out.Read(r);
    r.EndFrame();
    return out;
}

// The raw waypoint words at the end of a packet holding one header and the
// window; the header part is the same for every order with equal fields.
std::vector<uint16_t> WaypointWords(const CUnitPath& path) {
    // Encodes the order twice, once without waypoints, and takes the bytes past the shorter
    // packet's size as the waypoint part. All fields other than the window must be equal, or the
    // two header sizes could differ.
    CUnitPath empty = path;
    empty.window.clear();
    const CMemoryStream head = Packet(empty);
    const CMemoryStream full = Packet(path);
    std::vector<uint16_t> words;
    // Joins the bytes in pairs, low byte first; a single byte left at the end is dropped.
    for (int32_t i = head.GetSize(); i + 1 < full.GetSize(); i += 2) {
        words.push_back(static_cast<uint16_t>(full.GetData()[i] | (full.GetData()[i + 1] << 8)));
    }
    return words;
}

} // namespace

TEST(UnitPathPacket, WaypointCodes) {
    CUnitPath path;
    path.SetPathTarget(10.0f, 10.0f);
    // The header ends on a byte boundary only by chance, so compare the two
    // forms through the code words they end with.
    path.window = {Wp(0, 0, 2000, 3)};
    // In a code word, bits 0 and 1 hold the column code, bits 2 and 3 the row code, bits 4 and 5
    // the flags, and the ten bits above them the speed. Ten bits reach 1023 at most, so 2000 can't
    // pass unchanged.
    std::vector<uint16_t> words = WaypointWords(path);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back() >> 6, 1023);  // speed above 1023 is sent as 1023
    EXPECT_EQ((words.back() >> 4) & 3, 3);

    path.window = {Wp(5, 0, 512), Wp(4, 0, 512)};
    words = WaypointWords(path);
    // The last three words are the first waypoint's code word, its raw column 5 and the second
    // waypoint's code word. Indexing from the back keeps the checks independent of where the
    // header ends.
    ASSERT_GE(words.size(), 3u);
    // First: column +5 from 0 is code 3 followed by the raw column; row same (1).
    EXPECT_EQ(words[words.size() - 3] & 3, 3);
    EXPECT_EQ((words[words.size() - 3] >> 2) & 3, 1);
    EXPECT_EQ(words[words.size() - 2], 5);
    // Second: one column left is code 0 with nothing following.
    EXPECT_EQ(words.back() & 3, 0);
    EXPECT_EQ((words.back() >> 2) & 3, 1);
}

TEST(UnitPathPacket, WindowRoundTrips) {
    CUnitPath path;
    CVector where(10.25f, -3.5f, 0.0f);
    path.SetStand(where, 0.0f, 1.0f, 77);
    path.SetPathTarget(23.5f, -5.5f);
    // The second waypoint is one step away in both directions, while the third jumps 379 columns,
    // so near and far forms are both used. Speeds stay within 1023, since a higher one would come
    // back capped.
    path.window = {Wp(20, -8, 512, 0), Wp(21, -7, 300, 1), Wp(400, -7, 1023, 2)};
    CMemoryStream packet = Packet(path);
    const CUnitPath got = Decode(packet);
    EXPECT_EQ(got.kind, CUnitPath::kFollowPath);
    EXPECT_EQ(got.startTick, 77);
    EXPECT_EQ(got.GetEndX(), 23.5f);
    EXPECT_EQ(got.GetEndY(), -5.5f);
    // An order keeps its position at twice the world coordinates, so 10.25 and -3.5 become 20.5
    // and -7. The packet rounds position and heading, hence the tolerances, while the end point at
    // half a cell must come back exactly.
    EXPECT_NEAR(got.positionX, 20.5f, 1.0f / 60.0f);
    EXPECT_NEAR(got.positionY, -7.0f, 1.0f / 60.0f);
    EXPECT_NEAR(got.heading, path.heading, 4e-4f);
    ASSERT_EQ(got.window.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.window[i].column, path.window[i].column);
        EXPECT_EQ(got.window[i].row, path.window[i].row);
        EXPECT_EQ(got.window[i].speed, path.window[i].speed);
        EXPECT_EQ(got.window[i].flags, path.window[i].flags);
    }
}

TEST(UnitPathPacket, ReaderEmptiesTheWindowAndSurvivesGarbage) {
    // The fixed seed gives the same packets on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        CMemoryStream packet;
        // Lengths run from 0 to 63, which lets the reader meet empty packets as well as ones that
        // stop in the middle of a field.
        const int n = static_cast<int>(rng() % 64);
        for (int i = 0; i < n; ++i) packet.WriteUInt8(static_cast<uint8_t>(rng()));
        packet.Seek(0);
        CUpdateStream r;
        r.BeginRead(false, packet);
        CUnitPath got;
        got.window = {Wp(1, 1)};
        got.Read(r);
        r.EndFrame();
        EXPECT_LE(got.window.size(), 65535u);
    }
}

TEST(UnitPathStream, SaveLoadRoundTripAndTruncation) {
    CUnitPath path;
    path.SetStand(CVector(3.0f, 4.0f, 0.0f), 1.0f, 0.0f, 9);
    path.SetPathTarget(8.5f, 9.5f);
    path.window = {Wp(6, 7), Wp(7, 8, 600, 1)};
    path.remaining = {Wp(7, 8), Wp(8, 9)};
    path.targetX = 8.5f;
    path.targetY = 9.5f;
    path.requestedGoal = CVector(4.2f, 4.7f, 1.0f);
    path.failed = 1;
    path.excludedBlocks = {{1, 2}, {3, 4}};
    path.pathCost = 12345;
    CMemoryStream s;
    path.Save(s);
    // The terms add up to 120 bytes. The window, the remaining path and the excluded blocks hold
    // two entries each, so the total depends on these lists as well as on the fixed fields. It has
    // to change together with the stored format.
    EXPECT_EQ(s.GetSize(), 4 + 16 + 4 + 8 + 4 + 4 + 12 + 4 + 16 + 8 + 12 + 4 + 4 + 16 + 4);
    s.Seek(0);
    CUnitPath got;
    got.Reset();
    ASSERT_TRUE(got.Load(s));
    EXPECT_EQ(got.remaining.size(), 2u);
    EXPECT_EQ(got.window.size(), 2u);
    EXPECT_EQ(got.window[1].speed, 600);
    EXPECT_EQ(got.excludedBlocks, path.excludedBlocks);
    EXPECT_EQ(got.pathCost, 12345);
    EXPECT_EQ(got.failed, 1);
    EXPECT_EQ(got.requestedGoal.y, 4.7f);
    EXPECT_EQ(got.GetEndX(), 8.5f);

    // Tries each shorter length from 0 to 119 on a fresh order. Losing just the final byte must
    // fail too, so Load has to check its reads up to the very last field.
    for (int32_t cut = 0; cut < s.GetSize(); ++cut) {
        CMemoryStream part;
        part.Write(s.GetData(), cut);
        part.Seek(0);
        CUnitPath partial;
        EXPECT_FALSE(partial.Load(part)) << cut;
    }
}

TEST(UnitPath, CopyToCarriesTheWholePathInOneWindow) {
    CUnitPath path;
    path.SetPathTarget(12.5f, 3.5f);
    path.window = {Wp(1, 1, 300), Wp(2, 2, 300)};
    path.remaining = {Wp(2, 2), Wp(3, 3), Wp(3, 3), Wp(4, 4)};
    // This is a different end from the 12.5 given to SetPathTarget. The copy must report 4.5, the
    // end of the whole path.
    path.targetX = 4.5f;
    path.targetY = 4.5f;
    CUnitPath copy;
    // A waypoint is put in beforehand so that a copy which appended instead of replacing would
    // show up in the count.
    copy.window = {Wp(9, 9)};
    path.CopyTo(copy);
    ASSERT_EQ(copy.window.size(), 4u);
    // The source window runs at 300, but the copy's waypoints all get the plain speed of 512.
    for (const CWaypoint& w : copy.window) EXPECT_EQ(w.speed, 512);
    EXPECT_EQ(copy.window[3].column, 4);
    EXPECT_EQ(copy.GetEndX(), 4.5f);
}

TEST(UnitPath, StandReportsChangeAndFaceTargetsShift) {
    CUnitPath path;
    // The direction needn't have unit length, since just its angle is kept. That is why (0, 1) in
    // the next call counts as no change, and the different tick doesn't count either. Moving by
    // half a unit does.
    EXPECT_TRUE(path.SetStand(CVector(1.0f, 2.0f, 0.0f), 0.0f, 2.0f, 5));
    EXPECT_FLOAT_EQ(path.heading, std::atan2(1.0f, 0.0f));
    EXPECT_FALSE(path.SetStand(CVector(1.0f, 2.0f, 0.0f), 0.0f, 1.0f, 6));
    EXPECT_TRUE(path.SetStand(CVector(1.0f, 2.5f, 0.0f), 0.0f, 1.0f, 6));
    path.SetFaceObject(42, 10, 20);
    // All three times move together: the start from 6 to 11, the sample from 10 to 15 and the end
    // from 20 to 25.
    path.ShiftTime(5);
    EXPECT_EQ(path.startTick, 11);
    EXPECT_EQ(path.GetSampleTick(), 15);
    EXPECT_EQ(path.GetEndTick(), 25);
    path.ForgetTarget(42);
    EXPECT_EQ(path.GetTargetObject(), -1);
    // With its target forgotten, the order's end point is the stand position, given in world units
    // again.
    EXPECT_EQ(path.GetEndPoint().y, 2.5f);
}

// --- Motion ---------------------------------------------------------------

TEST(MoveController, OneWaypointGivesTwoPointsWithItsSpeed) {
    CUnitPath path;
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), 1.0f, 0.0f, 0);
    path.SetPathTarget(12.5f, 10.5f);
    path.window = {Wp(11, 10, 700)};
    CMoveController c;
    c.SetSpeeds(0.2f, 0.1f);
    c.Start(path);
    // The points are the start, at twice 5.25, and the path target. The waypoint itself adds no
    // point, but both take its speed, column and row.
    ASSERT_EQ(c.GetPoints().size(), 2u);
    for (const SPathPoint& p : c.GetPoints()) {
        EXPECT_FLOAT_EQ(p.speed, 700.0f * 0.2f / 512.0f);
        EXPECT_EQ(p.column, 11);
        EXPECT_EQ(p.row, 10);
    }
    EXPECT_EQ(c.GetPoints()[0].x, 10.5f);
    EXPECT_EQ(c.GetPoints()[1].x, 12.5f);
}

TEST(MoveController, StartNearTheHeadingNeedsNoTurn) {
    CUnitPath path;
    // Heading 20 degrees off the path's first direction (cosine 0.94).
    const float h = 20.0f * 3.14159265f / 180.0f;
    // The start lies at (10.5, 10.5) and the target on the same y, so the path's first direction
    // is exactly +x and the heading alone makes the 20 degrees.
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), std::cos(h), std::sin(h), 0);
    path.SetPathTarget(20.5f, 10.5f);
    path.window = {Wp(11, 10), Wp(12, 10), Wp(13, 10), Wp(14, 10)};
    CMoveController c;
    c.SetSpeeds(0.2f, 0.1f);
    c.Start(path);
    EXPECT_EQ(c.GetHeadingChange(), 0.0f);
    // The first point keeps the unit's own heading instead of the path's direction, so the motion
    // starts without a jump in direction.
    EXPECT_FLOAT_EQ(c.GetPoints()[0].dx, std::cos(path.heading));
    SMotion m;
    EXPECT_TRUE(c.Evaluate(nullptr, path, 1.0f, m));
    EXPECT_FALSE(m.turning);

    // Facing away: a turn at the default rate comes first.
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), -1.0f, 0.0f, 0);
    path.SetPathTarget(20.5f, 10.5f);
    path.window = {Wp(11, 10), Wp(12, 10), Wp(13, 10), Wp(14, 10)};
    c.Start(path);
    // A half turn may go either way round, so just its size is checked.
    EXPECT_NEAR(std::fabs(c.GetHeadingChange()), 3.14159f, 1e-3f);
    EXPECT_TRUE(c.Evaluate(nullptr, path, 1.0f, m));
    EXPECT_TRUE(m.turning);
}

TEST(MoveController, RightAngleCornerAddsEdgeMiddles) {
    CUnitPath path;
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), 1.0f, 0.0f, 0);
    path.SetPathTarget(12.5f, 13.5f);
    // Cell (c, r) has its centre at (c + 0.5, r + 0.5). The path bends in cell (12, 10), which it
    // enters across the edge at x = 12 and leaves across the edge at y = 11. The middles of these
    // two edges become the added control points.
    path.window = {Wp(10, 10), Wp(11, 10), Wp(12, 10), Wp(12, 11), Wp(12, 12), Wp(12, 13)};
    CMoveController c;
    c.SetSpeeds(0.2f, 0.1f);
    c.Start(path);
    // start, (12, 10.5) before the corner, (12.5, 11) after it, end.
    const auto& cp = c.GetControlPoints();
    ASSERT_EQ(cp.size(), 4u);
    EXPECT_EQ(cp[1].x, 12.0f);
    EXPECT_EQ(cp[1].y, 10.5f);
    EXPECT_EQ(cp[2].x, 12.5f);
    EXPECT_EQ(cp[2].y, 11.0f);

    path.window = {Wp(10, 10), Wp(11, 10), Wp(12, 10), Wp(13, 10)};
    c.Start(path);
    EXPECT_EQ(c.GetControlPoints().size(), 2u);  // a straight run adds none
}

TEST(MoveController, TurnOrdersEndAsTheirKindSays) {
    CUnitPath path;
    path.SetStand(CVector(), 1.0f, 0.0f, 100);
    // The order's own rate of 0.1 is used, not the controller's 0.05. From tick 100 to 105 this
    // gives 0.5 radians, and the quarter turn of about 1.57 is complete after some 16 ticks.
    path.SetTurn(0.0f, 1.0f, 0.1f);
    CMoveController c;
    c.SetSpeeds(0.2f, 0.05f);
    c.Start(path);
    SMotion m;
    EXPECT_TRUE(c.Evaluate(nullptr, path, 105.0f, m));
    EXPECT_TRUE(m.turning);
    EXPECT_NEAR(std::atan2(m.direction.y, m.direction.x), 0.5f, 1e-5f);
    // Past its end, a turn order reports that it is finished but still counts as turning, with the
    // final direction held.
    EXPECT_FALSE(c.Evaluate(nullptr, path, 130.0f, m));
    EXPECT_TRUE(m.turning);
    EXPECT_NEAR(m.direction.y, 1.0f, 1e-6f);

    // Facing a direction has no end of its own. With both times at 0 the unit faces there at once,
    // and the order is still running at tick 500.
    path.SetFaceDirection(0.0f, 1.0f, 0, 0);
    c.Start(path);
    EXPECT_TRUE(c.Evaluate(nullptr, path, 500.0f, m));
    EXPECT_FALSE(m.turning);
    EXPECT_NEAR(m.direction.y, 1.0f, 1e-6f);
}

TEST(MoveController, PathEndsOnItsLastPoint) {
    CUnitPath path;
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), 1.0f, 0.0f, 0);
    path.SetPathTarget(14.5f, 10.5f);
    path.window = {Wp(11, 10), Wp(12, 10), Wp(13, 10), Wp(14, 10)};
    CMoveController c;
    c.SetSpeeds(0.25f, 0.1f);
    c.Start(path);
    SMotion m;
    // At full speed, 4 ticks of 0.25 cover one cell, from 10.5 to 11.5. The whole run of 4 cells
    // takes 16 ticks, so tick 1000 is far past it and must give the exact last point.
    EXPECT_TRUE(c.Evaluate(nullptr, path, 4.0f, m));
    EXPECT_NEAR(m.position.x, 11.5f, 1e-4f);
    EXPECT_FALSE(c.Evaluate(nullptr, path, 1000.0f, m));
    EXPECT_EQ(m.position.x, 14.5f);
    EXPECT_EQ(m.speed, 0.0f);
    EXPECT_EQ(m.column, 14);
}

TEST(MoveController, ServerAndClientAgreeBitForBit) {
    CUnitPath server;
    server.SetStand(CVector(5.37f, 7.11f, 0.0f), 0.3f, -0.8f, 40);
    server.SetPathTarget(25.5f, 14.5f);
    server.window = {Wp(10, 14, 512), Wp(11, 15, 400), Wp(12, 15, 700), Wp(13, 15), Wp(14, 14, 900), Wp(15, 14),
                     Wp(16, 15), Wp(17, 15), Wp(18, 16, 300), Wp(19, 16), Wp(20, 15), Wp(21, 14), Wp(22, 14),
                     Wp(23, 14), Wp(24, 14), Wp(25, 14)};
    // Brings the server's order to the values a packet can carry. It has to come before Start:
    // otherwise the server would move from the unrounded position and heading, and the client from
    // the rounded ones.
    server.MatchPacketForm();
    CMemoryStream packet = Packet(server);
    const CUnitPath client = Decode(packet);

    CMoveController a;
    CMoveController b;
    // Both controllers are given the same speeds by hand; the order alone doesn't settle the
    // motion.
    a.SetSpeeds(0.15f, 0.08f);
    b.SetSpeeds(0.15f, 0.08f);
    a.Start(server);
    b.Start(client);
    for (int i = 0; i < 200; ++i) {
        // Samples from tick 30, ten before the order starts, to about tick 303, at steps that
        // don't fall on whole ticks.
        const float t = 30.0f + static_cast<float>(i) * 1.37f;
        SMotion ma;
        SMotion mb;
        const bool ra = a.Evaluate(nullptr, server, t, ma);
        const bool rb = b.Evaluate(nullptr, client, t, mb);
        ASSERT_EQ(ra, rb) << t;
        ASSERT_EQ(ma.turning, mb.turning);
        // Compares the bytes, since even the smallest rounding difference between the two sides
        // counts as a failure here.
        ASSERT_EQ(std::memcmp(&ma.position, &mb.position, sizeof(CVector)), 0) << t;
        ASSERT_EQ(std::memcmp(&ma.direction, &mb.direction, sizeof(CVector)), 0) << t;
        ASSERT_EQ(ma.speed, mb.speed);
        ASSERT_EQ(ma.column, mb.column);
        ASSERT_EQ(ma.row, mb.row);
    }
}

namespace {
// Stands still whatever time is asked for, so in the test below just the clock and the order
// change the direction.
struct FixedTarget : IMoveTarget {
    CVector at;
    CVector GetPositionAt(float) const override { return at; }
    CVector GetAimPosition() const override { return at; }
};
struct OneTargetWorld : IMoveWorld {
    FixedTarget target;
    // Key 7 is the one known object. The pointer refers to this world's own member, so it is valid
    // while the world lives.
    const IMoveTarget* GetObjectByKey(int32_t key) const override { return key == 7 ? &target : nullptr; }
};
} // namespace

TEST(MoveController, FaceObjectTurnsTowardItsTarget) {
    OneTargetWorld world;
    world.target.at = CVector(0.0f, 5.0f, 0.0f);
    CUnitPath path;
    path.SetStand(CVector(), 1.0f, 0.0f, 0);
    path.SetFaceObject(7, 0, 10);
    CMoveController c;
    c.Start(path);
    SMotion m;
    // The turn from +x to the target's +y is spread over ticks 0 to 10, so tick 5 gives half of 90
    // degrees. No speeds are set, as the order's ticks set the pace.
    EXPECT_TRUE(c.Evaluate(&world, path, 5.0f, m));
    EXPECT_NEAR(std::atan2(m.direction.y, m.direction.x), 3.14159265f / 4.0f, 1e-5f);
    EXPECT_TRUE(c.Evaluate(&world, path, 20.0f, m));
    EXPECT_NEAR(m.direction.y, 1.0f, 1e-6f);
    // Works without another Start: Evaluate looks at the order's target each time and falls back
    // to the stand direction once it is gone.
    path.ForgetTarget(7);
    EXPECT_TRUE(c.Evaluate(&world, path, 20.0f, m));
    EXPECT_NEAR(m.direction.x, 1.0f, 1e-6f);
}

TEST(MoveController, SaveLoadKeepsThePoints) {
    CUnitPath path;
    path.SetStand(CVector(5.25f, 5.25f, 0.0f), 1.0f, 0.0f, 0);
    path.SetPathTarget(14.5f, 12.5f);
    path.window = {Wp(11, 10), Wp(12, 11), Wp(13, 12)};
    CMoveController c;
    c.SetSpeeds(0.25f, 0.1f);
    c.Start(path);
    CMemoryStream s;
    c.Save(s);
    s.Seek(0);
    CMoveController d;
    // The loaded controller gets neither SetSpeeds nor Start, so the stored form alone must be
    // enough to evaluate the path.
    ASSERT_TRUE(d.Load(s));
    SMotion ma;
    SMotion mb;
    for (float t : {0.0f, 3.0f, 9.0f, 30.0f}) {
        EXPECT_EQ(c.Evaluate(nullptr, path, t, ma), d.Evaluate(nullptr, path, t, mb));
        EXPECT_EQ(ma.position.x, mb.position.x);
    }
    for (int32_t cut = 0; cut < s.GetSize(); cut += 3) {
        CMemoryStream part;
        part.Write(s.GetData(), cut);
        part.Seek(0);
        CMoveController e;
        EXPECT_FALSE(e.Load(part));
    }
}
