/*
 * Checks the containers for counted game objects and the rule for printable names. Difference
 * compares an old set with a fresh one, sorts the result into added, removed and kept, and leaves
 * the old set holding the fresh content, so its calls can be chained. The tests read reference
 * counts after each step to show which container holds an object.
 */
#include "net/object_array.h"

#include <gtest/gtest.h>

namespace {

class Thing : public CGameObject {
public:
    explicit Thing(int32_t key) { SetKey(key); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Thing"; }
    int32_t GetClassId() const override { return 999; }
};

} // namespace

TEST(ObjectArray, DifferenceFromEmptyAddsEachOnce) {
    Thing a(1), b(2);
    CObjectArray old, fresh, added, removed, kept;
    fresh.Add(&b);
    fresh.Add(&a);
    fresh.Add(&b);
    CObjectArray::Difference(old, fresh, added, removed, kept);
    ASSERT_EQ(added.GetSize(), 2);
    // Keys decide the order, so a with key 1 comes before b although b went in first, and the
    // second b is dropped.
    EXPECT_EQ(added[0], &a);
    EXPECT_EQ(added[1], &b);
    EXPECT_EQ(removed.GetSize(), 0);
    EXPECT_EQ(kept.GetSize(), 0);
    // One reference each, although both old and added list the object.
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(old.GetSize(), 2);
}

TEST(ObjectArray, DifferenceSplitsAddedRemovedKept) {
    Thing a(1), b(2), c(3);
    CObjectArray old, fresh, added, removed, kept;
    fresh.Add(&a);
    fresh.Add(&b);
    CObjectArray::Difference(old, fresh, added, removed, kept);
    CObjectArray next;
    next.Add(&c);
    next.Add(&b);
    // Here old is {a, b} from the first call and next is {c, b}: c is added, a is removed and its
    // count falls to 0, b is kept at 1.
    CObjectArray::Difference(old, next, added, removed, kept);
    ASSERT_EQ(added.GetSize(), 1);
    EXPECT_EQ(added[0], &c);
    ASSERT_EQ(removed.GetSize(), 1);
    EXPECT_EQ(removed[0], &a);
    ASSERT_EQ(kept.GetSize(), 1);
    EXPECT_EQ(kept[0], &b);
    EXPECT_EQ(a.GetRefCount(), 0);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(c.GetRefCount(), 1);

    CObjectArray same;
    same.Add(&b);
    same.Add(&c);
    CObjectArray::Difference(old, same, added, removed, kept);
    EXPECT_EQ(added.GetSize(), 0);
    EXPECT_EQ(removed.GetSize(), 0);
    EXPECT_EQ(b.GetRefCount(), 1);
    old.ReleaseAll();
    EXPECT_EQ(c.GetRefCount(), 0);
}

TEST(ObjectArray, OrderFollowsKeysNotAddresses) {
    // Objects made in the opposite order of their keys still sort by key.
    std::vector<std::unique_ptr<Thing>> things;
    for (int k = 10; k > 0; --k) things.push_back(std::make_unique<Thing>(k));
    CObjectArray set;
    for (auto& t : things) set.Add(t.get());
    set.SortUnique();
    for (int i = 0; i < set.GetSize(); ++i) EXPECT_EQ(set[i]->GetKey(), i + 1);
}

TEST(ObjectHashSet, HoldsOneReferencePerObject) {
    Thing a(5);
    CObjectHashSet set;
    EXPECT_TRUE(set.Add(&a));
    EXPECT_FALSE(set.Add(&a));
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(set.Find(5), &a);
    set.Clear();
    EXPECT_EQ(a.GetRefCount(), 0);
    EXPECT_EQ(set.GetCount(), 0);
}

TEST(PrintableName, Rules) {
    char exact63[64];
    std::memset(exact63, 'a', 63);
    // With index 63 filled too, the array has no terminator at all, so the check must stop at the
    // given length of 63.
    exact63[63] = 'b';  // no terminator among the first 63
    char name62[64] = {};
    std::memset(name62, 'z', 62);
    EXPECT_FALSE(IsPrintableName("", 63, 1));
    EXPECT_TRUE(IsPrintableName(name62, 63, 1));
    EXPECT_TRUE(IsPrintableName(exact63, 63, 1));
    EXPECT_FALSE(IsPrintableName("a\tb", 63, 1));
    EXPECT_FALSE(IsPrintableName("caf\xE9", 63, 1));
}
