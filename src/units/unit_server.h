#pragma once
// The behaviour half of a unit on the world server (part code 72, class id
// 62). Every order for a unit (from its player, a script or its AI) ends
// here: the order becomes a queued action, is checked against where the unit
// stands, answered to the unit's player, and started by the action runner
// when the body is free. Each world tick the part runs a fixed step: falling
// and death, regeneration, movement noise, the player's remarks, alerts and
// AI, the body state with its movement step, and the animation queue.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_map_object.h"
#include "ai/unit_alert.h"
#include "ai/unit_path.h"
#include "ai/unit_perception.h"
#include "rpg/hit_info.h"
#include "units/unit_action.h"
#include "units/unit_server_services.h"
#include "units/unit_specific.h"
#include "rpg/unit_stats.h"

class CAIMap;
class CItem;
class CObjectGrid;
class CSpell;
class CUnit;
struct CAnimationEntry;

// The unit as the AI map and the object grid see it.
class CUnitMapView : public IAIMapObject {
public:
    explicit CUnitMapView(CUnitServer& part) : m_part(part) {}

    int GetClassId() const override { return kUnitClassId; }
    CVector GetPosition() const override;
    void SetPosition(const CVector& position) override;
    CQuaternion GetOrientation() const override;
    void SetOrientation(const CQuaternion& orientation) override;
    void SetPlacementMatrix(const CMatrix& matrix) override { (void)matrix; }
    float GetRadius() const override;
    bool IsDead() const override;
    const std::string& GetName() const override;
    int32_t GetGridColumn() const override { return m_column; }
    int32_t GetGridRow() const override { return m_row; }
    void SetGridTile(int32_t column, int32_t row) override {
        m_column = column;
        m_row = row;
    }
    uint32_t GetFlags() const override;
    void SetFlags(uint32_t flags) override;
    int GetMovementClass() const override;
    bool UsesSecondOccupancyLayer() const override;
    bool IsInWater() const override;
    const std::vector<std::string>& GetAIPartNames() const override;
    int FindNodeIndex(const std::string& name) const override {
        (void)name;
        return -1;
    }
    const SAIFigureNode& GetNode(int index) const override;
    bool RefreshesBlockGraph() const override { return false; }
    void OnRemovedFromGrid() override {}
    ISenseUnit* GetSenseUnit() override;

    CUnitServer& GetPart() const { return m_part; }

private:
    CUnitServer& m_part;
    int32_t m_column = -1;
    int32_t m_row = -1;
};

class CUnitServer : public CUnitSpecific, public IAlertUnit, public ISenseUnit {
public:
    static constexpr int32_t kClassId = kServerClassId;

    // Body states.
    enum BodyState : int32_t {
        kFollowingPath = 0,
        kTurning = 1,
        kStanding = 2,
        kPlayingOnce = 3,
        kHolding = 4,
        kInSequence = 5,
        kStopped = 6,
    };
    // Path report kinds.
    enum ReportKind : int32_t { kReportMove = 0, kReportAction = 1, kReportAttack = 2, kReportNoPath = 3 };
    // Unit flags read here.
    static constexpr uint32_t kHeldFlag = 0x1000000;       // bit 24
    static constexpr uint32_t kSilencedFlag = 0x10000000;  // bit 28
    // A move point whose third value is this is planned by the runner only.
    static constexpr float kNoPlanMarker = -1313.0f;
    static constexpr float kNoTime = 1000000.0f;
    static constexpr float kNoLimit = 1000000.0f;
    static constexpr int32_t kEmptyCacheKey = 0x666DEAD;
    // The sound kind of footsteps.
    static constexpr int32_t kStepSoundKind = 26;
    // Skill numbers of the skill orders.
    static constexpr int32_t kSkillUseObject = 0;
    static constexpr int32_t kSkillSteal = 1;
    static constexpr int32_t kSkillTame = 2;
    static constexpr int32_t kSkillSearchCorpse = 101013;

    using AnimationEndHook = void (*)(CUnit& unit);

    CUnitServer();
    ~CUnitServer() override;
    CUnitServer(const CUnitServer&) = delete;
    CUnitServer& operator=(const CUnitServer&) = delete;

    // --- Game object and unit part slots -----------------------------------
    int Create() override;
    void Destroy() override;
    void Clear() override;
    int Segment() override;
    const char* GetClassName() const override { return "CUnitServer"; }
    int32_t GetClassId() const override { return kClassId; }
    CUnitPath* GetMoveOrder() override { return &m_order; }
    int Recompute(int full) override;
    void ComputeMoveClasses() override;
    int32_t GetLevel() override;
    void SelectWeapon(int32_t slot) override;
    void EquipArmour(int32_t itemId) override;
    void UnequipArmour(int32_t armourKind) override;
    void RefreshArmour() override;
    int RefreshItems() override;
    bool HasArmourInSlots3To6() override;
    bool HasArmourInSlots0To2() override;
    void ForgetEnemies() override;
    int32_t GetTameStage() override { return m_tameStage; }
    void ForgetObject(CGameObject* object) override;
    void RefitBody() override;
    void ComputeSenseFactors() override;
    void RefreshSenses() override { ComputeSenseFactors(); }
    void GetCombatValues(CCombatValues& out) override;
    int TakeHit(const CHitInfo& hit, CUnit* attacker, CMapObject* source) override;
    int Heal(float amount) override;
    void UpdateEquipment() override;
    void UpdateSilence() override;
    void Write(CStream& stream) override;
    bool ReadPending(CStream& stream) override;
    void CommitPending() override;
    void EndRead() override;
    bool TakeStats(const CUnitStats& stats) override;
    void NotifyPlayer(int32_t notice) override;
    const CUnitStats* GetStats() const override { return &m_stats; }

    // --- IAlertUnit ----------------------------------------------------------
    int32_t GetAlertUnitId() const override;
    void ForEachAllyAlert(const std::function<void(CUnitAlert&)>& visit) override;
    void SendAcknowledgement(int32_t event) override;
    void TraceAcknowledgement(const std::string& line) override { (void)line; }

    // --- ISenseUnit (unit_server_senses.cpp) ------------------------------------
    int32_t GetSenseId() const override;
    CVector GetSensePosition() const override;
    CQuaternion GetSenseOrientation() const override;
    CVector GetEyePosition() const override;
    float GetEyeHeight() const override;
    float GetBoxHalfHeight() const override;
    float GetBoxCentreHeight() const override;
    float GetHeightOffset() const override;
    bool IsSenseDead() const override;
    uint32_t GetSenseFlags() const override;
    void SetSenseFlags(uint32_t flags) override;
    SSenseValues GetSenseValues() const override;
    bool BelongsToPlayer() const override;
    int32_t GetPlayerNumber() const override;
    const void* GetPlayerObject() const override;
    bool IsEnemy(const ISenseUnit& other) const override;
    bool IsAlly(const ISenseUnit& other) const override;
    CUnitPerception* GetPerception() override;
    bool KeepsEyeOn(const ISenseUnit& observer) const override;
    bool IsAggressionTarget(const ISenseUnit& observer) const override;
    bool AttacksOrCastsAt(const ISenseUnit& observer) const override;
    bool HuntsAlliesOf(const ISenseUnit& observer) const override;
    void OnDelayedEvent(int32_t value) override;
    void AddSenseReference() override;
    void ReleaseSenseReference() override;
    // The unit server part behind a sense unit; none for other sense units.
    static CUnitServer* OfSense(const ISenseUnit* unit);

    // --- Orders ----------------------------------------------------------------
    void Stop();
    void MoveTo(const CVector& point, uint8_t walk, int32_t group, float limit);
    // Searches a path into a scratch order and sends it as the path report;
    // the unit's own order stays.
    void PlanPathTo(const CVector& point, int32_t group, uint8_t walk, float limit);
    void TurnTo(const CVector& point, int32_t turn);
    int Attack(CGameObject* target, int32_t part, uint8_t walk, int32_t acknowledgement);
    int CastAtPoint(int32_t slot, const CVector& point, uint8_t walk);
    int Cast(int32_t slot, CGameObject* target, uint8_t walk);
    int UseSkill(CGameObject* target, int32_t skill, int32_t second, uint8_t walk, int32_t acknowledgement);
    int Steal(CGameObject* target, uint8_t walk);
    int Tame(CGameObject* target, uint8_t walk);
    int UseObject(CGameObject* target, int32_t itemKey, uint8_t walk);
    int SearchCorpse(CGameObject* target, uint8_t walk);
    void PlayAnimation(const std::string& name);
    // An entry of the unit's model's animations, played once (or held when
    // its loop value is negative) as the unit's next action.
    void PlayAnimation(const CAnimationEntry& entry);
    void UseQuickItem(int32_t slot);
    void Rest();
    void SetMoveMode(int32_t mode);
    void SetWeaponSlot(int32_t slot);
    // Holds the unit still: every action and the sequence dropped, a stand queued.
    void Reset();
    // The queued action becomes a stand unless the current action is one or
    // an animation waits.
    void QueueStand();

    // --- Queries -----------------------------------------------------------
    bool CanPerform(const CUnitAction& action);
    bool CanPerformFrom(const CUnitAction& action, const CVector& position);
    bool GetMoveTarget(CVector& out) const;
    bool IsHostileAction() const;
    bool IsScroll(int32_t slot) const;
    float GetWeaponRange() const;
    int32_t GetWeaponKind() const;
    bool HasMissileWeapon() const;
    bool IsRangedFighter() const;
    CSpell* GetSpellForSlot(int32_t slot) const;
    CItem* GetSpellItem(int32_t slot) const;
    int32_t GetTamer() const { return m_tameStage != 0 ? m_tamer : -1; }
    int32_t GetPlayerBeforeTaming() const { return m_playerBeforeTaming; }

    // --- Action checks (the sequence planner refines them) ---------------------
    // False for an attack or skill on a living floating unit 1.5 or more
    // above the ground, unless it is an attack with a missile weapon.
    bool CanHitTarget(const CUnitAction& action) const;
    bool CanPerformNow(const CUnitAction& action);
    float GetActionRange(const CUnitAction& action) const;
    int32_t EstimateTime(const CUnitAction& action, const CUnitPath& order);

    // --- Hits, damage and witnesses -------------------------------------------
    // Hit reaction codes by the side the blow came from.
    static constexpr int32_t kFromBehind = 0x400000;
    static constexpr int32_t kFromFront = 0x800000;
    static constexpr int32_t kFromRight = 0xC00000;
    static constexpr int32_t kFromLeft = 0x1000000;
    static constexpr uint32_t kRemovedFlag = 0x1;             // bit 0
    static constexpr uint32_t kShareEnemiesFlag = 0x80000;    // bit 19
    static constexpr uint32_t kSawKillingFlag = 0x2000000;    // bit 25
    static constexpr uint32_t kTestedTargetFlag = 0x8000000;  // bit 27
    static constexpr uint32_t kOpenCorpseFlag = 0x20000000;   // bit 29
    static constexpr int32_t kNoticeKill = 48;

    void BuildHitInfo(CHitInfo& hit, bool backstab, int32_t bodyPart, bool calledShot);
    void DeliverHit(CGameObject* target, const CHitInfo& hit);
    // On the target's part: decides the blow (roll set to plus or minus the
    // largest float); true for a hit.
    bool ResolveHit(CHitInfo& hit, CUnit* attacker);
    float AttackRoll(CUnitServer& attacker, bool backstab);
    int32_t GetHitDirection(const CUnit* attacker, int32_t noReaction) const;
    void OnDamaged(CUnit* attacker, int32_t noReaction);
    void WitnessKilling(const std::vector<CUnit*>& witnesses, CUnit& victim, CUnit& killer);
    void ShareEnemies();
    void ClaimEnemies(CUnit& unit, uint32_t players);
    void AddEnemies(uint32_t players);
    void AddExperience(float amount);
    void SetStats(const CUnitStats& stats);
    void GetDamageProfile(std::array<int16_t, 8>& out);
    void GetSpellDamageProfile(int32_t slot, std::array<int16_t, 8>& out);
    const std::array<int16_t, 8>& GetCombatSummary() const { return m_combatSummary; }
    uint32_t GetClaimedEnemies() const { return m_claimedEnemies; }
    // Whether the unit holds its attack stance (a target of it cannot be
    // stabbed in the back).
    bool IsInAttackStance() const { return m_orderedVariant != 0; }
    CHitInfo& HitRecord() { return m_hit; }

    // --- Spells, skills and item spells --------------------------------------
    static constexpr uint32_t kSpellFiresOnHit = 0x10000;
    static constexpr uint32_t kSpellRecurs = 0x20000;
    static constexpr uint32_t kSpellMissile = 0x20000000;
    static constexpr uint32_t kHealingFamily = 24;
    struct CItemSpellRecord {
        CItem* item = nullptr;  // one reference
        int32_t countdown = 0;
        uint8_t seen = 0;
    };

    bool CanAffordSpell(const CUnitAction& action);
    void CastNow();
    void UseSkillNow(CGameObject* target);
    void CastWeaponSpell(CGameObject* target);
    void CastArmourSpells(bool onHit);
    void RefreshItemSpells();
    void StepItemSpells();
    void ConsumeCharges(CItem& item, float amount);
    bool CanSeeForSpell(const CSpell& spell, CUnit* caster, const CVector& origin, CUnit* target,
                        const CVector& aim);
    void Untame();
    void SetTameState(int32_t stage, int32_t playerBefore, int32_t tamer) {
        m_tameStage = stage;
        m_playerBeforeTaming = playerBefore;
        m_tamer = tamer;
    }
    const std::vector<CItemSpellRecord>& GetItemSpells() const { return m_itemSpells; }

    // --- Action sequences ------------------------------------------------------
    // Casting particle type codes by spell school; the last is the plain one.
    static constexpr std::array<int32_t, 9> kCastingParticles{8231, 8232, 8233, 8235, 8234, 8237, 8238, 8236, 8203};
    struct CActionSequence {
        CAnimationList animation;
        int32_t beginTick = 0;
        int32_t effectTick = 0;
        int32_t targetId = -1;
        float reachSquared = 1e38f;
        uint8_t effectFlag = 0;
        int32_t bodyPart = 1;
        uint8_t calledShot = 0;
        int32_t particleKind = 8;
        CVector direction;

        void Reset() { *this = CActionSequence{}; }
    };

    bool IsGoodPosition(const CUnitAction& action, const CVector& position, int32_t tick);
    // The point the unit must see to act on a target at the position, and
    // the squared radius around it within which no sight is needed; false
    // when the action needs no sight.
    bool GetSightTarget(const CUnitAction& action, const CVector& position, CVector& sight,
                        float& freeRadiusSquared) const;
    bool PlanActionSequence(const CUnitAction& action, CActionSequence& out);
    void ChooseAttackAnimation(CActionSequence& sequence, int32_t& impact, CGameObject* target, int32_t aim);
    bool FindUsePoint(CUnitAction& action, CUnitPath& out);
    void ApproachTarget();
    void StartSequence(bool trackTarget, bool miss);
    void CompleteAction(int32_t bodyPart, bool calledShot);
    const CActionSequence& Sequence() const { return m_seq; }

    // --- Per-tick step and runner --------------------------------------------
    void SetState(int32_t state);
    void SyncModes();
    // The current and ordered stance from the unit's movement modes.
    void TakeStancesFromUnit();
    void StepState();
    void AdvanceActions();
    bool StartQueuedAction();
    bool ApplyStanceChange();
    bool CanUseMode(int32_t mode);

    // --- Animation queue -------------------------------------------------------
    bool AdvanceQueue();
    void ApplyQueueHead();
    void SetQueue(const CAnimationList& list);
    void StepAnimation();
    void PlaySequence(const CAnimationList& list);
    void PlayHeld(const CAnimationList& list);
    void PlayReaction();
    void BuildStanding(CAnimationList& out);
    const CAnimationList& GetStandingAnimation();
    void BuildWalking(CAnimationList& out, bool startPart);
    const CAnimationList& GetWalkingAnimation();
    bool BuildStanceChange(CAnimationList& out, int32_t from, int32_t fromVariant, int32_t to, int32_t toVariant);
    void BuildActionAnimation(CAnimationList& out, int32_t family, uint32_t parameter, int32_t& impact);
    void BuildCastAnimation(CAnimationList& out, int32_t castTicks, int32_t& impact);
    void BuildReaction(CAnimationList& out, uint32_t direction, bool dying, bool moving);
    uint32_t GetWeaponMask() const;
    uint32_t GetStanceBits(int32_t stance, int32_t variant) const;
    int32_t GetAnimationTicks(const CAnimationEntry& entry) const;
    int32_t GetImpactTicks(const CAnimationEntry& entry) const;

    // --- Movement, running and senses -----------------------------------------
    void MovementStep();
    bool PlanPath(const CVector& point, float limit);
    void GatherYielding(std::vector<CUnit*>& out, const CVector& point, int32_t group);
    void StandHere();
    void SetDeadMark(int32_t value);
    void SetMovingMark(int32_t value);
    void SetOrderedMode(int32_t mode);
    void UpdateRunning();

    // --- Grid --------------------------------------------------------------------
    // The unit enters / leaves the zone's object grid (and the AI map's marks).
    bool EnterGrid();
    bool LeaveGrid();
    CUnitMapView& GetMapView() { return m_view; }
    // The part's unit when the map object is a unit's view.
    static CUnit* UnitOf(IAIMapObject* object);

    // --- Fields ------------------------------------------------------------------
    CUnitStats& Stats() { return m_stats; }
    CUnitAction& CurrentAction() { return m_current; }
    CUnitAction& QueuedAction() { return m_queued; }
    int32_t GetBodyState() const { return m_bodyState; }
    CAnimationList& AnimationQueue() { return m_queue; }
    CAnimationList& SavedQueue() { return m_savedQueue; }
    bool IsFrozen() const { return m_frozen != 0; }
    bool IsPaused() const { return m_paused != 0; }
    bool IsActionFinished() const { return m_actionFinished != 0; }
    bool HasPathFailed() const { return m_pathFailed != 0; }
    bool IsReacting() const { return m_reacting != 0; }
    void SetPendingReaction(int32_t code) { m_pendingReaction = code; }
    int32_t GetCurrentStance() const { return m_stance; }
    bool IsRunning() const { return m_running != 0; }
    int32_t GetIdleTicks() const { return m_idleTicks; }
    void SetIdleTicks(int32_t ticks) { m_idleTicks = ticks; }
    int32_t GetSequenceBeginTick() const { return m_seq.beginTick; }
    int32_t GetSequenceEffectTick() const { return m_seq.effectTick; }
    void SetSequenceTicks(int32_t begin, int32_t effect) {
        m_seq.beginTick = begin;
        m_seq.effectTick = effect;
    }
    int32_t GetNextAttackTick() const { return m_nextAttackTick; }
    void SetNextAttackTick(int32_t tick) { m_nextAttackTick = tick; }
    float GetStepNoise() const { return m_senses[0]; }
    float GetHearingFactor() const { return m_senses[1]; }
    float GetVisibility() const { return m_senses[2]; }
    float GetSightFactor() const { return m_senses[3]; }
    int32_t GetSenseMask() const { return m_senseMask; }
    float GetFallSpeed() const { return m_fallSpeed; }
    bool IsDeathHandled() const { return m_deathHandled != 0; }
    bool IsFollowing() const { return m_following != nullptr; }
    CUnit* GetFollowedUnit() const { return m_following; }
    CUnitAlert& GetAlert() { return m_alert; }
    IUnitAI& GetAI() { return *m_ai; }
    // Replaces the AI half (none: a unit without motivations).
    void SetAI(std::unique_ptr<IUnitAI> ai);
    void SetAnimationEndHook(AnimationEndHook hook) { m_endHook = hook; }
    // The effect that lasts while an action plays (one reference).
    void SetHeldEffect(CGameObject* effect);
    CGameObject* GetHeldEffect() const { return m_heldEffect; }

    // The world services of the unit's world; none outside a world server.
    IUnitServerWorld* GetServerWorld() const;
    CAIMap* GetAIMap() const;
    int32_t Now() const;

private:
    friend class CUnitMapView;

    void ClearState();
    void ClearItemSpells();
    // The weapon in the current slot (0 .. 3); none.
    CItem* GetCurrentWeapon() const;
    CUnitServer* PartOf(CUnit* unit) const;
    void Provoke(CUnit& actor, CUnit& target);
    void EndAction(bool finished);
    bool CastsWithoutSpellRange() const;
    CVector AimPoint(CGameObject* object) const;
    // Where the target will be at the tick.
    CVector PredictPosition(CGameObject* object, int32_t tick) const;
    bool IsCorpseTaken(CUnit& corpse);
    void FireItemSpell(CItem& item, CSpell& spell, CUnit& target, bool recurring);
    // The path report to the unit's player (packet 0x0E).
    void SendPathReport(const CUnitPath* order, const CVector& goal, int32_t kind, bool failed, float time);
    void ReportPath(const CUnitPath& order, bool found);
    // The answer to a move: the path report of the order (none: no path) and
    // notice 1 or 14 unless the unit follows a leader.
    void ReportMovePath(const CUnitPath* order, const CVector& point);
    bool ValidateOrder(int32_t acknowledgement);
    // Fills the queued action and validates it when asked; 1 when it stands.
    bool QueueOrder(int32_t kind, int32_t parameter, CGameObject* target, const CVector& point, uint8_t walk);
    bool IsFloatingHigh(const CGameObject* target) const;
    void RemoveHeldEffect();
    // The stand order at the unit's place with its facing from the tick.
    void MakeStandOrder(int32_t tick);
    void RestartOrder();
    void PutStanding();
    void SwitchWeaponIfWanted();
    int32_t TakeQueuedAction(bool heightTest);
    void ApplyWalkRule(bool heightTest);
    bool StartMove();
    // A unit takes orders while it lives; a dead one only plays its animation.
    bool CanTakeOrders() const;
    bool IsHuman() const;
    bool IsFloating() const;
    int32_t GetUnitKind() const;
    IUnitPlayer* GetPlayer() const;
    void EndFollowing();
    void FinishAction(bool finished);
    void RetryRoute(const CUnitPath& order);
    bool SearchPath(CUnitPath& order, const CVector& goal, float limit);
    bool IsMovingUnit() const;
    void ReplanAround(int32_t column, int32_t row);
    void StepDead();
    void StepIdleRemarks();
    void SetQueueFromAnimation(int32_t index, bool hold);
    // The doing half of attacks, casts, skills and item uses.
    void PerformAction();
    void StepAction();
    void StepSequence();
    void EndSequence(bool interrupted);
    // Cuts a three-part action animation short: its end part plays at once.
    void PlayEndPart(int32_t now);
    bool IsActionStillValid() const;

    CUnitMapView m_view;
    uint8_t m_frozen = 0;
    uint8_t m_paused = 0;
    CAnimationList m_queue;
    CUnitPath m_order;
    // The search limit of the order's path, for re-planning.
    float m_orderLimit = kNoLimit;
    CActionSequence m_seq;
    CHitInfo m_hit;
    std::vector<CItemSpellRecord> m_itemSpells;
    std::array<int16_t, 8> m_combatSummary{};
    // A saved state read and not yet taken.
    struct SavedState;
    struct SavedStateDeleter {
        void operator()(SavedState* state) const;
    };
    std::unique_ptr<SavedState, SavedStateDeleter> m_pending;
    uint8_t m_reacting = 0;
    uint8_t m_pathFailed = 0;
    uint8_t m_replan = 0;
    // The replan flag as the last read record had it, until EndRead.
    uint8_t m_replanAsRead = 0;
    uint8_t m_moveAnimationSet = 0;
    CAnimationList m_savedQueue;
    int32_t m_pendingReaction = -1;
    int32_t m_bodyState = kStopped;
    int32_t m_stance = 2;
    uint8_t m_stanceVariant = 0;
    uint8_t m_running = 0;
    int32_t m_orderedStance = 2;
    uint8_t m_orderedVariant = 0;
    uint8_t m_orderedFlags = 0;
    int32_t m_stanceRetries = 0;
    CGameObject* m_heldEffect = nullptr;
    int32_t m_stateTimer = -1;
    int32_t m_nextAttackTick = 0;
    int32_t m_nextReplanTick = 0;
    uint8_t m_actionFinished = 0;
    uint8_t m_deathHandled = 0;
    uint8_t m_waitingForStance = 0;
    CUnitAction m_current;
    CUnitAction m_queued;
    CUnit* m_following = nullptr;
    CUnitStats m_stats;
    std::array<int32_t, 4> m_combatCache{};
    float m_fallSpeed = 0.0f;
    std::array<float, 4> m_senses{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_tameStage = 0;
    int32_t m_playerBeforeTaming = -1;
    int32_t m_tamer = -1;
    int32_t m_senseMask = 15;
    int32_t m_idleTicks = 0;
    int32_t m_lastActionTick = 0;
    uint32_t m_moveCacheKey = kEmptyCacheKey;
    CAnimationList m_moveCache;
    uint32_t m_idleCacheKey = kEmptyCacheKey;
    CAnimationList m_idleCache;
    AnimationEndHook m_endHook = nullptr;
    uint32_t m_claimedEnemies = 0;
    std::unique_ptr<IUnitAI> m_ai;
    CUnitAlert m_alert;
    // The unit that the perception records of other units hold references on
    // through this part, and how many; kept so that the references go back to
    // it even after the part lost its unit.
    CUnit* m_senseHolder = nullptr;
    int32_t m_senseReferences = 0;
};

// The maker the server-part factory installs for part code 72.
CGameObject* MakeUnitServerPart();

// The tick mask of a moving unit's footstep noise at a speed: 0 (every tick)
// for fast units up to 15 (every 16th tick) for slow ones.
int32_t SenseMaskForSpeed(float speed);
// The movement class of a body of the reach and height.
int16_t StandingMoveClass(float reach, float height);
