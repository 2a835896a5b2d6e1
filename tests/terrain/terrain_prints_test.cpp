// Ground prints: their lifetimes and fading, atlas cells and textures, the
// prints database; and the terrain triangles under a projector.
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_stream.h"
#include "core/projected_mesh_builder.h"
#include "core/tag_archive.h"
#include "platform/crt_rand.h"
#include "terrain/prints_database.h"
#include "terrain/terrain_prints.h"
#include "terrain_fixture.h"

namespace {

// Builds prints with a null first argument from one small spec, ages them with Step and reads them
// back through their getters, so the expected values follow from the lifetime, fade time and
// opacity passed in. The database test writes a tagged archive by hand, loads it, then sends it
// through WriteImage and ReadImage again. The projector tests load a zone, call Begin,
// CollectTriangles and Finish in that order, and only then measure the arrays that were handed to
// the builder.
SPrintSpec Spec(int32_t lifetime, int32_t fade, float opacity = 0.8f) {
    SPrintSpec spec;
    spec.x = 5.0f;
    spec.y = 6.0f;
    spec.halfX = spec.halfY = 0.5f;
    spec.targetHalfSize = 2.0f;
    spec.params = {opacity, lifetime, fade};
    return spec;
}

TEST(Prints, BloodOfOneTickNeitherSpreadsNorStays) {
    uint32_t sequence = 1;
    // With a lifetime of 1 the first Step already returns false, so no tick is left in which to
    // grow from 0.5 towards 2.0; both the step count and the growth must be 0.
    CBloodPrints print(nullptr, Spec(1, 1), 255, sequence);
    EXPECT_EQ(print.GetSpreadSteps(), 0);
    EXPECT_EQ(print.GetGrowth(), 0.0f);
    EXPECT_FALSE(print.Step());
}

TEST(Prints, OpacityHoldsThenFallsOverTheFadeTime) {
    struct Case {
        int32_t lifetime, fade;
        int32_t tick;
        float opacity;
    };
    // The expected opacity is 0.8 times the ticks left over the fade time, held at 0.8 until fewer
    // ticks remain than the fade takes. With 100 and 50, tick 75 leaves 25 and gives 0.8 * 25 / 50
    // = 0.4; with 10 and 40, tick 1 leaves 9 and gives 0.18.
    const Case cases[] = {
        {100, 50, 1, 0.8f},    {100, 50, 50, 0.8f}, {100, 50, 51, 0.8f * 49.0f / 50.0f},
        {100, 50, 75, 0.4f},   {100, 50, 99, 0.8f / 50.0f},
        {10, 40, 1, 0.8f * 9.0f / 40.0f},  // a fade longer than the life starts faded
    };
    for (const Case& c : cases) {
        CFootPrints print(nullptr, Spec(c.lifetime, c.fade), 255);
        // The tick of a case counts completed steps, and each must still report a living print, so
        // a case has to stay below its lifetime.
        for (int32_t t = 0; t < c.tick; ++t) ASSERT_TRUE(print.Step());
        EXPECT_NEAR(print.GetOpacity(), c.opacity, 1e-5f) << c.lifetime << "/" << c.fade << " at " << c.tick;
    }
    uint32_t sequence = 1;
    CFirePrints fire(nullptr, Spec(100, 50), 255, sequence);
    for (int32_t t = 1; t < 100; ++t) ASSERT_TRUE(fire.Step());
    EXPECT_FALSE(fire.Step()) << "gone at the last tick";
}

TEST(Prints, LifetimesKeepTheirFullRange) {
    // 100000 does not fit in 16 bits, so a lifetime cut to that width anywhere on the way would
    // come back as a different number.
    CFootPrints print(nullptr, Spec(100000, 50), 255);
    EXPECT_TRUE(print.Step());
    EXPECT_EQ(print.GetLifetime(), 99999);
}

TEST(Prints, BloodPoolsSpreadToTheirTargetAndTurnFifteenDegreesOverLongLives) {
    uint32_t sequence = 1;
    CBloodPrints pool(nullptr, Spec(200, 50), 255, sequence);
    EXPECT_EQ(pool.GetSpreadSteps(), 45);
    // The half size grows by equal parts, (2.0 - 0.5) / 45 = 0.0333 a step.
    EXPECT_NEAR(pool.GetGrowth(), 1.5f / 45.0f, 1e-6f);
    const float angle = pool.GetAngle();
    // Sixty steps run past the 45 of the spread: the size must stop at its target and the growth
    // drop to 0, while the expected turn still counts all sixty, 60 * 30 / 200 = 9 degrees,
    // converted to radians.
    for (int i = 0; i < 60; ++i) pool.Step();
    EXPECT_NEAR(pool.GetHalfX(), 2.0f, 1e-4f);
    EXPECT_NEAR(pool.GetAngle() - angle, 60.0f * 30.0f / 200.0f * 3.14159265f / 180.0f, 1e-4f);
    EXPECT_EQ(pool.GetGrowth(), 0.0f);
}

// Prints are laid by units drawn with their figures: their random turns come
// from the maker's own sequence and leave the game's C run-time generator
// where it was.
TEST(Prints, RandomTurnsComeFromTheirOwnSequence) {
    // The seed doubles as the expected state: a single draw from the shared generator in either
    // constructor would move it off 77.
    platform::CrtSrand(77);
    uint32_t sequence = 1;
    CBloodPrints blood(nullptr, Spec(100, 50), 255, sequence);
    CFirePrints fire(nullptr, Spec(100, 50), 255, sequence);
    EXPECT_EQ(platform::CrtGetState(), 77u);
    uint32_t expected = 1;
    // Replays the draws from the same starting value, so one draw too many or too few leaves the
    // two sequences apart.
    for (int i = 0; i < 3; ++i) platform::CrtRandStep(expected);
    EXPECT_EQ(sequence, expected) << "two draws for the blood, one for the fire";
}

TEST(Prints, AtlasCellsAndTextures) {
    SPrintSpec spec = Spec(100, 50);
    // For blood, bits 16 and 17 form the variant, here 1 + 2 = 3. The row, 6, starts at bit 1, and
    // v comes to 6 * 0.25 + 0.5 = 2.0: GetAtlasCell does not wrap it back below 1.
    spec.atlasBits = 1 | 6 << 1 | 1 << 16 | 1 << 17;
    uint32_t sequence = 1;
    CBloodPrints blood(nullptr, spec, 255, sequence);
    float u, v, su, sv;
    blood.GetAtlasCell(u, v, su, sv);
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 6 * 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(su, 0.25f);
    EXPECT_EQ(blood.GetVariant(), 3u);
    EXPECT_EQ(blood.GetTextureName(), "bloodprints");
    EXPECT_EQ(blood.GetColourWord(), spec.colour);

    // A foot print reads the word differently: column 5 in the low three bits, row 2 from bit 3,
    // and bit 16 for the right half of the cell. Cells are 0.125 wide, so u = 0.625 + 0.0625 and
    // the width is half a cell.
    spec.atlasBits = 5 | 2 << 3 | 1 << 16;
    spec.variant = -1;
    CFootPrints plain(nullptr, spec, 255);
    plain.GetAtlasCell(u, v, su, sv);
    EXPECT_FLOAT_EQ(u, 5 * 0.125f + 0.0625f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_FLOAT_EQ(su, 0.0625f);
    EXPECT_FLOAT_EQ(sv, 0.125f);
    EXPECT_EQ(plain.GetTextureName(), "footprints");
    spec.variant = 1;
    spec.visible = false;
    CFootPrints bloody(nullptr, spec, 255);
    EXPECT_EQ(bloody.GetTextureName(), "footprints2");
    EXPECT_FALSE(bloody.IsVisible());
    bloody.Step();
    EXPECT_FALSE(bloody.IsVisible()) << "a hidden print ages hidden";

    CFirePrints fire(nullptr, spec, 128, sequence);
    fire.GetAtlasCell(u, v, su, sv);
    EXPECT_FLOAT_EQ(su, 0.5f);
    // Either half of the texture is accepted, and the angle below only has to be a multiple of a
    // quarter turn.
    EXPECT_TRUE(u == 0.0f || u == 0.5f);
    EXPECT_NEAR(std::fmod(fire.GetTextureAngle(), 1.5707964f), 0.0f, 1e-4f);
    EXPECT_EQ(fire.GetBorderFog(), 128);
}

TEST(Prints, StateRoundTrips) {
    SPrintSpec spec = Spec(300, 60);
    spec.atlasBits = 3 << 16;
    spec.flag = 1;
    uint32_t sequence = 1;
    CBloodPrints blood(nullptr, spec, 200, sequence);
    blood.Step();
    CMemoryStream stream;
    blood.Write(stream);
    stream.Seek(0);
    // The copy starts with another lifetime, fade time and fog, so matching values can only have
    // come from Read.
    CBloodPrints copy(nullptr, Spec(1, 1), 0, sequence);
    copy.Read(stream);
    // Read must consume exactly what Write produced, or whatever follows a print in a longer
    // stream would be read from the wrong place.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(copy.GetLifetime(), 299);
    EXPECT_EQ(copy.GetVariant(), 3u);
    EXPECT_EQ(copy.GetFlag(), 1);
    EXPECT_EQ(copy.GetBorderFog(), 200);
    EXPECT_EQ(copy.GetHalfX(), blood.GetHalfX());
    EXPECT_FALSE(copy.IsBuilt());
}

// ---- the database

TEST(PrintsDatabase, TablesComeFromKeysOneTwoThreeAndTheThirdSetFromTen) {
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 1);
    // Writes one record: the name under key 1, the fair values in chunk 2, the wet ones in chunk 3
    // and, on request, the third set in chunk 10 with a lifetime alone. Each BeginChunk needs its
    // EndChunk before the next sibling starts.
    auto record = [&](const char* name, float opacity, int32_t life, bool third) {
        archive.BeginChunk(1);
        std::string n = name;
        archive.ExchangeString(1, n);
        archive.BeginChunk(2);
        archive.ExchangeValue(1, opacity);
        archive.ExchangeValue(2, life);
        int32_t fade = 7;
        archive.ExchangeValue(3, fade);
        archive.EndChunk();
        archive.BeginChunk(3);
        float wet = opacity / 2.0f;  // no lifetime: reads as zero
        archive.ExchangeValue(1, wet);
        archive.EndChunk();
        if (third) {
            archive.BeginChunk(10);
            int32_t t = 99;
            archive.ExchangeValue(2, t);
            archive.EndChunk();
        }
        archive.EndChunk();
    };
    archive.BeginChunk(1);
    record("Grass", 0.9f, 100, false);
    record("Ground", 0.8f, 200, false);
    archive.EndChunk();
    archive.BeginChunk(2);
    record("Grass", 0.3f, 50, true);
    archive.EndChunk();
    // A chunk without records must load as an empty table.
    archive.BeginChunk(3);
    archive.EndChunk();
    archive.Close(stream);

    CPrintsDatabase db;
    db.ReadImage(stream.GetData(), static_cast<size_t>(stream.GetSize()));
    ASSERT_EQ(db.Blood().size(), 2u);
    ASSERT_EQ(db.Foot().size(), 1u);
    EXPECT_TRUE(db.Fire().empty());
    EXPECT_EQ(db.Blood()[1].name, "Ground");
    EXPECT_EQ(db.Blood()[1].fair.lifetime, 200);
    EXPECT_EQ(db.Blood()[1].fair.fadeTime, 7);
    EXPECT_EQ(db.Foot()[0].third.lifetime, 99);
    SPrintParams p;
    // True selects the wet set: half of 0.9 is 0.45, and the lifetime that was never written reads
    // as 0.
    ASSERT_TRUE(db.GetParams(IClientPrints::kBloodTable, 0, true, p));
    EXPECT_FLOAT_EQ(p.opacity, 0.45f);
    EXPECT_EQ(p.lifetime, 0);
    EXPECT_FALSE(db.GetParams(IClientPrints::kBloodTable, 2, false, p)) << "beyond the table";
    EXPECT_FALSE(db.GetParams(IClientPrints::kFireTable, 0, false, p));
    EXPECT_FALSE(db.GetParams(IClientPrints::kFootTable, -1, false, p));

    // The written form reads back the same.
    CPrintsDatabase copy;
    const std::vector<uint8_t> image = db.WriteImage();
    copy.ReadImage(image.data(), image.size());
    ASSERT_EQ(copy.Foot().size(), 1u);
    EXPECT_EQ(copy.Foot()[0].third.lifetime, 99);
    EXPECT_EQ(copy.Blood()[0].fair.lifetime, 100);
}

// ---- terrain triangles under a projector

using terrain_testing::TerrainTest;
using terrain_testing::ZoneSpec;

TEST_F(TerrainTest, TrianglesUnderAProjectorCoverItsSquare) {
    Load(ZoneSpec{});
    CAlignedArray<CVertexBlock4> positions;
    CAlignedArray<CTexCoord> uv;
    CAlignedArray<uint16_t> indices;
    CProjectedMeshBuilder builder;
    // The rows are x, y and z; columns 0, 2 and 3 hold the points A, B and T, while column 1 stays
    // zero.
    CProjectedMeshBuilder::ProjectorMatrix projector = {};
    // The square [10.5, 14.5] x [20.5, 24.5] at height 3, looking down.
    projector[0][0] = 10.5f, projector[1][0] = 24.5f, projector[2][0] = 3.0f;  // A
    projector[0][2] = 14.5f, projector[1][2] = 20.5f, projector[2][2] = 3.0f;  // B
    projector[0][3] = 10.5f, projector[1][3] = 20.5f, projector[2][3] = 3.0f;  // T
    builder.Begin(&positions, &uv, &indices, projector, CVector(0, 0, -1), CVector(12.5f, 22.5f, 4.0f), 2.0f);
    terrain.CollectTriangles(builder, projector);
    builder.Finish();
    ASSERT_GT(indices.GetSize(), 0);
    float area = 0.0f;
    // Positions are stored four to a block, one array per axis: index 6 is lane 2 of block 1.
    auto at = [&](int32_t i) {
        const CVertexBlock4& b = positions[i / 4];
        return CVector(b.x[i % 4], b.y[i % 4], b.z[i % 4]);
    };
    for (int32_t t = 0; t + 2 < indices.GetSize(); t += 3) {
        const CVector a = at(indices[t]), b = at(indices[t + 1]), c = at(indices[t + 2]);
        // Half the z of the cross product is the triangle's area seen from above, and fabs makes
        // it independent of winding. The sum must be 4 * 4 = 16; the uncut cells under the square
        // would give 5 * 5 = 25.
        area += 0.5f * std::fabs((b - a).Cross(c - a).z);
        EXPECT_NEAR(a.z, terrain.GetHeight(a.x, a.y, 0), 1e-3f);
    }
    EXPECT_NEAR(area, 16.0f, 1e-2f);
}

TEST_F(TerrainTest, TrianglesFollowASlantedProjectionDownToTheGround) {
    Load(ZoneSpec{});
    CAlignedArray<CVertexBlock4> positions;
    CAlignedArray<CTexCoord> uv;
    CAlignedArray<uint16_t> indices;
    CProjectedMeshBuilder builder;
    CProjectedMeshBuilder::ProjectorMatrix projector = {};
    // A square 10 units up, projected along (1, 0, -1): its shadow lies 10
    // units further along x on the flat ground.
    projector[0][0] = 20.0f, projector[1][0] = 24.0f, projector[2][0] = 10.0f;
    projector[0][2] = 24.0f, projector[1][2] = 20.0f, projector[2][2] = 10.0f;
    projector[0][3] = 20.0f, projector[1][3] = 20.0f, projector[2][3] = 10.0f;
    builder.Begin(&positions, &uv, &indices, projector, CVector(1, 0, -1), CVector(22, 22, 10), 2.0f);
    terrain.CollectTriangles(builder, projector);
    builder.Finish();
    ASSERT_GT(uv.GetSize(), 0);
    float minX = 1e9f, maxX = -1e9f;
    // The count comes from uv, which has one entry per vertex; counting position blocks could take
    // in unused lanes of the last one.
    for (int32_t i = 0; i < uv.GetSize(); ++i) {
        const float x = positions[i / 4].x[i % 4];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    EXPECT_NEAR(minX, 30.0f, 1e-3f);
    EXPECT_NEAR(maxX, 34.0f, 1e-3f);
}

} // namespace
