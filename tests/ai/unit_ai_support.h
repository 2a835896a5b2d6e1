/*
 * Places a real CUnitAI between a fake sense unit and a fake server part, so that a test sets
 * plain fields, runs the AI and then reads which orders arrived. AIUnit joins the three: its sense
 * unit hands out the AI's own perception record, and its owner answers the AI's questions. AIField
 * builds the map and enters each added unit in the object grid and in a registry shared by the
 * whole program, which leads from a sense unit back to its AIUnit. Because a field empties that
 * registry when it ends, only one field should be alive at a time.
 */
#pragma once
// A unit for the unit AI tests: a world object that is a sense unit on the
// test field, with a fake server part that records the orders it receives
// and answers the questions the unit AI asks.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/unit_ai.h"
#include "sense_test_support.h"

namespace unit_ai_test {

// AIUnit holds a FakeOwner by value, so FakeOwner must be complete first; its methods that look
// into a unit are therefore defined below AIUnit.
class AIUnit;

// The server part's answers and what it was told.
class FakeOwner : public IUnitAIOwner {
public:
    // Only the reference may be stored here: the owner is built before the unit's AI, which
    // doesn't exist yet at this point.
    explicit FakeOwner(AIUnit& unit) : self(unit) {}

    AIUnit& self;
    CAIMap* map = nullptr;
    int32_t now = 100;
    bool player = false;
    bool nameId = false;
    std::string model = "human";
    int32_t bodyState = 2;
    bool airborne = false;
    bool fullHealth = true;
    bool tracing = false;
    std::vector<std::string> traces;
    struct Alarm {
        int32_t alarm;
        bool forced;
    };
    std::vector<Alarm> alarms;
    std::vector<int32_t> alertRequests;
    int activations = 0;

    // Orders received.
    std::vector<CVector> moves;
    std::vector<CVector> turns;
    struct Attack {
        CGameObject* target;
        int32_t part;
        int32_t notice;
    };
    std::vector<Attack> attacks;
    struct Cast {
        int32_t slot;
        CGameObject* target;
    };
    std::vector<Cast> casts;
    int rests = 0;
    int idles = 0;
    std::vector<int32_t> scrollSlots;
    bool canPerform = true;

    // Actions and flags of the part.
    int32_t currentKind = 9;
    // MoveTo and TurnTo set the queued kind; attacks and casts leave it alone. Nothing here turns
    // a queued action into the current one, so a test that needs that sets currentKind itself.
    int32_t queuedKind = 9;
    CGameObject* currentTarget = nullptr;
    bool actionFailed = false;
    bool combatPosture = false;

    // Combat.
    float weaponRange = 1.0f;
    DamageRecord weaponDamage{};
    int32_t naturalWeapon = 0;
    float naturalReach = 1.5f;
    // A slot counts as holding a spell when its key is present, whatever the entry contains.
    std::map<int32_t, SSpellOptionInfo> spells;
    std::map<int32_t, DamageRecord> spellDamage;

    CGameObject* GetUnitObject() override;
    ISenseUnit* GetSenseSelf() override;
    IAIMapObject* GetMapObject() override;
    int32_t GetUnitId() const override;
    bool HasPlayer() const override { return player; }
    bool HasNameId() const override { return nameId; }
    std::string GetModelName() const override { return model; }
    CVector GetPosition() const override;
    float GetRadius() const override { return 0.5f; }
    int32_t GetBodyState() const override { return bodyState; }
    bool IsAirborne() const override { return airborne; }
    bool HasAllHitPoints() const override { return fullHealth; }
    // A distance of 10 allows a path of 3 x 10 + 10 = 40.
    float GetPathLimit(float distance) const override { return 3.0f * distance + 10.0f; }
    CAIMap* GetAIMap() override { return map; }
    int32_t Now() const override { return now; }
    void InvokeAlarm(int32_t alarm, const CVector&, bool forced) override { alarms.push_back({alarm, forced}); }
    void ActivateUnit() override { ++activations; }
    // Every alarm id is found, and at the same point.
    bool GetAlarmPoint(int32_t, CVector& out) override {
        out = CVector(5.0f, 6.0f, 7.0f);
        return true;
    }
    void RequestAlert(int32_t state) override { alertRequests.push_back(state); }
    bool IsTracing() const override { return tracing; }
    void Trace(const std::string& line) override { traces.push_back(line); }
    // While set, a move puts the unit at the point at once.
    bool teleport = false;
    void MoveTo(const CVector& point, uint8_t, int32_t, float) override;
    std::vector<CVector> plans;
    // The plan is only noted; unlike MoveTo, it changes neither the queued kind nor the unit's
    // position.
    void PlanPathTo(const CVector& point, int32_t, uint8_t, float) override { plans.push_back(point); }
    void TurnTo(const CVector& direction, int32_t) override {
        turns.push_back(direction);
        queuedKind = kTurn;
    }
    int Attack(CGameObject* target, int32_t part, int32_t, int32_t notice) override {
        attacks.push_back({target, part, notice});
        return 1;
    }
    int Cast(int32_t slot, CGameObject* target, uint8_t) override {
        casts.push_back({slot, target});
        return 1;
    }
    // Casts at a point share the list with casts at a unit and are told apart by the null target;
    // the point itself isn't kept.
    int CastAtPoint(int32_t slot, const CVector&, uint8_t) override {
        casts.push_back({slot, nullptr});
        return 1;
    }
    void Use(int32_t, CGameObject*, int32_t, int32_t) override {}
    bool IsScroll(int32_t slot) const override {
        for (int32_t s : scrollSlots)
            if (s == slot) return true;
        return false;
    }
    bool CanPerform(int32_t, int32_t, CGameObject*) override { return canPerform; }
    bool CanPerformFrom(int32_t, int32_t, CGameObject*, const CVector&) override { return canPerform; }
    void Rest() override { ++rests; }
    void Idle() override { ++idles; }
    int32_t GetActionKind(bool queued) const override { return queued ? queuedKind : currentKind; }
    // A queued action never reports a target, even after Attack or Cast recorded one.
    CGameObject* GetActionTarget(bool queued) const override { return queued ? nullptr : currentTarget; }
    // The answer is no in every state, and the output vector stays as the caller passed it.
    bool GetMovePoint(bool, CVector&) const override { return false; }
    bool HasActionFailed() const override { return actionFailed; }
    bool IsInCombatPosture() const override { return combatPosture; }
    void ClearCombatPosture() override { combatPosture = false; }
    void SetCombatPosture(bool on) override { combatPosture = on; }
    bool limitedPath = false;
    int limitedPathUses = 0;
    // Only calls that switch the limit on are counted, and a second one without an off between
    // them counts again.
    void SetLimitedPath(bool on) override {
        limitedPath = on;
        if (on) ++limitedPathUses;
    }

    // What the motivations weigh.
    bool ranged = false;
    int32_t movementClass = 0;
    bool badlyWounded = false;
    bool inBattle = false;
    int32_t behaviourMode = 1;
    std::vector<int32_t> notices;
    bool HasRangedAttack() const override { return ranged; }
    int32_t GetMovementClass() const override { return movementClass; }
    bool IsBadlyWounded() const override { return badlyWounded; }
    // Setting inBattle alone has no effect; the unit must also have a player.
    bool IsInBattle() override { return player && inBattle; }
    int32_t GetBehaviourMode() const override { return behaviourMode; }
    void NotifyPlayer(int32_t notice) override { notices.push_back(notice); }
    void GetPlayerUnits(std::vector<CGameObject*>& out) override;
    CUnitAI* UnitAIOf(CGameObject* object) override;
    ISenseUnit* SenseOf(CGameObject* object) override;
    CGameObject* ObjectOf(ISenseUnit* unit) override;
    IAIMapObject* MapObjectOf(ISenseUnit* unit) override;
    CVector PositionOf(CGameObject* object) override;
    bool IsObjectDead(CGameObject* object) override;
    bool IsObjectMoving(CGameObject* object) override;
    // Nothing is predicted: the look-ahead time is ignored and a moving unit is reported where it
    // stands.
    CVector PositionAhead(CGameObject* object, int32_t) override { return PositionOf(object); }
    float GetWeaponRange() const override { return weaponRange; }
    DamageRecord GetWeaponDamage() override { return weaponDamage; }
    int32_t GetNaturalWeaponType() const override { return naturalWeapon; }
    float GetNaturalReach() const override { return naturalReach; }
    bool GetSpellInfo(int32_t slot, SSpellOptionInfo& out) override {
        auto it = spells.find(slot);
        if (it == spells.end()) return false;
        out = it->second;
        return true;
    }
    // An unknown slot gets a default record inserted by the lookup. That doesn't touch the spells
    // map, so GetSpellInfo still reports no spell there.
    DamageRecord GetSpellDamage(int32_t slot) override { return spellDamage[slot]; }
    bool GetTargetInfo(ISenseUnit& unit, STargetInfo& out) override;
    bool HasEffect(ISenseUnit& unit, int32_t prototype) override;
};

// The sense unit of a test unit: its perception record is its unit AI's.
class AISense : public sense_test::FakeSenseUnit {
public:
    using FakeSenseUnit::FakeSenseUnit;
    // The AIUnit constructor sets this; the perception member inherited from the base class isn't
    // the one handed out.
    CUnitPerception* record = nullptr;
    CUnitPerception* GetPerception() override { return record; }
    // The unit is set on the observer's side (an aggression without revenge).
    bool huntsAllies = false;
    bool HuntsAlliesOf(const ISenseUnit&) const override { return huntsAllies; }
    // One player object per player number.
    const void* GetPlayerObject() const override {
        // Only the addresses matter, as identities: units with equal player numbers get the same
        // pointer. The mask keeps the index within 0 to 15, so numbers 16 apart, such as 1 and 17,
        // share one player object.
        static const char players[16] = {};
        return &players[playerNumber & 15];
    }
};

// A unit of the test field: world object, sense unit, unit AI and its fake part.
class AIUnit : public CGameObject {
public:
    // The record is linked in the body because the AI is declared after the sense unit and is
    // built later.
    AIUnit(int32_t id, int32_t playerNumber, float x, float y)
        : sense(id, playerNumber, x, y), owner(*this) {
        SetKey(id);
        // Player 1 counts player 2 as its enemy, and all other players count player 1. Player 3 is
        // thus hostile to 1 but not the other way round, and a test that needs more changes the
        // set.
        sense.enemies = {playerNumber == 1 ? 2 : 1};
        sense.record = &ai.Perception();
        ai.SetOwner(&owner);
    }
    // The reset runs in the body, while the owner and the sense unit the AI works with still
    // exist.
    ~AIUnit() override { ai.Reset(); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "AIUnit"; }
    int32_t GetClassId() const override { return kUnitClassId; }

    AISense sense;
    FakeOwner owner;
    CUnitAI ai;
    STargetInfo info;
    std::vector<int32_t> effects;
    bool moving = false;
};

// Gives null for a null pointer and for an object of another class; the callers below turn that
// into null, false or a zero position.
inline AIUnit* UnitOf(CGameObject* object) { return dynamic_cast<AIUnit*>(object); }

// The units of a test, found again from their sense units.
inline std::vector<AIUnit*>& Registry() {
    // Being static inside an inline function, the list is a single one for all source files that
    // include it. It owns nothing and keeps the order in which units were added.
    static std::vector<AIUnit*> units;
    return units;
}
// Units are matched by the address of their sense part, so null or a sense unit made outside the
// field finds nothing.
inline AIUnit* UnitOfSense(ISenseUnit* sense) {
    for (AIUnit* u : Registry())
        if (&u->sense == sense) return u;
    return nullptr;
}

inline void FakeOwner::MoveTo(const CVector& point, uint8_t, int32_t, float) {
    moves.push_back(point);
    // Without teleport the order is only recorded and queued, and the unit stays where it is.
    if (!teleport) {
        queuedKind = kMove;
        return;
    }
    // The grid is told first, while the unit still reports its old position, and gets the new
    // point as an argument; swapping the two lines would hide the old position from it.
    if (map) map->GetObjectGrid().MoveObject(self.sense, point);
    self.sense.position = point;
}

inline CGameObject* FakeOwner::GetUnitObject() { return &self; }
// The units with a player of the same player number, in the order they joined.
inline void FakeOwner::GetPlayerUnits(std::vector<CGameObject*>& out) {
    out.clear();
    // The list was emptied before this check, so a unit without a player returns no leftovers.
    // Otherwise the asking unit is in the result too.
    if (!player) return;
    for (AIUnit* u : Registry())
        if (u->owner.player && u->sense.playerNumber == self.sense.playerNumber) out.push_back(u);
}
inline CUnitAI* FakeOwner::UnitAIOf(CGameObject* object) {
    AIUnit* u = UnitOf(object);
    return u ? &u->ai : nullptr;
}
inline ISenseUnit* FakeOwner::GetSenseSelf() { return &self.sense; }
inline IAIMapObject* FakeOwner::GetMapObject() { return &self.sense; }
inline int32_t FakeOwner::GetUnitId() const { return self.sense.id; }
inline CVector FakeOwner::GetPosition() const { return self.sense.position; }
inline ISenseUnit* FakeOwner::SenseOf(CGameObject* object) {
    AIUnit* u = UnitOf(object);
    return u ? &u->sense : nullptr;
}
inline CGameObject* FakeOwner::ObjectOf(ISenseUnit* unit) { return UnitOfSense(unit); }
inline IAIMapObject* FakeOwner::MapObjectOf(ISenseUnit* unit) {
    AIUnit* u = UnitOfSense(unit);
    return u ? &u->sense : nullptr;
}
inline CVector FakeOwner::PositionOf(CGameObject* object) {
    AIUnit* u = UnitOf(object);
    return u ? u->sense.position : CVector();
}
inline bool FakeOwner::IsObjectDead(CGameObject* object) {
    AIUnit* u = UnitOf(object);
    return u && u->sense.dead;
}
inline bool FakeOwner::IsObjectMoving(CGameObject* object) {
    AIUnit* u = UnitOf(object);
    return u && u->moving;
}
inline bool FakeOwner::GetTargetInfo(ISenseUnit& unit, STargetInfo& out) {
    AIUnit* u = UnitOfSense(&unit);
    if (!u) return false;
    out = u->info;
    // The attack value is taken from the live AI and replaces whatever a test put into the info
    // record.
    out.bestAttackValue = u->ai.AttackOptions().GetBestAttackValue();
    return true;
}
inline bool FakeOwner::HasEffect(ISenseUnit& unit, int32_t prototype) {
    AIUnit* u = UnitOfSense(&unit);
    if (!u) return false;
    for (int32_t e : u->effects)
        if (e == prototype) return true;
    return false;
}

// A motivation of a fixed power that counts its calls.
class PowerMotivation : public CTargetMotivation {
public:
    // In each pair the outer name is the member and the inner one the parameter.
    PowerMotivation(int32_t kind, int32_t power) : kind(kind), power(power) {}
    // A clone gets kind and power but starts its counts at 0.
    CCloneable* Clone() const override { return new PowerMotivation(kind, power); }
    int32_t GetPower(CUnitAI&) override { return power; }
    void Act(CUnitAI&) override { ++acts; }
    // Enter still runs the base class behaviour after counting, whereas Leave only counts.
    void Enter(CUnitAI& ai) override {
        ++enters;
        CTargetMotivation::Enter(ai);
    }
    void Leave(CUnitAI&) override { ++leaves; }
    int32_t GetKind() const override { return kind; }
    int32_t kind;
    int32_t power;
    int acts = 0;
    int enters = 0;
    int leaves = 0;
};

// Units on the open test field (ground lowered to 0, where the units stand).
class AIField {
public:
    AIField() {
        // The SenseField member has already built its map by now. The grid is sized after the
        // field is made, because it takes its measures from the map.
        path_test::MakeOpenField(field.map, 2, 2);
        field.map.GetObjectGrid().SetSize(field.map.GetWidth(), field.map.GetHeight(), &field.map);
    }
    // A field of sectors x sectors (32 world units each) whose AI map has its
    // own senses, with the ground at the units' height so that they see.
    explicit AIField(int32_t sectors) {
        CAIMap& map = field.map;
        // This must come first: the height loop, the grid and the senses all depend on the map's
        // size.
        path_test::MakeOpenField(map, sectors, sectors);
        for (int32_t r = 0; r < map.GetHeight(); ++r)
            for (int32_t c = 0; c < map.GetWidth(); ++c) map.Tile(c, r).height = 0;
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        // The senses get half the map's tile counts: two sectors are 128 tiles of half a world
        // unit, so 64 cells of one unit each.
        map.GetSenses().Create(&map, map.GetWidth() / 2, map.GetHeight() / 2, field.services);
    }
    // All AIs are reset before the first unit is destroyed, since they may hold targets or
    // perception entries that point to one another. Clearing the registry then keeps the next test
    // from finding dead units.
    ~AIField() {
        for (auto& u : units) u->ai.Reset();
        Registry().clear();
    }
    // Each unit is allocated on its own, so the reference returned here, the registry and the grid
    // stay valid when the vector grows. The position is set by the constructor before the unit
    // enters the grid.
    AIUnit& Add(int32_t id, int32_t player, float x, float y) {
        units.push_back(std::make_unique<AIUnit>(id, player, x, y));
        AIUnit& u = *units.back();
        u.owner.map = &field.map;
        field.map.GetObjectGrid().AddObject(u.sense);
        Registry().push_back(&u);
        return u;
    }

    sense_test::SenseField field;
    // Declared after the field, so the units are destroyed first and their map is still there when
    // they go.
    std::vector<std::unique_ptr<AIUnit>> units;
};

}  // namespace unit_ai_test
