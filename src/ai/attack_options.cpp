// Attack options: what a unit can fight or help with, and the choice of which
// option to use on which perceived object.
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/unit_ai.h"
#include "core/stream.h"

namespace {

// Height is left out, and the result is squared: callers compare it with a squared radius or take
// the root themselves.
float PlanarSquared(const CVector& a, const CVector& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Entry 0 is skipped, as it is in ExpectedDamage, so the record must hold at least two entries.
int16_t Peak(const DamageRecord& d) { return *std::max_element(d.begin() + 1, d.end()); }

// One option used on one object, kept with its score so that ChooseTarget can fall back to the
// next best pair when the first fails.
struct SCandidate {
    int32_t slot;
    ISenseUnit* target;
    float score;
};

}  // namespace

// ------------------------------------------------------------------ option

float CAttackOption::GetValue() const {
    // A rough worth without regard to any target; Build takes the highest over m_first as m_best.
    // A weapon with a peak of 20 counts 20, a damage spell with the same peak 26.
    switch (kind) {
        case kWeapon: return Peak(damage);
        case kDamageSpell:
        case kAreaSpell:
        case kLastingAreaSpell: return static_cast<float>(Peak(damage)) * 1.3f;
        case kEffectSpell:
        case kHelpingSpell:
        case kHelpingSpell2: return 1.0f;
        default: return 10.0f;
    }
}

// Protection is taken off entry by entry and each difference stops at zero, so surplus protection
// against one entry can't cancel the damage of another. Damage 10 and 5 against protection 4 and 8
// gives 6 + 0 = 6, not 3.
uint16_t CAttackOption::ExpectedDamage(const DamageRecord& protection) const {
    int32_t sum = 0;
    for (size_t i = 1; i < damage.size(); ++i) sum += std::max(0, damage[i] - protection[i]);
    return static_cast<uint16_t>(sum);
}

// The order of the fields must match the full-version branch of Read; a change here needs one
// there and in kRecordSize.
void CAttackOption::Write(CStream& s) const {
    s.WriteInt32(kind);
    s.WriteInt32(slot);
    s.WriteFloat(range);
    s.WriteInt32(extraTargets);
    s.WriteFloat(radius);
    s.WriteInt32(parameter);
    for (int16_t v : damage) s.WriteInt16(v);
}

bool CAttackOption::Read(CStream& s, int32_t version) {
    *this = CAttackOption{};
    // Older records hold only the slot, one further integer and the damage. The kind is derived
    // from the slot (negative means the weapon), and the fields not stored keep the defaults set
    // above.
    if (version < CAttackOptions::kFullVersion) {
        slot = s.ReadInt32();
        // The value isn't used, but it has to be consumed or the damage entries would be read from
        // the wrong place.
        s.ReadInt32();
        kind = slot >= 0 ? kDamageSpell : kWeapon;
        range = 1.0f;
    } else {
        kind = s.ReadInt32();
        slot = s.ReadInt32();
        range = s.ReadFloat();
        extraTargets = s.ReadInt32();
        radius = s.ReadFloat();
        parameter = s.ReadInt32();
    }
    for (int16_t& v : damage) v = s.ReadInt16();
    // A kind outside the known range fails the read, as the switches and the ordered comparisons
    // on kind rely on it.
    return s.IsGood() && kind >= kWeapon && kind <= kHealingSpell;
}

// ------------------------------------------------------------------ lists

void CAttackOptions::Clear() {
    m_first.clear();
    m_second.clear();
    m_best = 0.0f;
}

// Maps a spell prototype to the kind that decides how it is scored and which list it joins. With
// -1 Build leaves the spell out altogether.
int32_t CAttackOptions::Classify(int32_t p) {
    switch (p) {
        case 0: case 1: case 2: case 40: case 41: return CAttackOption::kDamageSpell;
        case 3: case 4: case 5: return CAttackOption::kAreaSpell;
        case 6: case 7: case 8: return CAttackOption::kLastingAreaSpell;
        case 25: case 30: case 32: return CAttackOption::kEffectSpell;
        case 9: case 10: case 11: case 26: case 29: return CAttackOption::kHelpingSpell;
        case 12: case 13: case 14: case 15: case 16: case 17: case 31: case 33: return CAttackOption::kHelpingSpell2;
        case 24: return CAttackOption::kHealingSpell;
        default: return -1;
    }
}

// Rebuilds both lists from the unit's present state. m_first takes the kinds up to kEffectSpell,
// which are scored against enemies; m_second takes the helping and healing kinds, scored for the
// unit itself and its allies. Pointers from FindBySlot don't outlive this call.
void CAttackOptions::Build(IUnitAIOwner& unit) {
    m_first.clear();
    m_second.clear();
    CAttackOption weapon;
    weapon.range = unit.GetWeaponRange();
    const bool named = unit.HasNameId();
    // A unit with a name id has its weapon as its sole option, whatever its natural weapon type.
    // One without gets a weapon unless that type is 16, and its spells as well.
    if (named || unit.GetNaturalWeaponType() != 16) {
        weapon.damage = unit.GetWeaponDamage();
        m_first.push_back(weapon);
    }
    if (!named) {
        for (int32_t slot = 0; slot < 8; ++slot) {
            SSpellOptionInfo spell;
            if (!unit.GetSpellInfo(slot, spell)) continue;
            const int32_t kind = Classify(spell.prototype);
            if (kind < 0) continue;
            CAttackOption o;
            o.kind = kind;
            o.slot = slot;
            // For natural weapon type 16 the unit's own reach replaces the range of the spell.
            o.range = unit.GetNaturalWeaponType() == 16 ? unit.GetNaturalReach() : spell.range;
            // The main target isn't an extra one: a spell for 3 targets stores 2, and a count of 0
            // or 1 stores 0.
            o.extraTargets = std::max(0, spell.targetCount - 1);
            if (kind == CAttackOption::kAreaSpell || kind == CAttackOption::kLastingAreaSpell) o.radius = spell.radius;
            // For healing the radius field carries the effect value instead of a distance.
            if (kind == CAttackOption::kHealingSpell) o.radius = spell.effectValue;
            if (kind == CAttackOption::kLastingAreaSpell) o.parameter = spell.duration;
            // The prototype is kept so that Score can ask whether a target is already under this
            // effect.
            if (kind >= CAttackOption::kEffectSpell && kind <= CAttackOption::kHelpingSpell2) o.parameter = spell.prototype;
            if (kind <= CAttackOption::kLastingAreaSpell) o.damage = unit.GetSpellDamage(slot);
            (kind <= CAttackOption::kEffectSpell ? m_first : m_second).push_back(o);
        }
    }
    m_best = 0.0f;
    for (const CAttackOption& o : m_first) m_best = std::max(m_best, o.GetValue());
}

// Returns null when no option has the slot, for instance because the lists were rebuilt since the
// order was given; callers then drop the choice.
const CAttackOption* CAttackOptions::FindBySlot(int32_t slot) const {
    for (const CAttackOption& o : m_first)
        if (o.slot == slot) return &o;
    for (const CAttackOption& o : m_second)
        if (o.slot == slot) return &o;
    return nullptr;
}

// ------------------------------------------------------------------ scoring

float CAttackOptions::Score(const CVector& from, CUnitAI& ai, const std::vector<ISenseUnit*>& list,
                            ISenseUnit* current, ISenseUnit* t, float threshold, const CAttackOption& o) {
    // Higher is better, and kRejected rules the pair out. The list holds the candidates on the
    // target's side and limits how many extra targets count. A score under the threshold is
    // returned early, so it is only good for being discarded.
    IUnitAIOwner& unit = *ai.GetOwner();
    const int32_t n = static_cast<int32_t>(list.size());
    // The bonus keeps the unit from changing targets over a small gain. It goes to any option used
    // on the current target, not just the one in use.
    const float base = t == current ? 10.0f : 0.0f;
    STargetInfo info;
    unit.GetTargetInfo(*t, info);
    float s = 0.0f;
    uint16_t d = 0;
    // Sums the damage to every listed object within the radius of t, each against its own
    // protection. Only the list is looked at, so harm to the unit's own side is left to
    // IsChoiceValid.
    const auto areaDamage = [&]() {
        uint32_t sum = 0;
        const CVector centre = t->GetSensePosition();
        for (ISenseUnit* x : list) {
            if (PlanarSquared(x->GetSensePosition(), centre) > o.radius * o.radius) continue;
            STargetInfo xi;
            unit.GetTargetInfo(*x, xi);
            sum += o.ExpectedDamage(xi.protection);
        }
        return static_cast<uint16_t>(sum);
    };
    switch (o.kind) {
        case CAttackOption::kWeapon:
            d = o.ExpectedDamage(info.protection);
            s = base + d;
            break;
        case CAttackOption::kDamageSpell:
            d = o.ExpectedDamage(info.protection);
            // With d = 10, three objects listed, two extra targets and no bonus this gives 13 + 3
            // + 10 * 2 = 36. Extra targets beyond the other listed objects add nothing.
            s = base + 1.3f * d + 3.0f + static_cast<float>(d) * static_cast<float>(std::min(n - 1, o.extraTargets));
            break;
        case CAttackOption::kAreaSpell:
        case CAttackOption::kLastingAreaSpell:
            if (o.kind == CAttackOption::kLastingAreaSpell && info.bodyState == 0) return kRejected;
            d = areaDamage();
            // Damage counts once for each full 8 of the duration: 20 doubles it, and anything
            // below 8 makes it 0.
            if (o.kind == CAttackOption::kLastingAreaSpell) d = static_cast<uint16_t>(d * (o.parameter / 8));
            s = base + 1.3f * d + 3.0f + static_cast<float>(d) * static_cast<float>(std::min(n, o.extraTargets));
            break;
        case CAttackOption::kEffectSpell:
        case CAttackOption::kHelpingSpell:
        case CAttackOption::kHelpingSpell2:
            if (unit.HasEffect(*t, o.parameter)) return kRejected;
            s = base + 1.0f + static_cast<float>(std::min(n - 1, o.extraTargets));
            break;
        default: {
            const float top = std::nearbyint(info.attainableHitPoints);
            // A target less than 2 points short of its attainable hit points isn't worth healing:
            // with a top of 30, 29 is rejected and 28 is not.
            if (info.hitPoints > top - 2.0f) return kRejected;
            // From a third of the top upward healing has a modest fixed worth. Below that it
            // follows the target's best attack value, times 3, or times 4 if the healer has all
            // its hit points. With a top of 30, 10 still falls in the first case and 9 in the
            // second.
            if (3.0f * info.hitPoints >= top)
                s = base + 3.0f + 2.0f + 2.0f * static_cast<float>(std::min(n - 1, o.extraTargets));
            else
                s = 3.0f * info.bestAttackValue + (unit.HasAllHitPoints() ? info.bestAttackValue : 0.0f);
            break;
        }
    }
    // What follows only subtracts, so a score already below the threshold can't recover.
    if (s < threshold) return s;
    const bool helping = o.kind >= CAttackOption::kHelpingSpell;
    const float reach = helping ? o.range : 0.0f;
    const float weight = helping ? 10.0f : 1.0f;
    // Attacks pay 25 per unit of the whole distance; helping and healing spells pay 250, but only
    // beyond their range. At distance 12 a weapon loses 300 and a helping spell of range 10 loses
    // 500.
    s -= 25.0f * weight * std::max(0.0f, std::sqrt(PlanarSquared(from, t->GetSensePosition())) - reach);
    if (s >= threshold && o.kind <= CAttackOption::kLastingAreaSpell) {
        // Targets that fall sooner are preferred: 35 hit points at 10 damage make 3 hits and cost
        // 6. Zero damage counts as 20 hits, which also avoids the division by zero.
        const int32_t hits = d == 0 ? 20 : static_cast<int32_t>(info.hitPoints) / d;
        s -= 2.0f * static_cast<float>(hits);
    }
    return s;
}

// ------------------------------------------------------------------ validity and reach

bool CAttackOptions::IsChoiceValid(CUnitAI& ai, const CAttackChoice& choice) {
    if (!choice.target) return true;
    const CAttackOption* o = FindBySlot(choice.slot);
    if (!o) return false;
    // Only area spells can catch the unit or its allies, so other options need no look at the
    // surroundings.
    if (o->kind != CAttackOption::kAreaSpell && o->kind != CAttackOption::kLastingAreaSpell) return true;
    IUnitAIOwner& unit = *ai.GetOwner();
    if (unit.IsAirborne()) return true;
    ISenseUnit* self = unit.GetSenseSelf();
    const CVector target = choice.target->GetSensePosition();
    for (const CSenseRef& r : ai.Perception().Seen()) {
        ISenseUnit* other = r.Get();
        // Allies nearer than 7 units to the target matter (49 is 7 squared), whatever the spell's
        // own radius; a single one on the ground rules the choice out.
        if (!other || PlanarSquared(other->GetSensePosition(), target) >= 49.0f) continue;
        if (!self || !other->IsAlly(*self)) continue;
        STargetInfo info;
        unit.GetTargetInfo(*other, info);
        if (!info.airborne) return false;
    }
    // The caster must stand outside the area too, measured from where it is now.
    return PlanarSquared(unit.GetPosition(), target) > o->radius * o->radius;
}

// Asks whether the unit could carry out the choice from the place a path would bring it to, or
// from its present place when here is set. The target must not be null.
bool CAttackOptions::CanReach(CUnitAI& ai, const CAttackChoice& choice, bool here) {
    IUnitAIOwner& unit = *ai.GetOwner();
    if (choice.slot >= 0) {
        SSpellOptionInfo spell;
        STargetInfo info;
        // Spells with this flag can't be used on airborne targets, so no path is searched for
        // them.
        if (unit.GetSpellInfo(choice.slot, spell) && (spell.flags & 0x20000000u) != 0 &&
            unit.GetTargetInfo(*choice.target, info) && info.airborne)
            return false;
    }
    CVector position = unit.GetPosition();
    if (choice.target != unit.GetSenseSelf() && !here) {
        CAIMap* map = unit.GetAIMap();
        IAIMapObject* self = unit.GetMapObject();
        IAIMapObject* target = unit.MapObjectOf(choice.target);
        if (map && self && target) {
            CObjectGrid& grid = map->GetObjectGrid();
            // The target is taken off the object grid during the search so that it doesn't block
            // the way to itself. It goes back only if it was really removed, and nothing may
            // return between the two steps.
            const bool removed = grid.RemoveObject(*target);
            const CVector goal = target->GetPosition();
            const float limit = unit.GetPathLimit(std::sqrt(PlanarSquared(position, goal)));
            m_scratch.Reset();
            // If no path is found, position stays the unit's own, and the choice can still pass
            // when the target is in reach from there.
            const bool found = CUnitAI::FindPath(*map, *self, goal, m_scratch, limit, self->GetRadius() + target->GetRadius());
            if (removed) grid.AddObject(*target);
            // The path's end, in world units (the order keeps it in half units).
            if (found) position = m_scratch.GetPathEnd();
        }
    }
    CGameObject* object = unit.ObjectOf(choice.target);
    if (choice.slot == -1) return unit.CanPerformFrom(IUnitAIOwner::kAttack, IUnitAIOwner::kAnyPart, object, position);
    return unit.CanPerformFrom(IUnitAIOwner::kCast, choice.slot, object, position);
}

// ------------------------------------------------------------------ choice

CAttackChoice CAttackOptions::GetCurrentChoice(CUnitAI& ai) const {
    // Reads the choice back from the unit's order. The target stays empty unless the order is an
    // attack or a cast on an object that can be sensed; in a cast order the order clock holds the
    // spell slot.
    CAttackChoice choice;
    IUnitAIOwner* unit = ai.GetOwner();
    ISenseUnit* target = unit && ai.GetOrderObject() ? unit->SenseOf(ai.GetOrderObject()) : nullptr;
    if (!target) return choice;
    if (ai.GetOrderMode() == CUnitAI::kAttackOrder) {
        choice.target = target;
    } else if (ai.GetOrderMode() == CUnitAI::kCastOrder) {
        choice.slot = ai.GetOrderClock();
        choice.target = target;
    }
    return choice;
}

// Lists every pair that scores above the current choice, then tries them from the best down until
// one is valid and can be reached. If none is, the current choice stands, possibly without a
// target.
void CAttackOptions::ChooseTarget(CUnitAI& ai, CAttackChoice& choice, const std::vector<ISenseUnit*>& enemies,
                                  const CVector& from, bool supportOnly, bool here) {
    IUnitAIOwner& unit = *ai.GetOwner();
    // Without enemies there can still be work for the helping options, so an empty enemy list
    // alone doesn't end the search.
    if (m_second.empty() && (enemies.empty() || m_first.empty())) {
        choice.target = nullptr;
        return;
    }
    CAttackChoice cur = GetCurrentChoice(ai);
    if (cur.target && !IsChoiceValid(ai, cur)) cur.target = nullptr;
    float best = kFloor;
    if (cur.target) {
        // With one enemy and nothing to help with, a valid current choice is kept without scoring.
        if (enemies.size() == 1 && m_second.empty()) {
            choice = cur;
            return;
        }
        if (const CAttackOption* o = FindBySlot(cur.slot)) {
            // The current choice sets the bar: other pairs are listed only if they score higher.
            best = Score(from, ai, enemies, cur.target, cur.target, kFloor, *o);
            if (best < kFloor) {
                cur.target = nullptr;
                best = kFloor;
            }
        } else {
            cur.target = nullptr;
        }
    }

    std::vector<SCandidate> candidates;
    if (!supportOnly)
        for (ISenseUnit* e : enemies)
            for (const CAttackOption& o : m_first) {
                // The bar isn't raised by a better pair, because the best one may still fail the
                // checks below and the lesser ones are then needed.
                const float s = Score(from, ai, enemies, cur.target, e, best, o);
                if (s > best) candidates.push_back({o.slot, e, s});
            }
    if (!m_second.empty()) {
        std::vector<ISenseUnit*> allies;
        ISenseUnit* self = unit.GetSenseSelf();
        // The unit may help itself, so it is listed ahead of the allies it perceives.
        if (self) allies.push_back(self);
        for (const CSenseRef& r : ai.Perception().Seen()) {
            ISenseUnit* other = r.Get();
            if (!other || other->IsSenseDead() || ai.Perception().IsIgnored(*other)) continue;
            if (self && self->IsAlly(*other)) allies.push_back(other);
        }
        for (ISenseUnit* a : allies)
            for (const CAttackOption& o : m_second) {
                if (supportOnly && o.kind == CAttackOption::kHelpingSpell2) continue;
                const float s = Score(from, ai, allies, cur.target, a, best, o);
                if (s > best) candidates.push_back({o.slot, a, s});
            }
    }

    while (!candidates.empty()) {
        size_t top = 0;
        // On equal scores the earlier pair wins, which favours enemies over allies and earlier
        // options over later ones.
        for (size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].score > candidates[top].score) top = i;
        choice = cur;
        if (!(candidates[top].score > kRejected)) return;
        const CAttackChoice c{candidates[top].slot, candidates[top].target};
        // The current choice already passed IsChoiceValid above, so it is kept without a path
        // search.
        if (c == cur) {
            choice = cur;
            return;
        }
        if (IsChoiceValid(ai, c)) {
            bool ok = true;
            // In support mode a target away from the home track is accepted only if the unit can
            // act from where it stands, so that helping doesn't draw it off.
            if (supportOnly && !ai.IsNearHomeTrack(c.target->GetSensePosition(), 30.0f)) {
                CGameObject* object = unit.ObjectOf(c.target);
                ok = c.slot == -1 ? unit.CanPerformFrom(IUnitAIOwner::kAttack, IUnitAIOwner::kAnyPart, object,
                                                        unit.GetPosition())
                                  : unit.CanPerformFrom(IUnitAIOwner::kCast, c.slot, object, unit.GetPosition());
            }
            if (ok && CanReach(ai, c, here)) {
                choice = c;
                return;
            }
        }
        ISenseUnit* dropped = c.target;
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(top));
        const bool more = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const SCandidate& other) { return other.target == dropped; });
        // Once the last pair for an object has failed, the object is ignored for a while, which
        // spares repeated path searches. The current target is exempt.
        if (!more && dropped != cur.target) ai.Perception().Ignore(*dropped, 20);
    }
    choice = cur;
}

// Runs the choice with no enemies and in support mode, so only options from m_second compete with
// the current order. Nothing is ordered if the choice is what the unit is already doing.
void CAttackOptions::TryAttack(CUnitAI& ai, bool here) {
    CAttackChoice choice;
    IUnitAIOwner& unit = *ai.GetOwner();
    ChooseTarget(ai, choice, {}, unit.GetPosition(), true, here);
    if (!choice.target || IsCurrentChoice(ai, choice)) return;
    CGameObject* object = unit.ObjectOf(choice.target);
    if (choice.slot == -1) {
        ai.OrderAttack(object);
    } else {
        if (!unit.IsScroll(choice.slot)) ai.SetOrderMode(CUnitAI::kCastOrder);
        ai.SetOrderObject(object);
        // The slot goes into the order clock, where GetCurrentChoice looks for it when the order
        // mode is a cast.
        ai.SetOrderClock(choice.slot);
        unit.Cast(choice.slot, object, 0);
    }
}

void CAttackOptions::ApplyChoice(CUnitAI& ai, const CAttackChoice& choice) {
    // Giving the same order again is avoided, so this can be called repeatedly with an unchanged
    // choice.
    if (!choice.target || IsCurrentChoice(ai, choice)) return;
    CGameObject* object = ai.GetOwner()->ObjectOf(choice.target);
    if (choice.slot == -1)
        ai.OrderAttack(object);
    else
        ai.OrderCastAt(choice.slot, object, 0);
}

// ------------------------------------------------------------------ stored form

void CAttackOptions::Write(CStream& s) const {
    s.WriteInt32(static_cast<int32_t>(m_first.size()));
    for (const CAttackOption& o : m_first) o.Write(s);
    s.WriteInt32(static_cast<int32_t>(m_second.size()));
    for (const CAttackOption& o : m_second) o.Write(s);
    s.WriteFloat(m_best);
}

// Reads into local lists and hands them over at the end, so a failed read leaves the present
// options as they were.
bool CAttackOptions::Read(CStream& s, int32_t version) {
    const int32_t size = version >= kFullVersion ? CAttackOption::kRecordSize : CAttackOption::kOldRecordSize;
    const auto readList = [&](std::vector<CAttackOption>& out) {
        const int32_t count = s.ReadInt32();
        // The count is checked against the limit and the bytes left before anything is allocated.
        // The product is formed in 64 bits so that a large count can't overflow it.
        if (!s.IsGood() || count < 0 || count > kMaxStoredOptions ||
            static_cast<int64_t>(count) * size > s.GetRemaining())
            return false;
        out.assign(static_cast<size_t>(count), CAttackOption{});
        for (CAttackOption& o : out)
            if (!o.Read(s, version)) return false;
        return true;
    };
    std::vector<CAttackOption> first;
    // Older streams have no second list: the present one is kept then, and m_best becomes 0.
    std::vector<CAttackOption> second = m_second;
    float best = 0.0f;
    if (!readList(first)) return false;
    if (version >= kFullVersion) {
        if (!readList(second)) return false;
        best = s.ReadFloat();
        if (!s.IsGood()) return false;
    }
    m_first = std::move(first);
    m_second = std::move(second);
    m_best = best;
    return true;
}
