// Missiles (magic missiles and arrows), the visibility display and the bird
// flock: their state, their step on the server, their coding for the clients
// and their zone save records.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "core/memory_stream.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "gfx/client_services.h"
#include "net/packet_stream.h"
#include "net/stream_vectors.h"
#include "world/animation_database.h"
#include "world/map_object.h"
#include "world/map_object_kinds.h"
#include "world/map_object_manager.h"
#include "world/object3d.h"
#include "world/object3d_client.h"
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
    // A box reaching from -1 to 1 around a centre 1 above the position gives lower = 0 and a lift
    // of 1, so a target at height 10 is aimed at 11. Without a valid box the aim is the position
    // itself.
    CVector aim = target.LocalPosition();
    if (const auto* body = dynamic_cast<const CObject3D*>(&target))
        if (body->GetBoundsFlags() & CObject3D::kBoxValid) {
            const float lower = body->GetBoundsCentre().z + body->GetBoxMin().z;
            aim.z += lower + 0.5f * (body->GetBoxMax().z - body->GetBoxMin().z);
        }
    return aim;
}

// A model only a client shows, filed among the client's objects under a key
// of the client's own: the model's figures with their materials, the
// animation of the model's name rewound, and its skin. Null where the world
// files no such objects or the model cannot be made.
CMapObject* MakeClientModel(CWorld& world, const std::string& model, const std::string& skin, const CVector& at) {
    CMapObjectManager* manager = world.GetMapObjectManager();
    const int32_t key = manager ? world.TakeClientKey() : -1;
    if (key == -1) return nullptr;
    CGameObject* made = manager->RegisterInstant(kMobObject, key);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        if (made) {
            made->AddRef();
            made->Release();
        }
        return nullptr;
    }
    // This reference passes to the caller with the result, and DropClientModel gives it up.
    object->AddRef();
    object->SetModelName(model);
    object->SetBaseScale(CVector(1.0f, 1.0f, 1.0f));
    object->SetScale(CVector(1.0f, 1.0f, 1.0f));
    object->Position() = at;
    object->SetFigures(model, {}, true);
    auto* part = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific());
    if (part) part->ApplyMaterials();
    object->SetAnimation(0, model);
    object->RewindAnimation();
    if (part) part->SetTextures(skin, "");
    if (!world.AddClientObject(object)) {
        object->Release();
        return nullptr;
    }
    return object;
}

// Takes a model made above out of its world and lets it go.
void DropClientModel(CWorld* world, CMapObject*& model) {
    // The pointer is taken by reference and cleared, so a second call does nothing. Without a
    // world the model is still released.
    if (!model) return;
    if (world) world->RemoveClientObject(model->GetKey());
    model->Release();
    model = nullptr;
}

// Moves a client's model in its world and turns its front (-y) along the
// direction in the ground plane.
void MoveClientModel(CWorld& world, CMapObject& model, const CVector& to, const CVector& direction) {
    world.MoveObject(&model, to);
    model.Position() = to;
    // A direction of (0, -1) gives angle 0 and (1, 0) gives a quarter turn, which brings -y round
    // to +x. A purely vertical or zero direction keeps the old heading.
    if (direction.x != 0.0f || direction.y != 0.0f)
        model.Orientation() = CQuaternion::FromAngleAxis(std::atan2(direction.x, -direction.y), CVector(0.0f, 0.0f, 1.0f));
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

// Sets the velocity for the next move from the present position and returns 1 while the flight
// goes on, 0 when it ends. Segment calls it on each step, but so do the WriteFields of both
// missiles and the arrow's first Apply, so it must not move the missile itself.
int CEffectMissile::Steer() {
    CWorld* world = GetWorld();
    CWorldObject* target = FindTarget(world, m_target);
    if (!target) {
        // A lost target stops the missile where it is and ends the flight. The arrived flag is set
        // as well, but Segment looks the target up again and so delivers no hit.
        SetVelocityQuiet(CVector());
        m_arrived = 1;
        return 0;
    }
    const CVector d = AimPoint(*target) - GetPosition();
    const float speed = GetSpeed();
    // Only the ground distance decides arrival, yet the scale below applies to the height too. For
    // d = (30, 40, 10) and speed 5, h is 50 and the velocity (3, 4, 1), so height and ground
    // distance run out together.
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    CVector velocity = d;
    int result = 1;
    if (h >= speed) {
        velocity = d * (speed / h);
    } else {
        // Within one step of the target the velocity is the whole remaining offset, so the next
        // move ends on the aim point unless the client's lift below changes its height.
        m_arrived = 1;
        result = 0;
    }
    // A client keeps the missile over the ground under it. Both ends steer
    // alike, so the velocity goes out only with the flight's start and its
    // other changes.
    if (world && !world->IsServer()) {
        const float ground = world->GetSurfaceHeight(GetPosition().x, GetPosition().y) + 1.0f;
        if (ground > GetPosition().z) {
            // The lift replaces the steered height speed. With the missile at 10 and the limit at
            // 13, c is 3 and the rise 2.5; with c = 0.4 the rise is 0.2. The step thus ends a
            // little short of the limit.
            const float c = ground - GetPosition().z;
            velocity.z = c - 0.5f * std::min(c, 1.0f);
        }
    }
    SetVelocityQuiet(velocity);
    return result;
}

int CEffectMissile::Segment() {
    // Cleared at the first step, so a state written later does not put the missile back at the
    // shooter's hand.
    m_startAtHand = 0;
    // The move follows the steering, so on the last step the missile is at the target before
    // Arrive runs.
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

// Runs on each client step. Mode 1 carries the inner effects along with the missile; the look is
// not copied again, so a changed look takes effect through Apply alone.
void CEffectArrow::Follow() {
    if (!IsClientCopy()) return;
    PlaceInner();
    m_trail.Apply(1);
    m_light.Apply(1);
    m_sound.Apply(1);
}

void CEffectArrow::Reset() {
    // Without a manager the inner effects have no world, so they are left alone. With one they are
    // placed and reset before the arrow clears its own state.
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
    // Steering first makes the velocity sent current, also for a missile that has not stepped yet.
    // Writing therefore changes the missile: it can set the arrived flag, and a lost target zeroes
    // the velocity.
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
    // The trail's type must name a particle effect, as the particle's own does.
    if (!IsParticleType(m_particleType)) return false;
    // This must follow ReadCommon, whose position would otherwise replace the place at the hand.
    if (m_startAtHand) PlaceAtHandOf(m_shooter);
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
    if (!IsParticleType(m_particleType)) stream.SetGood(false);
    m_particleScale = stream.ReadFloat();
    // Older records end before the shooter, so the shooter and the flag keep the values they had,
    // which after Reset are -1 and 0.
    if (stream.GetVersion() >= kVersionShooter) {
        m_shooter = stream.ReadInt32();
        m_startAtHand = stream.ReadUInt8();
    }
}

// ---------------------------------------------------------------- arrow

void CEffectArrowFigure::Apply(int mode) {
    CWorld* world = GetWorld();
    if (!world || world->IsServer()) return;
    // The model is made at mode 0 and only while there is none; other calls just move it. Steering
    // before Follow gives it a velocity to turn along.
    if (mode == 0 && !m_model) {
        m_model = MakeClientModel(*world, "efar1", "arrow01", GetPosition());
        // A new arrow flies head first from the start.
        Steer();
    }
    Follow();
}

void CEffectArrowFigure::Follow() {
    CWorld* world = GetWorld();
    if (m_model && world) MoveClientModel(*world, *m_model, GetPosition(), GetVelocity());
}

void CEffectArrowFigure::Reset() {
    DropClientModel(GetWorld(), m_model);
    CEffectMissile::Reset();
    m_hit = CHitInfo{};
    m_hit.shares.fill(0.0f);
    m_hit.roll = m_hit.total = 0.0f;
    m_hit.bodyPart = 0;
    m_hit.absorptionFactor = 1.0f;
}

void CEffectArrowFigure::Arrive(CGameObject& target) {
    // Reached from Segment on the server once the arrow has come within one step. A world that is
    // not an IEffectWorld takes no hit.
    if (auto* world = dynamic_cast<IEffectWorld*>(GetWorld())) world->DeliverMissileHit(target, m_shooter, m_hit);
}

void CEffectArrowFigure::WriteFields(CUpdateStream& stream) {
    // Steered first so that the velocity sent is current. The hit is not sent, since only the
    // server delivers it.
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
    if (m_startAtHand) PlaceAtHandOf(m_shooter);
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
    // The shooter comes before the velocity and without a version test, unlike in the magic
    // missile's record. The model's slot must still be read to keep the hit info in step.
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
    if (m_display) {
        // The display's cells thin away once it holds the empty grid.
        m_display->SetVisibleCells(m_grid);
        m_display->Release();
        m_display = nullptr;
    }
    m_watched = m_observer = -1;
}

void CEffectShowVisibility::Apply(int mode) {
    CWorld* world = GetWorld();
    if (!world || world->IsServer()) return;
    // The effect owns the display returned and releases it in Reset. It is made at mode 0 only,
    // while each call hands over the current grid.
    if (mode == 0 && !m_display) m_display = world->MakeVisibilityDisplay();
    if (m_display) m_display->SetVisibleCells(m_grid);
}

int CEffectShowVisibility::Segment() {
    CWorld* world = GetWorld();
    if (!world || !world->IsServer()) return 1;
    auto* effects = dynamic_cast<IEffectWorld*>(world);
    CVector at;
    // The server has the grid marked anew for the two keys on each step; a world without this
    // service or a failed marking ends the effect.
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
    // The grid is read into a local, so one that does not read leaves the old grid in place.
    CVisibilityGrid grid;
    if (!grid.Read(block)) return false;
    m_grid = grid;
    return true;
}

void CEffectShowVisibility::Write(CStream& stream) {
    // Only the two keys are saved, since Segment gets the grid and the position again from them.
    stream.WriteInt32(m_watched);
    stream.WriteInt32(m_observer);
}

void CEffectShowVisibility::Read(CStream& stream) {
    m_watched = stream.ReadInt32();
    m_observer = stream.ReadInt32();
}

// ---------------------------------------------------------------- birds

namespace {

constexpr int32_t kBirdParticle = 0x203c;
constexpr float kBirdHeight = 3.2f;
constexpr float kCircleRadius = 1.5f;

} // namespace

// Looks for a far point in clear sight of p. The first try is 50 out and 30 up, the second 45 and
// 33, the third 40 and 36, each in a fresh direction; the distance does not fall below 4. When no
// try has a clear line, the last one is returned.
CVector CEffectMoshka::FindEscapePoint(CWorld& world, const CVector& p) {
    const CVector eye = p + CVector(0.0f, 0.0f, 1.5f);
    CRandom& random = ShowRandomOf(&world);
    float r = 50.0f;
    float k = 30.0f;
    CVector candidate = p;
    for (int32_t attempt = 0; attempt < kEscapeTries; ++attempt) {
        const float angle = static_cast<float>(random.Next()) * 6.28f / 4294967296.0f;
        const float distance = std::max(r, 4.0f);
        candidate = CVector(p.x + distance * std::cos(angle), p.y + distance * std::sin(angle), p.z + k);
        if (world.GetLineOfSight(eye, candidate) > 0.5f) break;
        r -= 5.0f;
        k += 3.0f;
    }
    return candidate;
}

void CEffectMoshka::Reset() {
    DropClientModel(GetWorld(), m_bird);
    if (m_particle) {
        m_particle->Detach();
        m_particle->Release();
        m_particle = nullptr;
    }
    CEffect::Reset();
    m_carrier = -1;
    m_lastTime = 0.0f;
    m_timer = 0.0f;
    m_angleOffset = m_heightOffset = 0.0f;
    m_flightState = kApproach;
    m_destination = CVector();
}

void CEffectMoshka::Start(int32_t carrierKey) {
    m_carrier = carrierKey;
    CWorld* world = GetWorld();
    if (!world || world->IsServer()) return;
    auto* carrier = dynamic_cast<CWorldObject*>(world->FindObject(carrierKey));
    if (!carrier) return;
    const CVector from = FindEscapePoint(*world, carrier->LocalPosition());
    m_bird = MakeClientModel(*world, "unmobi", "bird00", from);
    if (!m_bird) return;
    if (const CAnimationEntry* first = m_bird->GetAnimationEntry(0)) m_bird->StartAnimation(first->name);
    if (IParticleManager* particles = world->GetParticleManager()) {
        m_particle = particles->CreateParticle(kBirdParticle);
        if (m_particle) {
            m_particle->AddRef();
            m_particle->Scale(0.5f);
            m_particle->SetCarrier(m_bird);
        }
    }
    m_flightState = kApproach;
    m_timer = 200.0f;
}

// One step of the flight: approach the carrier, circle it, fly away. The state sets the goal and
// MoveBird goes towards it. The result is 0 on every path, so the flight's end shows in the bird
// being gone.
int CEffectMoshka::Segment() {
    CWorld* world = GetWorld();
    auto* carrier = world && m_bird ? dynamic_cast<CWorldObject*>(world->FindObject(m_carrier)) : nullptr;
    if (!carrier) return 0;
    const auto t = static_cast<float>(world->GetTick());
    // After Reset the last time is 0, so the first step is usually cut to 5 ticks. The lower bound
    // keeps a tick that went back from adding time to the timer.
    const float dt = std::clamp(t - m_lastTime, 0.0f, 5.0f);
    m_lastTime = t;
    m_timer -= dt;
    float a = 0.2f * t;
    const CVector to = carrier->LocalPosition();
    const CVector bird = m_bird->Position();
    CVector goal;
    switch (m_flightState) {
        case kApproach: {
            if (m_timer <= 0.0f) {
                m_flightState = kFlyAway;
                m_timer = 150.0f;
                m_destination = FindEscapePoint(*world, to);
            }
            const CVector d = to - bird;
            const float h = std::sqrt(d.x * d.x + d.y * d.y);
            // The state is tested again because the timer may have ended the approach just above.
            if (h < 5.0f && m_flightState == kApproach) {
                m_flightState = kCircle;
                m_timer = 100.0f;
                m_heightOffset = 30.0f;
                // Chosen so the circle starts near where the bird is. For a bird 4 units towards
                // -x, d is (4, 0) and atan2(-4, 0) is -1.57; less 1.5 it is -3.07, almost exactly
                // the -x side. Taking off 0.2 * t cancels the same term in the circling state.
                m_angleOffset = std::atan2(-d.x, d.y) - 0.2f * t - 1.5f;
            }
            // The side direction is d turned a quarter clockwise: d = (10, 0) gives (0, -1).
            // Directly over the carrier h is 0, and the zero vector avoids a division by zero.
            const CVector across = h > 0.0f ? CVector(d.y / h, -d.x / h, 0.0f) : CVector();
            goal = to + across * kCircleRadius + CVector(0.0f, 0.0f, kBirdHeight);
            break;
        }
        case kCircle: {
            // The angle grows by 0.2 a tick, one turn in about 31 ticks.
            a = 0.2f * t + m_angleOffset;
            if (m_timer <= 0.0f) {
                // A quarter turn on from the circle's angle is the direction of flight, so the
                // bird leaves along the tangent.
                const float away = a + 1.5707964f;
                const CVector leave(bird.x + 50.0f * std::cos(away), bird.y + 50.0f * std::sin(away),
                                    bird.z + m_heightOffset);
                if (world->GetLineOfSight(bird, leave) > 0.5f) {
                    m_flightState = kFlyAway;
                    m_timer = 150.0f;
                    m_destination = leave;
                } else {
                    // The timer stays spent, so each later step tries again, further round and 0.5
                    // higher, while the bird keeps circling.
                    m_heightOffset += 0.5f;
                }
            }
            goal = to + CVector(kCircleRadius * std::cos(a), kCircleRadius * std::sin(a), kBirdHeight);
            break;
        }
        default:
            // The exact comparison works because MoveBird ends on the goal itself. If the floor
            // limit below raised the goal, the heights differ and the timer ends the flight.
            if (m_timer <= 0.0f || (bird.x == m_destination.x && bird.y == m_destination.y &&
                                    bird.z == m_destination.z)) {
                // Reset drops the bird, so the step must end here: MoveBird would use a null
                // pointer.
                Reset();
                return 0;
            }
            goal = m_destination;
            break;
    }
    goal.z = std::max(goal.z, world->GetFloorSurfaceHeight(goal.x, goal.y) + 0.5f);
    MoveBird(goal, to, dt);
    return 0;
}

void CEffectMoshka::MoveBird(const CVector& goal, const CVector& carrierAt, float dt) {
    const CVector bird = m_bird->Position();
    const CVector toCarrier = carrierAt - bird;
    const float fromCarrier =
        std::sqrt(toCarrier.x * toCarrier.x + toCarrier.y * toCarrier.y + toCarrier.z * toCarrier.z);
    // Speed grows with the distance from the carrier: at 100 units it is 0.3 + 0.03 * 10 = 0.6 a
    // tick, so 3 units for the longest step of 5 ticks.
    const float reach = (0.3f + 0.03f * std::sqrt(fromCarrier)) * dt;
    const CVector d = goal - bird;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A goal within reach is taken exactly, which also keeps a length of zero away from the
    // division.
    const CVector next = length <= reach ? goal : bird + d * (reach / length);
    if (CWorld* world = GetWorld()) MoveClientModel(*world, *m_bird, next, d);
    m_bird->AdvanceAnimation(dt);
}
