#pragma once
// What a unit knows of its surroundings: the units around it, those it sees,
// the corpses it noticed, the units it ignores for a while, the sounds it
// heard and will react to after a delay, and one danger point with a level
// that decays every step. The zone's CAISenses fills the record (hearing and
// sight); the unit AI steps it and reads it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ai/object_grid.h"
#include "core/quaternion.h"
#include "core/vector.h"

class CStream;
class CUnitPerception;

// A unit's sense parameters: fixed ones from its statistics and the factors
// its server part recomputes every step from movement and actions.
struct SSenseValues {
    float hearing = 0.0f;
    float noise = 0.0f;
    float smell = 0.0f;
    float scent = 0.0f;
    float sightRange = 0.0f;
    float viewConeCosine = 0.0f;
    float peripheralRange = 0.0f;
    float senseLifeRange = 0.0f;
    float visibility = 0.0f;
    float lifeVisibility = 0.0f;
    float noiseFactor = 1.0f;
    float hearingFactor = 1.0f;
    float visibilityFactor = 1.0f;
    float sightFactor = 1.0f;
};

// What the senses need of a unit. The unit's server part implements it; the
// tests implement it with fakes.
class ISenseUnit {
public:
    // Bit 19 of the flags word: the candidate list was refreshed.
    static constexpr uint32_t kCandidatesRefreshedFlag = 0x80000;
    // Bit 25: the next new-sight pass also considers friends and corpses.
    static constexpr uint32_t kFullSightFlag = 0x2000000;

    virtual ~ISenseUnit() = default;

    // Object id, what streams store for the unit.
    virtual int32_t GetSenseId() const = 0;
    virtual CVector GetSensePosition() const = 0;
    virtual CQuaternion GetSenseOrientation() const = 0;
    // Ground under the unit plus its eye height, lower when lying or dead.
    virtual CVector GetEyePosition() const = 0;
    virtual float GetEyeHeight() const = 0;
    // Bounding-box half height and centre height, and the height offset.
    virtual float GetBoxHalfHeight() const = 0;
    virtual float GetBoxCentreHeight() const = 0;
    virtual float GetHeightOffset() const = 0;
    virtual bool IsSenseDead() const = 0;
    virtual uint32_t GetSenseFlags() const = 0;
    virtual void SetSenseFlags(uint32_t flags) = 0;
    virtual SSenseValues GetSenseValues() const = 0;

    // Whether the unit belongs to a player; its player number and the identity
    // of its player object (none for a unit without one).
    virtual bool BelongsToPlayer() const = 0;
    virtual int32_t GetPlayerNumber() const = 0;
    virtual const void* GetPlayerObject() const = 0;
    // This unit counts the other as an enemy.
    virtual bool IsEnemy(const ISenseUnit& other) const = 0;
    // The other unit's player is an ally of this unit's player.
    virtual bool IsAlly(const ISenseUnit& other) const = 0;

    // The unit's perception record; none for a unit without an AI.
    virtual CUnitPerception* GetPerception() = 0;
    // The unit is in combat posture with the observer as its order object.
    virtual bool KeepsEyeOn(const ISenseUnit& observer) const = 0;
    // The observer is this unit's current aggression target.
    virtual bool IsAggressionTarget(const ISenseUnit& observer) const = 0;
    // The unit attacks or casts at the observer (order mode 3 or 4).
    virtual bool AttacksOrCastsAt(const ISenseUnit& observer) const = 0;
    // The unit is set on an ally of the observer's player without having
    // been attacked (an aggression without revenge) and has seen its enemy.
    virtual bool HuntsAlliesOf(const ISenseUnit& observer) const = 0;
    // A delayed event entry has fired.
    virtual void OnDelayedEvent(int32_t value) = 0;

    // The lists of a perception record hold references on their units.
    virtual void AddSenseReference() = 0;
    virtual void ReleaseSenseReference() = 0;
};

// One counted reference to a sense unit.
class CSenseRef {
public:
    CSenseRef() = default;
    explicit CSenseRef(ISenseUnit* unit) : m_unit(unit) {
        if (m_unit) m_unit->AddSenseReference();
    }
    ~CSenseRef() { Reset(); }
    CSenseRef(const CSenseRef& other) : CSenseRef(other.m_unit) {}
    CSenseRef& operator=(const CSenseRef& other) {
        if (this != &other) {
            CSenseRef copy(other);
            std::swap(m_unit, copy.m_unit);
        }
        return *this;
    }
    CSenseRef(CSenseRef&& other) noexcept : m_unit(other.m_unit) { other.m_unit = nullptr; }
    CSenseRef& operator=(CSenseRef&& other) noexcept {
        if (this != &other) {
            Reset();
            m_unit = other.m_unit;
            other.m_unit = nullptr;
        }
        return *this;
    }
    void Reset() {
        if (m_unit) m_unit->ReleaseSenseReference();
        m_unit = nullptr;
    }
    ISenseUnit* Get() const { return m_unit; }
    ISenseUnit* operator->() const { return m_unit; }
    bool operator==(const ISenseUnit* unit) const { return m_unit == unit; }

private:
    ISenseUnit* m_unit = nullptr;
};

// A heard sound (event 0) or an event for the unit's server part, fired when
// its delay runs out.
struct CDelayedSound {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t delay = 0;
    int32_t event = 0;
    std::string text;
};

struct SIgnoredUnit {
    CSenseRef unit;
    int32_t ticks = 0;
};

using SenseList = std::vector<CSenseRef>;
// Where trace lines go; empty while tracing is off.
using SenseTrace = std::function<void(const std::string&)>;
// The unit of a stored object id; none when there is none.
using SenseResolver = std::function<ISenseUnit*(int32_t id)>;

class CUnitPerception {
public:
    // Danger levels the senses set and how they decay per step.
    static constexpr int32_t kHeardLevel = 900;
    static constexpr int32_t kHeardChange = -3;
    static constexpr int32_t kLostEnemyLevel = 1000;
    static constexpr int32_t kLostEnemyChange = -2;
    static constexpr int32_t kDeadAllyLevel = 800;
    static constexpr int32_t kDeadAllyChange = -3;
    // A unit this alarmed hears nothing.
    static constexpr int32_t kDeafLevel = 900;
    // Trace texts longer than this are cut when read from a save.
    static constexpr int32_t kMaxTextLength = 1024;

    void Reset();
    // One step: ignore ticks, delayed sounds, sight, then the danger decay.
    void Step(ISenseUnit& own, class CAISenses& senses);

    bool NoteDangerPoint(const CVector& position, int32_t level, int32_t change);
    // Nothing to be wary of any more: level and change per step 0.
    void CalmDanger() {
        m_dangerLevel = 0;
        m_dangerChange = 0;
    }
    bool IsIgnored(const ISenseUnit& unit) const;
    void Ignore(ISenseUnit& unit, int32_t ticks);
    void Forget(const ISenseUnit& unit);
    void NoticeCorpse(ISenseUnit& own, ISenseUnit& dead, const SenseTrace& trace = {});
    // The first dead ally noticed; the caller owns the reference. The queue
    // must not be empty.
    CSenseRef PopAllyCorpse();
    void ForceSee(ISenseUnit& own, ISenseUnit& attacker, const SenseTrace& trace = {});
    bool IsKnown(const ISenseUnit& own, const ISenseUnit& other) const;
    void GetSeenEnemies(const ISenseUnit& own, std::vector<ISenseUnit*>& out) const;
    void GetEnemiesNear(const ISenseUnit& own, std::vector<ISenseUnit*>& out, const CVector& point, float radius) const;
    ISenseUnit* GetNearestEnemy(const ISenseUnit& own) const;
    // How near the enemies among the candidates are to noticing the unit, by
    // sight, smell, hearing, (unused) and sense life: below 1.0 they notice.
    void GetDetectionRatios(const ISenseUnit& own, const class CAIMap* map, float out[5]) const;

    void AddDelayedSound(const CVector& position, int32_t delay, const std::string& text);
    void AddDelayedEvent(int32_t event, int32_t delay, const std::string& text);
    void DropDelayedEvents();

    // False when the stream ran short; what was read until then is kept.
    // Ids that name no unit are dropped from the lists.
    bool Read(CStream& stream, const SenseResolver& resolve);
    void Write(CStream& stream) const;

    // --- State ---------------------------------------------------------------
    CRingCache& RingCache() { return m_ringCache; }
    float GetDangerX() const { return m_dangerX; }
    float GetDangerY() const { return m_dangerY; }
    int32_t GetDangerLevel() const { return m_dangerLevel; }
    int32_t GetDangerChange() const { return m_dangerChange; }
    int32_t& CandidateCountdown() { return m_candidateCountdown; }
    SenseList& Candidates() { return m_candidates; }
    SenseList& Seen() { return m_seen; }
    SenseList& Corpses() { return m_corpses; }
    SenseList& AllyCorpses() { return m_allyCorpses; }
    const SenseList& Candidates() const { return m_candidates; }
    const SenseList& Seen() const { return m_seen; }
    const SenseList& Corpses() const { return m_corpses; }
    const SenseList& AllyCorpses() const { return m_allyCorpses; }
    const std::vector<SIgnoredUnit>& Ignored() const { return m_ignored; }
    const std::vector<CDelayedSound>& DelayedSounds() const { return m_sounds; }

    static bool Contains(const SenseList& list, const ISenseUnit* unit);
    // Sets the danger point when the level is below the new one.
    void RaiseDanger(const CVector& position, int32_t level, int32_t change);
    // Appends a corpse, and to the ally queue for an ally; traced.
    void AddCorpse(ISenseUnit& own, ISenseUnit& dead, const SenseTrace& trace);

private:
    void StepDelayedSounds(ISenseUnit& own, const SenseTrace& trace);

    CRingCache m_ringCache;
    float m_dangerX = 0.0f;
    float m_dangerY = 0.0f;
    int32_t m_dangerLevel = 0;
    int32_t m_dangerChange = 0;
    int32_t m_candidateCountdown = 0;
    SenseList m_candidates;
    SenseList m_seen;
    SenseList m_corpses;
    SenseList m_allyCorpses;
    std::vector<SIgnoredUnit> m_ignored;
    std::vector<CDelayedSound> m_sounds;
};

// Distance over all three axes.
float SenseDistance(const CVector& a, const CVector& b);
