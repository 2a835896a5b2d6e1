#pragma once
// Traps of a zone. A trap (kind 0x3010) is set on the ground by a unit and
// fires a world script when a unit steps on it; a magic trap (kind 59) casts
// a spell at the units that enter its trigger circles, once per entry or
// periodically while targets are present. Both act only in the world server.
#include <cstdint>
#include <string>
#include <vector>

#include "world/map_object.h"
#include "world/object_ref.h"

class CSpell;
class IZoneServices;

class CTrapObject : public CMapObject {
public:
    static constexpr int32_t kClassId = 85;
    static constexpr uint32_t kArmed = 0x80000;
    static constexpr uint32_t kFreshlyPlaced = 0x100000;
    // Units nearer than this (on the ground) spring the trap.
    static constexpr float kTriggerRadius = 1.0f;

    // The map object's Create; the trap is never hidden.
    int Create() override;
    // Steps the side part; an armed trap in the server fires when a unit
    // stands on it. A freshly placed trap waits until its spot is clear, so
    // that the unit that placed it can step off; from then on any unit, its
    // placer too, springs it. Answers 0.
    int Segment() override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CTrapObject"; }
    int32_t GetClassId() const override { return kClassId; }

    bool IsNamedObject() const override { return true; }
    int IsUsable() override { return 1; }
    // Anybody disarms an armed trap.
    bool Use(const CLockRecord& opener, CMapObject* unit) override;
    int CanUse(const CLockRecord& opener) override;

    // Armed and freshly placed: the world server places a trap this way.
    void Arm() { SetFlags(GetFlags() | kArmed | kFreshlyPlaced); }
    bool IsArmed() const { return (GetFlags() & kArmed) != 0; }

private:
    // Kept in saves only; nothing reads it.
    int32_t m_savedWord = 0;
};

// The trigger circle and the fixed ground target of a magic trap.
struct CTrapArea {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
    bool operator==(const CTrapArea&) const = default;
};
struct CTrapPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const CTrapPoint&) const = default;
};

// What a zone file gives a magic trap.
struct CMagicTrapBlock {
    // Bit n: the units of side n are targets.
    int32_t targetMask = -1;
    std::string spellName;
    CVector position;
    std::vector<CTrapArea> areas;
    std::vector<CTrapPoint> fixedTargets;
    // 0 or less: cast when a unit enters; above 0: every period steps.
    int32_t period = 15;
    uint8_t singleTarget = 0;
};

class CMagicTrapObject : public CMapObject {
public:
    static constexpr int32_t kClassId = 97;
    static constexpr uint32_t kArmed = 0x80000;
    // The spell flag that makes a trap cast at units even where it has fixed
    // ground targets.
    static constexpr uint32_t kUnitTargetSpell = 0x10000000;
    // Longest lists a saved trap may carry.
    static constexpr int32_t kMaxSavedCount = 1 << 20;

    ~CMagicTrapObject() override;
    // The map object's Create; everybody a target; armed and hidden; no
    // spell, areas, targets or units inside; period, countdown, single 0.
    int Create() override;
    void Destroy() override;
    int Segment() override;
    // The persistent form; Read refuses a broken form whole.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CMagicTrapObject"; }
    int32_t GetClassId() const override { return kClassId; }
    bool IsNamedObject() const override { return true; }

    // From the zone record: the spell is made through the world's spell
    // manager; an unknown spell leaves the trap without one (it never casts).
    void Setup(const CMagicTrapBlock& block);

    int32_t GetTargetMask() const { return m_targetMask; }
    CSpell* GetSpell() const { return m_spell; }
    const std::vector<CTrapArea>& GetAreas() const { return m_areas; }
    const std::vector<CTrapPoint>& GetFixedTargets() const { return m_fixedTargets; }
    const std::vector<CObjectRef>& GetInside() const { return m_inside; }
    int32_t GetPeriod() const { return m_period; }
    int32_t GetCountdown() const { return m_countdown; }
    bool IsSingleTarget() const { return m_singleTarget != 0; }

private:
    void Clear() override;
    void SetSpell(CSpell* spell);
    // The living units of the target sides in each area, in area order (a
    // unit in two areas is listed twice).
    void CollectTargets(IZoneServices& zone, std::vector<CMapObject*>& out) const;
    bool IsInsideAnArea(const CMapObject& unit) const;
    void Cast(IZoneServices& zone, std::vector<CMapObject*>& targets);

    int32_t m_targetMask = -1;
    CSpell* m_spell = nullptr;  // counted
    std::vector<CTrapArea> m_areas;
    std::vector<CTrapPoint> m_fixedTargets;
    std::vector<CObjectRef> m_inside;
    int32_t m_period = 0;
    int32_t m_countdown = 0;
    int32_t m_singleTarget = 0;
};
