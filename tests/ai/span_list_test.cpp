#include <gtest/gtest.h>

#include <set>

#include "ai/ai_map.h"
#include "ai/span_list.h"
#include "ai_test_support.h"

using namespace ai_test;

namespace {

std::set<std::pair<int, int>> TilesOf(const CSpanList& list) {
    std::set<std::pair<int, int>> tiles;
    for (const SSpanCandidate& c : list.GetEntries()) tiles.insert({c.column, c.row});
    return tiles;
}

TEST(SpanList, TopAndBottomMergeIntoOneCandidateInEitherOrder) {
    CSpanList list;
    list.AddTop(4, 5, 30, 2, 3);
    list.AddBottom(4, 5, 10, 0, 0);
    list.AddTop(4, 5, 20, 1, 1);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.GetEntries()[0].bottom, 10);
    EXPECT_EQ(list.GetEntries()[0].top, 30);
    EXPECT_EQ(list.GetEntries()[0].kind, 1);
    EXPECT_EQ(list.GetEntries()[0].transparency, 1);

    list.Clear();
    list.AddBottom(4, 5, 10, 2, 3);
    list.AddTop(4, 5, 30, 2, 3);
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.GetEntries()[0].bottom, 10);
    EXPECT_EQ(list.GetEntries()[0].top, 30);

    // Tiles of one chain stay apart; a lone top keeps bottom 2147483647.
    list.AddTop(20, 5, 7, 0, 0);
    list.AddTop(-3, 5, 7, 0, 0);
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.GetEntries()[1].bottom, INT32_MAX);
    const SAIRect bounds = list.GetBounds();
    EXPECT_EQ(bounds.x0, -3);
    EXPECT_EQ(bounds.x1, 20);
    EXPECT_EQ(bounds.y0, 5);
    EXPECT_EQ(bounds.y1, 5);
    list.MarkTile(20, 5);
    EXPECT_EQ(list.GetEntries()[1].mark, 1);
}

TEST(SpanList, EmptyBoundsAreInverted) {
    CSpanList list;
    const SAIRect bounds = list.GetBounds();
    EXPECT_EQ(bounds.x0, 100000);
    EXPECT_EQ(bounds.x1, 0);
}

TEST(SpanList, DiscOfRadiusZeroCoversTilesWithinOneOfTheCentre) {
    CAIMap map;
    MakeFlatMap(map);
    CSpanList list;
    list.FillDisc(map, {5.25f, 5.25f, 0.0f}, 0.0f);
    EXPECT_EQ(TilesOf(list), (std::set<std::pair<int, int>>{{10, 10}, {11, 10}, {10, 11}, {11, 11}}));
    for (const SSpanCandidate& c : list.GetEntries()) {
        EXPECT_EQ(c.bottom, 0);
        EXPECT_EQ(c.top, 1);
        EXPECT_EQ(c.kind, 3);
        EXPECT_EQ(c.transparency, 3);
    }
    // Clipped at the map's edge.
    list.FillDisc(map, {0.0f, 0.0f, 0.0f}, 2.0f);
    for (const SSpanCandidate& c : list.GetEntries()) {
        EXPECT_GE(c.column, 0);
        EXPECT_GE(c.row, 0);
    }
}

TEST(SpanList, CutDiscKeepsOneHalfAndABand) {
    CAIMap map;
    MakeFlatMap(map);
    CSpanList list;
    // Centre tile point (20, 20); vector along x of length 4: disc radius 9.
    list.FillCutDisc(map, {10.0f, 10.0f, 0.0f}, 0.5f, {4.0f, 0.0f, 0.0f});
    const auto tiles = TilesOf(list);
    EXPECT_TRUE(tiles.count({20, 28}));   // the whole half beyond the line
    EXPECT_TRUE(tiles.count({20, 19}));   // 1 tile on the cut side: inside the band of 2 h + 1 = 2
    EXPECT_FALSE(tiles.count({20, 18}));  // 2 tiles: cut
    EXPECT_FALSE(tiles.count({20, 12}));

    // Without a horizontal part there is no line: the whole disc.
    CSpanList whole;
    whole.FillDisc(map, {10.0f, 10.0f, 0.0f}, 4.0f);
    list.FillCutDisc(map, {10.0f, 10.0f, 0.0f}, 0.5f, {0.0f, 0.0f, 4.0f});
    EXPECT_EQ(TilesOf(list), TilesOf(whole));
}

} // namespace
