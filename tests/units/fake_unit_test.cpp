// The importer's unit: made by the map-object manager for the kind "unit",
// an ordinary unit without figures until a scene is loaded.
#include "units/fake_unit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fatal_trap.h"
#include "modelwriter/scene_writer.h"
#include "models/figure_client_specific.h"
#include "platform/file.h"
#include "reswriter/reg_writer.h"
#include "support/temp_dir.h"
#include "unit_fixtures.h"

namespace unit_testing {
namespace {

class FakeUnitTest : public UnitTest {};

TEST_F(FakeUnitTest, TheUnitKindMakesAFakeUnitWithUnitParts) {
    UnitWorld w;
    CMapObjectManager manager;
    manager.Attach(&w.world);
    // The importer's unit is requested by kind 57, while its class id, checked below, is 80: the
    // two numbers are separate and must not be mixed up.
    auto* unit = dynamic_cast<CFakeUnit*>(manager.RegisterInstant(57, -1));
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->GetClassName(), "CFakeUnit");
    EXPECT_EQ(unit->GetClassId(), 80);
    EXPECT_NE(unit->GetUnitSpecific(), nullptr);
    // Created: the skeleton is reset and belongs to the unit; no model yet.
    EXPECT_EQ(unit->GetSkeleton().GetOwner(), unit);
    EXPECT_EQ(unit->GetSkeleton().GetName(), "none");
    EXPECT_TRUE(unit->GetSkeleton().GetNodes().empty());
    EXPECT_TRUE(unit->Figures().empty());
    EXPECT_TRUE(unit->Meshes().empty());
    manager.Destroy();
}

TEST_F(FakeUnitTest, DestroyLetsGoOfTheModel) {
    CFakeUnit unit;
    ASSERT_EQ(unit.Create(), 1);
    // The model is put together by hand, one node, one figure and one mesh, so that Destroy is
    // tested without depending on the scene loader.
    unit.GetSkeleton().AddNode("hip", "");
    unit.Figures().push_back(std::make_unique<CMorphFigure>());
    unit.Meshes().push_back(std::make_unique<CFakeFigure>());
    unit.Destroy();
    EXPECT_EQ(unit.GetSkeleton().GetOwner(), nullptr);
    EXPECT_TRUE(unit.GetSkeleton().GetNodes().empty());
    EXPECT_TRUE(unit.Figures().empty());
    // A reused unit is created afresh.
    ASSERT_EQ(unit.Create(), 1);
    EXPECT_EQ(unit.GetSkeleton().GetOwner(), &unit);
}

// Two quads, "crate" (top level) and "lid" (its child), over two frames, in
// the materials "crate.um.wo" (texture "Crate.BMP") and "lid.hm.me".
std::string WriteCrateScene() {
    modelwriter::AmfScene scene;
    scene.frameCount = 2;
    for (const char* name : {"crate", "lid"}) {
        modelwriter::AmfObject o;
        o.name = name;
        // The crate has an empty parent and comes first, the lid names the crate as its parent.
        // The load test relies on this order: index 0 is the crate and index 1 the lid, among the
        // figures as well as the skeleton's nodes.
        o.parent = std::string(name) == "lid" ? "crate" : "";
        o.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        o.textureVertices = {{0, 0}, {1, 0}, {1, 1}};
        // One triangle, whose corners use vertices 0, 1, 2 and the texture vertices of the same
        // numbers.
        o.faces = {{{0, 1, 2}, {0, 1, 2}}};
        // The group name must equal the name of one of the materials below: "crate" gives
        // "crate.um.wo" and "lid" gives "lid.hm.me". The 0 is the index of the only face.
        o.groups = {{std::string(name) + (o.parent.empty() ? ".um.wo" : ".hm.me"), {0}}};
        // One key of each sort per frame, matching frameCount. In frame 1 the object stands at z =
        // 1, turned by 0.1 about the z axis; in frame 0 both are zero.
        for (uint16_t f = 0; f < 2; ++f) {
            o.positionKeys.push_back({f, CVector(0, 0, float(f))});
            o.rotationKeys.push_back({f, CVector(0, 0, 1), 0.1f * f});
            o.scaleKeys.push_back({1, 1, 1});
        }
        scene.meshes.push_back(o);
    }
    modelwriter::AmfMaterial crate, lid;
    crate.name = "crate.um.wo";
    crate.texture = "crate.bmp";
    lid.name = "lid.hm.me";
    lid.texture = "lid.bmp";
    scene.materials = {crate, lid};
    auto folder = testing_support::TestTempDir() / "crate";
    // Succeeds when the folder is already there, so a test may call this helper twice; the files
    // are then simply written again.
    std::filesystem::create_directories(folder);
    auto bytes = modelwriter::WriteAmfScene(scene);
    EXPECT_TRUE(platform::WriteWholeFile(folder / "crate.amf", bytes.data(), bytes.size()));
    reswriter::RegistryBuilder reg;
    // The first argument repeats the material's texture name, which is how a material finds its
    // entry. The last one is the main texture name the loaded unit ends up with.
    reg.String("crate.bmp", "Main Texture Name", "Crate.BMP");
    reg.String("lid.bmp", "Main Texture Name", "metal");
    // Has the same stem as the scene and lies beside it, because LoadFromScene is given only the
    // scene's path and must find the registry file from that.
    EXPECT_TRUE(reg.Write(folder / "crate.reg"));
    return (folder / "crate.amf").string();
}

TEST_F(FakeUnitTest, LoadFromSceneGivesTheUnitItsModelAndLook) {
    const std::string path = WriteCrateScene();
    CFakeUnit unit;
    ASSERT_EQ(unit.Create(), 1);
    // Any place other than the one a load sets, so that the first load can be seen to overwrite
    // it.
    unit.Position() = CVector(1, 2, 3);
    // Loaded twice: the second load replaces the first.
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(unit.LoadFromScene(path), 1);
        EXPECT_EQ(unit.Position(), CVector(0, 0, 2000.0f));
        EXPECT_EQ(unit.GetSkeleton().GetTime(), 0.0);
        ASSERT_EQ(unit.Figures().size(), 2u);
        // The figures' values go with their material names: ".um.wo" is expected to give mode 1
        // and value 18, ".hm.me" mode 4 and value 19.
        EXPECT_EQ(unit.Figures()[0]->GetTextureMode(), 1);
        EXPECT_EQ(unit.Figures()[0]->GetMeshValue(), 18);
        EXPECT_EQ(unit.Figures()[1]->GetTextureMode(), 4);
        EXPECT_EQ(unit.Figures()[1]->GetMeshValue(), 19);
        ASSERT_EQ(unit.GetSkeleton().GetNodes().size(), 2u);
        // The node only points at the figure; the unit's Figures() list owns it through a
        // unique_ptr. Both lists therefore have to be replaced together on a second load.
        EXPECT_EQ(unit.GetSkeleton().GetNodes()[1]->GetAttached(), unit.Figures()[1].get());
        // The figures are the unit's parts, once each.
        ASSERT_EQ(unit.GetPartCount(), 2);
        EXPECT_EQ(unit.GetPart("lid"), unit.Figures()[1].get());
    }
    // A ".bmp" main texture names the texture without it, the material with it.
    ASSERT_EQ(unit.Textures().size(), 2u);
    EXPECT_EQ(unit.Textures()[0].textureType, 1);
    EXPECT_EQ(unit.Textures()[0].name, "Crate");
    EXPECT_EQ(unit.Textures()[1].name, "metal");
    ASSERT_EQ(unit.Materials().size(), 2u);
    EXPECT_EQ(unit.Materials()[0].textureType, 1);
    // The same 18 that the crate's figure reports as its mesh value.
    EXPECT_EQ(unit.Materials()[0].material->GetMaterialType(), 18);
    EXPECT_STREQ(unit.Materials()[0].material->GetName(), "Crate.BMP");
    unit.Destroy();
    EXPECT_TRUE(unit.Figures().empty());
    EXPECT_TRUE(unit.Textures().empty());
    // The parts are the same objects as the figures, so they must leave the part list when the
    // figures are freed, or it would hold dangling pointers.
    EXPECT_EQ(unit.GetPartCount(), 0);
}

TEST_F(FakeUnitTest, OnTheClientImportedFiguresAreDrawnAsTheUnitsParts) {
    UnitWorld w(false);
    // Done before the scene is loaded, so that the client parts can be made for the imported
    // figures; the GetDrawing checks below depend on it.
    RegisterFigureClientParts();
    CMapObjectManager manager;
    manager.Attach(&w.world);
    auto* unit = dynamic_cast<CFakeUnit*>(manager.RegisterInstant(57, -1));
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->LoadFromScene(WriteCrateScene()), 1);
    ASSERT_EQ(unit->GetPartCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(unit->GetPartAt(i), unit->Figures()[static_cast<size_t>(i)].get());
        EXPECT_EQ(unit->GetPartAt(i)->GetFigureOwner(), unit);
        EXPECT_NE(unit->GetPartAt(i)->GetDrawing(), nullptr);
    }
    // A second scene replaces the parts of the first.
    ASSERT_EQ(unit->LoadFromScene(WriteCrateScene()), 1);
    EXPECT_EQ(unit->GetPartCount(), 2);
    manager.Destroy();
}

TEST_F(FakeUnitTest, MissingSceneLeavesNoModel) {
    // Takes the error report of the failed load and counts it. The count of one at the end also
    // means that the good load before it reported nothing.
    testing_support::FatalTrap trap;
    CFakeUnit unit;
    ASSERT_EQ(unit.Create(), 1);
    // A model is loaded first so that the failing load has something to clear: a failure does not
    // keep the old model.
    ASSERT_EQ(unit.LoadFromScene(WriteCrateScene()), 1);
    EXPECT_EQ(unit.LoadFromScene("no\\such.amf"), 0);
    EXPECT_TRUE(unit.Figures().empty());
    EXPECT_TRUE(unit.GetSkeleton().GetNodes().empty());
    EXPECT_EQ(trap.boxes.size(), 1u);
}

} // namespace
} // namespace unit_testing
