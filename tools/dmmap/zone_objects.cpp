/*
 * Turns readable model and zone sources into live world objects and lays them on an AI map.
 * LoadFigures compiles the models into archives in the scratch folder. LoadObjects parses a zone
 * source, starts a private server world over that folder the first time a parse succeeds, and
 * gathers the objects made. Place then adds their map views to the map's grid. Figures have to be
 * written before the first LoadObjects, since that call points the world at the archives. The
 * world and its objects stay alive until the placer is destroyed.
 */
#include "dmmap/zone_objects.h"

#include <algorithm>
#include <system_error>

#include "ai/ai_map.h"
#include "core/resource_manager.h"
#include "modelwriter/model_source.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "world/map_object.h"
#include "world/map_object_map_view.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "units/mob_text.h"
#include "world/object3d_figures.h"
#include "world/server_specific_manager.h"
#include "world/world.h"
#include "world/world_settings.h"
#include "units/zone_objects.h"

namespace fs = std::filesystem;

namespace mapwriter {

namespace {

// The world's figure manager with the models' archive only: the graph needs
// the models' nodes, not the menus the game's figure manager also reads.
class CModelsOnlyFigureManager : public CWorldFigureManager {
public:
    int Create() override {
        // Names CResourceManager explicitly, so CWorldFigureManager's own Create never runs and
        // only the archive added here is opened.
        if (!CResourceManager::Create()) return 0;
        // The path is joined without a separator, so resourcesPath must end in a slash;
        // LoadObjects sets it that way.
        AddArchive(WorldSettings().resourcesPath + "figures.res");
        return 1;
    }
};

CBaseManager* MakeModelsOnlyFigureManager() { return new CModelsOnlyFigureManager; }

// A server-side world that makes zone objects; it has no terrain of its own.
class CGraphWorld : public CWorld {
public:
    const char* GetClassName() const override { return "CGraphWorld"; }
    int32_t GetClassId() const override { return 8; }
    bool IsServer() const override { return true; }
    float GetGroundHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetFloorHeight(float, float) override { return 0.0f; }
    float GetFloorSurfaceHeight(float, float) override { return 0.0f; }
};

// Makes the entries that lay spans: map objects, traps and levers. Units
// leave stamps, not spans; effect sources and magic traps lay nothing.
class CPlacingTarget : public IZoneLoadTarget {
public:
    // Keeps references to the world and the list, so both must outlive the target.
    CPlacingTarget(CWorld& world, std::vector<CMapObject*>& made) : m_world(world), m_made(made) {}
    void SetWorldTime(float) override {}
    void SetWind(const CVector&, float) override {}
    void SetRelation(int32_t, int32_t, int32_t) override {}
    int32_t CreateMapObject(CMobEntry& entry) override {
        // The cast below is unchecked, so whatever gets past this filter has to be a CMobObject.
        if (entry.category == kMobEntryLight || entry.category == kMobEntrySound ||
            entry.category == kMobEntryParticles || entry.category == kMobEntryUnit ||
            entry.category == kMobEntryMagicTrap)
            return -1;
        CMapObject* object = MakeZoneObject(m_world, static_cast<CMobObject&>(entry), 0);
        if (!object) return -1;
        // This reference belongs to the list and is given back in ~SWorld.
        object->AddRef();
        m_made.push_back(object);
        return object->GetKey();
    }
    void SetBehaviours(CMapObject*, const std::array<CUnitAISetup, 5>&) override {}
    void ShowProgressMovie(int32_t) override {}
    void LoadZoneScript(std::string&) override {}

private:
    CWorld& m_world;
    std::vector<CMapObject*>& m_made;
};

} // namespace

// Borrows two global things for its lifetime, the world settings and the figure manager maker, and
// puts both back at the end. The member order matters: settings and previousMaker come before
// world, so the old values are saved and the new maker is installed before the world is
// constructed.
struct CZoneObjectPlacer::SWorld {
    SWorld() : settings(WorldSettings()), previousMaker(CWorld::SetFigureManagerMaker(MakeModelsOnlyFigureManager)) {}
    ~SWorld() {
        // The objects are released while their world still runs, and the world shuts down before
        // the global settings it ran with are replaced.
        for (CMapObject* object : made) object->Release();
        made.clear();
        world.Done();
        CWorld::SetFigureManagerMaker(previousMaker);
        WorldSettings() = settings;
    }
    CWorldSettings settings;
    CWorld::FigureManagerMaker previousMaker;
    CGraphWorld world;
    bool started = false;
    std::vector<CMapObject*> made;
};

CZoneObjectPlacer::CZoneObjectPlacer(fs::path scratch) : m_scratch(std::move(scratch)) {}

CZoneObjectPlacer::~CZoneObjectPlacer() {
    // The world goes first because its figure manager works from an archive in the folder removed
    // next. The error_code form keeps the removal from throwing out of the destructor.
    m_world.reset();
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
}

bool CZoneObjectPlacer::LoadFigures(const fs::path& folder, std::string& error) {
    std::vector<fs::path> sources;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".model") sources.push_back(it->path());
    if (ec) {
        error = "cannot read the figures folder \"" + folder.string() + "\"";
        return false;
    }
    // Directory order is unspecified; sorting makes the build order, and the first fault reported,
    // the same on every run.
    std::sort(sources.begin(), sources.end());
    std::vector<reswriter::ArchiveEntry> entries;
    for (const fs::path& source : sources) {
        std::string text;
        if (!platform::ReadWholeFile(source, text)) {
            error = "cannot read \"" + source.string() + "\"";
            return false;
        }
        std::string fault;
        if (!modelwriter::BuildModelEntries(text, entries, fault, modelwriter::IncludeFromFolder(folder))) {
            error = source.string() + ": " + fault;
            return false;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    fs::create_directories(m_scratch, ec);
    // The world's managers open "figures.res" and "database.res" in the
    // resources folder; the objects need only the models.
    if (!reswriter::WriteArchive(m_scratch / "figures.res", entries, &error) ||
        !reswriter::WriteArchive(m_scratch / "database.res", {}, &error))
        return false;
    return true;
}

bool CZoneObjectPlacer::LoadObjects(const fs::path& source, std::string& error) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) {
        error = "cannot read \"" + source.string() + "\"";
        return false;
    }
    CMobFile file;
    std::string fault;
    if (!ParseMobText(text, source.parent_path(), file, fault)) {
        error = source.string() + ": " + fault;
        return false;
    }
    // Created only after a successful parse, so a bad first source leaves the global settings
    // untouched.
    if (!m_world) m_world = std::make_unique<SWorld>();
    if (!m_world->started) {
        WorldSettings().resourcesPath = m_scratch.string() + "/";
        m_world->world.Init();
        m_world->world.SetSpecificManager(new CServerSpecificManager);
        m_world->world.GetSpecificManager()->Attach(&m_world->world);
        m_world->started = true;
    }
    // Later calls reuse the world and append to the same list, so several sources add up.
    CPlacingTarget target(m_world->world, m_world->made);
    LoadMobEntries(file, target, true);
    return true;
}

bool CZoneObjectPlacer::Place(CAIMap& map, std::string& error) {
    (void)error;
    if (!m_world) return true;
    // In key order, as the world server lays a loaded file's objects.
    std::vector<CMapObject*> byKey = m_world->made;
    // Sorts a copy, which leaves the list in the order of creation.
    std::sort(byKey.begin(), byKey.end(), [](CMapObject* a, CMapObject* b) { return a->GetKey() < b->GetKey(); });
    for (CMapObject* object : byKey) {
        CMapObjectMapView* view = ObjectMapViewOf(*object);
        // An object may have no view, and a view already placed is skipped rather than added
        // twice.
        if (view && !view->IsPlaced()) map.GetObjectGrid().AddObject(*view);
    }
    return true;
}

// Counts the objects made, including those without a view, so it can exceed the number on the
// grid.
size_t CZoneObjectPlacer::GetObjectCount() const { return m_world ? m_world->made.size() : 0; }

} // namespace mapwriter
