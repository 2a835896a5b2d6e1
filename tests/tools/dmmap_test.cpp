// dmmap: zone terrain sources into the map archive and path graph the AI map
// loads, and the AI info archive.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai_archive_services.h"
#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "core/memory_stream.h"
#include "dmmap/map_source.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Passes the arguments to the shell as they stand, so paths must go through Quoted first. Normal
// output is dropped, and the error file is truncated by each run, so a test reads it before it
// runs the program again. The result is the exit code, or -1 when the status is not that of a
// normal exit.
int RunDmmap(const std::string& args, const fs::path& errors) {
    const std::string command =
        std::string("'") + DM_BIN_DIR + "/dmmap' " + args + " > /dev/null 2> '" + errors.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep the shell from splitting a path at spaces or expanding it. The path itself
// must not contain a single quote, which would end the quoting early.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One sector: a hill in the west, a stream with water in the east, reeds.
constexpr const char* kSource = R"(# a small test zone
sectors 2 1
heightScale 51.1   # ten height units per world unit
tileDescriptions "tiles.reg.txt"
material 0
material 2
water 2
ground 3
hill 10 16 6 4
raise 40 0 44 32 -1
paint 36 0 48 32 1
flood 40 0 44 32 2.5 0
)";

// The section numbers are tile kinds and match "material 0" and "material 2" in kSource. The same
// text serves as the descriptions beside the map source and as those packed into the AI info
// archive.
constexpr const char* kTiles = R"([0]
Name = string "grass"
CostMul = int 1
[2]
Name = string "reeds"
CostMul = int 4
StepSound = int 150
)";

// Gives every test a fresh folder with the map source, its tile descriptions and the input of the
// AI info archive. The tests add their own sources to it and write their output there.
class DmmapTest : public testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::TestTempDir() / "dmmap";
        // The tests share one folder name, so files from an earlier test have to go first. A
        // leftover output would otherwise upset the checks that a failed run writes nothing.
        fs::remove_all(dir);
        fs::create_directories(dir / "aiinfo");
        ASSERT_TRUE(platform::WriteWholeFile(dir / "zone.map.txt", std::string(kSource)));
        // kSource names this file without a folder, and it is placed beside the map source.
        ASSERT_TRUE(platform::WriteWholeFile(dir / "tiles.reg.txt", std::string(kTiles)));
        ASSERT_TRUE(platform::WriteWholeFile(dir / "aiinfo" / "tileDesc.reg.txt", std::string(kTiles)));
    }
    fs::path dir;
};

// The built files load through the AI map's own loader, and the path graph
// is the one the map computes for itself.
TEST_F(DmmapTest, BuildsAMapItsPathGraphAndTheAIInfoThatTheAIMapLoads) {
    const fs::path errors = dir / "errors.txt";
    ASSERT_EQ(RunDmmap("build " + Quoted(dir / "zone.map.txt") + " " + Quoted(dir / "zone.mpr"), errors), 0);
    ASSERT_EQ(RunDmmap("graph " + Quoted(dir / "zone.map.txt") + " " + Quoted(dir / "zone.grp"), errors), 0);
    // The archive goes into the folder that the load services are given below, so it is built
    // before the map is loaded.
    ASSERT_EQ(RunDmmap("aiinfo " + Quoted(dir / "aiinfo") + " " + Quoted(dir / "aiinfo.res"), errors), 0);

    CAIArchiveServices services(dir.string());
    CAIMap map;
    map.SetLoadServices(&services);
    ASSERT_TRUE(map.Load((dir / "zone.mpr").string()));
    // A sector is 32 units wide and a map tile half a unit, so two sectors by one give 128 by 64
    // tiles. World positions double when they become tile numbers: the hill at (10, 16) is tile
    // (20, 32).
    EXPECT_EQ(map.GetWidth(), 128);
    EXPECT_EQ(map.GetHeight(), 64);
    // The hill's top, the meadow, the stream bed under water.
    EXPECT_NEAR(map.GetTileHeight(20, 32), 7.0f, 0.25f);
    // The meadow is the plain ground of 3. The hill adds 4 to it for 7 at its top, and the stream
    // takes 1 away for a bed at 2.
    EXPECT_NEAR(map.GetTileHeight(4, 4), 3.0f, 0.05f);
    EXPECT_NEAR(map.GetTileHeight(84, 10), 2.0f, 0.05f);
    // The flood stands at 2.5 over a bed at 2, so there is half a unit of water here.
    EXPECT_GT(map.GetWaterDepth(84, 10), 0);
    EXPECT_NE(map.Tile(84, 10).water & kWaterFlag, 0);
    EXPECT_EQ(map.Tile(4, 4).water, 0);
    // The last number of "paint" counts the material lines from 0 and is not a tile kind: index 1
    // is the second line, "material 2", so the kind is 2.
    EXPECT_EQ(map.GetTileKind(84, 10), 2);
    EXPECT_EQ(map.GetTileKind(4, 4), 0);
    EXPECT_EQ(map.Descriptions()[2].CostMul, 4);
    // The source gives the whole number 150 and the loaded description holds 1.5, so the value is
    // written in hundredths.
    EXPECT_FLOAT_EQ(map.Descriptions()[2].StepSound, 1.5f);

    std::vector<uint8_t> graph;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "zone.grp", graph));
    // That is 8 + 19456 = 19464 bytes. Checking the size of the file first catches surplus bytes
    // at its end, which reading the graph might leave unnoticed.
    EXPECT_EQ(graph.size(), 8u + 8u * 16u * 8u * 19u);
    CMemoryStream stream;
    stream.Assign(graph.data(), static_cast<int32_t>(graph.size()));
    // This is a reference to the map's own graph, so Read replaces the graph the map holds and
    // UpdateBlocks below works on the same object.
    CAIBlockGraph& blocks = map.GetBlockGraph();
    ASSERT_TRUE(blocks.Read(stream));
    CMemoryStream read;
    // Must happen before UpdateBlocks, which overwrites the blocks that came from the file.
    // Writing both states through the same method makes them comparable byte by byte.
    blocks.Write(read);
    // The ranges span the full width and height, so no block keeps its value from the file and the
    // comparison can't pass by leftovers.
    blocks.UpdateBlocks(map, 0, blocks.GetBlocksAcross(), 0, blocks.GetBlocksDown());
    CMemoryStream computed;
    blocks.Write(computed);
    ASSERT_EQ(computed.GetSize(), read.GetSize());
    EXPECT_EQ(std::vector<uint8_t>(read.GetData(), read.GetData() + read.GetSize()),
              std::vector<uint8_t>(computed.GetData(), computed.GetData() + computed.GetSize()));

    // Building twice gives the same bytes.
    fs::create_directories(dir / "again");
    // The second output has the same file name in another folder, so a difference could not be put
    // down to the name.
    ASSERT_EQ(RunDmmap("build " + Quoted(dir / "zone.map.txt") + " " + Quoted(dir / "again" / "zone.mpr"), errors), 0);
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "zone.mpr", first));
    ASSERT_TRUE(platform::ReadWholeFile(dir / "again" / "zone.mpr", second));
    EXPECT_EQ(first, second);
}

// A walk border goes into the map archive, the AI map closes its band when
// it loads the archive, and the path graph is computed with the band closed.
TEST_F(DmmapTest, AWalkBorderClosesItsBandInTheLoadedMapAndInTheGraph) {
    // kSource ends in a newline, so the added statement stands on a line of its own.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "fogged.map.txt", std::string(kSource) + "walkBorder 6\n"));
    const fs::path errors = dir / "errors.txt";
    ASSERT_EQ(RunDmmap("build " + Quoted(dir / "fogged.map.txt") + " " + Quoted(dir / "fogged.mpr"), errors), 0);
    ASSERT_EQ(RunDmmap("graph " + Quoted(dir / "fogged.map.txt") + " " + Quoted(dir / "fogged.grp"), errors), 0);
    ASSERT_EQ(RunDmmap("graph " + Quoted(dir / "zone.map.txt") + " " + Quoted(dir / "zone.grp"), errors), 0);
    ASSERT_EQ(RunDmmap("aiinfo " + Quoted(dir / "aiinfo") + " " + Quoted(dir / "aiinfo.res"), errors), 0);

    CAIArchiveServices services(dir.string());
    CAIMap map;
    map.SetLoadServices(&services);
    ASSERT_TRUE(map.Load((dir / "fogged.mpr").string()));
    // Six units at half a unit per tile make 12 tiles, so the closed columns in the west are 0 to
    // 11 and column 12 is the first open one.
    EXPECT_EQ(map.GetBorderTiles(), 12);
    EXPECT_EQ(map.Tile(11, 50).passability, 0u) << "5.75 units from the edge";
    EXPECT_EQ(map.Tile(12, 50).passability, 0xEEEEEEEEu) << "6.25 units from the edge";
    // The centre of row 52 is at 26.25, which is 5.75 from the edge at 32. Column 60 is far from
    // both side edges, so the far edge alone closes this tile.
    EXPECT_EQ(map.Tile(60, 52).passability, 0u) << "5.75 units from the far edge";

    std::vector<uint8_t> fogged, bare;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "fogged.grp", fogged));
    ASSERT_TRUE(platform::ReadWholeFile(dir / "zone.grp", bare));
    // Shows that the border really reaches the graph file, which the comparison with the computed
    // graph does not say by itself.
    EXPECT_NE(fogged, bare);
    CAIBlockGraph& blocks = map.GetBlockGraph();
    // The file was computed by the tool from the source, and this graph comes from the loaded
    // archive. Both ways have to arrive at the same closed band.
    blocks.UpdateBlocks(map, 0, blocks.GetBlocksAcross(), 0, blocks.GetBlocksDown());
    CMemoryStream computed;
    blocks.Write(computed);
    EXPECT_EQ(fogged, std::vector<uint8_t>(computed.GetData(), computed.GetData() + computed.GetSize()));
}

// A source that names zone objects has its graph computed with them on the
// map: a wall across the meadow changes the graph. Objects need their
// models; the scratch folder the models were built in goes again.
TEST_F(DmmapTest, TheGraphIsComputedWithTheZonesObjectsStandingOnTheMap) {
    fs::create_directories(dir / "figs");
    // The box is 1 unit thick, 20 long and 3 high. Standing at (20, 16) it covers x from 19.5 to
    // 20.5 and y from 6 to 26, east of the hill and west of the painted strip, so 6 units stay
    // free at either end.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "figs" / "wall.model",
                                         std::string("model wall\nnode stones - 0 0 0\n"
                                                     "part stones box -0.5 -10 0 0.5 10 3\n")));
    // The body part carries the name of the model's node, "stones", and the model name matches
    // wall.model in the figures folder.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "zone.mob.txt",
                                         std::string("object\n  kind building\n  model \"wall\"\n"
                                                     "  position 20 16 0\n  bodyParts \"stones\"\n")));
    const std::string walled = std::string(kSource) + "objects \"zone.mob.txt\"\nfigures \"figs\"\n";
    ASSERT_TRUE(platform::WriteWholeFile(dir / "walled.map.txt", walled));
    const fs::path errors = dir / "errors.txt";
    ASSERT_EQ(RunDmmap("graph " + Quoted(dir / "zone.map.txt") + " " + Quoted(dir / "zone.grp"), errors), 0);
    // The lambda after the assertion runs only when the assertion fails, and then adds the
    // program's error text to the report.
    ASSERT_EQ(RunDmmap("graph " + Quoted(dir / "walled.map.txt") + " " + Quoted(dir / "walled.grp"), errors), 0)
        << [&] {
               std::string text;
               platform::ReadWholeFile(errors, text);
               return text;
           }();
    std::vector<uint8_t> bare, withWall;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "zone.grp", bare));
    ASSERT_TRUE(platform::ReadWholeFile(dir / "walled.grp", withWall));
    // Objects change the values in the graph but not its layout, so the size stays that of the
    // bare map.
    EXPECT_EQ(withWall.size(), bare.size());
    EXPECT_NE(withWall, bare);
    EXPECT_FALSE(fs::exists(dir / "walled.grp.objects"));

    // This source names objects but no folder for their models, and the command must fail with
    // exit code 1 instead of computing a graph without them.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "lost.map.txt", std::string(kSource) + "objects \"zone.mob.txt\"\n"));
    EXPECT_EQ(RunDmmap("graph " + Quoted(dir / "lost.map.txt") + " " + Quoted(dir / "lost.grp"), errors), 1);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(errors, text));
    EXPECT_NE(text.find("\"objects\" without \"figures\""), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "lost.grp"));
}

TEST_F(DmmapTest, AFaultySourceNamesItsLineAndWritesNothing) {
    ASSERT_TRUE(platform::WriteWholeFile(dir / "bad.map.txt", std::string("sectors 1 1\nheightScale 51.1\nmaterial 0\npaint 0 0 4 4 3\n")));
    const fs::path errors = dir / "errors.txt";
    EXPECT_EQ(RunDmmap("build " + Quoted(dir / "bad.map.txt") + " " + Quoted(dir / "bad.mpr"), errors), 1);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(errors, text));
    EXPECT_NE(text.find("bad.map.txt: line 4: \"paint\" names a material given above"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "bad.mpr"));
    // A command without its arguments gives 2, unlike the 1 of a faulty source. It runs last
    // because it overwrites the error file that was just read.
    EXPECT_EQ(RunDmmap("build", errors), 2);
}

TEST(MapSource, RefusesWhatTheTerrainCannotHold) {
    // A fault in a statement is reported with its line, even in sources that also lack "sectors".
    // Faults of the source as a whole have no line: a missing statement, or a height that only the
    // sum of the statements gives, such as 2 - 3 = -1, or 11 over a scale of 10. The 65 frames
    // from tile 0 run past a page of 64 tiles.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"sectors 0 1\n", "line 1: \"sectors\" takes two whole numbers from 1 to 32"},
        {"sectors 33 1\n", "line 1: \"sectors\" takes two whole numbers from 1 to 32"},
        {"heightScale 0\n", "line 1: \"heightScale\" takes one number above 0"},
        {"walkBorder -1\n", "line 1: \"walkBorder\" takes one number from 0 to 4096"},
        {"walkBorder 8 8\n", "line 1: \"walkBorder\" takes one number from 0 to 4096"},
        {"material 16\n", "line 1: \"material\" takes a tile kind from 0 to 15"},
        {"sectors 1 1\nwater 2\nflood 0 0 4 4 1 1\n", "line 3: \"flood\" names a water record given above"},
        {"hill 1 1 0 2\n", "line 1: \"hill\" takes a centre, a radius above 0 and a height"},
        {"lake 1 2\n", "line 1: unknown statement \"lake\""},
        {"objects zone.mob.txt\n", "line 1: \"objects\" takes one quoted file name"},
        {"figures\n", "line 1: \"figures\" takes one quoted folder name"},
        {"heightScale 10\nmaterial 0\n", "no \"sectors\""},
        {"sectors 1 1\nheightScale 10\nmaterial 0\nground 11\n",
         "the height at (0, 0) is outside 0 to the height scale"},
        {"sectors 1 1\nheightScale 10\nmaterial 0\nground 2\nraise 0 0 1 1 -3\n",
         "the height at (0, 0) is outside 0 to the height scale"},
        {"name a.b\n", "line 1: \"name\" takes one name of letters, digits and \"_\""},
        {"liquid 3\n", "line 1: \"liquid\" takes no value"},
        {"material 0\npaint 0 0 4 4 L0\n", "line 2: \"paint\" names a material given above"},
        {"material 0\npaint 0 0 4 4 0 4\n", "line 2: \"paint\" turns a tile 0 to 3 quarter turns, or \"any\""},
        {"material 0\nanimate 0 65\n", "line 2: \"animate\" takes a tile given above and its frames, which stay on its page"},
        {"water 2 opacity 1.5\n", "line 1: \"opacity\" of \"water\" takes a number from 0 to 1"},
        {"water 2 depth 3\n", "line 1: \"water\" has no value \"depth\""},
        {"water 2 tile L0\n", "line 1: \"tile\" of \"water\" takes a tile given above"},
    };
    for (const auto& c : cases) {
        // Source and message are new for each case, so nothing parsed or reported earlier carries
        // over.
        mapwriter::MapSource source;
        std::string error;
        EXPECT_FALSE(mapwriter::ParseMapSource(c.text, source, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The zone map and sector files carry what the source gives: materials with
// their values, liquid tiles past the pages, animated tiles, turned tiles,
// holes and water with its tile and material.
TEST(MapSource, WritesTheZoneMapAndSectorsAsTheTerrainReadsThem) {
    // The three materials become tiles 0, 1 and 2, and the animation takes tile 1 with two frames,
    // so tiles 1 and 2. The hole comes after the paint that covers the whole sector, and must
    // still cut through it.
    const char* text = "name marsh\nsectors 1 1\nheightScale 10\n"
                       "material 0\nmaterial 2\nmaterial 2\nliquid\nanimate 1 2\n"
                       "water 2 tile L0 colour 0.1 0.2 0.3 opacity 0.75 intensity 2 wave 1.5\n"
                       "ground 3\npaint 0 0 32 32 1 2\nhole 0 0 2 2\nflood 4 4 8 8 4 0\n";
    mapwriter::MapSource source;
    std::string error;
    ASSERT_TRUE(mapwriter::ParseMapSource(text, source, error)) << error;
    // The second argument is the name for a source that has none. This one names itself "marsh",
    // so "ignored" must not show up in the entries.
    const std::vector<mapwriter::NamedEntry> entries = mapwriter::BuildTerrainEntries(source, "ignored");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "marsh.mp");
    EXPECT_EQ(entries[1].name, "marsh000000.SEC");
    SZoneMapFile map;
    ASSERT_TRUE(ReadZoneMapFile(entries[0].data, map));
    EXPECT_EQ(map.pageCount, 1);
    EXPECT_EQ(map.textureSize, 512);
    EXPECT_EQ(map.tileSize, 64);
    // A page of 512 with tiles of 64 has 8 by 8 = 64 places, and the list has an entry for each of
    // them although only three materials were given.
    ASSERT_EQ(map.tileMaterials.size(), 64u);
    EXPECT_EQ(map.tileMaterials[1], 2);
    ASSERT_EQ(map.materials.size(), 1u);
    EXPECT_EQ(map.materials[0].kind, 2u);
    EXPECT_FLOAT_EQ(map.materials[0].colour[2], 0.3f);
    EXPECT_FLOAT_EQ(map.materials[0].opacity, 0.75f);
    EXPECT_FLOAT_EQ(map.materials[0].intensity, 2.0f);
    EXPECT_FLOAT_EQ(map.materials[0].waveFactor, 1.5f);
    ASSERT_EQ(map.animatedTiles.size(), 1u);
    EXPECT_EQ(map.animatedTiles[0].tile, 1);
    EXPECT_EQ(map.animatedTiles[0].frames, 2);

    CZoneSectorFile sector;
    ASSERT_TRUE(sector.Open(entries[1].data));
    ASSERT_TRUE(sector.HasWaterLayer());
    // A square measures 2 units, 16 to a side, so the hole from (0, 0) to (2, 2) removes exactly
    // the first square.
    EXPECT_EQ(sector.GetGroundTile(0), kNoTileWord);
    // The word holds the tile in its low bits and the quarter turns from bit 14 up: tile 1 with
    // two turns is 1 + 32768 = 32769.
    EXPECT_EQ(sector.GetGroundTile(1), 1 | 2 << 14);
    // Square (2, 2) lies in the flood: water material 0, the liquid tile L0
    // after the page's 64 tiles.
    EXPECT_EQ(sector.GetWaterMaterial(2 * 16 + 2), 0);
    EXPECT_EQ(sector.GetWaterTile(2 * 16 + 2), 64);
    // Square 0 lies outside the flood, which begins at (4, 4), so it has no water although the
    // sector has a water layer.
    EXPECT_EQ(sector.GetWaterMaterial(0), kNoTileWord);
    float nx = 0, ny = 0, nz = 0;
    UnpackSectorNormal(sector.GetVertex(0, 40).normal, nx, ny, nz);
    EXPECT_FLOAT_EQ(nz, 1.0f);
    // The stored height is relative to the height scale, so it must be decoded with the 10 that
    // the source gives.
    EXPECT_NEAR(DecodeSectorHeight(sector.GetVertexHeight(0, 40), 10.0f), 3.0f, 0.001f);
}

// A stone ridge across flooded ground stands dry: the water keeps its level
// under it, where the ridge hides it, instead of rising onto the ridge's top,
// where the two surfaces would lie in one plane and the waves would show the
// water through the stone.
TEST(MapSource, AFloodKeepsItsLevelUnderGroundThatRisesAboveIt) {
    const char* text = "sectors 1 1\nheightScale 10\nmaterial 0\nwater 2\n"
                       "ground 3\nraise 0 14 32 18 2\nflood 0 0 32 32 4 0\n";
    mapwriter::MapSource source;
    std::string error;
    ASSERT_TRUE(mapwriter::ParseMapSource(text, source, error)) << error;
    const std::vector<mapwriter::NamedEntry> entries = mapwriter::BuildTerrainEntries(source, "ridge");
    ASSERT_EQ(entries.size(), 2u);
    CZoneSectorFile sector;
    ASSERT_TRUE(sector.Open(entries[1].data));
    ASSERT_TRUE(sector.HasWaterLayer());
    // Layer 0 is the ground and layer 1 the water. The scale of 10 has to agree with "heightScale"
    // in the text, or the decoded heights come out wrong.
    const auto height = [&](int32_t layer, int32_t x, int32_t y) {
        return DecodeSectorHeight(sector.GetVertexHeight(layer, y * kSectorVertexRow + x), 10.0f);
    };
    EXPECT_NEAR(height(0, 10, 16), 5.0f, 0.01f) << "the ridge";
    // The ridge stands at 3 + 2 = 5 and the flood at 4, so a water surface lifted onto the ridge
    // would show up here as 5.
    EXPECT_NEAR(height(1, 10, 16), 4.0f, 0.01f) << "the water under the ridge";
    EXPECT_NEAR(height(0, 10, 4), 3.0f, 0.01f) << "the flooded ground";
    EXPECT_NEAR(height(1, 10, 4), 4.0f, 0.01f) << "the water over it";
}

} // namespace
