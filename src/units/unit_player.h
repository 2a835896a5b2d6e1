#pragma once
// What a unit needs of the player that owns it and of the world beyond the
// base world: the world server and the world client answer the player
// lookups, the players (party subsystem) answer IUnitPlayer.
#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "rpg/unit_stats.h"

class CGameObject;
class CItem;
class CUnit;

class IUnitPlayer {
public:
    virtual ~IUnitPlayer() = default;
    // The player's id as units store it in saves.
    virtual int32_t GetUnitPlayerId() const = 0;
    // The player's id as the server's units name it to the clients: the key
    // the server gave the player, which a client's local player takes when
    // its login is answered. (Player numbers are the server's own: a joining
    // machine's local player keeps the number of its own world.)
    virtual int32_t GetReplicatedPlayerId() const { return GetUnitPlayerId(); }
    // The player's own set of units.
    virtual void AddUnit(CUnit* unit) = 0;
    virtual void RemoveUnit(CUnit* unit) = 0;
    virtual std::vector<CUnit*> GetUnits() = 0;
    // The weapon in a slot of the unit broke.
    virtual void NotifyWeaponBroken(int32_t unitId, int32_t slot) = 0;
    // Hands objects to the player (each recorded with a reference of its own).
    virtual void AddObjects(const std::vector<CGameObject*>& objects) = 0;
    // The item the party's member record of the unit holds in a slot; none
    // without a record, for an empty slot and for a quick item whose count is
    // not above 0.
    virtual CItem* GetMemberItem(int32_t unitId, EUnitItemGroup group, int32_t slot) = 0;
    // Whether the party holds the item for the unit (its member record or
    // the party's inventory).
    // The player's own record of the item (by its id) takes the charges and
    // is noted as changed.
    virtual void NoteItemCharges(const CItem& item, float charges) {
        (void)item;
        (void)charges;
    }
    virtual bool HoldsItem(int32_t unitId, const CItem& item) {
        (void)unitId;
        (void)item;
        return false;
    }
};

class IUnitWorld {
public:
    virtual ~IUnitWorld() = default;
    // The world server's player of a saved id; none elsewhere.
    virtual IUnitPlayer* FindSavedPlayer(int32_t id) = 0;
    // On a client: the local player when a replicated unit names it (or
    // names any player while the local player knows them all); else none.
    virtual IUnitPlayer* FindReplicatedPlayer(int32_t id) = 0;
    // Whether a dead unit may lie at a point: the AI map's passability for
    // the movement class where the world has one, else true.
    virtual bool AcceptsDeadPosition(const CVector& point) = 0;
    // The client uncovers its fog of war around a hero.
    virtual void UncoverAround(const CVector& point, float radius) = 0;
};
