// The world server's spells and alarms: choosing the targets of a cast,
// launching spell visuals, and the five alarms of a zone.
#include <algorithm>
#include <cmath>

#include "ai/unit_ai.h"
#include "party/player.h"
#include "rpg/spell.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/map_object.h"
#include "world/map_object_kinds.h"
#include "units/mob_file.h"
#include "world/trap_objects.h"
#include "units/zone_objects.h"

namespace {

// Bits of a spell's flag word.
constexpr uint32_t kAreaFlags = 0xFFFF;
// LaunchSpellVisual drops the caster for these spells, so their visual has none and nobody is
// provoked.
constexpr uint32_t kWithoutCaster = 0x20000000;
// Read only together with kWithoutCaster: it holds back the launch made before candidates are
// gathered.
constexpr uint32_t kNoFirstTarget = 0x20000;
// Objects that hostile spells have touched.
constexpr uint32_t kProvokedFlag = 0x80000;
// The visual starts this far above the surface.
constexpr float kVisualLift = 0.3f;

// Gives null for a null unit as well as for one whose specific part is not a CUnitServer, so
// callers test only the result.
CUnitServer* PartOf(CUnit* unit) { return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr; }

// Spells cast elsewhere (by their own items or skills), never by a cast here.
bool IsCastElsewhere(uint32_t prototype) { return prototype == 21 || prototype == 27 || prototype == 36; }

// Hostile spells: their targets turn on the caster.
bool IsHostile(uint32_t prototype) {
    switch (prototype) {
    case 19: case 25: case 30: case 32: case 34: case 38: return true;
    default: return false;
    }
}

// The square root is left out because only the order of distances matters: an offset of (3, 4, 0)
// gives 25.
float DistanceSquared(const CVector& a, const CVector& b) {
    const CVector d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

// ---------------------------------------------------------------- casting

void CWorldServer::CastSpell(CSpell& spell, CUnit& caster, const CVector& origin, CGameObject* target,
                             const CVector& aim) {
    CastSpellFrom(&spell, &caster, origin, target, aim, 0);
}

// With no caster, the game mode check and the knowledge, perception and sight tests are passed
// over, and units are gathered around the source.
void CWorldServer::CastSpell(CSpell* spell, const CVector& source, CMapObject* target, const CVector& aim) {
    CastSpellFrom(spell, nullptr, source, target, aim, 0);
}

void CWorldServer::CastSpellFrom(CSpell* spell, CUnit* caster, const CVector& source, CGameObject* target,
                                 const CVector& aim, int32_t extra) {
    // Only a cast with a caster is bound to the zone game mode.
    if (!spell || (caster && m_gameMode != kGameZone)) return;
    if (IsCastElsewhere(spell->GetPrototypeIndex())) return;
    const uint32_t flags = spell->GetSpellFlags();
    int32_t remaining = spell->GetTargets();
    // A spell for a single target goes straight to what was aimed at, which may be a bare point
    // with no target. None of the candidate tests below apply to it.
    if ((flags & kAreaFlags) == 0 && remaining <= 1) {
        LaunchSpellVisual(*spell, target, aim, caster, source, extra);
        return;
    }
    // This launch uses up one of the spell's targets: with 3 allowed, 2 remain for the loop, and
    // with 1 the loop does not run.
    if ((flags & kWithoutCaster) && !(flags & kNoFirstTarget)) {
        LaunchSpellVisual(*spell, target, aim, caster, source, extra);
        --remaining;
    }

    std::vector<CMapObject*> candidates;
    // The radius is measured from the caster, or from the source without one, and not from the aim
    // point.
    CollectUnits(caster ? caster->Position() : source, spell->State().radius, candidates);
    // The unit aimed at is hit first, wherever it stands.
    auto* aimed = dynamic_cast<CUnit*>(target);
    // Erasing before inserting keeps the aimed unit from being listed twice when it also stands
    // within the radius.
    if (aimed) {
        candidates.erase(std::remove(candidates.begin(), candidates.end(), aimed), candidates.end());
        candidates.insert(candidates.begin(), aimed);
    }

    CUnitServer* casterPart = PartOf(caster);
    // Each pass takes one candidate out of the list, but only a launch lowers the count, so a
    // rejected candidate does not cost the spell a target.
    while (remaining > 0 && !candidates.empty()) {
        auto chosen = candidates.end();
        if (aimed) chosen = std::find(candidates.begin(), candidates.end(), aimed);
        if (chosen == candidates.end()) {
            float best = 0.0f;
            for (auto it = candidates.begin(); it != candidates.end();) {
                if ((*it)->IsDead()) {
                    it = candidates.erase(it);
                    continue;
                }
                const float d = DistanceSquared((*it)->Position(), aim);
                if (chosen == candidates.end() || d < best) {
                    chosen = it;
                    best = d;
                }
                ++it;
            }
            if (chosen == candidates.end()) break;
        }
        CMapObject* candidate = *chosen;
        candidates.erase(chosen);
        // Once the aimed unit has had its turn, later passes choose by distance to the aim point.
        if (candidate == aimed) aimed = nullptr;
        // The aimed unit is picked without the distance scan, so its death has to be tested here.
        if (candidate->IsDead()) continue;
        auto* unit = dynamic_cast<CUnit*>(candidate);
        if (caster && caster->HasPlayer()) {
            // A player's spell touches only what that player's client was
            // told of; a player without a link has been told of nothing.
            if (!IsObjectKnown(caster->GetPlayer(), candidate))
                continue;
        } else if (caster && unit) {
            // A caster without a player needs to perceive a unit or be allied with its owner, so
            // allies can be reached unperceived. Candidates that are not units skip this test.
            const bool perceived = casterPart && casterPart->GetAI().Perceives(*unit);
            const bool allied =
                m_relations.GetRelation(caster->GetPlayerNumber(), unit->GetPlayerNumber()) == CPlayerRelations::kAlly;
            if (!perceived && !allied) continue;
        }
        if (caster && casterPart &&
            !casterPart->CanSeeForSpell(*spell, caster, caster->Position(), unit, candidate->Position()))
            continue;
        if (!spell->IsValidTarget(caster, candidate)) continue;
        LaunchSpellVisual(*spell, candidate, candidate->Position(), caster, source, extra);
        --remaining;
    }
}

void CWorldServer::LaunchSpellVisual(CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                                     const CVector& source, int32_t extra) {
    // The start is read before the caster may be dropped below, so a visual without a caster still
    // begins where the caster stands.
    CVector start = caster ? caster->Position() : source;
    if (spell.GetSpellFlags() & kWithoutCaster) caster = nullptr;
    // The start's own height is replaced: over a surface at 12.0 the visual starts at 12.3.
    start.z = GetSurfaceHeight(start.x, start.y) + kVisualLift;
    CVector at = point;
    // A placed target's current position overrides the point passed in, which counts only for a
    // cast at bare ground.
    if (auto* placed = dynamic_cast<CMapObject*>(target)) at = placed->Position();
    if (m_spellVisuals) m_spellVisuals->Launch(*this, spell, target, at, caster, start, extra);
    auto* victim = dynamic_cast<CUnit*>(target);
    // Runs whether or not a visual was launched, but needs a caster that was not dropped above and
    // a unit as target.
    if (caster && victim && IsHostile(spell.GetPrototypeIndex())) {
        if (CUnitServer* part = PartOf(caster)) part->GetAI().OnAttacked(*victim);
        m_relations.Provoke(caster, victim);
        caster->SetFlags(caster->GetFlags() | kProvokedFlag);
        victim->SetFlags(victim->GetFlags() | kProvokedFlag);
    }
}

// ---------------------------------------------------------------- traps

int32_t CWorldServer::PlaceSpellTrap(CUnit& unit) {
    // The same record a zone file gives a trap, on the ground under the unit.
    CMobObject record(kMobEntryServer);
    record.kind = kMobTrap;
    record.model = "st.tr.130";
    record.primaryTexture = "unhuma";
    record.position = CVector(unit.Position().x, unit.Position().y, 0.0f);
    CMapObject* made = MakeZoneObject(*this, record, GetRelations().GetHostileMask(record.playerNumber));
    // Both failures return -1, so a caller can tell them from a trap's key. An object of another
    // kind has not been filed with the server yet, and is let go by taking and dropping a
    // reference.
    if (!made) return -1;
    auto* trap = dynamic_cast<CTrapObject*>(made);
    if (!trap) {
        made->AddRef();
        made->Release();
        return -1;
    }
    // The placer stands on it: it waits until the spot is clear.
    trap->Arm();
    AddObject(trap);
    AddToGrid(trap);
    return trap->GetKey();
}

void CWorldServer::PlaceTrap(CItem& item, CUnit& unit) {
    (void)item;
    PlaceSpellTrap(unit);
}

// ---------------------------------------------------------------- alarms

void CWorldServer::InvokeAlarm(int32_t alarm, const CVector& position, bool forced) {
    // Script or caller numbers outside the slots are ignored.
    if (alarm < 0 || alarm >= static_cast<int32_t>(m_alarms.size())) return;
    SAlarmSlot& slot = m_alarms[static_cast<size_t>(alarm)];
    // An alarm already active keeps its first point and tick unless it is forced.
    if (slot.active && !forced) return;
    // Forcing alarm 0 resets the other alarms too: if 2 was active, only 0 is active afterwards.
    if (alarm == 0 && forced) m_alarms = {};
    slot.active = 1;
    slot.tick = GetTick();
    slot.x = position.x;
    slot.y = position.y;
    std::vector<CUnit*> alerted;
    for (auto& [key, object] : m_objects) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->HasPlayer()) continue;
        auto* host = PartOf(unit) ? dynamic_cast<CUnitAIHost*>(&PartOf(unit)->GetAI()) : nullptr;
        if (!host) continue;
        // The alarm number is also the index of the behaviour setup the unit switches to. Units
        // led by players were passed over above.
        host->AI().SwitchToSetup(alarm);
        if (host->AI().IsAlerted()) alerted.push_back(unit);
    }
    // Units are started only once all have switched setups and the walk over m_objects has ended.
    for (CUnit* unit : alerted) StartUnit(*unit);
}

// On false, out is left untouched. The slot stores only x and y, so the height given back is 0.
bool CWorldServer::GetAlarmPoint(int32_t alarm, CVector& out) {
    if (alarm < 0 || alarm >= static_cast<int32_t>(m_alarms.size())) return false;
    const SAlarmSlot& slot = m_alarms[static_cast<size_t>(alarm)];
    if (!slot.active) return false;
    out = CVector(slot.x, slot.y, 0.0f);
    return true;
}
