// The demo scene of the built demo data, in both of its forms, through the
// scene readers and the importer's mesh preparation.
#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "gfx/material.h"
#include "models/3ds_reader.h"
#include "models/amf_reader.h"
#include "models/figure.h"
#include "models/mesh_preparation.h"
#include "models/model_importer.h"
#include "platform/file.h"

namespace {

CMemoryStream DemoFile(const char* name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(platform::ReadWholeFile(std::string(DM_DEMO_DATA_DIR) + "/scenes/" + name, bytes)) << name;
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

TEST(DemoScenes, ExportedChestReadsAndPrepares) {
    CMemoryStream file = DemoFile("chest.amf");
    CFakeFigureList meshes;
    CMaterialList materials;
    CSceneObjectList objects;
    CAMFReader reader;
    ASSERT_EQ(reader.Read(file, meshes, materials, objects), 1);
    EXPECT_EQ(file.GetPosition(), file.GetSize());
    EXPECT_EQ(reader.GetFrameCount(), 13);
    // The keyhole carries no geometry and leaves nothing.
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "body");
    EXPECT_TRUE(objects[0].parentName.empty());
    EXPECT_EQ(objects[1].parentName, "body");
    EXPECT_EQ(objects[1].rotationKeys.size(), 13u);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->TextureName(), "chestwood.bmp");

    WeldVertices(meshes, objects);
    BuildVertexBlocks(meshes);
    ComputeNormals(meshes);
    BuildRenderVertices(meshes);
    for (auto& mesh : meshes) ComputeBounds(*mesh);
    const CFakeFigure& lid = *meshes[1];
    EXPECT_EQ(lid.positions.GetSize(), 8);
    EXPECT_EQ(lid.positionBlocks.GetSize(), 2);
    EXPECT_EQ(lid.cornerIndices.GetSize(), 36);
    EXPECT_EQ(lid.lightingPairs.GetSize() % 4, 0);
    EXPECT_NEAR(lid.centre.z, 0.525f, 1e-6f);
    // Every face of a box points away from its centre.
    for (const SFakeFace& face : lid.faces)
        EXPECT_GT(face.faceNormal.Dot(lid.positions[face.position[1]] - lid.centre), 0.0f);
}

TEST(DemoScenes, ThreeDSChestReads) {
    CMemoryStream file = DemoFile("chest.3ds");
    CFigureList figures;
    CMaterialList materials;
    CSceneObjectList objects;
    C3DSReader reader;
    ASSERT_EQ(reader.Read(file, figures, materials, objects), 1);
    EXPECT_EQ(file.GetPosition(), file.GetSize());
    EXPECT_EQ(reader.GetAnimationLength(), 13);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_STREQ(figures[1]->GetName(), "lid");
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_STREQ(materials[1]->GetName(), "chestiron.um.me");
    EXPECT_EQ(materials[1]->TextureName(), "chestiron.bmp");
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].parentIndex, 0);
    EXPECT_EQ(objects[2].name, "keyhole");

    // The lid turns by the same step every frame: 100 degrees over 12 steps.
    CSceneObject& lid = objects[1];
    lid.StepKeys(&objects[0], 0);
    for (int32_t f = 1; f < 12; ++f) {
        lid.StepKeys(&objects[0], f);
        EXPECT_NEAR(lid.rotationRate, -100.0f / 12.0f * 3.14159265f / 180.0f, 1e-5f) << f;
    }
}

TEST(DemoScenes, ExportedChestImportsWithItsRegistry) {
    const std::string data = DM_DEMO_DATA_DIR;
    CImportedModel model;
    ASSERT_EQ(model.Import(data + "/scenes/chest.amf", data + "/Ini's/chest.reg"), 1);
    ASSERT_EQ(model.Figures().size(), 2u);
    // The body's last group is its iron band, the lid is all wood; both
    // textures lie in one main texture.
    EXPECT_EQ(model.Figures()[0]->GetMeshValue(), 19);
    EXPECT_EQ(model.Figures()[1]->GetMeshValue(), 18);
    EXPECT_EQ(model.Figures()[0]->GetTextureMode(), 1);
    ASSERT_EQ(model.TextureEntries().size(), 1u);
    EXPECT_EQ(model.TextureEntries()[0].name, "chest.bmp");
    // The wood lies in the left half of the main texture.
    const auto uv = model.Figures()[1]->GetTexCoords();
    ASSERT_GT(uv.count, 0);
    for (int32_t i = 0; i < uv.count; ++i) EXPECT_LE(uv.data[i].u, 0.5f);
    // The lid turns about its hinge over the 13 frames.
    CBoneNode* lid = model.Skeleton().GetRoot()->GetChild(0);
    EXPECT_EQ(lid->GetName(), "lid");
    EXPECT_EQ(lid->GetRotationKeys().size(), 13u);
    EXPECT_NEAR(lid->GetRotationKeys()[0].angle, 100.0f / 12.0f * 3.14159265f / 180.0f, 1e-4f);
}

} // namespace
