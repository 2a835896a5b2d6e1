// The sound sequence, the wall and the tornado: their state, their step on
// the server, their coding for the clients and their zone save records.
#include <algorithm>
#include <cmath>

#include "core/random.h"
#include "net/stream_vectors.h"
#include "world/world.h"
#include "world/world_effects.h"

namespace {

// From this zone save version a sequence's record carries its priority.
constexpr int32_t kVersionPriority = 109;
// Set and ReadFields cut longer names to this length; Read hands it to ReadSz as the limit.
constexpr int32_t kMaxNameLength = 255;
constexpr int32_t kTornadoParticle = 0x200a;

} // namespace

// ---------------------------------------------------------------- sound sequence

int CEffectSoundSeq::Segment() {
    MoveByVelocity();
    if (m_handle != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->MoveSequence(m_handle, GetPosition());
    return 1;
}

// Picks an index into the list Apply builds, where a first sound takes index 0 and shifts the
// further ones up by one. With a first sound and three further ones the opening pick is 0 and
// later ones are 1 + r % 3, so 1 to 3; without a first sound they are 0 to 2. One further sound
// after a first is looped at index 1. Every other mix, such as a lone sound or more than five
// further ones, loops index 0.
int32_t CEffectSoundSeq::ChooseNext(CRandom& random, bool hasFirst, int32_t further, int32_t previous,
                                    int32_t started) {
    (void)previous;
    const bool mixed = further >= 2 && further <= 5;
    if (hasFirst && further == 1) return started == 0 ? 0 : 1 | ISoundPlayer::kLoopSample;
    if (hasFirst && mixed)
        return started == 0 ? 0 : 1 + static_cast<int32_t>(random.Next() % static_cast<uint32_t>(further));
    if (!hasFirst && mixed) return static_cast<int32_t>(random.Next() % static_cast<uint32_t>(further));
    return ISoundPlayer::kLoopSample;
}

void CEffectSoundSeq::Apply(int mode) {
    ISoundPlayer* player = GetSoundPlayer();
    if (!player) return;
    // A sequence already playing is just moved for a non-zero mode. Mode 0 stops it and starts
    // anew, since the list and the distances are handed over only at the start.
    if (mode != 0 && m_handle != -1) {
        player->MoveSequence(m_handle, GetPosition());
        return;
    }
    if (m_handle != -1) player->StopSequence(m_handle);
    m_handle = -1;
    std::vector<std::string> list;
    if (!m_first.empty()) list.push_back(m_first);
    list.insert(list.end(), m_names.begin(), m_names.end());
    if (list.empty()) return;
    const bool hasFirst = !m_first.empty();
    const auto further = static_cast<int32_t>(m_names.size());
    // The order heard is the client's own draw, never the game's sequence.
    CRandom* random = &ShowRandomOf(GetWorld());
    // The rule holds copies of the two values and a pointer to the generator, so it does not need
    // this effect to stay alive, only the generator.
    m_handle = player->PlaySequenceByRule(list, m_highPriority ? 1000 : 0, GetPosition(), m_near, m_far,
                                          [random, hasFirst, further](int32_t previous, int32_t started) {
                                              return ChooseNext(*random, hasFirst, further, previous, started);
                                          });
}

void CEffectSoundSeq::Reset() {
    if (m_handle != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->StopSequence(m_handle);
    m_handle = -1;
    CEffect::Reset();
    m_first.clear();
    m_names.clear();
    m_near = m_far = 0.0f;
    m_highPriority = 0;
}

void CEffectSoundSeq::Set(const std::string& first, const std::vector<std::string>& names, float nearDistance,
                          float farDistance) {
    m_first = first.substr(0, kMaxNameLength);
    m_names.clear();
    // Names past kMaxNames are dropped here because ReadFields and Read refuse a larger count.
    for (size_t i = 0; i < names.size() && i < static_cast<size_t>(kMaxNames); ++i)
        m_names.push_back(names[i].substr(0, kMaxNameLength));
    m_near = nearDistance;
    m_far = farDistance;
    MarkChanged();
}

void CEffectSoundSeq::SetHighPriority(bool on) {
    m_highPriority = on ? 1 : 0;
    MarkChanged();
}

// ReadFields must take these in the same order and widths; its ReadCommon consumes the position.
void CEffectSoundSeq::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    stream.WriteString(m_first);
    stream.Write<int32_t>(static_cast<int32_t>(m_names.size()));
    for (const std::string& name : m_names) stream.WriteString(name);
    stream.WriteFloat16(m_near);
    stream.WriteFloat16(m_far);
    ToArray(GetVelocity(), v);
    stream.WriteVector16(v);
    stream.Write<uint8_t>(m_highPriority);
}

bool CEffectSoundSeq::ReadFields(CUpdateStream& stream) {
    ReadCommon(stream);
    m_first = stream.ReadString().substr(0, kMaxNameLength);
    const int32_t count = stream.Read<int32_t>();
    // The count is checked before any name is read, so a bad one cannot drive the loop; the first
    // name has already been replaced by then.
    if (count < 0 || count > kMaxNames) return false;
    m_names.clear();
    for (int32_t i = 0; i < count; ++i) m_names.push_back(stream.ReadString().substr(0, kMaxNameLength));
    m_near = stream.ReadFloat16();
    m_far = stream.ReadFloat16();
    float v[3];
    stream.ReadVector16(v);
    SetVelocityField(FromArray(v));
    m_highPriority = stream.Read<uint8_t>();
    return true;
}

void CEffectSoundSeq::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    WriteVector(stream, GetVelocity());
    stream.WriteSz(m_first);
    stream.WriteInt32(static_cast<int32_t>(m_names.size()));
    for (const std::string& name : m_names) stream.WriteSz(name);
    stream.WriteFloat(m_near);
    stream.WriteFloat(m_far);
    stream.WriteUInt8(m_highPriority);
}

void CEffectSoundSeq::Read(CStream& stream) {
    ReadPlacementField(stream);
    ReadVelocityField(stream);
    m_names.clear();
    const bool first = stream.ReadSz(m_first, kMaxNameLength);
    const int32_t count = stream.ReadInt32();
    // A failed first name or a bad count marks the stream bad and stops, with the further names
    // left empty.
    if (!first || !stream.IsGood() || count < 0 || count > kMaxNames) {
        stream.SetGood(false);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        if (!stream.ReadSz(name, kMaxNameLength)) {
            stream.SetGood(false);
            return;
        }
        m_names.push_back(std::move(name));
    }
    m_near = stream.ReadFloat();
    m_far = stream.ReadFloat();
    // Older records hold no priority byte, so the value already set stays.
    if (stream.GetVersion() >= kVersionPriority) m_highPriority = stream.ReadUInt8();
}

// ---------------------------------------------------------------- wall

void CEffectWall::Reset() {
    CEffectParticle::Reset();
    m_wall = CVector();
}

void CEffectWall::SetWallVector(const CVector& half) {
    m_wall = half;
    MarkChanged();
}

void CEffectWall::WriteFields(CUpdateStream& stream) {
    CEffectParticle::WriteFields(stream);
    float v[3];
    ToArray(m_wall, v);
    stream.WriteVector16(v);
}

bool CEffectWall::ReadFields(CUpdateStream& stream) {
    if (!CEffectParticle::ReadFields(stream)) return false;
    float v[3];
    stream.ReadVector16(v);
    m_wall = FromArray(v);
    return true;
}

void CEffectWall::Write(CStream& stream) {
    CEffectParticle::Write(stream);
    WriteVector(stream, m_wall);
}

void CEffectWall::Read(CStream& stream) {
    CEffectParticle::Read(stream);
    m_wall = ReadVector(stream);
}

// ---------------------------------------------------------------- tornado

CHitInfo CEffectTornado::MakeHit() {
    CHitInfo hit;
    hit.shares.fill(0.0f);
    hit.shares[6] = 1.0f;
    hit.weaponValue = 0;
    hit.roll = 100.0f;
    hit.total = 5.0f;
    hit.absorptionFactor = 1.0f;
    hit.bodyPart = 1;
    return hit;
}

void CEffectTornado::Reset() {
    if (m_particle) {
        m_particle->SetEmitting(false);
        m_particle->Detach();
        m_particle->Release();
        m_particle = nullptr;
    }
    if (m_sound != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->StopSound(m_sound);
    m_sound = -1;
    CEffect::Reset();
    m_remaining = 0;
}

void CEffectTornado::Apply(int mode) {
    // Mode 0 lets the old particle go and makes another below; other modes keep one that exists.
    // The sound is started only while its handle is -1, so it plays on through mode 0.
    if (mode == 0 && m_particle) {
        m_particle->Detach();
        m_particle->Release();
        m_particle = nullptr;
    }
    if (m_particle) return;
    if (m_sound == -1)
        if (ISoundPlayer* player = GetSoundPlayer())
            m_sound = player->PlaySound3D("nature\\tornado\\circle.wav", 0, GetPosition(), 10.0f, 40.0f, true);
    CWorld* world = GetWorld();
    IParticleManager* manager = world ? world->GetParticleManager() : nullptr;
    m_particle = manager ? manager->CreateParticle(kTornadoParticle) : nullptr;
    if (!m_particle) return;
    m_particle->AddRef();
    m_particle->SetPosition(GetPosition());
    // A late copy catches up with the tornado's run, at most 29 steps.
    const int32_t elapsed = world->GetTick() - GetStartTick();
    // For a start 10 ticks ago this runs 9 steps, for 30 or more it runs 29, and for 0 or 1 the
    // loop does not run. The world is not null here, since the particle came from its manager.
    const int32_t steps = elapsed < 30 ? elapsed - 1 : 29;
    for (int32_t i = 0; i < steps; ++i) m_particle->Segment();
}

void CEffectTornado::SetPath(const CVector& from, const CVector& to) {
    // A 32-bit draw is scaled to the range 0 to 1, giving a speed from 0.096 to 0.144 a tick.
    const float u = static_cast<float>(static_cast<double>(GetRandom().Next()) / 4294967296.0);
    SetPathAtSpeed(from, to, 0.096f + 0.048f * u);
}

void CEffectTornado::SetPathAtSpeed(const CVector& from, const CVector& to, float speed) {
    const CVector d = to - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The run lasts the length over the speed, rounded: 12 units at 0.12 a tick give 100 ticks. A
    // speed of zero or less gives 0, and the first Segment then ends the tornado.
    m_remaining = speed > 0.0f ? std::max(0, static_cast<int32_t>(std::lround(length / speed))) : 0;
    LocalPosition() = from;
    WorldPosition() = from;
    CWorld* world = GetWorld();
    SetStartTick(world ? world->GetTick() : 0);
    // SetVelocity marks the change.
    SetVelocity(length > 0.0f ? d * (speed / length) : CVector());
}

// Moves first, then lets the particle and the sound follow, and counts down last. A count of 100
// gives 101 calls, since the result is still 1 when the count reaches 0 and turns 0 at -1.
int CEffectTornado::Segment() {
    MoveByVelocity();
    // Detach is repeated on each of the last ticks, and a run of 110 ticks or fewer starts dying
    // out at once. The reference is kept until Apply or Reset gives it up.
    if (m_particle) {
        m_particle->SetPosition(GetPosition());
        // The last 110 ticks the tornado dies out.
        if (m_remaining <= 110) m_particle->Detach();
    }
    if (m_sound != -1)
        if (ISoundPlayer* player = GetSoundPlayer()) player->MoveSound(m_sound, GetPosition(), 10.0f, 40.0f);
    CWorld* world = GetWorld();
    // Hits fall on every eighth count, on the server only, and stop before the end: a run of 100
    // strikes at 96, 88 and so on down to 24, ten times in all.
    if (world && world->IsServer() && m_remaining > 20 && m_remaining % 8 == 0)
        if (auto* effects = dynamic_cast<IEffectWorld*>(world)) effects->HitUnitsNear(GetPosition(), kHitRadius, MakeHit());
    --m_remaining;
    return m_remaining >= 0 ? 1 : 0;
}

void CEffectTornado::WriteFields(CUpdateStream& stream) {
    float v[3];
    ToArray(GetPosition(), v);
    // Position and velocity travel as raw floats of 12 bytes, so the client gets them unrounded;
    // the reader must take the same sizes.
    stream.WriteBytes(v, 12);
    stream.Write<int32_t>(m_remaining);
    ToArray(GetVelocity(), v);
    stream.WriteBytes(v, 12);
}

bool CEffectTornado::ReadFields(CUpdateStream& stream) {
    float v[3];
    stream.ReadBytes(v, 12);
    LocalPosition() = FromArray(v);
    WorldPosition() = LocalPosition();
    m_remaining = stream.Read<int32_t>();
    stream.ReadBytes(v, 12);
    SetVelocityField(FromArray(v));
    return true;
}

void CEffectTornado::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    WriteVector(stream, GetVelocity());
    stream.WriteInt32(m_remaining);
    stream.WriteInt32(GetStartTick());
}

void CEffectTornado::Read(CStream& stream) {
    ReadPlacementField(stream);
    ReadVelocityField(stream);
    m_remaining = stream.ReadInt32();
    SetStartTick(stream.ReadInt32());
}
