// Writers of baked bone nodes: node files, track images and bone offsets.
#include "models/bone_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/memory_stream.h"
#include "support/fatal_trap.h"
#include "models/bone_node.h"
#include "models/model_files.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FatalTextOf;

// Hip (three frames, bone offset (1, 2, 3)) with one child, Knee, whose
// three vertex changes move one vertex.
struct Tree {
    Tree() {
        hip = skeleton.AddChildNode(nullptr, "Hip");
        knee = skeleton.AddChildNode(hip, "Knee");
        for (CBoneNode* node : {hip, knee}) {
            // Two frames go with three keys, because frames 0, 1 and 2 each have one.
            node->SetFrames(2);
            for (int f = 0; f < 3; ++f) {
                // Each key ends where the next one starts, and its rotation is the whole turn
                // reached at frame f, for example 0.2 radians at frame 2.
                node->RotationKeys().push_back(
                    {f, f + 1, CQuaternion::FromAxisAngle(CVector(0, 0, 1), 0.1f * f), CVector(0, 0, 1), 0.1f});
                node->PositionKeys().push_back({f, f + 1, CVector(float(f), 0, 0), CVector(1, 0, 0)});
            }
        }
        // The hip gets no vertex changes, so it covers the case of a node without vertex frames.
        for (int f = 0; f < 3; ++f) knee->VertexChanges().push_back({f, f + 1, {CVector(0, float(f), 0)}});
        // One current offset, matching the single vertex in each change.
        knee->CurrentOffsets().assign(1, CVector());
        hip->SetBoneOffset(CVector(1, 2, 3));
    }
    CBoneSkeleton skeleton;
    CBoneNode* hip;
    CBoneNode* knee;
};

// An existing folder is accepted and not emptied, so tests that look at the folder's contents need
// a name of their own.
std::filesystem::path Folder(const char* name) {
    auto folder = testing_support::TestTempDir() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed read is
    // recorded and the caller still gets a vector.
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
}

TEST(BoneExport, WholeAnimationNamesAndLayouts) {
    Tree tree;
    auto folder = Folder("whole");
    // The prefix carries its own separator, because the writers put the file name directly behind
    // it.
    std::string prefix = folder.string() + "\\";
    // With -1 the whole animation is written. One call on the hip also writes the knee, and the
    // names are looked for in lower case: Hip and Walk give hipwalk.
    WriteAnimationFiles(*tree.hip, prefix, "Walk", -1);
    WriteBoneFiles(*tree.hip, prefix);
    for (const char* name : {"hipwalk.ani", "hipwalk.ast", "hip.bon", "kneewalk.ani", "kneewalk.ast", "knee.bon"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    auto bone = Bytes(folder / "hip.bon");
    // Three 4-byte floats and no header: the bone offset (1, 2, 3), whose first value is read back
    // below.
    ASSERT_EQ(bone.size(), 12u);
    CMemoryStream boneStream;
    boneStream.Write(bone.data(), 12);
    boneStream.Seek(0);
    EXPECT_EQ(boneStream.ReadFloat(), 1.0f);

    // The node file reads back as it was.
    auto ani = Bytes(folder / "kneewalk.ani");
    CBoneNode back;
    ASSERT_TRUE(back.Load(ani.data(), int32_t(ani.size())));
    EXPECT_EQ(back.GetFrames(), 2);
    ASSERT_EQ(back.GetRotationKeys().size(), 3u);
    // Exact equality: the keys must survive writing and loading without any rounding.
    EXPECT_EQ(back.GetRotationKeys()[2].rotation, tree.knee->GetRotationKeys()[2].rotation);
    ASSERT_EQ(back.GetVertexChanges().size(), 3u);
    EXPECT_EQ(back.GetVertexChanges()[2].offsets[0], CVector(0, 2, 0));

    // The track image: one key per frame, and no vertex frames for the hip.
    STrackImage track;
    auto kneeAst = Bytes(folder / "kneewalk.ast");
    ASSERT_TRUE(ReadTrackImage(kneeAst.data(), int32_t(kneeAst.size()), track));
    EXPECT_EQ(track.rotationCount, 3);
    EXPECT_EQ(track.frameCount, 3);
    EXPECT_EQ(track.vertexCount, 1);
    EXPECT_EQ(track.Offset(1, 0), CVector(0, 1, 0));
    auto hipAst = Bytes(folder / "hipwalk.ast");
    // Reads into the same track as the knee did, so the zeros below also show that the earlier
    // counts of 3 and 1 are replaced.
    ASSERT_TRUE(ReadTrackImage(hipAst.data(), int32_t(hipAst.size()), track));
    EXPECT_EQ(track.frameCount, 0);
    EXPECT_EQ(track.vertexCount, 0);
    // 100 bytes: the rotation count, three 16-byte quaternions, the position count, three 12-byte
    // vectors, and the two counts for vertex frames, both zero here.
    EXPECT_EQ(hipAst.size(), size_t(4 + 3 * 16 + 4 + 3 * 12 + 8));
}

TEST(BoneExport, SplitWritesTheKeysUpToTheFrame) {
    Tree tree;
    tree.skeleton.ShowRestPose();
    CMemoryStream ani, ast;
    // Splitting at frame 1 keeps the keys that start at 0 and 1, two of the three, and the written
    // part is one frame long.
    SplitAnimation(*tree.knee, ani, ast, 1);
    SNodeAnimation part;
    ASSERT_TRUE(ReadNodeAnimation(ani.GetData(), ani.GetSize(), part));
    EXPECT_EQ(part.frames, 1);
    ASSERT_EQ(part.rotationKeys.size(), 2u);
    EXPECT_EQ(part.rotationKeys[1].startFrame, 1);
    EXPECT_EQ(part.positionKeys.size(), 2u);
    EXPECT_EQ(part.vertexChanges.size(), 2u);
    STrackImage track;
    ASSERT_TRUE(ReadTrackImage(ast.GetData(), ast.GetSize(), track));
    EXPECT_EQ(track.rotationCount, 2);
    EXPECT_EQ(track.frameCount, 2);

    // A frame no key starts at is fatal.
    tree.knee->RotationKeys()[1].endFrame = 3;
    // The second rotation key now runs from 1 to 3, so no rotation key ends at frame 2, though the
    // third still starts there. Splitting at 2 then stops with the node's name and the frame.
    CMemoryStream ani2, ast2;
    EXPECT_EQ(FatalTextOf([&] { SplitAnimation(*tree.knee, ani2, ast2, 2); }),
              "Error during split animation:\nnode Knee have no rotation key frame 2\n");
}

TEST(BoneExport, SkeletonRecords) {
    Tree tree;
    CMemoryStream stream;
    // A node is written before its children, as its name and then its parent's name, each led by a
    // length that counts the closing zero. A root has parent length 0 and no text.
    WriteSkeletonTree(stream, *tree.hip);
    // "Hip" + zero, no parent, "Knee" + zero, "Hip" + zero.
    ASSERT_EQ(stream.GetSize(), 4 + 4 + 4 + 4 + 5 + 4 + 4);
    stream.Seek(0);
    EXPECT_EQ(stream.ReadInt32(), 4);
    // Skips the first length and the four bytes of "Hip" with its zero, landing on the root's
    // parent length; the 5 after it belongs to "Knee".
    stream.Seek(8);
    EXPECT_EQ(stream.ReadInt32(), 0);
    EXPECT_EQ(stream.ReadInt32(), 5);
}

TEST(BoneExport, WritesOnlyUnderTheFolder) {
    auto folder = Folder("confined");
    std::string prefix = folder.string() + "/";
    // A step to the parent folder, a subfolder and a drive prefix: joined to the folder's path,
    // each would name something other than a plain file in it.
    for (const char* name : {"..\\up", "a/b", "c:x"}) {
        CBoneSkeleton skeleton;
        CBoneNode* node = skeleton.AddChildNode(nullptr, name);
        EXPECT_EQ(FatalTextOf([&] { WriteBoneFiles(*node, prefix); }),
                  "Can't opent file \"" + prefix + name + ".bon\" for write.\n")
            << name;
    }
    // Looked at after all three attempts: a refusal must come before a file is created, so not
    // even an empty one may remain here or beside the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "up.bon"));
}

} // namespace
