#pragma once
// The business side of the camp: the working lists of a deal (spell and item
// buy and sell lists, the two constructor lists and the repair list), which
// items may go into them, what a deal costs, and what OK and Cancel do with
// the party's money, the party's items and the trader's stock. Every change
// is made at once on the local party and on the trader record; the camp
// screen owns one of these and shows its lists in its panels.
#include <cstdint>
#include <string>
#include <vector>

#include "party/party.h"
#include "party/trader.h"

class CInventoryScreen;
class CItem;

// Camp modes.
enum ECampMode : int32_t {
    kCampWeapons = 0,
    kCampSkills = 1,
    kCampSpellTrade = 2,
    kCampSpellConstructor = 3,
    kCampItemTrade = 4,
    kCampItemConstructor = 5,
    kCampRepair = 6,
    kCampLeave = 7,
};

// The cost line of the camp's info surface: the negated cost with its sign
// ("-100" for a cost of 100, "+40" for a gain of 40), "0" for nothing.
std::string FormatCampCost(int32_t cost);

// The party's best caster of a spell school: the largest skill of that school
// (rounded) and the largest power in whole spell points (power / stat factor,
// truncated) over every member; both 0 for an empty party.
void GetPartyBest(const CParty& party, int32_t school, int32_t& bestSkill, int32_t& bestPower);

class CCampRules {
public:
    // The developer's full assortment in the trader's lists: every weapon and
    // armour shape (no armour named a prototype) with the thing made of each
    // material of its kind, the wand shapes, 20 of every material; every rune
    // and spell prototype. Only the lists the camp shows (items, spells).
    void RenewAssortment(bool items, bool spells);
    // Capacities of the working lists (0: unlimited).
    static constexpr uint32_t kTradeCapacity = 8;
    static constexpr uint32_t kRepairCapacity = 16;

    // What the info surface shows of a mode: its title key (empty: none),
    // the cost OK would take and the state of the two buttons.
    struct SInfo {
        std::string title;
        int32_t cost = 0;
        bool ok = false;
        bool cancel = false;
        // The constructors: what the left info panel shows (the spell or item
        // to be taken apart, or the preview of what OK makes), else its help
        // code (0: the panel is left as it is).
        CItem* shown = nullptr;
        int32_t helpCode = 0;
    };

    CCampRules();
    ~CCampRules();
    CCampRules(const CCampRules&) = delete;
    CCampRules& operator=(const CCampRules&) = delete;

    // Binds the rules to the screen that moves the items, the party and the
    // trader (none: a camp without trade); copies the trader's factors.
    void Init(CInventoryScreen* screen, CParty* party, CTrader* trader, bool constructorsOff);
    // Returns every working list to its owner and lets the lists go.
    void Release();

    // The price of an item for a price kind (0..8) at this trader.
    int32_t GetPrice(const CItem& item, int32_t priceKind) const;
    // Whether the item may go into (or come out of) the mode's lists.
    bool IsUsable(int32_t mode, const CItem* item, int32_t panelCode) const;
    // The move of a click on an item of a panel in a mode: from its owner
    // into the mode's working list, or back. The entry moved, none when
    // nothing moved.
    CItem* Move(int32_t mode, CItem* item, int32_t panelCode);

    // The info of a mode; mode 0 prices the repair of the hero's equipment
    // (the items of `equipment`). OK is off when the party's money is below
    // the cost. In the constructor modes it makes the preview of what OK
    // would build anew (the previous one is let go).
    SInfo GetInfo(int32_t mode, const std::vector<CItem*>& equipment = {});
    // OK of a mode: completes the deal and takes its cost. False when OK is off.
    bool Accept(int32_t mode, const std::vector<CItem*>& equipment = {});
    // Cancel of a mode: every item of its working lists goes back to its owner.
    void Cancel(int32_t mode);
    // Leaving the camp: every working list goes back to its owner.
    void ReturnAll();

    CParty& SpellBuy() { return m_spellBuy; }
    CParty& SpellSell() { return m_spellSell; }
    CParty& SpellConstructor() { return m_spellConstructor; }
    CParty& ItemBuy() { return m_itemBuy; }
    CParty& ItemSell() { return m_itemSell; }
    CParty& ItemConstructor() { return m_itemConstructor; }
    CParty& Repair() { return m_repair; }
    CTrader* GetTrader() const { return m_trader; }
    // The constructors' previews as the last info made them (none when the
    // list makes nothing) and whether OK takes the list's made thing apart.
    CItem* GetMadeSpell() const { return m_madeSpell; }
    CItem* GetMadeItem() const { return m_madeItem; }
    bool IsDeconstructing() const { return m_deconstruct; }
    // Builds the preview of the spell (item) constructor list's content;
    // false when it makes nothing or no one in the party could cast it.
    bool PreviewSpell();
    bool PreviewItem();
    const CTrader::PriceFactors& GetFactors() const { return m_factors; }

private:
    // Sums count x price over a list.
    int32_t Sum(const CParty& list, int32_t priceKind) const;
    // Back to its owner: the trader's list of the mode when the entry carries
    // the trader mark, else the party; the whole stack with `all`.
    CItem* ReturnToOwner(CItem* item, CParty& list, CParty* traderList, bool all);
    void ReturnList(CParty& list, CParty* traderList);
    // The trader learns what a sold item is.
    void TeachSpell(const CItem& item);
    // A sold item the trader keeps a record of; false for goods that vanish
    // once paid for.
    bool TeachGoods(const CItem& item);
    CParty* TraderSpells() const;
    CParty* TraderItems() const;
    // What each constructor list may take now.
    bool SpellConstructorTakes(const CItem& item) const;
    bool ItemConstructorTakes(const CItem& item) const;
    // The constructor modes' info: the list walked for its cost, the preview
    // made or the made thing marked for taking apart.
    SInfo GetConstructorInfo(bool spells);
    // Whether the items database names every part of a made spell or item.
    static bool CanTakeApart(const CItem& made);
    // OK on a list holding one made thing: it is replaced by its parts.
    bool DeconstructSpell();
    bool DeconstructItem();
    // OK on a list whose preview exists: the preview replaces the parts.
    void ReplaceByPreview(CParty& list, CItem*& made);
    void ReleasePreviews();
    void PartyBest(int32_t school, int32_t& skill, int32_t& power) const;

    CInventoryScreen* m_screen = nullptr;
    CParty* m_party = nullptr;
    CTrader* m_trader = nullptr;
    bool m_constructorsOff = false;
    CTrader::PriceFactors m_factors{};
    CParty m_spellBuy, m_spellSell, m_spellConstructor;
    CParty m_itemBuy, m_itemSell, m_itemConstructor, m_repair;
    bool m_created = false;
    // One reference each.
    CItem* m_madeSpell = nullptr;
    CItem* m_madeItem = nullptr;
    bool m_deconstruct = false;
};
