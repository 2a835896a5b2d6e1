/*
 * Drives an instance manager through its whole cycle: handing out keys, pooling released objects,
 * saving and loading tables, sweeping and teardown. A small object type and a manager that makes
 * it share a set of counters, so a test can tell Create, Destroy and actual deletion apart.
 * Passing -1 as the key asks the manager to choose one; another value is taken as the key itself.
 * An instance whose last reference goes returns to its type's pool while it is registered, but is
 * deleted once it has been detached. Further tests cover walking the instance list and plugging in
 * part factories.
 */
#include "core/base_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/client_specific_manager.h"
#include "core/instance_iterator.h"
#include "core/memory_stream.h"
#include "platform/crt_rand.h"
#include "support/fatal_trap.h"

namespace {

// Objects keep a pointer to these counts and write to them from their destructor, so a Counters
// must outlive the objects that use it.
struct Counters {
    int creates = 0;
    int destroys = 0;
    int deletes = 0;
};

class CTestObject : public CGameObject {
public:
    explicit CTestObject(Counters* counters) : m_counters(counters) {}
    ~CTestObject() override { ++m_counters->deletes; }
    int Create() override {
        ++m_counters->creates;
        return 1;
    }
    void Destroy() override { ++m_counters->destroys; }
    void Write(CStream& stream) override { stream.WriteInt32(value); }
    void Read(CStream& stream) override { value = stream.ReadInt32(); }
    const char* GetClassName() const override { return "CTestObject"; }
    int32_t GetClassId() const override { return 999; }

    int32_t value = 0;

private:
    Counters* m_counters;
};

// Makes codes 70 and 71; nothing else.
class CTestManager : public CBaseManager {
public:
    explicit CTestManager(Counters* counters) : m_counters(counters) {}
    CGameObject* CreateInstant(int32_t typeCode) override {
        // Null stands for a code this manager can't make; RegisterInstant passes that on to its
        // caller as a refusal.
        if (typeCode != 70 && typeCode != 71) return nullptr;
        return new CTestObject(m_counters);
    }
    const char* GetClassName() const override { return "CTestManager"; }
    int32_t GetClassId() const override { return 998; }

private:
    Counters* m_counters;
};

class BaseManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes keys drawn at random the same from run to run.
        platform::CrtSrand(1);
        manager.Attach(nullptr);
    }
    // Declared before the manager, so it is destroyed after it: an object deleted during the
    // manager's teardown can still count itself.
    Counters counters;
    CTestManager manager{&counters};
};

std::vector<uint8_t> StreamBytes(const CMemoryStream& stream) {
    return {stream.GetData(), stream.GetData() + stream.GetSize()};
}

TEST_F(BaseManagerTest, FreshManagerHandsOutKeysInOrder) {
    for (int32_t expected = 1; expected <= 3; ++expected) {
        CGameObject* instance = manager.RegisterInstant(70, -1);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetKey(), expected);
        EXPECT_EQ(instance->GetTypeCode(), 70);
        EXPECT_EQ(instance->GetManager(), &manager);
        EXPECT_EQ(manager.FindInstance(expected), instance);
    }
    EXPECT_EQ(counters.creates, 3);
    EXPECT_EQ(manager.GetLastKey(), 3);
}

TEST_F(BaseManagerTest, KeysAfterTheRangeAreDrawnFromTheCrtGenerator) {
    // Taking the top key of the range leaves no next key in order, so the registrations below fall
    // back to random draws.
    ASSERT_NE(manager.RegisterInstant(70, CBaseManager::kDefaultMaximumKey), nullptr);
    // Seeding after the registration above starts the real generator and the local state from the
    // same point, so the loop can predict the keys.
    platform::CrtSrand(77);
    uint32_t state = 77;
    for (int i = 0; i < 5; ++i) {
        int64_t draw = static_cast<int64_t>(platform::CrtRandStep(state)) * 32768 + platform::CrtRandStep(state);
        auto expected = static_cast<int32_t>(draw % CBaseManager::kDefaultMaximumKey);
        CGameObject* instance = manager.RegisterInstant(71, -1);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetKey(), expected);
        EXPECT_NE(instance->GetKey(), 0);
    }
}

TEST_F(BaseManagerTest, KeyExhaustionIsFatalAndZeroIsNeverHandedOut) {
    // With a maximum of 1, the first registration uses up the ordered keys and the second has to
    // draw.
    manager.SetKeyRange(0, 1);
    CGameObject* first = manager.RegisterInstant(70, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKey(), 1);
    // Every draw in [0, 1) is 0, which is never a key.
    testing_support::FatalTrap trap;
    // The trap turns the end of the process into an exception, which lets the test look at the
    // exit code and the recorded message box.
    try {
        manager.RegisterInstant(70, -1);
        FAIL() << "expected the process to end";
    } catch (const testing_support::ProcessEnded& ended) {
        EXPECT_EQ(ended.code, -1);
    }
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "CBaseManager::RegisterInstant.\n Can't find first free key.\n");
}

TEST_F(BaseManagerTest, ReleasedInstanceIsPooledAndReusedWithANewKey) {
    CGameObject* instance = manager.RegisterInstant(70, -1);
    instance->SetFlags(0xFF);
    instance->AddRef();
    instance->AddRef();
    instance->Release();
    EXPECT_EQ(manager.FindInstance(1), instance) << "still held once";
    EXPECT_EQ(counters.destroys, 0);
    instance->Release();
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    EXPECT_EQ(counters.destroys, 1);
    EXPECT_EQ(instance->GetKey(), -1);
    EXPECT_EQ(instance->GetManager(), nullptr);
    EXPECT_EQ(manager.GetPoolSize(70), 1);
    EXPECT_EQ(manager.GetPoolCount(70), 1);

    // This registration takes key 2 and leaves the pooled object of code 70 alone, so the reuse
    // below gets key 3; the freed key 1 is not handed out again.
    EXPECT_NE(manager.RegisterInstant(71, -1), instance) << "pools are per type code";
    CGameObject* reused = manager.RegisterInstant(70, -1);
    EXPECT_EQ(reused, instance);
    EXPECT_EQ(reused->GetKey(), 3);
    EXPECT_EQ(reused->GetFlags(), 0u);
    // Create runs again on a reused object: once for the first instance, once for the one of code
    // 71 and once for the reuse, though just two objects exist.
    EXPECT_EQ(counters.creates, 3);
    EXPECT_EQ(manager.GetPoolSize(70), 0);
}

TEST_F(BaseManagerTest, UnknownCodeAndTakenKeyAreRefused) {
    EXPECT_EQ(manager.RegisterInstant(5, -1), nullptr);
    CGameObject* first = manager.RegisterInstant(70, 42);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.RegisterInstant(70, 42), nullptr);
    EXPECT_EQ(manager.FindInstance(42), first);
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    // The refused duplicate never got as far as Create.
    EXPECT_EQ(counters.creates, 1);
}

TEST_F(BaseManagerTest, InstanceTableRoundTrip) {
    CGameObject* a = manager.RegisterInstant(70, -1);
    CGameObject* b = manager.RegisterInstant(71, 500);
    a->SetTag(7);
    b->SetTag(0xDEADBEEF);
    CMemoryStream stream;
    manager.Write(stream);
    // The table is a count, then key, type code and tag for each instance in registration order,
    // as little-endian 32-bit values: key 500 is 0x1F4, written F4 01 00 00. The objects' own
    // values are not in it; WriteInstances saves those.
    std::vector<uint8_t> expected = {2, 0, 0, 0, 1,    0,    0,    0,    70,  0, 0, 0, 7, 0, 0, 0,
                                     0xF4, 1, 0, 0, 71, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE};
    EXPECT_EQ(StreamBytes(stream), expected);

    Counters otherCounters;
    CTestManager other(&otherCounters);
    other.Attach(nullptr);
    // Writing left the position at the end, so the reader needs it moved back.
    stream.Seek(0);
    other.Read(stream);
    ASSERT_NE(other.FindInstance(1), nullptr);
    ASSERT_NE(other.FindInstance(500), nullptr);
    EXPECT_EQ(other.FindInstance(1)->GetTypeCode(), 70);
    EXPECT_EQ(other.FindInstance(500)->GetTag(), 0xDEADBEEFu);
    EXPECT_EQ(otherCounters.creates, 2);
}

TEST_F(BaseManagerTest, InstanceTableWithImpossibleCountIsRefused) {
    CMemoryStream stream;
    // A million entries of 12 bytes would need 12,000,000 bytes, but 4 follow the count. The
    // reader has to mark the stream bad before it registers anything.
    stream.WriteInt32(1000000);
    stream.WriteInt32(1);
    stream.Seek(0);
    manager.Read(stream);
    EXPECT_FALSE(stream.IsGood());
    EXPECT_EQ(manager.GetInstanceCount(), 0);
}

// The end of the state table is marked by the key -1313, which an instance may also have. A byte
// after that key settles it: 1 means a real instance whose state follows, 0 means the end. Other
// keys carry no such byte.
TEST_F(BaseManagerTest, InstanceStatesEscapeTheEndKey) {
    auto* real = static_cast<CTestObject*>(manager.RegisterInstant(70, CBaseManager::kStateTableEnd));
    auto* plain = static_cast<CTestObject*>(manager.RegisterInstant(70, 9));
    real->value = 0x11;
    plain->value = 0x22;
    CMemoryStream stream;
    manager.WriteInstances(stream);
    std::vector<uint8_t> expected = {0xDF, 0xFA, 0xFF, 0xFF, 1, 0x11, 0, 0, 0,  // key -1313, escape, state
                                     9,    0,    0,    0,    0x22, 0, 0, 0,     // key 9, state
                                     0xDF, 0xFA, 0xFF, 0xFF, 0};                // end
    EXPECT_EQ(StreamBytes(stream), expected);

    // Clearing both values shows that what is checked below came out of the stream.
    real->value = plain->value = 0;
    stream.WriteInt32(9);  // after the end marker: must not be read
    stream.WriteInt32(0x33);
    stream.Seek(0);
    manager.ReadInstances(stream);
    EXPECT_EQ(real->value, 0x11);
    EXPECT_EQ(plain->value, 0x22);
    // Reading stops right behind the end marker, at 9 + 8 + 5 = 22 bytes, so data that follows the
    // table is left for the next reader.
    EXPECT_EQ(stream.GetPosition(), static_cast<int32_t>(expected.size()));
}

TEST_F(BaseManagerTest, ReadingStatesStopsAtAnUnknownKey) {
    auto* known = static_cast<CTestObject*>(manager.RegisterInstant(70, 9));
    CMemoryStream stream;
    // No instance has key 77. States carry no length, so the reader can't skip this one to reach
    // the entry for key 9, and that object keeps its 0.
    stream.WriteInt32(77);
    stream.WriteInt32(5);
    stream.WriteInt32(9);
    stream.WriteInt32(5);
    stream.Seek(0);
    manager.ReadInstances(stream);
    EXPECT_EQ(known->value, 0);
}

TEST_F(BaseManagerTest, ReleaseUnreferencedPoolsOnlyUnheldInstances) {
    CGameObject* held = manager.RegisterInstant(70, -1);
    // Nobody takes a reference to this one, so it goes to the pool while the held instance stays
    // registered under key 1.
    manager.RegisterInstant(70, -1);
    held->AddRef();
    manager.ReleaseUnreferenced();
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    EXPECT_EQ(manager.FindInstance(1), held);
    EXPECT_EQ(manager.GetPoolSize(70), 1);
    held->Release();
}

TEST_F(BaseManagerTest, DestroyFreesUnheldInstancesAndLeavesHeldOnesToTheirHolder) {
    manager.RegisterInstant(70, -1);
    CGameObject* held = manager.RegisterInstant(71, -1);
    held->AddRef();
    manager.Destroy();
    // The unheld one: destroyed, released to the pool (destroyed again), freed.
    // The held one: destroyed once and detached, still alive.
    EXPECT_EQ(counters.destroys, 3);
    EXPECT_EQ(counters.deletes, 1);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    EXPECT_EQ(held->GetManager(), nullptr);
    EXPECT_EQ(held->GetKey(), -1);
    // Detached from its manager, the object has no pool to go back to, so its last Release deletes
    // it.
    held->Release();
    EXPECT_EQ(counters.deletes, 2);
}

TEST_F(BaseManagerTest, DestroyAllForgetsEveryInstance) {
    manager.RegisterInstant(70, -1);
    CGameObject* held = manager.RegisterInstant(70, -1);
    held->AddRef();
    manager.DestroyAll();
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    // Unlike Destroy, DestroyAll keeps the pool: the unheld object waits there until FreePool,
    // while the held one is detached and deleted by its holder's Release.
    EXPECT_EQ(manager.GetPoolSize(70), 1);
    held->Release();
    EXPECT_EQ(counters.deletes, 1);
    manager.FreePool();
    EXPECT_EQ(counters.deletes, 2);
}

TEST_F(BaseManagerTest, RegisteringAnOutsideObjectDoesNotCreateIt) {
    auto* outside = new CTestObject(&counters);
    // The manager picks key 1 and returns it. The object comes from the caller, so Create is not
    // called, and a second attempt gives -1 because the object already has a manager.
    EXPECT_EQ(manager.RegisterInstant(outside), 1);
    EXPECT_EQ(outside->GetManager(), &manager);
    EXPECT_EQ(counters.creates, 0);
    EXPECT_EQ(manager.RegisterInstant(outside), -1) << "already owned";
    // Unregister hands the object back to the caller, who has to delete it.
    EXPECT_EQ(manager.Unregister(1), outside);
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    delete outside;
}

TEST_F(BaseManagerTest, DeletingARegisteredObjectUnregistersIt) {
    CGameObject* doomed = manager.RegisterInstant(70, -1);
    manager.RegisterInstant(70, -1);
    // The destructor takes the object out of its manager; otherwise key 1 would still lead to
    // freed memory.
    delete doomed;
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    EXPECT_EQ(manager.GetInstanceCount(), 1);
}

TEST_F(BaseManagerTest, ReKeyAndKeyRange) {
    CGameObject* a = manager.RegisterInstant(70, 10);
    CGameObject* b = manager.RegisterInstant(70, 20);
    // Moving a from key 10 to 20 pushes b out. The displaced object is returned with key -1 and
    // now belongs to the caller, hence the delete at the end.
    EXPECT_EQ(manager.ReKey(10, 20), b);
    EXPECT_EQ(manager.FindInstance(20), a);
    EXPECT_EQ(b->GetKey(), -1);
    EXPECT_EQ(manager.FindFirstOfType(70), a);
    manager.SetKeyRange(100, 200);
    // The highest key reads 0 once a range is set, even though a still has key 20.
    EXPECT_EQ(manager.GetHighestKey(), 0);
    delete b;
}

TEST_F(BaseManagerTest, OwnerIsTheAttachedWorld) {
    Counters worldCounters;
    // Declared before the manager attached to it, so the world is still alive while that manager
    // is torn down.
    CTestObject world(&worldCounters);
    CTestManager attached(&counters);
    ASSERT_EQ(attached.Attach(&world), 1);
    CGameObject* instance = attached.RegisterInstant(70, -1);
    EXPECT_EQ(instance->GetOwner(), &world);
    EXPECT_EQ(instance->GetWorld(), nullptr) << "the test world is not a CWorld";
    CTestObject loose(&worldCounters);
    // An object reaches its owner through its manager, and this one has none.
    EXPECT_EQ(loose.GetOwner(), nullptr);
}

TEST(InstanceIterator, WalksInRegistrationOrderAndHoldsTheManager) {
    Counters counters;
    CTestManager manager(&counters);
    manager.Attach(nullptr);
    CInstanceIterator iterator;
    // Starting on an empty manager ends the walk at once and must leave no reference behind.
    EXPECT_EQ(iterator.First(&manager), nullptr);
    EXPECT_EQ(manager.GetRefCount(), 0);

    CGameObject* a = manager.RegisterInstant(70, 5);
    CGameObject* b = manager.RegisterInstant(70, 3);
    CGameObject* c = manager.RegisterInstant(71, 4);
    b->AddRef();
    b->Release();  // pooled; reuse puts it at the end
    CGameObject* again = manager.RegisterInstant(70, -1);
    EXPECT_EQ(again, b);

    std::vector<CGameObject*> seen;
    for (CGameObject* it = iterator.First(&manager); it; it = iterator.Next()) {
        EXPECT_EQ(manager.GetRefCount(), 1);
        seen.push_back(it);
    }
    // The order is that of registration, not of keys: b was pooled and registered again, so it
    // comes after c.
    EXPECT_EQ(seen, (std::vector<CGameObject*>{a, c, b}));
    // Running off the end gives the iterator's reference back. The manager, a local variable,
    // stays usable at a count of zero and is walked again below.
    EXPECT_EQ(manager.GetRefCount(), 0);

    iterator.First(&manager);
    // Detach ends a walk early: it drops the reference and returns the manager that was being
    // walked.
    EXPECT_EQ(iterator.Detach(), &manager);
    EXPECT_EQ(manager.GetRefCount(), 0);
}

TEST(InstanceIterator, SurvivesReleasingTheCurrentInstance) {
    Counters counters;
    CTestManager manager(&counters);
    manager.Attach(nullptr);
    for (int i = 0; i < 4; ++i) manager.RegisterInstant(70, -1);
    std::vector<int32_t> keys;
    CInstanceIterator iterator;
    for (CGameObject* it = iterator.First(&manager); it; it = iterator.Next()) {
        // The key has to be read first, since the Release below pools the object and resets its
        // key to -1.
        keys.push_back(it->GetKey());
        if (it->GetKey() % 2 == 1) {
            it->AddRef();
            it->Release();  // leaves the list under the walker
        }
    }
    // Keys 1 and 3 left the list while they were the current instance, yet the walk still reached
    // 2 and 4.
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(manager.GetInstanceCount(), 2);

    CGameObject* first = iterator.First(&manager);
    ASSERT_NE(first, nullptr);
    manager.DestroyAll();
    EXPECT_EQ(iterator.Next(), nullptr) << "the walk ends with the list";
    EXPECT_EQ(manager.GetRefCount(), 0);
}

TEST_F(BaseManagerTest, SweepPoolsUnheldInstancesEveryPeriod) {
    CGameObject* held = manager.RegisterInstant(70, -1);
    manager.RegisterInstant(70, -1);
    held->AddRef();
    // One call short of a full period, so nothing may be swept yet; the next call does the work.
    for (int i = 1; i < CBaseManager::kSweepPeriod; ++i) manager.Sweep();
    EXPECT_EQ(manager.GetInstanceCount(), 2);
    manager.Sweep();
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    EXPECT_EQ(manager.GetPoolSize(70), 1);
    // A sweep differs here from a last Release, which calls Destroy before it pools the object.
    EXPECT_EQ(counters.destroys, 0) << "swept without Destroy";
    held->Release();
}

// Random tables never crash the readers or register more than they can hold.
TEST_F(BaseManagerTest, TableReadersSurviveRandomInput) {
    std::mt19937 random(99);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> junk(random() % 80);
        // About a third of the bytes are drawn from 0 to 3, so that small, believable counts turn
        // up among the noise.
        for (auto& byte : junk) byte = static_cast<uint8_t>(random() % 3 == 0 ? random() % 4 : random());
        Counters local;
        CTestManager reader(&local);
        reader.Attach(nullptr);
        CMemoryStream stream;
        stream.Assign(junk.data(), static_cast<int32_t>(junk.size()));
        reader.Read(stream);
        // A table entry takes 12 bytes, so even the longest input, 79 bytes, can't yield more than
        // 6 instances.
        EXPECT_LE(reader.GetInstanceCount(), static_cast<int32_t>(junk.size() / 12));
        stream.Seek(0);
        reader.ReadInstances(stream);
    }
}

CGameObject* MakeUnitPart() {
    // The factory takes no arguments, so the counters are static; they outlive the parts that
    // point to them.
    static Counters counters;
    return new CTestObject(&counters);
}

TEST(ClientSpecificManager, MakesOnlyRegisteredPartCodes) {
    CClientSpecificManager manager;
    manager.Attach(nullptr);
    EXPECT_STREQ(manager.GetClassName(), "CClientSpecificManager");
    EXPECT_EQ(manager.GetClassId(), 48);
    // Null is returned both for a refused code and for a code that had no factory before, so the
    // failed registration on the next line is what shows that 74 was refused.
    EXPECT_EQ(CClientSpecificManager::RegisterPartFactory(74, MakeUnitPart), nullptr);
    EXPECT_EQ(manager.RegisterInstant(74, -1), nullptr);
    EXPECT_EQ(manager.RegisterInstant(72, -1), nullptr) << "nothing plugged in yet";

    EXPECT_EQ(CClientSpecificManager::RegisterPartFactory(72, MakeUnitPart), nullptr);
    CGameObject* part = manager.RegisterInstant(72, -1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetTypeCode(), 72);
    EXPECT_EQ(manager.RegisterInstant(74, -1), nullptr);
    // Plugging in null returns the previous factory and takes it out. The table belongs to the
    // class, not to one manager, so a factory left there would carry over into later tests.
    EXPECT_EQ(CClientSpecificManager::RegisterPartFactory(72, nullptr), MakeUnitPart);
}

} // namespace
