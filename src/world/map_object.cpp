/*
 * Keeps the state shared by a zone's objects and carries it along two routes, replication and the
 * saved form. MarkChanged notes which aspects changed, a flush lets the virtual WriteAspects
 * encode the selected ones, and on the receiving side ReadState runs ReadAspects and then
 * ApplyAspects. The saved form goes through ReadPendingForm and CommitPendingForm. Both routes
 * decode into a pending copy first, so that refused input leaves the object as it was. Effects
 * feed UpdateScale, which rebuilds the current scale from the base scale, and a reference-counted
 * side part holds the server's hit points.
 */
#include "world/map_object.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/errors.h"
#include "core/stream.h"
#include "rpg/unit_base_record.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "net/stream_vectors.h"
#include "world/world.h"

namespace {

// Aspects whose writing refreshes the hit-point summary first: the base's
// hit points and a unit's statistics.
constexpr int32_t kSummaryAspects = (1 << 0) | (1 << 4);
// A saved form before this version has no base scale.
constexpr int32_t kBaseScaleVersion = 79;
// Bytes of one effect in aspect 3: kind, level, duration (low 16 bits), flag.
constexpr int32_t kAspectEffectSize = 5;

bool IsFinite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const CQuaternion& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Little-endian byte images of the replicated values.
void PutFloat(uint8_t* p, float v) {
    // Shifting the bit pattern fixes the byte order whatever the host's: 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    const uint32_t u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

float GetFloat(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return std::bit_cast<float>(u);
}

void WriteVector(CUpdateStream& s, const CVector& v) {
    uint8_t bytes[12];
    PutFloat(bytes, v.x);
    PutFloat(bytes + 4, v.y);
    PutFloat(bytes + 8, v.z);
    s.WriteBytes(bytes, 12);
}

CVector ReadVector(CUpdateStream& s) {
    uint8_t bytes[12];
    s.ReadBytes(bytes, 12);
    return CVector(GetFloat(bytes), GetFloat(bytes + 4), GetFloat(bytes + 8));
}

} // namespace

bool CMapObject::IsScaleEffect(int32_t kind) {
    return kind == kEffectStrengthen || kind == kEffectWeaken || kind == kEffectEnlarge || kind == kEffectShrink;
}

CMapObject::~CMapObject() {
    m_effects.clear();
    ReleaseMapSpecific();
}

void CMapObject::ReleaseMapSpecific() {
    // The member is emptied first, so a call back into the object during the release finds no
    // part. The owner link goes before the reference, since the part may outlive this object when
    // others hold it.
    CMapObjectSpecific* part = std::exchange(m_mapSpecific, nullptr);
    if (!part) return;
    part->SetPartOwner(nullptr);
    part->Release();
}

int CMapObject::Create() {
    CObject3D::Create();
    ReleaseMapSpecific();
    m_summary.Clear();
    m_speedFactor = 1.0f;
    SetAspectCount(kBaseAspectCount);
    m_state.Reset();
    m_lastChange = -1;
    m_effects.clear();
    m_updateSlot = 5;
    m_name.clear();
    // UpdateScale starts from this value, so a base scale must be set before the first scale
    // effect, or the size grows from zero.
    m_baseScale = CVector();
    return 1;
}

void CMapObject::Destroy() {
    m_effects.clear();
    ReleaseMapSpecific();
    CObject3D::Destroy();
}

int CMapObject::Segment() {
    if (m_mapSpecific) m_mapSpecific->Segment();
    return 1;
}

void CMapObject::SetSpecific(CGameObject* part) {
    if (!part || part->GetTypeCode() != CMapObjectSpecific::kPartCode) {
        CObject3D::SetSpecific(part);
        return;
    }
    auto* specific = dynamic_cast<CMapObjectSpecific*>(part);
    // Attaching the same part again must stop here: releasing it first could drop its last
    // reference before AddRef.
    if (!specific || specific == m_mapSpecific) return;
    ReleaseMapSpecific();
    m_mapSpecific = specific;
    specific->SetPartOwner(this);
    specific->AddRef();
}

// ---------------------------------------------------------------- effects

int CMapObject::CountEffects(int32_t kind) const {
    return static_cast<int>(std::count_if(m_effects.begin(), m_effects.end(),
                                          [&](const CSpellState& e) { return e.kind == kind; }));
}

int CMapObject::HasEffect(int32_t kind) const { return CountEffects(kind) > 0 ? 1 : 0; }

float CMapObject::GetEffectValue(int32_t kind) const {
    float best = 0.0f;
    for (const CSpellState& e : m_effects)
        if (e.kind == kind && e.value > best) best = e.value;
    return best;
}

int CMapObject::AddEffect(const CSpellState& effect) {
    // The effect joins the list first because UpdateScale looks for it there. Two effects of one
    // kind are both kept, though the scale counts the kind once.
    m_effects.push_back(effect);
    MarkChanged(kEffectsAspect);
    const int scale = IsScaleEffect(effect.kind) ? 1 : 0;
    ScaleEffectChanged(scale);
    if (effect.kind == kEffectStun || effect.kind == kEffectHold) StunChanged(1);
    EffectsChanged();
    return scale ? UpdateScale() : 0;
}

int CMapObject::ClearEffects() {
    m_effects.clear();
    MarkChanged(kEffectsAspect);
    ScaleEffectChanged(1);
    StunChanged(0);
    // With the list empty this puts the base scale back.
    return UpdateScale();
}

int CMapObject::UpdateScale() {
    // Starting from the base scale keeps repeated calls from piling up.
    ResetScale();
    // HasEffect answers 0 or 1, so w and e each run from -1 to 1 and opposite effects cancel.
    const int w = HasEffect(kEffectStrengthen) - HasEffect(kEffectWeaken);
    const int e = HasEffect(kEffectEnlarge) - HasEffect(kEffectShrink);
    CVector scale = GetScale();
    // Each step adds 0.4 rather than multiplying, with 0 as the floor: from 1.0 two steps up give
    // 1.8, and from 0.5 two steps down would give -0.3 and stop at 0.
    auto grow = [](float& factor, int steps) { factor = std::max(0.0f, factor + 0.4f * static_cast<float>(steps)); };
    if (e != 0) {
        // Enlarge or shrink takes the strength step with it on all three axes: enlarge with
        // strengthen gives 2 steps, enlarge with weaken gives 0 and leaves the base scale.
        const int s = e + w;
        if (s != 0) {
            grow(scale.x, s);
            grow(scale.y, s);
            grow(scale.z, s);
        }
    } else if (w != 0) {
        grow(scale.x, w);
        // Strength alone leaves y as it is, and an object with the human type code also keeps its
        // z.
        if (GetTypeCode() != kHumanTypeCode) grow(scale.z, w);
    }
    StoreScale(scale);
    MarkChanged(kScaleAspect);
    return 1;
}

void CMapObject::ClearAbsorptions() {
    // The absorption values live in the server part's record; with another part, or none, the cast
    // gives null and nothing happens.
    auto* server = dynamic_cast<CMapObjectServer*>(m_mapSpecific);
    if (!server) return;
    for (CValuePair& pair : server->GetHitPointRecord().absorption) pair.base = 0.0f;
}

// ---------------------------------------------------------------- side part

int CMapObject::QueryPart(int32_t a, int32_t b, int32_t) { return m_mapSpecific ? m_mapSpecific->Query(a, b) : 0; }

int CMapObject::UpdateHitPointSummary() {
    if (auto* server = dynamic_cast<CMapObjectServer*>(m_mapSpecific))
        server->GetHitPointRecord().GetSummary(m_summary);
    return 1;
}

int CMapObject::SetHitPointRecord(const CUnitBaseRecord& record) {
    if (!m_mapSpecific) return 0;
    if (auto* server = dynamic_cast<CMapObjectServer*>(m_mapSpecific)) {
        server->SetHitPointRecord(record);
        return 1;
    }
    return m_mapSpecific->GetClassId();
}

bool CMapObject::Use(const CLockRecord&, CMapObject*) {
    TraceWarning("CMapObject::Use.\n Object \"%s\" (ID=%d) can't be used.\n", m_name.c_str(), GetKey());
    return false;
}

void CMapObject::SetPartState(int32_t state) {
    if (m_mapSpecific) m_mapSpecific->SetQuestLight(state);
}

void CMapObject::SetQuestState(float value) {
    SetPartState(value == 0.0f ? 0 : (value == 1.0f ? 1 : 2));
}

void CMapObject::SetSummaryFromPrototype(const std::string& name) {
    CWorld* world = GetWorld();
    CMapObjectManager* manager = world ? world->GetMapObjectManager() : nullptr;
    if (!manager) return;
    CUnitBaseRecord record;
    CUnitStats stats;
    manager->FillFromPrototype(&record, &stats, name);
    record.GetSummary(m_summary);
}

bool CMapObject::IsDead() const { return m_mapSpecific && m_mapSpecific->IsDead(); }

int CMapObject::RefreshSidePart() {
    if (m_mapSpecific) m_mapSpecific->Refresh();
    return 1;
}

CVector CMapObject::GetTopPosition() {
    const CVector& c = GetBoundsCentre();
    const float x = Position().x + c.x;
    const float y = Position().y + c.y;
    CWorld* world = GetWorld();
    const float ground = world ? world->GetGroundHeight(x, y) : 0.0f;
    return CVector(x, y, ground + Position().z + c.z);
}

void CMapObject::SetHeightAboveGround(float height) {
    CWorld* world = GetWorld();
    // The ground is sampled at the present x and y, so these must be set before the call. Without
    // a world it counts as 0.
    const float ground = world ? world->GetGroundHeight(Position().x, Position().y) : 0.0f;
    Position().z = ground + height;
}

// ---------------------------------------------------------------- replication

void CMapObject::MarkChanged(int aspect) {
    if (aspect >= 0 && aspect < CUpdateStreamSet::kMaxAspects) m_state.MarkAspect(aspect);
    SetFlags(GetFlags() | kDirty);
    // An object with no references, or one outside a world, keeps its old stamp, which is -1 after
    // Create.
    if (GetRefCount() != 0) {
        if (CWorld* world = GetWorld()) m_lastChange = world->GetFrame();
    }
}

void CMapObject::FlushState() {
    // The virtual WriteAspects runs between opening and closing the state set, so a derived
    // class's aspects land in the same write.
    m_state.BeginWrite(false);
    WriteAspects();
    m_state.WriteChanges();
    SetFlags(GetFlags() & ~kDirty);
}

void CMapObject::FlushStateDelta() {
    // WriteAspects sends m_summary as it stands, so the summary must be renewed from the side part
    // before the write begins.
    if (m_state.GetSelectedMask() & kSummaryAspects) UpdateHitPointSummary();
    m_state.BeginWrite(true);
    WriteAspects();
    m_state.WriteChanges();
    SetFlags(GetFlags() & ~kDirty);
}

void CMapObject::WriteWholeState() {
    // Unlike the flushes this leaves kDirty alone, so a change still waiting for its flush is not
    // forgotten.
    m_state.BeginWholeWrite();
    WriteAspects();
    m_state.WriteChanges();
}

void CMapObject::WriteAspects() {
    // SelectAspect gives null for an aspect that is not part of this write. Sizes and order here
    // must match ReadAspects, and each selected aspect ends with EndFrame.
    if (CUpdateStream* s = m_state.SelectAspect(kHitPointsAspect)) {
        uint8_t image[CHitPointSummary::kImageSize];
        m_summary.WriteImage(image);
        s->WriteBytes(image, CHitPointSummary::kImageSize);
        s->EndFrame();
    }
    if (CUpdateStream* s = m_state.SelectAspect(kScaleAspect)) {
        WriteVector(*s, GetScale());
        s->EndFrame();
    }
    if (CUpdateStream* s = m_state.SelectAspect(kPlacementAspect)) {
        const uint8_t noShadow = (GetFlags() & kNoShadow) ? 1 : 0;
        s->WriteBytes(&noShadow, 1);
        WriteVector(*s, Position());
        uint8_t turn[16];
        PutFloat(turn, Orientation().w);
        PutFloat(turn + 4, Orientation().x);
        PutFloat(turn + 8, Orientation().y);
        PutFloat(turn + 12, Orientation().z);
        s->WriteBytes(turn, 16);
        s->EndFrame();
    }
    if (CUpdateStream* s = m_state.SelectAspect(kEffectsAspect)) {
        // The count is one byte: an object never shows more than 255 effects.
        const size_t count = std::min<size_t>(m_effects.size(), 255);
        const uint8_t n = static_cast<uint8_t>(count);
        s->WriteRaw(&n, 1);
        for (size_t i = 0; i < count; ++i) {
            const CSpellState& e = m_effects[i];
            // Only 16 bits travel: 70000 arrives as 4464 and -1 as 65535. The effect's value is
            // not sent at all.
            const uint16_t duration = static_cast<uint16_t>(static_cast<uint32_t>(e.duration) & 0xFFFF);
            const uint8_t bytes[kAspectEffectSize] = {e.kind, e.level, static_cast<uint8_t>(duration),
                                                      static_cast<uint8_t>(duration >> 8), e.flag};
            s->WriteRaw(bytes, kAspectEffectSize);
        }
        s->EndFrame();
    }
}

bool CMapObject::ReadAspects(int) {
    ReceivedAspects& r = m_received;
    r.mask = static_cast<uint16_t>(m_state.GetSelectedMask() & 0xFFFF);
    // Four aspects give the mask 15 and a lever's six give 63, so a block naming aspect 5 is
    // refused by an object with four.
    const uint32_t known = (1u << m_aspectCount) - 1u;
    if (r.mask & ~known) return false;
    CStream& input = *m_readInput;
    if (CUpdateStream* s = m_state.SelectAspect(kHitPointsAspect)) {
        uint8_t image[CHitPointSummary::kImageSize];
        s->ReadBytes(image, CHitPointSummary::kImageSize);
        s->EndFrame();
        r.summary.ReadImage(image);
    }
    if (CUpdateStream* s = m_state.SelectAspect(kScaleAspect)) {
        r.scale = ReadVector(*s);
        s->EndFrame();
        if (!IsFinite(r.scale)) return false;
    }
    if (CUpdateStream* s = m_state.SelectAspect(kPlacementAspect)) {
        s->ReadBytes(&r.noShadow, 1);
        r.position = ReadVector(*s);
        uint8_t turn[16];
        s->ReadBytes(turn, 16);
        s->EndFrame();
        r.orientation = CQuaternion(GetFloat(turn), GetFloat(turn + 4), GetFloat(turn + 8), GetFloat(turn + 12));
        if (!IsFinite(r.position) || !IsFinite(r.orientation)) return false;
    }
    if (CUpdateStream* s = m_state.SelectAspect(kEffectsAspect)) {
        uint8_t count = 0;
        s->ReadRaw(&count, 1);
        // Checked before the list is resized: a count of 3 needs 15 bytes still in the input.
        if (!input.IsGood() || input.GetRemaining() < count * kAspectEffectSize) {
            s->EndFrame();
            return false;
        }
        r.effects.resize(count);
        for (CSpellState& e : r.effects) {
            uint8_t bytes[kAspectEffectSize];
            s->ReadRaw(bytes, kAspectEffectSize);
            e = CSpellState{};
            e.kind = bytes[0];
            e.level = bytes[1];
            e.duration = bytes[2] | (bytes[3] << 8);
            e.flag = bytes[4];
            if (e.kind >= CSpellState::kKindCount) {
                s->EndFrame();
                return false;
            }
        }
        s->EndFrame();
    }
    return input.IsGood();
}

void CMapObject::ApplyAspects(int delta) {
    // m_received outlives a block, so each group is applied only when its mask bit is set in this
    // one.
    const ReceivedAspects& r = m_received;
    if (r.mask & (1 << kHitPointsAspect)) {
        const bool changed = r.summary.hitPoints != m_summary.hitPoints;
        m_summary = r.summary;
        // A block against the previous frame reports even when the hit points are equal, for
        // example when only another field of the summary differs.
        if (changed || delta) HitPointsChanged();
    }
    if (r.mask & (1 << kScaleAspect)) SetScale(r.scale);
    if (r.mask & (1 << kPlacementAspect)) {
        SetFlags(r.noShadow ? (GetFlags() | kNoShadow) : (GetFlags() & ~kNoShadow));
        Orientation() = r.orientation;
        if (CWorld* world = GetWorld()) world->MoveObject(this, r.position);
        SetHeightAboveGround(r.position.z);
    }
    if (r.mask & (1 << kEffectsAspect)) {
        m_effects = r.effects;
        if (GetClassId() != kUnitClassId && m_mapSpecific) m_mapSpecific->UpdateEffects(delta == 0);
    }
}

int CMapObject::ReadState(int delta, CMemoryStream& input) {
    if (!input.IsGood()) return 0;
    m_readInput = &input;
    m_state.BeginRead(delta == 1, input);
    // The last test catches a short read that an overriding ReadAspects did not report.
    const bool ok = input.IsGood() && ReadAspects(delta) && input.IsGood();
    // Runs after a failed read too, so the state set is closed, and m_readInput does not stay
    // pointing at the caller's stream.
    m_state.WriteChanges();
    m_readInput = nullptr;
    if (!ok) return 0;
    ApplyAspects(delta);
    return 1;
}

// ---------------------------------------------------------------- persistent form

void CMapObject::Write(CStream& stream) {
    // The stream does not say whether a side part was written, so the reader needs the same kind
    // of part attached beforehand.
    if (m_mapSpecific) m_mapSpecific->Write(stream);
    stream.WriteFloat(m_speedFactor);
    WriteVector(stream, Position());
    stream.WriteFloat(Orientation().w);
    stream.WriteFloat(Orientation().x);
    stream.WriteFloat(Orientation().y);
    stream.WriteFloat(Orientation().z);
    stream.WriteSz(GetModelName());
    WriteVector(stream, GetScale());
    stream.WriteInt32(static_cast<int32_t>(m_effects.size()));
    for (const CSpellState& e : m_effects) e.Write(stream);
    stream.WriteUInt32(GetFlags());
    stream.WriteSz(m_name);
    WriteVector(stream, m_baseScale);
}

void CMapObject::Read(CStream& stream) {
    if (ReadPendingForm(stream)) CommitPendingForm();
}

bool CMapObject::ReadPendingForm(CStream& stream) {
    auto refuse = [&] {
        stream.SetGood(false);
        return false;
    };
    // The part comes first, as in Write, and its values wait for CommitPending.
    if (m_mapSpecific && !m_mapSpecific->ReadPending(stream)) return refuse();
    SavedForm& p = m_pending;
    p.speedFactor = stream.ReadFloat();
    p.position = ReadVector(stream);
    p.orientation.w = stream.ReadFloat();
    p.orientation.x = stream.ReadFloat();
    p.orientation.y = stream.ReadFloat();
    p.orientation.z = stream.ReadFloat();
    if (!stream.ReadSz(p.model, kMaxNameLength)) return refuse();
    p.scale = ReadVector(stream);
    const int32_t count = stream.ReadInt32();
    // The count is checked against the bytes left before the list is allocated, and by division so
    // that a large count cannot overflow a product.
    if (!stream.IsGood() || !std::isfinite(p.speedFactor) || !IsFinite(p.position) || !IsFinite(p.orientation) ||
        !IsFinite(p.scale) || count < 0 || count > stream.GetRemaining() / CSpellState::kStoredSize)
        return refuse();
    p.effects.assign(static_cast<size_t>(count), CSpellState{});
    for (CSpellState& e : p.effects)
        if (!e.Read(stream)) return refuse();
    p.flags = stream.ReadUInt32();
    if (!stream.ReadSz(p.name, kMaxNameLength)) return refuse();
    // Forms older than version 79 carry no base scale, so the object keeps the one it has.
    p.baseScale = m_baseScale;
    if (stream.GetVersion() >= kBaseScaleVersion) p.baseScale = ReadVector(stream);
    if (!stream.IsGood() || !IsFinite(p.baseScale)) return refuse();
    return true;
}

void CMapObject::CommitPendingForm() {
    // Call only after ReadPendingForm returned true: the pending values are moved out and then
    // reset, so a second call would apply defaults.
    SavedForm& p = m_pending;
    if (m_mapSpecific) m_mapSpecific->CommitPending();
    m_speedFactor = p.speedFactor;
    Position() = p.position;
    Orientation() = p.orientation;
    SetModelName(p.model);
    // The saved scale already holds the effects' share, so it is stored as it is, without a call
    // to UpdateScale.
    StoreScale(p.scale);
    m_effects = std::move(p.effects);
    SetFlags(p.flags);
    m_name = std::move(p.name);
    m_baseScale = p.baseScale;
    p = SavedForm{};
}
