/*
 * Checks that aligned blocks start on 32-byte boundaries and that the array on top of them grows,
 * shrinks and frees as callers expect. Growth cases first size an array exactly, then push it past
 * its capacity, so the second SetSize has to reallocate.
 */
#include "core/aligned_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

struct Counted {
    int releases = 0;
    void Release() { ++releases; }
};
} // namespace

TEST(AlignedArray, BlocksAreAlignedForEveryElementSize) {
    for (size_t n : {0u, 1u, 3u, 100u}) {
        auto* a = AllocAlignedArray<uint8_t>(n);
        auto* b = AllocAlignedArray<uint16_t>(n);
        auto* c = AllocAlignedArray<uint64_t>(n);
        struct Big {
            char bytes[64];
        };
        auto* d = AllocAlignedArray<Big>(n);
        EXPECT_TRUE(Aligned(a) && Aligned(b) && Aligned(c) && Aligned(d));
        FreeAlignedBlock(a);
        FreeAlignedBlock(b);
        FreeAlignedBlock(c);
        FreeAlignedBlock(d);
    }
    CAlignedBuffer buf;
    EXPECT_TRUE(Aligned(buf.Allocate(7)));
    EXPECT_TRUE(Aligned(buf.Allocate(0)));
}

// The expected capacities fit a step of an eighth of the size, kept between 4 and 1024: 10/8 gives
// 1, raised to 4, so 14; 9000/8 gives 1125, cut to 1024, so 10024. A jump beyond one step, 8000 to
// 20000, gets exactly what it asks for.
TEST(AlignedArray, GrowthRule) {
    struct Case {
        int32_t from;
        int32_t to;
        int32_t capacity;
    } cases[] = {
        {10, 11, 14},        // step raised to 4
        {8000, 8001, 9000},  // step 1000
        {8000, 20000, 20000},
        {8192, 8193, 9216},  // step 1024 from 8192 on
        {9000, 9001, 10024}, // step cut to 1024
    };
    for (const auto& c : cases) {
        CAlignedArray<int32_t> a;
        a.SetSize(c.from);
        ASSERT_EQ(a.GetCapacity(), c.from);
        for (int32_t i = 0; i < c.from; ++i) a[i] = i;
        a.SetSize(c.to);
        EXPECT_EQ(a.GetCapacity(), c.capacity) << c.from << " -> " << c.to;
        EXPECT_EQ(a.GetSize(), c.to);
        EXPECT_TRUE(Aligned(a.GetData()));
        // The old elements must survive the move to the larger block.
        for (int32_t i = 0; i < c.from; ++i) ASSERT_EQ(a[i], i);
    }
}

TEST(AlignedArray, ExplicitStepShrinkAndFree) {
    CAlignedArray<float> a;
    a.SetGrowBy(100);
    a.SetSize(10);
    EXPECT_EQ(a.GetCapacity(), 10);
    a.SetSize(11);
    EXPECT_EQ(a.GetCapacity(), 110);
    a.SetSize(3);  // only the size changes
    EXPECT_EQ(a.GetCapacity(), 110);
    EXPECT_EQ(a.GetSize(), 3);
    a.SetSize(0);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetCapacity(), 0);
    // Size 0 dropped the block, so this counts as a first allocation and gets exactly 5, not 5
    // plus the step of 100.
    a.SetSize(5);
    EXPECT_EQ(a.GetCapacity(), 5);
    EXPECT_EQ(a.Add(1.5f), 5);
    EXPECT_EQ(a[5], 1.5f);
}

TEST(AlignedArray, ReleaseRefLeavesTheSlot) {
    Counted c;
    Counted* slot = &c;
    ReleaseRef(slot);
    EXPECT_EQ(c.releases, 1);
    EXPECT_EQ(slot, &c);
    Counted* none = nullptr;
    ReleaseRef(none);
}
