// CUnit: lifecycle, prototypes, player and diplomacy, stances, the replicated
// aspects and the persistent form. Equipment, speeds and animation queries
// are in unit_equipment.cpp.
#include "units/unit.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/stream.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "units/unit_specific.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "world/world.h"

namespace {

// Format versions of the saved form.
constexpr int32_t kBehaviourModeVersion = 73;
// Records from this version on carry the prototype's name. Until version 106 that one name also
// serves as the sound prototype, so a version 80 record sets both, while a version 110 record
// holds two names.
constexpr int32_t kPrototypeNameVersion = 77;
constexpr int32_t kSoundPrototypeVersion = 106;

// Stands for an empty slot both in the replicated item list and in the saved form, where the item
// lookup turns it back into a null pointer.
constexpr int32_t kNoItem = -1;

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// cast to unsigned keeps the shifts well defined for negative values.
void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void WriteInt(CUpdateStream& s, int32_t v) {
    uint8_t bytes[4];
    Put32(bytes, v);
    s.WriteBytes(bytes, 4);
}

int32_t ReadInt(CUpdateStream& s) {
    // Zeroed first, so bytes that a failed read leaves untouched decode as 0 instead of garbage.
    // The failure itself shows in the stream state, which callers check.
    uint8_t bytes[4] = {};
    s.ReadBytes(bytes, 4);
    return Get32(bytes);
}

// A signed 3-bit field: 4 .. 7 read as -4 .. -1.
int32_t SignedField3(uint32_t bits) { return (bits & 4) != 0 ? static_cast<int32_t>(bits) - 8 : static_cast<int32_t>(bits); }

// -1 means that no weapon is selected, so it passes along with the real slots. Slots that come
// from a stream go through this check before the unit takes them over.
bool ValidWeaponSlot(int32_t slot) { return slot >= -1 && slot < CUnit::kWeaponSlots; }

int32_t ItemKey(const CItem* item) { return item ? item->GetKey() : kNoItem; }

// The hit-point ratio of a summary's part; 0 without a maximum.
float PartRatio(const CUnitStatsSummary::Part& part) {
    return part.maxHitPoints != 0 ? static_cast<float>(part.hitPoints) / static_cast<float>(part.maxHitPoints) : 0.0f;
}

// Converts to float before dividing, so 30 of 120 gives 0.25 and not 0. ApplyAspects takes this
// ratio before and after an update to measure the loss.
float TotalRatio(const CHitPointSummary& summary) {
    return summary.maxHitPoints != 0 ? static_cast<float>(summary.hitPoints) / static_cast<float>(summary.maxHitPoints)
                                     : 0.0f;
}

// Drops the fraction and keeps the low 16 bits: 57.8 gives 57, while 70000 wraps to 4464 instead
// of stopping at the 16-bit limit. NaN gives 0. The upper clamp is the largest float below 2^31,
// because converting anything larger to int32_t is undefined.
int16_t IntegerPart16(float v) {
    if (!(v == v)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f))));
}

} // namespace

// Holding area for a saved record. ReadSavedUnit fills and checks it without changing the unit,
// and CommitSavedUnit then moves it over, so a damaged record cannot leave the unit half loaded.
struct CUnit::SavedUnit {
    std::string name;
    int32_t enemyMask = 0;
    int32_t playerId = -1;
    int32_t playerNumber = 0;
    uint8_t codes[2] = {};
    int32_t animationStart = 0;
    // In record order: stance A, stance B, move mode, ordered move mode, current weapon, previous
    // weapon, dead flag, second flag. Entries 4 and 5 are weapon slots and are range checked on
    // reading.
    int32_t values[8] = {};  // stances, modes, weapon slots, flags
    CMoveController controller;
    float heightOffset = 0.0f;
    int32_t movementClass = 0;
    float radius = 0.0f;
    // The record holds the current weapon twice. This is the later copy, and it overrides
    // values[4] on commit.
    int32_t currentWeapon = -1;
    // Weapons, quick items, spells, then armour, the order in which Write puts out the keys. These
    // pointers and those in the backpack are borrowed: references are taken on commit, so dropping
    // a failed record needs no release.
    CItem* items[kItemSlotCount] = {};
    std::array<uint8_t, kAIBlockSize> aiBlock{};
    int32_t enemyFilter = -1;
    std::vector<CItem*> backpack;
    float bodyRadius = 0.0f;
    // The "has" flags tell a value that was read from one that the record's version lacks. Without
    // the flag, commit leaves the unit's present value alone.
    bool hasBehaviourMode = false;
    int32_t behaviourMode = 1;
    bool hasPrototypeName = false;
    int32_t prototype = -1;
    int32_t soundPrototype = -1;
    bool hasSoundPrototype = false;
};

CUnit::CUnit() {
    ResetFields();
    // ResetFields clears only the controller's stretch, so the starting speeds have to be given
    // here.
    m_controller.SetSpeeds(0.1f, 0.1f);
}

CUnit::~CUnit() {
    // Clear has to come first: ResetFields sets the item and player pointers to null without
    // releasing the items or telling the player.
    Clear();
    ResetFields();
}

// ---------------------------------------------------------------- lifecycle

void CUnit::ResetFields() {
    m_name.clear();
    m_soundPrototype = -1;
    m_radius = 0.75f;
    m_bodyRadius = 0.5f;
    m_movementClass = 3;
    m_heightOffset = 0.0f;
    m_enemyMask = 0;
    m_enemyFilter = -1;
    m_playerNumber = 0;
    // Drops the unit's reference to its part. Clear reaches the player light and the part's own
    // cleanup through m_specific, so it has to run before this.
    ReleaseSpecific();
    m_animationCodes[0] = m_animationCodes[1] = 255;
    m_animationFlag = 0;
    m_animationStart = 0;
    m_player = nullptr;
    m_stanceA = m_stanceB = 0;
    m_moveMode = m_orderedMoveMode = kWalk;
    m_currentWeapon = m_previousWeapon = -1;
    m_deadFlag = m_secondFlag = 0;
    m_controller.ClearStretch();
    m_summary.Clear();
    // The slots are overwritten without a Release. A unit that may still hold items must go
    // through Clear first, as Destroy and the destructor do, or their references are lost.
    std::fill(std::begin(m_weapons), std::end(m_weapons), nullptr);
    std::fill(std::begin(m_quickItems), std::end(m_quickItems), nullptr);
    std::fill(std::begin(m_spells), std::end(m_spells), nullptr);
    std::fill(std::begin(m_armour), std::end(m_armour), nullptr);
    m_backpack.clear();
    // clear() keeps the vector's capacity; this asks for the memory to be given back as well.
    m_backpack.shrink_to_fit();
    m_waterMark = 0;
    GetStateSet().Reset();
    m_behaviourMode = 1;
}

void CUnit::ReleaseSpecific() {
    // The member is emptied before the part is called, so code that looks at the unit meanwhile
    // finds no part. The owner link is cut before Release because the part may live on if
    // something else holds a reference.
    CUnitSpecific* part = std::exchange(m_specific, nullptr);
    if (!part) return;
    part->SetUnitOwner(nullptr);
    part->Release();
}

int CUnit::Create() {
    CMapObject::Create();
    ResetFields();
    // Set after ResetFields, which resets the same state set.
    SetAspectCount(kAspectCount);
    return 1;
}

void CUnit::Destroy() {
    // Runs while the part and the base object still exist, since leaving the player marks an
    // aspect and switches the part's light. ResetFields then lets go of the part last.
    Clear();
    CMapObject::Destroy();
    ResetFields();
}

void CUnit::DetachPlayer() {
    if (m_player) {
        m_player->RemoveUnit(this);
        m_player = nullptr;
    }
    // Marked even if there was no player, so a call on an unowned unit still flags the aspect.
    CMapObject::MarkChanged(kPlayerAspect);
    if (m_specific) m_specific->SetHeroLight(false);
}

// Gives up the player and the unit's item references but keeps the part attached. Released slots
// become null, so a second call finds nothing more to release.
void CUnit::Clear() {
    DetachPlayer();
    if (m_specific) m_specific->Clear();
    const auto release = [](CItem*& item) {
        if (item) std::exchange(item, nullptr)->Release();
    };
    for (CItem*& item : m_weapons) release(item);
    for (CItem*& item : m_quickItems) release(item);
    for (CItem*& item : m_spells) release(item);
    for (CItem*& item : m_armour) release(item);
    for (CItem*& item : m_backpack) release(item);
    m_backpack.clear();
}

int CUnit::Segment() {
    if (m_specific) m_specific->Segment();
    CMapObject::Segment();
    return 1;
}

void CUnit::SetSpecific(CGameObject* part) {
    // Null and parts of another kind go to the base class, so passing null here does not detach
    // the unit's own part.
    if (!part || part->GetTypeCode() != CUnitSpecific::kPartCode) {
        CMapObject::SetSpecific(part);
        return;
    }
    auto* specific = dynamic_cast<CUnitSpecific*>(part);
    // Setting the part already held must stop here: the release below could drop its last
    // reference before AddRef is reached.
    if (!specific || specific == m_specific) return;
    ReleaseSpecific();
    m_specific = specific;
    specific->SetUnitOwner(this);
    specific->AddRef();
}

// Null both when the unit is in no world and when the world does not offer this interface, so one
// null check on the result covers both cases.
IUnitWorld* CUnit::GetUnitWorld() const { return dynamic_cast<IUnitWorld*>(GetWorld()); }

bool CUnit::IsClientCopy() const { return m_specific && m_specific->GetClassId() == CUnitSpecific::kClientClassId; }

bool CUnit::IsFloating() const { return m_summary.locomotionType == 2; }

bool CUnit::IsAirborne() const {
    const CUnitPrototype* prototype = GetPrototype();
    return m_movementClass == 0 && prototype && prototype->flightHeight >= 0.5f;
}

// ---------------------------------------------------------------- object slots

bool CUnit::AcceptsAnimationEntry(const CAnimationEntry& entry) {
    // Only humans with a part are restricted. Armour in slots 3 to 6 requires flag 0x10 and armour
    // in slots 0 to 2 requires 0x20, so a human wearing both accepts only entries that carry both
    // flags.
    if (GetTypeCode() != kHuman) return true;
    if (!m_specific) return true;
    if (m_specific->HasArmourInSlots3To6() && (entry.flags & 0x10) == 0) return false;
    if (m_specific->HasArmourInSlots0To2() && (entry.flags & 0x20) == 0) return false;
    return true;
}

float CUnit::GetDrawOpacity() const { return m_specific ? m_specific->GetOpacity() : 1.0f; }

void CUnit::ClientStep(int32_t ticks, float fraction) {
    if (m_specific) m_specific->ClientStep(ticks, fraction);
    // The rest is for heroes alone: the map is uncovered around their position, out to a sight
    // radius that depends on the world's night factor.
    if (!IsHeroId(GetKey())) return;
    CWorld* world = GetWorld();
    IUnitWorld* services = GetUnitWorld();
    if (world && services) services->UncoverAround(Position(), m_summary.GetSightRadius(world->GetNightFactor()));
}

int CUnit::BuildFigures() {
    // With this flag set the build is skipped but still reported as done.
    if ((GetFlags() & 0x80) != 0) return 1;
    const int built = CObject3D::BuildFigures();
    if (m_specific) m_specific->ApplyOpacity();
    return built;
}

int CUnit::UpdateScale() {
    CMapObject::UpdateScale();
    if (m_specific) m_specific->RefitBody();
    return 1;
}

void CUnit::EffectsChanged() {
    if (m_specific) m_specific->UpdateSilence();
}

int CUnit::UpdateHitPointSummary() {
    CMapObject::UpdateHitPointSummary();
    if (m_specific) m_specific->UpdateEquipment();
    return 1;
}

int CUnit::ScaleEffectChanged(int flag) { return m_specific ? m_specific->Recompute(flag) : 0; }

// Two separate summaries are filled: the base record supplies the map object's hit points, the
// stats supply the unit's own summary.
void CUnit::SetSummaryFromPrototype(const std::string& name) {
    CUnitBaseRecord record;
    CUnitStats stats;
    CMapObjectManager::FillFromPrototype(&record, &stats, name);
    record.GetSummary(GetSummary());
    m_summary.Fill(stats);
}

void CUnit::SetStats(const CUnitStats& stats) {
    // The stats go to the part, so without one the call has no effect. ApplyStats, by contrast,
    // writes both summaries directly.
    if (m_specific) m_specific->TakeStats(stats);
}

void CUnit::Created() {
    if (m_specific) m_specific->ComputeMoveClasses();
}

void CUnit::StunChanged(int on) { SetFlags(on ? (GetFlags() | kOwnStun) : (GetFlags() & ~kOwnStun)); }

void CUnit::SetHeightAboveGround(float height) {
    // Kept even when the unit is in no world, where there is no ground to work out z from.
    m_heightOffset = height;
    CWorld* world = GetWorld();
    if (!world) return;
    CVector& p = Position();
    if (!IsFloating())
        p.z = world->GetGroundHeight(p.x, p.y);
    else
        p.z = world->GetSurfaceHeight(p.x, p.y) + (world->IsServer() ? p.z : m_heightOffset);
}

// Gives where the unit is at a given time on its path, without moving it. Dead units, units with a
// fixed position and units that follow no path answer with a stored position.
CVector CUnit::GetPosition(float time) {
    if (IsDead()) return GetDeadPosition();
    CUnitPath* order = m_specific ? m_specific->GetMoveOrder() : nullptr;
    if (!order || order->kind != CUnitPath::kFollowPath || (GetFlags() & kFixedPosition) != 0) return Position();
    SMotion motion;
    // The controller works on x and y at twice the world scale: a unit at (10.5, 4) goes in as
    // (21, 8), and a result of (23, 8) comes back as (11.5, 4). Height is not taken from the path.
    motion.position = CVector(2.0f * Position().x, 2.0f * Position().y, Position().z);
    m_controller.Evaluate(nullptr, *order, time, motion);
    return CVector(motion.position.x * 0.5f, motion.position.y * 0.5f, Position().z);
}

void CUnit::OnObjectGone(CGameObject* object) {
    if (m_specific) m_specific->ForgetObject(object);
}

void CUnit::OnHook() {
    if (m_specific) m_specific->RefreshSenses();
}

void CUnit::HitPointsChanged() {
    if (m_specific) m_specific->UpdateWounds();
}

float CUnit::GetSpeed() {
    float move = 0.0f;
    float turn = 0.0f;
    GetMoveSpeeds(move, turn);
    return move;
}

void CUnit::SetName(const std::string& name) {
    m_name = name;
    CMapObject::MarkChanged(kNameAspect);
}

// ---------------------------------------------------------------- prototypes

const CUnitPrototype* CUnit::GetPrototype() const {
    // The object's tag is the prototype's index, looked up on each call instead of keeping a
    // pointer. The result can be null, so callers have to test it.
    return GetUnitDatabase().GetPrototype(static_cast<int32_t>(GetTag()));
}

const CUnitModel* CUnit::GetModelRecord() const {
    const CUnitPrototype* prototype = GetPrototype();
    return prototype ? GetUnitDatabase().GetPrototypeModel(*prototype) : nullptr;
}

void CUnit::SetPrototype(const CUnitPrototype* prototype) {
    // Changes only the index that GetSoundPrototype uses. GetPrototype goes by the tag, which
    // stays as it is. The index is found by name, and a null prototype gives -1.
    m_soundPrototype = prototype ? GetUnitDatabase().FindPrototypeIndex(prototype->name) : -1;
}

void CUnit::SetPrototypeByName(const std::string& name) { m_soundPrototype = GetUnitDatabase().FindPrototypeIndex(name); }

const CUnitPrototype* CUnit::GetSoundPrototype() const { return GetUnitDatabase().GetPrototype(m_soundPrototype); }

int32_t CUnit::GetLevel() {
    // A hero's level is held by its part, 0 without one; other units take the fixed level of their
    // prototype.
    if (IsHeroId(GetKey())) return m_specific ? m_specific->GetLevel() : 0;
    const CUnitPrototype* prototype = GetPrototype();
    return prototype ? prototype->level : 0;
}

void CUnit::ApplyStats(const CUnitStats& stats) {
    m_summary.Fill(stats);
    // Cut to a whole number before the current hit points are derived, so both stored values rest
    // on the same maximum: 57.8 counts as 57 in both.
    const float maximum = std::trunc(ApplyHitPointSizeFactor(this, stats.GetMaxHitPoints()));
    GetSummary().maxHitPoints = IntegerPart16(maximum);
    GetSummary().hitPoints = IntegerPart16(stats.GetCurrentHitPoints(maximum));
}

// ---------------------------------------------------------------- player and diplomacy

void CUnit::SetPlayer(IUnitPlayer* player) {
    // Stops a repeated call from removing and adding the unit again. Null is a valid argument and
    // leaves the unit without a player. During the two player calls below, m_player still names
    // the old player.
    if (player == m_player) return;
    if (m_player) m_player->RemoveUnit(this);
    if (player) player->AddUnit(this);
    m_player = player;
    CMapObject::MarkChanged(kPlayerAspect);
    if (m_specific) m_specific->SetHeroLight(player != nullptr);
}

void CUnit::SetPlayerNumber(int32_t number) {
    m_playerNumber = number;
    SetFlags(GetFlags() | kEnemiesChanged);
    if (m_specific) CMapObject::MarkChanged(kPlayerAspect);
}

void CUnit::SetEnemyMask(int32_t mask) {
    m_enemyMask = mask;
    // A new mask may lack bits that were set before, so enemies the part remembers may no longer
    // be enemies.
    if (m_specific) m_specific->ForgetEnemies();
    SetFlags(GetFlags() | kEnemiesChanged);
    CMapObject::MarkChanged(kPlayerAspect);
}

void CUnit::AddEnemyBits(int32_t bits) {
    // Bits are only added here, so remembered enemies stay valid and need not be forgotten as in
    // SetEnemyMask. If all bits are already set, nothing is marked.
    const int32_t mask = m_enemyMask | bits;
    if (mask == m_enemyMask) return;
    m_enemyMask = mask;
    SetFlags(GetFlags() | kEnemiesChanged);
    CMapObject::MarkChanged(kPlayerAspect);
}

void CUnit::SetEnemyFilter(int32_t mask) {
    m_enemyFilter = mask;
    CMapObject::MarkChanged(kPlayerAspect);
}

bool CUnit::IsEnemy(const CUnit& other) const {
    // Bit n stands for player number n: a unit of player 3 gives bit 8, which must be set in both
    // the mask and the filter. The & 31 keeps the shift inside 32 bits. Only this unit's masks
    // count, so the answer may differ the other way round.
    const uint32_t bit = 1u << (static_cast<uint32_t>(other.m_playerNumber) & 31u);
    return (bit & static_cast<uint32_t>(m_enemyFilter) & static_cast<uint32_t>(m_enemyMask)) != 0;
}

bool CUnit::IsEnemy(const ISpellTargetUnit& other) const {
    const auto* unit = dynamic_cast<const CUnit*>(&other);
    return unit && IsEnemy(*unit);
}

std::string_view CUnit::GetModelCode() const { return GetModelName(); }

void CUnit::SetEnemies(uint32_t players, bool set) {
    const auto mask = static_cast<uint32_t>(m_enemyMask);
    // With mask 6 and players 2, clearing leaves 4 and setting leaves 6. Going through
    // SetEnemyMask also makes the part forget its enemies.
    SetEnemyMask(static_cast<int32_t>(set ? (mask | players) : (mask & ~players)));
}

std::vector<IRelationUnit*> CUnit::GetGroupUnits() {
    std::vector<IRelationUnit*> units;
    if (m_player)
        for (CUnit* unit : m_player->GetUnits()) units.push_back(unit);
    return units;
}

void CUnit::NotifyPlayer(int32_t notice) {
    if (m_specific) m_specific->NotifyPlayer(notice);
}

CUnitBaseRecord* CUnit::GetServerHitPointRecord() {
    // Only the server's map object part holds this record; with any other part, or none, the
    // result is null.
    auto* server = dynamic_cast<CMapObjectServer*>(GetMapSpecific());
    return server ? &server->GetHitPointRecord() : nullptr;
}

// ---------------------------------------------------------------- stances and motion

void CUnit::SetMoveModes(int32_t mode, int32_t orderedMode) {
    m_moveMode = mode;
    m_orderedMoveMode = orderedMode;
    CMapObject::MarkChanged(kModesAspect);
}

void CUnit::SetStanceA(int32_t value) {
    // An unchanged value marks nothing. Stances travel as signed 3-bit fields, so they must stay
    // within -4 to 3: a 5 would arrive as -3.
    if (value == m_stanceA) return;
    m_stanceA = value;
    CMapObject::MarkChanged(kStancesAspect);
}

void CUnit::SetStanceB(int32_t value) {
    if (value == m_stanceB) return;
    m_stanceB = value;
    CMapObject::MarkChanged(kStancesAspect);
}

void CUnit::SetAnimationStep(uint8_t codeA, uint8_t codeB, int32_t startTick, uint8_t flag) {
    m_animationCodes[0] = codeA;
    m_animationCodes[1] = codeB;
    m_animationStart = startTick;
    m_animationFlag = flag;
    CMapObject::MarkChanged(kAnimationAspect);
}

void CUnit::SetDead(bool dead) {
    // Set to 1 here but to -1 when it arrives through ApplyAspects. Test it for nonzero, not for
    // 1; the low bit that gets sent is the same for both.
    m_deadFlag = dead ? 1 : 0;
    CMapObject::MarkChanged(kStancesAspect);
}

void CUnit::SetSecondFlag(bool on) {
    m_secondFlag = on ? 1 : 0;
    CMapObject::MarkChanged(kStancesAspect);
}

void CUnit::SetBehaviourMode(int32_t mode) {
    m_behaviourMode = mode;
    CMapObject::MarkChanged(kBehaviourAspect);
}

void CUnit::SetHelmetVisible(bool visible) {
    SetFlags(visible ? (GetFlags() & ~kHelmetHidden) : (GetFlags() | kHelmetHidden));
    // The flag changes what WriteAspects sends for the helmet slot, so the item list has to go out
    // again.
    CMapObject::MarkChanged(kItemsAspect);
}

void CUnit::StartMoveOrderWithSpeeds(float moveSpeed, float turnSpeed) {
    CUnitPath* order = m_specific ? m_specific->GetMoveOrder() : nullptr;
    if (!order) return;
    // The old stretch and speeds must be replaced before Start. This does not mark the order as
    // changed; StartMoveOrder does that, while ApplyAspects calls here directly for a received
    // order.
    m_controller.ClearStretch();
    m_controller.SetSpeeds(moveSpeed, turnSpeed);
    m_controller.Start(*order);
}

void CUnit::StartMoveOrder() {
    if (!m_specific || !m_specific->GetMoveOrder()) return;
    float move = 0.0f;
    float turn = 0.0f;
    GetMoveSpeeds(move, turn);
    StartMoveOrderWithSpeeds(move, turn);
    CMapObject::MarkChanged(kOrderAspect);
}

// ---------------------------------------------------------------- aspects

void CUnit::WriteAspects() {
    // The base class goes first, as in ReadAspects. Each aspect is one frame, and its fields must
    // match the reader's in order and size.
    CMapObject::WriteAspects();
    CUpdateStreamSet& set = GetStateSet();
    if (CUpdateStream* s = set.SelectAspect(kStatsAspect)) {
        uint8_t image[CUnitStatsSummary::kImageSize];
        m_summary.WriteImage(image);
        s->WriteBytes(image, CUnitStatsSummary::kImageSize);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kItemsAspect)) {
        // Weapons first, then armour from index kWeaponSlots on. ApplyAspects splits the received
        // list at the same point.
        int32_t ids[11];
        GetItemIds(ids);
        // A hidden helmet is sent as an empty slot, while the unit itself keeps the item.
        if ((GetFlags() & kHelmetHidden) != 0) ids[kWeaponSlots] = kNoItem;
        uint8_t bytes[44];
        for (int i = 0; i < 11; ++i) Put32(bytes + 4 * i, ids[i]);
        s->WriteBytes(bytes, 44);
        s->EndFrame();
        if (m_specific && m_specific->GetClassId() == CUnitSpecific::kServerClassId) m_specific->RefreshItems();
    }
    if (CUpdateStream* s = set.SelectAspect(kModesAspect)) {
        WriteInt(*s, m_moveMode);
        WriteInt(*s, m_orderedMoveMode);
        WriteInt(*s, m_currentWeapon);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kStancesAspect)) {
        // Stance A takes bits 0 to 2, stance B bits 3 to 5, then come the dead and second flags.
        // With stances 2 and -1 and the dead flag set this is 2 + 56 + 64 = 0x7A, which
        // ApplyAspects unpacks to 2, -1 and dead.
        const uint8_t byte = static_cast<uint8_t>((m_stanceA & 7) | ((m_stanceB & 7) << 3) |
                                                  ((m_deadFlag & 1) << 6) | ((m_secondFlag & 1) << 7));
        s->WriteBytes(&byte, 1);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kAnimationAspect)) {
        s->WriteBytes(m_animationCodes, 2);
        WriteInt(*s, m_animationStart);
        s->WriteBytes(&m_animationFlag, 1);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kNameAspect)) {
        s->WriteString(m_name);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kOrderAspect)) {
        const CUnitPath* order = m_specific ? m_specific->GetMoveOrder() : nullptr;
        // Without an order an empty path is written, so the frame still holds a complete order for
        // the reader.
        const CUnitPath none;
        (order ? *order : none).Write(*s);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kPlayerAspect)) {
        // Only the effective enemies are sent: mask 6 with filter 4 goes out as 4. The receiver
        // stores the result as its mask; the filter itself is not sent.
        WriteInt(*s, m_enemyFilter & m_enemyMask);
        const auto number = static_cast<uint8_t>(m_playerNumber);
        s->WriteBytes(&number, 1);
        WriteInt(*s, m_player ? m_player->GetReplicatedPlayerId() : -1);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kAIBlockAspect)) {
        s->WriteBytes(m_aiBlock.data(), kAIBlockSize);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kBehaviourAspect)) {
        WriteInt(*s, m_behaviourMode);
        s->EndFrame();
    }
}

// Takes received aspects into m_received and checks them. The unit's own fields change later in
// ApplyAspects, so a false result leaves them untouched by this step.
bool CUnit::ReadAspects(int delta) {
    if (!CMapObject::ReadAspects(delta)) return false;
    CStream& input = *GetReadInput();
    CUpdateStreamSet& set = GetStateSet();
    ReceivedUnit& r = m_received;
    if (CUpdateStream* s = set.SelectAspect(kStatsAspect)) {
        uint8_t image[CUnitStatsSummary::kImageSize];
        s->ReadBytes(image, CUnitStatsSummary::kImageSize);
        s->EndFrame();
        r.summary.ReadImage(image);
        if (!input.IsGood()) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kItemsAspect)) {
        uint8_t bytes[44] = {};
        s->ReadBytes(bytes, 44);
        s->EndFrame();
        for (int i = 0; i < 11; ++i) r.itemIds[i] = Get32(bytes + 4 * i);
        if (!input.IsGood()) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kModesAspect)) {
        for (int32_t& v : r.modes) v = ReadInt(*s);
        s->EndFrame();
        // Rejected here because ApplyAspects passes the slot on to the part and makes it the
        // current weapon.
        if (!ValidWeaponSlot(r.modes[2])) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kStancesAspect)) {
        s->ReadBytes(&r.stances, 1);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kAnimationAspect)) {
        s->ReadBytes(r.codes, 2);
        r.animationStart = ReadInt(*s);
        s->ReadBytes(&r.animationFlag, 1);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kNameAspect)) {
        r.name = s->ReadString();
        s->EndFrame();
        if (!input.IsGood() || static_cast<int32_t>(r.name.size()) > kMaxNameLength) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kOrderAspect)) {
        // Clears what an earlier update left, since m_received is reused from one update to the
        // next.
        r.order.Reset();
        r.order.Read(*s);
        s->EndFrame();
        if (!input.IsGood()) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kPlayerAspect)) {
        r.enemies = ReadInt(*s);
        s->ReadBytes(&r.playerNumber, 1);
        r.playerId = ReadInt(*s);
        s->EndFrame();
        // Player numbers index tables of 32 players.
        if (!input.IsGood() || r.playerNumber > 31) return false;
    }
    if (CUpdateStream* s = set.SelectAspect(kAIBlockAspect)) {
        s->ReadBytes(r.aiBlock.data(), kAIBlockSize);
        s->EndFrame();
    }
    if (CUpdateStream* s = set.SelectAspect(kBehaviourAspect)) {
        r.behaviourMode = ReadInt(*s);
        s->EndFrame();
    }
    // Also covers the aspects above that have no stream check of their own, such as stances and
    // animation.
    return input.IsGood();
}

void CUnit::ApplyStatsAspect(const CUnitStatsSummary& summary, float oldTotalRatio, int delta) {
    // The old part ratios must be saved before the summary is replaced, as they are the only
    // record of the former state.
    float oldRatios[kBodyPartCount];
    for (int i = 0; i < kBodyPartCount; ++i) oldRatios[i] = PartRatio(m_summary.parts[i]);
    m_summary = summary;
    if (!IsDead() && delta == 1) {
        bool changed = false;
        for (int i = 0; i < kBodyPartCount; ++i) {
            // Positive for damage, negative for healing: a part that goes from 40 of 50 to 30 of
            // 50 gives 0.2. Both directions are shown; differences up to 0.0001 count as rounding.
            const float loss = oldRatios[i] - PartRatio(m_summary.parts[i]);
            if (std::fabs(loss) <= 0.0001f) continue;
            changed = true;
            if (m_specific) m_specific->ShowHit(i, loss, m_summary.hitFlags);
        }
        if (changed && m_specific) m_specific->UpdateWounds();
    } else if (delta == 0 && m_specific) {
        m_specific->UpdateWounds();
    }
    // The base class has already applied the new hit points by now, which is why the old ratio
    // comes in as a parameter.
    const float newTotalRatio = TotalRatio(GetSummary());
    // An attack that cost no hit points still counts, so the loss worked out below can be 0.
    const bool hurt = newTotalRatio < oldTotalRatio || (m_summary.hitFlags & CUnitStats::kHitAttacked) != 0;
    if (!hurt || delta != 1) return;
    const float loss = oldTotalRatio - newTotalRatio;
    // Turns the ratio back into points of the new maximum, without the fraction: a drop from 0.75
    // to 0.5 with a maximum of 200 shows 50.
    if (CMapObjectSpecific* part = GetMapSpecific())
        part->ShowHitPoints(static_cast<float>(static_cast<int32_t>(loss * GetSummary().maxHitPoints)),
                            m_summary.hitFlags & 7);
    if ((m_summary.hitFlags & CUnitStats::kHitElectrical) != 0 && m_specific) m_specific->ShowFlash(loss);
}

void CUnit::ApplyAspects(int delta) {
    // Must be taken before the base class applies its aspects, which replace the hit points.
    const float oldTotalRatio = TotalRatio(GetSummary());
    CMapObject::ApplyAspects(delta);
    const uint16_t mask = GetReceived().mask;
    const auto has = [mask](int aspect) { return (mask & (1u << aspect)) != 0; };
    ReceivedUnit& r = m_received;
    if (has(kStatsAspect)) ApplyStatsAspect(r.summary, oldTotalRatio, delta);
    // The old items go first; the received ones are put on at the end, once the current weapon is
    // known.
    if (has(kItemsAspect)) RemoveAllItems();
    if (has(kModesAspect)) {
        m_moveMode = r.modes[0];
        m_orderedMoveMode = r.modes[1];
        const int32_t slot = r.modes[2];
        if (slot != m_currentWeapon && m_specific) m_specific->SelectWeapon(slot);
        m_previousWeapon = m_currentWeapon;
        m_currentWeapon = slot;
    }
    if (has(kStancesAspect)) {
        m_stanceA = SignedField3(r.stances & 7u);
        m_stanceB = SignedField3((r.stances >> 3) & 7u);
        m_deadFlag = (r.stances & 0x40) != 0 ? -1 : 0;
        m_secondFlag = (r.stances & 0x80) != 0 ? -1 : 0;
    }
    if (has(kAnimationAspect)) {
        m_animationCodes[0] = r.codes[0];
        m_animationCodes[1] = r.codes[1];
        // Uses the stance applied just above, so the stance block has to stay before this one.
        m_animationStart = r.animationStart - (m_stanceA == 1 ? 1 : 0);
        m_animationFlag = r.animationFlag;
        CWorld* world = GetWorld();
        if (m_specific) m_specific->SyncAnimation(world ? static_cast<float>(world->GetTick()) : 0.0f);
    }
    if (has(kNameAspect)) m_name = r.name;
    if (has(kOrderAspect)) {
        if (CUnitPath* order = m_specific ? m_specific->GetMoveOrder() : nullptr) {
            *order = r.order;
            float move = 0.0f;
            float turn = 0.0f;
            GetMoveSpeeds(move, turn);
            StartMoveOrderWithSpeeds(move, turn);
        }
        CMapObject::MarkChanged(kOrderAspect);
        if (m_specific) m_specific->UpdateMotion();
    }
    if (has(kPlayerAspect)) {
        m_enemyMask = r.enemies;
        m_playerNumber = r.playerNumber;
        if (r.playerId == -1) {
            DetachPlayer();
        } else if (!m_player || m_player->GetReplicatedPlayerId() != r.playerId) {
            IUnitWorld* services = GetUnitWorld();
            if (IUnitPlayer* player = services ? services->FindReplicatedPlayer(r.playerId) : nullptr)
                SetPlayer(player);
        }
    }
    if (has(kAIBlockAspect)) m_aiBlock = r.aiBlock;
    if (has(kBehaviourAspect)) m_behaviourMode = r.behaviourMode;

    if (has(kEffectsAspect))
        if (CMapObjectSpecific* part = GetMapSpecific()) part->UpdateEffects(delta == 0);
    const bool unitAspects = (mask & 0x0FF0) != 0;
    if (unitAspects && has(kItemsAspect) && m_specific) {
        // Comes last because SelectWeapon needs both the new weapons in place and the current slot
        // from the modes block.
        m_specific->SetArmor(r.itemIds + kWeaponSlots, kArmourSlots);
        m_specific->SetWeapons(r.itemIds, kWeaponSlots);
        m_specific->SelectWeapon(m_currentWeapon);
        m_specific->RefreshItems();
    }
}

// ---------------------------------------------------------------- persistent form

void CUnit::Write(CStream& stream) {
    // Base, part, then the unit's own fields: Read goes through the stream in the same order, so a
    // change here needs its match in ReadSavedUnit, guarded by a version.
    CMapObject::Write(stream);
    if (m_specific) m_specific->Write(stream);
    stream.WriteSz(m_name);
    stream.WriteInt32(m_enemyMask);
    stream.WriteInt32(m_player ? m_player->GetUnitPlayerId() : -1);
    stream.WriteInt32(m_playerNumber);
    stream.WriteUInt8(m_animationCodes[0]);
    stream.WriteUInt8(m_animationCodes[1]);
    stream.WriteInt32(m_animationStart);
    for (int32_t v : {m_stanceA, m_stanceB, m_moveMode, m_orderedMoveMode, m_currentWeapon, m_previousWeapon,
                      m_deadFlag, m_secondFlag})
        stream.WriteInt32(v);
    m_controller.Save(stream);
    stream.WriteFloat(m_heightOffset);
    stream.WriteInt32(m_movementClass);
    // Stores the float's exact bits as an integer; the reader reverses this with the same cast.
    stream.WriteUInt32(std::bit_cast<uint32_t>(m_radius));
    stream.WriteInt32(m_currentWeapon);
    // Only keys are saved. On loading they are looked up in the world's item manager, so the items
    // must already exist there.
    for (const CItem* item : m_weapons) stream.WriteInt32(ItemKey(item));
    for (const CItem* item : m_quickItems) stream.WriteInt32(ItemKey(item));
    for (const CItem* item : m_spells) stream.WriteInt32(ItemKey(item));
    for (const CItem* item : m_armour) stream.WriteInt32(ItemKey(item));
    stream.Write(m_aiBlock.data(), kAIBlockSize);
    stream.WriteInt32(m_enemyFilter);
    stream.WriteInt32(static_cast<int32_t>(m_backpack.size()));
    for (const CItem* item : m_backpack) stream.WriteInt32(ItemKey(item));
    stream.WriteFloat(m_bodyRadius);
    stream.WriteInt32(m_behaviourMode);
    const CUnitPrototype* prototype = GetPrototype();
    // Saved by name and looked up again on loading, so the record does not depend on the
    // prototype's index in the database.
    stream.WriteSz(prototype ? prototype->name : std::string());
    const CUnitPrototype* sound = GetSoundPrototype();
    stream.WriteSz(sound ? sound->name : std::string());
}

bool CUnit::ReadSavedUnit(CStream& stream, SavedUnit& saved) {
    if (!stream.ReadSz(saved.name, kMaxNameLength)) return false;
    saved.enemyMask = stream.ReadInt32();
    saved.playerId = stream.ReadInt32();
    saved.playerNumber = stream.ReadInt32();
    saved.codes[0] = stream.ReadUInt8();
    saved.codes[1] = stream.ReadUInt8();
    saved.animationStart = stream.ReadInt32();
    for (int32_t& v : saved.values) v = stream.ReadInt32();
    if (!stream.IsGood() || !ValidWeaponSlot(saved.values[4]) || !ValidWeaponSlot(saved.values[5])) return false;
    if (!saved.controller.Load(stream)) return false;
    saved.heightOffset = stream.ReadFloat();
    saved.movementClass = stream.ReadInt32();
    saved.radius = std::bit_cast<float>(stream.ReadUInt32());
    saved.currentWeapon = stream.ReadInt32();
    if (!stream.IsGood() || !ValidWeaponSlot(saved.currentWeapon) || !std::isfinite(saved.heightOffset) ||
        !std::isfinite(saved.radius))
        return false;

    CWorld* world = GetWorld();
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    // An unknown key, an object that is not an item or a missing manager gives null, so a lost
    // item leaves an empty slot and does not fail the whole record.
    const auto findItem = [items](int32_t key) -> CItem* {
        if (key == kNoItem || !items) return nullptr;
        return dynamic_cast<CItem*>(items->FindInstance(key));
    };
    for (CItem*& item : saved.items) item = findItem(stream.ReadInt32());
    if (stream.Read(saved.aiBlock.data(), kAIBlockSize) != kAIBlockSize) return false;
    saved.enemyFilter = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    // Each key takes 4 bytes, so with 40 bytes left at most 10 can follow. Checking this first
    // keeps a damaged count from reserving a huge amount of memory.
    if (!stream.IsGood() || count < 0 || count > stream.GetRemaining() / 4) return false;
    saved.backpack.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) saved.backpack.push_back(findItem(stream.ReadInt32()));
    saved.bodyRadius = stream.ReadFloat();
    if (!stream.IsGood() || !std::isfinite(saved.bodyRadius)) return false;
    const int32_t version = stream.GetVersion();
    if (version >= kBehaviourModeVersion) {
        saved.hasBehaviourMode = true;
        saved.behaviourMode = stream.ReadInt32();
    }
    const CUnitDatabase& units = GetUnitDatabase();
    std::string text;
    if (version >= kPrototypeNameVersion) {
        if (!stream.ReadSz(text, kMaxNameLength)) return false;
        saved.hasPrototypeName = true;
        saved.prototype = units.FindPrototypeIndex(text);
        if (version < kSoundPrototypeVersion) {
            saved.hasSoundPrototype = true;
            saved.soundPrototype = saved.prototype;
        }
    }
    if (version >= kSoundPrototypeVersion) {
        if (!stream.ReadSz(text, kMaxNameLength)) return false;
        saved.hasSoundPrototype = true;
        saved.soundPrototype = units.FindPrototypeIndex(text);
    }
    return stream.IsGood();
}

void CUnit::CommitSavedUnit(SavedUnit& saved) {
    m_name = std::move(saved.name);
    m_enemyMask = saved.enemyMask;
    m_playerNumber = saved.playerNumber;
    m_animationCodes[0] = saved.codes[0];
    m_animationCodes[1] = saved.codes[1];
    m_animationStart = saved.animationStart;
    m_stanceA = saved.values[0];
    m_stanceB = saved.values[1];
    m_moveMode = saved.values[2];
    m_orderedMoveMode = saved.values[3];
    m_currentWeapon = saved.values[4];
    m_previousWeapon = saved.values[5];
    m_deadFlag = saved.values[6];
    m_secondFlag = saved.values[7];
    m_controller = std::move(saved.controller);
    m_heightOffset = saved.heightOffset;
    m_movementClass = saved.movementClass;
    m_radius = saved.radius;
    // Replaces the value taken from the list above; the record's later copy counts.
    m_currentWeapon = saved.currentWeapon;

    // The items the record names replace those the unit held.
    const auto take = [](CItem*& slot, CItem* item) {
        // The new item gains its reference before the old one is released. If both are the same
        // item, the other order could destroy it in between.
        if (item) item->AddRef();
        if (slot) slot->Release();
        slot = item;
    };
    // Lists the slots in the order Write stores their keys. kItemSlotCount has to equal the
    // combined size of the four arrays.
    CItem** slots[kItemSlotCount];
    int n = 0;
    for (CItem*& item : m_weapons) slots[n++] = &item;
    for (CItem*& item : m_quickItems) slots[n++] = &item;
    for (CItem*& item : m_spells) slots[n++] = &item;
    for (CItem*& item : m_armour) slots[n++] = &item;
    for (int i = 0; i < kItemSlotCount; ++i) take(*slots[i], saved.items[i]);
    m_aiBlock = saved.aiBlock;
    m_enemyFilter = saved.enemyFilter;
    // Has to follow the item slots, because it makes the part update its equipment.
    UpdateHitPointSummary();

    IUnitWorld* services = GetUnitWorld();
    IUnitPlayer* player = services && saved.playerId != -1 ? services->FindSavedPlayer(saved.playerId) : nullptr;
    if (player != m_player) SetPlayer(player);

    // As with the slots, new references are taken before old ones are released, since an item may
    // be in both backpacks.
    for (CItem* item : saved.backpack)
        if (item) item->AddRef();
    for (CItem* item : m_backpack)
        if (item) item->Release();
    m_backpack = std::move(saved.backpack);
    m_bodyRadius = saved.bodyRadius;
    if (saved.hasBehaviourMode) m_behaviourMode = saved.behaviourMode;
    if (saved.hasPrototypeName) SetTag(static_cast<uint32_t>(saved.prototype));
    if (saved.hasSoundPrototype) m_soundPrototype = saved.soundPrototype;
}

void CUnit::Read(CStream& stream) {
    SavedUnit saved;
    // Reads all three layers before any is committed. The && keeps them in stream order and stops
    // at the first failure, which is reported through the stream state while the commits below are
    // skipped.
    const bool ok = ReadPendingForm(stream) && (!m_specific || m_specific->ReadPending(stream)) &&
                    ReadSavedUnit(stream, saved);
    if (!ok) {
        stream.SetGood(false);
        return;
    }
    CommitPendingForm();
    if (m_specific) m_specific->CommitPending();
    // Speaking is not carried over from a saved record, so the flag is dropped after the base
    // state is in place.
    SetFlags(GetFlags() & ~kSpeaking);
    m_summary.Clear();
    CommitSavedUnit(saved);
    if (m_specific) m_specific->EndRead();
}

const IMoveTarget* CWorldMoveTargets::GetObjectByKey(int32_t key) const {
    CGameObject* object = m_world && key != -1 ? m_world->FindObject(key) : nullptr;
    // The result points to one shared target that the next lookup overwrites, so use it before
    // asking for another key. Key -1, an unknown key or an object that is not a map object gives
    // null.
    m_target.object = dynamic_cast<CMapObject*>(object);
    return m_target.object ? &m_target : nullptr;
}

CVector CWorldMoveTargets::CTarget::GetPositionAt(float tick) const {
    // A unit answers with its place on the path at that tick; other objects give their present
    // position.
    if (object->GetClassId() == CUnit::kClassId)
        if (auto* unit = dynamic_cast<CUnit*>(object)) return unit->GetPosition(tick);
    return object->Position();
}

// Takes no tick: aiming goes by where the object is now, even for a unit on a path.
CVector CWorldMoveTargets::CTarget::GetAimPosition() const { return object->Position(); }
