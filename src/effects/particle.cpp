/*
 * Keeps what an effect owns and follows: a linked list of live particle records, its settings and
 * flags, and a counted link to the object that carries it. Records come from the manager's pool
 * or, without a manager, from the heap; they join the tail of the list once the family's init
 * routine accepts them. Carrier and effect hold references to each other, so SetCarrier takes and
 * drops them in a strict order, and Detach, StopNow and Destroy all leave the carrier through it.
 * The position is an offset from a point of the carrier while there is one, and a world position
 * otherwise.
 */
#include "effects/particle.h"

#include <algorithm>
#include <cmath>

#include "core/random.h"
#include "effects/particle_manager.h"
#include "units/unit.h"
#include "world/object3d.h"

// ---------------------------------------------------------------- lifecycle

CParticle::CParticle() { Reset(); }

// Drops the carrier directly, since SetCarrier would take and give back references on an object
// that is already being destroyed.
CParticle::~CParticle() {
    FreeParticles();
    DropCarrierReference();
}

void CParticle::Reset() {
    LocalPosition() = CVector();
    LocalOrientation() = CQuaternion();
    WorldPos = Motion = SideAxis = UpAxis = CVector();
    MotionLength = 0.0f;
    EmitChance = 0;
    EmitCount = 0;
    EmitSpacing = 1000.0f;
    MaxParticles = 0;
    FrameCount = 1;
    AtlasGrid = 1;
    FrameTicks = 10000;
    HiddenDraws = 0;
    Lifetime = -1;
    SpreadMin = SpreadMax = CVector();
    StartSize = 1.0f;
    Param1 = 0.0f;
    SizeFactor = 0.0f;
    Strength = 1.0f;
    Param2 = 1.0f;
    Param3 = 0.0f;
    Param4 = 0.0f;
    CurrentScale = 1.0f;
    Param6 = 0;
    Direction = CVector();
    AttachPoint = 0;
    WindDirection = CVector();
    WindForce = 0.0f;
    Additive = 0;
    BoundsMin = BoundsMax = CVector();
    InitRoutine = nullptr;
    UpdateRoutine = nullptr;
    EmitterRoutine = nullptr;
    m_emitters.SetSize(0);
    m_frameRects.clear();
    m_texture.Reset(nullptr);
    m_textureName.clear();
    m_viewBox = CBoundingVolume();
}

// The flag keeps SetCarrier from calling Release on an effect that is already being taken down.
// Reset comes last because leaving the carrier still reads the attach point and writes the
// positions.
void CParticle::Destroy() {
    m_destroying = true;
    FreeParticles();
    m_texture.Reset(nullptr);
    SetCarrier(nullptr);
    Reset();
    m_destroying = false;
}

CParticleManager* CParticle::GetParticleManager() const { return GetManager() ? m_particleManager : nullptr; }

CRandom& CParticle::Random() const {
    CParticleManager* manager = GetParticleManager();
    return manager ? manager->GetRandom() : GetRandom();
}

SSunColour CParticle::GetSunColour() const {
    CParticleManager* manager = GetParticleManager();
    return manager ? manager->GetSunColour() : SSunColour();
}

CParticleRecord* CParticle::AllocRecord() {
    CParticleManager* manager = GetParticleManager();
    return manager ? manager->AllocRecord() : new CParticleRecord();
}

void CParticle::FreeRecord(CParticleRecord* record) {
    if (CParticleManager* manager = GetParticleManager()) {
        manager->FreeRecord(record);
    } else {
        delete record;
    }
}

// The list is emptied before the walk, and Next is read before the record is freed, because the
// pool reuses that link and the heap path deletes the record.
void CParticle::FreeParticles() {
    CParticleRecord* record = m_first;
    m_first = m_last = nullptr;
    m_liveCount = 0;
    while (record) {
        CParticleRecord* next = record->Next;
        FreeRecord(record);
        record = next;
    }
}

void CParticle::AddParticle(CParticleRecord* record) {
    record->Dead = 0;
    // A pooled record may still hold values from an earlier life. Starting the previous state
    // equal to the current one leaves nothing stale to blend from.
    record->PrevPos = record->Pos;
    record->PrevSize = record->Size;
    record->PrevFrame = record->Frame;
    record->PrevColour = record->Colour;
    record->Next = nullptr;
    if (m_last) {
        m_last->Next = record;
    } else {
        m_first = record;
    }
    m_last = record;
    ++m_liveCount;
    GrowBounds(record->Pos);
}

bool CParticle::EmitOne(int32_t index) {
    CParticleRecord* record = AllocRecord();
    // An effect without an init routine emits nothing; its record goes straight back.
    if (InitRoutine && InitRoutine(*this, *record, index)) {
        AddParticle(record);
        return true;
    }
    FreeRecord(record);
    return false;
}

// The box only widens. Reset leaves both corners at zero, so a box grown from there also contains
// the origin.
void CParticle::GrowBounds(const CVector& p) {
    BoundsMin = CVector(std::min(BoundsMin.x, p.x), std::min(BoundsMin.y, p.y), std::min(BoundsMin.z, p.z));
    BoundsMax = CVector(std::max(BoundsMax.x, p.x), std::max(BoundsMax.y, p.y), std::max(BoundsMax.z, p.z));
}

// ---------------------------------------------------------------- states

void CParticle::SetEmitting(bool on) { SetFlag(kEmitting, on); }

void CParticle::SetParameters(float strength, float param2, float param3, float param4) {
    Strength = strength;
    Param2 = param2;
    Param3 = param3;
    Param4 = param4;
}

void CParticle::SetAttachPoint(int32_t point) {
    SetFlag(kUseAttachPoint, true);
    AttachPoint = point;
}

// The flags are cleared first because SetCarrier may give up the last reference to the effect.
void CParticle::Detach() {
    SetFlag(kEmitting | kKeepAlive, false);
    SetCarrier(nullptr);
}

void CParticle::StopNow() {
    // Must precede Detach, after which the effect may already be back with its manager.
    FreeParticles();
    Detach();
}

void CParticle::Pause() {
    SetFlag(kEmitting, false);
    SetFlag(kKeepAlive, true);
}

void CParticle::Start() { SetFlag(kEmitting | kKeepAlive, true); }

void CParticle::SetVisible(bool visible) { SetFlag(kHidden | kFreezeWhenHidden, !visible); }

// Factors multiply up: 2 and then 0.5 brings CurrentScale back to where it was. Particles already
// alive keep their size.
void CParticle::Scale(float factor) {
    SpreadMin = SpreadMin * factor;
    SpreadMax = SpreadMax * factor;
    StartSize *= factor;
    Param1 *= factor;
    EmitSpacing *= factor;
    CurrentScale *= factor;
}

// ---------------------------------------------------------------- carrier

void CParticle::DropCarrierReference() {
    CObject3D* old = m_carrier;
    m_carrier = nullptr;
    if (old) old->Release();
}

// Can end the effect when the old carrier held the last reference, so a caller without a reference
// of its own must not touch the effect afterwards.
void CParticle::SetCarrier(CObject3D* carrier) {
    if (carrier == m_carrier) {
        if (!carrier) WorldPos = LocalPosition();
        return;
    }
    // The carrier's list holds a reference to this effect; keep the effect
    // alive while it moves between lists.
    AddRef();
    if (CObject3D* old = m_carrier) {
        // Turns the offset into a world position so that the effect stays where it was: offset (0,
        // 0, 2) at carrier point (10, 5, 0) becomes (10, 5, 2). On a move to another carrier the
        // offset is kept as it is.
        if (!carrier) LocalPosition() = LocalPosition() + GetCarrierPoint(old);
        m_carrier = nullptr;
        const std::vector<IParticle*>& listed = old->GetCarriedEffects();
        if (std::find(listed.begin(), listed.end(), this) != listed.end()) {
            // The effect leaves: the carrier's list lets go of it (calling
            // back with no carrier, which finds none), then it of the carrier.
            old->RemoveEffect(this);
            old->Release();
        } else if (old->GetRefCount() > 1) {
            // The carrier let the effect go itself.
            old->Release();
        } else {
            // The carrier let the effect go while tearing itself down: the
            // count ends without handing it back a second time.
            old->SetRefCount(0);
        }
    }
    if (carrier) {
        carrier->AddRef();
        m_carrier = carrier;
        // Brings the bounds up to date before GetCarrierPoint below, which may take its height
        // from them.
        carrier->ComputeBounds();
        carrier->AddEffect(this);
        WorldPos = GetCarrierPoint(carrier);
    } else {
        WorldPos = LocalPosition();
    }
    // Give back the hold; an effect that nobody holds any more goes back to
    // its manager (not while the manager is already taking it back).
    if (GetRefCount() == 1 && !m_destroying) {
        Release();
    } else {
        SetRefCount(GetRefCount() - 1);
    }
}

CVector CParticle::GetWorldPosition() const {
    return m_carrier ? LocalPosition() + GetCarrierPoint(m_carrier) : LocalPosition();
}

CVector CParticle::GetPartPoint(const CObject3D* carrier, const char* part) {
    if (IFigure* figure = carrier->FindPartByPrefix(part)) return carrier->GetPartPosition(figure);
    if (IFigure* body = carrier->FindPartByPrefix("bd")) return carrier->GetPartPosition(body);
    const CVector& p = carrier->Position();
    return CVector(p.x, p.y, p.z + carrier->GetBoxMax().z);
}

CVector CParticle::GetCarrierPoint(const CObject3D* carrier) const {
    if (!carrier) return CVector();
    // A carrier in its destructor answers only its position.
    if (carrier->IsTearingDown()) return carrier->Position();
    if (!HasFlag(kUseAttachPoint)) return carrier->Position();
    // Indexed by AttachPoint. Entry 0 is null because the hand position answers for it before the
    // table is read; 1 and 2 share a part, with 2 raised by one unit.
    static const char* const kParts[13] = {nullptr, "hd",     "hd",     "lh2",    "rh2",    "ll2",   "rl2",
                                           "bd",    "body00", "body01", "body02", "body03", "body04"};
    // The class id check is what makes the cast to CUnit valid, and the range check keeps the
    // index inside the 13 entries. Other carriers and other points fall through to the height
    // above the position.
    if (carrier->GetClassId() == CObject3D::kUnitClassId && AttachPoint >= 0 && AttachPoint <= 12) {
        if (AttachPoint == 0) return const_cast<CUnit*>(static_cast<const CUnit*>(carrier))->GetHandPosition();
        CVector point = GetPartPoint(carrier, kParts[AttachPoint]);
        if (AttachPoint == 2) point.z += 1.0f;
        return point;
    }
    const CVector& p = carrier->Position();
    // With only a radius known the box is not used: radius 2 lifts the point by 3.2. Otherwise the
    // height of the box counts, so z from -0.5 to 1.5 lifts it by 2.
    const bool fixedRadius = (carrier->GetBoundsFlags() & CObject3D::kRadiusValid) &&
                             !(carrier->GetBoundsFlags() & CObject3D::kBoxValid);
    const float height =
        fixedRadius ? 1.6f * carrier->GetBoundingRadius() : carrier->GetBoxMax().z - carrier->GetBoxMin().z;
    return CVector(p.x, p.y, p.z + height);
}

void CParticle::GetCarrierSize(CVector& centre, float& radius) const {
    if (!m_carrier) {
        centre = CVector();
        radius = 0.1f;
        return;
    }
    m_carrier->ComputeBounds();
    centre = CVector(0.0f, 0.0f, m_carrier->GetBoundsCentre().z);
    const uint32_t flags = m_carrier->GetBoundsFlags();
    if ((flags & CObject3D::kRadiusValid) && !(flags & CObject3D::kBoxValid)) {
        radius = m_carrier->GetBoundingRadius();
    } else {
        // Half the diagonal, the radius of a sphere around the box: sides 3, 4 and 12 give 6.5.
        const CVector d = m_carrier->GetBoxMax() - m_carrier->GetBoxMin();
        radius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
}
