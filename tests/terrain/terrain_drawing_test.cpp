// Drawing the ground: detail levels, seams, transformation by quarter, one
// texture change per page slot, and the water's motion.
#include <gtest/gtest.h>

#include <memory>

#include "core/world_object.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "terrain_fixture.h"

namespace {

using terrain_testing::TerrainTest;
using terrain_testing::ZoneSpec;

// A renderer without a device that counts what the ground asks of it.
class CountingRenderer : public CVisualizator {
public:
    // The pipeline member is built before the body runs, so the library held by the base can be
    // given a plain pointer to it; ownership stays here.
    CountingRenderer() : m_pipeline(CreateTLPipeline()) {
        m_transformLibrary.Reset(new CTransformLibrary(m_pipeline.get()));
        m_transformLibrary->SetupViewStacks(1.0f, 200.0f, 1.0f, 4.0f / 3.0f, platform::Rect{0, 0, 800, 600});
    }
    // Members of a derived class are destroyed before those of its base, so without this reset the
    // library would outlive the pipeline it points to.
    ~CountingRenderer() override { m_transformLibrary.Reset(); }
    // Looks straight down from a point.
    void LookDownFrom(const CVector& from) {
        struct Eye : CWorldObject {
            int Create() override { return 1; }
            void Destroy() override {}
            const char* GetClassName() const override { return "Eye"; }
            int32_t GetClassId() const override { return 0; }
        } camera;
        camera.LocalPosition() = from;
        // A half turn about the x axis: y and z both change sign, so the determinant stays 1 and a
        // quaternion can hold it. Flipping z alone would be a mirror image, which no quaternion
        // expresses.
        const float axes[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
        camera.LocalOrientation() = CQuaternion::FromMatrix(axes);
        CMatrix view;
        CTransformLibrary::MakeViewMatrix(view, camera);
        CTransformLibrary& stacks = *m_transformLibrary;
        // Both stacks need the same view, or clipping and screen positions would disagree. Nothing
        // here pops it again, so call this once per renderer.
        for (int32_t stack : {kClipStack, kScreenStack}) stacks.PushMultiplied(view, stack);
    }
    int SetFogColor(uint32_t) override { return 1; }
    int BeginScene() override { return 1; }
    int EndScene() override { return 1; }
    uint32_t GetFrameTime() const override { return 0; }
    int Clear() override { return 1; }
    uint32_t GetZBufferMode() const override { return 0; }
    int SetBlendMode(uint32_t, uint32_t) override { return 1; }
    // Counts calls, not distinct textures, so setting the same texture twice in a row shows up in
    // the total.
    int SetTexture(int32_t, CTexture*) override {
        ++textures;
        return 1;
    }
    int DrawTriangles(CTLVertex*, int32_t, const uint16_t*, int32_t indexCount) override {
        // Three indices make a triangle; the vertices themselves are ignored.
        triangles += indexCount / 3;
        return 1;
    }
    int DrawFigure(IFigureDrawing*, void*, void*, uint8_t, platform::Rect*, CTexture*, CTexture*) override { return 1; }
    int DrawFigureBounded(IFigureDrawing*, uint8_t, platform::Rect*) override { return 1; }
    int DrawLines(CPolyline&) override { return 1; }
    int DrawRibbon(const CVector*, int32_t, float, int32_t, float, float, float) override { return 1; }
    int DrawParticles(bool, const SParticleRecord*, const SParticleSprite*, int32_t) override { return 1; }
    int DrawMarker(const CVector&, float, const CVector&, const CVector&) override { return 1; }
    int FillRect(int32_t, int32_t, int32_t, int32_t, uint8_t, bool) override { return 1; }
    int DrawPolyline(const SScreenPoint*, int32_t, uint32_t) override { return 1; }
    int DrawSprite(CTexture*, float, float, float) override { return 1; }
    bool SetGamma(float, float, float) override { return true; }
    void GetGamma(float&, float&, float&) const override {}
    bool RestoreSurfaces() override { return true; }

    int textures = 0;
    int triangles = 0;

private:
    std::unique_ptr<ITLPipeline> m_pipeline;
};

// Sectors with water over all of their tiles, of one material.
ZoneSpec WaterZone(uint32_t kind, float waveFactor) {
    ZoneSpec spec;
    spec.map.materials.resize(1);
    spec.map.materials[0].kind = kind;
    spec.map.materials[0].colour[0] = spec.map.materials[0].colour[1] = spec.map.materials[0].colour[2] = 1.0f;
    spec.map.materials[0].waveFactor = waveFactor;
    // The coordinates are ignored, so neighbouring sectors come out identical.
    spec.sector = [](int32_t, int32_t) {
        mapwriter::SectorImage image;
        image.flags = kSectorWaterLayer;
        for (auto& v : image.ground) v.normal = PackSectorNormal(0, 0, 1);
        for (auto& v : image.water) {
            v.normal = PackSectorNormal(0, 0, 1);
            // One unit is height word 256, which holds because the spec keeps the fixture's
            // default maxHeight.
            v.height = terrain_testing::Units(1.0f);
        }
        image.waterMaterials.fill(0);
        return image;
    };
    return spec;
}

TEST_F(TerrainTest, ASectorAtExactlyTheFirstDistanceIsOneLevelCoarser) {
    Load(ZoneSpec());
    terrain.SetDetailDistances(40.0f, 75.0f);
    CTerrainSector* sector = terrain.GetSector(0, 0, kSectorLit, true);
    ASSERT_NE(sector, nullptr);
    const float middle = (sector->GetLowest() + sector->GetHighest()) * 0.5f;
    struct Case {
        float distance;
        int32_t lod;
    } cases[] = {{39.99f, 0}, {40.0f, 1}, {74.99f, 1}, {75.0f, 2}};
    for (const Case& c : cases) {
        // The eye differs from the sector's centre (16, 16, middle) only along x, so its distance
        // is the case's number: 16 + 40 puts it at x = 56, 40 units away. A limit belongs to the
        // coarser level, hence 39.99 gives 0 and 40 gives 1.
        terrain.SetViewSquare(16.0f, 16.0f, 100.0f, CVector(16.0f + c.distance, 16.0f, middle));
        EXPECT_EQ(terrain.UpdateSectorLod(*sector), c.lod) << c.distance;
    }
}

TEST(TerrainTiles, SeamFormsLeaveOutTheMiddleOfTheCoarserEdge) {
    struct Case {
        int32_t lod;
        // A seam changes a tile only if the tile's edge flags say it lies on that side: the low
        // seam takes a triangle from a tile with edge 1 (8 to 7) but none from one with edge 2.
        // Level 2 has only the four corners and two triangles, so it has no middle vertex to give
        // up.
        uint8_t seams, edges;
        size_t entries, triangles;
    } cases[] = {
        {0, 0, 1, 9, 8},
        {0, CTerrainSector::kLowSeam, 1, 9, 7},   // tile row 0 next to a coarser sector below
        {0, CTerrainSector::kLowSeam, 2, 9, 8},   // the row at the other edge keeps its form
        {0, CTerrainSector::kHighSeam, 2, 9, 7},
        {1, 0, 4, 6, 4},
        {1, CTerrainSector::kLowSeam | CTerrainSector::kHighSeam, 4, 6, 3},
        {1, CTerrainSector::kHighSeam, 8, 6, 3},
        {2, CTerrainSector::kLowSeam, 1, 4, 2},
    };
    std::vector<int32_t> entries;
    std::vector<uint16_t> triangles;
    for (const Case& c : cases) {
        // The two vectors are reused from case to case, so TileForm has to replace their contents;
        // appending would give 18 entries in the second case instead of 9.
        CTerrainSector::TileForm(c.lod, c.seams, c.edges, entries, triangles);
        // A seam does not shorten the vertex list: the skipped vertex keeps its entry and just
        // goes unused by the triangles.
        EXPECT_EQ(entries.size(), c.entries) << c.lod << " " << int(c.seams) << " " << int(c.edges);
        EXPECT_EQ(triangles.size(), c.triangles * 3) << c.lod << " " << int(c.seams) << " " << int(c.edges);
    }
    // The level-0 low seam leaves out vertex 1, the middle of the row the
    // coarser neighbour shares.
    CTerrainSector::TileForm(0, CTerrainSector::kLowSeam, 1, entries, triangles);
    // The coarser side draws a straight line from vertex 0 to vertex 2. If this side still used
    // vertex 1 at a height off that line, a crack would open between the sectors.
    EXPECT_EQ(std::count(triangles.begin(), triangles.end(), 1), 0);
}

TEST_F(TerrainTest, ADistantSectorTransformsFourQuartersOfEightyOneVertices) {
    Load(ZoneSpec());
    CountingRenderer renderer;
    // High above the first sector, looking straight down from far away: the
    // whole sector in view, every sector at the coarsest level.
    renderer.LookDownFrom(CVector(16.0f, 16.0f, 150.0f));
    // A square of 10 about (16, 16) stays inside the first sector, which spans 0 to 32, so the
    // totals below belong to one sector.
    terrain.SetViewSquare(16.0f, 16.0f, 10.0f, CVector(16.0f, 16.0f, 150.0f));
    ASSERT_EQ(terrain.GetViewX1(), 0);
    ASSERT_EQ(terrain.DrawGround(&renderer), 1);
    EXPECT_EQ(terrain.GetSector(0, 0, kSectorLit, false)->GetLod(), 2);
    // A quarter is 8 by 8 tiles, and with tile corners only that is 9 by 9 = 81 vertices. Quarters
    // are transformed separately, so vertices on their common borders count again: 324 rather than
    // the 17 by 17 = 289 of a whole sector.
    EXPECT_EQ(terrain.GetTransformedCount(), 4 * 81);
    // Two triangles per tile, 256 tiles; the texture was set once for the one page.
    EXPECT_EQ(renderer.triangles, 2 * 256);
    EXPECT_EQ(terrain.GetPageChanges(), 1);
    EXPECT_EQ(renderer.textures, 1);
}

TEST_F(TerrainTest, StillWindNeitherMovesNorGlittersAndKindFourOnlyGlitters) {
    struct Case {
        uint32_t kind;
        float strength;
        bool moves, glitters;
    } cases[] = {{0, 0.0f, false, false}, {0, 1.0f, true, true}, {4, 1.0f, false, true}};
    for (const Case& c : cases) {
        Load(WaterZone(c.kind, 1.0f));
        terrain.SetFlags(terrain.GetFlags() | kTerrainWaves);
        terrain.SetWind(CVector(1.0f, 0.5f, 0.0f), c.strength);
        CTerrainSector* sector = terrain.GetSector(0, 0, kSectorLit, true);
        ASSERT_NE(sector, nullptr);
        sector->SetVisibility(0);
        bool moved = false, glittered = false;
        // The results are gathered over twenty ticks and all water vertices, so one vertex that
        // moves or glitters in one tick is enough, while a still case must hold throughout.
        for (int tick = 0; tick < 20; ++tick) {
            terrain.Segment();
            for (int32_t i = 0; i < kSectorVertices; ++i) {
                const CTerrainVertex& vertex = sector->GetVertex(1, i);
                const CVector& position = sector->GetPosition(1, i);
                // The comparison is exact: water that should stand still must keep its base
                // position to the last bit.
                moved = moved || position.x != vertex.base.x || position.y != vertex.base.y ||
                        position.z != vertex.base.z;
                // The mask drops the top byte, so only the three colour bytes count as glitter.
                glittered = glittered || (vertex.specular & 0x00FFFFFFu) != 0;
            }
        }
        EXPECT_EQ(moved, c.moves) << c.kind << " " << c.strength;
        EXPECT_EQ(glittered, c.glitters) << c.kind << " " << c.strength;
        // Each case loads its own zone, so the sector pointer above must not be used past this
        // point.
        terrain.Unload();
    }
}

TEST_F(TerrainTest, TheWavePhaseMapJoinsAtTheSectorEdges) {
    // No zone is loaded here: the map is already there after the fixture's Create.
    const std::vector<float>& map = terrain.GetWavePhaseMap();
    ASSERT_EQ(map.size(), 33u * 33u);
    for (int32_t i = 0; i < 33; ++i) {
        // Row 0 must equal row 32, and below column 0 must equal column 32. Neighbouring sectors
        // each hold a copy of their common edge vertices, and unequal phases would move the copies
        // apart and tear the water.
        EXPECT_EQ(map[static_cast<size_t>(i)], map[static_cast<size_t>(32 * 33 + i)]) << i;
        EXPECT_EQ(map[static_cast<size_t>(i * 33)], map[static_cast<size_t>(i * 33 + 32)]) << i;
    }
    // An all-zero map would pass the edge checks as well, so at least one phase has to be above
    // zero.
    EXPECT_GT(*std::max_element(map.begin(), map.end()), 0.0f);
}

} // namespace
