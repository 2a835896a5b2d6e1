// The client side part of three-dimensional objects: texture sets and
// materials, texture names, highlight colours and pulses, caching, the shadow
// light direction and the shadow image.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/d3d_device.h"
#include "gfx/graphics_processor.h"
#include "gfx/material.h"
#include "gfx/texture_manager.h"
#include "gfx/tl_pipeline.h"
#include "models/figure.h"
#include "world/object3d_client.h"
#include "world/world_settings.h"
#include "world_fakes.h"

namespace {

using namespace world_test;

// A client world with real texture and material managers.
class DrawingWorld : public TestWorld {
public:
    // The managers are members created here and destroyed in the destructor. ObjectClientTest
    // calls world.Done() before that destructor runs, so both managers still exist while the world
    // shuts down.
    DrawingWorld() {
        textures.Create();
        materials.Create();
    }
    ~DrawingWorld() override {
        textures.Destroy();
        materials.Destroy();
    }
    // The getter is const but callers get a manager they may change, hence the const_cast. The
    // world keeps ownership, so the pointer must not be deleted.
    CBaseManager* GetMaterialManager() const override { return const_cast<CMaterialManager*>(&materials); }
    CBaseManager* GetTextureManager() const override { return const_cast<CTextureManager*>(&textures); }

    CTextureManager textures;
    CMaterialManager materials;
};

// A figure whose geometry is one axis-aligned square in its own plane z = 0,
// projected through the pipeline and filled as two triangles.
class SquareFigure : public FakeFigure {
public:
    // Corners run round the square from the origin: for side 2 they are (0,0), (2,0), (2,2),
    // (0,2). RasterizeShadow relies on this order, since its two triangles share the diagonal from
    // corner 0 to corner 2.
    SquareFigure(std::string name, float side) : FakeFigure(std::move(name)) {
        const float xs[4] = {0.0f, side, side, 0.0f};
        const float ys[4] = {0.0f, 0.0f, side, side};
        for (int l = 0; l < 4; ++l) {
            m_block.x[l] = xs[l];
            m_block.y[l] = ys[l];
            m_block.z[l] = 0.0f;
            m_block.w[l] = 1.0f;
        }
    }
    // Writes four points from the single vertex block and answers how many it wrote. With room for
    // fewer than four it writes nothing and answers 0, so the points array is not overrun.
    int32_t ProjectShadow(const CMatrix& matrix, SProjectedPoint* points, int32_t capacity) override {
        if (capacity < 4) return 0;
        GetTLPipeline()->ProjectBlocks(matrix, &m_block, points, 1, nullptr);
        return 4;
    }
    void RasterizeShadow(IGraphicsProcessor& processor, const SProjectedPoint* texels, int32_t count,
                         SFigureTriangle& triangle) override {
        // Corner index 3 is read below, so a shorter list draws nothing.
        if (count < 4) return;
        static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        // Only x and y of each corner are set. Whatever else the caller put into triangle.raster,
        // such as the value to fill with, goes to the processor unchanged.
        for (const int (&corners)[3] : kTriangles) {
            for (int c = 0; c < 3; ++c) {
                triangle.raster.corners[c].x = texels[corners[c]].x;
                triangle.raster.corners[c].y = texels[corners[c]].y;
            }
            processor.FillTriangle(triangle.raster);
        }
    }

private:
    SVertexBlock m_block{};
};

// A processor that fills as ours does and notes the smoothing passes.
class RecordingProcessor : public IGraphicsProcessor {
public:
    // The conversion and painting calls do nothing, because the shadow tests look only at fills
    // and smoothing.
    void PrepareConversion(int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void ConvertPixels(uint16_t*, const uint8_t*, int32_t, int32_t) override {}
    void PaintLayer(uint32_t*, const uint8_t*, int32_t, int32_t) override {}
    void PackPixels(uint32_t*, int32_t) override {}
    void HalvePicture(uint32_t*, const uint32_t*, int32_t) override {}
    // Fills are passed to a real processor so that the tests can check actual texels in the image.
    void FillTriangle(const SRasterTriangle& t) override { real.FillTriangle(t); }
    void FillTexturedTriangle(const SRasterTriangle& t) override { real.FillTexturedTriangle(t); }
    void DecodeBlocks(uint16_t*, const uint8_t*, size_t, int32_t, int32_t, int32_t) override {}
    // A smoothing pass leaves the pixels alone and adds its name to calls, so a test can compare
    // both the number of passes and their order.
    void SmoothRows(uint16_t*, int32_t, int32_t) override { calls.push_back("rows"); }
    void SmoothColumns(uint16_t*, int32_t, int32_t) override { calls.push_back("columns"); }

    CGraphicsProcessor real;
    std::vector<std::string> calls;
};

// A client world whose building (kind 54) has its client parts from the
// world's factory.
class ObjectClientTest : public testing::Test {
protected:
    // Settings and the figure manager maker are global state, so their old values are kept for the
    // destructor. The client part factories are registered before RegisterInstant is asked for
    // kPartCode.
    ObjectClientTest() {
        m_settings = WorldSettings();
        UseResources({});
        m_previousMaker = CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new FakeFigureManager; });
        world.server = false;
        world.Init();
        RegisterWorldClientParts();
        world.SetSpecificManager(new CClientSpecificManager);
        world.GetSpecificManager()->Attach(&world);
        auto* made = new TestMapObject(84);
        world.GetMapObjectManager()->RegisterInstant(made);
        made->SetTypeCode(54);
        made->Create();
        // This is the fixture's own reference, given back by Release in the destructor, so that
        // object stays valid through the test body.
        made->AddRef();
        made->SetSpecific(world.GetSpecificManager()->RegisterInstant(CObject3DClientSpecific::kPartCode, -1));
        object = made;
        // The cast gives null if the factory made some other type, which is why tests using part
        // first assert that it is not null.
        part = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific());
    }
    // The object is released while its world is still up; only after Done are the global maker and
    // settings put back for the next test.
    ~ObjectClientTest() override {
        object->Release();
        world.Done();
        CWorld::SetFigureManagerMaker(m_previousMaker);
        WorldSettings() = m_settings;
    }

    CMaterial* MaterialOf(int32_t kind, int32_t key) { return part->FindMaterial(kind, key); }

    DrawingWorld world;
    TestMapObject* object = nullptr;
    CObject3DClientSpecific* part = nullptr;

private:
    CWorldSettings m_settings;
    CWorld::FigureManagerMaker m_previousMaker = nullptr;
};

}  // namespace

// The second request finds the set made by the first, hands back the same texture and changes its
// type code from 3 to 4. The secondary set stays empty and exactly one warning is logged.
TEST_F(ObjectClientTest, KindsThreeAndFourShareThePrimarySetWithADiagnostic) {
    ASSERT_NE(part, nullptr);
    WarningLog log;
    CTexture* first = part->GetTextureSet(3);
    CTexture* second = part->GetTextureSet(4);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetTypeCode(), 4);
    ASSERT_NE(part->GetPrimarySet(), nullptr);
    EXPECT_EQ(part->GetSecondarySet(), nullptr);
    ASSERT_EQ(log.texts.size(), 1u);
    // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
    // object's description after it open.
    EXPECT_EQ(log.texts[0].rfind("Adding new primary texture set with one exist\nFor object ", 0), 0u);
}

// Kind 2 is in this list although kinds 1 and 3 go to the primary set in other tests, so the
// primary kinds are not one unbroken run. Each kind gets a fresh part, since a set left by an
// earlier kind would blur the result.
TEST_F(ObjectClientTest, KindsOutsideThePrimaryRangeGoToTheSecondarySet) {
    ASSERT_NE(part, nullptr);
    for (int32_t kind : {0, 17, 2, 5, 10, 12}) {
        SCOPED_TRACE(kind);
        CObject3DClientSpecific fresh;
        fresh.Create();
        fresh.SetPartOwner(object);
        ASSERT_NE(fresh.GetTextureSet(kind), nullptr);
        EXPECT_EQ(fresh.GetPrimarySet(), nullptr);
        ASSERT_NE(fresh.GetSecondarySet(), nullptr);
        fresh.Destroy();
    }
}

// Both figures use kind 1 with different keys, 3 and 4, which gives one texture set with two
// entries. Adding a figure twice still answers 1 but stores it once; removing it twice answers 1
// and then 0.
TEST_F(ObjectClientTest, FiguresAreGroupedBySetAndMaterialOnce) {
    ASSERT_NE(part, nullptr);
    FakeFigure a("a"), b("b");
    // The figures live on the stack, so the test holds a reference of its own on each and a
    // release by the part is not the last one.
    a.AddRef(), b.AddRef();
    a.SetTextureKind(1), a.SetMaterialKey(3);
    b.SetTextureKind(1), b.SetMaterialKey(4);
    EXPECT_EQ(part->AddFigure(&a), 1);
    EXPECT_EQ(part->AddFigure(&a), 1);
    EXPECT_EQ(part->AddFigure(&b), 1);
    ASSERT_NE(part->GetPrimarySet(), nullptr);
    ASSERT_EQ(part->GetPrimarySet()->entries.size(), 2u);
    EXPECT_EQ(part->GetPrimarySet()->entries[0].figures.GetSize(), 1);
    EXPECT_EQ(part->GetMaterials().GetSize(), 2);
    EXPECT_EQ(part->RemoveFigure(&a), 1);
    EXPECT_EQ(part->RemoveFigure(&a), 0);
    // The materials walk.
    EXPECT_EQ(part->GetFirstMaterial(), MaterialOf(1, 3));
    EXPECT_EQ(part->GetNextMaterial(), MaterialOf(1, 4));
    EXPECT_EQ(part->GetNextMaterial(), nullptr);
    // The part still holds b, and both figures go out of scope before the fixture's destructor
    // runs, so the part has to let go here.
    part->Destroy();
}

// The word is matched without regard to case and means that no texture is to be replaced: the
// primary texture keeps its identity and its name. The first name is still stored exactly as
// passed.
TEST_F(ObjectClientTest, SetTexturesWithNoneInAnyCaseLeavesThePrimaryTexture) {
    ASSERT_NE(part, nullptr);
    CTexture* primary = part->GetTextureSet(1);
    primary->SetName("kept");
    part->SetTextures("NONE", "none");
    EXPECT_EQ(part->GetPrimarySet()->texture, primary);
    EXPECT_EQ(primary->Name(), "kept");
    EXPECT_EQ(part->GetFirstTextureName(), "NONE");
}

// True parks the colour and highlights, false undoes one push. Two pushes and one pop leave one
// highlight in force, so the colour is still white; the second pop brings back the original. The
// highlight replaces red, green and blue but keeps the alpha of 0.5.
TEST_F(ObjectClientTest, HighlightColoursPushAndPopTheDiffuseColour) {
    ASSERT_NE(part, nullptr);
    part->GetTextureSet(1);
    CMaterial* material = part->AddMaterial(1, 2);
    ASSERT_NE(material, nullptr);
    material->Block().diffuse = {0.2f, 0.3f, 0.4f, 0.5f};
    part->PushColors(true);
    part->PushColors(true);
    part->PushColors(false);
    const SColorValue white{1.0f, 1.0f, 1.0f, 0.5f};
    EXPECT_EQ(material->Block().diffuse, white);
    part->PushColors(false);
    EXPECT_EQ(material->Block().diffuse, (SColorValue{0.2f, 0.3f, 0.4f, 0.5f}));
    part->PushColors(false);  // nothing parked: unchanged
    EXPECT_EQ(material->Block().diffuse, (SColorValue{0.2f, 0.3f, 0.4f, 0.5f}));
}

// Time 45 falls on the peak of 0.7, time 30 on the trough of 0.2, and 7.5 halfway between them,
// (0.2 + 0.7) / 2 = 0.45.
TEST_F(ObjectClientTest, OpacityPulsesBetweenPointTwoAndPointSeven) {
    ASSERT_NE(part, nullptr);
    part->GetTextureSet(1);
    CMaterial* material = part->AddMaterial(1, 2);
    struct Case {
        float time;
        float opacity;
    };
    for (const Case& c : {Case{45.0f, 0.7f}, Case{30.0f, 0.2f}, Case{7.5f, 0.45f}}) {
        // A new part for each time keeps one pulse from affecting the next.
        CObject3DClientSpecific fresh;
        fresh.Create();
        fresh.SetPartOwner(object);
        fresh.GetTextureSet(1);
        CMaterial* m = fresh.AddMaterial(1, 2);
        fresh.PulseOpacity(c.time);
        EXPECT_NEAR(m->Block().diffuse.a, c.opacity, 1e-5f) << c.time;
        fresh.Destroy();
    }
    // The emissive pulse reaches the same 0.7 at time 45 as the opacity pulse and also raises the
    // emissive flag on the material.
    part->PulseEmissive(45.0f);
    EXPECT_NEAR(material->Block().emissive.r, 0.7f, 1e-5f);
    EXPECT_TRUE(material->GetFlags() & CObject3DClientSpecific::kMaterialEmissive);
    part->ResetEmissive();
    EXPECT_EQ(material->Block().emissive.r, 0.0f);
    part->ResetOpacity();
    EXPECT_EQ(material->Block().diffuse.a, 1.0f);
}

TEST(ShadowDirection, ALowLightIsLiftedToTwentyDegreesAndNoLightGivesZero) {
    const float angle = 10.0f * 3.14159265f / 180.0f;
    SLightView low;
    low.typeCode = 46;
    // The direction is the way the light travels, here 10 degrees below the horizontal along +x.
    low.direction = CVector(std::cos(angle), 0.0f, -std::sin(angle));
    low.red = low.green = low.blue = 1.0f;
    const CVector lifted = ComputeShadowDirection({low}, CVector());
    // 0.36397 is the tangent of 20 degrees. Normalised, the expected direction is about (0.940, 0,
    // -0.342): the heading along x is kept and only the slope is raised from 10 to 20 degrees.
    const CVector expected = CVector(1.0f, 0.0f, -0.36397f) * (1.0f / std::sqrt(1.0f + 0.36397f * 0.36397f));
    EXPECT_NEAR(lifted.x, expected.x, 1e-4f);
    EXPECT_NEAR(lifted.z, expected.z, 1e-4f);

    // A light steeper than the 20 degree limit keeps its direction.
    SLightView overhead = low;
    overhead.direction = CVector(0.0f, 0.0f, -1.0f);
    const CVector down = ComputeShadowDirection({overhead}, CVector());
    EXPECT_NEAR(down.z, -1.0f, 1e-6f);

    // Neither light may count: one is switched off, and the other is 100 away, so its squared
    // distance of 10000 exceeds the squared range of 25. With nothing to sum, the result has to be
    // a plain zero vector, as normalising a zero length would divide by zero.
    SLightView off = low;
    off.flags = ILight::kSwitchedOff;
    SLightView far;
    far.typeCode = ILightManager::kPointLight;
    far.position = CVector(100.0f, 0.0f, 0.0f);
    far.squaredRange = 25.0f;
    far.red = 1.0f;
    for (const std::vector<SLightView>& lights : {std::vector<SLightView>{}, {off, far}}) {
        const CVector none = ComputeShadowDirection(lights, CVector());
        EXPECT_EQ(none.x, 0.0f);
        EXPECT_EQ(none.y, 0.0f);
        EXPECT_EQ(none.z, 0.0f);
        EXPECT_FALSE(std::isnan(none.x));
    }
}

// From the light at (-3, 0, 4) to the origin is (3, 0, -4), of length 5, which gives (0.6, 0,
// -0.8). That slopes down by about 53 degrees, so the 20 degree lift does not come into play, and
// the squared distance of 25 is within the range of 100.
TEST(ShadowDirection, APointLightPushesAwayFromItself) {
    SLightView point;
    point.typeCode = ILightManager::kPointLight;
    point.position = CVector(-3.0f, 0.0f, 4.0f);
    point.squaredRange = 100.0f;
    point.red = point.green = point.blue = 1.0f;
    const CVector d = ComputeShadowDirection({point}, CVector());
    EXPECT_NEAR(d.x, 0.6f, 1e-5f);
    EXPECT_NEAR(d.z, -0.8f, 1e-5f);
}

// Full opacity maps to 128, not 255, so half opacity gives 0.5 * 128 = 64.
TEST(ShadowAlpha, AHalfOpaqueUnitDrawsItsShadowWithAlpha64) {
    EXPECT_EQ(ShadowAlphaOf(1.0f), 128);
    EXPECT_EQ(ShadowAlphaOf(0.5f), 64);
    EXPECT_EQ(ShadowAlphaOf(0.0f), 0);
}

TEST_F(ObjectClientTest, AProjectedSquareFillsTheClearedShadowImage) {
    ASSERT_NE(part, nullptr);
    SquareFigure square("sq", 2.0f);
    square.AddRef();
    object->AddPart(&square);
    WorldSettings().shadowQuality = 1;
    // Starting from 0xFFFF shows that the image is cleared: a texel left untouched would be
    // neither 0 nor 0x200 and would fail the check below.
    std::vector<uint16_t> image(64 * 64, 0xFFFF);
    ASSERT_EQ(image.size() * sizeof(uint16_t), 8192u);
    RecordingProcessor processor;
    ASSERT_EQ(part->RenderShadowImage(image.data(), 64, &processor), 1);
    // The square spans the image; texels on its right and bottom edges
    // belong to the neighbours (top-left rule).
    int32_t filled = 0;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const uint16_t texel = image[static_cast<size_t>(y * 64 + x)];
            ASSERT_TRUE(texel == 0 || texel == 0x200) << x << "," << y;
            filled += texel != 0;
            if (x < 63 && y < 63) {
                EXPECT_EQ(texel, 0x200) << x << "," << y;
            }
        }
    }
    // Column 63 and row 63 stay empty, which leaves 63 * 63 = 3969 filled texels out of 4096.
    EXPECT_EQ(filled, 63 * 63);
    // Quality 1 does no smoothing, so the edges checked above are exactly as filled.
    EXPECT_TRUE(processor.calls.empty());
    const float* rect = part->GetShadowRect();
    // The rectangle is in the units of the figure, 0 to the side of 2, and not in texels.
    EXPECT_FLOAT_EQ(rect[0], 0.0f);
    EXPECT_FLOAT_EQ(rect[2], 2.0f);
    // The square is a local and dies before the object does, so it must be taken off first.
    object->RemovePart(&square);
}

// Quality 2 runs the row pass and then the column pass, quality 1 runs neither. The object has no
// figures here, so the passes do not depend on anything having been drawn.
TEST_F(ObjectClientTest, SmoothedShadowsRunBothPassesOnceInOrder) {
    ASSERT_NE(part, nullptr);
    std::vector<uint16_t> image(64 * 64);
    for (int32_t quality : {1, 2}) {
        WorldSettings().shadowQuality = quality;
        RecordingProcessor processor;
        part->RenderShadowImage(image.data(), 64, &processor);
        const std::vector<std::string> expected =
            quality == 2 ? std::vector<std::string>{"rows", "columns"} : std::vector<std::string>{};
        EXPECT_EQ(processor.calls, expected);
    }
}

// A static object still needs its shadow after the first render because it is not cached yet. Draw
// sets the cached flag, which asks for one more render; after that second one neither
// NeedsShadowUpdate nor a further Draw asks again, so the count ends at 2.
TEST_F(ObjectClientTest, AStaticObjectWithoutFiguresRendersItsShadowOnceMoreWhenCached) {
    ASSERT_NE(part, nullptr);
    object->SetFlags(object->GetFlags() | CObject3D::kStatic);
    EXPECT_TRUE(part->NeedsShadowUpdate());
    std::vector<uint16_t> image(64 * 64);
    part->RenderShadowImage(image.data(), 64, nullptr);
    EXPECT_TRUE(part->NeedsShadowUpdate());  // not cached yet
    EXPECT_EQ(part->Draw(nullptr, nullptr), 1);
    EXPECT_TRUE(object->GetFlags() & CObject3D::kCached);
    EXPECT_TRUE(part->NeedsShadowUpdate());  // became cached: once more
    part->RenderShadowImage(image.data(), 64, nullptr);
    EXPECT_FALSE(part->NeedsShadowUpdate());
    part->Draw(nullptr, nullptr);
    EXPECT_FALSE(part->NeedsShadowUpdate());
    EXPECT_EQ(part->GetShadowRenderCount(), 2);
}

// The same point misses until the on-screen flag is set, even though it lies inside the rectangle.
// The right edge is exclusive: with a rectangle from 10 to 20, x = 15 hits and x = 20 does not.
TEST_F(ObjectClientTest, HitTestsNeedTheObjectOnScreen) {
    object->ScreenRect() = platform::Rect{10, 10, 20, 20};
    EXPECT_EQ(part->HitTestObject(15, 15), 0);
    object->SetFlags(object->GetFlags() | CObject3D::kOnScreen);
    EXPECT_EQ(part->HitTestObject(15, 15), 1);
    EXPECT_EQ(part->HitTestObject(20, 15), 0);
}
