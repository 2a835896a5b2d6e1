// The ambient sounds, heard through a recording sound manager.
#include <gtest/gtest.h>

#include <map>

#include "terrain_fixture.h"

using namespace terrain_testing;

namespace {

struct Loop {
    std::string name;
    int32_t priority, volume, pan;
};
struct OneShot {
    std::string name;
    CVector at;
    int32_t priority;
    float near, far;
};

class RecordingSound : public ITerrainSoundPlayer {
public:
    bool FindSample(const std::string& name) override { return samples.count(name) != 0; }
    bool GetListener(CVector& position, CVector& facing) override {
        position = listener;
        facing = CVector(0.0f, 1.0f, 0.0f);
        return true;
    }
    float GetWorldHour() override { return hour; }
    int32_t PlayLoop(const std::string& name, int32_t priority, int32_t volume, int32_t pan) override {
        loops.push_back({name, priority, volume, pan});
        playing[next] = name;
        return next++;
    }
    int32_t PlayAt(const std::string& name, const CVector& at, int32_t priority, float near, float far) override {
        shots.push_back({name, at, priority, near, far});
        return next++;
    }
    void SetVolumePan(int32_t handle, int32_t, int32_t) override { ++changes[handle]; }
    void Stop(int32_t handle) override { playing.erase(handle); }

    std::map<std::string, int> samples;
    CVector listener;
    float hour = 12.0f;
    std::vector<Loop> loops;
    std::vector<OneShot> shots;
    std::map<int32_t, std::string> playing;
    std::map<int32_t, int> changes;
    int32_t next = 1;
};

// A zone whose sector (x, y) is covered with surface material m(x, y).
ZoneSpec SurfaceZone(int32_t across, int32_t down, std::function<int32_t(int32_t, int32_t)> material) {
    ZoneSpec spec;
    spec.map.sectorsAcross = across;
    spec.map.sectorsDown = down;
    spec.map.tileMaterials.resize(16);
    for (int32_t i = 0; i < 16; ++i) spec.map.tileMaterials[static_cast<size_t>(i)] = i;
    spec.sector = [material](int32_t x, int32_t y) {
        mapwriter::SectorImage image;
        image.groundTiles.fill(static_cast<uint16_t>(material(x, y)));
        return image;
    };
    return spec;
}

class TerrainAmbientTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        terrain.SetSoundPlayer(&sound);
    }
    void TearDown() override {
        TerrainTest::TearDown();
        terrain.SetSoundPlayer(nullptr);
    }
    RecordingSound sound;
};

TEST(TerrainAmbient, TimeOfDayNames) {
    const struct {
        float hour;
        const char* name;
    } cases[] = {{6.0f, "day"},       {12.0f, "day"},       {18.0f, "day"},     {18.5f, "evening"},
                 {21.9f, "evening"},  {22.0f, "night"},     {0.0f, "night"},    {2.0f, "night"},
                 {2.5f, "morning"},   {5.9f, "morning"}};
    for (const auto& c : cases) EXPECT_STREQ(TimeOfDayName(c.hour), c.name) << c.hour;
}

TEST_F(TerrainAmbientTest, AtMostThreeLoopsOfTheRulingSurfacesPlay) {
    // Grass in the middle, sand, water and swamp around it.
    const int32_t materials[3][3] = {{3, 6, 14}, {3, 0, 6}, {14, 3, 6}};
    Load(SurfaceZone(3, 3, [&](int32_t x, int32_t y) { return materials[y][x]; }));
    sound.listener = CVector(48.0f, 48.0f, 0.0f);
    terrain.UpdateAmbientSounds();
    ASSERT_EQ(sound.loops.size(), 3u);
    for (const Loop& loop : sound.loops) {
        EXPECT_EQ(loop.priority, 1000);
        EXPECT_GT(loop.volume, 0);
        EXPECT_LE(loop.volume, 100);
    }
    // The listener's own sector counts most, then the sides; swamp, only in
    // two corners, is a fourth surface and stays silent.
    EXPECT_EQ(sound.loops[0].name, "ambient\\Rozuv\\Grass\\circle.wav");
    EXPECT_EQ(sound.loops[1].name, "ambient\\Rozuv\\sand\\circle.wav");
    EXPECT_EQ(sound.loops[2].name, "ambient\\Rozuv\\water\\circle.wav");
    // The same surfaces win again: the loops go on with new volume and pan.
    terrain.UpdateAmbientSounds();
    EXPECT_EQ(sound.loops.size(), 3u);
    EXPECT_EQ(sound.playing.size(), 3u);
    for (const auto& [handle, name] : sound.playing) EXPECT_EQ(sound.changes[handle], 1) << name;
    // Stopping them clears the flag.
    terrain.StopAmbientSounds();
    EXPECT_TRUE(sound.playing.empty());
    EXPECT_EQ(terrain.GetFlags() & kTerrainAmbientSounds, 0u);
}

TEST_F(TerrainAmbientTest, SectorsFortyEightUnitsAwayAreNotHeard) {
    Load(SurfaceZone(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0 : 6; }));
    // Rounding puts the listener in sector 0; sector 1's centre is 48.4 away.
    sound.listener = CVector(-0.4f, 16.0f, 0.0f);
    terrain.UpdateAmbientSounds();
    ASSERT_EQ(sound.loops.size(), 1u);
    EXPECT_EQ(sound.loops[0].name, "ambient\\Rozuv\\Grass\\circle.wav");
    // Nearer than 48: water is heard too, and grass goes on.
    sound.listener = CVector(0.6f, 16.0f, 0.0f);
    terrain.UpdateAmbientSounds();
    ASSERT_EQ(sound.loops.size(), 2u);
    EXPECT_EQ(sound.loops[1].name, "ambient\\Rozuv\\water\\circle.wav");
    EXPECT_EQ(sound.playing.size(), 2u);
}

TEST_F(TerrainAmbientTest, OneShotsPlayNearTheirSurfaceForTheTimeOfDay) {
    sound.samples = {{"ambient\\Zozid\\Grass\\day\\1.wav", 1}, {"ambient\\Zozid\\Grass\\day\\2.wav", 1}};
    Load(SurfaceZone(1, 1, [](int32_t, int32_t) { return 0; }), "ZOZID");
    EXPECT_EQ(terrain.GetDaySoundCount(0), 2);
    EXPECT_EQ(terrain.GetDaySoundCount(6), 0);
    sound.listener = CVector(10.0f, 20.0f, 0.0f);
    sound.hour = 23.0f;
    for (int i = 0; i < 400; ++i) terrain.UpdateAmbientSounds();
    EXPECT_EQ(sound.loops.size(), 1u);
    EXPECT_GT(sound.shots.size(), 8u);
    EXPECT_LT(sound.shots.size(), 50u);
    for (const OneShot& shot : sound.shots) {
        EXPECT_TRUE(shot.name == "ambient\\Zozid\\Grass\\night\\1.wav" || shot.name == "ambient\\Zozid\\Grass\\night\\2.wav")
            << shot.name;
        EXPECT_EQ(shot.priority, 1);
        EXPECT_EQ(shot.near, 32.0f);
        EXPECT_EQ(shot.far, 48.0f);
        EXPECT_LE(std::fabs(shot.at.x - 16.0f), 16.0f);
        EXPECT_LE(std::fabs(shot.at.y - 16.0f), 16.0f);
    }
}

} // namespace
