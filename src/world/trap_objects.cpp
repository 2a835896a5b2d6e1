/*
 * Runs the two kinds of trap step by step in the world server. The simple trap waits for its spot
 * to clear, fires one world script at the first unit found afterwards and disarms itself. The
 * magic trap gathers living units of the target sides from its circles and passes them to Cast,
 * either whenever its countdown has run out or just for units that were not inside before. Both
 * read a saved form completely before committing it, so a broken stream does not leave a trap half
 * loaded.
 */
#include "world/trap_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "core/stream.h"
#include "rpg/spell.h"
#include "rpg/spell_manager.h"
#include "rpg/named_items.h"
#include "rpg/unit_rules.h"
#include "world/map_object_manager.h"
#include "world/player_relations.h"
#include "world/world.h"
#include "world/zone_services.h"

namespace {

// The zone services of the object's world when that world is the server.
IZoneServices* ServerZone(CMapObject& object) {
    CWorld* world = object.GetWorld();
    // The result is null without a world, in a client, and in a world that does not offer the zone
    // services; the Segment methods then do nothing beyond the base step.
    return world && world->IsServer() ? dynamic_cast<IZoneServices*>(world) : nullptr;
}

float GroundDistanceSquared(const CVector& a, float x, float y) {
    // Height is left out, so a unit above or below a circle's centre counts as if it stood level
    // with it.
    const float dx = a.x - x;
    const float dy = a.y - y;
    return dx * dx + dy * dy;
}

bool IsFinite(float v) { return std::isfinite(v); }

} // namespace

// ---------------------------------------------------------------- trap

int CTrapObject::Create() {
    CMapObject::Create();
    SetFlags(GetFlags() & ~kHidden);
    m_savedWord = 0;
    return 1;
}

int CTrapObject::Segment() {
    CMapObject::Segment();
    // The side part has been stepped by now, so a disarmed trap still gets its base step.
    if (!IsArmed()) return 0;
    IZoneServices* zone = ServerZone(*this);
    if (!zone) return 0;
    std::vector<CMapObject*> units;
    zone->CollectUnits(Position(), kTriggerRadius, units);
    if (GetFlags() & kFreshlyPlaced) {
        // The step that finds the spot clear only drops the flag. The trap can fire from the next
        // step on, and until then a unit standing there holds it back.
        if (units.empty()) SetFlags(GetFlags() & ~kFreshlyPlaced);
        return 0;
    }
    if (units.empty()) return 0;
    const CVector& at = Position();
    char text[256];
    std::snprintf(text, sizeof text, "Worldscript( CreateParticleSource( 100, %g, %g, %g, 1, \"Mushroom\"))",
                  static_cast<double>(at.x), static_cast<double>(at.y),
                  static_cast<double>(GetWorld()->GetSurfaceHeight(at.x, at.y)));
    zone->RunWorldScript(text);
    // Disarming makes the trap fire once; without it the script would run on every step while a
    // unit stands there.
    SetFlags(GetFlags() & ~kArmed);
    return 0;
}

bool CTrapObject::Use(const CLockRecord& opener, CMapObject*) {
    // Using an armed trap disarms it without running the script. A trap that is already disarmed
    // answers false, even though CanUse does not look at the armed flag.
    if (!IsArmed() || !AlwaysUsable(opener)) return false;
    SetFlags(GetFlags() & ~kArmed);
    return true;
}

int CTrapObject::CanUse(const CLockRecord& opener) { return AlwaysUsable(opener); }

void CTrapObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    stream.WriteInt32(m_savedWord);
}

void CTrapObject::Read(CStream& stream) {
    if (!ReadPendingForm(stream)) return;
    const int32_t word = stream.ReadInt32();
    if (!stream.IsGood()) return;
    // The base form is taken over only once the trap's own word has been read, so a short stream
    // changes neither part.
    CommitPendingForm();
    m_savedWord = word;
}

// ---------------------------------------------------------------- magic trap

CMagicTrapObject::~CMagicTrapObject() { Clear(); }

void CMagicTrapObject::Clear() {
    SetSpell(nullptr);
    m_areas.clear();
    m_fixedTargets.clear();
    // The references are reset before the list is emptied, here and in Read.
    ResetObjectRefs(m_inside);
    m_inside.clear();
}

void CMagicTrapObject::SetSpell(CSpell* spell) {
    if (spell == m_spell) return;
    // The new spell is counted before the old one is released, and setting the same spell again
    // leaves its count alone.
    if (spell) spell->AddRef();
    if (CSpell* old = std::exchange(m_spell, spell)) old->Release();
}

int CMagicTrapObject::Create() {
    CMapObject::Create();
    // All 32 bits are set, so every side from 0 to 31 is a target.
    m_targetMask = -1;
    SetFlags(GetFlags() | kArmed | kHidden);
    Clear();
    m_period = 0;
    m_countdown = 0;
    m_singleTarget = 0;
    return 1;
}

void CMagicTrapObject::Destroy() {
    Clear();
    CMapObject::Destroy();
}

void CMagicTrapObject::Setup(const CMagicTrapBlock& block) {
    m_targetMask = block.targetMask;
    CWorld* world = GetWorld();
    CSpell* spell = world ? MakeNamedSpell(world->GetSpellManager(), block.spellName) : nullptr;
    SetSpell(spell);
    if (!spell && !block.spellName.empty())
        TraceWarning("CMagicTrapObject::Setup.\n Unknown spell \"%s\": the trap never casts.\n", block.spellName.c_str());
    Position() = block.position;
    m_areas = block.areas;
    m_fixedTargets = block.fixedTargets;
    m_period = block.period;
    // A countdown of 0 lets a periodic trap cast on the first step that finds a target, instead of
    // after a full period.
    m_countdown = 0;
    m_singleTarget = block.singleTarget != 0 ? 1 : 0;
}

bool CMagicTrapObject::IsInsideAnArea(const CMapObject& unit) const {
    // The edge is outside: with radius 3 around (10, 10), a unit at (12, 12) gives 4 + 4 = 8 < 9
    // and is inside, while (13, 10) gives 9 and is not. The test for a positive radius is needed
    // because squaring would turn -3 into 9.
    for (const CTrapArea& area : m_areas)
        if (GroundDistanceSquared(unit.Position(), area.x, area.y) < area.radius * area.radius && area.radius > 0.0f)
            return true;
    return false;
}

void CMagicTrapObject::CollectTargets(IZoneServices& zone, std::vector<CMapObject*>& out) const {
    out.clear();
    std::vector<CMapObject*> found;
    for (const CTrapArea& area : m_areas) {
        found.clear();
        zone.CollectUnits(CVector(area.x, area.y, 0.0f), area.radius, found);
        for (CMapObject* object : found) {
            // A unit is the object that stands on a side.
            auto* unit = dynamic_cast<IRelationUnit*>(object);
            if (!unit || object->IsDead()) continue;
            const int32_t side = unit->GetPlayerNumber();
            // The range test comes before the shift, since shifting a 32-bit value by 32 or more,
            // or by a negative count, is undefined. With a mask of 5 (binary 101), sides 0 and 2
            // pass and side 1 does not.
            if (side < 0 || side > 31 || ((static_cast<uint32_t>(m_targetMask) >> side) & 1u) == 0) continue;
            out.push_back(object);
        }
    }
}

void CMagicTrapObject::Cast(IZoneServices& zone, std::vector<CMapObject*>& targets) {
    // Returning here leaves the countdown alone, so a periodic trap that found nobody stays ready
    // and casts as soon as a target appears.
    if (targets.empty() || !m_spell) return;
    const CVector& at = Position();
    // The trap's own z counts as height above the ground: with the surface at 4 and z at 1.5, the
    // spell starts at 5.5.
    const CVector source(at.x, at.y, GetWorld()->GetSurfaceHeight(at.x, at.y) + at.z);
    // With fixed targets the units only trigger the cast: each point gets one spell, however many
    // units are present, and the single target setting plays no part.
    if ((m_spell->GetSpellFlags() & kUnitTargetSpell) == 0 && !m_fixedTargets.empty()) {
        for (const CTrapPoint& point : m_fixedTargets)
            zone.CastSpell(m_spell, source, nullptr, CVector(point.x, point.y, 0.0f));
    } else {
        if (m_singleTarget) {
            // The comparison is strict, so of two units equally near the earlier one in the list
            // is kept.
            CMapObject* nearest = targets.front();
            for (CMapObject* unit : targets)
                if ((unit->Position() - at).LengthSquared() < (nearest->Position() - at).LengthSquared()) nearest = unit;
            targets.assign(1, nearest);
        }
        for (CMapObject* unit : targets) zone.CastSpell(m_spell, source, unit, unit->Position());
    }
    m_countdown = m_period;
}

int CMagicTrapObject::Segment() {
    CMapObject::Segment();
    IZoneServices* zone = ServerZone(*this);
    if (!zone || !m_spell) return 1;
    const bool armed = (GetFlags() & kArmed) != 0;
    std::vector<CMapObject*> targets;
    if (m_period > 0) {
        // The countdown runs on while the trap is disarmed. With a period of 15, a cast sets it to
        // 15, the next step makes it 14, and the fifteenth step brings it to 0 and casts again.
        if (m_countdown > 0) --m_countdown;
        if (m_countdown < 1 && armed) {
            CollectTargets(*zone, targets);
            Cast(*zone, targets);
        }
        return 1;
    }
    // Entry tracking: a unit is cast at when it enters, and again only after
    // it has left every area (or died) and come back.
    std::erase_if(m_inside, [&](const CObjectRef& ref) {
        auto* unit = dynamic_cast<CMapObject*>(ref.Get());
        return !unit || unit->IsDead() || !IsInsideAnArea(*unit);
    });
    // Departures are handled before this test, so units that leave a disarmed trap are forgotten.
    // Arrivals are not noted while it is disarmed, so units standing inside when it is armed again
    // count as newcomers.
    if (!armed) return 1;
    CollectTargets(*zone, targets);
    std::vector<CMapObject*> newcomers;
    for (CMapObject* unit : targets) {
        const bool known = std::any_of(m_inside.begin(), m_inside.end(),
                                       [&](const CObjectRef& ref) { return ref.Get() == unit; });
        if (known) continue;
        // Recording the unit inside the loop also handles overlapping areas: its second listing is
        // already known and brings no second cast.
        m_inside.emplace_back().Assign(unit);
        newcomers.push_back(unit);
    }
    Cast(*zone, newcomers);
    return 1;
}

void CMagicTrapObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    // A key of -1 stands for no spell, and Read does not look it up.
    stream.WriteInt32(m_spell ? m_spell->GetKey() : -1);
    stream.WriteInt32(static_cast<int32_t>(m_areas.size()));
    for (const CTrapArea& area : m_areas) {
        stream.WriteFloat(area.x);
        stream.WriteFloat(area.y);
        stream.WriteFloat(area.radius);
    }
    stream.WriteInt32(static_cast<int32_t>(m_inside.size()));
    for (const CObjectRef& ref : m_inside) ref.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(m_fixedTargets.size()));
    for (const CTrapPoint& point : m_fixedTargets) {
        stream.WriteFloat(point.x);
        stream.WriteFloat(point.y);
    }
    stream.WriteInt32(m_period);
    stream.WriteInt32(m_countdown);
    stream.WriteInt32(m_singleTarget);
    stream.WriteInt32(m_targetMask);
}

void CMagicTrapObject::Read(CStream& stream) {
    if (!ReadPendingForm(stream)) return;
    auto refuse = [&] { stream.SetGood(false); };
    // A count is trusted only as far as the bytes left can hold its records.
    auto readCount = [&](int32_t recordSize, int32_t& count) {
        // Dividing the remaining bytes avoids an overflowing product and bounds the allocation
        // that follows: with 30 bytes left and records of 12, at most 2 are accepted and a count
        // of 3 is refused.
        count = stream.ReadInt32();
        return stream.IsGood() && count >= 0 && count <= kMaxSavedCount && count <= stream.GetRemaining() / recordSize;
    };
    const int32_t spellKey = stream.ReadInt32();
    int32_t count = 0;
    if (!readCount(12, count)) return refuse();
    std::vector<CTrapArea> areas(static_cast<size_t>(count));
    for (CTrapArea& area : areas) {
        area.x = stream.ReadFloat();
        area.y = stream.ReadFloat();
        area.radius = stream.ReadFloat();
        if (!IsFinite(area.x) || !IsFinite(area.y) || !IsFinite(area.radius)) return refuse();
    }
    // The units inside are kept as bare keys for now; they are looked up only after the whole form
    // has proved readable.
    if (!readCount(4, count)) return refuse();
    std::vector<int32_t> insideKeys(static_cast<size_t>(count));
    for (int32_t& key : insideKeys) key = stream.ReadInt32();
    if (!readCount(8, count)) return refuse();
    std::vector<CTrapPoint> points(static_cast<size_t>(count));
    for (CTrapPoint& point : points) {
        point.x = stream.ReadFloat();
        point.y = stream.ReadFloat();
        if (!IsFinite(point.x) || !IsFinite(point.y)) return refuse();
    }
    const int32_t period = stream.ReadInt32();
    const int32_t countdown = stream.ReadInt32();
    const int32_t single = stream.ReadInt32();
    const int32_t mask = stream.ReadInt32();
    if (!stream.IsGood()) return refuse();

    // Nothing below refuses the form any more, so the base part and the trap's own fields change
    // together.
    CommitPendingForm();
    CWorld* world = GetWorld();
    CSpellManager* spells = world ? world->GetSpellManager() : nullptr;
    // The spell is found by key among those the manager already holds, so they have to be loaded
    // before the trap. A key that finds no spell leaves the trap without one.
    SetSpell(spells && spellKey != -1 ? dynamic_cast<CSpell*>(spells->FindInstance(spellKey)) : nullptr);
    m_areas = std::move(areas);
    ResetObjectRefs(m_inside);
    m_inside.clear();
    CMapObjectManager* objects = world ? world->GetMapObjectManager() : nullptr;
    // Keys that find no object are dropped. Such a unit would count as a newcomer if it is met in
    // an area later.
    for (int32_t key : insideKeys)
        if (CGameObject* unit = objects && key != -1 ? objects->FindInstance(key) : nullptr) m_inside.emplace_back().Assign(unit);
    m_fixedTargets = std::move(points);
    m_period = period;
    m_countdown = countdown;
    m_singleTarget = single;
    m_targetMask = mask;
}
