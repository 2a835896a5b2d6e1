// The world server's zone loading and zone saves: building a zone from its
// object file, ending it, and writing and restoring the zone save.
#include <array>
#include <filesystem>
#include <vector>

#include "ai/unit_ai.h"
#include "ai/block_graph.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "rpg/party.h"
#include "rpg/player.h"
#include "server/water_levels.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "server/zone_map_load.h"
#include "server/zone_save.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/mob_file.h"
#include "world/mob_loader.h"
#include "world/zone_objects.h"

namespace {

bool ZoneFileExists(const std::string& path) {
    return !path.empty() && platform::FileExists(platform::ToNativePath(path));
}

// The world server as the zone object loader sees it.
class CServerZoneTarget : public IZoneLoadTarget {
public:
    CServerZoneTarget(CWorldServer& server, const std::function<void(const std::string&)>& scriptEntry)
        : m_server(server), m_scriptEntry(scriptEntry) {}

    void SetWorldTime(float hour) override { m_server.SetWorldTime(hour); }
    void SetWind(const CVector& direction, float strength) override { m_server.SetWind(direction, strength); }
    void SetRelation(int32_t i, int32_t j, int32_t relation) override {
        m_server.GetRelations().SetRelation(i, j, relation, nullptr);
    }
    int32_t CreateMapObject(CMobEntry& entry) override {
        // Lights, sounds and particle sources are effects, which the world
        // server does not hold yet.
        if (entry.category == kMobEntryLight || entry.category == kMobEntrySound ||
            entry.category == kMobEntryParticles)
            return -1;
        auto& object = static_cast<CMobObject&>(entry);
        CMapObject* made =
            MakeZoneObject(m_server, object, m_server.GetRelations().GetHostileMask(object.playerNumber));
        if (!made) return -1;
        // A unit starts standing, its derived values (sense ranges among
        // them) computed from what the file and its prototype gave it.
        if (auto* unit = dynamic_cast<CUnit*>(made))
            if (auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific())) {
                part->Stop();
                part->Recompute(0);
            }
        m_server.AddObject(made);
        return made->GetKey();
    }
    void SetBehaviours(CMapObject* unit, const std::array<CUnitAISetup, 5>& records) override {
        auto* asUnit = dynamic_cast<CUnit*>(unit);
        auto* part = asUnit ? dynamic_cast<CUnitServer*>(asUnit->GetUnitSpecific()) : nullptr;
        if (CUnitAI* ai = part ? GetUnitAI(*part) : nullptr)
            ai->SetSetups(std::vector<CUnitAISetup>(records.begin(), records.end()));
    }
    void ShowProgressMovie(int32_t frame) override { (void)frame; }
    void LoadZoneScript(std::string& text) override {
        if (m_scriptEntry) {
            m_scriptEntry(text);
        } else {
            // The zone's script becomes the world server's zone script holder.
            std::string source = text;
            m_server.GetScripts().LoadZoneScript(source);
        }
    }

private:
    CWorldServer& m_server;
    const std::function<void(const std::string&)>& m_scriptEntry;
};

// The parts of the zone save the world server holds today. With `apply`
// unset a read only checks the forms (into scratch copies), so that a save
// that cannot be read changes nothing.
class CServerSaveParts : public IZoneSaveParts {
public:
    CServerSaveParts(CWorldServer& server, bool apply) : m_server(server), m_apply(apply) {}

    // The path graph of the zone files; a zone without a map has none.
    bool LoadBaseGraph(const std::string& map, const std::string& objects, CMemoryStream& graph) override {
        graph.Clear();
        return map.empty() || m_server.LoadAIGraph(map, objects, graph);
    }
    // Effects, spells, items, object states, spell visuals, footprints and
    // the zone script's run-time state join the save with their owners.
    void WriteManagerState(int32_t, CStream&) override {}
    bool ReadManagerState(int32_t, CStream&) override { return true; }
    void WriteManagerInstances(int32_t, CStream&) override {}
    bool ReadManagerInstances(int32_t, CStream&) override { return true; }
    void WriteObjectState(const SZoneSaveObject&, CStream&) override {}
    bool ReadObjectState(const SZoneSaveObject&, CStream&) override { return true; }
    int32_t GetSpellVisualCount() override { return 0; }
    void WriteSpellVisual(int32_t, CStream&) override {}
    bool ReadSpellVisual(CStream&) override { return false; }
    void WriteFootprints(CStream&) override {}
    bool ReadFootprints(CStream&) override { return true; }
    void WriteScriptState(CStream&) override {}
    bool ReadScriptState(CStream&, int32_t) override { return true; }

    void WriteRelations(CStream& s) override { m_server.GetRelations().Write(s); }
    bool ReadRelations(CStream& s) override {
        if (m_apply) return m_server.GetRelations().Read(s);
        CPlayerRelations scratch;
        return scratch.Read(s);
    }
    void WriteWaterLevels(CStream& s) override { m_server.GetWaterLevels().Write(s); }
    bool ReadWaterLevels(CStream& s) override {
        if (m_apply) return m_server.GetWaterLevels().Read(s);
        CWaterLevels scratch;
        return scratch.Read(s);
    }
    int32_t GetPlayerCount() override { return static_cast<int32_t>(m_server.GetPlayers().size()); }
    void WriteParty(int32_t player, CStream& s) override {
        m_server.GetPlayers()[static_cast<size_t>(player)]->GetParty().Write(s, true);
    }
    bool ReadParty(int32_t player, CStream& s) override {
        if (m_apply) return m_server.GetPlayers()[static_cast<size_t>(player)]->GetParty().Read(s, true);
        CParty scratch;
        scratch.Create();
        return scratch.Read(s, true);
    }

private:
    CWorldServer& m_server;
    bool m_apply;
};

} // namespace

std::string CWorldServer::ResolveMapPath(const std::string& name) const {
    if (name.size() > 1 && name[1] == ':') return name;
    return platform::JoinGamePath(m_mapsFolder, name);
}

int32_t CWorldServer::NewZone(const std::string& map, const std::string& objects, const std::string* name) {
    m_caveFlag = 0;
    // Each given file is taken as named, else from the maps folder.
    for (const std::string* file : {&map, &objects})
        if (!file->empty() && !ZoneFileExists(*file) && !ZoneFileExists(ResolveMapPath(*file))) return 0;
    // A zone with terrain needs its path graph. A zone given without a map
    // has no AI map.
    CMemoryStream graph;
    if (!map.empty() && !LoadAIGraph(map, objects, graph)) ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\n");

    m_loadedObjectFiles.clear();
    BeginMapUpdate();
    m_map.SetLive(false);
    ClearAlarms();
    if (!LoadZoneMap(map, objects, graph, false)) ReportFatalError("CWorldServer::NewZone()\n Can't load map.\n");
    EndMapUpdate();
    m_map.SetLive(true);
    if (name) m_zoneName = *name;
    m_runZoneScript = 0;
    return 1;
}

bool LoadZoneObjectFile(CWorldServer& server, const std::string& path, bool skipScript) {
    if (!ZoneFileExists(path))
        ReportFatalError("CWorldServer::LoadMapObjects()\nUnable to read file \"%s\"\n", path.c_str());
    CServerZoneTarget target(server, server.GetZoneScriptEntry());
    if (!LoadMobFile(std::filesystem::path(platform::ToNativePath(path)), target, skipScript))
        ReportFatalError("CWorldServer::LoadMapObjects\nUnable to read file \"%s\"\n", path.c_str());
    return true;
}

void CWorldServer::EndZone() {
    for (CPlayer* player : std::vector<CPlayer*>(m_players)) DropPlayer(player);
    m_zoneRunning = 0;
    m_loadedObjectFiles.clear();
    m_relations.Reset();
    std::vector<int32_t> keys;
    for (const auto& [key, object] : m_dynamic) keys.push_back(key);
    for (int32_t key : keys) RemoveObject(key);
    GetWaterLevels().Clear();
    m_acceptMode = kAcceptNone;
    m_gameMode = kNoGame;
}

void CWorldServer::HealUnitsForSave() {
    // Wounds of living units heal while the party is away.
    for (const auto& [key, object] : m_dynamic) {
        auto* unit = dynamic_cast<CUnit*>(object);
        auto* part = unit && !unit->IsDead() ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
        if (!part) continue;
        part->Stats().HealBodyParts();
        part->Recompute(0);
    }
}

// Replaces the zone script by the one the object file stores (a briefing
// zone's script starts afresh each time it is entered); a file without a
// script compiles an empty text, an unreadable one leaves the holder as it is.
void CWorldServer::LoadZoneScript(const std::string& objectFile) {
    CMobFile file;
    const std::string path = ResolveMapPath(objectFile);
    if (!ReadMobFile(std::filesystem::path(platform::ToNativePath(path)), file)) {
        TraceWarning("CWorldServer::LoadZoneScript: unable to read \"%s\"", path.c_str());
        return;
    }
    m_scripts->GetZoneScript().Clear();
    std::string text = file.script;
    m_scripts->LoadZoneScript(text);
}

void CWorldServer::WriteSave(CStream& stream) {
    if (m_gameMode == kGameZone || m_gameMode == kBriefing) AdvanceGameTime(0.0f);
    SZoneSave save;
    save.objectFile = m_objectFile;
    save.mapFile = m_mapFile;
    save.zoneName = m_zoneName;
    save.windDirection = GetWindDirection();
    save.windStrength = GetWindStrength();
    save.nightFactor = m_nightFactor;
    save.tick = GetTick();
    save.precipitation = m_precipitation;
    save.precipitationValue = m_precipitationValue;
    GetTimeOfDay(save.hour, save.timeSpeed);
    save.lastLightning = m_lastLightning;
    save.gameMode = m_gameMode;
    save.weather = m_weatherKind;
    save.caveFlag = m_caveFlag;
    for (CPlayer* player : m_players) {
        SZoneSavePlayer block;
        block.login = player->GetNumber();
        if (CPlayerServer* link = LinkOf(*player)) block.screen = GetPlayerScreen(*link);
        save.players.push_back(block);
    }
    save.paused = IsPaused() ? 1 : 0;
    save.loadedObjectFiles = m_loadedObjectFiles;
    if (m_mapLoaded) {
        CMemoryStream graph;
        m_map.GetBlockGraph().Write(graph);
        save.graph.assign(graph.GetData(), graph.GetData() + graph.GetSize());
    }
    CServerSaveParts parts(*this, true);
    WriteZoneSave(stream, save, parts);
}

int32_t CWorldServer::LoadSave(CStream& stream, const std::string* mapOverride) {
    // Checked whole first: a save that cannot be read leaves the server as it was.
    const int32_t start = stream.GetPosition();
    SZoneSave save;
    {
        CServerSaveParts check(*this, false);
        if (!ReadZoneSave(stream, save, check)) return 0;
    }
    const bool hadPlayers = !m_players.empty();
    const std::string map = mapOverride ? *mapOverride : save.mapFile;
    if (!NewZone(map, save.objectFile, &save.zoneName)) ReportFatalError("CWorldServer::LoadSave()\n Can't load map.\n");

    stream.Seek(start);
    CServerSaveParts apply(*this, true);
    SZoneSave again;
    if (!ReadZoneSave(stream, again, apply)) return 0;

    // The path graph as the zone had it (levers and gates change it).
    if (m_mapLoaded && !save.graph.empty()) {
        CMemoryStream graph;
        graph.Assign(save.graph.data(), static_cast<int32_t>(save.graph.size()));
        graph.Seek(0);
        if (!m_map.GetBlockGraph().Read(graph)) {
            CMemoryStream base;
            if (LoadAIGraph(map, save.objectFile, base)) {
                base.Seek(0);
                m_map.GetBlockGraph().Read(base);
            }
        }
    }
    SetWind(save.windDirection, save.windStrength);
    m_nightFactor = save.nightFactor;
    while (GetTick() < save.tick) AdvanceTick();
    m_precipitation = save.precipitation;
    m_precipitationValue = save.precipitationValue;
    m_lastLightning = save.lastLightning;
    m_gameMode = save.gameMode;
    m_weatherKind = save.weather;
    m_caveFlag = save.caveFlag;
    SetPaused(save.paused != 0);
    m_loadedObjectFiles = save.loadedObjectFiles;
    m_zoneName = save.zoneName;
    SetTimeSpeed(save.timeSpeed);
    SetWorldTime(save.hour);
    FlagAllPlayers(-1);
    m_acceptMode = hadPlayers ? kAcceptLocal : kAcceptNone;
    m_runZoneScript = hadPlayers ? 1 : 0;
    return 1;
}
