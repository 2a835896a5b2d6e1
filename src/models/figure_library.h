#pragma once
// The figure library: turns figure names into figure instances. It finds a
// figure's meshes in the figure packs ("figures.res", "menus.res"), blends
// their stored proportion variants with three factors, packs them into an
// instance and caches the instance by figure name and factors, so every
// object with the same figure and (nearly) the same factors shares one.
//
// Where the meshes come from: a figure with a parts archive (NAME.mod) takes
// its meshes and its link list from that archive; any other figure takes
// loose pack entries NAME + MESH + ".fig" and NAME + ".lnk".
//
// Link file: int32 N, then N pairs of names (int32 length and the bytes, a
// zero byte ending the text early), node name then parent name; the node
// names in order are the meshes of the figure.
//
// The library works beside the figure manager, not through it: it reads the
// same packs and model archives with readers of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mapped_file_resource.h"
#include "core/ref_counted.h"
#include "gfx/dx_holder.h"
#include "models/figure_instance.h"

class CD3DDevice;
class CFigureModel;
struct SFigureLayout;

class CFigureLibraryBase : public CRefCounted {
public:
    virtual int32_t GetInstanceCount() const = 0;
    virtual int32_t GetMemoryUsage() const = 0;
    // The instances answered are lent: the cache keeps its reference and a
    // caller that keeps one takes its own.
    virtual CFigureInstance* GetInstance(const std::string& figure, const std::vector<std::string>& meshes, float f1,
                                         float f2, float f3, bool fresh) = 0;
    virtual CFigureInstance* GetLinkedInstance(const std::string& figure, float f1, float f2, float f3,
                                               bool fresh) = 0;
    virtual void ClearCache() = 0;
    virtual CFigureInstance* Reblend(CFigureInstance* instance, float f1, float f2, float f3) = 0;
};

// The library also serves the world client's view of it (IFigureLibrary):
// linked, composed and re-blended instances, each answered with a reference
// for the caller.
class CFigureLibrary final : public CFigureLibraryBase, public IFigureLibrary {
public:
    // Opens resourcesPath + "figures.res" and + "menus.res"; a pack that does
    // not open is left out with a warning. The device may be null (no
    // drawing; the process-wide pipeline computes bounds).
    CFigureLibrary(CD3DDevice* device, const std::string& resourcesPath);
    ~CFigureLibrary() override;

    void AddRef() override { CRefCounted::AddRef(); }
    void Release() override { CRefCounted::Release(); }
    IFigureInstance* GetFigure(const std::string& name, float sx, float sy, float sz, bool unique) override;
    IFigureInstance* GetComposedFigure(const std::string& name, const std::vector<std::string>& parts, float sx,
                                       float sy, float sz, bool unique) override;
    IFigureInstance* GetRescaledFigure(IFigureInstance* model, float sx, float sy, float sz) override;
    bool HasFigure(const std::string& name) override;

    int32_t GetInstanceCount() const override { return static_cast<int32_t>(m_instances.size()); }
    int32_t GetMemoryUsage() const override;
    CFigureInstance* GetInstance(const std::string& figure, const std::vector<std::string>& meshes, float f1,
                                 float f2, float f3, bool fresh) override;
    CFigureInstance* GetLinkedInstance(const std::string& figure, float f1, float f2, float f3, bool fresh) override;
    void ClearCache() override;
    // Shared beyond the cache and one holder: the figure's linked instance for
    // the new factors (the caller exchanges its reference). Otherwise the
    // instance is re-blended in place and answered.
    CFigureInstance* Reblend(CFigureInstance* instance, float f1, float f2, float f3) override;

    bool OpenPack(const std::string& fileName);
    int32_t GetPackCount() const { return static_cast<int32_t>(m_packs.size()); }
    // The figure's model archives, cached; null when it has no parts archive.
    CFigureModel* GetModel(const std::string& figure);
    bool EnsureMesh(CFigureInstance* instance, const std::string& mesh);
    bool LoadMeshFile(CFigureInstance* instance, const std::string& mesh, float f1, float f2, float f3);
    bool ReblendMesh(CFigureInstance* instance, CFigureModel* model, const std::string& mesh, float f1, float f2,
                     float f3);

    CD3DDevice* GetDevice() const { return m_device.Get(); }
    ITLPipeline* GetPipeline() const { return m_pipeline; }

private:
    struct SPack {
        std::string name;
        std::unique_ptr<CMappedFileResource> reader;
    };
    struct SEntry {
        const uint8_t* data = nullptr;
        int32_t size = 0;
    };

    SEntry FindEntry(const std::string& name) const;
    // The mesh's data: from the model's parts archive, else the loose entry.
    SEntry FindMeshData(const std::string& figure, CFigureModel* model, const std::string& mesh) const;
    CFigureInstance* LoadLinkedInstance(const std::string& figure, float f1, float f2, float f3);
    CFigureInstance* LoadInstance(const std::string& figure, const std::vector<std::string>& meshes, float f1,
                                  float f2, float f3);
    CFigureInstance* NewCached(const std::string& figure, float f1, float f2, float f3);
    CFigureInstance* FindMatching(const std::string& figure, float f1, float f2, float f3) const;
    // Adds (or with `replace`, re-blends the positions of) one mesh from its
    // data; false for data that does not fit its counts.
    bool DecodeMesh(CFigureInstance* instance, const std::string& mesh, SEntry data, float f1, float f2, float f3,
                    bool replace);

    ITLPipeline* m_pipeline = nullptr;
    std::vector<SPack> m_packs;
    std::unordered_map<std::string, std::unique_ptr<CFigureModel>> m_models;
    TDXHolder<CD3DDevice> m_device;
    // Several entries per name (one per set of factors) in insertion order.
    std::multimap<std::string, CFigureInstance*> m_instances;
};
