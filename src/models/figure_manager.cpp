/*
 * Turns entries of the two archives into figures, bounds, bone offsets, links and tracks. Create
 * opens the archives first; after that a lookup goes either into a CFigureModel, which GetModel
 * caches, or, when the caller passes none, to a loose entry whose name is joined from its parts.
 * RegisterInstant yields the figure objects, and the loaders then unpack file data into them. The
 * makers and the client-part lookup are function statics shared by all managers, so they must be
 * installed before the figures that need them are made. Missing figure files in LoadFigureData,
 * missing links and missing menu rectangles end the program, while missing bounds, bones and
 * tracks answer 0.
 */
#include "models/figure_manager.h"

#include "core/errors.h"
#include "core/file_registry.h"
#include "gfx/transform_library.h"
#include "models/animation_node.h"
#include "models/animation_system.h"
#include "models/animation_track.h"
#include "models/figure.h"

namespace {

constexpr int32_t kInterfaceFigureClassId = 70;
constexpr int32_t kSkyFigureClassId = 32;

// Answers a reference, so SetFigureMaker writes the very slot that CreateInstant reads.
CFigureManager::FigureMaker& InterfaceFigureMaker() {
    static CFigureManager::FigureMaker maker = nullptr;
    return maker;
}

CFigureManager::FigureMaker& SkyFigureMaker() {
    static CFigureManager::FigureMaker maker = nullptr;
    return maker;
}

CFigureManager::PartManagerLookup& PartLookup() {
    static CFigureManager::PartManagerLookup lookup = nullptr;
    return lookup;
}

// Adds a backslash only where the folder does not already end in a separator: "res" gives
// "res\figures.res" and "res/" gives "res/figures.res". An empty folder leaves the bare file name.
std::string InFolder(const std::string& folder, const char* file) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + file;
}

// The eleven rectangles in the order they are read, with the text that ends
// the program when one is missing.
struct SMenuRectKey {
    int32_t index;
    const char* section;
    const char* key;
    const char* failure;
};

// The index is written out because reading order and table order differ: the escape menu's Options
// goes to slot 10 but is read before slots 8 and 9. The order of the rows decides which failure
// text appears when several rectangles are missing.
constexpr SMenuRectKey kMenuRectKeys[] = {
    {0, "MainMenu", "NewGame", "Can't get rect for MM NewGame\n"},
    {1, "MainMenu", "LoadGame", "Can't get rect for MM LoadGame\n"},
    {2, "MainMenu", "ExitGame", "Can't get rect for MM ExitGame\n"},
    {3, "MainMenu", "Options", "Can't get rect for MM Options\n"},
    {4, "MainMenu", "Credits", "Can't get rect for MM Credits\n"},
    {5, "MainMenu", "Multiplayer", "Can't get rect for MM Multiplayer\n"},
    {6, "EscMenu", "SaveGame", "Can't get rect for EM SaveGame\n"},
    {7, "EscMenu", "LoadGame", "Can't get rect for EM LoadGame\n"},
    {10, "EscMenu", "Options", "Can't get rect for EM Options\n"},
    {8, "EscMenu", "ResumeGame", "Can't get rect for EM ResumeGame\n"},
    {9, "EscMenu", "ExitMM", "Can't get rect for EM ExitMM\n"},
};

} // namespace

MenuHotRectTable& MenuHotRects() {
    static MenuHotRectTable table;
    return table;
}

CFigureManager::FigureMaker CFigureManager::SetFigureMaker(int32_t code, FigureMaker maker) {
    FigureMaker* slot = code == kInterfaceFigure ? &InterfaceFigureMaker()
                        : code == kSkyFigure     ? &SkyFigureMaker()
                                                 : nullptr;
    if (!slot) return nullptr;
    FigureMaker previous = *slot;
    *slot = maker;
    return previous;
}

// The previous lookup is handed back so that whoever replaces it can put it back later.
CFigureManager::PartManagerLookup CFigureManager::SetPartManagerLookup(PartManagerLookup lookup) {
    PartManagerLookup previous = PartLookup();
    PartLookup() = lookup;
    return previous;
}

CFigureManager::CFigureManager() { m_models.reserve(100); }

CFigureManager::~CFigureManager() {
    // Models read from the archives that the base closes after this.
    m_models.clear();
}

std::unique_ptr<CMappedResource> CFigureManager::NewArchiveReader() const {
    // A missing archive stays in the list unopened and finds nothing.
    return std::make_unique<CMappedFileResource>();
}

int CFigureManager::Create() {
    if (!CResourceManager::Create()) return 0;
    AddArchive(InFolder(m_resourcesPath, "figures.res"));
    AddArchive(InFolder(m_resourcesPath, "menus.res"));
    // This has to follow both AddArchive calls, because "menus.reg" is itself an entry of those
    // archives. A missing archive is tolerated above, but the program still ends here if
    // "menus.reg" is then not found.
    LoadMenuRects(MenuHotRects());
    return 1;
}

void CFigureManager::Destroy() {
    m_models.clear();
    CResourceManager::Destroy();
}

CGameObject* CFigureManager::CreateInstant(int32_t typeCode) {
    switch (typeCode) {
    case kSharedFigure: return new CFigureVariant2;
    case kMorphFigure: return new CMorphFigure;
    case kInterfaceFigure:
        if (FigureMaker maker = InterfaceFigureMaker()) return maker();
        return new CStandInFigure("CI3DFigure", kInterfaceFigureClassId);
    case kSkyFigure:
        if (FigureMaker maker = SkyFigureMaker()) return maker();
        return new CStandInFigure("CSkyObject", kSkyFigureClassId);
    case kAnimationTrack: return new CAnimationTrack;
    case kAnimationNode: return new CAnimationNode;
    case kAnimationSystem: return new CAnimationSystem2;
    default: return nullptr;
    }
}

CGameObject* CFigureManager::RegisterInstant(int32_t typeCode, int32_t key) {
    CGameObject* object = CResourceManager::RegisterInstant(typeCode, key);
    // The range test depends on the figure codes 65 to 68 being consecutive, and the static_cast
    // below on each of them making a CFigure. Tracks, nodes and systems, from 0x300B up, leave
    // here unchanged. A new figure code outside the range would get no client part.
    if (!object || typeCode < kSharedFigure || typeCode > kSkyFigure) return object;
    PartManagerLookup lookup = PartLookup();
    CBaseManager* parts = lookup ? lookup(GetAttachedWorld()) : nullptr;
    if (!parts) return object;
    CGameObject* part = parts->RegisterInstant(kFigurePartCode, -1);
    if (auto* specific = dynamic_cast<CFigureSpecific*>(part)) {
        static_cast<CFigure*>(object)->SetSpecific(specific);
    } else if (part) {
        // Not a figure part: give it back unused.
        parts->ReleaseInstant(part);
    }
    return object;
}

CFigureModel* CFigureManager::GetModel(const std::string& name) {
    auto cached = m_models.find(name);
    if (cached != m_models.end()) return cached->second.get();
    // Sizes start at 0 so that an absent ".bon" or ".anm" entry reaches Open as a null pointer
    // with size 0; only the ".mod" entry is required.
    int32_t partsSize = 0, bonesSize = 0, animationsSize = 0;
    const uint8_t* parts = GetEntry(name + ".mod", partsSize);
    const uint8_t* bones = GetEntry(name + ".bon", bonesSize);
    const uint8_t* animations = GetEntry(name + ".anm", animationsSize);
    if (!parts) return nullptr;
    auto model = std::make_unique<CFigureModel>();
    model->Open(parts, static_cast<size_t>(partsSize), bones, static_cast<size_t>(bonesSize), animations,
                static_cast<size_t>(animationsSize));
    // The map holds the model through a unique_ptr, so the pointer answered stays valid when later
    // insertions rehash the map. It ends when Destroy or the destructor clears the map.
    return m_models.emplace(name, std::move(model)).first->second.get();
}

CFigure* CFigureManager::CreateFigure(const std::string& folder, const std::string& name, bool morph) {
    auto* figure = static_cast<CFigure*>(RegisterInstant(morph ? kMorphFigure : kSharedFigure, -1));
    if (!figure) return nullptr;
    // Name and folder must be set before LoadFigureData runs, since that method builds the file
    // name from the figure itself.
    figure->SetName(name);
    figure->SetFolder(folder);
    return figure;
}

// With a model the folder is ignored and the entry is the bare part name without extension.
// Without one the folder is joined as it stands, with no separator added: folder "ork" and name
// "hd" give "orkhd.fig".
const uint8_t* CFigureManager::FindFigureFile(CFigureModel* model, const std::string& folder,
                                              const std::string& name, int32_t& size) {
    if (model) return static_cast<const uint8_t*>(model->GetParts().GetEntry(name.c_str(), &size));
    return GetEntry(folder + name + ".fig", size);
}

// Answers 0 only for a null figure; a missing or malformed file does not return, so 1 means the
// figure was unpacked.
int CFigureManager::LoadFigureData(CFigureModel* model, CFigure* figure, float f1, float f2, float f3) {
    if (!figure) return 0;
    int32_t size = 0;
    const uint8_t* data = FindFigureFile(model, figure->GetFolder(), figure->GetName(), size);
    if (!data) ReportFatalError("Can't open file \"%s%s.fig\"\n", figure->GetFolder().c_str(), figure->GetName());
    const uint8_t* cursor = data;
    if (!figure->Unpack(cursor, data + size, f1, f2, f3))
        ReportFatalError("Can't read file \"%s%s.fig\"\n", figure->GetFolder().c_str(), figure->GetName());
    return 1;
}

CFigure* CFigureManager::CreateInterfaceFigure(const char* modelName) {
    auto* figure = static_cast<CFigure*>(RegisterInstant(kInterfaceFigure, -1));
    if (!figure || !modelName) return figure;
    figure->SetName(modelName);
    figure->SetFolder("");
    int32_t size = 0;
    const uint8_t* data = GetEntry(std::string(modelName) + ".fig", size);
    // Unpack works on a separate cursor, so data still marks the start of the entry when it is
    // released below.
    const uint8_t* cursor = data;
    if (!data || !figure->Unpack(cursor, data + size, 0.0f, 0.0f, 0.0f)) {
        if (data) {
            TraceWarning("CFigureManager::CreateInterfaceFigure.\n Can't read file \"%s.fig\"\n", modelName);
            ReleaseEntry(data);
        }
        // The figure was registered before its file was looked up, so both failures have to give
        // it back to the manager.
        ReleaseInstant(figure);
        return nullptr;
    }
    // This comes after Unpack so that no flags set while reading survive.
    figure->Bounds().flags = 0;
    ReleaseEntry(data);
    return figure;
}

int CFigureManager::LoadBounds(CBoundingVolume& volume, CFigureModel* model, const std::string& folder,
                               const std::string& partName, float f1, float f2, float f3) {
    int32_t size = 0;
    const uint8_t* data = FindFigureFile(model, folder, partName, size);
    if (!data) return 0;
    const bool read = ReadFigureBounds(data, size, f1, f2, f3, volume);
    // The entry goes back to the archive that supplied it, whether or not the bounds could be
    // read.
    if (model) model->GetParts().CloseFile(data);
    else ReleaseEntry(data);
    return read ? 1 : 0;
}

int CFigureManager::LoadSkeletonLinks(CFigureModel* model, const std::string& modelName,
                                      std::vector<SNamePair>& links) {
    int32_t size = 0;
    const uint8_t* data = model ? static_cast<const uint8_t*>(model->GetParts().GetEntry(modelName.c_str(), &size))
                                : GetEntry(modelName + ".lnk", size);
    if (!data) ReportFatalError("Can't load skeleton file for \"%s\"\n", modelName.c_str());
    // The result is kept so that the entry is released on either outcome, before a malformed list
    // is reported.
    const bool read = ReadNamePairs(data, size, links);
    if (model) model->GetParts().CloseFile(data);
    else ReleaseEntry(data);
    if (!read) ReportFatalError("Can't read skeleton file for \"%s\"\n", modelName.c_str());
    return 1;
}

// Both failures answer 0, but only a record of the wrong size is traced; a missing one is silent.
// Without a model, model "ork" and node "hd" look for "orkhd.bon".
int CFigureManager::LoadBone(CFigureModel* model, const std::string& modelName, const std::string& nodeName,
                             float f1, float f2, float f3, CVector& offset) {
    int32_t size = 0;
    const uint8_t* data = model ? static_cast<const uint8_t*>(model->GetBones().GetEntry(nodeName.c_str(), &size))
                                : GetEntry(modelName + nodeName + ".bon", size);
    if (!data) return 0;
    if (BlendBoneRecord(data, size, f1, f2, f3, offset)) return 1;
    TraceWarning("CFigureManager::LoadBone.\n Bone record of \"%s\" of model \"%s\" has %d bytes.\n",
                 nodeName.c_str(), modelName.c_str(), size);
    return 0;
}

int CFigureManager::LoadTrack(const std::string& modelName, const std::string& nodeName,
                              const std::string& animationName, STrackImage& track) {
    // Without this test an empty animation name would go on to look up model + node + ".ast".
    if (animationName.empty()) return 0;
    int32_t size = 0;
    const uint8_t* data = GetEntry(modelName + nodeName + animationName + ".ast", size);
    if (!data) return 0;
    if (ReadTrackImage(data, size, track)) return 1;
    TraceWarning("CFigureManager::LoadTrack.\n Malformed track \"%s%s%s.ast\".\n", modelName.c_str(),
                 nodeName.c_str(), animationName.c_str());
    return 0;
}

int CFigureManager::LoadMenuRects(MenuHotRectTable& table) {
    int32_t size = 0;
    const uint8_t* data = GetEntry("menus.reg", size);
    if (!data) ReportFatalError("Can't open file \"menus.reg\" with the main/esc menu rects\n");
    CFileRegistry registry;
    if (!registry.Attach(data, static_cast<size_t>(size)))
        ReportFatalError("Can't open \"menus.reg\" as .reg with the main/esc menu rects\n");
    CAlignedArray<int32_t> items;
    for (const SMenuRectKey& k : kMenuRectKeys) {
        // The array must hold exactly four numbers; three or five are as fatal as a missing key.
        // The values 10, 20, 110, 60 become left 10, top 20, right 110 and bottom 60.
        if (!registry.GetIntArray(k.section, k.key, items) || items.GetSize() != 4) ReportFatalError("%s", k.failure);
        table[static_cast<size_t>(k.index)] = {items[0], items[1], items[2], items[3]};
    }
    registry.Close();
    return 1;
}
