/*
 * Checks the zone save's byte format from both sides: a full save is written and read back,
 * hand-built streams stand for versions 69 to 116, the graph difference is checked byte by byte,
 * and bad input has to be refused. FakeParts plays the parts of the zone that store their own
 * state and logs what they read, so a test can compare the log as well as the save. Fields carry
 * no tags, so one misread width shifts all that follows; hence the checks that no bytes remain.
 * The stream's version must be set before the read, because it decides which fields are expected.
 */
#include "server/zone_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "server/zone_save_fakes.h"

namespace {

using zone_save_test::FakeParts;

// Keys tie the lists together here: 1000000005 is an object id, an object and a chest, while items
// 601 and 602 belong to the player and also have origins. Change such a key in each list that uses
// it.
SZoneSave FullSave() {
    SZoneSave s;
    s.objectFile = "fenbridge.mob";
    s.mapFile = "fenbridge.mpr";
    s.zoneName = "Fenbridge";
    s.windDirection = CVector(0.5f, -0.25f, 0.125f);
    s.windStrength = 3.5f;
    s.nightFactor = 0.75f;
    // Slots 0 and 4 are set and 1 to 3 left alone, so the comparison also shows that an alarm
    // comes back in its own slot.
    s.alarms[0] = {1, 120, 10.5f, -4.0f};
    s.alarms[4] = {1, 999, 1.0f, 2.0f};
    s.tick = 4321;
    s.precipitation = 2;
    s.precipitationValue = 17.5f;
    s.hour = 13.25f;
    s.timeSpeed = 60.0f;
    s.lastLightning = 4000;
    s.gameMode = 1;
    s.graph = std::vector<uint8_t>(600, 7);
    // The cast wraps at 256: bytes 100 to 355 get 0 to 255, and bytes 356 to 399 start over with 0
    // to 43. Flat stretches of 7 stay on both sides.
    for (int i = 0; i < 300; ++i) s.graph[100 + i] = static_cast<uint8_t>(i);
    s.objectIds = {{11, 80, 3}, {1000000005, 52, 0}};
    s.objects = {{11, "Fen Raider", 1}, {1000000005, "chest", 0}};
    s.effects = {31, 32};
    s.weather = 3;
    s.caveFlag = 1;
    s.regeneratingItems = {501, 502};
    SZoneSavePlayer p;
    p.login = 77;
    p.screen = 1;
    p.objects = {601, 602};
    p.status = 5;
    p.changedItems = {9, 10, 11};
    s.players = {p};
    s.paused = 1;
    s.origins = {{601, 12}, {602, -3}};
    s.loadedObjectFiles = {"fenbridge.mob", "extra.mob"};
    // The second chest has no items, which covers an empty inner list at the very end of the save.
    s.chests = {{1000000005, 1, 250, {601}}, {44, 0, 0, {}}};
    return s;
}

// Sizes are asserted before a list is indexed, so a length mismatch cannot lead to a read past the
// shorter one. A failed ASSERT leaves only this helper; the calling test carries on. Floats are
// compared exactly, since saving copies their bits and does no arithmetic. A new field in the save
// has to be added here, or the round trip will not notice its loss.
void ExpectSame(const SZoneSave& a, const SZoneSave& b) {
    EXPECT_EQ(a.objectFile, b.objectFile);
    EXPECT_EQ(a.mapFile, b.mapFile);
    EXPECT_EQ(a.zoneName, b.zoneName);
    EXPECT_EQ(a.windDirection.x, b.windDirection.x);
    EXPECT_EQ(a.windDirection.y, b.windDirection.y);
    EXPECT_EQ(a.windDirection.z, b.windDirection.z);
    EXPECT_EQ(a.windStrength, b.windStrength);
    EXPECT_EQ(a.nightFactor, b.nightFactor);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a.alarms[i].active, b.alarms[i].active);
        EXPECT_EQ(a.alarms[i].tick, b.alarms[i].tick);
        EXPECT_EQ(a.alarms[i].x, b.alarms[i].x);
        EXPECT_EQ(a.alarms[i].y, b.alarms[i].y);
    }
    EXPECT_EQ(a.tick, b.tick);
    EXPECT_EQ(a.precipitation, b.precipitation);
    EXPECT_EQ(a.precipitationValue, b.precipitationValue);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.timeSpeed, b.timeSpeed);
    EXPECT_EQ(a.lastLightning, b.lastLightning);
    EXPECT_EQ(a.gameMode, b.gameMode);
    EXPECT_EQ(a.graph, b.graph);
    ASSERT_EQ(a.objectIds.size(), b.objectIds.size());
    for (size_t i = 0; i < a.objectIds.size(); ++i) {
        EXPECT_EQ(a.objectIds[i].key, b.objectIds[i].key);
        EXPECT_EQ(a.objectIds[i].kind, b.objectIds[i].kind);
        EXPECT_EQ(a.objectIds[i].prototype, b.objectIds[i].prototype);
    }
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t i = 0; i < a.objects.size(); ++i) {
        EXPECT_EQ(a.objects[i].key, b.objects[i].key);
        EXPECT_EQ(a.objects[i].name, b.objects[i].name);
        EXPECT_EQ(a.objects[i].flags, b.objects[i].flags);
    }
    EXPECT_EQ(a.effects, b.effects);
    EXPECT_EQ(a.weather, b.weather);
    EXPECT_EQ(a.caveFlag, b.caveFlag);
    EXPECT_EQ(a.regeneratingItems, b.regeneratingItems);
    ASSERT_EQ(a.players.size(), b.players.size());
    for (size_t i = 0; i < a.players.size(); ++i) {
        EXPECT_EQ(a.players[i].login, b.players[i].login);
        EXPECT_EQ(a.players[i].screen, b.players[i].screen);
        EXPECT_EQ(a.players[i].objects, b.players[i].objects);
        EXPECT_EQ(a.players[i].status, b.players[i].status);
        EXPECT_EQ(a.players[i].changedItems, b.players[i].changedItems);
    }
    EXPECT_EQ(a.paused, b.paused);
    ASSERT_EQ(a.origins.size(), b.origins.size());
    for (size_t i = 0; i < a.origins.size(); ++i) {
        EXPECT_EQ(a.origins[i].item, b.origins[i].item);
        EXPECT_EQ(a.origins[i].value, b.origins[i].value);
    }
    EXPECT_EQ(a.loadedObjectFiles, b.loadedObjectFiles);
    ASSERT_EQ(a.chests.size(), b.chests.size());
    for (size_t i = 0; i < a.chests.size(); ++i) {
        EXPECT_EQ(a.chests[i].key, b.chests[i].key);
        EXPECT_EQ(a.chests[i].side, b.chests[i].side);
        EXPECT_EQ(a.chests[i].money, b.chests[i].money);
        EXPECT_EQ(a.chests[i].items, b.chests[i].items);
    }
}

TEST(ZoneSave, WriteThenReadKeepsEveryField) {
    FakeParts parts;
    parts.players = 1;
    parts.spellVisuals = 2;
    const SZoneSave written = FullSave();
    CMemoryStream s;
    WriteZoneSave(s, written, parts);
    s.Seek(0);
    // Version 116 is the lowest that holds the last lightning tick (the gate is above 115), so at
    // this version the read expects every gated field.
    s.SetVersion(116);
    SZoneSave read;
    ASSERT_TRUE(ReadZoneSave(s, read, parts));
    EXPECT_EQ(s.GetRemaining(), 0);
    ExpectSame(written, read);
    // The parts come back in field order with what each wrote.
    const std::vector<std::string> expected = {
        "state0=100",   "state1=101",     "state2=102",     "object11:Fen Raider=22",
        "object1000000005:chest=2000000010", "instances0=200", "instances1=201", "instances2=202",
        "visual=300",   "visual=301",     "footprints=400", "script=500",
        "relations=600", "water=700",     "party0=800"};
    // Each kind of part has its own hundred, so a state handed to the wrong part shows at once. An
    // object's state is twice its key, 11 giving 22 and 1000000005 giving 2000000010, which still
    // fits a signed 32-bit integer.
    EXPECT_EQ(parts.read, expected);
    EXPECT_EQ(parts.graphFiles.back(), "fenbridge.mpr|fenbridge.mob");
}

// Writes a stream in the form of an older version, field by field, with
// distinct values wherever a gate decides.
std::vector<uint8_t> Crafted(int32_t version, bool withGraph = true) {
    CMemoryStream s;
    s.WriteSz("old.mob");
    s.WriteSz("old.mpr");
    s.WriteSz("Old");
    for (int i = 0; i < 5; ++i) s.WriteFloat(1.0f);
    // An alarm takes 16 bytes: four for the flag, of which only the first counts, then the tick
    // and two floats.
    for (int i = 0; i < 5; ++i) {
        const uint8_t head[4] = {1, 0xAA, 0xBB, 0xCC};  // padding is not significant
        s.Write(head, 4);
        s.WriteInt32(i);
        s.WriteFloat(2.0f);
        s.WriteFloat(3.0f);
    }
    s.WriteInt32(50);     // tick
    s.WriteInt32(1);      // precipitation
    s.WriteFloat(20.0f);  // its value
    s.WriteFloat(6.5f);   // hour
    // Up to version 75 the time speed is an integer. Both forms must read as 45.0f; taking the
    // integer's bits for a float would give a tiny number near zero instead.
    if (version <= 75) s.WriteInt32(45);
    else s.WriteFloat(45.0f);
    if (version > 115) s.WriteInt32(4444);
    s.WriteInt32(3);  // game mode
    // Counts alternate between equal and differing bytes. No data bytes follow a differing count
    // of 0, so these six bytes cover the whole graph: 255 + 255 + 90 = 600.
    if (withGraph) {
        s.WriteUInt8(255);  // 600 equal bytes: 255, 0, 255, 0, 90, 0
        s.WriteUInt8(0);
        s.WriteUInt8(255);
        s.WriteUInt8(0);
        s.WriteUInt8(90);
        s.WriteUInt8(0);
    }
    s.WriteInt32(-1);  // no object ids
    for (int m = 0; m < 3; ++m) s.WriteInt32(100 + m);
    // One object: key, name from version 89 on, state, flags. The -1 in place of another key ends
    // the list.
    s.WriteInt32(12);
    if (version > 88) s.WriteSz("Marsh Rat");
    s.WriteInt32(24);  // its state
    s.WriteInt32(0);   // flags
    s.WriteInt32(-1);
    for (int m = 0; m < 3; ++m) s.WriteInt32(200 + m);
    s.WriteInt32(-1);   // effect table
    s.WriteUInt8(0);    // spell visuals
    s.WriteInt32(400);  // footprints
    s.WriteInt32(500);  // script
    s.WriteInt32(600);  // relations
    s.WriteInt32(2);    // weather
    s.WriteInt32(0);    // cave
    if (version > 77) s.WriteInt32(700);
    s.WriteInt32(-5);  // regenerating items end at any negative key
    s.WriteInt32(9);   // player 0: login
    s.WriteInt32(800);
    s.WriteInt32(1);   // screen
    s.WriteInt32(-1);  // objects
    s.WriteUInt8(4);   // status
    // Three layouts meet here. Above 84 there is a count and one changed item. Version 69 has a
    // byte and three words, 70 to 72 only the byte, and 73 to 84 nothing. The old data must be
    // consumed, yet adds nothing to the changed items.
    if (version > 84) {
        s.WriteInt32(1);
        s.WriteInt32(66);
    } else {
        if (version < 73) s.WriteUInt8(0);
        if (version < 70) {
            s.WriteInt32(2);
            s.WriteInt32(5);
            s.WriteInt32(6);
        }
    }
    s.WriteUInt8(0);  // paused
    // Origins are pairs of item and value closed by -1, unlike the two lists after them, which
    // start with a count.
    if (version > 84) {
        s.WriteInt32(70);
        s.WriteInt32(3);
        s.WriteInt32(-1);
    }
    if (version > 95) {
        s.WriteInt32(1);
        s.WriteSz("old.mob");
    }
    if (version > 109) {
        s.WriteInt32(1);
        s.WriteInt32(12);
        s.WriteInt32(1);
        s.WriteInt32(40);
        s.WriteInt32(0);
    }
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

// What a read of the crafted stream should yield at one version; the last four members are
// expected list sizes.
struct VersionCase {
    int32_t version;
    float timeSpeed;
    int32_t lastLightning;
    bool water;
    const char* name;
    size_t changedItems;
    size_t origins;
    size_t objectFiles;
    size_t chests;
};

TEST(ZoneSave, OlderVersionsReadTheirGatedFields) {
    // Rows sit on the edges of the gates: 77 is the last version without water, 84 the last
    // without changed items and origins, 88 without names, 95 without object files, 109 without
    // chests, 115 without the lightning tick. A gate moved by one version past such an edge fails
    // its row.
    const VersionCase cases[] = {
        {69, 45.0f, 0, false, "", 0, 0, 0, 0},
        {75, 45.0f, 0, false, "", 0, 0, 0, 0},
        {77, 45.0f, 0, false, "", 0, 0, 0, 0},
        {84, 45.0f, 0, true, "", 0, 0, 0, 0},
        {88, 45.0f, 0, true, "", 1, 1, 0, 0},
        {95, 45.0f, 0, true, "Marsh Rat", 1, 1, 0, 0},
        {109, 45.0f, 0, true, "Marsh Rat", 1, 1, 1, 0},
        {115, 45.0f, 0, true, "Marsh Rat", 1, 1, 1, 1},
        {116, 45.0f, 4444, true, "Marsh Rat", 1, 1, 1, 1},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> bytes = Crafted(c.version);
        CMemoryStream s;
        s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        s.SetVersion(c.version);
        FakeParts parts;
        // The stream has no player count in front of the player blocks, so the number has to come
        // from the parts and match the one block written.
        parts.players = 1;
        SZoneSave save;
        ASSERT_TRUE(ReadZoneSave(s, save, parts));
        EXPECT_EQ(s.GetRemaining(), 0);
        EXPECT_EQ(save.timeSpeed, c.timeSpeed);
        EXPECT_EQ(save.lastLightning, c.lastLightning);
        EXPECT_EQ(save.gameMode, 3);
        // The crafted difference has only equal runs, so the result must be the base graph itself.
        EXPECT_EQ(save.graph, parts.baseGraph);
        ASSERT_EQ(save.objects.size(), 1u);
        EXPECT_EQ(save.objects[0].name, c.name);
        const bool water = std::find(parts.read.begin(), parts.read.end(), "water=700") != parts.read.end();
        EXPECT_EQ(water, c.water);
        ASSERT_EQ(save.players.size(), 1u);
        EXPECT_EQ(save.players[0].status, 4);
        EXPECT_EQ(save.players[0].changedItems.size(), c.changedItems);
        EXPECT_EQ(save.origins.size(), c.origins);
        EXPECT_EQ(save.loadedObjectFiles.size(), c.objectFiles);
        EXPECT_EQ(save.chests.size(), c.chests);
        EXPECT_TRUE(save.regeneratingItems.empty());
    }
}

TEST(ZoneSave, GraphDeltaUsesRunsOfAtMost255) {
    std::vector<uint8_t> base(700, 1), current = base;
    for (int i = 300; i < 650; ++i) current[i] = 2;  // 300 equal, 350 differing, 50 equal
    CMemoryStream s;
    WriteGraphDelta(s, base, current);
    const uint8_t* d = s.GetData();
    // 255 equal, 0 differing, 45 equal, 255 differing (+bytes), 0 equal,
    // 95 differing (+bytes), 50 equal, 0 differing.
    ASSERT_EQ(s.GetSize(), 2 + 2 + 255 + 1 + 1 + 95 + 2);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 45);
    EXPECT_EQ(d[3], 255);
    EXPECT_EQ(d[4 + 255], 0);
    EXPECT_EQ(d[5 + 255], 95);
    EXPECT_EQ(d[6 + 255 + 95], 50);
    EXPECT_EQ(d[7 + 255 + 95], 0);
    s.Seek(0);
    std::vector<uint8_t> back;
    // The difference stores only the changed bytes, so reading needs the same base that was used
    // for writing.
    ASSERT_TRUE(ReadGraphDelta(s, base, back));
    EXPECT_EQ(back, current);
}

TEST(ZoneSave, DamagedStreamsFailTheRead) {
    const std::vector<uint8_t> good = Crafted(116);
    // The last two members set up the parts, so a read can also fail on intact bytes: when no base
    // graph is available, or when a named part refuses its state.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool hasGraph;
        std::string refuse;
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> hugeChests = good;
    // The loot-chest count is the fifth word from the end (count, key, side,
    // money, item count).
    const size_t at = hugeChests.size() - 20;
    // This is the top byte of the little-endian count, so 1 becomes 0x7f000001, or 2130706433. The
    // count stays positive, and a check for negative numbers alone would let it through.
    hugeChests[at + 3] = 0x7f;
    // Keeps just "old" from "old.mob", so the data stops before the terminating zero.
    std::vector<uint8_t> noNul(good.begin(), good.begin() + 3);
    const Case cases[] = {
        {"cut in half", cut, true, ""},
        {"a name without its end", noNul, true, ""},
        {"a chest count past the data", hugeChests, true, ""},
        {"no base graph", good, false, ""},
        {"a refused script state", good, true, "script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryStream s;
        s.Assign(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        s.SetVersion(116);
        FakeParts parts;
        parts.players = 1;
        parts.hasGraph = c.hasGraph;
        parts.refuse = c.refuse;
        SZoneSave save;
        EXPECT_FALSE(ReadZoneSave(s, save, parts));
    }
    // A graph difference that runs past the base.
    std::vector<uint8_t> base(10, 0), back;
    // Claims 11 equal bytes over a base of 10, so the read has to fail instead of copying an
    // eleventh.
    const uint8_t delta[] = {11, 0};
    CMemoryStream d;
    d.Assign(delta, 2);
    EXPECT_FALSE(ReadGraphDelta(d, base, back));
}

} // namespace
