#pragma once
// A screen that shows a party's inventory as the camp shows it: the first
// hero's weapons, quick items and armour on the body picture, the info panel
// on the right and the party's goods in the strip below. Clicking or
// pointing at an item shows it in the info panel; Escape closes the screen.
// It stands where the camp will be, until the camp screen exists.
#include "screens/inventory_screen.h"

class CCampSlotsPanel;
class CInventoryPanel;
class CItemPictureWidget;

class CInventoryViewScreen : public CInventoryScreen {
public:
    CInventoryViewScreen(CInterface3D* owner, IScreenServices& services, CParty* party);

    void Build() override;
    void Close() override {}
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void ActivateItem(CItem* item, int32_t panelCode) override;
    bool IsItemUsable(CItem* item, int32_t panelCode) override;
    CPartyMember* GetCurrentMember() override;

    CItemPictureWidget* GetInfoPanel() const { return m_info; }
    CInventoryPanel* GetStrip() const { return m_strip; }
    CCampSlotsPanel* GetSlots() const { return m_slots; }

private:
    CParty* m_party;
    CCampSlotsPanel* m_slots = nullptr;
    CInventoryPanel* m_strip = nullptr;
    CItemPictureWidget* m_info = nullptr;
};
