// The model sources of dmfig: what a source writes, and the faults it names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "core/quaternion.h"
#include "core/vector.h"
#include "modelwriter/model_source.h"
#include "modelwriter/scene_source.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Keeps the entries in the order the builder wrote them, so a test that compares the result
// unsorted also checks that order. Tests to which the order doesn't matter sort the result first.
std::vector<std::string> Names(const std::vector<reswriter::ArchiveEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Sorts the names, so a comparison shows which entries an archive holds but not how they are
// ordered inside it. The checks are EXPECT and not ASSERT because a gtest ASSERT returns without a
// value and can't stand in a function that returns one. After a failed read the function still
// returns whatever was listed.
std::vector<std::string> NestedNames(const std::vector<uint8_t>& image) {
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    EXPECT_TRUE(reswriter::ReadArchive(image, listing, error)) << error;
    std::vector<std::string> names;
    for (const auto& e : listing) {
        names.push_back(e.name);
        // An entry must begin on a multiple of four bytes from the start of the image it is nested
        // in.
        EXPECT_EQ(e.offset % 4, 0) << e.name;
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* kLever = R"(# a lever
model lever
variants 8
spread 0.1
node base - 0 0 0
node handle base 0 0 0.15
part base box -0.2 -0.1 0 0.2 0.1 0.15
part handle cylinder 0 0 0 0.03 0.7 6
animation pull 10
turn handle 1 0 0 -40 40
)";

} // namespace

// The .mod archive holds an entry for each node and one named after the model, the .bon archive
// just the nodes, and the .anm archive one entry per animation.
TEST(ModelSource, WritesTheModelArchives) {
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(modelwriter::BuildModelEntries(kLever, entries, error)) << error;
    // Compared unsorted on purpose: other tests take entries[0] as the .mod and entries[2] as the
    // .anm. It is an ASSERT because the next lines index into the list.
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"lever.mod", "lever.bon", "lever.anm"}));
    EXPECT_EQ(NestedNames(entries[0].data), (std::vector<std::string>{"base", "handle", "lever"}));
    EXPECT_EQ(NestedNames(entries[1].data), (std::vector<std::string>{"base", "handle"}));
    EXPECT_EQ(NestedNames(entries[2].data), (std::vector<std::string>{"pull"}));
    for (const auto& e : entries) EXPECT_EQ(e.data.size() % 4, 0u) << e.name;
}

// In loose form the parts become entries of their own instead of nested ones, and the names are
// run together without a separator: "lever" + "handle" + "pull" gives leverhandlepull.ast. Only
// the handle has an .ast, since "pull" turns the handle and leaves the base alone.
TEST(ModelSource, LooseModelsWriteConcatenatedNames) {
    std::string source = kLever;
    // The first "node base" is the line that declares the root, so "loose" lands on its own line
    // after "spread" and before the first node.
    source.insert(source.find("node base"), "loose\n");
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(modelwriter::BuildModelEntries(source, entries, error)) << error;
    std::vector<std::string> names = Names(entries);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lever.lnk", "leverbase.bon", "leverbase.fig", "leverhandle.bon",
                                               "leverhandle.fig", "leverhandlepull.ast"}));
}

// The facet has Z 0, the texture point 0.5 0.25 and the four corners (0,0), (1,0), (1,1) and
// (0,1), a unit square. With no animation in the source no .ast is written, which leaves three
// entries.
TEST(ModelSource, AFacetIsAFlatFigureOfItsOwn) {
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(modelwriter::BuildModelEntries(
        "model in\nloose\nnode arrow - 0 0 0\npart arrow facet 0 0.5 0.25 0 0 1 0 1 1 0 1\n", entries, error))
        << error;
    std::vector<std::string> names = Names(entries);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.lnk", "inarrow.bon", "inarrow.fig"}));
}

// A figure chooses the object's skin it wears by its texture kind, which the
// tagged figure holds after its counts, its spare word and its material key.
TEST(ModelSource, AFigureWearsTheSkinOfItsTextureKind) {
    // The two nodes get different kinds, 1 and 2, so a kind that is swapped or shared between the
    // figures fails the comparison.
    constexpr const char* kSign = R"(model sign
node board - 0 0 0
node words board 0 0 0
texture board 1
texture words 2
part board box -1 0 0 1 0.1 0.5
part words plate -0.9 0.05 0.9 0.45 -0.01 0 0.5 1 1
)";
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(modelwriter::BuildModelEntries(kSign, entries, error)) << error;
    ASSERT_EQ(entries[0].name, "sign.mod");
    std::vector<reswriter::ArchiveListing> listing;
    ASSERT_TRUE(reswriter::ReadArchive(entries[0].data, listing, error)) << error;
    std::map<std::string, int32_t> kinds;
    for (const auto& e : listing) {
        // The entry named after the model is not the figure of a node, and reading it as one would
        // fail the tag check below.
        if (e.name == "sign") continue;
        // The kind is read from bytes 36 to 39, so a shorter entry must stop the test before the
        // read.
        ASSERT_GE(e.size, 40);
        const uint8_t* figure = entries[0].data.data() + e.offset;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(figure), 4), "FIG1");
        // Puts the little-endian number together byte by byte, which works at whatever address the
        // entry starts and on hosts of either byte order. The bytes 2 0 0 0 give 2.
        kinds[e.name] = int32_t(figure[36] | figure[37] << 8 | figure[38] << 16 | figure[39] << 24);
    }
    EXPECT_EQ(kinds, (std::map<std::string, int32_t>{{"board", 1}, {"words", 2}}));
}

namespace {

// The nested entry of an archive image by name; empty when it is missing.
std::vector<uint8_t> NestedEntry(const std::vector<uint8_t>& image, const std::string& name) {
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    // An unreadable image gives the same empty result as a missing name, so a caller must check
    // the size before it reads from the result.
    if (!reswriter::ReadArchive(image, listing, error)) return {};
    for (const auto& e : listing)
        if (e.name == name) return {image.begin() + e.offset, image.begin() + e.offset + e.size};
    return {};
}

// Reads four little-endian bytes as the bits of a float: 00 00 80 3F becomes 0x3F800000, which is
// 1.0. The bounds are not checked here, so the caller must know that at + 4 is within the data.
float FloatAt(const std::vector<uint8_t>& data, size_t at) {
    uint32_t bits = 0;
    // The byte is widened to unsigned before the shift, so a top byte of 0x80 or more, as in a
    // negative float, does not go through the sign bit of an int.
    for (int i = 0; i < 4; ++i) bits |= uint32_t{data[at + static_cast<size_t>(i)]} << (8 * i);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

// A fall turns the root about the axis through its pivot, faster and faster,
// and its position keys keep the pivot where it stood: the body lies on the
// ground at the last key, which the game holds.
TEST(ModelSource, AFallTurnsTheRootAboutItsPivotUntilItLies) {
    // The pivot (0, 0.1, 0) is the bottom edge of the box on its +y side. The bob moves the same
    // node in the same animation, so the test also shows which of the two supplies the position
    // keys.
    constexpr const char* kPost = R"(model post
node base - 0 0 0
part base box -0.1 -0.1 0 0.1 0.1 2
animation topple 4
fall base 1 0 0 -90 0 0.1 0
bob base 0 0 0 0.5 0
)";
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    ASSERT_TRUE(modelwriter::BuildModelEntries(kPost, entries, error)) << error;
    ASSERT_EQ(entries[2].name, "post.anm");
    // Two archives are opened in turn: the .anm holds an archive per animation, and that one holds
    // a track per node.
    const std::vector<uint8_t> track = NestedEntry(NestedEntry(entries[2].data, "topple"), "base");
    // Rotations: count, then w x y z per key; positions: count, then x y z.
    ASSERT_GE(track.size(), 4u + 5 * 16 + 4 + 5 * 12);
    // Four frames give five keys, as both ends are stored. Only the low byte of the count is
    // compared, which is enough for a number this small.
    ASSERT_EQ(track[0], 5);
    // The rotations take 4 bytes of count and five keys of 16 bytes, so the count of the positions
    // stands at byte 84.
    const size_t positions = 4 + 5 * 16;
    ASSERT_EQ(track[positions], 5) << "a fall's positions take the place of the bob";
    // The angle grows with the square of the time, -90 * (k / 4)^2: key 1 gives -90 / 16 = -5.625
    // and key 3 gives -90 * 9 / 16 = -50.625. Equal steps would give -22.5 at key 1 already.
    const float degrees[5] = {0.0f, -5.625f, -22.5f, -50.625f, -90.0f};
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const CQuaternion q(FloatAt(track, 4 + 16 * k), FloatAt(track, 8 + 16 * k), FloatAt(track, 12 + 16 * k),
                            FloatAt(track, 16 + 16 * k));
        // A rotation quaternion holds the cosine and sine of half the angle, hence the division by
        // 360 and not 180. At the last key half is about -0.785, so w is 0.7071 and x is -0.7071.
        // The sine stands in x alone because the fall is about the x axis.
        const float half = degrees[k] * 3.14159265f / 360.0f;
        EXPECT_NEAR(q.w, std::cos(half), 1e-5f);
        EXPECT_NEAR(q.x, std::sin(half), 1e-5f);
        const CVector p(FloatAt(track, positions + 4 + 12 * k), FloatAt(track, positions + 8 + 12 * k),
                        FloatAt(track, positions + 12 + 12 * k));
        // The pivot, turned and moved by the key, stays where it was.
        const CVector pivot(0.0f, 0.1f, 0.0f);
        // The key turns first and shifts afterwards, so the shift has to be the pivot minus the
        // turned pivot. At the last key the pivot turns to (0, 0, -0.1) and the shift is (0, 0.1,
        // 0.1).
        const CVector moved = q.Rotate(pivot) + p;
        EXPECT_NEAR(moved.x, pivot.x, 1e-5f);
        EXPECT_NEAR(moved.y, pivot.y, 1e-5f);
        EXPECT_NEAR(moved.z, pivot.z, 1e-5f);
    }
    // At the last key the post lies along +y on the ground, its back face
    // (y = 0.1 standing) down at height 0 and its top 2 units away.
    const CQuaternion last(FloatAt(track, 4 + 64), FloatAt(track, 8 + 64), FloatAt(track, 12 + 64),
                           FloatAt(track, 16 + 64));
    // Key 4 is the last one, so its position lies 4 * 12 = 48 bytes after the first, as its
    // rotation lies 4 * 16 = 64 bytes after the first.
    const CVector shift(FloatAt(track, positions + 4 + 48), FloatAt(track, positions + 8 + 48),
                        FloatAt(track, positions + 12 + 48));
    // The upper back edge (0, 0.1, 2) turns to (0, 2, -0.1), and the shift (0, 0.1, 0.1) takes it
    // to (0, 2.1, 0).
    const CVector top = last.Rotate(CVector(0.0f, 0.1f, 2.0f)) + shift;
    EXPECT_NEAR(top.y, 2.1f, 1e-4f);
    EXPECT_NEAR(top.z, 0.0f, 1e-4f);
}

// Models share animations through a file beside them: its lines count as if
// they stood in the source, and a fault in it names the file and its line.
TEST(ModelSource, IncludesTheLinesOfAFileBesideIt) {
    // The files exist only in this map, so the test needs no disk. The fault in bad.inc is on its
    // second line, which tells the line number inside the file from the one in the source.
    const std::map<std::string, std::string> files = {
        {"swing.inc", "animation swing 8\nswing handle 1 0 0 10 0\n"},
        {"bad.inc", "animation swing 8\nswing nothing 1 0 0 10 0\n"},
        {"deeper.inc", "include swing.inc\n"},
    };
    // Returning false is how a reader reports a name it can't supply, and the builder turns that
    // into the "cannot include" message.
    const modelwriter::IncludeReader reader = [&](const std::string& name, std::string& text) {
        const auto found = files.find(name);
        if (found == files.end()) return false;
        text = found->second;
        return true;
    };
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    // The swing names the handle, a node declared in the including source, so the included lines
    // must see what came before them.
    ASSERT_TRUE(modelwriter::BuildModelEntries(std::string(kLever) + "include swing.inc\n", entries, error, reader))
        << error;
    EXPECT_EQ(NestedNames(entries[2].data), (std::vector<std::string>{"pull", "swing"}));

    // The line of the include statement comes first, then the file and its own line. A file that
    // is not found and an include without a name have no inner line to give.
    const std::pair<const char*, const char*> faults[] = {
        {"include bad.inc\n", "line 11: bad.inc: line 2: swing of unknown node"},
        {"include deeper.inc\n", "line 11: deeper.inc: line 1: an included file includes nothing"},
        {"include missing.inc\n", "line 11: cannot include \"missing.inc\""},
        {"include\n", "line 11: include NAME"},
    };
    for (const auto& [line, message] : faults) {
        entries.clear();
        EXPECT_FALSE(modelwriter::BuildModelEntries(std::string(kLever) + line, entries, error, reader)) << line;
        EXPECT_EQ(error, message);
    }
    // Leaves out the reader argument, which is optional, and expects the same source that was
    // built above to be refused.
    EXPECT_FALSE(modelwriter::BuildModelEntries(std::string(kLever) + "include swing.inc\n", entries, error))
        << "without a reader nothing is included";
}

// The reader of a model's folder reads files there and nowhere else.
TEST(ModelSource, TheFolderReaderReadsOnlyFilesOfTheFolder) {
    const fs::path dir = testing_support::TestTempDir() / "dmfig_include";
    fs::create_directories(dir / "models");
    ASSERT_TRUE(platform::WriteWholeFile(dir / "models" / "shared.inc", std::string("animation a 2\n")));
    // This file really exists one level up, so the refusal of "../outside.inc" below can't come
    // from a missing file.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "outside.inc", std::string("animation b 2\n")));
    const modelwriter::IncludeReader reader = modelwriter::IncludeFromFolder(dir / "models");
    std::string text;
    EXPECT_TRUE(reader("shared.inc", text));
    EXPECT_EQ(text, "animation a 2\n");
    // An absolute name matters because joining it to a folder with fs::path drops the folder and
    // keeps the absolute path. The empty name and ".." lead to folders and not to files.
    for (const char* name : {"../outside.inc", "/etc/passwd", "..", "", "sub\\shared.inc", "missing.inc"})
        EXPECT_FALSE(reader(name, text)) << name;
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
TEST(ModelSource, NamesTheLineOfAFault) {
    struct Case {
        const char* source;
        const char* error;
    };
    // Some cases differ from a valid line by little: the plate and the deck give eight numbers
    // where nine are needed, the facets have two corners or half a corner too many, and the second
    // mask has X0 equal to X1 and so no width. A source without statements has no line to blame,
    // so its message carries no number.
    const Case cases[] = {
        {"node a - 0 0 0\n", "line 1: the first line must be \"model NAME\""},
        {"model m\nvariants 6\n", "line 2: variants is 1 or 8"},
        {"model m\nnode a b 0 0 0\n", "line 2: parent \"b\" is not an earlier node"},
        {"model m\nnode a - 0 0 0\npart b box 0 0 0 1 1 1\n", "line 3: part of unknown node \"b\""},
        {"model m\nnode a - 0 0 0\npart a sphere 1\n", "line 3: unknown shape \"sphere\""},
        {"model m\nnode a - 0 0 0\npart a cone 0 0 0 1 1 2\n", "line 3: cone X Y Z RADIUS HEIGHT SEGMENTS (3 to 64)"},
        {"model m\nnode a - 0 0 0\npart a dome 0 0 0 1 0 8\n",
         "line 3: dome X Y Z RADIUS RINGS SEGMENTS (1 to 32 rings, 3 to 64 segments)"},
        {"model m\nnode a - 0 0 0\nswing a 1 0 0 10 0\n", "line 3: swing before any animation"},
        {"model m\nnode a - 0 0 0\nanimation w 8\nswing a 0 0 0 10 0\n", "line 4: swing about a zero axis"},
        {"model m\nnode a - 0 0 0\nanimation w 8\nfall a 1 0 0 90 0 0\n", "line 4: fall NODE AX AY AZ DEGREES PX PY PZ"},
        {"model m\nnode a - 0 0 0\nanimation w 8\nfall a 0 0 0 90 0 0 0\n", "line 4: fall about a zero axis"},
        {"model m\nnode a - 0 0 0 extra\n", "line 2: unexpected \"extra\""},
        {"model m\ntexture a 1\n", "line 2: texture of unknown node \"a\""},
        {"model m\nnode a - 0 0 0\ntexture a 32\n", "line 3: texture NODE KIND (0 to 31)"},
        {"model m\nnode a - 0 0 0\npart a plate 0 0 1 1 0 0 0 1\n", "line 3: plate X0 Z0 X1 Z1 Y U0 V0 U1 V1"},
        {"model m\nnode a - 0 0 0\npart a deck 0 0 1 1 0 0 0 1\n", "line 3: deck X0 Y0 X1 Y1 Z U0 V0 U1 V1"},
        {"model m\nnode a - 0 0 0\npart a facet 0 0.5 0.5 0 0 1 0\n", "line 3: facet Z U V and 3 to 16 corners X Y"},
        {"model m\nnode a - 0 0 0\npart a facet 0 0.5 0.5 0 0 1 0 1\n", "line 3: facet Z U V and 3 to 16 corners X Y"},
        {"model m\nnode a - 0 0 0\npart a facet 0 0.5 0.5 0 0 1 0 1 x\n",
         "line 3: facet Z U V and 3 to 16 corners X Y"},
        {"model m\nnode a - 0 0 0\npart a facet 0 0.5\n", "line 3: facet Z U V X0 Y0 X1 Y1 X2 Y2 ..."},
        {"model m\nnode a - 0 0 0\npart a mask 0 0 1 1 0 0.2 0 4 0 0 1 1\n",
         "line 3: mask X0 Y0 X1 Y1 Z DEPTH COLUMNS ROWS (1 to 32) U0 V0 U1 V1"},
        {"model m\nnode a - 0 0 0\npart a mask 0 0 0 1 0 0.2 4 4 0 0 1 1\n",
         "line 3: mask X0 Y0 X1 Y1 Z DEPTH COLUMNS ROWS (1 to 32) U0 V0 U1 V1"},
        {"# nothing\n", "no model line"},
    };
    for (const Case& k : cases) {
        // Declared inside the loop so that a message left by one case can't satisfy the next.
        std::vector<reswriter::ArchiveEntry> entries;
        std::string error;
        EXPECT_FALSE(modelwriter::BuildModelEntries(k.source, entries, error)) << k.source;
        EXPECT_EQ(error, k.error) << k.source;
    }
}

TEST(SceneSource, NamesTheLineOfAFault) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The material case has one number too many: three are taken as its values and the fourth is
    // reported as unexpected. The frame count 0 lies just below the permitted range.
    const Case cases[] = {
        {"object a -\n", "line 1: the first line must be \"scene NAME FRAMES\""},
        {"scene s 0\n", "line 1: scene NAME FRAMES (1 to 65535)"},
        {"scene s 4\nbox m 0 0 0 1 1 1\n", "line 2: box before any object"},
        {"scene s 4\nobject a b\n", "line 2: parent \"b\" is not an earlier object"},
        {"scene s 4\nobject a -\nobject a -\n", "line 3: object \"a\" twice"},
        {"scene s 4\nobject a -\nbox m 0 0 0 1 1 1\n", "line 3: unknown material \"m\""},
        {"scene s 4\nobject a -\nturn 0 0 0 0 90\n", "line 3: turn about a zero axis"},
        {"scene s 4\nobject a -\nat 1 2\n", "line 3: at X Y Z"},
        {"scene s 4\nmaterial m t.bmp 1 1 1 1\n", "line 2: unexpected \"1\""},
        {"# nothing\n", "no scene line"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(modelwriter::BuildScene(k.source, modelwriter::SceneForm::kAmf, out, error)) << k.source;
        EXPECT_EQ(error, k.error) << k.source;
    }
}

// Runs the built program through the shell and tells its exit codes apart: 0 for success, 1 for a
// faulty source and 2 for a command without its arguments.
TEST(Dmfig, BuildsAnArchiveOfEveryModelSource) {
    const fs::path dir = testing_support::TestTempDir() / "dmfig";
    fs::create_directories(dir / "src");
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "lever.model", std::string(kLever)));
    // A file without the .model ending must leave no trace in the archive, which the list of names
    // below confirms.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "readme.txt", std::string("skipped")));
    // Each run truncates errors.txt, so the file holds the messages of the latest run only. The
    // result is -1 when the status is not that of a normal exit.
    auto run = [&](const std::string& args) {
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmfig' " + args + " 2> '" +
                                    (dir / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("build '" + (dir / "src").string() + "' '" + (dir / "figures.res").string() + "'"), 0);
    std::vector<uint8_t> image;
    ASSERT_TRUE(platform::ReadWholeFile(dir / "figures.res", image));
    EXPECT_EQ(NestedNames(image), (std::vector<std::string>{"lever.anm", "lever.bon", "lever.mod"}));

    // The faulty source lies beside the good lever.model, so one bad file is enough to fail the
    // build of the folder.
    ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "bad.model", std::string("model b\nshape\n")));
    EXPECT_EQ(run("build '" + (dir / "src").string() + "' '" + (dir / "bad.res").string() + "'"), 1);
    std::string text;
    // Must be read before the next run, which overwrites the file.
    ASSERT_TRUE(platform::ReadWholeFile(dir / "errors.txt", text));
    EXPECT_NE(text.find("bad.model: line 2: unknown keyword \"shape\""), std::string::npos) << text;
    EXPECT_EQ(run("build"), 2);
}
