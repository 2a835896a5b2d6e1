/*
 * Finds, loads, creates and caches textures by kind and name. A lookup searches the registered
 * textures first and then the cache; loading takes pixels from a picture file or an archive and
 * needs the device given to SetDevice, which also sets the quality, the size limit and the cache
 * budget. When its last reference goes, a loaded or marked texture moves from the registry into
 * m_cache, and Reuse moves it back, with m_cachedBytes following both moves. Names of composed
 * files are kept in a list on disk, from which Create and Destroy delete those files.
 */
#include "gfx/texture_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/resource_base.h"
#include "gfx/d3d_device.h"
#include "gfx/d3d_formats.h"
#include "gfx/graphics_library.h"
#include "platform/file.h"
#include "platform/paths.h"

using namespace platform;

namespace {

// An empty path stays empty, so what is appended remains relative; a lone separator would make it
// start at the root.
std::string WithSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

// The surface hint a kind gives at registration.
uint32_t HintOfKind(int32_t kind) {
    switch (kind) {
    case kTextureKindStatic: return kTextureHintStatic;
    case kTextureKindDynamic: return kTextureHintDynamic;
    case kTextureKindDynamic2: return kTextureHintShared;
    default: return kTextureHintOpaque;
    }
}

// The device format key a BMP picture of a kind is loaded in.
uint32_t BmpFormatOfKind(int32_t kind) {
    // The choice follows the alpha a kind needs: 1-5-5-5 keeps one bit, 4-4-4-4 four bits, and
    // 5-6-5 has none.
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8: return kTextureFormat1555;
    case 6:
    case 13: return kTextureFormat4444;
    default: return kTextureFormat565;
    }
}

// The device format key of an empty texture's format number, 0 for none.
uint32_t KeyOfFormatNumber(int32_t format) {
    switch (format) {
    case kTextureKind565: return kTextureFormat565;
    case kTextureKind1555: return kTextureFormat1555;
    case kTextureKind4444: return kTextureFormat4444;
    default: return 0;
    }
}

} // namespace

// ---- MMP files in the textures folder ----

std::string CTextureManager::TextureFilePath(const std::string& name, const char* extension) const {
    // An empty answer means the name was refused; callers have to test for it before they touch
    // the disk.
    if (name.empty() || !IsConfinedPath(name)) return {};
    return ResolveGameFilePath((WithSeparator(m_settings.workPath) + "textures\\" + name + extension).c_str());
}

// Composed files have a folder apart from textures\, and DeleteComposedTextures builds its paths
// here, so a listed name doesn't lead it to a picture of the same name in textures\.
std::string CTextureManager::ComposedFilePath(const std::string& name, const char* extension) const {
    if (name.empty() || !IsConfinedPath(name)) return {};
    return ResolveGameFilePath((WithSeparator(m_settings.workPath) + "cache\\" + name + extension).c_str());
}

// True with an empty result means a readable file without an extra block; false means that the
// file is missing, short or damaged.
bool CTextureManager::ReadFileExtraBlock(const std::string& path, std::vector<uint8_t>& extra) {
    File file;
    if (path.empty() || !file.Open(path, File::kRead)) return false;
    uint8_t bytes[kMmpHeaderSize];
    if (file.Read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) return false;
    const SMmpHeader header = SMmpHeader::Load(bytes);
    const int64_t size = file.Size();
    // The header was read in full, so the size is at least kMmpHeaderSize and the subtraction
    // can't wrap. Testing before the resize keeps a damaged count from asking for gigabytes.
    if (size < 0 || uint64_t{header.extraSize} > static_cast<uint64_t>(size) - kMmpHeaderSize) return false;
    extra.resize(header.extraSize);
    return header.extraSize == 0 ||
           file.Read(extra.data(), extra.size()) == static_cast<int64_t>(extra.size());
}

// ---- Life ----

CTextureManager::~CTextureManager() {
    // The shared texture goes first because its last release can put it into the cache, which
    // ClearCache then empties. The device is let go after the cached textures have been destroyed.
    ReleaseRef(m_shared);
    m_shared = nullptr;
    ClearCache();
    m_device.Reset();
}

// 0 has two meanings: the base could not be created, or an archive is absent and the manager works
// with the others.
int CTextureManager::Create() {
    if (!CResourceManager::Create()) return 0;
    // Clears what a run that ended without Destroy left behind; its list is still on disk.
    DeleteComposedTextures();
    // A missing archive is not an error of the game (the archive reader
    // treats it as fatal, so ask first): the manager answers 0 and goes on.
    int all = 1;
    for (const char* name : kArchives) {
        const std::string archive = WithSeparator(m_settings.resourcesPath) + name;
        if (FileExists(ResolveGameFilePath(archive.c_str())))
            AddArchive(archive);
        else
            all = 0;
    }
    return all;
}

void CTextureManager::Destroy() {
    ReleaseRef(m_shared);
    m_shared = nullptr;
    ClearCache();
    DeleteComposedTextures();
    m_device.Reset();
    CResourceManager::Destroy();
}

// Whatever the kind, the instance is a CTexture; the static_casts on registered instances in the
// lookups and bulk operations rely on this.
CGameObject* CTextureManager::CreateInstant(int32_t) { return new CTexture(); }

CGameObject* CTextureManager::RegisterInstant(int32_t kind, int32_t key) {
    CGameObject* texture = CResourceManager::RegisterInstant(kind, key);
    if (texture) texture->SetFlags(texture->GetFlags() | HintOfKind(kind));
    return texture;
}

// Decides between cache and deletion once the count is 0. A texture that is neither loaded nor
// marked has nothing worth keeping and goes to the base class.
void CTextureManager::ReleaseInstant(CGameObject* instance) {
    if (!instance || instance->GetRefCount() != 0) return;
    auto* texture = dynamic_cast<CTexture*>(instance);
    // The key must still lead to this very instance. Otherwise Unregister would drop another
    // texture that has taken the key, or a texture already cached would enter the cache twice.
    const bool registered = texture && instance->GetManager() == this && FindInstance(instance->GetKey()) == instance;
    if (registered && (instance->GetFlags() & (kTextureLoaded | kTextureKeepMarks))) {
        // Leaves the registry before it enters the cache, so that a lookup can't meet it in both
        // places.
        Unregister(instance->GetKey());
        Cache(texture);
        return;
    }
    CResourceManager::ReleaseInstant(instance);
}

// Call it before loading, since without a device no texture is loaded. A null device sets the
// small-texture limit and quality 2 and leaves the cache budget as it was.
void CTextureManager::SetDevice(CD3DDevice* device) {
    m_device.Reset(device);
    if (!device) {
        m_smallTextures = 1;
        m_quality = 2;
        return;
    }
    const int32_t quality = m_settings.textureQuality;
    // Quality is the number of levels to skip: 0, 1 and 2 are taken as they are, anything else,
    // such as -1 or 7, becomes 3. FirstLevelOf later fits it to the image.
    m_quality = static_cast<uint16_t>(quality >= 0 && quality <= 2 ? quality : 3);
    d3d::DeviceDesc desc;
    const uint32_t result = device->GetD3DDevice()->GetCaps(&desc);
    if (result != d3d::kOk) ReportFatalHResult(result, "Can't get device description.\n");
    // Both sides must exceed 256; a device whose limit is exactly 256 counts as small.
    m_smallTextures = desc.maxTextureWidth > 256 && desc.maxTextureHeight > 256 ? 0 : 1;
    uint32_t total = 0, free = 0;
    device->GetDisplayDevice()->GetAvailableVidMem(DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, &total, &free);
    // A tenth of the total, not of what is free now: 64 MB of local video memory, 67108864 bytes,
    // gives a budget of 6710886.
    m_cacheBudget = total / 10;
}

STextureLoadOptions CTextureManager::GetLoadOptions() const {
    return {m_smallTextures != 0, m_settings.mipmapping != 0};
}

// Falls back to the global processor, so skins can be composed with no device set.
IGraphicsProcessor* CTextureManager::Processor() const {
    return m_device && m_device->GetGraphicsProcessor() ? m_device->GetGraphicsProcessor() : ::GetGraphicsProcessor();
}

// ---- Lookup ----

CTexture* CTextureManager::NewTexture(int32_t kind) { return static_cast<CTexture*>(RegisterInstant(kind, -1)); }

// Finds or registers, but doesn't load: a new texture comes back with its name and no pixels.
CTexture* CTextureManager::GetTexture(int32_t kind, const std::string& name) {
    if (CTexture* found = FindTexture(kind, name)) return found;
    CTexture* texture = NewTexture(kind);
    if (texture) texture->SetName(name);
    return texture;
}

// A null kind matches any kind. Names are compared exactly, case included, and no reference is
// added for the caller.
CTexture* CTextureManager::FindRegistered(const std::string& name, const int32_t* kind) {
    CInstanceIterator walk;
    for (CGameObject* instance = walk.First(this); instance; instance = walk.Next()) {
        auto* texture = static_cast<CTexture*>(instance);
        if ((!kind || texture->GetTypeCode() == *kind) && texture->Name() == name) return texture;
    }
    return nullptr;
}

// A hit in the cache is registered again before it is returned. Reuse erases the list place, so
// the loop must end there.
CTexture* CTextureManager::FindTexture(int32_t kind, const std::string& name) {
    if (CTexture* found = FindRegistered(name, &kind)) return found;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if ((*it)->GetTypeCode() == kind && (*it)->Name() == name) return Reuse(it);
    return nullptr;
}

CTexture* CTextureManager::FindTexture(const std::string& name) {
    if (CTexture* found = FindRegistered(name, nullptr)) return found;
    return TakeCached(name);
}

// A texture found by name is returned as it is, even if its kind differs or it isn't loaded; a
// load is tried just for a new one. Should registration give null, LoadTexture turns it away with
// a warning.
CTexture* CTextureManager::GetLoadedTexture(int32_t kind, const std::string& name) {
    if (CTexture* found = FindTexture(name)) return found;
    CTexture* texture = GetTexture(kind, name);
    LoadTexture(texture);
    return texture;
}

// ---- Loading ----

namespace {

// The first level a quality skips to, at most the image's last level.
uint32_t FirstLevelOf(const SMmpHeader& header, uint16_t quality) {
    // Quality 3 on an image of 2 levels gives level 1. The test for 0 levels comes first because
    // levels - 1 would wrap.
    return header.levels == 0 ? 0 : std::min<uint32_t>(quality, header.levels - 1);
}

} // namespace

namespace {

// The two answers every load gives before it looks for pixels: 0 for no
// texture or no device, 1 for a loaded texture; -1 to go on.
int LoadPrelude(const CTexture* texture, bool hasDevice) {
    if (!texture) {
        TraceWarning("CTextureManager::LoadTexture.\n Can't load texture to NULL pointer.\n");
        return 0;
    }
    if (texture->IsLoaded()) {
        TraceWarning("Load already loaded texture \"%s\".\n", texture->Name().c_str());
        return 1;
    }
    return hasDevice ? -1 : 0;
}

} // namespace

// The sources are tried in order and the first one present decides; if its load fails, later ones
// aren't tried.
int CTextureManager::LoadTexture(CTexture* texture) {
    if (const int answer = LoadPrelude(texture, m_device.Get() != nullptr); answer >= 0) return answer;
    const std::string& name = texture->Name();
    CD3DDevice* device = m_device.Get();

    // 1. A BMP picture in the textures folder.
    if (const std::string bmp = TextureFilePath(name, ".bmp"); !bmp.empty() && FileExists(bmp)) {
        PixelFormat format;
        if (!device->GetTextureFormat(BmpFormatOfKind(texture->GetTypeCode()), &format))
            ReportFatalError("CTextureManager::LoadTexture.\n Can't find desired texture format %d for texture \"%s\".\n",
                             0, name.c_str());
        texture->SetPixelFormat(format);
        // The path goes over with its backslashes, because the alpha picture's name is built from
        // what follows the last one: textures\face.bmp pairs with textures\a_face.bmp.
        return texture->Load(device, WithSeparator(m_settings.workPath) + "textures\\" + name + ".bmp");
    }

    // 2. The archives' MMP entry.
    int32_t size = 0;
    if (const uint8_t* image = GetEntry(name + ".mmp", size)) {
        // The image is read in place, so the entry is released after the load. Archive pictures
        // alone may fall back to 4-4-4-4; for the files below, a format the device lacks is fatal.
        const int result = LoadImage(texture, image, size > 0 ? static_cast<size_t>(size) : 0, true);
        ReleaseEntry(image);
        return result;
    }

    // 3. An MMP file in the textures folder, then a composed one in the cache.
    std::vector<uint8_t> file;
    if (const std::string mmp = TextureFilePath(name, ".mmp"); !mmp.empty() && ReadWholeFile(mmp, file))
        return LoadImage(texture, file.data(), file.size(), false);
    if (const std::string mmp = ComposedFilePath(name, ".mmp"); !mmp.empty() && ReadWholeFile(mmp, file))
        return LoadImage(texture, file.data(), file.size(), false);

    TraceWarning("CTextureManager::LoadTexture.\n Can't find texture \"%s\"\n", name.c_str());
    // A missing picture is a warning and still answers 1, so the answer doesn't prove that pixels
    // are there; IsLoaded does. ReloadAll therefore doesn't count it as a failure.
    return 1;
}

// Looks for an MMP file in the one directory and nowhere else. The directory is joined to the name
// as it stands, so it must end with a separator.
int CTextureManager::LoadTexture(CTexture* texture, const std::string& directory) {
    if (const int answer = LoadPrelude(texture, m_device.Get() != nullptr); answer >= 0) return answer;
    const std::string& name = texture->Name();
    std::vector<uint8_t> file;
    if (!IsConfinedPath(name) ||
        !ReadWholeFile(ResolveGameFilePath((directory + name + ".mmp").c_str()), file)) {
        TraceWarning("CTextureManager::LoadTexture.\n Can't find texture \"%s\" in directory \"%s\"\n", name.c_str(),
                     directory.c_str());
        return 1;
    }
    return LoadImage(texture, file.data(), file.size(), false);
}

int CTextureManager::LoadImage(CTexture* texture, const uint8_t* image, size_t size, bool fallback4444) {
    if (size < kMmpHeaderSize) {
        TraceWarning("CTexture::LoadMMP.\n Texture \"%s\" is damaged.\n", texture->Name().c_str());
        return 0;
    }
    const SMmpHeader header = SMmpHeader::Load(image);
    PixelFormat format;
    bool found = m_device->FindTextureFormat(header.format, header.red.bits, header.green.bits, header.blue.bits,
                                             header.alpha.bits, &format);
    // A device without 8-8-8-8 textures takes the archives' 32-bit pictures as 4-4-4-4.
    if (!found && fallback4444 && header.format == kTextureFormat8888)
        found = m_device->GetTextureFormat(kTextureFormat4444, &format);
    if (!found)
        ReportFatalError("CTextureManager::LoadTexture.\n Can't find texture format for texture \"%s\".\n",
                         texture->Name().c_str());
    // The pixel format has to be set before LoadMMP, which chooses between copy, conversion and
    // decoding by comparing it with the image's format.
    texture->SetPixelFormat(format);
    return texture->LoadMMP(m_device.Get(), image, size, FirstLevelOf(header, m_quality));
}

// ---- Made textures ----

CTexture* CTextureManager::CreateTexture(int32_t width, int32_t height, int32_t format) {
    // The format number serves as the texture's kind too, so later lookups by kind find it under
    // that number.
    CTexture* texture = NewTexture(format);
    if (!texture) return nullptr;
    texture->SetSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const uint32_t key = KeyOfFormatNumber(format);
    PixelFormat pixelFormat;
    if (!m_device || !key || !m_device->GetTextureFormat(key, &pixelFormat))
        ReportFatalError("Can't find texture format %d.\n", format);
    texture->SetPixelFormat(pixelFormat);
    // The sizes are tested as signed numbers first; a negative one would turn into a huge unsigned
    // size in the header.
    if (width <= 0 || height <= 0 ||
        !texture->CreateEmpty(m_device.Get(), MakeMmpHeader(static_cast<uint32_t>(width),
                                                            static_cast<uint32_t>(height), 1, key, 0))) {
        // Nobody holds the new texture yet. Taking and dropping one reference brings the count
        // back to 0 and sends the texture down the normal release path instead of leaving it
        // registered.
        texture->AddRef();
        texture->Release();
        return nullptr;
    }
    return texture;
}

CTexture* CTextureManager::MakeSharedTexture(uint32_t hint) {
    CTexture* texture = NewTexture(kTextureKindShared);
    if (!texture) return nullptr;
    texture->SetSize(64, 64);
    PixelFormat format;
    if (!m_device || !m_device->GetTextureFormat(kTextureFormat4444, &format))
        ReportFatalError("Can't find texture format %d.\n", kTextureKind4444);
    texture->SetPixelFormat(format);
    // Registration has already set a hint from the kind, so the hint bits are cleared first. This
    // must come before CreateEmpty, which builds the surface description from the flags.
    texture->SetFlags((texture->GetFlags() & ~kTextureHintFlags) | hint);
    texture->CreateEmpty(m_device.Get(), MakeMmpHeader(64, 64, 1, kTextureFormat4444, 0));
    return texture;
}

CTexture* CTextureManager::CreateSharedTexture() { return MakeSharedTexture(kTextureHintShared); }

// Made on first use and then the same texture for all callers. The manager holds a reference of
// its own until Destroy, so a caller giving back its own reference doesn't end it.
// CreateSharedTexture makes a new one per call and keeps none.
CTexture* CTextureManager::GetSharedTexture() {
    if (!m_shared) {
        m_shared = MakeSharedTexture(kTextureHintSystemMemory);
        if (m_shared) m_shared->AddRef();
    }
    return m_shared;
}

// Without a device the texture comes back registered but with no surface. Otherwise format and
// size are read back from the finished surface, so they describe what the device made and not what
// was asked for.
CTexture* CTextureManager::NewSurfaceTexture(const SurfaceDesc& desc) {
    CTexture* texture = NewTexture(kTextureKindSkin);
    if (!texture || !m_device) return texture;
    texture->SetSurface(MakeTextureSurface(m_device.Get(), desc));
    PixelFormat format;
    const uint32_t result = texture->GetSurface()->GetSurface()->GetPixelFormat(&format);
    if (Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");
    texture->SetPixelFormat(format);
    texture->SetSize(static_cast<uint32_t>(texture->GetSurface()->GetWidth()),
                     static_cast<uint32_t>(texture->GetSurface()->GetHeight()));
    return texture;
}

// Looks in the textures folder first and in the archives second. The size of the result can't tell
// a missing block from an empty one, as both leave 0 bytes; the answer can.
bool CTextureManager::ReadExtraBlock(const std::string& name, CAlignedArray<uint8_t>& bytes) {
    std::vector<uint8_t> extra;
    bool found = ReadFileExtraBlock(TextureFilePath(name, ".mmp"), extra);
    if (!found) {
        int32_t size = 0;
        if (const uint8_t* image = GetEntry(name + ".mmp", size)) {
            const size_t have = size > 0 ? static_cast<size_t>(size) : 0;
            if (have >= kMmpHeaderSize) {
                const SMmpHeader header = SMmpHeader::Load(image);
                if (header.extraSize <= have - kMmpHeaderSize) {
                    extra.assign(image + kMmpHeaderSize, image + kMmpHeaderSize + header.extraSize);
                    found = true;
                }
            }
            ReleaseEntry(image);
        }
    }
    bytes.SetSize(found ? static_cast<int32_t>(extra.size()) : 0);
    // Skipped for an empty block, where either pointer may be null.
    if (found && !extra.empty()) std::memcpy(bytes.GetData(), extra.data(), extra.size());
    return found;
}

// ---- Bulk operations ----

int CTextureManager::LoadAll() {
    CInstanceIterator walk;
    for (CGameObject* instance = walk.First(this); instance; instance = walk.Next())
        LoadTexture(static_cast<CTexture*>(instance));
    return 1;
}

// Drops one reference per registered texture; one that is held more often stays registered. Cached
// textures aren't visited.
void CTextureManager::ReleaseAll() {
    CInstanceIterator walk;
    for (CGameObject* instance = walk.First(this); instance; instance = walk.Next()) instance->Release();
}

bool CTextureManager::ReloadAll() {
    bool all = true;
    auto reload = [this, &all](CTexture* texture) {
        // The flag must go first, or LoadPrelude would answer 1 for a loaded texture and leave its
        // old pixels.
        texture->SetFlags(texture->GetFlags() & ~kTextureLoaded);
        if (!LoadTexture(texture)) all = false;
    };
    CInstanceIterator walk;
    for (CGameObject* instance = walk.First(this); instance; instance = walk.Next())
        reload(static_cast<CTexture*>(instance));
    // Cached textures are reloaded too, since a later lookup may hand them out again without a
    // load.
    for (CTexture* texture : m_cache) reload(texture);
    return all;
}

// ---- The cache ----

void CTextureManager::Cache(CTexture* texture) {
    // New arrivals go to the back, so the front is the texture that has been cached longest. The
    // low priority lets Direct3D evict cached surfaces before those in use.
    m_cache.push_back(texture);
    m_cachedBytes += static_cast<int32_t>(texture->GetByteSize());
    texture->SetPriority(kTexturePriorityCached);
}

// Takes the texture out of the cache and registers it again; the given place is invalid
// afterwards. It goes back under its old key if that is still free.
CTexture* CTextureManager::Reuse(std::list<CTexture*>::iterator place) {
    CTexture* texture = *place;
    m_cache.erase(place);
    m_cachedBytes -= static_cast<int32_t>(texture->GetByteSize());
    if (!FindInstance(texture->GetKey())) {
        SetInstance(texture->GetKey(), texture);
    } else {
        // Its key went to another texture meanwhile: a fresh one.
        texture->SetManager(nullptr);
        CBaseManager::RegisterInstant(static_cast<CGameObject*>(texture));
    }
    texture->SetPriority(kTexturePriorityInUse);
    return texture;
}

// Ends the texture for good, so pointers to it are dead afterwards. The list place is invalid too,
// and a caller that walks the list must step on beforehand.
void CTextureManager::DeleteCached(std::list<CTexture*>::iterator place) {
    CTexture* texture = *place;
    m_cache.erase(place);
    m_cachedBytes -= static_cast<int32_t>(texture->GetByteSize());
    texture->Destroy();
    texture->SetManager(nullptr);
    delete texture;
}

// Deletes from the front, longest cached first, until the total is within the budget; an exact fit
// stays. With a budget of 6000000 and three textures of 2500000 bytes, one goes and 5000000
// remain.
void CTextureManager::TrimCache() {
    while (!m_cache.empty() && int64_t{m_cachedBytes} > int64_t{m_cacheBudget}) DeleteCached(m_cache.begin());
}

void CTextureManager::ClearCache() {
    while (!m_cache.empty()) DeleteCached(m_cache.begin());
    m_cachedBytes = 0;
}

void CTextureManager::PurgeCache(uint32_t stamp) {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // Taken before DeleteCached erases the current place; in a std::list the other places stay
        // valid.
        auto next = std::next(it);
        // Unsigned arithmetic makes one test of two: stamps from stamp to stamp + 15 stay, others
        // go. With stamp 100, 110 gives 10 and stays, 116 gives 16 and goes, 90 wraps to
        // 4294967286 and goes.
        if ((*it)->GetStamp() - stamp > 15) DeleteCached(it);
        it = next;
    }
}

// Just looks: the texture stays in the cache, which may delete it at the next trim or purge.
// TakeCached is the one that takes it out.
CTexture* CTextureManager::FindCached(int32_t kind) {
    for (CTexture* texture : m_cache)
        if (texture->GetTypeCode() == kind) return texture;
    return nullptr;
}

CTexture* CTextureManager::FindCached(int32_t kind, const std::string& name) {
    for (CTexture* texture : m_cache)
        if (texture->GetTypeCode() == kind && texture->Name() == name) return texture;
    return nullptr;
}

CTexture* CTextureManager::TakeCached(const std::string& name) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if ((*it)->Name() == name) return Reuse(it);
    return nullptr;
}

// ---- Composed skins on disk ----

namespace {

// The names of the composer's list, one a line.
std::vector<std::string> ListedNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line break. "a\r\nb" gives the names a and b; blank lines are
        // dropped.
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

} // namespace

void CTextureManager::DeleteComposedTextures() {
    const std::string list = ComposedFilePath(kComposedList, "");
    std::string text;
    if (list.empty() || !ReadWholeFile(list, text)) return;
    for (const std::string& name : ListedNames(text)) {
        const std::string path = ComposedFilePath(name, ".mmp");
        if (path.empty()) continue;
        std::error_code ec;
        // remove answers false without an error for a file that is already gone, which needs no
        // warning.
        if (!std::filesystem::remove(path, ec) && ec)
            TraceWarning("Can't delete file \"%s\" due to %d.\n", path.c_str(), ec.value());
    }
    std::error_code ec;
    // The list goes last, so if the work is cut short, the next run still finds the names.
    std::filesystem::remove(list, ec);
}

void CTextureManager::NoteComposed(const std::string& name) {
    const std::string list = ComposedFilePath(kComposedList, "");
    // The cache folder is made with the first composition.
    std::error_code made;
    if (!list.empty()) std::filesystem::create_directories(std::filesystem::path(list).parent_path(), made);
    std::string text;
    ReadWholeFile(list, text);
    for (const std::string& listed : ListedNames(text))
        if (listed == name) return;
    // Without the break a new name would join an unfinished last line: "a" and "b" would become
    // "ab", and neither file would be found for deletion.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += name + '\n';
    // A failure is just a warning: the texture can still be written and used, but later clean-ups
    // won't know of it.
    if (!WriteWholeFile(list, text))
        TraceWarning("Can't note composed texture \"%s\" in \"%s\".\n", name.c_str(), list.c_str());
}
