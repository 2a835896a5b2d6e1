#include "gfx/graphics_processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gfx/dib.h"
#include "gfx/pixel_format_info.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> out(pixels.size() * 4);
    std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

// 256 colours over the whole range, alpha included.
std::vector<uint32_t> SampleColours() {
    std::mt19937 rng(11);
    std::vector<uint32_t> colours = {0x00000000, 0xFFFFFFFF, 0x80FF8040, 0x7F7F7F7F, 0x80808080, 0x01020304};
    while (colours.size() < 256) colours.push_back(rng());
    return colours;
}

// ---- Conversions ------------------------------------------------------------------

TEST(GraphicsProcessorConvert, FixedIndexesAgreeWithThePixelFormatPacker) {
    const struct {
        int32_t index;
        uint32_t a, r, g, b;
    } formats[] = {
        {kConvert565, 0, 0xF800, 0x07E0, 0x001F},
        {kConvert555, 0, 0x7C00, 0x03E0, 0x001F},
        {kConvert1555, 0x8000, 0x7C00, 0x03E0, 0x001F},
        {kConvert4444, 0xF000, 0x0F00, 0x00F0, 0x000F},
    };
    const std::vector<uint32_t> colours = SampleColours();
    const std::vector<uint8_t> source = Bytes(colours);
    CGraphicsProcessor processor;
    for (const auto& f : formats) {
        CPixelFormatInfo info;
        ASSERT_EQ(info.AnalyseMasks(f.a, f.r, f.g, f.b), 1);
        std::vector<uint16_t> out(colours.size());
        processor.PrepareConversion(f.index, f.a, f.r, f.g, f.b);
        processor.ConvertPixels(out.data(), source.data(), f.index, static_cast<int32_t>(colours.size()));
        for (size_t i = 0; i < colours.size(); ++i)
            ASSERT_EQ(out[i], info.Pack(colours[i])) << "index " << f.index << " colour " << std::hex << colours[i];
    }
}

TEST(GraphicsProcessorConvert, OtherIndexesUseTheMasksPreparedForThem) {
    const std::vector<uint32_t> colours = SampleColours();
    const std::vector<uint8_t> source = Bytes(colours);
    CGraphicsProcessor processor;
    // A layout no fixed index has: alpha low, blue high.
    CPixelFormatInfo info;
    ASSERT_EQ(info.AnalyseMasks(0x000F, 0x00F0, 0x0F00, 0xF000), 1);
    processor.PrepareConversion(-1, 0x000F, 0x00F0, 0x0F00, 0xF000);
    std::vector<uint16_t> out(colours.size(), 0xDEAD);
    processor.ConvertPixels(out.data(), source.data(), -1, static_cast<int32_t>(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i) ASSERT_EQ(out[i], info.Pack(colours[i]));

    // An index that was not prepared writes zeros.
    std::fill(out.begin(), out.end(), 0xDEAD);
    processor.ConvertPixels(out.data(), source.data(), 9, static_cast<int32_t>(colours.size()));
    for (uint16_t p : out) ASSERT_EQ(p, 0);
}

TEST(GraphicsProcessorConvert, ReadsUnalignedSourcesAndWritesOnlyTheCount) {
    std::vector<uint8_t> source(1 + 3 * 4);
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    std::memcpy(source.data() + 1, colours, sizeof colours);
    uint16_t out[4] = {0, 0, 0, 0x1234};
    CGraphicsProcessor processor;
    processor.ConvertPixels(out, source.data() + 1, kConvert565, 3);
    EXPECT_EQ(out[0], 0xF800);
    EXPECT_EQ(out[1], 0x07E0);
    EXPECT_EQ(out[2], 0x001F);
    EXPECT_EQ(out[3], 0x1234);
}

// ---- Layers -------------------------------------------------------------------------

TEST(GraphicsProcessorLayers, PaintBlendsByTheLayerAlpha) {
    const struct {
        uint32_t canvas, layer, expected;
    } cases[] = {
        {0xFF102030, 0xFFC0B0A0, 0xFFC0B0A0},  // opaque layer replaces
        {0xFF102030, 0x00C0B0A0, 0xFF102030},  // clear layer keeps
        {0xFF000000, 0x80FFFFFF, 0xFF808080},  // half white over black
        {0x00000000, 0x80FF0000, 0x80800000},  // over an empty canvas: alpha 0x80, colour 0x80 from the lerp
        {0x80000000, 0x80000000, 0xC0000000},  // alphas combine: 128 + 128 × 127 / 255
    };
    CGraphicsProcessor processor;
    for (const auto& c : cases) {
        // The plain layer (flag 1) and its packed form (flag 0) paint alike.
        for (int flag : {1, 0}) {
            uint32_t layer = c.layer;
            if (flag == 0) processor.PackPixels(&layer, 1);
            uint32_t canvas = c.canvas;
            const std::vector<uint8_t> bytes = Bytes({layer});
            processor.PaintLayer(&canvas, bytes.data(), 1, flag);
            EXPECT_EQ(canvas, c.expected) << std::hex << "canvas " << c.canvas << " layer " << c.layer << " flag " << flag;
        }
    }
}

TEST(GraphicsProcessorLayers, PaintOfAMalformedPackedLayerSaturates) {
    // A packed pixel whose colour exceeds its alpha cannot come from packing;
    // the channels stop at 255 rather than spilling into their neighbours.
    uint32_t canvas = 0xFFFFFFFF;
    const std::vector<uint8_t> layer = Bytes({0x10FFFFFF});
    CGraphicsProcessor().PaintLayer(&canvas, layer.data(), 1, 0);
    EXPECT_EQ(canvas, 0xFFFFFFFF);
}

TEST(GraphicsProcessorLayers, PackPremultipliesTheColourAndKeepsTheAlpha) {
    uint32_t pixels[] = {0xFF123456, 0x00FFFFFF, 0x80FF8000, 0x40404040};
    CGraphicsProcessor().PackPixels(pixels, 4);
    EXPECT_EQ(pixels[0], 0xFF123456u);
    EXPECT_EQ(pixels[1], 0x00000000u);
    EXPECT_EQ(pixels[2], 0x80804000u);  // 255·128/255 = 128, 128·128/255 = 64.25
    EXPECT_EQ(pixels[3], 0x40101010u);  // 64·64/255 = 16.06
}

TEST(GraphicsProcessorLayers, HalveAveragesEachTwoByTwoSquareWithRounding) {
    // 4 x 4 source: the top-left square holds four different pixels, the
    // others are uniform.
    std::vector<uint32_t> source(16, 0x10203040);
    source[0] = 0x00000000;
    source[1] = 0xFF0000FF;
    source[4] = 0x00FF0001;
    source[5] = 0x0000FF02;
    source[2] = source[3] = source[6] = source[7] = 0xFFFFFFFF;
    std::vector<uint32_t> out(4, 0);
    CGraphicsProcessor().HalvePicture(out.data(), source.data(), 2);
    // (0 + 255 + 0 + 0 + 2) / 4 = 64 for alpha, red 255 / 4 → 64, green 64, blue (255 + 1 + 2 + 2) / 4 = 65.
    EXPECT_EQ(out[0], 0x40404041u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0x10203040u);
    EXPECT_EQ(out[3], 0x10203040u);
}

// ---- Compressed blocks ------------------------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(GraphicsProcessorBlocks, Dxt1To565AgreesWithTheBitmapReader) {
    // A 12 x 8 DXT1 picture of random blocks, half of them three-colour ones,
    // in an MMP image that CDib decodes.
    const int32_t width = 12, height = 8;
    std::mt19937 rng(5);
    std::vector<uint8_t> blocks(size_t{width / 4} * (height / 4) * 8);
    for (auto& b : blocks) b = static_cast<uint8_t>(rng());
    for (size_t at = 0; at < blocks.size(); at += 16) {  // force c0 <= c1 in every other block
        Put16(blocks, at, 0x1234);
        Put16(blocks, at + 2, 0x89AB);
    }
    std::vector<uint8_t> image(76, 0);
    Put32(image, 0, 0x00504D4D);
    Put32(image, 4, width);
    Put32(image, 8, height);
    Put32(image, 12, 1);
    Put32(image, 16, 0x31545844);
    Put32(image, 20, 4);
    image.insert(image.end(), blocks.begin(), blocks.end());
    CDib dib;
    ASSERT_EQ(dib.ReadMMP(image.data(), image.size(), 0), 1);
    const uint32_t row = CDib::RowSize(width, 16);

    std::vector<uint16_t> out(size_t{width} * height);
    CGraphicsProcessor().DecodeBlocks(out.data(), blocks.data(), blocks.size(), kDecodeDxt1To565, width, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* dibRow = dib.GetImage() + size_t{row} * (height - 1 - y);  // bottom-up
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t expected = static_cast<uint16_t>(dibRow[2 * x] | dibRow[2 * x + 1] << 8);
            ASSERT_EQ(out[size_t(y) * width + x], expected) << x << "," << y;
        }
    }
}

// One DXT1 block: c0 = pure red, c1 = pure blue and the given 2-bit indexes.
std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indexes) {
    std::vector<uint8_t> b(8);
    Put16(b, 0, c0);
    Put16(b, 2, c1);
    Put32(b, 4, indexes);
    return b;
}

TEST(GraphicsProcessorBlocks, Dxt1ToOtherFormatsAndTransparency) {
    // Pixels 0..3 use indexes 0, 1, 2, 3; the rest 0.
    const uint32_t indexes = 0b11100100;
    const struct {
        int32_t index;
        uint16_t c0, c1;
        uint16_t expected[4];
    } cases[] = {
        // Four colours (c0 > c1): thirds of red to blue.
        {kDecodeDxt1To565, 0xF800, 0x001F, {0xF800, 0x001F, 0xA00A, 0x5014}},
        {kDecodeDxt1To555, 0xF800, 0x001F, {0x7C00, 0x001F, 0x500A, 0x2814}},
        {kDecodeDxt1To1555, 0xF800, 0x001F, {0xFC00, 0x801F, 0xD00A, 0xA814}},
        // Three colours (c0 <= c1): the half and the transparent black.
        {kDecodeDxt1To565, 0x001F, 0xF800, {0x001F, 0xF800, 0x780F, 0x0000}},
        {kDecodeDxt1To1555, 0x001F, 0xF800, {0x801F, 0xFC00, 0xBC0F, 0x0000}},
    };
    CGraphicsProcessor processor;
    for (const auto& c : cases) {
        const std::vector<uint8_t> block = Dxt1Block(c.c0, c.c1, indexes);
        uint16_t out[16];
        processor.DecodeBlocks(out, block.data(), block.size(), c.index, 4, 4);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(out[p], c.expected[p]) << "index " << c.index << " c0 " << std::hex << c.c0 << " pixel " << p;
    }
}

TEST(GraphicsProcessorBlocks, Dxt3AndDxt5AlphasGoToTheTopNibble) {
    // Colour part: white and black, every pixel index 0 (white).
    std::vector<uint8_t> colour = Dxt1Block(0xFFFF, 0x0000, 0);
    // DXT3: explicit alphas 0, 1, 2 ... 15 (two per byte, low nibble first).
    std::vector<uint8_t> dxt3(8);
    for (int i = 0; i < 8; ++i) dxt3[i] = static_cast<uint8_t>((2 * i) | (2 * i + 1) << 4);
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    uint16_t out[16];
    CGraphicsProcessor processor;
    processor.DecodeBlocks(out, dxt3.data(), dxt3.size(), kDecodeDxt3To4444, 4, 4);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(out[p], (p << 12) | 0x0FFF) << p;

    // DXT5: a0 = 255, a1 = 0 (eight-alpha mode); pixel p uses alpha index p % 8.
    std::vector<uint8_t> dxt5 = {255, 0, 0, 0, 0, 0, 0, 0};
    uint64_t bits = 0;
    for (int p = 0; p < 16; ++p) bits |= uint64_t(p % 8) << (3 * p);
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    processor.DecodeBlocks(out, dxt5.data(), dxt5.size(), kDecodeDxt5To4444, 4, 4);
    // Alphas 255, 0, then (6·255)/7 = 218, 182, 145, 109, 72, 36; their top nibbles.
    const uint16_t nibbles[8] = {15, 0, 13, 11, 9, 6, 4, 2};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(out[p], (nibbles[p % 8] << 12) | 0x0FFF) << p;

    // Six-alpha mode (a0 <= a1): indexes 6 and 7 are 0 and 255.
    dxt5[0] = 0;
    dxt5[1] = 255;
    bits = uint64_t{6} | uint64_t{7} << 3;
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    processor.DecodeBlocks(out, dxt5.data(), dxt5.size(), kDecodeDxt5To4444, 4, 4);
    EXPECT_EQ(out[0], 0x0FFF);
    EXPECT_EQ(out[1], 0xFFFF);
}

TEST(GraphicsProcessorBlocks, PartialPicturesAndShortDataStayInside) {
    CGraphicsProcessor processor;
    // A 6 x 2 picture: two blocks wide, clipped; only the first block given.
    const std::vector<uint8_t> block = Dxt1Block(0xFFFF, 0xFFFF, 0);
    std::vector<uint16_t> out(6 * 2 + 1, 0xBEEF);
    processor.DecodeBlocks(out.data(), block.data(), block.size(), kDecodeDxt1To565, 6, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(out[size_t(y) * 6 + x], x < 4 ? 0xFFFF : 0) << x << "," << y;
    EXPECT_EQ(out[12], 0xBEEF);

    // An unknown decode index writes zeros.
    std::fill(out.begin(), out.end(), 0xBEEF);
    processor.DecodeBlocks(out.data(), block.data(), block.size(), 17, 6, 2);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[12], 0xBEEF);
}

TEST(GraphicsProcessorBlocks, FuzzedSizesNeverLeaveTheirBuffers) {
    // Block data of random length and pictures of random size, each in a
    // buffer of exactly its size, so the address sanitizer sees any stray access.
    std::mt19937 rng(99);
    CGraphicsProcessor processor;
    for (int round = 0; round < 300; ++round) {
        const int32_t width = 1 + static_cast<int32_t>(rng() % 40), height = 1 + static_cast<int32_t>(rng() % 40);
        const int32_t index = static_cast<int32_t>(rng() % 9) - 1;
        const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
        const size_t size = rng() % (blocks * 16 + 24);
        std::unique_ptr<uint8_t[]> data(new uint8_t[size ? size : 1]);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(rng());
        std::unique_ptr<uint16_t[]> out(new uint16_t[size_t(width) * height]);
        processor.DecodeBlocks(out.get(), data.get(), size, index, width, height);
    }
}

// ---- Triangle fill ----------------------------------------------------------------------

// A target with a guard column right of it (pitch wider than the rows) and
// the set texels read back.
struct Target {
    static constexpr int32_t kGuard = 3;
    int32_t width, height;
    std::vector<uint16_t> texels;
    Target(int32_t w, int32_t h) : width(w), height(h), texels(size_t(w + kGuard) * h, 0) {}
    SRasterTriangle Triangle(SRasterVertex a, SRasterVertex b, SRasterVertex c, uint16_t fill = 0x200) {
        SRasterTriangle t;
        t.corners[0] = a;
        t.corners[1] = b;
        t.corners[2] = c;
        t.target = texels.data();
        t.targetPitch = (width + kGuard) * 2;
        t.targetWidth = width;
        t.targetHeight = height;
        t.fill = fill;
        return t;
    }
    uint16_t At(int32_t x, int32_t y) const { return texels[size_t(y) * (width + kGuard) + x]; }
    int Count() const {
        int n = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) n += At(x, y) != 0;
        return n;
    }
    bool GuardsClear() const {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = width; x < width + kGuard; ++x)
                if (At(x, y)) return false;
        return true;
    }
};

TEST(GraphicsProcessorTriangles, FillsExactlyTheCoveredTexels) {
    // Corners on texel centres: the left and top edges belong to the triangle,
    // the slanted one does not, so the texels with x + y < 4 are filled.
    for (bool reversed : {false, true}) {
        Target target(8, 8);
        SRasterTriangle t = reversed ? target.Triangle({0, 4}, {4, 0}, {0, 0}) : target.Triangle({0, 0}, {4, 0}, {0, 4});
        CGraphicsProcessor().FillTriangle(t);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(target.At(x, y), x + y < 4 ? 0x200 : 0) << x << "," << y << (reversed ? " reversed" : "");
    }
}

TEST(GraphicsProcessorTriangles, TrianglesSharingAnEdgeFillEachTexelOnce) {
    // Two triangles making the square 1 .. 7: the diagonal texels go to one of
    // them only; together they fill the square without its right and bottom rows.
    Target first(10, 10), second(10, 10);
    CGraphicsProcessor processor;
    processor.FillTriangle(first.Triangle({1, 1}, {7, 1}, {7, 7}));
    processor.FillTriangle(second.Triangle({1, 1}, {7, 7}, {1, 7}));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const bool inSquare = x >= 1 && x < 7 && y >= 1 && y < 7;
            const int fills = (first.At(x, y) != 0) + (second.At(x, y) != 0);
            EXPECT_EQ(fills, inSquare ? 1 : 0) << x << "," << y;
        }
}

TEST(GraphicsProcessorTriangles, StaysInsideTheTarget) {
    CGraphicsProcessor processor;
    Target target(16, 8);
    // Far larger than the target on every side.
    processor.FillTriangle(target.Triangle({-100, -100}, {300, -50}, {-20, 400}));
    EXPECT_EQ(target.Count(), 16 * 8);
    EXPECT_TRUE(target.GuardsClear());

    const struct {
        SRasterVertex a, b, c;
    } nothing[] = {
        {{0, 0}, {5, 5}, {10, 10}},                             // no area
        {{20, 0}, {30, 0}, {20, 5}},                            // right of the target
        {{0, 0}, {1 << 30, 0}, {0, 5}},                         // beyond the coordinate range
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}},
    };
    for (const auto& n : nothing) {
        Target empty(16, 8);
        processor.FillTriangle(empty.Triangle(n.a, n.b, n.c));
        EXPECT_EQ(empty.Count(), 0);
    }
}

TEST(GraphicsProcessorTriangles, TexturedFillFollowsTheTextureAlpha) {
    // A 4 x 4 texture whose left half has the alpha bit: the triangle covering
    // the whole 8 x 8 target with coordinates 0 .. 255 across fills the left half.
    std::vector<uint16_t> texture(16, 0x7FFF);
    for (int y = 0; y < 4; ++y) texture[size_t(y) * 4] = texture[size_t(y) * 4 + 1] = 0x8000;
    Target target(8, 8);
    SRasterTriangle t = target.Triangle({0, 0, 0, 0}, {16, 0, 512, 0}, {0, 16, 0, 512});
    t.texture = texture.data();
    t.textureWidth = 4;
    t.textureHeight = 4;
    CGraphicsProcessor processor;
    processor.FillTexturedTriangle(t);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(target.At(x, y), x < 4 ? 0x200 : 0) << x << "," << y;

    // Coordinates past 255 repeat the texture: twice across, two filled bands.
    Target repeated(8, 8);
    t = repeated.Triangle({0, 0, 0, 0}, {16, 0, 1024, 0}, {0, 16, 0, 1024});
    t.texture = texture.data();
    t.textureWidth = 4;
    t.textureHeight = 4;
    processor.FillTexturedTriangle(t);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(repeated.At(x, 0), (x % 4) < 2 ? 0x200 : 0) << x;

    // Without a texture the textured fill is the plain fill.
    Target plain(8, 8), textured(8, 8);
    processor.FillTriangle(plain.Triangle({0, 0}, {4, 0}, {0, 4}));
    processor.FillTexturedTriangle(textured.Triangle({0, 0}, {4, 0}, {0, 4}));
    EXPECT_EQ(plain.texels, textured.texels);
}

// ---- Smoothing ---------------------------------------------------------------------------

TEST(GraphicsProcessorSmoothing, RowsAndColumnsSpreadEachChannel) {
    // One texel with every channel at 12 (0xCCCC) in a 3 x 3 image of zeros.
    std::vector<uint16_t> image(9, 0);
    image[4] = 0xCCCC;
    CGraphicsProcessor processor;
    processor.SmoothRows(image.data(), 3, 3);
    EXPECT_EQ(image, (std::vector<uint16_t>{0, 0, 0, 0x3333, 0x6666, 0x3333, 0, 0, 0}));
    processor.SmoothColumns(image.data(), 3, 3);
    // 3/4 → 0, 6/4 → 1, 12/4 → 3 ... per channel.
    EXPECT_EQ(image, (std::vector<uint16_t>{0x0000, 0x1111, 0x0000, 0x1111, 0x3333, 0x1111, 0x0000, 0x1111, 0x0000}));

    // Border texels count themselves for the missing neighbour: a uniform
    // image stays as it is.
    std::vector<uint16_t> uniform(12, 0x5A3C);
    processor.SmoothRows(uniform.data(), 4, 3);
    processor.SmoothColumns(uniform.data(), 4, 3);
    for (uint16_t p : uniform) EXPECT_EQ(p, 0x5A3C);
}

} // namespace
