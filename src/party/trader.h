#pragma once
// A trader: a campaign-level merchant and workshop with a number, a stock of
// goods and a stock of spell goods (each held in a party of its own), the
// assortments it regenerates them from, nine price factors and the flags that
// say what it deals in. The campaign state keeps the traders and saves them
// through the keyed chunk archive (class id 1).
#include <array>
#include <cstdint>

#include "core/base_object.h"
#include "party/party.h"
#include "rpg/trader_assortment.h"

class CItem;
class CTagArchive;

class CTrader : public CBaseObject {
public:
    static constexpr int kArchiveClassId = 1;
    static constexpr int kPriceFactorCount = 9;
    // Trade modes of the camp screen: the index of their price factor.
    enum TradeMode : int {
        kBuySpells = 0,
        kSellSpells = 1,
        kConstructSpell = 2,
        kDeconstructSpell = 3,
        kBuyGoods = 4,
        kSellGoods = 5,
        kConstructItem = 6,
        kDeconstructItem = 7,
        kRepair = 8,
    };
    using PriceFactors = std::array<float, kPriceFactorCount>;
    static constexpr PriceFactors kDefaultPriceFactors = {1.0f, 0.5f, 0.2f, 0.1f, 1.0f, 0.5f, 0.2f, 0.1f, 0.2f};
    // Bounds of the generated quantities of a restock.
    static constexpr int32_t kReadyMadeMin = 40, kReadyMadeMax = 50;
    static constexpr int32_t kInstructionMin = 1, kInstructionMax = 3;
    static constexpr int32_t kBatchMin = 20, kBatchMax = 50;

    // Number -1, no flags, marked for restock, empty stocks bound to their
    // assortments. The price factors are set by whoever makes the trader.
    CTrader();
    ~CTrader() override;
    CTrader(const CTrader&) = delete;
    CTrader& operator=(const CTrader&) = delete;

    // The save form: number, flags, price factors, stocks with assortments,
    // restock flag. A stock that cannot be read marks the trader refused.
    void Hook(CTagArchive& archive) override;

    // Fills both assortments with the item and spell records whose trader
    // mask has the trader's bit.
    void BuildAssortment();
    void SetPartySkillRanges(const CTraderAssortment::SkillValues& lowest,
                             const CTraderAssortment::SkillValues& highest);
    // Regenerate the stock when the trader deals in it; the new stock
    // replaces the old one completely.
    void RestockGoods();
    void RestockSpells();
    // What a camp visit does first: when the trader is marked for restock,
    // sets the skill ranges from the party's heroes, restocks spells and
    // goods and clears the mark. True when it restocked.
    bool RestockForParty(const CParty& party);

    // The trader's bit in the trader masks of the records.
    uint32_t GetMaskBit() const { return 1u << (static_cast<uint32_t>(number - 1) & 31u); }
    bool IsRefused() const { return m_refused; }

    int32_t number = -1;
    uint8_t goodsFlag = 0;
    uint8_t spellFlag = 0;
    PriceFactors priceFactors{};
    std::array<uint8_t, 4> reserved{};
    uint8_t restockFlag = 1;
    CParty goodsParty;
    CParty spellParty;
    CTraderAssortment goodsAssortment;
    CTraderAssortment spellAssortment;

private:
    // Adds each new item to the stock with its count and stacking, then lets
    // it go.
    static void Stock(CParty& party, std::vector<CItem*>& items);

    bool m_refused = false;
};

// The camp's price of an item in a trade mode with a copy of a trader's
// factors: weapons and armour (and every item in repair) lose their wear
// cost W = value x repair factor x (1 - durability / maximum); repair costs
// W, at least 1 for a worn item, 0 without wear or with a repair factor of 0.
// Truncated toward zero.
int32_t GetTradePrice(const CTrader::PriceFactors& factors, const CItem& item, int mode);
