/*
 * Moves a lever between numbered positions on the server and replays the movement on clients.
 * SetState picks the position, notes start, target, end tick and speed, and reshapes the walkable
 * map while the units nearby are off the grid. WriteAspects packs the lock, that timing and the
 * used flag into aspect 5; ReadAspects unpacks them into m_received, ApplyAspects adopts them, and
 * Segment eases the position value from them. The position lives in the scale, so the base class
 * replicates and saves it.
 */
#include "world/lever_object.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/stream.h"
#include "rpg/lever_database.h"
#include "gfx/client_services.h"
#include "world/world.h"
#include "world/zone_services.h"

namespace {

void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of aspect 5: lock record, start, target, end tick, speed, used flag.
constexpr int32_t kAspectSize = 12 + 16 + 1;

} // namespace

int CLeverObject::Create() {
    CMapObject::Create();
    m_start = m_target = m_endTick = m_speed = 0.0f;
    // Must follow the base Create, which sets the count to 4; with 6, the base's ReadAspects
    // accepts aspect 5.
    SetAspectCount(kAspectCount);
    GetStateSet().Reset();
    m_lock = CLockRecord{};
    m_state = 0;
    m_states = 1;
    m_cycle = 0;
    m_flagA = m_flagB = 0;
    return 1;
}

const LeverRecord* CLeverObject::FindRecord() const { return GetLeverDatabase().FindLever(GetModelName()); }

float CLeverObject::ValueOfState(int32_t state) const {
    // Three positions give 0, 0.5 and 1; fewer than two give 0, which also avoids dividing by
    // zero.
    return m_states < 2 ? 0.0f : static_cast<float>(state) / static_cast<float>(m_states - 1);
}

void CLeverObject::StorePositionValue(float value) {
    // Both scales get the value because UpdateScale starts again from the base scale; with only
    // the current one set, the next scale effect would throw the lever back.
    CVector scale = GetScale();
    scale.y = value;
    SetCurrentScale(scale);
    CVector base = GetBaseScale();
    base.y = value;
    SetBaseScale(base);
}

void CLeverObject::ShowPositionValue(float value) {
    CVector scale = GetScale();
    scale.y = value;
    SetScale(scale);
    if (CWorld* world = GetWorld()) world->RefreshWalkableSurfaces(this);
}

void CLeverObject::SetUsed(bool used) { SetFlags(used ? (GetFlags() | kUsed) : (GetFlags() & ~kUsed)); }

void CLeverObject::Setup(const CLeverBlock& block) {
    m_lock = block.lock;
    m_states = block.states;
    // The inner max keeps the upper bound at 0 or more, since std::clamp needs its bounds in order
    // even when states is 0.
    m_state = std::clamp(block.state, 0, std::max(m_states - 1, 0));
    m_flagA = block.flagA;
    m_flagB = block.flagB;
    m_cycle = block.cycle != 0 ? 1 : 0;
    StorePositionValue(ValueOfState(m_state));
    MarkChanged(kScaleAspect);
}

void CLeverObject::SetState(int32_t index, int32_t duration) {
    if (duration < 0) {
        const LeverRecord* record = FindRecord();
        duration = record ? static_cast<int32_t>(std::min<uint32_t>(record->switchTime, INT32_MAX)) : kDefaultSwitchTime;
    }
    const int32_t last = std::max(m_states - 1, 0);
    // With 3 positions, index 7 gives 2; stepping on from 2 gives 0 when cycling and stays at 2
    // otherwise.
    if (index >= 0)
        m_state = std::min(index, last);
    else if (m_cycle && m_states > 0)
        m_state = (m_state + 1) % m_states;
    else
        m_state = std::min(m_state + 1, last);

    CWorld* world = GetWorld();
    IZoneServices* zone = world && world->IsServer() ? dynamic_cast<IZoneServices*>(world) : nullptr;
    if (!zone) return;

    // Units in the swept area leave the grid while the lever reshapes the map.
    std::vector<CMapObject*> units;
    zone->CollectUnits(Position(), GetBoundingRadius() + kSweepMargin, units);
    for (CMapObject* unit : units) zone->RemoveFromGrid(unit);
    zone->BeginPassabilityUpdate(m_flagB);
    zone->RemoveFromGrid(this);

    const float value = ValueOfState(m_state);
    if (duration > 0) {
        // Read before StorePositionValue below overwrites it. With duration 10 set at tick 100,
        // the end tick is 111 and the speed 0.1, so a client shows the start at tick 101, the
        // midpoint at 106 and the target at 111.
        m_start = GetPositionValue();
        m_target = value;
        m_endTick = static_cast<float>(duration) + static_cast<float>(world->GetTick()) + 1.0f;
        m_speed = 1.0f / static_cast<float>(duration);
    } else {
        m_start = m_target = value;
        m_endTick = 0.0f;
        m_speed = 0.0f;
    }
    StorePositionValue(value);

    SetModel(GetModelName());
    MarkChanged(kLeverAspect);
    zone->AddToGrid(this);
    zone->EndPassabilityUpdate();

    for (CMapObject* unit : units) {
        // Tested only after the passability update has ended. A unit with no free place near keeps
        // its position, but is still stopped and returned to the grid.
        if (!zone->IsPlacePassable(unit)) {
            CVector place = unit->Position();
            if (zone->FindFreePlaceNear(unit, place)) {
                unit->Position() = place;
                unit->MarkChanged(kPlacementAspect);
            }
            zone->StopUnit(unit);
        }
        zone->AddToGrid(unit);
    }
}

void CLeverObject::SetEnabled(bool on) {
    SetUsed(!on);
    MarkChanged(kLeverAspect);
}

void CLeverObject::SetLock(const CLockRecord& lock) {
    m_lock = lock;
    MarkChanged(kLeverAspect);
}

int CLeverObject::IsUsable() { return (GetFlags() & kUsed) == 0 && m_lock.mask != 0 ? 1 : 0; }

int CLeverObject::CanUse(const CLockRecord& opener) { return opener.Opens(m_lock) ? 1 : 0; }

bool CLeverObject::Use(const CLockRecord& opener, CMapObject*) {
    if (!opener.Opens(m_lock)) return false;
    // Both arguments are negative: next position, switching time from the database. The used flag
    // set after it makes IsUsable answer 0 until SetEnabled(true).
    SetState(-1, -10);
    SetUsed(true);
    MarkChanged(kLeverAspect);
    return true;
}

int32_t CLeverObject::GetKeyId() { return (m_lock.mask & 8) != 0 ? m_lock.keyId : 0; }

void CLeverObject::GetUsePoints(std::vector<CVector>& out, float distance) {
    out.clear();
    const LeverRecord* record = FindRecord();
    if (!record) return;
    const float z = GetScale().z;
    const CVector axisX = Orientation().GetAxisX();
    const CVector axisY = Orientation().GetAxisY();
    for (uint32_t i = 0; i < record->GetUsedPointCount(); ++i) {
        const float a = record->points[2 * i];
        const float b = record->points[2 * i + 1];
        // Splitting the point into direction and length lets distance be added along the same
        // line. For (3, 4), z 1, stretchScale 2 and distance 1, the direction is (0.6, 0.8) and
        // the reach 5 * 2 + 1 = 11. A point of length 0 yields the lever's own position.
        const float length = std::sqrt(a * a + b * b);
        const float da = length > 0.0f ? a / length : 0.0f;
        const float db = length > 0.0f ? b / length : 0.0f;
        const float reach = length * (z * record->stretchScale + (1.0f - z)) + distance;
        out.push_back(Position() + axisX * (da * reach) + axisY * (db * reach));
    }
}

// ---------------------------------------------------------------- client

int CLeverObject::Segment() {
    CMapObject::Segment();
    CWorld* world = GetWorld();
    if (!world || world->IsServer()) return 1;
    // The share of the move still to go, as speed is 1 over the duration; speed 0 makes it 0, and
    // the lever jumps to its target.
    const float left = (m_endTick - static_cast<float>(world->GetTick())) * m_speed;
    if (left > 0.0f) {
        ShowPositionValue(m_target - left * (m_target - m_start));
        return 1;
    }
    // The comparison spares refreshing the walkable surfaces on every step once the lever rests.
    if (GetPositionValue() != m_target) ShowPositionValue(m_target);
    return 0;
}

void CLeverObject::WriteAspects() {
    CMapObject::WriteAspects();
    CUpdateStream* s = GetStateSet().SelectAspect(kLeverAspect);
    if (!s) return;
    // Setup and scale effects can alter the position value without touching m_target; the target
    // catches up here, and speed 0 makes clients show it at once.
    if (m_target != GetPositionValue()) {
        m_target = GetPositionValue();
        m_speed = 0.0f;
    }
    uint8_t bytes[kAspectSize];
    PutWord(bytes, static_cast<uint32_t>(m_lock.mask));
    PutWord(bytes + 4, static_cast<uint32_t>(m_lock.keyId));
    PutWord(bytes + 8, static_cast<uint32_t>(m_lock.level));
    PutWord(bytes + 12, std::bit_cast<uint32_t>(m_start));
    PutWord(bytes + 16, std::bit_cast<uint32_t>(m_target));
    PutWord(bytes + 20, std::bit_cast<uint32_t>(m_endTick));
    PutWord(bytes + 24, std::bit_cast<uint32_t>(m_speed));
    bytes[28] = (GetFlags() & kUsed) != 0 ? 1 : 0;
    s->WriteBytes(bytes, kAspectSize);
    s->EndFrame();
}

bool CLeverObject::ReadAspects(int delta) {
    if (!CMapObject::ReadAspects(delta)) return false;
    CUpdateStream* s = GetStateSet().SelectAspect(kLeverAspect);
    if (!s) return true;
    uint8_t bytes[kAspectSize] = {};
    s->ReadBytes(bytes, kAspectSize);
    s->EndFrame();
    Received& r = m_received;
    r.lock.mask = static_cast<int32_t>(GetWord(bytes));
    r.lock.keyId = static_cast<int32_t>(GetWord(bytes + 4));
    r.lock.level = static_cast<int32_t>(GetWord(bytes + 8));
    r.start = std::bit_cast<float>(GetWord(bytes + 12));
    r.target = std::bit_cast<float>(GetWord(bytes + 16));
    r.endTick = std::bit_cast<float>(GetWord(bytes + 20));
    r.speed = std::bit_cast<float>(GetWord(bytes + 24));
    r.used = bytes[28];
    // A value that is not finite refuses the block, so ReadState never reaches ApplyAspects and
    // the live fields stay untouched.
    return GetReadInput()->IsGood() && std::isfinite(r.start) && std::isfinite(r.target) &&
           std::isfinite(r.endTick) && std::isfinite(r.speed);
}

void CLeverObject::ApplyAspects(int delta) {
    CMapObject::ApplyAspects(delta);
    // m_received keeps the values of an earlier block, so they count only when this block names
    // aspect 5.
    if ((GetReceived().mask & (1u << kLeverAspect)) == 0) return;
    const Received& r = m_received;
    m_lock = r.lock;
    m_start = r.start;
    m_target = r.target;
    m_endTick = r.endTick;
    m_speed = r.speed;
    SetUsed(r.used != 0);
    CWorld* world = GetWorld();
    if (world) world->RefreshWalkableSurfaces(this);
    // A block coded against the baseline makes no sound, nor does one whose start and target are
    // equal.
    if (!delta || m_start == m_target) return;
    const LeverRecord* record = FindRecord();
    ISoundPlayer* player = GetSoundPlayer();
    if (record && player) player->PlaySound3D(record->switchSound, 0, Position(), kSoundNear, kSoundFar, false);
}

// ---------------------------------------------------------------- persistent form

void CLeverObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    stream.WriteInt32(m_state);
    stream.WriteInt32(m_states);
    stream.WriteInt32(m_cycle);
    m_lock.Write(stream);
    stream.WriteUInt8(m_flagA);
    stream.WriteUInt8(m_flagB);
}

void CLeverObject::Read(CStream& stream) {
    // CMapObject::Read would commit at once. Reading in two steps lets a broken lock or a short
    // tail leave the object as it was; the order must match Write.
    if (!ReadPendingForm(stream)) return;
    const int32_t state = stream.ReadInt32();
    const int32_t states = stream.ReadInt32();
    const int32_t cycle = stream.ReadInt32();
    CLockRecord lock;
    if (!lock.Read(stream)) return;
    const uint8_t flagA = stream.ReadUInt8();
    const uint8_t flagB = stream.ReadUInt8();
    if (!stream.IsGood()) return;
    CommitPendingForm();
    m_state = state;
    m_states = states;
    m_cycle = cycle;
    m_lock = lock;
    m_flagA = flagA;
    m_flagB = flagB;
}
