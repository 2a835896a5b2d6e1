// The demo models of the built demo data, read the way the game reads them.
#include <gtest/gtest.h>

#include <algorithm>

#include "animation_test_support.h"
#include "models/animation_node.h"
#include "models/animation_system.h"
#include "models/figure.h"
#include "models/figure_manager.h"
#include "models_test_support.h"

namespace {

// Opens the demo data anew for each test. If Create fails, the ASSERT in SetUp keeps the test body
// from running, while TearDown still runs.
struct DemoModels : testing::Test {
    void SetUp() override {
        // The path has to be known before Create is called.
        manager.SetResourcesPath(std::string(DM_DEMO_DATA_DIR) + "/res/");
        ASSERT_EQ(manager.Create(), 1);
    }
    void TearDown() override { manager.Destroy(); }

    // Every node of the skeleton: its bone and, where it has one, its figure
    // for the factors; answers the figures read.
    int ReadNodes(CFigureModel* model, const std::string& name, const std::vector<SNamePair>& links, float f) {
        // One factor serves for all three, so a call covers one corner of the range, or its
        // middle. The checks are EXPECTs because an ASSERT needs a function that returns void; a
        // failure is recorded and the walk goes on.
        int figures = 0;
        for (const SNamePair& link : links) {
            CVector offset(-1, -1, -1);
            EXPECT_EQ(manager.LoadBone(model, name, link.name, f, f, f, offset), 1) << link.name;
            // The root has its bone read but is never counted, so a skeleton of 16 links gives at
            // most 15 figures.
            if (link.parent.empty()) continue;
            // A model lists its parts. Without one, the figure is looked up as a loose entry named
            // after model and node, such as "treetrunk.fig".
            const bool hasFigure = model ? model->GetParts().FindIndex(link.name.c_str()) >= 0
                                         : manager.FindEntry(name + link.name + ".fig");
            if (!hasFigure) continue;
            CFigure* figure = manager.CreateFigure(name, link.name, false);
            EXPECT_EQ(manager.LoadFigureData(model, figure, f, f, f), 1);
            EXPECT_GT(figure->GetVertexBlocks().count, 0);
            EXPECT_GT(figure->GetIndices().count, 0);
            // The indices come in threes, one for each corner of a triangle.
            EXPECT_EQ(figure->GetIndices().count % 3, 0);
            // The cast is not checked at run time. It relies on CreateFigure giving this type when
            // its last argument is false.
            EXPECT_TRUE(static_cast<CFigureVariant2*>(figure)->SharesData()) << link.name;
            ++figures;
        }
        return figures;
    }

    models_test::PipelineScope scope;
    CFigureManager manager;
};

} // namespace

TEST_F(DemoModels, TheHeroWalks) {
    CFigureModel* hero = manager.GetModel("hero");
    ASSERT_NE(hero, nullptr);
    std::vector<SNamePair> links;
    ASSERT_EQ(manager.LoadSkeletonLinks(hero, "hero", links), 1);
    ASSERT_EQ(links.size(), 16u);
    EXPECT_EQ(links[0].name, "base");
    EXPECT_EQ(links[0].parent, "");
    // All 16 links less the root, which has no parent.
    EXPECT_EQ(ReadNodes(hero, "hero", links, 0.0f), 15);
    EXPECT_EQ(ReadNodes(hero, "hero", links, 1.0f), 15);

    // Taller builds have longer bones.
    CVector small, tall;
    // Only the third factor differs between the two calls, so the growth from 0.95 to 1.14 comes
    // from it alone.
    ASSERT_EQ(manager.LoadBone(hero, "hero", "hp", 0, 0, 0, small), 1);
    ASSERT_EQ(manager.LoadBone(hero, "hero", "hp", 0, 0, 1, tall), 1);
    EXPECT_FLOAT_EQ(small.z, 0.95f);
    EXPECT_FLOAT_EQ(tall.z, 0.95f * 1.2f);

    CMappedResource* walk = hero->GetAnimation("walk");
    ASSERT_NE(walk, nullptr);
    int32_t size = 0;
    const auto* image = static_cast<const uint8_t*>(walk->GetEntry("rl1", &size));
    STrackImage track;
    ASSERT_TRUE(ReadTrackImage(image, size, track));
    // A cycle of 16 frames takes 17 keys, numbered 0 to 16, because the closing key is stored as
    // well.
    EXPECT_EQ(track.rotationCount, 17);
    EXPECT_EQ(track.positionCount, 0);
    // The cycle closes: the last key is the first.
    EXPECT_NEAR(track.Rotation(16).w, track.Rotation(0).w, 1e-6f);
    // Key 4 lies a quarter of the way through. A quaternion holds the sine of half the angle, so
    // sin 15 degrees means that the leg is turned by 30.
    EXPECT_NEAR(track.Rotation(4).x, std::sin(15.0f * kPi / 180.0f), 1e-5f);
    image = static_cast<const uint8_t*>(walk->GetEntry("base", &size));
    ASSERT_TRUE(ReadTrackImage(image, size, track));
    EXPECT_EQ(track.positionCount, 17);
    EXPECT_NEAR(track.Position(4).z, 0.04f, 1e-6f);
}

TEST_F(DemoModels, TheHeroWalksThroughTheAnimationSystem) {
    auto* system = dynamic_cast<CAnimationSystem2*>(manager.RegisterInstant(CFigureManager::kAnimationSystem, -1));
    ASSERT_NE(system, nullptr);
    // This count keeps the system alive through the test and is given back by the Release near the
    // end.
    system->AddRef();
    models_test::TestOwner owner("hero");
    system->SetSystemOwner(&owner);
    // The build is set before the skeleton is loaded. With 0.5 the pelvis bone is 1.1 times its
    // shortest length, halfway between the 1.0 and 1.2 of the test above.
    system->Resize(0.5f, 0.5f, 0.5f);
    system->LoadSkeleton("hero");
    ASSERT_EQ(system->GetNodes().size(), 16u);
    ASSERT_EQ(system->GetRoot(), system->FindNode("base"));

    // One figure per body part, hung on the node of its name.
    CFigureModel* hero = manager.GetModel("hero");
    std::vector<CFigure*> figures;
    for (const CAnimationNode* node : system->GetNodes()) {
        // The root node "base" has no body part, which leaves 15 figures for 16 nodes.
        if (hero->GetParts().FindIndex(node->GetName()) < 0) continue;
        CFigure* figure = manager.CreateFigure("hero", node->GetNodeName(), false);
        // The same factors as the system's, so that the meshes fit the bones they hang on.
        ASSERT_EQ(manager.LoadFigureData(hero, figure, 0.5f, 0.5f, 0.5f), 1);
        figure->AddRef();
        EXPECT_EQ(system->AttachObject(figure), 1);
        figures.push_back(figure);
    }
    ASSERT_EQ(figures.size(), 15u);
    // The name must be that of an attached figure, since the result of the search is dereferenced
    // at once.
    auto figure = [&](const char* name) {
        return *std::find_if(figures.begin(), figures.end(),
                             [&](CFigure* f) { return std::string(f->GetName()) == name; });
    };

    models_test::TestEntry walk("walk", 16, true);
    system->SetAnimation(&walk);
    // Setting an animation or advancing the time is followed by an Update before the figures are
    // looked at, for it is the Update that places them.
    system->Update();
    // Taken by value, because the figure moves on with the later updates.
    const CVector start = figure("rl2")->LocalPosition();
    // The pelvis stands on the root, the pelvis bone higher for the taller
    // build.
    EXPECT_NEAR(figure("hp")->LocalPosition().z, system->GetRoot()->WorldPosition().z + 0.95f * 1.1f, 1e-5f);

    // A quarter stride in, the legs swing against each other: one foot ahead
    // of the hips, the other behind; the body has risen.
    system->AdvanceTime(4.0f);
    system->Update();
    const CVector quarter = figure("rl2")->LocalPosition();
    EXPECT_GT(quarter.y, 0.1f);
    EXPECT_LT(figure("ll2")->LocalPosition().y, -0.1f);
    EXPECT_NEAR(system->GetRoot()->WorldPosition().z, 0.04f, 1e-6f);
    EXPECT_NE(figure("rl1")->LocalOrientation(), CQuaternion());

    // The stride closes at its end and starts over.
    system->AdvanceTime(12.0f);
    system->Update();
    // The end itself is a valid time: 4 + 12 stays at 16 and isn't folded to 0. Only the next step
    // wraps, so 16 + 4 shows as 4.
    EXPECT_EQ(system->GetTime(), 16.0f);
    EXPECT_NEAR(figure("rl2")->LocalPosition().y, start.y, 1e-5f);
    system->AdvanceTime(4.0f);
    system->Update();
    EXPECT_EQ(system->GetTime(), 4.0f);
    EXPECT_NEAR(figure("rl2")->LocalPosition().y, quarter.y, 1e-6f);

    system->Release();
    for (CFigure* f : figures) {
        // The released system has given back its counts, and each figure is left with the one
        // taken above.
        EXPECT_EQ(f->GetRefCount(), 1);
        f->Release();
    }
}

TEST_F(DemoModels, TheChestAndTheLeverMove) {
    struct Case {
        const char* model;
        const char* moving;
        const char* animation;
        int keys;
    };
    for (const Case& k : {Case{"chest", "lid", "open", 13}, Case{"lever", "handle", "pull", 11}}) {
        CFigureModel* model = manager.GetModel(k.model);
        ASSERT_NE(model, nullptr) << k.model;
        std::vector<SNamePair> links;
        ASSERT_EQ(manager.LoadSkeletonLinks(model, k.model, links), 1);
        ASSERT_EQ(links.size(), 2u);
        // Of the two links only the moving part is counted, the other being the root.
        EXPECT_EQ(ReadNodes(model, k.model, links, 0.5f), 1);
        CBoundingVolume bounds;
        // The bounds are read for the root's own part, for which ReadNodes reads no figure.
        EXPECT_EQ(manager.LoadBounds(bounds, model, k.model, links[0].name, 0, 0, 0), 1);
        EXPECT_GT(bounds.radius, 0.0f);
        CMappedResource* animation = model->GetAnimation(k.animation);
        ASSERT_NE(animation, nullptr);
        int32_t size = 0;
        const auto* image = static_cast<const uint8_t*>(animation->GetEntry(k.moving, &size));
        STrackImage track;
        ASSERT_TRUE(ReadTrackImage(image, size, track));
        EXPECT_EQ(track.rotationCount, k.keys);
    }
}

TEST_F(DemoModels, TheTreeIsStoredLoose) {
    // There is no packed model for the tree, so the calls below pass null for it and find
    // everything in loose entries.
    EXPECT_EQ(manager.GetModel("tree"), nullptr);
    std::vector<SNamePair> links;
    ASSERT_EQ(manager.LoadSkeletonLinks(nullptr, "tree", links), 1);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].parent, "trunk");
    CFigure* trunk = manager.CreateFigure("tree", "trunk", true);
    EXPECT_EQ(manager.LoadFigureData(nullptr, trunk, 0, 0, 0), 1);
    EXPECT_GT(trunk->GetVertexBlocks().count, 0);
    STrackImage track;
    EXPECT_EQ(manager.LoadTrack("tree", "CROWN", "sway", track), 1);
    EXPECT_EQ(track.rotationCount, 41);
}

TEST_F(DemoModels, MenuRectanglesComeFromTheMenuArchive) {
    // The test loads nothing itself, so the rectangles must be in place once SetUp is done.
    EXPECT_EQ(MenuHotRects()[0].left, 300);
    EXPECT_EQ(MenuHotRects()[0].top, 180);
    EXPECT_EQ(MenuHotRects()[8].top, 310);      // ResumeGame
    EXPECT_EQ(MenuHotRects()[10].top, 240);     // Options
    EXPECT_EQ(MenuHotRects()[10].bottom, 290);
}
