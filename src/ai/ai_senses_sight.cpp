// Hearing and sight of the zone's senses object: who hears a sound, who is
// around a unit, whom it sees and whom it loses.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ai/ai_map.h"
#include "ai/ai_senses.h"
#include "ai/visibility_grid.h"
#include "platform/crt_rand.h"

namespace {

constexpr float kHearingRadius = 50.0f;
// Factors on the reach at which a seen unit is kept. With a reach of 20, a player's unit keeps it
// below 20 and an AI unit below 21, so the latter does not flicker at the edge.
constexpr float kPlayerKeep = 1.0f;
constexpr float kAIKeep = 1.05f;

std::string Id(const ISenseUnit& unit) { return std::to_string(unit.GetSenseId()); }

// How far A sees B, by sight and by sensing life.
float SightReach(const SSenseValues& a, const SSenseValues& b) {
    // A product, so a zero in either unit's factors makes the other invisible to sight; sensing
    // life is computed apart and can still find it.
    return b.visibilityFactor * a.sightFactor * b.visibility * a.sightRange;
}
float LifeReach(const SSenseValues& a, const SSenseValues& b) { return b.lifeVisibility * a.senseLifeRange; }

} // namespace

// ---------------------------------------------------------------- hearing

void CAISenses::EmitSound(ISenseUnit& emitter, float loudness, int32_t delay, const CVector* position) {
    // Without a map there is no object grid to search, and the sound is dropped.
    if (!m_map) return;
    const CVector source = emitter.GetSensePosition();
    const CVector at = position ? *position : source;
    // The list is a member reused between calls, so nothing inside the loop may lead to another
    // EmitSound: it would change the list being walked.
    m_heard.clear();
    m_map->GetObjectGrid().FindInRadius(at, m_heard, kHearingRadius);
    for (IAIMapObject* object : m_heard) {
        ISenseUnit* unit = object->GetSenseUnit();
        CUnitPerception* perception = unit ? unit->GetPerception() : nullptr;
        if (!perception || !unit->IsEnemy(emitter)) continue;
        // Units at or above this danger level get no sound at all, whatever its loudness.
        if (perception->GetDangerLevel() >= CUnitPerception::kDeafLevel) continue;
        const SSenseValues v = unit->GetSenseValues();
        const CVector hearer = unit->GetSensePosition();
        // The product is the distance the sound carries to this hearer: 1 * 10 * 2 reaches 19
        // units but not 20. The grid search still caps it at kHearingRadius. Written as a negated
        // "greater", the test also skips the unit when a value is NaN.
        if (!(v.hearingFactor * v.hearing * loudness > SenseDistance(at, hearer))) continue;
        std::string text;
        if (m_trace) {
            char line[96];
            std::snprintf(line, sizeof line, "Unit %i heard unit %i from %fm distance", unit->GetSenseId(),
                          emitter.GetSenseId(), static_cast<double>(SenseDistance(hearer, source)));
            text = line;
        }
        // What is passed on is the emitter's own position, even when the sound was placed
        // elsewhere; only the reach is measured from the place of the sound.
        perception->AddDelayedSound(source, delay, text);
    }
}

// The position only selects the ground whose StepSound scales the noise. The sound itself goes out
// from the walker's own position, because EmitSound gets none here.
void CAISenses::MakeStepSound(const CVector& position, ISenseUnit& walker) {
    if (!m_map) return;
    const SSenseValues v = walker.GetSenseValues();
    const float loudness = v.noiseFactor * v.noise * m_map->GetTileDescription(position).StepSound;
    EmitSound(walker, loudness, 26);
}

// ---------------------------------------------------------------- sight

void CAISenses::UpdateSight(ISenseUnit& observer, CUnitPerception& perception) {
    const float keep = observer.BelongsToPlayer() ? kPlayerKeep : kAIKeep;
    // The eye fields are shared by all observers, so they are set anew on each call. The costlier
    // part, height and look direction, waits until PassNew has a candidate to test.
    m_eyeComputed = 0;
    m_eye = observer.GetSensePosition();
    m_eyeColumn = WorldToTile(m_eye.x);
    m_eyeRow = WorldToTile(m_eye.y);
    // The order matters: the refresh needs the eye tile set above, and PassSeen moves dead units
    // to the corpses and drops lost ones before PassNew checks both lists. A unit just dropped can
    // therefore be noticed again in the same step.
    RefreshCandidates(observer, perception);
    PassSeen(observer, perception, keep);
    PassNew(observer, perception);
}

void CAISenses::RefreshCandidates(ISenseUnit& observer, CUnitPerception& perception) {
    // A stored 8 reaches 0 on the eighth call after the refresh. Until then the old list stays in
    // use, so a unit coming into range is not looked at before the next refresh.
    if (--perception.CandidateCountdown() > 0) return;
    observer.SetSenseFlags(observer.GetSenseFlags() | ISenseUnit::kCandidatesRefreshedFlag);
    // The phase differs per unit so that the refreshes spread over the steps.
    // The game's own C run-time sequence, which saved games keep across a load.
    perception.CandidateCountdown() = 8 + platform::CrtRand() % 4;
    const SSenseValues v = observer.GetSenseValues();
    // Only the observer's own ranges count here; how visible each candidate is gets weighed later,
    // in PassNew.
    const float radius = std::max(v.sightFactor * v.sightRange, v.senseLifeRange);
    SenseList& candidates = perception.Candidates();
    candidates.clear();
    if (!m_map) return;
    int32_t count = 0;
    // Tiles are half a world unit wide, so radius * 2 is the radius in tiles, and the division
    // turns it into grid cells. A radius of 20 covers 40 tiles.
    const SRingOffset* rings =
        CRingOffsetTable::Get().GetRings(perception.RingCache(), radius * 2.0f / CObjectGrid::kCellTiles, count);
    const int32_t cx = CObjectGrid::CellOf(m_eyeColumn);
    const int32_t cy = CObjectGrid::CellOf(m_eyeRow);
    const CObjectGrid& grid = m_map->GetObjectGrid();
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<IAIMapObject*>* units = grid.GetUnitList(cx + rings[i].dx, cy + rings[i].dy);
        if (!units) continue;
        for (IAIMapObject* object : *units) {
            ISenseUnit* unit = object->GetSenseUnit();
            if (unit && unit != &observer) candidates.emplace_back(unit);
        }
    }
}

// Goes through the seen units and keeps those still in reach or held by one of the other
// conditions. Dead units and lost ones fall through to the common removal at the end of the loop
// body.
void CAISenses::PassSeen(ISenseUnit& observer, CUnitPerception& perception, float keep) {
    const SSenseValues o = observer.GetSenseValues();
    const CVector at = observer.GetSensePosition();
    SenseList& seen = perception.Seen();
    // The index advances only for a unit that is kept; after an erase the next unit has moved into
    // the same place.
    for (size_t i = 0; i < seen.size();) {
        ISenseUnit& b = *seen[i].Get();
        const CVector position = b.GetSensePosition();
        // Death takes a unit off the seen list regardless of distance and hands it to the corpses.
        // A dead ally raises the danger here, a dead enemy through the check further down.
        if (b.IsSenseDead()) {
            if (observer.IsAlly(b))
                perception.RaiseDanger(position, CUnitPerception::kDeadAllyLevel, CUnitPerception::kDeadAllyChange);
            perception.AddCorpse(observer, b, m_trace);
        } else {
            const float d = SenseDistance(at, position);
            const SSenseValues v = b.GetSenseValues();
            const bool enemy = observer.IsEnemy(b);
            // An AI unit never loses an enemy by distance: only death or
            // leaving the world takes it off the list.
            if ((enemy && !observer.BelongsToPlayer()) || b.KeepsEyeOn(observer) || SightReach(o, v) * keep > d ||
                LifeReach(o, v) * keep > d || b.IsAggressionTarget(observer)) {
                ++i;
                continue;
            }
        }
        if (m_trace) m_trace("Unit " + Id(observer) + " lost from sight unit " + Id(b));
        if (observer.IsEnemy(b))
            perception.RaiseDanger(position, CUnitPerception::kLostEnemyLevel, CUnitPerception::kLostEnemyChange);
        // Comes last, after the trace and the danger level have used the unit.
        seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Adds to m_eye.z in place, so it may run only once per UpdateSight; m_eyeComputed guards that,
// and a second run would count the heights twice.
void CAISenses::ComputeEye(const ISenseUnit& observer) {
    // Outside the map no ground height is added, and the eye keeps the z of the unit's position.
    if (m_map && m_map->InMap(m_eyeColumn, m_eyeRow)) m_eye.z += m_map->GetTileHeight(m_eyeColumn, m_eyeRow);
    m_eye.z += 1.8f * observer.GetBoxHalfHeight() + observer.GetHeightOffset() + observer.GetBoxCentreHeight();
    // The unit faces along the negative Y axis of its orientation.
    m_look = -observer.GetSenseOrientation().GetAxisY();
    m_eyeComputed = 1;
}

// Tests each candidate not yet known by sight, then by peripheral vision, then by sensing life,
// and files it as seen or as a corpse on the first success.
void CAISenses::PassNew(ISenseUnit& observer, CUnitPerception& perception) {
    const uint32_t flags = observer.GetSenseFlags();
    const bool full = observer.BelongsToPlayer() || (flags & ISenseUnit::kFullSightFlag) != 0;
    // The flag is good for one pass: it is read into full above and cleared here even when no
    // candidate is noticed.
    observer.SetSenseFlags(flags & ~ISenseUnit::kFullSightFlag);
    const SSenseValues o = observer.GetSenseValues();
    // The candidate list does not change during the pass: seeing adds to the
    // seen and corpse lists only.
    const SenseList& candidates = perception.Candidates();
    for (size_t i = 0; i < candidates.size(); ++i) {
        ISenseUnit& c = *candidates[i].Get();
        // Without full sight, a living candidate is considered only when it is interesting and a
        // dead one only when it is not.
        const bool interesting = observer.IsEnemy(c) || c.BelongsToPlayer();
        const bool dead = c.IsSenseDead();
        if (dead) {
            if (!full && interesting) continue;
            // Skipping known units keeps duplicates out of the lists and saves the line-of-sight
            // test.
            if (CUnitPerception::Contains(perception.Corpses(), &c)) continue;
        } else {
            if (!full && !interesting) continue;
            if (CUnitPerception::Contains(perception.Seen(), &c)) continue;
        }
        if (!m_eyeComputed) ComputeEye(observer);
        const CVector eye = c.GetEyePosition();
        const CVector v = eye - m_eye;
        // Distance is measured on the ground plane; the height difference enters through the line
        // of sight and the dot product.
        const float planar = std::sqrt(v.x * v.x + v.y * v.y);
        const SSenseValues cv = c.GetSenseValues();
        const float reach = SightReach(o, cv);
        const float facing = v.Dot(m_look);
        // Comparing with cosine times distance avoids a division: at 10 units and a cosine of 0.5,
        // facing must be at least 5. The line of sight is asked last, as it is the costly part,
        // and it scales the reach: a result of 0.5 cuts a reach of 20 to 10.
        bool seen = reach >= planar && facing >= o.viewConeCosine * planar && m_map &&
                    reach * m_map->GetLineOfSight(m_eye, eye) > planar;
        // Covers the front half without a line-of-sight test, so obstacles do not matter at this
        // range.
        if (!seen && facing >= 0.0f && planar < o.peripheralRange) {
            if (m_trace) m_trace("Unit " + Id(observer) + " sees unit " + Id(c) + " with peripheral vision");
            seen = true;
        }
        // Works in all directions and through obstacles, but only for the living.
        if (!seen && !dead && LifeReach(o, cv) > planar) {
            if (m_trace) m_trace("using sense life ");
            seen = true;
        }
        if (!seen) continue;
        if (dead) {
            perception.AddCorpse(observer, c, m_trace);
        } else {
            perception.Seen().emplace_back(&c);
            if (m_trace)
                m_trace("Unit " + Id(observer) + " sees unit " + Id(c) + " from " +
                        std::to_string(SenseDistance(observer.GetSensePosition(), c.GetSensePosition())) +
                        "m distance");
        }
    }
}

void CAISenses::MarkVisibilityArea(const ISenseUnit& viewer, const ISenseUnit& seen, CVisibilityGrid& grid) const {
    const CVector direction = -viewer.GetSenseOrientation().GetAxisY();
    const CVector eye = viewer.GetEyePosition();
    // Done before the map check, so that a call without a map leaves an empty grid and not the
    // previous marks.
    grid.Reset();
    if (!m_map) return;
    const SSenseValues v = viewer.GetSenseValues();
    const SSenseValues s = seen.GetSenseValues();
    // A negative reach becomes 0 before it is used as a radius.
    const float r1 = std::max(SightReach(v, s), 0.0f);
    m_map->MarkVisibleTiles(eye, r1, direction, v.viewConeCosine, seen.GetEyeHeight(), grid);
    const float r2 = LifeReach(v, s);
    // Passed in place of the view cone's cosine, -1 admits every direction and 0 in the next call
    // the front half, matching the tests in PassNew.
    if (r2 != 0.0f) m_map->MarkVisibleTiles(eye, r2, direction, -1.0f, -1000.0f, grid);
    if (v.peripheralRange != 0.0f) m_map->MarkVisibleTiles(eye, v.peripheralRange, direction, 0.0f, -1000.0f, grid);
}
