// CUnit: item slots and backpack, spell and quick-item tests, movement speeds,
// heights, reach and hand position, and the choice and timing of animations.
#include <algorithm>
#include <cmath>

#include "ai/ai_parameters.h"
#include "core/errors.h"
#include "core/random.h"
#include "rpg/item.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "units/unit_specific.h"
#include "world/animation_database.h"
#include "world/map_object_kinds.h"
#include "models/model_services.h"
#include "world/world.h"

namespace {

constexpr int32_t kEffectSilence = 32;
constexpr int32_t kQuickKindWand = 5;
constexpr int32_t kQuickKindScroll = 8;

// An item's durability, rounded to the nearest integer.
int32_t RoundedDurability(const CItem& item) { return static_cast<int32_t>(std::nearbyint(item.GetDurability())); }

// Bounds check for the fixed slot arrays: the length N is deduced from the array, and an index
// outside it gives null, just as an empty slot does.
template <size_t N>
CItem* SlotOf(CItem* const (&slots)[N], int32_t slot) {
    return slot >= 0 && slot < static_cast<int32_t>(N) ? slots[slot] : nullptr;
}

// An empty slot is written as id -1, so the id arrays keep one entry per slot.
int32_t IdOf(const CItem* item) { return item ? static_cast<int32_t>(item->GetItemCode()) : -1; }

} // namespace

// ---------------------------------------------------------------- slots

int32_t CUnit::AddToGroup(CItem** slots, int32_t count, CItem* item) {
    if (!item) return 0;
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i] == item) return 1;
        // The first empty slot takes the item with a reference of its own, which the matching
        // remove method gives back. A full group returns -1 and takes no reference.
        if (slots[i]) continue;
        slots[i] = item;
        item->AddRef();
        CMapObject::MarkChanged(kItemsAspect);
        return i;
    }
    return -1;
}

int32_t CUnit::AddWeapon(CItem* item) { return AddToGroup(m_weapons, kWeaponSlots, item); }
int32_t CUnit::AddQuickItem(CItem* item) { return AddToGroup(m_quickItems, kQuickSlots, item); }
int32_t CUnit::AddSpell(CItem* item) { return AddToGroup(m_spells, kSpellSlots, item); }

// Releases the slot's own reference. The slot is cleared before Release, so it never points at an
// item that the call may have destroyed. Unlike DropBrokenItems, this leaves a gap and does not
// move the later weapons down.
void CUnit::RemoveWeapon(int32_t slot) {
    if (slot < 0 || slot >= kWeaponSlots || !m_weapons[slot]) return;
    std::exchange(m_weapons[slot], nullptr)->Release();
    CMapObject::MarkChanged(kItemsAspect);
}

void CUnit::RemoveQuickItem(int32_t slot) {
    if (slot < 0 || slot >= kQuickSlots || !m_quickItems[slot]) return;
    std::exchange(m_quickItems[slot], nullptr)->Release();
    CMapObject::MarkChanged(kItemsAspect);
}

CItem* CUnit::RemoveSpell(int32_t slot) {
    if (slot < 0 || slot >= kSpellSlots || !m_spells[slot]) return nullptr;
    CItem* item = std::exchange(m_spells[slot], nullptr);
    item->Release();
    CMapObject::MarkChanged(kItemsAspect);
    return item;
}

// Only armour whose durability rounds to at least 1 is accepted, and its prototype value picks the
// slot. The displaced item is returned still carrying the reference its slot held, so the caller
// must release it. Null means either that the item was refused or that the slot was empty.
CItem* CUnit::EquipArmor(CItem* item) {
    auto* armour = dynamic_cast<CItemArmor*>(item);
    if (!armour || RoundedDurability(*armour) < 1) return nullptr;
    const int32_t slot = armour->GetPrototypeValue();
    if (slot < 0 || slot >= kArmourSlots) return nullptr;
    item->AddRef();
    CItem* previous = std::exchange(m_armour[slot], item);
    if (m_specific) m_specific->EquipArmour(IdOf(item));
    CMapObject::MarkChanged(kItemsAspect);
    return previous;
}

CItem* CUnit::GetArmor(int32_t slot) const { return SlotOf(m_armour, slot); }

// The slot's reference passes to the caller with the returned item; nothing is released here. The
// specific part is told only when the slot really held something.
CItem* CUnit::RemoveArmor(int32_t slot) {
    if (slot < 0 || slot >= kArmourSlots) return nullptr;
    CItem* item = std::exchange(m_armour[slot], nullptr);
    if (item && m_specific) m_specific->UnequipArmour(slot);
    CMapObject::MarkChanged(kItemsAspect);
    CMapObject::MarkChanged(kStatsAspect);
    return item;
}

void CUnit::AddToBackpack(CItem* item) {
    if (!item) return;
    item->AddRef();
    m_backpack.push_back(item);
    CMapObject::MarkChanged(kItemsAspect);
}

// Returns how many items remain, also when the index is out of range and nothing was removed.
// Later items move down by one, so indices a caller kept past this one are stale.
int32_t CUnit::RemoveFromBackpack(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(m_backpack.size())) {
        if (CItem* item = m_backpack[static_cast<size_t>(index)]) item->Release();
        m_backpack.erase(m_backpack.begin() + index);
    }
    return static_cast<int32_t>(m_backpack.size());
}

// Takes the oldest backpack item first and turns to the quick slots only when the backpack is
// empty. Either way the container's reference moves to the caller, so there is no Release here.
CItem* CUnit::TakeQuickItem() {
    if (!m_backpack.empty()) {
        CItem* item = m_backpack.front();
        m_backpack.erase(m_backpack.begin());
        CMapObject::MarkChanged(kItemsAspect);
        return item;
    }
    int32_t filled[kQuickSlots];
    int32_t count = 0;
    for (int32_t i = 0; i < kQuickSlots; ++i)
        if (m_quickItems[i]) filled[count++] = i;
    // Must come before the random pick, which would otherwise take a remainder by zero.
    if (count == 0) return nullptr;
    // Picks evenly among the filled slots, not among all slots: with slots 1 and 4 filled, count
    // is 2 and the remainder 0 or 1 selects slot 1 or slot 4.
    const int32_t slot = filled[GetRandom().Next() % static_cast<uint32_t>(count)];
    CItem* item = std::exchange(m_quickItems[slot], nullptr);
    CMapObject::MarkChanged(kItemsAspect);
    return item;
}

bool CUnit::HasFreeQuickSlot() const {
    return std::any_of(std::begin(m_quickItems), std::end(m_quickItems), [](const CItem* i) { return !i; });
}

void CUnit::RemoveAllItems() {
    const auto release = [this](CItem*& item) {
        if (!item) return;
        std::exchange(item, nullptr)->Release();
        CMapObject::MarkChanged(kItemsAspect);
    };
    for (CItem*& item : m_weapons) release(item);
    for (CItem*& item : m_quickItems) release(item);
    for (CItem*& item : m_spells) release(item);
    // Armour is handled apart from the other groups because the specific part has to be told about
    // each slot that is emptied, and because losing armour also marks the stats as changed.
    for (int32_t slot = 0; slot < kArmourSlots; ++slot) {
        CItem* item = std::exchange(m_armour[slot], nullptr);
        if (!item) continue;
        if (m_specific) m_specific->UnequipArmour(slot);
        item->Release();
        CMapObject::MarkChanged(kItemsAspect);
        CMapObject::MarkChanged(kStatsAspect);
    }
    if (m_specific) m_specific->RefreshArmour();
    for (CItem* item : m_backpack)
        if (item) item->Release();
    m_backpack.clear();
    m_backpack.shrink_to_fit();
}

// Moves worn-out armour and weapons from the unit to its player; a unit without a player keeps
// them. An item counts as broken when its durability rounds below 1: in the default rounding mode
// 0.5 rounds to 0 and is dropped, while 0.6 rounds to 1 and stays.
void CUnit::DropBrokenItems() {
    if (!m_player) return;
    std::vector<CGameObject*> dropped;
    for (int32_t slot = 0; slot < kArmourSlots; ++slot) {
        CItem* item = m_armour[slot];
        if (!item || RoundedDurability(*item) >= 1) continue;
        m_armour[slot] = nullptr;
        if (m_specific) m_specific->UnequipArmour(slot);
        CMapObject::MarkChanged(kItemsAspect);
        CMapObject::MarkChanged(kStatsAspect);
        dropped.push_back(item);
    }
    bool weaponGone = false;
    // Runs from the last slot down, so that closing a gap only moves weapons that were already
    // checked. It also means the slot reported to the player is the one the weapon had before this
    // call, as lower slots have not shifted yet.
    for (int32_t slot = kWeaponSlots - 1; slot >= 0; --slot) {
        CItem* item = m_weapons[slot];
        if (!item || RoundedDurability(*item) >= 1) continue;
        m_player->NotifyWeaponBroken(GetKey(), slot);
        dropped.push_back(item);
        // The weapons behind it move down one slot.
        for (int32_t i = slot; i + 1 < kWeaponSlots; ++i) m_weapons[i] = m_weapons[i + 1];
        m_weapons[kWeaponSlots - 1] = nullptr;
        CMapObject::MarkChanged(kModesAspect);
        weaponGone = true;
    }
    // The shift may have put another weapon, or none, under the current index, so the selection is
    // reset once after all the moves.
    if (weaponGone && m_specific) m_specific->SelectWeapon(-1);
    if (dropped.empty()) return;
    m_player->AddObjects(dropped);
    // The slots' references are dropped only after AddObjects has taken its own; releasing first
    // could destroy an item while it is being handed over.
    for (CGameObject* item : dropped) item->Release();
    CMapObject::MarkChanged(kItemsAspect);
}

CItem* CUnit::GetGroupItem(EUnitItemGroup group, int32_t slot) const {
    switch (group) {
    case EUnitItemGroup::kWeapon: return SlotOf(m_weapons, slot);
    case EUnitItemGroup::kQuickItem: return SlotOf(m_quickItems, slot);
    case EUnitItemGroup::kSpell: return SlotOf(m_spells, slot);
    case EUnitItemGroup::kArmour: return SlotOf(m_armour, slot);
    }
    return nullptr;
}

CItem* CUnit::GetSlotItem(EUnitItemGroup group, int32_t slot) const { return GetGroupItem(group, slot); }

namespace {

// A client copy reads its party's member record instead of its own slots.
CItem* MemberOrOwn(const CUnit& unit, EUnitItemGroup group, int32_t slot, bool client, IUnitPlayer* player,
                   CItem* own) {
    // On a client copy the unit's own slot is ignored even if it is filled, and without a player
    // the answer is null.
    if (!client) return own;
    return player ? player->GetMemberItem(unit.GetKey(), group, slot) : nullptr;
}

} // namespace

CItem* CUnit::GetWeapon(int32_t slot) const {
    return MemberOrOwn(*this, EUnitItemGroup::kWeapon, slot, IsClientCopy(), m_player, SlotOf(m_weapons, slot));
}

CItem* CUnit::GetQuickItem(int32_t slot) const {
    return MemberOrOwn(*this, EUnitItemGroup::kQuickItem, slot, IsClientCopy(), m_player, SlotOf(m_quickItems, slot));
}

CItem* CUnit::GetSpellItem(int32_t slot) const {
    return MemberOrOwn(*this, EUnitItemGroup::kSpell, slot, IsClientCopy(), m_player, SlotOf(m_spells, slot));
}

CSpell* CUnit::GetSpell(int32_t slot) const {
    CItem* item = GetSpellItem(slot);
    return item ? item->GetSpell() : nullptr;
}

// Falls back to the natural attack when the current slot is empty, out of range or holds something
// that is not a weapon. The item comes through GetWeapon, so a client copy uses the party's
// record.
int32_t CUnit::GetCurrentWeaponKind() const {
    if (const auto* weapon = dynamic_cast<const CItemWeapon*>(GetWeapon(m_currentWeapon)))
        return weapon->GetPrototypeValue();
    return m_summary.naturalAttackKind;
}

// Weapon ids come first and armour ids follow from index kWeaponSlots; SendItemIds splits the
// array at the same point. The two slot counts together must not exceed 11. The unit's own slots
// are read, not the party's record.
void CUnit::GetItemIds(int32_t (&ids)[11]) const {
    for (int32_t i = 0; i < kWeaponSlots; ++i) ids[i] = IdOf(m_weapons[i]);
    for (int32_t i = 0; i < kArmourSlots; ++i) ids[kWeaponSlots + i] = IdOf(m_armour[i]);
}

void CUnit::SendItemIds() {
    if (!m_specific) return;
    int32_t ids[11];
    GetItemIds(ids);
    m_specific->SetArmor(ids + kWeaponSlots, kArmourSlots);
    m_specific->SetWeapons(ids, kWeaponSlots);
}

// Replaces the contents of the list with the items from all groups and the backpack, skipping
// empty slots. No references are added, so the pointers last only as long as something else holds
// the items.
void CUnit::CollectItems(std::vector<CItem*>& out) const {
    out.clear();
    const auto add = [&out](CItem* item) {
        if (item) out.push_back(item);
    };
    for (CItem* item : m_weapons) add(item);
    for (CItem* item : m_armour) add(item);
    for (CItem* item : m_quickItems) add(item);
    for (CItem* item : m_spells) add(item);
    for (CItem* item : m_backpack) add(item);
}

// Counts the equipped, quick and spell slots; backpack items add nothing.
float CUnit::GetCarriedWeight() const {
    float weight = 0.0f;
    const auto add = [&weight](const CItem* item) {
        if (item) weight += item->GetWeight();
    };
    for (const CItem* item : m_weapons) add(item);
    for (const CItem* item : m_quickItems) add(item);
    for (const CItem* item : m_spells) add(item);
    for (const CItem* item : m_armour) add(item);
    return weight;
}

// Returns 0 when the spell can be cast, 1 for too little mana, 3 for no spell in the slot and 4
// while the silencing effect is active. The cost is scaled by the stat factor: a cost of 20 with
// factor 1.5 needs 30 mana, so 29 gives 1 and 30 gives 0.
int32_t CUnit::CanCastFromSlot(int32_t slot) const {
    const CSpell* spell = slot >= 0 && slot < kSpellSlots ? GetSpell(slot) : nullptr;
    if (!spell) return 3;
    if (HasEffect(kEffectSilence)) return 4;
    const float cost = spell->GetCost() * m_summary.GetStatFactor();
    return static_cast<float>(GetSummary().mana) < cost ? 1 : 0;
}

// Uses the same codes as CanCastFromSlot. A scroll is usable without looking at its spell or
// charge; a wand needs a spell and a refill value that covers the unscaled cost. Other kinds give
// 3.
int32_t CUnit::CanUseQuickItem(int32_t slot) const {
    const CItem* item = GetQuickItem(slot);
    if (!item || item->GetClassId() != kItemQuickClassId) return 3;
    const int32_t kind = item->GetPrototypeKind();
    if (kind == kQuickKindScroll) return 0;
    if (kind != kQuickKindWand) return 3;
    const CSpell* spell = item->GetSpell();
    return !spell || item->GetRefillValue() < spell->GetCost() ? 1 : 0;
}

// ---------------------------------------------------------------- speeds and heights

void CUnit::GetMoveSpeeds(float& move, float& turn) const {
    // A stored speed of 255 stands for 10, and a stored factor of 255 for 2. So moveSpeed 51 gives
    // a base of 2, and with a factor of 255 the result is 4.
    const float base = static_cast<float>(m_summary.moveSpeed) / 25.5f;
    const auto factor = [this](int i) { return static_cast<float>(m_summary.speedFactors[static_cast<size_t>(i)]) * 2.0f / 255.0f; };
    switch (m_moveMode) {
    case kLie: move = turn = base * factor(3); break;
    case kCrawl: move = turn = base * factor(2); break;
    case kRun: move = turn = base * factor(0); break;
    case kWalk:
    case kRest:
        // Walking and resting units turn at the running rate although they move at the walking
        // one; in the other modes both speeds start out equal.
        move = base * factor(1);
        turn = base * factor(0);
        break;
    default: move = turn = base; break;
    }
    turn *= g_AIParameters.rotateSpeedMult;
}

// The movement half of GetMoveSpeeds for a mode given by the caller instead of the current one.
// Both hold the same scaling and factor order, so a change to one belongs in the other too.
float CUnit::GetModeSpeedFor(int32_t mode) const {
    const float base = static_cast<float>(m_summary.moveSpeed) / 25.5f;
    const auto factor = [this](int i) { return static_cast<float>(m_summary.speedFactors[static_cast<size_t>(i)]) * 2.0f / 255.0f; };
    switch (mode) {
    case kLie: return base * factor(3);
    case kCrawl: return base * factor(2);
    case kRun: return base * factor(0);
    case kWalk:
    case kRest: return base * factor(1);
    default: return base;
    }
}

float CUnit::GetBaseEyeHeight() const {
    if ((GetBoundsFlags() & kBoxValid) != 0) return 1.8f * GetBoxMax().z;
    return 0.7f * GetBoundingRadius() + GetBoundsCentre().z;
}

float CUnit::GetEyeHeight() const {
    const float height = GetBaseEyeHeight();
    // Death is tested together with lying and before crawling, so a unit that died while crawling
    // gets the low value. A base height of 1.8 becomes 0.36 here and 1.26 when crawling.
    if (m_moveMode == kLie || IsDead()) return height * 0.2f;
    if (m_moveMode == kCrawl) return height * 0.7f;
    return height;
}

float CUnit::GetGroundHeightAt(float x, float y) {
    CWorld* world = GetWorld();
    if (!world) return 0.0f;
    if (!IsFloating()) return world->GetGroundHeight(x, y);
    // For a floating unit the height is measured from the surface: the server adds the z of the
    // position, any other world adds m_heightOffset.
    return world->GetSurfaceHeight(x, y) + (world->IsServer() ? Position().z : m_heightOffset);
}

CVector CUnit::GetTopPosition() {
    const CVector& p = Position();
    return CVector(p.x, p.y, GetGroundHeightAt(p.x, p.y) + GetEyeHeight());
}

void CUnit::UpdateMotionValues() {
    if (m_specific) m_specific->ComputeSenseFactors();
    // Without a server part there is no parameter record to read, so fixed values are used: class
    // 0 for floating units, 3 for the rest, and a radius of 0.75. m_bodyRadius is left as it was.
    if (!m_specific || m_specific->GetClassId() != CUnitSpecific::kServerClassId) {
        m_movementClass = IsFloating() ? 0 : 3;
        m_radius = 0.75f;
        return;
    }
    // The server part keeps the parameter record with the movement classes it
    // computed; they are read as unsigned 16-bit values.
    if (const CUnitStats* stats = m_specific->GetStats()) {
        const int16_t moveClass = m_moveMode == kLie     ? stats->lieMoveClass
                                  : m_moveMode == kCrawl ? stats->crawlMoveClass
                                                         : stats->standMoveClass;
        m_movementClass = static_cast<uint16_t>(moveClass);
    }
    // The radii follow the wider horizontal side of the box. With box maxima 0.6 and 0.5, g is
    // 0.54, m_radius 0.59 and m_bodyRadius 0.74 for a unit with a player or 0.54 without;
    // m_bodyRadius is capped at 2.
    const float g = 0.9f * std::max(GetBoxMax().x, GetBoxMax().y);
    m_radius = g + 0.05f;
    m_bodyRadius = std::min(2.0f, g + (m_player ? 0.2f : 0.0f));
    const CUnitPrototype* prototype = GetPrototype();
    // Units of movement class 0 that fly higher than 1.5 get an almost zero body radius, replacing
    // the one computed above.
    if (m_movementClass == 0 && prototype && prototype->flightHeight > 1.5f) m_bodyRadius = 0.01f;
}

// ---------------------------------------------------------------- reach and placement

float CUnit::GetRangeLimit(float value) const {
    // Without a player a value of 5 gives 25. With a player and the range flag set, the value is
    // first capped at 10, so the limit never exceeds 40; without the flag the limit is so large
    // that it hardly restricts anything.
    if (!m_player) return value * 3.0f + 10.0f;
    if ((GetFlags() & kRangeLimit) != 0) return std::min(value, 10.0f) * 3.0f + 10.0f;
    return 1000000.0f;
}

// The reach is the horizontal length of the body node's offset, with the chest node as second
// choice. A model with neither gives 0.
float CUnit::GetBodyReach() const {
    int32_t node = FindNodeIndex("bd");
    if (node < 0) node = FindNodeIndex("chest");
    if (node < 0 || node >= static_cast<int32_t>(GetNodes().size())) return 0.0f;
    const CNodeRecord& record = GetNodes()[static_cast<size_t>(node)];
    float reach = std::hypot(record.offset.x, record.offset.y);
    if (GetTypeCode() == kMonster && GetModelName() == "unmosp") reach *= 2.0f;
    return reach;
}

// Tries the hand part of a human first, then the specific part's hand offset turned by the unit's
// orientation, and last the centre of the bounds, which is added without rotation.
CVector CUnit::GetHandPosition() {
    if (GetTypeCode() == kHuman) {
        if (IFigure* hand = FindPartByPrefix("rh3")) return GetPartPosition(hand);
    }
    CVector offset;
    if (m_specific && m_specific->GetHandOffset(offset)) return Position() + Orientation().Rotate(offset);
    return Position() + GetBoundsCentre();
}

bool CUnit::IsBehind(const CMapObject& target) const {
    if (!m_player) return false;
    const int32_t kind = GetCurrentWeaponKind();
    if (kind == 5 || kind == 6) return false;
    const CQuaternion& q = target.Orientation();
    // The target's local y axis in world space, which is the second column of its rotation matrix.
    const CVector axis(2.0f * (q.x * q.y - q.w * q.z), q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z,
                       2.0f * (q.y * q.z + q.w * q.x));
    CVector toTarget = target.Position() - Position();
    const float length = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
    if (length == 0.0f) return false;
    toTarget = toTarget * (1.0f / length);
    // True when the direction to the target lies more than 120 degrees from that axis, so the unit
    // stands within 60 degrees of the target's +y side. With an unrotated target at the origin, a
    // unit at (0, 1, 0) gives -1 and passes, and one at (0, -1, 0) gives 1 and fails.
    return axis.x * toTarget.x + axis.y * toTarget.y + axis.z * toTarget.z < -0.5f;
}

// ---------------------------------------------------------------- animation

const CAnimationEntry* CUnit::ChooseAnimation(uint32_t key, bool fallback) {
    if (!IsLivingMobKind(GetTypeCode())) return nullptr;
    if (const CAnimationEntry* entry = FindAnimationEntryByRequest(key)) return entry;
    const uint32_t plain = key & ~0x7FFFu;
    if (const CAnimationEntry* entry = FindAnimationEntryByRequest(plain)) return entry;
    // Only keys whose bits 15 to 17 hold the value 1 get the two extra tries, with that field set
    // to 0 and then to 2.
    if ((key & 0x38000u) == 0x8000u) {
        const uint32_t base = key & ~0x3FFFFu;
        if (const CAnimationEntry* entry = FindAnimationEntryByRequest(base)) return entry;
        if (const CAnimationEntry* entry = FindAnimationEntryByRequest(base | 0x10000u)) return entry;
    }
    return fallback ? FindAnimationEntryById(key) : nullptr;
}

const CAnimationEntry* CUnit::GetUnitAnimationEntry(int32_t index) {
    const CAnimationEntry* entry = GetAnimationEntry(index);
    if (!entry) TraceWarning("Can't find animation entry index\n %i\n for \"%s\".\n", index, GetModelName().c_str());
    return entry;
}

// The kind held in the entry's key selects the unit's own speed. Kind 9 uses a global setting for
// humans, and kinds not listed play at 1.
float CUnit::GetAnimationSpeed(const CAnimationEntry& entry) const {
    switch (CAnimationEntry::Kind(entry.key)) {
    case 1: return m_animationSpeeds[5];
    case 2: return m_animationSpeeds[0];
    case 3: return m_animationSpeeds[1];
    case 7: return m_animationSpeeds[3];
    case 8: return m_animationSpeeds[2];
    case 9: return GetTypeCode() == kHuman ? g_AIParameters.humanCrossAnimationSpeed : m_animationSpeeds[4];
    default: return 1.0f;
    }
}

// How much the current scale changes the animation speed factor relative to the base scale. A base
// factor of 0 gives 1 instead of a division by zero.
float CUnit::GetScaleRatio() {
    const float base = GetAnimationSpeedFactor(GetBaseScale().z);
    return base != 0.0f ? GetAnimationSpeedFactor(GetScale().z) / base : 1.0f;
}

// Where the body lies after a death animation that carries it away from the unit's position.
// Living units, animations of a kind other than 7 and entries without a listed direction give the
// plain position.
CVector CUnit::GetDeadPosition() {
    const CVector position = Position();
    if (!IsDead()) return position;
    const CAnimationEntry* entry = GetAnimationEntry(m_animationCodes[0]);
    if (!entry) {
        TraceWarning("Can't find animation entry index\n %i\n for \"%s\".\n", m_animationCodes[0],
                     GetModelName().c_str());
        return position;
    }
    if (CAnimationEntry::Kind(entry->key) != 7) return position;
    const CQuaternion& q = Orientation();
    const CVector xAxis(q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z, 2.0f * (q.x * q.y + q.w * q.z),
                        2.0f * (q.x * q.z - q.w * q.y));
    const CVector yAxis(2.0f * (q.x * q.y - q.w * q.z), q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z,
                        2.0f * (q.y * q.z + q.w * q.x));
    CVector moved = position;
    // Bits 22 to 24 name the direction of the fall along the unit's own axes, and the box maximum
    // on that axis is the distance. For an unrotated unit at (10, 10, 0) with a y maximum of 1,
    // 0x400000 gives (10, 9, 0).
    switch (entry->flags & 0x1C00000u) {
    case 0x400000u: moved = position - yAxis * GetBoxMax().y; break;
    case 0x800000u: moved = position + yAxis * GetBoxMax().y; break;
    case 0xC00000u: moved = position + xAxis * GetBoxMax().x; break;
    case 0x1000000u: moved = position - xAxis * GetBoxMax().x; break;
    default: return position;
    }
    IUnitWorld* services = GetUnitWorld();
    // A shifted point that the world refuses is dropped for the original position; with no world
    // services to ask, the shifted point is used.
    return !services || services->AcceptsDeadPosition(moved) ? moved : position;
}
