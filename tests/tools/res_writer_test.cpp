/*
 * Builds small archives in memory, reads them back, and checks that chained table slots lead from
 * each item's home to the item. Random homes go through PlaceCoalesced and the chains are walked
 * by hand. BuildArchive output goes to ReadArchive, whose listing FindArchiveEntry searches by
 * name. Damaged copies of one good image must each be refused with a fitting message and an empty
 * listing.
 */
#include "reswriter/res_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "reswriter/coalesced_table.h"

using namespace reswriter;

namespace {

TEST(CoalescedTable, EveryItemIsReachableFromItsHome) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        size_t n = 1 + rng() % 40;
        std::vector<uint32_t> homes(n);
        // Odd rounds draw from at most 3 homes, so long chains form; the last % n keeps a home
        // inside the table when n is 1 or 2.
        for (auto& h : homes) h = static_cast<uint32_t>(rng() % (round % 2 ? 3 : n) % n);  // many collisions
        CoalescedTable t = PlaceCoalesced(homes);
        std::set<uint32_t> slots(t.slotOfItem.begin(), t.slotOfItem.end());
        ASSERT_EQ(slots.size(), n);  // one slot per item
        for (size_t i = 0; i < n; ++i) {
            int64_t s = homes[i];
            // Counting the steps ends the walk on a looping chain, so a bad link fails the
            // assertion instead of hanging the test.
            size_t steps = 0;
            while (s >= 0 && s != int64_t(t.slotOfItem[i]) && steps++ < n) s = t.next[size_t(s)];
            ASSERT_EQ(s, int64_t(t.slotOfItem[i])) << "round " << round << " item " << i;
        }
    }
}

TEST(ArchiveWriter, BuildsWhatTheCheckingReaderAccepts) {
    std::vector<ArchiveEntry> entries = {{"ab", {1}}, {"BA", {2, 3}}, {"dir\\x.bin", {}}, {"c", {4, 5, 6}}};
    std::vector<uint8_t> image;
    ASSERT_TRUE(BuildArchive(entries, image));
    EXPECT_EQ(image[0], 0x3C);
    EXPECT_EQ(image[3], 0x01);
    // 16 header bytes, 6 data bytes (1 + 2 + 0 + 3), four directory records of 22, and names of 2,
    // 2, 9 and 1 bytes without terminators.
    EXPECT_EQ(image.size(), 16u + 6u + 22u * 4u + 2u + 2u + 9u + 1u);
    std::vector<ArchiveListing> listing;
    std::string error;
    ASSERT_TRUE(ReadArchive(image, listing, error)) << error;
    ASSERT_EQ(listing.size(), 4u);
    for (const ArchiveEntry& e : entries) {
        int64_t i = FindArchiveEntry(listing, e.name);
        ASSERT_GE(i, 0) << e.name;
        const ArchiveListing& l = listing[size_t(i)];
        EXPECT_EQ(l.name, e.name);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + l.offset, image.begin() + l.offset + l.size), e.data);
    }
    EXPECT_EQ(FindArchiveEntry(listing, "DIR\\X.BIN"), FindArchiveEntry(listing, "dir\\x.bin"));
    EXPECT_EQ(FindArchiveEntry(listing, "none"), -1);
}

TEST(ArchiveWriter, RefusesNamesThatRepeatIgnoringCase) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(BuildArchive({{"Name", {}}, {"nAME", {}}}, image, &error));
    EXPECT_NE(error.find("duplicate"), std::string::npos);
}

TEST(ArchiveChecker, RejectsEveryKindOfDamage) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(BuildArchive({{"ab", {1, 2}}, {"ba", {3}}}, good));
    // The image is 16 + 3 + 2 * 22 + 4 = 67 bytes long.
    uint32_t dir = good[8];  // small archive: the offset fits one byte
    // The count is little-endian in bytes 4 to 7: 0x80 in byte 7 sets its sign bit, and 0x40 in
    // byte 4 asks for 64 records, 1408 bytes.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        const char* message;
    } cases[] = {
        {"magic", 0, 0x00, "wrong magic"},
        {"count", 7, 0x80, "negative"},
        {"count too large", 4, 0x40, "beyond the end"},
        {"chain link", dir, 0x05, "chain link"},
        {"data size", dir + 4, 0xF0, "data beyond"},
        {"name offset", dir + 18, 0x30, "name beyond"},
        {"unreachable", dir + 22, 0xFF, "not reachable"},  // cut the chain that holds the second name
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        image[c.at] = c.value;
        if (std::string(c.what) == "unreachable") {
            // A case writes one byte, but -1 needs all four at 0xFF.
            image[c.at + 1] = image[c.at + 2] = image[c.at + 3] = 0xFF;  // next = -1
        }
        std::vector<ArchiveListing> listing;
        std::string error;
        EXPECT_FALSE(ReadArchive(image, listing, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(listing.empty());
    }
    std::vector<ArchiveListing> listing;
    std::string error;
    // Eight bytes end inside the 16-byte header.
    EXPECT_FALSE(ReadArchive(std::vector<uint8_t>(good.begin(), good.begin() + 8), listing, error));
}

} // namespace
