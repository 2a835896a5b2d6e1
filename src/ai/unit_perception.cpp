/*
 * Keeps what one unit currently perceives: units nearby and seen, corpses, ignored units, sounds
 * still on their way, and a single danger point with a level. Each step ages the ignored units,
 * fires the sounds that are due, lets the senses refresh the sight lists, and only then applies
 * the change to the danger level. Queries filter the lists by enmity, death and, in some cases,
 * the ignored list. Reading and writing turn unit references into ids and back through a resolver.
 */
#include "ai/unit_perception.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_senses.h"
#include "core/stream.h"

float SenseDistance(const CVector& a, const CVector& b) { return (a - b).Length(); }

namespace {

// Takes out every entry for the unit, not just the first, and reports whether there was one.
bool Remove(SenseList& list, const ISenseUnit& unit) {
    const auto end = std::remove_if(list.begin(), list.end(), [&](const CSenseRef& r) { return r.Get() == &unit; });
    const bool removed = end != list.end();
    list.erase(end, list.end());
    return removed;
}

// The ratio of a distance to a reach, capped at 3.0 (3.0 for no reach).
float CappedRatio(float distance, float reach) {
    // No reach would mean division by zero; it counts as the farthest ratio instead. Otherwise
    // distance 10 with reach 20 gives 0.5, and 50 with reach 10 gives 5, cut to 3.
    if (reach == 0.0f) return 3.0f;
    return std::min(distance / reach, 3.0f);
}

void WriteList(CStream& s, const SenseList& list) {
    s.WriteInt32(static_cast<int32_t>(list.size()));
    // An empty reference is written as -1 rather than skipped, so that the entries match the
    // count.
    for (const CSenseRef& r : list) s.WriteInt32(r.Get() ? r->GetSenseId() : -1);
}

bool ReadList(CStream& s, SenseList& list, const SenseResolver& resolve) {
    list.clear();
    const int32_t count = s.ReadInt32();
    for (int32_t i = 0; i < count && s.IsGood(); ++i) {
        const int32_t id = s.ReadInt32();
        if (!s.IsGood()) break;
        // Ids that are -1 or resolve to no unit are dropped, so the list may end up shorter than
        // the stored count. Without a resolver it stays empty, but the ids are still consumed to
        // keep the stream in step.
        if (ISenseUnit* unit = id != -1 && resolve ? resolve(id) : nullptr) list.emplace_back(unit);
    }
    return s.IsGood();
}

} // namespace

void CUnitPerception::Reset() {
    m_candidates.clear();
    m_seen.clear();
    m_corpses.clear();
    m_allyCorpses.clear();
    m_ignored.clear();
    m_sounds.clear();
    m_dangerX = m_dangerY = 0.0f;
    m_dangerLevel = m_dangerChange = m_candidateCountdown = 0;
}

bool CUnitPerception::Contains(const SenseList& list, const ISenseUnit* unit) {
    return std::any_of(list.begin(), list.end(), [&](const CSenseRef& r) { return r.Get() == unit; });
}

void CUnitPerception::RaiseDanger(const CVector& position, int32_t level, int32_t change) {
    // An equal level does not replace the point, so the first of two equal dangers stays. The
    // change is stored along with the level because Step adds it once per step.
    if (m_dangerLevel >= level) return;
    m_dangerX = position.x;
    m_dangerY = position.y;
    m_dangerLevel = level;
    m_dangerChange = change;
}

bool CUnitPerception::NoteDangerPoint(const CVector& position, int32_t level, int32_t change) {
    if (level <= m_dangerLevel) return false;
    const float dx = position.x - m_dangerX;
    const float dy = position.y - m_dangerY;
    // Tells whether the danger is news: a jump of more than 100 levels, or a squared distance
    // above 10. An offset of 3 in x and 2 in y at height 0 gives 13 and counts. The new point is
    // stored even when the answer is false.
    const bool moved = level - m_dangerLevel > 100 || dx * dx + dy * dy + position.z * position.z > 10.0f;
    m_dangerX = position.x;
    m_dangerY = position.y;
    m_dangerLevel = level;
    m_dangerChange = change;
    return moved;
}

bool CUnitPerception::IsIgnored(const ISenseUnit& unit) const {
    return std::any_of(m_ignored.begin(), m_ignored.end(), [&](const SIgnoredUnit& e) { return e.unit.Get() == &unit; });
}

void CUnitPerception::Ignore(ISenseUnit& unit, int32_t ticks) {
    for (SIgnoredUnit& e : m_ignored) {
        if (e.unit.Get() == &unit) {
            // A second call can lengthen the time but not shorten it: with 30 ticks left, a
            // request for 10 leaves 30.
            e.ticks = std::max(e.ticks, ticks);
            return;
        }
    }
    m_ignored.push_back({CSenseRef(&unit), ticks});
}

// Clears the unit from all lists that refer to units. Delayed sounds stay, since they hold a
// position or an event and no unit.
void CUnitPerception::Forget(const ISenseUnit& unit) {
    Remove(m_candidates, unit);
    Remove(m_seen, unit);
    Remove(m_corpses, unit);
    Remove(m_allyCorpses, unit);
    std::erase_if(m_ignored, [&](const SIgnoredUnit& e) { return e.unit.Get() == &unit; });
}

void CUnitPerception::AddCorpse(ISenseUnit& own, ISenseUnit& dead, const SenseTrace& trace) {
    if (trace)
        trace("Unit " + std::to_string(own.GetSenseId()) + " sees corpse of unit " + std::to_string(dead.GetSenseId()));
    m_corpses.emplace_back(&dead);
    // A dead ally is in both lists; PopAllyCorpse uses up the second one while m_corpses keeps its
    // entry.
    if (own.IsAlly(dead)) m_allyCorpses.emplace_back(&dead);
}

void CUnitPerception::NoticeCorpse(ISenseUnit& own, ISenseUnit& dead, const SenseTrace& trace) {
    AddCorpse(own, dead, trace);
}

CSenseRef CUnitPerception::PopAllyCorpse() {
    // The list must not be empty, as front has no defined result then. The reference is moved out
    // before the erase destroys its slot.
    CSenseRef first = std::move(m_allyCorpses.front());
    m_allyCorpses.erase(m_allyCorpses.begin());
    return first;
}

void CUnitPerception::ForceSee(ISenseUnit& own, ISenseUnit& attacker, const SenseTrace& trace) {
    if (Contains(m_seen, &attacker)) return;
    const float d = SenseDistance(own.GetSensePosition(), attacker.GetSensePosition());
    // An attacker that is attacking or casting at this unit skips the range test and is seen at
    // any distance.
    if (!attacker.AttacksOrCastsAt(own)) {
        const SSenseValues o = own.GetSenseValues();
        const SSenseValues a = attacker.GetSenseValues();
        const float sight = a.visibilityFactor * o.sightFactor * a.visibility * o.sightRange;
        const float life = a.lifeVisibility * o.senseLifeRange;
        // Within both the sight reach and the life reach nothing is forced. With reaches of 40 and
        // 15, an attacker at 10 is left alone, while one at 20 is added.
        if (sight > d && d < life) return;
    }
    if (attacker.IsSenseDead()) {
        AddCorpse(own, attacker, trace);
        return;
    }
    // Goes to the front, so GetSeenEnemies lists it first and GetNearestEnemy prefers it when
    // distances are equal.
    m_seen.emplace(m_seen.begin(), &attacker);
    if (trace)
        trace("Unit " + std::to_string(own.GetSenseId()) + " is forced to see unit " +
              std::to_string(attacker.GetSenseId()) + " from " + std::to_string(d) + "m distance");
}

bool CUnitPerception::IsKnown(const ISenseUnit& own, const ISenseUnit& other) const {
    // Units of the same player are known without being in the seen list.
    if (own.GetPlayerNumber() == other.GetPlayerNumber()) return true;
    if (own.GetPlayerObject() == other.GetPlayerObject()) return true;
    return Contains(m_seen, &other);
}

void CUnitPerception::GetSeenEnemies(const ISenseUnit& own, std::vector<ISenseUnit*>& out) const {
    out.clear();
    for (const CSenseRef& r : m_seen) {
        if (!r->IsSenseDead() && own.IsEnemy(*r.Get()) && !IsIgnored(*r.Get())) out.push_back(r.Get());
    }
}

void CUnitPerception::GetEnemiesNear(const ISenseUnit& own, std::vector<ISenseUnit*>& out, const CVector& point,
                                     float radius) const {
    out.clear();
    // A radius of zero or less becomes -1, which no squared distance is below, so only enemies
    // hunting this unit's allies pass the test further down.
    const float r2 = radius > 0.0f ? radius * radius : -1.0f;
    for (const CSenseRef& r : m_seen) {
        ISenseUnit& u = *r.Get();
        if (!u.IsEnemy(own) || u.IsSenseDead() || IsIgnored(u)) continue;
        if ((u.GetSensePosition() - point).LengthSquared() < r2 || u.HuntsAlliesOf(own)) out.push_back(&u);
    }
}

// Compares squared distances, which give the same order without a root. Unlike the two queries
// above, it does not leave out ignored units. Returns null when no living enemy is seen.
ISenseUnit* CUnitPerception::GetNearestEnemy(const ISenseUnit& own) const {
    ISenseUnit* best = nullptr;
    float bestDistance = 0.0f;
    const CVector at = own.GetSensePosition();
    for (const CSenseRef& r : m_seen) {
        if (r->IsSenseDead() || !own.IsEnemy(*r.Get())) continue;
        const float d = (r->GetSensePosition() - at).LengthSquared();
        if (!best || d < bestDistance) {
            best = r.Get();
            bestDistance = d;
        }
    }
    return best;
}

// Works out how close the enemies are to noticing this unit, so their senses are multiplied by
// this unit's own visibility, scent, noise and life values. Each slot keeps the smallest ratio
// over the candidates: 0 for sight, 1 for smell, 2 for hearing, 4 for life; slot 3 stays 3.0. A
// ratio of 1 lies at the edge of the reach. Candidates are used, not the seen list, so enemies
// this unit has not seen count too.
void CUnitPerception::GetDetectionRatios(const ISenseUnit& own, const CAIMap* map, float out[5]) const {
    std::fill(out, out + 5, 3.0f);
    const SSenseValues o = own.GetSenseValues();
    const CVector at = own.GetSensePosition();
    for (const CSenseRef& r : m_candidates) {
        const ISenseUnit& e = *r.Get();
        if (e.IsSenseDead() || !own.IsEnemy(e)) continue;
        const SSenseValues v = e.GetSenseValues();
        const float d = SenseDistance(at, e.GetSensePosition());
        const float g = v.sightFactor * o.visibilityFactor * v.sightRange * o.visibility;
        // The line of sight is only asked for inside the unobstructed reach. It then scales that
        // reach: distance 10, reach 40 and a factor of 0.5 give 10 / 20 = 0.5. Without a map the
        // factor is 0 and the ratio 3.0.
        if (d < g) {
            const float f = map ? map->GetLineOfSight(own.GetEyePosition(), e.GetEyePosition()) : 0.0f;
            out[0] = std::min(out[0], CappedRatio(d, f * g));
        }
        out[4] = std::min(out[4], CappedRatio(d, v.senseLifeRange * o.lifeVisibility));
        out[1] = std::min(out[1], CappedRatio(d, v.smell * o.scent));
        out[2] = std::min(out[2], CappedRatio(d, v.hearingFactor * o.noiseFactor * v.hearing * o.noise));
    }
}

void CUnitPerception::AddDelayedSound(const CVector& position, int32_t delay, const std::string& text) {
    // A new sound displaces those that would arrive with it or after it, but not earlier ones:
    // with 5 and 12 waiting, a new 8 removes the 12. Entries with an event are kept.
    std::erase_if(m_sounds, [&](const CDelayedSound& e) { return e.event == 0 && e.delay >= delay; });
    m_sounds.push_back({position.x, position.y, position.z, delay, 0, text});
}

void CUnitPerception::AddDelayedEvent(int32_t event, int32_t delay, const std::string& text) {
    // The event must not be 0, because 0 marks an entry as a sound with a position, and it would
    // then raise danger at the origin.
    m_sounds.push_back({0.0f, 0.0f, 0.0f, delay, event, text});
}

void CUnitPerception::DropDelayedEvents() {
    std::erase_if(m_sounds, [](const CDelayedSound& e) { return e.event != 0; });
}

void CUnitPerception::StepDelayedSounds(ISenseUnit& own, const SenseTrace& trace) {
    // Firing an event may reach back into this list (the server part drops
    // or adds events), so the entries that fire are taken out first.
    std::vector<CDelayedSound> fired;
    for (size_t i = 0; i < m_sounds.size();) {
        // Counts down before testing, so a delay of 0 fires on the next step and a delay of 3 on
        // the fourth.
        if (--m_sounds[i].delay < 0) {
            fired.push_back(std::move(m_sounds[i]));
            // The index stays put after an erase because the next entry has moved into this slot.
            m_sounds.erase(m_sounds.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    for (const CDelayedSound& e : fired) {
        if (e.event != 0) {
            if (trace) trace("Unit " + std::to_string(own.GetSenseId()) + " hear delayed sound: " + e.text);
            own.OnDelayedEvent(e.event);
            continue;
        }
        // Read afresh for each entry, so after one sound has set the danger to kHeardLevel, the
        // others due in the same step are skipped.
        if (m_dangerLevel >= kHeardLevel) continue;
        const float dx = e.x - m_dangerX;
        const float dy = e.y - m_dangerY;
        const bool moved = kHeardLevel - m_dangerLevel > 100 || dx * dx + dy * dy > 10.0f;
        m_dangerX = e.x;
        m_dangerY = e.y;
        m_dangerLevel = kHeardLevel;
        m_dangerChange = kHeardChange;
        if (moved && trace) trace("Delayed sound: " + e.text);
    }
}

void CUnitPerception::Step(ISenseUnit& own, CAISenses& senses) {
    for (SIgnoredUnit& e : m_ignored) --e.ticks;
    // Removal is below zero, so an entry added with 0 ticks still holds until the next step.
    std::erase_if(m_ignored, [](const SIgnoredUnit& e) { return e.ticks < 0; });
    StepDelayedSounds(own, senses.GetTrace());
    senses.UpdateSight(own, *this);
    // Comes last, so danger raised earlier in this step has already changed once when it ends:
    // level 100 with change -1 leaves 99.
    m_dangerLevel += m_dangerChange;
}

bool CUnitPerception::Read(CStream& s, const SenseResolver& resolve) {
    // Stays at -1 if the read fails at some point; the stored value is taken over only after the
    // whole stream proved good.
    m_dangerChange = -1;
    m_ignored.clear();
    m_sounds.clear();
    if (!ReadList(s, m_candidates, resolve) || !ReadList(s, m_seen, resolve) || !ReadList(s, m_corpses, resolve) ||
        !ReadList(s, m_allyCorpses, resolve))
        return false;
    m_dangerX = s.ReadFloat();
    m_dangerY = s.ReadFloat();
    m_dangerLevel = s.ReadInt32();
    m_candidateCountdown = s.ReadInt32();
    const int32_t ignored = s.ReadInt32();
    for (int32_t i = 0; i < ignored && s.IsGood(); ++i) {
        const int32_t id = s.ReadInt32();
        const int32_t ticks = s.ReadInt32();
        if (!s.IsGood()) break;
        if (ISenseUnit* unit = id != -1 && resolve ? resolve(id) : nullptr) m_ignored.push_back({CSenseRef(unit), ticks});
    }
    const int32_t sounds = s.ReadInt32();
    for (int32_t i = 0; i < sounds && s.IsGood(); ++i) {
        CDelayedSound e;
        e.x = s.ReadFloat();
        e.y = s.ReadFloat();
        e.z = s.ReadFloat();
        e.delay = s.ReadInt32();
        s.ReadSz(e.text, kMaxTextLength);
        e.event = s.ReadInt32();
        // An entry cut off by the end of the stream is not kept.
        if (s.IsGood()) m_sounds.push_back(std::move(e));
    }
    const int32_t change = s.ReadInt32();
    if (!s.IsGood()) return false;
    m_dangerChange = change;
    return true;
}

// The order of the fields is the one Read expects, with the danger change at the very end, apart
// from the other danger values.
void CUnitPerception::Write(CStream& s) const {
    WriteList(s, m_candidates);
    WriteList(s, m_seen);
    WriteList(s, m_corpses);
    WriteList(s, m_allyCorpses);
    s.WriteFloat(m_dangerX);
    s.WriteFloat(m_dangerY);
    s.WriteInt32(m_dangerLevel);
    s.WriteInt32(m_candidateCountdown);
    s.WriteInt32(static_cast<int32_t>(m_ignored.size()));
    for (const SIgnoredUnit& e : m_ignored) {
        s.WriteInt32(e.unit.Get() ? e.unit->GetSenseId() : -1);
        s.WriteInt32(e.ticks);
    }
    s.WriteInt32(static_cast<int32_t>(m_sounds.size()));
    for (const CDelayedSound& e : m_sounds) {
        s.WriteFloat(e.x);
        s.WriteFloat(e.y);
        s.WriteFloat(e.z);
        s.WriteInt32(e.delay);
        s.WriteSz(e.text);
        s.WriteInt32(e.event);
    }
    s.WriteInt32(m_dangerChange);
}
