#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "ai/ai_senses.h"
#include "ai_test_support.h"
#include "core/memory_stream.h"

using namespace ai_test;

namespace {

constexpr size_t kRecordBytes = 37;

// The save form written independently of the store: a 1 byte and 36 bytes of
// fields per record, then a 0 byte.
void PutField(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutField(std::vector<uint8_t>& out, float v) { PutField(out, std::bit_cast<uint32_t>(v)); }
void PutField(std::vector<uint8_t>& out, int32_t v) { PutField(out, static_cast<uint32_t>(v)); }

std::vector<uint8_t> Save(const std::vector<SFootstep>& steps, bool closed = true) {
    std::vector<uint8_t> out;
    for (const SFootstep& s : steps) {
        out.push_back(1);
        PutField(out, s.x);
        PutField(out, s.y);
        PutField(out, s.nextX);
        PutField(out, s.nextY);
        PutField(out, s.time);
        PutField(out, s.look);
        PutField(out, s.smell);
        PutField(out, s.maker);
        PutField(out, s.channel);
    }
    if (closed) out.push_back(0);
    return out;
}

SFootstep Step(float x, float y, int32_t time, int32_t maker, int32_t channel) {
    SFootstep s;
    s.x = x;
    s.y = y;
    s.nextX = x + 0.25f;
    s.nextY = y - 0.5f;
    s.time = time;
    s.look = 0.75f;
    s.smell = 1.5f;
    s.maker = maker;
    s.channel = channel;
    return s;
}

bool Read(CAISenses& senses, const std::vector<uint8_t>& bytes) {
    CMemoryStream s;
    s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return senses.ReadFootsteps(s);
}

std::vector<uint8_t> Write(const CAISenses& senses) {
    CMemoryStream s;
    senses.WriteFootsteps(s);
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

// The (maker, channel) pairs of a save, in save order.
std::vector<std::pair<int32_t, int32_t>> MakersOf(const std::vector<uint8_t>& save) {
    std::vector<std::pair<int32_t, int32_t>> makers;
    for (size_t at = 0; at + kRecordBytes <= save.size() && save[at] != 0; at += kRecordBytes) {
        auto field = [&](size_t offset) {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(save[at + offset + static_cast<size_t>(i)]) << (8 * i);
            return static_cast<int32_t>(v);
        };
        makers.emplace_back(field(29), field(33));
    }
    return makers;
}

// A store for a world of the given units, with "normal.dat" in the AI info.
class SensesTest : public ::testing::Test {
protected:
    void SetUp() override { services.archives["res\\aiinfo.res"].Put("normal.dat", std::vector<uint8_t>(4096, 7)); }
    void Create(int32_t width, int32_t height) { senses.Create(nullptr, width, height, services); }

    FakeServices services;
    CAISenses senses;
};

TEST_F(SensesTest, NewStoreWritesOneZeroByteAndReadsItBackEmpty) {
    Create(128, 128);
    EXPECT_EQ(senses.GetTime(), -1);
    const std::vector<uint8_t> empty = Write(senses);
    ASSERT_EQ(empty, std::vector<uint8_t>{0});

    CAISenses other;
    other.Create(nullptr, 128, 128, services);
    EXPECT_TRUE(Read(other, empty));
    EXPECT_EQ(other.CountFootsteps(), 0u);
    EXPECT_EQ(Write(other), empty);
}

TEST_F(SensesTest, RecordFieldsTravelInTheirOrder) {
    Create(64, 64);
    const std::vector<uint8_t> save = Save({Step(10.0f, 20.0f, 300, 0x01020304, 5)});
    ASSERT_EQ(save.size(), kRecordBytes + 1);
    ASSERT_TRUE(Read(senses, save));
    const std::vector<uint8_t> written = Write(senses);
    EXPECT_EQ(written, save);
    // x at 1, time at 17, maker at 29, channel at 33.
    EXPECT_EQ(written[1], 0x00);
    EXPECT_EQ(written[4], 0x41);  // 10.0f = 0x41200000
    EXPECT_EQ(written[17], 0x2C); // 300 = 0x12C
    EXPECT_EQ(written[29], 0x04);
    EXPECT_EQ(written[32], 0x01);
    EXPECT_EQ(written[33], 5);
    EXPECT_EQ(written.back(), 0);
}

// Cells are 8 units square around multiples of 8: a point lies in the cell of
// the nearest integer of x / 8 and y / 8, halves to even.
TEST_F(SensesTest, CellsOfAWorld) {
    Create(128, 64);
    EXPECT_EQ(senses.GetColumns(), 17);
    EXPECT_EQ(senses.GetRows(), 9);
    EXPECT_EQ(CAISenses::CellOf(3.9f), 0);
    EXPECT_EQ(CAISenses::CellOf(4.1f), 1);
    EXPECT_EQ(CAISenses::CellOf(4.0f), 0);
    EXPECT_EQ(CAISenses::CellOf(12.0f), 2);
    EXPECT_EQ(CAISenses::CellOf(-6.0f), -1);

    struct Case {
        float x, y;
        bool kept;
    };
    const Case cases[] = {
        {3.9f, 0.0f, true},
        {4.1f, 0.0f, true},
        {-6.0f, 10.0f, false},  // cell -1
        {-4.0f, 10.0f, true},   // -0.5 goes to 0
        {10.0f, -6.0f, false},
        {132.0f, 10.0f, true},  // 16.5 goes to 16, the last column
        {132.1f, 10.0f, false},
        {10.0f, 68.0f, true},   // 8.5 goes to row 8
        {10.0f, 68.1f, false},
        {std::numeric_limits<float>::quiet_NaN(), 10.0f, false},
        {10.0f, std::numeric_limits<float>::infinity(), false},
        {-3.0e38f, 10.0f, false},
    };
    for (const Case& c : cases) {
        CAISenses store;
        store.Create(nullptr, 128, 64, services);
        EXPECT_TRUE(Read(store, Save({Step(c.x, c.y, 10, 1, 0)})));
        EXPECT_EQ(store.CountFootsteps(), c.kept ? 1u : 0u) << c.x << ", " << c.y;
    }

    // 3.9 and 4.1 lie in different cells: the save keeps their cell order.
    // (In one cell the later read would come first.)
    ASSERT_TRUE(Read(senses, Save({Step(4.1f, 0.0f, 10, 1, 0), Step(3.9f, 0.0f, 10, 2, 0)})));
    const auto makers = MakersOf(Write(senses));
    ASSERT_EQ(makers.size(), 2u);
    EXPECT_EQ(makers[0].first, 2);
    EXPECT_EQ(makers[1].first, 1);
}

TEST_F(SensesTest, FootstepLeavesWhenTheClockReachesItsSlotAgain) {
    Create(64, 64);
    ASSERT_TRUE(Read(senses, Save({Step(10.0f, 10.0f, 5000, 1, 3)})));
    // Made at 5000, it lies in slot 4999 mod 1024 = 903.
    for (int32_t tick = 5001; tick < 6023; ++tick) {
        senses.AdvanceTime(tick);
        ASSERT_EQ(senses.CountFootsteps(), 1u) << tick;
    }
    EXPECT_EQ(senses.GetTime(), 6022);
    senses.AdvanceTime(6023);
    EXPECT_EQ(senses.CountFootsteps(), 0u);
    EXPECT_EQ(Write(senses), std::vector<uint8_t>{0});

    // A tick that maps to slot 903 takes it at once; times at or below 0 wrap.
    ASSERT_TRUE(Read(senses, Save({Step(10.0f, 10.0f, 5000, 1, 3), Step(10.0f, 10.0f, 0, 1, 3),
                                   Step(10.0f, 10.0f, std::numeric_limits<int32_t>::min(), 1, 3)})));
    senses.AdvanceTime(903);
    EXPECT_EQ(senses.CountFootsteps(), 2u);
    senses.AdvanceTime(1023);
    EXPECT_EQ(senses.CountFootsteps(), 0u);
}

// Expiry unlinks a record from the middle and the head of a cell list: the
// rest of the list still writes.
TEST_F(SensesTest, ExpiryRepairsTheCellLists) {
    Create(64, 64);
    ASSERT_TRUE(Read(senses, Save({Step(10.0f, 10.0f, 101, 1, 0), Step(10.0f, 10.0f, 102, 2, 0),
                                   Step(10.0f, 10.0f, 103, 3, 0), Step(10.0f, 10.0f, 104, 4, 0)})));
    // Cell list: 4, 3, 2, 1.
    senses.AdvanceTime(102);  // removes maker 3 from the middle
    senses.AdvanceTime(103);  // removes maker 4 at the head
    const auto makers = MakersOf(Write(senses));
    ASSERT_EQ(makers.size(), 2u);
    EXPECT_EQ(makers[0].first, 2);
    EXPECT_EQ(makers[1].first, 1);
    senses.AdvanceTime(100);
    senses.AdvanceTime(101);
    EXPECT_EQ(Write(senses), std::vector<uint8_t>{0});
}

TEST_F(SensesTest, RemoveFootstepsOfTakesOnlyThatMakerInItsChannel) {
    Create(64, 64);
    ASSERT_TRUE(Read(senses, Save({
                                 Step(10.0f, 10.0f, 50, 7, 2),
                                 Step(10.0f, 10.0f, 50, 8, 2),   // same lists, other maker
                                 Step(10.0f, 10.0f, 900, 7, 2),  // other slot
                                 Step(30.0f, 10.0f, 60, 7, 18),  // player 18 files under channel 2
                                 Step(10.0f, 10.0f, 50, 7, 3),   // same maker, other channel
                                 Step(30.0f, 10.0f, 60, 9, 2),
                             })));
    ASSERT_EQ(senses.CountFootsteps(), 6u);
    senses.RemoveFootstepsOf(7, 2);
    EXPECT_EQ(senses.CountFootsteps(), 3u);
    const auto makers = MakersOf(Write(senses));
    const std::vector<std::pair<int32_t, int32_t>> expected = {{8, 2}, {7, 3}, {9, 2}};
    EXPECT_EQ(makers, expected);

    // The remaining records still expire from their slots.
    senses.AdvanceTime(49);
    senses.AdvanceTime(59);
    EXPECT_EQ(senses.CountFootsteps(), 0u);
}

// A save with one record per list comes back byte for byte; a list of two
// comes back reversed (each read record goes to the front of its lists), and
// reading that again restores the first order.
TEST_F(SensesTest, SaveRoundTrip) {
    Create(128, 64);
    const std::vector<SFootstep> canonical = {
        Step(0.0f, 0.0f, 5, 11, 0),   Step(0.0f, 0.0f, 6, 12, 1),    Step(0.0f, 0.0f, 7, 13, 15),
        Step(17.0f, 0.0f, 8, 14, 4),  Step(100.0f, 1.0f, 9, 15, 4),  Step(3.0f, 8.0f, 10, 16, 0),
        Step(127.0f, 63.0f, 11, 17, -1),
    };
    const std::vector<uint8_t> save = Save(canonical);
    ASSERT_TRUE(Read(senses, save));
    EXPECT_EQ(senses.CountFootsteps(), canonical.size());
    EXPECT_EQ(Write(senses), save);

    std::vector<SFootstep> pair = canonical;
    pair.insert(pair.begin() + 4, Step(17.5f, 1.0f, 900, 20, 4));  // same cell and channel as maker 14
    const std::vector<uint8_t> first = Save(pair);
    CAISenses a;
    a.Create(nullptr, 128, 64, services);
    ASSERT_TRUE(Read(a, first));
    const std::vector<uint8_t> second = Write(a);
    std::vector<SFootstep> reversed = pair;
    std::swap(reversed[3], reversed[4]);
    EXPECT_EQ(second, Save(reversed));
    CAISenses b;
    b.Create(nullptr, 128, 64, services);
    ASSERT_TRUE(Read(b, second));
    EXPECT_EQ(Write(b), first);
}

TEST_F(SensesTest, SaveCutShortStopsCleanly) {
    Create(64, 64);
    const std::vector<uint8_t> save =
        Save({Step(1.0f, 1.0f, 5, 1, 0), Step(9.0f, 1.0f, 6, 2, 1), Step(20.0f, 20.0f, 7, 3, 2)});
    for (size_t length = 0; length < save.size(); ++length) {
        CAISenses store;
        store.Create(nullptr, 64, 64, services);
        CMemoryStream s;
        s.Assign(save.data(), static_cast<int32_t>(length));
        EXPECT_FALSE(store.ReadFootsteps(s)) << length;
        EXPECT_FALSE(s.IsGood());
        // Whole records before the cut are kept.
        EXPECT_EQ(store.CountFootsteps(), length / kRecordBytes) << length;
    }
}

TEST_F(SensesTest, ClearAndReset) {
    Create(64, 64);
    ASSERT_TRUE(Read(senses, Save({Step(1.0f, 1.0f, 5, 1, 0)})));
    senses.AdvanceTime(3);
    senses.Clear();
    EXPECT_EQ(senses.CountFootsteps(), 0u);
    EXPECT_EQ(senses.GetColumns(), 0);
    // Without cells every record is dropped.
    EXPECT_TRUE(Read(senses, Save({Step(1.0f, 1.0f, 5, 1, 0)})));
    EXPECT_EQ(senses.CountFootsteps(), 0u);

    senses.Reset();
    EXPECT_EQ(senses.GetTime(), -1);
    EXPECT_EQ(senses.GetColumns(), 1);
    EXPECT_EQ(senses.GetRows(), 1);
    ASSERT_TRUE(Read(senses, Save({Step(1.0f, 1.0f, 5, 1, 0), Step(9.0f, 1.0f, 5, 1, 0)})));
    EXPECT_EQ(senses.CountFootsteps(), 1u);

    // A new zone starts without the footsteps of the last one.
    senses.AdvanceTime(40);
    Create(64, 64);
    EXPECT_EQ(senses.GetTime(), -1);
    EXPECT_EQ(senses.CountFootsteps(), 0u);
    EXPECT_EQ(senses.GetColumns(), 9);
}

// Thousands of records grow the pool block by block; expired records are
// reused.
TEST_F(SensesTest, ManyFootstepsExpireAndComeBack) {
    Create(256, 256);
    std::vector<SFootstep> steps;
    for (int32_t i = 0; i < 3000; ++i) {
        steps.push_back(Step(static_cast<float>(i % 250), static_cast<float>(i % 97), 1 + i % 1024, i, i));
    }
    const std::vector<uint8_t> save = Save(steps);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Read(senses, save));
        ASSERT_EQ(senses.CountFootsteps(), steps.size());
        for (int32_t tick = 0; tick < 1024; ++tick) senses.AdvanceTime(tick);
        ASSERT_EQ(senses.CountFootsteps(), 0u);
    }
}

TEST_F(SensesTest, NormalTableTakesTheFirst4096Bytes) {
    struct Case {
        size_t size;
        size_t copied;
    };
    for (const Case c : {Case{4096, 4096}, Case{5000, 4096}, Case{100, 100}, Case{0, 0}}) {
        std::vector<uint8_t> bytes(c.size);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + i % 200);
        services.archives["res\\aiinfo.res"].Put("normal.dat", bytes);
        Create(64, 64);
        const std::span<const uint8_t> table = senses.GetNormalTable();
        ASSERT_EQ(table.size(), 4096u);
        for (size_t i = 0; i < table.size(); ++i) {
            ASSERT_EQ(table[i], i < c.copied ? bytes[i] : 0) << c.size << " at " << i;
        }
    }
}

TEST_F(SensesTest, MissingAIInfoIsFatal) {
    struct Case {
        const char* what;
        std::function<void(FakeServices&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"no aiinfo", [](FakeServices& s) { s.archives.erase("res\\aiinfo.res"); }, "Unable to read file aiinfo.res"},
        {"no normal.dat",
         [](FakeServices& s) {
             s.archives["res\\aiinfo.res"].entries.clear();
             s.archives["res\\aiinfo.res"].Put("tileDesc.reg", {1});
         },
         "CAIMap::Load.\n Can't open file \"normal.dat\""},
    };
    for (const Case& c : cases) {
        FakeServices spoilt = services;
        c.spoil(spoilt);
        CAISenses store;
        EXPECT_EQ(FatalTextOf([&] { store.Create(nullptr, 64, 64, spoilt); }), c.message) << c.what;
    }
    EXPECT_EQ(FatalTextOf([&] { Create(64, 64); }), "<none>");
}

// Random and mutated saves never crash the reader, keep at most one record per
// 37 bytes of input, and leave a store that writes, expires and removes.
TEST_F(SensesTest, FuzzedSavesStayWithinTheInput) {
    std::mt19937 rng(0x5EED5);
    std::vector<SFootstep> steps;
    for (int32_t i = 0; i < 12; ++i) {
        steps.push_back(Step(static_cast<float>(i * 5), static_cast<float>(i * 3), i * 97, i % 4, i % 20));
    }
    const std::vector<uint8_t> base = Save(steps);
    CAISenses store;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::vector<uint8_t> bytes;
        if (iteration % 3 == 0) {
            bytes.resize(rng() % 400);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 2 : rng());
        } else {
            bytes = base;
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        }
        store.Create(nullptr, 64, 48, services);
        CMemoryStream s;
        s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        const bool ok = store.ReadFootsteps(s);
        EXPECT_EQ(ok, s.IsGood());
        ASSERT_LE(store.CountFootsteps() * kRecordBytes, bytes.size());
        const std::vector<uint8_t> written = Write(store);
        ASSERT_EQ(written.size(), store.CountFootsteps() * kRecordBytes + 1);
        store.RemoveFootstepsOf(static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 20));
        for (int32_t tick = 0; tick < 1024; tick += 1 + static_cast<int32_t>(rng() % 64)) store.AdvanceTime(tick);
    }
}

} // namespace
