// The world server's zone loading and zone saves: building a zone from its
// object file, ending it, and writing and restoring the zone save.
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "ai/unit_ai.h"
#include "ai/block_graph.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "party/party.h"
#include "party/player.h"
#include "world/water_levels.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "server/zone_load_target.h"
#include "server/zone_map_load.h"
#include "server/zone_save.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "world/trap_objects.h"
#include "units/zone_objects.h"

namespace {

bool ZoneFileExists(const std::string& path) {
    return !path.empty() && platform::FileExists(platform::ToNativePath(path));
}

} // namespace

CServerZoneTarget::CServerZoneTarget(CWorldServer& server, const std::function<void(const std::string&)>& scriptEntry)
    : m_server(server), m_scriptEntry(scriptEntry) {}

void CServerZoneTarget::SetWorldTime(float hour) { m_server.SetWorldTime(hour); }
void CServerZoneTarget::SetWind(const CVector& direction, float strength) { m_server.SetWind(direction, strength); }
void CServerZoneTarget::SetRelation(int32_t i, int32_t j, int32_t relation) {
    m_server.GetRelations().SetRelation(i, j, relation, nullptr);
}

int32_t CServerZoneTarget::CreateMapObject(CMobEntry& entry) {
    // Lights, sounds and particle sources are effects, which change in
    // play: they come with the dynamic objects.
    if (entry.category == kMobEntryLight || entry.category == kMobEntrySound || entry.category == kMobEntryParticles) {
        if (!m_server.TakesDynamicObjects()) return -1;
        const int32_t key = m_server.CreateZoneEffect(entry);
        if (key == -1) return -1;
        static_cast<CMobEffectSource&>(entry).SetMadeEffect(m_server.FindEffect(key));
        if (entry.id == -1) entry.id = key;
        return key;
    }
    auto& object = static_cast<CMobObject&>(entry);
    CMapObject* made = MakeZoneObject(m_server, object, m_server.GetRelations().GetHostileMask(object.playerNumber));
    if (!made) return -1;
    // Objects that change in play come only while the server takes the
    // dynamic objects, the others only while it takes the static ones.
    if (made->IsNamedObject() ? !m_server.TakesDynamicObjects() : !m_server.TakesStaticObjects()) {
        object.created = nullptr;
        made->AddRef();
        made->Release();
        return -1;
    }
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

void CServerZoneTarget::SetBehaviours(CMapObject* unit, const std::array<CUnitAISetup, 5>& records) {
    auto* asUnit = dynamic_cast<CUnit*>(unit);
    auto* part = asUnit ? dynamic_cast<CUnitServer*>(asUnit->GetUnitSpecific()) : nullptr;
    if (CUnitAI* ai = part ? GetUnitAI(*part) : nullptr)
        ai->SetSetups(std::vector<CUnitAISetup>(records.begin(), records.end()));
}

void CServerZoneTarget::ShowProgressMovie(int32_t frame) { m_server.ShowProgressMovie(frame); }

void CServerZoneTarget::LoadZoneScript(std::string& text) {
    if (m_scriptEntry) {
        m_scriptEntry(text);
    } else {
        // The zone's script becomes the world server's zone script holder.
        std::string source = text;
        m_server.GetScripts().LoadZoneScript(source);
    }
}

CGameObject* CServerZoneTarget::FindServerObject(int32_t key) { return m_server.GetObjectByKey(key); }

CGameObject* CServerZoneTarget::FindServerEffect(int32_t key) { return m_server.FindEffect(key); }

void CServerZoneTarget::RemoveMapObject(int32_t key) { m_server.RemoveObject(key); }

void CServerZoneTarget::RefreshMapObject(CMapObject& object) {
    // The object grid files it where it now stands; a magic trap is no
    // more than its circles and stays off the grid.
    if (object.GetClassId() != CMagicTrapObject::kClassId) {
        m_server.RemoveFromGrid(&object);
        m_server.AddToGrid(&object);
    }
    object.MarkChanged(CMapObject::kPlacementAspect);
}

float CServerZoneTarget::GetGroundHeight(float x, float y) { return m_server.GetGroundHeight(x, y); }

std::string CWorldServer::ResolveMapPath(const std::string& name) const {
    if (name.size() > 1 && name[1] == ':') return name;
    // Zones are named as their zone list and quests spell them, which need
    // not be the spelling of their files.
    if (!m_mapsFolder.empty()) {
        platform::PathResolver folder(m_mapsFolder);
        if (const std::optional<std::filesystem::path> found = folder.Resolve(name)) return found->string();
    }
    return platform::JoinGamePath(m_mapsFolder, name);
}

int32_t CWorldServer::NewZone(const std::string& map, const std::string& objects, const std::string* name) {
    m_caveFlag = 0;
    ChooseProgressMovie(name ? *name : std::string());
    ShowProgressMovie(0);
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
    ShowProgressMovie(6);
    EndMapUpdate();
    m_map.SetLive(true);
    ShowProgressMovie(7);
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

// The zone's files stay: the map, the object file's name and its static
// objects with their packet, so that entering the same zone again reuses them.
void CWorldServer::EndZone() {
    for (CPlayer* player : std::vector<CPlayer*>(m_players)) DropPlayer(player);
    m_zoneRunning = 0;
    ClearLootChests();
    m_loadedObjectFiles.clear();
    m_scripts->Clear();
    m_relations.Reset();
    RemoveDynamicObjects();
    ClearEffects();
    m_acceptMode = kAcceptNone;
    m_gameMode = kNoGame;
    // A pause belongs to the zone it held (a screen over the game set it).
    // The next zone's client must log in at once: a load restores its zone
    // only after the login, and a login received later would replace the
    // restored party by the campaign's stored one.
    SetPaused(false);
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
