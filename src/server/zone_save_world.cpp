// The world server's zone save: writing the running zone into the zone save's
// field sequence and restoring a zone from it.
//
// A restore builds the zone from its files first (map, static objects and the
// objects the file places, each set up as the file says), then takes every
// dynamic object the save lists: one the fresh zone made under the same key
// and kind is kept and reads its saved state over its fresh one, one the save
// does not list is removed, and one the zone files do not make (made at run
// time) is made through the map-object manager by kind and key. The save is
// restored first into a scratch world server, so that a save that cannot be
// read whole leaves the running server as it was.
#include <algorithm>
#include <set>
#include <vector>

#include "ai/ai_map_object.h"
#include "ai/block_graph.h"
#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/party.h"
#include "rpg/player.h"
#include "rpg/spell_manager.h"
#include "script/script.h"
#include "server/progress_movie.h"
#include "server/water_levels.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "server/zone_save.h"
#include "units/unit.h"
#include "units/unit_database.h"
#include "units/unit_server.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "world/server_specific_manager.h"
#include "world/world_managers.h"

namespace {

constexpr int32_t kEffectsManager = 0;
constexpr int32_t kSpellsManager = 1;
constexpr int32_t kItemsManager = 2;
// The end mark of an instance-state table.
constexpr int32_t kStateTableEnd = CBaseManager::kStateTableEnd;

// The name a dynamic object is saved under: a unit's prototype, else the model.
std::string SavedName(CMapObject& object) {
    if (auto* unit = dynamic_cast<CUnit*>(&object))
        if (const CUnitPrototype* prototype = unit->GetPrototype()) return prototype->name;
    return object.GetModelName();
}

} // namespace

// The zone save's parts as the world server `m_server` holds them. The player
// blocks are those of `m_players` (the server whose players the save belongs
// to); a player the target does not hold reads its party into a scratch one.
class CZoneSaveObjects : public IZoneSaveParts {
public:
    CZoneSaveObjects(CWorldServer& server, const CWorldServer& players) : m_server(server), m_players(players) {}

    // The loading movie's steps as the restore passes the fields.
    bool FieldsRead(int32_t field, SZoneSave&) override {
        switch (field) {
        case 19: m_server.ShowProgressMovie(5); break;
        case 23: m_server.ShowProgressMovie(6); break;
        case 35: m_server.ShowProgressMovie(7); break;
        default: break;
        }
        return true;
    }

    // The path graph of the zone files; a zone without a map has none.
    bool LoadBaseGraph(const std::string& map, const std::string& objects, CMemoryStream& graph) override {
        graph.Clear();
        return map.empty() || m_server.LoadAIGraph(map, objects, graph);
    }

    CBaseManager* Manager(int32_t manager) {
        switch (manager) {
        case kSpellsManager: return m_server.GetSpellManager();
        case kItemsManager: return m_server.GetItemManager();
        case kEffectsManager: return m_server.GetEffectManager();
        default: return nullptr;
        }
    }
    void WriteManagerState(int32_t manager, CStream& s) override {
        if (CBaseManager* m = Manager(manager))
            m->Write(s);
        else
            s.WriteInt32(0);
    }
    bool ReadManagerState(int32_t manager, CStream& s) override {
        // The fresh zone's effects give way to the save's.
        if (manager == kEffectsManager) m_server.ClearEffects();
        if (CBaseManager* m = Manager(manager)) {
            m->Read(s);
            return s.IsGood();
        }
        return s.ReadInt32() == 0 && s.IsGood();
    }
    void WriteManagerInstances(int32_t manager, CStream& s) override {
        if (CBaseManager* m = Manager(manager)) {
            m->WriteInstances(s);
            return;
        }
        s.WriteInt32(kStateTableEnd);
        s.WriteUInt8(0);
    }
    bool ReadManagerInstances(int32_t manager, CStream& s) override {
        if (CBaseManager* m = Manager(manager)) {
            m->ReadInstances(s);
            return s.IsGood();
        }
        const int32_t key = s.ReadInt32();
        const uint8_t more = s.ReadUInt8();
        return s.IsGood() && key == kStateTableEnd && more == 0;
    }

    // Field 16 read: the fresh zone's objects that the save does not list
    // leave; those it lists and the zone files did not make are made.
    bool MakeObjects(const std::vector<SZoneSaveObjectId>& ids) override {
        CMapObjectManager* manager = m_server.GetMapObjectManager();
        if (!manager) return false;
        std::set<int32_t> listed;
        for (const SZoneSaveObjectId& id : ids) listed.insert(id.key);
        std::vector<int32_t> gone;
        for (const auto& [key, object] : m_server.m_dynamic)
            if (!listed.contains(key)) gone.push_back(key);
        for (int32_t key : gone) m_server.RemoveObject(key);

        for (const SZoneSaveObjectId& id : ids) {
            CGameObject* found = manager->FindInstance(id.key);
            if (found && m_server.m_objects.contains(id.key) && found->GetTypeCode() == id.kind) {
                found->SetTag(static_cast<uint32_t>(id.prototype));
                continue;
            }
            if (found) {
                m_server.RemoveObject(id.key);
                // Still held by someone outside the zone: the key cannot be had.
                if (manager->FindInstance(id.key)) return false;
            }
            CGameObject* made = manager->RegisterInstant(id.kind, id.key);
            auto* object = dynamic_cast<CMapObject*>(made);
            if (!object) {
                if (made) {
                    made->AddRef();
                    made->Release();
                }
                return false;
            }
            object->SetTag(static_cast<uint32_t>(id.prototype));
            // One reference while it waits for its state; AddObject takes its own.
            object->AddRef();
            m_made.push_back(object);
        }
        return true;
    }

    void WriteObjectState(const SZoneSaveObject& entry, CStream& s) override {
        if (CGameObject* object = m_server.GetObjectByKey(entry.key)) object->Write(s);
    }
    bool ReadObjectState(const SZoneSaveObject& entry, CStream& s) override {
        CMapObjectManager* manager = m_server.GetMapObjectManager();
        auto* object = manager ? dynamic_cast<CMapObject*>(manager->FindInstance(entry.key)) : nullptr;
        if (!object) return false;
        const bool inWorld = m_server.m_objects.contains(entry.key);
        if (inWorld) m_server.RemoveFromGrid(object);
        // The stored form appends its body part names to the part's: an
        // object the zone files made starts from none, as a made one does.
        if (auto* part = dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())) part->BodyPartNames().clear();
        object->Read(s);
        // Whether the object was placed on the grid since its last step is
        // part of its saved flags; placing it again must not change that.
        const uint32_t placed = object->GetFlags() & kPlacedOnGridFlag;
        if (!inWorld && !s.IsGood()) return false;
        // Every unit enters the grid in the order the save lists it, a made
        // one too, so that each cell lists its units as the saved zone did.
        m_server.AddToGrid(object);
        if (!inWorld) m_gridded.push_back(object);
        if (!s.IsGood()) return false;
        m_read.push_back({object, entry.name, placed});
        return true;
    }

    // No spell visuals fly while the visual effects do not exist.
    int32_t GetSpellVisualCount() override { return 0; }
    void WriteSpellVisual(int32_t, CStream&) override {}
    bool ReadSpellVisual(CStream&) override { return false; }

    void WriteFootprints(CStream& s) override { m_server.GetMap().GetSenses().WriteFootsteps(s); }
    bool ReadFootprints(CStream& s) override { return m_server.GetMap().GetSenses().ReadFootsteps(s); }

    void WriteScriptState(CStream& s) override { m_server.GetScripts().GetZoneScript().WriteState(s); }
    bool ReadScriptState(CStream& s, int32_t version) override {
        CScript& script = m_server.GetScripts().GetZoneScript();
        script.Clear();
        return script.ReadState(s, version);
    }

    void WriteRelations(CStream& s) override { m_server.GetRelations().Write(s); }
    bool ReadRelations(CStream& s) override { return m_server.GetRelations().Read(s); }
    void WriteWaterLevels(CStream& s) override { m_server.GetWaterLevels().Write(s); }
    bool ReadWaterLevels(CStream& s) override { return m_server.GetWaterLevels().Read(s); }

    int32_t GetPlayerCount() override { return static_cast<int32_t>(m_players.GetPlayers().size()); }
    void WriteParty(int32_t player, CStream& s) override {
        m_server.GetPlayers()[static_cast<size_t>(player)]->GetParty().Write(s, true);
    }
    bool ReadParty(int32_t player, CStream& s) override {
        const auto& players = m_server.GetPlayers();
        if (static_cast<size_t>(player) < players.size())
            return players[static_cast<size_t>(player)]->GetParty().Read(s, true);
        CParty scratch;
        scratch.Create();
        return scratch.Read(s, true);
    }

    // After the whole save was read: made objects take their model and join
    // the zone's tables; every restored object is sent whole again.
    void Finish() {
        for (const auto& [object, name, placed] : m_read) {
            const bool made = std::find(m_made.begin(), m_made.end(), object) != m_made.end();
            if (made && !dynamic_cast<CUnit*>(object) && !name.empty()) object->SetModel(name);
            // A made unit stands in the object grid (since it was read) as
            // one the zone files made does, so that it hears, is heard and
            // is seen.
            if (made) m_server.AddObject(object);
            object->SetFlags((object->GetFlags() & ~kPlacedOnGridFlag) | placed);
            for (int aspect = 0; aspect < object->GetAspectCount(); ++aspect) object->MarkChanged(aspect);
        }
        m_gridded.clear();
        ReleaseMade();
    }
    // Objects made for the save and never read go back to the manager; a
    // restore that failed takes those it placed off the grid first.
    void ReleaseMade() {
        for (CMapObject* object : m_gridded) m_server.RemoveFromGrid(object);
        m_gridded.clear();
        for (CMapObject* object : m_made) object->Release();
        m_made.clear();
    }
    ~CZoneSaveObjects() override { ReleaseMade(); }

private:
    struct ReadObject {
        CMapObject* object;
        std::string name;
        uint32_t placed;
    };
    CWorldServer& m_server;
    const CWorldServer& m_players;
    std::vector<CMapObject*> m_made;
    // Made objects placed on the grid while the save is read.
    std::vector<CMapObject*> m_gridded;
    std::vector<ReadObject> m_read;
};

// The dynamic objects in the order a restore places them: first the units of
// the object grid as its cells list them (cell by cell, each cell's list from
// its first unit), then the others by key. The restore puts the units back on
// the grid in the order it reads them, so every cell lists its units as
// before, and the questions that walk the cells (radius searches, sight)
// meet them in the same order as in the zone that was saved.
std::vector<CMapObject*> CWorldServer::SaveOrder() {
    std::vector<CMapObject*> order;
    std::set<int32_t> taken;
    if (m_mapLoaded) {
        const CObjectGrid& grid = m_map.GetObjectGrid();
        for (int32_t row = 0; row < grid.GetHeight(); ++row)
            for (int32_t column = 0; column < grid.GetWidth(); ++column) {
                const std::vector<IAIMapObject*>* units = grid.GetUnitList(column, row);
                if (!units) continue;
                for (IAIMapObject* placed : *units) {
                    auto* view = dynamic_cast<CUnitMapView*>(placed);
                    CUnit* unit = view ? view->GetPart().GetUnitOwner() : nullptr;
                    if (!unit) continue;
                    auto it = m_dynamic.find(unit->GetKey());
                    if (it == m_dynamic.end() || it->second != unit || !taken.insert(unit->GetKey()).second) continue;
                    order.push_back(unit);
                }
            }
    }
    for (const auto& [key, object] : m_dynamic)
        if (!taken.contains(key)) order.push_back(object);
    return order;
}

void CWorldServer::WriteSave(CStream& stream) {
    // Writing the parties draws their money masks from the game's random
    // numbers; the zone plays on with the sequence as it stood, so that a
    // save changes nothing of how the game goes on.
    const CRandomKeeper keepRandom;
    if (m_gameMode == kGameZone || m_gameMode == kBriefing) AdvanceGameTime(0.0f);
    SZoneSave save;
    save.objectFile = m_objectFile;
    save.mapFile = m_mapFile;
    save.zoneName = m_zoneName;
    save.windDirection = GetWindDirection();
    save.windStrength = GetWindStrength();
    save.nightFactor = m_nightFactor;
    for (size_t i = 0; i < m_alarms.size(); ++i) {
        save.alarms[i].active = m_alarms[i].active;
        save.alarms[i].tick = m_alarms[i].tick;
        save.alarms[i].x = m_alarms[i].x;
        save.alarms[i].y = m_alarms[i].y;
    }
    save.tick = GetTick();
    save.precipitation = m_precipitation;
    save.precipitationValue = m_precipitationValue;
    GetTimeOfDay(save.hour, save.timeSpeed);
    save.lastLightning = m_lastLightning;
    save.gameMode = m_gameMode;
    for (CMapObject* object : SaveOrder()) {
        const int32_t key = object->GetKey();
        save.objectIds.push_back({key, object->GetTypeCode(), static_cast<int32_t>(object->GetTag())});
        save.objects.push_back({key, SavedName(*object), static_cast<int32_t>(object->GetFlags())});
    }
    // Effects made and never filed are not saved.
    if (CEffectManager* effects = GetEffectManager()) effects->ReleaseUnreferenced();
    for (const auto& [key, effect] : m_effects) save.effects.push_back(key);
    save.weather = m_weatherKind;
    save.caveFlag = m_caveFlag;
    for (CItem* item : m_regenerating) save.regeneratingItems.push_back(item->GetKey());
    for (CPlayer* player : m_players) {
        SZoneSavePlayer block;
        block.login = player->GetNumber();
        if (CPlayerServer* link = LinkOf(*player)) block.screen = GetPlayerScreen(*link);
        save.players.push_back(block);
    }
    save.paused = IsPaused() ? 1 : 0;
    // Every world item copied from a party item names the party item it
    // stands for, in the item manager's order.
    if (CItemManager* items = GetItemManager()) {
        CInstanceIterator walk;
        for (CGameObject* object = walk.First(items); object; object = walk.Next())
            if (auto* item = dynamic_cast<CItem*>(object); item && item->GetOriginKey() != -1)
                save.origins.push_back({item->GetKey(), item->GetOriginKey()});
    }
    save.loadedObjectFiles = m_loadedObjectFiles;
    if (m_mapLoaded) {
        CMemoryStream graph;
        m_map.GetBlockGraph().Write(graph);
        save.graph.assign(graph.GetData(), graph.GetData() + graph.GetSize());
    }
    for (const SLootChest& chest : m_lootChests) {
        SZoneSaveChest stored{chest.key, chest.side, chest.money, {}};
        for (CItem* item : chest.items) stored.items.push_back(item->GetKey());
        save.chests.push_back(std::move(stored));
    }
    CZoneSaveObjects parts(*this, *this);
    WriteZoneSave(stream, save, parts);
}

// Builds the zone of the save in `target` and restores it; false when the
// save cannot be read whole (or, with `fatal` unset, its zone cannot be built).
bool CWorldServer::RestoreZoneSave(CWorldServer& target, const CWorldServer& players, CStream& stream,
                                   const std::string* mapOverride, bool fatal) {
    const int32_t start = stream.GetPosition();
    std::string objectFile, mapFile, zoneName;
    constexpr int32_t kMaxName = 4096;
    if (!stream.ReadSz(objectFile, kMaxName) || !stream.ReadSz(mapFile, kMaxName) ||
        !stream.ReadSz(zoneName, kMaxName))
        return false;
    const std::string map = mapOverride ? *mapOverride : mapFile;
    target.ChooseProgressMovie(zoneName);
    target.ShowProgressMovie(0);
    // Without its path graph a saved zone cannot be restored (a fresh zone
    // without one ends the program; a save only fails).
    {
        CMemoryStream graph;
        if (!map.empty() && !target.LoadAIGraph(map, objectFile, graph)) return false;
    }
    target.ShowProgressMovie(1);
    // The zone is built under the restore's own movie steps.
    IProgressMovie* const movie = target.m_progressMovie;
    target.m_progressMovie = nullptr;
    const int32_t built = target.NewZone(map, objectFile, &zoneName);
    target.m_progressMovie = movie;
    if (!built) {
        if (fatal) ReportFatalError("CWorldServer::LoadSave()\n Can't load map.\n");
        return false;
    }
    stream.Seek(start);
    SZoneSave save;
    CZoneSaveObjects parts(target, players);
    if (!ReadZoneSave(stream, save, parts)) return false;
    parts.Finish();
    target.ApplyZoneSave(save);
    target.CheckRestoredPlacement();
    return true;
}

void CWorldServer::CheckRestoredPlacement() {
    if (!m_mapLoaded) return;
    std::vector<int32_t> misplaced;
    for (const auto& [key, object] : m_objects)
        if (auto* unit = dynamic_cast<CUnit*>(object))
            if (auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()))
                if (!m_map.IsPassableForUnit(part->GetMapView())) misplaced.push_back(key);
    // Objects made in play give way; objects the zone addresses by name are
    // moved to the nearest place they can stand.
    constexpr int32_t kHighestPlainKey = 100000000;
    for (int32_t key : misplaced) {
        if (key <= kHighestPlainKey) {
            RemoveObject(key);
            continue;
        }
        auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(key));
        auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
        if (!part) continue;
        RemoveFromGrid(unit);
        CVector place = unit->Position();
        if (m_map.FindFreePlaceNear(part->GetMapView(), unit->Position(), place)) unit->Position() = place;
        AddToGrid(unit);
        part->Stop();
    }
}

void CWorldServer::ApplyZoneSave(const SZoneSave& save) {
    // The path graph as the zone had it (levers and gates change it); a
    // stored graph that does not read falls back to the zone files' graph.
    if (m_mapLoaded && !save.graph.empty()) {
        CMemoryStream graph;
        graph.Assign(save.graph.data(), static_cast<int32_t>(save.graph.size()));
        graph.Seek(0);
        if (!m_map.GetBlockGraph().Read(graph)) {
            CMemoryStream base;
            if (LoadAIGraph(m_mapFile, m_objectFile, base)) {
                base.Seek(0);
                m_map.GetBlockGraph().Read(base);
            }
        }
    }
    SetWind(save.windDirection, save.windStrength);
    for (size_t i = 0; i < m_alarms.size(); ++i) {
        m_alarms[i].active = save.alarms[i].active;
        m_alarms[i].tick = save.alarms[i].tick;
        m_alarms[i].x = save.alarms[i].x;
        m_alarms[i].y = save.alarms[i].y;
    }
    // The segments a load runs before the restore must not leave the
    // restored zone ahead of the one it was saved from.
    SetTick(save.tick);
    // The parties' game time runs on from the restored clock: setting the
    // clock below advances it by the ticks since each player's mark, which
    // must not count the ticks the player had before the load.
    for (CPlayer* player : m_players) player->SetGtimeTick(GetTick());
    // Each player's block, in the player manager's order: the client's main
    // screen as it was.
    for (size_t i = 0; i < m_players.size() && i < save.players.size(); ++i) m_players[i]->SetScreen(save.players[i].screen);
    // Setting the clock runs the environment job, which may start or stop
    // rain and moves the weather countdown: the clock goes first, then the
    // saved weather and light, and the countdown stays where it was.
    m_gameMode = save.gameMode;
    m_weatherKind = save.weather;
    const int32_t countdown = GetPrecipitationCountdown();
    SetTimeSpeed(save.timeSpeed);
    SetWorldTime(save.hour);
    SetPrecipitationCountdown(countdown);
    m_nightFactor = save.nightFactor;
    m_precipitation = save.precipitation;
    m_precipitationValue = save.precipitationValue;
    m_lightFactor = m_precipitation != 0 ? 0.9f : 1.0f;
    m_lastLightning = save.lastLightning;
    m_caveFlag = save.caveFlag;
    SetPaused(save.paused != 0);
    // A key that names no item is skipped.
    for (const SZoneSaveOrigin& origin : save.origins)
        if (CItem* item = FindItem(origin.item)) item->SetOriginKey(origin.value);
    for (int32_t key : save.regeneratingItems)
        if (CItem* item = FindItem(key)) AddRegeneratingItem(*item);
    // The fresh zone holds no loot chests: the save's are the zone's.
    for (const SZoneSaveChest& stored : save.chests) {
        SLootChest chest;
        chest.key = stored.key;
        chest.side = stored.side;
        chest.money = stored.money;
        for (int32_t key : stored.items)
            if (CItem* item = FindItem(key)) {
                item->AddRef();
                chest.items.push_back(item);
            }
        m_lootChests.push_back(std::move(chest));
    }
    RestoreEffectTable(save.effects);
    m_loadedObjectFiles = save.loadedObjectFiles;
    m_zoneName = save.zoneName;
    FlagAllPlayers(-1);
}

int32_t CWorldServer::LoadSave(CStream& stream, const std::string* mapOverride) {
    // Rebuilding the zone (and the dry run before it) draws from the game's
    // random numbers; the restored zone goes on with the sequence as it
    // stood, so that it plays on as the zone it was saved from would.
    const CRandomKeeper keepRandom;
    const int32_t start = stream.GetPosition();
    {
        // The dry run: the same restore into a scratch server of its own.
        CWorldServer scratch;
        scratch.Create();
        scratch.SetSpecificManager(new CServerSpecificManager);
        scratch.GetSpecificManager()->Attach(&scratch);
        scratch.SetMapsFolder(m_mapsFolder);
        // The scratch server reads the zone's map through this server's
        // load services (it does not own them).
        scratch.GetMap().SetLoadServices(m_mapServices.get());
        const bool readable = RestoreZoneSave(scratch, *this, stream, mapOverride, false);
        scratch.Done();
        if (!readable) return 0;
    }
    const bool hadPlayers = !m_players.empty();
    for (CPlayer* player : m_players) player->ReleaseObjects();
    stream.Seek(start);
    if (!RestoreZoneSave(*this, *this, stream, mapOverride, true)) return 0;
    m_acceptMode = hadPlayers ? kAcceptLocal : kAcceptNone;
    m_runZoneScript = hadPlayers ? 1 : 0;
    // The heroes came back with the zone: each player's client is sent its
    // party, and no second deployment follows its next "ready".
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player)) {
            link->SendParty();
            link->SetDeployed(true);
        }
    return 1;
}
