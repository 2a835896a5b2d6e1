// CUnitServer: the striking and the receiving ends of a blow. The hit record
// built when a swing starts, its delivery, its resolution against the
// defender's defence, the damage the rules apply, the reaction or death that
// follows, witnesses of a killing and allies sharing their enemies; the
// combat values and the part's operations on the stats.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>

#include "ai/ai_parameters.h"
#include "core/random.h"
#include "rpg/item.h"
#include "rpg/item_names.h"
#include "rpg/spell.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/map_object_specific.h"
#include "world/world.h"

using unit_server::AsUnit;

namespace {

// The roll doubles as a verdict. ResolveHit overwrites it with one of these two extremes, and
// TakeHit treats either as already decided. As every defence derives from a 32-bit integer,
// "defence > roll" is false for kHitRoll and true for kMissRoll, so the comparison needs no
// separate flag.
constexpr float kHitRoll = FLT_MAX;
constexpr float kMissRoll = -FLT_MAX;
// The sound kind of blows, casts and skill uses.
constexpr int32_t kActionSoundKind = 26;
// Recorded as the hit source when the blow is magic or has no attacker; other blows store a weapon
// kind or a tag-based number instead.
constexpr int32_t kMagicDamageSource = 7;
constexpr int32_t kKillAlertLevel = 9;
constexpr int32_t kClaimWeight = 30;

// Used for the log. The bounds check keeps an unexpected part number from indexing past the table
// and prints "xz" instead.
const char* BodyPartName(int32_t part) {
    static const char* const kNames[] = {"Head!", "Body", "LHand", "RHand", "LLeg", "RLeg", "all"};
    return part >= 0 && part <= 6 ? kNames[part] : "xz";
}

// Kinds 5 and 6 give their bearer a defence of 0 in GetCombatValues.
bool IsMissileKind(int32_t kind) { return kind == 5 || kind == 6; }

// NaN is the one value unequal to itself and becomes 0. The upper bound is the largest float below
// 2^31; 2147483647 would round up to 2^31 as a float and make the cast undefined.
int32_t Truncate(float value) {
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0f, 2147483520.0f));
}

// Picks the lowest type with a non-zero share, so shares of 0, 0, 0.5, 0.5 give type 2. If all
// shares are zero the last type is returned, which keeps the result a valid index.
int32_t FirstDamageType(const std::array<float, kDamageTypeCount>& shares) {
    for (int32_t d = 0; d < kDamageTypeCount; ++d)
        if (shares[static_cast<size_t>(d)] != 0.0f) return d;
    return kDamageTypeCount - 1;
}

// Scales the roll of units that are not heroes in BuildHitInfo. A level outside the table gives
// the neutral factor 1.
float DifficultyAttack() {
    const int32_t level = GetDifficultyLevel();
    return level >= 0 && level < static_cast<int32_t>(g_AIParameters.attack.size())
               ? g_AIParameters.attack[static_cast<size_t>(level)]
               : 1.0f;
}

// Applied in UpdateEquipment to units without a player; a level outside the table leaves the
// defence unchanged.
float DifficultyDefence() {
    const int32_t level = GetDifficultyLevel();
    return level >= 0 && level < static_cast<int32_t>(g_AIParameters.defence.size())
               ? g_AIParameters.defence[static_cast<size_t>(level)]
               : 1.0f;
}

// The unit's local x axis.
CVector SideAxis(const CQuaternion& q) {
    // This is the first column of the quaternion's rotation matrix and assumes unit length. The
    // identity rotation gives (1, 0, 0).
    return CVector(1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.w * q.z),
                   2.0f * (q.x * q.z - q.w * q.y));
}

} // namespace

// ---------------------------------------------------------------- world defaults

void IUnitServerWorld::Provoke(CUnit& actor, CUnit& target) {
    // Enemies are kept as a 32-bit mask with one bit per player, so a number outside 0 to 31 must
    // be turned away before the shift. Player 3 becomes bit value 8.
    const int32_t actorPlayer = actor.GetPlayerNumber();
    if (actorPlayer < 0 || actorPlayer > 31) return;
    if (IsAlly(target.GetPlayerNumber(), actorPlayer)) return;
    const uint32_t bit = 1u << actorPlayer;
    target.AddEnemies(bit);
    target.SetStateFlag(CUnit::kEnemiesChanged);
    // The target's whole group takes on the enmity, but the changed flag is set on the target
    // alone. The list may hold null entries.
    for (IRelationUnit* member : target.GetGroupUnits())
        if (member) member->AddEnemies(bit);
}

// This default has no flight: the hit reaches a target unit at once, with the shooter as both
// attacker and source. Targets that are not units are unaffected.
void IUnitServerWorld::LaunchArrow(CUnit& shooter, CGameObject& target, const CHitInfo& hit) {
    if (CUnit* unit = AsUnit(&target)) {
        if (CUnitSpecific* part = unit->GetUnitSpecific()) part->TakeHit(hit, &shooter, &shooter);
    }
}

// ---------------------------------------------------------------- helpers

CItem* CUnitServer::GetCurrentWeapon() const {
    // Null covers a missing owner, a slot number outside the weapon slots and whatever GetWeapon
    // returns for an empty slot, so callers must test the result.
    const CUnit* unit = GetUnitOwner();
    if (!unit) return nullptr;
    const int32_t slot = unit->GetCurrentWeaponSlot();
    return slot >= 0 && slot < CUnit::kWeaponSlots ? unit->GetWeapon(slot) : nullptr;
}

// Gives null for a null unit and for one whose specific part is not a CUnitServer, which lets
// callers pass an attacker without testing it first.
CUnitServer* CUnitServer::PartOf(CUnit* unit) const {
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

void CUnitServer::Provoke(CUnit& actor, CUnit& target) {
    if (IUnitServerWorld* world = GetServerWorld()) world->Provoke(actor, target);
}

// ---------------------------------------------------------------- combat values

void CUnitServer::GetCombatValues(CCombatValues& out) {
    // There are two sources of values. A hero holding a weapon takes them from the item and the
    // matching skill; everyone else uses the natural values, with a held weapon supplying only its
    // kind and damage type.
    CUnit* unit = GetUnitOwner();
    const auto* weapon = dynamic_cast<const CItemWeapon*>(GetCurrentWeapon());
    const bool named = unit && IsHeroId(unit->GetKey());
    if (named && weapon) {
        const uint32_t code = weapon->GetItemCode();
        out.weaponKind = weapon->GetPrototypeValue();
        out.damageType = GetWeaponDamageType(code);
        // The item layer has no weapon factor of its own yet: the unit's
        // natural one stands for it.
        out.weaponFactor = m_stats.naturalWeaponFactor;
        out.minDamage = ApplySizeFactor(unit, GetWeaponMinDamage(code));
        out.maxDamage = ApplySizeFactor(unit, GetWeaponMaxDamage(code));
        out.spread = m_stats.spread;
        // The same skill feeds both attack and defence. A skill of 30.6 with a weapon value of
        // 12.7 makes 43.3, truncated to 43. Missile weapons get no defence from it.
        const float skill = m_stats.GetWeaponSkill(out.weaponKind, unit);
        out.attack = Truncate(skill + GetWeaponPrototypeFloatA(code));
        out.defence = IsMissileKind(out.weaponKind) ? 0 : Truncate(skill + GetWeaponPrototypeFloatB(code));
        // Returning here keeps armed heroes out of the difficulty adjustment at the end of the
        // method.
        return;
    }
    out.weaponKind = weapon ? weapon->GetPrototypeValue() : m_stats.naturalAttackKind;
    // Without a weapon the type reported is the first with a natural share, even when the damage
    // is spread over several types.
    out.damageType = weapon ? GetWeaponDamageType(weapon->GetItemCode()) : FirstDamageType(m_stats.naturalDamageShares);
    out.weaponFactor = m_stats.naturalWeaponFactor;
    out.minDamage = ApplySizeFactor(unit, m_stats.naturalMinDamage);
    out.maxDamage = ApplySizeFactor(unit, m_stats.naturalMinDamage + m_stats.naturalDamageRange);
    out.spread = m_stats.spread;
    out.attack = Truncate(m_stats.naturalAttack);
    out.defence = IsMissileKind(out.weaponKind) ? 0 : Truncate(m_stats.naturalDefence);
    ApplyDifficultyToCombatValues(out, named ? 1 : 0, GetDifficultyLevel());
}

// Fills the entries from 1 upwards with the maximum damage split by type: a maximum of 20 and a
// share of 0.25 store 5. Entry 0 is not written, so it keeps what the caller put there.
void CUnitServer::GetDamageProfile(std::array<int16_t, 8>& out) {
    CUnit* unit = GetUnitOwner();
    const auto* weapon = dynamic_cast<const CItemWeapon*>(GetCurrentWeapon());
    float maximum = 0.0f;
    float shares[kDamageTypeCount] = {};
    // The weapon counts here for a unit that has a player, not by the hero test used in
    // GetCombatValues.
    if (unit && unit->HasPlayer() && weapon) {
        maximum = ApplySizeFactor(unit, GetWeaponMaxDamage(weapon->GetItemCode()));
        weapon->CopyPrototypeBlock(shares);
    } else {
        maximum = ApplySizeFactor(unit, m_stats.naturalMinDamage + m_stats.naturalDamageRange);
        std::copy(m_stats.naturalDamageShares.begin(), m_stats.naturalDamageShares.end(), shares);
    }
    for (int32_t d = 0; d < kDamageTypeCount; ++d)
        out[static_cast<size_t>(d + 1)] = static_cast<int16_t>(std::clamp(std::round(maximum * shares[d]), -32768.0f, 32767.0f));
}

// A spell puts its whole effect into one damage type and the rest stay 0. The type is clamped so
// that it can't index outside the array.
void CUnitServer::GetSpellDamageProfile(int32_t slot, std::array<int16_t, 8>& out) {
    out.fill(0);
    if (const CSpell* spell = GetSpellForSlot(slot)) {
        const int type = std::clamp(spell->GetDamageType(), 0, kDamageTypeCount - 1);
        out[static_cast<size_t>(1 + type)] = static_cast<int16_t>(std::clamp(spell->State().effect, -32768.0f, 32767.0f));
    }
    // Entry 0 gets the largest 16-bit value whether or not the slot holds a spell.
    out[0] = 0x7FFF;
}

// ---------------------------------------------------------------- the blow

void CUnitServer::BuildHitInfo(CHitInfo& hit, bool backstab, int32_t bodyPart, bool calledShot) {
    // Prepares the record at the attacker's side. The roll set here is provisional: unless it
    // already equals a verdict, TakeHit lets the defender's ResolveHit replace it. The total is
    // the damage to be applied if the blow lands.
    CUnit* unit = GetUnitOwner();
    hit = CHitInfo{};
    hit.shares.fill(0.0f);
    hit.roll = hit.total = 0.0f;
    hit.backstabMultiplier = 0.0f;
    hit.absorptionFactor = 1.0f;
    const auto* weapon = dynamic_cast<CItemWeapon*>(GetCurrentWeapon());
    const bool named = unit && IsHeroId(unit->GetKey());
    if (named && weapon) {
        float shares[kDamageTypeCount] = {};
        weapon->CopyPrototypeBlock(shares);
        std::copy(std::begin(shares), std::end(shares), hit.shares.begin());
        hit.weaponValue = static_cast<int32_t>(weapon->GetItemCode());
        // With draws from 0 to 4 the roll is -4, -2, 0, 2 or 4.
        hit.roll = static_cast<float>(2 * CrtRandBelow(5) - 4);
        hit.total = weapon->RollDamage();
    } else {
        hit.shares = m_stats.naturalDamageShares;
        hit.roll = (named ? 1.0f : DifficultyAttack()) * m_stats.naturalAttack;
        hit.total = m_stats.naturalMinDamage;
        if (m_stats.naturalDamageRange != 0.0f) {
            // The random part moves in hundredths, and the extra 1 in the modulus makes the top
            // reachable. A range of 2.5 gives 250 steps, so the draw is 0 to 250 and adds 0 to
            // 2.5.
            const float steps = std::clamp(std::round(m_stats.naturalDamageRange * 100.0f), 0.0f, 1.0e9f);
            hit.total += static_cast<float>(GetRandom().Next() % (static_cast<uint32_t>(steps) + 1u)) * 0.01f;
        }
    }
    hit.total = ApplySizeFactor(unit, hit.total);
    hit.bodyPart = bodyPart;
    hit.noReaction = 0;
    // Exactly 1 means an ordinary blow. Later code takes anything above 1 as a backstab, and
    // DeliverHit compares with 1 to decide on the sound.
    hit.backstabMultiplier = backstab ? m_stats.GetBackstabFactor() : 1.0f;
    IUnitServerWorld* world = GetServerWorld();
    // An invulnerability level above 1 resets the blows this player's units strike, whereas any
    // non-zero level shields them in TakeHit.
    if (world && unit && unit->GetPlayer() && world->GetInvulnerabilityLevel(unit->GetPlayer()) > 1) hit.Reset();
    // Set after the possible Reset, so the called-shot flag survives it.
    hit.calledShot = calledShot ? 1 : 0;
}

void CUnitServer::DeliverHit(CGameObject* target, const CHitInfo& hit) {
    CUnit* unit = GetUnitOwner();
    if (!unit || !target) return;
    IUnitServerWorld* world = GetServerWorld();
    // A missile weapon hands the blow to the world whatever the target is, so without a world
    // nothing is launched. Other weapons strike a unit or a map object directly.
    if (HasMissileWeapon()) {
        if (world) world->LaunchArrow(*unit, *target, hit);
    } else if (CUnit* other = AsUnit(target)) {
        if (CUnitSpecific* part = other->GetUnitSpecific()) part->TakeHit(hit, unit, unit);
    } else if (auto* object = dynamic_cast<CMapObject*>(target)) {
        if (auto* part = dynamic_cast<CMapObjectServer*>(object->GetMapSpecific())) part->TakeDamage(hit);
    }
    // The weapon's spell is cast whether or not the blow landed, as TakeHit's result is not looked
    // at. For missiles this happens at launch.
    CastWeaponSpell(target);
    // A backstab makes no sound. TakeHit works on its own copy, so a backstab that ResolveHit
    // turns into an ordinary blow still counts as one here.
    if (hit.backstabMultiplier == 1.0f && world) world->EmitSound(*unit, 2.0f * m_stats.pairsB[3].current, kActionSoundKind);
}

// Runs on the defender's part. The roll starts at kHitRoll, so magic and blows without a
// server-side attacker always land; otherwise AttackRoll supplies the number to beat.
bool CUnitServer::ResolveHit(CHitInfo& hit, CUnit* attacker) {
    float p = kHitRoll;
    if (!hit.IsMagic()) {
        // A defender in attack stance can't be backstabbed. This must precede AttackRoll and the
        // defence choice below, which both depend on the multiplier.
        if (IsInAttackStance()) hit.backstabMultiplier = 1.0f;
        CUnitServer* attackerPart = PartOf(attacker);
        if (attackerPart) p = AttackRoll(*attackerPart, hit.backstabMultiplier > 1.0f);
        // Aiming costs 25 for the head and 10 for a limb, and nothing for the body. A roll of 40
        // aimed at the head becomes 15 and fails against a defence of 20.
        if (hit.calledShot & 0xFF) {
            if (hit.bodyPart == 0) p -= 25.0f;
            else if (hit.bodyPart >= 2 && hit.bodyPart <= 5) p -= 10.0f;
            p = std::max(p, 0.0f);
        }
    }
    CCombatValues own;
    GetCombatValues(own);
    // A backstab meets a defence of 0 and the roll is never below 0, so it always lands. A tie
    // counts as a hit too, because defence must exceed the roll to stop the blow.
    const float defence = hit.backstabMultiplier > 1.0f ? 0.0f : static_cast<float>(own.defence);
    hit.roll = defence > p ? kMissRoll : kHitRoll;
    return hit.roll == kHitRoll;
}

// Called on the defender, with the attacker passed in. The result is the attacker's attack plus a
// random spread, less a distance penalty, plus a small weapon ratio, and is never negative.
float CUnitServer::AttackRoll(CUnitServer& attacker, bool backstab) {
    CUnit* unit = GetUnitOwner();
    CUnit* other = attacker.GetUnitOwner();
    if (!unit || !other) return 0.0f;
    CCombatValues mine;
    CCombatValues theirs;
    GetCombatValues(mine);
    attacker.GetCombatValues(theirs);
    const CVector d = other->Position() - unit->Position();
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float radius = unit->GetRadius();
    // Distance counts in units of ten defender radii: 3 away from a radius of 0.5 costs 0.6. A
    // zero radius skips the penalty and avoids the division.
    const float penalty = radius > 0.0f ? distance / (10.0f * radius) : 0.0f;
    float spread = 0.0f;
    const float s = theirs.spread;
    if (s > 0.0f) {
        const auto steps = static_cast<uint32_t>(std::min(std::round(s), 1.0e9f));
        // For a spread of 10 the draw is 0 to 10, giving values from -11 to 9 in steps of 2.
        spread = 2.0f * static_cast<float>(GetRandom().Next() % (steps + 1u)) - (s + 1.0f);
    }
    float p = spread + static_cast<float>(theirs.attack) - penalty;
    // A defender without a weapon factor gives the attacker's factor no ratio.
    if (!backstab && mine.weaponFactor > 0.0f) p += theirs.weaponFactor / (20.0f * mine.weaponFactor);
    return p > 0.0f ? p : 0.0f;
}

// ---------------------------------------------------------------- receiving

int CUnitServer::TakeHit(const CHitInfo& incoming, CUnit* attacker, CMapObject* source) {
    // Returns 1 only when ApplyHit reports an effect. A miss, a shielded unit or a blow without
    // effect returns 0.
    CUnit* unit = GetUnitOwner();
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    if (!unit || !record) return 0;
    IUnitServerWorld* world = GetServerWorld();
    // Taken before any damage, so that hitting a corpse can be told from killing a living unit.
    const bool wasDead = unit->IsDead();
    IUnitPlayer* player = unit->GetPlayer();
    CHitInfo hit = incoming;
    // A roll that already holds a verdict is kept, so a blow is not resolved twice.
    if (hit.roll != kHitRoll && hit.roll != kMissRoll) ResolveHit(hit, attacker);
    if (!wasDead) {
        if (world) world->ActivateUnit(*unit);
        if (std::ostream* log = GetUnitAILog()) {
            *log << "Unit " << unit->GetKey() << " was attacked by ";
            if (attacker) *log << attacker->GetKey();
            else *log << "xz";
            *log << " skill=" << hit.roll << " damage=" << hit.total;
            if (hit.backstabMultiplier > 1.0f) *log << " backstab with power=" << hit.backstabMultiplier;
            if (hit.calledShot & 0xFF) *log << " called shot";
            *log << " destHL=" << BodyPartName(hit.bodyPart) << '\n';
        }
    }

    // Leaving here also skips Provoke, so a shielded blow makes no enemies. Player units take no
    // damage from another player's units; blows from their own player's units pass. The source
    // decides whose blow it is, the attacker only if the source is not a unit.
    if (player) {
        if (world && world->GetInvulnerabilityLevel(player) != 0) return 0;
        const CUnit* sourceUnit = AsUnit(source);
        const IUnitPlayer* sourcePlayer = sourceUnit ? sourceUnit->GetPlayer() : attacker ? attacker->GetPlayer() : nullptr;
        if (sourcePlayer && sourcePlayer != player) return 0;
    }

    const float defence = hit.backstabMultiplier > 1.0f ? 0.0f : [&] {
        CCombatValues own;
        GetCombatValues(own);
        return static_cast<float>(own.defence);
    }();
    if (!(defence > hit.roll)) {
        // The flag stays set until UpdateEquipment has filled the summary and clears it.
        m_stats.hitFlags |= CUnitStats::kHitAttacked;
        unit->MarkChanged(CUnit::kStatsAspect);
        // Cast for every blow that gets through, before its damage; the call with false in
        // OnDamaged follows damage the unit survived.
        CastArmourSpells(true);
        CItem* weapon = attacker && PartOf(attacker) ? PartOf(attacker)->GetCurrentWeapon() : nullptr;
        if (m_stats.ApplyHit(unit, *record, hit, weapon)) {
            // Humans are recorded by weapon kind, or natural attack kind when unarmed. Other
            // attackers are recorded as 16 plus their tag, so tag 2 becomes 18.
            int16_t sourceKind = static_cast<int16_t>(kMagicDamageSource);
            if (attacker && !hit.IsMagic()) {
                if (attacker->GetTypeCode() == CUnit::kHuman) {
                    CUnitServer* part = PartOf(attacker);
                    const auto* w = part ? dynamic_cast<const CItemWeapon*>(part->GetCurrentWeapon()) : nullptr;
                    sourceKind = static_cast<int16_t>(w ? w->GetPrototypeValue()
                                                        : part ? part->m_stats.naturalAttackKind : CUnitStats::kUnarmed);
                } else {
                    sourceKind = static_cast<int16_t>(16 + static_cast<int32_t>(attacker->GetTag()));
                }
            }
            unit->GetStatsSummary().lastHitSource = sourceKind;
            // The stats and the summary are brought up to date before OnDamaged, which chooses
            // between a reaction and death from the record's hit points.
            m_stats.Recompute(*record, unit);
            unit->UpdateHitPointSummary();
            unit->MarkChanged(CMapObject::kHitPointsAspect);
            unit->MarkChanged(CUnit::kStatsAspect);
            // A corpse can still be damaged, but it must not react, die again or award experience.
            if (wasDead) return 1;
            OnDamaged(attacker, hit.noReaction);
            const CUnit* sourceUnit = AsUnit(source);
            IUnitPlayer* sourcePlayer = sourceUnit ? sourceUnit->GetPlayer() : nullptr;
            // Experience is given only for killing a unit without a player, and only when the
            // source belongs to one. In multiplayer a null player is passed instead of the
            // killer's.
            if (unit->IsDead() && sourcePlayer && !player && world) {
                const CUnitPrototype* prototype = unit->GetPrototype();
                const float amount = prototype ? prototype->experienceValue : 0.0f;
                world->AwardExperience(world->IsMultiplayer() ? nullptr : sourcePlayer, amount);
            }
            return 1;
        }
    }
    // Reached when the blow missed or had no effect. The attempt alone still makes the attacker an
    // enemy; after real damage OnDamaged does this.
    if (attacker) {
        Provoke(*attacker, *unit);
        m_ai->OnAttacked(*attacker);
    }
    return 0;
}

void CUnitServer::OnDamaged(CUnit* attacker, int32_t noReaction) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const int32_t kind = unit->GetTypeCode();
    // Units with type codes outside 50 to 54 are flagged as removed on any damage and get neither
    // a reaction nor a death sequence.
    if (kind < 50 || kind > 54) {
        unit->SetFlags(unit->GetFlags() | kRemovedFlag);
        return;
    }
    IUnitServerWorld* world = GetServerWorld();
    CUnitBaseRecord* record = unit->GetServerHitPointRecord();
    // Death is judged on rounded hit points: 0.4 rounds to 0 and is dead, 0.6 rounds to 1 and
    // lives. Without a record the unit counts as alive.
    const bool dead = record && std::nearbyint(std::clamp(record->hitPoints, -32768.0f, 32767.0f)) < 1.0f;
    if (!dead) {
        CastArmourSpells(false);
        if (attacker) {
            Provoke(*attacker, *unit);
            m_ai->OnAttacked(*attacker);
        }
        // ShareEnemies does nothing unless this flag is set, and clears it itself.
        unit->SetFlags(unit->GetFlags() | kShareEnemiesFlag);
        ShareEnemies();
        // A blow during a running reaction doesn't queue another one.
        if (!m_reacting) m_pendingReaction = GetHitDirection(attacker, noReaction);
        return;
    }
    CUnitServer* attackerPart = PartOf(attacker);
    if (attacker && attacker->GetPlayer()) {
        if (attackerPart) attackerPart->NotifyPlayer(kNoticeKill);
    } else if (unit->GetPlayer() && attackerPart) {
        attackerPart->m_alert.Request(kKillAlertLevel);
    }
    if (attacker) {
        std::vector<CUnit*> perceivers;
        // Collects the living neighbours that perceive the given unit. Working from a finished
        // list means WitnessKilling can change perception without doing so inside the neighbour
        // walk.
        const auto gather = [&](CUnit& seen, std::vector<CUnit*>& out) {
            out.clear();
            CUnitServer* seenPart = PartOf(&seen);
            if (!seenPart) return;
            seenPart->m_ai->ForEachNeighbour([&](CUnit& other) {
                CUnitServer* part = PartOf(&other);
                if (&other != &seen && part && !other.IsDead() && part->m_ai->Perceives(seen)) out.push_back(&other);
            });
        };
        gather(*unit, perceivers);
        WitnessKilling(perceivers, *unit, *attacker);
        if (attackerPart) {
            gather(*attacker, perceivers);
            // The second round passes the attacker as victim and killer alike, so it concerns
            // those who see him and are allied to him.
            attackerPart->WitnessKilling(perceivers, *attacker, *attacker);
        }
    }
    unit->ClearEffects();
    SetDeadMark(1);
    if (std::ostream* log = GetUnitAILog()) *log << "Unit " << unit->GetKey() << " damaged to death\n";
    CAnimationList death;
    // Passing 0 for noReaction makes the fall follow the attacker's direction even if the hit
    // itself asked for no reaction.
    BuildReaction(death, static_cast<uint32_t>(GetHitDirection(attacker, 0)), true, m_bodyState == kFollowingPath);
    PlaySequence(death);
    if (world) world->ForgetUnit(*unit);
    if (IUnitPlayer* player = unit->GetPlayer()) {
        for (CUnit* other : player->GetUnits())
            if (CUnitServer* part = PartOf(other); part && other != unit) part->m_ai->SeeCorpse(*unit);
    }
    if (world && world->IsMultiplayer()) unit->SetFlags(unit->GetFlags() | kOpenCorpseFlag);
}

// Splits the offset to the attacker into a part along the facing and a part across it, and the
// larger one wins. With 1 ahead and -2 across the blow comes from the left; equal sizes count as
// sideways.
int32_t CUnitServer::GetHitDirection(const CUnit* attacker, int32_t noReaction) const {
    const CUnit* unit = GetUnitOwner();
    if (!unit || !attacker || noReaction != 0) return 0;
    const CVector d = attacker->Position() - unit->Position();
    const CVector facing = UnitFacing(m_view);
    const CVector side = SideAxis(unit->Orientation());
    const float a = facing.x * d.x + facing.y * d.y + facing.z * d.z;
    // The sign is turned so that a positive value lies against the local x axis, which is the
    // unit's right.
    const float f = -(side.x * d.x + side.y * d.y + side.z * d.z);
    if (std::fabs(f) >= std::fabs(a)) return f > 0.0f ? kFromRight : kFromLeft;
    return a > 0.0f ? kFromFront : kFromBehind;
}

void CUnitServer::WitnessKilling(const std::vector<CUnit*>& witnesses, CUnit& victim, CUnit& killer) {
    IUnitServerWorld* world = GetServerWorld();
    if (!world) return;
    const int32_t p = victim.GetPlayerNumber();
    for (CUnit* witness : witnesses) {
        CUnitServer* part = PartOf(witness);
        // Only allies of the victim's player care about the killing.
        if (!part || !world->IsAlly(witness->GetPlayerNumber(), p)) continue;
        witness->SetFlags(witness->GetFlags() | kSawKillingFlag);
        // Sense factors and sight are renewed after the flag is set, so the Perceives tests below
        // use the new state. A witness that no longer perceives the victim then drops out.
        part->ComputeSenseFactors();
        world->UpdateSight(*witness);
        if (!part->m_ai->Perceives(victim)) continue;
        if (!part->m_ai->Perceives(killer)) {
            part->m_ai->ForcePerceive(killer);
            if (std::ostream* log = GetUnitAILog())
                *log << "Unit " << witness->GetKey() << " has seen murder and is forced to see unit " << killer.GetKey()
                     << '\n';
        }
        // The killer is the actor and the witness the target, so it is the witness's side that
        // gains an enemy.
        world->Provoke(killer, *witness);
    }
}

void CUnitServer::ShareEnemies() {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit || !world || (unit->GetFlags() & kShareEnemiesFlag) == 0) return;
    // Clearing the flag first makes each request share once.
    unit->SetFlags(unit->GetFlags() & ~kShareEnemiesFlag);
    const auto mine = static_cast<uint32_t>(unit->GetEnemyMask());
    // The unit's own enemies count as claimed, so neighbours can't report them back as news.
    m_claimedEnemies |= mine;
    const float radius = m_ai->GetHelpRadius();
    m_ai->ForEachNeighbour([&](CUnit& other) {
        CUnitServer* part = PartOf(&other);
        if (!part || &other == unit || !world->IsAlly(unit->GetPlayerNumber(), other.GetPlayerNumber())) return;
        if (unit_server::PlaneDistanceSquared(unit->Position(), other.Position()) > radius * radius) return;
        if (mine == part->m_claimedEnemies) return;
        // Only players not yet claimed are passed on: a mask of 0110 against a claimed 0010 leaves
        // 0100. The exchange runs both ways, so the unit also learns what the neighbour knows.
        if (const uint32_t news = mine & ~part->m_claimedEnemies) part->ClaimEnemies(*unit, news);
        if (const uint32_t theirs = static_cast<uint32_t>(other.GetEnemyMask()) & ~m_claimedEnemies)
            ClaimEnemies(other, theirs);
    });
}

void CUnitServer::ClaimEnemies(CUnit& unit, uint32_t players) {
    // Remembered before the AI is told, so the same claim is not taken as news again. The text
    // names each player whose bit is set.
    m_claimedEnemies |= players;
    std::string reason;
    for (int32_t i = 0; i < 32; ++i)
        if ((players >> i) & 1u)
            reason += "Unit " + std::to_string(unit.GetKey()) + " claims that player " + std::to_string(i) +
                      " are enemies! ";
    m_ai->NoteEnemies(players, kClaimWeight, reason);
}

void CUnitServer::AddEnemies(uint32_t players) {
    if (CUnit* unit = GetUnitOwner()) unit->AddEnemies(players);
}

// ---------------------------------------------------------------- stats

int CUnitServer::Heal(float amount) {
    CUnit* unit = GetUnitOwner();
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    if (!record) return 0;
    std::array<float, kBodyPartCount> before{};
    // The old values are kept because success is judged by whether any body part changed. When
    // none did, the method returns 0 without recomputing or marking anything.
    for (size_t i = 0; i < before.size(); ++i) before[i] = m_stats.bodyParts[i].hitPoints;
    m_stats.Heal(*record, amount);
    bool healed = false;
    for (size_t i = 0; i < before.size(); ++i) healed = healed || m_stats.bodyParts[i].hitPoints != before[i];
    if (!healed) return 0;
    m_stats.Recompute(*record, unit);
    unit->UpdateHitPointSummary();
    unit->MarkChanged(CMapObject::kHitPointsAspect);
    unit->MarkChanged(CUnit::kStatsAspect);
    if (std::ostream* log = GetUnitAILog()) *log << "Unit " << unit->GetKey() << " was healed\n";
    return 1;
}

int CUnitServer::Recompute(int full) {
    CUnit* unit = GetUnitOwner();
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    if (!record) return 0;
    if (full) m_stats.RefreshHitPoints(*record, unit);
    // Saved before the stats are recomputed, as the old value is needed to rescale the wait below.
    const float oldSpeed = m_stats.actions;
    m_stats.Recompute(*record, unit);
    const int32_t now = Now();
    if (m_nextAttackTick > now && oldSpeed != m_stats.actions) {
        const float speed = m_stats.actions;
        // The time left until the next attack shrinks or grows with the action speed: 1000 ticks
        // left at speed 2 become 500 at speed 4. A new speed of 0 gives no wait and avoids the
        // division.
        const float wait = speed == 0.0f ? 0.0f : std::round(static_cast<float>(m_nextAttackTick - now) * oldSpeed / speed);
        m_nextAttackTick = now + static_cast<int32_t>(std::clamp(wait, 0.0f, 1.0e8f));
    }
    unit->UpdateHitPointSummary();
    unit->MarkChanged(CMapObject::kHitPointsAspect);
    return 1;
}

void CUnitServer::UpdateEquipment() {
    CUnit* unit = GetUnitOwner();
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    if (!unit) return;
    const uint8_t oldMove = unit->GetStatsSummary().moveSpeed;
    unit->GetStatsSummary().Fill(m_stats);
    // Cleared only after Fill has been given the stats, so the flags of recent blows are still
    // there for it.
    m_stats.hitFlags = 0;
    const auto* weapon = dynamic_cast<const CItemWeapon*>(GetCurrentWeapon());
    float defence = 0.0f;
    if (unit->HasPlayer() && weapon) {
        defence = m_stats.GetWeaponSkill(weapon->GetPrototypeValue(), unit);
    } else {
        defence = m_stats.naturalDefence;
        // Difficulty scales only units without a player; a player's unarmed unit keeps its natural
        // defence.
        if (!unit->HasPlayer()) defence *= DifficultyDefence();
    }
    if (record) m_stats.GetTorsoProtection(unit, *record, m_combatSummary);
    // Written after GetTorsoProtection has been handed the whole array, so entry 0 ends up holding
    // the defence.
    m_combatSummary[0] = static_cast<int16_t>(std::clamp(Truncate(defence), -32768, 32767));
    unit->MarkChanged(CUnit::kStatsAspect);
    // A changed move speed sets m_replan; other equipment changes leave it alone.
    if (unit->GetStatsSummary().moveSpeed != oldMove) m_replan = 1;
}

// The level is the logarithm of experience over considerModifier, in base considerLogBase,
// rounded. With a modifier of 100 and a base of 2, 800 experience gives level 3.
int32_t CUnitServer::GetLevel() {
    // Experience below one point counts as one, so that a unit without
    // experience has the lowest level rather than an undefined one.
    const float experience = std::max(m_stats.totalExperience, 1.0f);
    const float level = std::round(std::log(experience / g_AIParameters.considerModifier) /
                                   std::log(g_AIParameters.considerLogBase));
    return Truncate(level);
}

void CUnitServer::AddExperience(float amount) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    m_stats.GrantExperience(unit, amount);
    // The 0 recomputes the stats without refreshing hit points.
    Recompute(0);
}

void CUnitServer::SetStats(const CUnitStats& stats) {
    CUnit* unit = GetUnitOwner();
    // The stats are stored even without an owner; the rest needs a unit to work on.
    m_stats = stats;
    if (!unit) return;
    unit->MarkChanged(CUnit::kStatsAspect);
    Recompute(0);
    // Healing the body parts sits between two recomputations, so the second one works from the
    // healed parts.
    m_stats.HealBodyParts();
    Recompute(0);
    if (CUnitBaseRecord* record = unit->GetServerHitPointRecord()) {
        // Done last, so that hit points and mana are filled to the maxima left by the final
        // Recompute.
        record->hitPoints = record->maxHitPoints;
        record->mana = record->maxMana;
    }
}
