#pragma once
// What the unit server part needs of the world server, the player links and
// the unit AI. The world server implements IUnitServerWorld; until it exists
// the tests' worlds do. IUnitAI is the AI half of a unit: its default form is
// a unit without motivations (no leader, no perception, nothing to step),
// which the unit AI replaces.
#include <array>
#include <cstdint>
#include <functional>

#include "core/vector.h"

class CAIMap;
class CGameObject;
class CItem;
class CPlayerServer;
class CSpell;
class CUnit;
class CUnitServer;
class IUnitPlayer;

class IUnitServerWorld {
public:
    virtual ~IUnitServerWorld() = default;

    // The zone's AI map; none before a zone is loaded.
    virtual CAIMap* GetAIMap() = 0;
    // While set, a move order of a player's unit plans its path at once.
    virtual bool PlansImmediately() const = 0;
    // The light level (0 .. 1) and the light factor, for the sight factor.
    virtual float GetLightLevel() const = 0;
    virtual float GetLightFactor() const = 0;
    // While the game flow's last request was a new game, running costs no mana.
    virtual bool IsRunningFree() const = 0;
    // Every player link that knows the unit is told that it died (0x43).
    virtual void NotifyUnitDied(CUnit& unit) = 0;
    // Marks the effect of the key dead and drops it from the effect table.
    virtual void RemoveEffect(int32_t key) = 0;
    // A sound of the kind from the unit, heard by the units around it whose
    // hearing times the loudness exceeds their distance.
    virtual void EmitSound(CUnit& unit, float loudness, int32_t kind) = 0;
    // Casts a spell from a unit's place at a point (scrolls) and uses up one
    // of the item.
    virtual void CastSpell(CSpell& spell, CUnit& caster, const CVector& origin, CGameObject* target,
                           const CVector& aim) = 0;
    virtual void ConsumeItem(CUnit& unit, CItem& item) = 0;
    // Whether player numbers a and b are allies (a regards b as a friend).
    virtual bool IsAlly(int32_t a, int32_t b) const = 0;
    // The unit's acknowledgement of an alert state, sent to the players to
    // whom its events are reported, and its trace line.
    virtual void SendAcknowledgement(CUnit& unit, int32_t event) = 0;

    // The server end of a player's link; none for a player without one.
    virtual CPlayerServer* GetPlayerLink(IUnitPlayer* player) = 0;
    // Whether the player's client has been told of the object.
    virtual bool IsObjectKnown(IUnitPlayer* player, CGameObject* object) = 0;
    // The unit the player's client steers, and what happens when it died.
    virtual CUnit* GetCurrentUnit(IUnitPlayer* player) = 0;
    virtual void OnCurrentUnitDied(IUnitPlayer* player) = 0;
    // The player's mode value (1: other units make way for its units).
    virtual int32_t GetPlayerMode(IUnitPlayer* player) = 0;
    // The player's units take no harm and tire not.
    virtual bool IsInvulnerable(IUnitPlayer* player) = 0;
};

class IUnitAI {
public:
    virtual ~IUnitAI() = default;
    // Binding to the owning part; full reset; the reset after death.
    virtual void Bind(CUnitServer& part) { (void)part; }
    virtual void Reset() {}
    virtual void Clear() {}
    // Motivations choose and give orders.
    virtual void Step() {}
    // The object the unit follows; none.
    virtual CGameObject* GetLeader() { return nullptr; }
    // 6 while the unit follows a leader.
    virtual int32_t GetOrderMode() const { return 0; }
    virtual bool Perceives(CUnit& other) {
        (void)other;
        return false;
    }
    virtual void ForgetObject(CGameObject* object) { (void)object; }
    virtual void ClearEnemies() {}
    virtual void RefreshEquipmentView() {}
    // Fills the unit's 20-byte AI block with its detection ratios.
    virtual void UpdateDetection(std::array<uint8_t, 20>& block) { (void)block; }
    // The units near this one.
    virtual void ForEachNeighbour(const std::function<void(CUnit&)>& visit) { (void)visit; }
};
