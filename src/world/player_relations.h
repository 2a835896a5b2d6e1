#pragma once
// How each of 32 players regards each other player: ally, neutral or enemy.
// Relations are one-sided: player i's view of j says nothing of j's view of i.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CStream;

// The parts of a unit the relation table touches.
class IRelationUnit {
public:
    virtual ~IRelationUnit() = default;
    virtual int32_t GetPlayerNumber() const = 0;
    // Sets (set true) or clears the given bits of the unit's enemy-players mask.
    virtual void SetEnemies(uint32_t players, bool set) = 0;
    // Adds bits to the enemy-players mask.
    virtual void AddEnemies(uint32_t players) = 0;
    // Marks the unit's state as changed with the given state flag.
    virtual void SetStateFlag(uint32_t flag) = 0;
    // The units of the unit's group (empty when it has none).
    virtual std::vector<IRelationUnit*> GetGroupUnits() = 0;
};

// The units the world server holds.
class IRelationUnitSource {
public:
    virtual ~IRelationUnitSource() = default;
    virtual void ForEachUnit(const std::function<void(IRelationUnit&)>& visit) = 0;
};

class CPlayerRelations {
public:
    static constexpr int32_t kPlayers = 32;
    static constexpr int32_t kAlly = 0;
    static constexpr int32_t kNeutral = 1;
    static constexpr int32_t kEnemy = 2;
    // The state flag a provoked unit is marked with.
    static constexpr uint32_t kChangedFlag = 0x80000;

    CPlayerRelations() { Reset(); }

    // Each player an ally of itself only, no enemies.
    void Reset();
    // Relation 0 ally, 1 neutral, 2 enemy; any other changes no table bit. With
    // units set, every unit of player i gets bit j of its enemy mask set for
    // relation 2 and cleared otherwise. Players outside 0..31 change nothing.
    void SetRelation(int32_t player, int32_t other, int32_t relation, IRelationUnitSource* units);
    // 0 ally, 2 enemy, else 1; players outside 0..31 are neutral.
    int32_t GetRelation(int32_t player, int32_t other) const;
    // The enemies word of the player; -1 outside 0..31.
    int32_t GetHostileMask(int32_t player) const;
    // The actor offended the target: unless the target's player regards the
    // actor's player as an ally, the target (and its group) take the actor's
    // player as an enemy. The table itself does not change.
    void Provoke(IRelationUnit* actor, IRelationUnit* target) const;

    // 32 friends words, then 32 enemies words, little-endian (256 bytes).
    void Write(CStream& stream) const;
    // False (table unchanged) when fewer than 256 bytes are present.
    bool Read(CStream& stream);

private:
    std::array<uint32_t, kPlayers> m_friends{};
    std::array<uint32_t, kPlayers> m_enemies{};
};
