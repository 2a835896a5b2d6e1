/*
 * Keeps two bit words for each player, allies and enemies, where bit j stands for player j and a
 * bit clear in both means neutral. SetRelation writes the words and can pass the change on to
 * units, while Provoke only consults the ally word and changes the units' own masks. Write and
 * Read must keep the same order.
 */
#include "world/player_relations.h"

#include "core/stream.h"

namespace {
bool IsPlayer(int32_t player) { return player >= 0 && player < CPlayerRelations::kPlayers; }
uint32_t Bit(int32_t player) { return 1u << static_cast<uint32_t>(player); }
}  // namespace

void CPlayerRelations::Reset() {
    for (int32_t i = 0; i < kPlayers; ++i) {
        m_friends[static_cast<size_t>(i)] = Bit(i);
        m_enemies[static_cast<size_t>(i)] = 0;
    }
}

void CPlayerRelations::SetRelation(int32_t player, int32_t other, int32_t relation, IRelationUnitSource* units) {
    if (!IsPlayer(player) || !IsPlayer(other)) return;
    const auto i = static_cast<size_t>(player);
    const uint32_t bit = Bit(other);
    // Each case settles the bit in both words, so it is never left in both: if player 2 makes 5 an
    // enemy, 0x20 leaves m_friends[2] and enters m_enemies[2].
    switch (relation) {
    case kAlly:
        m_friends[i] |= bit;
        m_enemies[i] &= ~bit;
        break;
    case kNeutral:
        m_friends[i] &= ~bit;
        m_enemies[i] &= ~bit;
        break;
    case kEnemy:
        m_friends[i] &= ~bit;
        m_enemies[i] |= bit;
        break;
    default:
        break;
    }
    if (units) {
        units->ForEachUnit([&](IRelationUnit& unit) {
            if (unit.GetPlayerNumber() == player) unit.SetEnemies(bit, relation == kEnemy);
        });
    }
}

int32_t CPlayerRelations::GetRelation(int32_t player, int32_t other) const {
    if (!IsPlayer(player) || !IsPlayer(other)) return kNeutral;
    const auto i = static_cast<size_t>(player);
    // Ally is tested first, so it wins if words loaded by Read hold both bits.
    if (m_friends[i] & Bit(other)) return kAlly;
    if (m_enemies[i] & Bit(other)) return kEnemy;
    return kNeutral;
}

int32_t CPlayerRelations::GetHostileMask(int32_t player) const {
    if (!IsPlayer(player)) return -1;
    return static_cast<int32_t>(m_enemies[static_cast<size_t>(player)]);
}

void CPlayerRelations::Provoke(IRelationUnit* actor, IRelationUnit* target) const {
    if (!actor || !target) return;
    const int32_t actorPlayer = actor->GetPlayerNumber();
    const int32_t targetPlayer = target->GetPlayerNumber();
    // A player number outside the table has no bit to give or to test.
    if (!IsPlayer(actorPlayer)) return;
    // A target player outside the table has no ally word, so the offence counts.
    if (IsPlayer(targetPlayer) && (m_friends[static_cast<size_t>(targetPlayer)] & Bit(actorPlayer))) return;
    const uint32_t bit = Bit(actorPlayer);
    target->AddEnemies(bit);
    target->SetStateFlag(kChangedFlag);
    for (IRelationUnit* member : target->GetGroupUnits()) {
        if (member) member->AddEnemies(bit);
    }
}

void CPlayerRelations::Write(CStream& stream) const {
    for (uint32_t word : m_friends) stream.WriteUInt32(word);
    for (uint32_t word : m_enemies) stream.WriteUInt32(word);
}

bool CPlayerRelations::Read(CStream& stream) {
    // Tested before the first word is replaced, so a short stream can't leave half a table.
    if (stream.GetRemaining() < 2 * kPlayers * 4) return false;
    for (auto& word : m_friends) word = stream.ReadUInt32();
    for (auto& word : m_enemies) word = stream.ReadUInt32();
    return true;
}
