// The import flow on generated scenes: figures with everything drawing
// needs, types from the registry, the skeleton in its rest pose, and an
// export of the baked tree that plays back the same poses.
#include "models/model_importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/fatal_trap.h"
#include "gfx/material.h"
#include "models/animation_track.h"
#include "models/bone_export.h"
#include "modelwriter/scene_writer.h"
#include "platform/file.h"
#include "reswriter/reg_writer.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FatalTextOf;
using testing_support::FatalTrap;

// A box-less quad of two faces in one material group.
modelwriter::AmfObject Quad(const std::string& name, const std::string& parent, const std::string& material,
                            int frames) {
    modelwriter::AmfObject o;
    o.name = name;
    o.parent = parent;
    o.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    o.textureVertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each face lists its vertices, then its texture vertices. The two triangles share the corners
    // 0 and 2, so four corners serve six indices.
    o.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}};
    o.groups = {{material, {0, 1}}};
    // Angles and positions are absolute, not steps: frame 3 stands at x = 1.5 with a turn of 0.6
    // about z. The playback test repeats these formulas, so both have to change together.
    for (int f = 0; f < frames; ++f) {
        o.positionKeys.push_back({uint16_t(f), CVector(0.5f * f, 0, 0)});
        o.rotationKeys.push_back({uint16_t(f), CVector(0, 0, 1), 0.2f * f});
        o.scaleKeys.push_back({1, 1, 1});
    }
    return o;
}

modelwriter::AmfMaterial Material(const std::string& name, const std::string& texture) {
    modelwriter::AmfMaterial m;
    m.name = name;
    m.texture = texture;
    return m;
}

struct ImportFixture : ::testing::Test {
    // Writes the scene under the given name and answers the path. The name is kept as it is
    // because the tests choose different extensions.
    std::string Write(const modelwriter::AmfScene& scene, const char* name) {
        auto path = testing_support::TestTempDir() / name;
        auto bytes = modelwriter::WriteAmfScene(scene);
        EXPECT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size()));
        return path.string();
    }
    // Describes two pictures side by side, each 128 wide: wood from X 0 and iron from X 128. The
    // expected u values in the tests follow from this layout.
    std::string Registry() {
        reswriter::RegistryBuilder reg;
        reg.String("wood.bmp", "Main Texture Name", "chest.BMP")
            .Int("wood.bmp", "X", 0)
            .Int("wood.bmp", "Y", 0)
            .Int("wood.bmp", "Width", 128)
            .Int("wood.bmp", "Height", 128);
        reg.String("iron.bmp", "Main Texture Name", "metal")
            .Int("iron.bmp", "X", 128)
            .Int("iron.bmp", "Y", 0)
            .Int("iron.bmp", "Width", 128)
            .Int("iron.bmp", "Height", 128);
        auto path = testing_support::TestTempDir() / "chest.reg";
        EXPECT_TRUE(reg.Write(path));
        return path.string();
    }
    modelwriter::AmfScene TwoMeshes(int frames) {
        modelwriter::AmfScene scene;
        scene.frameCount = uint16_t(frames);
        scene.meshes = {Quad("body", "", "wood.um.wo", frames), Quad("lid", "body", "iron.hm.me", frames)};
        // The lid turns about x instead of z. Turns about different axes don't commute, so a wrong
        // order of the product with the body's turn would show. Its position keys stay equal to
        // the body's.
        scene.meshes[1].rotationKeys.clear();
        for (int f = 0; f < frames; ++f)
            scene.meshes[1].rotationKeys.push_back({uint16_t(f), CVector(1, 0, 0), 0.3f * f});
        // The scene says "Iron.bmp" where the registry says "iron.bmp", so the import meets two
        // spellings of one name.
        scene.materials = {Material("wood.um.wo", "wood.bmp"), Material("iron.hm.me", "Iron.bmp")};
        return scene;
    }
};

TEST_F(ImportFixture, TwoMeshesBecomeDrawableFigures) {
    CImportedModel model;
    // The argument order of these calls matters: the scene path comes first, the registry second.
    ASSERT_EQ(model.Import(Write(TwoMeshes(3), "two.amf"), Registry()), 1);
    ASSERT_EQ(model.Figures().size(), 2u);
    const CMorphFigure& body = *model.Figures()[0];
    const CMorphFigure& lid = *model.Figures()[1];
    EXPECT_STREQ(body.GetName(), "body");
    EXPECT_EQ(body.GetTextureMode(), 1);
    EXPECT_EQ(body.GetMeshValue(), 18);
    EXPECT_EQ(lid.GetTextureMode(), 4);
    EXPECT_EQ(lid.GetMeshValue(), 19);
    for (const CMorphFigure* figure : {&body, &lid}) {
        // The four corners fill exactly one block. The quad is flat, so one block of normals is
        // enough, and two triangles give 6 indices over 4 records.
        EXPECT_EQ(figure->GetVertexBlocks().count, 1);
        EXPECT_EQ(figure->GetNormalBlocks().count, 1);
        EXPECT_EQ(figure->GetTexCoords().count, 4);
        EXPECT_EQ(figure->GetVertexRecords().count, 4);
        EXPECT_EQ(figure->GetLightingPairs().count, 4);
        EXPECT_EQ(figure->GetIndices().count, 6);
        // Half the diagonal of the unit square: the centre is (0.5, 0.5), and a corner lies
        // sqrt(0.25 + 0.25), about 0.707, away.
        EXPECT_NEAR(figure->GetRadius(), std::sqrt(0.5f), 1e-5f);
    }
    // The wood atlas takes the left half of the main texture.
    EXPECT_FLOAT_EQ(body.GetTexCoords().data[1].u, 0.5f);
    // Iron starts at 128, so u = 1 becomes (128 + 128) / 256 = 1.0, the right edge, where wood
    // ends at 128 / 256 = 0.5.
    EXPECT_FLOAT_EQ(lid.GetTexCoords().data[1].u, 1.0f);
    ASSERT_EQ(model.TextureEntries().size(), 2u);
    EXPECT_EQ(model.TextureEntries()[0].name, "chest.BMP");
    EXPECT_EQ(model.MaterialPairs().size(), 2u);
    // The skeleton holds both figures, in the rest pose.
    ASSERT_EQ(model.Skeleton().GetNodes().size(), 2u);
    // Compares addresses: the root carries the very figure the model holds, not a copy, so the
    // model must outlive what is done with its skeleton.
    EXPECT_EQ(model.Skeleton().GetRoot()->GetAttached(), &body);
    EXPECT_EQ(model.Skeleton().GetTime(), 0.0);
    ASSERT_EQ(model.BakedFrames().size(), 2u);
    EXPECT_EQ(model.BakedFrames()[1].size(), 2u);
}

TEST_F(ImportFixture, WithoutAmfNothingIsRemapped) {
    CImportedModel model;
    // No registry is passed and the name does not end in .amf; the type values stay 0 and the
    // texture coordinates stay as authored.
    ASSERT_EQ(model.Import(Write(TwoMeshes(2), "plain.scn")), 1);
    EXPECT_EQ(model.Figures()[0]->GetTextureMode(), 0);
    EXPECT_EQ(model.Figures()[0]->GetMeshValue(), 0);
    EXPECT_FLOAT_EQ(model.Figures()[0]->GetTexCoords().data[1].u, 1.0f);
    EXPECT_TRUE(model.TextureEntries().empty());
}

TEST_F(ImportFixture, UnreadableScenesAnswerZero) {
    // Has to exist before the first import, as it collects the message box that import raises.
    FatalTrap trap;
    CImportedModel model;
    EXPECT_EQ(model.Import("no\\such.amf"), 0);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Can't open file no\\such.amf.\n");
    EXPECT_EQ(trap.boxes[0].type, 0x10u);
    std::string cut = Write(TwoMeshes(2), "cut.amf");
    // Cuts a well-formed file to 30 bytes, so it opens but ends too early. The import answers 0
    // and leaves no figures behind.
    std::filesystem::resize_file(cut, 30);
    EXPECT_EQ(model.Import(cut, Registry()), 0);
    EXPECT_TRUE(model.Figures().empty());
}

TEST_F(ImportFixture, TwoTopLevelObjectsAreFatal) {
    modelwriter::AmfScene scene = TwoMeshes(2);
    // Without a parent the lid becomes a second root beside the body. The message lists both in
    // scene order.
    scene.meshes[1].parent = "";
    std::string path = Write(scene, "two_tops.amf");
    CImportedModel model;
    EXPECT_EQ(FatalTextOf([&] { model.Import(path, Registry()); }),
              "Scene \"" + path + "\" have more then one top-level object!\nCheck links!\n TopLevelObjects:\nbody\nlid\n");
}

TEST_F(ImportFixture, ExportedAnimationPlaysTheBakedPoses) {
    CImportedModel model;
    ASSERT_EQ(model.Import(Write(TwoMeshes(5), "anim.amf"), Registry()), 1);
    auto folder = testing_support::TestTempDir() / "anim_out";
    // The folder is made first, and the writers get its path with a trailing slash, since node
    // names are appended to form the file names.
    std::filesystem::create_directories(folder);
    CBoneNode& root = *model.Skeleton().GetRoot();
    WriteAnimationFiles(root, folder.string() + "/", "open", -1);
    WriteBoneFiles(root, folder.string() + "/");
    for (CBoneNode* node : model.Skeleton().GetNodes()) {
        std::vector<uint8_t> ast;
        // Files are named after the node, then the animation: the body's track is "bodyopen.ast".
        ASSERT_TRUE(platform::ReadWholeFile(folder / (node->GetName() + "open.ast"), ast));
        CAnimationTrack track;
        ASSERT_TRUE(track.Load(ast.data(), int32_t(ast.size())));
        const bool isRoot = node == &root;
        // The first frame, a whole frame, a point halfway between two, and the last of the five
        // frames.
        for (float t : {0.0f, 1.0f, 2.5f, 4.0f}) {
            track.SetTime(t);
            // The scene's pose of frame f, relative to the parent and in the
            // tracks' inverse convention.
            auto pose = [&](int32_t f) {
                // At frame 2 the body has turned 0.4 about z and the lid 0.6 about x. The root's
                // key is just the inverse of its turn; the lid's is first taken relative to the
                // body, then inverted.
                CQuaternion body = CQuaternion::FromAxisAngle(CVector(0, 0, 1), 0.2f * float(f));
                if (isRoot) return body.Conjugate();
                CQuaternion lid = CQuaternion::FromAxisAngle(CVector(1, 0, 0), 0.3f * float(f));
                return CQuaternion::Product(body.Conjugate(), lid).Conjugate();
            };
            int32_t f = int32_t(t);
            float fraction = t - float(f);
            // The next frame is capped at 4, the last one. At t = 4 both ends are the same pose
            // and the fraction is 0, so no sixth frame is asked for.
            CQuaternion want = CQuaternion::Slerp(fraction, pose(f), pose(std::min(f + 1, 4)));
            // The lid has the same position keys as the body, so its place relative to the body is
            // zero at any time. At t = 2.5 the root is at x = 1.25.
            CVector where = isRoot ? CVector(0.5f * t, 0, 0) : CVector();
            // A quaternion and its negative are the same rotation, so only the size of the dot
            // product counts, not its sign.
            EXPECT_NEAR(std::fabs(track.GetRotation().Dot(want)), 1.0f, 1e-4f) << node->GetName() << " " << t;
            EXPECT_NEAR((track.GetPosition() - where).Length(), 0.0f, 1e-5f) << node->GetName() << " " << t;
        }
        std::vector<uint8_t> bon;
        ASSERT_TRUE(platform::ReadWholeFile(folder / (node->GetName() + ".bon"), bon));
        EXPECT_EQ(bon.size(), 12u);
    }
}

} // namespace
