#include "models/animation_system.h"

#include <gtest/gtest.h>

#include <limits>

#include "animation_test_support.h"
#include "core/errors.h"
#include "models/animation_node.h"
#include "models/animation_track.h"
#include "models/figure.h"
#include "models/figure_manager.h"
#include "models_test_support.h"
#include "support/fatal_trap.h"

using models_test::ArchiveImage;
using models_test::TestEntry;
using models_test::TestOwner;
using testing_support::FatalTextOf;

namespace {

using models_test::ExpectNear;
using models_test::kQuarterX;
using models_test::kQuarterZ;

// A bone record whose six variants all hold v.
std::vector<uint8_t> FixedBone(const CVector& v) { return modelwriter::WriteBoneRecord(std::vector<CVector>(6, v)); }

// Eight corners, corner k = (k, 10 k, 100 k).
std::vector<uint8_t> CornerBone() {
    std::vector<CVector> v;
    for (int k = 0; k < 8; ++k) v.emplace_back(float(k), 10.0f * k, 100.0f * k);
    return modelwriter::WriteBoneRecord(v);
}

// Six points, point k = (k, 10 k, 100 k).
std::vector<uint8_t> SixPointBone() {
    std::vector<CVector> v;
    for (int k = 0; k < 6; ++k) v.emplace_back(float(k), 10.0f * k, 100.0f * k);
    return modelwriter::WriteBoneRecord(v);
}

// "rig": a model with archives. Its links list "tail" before its parent
// "late" and "spine" twice under "hips". Its "wave" animation moves the
// hips (position keys), turns the spine and morphs the spine's figure; the
// head has no track there.
// "bare": the same kind of data as loose entries.
std::string WriteFigures() {
    const std::vector<uint8_t> links = modelwriter::WriteNamePairs(
        {{"hips", ""}, {"spine", "hips"}, {"head", "spine"}, {"tail", "late"}, {"late", "hips"}, {"spine", "hips"}});
    const std::vector<uint8_t> hips = modelwriter::WriteTrackImage({{1, 0, 0, 0}}, {{0, 0, 0}, {0, 2, 0}}, {});
    const std::vector<uint8_t> spine =
        modelwriter::WriteTrackImage({{1, 0, 0, 0}, kQuarterZ}, {}, {{{1, 0, 0}}, {{3, 0, 0}}});
    const std::vector<reswriter::ArchiveEntry> figures = {
        {"rig.mod", ArchiveImage({{"rig", links}})},
        {"rig.bon", ArchiveImage({{"hips", FixedBone({0, 0, 0})},
                                  {"spine", FixedBone({0, 0, 1})},
                                  {"head", FixedBone({0, 0, 0.5f})},
                                  {"late", CornerBone()},
                                  {"tail", FixedBone({1, 0, 0})},
                                  {"six", SixPointBone()}})},
        {"rig.anm", ArchiveImage({{"wave", ArchiveImage({{"hips", hips}, {"spine", spine}, {"late", {1, 2}}})}})},
        {"bare.lnk", modelwriter::WriteNamePairs({{"root", ""}, {"limb", "root"}})},
        {"barelimb.bon", FixedBone({0, 1, 0})},
        {"barelimbwave.ast", spine},
    };
    return models_test::WriteArchiveFile("animation/figures.res", figures);
}

struct SystemFixture : testing::Test {
    void SetUp() override {
        static const std::string path = WriteFigures();
        manager.AddArchive(path);
        system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystem, -1));
        ASSERT_NE(system, nullptr);
        system->AddRef();
        system->SetSystemOwner(&owner);
    }
    void TearDown() override {
        system->Release();
        manager.Destroy();
    }

    // A named figure of the manager, held by the test.
    CFigure* Figure(const std::string& name) {
        CFigure* figure = manager.CreateFigure("rig", name, true);
        figure->AddRef();
        return figure;
    }

    // Collects the trace output while alive.
    struct TraceLog {
        TraceLog() {
            previous = SetTraceWarningHook([this](const std::string& text) { lines.push_back(text); });
        }
        ~TraceLog() { SetTraceWarningHook(previous); }
        std::vector<std::string> lines;
        TraceWarningHook previous;
    };

    models_test::PipelineScope scope;
    CFigureManager manager;
    TestOwner owner{"rig"};
    CAnimationSystem2* system = nullptr;
};

} // namespace

TEST_F(SystemFixture, TheSkeletonComesFromTheLinks) {
    system->Resize(0, 0, 1);
    system->LoadSkeleton("rig");
    std::vector<std::string> names;
    system->GetNodeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"hips", "spine", "head", "tail", "late", "spine"}));
    CAnimationNode* hips = system->GetRoot();
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->GetNodeName(), "hips");
    ASSERT_EQ(hips->GetChildren().size(), 2u);
    EXPECT_EQ(hips->GetChildren()[0], system->FindNode("spine"));
    EXPECT_EQ(hips->GetChildren()[1], system->FindNode("late"));
    EXPECT_EQ(system->FindNode("head")->GetParent(), system->FindNode("spine"));
    // Parent listed later, or a second child of one name: no parent.
    EXPECT_EQ(system->FindNode("tail")->GetParent(), nullptr);
    EXPECT_EQ(system->GetNodes()[5]->GetParent(), nullptr);
    EXPECT_EQ(system->FindNode("arm"), nullptr);

    // Every node carries the owner's model and the system's factors and has
    // its bone blended for them.
    const CAnimationNode* late = system->FindNode("late");
    EXPECT_EQ(late->GetModelName(), "rig");
    EXPECT_EQ(late->GetFactor(2), 1.0f);
    ExpectNear(late->GetBoneOffset(), {4, 40, 400});
    ExpectNear(system->FindNode("head")->GetBoneOffset(), {0, 0, 0.5f});
    EXPECT_EQ(late->GetRefCount(), 1);
    EXPECT_EQ(late->GetTrack(), nullptr);
    EXPECT_TRUE(system->IsDirty());
}

TEST_F(SystemFixture, BonesAreBlendedForTheNodesFactors) {
    CFigureModel* rig = manager.GetModel("rig");
    CAnimationNode* six = system->AddNode(rig, "six", "");
    CAnimationNode* corners = system->AddNode(rig, "late", "");
    struct Case {
        float f1, f2, f3;
        float six, corners;  // the point and the corner the factors pick
    };
    for (const Case& k : {Case{0, 0, 1, 3, 4}, Case{1, 1, 0, 2, 3}, Case{1, 1, 1, 5, 7}, Case{0.5f, 0, 0, 0.5f, 0.5f}}) {
        system->Resize(k.f1, k.f2, k.f3);
        ExpectNear(six->GetBoneOffset(), {k.six, 10 * k.six, 100 * k.six});
        ExpectNear(corners->GetBoneOffset(), {k.corners, 10 * k.corners, 100 * k.corners});
    }
    // A node without a bone record keeps its offset.
    CAnimationNode* none = system->AddNode(rig, "absent", "");
    none->SetBoneOffset({7, 7, 7});
    EXPECT_EQ(manager.LoadBone(rig, none), 0);
    ExpectNear(none->GetBoneOffset(), {7, 7, 7});
}

TEST_F(SystemFixture, MissingLinksEndTheProgram) {
    EXPECT_EQ(FatalTextOf([&] { system->LoadSkeleton("ghost"); }), "Can't load skeleton file for \"ghost\"\n");
}

TEST_F(SystemFixture, WithoutAParentlessNodeTheRootStays) {
    system->AddNode(nullptr, "a", "b");
    EXPECT_EQ(system->FindRoot(), 0);
    EXPECT_EQ(system->GetRoot(), nullptr);
    system->AddNode(nullptr, "b", "");
    EXPECT_EQ(system->FindRoot(), 1);
    EXPECT_EQ(system->GetRoot(), system->FindNode("b"));
}

TEST_F(SystemFixture, ResizeReblendsAndPosesAtOnce) {
    system->LoadSkeleton("rig");
    TestEntry wave("wave", 10);
    system->SetAnimation(&wave);
    system->SetTime(1.0f);
    system->Update();
    const CAnimationTrack* hipsTrack = system->GetRoot()->GetTrack();
    ASSERT_NE(hipsTrack, nullptr);
    EXPECT_EQ(hipsTrack->GetTime(), 1.0f);

    system->SetTime(0.5f);
    EXPECT_TRUE(system->IsDirty());
    system->Resize(1, 0, 1);
    EXPECT_FALSE(system->IsDirty());
    ExpectNear(system->FindNode("late")->GetBoneOffset(), {5, 50, 500});
    // Posed from the offsets and the tracks as they stand (time 1).
    ExpectNear(system->FindNode("late")->WorldPosition(), CVector(0, 2, 0) + CVector(5, 50, 500));
    // The tracks are not evaluated again until the time changes.
    system->Update();
    EXPECT_EQ(hipsTrack->GetTime(), 1.0f);
    system->SetTime(0.5f);
    system->Update();
    EXPECT_EQ(hipsTrack->GetTime(), 1.0f);
    system->SetTime(0.25f);
    system->Update();
    EXPECT_EQ(hipsTrack->GetTime(), 0.25f);
}

TEST_F(SystemFixture, AttachingHangsAFigureOnTheNodeOfItsName) {
    system->LoadSkeleton("rig");
    system->Resize(0, 0, 0);
    CFigure* spine = Figure("spine");
    CFigure* stranger = Figure("nobody");
    EXPECT_EQ(system->AttachObject(stranger), 0);
    EXPECT_EQ(stranger->GetRefCount(), 1);

    EXPECT_EQ(system->AttachObject(spine), 1);
    EXPECT_EQ(spine->GetRefCount(), 2);
    EXPECT_EQ(system->FindNode("spine")->GetAttached(), spine);
    ExpectNear(spine->LocalPosition(), {0, 0, 1});
    // Attaching it again keeps one reference.
    EXPECT_EQ(system->AttachObject(spine), 1);
    EXPECT_EQ(spine->GetRefCount(), 2);

    // Another figure of the name takes its place; the first is let go.
    CFigure* second = Figure("spine");
    EXPECT_EQ(system->AttachObject(second), 1);
    EXPECT_EQ(spine->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(system->DetachObject(spine), 0);
    EXPECT_EQ(system->DetachObject(second), 1);
    EXPECT_EQ(second->GetRefCount(), 1);

    EXPECT_EQ(system->AttachObject(spine), 1);
    system->DetachAll();
    EXPECT_EQ(spine->GetRefCount(), 1);
    EXPECT_EQ(system->FindNode("spine")->GetAttached(), nullptr);
    for (CFigure* figure : {spine, stranger, second}) figure->Release();
}

TEST_F(SystemFixture, ArchivedTracksMoveTheFigures) {
    system->LoadSkeleton("rig");
    system->Resize(0, 0, 0);
    CFigure* spine = Figure("spine");
    CFigure* head = Figure("head");
    system->AttachObject(spine);
    system->AttachObject(head);

    TestEntry wave("wave", 10);
    system->SetAnimation(&wave);
    EXPECT_EQ(system->GetCurrentEntry(), &wave);
    for (const CAnimationNode* node : system->GetNodes()) {
        ASSERT_NE(node->GetTrack(), nullptr);
        EXPECT_EQ(node->GetTrack()->GetEntry(), &wave);
        EXPECT_EQ(node->GetTrack()->GetNode(), node);
    }
    // No track for the head, a malformed one for "late": both reset.
    EXPECT_EQ(system->FindNode("head")->GetTrack()->GetRotationKeyCount(), 0);
    EXPECT_EQ(system->FindNode("late")->GetTrack()->GetRotationKeyCount(), 0);

    system->SetTime(0.5f);
    system->Update();
    const CQuaternion halfTurn = CQuaternion::FromAxisAngle({0, 0, 1}, kQuarterPi);
    ExpectNear(system->GetRoot()->WorldPosition(), {0, 1, 0});
    ExpectNear(spine->LocalOrientation(), halfTurn);
    ExpectNear(spine->LocalPosition(), {0, 1, 1});
    ASSERT_EQ(spine->GetVertexOffsets().GetSize(), 1);
    ExpectNear(spine->GetVertexOffsets()[0], {2, 0, 0});
    // The head follows its parent: turned with it, half a unit above it.
    ExpectNear(head->LocalOrientation(), halfTurn);
    ExpectNear(head->LocalPosition(), {0, 1, 1.5f});
    EXPECT_EQ(head->GetVertexOffsets().GetSize(), 0);
    // The node whose parent came later is not posed.
    ExpectNear(system->FindNode("tail")->WorldPosition(), {0, 0, 0});
    for (CFigure* figure : {spine, head}) figure->Release();
}

TEST_F(SystemFixture, LooseTracksWithoutArchives) {
    owner.modelName = "bare";
    system->LoadSkeleton("bare");
    system->Resize(0, 0, 0);
    ExpectNear(system->FindNode("limb")->GetBoneOffset(), {0, 1, 0});
    TraceLog trace;
    TestEntry wave("wave", 10);
    system->SetAnimation(&wave);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Can't open model \"bare\"\n"}));
    EXPECT_EQ(system->FindNode("limb")->GetTrack()->GetRotationKeyCount(), 2);
    EXPECT_EQ(system->FindNode("limb")->GetTrack()->GetEntry(), &wave);
    EXPECT_EQ(system->FindNode("root")->GetTrack()->GetRotationKeyCount(), 0);
    system->SetTime(1.0f);
    system->Update();
    ExpectNear(system->FindNode("limb")->WorldRotation(), kQuarterZ);
}

TEST_F(SystemFixture, AMissingAnimationIsTracedAndFallsBackToLooseTracks) {
    system->LoadSkeleton("rig");
    TestEntry wave("wave", 10);
    system->SetAnimation(&wave);
    TraceLog trace;
    TestEntry run("run", 10);
    EXPECT_EQ(manager.LoadAnimation(system, "rig", &run), 0);
    EXPECT_EQ(manager.LoadAnimation(system, "ghost", &run), 0);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Can't open animation \"run\" for model \"rig\"\n",
                                                      "Can't open model \"ghost\"\n"}));
    // The tracks are those of the last animation loaded...
    EXPECT_EQ(system->FindNode("spine")->GetTrack()->GetRotationKeyCount(), 2);
    // ...until the system starts the missing one: reset, with its entry.
    system->SetAnimation(&run);
    EXPECT_EQ(system->FindNode("spine")->GetTrack()->GetRotationKeyCount(), 0);
    EXPECT_EQ(system->FindNode("spine")->GetTrack()->GetEntry(), &run);
    // No animation: every track reset.
    EXPECT_EQ(manager.LoadAnimation(system, "rig", nullptr), 1);
    EXPECT_EQ(system->FindNode("spine")->GetTrack()->GetEntry(), nullptr);
}

TEST_F(SystemFixture, TheRootIsScaledByTheStrideAndPlacedAgainstThePivot) {
    system->LoadSkeleton("rig");
    system->Resize(0, 0, 1);
    owner.height = 0.25f;
    owner.speedFactor = 2.0f;
    owner.pivot = {0, 0, 1};
    TestEntry wave("wave", 10);
    struct Case {
        float a, b, c;
        float scale;
    };
    // (A + (C - A) f3) / B with the root's f3 = 1; B = 0 leaves the track
    // position as it is.
    for (const Case& k : {Case{1, 2, 3, 1.5f}, Case{1, 4, 1, 0.25f}, Case{5, 0, 7, 1.0f}}) {
        wave.strideA = k.a;
        wave.strideB = k.b;
        wave.strideC = k.c;
        system->SetAnimation(&wave);
        system->SetTime(1.0f);
        system->Update();
        ExpectNear(system->GetRoot()->WorldPosition(), {0, 2 * k.scale, -2});
    }
    EXPECT_EQ(owner.askedHeight, 0.25f);
}

TEST_F(SystemFixture, PoseOfAChildUnderATurnedParent) {
    // A parent turned 90 degrees about z standing at (1, 0, 0) and a child
    // one unit along y from it, turned 90 degrees about x by its own track.
    CAnimationNode* parent = system->AddNode(nullptr, "parent", "");
    CAnimationNode* child = system->AddNode(nullptr, "child", "parent");
    system->FindRoot();
    child->SetBoneOffset({0, 1, 0});
    system->SetAnimation(nullptr);
    const std::vector<uint8_t> parentKeys = modelwriter::WriteTrackImage({kQuarterZ}, {{1, 0, 0}}, {});
    const std::vector<uint8_t> childKeys = modelwriter::WriteTrackImage({kQuarterX}, {}, {});
    ASSERT_TRUE(parent->GetTrack()->Load(parentKeys.data(), int32_t(parentKeys.size())));
    ASSERT_TRUE(child->GetTrack()->Load(childKeys.data(), int32_t(childKeys.size())));
    system->SetTime(0.0f);
    system->Update();
    // Position: the parent's position plus the offset turned by the parent:
    // (1, 0, 0) + (-1, 0, 0).
    ExpectNear(child->WorldPosition(), {0, 0, 0});
    // Rotation: the child's track rotation T = (c, c, 0, 0) on the left of
    // the parent's Q = (c, 0, 0, c), c = sqrt(1/2): w = t0q0 = 1/2,
    // x = t1q0 = 1/2, y = -t1q3 = -1/2, z = t0q3 = 1/2 (the other order would
    // give y = +1/2).
    ExpectNear(child->WorldRotation(), {0.5f, 0.5f, -0.5f, 0.5f});
}

namespace {

struct TimeCase {
    const char* what;
    uint32_t length;
    bool repeats;
    bool queued;
    float start;
    float advance;
    float time;         // expected
    bool queuedPlays;   // the queued entry became current
};

} // namespace

TEST_F(SystemFixture, TimeAndTheQueue) {
    system->LoadSkeleton("rig");
    const TimeCase cases[] = {
        {"repeating wraps", 10, true, false, 9, 3.5f, 2.5f, false},
        {"repeating to its end", 10, true, false, 9, 1, 10, false},
        {"repeating by whole lengths", 10, true, false, 9, 21, 10, false},
        {"repeating, far ahead", 16, true, false, 0, 16000004, 4, false},
        {"held", 10, false, false, 9, 3.5f, 10, false},
        {"queued", 10, true, true, 9, 3.5f, 2.5f, true},
        {"queued after a held one", 10, false, true, 9, 3.5f, 2.5f, true},
        {"zero length repeating holds", 0, true, false, 0, 5, 0, false},
        {"zero length held", 0, false, false, 0, 5, 0, false},
        {"repeating, infinitely far", 10, true, false, 0, std::numeric_limits<float>::infinity(), 10, false},
    };
    for (const TimeCase& k : cases) {
        SCOPED_TRACE(k.what);
        TestEntry idle("idle", k.length, k.repeats);
        TestEntry wave("wave", 20);
        system->ClearQueue();
        system->SetAnimation(&idle);
        if (k.queued) system->QueueAnimation(&wave);
        system->SetTime(k.start);
        system->AdvanceTime(k.advance);
        EXPECT_EQ(system->GetTime(), k.time);
        EXPECT_EQ(system->GetCurrentEntry(), k.queuedPlays ? &wave : &idle);
        EXPECT_EQ(system->GetQueueLength(), 0);
        // The queued entry's tracks are loaded when it starts.
        const CAnimationTrack* spine = system->FindNode("spine")->GetTrack();
        EXPECT_EQ(spine->GetEntry(), k.queuedPlays ? &wave : &idle);
        EXPECT_EQ(spine->GetRotationKeyCount(), k.queuedPlays ? 2 : 0);
        system->SetAnimation(nullptr);
    }
}

TEST_F(SystemFixture, TheDirtyFlag) {
    system->LoadSkeleton("rig");
    TestEntry idle("idle", 10);
    system->SetAnimation(&idle);
    system->SetTime(4.0f);
    system->Update();
    EXPECT_FALSE(system->IsDirty());
    system->SetTime(4.0f);
    EXPECT_FALSE(system->IsDirty());
    system->SetTime(4.5f);
    EXPECT_TRUE(system->IsDirty());
    system->Update();

    // A held entry stays clean at its end.
    system->SetTime(12.0f);
    EXPECT_EQ(system->GetTime(), 10.0f);
    system->Update();
    system->SetTime(10.0f);
    EXPECT_FALSE(system->IsDirty());

    // A queued entry starts on the next call even at the same time.
    system->Update();
    TestEntry wave("wave", 20);
    system->SetAnimation(nullptr);
    system->QueueAnimation(&wave);
    system->Update();
    system->SetTime(0.0f);
    EXPECT_EQ(system->GetCurrentEntry(), &wave);
    EXPECT_TRUE(system->IsDirty());
}

TEST_F(SystemFixture, ReleasingTheSystemLetsEverythingGo) {
    system->LoadSkeleton("rig");
    CFigure* spine = Figure("spine");
    system->AttachObject(spine);
    TestEntry wave("wave", 10);
    system->SetAnimation(&wave);
    EXPECT_EQ(spine->GetRefCount(), 2);
    system->Release();
    EXPECT_EQ(spine->GetRefCount(), 1);
    EXPECT_EQ(manager.GetPoolCount(CFigureManager::kAnimationNode), 6);
    EXPECT_EQ(manager.GetPoolCount(CFigureManager::kAnimationTrack), 6);
    EXPECT_EQ(manager.GetPoolCount(CFigureManager::kAnimationSystem), 1);
    spine->Release();

    // A system taken from the pool starts empty.
    system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystem, -1));
    ASSERT_NE(system, nullptr);
    system->AddRef();
    EXPECT_TRUE(system->GetNodes().empty());
    EXPECT_EQ(system->GetRoot(), nullptr);
    EXPECT_EQ(system->GetSystemOwner(), nullptr);
    EXPECT_TRUE(system->IsDirty());
    // Pooled nodes come back clean, without the bones of the skeleton they
    // served before (the spine's is the second in the pool).
    system->SetSystemOwner(&owner);
    for (const char* name : {"x", "y"}) {
        CAnimationNode* node = system->AddNode(nullptr, name, "");
        EXPECT_EQ(node->GetTrack(), nullptr);
        EXPECT_TRUE(node->GetChildren().empty());
        EXPECT_EQ(node->GetBoneOffset(), CVector());
    }
    EXPECT_EQ(manager.GetPoolSize(CFigureManager::kAnimationNode), 4);
}
