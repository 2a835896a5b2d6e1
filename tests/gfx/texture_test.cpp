/*
 * Checks what a texture does with picture data: which levels it takes, how it converts or decodes
 * pixels for the device's format, and how it answers damaged input. Some tests go through the
 * manager, which picks the format itself, while others set a format on a registered texture and
 * hand it the image bytes directly. Results are read back from the surface and compared with the
 * stored bytes, with hand-computed pixels or with a decode by the graphics processor. A loaded
 * texture ignores further images, so it has to be unloaded before it can take another one.
 */
#include "gfx/texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gfx/dib.h"
#include "gfx/graphics_processor.h"
#include "gfx/pixel_format_info.h"
#include "support/fatal_trap.h"
#include "texture_test_support.h"

namespace {

using namespace texture_test;
using namespace gfx_test;
using namespace platform;

// Deterministic bytes for compressed blocks.
uint8_t NoiseByte(uint32_t level, size_t i) { return static_cast<uint8_t>((i * 2654435761u + level * 97) >> 13); }

// A registered texture of the manager with a device format set, for loading
// an image straight into it.
CTexture* FormattedTexture(TextureWorld& world, uint32_t key, const std::string& name = "t") {
    CTexture* texture = world.manager->GetTexture(kTextureKindObject, name);
    PixelFormat format;
    // EXPECT and not ASSERT, because the function returns a value. A missing format is reported
    // and the texture is handed back anyway.
    EXPECT_TRUE(world.device->GetTextureFormat(key, &format));
    texture->SetPixelFormat(format);
    return texture;
}

// A BMP file's bytes: rows given bottom-up as stored, without padding (it is
// added); 8-bit pictures get a grey table.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits, const std::vector<uint8_t>& rows) {
    CDib dib;
    EXPECT_TRUE(dib.CreateEmpty(width, height, bits, 0, 0, 0));
    uint8_t* image = dib.AllocateImage();
    const size_t row = size_t(width) * bits / 8;
    const uint32_t stride = CDib::RowSize(width, bits);
    // BMP rows are padded to a multiple of 4 bytes. For 3 pixels of 24 bits, 9 bytes are copied
    // and the next row starts at 12, so source and target need different steps.
    for (int32_t y = 0; y < height; ++y) std::memcpy(image + size_t(y) * stride, rows.data() + y * row, row);
    if (bits == 8) {
        uint8_t* table = dib.GetMutableColorTable();
        // Each table entry takes 4 bytes, of which three get the index. A stored byte therefore
        // equals its grey value.
        for (int i = 0; i < 256; ++i) table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(dib.Write(out));
    return out;
}

} // namespace

TEST(Texture, QualityDeviceLimitAndMipmappingChooseTheLevels) {
    struct Case {
        const char* what;
        HardwareDescription hw;
        int32_t quality, mipmapping;
        uint32_t side, levels;
        uint32_t loadedSide;
        int chain;
    };
    // Quality 1 drops the top level of 7, so 64 becomes 32 with 6 levels. Quality 2 cannot drop
    // anything from a picture with one level and leaves it at 64. A 1024 picture loses 1024 and
    // 512 on the 256 device, so 9 of its 11 levels remain. With mipmapping off the size stays and
    // only the top level is used.
    const Case cases[] = {
        {"quality 2 on one level", gfx_test::HardwareWithDepth(16), 2, 1, 64, 1, 64, 1},
        {"quality 1 skips one level", gfx_test::HardwareWithDepth(16), 1, 1, 64, 7, 32, 6},
        {"1024 on a 256 device", HardwareWithMaxTexture(256), 0, 1, 1024, 11, 256, 9},
        {"mipmapping off", gfx_test::HardwareWithDepth(16), 0, 0, 256, 9, 256, 1},
        {"mipmapping on", gfx_test::HardwareWithDepth(16), 0, 1, 256, 9, 256, 9},
    };
    for (const Case& c : cases) {
        // Hardware, quality and mipmapping are given when the world is built, so every case needs
        // its own.
        TextureWorld world(c.hw, c.quality, c.mipmapping);
        world.WriteArchive({{"pic.mmp", MakeMmp(c.side, c.side, c.levels, 0x5650)}});
        world.Start();
        CTexture* texture = world.manager->GetLoadedTexture(kTextureKindObject, "pic");
        ASSERT_TRUE(texture->IsLoaded()) << c.what;
        EXPECT_EQ(texture->GetWidth(), c.loadedSide) << c.what;
        EXPECT_EQ(texture->GetHeight(), c.loadedSide) << c.what;
        EXPECT_EQ(ChainLength(texture), c.chain) << c.what;
    }
}

TEST(Texture, LevelsArriveAsStored) {
    TextureWorld world;
    world.Start();
    // 6 x 6 pictures: level 1 is 3 pixels wide, narrower than a surface row.
    const std::vector<uint8_t> image = MakeMmp(6, 6, 2, 0x5650, 0, {9, 8, 7});
    CTexture* texture = FormattedTexture(world, kTextureFormat565);
    // The last three bytes given to MakeMmp are the extra block, which comes back through
    // GetExtraBytes.
    ASSERT_EQ(texture->LoadMMP(world.device.Get(), image.data(), image.size(), 0), 1);
    for (int level = 0; level < 2; ++level) {
        const uint32_t side = 6u >> level;
        const std::vector<uint32_t> pixels = LevelPixels(texture, level);
        ASSERT_EQ(pixels.size(), side * side);
        for (uint32_t i = 0; i < side * side; ++i) {
            // By default each byte of a level is its index plus 16 times the level. Pixel 0 is
            // thus 0x0100 on level 0 and 0x1110 on level 1, and a row copied with the wrong step
            // would show at its first pixel.
            const uint32_t lo = static_cast<uint8_t>(level * 16 + 2 * i), hi = static_cast<uint8_t>(level * 16 + 2 * i + 1);
            EXPECT_EQ(pixels[i], lo | hi << 8) << "level " << level << " pixel " << i;
        }
    }
    // 72 bytes for the 6 x 6 level and 18 for the 3 x 3 one, without the padding of surface rows.
    EXPECT_EQ(texture->GetByteSize(), 6u * 6 * 2 + 3 * 3 * 2);
    EXPECT_EQ(texture->GetFlags() & kTextureAlphaFlags, kTextureAlphaNone);
    ASSERT_EQ(texture->GetExtraBytes().GetSize(), 3);
    EXPECT_EQ(texture->GetExtraBytes()[2], 7);
    uint32_t priority = 0;
    EXPECT_EQ(texture->GetSurface()->GetSurface()->GetPriority(&priority), DD_OK);
    EXPECT_EQ(priority, kTexturePriorityInUse);

    // A loaded texture stays as it is; unloaded, a shorter block replaces the longer.
    const std::vector<uint8_t> plain = MakeMmp(4, 4, 1, 0x5650);
    // The answer is 1 although the new image is not taken, as the width of 6 shows.
    EXPECT_EQ(texture->LoadMMP(world.device.Get(), plain.data(), plain.size(), 0), 1);
    EXPECT_EQ(texture->GetWidth(), 6u);
    texture->Unload();
    // Unloading drops the extra block along with the picture, so a following image without one
    // leaves none behind.
    EXPECT_EQ(texture->GetExtraBytes().GetSize(), 0);
    ASSERT_EQ(texture->LoadMMP(world.device.Get(), plain.data(), plain.size(), 0), 1);
    EXPECT_EQ(texture->GetWidth(), 4u);
    EXPECT_EQ(texture->GetExtraBytes().GetSize(), 0);
}

TEST(Texture, CompressedPicturesDecodeIntoTheirChannelLayout) {
    struct Case {
        const char* what;
        uint32_t format, layout;
        PixelFormat expected;
        int32_t index;  // the processor's decode that gives the pixels; -1: decoded then repacked
    };
    // In the first four cases the expected pixels come straight from one decode. The last has none
    // that goes to 4-4-4-4, so its pixels are decoded to 1-5-5-5 first and then repacked.
    const Case cases[] = {
        {"DXT1 as 5-6-5", kMmpFormatDxt1, 0x5650, formats::kRGB565, kDecodeDxt1To565},
        {"DXT1 as 5-5-5-1", kMmpFormatDxt1, 0x5551, formats::kARGB1555, kDecodeDxt1To1555},
        {"DXT3 as 4-4-4-4", kMmpFormatDxt3, 0x4444, formats::kARGB4444, kDecodeDxt3To4444},
        {"DXT5 as 4-4-4-4", kMmpFormatDxt5, 0x4444, formats::kARGB4444, kDecodeDxt5To4444},
        {"DXT1 as 4-4-4-4", kMmpFormatDxt1, 0x4444, formats::kARGB4444, -1},
    };
    for (const Case& c : cases) {
        TextureWorld world;
        const std::vector<uint8_t> image = MakeMmp(16, 8, 2, c.format, c.layout, {}, NoiseByte);
        world.WriteArchive({{"c.mmp", image}});
        world.Start();
        CTexture* texture = world.manager->GetLoadedTexture(kTextureKindObject, "c");
        ASSERT_TRUE(texture->IsLoaded()) << c.what;
        EXPECT_EQ(texture->GetPixelFormat(), c.expected) << c.what;
        const std::vector<uint32_t> pixels = LevelPixels(texture);
        ASSERT_EQ(pixels.size(), 128u) << c.what;
        CGraphicsProcessor processor;
        std::vector<uint16_t> expected(128);
        const uint8_t* blocks = image.data() + kMmpHeaderSize;
        // The image has no extra bytes, so the blocks follow the header directly. The length
        // passed covers both levels, but only the 16 x 8 pixels of the first are decoded.
        processor.DecodeBlocks(expected.data(), blocks, image.size() - kMmpHeaderSize,
                               c.index >= 0 ? c.index : kDecodeDxt1To1555, 16, 8);
        for (size_t i = 0; i < 128; ++i) {
            uint32_t want = expected[i];
            if (c.index < 0) {
                CPixelFormatInfo from, to;
                from.Analyse(&formats::kARGB1555);
                to.Analyse(&formats::kARGB4444);
                // Unpacking from one layout and packing into the other repeats pixel by pixel what
                // loading has to do in this case.
                want = to.Pack(from.Unpack(want));
            }
            ASSERT_EQ(pixels[i], want) << c.what << " pixel " << i;
        }
        // The size counts decoded pixels at 2 bytes each: 256 for level 0 and 64 for level 1,
        // whatever the blocks took in the file.
        EXPECT_EQ(texture->GetByteSize(), 16u * 8 * 2 + 8 * 4 * 2) << c.what;
    }
}

TEST(Texture, ADeviceWithTheCompressedFormatTakesTheBlocksAsTheyAre) {
    TextureWorld world(HardwareWithDxt1());
    const std::vector<uint8_t> image = MakeMmp(16, 16, 3, kMmpFormatDxt1, 0x5650, {}, NoiseByte);
    world.WriteArchive({{"c.mmp", image}});
    world.Start();
    CTexture* texture = world.manager->GetLoadedTexture(kTextureKindObject, "c");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetPixelFormat().fourCC, MakeFourCC('D', 'X', 'T', '1'));
    const SurfaceView top = texture->GetSurface()->GetSurface()->View();
    // A DXT1 block is 8 bytes for 4 x 4 pixels. The top level has 16 blocks, hence the 128 bytes
    // compared.
    EXPECT_EQ(std::memcmp(top.bits, image.data() + kMmpHeaderSize, 128), 0);
    // 16, 4 and 1 blocks: here the size counts the compressed bytes as they are stored.
    EXPECT_EQ(texture->GetByteSize(), 128u + 32 + 8);
}

TEST(Texture, ThirtyTwoBitPicturesLandInFourFourFourFourWithout8888) {
    TextureWorld world(HardwareWithout8888());
    const std::vector<uint8_t> image = gfx_test::MakePicture(4, 4, [](uint32_t x, uint32_t y) {
        // Alpha is 0x80, red grows with x, green with y, and blue is fixed at 0x3C.
        return 0x80000000u | (x * 0x40) << 16 | (y * 0x40) << 8 | 0x3C;
    });
    world.WriteArchive({{"big.mmp", image}});
    world.Start();
    CTexture* texture = world.manager->GetLoadedTexture(kTextureKindObject, "big");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetPixelFormat(), formats::kARGB4444);
    const std::vector<uint32_t> pixels = LevelPixels(texture);
    // Each channel keeps its upper four bits without rounding, so blue 0x3C becomes 3 and not 4.
    EXPECT_EQ(pixels[0], 0x8003u);
    // The pixel at x = 3, y = 2 has red 0xC0 and green 0x80, which gives C and 8.
    EXPECT_EQ(pixels[4 * 2 + 3], 0x8C83u);
    // The class follows the picture's own 8 alpha bits, not the 4 that the surface can hold.
    EXPECT_EQ(texture->GetFlags() & kTextureAlphaFlags, kTextureAlpha8);
    EXPECT_EQ(texture->GetByteSize(), 4u * 4 * 2);
}

TEST(Texture, AlphaBitsClassifyTheTexture) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, kTextureAlphaNone}, {1, kTextureAlpha1}, {4, kTextureAlpha4}, {8, kTextureAlpha8}, {3, 0}};
    TextureWorld world;
    world.Start();
    for (const auto& [bits, flag] : cases) {
        std::vector<uint8_t> image = MakeMmp(4, 4, 1, 0x5650);
        SMmpHeader header = SMmpHeader::Load(image.data());
        // Only the header's alpha count changes. The pixels stay 5-6-5, so the image keeps a valid
        // length.
        header.alpha.bits = bits;
        header.Store(image.data());
        // Each case needs its own name, because the same name would return the texture loaded
        // before, and that one ignores a new image.
        CTexture* texture = FormattedTexture(world, kTextureFormat565, "alpha" + std::to_string(bits));
        // All alpha flags are set beforehand, so the load has to clear the old ones and not just
        // add its own.
        texture->SetFlags(texture->GetFlags() | kTextureAlphaFlags);
        ASSERT_EQ(texture->LoadMMP(world.device.Get(), image.data(), image.size(), 0), 1);
        EXPECT_EQ(texture->GetFlags() & kTextureAlphaFlags, flag) << bits;
    }
}

TEST(Texture, DamagedImagesLeaveTheTextureUnloaded) {
    TextureWorld world;
    world.Start();
    WarningLog log;
    std::vector<uint8_t> image = MakeMmp(8, 8, 1, 0x5650);
    // One missing byte at the very end is enough for the image to be refused.
    image.pop_back();
    CTexture* texture = FormattedTexture(world, kTextureFormat565);
    EXPECT_EQ(texture->LoadMMP(world.device.Get(), image.data(), image.size(), 0), 0);
    EXPECT_FALSE(texture->IsLoaded());
    // The failed load must not leave a surface behind.
    EXPECT_EQ(texture->GetSurface(), nullptr);
    EXPECT_TRUE(log.Has("CTexture::LoadMMP.\n Texture \"t\" is damaged.\n"));
}

TEST(Texture, MutatedImagesNeverReadPastTheirEnd) {
    TextureWorld world(HardwareWithDxt1());
    world.Start();
    WarningLog quiet;
    // The fixed seed makes every run edit the same bytes, so a failing round can be repeated.
    std::mt19937 random(39);
    const std::vector<std::pair<std::vector<uint8_t>, uint32_t>> seeds = {
        {MakeMmp(32, 32, 6, 0x5650, 0, {1, 2, 3, 4}), kTextureFormat565},
        {MakeMmp(16, 8, 3, kMmpFormatDxt1, 0x5551, {}, NoiseByte), kTextureFormat1555},
        {MakeMmp(16, 16, 3, kMmpFormatDxt1, 0x5650, {}, NoiseByte), MakeFourCC('D', 'X', 'T', '1')},
        {MakeMmp(16, 16, 2, kMmpFormatDxt3, 0x4444, {}, NoiseByte), kTextureFormat4444},
        {gfx_test::MakePicture(8, 8, [](uint32_t x, uint32_t y) { return x * 0x01020304u + y; }), kTextureFormat4444},
    };
    for (int round = 0; round < 400; ++round) {
        // The five seeds take turns, which gives each of them 80 of the 400 rounds.
        const auto& [seed, key] = seeds[static_cast<size_t>(round) % seeds.size()];
        std::vector<uint8_t> image = seed;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // Header fields more often than pixels: that is where the sizes are.
            const size_t at = random() % 2 ? random() % kMmpHeaderSize : random() % image.size();
            image[at] = static_cast<uint8_t>(random());
        }
        // About one round in four also cuts the image, to anything from empty to one byte short.
        if (random() % 4 == 0) image.resize(random() % image.size());
        CTexture* texture = FormattedTexture(world, key, "fuzz");
        // The answer is not checked, since an edited image may still be valid. A round passes when
        // the calls return.
        texture->LoadMMP(world.device.Get(), image.data(), image.size(), random() % 4);
        // The next round gets the same texture again by its name, and without unloading it would
        // ignore that round's image.
        texture->Unload();
        CTexture small;
        // The small copy reads the header and the levels on a path of its own, so it gets the same
        // bytes.
        small.MakeSmallCopy(world.device.Get(), image.data(), image.size());
    }
}

TEST(Texture, AlphaPictureIsTheImageNameWithAPrefix) {
    // The prefix goes behind the last backslash, or to the front when there is none, and the case
    // of the name is kept.
    EXPECT_EQ(AlphaPicturePath("textures\\wall.bmp"), "textures\\a_wall.bmp");
    EXPECT_EQ(AlphaPicturePath(".\\textures\\sub\\Wall.bmp"), ".\\textures\\sub\\a_Wall.bmp");
    EXPECT_EQ(AlphaPicturePath("wall.bmp"), "a_wall.bmp");
}

TEST(Texture, BitmapsLoadWithTheirEightBitAlphaAndTheFirstStoredRowOnTop) {
    TextureWorld world;
    world.Start();
    // 3 x 2: rows are padded in the file; the first stored row is the bottom one.
    const std::vector<uint8_t> colours = {0, 0, 255, 0, 255, 0, 255, 0, 0,   // stored first: red, green, blue
                                          255, 255, 255, 0, 0, 0, 8, 8, 8};   // white, black, grey
    world.WriteTextureFile("wall.bmp", MakeBmp(3, 2, 24, colours));
    world.WriteTextureFile("a_wall.bmp", MakeBmp(3, 2, 8, {255, 128, 0, 16, 32, 64}));
    world.WriteTextureFile("plain.bmp", MakeBmp(3, 2, 24, colours));
    // An alpha picture of 24 bits, which the loader must turn down.
    world.WriteTextureFile("a_plain.bmp", MakeBmp(3, 2, 24, colours));
    WarningLog log;

    CTexture* wall = world.manager->GetLoadedTexture(2, "wall");  // kind 2: 1-5-5-5
    ASSERT_TRUE(wall->IsLoaded());
    EXPECT_EQ(wall->GetPixelFormat(), formats::kARGB1555);
    EXPECT_EQ(wall->GetWidth(), 3u);
    const std::vector<uint32_t> pixels = LevelPixels(wall);
    // Alpha 255 and 128 set the top bit, while 0, 16, 32 and 64 leave it clear. Red is therefore
    // 0xFC00, green 0x83E0 and blue 0x001F. Grey 8 becomes 1 in each 5-bit channel, which gives
    // 0x0421.
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFC00, 0x83E0, 0x001F, 0x7FFF, 0x0000, 0x0421}));
    EXPECT_EQ(wall->GetByteSize(), 3u * 2 * 2);

    CTexture* plain = world.manager->GetLoadedTexture(6, "plain");  // kind 6: 4-4-4-4
    ASSERT_TRUE(plain->IsLoaded());
    // With its alpha picture refused, the bitmap still loads and is fully opaque: alpha F and red
    // F.
    EXPECT_EQ(LevelPixels(plain)[0], 0xFF00u);
    EXPECT_EQ(LevelPixels(plain)[3], 0xFFFFu);
    const std::string alphaPath = world.settings.workPath + "textures\\a_plain.bmp";
    EXPECT_TRUE(log.Has("Alpha-file " + alphaPath + " must be 8bit gray instead of 24"));
}

TEST(Texture, AMissingBitmapIsAWarning) {
    TextureWorld world;
    world.Start();
    WarningLog log;
    CTexture* texture = FormattedTexture(world, kTextureFormat565);
    // A direct Load of a missing file answers 0, unlike the manager's LoadTexture, which answers 1
    // in the same situation.
    EXPECT_EQ(texture->Load(world.device.Get(), "nowhere\\none.bmp"), 0);
    EXPECT_TRUE(log.Has("CTexture::FillSurface.\n Can't Load texture nowhere\\none.bmp.\n"));
    EXPECT_FALSE(texture->IsLoaded());
}

TEST(Texture, EmptyTexturesLockForWriting) {
    TextureWorld world;
    world.Start();
    CTexture* texture = world.manager->CreateTexture(32, 16, kTextureKind4444);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetPixelFormat(), formats::kARGB4444);
    EXPECT_EQ(texture->GetByteSize(), 32u * 16 * 2);
    SurfaceDesc desc;
    texture->GetSurface()->GetSurface()->GetSurfaceDesc(&desc);
    // This bit leaves it to Direct3D to move the texture between system and video memory.
    EXPECT_EQ(desc.caps2 & DDSCAPS2_TEXTUREMANAGE, DDSCAPS2_TEXTUREMANAGE);
    SurfaceView view;
    ASSERT_EQ(texture->Lock(&view), 1);
    view.SetPixel(1, 0, 0xABCD);
    // The surface has to be unlocked again before the pixels are read back.
    texture->Unlock();
    EXPECT_EQ(LevelPixels(texture)[1], 0xABCDu);

    CTexture* shared = world.manager->GetSharedTexture();
    ASSERT_NE(shared, nullptr);
    // The shared texture is made once and then handed out again. The second request adds no
    // reference, so the count below stays 1.
    EXPECT_EQ(world.manager->GetSharedTexture(), shared);
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(shared->GetFlags() & kTextureHintFlags, kTextureHintSystemMemory);
    shared->GetSurface()->GetSurface()->GetSurfaceDesc(&desc);
    EXPECT_NE(desc.caps & DDSCAPS_SYSTEMMEMORY, 0u);
    // CreateSharedTexture gives another hint than the texture from GetSharedTexture, so the two
    // are not interchangeable.
    EXPECT_EQ(world.manager->CreateSharedTexture()->GetFlags() & kTextureHintFlags, kTextureHintShared);
}

TEST(Texture, ASmallCopyDecodesTheFirstLevelOfAtMost256) {
    const std::vector<uint8_t> image = MakeMmp(1024, 512, 3, kMmpFormatDxt1, 0x5650, {5}, NoiseByte);
    CTexture texture;
    // No device is needed, because the copy is decoded into a pixel buffer in memory and gets no
    // surface.
    ASSERT_EQ(texture.MakeSmallCopy(nullptr, image.data(), image.size()), 1);
    ASSERT_EQ(texture.GetPixelBuffer().GetSize(), 256 * 128);
    std::vector<uint16_t> expected(256 * 128);
    // The levels of 1024 x 512 and 512 x 256 are too large and are passed over at half a byte a
    // pixel, 262144 + 65536 bytes, after the single extra byte. The third level, 256 x 128, is the
    // first that fits.
    const size_t start = kMmpHeaderSize + 1 + 1024 * 512 / 2 + 512 * 256 / 2;
    // The buffer holds 1-5-5-5 pixels although the image names a 5-6-5 layout.
    CGraphicsProcessor().DecodeBlocks(expected.data(), image.data() + start, image.size() - start, kDecodeDxt1To1555,
                                      256, 128);
    EXPECT_EQ(std::memcmp(texture.GetPixelBuffer().GetData(), expected.data(), expected.size() * 2), 0);
}
