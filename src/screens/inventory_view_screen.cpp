/*
 * Lays three child panels out on an 800 by 600 screen and keeps the info panel showing the last
 * item pointed at or activated. Build has to run first: the panel pointers are null until then,
 * and the handlers test them for that. A mouse move goes to the base class and then through the
 * panels' hit tests, whose result becomes the hovered item.
 */
#include "screens/inventory_view_screen.h"

#include "party/party.h"
#include "screens/camp_strips.h"
#include "screens/item_picture_widget.h"
#include "ui/interface3d.h"

namespace {
constexpr uint32_t kViewVkEscape = 0x1B;
} // namespace

CInventoryViewScreen::CInventoryViewScreen(CInterface3D* owner, IScreenServices& services, CParty* party)
    : CInventoryScreen(owner, services), m_party(party) {}

void CInventoryViewScreen::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("campinfo", 3);
    BuildBase();
    m_slots = new CCampSlotsPanel(m_interface, this);
    AddChild(m_slots);
    m_slots->Init(true);
    m_info = new CItemPictureWidget(m_interface, this);
    AddChild(m_info);
    m_info->Init(600, 100);
    m_strip = new CInventoryPanel(m_interface, this);
    AddChild(m_strip);
    m_strip->Init(m_party, false);
    m_strip->SetPanelCode(kPanelInventory);
    m_strip->SetCategoryScheme(CInventoryPanel::kPartyScheme);
    m_strip->SelectCategory(5);
    m_strip->Rebuild();
}

void CInventoryViewScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnMouseMove(keys, x, y);
    int32_t help = 0;
    CItem* item = m_strip ? m_strip->HitTest(x, y, help) : nullptr;
    // The strip is asked first, so the slots are tried only where it has no item.
    if (!item && m_slots) item = m_slots->HitTest(x, y, help);
    SetHoveredItem(item);
    // Pointing at empty space leaves the last item in the panel, because only a found item is
    // passed on.
    if (item && m_info) m_info->SetItem(item);
}

void CInventoryViewScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CInventoryScreen::OnKeyDown(key, repeat, flags);
    if (key == kViewVkEscape && m_interface) {
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(0);
        SetHandled(true);
    }
}

void CInventoryViewScreen::ActivateItem(CItem* item, int32_t panelCode) {
    (void)panelCode;
    if (m_info) m_info->SetItem(item);
}

bool CInventoryViewScreen::IsItemUsable(CItem* item, int32_t panelCode) {
    (void)panelCode;
    return item != nullptr;
}

CPartyMember* CInventoryViewScreen::GetCurrentMember() {
    // The first member stands for the current one; no party or an empty one gives null.
    return m_party && !m_party->Members().empty() ? &m_party->Members().front() : nullptr;
}
