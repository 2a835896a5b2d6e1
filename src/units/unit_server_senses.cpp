// The unit as the AI senses see it: the server part answers ISenseUnit from
// its unit, its statistics and sense factors, and its unit AI.
#include "units/unit.h"
#include "units/unit_server.h"
#include "units/unit_server_helpers.h"
#include "world/world.h"

namespace {

// The unit data carries no view cone or peripheral range: every unit looks
// through a cone of 120 degrees and notices what moves within 2 units beside it.
constexpr float kViewConeCosine = 0.5f;
constexpr float kPeripheralRange = 2.0f;

}  // namespace

// Null while the part has no owner unit, so a caller gets either a part with a unit behind it or
// nothing at all.
ISenseUnit* CUnitMapView::GetSenseUnit() { return m_part.GetUnitOwner() ? &m_part : nullptr; }

// The checked cast yields null for a null pointer and for any sense unit that is not a
// CUnitServer, so callers must test the result. The const is taken off so that one lookup serves
// const and mutable callers.
CUnitServer* CUnitServer::OfSense(const ISenseUnit* unit) {
    return const_cast<CUnitServer*>(dynamic_cast<const CUnitServer*>(unit));
}

// -1 stands for a part without an owner.
int32_t CUnitServer::GetSenseId() const { return GetUnitOwner() ? GetUnitOwner()->GetKey() : -1; }

CVector CUnitServer::GetSensePosition() const { return GetUnitOwner() ? GetUnitOwner()->Position() : CVector(); }

CQuaternion CUnitServer::GetSenseOrientation() const {
    return GetUnitOwner() ? GetUnitOwner()->Orientation() : CQuaternion();
}

CVector CUnitServer::GetEyePosition() const {
    CUnit* unit = GetUnitOwner();
    if (!unit) return CVector();
    const CVector& p = unit->Position();
    CWorld* world = unit->GetWorld();
    // The eyes are measured from the ground under the unit, not from its own z. Without a world
    // there is no ground to ask, so the unit's z takes its place.
    const float ground = world ? world->GetGroundHeight(p.x, p.y) : p.z;
    return CVector(p.x, p.y, ground + unit->GetEyeHeight());
}

float CUnitServer::GetEyeHeight() const { return GetUnitOwner() ? GetUnitOwner()->GetEyeHeight() : 0.0f; }

float CUnitServer::GetBoxHalfHeight() const {
    CUnit* unit = GetUnitOwner();
    // Half the z extent of the box: a box from -0.2 to 1.8 gives 1.0, while GetBoxCentreHeight
    // gives 0.8 for the same box.
    return unit ? 0.5f * (unit->GetBoxMax().z - unit->GetBoxMin().z) : 0.0f;
}

float CUnitServer::GetBoxCentreHeight() const {
    CUnit* unit = GetUnitOwner();
    return unit ? 0.5f * (unit->GetBoxMax().z + unit->GetBoxMin().z) : 0.0f;
}

float CUnitServer::GetHeightOffset() const { return GetUnitOwner() ? GetUnitOwner()->GetHeightOffset() : 0.0f; }

// A part without an owner counts as dead, so nobody has to test for the owner first.
bool CUnitServer::IsSenseDead() const { return !GetUnitOwner() || GetUnitOwner()->IsDead(); }

uint32_t CUnitServer::GetSenseFlags() const { return GetUnitOwner() ? GetUnitOwner()->GetFlags() : 0; }

void CUnitServer::SetSenseFlags(uint32_t flags) {
    if (CUnit* unit = GetUnitOwner()) unit->SetFlags(flags);
}

SSenseValues CUnitServer::GetSenseValues() const {
    // Pair A i is how far the unit senses by sense i, pair B i how strongly
    // others sense it: 0 sight, 2 smell, 3 hearing, 4 life.
    SSenseValues v;
    v.sightRange = m_stats.pairsA[0].current;
    v.smell = m_stats.pairsA[2].current;
    v.hearing = m_stats.pairsA[3].current;
    v.senseLifeRange = m_stats.pairsA[4].current;
    v.visibility = m_stats.pairsB[0].current;
    v.scent = m_stats.pairsB[2].current;
    v.noise = m_stats.pairsB[3].current;
    v.lifeVisibility = m_stats.pairsB[4].current;
    v.viewConeCosine = kViewConeCosine;
    v.peripheralRange = kPeripheralRange;
    // The factors are handed over beside the ranges and strengths, not multiplied in. Their order
    // in m_senses is noise, hearing, visibility, sight, which differs from the order of the pairs.
    v.noiseFactor = m_senses[0];
    v.hearingFactor = m_senses[1];
    v.visibilityFactor = m_senses[2];
    v.sightFactor = m_senses[3];
    return v;
}

bool CUnitServer::BelongsToPlayer() const { return GetUnitOwner() && GetUnitOwner()->HasPlayer(); }

int32_t CUnitServer::GetPlayerNumber() const { return GetUnitOwner() ? GetUnitOwner()->GetPlayerNumber() : 0; }

const void* CUnitServer::GetPlayerObject() const { return GetUnitOwner() ? GetUnitOwner()->GetPlayer() : nullptr; }

// Needs a unit on both sides; if either is absent the answer is false, which does not mean that
// the two are allied.
bool CUnitServer::IsEnemy(const ISenseUnit& other) const {
    const CUnitServer* part = OfSense(&other);
    return GetUnitOwner() && part && part->GetUnitOwner() && GetUnitOwner()->IsEnemy(*part->GetUnitOwner());
}

bool CUnitServer::IsAlly(const ISenseUnit& other) const {
    IUnitServerWorld* world = GetServerWorld();
    const int32_t mine = GetPlayerNumber();
    const int32_t theirs = other.GetPlayerNumber();
    // Without a world there are no alliances to look up, and just units with the same player
    // number count as allied.
    return world ? world->IsAlly(mine, theirs) : mine == theirs;
}

CUnitPerception* CUnitServer::GetPerception() { return m_ai->GetPerception(); }

namespace {

CUnit* UnitOfSense(const ISenseUnit& unit) {
    const CUnitServer* part = CUnitServer::OfSense(&unit);
    return part ? part->GetUnitOwner() : nullptr;
}

}  // namespace

bool CUnitServer::KeepsEyeOn(const ISenseUnit& observer) const {
    CUnit* unit = UnitOfSense(observer);
    // The question is turned round here and in the three methods below: this unit's AI is asked
    // about the observer. An observer without a unit gives false before the AI is reached.
    return unit && m_ai->KeepsEyeOn(*unit);
}

bool CUnitServer::IsAggressionTarget(const ISenseUnit& observer) const {
    CUnit* unit = UnitOfSense(observer);
    return unit && m_ai->IsAggressionTarget(*unit);
}

bool CUnitServer::AttacksOrCastsAt(const ISenseUnit& observer) const {
    CUnit* unit = UnitOfSense(observer);
    return unit && m_ai->AttacksOrCastsAt(*unit);
}

bool CUnitServer::HuntsAlliesOf(const ISenseUnit& observer) const {
    CUnit* unit = UnitOfSense(observer);
    return unit && m_ai->HuntsAlliesOf(*unit);
}

void CUnitServer::OnDelayedEvent(int32_t value) { (void)value; }

void CUnitServer::AddSenseReference() {
    // The holder is fixed at the first reference, so that later calls count on the same unit even
    // if the owner changes in between. With no owner nothing is counted.
    if (m_senseReferences == 0) m_senseHolder = GetUnitOwner();
    if (!m_senseHolder) return;
    ++m_senseReferences;
    m_senseHolder->AddRef();
}

void CUnitServer::ReleaseSenseReference() {
    if (m_senseReferences <= 0 || !m_senseHolder) return;
    // The pointer is copied and the members are settled before Release, because dropping the last
    // reference may destroy the unit and this part along with it. Surplus calls are ignored.
    CUnit* unit = m_senseHolder;
    if (--m_senseReferences == 0) m_senseHolder = nullptr;
    unit->Release();
}
