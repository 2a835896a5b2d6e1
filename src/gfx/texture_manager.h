#pragma once
// CTextureManager: the one manager of every texture. It hands textures out by
// kind and name, finds their pixels (a BMP in the work folder's "textures"
// folder, an MMP in the texture archives, or a loose MMP in that folder, among
// them the skins the layer composition writes), keeps released textures in a
// cache bounded by a tenth of the card's texture memory, reloads every texture
// after the display comes back, and writes and deletes composed skins.
//
// Names are compared with case (Wall and wall are two textures). Names are
// confined to the textures folder: a name that would leave it finds no file.
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/resource_manager.h"
#include "gfx/dx_holder.h"
#include "gfx/texture.h"

class CD3DDevice;
class IGraphicsProcessor;

constexpr int32_t kTextureManagerClassId = 38;

// Texture kinds (the instance class id a texture is registered under).
constexpr int32_t kTextureKindObject = 6;
constexpr int32_t kTextureKindTerrain = 11;
constexpr int32_t kTextureKind565 = 30;
constexpr int32_t kTextureKind1555 = 32;
constexpr int32_t kTextureKind4444 = 33;
constexpr int32_t kTextureKindShared = 37;
constexpr int32_t kTextureKindSkin = 61;
constexpr int32_t kTextureKindStatic = 62;
constexpr int32_t kTextureKindDynamic = 63;
constexpr int32_t kTextureKindDynamic2 = 64;

// The settings the manager reads: the folders it builds file names from
// (each with or without a trailing separator), "TextureQuality" (mip levels
// that loading skips: 0, 1, 2, any other value 3) and "Mipmapping".
struct STextureSettings {
    std::string workPath = ".\\";
    std::string resourcesPath = ".\\res\\";
    int32_t textureQuality = 1;
    int32_t mipmapping = 0;
};

// What a composition paints: the key that names it (compared byte for byte
// with the key a composed file carries), the layer pictures' full archive
// entry names in painting order, and the side of the square canvas (every
// layer picture has that size).
struct SLayerSet {
    std::vector<uint8_t> key;
    std::vector<std::string> layers;
    int32_t size = 0;
};

class CTextureManager : public CResourceManager {
public:
    // The texture archives, opened in this order from the resources folder.
    static constexpr const char* kArchives[3] = {"textures.res", "redress.res", "menus.res"};
    // The list of the skins the composer wrote, kept beside them in the work
    // folder's cache; DeleteComposedTextures deletes what it names.
    static constexpr const char* kComposedList = "composed.lst";

    CTextureManager() = default;
    ~CTextureManager() override;

    // Set before Create.
    void SetSettings(const STextureSettings& settings) { m_settings = settings; }
    const STextureSettings& GetSettings() const { return m_settings; }

    // The base create, the deletion of composed skins, then the three
    // archives; 1 only when all three opened (missing ones are skipped).
    int Create() override;
    // Releases the shared texture, deletes every cached texture, deletes the
    // composed skins, drops the device, then the base teardown.
    void Destroy() override;
    const char* GetClassName() const override { return "CTextureManager"; }
    int32_t GetClassId() const override { return kTextureManagerClassId; }
    const char* GetGroupName() const { return "textures"; }

    // A new CTexture of that kind.
    CGameObject* CreateInstant(int32_t kind) override;
    // The base registration, then the kind's surface hint: 62 static, 63 and
    // 64 dynamic, every other kind opaque.
    CGameObject* RegisterInstant(int32_t kind, int32_t key) override;
    using CBaseManager::RegisterInstant;
    // At reference count 0: a registered texture that is loaded or carries a
    // keep mark goes to the cache (its surface priority 0); any other is
    // destroyed and pooled.
    void ReleaseInstant(CGameObject* instance) override;

    // Holds the device (none: small textures, quality 2), reads the quality
    // setting, the device's largest texture and the card's texture memory
    // (the cache budget is a tenth of the total).
    void SetDevice(CD3DDevice* device);
    CD3DDevice* GetDevice() const { return m_device.Get(); }

    // The texture of that kind and name, else a new one named so (no pixels).
    CTexture* GetTexture(int32_t kind, const std::string& name);
    CTexture* NewTexture(int32_t kind);
    // Registered textures first, then the cache (a cached texture found is
    // taken back out of it); null when absent.
    CTexture* FindTexture(int32_t kind, const std::string& name);
    CTexture* FindTexture(const std::string& name);
    // FindTexture by name, else GetTexture and LoadTexture.
    CTexture* GetLoadedTexture(int32_t kind, const std::string& name);
    // Finds and loads the texture's pixels: the BMP of the textures folder,
    // the archives' MMP entry, the textures folder's MMP. 0 for no texture
    // or no device; 1 also when the texture is found nowhere (it stays
    // unloaded; a warning says so).
    int LoadTexture(CTexture* texture);
    // Only the file named by the directory, the name and ".mmp".
    int LoadTexture(CTexture* texture, const std::string& directory);

    // An empty texture of kind and format 30 (5-6-5), 32 (1-5-5-5) or 33
    // (4-4-4-4); null when its surface cannot be made.
    CTexture* CreateTexture(int32_t width, int32_t height, int32_t format);
    // 64 x 64 4-4-4-4 textures of kind 37: a new one with the dynamic hint,
    // and the one the manager holds (a system-memory surface).
    CTexture* CreateSharedTexture();
    CTexture* GetSharedTexture();
    // A texture of kind 61 over a new surface made from the description.
    CTexture* NewSurfaceTexture(const platform::SurfaceDesc& desc);

    // The archives' entry (an MMP image in memory); release it with ReleaseEntry.
    const uint8_t* ReadEntry(const std::string& name, int32_t& size) { return GetEntry(name, size); }
    // The extra block of the textures folder's MMP of that name, else of the
    // archives' entry; false (array emptied) when neither exists.
    bool ReadExtraBlock(const std::string& name, CAlignedArray<uint8_t>& bytes);

    // LoadTexture for every registered texture; answers 1.
    int LoadAll();
    // One Release on every registered texture.
    void ReleaseAll();
    // Every registered, then every cached texture loaded again; true when
    // every load answered nonzero.
    bool ReloadAll();
    // Deletes the oldest cached textures until the cached bytes are within budget.
    void TrimCache();
    // Deletes every cached texture.
    void ClearCache();
    // Deletes the cached textures whose stamp is more than 15 behind `stamp`.
    void PurgeCache(uint32_t stamp);
    // A cached texture, left in the cache; and one taken out by name.
    CTexture* FindCached(int32_t kind);
    CTexture* FindCached(int32_t kind, const std::string& name);
    CTexture* TakeCached(const std::string& name);
    // Deletes the skins the composer wrote into the cache (the files named
    // by its list, then the list).
    void DeleteComposedTextures();
    void OnMovieStart() {}

    // Composition (texture_composer.cpp). Makes sure a composed texture for
    // the layer set exists in the work folder's cache and stores in `resultName`
    // the name it lies under (the name, or the alternative name when a file
    // of that name carries the key or the name has no file). 1 when such a
    // file exists or was written; 0 for no layer or no layer picture found.
    int ComposeLayers(std::string& resultName, const SLayerSet& layers, const std::string& name,
                      const std::string& alternative, int32_t levels, uint32_t fill, uint32_t format);
    // Paints every layer picture that exists onto the canvas (size x size
    // 0xAARRGGBB pixels); answers the number painted. A picture of another
    // size is fatal.
    int ApplyLayers(uint32_t* canvas, const std::vector<std::string>& layers, int32_t size);
    // The composition as a single-level "PNT2" layer picture; 1 when written,
    // 0 when a file with the same key exists or no layer was found.
    int ComposeLayerTexture(const SLayerSet& layers, const std::string& name, uint32_t fill);

    int32_t GetCachedBytes() const { return m_cachedBytes; }
    uint32_t GetCacheBudget() const { return m_cacheBudget; }
    void SetCacheBudget(uint32_t budget) { m_cacheBudget = budget; }
    size_t GetCacheSize() const { return m_cache.size(); }
    uint16_t GetQuality() const { return m_quality; }
    bool HasSmallTextures() const { return m_smallTextures != 0; }
    STextureLoadOptions GetLoadOptions() const;

    // The path of a file in the textures folder ("textures\" + name +
    // extension under the work path, found without regard to case); empty
    // for a name that would leave the folder.
    std::string TextureFilePath(const std::string& name, const char* extension) const;
    // The same in the work folder's "cache", where composed textures go so
    // that the shared textures folder is never written.
    std::string ComposedFilePath(const std::string& name, const char* extension) const;

private:
    void Cache(CTexture* texture);
    // Takes a texture out of the cache and registers it again.
    CTexture* Reuse(std::list<CTexture*>::iterator place);
    void DeleteCached(std::list<CTexture*>::iterator place);
    CTexture* FindRegistered(const std::string& name, const int32_t* kind);
    CTexture* MakeSharedTexture(uint32_t hint);
    IGraphicsProcessor* Processor() const;
    // Chooses the format of an MMP image (for the archives' images a device
    // without 8-8-8-8 takes them as 4-4-4-4) and loads it.
    int LoadImage(CTexture* texture, const uint8_t* image, size_t size, bool fallback4444);
    // The extra block of an MMP file (only its header and block are read);
    // false when the file does not open or is too short for them.
    static bool ReadFileExtraBlock(const std::string& path, std::vector<uint8_t>& extra);
    // Adds a composed skin's name to the composer's list.
    void NoteComposed(const std::string& name);
    bool PaintCanvas(CAlignedArray<uint32_t>& canvas, const SLayerSet& layers, uint32_t fill);

    STextureSettings m_settings;
    std::list<CTexture*> m_cache;  // oldest first
    int32_t m_cachedBytes = 0;
    uint32_t m_cacheBudget = 0;
    CTexture* m_shared = nullptr;  // one reference held
    TDXHolder<CD3DDevice> m_device;
    uint16_t m_quality = 2;
    int32_t m_smallTextures = 1;
};
