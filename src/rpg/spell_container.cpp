#include "rpg/spell_container.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/errors.h"
#include "rpg/spell_database.h"

namespace {

// Truncates toward zero; NaN gives 0 and values beyond any sum the rule can
// use saturate, so the conversion is always defined.
int64_t TruncateSaturating(float v) {
    constexpr float kLimit = 1e15f;
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return static_cast<int64_t>(kLimit);
    if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Two's-complement addition without overflow.
int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void ClampBelowToZero(float& v) {
    if (v < 0) v = 0;
}

uint32_t FilterFlagOf(char letter) {
    switch (letter) {
    case 'f': return kSpellOnlyFriendly;
    case 'e': return kSpellOnlyHostile;
    case 'h': return kSpellSkipModelUnhu;
    case 'g': return kSpellSkipModelUnmogo;
    case 'o': return kSpellSkipModelUnor;
    case 'l': return kSpellSkipModelUnmoli;
    default: return 0;
    }
}

uint32_t TriggerFlagOf(char letter) {
    switch (letter) {
    case 'c': return kSpellTriggerCast;
    case 't': return kSpellCastByArmor;
    default: return 0;
    }
}

} // namespace

CSpellContainer::CSpellContainer() { m_runeText.reserve(CSpell::kMaxRunes); }

int CSpellContainer::Create() {
    m_prototype = nullptr;
    m_runes.clear();
    m_spell.Create();
    return 1;
}

void CSpellContainer::Destroy() {
    Clear();
    m_prototype = nullptr;
    m_runes.clear();
    m_spell.Destroy();
}

int CSpellContainer::CanUseRune(const CRuneRecord* rune) const {
    if (!m_prototype || !rune) return 0;
    static constexpr char kAllowanceClasses[] = {'r', 't', 'a', 'e', 'd'};
    for (size_t i = 0; i < std::size(kAllowanceClasses); ++i) {
        if (rune->code[0] == kAllowanceClasses[i]) return m_prototype->runeAllowances[i];
    }
    return 1;
}

int CSpellContainer::AddRune(const CRuneRecord* rune) {
    if (!rune) ReportFatalError("Invalid rune");
    m_runes.push_back(rune);
    return 1;
}

int CSpellContainer::RemoveRune(const CRuneRecord* rune) {
    std::erase(m_runes, rune);
    return 1;
}

int CSpellContainer::Build() {
    const CSpellPrototype* p = m_prototype;
    if (!p) return 0;
    const CSpellDatabase& db = GetSpellDatabase();
    CSpell& s = m_spell;
    CSpellStateBlock& state = s.State();

    float range = p->range;
    int32_t targets = p->targets;
    float cost = p->baseCost;
    int32_t count = p->baseCount;
    float valueA = p->baseValueA;
    uint32_t duration = p->duration;
    float effect = p->effect;
    float area = p->area;
    int32_t level = p->baseLevel;
    // Every build applies the prototype and all listed runes afresh, so the
    // flags start from the delivery mark alone: bits of a removed rune or of
    // an earlier prototype do not survive a rebuild.
    uint32_t flags = 0;
    if (p->deliveryMark == 117) flags = kSpellNoAreaShown;
    if (p->deliveryMark == 116) flags = kSpellDelivery116;

    // The prototype's position by its name; a position that does not fit the
    // byte is stored as "none" rather than cut to another prototype's.
    const int64_t position = db.Prototypes().FindIndex(p->name);
    uint32_t code = 0;
    const uint8_t index = db.MakeSpellCode(position, code) ? static_cast<uint8_t>(position) : CSpell::kNoPrototype;

    m_runeText.clear();
    for (const CRuneRecord* r : m_runes) {
        const float t = r->strength;
        switch (r->code[0]) {
        case 'a':
            area += t * p->area;
            ClampBelowToZero(area);
            break;
        case 'd': {
            const int64_t sum = static_cast<int64_t>(duration) + TruncateSaturating(static_cast<float>(p->duration) * t);
            duration = static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, std::numeric_limits<uint32_t>::max()));
            break;
        }
        case 'e':
            effect += t * p->effect;
            ClampBelowToZero(effect);
            break;
        case 'f': flags |= FilterFlagOf(r->code[1]); break;
        case 'i': flags |= TriggerFlagOf(r->code[1]); break;
        case 'm':
            cost += t * p->baseCost;
            ClampBelowToZero(cost);
            break;
        case 'r':
            range += t * p->range;
            ClampBelowToZero(range);
            break;
        case 't':
            targets = ClampToInt32(targets + TruncateSaturating(static_cast<float>(p->targets) * t));
            break;
        default: break;
        }
        count = WrapAdd(count, 1);
        level = WrapAdd(level, r->level);
        cost += r->cost;
        valueA += r->valueA;
        // A rune the table cannot name in a byte is left out of the rune
        // string: a zero byte there would end the string after sorting and
        // drop the runes behind it.
        uint8_t byte = 0;
        if (db.MakeRuneByte(db.Runes().FindIndex(r->IndexKey()), byte)) m_runeText.push_back(byte);
    }
    if (area > 0) area = std::sqrt(area / 3.1415927f);
    if (p->baseCost > cost) cost = p->baseCost;

    std::sort(m_runeText.begin(), m_runeText.end(),
              [](uint8_t a, uint8_t b) { return static_cast<int8_t>(a) < static_cast<int8_t>(b); });

    s.SetFixedValue(p->fixedValue);
    s.SetRange(range);
    s.SetTargets(targets);
    s.SetSpellFlags(flags);
    s.SetCost(cost);
    s.SetCount(count);
    s.SetValueA(valueA);
    s.SetCastTime(p->castTime);
    s.SetLevel(level);
    state.duration = duration;
    state.effect = effect;
    state.radius = area;
    state.mark = 16;
    state.prototypeIndex = index;
    s.SetCode(static_cast<uint32_t>(index) << 16);
    s.SetRuneString(m_runeText);
    return 1;
}
