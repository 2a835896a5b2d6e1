/*
 * Tests map objects, their parts, bounds and animation playback against a fake world that records
 * what it is asked for. Most tests make an object from a WorldFixture, set what the fakes will
 * answer, run a loading or stepping method, then compare the object's state with the fakes'
 * records. Skeleton, node records, flags and scale must be set before the call that reads them.
 * Fixture objects are released before the fixture goes out of scope, and several tests read
 * reference counts after that release. Random choices are repeatable because the shared CRT
 * generator is seeded first.
 */
#include "world/object3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/crt_rand.h"
#include "support/fatal_trap.h"
#include "world/animation_database.h"
#include "world/object3d_specific.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

// A key from an action id and a condition mask.
constexpr uint32_t Key(uint32_t action, uint32_t mask) { return (action << 15) | mask; }

// An object of the fixture's world with the fake skeleton.
TestMapObject* WithSkeleton(WorldFixture& fixture, int32_t typeCode, int32_t classId = 82) {
    TestMapObject* object = fixture.Make(typeCode, classId);
    // The figure manager returns a general object, hence the cast. Attaching the system before any
    // SetModel or SetFigures call lets those calls take their nodes from the fake skeleton. The
    // caller must Release the object.
    auto* system = dynamic_cast<IAnimationSystem*>(fixture.world.GetFigureManager()->RegisterInstant(0x300D, -1));
    object->SetAnimationSystem(system);
    return object;
}

// The seed after which the first 15-bit draw gives the threshold.
uint32_t SeedForThreshold(int threshold) {
    for (uint32_t seed = 1;; ++seed) {
        // The step advances its argument, so it works on a copy and the seed itself can be
        // returned. A draw equal to the maximum gives 100, which the remainder turns into 0, so
        // the loop ends only for thresholds from 0 to 99.
        uint32_t state = seed;
        if (100 * platform::CrtRandStep(state) / platform::kCrtRandMax % 100 == threshold) return seed;
    }
}

} // namespace

TEST(Object3D, PartNamesMarkTheirAttachmentBlocks) {
    struct Case {
        const char* name;
        uint32_t flags;
    };
    // Every row carries 0x4. The prefixes EMPTY, CROWN and BASE add further bits whatever follows
    // them, while the shortened BAS and EMPT and the lower-case base01 add none: the match needs
    // the whole prefix and is case-sensitive.
    const Case cases[] = {
        {"EMPTY01", 0x800 | 0x10 | 0x80 | 0x4}, {"CROWN2", 0x10 | 0x80 | 0x4}, {"BASE_left", 0x400 | 0x4},
        {"BAS", 0x4}, {"base01", 0x4}, {"EMPT", 0x4}, {"trunk", 0x4},
    };
    WorldFixture fixture;
    TestMapObject* object = fixture.Make(53);
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    object->LoadFigures("st.tr.130", names, false);
    ASSERT_EQ(object->GetPartCount(), static_cast<int32_t>(std::size(cases)));
    for (const Case& c : cases) {
        IFigure* part = object->GetPart(c.name);
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(part->GetAttachment().flags, c.flags) << c.name;
        EXPECT_EQ(part->GetAttachment().restPosition, CVector(0.5f, 0.0f, 0.0f)) << c.name;
        EXPECT_EQ(part->GetFigureOwner(), object);
    }
    EXPECT_EQ(fixture.Figures().created.front(), "st.tr.130/EMPTY01");
    object->Release();
}

TEST(Object3D, APartThatCannotBeMadeIsSkipped) {
    WorldFixture fixture;
    fixture.Figures().missing = {"leg"};
    TestMapObject* object = fixture.Make(53);
    // Set before loading, because the flag is read while the figures are made: it puts "morph"
    // into the request checked below.
    object->SetFlags(CObject3D::kMorphParts);
    WarningLog log;
    object->LoadFigures("unhuma", {"head", "leg", "arm"}, false);
    EXPECT_EQ(object->GetPartCount(), 2);
    EXPECT_TRUE(log.Has("Can't load figure \"leg\""));
    EXPECT_TRUE(log.Has("with bodypart \"leg\""));
    EXPECT_EQ(fixture.Figures().created[0], "unhuma/head morph");
    object->Release();
}

TEST(Object3D, LoadingFiguresWithoutAFigureManagerIsFatal) {
    // Made without a fixture, so it has no world to get a figure manager from. FatalTextOf runs
    // the call and returns the fatal text, so the test goes on afterwards.
    TestMapObject loose;
    loose.Create();
    EXPECT_EQ(testing_support::FatalTextOf([&] { loose.LoadFigures("x", {"a"}, false); }),
              "CObject3D::LoadFigures.\n No valid figure manager.\n");
}

TEST(Object3D, ModelNodesGiveTheTableAndTheBounds) {
    WorldFixture fixture;
    // Each node gets the same box, moved by the node's position: z spans 0 to 0.5 at BASE, 1 to
    // 1.5 at hand and 3 to 3.5 at EMPTY_top. The bounds are the union of the three.
    fixture.Figures().skeleton = {{"BASE", {0, 0, 0}}, {"hand", {2.0f, 0, 1.0f}}, {"EMPTY_top", {0, 0, 3.0f}}};
    CNodeRecord box;
    box.boxMin = CVector(-0.25f, -0.25f, 0.0f);
    box.boxMax = CVector(0.25f, 0.25f, 0.5f);
    fixture.Figures().nodeRecords = {{"BASE", box}, {"hand", box}, {"EMPTY_top", box}};

    TestMapObject* stone = WithSkeleton(fixture, 55);
    stone->SetModel("st.st.01");
    ASSERT_EQ(stone->GetNodes().size(), 3u);
    EXPECT_EQ(stone->GetNodes()[0].flags, 0x400u | 0x4u);
    EXPECT_EQ(stone->GetNodes()[2].flags, 0x890u | 0x4u);
    EXPECT_EQ(stone->GetNodes()[1].restPosition, CVector(2.0f, 0, 1.0f));
    EXPECT_EQ(stone->FindNodeIndex("hand"), 1);
    EXPECT_EQ(stone->FindNodeIndex("foot"), -1);
    EXPECT_EQ(stone->GetBoundsFlags(), 3u);
    // The box reaches from x -0.25 to 2.25 and from z 0 to 3.5.
    EXPECT_FLOAT_EQ(stone->GetBoundsCentre().x, 1.0f);
    // The box is kept relative to its centre: x from -0.25 to 2.25 has centre 1.0 and half extent
    // 1.25, and z from 0 to 3.5 reaches 1.75 either way.
    EXPECT_FLOAT_EQ(stone->GetBoxMax().x, 1.25f);
    EXPECT_FLOAT_EQ(stone->GetBoxMin().z, -1.75f);
    auto* system = static_cast<FakeAnimationSystem*>(stone->GetAnimationSystem());
    EXPECT_EQ(system->nodesReleased, 1);
    EXPECT_EQ(system->animation, "");
    EXPECT_EQ(system->modelName, "st.st.01");

    // For type 50 the x extent is fixed at 0.5 either side of 0, so the hand at 2.25 does not
    // widen the box. The height still comes from the nodes and gives the same 1.75.
    TestMapObject* human = WithSkeleton(fixture, 50, 80);
    human->SetModel("unhuma");
    EXPECT_FLOAT_EQ(human->GetBoundsCentre().x, 0.0f);
    EXPECT_FLOAT_EQ(human->GetBoxMin().x, -0.5f);
    EXPECT_FLOAT_EQ(human->GetBoxMax().x, 0.5f);
    EXPECT_FLOAT_EQ(human->GetBoxMax().y, 0.5f);
    EXPECT_FLOAT_EQ(human->GetBoxMax().z, 1.75f);
    stone->Release();
    human->Release();
}

// A model whose skeleton has no nodes leaves the bounds as they were, for
// other objects and for humans (whose x and y extents are otherwise fixed).
TEST(Object3D, AModelWithoutNodesLeavesTheBoundsAlone) {
    WorldFixture fixture;
    fixture.Figures().skeleton = {{"BASE", {0, 0, 0}}};
    CNodeRecord box;
    box.boxMin = CVector(-0.25f, -0.25f, 0.0f);
    box.boxMax = CVector(0.25f, 0.25f, 2.0f);
    fixture.Figures().nodeRecords = {{"BASE", box}};
    for (const int32_t typeCode : {55, 50}) {
        SCOPED_TRACE(typeCode);
        fixture.Figures().skeleton = {{"BASE", {0, 0, 0}}};
        TestMapObject* object = WithSkeleton(fixture, typeCode, typeCode == 50 ? 80 : 82);
        object->SetModel("boxed");
        const CVector centre = object->GetBoundsCentre();
        const CVector lo = object->GetBoxMin(), hi = object->GetBoxMax();
        const float radius = object->GetBoundingRadius();
        fixture.Figures().skeleton.clear();
        auto* system = static_cast<FakeAnimationSystem*>(object->GetAnimationSystem());
        // The system has a node list of its own, so it is emptied along with the fixture's
        // skeleton before the second SetModel.
        system->nodes.clear();
        object->SetModel("bare");
        EXPECT_TRUE(object->GetNodes().empty());
        EXPECT_EQ(object->GetBoundsCentre(), centre);
        EXPECT_EQ(object->GetBoxMin(), lo);
        EXPECT_EQ(object->GetBoxMax(), hi);
        EXPECT_FLOAT_EQ(object->GetBoundingRadius(), radius);
        EXPECT_LE(object->GetBoxMin().z, object->GetBoxMax().z);
        object->Release();
    }
}

TEST(Object3D, FiguresFromTheSkeletonOrAComposedModel) {
    WorldFixture client(false);
    FakeLibrary library;
    library.records["BASE"] = {3, 7, {}};
    library.records["hand"] = {4, 8, {}};
    client.world.SetFigureLibrary(&library);
    client.Figures().skeleton = {{"BASE", {}}, {"hand", {}}};

    TestMapObject* withSkeleton = WithSkeleton(client, 54, 84);
    withSkeleton->SetCurrentScale(CVector(1, 1, 2));
    // The name list is empty, so both parts come from the skeleton's nodes. The scale set just
    // before reaches the animation system as its size.
    withSkeleton->SetFigures("bu.house", {}, false);
    EXPECT_EQ(withSkeleton->GetPartCount(), 2);
    EXPECT_EQ(library.calls.back(), "figure bu.house");
    EXPECT_EQ(withSkeleton->GetPart("hand")->GetTextureKind(), 4);
    EXPECT_EQ(withSkeleton->GetPart("hand")->GetMaterialKey(), 8);
    EXPECT_TRUE(withSkeleton->GetFlags() & CObject3D::kFiguresBuilt);  // a shared model exists
    auto* system = static_cast<FakeAnimationSystem*>(withSkeleton->GetAnimationSystem());
    EXPECT_EQ(system->size, CVector(1, 1, 2));
    EXPECT_EQ(system->animation, "");  // buildings stand in their rest pose

    // With neither an animation system nor names, the library is asked for a composed model
    // instead and the object gets no separate parts.
    TestMapObject* plain = client.Make(56);
    plain->SetFigures("ob.barrel", {}, false);
    EXPECT_EQ(library.calls.back(), "composed ob.barrel 0");
    EXPECT_EQ(plain->GetPartCount(), 0);

    // A part the shared model does not know is dropped.
    TestMapObject* partial = client.Make(56);
    partial->SetFigures("ob.cart", {"BASE", "wheel"}, false);
    EXPECT_EQ(partial->GetPartCount(), 1);
    withSkeleton->Release();
    plain->Release();
    partial->Release();
    // The library is declared after the fixture and so is destroyed first; the world must let go
    // of it before the scope ends. The count of 0 shows that no reference is left.
    client.world.SetFigureLibrary(nullptr);
    EXPECT_EQ(library.refs, 0);
}

TEST(Object3D, ScalingRebuildsOnlyWhenTheFactorsChange) {
    WorldFixture client(false);
    FakeLibrary library;
    CFigurePartRecord record;
    record.node.offset = CVector(0, 0, 1.0f);
    record.node.boxMax = CVector(1, 1, 1);
    library.records["trunk"] = record;
    client.world.SetFigureLibrary(&library);
    TestMapObject* tree = client.Make(53);
    tree->SetCurrentScale(CVector(1, 1, 1));
    tree->SetFigures("st.tr.130", {"trunk"}, false);
    const size_t calls = library.calls.size();
    tree->SetScale(CVector(1, 1, 1));
    EXPECT_EQ(library.calls.size(), calls);

    // Changing the record makes the second read visible: the offset 2.0 can reach the part only if
    // scaling fetches the record again. The rest position keeps its first value.
    library.records["trunk"].node.offset = CVector(0, 0, 2.0f);
    tree->SetScale(CVector(2, 2, 2));
    EXPECT_EQ(library.calls.back(), "rescaled");
    EXPECT_EQ(tree->GetPart("trunk")->GetAttachment().offset, CVector(0, 0, 2.0f));
    EXPECT_EQ(tree->GetPart("trunk")->GetAttachment().restPosition, CVector(0.5f, 0, 0));
    EXPECT_EQ(static_cast<FakeInstance*>(tree->GetSharedModel())->scale, CVector(2, 2, 2));
    tree->Release();
    client.world.SetFigureLibrary(nullptr);
    for (const auto& instance : library.instances) EXPECT_EQ(instance->refs, 0);
}

TEST(Object3D, PartsComeAndGoWithTheirReferences) {
    WorldFixture fixture;
    fixture.Figures().skeleton = {{"arm", {}}};
    TestMapObject* object = WithSkeleton(fixture, 53);
    // These figures live on the stack with counts starting at 0, so the counts below are exactly
    // the references the object holds.
    FakeFigure arm("arm"), leg("leg"), later("later");
    EXPECT_EQ(object->AddPart(&arm), 1);
    EXPECT_EQ(object->AddPart(&arm), 1);
    EXPECT_EQ(arm.GetRefCount(), 1);
    object->AddPart(&leg);
    EXPECT_EQ(object->AttachToSkeleton(&arm), 1);
    EXPECT_EQ(object->AttachToSkeleton(&leg), 0);
    EXPECT_EQ(object->FindPartByPrefix("le"), &leg);
    EXPECT_EQ(object->SetPartFlags(0x40), 2);
    EXPECT_EQ(leg.GetFlags(), 0x40u);
    // A pending part can be found by name at once, but joins the part list only in BuildFigures,
    // which rebuilds it and keeps its single reference.
    object->AddPendingPart(&later);
    EXPECT_EQ(object->GetPart("later"), &later);
    EXPECT_EQ(object->RemovePartByName("leg"), &leg);
    EXPECT_EQ(leg.GetRefCount(), 0);
    EXPECT_EQ(leg.GetFigureOwner(), nullptr);

    object->BuildFigures();
    EXPECT_EQ(later.rebuilt, 1);
    EXPECT_EQ(object->GetPendingPartCount(), 0);
    EXPECT_EQ(object->GetPartCount(), 2);
    EXPECT_EQ(later.GetRefCount(), 1);
    EXPECT_TRUE(later.GetFlags() & CObject3D::kStaticFigure);
    EXPECT_TRUE(object->GetFlags() & CObject3D::kStatic);
    EXPECT_TRUE(object->GetFlags() & CObject3D::kFiguresBuilt);

    FakeParticle fire(8215);
    object->AddEffect(&fire);
    object->AddEffect(&fire);
    EXPECT_EQ(fire.GetRefCount(), 1);
    EXPECT_EQ(fire.carrier, object);

    IAnimationSystem* system = object->GetAnimationSystem();
    // This extra reference keeps the system readable after the object lets it go; a count of 1
    // afterwards means that only this one is left.
    system->AddRef();
    object->Release();  // back to the pool: Destroy lets everything go
    EXPECT_EQ(arm.GetRefCount(), 0);
    EXPECT_EQ(later.GetRefCount(), 0);
    EXPECT_EQ(fire.GetRefCount(), 0);
    EXPECT_EQ(fire.carrier, nullptr);
    EXPECT_EQ(system->GetRefCount(), 1);
    EXPECT_EQ(static_cast<FakeAnimationSystem*>(system)->owner, nullptr);
    system->Release();
}

TEST(Object3D, PartPositionsTurnWithTheObject) {
    WorldFixture fixture;
    TestMapObject* object = fixture.Make(53);
    object->Position() = CVector(10, 0, 0);
    object->Orientation() = CQuaternion::FromAxisAngle(CVector(0, 0, 1), kHalfPi);
    FakeFigure hand("hand");
    // The part is never added to the object, since only its local position is needed. A quarter
    // turn about z sends (1, 0, 0) to (0, 1, 0), and adding (10, 0, 0) gives (10, 1, 0). Adding
    // before turning would give (0, 11, 0).
    hand.LocalPosition() = CVector(1, 0, 0);
    const CVector at = object->GetPartPosition(&hand);
    EXPECT_NEAR(at.x, 10.0f, 1e-5f);
    EXPECT_NEAR(at.y, 1.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    object->Release();
}

TEST(Object3D, TakesOnlyObjectSideParts) {
    WorldFixture fixture;
    TestMapObject* object = fixture.Make(53);
    CObject3DSpecific* part = object->GetSpecific();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetClassId(), CObject3DServer::kClassId);
    EXPECT_EQ(part->GetPartOwner(), object);
    CGameObject* torch = fixture.world.GetSpecificManager()->RegisterInstant(75, -1);
    object->SetSpecific(torch);
    EXPECT_EQ(object->GetSpecific(), part);
    EXPECT_EQ(object->Draw(nullptr), 0);  // the server part draws nothing
    object->Release();
    EXPECT_EQ(part->GetPartOwner(), nullptr);
}

TEST(Object3DAnimation, EntriesByIndexNameAndRequest) {
    std::vector<EntrySpec> entries;
    for (int i = 0; i < 50; ++i) entries.push_back({"anim" + std::to_string(i), Key(static_cast<uint32_t>(i), 0), 100});
    // Entries 5 and 7 now share action 7 and differ only in their masks, which the searches below
    // must tell apart. Entry 6 carries 9 shifted left by 22, which FindAnimationEntry(9) matches.
    entries[5] = {"Walk", Key(7, 0x6), 100};
    entries[6] = {"kind", (1u << 18) | (9u << 22), 100};
    WorldFixture fixture(true, {{"unhuma.adb", AnimationDatabase(entries, 1.0f, 2.0f, 3.0f)}});
    TestMapObject* human = fixture.Make(50, 80);
    human->SetModelName("unhuma");

    ASSERT_NE(human->GetAnimationEntry(300), nullptr);
    EXPECT_EQ(human->GetAnimationEntry(300)->index, 44);
    EXPECT_EQ(human->GetAnimationEntry(60), nullptr);
    EXPECT_EQ(human->FindAnimationEntryByName("Walk")->index, 5);
    EXPECT_EQ(human->FindAnimationEntryByName("walk"), nullptr);
    EXPECT_EQ(human->FindAnimationEntry(9)->index, 6);
    // The search by id compares the action alone: mask 0x1 does not fit entry 5's 0x6, yet entry 5
    // is found as the first with action 7.
    EXPECT_EQ(human->FindAnimationEntryById(Key(7, 0x1))->index, 5);

    struct Case {
        uint32_t request;
        int32_t index;  // -1: none
    };
    // Entry 5 has mask 0x6, so 0x2 and 0x6 find it and 0x8 does not. A request without conditions
    // passes over it and takes entry 7, whose mask is 0. Entry 3 has no conditions, so it does not
    // answer a request with 0x1.
    const Case requests[] = {
        {Key(7, 0x2), 5},  {Key(7, 0x6), 5},   {Key(7, 0x8), -1}, {Key(7, 0), 7},
        {Key(3, 0), 3},    {Key(3, 0x1), -1},
    };
    for (const Case& c : requests) {
        const CAnimationEntry* found = human->FindAnimationEntryByRequest(c.request);
        EXPECT_EQ(found ? found->index : -1, c.index) << std::hex << c.request;
    }
    std::vector<const CAnimationEntry*> all;
    human->GetAnimationEntries(all);
    EXPECT_EQ(all.size(), 50u);
    // Units scale their root motion: (h0 + (h2 - h0) x height) / h1.
    EXPECT_FLOAT_EQ(human->GetAnimationSpeedFactor(2.0f), 2.5f);

    // For the human the factor was (1 + (3 - 1) x 2) / 2 = 2.5. The tree uses the same database,
    // so its factor of 1 comes from its type.
    TestMapObject* tree = fixture.Make(53);
    tree->SetModelName("unhuma");
    EXPECT_EQ(tree->GetAnimationSpeedFactor(2.0f), 1.0f);
    WarningLog log;
    tree->SetModelName("st.tr.1");
    EXPECT_EQ(tree->GetAnimationEntry(0), nullptr);
    EXPECT_TRUE(log.Has("Can't find animation database file for \"st.tr.1\""));
    human->Release();
    tree->Release();
}

TEST(Object3DAnimation, RandomChoiceFallsBackBelowTheThreshold) {
    WorldFixture fixture(true, {{"unmoli.adb", AnimationDatabase({{"idle", Key(4, 0), 100},
                                                                  {"rare", Key(2, 0), 0},
                                                                  {"often", Key(2, 0), 50},
                                                                  {"solo", Key(5, 0), 0}})}});
    TestMapObject* monster = fixture.Make(51, 80);
    monster->SetModelName("unmoli");
    EXPECT_EQ(monster->ChooseAnimationEntry(Key(9, 0)), nullptr);
    EXPECT_STREQ(monster->ChooseAnimationEntry(Key(5, 0))->name, "solo");

    // Threshold 70: neither candidate reaches it, the fallback (second draw,
    // among both) is answered.
    const uint32_t seed = SeedForThreshold(70);
    // Replays the two draws the choice will make: the first sets the threshold, the second picks
    // between the two candidates. Those are entries 1 and 2, hence 1 + fallback below.
    uint32_t state = seed;
    platform::CrtRandStep(state);
    const int fallback = 2 * platform::CrtRandStep(state) / platform::kCrtRandMax % 2;
    platform::CrtSrand(seed);
    EXPECT_EQ(monster->ChooseAnimationEntry(Key(2, 0))->index, 1 + fallback);

    // Threshold 30: only the chance of 50 stays.
    platform::CrtSrand(SeedForThreshold(30));
    EXPECT_STREQ(monster->ChooseAnimationEntry(Key(2, 0))->name, "often");
    // The generator is shared, so the C runtime's default seed is put back for later tests.
    platform::CrtSrand(1);
    monster->Release();
}

TEST(AnimationDatabase, ReadsOnlyTheEntriesThatAreThere) {
    std::vector<uint8_t> image = AnimationDatabase({{"a", 1, 0}, {"b", 2, 0}});
    CAnimationDatabase database;
    // The count sits at byte 4; a claim of 1000 is cut to the two entries whose bytes are present.
    Put32(image, 4, 1000);  // more than the image holds
    ASSERT_TRUE(database.Parse(image.data(), static_cast<int32_t>(image.size())));
    EXPECT_EQ(database.GetCount(), 2);
    // As a signed number this count is -1, and it gives no entries instead of being cut to two
    // like 1000.
    Put32(image, 4, 0xFFFFFFFF);
    database.Parse(image.data(), static_cast<int32_t>(image.size()));
    EXPECT_EQ(database.GetCount(), 0);
    // The first entry's name begins at byte 44 and has 16 bytes. The last one is given up for the
    // terminator, which leaves 15 characters.
    std::memset(image.data() + 44, 'x', 16);  // a name without its terminator
    Put32(image, 4, 1);
    database.Parse(image.data(), static_cast<int32_t>(image.size()));
    EXPECT_EQ(std::strlen(database.GetEntries()[0].name), 15u);
    // One byte short of 44, the image is refused and the entry of the previous parse is dropped as
    // well.
    EXPECT_FALSE(database.Parse(image.data(), 43));
    EXPECT_EQ(database.GetCount(), 0);
}

namespace {

// A skeleton that plays one entry of `length` frames and then holds its last
// frame, as the menu's slabs do.
class PlayingAnimationSystem : public FakeAnimationSystem {
public:
    void StartEntry(const CAnimationEntry* e) override {
        entry = e;
        time = 0.0f;
    }
    const CAnimationEntry* GetCurrentEntry() const override { return entry; }
    float GetTime() const override { return time; }
    // The cap makes a finished entry hold still: further steps leave the time at 12, which the
    // caching test relies on.
    void AdvanceTime(float ticks) override { time = std::min(time + ticks, length); }

    const CAnimationEntry* entry = nullptr;
    float length = 12.0f;
};

} // namespace

TEST(Object3DAnimation, AMapObjectPlaysItsStartedEntryWithTheClientTime) {
    PlayingAnimationSystem system;
    WorldFixture fixture;
    TestMapObject* slab = fixture.Make(56);
    slab->SetAnimationSystem(&system);
    CAnimationEntry swing;
    swing.frames = 12;

    // Nothing plays: the steps leave the time alone.
    slab->ClientStep(3, 0.0f);
    // These steps also bring the object's clock to 4, from which the first step after the start is
    // counted.
    slab->ClientStep(4, 0.0f);
    EXPECT_EQ(system.time, -1.0f);

    system.StartEntry(&swing);
    struct Step {
        int32_t ticks;
        float fraction;
        float time;
    };
    // One frame a tick from the step before the start, fractions included; a
    // step that does not move the clock on changes nothing.
    const Step steps[] = {{5, 0.0f, 1.0f}, {5, 0.5f, 1.5f}, {5, 0.5f, 1.5f}, {8, 0.25f, 4.25f}, {40, 0.0f, 12.0f}};
    for (const Step& s : steps) {
        slab->ClientStep(s.ticks, s.fraction);
        EXPECT_FLOAT_EQ(system.time, s.time) << "at " << s.ticks << " + " << s.fraction;
    }
    slab->Release();
}

TEST(Object3DAnimation, AMovingPoseDropsTheCachedTransformsAndAHeldFrameKeepsThem) {
    PlayingAnimationSystem system;
    WorldFixture fixture;
    TestMapObject* slab = fixture.Make(56);
    slab->SetAnimationSystem(&system);
    CAnimationEntry swing;
    const uint32_t cachedStatic = CObject3D::kStatic | CObject3D::kCached;

    // A tree with nothing playing stays cached.
    slab->SetFlags(slab->GetFlags() | cachedStatic);
    slab->ClientStep(1, 0.0f);
    slab->ClientStep(2, 0.0f);
    EXPECT_EQ(slab->GetFlags() & cachedStatic, cachedStatic);

    system.StartEntry(&swing);
    // The time moves from 0 to 1, so cached transforms no longer fit the pose. Only the cached
    // flag goes; the object stays static.
    slab->ClientStep(3, 0.0f);
    EXPECT_EQ(slab->GetFlags() & cachedStatic, CObject3D::kStatic);

    // Past its end the entry holds its last frame: drawn from the cache again.
    slab->ClientStep(20, 0.0f);
    // The step to 20 still moved the time, from 1 to 12, so the flag has to be set again here
    // before the next step can show that a held frame keeps it.
    slab->SetFlags(slab->GetFlags() | CObject3D::kCached);
    slab->ClientStep(21, 0.0f);
    EXPECT_EQ(slab->GetFlags() & cachedStatic, cachedStatic);
    slab->Release();
}
