#pragma once
// What the unit server part needs of the world server, the player links and
// the unit AI. The world server implements IUnitServerWorld (the units' tests
// have small worlds of their own). IUnitAI is the AI half of a unit: its default form is
// a unit without motivations (no leader, no perception, nothing to step),
// which the unit AI replaces.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/vector.h"

class CAIMap;
class CGameObject;
class CStream;
struct CHitInfo;
struct CLockRecord;
class CItem;
class CPlayerServer;
class CSpell;
class CUnit;
class CUnitServer;
class CUnitPerception;
class IUnitPlayer;

class IUnitServerWorld {
public:
    virtual ~IUnitServerWorld() = default;

    // The zone's AI map; none before a zone is loaded.
    virtual CAIMap* GetAIMap() = 0;
    // While set, a move order of a player's unit plans its path at once.
    virtual bool PlansImmediately() const = 0;
    // The light level (0 by day .. 1 in the dark: a unit then sees only by
    // its night vision) and the light factor, for the sight factor.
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

    // --- Combat, casts and skills ---------------------------------------------
    // The rest of what the combat of units asks of the world server. Until
    // the world server exists these answer as a world without the service.
    // The player's invulnerability level: not 0 takes no harm, above 1 kills
    // with every blow.
    virtual int32_t GetInvulnerabilityLevel(IUnitPlayer* player) { return IsInvulnerable(player) ? 1 : 0; }
    // A unit under attack joins the units the world steps.
    virtual void ActivateUnit(CUnit& unit) { (void)unit; }
    // Shares experience among the living units of the player (none: of all
    // players).
    virtual void AwardExperience(IUnitPlayer* player, float amount) {
        (void)player;
        (void)amount;
    }
    // Corpses open to every player, experience for all players.
    virtual bool IsMultiplayer() const { return false; }
    // Unless the target's player regards the actor's player as a friend, the
    // target (and every unit of its player) takes the actor's player as an
    // enemy.
    virtual void Provoke(CUnit& actor, CUnit& target);
    // The recurring flag of a cast: a spell an item casts by itself.
    virtual void CastRecurringSpell(CSpell& spell, CUnit& caster, const CVector& origin, CGameObject* target,
                                    const CVector& aim) {
        CastSpell(spell, caster, origin, target, aim);
    }
    // Launches an arrow from the shooter at the target carrying the hit; it
    // delivers the hit on arrival. A world without effects hands it over at
    // once.
    virtual void LaunchArrow(CUnit& shooter, CGameObject& target, const CHitInfo& hit);
    // A casting particle effect of the type code carried by the unit, added
    // to the world (one reference for the caller); none without effects.
    virtual CGameObject* MakeCastingEffect(CUnit& unit, int32_t typeCode) {
        (void)unit;
        (void)typeCode;
        return nullptr;
    }
    // Hands the dead unit's belongings to the player; true when something
    // was handed over.
    virtual bool LootUnit(CUnit& corpse, IUnitPlayer* player) {
        (void)corpse;
        (void)player;
        return false;
    }
    // Removes a world object (a searched corpse) from the world.
    virtual void RemoveObject(int32_t key) { (void)key; }
    // Whether an open search of the corpse belongs to the unit's player.
    virtual bool HasSearchRight(int32_t corpseKey, int32_t unitKey) {
        (void)corpseKey;
        (void)unitKey;
        return false;
    }
    // Sets an armed trap on the ground at the unit's place.
    virtual void PlaceTrap(CItem& item, CUnit& unit) {
        (void)item;
        (void)unit;
    }
    // An item whose state changed goes to the clients with the next update.
    virtual void NoteChangedItem(CItem& item) { (void)item; }
    // The AI senses look again at what the unit sees now.
    virtual void UpdateSight(CUnit& observer) { (void)observer; }
    // The AI senses drop the unit's footprints (it died).
    virtual void ForgetUnit(CUnit& unit) { (void)unit; }
    // Raises the alarm of the number (0 .. 4) at the position; forced raises
    // switch the units even when the alarm was raised before.
    virtual void InvokeAlarm(int32_t alarm, const CVector& position, bool forced) {
        (void)alarm;
        (void)position;
        (void)forced;
    }
    // Where the alarm of the number was last raised; false when never.
    virtual bool GetAlarmPoint(int32_t alarm, CVector& out) {
        (void)alarm;
        (void)out;
        return false;
    }
    // The item of the key in the world's item table; none.
    virtual CItem* FindItem(int32_t key) {
        (void)key;
        return nullptr;
    }
    // The lock record an item offers as an opener; false for none.
    virtual bool GetItemLock(const CItem& item, CLockRecord& out) {
        (void)item;
        (void)out;
        return false;
    }
};

class IUnitAI {
public:
    // --- Senses ---------------------------------------------------------------
    // The unit's perception record; none for a unit without motivations.
    virtual CUnitPerception* GetPerception() { return nullptr; }
    // The questions the senses ask of the observed unit's AI (see ISenseUnit).
    virtual bool KeepsEyeOn(CUnit& observer) {
        (void)observer;
        return false;
    }
    virtual bool IsAggressionTarget(CUnit& observer) {
        (void)observer;
        return false;
    }
    virtual bool AttacksOrCastsAt(CUnit& observer) {
        (void)observer;
        return false;
    }
    virtual bool HuntsAlliesOf(CUnit& observer) {
        (void)observer;
        return false;
    }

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

    // --- Combat --------------------------------------------------------------
    // The unit was attacked by the attacker.
    virtual void OnAttacked(CUnit& attacker) { (void)attacker; }
    // The players of the mask become enemies of the unit with the weight.
    virtual void NoteEnemies(uint32_t players, int32_t weight, const std::string& reason) {
        (void)players;
        (void)weight;
        (void)reason;
    }
    // A unit of the same player lies dead.
    virtual void SeeCorpse(CUnit& corpse) { (void)corpse; }
    // The unit is made to perceive another (a witness of a killing).
    virtual void ForcePerceive(CUnit& other) { (void)other; }
    // Allies within this distance share their enemies.
    virtual float GetHelpRadius() const { return 0.0f; }
    // The tamer's attempt with its skill; true when the unit gave in.
    virtual bool TryTame(CUnit& tamer, float skill) {
        (void)tamer;
        (void)skill;
        return false;
    }
    // Drops the motivations of a tamed unit.
    virtual void DropTamedMotivations() {}
    // The AI's stored form inside the unit's saved state.
    virtual void Write(CStream& stream) const { (void)stream; }
    virtual bool Read(CStream& stream) {
        (void)stream;
        return true;
    }
};
