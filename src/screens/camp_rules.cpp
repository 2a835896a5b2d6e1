/*
 * Decides which items may enter the camp's trade, repair and construction lists, quotes what the
 * waiting deal costs and carries it out. Move fills the seven working lists once IsUsable agrees,
 * GetInfo prices them, Accept settles them against the party's money, and Cancel sends their
 * content back. For the constructors GetInfo also rebuilds the preview item and the take-apart
 * flag, which Accept depends on, so Accept calls it first. Init must run before any of this, and
 * Release hands waiting items back before it destroys the lists. A mark on pieces borrowed from
 * the trader decides both their price and the list they return to.
 */
#include "screens/camp_rules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/text_compare.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_container.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"
#include "screens/inventory_screen.h"
#include "ui/interface3d.h"

namespace {

// The mark sits on the item's picture record, so a null item, an item without a record and a
// record of another type all count as unmarked, which means the party owns the piece.
bool CarriesTraderMark(const CItem* item) {
    const auto* record = item ? dynamic_cast<const CPictureCacheEntry*>(item->GetPictureRecord()) : nullptr;
    return record && record->traderMark != 0;
}

// This test splits the two trade modes: spell trade takes what passes it, item trade takes what
// fails it, so no item fits both.
bool IsSpellGoods(const CItem* item) {
    return IsSpellItem(item) || IsPrototypeInstruction(item) || IsModifierInstruction(item);
}

// Anything but a weapon or armor is refused whatever its durability, and so is a piece already at
// its maximum.
bool NeedsRepair(const CItem* item) {
    return item && (item->GetTypeTag() == kTagWeapon || item->GetTypeTag() == kTagArmor) &&
           item->GetMaxDurability() > item->GetDurability();
}

void Mend(CItem& item) { item.SetDurability(item.GetMaxDurability()); }

// Rune kinds below this must be allowed by the spell's prototype.
constexpr uint32_t kAllowedRuneKinds = 5;
// The names of the things a made spell or item is taken apart into.
constexpr const char* kSpellPrototypeName = "prototype";
constexpr const char* kRuneName = "rune";
constexpr const char* kMaterialName = "material";
constexpr const char* kSpellContainerName = "spell container";

// The developer's renewed assortment holds this much of every material.
constexpr int32_t kRenewedMaterialCount = 20;

// Both texts are lowered as copies, so the arguments stay as they are. The step through unsigned
// char is needed because tolower is undefined for negative char values.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    const auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

// An item that is not loot gives -1, which the callers below must test before they turn the index
// into a size_t.
int32_t ReferencedIndex(const CItem& item) {
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    return loot ? loot->GetReferencedIndex() : -1;
}

// The sign is tested before the cast, since -1 as a size_t would become a huge table index. Null
// means that the item names no prototype.
const CSpellPrototype* InstructionPrototype(const CItem& item) {
    const int32_t index = ReferencedIndex(item);
    return index < 0 ? nullptr : GetSpellDatabase().Prototypes().GetAt(static_cast<size_t>(index));
}

// The index counts table rows from 0, while a spell's rune string holds the same number plus one,
// as DeconstructSpell shows.
const CRuneRecord* InstructionRune(const CItem& item) {
    const int32_t index = ReferencedIndex(item);
    return index < 0 ? nullptr : GetSpellDatabase().Runes().GetAt(static_cast<size_t>(index));
}

// The material of a material item or of a made item, by its item code.
const CItemMaterial* MaterialOf(const CItem& item) { return GetItemDatabase().ResolveMaterial(item.GetItemCode()); }

// A freshly made object that nobody took goes back to its manager.
template <class T>
void GiveBackUnheld(T* object) {
    // A null object or one with a holder is left alone. Otherwise the count goes from 0 to 1 and
    // back to 0, so the normal Release path disposes of it.
    if (!object || object->GetRefCount() != 0) return;
    object->AddRef();
    object->Release();
}

// A new item of the list's managers by name (nothing when the items database
// does not know the name: making it would end the program).
CItem* MakeNamed(CParty& list, const std::string& name) {
    // The database is asked for the part before the first dot: "material.x" is checked as
    // "material". Without a dot, find gives npos and substr keeps the whole name.
    const std::string prototype = name.substr(0, name.find('.'));
    if (!FindLootPrototype(prototype) && !FindItemPrototype(prototype)) return nullptr;
    CItemManager* items = list.GetItemManager();
    return items ? items->CreateItem(name) : nullptr;
}

// Puts a made item into the list (its own copy) and lets the made one go.
bool PutMade(CParty& list, CItem* made) {
    // Null is accepted, so a failed MakeNamed or MakeSpellItem can be passed straight in. The
    // reference held here keeps the item alive during AddItem; after the Release callers must not
    // touch it again.
    if (!made) return false;
    made->AddRef();
    const bool added = list.AddItem(made, true, false) != nullptr;
    made->Release();
    return added;
}

// A spell item of the "spell container" prototype holding the spell.
CItem* MakeSpellItem(CParty& list, CSpell* spell) {
    // When this returns null the spell has not been attached to anything, and the caller still has
    // to dispose of it, as PreviewSpell and DeconstructItem do with GiveBackUnheld.
    CItemManager* items = list.GetItemManager();
    const int64_t container = GetItemDatabase().QuickItems().FindIndex(kSpellContainerName);
    if (!items || !spell || container < 0) return nullptr;
    CItem* item = items->CreateItemOfType(kTagSpellItem, static_cast<int32_t>(container), 0, -1);
    if (item) item->SetSpell(spell);
    return item;
}

} // namespace

// The two maxima are found separately, so the best skill and the best power may come from
// different members. An empty party gives 0 for both.
void GetPartyBest(const CParty& party, int32_t school, int32_t& bestSkill, int32_t& bestPower) {
    bestSkill = 0;
    bestPower = 0;
    // The first member's values replace the starting zeros outright. With max alone, a party whose
    // values are all negative would be reported as 0.
    bool first = true;
    for (const CPartyMember& member : party.Members()) {
        const auto skill = static_cast<int32_t>(std::lround(member.stats.GetSkill(school)));
        const float factor = member.stats.GetStatFactor();
        // A zero, negative or non-finite factor gives 0 points instead of a meaningless division.
        const float points = factor > 0.0f && std::isfinite(factor) ? member.stats.GetPower() / factor : 0.0f;
        // The upper bound is the largest float below 2^31. The int32 maximum itself would round up
        // to 2147483648 as a float, and the cast would then be out of range. The cast cuts the
        // fraction, so 12.9 points become 12, whereas skill above is rounded.
        const auto power = static_cast<int32_t>(std::clamp(points, -2147483648.0f, 2147483520.0f));
        bestSkill = first ? skill : std::max(bestSkill, skill);
        bestPower = first ? power : std::max(bestPower, power);
        first = false;
    }
}

// The text shows the change to the party's money, so the sign is turned round: a cost of 150 gives
// "-150" and a cost of -40 gives "+40". Zero is handled apart because the format would print it as
// "+0".
std::string FormatCampCost(int32_t cost) {
    if (cost == 0) return "0";
    char text[24];
    // The value is widened before it is negated, since the negative of the smallest int32 does not
    // fit in an int32.
    std::snprintf(text, sizeof text, "%+lld", -static_cast<long long>(cost));

    return text;
}

CCampRules::CCampRules() = default;

CCampRules::~CCampRules() { Release(); }

// The old state is released first, while the previous screen and party are still set, because
// waiting items go back through them. The three pointers are borrowed and are used again by
// Release, so they must stay valid until then.
void CCampRules::Init(CInventoryScreen* screen, CParty* party, CTrader* trader, bool constructorsOff) {
    Release();
    m_screen = screen;
    m_party = party;
    m_trader = trader;
    m_constructorsOff = constructorsOff;
    // The factors are copied, so GetPrice also works without a trader, but a later change to the
    // trader's factors is not seen until the next Init.
    m_factors = trader ? trader->priceFactors : CTrader::PriceFactors{};
    for (CParty* list : {&m_spellBuy, &m_spellSell, &m_spellConstructor, &m_itemBuy, &m_itemSell, &m_itemConstructor,
                         &m_repair})
        list->Create();
    m_created = true;
}

// The order matters: items go home while the lists still exist, and the previews, made by the
// constructor lists' managers, are let go before those lists are destroyed. Clearing m_created
// makes a second call do nothing.
void CCampRules::Release() {
    if (!m_created) return;
    ReturnAll();
    ReleasePreviews();
    for (CParty* list : {&m_spellBuy, &m_spellSell, &m_spellConstructor, &m_itemBuy, &m_itemSell, &m_itemConstructor,
                         &m_repair})
        list->Destroy();
    m_created = false;
}

// Both getters give null when there is no trader, and callers test for that before moving
// anything.
CParty* CCampRules::TraderSpells() const { return m_trader ? &m_trader->spellParty : nullptr; }
CParty* CCampRules::TraderItems() const { return m_trader ? &m_trader->goodsParty : nullptr; }

int32_t CCampRules::GetPrice(const CItem& item, int32_t priceKind) const {
    return GetTradePrice(m_factors, item, priceKind);
}

// The trade and repair modes ignore the panel, so an item already in a working list passes the
// same test when it is moved back. The constructor modes do look at it: anything inside the
// constructor may come out, while new pieces must fit what is already there.
bool CCampRules::IsUsable(int32_t mode, const CItem* item, int32_t panelCode) const {
    if (!item) return false;
    switch (mode) {
        case kCampSpellTrade: return IsSpellGoods(item);
        case kCampItemTrade: return item->GetTypeTag() != kTagQuest && !IsSpellGoods(item);
        case kCampRepair: return NeedsRepair(item);
        case kCampSpellConstructor:
            if (panelCode == kPanelSpellConstructor) return true;
            return (panelCode == kPanelInventory || panelCode == kPanelTraderSpells) && SpellConstructorTakes(*item);
        case kCampItemConstructor:
            if (panelCode == kPanelItemConstructor) return true;
            return (panelCode == kPanelInventory || panelCode == kPanelTraderItems) && ItemConstructorTakes(*item);
        default: return false;
    }
}

// The results are cleared first, so without a screen the party counts as having no skill and no
// power.
void CCampRules::PartyBest(int32_t school, int32_t& skill, int32_t& power) const {
    skill = power = 0;
    if (m_screen) m_screen->GetPartyBest(school, skill, power);
}

// The list has to be filled in order. A ready spell or a prototype goes into an empty list only,
// and a rune needs a prototype before it and is refused next to a ready spell. Each addition is
// also measured against the party's best skill and power for the prototype's school.
bool CCampRules::SpellConstructorTakes(const CItem& item) const {
    const std::vector<CItem*>& list = m_spellConstructor.Inventory();
    if (IsSpellItem(&item)) return list.empty();
    if (IsPrototypeInstruction(&item)) {
        const CSpellPrototype* prototype = InstructionPrototype(item);
        if (!list.empty() || !prototype) return false;
        int32_t skill = 0, power = 0;
        PartyBest(prototype->school, skill, power);
        return power >= static_cast<int64_t>(prototype->baseCost) && skill >= prototype->baseLevel;
    }
    if (!IsModifierInstruction(&item)) return false;
    const CRuneRecord* rune = InstructionRune(item);
    const CSpellPrototype* prototype = nullptr;
    int64_t runes = 0, skillNeeded = 0;
    double powerNeeded = 0.0;
    for (const CItem* entry : list) {
        if (IsSpellItem(entry)) return false;
        if (IsPrototypeInstruction(entry)) prototype = InstructionPrototype(*entry);
        if (!IsModifierInstruction(entry)) continue;
        // A stack counts once per piece, and a count of zero or less still counts as one rune. The
        // level and cost sums below use the same rule, so the totals stay in step.
        runes += std::max(1, entry->GetCount());
        if (const CRuneRecord* r = InstructionRune(*entry)) {
            skillNeeded += int64_t{r->level} * std::max(1, entry->GetCount());
            powerNeeded += double{r->cost} * std::max(1, entry->GetCount());
        }
    }
    // The count covers the runes already in the list, so one below kMaxRunes still leaves room for
    // this one.
    if (!rune || !prototype || runes >= CSpell::kMaxRunes) return false;
    // A rune of kind 4 needs a nonzero allowance, while one of kind 5 passes without a look.
    // Testing the kind first also keeps higher kinds from being used as an index into the
    // allowances.
    if (rune->classNumber < kAllowedRuneKinds && prototype->runeAllowances[rune->classNumber] == 0) return false;
    int32_t skill = 0, power = 0;
    PartyBest(prototype->school, skill, power);
    // The new rune is added to what the list needs already. With a prototype of level 3, a stack
    // of two level 1 runes and a new level 2 rune, the skill needed is 2 + 3 + 2 = 7.
    skillNeeded += int64_t{prototype->baseLevel} + rune->level;
    powerNeeded += double{prototype->baseCost} + rune->cost;
    // The party's power is a whole number, so the fraction of the cost is dropped: 12.7 asks for
    // 12. PreviewSpell applies the same cut to the finished spell.
    return skill >= skillNeeded && power >= std::trunc(powerNeeded);
}

// Here too the order is fixed: a shape or a ready item into an empty list, then units of one
// material, and a spell only once those parts make up a complete item.
bool CCampRules::ItemConstructorTakes(const CItem& item) const {
    const std::vector<CItem*>& list = m_itemConstructor.Inventory();
    if (IsShapeInstruction(&item) || IsWeaponArmorOrWand(&item)) return list.empty();
    if (IsMaterialItem(&item)) {
        const CItemPrototype* shape = nullptr;
        const CItemMaterial* present = nullptr;
        int64_t units = 0;
        for (const CItem* entry : list) {
            if (IsWeaponArmorOrWand(entry)) return false;
            if (const CItemPrototype* p = GetShapePrototype(entry)) shape = p;
            if (IsMaterialItem(entry)) {
                present = MaterialOf(*entry);
                units += std::max(1, entry->GetCount());
            }
        }
        const CItemMaterial* material = MaterialOf(item);
        if (!shape || !material) return false;
        // The first unit needs the right kind only. Later units must be the very same material,
        // and a shape that needs 3 takes another at 1 or 2 units and refuses it at 3.
        if (units == 0) return SameTextNoCase(material->materialKind, shape->materialKind);
        return material == present && units < int64_t{shape->materialAmount};
    }
    if (IsSpellItem(&item)) {
        const CSpell* spell = item.GetSpell();
        // This is the preview as last built, so it must be up to date; Move refreshes it just
        // before asking. Null means the parts do not make an item yet, and then no spell is taken.
        const CItem* made = m_madeItem;
        if (!made || !spell) return false;
        for (const CItem* entry : list)
            if (IsSpellItem(entry)) return false;
        // A quick item takes a spell without a trigger rune, a weapon or armor does not. After
        // that the item's capacity must cover the spell's level and its refill maximum the spell's
        // cost.
        if (made->GetTypeTag() != kTagQuick && !spell->HasTriggerRune()) return false;
        return made->GetSpellCapacity() >= spell->GetLevel() && made->GetRefillMaximum() >= spell->GetCost();
    }
    return false;
}

// The panel tells where the item is now and the mode tells where it should go. The result is the
// entry at the destination, or null when nothing was moved.
CItem* CCampRules::Move(int32_t mode, CItem* item, int32_t panelCode) {
    if (!m_screen || !m_party) return nullptr;
    // A spell goes onto the item the constructor's content makes now.
    if (mode == kCampItemConstructor && IsSpellItem(item) && panelCode != kPanelItemConstructor) PreviewItem();
    if (!IsUsable(mode, item, panelCode)) return nullptr;
    CParty* spells = TraderSpells();
    CParty* goods = TraderItems();
    const bool shift = m_screen->GetInterface() && m_screen->GetInterface()->IsShiftDown();
    // Into the item constructor: one unit; a material with Shift one unit
    // after another while the constructor takes it.
    const auto intoItemConstructor = [&](CParty& source, bool mark) -> CItem* {
        CItem* entry = nullptr;
        const int32_t units = IsMaterialItem(item) && shift ? std::max(1, item->GetCount()) : 1;
        for (int32_t n = 0; n < units; ++n) {
            // Each further unit is checked again because the one before it changed the
            // constructor's content. With Shift, a stack of 10 and a shape that needs 4, four
            // units go in and the fifth is refused. The first unit was checked above.
            if (n > 0 && !IsUsable(mode, item, panelCode)) break;
            // This is read before the move, so the loop can stop after the final unit without
            // touching the item again.
            const bool last = item->GetCount() <= 1;
            CItem* moved = m_screen->MoveItem(item, m_itemConstructor, source, 0, false, mark);
            if (!moved) break;
            entry = moved;
            if (last) break;
        }
        return entry;
    };
    switch (panelCode) {
        case kPanelInventory:
            if (mode == kCampSpellTrade) return m_screen->MoveItem(item, m_spellSell, *m_party, kTradeCapacity, true, false);
            if (mode == kCampItemTrade) return m_screen->MoveItem(item, m_itemSell, *m_party, kTradeCapacity, true, false);
            if (mode == kCampRepair) return m_screen->MoveItem(item, m_repair, *m_party, kRepairCapacity, true, false);
            if (mode == kCampSpellConstructor)
                return m_screen->MoveItem(item, m_spellConstructor, *m_party, 0, false, false);
            if (mode == kCampItemConstructor) return intoItemConstructor(*m_party, false);
            return nullptr;
        case kPanelTraderSpells:
            if (mode == kCampSpellTrade && spells)
                return m_screen->MoveItem(item, m_spellBuy, *spells, kTradeCapacity, true, false);
            // The final argument asks for the trader's mark on the piece. GetConstructorInfo then
            // adds its buying price, and ReturnToOwner sends it back to the trader rather than to
            // the party.
            if (mode == kCampSpellConstructor && spells)
                return m_screen->MoveItem(item, m_spellConstructor, *spells, 0, false, true);
            return nullptr;
        case kPanelTraderItems:
            if (mode == kCampItemTrade && goods)
                return m_screen->MoveItem(item, m_itemBuy, *goods, kTradeCapacity, true, false);
            if (mode == kCampItemConstructor && goods) return intoItemConstructor(*goods, true);
            return nullptr;
        case kPanelSpellConstructor: {
            if (mode != kCampSpellConstructor) return nullptr;
            // A rune can leave by itself. Taking out the prototype or a ready spell empties the
            // whole list, since runes have no place there without a prototype.
            if (IsModifierInstruction(item)) return ReturnToOwner(item, m_spellConstructor, spells, shift);
            ReturnList(m_spellConstructor, spells);
            // ReturnList reports no entry, so the last item of the party's inventory is given
            // instead, or null when the party has none.
            return m_party->Inventory().empty() ? nullptr : m_party->Inventory().back();
        }
        case kPanelItemConstructor: {
            if (mode != kCampItemConstructor) return nullptr;
            if (IsSpellItem(item)) return ReturnToOwner(item, m_itemConstructor, goods, shift);
            if (IsMaterialItem(item)) {
                CItem* entry = nullptr;
                if (shift) {
                    // The walk goes from the end because each return takes an entry out of this
                    // same list; the lower positions stay valid.
                    for (size_t i = m_itemConstructor.Inventory().size(); i-- > 0;) {
                        CItem* unit = m_itemConstructor.Inventory()[i];
                        if (IsMaterialItem(unit)) entry = ReturnToOwner(unit, m_itemConstructor, goods, true);
                    }
                } else {
                    entry = ReturnToOwner(item, m_itemConstructor, goods, false);
                }
                // The spell went onto the item that no longer comes together.
                for (CItem* unit : m_itemConstructor.Inventory())
                    if (IsSpellItem(unit)) {
                        ReturnToOwner(unit, m_itemConstructor, goods, true);
                        // The return has just changed the list this loop walks, so it must stop
                        // here. The constructor takes one spell at most, so none is left behind.
                        break;
                    }
                return entry;
            }
            ReturnList(m_itemConstructor, goods);
            return m_party->Inventory().empty() ? nullptr : m_party->Inventory().back();
        }
        case kPanelSpellTrade:
        case kPanelItemTrade: {
            // One panel shows both halves of a deal, so the list that holds the item tells its
            // owner: an item being bought goes back to the trader, one being sold goes back to the
            // party.
            CParty& buy = panelCode == kPanelSpellTrade ? m_spellBuy : m_itemBuy;
            CParty& sell = panelCode == kPanelSpellTrade ? m_spellSell : m_itemSell;
            CParty* trader = panelCode == kPanelSpellTrade ? spells : goods;
            for (CItem* entry : buy.Inventory())
                if (entry == item) return trader ? m_screen->MoveItem(item, *trader, buy, 0, true, false) : nullptr;
            for (CItem* entry : sell.Inventory())
                if (entry == item) return m_screen->MoveItem(item, *m_party, sell, 0, true, false);
            return nullptr;
        }
        case kPanelRepair: return m_screen->MoveItem(item, *m_party, m_repair, 0, true, false);
        default: return nullptr;
    }
}

// Unit prices are multiplied by the stack count, so 3 pieces at 20 and one at 50 give 110. Null
// entries are skipped, and unlike in the constructors a count of zero adds nothing.
int32_t CCampRules::Sum(const CParty& list, int32_t priceKind) const {
    int64_t sum = 0;
    for (const CItem* entry : list.Inventory())
        if (entry) sum += int64_t{entry->GetCount()} * GetPrice(*entry, priceKind);
    return static_cast<int32_t>(sum);
}

// A positive cost is what the party pays and a negative one is what it receives. Asking is not
// free of effects: the constructor modes rebuild the preview and the take-apart flag.
CCampRules::SInfo CCampRules::GetInfo(int32_t mode, const std::vector<CItem*>& equipment) {
    SInfo info;
    switch (mode) {
        case kCampSpellConstructor: info = GetConstructorInfo(true); break;
        case kCampItemConstructor: info = GetConstructorInfo(false); break;
        case kCampWeapons:
            if (m_trader && m_trader->goodsFlag && !m_constructorsOff) {
                int32_t cost = 0;
                for (const CItem* item : equipment)
                    if (item) cost += GetPrice(*item, CTrader::kRepair);
                // When nothing needs paying for, the info keeps its defaults and no repair is
                // offered.
                if (cost > 0) info = {"camp_repair_all", cost, true, false};
            }
            break;
        case kCampSpellTrade:
            // One side of the deal is enough. Buying for 300 and selling for 120 costs 180; buying
            // for 50 and selling for 120 gives -70, which the party earns.
            if (!m_spellBuy.Inventory().empty() || !m_spellSell.Inventory().empty())
                info = {"camp_spell_trade", Sum(m_spellBuy, CTrader::kBuySpells) - Sum(m_spellSell, CTrader::kSellSpells),
                        true, true};
            break;
        case kCampItemTrade:
            if (!m_itemBuy.Inventory().empty() || !m_itemSell.Inventory().empty())
                info = {"camp_item_trade", Sum(m_itemBuy, CTrader::kBuyGoods) - Sum(m_itemSell, CTrader::kSellGoods),
                        true, true};
            break;
        case kCampRepair:
            if (!m_repair.Inventory().empty()) info = {"camp_item_repair", Sum(m_repair, CTrader::kRepair), true, true};
            break;
        default: break;
    }
    // The money test comes last, so it covers whichever mode set the cost. It can only withdraw an
    // approval, never grant one.
    if (m_party && m_party->GetMoney() < info.cost) info.ok = false;
    return info;
}

// Each preview holds one reference taken when it was built. Setting the pointer to null keeps that
// reference from being released twice.
void CCampRules::ReleasePreviews() {
    for (CItem** made : {&m_madeSpell, &m_madeItem})
        if (*made) {
            (*made)->Release();
            *made = nullptr;
        }
}

// The list is read in one of two ways. A ready item means taking it apart, and it alone sets the
// price; otherwise the parts' prices are added up and the shape or prototype triggers the preview.
CCampRules::SInfo CCampRules::GetConstructorInfo(bool spells) {
    // This is a reference to the member itself, so after PreviewSpell or PreviewItem has run it
    // already points to the new preview.
    CItem*& made = spells ? m_madeSpell : m_madeItem;
    if (made) {
        made->Release();
        made = nullptr;
    }
    m_deconstruct = false;
    const CParty& list = spells ? m_spellConstructor : m_itemConstructor;
    const int32_t partKind = spells ? CTrader::kConstructSpell : CTrader::kConstructItem;
    const int32_t buyKind = spells ? CTrader::kBuySpells : CTrader::kBuyGoods;
    SInfo info;
    info.helpCode = spells ? 103 : 102;
    if (list.Inventory().empty()) return info;
    // Anything in the list can be cancelled, even parts that do not make a whole yet.
    info.cancel = true;
    int64_t cost = 0;
    for (CItem* item : list.Inventory()) {
        const int64_t count = std::max(1, item->GetCount());
        // Only a piece borrowed from the trader has to be bought as well; the party's own pieces
        // cost just the work.
        const int64_t bought = CarriesTraderMark(item) ? GetPrice(*item, buyKind) : 0;
        if (spells ? IsSpellItem(item) : IsWeaponArmorOrWand(item)) {
            // The cost is set here, not added to, and the loop ends, so just this item counts.
            // Work of 40 on a marked item with a buying price of 200 comes to 240.
            cost = count * (GetPrice(*item, spells ? CTrader::kDeconstructSpell : CTrader::kDeconstructItem) + bought);
            // Only what the databases can name again comes apart.
            info.ok = CanTakeApart(*item);
            m_deconstruct = true;
            info.shown = item;
            info.title = spells ? "camp_spell_deconstr" : "camp_item_deconstr";
            break;
        }
        // A prototype of the party's with work of 30 and a stack of two marked runes with work of
        // 5 and a buying price of 20 come to 30 + 2 * (5 + 20) = 80.
        cost += count * (GetPrice(*item, partKind) + bought);
        if (spells ? IsPrototypeInstruction(item) : IsShapeInstruction(item)) {
            // The preview reads the whole list by itself, so parts that come after this one are
            // included too.
            info.ok = spells ? PreviewSpell() : PreviewItem();
            // A spell beyond the party's skill or power still leaves a preview. It is then shown
            // without a title and without a price, because info.ok is false.
            info.shown = made;
            if (info.ok) info.title = spells ? "camp_spell_constr" : "camp_item_constr";
        }
    }
    // The sum is kept in 64 bits and limited to the int32 range here; an offer that cannot be
    // accepted costs 0.
    info.cost = info.ok ? static_cast<int32_t>(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX)) : 0;
    // The help code and a shown item exclude each other: help remains only while there is nothing
    // to show.
    if (info.shown) info.helpCode = 0;
    return info;
}

// The result tells whether the party is able to make the spell, not whether a preview exists. When
// only skill or power falls short, it is false and m_madeSpell is still set.
bool CCampRules::PreviewSpell() {
    if (m_madeSpell) {
        m_madeSpell->Release();
        m_madeSpell = nullptr;
    }
    const CSpellPrototype* prototype = nullptr;
    std::vector<const CRuneRecord*> runes;
    for (const CItem* item : m_spellConstructor.Inventory()) {
        if (IsPrototypeInstruction(item)) prototype = InstructionPrototype(*item);
        if (!IsModifierInstruction(item)) continue;
        const CRuneRecord* rune = InstructionRune(*item);
        // A stack is spread out so that the constructor gets one call per rune; a stack of 3 gives
        // three entries. An instruction whose rune is not found adds nothing.
        for (int32_t n = 0; rune && n < std::max(1, item->GetCount()); ++n) runes.push_back(rune);
    }
    CSpellConstructor* constructor = m_spellConstructor.GetSpellConstructor();
    CSpellManager* spells = m_spellConstructor.GetSpellManager();
    if (!prototype || !constructor || !spells) return false;
    // The constructor has the manager only for the length of this build. It is taken away again
    // before the result is tested, so the failing path clears it too.
    constructor->SetManager(spells);
    bool built = constructor->BeginConstructSpell(prototype) != 0;
    // Once a step fails, the short-circuit skips the remaining runes and the final step.
    for (const CRuneRecord* rune : runes) built = built && constructor->AddRune(rune) != 0;
    built = built && constructor->EndConstructSpell() != 0 && constructor->GetContainer();
    // The preview gets its own copy, made by the list's spell manager, rather than the spell
    // inside the constructor's container.
    CSpell* spell = built ? constructor->GetContainer()->GetSpell().Clone(*spells) : nullptr;
    constructor->SetManager(nullptr);
    if (!spell) return false;
    CItem* item = MakeSpellItem(m_spellConstructor, spell);
    if (!item) {
        // Without an item to carry it nothing holds the copy, so it has to be disposed of here.
        GiveBackUnheld(spell);
        return false;
    }
    // This reference belongs to m_madeSpell and is given up by whoever clears that member.
    item->AddRef();
    m_madeSpell = item;
    int32_t skill = 0, power = 0;
    PartyBest(prototype->school, skill, power);
    return power >= std::trunc(spell->GetCost()) && skill >= spell->GetLevel();
}

// Unlike PreviewSpell this asks nothing of the party: the result is true exactly when an item was
// built, and on failure m_madeItem stays null.
bool CCampRules::PreviewItem() {
    if (m_madeItem) {
        m_madeItem->Release();
        m_madeItem = nullptr;
    }
    CSpellManager* spells = m_itemConstructor.GetSpellManager();
    CItemManager* items = m_itemConstructor.GetItemManager();
    CItemConstructor* constructor = m_itemConstructor.GetItemConstructor();
    if (!spells || !items || !constructor) return false;
    const CItemPrototype* shape = nullptr;
    int32_t tag = 0;
    const CItemMaterial* material = nullptr;
    int64_t units = 0;
    std::vector<CSpell*> copies;
    bool mixed = false;
    for (const CItem* item : m_itemConstructor.Inventory()) {
        if (IsSpellItem(item) && item->GetSpell())
            if (CSpell* copy = item->GetSpell()->Clone(*spells)) {
                // The copies are held for the length of the build and released at the end. If no
                // item took them over, that release is what frees them.
                copy->AddRef();
                copies.push_back(copy);
            }
        // The tag filled in here tells BeginCreateItem which type of item to make, so it has to
        // come from the same entry as the shape.
        if (const CItemPrototype* p = GetShapePrototype(item, &tag)) shape = p;
        if (IsMaterialItem(item)) {
            const CItemMaterial* m = MaterialOf(*item);
            // Two different materials spoil the build even when both are of the right kind.
            if (material && m != material) mixed = true;
            material = m;
            units += std::max(1, item->GetCount());
        }
    }
    CItem* made = nullptr;
    // The amount must match exactly: 2 units for a shape that needs 3 make nothing yet. The kind
    // is compared again here and not taken on trust from the earlier check on entry.
    if (!mixed && shape && material && units == int64_t{shape->materialAmount} &&
        SameTextNoCase(material->materialKind, shape->materialKind)) {
        constructor->SetManager(items);
        constructor->BeginCreateItem(tag, -1);
        constructor->SetPrototype(shape);
        constructor->SetMaterial(material);
        for (CSpell* copy : copies) constructor->SetSpell(copy);
        made = constructor->EndCreateItem();
        if (!made) constructor->CancelCreateItem();
        constructor->SetManager(nullptr);
    }
    // This reference is the member's own. It is taken before the spell copies are released.
    if (made) made->AddRef();
    m_madeItem = made;
    for (CSpell* copy : copies) copy->Release();
    return made != nullptr;
}

// The parts are used up and the finished item takes their place. The caller must have a preview,
// since it is released without a test; clearing the reference also clears the member, so it is not
// released again later.
void CCampRules::ReplaceByPreview(CParty& list, CItem*& made) {
    while (!list.Inventory().empty()) list.RemoveItem(list.Inventory().front(), true);
    list.AddItem(made, true, false);
    made->Release();
    made = nullptr;
}

// Everything needed is looked up beforehand because the deconstructing methods remove the item
// before they make its parts. A name missing at that point would lose part of its value.
bool CCampRules::CanTakeApart(const CItem& made) {
    if (IsSpellItem(&made)) {
        const CSpell* spell = made.GetSpell();
        const CSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
        return prototype && GetSpellDatabase().Prototypes().FindIndex(prototype->name) >= 0 &&
               FindLootPrototype(kSpellPrototypeName) && FindLootPrototype(kRuneName);
    }
    if (!IsWeaponArmorOrWand(&made) || !made.GetPrototype()) return false;
    const bool quick = made.GetTypeTag() == kTagQuick;
    const char* shape = made.GetTypeTag() == kTagWeapon ? "instruction weapon"
                        : quick                         ? "instruction quick item"
                                                        : "instruction armor";
    // A quick item yields no material, so only its instruction has to be known. The others need
    // their material and the material item as well.
    return FindLootPrototype(shape) && (quick || (MaterialOf(made) && FindLootPrototype(kMaterialName)));
}

bool CCampRules::DeconstructSpell() {
    CParty& list = m_spellConstructor;
    // The list must hold the ready item and nothing else; the check is repeated here so the method
    // does not depend on its caller.
    if (list.Inventory().size() != 1 || !CanTakeApart(*list.Inventory().front())) return false;
    CItem* made = list.Inventory().front();
    const CSpell* spell = made->GetSpell();
    const int64_t index = GetSpellDatabase().Prototypes().FindIndex(spell->GetPrototype()->name);
    // Removing the item could drop its last reference, and its spell is still read below for the
    // runes, so it is held until the parts are in the list.
    made->AddRef();
    list.RemoveItem(made, true);
    const auto add = [&](const char* name, int64_t referenced) {
        CItem* part = MakeNamed(list, name);
        if (auto* loot = dynamic_cast<CItemLoot*>(part)) loot->SetReferencedIndex(static_cast<int32_t>(referenced));
        PutMade(list, part);
    };
    add(kSpellPrototypeName, index);
    const CSpell::RuneString& runes = spell->GetRuneString();
    // The rune string holds table indexes plus one, so a value of 1 stands for record 0. The runes
    // follow the prototype in their old order, the order in which the constructor would accept
    // them.
    for (int i = 0; i < spell->GetRuneCount(); ++i) add(kRuneName, int64_t{runes[size_t(i)]} - 1);
    made->Release();
    return true;
}

// The result is the shape instruction, then the material, then the spell if the item had one. The
// item is held throughout, as its code and spell are still read after it leaves the list.
bool CCampRules::DeconstructItem() {
    CParty& list = m_itemConstructor;
    if (list.Inventory().size() != 1 || !CanTakeApart(*list.Inventory().front())) return false;
    CItem* made = list.Inventory().front();
    const char* shape = made->GetTypeTag() == kTagWeapon  ? "instruction weapon"
                        : made->GetTypeTag() == kTagArmor ? "instruction armor"
                                                          : "instruction quick item";
    const CItemPrototype* prototype = made->GetPrototype();
    const CItemMaterial* material = made->GetTypeTag() == kTagQuick ? nullptr : MaterialOf(*made);
    made->AddRef();
    list.RemoveItem(made, true);
    CItem* instruction = MakeNamed(list, shape);
    if (auto* loot = dynamic_cast<CItemLoot*>(instruction))
        loot->SetReferencedIndex(static_cast<int32_t>(ItemCodePrototype(made->GetItemCode())));
    PutMade(list, instruction);
    // Units are put in one by one, so an amount of 4 gives four calls. For a quick item material
    // is null and the loop does not run.
    for (uint32_t n = 0; material && n < prototype->materialAmount; ++n)
        PutMade(list, MakeNamed(list, std::string(kMaterialName) + "." + material->name));
    // The spell is copied, as the original belongs to the item about to be released. If no spell
    // item can be made, the copy is given back and PutMade ignores the null.
    if (made->GetSpell())
        if (CSpell* copy = made->GetSpell()->Clone(*list.GetSpellManager())) {
            CItem* item = MakeSpellItem(list, copy);
            if (!item) GiveBackUnheld(copy);
            PutMade(list, item);
        }
    made->Release();
    return true;
}

// Each flag replaces one of the trader's lists completely: the old stock is cleared before the new
// is added. Without a trader nothing happens.
void CCampRules::RenewAssortment(bool items, bool spells) {
    const auto instruction = [](CParty& list, const char* name, int64_t index) {
        CItem* made = MakeNamed(list, name);
        if (auto* loot = dynamic_cast<CItemLoot*>(made)) loot->SetReferencedIndex(static_cast<int32_t>(index));
        PutMade(list, made);
    };
    const CItemDatabase& database = GetItemDatabase();
    // The shape and every material of its kind made into the thing.
    const auto shapes = [&](CParty& list, const auto& table, const char* shape, bool skipPrototypes) {
        for (size_t i = 0; i < table.Records().size(); ++i) {
            const CItemPrototype& prototype = table.Records()[i];
            // Of the two calls only the armor one asks for this. Such rows get neither an
            // instruction nor finished pieces.
            if (skipPrototypes && ContainsNoCase(prototype.name, "prototype")) continue;
            // The instruction refers to its shape by table row, so the index also counts the rows
            // skipped above.
            instruction(list, shape, static_cast<int64_t>(i));
            for (const CItemMaterial& material : database.Materials().Records())
                if (SameTextNoCase(material.materialKind, prototype.materialKind) && list.GetItemManager())
                    // Both names come from the tables: the item can be made.
                    PutMade(list, list.GetItemManager()->CreateItem(prototype.name + "." + material.name));
        }
    };
    if (CParty* list = items ? TraderItems() : nullptr) {
        list->ClearInventory();
        shapes(*list, database.Weapons(), "instruction weapon", false);
        shapes(*list, database.Armor(), "instruction armor", true);
        const auto& quick = database.QuickItems().Records();
        // Other quick items are left out, and wands are offered as instructions only, with no
        // finished pieces.
        for (size_t i = 0; i < quick.size(); ++i)
            if (ContainsNoCase(quick[i].name, "wand")) instruction(*list, "instruction quick item", int64_t(i));
        for (const CItemMaterial& material : database.Materials().Records()) {
            CItem* made = MakeNamed(*list, std::string(kMaterialName) + "." + material.name);
            // The count is set before the item goes into the list, because the list keeps its own
            // copy.
            if (made) made->SetCount(kRenewedMaterialCount);
            PutMade(*list, made);
        }
    }
    if (CParty* list = spells ? TraderSpells() : nullptr) {
        list->ClearInventory();
        const CSpellDatabase& book = GetSpellDatabase();
        for (size_t i = 0; i < book.Runes().Records().size(); ++i) instruction(*list, kRuneName, int64_t(i));
        for (size_t i = 0; i < book.Prototypes().Records().size(); ++i)
            instruction(*list, kSpellPrototypeName, int64_t(i));
    }
}

// What the party sells widens what the trader knows. A ready spell teaches its prototype but not
// its runes; an instruction teaches the one thing it refers to.
void CCampRules::TeachSpell(const CItem& item) {
    if (!m_trader) return;
    CTraderAssortment& assortment = m_trader->spellAssortment;
    if (IsSpellItem(&item)) {
        const CSpellPrototype* prototype = item.GetSpell() ? item.GetSpell()->GetPrototype() : nullptr;
        if (prototype) assortment.AddSpellPrototype(GetSpellDatabase().FindPrototype(prototype->name));
        return;
    }
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    if (!loot) return;
    const auto index = static_cast<size_t>(loot->GetReferencedIndex());
    if (IsPrototypeInstruction(&item)) assortment.AddSpellPrototype(GetSpellDatabase().Prototypes().GetAt(index));
    if (IsModifierInstruction(&item)) assortment.AddRune(GetSpellDatabase().Runes().GetAt(index));
}

// The result tells whether the item stays in the trader's stock; false makes Accept remove it.
// Without a trader the answer is the same and nothing is taught.
bool CCampRules::TeachGoods(const CItem& item) {
    CTraderAssortment* assortment = m_trader ? &m_trader->goodsAssortment : nullptr;
    const CItemDatabase& items = GetItemDatabase();
    if (IsWeaponArmorOrWand(&item)) {
        const size_t index = ItemCodePrototype(item.GetItemCode());
        if (!assortment) return true;
        if (item.GetTypeTag() == kTagWeapon) assortment->AddWeaponPrototype(items.Weapons().GetAt(index));
        if (item.GetTypeTag() == kTagArmor) assortment->AddArmorPrototype(items.Armor().GetAt(index));
        if (item.GetTypeTag() == kTagQuick) assortment->AddQuickItemPrototype(items.QuickItems().GetAt(index));
        return true;
    }
    if (IsShapeInstruction(&item)) {
        const auto* loot = dynamic_cast<const CItemLoot*>(&item);
        const auto index = static_cast<size_t>(loot->GetReferencedIndex());
        if (assortment) {
            // The index means a different table for each kind of instruction, so the kind must be
            // read first. Anything that is neither weapon nor armor counts as a quick item.
            switch (loot->GetInstructionKind()) {
                case CItemLoot::kWeapon: assortment->AddWeaponPrototype(items.Weapons().GetAt(index)); break;
                case CItemLoot::kArmor: assortment->AddArmorPrototype(items.Armor().GetAt(index)); break;
                default: assortment->AddQuickItemPrototype(items.QuickItems().GetAt(index)); break;
            }
        }
        return true;
    }
    // Other loot is paid for and gone.
    if (item.GetTypeTag() == kTagLoot && !IsMaterialItem(&item) && !IsPrototypeInstruction(&item) &&
        !IsModifierInstruction(&item))
        return false;
    return true;
}

// The offer is worked out afresh, so price, preview and take-apart flag match the lists as they
// are now. The cost is kept in info because the lists are emptied before the money changes hands.
bool CCampRules::Accept(int32_t mode, const std::vector<CItem*>& equipment) {
    if (!m_screen || !m_party) return false;
    const SInfo info = GetInfo(mode, equipment);
    if (!info.ok) return false;
    switch (mode) {
        case kCampWeapons:
            for (CItem* item : equipment)
                if (item && (item->GetTypeTag() == kTagWeapon || item->GetTypeTag() == kTagArmor)) Mend(*item);
            break;
        case kCampSpellTrade:
            // The sold items are mended and taught while they are still in this list, since the
            // move below takes them out of it.
            for (CItem* item : m_spellSell.Inventory()) {
                Mend(*item);
                TeachSpell(*item);
            }
            if (CParty* spells = TraderSpells()) m_screen->MoveAllItems(*spells, m_spellSell);
            m_screen->MoveAllItems(*m_party, m_spellBuy);
            break;
        case kCampItemTrade: {
            const auto& sold = m_itemSell.Inventory();
            // This is the live list and RemoveItem shortens it, so the walk goes from the end. The
            // party is still paid for removed items, as the cost was summed before.
            for (size_t i = sold.size(); i-- > 0;) {
                CItem* item = sold[i];
                Mend(*item);
                if (!TeachGoods(*item)) m_itemSell.RemoveItem(item, true);
            }
            if (CParty* goods = TraderItems()) m_screen->MoveAllItems(*goods, m_itemSell);
            m_screen->MoveAllItems(*m_party, m_itemBuy);
            break;
        }
        case kCampRepair:
            for (CItem* item : m_repair.Inventory()) Mend(*item);
            m_screen->MoveAllItems(*m_party, m_repair);
            break;
        case kCampSpellConstructor:
            // A failure leaves here before any money is taken. On success the result stays in the
            // constructor list, where the next GetInfo sees it as a ready item that can be taken
            // apart.
            if (m_deconstruct ? !DeconstructSpell() : !m_madeSpell) return false;
            if (!m_deconstruct) ReplaceByPreview(m_spellConstructor, m_madeSpell);
            break;
        case kCampItemConstructor:
            if (m_deconstruct ? !DeconstructItem() : !m_madeItem) return false;
            if (!m_deconstruct) ReplaceByPreview(m_itemConstructor, m_madeItem);
            break;
        default: return false;
    }
    // Subtracting a negative cost pays the party: 500 in hand and a cost of -70 give 570.
    m_party->SetMoney(m_party->GetMoney() - info.cost);
    return true;
}

// A marked piece goes to the trader's list if there is one, everything else to the party. The flag
// chooses between the whole stack and a single unit.
CItem* CCampRules::ReturnToOwner(CItem* item, CParty& list, CParty* traderList, bool all) {
    CParty* owner = CarriesTraderMark(item) && traderList ? traderList : m_party;
    if (!owner || !item) return nullptr;
    // The item is added at its owner before it leaves the list, so a refusal leaves it where it
    // was and null is returned.
    CItem* entry = owner->AddItem(item, all, true);
    if (entry) list.RemoveItem(item, all);
    return entry;
}

void CCampRules::ReturnList(CParty& list, CParty* traderList) {
    while (!list.Inventory().empty()) {
        CItem* item = list.Inventory().front();
        // An item that its owner refuses is dropped from the list all the same, because the loop
        // would otherwise never end.
        if (!ReturnToOwner(item, list, traderList, true)) list.RemoveItem(item, true);
    }
}

// Trades run the other way round from Accept: what was to be bought returns to the trader and what
// was to be sold returns to the party. Constructor lists mix both owners, so there each piece is
// sorted by its mark.
void CCampRules::Cancel(int32_t mode) {
    if (!m_party) return;
    switch (mode) {
        case kCampSpellTrade:
            if (CParty* spells = TraderSpells()) m_screen->MoveAllItems(*spells, m_spellBuy);
            m_screen->MoveAllItems(*m_party, m_spellSell);
            break;
        case kCampItemTrade:
            if (CParty* goods = TraderItems()) m_screen->MoveAllItems(*goods, m_itemBuy);
            m_screen->MoveAllItems(*m_party, m_itemSell);
            break;
        case kCampSpellConstructor: ReturnList(m_spellConstructor, TraderSpells()); break;
        case kCampItemConstructor: ReturnList(m_itemConstructor, TraderItems()); break;
        case kCampRepair: m_screen->MoveAllItems(*m_party, m_repair); break;
        default: break;
    }
}

// The weapons mode is left out because it mends equipment in place and has no waiting list.
void CCampRules::ReturnAll() {
    if (!m_party || !m_screen) return;
    for (int32_t mode : {kCampSpellTrade, kCampItemTrade, kCampRepair, kCampSpellConstructor, kCampItemConstructor})
        Cancel(mode);
}
