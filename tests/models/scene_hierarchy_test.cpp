// The hierarchy step: initial pose from the first keys, meshes into node
// space, the bone node tree and the per-frame baking against the parents.
#include "models/scene_hierarchy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fatal_trap.h"
#include "models/fake_figure.h"

namespace {

using testing_support::FatalTextOf;

// Float precision only, which is why results built from it are compared with a tolerance.
constexpr float kPi = 3.14159265f;

// An object at frames 0 .. frames - 1: position (f, 0, 0) and a turn of
// f * step about z.
CSceneObject Object(const std::string& name, const std::string& parent, int frames, float step) {
    // An empty parent name makes a top-level object. The turns are absolute, so with a step of 0.3
    // the key of frame 2 holds 0.6; the resolve step has to derive the differences itself.
    CSceneObject o;
    o.name = name;
    o.parentName = parent;
    for (int f = 0; f < frames; ++f) {
        o.positionKeys.push_back({f, 0, CVector(float(f), 0.0f, 0.0f)});
        o.rotationKeys.push_back({f, 0, f * step, CVector(0.0f, 0.0f, 1.0f)});
    }
    return o;
}

// Compares component by component, so a quaternion and its negative count as different. The tests
// that use it therefore pin the sign too.
void ExpectNear(const CQuaternion& a, const CQuaternion& b) {
    EXPECT_NEAR(a.w, b.w, 1e-5f);
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(SceneHierarchy, OneObjectBakesEveryFrame) {
    // Ten keys cover frames 0 to 9, and the resolve call takes the last frame number, 9, not the
    // number of keys.
    CSceneObjectList objects{Object("hip", "", 10, 0.1f)};
    CFakeFigureList meshes;
    meshes.push_back(std::make_unique<CFakeFigure>());
    // The name ties the mesh to its object.
    meshes[0]->name = "hip";
    CBoneSkeleton skeleton;
    ASSERT_EQ(ResolveNodesAMF(meshes, objects, 9, skeleton), 1);
    CBoneNode* root = skeleton.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "hip");
    EXPECT_EQ(root->GetFrames(), 9);
    ASSERT_EQ(root->GetRotationKeys().size(), 10u);
    // Nodes keep the inverse of the object's turn: frame 3, turned by 0.3, is stored as -0.3 about
    // z.
    for (int f = 0; f < 10; ++f)
        ExpectNear(root->GetRotationKeys()[f].rotation, CQuaternion::FromAxisAngle(CVector(0, 0, 1), -0.1f * f));
    // Every key but the last holds the step to the next one.
    for (int f = 0; f < 9; ++f) EXPECT_NEAR(root->GetRotationKeys()[f].angle, 0.1f, 1e-4f);
    // The last key has no successor to step to and keeps its own absolute angle, 9 * 0.1 = 0.9.
    EXPECT_NEAR(root->GetRotationKeys()[9].angle, 0.9f, 1e-6f);
    // The movement is the way to the next key: from x = 3 to x = 4 gives 1.
    EXPECT_NEAR(root->GetPositionKeys()[3].movement.x, 1.0f, 1e-6f);
    // One record fewer than there are keys, matching the last frame number passed in.
    ASSERT_EQ(objects[0].frameRecords.size(), 9u);
    EXPECT_EQ(objects[0].frameRecords[0].position, CVector());
    EXPECT_EQ(objects[0].frameRecords[1].rotation, CQuaternion());
}

TEST(SceneHierarchy, ChildTurningWithItsParentGetsIdentityKeys) {
    // Both objects turn by the same angle at each frame, so nothing is left of the leg's turn once
    // the parent's is taken out.
    CSceneObjectList objects{Object("hip", "", 4, 0.3f), Object("leg", "hip", 4, 0.3f)};
    // Only the first key is moved. At later frames the leg stands where the hip stands, for
    // example both at (2, 0, 0) in frame 2, which gives the relative position zero expected below.
    objects[1].positionKeys[0].position = CVector(0, 2, 0);
    CFakeFigureList meshes;
    CBoneSkeleton skeleton;
    ResolveNodesAMF(meshes, objects, 3, skeleton);
    ASSERT_EQ(skeleton.GetNodes().size(), 2u);
    CBoneNode* leg = skeleton.GetRoot()->GetChild(0);
    EXPECT_EQ(leg->GetName(), "leg");
    for (const SRotationKey& key : leg->GetRotationKeys()) ExpectNear(key.rotation, CQuaternion());
    // Leaves out the last key, which holds an absolute angle instead of a step. Writing i + 1 <
    // size also avoids the wrap of size - 1 for an empty list.
    for (size_t i = 0; i + 1 < leg->GetRotationKeys().size(); ++i) {
        // A step of zero has no axis of its own; (1, 0, 0) with an angle of exactly 0 is the fixed
        // answer.
        EXPECT_EQ(leg->GetRotationKeys()[i].axis, CVector(1, 0, 0));
        EXPECT_EQ(leg->GetRotationKeys()[i].angle, 0.0f);
    }
    // Relative to the parent: start position and bone offset.
    EXPECT_EQ(leg->GetStartPosition(), CVector(0, 2, 0));
    EXPECT_EQ(leg->GetBoneOffset(), CVector(0, 2, 0));
    EXPECT_EQ(leg->GetPositionKeys()[0].position, CVector(0, 2, 0));
    EXPECT_EQ(leg->GetPositionKeys()[2].position, CVector(0, 0, 0));
    // No frame records without meshes.
    EXPECT_TRUE(objects[0].frameRecords.empty());
}

TEST(SceneHierarchy, MeshMovesIntoNodeSpace) {
    CSceneObjectList objects{Object("hip", "", 2, 0.0f)};
    objects[0].positionKeys[0].position = CVector(5, 6, 7);
    objects[0].rotationKeys[0] = {0, 0, kPi / 2, CVector(0, 0, 1)};
    CFakeFigureList meshes;
    meshes.push_back(std::make_unique<CFakeFigure>());
    meshes[0]->name = "hip";
    // This vertex lies on the object's own position, so it must land on the origin exactly,
    // whatever the turn.
    meshes[0]->positions.Add(CVector(5, 6, 7));
    meshes[0]->positions.Add(CVector(6, 6, 7));
    CBoneSkeleton skeleton;
    ResolveNodesAMF(meshes, objects, 1, skeleton);
    EXPECT_EQ(meshes[0]->positions[0], CVector(0, 0, 0));
    // The second vertex is (1, 0, 0) away from the object's position. The quarter turn about z
    // takes that to (0, 1, 0).
    EXPECT_NEAR(meshes[0]->positions[1].y, 1.0f, 1e-6f);
    // The object keeps the inverse turn as its initial orientation.
    ExpectNear(objects[0].frameRecords[0].rotation, CQuaternion::FromAxisAngle(CVector(0, 0, 1), -kPi / 2));
}

TEST(SceneHierarchy, MorphKeysAreSampledPerFrame) {
    CSceneObjectList objects{Object("blob", "", 6, 0.0f)};
    // Two keys four frames apart: frame 1 lies a quarter of the way and gets 4 * 1 / 4 = 1. Frame
    // 5 is past the last key and holds its value, 4.
    objects[0].morphKeys = {{0, {CVector(0, 0, 0)}}, {4, {CVector(4, 0, 0)}}};
    CFakeFigureList meshes;
    CBoneSkeleton skeleton;
    ResolveNodesAMF(meshes, objects, 5, skeleton);
    const auto& changes = skeleton.GetRoot()->GetVertexChanges();
    ASSERT_EQ(changes.size(), 6u);
    const float expected[] = {0, 1, 2, 3, 4, 4};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(changes[n].startFrame, n);
        EXPECT_FLOAT_EQ(changes[n].offsets[0].x, expected[n]) << n;
    }
    // One base offset for the single vertex of the morph keys.
    EXPECT_EQ(skeleton.GetRoot()->GetBaseOffsets().size(), 1u);
}

TEST(SceneHierarchy, StepsAreFlippedToTheShortArc) {
    // A turn of 1.5 pi per frame is a step of 0.5 pi the other way.
    CSceneObjectList objects{Object("hip", "", 2, 1.5f * kPi)};
    CFakeFigureList meshes;
    CBoneSkeleton skeleton;
    ResolveNodesAMF(meshes, objects, 1, skeleton);
    const SRotationKey& step = skeleton.GetRoot()->GetRotationKeys()[0];
    EXPECT_NEAR(step.angle, 0.5f * kPi, 1e-4f);
    // The stored turns are inverse, so the step is -1.5 pi about z, the same as +0.5 pi. That is
    // why the axis still points along +z.
    EXPECT_NEAR(step.axis.z, 1.0f, 1e-5f);
}

TEST(SceneHierarchy, LateFirstRotationKeepsTheIdentity) {
    CSceneObjectList objects{Object("hip", "", 4, 0.2f)};
    // A first rotation after frame 0 is accepted, whereas a first position after frame 0 is fatal,
    // as the fault table below shows.
    objects[0].rotationKeys[0].frame = 3;
    CFakeFigureList meshes;
    meshes.push_back(std::make_unique<CFakeFigure>());
    meshes[0]->name = "hip";
    CBoneSkeleton skeleton;
    ResolveNodesAMF(meshes, objects, 3, skeleton);
    EXPECT_EQ(objects[0].frameRecords[0].rotation, CQuaternion());
}

TEST(SceneHierarchy, FaultsAreFatal) {
    // Each case damages a valid pair of objects in one way and names the exact text expected.
    struct Case {
        const char* what;
        std::function<void(CSceneObjectList&)> spoil;
        std::string text;
    };
    // The pair has keys for frames 0 and 1. Removing one rotation key leaves the leg with a single
    // key where the last frame, 1, needs two.
    const Case cases[] = {
        {"late first position", [](CSceneObjectList& o) { o[0].positionKeys[0].frame = 1; },
         "ResolveNodesAMF.\n This version requires start from position 0 !\n"},
        {"no position keys", [](CSceneObjectList& o) { o[1].positionKeys.clear(); },
         "ResolveNodesAMF.\n This version requires start from position 0 !\n"},
        {"short rotation track", [](CSceneObjectList& o) { o[1].rotationKeys.pop_back(); },
         "ResolveNodesAMF.\n Object \"leg\" has fewer keys than the scene has frames.\n"},
        {"no top level", [](CSceneObjectList& o) { o[0].parentName = "leg"; },
         "Can't find top-level object in hierarchy\n"},
        {"pivot", [](CSceneObjectList& o) { o[1].pivot = CVector(1, 0, 0.5f); },
         "node leg have NONULL pivot\nx = 1\ty = 0\tz = 0.5\n"},
        {"loop of repeated names",
         [](CSceneObjectList& o) {
             // The first object stays without a parent, so the search for a top level succeeds.
             // Children are found by name: "a" leads to "b", "b" to the second "a", and that one
             // to "b" again, which would go on forever without the check.
             o[0].name = "a";
             o[1].name = "b";
             o[1].parentName = "a";
             o.push_back(Object("a", "b", 2, 0.0f));
         },
         "ResolveNodesAMF.\n Object \"b\" is linked twice in hierarchy.\n"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the damage of one does not reach the next.
        CSceneObjectList objects{Object("hip", "", 2, 0.0f), Object("leg", "hip", 2, 0.0f)};
        c.spoil(objects);
        CFakeFigureList meshes;
        CBoneSkeleton skeleton;
        EXPECT_EQ(FatalTextOf([&] { ResolveNodesAMF(meshes, objects, 1, skeleton); }), c.text) << c.what;
    }
}

} // namespace

namespace {

TEST(SceneHierarchy3ds, ParentIndicesLinkInListOrder) {
    // a(-1) with children b (whose child is c) and d.
    CSceneObjectList objects;
    const int16_t parents[] = {-1, 0, 1, 0};
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        // The parent name stays empty for all four, so the links can only come from the indices.
        CSceneObject o = Object(names[i], "", 3, 0.0f);
        o.parentIndex = parents[i];
        o.positionKeys[0].position = CVector(1, 0, 0);
        objects.push_back(o);
    }
    // Replaces the key Object made for frame 0, turning a by a quarter about z; its children
    // inherit this turn.
    objects[0].rotationKeys[0] = {0, 0, kPi / 2, CVector(0, 0, 1)};
    CFakeFigureList meshes;
    meshes.push_back(std::make_unique<CFakeFigure>());
    ASSERT_EQ(ResolveNodes3DS(meshes, objects, 2), 1);
    ASSERT_EQ(objects[0].children.size(), 2u);
    // Children are pointers to the list's own elements, so the objects must stay in place for as
    // long as the links are used.
    EXPECT_EQ(objects[0].children[0], &objects[1]);
    EXPECT_EQ(objects[0].children[1], &objects[3]);
    ASSERT_EQ(objects[1].children.size(), 1u);
    EXPECT_EQ(objects[1].children[0], &objects[2]);
    // b stands at a's position plus its own turned back by a's orientation,
    // and takes a's turn on top of its own.
    EXPECT_NEAR(objects[1].initialPosition.x, 1.0f, 1e-5f);
    // The offset (1, 0, 0) turned back by a quarter is (0, -1, 0). Added to a's position (1, 0,
    // 0), it gives (1, -1, 0).
    EXPECT_NEAR(objects[1].initialPosition.y, -1.0f, 1e-5f);
    ExpectNear(objects[1].initialOrientation, CQuaternion::FromAxisAngle(CVector(0, 0, 1), kPi / 2));
    EXPECT_EQ(objects[2].frameRecords.size(), 2u);
    // The first record starts from the pose that already includes the parents above c, not from
    // c's own first key.
    EXPECT_EQ(objects[2].frameRecords[0].position, objects[2].initialPosition);

    // With a as its own parent no index is -1 any more, so there is no top-level object. This step
    // answers 0, where the AMF one raises a fatal message.
    objects[0].parentIndex = 0;
    EXPECT_EQ(ResolveNodes3DS(meshes, objects, 2), 0);
}

TEST(SceneHierarchy3ds, ChildFramesFollowTheParent) {
    CSceneObject parent = Object("a", "", 2, 0.0f);
    CSceneObject child = Object("b", "", 2, 0.0f);
    // Both need records for frames 0 and 1: baking frame 0 reads the first and writes the second.
    parent.frameRecords.assign(2, SSceneFrame{});
    child.frameRecords.assign(2, SSceneFrame{});
    // Only the parent is displaced, by 5 along x between its records, so the child at (0, 1, 0) is
    // expected to be carried to (5, 1, 0), plus its velocityCopy.
    parent.frameRecords[1].position = CVector(5, 0, 0);
    child.frameRecords[0].position = CVector(0, 1, 0);
    parent.children.push_back(&child);
    BakeChildFrames(parent, 0);
    // Neither moves by its own keys over this frame: the child keeps its
    // place relative to the parent.
    EXPECT_NEAR(child.frameRecords[1].position.x, 5.0f + child.velocityCopy.x, 1e-5f);
    EXPECT_NEAR(child.frameRecords[1].position.y, 1.0f + child.velocityCopy.y, 1e-5f);
    // Past the records nothing is written.
    BakeChildFrames(parent, 1);
    // Baking frame 1 would fill record 2, but there are only records 0 and 1. The list must not
    // grow.
    EXPECT_EQ(child.frameRecords.size(), 2u);
}

} // namespace
