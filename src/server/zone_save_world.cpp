// The world server's zone save: writing the running zone into the zone save's
// field sequence and restoring a zone from it.
//
// A restore builds the zone from its files for the save: the map, the path
// graph as the save holds it and the static objects, but none of the objects
// that change in play, no effect and no zone script. Each dynamic object the
// save lists is then made through the map-object manager by kind and key,
// reads its saved state and joins the zone's tables as it is read, so that
// everything read after it (the zone script's object variables, the players'
// lists) finds it. The save is restored first into a scratch world server,
// so that a save that cannot be read whole leaves the running server as it
// was.
#include <algorithm>
#include <set>
#include <vector>

#include "ai/ai_map_object.h"
#include "ai/block_graph.h"
#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/spell_manager.h"
#include "script/script.h"
#include "world/water_levels.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "server/zone_save.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "world/server_specific_manager.h"
#include "world/world_managers.h"

namespace {

constexpr int32_t kEffectsManager = 0;
constexpr int32_t kSpellsManager = 1;
constexpr int32_t kItemsManager = 2;
// The kind code of a trap, which has no figures.
constexpr int32_t kTrapKind = 59;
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
    // For a restore: the map that replaces the saved one (or null), and
    // whether a zone that cannot be built ends the program.
    void SetRestore(const std::string* mapOverride, bool fatal) {
        m_mapOverride = mapOverride;
        m_fatal = fatal;
    }

    bool FieldsRead(int32_t field, SZoneSave& save) override {
        switch (field) {
        case 3: {
            if (m_mapOverride) save.mapFile = *m_mapOverride;
            // Zone files missing in both places: the save cannot be restored.
            for (const std::string* file : {&save.mapFile, &save.objectFile})
                if (!file->empty() && !platform::FileExists(platform::ToNativePath(m_server.FindZoneFile(*file))))
                    return false;
            m_server.m_zoneName = save.zoneName;
            m_server.ChooseProgressMovie(save.zoneName);
            m_server.ShowProgressMovie(0);
            m_server.FlagAllPlayers(-1);
            return true;
        }
        case 15: {
            m_server.ShowProgressMovie(1);
            // The map and the static objects from the zone files, with the
            // path graph as the zone had it (levers and gates change it).
            CMemoryStream graph;
            if (!save.graph.empty()) graph.Assign(save.graph.data(), static_cast<int32_t>(save.graph.size()));
            if (!m_server.LoadZoneMap(save.mapFile, save.objectFile, graph, true)) {
                if (m_fatal) ReportFatalError("CWorldServer::LoadSave()\n Can't load map.\n");
                return false;
            }
            return true;
        }
        case 19: m_server.ShowProgressMovie(5); return true;
        case 23: m_server.ShowProgressMovie(6); return true;
        case 35: m_server.ShowProgressMovie(7); return true;
        default: return true;
        }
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
        // The save brings the zone's effects (a zone built for a save has none).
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

    // Field 16 read: every listed object is made anew under its key, of its
    // kind and prototype. The zone built for the save holds none of them; a
    // key the manager still gives out belongs to an object that left the
    // zone but is still held, and cannot be had.
    bool MakeObjects(const std::vector<SZoneSaveObjectId>& ids) override {
        CMapObjectManager* manager = m_server.GetMapObjectManager();
        if (!manager) return false;
        for (const SZoneSaveObjectId& id : ids) {
            if (manager->FindInstance(id.key)) {
                m_server.RemoveObject(id.key);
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
    // Field 20, one object: it reads its state, takes its model, enters the
    // object grid (units, in the order the save lists them, so that each
    // cell lists its units as the saved zone did) and the zone's tables.
    bool ReadObjectState(const SZoneSaveObject& entry, CStream& s) override {
        CMapObjectManager* manager = m_server.GetMapObjectManager();
        auto* object = manager ? dynamic_cast<CMapObject*>(manager->FindInstance(entry.key)) : nullptr;
        // Only an object made for this save, and each once.
        if (!object || m_server.m_objects.contains(entry.key) ||
            std::find(m_made.begin(), m_made.end(), object) == m_made.end())
            return false;
        // The stored form appends its body part names to the part's: a
        // pooled instance starts from none, as a new one does.
        if (auto* part = dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())) part->BodyPartNames().clear();
        // A unit takes its prototype's records first (its prototype, pivot
        // and scale, which its stored form does not carry).
        if (dynamic_cast<CUnit*>(object) && !entry.name.empty()) manager->SetupFromPrototype(object, entry.name);
        object->Read(s);
        if (!s.IsGood()) return false;
        // Its figures, except a trap's: a unit's (a hero's too, as its
        // placement gave it them) by the model its state names, any other
        // object's by the name it was saved under.
        auto* unit = dynamic_cast<CUnit*>(object);
        const std::string model = unit ? object->GetModelName() : entry.name;
        if (object->GetTypeCode() != kTrapKind && !model.empty()) object->SetModel(model);
        // Whether the object was placed on the grid since its last step is
        // part of its saved flags; placing it again must not change that.
        const uint32_t placed = object->GetFlags() & kPlacedOnGridFlag;
        m_server.AddObjectToMap(*object);
        m_server.AddObject(object);
        object->SetFlags((object->GetFlags() & ~kPlacedOnGridFlag) | placed);
        return true;
    }

    int32_t GetSpellVisualCount() override {
        ISpellVisuals* visuals = m_server.GetSpellVisuals();
        return visuals ? visuals->GetCount() : 0;
    }
    void WriteSpellVisual(int32_t index, CStream& s) override {
        if (ISpellVisuals* visuals = m_server.GetSpellVisuals()) visuals->Write(index, s);
    }
    bool ReadSpellVisual(CStream& s) override {
        ISpellVisuals* visuals = m_server.GetSpellVisuals();
        return visuals && visuals->Read(m_server, s);
    }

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

    // The objects made for the save go back to the manager unless the zone
    // took them.
    void ReleaseMade() {
        for (CMapObject* object : m_made) object->Release();
        m_made.clear();
    }
    ~CZoneSaveObjects() override { ReleaseMade(); }

private:
    CWorldServer& m_server;
    const CWorldServer& m_players;
    const std::string* m_mapOverride = nullptr;
    bool m_fatal = false;
    std::vector<CMapObject*> m_made;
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
        for (const CGameObject* object : player->GetObjects()) block.objects.push_back(object->GetKey());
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

// Restores the save into `target`, building its zone from the zone files as
// the save is read; false when the save cannot be read whole (or, with
// `fatal` unset, its zone cannot be built).
bool CWorldServer::RestoreZoneSave(CWorldServer& target, const CWorldServer& players, CStream& stream,
                                   const std::string* mapOverride, bool fatal) {
    // The map stays closed for the restore: units enter the grid as they are
    // read and the passability is computed once at the end.
    target.BeginMapUpdate();
    target.m_map.SetLive(false);
    SZoneSave save;
    CZoneSaveObjects parts(target, players);
    parts.SetRestore(mapOverride, fatal);
    const bool read = ReadZoneSave(stream, save, parts);
    parts.ReleaseMade();
    if (read) target.ApplyZoneSave(save);
    target.EndMapUpdate();
    target.m_map.SetLive(true);
    if (!read) return false;
    target.CheckRestoredPlacement();
    // The zone's added object files and its loot chests come last.
    target.m_loadedObjectFiles = save.loadedObjectFiles;
    for (const SZoneSaveChest& stored : save.chests) {
        SLootChest chest;
        chest.key = stored.key;
        chest.side = stored.side;
        chest.money = stored.money;
        for (int32_t key : stored.items)
            if (CItem* item = target.FindItem(key)) {
                item->AddRef();
                chest.items.push_back(item);
            }
        target.m_lootChests.push_back(std::move(chest));
    }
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
    // moved to where they can stand.
    constexpr int32_t kHighestPlainKey = 100000000;
    for (int32_t key : misplaced) {
        if (key <= kHighestPlainKey) {
            RemoveObject(key);
            continue;
        }
        auto* unit = dynamic_cast<CMapObject*>(GetObjectByKey(key));
        if (!unit) continue;
        RemoveFromGrid(unit);
        // The search starts from where the unit stands.
        CVector place = unit->Position();
        if (FindFreePlaceNear(unit, place)) unit->Position() = place;
        AddToGrid(unit);
        StopUnit(unit);
    }
}

void CWorldServer::ApplyZoneSave(const SZoneSave& save) {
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
    // screen as it was, and what the zone had handed the player: its items
    // join the player's objects again and wait, as they did, for the party
    // to take them in when it leaves the zone.
    for (size_t i = 0; i < m_players.size() && i < save.players.size(); ++i) {
        m_players[i]->SetScreen(save.players[i].screen);
        for (int32_t key : save.players[i].objects)
            if (CItem* item = FindItem(key)) {
                m_players[i]->RestoreObject(item);
                m_players[i]->AddPendingItem(item);
            }
    }
    // Setting the clock runs the environment job; while a save is applied it
    // starts no rain, strikes no lightning and leaves the units' senses as
    // they were saved. The clock goes first, then the saved weather and
    // light, and the weather countdown stays where it was.
    m_gameMode = save.gameMode;
    m_weatherKind = save.weather;
    const int32_t countdown = GetPrecipitationCountdown();
    m_applyingSave = true;
    SetTimeSpeed(save.timeSpeed);
    SetWorldTime(save.hour);
    m_applyingSave = false;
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
    RestoreEffectTable(save.effects);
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
    // What the players held in the zone that goes is dropped with it; the
    // save hands them what they held then.
    for (CPlayer* player : m_players) {
        player->ReleaseObjects();
        for (CItem* item : player->TakePendingItems()) item->Release();
    }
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
    // Instances the save made that nothing took up go back to their pools.
    if (CBaseManager* objects = GetMapObjectManager()) objects->ReleaseUnreferenced();
    if (CBaseManager* effects = GetEffectManager()) effects->ReleaseUnreferenced();
    if (CBaseManager* spells = GetSpellManager()) spells->ReleaseUnreferenced();
    if (CBaseManager* items = GetItemManager()) items->ReleaseUnreferenced();
    return 1;
}
