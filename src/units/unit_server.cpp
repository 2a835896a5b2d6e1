// CUnitServer: lifecycle, the unit's view on the AI map, the side-part slots,
// the orders with their checks and the reports to the unit's player.
#include "units/unit_server.h"
#include "units/unit_ai_host.h"
#include "units/unit_server_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/ai_map.h"
#include "ai/ai_parameters.h"
#include "core/random.h"
#include "net/player_link.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "world/map_object_manager.h"
#include "world/world.h"

namespace {

using unit_server::AimPointOf;
using unit_server::AsUnit;
using unit_server::PlaneDistanceSquared;

// GetSpellItem lets through only quick items of these two prototype kinds, so any other quick item
// yields no spell through a quick slot.
constexpr int32_t kQuickKindWand = 5;
constexpr int32_t kQuickKindScroll = 8;
// Notices of this part.
constexpr int32_t kNoticePathFound = 1;
constexpr int32_t kNoticeCastAccepted = 3;
constexpr int32_t kNoticeCorpse = 4;
constexpr int32_t kNoticeUse = 5;
constexpr int32_t kNoticeSteal = 6;
constexpr int32_t kNoticeModeAccepted = 9;
constexpr int32_t kNoticeCannotAttack = 11;
constexpr int32_t kNoticeTooHigh = 12;
constexpr int32_t kNoticeCannotReach = 14;
constexpr int32_t kNoticeMayNotCast = 19;
// Negative on purpose: NotifyPlayer drops anything below 0, so ValidateOrder can accept an order
// with this value without sending a notice.
constexpr int32_t kNoAcknowledgement = -1;

// Rounds to the nearest whole number, halves to even under the default rounding mode: 0.6 gives 1,
// while 0.5 gives 0 and counts as broken in SelectWeapon.
int32_t RoundedDurability(const CItem& item) { return static_cast<int32_t>(std::nearbyint(item.GetDurability())); }

} // namespace

// ---------------------------------------------------------------- map view

CVector CUnitMapView::GetPosition() const {
    const CUnit* unit = m_part.GetUnitOwner();
    // The third value is the unit's height offset, not the z of its stored position. Without a
    // unit the view reports the origin.
    return unit ? CVector(unit->Position().x, unit->Position().y, unit->GetHeightOffset()) : CVector();
}

// Writes only x and y. GetPosition takes its z from the height offset, so storing that z here
// would mix two different heights.
void CUnitMapView::SetPosition(const CVector& position) {
    CUnit* unit = m_part.GetUnitOwner();
    if (!unit) return;
    unit->Position().x = position.x;
    unit->Position().y = position.y;
}

CQuaternion CUnitMapView::GetOrientation() const {
    const CUnit* unit = m_part.GetUnitOwner();
    return unit ? unit->Orientation() : CQuaternion();
}

void CUnitMapView::SetOrientation(const CQuaternion& orientation) {
    if (CUnit* unit = m_part.GetUnitOwner()) unit->Orientation() = orientation;
}

float CUnitMapView::GetRadius() const {
    const CUnit* unit = m_part.GetUnitOwner();
    // A part without a unit still reports a body of radius 0.5, so callers never get a zero radius
    // from this fallback.
    return unit ? unit->GetBodyRadius() : 0.5f;
}

bool CUnitMapView::IsDead() const {
    const CUnit* unit = m_part.GetUnitOwner();
    return unit && unit->IsDead();
}

const std::string& CUnitMapView::GetName() const {
    // The method returns a reference, so the empty name has to be static to outlive the call.
    static const std::string none;
    const CUnit* unit = m_part.GetUnitOwner();
    return unit ? unit->GetUnitName() : none;
}

uint32_t CUnitMapView::GetFlags() const {
    const CUnit* unit = m_part.GetUnitOwner();
    return unit ? unit->GetFlags() : 0;
}

void CUnitMapView::SetFlags(uint32_t flags) {
    if (CUnit* unit = m_part.GetUnitOwner()) unit->SetFlags(flags);
}

int CUnitMapView::GetMovementClass() const {
    const CUnit* unit = m_part.GetUnitOwner();
    // Movement class 3 stands in while the part has no unit. It differs from class 0, the one
    // IsFloatingHigh looks for.
    return unit ? unit->GetMovementClass() : 3;
}

bool CUnitMapView::UsesSecondOccupancyLayer() const {
    CUnit* unit = m_part.GetUnitOwner();
    return unit && unit->GetSecondUnitFlag() != 0;
}

bool CUnitMapView::IsInWater() const {
    const CUnit* unit = m_part.GetUnitOwner();
    return unit && unit->GetWaterMark() != 0;
}

const std::vector<std::string>& CUnitMapView::GetAIPartNames() const {
    static const std::vector<std::string> none;
    // Units offer the AI map no named parts; with FindNodeIndex returning -1 for every name,
    // GetNode has nothing but an empty node to give.
    return none;
}

const SAIFigureNode& CUnitMapView::GetNode(int index) const {
    (void)index;
    static const SAIFigureNode none;
    return none;
}

// ---------------------------------------------------------------- lifecycle

CGameObject* MakeUnitServerPart() {
    // A part built directly holds only the plain IUnitAI from the constructor. This maker swaps in
    // CUnitAIHost, and SetAI binds it to the part.
    auto* part = new CUnitServer;
    part->SetAI(std::make_unique<CUnitAIHost>());
    return part;
}

// m_ai is filled from the start and SetAI never stores null, so the rest of the class calls
// through it without a check.
CUnitServer::CUnitServer() : m_view(*this), m_ai(std::make_unique<IUnitAI>()) {}

CUnitServer::~CUnitServer() {
    // Must come first: the grid was given m_view by reference, and that view dies with this part.
    // LeaveGrid also needs the unit's world to find the map.
    LeaveGrid();
    ClearState();
}

int CUnitServer::Create() {
    ClearState();
    // ClearState resets the AI, so it is bound to the part again after the reset, not before.
    m_ai->Bind(*this);
    return 1;
}

void CUnitServer::Destroy() {
    LeaveGrid();
    ClearState();
}

void CUnitServer::Clear() {
    LeaveGrid();
    ClearState();
}

void CUnitServer::ClearState() {
    m_current.Clear();
    // The idle state of the current action is an explicit stand, since QueueStand tests for that
    // kind. The queued action stays plainly cleared.
    m_current.kind = CUnitAction::kStand;
    m_queued.Clear();
    m_queue.Clear();
    m_savedQueue.Clear();
    m_seq.Reset();
    m_order.Reset();
    m_orderLimit = kNoLimit;
    m_pendingReaction = -1;
    m_bodyState = kStopped;
    m_stance = m_orderedStance = CUnit::kWalk;
    m_stanceVariant = m_orderedVariant = 0;
    m_running = m_orderedFlags = 0;
    m_stanceRetries = 0;
    // Only the part's reference is given back here; the effect is not taken out of the world,
    // which RemoveHeldEffect does. The exchange empties the field before Release runs, so nothing
    // reached from Release sees the old pointer.
    if (m_heldEffect) std::exchange(m_heldEffect, nullptr)->Release();
    EndFollowing();
    m_stateTimer = -1;
    m_nextAttackTick = m_nextReplanTick = 0;
    m_frozen = m_paused = m_reacting = m_pathFailed = m_replan = m_moveAnimationSet = 0;
    m_actionFinished = m_deathHandled = m_waitingForStance = 0;
    m_ai->Reset();
    m_alert.Reset();
    m_senses = {1.0f, 1.0f, 1.0f, 1.0f};
    m_fallSpeed = 0.0f;
    m_stats.Reset();
    m_combatCache = {};
    m_combatSummary = {};
    m_hit = CHitInfo{};
    ClearItemSpells();
    m_pending.reset();
    m_tameStage = 0;
    m_playerBeforeTaming = m_tamer = -1;
    m_senseMask = 15;
    m_claimedEnemies = 0;
    // Both cached animation lists are emptied together with their keys; a key left in place would
    // make an empty list look current.
    m_moveCacheKey = m_idleCacheKey = kEmptyCacheKey;
    m_moveCache.Clear();
    m_idleCache.Clear();
    m_idleTicks = 0;
    m_lastActionTick = 0;
    m_endHook = nullptr;
}

void CUnitServer::SetAI(std::unique_ptr<IUnitAI> ai) {
    // A null argument becomes the base IUnitAI, which keeps m_ai non-null at all times.
    m_ai = ai ? std::move(ai) : std::make_unique<IUnitAI>();
    m_ai->Bind(*this);
}

void CUnitServer::SetHeldEffect(CGameObject* effect) {
    if (effect == m_heldEffect) return;
    // The new effect is referenced before the old one is let go, so it cannot vanish if the old
    // effect held the last reference to it. Setting the same effect again returns early and leaves
    // the count alone.
    if (effect) effect->AddRef();
    RemoveHeldEffect();
    m_heldEffect = effect;
}

void CUnitServer::RemoveHeldEffect() {
    CGameObject* effect = std::exchange(m_heldEffect, nullptr);
    if (!effect) return;
    // The world is asked by key while the part still holds its reference, because the key is read
    // from the effect. The Release has to stay last.
    if (IUnitServerWorld* world = GetServerWorld()) world->RemoveEffect(effect->GetKey());
    effect->Release();
}

void CUnitServer::EndFollowing() {
    if (m_following) std::exchange(m_following, nullptr)->Release();
}

IUnitServerWorld* CUnitServer::GetServerWorld() const {
    CUnit* unit = GetUnitOwner();
    // The cast gives null when the unit's world does not offer the server services, so callers
    // must treat a null result as a normal case.
    return unit ? dynamic_cast<IUnitServerWorld*>(unit->GetWorld()) : nullptr;
}

CAIMap* CUnitServer::GetAIMap() const {
    IUnitServerWorld* world = GetServerWorld();
    return world ? world->GetAIMap() : nullptr;
}

int32_t CUnitServer::Now() const {
    CUnit* unit = GetUnitOwner();
    CWorld* world = unit ? unit->GetWorld() : nullptr;
    // Outside a world the tick is 0, so orders made then start from tick 0.
    return world ? world->GetTick() : 0;
}

IUnitPlayer* CUnitServer::GetPlayer() const {
    CUnit* unit = GetUnitOwner();
    return unit ? unit->GetPlayer() : nullptr;
}

int32_t CUnitServer::GetUnitKind() const {
    CUnit* unit = GetUnitOwner();
    return unit ? unit->GetTypeCode() : 0;
}

bool CUnitServer::CanTakeOrders() const {
    const CUnit* unit = GetUnitOwner();
    return unit && !unit->IsDead();
}

bool CUnitServer::IsHuman() const { return GetUnitKind() == CUnit::kHuman; }

bool CUnitServer::IsFloating() const { return m_stats.locomotionType == 2; }

CUnit* CUnitServer::UnitOf(IAIMapObject* object) {
    // Map objects that are not unit views fail the cast and give null, as does a view whose part
    // has no unit.
    auto* view = dynamic_cast<CUnitMapView*>(object);
    return view ? view->GetPart().GetUnitOwner() : nullptr;
}

bool CUnitServer::EnterGrid() {
    CAIMap* map = GetAIMap();
    // False without a map or a unit. Otherwise the result is the grid's own answer.
    return map && GetUnitOwner() && map->GetObjectGrid().AddObject(m_view);
}

bool CUnitServer::LeaveGrid() {
    // Column and row both start at -1, so two negative values mean the view is in no grid.
    // ValidateOrder relies on the false result to know that it must not enter the target
    // afterwards.
    if (m_view.GetGridColumn() < 0 && m_view.GetGridRow() < 0) return false;
    CAIMap* map = GetAIMap();
    return map && map->GetObjectGrid().RemoveObject(m_view);
}

// ---------------------------------------------------------------- side-part slots

void CUnitServer::SelectWeapon(int32_t slot) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const CItem* weapon = unit->GetWeapon(slot);
    // A weapon whose durability rounds below 1, or an empty slot, selects -1, meaning no weapon.
    // Durability 0.4 rounds to 0 and gives -1; 0.7 rounds to 1 and gives the slot.
    const int32_t chosen = weapon && RoundedDurability(*weapon) >= 1 ? slot : -1;
    unit->SetCurrentWeaponSlot(chosen);
    // The wanted slot is set to the same value, so no weapon switch stays pending after this one.
    unit->SetWantedWeaponSlot(chosen);
    unit->MarkChanged(CUnit::kModesAspect);
    if (unit->HasPlayer()) m_ai->RefreshEquipmentView();
    // The standing and walking animations depend on the weapon in hand, so both caches are marked
    // stale and get built anew at their next use.
    m_idleCacheKey = m_moveCacheKey = kEmptyCacheKey;
}

void CUnitServer::EquipArmour(int32_t itemId) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot) {
        const CItem* item = unit->GetArmor(slot);
        // Armour is found by item code among the worn slots, so the piece must already be in its
        // slot when this is called.
        if (item && static_cast<int32_t>(item->GetItemCode()) == itemId) m_stats.AddArmourItem(item);
    }
}

void CUnitServer::UnequipArmour(int32_t armourKind) {
    (void)armourKind;
    // The layers are built anew from what the unit wears now instead of taking one piece off,
    // which is why the kind is not needed. The piece must have left its slot before the call.
    m_stats.RebuildArmourLayers(GetUnitOwner());
}

// Leaves no armour layers at all; EquipArmour adds them back piece by piece and UnequipArmour
// rebuilds the whole set.
void CUnitServer::RefreshArmour() { m_stats.ClearArmourLayers(); }

int CUnitServer::RefreshItems() {
    m_ai->RefreshEquipmentView();
    return 1;
}

bool CUnitServer::HasArmourInSlots3To6() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    for (int32_t slot = 3; slot <= 6; ++slot)
        if (unit->GetArmor(slot)) return true;
    return false;
}

bool CUnitServer::HasArmourInSlots0To2() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    for (int32_t slot = 0; slot <= 2; ++slot)
        if (unit->GetArmor(slot)) return true;
    return false;
}

void CUnitServer::ForgetEnemies() {
    m_claimedEnemies = 0;
    m_ai->ClearEnemies();
}

bool CUnitServer::TakeStats(const CUnitStats& stats) {
    m_stats = stats;
    // The movement classes are worked out again at once, so none stay behind from the stats that
    // were just replaced.
    ComputeMoveClasses();
    return true;
}

void CUnitServer::NotifyPlayer(int32_t notice) {
    // Notices 0 to 41 and 48 (kNoticeKill) pass; everything else is dropped silently. That makes
    // -1 usable as "no notice".
    if (notice < 0 || (notice > 41 && notice != 48)) return;
    IUnitPlayer* player = GetPlayer();
    IUnitServerWorld* world = GetServerWorld();
    CPlayerServer* link = player && world ? world->GetPlayerLink(player) : nullptr;
    // The unit needs no check here: a link is only looked up for a player, and GetPlayer returns
    // one only when there is a unit.
    if (link) link->SendUnitNotice(GetUnitOwner()->GetKey(), notice);
}

// ---------------------------------------------------------------- alerts

int32_t CUnitServer::GetAlertUnitId() const {
    const CUnit* unit = GetUnitOwner();
    return unit ? unit->GetKey() : -1;
}

void CUnitServer::ForEachAllyAlert(const std::function<void(CUnitAlert&)>& visit) {
    CUnit* unit = GetUnitOwner();
    IUnitServerWorld* world = GetServerWorld();
    if (!unit || !world) return;
    // Visits only the neighbours the AI knows that have a server part of their own and whose
    // player is an ally. The unit's own alert is left out.
    m_ai->ForEachNeighbour([&](CUnit& other) {
        auto* part = dynamic_cast<CUnitServer*>(other.GetUnitSpecific());
        if (part && &other != unit && world->IsAlly(unit->GetPlayerNumber(), other.GetPlayerNumber()))
            visit(part->m_alert);
    });
}

void CUnitServer::SendAcknowledgement(int32_t event) {
    IUnitServerWorld* world = GetServerWorld();
    if (world && GetUnitOwner()) world->SendAcknowledgement(*GetUnitOwner(), event);
}

// ---------------------------------------------------------------- orders

void CUnitServer::QueueStand() {
    if (m_current.kind == CUnitAction::kStand || m_queued.IsAnimation()) return;
    m_queued.Clear();
    m_queued.kind = CUnitAction::kStand;
}

void CUnitServer::MakeStandOrder(int32_t tick) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const CVector facing = UnitFacing(m_view);
    // The order is restarted only when SetStand returns true, so a stand that it turns down does
    // not disturb the order under way.
    if (m_order.SetStand(m_view.GetPosition(), facing.x, facing.y, tick)) RestartOrder();
}

void CUnitServer::RestartOrder() {
    // The server runs the order exactly as its clients read it from the
    // packet, so both sides place the unit alike.
    m_order.MatchPacketForm();
    if (CUnit* unit = GetUnitOwner()) unit->StartMoveOrder();
}

void CUnitServer::PutStanding() {
    m_moveAnimationSet = 0;
    const CAnimationList& standing = GetStandingAnimation();
    // A queue that already plays these entries is left alone, so calling this repeatedly does not
    // start the standing animation over.
    if (m_queue.entries == standing.entries) return;
    // Only the entries are copied; the start tick of the cached list must not come along.
    CAnimationList list;
    list.entries = standing.entries;
    if (m_queue.Empty() && m_queue.start < 0)
        list.start = Now() - static_cast<int32_t>(GetRandom().Next() % 51u);
    SetQueue(list);
}

void CUnitServer::Stop() {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    m_current.Clear();
    // A queued animation survives a stop and plays afterwards; any other queued order is replaced
    // by a stand. Reset, in contrast, drops the animation too.
    if (!m_queued.IsAnimation()) {
        m_queued.Clear();
        m_queued.kind = CUnitAction::kStand;
    }
    // Stances are taken from the unit before the stand order is made and the standing animation is
    // chosen, so both work with its present movement modes.
    TakeStancesFromUnit();
    MakeStandOrder(Now());
    SetMovingMark(0);
    SetState(kStopped);
    unit->UpdateMotionValues();
    unit->SetWantedWeaponSlot(0);
    // Stopping also brings the unit back to weapon slot 0. SelectWeapon clears the animation
    // caches, so it has to run before PutStanding picks the standing animation.
    if (unit->GetCurrentWeaponSlot() != 0) SelectWeapon(0);
    PutStanding();
    MakeStandOrder(Now());
    SetState(kStanding);
}

void CUnitServer::Reset() {
    // The body is left in kStopped, whereas Stop goes on to kStanding and puts up the standing
    // animation.
    SetState(kStopped);
    RemoveHeldEffect();
    m_seq.Reset();
    MakeStandOrder(Now());
    SetMovingMark(0);
    m_current.Clear();
    m_queued.Clear();
    m_queued.kind = CUnitAction::kStand;
}

bool CUnitServer::QueueOrder(int32_t kind, int32_t parameter, CGameObject* target, const CVector& point,
                             uint8_t walk) {
    // Cleared before the check, so a refused order still wipes the one that was waiting. Nothing
    // here tests reach; callers that need an answer fill the action first and then run
    // ValidateOrder.
    m_queued.Clear();
    if (!CanTakeOrders()) return false;
    m_queued.kind = kind;
    m_queued.parameter = parameter;
    m_queued.SetTarget(target);
    m_queued.point = point;
    m_queued.walk = walk;
    return true;
}

void CUnitServer::MoveTo(const CVector& point, uint8_t walk, int32_t group, float limit) {
    // The queued point carries the search limit as its z, because a move needs only x and y. The
    // caller's own z matters just for the marker test below.
    if (!QueueOrder(CUnitAction::kMove, group != 0 ? 1 : 0, nullptr, CVector(point.x, point.y, limit), walk)) return;
    // Only units with a player get an early path report, and a point marked with kNoPlanMarker
    // skips it.
    if (!GetPlayer() || point.z == kNoPlanMarker) return;
    IUnitServerWorld* world = GetServerWorld();
    if (world && world->PlansImmediately())
        PlanPathTo(point, group, walk, limit);
    else
        m_queued.second = 1;
}

void CUnitServer::TurnTo(const CVector& point, int32_t turn) {
    if (QueueOrder(CUnitAction::kTurn, 0, nullptr, point, 0)) m_queued.second = turn;
}

bool CUnitServer::IsFloatingHigh(const CGameObject* target) const {
    const CUnit* unit = AsUnit(target);
    // Only a living unit of movement class 0 can be too high; objects that are not units never
    // are.
    if (!unit || unit->IsDead() || unit->GetMovementClass() != 0) return false;
    const CUnitPrototype* prototype = unit->GetPrototype();
    const float flight = prototype ? prototype->flightHeight : 0.0f;
    // Flight height and present height offset are added: 1.0 + 0.5 = 1.5 is already out of reach,
    // 1.0 + 0.4 is not. A missing prototype counts as flight height 0.
    return flight + unit->GetHeightOffset() >= 1.5f;
}

bool CUnitServer::CanHitTarget(const CUnitAction& action) const {
    if (action.kind != CUnitAction::kAttack && action.kind != CUnitAction::kSkill) return true;
    if (!IsFloatingHigh(action.target)) return true;
    // A skill on a high floating target fails even with a missile weapon in hand; only an attack
    // may use one.
    return action.kind == CUnitAction::kAttack && HasMissileWeapon();
}

int CUnitServer::Attack(CGameObject* target, int32_t part, uint8_t walk, int32_t acknowledgement) {
    m_queued.Clear();
    CUnit* self = GetUnitOwner();
    if (!target || !self || target == self) return 0;
    if (const CUnit* unit = AsUnit(target)) {
        auto* targetPart = dynamic_cast<const CUnitServer*>(unit->GetUnitSpecific());
        const bool whole = part >= 0 && part < kBodyPartCount && targetPart &&
                           targetPart->m_stats.bodyParts[part].state == CBodyPart::kWhole;
        // An aimed blow becomes a blow at any part when the part number is out of range, the
        // target has no server part, or that body part is not whole. Targets that are not units
        // keep the number as given.
        if (!whole) part = CUnitAction::kAnyPart;
    }
    if (!QueueOrder(CUnitAction::kAttack, part, target, CVector(), walk)) return 0;
    // Tested ahead of ValidateOrder so that the player hears that the target is too high;
    // ValidateOrder would answer with the general attack refusal.
    if (IsFloatingHigh(target) && !HasMissileWeapon()) {
        m_queued.Clear();
        NotifyPlayer(kNoticeTooHigh);
        return 0;
    }
    if (!ValidateOrder(acknowledgement)) {
        m_queued.Clear();
        return 0;
    }
    return 1;
}

int CUnitServer::CastAtPoint(int32_t slot, const CVector& point, uint8_t walk) {
    m_queued.Clear();
    CUnit* unit = GetUnitOwner();
    if (!CanTakeOrders()) return 0;
    const bool quick = (static_cast<uint32_t>(slot) & CUnitAction::kQuickSlotBit) != 0;
    // The slot number carries a flag bit for quick slots. The bare index goes to the unit's item
    // and spell lookups, while the action keeps the flagged number so that GetSpellForSlot can
    // tell the two kinds apart later.
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(slot) & ~CUnitAction::kQuickSlotBit);
    if (quick && IsScroll(slot)) {
        CItem* scroll = unit->GetQuickItem(index);
        CSpell* spell = scroll ? scroll->GetSpell() : nullptr;
        IUnitServerWorld* world = GetServerWorld();
        if (spell && world && scroll->GetCount() > 0) {
            // A scroll takes effect at once and one use is consumed, without the silence and skill
            // checks below. Since no action is queued the result is 0, and Cast therefore stops
            // there as well.
            world->CastSpell(*spell, *unit, unit->Position(), nullptr, point);
            world->ConsumeItem(*unit, *scroll);
        }
        return 0;
    }
    CSpell* spell = GetSpellForSlot(slot);
    bool refused = (unit->GetFlags() & kSilencedFlag) != 0;
    // The skill check covers only spells from a player unit's own slots; wands in quick slots and
    // units without a player are exempt.
    if (!quick && spell && unit->HasPlayer()) {
        const CSpellPrototype* prototype = spell->GetPrototype();
        // The skill is rounded before the comparison: for a casting skill of 30, 29.6 rounds to 30
        // and passes, while 29.4 rounds to 29 and is refused.
        if (prototype && std::nearbyint(m_stats.GetSkill(prototype->school)) < prototype->castingSkill) refused = true;
    }
    if (refused) {
        NotifyPlayer(kNoticeMayNotCast);
        return 0;
    }
    // A spell the unit cannot pay for now is still validated and may stay queued; it only loses
    // the "accepted" notice. Both checks use 0 to mean that nothing stands in the way.
    const bool affordable = quick ? unit->CanUseQuickItem(index) == 0 : unit->CanCastFromSlot(index) == 0;
    QueueOrder(CUnitAction::kCastAtPoint, slot, nullptr, point, walk);
    if (!ValidateOrder(affordable ? kNoticeCastAccepted : kNoAcknowledgement)) {
        m_queued.Clear();
        return 0;
    }
    return 1;
}

int CUnitServer::Cast(int32_t slot, CGameObject* target, uint8_t walk) {
    m_queued.Clear();
    if (!target) return 0;
    // The order is validated as a cast at the target's aim point and turned into a cast on the
    // target only after it is accepted. CastAtPoint clears the queued action, so the target has to
    // be set afterwards.
    if (!CastAtPoint(slot, AimPointOf(target), walk)) return 0;
    m_queued.kind = CUnitAction::kCast;
    m_queued.SetTarget(target);
    return 1;
}

int CUnitServer::UseSkill(CGameObject* target, int32_t skill, int32_t second, uint8_t walk, int32_t acknowledgement) {
    if (!target) {
        m_queued.Clear();
        return 0;
    }
    if (!QueueOrder(CUnitAction::kSkill, skill, target, target ? AimPointOf(target) : CVector(), walk)) return 0;
    // The second value must be in place before ValidateOrder, which reads the queued action as it
    // stands.
    m_queued.second = second;
    if (!ValidateOrder(acknowledgement)) {
        m_queued.Clear();
        return 0;
    }
    return 1;
}

int CUnitServer::Steal(CGameObject* target, uint8_t walk) {
    m_queued.Clear();
    const CUnit* unit = AsUnit(target);
    if (!target || target == GetUnitOwner()) return 0;
    // A dead target counts as handled: the result is 1, yet nothing is queued and no notice is
    // sent.
    if (unit && unit->IsDead()) return 1;
    return UseSkill(target, kSkillSteal, 0, walk, kNoticeSteal);
}

int CUnitServer::Tame(CGameObject* target, uint8_t walk) {
    m_queued.Clear();
    CUnit* self = GetUnitOwner();
    const CUnit* unit = AsUnit(target);
    if (!target || !self || target == self) return 0;
    // Refuses dead units, humans and units that already belong to the same player. Units without a
    // player pass this test.
    if (unit && (unit->IsDead() || (unit->GetPlayer() && unit->GetPlayer() == self->GetPlayer()) ||
                 unit->GetTypeCode() == CUnit::kHuman))
        return 0;
    return UseSkill(target, kSkillTame, 0, walk, kNoticeUse);
}

int CUnitServer::UseObject(CGameObject* target, int32_t itemKey, uint8_t walk) {
    return UseSkill(target, kSkillUseObject, itemKey, walk, kNoticeUse);
}

int CUnitServer::SearchCorpse(CGameObject* target, uint8_t walk) {
    m_queued.Clear();
    const CUnit* unit = AsUnit(target);
    // The reverse of Steal and Tame: only a dead unit other than the unit itself will do.
    if (!unit || !unit->IsDead() || target == GetUnitOwner()) return 0;
    return UseSkill(target, kSkillSearchCorpse, 0, walk, kNoticeCorpse);
}

void CUnitServer::PlayAnimation(const std::string& name) {
    CUnit* unit = GetUnitOwner();
    CMapObjectManager* manager = unit && unit->GetWorld() ? unit->GetWorld()->GetMapObjectManager() : nullptr;
    const CAnimationEntry* entry = manager ? manager->FindAnimationEntryByName(unit->GetModelName(), name) : nullptr;
    // An unknown name, or a unit outside a world, does nothing and leaves the queued action as it
    // was.
    if (entry) PlayAnimation(*entry);
}

void CUnitServer::PlayAnimation(const CAnimationEntry& entry) {
    // The frame value is read as signed: negative means the animation is held, zero or more that
    // it is played once. The entry's index travels in the action's second value.
    const int32_t kind = static_cast<int32_t>(entry.frames) < 0 ? CUnitAction::kPlayHeld : CUnitAction::kPlayOnce;
    if (QueueOrder(kind, 0, nullptr, CVector(), 0)) m_queued.second = entry.index;
}

void CUnitServer::UseQuickItem(int32_t slot) { QueueOrder(CUnitAction::kUseQuickItem, slot, nullptr, CVector(), 0); }

void CUnitServer::Rest() {
    // A unit already resting keeps both its rest and whatever is queued behind it.
    if (m_current.kind == CUnitAction::kRest) return;
    QueueOrder(CUnitAction::kRest, 0, nullptr, CVector(), 0);
}

void CUnitServer::SetMoveMode(int32_t mode) {
    CUnit* unit = GetUnitOwner();
    if (!unit || mode < CUnit::kLie || mode > CUnit::kRun) return;
    m_idleTicks = 0;
    // The mode is ordered even when CanUseMode then says no; that answer decides only whether the
    // player gets a notice.
    SetOrderedMode(mode);
    if (CanUseMode(mode)) {
        // Running is ordered but not acknowledged when the stats report a move ability other than
        // 0 for it.
        const bool crippled = mode == CUnit::kRun && m_stats.GetMoveAbility(true) != 0;
        if (!crippled) NotifyPlayer(kNoticeModeAccepted);
    }
    if (mode != CUnit::kWalk && mode != CUnit::kRun) m_current.walk = 0;
}

void CUnitServer::SetWeaponSlot(int32_t slot) {
    m_idleTicks = 0;
    // Only records the wish. SelectWeapon is what changes the current slot, and it sets the wanted
    // slot as well.
    if (CUnit* unit = GetUnitOwner()) unit->SetWantedWeaponSlot(slot);
}

// ---------------------------------------------------------------- queries

bool CUnitServer::CanPerform(const CUnitAction& action) {
    // Applies the same height rule as CanHitTarget before the ordinary check, so a change to one
    // has to be made in the other.
    if ((action.kind == CUnitAction::kAttack || action.kind == CUnitAction::kSkill) && IsFloatingHigh(action.target) &&
        !(action.kind == CUnitAction::kAttack && HasMissileWeapon()))
        return false;
    return CanPerformNow(action);
}

bool CUnitServer::CanPerformFrom(const CUnitAction& action, const CVector& position) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    const CVector saved = unit->Position();
    // The unit is really moved for the length of the check, since CanPerform reads its position.
    // The grid is not told, and the old position must be back before returning.
    unit->Position() = position;
    const bool result = CanPerform(action);
    unit->Position() = saved;
    return result;
}

bool CUnitServer::GetMoveTarget(CVector& out) const {
    // The current move wins over a queued one; out is left untouched when there is neither.
    const CUnitAction* move = m_current.IsMove() ? &m_current : m_queued.IsMove() ? &m_queued : nullptr;
    if (!move) return false;
    out = move->point;
    return true;
}

bool CUnitServer::IsHostileAction() const {
    if (m_current.kind == CUnitAction::kAttack) return true;
    if (m_current.kind != CUnitAction::kCast && m_current.kind != CUnitAction::kCastAtPoint) return false;
    const CSpell* spell = GetSpellForSlot(m_current.parameter);
    if (!spell) return false;
    const uint32_t type = spell->GetCode();
    // The upper 16 bits of the code are the spell's family: families 0 to 8 and 26 count as
    // hostile. 0x8FFFF is still family 8, 0x90000 is family 9 and is not.
    return type < 0x90000u || (type >> 16) == 26u;
}

bool CUnitServer::IsScroll(int32_t slot) const {
    if ((static_cast<uint32_t>(slot) & CUnitAction::kQuickSlotBit) == 0) return false;
    const CUnit* unit = GetUnitOwner();
    const CItem* item =
        unit ? unit->GetQuickItem(static_cast<int32_t>(static_cast<uint32_t>(slot) & ~CUnitAction::kQuickSlotBit))
             : nullptr;
    return item && item->GetClassId() == kItemQuickClassId && item->GetPrototypeKind() == kQuickKindScroll;
}

float CUnitServer::GetWeaponRange() const {
    const CUnit* unit = GetUnitOwner();
    const auto* weapon = unit ? dynamic_cast<const CItemWeapon*>(unit->GetWeapon(unit->GetCurrentWeaponSlot())) : nullptr;
    // Bare hands, or an item in the slot that is not a CItemWeapon, fall back to the natural
    // reach.
    return weapon ? weapon->GetRangeValue() : m_stats.naturalReach;
}

int32_t CUnitServer::GetWeaponKind() const {
    const CUnit* unit = GetUnitOwner();
    return unit ? unit->GetCurrentWeaponKind() : m_stats.naturalAttackKind;
}

bool CUnitServer::HasMissileWeapon() const {
    const CUnit* unit = GetUnitOwner();
    // Without a weapon in the current slot the answer is no, whatever kind of natural attack the
    // unit has; IsRangedFighter deals with that case.
    if (!unit || !unit->GetWeapon(unit->GetCurrentWeaponSlot())) return false;
    const int32_t kind = GetWeaponKind();
    return kind == 5 || kind == 6;
}

bool CUnitServer::IsRangedFighter() const {
    const CUnit* unit = GetUnitOwner();
    if (unit && !unit->GetWeapon(unit->GetCurrentWeaponSlot()))
        return m_stats.naturalAttackKind != 16 && m_stats.naturalReach > 1.0f;
    return HasMissileWeapon();
}

CItem* CUnitServer::GetSpellItem(int32_t slot) const {
    const CUnit* unit = GetUnitOwner();
    if (!unit) return nullptr;
    // The quick bit is stripped without being tested, so this treats any number as a quick slot.
    // GetSpellForSlot tests the bit first.
    CItem* item = unit->GetQuickItem(static_cast<int32_t>(static_cast<uint32_t>(slot) & ~CUnitAction::kQuickSlotBit));
    if (!item || item->GetClassId() != kItemQuickClassId) return nullptr;
    const int32_t kind = item->GetPrototypeKind();
    return kind == kQuickKindWand || kind == kQuickKindScroll ? item : nullptr;
}

CSpell* CUnitServer::GetSpellForSlot(int32_t slot) const {
    const CUnit* unit = GetUnitOwner();
    if (!unit) return nullptr;
    if ((static_cast<uint32_t>(slot) & CUnitAction::kQuickSlotBit) != 0) {
        CItem* item = GetSpellItem(slot);
        return item ? item->GetSpell() : nullptr;
    }
    // Without the quick bit the number is a slot in the unit's own spell list.
    return unit->GetSpell(slot);
}

// ---------------------------------------------------------------- checks and reports

void CUnitServer::SendPathReport(const CUnitPath* order, const CVector& goal, int32_t kind, bool failed, float time) {
    IUnitPlayer* player = GetPlayer();
    IUnitServerWorld* world = GetServerWorld();
    CPlayerServer* link = player && world ? world->GetPlayerLink(player) : nullptr;
    if (!link) return;
    // The order's bytes stay empty for kReportNoPath or without an order. That kind is also sent
    // with the failed mark off, when the unit can act from where it stands.
    CMemoryStream orderBytes;
    if (kind != kReportNoPath && order) order->WritePacketForm(orderBytes);
    link->SendUnitAction(kind, failed ? 1 : 0, goal.x, goal.y, GetUnitOwner()->GetKey(), time, &orderBytes);
}

void CUnitServer::ReportPath(const CUnitPath& order, bool found) {
    // No path answer goes to the player while the AI is in order mode 6.
    if (m_ai->GetOrderMode() == 6) return;
    ReportMovePath(found ? &order : nullptr, m_current.IsMove() ? m_current.point : order.requestedGoal);
}

void CUnitServer::ReportMovePath(const CUnitPath* order, const CVector& point) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return;
    const CVector goal(point.x, point.y, 0.0f);
    const bool leader = m_ai->GetLeader() != nullptr;
    if (!order) {
        SendPathReport(nullptr, goal, kReportNoPath, true, kNoTime);
        // A unit with a leader still sends its path report; only the spoken-for notice is held
        // back, so a group does not answer once per member.
        if (!leader) NotifyPlayer(kNoticeCannotReach);
        return;
    }
    // The path counts as reaching the goal when its end lies within a tenth
    // of the unit's distance to the goal.
    const bool near =
        0.01f * PlaneDistanceSquared(unit->Position(), goal) > PlaneDistanceSquared(order->GetPathEnd(), goal);
    SendPathReport(order, goal, kReportMove, !near, kNoTime);
    if (!leader) NotifyPlayer(near ? kNoticePathFound : kNoticeCannotReach);
}

void CUnitServer::PlanPathTo(const CVector& point, int32_t group, uint8_t walk, float limit) {
    CUnit* unit = GetUnitOwner();
    CAIMap* map = GetAIMap();
    if (!unit) return;
    CUnitPath scratch;
    bool found = false;
    if (map) {
        std::vector<CUnit*> yielding;
        // These units are put back into the grid once the search is over, so every way out of this
        // block has to pass the loop at its end.
        GatherYielding(yielding, point, group);
        const int32_t savedWater = unit->GetWaterMark();
        // The mark is set from the map for the search only and restored below, so planning leaves
        // no trace on the unit.
        unit->SetWaterMark(map->IsWater(unit->Position()) ? 1 : 0);
        // A lying or crawling unit told to walk is planned as a walker when
        // it has room to stand up.
        const int32_t savedMode = unit->GetMoveMode();
        if (walk && (savedMode == CUnit::kLie || savedMode == CUnit::kCrawl)) {
            unit->SetMoveModes(CUnit::kWalk, unit->GetOrderedMoveMode());
            unit->UpdateMotionValues();
            // The walking body is tried out in place: with no reachable neighbour tile the old
            // mode returns and the path is planned for the low body.
            if (!map->HasReachableNeighbour(m_view)) {
                unit->SetMoveModes(savedMode, unit->GetOrderedMoveMode());
                unit->UpdateMotionValues();
            }
        }
        scratch.firstRetry = unit->HasPlayer() ? 0 : 1;
        found = SearchPath(scratch, point, limit);
        // Planning must not change how the unit moves, so a mode changed for the search is put
        // back together with its motion values.
        if (unit->GetMoveMode() != savedMode) {
            unit->SetMoveModes(savedMode, unit->GetOrderedMoveMode());
            unit->UpdateMotionValues();
        }
        unit->SetWaterMark(savedWater);
        for (CUnit* other : yielding)
            if (auto* part = dynamic_cast<CUnitServer*>(other->GetUnitSpecific())) part->EnterGrid();
    }
    ReportMovePath(found ? &scratch : nullptr, point);
}

bool CUnitServer::SearchPath(CUnitPath& order, const CVector& goal, float limit) {
    CAIMap* map = GetAIMap();
    if (!map || !GetUnitOwner()) return false;
    // The map gets the present tick before the search starts, and the goal is flattened to z 0
    // because the path runs in the plane.
    map->SetServerTick(Now());
    return map->FindPath(m_view, CVector(goal.x, goal.y, 0.0f), order, limit, 0.0f);
}

bool CUnitServer::ValidateOrder(int32_t acknowledgement) {
    CUnit* unit = GetUnitOwner();
    if (!unit) return false;
    const bool skill = m_queued.kind == CUnitAction::kSkill;
    // Orders of units without a player need no answer and are accepted unchecked, except skills,
    // which still go through the use point and reach tests.
    if (!unit->HasPlayer() && !skill) return true;
    const bool attack = m_queued.kind == CUnitAction::kAttack;
    const int32_t refusal = attack ? kNoticeCannotAttack : kNoticeCannotReach;
    const CVector goal = m_queued.target ? AimPointOf(m_queued.target) : m_queued.point;
    // An object used from a stand point of its own (a lever's handle side):
    // the nearest reachable one, or the order is refused.
    CUnitPath usePath;
    if (!FindUsePoint(m_queued, usePath)) {
        SendPathReport(nullptr, goal, kReportNoPath, true, kNoTime);
        NotifyPlayer(refusal);
        return false;
    }
    // If the unit can act from where it stands, the report carries no path and no failure, and the
    // search is skipped.
    if (CanHitTarget(m_queued) && CanPerformNow(m_queued)) {
        SendPathReport(nullptr, goal, kReportNoPath, false, kNoTime);
        NotifyPlayer(acknowledgement);
        return true;
    }
    CUnitPath scratch;
    bool found = false;
    if (m_queued.usePoint) {
        scratch = usePath;
        found = true;
    } else if (GetAIMap()) {
        CUnitServer* targetPart = nullptr;
        if (CUnit* target = AsUnit(m_queued.target)) {
            targetPart = dynamic_cast<CUnitServer*>(target->GetUnitSpecific());
            // The target leaves the grid so that its own body does not block the path to it. If it
            // was not in the grid, the pointer is dropped so that it is not entered below.
            if (targetPart && !targetPart->LeaveGrid()) targetPart = nullptr;
        }
        const int32_t savedWater = unit->GetWaterMark();
        unit->SetWaterMark(1);
        found = SearchPath(scratch, goal, kNoLimit);
        unit->SetWaterMark(savedWater);
        if (targetPart) targetPart->EnterGrid();
    }
    // Without a path the order becomes a stand at the unit's place, so the test below has a valid
    // end point to work with.
    if (!found) scratch.MakeStandOrder(m_view);
    const CVector saved = unit->Position();
    const CVector end = scratch.GetPathEnd();
    // The unit is set at the path's end to ask whether it could act from there, then put back.
    // Only x and y change, and the saved position must return before anything else reads it.
    unit->Position().x = end.x;
    unit->Position().y = end.y;
    const bool possible = CanHitTarget(m_queued) && CanPerformNow(m_queued);
    unit->Position() = saved;
    // The time is estimated after the unit is back at its real place; an impossible order reports
    // kNoTime.
    const float time = possible ? static_cast<float>(EstimateTime(m_queued, scratch)) : kNoTime;
    SendPathReport(&scratch, goal, attack ? kReportAttack : kReportAction, !possible, time);
    NotifyPlayer(possible ? acknowledgement : refusal);
    return possible;
}
