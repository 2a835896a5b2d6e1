// The floating numbers: their boxes and labels, their life and delay, the
// screen edge, the one-frame marker, and what keeps a number from showing.
#include "client/hit_points.h"

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "gfx/texture.h"
#include "platform/clock.h"
#include "recording_renderer.h"
#include "support/fatal_trap.h"

namespace client_testing {
namespace {

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;

class HitPointsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::SetClock(&clock);
        Create();
        numbers.SetTexture(&texture);
    }
    void TearDown() override {
        if (unit) unit->RemovePart(head.get());
        numbers.Destroy();
        platform::SetClock(nullptr);
        ClientTest::TearDown();
    }
    // A unit drawn this frame and seen, its head drawn over the rectangle.
    void PlaceUnit(platform::Rect headRect) {
        head = std::make_unique<DrawnPart>("hd", headRect);
        unit = MakeUnit(9);
        client.AddObject(unit);
        unit->AddPart(head.get());
        unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen | CWorldClient::kSeenBySide);
    }
    int Draw() { return numbers.Draw(renderer, kScreenWidth, kScreenHeight); }

    platform::ManualClock clock{10000};
    CTexture texture;
    CFlyingHitPoints numbers{client};
    RecordingRenderer renderer;
    std::unique_ptr<DrawnPart> head;
    CUnit* unit = nullptr;
};

TEST_F(HitPointsTest, ANumberWithLabelOneIsA64By22BoxOfCentredDigitsOverTheLabel) {
    PlaceUnit({100, 100, 120, 140});  // centre (110, 120)
    numbers.Add(9, 1234, CFlyingHitPoints::kLabel1);
    ASSERT_EQ(Draw(), 1);
    ASSERT_EQ(renderer.textures, std::vector<CTexture*>{&texture});
    ASSERT_EQ(renderer.draws.size(), 1u);
    const auto& draw = renderer.draws[0];
    ASSERT_EQ(draw.vertices.size(), 5u * 4);
    ASSERT_EQ(draw.indices.size(), 5u * 6);
    // The box spans 78 .. 142 x 109 .. 131; the digits 94 .. 126 at its top.
    EXPECT_EQ(draw.vertices[0].sx, 94.0f);
    EXPECT_EQ(draw.vertices[0].sy, 109.0f);
    EXPECT_EQ(draw.vertices[15].sx, 126.0f);
    EXPECT_EQ(draw.vertices[15].sy, 121.0f);
    const CTLVertex& labelTopLeft = draw.vertices[16];
    const CTLVertex& labelBottomRight = draw.vertices[19];
    EXPECT_EQ(labelTopLeft.sx, 78.0f);
    EXPECT_EQ(labelTopLeft.sy, 121.0f);
    EXPECT_EQ(labelBottomRight.sx, 142.0f);
    EXPECT_EQ(labelBottomRight.sy, 131.0f);
    // Digit 1's cell, moved half a texel inwards; a unit of nobody's is green.
    EXPECT_FLOAT_EQ(draw.vertices[0].tu, 0.125f + 1.0f / 512);
    EXPECT_FLOAT_EQ(draw.vertices[0].tv, 1.0f - 1.0f / 512);
    EXPECT_FLOAT_EQ(labelTopLeft.tv, 0.5390625f - 1.0f / 512);
    EXPECT_EQ(draw.vertices[0].diffuse, 0xFF40FF40u);
    EXPECT_EQ(draw.vertices[0].specular, 0xFF000000u);
    EXPECT_EQ(std::vector<uint16_t>(draw.indices.begin(), draw.indices.begin() + 6),
              (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
}

TEST_F(HitPointsTest, ExperienceWaitsHalfASecondRisesThreeSecondsAndIsGoneAfter) {
    PlaceUnit({300, 300, 320, 340});
    numbers.Add(9, 7, CFlyingHitPoints::kExperience);
    struct Case {
        uint32_t at;  // milliseconds after it was added
        bool drawn;
        size_t left;  // entries after the draw
    } cases[] = {{0, false, 1}, {499, false, 1}, {500, true, 1}, {2000, true, 1}, {3500, true, 1}, {3501, false, 0}};
    for (const Case& c : cases) {
        clock.Set(10000 + c.at);
        renderer.draws.clear();
        Draw();
        EXPECT_EQ(renderer.draws.size(), c.drawn ? 1u : 0u) << c.at;
        EXPECT_EQ(numbers.GetEntries().size(), c.left) << c.at;
    }
}

TEST_F(HitPointsTest, ExperienceIsCyanAndFades) {
    PlaceUnit({300, 300, 320, 340});  // centre (310, 320)
    numbers.Add(9, 5, CFlyingHitPoints::kExperience);
    clock.Advance(500 + 1500);  // half way: t = 0.5
    Draw();
    ASSERT_EQ(renderer.draws.size(), 1u);
    const CTLVertex& first = renderer.draws[0].vertices[0];
    EXPECT_EQ(first.diffuse, 0x7F40FFFFu);
    EXPECT_FLOAT_EQ(renderer.draws[0].vertices[4].tv, 0.2421875f - 1.0f / 512);
}

// A number rises straight up from the head by its unit's height on the
// screen over its life, so it stays over the unit however near or far the
// camera is: at least two digits' height, at most 100 pixels.
TEST_F(HitPointsTest, ANumberRisesStraightUpByItsUnitsHeightOnTheScreen) {
    struct Case {
        int32_t unitHeight;  // 0: the unit's rectangle was not measured
        float rise;          // half way up
    } cases[] = {{60, 30.0f}, {140, 50.0f}, {10, 12.0f}, {0, 12.0f}};
    for (const Case& c : cases) {
        if (unit) unit->RemovePart(head.get());
        client.RemoveObject(9);
        PlaceUnit({300, 300, 320, 340});  // head centre (310, 320)
        unit->ScreenRect() = {290, 300, 330, 300 + c.unitHeight};
        numbers.Add(9, 5, 0);
        clock.Advance(1500);  // t = 0.5
        renderer.draws.clear();
        Draw();
        ASSERT_EQ(renderer.draws.size(), 1u) << c.unitHeight;
        // One digit, 8 x 12, centred over the head's centre and risen.
        const CTLVertex& first = renderer.draws[0].vertices[0];
        EXPECT_EQ(first.sx, 310.0f - 4) << c.unitHeight;
        EXPECT_EQ(first.sy, 320.0f - c.rise - 6) << c.unitHeight;
        numbers.Destroy();
        numbers.SetTexture(&texture);
    }
}

TEST_F(HitPointsTest, ANumberThatWouldCrossTheScreenEdgeIsNotDrawnAtAll) {
    struct Case {
        platform::Rect head;
        bool drawn;
    } cases[] = {
        {{0, 100, 10, 110}, false},      // left edge: the box starts at -27
        {{27, 100, 37, 110}, true},      // the box starts at 0
        {{630, 100, 640, 110}, false},   // right edge
        {{300, 0, 310, 4}, false},       // top edge
        {{300, 470, 310, 480}, false},   // bottom edge
    };
    for (const Case& c : cases) {
        if (unit) unit->RemovePart(head.get());
        client.RemoveObject(9);
        PlaceUnit(c.head);
        numbers.Add(9, 100, CFlyingHitPoints::kLabel1);
        renderer.draws.clear();
        Draw();
        EXPECT_EQ(renderer.draws.size(), c.drawn ? 1u : 0u) << c.head.left << ", " << c.head.top;
        numbers.Destroy();
        numbers.SetTexture(&texture);
    }
}

TEST_F(HitPointsTest, AMarkerShowsForOneDrawnFrameOnlyWhileTheNumbersAreOn) {
    PlaceUnit({100, 100, 120, 140});
    numbers.Add(9, 0, CFlyingHitPoints::kMarker);
    ClientSettings().drawFlyingHitPoints = 0;
    Draw();
    EXPECT_TRUE(renderer.draws.empty());
    EXPECT_EQ(numbers.GetEntries().size(), 1u);
    ClientSettings().drawFlyingHitPoints = 1;
    Draw();
    ASSERT_EQ(renderer.draws.size(), 1u);
    const CTLVertex& topLeft = renderer.draws[0].vertices[0];
    EXPECT_EQ(topLeft.sx, 94.0f);
    EXPECT_EQ(topLeft.sy, 95.0f);
    EXPECT_EQ(topLeft.diffuse, 0xFFFFFF00u);
    EXPECT_FLOAT_EQ(topLeft.tu, 0.5f + 1.0f / 256);
    EXPECT_TRUE(numbers.GetEntries().empty());
}

TEST_F(HitPointsTest, UnitsNotDrawnNotSeenHiddenOrGoneShowNothingAndBadAmountsAreIgnored) {
    PlaceUnit({100, 100, 120, 140});
    numbers.Add(0, 5, 0);
    numbers.Add(9, -1, 0);
    EXPECT_TRUE(numbers.GetEntries().empty());
    numbers.Add(9, 5, 0);
    for (uint32_t flags : {CObject3D::kOnScreen, CWorldClient::kSeenBySide}) {
        unit->SetFlags(unit->GetFlags() & ~flags);
        Draw();
        unit->SetFlags(unit->GetFlags() | flags);
    }
    unit->SetFlags(unit->GetFlags() | CObject3D::kHidden);
    Draw();
    EXPECT_TRUE(renderer.draws.empty());
    unit->SetFlags(unit->GetFlags() & ~CObject3D::kHidden);
    // Without a head, body or hit-point part there is nothing to rise from.
    unit->RemovePart(head.get());
    Draw();
    EXPECT_TRUE(renderer.draws.empty());
    unit->AddPart(head.get());
    Draw();
    EXPECT_EQ(renderer.draws.size(), 1u);
}

TEST_F(HitPointsTest, WithoutATextureNothingIsDrawnAndARefusedTextureEndsTheProgram) {
    PlaceUnit({100, 100, 120, 140});
    numbers.Add(9, 5, 0);
    numbers.SetTexture(nullptr);
    EXPECT_EQ(Draw(), 0);
    EXPECT_TRUE(renderer.textures.empty());
    EXPECT_EQ(numbers.GetEntries().size(), 1u);
    numbers.SetTexture(&texture);
    renderer.textureResult = 0;
    testing_support::FatalTrap trap;
    EXPECT_THROW(Draw(), testing_support::ProcessEnded);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_NE(trap.boxes[0].text.find("SetTexture failed"), std::string::npos);
}

TEST_F(HitPointsTest, TheClientWorldShowsNumbersOnlyOverUnitsItHolds) {
    struct Shown : IClientHitPoints {
        explicit Shown(std::vector<int32_t>& k) : keys(k) {}
        void Show(int32_t key, float, int32_t) override { keys.push_back(key); }
        std::vector<int32_t>& keys;
    };
    std::vector<int32_t> keys;
    SWorldClientMakers makers = CWorldClient::GetMakers();
    makers.hitPoints = [&keys] { return std::make_unique<Shown>(keys); };
    CWorldClient::SetMakers(makers);
    client.AttachDevice(nullptr);
    PlaceUnit({100, 100, 120, 140});
    client.ShowFlyingHitPoints(9, 3.0f, 0);
    client.ShowFlyingHitPoints(12345, 3.0f, 0);
    EXPECT_EQ(keys, std::vector<int32_t>{9});
}

} // namespace
} // namespace client_testing
