/*
 * Feeds small zone texts to CZoneList and checks the regions, zones and exits it builds from them.
 * A text is read line by line: a keyword line may open a region, a zone or an exit, and the value
 * lines below it fill in the one opened last. Most tests parse from a string, while the load test
 * packs texts into an archive and reads them through a CTextManager. Parsing adds to what a list
 * already holds, so a test that needs a clean start makes a new list. Bad numbers are reported
 * through the trace warning hook, which WarningLog captures.
 */
#include "world/zone_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text_manager.h"
#include "reswriter/res_writer.h"
#include "support/temp_dir.h"

namespace {

// Collects the warnings raised while it lives.
class WarningLog {
public:
    // The hook keeps a pointer to this object, so a log must stay where it was made. The texts are
    // declared before m_previous and therefore exist before the hook can be called. The destructor
    // puts the earlier hook back while they are still alive, so nested logs must end in reverse
    // order.
    WarningLog() : m_previous(SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); })) {}
    ~WarningLog() { SetTraceWarningHook(m_previous); }
    std::vector<std::string> texts;

private:
    TraceWarningHook m_previous;
};

// Returns a reference into the list, so it must not be used once the list is replaced. An empty
// list fails the expectation but still yields a blank record, which lets the test go on without
// following a null pointer.
const SZoneRecord& OnlyZone(const CZoneList& list) {
    EXPECT_EQ(list.GetZoneCount(), 1);
    static const SZoneRecord empty;
    return list.GetZoneCount() > 0 ? *list.GetZone(0) : empty;
}

TEST(ZoneList, ReadsEveryFieldOfRegionsZonesAndExits) {
    CZoneList list;
    // Covers the keywords in one text with "\r\n" line ends, which must not end up in the values.
    // The zone keywords after a #zone line apply to that zone, and #passtime, #view and
    // #deployangle to the exit opened last. #maps takes two value lines, #cage none.
    list.ParseText(
        "## the islands\r\n"
        "#ostel North\r\n"
        "north.bmp\r\n"
        "North Isle  extra words\r\n"
        "\r\n"
        "4\r\n"
        "last\r\n"
        "#zone Harbour North game\r\n"
        "#res\r\n"
        "harbour harbour_obj\r\n"
        "#camera\r\n"
        "cam1\r\n"
        "#maps\r\n"
        "120 -45\r\n"
        "label1 label2\r\n"
        "#figure\r\n"
        "tower\r\n"
        "#weather\r\n"
        "snow\r\n"
        "#sky\r\n"
        "cave\r\n"
        "#cage\r\n"
        "#restrict\r\n"
        "1.5 2.5 -3\r\n"
        "#exit\r\n"
        "Forest 2\r\n"
        "#passtime\r\n"
        "12.5\r\n"
        "#view\r\n"
        "180\r\n"
        "#deployangle\r\n"
        "-90\r\n"
        "#zone Forest north edge\r\n");

    ASSERT_EQ(list.GetRegionCount(), 1);
    const SZoneRegion& region = *list.GetRegion(0);
    EXPECT_EQ(region.name, "North");
    // Only the first word of each line is kept, so "North Isle  extra words" becomes "North". The
    // blank third line counts as one of the five and gives an empty value.
    const std::string values[5] = {"north.bmp", "North", "", "4", "last"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(region.values[i], values[i]) << i;
    // A region holds indexes into the list's zones, not the zones themselves. Forest names its
    // region "north" in lower case and is still listed.
    EXPECT_EQ(region.zones, (std::vector<int32_t>{0, 1}));

    ASSERT_EQ(list.GetZoneCount(), 2);
    const SZoneRecord& zone = *list.GetZone(0);
    EXPECT_EQ(zone.name, "Harbour");
    EXPECT_EQ(zone.region, "North");
    EXPECT_EQ(zone.kind, kZoneGame);
    EXPECT_EQ(zone.mapFile, "harbour");
    EXPECT_EQ(zone.objectFile, "harbour_obj");
    EXPECT_EQ(zone.camera, "cam1");
    EXPECT_EQ(zone.mapX, 120);
    EXPECT_EQ(zone.mapY, -45);
    EXPECT_EQ(zone.mapText1, "label1");
    EXPECT_EQ(zone.mapText2, "label2");
    EXPECT_EQ(zone.figure, "tower");
    EXPECT_EQ(zone.weather, 2);
    EXPECT_EQ(zone.sky, 1);
    EXPECT_EQ(zone.cage, 1);
    EXPECT_EQ(zone.restricted, 1);
    EXPECT_FLOAT_EQ(zone.restriction[0], 1.5f);
    EXPECT_FLOAT_EQ(zone.restriction[1], 2.5f);
    EXPECT_FLOAT_EQ(zone.restriction[2], -3.0f);
    ASSERT_EQ(zone.exits.size(), 1u);
    const SZoneExitRecord& exit = zone.exits[0];
    EXPECT_EQ(exit.targetZone, "Forest");
    // Entrances count from 1 in the text and from 0 in the record, so "Forest 2" gives 1.
    EXPECT_EQ(exit.targetEntrance, 1);
    EXPECT_FLOAT_EQ(exit.passTime, 12.5f);
    // Angles are written in degrees and kept in radians: 180 becomes pi, and -90 below becomes
    // minus half of pi.
    EXPECT_FLOAT_EQ(exit.viewAngle, 3.1415927f);
    EXPECT_EQ(exit.hasDeployAngle, 1);
    EXPECT_FLOAT_EQ(exit.deployAngle, -1.5707964f);

    // Defaults of a zone given only its heading.
    const SZoneRecord& bare = *list.GetZone(1);
    EXPECT_EQ(bare.kind, kZoneEdge);
    EXPECT_EQ(bare.weather, 1);
    EXPECT_EQ(bare.sky, 0);
    EXPECT_EQ(bare.cage, 0);
    EXPECT_EQ(bare.restricted, 0);
    EXPECT_TRUE(bare.mapFile.empty());
    EXPECT_TRUE(bare.exits.empty());
}

// #deploy fills both areas, so an exit without #remove uses the same four numbers for each. A
// later #remove replaces only the remove area. The angle belongs to both, and a #remove line of
// four numbers sets it back to 0.
TEST(ZoneList, DeployThenRemoveAreas) {
    CZoneList list;
    list.ParseText("#zone A r game\n#exit\nB 1\n#deploy\n1 2 3 4 90\n");
    // A copy, not a reference, because the list it comes from is replaced further down.
    const SZoneExitRecord deployed = OnlyZone(list).exits.at(0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(deployed.deployArea[i], static_cast<float>(i + 1));
        EXPECT_FLOAT_EQ(deployed.removeArea[i], static_cast<float>(i + 1));
    }
    EXPECT_FLOAT_EQ(deployed.areaAngle, 1.5707964f);

    list = CZoneList();
    list.ParseText("#zone A r game\n#exit\nB 1\n#deploy\n1 2 3 4 90\n#remove\n5 6 7 8\n");
    const SZoneExitRecord& removed = OnlyZone(list).exits.at(0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(removed.deployArea[i], static_cast<float>(i + 1));
        EXPECT_FLOAT_EQ(removed.removeArea[i], static_cast<float>(i + 5));
    }
    EXPECT_EQ(removed.areaAngle, 0.0f);
}

TEST(ZoneList, ExitTargetsAndEntranceOnlyExits) {
    CZoneList list;
    list.ParseText(
        "#zone A r game\n"
        "#exit\n"
        "Castle 3\n"
        "#exit\n"
        "\n"
        "#exit\n"
        "Lonely\n"
        "#view\n"
        "\n");
    const auto& exits = OnlyZone(list).exits;
    ASSERT_EQ(exits.size(), 3u);
    EXPECT_EQ(exits[0].targetZone, "Castle");
    EXPECT_EQ(exits[0].targetEntrance, 2);
    // A blank line and a lone word both make an exit without a target: a target needs a name and
    // an entrance number. Such an exit still takes its place in the list, so the ones after it
    // keep their order.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(exits[i].targetZone.empty()) << i;
        EXPECT_EQ(exits[i].targetEntrance, 0) << i;
    }
    EXPECT_EQ(exits[2].viewAngle, 0.0f);
}

// The words are matched with their case. An unknown word gives 0 for the sky and the zone kind,
// but 1 for the weather, the same as "rain" and as a zone with no #weather at all. So "Snow" ends
// as 1 and not 2.
TEST(ZoneList, WordTables) {
    struct Case {
        const char* line;   // the heading, or a keyword with its value line
        const char* word;
        int32_t expected;
    };
    const Case cases[] = {
        {"#weather", "rain", 1},   {"#weather", "none", 0},  {"#weather", "snow", 2}, {"#weather", "tornado", 3},
        {"#weather", "Snow", 1},   {"#sky", "cave", 1},      {"#sky", "open", 0},     {"#sky", "CAVE", 0},
        {"#zone", "game", 0},      {"#zone", "edge", 1},     {"#zone", "brief", 2},   {"#zone", "Brief", 0},
        {"#zone", "x", 0},
    };
    for (const Case& c : cases) {
        const std::string keyword = c.line;
        CZoneList list;
        // The kind is the last word of the heading itself, while weather and sky stand on a line
        // of their own below the keyword.
        if (keyword == "#zone") {
            list.ParseText(std::string("#zone A r ") + c.word + "\n");
        } else {
            list.ParseText("#zone A r game\n" + keyword + "\n" + c.word + "\n");
        }
        const SZoneRecord& zone = OnlyZone(list);
        const int32_t actual = keyword == "#weather" ? zone.weather : keyword == "#sky" ? zone.sky : zone.kind;
        EXPECT_EQ(actual, c.expected) << keyword << " " << c.word;
    }
}

// Early comes before any region and is not added to one later, so the list starts at index 1. The
// second #ostel still makes a region, but lookups by name stop at the first, so it stays empty.
TEST(ZoneList, RegionListsOnlyZonesThatFollowIt) {
    CZoneList list;
    list.ParseText(
        "#zone Early south game\n"
        "#ostel South\n1\n2\n3\n4\n5\n"
        "#zone Late SOUTH game\n"
        "#ostel south\n1\n2\n3\n4\n5\n"
        "#zone Later south game\n");
    ASSERT_EQ(list.GetRegionCount(), 2);
    // Zones join the first region of their name, whatever its case.
    EXPECT_EQ(list.GetRegion(0)->zones, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(list.GetRegion(1)->zones.empty());
    EXPECT_EQ(list.FindRegion("SOUTH"), list.GetRegion(0));
}

// Reading the five values comes before any check for comments or keywords. That is why the #zone
// line here ends up as the value "#zone" and no zone is made.
TEST(ZoneList, OstelReadsFiveLinesAsTheyAre) {
    CZoneList list;
    // The five lines are taken even when they look like comments or keywords,
    // and a text that ends early leaves the rest empty.
    list.ParseText("#ostel Isle\n## not a comment here\n#zone X Isle game\n  v3 w\n");
    ASSERT_EQ(list.GetRegionCount(), 1);
    const SZoneRegion& region = *list.GetRegion(0);
    EXPECT_EQ(region.values[0], "##");
    EXPECT_EQ(region.values[1], "#zone");
    EXPECT_EQ(region.values[2], "v3");
    EXPECT_EQ(region.values[3], "");
    EXPECT_EQ(region.values[4], "");
    EXPECT_EQ(list.GetZoneCount(), 0);
}

// Whether "##" starts a comment depends on what the parser is waiting for. Where a keyword may
// stand, the whole line is dropped, and the #cage on it with it. Where a value is due, "##cam" is
// the value.
TEST(ZoneList, ValueLinesAreNotCommentsButKeywordLinesMayBe) {
    CZoneList list;
    list.ParseText("#zone A r game\n## #cage\n#camera\n##cam\n");
    const SZoneRecord& zone = OnlyZone(list);
    EXPECT_EQ(zone.cage, 0);
    EXPECT_EQ(zone.camera, "##cam");
}

// Too few words, an unknown keyword or a keyword in the wrong case is passed over in silence; a
// number that is too large or not finite also raises a warning. In both cases the zone keeps its
// defaults. A line is taken whole or not at all: "1 2 1e999" leaves the restriction off although
// its first two numbers are good.
TEST(ZoneList, MalformedLinesAreSkipped) {
    struct Case {
        const char* name;
        const char* text;
        int32_t zones;
        bool warns;
    };
    // Each text after the zone heading; nothing of the zone may change.
    const Case cases[] = {
        {"zone with three words", "#zone B r\n", 1, false},
        {"res with one word", "#res\nonly\n", 1, false},
        {"maps with one word", "#maps\n5\nlabel\n", 1, false},
        {"restrict with two words", "#restrict\n1 2\n", 1, false},
        {"restrict out of range", "#restrict\n1 2 1e999\n", 1, true},
        {"restrict not finite", "#restrict\n1 nan 2\n", 1, true},
        {"exit keywords before an exit", "#deploy\n1 2 3 4\n#remove\n1 2 3 4\n#passtime\n5\n#view\n9\n#deployangle\n9\n", 1,
         false},
        {"empty text", "", 1, false},
        {"keyword without words", "   \t \n\n", 1, false},
        {"unknown keyword", "#ZONE B r game\n#Res\na b\n#unknown\n", 1, false},
    };
    for (const Case& c : cases) {
        WarningLog log;
        CZoneList list;
        // The heading gives each case a current zone, so a skipped line is skipped for its own
        // fault and not for want of a zone.
        list.ParseText(std::string("#zone A r game\n") + c.text);
        EXPECT_EQ(list.GetZoneCount(), c.zones) << c.name;
        const SZoneRecord& zone = *list.GetZone(0);
        EXPECT_EQ(zone.name, "A") << c.name;
        EXPECT_TRUE(zone.mapFile.empty()) << c.name;
        EXPECT_EQ(zone.mapX, 0) << c.name;
        EXPECT_EQ(zone.mapText1, "") << c.name;
        EXPECT_EQ(zone.restricted, 0) << c.name;
        EXPECT_TRUE(zone.exits.empty()) << c.name;
        EXPECT_EQ(!log.texts.empty(), c.warns) << c.name;
    }
}

// A bad value drops its whole line and leaves exactly one warning. "1 2 3e40 4" does not even
// store the leading 1, since 3e40 is beyond the largest float, about 3.4e38. The angle 1e300 would
// fit a double but is refused for the same reason. An entrance below 1 takes the zone name with
// it, so "Town 0" leaves no target.
TEST(ZoneList, BadExitValuesAreSkippedWithAWarning) {
    struct Case {
        const char* name;
        const char* keyword;
        const char* value;
    };
    const Case cases[] = {
        {"entrance 0", "#exit", "Town 0"},
        {"entrance not a number", "#exit", "Town east"},
        {"entrance below the integers", "#exit", "Town -99999999999999"},
        {"deploy value too large", "#deploy", "1 2 3e40 4"},
        {"deploy angle infinite", "#deploy", "1 2 3 4 inf"},
        {"remove value not finite", "#remove", "nan 2 3 4"},
        {"pass time too large", "#passtime", "1e39"},
        {"view angle infinite", "#view", "-inf"},
        {"deploy angle too large", "#deployangle", "1e300"},
    };
    for (const Case& c : cases) {
        WarningLog log;
        CZoneList list;
        // The blank line after #exit makes an exit with default values, which gives the exit
        // keywords something to act on. For the #exit cases, back() looks at whatever exit is
        // last.
        list.ParseText(std::string("#zone A r game\n#exit\n\n") + c.keyword + "\n" + c.value + "\n");
        const SZoneExitRecord& exit = OnlyZone(list).exits.back();
        EXPECT_TRUE(exit.targetZone.empty()) << c.name;
        EXPECT_EQ(exit.targetEntrance, 0) << c.name;
        EXPECT_EQ(exit.deployArea[0], 0.0f) << c.name;
        EXPECT_EQ(exit.removeArea[0], 0.0f) << c.name;
        EXPECT_EQ(exit.areaAngle, 0.0f) << c.name;
        EXPECT_EQ(exit.passTime, 0.0f) << c.name;
        EXPECT_EQ(exit.viewAngle, 0.0f) << c.name;
        EXPECT_EQ(exit.deployAngle, 0.0f) << c.name;
        EXPECT_EQ(log.texts.size(), 1u) << c.name;
    }
}

// Whole numbers are read as far as their digits go: "12abc" is 12, and "abc" has none and is 0.
// Values beyond 32 bits stop at the nearest limit, so 99999999999 becomes 2147483647, with no
// overflow. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
TEST(ZoneList, NumbersReadTheirLeadingPart) {
    struct Case {
        const char* value;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        {"12abc -7", 12, -7},
        {"abc +3", 0, 3},
        {"99999999999 -99999999999", 2147483647, -2147483647 - 1},
        {"-2147483648 2147483647", -2147483647 - 1, 2147483647},
    };
    for (const Case& c : cases) {
        CZoneList list;
        // The empty last line stands in for the labels, the second value line of #maps.
        list.ParseText(std::string("#zone A r game\n#maps\n") + c.value + "\n\n");
        EXPECT_EQ(OnlyZone(list).mapX, c.x) << c.value;
        EXPECT_EQ(OnlyZone(list).mapY, c.y) << c.value;
    }
    CZoneList list;
    // Decimals follow the same rule, so "2.5sec" is 2.5 and "x" is 0. A number too small to hold,
    // such as 1e-400, counts as 0 and does not spoil its line, unlike one too large.
    list.ParseText("#zone A r game\n#exit\nB 2147483647\n#passtime\n2.5sec\n#view\nx\n#deploy\n1e-400 .5 +2 -3\n");
    const SZoneExitRecord& exit = OnlyZone(list).exits.at(0);
    EXPECT_EQ(exit.targetEntrance, 2147483646);
    EXPECT_FLOAT_EQ(exit.passTime, 2.5f);
    EXPECT_EQ(exit.viewAngle, 0.0f);
    EXPECT_EQ(exit.deployArea[0], 0.0f);
    EXPECT_FLOAT_EQ(exit.deployArea[1], 0.5f);
    EXPECT_FLOAT_EQ(exit.deployArea[2], 2.0f);
    EXPECT_FLOAT_EQ(exit.deployArea[3], -3.0f);
}

// Keywords that come before the first zone are lost: they are not held back and applied to the
// zone that follows.
TEST(ZoneList, ZoneKeywordsWithoutAZoneAreIgnored) {
    CZoneList list;
    list.ParseText("#cage\n#exit\n#res\na b\n#zone A r game\n");
    const SZoneRecord& zone = OnlyZone(list);
    EXPECT_EQ(zone.cage, 0);
    EXPECT_TRUE(zone.exits.empty());
    EXPECT_TRUE(zone.mapFile.empty());
}

// Names are compared whole and without regard to case. The first of two equal zone names wins, but
// the second can still be found by its map. FindZoneByMap looks at the map file only, not at the
// object file. Finding a region by object file goes through the zone, so it gives null for Stray,
// whose region was never declared.
TEST(ZoneList, Lookups) {
    CZoneList list;
    list.ParseText(
        "#ostel Isle\n1\n2\n3\n4\n5\n"
        "#zone Harbour Isle game\n#res\nHarbourMap harbour_obj\n"
        "#zone harbour Isle game\n#res\nother other_obj\n"
        "#zone Stray nowhere game\n#res\nstray stray_obj\n");
    EXPECT_EQ(list.FindZone("HARBOUR"), list.GetZone(0));
    EXPECT_EQ(list.FindZone("hArBoUr"), list.GetZone(0));
    EXPECT_EQ(list.FindZone("Harbou"), nullptr);
    EXPECT_EQ(list.FindZoneByMap("harbourmap"), list.GetZone(0));
    EXPECT_EQ(list.FindZoneByMap("OTHER"), list.GetZone(1));
    EXPECT_EQ(list.FindZoneByMap("harbour_obj"), nullptr);
    EXPECT_EQ(list.FindRegion("isle"), list.GetRegion(0));
    EXPECT_EQ(list.FindRegion("nowhere"), nullptr);
    EXPECT_EQ(list.FindRegionByObjectFile("OTHER_OBJ"), list.GetRegion(0));
    EXPECT_EQ(list.FindRegionByObjectFile("stray_obj"), nullptr);
    EXPECT_EQ(list.FindRegionByObjectFile("missing"), nullptr);
    // An index below 0 or equal to the count gives null.
    EXPECT_EQ(list.GetZone(-1), nullptr);
    EXPECT_EQ(list.GetZone(3), nullptr);
    EXPECT_EQ(list.GetRegion(1), nullptr);
}

// Only the characters go in, with no closing zero byte.
reswriter::ArchiveEntry Entry(const std::string& name, const std::string& text) {
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

// Load reads map.txt first and map-LMP.txt after it; the quest text is left for a separate Parse.
// The second text opens with #cage and no #zone, to show what carries over from one text to the
// next.
TEST(ZoneList, LoadReadsBothTextsAndTheSecondExtendsTheFirst) {
    const auto pack = testing_support::TestTempDir() / "dm_zone_list.res";
    ASSERT_TRUE(reswriter::WriteArchive(
        pack, {Entry("map.txt", "#zone Base r game\n#exit\nBase 1\n"),
               Entry("map-LMP.txt", "#cage\n#deploy\n1 2 3 4\n#zone Arena r brief\n"),
               Entry("quest\\map.txt", "#zone Quest r game\n")}));
    CTextManager texts;
    ASSERT_EQ(texts.Create(), 1);
    ASSERT_EQ(texts.AddSource(pack.string()), 1);

    CZoneList list;
    EXPECT_TRUE(list.Load(texts));
    ASSERT_EQ(list.GetZoneCount(), 2);
    const SZoneRecord& base = *list.GetZone(0);
    // The current zone does carry over, so the #cage at the top of the second text lands on Base.
    EXPECT_EQ(base.cage, 1);
    ASSERT_EQ(base.exits.size(), 1u);
    // A new text starts without a current exit.
    EXPECT_EQ(base.exits[0].deployArea[2], 0.0f);
    EXPECT_EQ(list.GetZone(1)->kind, kZoneBrief);

    // Parse appends, so the count goes from 2 to 3. A text that does not exist answers false and
    // leaves the list as it was.
    EXPECT_TRUE(list.Parse(texts, "quest\\map.txt"));
    EXPECT_EQ(list.GetZoneCount(), 3);
    EXPECT_FALSE(list.Parse(texts, "absent.txt"));
    EXPECT_EQ(list.GetZoneCount(), 3);

    // Without the second text the load answers false but keeps the first.
    const auto single = testing_support::TestTempDir() / "dm_zone_list_single.res";
    ASSERT_TRUE(reswriter::WriteArchive(single, {Entry("map.txt", "#zone Only r game\n")}));
    CTextManager only;
    ASSERT_EQ(only.Create(), 1);
    ASSERT_EQ(only.AddSource(single.string()), 1);
    CZoneList partial;
    EXPECT_FALSE(partial.Load(only));
    EXPECT_EQ(partial.GetZoneCount(), 1);
}

// Looks for crashes and broken links rather than for exact results. The generator starts from a
// fixed number, so the texts come in the same order on each run, but the time limit decides how
// many of the 20000 rounds a slow machine gets through.
TEST(ZoneList, FuzzedTextsNeverBreakTheList) {
    std::mt19937 random(0x20e11u);
    // Keywords, numbers at and past the limits, and odd line ends. The zero byte needs the sized
    // constructor, because "\0" as a plain literal would make an empty string.
    const std::vector<std::string> pieces = {
        "#ostel", "#zone", "#res", "#camera", "#maps", "#figure", "#weather", "#cage", "#restrict", "#sky",
        "#exit", "#deploy", "#remove", "#passtime", "#view", "#deployangle", "##", "game", "edge", "brief",
        "A", "r", "1", "-1", "0", "90", "1e39", "nan", "inf", "-inf", "99999999999", "1e-400", "0x1p4", ".",
        "\n", "\n", "\n", "\r\n", "\r", " ", "\t", std::string(1, '\0'), "\xff"};
    const std::string seed =
        "#ostel I\na\nb\nc\nd\ne\n#zone A I game\n#res\nm o\n#maps\n1 2\nx y\n#exit\nA 1\n#deploy\n1 2 3 4 5\n"
        "#remove\n1 2 3 4\n#view\n4\n#deployangle\n3\n#passtime\n2\n#restrict\n1 2 3\n#zone B I edge\n";
    // Takes up the warnings that the many bad numbers raise.
    WarningLog quiet;
    CZoneList list;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < stop; ++round) {
        std::string text;
        // Even rounds string up to 59 random pieces together, mostly nonsense. Odd rounds make 1
        // to 8 small edits to a valid text, which gets deeper into the exit and area code than
        // pure noise would.
        if (round % 2 == 0) {
            const int count = static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i) {
                text += pieces[random() % pieces.size()];
                if (random() % 2) text += ' ';
            }
        } else {
            text = seed;
            const int edits = 1 + static_cast<int>(random() % 8);
            // The check for an empty text matters, because erasing can use it up and the remainder
            // by a size of 0 is undefined.
            for (int i = 0; i < edits && !text.empty(); ++i) {
                const size_t at = random() % text.size();
                switch (random() % 3) {
                case 0: text[at] = static_cast<char>(random() % 256); break;
                case 1: text.erase(at, 1 + random() % 4); break;
                default: text.insert(at, pieces[random() % pieces.size()]); break;
                }
            }
        }
        // The fresh list holds this text alone and is the one checked. The other grows through the
        // whole run, so each text is also parsed on top of the zones and regions left by earlier
        // ones.
        CZoneList fresh;
        fresh.ParseText(text);
        list.ParseText(text);
        for (int32_t r = 0; r < fresh.GetRegionCount(); ++r) {
            // The zone indexes kept by a region must point at zones that exist.
            for (int32_t index : fresh.GetRegion(r)->zones) ASSERT_NE(fresh.GetZone(index), nullptr);
        }
        for (int32_t z = 0; z < fresh.GetZoneCount(); ++z) {
            // An entrance is stored as its number less one and numbers below 1 are refused, so a
            // negative value would mean that a bad line got through.
            for (const SZoneExitRecord& exit : fresh.GetZone(z)->exits) ASSERT_GE(exit.targetEntrance, 0);
        }
    }
}

} // namespace
