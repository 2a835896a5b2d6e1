// The demo zones' ground: the terrain and the AI map read the same zone
// packs and agree tile by tile; and the program's client world loads it in a
// headless game.
#include <gtest/gtest.h>


#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ai/ai_archive_services.h"
#include "ai/ai_map.h"
#include "app/game_program.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "audio/sound_manager.h"
#include "core/mapped_resource.h"
#include "core/random.h"
#include "support/program_run.h"
#include "terrain/terrain.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = DM_DEMO_DATA_DIR;

TEST(TerrainDemo, TheAIMapAndTheTerrainAgreeOnEveryTileOfTheDemoZones) {
    CAIArchiveServices services((kData / "res").string());
    for (const char* zone : {"fenbridge", "reedmarsh", "zone2", "ZoneMainMenuNew"}) {
        SCOPED_TRACE(zone);
        const std::string pack = (kData / "maps" / (std::string(zone) + ".mpr")).string();
        CAIMap map;
        map.SetLoadServices(&services);
        ASSERT_TRUE(map.Load(pack));
        CTerrain terrain;
        terrain.Create();
        ASSERT_EQ(terrain.LoadMap(pack, "rozuv", false), 1);
        ASSERT_EQ(static_cast<int32_t>(terrain.GetWidth()) * 2, map.GetWidth());
        ASSERT_EQ(static_cast<int32_t>(terrain.GetHeight()) * 2, map.GetHeight());
        // The AI map keeps heights in steps of its height unit (0.1) and
        // blends a cell's four corners where the terrain takes one of its two
        // triangles: on the steepest banks of the demo zones (a unit's rise
        // within a unit) the two differ by up to 0.375.
        const float tolerance = 0.4f;
        // Where the water is shallower than that, the AI map's blended water
        // and the terrain's may see the shore on either side of the tile: the
        // kind is the ground tile's or the water tile's (a liquid tile, 15).
        const auto shoreKinds = [&](float x, float y, int kind) {
            float ground = 0, depth = 0;
            terrain.GroundAndDepth(x, y, ground, depth);
            if (depth >= tolerance) return false;
            CTerrainSector* sector = terrain.GetSector(static_cast<int32_t>(x) / 32, static_cast<int32_t>(y) / 32,
                                                       kSectorPrepared, true);
            const int32_t t = (static_cast<int32_t>(y) % 32 / 2) * 16 + static_cast<int32_t>(x) % 32 / 2;
            return kind == 15 || kind == terrain.GetSurfaceMaterial(sector->GetTileIndex(0, t));
        };
        int32_t faults = 0;
        for (int32_t ty = 0; ty < static_cast<int32_t>(terrain.GetHeight()) / 2; ++ty) {
            for (int32_t tx = 0; tx < static_cast<int32_t>(terrain.GetWidth()) / 2; ++tx) {
                const float x = static_cast<float>(2 * tx + 1), y = static_cast<float>(2 * ty + 1);
                const int32_t column = 4 * tx + 2, row = 4 * ty + 2;
                // The AI tile whose corner is the terrain tile's centre.
                const float height = terrain.GetHeight(x + 0.25f, y + 0.25f, 0);
                const int kind = map.GetTileKind(column, row);
                if (std::fabs(height - map.GetTileHeight(column, row)) > tolerance ||
                    (terrain.GetTileMaterial(x, y) != kind && !shoreKinds(x, y, kind))) {
                    if (++faults <= 5)
                        ADD_FAILURE() << "tile " << tx << ", " << ty << ": terrain " << height << " kind "
                                      << terrain.GetTileMaterial(x, y) << ", AI map " << map.GetTileHeight(column, row)
                                      << " kind " << map.GetTileKind(column, row);
                }
            }
        }
        EXPECT_EQ(faults, 0);
        terrain.Destroy();
    }
}

// Every zone map of the demo names the zone whose tile pages the texture
// archive holds: a map built without its zone's name draws its ground in
// flat colours.
TEST(TerrainDemo, EveryDemoZoneMapNamesAZoneWhoseTilePagesAreInTheTextureArchive) {
    CMappedResource textures;
    ASSERT_TRUE(textures.OpenResource((kData / "res" / "textures.res").string().c_str()));
    int32_t maps = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kData / "maps")) {
        if (entry.path().extension() != ".mpr") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++maps;
        CTerrain terrain;
        terrain.Create();
        ASSERT_EQ(terrain.LoadMap(entry.path().string(), "rozuv", false), 1);
        ASSERT_GT(terrain.GetPageCount(), 0);
        for (int32_t page = 0; page < terrain.GetPageCount(); ++page) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%03d.mmp", terrain.GetZoneName().c_str(), static_cast<int>(page));
            EXPECT_GE(textures.FindIndex(name), 0) << "no tile page for the zone " << terrain.GetZoneName();
        }
        terrain.Destroy();
    }
    EXPECT_GE(maps, 6);
}

// On the multiplayer heath no unit stands where the border fog hides it:
// every tile a unit may stand on lies on ground the fog leaves clear, and the
// heath itself (the middle of the map) stays open.
TEST(TerrainDemo, UnitsOfTheHeathStayOnGroundTheBorderFogLeavesClear) {
    CAIArchiveServices services((kData / "res").string());
    const std::string pack = (kData / "maps" / "zone2.mpr").string();
    CAIMap map;
    map.SetLoadServices(&services);
    ASSERT_TRUE(map.Load(pack));
    CTerrain terrain;
    terrain.Create();
    ASSERT_EQ(terrain.LoadMap(pack, "rozuv", false), 1);
    int32_t fogged = 0, open = 0;
    for (int32_t row = 0; row < map.GetHeight(); ++row) {
        for (int32_t column = 0; column < map.GetWidth(); ++column) {
            bool passable = false;
            for (int c = 0; c < kMovementClasses; ++c) passable = passable || map.GetPassability(column, row, c) != 0;
            if (!passable) continue;
            ++open;
            const CVector centre((column + 0.5f) / 2.0f, (row + 0.5f) / 2.0f, 0.0f);
            if (terrain.GetBorderFog(centre) < 255 && ++fogged <= 5)
                ADD_FAILURE() << "tile " << column << ", " << row << " lies in the fog: " << terrain.GetBorderFog(centre);
        }
    }
    EXPECT_EQ(fogged, 0);
    // The walkable heath is the map less its fogged band: 128 units a side.
    EXPECT_GT(open, 200 * 200);
    terrain.Destroy();
}

// What a game's frame 200 shows, written to its folder: the game's random
// sequence (random.txt, first, before anything else is asked), the loops
// heard round the listener (ambient.txt) and the client world's ground
// (terrain.txt).
void WriteRandom(const fs::path& file) {
    std::ofstream out(file);
    CRandom copy = GetRandom();
    out << GetRandom().GetCount();
    for (int i = 0; i < 4; ++i) out << ' ' << copy.Next();
}

void WriteAmbient(CGameProgram& p, const fs::path& file) {
    std::ofstream out(file);
    auto* terrain = dynamic_cast<CTerrain*>(&p.GetWorldClient()->Client().Terrain());
    CSoundManager* sounds = GetSoundManager();
    out << (terrain ? terrain->GetIslandSet() : "none") << '\n';
    if (!sounds) return;
    for (int32_t i = 0; i < sounds->GetVoiceCount(); ++i) {
        const CSoundManager::SoundVoice& voice = sounds->Voice(i);
        if (voice.active && voice.loop && voice.fileName.starts_with("ambient\\"))
            out << voice.fileName << ' ' << voice.volume << '\n';
    }
}

void WriteGround(CGameProgram& p, const fs::path& file) {
    std::ofstream out(file);
    auto* terrain = dynamic_cast<CTerrain*>(&p.GetWorldClient()->Client().Terrain());
    CWorldServer& server = p.GetWorldServer()->Server();
    CAIMap* map = server.GetAIMap();
    if (!terrain || !map) {
        out << "none\n";
        return;
    }
    out << terrain->IsLoaded() << ' ' << terrain->GetZoneName() << ' ' << terrain->GetWidth() << ' '
        << terrain->GetSectorsAcross() << '\n';
    // The ground under a few tiles, from both sides.
    for (int32_t tx : {10, 30, 50})
        out << terrain->GetHeight(2.0f * tx + 1, 41.0f, 0) << ' ' << map->GetTileHeight(4 * tx + 2, 82) << '\n';
}

// A headless new game in a child process on a copy of the demo data, heard
// as the program hears it, played to frame 200. The tests below look at the
// same game: it is played once for all of them.
const testing_support::SProgramRun& HeardGame() {
    static const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_terrain_play", {"--headless", "--seed", "1", "--frames", "201", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            program.ScheduleAction(200, [folder](CGameProgram& p) {
                WriteRandom(folder / "random.txt");
                WriteAmbient(p, folder / "ambient.txt");
                WriteGround(p, folder / "terrain.txt");
            });
        });
    return run;
}

// What the client world's terrain answers at frame 200.
TEST(TerrainDemo, AHeadlessGameLoadsTheZonesGroundIntoTheClientWorld) {
    const testing_support::SProgramRun& run = HeardGame();
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const fs::path result = run.folder / "terrain.txt";
    std::ifstream in(result);
    int loaded = 0;
    std::string zone;
    float width = 0;
    int32_t across = 0;
    ASSERT_TRUE(in >> loaded >> zone >> width >> across) << "the client world has the terrain";
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(zone, "fenbridge");
    EXPECT_EQ(width, 192.0f);
    EXPECT_EQ(across, 6);
    for (int i = 0; i < 3; ++i) {
        float terrainHeight = 0, mapHeight = 0;
        ASSERT_TRUE(in >> terrainHeight >> mapHeight);
        EXPECT_GT(terrainHeight, 1.0f);
        EXPECT_NEAR(terrainHeight, mapHeight, 0.2f);
    }
}

// The same game heard: the ground round the camera plays its loops from the
// demo's sound pack.
TEST(TerrainDemo, AHeadlessGameHearsTheGroundAroundTheListener) {
    const testing_support::SProgramRun& run = HeardGame();
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "ambient.txt");
    std::string island;
    ASSERT_TRUE(in >> island);
    EXPECT_EQ(island, "Rozuv");
    std::string name;
    int32_t volume = 0;
    int32_t loops = 0;
    while (in >> name >> volume) {
        ++loops;
        EXPECT_TRUE(name.starts_with("ambient\\Rozuv\\") && name.ends_with("\\circle.wav")) << name;
        EXPECT_GT(volume, 0) << name;
    }
    EXPECT_GE(loops, 1);
    EXPECT_LE(loops, 3);
}

// The world server in the same process plays from the game's generator: a
// game whose ground is heard leaves it just where a silent one does.
TEST(TerrainDemo, HearingTheGroundLeavesTheGamesRandomSequenceAlone) {
    const testing_support::SProgramRun& heardRun = HeardGame();
    EXPECT_TRUE(heardRun.Succeeded()) << "the heard game ended with " << heardRun.status;
    const testing_support::SProgramRun silentRun = testing_support::RunProgramOnDemoData(
        "dm_terrain_silent", {"--headless", "--seed", "1", "--frames", "201", "--console", "1", "newgame"},
        [](CGameProgram& program, const fs::path& folder) {
            for (int64_t frame = 1; frame < 200; ++frame) {
                program.ScheduleAction(frame, [](CGameProgram& p) {
                    if (auto* terrain = dynamic_cast<CTerrain*>(&p.GetWorldClient()->Client().Terrain()))
                        terrain->StopAmbientSounds();
                });
            }
            program.ScheduleAction(200, [result = folder / "random.txt"](CGameProgram&) { WriteRandom(result); });
        });
    EXPECT_TRUE(silentRun.Succeeded()) << "the silent game ended with " << silentRun.status;
    const auto sequence = [](const testing_support::SProgramRun& run) {
        std::ifstream in(run.folder / "random.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string heard = sequence(heardRun);
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(heard, sequence(silentRun));
}

} // namespace
