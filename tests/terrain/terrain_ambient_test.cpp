// The ambient sounds, heard through a recording sound manager, and through
// the sound manager on the null device pumped by the test.
#include <gtest/gtest.h>

#include <map>

#include "audio/audio_fixtures.h"
#include "terrain/terrain_sound_player.h"
#include "terrain_fixture.h"

using namespace terrain_testing;

namespace {

// Drives the terrain's ambient sounds from both ends. The first group of tests loads small zones
// made of single-surface sectors, sets a listener and an hour on a recording player, calls the
// terrain's update and reads back what it asked to be played, changed or stopped. The second group
// puts the real player over a sound manager whose null device moves on only when a test pumps it,
// and measures the output. The last test joins the two. In the recording tests the player is
// attached before the zone is loaded, so the samples a test offers must be set before its load.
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

// Answers the terrain from fields a test sets and logs its requests. The loops and shots lists
// only grow, while playing holds the loops not yet stopped, so a needless restart shows as an
// extra entry in loops.
class RecordingSound : public ITerrainSoundPlayer {
public:
    // Only the presence of the path counts; the number stored with it is not read.
    bool FindSample(const std::string& name) override { return samples.count(name) != 0; }
    bool GetListener(CVector& position, CVector& facing) override {
        position = listener;
        facing = CVector(0.0f, 1.0f, 0.0f);
        return true;
    }
    float GetWorldHour() override { return hour; }
    // Loops and one-shots take handles from one counter starting at 1, so no two sounds share a
    // handle. Only loops enter playing.
    int32_t PlayLoop(const std::string& name, int32_t priority, int32_t volume, int32_t pan) override {
        loops.push_back({name, priority, volume, pan});
        playing[next] = name;
        return next++;
    }
    int32_t PlayAt(const std::string& name, const CVector& at, int32_t priority, float near, float far) override {
        shots.push_back({name, at, priority, near, far});
        return next++;
    }
    // Counts the calls for each handle and drops the values, so tests can tell a continued loop
    // from a restarted one.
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
    // Tile i has material i, so a test can write a surface number straight in as a tile number.
    // This holds for 0 to 15 only.
    for (int32_t i = 0; i < 16; ++i) spec.map.tileMaterials[static_cast<size_t>(i)] = i;
    // The material function is captured by copy because the spec outlives this call's parameter.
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
        // Detached only after the base teardown, which may still reach the player; the terrain
        // belongs to the base fixture and would otherwise keep a pointer to a destroyed member.
        terrain.SetSoundPlayer(nullptr);
    }
    RecordingSound sound;
};

TEST(TerrainAmbient, TimeOfDayNames) {
    // The cases sit on and beside the edges: 6.0 and 18.0 both still count as day, 22.0 opens the
    // night, and 2.0 after midnight still belongs to it.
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
    // The table is written as seen on a map, rows by y, hence the swapped indices.
    Load(SurfaceZone(3, 3, [&](int32_t x, int32_t y) { return materials[y][x]; }));
    // The centre of the middle sector: side sectors are 32 units away and corners about 45.3, all
    // within hearing. Sand (3) and water (6) each hold two sides and one corner, so they weigh the
    // same by distance, and the expected order puts sand first.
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
    // Exactly one change each: the first update passes volume and pan when it starts the loop, and
    // only the second adjusts them.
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
    // One unit further east, sector 1's centre at x = 48 is 47.4 away instead of 48.4.
    terrain.UpdateAmbientSounds();
    ASSERT_EQ(sound.loops.size(), 2u);
    EXPECT_EQ(sound.loops[1].name, "ambient\\Rozuv\\water\\circle.wav");
    EXPECT_EQ(sound.playing.size(), 2u);
}

TEST_F(TerrainAmbientTest, OneShotsPlayNearTheirSurfaceForTheTimeOfDay) {
    // Only day files are offered, yet night names are expected below: the count comes from the day
    // folder, and the hour picks the folder when a sound is played.
    sound.samples = {{"ambient\\Zozid\\Grass\\day\\1.wav", 1}, {"ambient\\Zozid\\Grass\\day\\2.wav", 1}};
    Load(SurfaceZone(1, 1, [](int32_t, int32_t) { return 0; }), "ZOZID");
    EXPECT_EQ(terrain.GetDaySoundCount(0), 2);
    EXPECT_EQ(terrain.GetDaySoundCount(6), 0);
    sound.listener = CVector(10.0f, 20.0f, 0.0f);
    sound.hour = 23.0f;
    for (int i = 0; i < 400; ++i) terrain.UpdateAmbientSounds();
    EXPECT_EQ(sound.loops.size(), 1u);
    // Shots come by chance, so the count is only bounded: 400 updates must give 9 to 49, roughly
    // one in 8 to one in 50.
    EXPECT_GT(sound.shots.size(), 8u);
    EXPECT_LT(sound.shots.size(), 50u);
    for (const OneShot& shot : sound.shots) {
        EXPECT_TRUE(shot.name == "ambient\\Zozid\\Grass\\night\\1.wav" || shot.name == "ambient\\Zozid\\Grass\\night\\2.wav")
            << shot.name;
        EXPECT_EQ(shot.priority, 1);
        EXPECT_EQ(shot.near, 32.0f);
        EXPECT_EQ(shot.far, 48.0f);
        // Within 16 of the centre (16, 16) means anywhere inside the one 32-unit sector.
        EXPECT_LE(std::fabs(shot.at.x - 16.0f), 16.0f);
        EXPECT_LE(std::fabs(shot.at.y - 16.0f), 16.0f);
    }
}

// The terrain's draws come from the generator it is given, and from no other.
TEST_F(TerrainAmbientTest, OneShotsDrawOnlyFromTheTerrainsGenerator) {
    sound.samples = {{"ambient\\Rozuv\\Grass\\day\\1.wav", 1}};
    Load(SurfaceZone(1, 1, [](int32_t, int32_t) { return 0; }));
    CRandom own;
    own.InitWithSeed(99u);
    terrain.SetRandom(&own);
    // A copy of the generator's state, taken before the updates; one draw from the game's
    // generator in between would set the two sequences apart.
    const CRandom game = GetRandom();
    sound.listener = CVector(10.0f, 20.0f, 0.0f);
    for (int i = 0; i < 400; ++i) terrain.UpdateAmbientSounds();
    // Without this the test would also pass if nothing had been drawn at all.
    EXPECT_FALSE(sound.shots.empty());
    CRandom untouched = game;
    EXPECT_EQ(GetRandom().Next(), untouched.Next()) << "the game's sequence is where it was";
    // The generator is local to this test and the terrain outlives it.
    terrain.SetRandom(nullptr);
}

// The player over the real sound manager, on the null device.
class TerrainSoundPlayerTest : public ::testing::Test {
protected:
    static constexpr const char* kLoop = "ambient\\Rozuv\\Grass\\circle.wav";
    static constexpr const char* kShot = "ambient\\Rozuv\\Grass\\day\\1.wav";

    void SetUp() override {
        rig.AddPack("ambient.res", {{kLoop, audio_test::SineWav(440.0, 0.5, 22050)},
                                    {kShot, audio_test::SineWav(880.0, 0.2, 22050)}});
    }
    // A period of output and the RMS of its left channel.
    double Level() { return audio_test::Rms(rig.device.Pump(2205), 0); }
    CSoundManager::SoundVoice* Voice(int32_t id) { return rig.manager.GetVoice(id); }

    audio_test::ManagerRig rig;
    float hour = 20.0f;
    // The player gets callables, not values, so it reads the fixture's manager and hour as they
    // stand when it calls them.
    CTerrainSoundPlayer player{[this] { return &rig.manager; }, [this] { return hour; }};
};

TEST_F(TerrainSoundPlayerTest, AnswersFromTheSoundManagerAndTheWorldsHour) {
    EXPECT_TRUE(player.FindSample(kLoop));
    EXPECT_FALSE(player.FindSample("ambient\\Rozuv\\Grass\\day\\2.wav"));
    EXPECT_EQ(player.GetWorldHour(), 20.0f);
    rig.manager.SetListener(CVector(40.0f, 50.0f, 3.0f), CVector(0.0f, -4.0f, 1.0f));
    CVector position, facing;
    ASSERT_TRUE(player.GetListener(position, facing));
    EXPECT_EQ(position.x, 40.0f);
    EXPECT_EQ(position.y, 50.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(facing.x, 0.0f);
    // The facing is flattened and then normalised: (0, -4, 1) loses its height, and -4 over a
    // length of 4 gives -1. With the height kept it would be about -0.97.
    EXPECT_EQ(facing.y, -1.0f);
}

TEST_F(TerrainSoundPlayerTest, TheLoopRepeatsFadesWithHeightTakesVolumeAndStops) {
    const int32_t loop = player.PlayLoop(kLoop, 1000, 100, 0);
    ASSERT_NE(Voice(loop), nullptr);
    EXPECT_TRUE(Voice(loop)->loop);
    EXPECT_TRUE(Voice(loop)->heightFade);
    EXPECT_FALSE(Voice(loop)->speech);
    EXPECT_EQ(Voice(loop)->priority, 1000);
    // Longer than the half-second sample: it goes on.
    for (int i = 0; i < 15; ++i) rig.device.Pump(2205);
    rig.manager.Update();
    const double ground = Level();
    EXPECT_GT(ground, 1000.0);
    // 50 units up it is half as loud, from 70 up silent.
    rig.manager.SetListener(CVector(0.0f, 0.0f, 50.0f), CVector(1.0f, 0.0f, 0.0f));
    // The period right after a change is thrown away, so that the level is taken from one played
    // wholly at the new volume.
    Level();
    EXPECT_NEAR(Level() / ground, 0.5, 0.05);
    rig.manager.SetListener(CVector(0.0f, 0.0f, 70.0f), CVector(1.0f, 0.0f, 0.0f));
    Level();
    EXPECT_EQ(Level(), 0.0);
    rig.manager.SetListener(CVector(), CVector(1.0f, 0.0f, 0.0f));
    player.SetVolumePan(loop, 40, -30);
    EXPECT_EQ(Voice(loop)->baseVolume, 40);
    EXPECT_EQ(Voice(loop)->pan, -30);
    player.Stop(loop);
    EXPECT_FALSE(rig.manager.IsAlive(loop));
    Level();
    EXPECT_EQ(Level(), 0.0);
}

TEST_F(TerrainSoundPlayerTest, OneShotsArePlacedInTheWorldAndEnd) {
    rig.manager.SetListener(CVector(), CVector(1.0f, 0.0f, 0.0f));
    // At 10 units the sound lies inside the near distance of 32; the attempt at the end, at 60,
    // lies past the far distance of 48 and gets -1 for a handle.
    const int32_t shot = player.PlayAt(kShot, CVector(10.0f, 0.0f, 0.0f), 1, 32.0f, 48.0f);
    ASSERT_NE(Voice(shot), nullptr);
    EXPECT_FALSE(Voice(shot)->plain);
    EXPECT_FALSE(Voice(shot)->loop);
    EXPECT_EQ(Voice(shot)->nearDistance, 32.0f);
    EXPECT_EQ(Voice(shot)->farDistance, 48.0f);
    EXPECT_GT(Level(), 1000.0);
    for (int i = 0; i < 4; ++i) rig.device.Pump(2205);
    rig.manager.Update();
    EXPECT_FALSE(rig.manager.IsAlive(shot));
    // Beyond the far distance nothing starts.
    EXPECT_EQ(player.PlayAt(kShot, CVector(60.0f, 0.0f, 0.0f), 1, 32.0f, 48.0f), -1);
}

TEST(TerrainSoundPlayer, WithoutARunningManagerNothingIsHeard) {
    platform::NullAudioDevice device;
    CSoundManager idle;  // never started
    idle.SetOutputDevice(&device);
    // Two ways to have no sound: no manager at all, and one with a device that was never started.
    // The cast gives both list entries the same type, which the loop needs.
    for (CSoundManager* manager : {static_cast<CSoundManager*>(nullptr), &idle}) {
        CTerrainSoundPlayer player([manager] { return manager; }, nullptr);
        CVector position, facing;
        EXPECT_FALSE(player.GetListener(position, facing));
        EXPECT_FALSE(player.FindSample("ambient\\Rozuv\\Grass\\circle.wav"));
        EXPECT_EQ(player.PlayLoop("ambient\\Rozuv\\Grass\\circle.wav", 1000, 100, 0), -1);
        EXPECT_EQ(player.PlayAt("x.wav", CVector(), 1, 32.0f, 48.0f), -1);
        // With nothing to act on, these calls must simply return.
        player.SetVolumePan(0, 50, 0);
        player.Stop(0);
        // No hour source was given either, so the player falls back to noon.
        EXPECT_EQ(player.GetWorldHour(), 12.0f);
    }
}

// The terrain heard end to end: its loop sounds from the null device.
TEST_F(TerrainAmbientTest, TheTerrainsLoopIsHeardThroughTheSoundManager) {
    audio_test::ManagerRig rig;
    rig.AddPack("grass.res", {{"ambient\\Rozuv\\Grass\\circle.wav", audio_test::SineWav(440.0, 0.5, 22050)}});
    CTerrainSoundPlayer player([&] { return &rig.manager; }, [] { return 12.0f; });
    terrain.SetSoundPlayer(&player);
    Load(SurfaceZone(1, 1, [](int32_t, int32_t) { return 0; }));
    rig.manager.SetListener(CVector(16.0f, 16.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f));
    // The terrain's own step, not a direct call to the ambient update, has to start the loop.
    terrain.Segment();
    EXPECT_GT(audio_test::Rms(rig.device.Pump(2205), 0), 1000.0);
    // Unloading must silence the loop; the first period after it is again left out of the
    // measurement.
    terrain.Unload();
    rig.device.Pump(2205);
    EXPECT_EQ(audio_test::Rms(rig.device.Pump(2205), 0), 0.0);
    // The local player and its manager die with this test while the terrain lives on into
    // teardown, so the fixture's player is put back.
    terrain.SetSoundPlayer(&sound);
}

} // namespace
