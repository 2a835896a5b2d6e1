/*
 * Looks up packed figure data by name, blends it for three proportion factors and caches the
 * resulting instances under the figure name. A request first searches the cache for an instance
 * with nearly equal factors; on a miss it makes and caches a new one, then passes each mesh's data
 * through DecodeMesh into it. A figure's data comes either from the parts of its ".mod" model or,
 * without one, from separate ".fig" and ".lnk" pack entries. The cache holds one reference per
 * entry until ClearCache; the getters add none for their caller.
 */
#include "models/figure_library.h"

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "models/figure_data.h"
#include "models/figure_model.h"
#include "models/model_files.h"

namespace {

// Factors closer than this (squared distance) share an instance.
constexpr double kFactorMatch = 0.00001;

// Two factors each off by 0.002 give 0.000004 + 0.000004 = 0.000008 and match; a single factor off
// by 0.004 gives 0.000016 and does not.
bool FactorsMatch(const CFigureInstance& instance, float a, float b, float c) {
    const double da = double(instance.GetFactor(0)) - a;
    const double db = double(instance.GetFactor(1)) - b;
    const double dc = double(instance.GetFactor(2)) - c;
    return da * da + db * db + dc * dc < kFactorMatch;
}

} // namespace

// The device may be null; the pipeline then comes from GetTLPipeline. A pack that can't be opened
// only warns, so construction goes on without it.
CFigureLibrary::CFigureLibrary(CD3DDevice* device, const std::string& resourcesPath) {
    m_device.Reset(device);
    CTransformLibrary* transforms = device ? device->GetTransformLibrary() : nullptr;
    m_pipeline = transforms && transforms->GetPipeline() ? transforms->GetPipeline() : GetTLPipeline();
    m_models.reserve(100);
    // Packs are searched in opening order, so an entry here hides one of the same name in
    // menus.res. The path is joined as it stands and must end with its separator.
    OpenPack(resourcesPath + "figures.res");
    OpenPack(resourcesPath + "menus.res");
}

CFigureLibrary::~CFigureLibrary() {
    for (SPack& pack : m_packs) pack.reader->Close();
    m_packs.clear();
    m_models.clear();
    m_device.Reset();
    ClearCache();
}

// A pack that is already open counts as success and is not added twice. On failure the pack list
// stays unchanged.
bool CFigureLibrary::OpenPack(const std::string& fileName) {
    for (const SPack& pack : m_packs)
        if (pack.name == fileName) return true;
    auto reader = std::make_unique<CMappedFileResource>();
    if (reader->OpenResource(fileName.c_str(), false) != 0) {
        m_packs.push_back({fileName, std::move(reader)});
        return true;
    }
    TraceWarning("Can't open resource file \"%s\"\n", fileName.c_str());
    return false;
}

// The first pack holding the name wins; null data in the answer means that none does.
CFigureLibrary::SEntry CFigureLibrary::FindEntry(const std::string& name) const {
    for (const SPack& pack : m_packs) {
        int32_t size = 0;
        if (void* data = pack.reader->GetEntry(name.c_str(), &size)) return {static_cast<const uint8_t*>(data), size};
    }
    return {};
}

// Opens a model on first use and keeps it. Null means the figure has no ".mod" entry; that answer
// isn't remembered, so the packs are searched again next time. The bones and animations are looked
// up but not required.
CFigureModel* CFigureLibrary::GetModel(const std::string& figure) {
    auto it = m_models.find(figure);
    if (it != m_models.end()) return it->second.get();
    const SEntry parts = FindEntry(figure + ".mod");
    if (!parts.data) return nullptr;
    const SEntry bones = FindEntry(figure + ".bon");
    const SEntry animations = FindEntry(figure + ".anm");
    auto model = std::make_unique<CFigureModel>();
    model->Open(parts.data, size_t(parts.size), bones.data, size_t(bones.size), animations.data,
                size_t(animations.size));
    return m_models.emplace(figure, std::move(model)).first->second.get();
}

// A model's parts go by mesh name alone, while pack entries carry the figure name too: mesh "head"
// of figure "unit" is "head" in the model, otherwise "unithead.fig".
CFigureLibrary::SEntry CFigureLibrary::FindMeshData(const std::string& figure, CFigureModel* model,
                                                    const std::string& mesh) const {
    if (!model) return FindEntry(figure + mesh + ".fig");
    int32_t size = 0;
    void* data = model->GetParts().GetEntry(mesh.c_str(), &size);
    return {static_cast<const uint8_t*>(data), data ? size : 0};
}

// Without replace the mesh is appended to the instance; with it only the positions and bounds of a
// held mesh are renewed. Parsing comes first, so bad data leaves the instance untouched, without
// even a new header.
bool CFigureLibrary::DecodeMesh(CFigureInstance* instance, const std::string& mesh, SEntry data, float f1, float f2,
                                float f3, bool replace) {
    SFigureLayout layout;
    if (!data.data || data.size < 0 || !ParseFigureData(data.data, size_t(data.size), layout)) {
        TraceWarning("Bad figure data for \"%s%s\"\n", instance->GetName().c_str(), mesh.c_str());
        return false;
    }
    // Temporary buffers of the blended mesh; reused from call to call.
    static CAlignedArray<SVertexBlock> blocks;
    BlendVertexBlocks(layout, f1, f2, f3, blocks);
    SMeshHeader& header = instance->GetMeshHeader(mesh);
    if (layout.vertexBlockCount != 0) m_pipeline->ComputeBounds(header.bounds, blocks.GetData(), blocks.GetSize());
    // Normals and topology are copied without the factors, so a reblend can stop here and keep the
    // ones already held.
    if (replace) return instance->SetVertexBlocks(mesh, blocks.GetData(), blocks.GetSize());

    header.textureMode = layout.textureMode;
    header.meshValue = layout.meshValue;
    // Like the blocks above, these buffers are shared by all calls, so two threads must not decode
    // at once.
    static CAlignedArray<SVertexBlock> normals;
    static CAlignedArray<STexCoord> texCoords;
    static CAlignedArray<SVertexRecord> records;
    static CAlignedArray<SLightingPair> pairs;
    static CAlignedArray<uint16_t> indices;
    CopyNormalBlocks(layout, normals);
    CopyTopology(layout, texCoords, records, pairs, indices);
    // A name already held adds nothing and still counts as success, so a mesh listed twice is
    // stored once.
    instance->AddMesh(mesh, blocks.GetData(), blocks.GetSize(), normals.GetData(), normals.GetSize(),
                      texCoords.GetData(), texCoords.GetSize(), records.GetData(), records.GetSize(),
                      pairs.GetData(), pairs.GetSize(), indices.GetData(), indices.GetSize());
    return true;
}

// Blends with the instance's own factors, so a mesh added late fits those already there. When the
// figure has a model, only its parts are searched, with no fallback to ".fig" entries.
bool CFigureLibrary::EnsureMesh(CFigureInstance* instance, const std::string& mesh) {
    if (instance->HasMesh(mesh)) return true;
    if (CFigureModel* model = GetModel(instance->GetName())) {
        const SEntry data = FindMeshData(instance->GetName(), model, mesh);
        return data.data && DecodeMesh(instance, mesh, data, instance->GetFactor(0), instance->GetFactor(1),
                                       instance->GetFactor(2), false);
    }
    return LoadMeshFile(instance, mesh, instance->GetFactor(0), instance->GetFactor(1), instance->GetFactor(2));
}

bool CFigureLibrary::LoadMeshFile(CFigureInstance* instance, const std::string& mesh, float f1, float f2, float f3) {
    const SEntry data = FindEntry(instance->GetName() + mesh + ".fig");
    return data.data && DecodeMesh(instance, mesh, data, f1, f2, f3, false);
}

// Several entries may share a figure name, one for each set of factors or fresh request.
CFigureInstance* CFigureLibrary::NewCached(const std::string& figure, float f1, float f2, float f3) {
    auto* instance = new CFigureInstance(this, figure, f1, f2, f3);
    instance->AddRef();
    m_instances.emplace(figure, instance);
    return instance;
}

// In a model, the link list is the part named like the figure itself. Asking may open and keep the
// model.
bool CFigureLibrary::HasFigure(const std::string& name) {
    if (m_instances.contains(name)) return true;
    if (CFigureModel* model = GetModel(name)) {
        int32_t size = 0;
        return model->GetParts().GetEntry(name.c_str(), &size) != nullptr;
    }
    return FindEntry(name + ".lnk").data != nullptr;
}

CFigureInstance* CFigureLibrary::LoadLinkedInstance(const std::string& figure, float f1, float f2, float f3) {
    CFigureModel* model = GetModel(figure);
    SEntry link;
    if (model) {
        int32_t size = 0;
        void* data = model->GetParts().GetEntry(figure.c_str(), &size);
        link = {static_cast<const uint8_t*>(data), data ? size : 0};
    } else {
        link = FindEntry(figure + ".lnk");
    }
    // Checked before NewCached, so a figure without a link list leaves no empty instance in the
    // cache.
    if (!link.data) {
        ReportFatalError("Can't find link file for \"%s\"\n", figure.c_str());
        return nullptr;
    }
    std::vector<SNamePair> nodes;
    // An unreadable list only warns; the instance is still made and cached, with whatever nodes
    // were read.
    if (!ReadNamePairs(link.data, link.size, nodes))
        TraceWarning("Bad link file for \"%s\"\n", figure.c_str());
    CFigureInstance* instance = NewCached(figure, f1, f2, f3);
    for (const SNamePair& node : nodes) {
        if (model) {
            const SEntry data = FindMeshData(figure, model, node.name);
            if (data.data) DecodeMesh(instance, node.name, data, f1, f2, f3, false);
        } else {
            LoadMeshFile(instance, node.name, f1, f2, f3);
        }
    }
    return instance;
}

// Unlike the linked load, this never answers null: meshes without data are skipped, so callers
// must ask HasMesh.
CFigureInstance* CFigureLibrary::LoadInstance(const std::string& figure, const std::vector<std::string>& meshes,
                                              float f1, float f2, float f3) {
    CFigureModel* model = GetModel(figure);
    CFigureInstance* instance = NewCached(figure, f1, f2, f3);
    for (const std::string& mesh : meshes) {
        const SEntry data = FindMeshData(figure, model, mesh);
        if (data.data) DecodeMesh(instance, mesh, data, f1, f2, f3, false);
    }
    return instance;
}

// Entries of equal name keep their insertion order, so the oldest match wins.
CFigureInstance* CFigureLibrary::FindMatching(const std::string& figure, float f1, float f2, float f3) const {
    auto [first, last] = m_instances.equal_range(figure);
    for (auto it = first; it != last; ++it)
        if (FactorsMatch(*it->second, f1, f2, f3)) return it->second;
    return nullptr;
}

// A fresh instance is cached too, but behind older ones; a later request that isn't fresh still
// gets the older one while its factors match.
CFigureInstance* CFigureLibrary::GetLinkedInstance(const std::string& figure, float f1, float f2, float f3,
                                                   bool fresh) {
    if (!fresh)
        if (CFigureInstance* cached = FindMatching(figure, f1, f2, f3)) return cached;
    return LoadLinkedInstance(figure, f1, f2, f3);
}

CFigureInstance* CFigureLibrary::GetInstance(const std::string& figure, const std::vector<std::string>& meshes,
                                             float f1, float f2, float f3, bool fresh) {
    CFigureInstance* cached = fresh ? nullptr : FindMatching(figure, f1, f2, f3);
    if (!cached) return LoadInstance(figure, meshes, f1, f2, f3);
    // Missing meshes join with the instance's own factors.
    CFigureModel* model = GetModel(figure);
    for (const std::string& mesh : meshes) {
        if (cached->HasMesh(mesh)) continue;
        const SEntry data = FindMeshData(figure, model, mesh);
        if (data.data)
            DecodeMesh(cached, mesh, data, cached->GetFactor(0), cached->GetFactor(1), cached->GetFactor(2), false);
    }
    return cached;
}

void CFigureLibrary::ClearCache() {
    // Emptied first, so a release that reaches back into the library finds no entries.
    std::multimap<std::string, CFigureInstance*> entries;
    entries.swap(m_instances);
    for (auto& [name, instance] : entries) instance->Release();
}

// Callers must go on with the returned pointer. With more than two references the instance is
// shared and stays as it is; another one is found or loaded instead, with the meshes of the link
// list rather than those held here, and may be null. Otherwise the positions are blended anew in
// place, and the cache entry stays valid because its key is the name alone.
CFigureInstance* CFigureLibrary::Reblend(CFigureInstance* instance, float f1, float f2, float f3) {
    if (instance->GetRefCount() > 2) return GetLinkedInstance(instance->GetName(), f1, f2, f3, false);
    std::vector<std::string> meshes;
    instance->GetMeshNames(meshes);
    instance->SetFactors(f1, f2, f3);
    CFigureModel* model = GetModel(instance->GetName());
    for (const std::string& mesh : meshes) ReblendMesh(instance, model, mesh, f1, f2, f3);
    return instance;
}

bool CFigureLibrary::ReblendMesh(CFigureInstance* instance, CFigureModel* model, const std::string& mesh, float f1,
                                 float f2, float f3) {
    const SEntry data = FindMeshData(instance->GetName(), model, mesh);
    return data.data && DecodeMesh(instance, mesh, data, f1, f2, f3, true);
}

// Counts cached instances only, not the opened models or packs.
int32_t CFigureLibrary::GetMemoryUsage() const {
    int32_t total = 0;
    for (const auto& [name, instance] : m_instances) total += instance->GetMemoryUsage();
    return total;
}
