/*
 * Keeps the state of world effects (sounds, ambient sounds, particles, point lights, lightning)
 * and carries it to clients and into the zone save. Setters change fields and mark the effect;
 * FlushChanges then writes them into m_state through WriteFields. On the receiving side ReadState
 * parses them with ReadFields and calls Apply, which makes or updates the sound, particle, light
 * or bolt. Segment advances an effect by one step and answers 0 when a timed or single one is
 * over. Write and Read use a separate record layout that has grown by version. Reset gives back
 * what Apply made.
 */
#include "world/world_effects.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

#include "core/errors.h"
#include "core/random.h"
#include "world/map_object.h"
#include "world/object3d.h"
#include "net/stream_vectors.h"
#include "world/world.h"
#include "core/text_compare.h"

namespace {

// Versions of the zone save from which a record carries a field.
constexpr int32_t kVersionSoundLoop = 92;
constexpr int32_t kVersionPriority = 109;
constexpr int32_t kVersionLightFlags = 103;
constexpr int32_t kVersionHandUnit = 67;
constexpr int32_t kVersionTypeParameters = 88;
constexpr int32_t kVersionLightningKind = 100;
// A sample name in a record: a 256-byte field holding a zero-terminated text.
constexpr int32_t kNameField = 256;
// A client's copy of an untimed particle effect catches up at most this
// many ticks.
constexpr int32_t kCatchUpLimit = 30;
// These two types leave a scorch mark on the ground when CEffectParticle::Apply makes their
// particle.
constexpr int32_t kFireBlastType = 0x2002;
constexpr int32_t kLightningBlastType = 0x2030;

CVector ReadPositionOf(CUpdateStream& stream) {
    float v[3];
    stream.ReadPosition(v);
    return CVector(v[0], v[1], v[2]);
}

CVector ReadVector16Of(CUpdateStream& stream) {
    float v[3];
    stream.ReadVector16(v);
    return CVector(v[0], v[1], v[2]);
}

struct ParticleTypeRow {
    const char* name;
    int32_t typeId;
    int32_t parameter;
};

// The size is spelled out, so it must match the rows: one row too many fails to compile, but one
// too few leaves a last entry with a null name, which the search would hand to the text
// comparison.
constexpr std::array<ParticleTypeRow, 64> kParticleTypes = {{
    {"AcidRay", 0x2012, -1},          {"FireArrow", 0x2011, -1},
    {"FireBall", 0x2000, -1},         {"CampFire", 0x2001, -1},
    {"FireBlast", 0x2002, 200},       {"LightningBlast", 0x2030, 200},
    {"Fire", 0x2003, -1},             {"Smoke", 0x2004, -1},
    {"VulcanSmoke", 0x2005, -1},      {"Healing", 0x2006, 200},
    {"PoisonFog", 0x2007, -1},        {"Geyser", 0x2009, -1},
    {"Tornado", 0x200a, -1},          {"Casting", 0x200b, 200},
    {"Nuke", 0x200c, 200},            {"Mushroom", 0x200e, 200},
    {"Link", 0x2014, -1},             {"BlueGas", 0x2013, -1},
    {"SphereAcid", 0x2015, -1},       {"SphereElectricity", 0x2016, -1},
    {"SphereFire", 0x2017, -1},       {"ClayRing", 0x2018, 200},
    {"Teleport", 0x2019, 200},        {"Modifier1", 0x201b, 200},
    {"Modifier2", 0x201c, 200},       {"Modifier3", 0x201d, 200},
    {"Modifier4", 0x201e, 200},       {"Modifier5", 0x201f, 200},
    {"Modifier6", 0x2020, 200},       {"Modifier7", 0x2021, 200},
    {"Modifier8", 0x2022, 200},       {"Modifier9", 0x2023, 200},
    {"Modifier10", 0x2024, 200},      {"Modifier11", 0x2025, 200},
    {"Modifier12", 0x2026, 200},      {"Antimagic", 0x201a, -1},
    {"CastingFire", 0x2027, -1},      {"CastingElectricity", 0x2028, -1},
    {"CastingAcid", 0x2029, -1},      {"CastingDivination", 0x202a, -1},
    {"CastingIllusion", 0x202b, -1},  {"CastingDomination", 0x202c, -1},
    {"CastingEnchantment", 0x202d, -1}, {"CastingHealing", 0x202e, -1},
    {"ZoneExit", 0x2038, -1},         {"Portal", 0x203e, -1},
    {"PortalStar", 0x203d, -1},       {"Cylinder1", 0x203f, 200},
    {"Cylinder2", 0x2040, 200},       {"FireStar", 0x2041, 20},
    {"AcidStar", 0x2042, 20},         {"Sparks", 0x2043, 60},
    {"VisionStar1", 0x2044, -1},      {"VisionStar2", 0x2045, -1},
    {"VisionStar3", 0x2046, -1},      {"Regeneration", 0x2047, -1},
    {"Silence", 0x2048, -1},          {"FeebleMind", 0x2049, -1},
    {"FeetCloud1", 0x204a, -1},       {"FeetCloud2", 0x204b, -1},
    {"CurseStars", 0x204f, -1},       {"CurseHolder", 0x2050, -1},
    {"StartTrans", 0x2051, 200},      {"Transform", 0x2052, 200},
}};

} // namespace

// Searches the table from the top, ignoring case: "fireblast" gives type 0x2002 and parameter 200.
// When no row matches, both outputs keep the values the caller gave them.
bool FindParticleTypeByName(const std::string& name, int32_t& typeId, int32_t& parameter) {
    for (const ParticleTypeRow& row : kParticleTypes)
        if (SameTextNoCase(name, row.name)) {
            typeId = row.typeId;
            parameter = row.parameter;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- the base

int CEffect::Create() {
    // A pooled instance starts a new life: neither dead nor changed.
    SetFlags(GetFlags() & ~(kDead | kChanged));
    // Reset has to come before WriteState: it empties m_state, so the other order would throw the
    // fresh full state away.
    Reset();
    WriteState(0);
    return 1;
}

void CEffect::Reset() {
    LocalPosition() = CVector();
    WorldPosition() = CVector();
    m_state.Empty();
    m_velocity = CVector();
    m_moving = 0;
    m_startTick = 0;
    // Both stamps start at -1, a number no real frame has, so a flush in frame 0 is not mistaken
    // for one already done.
    m_changeStamp = -1;
    m_flushStamp = -1;
}

// The setters end here. The flag lets FlushChanges write, and the stamp records the world frame of
// the latest change, or 0 for an effect without a world.
void CEffect::MarkChanged() {
    SetFlags(GetFlags() | kChanged);
    CWorld* world = GetWorld();
    m_changeStamp = world ? world->GetFrame() : 0;
}

void CEffect::SetPosition(const CVector& position) {
    // An effect keeps its local and world positions equal, so code that sets one sets the other
    // too. For a particle with a carrier this shared value is an offset, which GetPlacement
    // resolves.
    LocalPosition() = position;
    WorldPosition() = position;
    MarkChanged();
}

void CEffect::SetVelocity(const CVector& velocity) {
    m_velocity = velocity;
    // m_moving is derived from the velocity and has to be worked out again wherever the velocity
    // is set; MoveByVelocity looks at the flag alone.
    m_moving = velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f ? 1 : 0;
    MarkChanged();
}

void CEffect::WriteState(int mode) {
    m_state.BeginWrite(mode != 0);
    WriteFields(m_state);
    m_state.EndEffectFrame();
}

void CEffect::FlushChanges(int32_t frame) {
    // The state is written at most once a frame however often this is called. A change made after
    // that write is left for a call with another frame number, so callers should flush once the
    // frame's changes are done.
    if (!(GetFlags() & kChanged) || m_flushStamp == frame) return;
    WriteState(1);
    m_flushStamp = frame;
}

bool CEffect::ReadState(CMemoryStream& source, bool change) {
    m_state.BeginRead(change, source);
    // The fields are overwritten while they are read, so a state that fails leaves the effect
    // partly updated; what a failure prevents is Apply. EndFrame runs before the result is looked
    // at, so the frame is closed in either case.
    const bool read = ReadFields(m_state);
    m_state.EndFrame();
    if (!read) return false;
    CMemoryStream& base = change ? m_state.GetBaselineB() : m_state.GetBaselineA();
    // The fields read must use up the frame exactly. A rest means that ReadFields and the sender's
    // WriteFields disagree on the layout, and the values cannot be relied on.
    if (base.GetPosition() != base.GetSize()) return false;
    // A moving effect keeps moving on the client as on the server.
    m_moving = m_velocity.x != 0.0f || m_velocity.y != 0.0f || m_velocity.z != 0.0f ? 1 : 0;
    if (!source.IsGood()) return false;
    Apply(change ? 1 : 0);
    return true;
}

void CEffect::ReadCommon(CUpdateStream& stream) {
    // The position comes first in the WriteFields of each effect here, which is why the ReadFields
    // methods can all begin with this call.
    LocalPosition() = ReadPositionOf(stream);
    WorldPosition() = LocalPosition();
}

void CEffect::ReadPlacementField(CStream& stream) {
    LocalPosition() = ReadVector(stream);
    WorldPosition() = LocalPosition();
}

void CEffect::ReadVelocityField(CStream& stream) {
    m_velocity = ReadVector(stream);
    m_moving = m_velocity.x != 0.0f || m_velocity.y != 0.0f || m_velocity.z != 0.0f ? 1 : 0;
}

bool CEffect::IsClientCopy() const {
    CWorld* world = GetWorld();
    return world && !world->IsServer();
}

bool CEffect::PlaceAtHandOf(int32_t unitKey) {
    CWorld* world = GetWorld();
    // The key -1 stands for no unit. The server refuses, so its own position stays what was set;
    // when the answer is false the position is untouched. The move is not marked as a change, as
    // it concerns this client's view.
    if (unitKey == -1 || !world || world->IsServer()) return false;
    CMapObject* unit = world->GetUnit(unitKey);
    if (!unit) return false;
    LocalPosition() = unit->GetHandPosition();
    WorldPosition() = LocalPosition();
    return true;
}

void CEffect::MoveByVelocity() {
    if (!m_moving) return;
    // The velocity is the distance covered in one call: 0.5 along x moves the effect 5 units in
    // ten calls. The step is not marked as a change, because the client's copy makes the same
    // steps by itself.
    LocalPosition() = LocalPosition() + m_velocity;
    WorldPosition() = LocalPosition();
}

// ---------------------------------------------------------------- sound

int CEffectSound::Segment() {
    // A looping sound goes on answering 1. A single one answers 1 on its first call after Reset
    // and 0 on the second, so it lives long enough for its state to be taken up.
    const bool first = m_firstTick != 0;
    m_firstTick = 0;
    MoveByVelocity();
    if (m_handle != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->MoveSound(m_handle, GetPosition(), m_near, m_far);
    return m_loop != 0 || first ? 1 : 0;
}

void CEffectSound::Apply(int mode) {
    ISoundPlayer* player = GetSoundPlayer();
    if (!player) return;
    if (mode == 0) {
        // A full state of a copy that plays already starts it afresh.
        if (m_handle != -1 && m_loop) player->StopSound(m_handle);
        // An empty name starts nothing and leaves the handle at -1, which Segment and Reset read
        // as "no sound to move or stop".
        m_handle = m_name.empty() ? -1
                                  : player->PlaySound3D(m_name, m_highPriority ? 1000 : 0, GetPosition(), m_near,
                                                        m_far, m_loop != 0);
    } else if (m_handle != -1) {
        // A change state just moves the playing sound and sets its distances; name, priority and
        // loop are handed to the player when a sound starts.
        player->MoveSound(m_handle, GetPosition(), m_near, m_far);
    }
}

void CEffectSound::Reset() {
    // A looping sound stops; a single one plays out.
    if (m_handle != -1 && m_loop)
        if (ISoundPlayer* player = GetSoundPlayer()) player->StopSound(m_handle);
    // The handle is forgotten after the stop above, which still needs the old handle and the old
    // m_loop; the lines below overwrite the latter with 1.
    m_handle = -1;
    CEffect::Reset();
    m_loop = 1;
    m_name.clear();
    m_near = m_far = 0.0f;
    m_highPriority = 0;
    m_firstTick = 1;
}

bool CEffectSound::Set(const std::string& name, float nearDistance, float farDistance, bool loop) {
    const bool sendable = name.size() <= kMaxSentName;
    if (sendable) {
        m_name = name;
    } else {
        // A refused name is emptied, not cut, since a shortened name would stand for another
        // sample. The distances and the loop flag are still taken and the change is marked, so the
        // caller learns of the refusal from the result false.
        TraceWarning("CEffectSound::Set.\n Sample name of %zu characters refused (at most %zu).\n", name.size(),
                     kMaxSentName);
        m_name.clear();
    }
    m_near = nearDistance;
    m_far = farDistance;
    m_loop = loop ? 1 : 0;
    MarkChanged();
    return sendable;
}

void CEffectSound::SetHighPriority(bool on) {
    m_highPriority = on ? 1 : 0;
    MarkChanged();
}

void CEffectSound::WriteFields(CUpdateStream& stream) {
    // The fields carry no tags, so ReadFields must take them in this order and with these widths:
    // the loop flag is 4 bytes here, the priority 1. The same holds for each WriteFields and
    // ReadFields pair below.
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    stream.Write<int32_t>(m_loop);
    stream.WriteString(m_name);
    stream.WriteFloat16(m_near);
    stream.WriteFloat16(m_far);
    ToArray(GetVelocity(), v);
    stream.WriteVector16(v);
    stream.Write<uint8_t>(m_highPriority);
}

bool CEffectSound::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    m_loop = stream.Read<int32_t>();
    // A name longer than a server sends fails the state.
    m_name = stream.ReadString();
    if (m_name.size() > kMaxSentName) {
        m_name.clear();
        return false;
    }
    m_near = stream.ReadFloat16();
    m_far = stream.ReadFloat16();
    SetVelocityField(ReadVector16Of(stream));
    m_highPriority = stream.Read<uint8_t>();
    return true;
}

void CEffectSound::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    char name[kNameField] = {};
    // copy adds no terminator; the zero-filled buffer supplies it, as long as kMaxName stays below
    // 256. The zeros also keep stray memory out of the record.
    m_name.copy(name, kMaxName);
    stream.Write(name, kNameField);
    stream.WriteFloat(m_near);
    stream.WriteFloat(m_far);
    WriteVector(stream, GetVelocity());
    stream.WriteInt32(m_loop);
    stream.WriteUInt8(m_highPriority);
}

void CEffectSound::Read(CStream& stream) {
    ReadPlacementField(stream);
    char name[kNameField] = {};
    stream.Read(name, kNameField);
    // A field filled to its last byte has no terminator, so one is forced before the array is read
    // as text.
    name[kNameField - 1] = 0;
    m_name = name;
    m_near = stream.ReadFloat();
    m_far = stream.ReadFloat();
    ReadVelocityField(stream);
    // Fields that came with later versions stand at the end of the record, in the order of their
    // versions. An older record leaves them as they are, which after Reset means a looping sound
    // without high priority.
    if (stream.GetVersion() >= kVersionSoundLoop) m_loop = stream.ReadInt32();
    if (stream.GetVersion() >= kVersionPriority) m_highPriority = stream.ReadUInt8();
}

// ---------------------------------------------------------------- ambient sound

void CEffectAmbientSound::Apply(int mode) {
    ISoundPlayer* player = GetSoundPlayer();
    if (!player) return;
    // A full state starts the ambient sound afresh, and so does a change state that finds none
    // running. Otherwise the slot is kept and gets the new place, distances and pauses; the names
    // go to the player at a start.
    if (mode == 0 || m_slot == -1) {
        if (m_slot != -1) player->StopAmbient(m_slot);
        m_slot = player->StartAmbient(m_names, GetPosition(), m_inner, m_outer, m_minPause, m_maxPause);
    } else {
        player->MoveAmbient(m_slot, GetPosition(), m_inner, m_outer, m_minPause, m_maxPause);
    }
}

void CEffectAmbientSound::Reset() {
    // The stop is unconditional, unlike that of a single sound: an ambient sound has no end of its
    // own here.
    if (m_slot != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->StopAmbient(m_slot);
    m_slot = -1;
    CEffect::Reset();
    m_names.clear();
    m_inner = m_outer = 0.0f;
    m_minPause = m_maxPause = 0;
}

void CEffectAmbientSound::Set(const std::vector<std::string>& names, float inner, float outer, int32_t minPause,
                              int32_t maxPause) {
    m_names.clear();
    // Names beyond kMaxNames are dropped and longer ones cut to 255 characters, the same limits
    // that Read holds a record to, so what is set here can be saved and loaded again.
    for (size_t i = 0; i < names.size() && i < kMaxNames; ++i) m_names.push_back(names[i].substr(0, 255));
    m_inner = inner;
    m_outer = outer;
    m_minPause = minPause;
    m_maxPause = maxPause;
    MarkChanged();
}

void CEffectAmbientSound::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    // The count travels in one byte, so kMaxNames must not exceed 255: 300 names would be
    // announced as 44 and the reader would lose its place.
    stream.Write<uint8_t>(static_cast<uint8_t>(m_names.size()));
    for (const std::string& name : m_names) stream.WriteString(name);
    stream.WriteFloat16(m_inner);
    stream.WriteFloat16(m_outer);
    stream.Write<int32_t>(m_minPause);
    stream.Write<int32_t>(m_maxPause);
}

bool CEffectAmbientSound::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    const uint8_t count = stream.Read<uint8_t>();
    m_names.clear();
    // i has the type of count, so even with 255 names it stops at 255 and does not wrap round.
    for (uint8_t i = 0; i < count; ++i) m_names.push_back(stream.ReadString().substr(0, 255));
    m_inner = stream.ReadFloat16();
    m_outer = stream.ReadFloat16();
    m_minPause = stream.Read<int32_t>();
    m_maxPause = stream.Read<int32_t>();
    return true;
}

void CEffectAmbientSound::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    stream.WriteInt32(static_cast<int32_t>(m_names.size()));
    for (const std::string& name : m_names) stream.WriteSz(name);
    stream.WriteFloat(m_inner);
    stream.WriteFloat(m_outer);
    stream.WriteInt32(m_minPause);
    stream.WriteInt32(m_maxPause);
}

void CEffectAmbientSound::Read(CStream& stream) {
    ReadPlacementField(stream);
    const int32_t count = stream.ReadInt32();
    m_names.clear();
    // The count is checked before the loop trusts it. A bad one marks the stream as failed and
    // returns with no names and the remaining fields unread; the caller finds out through IsGood.
    if (!stream.IsGood() || count < 0 || count > static_cast<int32_t>(kMaxNames)) {
        stream.SetGood(false);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!stream.ReadSz(name, 255)) {
            stream.SetGood(false);
            return;
        }
        m_names.push_back(std::move(name));
    }
    m_inner = stream.ReadFloat();
    m_outer = stream.ReadFloat();
    m_minPause = stream.ReadInt32();
    m_maxPause = stream.ReadInt32();
}

// ---------------------------------------------------------------- particles

int32_t CEffectParticle::TypeLifetime(int32_t typeId) {
    // Lifetimes are in ticks, and -1 means that the type does not run out by itself. They are not
    // the parameters of the name table: Healing, 0x2006, has 200 there but lives 60 ticks here.
    if (typeId == 0x2019) return 120;
    const bool timed = typeId == 0x2002 || typeId == 0x2006 || (typeId >= 0x200b && typeId <= 0x200f) ||
                       typeId == 0x2018 || (typeId >= 0x201b && typeId <= 0x2026) ||
                       (typeId >= 0x2030 && typeId <= 0x2033) || (typeId >= 0x203f && typeId <= 0x2043);
    return timed ? 60 : -1;
}

void CEffectParticle::DropParticle() {
    if (!m_particle) return;
    // The particle is detached before the reference taken in Apply is given back. The carrier key
    // goes back to -1 as well, so that UpdateCarrier attaches the next particle anew.
    m_particle->Detach();
    m_particle->Release();
    m_particle = nullptr;
    m_particleCarrier = -1;
}

// The client's particle effect follows the carrier key; a key that names no
// object here leaves it where it was.
void CEffectParticle::UpdateCarrier() {
    if (!m_particle || m_particleCarrier == m_carrier) return;
    // The key is noted before the lookup, so objects are searched when the key changes or the
    // particle is new, not on each state. The key -1, or one without a CObject3D, sets a null
    // carrier.
    m_particleCarrier = m_carrier;
    CWorld* world = GetWorld();
    auto* carrier = m_carrier != -1 && world ? dynamic_cast<CObject3D*>(world->FindObject(m_carrier)) : nullptr;
    m_particle->SetCarrier(carrier);
}

void CEffectParticle::Apply(int mode) {
    if (mode == 0) DropParticle();
    CWorld* world = GetWorld();
    // A full state has dropped the old particle by now, so it counts as made here, as does a first
    // state. Just such a particle catches up and leaves marks; a change state on an existing one
    // stops after the update.
    const bool made = m_particle == nullptr;
    if (made) {
        IParticleManager* manager = world ? world->GetParticleManager() : nullptr;
        m_particle = manager ? manager->CreateParticle(m_type) : nullptr;
        if (!m_particle) return;
        m_particle->AddRef();
        m_particleCarrier = -1;
    }
    m_particle->SetPosition(GetPosition());
    const float factor = m_particle->GetScaleFactor();
    // Scale takes a ratio to the present size: a particle at factor 2 that should be at 3 is
    // scaled by 1.5. A factor of 0 is left alone, as it cannot be divided by.
    if (factor != 0.0f) m_particle->Scale(m_scale / factor);
    m_particle->SetParameters(m_params[0], m_params[1], 0.0f, 0.0f);
    UpdateCarrier();
    if (!made) return;
    // A copy made late catches up with the time its effect has run.
    const int32_t lifetime = TypeLifetime(m_type);
    // The loop below starts at 1, so it runs one step fewer than the ticks passed: an effect begun
    // 10 ticks ago gets 9 steps. After 500 ticks a 60-tick type gets 59 and an untimed one 29. A
    // start tick in the future gives none.
    int32_t ticks = world ? world->GetTick() - GetStartTick() : 0;
    if (lifetime < 0) ticks = std::min(ticks, kCatchUpLimit);
    else ticks = std::min(ticks, lifetime);
    for (int32_t i = 1; i < ticks; ++i) m_particle->Segment();
    if (!world) return;
    // What is only seen draws from the client's own generator: the world's
    // sequence must not depend on whether a client draws.
    const float angle = static_cast<float>(ShowRandomOf(world).Next()) * 6.3f / 4294967296.0f;
    // The first parameter sets the opacity: 1 gives 0.6, and from about 1.67 on the mark is fully
    // opaque.
    const float opacity = std::min(m_params[0] * 0.6f, 1.0f);
    if (m_type == kFireBlastType) {
        // The fire blast takes the half size of its mark from the second parameter, while the
        // lightning blast takes it from the scale, which is also the range of its camera shake.
        world->AddFirePrint(GetPosition().x, GetPosition().y, m_params[1], m_params[1], angle, opacity);
    } else if (m_type == kLightningBlastType) {
        world->AddFirePrint(GetPosition().x, GetPosition().y, m_scale, m_scale, angle, opacity);
        world->ShakeCamera(GetPosition(), m_scale, 2.0f, 0.25f);
    }
}

void CEffectParticle::Reset() {
    DropParticle();
    CEffect::Reset();
    m_type = 0;
    m_scale = 1.0f;
    m_params[0] = m_params[1] = 1.0f;
    m_carrier = -1;
    m_target = CVector();
    m_handUnit = -1;
}

CVector CEffectParticle::GetPlacement() const {
    if (m_carrier == -1) return GetPosition();
    CWorld* world = GetWorld();
    auto* carrier = world ? dynamic_cast<CWorldObject*>(world->FindObject(m_carrier)) : nullptr;
    // A missing or dead carrier gives a far-off point. The bare offset would look like a real
    // place near the origin of the map.
    if (!carrier || (carrier->GetFlags() & kDead)) return CVector(-1000000.0f, -1000000.0f, 0.0f);
    return carrier->LocalPosition() + GetPosition();
}

CVector CEffectParticle::GetPlacementFor(const CObjectArray& sent) const {
    // Like GetPlacement, but the carrier must also be in the list sent. The search relies on that
    // list being sorted by CObjectArray::Before; in an unsorted one it could miss a carrier that
    // is there.
    if (m_carrier == -1) return GetPosition();
    CWorld* world = GetWorld();
    CGameObject* carrier = world ? world->FindObject(m_carrier) : nullptr;
    bool carried = false;
    if (carrier) {
        // lo ends at the first entry that does not come before the carrier, or at the size of the
        // list when there is none. Hence the bounds test before the comparison.
        int32_t lo = 0, hi = sent.GetSize();
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (CObjectArray::Before(sent[mid], carrier)) lo = mid + 1;
            else hi = mid;
        }
        carried = lo < sent.GetSize() && sent[lo] == carrier;
    }
    return carried ? GetPlacement() : CVector(-1000000.0f, -1000000.0f, 0.0f);
}

int CEffectParticle::Segment() {
    // The hand counts for the start alone. From the first step on, states carry -1, so ReadFields
    // does not put an effect in flight back at the hand.
    m_handUnit = -1;
    if (IsMoving()) {
        const CVector at = GetPosition();
        const CVector d = m_target - at;
        const float h = std::sqrt(d.x * d.x + d.y * d.y);
        if (h > 0.0f) {
            const CVector& v = GetVelocity();
            const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The velocity gives the speed s, while the direction comes from the target. With a
            // level distance h of 10 and a speed of 2 the step covers 0.2 of the way; with h = 1.5
            // the fraction is 1 and the effect lands on the target without passing it.
            const float f = s / std::max(h, s);
            CWorld* world = GetWorld();
            // The target's height above the surface is kept as the least height on the way. A
            // target at 5 over a surface at 3 gives 2, so above a hill of 6 the effect flies at 8
            // or higher.
            const float clearance = world ? m_target.z - world->GetSurfaceHeight(m_target.x, m_target.y) : 0.0f;
            CVector next(at.x + f * d.x, at.y + f * d.y, at.z + f * d.z);
            if (world) next.z = std::max(next.z, world->GetSurfaceHeight(next.x, next.y) + clearance);
            LocalPosition() = next;
            WorldPosition() = next;
            if (m_particle) m_particle->SetPosition(next);
        }
    }
    const int32_t lifetime = TypeLifetime(m_type);
    CWorld* world = GetWorld();
    // The last tick still counts: an effect begun at tick 100 with a lifetime of 60 answers 1 at
    // tick 160 and 0 at 161. Without a world it does not run out.
    if (lifetime >= 0 && world && world->GetTick() > GetStartTick() + lifetime) return 0;
    return 1;
}

void CEffectParticle::SetType(int32_t typeId) {
    m_type = typeId;
    MarkChanged();
}

void CEffectParticle::SetCarrier(int32_t key) {
    // With a carrier set, the effect's position is read as an offset from it. The particle itself
    // is attached later, when Apply calls UpdateCarrier.
    m_carrier = key;
    MarkChanged();
}

void CEffectParticle::SetSize(float scale) {
    m_scale = scale;
    MarkChanged();
}

void CEffectParticle::SetTarget(const CVector& point) {
    m_target = point;
    MarkChanged();
}

void CEffectParticle::SetParams(float first, float second) {
    m_params[0] = first;
    m_params[1] = second;
    MarkChanged();
}

void CEffectParticle::SetHandUnit(int32_t key) {
    m_handUnit = key;
    MarkChanged();
}

void CEffectParticle::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    // The start tick is sent so that a client that gets the effect late can work out in Apply how
    // many steps to catch up.
    stream.Write<int32_t>(GetStartTick());
    stream.Write<int32_t>(m_type);
    stream.WriteFloat16(m_scale);
    stream.Write<int32_t>(m_carrier);
    ToArray(GetVelocity(), v);
    stream.WriteVector16(v);
    ToArray(m_target, v);
    stream.WritePosition(v);
    stream.Write<int32_t>(m_handUnit);
    stream.WriteFloat16(m_params[0]);
    stream.WriteFloat16(m_params[1]);
}

bool CEffectParticle::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    SetStartTick(stream.Read<int32_t>());
    m_type = stream.Read<int32_t>();
    m_scale = stream.ReadFloat16();
    m_carrier = stream.Read<int32_t>();
    SetVelocityField(ReadVector16Of(stream));
    m_target = ReadPositionOf(stream);
    m_handUnit = stream.Read<int32_t>();
    m_params[0] = stream.ReadFloat16();
    m_params[1] = stream.ReadFloat16();
    // A type outside the particle table fails the state, as an unknown class
    // would: the client could make nothing of it.
    if (!IsParticleType(m_type)) return false;
    // A new effect starts from the hand that made it, where this client
    // shows that unit.
    PlaceAtHandOf(m_handUnit);
    return true;
}

void CEffectParticle::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    stream.WriteInt32(m_type);
    stream.WriteFloat(m_scale);
    stream.WriteInt32(m_carrier);
    WriteVector(stream, GetVelocity());
    // The start is saved as an absolute tick, so a loaded effect keeps its remaining lifetime if
    // the world's clock is set back to the tick of the save.
    stream.WriteInt32(GetStartTick());
    WriteVector(stream, m_target);
    stream.WriteInt32(m_handUnit);
    stream.WriteFloat(m_params[0]);
    stream.WriteFloat(m_params[1]);
}

void CEffectParticle::Read(CStream& stream) {
    ReadPlacementField(stream);
    m_type = stream.ReadInt32();
    // Read has no result to answer, so an unknown type is reported through the stream, which the
    // caller has to check; the remaining fields are still read.
    if (!IsParticleType(m_type)) stream.SetGood(false);
    m_scale = stream.ReadFloat();
    m_carrier = stream.ReadInt32();
    ReadVelocityField(stream);
    SetStartTick(stream.ReadInt32());
    m_target = ReadVector(stream);
    // Records older than these versions leave the values from Reset: no hand unit, and 1.0 for
    // both parameters.
    if (stream.GetVersion() >= kVersionHandUnit) m_handUnit = stream.ReadInt32();
    if (stream.GetVersion() >= kVersionTypeParameters) {
        m_params[0] = stream.ReadFloat();
        m_params[1] = stream.ReadFloat();
    }
}

// ---------------------------------------------------------------- point light

int CEffectPointLight::Segment() {
    MoveByVelocity();
    if (m_light && IsMoving()) {
        // Every 16th tick the light is placed afresh; between, it moves.
        CWorld* world = GetWorld();
        ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr;
        // At tick 32 the light is taken off the terrain and put on again; at ticks 33 to 47 the
        // terrain is just told the step. In both branches it hears of the move before the light's
        // own position changes.
        if (world && world->GetTick() % 16 == 0) {
            if (terrain) terrain->RemoveLight(m_light);
            m_light->SetPosition(GetPosition());
            if (terrain) terrain->AddLight(m_light);
        } else {
            if (terrain) terrain->MoveLight(m_light, GetVelocity());
            m_light->SetPosition(GetPosition());
        }
    }
    return 1;
}

void CEffectPointLight::PlaceLight(const CVector& at) {
    // m_light must exist here. The fourth component is fixed at 1, since m_colour holds just
    // three.
    const float colour[4] = {m_colour.x, m_colour.y, m_colour.z, 1.0f};
    m_light->Place(colour, at);
}

void CEffectPointLight::Apply(int mode) {
    CWorld* world = GetWorld();
    ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr;
    // The sign of the radius is a switch, not a size: -12 means a reach of 12 with the no-shadow
    // flag, which the end of this method sets or clears.
    const float range = std::fabs(m_radius);
    if (mode == 0 || !m_light) {
        if (m_light) return;  // a full state for a light already made: updated below
        ILightManager* lights = world ? world->GetLightManager() : nullptr;
        m_light = lights ? lights->CreateLight() : nullptr;
        if (!m_light) return;
        // This reference is the one Reset releases.
        m_light->AddRef();
        PlaceLight(GetPosition());
        m_light->SetRange(range);
        m_lightRange = range;
        // The effect's own flags are added to those the light already has, and this happens when
        // the light is made. A moving light also gets kBreaksCache. The terrain receives the light
        // last, when its place, range and flags are complete.
        uint32_t flags = m_light->GetFlags() | static_cast<uint32_t>(m_lightFlags);
        if (IsMoving()) flags |= ILight::kBreaksCache;
        m_light->SetFlags(flags);
        if (terrain) terrain->AddLight(m_light);
    } else {
        // The new colour is set at the old position on purpose, because the shift for MoveLight is
        // measured from there: a light at x = 10 going to 13 is moved by 3.
        PlaceLight(m_light->GetPosition());
        if (std::fabs(range - m_lightRange) < 0.001f) {
            // The same reach: the light moves over the terrain.
            if (terrain) terrain->MoveLight(m_light, GetPosition() - m_light->GetPosition());
            m_light->SetPosition(GetPosition());
        } else {
            // A new reach means that the light comes off the terrain while it still has its old
            // place and range, and goes back on with the new ones. m_lightRange keeps the range
            // last given, for the next comparison.
            if (terrain) terrain->RemoveLight(m_light);
            m_light->SetPosition(GetPosition());
            m_light->SetRange(range);
            m_lightRange = range;
            if (terrain) terrain->AddLight(m_light);
        }
    }
    const uint32_t flags = m_light->GetFlags();
    m_light->SetFlags(m_radius < 0.0f ? flags | ILight::kNoShadow : flags & ~ILight::kNoShadow);
}

void CEffectPointLight::Reset() {
    // The light leaves the terrain and the manager's table before its reference is given up, so
    // neither is left with a pointer to a light that may be gone.
    if (m_light) {
        CWorld* world = GetWorld();
        if (ITerrainLights* terrain = world ? world->GetTerrainLights() : nullptr) terrain->RemoveLight(m_light);
        if (ILightManager* lights = world ? world->GetLightManager() : nullptr) lights->RemoveFromTable(m_light->GetKey());
        m_light->Release();
        m_light = nullptr;
    }
    m_lightRange = 0.0f;
    CEffect::Reset();
    m_colour = CVector();
    m_radius = 0.0f;
    m_lightFlags = 0;
}

void CEffectPointLight::Set(const CVector& colour, float radius) {
    m_colour = colour;
    m_radius = radius;
    MarkChanged();
}

void CEffectPointLight::SetLightFlags(int32_t flags) {
    m_lightFlags = flags;
    MarkChanged();
}

void CEffectPointLight::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    ToArray(m_colour, v);
    stream.WriteVector16(v);
    stream.WriteFloat16(m_radius);
    ToArray(GetVelocity(), v);
    stream.WriteVector16(v);
    stream.Write<int32_t>(m_lightFlags);
}

bool CEffectPointLight::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    m_colour = ReadVector16Of(stream);
    m_radius = stream.ReadFloat16();
    SetVelocityField(ReadVector16Of(stream));
    m_lightFlags = stream.Read<int32_t>();
    return true;
}

void CEffectPointLight::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    WriteVector(stream, m_colour);
    stream.WriteFloat(m_radius);
    WriteVector(stream, GetVelocity());
    stream.WriteInt32(m_lightFlags);
}

void CEffectPointLight::Read(CStream& stream) {
    ReadPlacementField(stream);
    m_colour = ReadVector(stream);
    m_radius = stream.ReadFloat();
    ReadVelocityField(stream);
    if (stream.GetVersion() >= kVersionLightFlags) m_lightFlags = stream.ReadInt32();
}

// ---------------------------------------------------------------- lightning

// The end follows its target, raised by 1.0; the start stays where the state
// put it (a unit's hand is the units' business).
void CEffectLightning::FollowObjects() {
    CWorld* world = GetWorld();
    if (!world) return;
    if (m_targetKey != -1)
        if (auto* target = dynamic_cast<CWorldObject*>(world->FindObject(m_targetKey)))
            m_end = target->LocalPosition() + CVector(0.0f, 0.0f, 1.0f);
    // Only clients show the source unit's hand.
    if (m_sourceKey != -1 && !world->IsServer())
        if (CMapObject* source = world->GetUnit(m_sourceKey)) m_start = source->GetHandPosition();
}

int CEffectLightning::Segment() {
    // Without a bolt, or with neither end tied to an object, there is nothing to move. This effect
    // does not end by itself; it answers 1 in each case.
    if (!m_bolt || (m_targetKey == -1 && m_sourceKey == -1)) return 1;
    FollowObjects();
    CWorld* world = GetWorld();
    if (ILightningBolts* bolts = world ? world->GetLightningBolts() : nullptr) bolts->MoveBolt(m_bolt, m_start, m_end);
    return 1;
}

void CEffectLightning::Apply(int mode) {
    // A bolt is made once, from a full state. Later states reach it through Segment, which hands
    // over both ends while a key is set; strength and kind are fixed when it is made.
    if (mode != 0 || m_bolt) return;
    CWorld* world = GetWorld();
    ILightningBolts* bolts = world ? world->GetLightningBolts() : nullptr;
    if (!bolts) return;
    // The ends are brought up to date first, so the bolt appears between the objects as this
    // client shows them, not at the places sent.
    FollowObjects();
    // No reference is added here although Reset releases the bolt, so MakeBolt has to hand over a
    // reference that belongs to this effect.
    m_bolt = bolts->MakeBolt(m_start, m_end, m_strength, m_kind);
}

void CEffectLightning::Reset() {
    // The member is emptied before the release, so anything that runs during it finds no bolt
    // here.
    if (CGameObject* bolt = std::exchange(m_bolt, nullptr)) bolt->Release();
    CEffect::Reset();
    m_start = m_end = CVector();
    m_strength = 1.0f;
    m_kind = 0;
    m_targetKey = m_sourceKey = -1;
}

void CEffectLightning::SetEnds(const CVector& start, const CVector& end, float strength) {
    m_start = start;
    m_end = end;
    m_strength = strength;
    // The effect itself sits halfway between the ends: (0, 0, 0) and (10, 0, 4) give (5, 0, 2).
    // SetPosition also marks the change, which covers the three fields above.
    SetPosition((start + end) * 0.5f);
}

void CEffectLightning::SetObjects(int32_t sourceKey, int32_t targetKey) {
    m_sourceKey = sourceKey;
    // Either key may be -1, which leaves that end where SetEnds or the state put it.
    m_targetKey = targetKey;
    MarkChanged();
}

void CEffectLightning::SetKind(uint8_t kind) {
    m_kind = kind;
    MarkChanged();
}

void CEffectLightning::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    ToArray(m_start, v);
    stream.WritePosition(v);
    ToArray(m_end, v);
    stream.WritePosition(v);
    stream.WriteFloat16(m_strength);
    stream.Write<uint8_t>(m_kind);
    stream.Write<int32_t>(m_targetKey);
    stream.Write<int32_t>(m_sourceKey);
}

bool CEffectLightning::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    m_start = ReadPositionOf(stream);
    m_end = ReadPositionOf(stream);
    m_strength = stream.ReadFloat16();
    m_kind = stream.Read<uint8_t>();
    m_targetKey = stream.Read<int32_t>();
    m_sourceKey = stream.Read<int32_t>();
    return true;
}

void CEffectLightning::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    WriteVector(stream, m_start);
    WriteVector(stream, m_end);
    stream.WriteFloat(m_strength);
    stream.WriteInt32(m_targetKey);
    stream.WriteInt32(m_sourceKey);
    // In the record the kind stands last, as it came with a later version, whereas WriteFields
    // sends it before the keys. The two layouts are not interchangeable.
    stream.WriteUInt8(m_kind);
}

void CEffectLightning::Read(CStream& stream) {
    ReadPlacementField(stream);
    m_start = ReadVector(stream);
    m_end = ReadVector(stream);
    m_strength = stream.ReadFloat();
    m_targetKey = stream.ReadInt32();
    m_sourceKey = stream.ReadInt32();
    // An older record ends before this byte, and reading it anyway would eat into the data that
    // follows; the kind then stays 0 from Reset.
    if (stream.GetVersion() >= kVersionLightningKind) m_kind = stream.ReadUInt8();
}
