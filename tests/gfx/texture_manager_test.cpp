/*
 * Checks the texture manager from the outside: where it looks for a picture, how it registers
 * textures by kind and name, and what becomes of them once they are released. Each test first
 * writes archives and loose files into a world's folder and then starts the manager, which opens
 * the archives at that moment. Asking for a texture registers it, and loading is a separate step
 * that GetLoadedTexture joins to it. Released textures with a surface wait in a cache limited by a
 * byte budget, while those that never loaded go to a pool. Failures show up as warnings, fatal
 * texts or an unloaded texture, depending on the case.
 */
#include "gfx/texture_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/resource_base.h"
#include "gfx/dib.h"
#include "support/fatal_trap.h"
#include "texture_test_support.h"

namespace {

using namespace texture_test;
using namespace gfx_test;
using namespace platform;
namespace fs = std::filesystem;

std::vector<uint8_t> SmallBmp() {
    CDib dib;
    // The pixels are never filled in, since the tests use only the size and the format. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(dib.CreateEmpty(4, 4, 24, 0, 0, 0));
    dib.AllocateImage();
    std::vector<uint8_t> out;
    EXPECT_TRUE(dib.Write(out));
    return out;
}

uint32_t PriorityOf(CTexture* texture) {
    // If the query fails, 999 stays and the comparison in the test fails with a telling number.
    uint32_t priority = 999;
    texture->GetSurface()->GetSurface()->GetPriority(&priority);
    return priority;
}

} // namespace

TEST(TextureManager, CreateOpensTheThreeArchivesAndSetDeviceReadsTheCard) {
    TextureWorld world(HardwareWithMaxTexture(256), 7);
    world.WriteArchive({{"a.mmp", MakeMmp(4, 4, 1, 0x5650)}});
    EXPECT_EQ(world.Start(), 0);  // only "textures.res" is there
    EXPECT_EQ(world.manager->GetArchiveCount(), 1);
    // The world asked for quality 7 and the manager reports 3.
    EXPECT_EQ(world.manager->GetQuality(), 3);
    EXPECT_TRUE(world.manager->HasSmallTextures());
    // A tenth of the card's texture memory (64 MiB in the default description).
    EXPECT_EQ(world.manager->GetCacheBudget(), (64u << 20) / 10);

    TextureWorld all;
    // An archive without entries still counts as opened. Start answers 1 only here, where all
    // three files are present.
    all.WriteArchive({}, "textures.res");
    all.WriteArchive({}, "redress.res");
    all.WriteArchive({}, "menus.res");
    EXPECT_EQ(all.Start(), 1);
    EXPECT_EQ(all.manager->GetArchiveCount(), 3);
    EXPECT_EQ(all.manager->GetQuality(), 0);
    EXPECT_FALSE(all.manager->HasSmallTextures());
    // Taking the device away changes the answers at once: quality goes from 0 to 2 and small
    // textures are on.
    all.manager->SetDevice(nullptr);
    EXPECT_EQ(all.manager->GetQuality(), 2);
    EXPECT_TRUE(all.manager->HasSmallTextures());
}

TEST(TextureManager, TheBitmapComesFirstAndNamesKeepTheirCase) {
    TextureWorld world;
    world.WriteArchive({{"wall.mmp", MakeMmp(8, 8, 1, 0x5650)}});
    world.WriteTextureFile("wall.bmp", SmallBmp());
    world.Start();
    CTexture* wall = world.manager->GetLoadedTexture(kTextureKindObject, "wall");
    ASSERT_TRUE(wall->IsLoaded());
    EXPECT_EQ(wall->GetWidth(), 4u);  // the 4 x 4 bitmap, not the 8 x 8 entry
    // The kind's bitmap format (6: 4-4-4-4).
    EXPECT_EQ(wall->GetPixelFormat(), formats::kARGB4444);

    CTexture* upper = world.manager->GetLoadedTexture(kTextureKindObject, "Wall");
    EXPECT_NE(upper, wall);
    // Both names load although the files are written in lower case. The search for picture data
    // ignores case, while the register of textures keeps "wall" and "Wall" apart.
    EXPECT_TRUE(upper->IsLoaded());
    EXPECT_EQ(world.manager->FindTexture("wall"), wall);
    EXPECT_EQ(world.manager->FindTexture(kTextureKindObject, "Wall"), upper);
    // The kind is part of the identity, so the same name under another kind is not found.
    EXPECT_EQ(world.manager->FindTexture(kTextureKindTerrain, "Wall"), nullptr);
    EXPECT_EQ(world.manager->GetTexture(kTextureKindObject, "wall"), wall);
}

TEST(TextureManager, SearchOrderArchiveThenLooseFileThenAWarning) {
    TextureWorld world;
    world.WriteArchive({{"both.mmp", MakeMmp(8, 8, 1, 0x5650)}});
    world.WriteTextureFile("both.mmp", MakeMmp(16, 16, 1, 0x5650));
    world.WriteTextureFile("loose.mmp", MakeMmp(32, 32, 1, 0x4444));
    world.Start();
    WarningLog log;
    // The sides 8, 16 and 32 tell the sources apart: 8 is the archive's entry, which hides the
    // loose file of the same name.
    EXPECT_EQ(world.manager->GetLoadedTexture(kTextureKindObject, "both")->GetWidth(), 8u);
    CTexture* loose = world.manager->GetLoadedTexture(kTextureKindObject, "loose");
    EXPECT_EQ(loose->GetWidth(), 32u);
    EXPECT_EQ(loose->GetPixelFormat(), formats::kARGB4444);

    CTexture* missing = world.manager->GetTexture(kTextureKindObject, "missing");
    // The answer is 1 even though nothing was found. Callers have to ask IsLoaded, because 0 comes
    // back only for the null pointer further down.
    EXPECT_EQ(world.manager->LoadTexture(missing), 1);
    EXPECT_FALSE(missing->IsLoaded());
    EXPECT_TRUE(log.Has("CTextureManager::LoadTexture.\n Can't find texture \"missing\"\n"));
    // A second load is answered with 1 and a warning.
    EXPECT_EQ(world.manager->LoadTexture(loose), 1);
    EXPECT_TRUE(log.Has("Load already loaded texture \"loose\".\n"));
    EXPECT_EQ(world.manager->LoadTexture(nullptr), 0);
    EXPECT_TRUE(log.Has("CTextureManager::LoadTexture.\n Can't load texture to NULL pointer.\n"));

    // A name from data that would leave the textures folder finds no file there.
    world.WriteArchive({}, "unused.res");
    fs::create_directories(world.folder / "secret");
    // Both temporary vectors live until the whole expression ends, so the pointer is valid during
    // the write. The sizes agree because the same arguments give the same image.
    ASSERT_TRUE(WriteWholeFile(world.folder / "secret" / "key.mmp", MakeMmp(4, 4, 1, 0x5650).data(),
                               MakeMmp(4, 4, 1, 0x5650).size()));
    CTexture* escape = world.manager->GetTexture(kTextureKindObject, "..\\secret\\key");
    EXPECT_EQ(world.manager->LoadTexture(escape), 1);
    EXPECT_FALSE(escape->IsLoaded());

    // The directory form reads only that folder.
    CTexture* inFolder = world.manager->GetTexture(kTextureKindObject, "key");
    // The file refused above loads when its folder is named outright, which shows that the path in
    // the name was the obstacle and not the file. The folder is passed with its closing separator.
    EXPECT_EQ(world.manager->LoadTexture(inFolder, (world.folder / "secret").string() + "/"), 1);
    EXPECT_TRUE(inFolder->IsLoaded());
    CTexture* notThere = world.manager->GetTexture(kTextureKindObject, "loose2");
    EXPECT_EQ(world.manager->LoadTexture(notThere, "nowhere\\"), 1);
    EXPECT_TRUE(log.Has("CTextureManager::LoadTexture.\n Can't find texture \"loose2\" in directory \"nowhere\\\"\n"));
}

TEST(TextureManager, MissingDeviceFormatsAreFatal) {
    TextureWorld world(HardwareWithout8888());
    // The sum is 0x6550, a channel layout the device offers no format for.
    world.WriteArchive({{"odd.mmp", MakeMmp(4, 4, 1, 0x5550 + 0x1000)}});
    // A 32-bit picture as a loose file, on a device without an 8-8-8-8 format.
    world.WriteTextureFile("big.mmp", gfx_test::MakePicture(4, 4, [](uint32_t, uint32_t) { return 0xFF00FF00u; }));
    world.Start();
    EXPECT_EQ(testing_support::FatalTextOf([&] { world.manager->GetLoadedTexture(kTextureKindObject, "odd"); }),
              "CTextureManager::LoadTexture.\n Can't find texture format for texture \"odd\".\n");
    // The 4-4-4-4 stand-in is for the archives' pictures only.
    EXPECT_EQ(testing_support::FatalTextOf([&] { world.manager->GetLoadedTexture(kTextureKindObject, "big"); }),
              "CTextureManager::LoadTexture.\n Can't find texture format for texture \"big\".\n");
    // Creating an empty texture goes through the same kind of format lookup and ends just as
    // fatally.
    EXPECT_EQ(testing_support::FatalTextOf([&] { world.manager->CreateTexture(8, 8, 31); }),
              "Can't find texture format 31.\n");
}

TEST(TextureManager, ReleasedTexturesWaitInTheCacheUntilTheBudget) {
    TextureWorld world;
    world.WriteArchive({{"a.mmp", MakeMmp(64, 64, 1, 0x5650)},
                        {"b.mmp", MakeMmp(32, 32, 1, 0x5650)},
                        {"c.mmp", MakeMmp(16, 16, 1, 0x5650)}});
    world.Start();
    CTextureManager& manager = *world.manager;
    std::vector<CTexture*> textures;
    for (const char* name : {"a", "b", "c"}) {
        CTexture* texture = manager.GetLoadedTexture(kTextureKindObject, name);
        // The reference taken here is the one given back below. Dropping the last reference is
        // what moves a texture into the cache.
        texture->AddRef();
        textures.push_back(texture);
    }
    CDXDirectDrawSurface* surfaceOfA = textures[0]->GetSurface();
    for (CTexture* texture : textures) texture->Release();
    EXPECT_EQ(manager.GetCacheSize(), 3u);
    // At 2 bytes a pixel this is 8192 + 2048 + 512 = 10752 bytes.
    EXPECT_EQ(manager.GetCachedBytes(), 64 * 64 * 2 + 32 * 32 * 2 + 16 * 16 * 2);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    // Cached surfaces stay allocated but get another priority than those in use.
    EXPECT_EQ(PriorityOf(textures[0]), kTexturePriorityCached);

    // Found again without a reload: the same texture and surface, in use again.
    CTexture* again = manager.FindTexture(kTextureKindObject, "a");
    EXPECT_EQ(again, textures[0]);
    EXPECT_EQ(again->GetSurface(), surfaceOfA);
    EXPECT_TRUE(again->IsLoaded());
    EXPECT_EQ(PriorityOf(again), kTexturePriorityInUse);
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    // Finding "a" took it out of the cache, so its 8192 bytes no longer count and 2560 remain.
    EXPECT_EQ(manager.GetCachedBytes(), 32 * 32 * 2 + 16 * 16 * 2);
    // Taking and dropping a reference sends "a" back into the cache, now behind b and c.
    again->AddRef();
    again->Release();

    // Order now b, c, a: a budget that keeps one texture's worth deletes b and c.
    manager.SetCacheBudget(64 * 64 * 2);
    // Trimming starts with the texture that has waited longest. The 10752 bytes exceed the budget
    // of 8192, without b 8704 are still too many, and without c exactly 8192 remain, which is
    // allowed. The pointers to b and c must not be used from here on.
    manager.TrimCache();
    EXPECT_EQ(manager.GetCacheSize(), 1u);
    EXPECT_EQ(manager.GetCachedBytes(), 64 * 64 * 2);
    EXPECT_EQ(manager.FindCached(kTextureKindObject, "a"), textures[0]);
    EXPECT_EQ(manager.FindCached(kTextureKindObject, "b"), nullptr);
    manager.ClearCache();
    EXPECT_EQ(manager.GetCacheSize(), 0u);
    EXPECT_EQ(manager.GetCachedBytes(), 0);

    // A texture that never loaded goes to the pool instead.
    CTexture* empty = manager.GetTexture(kTextureKindObject, "never");
    empty->AddRef();
    empty->Release();
    EXPECT_EQ(manager.GetCacheSize(), 0u);
    // The pool is counted for each kind separately, and the cache does not grow.
    EXPECT_EQ(manager.GetPoolSize(kTextureKindObject), 1);
}

TEST(TextureManager, RegistrationGivesTheKindsHint) {
    TextureWorld world;
    world.Start();
    const std::pair<int32_t, uint32_t> cases[] = {{62, kTextureHintStatic},  {63, kTextureHintDynamic},
                                                  {64, kTextureHintShared},  {6, kTextureHintOpaque},
                                                  {61, kTextureHintOpaque}};
    for (const auto& [kind, hint] : cases) {
        CTexture* texture = world.manager->NewTexture(kind);
        // The mask is needed because the flags word also holds other bits, such as the alpha
        // class.
        EXPECT_EQ(texture->GetFlags() & kTextureHintFlags, hint) << kind;
        EXPECT_EQ(texture->GetTypeCode(), kind);
        EXPECT_EQ(texture->GetClassId(), kTextureClassId);
    }
}

TEST(TextureManager, ReloadAllLoadsRegisteredAndCachedTexturesAgain) {
    TextureWorld world;
    world.WriteArchive({{"a.mmp", MakeMmp(8, 8, 1, 0x5650)}, {"b.mmp", MakeMmp(8, 8, 1, 0x5650)}});
    world.Start();
    CTexture* a = world.manager->GetLoadedTexture(kTextureKindObject, "a");
    CTexture* b = world.manager->GetLoadedTexture(kTextureKindObject, "b");
    // This moves b into the cache while a stays registered, so the reload has one texture of each
    // sort to deal with.
    b->AddRef();
    b->Release();
    ASSERT_EQ(world.manager->GetCacheSize(), 1u);
    CDXDirectDrawSurface* before = a->GetSurface();
    EXPECT_TRUE(world.manager->ReloadAll());
    EXPECT_TRUE(a->IsLoaded());
    EXPECT_TRUE(b->IsLoaded());
    // The reload gives the texture a new surface, so a surface pointer kept from before must not
    // be used afterwards. The old one is only compared here.
    EXPECT_NE(a->GetSurface(), before);

    world.manager->GetTexture(kTextureKindObject, "broken");
    // The texture was registered above without loading, and its file appears only now. ReloadAll
    // tries it all the same, and three bytes cannot hold a header, so the whole call answers
    // false.
    world.WriteTextureFile("broken.mmp", {1, 2, 3});
    EXPECT_FALSE(world.manager->ReloadAll());
}

TEST(TextureManager, ExtraBlocksFromTheFolderOrTheArchives) {
    TextureWorld world;
    world.WriteArchive({{"skin.mmp", MakeMmp(4, 4, 1, 0x5650, 0, {7, 7})}, {"cut.mmp", {1, 2}}});
    world.WriteTextureFile("skin.mmp", MakeMmp(4, 4, 1, 0x5650, 0, {1, 2, 3}));
    world.Start();
    CAlignedArray<uint8_t> bytes;
    ASSERT_TRUE(world.manager->ReadExtraBlock("skin", bytes));
    // Three bytes mean the loose file was read and not the archive's two. This order is the
    // reverse of LoadTexture, where the archive comes first.
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(bytes[2], 3);
    fs::remove(world.folder / "textures" / "skin.mmp");
    ASSERT_TRUE(world.manager->ReadExtraBlock("skin", bytes));
    EXPECT_EQ(bytes.GetSize(), 2);
    // The entry exists but is shorter than a header, which is answered like a missing one.
    EXPECT_FALSE(world.manager->ReadExtraBlock("cut", bytes));
    EXPECT_FALSE(world.manager->ReadExtraBlock("none", bytes));
    EXPECT_EQ(bytes.GetSize(), 0);
}

TEST(TextureManager, SurfaceTexturesTakeTheSurfacesFormatAndSize) {
    TextureWorld world;
    world.Start();
    SurfaceDesc desc;
    // DirectDraw descriptions name their valid fields in the flags, so every field filled in below
    // needs its bit here.
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.width = 24;
    desc.height = 8;
    desc.caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.format = formats::kARGB1555;
    CTexture* texture = world.manager->NewSurfaceTexture(desc);
    EXPECT_EQ(texture->GetTypeCode(), kTextureKindSkin);
    EXPECT_EQ(texture->GetPixelFormat(), formats::kARGB1555);
    EXPECT_EQ(texture->GetWidth(), 24u);
    EXPECT_EQ(texture->GetHeight(), 8u);
}

TEST(TextureManager, TheDemoArchiveLoads) {
    TextureWorld world;
    const fs::path archive = fs::path(DM_DEMO_DATA_DIR) / "res" / "textures.res";
    ASSERT_TRUE(fs::exists(archive));
    // The copy has to be in place before Start, because that is when the archives are opened.
    fs::copy_file(archive, world.folder / "res" / "textures.res");
    world.Start();
    std::vector<uint8_t> image;
    ASSERT_TRUE(ReadWholeFile(archive, image));
    std::vector<reswriter::ArchiveListing> entries;
    std::string error;
    // The entries are listed by a separate reader, so the expected widths do not come from the
    // manager under test.
    ASSERT_TRUE(reswriter::ReadArchive(image, entries, error)) << error;
    int textures = 0, compressed = 0;
    for (const reswriter::ArchiveListing& entry : entries) {
        // The length check has to come first: for a shorter name the subtraction would wrap around
        // and substr would throw.
        if (entry.name.size() < 4 || entry.name.substr(entry.name.size() - 4) != ".mmp") continue;
        // The header is read straight from the archive's bytes at the entry's offset.
        const SMmpHeader header = SMmpHeader::Load(image.data() + entry.offset);
        if (header.format == kMmpFormatPnt2 || header.format == kMmpFormatPnt3) continue;  // layers
        CTexture* texture =
            world.manager->GetLoadedTexture(kTextureKindObject, entry.name.substr(0, entry.name.size() - 4));
        EXPECT_TRUE(texture->IsLoaded()) << entry.name;
        EXPECT_EQ(texture->GetWidth(), header.width) << entry.name;
        ++textures;
        if (IsMmpDxt(header.format)) ++compressed;
    }
    // Lower bounds keep the test from passing when the loop skipped every entry.
    EXPECT_GE(textures, 4);
    EXPECT_GE(compressed, 2);

    // Its layer pictures compose into a skin.
    std::string result;
    // These layers have a side of 128, and the four letters serve as the key. The name and the
    // alternative are the same, so the result can only be "demo_skin".
    ASSERT_EQ(world.manager->ComposeLayers(result, {{'d', 'e', 'm', 'o'}, {"skin_base.mmp", "skin_tabard.mmp"}, 128},
                                           "demo_skin", "demo_skin", 3, 0, 0x5551),
              1);
    EXPECT_TRUE(world.manager->GetLoadedTexture(kTextureKindSkin, result)->IsLoaded());
}
