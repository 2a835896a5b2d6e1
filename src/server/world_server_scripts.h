#pragma once
// The world server's two script holders and the world they run in. The zone
// holder runs the zone's scripts (its object file's script and the texts the
// game builds for the zone); the run-time holder runs world scripts typed at
// the console. Both act on the server's objects, units and their AI, players,
// relations, clock, wind and water through IScriptWorld.
#include <cstdint>
#include <memory>
#include <string>

#include "script/script.h"
#include "script/script_group.h"
#include "script/script_world.h"
#include "server/world_server_objects.h"

class CItem;
class CMapObject;
class CPlayer;
class CPlayerServer;
class CUnit;
class CUnitAI;
class CUnitServer;
class CWorldServer;

// The running multiplayer session as the scripts see it: its shared game
// variables, its host and its quest. While a session is installed and active
// the GS commands and GSGetVar work on its variables instead of a party's,
// GetLeader answers the host's unit and QuestComplete asks it about the quest.
class IScriptSession {
public:
    virtual ~IScriptSession() = default;
    virtual bool IsActive() = 0;
    virtual float GetGameVar(const std::string& name) = 0;
    // The value 0 removes the variable.
    virtual void SetGameVar(const std::string& name, float value) = 0;
    virtual void RaiseGameVar(const std::string& name, float value) = 0;
    virtual void RemoveGameVar(const std::string& name) = 0;
    // The unit key of the first host player; -1.
    virtual int32_t GetHostUnitKey() = 0;
    // Whether the quest is the session's current one; the session then
    // completes it.
    virtual bool CompleteSessionQuest(const std::string& quest) = 0;
};

class CWorldServerScripts : public IScriptWorld, public IServerScriptHost {
public:
    explicit CWorldServerScripts(CWorldServer& server);
    ~CWorldServerScripts() override;
    CWorldServerScripts(const CWorldServerScripts&) = delete;
    CWorldServerScripts& operator=(const CWorldServerScripts&) = delete;

    CScript& GetZoneScript() { return *m_zone; }
    CScript& GetRunTimeScript() { return *m_runTime; }
    // Takes a holder compiled elsewhere (zone loading) as the zone's script;
    // the old one is cleared and dropped. Null leaves an empty holder.
    void SetZoneScript(std::unique_ptr<CScript> holder);
    // Compiles a zone script text into the zone holder with its world script
    // queued; the compile result (1 or 0) as CScript::LoadSource answers.
    int32_t LoadZoneScript(std::string& text);
    // One tick of the world step: the zone holder when asked, then the
    // run-time holder always.
    void Step(bool runZoneScript);
    // After the server marked an object dead: both holders let it go.
    void DropDeadObjects();
    // The zone ends: both holders are emptied (their references go back
    // before the objects do).
    void Clear();
    // The zone holder's global group "Heroes"; none when it has none.
    const CScriptGroup* FindHeroes() const;
    // The multiplayer session the scripts use (none: single player rules).
    void SetSession(IScriptSession* session) { m_session = session; }

    // --- IScriptWorld: the world server's five alarm slots ----------------
    bool GetAlarm(int32_t slot, ScriptAlarm& out) override;
    void InvokeAlarm(int32_t slot, float x, float y) override;

    // --- IServerScriptHost: the texts the world server's services build
    // (hero placement, briefings, lightning) and the deployment's ticks.
    // Removed objects leave both holders in CWorldServer::RemoveObject.
    bool RunZoneScriptText(const std::string& text) override;
    void ProcessZoneScript() override;
    bool RunWorldScriptText(const std::string& text, bool runNow, std::string* message) override;

    // --- IScriptWorld: objects -------------------------------------------
    CGameObject* GetObjectByKey(int32_t key) override;
    // "AddMob": another object file joins the running zone.
    void AddMob(const std::string& objectFile) override;
    bool GetPosition(const CGameObject* object, float (&out)[3]) override;
    bool HasServerPart(CGameObject* object) override;
    bool GetUnitValue(CGameObject* object, int32_t which, float& out) override;
    int32_t GetUnitDead(CGameObject* object) override;
    int32_t GetUnitPlayer(CGameObject* object) override;
    uint32_t GetUnitEnemies(CGameObject* object) override;
    uint32_t GetUnitPlayerMask(CGameObject* object) override;
    float GetUnitGroundHeight(CGameObject* object, float x, float y) override;
    bool GetFuturePosition(CGameObject* object, int32_t ticks, float& x, float& y) override;
    int32_t GetOrderMode(CGameObject* object) override;
    int32_t GetLeverState(CGameObject* object) override;
    int32_t GetAIClass(CGameObject* object) override;
    void CollectSeen(CGameObject* object, CScriptGroup& out) override;
    void CollectUnitsOfPlayer(float player, CScriptGroup& out) override;

    // --- Ground and time -------------------------------------------------
    float GetTileHeight(float x, float y) override;
    float GetSurfaceHeight(float x, float y) override;
    bool IsWater(float x, float y) override;
    int32_t GetTick() override;
    uint32_t NextRandom() override;
    float GetNightFactor() override;
    float GetTimeOfDay() override;

    // --- Players -----------------------------------------------------------
    bool HasPlayer(int32_t player) override;
    int32_t GetRelation(int32_t a, int32_t b) override;
    void SetRelation(int32_t a, int32_t b, int32_t relation) override;
    uint32_t GetHostileMask(int32_t player) override;
    int32_t PlayerHasItem(int32_t player, int32_t itemId) override;
    float GetGameVar(int32_t player, const std::string& name) override;
    int32_t GetDangerState(int32_t player) override;
    int32_t CountLivingHeroes(int32_t player) override;
    int32_t GetLootItemsCount(int32_t player) override;
    int32_t GetMoney(int32_t player) override;
    int32_t IsAnnounced(CGameObject* object) override;
    CGameObject* GetUnitOfPlayer(int32_t player, int32_t index) override;
    CGameObject* GetLeader() override;
    void CollectPlayerSeen(int32_t player, CScriptGroup& out) override;
    CParty* GetPlayerParty(int32_t player) override;
    CParty* FindCampaignParty(const std::string& name) override;
    std::string GetStoredPartyName() override;
    void AddPartyMember(CParty* party, const std::string& name, const std::string& prototype) override;

    // --- Unit and AI commands --------------------------------------------
    void OrderMoveTo(CGameObject* unit, float x, float y) override;
    void OrderRotate(CGameObject* unit, float dx, float dy, float dz) override;
    void OrderFollow(CGameObject* unit, CGameObject* leader) override;
    void OrderAttack(CGameObject* unit, CGameObject* target) override;
    void OrderCast(CGameObject* unit, int32_t slot, float x, float y, float z) override;
    void ResetTarget(CGameObject* unit) override;
    void ClearMotivations(CGameObject* unit) override;
    void ClearOrder(CGameObject* unit) override;
    void AddMotivation(CGameObject* unit, const ScriptMotivation& motivation) override;
    void RemoveMotivations(CGameObject* unit, uint32_t mask) override;
    void PatrolClear(CGameObject* unit) override;
    void PatrolAddPoint(CGameObject* unit, float x, float y) override;
    void PatrolAddLook(CGameObject* unit, const float (&look)[4]) override;
    void Guard(CGameObject* unit, float x, float y, float radius) override;
    void Sentry(CGameObject* unit, float x, float y) override;
    void SetMoveMode(CGameObject* unit, int32_t mode) override;
    void Rest(CGameObject* unit) override;
    void PlayAnimation(CGameObject* unit, const std::string& name) override;
    void SetUnitEnemies(CGameObject* unit, uint32_t mask) override;
    void AddUnitEnemies(CGameObject* unit, uint32_t mask) override;
    void SetUnitPlayerNumber(CGameObject* unit, int32_t player) override;
    void SetControllingPlayer(CGameObject* unit, int32_t player) override;
    void Damage(CGameObject* object, const ScriptDamage& damage, bool serverPart) override;
    void SetObjectPosition(CGameObject* object, float x, float y, float z, bool fast) override;
    void GiveUnitQuestItem(CGameObject* unit, const std::string& name) override;
    void RemoveUnitQuestItem(CGameObject* unit, int32_t itemId) override;
    void GiveUnitSpell(CGameObject* unit, const std::string& name) override;
    void RaiseSkill(CGameObject* unit, int32_t skill, int32_t points) override;
    void RaiseStat(CGameObject* unit, int32_t stat, int32_t points) override;
    void CastSpell(const std::string& name, const float (&origin)[3], CGameObject* target,
                   const float (&aim)[3]) override;

    // --- World, player and variable commands ------------------------------
    void SetWind(float x, float y, float z, float strength) override;
    void SetTimeSpeed(bool running) override;
    void SetWorldTime(float hour) override;
    void SetWaterLevel(int32_t key, float level, int32_t ticks) override;
    void AddUnitToServer(const std::string& name, const std::string& prototype, const std::string& data,
                         const float (&at)[3]) override;
    void RemoveObject(CGameObject* object) override;
    void SwitchLever(CGameObject* lever, int32_t state, float time) override;
    void MarkChanged(CGameObject* object, int32_t aspect) override;
    void SetScience(CGameObject* lever, int32_t a, int32_t b, uint32_t flags) override;
    void FixItems() override;
    void GiveItem(int32_t player, const std::string& name) override;
    void EraseQuestItem(int32_t player, int32_t key) override;
    void GiveMoney(int32_t player, int32_t amount) override;
    void SetGodMode(int32_t player, uint8_t value) override;
    void PlayMusic(int32_t player, const std::string& name) override;
    void LeaveToZone(int32_t player, const std::string& zone, int32_t entrance) override;
    void SendServerValue(int32_t value) override;
    void SendCommandText(const std::string& text) override;
    void SetGameVar(int32_t player, const std::string& name, float value) override;
    void RaiseGameVar(int32_t player, const std::string& name, float value) override;
    void DeleteGameVar(int32_t player, const std::string& name) override;
    void CreateParty(int32_t player, const std::string& name) override;
    void RemoveParty(int32_t player, const std::string& name) override;
    void SetCurrentParty(int32_t player, const std::string& name) override;
    void QuestComplete(int32_t player, const std::string& quest) override;
    void RecalcMercBriefings() override;
    void RedeployParty(int32_t player) override;
    void Console(std::string_view line) override;
    // The client's camera, movies and background (world_server_scripts_client.cpp).
    void PlayCamera(const std::string& name) override;
    int32_t IsCameraPlaying() override;
    void PlayMovie(const std::string& name) override;
    void SetBackgroundColor(uint32_t colour) override;

    // --- Effects (world_server_scripts_effects.cpp) ------------------------
    CGameObject* CreateEffect(const ScriptEffectSpec& spec) override;
    void RemoveEffect(CGameObject* effect) override;
    void MoveEffect(CGameObject* effect, const float (&position)[3]) override;
    void SetEffectCarrier(CGameObject* effect, int32_t key) override;
    void SetEffectSize(CGameObject* effect, float size) override;
    CGameObject* GetEffectByKey(int32_t key) override;
    bool FindParticleType(const std::string& name, int32_t& typeId, int32_t& lifetime) override;

private:
    CPlayer* Player(int32_t number) const;
    CPlayerServer* LinkOf(int32_t number) const;
    // The unit with its server part; none for other objects.
    static CUnit* UnitOf(CGameObject* object);
    static CUnitServer* PartOf(CGameObject* object);
    // The unit AI of a unit's server part; none without one.
    static CUnitAI* AIOf(CGameObject* object);
    // The session when one is installed and active.
    IScriptSession* ActiveSession() const { return m_session && m_session->IsActive() ? m_session : nullptr; }
    // A new item of the world's item manager from a script's text; none (with
    // a warning) when the databases cannot make it, so that a zone's script
    // never ends the program with a bad name.
    CItem* MakeItem(const std::string& text);

    CWorldServer& m_server;
    IScriptSession* m_session = nullptr;
    std::unique_ptr<CScript> m_zone;
    std::unique_ptr<CScript> m_runTime;
};
