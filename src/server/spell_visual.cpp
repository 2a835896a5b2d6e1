// The spell visual: its effect slots, hits, hazard areas, steps and saved
// record, and the world server's list of visuals.
#include "server/spell_visual.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "ai/ai_map.h"
#include "core/stream.h"
#include "rpg/spell_database.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/map_object_specific.h"
#include "world/world_effects.h"
#include "world/world_managers.h"

namespace {

constexpr uint32_t kLightFlags = 0x840;

CVector ReadVec(CStream& s) {
    CVector v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

// The order x, y, z has to stay the same as in ReadVec, as the record carries no field names.
void WriteVec(CStream& s, const CVector& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
    s.WriteFloat(v.z);
}

float HorizontalLength(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

} // namespace

// ---------------------------------------------------------------- life

CSpellVisual::~CSpellVisual() {
    // The hazard lives on the AI map and not in an effect slot, so RemoveEffects would leave it
    // behind; it has to be taken off here while m_hazardShape still exists.
    if (m_hazard && m_world) m_world->GetMap().RemoveHazard(m_hazardShape);
    RemoveEffects();
}

void CSpellVisual::Init(CWorldServer* world, const CSpell& spell, CMapObject* caster, const CVector& casterPoint,
                        CGameObject* target, const CVector& targetPoint, bool repeat) {
    m_world = world;
    spell.CopyTo(m_spell);
    m_caster.Assign(caster);
    m_casterPoint = casterPoint;
    m_target.Assign(target);
    m_targetPoint = targetPoint;
    // With a world, the z passed in is dropped: a surface at 2.0 puts the target point at 2.3,
    // whatever height the cast named. Without a world the point stays as given.
    if (world) m_targetPoint.z = world->GetSurfaceHeight(targetPoint.x, targetPoint.y) + 0.3f;
    m_repeat = repeat ? 1 : 0;
    m_stage = kStart;
}

// Runs the handler of the current stage once. A return of 0 tells the list to drop its reference,
// which happens without a world or once m_stage is none of the three working stages.
int CSpellVisual::Segment() {
    if (!m_world) return 0;
    const int32_t type = GetType();
    switch (m_stage) {
        case kStart: Start(type); break;
        case kFlight: Fly(type); break;
        case kEnd: Finish(type); break;
        default:
            // kFinished lands here, as would an unknown stage number read from a save. The hazard
            // is taken off and the slots emptied now, without waiting for the last reference to
            // go.
            if (m_hazard) SetHazard(type, false);
            RemoveEffects();
            return 0;
    }
    return 1;
}

int CSpellVisual::OnObjectRemoved(CGameObject* object) {
    if (!object) return 1;
    // Possession is ended while both references are still set, before the caster is reset below.
    // If one object is both caster and target, the target rule wins and the visual is dropped.
    if (m_target.Get() == object || m_caster.Get() == object) EndPossession();
    if (m_target.Get() == object) return 0;
    if (m_caster.Get() == object) m_caster.Reset();
    return 1;
}

// Gives null when the caster has gone and also when it is a map object that is not a unit, so
// callers have to test the result even while m_caster is set.
CUnit* CSpellVisual::Caster() const { return unit_server::AsUnit(m_caster.Get()); }
CUnit* CSpellVisual::TargetUnit() const { return unit_server::AsUnit(m_target.Get()); }

CVector CSpellVisual::CasterCentre() const {
    auto* caster = dynamic_cast<CMapObject*>(m_caster.Get());
    if (!caster) return m_casterPoint;
    CVector centre = caster->Position();
    // Half the sum of the box's top and bottom is its middle: a box from 0 to 1.8 lifts the point
    // by 0.9. A caster that is not a unit keeps its plain position, and a lost one falls back to
    // m_casterPoint.
    if (CUnit* unit = Caster()) centre.z += 0.5f * (unit->GetBoxMax().z + unit->GetBoxMin().z);
    return centre;
}

// Needs m_world to be set; Segment makes sure of that before it calls a stage handler.
float CSpellVisual::Ground(const CVector& at) const { return m_world->GetGroundHeight(at.x, at.y); }

// ---------------------------------------------------------------- factors

namespace {
float Factor(float x) { return std::pow(std::clamp(x, 1.0f, 8.0f), 0.33f) - 0.2f; }
} // namespace

float CSpellVisual::GetPowerFactor() const {
    const CSpellPrototype* prototype = m_spell.GetPrototype();
    // A zero reference would mean dividing by zero, so such a spell, like one without a prototype,
    // gets the neutral factor 1.
    if (!prototype || prototype->effect == 0.0f) return 1.0f;
    return Factor(m_spell.State().effect / prototype->effect);
}

float CSpellVisual::GetAreaFactor() const {
    const CSpellPrototype* prototype = m_spell.GetPrototype();
    if (!prototype || prototype->area == 0.0f) return 1.0f;
    const float r = m_spell.State().radius;
    // Compares the area of the spell's circle with the prototype's: radius 8 covers about 201,
    // which against a reference of 50 is a ratio near 4 and a factor near 1.38.
    return Factor(3.14159265f * r * r / prototype->area);
}

CVector CSpellVisual::GetLightColour() const {
    const CSpellPrototype* p = m_spell.GetPrototype();
    return p ? CVector(p->lightRed, p->lightGreen, p->lightBlue) : CVector();
}

float CSpellVisual::GetLightRadius() const {
    const CSpellPrototype* p = m_spell.GetPrototype();
    return p ? p->lightRadius : 0.0f;
}

CVector CSpellVisual::GetFadeVelocity() const {
    const CSpellPrototype* p = m_spell.GetPrototype();
    // The divisor is held at 1 or more, so a zero or missing value cannot blow up the speed. A
    // light radius of 6 with a divisor of 3 gives a z velocity of 2.
    const float fade = p ? std::max(p->lightDivisor, 1.0f) : 1.0f;
    return CVector(0.0f, 0.0f, GetLightRadius() / fade);
}

// ---------------------------------------------------------------- hits

void CSpellVisual::BuildAttack(CHitInfo& hit) const {
    // The hit is reset completely first, so the caller may pass in an uninitialised or used one.
    // Spell types outside the switch below keep share -1 and leave with a total of 0.
    hit = CHitInfo{};
    hit.shares.fill(0.0f);
    hit.roll = FLT_MAX;
    hit.total = 0.0f;
    hit.absorptionFactor = 1.0f;
    hit.bodyPart = CHitInfo::kAllParts;
    hit.backstabMultiplier = 1.0f;
    hit.calledShot = 0;
    int share = -1;
    int undirected = 0;
    switch (GetType()) {
        case 0: case 3: case 40: share = 3; break;
        case 1: case 4: case 41: share = 5; break;
        case 2: share = 4; break;
        case 6: case 39: share = 3, undirected = 1; break;
        case 5: case 8: share = 4, undirected = 1; break;
        case 7: share = 5, undirected = 1; break;
        default: break;
    }
    if (share >= 0) {
        hit.shares[static_cast<size_t>(share)] = 1.0f;
        hit.total = m_spell.State().effect;
        hit.noReaction = undirected;
    }
    const uint32_t duration = m_spell.State().duration;
    if (duration > 1) {
        // Walls and clouds hit every 4 ticks: together they deal the power.
        const float f = 4.0f / static_cast<float>(duration);
        // A duration of 20 gives f = 0.2, so five hits of a fifth add up to the full effect. The
        // absorption factor gets the same scale as the damage. A duration of 0 or 1 counts as a
        // single full hit.
        hit.absorptionFactor = f;
        hit.total *= f;
    }
}

void CSpellVisual::HitObject(const CHitInfo& hit, CGameObject* object) {
    if (!object) return;
    CUnit* caster = Caster();
    // The spell's target rule needs a caster to judge by; once the caster has gone, the hit goes
    // through without this test.
    if (caster && !m_spell.IsValidTarget(caster, object)) return;
    // After the first periodic hit the attacker is passed as null while the caster still goes
    // along as the last argument, so TakeHit can tell later hits from the first.
    CUnit* attacker = (m_flags & kAlreadyHit) ? nullptr : caster;
    if (CUnit* unit = unit_server::AsUnit(object)) {
        if (CUnitSpecific* part = unit->GetUnitSpecific()) part->TakeHit(hit, attacker, caster);
    } else if (auto* placed = dynamic_cast<CMapObject*>(object)) {
        // Map objects that are not units take damage through their server part; those without such
        // a part are left alone.
        if (auto* part = dynamic_cast<CMapObjectServer*>(placed->GetMapSpecific())) part->TakeDamage(hit);
    }
}

void CSpellVisual::HitTarget() {
    CUnit* target = TargetUnit();
    if (!target) return;
    CHitInfo hit;
    BuildAttack(hit);
    HitObject(hit, target);
}

void CSpellVisual::HitArea(const CVector* direction) {
    CHitInfo hit;
    BuildAttack(hit);
    std::vector<CMapObject*> found;
    // The search is centred on m_casterPoint, the stored point, and not on where the caster stands
    // now.
    m_world->CollectUnits(m_casterPoint, m_spell.State().radius, found);
    CVector n;
    if (direction) {
        const float h = HorizontalLength(*direction);
        // A direction with no horizontal length has no line to measure from, and dividing by h
        // would fail, so nobody is hit.
        if (h <= 0.0f) return;
        // n is the horizontal perpendicular of the direction, scaled to length 2. The dot product
        // below is then twice the distance from the line: a unit 0.4 aside gives 0.8 and is hit,
        // one 0.6 aside gives 1.2 and is passed over.
        n = CVector(-direction->y, direction->x, 0.0f) * (2.0f / h);
    }
    // References first: a hit may take a unit out of the world.
    std::vector<CObjectRef> victims;
    for (CMapObject* object : found) {
        CUnit* unit = unit_server::AsUnit(object);
        if (!unit || !unit->IsHitByArea()) continue;
        if (direction) {
            const CVector d = object->Position() - m_casterPoint;
            if (std::fabs(d.x * n.x + d.y * n.y) > 1.0f) continue;
        }
        victims.emplace_back();
        victims.back().Assign(object);
    }
    // HitObject returns at once on null, so a victim that an earlier hit removed is skipped.
    for (CObjectRef& victim : victims) HitObject(hit, victim.Get());
}

void CSpellVisual::SendCasterEvent(int32_t code) {
    // The code is recorded even if no caster unit is left to be told, so GetLastEvent reports it
    // either way.
    m_lastEvent = code;
    if (CUnit* caster = Caster()) caster->NotifyPlayer(code);
}

// ---------------------------------------------------------------- hazards

void CSpellVisual::SetHazard(int32_t type, bool on) {
    // Of the spell types, 6, 7 and 8 lay hazards; for the others both switching on and off do
    // nothing.
    if (type != 6 && type != 7 && type != 8) return;
    if (!on) {
        // The shape laid is the one taken off, whatever became of the effect.
        if (m_hazard && m_world) m_world->GetMap().RemoveHazard(m_hazardShape);
        m_hazard = 0;
        return;
    }
    CEffect* main = m_effects[0];
    // The shape of a wall or bolt is read from the effect in slot 0, so the main effect has to be
    // made before the hazard is switched on.
    if (!main || !m_world) return;
    CAIMap& map = m_world->GetMap();
    // An earlier shape comes off before m_hazardShape is overwritten; otherwise its outline would
    // be lost and it could not be removed from the map.
    if (m_hazard) map.RemoveHazard(m_hazardShape);
    m_hazard = 0;
    SHazardShape shape;
    shape.centre = m_casterPoint;
    if (type == 6) {
        if (auto* wall = dynamic_cast<CEffectWall*>(main)) shape.half = wall->GetWallVector();
    } else if (type == 7) {
        // Half the vector from start to end, laid around the caster point: a bolt from x = 2 to x
        // = 8 gives a half extent of 3 along x.
        if (auto* bolt = dynamic_cast<CEffectLightning*>(main)) shape.half = (bolt->GetEnd() - bolt->GetStart()) * 0.5f;
    } else {
        shape.circle = true;
        shape.radius = m_spell.State().radius;
    }
    m_hazardShape = shape;
    map.AddHazard(m_world->GetTick(), m_hazardShape);
    m_hazard = 1;
}

// ---------------------------------------------------------------- effect slots

CEffect* CSpellVisual::GetEffect(int slot) const { return slot >= 0 && slot < 3 ? m_effects[slot] : nullptr; }

// Gives null without an effect manager or when the new instance is not a CEffect. The makers below
// test for that and then do nothing, so a visual can run without its effects.
CEffect* CSpellVisual::MakeEffect(int32_t classId) {
    CEffectManager* manager = m_world->GetEffectManager();
    return manager ? dynamic_cast<CEffect*>(manager->RegisterInstant(classId, -1)) : nullptr;
}

// Expects a slot from 0 to 2 and, unlike GetEffect, does not check it. An empty slot is fine,
// which lets RemoveEffects run more than once.
void CSpellVisual::RemoveEffect(int slot) {
    CEffect* effect = m_effects[slot];
    if (!effect) return;
    m_effects[slot] = nullptr;
    // The world is asked to remove the key only if it still maps to this very effect; the effect
    // may have left the world already, or the key may belong to another.
    if (m_world && m_world->FindEffect(effect->GetKey()) == effect) m_world->RemoveEffect(effect->GetKey());
    effect->Release();
}

void CSpellVisual::RemoveEffects() {
    for (int slot = 0; slot < 3; ++slot) RemoveEffect(slot);
}

// Slot -1 adds the effect to the world without holding it.
void CSpellVisual::Hold(int slot, CEffect* effect) {
    if (!effect) return;
    if (slot >= 0) {
        RemoveEffect(slot);
        // This reference belongs to the slot and is paired with the Release in RemoveEffect, so
        // the pointer stays valid even after the world lets the effect go.
        effect->AddRef();
        m_effects[slot] = effect;
    }
    m_world->AddEffect(effect);
}

void CSpellVisual::CreateMissile(const CVector& start, CGameObject* target, int32_t particleType,
                                 float particleScale, const char* sound) {
    auto* missile = dynamic_cast<CEffectArrow*>(MakeEffect(CEffectArrow::kClassId));
    if (!missile) return;
    missile->SetPosition(start);
    missile->SetTarget(target ? target->GetKey() : -1);
    missile->SetLook(sound, GetLightColour(), GetLightRadius(), particleType, particleScale);
    // With a caster the missile is told to start at the hand and who shot it; without one it keeps
    // the plain start point.
    if (CGameObject* caster = m_caster.Get()) {
        missile->SetStartAtHand(true);
        missile->SetShooter(caster->GetKey());
    }
    Hold(0, missile);
}

CEffectParticle* CSpellVisual::CreateParticleEffect(bool main, int32_t type, const CVector& at, float scale,
                                                    float first, const CVector& velocity, int32_t carrier) {
    // These two types are built as CEffectWall, which is also a particle effect. SetHazard relies
    // on that class when it reads the wall vector from slot 0.
    const bool wall = type == 0x2010 || type == 0x2014;
    auto* particle = dynamic_cast<CEffectParticle*>(MakeEffect(wall ? CEffectWall::kClassId : CEffectParticle::kClassId));
    if (!particle) return nullptr;
    particle->SetType(type);
    particle->SetPosition(at);
    particle->SetSize(scale);
    particle->SetParams(first, 1.0f);
    particle->SetVelocity(velocity);
    if (carrier != -1) particle->SetCarrier(carrier);
    // A particle that is not main goes to the world alone, so RemoveEffects does not reach it and
    // it outlasts the visual if the world keeps it.
    Hold(main ? 0 : -1, particle);
    return particle;
}

void CSpellVisual::CreateBoltTo(const CVector& start, CGameObject* object, CGameObject* other, float strength,
                                uint8_t kind) {
    auto* placed = dynamic_cast<CMapObject*>(object);
    if (!placed) return;
    auto* bolt = dynamic_cast<CEffectLightning*>(MakeEffect(CEffectLightning::kClassId));
    if (!bolt) return;
    CVector end = placed->Position();
    float height = 0.0f;
    if (CUnit* unit = unit_server::AsUnit(object)) height = unit->GetBoxMax().z;
    // The object's own z is replaced: ground at 10 and a box top of 2 put the end at 12.4, a
    // little above the head. For an object that is not a unit the height is 0 and the bolt ends at
    // the ground.
    end.z = Ground(end) + 1.2f * height;
    // Strength is multiplied by 5 here, while CreateBolt passes it on unscaled; the two makers'
    // values are not interchangeable.
    bolt->SetEnds(start, end, 5.0f * strength);
    bolt->SetObjects(other ? other->GetKey() : -1, object->GetKey());
    bolt->SetKind(kind);
    Hold(0, bolt);
}

void CSpellVisual::CreateBolt(const CVector& start, const CVector& end, float strength, bool main) {
    auto* bolt = dynamic_cast<CEffectLightning*>(MakeEffect(CEffectLightning::kClassId));
    if (!bolt) return;
    bolt->SetEnds(start, end, strength);
    Hold(main ? 0 : -1, bolt);
}

void CSpellVisual::CreateSound(const char* name, const CVector& at, const CVector& velocity, float nearDistance,
                               float farDistance) {
    auto* sound = dynamic_cast<CEffectSound*>(MakeEffect(CEffectSound::kClassId));
    if (!sound) return;
    sound->SetPosition(at);
    sound->Set(name, nearDistance, farDistance, false);
    sound->SetHighPriority(true);
    sound->SetVelocity(velocity);
    Hold(-1, sound);
}

void CSpellVisual::CreateSoundSequence(const CVector& at, const CVector& velocity, const char* first,
                                       const char* pattern, int32_t count) {
    auto* sequence = dynamic_cast<CEffectSoundSeq*>(MakeEffect(CEffectSoundSeq::kClassId));
    if (!sequence) return;
    std::vector<std::string> names;
    // A count below 1 means the pattern is a finished name and is used as it stands.
    if (count < 1) {
        names.emplace_back(pattern);
    } else {
        // The pattern's "%i" takes the numbers 1 .. count.
        const std::string text = pattern;
        const size_t mark = text.find("%i");
        // The pattern "hit%i" with a count of 3 gives hit1, hit2 and hit3; the + 2 skips the two
        // characters of the mark. A pattern without the mark is repeated count times.
        for (int32_t i = 1; i <= count; ++i)
            names.push_back(mark == std::string::npos ? text
                                                    : text.substr(0, mark) + std::to_string(i) + text.substr(mark + 2));
    }
    sequence->SetPosition(at);
    sequence->Set(first, names, 10.0f, 50.0f);
    sequence->SetHighPriority(true);
    sequence->SetVelocity(velocity);
    // Held in slot 1, so the sequence ends with the visual, unlike the single sounds of
    // CreateSound, which are not held.
    Hold(1, sequence);
}

void CSpellVisual::CreateLight(const CVector& at, float radius, const CVector& velocity) {
    auto* light = dynamic_cast<CEffectPointLight*>(MakeEffect(CEffectPointLight::kClassId));
    if (!light) return;
    light->SetPosition(at);
    light->Set(GetLightColour(), radius);
    light->SetVelocity(velocity);
    light->SetLightFlags(static_cast<int32_t>(kLightFlags));
    Hold(2, light);
}

void CSpellVisual::FadeLight() {
    // Works on the light that CreateLight put in slot 2, and does nothing if there is none.
    if (m_effects[2]) m_effects[2]->SetVelocity(GetFadeVelocity());
}

// ---------------------------------------------------------------- saves

void CSpellVisual::Write(CStream& s) const {
    WriteVec(s, m_casterPoint);
    s.WriteInt32(m_caster.Get() ? m_caster.Get()->GetKey() : -1);
    s.WriteInt32(m_target.Get() ? m_target.Get()->GetKey() : -1);
    WriteVec(s, m_targetPoint);
    s.WriteInt32(m_stage);
    const_cast<CSpell&>(m_spell).Write(s);
    s.WriteInt32(static_cast<int32_t>(m_spell.GetCode()));
    for (CEffect* effect : m_effects) s.WriteInt32(effect ? effect->GetKey() : -1);
    s.WriteInt32(m_countDown);
    s.WriteInt32(static_cast<int32_t>(m_flags));
    WriteVec(s, m_casterPoint);
}

bool CSpellVisual::Read(CWorldServer& world, CStream& s) {
    m_world = &world;
    m_casterPoint = ReadVec(s);
    const int32_t casterKey = s.ReadInt32();
    const int32_t targetKey = s.ReadInt32();
    m_targetPoint = ReadVec(s);
    m_stage = s.ReadInt32();
    m_spell.Read(s);
    const int32_t code = s.ReadInt32();
    int32_t keys[3];
    for (int32_t& key : keys) key = s.ReadInt32();
    m_countDown = s.ReadInt32();
    m_flags = static_cast<uint32_t>(s.ReadInt32());
    // The caster point stands in the record twice; this second copy replaces the first and has to
    // be read to keep the stream in step.
    m_casterPoint = ReadVec(s);
    // A failed stream or bad point stops the load before any object or effect is referenced, so
    // the caller can release the visual with its slots empty.
    if (!s.IsGood() || !std::isfinite(m_casterPoint.x) || !std::isfinite(m_targetPoint.x)) return false;
    m_spell.SetCode(static_cast<uint32_t>(code));
    // Objects are found by key, so they have to be in the world before the visuals are read. A key
    // that is not found leaves the reference empty.
    m_caster.Assign(casterKey != -1 ? world.FindObject(casterKey) : nullptr);
    m_target.Assign(targetKey != -1 ? world.FindObject(targetKey) : nullptr);
    CEffectManager* manager = world.GetEffectManager();
    for (int slot = 0; slot < 3; ++slot) {
        auto* effect = manager && keys[slot] != -1 ? dynamic_cast<CEffect*>(manager->FindInstance(keys[slot])) : nullptr;
        // Takes the slot's reference just as Hold does, so that RemoveEffect can release it later.
        if (effect) effect->AddRef();
        m_effects[slot] = effect;
    }
    // Comes last because it needs the spell type, the caster point and the effect in slot 0.
    SetHazard(GetType(), true);
    return true;
}

// ---------------------------------------------------------------- the list

CSpellVisuals::~CSpellVisuals() { Clear(); }

bool CSpellVisuals::Launch(CWorldServer& server, CSpell& spell, CGameObject* target, const CVector& point,
                           CUnit* caster, const CVector& start, int32_t extra) {
    auto* visual = new CSpellVisual;
    // This reference is the list's own; Step, OnObjectGone and Clear give it up when they drop the
    // visual.
    visual->AddRef();
    visual->Init(&server, spell, caster, start, target, point, extra != 0);
    // The first stage runs within the cast itself. A visual that ends right there is not listed,
    // and the caller gets false.
    if (!visual->Segment()) {
        visual->Release();
        return false;
    }
    m_visuals.push_back(visual);
    return true;
}

void CSpellVisuals::OnObjectGone(CGameObject* object) {
    for (size_t i = 0; i < m_visuals.size();) {
        if (m_visuals[i]->OnObjectRemoved(object)) {
            ++i;
            continue;
        }
        CSpellVisual* visual = m_visuals[i];
        // Erasing moves the next visual to index i, so i stays put. The visual leaves the list
        // before Release, which may destroy it.
        m_visuals.erase(m_visuals.begin() + static_cast<std::ptrdiff_t>(i));
        visual->Release();
    }
}

void CSpellVisuals::Step(CWorldServer& server) {
    (void)server;
    // Visuals made by this step's hits wait for the next one.
    std::vector<CSpellVisual*> current = m_visuals;
    // A hit may cause visuals in this copy to be dropped from the list; the extra reference keeps
    // them alive until the loop has passed them.
    for (CSpellVisual* visual : current) visual->AddRef();
    for (CSpellVisual* visual : current) {
        // A visual dropped by an earlier one's step is still in the copy but no longer in the
        // list, and must not be stepped.
        auto it = std::find(m_visuals.begin(), m_visuals.end(), visual);
        if (it != m_visuals.end() && !visual->Segment()) {
            m_visuals.erase(std::find(m_visuals.begin(), m_visuals.end(), visual));
            visual->Release();
        }
        visual->Release();
    }
}

void CSpellVisuals::Clear() {
    std::vector<CSpellVisual*> visuals;
    // The list is emptied first, so code reached from a visual's destruction finds no
    // half-released entries.
    visuals.swap(m_visuals);
    for (CSpellVisual* visual : visuals) visual->Release();
}

void CSpellVisuals::Write(int32_t index, CStream& stream) {
    // An index out of range writes nothing to the stream.
    if (index >= 0 && index < GetCount()) m_visuals[static_cast<size_t>(index)]->Write(stream);
}

bool CSpellVisuals::Read(CWorldServer& server, CStream& stream) {
    auto* visual = new CSpellVisual;
    visual->AddRef();
    // A record that fails to load is released and not listed, so the list holds complete visuals,
    // in the order they were read.
    if (!visual->Read(server, stream)) {
        visual->Release();
        return false;
    }
    m_visuals.push_back(visual);
    return true;
}
