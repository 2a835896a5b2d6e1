#pragma once
// What the script run time asks of the world it runs in: objects by key,
// unit and AI state and orders, players and their parties, alarms, time,
// weather, effects and the messages to clients. The world server implements
// it; every operation has a neutral default (nothing found, nothing done), so
// a holder without a world runs its flow and variables and ignores the rest.
//
// Numbers arrive already converted the way each command converts them;
// objects are never null where a command passes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CGameObject;
class CParty;
class CScriptGroup;

// Motivation kinds of a unit's AI that commands add or remove.
namespace script_motivation {
inline constexpr int32_t kGuard = 0;
inline constexpr int32_t kPatrol = 1;
inline constexpr int32_t kSentry = 2;
inline constexpr int32_t kSuspection = 3;
inline constexpr int32_t kAggression = 4;
inline constexpr int32_t kCorpseWatcher = 5;
inline constexpr int32_t kPlayer = 6;
inline constexpr int32_t kFear = 7;
inline constexpr int32_t kFollow = 10;
}  // namespace script_motivation

// One motivation to add; which fields count depends on the kind: point for
// Guard and Sentry, radius and stay for Guard (negative: the AI's defaults),
// flag for Aggression (revenge) and Fear, target for Follow.
struct ScriptMotivation {
    int32_t kind = 0;
    float x = 0.0f;
    float y = 0.0f;
    float radius = -1.0f;
    float stay = -1.0f;
    int32_t flag = 0;
    CGameObject* target = nullptr;
};

// The 60-byte damage record a damage entry takes.
struct ScriptDamage {
    float factors[7] = {};
    float values[4] = {};  // numbered 7 .. 10
    int32_t damageType = 0;
    int32_t reserved[3] = {};
};

struct ScriptAlarm {
    int32_t raised = 0;
    int32_t time = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// Effect kinds the holder places in the world, by class id.
namespace script_effect {
inline constexpr int32_t kSound = 72;
inline constexpr int32_t kParticle = 74;
inline constexpr int32_t kPointLight = 75;
inline constexpr int32_t kLightning = 77;
}  // namespace script_effect

// What a new effect is made from: class id, position (lightning: from), the
// second point (lightning: to), colour, radius or size or strength, type id,
// the two sound values (near and far distance), the sound name and whether
// the sound loops (a one-shot sound ends by itself).
struct ScriptEffectSpec {
    int32_t classId = 0;
    float position[3] = {};
    float target[3] = {};
    float colour[3] = {};
    float size = 0.0f;
    int32_t typeId = 0;
    float values[2] = {};
    std::string name;
    bool loop = true;
};

class IScriptWorld {
public:
    virtual ~IScriptWorld() = default;

    // --- Objects -----------------------------------------------------------
    virtual CGameObject* GetObjectByKey(int32_t) { return nullptr; }
    virtual bool GetPosition(const CGameObject*, float (&)[3]) { return false; }
    // A unit with its server part (class 80 alone is not enough for orders).
    virtual bool HasServerPart(CGameObject*) { return false; }
    // Unit state values: 0 hit points, 1 maximum, 2 mana, 3 maximum mana;
    // false without unit state.
    virtual bool GetUnitValue(CGameObject*, int32_t, float&) { return false; }
    // 1 dead, 0 alive, -1 without unit state.
    virtual int32_t GetUnitDead(CGameObject*) { return -1; }
    virtual int32_t GetUnitPlayer(CGameObject*) { return 0; }
    virtual uint32_t GetUnitEnemies(CGameObject*) { return 0; }
    // The second player mask: every player unless the unit is tamed.
    virtual uint32_t GetUnitPlayerMask(CGameObject*) { return 0xffffffffu; }
    virtual float GetUnitGroundHeight(CGameObject*, float, float) { return 0.0f; }
    virtual bool GetFuturePosition(CGameObject*, int32_t, float&, float&) { return false; }
    virtual int32_t GetAIClass(CGameObject*) { return -1; }
    // The AI's order mode, 0 when it has no order.
    virtual int32_t GetOrderMode(CGameObject*) { return 0; }
    virtual int32_t GetLeverState(CGameObject*) { return 0; }
    virtual void CollectSeen(CGameObject*, CScriptGroup&) {}
    virtual void CollectUnitsOfPlayer(float, CScriptGroup&) {}

    // --- Ground, time, alarms ------------------------------------------------
    virtual float GetTileHeight(float, float) { return 0.0f; }
    virtual float GetSurfaceHeight(float, float) { return 0.0f; }
    virtual bool IsWater(float, float) { return false; }
    virtual int32_t GetTick() { return 0; }
    virtual uint32_t NextRandom() { return 0; }
    virtual bool GetAlarm(int32_t, ScriptAlarm&) { return false; }
    virtual float GetNightFactor() { return 0.0f; }
    virtual float GetTimeOfDay() { return 0.0f; }
    virtual int32_t IsCameraPlaying() { return 0; }

    // --- Players -------------------------------------------------------------
    virtual bool HasPlayer(int32_t) { return false; }
    // Player relations: 0 ally, 1 neutral, 2 enemy; players 0..31.
    virtual int32_t GetRelation(int32_t, int32_t) { return 1; }
    virtual void SetRelation(int32_t, int32_t, int32_t) {}
    // The enemies word of a player's relations, -1 outside 0..31.
    virtual uint32_t GetHostileMask(int32_t) { return 0xffffffffu; }
    virtual int32_t PlayerHasItem(int32_t, int32_t) { return 0; }
    // The game variable of a name: the session's in a multiplayer game whose
    // session is active, else the player's party variable; 0 when absent.
    virtual float GetGameVar(int32_t, const std::string&) { return 0.0f; }
    // Danger state kept by the player's link, -1 when no player.
    virtual int32_t GetDangerState(int32_t) { return -1; }
    virtual int32_t CountLivingHeroes(int32_t) { return 0; }
    virtual int32_t GetLootItemsCount(int32_t) { return 0; }
    virtual int32_t GetMoney(int32_t) { return 0; }
    // Whether player 0's link announced the object to its client.
    virtual int32_t IsAnnounced(CGameObject*) { return 0; }
    virtual CGameObject* GetUnitOfPlayer(int32_t, int32_t) { return nullptr; }
    virtual CGameObject* GetLeader() { return nullptr; }
    virtual void CollectPlayerSeen(int32_t, CScriptGroup&) {}
    // A party of the campaign table by name (exact, else the one named "").
    virtual CParty* FindCampaignParty(const std::string&) { return nullptr; }
    // Player p's own party, and the campaign's second current party name
    // (the one the player's party is stored under).
    virtual CParty* GetPlayerParty(int32_t) { return nullptr; }
    virtual std::string GetStoredPartyName() { return std::string(); }
    // Adds a member built from a unit prototype to the party; a prototype the
    // units database lacks adds nothing.
    virtual void AddPartyMember(CParty*, const std::string&, const std::string&) {}

    // --- Unit and AI commands -----------------------------------------------
    virtual void OrderMoveTo(CGameObject*, float, float) {}
    virtual void OrderRotate(CGameObject*, float, float, float) {}
    virtual void OrderFollow(CGameObject*, CGameObject*) {}
    virtual void OrderAttack(CGameObject*, CGameObject*) {}
    virtual void OrderCast(CGameObject*, int32_t, float, float, float) {}
    virtual void ResetTarget(CGameObject*) {}
    virtual void ClearMotivations(CGameObject*) {}
    virtual void ClearOrder(CGameObject*) {}
    virtual void AddMotivation(CGameObject*, const ScriptMotivation&) {}
    // Removes every motivation whose kind bit is set in the mask.
    virtual void RemoveMotivations(CGameObject*, uint32_t) {}
    virtual void PatrolClear(CGameObject*) {}
    virtual void PatrolAddPoint(CGameObject*, float, float) {}
    virtual void PatrolAddLook(CGameObject*, const float (&)[4]) {}
    // Replaces all motivations and the order by Guard (or Sentry) with the
    // standard set behind it.
    virtual void Guard(CGameObject*, float, float, float) {}
    virtual void Sentry(CGameObject*, float, float) {}
    virtual void SetMoveMode(CGameObject*, int32_t) {}
    virtual void Rest(CGameObject*) {}
    virtual void PlayAnimation(CGameObject*, const std::string&) {}
    virtual void SetUnitEnemies(CGameObject*, uint32_t) {}
    virtual void AddUnitEnemies(CGameObject*, uint32_t) {}
    virtual void SetUnitPlayerNumber(CGameObject*, int32_t) {}
    // Hands the unit to player p, or to nobody with -1.
    virtual void SetControllingPlayer(CGameObject*, int32_t) {}
    // Gives the record to the object's damage entry, or to the unit server
    // part's when `serverPart` is set.
    virtual void Damage(CGameObject*, const ScriptDamage&, bool) {}
    virtual void SetObjectPosition(CGameObject*, float, float, float, bool) {}
    virtual void GiveUnitQuestItem(CGameObject*, const std::string&) {}
    virtual void RemoveUnitQuestItem(CGameObject*, int32_t) {}
    virtual void GiveUnitSpell(CGameObject*, const std::string&) {}
    // Skill 0..7, -1 science; stat 0 strength, 1 dexterity, 2 intelligence.
    virtual void RaiseSkill(CGameObject*, int32_t, int32_t) {}
    virtual void RaiseStat(CGameObject*, int32_t, int32_t) {}
    // A spell by name at a target object or point, without caster.
    virtual void CastSpell(const std::string&, const float (&)[3], CGameObject*, const float (&)[3]) {}

    // --- World, player and variable commands --------------------------------
    virtual void SetWind(float, float, float, float) {}
    virtual void SetBackgroundColor(uint32_t) {}
    virtual void SetTimeSpeed(bool) {}
    virtual void SetWorldTime(float) {}
    virtual void SetWaterLevel(int32_t, float, int32_t) {}
    virtual void InvokeAlarm(int32_t, float, float) {}
    virtual void AddMob(const std::string&) {}
    virtual void AddUnitToServer(const std::string&, const std::string&, const std::string&, const float (&)[3]) {}
    virtual void RemoveObject(CGameObject*) {}
    virtual void SwitchLever(CGameObject*, int32_t, float) {}
    virtual void MarkChanged(CGameObject*, int32_t) {}
    virtual void SetScience(CGameObject*, int32_t, int32_t, uint32_t) {}
    virtual void FixItems() {}
    virtual void GiveItem(int32_t, const std::string&) {}
    virtual void EraseQuestItem(int32_t, int32_t) {}
    virtual void GiveMoney(int32_t, int32_t) {}
    virtual void SetGodMode(int32_t, uint8_t) {}
    virtual void PlayMusic(int32_t, const std::string&) {}
    virtual void LeaveToZone(int32_t, const std::string&, int32_t) {}
    // Packet 0x12 with the value, or 0x13 with the text, to every player.
    virtual void SendServerValue(int32_t) {}
    virtual void SendCommandText(const std::string&) {}
    virtual void PlayCamera(const std::string&) {}
    virtual void PlayMovie(const std::string&) {}
    // Game variables: session or party variables as GetGameVar.
    virtual void SetGameVar(int32_t, const std::string&, float) {}
    virtual void RaiseGameVar(int32_t, const std::string&, float) {}
    virtual void DeleteGameVar(int32_t, const std::string&) {}
    virtual void CreateParty(int32_t, const std::string&) {}
    virtual void RemoveParty(int32_t, const std::string&) {}
    virtual void SetCurrentParty(int32_t, const std::string&) {}
    virtual void QuestComplete(int32_t, const std::string&) {}
    virtual void RecalcMercBriefings() {}
    virtual void RedeployParty(int32_t) {}

    // --- Effects and the console ---------------------------------------------
    // A new effect added to the world with one reference for the caller, or
    // null; RemoveEffect takes it out of the world (the caller then releases).
    virtual CGameObject* CreateEffect(const ScriptEffectSpec&) { return nullptr; }
    virtual void RemoveEffect(CGameObject*) {}
    virtual void MoveEffect(CGameObject*, const float (&)[3]) {}
    virtual void SetEffectCarrier(CGameObject*, int32_t) {}
    virtual void SetEffectSize(CGameObject*, float) {}
    virtual CGameObject* GetEffectByKey(int32_t) { return nullptr; }
    // A particle kind by name, without regard to case: its effect type and
    // lifetime in ticks (-1: until deleted); false for an unknown name.
    virtual bool FindParticleType(const std::string&, int32_t&, int32_t&) { return false; }
    virtual void Console(std::string_view) {}
};
