#pragma once
// The camp between zones: the heroes are dressed and armed there and, when
// the zone's camp has a trader, spells and items are bought, sold and
// repaired. Every change is made at once on the local party and the trader
// record while the world server is paused; leaving hands the whole party back
// to the game (or, opened over hero management, only closes the camp).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/camp_rules.h"
#include "screens/hero_units.h"
#include "screens/inventory_screen.h"

class CCampPanel6;
class CCampSlotsPanel;
class CHeroSheetPanel;
class CI3DFigure;
class CI3DSurface;
class CInventoryPanel;
class CItemConstrPanel;
class CItemPictureWidget;
class CParty;
class CRepairPanel;
class CSkillsPanel;
class CSpellConstrPanel;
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
    // False once the party was confirmed and is on its way back to the game
    // (the camp may be shown again until the server's new mode arrives).
    virtual bool IsPartyInCamp() { return true; }
    // Where the heroes' display units are made (none: no models are shown).
    virtual IHeroUnitWorld& HeroUnits() { return NoHeroUnits(); }
};

// The program's access: the local player's party and variables, the
// campaign's traders, the link's party confirmation, the server's pause.
ICampAccess& GameCampAccess();

class CCampScreen : public CInventoryScreen {
public:
    // The result of a box with base 0x10000 over the camp: its OK takes the
    // hero's first weapon off.
    static constexpr int32_t kTakeOffFirstWeapon = 0x10001;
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
    bool Draw(CD3DVisualizator* renderer) override;
    void Update() override;
    void OnCommand(int32_t code) override;
    // The console's "give assortment": the trader's lists renewed in full.
    void Refresh() override;
    std::string GetTutorialKey() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void ActivateItem(CItem* item, int32_t panelCode) override;
    bool IsItemUsable(CItem* item, int32_t panelCode) override;
    void OnEmptyCellClicked(int32_t helpCode, int32_t panelCode) override;
    void GetPartyBest(int32_t school, int32_t& bestSkill, int32_t& bestPower) override;
    CPartyMember* GetCurrentMember() override;
    int32_t GetPrice(CItem* item, int32_t priceKind) override;
    void NextHero() override;
    void PreviousHero() override;
    void RefreshHeroModel() override;
    void RefreshHeroStats() override;
    CUnit* GetHeroUnit(int32_t member) override;
    // A display unit's key is its member's raised by this while the camp shows it.
    static constexpr int32_t kDisplayKeyOffset = 100000000;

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
    // A click on an item of the party strip: onto the hero, or into the mode's list.
    void TakeFromInventory(CItem* item);
    // Tells the sheet and the skills panel of the current hero.
    void SelectHero();

    int32_t GetMode() const { return m_mode; }
    bool HasItemTrader() const { return m_itemTrader; }
    bool HasSpellTrader() const { return m_spellTrader; }
    bool IsBuilt() const { return m_built; }
    // The party was confirmed: the camp waits to be replaced by the game.
    bool HasLeft() const { return m_left; }
    // Whether the button of a screen region is there (drawn and clickable).
    bool IsButtonPresent(int32_t region) const;
    const CCampRules::SInfo& GetInfo() const { return m_info; }
    CCampRules& GetRules() { return m_rules; }
    CParty* GetParty() const { return m_party; }
    int32_t GetCurrentIndex() const { return m_current; }
    float GetModelAngle() const { return m_modelAngle; }
    int32_t GetTurning() const { return m_turning; }
    // The lines the info surface showed last, in order.
    const std::vector<std::string>& GetInfoLines() const { return m_infoLines; }
    // The colour (0..1) of a fixed button's figure; -1 for one without a figure.
    float GetButtonColour(int32_t region) const;
    CHeroSheetPanel* GetHeroSheet() const { return m_heroSheet; }
    CSkillsPanel* GetSkillsPanel() const { return m_skills; }
    CItemPictureWidget* GetRightInfo() const { return m_rightInfo; }
    CItemPictureWidget* GetLeftInfo() const { return m_leftInfo; }
    CInventoryPanel* GetPartyStrip() const { return m_partyStrip; }
    CInventoryPanel* GetTraderItemsStrip() const { return m_traderItems; }

private:
    bool ModeAvailable(int32_t mode) const;
    void Leave();
    std::vector<CItem*> CurrentEquipment();
    void DrawInfoSurface();
    void TintButtons();
    // Shows a list entry in the strip of its owner (the party or the trader).
    void ShowInOwnerStrip(CItem* entry);
    // The human members' display units made in the client world, and taken out.
    void AddDisplayUnits();
    void RemoveDisplayUnits();
    // Lets go of the display units without taking them out of the world.
    void ReleaseDisplayUnits();

    ICampAccess& m_access;
    bool m_child;
    bool m_built = false;
    bool m_left = false;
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
    CCampPanel6* m_spellSlots = nullptr;
    CSpellConstrPanel* m_spellConstr = nullptr;
    CItemConstrPanel* m_itemConstr = nullptr;
    CHeroSheetPanel* m_heroSheet = nullptr;
    CSkillsPanel* m_skills = nullptr;
    std::array<CI3DFigure*, kRegionCount> m_buttonFigures{};
    std::array<float, kRegionCount> m_buttonColours{};
    CI3DSurface* m_infoSurface = nullptr;
    CI3DSurface* m_labelSurface = nullptr;
    std::array<std::string, 7> m_modeLabels;
    std::vector<std::string> m_infoLines;
    float m_modelAngle = 0.0f;
    int32_t m_turning = 0;
    // One per party member: the model shown of a human (one reference held),
    // null for the others.
    std::vector<CUnit*> m_displayUnits;
};
