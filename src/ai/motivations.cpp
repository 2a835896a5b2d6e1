// The motivation kinds: factory, names, the shared base entries and the
// stored-form helpers.
#include "ai/motivations.h"

#include "ai/ai_parameters.h"
#include "core/random.h"
#include "core/stream.h"

namespace {

// Looked up by kind number, so the entries must stay in the order of the kind values; KindName
// reads no further than kFollow.
const char* const kKindNames[] = {"Guard", "Patrol", "Sentry", "Suspection", "Aggression", "CorpseWatcher",
                                  "Player", "Fear",  "Tamed",  "",           "Follow"};

}  // namespace

namespace motivation_io {

void WriteVector(CStream& s, const CVector& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
    s.WriteFloat(v.z);
}

CVector ReadVector(CStream& s) {
    // Three separate reads fix the order x, y, z; as arguments of one call they could run in any
    // order.
    const float x = s.ReadFloat();
    const float y = s.ReadFloat();
    const float z = s.ReadFloat();
    return CVector(x, y, z);
}

// Stores the key instead of the pointer; ReadObject resolves it again on loading.
void WriteObject(CStream& s, const CGameObject* object) { s.WriteInt32(object ? object->GetKey() : -1); }

void ReadObject(CStream& s, const MotivationResolver& objects, CGameObject*& field) {
    const int32_t id = s.ReadInt32();
    // A failed read, the id -1 or an empty resolver all give null, and Hold then still releases
    // what the field held before.
    Hold(field, s.IsGood() && id != -1 && objects ? objects(id) : nullptr);
}

void Hold(CGameObject*& field, CGameObject* object) {
    // The new reference comes first: if the field already holds this object with a count of 1, the
    // count goes 1, 2, 1 and never touches 0.
    if (object) object->AddRef();
    if (field) field->Release();
    field = object;
}

}  // namespace motivation_io

// The caller owns the new object and must expect null for an unknown kind.
CMotivation* CMotivation::Create(int32_t kind) {
    switch (kind) {
        case kGuard: return new CMotivationGuard();
        case kPatrol: return new CMotivationPatrol();
        case kSentry: return new CMotivationSentry();
        case kSuspection: return new CMotivationSuspection();
        case kAggression: return new CMotivationAggression();
        case kCorpseWatcher: return new CMotivationCorpseWatcher();
        case kPlayer: return new CMotivationPlayer();
        case kFear: return new CMotivationFear();
        case kTamed: return new CMotivationTamed();
        case kFollow: return new CMotivationFollow();
        default: return nullptr;
    }
}

const char* CMotivation::KindName(int32_t kind) {
    return kind >= 0 && kind <= kFollow ? kKindNames[kind] : "";
}

bool CMotivation::IsAlertingKind(int32_t kind) {
    return kind == kSuspection || kind == kAggression || kind == kCorpseWatcher || kind == kFear;
}

void CPlaceMotivation::Enter(CUnitAI& ai) {
    ai.ClearOrder();
    // Scales a 32-bit draw to a mood from 0.8 to 1.2; a draw of 2147483648 gives 0.8 + 0.4 * 0.5 =
    // 1.0.
    ai.SetMood(0.8f + 0.4f * static_cast<float>(GetRandom().Next()) / 4294967296.0f);
    if (IUnitAIOwner* owner = ai.GetOwner()) owner->ClearCombatPosture();
}

void CPlaceMotivation::PlaceStep(CUnitAI& ai) {
    IUnitAIOwner* owner = ai.GetOwner();
    if (!owner) return;
    // One remainder out of 1001 asks for the alert, so it comes rarely and at irregular steps.
    if (GetRandom().Next() % 1001u == 1u) owner->RequestAlert(1);
    ai.AttackOptions().TryAttack(ai, false);
}

void CTargetMotivation::Enter(CUnitAI& ai) { ai.ClearOrder(); }

// The cast is unchecked and relies on FindPlayerMotivation giving null or a CMotivationPlayer,
// which includes Tamed.
CMotivationPlayer* PlayerMotivationOf(CUnitAI* ai) {
    return ai ? static_cast<CMotivationPlayer*>(ai->FindPlayerMotivation()) : nullptr;
}
