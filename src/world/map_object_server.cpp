/*
 * Keeps an object's hit points, texture names and body-part names, runs down its spell effects,
 * and saves and loads that state. Segment removes effects that have ended and tells the owner
 * through its hooks. Loading takes two steps: ReadPending parses into m_pending and CommitPending
 * moves that into the live fields, so a failed read leaves those as they were. Create and Destroy
 * leave the part without an owner, its view unbound and off the grid.
 */
#include <algorithm>

#include "ai/ai_math.h"
#include "core/stream.h"
#include "rpg/hit_info.h"
#include "world/map_object.h"
#include "world/map_object_specific.h"

namespace {

// The hit points as the 16-bit integer clients see, without wrapping.
int32_t RoundedHitPoints(float hitPoints) { return std::clamp(AIRound(hitPoints), -32768, 32767); }

} // namespace

CMapObjectServer::~CMapObjectServer() { m_owner = nullptr; }

int CMapObjectServer::Create() {
    m_record.Clear();
    m_owner = nullptr;
    m_view.Bind(nullptr, nullptr);
    m_view.SetGridTile(-1, -1);
    return 1;
}

void CMapObjectServer::Destroy() {
    m_record.Clear();
    // Create does not clear the names and CommitPending appends to them, so they have to go here
    // or they would pile up when the part is used again.
    m_bodyPartNames.clear();
    m_owner = nullptr;
    m_view.Bind(nullptr, nullptr);
    m_view.SetGridTile(-1, -1);
}

int CMapObjectServer::Segment() {
    if (!m_owner) return 0;
    std::vector<CSpellState>& effects = m_owner->GetEffects();
    // The owner's hooks may change the effects: the size is read anew each time.
    for (size_t i = 0; i < effects.size();) {
        if (effects[i].CountDown()) {
            ++i;
            continue;
        }
        // Copied before the erase, which moves the next effect into slot i; that is why i stays
        // put after a removal.
        const int32_t kind = effects[i].kind;
        effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
        int scale = 0;
        if (CMapObject::IsScaleEffect(kind)) {
            m_owner->UpdateScale();
            scale = 1;
        }
        m_owner->MarkChanged(CMapObject::kEffectsAspect);
        m_owner->ScaleEffectChanged(scale);
        m_owner->EffectsChanged();
        // Tested after any effect ends, but reported only when neither stun nor hold remains.
        if (!m_owner->HasEffect(CMapObject::kEffectStun) && !m_owner->HasEffect(CMapObject::kEffectHold))
            m_owner->StunChanged(0);
    }
    return 0;
}

// Judged on the rounded value, so a small fraction that rounds to 0 is dead already.
bool CMapObjectServer::IsDead() const { return RoundedHitPoints(m_record.hitPoints) < 1; }

// Uses the raw value: with a maximum of 100 it takes less than -500, and exactly -500 is not
// enough.
bool CMapObjectServer::IsDestroyed() const { return m_record.hitPoints < -5.0f * m_record.maxHitPoints; }

void CMapObjectServer::SetHitPointRecord(const CUnitBaseRecord& record) {
    m_record = record;
    if (m_owner) m_owner->MarkChanged(CMapObject::kHitPointsAspect);
}

int CMapObjectServer::TakeDamage(const CHitInfo& hit) {
    m_record.ApplyDamage(hit);
    if (!m_owner) return 1;
    m_owner->MarkChanged(CMapObject::kHitPointsAspect);
    if (IsDead()) {
        m_owner->ClearEffects();
        m_owner->SetFlags(m_owner->GetFlags() | CMapObject::kDead);
    }
    return 1;
}

void CMapObjectServer::Write(CStream& stream) {
    // The order here is the format ReadPending expects: record, two textures, name count, names.
    m_record.Write(stream);
    stream.WriteSz(m_primaryTexture);
    stream.WriteSz(m_secondaryTexture);
    stream.WriteInt32(static_cast<int32_t>(m_bodyPartNames.size()));
    for (const std::string& name : m_bodyPartNames) stream.WriteSz(name);
}

bool CMapObjectServer::ReadPending(CStream& stream) {
    SavedForm form;
    if (!form.record.Read(stream)) return false;
    if (!stream.ReadSz(form.primary, kMaxNameLength) || !stream.ReadSz(form.secondary, kMaxNameLength)) return false;
    const int32_t count = stream.ReadInt32();
    // Each name takes at least its terminator.
    if (!stream.IsGood() || count < 0 || count > stream.GetRemaining()) return false;
    form.names.resize(static_cast<size_t>(count));
    for (std::string& name : form.names)
        if (!stream.ReadSz(name, kMaxNameLength)) return false;
    m_pending = std::move(form);
    return true;
}

void CMapObjectServer::CommitPending() {
    m_record = m_pending.record;
    m_primaryTexture = std::move(m_pending.primary);
    m_secondaryTexture = std::move(m_pending.secondary);
    // Read appends the names to those the part has.
    for (std::string& name : m_pending.names) m_bodyPartNames.push_back(std::move(name));
    m_pending = SavedForm{};
}

void CMapObjectServer::Read(CStream& stream) {
    if (ReadPending(stream)) CommitPending();
    else stream.SetGood(false);
}
