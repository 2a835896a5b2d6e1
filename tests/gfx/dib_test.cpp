/*
 * Runs CDib through reading, writing, drawing, run-length coding, file mapping, surface capture
 * and MMP decoding. Most tests follow one path: bytes from the bitmap suite or from a builder here
 * go into a Read or Attach call, and the result is drawn into a 32-bit surface or written back and
 * compared. Drawn pixels serve as the common measure, because two files with different headers or
 * coding can still hold the same picture. A FatalTrap collects the message boxes that failures
 * show, and it has to exist before the call that fails. The mutation tests feed damaged input and
 * ask mainly that the process survives.
 */
#include "gfx/dib.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "platform/display_device.h"
#include "platform/file.h"
#include "platform/hardware_description.h"
#include "support/fatal_trap.h"
#include "support/heap_peak.h"

namespace {

using testing_support::FatalTrap;
using testing_support::ProcessEnded;

// DM_REFDATA_DIR is a string macro that has to be defined when this is compiled. The tests use the
// subfolders g, b, q and x below this path.
const std::filesystem::path kSuite = std::filesystem::path(DM_REFDATA_DIR) / "bmp" / "bmpsuite-2.8";

// EXPECT is used because ASSERT cannot return from a function with a result. An unreadable file is
// reported and comes back as whatever ReadWholeFile left in the vector.
std::vector<uint8_t> Load(const std::filesystem::path& path) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(platform::ReadWholeFile(path, data)) << path;
    return data;
}

// There is no bounds check, so the caller has to make sure that at + 3 lies inside the data. Each
// byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// MD5 (RFC 1321), for comparing decodes with the suite's published digests.
std::string Md5Hex(const std::vector<uint8_t>& input) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Left rotation for each of the 64 steps. The values lie between 4 and 23, so neither shift in
    // the rotation reaches 0 or 32 bits, and a shift by 32 would be undefined.
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Padding makes the length a multiple of 64: one byte 0x80, zeros up to 56 modulo 64, then 8
    // bytes of length. Three input bytes get 52 zeros and fill one block; 56 input bytes no longer
    // leave room for the length and take two blocks.
    std::vector<uint8_t> msg = input;
    const uint64_t bitLength = uint64_t{input.size()} * 8;
    msg.push_back(0x80);
    while (msg.size() % 64 != 56) msg.push_back(0);
    // The length counts bits, not bytes, and goes out lowest byte first.
    for (int i = 0; i < 8; ++i) msg.push_back(static_cast<uint8_t>(bitLength >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = Le32(msg, off + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            // The comma operator keeps the assignments to f and g in one branch. Both use b, c and
            // d as they stand before the registers move on below, so this has to come first.
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
            else f = c ^ (b | ~d), g = (7 * i) % 16;
            // The registers rotate by one place: d goes to a, c to d, b to c. The old d is saved
            // first because the next line overwrites it, and a keeps its old value until the sum x
            // has used it.
            const uint32_t t = d;
            d = c;
            c = b;
            const uint32_t x = a + f + k[i] + w[g];
            b = b + ((x << r[i]) | (x >> (32 - r[i])));
            a = t;
        }
        // The result of a block is added to the running state, which makes each block depend on
        // all the blocks before it.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    std::string out;
    // Two hex digits and the terminating zero of snprintf.
    char buf[3];
    for (uint32_t v : h)
        for (int i = 0; i < 4; ++i) {
            // Each word is printed from its lowest byte up, the usual order of an MD5 digest.
            std::snprintf(buf, sizeof buf, "%02x", (v >> (8 * i)) & 0xFF);
            out += buf;
        }
    return out;
}

// Draws the bitmap into a 32-bit surface of its size: 8-bit RGB, rows top-down.
std::vector<uint8_t> DrawToRgb(const CDib& dib) {
    const DibSize size = dib.GetDimensions();
    // The product is formed in size_t so that a large bitmap does not overflow 32 bits. Pixels
    // that the drawing leaves alone stay 0 and come out black.
    std::vector<uint32_t> pixels(size_t(size.cx) * size.cy, 0);
    // The view only points into the vector, which therefore must not be resized while the device
    // context is in use. The pitch is exactly four bytes per pixel, so the rows follow each other
    // without gaps.
    platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels.data()), size.cx, size.cy, size.cx * 4,
                               platform::formats::kXRGB8888};
    platform::DeviceContext dc(view);
    EXPECT_EQ(dib.Draw(dc, 0, 0), 1);
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) {
        // Red sits in bits 16 to 23 of kXRGB8888, green and blue below it. The top byte is left
        // out because it carries no colour.
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
    }
    return rgb;
}

std::vector<uint8_t> WriteBytes(const CDib& dib) {
    std::vector<uint8_t> out;
    EXPECT_EQ(dib.Write(out), 1);
    return out;
}

// One row of the table of expected decodes: a path relative to the suite, the size in pixels and
// the digest of the pixels as DrawToRgb delivers them.
struct ExpectedDecode {
    std::string file;
    int width;
    int height;
    std::string md5;
    // A second digest that is accepted as well. It is empty when the row has no such value.
    std::string md5Replicated;
};

std::vector<ExpectedDecode> ExpectedDecodes() {
    std::ifstream in(kSuite / "expected-decodes.tsv");
    std::vector<ExpectedDecode> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        ExpectedDecode row;
        std::string width, height;
        std::getline(fields, row.file, '\t');
        std::getline(fields, width, '\t');
        std::getline(fields, height, '\t');
        std::getline(fields, row.md5, '\t');
        // When the row ends after the first digest, this read fails and leaves the field empty,
        // which the comparison takes as having no alternative.
        std::getline(fields, row.md5Replicated, '\t');
        // std::stoi throws on text that is no number, so a blank or damaged row stops the test
        // instead of passing as a size of 0.
        row.width = std::stoi(width);
        row.height = std::stoi(height);
        rows.push_back(row);
    }
    return rows;
}

TEST(CDibSuiteTest, EveryGoodFileDecodesToThePublishedPixels) {
    const auto rows = ExpectedDecodes();
    size_t good = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // The table may list files of other folders too. Only paths starting with g/ are counted,
        // for the comparison with the folder at the end.
        if (row.file.rfind("g/", 0) == 0) ++good;
        const auto data = Load(kSuite / row.file);
        FatalTrap trap;
        CDib dib;
        ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
        EXPECT_TRUE(trap.boxes.empty());
        EXPECT_EQ(dib.GetDimensions(), (DibSize{row.width, row.height}));
        const std::string md5 = Md5Hex(DrawToRgb(dib));
        EXPECT_TRUE(md5 == row.md5 || (!row.md5Replicated.empty() && md5 == row.md5Replicated)) << md5;
    }
    // Without this count a file missing from the table, or a table that could not be opened, would
    // go unnoticed, as the loop above checks only the rows it is given.
    size_t goodFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / "g")) goodFiles += entry.is_regular_file();
    EXPECT_EQ(good, goodFiles);
}

TEST(CDibSuiteTest, GoodFilesSurviveWriteAndReadUnchanged) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / "g")) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto data = Load(entry.path());
        CDib first;
        ASSERT_EQ(first.Read(data.data(), data.size()), 1);
        const auto written = WriteBytes(first);
        CDib second;
        ASSERT_EQ(second.Read(written.data(), written.size()), 1);
        // The second output is compared with the first, not with the file from disk. Writing
        // brings the header to one fixed form, so the first pass may change bytes and later passes
        // may not.
        EXPECT_EQ(WriteBytes(second), written);
        EXPECT_EQ(DrawToRgb(second), DrawToRgb(first));
        // The file header as Windows writes it.
        EXPECT_EQ(Le16(written, 0), 0x4D42);
        EXPECT_EQ(Le32(written, 2), written.size());
        EXPECT_EQ(Le32(written, 6), 0u);
        // The pixels start behind 14 bytes of file header, 40 of bitmap header, the masks and four
        // bytes per colour. A table of 256 colours without masks gives 54 + 1024 = 1078.
        EXPECT_EQ(Le32(written, 10), 54 + first.GetMaskBytes() + first.GetColorTableEntries() * 4);
        EXPECT_EQ(Le32(written, 14), 40u);
    }
}

// Bad and questionable files: refused with a message or read; nothing may
// crash or read outside the file (the sanitizers watch), and what is read
// draws and writes.
TEST(CDibSuiteTest, BadAndQuestionableFilesAreRefusedOrReadSafely) {
    for (const char* folder : {"b", "q", "x"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kSuite / folder)) {
            SCOPED_TRACE(entry.path().string());
            const auto data = Load(entry.path());
            FatalTrap trap;
            CDib dib;
            const int result = dib.Read(data.data(), data.size());
            if (result == 0) {
                // A refusal shows exactly one message and leaves no partly filled bitmap behind.
                EXPECT_EQ(trap.boxes.size(), 1u);
                EXPECT_EQ(dib.GetDimensions(), DibSize{});
                EXPECT_EQ(dib.GetImage(), nullptr);
            } else {
                EXPECT_TRUE(trap.boxes.empty());
                // The pixels are not compared, since these files have no agreed picture. DrawToRgb
                // itself still checks that Draw reports success.
                DrawToRgb(dib);
                CDib again;
                const auto written = WriteBytes(dib);
                // Whatever was read from a doubtful file has to be written as a file that can be
                // read without doubt.
                EXPECT_EQ(again.Read(written.data(), written.size()), 1);
            }
        }
    }
}

TEST(CDibSuiteTest, QuestionableFilesWithAKnownTwinDecodeLikeIt) {
    // Digests of the two pictures these files share. The files differ in their headers, offsets or
    // spare data, so equal digests show that those differences do not reach the pixels.
    const std::string pal8 = "2728f60f231380906e53a4786fb3c601", rgb24 = "8701544300464fabfaf9e5e1aeffd472";
    const std::pair<const char*, std::string> cases[] = {
        {"pal8offs.bmp", pal8},      {"pal8os2-hs.bmp", pal8},    {"pal8os2-sz.bmp", pal8},
        {"pal8os2sp.bmp", pal8},     {"pal8os2v2-40sz.bmp", pal8}, {"rgb24largepal.bmp", rgb24},
        {"rgb32fakealpha.bmp", rgb24}, {"rgb32-xbgr.bmp", rgb24},   {"rgb24lprof.bmp", rgb24},
    };
    for (const auto& [name, md5] : cases) {
        SCOPED_TRACE(name);
        const auto data = Load(kSuite / "q" / name);
        CDib dib;
        ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
        EXPECT_EQ(Md5Hex(DrawToRgb(dib)), md5);
    }
}

TEST(CDibSuiteTest, FilesThatLieAboutTheirSizeOrCodingAreRefused) {
    for (const char* name : {"reallybig.bmp", "badwidth.bmp", "badbitcount.bmp", "badplanes.bmp", "shortfile.bmp",
                             "badheadersize.bmp", "badrle.bmp", "badrle4.bmp", "rletopdown.bmp"}) {
        SCOPED_TRACE(name);
        const auto data = Load(kSuite / "b" / name);
        // The trap only takes up the messages here. The check is on the result alone, because the
        // files fail for different reasons.
        FatalTrap trap;
        CDib dib;
        EXPECT_EQ(dib.Read(data.data(), data.size()), 0);
    }
}

TEST(CDibSuiteTest, SeededMutationsNeverCrash) {
    // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    const char* seeds[] = {"g/pal8.bmp", "g/pal4rle.bmp", "g/pal8rle.bmp", "g/rgb16-565.bmp", "g/pal8os2.bmp",
                           "g/pal8v5.bmp", "g/rgb32bf.bmp", "g/pal1.bmp"};
    // One trap spans all the rounds. Its boxes are left unread, because how many mutants are
    // refused does not matter.
    FatalTrap trap;
    int read = 0;
    for (const char* seed : seeds) {
        const auto original = Load(kSuite / seed);
        for (int round = 0; round < 150; ++round) {
            auto data = original;
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // Most edits hit the headers and the table, where the sizes live.
                const size_t span = (rng() % 4 == 0) ? data.size() : std::min<size_t>(data.size(), 160);
                const size_t at = rng() % span;
                // The four kinds are a random byte, one flipped bit, an extreme value and a cut.
                switch (rng() % 4) {
                case 0: data[at] = static_cast<uint8_t>(rng()); break;
                case 1: data[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                case 2: data[at] = (rng() % 2) ? 0xFF : 0x00; break;
                // The cut keeps at + 1 bytes, so at least one remains and the next modulo by the
                // span never divides by zero.
                default: data.resize(at + 1); break;
                }
            }
            CDib dib;
            if (dib.Read(data.data(), data.size())) {
                ++read;
                const DibSize size = dib.GetDimensions();
                // A damaged header can claim a huge picture over a few run-length bytes. DrawToRgb
                // allocates four bytes per pixel, so the limit of 2^20 pixels keeps that surface
                // at 4 MiB.
                if (uint64_t(size.cx) * size.cy <= (1u << 20)) DrawToRgb(dib);
                std::vector<uint8_t> out;
                dib.Write(out);
            }
        }
    }
    // If no mutant were accepted, the drawing and writing above would never have run.
    EXPECT_GT(read, 0);
}

// ---- Messages ----

TEST(CDibTest, ReadFailuresShowTheirMessageAndLeaveTheBitmapEmpty) {
    const auto good = Load(kSuite / "g" / "rgb24.bmp");
    auto wrongType = good;
    // Only the second letter of the signature changes, so a check of the first one alone would let
    // this file pass.
    wrongType[1] = 'A';
    const std::vector<uint8_t> tooShort(good.begin(), good.begin() + 13);
    const std::vector<uint8_t> cutBits(good.begin(), good.end() - 1);
    // The second and third messages differ only in their first letter. That letter tells a failure
    // in the file header from one in the pixels, so the comparison has to respect case.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        {"starts with BA", wrongType, "Invalid bitmap file"},
        {"shorter than 14 bytes", tooShort, "read error 1"},
        {"bits cut short", cutBits, "Read error 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FatalTrap trap;
        CDib dib;
        // The bitmap is filled first. A failed read then has to clear the old contents as well,
        // which a fresh object would not show.
        ASSERT_EQ(dib.Read(good.data(), good.size()), 1);
        EXPECT_EQ(dib.Read(c.data.data(), c.data.size()), 0);
        ASSERT_EQ(trap.boxes.size(), 1u);
        EXPECT_EQ(trap.boxes[0].text, c.message);
        EXPECT_EQ(dib.GetDimensions(), DibSize{});
        EXPECT_EQ(dib.GetHeaderBytes(), nullptr);
    }
}

TEST(CDibTest, WritingWithoutHeaderIsAWriteError) {
    // Writing needs at least a header. Without one the call returns 0 and shows its message.
    FatalTrap trap;
    CDib dib;
    std::vector<uint8_t> out;
    EXPECT_EQ(dib.Write(out), 0);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "write error");
}

TEST(CDibTest, EmptyBitmapHasNoDimensions) {
    CDib dib;
    EXPECT_EQ(dib.GetDimensions(), (DibSize{0, 0}));
    // Without a header there is no colour table to build a palette from.
    EXPECT_EQ(dib.MakePalette(), 0);
    ASSERT_EQ(dib.CreateEmpty(3, 2, 24, 0, 0, 0), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{3, 2}));
    // Empty drops the header as well as the picture, which brings the size back to 0 x 0.
    dib.Empty();
    EXPECT_EQ(dib.GetDimensions(), (DibSize{0, 0}));
    EXPECT_EQ(dib.GetMaskBytes(), 0u);
}

// ---- Files from files ----

TEST(CDibTest, ReadsAndWritesThroughFiles) {
    const auto path = std::filesystem::temp_directory_path() / "dib_file_test.bmp";
    const auto data = Load(kSuite / "g" / "pal4.bmp");
    CDib dib;
    ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
    {
        // The inner scope destroys the writing File before the same path is opened for reading, so
        // both do not hold it at once.
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate));
        ASSERT_EQ(dib.Write(file), 1);
    }
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::kRead));
    CDib back;
    ASSERT_EQ(back.Read(file), 1);
    EXPECT_EQ(DrawToRgb(back), DrawToRgb(dib));
    std::filesystem::remove(path);
}

// ---- Building and writing ----

TEST(CDibTest, CreateEmptyBuildsTheHeaderByDepth) {
    // 16 and 32 bits carry three masks of four bytes each, hence 12. Up to 8 bits the table has
    // 2^bits entries, and 24 bits need neither.
    const struct {
        int bits;
        uint32_t compression;
        uint32_t maskBytes;
        uint32_t entries;
    } cases[] = {{1, BI_RGB, 0, 2}, {4, BI_RGB, 0, 16}, {8, BI_RGB, 0, 256},
                 {16, BI_BITFIELDS, 12, 0}, {24, BI_RGB, 0, 0}, {32, BI_BITFIELDS, 12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        CDib dib;
        ASSERT_EQ(dib.CreateEmpty(5, 3, c.bits, 0xF800, 0x07E0, 0x001F), 1);
        const BitmapInfoHeader h = dib.GetHeader();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biCompression, c.compression);
        // A count of 0 in the header stands for the full table of the depth, so
        // GetColorTableEntries still reports 256 at 8 bits.
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(dib.GetMaskBytes(), c.maskBytes);
        EXPECT_EQ(dib.GetColorTableEntries(), c.entries);
        // Rows are padded to four bytes. Five pixels at 24 bits take 15 bytes, padded to 16, and
        // three rows make 48.
        EXPECT_EQ(dib.GetImageSize(), CDib::RowSize(5, c.bits) * 3);
        // CreateEmpty sets up only the header and the table. The image has to be asked for with
        // AllocateImage before anything touches the pixels.
        EXPECT_EQ(dib.GetImage(), nullptr);
        ASSERT_NE(dib.AllocateImage(), nullptr);
        if (c.maskBytes) {
            // With masks present, GetColorTable points at them, as they stand directly behind the
            // header. The first one is red.
            EXPECT_EQ(Le32(std::vector<uint8_t>(dib.GetColorTable(), dib.GetColorTable() + 4), 0), 0xF800u);
        }
    }
    CDib dib;
    // A width of 0, an unknown depth and a side one past the limit are each refused by the result.
    EXPECT_EQ(dib.CreateEmpty(0, 3, 24, 0, 0, 0), 0);
    EXPECT_EQ(dib.CreateEmpty(3, 3, 7, 0, 0, 0), 0);
    EXPECT_EQ(dib.CreateEmpty(CDib::kMaxSide + 1, 1, 24, 0, 0, 0), 0);
}

TEST(CDibTest, Written24BitScreenIsHeaderAndBits) {
    CDib dib;
    ASSERT_EQ(dib.CreateEmpty(800, 600, 24, 0, 0, 0), 1);
    ASSERT_NE(dib.AllocateImage(), nullptr);
    const auto out = WriteBytes(dib);
    // A row has 800 x 3 = 2400 bytes, already a multiple of four, and 600 rows make 1440000.
    EXPECT_EQ(out.size(), 54u + 1440000u);
    EXPECT_EQ(Le32(out, 2), 54u + 1440000u);
    EXPECT_EQ(Le32(out, 10), 54u);
}

TEST(CDibTest, PalettisedBitmapKeepsItsColourTableInTheFile) {
    CDib dib;
    ASSERT_EQ(dib.CreateEmpty(3, 2, 8, 0, 0, 0), 1);
    uint8_t* table = dib.GetMutableColorTable();
    // A table entry holds blue, green, red and a spare byte, so red is at offset 2 and this writes
    // byte 30.
    table[4 * 7 + 2] = 200;  // entry 7: red 200
    uint8_t* bits = dib.AllocateImage();
    bits[0] = 7;  // bottom-left pixel
    ASSERT_EQ(dib.MakePalette(), 1);
    EXPECT_EQ(dib.GetPalette()->entries.size(), 256u);
    // The palette entry starts with red while the table starts with blue, so MakePalette has to
    // swap the two.
    EXPECT_EQ(dib.GetPalette()->entries[7], (PaletteEntry{200, 0, 0, 0}));
    const auto out = WriteBytes(dib);
    // The 256 entries of four bytes lie between the headers and the pixels.
    EXPECT_EQ(Le32(out, 10), 54u + 1024u);
    CDib back;
    ASSERT_EQ(back.Read(out.data(), out.size()), 1);
    const auto rgb = DrawToRgb(back);
    EXPECT_EQ(rgb[3 * 3], 200);  // row 1 (top-down) column 0
    EXPECT_EQ(rgb[0], 0);
}

// ---- Captures ----

class CDibCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hardware description is global state. It is reset before the device is created from
        // it, and again in TearDown so that later tests do not inherit changes.
        platform::ResetHardwareDescription();
        ASSERT_EQ(platform::DisplayDevice::Create(nullptr, &device), platform::DD_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, platform::DDSCL_NORMAL), platform::DD_OK);
    }
    void TearDown() override { platform::ResetHardwareDescription(); }

    platform::SurfacePtr Make(int32_t w, int32_t h, const platform::PixelFormat& format) {
        platform::SurfaceDesc d;
        d.flags = platform::DDSD_CAPS | platform::DDSD_WIDTH | platform::DDSD_HEIGHT | platform::DDSD_PIXELFORMAT;
        d.width = w;
        d.height = h;
        d.caps = platform::DDSCAPS_OFFSCREENPLAIN | platform::DDSCAPS_SYSTEMMEMORY;
        d.format = format;
        platform::SurfacePtr s;
        EXPECT_EQ(device->CreateSurface(d, &s), platform::DD_OK);
        platform::SurfaceView v = s->View();
        // Each pixel value tells its place: the row is in the high byte and the column plus 1 in
        // the low one. Row 3, column 6 gives 0x307. No pixel is 0, so one that was missed stands
        // out, as long as x + 1 stays below 0x100.
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) v.SetPixel(x, y, static_cast<uint32_t>(0x100 * y + x + 1));
        return s;
    }

    std::unique_ptr<platform::DisplayDevice> device;
};

TEST_F(CDibCaptureTest, SixteenBitCaptureIsBottomUpWithMasks) {
    auto surface = Make(7, 4, platform::formats::kRGB565);
    // The right and bottom edges do not belong to the rectangle: 6 - 1 = 5 columns and 4 - 1 = 3
    // rows.
    auto dib = CaptureToDib(*surface, {1, 1, 6, 4});  // 5 x 3: rows of 10 bytes padded to 12
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->GetDimensions(), (DibSize{5, 3}));
    const uint8_t* image = dib->GetImage();
    for (int n = 0; n < 3; ++n)
        for (int x = 0; x < 5; ++x) {
            const int surfaceY = 3 - n;  // bitmap row n is surface row (bottom - 1 - n)
            // For n = 0 and x = 0 this is surface row 3, column 1, so 0x300 + 1 + 1 = 0x302. The
            // first 1 is the left edge of the rectangle, the second comes from the fill pattern.
            const uint16_t expected = static_cast<uint16_t>(0x100 * surfaceY + (x + 1) + 1);
            EXPECT_EQ(image[12 * n + 2 * x] | (image[12 * n + 2 * x + 1] << 8), expected) << n << "," << x;
        }
    // The capture locks the surface to read it and has to release it again, or later users could
    // not lock it.
    EXPECT_FALSE(surface->IsLocked());
    const auto out = WriteBytes(*dib);
    // The 12 bytes of masks move the pixels from offset 54 to 66. The masks themselves are at 54,
    // 58 and 62.
    EXPECT_EQ(Le32(out, 10), 66u);
    EXPECT_EQ(Le32(out, 14 + 16), BI_BITFIELDS);
    EXPECT_EQ(Le32(out, 54), 0xF800u);
    EXPECT_EQ(Le32(out, 58), 0x07E0u);
    EXPECT_EQ(Le32(out, 62), 0x001Fu);
}

TEST_F(CDibCaptureTest, WholeCaptureDrawsBackToTheSamePixels) {
    auto surface = Make(9, 5, platform::formats::kXRGB8888);
    auto dib = CaptureWholeToDib(*surface);
    ASSERT_TRUE(dib);
    auto copy = Make(9, 5, platform::formats::kXRGB8888);
    platform::SurfaceView target = copy->View();
    // Make gives the copy the same pattern as the source. Without clearing it, the comparison
    // would succeed even if nothing were drawn.
    std::memset(target.bits, 0, size_t(target.pitch) * target.height);
    platform::DeviceContext dc(target);
    ASSERT_EQ(dib->Draw(dc, 0, 0), 1);
    // The mask removes the unused top byte of the target. The source needs none, as its largest
    // value is 0x409.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(target.GetPixel(x, y) & 0xFFFFFF, surface->View().GetPixel(x, y));
}

TEST_F(CDibCaptureTest, UnlockableRectangleIsFatal) {
    auto surface = Make(4, 4, platform::formats::kRGB565);
    FatalTrap trap;
    try {
        // The right edge 5 lies one past the width of 4. The trap turns the end of the process
        // into a ProcessEnded exception, which lets the test go on.
        CaptureToDib(*surface, {0, 0, 5, 4});
        FAIL() << "capture of a rectangle outside the surface returned";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.code, -1);
    }
    ASSERT_EQ(trap.boxes.size(), 1u);
    // Only the start of the text is fixed here; more may follow it.
    EXPECT_EQ(trap.boxes[0].text.rfind("Can't lock surface.\n", 0), 0u) << trap.boxes[0].text;
}

// ---- Run-length coding ----

void MakeIndexed(CDib& dib, int bits, int32_t width, int32_t height, uint32_t seed) {
    // Fills a bitmap of 4 or 8 bits with test pixels. Other depths are not supported, because the
    // packing below puts either one or two pixels into a byte.
    EXPECT_EQ(dib.CreateEmpty(width, height, bits, 0, 0, 0), 1);
    uint8_t* table = dib.GetMutableColorTable();
    // The factors are odd, so no two indices get the same byte even after the cast wraps: index
    // 100 gives 44, 244 and 188. A wrong index therefore always shows as a wrong colour when
    // drawn.
    for (uint32_t i = 0; i < dib.GetColorTableEntries(); ++i) {
        table[4 * i] = static_cast<uint8_t>(i * 3);
        table[4 * i + 1] = static_cast<uint8_t>(i * 5);
        table[4 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    uint8_t* image = dib.AllocateImage();
    std::mt19937 rng(seed);
    const uint32_t rowSize = CDib::RowSize(width, bits);
    // Runs of random length and colour, with stretches of noise between them.
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        while (x < width) {
            // About one length in three is drawn from 1 to 300, the others from 1 to 4. A
            // run-length count is one byte, so a run of more than 255 equal pixels forces the
            // encoder to split it.
            const int32_t len = 1 + static_cast<int32_t>(rng() % (rng() % 3 == 0 ? 300 : 4));
            const uint8_t value = static_cast<uint8_t>(rng() % (1u << bits));
            for (int32_t k = 0; k < len && x < width; ++k, ++x) {
                // At 4 bits the even column takes the high half of the byte and the odd one the
                // low half. Values 1 and 2 in columns 0 and 1 give 0x12. The other half is kept in
                // each case.
                uint8_t& b = image[rowSize * y + (bits == 8 ? x : x / 2)];
                if (bits == 8) b = value;
                else b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | value) : static_cast<uint8_t>((b & 0x0F) | (value << 4));
            }
        }
    }
}

TEST(CDibRleTest, CompressAndExpandKeepEveryPixel) {
    for (int bits : {4, 8}) {
        // The small odd widths leave half-used bytes and padding. 300 and 600 leave room for runs
        // that do not fit one count byte.
        for (int32_t width : {1, 2, 3, 7, 127, 300, 600}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            CDib dib;
            MakeIndexed(dib, bits, width, 5, static_cast<uint32_t>(width * bits));
            // Whole rows are copied, padding included, so expanding has to restore the unused
            // bytes too and not just the visible pixels.
            const std::vector<uint8_t> before(dib.GetImage(), dib.GetImage() + dib.GetImageSize());
            const auto rgb = DrawToRgb(dib);
            ASSERT_EQ(dib.Compress(true), 1);
            EXPECT_EQ(dib.GetHeader().biCompression, bits == 4 ? BI_RLE4 : BI_RLE8);
            // A coded image has no size that follows from width and height. The header has to
            // carry the real byte count, or a reader could not tell where the data ends.
            EXPECT_EQ(dib.GetHeader().biSizeImage, dib.GetImageSize());
            EXPECT_EQ(DrawToRgb(dib), rgb);
            // The coded form is a valid file on its own.
            const auto written = WriteBytes(dib);
            CDib read;
            ASSERT_EQ(read.Read(written.data(), written.size()), 1);
            EXPECT_EQ(DrawToRgb(read), rgb);
            ASSERT_EQ(dib.Compress(false), 1);
            EXPECT_EQ(dib.GetHeader().biCompression, BI_RGB);
            EXPECT_EQ(std::vector<uint8_t>(dib.GetImage(), dib.GetImage() + dib.GetImageSize()), before);
        }
    }
}

TEST(CDibRleTest, SuiteFilesExpandToTheirUncodedTwins) {
    for (const auto& [coded, plain] : {std::pair{"pal8rle.bmp", "pal8.bmp"}, std::pair{"pal4rle.bmp", "pal4.bmp"}}) {
        SCOPED_TRACE(coded);
        const auto codedData = Load(kSuite / "g" / coded);
        const auto plainData = Load(kSuite / "g" / plain);
        CDib a, b;
        ASSERT_EQ(a.Read(codedData.data(), codedData.size()), 1);
        ASSERT_EQ(b.Read(plainData.data(), plainData.size()), 1);
        // Each coded file holds the same picture as its plain partner, so after expansion the
        // bytes agree, row padding included.
        ASSERT_EQ(a.Compress(false), 1);
        EXPECT_EQ(std::vector<uint8_t>(a.GetImage(), a.GetImage() + a.GetImageSize()),
                  std::vector<uint8_t>(b.GetImage(), b.GetImage() + b.GetImageSize()));
    }
}

TEST(CDibRleTest, OnlyFourAndEightBitBitmapsWithoutSectionCompress) {
    CDib deep;
    ASSERT_EQ(deep.CreateEmpty(4, 4, 24, 0, 0, 0), 1);
    deep.AllocateImage();
    // Run-length coding exists for 4 and 8 bits only.
    EXPECT_EQ(deep.Compress(true), 0);
    CDib section;
    MakeIndexed(section, 8, 4, 4, 1);
    // Pixels in a section are not replaced by a buffer of another size, so Compress declines
    // although the depth would fit.
    ASSERT_EQ(section.CreateSection(), 1);
    EXPECT_EQ(section.Compress(true), 0);
    // The trap begins only here. The two refusals above are checked by their result, while the
    // missing image also has to show its message.
    FatalTrap trap;
    CDib noBits;
    ASSERT_EQ(noBits.CreateEmpty(4, 4, 8, 0, 0, 0), 1);
    EXPECT_EQ(noBits.Compress(true), 0);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Unable to compress this DIB");
}

TEST(CDibRleTest, DecoderRefusesCodesThatLeaveThePicture) {
    // The picture is 4 x 2. A pair is a count and a value; after a 0 comes 0 for the end of a row,
    // 1 for the end of the bitmap, 2 for a jump right and up, or a literal count of 3 or more,
    // padded to even length. Thus {4, 9} fills a row exactly and {5, 9} leaves it. A code that
    // leaves the picture is invalid, and data that stops early is truncated.
    const struct {
        const char* name;
        int bits;
        std::vector<uint8_t> data;
        RleResult result;
    } cases[] = {
        {"run to the row end", 8, {4, 9, 0, 0, 4, 9, 0, 1}, RleResult::kOk},
        {"run past the row end", 8, {5, 9, 0, 1}, RleResult::kInvalid},
        {"literal past the row end", 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, RleResult::kInvalid},
        {"delta below the picture", 8, {0, 2, 0, 3, 1, 1}, RleResult::kInvalid},
        {"rows past the last one", 8, {0, 0, 0, 0, 1, 1}, RleResult::kInvalid},
        {"stream ends without end code", 8, {4, 9}, RleResult::kTruncated},
        {"literal cut short", 8, {0, 4, 1, 2}, RleResult::kTruncated},
        {"4-bit run of two colours", 4, {4, 0x12, 0, 1}, RleResult::kOk},
        {"4-bit run past the row end", 4, {5, 0x12, 0, 1}, RleResult::kInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is sized for two full rows, 8 bytes at either depth. The decoder receives no
        // buffer size, so the caller has to provide this much.
        std::vector<uint8_t> bits(CDib::RowSize(4, c.bits) * 2, 0xEE);
        EXPECT_EQ(DecodeRle(c.data.data(), c.data.size(), 4, 2, c.bits, bits.data()), c.result);
    }
    std::vector<uint8_t> bits(4, 0);
    const std::vector<uint8_t> twoColours{4, 0x12, 0, 1};
    DecodeRle(twoColours.data(), twoColours.size(), 4, 1, 4, bits.data());
    // A 4-bit run alternates between the two halves of its value byte: four pixels of 0x12 are 1,
    // 2, 1, 2 and fill two bytes.
    EXPECT_EQ(bits[0], 0x12);
    EXPECT_EQ(bits[1], 0x12);
}

// A run-length bitmap of a few bytes whose header claims the largest picture
// the limits allow: 32768 x 16384 at 4 bits (256 MiB once decoded).
std::vector<uint8_t> HugeRle4File() {
    // The header fields that are not set below stay 0, among them the image size. The two colours
    // and the coded data are appended afterwards.
    std::vector<uint8_t> file(14 + 40, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x4D42, 2);
    // The pixels start behind both headers and two table entries of four bytes, at 62.
    put(10, 14 + 40 + 8, 4);
    put(14, 40, 4);
    put(18, 32768, 4);
    put(22, 16384, 4);
    put(26, 1, 2);
    put(28, 4, 2);
    put(30, BI_RLE4, 4);
    put(46, 2, 4);  // two colours
    file.insert(file.end(), {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00});  // red, blue
    // Bottom row: four pixels alternating red and blue, then the end of the bitmap.
    file.insert(file.end(), {4, 0x01, 0, 1});
    // The file size goes in last, once the table and the codes have been appended: 62 + 4 = 66
    // bytes.
    put(2, static_cast<uint32_t>(file.size()), 4);
    return file;
}

TEST(CDibRleTest, HugePictureOfAFewBytesCostsOnlyWhatIsDrawn) {
    const auto file = HugeRle4File();
    ASSERT_LT(file.size(), 100u);
    // The measurement starts before the bitmap exists, so that reading counts towards the peak. It
    // continues through the drawing below.
    testing_support::HeapPeak peak;
    CDib dib;
    ASSERT_EQ(dib.Read(file.data(), file.size()), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{32768, 16384}));
    // Where the heap cannot be measured, the limits are skipped and only the pixels are checked.
    // Expanding the picture would exceed 1 MiB many times over.
    if (testing_support::HeapPeak::Available()) {
        ASSERT_LT(peak.Bytes(), 1u << 20) << "reading";
    }

    // The starting value is neither of the two colours, so a pixel that was never drawn fails the
    // comparison.
    std::vector<uint32_t> pixels(64 * 32, 0x12345678);
    platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels.data()), 64, 32, 64 * 4, platform::formats::kXRGB8888};
    platform::DeviceContext dc(view);
    // The picture's bottom rows land in the surface: the coded pixels, then index 0.
    ASSERT_EQ(dib.Draw(dc, 0, 32 - 16384), 1);
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    // The last picture row, 16383, lands on surface row 32 - 16384 + 16383 = 31. Its four coded
    // pixels are red, blue, red, blue. From the fifth on nothing is coded, and index 0 shows as
    // red.
    EXPECT_EQ(pixels[31 * 64 + 0] & 0xFFFFFF, red);
    EXPECT_EQ(pixels[31 * 64 + 1] & 0xFFFFFF, blue);
    EXPECT_EQ(pixels[31 * 64 + 3] & 0xFFFFFF, blue);
    EXPECT_EQ(pixels[31 * 64 + 4] & 0xFFFFFF, red);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, red);
    // The whole picture shrunk into the surface and a source rectangle far off.
    ASSERT_EQ(dib.StretchTo(dc, 0, 0, 64, 32), 1);
    EXPECT_EQ(pixels[31 * 64 + 0] & 0xFFFFFF, red);
    // This source rectangle lies far from the few coded pixels. Reaching it must not cost memory
    // for all that lies in between.
    ASSERT_EQ(dib.DrawRect(dc, {30000, 100, 30064, 132}, 0, 0), 1);
    if (testing_support::HeapPeak::Available()) {
        EXPECT_LT(peak.Bytes(), 1u << 20) << "drawing";
    }
}

TEST(CDibRleTest, DrawingDecodesRunsWhereverTheDestinationSamples) {
    // A 6 x 3 picture: the bottom row runs, a delta skips into the middle row,
    // a literal fills part of the top row; the rest stays index 0.
    CDib dib;
    ASSERT_EQ(dib.CreateEmpty(6, 3, 8, 0, 0, 0), 1);
    uint8_t* table = dib.GetMutableColorTable();
    for (uint32_t i = 0; i < 4; ++i) table[4 * i + 2] = static_cast<uint8_t>(10 * i);  // red = 10 x index
    uint8_t* image = dib.AllocateImage();
    const uint8_t rows[3][6] = {{1, 1, 1, 2, 2, 2}, {0, 0, 3, 3, 0, 0}, {0, 1, 2, 3, 0, 0}};  // bottom up
    // Only the 6 visible bytes of each 8-byte row are copied. The rows stand in storage order, the
    // bottom one first.
    for (int y = 0; y < 3; ++y) std::memcpy(image + CDib::RowSize(6, 8) * y, rows[y], 6);
    ASSERT_EQ(dib.Compress(true), 1);
    std::vector<uint32_t> pixels(12 * 6, 0);
    platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels.data()), 12, 6, 12 * 4, platform::formats::kXRGB8888};
    platform::DeviceContext dc(view);
    ASSERT_EQ(dib.StretchTo(dc, 0, 0, 12, 6), 1);
    // Each source pixel covers 2 x 2. Target rows 0 and 1 come from rows[2], the top of the
    // picture, and rows 4 and 5 from rows[0].
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ((pixels[size_t(y) * 12 + x] >> 16) & 0xFF, 10u * rows[2 - y / 2][x / 2]) << x << "," << y;
    // A band of the middle row only.
    std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFF);
    // Columns 2 and 3 of the middle row both have index 3, hence red 30. They land at x = 5 and 6,
    // and x = 7 keeps its fill.
    ASSERT_EQ(dib.DrawRect(dc, {2, 1, 4, 2}, 5, 5), 1);
    EXPECT_EQ((pixels[5 * 12 + 5] >> 16) & 0xFF, 30u);
    EXPECT_EQ((pixels[5 * 12 + 6] >> 16) & 0xFF, 30u);
    EXPECT_EQ(pixels[5 * 12 + 7], 0xFFFFFFFFu);
}

// ---- Single pixels and flipping ----

TEST(CDibTest, PixelsOfOddWidthBitmapsUsePaddedRows) {
    CDib dib;
    ASSERT_EQ(dib.CreateEmpty(3, 2, 24, 0, 0, 0), 1);  // rows of 9 bytes padded to 12
    dib.AllocateImage();
    const uint8_t red[3] = {0, 0, 255};
    ASSERT_TRUE(dib.SetPixel(2, 0, red));  // top row, last column
    // The top row is stored last, so it starts at byte 12. The third pixel is 6 bytes further on,
    // and red is its third byte.
    EXPECT_EQ(dib.GetImage()[12 + 6 + 2], 255);
    uint8_t got[3] = {};
    ASSERT_TRUE(dib.GetPixel(2, 0, got));
    EXPECT_EQ(got[2], 255);
    // Columns run from 0 to 2 and rows from 0 to 1. Anything outside returns false and does not
    // reach the image.
    EXPECT_FALSE(dib.GetPixel(3, 0, got));
    EXPECT_FALSE(dib.GetPixel(0, -1, got));
    EXPECT_FALSE(dib.SetPixel(0, 2, red));
    // After the flip the red pixel is found in row 1, and its old place has the black of the other
    // row.
    dib.FlipVertical();
    ASSERT_TRUE(dib.GetPixel(2, 1, got));
    EXPECT_EQ(got[2], 255);
    ASSERT_TRUE(dib.GetPixel(2, 0, got));
    EXPECT_EQ(got[2], 0);
    CDib shallow;
    ASSERT_EQ(shallow.CreateEmpty(3, 2, 8, 0, 0, 0), 1);
    shallow.AllocateImage();
    // An 8-bit pixel is an index, not three colour bytes, so the call refuses it.
    EXPECT_FALSE(shallow.GetPixel(0, 0, got));
}

// ---- Drawing ----

TEST(CDibTest, DrawingClipsStretchesAndTakesTopDownSourceRectangles) {
    const auto data = Load(kSuite / "g" / "rgb24.bmp");
    CDib dib;
    ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
    const auto full = DrawToRgb(dib);  // 127 x 64, top-down
    // Reads the full drawing as reference. The 127 is the width of the file's picture, and both
    // coordinates count from the top left.
    auto at = [&](int x, int y) { return std::array<uint8_t, 3>{full[3 * (y * 127 + x)], full[3 * (y * 127 + x) + 1], full[3 * (y * 127 + x) + 2]}; };
    std::vector<uint32_t> pixels(20 * 20, 0);
    platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels.data()), 20, 20, 80, platform::formats::kXRGB8888};
    platform::DeviceContext dc(view);
    auto got = [&](int x, int y) {
        const uint32_t p = pixels[size_t(y) * 20 + x];
        return std::array<uint8_t, 3>{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    };
    // A source rectangle 10 pixels down, drawn at (2, 3).
    ASSERT_EQ(dib.DrawRect(dc, {40, 10, 45, 14}, 2, 3), 1);
    EXPECT_EQ(got(2, 3), at(40, 10));
    // Target (6, 6) is 4 right and 3 below the corner (2, 3), which leads to source (44, 13), the
    // last pixel inside the rectangle.
    EXPECT_EQ(got(6, 6), at(44, 13));
    EXPECT_EQ(pixels[size_t(7) * 20 + 2], 0u);  // below the rectangle: untouched
    // Doubled: each source pixel covers 2 x 2.
    ASSERT_EQ(dib.Stretch(dc, {100, 30, 105, 35}, {0, 0, 10, 10}), 1);
    EXPECT_EQ(got(0, 0), at(100, 30));
    EXPECT_EQ(got(1, 1), at(100, 30));
    // 9 / 2 = 4, so the last target pixel takes the last source pixel, (104, 34).
    EXPECT_EQ(got(9, 9), at(104, 34));
    // Partly outside the target: clipped, nothing written outside.
    ASSERT_EQ(dib.Draw(dc, -120, -60), 1);
    // With the picture shifted by (-120, -60) only its last 7 x 4 pixels remain on the target,
    // from (120, 60) to (126, 63).
    EXPECT_EQ(got(0, 0), at(120, 60));
    EXPECT_EQ(got(6, 3), at(126, 63));
    ASSERT_EQ(dib.StretchTo(dc, 0, 0, 20, 20), 1);
    // Shrinking rounds the source position down: 19 x 127 / 20 gives 120 and 19 x 64 / 20 gives
    // 60.
    EXPECT_EQ(got(19, 19), at(120, 60));
    ASSERT_EQ(dib.DrawBand(dc, 0, 5, 2), 1);
    EXPECT_EQ(got(3, 5), at(3, 5));
    // Far-away placements and sizes: nothing lands on the target and nothing overflows.
    const auto before = pixels;
    EXPECT_EQ(dib.Draw(dc, INT32_MAX - 5, INT32_MIN), 1);
    // The width of this rectangle, INT32_MAX - INT32_MIN, does not fit 32 bits. The target x of 30
    // lies beyond the 20 columns.
    EXPECT_EQ(dib.DrawRect(dc, {INT32_MIN, 0, INT32_MAX, 5}, 30, 0), 1);
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(dib.StretchTo(dc, 0, 0, INT32_MAX, INT32_MAX), 1);
    // At this scale the first source pixel covers the whole visible surface, since 19 x 127 /
    // INT32_MAX rounds down to 0.
    EXPECT_EQ(got(19, 19), at(0, 0));
    CDib empty;
    EXPECT_EQ(empty.Draw(dc, 0, 0), 0);
    EXPECT_EQ(empty.UsePalette(dc, true), 0);
}

TEST(CDibTest, PaletteFollowsTheColourTable) {
    const auto pal = Load(kSuite / "g" / "pal4.bmp");
    CDib dib;
    ASSERT_EQ(dib.Read(pal.data(), pal.size()), 1);
    ASSERT_NE(dib.GetPalette(), nullptr);
    EXPECT_EQ(dib.GetPalette()->version, 0x300);
    // The palette follows the count in the header, 12, and not the 16 colours that 4 bits could
    // address.
    EXPECT_EQ(dib.GetPalette()->entries.size(), 12u);  // biClrUsed 12
    const uint8_t* table = dib.GetColorTable();
    // Entry 1 occupies bytes 4 to 7 of the table in the order blue, green, red, spare, so red is
    // byte 6.
    EXPECT_EQ(dib.GetPalette()->entries[1], (PaletteEntry{table[6], table[5], table[4], 0}));
    std::vector<uint32_t> pixels(4, 0);
    platform::DeviceContext dc(platform::SurfaceView{reinterpret_cast<uint8_t*>(pixels.data()), 2, 2, 8,
                                                     platform::formats::kXRGB8888});
    EXPECT_EQ(dib.UsePalette(dc, false), 12);
    const auto rgb = Load(kSuite / "g" / "rgb24.bmp");
    ASSERT_EQ(dib.Read(rgb.data(), rgb.size()), 1);
    // A bitmap without a colour table has no palette. Reading it also has to drop the one left by
    // the previous file.
    EXPECT_EQ(dib.GetPalette(), nullptr);
}

// ---- Memory and mapped files ----

TEST(CDibTest, MappedCopyIsWorkedOnInPlaceAndReadBack) {
    const auto path = std::filesystem::temp_directory_path() / "dib_map_test.bmp";
    const auto data = Load(kSuite / "g" / "pal8.bmp");
    CDib dib;
    ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
    const auto rgb = DrawToRgb(dib);
    // After the copy the bitmap works on the file itself, so a later change of the pixels goes
    // into that file.
    ASSERT_EQ(dib.CopyToMapFile(path), 1);
    EXPECT_TRUE(dib.IsMapped());
    EXPECT_EQ(DrawToRgb(dib), rgb);
    dib.FlipVertical();  // writable view
    dib.CloseMapFile();
    // Closing takes away the memory that held header and pixels, and the bitmap is empty
    // afterwards.
    EXPECT_EQ(dib.GetDimensions(), DibSize{});

    CDib mapped;
    // The flag asks for a read-only view. The file now holds the picture flipped once, by the
    // object above.
    ASSERT_EQ(mapped.AttachMapFile(path, true), 1);
    EXPECT_TRUE(mapped.IsMapped());
    mapped.FlipVertical();  // refused: the view is read-only
    // The non-const GetImage gives null because writing through it would hit read-only memory. The
    // const overload, reached through std::as_const, still gives the pixels.
    EXPECT_EQ(mapped.GetImage(), nullptr);
    EXPECT_NE(std::as_const(mapped).GetImage(), nullptr);
    CDib reference;
    ASSERT_EQ(reference.Read(data.data(), data.size()), 1);
    // The reference is flipped once. Had the refused flip above worked after all, the mapped
    // picture would be turned twice and differ from it.
    reference.FlipVertical();
    EXPECT_EQ(DrawToRgb(mapped), DrawToRgb(reference));
    EXPECT_EQ(mapped.Compress(true), 0);
    // The file has to be gone before the next part, which attaches the same path to see the
    // message for a missing file.
    std::filesystem::remove(path);

    FatalTrap trap;
    CDib missing;
    EXPECT_EQ(missing.AttachMapFile(path, false), 0);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Empty bitmap file");
}

TEST(CDibTest, MappingAnOlderLayoutConvertsIt) {
    CDib mapped;
    ASSERT_EQ(mapped.AttachMapFile(kSuite / "g" / "pal8v5.bmp", true), 1);
    // The header of this file is not the plain 40-byte one, so it cannot be used in place. The
    // bitmap keeps a converted copy in memory and is no longer mapped.
    EXPECT_FALSE(mapped.IsMapped());
    // This is the digest that the 8-bit twins above share, so the conversion has not changed the
    // picture.
    EXPECT_EQ(Md5Hex(DrawToRgb(mapped)), "2728f60f231380906e53a4786fb3c601");
}

TEST(CDibTest, AttachesPackedBitmapsInMemory) {
    const auto data = Load(kSuite / "g" / "rgb16-565.bmp");
    CDib dib;
    ASSERT_EQ(dib.Read(data.data(), data.size()), 1);
    auto file = WriteBytes(dib);
    // A packed bitmap is a file without its 14-byte file header: it begins with the bitmap header.
    std::vector<uint8_t> packed(file.begin() + 14, file.end());
    CDib borrowed;
    ASSERT_EQ(borrowed.AttachMemory(packed.data(), packed.size()), 1);
    // The same address shows that nothing was copied. The buffer therefore has to outlive the
    // bitmap and stay where it is.
    EXPECT_EQ(borrowed.GetHeaderBytes(), packed.data());
    EXPECT_EQ(DrawToRgb(borrowed), DrawToRgb(dib));
    CDib owned;
    // The temporary vector is handed over, so this bitmap does not depend on a buffer of the
    // caller.
    ASSERT_EQ(owned.AttachMemory(std::vector<uint8_t>(packed)), 1);
    EXPECT_EQ(DrawToRgb(owned), DrawToRgb(dib));
    FatalTrap trap;
    CDib cut;
    // With one byte missing the pixels no longer fit the size in the header, and attaching is
    // refused.
    EXPECT_EQ(cut.AttachMemory(packed.data(), packed.size() - 1), 0);
}

// ---- MMP levels ----

std::vector<uint8_t> MakeDibMmp(uint32_t width, uint32_t height, uint32_t format, uint32_t bpp,
                             const std::vector<uint8_t>& levels, uint32_t redMask = 0, uint32_t greenMask = 0,
                             uint32_t blueMask = 0, uint32_t extra = 0) {
    // Builds an MMP file in memory: 76 header bytes, then extra filler bytes, then the levels.
    // Fields not set below are 0.
    std::vector<uint8_t> out(76 + extra, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x00504D4D);
    put(4, width);
    put(8, height);
    put(12, 1);
    put(16, format);
    put(20, bpp);
    put(36, redMask);
    put(48, greenMask);
    put(60, blueMask);
    // The number of filler bytes goes into the header because the reader has to skip them to find
    // level 0.
    put(72, extra);
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

TEST(CDibMmpTest, LevelBeyondTheWidthIsRefused) {
    // Two bytes per pixel make 32 bytes for 4 x 4, 8 for 2 x 2 and 2 for 1 x 1.
    const auto mmp = MakeDibMmp(4, 4, 0x5650, 16, std::vector<uint8_t>(32 + 8 + 2, 0), 0xF800, 0x07E0, 0x001F);
    FatalTrap trap;
    CDib dib;
    // Each level halves the sides, and 4 shifted right by 3 is 0. Level 2 is the last one, with a
    // single pixel.
    EXPECT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), 3), 0);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "wrong level for mipmap");
    // The earlier refusal does not hinder the same object from reading a valid level.
    EXPECT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), 2), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{1, 1}));
}

TEST(CDibMmpTest, SixteenBitLevelKeepsItsMasksAndOrientation) {
    // 4 x 2 level 0 (16 bytes) then the 2 x 1 level 1: pixels 0x1111 and 0x2222.
    std::vector<uint8_t> levels(16, 0);
    levels.insert(levels.end(), {0x11, 0x11, 0x22, 0x22});
    // With 6 filler bytes level 0 starts at 82 and level 1 at 98. Ignoring the filler would give
    // zeros from level 0 instead of the two test values.
    const auto mmp = MakeDibMmp(4, 2, 0x5650, 16, levels, 0xF800, 0x07E0, 0x001F, 6);
    CDib dib;
    ASSERT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), 1), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{2, 1}));
    EXPECT_EQ(dib.GetHeader().biCompression, BI_BITFIELDS);
    EXPECT_EQ(dib.GetHeader().biBitCount, 16);
    // Byte 2 is the low byte of the second pixel, 0x2222.
    EXPECT_EQ(dib.GetImage()[2], 0x22);
    // Level 0, 4 x 2: the top MMP row becomes the last bitmap row.
    std::vector<uint8_t> rows{1, 0, 1, 0, 1, 0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 0, 0, 0};
    const auto two = MakeDibMmp(4, 2, 0x5650, 16, rows, 0xF800, 0x07E0, 0x001F);
    ASSERT_EQ(dib.ReadMMP(two.data(), two.size(), 0), 1);
    // A row is 4 x 2 = 8 bytes, so byte 0 begins the bottom row with its 2s and byte 8 the top row
    // with its 1s.
    EXPECT_EQ(dib.GetImage()[0], 2);
    EXPECT_EQ(dib.GetImage()[8], 1);
    // A level that runs past the data is refused.
    FatalTrap trap;
    // Level 0 needs 16 bytes behind the header, and here only 15 are passed on.
    EXPECT_EQ(dib.ReadMMP(two.data(), 76 + 15, 0), 0);
}

TEST(CDibMmpTest, Format4444BecomesFiveFiveFive) {
    // The low byte comes first, so the two bytes form the pixel 0xFABC.
    const auto mmp = MakeDibMmp(1, 1, 0x4444, 16, {0xBC, 0xFA}, 0x0F00, 0x00F0, 0x000F);  // a=F r=A g=B b=C
    CDib dib;
    ASSERT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), 0), 1);
    const uint16_t p = static_cast<uint16_t>(dib.GetImage()[0] | (dib.GetImage()[1] << 8));
    // Each 4-bit value moves to the upper end of a 5-bit field and leaves its lowest bit 0, while
    // alpha is dropped. The result is 0x5000 + 0x02C0 + 0x0018 = 0x52D8.
    EXPECT_EQ(p, (0xA << 11) | (0xB << 6) | (0xC << 1));
    EXPECT_EQ(Le32(std::vector<uint8_t>(dib.GetColorTable(), dib.GetColorTable() + 12), 0), 0x7C00u);
}

TEST(CDibMmpTest, LayerPicturesKeepTheirByteOrder) {
    // "PNT2": red in the low byte of each 32-bit pixel.
    const auto mmp = MakeDibMmp(1, 1, 0x32544E50, 32, {0x11, 0x22, 0x33, 0xFF}, 0, 0, 0);
    CDib dib;
    ASSERT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), 0), 1);
    EXPECT_EQ(dib.GetHeader().biBitCount, 32);
    // The pixel bytes are not swapped. The masks describe their order instead, and a red mask of
    // 0xFF names the low byte.
    EXPECT_EQ(Le32(std::vector<uint8_t>(dib.GetColorTable(), dib.GetColorTable() + 12), 0), 0xFFu);
}

std::vector<uint8_t> DxtBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    // Both colours and the 32 index bits are stored lowest byte first. The explicit casts cut off
    // the higher bits, which the braces would otherwise refuse as narrowing.
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

uint16_t Pixel16(const CDib& dib, int x, int y) {  // y from the top
    const DibSize s = dib.GetDimensions();
    // Bitmap rows are stored from the bottom up, so y is turned round. In a 4 x 4 picture with
    // rows of 8 bytes, y = 0 starts at byte 24. It works only for uncoded 16-bit images.
    const uint8_t* p = dib.GetImage() + CDib::RowSize(s.cx, 16) * (s.cy - 1 - y) + 2 * x;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

TEST(CDibMmpTest, DxtBlocksDecodeByTheColourRule) {
    const uint32_t dxt1 = 0x31545844, dxt3 = 0x33545844;
    // c0 <= c1 in DXT1: index 2 is the average, index 3 black. Pixel p takes bits 2p.
    const uint16_t c0 = 0x0841, c1 = 0xF81F;  // (1,2,1) and (31,0,31)
    // The lowest eight bits give pixels 0 to 3 the indices 0, 1, 2 and 3. The upper 24 bits are 0,
    // so the other three rows all take c0.
    const auto low = MakeDibMmp(4, 4, dxt1, 4, DxtBlock(c0, c1, 0b11100100));
    CDib dib;
    ASSERT_EQ(dib.ReadMMP(low.data(), low.size(), 0), 1);
    EXPECT_EQ(dib.GetHeader().biBitCount, 16);
    EXPECT_EQ(Pixel16(dib, 0, 0), c0);
    EXPECT_EQ(Pixel16(dib, 1, 0), c1);
    // The average is taken per channel: (1 + 31) / 2 = 16 for red and blue, (2 + 0) / 2 = 1 for
    // green.
    EXPECT_EQ(Pixel16(dib, 2, 0), (16 << 11) | (1 << 5) | 16);
    EXPECT_EQ(Pixel16(dib, 3, 0), 0);
    EXPECT_EQ(Pixel16(dib, 0, 1), c0);  // index 0 for the rest
    // c0 > c1: thirds.
    const auto high = MakeDibMmp(4, 4, dxt1, 4, DxtBlock(c1, c0, 0b11100100));
    ASSERT_EQ(dib.ReadMMP(high.data(), high.size(), 0), 1);
    EXPECT_EQ(Pixel16(dib, 2, 0), (21 << 11) | (0 << 5) | 21);  // (2*31+1)/3, (2*0+2)/3, ...
    // Index 3 leans towards the second colour: (31 + 2 x 1) / 3 = 11 for red and blue, (0 + 2 x 2)
    // / 3 = 1 for green.
    EXPECT_EQ(Pixel16(dib, 3, 0), (11 << 11) | (1 << 5) | 11);
    // DXT3: 8 alpha bytes before the colour block; thirds even with c0 <= c1.
    std::vector<uint8_t> withAlpha(8, 0xFF);
    const auto colour = DxtBlock(c0, c1, 0b11100100);
    withAlpha.insert(withAlpha.end(), colour.begin(), colour.end());
    const auto three = MakeDibMmp(4, 4, dxt3, 8, withAlpha);
    ASSERT_EQ(dib.ReadMMP(three.data(), three.size(), 0), 1);
    // The colours are in the order that gave black in DXT1. Here index 3 is a blend again: (1 + 2
    // x 31) / 3 = 21 and (2 + 2 x 0) / 3 = 0.
    EXPECT_EQ(Pixel16(dib, 3, 0), (21 << 11) | (0 << 5) | 21);
}

TEST(CDibMmpTest, DxtLevelWithoutItsBlocksIsRefused) {
    const uint32_t dxt1 = 0x31545844, dxt5 = 0x35545844;
    FatalTrap trap;
    CDib dib;
    // A header of 16384 x 8192 blocks over a file of a few bytes.
    const auto huge = MakeDibMmp(16384, 8192, dxt1, 4, DxtBlock(0, 0, 0));
    ASSERT_LT(huge.size(), 100u);
    EXPECT_EQ(dib.ReadMMP(huge.data(), huge.size(), 0), 0);
    EXPECT_EQ(dib.GetHeaderBytes(), nullptr);
    // Blocks are counted per side and rounded up. A side of 6 takes 2 blocks, so 6 x 6 needs 4 of
    // them, or 32 bytes in DXT1, as many as 8 x 8. A DXT5 block has 16 bytes.
    struct Case {
        uint32_t width, height, format, bpp;
        size_t blockBytes;
        int level;
        bool read;
    } cases[] = {
        {8, 8, dxt1, 4, 4 * 8, 0, true},          // four blocks, all there
        {8, 8, dxt1, 4, 3 * 8, 0, false},         // the last block is missing
        {8, 4, dxt5, 8, 2 * 16, 0, true},
        {8, 4, dxt5, 8, 2 * 16 - 1, 0, false},
        {6, 6, dxt1, 4, 4 * 8, 0, true},          // sides that are no multiple of 4 take whole blocks
        {6, 6, dxt1, 4, 3 * 8, 0, false},
        {8, 8, dxt1, 4, 4 * 8 + 8, 1, true},      // level 1 (4 x 4) starts behind level 0
        {8, 8, dxt1, 4, 4 * 8 + 7, 1, false},
    };
    for (const Case& c : cases) {
        // The same bitmap serves all the cases, so accepted and refused reads follow each other on
        // one object.
        const auto mmp = MakeDibMmp(c.width, c.height, c.format, c.bpp, std::vector<uint8_t>(c.blockBytes, 0x5A));
        EXPECT_EQ(dib.ReadMMP(mmp.data(), mmp.size(), c.level), c.read ? 1 : 0)
            << c.width << "x" << c.height << " level " << c.level << " with " << c.blockBytes << " bytes";
    }
}

TEST(CDibMmpTest, ReadsTheLevelThatFitsTheSizeFromAFile) {
    const auto path = std::filesystem::temp_directory_path() / "dib_mmp_test.mmp";
    // The levels take 128, 32 and 8 bytes. Level 1 therefore starts at byte 128, where the marker
    // goes.
    std::vector<uint8_t> levels(8 * 8 * 2 + 4 * 4 * 2 + 2 * 2 * 2, 0);
    levels[8 * 8 * 2] = 0x77;  // first pixel of level 1
    const auto mmp = MakeDibMmp(8, 8, 0x5650, 16, levels, 0xF800, 0x07E0, 0x001F);
    ASSERT_TRUE(platform::WriteWholeFile(path, mmp.data(), mmp.size()));
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::kRead));
    CDib dib;
    // The sides on offer are 8, 4 and 2, and a request for 5 gets the level of 4.
    ASSERT_EQ(dib.ReadMMPForSize(file, 5), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{4, 4}));
    EXPECT_EQ(Pixel16(dib, 0, 0), 0x77);
    // The file is still open and was read before. The second call has to find the header again
    // wherever the first one stopped.
    ASSERT_EQ(dib.ReadMMP(file, 2), 1);
    EXPECT_EQ(dib.GetDimensions(), (DibSize{2, 2}));
    std::filesystem::remove(path);
}

TEST(CDibMmpTest, MutatedHeadersNeverCrash) {
    std::vector<uint8_t> levels(8 * 8 * 2 + 4 * 4 * 2 + 2 * 2 * 2 + 2, 0x5A);
    const auto original = MakeDibMmp(8, 8, 0x31545844, 4, levels);
    std::mt19937 rng(7);
    FatalTrap trap;
    for (int round = 0; round < 500; ++round) {
        auto data = original;
        // Positions below 80 cover the 76 header bytes and the first four of the block data, so
        // sizes, format and filler count all get hit.
        for (int e = 0; e < 3; ++e) data[rng() % 80] = static_cast<uint8_t>(rng());
        CDib dib;
        // Levels 0 to 4 include ones the picture does not have. The result is ignored: a mutant
        // may be read or refused, as long as the call returns.
        dib.ReadMMP(data.data(), data.size(), static_cast<int>(rng() % 5));
    }
}

} // namespace
