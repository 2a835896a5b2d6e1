#pragma once
// The world server: the authoritative copy of the running zone. Once per
// server tick (Segment) it keeps or drops its players, admits new links,
// lets every link dispatch its client's commands, steps the world and writes
// one update message per player. It is the units' view of the world
// (IUnitServerWorld) and the player links' (IServerLinkWorld).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai/ai_map.h"
#include "core/file_registry.h"
#include "net/object_array.h"
#include "net/player_link.h"
#include "server/spell_visual.h"
#include "server/world_server_objects.h"
#include "world/zone_list.h"
#include "units/unit_player.h"
#include "units/unit_server_services.h"
#include "world/world.h"
#include "world/world_effects.h"
#include "world/zone_services.h"

class CEffect;
class CMobEntry;
class CMapObject;
class CMapObjectMapView;
class CStream;
class CMemoryStream;
class CMessageSink;
class CParty;
class CPartyMember;
class CPlayer;
class CPlayerManager;
class CUnit;
class CWorldServerScripts;
class IProgressMovie;
struct SZoneSave;

// How a player's order reaches one of its units. This base form gives the
// orders to the unit's server part directly.
class IPlayerOrders {
public:
    virtual ~IPlayerOrders() = default;
    // multiple: more than one unit was ordered; offset: the unit's place in
    // the group; second: the second kind of move (0x3a).
    virtual void OrderMove(CUnit& unit, const CVector& point, bool multiple, int32_t flag, const CVector& offset,
                           bool second);
    virtual void OrderTarget(CUnit& unit, CGameObject& target, int32_t value, int32_t flag);
    virtual void OrderUseAtPoint(CUnit& unit, int32_t index, const CVector& point, int32_t flag);
    virtual void OrderUseOnTarget(CUnit& unit, int32_t index, CGameObject& target, int32_t flag);
    virtual void OrderAction(CUnit& unit, CGameObject* target, int32_t action, int32_t parameter, int32_t flag);
    virtual void SetFollowTarget(CUnit& unit, CUnit* target);
};

// The program's orders: through the unit AI's Player motivation; straight to
// the server part for a unit whose part has no unit AI (motivation_orders.cpp).
IPlayerOrders& MotivationPlayerOrders();

class CWorldServer : public CWorld,
                     public IUnitServerWorld,
                     public IUnitWorld,
                     public IServerLinkWorld,
                     public IZoneServices,
                     public IEffectWorld {
public:
    static constexpr int32_t kClassId = 8;
    enum GameMode : int32_t { kNoGame = 0, kGameZone = 1, kMenuScene = 2, kBriefing = 3, kEdgeZone = 4, kCommandLineMap = 7 };
    enum AcceptMode : int32_t { kAcceptNone = 0, kAcceptLocal = 1, kAcceptHost = 2, kAcceptHost2 = 3, kAcceptMenu = 4 };
    enum Weather : int32_t { kNoWeather = 0, kRain = 1, kSnow = 2, kTornado = 3 };
    // Objects of this map-object kind (traps) are never sent for nearness.
    static constexpr int32_t kTrapKind = 59;
    static constexpr uint32_t kUncommandable = 0x800000;
    static constexpr uint32_t kHiddenInBriefing = 0x10000;
    static constexpr float kNearDistance = 100.0f;

    CWorldServer();
    ~CWorldServer() override;

    int Create() override;
    void Destroy() override { Done(); }
    void Done();
    void Reset();
    void ClearWorld();
    int Segment() override;
    const char* GetClassName() const override { return "CWorldServer"; }
    int32_t GetClassId() const override { return kClassId; }

    bool IsServer() const override { return true; }
    // The manager of the players the server admits; Create makes it, Done
    // takes it down before the world's managers.
    CPlayerManager* GetPlayerManager() const override { return m_playerManager; }
    float GetGroundHeight(float x, float y) override;
    float GetSurfaceHeight(float x, float y) override;
    float GetFloorHeight(float x, float y) override { return GetGroundHeight(x, y); }
    float GetFloorSurfaceHeight(float x, float y) override { return GetSurfaceHeight(x, y); }
    float GetLineOfSight(const CVector& from, const CVector& to) override {
        return m_mapLoaded ? m_map.GetLineOfSight(from, to) : 1.0f;
    }
    void SetWorldTime(float hour) override;
    void SetTimeSpeed(float scale) override;

    // The tick.
    void Step(bool runZoneScript);
    void StepObjects();
    int BuildUpdate(CPlayer& player);
    int SendZoneDescription(CPlayer& player);
    void SendViewToFirstUnit(CPlayer& player);

    // Players.
    void AdmitPlayers(CMessageSink& end);
    // Only the first call after the zone ended counts; modes 2 and 3 make the
    // network end (the session layer's relay sink, when one is installed).
    bool SetAcceptMode(int32_t mode);
    int32_t GetAcceptMode() const { return m_acceptMode; }
    void DropPlayer(CPlayer* player);
    void FlagAllPlayers(int32_t mask);
    CPlayer* FindPlayer(int32_t number) const;
    const std::vector<CPlayer*>& GetPlayers() const { return m_players; }
    // The player whose link this is; none.
    CPlayer* PlayerOf(CPlayerServer& link) const;
    void SetNetworkEnd(CMessageSink* end) { m_networkEnd = end; }
    // Where the "Accepted player" and "Disconnecting player" lines go.
    void SetConsole(std::function<void(const std::string&)> console) { m_console = std::move(console); }

    // Objects.
    // Files a map object (one reference) in the object table and the dynamic
    // or static tables; units, traps, magic traps and levers also join the
    // active table that game zones step.
    void AddObject(CMapObject* object, bool dynamic = true);
    void RemoveObject(int32_t key) override;
    CGameObject* GetObjectByKey(int32_t key) const;
    void ActivateUnit(CUnit& unit) override;
    void DeactivateUnit(int32_t key);
    // Starts every unit listed in the object grid's cells around the point:
    // the cells that the ring offsets reach within radius / 32 cell widths.
    void ActivateUnitsNear(const CVector& point, float radius);
    // The spells that reveal an area or draw the eye mark it so: the units
    // there are stepped, and the players who see them see them move.
    void MarkArea(const CVector& point, float radius) { ActivateUnitsNear(point, radius); }
    // How far a unit perceives: the larger of its sight range (times its
    // sight factor) and its fourth sense range; 0 without a server part.
    float PerceptionRadius(CUnit& unit);
    // The living units that follow the leader, in key order: those its
    // player told to follow it, and those following it on an order of
    // their own (a follow motivation).
    void CollectFollowers(const CGameObject& leader, std::vector<CMapObject*>& byPlayer,
                          std::vector<CMapObject*>& byOrder);
    bool IsUnitActive(int32_t key) const { return m_activeUnits.contains(key); }
    int32_t GetActivityCountdown(int32_t key) const;

    // Environment.
    void UpdateEnvironment();
    // A lightning strike between the two points, through the run-time
    // script holder (three times in four a bolt with its light and sound,
    // else thunder only).
    void StrikeLightning(const CVector& from, const CVector& to);
    int32_t GetLastLightningTick() const { return m_lastLightning; }
    void AdvanceGameTime(float extraHours);
    void SetWeather(int32_t kind);
    int32_t GetWeather() const { return m_weatherKind; }
    void SetPrecipitation(int32_t kind, float value);
    int32_t GetPrecipitation() const { return m_precipitation; }
    float GetPrecipitationValue() const { return m_precipitationValue; }
    float GetNightFactorValue() const { return m_nightFactor; }
    // The night mode of the menu scene's storms and the screens' day light:
    // the flag and its transition time; every player's time update is sent
    // again.
    void SetNightMode(bool on, float transition);
    bool IsNightMode() const { return m_nightMode; }
    float GetNightTransition() const { return m_nightTransition; }
    float GetLightFactor() const override { return m_lightFactor; }
    void SetCaveFlag(int32_t value) { m_caveFlag = value; }
    int32_t GetEnvironmentRuns() const { return m_environmentRuns; }
    // The precipitation countdown is one per program.
    static void SetPrecipitationCountdown(int32_t value);
    static int32_t GetPrecipitationCountdown();

    // Zone state.
    void SetGameMode(int32_t mode) { m_gameMode = mode; }
    int32_t GetGameMode() const override { return m_gameMode; }
    void SetZoneRunning(bool on) { m_zoneRunning = on ? 1 : 0; }
    bool IsZoneRunning() const { return m_zoneRunning != 0; }
    void SetMapLoaded(bool on) { m_mapLoaded = on ? 1 : 0; }
    void SetZoneNames(const std::string& zone, const std::string& mapFile, const std::string& objectFile);
    // Keeps the exits that lead somewhere; an entrance number below 0 with a
    // real target ends the program.
    void SetZoneExits(const std::vector<SZoneExitRecord>& exits);
    void SetInitialViewCentre(const CVector& centre) { m_initialView = centre; }
    void SetDemo(bool on) { m_demo = on ? 1 : 0; }
    CAIMap& GetMap() { return m_map; }
    CPlayerRelations& GetRelations() { return m_relations; }
    // The zone and run-time script holders and the world they act on.
    CWorldServerScripts& GetScripts() { return *m_scripts; }
    // Whether every step runs the zone script (the game flow sets it).
    void SetRunZoneScript(bool on) { m_runZoneScript = on ? 1 : 0; }
    void SetPlayerOrders(IPlayerOrders* orders) { m_orders = orders ? orders : &MotivationPlayerOrders(); }
    // The process-wide game-zone flag (set by the game flow when a game zone
    // or a multiplayer game starts).
    static void SetGameZoneFlag(bool on);
    static bool GetGameZoneFlag();

    // --- Objects, spells, alarms, loot and items (world_server_objects.cpp,
    // world_server_spells.cpp) ------------------------------------------------
    // The visuals that casts make; the server's own list unless another is
    // given (null: none).
    void SetSpellVisuals(ISpellVisuals* visuals) { m_spellVisuals = visuals; }
    ISpellVisuals* GetSpellVisuals() const { return m_spellVisuals; }
    CSpellVisuals& GetOwnSpellVisuals() { return m_ownVisuals; }
    void SetScriptHost(IServerScriptHost* host) { m_scriptHost = host; }
    IServerScriptHost* GetScriptHost() const { return m_scriptHost; }
    void SetSessionSides(ISessionSides* sides) { m_sessionSides = sides; }
    // The side that goes with a unit key in the running session; -1.
    int32_t SideOfKey(int32_t unitKey) const;
    void RemoveAllUnits();
    // caster: none for a spell without caster; extra travels to the visual.
    // Strength clamped to 0 .. 1; every player is told.
    void SetServerWind(const CVector& direction, float strength);
    void SetWaterLevel(int32_t key, float target, int32_t ticks) { GetWaterLevels().SetTarget(key, target, ticks); }
    void CastSpellFrom(CSpell* spell, CUnit* caster, const CVector& source, CGameObject* target, const CVector& aim,
                       int32_t extra);
    void LaunchSpellVisual(CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                           const CVector& source, int32_t extra);
    // An armed trap on the ground under the unit (the unit's part has taken
    // the trap out of its slot); the trap's key, -1 when none was made.
    int32_t PlaceSpellTrap(CUnit& unit);
    const SAlarmSlot& GetAlarm(int32_t slot) const { return m_alarms[static_cast<size_t>(slot)]; }
    void ClearAlarms() { m_alarms = {}; }
    void NotifyPerceivers(CGameObject& object);
    bool LootObject(CGameObject& object, CPlayer* player);
    void LootDeadUnits();
    void RegisterLootChest(int32_t key, int32_t playerNumber, int32_t money, const std::vector<CItem*>& items);
    bool HasLootChestFor(int32_t objectKey, int32_t unitKey) const;
    void CollectLootChests(int32_t unitKey, std::vector<CUnit*>& out) const;
    const std::vector<SLootChest>& GetLootChests() const { return m_lootChests; }
    void ClearLootChests();
    CItem* CreateItemByName(const std::string& name);
    CItem* CreateItemCopy(const CItem& item);
    void SetItemOrigin(CItem& item, const CItem& source);
    void AddRegeneratingItem(CItem& item);
    const std::vector<CItem*>& GetRegeneratingItems() const { return m_regenerating; }

    // IUnitWorld (world_server_unit_world.cpp): a restored unit finds its
    // player by the number it was saved with; a corpse lies only where the
    // AI map lets a unit stand.
    IUnitPlayer* FindSavedPlayer(int32_t id) override;
    IUnitPlayer* FindReplicatedPlayer(int32_t) override { return nullptr; }
    bool AcceptsDeadPosition(const CVector& point) override;
    void UncoverAround(const CVector&, float) override {}

    // IUnitServerWorld: combat services.
    void AwardExperience(IUnitPlayer* player, float amount) override;
    void Provoke(CUnit& actor, CUnit& target) override;
    bool LootUnit(CUnit& corpse, IUnitPlayer* player) override;
    bool HasSearchRight(int32_t corpseKey, int32_t unitKey) override { return HasLootChestFor(corpseKey, unitKey); }
    void NoteChangedItem(CItem& item) override;
    void InvokeAlarm(int32_t alarm, const CVector& position, bool forced) override;
    void PlaceTrap(CItem& item, CUnit& unit) override;
    bool GetAlarmPoint(int32_t alarm, CVector& out) override;
    CItem* FindItem(int32_t key) override;
    // An item lends the record of its use action as a lock opener: a key
    // (a quest item) opens the locks of its quest value.
    bool GetItemLock(const CItem& item, CLockRecord& out) override;

    // IZoneServices.
    void CollectUnits(const CVector& point, float radius, std::vector<CMapObject*>& out) override;
    // Every map object but magic traps has a place on the grid: units
    // through their server part, the others through their map-object part.
    void RemoveFromGrid(CMapObject* object) override;
    void AddToGrid(CMapObject* object) override;
    // The object as the AI map sees it; none for a magic trap or a unit
    // without its server part.
    IAIMapObject* MapViewOf(CMapObject& object);
    void BeginPassabilityUpdate(int32_t mode) override;
    void EndPassabilityUpdate() override;
    bool IsPlacePassable(CMapObject* unit) override;
    bool FindFreePlaceNear(CMapObject* unit, CVector& place) override;
    void StopUnit(CMapObject* unit) override;
    void CastSpell(CSpell* spell, const CVector& source, CMapObject* target, const CVector& aim) override;
    void RunWorldScript(const std::string& text) override;

    // --- Effects (world_server_scripts_effects.cpp) -----------------------
    // Stamps the effect with the tick, takes a reference, marks it changed
    // and files it under its key (an effect of the same key goes first).
    void AddEffect(CEffect* effect);
    void ClearEffects();
    CEffect* FindEffect(int32_t key) const;
    // The effect of a zone object file's light, sound or particle source,
    // made under the entry's key and filed in the effect table; its key, or
    // -1 when none was made.
    int32_t CreateZoneEffect(const CMobEntry& entry);
    // Files the effects of a restored zone save's effect table.
    void RestoreEffectTable(const std::vector<int32_t>& keys);
    // IEffectWorld: the units of the object grid near the point take the hit.
    void HitUnitsNear(const CVector& at, float radius, const CHitInfo& hit) override;
    // A unit target's server part takes a missile's hit (the shooter as the
    // attacker), a map object its damage.
    void DeliverMissileHit(CGameObject& target, int32_t shooterKey, const CHitInfo& hit) override;
    // The senses mark where the watched unit would be noticed by the observer.
    bool MarkVisibility(int32_t observerKey, int32_t watchedKey, CVisibilityGrid& grid, CVector& observerAt) override;
    // IUnitServerWorld: an arrow from the shooter's hand flies at the target
    // and hands over the hit when it arrives.
    void LaunchArrow(CUnit& shooter, CGameObject& target, const CHitInfo& hit) override;
    // IUnitServerWorld: a particle effect of the type carried by the casting
    // unit, filed in the effect table; one reference for the caller.
    CGameObject* MakeCastingEffect(CUnit& unit, int32_t typeCode) override;
    // The weather's tornado: a path drawn across open dry ground; false
    // when the draw found none this time.
    bool SpawnTornado();
    const std::map<int32_t, CEffect*>& GetEffects() const { return m_effects; }

    // --- Parties, heroes, experience and briefings (world_server_parties.cpp)
    void DeployParty(CPlayer* player, std::vector<SHeroPlacement>* placements, bool runZoneScript);
    void WithdrawParty(CPlayer* player, std::vector<SHeroPlacement>* placements);
    void PlaceHeroes(CPlayer* player, std::vector<CPartyMember*>& members, const CVector& point,
                     const CQuaternion& rotation, std::vector<SHeroPlacement>* placements);
    int32_t CreateHeroUnit(int32_t key, const std::string& prototype, const std::string& name, const CVector& point);
    void WithdrawHeroes(std::vector<CPartyMember*>& members, CParty& party, std::vector<SHeroPlacement>* placements);
    void SyncPartyFromWorld(CPlayer& player);
    // Sends a deployed player's party again, refreshed from its units in the
    // zone; nothing while the player is not in the zone.
    void ResendPartyOfPlayer(CPlayer& player);
    // A spell item a hero of a player was given in the zone joins the hero's
    // party record as well, where the player's client reads the hero's
    // spells, and the client gets the party again.
    void NoteSpellGivenToHero(CUnit& unit, CItem& spell);
    // Empties the party's inventory; the members keep their equipment.
    void ClearPartyItems(CPlayer& player);

    // --- Items carried in and out (world_server_items_carried.cpp) ---------
    // The player's pending items join the party's inventory (stacked).
    void MovePendingItemsToParty(CPlayer& player, CParty& party);
    // The same outside edge zones, then the client gets the party's state.
    void FlushPendingItems(CPlayer& player);
    // Takes into the zone the carried items that belong there (every item
    // in a multiplayer game): world copies are handed to the player.
    void BringPartyItemsIntoWorld(CPlayer& player);
    // Moves the quest items of the array that belong in this zone into the
    // list, references and all.
    void SelectItemsForZone(std::vector<CItem*>& array, std::vector<CItem*>& list);
    // Hands a world copy of each listed item to the player and releases the
    // list's references.
    void GiveItemsToPlayer(CPlayer& player, std::vector<CItem*>& list);
    // Items the world hands to a player in the zone: announced to its client
    // and pending until its party takes them in.
    void HandItemsToPlayer(CPlayer& player, const std::vector<CItem*>& items);
    // Whether every object's use points stand on ground that a standing unit
    // can walk; false with the first misplaced object's key.
    bool CheckObjectPlacement(int32_t& key);
    int32_t CountLivingHeroes(int32_t playerNumber) const;
    static bool PartyHasHero(const CParty& party, int32_t key);
    void UpdateMercenaryVariables();
    void ApplyBriefingChoice(CPlayer& player, const std::string& name);
    void CompleteBriefing(int32_t playerNumber, const std::string& name);

    // IUnitServerWorld.
    CAIMap* GetAIMap() override { return m_mapLoaded ? &m_map : nullptr; }
    bool PlansImmediately() const override { return false; }
    // How dark it is: the night factor, 0 by day, 1 at night.
    float GetLightLevel() const override { return m_nightFactor; }
    bool IsRunningFree() const override { return false; }
    void NotifyUnitDied(CUnit& unit) override;
    // When present: the effect is marked dead, released and taken out of
    // the effect table (world_server_scripts_effects.cpp).
    void RemoveEffect(int32_t key) override;
    void EmitSound(CUnit& unit, float loudness, int32_t kind) override;
    void CastSpell(CSpell& spell, CUnit& caster, const CVector& origin, CGameObject* target,
                   const CVector& aim) override;
    void ConsumeItem(CUnit& unit, CItem& item) override;
    bool IsAlly(int32_t a, int32_t b) const override;
    void SendAcknowledgement(CUnit& unit, int32_t event) override;
    CPlayerServer* GetPlayerLink(IUnitPlayer* player) override;
    bool IsObjectKnown(IUnitPlayer* player, CGameObject* object) override;
    CUnit* GetCurrentUnit(IUnitPlayer* player) override;
    void OnCurrentUnitDied(IUnitPlayer* player) override { (void)player; }
    int32_t GetPlayerMode(IUnitPlayer* player) override;
    bool IsInvulnerable(IUnitPlayer* player) override;
    // The player's god-mode byte: not 0 spares its units, 2 and more also
    // makes their blows kill.
    int32_t GetInvulnerabilityLevel(IUnitPlayer* player) override;
    bool IsMultiplayer() const override { return m_acceptMode == kAcceptHost || m_acceptMode == kAcceptHost2; }
    void UpdateSight(CUnit& observer) override;
    void ForgetUnit(CUnit& unit) override;

    // The texts of "SMessBase.reg" in the game folder, which Create opens
    // (the login's refusal of a wrong client version among them).
    std::string GetServerMessage(const char* section, const char* key) const override;

    // IServerLinkWorld.
    int32_t GetCurrentTick() const override { return GetTick(); }
    bool IsMultiplayerGame() const override { return IsMultiplayer(); }
    void ResyncPlayer(CPlayerServer& link) override;
    bool GetZoneExit(int32_t index, std::string& name, int32_t& value) override;
    void WithdrawParty(CPlayerServer& link) override;
    void DeployParty(CPlayerServer& link) override;
    void StepOutForScreen(CPlayerServer& link) override;
    void StepBackFromScreen(CPlayerServer& link) override;
    void CompleteBriefing(CPlayerServer& link, const std::string& text) override;
    void RequestPause(CPlayerServer& link, bool paused) override;
    void UnitCommand(CPlayerServer& link, const SUnitCommand& command) override;
    void SetPlayerScreen(CPlayerServer& link, int32_t screen) override;
    int32_t GetPlayerScreen(CPlayerServer& link) override;
    void ChangeUpdateBits(CPlayerServer& link, int32_t set, int32_t clear) override;
    bool ReadPartyUpdate(CPlayerServer& link, CStream& form) override;
    bool TakeUploadedParty(CPlayerServer& link, CStream& form) override;
    void StorePartyForZoneChange(CPlayerServer& link, const std::string& name, int32_t value) override;
    // The announced sets (world_server_update.cpp): the player's units, what
    // they see and the corpses they noticed; then every player knows the
    // zone script's "Heroes" and whatever any player knows.
    void CollectKnown(CPlayerServer& link, CObjectArray& out) override;
    void ShareKnown();
    // The player's link side (world_server_link.cpp).
    bool IsLeaderAvailable(CPlayerServer& link) override;
    void OnHeroLost(CPlayerServer& link) override;
    // What losing its leader costs a party in multiplayer: the share of its
    // money left behind, and the share of its hit points the leader comes
    // back with.
    void SetHeroLossFactors(float moneyLoss, float healthFactor) {
        m_heroMoneyLoss = moneyLoss;
        m_heroHealthFactor = healthFactor;
    }
    // The first key not in use from a lost leader's old key on.
    int32_t FreeLeaderKey(int32_t oldKey) const;
    // The visibility report's alert level: 2 while a hostile announced unit
    // that may act aims at one of the player's units, else 0.
    int32_t AlertLevel(CPlayer& player, const std::vector<int32_t>& announced);
    // The keys of the loot chests the player's side sees, for its
    // visibility report: in a multiplayer game whose session knows the side
    // of the player's leading unit; none otherwise.
    std::vector<int32_t> VisibleLootChests(CPlayer& player) const;
    // Every changed item of the player that still exists, with its value.
    void SendChangedItems(CPlayer& player, CPlayerServer& link);
    // The unit state records of every unit of the dynamic table.
    void WriteUnitRecords(CStream& out);

    // Zone loading and zone saves (zone_load.cpp).
    // Builds the zone from its map archive, its path graph and its object
    // file: 0 when a given file is missing in both places. An empty map name
    // gives a zone without an AI map.
    int32_t NewZone(const std::string& map, const std::string& objects, const std::string* name);
    void EndZone();
    void WriteSave(CStream& stream);
    // Restores a zone written by WriteSave; 0 when the save cannot be read.
    int32_t LoadSave(CStream& stream, const std::string* mapOverride);
    void HealUnitsForSave();
    // Replaces the zone script by the one stored in the object file.
    void LoadZoneScript(const std::string& objectFile);
    const std::string& GetZoneName() const { return m_zoneName; }
    const std::string& GetObjectFile() const { return m_objectFile; }
    // Where zone files are looked for when a name does not exist as given.
    void SetMapsFolder(std::string folder) { m_mapsFolder = std::move(folder); }
    std::string ResolveMapPath(const std::string& name) const;
    // Where the zone script goes (the script run time's holder).
    void SetZoneScriptEntry(std::function<void(const std::string&)> entry) { m_zoneScriptEntry = std::move(entry); }
    const std::function<void(const std::string&)>& GetZoneScriptEntry() const { return m_zoneScriptEntry; }

    // The zone map (zone_map_load.cpp). What the AI map reads its archives
    // and "aiinfo.res" through.
    void SetMapLoadServices(std::unique_ptr<IAILoadServices> services);
    // A zone file as named when it exists, else in the maps folder.
    std::string FindZoneFile(const std::string& name) const;
    // The zone's path graph: the object file's graph chunk, else the file
    // named like the map with ".grp"; false when neither exists.
    bool LoadAIGraph(const std::string& map, const std::string& objects, CMemoryStream& graph);
    // The AI map (loaded again only for another map), the path graph and the
    // zone's objects; 0 when one of them fails.
    int32_t LoadZoneMap(const std::string& map, const std::string& objects, CMemoryStream& graph, bool fromSave);
    // One object file's objects (1, or the program ends).
    int32_t LoadMapObjects(const std::string& objects, bool skipScript);
    // Adds an object file to the running zone once; a second call for the
    // same name (compared exactly) does nothing.
    int32_t LoadMap(const std::string& objects);
    const std::vector<std::string>& GetLoadedObjectFiles() const { return m_loadedObjectFiles; }
    void BeginMapUpdate();
    void EndMapUpdate();
    // The loader switches: whether objects that need updates (and effects and
    // the zone script) and the other, unchanging objects are taken from an
    // object file. Both are on outside LoadZoneMap.
    bool TakesDynamicObjects() const { return m_loadDynamic != 0; }
    bool TakesStaticObjects() const { return m_loadStatic != 0; }
    // Moves the unchanging objects of the dynamic tables into the static
    // table and writes their announcements into the static-object packet.
    void BakeStaticObjects();
    bool IsStaticObject(int32_t key) const { return m_static.contains(key); }
    // The announcements of the zone's static objects, which the client world
    // of this process reads when it loads the zone.
    CPacketStream& GetStaticObjectPacket() { return m_staticPacket; }
    // Removes every dynamic object, the regenerating items and the water levels.
    void RemoveDynamicObjects();
    // Builds the zone's files and ends the zone again when they are not the
    // ones loaded (so that the static objects and their packet are the
    // zone's); nothing when they are. False, with nothing built, when a file
    // of the zone is not there.
    bool ReloadZoneIfChanged(const std::string& map, const std::string& objects);
    // The loading movie: chosen by the zone's record in the zone list, shown
    // step by step while a zone loads. Without a player nothing is shown.
    void SetProgressMovie(IProgressMovie* movie) { m_progressMovie = movie; }
    void SetZoneList(const CZoneList* zones) { m_zoneList = zones; }
    void ChooseProgressMovie(const std::string& zone);
    void ShowProgressMovie(int32_t step);
    const std::string& GetProgressMovieName() const { return m_progressMovieName; }
    // The new-object announcement (0x40) of an object, as update packets carry it.
    static void WriteObjectCreation(CMemoryStream& out, CMapObject& object);

    // The offsets of a group move: none for one unit, else the unit vector
    // from the group's centre (mean x and y) to each unit.
    static std::vector<CVector> GroupOffsets(const std::vector<CVector>& positions);

private:
    friend class CWorldServerScripts;
    CPlayerManager* m_playerManager = nullptr;
    // The zone save's object part and its restore (zone_save_world.cpp).
    friend class CZoneSaveObjects;
    void ApplyZoneSave(const SZoneSave& save);
    // Builds the save's zone in `target` and restores the save into it; false
    // when it cannot be read whole (or, unless `fatal`, its zone not built).
    static bool RestoreZoneSave(CWorldServer& target, const CWorldServer& players, CStream& stream,
                                const std::string* mapOverride, bool fatal);
    // The dynamic objects in the order a zone save lists them.
    std::vector<CMapObject*> SaveOrder();
    // After a restore: every unit whose tile its movement class cannot pass
    // is removed (keys up to 100000000) or moved to the nearest free place.
    void CheckRestoredPlacement();
    // An entry of the active table: a unit with its activity countdown, or
    // an object that acts on its own in the server (traps, magic traps,
    // levers), which stays until it dies.
    struct ActiveUnit {
        CMapObject* object = nullptr;
        int32_t countdown = 0;
    };
    CPlayerServer* LinkOf(CPlayer& player) const;
    bool IsKept(CPlayer& player);
    // The player's unit of the key that it may command; none.
    CUnit* CommandableUnit(CPlayer& player, int32_t key, bool checkBlock = true);
    void CollectCandidates(CPlayer& player, CPlayerServer& link, CObjectArray& out);
    void SendObjectDiff(CPlayerServer& link, CObjectArray& candidates);
    // The effects near the link's view centre, diffed against those it was
    // sent: removals, new effects, changes.
    void SendEffectDiff(CPlayerServer& link);
    // The object when it stands in the zone and is not dead; none.
    CMapObject* LiveObject(CGameObject* object) const;
    void StartUnit(CUnit& unit);
    // Traps, magic traps and levers join the active table when they join
    // the zone, so that game zones step them too.
    void StartObject(CMapObject& object);
    int32_t AllocatePlayerNumber() const;
    void RunActionCommand(CPlayer& player, const SUnitCommand& command);

    void Console(const std::string& text);
    void ForgetLink(CPlayer* player);

    // Objects, spells, alarms, loot and items.
    void OnObjectRemoving(CMapObject& object);
    CSpellVisuals m_ownVisuals;
    ISpellVisuals* m_spellVisuals = &m_ownVisuals;
    IServerScriptHost* m_scriptHost = nullptr;
    ISessionSides* m_sessionSides = nullptr;
    std::array<SAlarmSlot, 5> m_alarms{};
    std::vector<SLootChest> m_lootChests;
    std::vector<CItem*> m_regenerating;
    std::function<void(const std::string&)> m_console;
    float m_heroMoneyLoss = 0.25f;
    float m_heroHealthFactor = 0.5f;
    // Link ends the world server made for its players.
    std::map<CPlayer*, std::unique_ptr<CPlayerServer>> m_links;
    // Where each hero of a player stood when the party stepped out of the
    // zone for another screen; the link's player takes them back with it.
    std::map<CPlayer*, std::vector<SHeroPlacement>> m_screenPlacements;
    IPlayerOrders* m_orders = &MotivationPlayerOrders();
    std::vector<CPlayer*> m_players;
    CMessageSink* m_networkEnd = nullptr;

    float m_nightFactor = 0.0f;
    bool m_nightMode = false;
    float m_nightTransition = 0.0f;
    float m_lightFactor = 1.0f;
    int32_t m_weatherKind = kRain;
    int32_t m_caveFlag = 0;
    int32_t m_precipitation = 0;
    float m_precipitationValue = 20.0f;
    std::vector<SZoneExitRecord> m_exits;
    int32_t m_mapLoaded = 0;
    std::map<int32_t, ActiveUnit> m_activeUnits;
    CRingCache m_activationRings;  // the ring count of the last activation radius
    uint8_t m_demo = 0;
    std::string m_zoneName;
    int32_t m_acceptMode = kAcceptNone;
    int32_t m_lastLightning = 0;
    int32_t m_zoneRunning = 0;
    int32_t m_runZoneScript = 0;
    CVector m_initialView;
    CAIMap m_map;
    CPlayerRelations m_relations;
    int32_t m_gameMode = kNoGame;
    std::string m_objectFile;
    std::string m_mapFile;
    std::map<int32_t, CMapObject*> m_objects;
    std::map<int32_t, CMapObject*> m_static;
    std::map<int32_t, CMapObject*> m_dynamic;
    std::map<int32_t, CMapObject*> m_dynamicNonUnits;
    std::map<int32_t, CMapObject*> m_named;
    int32_t m_environmentRuns = 0;
    // Set while a zone save is applied (see UpdateEnvironment).
    bool m_applyingSave = false;
    // Zone loading.
    std::string m_mapsFolder;
    std::vector<std::string> m_loadedObjectFiles;
    std::function<void(const std::string&)> m_zoneScriptEntry;
    std::unique_ptr<IAILoadServices> m_mapServices;
    // Puts a new object on the map's grid, also while the map is loading.
    void AddObjectToMap(CMapObject& object);
    void LiftObjectsOffMap();
    bool m_passabilityJoined = false;
    uint8_t m_loadDynamic = 1;
    uint8_t m_loadStatic = 1;
    CPacketStream m_staticPacket;
    IProgressMovie* m_progressMovie = nullptr;
    std::string m_progressMovieName;
    const CZoneList* m_zoneList = &g_ZoneList;

    std::unique_ptr<CWorldServerScripts> m_scripts;
    CFileRegistry m_messageBase;
    std::map<int32_t, CEffect*> m_effects;
    void StepEffects();
    // Reused for every player and tick.
    CObjectArray m_candidates, m_added, m_removed, m_kept;
};
