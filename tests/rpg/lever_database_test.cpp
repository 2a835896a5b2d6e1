/*
 * Builds lever tables as records or as hand-written chunks, reads their bytes into a fresh
 * CLeverDatabase and checks fields and name lookups. ReadBackLevers is the shared step from bytes
 * to database, so the lookups there run on an index that loading made. The tests share no state
 * and can run in any order.
 */
#include "rpg/lever_database.h"

#include <gtest/gtest.h>

#include "core/tag_archive.h"
#include "rpg/database_file.h"

namespace {

CLeverDatabase ReadBackLevers(const std::vector<uint8_t>& image) {
    CLeverDatabase db;
    db.ReadImage(image.data(), image.size());
    return db;
}

} // namespace

TEST(LeverDatabase, RecordsRoundTrip) {
    CLeverDatabase db;
    LeverRecord r;
    r.name = "gate";
    r.points = {1.0f, -2.0f, 3.5f, 4.25f};
    r.pointCount = 2;
    r.stretchScale = 1.5f;
    r.switchTime = 25;
    r.firstName = "first";
    r.switchSound = "creak";
    r.secondName = "second";
    // The index is not rebuilt after this push; the image is made from the record list, and the
    // lookup below runs on the database read back.
    db.Levers().Records().push_back(r);
    const auto image = db.WriteImage();
    CLeverDatabase back = ReadBackLevers(image);
    const LeverRecord* found = back.FindLever("gate");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->points, r.points);
    EXPECT_EQ(found->pointCount, 2u);
    EXPECT_EQ(found->stretchScale, 1.5f);
    EXPECT_EQ(found->switchTime, 25u);
    EXPECT_EQ(found->firstName, "first");
    EXPECT_EQ(found->switchSound, "creak");
    EXPECT_EQ(found->secondName, "second");
    EXPECT_EQ(back.WriteImage(), image);
}

TEST(LeverDatabase, MissingFieldDuplicatesAndCase) {
    // Three records, the second without tag 3; the third repeats the first's
    // name; "lever" and "Lever" differ.
    const auto image = WriteDatabaseImage([](CTagArchive& ar) {
        ar.BeginChunk(CLeverDatabase::kRecords);
        const char* names[] = {"lever", "Lever", "lever"};
        for (int i = 0; i < 3; ++i) {
            ar.BeginChunk(1);
            std::string name = names[i];
            ar.ExchangeString(0, name);
            uint32_t count = 7;  // more points than a record holds
            ar.ExchangeValue(2, count);
            // Record 1 goes without the stretch; records 0 and 2 get 2.0 and 4.0.
            if (i != 1) {
                float stretch = 2.0f + static_cast<float>(i);
                ar.ExchangeValue(3, stretch);
            }
            // Times 10, 20 and 30 tell which record a lookup returned.
            uint32_t time = 10u * static_cast<uint32_t>(i + 1);
            ar.ExchangeValue(4, time);
            ar.EndChunk();
        }
        ar.EndChunk();
    });
    CLeverDatabase db = ReadBackLevers(image);
    ASSERT_EQ(db.Levers().GetCount(), 3u);
    EXPECT_EQ(db.Levers().GetAt(1)->stretchScale, 0.0f);
    EXPECT_EQ(db.Levers().GetAt(1)->switchSound, "");
    EXPECT_EQ(db.Levers().GetAt(1)->points, (std::array<float, 4>{}));
    // Records 0 and 2 are both "lever"; time 30 and stretch 2 + 2 = 4 show that the later one is
    // found.
    const LeverRecord* later = db.FindLever("lever");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->switchTime, 30u);
    EXPECT_EQ(later->stretchScale, 4.0f);
    ASSERT_NE(db.FindLever("Lever"), nullptr);
    EXPECT_EQ(db.FindLever("Lever")->switchTime, 20u);
    EXPECT_EQ(db.FindLever("LEVER"), nullptr);
    // The stored count of 7 is cut to 2 on use, since four floats make two points.
    EXPECT_EQ(later->GetUsedPointCount(), 2u);
}

TEST(LeverDatabase, NoListChunkLeavesTheDatabaseAsItIs) {
    CLeverDatabase db;
    const std::vector<uint8_t> nothing;
    // An empty vector's data() may be null, so the reader must cope with size 0 before it touches
    // the pointer.
    db.ReadImage(nothing.data(), nothing.size());
    EXPECT_EQ(db.Levers().GetCount(), 0u);
    EXPECT_EQ(db.FindLever(""), nullptr);
}
