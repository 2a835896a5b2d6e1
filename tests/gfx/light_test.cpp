/*
 * Checks lights and the manager that owns them against hand-computed values. The manager tests run
 * between Create and Destroy: they make lights by kind, hand over a reference-counted source and
 * collect the lights as plain views. The light tests place a light, set its range where that
 * matters, then compare intensity, material products and shaded colours. Place and SetTypeCode are
 * separate steps, and the range is held together with its square and reciprocal, so a point
 * light's fade depends on all of these being set.
 */
#include "gfx/light.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace {

// Collects the warning trace while alive.
class TraceLog {
public:
    TraceLog() {
        // The hook captures this, so the object has to stay where it is while the hook is
        // installed. The hook that was there before is kept for the destructor.
        m_previous = SetTraceWarningHook([this](const std::string& text) { lines.push_back(text); });
    }
    // Puts the earlier hook back; otherwise a later warning would call a lambda whose object is
    // gone.
    ~TraceLog() { SetTraceWarningHook(m_previous); }
    std::vector<std::string> lines;

private:
    TraceWarningHook m_previous;
};

// The smallest concrete game object, used for its inherited reference count. The tests keep it on
// the stack, and Destroy has nothing to free.
class Counted : public CGameObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Counted"; }
    int32_t GetClassId() const override { return 0; }
};

// A point light of colour (1, 0.5, 0) at the origin.
struct PointLight : CLight {
    // The square and its reciprocal are passed separately and have to agree: 100 and 0.01 describe
    // a range of 10.
    PointLight(float squaredRange, float inverse) {
        // The type code, not Place, decides whether the intensity fades: a light placed the same
        // way with the plain code keeps full brightness at any distance tested below.
        SetTypeCode(kLightKindPoint);
        Place({1.0f, 0.5f, 0.0f, 0.0f}, CVector(0.0f, 0.0f, 0.0f));
        SetSquaredRange(squaredRange, inverse);
    }
};

} // namespace

TEST(LightManager, MakesOnlyPlainAndPointLights) {
    CLightManager manager;
    manager.Create();
    TraceLog trace;
    EXPECT_EQ(manager.CreateInstant(10), nullptr);
    // Stops the test here if no warning came, since the next line reads the first element.
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0], "CLightManager::CreateInstant.\n Request for light with unknown type 10.\n");

    for (int32_t kind : {kLightKindPlain, kLightKindPoint}) {
        CLight* light = manager.CreateLight(kind);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetKind(), kind);
        EXPECT_STREQ(light->GetClassName(), "CLight");
        EXPECT_EQ(light->GetFlags() & 0x80u, 0u);
    }
    manager.Destroy();
}

TEST(LightManager, HoldsItsSourceAndKeepsTheLightKeys) {
    CLightManager manager;
    manager.Create();
    Counted first;
    Counted second;
    // The manager takes one reference on the source it is given and drops it when the source is
    // replaced or cleared. Both objects are declared after the manager and so die before it, which
    // means it must have let go of them by then.
    manager.SetAmbientAndSource({0.1f, 0.2f, 0.3f, 1.0f}, &first);
    EXPECT_EQ(first.GetRefCount(), 1);
    manager.SetSource(&second);
    EXPECT_EQ(first.GetRefCount(), 0);
    EXPECT_EQ(second.GetRefCount(), 1);
    // Changing the source alone leaves the ambient colour as it was.
    EXPECT_EQ(manager.GetAmbient().g, 0.2f);
    manager.SetSource(nullptr);
    EXPECT_EQ(second.GetRefCount(), 0);

    manager.AddLightKey(7);
    manager.AddLightKey(9);
    EXPECT_TRUE(manager.RemoveLightKey(7));
    // A key that is already gone gives false, and the other key, 9, stays in the table.
    EXPECT_FALSE(manager.RemoveLightKey(7));
    EXPECT_EQ(manager.GetLightKeys(), std::vector<int32_t>{9});
    manager.Destroy();
}

TEST(LightManager, ObjectDrawingAndMapObjectsSeeTheLightsThroughTheirViews) {
    CLightManager manager;
    manager.Create();
    ILightManager& view = manager;

    // A map object's light: a point light, placed and kept in the key table.
    ILight* torch = view.CreateLight();
    ASSERT_NE(torch, nullptr);
    // Through the interface, CreateLight takes no kind and yields a point light. The downcast
    // holds because the manager's lights are CLight objects.
    EXPECT_EQ(static_cast<CLight*>(torch)->GetKind(), kLightKindPoint);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    torch->Place(colour, CVector(1.0f, 2.0f, 3.0f));
    torch->SetRange(4.0f);
    // Moves the light after Place, so the view must report x = 2 and not the 1 given first.
    torch->SetPosition(CVector(2.0f, 2.0f, 3.0f));
    // The flag is added to the present ones, so whatever Place has set survives.
    torch->SetFlags(torch->GetFlags() | ILight::kBreaksCache);
    view.AddToTable(torch);
    EXPECT_EQ(manager.GetLightKeys(), std::vector<int32_t>{torch->GetKey()});

    // This light is not put in the key table, yet it is collected below: collection covers the
    // created lights, not just those with a key there.
    CLight* sun = manager.CreateLight(kLightKindPlain);
    sun->PlaceDirectional({0.2f, 0.4f, 0.6f, 1.0f}, CVector(0.0f, 0.0f, -1.0f));

    // Starts with three entries to show that CollectLights replaces the contents and the size: two
    // lights leave two views.
    std::vector<SLightView> lights(3);
    view.CollectLights(lights);
    ASSERT_EQ(lights.size(), 2u);
    // The views are told apart by their light pointer, so the test does not depend on the order of
    // collection.
    const SLightView& point = lights[0].deviceLight == torch ? lights[0] : lights[1];
    const SLightView& plain = lights[0].deviceLight == sun ? lights[0] : lights[1];
    EXPECT_EQ(point.typeCode, ILightManager::kPointLight);
    EXPECT_EQ(point.flags & ILight::kBreaksCache, ILight::kBreaksCache);
    EXPECT_EQ(point.position.x, 2.0f);
    EXPECT_EQ(point.red, 1.0f);
    EXPECT_EQ(point.green, 0.5f);
    EXPECT_EQ(point.range, 4.0f);
    EXPECT_EQ(point.squaredRange, 16.0f);
    EXPECT_EQ(point.attenuation, 1.0f / 16.0f);
    EXPECT_EQ(plain.typeCode, kLightKindPlain);
    EXPECT_EQ(plain.direction.z, -1.0f);
    EXPECT_EQ(plain.blue, 0.6f);

    view.RemoveFromTable(torch->GetKey());
    EXPECT_TRUE(manager.GetLightKeys().empty());
    manager.Destroy();
}

TEST(Light, ConstructionLeavesAnEndlessLight) {
    CLight light;
    EXPECT_EQ(light.Desc().range, CLight::kMaxRange);
    EXPECT_EQ(light.Desc().falloff, 1.0f);
    EXPECT_EQ(light.Desc().attenuation0, 1.0f);
    light.SetTypeCode(kLightKindPoint);
    light.Place({0.5f, 0.5f, 0.5f, 0.0f}, CVector(1.0f, 2.0f, 3.0f));
    // At construction values a point light never fades.
    EXPECT_FLOAT_EQ(light.GetIntensity(CVector(1e6f, 0.0f, 0.0f)), 0.5f);
    // A grey of 0.5 gives an intensity of 0.5, so the colour weights add up to 1. With the 0.3 for
    // red and 0.6 for green used in the next test, that leaves 0.1 for blue.
    EXPECT_FLOAT_EQ(light.GetIntensity(CVector(1.0f, 2.0f, 3.0f)), 0.5f);
}

TEST(Light, IntensityFadesWithinThePointLightsRange) {
    // The fade is 1 - d² * inverse, held at 0 from the range outwards. At distance 5 that is 1 -
    // 25 * 0.01 = 0.75, at 10 it is 0, and at 20 the raw value of -3 becomes 0. Full brightness is
    // 0.3 + 0.3 = 0.6.
    const PointLight light(100.0f, 0.01f);
    const float brightness = 0.3f * 1.0f + 0.6f * 0.5f;
    struct Case {
        float distance;
        float expected;
    };
    for (const Case& c : {Case{0.0f, brightness}, Case{5.0f, brightness * 0.75f}, Case{10.0f, 0.0f},
                          Case{20.0f, 0.0f}}) {
        EXPECT_FLOAT_EQ(light.GetIntensity(CVector(0.0f, c.distance, 0.0f)), c.expected) << c.distance;
    }
    CLight plain;
    plain.SetTypeCode(kLightKindPlain);
    plain.Place({1.0f, 0.5f, 0.0f, 0.0f}, CVector());
    // The same range is set on a plain light, which ignores it: 50 units away it is still at full
    // brightness.
    plain.SetSquaredRange(100.0f, 0.01f);
    EXPECT_FLOAT_EQ(plain.GetIntensity(CVector(0.0f, 50.0f, 0.0f)), brightness);
}

TEST(Light, PlacementsSetTypeColourAndTheChangedFlag) {
    const SColorValue colour{0.25f, 0.5f, 0.75f, 0.1f};
    CLight point;
    point.Place(colour, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(point.Desc().type, kLightPoint);
    // The alpha of 0.1 is not taken over; the diffuse colour gets 0 there.
    EXPECT_EQ(point.Desc().diffuse, (SColorValue{0.25f, 0.5f, 0.75f, 0.0f}));
    EXPECT_EQ(point.Desc().position, CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(point.LocalPosition(), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(point.GetFlags() & kLightChangedFlag, kLightChangedFlag);

    CLight parallel;
    parallel.PlaceParallelPoint(colour, CVector(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(parallel.Desc().type, kLightParallelPoint);
    EXPECT_EQ(parallel.LocalPosition(), CVector(4.0f, 5.0f, 6.0f));

    CLight sun;
    // Kept to show that PlaceDirectional turns the light's own orientation as well as filling the
    // description.
    const CQuaternion before = sun.LocalOrientation();
    sun.PlaceDirectional(colour, CVector(5.0f, 5.0f, -8.0f));
    EXPECT_EQ(sun.Desc().type, kLightDirectional);
    // The direction is stored as given, without being brought to unit length.
    EXPECT_EQ(sun.Desc().direction, CVector(5.0f, 5.0f, -8.0f));
    EXPECT_FALSE(sun.LocalOrientation() == before);
    EXPECT_EQ(sun.GetFlags() & kLightChangedFlag, kLightChangedFlag);

    CLight spot;
    spot.PlaceSpot(colour, CVector(1.0f, 1.0f, 1.0f), CVector(0.0f, 0.0f, -1.0f), 0.1f, 0.2f);
    EXPECT_EQ(spot.Desc().type, kLightSpot);
    EXPECT_EQ(spot.Desc().direction, CVector(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(spot.Desc().theta, 0.0f);

    CLight light;
    // 0x28 is 0x20 plus 0x08; Destroy clears the first bit and leaves the second.
    light.SetFlags(0x28);
    light.Destroy();
    EXPECT_EQ(light.GetFlags(), 0x08u);
}

TEST(Light, LightMaterialScalesTheMaterialByTheLight) {
    CLight light;
    light.Place({0.5f, 1.0f, 0.25f, 0.0f}, CVector());
    CMaterial material;
    material.Block().diffuse = {0.8f, 0.4f, 1.0f, 0.6f};
    material.Block().specular = {1.0f, 0.5f, 0.2f, 0.3f};
    light.LightMaterial(material, 2.0f);
    // Each colour channel is material * light * scale: 0.8 * 0.5 * 2 = 0.8, 0.4 * 1 * 2 = 0.8 and
    // 1 * 0.25 * 2 = 0.5. The diffuse alpha is the material's 0.6, while the specular alpha comes
    // out as 1 whatever the material holds.
    EXPECT_EQ(light.GetLitDiffuse(), (SColorValue{0.8f, 0.8f, 0.5f, 0.6f}));
    EXPECT_EQ(light.GetLitSpecular(), (SColorValue{1.0f, 1.0f, 0.1f, 1.0f}));
}

TEST(Light, ShadeDirectionalAddsOnlyOnTheLitSide) {
    CLight light;
    light.PlaceDirectional({0.5f, 0.25f, 1.0f, 0.0f}, CVector(0.0f, 0.0f, -1.0f));
    const SColorValue base{0.2f, 0.2f, 0.5f, 0.7f};
    SColorValue result;
    // The light shines along the normal: the input comes back, alpha included.
    light.ShadeDirectional(result, 1.0f, base, CVector(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(result, base);
    light.ShadeDirectional(result, 0.5f, base, CVector(0.0f, 0.0f, 1.0f));
    // The normal faces the light, so light * 0.5 is added to the base: 0.2 + 0.25, 0.2 + 0.125 and
    // 0.5 + 0.5. Alpha becomes 0 once light has been added.
    EXPECT_EQ(result, (SColorValue{0.45f, 0.325f, 1.0f, 0.0f}));
}

TEST(Light, ShadePointWrapsBackFacingSurfaces) {
    const PointLight light(100.0f, 0.01f);
    const SColorValue base{0.0f, 0.0f, 0.0f, 0.5f};
    const CVector a(0.0f, 0.0f, 1.0f);
    struct Case {
        CVector normal;
        float d;
        float expectedRed;  // light red is 1
    };
    for (const Case& c : {Case{CVector(0.0f, 0.0f, 1.0f), 5.0f, 0.75f},     // s > 0: w = 1
                          Case{CVector(0.0f, 0.866025f, -0.5f), 5.0f, 0.375f},  // s = -0.5: w = 0.5
                          Case{CVector(0.0f, 0.0f, 1.0f), 0.0f, 1.0f}}) {
        SColorValue result;
        // The red result is the fade times w, as the light's red is 1: at distance 5 the fade is
        // 0.75, giving 0.75 for w = 1 and 0.375 for w = 0.5. Green is half of that because the
        // light's green is 0.5.
        light.ShadePoint(result, 1.0f, base, a, c.normal, c.d);
        EXPECT_NEAR(result.r, c.expectedRed, 1e-6f);
        EXPECT_NEAR(result.g, c.expectedRed * 0.5f, 1e-6f);
        EXPECT_EQ(result.a, 0.0f);
    }
    SColorValue result;
    light.ShadePoint(result, 1.0f, base, a, a, 11.0f);  // beyond the range
    // Outside the range the base comes back whole, its alpha of 0.5 included, unlike the lit cases
    // above where alpha ends as 0.
    EXPECT_EQ(result, base);
    light.ShadePointDirect(result, 1.0f, base, a, CVector(0.0f, 0.866025f, -0.5f), 5.0f);
    // The plain product is s * fade = -0.5 * 0.75.
    EXPECT_NEAR(result.r, -0.375f, 1e-6f);  // no wrap, no lower clamp
}

TEST(Light, SetRangeFillsTheSquareAndItsReciprocal) {
    CLight light;
    light.SetRange(1000000.0f);
    EXPECT_EQ(light.Desc().range, 1000000.0f);
    EXPECT_FLOAT_EQ(light.GetSquaredRange(), 1e12f);
    EXPECT_FLOAT_EQ(light.GetInverseSquaredRange(), 1e-12f);
}
