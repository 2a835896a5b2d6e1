// The world server's zone map: the AI map loaded from the zone's map archive,
// the zone's path graph, the zone's object files (the first and those added
// to a running zone) and the units entering the object grid.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "ai/block_graph.h"
#include "core/chunk_node.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "rpg/item.h"
#include "server/progress_movie.h"
#include "world/water_levels.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "server/zone_map_load.h"
#include "units/unit.h"
#include "core/text_compare.h"

namespace {

// The tag of the path graph's chunk in a zone object file.
constexpr uint32_t kPathGraphChunk = 0x31415926;
// More than any graph can hold (256 x 256 blocks of all eight classes).
constexpr int64_t kMaxGraphBytes = 8 + 8LL * 256 * 256 * 19;

bool Exists(const std::string& path) {
    return !path.empty() && platform::FileExists(platform::ToNativePath(path));
}

// Copies the body of the first top-level chunk with the path graph's tag.
class CGraphChunkReader : public CChunkNode {
public:
    CGraphChunkReader(CChunkNode* parent, CMemoryStream& out) : CChunkNode(parent), m_out(out) {}
    void HandleChunk() override {
        if (found || GetId() != kPathGraphChunk) return;
        const int64_t body = int64_t(GetSize()) - GetConsumed();
        if (body < 0 || body > kMaxGraphBytes) return;
        std::vector<uint8_t> bytes(static_cast<size_t>(body));
        if (!ReadBytes(bytes.data(), bytes.size())) return;
        m_out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        found = true;
    }
    bool found = false;

private:
    CMemoryStream& m_out;
};

// The whole of a file into the stream; false when it cannot be read or is
// larger than any path graph.
bool ReadWholeInto(const std::string& path, CMemoryStream& out) {
    std::vector<uint8_t> bytes;
    const std::filesystem::path native = platform::ToNativePath(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(native, ec);
    if (ec || size > static_cast<uintmax_t>(kMaxGraphBytes)) return false;
    if (!platform::ReadWholeFile(native, bytes)) return false;
    if (!bytes.empty()) out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
}

} // namespace

std::string CWorldServer::FindZoneFile(const std::string& name) const {
    return Exists(name) ? name : ResolveMapPath(name);
}

void CWorldServer::SetMapLoadServices(std::unique_ptr<IAILoadServices> services) {
    m_mapServices = std::move(services);
    m_map.SetLoadServices(m_mapServices.get());
}

bool CWorldServer::LoadAIGraph(const std::string& map, const std::string& objects, CMemoryStream& graph) {
    graph.Clear();
    if (!objects.empty()) {
        CChunkRoot root(platform::ToNativePath(FindZoneFile(objects)), platform::File::kRead);
        if (root.IsOpen()) {
            CGraphChunkReader reader(&root, graph);
            reader.ReadChildren();
            if (reader.found) return true;
            graph.Clear();
        }
    }
    if (map.empty()) return false;
    std::string path = FindZoneFile(map);
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return ReadWholeInto(path + ".grp", graph);
}

void CWorldServer::BeginMapUpdate() {
    m_map.BeginUpdate();
    m_mapLoaded = 0;
}

void CWorldServer::EndMapUpdate() {
    m_mapLoaded = m_map.IsLoaded() ? 1 : 0;
    m_map.EndUpdate();
}

int32_t CWorldServer::LoadZoneMap(const std::string& map, const std::string& objects, CMemoryStream& graph,
                                  bool fromSave) {
    // The switches are on again however the load ends.
    struct SwitchesOn {
        CWorldServer& server;
        ~SwitchesOn() { server.m_loadDynamic = server.m_loadStatic = 1; }
    } switchesOn{*this};
    // Units of the old objects step off the grid as they go, also while the
    // map is closed for loading.
    auto clearWorld = [this] {
        const int32_t loaded = m_mapLoaded;
        m_mapLoaded = m_map.IsLoaded() ? 1 : 0;
        ClearWorld();
        m_staticPacket.Clear();
        m_mapLoaded = loaded;
    };
    // 1. A new map: the objects of the old one leave it first, then the AI map
    // is rebuilt from the map archive, and the objects are loaded again.
    const bool newMap = !map.empty() && (!SameTextNoCase(map, m_mapFile) || !m_map.IsLoaded());
    if (newMap || (map.empty() && !m_mapFile.empty())) {
        clearWorld();
        m_map.Clear();
        m_mapFile.clear();
    }
    if (newMap) {
        m_map.BeginUpdate();
        if (!m_map.Load(FindZoneFile(map))) return 0;
        m_mapFile = map;
    }
    // 2. The zone's path graph; it must fit the map it describes.
    graph.Seek(0);
    if (!map.empty() && graph.GetSize() > 0) {
        CAIBlockGraph& blocks = m_map.GetBlockGraph();
        if (!blocks.Read(graph)) return 0;
        if (blocks.GetBlocksAcross() != m_map.GetWidth() / 8 || blocks.GetBlocksDown() != m_map.GetHeight() / 8) {
            TraceWarning("CWorldServer::LoadZoneMap: the path graph of \"%s\" does not fit its map\n", map.c_str());
            return 0;
        }
    }
    // 3. Another object file: everything goes and every object is made anew.
    // The same one: its static objects are still in the world; only what
    // changes in play goes (the scripts, the dynamic objects, the effects).
    if (!SameTextNoCase(objects, m_objectFile)) {
        clearWorld();
        m_loadStatic = 1;
    } else {
        m_scripts->Clear();
        RemoveDynamicObjects();
        ClearEffects();
        m_loadStatic = 0;
    }
    m_relations.Reset();
    // A save brings back the dynamic objects, the effects and the zone script.
    m_loadDynamic = fromSave ? 0 : 1;
    // 4.
    FlagAllPlayers(-1);
    m_zoneRunning = 1;
    SetPrecipitation(0, 0.0f);
    // 5. The objects, which mark the map as they enter it.
    if (m_loadDynamic || m_loadStatic) {
        m_objectFile = objects;
        if (!LoadMapObjects(objects, m_loadDynamic == 0)) return 0;
        if (!m_loadDynamic) {
            m_scripts->GetZoneScript().Clear();
            m_relations.Reset();
        }
        if (m_loadStatic) BakeStaticObjects();
    }
    // 6. What the file made of the dynamic kind goes again: the save has it.
    if (fromSave) {
        RemoveDynamicObjects();
        ClearEffects();
    }
    return 1;
}

void CWorldServer::BakeStaticObjects() {
    m_staticPacket.Clear();
    // In key order: every object that does not change in play.
    std::vector<CMapObject*> baked;
    for (const auto& [key, object] : m_objects)
        if (m_dynamic.contains(key) && !object->IsNamedObject()) baked.push_back(object);
    for (CMapObject* object : baked) {
        const int32_t key = object->GetKey();
        m_static[key] = object;
        m_dynamic.erase(key);
        m_dynamicNonUnits.erase(key);
        // The announcement carries the whole state, pending changes included.
        if (object->GetFlags() & CMapObject::kDirty) object->FlushStateDelta();
        WriteObjectCreation(m_staticPacket, *object);
    }
}

void CWorldServer::RemoveDynamicObjects() {
    std::vector<int32_t> keys;
    for (const auto& [key, object] : m_dynamic) keys.push_back(key);
    for (int32_t key : keys) RemoveObject(key);
    for (CItem* item : m_regenerating) item->Release();
    m_regenerating.clear();
    GetWaterLevels().Clear();
}

bool CWorldServer::ReloadZoneIfChanged(const std::string& map, const std::string& objects) {
    if (map == m_mapFile && objects == m_objectFile) return true;
    if (!NewZone(map, objects, nullptr)) return false;
    EndZone();
    return true;
}

void CWorldServer::ChooseProgressMovie(const std::string& zone) {
    m_progressMovieName = m_zoneList ? ProgressMovieFor(*m_zoneList, zone) : std::string("progres.bik");
    if (m_progressMovie) m_progressMovie->Choose(m_progressMovieName);
}

void CWorldServer::ShowProgressMovie(int32_t step) {
    if (m_progressMovie) m_progressMovie->Show(step);
}

int32_t CWorldServer::LoadMapObjects(const std::string& objects, bool skipScript) {
    const std::string path = FindZoneFile(objects);
    std::vector<int32_t> before;
    for (const auto& [key, object] : m_objects) before.push_back(key);
    if (!LoadZoneObjectFile(*this, path, skipScript)) return 0;
    // The objects made from the file step onto the map: units leave their
    // stamps, the others lay their spans.
    for (const auto& [key, object] : m_objects) {
        if (std::find(before.begin(), before.end(), key) != before.end()) continue;
        AddObjectToMap(*object);
    }
    return 1;
}

void CWorldServer::AddObjectToMap(CMapObject& object) {
    // The grid is the map's: while the map loads the objects go in directly.
    const int32_t loaded = m_mapLoaded;
    if (m_map.IsLoaded()) m_mapLoaded = 1;
    AddToGrid(&object);
    m_mapLoaded = loaded;
}

int32_t CWorldServer::LoadMap(const std::string& objects) {
    for (const std::string& file : m_loadedObjectFiles)
        if (file == objects) return 1;
    const int32_t loaded = LoadMapObjects(objects, false);
    if (!loaded) {
        m_zoneRunning = 0;
        ReportFatalError("CWorldServer::LoadMap.\n Can't load .mob file \"%s\".\n", objects.c_str());
    }
    m_loadedObjectFiles.push_back(objects);
    return 1;
}
