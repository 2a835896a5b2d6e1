/*
 * Draws figures through their client part on a windowed renderer over test hardware and checks
 * what the draws leave behind. A typical test places a cube with the rig, draws it plain through
 * DrawFigureBounded or lit with a material through DrawFigure, then reads the figure's flags and
 * colours, the part's rectangle or the device's draw-call counter. The rig publishes its renderer
 * and light manager through globals, so it must exist before a draw and two rigs must not overlap.
 * Other cases route a figure through its owner's instance, outline it from a world flag, compare
 * its rectangle with real pixels and make the part through the registered factory.
 */
#include "models/figure_client_specific.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/client_specific_manager.h"
#include "figure_library_support.h"
#include "gfx/light.h"
#include "gfx/material.h"

using namespace models_test;
using gfx_test::FakeCamera;
using gfx_test::FakeWindow;
using gfx_test::HardwareScope;
using gfx_test::HardwareWithDepth;

namespace {

// A windowed renderer of the given size with a light manager for its scene
// light; figures drawn through it read it as their renderer.
struct DrawRig {
    DrawRig(int32_t width = 320, int32_t height = 240) : scope(HardwareWithDepth(16)), window(width, height) {
        // The draw context is shared by all tests, so it is reset before it receives this
        // renderer; otherwise a tick count or crown-light setting from an earlier test would carry
        // over.
        lights.Create();
        g_LightManager = &lights;
        settings.fullScreen = false;
        settings.width = width;
        settings.height = height;
        settings.filtering = 0;
        renderer.Create(&window, settings, camera);
        FigureDrawContext() = SFigureDrawContext{};
        FigureDrawContext().renderer = &renderer;
    }
    ~DrawRig() {
        // Teardown unpublishes before it destroys: the context forgets the renderer before the
        // renderer goes, and the global light manager is cleared before the manager it points to
        // is destroyed.
        FigureDrawContext() = SFigureDrawContext{};
        renderer.Destroy();
        g_LightManager = nullptr;
        lights.Destroy();
    }
    CD3DDevice& Device() { return *renderer.GetDevice(); }
    // Places the next figures at a point of the view (z is the depth), on
    // the clip, screen and lighting stacks.
    void Place(const CVector& at) {
        // The offset goes into the fourth column of the matrix. Nothing here pops the stacks, so a
        // second call in one test pushes above the matrices of the first.
        CMatrix m = CMatrix::Identity();
        m.m[0][3] = at.x;
        m.m[1][3] = at.y;
        m.m[2][3] = at.z;
        CTransformLibrary& t = *renderer.GetTransformLibrary();
        for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) t.PushMultiplied(m, stack);
    }

    // Members are built in this order and destroyed in reverse, so the hardware scope is in place
    // before the window and renderer and is released after them.
    HardwareScope scope;
    FakeWindow window;
    FakeCamera camera{1.0f, 100.0f, 0.9f};
    CLightManager lights;
    SRendererSettings settings;
    CD3DVisualizator renderer;
};

// A cube figure with its client part; the part outlives the figure's hold.
struct CubeFigure {
    // Builds the cube by writing it as tagged figure data and unpacking that, so the figure goes
    // through the real loading path. The name matters to some tests: it selects crown softening
    // and the mesh inside an instance.
    explicit CubeFigure(const std::string& name = "cube", float half = 1.0f) {
        data = TaggedData(CubeMesh(half));
        const uint8_t* cursor = data.data();
        EXPECT_TRUE(figure.Unpack(cursor, data.data() + data.size(), 0, 0, 0));
        figure.SetName(name);
        part.Create();
        figure.SetSpecific(&part);
    }
    std::vector<uint8_t> data;
    CFigureClientSpecific part;
    // Declared last so that it is destroyed first, while the part it points to and the data it was
    // unpacked from still exist.
    CMorphFigure figure;
};

// The emissive colour gives lit faces a colour without any light, which lets most tests pass null
// for the lights.
struct Material {
    Material() {
        material.Create();
        material.Block().emissive = {0.2f, 0.4f, 0.6f, 1.0f};
    }
    CMaterial material;
};

// The counter is a running total, so tests compare a value taken before a draw with one taken
// after it.
uint32_t DrawCalls(DrawRig& rig) { return rig.Device().Statistics().calls; }

} // namespace

TEST(FigureClientSpecific, AtlasFramesPickTheCellOfTheTextureMode) {
    CubeFigure cube;
    const struct {
        int32_t mode;
        float frame;
        float u;
        float v;
    } cases[] = {
        {13, 5.9f, 0.25f, 0.5f}, {13, 2.0f, 0.5f, 0.0f}, {13, 9.0f, 0.25f, 0.0f},  {14, 6.0f, 0.5f, 0.75f},
        {14, 15.0f, 0.75f, 0.25f}, {16, 13.0f, 0.625f, 0.75f}, {16, 33.0f, 0.125f, 1.0f},
    };
    for (const auto& c : cases) {
        cube.figure.SetTextureMode(c.mode);
        cube.part.SetAtlasFrame(c.frame);
        EXPECT_EQ(cube.figure.GetTextureOffsetU(), c.u) << c.mode << " " << c.frame;
        EXPECT_EQ(cube.figure.GetTextureOffsetV(), c.v) << c.mode << " " << c.frame;
    }
    // Other modes (15 among them) change nothing.
    for (int32_t mode : {0, 15}) {
        // The expected 0.125 is left over from the last table case. Frame 3 would give 0.75 in
        // modes 13 and 14 and 0.375 in mode 16, so a change would show.
        cube.figure.SetTextureMode(mode);
        cube.part.SetAtlasFrame(3.0f);
        EXPECT_EQ(cube.figure.GetTextureOffsetU(), 0.125f);
    }
}

TEST(FigureClientSpecific, DrawingChoosesTheAtlasFrameFromTheTickCount) {
    DrawRig rig;
    CubeFigure cube;
    cube.figure.SetTextureMode(14);
    // Expects frame 5, not 6: column 1 of row 1 in mode 14 gives u = 0.25 and v = 1 - 0.25 = 0.75.
    // Rounding the 0.75 tick up would give u = 0.5.
    FigureDrawContext().tickCount = 5;
    FigureDrawContext().tickFraction = 0.75f;
    rig.Place({0, 0, 10});
    EXPECT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 255, nullptr), 1);
    EXPECT_TRUE(cube.part.GetFlags() & CFigureClientSpecific::kAtlasFrameFlag);
    EXPECT_EQ(cube.figure.GetTextureOffsetU(), 0.25f);
    EXPECT_EQ(cube.figure.GetTextureOffsetV(), 0.75f);
}

TEST(FigureClientSpecific, HiddenFiguresAreNeverSubmitted) {
    DrawRig rig;
    CubeFigure cube;
    Material m;
    rig.Place({0, 0, 10});
    // The drawn flag is set beforehand so the test can see that a refused draw clears it. The
    // refusal still returns 1, so the result alone doesn't tell whether anything was submitted.
    cube.figure.SetFlags(CFigure::kHidden | CFigure::kDrawn);
    const uint32_t calls = DrawCalls(rig);
    EXPECT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 255, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 255, nullptr), 1);
    // The lit drawing itself refuses too.
    EXPECT_EQ(cube.part.DrawLit(rig.Device(), nullptr, &m.material, 255, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(DrawCalls(rig), calls);
    EXPECT_FALSE(cube.figure.GetFlags() & CFigure::kDrawn);
}

TEST(FigureClientSpecific, CulledFiguresKeepTheirRectangleAndStayUndrawn) {
    DrawRig rig;
    CubeFigure cube;
    Material m;
    platform::Rect rect{1, 2, 3, 4};
    rig.Place({0, 0, 10});
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 255, &rect, nullptr, nullptr), 1);
    EXPECT_TRUE(cube.figure.GetFlags() & CFigure::kDrawn);
    // Taken as a copy, because the later draws go through the same part and the comparison needs
    // the earlier values.
    const platform::Rect kept = cube.part.GetScreenRect();
    EXPECT_FALSE(kept.IsEmpty());

    rig.Place({0, 0, -40});  // now behind the camera
    const uint32_t calls = DrawCalls(rig);
    platform::Rect untouched{1, 2, 3, 4};
    // Both routes are tried, plain first and then lit. Each must leave the caller's rectangle and
    // the part's own one alone, although it returns 1 as a successful draw does.
    for (int lit = 0; lit < 2; ++lit) {
        if (lit) EXPECT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 255, &untouched, nullptr, nullptr), 1);
        else EXPECT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 255, &untouched), 1);
        EXPECT_FALSE(cube.figure.GetFlags() & CFigure::kDrawn);
        EXPECT_EQ(cube.part.GetScreenRect().left, kept.left);
        EXPECT_EQ(untouched.right, 3);
    }
    EXPECT_EQ(DrawCalls(rig), calls);
}

TEST(FigureClientSpecific, PlainDrawingColoursAndFlags) {
    DrawRig rig;
    CubeFigure cube;
    rig.Place({0, 0, 10});
    rig.Device().SetConstantColor(0xFF00FF00u);
    // The figure's colours differ from the device's constant colour, so the values found in the
    // arrays tell which source filled them.
    cube.figure.SetConstantColors(0xFF123456u, 0x40000000u);

    // Constant colours: the figure's own, never the device's (no flag 4).
    cube.figure.SetFlags(CFigure::kConstantColors);
    ASSERT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 255, nullptr), 1);
    EXPECT_EQ(cube.figure.DiffuseColors()[0], 0xFF123456u);
    EXPECT_EQ(cube.figure.SpecularColors()[7], 0x40000000u);  // two normal blocks

    // Computed colours not yet lit: the device fills them (flag 4).
    cube.figure.SetFlags(0);
    ASSERT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 0x7F, nullptr), 1);
    EXPECT_EQ(cube.figure.DiffuseColors()[0], 0xFF00FF00u);

    // Lit colours stay as they are.
    std::fill(cube.figure.DiffuseColors().begin(), cube.figure.DiffuseColors().end(), 0xFFABCDEFu);
    // Replaces the whole flag word, so with constant colours off and the colours marked valid the
    // draw has no reason to refill the array.
    cube.figure.SetFlags(CFigure::kColorsValid);
    ASSERT_EQ(rig.renderer.DrawFigureBounded(&cube.part, 255, nullptr), 1);
    EXPECT_EQ(cube.figure.DiffuseColors()[5], 0xFFABCDEFu);
    EXPECT_TRUE(cube.figure.GetFlags() & CFigure::kDrawn);
}

TEST(FigureClientSpecific, LightingHappensOnceUntilTheOwnerAsksAgain) {
    DrawRig rig;
    CubeFigure cube;
    Material m;
    rig.Place({0, 0, 10});
    // The 0x80 argument comes back as the top byte of the specular colour, with the other three
    // bytes zero.
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x80, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(cube.figure.GetFlags() & CFigure::kColorsValid);
    const uint32_t first = cube.figure.DiffuseColors()[0];
    EXPECT_EQ(cube.figure.SpecularColors()[0], 0x80000000u);

    // Changing the material alone must not show: the colours are still marked valid, so the draw
    // reuses them. Only clearing the flag below makes the white emissive colour appear.
    m.material.Block().emissive = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x80, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cube.figure.DiffuseColors()[0], first);

    cube.figure.SetFlags(cube.figure.GetFlags() & ~CFigure::kColorsValid);
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x80, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cube.figure.DiffuseColors()[0] & 0xFFFFFFu, 0xFFFFFFu);

    // A material that keeps its specular colours leaves them alone.
    std::fill(cube.figure.SpecularColors().begin(), cube.figure.SpecularColors().end(), 0x12345678u);
    m.material.SetFlags(m.material.GetFlags() | 0x10);
    // Clears the valid flag so that lighting really runs again; otherwise the marker colour would
    // survive simply because the step was skipped.
    cube.figure.SetFlags(0);
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x80, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cube.figure.SpecularColors()[0], 0x12345678u);
}

// Only the exact name "crown", in either case, is softened. "crowns" has one letter more, is lit
// normally and serves as the reference.
TEST(FigureClientSpecific, CrownsAreSoftenedByNameIgnoringCase) {
    DrawRig rig;
    FigureDrawContext().floraSpecialLight = true;
    // A point light beside the crown makes its faces differ.
    CLight* light = rig.lights.CreateLight(kLightKindPoint);
    ASSERT_NE(light, nullptr);
    light->Place({1, 1, 1, 1}, {5, 0, 0});
    light->SetRange(100.0f);
    CLight* list[1] = {light};
    const SFigureLights lights{list, 1};
    Material m;
    m.material.Block().diffuse = {1, 1, 1, 1};
    rig.Place({0, 0, 10});

    auto lit = [&](const std::string& name) {
        // A fresh cube for each call has no valid colours yet, so it is lit anew. The colours are
        // copied out because the cube dies on return.
        CubeFigure cube(name);
        rig.renderer.DrawFigure(&cube.part, const_cast<SFigureLights*>(&lights), &m.material, 0, nullptr, nullptr,
                                nullptr);
        return std::vector<uint32_t>(cube.figure.DiffuseColors().begin(), cube.figure.DiffuseColors().end());
    };
    const std::vector<uint32_t> plain = lit("crowns");
    const std::vector<uint32_t> upper = lit("CROWN");
    ASSERT_EQ(plain.size(), upper.size());
    // Faces of one equal colour would already sit at their mean, and the softening check below
    // would pass without testing anything.
    ASSERT_NE(*std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()));
    for (int k = 0; k < 3; ++k) {
        // Visits the red, green and blue bytes at shifts 16, 8 and 0; the top byte is compared
        // separately and must not change.
        const int shift = 16 - 8 * k;
        double sum = 0;
        for (uint32_t c : plain) sum += (c >> shift) & 0xFF;
        const double mean = sum / double(plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            const double c = (plain[i] >> shift) & 0xFF;
            // Each channel moves 60 percent of the way to the mean over the whole array: with a
            // mean of 100, a value of 200 becomes 140. The tolerance covers rounding to a whole
            // byte.
            EXPECT_NEAR(double((upper[i] >> shift) & 0xFF), c + 0.6 * (mean - c), 0.51) << i;
            EXPECT_EQ(upper[i] >> 24, plain[i] >> 24);
        }
    }
    FigureDrawContext().floraSpecialLight = false;
    EXPECT_EQ(lit("crown"), plain);
}

namespace {

// A bare object (a world, an owner).
class PlainObject : public CGameObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "PlainObject"; }
    int32_t GetClassId() const override { return 0; }
};

// An owner holding a figure instance, as a 3D object does.
class InstanceOwner final : public PlainObject, public IFigureInstanceHolder {
public:
    CFigureInstance* GetFigureInstance() const override { return instance; }
    // A plain pointer that this class neither creates nor frees; the test sets it from the
    // library.
    CFigureInstance* instance = nullptr;
};

} // namespace

TEST(FigureClientSpecific, FiguresOfAnInstanceHolderDrawThroughTheInstance) {
    LibraryRig lib({{"boxcube.fig", TaggedData(CubeMesh(1.0f))}, {"box.lnk", LinkFile({"cube"})}}, "owner");
    DrawRig rig;
    // The library draws through the rig's renderer device.
    CFigureLibrary library(rig.renderer.GetDevice(), lib.resources);
    // Declared after the rig and the library, so it goes away before them.
    InstanceOwner owner;
    owner.instance = library.GetLinkedInstance("box", 0, 0, 0, false);
    ASSERT_NE(owner.instance, nullptr);
    CubeFigure cube("cube", 0.5f);  // the figure's own mesh is smaller than the instance's
    cube.figure.SetOwner(&owner);
    Material m;
    rig.Place({0, 0, 10});

    platform::Rect rect;
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x40, &rect, nullptr, nullptr), 1);
    EXPECT_FALSE(rect.IsEmpty());
    // The caller's rectangle has to match the one stored in the instance under the figure's name,
    // which shows the instance's mesh was drawn.
    EXPECT_EQ(rect.right, owner.instance->GetMeshHeader("cube").screenRect.right);
    EXPECT_EQ(cube.figure.SpecularColors()[0], 0x40000000u);

    // The figure's own mesh draws smaller.
    CubeFigure alone("cube", 0.5f);
    platform::Rect own;
    ASSERT_EQ(rig.renderer.DrawFigure(&alone.part, nullptr, &m.material, 0x40, &own, nullptr, nullptr), 1);
    EXPECT_LT(own.right, rect.right);

    // Constant colours come from the instance's colour fill.
    cube.figure.SetFlags(CFigure::kConstantColors);
    cube.figure.SetConstantColors(0xFF010203u, 0);
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 0x40, nullptr, nullptr, nullptr), 1);
    // Colours are held per normal in blocks of four, so the cube's six normals take two blocks, or
    // 8 entries.
    EXPECT_EQ(cube.figure.DiffuseColors().GetSize(), 8);
    EXPECT_EQ(cube.figure.DiffuseColors()[7], 0xFF010203u);
    cube.figure.SetOwner(nullptr);
}

TEST(FigureClientSpecific, TheWorldDebugSwitchOutlinesDrawnFigures) {
    DrawRig rig;
    CubeFigure cube;
    PlainObject world;
    CClientSpecificManager parts;
    parts.Create();
    parts.Attach(&world);
    cube.part.SetManager(&parts);
    rig.Place({0, 0, 10});

    auto lines = [&] {
        const uint32_t before = DrawCalls(rig);
        rig.renderer.DrawFigureBounded(&cube.part, 255, nullptr);
        return DrawCalls(rig) - before;
    };
    // Measured while the world has no flags set, as the baseline for the outlined draw.
    const uint32_t plain = lines();
    world.SetFlags(CFigureClientSpecific::kWorldBoundsDebug);
    EXPECT_GT(lines(), plain);
    // The manager is destroyed before the cube, so the part must let go of it first.
    cube.part.SetManager(nullptr);
    parts.Destroy();
}

TEST(FigureClientSpecific, ALitCubeCoversItsScreenRectangle) {
    DrawRig rig(64, 64);
    CubeFigure cube("cube", 1.0f);
    Material m;
    // Full white on a black background makes every covered pixel nonzero, which is what the scan
    // below looks for.
    m.material.Block().emissive = {1.0f, 1.0f, 1.0f, 1.0f};
    rig.renderer.SetBackgroundColor(0xFF000000u);
    rig.renderer.SetActive(true);
    ASSERT_EQ(rig.renderer.BeginScene(), 1);
    rig.Place({0, 0, 6});
    platform::Rect rect;
    ASSERT_EQ(rig.renderer.DrawFigure(&cube.part, nullptr, &m.material, 255, &rect, nullptr, nullptr), 1);
    const platform::SurfaceView view = rig.Device().GetRenderSurface()->GetSurface()->View();
    // Starts inverted so that the first covered pixel sets all four sides. Right and bottom are
    // exclusive, hence the + 1 below.
    int32_t left = 64, top = 64, right = -1, bottom = -1;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (view.GetPixel(x, y) != 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    EXPECT_NE(view.GetPixel(32, 32), 0u);
    // Empty corners prove that the cube doesn't fill the view; otherwise the rectangle could match
    // merely by being the whole surface.
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(view.GetPixel(x, y), 0u);
    EXPECT_EQ(std::vector<int32_t>({rect.left, rect.top, rect.right, rect.bottom}),
              std::vector<int32_t>({left, top, right, bottom}));
    rig.renderer.EndScene();
}

TEST(FigureClientSpecific, TheClientPartManagerMakesItForFigures) {
    // Empties the factory slot first, so a part made below can only come from the registration
    // that follows. The registry is shared beyond this test, so the previous factory is put back
    // at the end.
    const CClientSpecificManager::PartFactory previous = CClientSpecificManager::RegisterPartFactory(
        CClientSpecificManager::kFigurePart, nullptr);
    RegisterFigureClientParts();
    CClientSpecificManager parts;
    ASSERT_EQ(parts.Create(), 1);
    CGameObject* made = parts.RegisterInstant(CClientSpecificManager::kFigurePart, -1);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "CFigureClientSpecific");
    EXPECT_EQ(made->GetClassId(), 54);
    const auto* part = dynamic_cast<CFigureClientSpecific*>(made);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetFlags(), 0u);
    EXPECT_EQ(part->GetScale(2), 1.0f);
    parts.Destroy();
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kFigurePart, previous);
}
