#include "screens/camp_screen.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/trader.h"
#include "rpg/item.h"
#include "screens/camp_strips.h"
#include "screens/camp_trade_panels.h"
#include "screens/item_picture_widget.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "ui/interface3d.h"
#include "world/map_object_manager.h"

namespace {

constexpr uint32_t kVkEscape = 0x1B;
constexpr int32_t kHumanKind = 50;
constexpr int32_t kMaxWeapons = 4;
constexpr size_t kMaxQuickItems = 4;
constexpr size_t kMaxSpells = 8;

struct SButton {
    int32_t left, top, right, bottom;
    int32_t tip;
};
// The fixed buttons by screen region.
constexpr std::array<SButton, CCampScreen::kRegionCount> kButtons = {{
    {12, 450, 52, 490, 20200},
    {148, 450, 188, 490, 20201},
    {300, 470, 330, 500, 0},
    {470, 470, 500, 500, 0},
    {620, 430, 660, 460, 20100},
    {620, 460, 660, 490, 20101},
    {660, 460, 700, 490, 20105},
    {700, 460, 740, 490, 20106},
    {660, 430, 700, 460, 20102},
    {700, 430, 740, 460, 20103},
    {740, 430, 780, 460, 20104},
    {740, 460, 780, 490, 20107},
}};

class CGameCampAccess final : public ICampAccess {
public:
    CParty* GetParty() override { return CClientAccess::GetParty(); }
    float GetVar(const std::string& name) override { return CClientAccess::GetVar(name); }
    CTrader* FindTrader(int32_t number) override { return GetCampaign().FindTrader(number); }
    void ConfirmParty() override { CClientAccess::ConfirmParty(); }
    void SetServerPaused(bool paused) override { CGameAccess::SetServerPaused(paused); }
};

bool IsHuman(const CPartyMember& member) { return GetPrototypeUnitKind(member.prototype) == kHumanKind; }

template <class T>
bool Lists(const std::vector<T*>& list, const CItem* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

ICampAccess& GameCampAccess() {
    static CGameCampAccess access;
    return access;
}

CCampScreen::CCampScreen(CInterface3D* owner, IScreenServices& services, ICampAccess& access, bool child)
    : CInventoryScreen(owner, services), m_access(access), m_child(child) {}

CCampScreen::~CCampScreen() { m_rules.Release(); }

void CCampScreen::Build() {
    SetRect(0, 0, 800, 600);
    m_access.SetServerPaused(true);
    m_party = m_access.GetParty();
    const auto number = static_cast<int32_t>(m_access.GetVar("constr.current"));
    if (number > 0) {
        m_trader = m_access.FindTrader(number);
        if (!m_trader) {
            m_access.ConfirmParty();
            return;
        }
        m_itemTrader = m_trader->goodsFlag != 0;
        m_spellTrader = m_trader->spellFlag != 0;
    }
    m_constructorsOff = m_access.GetVar("i.noconstr") == 1.0f;
    if (m_access.GetVar("i.offspellconstr") == 1.0f) m_spellTrader = false;
    if (m_access.GetVar("i.onspellconstr") == 1.0f) m_spellTrader = true;
    if (m_access.GetVar("i.offitemconstr") == 1.0f) m_itemTrader = false;
    if (m_access.GetVar("i.onitemconstr") == 1.0f) m_itemTrader = true;

    AddTexture("campinfo", 3);
    for (const SButton& b : kButtons) {
        CHitRegion* region = AddHitRegion();
        region->SetRect(b.left, b.top, b.right, b.bottom);
    }
    BuildBase();
    m_rules.Init(this, m_party, m_trader, m_constructorsOff);

    m_rightInfo = new CItemPictureWidget(m_interface, this);
    AddChild(m_rightInfo);
    m_rightInfo->Init(600, 100);
    m_leftInfo = new CItemPictureWidget(m_interface, this);
    AddChild(m_leftInfo);
    m_leftInfo->Init(0, 100);
    const auto strip = [&](CParty* list, bool top, int32_t code, int32_t scheme) {
        auto* panel = new CInventoryPanel(m_interface, this);
        AddChild(panel);
        panel->Init(list, top);
        panel->SetPanelCode(code);
        panel->SetCategoryScheme(scheme);
        return panel;
    };
    m_partyStrip = strip(m_party, false, kPanelInventory, CInventoryPanel::kPartyScheme);
    m_slots = new CCampSlotsPanel(m_interface, this);
    AddChild(m_slots);
    m_slots->Init(true);
    m_slots->SetPanelCode(kPanelEquipment);
    if (m_spellTrader && m_trader) {
        m_traderSpells = strip(&m_trader->spellParty, true, kPanelTraderSpells, CInventoryPanel::kSpellWares);
        m_traderSpells->SetPriceKind(CTrader::kBuySpells);
        m_spellTrade = new CTradePanel(m_interface, this);
        AddChild(m_spellTrade);
        m_spellTrade->Init(&m_rules.SpellBuy(), &m_rules.SpellSell(), true, false);
        m_spellTrade->SetPanelCode(kPanelSpellTrade);
    }
    if (m_itemTrader && m_trader) {
        m_traderItems = strip(&m_trader->goodsParty, true, kPanelTraderItems, CInventoryPanel::kItemWares);
        m_traderItems->SetPriceKind(CTrader::kBuyGoods);
        m_itemTrade = new CTradePanel(m_interface, this);
        AddChild(m_itemTrade);
        m_itemTrade->Init(&m_rules.ItemBuy(), &m_rules.ItemSell(), false, false);
        m_itemTrade->SetPanelCode(kPanelItemTrade);
        m_repair = new CRepairPanel(m_interface, this);
        AddChild(m_repair);
        m_repair->Init(&m_rules.Repair());
        m_repair->SetPanelCode(kPanelRepair);
    }
    m_built = true;
    m_current = -1;
    NextHero();
    SetMode(m_itemTrader ? kCampItemTrade : m_spellTrader ? kCampSpellTrade : kCampWeapons);
    UpdateInfo();
    if (m_trader && m_party) m_trader->RestockForParty(*m_party);
}

void CCampScreen::Close() {
    if (!m_built) return;
    m_access.SetServerPaused(false);
    m_rules.Release();
}

bool CCampScreen::ModeAvailable(int32_t mode) const {
    switch (mode) {
        case kCampWeapons:
        case kCampSkills:
        case kCampLeave: return true;
        case kCampSpellTrade: return m_spellTrader;
        case kCampSpellConstructor: return m_spellTrader && !m_constructorsOff;
        case kCampItemTrade:
        case kCampRepair: return m_itemTrader;
        case kCampItemConstructor: return m_itemTrader && !m_constructorsOff;
        default: return false;
    }
}

bool CCampScreen::IsButtonPresent(int32_t region) const {
    switch (region) {
        case kRegionOk:
        case kRegionCancel: return m_mode != kCampWeapons || (m_itemTrader && !m_constructorsOff);
        case kRegionTurn:
        case kRegionTurnBack: return m_mode == kCampWeapons;
        case kRegionLeave: return true;
        default: return region >= kRegionFirstMode && region < kRegionLeave && ModeAvailable(region - kRegionFirstMode);
    }
}

void CCampScreen::SetMode(int32_t mode) {
    if (mode == kCampLeave) {
        Leave();
        return;
    }
    if (!ModeAvailable(mode)) mode = m_mode;
    if (mode < 0) mode = kCampWeapons;
    for (CWidget* panel : std::initializer_list<CWidget*>{m_leftInfo, m_slots, m_traderSpells, m_traderItems,
                                                          m_spellTrade, m_itemTrade, m_repair})
        if (panel) panel->Show(false);
    if (m_partyStrip) m_partyStrip->SetPriceKind(9);
    const auto show = [](CWidget* panel) {
        if (panel) panel->Show(true);
    };
    switch (mode) {
        case kCampWeapons: show(m_slots); break;
        case kCampSpellTrade:
        case kCampSpellConstructor:
            show(m_leftInfo);
            show(m_traderSpells);
            if (mode == kCampSpellTrade) {
                show(m_spellTrade);
                if (m_leftInfo) m_leftInfo->ShowCampHelp(101);
                if (m_partyStrip) m_partyStrip->SetPriceKind(CTrader::kSellSpells);
            }
            break;
        case kCampItemTrade:
        case kCampItemConstructor:
        case kCampRepair:
            show(m_leftInfo);
            show(m_traderItems);
            if (mode == kCampItemTrade) {
                show(m_itemTrade);
                if (m_leftInfo) m_leftInfo->ShowCampHelp(100);
                if (m_partyStrip) m_partyStrip->SetPriceKind(CTrader::kSellGoods);
            } else if (mode == kCampRepair) {
                show(m_repair);
                if (m_leftInfo) m_leftInfo->ShowCampHelp(104);
            }
            break;
        default: break;
    }
    if (mode != m_mode && m_interface) m_interface->PlaySound("buttons\\camp\\slot.wav", false);
    m_mode = mode;
    const auto& regions = GetHitRegions();
    for (int32_t r = 0; r < kRegionCount && r < static_cast<int32_t>(regions.size()); ++r) {
        const bool present = IsButtonPresent(r);
        regions[r]->SetEnabled(present);
        if (present && kButtons[r].tip)
            regions[r]->SetTip(kButtons[r].tip, 0, 0);
        else
            regions[r]->SetTipText(std::string(), 0, 0);
    }
}

void CCampScreen::Leave() {
    m_rules.ReturnAll();
    if (m_interface) m_interface->PlaySound("buttons\\globalmap\\transit.wav", false);
    if (m_child) {
        if (m_interface) m_interface->CloseScreen(0);
    } else {
        m_access.ConfirmParty();
    }
}

std::vector<CItem*> CCampScreen::CurrentEquipment() {
    std::vector<CItem*> equipment;
    if (CPartyMember* member = GetCurrentMember()) {
        equipment = member->weapons;
        equipment.insert(equipment.end(), member->armor.begin(), member->armor.end());
    }
    return equipment;
}

void CCampScreen::UpdateInfo() { m_info = m_rules.GetInfo(m_mode, CurrentEquipment()); }

void CCampScreen::Accept() {
    UpdateInfo();
    if (!m_info.ok) return;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\buy.wav", false);
    m_rules.Accept(m_mode, CurrentEquipment());
    UpdateInfo();
}

void CCampScreen::Cancel() {
    UpdateInfo();
    if (!m_info.cancel) return;
    if (m_interface) m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
    m_rules.Cancel(m_mode);
    UpdateInfo();
}

void CCampScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (IsHandled()) return;
    const int32_t region = HitTest(x, y);
    if (region < 0 || !IsButtonPresent(region)) return;
    if (region == kRegionOk)
        Accept();
    else if (region == kRegionCancel)
        Cancel();
    else if (region >= kRegionFirstMode && region <= kRegionLeave && region - kRegionFirstMode != m_mode)
        SetMode(region - kRegionFirstMode);
}

void CCampScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (key == kVkEscape) {
        SetMode(kCampLeave);
        SetHandled(true);
        return;
    }
    CInventoryScreen::OnKeyDown(key, repeat, flags);
}

CPartyMember* CCampScreen::GetCurrentMember() {
    if (!m_party || m_current < 0 || m_current >= static_cast<int32_t>(m_party->Members().size())) return nullptr;
    return &m_party->Members()[static_cast<size_t>(m_current)];
}

void CCampScreen::NextHero() {
    if (!m_party) return;
    const auto count = static_cast<int32_t>(m_party->Members().size());
    int32_t index = m_current;
    for (int32_t step = 0; step <= count; ++step) {
        index = count > 0 ? (index + 1 + count) % count : 0;
        if (count > 0 && IsHuman(m_party->Members()[static_cast<size_t>(index)])) {
            m_current = index;
            return;
        }
    }
    ReportFatalError("ERROR: no human personages in the party.\n");
}

void CCampScreen::PreviousHero() {
    if (!m_party) return;
    const auto count = static_cast<int32_t>(m_party->Members().size());
    int32_t index = m_current < 0 ? 0 : m_current;
    for (int32_t step = 0; step <= count; ++step) {
        index = count > 0 ? (index - 1 + count) % count : 0;
        if (count > 0 && IsHuman(m_party->Members()[static_cast<size_t>(index)])) {
            m_current = index;
            return;
        }
    }
    ReportFatalError("ERROR: no human personages in the party.\n");
}

int32_t CCampScreen::GetPrice(CItem* item, int32_t priceKind) { return item ? m_rules.GetPrice(*item, priceKind) : 0; }

bool CCampScreen::IsItemUsable(CItem* item, int32_t panelCode) {
    if (!item) return false;
    switch (m_mode) {
        case kCampWeapons: {
            const int32_t tag = item->GetTypeTag();
            if (tag != kTagWeapon && tag != kTagArmor && tag != kTagQuick) return false;
            if (panelCode == kPanelInventory && tag != kTagQuick && std::lround(item->GetDurability()) < 1) return false;
            return true;
        }
        case kCampSkills: return panelCode != kPanelInventory || IsSpellItem(item);
        default: return m_rules.IsUsable(m_mode, item, panelCode);
    }
}

void CCampScreen::ActivateItem(CItem* item, int32_t panelCode) {
    if (!IsItemUsable(item, panelCode)) {
        if (m_interface) m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        return;
    }
    if (panelCode == kPanelEquipment) {
        if (CItem* entry = TakeOff(item); entry && m_partyStrip) m_partyStrip->ShowItem(entry);
        return;
    }
    if (panelCode == kPanelInventory && (m_mode == kCampWeapons || m_mode == kCampSkills)) {
        PutOn(item);
        return;
    }
    if (m_rules.Move(m_mode, item, panelCode) && m_interface) {
        const bool towardsList = panelCode == kPanelInventory || panelCode == kPanelTraderItems ||
                                 panelCode == kPanelTraderSpells;
        m_interface->PlaySound(towardsList ? "buttons\\camp\\put_on.wav" : "buttons\\camp\\put_off.wav", false);
    }
}

bool CCampScreen::PutOn(CItem* item) {
    CPartyMember* member = GetCurrentMember();
    if (!member || !item || !m_party) return false;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\put_on.wav", false);
    CItem* taken = nullptr;
    switch (item->GetTypeTag()) {
        case kTagWeapon:
            if (static_cast<int32_t>(member->weapons.size()) >= kMaxWeapons) return false;
            taken = member->AddWeapon(item);
            if (taken && member->weapons.size() == 1) member->currentWeapon = 0;
            break;
        case kTagArmor: {
            const auto* piece = dynamic_cast<const CItemArmor*>(item);
            const int32_t part = piece ? piece->GetPrototypeValue() : -1;
            std::vector<CItem*> same;
            for (CItem* worn : member->armor)
                if (const auto* w = dynamic_cast<const CItemArmor*>(worn); w && w->GetPrototypeValue() == part)
                    same.push_back(worn);
            for (CItem* worn : same) TakeOff(worn);
            taken = member->AddArmor(item);
            break;
        }
        case kTagQuick:
            if (member->quickItems.size() >= kMaxQuickItems) return false;
            taken = member->AddQuickItem(item);
            break;
        case kTagSpellItem:
            if (member->spells.size() >= kMaxSpells) return false;
            taken = member->AddSpell(item);
            break;
        default: return false;
    }
    if (!taken) return false;
    m_party->RemoveItem(item, false);
    return true;
}

CItem* CCampScreen::TakeOff(CItem* item) {
    CPartyMember* member = GetCurrentMember();
    if (!member || !item || !m_party) return nullptr;
    const int32_t tag = item->GetTypeTag();
    if (tag != kTagWeapon && tag != kTagArmor && tag != kTagQuick && tag != kTagSpellItem) return nullptr;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\put_off.wav", false);
    CItem* entry = m_party->AddItem(item, false, true);
    if (!entry) return nullptr;
    switch (tag) {
        case kTagWeapon: {
            const auto it = std::find(member->weapons.begin(), member->weapons.end(), item);
            if (it == member->weapons.end()) break;
            if (it - member->weapons.begin() < member->currentWeapon) --member->currentWeapon;
            member->RemoveWeapon(item);
            member->currentWeapon = std::min(member->currentWeapon, static_cast<int32_t>(member->weapons.size()) - 1);
            break;
        }
        case kTagArmor:
            if (Lists(member->armor, item)) member->RemoveArmor(item);
            break;
        case kTagQuick:
            if (Lists(member->quickItems, item)) member->RemoveQuickItem(item);
            break;
        default:
            if (Lists(member->spells, item)) member->RemoveSpell(item);
            break;
    }
    return entry;
}
