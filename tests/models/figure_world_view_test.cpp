// The models' figures, figure manager and figure library as the world
// objects see them: part figures and node records of the demo hero, part
// records of shared instances, and a figure's shadow projection.
#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/graphics_processor.h"
#include "models/figure.h"
#include "models/figure_library.h"
#include "models/figure_manager.h"
#include "models_test_support.h"

namespace {

using namespace models_test;

struct DemoFigures : testing::Test {
    void SetUp() override {
        manager.SetResourcesPath(std::string(DM_DEMO_DATA_DIR) + "/res/");
        ASSERT_EQ(manager.Create(), 1);
        hero = manager.GetModel("hero");
        ASSERT_NE(hero, nullptr);
    }
    void TearDown() override { manager.Destroy(); }

    CFigureManager manager;
    IFigureManager& view = manager;
    CFigureModel* hero = nullptr;
};

bool SameVector(const CVector& a, const CVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

TEST_F(DemoFigures, PartFiguresCarryTheirBoundsAsAttachmentAndTheirModeAsTextureKind) {
    IFigure* part = view.CreatePartFigure("hero", "rl1", hero, 0.5f, 0.5f, 0.5f, false, false);
    ASSERT_NE(part, nullptr);
    auto* figure = dynamic_cast<CFigure*>(part);
    ASSERT_NE(figure, nullptr);
    EXPECT_STREQ(part->GetName(), "rl1");
    EXPECT_EQ(part->GetTypeCode(), CFigureManager::kSharedFigure);
    EXPECT_GT(figure->GetVertexBlocks().count, 0);
    const CNodeRecord& node = part->GetAttachment();
    EXPECT_TRUE(SameVector(node.offset, figure->Bounds().centre));
    EXPECT_TRUE(SameVector(node.boxMin, figure->Bounds().boxMin));
    EXPECT_TRUE(SameVector(node.boxMax, figure->Bounds().boxMax));
    EXPECT_EQ(node.radius, figure->Bounds().radius);
    EXPECT_LT(node.boxMin.z, node.boxMax.z);

    // Kind and key are the mode and the mesh value under other names.
    part->SetTextureKind(4);
    part->SetMaterialKey(9);
    EXPECT_EQ(figure->GetTextureMode(), 4);
    EXPECT_EQ(figure->GetMeshValue(), 9);
    part->SetColor(0x80402010u);
    EXPECT_EQ(figure->GetConstantDiffuse(), 0x80402010u);

    // The node record of the same part holds the same bounds; a node without
    // a figure file gets an empty record.
    CNodeRecord record;
    record.flags = 0x4;
    view.FillNodeRecord(record, hero, "hero", "rl1", 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(SameVector(record.boxMin, node.boxMin));
    EXPECT_TRUE(SameVector(record.boxMax, node.boxMax));
    view.FillNodeRecord(record, hero, "hero", "base", 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.radius, 0.0f);

    // Rebuilt for a taller build, the thigh is longer.
    const float before = node.boxMax.z - node.boxMin.z;
    view.RebuildPartFigure(part, hero, 0.5f, 0.5f, 1.0f);
    EXPECT_GT(part->GetAttachment().boxMax.z - part->GetAttachment().boxMin.z, before);
}

TEST_F(DemoFigures, MissingPartsMakeNoFigureAndOnlyArchivedPartsExist) {
    EXPECT_EQ(view.CreatePartFigure("hero", "tail", hero, 0, 0, 0, false, false), nullptr);
    IFigure* morph = view.CreatePartFigure("hero", "hd", hero, 0, 0, 0, false, true);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->GetTypeCode(), CFigureManager::kMorphFigure);
    EXPECT_TRUE(view.HasPartFigure(hero, "hd"));
    EXPECT_FALSE(view.HasPartFigure(hero, "hd.armour"));
    EXPECT_FALSE(view.HasPartFigure(nullptr, "hd"));
}

TEST(FigureLibraryView, SharedModelsAnswerPartRecordsFromTheirMeshHeaders) {
    PipelineScope scope;
    auto* library = new CFigureLibrary(nullptr, std::string(DM_DEMO_DATA_DIR) + "/res/");
    IFigureLibrary& view = *library;
    view.AddRef();
    IFigureInstance* model = view.GetFigure("hero", 0.5f, 0.5f, 0.5f, false);
    ASSERT_NE(model, nullptr);
    auto* instance = dynamic_cast<CFigureInstance*>(model);
    ASSERT_NE(instance, nullptr);
    // The cache holds one reference, the caller the other.
    EXPECT_EQ(instance->GetRefCount(), 2);
    EXPECT_TRUE(model->HasPart("ll2"));
    EXPECT_FALSE(model->HasPart("base"));
    EXPECT_EQ(model->FindPart("base"), nullptr);
    const CFigurePartRecord* record = model->FindPart("ll2");
    ASSERT_NE(record, nullptr);
    const SMeshHeader& header = instance->GetMeshHeader("ll2");
    EXPECT_EQ(record->textureKind, header.textureMode);
    EXPECT_EQ(record->materialKey, header.meshValue);
    EXPECT_TRUE(SameVector(record->node.boxMin, header.bounds.boxMin));
    EXPECT_TRUE(SameVector(record->node.boxMax, header.bounds.boxMax));

    IFigureInstance* composed = view.GetComposedFigure("hero", {"hd", "bd"}, 0.5f, 0.5f, 0.5f, true);
    ASSERT_NE(composed, nullptr);
    EXPECT_TRUE(composed->HasPart("bd"));
    EXPECT_FALSE(composed->HasPart("ll2"));

    // Re-blended for a taller build, the record follows the instance.
    IFigureInstance* taller = view.GetRescaledFigure(model, 0.5f, 0.5f, 1.0f);
    ASSERT_NE(taller, nullptr);
    model->Release();
    const CFigurePartRecord* tall = taller->FindPart("ll2");
    ASSERT_NE(tall, nullptr);
    EXPECT_GT(tall->node.boxMax.z - tall->node.boxMin.z, record->node.boxMax.z - record->node.boxMin.z - 1e-6f);
    taller->Release();
    composed->Release();
    view.Release();
}

TEST(FigureShadow, AFigureProjectsItsPositionsAndFillsItsTrianglesIntoTheShadowImage) {
    PipelineScope scope;
    const std::vector<uint8_t> data = TaggedQuad(1);
    CMorphFigure quad;
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(quad.Unpack(cursor, data.data() + data.size(), 0, 0, 0));
    IFigure& figure = quad;

    SProjectedPoint points[8] = {};
    // No room for the block: nothing is projected.
    EXPECT_EQ(figure.ProjectShadow(CMatrix::Identity(), points, 3), 0);
    EXPECT_EQ(scope.pipeline.projectCalls, 0);
    ASSERT_EQ(figure.ProjectShadow(CMatrix::Identity(), points, 8), 4);
    EXPECT_EQ(scope.pipeline.projectCalls, 1);

    // The quad as whole texels 10 .. 50 of a cleared 64 x 64 image.
    const int32_t corners[4][2] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    for (int i = 0; i < 4; ++i) points[i] = {corners[i][0], corners[i][1]};
    std::vector<uint16_t> image(64 * 64, 0);
    SFigureTriangle triangle;
    triangle.raster.target = image.data();
    triangle.raster.targetPitch = 128;
    triangle.raster.targetWidth = 64;
    triangle.raster.targetHeight = 64;
    triangle.raster.fill = 0x200;
    CGraphicsProcessor processor;
    // Fewer points than the figure's positions fill nothing.
    figure.RasterizeShadow(processor, points, 3, triangle);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint16_t t) { return t == 0; }));
    figure.RasterizeShadow(processor, points, 4, triangle);
    EXPECT_NE(image[30 * 64 + 30], 0);
    EXPECT_EQ(image[5 * 64 + 5], 0);
    EXPECT_EQ(image[60 * 64 + 30], 0);
}
