// The demo hero as a world object over the models subsystem: its parts are
// the models' figures hung on the models' skeleton, it walks through its
// animation database, it is drawn into an image through the renderer and its
// shadow falls away from the light; its spells leave from its right hand and
// the effects it carries sit on its named body parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/client_specific_manager.h"
#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "gfx/graphics_managers.h"
#include "gfx/graphics_processor.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/renderer_test_support.h"
#include "gfx/texture_manager.h"
#include "models/figure.h"
#include "models/figure_client_specific.h"
#include "models/figure_library.h"
#include "platform/d3d/d3d_types.h"
#include "platform/render_lock.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "support/demo_databases.h"
#include "support/temp_dir.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_classes.h"
#include "units/unit_client.h"
#include "rpg/unit_database.h"
#include "world/map_object_manager.h"
#include "world/object3d_client.h"
#include "world/object3d_figures.h"
#include "world/world_settings.h"
#include "world_fakes.h"

namespace {

using namespace world_test;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// A windowed software renderer of its own.
struct Rig {
    Rig() : scope(gfx_test::HardwareWithDepth(16)), window(kWidth, kHeight) {
        sceneLights.Create();
        g_LightManager = &sceneLights;
        settings.fullScreen = false;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.filtering = 0;
        renderer.Create(&window, settings, camera);
        FigureDrawContext() = SFigureDrawContext{};
        FigureDrawContext().renderer = &renderer;
    }
    ~Rig() {
        FigureDrawContext() = SFigureDrawContext{};
        renderer.Destroy();
        g_LightManager = nullptr;
        sceneLights.Destroy();
    }
    gfx_test::HardwareScope scope;
    gfx_test::FakeWindow window;
    gfx_test::FakeCamera camera{1.0f, 100.0f, 0.9f};
    CLightManager sceneLights;
    SRendererSettings settings;
    CD3DVisualizator renderer;
};

// A client world with real texture, material and light managers.
class ClientWorld : public TestWorld {
public:
    ClientWorld() {
        textures.Create();
        materials.Create();
        lights.Create();
        lightManager = &lights;
        server = false;
        SetUnitClasses(&UnitClasses());
    }
    ~ClientWorld() override {
        Done();
        textures.Destroy();
        materials.Destroy();
        lights.Destroy();
    }
    CBaseManager* GetMaterialManager() const override { return const_cast<CMaterialManager*>(&materials); }
    CBaseManager* GetTextureManager() const override { return const_cast<CTextureManager*>(&textures); }
    CTextureManager textures;
    CMaterialManager materials;
    CLightManager lights;
};

// Model space (z up) into the view (y down the screen, looking along +z),
// the hero's middle at the centre, 4.5 units away.
CMatrix HeroView() {
    CMatrix m;
    m.m[0][0] = 1.0f;
    m.m[1][2] = -1.0f;
    m.m[1][3] = 0.95f;
    m.m[2][1] = 1.0f;
    m.m[2][3] = 4.5f;
    m.m[3][3] = 1.0f;
    return m;
}

class DemoHero : public testing::Test {
protected:
    DemoHero() {
        m_settings = WorldSettings();
        UseResources({});
        // The demo data's packs: the figures, the menus and the databases
        // with the hero's animations ("hero.adb").
        const std::filesystem::path res = WorldSettings().resourcesPath;
        for (const char* pack : {"figures.res", "menus.res", "database.res"})
            std::filesystem::copy_file(std::filesystem::path(DM_DEMO_DATA_DIR) / "res" / pack, res / pack,
                                       std::filesystem::copy_options::overwrite_existing);
        m_databases = testing_support::LoadDemoDatabases();
        m_previousMaker = CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
        world.Init();
        RegisterWorldClientParts();
        RegisterFigureClientParts();
        m_previousUnitPart = CClientSpecificManager::RegisterPartFactory(
            CClientSpecificManager::kUnitPart, []() -> CGameObject* { return new CUnitClientSpecific; });
        world.SetSpecificManager(new CClientSpecificManager);
        world.GetSpecificManager()->Attach(&world);
        world.SetFigureLibrary(new CFigureLibrary(rig.renderer.GetDevice(), WorldSettings().resourcesPath));

        // The hero is a unit of the demo prototype, made with its parts and
        // animation system by the world's map-object manager.
        CMapObjectManager* objects = world.GetMapObjectManager();
        hero = dynamic_cast<CUnit*>(objects->RegisterInstant(CUnit::kHuman, -1));
        if (!hero) return;
        hero->AddRef();
        objects->SetupFromPrototype(hero, kPrototype);
        part = dynamic_cast<CObject3DClientSpecific*>(hero->GetSpecific());
        unitPart = dynamic_cast<CUnitClientSpecific*>(hero->GetUnitSpecific());
    }
    ~DemoHero() override {
        if (hero) hero->Release();
        world.Done();
        CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, m_previousUnitPart);
        CWorld::SetFigureManagerMaker(m_previousMaker);
        WorldSettings() = m_settings;
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    void SetUp() override {
        ASSERT_TRUE(m_databases);
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(part, nullptr);
        ASSERT_NE(unitPart, nullptr);
        ASSERT_NE(hero->GetAnimationSystem(), nullptr);
    }
    // Hangs the figures of the model its prototype names on the unit and
    // lets its client part dress it.
    int Dress() {
        const CUnitDatabase& units = GetUnitDatabase();
        const CUnitModel* model = units.GetPrototypeModel(*units.FindPrototype(kPrototype));
        if (!model) return 0;
        hero->SetModelName(model->name);
        if (hero->SetFigures(hero->GetModelName(), {}, true) != 1) return 0;
        unitPart->RefreshItems();
        return 1;
    }

    static constexpr const char* kPrototype = "Walking Hero";

    // Clears the view, draws the hero and answers the render surface.
    std::vector<uint32_t> DrawFrame() {
        namespace d3d = platform::d3d;
        CD3DDevice* device = rig.renderer.GetDevice();
        {
            platform::RenderLockGuard lock;
            d3d::Device* d = device->GetD3DDevice();
            d->SetRenderState(d3d::RS_ZENABLE, 1);
            d->SetRenderState(d3d::RS_ZWRITEENABLE, 1);
            d->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
            d->SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_SELECTARG1);
            d->SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_DIFFUSE);
        }
        rig.renderer.Clear();
        CTransformLibrary& stacks = *rig.renderer.GetTransformLibrary();
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.PushMultiplied(HeroView(), stack);
        EXPECT_EQ(hero->DrawAndMeasure(&rig.renderer), 1);
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.Pop(stack);
        const platform::SurfaceView view = device->GetRenderSurface()->GetSurface()->View();
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) pixels.push_back(view.GetPixel(x, y));
        return pixels;
    }

    Rig rig;
    ClientWorld world;
    CUnit* hero = nullptr;
    CObject3DClientSpecific* part = nullptr;
    CUnitClientSpecific* unitPart = nullptr;

private:
    CWorldSettings m_settings;
    bool m_databases = false;
    CWorld::FigureManagerMaker m_previousMaker = nullptr;
    CClientSpecificManager::PartFactory m_previousUnitPart = nullptr;
};

int32_t Lit(const std::vector<uint32_t>& pixels) {
    return static_cast<int32_t>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; }));
}

} // namespace

TEST_F(DemoHero, TheModelsFiguresAreItsPartsOnTheSkeleton) {
    ASSERT_EQ(Dress(), 1);
    // The prototype names the demo model and its scale.
    EXPECT_EQ(hero->GetModelName(), "hero");
    EXPECT_FLOAT_EQ(hero->GetScale().z, 0.5f);
    // Fifteen of the sixteen nodes have a figure (the root has none).
    ASSERT_EQ(hero->GetPartCount(), 15);
    ASSERT_NE(hero->GetSharedModel(), nullptr);
    for (int32_t i = 0; i < hero->GetPartCount(); ++i) {
        IFigure* figure = hero->GetPartAt(i);
        EXPECT_EQ(figure->GetFigureOwner(), hero);
        EXPECT_NE(figure->GetDrawing(), nullptr) << figure->GetName();
        EXPECT_TRUE(figure->GetAttachment().flags & CNodeRecord::kRestPositionSet);
    }
    // Hung on their nodes: the head above the pelvis, the shins below it.
    const float head = hero->GetPart("hd")->LocalPosition().z;
    const float pelvis = hero->GetPart("hp")->LocalPosition().z;
    const float shin = hero->GetPart("rl2")->LocalPosition().z;
    EXPECT_GT(head, pelvis);
    EXPECT_LT(shin, pelvis);
    // The bounds reach from the feet to the head.
    EXPECT_GT(hero->GetBoxMax().z - hero->GetBoxMin().z, 1.5f);
    // Every figure went to the client part's texture sets.
    EXPECT_NE(part->GetMaterials().GetSize(), 0);
}

TEST_F(DemoHero, ItWalksIsDrawnAndCastsItsShadowAwayFromTheLight) {
    ASSERT_EQ(Dress(), 1);
    for (CMaterial* material = part->GetFirstMaterial(); material; material = part->GetNextMaterial()) {
        material->Block().diffuse = {0.7f, 0.6f, 0.5f, 1.0f};
        material->Block().emissive = {0.4f, 0.4f, 0.4f, 1.0f};
    }
    hero->StartAnimation("walk");
    IAnimationSystem* walk = hero->GetAnimationSystem();
    ASSERT_NE(walk->GetCurrentEntry(), nullptr);
    EXPECT_STREQ(walk->GetCurrentEntry()->name, "walk");
    // The entry comes from the demo data's database as its source gives it.
    EXPECT_EQ(walk->GetCurrentEntry()->frames, 16u);
    EXPECT_EQ(walk->GetCurrentEntry()->steps[1], 10u);

    const std::vector<uint32_t> first = DrawFrame();
    const CVector shin = hero->GetPart("rl2")->LocalPosition();
    hero->AdvanceAnimation(4.0f);
    const std::vector<uint32_t> quarter = DrawFrame();
    EXPECT_GT(Lit(first), 300);
    EXPECT_GT(Lit(quarter), 300);
    int32_t changed = 0;
    for (size_t i = 0; i < first.size(); ++i) changed += first[i] != quarter[i];
    EXPECT_GT(changed, 20);
    // The shin hangs from the swinging thigh.
    EXPECT_NE(hero->GetPart("rl2")->LocalPosition().y, shin.y);
    EXPECT_TRUE(hero->GetFlags() & CObject3D::kOnScreen);
    EXPECT_FALSE(hero->ScreenRect().IsEmpty());

    // A light up and to the +x side: the shadow falls towards -x.
    CLight* light = world.lights.CreateLight(kLightKindPoint);
    light->Place(SColorValue{1.0f, 1.0f, 1.0f, 1.0f}, CVector(20.0f, 0.0f, 10.0f));
    light->SetRange(100.0f);
    std::vector<uint16_t> image(64 * 64, 0);
    CGraphicsProcessor processor;
    ASSERT_EQ(part->RenderShadowImage(image.data(), 64, &processor), 1);
    const CVector direction = part->GetShadowDirection();
    EXPECT_LT(direction.x, 0.0f);
    EXPECT_LT(direction.z, 0.0f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
    const CVector* quad = part->GetShadowQuad();
    const float middle = (quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4.0f;
    EXPECT_LT(middle, hero->Position().x);
    const auto filled = std::count_if(image.begin(), image.end(), [](uint16_t t) { return t != 0; });
    EXPECT_GT(filled, 200);
    EXPECT_LT(filled, 64 * 64);
}

TEST_F(DemoHero, SpellsLeaveFromTheRightHandAndCarriedEffectsSitOnTheNamedParts) {
    ASSERT_EQ(Dress(), 1);
    hero->Position() = CVector(10.0f, 20.0f, 0.5f);
    hero->Orientation() = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), 0.6f);
    // The hero faces -Y, so its right side is -X; how far a point lies to
    // that side of its middle.
    const CVector right = hero->Orientation().Rotate(CVector(-1.0f, 0.0f, 0.0f));
    const auto toRight = [&](const CVector& p) { return (p - hero->Position()).Dot(right); };
    const auto partAt = [&](const char* name) {
        IFigure* figure = hero->FindPartByPrefix(name);
        EXPECT_NE(figure, nullptr) << name;
        return figure ? hero->GetPartPosition(figure) : CVector(-1e6f, -1e6f, -1e6f);
    };

    // The start of its missiles and spells: the right hand, low at its side,
    // not the middle of its box.
    const CVector hand = hero->GetHandPosition();
    EXPECT_EQ(hand, partAt("rh3"));
    EXPECT_GT(toRight(hand), 0.1f);
    EXPECT_LT(hand.z, partAt("bd").z);
    EXPECT_GT(hand.z, partAt("rl2").z);

    CRandom random;
    random.InitWithSeed(7u);
    CParticleManager particles;
    particles.SetRandom(&random);
    particles.Create();
    struct Case {
        int32_t point;
        const char* part;  // nullptr: the hand
        float raise;
        int side;  // +1 right, -1 left, 0 the middle
    };
    for (const Case& c : {Case{0, nullptr, 0.0f, 1}, Case{1, "hd", 0.0f, 0}, Case{2, "hd", 1.0f, 0},
                          Case{3, "lh2", 0.0f, -1}, Case{4, "rh2", 0.0f, 1}, Case{5, "ll2", 0.0f, -1},
                          Case{6, "rl2", 0.0f, 1}, Case{7, "bd", 0.0f, 0}}) {
        SCOPED_TRACE(c.point);
        CParticle* ball = particles.CreateParticle(0x2000);
        ASSERT_NE(ball, nullptr);
        ball->SetAttachPoint(c.point);
        const CVector at = ball->GetCarrierPoint(hero);
        const CVector expected = c.part ? partAt(c.part) + CVector(0.0f, 0.0f, c.raise) : hand;
        EXPECT_NEAR(at.x, expected.x, 1e-5f);
        EXPECT_NEAR(at.y, expected.y, 1e-5f);
        EXPECT_NEAR(at.z, expected.z, 1e-5f);
        if (c.side == 0) EXPECT_NEAR(toRight(at), 0.0f, 0.02f);
        else EXPECT_GT(c.side * toRight(at), 0.05f);
    }
    EXPECT_GT(partAt("hd").z, partAt("bd").z) << "the head sits above the body";
    particles.Destroy();
}
