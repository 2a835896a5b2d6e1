// What a spell visual does at its start, in flight and at its end, by the
// type of its spell.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/ai_map.h"
#include "net/player_link.h"
#include "party/player.h"
#include "server/spell_visual.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/world_effects.h"

namespace {

// Particle types the visuals make.
constexpr int32_t kFireBall = 0x2000;
constexpr int32_t kFireBlast = 0x2002;
constexpr int32_t kHealing = 0x2006;
constexpr int32_t kPoisonFog = 0x2007;
constexpr int32_t kGeyser = 0x2009;
constexpr int32_t kNuke = 0x200c;
constexpr int32_t kFireWall = 0x2010;
constexpr int32_t kFireArrow = 0x2011;
constexpr int32_t kAcidRay = 0x2012;
constexpr int32_t kLink = 0x2014;
constexpr int32_t kClayRing = 0x2018;
constexpr int32_t kTeleport = 0x2019;
constexpr int32_t kLightningBlast = 0x2030;
constexpr int32_t kFireStar = 0x2041;
constexpr int32_t kAcidStar = 0x2042;
constexpr int32_t kRikArrowSmoke = 0x204e;

// Caster events.
constexpr int32_t kEventCannotStand = 16;
constexpr int32_t kEventLinkRefused = 24;
constexpr int32_t kEventLinkBroken = 25;
constexpr int32_t kEventCharmFailed = 26;

// The lingering lights and sounds of an ended spell run out here.
constexpr int32_t kLingerEnd = -80;

// Stands in wherever an effect, sound or light takes a velocity but stays where it was made.
const CVector kStill;

// Across the line of cast, half as long as the radius: d = to - from (along
// y when the two stand one above the other).
CVector AcrossVector(const CVector& from, const CVector& to, float radius) {
    // Turns the line of cast by a quarter turn in the plane. The heights play no part, so the
    // result lies flat, and callers that lay something over uneven ground must set the heights of
    // its ends themselves.
    CVector d = to - from;
    // Keeps h above zero, as the division below would otherwise have nothing to divide by. Two
    // points that differ in height alone fall under this case too.
    if (d.x == 0.0f && d.y == 0.0f) d.x = 1.0f;
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    // With d = (3, 4) and a radius of 10, h is 5 and the result is (-8, 6, 0), whose length is the
    // radius itself. A line laid from e - w to e + w therefore spans twice the radius.
    return CVector(-d.y, d.x, 0.0f) * (radius / h);
}

bool IsOutOfAction(const CUnit& unit) { return unit.IsDead(); }

// The server end of the link of the unit's player; none for a unit
// without one.
CPlayerServer* LinkOfPlayer(const CUnit& unit) {
    // Both casts give null instead of failing, so a unit without a player, a player of another
    // class and a link end of another class all come out as no link.
    auto* player = dynamic_cast<CPlayer*>(unit.GetPlayer());
    return player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
}

// The object flag of a unit another player's spell has taken over.
constexpr uint32_t kPossessedFlag = 0x2000000;

} // namespace

// Gives the unit back only while the link still names this visual's target. If the link has since
// taken over another unit, its number stays, so the end of an older spell does not cut short a
// newer one. Finish calls this when the count runs out.
void CSpellVisual::EndPossession() {
    if (GetType() != 21) return;
    CUnit* caster = Caster();
    CPlayerServer* link = caster ? LinkOfPlayer(*caster) : nullptr;
    if (link && m_target.Get() && link->GetPossessedUnit() == m_target.Get()->GetKey()) link->SetPossessedUnit(-1);
}

// ---------------------------------------------------------------- start

void CSpellVisual::Start(int32_t type) {
    // FinishPeriodic sets this flag after an area hit, so a visual that is started must begin
    // without it.
    m_flags &= ~kAlreadyHit;
    const CVector source = CasterCentre();
    const float pf = GetPowerFactor();
    const float lr = GetLightRadius();
    const CVector fv = GetFadeVelocity();
    const float radius = m_spell.State().radius;
    // Cut down to whole steps, since the counts in Finish go down or up by one a call.
    const int32_t duration = static_cast<int32_t>(m_spell.State().duration);
    CUnit* caster = Caster();
    CUnit* target = TargetUnit();
    // Set before the switch, so that a case that gives up early, for want of a target for
    // instance, leaves the visual finished. A case that has more to do must set kFlight or kEnd
    // itself.
    m_stage = kFinished;

    switch (type) {
        case 0:
        case 40:
        case 2: {
            if (!target) break;
            // The limit on the flight. Fly counts it down and finishes the visual without a hit if
            // the missile has not arrived when the count is found below zero.
            m_countDown = 150;
            const bool acid = type == 2;
            CreateMissile(source, target, acid ? kAcidRay : (type == 0 ? kFireArrow : kRikArrowSmoke),
                          acid ? pf * 0.4f : pf, acid ? "magic\\Acidray\\circle.wav" : "magic\\Firearrow\\circle.wav");
            CreateSound(acid ? "magic\\Acidray\\start.wav" : "magic\\Firearrow\\start.wav", m_casterPoint, kStill);
            m_stage = kFlight;
            break;
        }
        case 1:
        case 41: {
            // The bolt has no flight: it is drawn, the target is hit within this same call, and
            // the visual goes straight to its end stage.
            CreateBoltTo(source, m_target.Get(), m_caster.Get(), pf, type == 41 ? 1 : 0);
            CreateSound("magic\\lightning\\start.wav", m_casterPoint, kStill);
            CVector at = m_targetPoint;
            if (auto* placed = dynamic_cast<CMapObject*>(m_target.Get())) {
                at = placed->Position();
                // Half the sum of the box's bottom and top is its middle, so a box from 0 to 2
                // puts the light 1 above the unit's position instead of at its feet.
                if (target) at.z += 0.5f * (target->GetBoxMax().z + target->GetBoxMin().z);
            }
            CreateLight(at, lr, kStill);
            if (target) HitTarget();
            // Finish takes the bolt away when it meets a count of 0, on its eighth call, and then
            // lets the light and sound run on down to kLingerEnd.
            m_countDown = 7;
            m_stage = kEnd;
            break;
        }
        case 3: {
            // The test is written as a negation so that a speed that is not a number falls back to
            // 5 as well as zero and negative ones.
            float v = m_spell.GetFixedValue();
            if (!(v > 0.0f)) v = 5.0f;
            CVector d = m_targetPoint - m_casterPoint;
            // The distance is measured flat, which also makes the velocity level: the ball keeps
            // the height it started at.
            d.z = 0.0f;
            const float g = std::sqrt(d.x * d.x + d.y * d.y);
            // The speed v is the distance covered in 15 steps. For g = 10 and v = 5 this gives n =
            // 30 steps, and the velocity below is a third of a unit a step, which adds up to 10.
            const int32_t n = static_cast<int32_t>(std::rint(g / v * 15.0f));
            // Fly sets off the blast when it meets a count below zero, so 28 for n = 30 puts the
            // blast on its 30th call. For n of 0 or 1 the count starts below zero and the blast
            // comes on the first call.
            m_countDown = n - 2;
            // Cast at the caster's own spot g is 0, and the ball stands still instead of being
            // given a velocity divided by zero.
            const CVector velocity = g > 0.0f ? d * (v / 15.0f / g) : CVector();
            CEffectParticle* ball = CreateParticleEffect(true, kFireBall, source, pf * 0.3f, 1.0f, velocity, -1);
            if (ball && caster) ball->SetHandUnit(caster->GetKey());
            m_targetPoint.z = Ground(m_targetPoint) + 1.0f;
            if (ball) ball->SetTarget(m_targetPoint);
            // A flight shorter than 1.25 times 15 steps, just under 19, gets the start sound
            // alone; a longer one goes on to the circling sound after it.
            if (v * 1.25f > g)
                CreateSound("magic\\FireBall\\start.wav", m_casterPoint, velocity);
            else
                CreateSoundSequence(m_casterPoint, velocity, "magic\\Fireball\\start.wav", "magic\\Fireball\\circle.wav",
                                    -1);
            CreateLight(source, lr, velocity);
            m_stage = kFlight;
            break;
        }
        case 4: {
            // The strike point is sunk 3 below the surface so that the bolt runs into the ground.
            // m_casterPoint keeps that point, because Finish strikes a second bolt there, while
            // m_targetPoint is raised by 5 further down and so puts the light 2 above the surface.
            m_targetPoint.z = m_world->GetSurfaceHeight(m_targetPoint.x, m_targetPoint.y) - 3.0f;
            m_casterPoint = m_targetPoint;
            CreateBolt(m_targetPoint + CVector(0.0f, 0.0f, 30.0f), m_casterPoint, pf * -7.0f, true);
            CreateParticleEffect(false, kLightningBlast, m_targetPoint, radius, pf, kStill, -1);
            CreateSound("magic\\InvokeLight\\start.wav", m_casterPoint, kStill, 1000.0f, 1000.0f);
            m_targetPoint.z += 5.0f;
            CreateLight(m_targetPoint, lr, fv);
            HitArea();
            m_countDown = 7;
            m_stage = kEnd;
            break;
        }
        case 5:
            m_casterPoint = m_targetPoint;
            CreateParticleEffect(false, kNuke, m_targetPoint, 1.0f, 1.0f, kStill, -1);
            CreateSound("magic\\Acidcolumn\\start.wav", m_targetPoint, kStill);
            CreateLight(m_targetPoint, lr, fv);
            // The area is not hit here; Finish does it partway through this count.
            m_countDown = 30;
            m_stage = kEnd;
            break;
        case 6:
        case 7:
        case 8:
        case 18:
            StartPeriodicArea(type);
            break;
        case 20: {
            CVector e = m_targetPoint;
            e.z = Ground(e) + 1.0f;
            // Finish gathers the units and marks the area around m_casterPoint, so from here on it
            // holds the centre of the area and no longer the caster's place.
            m_casterPoint = e;
            CreateParticleEffect(false, kClayRing, m_targetPoint, radius, 1.0f, kStill, -1);
            CreateLight(e, radius, kStill);
            CreateSound("magic\\Clairvoyence\\start.wav", m_casterPoint, kStill);
            m_countDown = duration;
            m_stage = kEnd;
            break;
        }
        case 21:
            // Without a target the visual ends at once. With one, nothing is taken over yet:
            // Finish names the target to the caster's link on each call, so the hold lasts as long
            // as the visual does.
            if (!m_target.Get()) break;
            if (auto* placed = dynamic_cast<CMapObject*>(m_target.Get()))
                CreateSound("magic\\Possession\\start.wav", placed->Position(), kStill);
            m_countDown = duration;
            m_stage = kEnd;
            break;
        case 23:
            if (!caster || !target) break;
            {
                auto* display = dynamic_cast<CEffectShowVisibility*>(MakeEffect(CEffectShowVisibility::kClassId));
                if (display) {
                    // The effect gets the units by key and not by pointer, and is held in slot 0
                    // only once it has them.
                    display->SetUnits(caster->GetKey(), target->GetKey());
                    Hold(0, display);
                }
            }
            CreateSound("magic\\VisionFog\\start.wav", target->Position(), kStill);
            m_countDown = duration;
            m_stage = kEnd;
            break;
        case 24: {
            if (!target) break;
            auto* part = dynamic_cast<CUnitServer*>(target->GetUnitSpecific());
            // Must be worked out before Heal changes the hit points. It stays true only if every
            // body part is already at its maximum; a target without a server part counts as not
            // full.
            bool wasFull = part != nullptr;
            if (part)
                for (const CBodyPart& body : part->Stats().bodyParts) wasFull = wasFull && body.hitPoints >= body.maxHitPoints;
            if (part) part->Heal(m_spell.State().effect);
            CreateParticleEffect(false, kHealing, CVector(), pf, 1.0f, kStill, target->GetKey());
            // A repeated healing spell on a target that was already whole keeps quiet and dark.
            // The healing particles above are made either way.
            if (!(m_repeat && wasFull)) {
                CreateSound("magic\\Healing\\start.wav", target->Position(), kStill);
                CreateLight(m_targetPoint, -lr, fv);
            }
            m_countDown = 30;
            m_stage = kEnd;
            break;
        }
        case 27: {
            // Both units must be there, be alive and differ from each other. If both exist but
            // fail this, the caster is told of the refusal; if one is missing, the visual ends
            // without an event.
            if (target && caster && !IsOutOfAction(*target) && !IsOutOfAction(*caster) && target != caster) {
                const CVector p = source;
                m_casterPoint = p;
                CVector across = target->Position();
                across.z += 0.5f * (target->GetBoxMax().z + target->GetBoxMin().z);
                // The link is a wall effect whose vector runs from the caster's centre to the
                // middle of the target's box, so it must be the difference of the two points and
                // not the far point itself.
                if (auto* link = dynamic_cast<CEffectWall*>(CreateParticleEffect(true, kLink, p, 1.0f, 1.0f, kStill, -1)))
                    link->SetWallVector(across - p);
                CreateSoundSequence(p, kStill, "magic\\Link\\start.wav", "magic\\Link\\circle.wav", -1);
                m_countDown = duration;
                m_stage = kEnd;
            } else if (target && caster) {
                SendCasterEvent(kEventLinkRefused);
            }
            break;
        }
        case 28: {
            CVector from = caster ? caster->Position() : m_casterPoint;
            from.z += Ground(from);
            CreateParticleEffect(true, kTeleport, from, 1.0f, 1.0f, kStill, -1);
            CVector to = m_targetPoint;
            to.z = Ground(to) - 0.2f;
            m_targetPoint = to;
            CreateParticleEffect(false, kTeleport, to, -1.0f, 1.0f, kStill, -1);
            CreateSound("magic\\Teleport\\start.wav", to, kStill);
            CreateLight(to, lr, kStill);
            // Leaves 30 calls of Finish before the move. For a duration of 10 the count starts at
            // 40 and the caster moves when it reaches 10; for a duration of 0 it starts at 31 and
            // the move comes at 1.
            m_countDown = duration < 1 ? 31 : duration + 30;
            m_stage = kEnd;
            break;
        }
        case 36:
            // The whole charm is settled in this call. The stage stays kFinished, so neither Fly
            // nor Finish has a part in it.
            if (caster && target) Charm(*caster, *target);
            break;
        case 39: {
            m_casterPoint = m_targetPoint;
            m_casterPoint.z = Ground(m_targetPoint) + 1.0f;
            // Finish counts this one upwards from the duration, unlike the other types.
            m_countDown = duration;
            m_stage = kEnd;
            break;
        }
        case 22:
        case 35:
            break;
        default:
            // Types up to 41 without a case of their own lay a state on the target and are done at
            // once, since the stage stays kFinished; higher numbers do nothing.
            if (type > 41) break;
            // A state spell: the target takes the spell's state.
            if (auto* placed = dynamic_cast<CMapObject*>(m_target.Get())) {
                CSpellState state;
                state.kind = m_spell.State().prototypeIndex;
                // The level is the power factor in sixteenths, held within a byte: 1.5 gives 24,
                // and 16 would give 256 and is held at 255. Without the clamp the cast would wrap
                // round to 0.
                state.level = static_cast<uint8_t>(std::clamp(static_cast<int>(pf * 16.0f), 0, 255));
                state.duration = duration;
                state.value = m_spell.State().effect;
                state.flag = m_repeat;
                placed->AddEffect(state);
            }
            break;
    }
    // Comes after the switch because the cases above move m_casterPoint and m_targetPoint first.
    // For the periodic types FinishPeriodic takes the hazard back when its count is at -1.
    SetHazard(type, true);
}

// The fire wall, lightning wall, poison cloud and fireworks: their main
// effect stands at the target point for the spell's duration.
void CSpellVisual::StartPeriodicArea(int32_t type) {
    // The main effect made here is the one FinishPeriodic looks for in m_effects[0], and it casts
    // that slot without a check: type 6 must leave a CEffectWall there and type 7 a
    // CEffectLightning. Changing the kind of effect here means changing the casts there.
    const float pf = GetPowerFactor();
    const float lr = GetLightRadius();
    const float radius = m_spell.State().radius;
    CVector e = m_targetPoint;
    switch (type) {
        case 6: {
            auto* wall = dynamic_cast<CEffectWall*>(CreateParticleEffect(true, kFireWall, e, pf, pf, kStill, -1));
            if (wall) wall->SetWallVector(AcrossVector(CasterCentre(), e, radius));
            // Taken before e is raised, so m_casterPoint keeps the height the spell was aimed at
            // while the light and sound sit 1 above the ground.
            m_casterPoint = e;
            e.z = Ground(e) + 1.0f;
            CreateLight(e, radius + lr, kStill);
            CreateSoundSequence(e, kStill, "magic\\Firewall\\start.wav", "magic\\Firewall\\circle.wav", -1);
            break;
        }
        case 7: {
            const CVector w = AcrossVector(CasterCentre(), e, radius);
            // For e = (10, 10) and w = (-8, 6) the ends are (18, 4) and (2, 16), 20 apart for a
            // radius of 10. Each end then gets the surface height of its own spot, so the bolt
            // follows sloping ground.
            CVector a = e - w, b = e + w;
            a.z = m_world->GetSurfaceHeight(a.x, a.y) + 1.0f;
            b.z = m_world->GetSurfaceHeight(b.x, b.y) + 1.0f;
            CreateBolt(a, b, 0.0f, true);
            m_casterPoint = e;
            e.z = Ground(e) + 1.0f;
            CreateLight(e, radius + lr, kStill);
            CreateSoundSequence(e, kStill, "", "magic\\Lightwall\\circle.wav", -1);
            break;
        }
        case 8:
            e.z = Ground(e) + 1.0f;
            CreateParticleEffect(true, kPoisonFog, e, radius, pf, kStill, -1);
            CreateSoundSequence(e, kStill, "magic\\poison\\start.wav", "magic\\poison\\circle.wav", -1);
            CreateLight(e, radius + lr, kStill);
            m_casterPoint = e;
            break;
        default:  // 18, the fireworks
            e.z = Ground(e) + 1.0f;
            CreateParticleEffect(true, kGeyser, e, pf, 1.0f, kStill, -1);
            CreateLight(e, lr, kStill);
            CreateSoundSequence(e, kStill, "", "magic\\Firework\\%i.wav", 5);
            m_casterPoint = e;
            break;
    }
    // Shared by all four types: FinishPeriodic hits or draws eyes while this count lasts, then
    // uses the numbers below zero for the fading out.
    m_countDown = static_cast<int32_t>(m_spell.State().duration);
    m_stage = kEnd;
}

// The caster's noise at a point, which the units near it hear.
void CSpellVisual::EmitSoundAt(const CVector& at) {
    CUnit* caster = Caster();
    auto* part = caster ? dynamic_cast<CUnitServer*>(caster->GetUnitSpecific()) : nullptr;
    CAIMap* map = m_world->GetAIMap();
    // The noise is put down to the caster although it comes from the given point. Without a
    // caster, a server part or an AI map there is nobody to hear it and nothing happens.
    if (part && map) map->GetSenses().EmitSound(*part, 5.0f, 4, &at);
}

// Where the AI map lets the caster stand, it is moved there; a world without
// a map lets it stand anywhere.
bool CSpellVisual::MoveCasterTo(CUnit& caster, const CVector& at) {
    CAIMap* map = m_world->GetAIMap();
    IAIMapObject* view = map ? m_world->MapViewOf(caster) : nullptr;
    // A caster that has no view on the map is placed without a check too, as there is nothing to
    // test it with.
    if (!map || !view) {
        caster.Position() = at;
        return true;
    }
    // A refusal leaves the caster where it was; Finish turns it into an event for the caster.
    if (!map->CanUnitStandAt(*view, at)) return false;
    // The grid is asked to make the move first, so that its cells go along with the unit. The
    // position is written by hand only when the grid reports that it did not do so.
    if (!map->GetObjectGrid().MoveObject(*view, at)) caster.Position() = at;
    return true;
}

// The taming goes on while it makes progress; the sound tells the caster's
// side that the target is theirs.
void CSpellVisual::Charm(CUnit& caster, CUnit& target) {
    auto* targetPart = dynamic_cast<CUnitServer*>(target.GetUnitSpecific());
    auto* casterPart = dynamic_cast<CUnitServer*>(caster.GetUnitSpecific());
    // A target already on the caster's side gets the sound and no taming, so casting again on
    // one's own unit is not counted as a failure.
    if (target.GetPlayerNumber() == caster.GetPlayerNumber()) {
        CreateSound("magic\\Charm\\start.wav", target.Position(), kStill);
        return;
    }
    if (!targetPart) return;
    // The spell's own effect plus the caster's skill. A caster without a server part or stats adds
    // nothing and tames with the spell alone.
    const float strength =
        m_spell.State().effect + (casterPart && casterPart->GetStats() ? casterPart->GetStats()->GetCraftSkill(2, &caster) : 0.0f);
    // Taming moves through a few stages; each try that gives in moves one on.
    for (int tries = 0; tries < 8; ++tries) {
        // A try that succeeds may only have moved the taming on by a stage, so success is read
        // from the player number below. The limit of eight tries ends the loop even if each try
        // succeeds and the target never changes sides; that too is reported as a failed charm.
        if (!targetPart->GetAI().TryTame(caster, strength)) break;
        if (target.GetPlayerNumber() == caster.GetPlayerNumber()) {
            CreateSound("magic\\Charm\\start.wav", target.Position(), kStill);
            return;
        }
    }
    SendCasterEvent(kEventCharmFailed);
}

// ---------------------------------------------------------------- flight

void CSpellVisual::Fly(int32_t type) {
    const float pf = GetPowerFactor();
    const float lr = GetLightRadius();
    const CVector fv = GetFadeVelocity();
    if (type == 3) {
        // The value before the decrement decides on the blast and the value after it on removing
        // the ball. With a count of 0 the ball goes in this call, and the blast follows in the
        // next.
        const int32_t h = m_countDown;
        m_countDown = h - 1;
        if (h < 0) {
            // The area hit must come from the place where the ball lands, so the point moves
            // before HitArea runs.
            m_casterPoint = m_targetPoint;
            HitArea();
            // Clears the flight's effects before the blast, its sound and its light are made; done
            // any later it would take the new ones away as well.
            RemoveEffects();
            CEffectParticle* blast =
                CreateParticleEffect(false, kFireBlast, m_targetPoint, std::max(GetAreaFactor(), pf), 1.0f, kStill, -1);
            if (blast) blast->SetParams(pf, m_spell.State().radius);
            CreateSound("magic\\fireball\\end.wav", m_targetPoint, kStill);
            CreateLight(m_targetPoint, 1.5f * lr, fv * 1.5f);
            EmitSoundAt(m_targetPoint);
            m_countDown = 35;
            m_stage = kEnd;
        }
        // The flying ball goes a step before the blast.
        if (m_countDown < 0) RemoveEffect(0);
        return;
    }
    // The missiles.
    auto* missile = dynamic_cast<CEffectMissile*>(m_effects[0]);
    // m_casterPoint travels with the missile, so that it marks the place the spell has reached.
    if (missile) m_casterPoint = missile->GetPosition();
    if (missile && missile->HasArrived()) {
        CUnit* target = TargetUnit();
        // The target may have gone while the missile flew. Then there is no hit, star, sound or
        // light at the end, but the visual still passes through its end stage.
        if (target) HitTarget();
        RemoveEffects();
        if (target) {
            m_targetPoint = target->Position();
            CVector impact = m_targetPoint;
            // Replaces the height instead of adding to it: ground height plus the eye height, so
            // the sound and light of the impact come from the unit's head and not its feet.
            impact.z = target->GetEyeHeight() + Ground(impact);
            CreateParticleEffect(false, type == 2 ? kAcidStar : kFireStar, CVector(), pf * 0.7f, 1.0f, kStill,
                                 target->GetKey());
            CreateSound(type == 2 ? "magic\\Acidray\\end.wav" : "magic\\Firearrow\\end.wav", impact, kStill);
            CreateLight(impact, 1.5f * lr, fv * 1.5f);
        }
        m_countDown = 35;
        m_stage = kEnd;
        return;
    }
    // Reached only while there is no missile that has arrived. This also ends a visual whose
    // missile was never made.
    if (m_countDown-- < 0) m_stage = kFinished;
}

// ---------------------------------------------------------------- end

void CSpellVisual::Finish(int32_t type) {
    const int32_t duration = static_cast<int32_t>(m_spell.State().duration);
    switch (type) {
        case 1:
        case 41:
            if (m_countDown == 0) {
                RemoveEffect(0);
                RemoveEffect(1);
                FadeLight();
            }
            // The bolt went at 0, but the visual is kept until the count passes -80, so that the
            // fading light and the sound are not cut off with it.
            if (m_countDown < kLingerEnd) m_stage = kFinished;
            --m_countDown;
            break;
        case 4:
            // Runs on each call, so the first bolt goes at once. The second is made after this
            // line on a count of 5 and is taken away by the next call, which makes it a single
            // short flash.
            RemoveEffect(0);
            if (m_countDown == 5)
                CreateBolt(m_casterPoint + CVector(0.0f, 0.0f, 30.0f), m_casterPoint, -7.0f, true);
            if (m_countDown-- < 0) m_stage = kFinished;
            break;
        case 5: {
            // The count starts at 30, so the area is hit on the 15th call, 30 down to 16, and the
            // visual finishes on the 32nd, when -1 is found.
            const int32_t was = m_countDown--;
            if (was < 0) m_stage = kFinished;
            else if (was == 16) HitArea();
            break;
        }
        case 6:
        case 7:
        case 8:
        case 18:
            FinishPeriodic(type);
            break;
        case 20: {
            // The caster's player is shown the units in the area wherever
            // its own units are, and they are stepped so that it sees them move.
            if (CUnit* caster = Caster()) {
                if (CPlayerServer* link = LinkOfPlayer(*caster)) {
                    std::vector<CMapObject*> found;
                    m_world->CollectUnits(m_casterPoint, m_spell.State().radius, found);
                    for (CMapObject* object : found) link->PinObject(object);
                }
                m_world->MarkArea(m_casterPoint, m_spell.State().radius + 5.0f);
            }
            const int32_t was = m_countDown--;
            // Ends early when the caster is gone, since nobody is left to be shown the area.
            if (m_countDown < 0 || !Caster()) m_stage = kFinished;
            // The ring comes back with its radius negated, 11 counts before zero. A spell whose
            // duration is below 11 never meets this count and ends without it.
            if (was == 11) {
                CreateParticleEffect(false, kClayRing, m_targetPoint, -m_spell.State().radius, 1.0f, kStill, -1);
                CreateSound("magic\\Clairvoyence\\end.wav", m_casterPoint, kStill);
            }
            break;
        }
        case 21: {
            CUnit* caster = Caster();
            if (!caster) {
                m_stage = kFinished;
                break;
            }
            // The caster's player holds the target while the spell lasts: it
            // is sent the target and the units following it wherever its own
            // units are, and its link names the target as the unit it
            // possesses.
            CUnit* target = TargetUnit();
            if (CPlayerServer* link = target ? LinkOfPlayer(*caster) : nullptr) {
                // Pinning, like the naming of the possessed unit below, is done again on each
                // call, and the followers are collected afresh, so units that join or leave the
                // target during the spell are taken into account.
                link->PinObject(target);
                std::vector<CMapObject*> byPlayer, byOrder;
                m_world->CollectFollowers(*target, byPlayer, byOrder);
                for (CMapObject* follower : byPlayer) link->PinObject(follower);
                for (CMapObject* follower : byOrder) link->PinObject(follower);
                link->SetPossessedUnit(target->GetKey());
                target->SetFlags(target->GetFlags() | kPossessedFlag);
                // What the possessed unit would wake as a player's unit wakes.
                m_world->MarkArea(target->Position(), 2.0f * m_world->PerceptionRadius(*target) + 20.0f);
            }
            if (--m_countDown < 0) {
                EndPossession();
                m_stage = kFinished;
            }
            break;
        }
        case 23: {
            const int32_t was = m_countDown--;
            CUnit* target = TargetUnit();
            // Only the target matters here; the caster may be gone and the count goes on.
            if (was < 0 || !target || target->IsDead()) m_stage = kFinished;
            break;
        }
        case 24:
            if (m_countDown-- < 0) m_stage = kFinished;
            break;
        case 27: {
            CUnit* caster = Caster();
            CUnit* target = TargetUnit();
            // A link that breaks because a unit is dead or missing tells the caster; one that runs
            // out of time below gets the same sound but no event.
            if (!caster || !target || IsOutOfAction(*caster) || IsOutOfAction(*target)) {
                CreateSound("magic\\Link\\end.wav", m_casterPoint, kStill);
                SendCasterEvent(kEventLinkBroken);
                m_stage = kFinished;
                break;
            }
            if (--m_countDown < 0) {
                CreateSound("magic\\Link\\end.wav", m_casterPoint, kStill);
                m_stage = kFinished;
            }
            break;
        }
        case 28: {
            const int32_t was = m_countDown--;
            CUnit* caster = Caster();
            if (was < 0 || !caster || caster->IsDead()) {
                m_stage = kFinished;
                break;
            }
            // True on a single call, the one that brings the count to the duration, so the move is
            // tried once. The counts that remain after it are the time the visual lasts beyond the
            // move.
            if (m_countDown != std::max(duration, 1)) break;
            // The caster keeps its present height instead of the slightly sunk one that Start
            // chose for the particles.
            m_targetPoint.z = caster->Position().z;
            if (MoveCasterTo(*caster, m_targetPoint)) {
                RemoveEffect(0);
                RemoveEffect(1);
                // The state is laid on only after a move that worked, so a refused teleport leaves
                // the caster without it.
                CSpellState state;
                state.kind = m_spell.State().prototypeIndex;
                state.duration = duration;
                state.value = m_spell.State().effect;
                caster->AddEffect(state);
                if (auto* part = dynamic_cast<CUnitServer*>(caster->GetUnitSpecific())) part->Stop();
                FadeLight();
            } else {
                SendCasterEvent(kEventCannotStand);
            }
            break;
        }
        case 39: {
            // Burns until the visual is dropped with its target: every 4th
            // step an area hit, always in the caster's name. Cast at a point
            // (no target to drop it) it burns for its duration and ends.
            const int32_t was = m_countDown++;
            if (was % 4 == 0) HitArea();
            if (!m_target.Get() && m_countDown > 2 * duration) m_stage = kFinished;
            break;
        }
        default:
            if (m_countDown-- < 0) m_stage = kFinished;
            break;
    }
}

// Fireworks catch the eye of every unit in the area: the area is marked, so
// that its units are stepped, and each takes the point as one to look into,
// less pressing as the show runs down.
void CSpellVisual::DrawEyes(int32_t left) {
    const auto duration = static_cast<float>(m_spell.State().duration);
    if (!m_world) return;
    m_world->MarkArea(m_casterPoint, m_spell.State().radius + 5.0f);
    // Comes after the marking, so the area is still stepped, and before the division by the
    // duration below.
    if (duration <= 0.0f) return;
    // Falls from nearly 300 to 50. With a duration of 100 and 99 left it is 297, and with nothing
    // left it is 50.
    const auto level = static_cast<int32_t>(static_cast<float>(left) / duration * 250.0f + 50.0f);
    std::vector<CMapObject*> found;
    m_world->CollectUnits(m_casterPoint, m_spell.State().radius, found);
    for (CMapObject* object : found) {
        // The cast to CUnit is not checked and rests on CollectUnits giving units alone.
        auto* part = dynamic_cast<CUnitServer*>(static_cast<CUnit*>(object)->GetUnitSpecific());
        if (CUnitPerception* perception = part ? part->GetPerception() : nullptr)
            perception->NoteDangerPoint(m_casterPoint, level, CUnitPerception::kHeardChange);
    }
}

void CSpellVisual::FinishPeriodic(int32_t type) {
    const int32_t m = m_countDown;
    // Type 18 draws eyes on each count above zero and has no area hit; the other three types do
    // the hitting below.
    if (type == 18 && m - 1 >= 0) DrawEyes(m - 1);
    if (m >= 0) {
        // Hits come on counts that divide by 4: a duration of 10 hits at 8, 4 and 0. The test for
        // effect 0 must come first, because the branches below read the direction of the wall or
        // bolt from it.
        if (type != 18 && m % 4 == 0 && m_effects[0]) {
            if (type == 6) {
                const CVector along = static_cast<CEffectWall*>(m_effects[0])->GetWallVector();
                HitArea(&along);
            } else if (type == 7) {
                auto* bolt = static_cast<CEffectLightning*>(m_effects[0]);
                const CVector along = bolt->GetEnd() - bolt->GetStart();
                HitArea(&along);
            } else {
                HitArea();
            }
            m_flags |= kAlreadyHit;
        }
    } else if (m == -1) {
        // The position is copied before the effects are removed, since effect 1 cannot be asked
        // once it is gone. This branch runs on a single count, so the hazard is lifted and the end
        // sound made once.
        CVector end = m_effects[1] ? m_effects[1]->GetPosition() : m_casterPoint;
        SetHazard(type, false);
        RemoveEffect(1);
        RemoveEffect(0);
        if (type == 6) CreateSound("magic\\Firewall\\end.wav", end, kStill);
        if (type == 8) CreateSound("magic\\poison\\end.wav", m_targetPoint, kStill);
        if (type == 18) CreateSound("magic\\Firework\\end.wav", m_casterPoint, kStill);
        FadeLight();
    }
    // Nothing more is hit or made from -2 down; the visual only waits for the fading light and the
    // sound to run out.
    if (m < kLingerEnd) m_stage = kFinished;
    --m_countDown;
}
