// dmtex's pictures with words and sheets of shapes: the words drawn with the
// interface's serif face where the models and the screens take them, the
// shapes where their source puts them, and the faults it names.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The 76-byte picture header, then 32-bit pixels, the first row first.
constexpr size_t kHeader = 76;

struct Dmtex {
    fs::path dir = testing_support::TestTempDir() / "dmtex";
    Dmtex() { fs::create_directories(dir); }
    int Run(const std::string& source) {
        EXPECT_TRUE(platform::WriteWholeFile(dir / "textures.txt", source));
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmtex' build '" + (dir / "textures.txt").string() +
                                    "' '" + (dir / "textures.res").string() + "' 2> '" + (dir / "errors.txt").string() +
                                    "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Errors() {
        std::string text;
        platform::ReadWholeFile(dir / "errors.txt", text);
        return text;
    }
    // The pixels of a 32-bit picture of the archive.
    std::vector<uint32_t> Pixels(const std::string& name) {
        std::vector<uint8_t> image;
        EXPECT_TRUE(platform::ReadWholeFile(dir / "textures.res", image));
        std::vector<reswriter::ArchiveListing> listing;
        std::string error;
        EXPECT_TRUE(reswriter::ReadArchive(image, listing, error)) << error;
        std::vector<uint32_t> pixels;
        for (const auto& e : listing) {
            if (e.name != name) continue;
            for (size_t i = kHeader; i + 4 <= size_t(e.size); i += 4) {
                const uint8_t* p = image.data() + e.offset + i;
                pixels.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
            }
        }
        return pixels;
    }
};

// Whether any pixel of the rectangle differs from the ground.
bool Inked(const std::vector<uint32_t>& pixels, int width, int x0, int y0, int x1, int y1, uint32_t ground) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixels[size_t(y * width + x)] != ground) return true;
    return false;
}

} // namespace

TEST(Dmtex, LabelsDrawOneWordABandFromTheTop) {
    Dmtex tool;
    ASSERT_EQ(tool.Run("words 128x96 1 8888 labels FF000000 FFFFFFFF 20 \"One\" \"Two\" \"Three\"\n"), 0)
        << tool.Errors();
    const std::vector<uint32_t> pixels = tool.Pixels("words.mmp");
    ASSERT_EQ(pixels.size(), 128u * 96u);
    for (int band = 0; band < 3; ++band) {
        EXPECT_TRUE(Inked(pixels, 128, 30, band * 32 + 4, 98, band * 32 + 28, 0xFF000000u)) << band;
        // The word stands in the middle of its band, clear of the edges.
        EXPECT_FALSE(Inked(pixels, 128, 0, band * 32, 8, band * 32 + 32, 0xFF000000u)) << band;
    }
}

// The screens read the sheet's texel y up from its last row: the buttons lie
// in the bottom rows (206 to 254), the frame strip in the top rows (2 to 7).
TEST(Dmtex, TheDialogSheetHasItsButtonsAndFrameWhereTheScreensTakeThem) {
    Dmtex tool;
    ASSERT_EQ(tool.Run("sheet 256x256 1 8888 saveload FF202020 FFFFFFFF 14 \"Delete\" \"OK\" \"Cancel\"\n"), 0)
        << tool.Errors();
    const std::vector<uint32_t> pixels = tool.Pixels("sheet.mmp");
    ASSERT_EQ(pixels.size(), 256u * 256u);
    for (const int left : {2, 81, 160}) EXPECT_TRUE(Inked(pixels, 256, left, 206, left + 74, 254, 0xFF202020u)) << left;
    EXPECT_TRUE(Inked(pixels, 256, 2, 2, 180, 7, 0xFF202020u));
    // The tutorial's back, on and OK buttons stand over the dialog's.
    for (const int bottom : {205, 184, 163}) EXPECT_TRUE(Inked(pixels, 256, 2, bottom - 20, 52, bottom, 0xFF202020u));
    // Between them, the global map's turn buttons and its camp button, the
    // sheet stays bare.
    EXPECT_FALSE(Inked(pixels, 256, 0, 108, 256, 142, 0xFF202020u));
}

// A page of tiles keeps its squares row by row from the top; a page of the
// ground, which the terrain reads from its last row up, stores them upside
// down: the first square at the bottom left, its own first row lowest.
TEST(Dmtex, AGroundPageIsAPageOfTilesUpsideDown) {
    Dmtex tool;
    ASSERT_EQ(tool.Run("red 4x4 1 8888 checker FFFF0000 FF000080 1\n"
                       "blue 4x4 1 8888 checker FF0000FF FF00FF00 2\n"
                       "tiles 8x8 1 8888 tiles 4 red blue\n"
                       "ground 8x8 1 8888 ground 4 red blue\n"),
              0)
        << tool.Errors();
    const std::vector<uint32_t> red = tool.Pixels("red.mmp"), tiles = tool.Pixels("tiles.mmp"),
                                ground = tool.Pixels("ground.mmp");
    ASSERT_EQ(tiles.size(), 64u);
    ASSERT_EQ(ground.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(ground[size_t(y * 8 + x)], tiles[size_t((7 - y) * 8 + x)]) << x << "," << y;
    // The first square, red, lies at the bottom left, its first row lowest.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ground[size_t(7 * 8 + x)], red[size_t(x)]) << x;
    // Squares past the list stay black.
    EXPECT_EQ(ground[0], 0xFF000000u);
}

TEST(Dmtex, NamesTheLineOfAFaultInWords) {
    struct Case {
        const char* source;
        const char* error;
    };
    const Case cases[] = {
        {"w 64x64 1 8888 labels FF000000 FFFFFFFF 20\n", "line 1: \"labels\" takes a pixel height (4 to 128) and words"},
        {"w 64x64 1 8888 labels FF000000 FFFFFFFF 20 Word\n", "line 1: words go in double quotes"},
        {"w 128x128 1 8888 saveload FF000000 FFFFFFFF 12 \"OK\"\n", "line 1: the dialog sheet is 256x256"},
    };
    for (const Case& k : cases) {
        Dmtex tool;
        EXPECT_EQ(tool.Run(k.source), 1) << k.source;
        EXPECT_NE(tool.Errors().find(k.error), std::string::npos) << tool.Errors();
    }
}

TEST(Dmtex, AMapPictureShowsTheZonesGroundSouthRowFirstAndBlackBeyondIt) {
    Dmtex tool;
    // Two sectors across, one down: the picture's square is 64 units and the
    // zone fills its southern half, which the screens read from the first
    // rows (texture v = world y / 64); meadow in the west, mud in the east,
    // and a strip of stone along the zone's southern edge.
    ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "zone.map.txt",
                                         "name zone\nsectors 2 1\nheightScale 10\nmaterial 0\nmaterial 1\n"
                                         "material 3\nground 1\npaint 0 0 32 32 0 0\npaint 32 0 64 32 1 0\n"
                                         "paint 0 0 64 4 2 0\n"));
    ASSERT_EQ(tool.Run("zone_map 16x16 1 8888 minimap 0 0 0 \"zone.map.txt\"\n"), 0) << tool.Errors();
    const std::vector<uint32_t> pixels = tool.Pixels("zone_map.mmp");
    ASSERT_EQ(pixels.size(), 256u);
    const uint32_t black = 0xFF000000u;
    const auto at = [&](int row, int column) { return pixels[static_cast<size_t>(row * 16 + column)]; };
    EXPECT_EQ(at(13, 2), black) << "north of the zone, in the last rows";
    const uint32_t stone = at(0, 2), west = at(4, 2), east = at(4, 13);
    for (uint32_t ground : {stone, west, east}) EXPECT_NE(ground, black);
    EXPECT_NE(west, east) << "the two grounds differ";
    EXPECT_NE(stone, west) << "the southern strip lies in the first row";
    EXPECT_EQ(at(0, 13), stone);
    EXPECT_GT((west >> 8) & 0xFF, (west >> 16) & 0xFF) << "meadow is green";
}

TEST(Dmtex, AMapPictureIsSquareAndNeedsItsTerrain) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"m 32x16 1 8888 minimap 0 0 0 \"zone.map.txt\"\n", "line 1: \"minimap\" is square and takes its terrain source"},
        {"m 16x16 1 8888 minimap 0 0 0\n", "line 1: \"minimap\" is square and takes its terrain source"},
        {"m 16x16 1 8888 minimap 0 0 0 \"absent.map.txt\"\n", "line 1: cannot read"},
    };
    for (const auto& k : cases) {
        Dmtex tool;
        EXPECT_EQ(tool.Run(k.source), 1) << k.source;
        EXPECT_NE(tool.Errors().find(k.error), std::string::npos) << tool.Errors();
    }
}

// A sheet of shapes: drawn where its source says in the screens' texel
// order (the first row at the bottom) unless upright, its statements chosen
// by the picture's tags, a strip drawn frame by frame.
TEST(Dmtex, ASheetDrawsItsShapesByTheTagsItIsGiven) {
    Dmtex tool;
    ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "shapes.sheet",
                                         "colour ink FFFF0000\n"
                                         "fill 0 0 4 4 ink\n"
                                         "?wide fill 4 0 8 4 FF00FF00\n"
                                         "!wide ellipse 6 6 2 2 FF0000FF\n"));
    ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "upright.sheet", "upright\nfill 0 0 4 4 FFFF0000\n"));
    ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "strip.sheet", "strip\nfill 0 0 2 2 FFFFFFFF\n@1 fill 2 2 4 4 FFFF0000\n"));
    ASSERT_EQ(tool.Run("plain 8x8 1 8888 sheet FF000000 0 0 \"shapes.sheet\"\n"
                       "wide 8x8 1 8888 sheet FF000000 0 0 \"shapes.sheet\" \"wide\"\n"
                       "up 8x8 1 8888 sheet FF000000 0 0 \"upright.sheet\"\n"
                       "frames 8x4 1 8888 sheet FF000000 0 0 \"strip.sheet\"\n"),
              0)
        << tool.Errors();
    const auto at = [](const std::vector<uint32_t>& p, int width, int x, int y) { return p[size_t(y * width + x)]; };
    const std::vector<uint32_t> plain = tool.Pixels("plain.mmp"), wide = tool.Pixels("wide.mmp"),
                                up = tool.Pixels("up.mmp"), frames = tool.Pixels("frames.mmp");
    ASSERT_EQ(plain.size(), 64u);
    ASSERT_EQ(frames.size(), 32u);
    // Texel (1, 1) of the source is pixel row 6: the picture is turned over.
    EXPECT_EQ(at(plain, 8, 1, 6), 0xFFFF0000u);
    EXPECT_EQ(at(plain, 8, 1, 1), 0xFF000000u);
    EXPECT_EQ(at(up, 8, 1, 1), 0xFFFF0000u);
    // The tag chooses between the green square and the blue disc.
    EXPECT_EQ(at(wide, 8, 5, 6), 0xFF00FF00u);
    EXPECT_EQ(at(plain, 8, 5, 6), 0xFF000000u);
    EXPECT_EQ(at(plain, 8, 6, 1), 0xFF0000FFu);
    EXPECT_EQ(at(wide, 8, 6, 1), 0xFF000000u);
    // Both frames of the strip have the white corner; only frame 1 the red one.
    EXPECT_EQ(at(frames, 8, 0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(at(frames, 8, 4, 3), 0xFFFFFFFFu);
    EXPECT_EQ(at(frames, 8, 3, 0), 0xFF000000u);
    EXPECT_EQ(at(frames, 8, 7, 0), 0xFFFF0000u);
}

// Shapes are smoothed: a disc's edge blends with the ground it covers.
TEST(Dmtex, ASheetsDiscHasSoftEdges) {
    Dmtex tool;
    ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "disc.sheet", "upright\nellipse 8 8 5.5 5.5 FFFFFFFF\n"));
    ASSERT_EQ(tool.Run("disc 16x16 1 8888 sheet FF000000 0 0 \"disc.sheet\"\n"), 0) << tool.Errors();
    const std::vector<uint32_t> pixels = tool.Pixels("disc.mmp");
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(pixels[8 * 16 + 8], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[0], 0xFF000000u);
    const uint32_t edge = pixels[8 * 16 + 13] & 0xFF;  // the texel the rim crosses
    EXPECT_GT(edge, 0x20u);
    EXPECT_LT(edge, 0xE0u);
}

TEST(Dmtex, NamesTheSheetAndLineOfAFaultInShapes) {
    const struct {
        const char* sheet;
        const char* error;
    } cases[] = {
        {"fill 0 0 4\n", "s.sheet: line 1: fill X0 Y0 X1 Y1 COLOUR"},
        {"# a comment\nsquare 0 0 4 4 FFFFFFFF\n", "s.sheet: line 2: unknown statement \"square\""},
        {"fill 0 0 4 4 FFFFFFFF 7\n", "s.sheet: line 1: more than fill takes"},
        {"colour 00ff FFFFFFFF\n", "line 1: colour NAME COLOUR"},
        {"fill 0 0 4 4 nameless\n", "line 1: fill X0 Y0 X1 Y1 COLOUR"},
        {"?tag\n", "line 1: a condition without a statement"},
        {"strip\n", "s.sheet: a strip is a row of square frames"},
    };
    for (const auto& k : cases) {
        Dmtex tool;
        ASSERT_TRUE(platform::WriteWholeFile(tool.dir / "s.sheet", k.sheet));
        EXPECT_EQ(tool.Run("s 8x6 1 8888 sheet 0 0 0 \"s.sheet\"\n"), 1) << k.sheet;
        EXPECT_NE(tool.Errors().find(k.error), std::string::npos) << tool.Errors();
    }
    Dmtex tool;
    EXPECT_EQ(tool.Run("s 8x8 1 8888 sheet 0 0 0\n"), 1);
    EXPECT_NE(tool.Errors().find("\"sheet\" takes its shapes' source"), std::string::npos) << tool.Errors();
    EXPECT_EQ(tool.Run("s 8x8 1 8888 sheet 0 0 0 \"absent.sheet\"\n"), 1);
    EXPECT_NE(tool.Errors().find("cannot read"), std::string::npos) << tool.Errors();
}
