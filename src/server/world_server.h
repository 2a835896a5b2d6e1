#pragma once
// The world server: the authoritative copy of the running zone. Once per
// server tick (Segment) it keeps or drops its players, admits new links,
// lets every link dispatch its client's commands, steps the world and writes
// one update message per player. It is the units' view of the world
// (IUnitServerWorld) and the player links' (IServerLinkWorld).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai/ai_map.h"
#include "net/object_array.h"
#include "net/player_link.h"
#include "server/zone_list.h"
#include "units/unit_server_services.h"
#include "world/world.h"

class CMapObject;
class CMessageSink;
class CPlayer;
class CUnit;
class CWorldServerScripts;

// How a player's order reaches one of its units. Until the unit AI gives its
// player motivation, the default form gives the orders to the unit's server
// part directly.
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

class CWorldServer : public CWorld, public IUnitServerWorld, public IServerLinkWorld {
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
    float GetGroundHeight(float x, float y) override;
    float GetSurfaceHeight(float x, float y) override;
    float GetFloorHeight(float x, float y) override { return GetGroundHeight(x, y); }
    float GetFloorSurfaceHeight(float x, float y) override { return GetSurfaceHeight(x, y); }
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
    // or static tables; units also join the active units in game zones.
    void AddObject(CMapObject* object, bool dynamic = true);
    void RemoveObject(int32_t key) override;
    CGameObject* GetObjectByKey(int32_t key) const;
    void ActivateUnit(CUnit& unit) override;
    void DeactivateUnit(int32_t key);
    void ActivateUnitsNear(const CVector& point, float radius);
    bool IsUnitActive(int32_t key) const { return m_activeUnits.contains(key); }
    int32_t GetActivityCountdown(int32_t key) const;

    // Environment.
    void UpdateEnvironment();
    void AdvanceGameTime(float extraHours);
    void SetWeather(int32_t kind);
    int32_t GetWeather() const { return m_weatherKind; }
    void SetPrecipitation(int32_t kind, float value);
    int32_t GetPrecipitation() const { return m_precipitation; }
    float GetPrecipitationValue() const { return m_precipitationValue; }
    float GetNightFactorValue() const { return m_nightFactor; }
    float GetLightFactor() const override { return m_lightFactor; }
    void SetCaveFlag(int32_t value) { m_caveFlag = value; }
    int32_t GetEnvironmentRuns() const { return m_environmentRuns; }
    // The precipitation countdown is one per program.
    static void SetPrecipitationCountdown(int32_t value);

    // Zone state.
    void SetGameMode(int32_t mode) { m_gameMode = mode; }
    int32_t GetGameMode() const override { return m_gameMode; }
    void SetZoneRunning(bool on) { m_zoneRunning = on ? 1 : 0; }
    bool IsZoneRunning() const { return m_zoneRunning != 0; }
    void SetMapLoaded(bool on) { m_mapLoaded = on ? 1 : 0; }
    void SetZoneNames(const std::string& zone, const std::string& mapFile, const std::string& objectFile);
    void SetZoneExits(std::vector<SZoneExitRecord> exits) { m_exits = std::move(exits); }
    void SetInitialViewCentre(const CVector& centre) { m_initialView = centre; }
    void SetDemo(bool on) { m_demo = on ? 1 : 0; }
    CAIMap& GetMap() { return m_map; }
    CPlayerRelations& GetRelations() { return m_relations; }
    // The zone and run-time script holders and the world they act on.
    CWorldServerScripts& GetScripts() { return *m_scripts; }
    // Whether every step runs the zone script (the game flow sets it).
    void SetRunZoneScript(bool on) { m_runZoneScript = on ? 1 : 0; }
    void SetPlayerOrders(IPlayerOrders* orders) { m_orders = orders ? orders : &m_defaultOrders; }
    // The process-wide game-zone flag (set by the game flow when a game zone
    // or a multiplayer game starts).
    static void SetGameZoneFlag(bool on);
    static bool GetGameZoneFlag();

    // IUnitServerWorld.
    CAIMap* GetAIMap() override { return m_mapLoaded ? &m_map : nullptr; }
    bool PlansImmediately() const override { return false; }
    float GetLightLevel() const override { return 1.0f - m_nightFactor; }
    bool IsRunningFree() const override { return false; }
    void NotifyUnitDied(CUnit& unit) override;
    void RemoveEffect(int32_t key) override { (void)key; }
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
    bool IsMultiplayer() const override { return m_acceptMode == kAcceptHost || m_acceptMode == kAcceptHost2; }
    void UpdateSight(CUnit& observer) override;
    void ForgetUnit(CUnit& unit) override;

    // IServerLinkWorld.
    int32_t GetCurrentTick() const override { return GetTick(); }
    bool IsMultiplayerGame() const override { return IsMultiplayer(); }
    void ResyncPlayer(CPlayerServer& link) override;
    bool GetZoneExit(int32_t index, std::string& name, int32_t& value) override;
    void WithdrawParty(CPlayerServer& link) override;
    void DeployParty(CPlayerServer& link) override;
    void CompleteBriefing(CPlayerServer& link, const std::string& text) override;
    void RequestPause(CPlayerServer& link, bool paused) override;
    void UnitCommand(CPlayerServer& link, const SUnitCommand& command) override;
    void SetPlayerScreen(CPlayerServer& link, int32_t screen) override;
    int32_t GetPlayerScreen(CPlayerServer& link) override;
    void ChangeUpdateBits(CPlayerServer& link, int32_t set, int32_t clear) override;
    bool ReadPartyUpdate(CPlayerServer& link, CStream& form) override;
    bool TakeUploadedParty(CPlayerServer& link, CStream& form) override;
    void StorePartyForZoneChange(CPlayerServer& link, const std::string& name, int32_t value) override;

    // The offsets of a group move: none for one unit, else the unit vector
    // from the group's centre (mean x and y) to each unit.
    static std::vector<CVector> GroupOffsets(const std::vector<CVector>& positions);

private:
    friend class CWorldServerScripts;
    struct ActiveUnit {
        CUnit* unit = nullptr;
        int32_t countdown = 0;
    };
    CPlayerServer* LinkOf(CPlayer& player) const;
    bool IsKept(CPlayer& player);
    // The player's unit of the key that it may command; none.
    CUnit* CommandableUnit(CPlayer& player, int32_t key, bool checkBlock = true);
    void CollectCandidates(CPlayer& player, CPlayerServer& link, CObjectArray& out);
    void SendObjectDiff(CPlayerServer& link, CObjectArray& candidates);
    void UpdateKnown(CPlayer& player, CPlayerServer& link);
    float PerceptionRadius(CUnit& unit);
    void StartUnit(CUnit& unit);
    int32_t AllocatePlayerNumber() const;
    void RunActionCommand(CPlayer& player, const SUnitCommand& command);

    void Console(const std::string& text);
    void ForgetLink(CPlayer* player);

    std::function<void(const std::string&)> m_console;
    // Link ends the world server made for its players.
    std::map<CPlayer*, std::unique_ptr<CPlayerServer>> m_links;
    IPlayerOrders m_defaultOrders;
    IPlayerOrders* m_orders = &m_defaultOrders;
    std::vector<CPlayer*> m_players;
    CMessageSink* m_networkEnd = nullptr;

    float m_nightFactor = 0.0f;
    float m_lightFactor = 1.0f;
    int32_t m_weatherKind = kRain;
    int32_t m_caveFlag = 0;
    int32_t m_precipitation = 0;
    float m_precipitationValue = 20.0f;
    std::vector<SZoneExitRecord> m_exits;
    int32_t m_mapLoaded = 0;
    std::map<int32_t, ActiveUnit> m_activeUnits;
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
    std::unique_ptr<CWorldServerScripts> m_scripts;
    // Reused for every player and tick.
    CObjectArray m_candidates, m_added, m_removed, m_kept;
};
