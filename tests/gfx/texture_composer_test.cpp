/*
 * Checks how the texture manager paints picture layers over each other and keeps the result as a
 * file in its cache folder. Every test starts from a world whose archive holds three one-colour
 * layers, asks for a composition and then looks at the files on disk itself. The key passed in
 * with the layers is stored in the composed file and decides on a later call whether that file is
 * kept or written again. The names of written files also go on a list, and deletion works from
 * that list, on request and when another manager is created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/graphics_processor.h"
#include "gfx/texture_manager.h"
#include "support/fatal_trap.h"
#include "texture_test_support.h"

namespace {

using namespace texture_test;
namespace fs = std::filesystem;

const std::vector<uint8_t> kKey = {'s', 'k', 'i', 'n', 0, 7};

// A world whose archive holds a 256 base skin, a 256 half-transparent layer
// and a 128 layer, with the manager started.
struct Composer : TextureWorld {
    Composer() {
        WriteArchive({{"skin_00.mmp", MakeLayer(256, 0xFF204060)},
                      {"skin_01.mmp", MakeLayer(256, 0x80FFFFFF)},
                      {"small.mmp", MakeLayer(128, 0xFF000000)}});
        Start();
    }
    SLayerSet Layers(std::vector<std::string> names, std::vector<uint8_t> key = kKey) {
        return {std::move(key), std::move(names), 256};
    }
    fs::path File(const std::string& name) const { return folder / "cache" / (name + ".mmp"); }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::vector<uint8_t> bytes;
        platform::ReadWholeFile(File(name), bytes);
        return bytes;
    }
    // A file of the name carrying a key, as an earlier composition leaves it.
    void Plant(const std::string& name, std::vector<uint8_t> key) {
        // A test may plant a file before anything was composed, so the folder is made here if it
        // is not there yet.
        fs::create_directories(folder / "cache");
        const std::vector<uint8_t> bytes = MakeMmp(4, 4, 1, 0x5551, 0, std::move(key));
        // ASSERT returns from this function only, so a failed write is reported but the calling
        // test goes on.
        ASSERT_TRUE(platform::WriteWholeFile(File(name), bytes.data(), bytes.size()));
    }
};

} // namespace

TEST(TextureComposer, WritesTheKeyAndTheMipChainOnce) {
    Composer c;
    std::string result;
    ASSERT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp", "skin_01.mmp"}), "unit7", "unit7", 3, 0, 0x4444),
              1);
    EXPECT_EQ(result, "unit7");
    std::vector<uint8_t> file = c.Read("unit7");
    // The shared textures folder is never written.
    EXPECT_FALSE(fs::exists(c.folder / "textures" / "unit7.mmp"));
    // With a 6-byte key the pixels start at 76 + 6 = 82. The three levels hold 2 bytes a pixel:
    // 256 x 256 gives 131072, 128 x 128 gives 32768 and 64 x 64 gives 8192.
    ASSERT_EQ(file.size(), 76 + kKey.size() + 131072 + 32768 + 8192);
    const SMmpHeader header = SMmpHeader::Load(file.data());
    EXPECT_EQ(header, MakeMmpHeader(256, 256, 3, 0x4444, static_cast<uint32_t>(kKey.size())));
    EXPECT_TRUE(std::equal(kKey.begin(), kKey.end(), file.begin() + 76));

    // Every pixel is the white layer over the base: one colour through all levels.
    uint32_t canvas = 0;
    CGraphicsProcessor processor;
    // The bytes run blue, green, red, alpha, so these are the archive's 0xFF204060 and 0x80FFFFFF.
    // The expected pixel comes from the same painting and conversion calls on a single pixel, in
    // the same order, base first.
    const uint8_t base[4] = {0x60, 0x40, 0x20, 0xFF}, over[4] = {0xFF, 0xFF, 0xFF, 0x80};
    processor.PaintLayer(&canvas, base, 1, 1);
    processor.PaintLayer(&canvas, over, 1, 1);
    uint16_t expected = 0;
    processor.ConvertPixels(&expected, reinterpret_cast<const uint8_t*>(&canvas), kConvert4444, 1);
    // Offsets from the first pixel byte: the first pixel, the last of level 0, the last of level 1
    // and the last of the file. Pixels are stored low byte first.
    for (size_t at : {size_t{0}, size_t{131070}, size_t{131072 + 32766}, file.size() - 82 - 2})
        EXPECT_EQ(file[82 + at] | file[83 + at] << 8, expected) << at;

    // The same key again: nothing is written.
    file[200] ^= 0xFF;
    // The changed byte lies in the pixels, behind the key, so the key still matches. Had the
    // picture been composed again, this byte would be overwritten and the comparison below would
    // fail.
    ASSERT_TRUE(platform::WriteWholeFile(c.File("unit7"), file.data(), file.size()));
    // One layer is asked for instead of two, yet the old file stays: the key alone decides, so a
    // caller must change the key whenever the layers change.
    EXPECT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}), "unit7", "unit7", 3, 0, 0x4444), 1);
    EXPECT_EQ(c.Read("unit7"), file);

    // The composed file is a texture the manager finds.
    CTexture* texture = c.manager->GetLoadedTexture(kTextureKindSkin, "unit7");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_EQ(texture->GetPixelFormat(), platform::formats::kARGB4444);
}

TEST(TextureComposer, TheNameOrTheAlternativeByTheirKeys) {
    struct Case {
        const char* what;
        std::vector<uint8_t> nameKey, alternativeKey;  // empty vector with plant = false: no file
        bool nameFile, alternativeFile;
        const char* result;
        int answer;
        bool nameWritten, alternativeWritten;
    };
    // The file under the name is looked at first. In the fourth case the alternative already
    // carries the right key, but the name's file exists with another one and is rewritten. The
    // alternative is used only while the name has no file.
    const Case cases[] = {
        {"neither exists: written under the alternative", {}, {}, false, false, "alt", 1, false, true},
        {"the alternative carries the key", {}, kKey, false, true, "alt", 1, false, false},
        {"the alternative carries another key", {}, {1}, false, true, "name", 1, true, false},
        {"the name carries another key: rewritten", {1}, kKey, true, true, "name", 1, true, false},
        {"the name carries the key", kKey, {}, true, false, "name", 1, false, false},
    };
    for (const Case& k : cases) {
        Composer c;
        // Planted files are 4 x 4, so a 256 x 256 composition always changes the bytes compared
        // below.
        if (k.nameFile) c.Plant("name", k.nameKey);
        if (k.alternativeFile) c.Plant("alt", k.alternativeKey);
        const auto nameBefore = c.Read("name"), alternativeBefore = c.Read("alt");
        std::string result;
        EXPECT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}), "name", "alt", 3, 0, 0x5551), k.answer)
            << k.what;
        EXPECT_EQ(result, k.result) << k.what;
        EXPECT_EQ(c.Read("name") != nameBefore, k.nameWritten) << k.what;
        EXPECT_EQ(c.Read("alt") != alternativeBefore, k.alternativeWritten) << k.what;
    }
}

TEST(TextureComposer, NoLayersNoFile) {
    Composer c;
    c.Plant("gone", {1});
    std::string result;
    WarningLog log;
    // An empty layer list answers 0 and also removes the file already stored under the name.
    EXPECT_EQ(c.manager->ComposeLayers(result, c.Layers({}), "gone", "gone", 3, 0, 0x4444), 0);
    EXPECT_FALSE(fs::exists(c.File("gone")));
    // A layer that cannot be found is a warning, not fatal. Here it was the only one, so nothing
    // is left to write.
    EXPECT_EQ(c.manager->ComposeLayers(result, c.Layers({"absent.mmp"}), "none", "none", 3, 0, 0x4444), 0);
    EXPECT_FALSE(fs::exists(c.File("none")));
    EXPECT_TRUE(log.Has("Can't find texture \"absent.mmp\" for layer composition.\n"));
    // A name that would leave the cache is refused.
    EXPECT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}), "..\\out", "..\\out", 3, 0, 0x4444), 0);
    EXPECT_FALSE(fs::exists(c.folder / "out.mmp"));
}

TEST(TextureComposer, ALayerOfAnotherSizeIsFatal) {
    Composer c;
    std::string result;
    // The first layer has the 256 side the set asks for, and the 128 one stops the composition.
    EXPECT_EQ(testing_support::FatalTextOf([&] {
                  c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp", "small.mmp"}), "x", "x", 3, 0, 0x4444);
              }),
              "Texture \"small.mmp\" dimentions are incorrect.\n");
}

TEST(TextureComposer, LayerPicturesArePackedOnce) {
    Composer c;
    SLayerSet layers = c.Layers({"skin_00.mmp"});
    ASSERT_EQ(c.manager->ComposeLayerTexture(layers, "layer", 0), 1);
    const std::vector<uint8_t> file = c.Read("layer");
    // One level of 32-bit pixels behind the key: 76 + 6 + 262144 bytes.
    ASSERT_EQ(file.size(), 76 + kKey.size() + 256 * 256 * 4);
    const SMmpHeader header = SMmpHeader::Load(file.data());
    EXPECT_EQ(header.format, kMmpFormatPnt2);
    EXPECT_EQ(header.bitsPerPixel, 32u);
    EXPECT_EQ(header.levels, 1u);
    EXPECT_EQ(header.red, SMmpChannel{});
    // Here 0 means the file with this key was there already, while ComposeLayers answers 1 in that
    // case.
    EXPECT_EQ(c.manager->ComposeLayerTexture(layers, "layer", 0), 0);
}

TEST(TextureComposer, DeletingRemovesOnlyWhatTheComposerWrote) {
    Composer c;
    c.Plant("modders_own", {});
    std::string result;
    ASSERT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}), "a", "a", 1, 0, 0x5650), 1);
    // The new key {2} makes the composer write "a" a second time, and the list below must still
    // name it once.
    ASSERT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}, {2}), "a", "a", 1, 0, 0x5650), 1);
    ASSERT_EQ(c.manager->ComposeLayerTexture(c.Layers({"skin_01.mmp"}), "b", 0), 1);
    std::string list;
    ASSERT_TRUE(platform::ReadWholeFile(c.folder / "cache" / CTextureManager::kComposedList, list));
    EXPECT_EQ(list, "a\nb\n");
    c.manager->DeleteComposedTextures();
    EXPECT_FALSE(fs::exists(c.File("a")));
    EXPECT_FALSE(fs::exists(c.File("b")));
    EXPECT_FALSE(fs::exists(c.folder / "cache" / CTextureManager::kComposedList));
    EXPECT_TRUE(fs::exists(c.File("modders_own")));

    // Files of an earlier run go when the next manager is created.
    ASSERT_EQ(c.manager->ComposeLayers(result, c.Layers({"skin_00.mmp"}), "left", "left", 1, 0, 0x5650), 1);
    // This manager shares only the folder with the first one, so it can know of "left" only
    // through the list on disk. The settings carry the paths and have to be set before Create.
    CTextureManager next;
    next.SetSettings(c.settings);
    next.Create();
    EXPECT_FALSE(fs::exists(c.File("left")));
    EXPECT_TRUE(fs::exists(c.File("modders_own")));
    next.Destroy();
}
