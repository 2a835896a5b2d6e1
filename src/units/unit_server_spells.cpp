// CUnitServer: what casts, skill uses and magic items do on the server: the
// cost of a cast, the effect of a cast or skill at its effect tick, spells
// that weapons, armour and other items cast by themselves, silence, the
// sight test of spells and the unit's taming state.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "ai/ai_map.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/map_object.h"

using unit_server::AsUnit;

namespace {

constexpr int32_t kQuickKindWand = 5;
constexpr int32_t kQuickKindScroll = 8;
constexpr int32_t kActionSoundKind = 26;
constexpr int32_t kEffectSilence = 32;
constexpr int32_t kNaturalCaster = 16;
constexpr int32_t kNoticeCannotUse = 17;
constexpr int32_t kNoticeCannotTame = 22;
constexpr int32_t kNoticeNothingToSteal = 34;
constexpr float kMinimumSight = 0.1f;

// The family is the upper 16 bits of the spell code, so code 0x00030005 belongs to family 3.
uint32_t SpellFamily(const CSpell& spell) { return spell.GetCode() >> 16; }

// The ticks between two casts of a spell an item casts by itself.
int32_t RecurrenceInterval(const CSpell& spell) { return static_cast<int32_t>(spell.GetCastTime()); }

// Whether the spell's prototype asks for a line of sight.
bool NeedsSight(const CSpell& spell) {
    // A spell without a prototype counts as needing no line of sight.
    const CSpellPrototype* prototype = spell.GetPrototype();
    return prototype && prototype->aimed != 0;
}

// Charges of a charged item or of a weapon or armour piece that casts.
float Charges(const CItem& item) { return item.GetRefillValue(); }

} // namespace

// ---------------------------------------------------------------- casting

bool CUnitServer::CanAffordSpell(const CUnitAction& action) {
    // Nothing is paid here; this only answers whether the price could be met. A spell from a quick
    // slot is paid with the item's charges at its plain cost, any other spell with mana at the
    // cost times the unit's stat factor.
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    const auto slot = static_cast<uint32_t>(action.parameter);
    // The parameter is tested as unsigned bits. A parameter of -1 has every bit set, so it also
    // takes this branch.
    if ((slot & CUnitAction::kQuickSlotBit) != 0) {
        CItem* item = GetSpellItem(action.parameter);
        const CSpell* spell = item ? item->GetSpell() : nullptr;
        if (!spell) return false;
        // A scroll needs no charges, so having its spell is enough.
        if (item->GetPrototypeKind() == kQuickKindScroll) return true;
        return Charges(*item) >= spell->GetCost();
    }
    const CSpell* spell = GetSpellForSlot(action.parameter);
    if (!spell) return false;
    // A unit without a player casts free of mana; CastNow likewise takes none from it.
    if (!unit->HasPlayer()) return true;
    const CUnitBaseRecord* record = unit->GetServerHitPointRecord();
    return record && m_stats.GetStatFactor() * spell->GetCost() <= record->mana;
}

// Carries out the cast held in m_current: finds the spell, takes the price, hands the spell to the
// world and then sets the parameter to -1. Without a unit or a spell it returns early and leaves
// the order as it was.
void CUnitServer::CastNow() {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit) return;
    CSpell* spell = GetSpellForSlot(m_current.parameter);
    if (!spell) return;
    const CVector aim = m_current.target ? AimPoint(m_current.target) : m_current.point;
    if ((static_cast<uint32_t>(m_current.parameter) & CUnitAction::kQuickSlotBit) != 0) {
        CItem* item = GetSpellItem(m_current.parameter);
        if (item && item->GetPrototypeKind() == kQuickKindWand) {
            // The charges are compared again at the moment of payment, and a wand that falls short
            // drops the cast. Equality is enough: a cost of 5 with 5 charges casts and leaves 0.
            if (spell->GetCost() > Charges(*item)) {
                m_current.parameter = -1;
                return;
            }
            ConsumeCharges(*item, spell->GetCost());
        }
    } else if (unit->HasPlayer()) {
        if (CUnitBaseRecord* record = unit->GetServerHitPointRecord()) {
            const float mana = record->mana - m_stats.GetStatFactor() * spell->GetCost();
            // Mana has no second check here, the result is only held in range: 10 mana with factor
            // 1.5 and cost 8 gives -2, stored as 0. The inner max keeps the upper bound from
            // falling below the lower one, which std::clamp requires.
            record->mana = std::clamp(mana, 0.0f, std::max(record->maxMana, 0.0f));
            unit->UpdateHitPointSummary();
            unit->MarkChanged(CMapObject::kHitPointsAspect);
        }
    }
    if (world) {
        world->CastSpell(*spell, *unit, unit->Position(), m_current.target, aim);
        world->EmitSound(*unit, 2.0f * m_stats.pairsB[3].current, kActionSoundKind);
    }
    m_current.parameter = -1;
}

// Subtracts without any check or lower limit, so callers compare the charges with the cost first.
// The new value is stored before the world and the player are told, since both must see the
// reduced charges.
void CUnitServer::ConsumeCharges(CItem& item, float amount) {
    item.SetRefillValue(item.GetRefillValue() - amount);
    IUnitServerWorld* world = GetServerWorld();
    if (world) world->NoteChangedItem(item);
    const CUnit* unit = GetUnitOwner();
    if (IUnitPlayer* player = unit ? unit->GetPlayer() : nullptr) player->NoteItemCharges(item, item.GetRefillValue());
}

void CUnitServer::FireItemSpell(CItem& item, CSpell& spell, CUnit& target, bool recurring) {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit) return;
    // The charges are spent even when there is no world to carry out the cast.
    ConsumeCharges(item, spell.GetCost());
    if (!world) return;
    if (recurring)
        world->CastRecurringSpell(spell, *unit, unit->Position(), &target, AimPoint(&target));
    else
        world->CastSpell(spell, *unit, unit->Position(), &target, AimPoint(&target));
}

void CUnitServer::CastWeaponSpell(CGameObject* target) {
    CItem* weapon = GetCurrentWeapon();
    CSpell* spell = weapon ? weapon->GetSpell() : nullptr;
    CUnit* unit = AsUnit(target);
    // The order of the tests matters: a spell can only have come from a weapon, so the weapon is
    // known to exist once its charges are read.
    if (!spell || (spell->GetSpellFlags() & kSpellFiresOnHit) == 0 || Charges(*weapon) < spell->GetCost()) return;
    if (unit) {
        FireItemSpell(*weapon, *spell, *unit, false);
    } else if (IUnitServerWorld* world = GetServerWorld(); world && target && GetUnitOwner()) {
        // A target that is not a unit cannot go through FireItemSpell, so payment and cast are
        // repeated here. On this path charges are spent only if a world exists.
        ConsumeCharges(*weapon, spell->GetCost());
        world->CastSpell(*spell, *GetUnitOwner(), GetUnitOwner()->Position(), target, AimPoint(target));
    }
}

void CUnitServer::CastArmourSpells(bool onHit) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot) {
        CItem* item = unit->GetArmor(slot);
        CSpell* spell = item ? item->GetSpell() : nullptr;
        if (!spell || (spell->GetSpellFlags() & kSpellFiresOnHit) == 0 || Charges(*item) < spell->GetCost()) continue;
        const bool struckKind = SpellFamily(*spell) == kHealingFamily;
        // With onHit true the healing family is skipped and the other spells fire; with onHit
        // false only the healing family fires. Either way the wearer is the target.
        if (struckKind == onHit) continue;
        FireItemSpell(*item, *spell, *unit, false);
    }
}

// ---------------------------------------------------------------- item spells

void CUnitServer::ClearItemSpells() {
    // Each record owns one reference to its item, which must be given back before the records
    // vanish.
    for (CItemSpellRecord& record : m_itemSpells)
        if (record.item) record.item->Release();
    m_itemSpells.clear();
}

void CUnitServer::RefreshItemSpells() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    std::vector<CItem*> items;
    unit->CollectItems(items);
    const CItem* current = GetCurrentWeapon();
    // Every record is marked unseen, the carried items mark theirs again, and whatever stays
    // unmarked is dropped at the end.
    for (CItemSpellRecord& record : m_itemSpells) record.seen = 0;
    for (CItem* item : items) {
        // A weapon counts only while it is the current one; items of other classes count as soon
        // as they are carried.
        if (!item || (item->GetClassId() == kItemWeaponClassId && item != current)) continue;
        const CSpell* spell = item->GetSpell();
        if (!spell || (spell->GetSpellFlags() & kSpellRecurs) == 0) continue;
        auto found = std::find_if(m_itemSpells.begin(), m_itemSpells.end(),
                                  [item](const CItemSpellRecord& r) { return r.item == item; });
        if (found != m_itemSpells.end()) {
            // The existing record stays as it is, so a refresh does not restart its countdown.
            found->seen = 1;
            continue;
        }
        // This reference belongs to the record and keeps the item alive until the sweep below or
        // ClearItemSpells releases it. The countdown starts at 0, so the spell may fire on the
        // next step.
        item->AddRef();
        m_itemSpells.push_back({item, 0, 1});
    }
    // The predicate runs exactly once per record, so each dropped record releases its item once.
    std::erase_if(m_itemSpells, [](CItemSpellRecord& record) {
        if (record.seen) return false;
        if (record.item) record.item->Release();
        return true;
    });
}

void CUnitServer::StepItemSpells() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    bool healed = false;
    for (CItemSpellRecord& record : m_itemSpells) {
        if (record.countdown >= 1) {
            --record.countdown;
            continue;
        }
        CSpell* spell = record.item ? record.item->GetSpell() : nullptr;
        // The comparison is strict: at a cost of 5, exactly 5 charges do not fire. The countdown
        // stays at 0, so the item is tried again on the next step.
        if (!spell || !(Charges(*record.item) > spell->GetCost())) continue;
        if (SpellFamily(*spell) == kHealingFamily) {
            const CUnitBaseRecord* hp = unit->GetServerHitPointRecord();
            // Whole points are compared, so 49.6 of 50 hit points rounds to 50 and counts as
            // unhurt, while 49.4 counts as hurt.
            const bool hurt = hp && std::nearbyint(hp->hitPoints) != std::nearbyint(hp->maxHitPoints);
            // At most one healing item fires per step, so several of them do not all spend charges
            // on the same wound. The others keep their countdown at 0 and wait.
            if (!hurt || healed) continue;
            healed = true;
        }
        // This runs inside the loop over m_itemSpells, so nothing reached from here may refresh or
        // clear that list.
        FireItemSpell(*record.item, *spell, *unit, true);
        const int32_t interval = RecurrenceInterval(*spell);
        // An interval of 10 gives a countdown of 7: seven steps count down and the eighth may
        // fire. Intervals below 4 get 8 instead, which also keeps the countdown from becoming zero
        // or negative.
        record.countdown = interval < 4 ? 8 : interval - 3;
    }
}

// ---------------------------------------------------------------- skills

void CUnitServer::UseSkillNow(CGameObject* target) {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit || !target) return;
    const int32_t skill = m_current.parameter;
    CUnit* other = AsUnit(target);
    // Searching a corpse involves no skill comparison. The corpse is removed whether or not
    // anything was handed over, and also when the searching unit has no player.
    if (skill == kSkillSearchCorpse) {
        if (!other || !world) return;
        if (unit->GetPlayer()) world->LootUnit(*other, unit->GetPlayer());
        world->RemoveObject(other->GetKey());
        world->EmitSound(*unit, 1.5f * m_stats.pairsB[3].current, kActionSoundKind);
        return;
    }
    if (skill != kSkillUseObject && skill != kSkillSteal && skill != kSkillTame) return;
    const float mine = m_stats.GetCraftSkill(0, unit);
    CUnitServer* otherPart = PartOf(other);
    // A target without a server part counts as having skill 0.
    const float theirs = otherPart ? otherPart->m_stats.GetCraftSkill(0, other) : 0.0f;
    if (std::ostream* log = GetUnitAILog()) {
        const char* name = skill == kSkillUseObject ? "science" : skill == kSkillSteal ? "stealing" : "tame";
        *log << "Unit" << unit->GetKey() << " is using skill " << name << " his_skill = " << mine
             << " target_skill = " << theirs << '\n';
    }
    // Stealing and taming need a strictly higher skill: 40 against 40 fails and provokes the
    // target. Using an object is not contested.
    if ((skill == kSkillSteal || skill == kSkillTame) && other && !(theirs < mine)) {
        Provoke(*unit, *other);
        return;
    }
    if (skill == kSkillUseObject) {
        auto* object = dynamic_cast<CMapObject*>(target);
        if (!object) return;
        CLockRecord opener;
        // Only an item the unit carries (or its player's party holds for it)
        // lends its lock record.
        CItem* item = world ? world->FindItem(m_current.second) : nullptr;
        bool held = false;
        if (item) {
            std::vector<CItem*> carried;
            unit->CollectItems(carried);
            held = std::find(carried.begin(), carried.end(), item) != carried.end();
            if (!held && unit->GetPlayer()) held = unit->GetPlayer()->HoldsItem(unit->GetKey(), *item);
        }
        CLockRecord lent;
        // An item can only have been found through the world, so held also implies that the world
        // exists. A lent record with an empty mask is ignored and the default opener stays.
        if (held && world->GetItemLock(*item, lent) && lent.mask != 0) opener = lent;
        // The skill is added to the opener's level: a lent level of 10 and a skill of 32.6 give
        // 43. The clamp keeps the conversion within the range of int32_t.
        opener.level += static_cast<int32_t>(std::clamp(std::nearbyint(mine), -1.0e9f, 1.0e9f));
        if (!object->Use(opener, unit)) NotifyPlayer(kNoticeCannotUse);
        return;
    }
    if (!other || !otherPart) return;
    if (skill == kSkillSteal) {
        // Units that have a player cannot be stolen from; the attempt ends without a notice.
        if (other->GetPlayer()) return;
        // A quick item is taken first. Only when there is none, and the thief has a player, does
        // the world try to hand over the target's belongings.
        if (CItem* item = other->TakeQuickItem()) {
            if (std::ostream* log = GetUnitAILog()) *log << "Item has been stolen from\n";
            if (IUnitPlayer* player = unit->GetPlayer()) player->AddObjects({item});
            // The release comes last because the pointer must not be used after it.
            item->Release();
        } else if (unit->GetPlayer() && world && !world->LootUnit(*other, unit->GetPlayer())) {
            NotifyPlayer(kNoticeNothingToSteal);
        }
        return;
    }
    // Only taming reaches this point, with the skill comparison already won. The AI still decides,
    // and the default AI refuses.
    if (!otherPart->m_ai->TryTame(*unit, mine)) NotifyPlayer(kNoticeCannotTame);
}

// ---------------------------------------------------------------- silence, sight, taming

void CUnitServer::UpdateSilence() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    // The flag is worked out afresh on each call, so it also goes away once the effect has ended.
    // Units with natural attack kind 16 are never silenced by it.
    const bool silenced = unit->HasEffect(kEffectSilence) && m_stats.naturalAttackKind != kNaturalCaster;
    unit->SetFlags(silenced ? unit->GetFlags() | kSilencedFlag : unit->GetFlags() & ~kSilencedFlag);
}

bool CUnitServer::CanSeeForSpell(const CSpell& spell, CUnit* caster, const CVector& origin, CUnit* target,
                                 const CVector& aim) {
    if (!NeedsSight(spell)) return true;
    CAIMap* map = GetAIMap();
    // Without an AI map there is nothing to test against, so the spell is allowed.
    if (!map) return true;
    CVector from = origin;
    // With a caster, the height of the origin is replaced by the caster's eye height above the
    // ground at that place.
    if (caster) from.z = caster->GetGroundHeightAt(origin.x, origin.y) + caster->GetBaseEyeHeight();
    CVector to = aim;
    // A target unit overrides the aim point, and the line ends at its eyes. Otherwise it ends 1
    // above the ground at the aim point, or 1 above the aim's own height when there is no caster
    // to ask for the ground.
    if (target)
        to = CVector(target->Position().x, target->Position().y,
                     target->GetGroundHeightAt(target->Position().x, target->Position().y) + target->GetEyeHeight());
    else
        to.z = (caster ? caster->GetGroundHeightAt(aim.x, aim.y) : aim.z) + 1.0f;
    return map->GetLineOfSight(from, to) >= kMinimumSight;
}

void CUnitServer::Untame() {
    CUnit* unit = GetUnitOwner();
    // Stage 0 means there is no taming to undo, so repeated calls do nothing.
    if (!unit || m_tameStage == 0) return;
    m_ai->DropTamedMotivations();
    unit->SetPlayer(nullptr);
    unit->SetEnemyMask(-1);
    // The earlier player number is put back only from stages above 1; at stage 1 the number is
    // left alone. The stage is reset last because this test still reads it.
    if (m_tameStage > 1) unit->SetPlayerNumber(m_playerBeforeTaming);
    m_tameStage = 0;
}
