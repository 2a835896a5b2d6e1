#pragma once
// The camp between zones: the heroes are dressed and armed there and, when
// the zone's camp has a trader, spells and items are bought, sold and
// repaired. Every change is made at once on the local party and the trader
// record while the world server is paused; leaving hands the whole party back
// to the game (or, opened over hero management, only closes the camp).
#include <array>
#include <cstdint>
#include <string>

#include "screens/camp_rules.h"
#include "screens/inventory_screen.h"

class CCampSlotsPanel;
class CInventoryPanel;
class CItemPictureWidget;
class CParty;
class CRepairPanel;
class CTrader;
class CTradePanel;

// What the camp needs of the running game; the program's form forwards to the
// client and the campaign state.
class ICampAccess {
public:
    virtual ~ICampAccess() = default;
    virtual CParty* GetParty() = 0;
    virtual float GetVar(const std::string& name) = 0;
    virtual CTrader* FindTrader(int32_t number) = 0;
    virtual void ConfirmParty() = 0;
    virtual void SetServerPaused(bool paused) = 0;
};

// The program's access: the local player's party and variables, the
// campaign's traders, the link's party confirmation, the server's pause.
ICampAccess& GameCampAccess();

class CCampScreen : public CInventoryScreen {
public:
    // Screen regions of the fixed buttons.
    enum ERegion : int32_t {
        kRegionOk = 0,
        kRegionCancel = 1,
        kRegionTurn = 2,
        kRegionTurnBack = 3,
        kRegionFirstMode = 4,
        kRegionLeave = 11,
        kRegionCount = 12,
    };

    CCampScreen(CInterface3D* owner, IScreenServices& services, ICampAccess& access, bool child);
    ~CCampScreen() override;

    void Build() override;
    void Close() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void ActivateItem(CItem* item, int32_t panelCode) override;
    bool IsItemUsable(CItem* item, int32_t panelCode) override;
    CPartyMember* GetCurrentMember() override;
    int32_t GetPrice(CItem* item, int32_t priceKind) override;
    void NextHero() override;
    void PreviousHero() override;

    // Enters a mode whose needs are met (7 leaves the camp).
    void SetMode(int32_t mode);
    void Accept();
    void Cancel();
    // The cost, title and button states of the current mode.
    void UpdateInfo();
    // Puts the item on the current hero; false when refused.
    bool PutOn(CItem* item);
    // Takes the item off the current hero; the party inventory entry.
    CItem* TakeOff(CItem* item);

    int32_t GetMode() const { return m_mode; }
    bool HasItemTrader() const { return m_itemTrader; }
    bool HasSpellTrader() const { return m_spellTrader; }
    bool IsBuilt() const { return m_built; }
    // Whether the button of a screen region is there (drawn and clickable).
    bool IsButtonPresent(int32_t region) const;
    const CCampRules::SInfo& GetInfo() const { return m_info; }
    CCampRules& GetRules() { return m_rules; }
    CParty* GetParty() const { return m_party; }

private:
    bool ModeAvailable(int32_t mode) const;
    void Leave();
    std::vector<CItem*> CurrentEquipment();

    ICampAccess& m_access;
    bool m_child;
    bool m_built = false;
    int32_t m_mode = -1;
    bool m_spellTrader = false;
    bool m_itemTrader = false;
    bool m_constructorsOff = false;
    CTrader* m_trader = nullptr;
    CParty* m_party = nullptr;
    int32_t m_current = -1;
    CCampRules m_rules;
    CCampRules::SInfo m_info;
    CItemPictureWidget* m_rightInfo = nullptr;
    CItemPictureWidget* m_leftInfo = nullptr;
    CInventoryPanel* m_partyStrip = nullptr;
    CCampSlotsPanel* m_slots = nullptr;
    CInventoryPanel* m_traderSpells = nullptr;
    CInventoryPanel* m_traderItems = nullptr;
    CTradePanel* m_spellTrade = nullptr;
    CTradePanel* m_itemTrade = nullptr;
    CRepairPanel* m_repair = nullptr;
};
