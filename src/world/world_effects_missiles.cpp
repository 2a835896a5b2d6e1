// Missiles (magic missiles and arrows), the visibility display and the bird
// flock: their state, their step on the server, their coding for the clients
// and their zone save records.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/memory_stream.h"
#include "net/packet_stream.h"
#include "world/object3d.h"
#include "net/stream_vectors.h"
#include "world/world.h"
#include "world/world_effects.h"

namespace {

// From this zone save version a magic missile's record carries its shooter
// and its start-at-hand flag.
constexpr int32_t kVersionShooter = 67;
constexpr int32_t kMaxNameLength = 255;

// A target's live object: a world object not yet removed.
CWorldObject* FindTarget(CWorld* world, int32_t key) {
    if (!world || key == -1) return nullptr;
    auto* object = dynamic_cast<CWorldObject*>(world->FindObject(key));
    return object && !(object->GetFlags() & CEffect::kDead) ? object : nullptr;
}

// The middle of the target's bounds: its position raised by the lower height
// of its box plus half the box's height.
CVector AimPoint(const CWorldObject& target) {
    CVector aim = target.LocalPosition();
    if (const auto* body = dynamic_cast<const CObject3D*>(&target))
        if (body->GetBoundsFlags() & CObject3D::kBoxValid) {
            const float lower = body->GetBoundsCentre().z + body->GetBoxMin().z;
            aim.z += lower + 0.5f * (body->GetBoxMax().z - body->GetBoxMin().z);
        }
    return aim;
}

} // namespace

// ---------------------------------------------------------------- missiles

void CEffectMissile::Reset() {
    CEffect::Reset();
    m_arrived = 0;
    m_target = -1;
    m_shooter = -1;
    m_startAtHand = 0;
}

int CEffectMissile::Steer() {
    CWorld* world = GetWorld();
    CWorldObject* target = FindTarget(world, m_target);
    if (!target) {
        SetVelocityQuiet(CVector());
        m_arrived = 1;
        return 0;
    }
    const CVector d = AimPoint(*target) - GetPosition();
    const float speed = GetSpeed();
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    CVector velocity = d;
    int result = 1;
    if (h >= speed) {
        velocity = d * (speed / h);
    } else {
        m_arrived = 1;
        result = 0;
    }
    // A client keeps the missile over the ground under it. Both ends steer
    // alike, so the velocity goes out only with the flight's start and its
    // other changes.
    if (world && !world->IsServer()) {
        const float ground = world->GetSurfaceHeight(GetPosition().x, GetPosition().y) + 1.0f;
        if (ground > GetPosition().z) {
            const float c = ground - GetPosition().z;
            velocity.z = c - 0.5f * std::min(c, 1.0f);
        }
    }
    SetVelocityQuiet(velocity);
    return result;
}

int CEffectMissile::Segment() {
    m_startAtHand = 0;
    const int result = Steer();
    LocalPosition() = LocalPosition() + GetVelocity();
    WorldPosition() = LocalPosition();
    CWorld* world = GetWorld();
    if (result == 0 && m_arrived && world && world->IsServer())
        if (CWorldObject* target = FindTarget(world, m_target)) Arrive(*target);
    if (world && !world->IsServer()) Follow();
    return result;
}

void CEffectMissile::WriteMissileVelocity(CUpdateStream& stream) {
    float v[3];
    ToArray(GetVelocity(), v);
    stream.WriteVector16(v);
}

void CEffectMissile::ReadMissileVelocity(CUpdateStream& stream) {
    float v[3];
    stream.ReadVector16(v);
    SetVelocityField(FromArray(v));
}

// ---------------------------------------------------------------- magic missile

// The inner effects are never counted down to nothing: the arrow owns them.
CEffectArrow::CEffectArrow() {
    m_trail.AddRef();
    m_light.AddRef();
    m_sound.AddRef();
}

// The inner effects reach the arrow's world through its manager.
void CEffectArrow::PlaceInner() {
    for (CEffect* inner : std::initializer_list<CEffect*>{&m_trail, &m_light, &m_sound}) {
        inner->SetManager(GetManager());
        inner->SetPosition(GetPosition());
    }
}

void CEffectArrow::Apply(int mode) {
    if (!IsClientCopy()) return;
    PlaceInner();
    m_trail.SetType(m_particleType);
    m_trail.SetSize(m_particleScale);
    m_light.Set(m_lightColour, m_lightRadius);
    // Made as a moving light.
    m_light.SetVelocity(CVector(0.0001f, 0.0f, 0.0f));
    m_light.SetLightFlags(0x840);
    m_sound.Set(m_soundName, 0.0f, 30.0f, true);
    if (mode == 0) {
        // A trail starts fresh: nothing to catch up.
        if (CWorld* world = GetWorld()) m_trail.SetStartTick(world->GetTick());
    }
    m_trail.Apply(mode);
    m_light.Apply(mode);
    m_sound.Apply(mode);
}

void CEffectArrow::Follow() {
    if (!IsClientCopy()) return;
    PlaceInner();
    m_trail.Apply(1);
    m_light.Apply(1);
    m_sound.Apply(1);
}

void CEffectArrow::Reset() {
    if (GetManager()) {
        PlaceInner();
        m_trail.Reset();
        m_light.Reset();
        m_sound.Reset();
    }
    CEffectMissile::Reset();
    m_soundName.clear();
    m_lightColour = CVector();
    m_lightRadius = 0.0f;
    m_particleType = 0;
    m_particleScale = 1.0f;
}

void CEffectArrow::SetLook(const std::string& sound, const CVector& lightColour, float lightRadius,
                           int32_t particleType, float particleScale) {
    m_soundName = sound.substr(0, kMaxNameLength);
    m_lightColour = lightColour;
    m_lightRadius = lightRadius;
    m_particleType = particleType;
    m_particleScale = particleScale;
    MarkChanged();
}

void CEffectArrow::WriteFields(CUpdateStream& stream) {
    Steer();
    stream.Write<int32_t>(m_target);
    stream.Write<int32_t>(m_shooter);
    stream.WriteString(m_soundName);
    float v[3];
    ToArray(m_lightColour, v);
    stream.WriteVector16(v);
    stream.WriteFloat16(m_lightRadius);
    stream.Write<int32_t>(m_particleType);
    stream.WriteFloat16(m_particleScale);
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    WriteMissileVelocity(stream);
    stream.Write<uint8_t>(m_startAtHand);
}

bool CEffectArrow::ReadFields(CUpdateStream& stream) {
    m_target = stream.Read<int32_t>();
    m_shooter = stream.Read<int32_t>();
    m_soundName = stream.ReadString().substr(0, kMaxNameLength);
    float v[3];
    stream.ReadVector16(v);
    m_lightColour = FromArray(v);
    m_lightRadius = stream.ReadFloat16();
    m_particleType = stream.Read<int32_t>();
    m_particleScale = stream.ReadFloat16();
    ReadCommon(stream);
    ReadMissileVelocity(stream);
    m_startAtHand = stream.Read<uint8_t>();
    return true;
}

void CEffectArrow::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    stream.WriteInt32(m_target);
    WriteVector(stream, GetVelocity());
    stream.WriteInt32(m_arrived);
    stream.WriteSz(m_soundName);
    WriteVector(stream, m_lightColour);
    stream.WriteFloat(m_lightRadius);
    stream.WriteInt32(m_particleType);
    stream.WriteFloat(m_particleScale);
    stream.WriteInt32(m_shooter);
    stream.WriteUInt8(m_startAtHand);
}

void CEffectArrow::Read(CStream& stream) {
    ReadPlacementField(stream);
    m_target = stream.ReadInt32();
    ReadVelocityField(stream);
    m_arrived = stream.ReadInt32();
    if (!stream.ReadSz(m_soundName, kMaxNameLength)) {
        stream.SetGood(false);
        return;
    }
    m_lightColour = ReadVector(stream);
    m_lightRadius = stream.ReadFloat();
    m_particleType = stream.ReadInt32();
    m_particleScale = stream.ReadFloat();
    if (stream.GetVersion() >= kVersionShooter) {
        m_shooter = stream.ReadInt32();
        m_startAtHand = stream.ReadUInt8();
    }
}

// ---------------------------------------------------------------- arrow

void CEffectArrowFigure::Reset() {
    CEffectMissile::Reset();
    m_hit = CHitInfo{};
    m_hit.shares.fill(0.0f);
    m_hit.roll = m_hit.total = 0.0f;
    m_hit.bodyPart = 0;
    m_hit.absorptionFactor = 1.0f;
}

void CEffectArrowFigure::Arrive(CGameObject& target) {
    if (auto* world = dynamic_cast<IEffectWorld*>(GetWorld())) world->DeliverMissileHit(target, m_shooter, m_hit);
}

void CEffectArrowFigure::WriteFields(CUpdateStream& stream) {
    Steer();
    stream.Write<int32_t>(m_target);
    stream.Write<int32_t>(m_shooter);
    float v[3];
    ToArray(GetPosition(), v);
    stream.WritePosition(v);
    WriteMissileVelocity(stream);
    stream.Write<uint8_t>(m_startAtHand);
}

bool CEffectArrowFigure::ReadFields(CUpdateStream& stream) {
    m_target = stream.Read<int32_t>();
    m_shooter = stream.Read<int32_t>();
    ReadCommon(stream);
    ReadMissileVelocity(stream);
    m_startAtHand = stream.Read<uint8_t>();
    return true;
}

void CEffectArrowFigure::Write(CStream& stream) {
    WriteVector(stream, GetPosition());
    stream.WriteInt32(m_target);
    stream.WriteInt32(m_shooter);
    WriteVector(stream, GetVelocity());
    stream.WriteInt32(m_arrived);
    // The arrow's model lives on clients only: a server's record names none.
    stream.WriteInt32(-1);
    WriteHitInfo(stream, m_hit);
    stream.WriteUInt8(m_startAtHand);
}

void CEffectArrowFigure::Read(CStream& stream) {
    ReadPlacementField(stream);
    m_target = stream.ReadInt32();
    m_shooter = stream.ReadInt32();
    ReadVelocityField(stream);
    m_arrived = stream.ReadInt32();
    (void)stream.ReadInt32();  // the model, made again by the clients
    ReadHitInfo(stream, m_hit);
    m_startAtHand = stream.ReadUInt8();
}

// ---------------------------------------------------------------- visibility display

void CEffectShowVisibility::Reset() {
    CEffect::Reset();
    m_grid.Reset();
    m_watched = m_observer = -1;
}

int CEffectShowVisibility::Segment() {
    CWorld* world = GetWorld();
    if (!world || !world->IsServer()) return 1;
    auto* effects = dynamic_cast<IEffectWorld*>(world);
    CVector at;
    if (!effects || !effects->MarkVisibility(m_observer, m_watched, m_grid, at)) return 0;
    // The grid goes out whole in every frame.
    SetPosition(at);
    return 1;
}

void CEffectShowVisibility::WriteFields(CUpdateStream& stream) {
    CMemoryStream block;
    m_grid.Write(block);
    // A grid larger than a block may carry goes as an empty one rather than
    // as a block every client refuses.
    if (block.GetSize() > kMaxCompactBlock) {
        block.SetSize(0);
        CVisibilityGrid().Write(block);
    }
    block.Seek(0);
    stream.WriteBlock(block);
}

bool CEffectShowVisibility::ReadFields(CUpdateStream& stream) {
    CMemoryStream block;
    if (!stream.ReadBlock(block)) return false;
    block.Seek(0);
    CVisibilityGrid grid;
    if (!grid.Read(block)) return false;
    m_grid = grid;
    return true;
}

void CEffectShowVisibility::Write(CStream& stream) {
    stream.WriteInt32(m_watched);
    stream.WriteInt32(m_observer);
}

void CEffectShowVisibility::Read(CStream& stream) {
    m_watched = stream.ReadInt32();
    m_observer = stream.ReadInt32();
}

// ---------------------------------------------------------------- birds

void CEffectMoshka::Reset() {
    CEffect::Reset();
    m_carrier = -1;
    m_lastTime = 0.0f;
    m_timer = 0.0f;
    m_angleOffset = m_heightOffset = 0.0f;
    m_flightState = kApproach;
}

void CEffectMoshka::Start(int32_t carrierKey) {
    m_carrier = carrierKey;
    CWorld* world = GetWorld();
    if (!world || world->IsServer() || !world->FindObject(carrierKey)) return;
    m_flightState = kApproach;
    m_timer = 200.0f;
}
