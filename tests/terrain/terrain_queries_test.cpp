// Heights, surface materials, border fog, tile coordinates and animation.
#include <gtest/gtest.h>

#include "terrain_fixture.h"

using namespace terrain_testing;

namespace {

// Height in units of grid point (i, j) of a sloped ground: z = 0.5 x + 0.25 y.
ZoneSpec SlopedZone() {
    ZoneSpec spec;
    spec.sector = [](int32_t sx, int32_t sy) {
        mapwriter::SectorImage image;
        for (int32_t j = 0; j < 33; ++j)
            for (int32_t i = 0; i < 33; ++i)
                image.ground[static_cast<size_t>(j * 33 + i)].height =
                    Units(0.5f * static_cast<float>(32 * sx + i) + 0.25f * static_cast<float>(32 * sy + j));
        return image;
    };
    return spec;
}

TEST_F(TerrainTest, HeightsFollowTheGroundAcrossCellsAndSectors) {
    Load(SlopedZone());
    const float points[][2] = {{1.6f, 5.3f}, {0.2f, 0.2f}, {31.9f, 32.4f}, {47.5f, 12.25f}, {63.2f, 63.1f}};
    for (const auto& p : points)
        EXPECT_NEAR(terrain.GetHeight(p[0], p[1], 0), 0.5f * p[0] + 0.25f * p[1], 0.01f) << p[0] << ", " << p[1];
    // Within half a unit of the far edge the point rounds onto the last grid
    // line: no cell beyond it, height 0.
    EXPECT_EQ(terrain.GetHeight(63.7f, 10.0f, 0), 0.0f);
    EXPECT_EQ(terrain.GetHeight(-2.0f, 10.0f, 0), 0.0f);
    // No water layer: the water surface is 0 and the ground is dry.
    float ground = 0, depth = 0;
    terrain.GetGroundAndDepth(10.0f, 10.0f, ground, depth);
    EXPECT_NEAR(ground, 7.5f, 0.01f);
    EXPECT_EQ(depth, 0.0f);
    EXPECT_NEAR(terrain.GetGroundHeight(10.0f, 10.0f, 0), 7.5f, 0.01f);
}

TEST_F(TerrainTest, FoldedAndFlatCellsAnswerTheirMeans) {
    ZoneSpec spec;
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        const auto at = [&](int32_t i, int32_t j) -> SSectorVertexRecord& {
            return image.ground[static_cast<size_t>(j * 33 + i)];
        };
        // Cell (4, 4): B and D displaced past each other, the cell folds.
        at(5, 4) = {-126, 126, Units(1.0f), 0};
        at(5, 5) = {126, -126, Units(5.0f), 0};
        at(4, 5).height = Units(3.0f);
        // Cell (10, 10): B just off the diagonal A-D, a sliver triangle.
        at(11, 10) = {-126, 125, Units(9.0f), 0};
        return image;
    };
    Load(spec);
    EXPECT_FLOAT_EQ(terrain.GetHeight(4.3f, 4.3f, 0), (5.0f + 3.0f) / 2.0f);
    EXPECT_NEAR(terrain.GetHeight(10.5f, 10.4975f, 0), (0.0f + 9.0f + 0.0f) * 0.33333334f, 1e-4f);
}

TEST_F(TerrainTest, TileMaterialsRoundToTheirTileAndSeeWaterAboveTheGround) {
    ZoneSpec spec;
    spec.map.tileMaterials = {2, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    spec.map.materials.resize(1);
    spec.sector = [](int32_t sx, int32_t) {
        mapwriter::SectorImage image;
        image.groundTiles.fill(0);
        image.groundTiles[1] = 1;
        if (sx == 1) {
            image.flags = kSectorWaterLayer;
            image.waterMaterials.fill(0);
            image.waterTiles.fill(2);
            // Water stands 1 unit high on the sector's west half only.
            for (int32_t j = 0; j < 33; ++j)
                for (int32_t i = 0; i <= 16; ++i) image.water[static_cast<size_t>(j * 33 + i)].height = Units(1.0f);
        }
        return image;
    };
    Load(spec);
    EXPECT_EQ(terrain.GetTileMaterial(1.6f, 0.5f), 5);  // grid point 2: tile 1
    EXPECT_EQ(terrain.GetTileMaterial(1.4f, 0.5f), 2);
    EXPECT_EQ(terrain.GetTileMaterial(-1.0f, 5.0f), kNoSurfaceMaterial);
    EXPECT_EQ(terrain.GetTileMaterial(64.2f, 5.0f), kNoSurfaceMaterial);
    EXPECT_EQ(terrain.GetTileMaterial(37.0f, 7.0f), 6);  // under water
    EXPECT_EQ(terrain.GetTileMaterial(59.0f, 7.0f), 2);  // the surface lies at 0, below the ground
    float ground = 0, depth = 0;
    terrain.GetGroundAndDepth(37.0f, 7.0f, ground, depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
}

TEST_F(TerrainTest, BorderFogFallsAcrossTheBandAtTheEdge) {
    Load(ZoneSpec());
    terrain.SetBorderFogDistance(8.0f);
    const struct {
        float x, y;
        int32_t fog;
    } cases[] = {
        {9.0f, 9.0f, 255},                    // B + 1 from two edges
        {6.0f, 5.0f, 255 - 159},              // 3 and 4 into the band: w = 5
        {64.0f - 6.0f, 64.0f - 5.0f, 255 - 159},
        {0.0f, 30.0f, 0},                     // past the band
        {30.0f, 30.0f, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(terrain.GetBorderFog(CVector(c.x, c.y, 0.0f)), c.fog) << c.x << ", " << c.y;
    terrain.SetFlags(terrain.GetFlags() & ~kTerrainBorderFog);
    EXPECT_EQ(terrain.GetBorderFog(CVector(0.0f, 0.0f, 0.0f)), 255);
}

TEST(TerrainTiles, CoordinatesSitInsideTheirTileWithAnInsetAndTurn) {
    STileUV entry;
    // 256-pixel pages of 64-pixel tiles: index 5 is row 1, column 1.
    const float s = 0.25f, g = s / 64.0f * 8.0f;
    CTerrain::BuildTileUV(entry, 0, 1, 1, s, g, false);
    EXPECT_FLOAT_EQ(*std::min_element(entry.u, entry.u + 9), 0.28125f);
    EXPECT_FLOAT_EQ(*std::max_element(entry.u, entry.u + 9), 0.46875f);
    EXPECT_FLOAT_EQ(*std::min_element(entry.v, entry.v + 9), 0.28125f);
    STileUV turned;
    CTerrain::BuildTileUV(turned, 1, 1, 1, s, g, false);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(turned.u[r * 3 + c], entry.u[c * 3 + 2 - r]);
            EXPECT_EQ(turned.v[r * 3 + c], entry.v[c * 3 + 2 - r]);
        }
    }
    EXPECT_EQ(turned.u[4], entry.u[4]);
    // A liquid tile spans the page's height.
    CTerrain::BuildTileUV(entry, 0, 1, 0, s, g, true);
    EXPECT_FLOAT_EQ(entry.v[0], g);
    EXPECT_FLOAT_EQ(entry.v[8], 1.0f - g);
}

// Pages that all exist, and a record of what was asked.
class RecordingPages : public ITerrainTexturePages {
public:
    bool HasPage(const std::string& name) override { return name.find('L') == std::string::npos || liquid; }
    bool LoadPage(const std::string& name) override {
        loaded.push_back(name);
        return name != failing;
    }
    void ReleasePages() override { loaded.clear(); }
    std::vector<std::string> loaded;
    bool liquid = true;
    std::string failing;
};

TEST_F(TerrainTest, TilePagesAndLiquidTilesTakeTheirSlots) {
    RecordingPages pages;
    terrain.SetTexturePages(&pages);
    ZoneSpec spec;
    spec.name = "mire";
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.groundTiles.fill(5);
        image.groundTiles[0] = 16 + 9;  // page 1 x 16 tiles + 9: liquid page 2, position 1
        return image;
    };
    Load(spec);
    EXPECT_EQ(pages.loaded, (std::vector<std::string>{"mire000", "mireL00", "mireL01"}));
    EXPECT_EQ(terrain.GetLiquidPageCount(), 2);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorPrepared, true);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->GetTiles(0, 2).size(), 1u);
    const STileUV& liquid = terrain.GetTileUV(0, 1, 2);
    EXPECT_EQ(sector->GetTiles(0, 2)[0].vertices[0].u, liquid.u[0]);
    EXPECT_EQ(sector->GetTiles(0, 2)[0].vertices[0].v, 1.0f - liquid.v[0]);
    EXPECT_EQ(sector->GetTiles(0, 0).size(), 63u);
    EXPECT_EQ(sector->GetTiles(0, 0)[0].vertices[4].u, terrain.GetTileUV(0, 5, 0).u[4]);

    // Without a first liquid page only the normal pages load; a page whose
    // pixels fail makes the zone fail.
    pages.liquid = false;
    Load(spec);
    EXPECT_EQ(pages.loaded, (std::vector<std::string>{"mire000"}));
    pages.failing = "mire000";
    EXPECT_EQ(terrain.LoadMap(WriteZone(spec), "", false), 0);
    EXPECT_FALSE(terrain.IsLoaded());
    terrain.SetTexturePages(nullptr);
}

TEST_F(TerrainTest, AnimatedTilesStepEveryThirdTickAsTheirMaterialAllows) {
    ZoneSpec spec;
    spec.map.tileMaterials.assign(16, 0);
    spec.map.tileMaterials[0] = 3;
    spec.map.tileMaterials[4] = 14;
    spec.map.animatedTiles = {{0, 3}, {4, 2}};
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.groundTiles.fill(8);
        image.groundTiles[0] = 0;
        image.groundTiles[1] = 4;
        return image;
    };
    Load(spec);
    EXPECT_EQ(CTerrain::StartChance(3), 1000);
    EXPECT_EQ(CTerrain::StartChance(14), 5);
    EXPECT_EQ(CTerrain::StartChance(15), 9);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorLit, true);
    ASSERT_NE(sector, nullptr);
    ASSERT_EQ(sector->GetAnimatedTiles().size(), 2u);
    int32_t steps3 = 0, starts14 = 0;
    for (int tick = 0; tick < 3000; ++tick) {
        const SAnimatedTile a = sector->GetAnimatedTiles()[0];
        const SAnimatedTile b = sector->GetAnimatedTiles()[1];
        const uint32_t stamp = terrain.GetTickStamp() + 1;
        terrain.Segment();
        terrain.GetSector(0, 0, kSectorLit, true);
        const SAnimatedTile& na = sector->GetAnimatedTiles()[0];
        const SAnimatedTile& nb = sector->GetAnimatedTiles()[1];
        if (na.frame != a.frame) {
            ++steps3;
            EXPECT_EQ(stamp % 3, 0u);
            EXPECT_EQ(na.frame, (a.frame + 1) % 3);
        }
        if (b.frame == 0 && nb.frame == 1) ++starts14;
    }
    EXPECT_EQ(steps3, 1000);
    EXPECT_GE(starts14, 1);
    EXPECT_LE(starts14, 15);
    // The tile shows the picture of its frame.
    const SAnimatedTile& a = sector->GetAnimatedTiles()[0];
    EXPECT_EQ(sector->GetTiles(a.list / sector->GetSlotCount(), a.list % sector->GetSlotCount())[static_cast<size_t>(a.entry)]
                  .vertices[4].u,
              terrain.GetTileUV(0, a.frame, 0).u[4]);
}

} // namespace
