/*
 * Joins a unit's server part to its AI by standing between them with two interfaces. Calls from
 * the part come in through IUnitAI and are handed to the owned CUnitAI; the AI calls back through
 * IUnitAIOwner to question the unit or to give orders, which go on to the part. Bind has to come
 * first: until then questions about the own unit get fallback answers and orders do nothing. The
 * unit is looked up through the part at each call and not stored, so a change of owner is seen at
 * once.
 */
#pragma once
// The unit AI in a unit's server part: the part's IUnitAI, and the unit AI's
// view of its unit, server part and world (IUnitAIOwner).
#include "ai/unit_ai.h"
#include "units/unit_server_services.h"

// Declaring these is enough for the pointers and references used here; the source file includes
// the full types.
class CUnit;
class CUnitServer;

class CUnitAIHost : public IUnitAI, public IUnitAIOwner {
public:
    CUnitAIHost();
    ~CUnitAIHost() override;

    CUnitAI& AI() { return *m_ai; }
    CUnitServer* GetPart() const { return m_part; }

    // --- IUnitAI ------------------------------------------------------------
    void Bind(CUnitServer& part) override;
    void Reset() override;
    void Clear() override;
    void Step() override;
    CGameObject* GetLeader() override;
    int32_t GetOrderMode() const override;
    bool Perceives(CUnit& other) override;
    void ForgetObject(CGameObject* object) override;
    void ClearEnemies() override;
    void RefreshEquipmentView() override;
    void UpdateDetection(std::array<uint8_t, 20>& block) override;
    void ForEachNeighbour(const std::function<void(CUnit&)>& visit) override;
    void OnAttacked(CUnit& attacker) override;
    void SeeCorpse(CUnit& corpse) override;
    void ForcePerceive(CUnit& other) override;
    float GetHelpRadius() const override;
    void DropTamedMotivations() override;
    // One taming attempt of the tamer with its taming power on this unit.
    bool TryTame(CUnit& tamer, float power) override;
    void Write(CStream& stream) const override;
    bool Read(CStream& stream) override;
    CUnitPerception* GetPerception() override;
    bool KeepsEyeOn(CUnit& observer) override;
    bool IsAggressionTarget(CUnit& observer) override;
    bool AttacksOrCastsAt(CUnit& observer) override;
    bool HuntsAlliesOf(CUnit& observer) override;

    // --- IUnitAIOwner ---------------------------------------------------------
    CGameObject* GetUnitObject() override;
    ISenseUnit* GetSenseSelf() override;
    IAIMapObject* GetMapObject() override;
    int32_t GetUnitId() const override;
    bool HasPlayer() const override;
    bool HasNameId() const override;
    std::string GetModelName() const override;
    CVector GetPosition() const override;
    float GetRadius() const override;
    int32_t GetBodyState() const override;
    bool IsAirborne() const override;
    bool HasAllHitPoints() const override;
    float GetPathLimit(float distance) const override;
    CAIMap* GetAIMap() override;
    int32_t Now() const override;
    void InvokeAlarm(int32_t alarm, const CVector& position, bool forced) override;
    void ActivateUnit() override;
    bool GetAlarmPoint(int32_t alarm, CVector& out) override;
    void RequestAlert(int32_t state) override;
    bool IsTracing() const override;
    void Trace(const std::string& line) override;
    void MoveTo(const CVector& point, uint8_t run, int32_t group, float limit) override;
    void PlanPathTo(const CVector& point, int32_t group, uint8_t run, float limit) override;
    void TurnTo(const CVector& direction, int32_t turn) override;
    // Attack, Cast and CastAtPoint hand back the part's own result, or 0 when no part is bound.
    int Attack(CGameObject* target, int32_t part, int32_t value, int32_t notice) override;
    int Cast(int32_t slot, CGameObject* target, uint8_t flag) override;
    int CastAtPoint(int32_t slot, const CVector& point, uint8_t flag) override;
    void Use(int32_t type, CGameObject* object, int32_t a, int32_t b) override;
    bool IsScroll(int32_t slot) const override;
    bool CanPerform(int32_t kind, int32_t parameter, CGameObject* target) override;
    bool CanPerformFrom(int32_t kind, int32_t parameter, CGameObject* target, const CVector& position) override;
    void Rest() override;
    void Idle() override;
    // True asks for the part's queued action, false for the current one; GetActionTarget and
    // GetMovePoint choose the same way.
    int32_t GetActionKind(bool queued) const override;
    CGameObject* GetActionTarget(bool queued) const override;
    bool GetMovePoint(bool queued, CVector& out) const override;
    bool HasActionFailed() const override;
    // The posture is kept in the host and not in the AI, so it outlives the swap in Read; Reset
    // clears it.
    bool IsInCombatPosture() const override { return m_combatPosture != 0; }
    void ClearCombatPosture() override { m_combatPosture = 0; }
    void SetCombatPosture(bool on) override { m_combatPosture = on ? 1 : 0; }
    // Matters only for a player's unit; GetPathLimit gives other units their limit without looking
    // at the flag.
    void SetLimitedPath(bool on) override { m_limitedPath = on ? 1 : 0; }
    bool HasRangedAttack() const override;
    int32_t GetMovementClass() const override;
    bool IsBadlyWounded() const override;
    bool IsInBattle() override;
    int32_t GetBehaviourMode() const override;
    void NotifyPlayer(int32_t notice) override;
    void GetPlayerUnits(std::vector<CGameObject*>& out) override;
    CUnitAI* UnitAIOf(CGameObject* object) override;
    ISenseUnit* SenseOf(CGameObject* object) override;
    CGameObject* ObjectOf(ISenseUnit* unit) override;
    IAIMapObject* MapObjectOf(ISenseUnit* unit) override;
    CVector PositionOf(CGameObject* object) override;
    bool IsObjectDead(CGameObject* object) override;
    bool IsObjectMoving(CGameObject* object) override;
    CVector PositionAhead(CGameObject* object, int32_t ticks) override;
    float GetWeaponRange() const override;
    DamageRecord GetWeaponDamage() override;
    int32_t GetNaturalWeaponType() const override;
    float GetNaturalReach() const override;
    bool GetSpellInfo(int32_t slot, SSpellOptionInfo& out) override;
    DamageRecord GetSpellDamage(int32_t slot) override;
    bool GetTargetInfo(ISenseUnit& unit, STargetInfo& out) override;
    bool HasEffect(ISenseUnit& unit, int32_t prototype) override;

private:
    // Null before Bind, and also when the part has no unit, so callers test the result even with
    // m_part set.
    CUnit* Unit() const;

    // A plain pointer that owns nothing, so the part has to live as long as the host uses it.
    CUnitServer* m_part = nullptr;
    // Never null, which is why it is used without a test: the constructor creates it, and Read
    // swaps in another only after a complete read.
    std::unique_ptr<CUnitAI> m_ai;
    uint8_t m_combatPosture = 0;
    uint8_t m_limitedPath = 0;
};

// The unit AI of a unit's server part; none when the part has another AI.
CUnitAI* GetUnitAI(CUnitServer& part);
