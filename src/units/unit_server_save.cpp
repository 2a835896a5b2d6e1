// CUnitServer: the saved state. Everything the per-tick logic needs to go on
// exactly where it stopped: both animation queues, the movement order, the
// action sequence with its hit record, the stances, both actions, the stats,
// the unit AI and the recurring item spells. The stream's version selects
// the fields older saves hold; a broken or impossible record is refused
// whole and the part keeps its state.
#include <cfloat>

#include "core/stream.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "units/unit.h"
#include "rpg/unit_base_record.h"
#include "units/unit_server.h"
#include "world/world.h"
#include "world/world_managers.h"

namespace {

// First stream versions of the later fields.
constexpr int32_t kVersionDirection = 72;
constexpr int32_t kVersionStateTimer = 68;
constexpr int32_t kVersionFieldTwo = 72;
constexpr int32_t kVersionWaiting = 74;
constexpr int32_t kVersionCombatSummary = 76;
constexpr int32_t kVersionStatsHitPoints = 80;
constexpr int32_t kVersionIdle = 84;
constexpr int32_t kVersionHitRecord = 105;
constexpr int32_t kVersionLastAction = 115;
// The size of one queue entry in the stream, four single bytes and two 32-bit numbers. It must
// change together with WriteList and ReadList.
constexpr int32_t kEntryBytes = 12;
// The key of the item and its countdown, 32 bits each.
constexpr int32_t kItemSpellBytes = 8;

// Writes the entries only. The start tick of the list is a separate field that the caller writes
// straight after, and the reading side does the same.
void WriteList(CStream& s, const CAnimationList& list) {
    s.WriteInt32(static_cast<int32_t>(list.entries.size()));
    for (const CQueuedAnimation& e : list.entries) {
        s.WriteUInt8(e.action);
        s.WriteUInt8(e.base);
        s.WriteUInt8(e.flags);
        s.WriteUInt8(e.frameHigh);
        s.WriteInt32(e.duration);
        s.WriteInt32(e.mode);
    }
}

bool ReadList(CStream& s, CAnimationList& list) {
    const int32_t count = s.ReadInt32();
    // The count is checked against the bytes left before anything is allocated, so a damaged
    // number cannot ask for a huge list. With 120 bytes left, at most 10 entries are accepted.
    if (!s.IsGood() || count < 0 || count > s.GetRemaining() / kEntryBytes) return false;
    list.entries.resize(static_cast<size_t>(count));
    for (CQueuedAnimation& e : list.entries) {
        e.action = s.ReadUInt8();
        e.base = s.ReadUInt8();
        e.flags = s.ReadUInt8();
        e.frameHigh = s.ReadUInt8();
        e.duration = s.ReadInt32();
        e.mode = s.ReadInt32();
        // The mode is later used as one of the known kinds, so a value outside their range refuses
        // the whole list.
        if (e.mode < CQueuedAnimation::kPlain || e.mode > CQueuedAnimation::kMoving) return false;
    }
    return s.IsGood();
}

// An action as saved: its target by key.
struct SavedAction {
    int32_t kind = CUnitAction::kNone;
    int32_t parameter = 0;
    // A key of -1 stands for no target. Keys are turned into objects only in CommitPending.
    int32_t target = -1;
    CVector point;
    int32_t second = 0;
    uint8_t walk = 0;
    uint8_t usePoint = 0;
};

// Leaves out usePoint, which the caller writes after it. Older streams do not hold that byte, so
// ReadPending has to decide by version whether to read it.
void WriteAction(CStream& s, const CUnitAction& a) {
    s.WriteInt32(a.kind);
    s.WriteInt32(a.parameter);
    s.WriteInt32(a.target ? a.target->GetKey() : -1);
    s.WriteFloat(a.point.x);
    s.WriteFloat(a.point.y);
    s.WriteFloat(a.point.z);
    s.WriteInt32(a.second);
    s.WriteUInt8(a.walk);
}

// Takes the fields in the order WriteAction puts them. It checks nothing itself: ReadPending tests
// the stream and then passes the result to IsPossibleAction.
void ReadAction(CStream& s, SavedAction& a) {
    a.kind = s.ReadInt32();
    a.parameter = s.ReadInt32();
    a.target = s.ReadInt32();
    a.point.x = s.ReadFloat();
    a.point.y = s.ReadFloat();
    a.point.z = s.ReadFloat();
    a.second = s.ReadInt32();
    a.walk = s.ReadUInt8();
}

// Kinds, and the slots and aims their parameters name, that a unit can hold.
bool IsPossibleAction(const SavedAction& a) {
    if (a.kind < CUnitAction::kStand || a.kind > CUnitAction::kRest) return false;
    switch (a.kind) {
    case CUnitAction::kAttack: return a.parameter >= 0 && a.parameter <= CUnitAction::kAnyPart;
    case CUnitAction::kCastAtPoint:
    case CUnitAction::kCast:
    case CUnitAction::kUseQuickItem: {
        // -1 is accepted as naming no slot.
        if (a.parameter == -1) return true;
        // Unsigned, so one upper limit is enough: any other negative parameter becomes a very
        // large index and is refused.
        const auto slot = static_cast<uint32_t>(a.parameter);
        // One bit of the parameter chooses between the quick slots and the spell slots. The rest
        // is the index, which is held against the size of the table chosen.
        const uint32_t index = slot & ~CUnitAction::kQuickSlotBit;
        return (slot & CUnitAction::kQuickSlotBit) != 0 ? index < static_cast<uint32_t>(CUnit::kQuickSlots)
                                                        : index < static_cast<uint32_t>(CUnit::kSpellSlots);
    }
    default: return true;
    }
}

} // namespace

// The fields of a saved state, read whole before any is taken.
struct CUnitServer::SavedState {
    // The initial values matter: a field that an older stream lacks is not read and reaches the
    // unit as it stands here.
    uint8_t frozen = 0;
    uint8_t paused = 0;
    CAnimationList queue;
    CUnitPath order;
    CActionSequence sequence;
    uint8_t reacting = 0;
    uint8_t pathFailed = 0;
    uint8_t replan = 0;
    uint8_t moveAnimationSet = 0;
    CAnimationList savedQueue;
    int32_t pendingReaction = -1;
    int32_t bodyState = kStopped;
    int32_t stance = CUnit::kWalk;
    uint8_t stanceVariant = 0;
    uint8_t running = 0;
    int32_t orderedStance = CUnit::kWalk;
    uint8_t orderedVariant = 0;
    uint8_t orderedFlags = 0;
    int32_t nextAttackTick = 0;
    int32_t nextReplanTick = 0;
    int32_t stanceRetries = 0;
    // Held with keys instead of pointers, because the objects they name are looked up only at the
    // commit.
    SavedAction current;
    SavedAction queued;
    CUnitStats stats;
    std::array<float, 4> senses{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t tameStage = 0;
    int32_t playerBeforeTaming = -1;
    int32_t tamer = -1;
    int32_t senseMask = 15;
    uint32_t claimedEnemies = 0;
    CUnitAlert alert;
    uint8_t actionFinished = 0;
    uint8_t deathHandled = 0;
    float fallSpeed = 0.0f;
    int32_t heldEffect = -1;
    std::vector<std::pair<int32_t, int32_t>> itemSpells;
    uint8_t following = 0;
    int32_t followed = -1;
    int32_t stateTimer = -1;
    uint8_t waitingForStance = 0;
    std::array<int16_t, 8> combatSummary{};
    int32_t idleTicks = 0;
    CHitInfo hit;
    int32_t lastActionTick = 0;
    // Set for streams that lack the prototype's hit points in the stats, so that CommitPending
    // fills them from the unit's record.
    bool statsWithoutHitPoints = false;
};

// SavedState is complete only in this source file. Deleting it through this function lets other
// files hold the owning pointer without knowing the type.
void CUnitServer::SavedStateDeleter::operator()(SavedState* state) const { delete state; }

// Writes the current layout without any version choices. The order of the calls is the format:
// ReadPending must take the same fields in the same order, and a field added here needs a version
// constant and a guarded read there. Objects are written as their keys, with -1 for none.
void CUnitServer::Write(CStream& s) {
    s.WriteUInt8(m_frozen);
    s.WriteUInt8(m_paused);
    WriteList(s, m_queue);
    s.WriteInt32(m_queue.start);
    m_order.Save(s);
    WriteList(s, m_seq.animation);
    s.WriteInt32(m_seq.animation.start);
    s.WriteInt32(m_seq.beginTick);
    s.WriteInt32(m_seq.effectTick);
    s.WriteInt32(m_seq.targetId);
    s.WriteInt32(m_seq.bodyPart);
    s.WriteFloat(m_seq.reachSquared);
    s.WriteUInt8(m_seq.effectFlag);
    s.WriteUInt8(m_seq.calledShot);
    s.WriteInt32(m_seq.particleKind);
    s.WriteFloat(m_seq.direction.x);
    s.WriteFloat(m_seq.direction.y);
    s.WriteFloat(m_seq.direction.z);
    s.WriteUInt8(m_reacting);
    s.WriteUInt8(m_pathFailed);
    s.WriteUInt8(m_replan);
    s.WriteUInt8(m_moveAnimationSet);
    WriteList(s, m_savedQueue);
    s.WriteInt32(m_savedQueue.start);
    s.WriteInt32(m_pendingReaction);
    s.WriteInt32(m_bodyState);
    s.WriteInt32(m_stance);
    s.WriteUInt8(m_stanceVariant);
    s.WriteUInt8(m_running);
    // Fills up the two single bytes before it to four. ReadPending reads the value and discards
    // it, as it does with the second one below.
    s.WriteUInt16(0);
    s.WriteInt32(m_orderedStance);
    s.WriteUInt8(m_orderedVariant);
    s.WriteUInt8(m_orderedFlags);
    s.WriteUInt16(0);
    s.WriteInt32(m_nextAttackTick);
    s.WriteInt32(m_nextReplanTick);
    s.WriteInt32(m_stanceRetries);
    WriteAction(s, m_current);
    // Written apart from WriteAction because its presence depends on the version.
    s.WriteUInt8(m_current.usePoint);
    WriteAction(s, m_queued);
    s.WriteUInt8(m_queued.usePoint);
    m_stats.Write(s);
    for (float value : m_senses) s.WriteFloat(value);
    s.WriteInt32(m_tameStage);
    s.WriteInt32(m_playerBeforeTaming);
    s.WriteInt32(m_tamer);
    s.WriteInt32(m_senseMask);
    s.WriteUInt32(m_claimedEnemies);
    m_ai->Write(s);
    m_alert.Write(s);
    s.WriteUInt8(m_actionFinished);
    s.WriteUInt8(m_deathHandled);
    s.WriteFloat(m_fallSpeed);
    s.WriteInt32(m_heldEffect ? m_heldEffect->GetKey() : -1);
    s.WriteInt32(static_cast<int32_t>(m_itemSpells.size()));
    for (const CItemSpellRecord& record : m_itemSpells) {
        // A record without an item is still written, so the number of records matches the count
        // before them. It is left out when the state is committed.
        s.WriteInt32(record.item ? record.item->GetKey() : -1);
        s.WriteInt32(record.countdown);
    }
    s.WriteUInt8(m_following ? 1 : 0);
    s.WriteInt32(m_following ? m_following->GetKey() : -1);
    s.WriteInt32(m_stateTimer);
    // A constant that holds its place in the layout. Reading skips it from kVersionFieldTwo on.
    s.WriteInt32(2);
    s.WriteUInt8(m_waitingForStance);
    for (int16_t value : m_combatSummary) s.WriteInt16(value);
    s.WriteInt32(m_idleTicks);
    WriteHitInfo(s, m_hit);
    s.WriteInt32(m_lastActionTick);
}

// First half of loading: the fields go into a SavedState, which becomes m_pending only after every
// check has passed. Each early return leaves m_pending empty, so a later CommitPending does
// nothing.
bool CUnitServer::ReadPending(CStream& s) {
    m_pending.reset();
    std::unique_ptr<SavedState, SavedStateDeleter> saved(new SavedState);
    SavedState& p = *saved;
    const int32_t version = s.GetVersion();
    p.frozen = s.ReadUInt8();
    p.paused = s.ReadUInt8();
    // Returns at once on a bad list, since the position of everything after it depends on the
    // length of the list.
    if (!ReadList(s, p.queue)) return false;
    p.queue.start = s.ReadInt32();
    if (!p.order.Load(s)) return false;
    if (!ReadList(s, p.sequence.animation)) return false;
    p.sequence.animation.start = s.ReadInt32();
    p.sequence.beginTick = s.ReadInt32();
    p.sequence.effectTick = s.ReadInt32();
    p.sequence.targetId = s.ReadInt32();
    p.sequence.bodyPart = s.ReadInt32();
    p.sequence.reachSquared = s.ReadFloat();
    p.sequence.effectFlag = s.ReadUInt8();
    p.sequence.calledShot = s.ReadUInt8();
    p.sequence.particleKind = s.ReadInt32();
    // Older streams have no direction here. Reading it regardless would shift every field that
    // follows.
    if (version >= kVersionDirection) {
        p.sequence.direction.x = s.ReadFloat();
        p.sequence.direction.y = s.ReadFloat();
        p.sequence.direction.z = s.ReadFloat();
    }
    p.reacting = s.ReadUInt8();
    p.pathFailed = s.ReadUInt8();
    p.replan = s.ReadUInt8();
    p.moveAnimationSet = s.ReadUInt8();
    if (!ReadList(s, p.savedQueue)) return false;
    p.savedQueue.start = s.ReadInt32();
    p.pendingReaction = s.ReadInt32();
    p.bodyState = s.ReadInt32();
    p.stance = s.ReadInt32();
    p.stanceVariant = s.ReadUInt8();
    p.running = s.ReadUInt8();
    s.ReadUInt16();
    p.orderedStance = s.ReadInt32();
    p.orderedVariant = s.ReadUInt8();
    p.orderedFlags = s.ReadUInt8();
    s.ReadUInt16();
    p.nextAttackTick = s.ReadInt32();
    p.nextReplanTick = s.ReadInt32();
    p.stanceRetries = s.ReadInt32();
    ReadAction(s, p.current);
    if (version >= kVersionDirection) p.current.usePoint = s.ReadUInt8();
    ReadAction(s, p.queued);
    if (version >= kVersionDirection) p.queued.usePoint = s.ReadUInt8();
    if (!p.stats.Read(s)) return false;
    // Only noted here. The value itself comes from the unit's record, which CommitPending looks
    // up.
    p.statsWithoutHitPoints = version < kVersionStatsHitPoints;
    for (float& value : p.senses) value = s.ReadFloat();
    p.tameStage = s.ReadInt32();
    p.playerBeforeTaming = s.ReadInt32();
    p.tamer = s.ReadInt32();
    p.senseMask = s.ReadInt32();
    p.claimedEnemies = s.ReadUInt32();
    if (!m_ai->Read(s) || !p.alert.Read(s)) return false;
    p.actionFinished = s.ReadUInt8();
    p.deathHandled = s.ReadUInt8();
    p.fallSpeed = s.ReadFloat();
    p.heldEffect = s.ReadInt32();
    const int32_t records = s.ReadInt32();
    // The same guard as in ReadList, with 8 bytes to a record: 40 bytes left allow at most 5.
    if (!s.IsGood() || records < 0 || records > s.GetRemaining() / kItemSpellBytes) return false;
    p.itemSpells.resize(static_cast<size_t>(records));
    for (auto& [key, countdown] : p.itemSpells) {
        key = s.ReadInt32();
        countdown = s.ReadInt32();
    }
    p.following = s.ReadUInt8();
    p.followed = s.ReadInt32();
    // From here on each later field has its own version test, and a missing one keeps its initial
    // value. A stream of version 80, for example, holds the combat summary but no idle ticks, so
    // those stay 0.
    if (version >= kVersionStateTimer) p.stateTimer = s.ReadInt32();
    if (version >= kVersionFieldTwo) s.ReadInt32();
    if (version >= kVersionWaiting) p.waitingForStance = s.ReadUInt8();
    if (version >= kVersionCombatSummary)
        for (int16_t& value : p.combatSummary) value = s.ReadInt16();
    if (version >= kVersionIdle) p.idleTicks = s.ReadInt32();
    if (version >= kVersionHitRecord) ReadHitInfo(s, p.hit);
    if (version >= kVersionLastAction) p.lastActionTick = s.ReadInt32();
    // The single reads above are not tested one by one, so this check has to come before any of
    // their values is relied on.
    if (!s.IsGood()) return false;

    // A record the part could not be in is refused.
    const auto validPart = [](int32_t part, int32_t last) { return part >= 0 && part <= last; };
    // Both actions are tested, the queued one as strictly as the current one, because it can
    // become current later.
    if (!IsPossibleAction(p.current) || !IsPossibleAction(p.queued)) return false;
    // The two limits differ: a sequence aims at one body part, so its number must be a valid
    // index, while a hit may also name all parts at once.
    if (!validPart(p.sequence.bodyPart, kBodyPartCount - 1) || !validPart(p.hit.bodyPart, CHitInfo::kAllParts))
        return false;
    // Relies on kFollowingPath being the first body state and kStopped the last. A state added
    // outside that range would be refused.
    if (p.bodyState < kFollowingPath || p.bodyState > kStopped) return false;
    m_pending = std::move(saved);
    return true;
}

// The unit recomputes its summary from the read record, starting from a
// cleared one, so the equipment update always sees a new move speed and asks
// for a replan; a restored unit goes on along the path it was saved with.
void CUnitServer::EndRead() { m_replan = m_replanAsRead; }

// Second half of loading, which turns the fields of ReadPending into the live state. It is kept
// apart because actions, effects, items and the followed unit are found by key, so those objects
// must exist by now.
void CUnitServer::CommitPending() {
    if (!m_pending) return;
    // Moving the state out empties m_pending, so a second call returns at once. The state is freed
    // when this method ends.
    std::unique_ptr<SavedState, SavedStateDeleter> saved = std::move(m_pending);
    SavedState& p = *saved;
    CUnit* unit = GetUnitOwner();
    CWorld* world = unit ? unit->GetWorld() : nullptr;
    // Gives null without a world, for -1 and for a key that finds nothing. The callers treat all
    // three as no object.
    const auto findObject = [world](int32_t key) -> CGameObject* {
        return world && key != -1 ? world->FindObject(key) : nullptr;
    };
    const auto takeAction = [&](CUnitAction& action, const SavedAction& a) {
        // Cleared first, so that nothing of the previous action, its target included, survives
        // into the restored one.
        action.Clear();
        action.kind = a.kind;
        action.parameter = a.parameter;
        // Goes through SetTarget instead of a plain assignment. An action whose target is gone
        // keeps its kind and point but has no target.
        action.SetTarget(findObject(a.target));
        action.point = a.point;
        action.second = a.second;
        action.walk = a.walk;
        action.usePoint = a.usePoint;
    };
    m_frozen = p.frozen;
    m_paused = p.paused;
    m_queue = p.queue;
    m_order = p.order;
    m_seq = p.sequence;
    m_reacting = p.reacting;
    m_pathFailed = p.pathFailed;
    m_replan = p.replan;
    // A second copy, because m_replan may be raised again before the load is over. EndRead puts
    // this value back.
    m_replanAsRead = p.replan;
    m_moveAnimationSet = p.moveAnimationSet;
    m_savedQueue = p.savedQueue;
    m_pendingReaction = p.pendingReaction;
    m_bodyState = p.bodyState;
    m_stance = p.stance;
    m_stanceVariant = p.stanceVariant;
    m_running = p.running;
    m_orderedStance = p.orderedStance;
    m_orderedVariant = p.orderedVariant;
    m_orderedFlags = p.orderedFlags;
    m_nextAttackTick = p.nextAttackTick;
    m_nextReplanTick = p.nextReplanTick;
    m_stanceRetries = p.stanceRetries;
    takeAction(m_current, p.current);
    takeAction(m_queued, p.queued);
    m_stats = p.stats;
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    // Older saves kept the prototype's hit points only in the record.
    if (record && p.statsWithoutHitPoints) m_stats.prototypeHitPoints = record->maxHitPoints;
    m_senses = p.senses;
    m_tameStage = p.tameStage;
    m_playerBeforeTaming = p.playerBeforeTaming;
    // Stays a number, like the player before the taming: neither is looked up here.
    m_tamer = p.tamer;
    m_senseMask = p.senseMask;
    m_claimedEnemies = p.claimedEnemies;
    m_alert = p.alert;
    m_actionFinished = p.actionFinished;
    m_deathHandled = p.deathHandled;
    m_fallSpeed = p.fallSpeed;
    CGameObject* effect = nullptr;
    // Effects are looked up with the effect manager, not among the objects of the world. If the
    // manager is missing or does not know the key, the unit holds no effect afterwards.
    if (world && world->GetEffectManager() && p.heldEffect != -1)
        effect = world->GetEffectManager()->FindInstance(p.heldEffect);
    if (m_heldEffect) std::exchange(m_heldEffect, nullptr)->Release();
    if (effect) {
        // The member owns a counted reference of its own, apart from whatever the manager holds.
        effect->AddRef();
        m_heldEffect = effect;
    }
    // Empties the list first, so that loading over a live unit does not add the saved spells to
    // those it already had.
    ClearItemSpells();
    for (const auto& [key, countdown] : p.itemSpells) {
        CItem* item = world && world->GetItemManager() && key != -1
                          ? dynamic_cast<CItem*>(world->GetItemManager()->FindInstance(key))
                          : nullptr;
        // A spell whose item cannot be found is dropped, since there is nothing left for it to
        // belong to.
        if (!item) continue;
        // Each record in the list keeps its item alive with a reference of its own.
        item->AddRef();
        m_itemSpells.push_back({item, countdown, 1});
    }
    // Ends any link from before the load, so that its reference is not lost when m_following is
    // set below.
    EndFollowing();
    if (p.following) {
        if (CGameObject* followed = findObject(p.followed)) {
            // The key may belong to an object that is not a unit. The link is made only for a
            // unit, otherwise the part goes on without following anyone.
            if (auto* other = dynamic_cast<CUnit*>(followed)) {
                other->AddRef();
                m_following = other;
            }
        }
    }
    m_stateTimer = p.stateTimer;
    m_waitingForStance = p.waitingForStance;
    m_combatSummary = p.combatSummary;
    m_idleTicks = p.idleTicks;
    m_hit = p.hit;
    m_lastActionTick = p.lastActionTick;
    // Comes last, so that the movement starts with the restored order, body state and modes
    // already in place.
    if (unit) unit->StartMoveOrder();
}
