#pragma once
// The figure manager: the resource manager of everything a three-dimensional
// object is drawn and animated with. It owns the figure archives
// ("figures.res", "menus.res"), makes figures by creation code, keeps one
// model (parts, bones and animations archives) per model name, and reads
// figure files, bounds, bone records, skeleton links and track images.
// Each world makes one; it also reads the main and escape menus' hot
// rectangles from "menus.reg" into MenuHotRects.
//
// Entries of these archives are read in place from mapped files, so figures
// and tracks may keep pointers into them while the manager lives.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/resource_manager.h"
#include "models/figure_model.h"
#include "models/model_files.h"
#include "models/model_services.h"

class CAnimationNode;
class CAnimationSystem2;
class CAnimationTrack;
class CBoneNode;
class CBoneSkeleton;
class CFigure;
class IAnimationEntry;
struct CBoundingVolume;

// A screen rectangle of the menus.
struct SHotRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Main menu: 0 new game, 1 load game, 2 exit, 3 options, 4 credits,
// 5 multiplayer. Escape menu: 6 save game, 7 load game, 8 resume, 9 exit to
// the main menu, 10 options.
constexpr int32_t kMenuHotRectCount = 11;
using MenuHotRectTable = std::array<SHotRect, kMenuHotRectCount>;
MenuHotRectTable& MenuHotRects();

// The manager also serves the world objects' view of it (IFigureManager):
// part figures named by object and part, node records from the parts'
// bounds, and rebuilt part figures.
class CFigureManager : public CResourceManager, public IFigureManager {
public:
    static constexpr int32_t kClassId = 40;

    // Creation codes.
    static constexpr int32_t kSharedFigure = 65;    // CFigureVariant2
    static constexpr int32_t kMorphFigure = 66;     // CMorphFigure
    static constexpr int32_t kInterfaceFigure = 67; // the interface's figure (class id 70)
    static constexpr int32_t kSkyFigure = 68;       // the sky dome (class id 32)
    static constexpr int32_t kAnimationTrack = 0x300B;
    static constexpr int32_t kAnimationNode = 0x300C;
    static constexpr int32_t kAnimationSystem = 0x300D;
    // The client part every figure gets from the world's client-part manager.
    static constexpr int32_t kFigurePartCode = 69;

    // The interface and the sky own their figure classes: they install their
    // makers here. Until then a morphing figure answering the kind's class
    // name and id stands in. Only codes 67 and 68 take a maker; the previous
    // one is returned (null for the stand-in), null restores the stand-in.
    using FigureMaker = CFigure* (*)();
    static FigureMaker SetFigureMaker(int32_t code, FigureMaker maker);

    // How a manager finds its world's client-part manager (the world client
    // installs it); none is found until then, and figures get no client part.
    using PartManagerLookup = CBaseManager* (*)(CGameObject* world);
    static PartManagerLookup SetPartManagerLookup(PartManagerLookup lookup);

    CFigureManager();
    ~CFigureManager() override;

    // The folder of "figures.res" and "menus.res" (the settings' resources
    // path); the world sets it before Create.
    void SetResourcesPath(const std::string& path) { m_resourcesPath = path; }

    // The base create, then "figures.res" and "menus.res" of the resources
    // folder (missing archives find nothing) and the menu rectangles.
    int Create() override;
    // Deletes every model before the archives they live in are closed.
    void Destroy() override;
    const char* GetClassName() const override { return "CFigureManager"; }
    int32_t GetClassId() const override { return kClassId; }
    const char* GetGroupName() const { return "figures"; }
    CGameObject* CreateInstant(int32_t typeCode) override;
    // The base registration; a figure (codes 65 to 68) also gets a client
    // part from the world's client-part manager.
    CGameObject* RegisterInstant(int32_t typeCode, int32_t key) override;
    using CBaseManager::RegisterInstant;

    // The model of the name, read on first use and cached; null (nothing
    // cached) while its ".mod" entry is missing.
    CFigureModel* GetModel(const std::string& name) override;

    // The world objects' view:
    // - a shared (or morphing) figure of the part's file for the factors,
    //   its attachment block filled from its bounds; null, with a warning,
    //   when the file is missing or malformed;
    IFigure* CreatePartFigure(const std::string& objectName, const std::string& partName, CFigureModel* model,
                              float sx, float sy, float sz, bool unique, bool morph) override;
    // - the record from the part's blended bounds (offset, radius, box; zero
    //   when the part has no file), rest position zero;
    void FillNodeRecord(CNodeRecord& record, CFigureModel* model, const std::string& objectName,
                        const std::string& nodeName, float sx, float sy, float sz) override;
    // - the figure unpacked again from its file for the factors (a missing
    //   file is fatal) and its attachment block refilled;
    void RebuildPartFigure(IFigure* figure, CFigureModel* model, float sx, float sy, float sz) override;
    // - whether the model's parts archive holds the name.
    bool HasPartFigure(CFigureModel* model, const std::string& name) override;

    // A new registered figure: morphing (code 66) or shared (65), named and
    // given its folder.
    CFigure* CreateFigure(const std::string& folder, const std::string& name, bool morph);
    // Unpacks the figure's file for the factors: the model's part entry named
    // like the figure, or without a model the loose entry folder + name +
    // ".fig". Missing or malformed figure files are fatal.
    int LoadFigureData(CFigureModel* model, CFigure* figure, float f1, float f2, float f3);
    // An interface figure of the model's ".fig" file at factors 0, or the
    // empty figure for a null name; null (the figure is released) when the
    // file is missing or malformed.
    CFigure* CreateInterfaceFigure(const char* modelName);
    // The blended bounds of a part's figure file (the model's part entry, or
    // folder + part + ".fig"); 0 when missing or too short.
    int LoadBounds(CBoundingVolume& volume, CFigureModel* model, const std::string& folder,
                   const std::string& partName, float f1, float f2, float f3);

    // Animation systems:
    // - the tracks of an entry: the model's archived ones through the system's
    //   LoadTracks; a null entry resets every track (1). 0, with a warning in
    //   the trace, when the model or its animation is missing;
    int LoadAnimation(CAnimationSystem2* system, const std::string& modelName, const IAnimationEntry* entry);
    // - the skeleton: a node for every link pair in file order, then the root;
    //   missing or malformed links are fatal;
    int LoadSkeletonLinks(CAnimationSystem2* system, const std::string& modelName);
    // - a node's bone offset for the node's factors from the model's bones
    //   (loose bone entries without a model); 0 (offset unchanged) when
    //   missing;
    int LoadBone(CFigureModel* model, CAnimationNode* node);
    // - a node's loose track file into its track; 0 (track unchanged) for an
    //   empty name or a missing or malformed file.
    int LoadTrack(CAnimationNode* node, CAnimationTrack* track, const std::string& animationName);

    // First-generation bone nodes:
    // - the node's files under the prefix: its node file of the current
    //   animation (one identity key of each kind when there is none) and its
    //   bone record; a missing bone record is fatal;
    int MakeAnimationNode(CBoneNode* node, const std::string& prefix, float f1, float f2, float f3);
    // - the node file of the node's current animation; 0 when missing;
    int LoadNodeAnimation(CBoneNode* node);
    // - the bone record blended anew for the factors; a missing one is fatal;
    int ResizeAnimationNode(CBoneNode* node, float f1, float f2, float f3);
    // - a skeleton from the skeleton file stored under exactly that entry
    //   name, replacing the skeleton's nodes; a missing or malformed file is
    //   fatal.
    int LoadSkeleton(CBoneSkeleton& skeleton, const std::string& entryName);

    // The file lookups behind them, answering the contents:
    // - the link pairs of a model: its parts archive's entry named like the
    //   model, or without a model the loose entry name + ".lnk"; missing or
    //   malformed links are fatal;
    int LoadSkeletonLinks(CFigureModel* model, const std::string& modelName, std::vector<SNamePair>& links);
    // - a node's bone offset: the bones archive's entry named like the node,
    //   or without a model the loose entry model + node + ".bon", blended for
    //   the factors; 0 (offset unchanged) when missing or of an unknown size;
    int LoadBone(CFigureModel* model, const std::string& modelName, const std::string& nodeName, float f1,
                 float f2, float f3, CVector& offset);
    // - a node's loose track image model + node + animation + ".ast"; 0 for
    //   an empty animation name, a missing entry or a malformed image.
    int LoadTrack(const std::string& modelName, const std::string& nodeName, const std::string& animationName,
                  STrackImage& track);

    // Reads the eleven rectangles from "menus.reg" of the archives; missing
    // or incomplete rectangles are fatal.
    int LoadMenuRects(MenuHotRectTable& table);

    int32_t GetModelCount() const { return static_cast<int32_t>(m_models.size()); }

protected:
    std::unique_ptr<CMappedResource> NewArchiveReader() const override;

private:
    // The figure file of a part: the model's entry or the loose file.
    const uint8_t* FindFigureFile(CFigureModel* model, const std::string& folder, const std::string& name,
                                  int32_t& size);

    std::string m_resourcesPath = ".\\res\\";
    std::unordered_map<std::string, std::unique_ptr<CFigureModel>> m_models;
};
