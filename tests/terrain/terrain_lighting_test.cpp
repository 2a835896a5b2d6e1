// Sun lighting with its spread relighting and self-shadowing, and the
// dynamic lights linked to the vertices they reach.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/light.h"
#include "terrain_fixture.h"

using namespace terrain_testing;

namespace {

class TerrainLightingTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        sun.Create();
        sun.PlaceDirectional({1.0f, 1.0f, 1.0f, 1.0f}, CVector(0.0f, 0.0f, -1.0f));
    }

    // Flat ground (every normal straight up) under a dim sun, so a point
    // light's share stands out.
    void LoadFlatGroundUnderADimSun() {
        ZoneSpec spec;
        spec.sector = [](int32_t, int32_t) {
            mapwriter::SectorImage image;
            for (auto& v : image.ground) v.normal = PackSectorNormal(0, 0, 1);
            return image;
        };
        Load(spec);
        sun.PlaceDirectional({0.3f, 0.3f, 0.3f, 1.0f}, CVector(0.0f, 0.0f, -1.0f));
        terrain.SetSun(&sun, ambient);
    }

    // A point light of the key at the position.
    static void PlacePoint(CLight& light, int32_t key, const CVector& at, float range, uint32_t flags = 0) {
        light.Create();
        light.SetKey(key);
        light.Place(SColorValue{1.0f, 0.5f, 0.25f, 1.0f}, at);
        light.SetRange(range);
        light.SetFlags(light.GetFlags() | flags);
    }

    CTerrainVertex& Ground(int32_t sx, int32_t sy, int32_t i, int32_t j) {
        return terrain.GetSector(sx, sy, kSectorLit, true)->GetVertex(0, j * 33 + i);
    }

    CLight sun;
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
};

TEST_F(TerrainLightingTest, SunChangesSpreadRelightingOverThePeriod) {
    ZoneSpec spec;
    spec.map.sectorsAcross = 4;
    spec.map.sectorsDown = 2;
    Load(spec);
    for (int32_t y = 1; y >= 0; --y)
        for (int32_t x = 3; x >= 0; --x) ASSERT_NE(terrain.GetSector(x, y, kSectorLit, true), nullptr);
    terrain.SetRelightPeriod(15);
    terrain.SetSun(&sun, ambient);
    const int32_t delays[8] = {-1, 2, 4, 5, 7, 9, 10, 12};
    for (int32_t k = 0; k < 8; ++k) {
        CTerrainSector* sector = terrain.GetSector(k % 4, k / 4, kSectorLoaded, false);
        EXPECT_EQ(sector->GetRelightDelay(), delays[k]) << k;
        EXPECT_EQ((sector->GetReadiness() & kSectorLit) != 0, k != 0) << k;
    }
    // Each tick counts down; a sector whose delay runs out is relit when next
    // fetched lit.
    terrain.Segment();
    terrain.Segment();
    EXPECT_EQ(terrain.GetSector(1, 0, kSectorLit, false), nullptr);
    EXPECT_NE(terrain.GetSector(2, 0, kSectorLit, false), nullptr);
    EXPECT_NE(terrain.GetSector(1, 0, kSectorLit, true), nullptr);
    EXPECT_EQ(terrain.GetSector(1, 0, kSectorLoaded, false)->GetRelightDelay(), -1);
}

// The client world's day light reaches the ground through the terrain's
// client face: a sun of the hour's colour straight overhead lights a flat
// sector at that colour, a dark hour at the ambient colour.
TEST_F(TerrainLightingTest, TheClientWorldsDayLightLightsTheGround) {
    Load(ZoneSpec{});
    IClientTerrain& client = terrain;
    const float noon[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    client.Relight(CVector(0.0f, 0.0f, -1.0f), noon, ambient);
    ASSERT_NE(terrain.GetSun(), nullptr);
    const CTerrainVertex& lit = Ground(0, 0, 10, 10);
    EXPECT_NEAR(lit.sun[0], 0.8f, 1e-4f);
    EXPECT_NEAR(lit.sun[1], 0.6f, 1e-4f);
    EXPECT_NEAR(lit.sun[2], 0.4f, 1e-4f);
    EXPECT_NE(lit.diffuse & 0xFFFFFFu, 0u);
    const float night[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    client.Relight(CVector(0.0f, 0.0f, -1.0f), night, ambient);
    EXPECT_FLOAT_EQ(Ground(0, 0, 10, 10).sun[0], 0.1f);
}

TEST_F(TerrainLightingTest, SunDirectionComponentsBelowAHundredthWalkAsAHundredth) {
    Load(ZoneSpec());
    sun.PlaceDirectional({1, 1, 1, 1}, CVector(-0.005f, -0.6f, -0.8f));
    terrain.SetSun(&sun, ambient);
    const float length = std::sqrt(0.01f * 0.01f + 0.6f * 0.6f + 0.8f * 0.8f);
    EXPECT_FLOAT_EQ(terrain.GetSunWalk().x, 0.01f / length);
    EXPECT_FLOAT_EQ(terrain.GetSunWalk().y, 0.6f / length);
}

TEST_F(TerrainLightingTest, SelfShadowDarkensGroundBehindAWallButNeverWater) {
    ZoneSpec spec;
    spec.map.materials.resize(1);
    spec.sector = [](int32_t sx, int32_t) {
        mapwriter::SectorImage image;
        image.flags = kSectorWaterLayer;
        for (int32_t j = 0; j < 33; ++j) {
            for (int32_t i = 0; i < 33; ++i) {
                const size_t at = static_cast<size_t>(j * 33 + i);
                image.ground[at].normal = PackSectorNormal(0, 0, 1);
                image.water[at].normal = PackSectorNormal(0, 0, 1);
                if (sx == 0 && (i == 20 || i == 21)) image.ground[at].height = Units(10.0f);
            }
        }
        image.waterMaterials[5 * 16 + 7] = 0;  // tile (7, 5): vertex (15, 10) has water
        return image;
    };
    Load(spec);
    terrain.SetFlags(terrain.GetFlags() | kTerrainSelfShadow);
    // A low sun in the east.
    sun.PlaceDirectional({1, 1, 1, 1}, CVector(-0.98f, 0.0f, -0.2f));
    terrain.SetSun(&sun, ambient);
    const float lit = Ground(0, 0, 25, 10).sun[0];
    EXPECT_GT(lit, 0.15f);
    EXPECT_FLOAT_EQ(Ground(0, 0, 15, 10).sun[0], 0.1f);
    EXPECT_FLOAT_EQ(terrain.GetSector(0, 0, kSectorLit, true)->GetVertex(1, 10 * 33 + 15).sun[0], lit);
    terrain.SetFlags(terrain.GetFlags() & ~kTerrainSelfShadow);
    terrain.SetSun(&sun, ambient);
    EXPECT_FLOAT_EQ(Ground(0, 0, 15, 10).sun[0], lit);
}

TEST_F(TerrainLightingTest, LightsLinkTheVerticesInsideTheirRange) {
    LoadFlatGroundUnderADimSun();
    CLight torch;
    PlacePoint(torch, 7, CVector(29.0f, 10.0f, 0.0f), 3.0f);
    ASSERT_NE(terrain.GetSector(1, 0, kSectorLit, true), nullptr);
    const uint32_t before = Ground(0, 0, 28, 10).diffuse;
    terrain.AddLight(&torch);
    // Exactly at the range: not linked.
    EXPECT_EQ(CTerrainLightLinkPool::Find(Ground(0, 0, 26, 10).lights, &torch), nullptr);
    EXPECT_NE(CTerrainLightLinkPool::Find(Ground(0, 0, 27, 10).lights, &torch), nullptr);
    EXPECT_NE(Ground(0, 0, 28, 10).diffuse, before);
    // The range reaches the sector boundary: both copies of the edge vertex.
    CLight wide;
    PlacePoint(wide, 8, CVector(29.0f, 20.0f, 0.0f), 3.5f);
    terrain.AddLight(&wide);
    EXPECT_NE(CTerrainLightLinkPool::Find(Ground(0, 0, 32, 20).lights, &wide), nullptr);
    EXPECT_NE(CTerrainLightLinkPool::Find(Ground(1, 0, 0, 20).lights, &wide), nullptr);
    // A sector prepared later links the lights already there.
    EXPECT_NE(CTerrainLightLinkPool::Find(Ground(1, 0, 0, 20).lights, &wide), nullptr);
    terrain.RemoveLight(&torch);
    terrain.RemoveLight(&wide);
    EXPECT_EQ(terrain.GetLinkPool().GetLinksInUse(), 0);
    EXPECT_EQ(Ground(0, 0, 28, 10).diffuse, before);
}

TEST_F(TerrainLightingTest, OnlyAdditiveLightsGiveASpecularColour) {
    Load(ZoneSpec());
    terrain.SetSun(&sun, ambient);
    CLight plain, additive;
    PlacePoint(plain, 1, CVector(10.0f, 10.0f, 1.0f), 4.0f);
    terrain.AddLight(&plain);
    for (const CTerrainVertex& v : terrain.GetSector(0, 0, kSectorLit, true)->GetVertices())
        ASSERT_EQ(v.specular & 0xFFFFFF, 0u);
    PlacePoint(additive, 2, CVector(20.0f, 20.0f, 1.0f), 4.0f, 0x40);
    terrain.AddLight(&additive);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorLit, true);
    EXPECT_TRUE(sector->HasAdditiveLight());
    EXPECT_NE(sector->GetVertex(0, 20 * 33 + 20).specular & 0xFF0000, 0u);
    terrain.RemoveLight(&plain);
    terrain.RemoveLight(&additive);
}

TEST_F(TerrainLightingTest, MovingLightsReuseTheirPooledLinks) {
    Load(ZoneSpec());
    terrain.SetSun(&sun, ambient);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) terrain.GetSector(x, y, kSectorLit, true);
    CLight light;
    PlacePoint(light, 3, CVector(20.0f, 20.0f, 0.0f), 6.0f);
    terrain.AddLight(&light);
    const int32_t links = terrain.GetLinkPool().GetLinksInUse();
    EXPECT_GT(links, 90);
    int32_t blocks = 0;
    for (int32_t step = 0; step < 200; ++step) {
        const CVector offset(step % 40 < 20 ? 1.0f : -1.0f, 0.25f * (step % 2 ? 1.0f : -1.0f), 0.0f);
        terrain.MoveLight(&light, offset);
        light.SetPosition(light.GetPosition() + offset);
        if (step == 40) blocks = terrain.GetLinkPool().GetBlockCount();
        if (step > 40) {
            ASSERT_EQ(terrain.GetLinkPool().GetBlockCount(), blocks);
        }
    }
    EXPECT_EQ(terrain.GetLinkPool().GetLinksInUse(), links);
    terrain.RemoveLight(&light);
}

TEST_F(TerrainLightingTest, TheClientWorldsLightsReachTheTableAndAZoneChangeEmptiesIt) {
    LoadFlatGroundUnderADimSun();
    ASSERT_NE(terrain.GetSector(0, 0, kSectorLit, true), nullptr);
    const uint32_t dark = Ground(0, 0, 10, 10).diffuse;
    // Objects and effects see the table through the client world's view of
    // the ground, and hand it lights as their interface.
    ITerrainLights* table = static_cast<IClientTerrain&>(terrain).GetTerrainLights();
    ASSERT_NE(table, nullptr);
    CLight torch;
    PlacePoint(torch, 11, CVector(10.0f, 10.0f, 1.0f), 4.0f);
    torch.AddRef();  // the torch's own
    ILight& seen = torch;
    table->AddLight(&seen);
    EXPECT_EQ(terrain.GetLightCount(), 1u);
    EXPECT_EQ(torch.GetRefCount(), 2);
    EXPECT_NE(Ground(0, 0, 10, 10).diffuse, dark);
    table->MoveLight(&seen, CVector(2.0f, 0.0f, 0.0f));
    torch.SetPosition(CVector(12.0f, 10.0f, 1.0f));
    EXPECT_NE(CTerrainLightLinkPool::Find(Ground(0, 0, 14, 10).lights, &torch), nullptr);
    // The next zone starts with no light of the last one: the table lets go
    // of its reference, and the light's later removal finds nothing.
    LoadFlatGroundUnderADimSun();
    EXPECT_EQ(terrain.GetLightCount(), 0u);
    EXPECT_EQ(torch.GetRefCount(), 1);
    EXPECT_EQ(terrain.GetLinkPool().GetLinksInUse(), 0);
    table->RemoveLight(&seen);
    EXPECT_EQ(torch.GetRefCount(), 1);
    terrain.SetSun(&sun, ambient);
    EXPECT_EQ(Ground(0, 0, 10, 10).diffuse, dark);
}

} // namespace
