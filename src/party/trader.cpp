/*
 * Fills a trader's two stocks, goods and spells, and prices single items. BuildAssortment first
 * collects what this trader may deal in; RestockForParty then fits the assortments to the party's
 * skills and has them make new items, which Stock moves into the two parties that serve as
 * shelves. Hook saves and loads the whole state through one archive routine, and GetTradePrice
 * works on its own from a set of factors.
 */
#include "party/trader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/memory_stream.h"
#include "core/tag_archive.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell_database.h"

namespace {

// Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. Converting NaN or an out-of-range
// float to an integer is undefined, hence the zero and the clamp. The clamp works in double
// because a float cannot hold 2147483647 exactly.
int32_t Truncate(float value) {
    if (std::isnan(value)) return 0;
    const double clamped = std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(clamped);
}

} // namespace

CTrader::CTrader() : goodsAssortment(&goodsParty), spellAssortment(&spellParty) {
    goodsParty.Create();
    spellParty.Create();
}

CTrader::~CTrader() {
    goodsParty.Destroy();
    spellParty.Destroy();
}

void CTrader::BuildAssortment() {
    // Each prototype, material and rune carries a mask of traders; an entry is taken when this
    // trader's bit is set in it.
    const uint32_t bit = GetMaskBit();
    const CItemDatabase& items = GetItemDatabase();
    std::vector<std::string> names;

    CItemManager::ListWeaponPrototypeNames(names);
    for (const std::string& name : names) {
        const CWeaponPrototype* prototype = FindWeaponPrototype(name);
        if (prototype && (prototype->traderMask & bit)) goodsAssortment.AddWeaponPrototype(prototype);
    }
    CItemManager::ListArmorPrototypeNames(names);
    for (const std::string& name : names) {
        const CArmorPrototype* prototype = FindArmorPrototype(name);
        if (prototype && (prototype->traderMask & bit)) goodsAssortment.AddArmorPrototype(prototype);
    }
    CItemManager::ListQuickItemPrototypeNames(names);
    for (const std::string& name : names) {
        const CQuickItemPrototype* prototype = FindItemPrototype(name);
        if (prototype && (prototype->traderMask & bit)) goodsAssortment.AddQuickItemPrototype(prototype);
    }
    CItemManager::ListItemMaterialNames(names);
    for (const std::string& name : names) {
        const CItemMaterial* material = items.Materials().Find(name);
        if (material && (material->traderMask & bit)) goodsAssortment.SetMaterialStock(material, kBatchMin, kBatchMax);
    }

    const CSpellDatabase& spells = GetSpellDatabase();
    std::vector<std::string> keys;
    spells.ListPrototypeKeys(keys);
    for (const std::string& key : keys) {
        std::string name;
        const CSpellPrototype* prototype =
            spells.GetPrototypeNameByKey(key, name) ? spells.FindPrototype(name) : nullptr;
        if (!prototype || !(prototype->traderMask & bit)) continue;
        // Spells and runes enter both assortments, as the goods side needs them for its own items
        // too.
        spellAssortment.AddSpellPrototype(prototype);
        goodsAssortment.AddSpellPrototype(prototype);
    }
    spells.ListRuneNames(names);
    for (const std::string& name : names) {
        std::string code;
        const CRuneRecord* rune = spells.GetRuneCodeByName(name, code) ? spells.FindRune(code) : nullptr;
        if (!rune || !(rune->traderMask & bit)) continue;
        spellAssortment.AddRune(rune);
        goodsAssortment.AddRune(rune);
    }
}

void CTrader::SetPartySkillRanges(const CTraderAssortment::SkillValues& lowest,
                                  const CTraderAssortment::SkillValues& highest) {
    goodsAssortment.SetSkillValues(lowest, highest);
    spellAssortment.SetSkillValues(lowest, highest);
}

// Takes over the makers' list: each item is added to the party, then the list's reference is
// released. Clearing the list keeps the caller from using pointers it no longer owns.
void CTrader::Stock(CParty& party, std::vector<CItem*>& items) {
    for (CItem* item : items) {
        party.AddItem(item, true, true);
        item->Release();
    }
    items.clear();
}

void CTrader::RestockGoods() {
    // With the flag at 0 the old stock stays as it is, since the party is emptied only after this
    // test.
    if (!goodsFlag) return;
    goodsParty.Reset(true);
    // Trader numbers start at 1 and indexes at 0, so trader 3 uses index 2.
    goodsAssortment.SetTraderIndex(number - 1);
    // The spells and runes are copied before anything is made, so the items below are made with
    // the spell assortment's present choice.
    goodsAssortment.CopySpellsAndRunes(spellAssortment);
    goodsAssortment.RandomizeMaterialCounts();
    std::vector<CItem*> made;
    goodsAssortment.MakeWeapons(kReadyMadeMin, kReadyMadeMax, made);
    goodsAssortment.MakeArmor(kReadyMadeMin, kReadyMadeMax, made);
    goodsAssortment.MakeQuickItems(kReadyMadeMin, kReadyMadeMax, made);
    goodsAssortment.MakeWeaponInstructions(kInstructionMin, kInstructionMax, made);
    goodsAssortment.MakeArmorInstructions(kInstructionMin, kInstructionMax, made);
    goodsAssortment.MakeQuickItemInstructions(kInstructionMin, kInstructionMax, made);
    goodsAssortment.MakeMaterials(kBatchMin, kBatchMax, made);
    Stock(goodsParty, made);
}

void CTrader::RestockSpells() {
    if (!spellFlag) return;
    spellParty.Reset(true);
    spellAssortment.SetTraderIndex(number - 1);
    std::vector<CItem*> made;
    spellAssortment.MakeSpellContainers(kReadyMadeMin, kReadyMadeMax, made);
    spellAssortment.MakeSpellPrototypes(kInstructionMin, kInstructionMax, made);
    spellAssortment.MakeRunes(kBatchMin, kBatchMax, made);
    Stock(spellParty, made);
}

bool CTrader::RestockForParty(const CParty& party) {
    if (!restockFlag) return false;
    CTraderAssortment::SkillValues lowest;
    CTraderAssortment::SkillValues highest;
    // The start values lie far outside the skill range, so the first member replaces both. Members
    // with 20 and 35 in a skill give a lowest of 20 and a highest of 35. Without members the start
    // values are passed on unchanged.
    lowest.fill(1e20f);
    highest.fill(-1e20f);
    for (const CPartyMember& member : party.Members()) {
        for (int skill = 0; skill < CTraderAssortment::kSkillCount; ++skill) {
            const float value = member.stats.GetSkill(skill);
            const auto at = static_cast<size_t>(skill);
            lowest[at] = std::min(lowest[at], value);
            highest[at] = std::max(highest[at], value);
        }
    }
    // The ranges must be set before the two restocks, which make their items from the assortments.
    SetPartySkillRanges(lowest, highest);
    RestockSpells();
    RestockGoods();
    // Cleared after restocking, so later calls return false and leave the stock alone until the
    // flag is set again.
    restockFlag = 0;
    return true;
}

// The same calls serve saving and loading, so the keys and their types must stay matched in both
// directions.
void CTrader::Hook(CTagArchive& archive) {
    archive.ExchangeValue(1, number);
    archive.ExchangeValue(2, goodsFlag);
    archive.ExchangeValue(3, spellFlag);
    // The price factors, four bytes each, and four reserved bytes share key 4 as one block; they
    // are packed before the exchange and unpacked after it.
    uint8_t factors[kPriceFactorCount * 4 + 4];
    if (!archive.IsReading()) {
        std::memcpy(factors, priceFactors.data(), kPriceFactorCount * 4);
        std::memcpy(factors + kPriceFactorCount * 4, reserved.data(), 4);
    }
    archive.ExchangeBytes(4, factors, sizeof factors);
    if (archive.IsReading()) {
        std::memcpy(priceFactors.data(), factors, kPriceFactorCount * 4);
        std::memcpy(reserved.data(), factors + kPriceFactorCount * 4, 4);
    }

    CMemoryStream stock;
    if (!archive.IsReading()) {
        // These four parts have no keys of their own, so reading must follow exactly this order.
        goodsParty.Write(stock, false);
        spellParty.Write(stock, false);
        goodsAssortment.Write(stock);
        spellAssortment.Write(stock);
        archive.ExchangeStream(5, stock);
    } else {
        archive.ExchangeStream(5, stock);
        // Without key 5 the trader keeps its empty stocks and assortments.
        if (stock.GetSize() > 0) {
            // The inner stream does not know the archive's version and must be given it before the
            // parts are read.
            stock.SetVersion(archive.GetVersion());
            // The chain stops at the first part that fails, because the position of the next one
            // is then unknown. The failure is kept in m_refused, and loading goes on with key 6.
            const bool good = goodsParty.Read(stock, false) && spellParty.Read(stock, false) &&
                              goodsAssortment.Read(stock) && spellAssortment.Read(stock);
            if (!good) m_refused = true;
        }
    }
    archive.ExchangeValue(6, restockFlag);
}

// A weapon worth 100 with durability 30 of 40 and a repair factor of 0.5 has wear of 100 * 0.5 *
// 0.25 = 12.5. Its repair costs 12; in a mode with factor 0.8 its price is 80 - 12.5 = 67.5, cut
// to 67.
int32_t GetTradePrice(const CTrader::PriceFactors& factors, const CItem& item, int mode) {
    if (mode < 0 || mode >= CTrader::kPriceFactorCount) return 0;
    const float value = item.GetValue();
    const bool crafted = item.GetTypeTag() == kItemTypeWeapon || item.GetTypeTag() == kItemTypeArmor;
    float wear = 0.0f;
    // Items other than weapons and armor have wear only when a repair is priced. The durability
    // test also prevents a division by zero.
    if ((crafted || mode == CTrader::kRepair) && item.GetMaxDurability() > 0.0f) {
        wear = value * factors[CTrader::kRepair] * (1.0f - item.GetDurability() / item.GetMaxDurability());
    }
    if (mode == CTrader::kRepair) {
        // Written as a negated comparison so that NaN also ends here with 0.
        if (!(wear > 0.0f) || factors[CTrader::kRepair] == 0.0f) return 0;
        // Any real wear costs at least 1, so a wear of 0.4 is not repaired for nothing.
        return std::max(1, Truncate(wear));
    }
    const float price = value * factors[static_cast<size_t>(mode)] - (crafted ? wear : 0.0f);
    return Truncate(price);
}
