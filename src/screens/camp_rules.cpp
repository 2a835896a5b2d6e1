#include "screens/camp_rules.h"

#include <cstdio>

#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "screens/inventory_screen.h"

namespace {

bool CarriesTraderMark(const CItem* item) {
    const auto* record = item ? dynamic_cast<const CPictureCacheEntry*>(item->GetPictureRecord()) : nullptr;
    return record && record->traderMark != 0;
}

bool IsSpellGoods(const CItem* item) {
    return IsSpellItem(item) || IsPrototypeInstruction(item) || IsModifierInstruction(item);
}

bool NeedsRepair(const CItem* item) {
    return item && (item->GetTypeTag() == kTagWeapon || item->GetTypeTag() == kTagArmor) &&
           item->GetMaxDurability() > item->GetDurability();
}

void Mend(CItem& item) { item.SetDurability(item.GetMaxDurability()); }

} // namespace

std::string FormatCampCost(int32_t cost) {
    if (cost == 0) return "0";
    char text[24];
    std::snprintf(text, sizeof text, "%+lld", -static_cast<long long>(cost));

    return text;
}

CCampRules::CCampRules() = default;

CCampRules::~CCampRules() { Release(); }

void CCampRules::Init(CInventoryScreen* screen, CParty* party, CTrader* trader, bool constructorsOff) {
    Release();
    m_screen = screen;
    m_party = party;
    m_trader = trader;
    m_constructorsOff = constructorsOff;
    m_factors = trader ? trader->priceFactors : CTrader::PriceFactors{};
    for (CParty* list : {&m_spellBuy, &m_spellSell, &m_spellConstructor, &m_itemBuy, &m_itemSell, &m_itemConstructor,
                         &m_repair})
        list->Create();
    m_created = true;
}

void CCampRules::Release() {
    if (!m_created) return;
    ReturnAll();
    for (CParty* list : {&m_spellBuy, &m_spellSell, &m_spellConstructor, &m_itemBuy, &m_itemSell, &m_itemConstructor,
                         &m_repair})
        list->Destroy();
    m_created = false;
}

CParty* CCampRules::TraderSpells() const { return m_trader ? &m_trader->spellParty : nullptr; }
CParty* CCampRules::TraderItems() const { return m_trader ? &m_trader->goodsParty : nullptr; }

int32_t CCampRules::GetPrice(const CItem& item, int32_t priceKind) const {
    return GetTradePrice(m_factors, item, priceKind);
}

bool CCampRules::IsUsable(int32_t mode, const CItem* item, int32_t panelCode) const {
    if (!item) return false;
    switch (mode) {
        case kCampSpellTrade: return IsSpellGoods(item);
        case kCampItemTrade: return item->GetTypeTag() != kTagQuest && !IsSpellGoods(item);
        case kCampRepair: return NeedsRepair(item);
        case kCampSpellConstructor: return panelCode == kPanelSpellConstructor;
        case kCampItemConstructor: return panelCode == kPanelItemConstructor;
        default: return false;
    }
}

CItem* CCampRules::Move(int32_t mode, CItem* item, int32_t panelCode) {
    if (!m_screen || !m_party || !IsUsable(mode, item, panelCode)) return nullptr;
    CParty* spells = TraderSpells();
    CParty* goods = TraderItems();
    switch (panelCode) {
        case kPanelInventory:
            if (mode == kCampSpellTrade) return m_screen->MoveItem(item, m_spellSell, *m_party, kTradeCapacity, true, false);
            if (mode == kCampItemTrade) return m_screen->MoveItem(item, m_itemSell, *m_party, kTradeCapacity, true, false);
            if (mode == kCampRepair) return m_screen->MoveItem(item, m_repair, *m_party, kRepairCapacity, true, false);
            return nullptr;
        case kPanelTraderSpells:
            if (mode == kCampSpellTrade && spells)
                return m_screen->MoveItem(item, m_spellBuy, *spells, kTradeCapacity, true, false);
            return nullptr;
        case kPanelTraderItems:
            if (mode == kCampItemTrade && goods)
                return m_screen->MoveItem(item, m_itemBuy, *goods, kTradeCapacity, true, false);
            return nullptr;
        case kPanelSpellTrade:
        case kPanelItemTrade: {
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

int32_t CCampRules::Sum(const CParty& list, int32_t priceKind) const {
    int64_t sum = 0;
    for (const CItem* entry : list.Inventory())
        if (entry) sum += int64_t{entry->GetCount()} * GetPrice(*entry, priceKind);
    return static_cast<int32_t>(sum);
}

CCampRules::SInfo CCampRules::GetInfo(int32_t mode, const std::vector<CItem*>& equipment) const {
    SInfo info;
    switch (mode) {
        case kCampWeapons:
            if (m_trader && m_trader->goodsFlag && !m_constructorsOff) {
                int32_t cost = 0;
                for (const CItem* item : equipment)
                    if (item) cost += GetPrice(*item, CTrader::kRepair);
                if (cost > 0) info = {"camp_repair_all", cost, true, false};
            }
            break;
        case kCampSpellTrade:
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
    if (m_party && m_party->GetMoney() < info.cost) info.ok = false;
    return info;
}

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
            for (CItem* item : m_spellSell.Inventory()) {
                Mend(*item);
                TeachSpell(*item);
            }
            if (CParty* spells = TraderSpells()) m_screen->MoveAllItems(*spells, m_spellSell);
            m_screen->MoveAllItems(*m_party, m_spellBuy);
            break;
        case kCampItemTrade: {
            const auto& sold = m_itemSell.Inventory();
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
        default: return false;
    }
    m_party->SetMoney(m_party->GetMoney() - info.cost);
    return true;
}

CItem* CCampRules::ReturnToOwner(CItem* item, CParty& list, CParty* traderList, bool all) {
    CParty* owner = CarriesTraderMark(item) && traderList ? traderList : m_party;
    if (!owner || !item) return nullptr;
    CItem* entry = owner->AddItem(item, all, true);
    if (entry) list.RemoveItem(item, all);
    return entry;
}

void CCampRules::ReturnList(CParty& list, CParty* traderList) {
    while (!list.Inventory().empty()) {
        CItem* item = list.Inventory().front();
        if (!ReturnToOwner(item, list, traderList, true)) list.RemoveItem(item, true);
    }
}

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

void CCampRules::ReturnAll() {
    if (!m_party || !m_screen) return;
    for (int32_t mode : {kCampSpellTrade, kCampItemTrade, kCampRepair, kCampSpellConstructor, kCampItemConstructor})
        Cancel(mode);
}
