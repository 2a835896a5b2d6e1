/*
 * Builds bone skeletons and animation nodes from small files made in memory, then checks the tree,
 * the rest pose, the attaching of figures and the byte layout of keys. The helpers write name
 * pairs, bones and node files, WriteBoneFigures packs them into one archive, and the fixture opens
 * it in a figure manager, so that tests reach the data by entry name. Nodes belong to the
 * skeleton: Reset and a new load drop them, so a node pointer must not be kept across either.
 * Figures are counted by hand, and the tests follow these counts through attaching, replacing and
 * deleting.
 */
#include "models/bone_node.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "models/figure.h"
#include "models/figure_manager.h"
#include "animation_test_support.h"
#include "models_test_support.h"
#include "support/fatal_trap.h"

using testing_support::FatalTextOf;

namespace {

using models_test::ExpectNear;
using models_test::kQuarterX;
using models_test::kQuarterZ;

// Variant k of a bone record: (k, 10 k, 100 k).
std::vector<uint8_t> Bone(int variants) {
    // The three components grow at different rates, so an offset read back tells which point was
    // chosen and that no component was swapped: (3, 30, 300) can only be point 3.
    std::vector<CVector> v;
    for (int k = 0; k < variants; ++k) v.emplace_back(float(k), 10.0f * k, 100.0f * k);
    return modelwriter::WriteBoneRecord(v);
}

// Copies the bytes out, so that the result outlives the local stream it was written through.
std::vector<uint8_t> Bytes(const CMemoryStream& stream) {
    return {stream.GetData(), stream.GetData() + stream.GetSize()};
}

// A node file written key by key through a stream: start turned about z at
// (1, 2, 3), two base offsets, 30 frames, two rotation keys, one position
// key, one vertex change.
std::vector<uint8_t> NodeFile() {
    CMemoryStream out;
    // The quaternion goes out as w, x, y, z, followed by the position. MakingANodeFromItsFiles
    // expects these values back, so the order here has to match what the node reads.
    for (float f : {kQuarterZ.w, kQuarterZ.x, kQuarterZ.y, kQuarterZ.z, 1.0f, 2.0f, 3.0f}) out.WriteFloat(f);
    // Every list follows its own count. The count is in vectors, not floats: 2 here announces the
    // six floats of the next line.
    out.WriteInt32(2);
    for (float f : {4.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f}) out.WriteFloat(f);
    out.WriteInt32(30);
    out.WriteInt32(2);
    // The first key turns about x while the start rotation turns about z, so a test can tell which
    // of the two a pose was taken from.
    CBoneNode::WriteKey(out, SRotationKey{0, 10, kQuarterX, {0, 0, 1}, 0.5f});
    CBoneNode::WriteKey(out, SRotationKey{10, 30, CQuaternion(), {1, 0, 0}, 0.0f});
    out.WriteInt32(1);
    CBoneNode::WriteKey(out, SPositionKey{0, 30, {6, 0, 0}, {0, 0.1f, 0}});
    out.WriteInt32(1);
    CBoneNode::WriteKey(out, SVertexChange{3, 4, {{0, 0, 7}}});
    return Bytes(out);
}

// A node file with nothing but one rotation key.
std::vector<uint8_t> OneKeyFile(const CQuaternion& rotation) {
    CMemoryStream out;
    for (float f : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) out.WriteFloat(f);
    // In the order NodeFile uses: no base offsets, 1 frame, 1 rotation key. The key has to follow
    // its count directly.
    for (int32_t word : {0, 1, 1}) out.WriteInt32(word);
    CBoneNode::WriteKey(out, SRotationKey{0, 1, rotation, {1, 0, 0}, 0});
    // The counts of position keys and vertex changes stand in the file even when they are zero.
    for (int32_t word : {0, 0}) out.WriteInt32(word);
    return Bytes(out);
}

// Each node names the one before it as its parent, and n0 names none: Chain(3) gives (n0, ""),
// (n1, n0), (n2, n1). Parents come ahead of their children, which the loader needs to link them.
std::vector<uint8_t> Chain(int length) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < length; ++i) pairs.emplace_back("n" + std::to_string(i), i ? "n" + std::to_string(i - 1) : "");
    return modelwriter::WriteNamePairs(pairs);
}

std::string WriteBoneFigures() {
    // A node file is found as prefix, node name and animation name plus ".ani", a bone file as
    // prefix and node name plus ".bon". Two entries are there to be refused, "cut" as a skeleton
    // and "unithandwalk.ani" as a node file, and "unithand.bon" has eight points where
    // "unitarm.bon" has six. In "skel", hand comes before its parent and x occurs twice, for the
    // linking rules.
    const std::vector<reswriter::ArchiveEntry> figures = {
        {"pair", modelwriter::WriteNamePairs({{"a", ""}, {"b", "a"}})},
        {"skel", modelwriter::WriteNamePairs({{"root", ""},
                                              {"hand", "finger"},
                                              {"arm", "root"},
                                              {"finger", "arm"},
                                              {"x", "root"},
                                              {"x", "root"},
                                              {"nail", "x"}})},
        {"cut", {1, 0, 0, 0, 9}},
        {"unitarmwalk.ani", NodeFile()},
        {"unitarm.bon", Bone(6)},
        {"unithand.bon", Bone(8)},
        {"unithandwalk.ani", {1, 2, 3}},
    };
    return models_test::WriteArchiveFile("bonenodes/figures.res", figures);
}

// Gives each test a manager with the archive open and an empty skeleton. Tests that attach figures
// reset the skeleton themselves, because they check the counts that this gives back.
struct BoneFixture : testing::Test {
    void SetUp() override {
        // Being static, the path is made by the first test that runs; later tests open the file
        // already written.
        static const std::string path = WriteBoneFigures();
        manager.AddArchive(path);
    }
    void TearDown() override { manager.Destroy(); }

    // Takes one count on behalf of the caller, who must Release the figure. A figure held by the
    // test alone therefore shows a count of 1, and one that hangs on a node as well shows 2.
    CFigure* Figure(const std::string& name) {
        CFigure* figure = manager.CreateFigure("", name, true);
        figure->AddRef();
        return figure;
    }

    // Members are destroyed in reverse order: the skeleton goes first, then the manager, and the
    // pipeline scope outlives both.
    models_test::PipelineScope scope;
    CFigureManager manager;
    CBoneSkeleton skeleton;
};

} // namespace

TEST_F(BoneFixture, ASkeletonFileBuildsTheTree) {
    EXPECT_EQ(manager.LoadSkeleton(skeleton, "pair"), 1);
    ASSERT_NE(skeleton.GetRoot(), nullptr);
    EXPECT_EQ(skeleton.GetRoot()->GetName(), "a");
    ASSERT_EQ(skeleton.GetRoot()->GetChildCount(), 1);
    EXPECT_EQ(skeleton.GetRoot()->GetChild(0)->GetName(), "b");
    EXPECT_EQ(skeleton.GetRoot()->GetChild(0)->GetParent(), skeleton.GetRoot());
    EXPECT_EQ(skeleton.GetRoot()->GetChild(0)->GetSkeleton(), &skeleton);

    // Loading again starts afresh.
    EXPECT_EQ(manager.LoadSkeleton(skeleton, "skel"), 1);
    const std::vector<CBoneNode*>& nodes = skeleton.GetNodes();
    // One node per pair, duplicates included: the two entries named x give two nodes, in file
    // order.
    ASSERT_EQ(nodes.size(), 7u);
    CBoneNode* root = skeleton.GetRoot();
    EXPECT_EQ(root, nodes[0]);
    // The children are arm and both nodes named x. The hand is not among them, and finger hangs
    // below arm.
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0), nodes[2]);
    // A parent named later leaves the node outside the tree.
    EXPECT_EQ(nodes[1]->GetName(), "hand");
    EXPECT_EQ(nodes[1]->GetParent(), nullptr);
    EXPECT_EQ(nodes[3]->GetParent(), nodes[2]);
    // The latest node of the parent's name takes the child.
    EXPECT_EQ(nodes[6]->GetParent(), nodes[5]);
    EXPECT_EQ(nodes[4]->GetChildCount(), 0);
}

TEST_F(BoneFixture, MissingOrBrokenSkeletonFilesEndTheProgram) {
    // The trap hands back the fatal text instead of letting the program end. The wording keeps an
    // entry that is not found ("load") apart from one that is found but malformed ("read").
    EXPECT_EQ(FatalTextOf([&] { manager.LoadSkeleton(skeleton, "ghost"); }),
              "CFigureManager::LoadSkeleton.\n Can't load skeleton file ghost\n");
    EXPECT_EQ(FatalTextOf([&] { manager.LoadSkeleton(skeleton, "cut"); }),
              "CFigureManager::LoadSkeleton.\n Can't read skeleton file cut\n");
}

TEST_F(BoneFixture, ResetClearAndTheRestPoseOfAnEmptySkeleton) {
    // A skeleton starts at time -1. Showing the rest pose sets it to 0 even when there is no root
    // to pose.
    EXPECT_EQ(skeleton.GetTime(), -1.0);
    skeleton.ShowRestPose();
    EXPECT_EQ(skeleton.GetTime(), 0.0);
    EXPECT_EQ(skeleton.GetRoot(), nullptr);
    // Nothing to attach and nothing to attach it to still counts as success.
    EXPECT_EQ(skeleton.AttachObjects({}), 1);

    manager.LoadSkeleton(skeleton, "pair");
    // Added by hand, since Reset has to empty this list along with the nodes.
    skeleton.AnimationNames().push_back("walk");
    EXPECT_EQ(skeleton.Reset(), 1);
    // The name goes back to the word "none", not to an empty string.
    EXPECT_EQ(skeleton.GetName(), "none");
    EXPECT_EQ(skeleton.GetRoot(), nullptr);
    EXPECT_TRUE(skeleton.GetNodes().empty());
    EXPECT_TRUE(skeleton.AnimationNames().empty());

    CFigure owner;
    // The owner is a local and dies before the fixture's skeleton does, so the pointer must be out
    // of the skeleton by the end of the test; Clear sees to that.
    skeleton.SetOwner(&owner);
    manager.LoadSkeleton(skeleton, "pair");
    skeleton.Clear();
    EXPECT_EQ(skeleton.GetOwner(), nullptr);
    EXPECT_TRUE(skeleton.GetNodes().empty());
}

TEST_F(BoneFixture, RestPoseOfAChildUnderATurnedParent) {
    // The root turned 90 degrees about z by its first key; its bone offset
    // turned with it puts it at (1, 0, 0). The child lies one unit along y
    // from it and is turned 90 degrees about x by its own first key.
    CBoneNode* top = skeleton.AddNode("parent", "");
    // The parent is added first, the same order that a skeleton file has to keep.
    CBoneNode* below = skeleton.AddNode("child", "parent");
    const std::vector<uint8_t> zFile = OneKeyFile(kQuarterZ);
    ASSERT_TRUE(top->Load(zFile.data(), int32_t(zFile.size())));
    const std::vector<uint8_t> xFile = OneKeyFile(kQuarterX);
    ASSERT_TRUE(below->Load(xFile.data(), int32_t(xFile.size())));
    // A quarter turn about z takes y to -x. The root's (0, -1, 0) thus becomes (1, 0, 0), and the
    // child's (0, 1, 0) becomes (-1, 0, 0), which brings the child back to the origin.
    top->SetBoneOffset({0, -1, 0});
    below->SetBoneOffset({0, 1, 0});
    skeleton.ShowRestPose();
    ExpectNear(top->GetWorldPosition(), {1, 0, 0});
    // Position: (1, 0, 0) plus (0, 1, 0) turned by the parent: (0, 0, 0).
    ExpectNear(below->GetWorldPosition(), {0, 0, 0});
    // Rotation P (x) K with P = (c, 0, 0, c), K = (c, c, 0, 0):
    // w = p0k0 = 1/2, x = p0k1 = 1/2, y = p3k1 = 1/2, z = p3k0 = 1/2 (the
    // other order would give y = -1/2).
    ExpectNear(below->GetWorldRotation(), {0.5f, 0.5f, 0.5f, 0.5f});
    // The rest pose leaves both cursors at the start, even for the child's empty list of vertex
    // changes.
    EXPECT_EQ(below->GetRotationCursor(), 0);
    EXPECT_EQ(below->GetVertexChangeCursor(), 0);
}

TEST_F(BoneFixture, AttachingTakesTheFirstFigureOfTheName) {
    manager.LoadSkeleton(skeleton, "skel");
    for (CBoneNode* node : skeleton.GetNodes()) node->ResetKeys();
    skeleton.GetNodes()[2]->SetBoneOffset({0, 0, 2});
    CFigure* first = Figure("arm");
    CFigure* second = Figure("arm");
    CFigure* hand = Figure("hand");
    // Both arms fit the same node, so the order of the list decides. Only the figure that is taken
    // gains a count.
    EXPECT_EQ(skeleton.AttachObjects({first, second, hand}), 1);
    EXPECT_EQ(skeleton.GetNodes()[2]->GetAttached(), first);
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(second->GetRefCount(), 1);
    // The hand's node lies outside the tree and takes nothing.
    EXPECT_EQ(skeleton.GetNodes()[1]->GetAttached(), nullptr);
    EXPECT_EQ(hand->GetRefCount(), 1);

    // The rest pose moves the figure; nodes without a figure keep none.
    skeleton.ShowRestPose();
    ExpectNear(first->LocalPosition(), {0, 0, 2});

    // Attaching anew keeps one count per node.
    EXPECT_EQ(skeleton.AttachObjects({second}), 1);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    // Deleting the nodes gives the count back without releasing.
    skeleton.Reset();
    EXPECT_EQ(second->GetRefCount(), 1);
    // Each figure is back to the single count taken in Figure, so one Release apiece is due.
    for (CFigure* figure : {first, second, hand}) figure->Release();
}

TEST_F(BoneFixture, TheRestPoseHandsTheBaseOffsetsToTheFigure) {
    CBoneNode* arm = skeleton.AddNode("arm", "");
    // The animation name must be set before the node is made, because the name of the node file is
    // built from it. Without it the node would get identity keys and no base offsets to hand on.
    arm->SetAnimation("walk");
    EXPECT_EQ(manager.MakeAnimationNode(arm, "unit", 0, 0, 1), 1);
    CFigure* figure = Figure("arm");
    skeleton.AttachObjects({figure});
    skeleton.ShowRestPose();
    // These are the two base offsets of NodeFile, (4, 0, 0) and (5, 0, 0). Its vertex change,
    // which has a single offset, plays no part in the rest pose.
    ASSERT_EQ(figure->GetVertexOffsets().GetSize(), 2);
    ExpectNear(figure->GetVertexOffsets()[1], {5, 0, 0});
    // The figure is turned by the first rotation key, about x, and not by the start rotation about
    // z.
    ExpectNear(figure->LocalOrientation(), kQuarterX);
    skeleton.Reset();
    figure->Release();
}

TEST_F(BoneFixture, MakingANodeFromItsFiles) {
    CBoneNode node;
    node.SetName("arm");
    node.SetAnimation("walk");
    EXPECT_EQ(manager.MakeAnimationNode(&node, "unit", 0, 0, 1), 1);
    EXPECT_EQ(node.GetPrefix(), "unit");
    EXPECT_EQ(node.GetFrames(), 30);
    ASSERT_EQ(node.GetRotationKeys().size(), 2u);
    EXPECT_EQ(node.GetRotationKeys()[1].startFrame, 10);
    ASSERT_EQ(node.GetPositionKeys().size(), 1u);
    ExpectNear(node.GetPositionKeys()[0].movement, {0, 0.1f, 0});
    ASSERT_EQ(node.GetVertexChanges().size(), 1u);
    ExpectNear(node.GetVertexChanges()[0].offsets[0], {0, 0, 7});
    ExpectNear(node.GetStartRotation(), kQuarterZ);
    ExpectNear(node.GetStartPosition(), {1, 2, 3});
    ASSERT_EQ(node.GetCurrentOffsets().size(), 2u);
    ExpectNear(node.GetCurrentOffsets()[0], {4, 0, 0});
    // The six-point bone for (0, 0, 1): point 3.
    ExpectNear(node.GetBoneOffset(), {3, 30, 300});
    EXPECT_EQ(node.GetFactor(2), 1.0f);

    // Resizing reads the bone file again for the new factors. With (1, 1, 0) it arrives at point
    // 2, hence (2, 20, 200).
    EXPECT_EQ(manager.ResizeAnimationNode(&node, 1, 1, 0), 1);
    ExpectNear(node.GetBoneOffset(), {2, 20, 200});
    EXPECT_EQ(node.GetFactor(0), 1.0f);

    // Without a node file of the animation: one identity key of each kind.
    CBoneNode still;
    still.SetName("arm");
    EXPECT_EQ(manager.MakeAnimationNode(&still, "unit", 0, 0, 0), 1);
    ASSERT_EQ(still.GetRotationKeys().size(), 1u);
    EXPECT_EQ(still.GetRotationKeys()[0].endFrame, 1);
    EXPECT_EQ(still.GetRotationKeys()[0].rotation, CQuaternion());
    ExpectNear(still.GetRotationKeys()[0].axis, {1, 0, 0});
    ASSERT_EQ(still.GetPositionKeys().size(), 1u);
    ExpectNear(still.GetPositionKeys()[0].position, {0, 0, 0});
    // With no animation name set there is nothing to load, which is answered by 0 and is not
    // fatal.
    EXPECT_EQ(manager.LoadNodeAnimation(&still), 0);
    still.SetAnimation("walk");
    EXPECT_EQ(manager.LoadNodeAnimation(&still), 1);
    // The keys of the file replace the identity key instead of joining it: two keys, not three.
    EXPECT_EQ(still.GetRotationKeys().size(), 2u);

    // A null node is answered by 0 in all three methods, before any file could be found missing
    // and end the program.
    EXPECT_EQ(manager.MakeAnimationNode(nullptr, "unit", 0, 0, 0), 0);
    EXPECT_EQ(manager.LoadNodeAnimation(nullptr), 0);
    EXPECT_EQ(manager.ResizeAnimationNode(nullptr, 0, 0, 0), 0);
}

TEST_F(BoneFixture, BrokenNodeFilesAndOtherBoneSizes) {
    std::vector<std::string> trace;
    // The hook refers to the local trace, so the previous hook has to be put back before this test
    // returns.
    TraceWarningHook previous = SetTraceWarningHook([&](const std::string& text) { trace.push_back(text); });
    CBoneNode hand;
    hand.SetName("hand");
    hand.SetAnimation("walk");
    // A value that no point of the bone file has, so an offset left alone can be told from one
    // that was read.
    hand.SetBoneOffset({9, 9, 9});
    // Making the node still succeeds: files of the wrong shape only give warnings, whereas a bone
    // file that is not there ends the program.
    EXPECT_EQ(manager.MakeAnimationNode(&hand, "unit", 0, 0, 0), 1);
    // A malformed node file counts as none; a bone of eight corners cannot
    // be read by these nodes and leaves the offset.
    EXPECT_EQ(hand.GetRotationKeys().size(), 1u);
    ExpectNear(hand.GetBoneOffset(), {9, 9, 9});
    EXPECT_EQ(manager.LoadNodeAnimation(&hand), 0);
    EXPECT_EQ(trace.size(), 3u);
    SetTraceWarningHook(previous);
}

TEST_F(BoneFixture, MissingBoneFilesEndTheProgram) {
    CBoneNode leg;
    leg.SetName("leg");
    // The bone file is the one a node can't do without. The two texts differ in more than the
    // method: only the first puts the file name in quotes.
    EXPECT_EQ(FatalTextOf([&] { manager.MakeAnimationNode(&leg, "unit", 0, 0, 0); }),
              "CFigureManager::MakeAnimationNode.\n Can't load bone file \"unitleg.bon\"\n");
    EXPECT_EQ(FatalTextOf([&] { manager.ResizeAnimationNode(&leg, 0, 0, 0); }),
              "CFigureManager::ResizeAnimationNode.\n Can't load bone file unitleg.bon\n");
}

TEST_F(BoneFixture, ADeepChainIsWalkedAndDeletedWithoutRecursion) {
    // One chain of 100000 nodes: a walk or a deletion that called itself once per level could run
    // out of stack at this depth.
    manager.AddArchive(models_test::WriteArchiveFile("bonenodes/deep.res", {{"deep", Chain(100000)}}));
    manager.LoadSkeleton(skeleton, "deep");
    ASSERT_EQ(skeleton.GetNodes().size(), 100000u);
    for (CBoneNode* node : skeleton.GetNodes()) node->SetBoneOffset({0, 0, 1});
    skeleton.ShowRestPose();
    // Each node adds 1 to z and none is turned, so the last lies at 100000. A float holds whole
    // numbers of this size exactly, so no rounding builds up on the way.
    ExpectNear(skeleton.GetNodes().back()->GetWorldPosition(), {0, 0, 100000});
    skeleton.Reset();
    EXPECT_TRUE(skeleton.GetNodes().empty());
}

TEST(BoneKeys, ThroughAStreamFieldByField) {
    CMemoryStream stream;
    const SRotationKey rotation{1, 2, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 0}, 0.25f};
    const SPositionKey position{3, 4, {1, 2, 3}, {4, 5, 6}};
    const SVertexChange change{5, 6, {{1, 1, 1}, {2, 2, 2}}};
    CBoneNode::WriteKey(stream, rotation);
    CBoneNode::WriteKey(stream, position);
    CBoneNode::WriteKey(stream, change);
    // A rotation key has two frames and eight floats, 40 bytes; a position key two frames and six
    // floats, 32. A vertex change has two frames and a count, 12 bytes, and then 12 for each
    // offset, here 24.
    EXPECT_EQ(stream.GetSize(), 40 + 32 + 12 + 24);
    // Start frame first, little-endian.
    EXPECT_EQ(stream.GetData()[0], 1);
    EXPECT_EQ(stream.GetData()[4], 2);

    // Writing leaves the position at the end. The records carry no mark of their kind, so they
    // must be read in the order they were written.
    stream.Seek(0);
    SRotationKey r;
    SPositionKey p;
    SVertexChange c;
    ASSERT_TRUE(CBoneNode::ReadKey(stream, r));
    ASSERT_TRUE(CBoneNode::ReadKey(stream, p));
    ASSERT_TRUE(CBoneNode::ReadKey(stream, c));
    EXPECT_EQ(r.rotation, rotation.rotation);
    EXPECT_EQ(r.angle, 0.25f);
    ExpectNear(p.movement, {4, 5, 6});
    EXPECT_EQ(c.endFrame, 6);
    ASSERT_EQ(c.offsets.size(), 2u);
    ExpectNear(c.offsets[1], {2, 2, 2});

    // Short records and impossible counts are refused and leave the key.
    const std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    CMemoryStream cut;
    // One byte short of the 40 that a rotation key takes.
    cut.Assign(bytes.data(), 39);
    EXPECT_FALSE(CBoneNode::ReadKey(cut, r));
    EXPECT_EQ(r.startFrame, 1);
    CMemoryStream huge;
    huge.WriteInt32(0);
    huge.WriteInt32(0);
    // Read as a count, this asks for about 24 GB of offsets from a stream with nothing left. It
    // has to be refused before the key's own list is touched, so the two offsets read earlier
    // remain.
    huge.WriteInt32(0x7FFFFFFF);
    huge.Seek(0);
    EXPECT_FALSE(CBoneNode::ReadKey(huge, c));
    EXPECT_EQ(c.offsets.size(), 2u);
}
