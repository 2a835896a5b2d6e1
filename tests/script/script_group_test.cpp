// Script groups: sorted insertion, set operations, growth, dead members and
// the stream form.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "script_fakes.h"

using namespace script_test;

namespace {

TEST(ScriptGroup, AddKeepsKeyOrderWithoutDuplicates) {
    FakeObject a(1), b(2), c(3);
    CScriptGroup group;
    group.Add(&b);
    group.Add(&c);
    group.Add(&a);
    // Adding a member again returns the index it already has. It takes no second reference either,
    // which is why the count below is 1 after two adds.
    const int32_t again = group.Add(&b);
    EXPECT_EQ(group.GetSize(), 3u);
    EXPECT_EQ(group.GetObject(static_cast<size_t>(again)), &b);
    EXPECT_EQ(group.Add(nullptr), -1);
    for (size_t i = 1; i < group.GetSize(); ++i)
        EXPECT_LT(group.GetObject(i - 1)->GetKey(), group.GetObject(i)->GetKey());
    EXPECT_EQ(b.GetRefCount(), 1);
    group.RemoveAll();
    EXPECT_EQ(b.GetRefCount(), 0);
}

// One output group serves all the calls, so each size also proves that the operation replaced the
// previous result instead of adding to it.
TEST(ScriptGroup, SetOperations) {
    FakeObject a(1), b(2), c(3);
    CScriptGroup ab, bc, empty, out;
    ab.Add(&a);
    ab.Add(&b);
    bc.Add(&b);
    bc.Add(&c);
    out.Union(ab, ab);
    EXPECT_EQ(out.GetSize(), 2u);
    out.Union(ab, bc);
    EXPECT_EQ(out.GetSize(), 3u);
    out.Intersection(ab, bc);
    ASSERT_EQ(out.GetSize(), 1u);
    EXPECT_EQ(out.GetObject(0), &b);
    out.Difference(ab, bc);
    ASSERT_EQ(out.GetSize(), 1u);
    EXPECT_EQ(out.GetObject(0), &a);
    out.Difference(ab, empty);
    EXPECT_EQ(out.GetSize(), 2u);
    out.Difference(empty, ab);
    EXPECT_TRUE(out.IsEmpty());
}

// The expected values fit a step of an eighth of the size, but at least 4: 4 + 4 = 8 and 8000 +
// 1000 = 9000. From 8 a step gives only 12, so the requested 100 wins.
TEST(ScriptGroup, GrowthRule) {
    EXPECT_EQ(ScriptGrowCapacity(4, 4, 5, 0), 8u);
    EXPECT_EQ(ScriptGrowCapacity(8000, 8000, 8001, 0), 9000u);
    EXPECT_EQ(ScriptGrowCapacity(0, 0, 1, 0), 4u);
    EXPECT_EQ(ScriptGrowCapacity(8, 8, 100, 0), 100u);
    std::vector<std::unique_ptr<FakeObject>> objects;
    CScriptGroup group;
    for (int32_t i = 0; i < 5; ++i) {
        objects.push_back(std::make_unique<FakeObject>(i));
        group.Add(objects.back().get());
    }
    // Four members fill the first capacity of 4, and the fifth add raises it to 8.
    EXPECT_EQ(group.GetCapacity(), 8u);
}

TEST(ScriptGroup, ReadKeepsEmptyAndRepeatedMembersUntilDropped) {
    FakeWorld world;
    world.Add(7);
    CMemoryStream stream;
    // The count 3 comes first, then the keys. Key -1 resolves to an empty member that sorts ahead
    // of both references to object 7.
    for (int32_t value : {3, 7, -1, 7}) stream.WriteInt32(value);
    stream.Seek(0);
    CScriptGroup group;
    ASSERT_TRUE(group.Read(stream, &world));
    ASSERT_EQ(group.GetSize(), 3u);
    EXPECT_EQ(group.GetObject(0), nullptr);
    EXPECT_EQ(group.GetObject(1), world.objects[7].get());
    EXPECT_EQ(group.GetObject(2), world.objects[7].get());

    CMemoryStream written;
    group.Write(written);
    written.Seek(0);
    EXPECT_EQ(written.ReadInt32(), 3);
    // An empty member goes back into the stream as key -1.
    EXPECT_EQ(written.ReadInt32(), -1);

    // Flag 1 marks the object dead. DropDead then removes the empty member as well and gives back
    // both references.
    world.objects[7]->SetFlags(1);
    group.DropDead();
    EXPECT_TRUE(group.IsEmpty());
    EXPECT_EQ(world.objects[7]->GetRefCount(), 0);
}

TEST(ScriptGroup, ReadRefusesCountsTheBytesCannotHold) {
    CMemoryStream stream;
    // The count claims 1 << 30 members while only 4 bytes, one key, follow it.
    stream.WriteInt32(1 << 30);
    stream.WriteInt32(5);
    stream.Seek(0);
    CScriptGroup group;
    EXPECT_FALSE(group.Read(stream, nullptr));
    EXPECT_TRUE(group.IsEmpty());
}

TEST(ObjectRef, ReleaseDetachAndDeadObjects) {
    FakeObject object(4);
    CObjectRef cell;
    // Releasing an empty cell is allowed and returns 0; otherwise Release returns the count that
    // remains, as with the 1 below.
    EXPECT_EQ(cell.Release(), 0);
    cell.Assign(&object);
    CObjectRef copy(cell);
    EXPECT_EQ(object.GetRefCount(), 2);
    EXPECT_EQ(copy.Release(), 1);
    // Detach gives up the cell's reference too, taking the count from 1 to 0.
    cell.Detach();
    EXPECT_EQ(object.GetRefCount(), 0);
    EXPECT_TRUE(cell.IsEmpty());
    cell.Assign(&object);
    cell.DropIfDead();
    EXPECT_FALSE(cell.IsEmpty());
    object.SetFlags(1);
    cell.DropIfDead();
    EXPECT_TRUE(cell.IsEmpty());
}

}  // namespace
