#pragma once
// The object of a zone that the server owns and the clients mirror: trees,
// buildings, stones, stuff, traps, levers, torches and units all derive from
// it. Beyond a three-dimensional object it has a map-object side part, the
// hit-point summary clients see, its active spell effects, a name and a base
// scale, and its replicated state: every change marks one aspect of a state
// set, from which the player links take full and delta encodings.
#include <cstdint>
#include <string>
#include <vector>

#include "net/update_stream.h"
#include "rpg/hit_point_summary.h"
#include "world/object3d.h"
#include "world/spell_state.h"

class CMapObjectSpecific;
class CUnitBaseRecord;
class CUnitStats;
struct CLockRecord;

class CMapObject : public CObject3D {
public:
    // Flags (the root flags word) of map objects.
    static constexpr uint32_t kDead = 0x1;
    static constexpr uint32_t kDirty = 0x2;
    static constexpr uint32_t kNoShadow = 0x8;
    static constexpr uint32_t kInvisible = 0x10000;
    static constexpr uint32_t kNamed = 0x20000;
    static constexpr uint32_t kStunned = 0x40000;
    static constexpr uint32_t kFlyingNumbers = 0x400000;
    // Aspects of the base class.
    static constexpr int kHitPointsAspect = 0;
    static constexpr int kScaleAspect = 1;
    static constexpr int kPlacementAspect = 2;
    static constexpr int kEffectsAspect = 3;
    static constexpr int kBaseAspectCount = 4;
    // Effect kinds with a meaning here.
    static constexpr uint8_t kEffectStun = 25;
    static constexpr uint8_t kEffectHold = 28;
    static constexpr uint8_t kEffectStrengthen = 29;
    static constexpr uint8_t kEffectWeaken = 30;
    static constexpr uint8_t kEffectEnlarge = 37;
    static constexpr uint8_t kEffectShrink = 38;
    // Strengthen, weaken, enlarge and shrink change the scale.
    static bool IsScaleEffect(int32_t kind);
    // Longest name or model name a saved object may carry.
    static constexpr int32_t kMaxNameLength = 1024;

    CMapObject() = default;
    ~CMapObject() override;

    // Three-dimensional object first, then: no side part, summary cleared,
    // speed factor 1, 4 aspects reset, no change stamp, no effects, update
    // slot 5, default name, base scale zero. Answers 1.
    int Create() override;
    void Destroy() override;
    void Clear() override {}
    // Steps the side part; answers 1.
    int Segment() override;
    // The persistent form. Read refuses a broken or impossible form (the
    // stream's good flag is cleared) and leaves the object as it was.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    // A part of code 71 becomes the map-object side part; others go to the
    // three-dimensional object.
    void SetSpecific(CGameObject* part) override;
    bool HasNoShadow() const override { return (GetFlags() & kInvisible) != 0; }

    // Scale from the base scale and the scale effects; marks aspect 1.
    virtual int UpdateScale();
    // Called after every change of the effects.
    virtual void EffectsChanged() {}
    virtual bool IsNamedObject() const { return (GetFlags() & kNamed) != 0; }
    virtual void ResetScale() { StoreScale(m_baseScale); }
    virtual int QueryPart(int32_t a, int32_t b, int32_t c);
    // The summary from the server part's record; answers 1.
    virtual int UpdateHitPointSummary();
    // Called after the effects changed, with 1 when a scale effect came or went.
    virtual int ScaleEffectChanged(int flag) {
        (void)flag;
        return 1;
    }
    // The hit-point summary of the unit prototype of that name (through the
    // map-object manager's unit builder).
    virtual void SetSummaryFromPrototype(const std::string& name);
    virtual void SetStats(const CUnitStats& stats) { (void)stats; }
    // The server part takes the record (answers 1); any other part answers
    // its class id; without a part, 0.
    virtual int SetHitPointRecord(const CUnitBaseRecord& record);
    // The world server calls it once after making the object.
    virtual void Created() {}
    // Whether a unit may work the object with its science skill.
    virtual int IsUsable() { return 0; }
    virtual int GetFlagA() { return 0; }
    virtual int32_t GetKeyId() { return -123; }
    virtual bool Use(const CLockRecord& opener, CMapObject* unit);
    virtual int CanUse(const CLockRecord& opener) {
        (void)opener;
        return 0;
    }
    virtual bool GetFlagB() { return true; }
    // The points where a unit stands to work the object.
    virtual void GetUsePoints(std::vector<CVector>& out, float distance) {
        (void)distance;
        out.clear();
    }
    // Adds an active effect, marks aspect 3; answers UpdateScale for a scale
    // effect, else 0.
    virtual int AddEffect(const CSpellState& effect);
    // Carried particle effects keep their name from the three-dimensional object.
    using CObject3D::AddEffect;
    virtual void StunChanged(int on) { (void)on; }
    virtual void SetPartState(int32_t state);
    // The centre of the box above the ground.
    virtual CVector GetTopPosition();
    // The point a unit's hand holds (what it shoots and casts from); the
    // middle of the bounds for other objects.
    virtual CVector GetHandPosition() { return Position() + GetBoundsCentre(); }
    // Replication, in aspect order. WriteAspects writes every selected aspect;
    // ReadAspects decodes a received block into pending values (false: the
    // block is short or impossible, nothing changes) and ApplyAspects makes
    // them the object's state. Derived classes extend all three.
    virtual void WriteAspects();
    virtual bool ReadAspects(int delta);
    virtual void ApplyAspects(int delta);
    virtual void SetHeightAboveGround(float height);
    virtual CVector GetPosition(float time) {
        (void)time;
        return Position();
    }
    virtual CVector GetDeadPosition() { return Position(); }
    virtual int GetSecondUnitFlag() { return 0; }
    virtual bool IsDead() const;
    virtual void OnObjectGone(CGameObject* object) { (void)object; }
    virtual void OnHook() {}
    virtual void HitPointsChanged() {}
    virtual float GetSpeed() { return 0.0f; }
    virtual float GetRadius() { return 0.75f; }
    // Whether laying or lifting the object's spans on the AI map refreshes
    // the map's block graph around them.
    virtual bool RefreshesBlockGraph() const { return true; }

    // Sets the aspect's bit (0 .. 15; others only make the object dirty) and
    // the dirty flag; a registered object of a world takes the world's frame
    // as its change stamp.
    void MarkChanged(int aspect);
    // The current state becomes the baseline of every aspect.
    void FlushState();
    // Codes the pending aspects against the baseline (output A, all aspects
    // changed since the full flush) and the previous frame (output B).
    void FlushStateDelta();
    // The whole current state, every value coded in full, for a copy made
    // now (GetStateSet().GetOutputWhole()). Output A is coded against this
    // side's baseline, which a copy made later does not share once the
    // object was set up or changed before its full flush.
    void WriteWholeState();
    // Applies one received block (delta 0: against the baseline, 1: against
    // the previous frame). 0, with the object unchanged, when the block is
    // short, names aspects the object lacks or carries impossible values.
    int ReadState(int delta, CMemoryStream& input);

    // Units keep a personal name of their own instead.
    virtual void SetName(const std::string& name) { m_name = name; }
    const std::string& GetObjectName() const { return m_name; }
    // 0 gives state 0, 1 state 1, anything else 2.
    void SetQuestState(float value);
    int HasEffect(int32_t kind) const;
    // The largest value among the effects of the kind, at least 0.
    float GetEffectValue(int32_t kind) const;
    int ClearEffects();
    void ClearAbsorptions();
    int IsStunned() const { return (GetFlags() & kStunned) != 0 ? 1 : 0; }
    int RefreshSidePart();

    CMapObjectSpecific* GetMapSpecific() const { return m_mapSpecific; }
    CHitPointSummary& GetSummary() { return m_summary; }
    const CHitPointSummary& GetSummary() const { return m_summary; }
    std::vector<CSpellState>& GetEffects() { return m_effects; }
    const std::vector<CSpellState>& GetEffects() const { return m_effects; }
    const CVector& GetBaseScale() const { return m_baseScale; }
    void SetBaseScale(const CVector& scale) { m_baseScale = scale; }
    // Sets the current scale as it is (no figures rebuilt, nothing marked).
    void SetCurrentScale(const CVector& scale) { StoreScale(scale); }
    float GetSpeedFactor() const { return m_speedFactor; }
    void SetSpeedFactor(float factor) { m_speedFactor = factor; }
    int32_t GetUpdateSlot() const { return m_updateSlot; }
    void SetUpdateSlot(int32_t slot) { m_updateSlot = slot; }
    int32_t GetLastChange() const { return m_lastChange; }
    int32_t& ActionWord() { return m_actionWord; }
    int32_t& ActionTarget() { return m_actionTarget; }
    CUpdateStreamSet& GetStateSet() { return m_state; }
    int GetAspectCount() const { return m_aspectCount; }

protected:
    // The persistent form in two steps, so that a derived class that reads
    // its own fields after these can refuse the whole record: ReadPendingForm
    // reads into a pending copy (false: broken, the stream's good flag
    // cleared), CommitPendingForm applies it.
    bool ReadPendingForm(CStream& stream);
    void CommitPendingForm();

    // The aspects the object replicates (its state set's size).
    void SetAspectCount(int count) { m_aspectCount = count; }
    // The stream a received block is being read from (set during ReadState).
    CStream* GetReadInput() const { return m_readInput; }

    // The values of a received block between ReadAspects and ApplyAspects.
    struct ReceivedAspects {
        uint16_t mask = 0;
        CHitPointSummary summary;
        CVector scale;
        uint8_t noShadow = 0;
        CVector position;
        CQuaternion orientation;
        std::vector<CSpellState> effects;
    };
    const ReceivedAspects& GetReceived() const { return m_received; }

private:
    void ReleaseMapSpecific();
    // Effects of a kind left among the active ones.
    int CountEffects(int32_t kind) const;

    CMapObjectSpecific* m_mapSpecific = nullptr;
    int32_t m_updateSlot = 5;
    float m_speedFactor = 1.0f;
    CHitPointSummary m_summary;
    std::vector<CSpellState> m_effects;
    std::string m_name;
    CVector m_baseScale;
    int32_t m_actionWord = -1;
    int32_t m_actionTarget = -1;
    int32_t m_lastChange = -1;
    CUpdateStreamSet m_state;
    int m_aspectCount = kBaseAspectCount;
    CStream* m_readInput = nullptr;
    ReceivedAspects m_received;
    struct SavedForm {
        float speedFactor = 1.0f;
        CVector position;
        CQuaternion orientation;
        std::string model;
        CVector scale;
        std::vector<CSpellState> effects;
        uint32_t flags = 0;
        std::string name;
        CVector baseScale;
    };
    SavedForm m_pending;
};
