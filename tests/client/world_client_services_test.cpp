// The client world's pick predicates over the records the drawing leaves,
// and the relighting of blood prints by the lights around them.
#include <gtest/gtest.h>

#include <cmath>

#include "client_fixture.h"
#include "gfx/light.h"
#include "world/object3d_client.h"

namespace client_testing {
namespace {

TEST_F(ClientTest, APreciseHitNeedsAPartAndEdgesOnTheRightAndBottomLieOutside) {
    Create();
    CUnit* unit = MakeUnit(21);
    client.AddObject(unit);
    DrawnPart left("left", {10, 10, 20, 30}), right("right", {30, 10, 40, 30});
    unit->AddPart(&left);
    unit->AddPart(&right);
    unit->ScreenRect() = {10, 10, 40, 30};
    unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen);
    const SPickRecord record{80, 21, {10, 10, 40, 30}};
    struct Case {
        int32_t x, y;
        bool rect, precise;
    } cases[] = {
        {15, 15, true, true},    // on a part
        {25, 15, true, false},   // between the parts
        {10, 10, true, true},    // the left and top edges are inside
        {40, 15, false, false},  // the right edge is outside
        {15, 30, false, false},  // so is the bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client.PickHitRect(record, c.x, c.y), c.rect) << c.x << ", " << c.y;
        EXPECT_EQ(client.PickHitPrecise(record, c.x, c.y), c.precise) << c.x << ", " << c.y;
    }
    // An object not drawn this frame, and one that is gone, are never hit.
    unit->SetFlags(unit->GetFlags() & ~CObject3D::kOnScreen);
    EXPECT_FALSE(client.PickHitRect(record, 15, 15));
    unit->SetFlags(unit->GetFlags() | CObject3D::kOnScreen);
    unit->RemovePart(&left);
    unit->RemovePart(&right);
    client.RemoveObject(21);
    EXPECT_FALSE(client.PickHitRect(record, 15, 15));
    EXPECT_FALSE(client.PickHitPrecise(record, 15, 15));
}

// A blood print that keeps the colour it is given.
class Print : public IBloodPrint {
public:
    Print(float x, float y, int life) : m_x(x), m_y(y), m_life(life) {}
    bool Step() override { return --m_life > 0; }
    float GetX() const override { return m_x; }
    float GetY() const override { return m_y; }
    void SetColour(uint32_t argb) override { colour = argb; }
    uint32_t colour = 0;

private:
    float m_x, m_y;
    int m_life;
};

TEST_F(ClientTest, BloodPrintsTakeTheBrightestLightReachingThemAtTheSettingsInterval) {
    ClientSettings().bloodprintsRelight = 1;
    ClientSettings().relightInterval = 110;
    Create();
    auto* lights = dynamic_cast<CLightManager*>(client.GetLightManager());
    ASSERT_NE(lights, nullptr);
    CLight* lamp = lights->CreateLight(kLightKindPoint);
    lamp->AddRef();
    lamp->Place(SColorValue{1.0f, 0.5f, 0.25f, 1.0f}, CVector(10.0f, 10.0f, 10020.0f));
    lamp->SetRange(50.0f);
    auto* near = new Print(10.0f, 12.0f, 100);
    auto* far = new Print(100.0f, 100.0f, 100);
    auto* fading = new Print(11.0f, 11.0f, 1);
    client.BloodPrints().emplace_back(near);
    client.BloodPrints().emplace_back(far);
    client.BloodPrints().emplace_back(fading);
    client.Segment();
    // The terrain's height under the print (1000 x + y) places the point lit.
    const float level = lamp->GetIntensity(CVector(10.0f, 12.0f, 10012.0f));
    ASSERT_GT(level, 0.0f);
    const auto v = static_cast<uint32_t>(std::lround(std::min(level, 1.0f) * 255.0f));
    EXPECT_EQ(near->colour, 0xFF000000u | v << 16 | v << 8 | v);
    EXPECT_EQ(far->colour, 0xFF000000u) << "beyond the light's range: the sun's level, none here";
    EXPECT_EQ(client.BloodPrints().size(), 2u) << "a faded print goes";
    near->colour = 0;
    client.Segment();
    EXPECT_EQ(near->colour, 0u) << "not before the interval has passed";
    client.Segment();
    EXPECT_NE(near->colour, 0u);
    lamp->Release();
    ClientSettings() = SWorldClientSettings();
}

} // namespace
} // namespace client_testing
