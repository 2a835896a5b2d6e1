#pragma once
// What the unit AI needs of its unit, the unit's server part and the world
// server. The unit server part answers it in a running zone; tests answer it
// with fakes. Objects are the world's game objects (the order object, the
// targets of attacks and casts); units among them are also sense units.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "core/vector.h"

class CAIMap;
class IAIMapObject;
class ISenseUnit;
class CUnitAI;

// A 16-bit word and seven damage (or protection) values, one per damage type.
using DamageRecord = std::array<int16_t, 8>;

// What the attack choice reads of a spell in one of the unit's slots.
struct SSpellOptionInfo {
    int32_t prototype = -1;  // high 16 bits of the spell's id
    int32_t duration = 0;
    float effectValue = 0.0f;
    float radius = 0.0f;
    float range = 0.0f;
    int32_t targetCount = 1;
    uint32_t flags = 0;
};

// What the attack choice reads of a unit that it may attack or help.
struct STargetInfo {
    DamageRecord protection{};
    float hitPoints = 0.0f;
    // Maximum hit points less the shares of lost body parts.
    float attainableHitPoints = 0.0f;
    // The unit's worth as a fighter (its unit AI's best attack value).
    float bestAttackValue = 0.0f;
    int32_t bodyState = 2;
    bool airborne = false;
};

class IUnitAIOwner {
public:
    // Action kinds that the order upkeep tests.
    enum ActionKind : int32_t { kMove = 1, kTurn = 2, kAttack = 3, kCastAtPoint = 4, kCast = 5, kUse = 6 };
    static constexpr int32_t kAnyPart = 6;

    virtual ~IUnitAIOwner() = default;

    // --- The unit -------------------------------------------------------------
    virtual CGameObject* GetUnitObject() = 0;
    virtual ISenseUnit* GetSenseSelf() = 0;
    virtual IAIMapObject* GetMapObject() = 0;
    virtual int32_t GetUnitId() const = 0;
    virtual bool HasPlayer() const = 0;
    // The unit's id is a name id (a named character of the campaign).
    virtual bool HasNameId() const = 0;
    virtual std::string GetModelName() const = 0;
    virtual CVector GetPosition() const = 0;
    virtual float GetRadius() const = 0;
    virtual int32_t GetBodyState() const = 0;
    virtual bool IsAirborne() const = 0;
    virtual bool HasAllHitPoints() const = 0;
    virtual float GetPathLimit(float distance) const = 0;

    // --- World ------------------------------------------------------------------
    // The zone's AI map (object grid, senses); none before a zone is loaded.
    virtual CAIMap* GetAIMap() = 0;
    virtual int32_t Now() const = 0;
    virtual void InvokeAlarm(int32_t alarm, const CVector& position, bool forced) = 0;
    virtual void ActivateUnit() = 0;
    // Where the alarm of the number was last raised; false when never.
    virtual bool GetAlarmPoint(int32_t alarm, CVector& out) = 0;
    virtual void RequestAlert(int32_t state) = 0;
    // The ai diagnostic channel; Trace is called only while it is on.
    virtual bool IsTracing() const = 0;
    virtual void Trace(const std::string& line) = 0;

    // --- Orders of the server part ---------------------------------------------
    virtual void MoveTo(const CVector& point, uint8_t run, int32_t group, float limit) = 0;
    virtual void PlanPathTo(const CVector& point, int32_t group, uint8_t run, float limit) = 0;
    virtual void TurnTo(const CVector& direction, int32_t turn) = 0;
    virtual int Attack(CGameObject* target, int32_t part, int32_t value, int32_t notice) = 0;
    virtual int Cast(int32_t slot, CGameObject* target, uint8_t flag) = 0;
    virtual int CastAtPoint(int32_t slot, const CVector& point, uint8_t flag) = 0;
    virtual void Use(int32_t type, CGameObject* object, int32_t a, int32_t b) = 0;
    virtual bool IsScroll(int32_t slot) const = 0;
    // kind kAttack with a body part in parameter, kCast with a slot.
    virtual bool CanPerform(int32_t kind, int32_t parameter, CGameObject* target) = 0;
    virtual bool CanPerformFrom(int32_t kind, int32_t parameter, CGameObject* target, const CVector& position) = 0;
    virtual void Rest() = 0;
    virtual void Idle() = 0;
    // The current (queued false) or queued action: its kind (9 none), target
    // and, for a move, its point.
    virtual int32_t GetActionKind(bool queued) const = 0;
    virtual CGameObject* GetActionTarget(bool queued) const = 0;
    virtual bool GetMovePoint(bool queued, CVector& out) const = 0;
    virtual bool HasActionFailed() const = 0;
    virtual bool IsInCombatPosture() const = 0;
    virtual void ClearCombatPosture() = 0;
    virtual void SetCombatPosture(bool on) = 0;
    // While set, a unit with a player plans its paths with the short limit
    // of a unit without one.
    virtual void SetLimitedPath(bool on) = 0;

    // --- What the motivations weigh --------------------------------------------
    // The unit can attack from afar (a missile weapon or a long natural reach).
    virtual bool HasRangedAttack() const = 0;
    virtual int32_t GetMovementClass() const = 0;
    // A whole body part is below the run limit of its hit points, or the
    // unit's wounds slow it (wound factor 0.6 or less).
    virtual bool IsBadlyWounded() const = 0;
    // The unit's player link reports that its units are in battle.
    virtual bool IsInBattle() = 0;
    // 1 while the unit may pick fights on its own.
    virtual int32_t GetBehaviourMode() const = 0;
    // A notice to the unit's player (none without one).
    virtual void NotifyPlayer(int32_t notice) = 0;
    // The units of the unit's player object; empty without one.
    virtual void GetPlayerUnits(std::vector<CGameObject*>& out) = 0;
    // The unit AI of a unit object; none for other objects.
    virtual CUnitAI* UnitAIOf(CGameObject* object) = 0;

    // --- Objects -------------------------------------------------------------
    // The sense unit of a unit object and back; none for other objects.
    virtual ISenseUnit* SenseOf(CGameObject* object) = 0;
    virtual CGameObject* ObjectOf(ISenseUnit* unit) = 0;
    virtual IAIMapObject* MapObjectOf(ISenseUnit* unit) = 0;
    virtual CVector PositionOf(CGameObject* object) = 0;
    virtual bool IsObjectDead(CGameObject* object) = 0;
    // A unit's current or queued action is a move, and where it will be the
    // ticks ahead along its path.
    virtual bool IsObjectMoving(CGameObject* object) = 0;
    virtual CVector PositionAhead(CGameObject* object, int32_t ticks) = 0;

    // --- Combat ------------------------------------------------------------------
    // The weapon's range (the natural reach without one) and damage record.
    virtual float GetWeaponRange() const = 0;
    virtual DamageRecord GetWeaponDamage() = 0;
    virtual int32_t GetNaturalWeaponType() const = 0;
    virtual float GetNaturalReach() const = 0;
    // The spell in the slot (0 .. 7); false for an empty slot.
    virtual bool GetSpellInfo(int32_t slot, SSpellOptionInfo& out) = 0;
    virtual DamageRecord GetSpellDamage(int32_t slot) = 0;
    virtual bool GetTargetInfo(ISenseUnit& unit, STargetInfo& out) = 0;
    // The unit carries an effect of the spell prototype index.
    virtual bool HasEffect(ISenseUnit& unit, int32_t prototype) = 0;
};
