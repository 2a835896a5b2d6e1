/*
 * Runs the camp between zones: it builds the panels, buttons and hero models, switches them by
 * mode, and turns clicks and keys into changes of the party. An item click arrives in
 * ActivateItem, which either changes the current member's equipment or hands the item to the deal
 * rules in m_rules. The result is not pushed back: UpdateInfo asks the rules or the skills panel
 * for cost and button states, on every drawn frame and around OK and Cancel. m_mode selects the
 * visible panels and the meaning of a click, and m_current indexes both the party's members and
 * the display units. Build has to reach its end and set m_built before clicks, keys and Refresh
 * have an effect; Leave sets m_left, which shuts them off again.
 */
#include "screens/camp_screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/trader.h"
#include "rpg/item.h"
#include "screens/camp_strips.h"
#include "screens/camp_trade_panels.h"
#include "screens/hero_sheet_panel.h"
#include "screens/item_format.h"
#include "screens/item_picture_widget.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "screens/skills_panel.h"
#include "server/access_facades.h"
#include "net/player_link.h"
#include "server/client_access.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_specific.h"
#include "world/map_object_manager.h"

namespace {

constexpr uint32_t kCampVkEscape = 0x1B;
constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kCampVkReturn = 0x0D;
constexpr uint32_t kCampWhite = 0xFFFFFF;
constexpr float kCampButtonDepth = 3.0f;
// Model turn, radians per second.
constexpr float kCampTurnSpeed = 2.0f;
// The unit kind that makes a party member a hero here. Members of another kind get no display
// model, no armour recomputation, and are stepped over when the hero is changed.
constexpr int32_t kHumanKind = 50;
constexpr const char* kDefaultCampTheme = "rozuv";
// The three limits are checked in PutOn before the item is handed to the member, so a refused item
// simply stays in the party's inventory.
constexpr int32_t kMaxWeapons = 4;
constexpr size_t kMaxQuickItems = 4;
constexpr size_t kMaxSpells = 8;
// The layout x the hero model stands at.
constexpr float kModelX = 400.0f;

// One row per button: its screen rectangle in the 800 by 600 layout, its tip code (0: no tip) and
// its picture rectangle. The first row is 40 by 40 on screen (12 to 52) and 40 by 40 in the
// picture (165 to 205), so it is drawn unscaled. A row's index is the region number, so rows must
// stay in the order of the region constants.
struct SCampButton {
    int32_t left, top, right, bottom;
    int32_t tip;
    // The picture in "campinfo" (none for the model's turn areas).
    int32_t u0, v0, u1, v1;
};
// The fixed buttons by screen region.
constexpr std::array<SCampButton, CCampScreen::kRegionCount> kCampButtons = {{
    {12, 450, 52, 490, 20200, 165, 172, 205, 212},
    {148, 450, 188, 490, 20201, 165, 214, 205, 254},
    {300, 470, 330, 500, 0, 0, 0, 0, 0},
    {470, 470, 500, 500, 0, 0, 0, 0, 0},
    {620, 430, 660, 460, 20100, 2, 193, 42, 223},
    {620, 460, 660, 490, 20101, 2, 224, 42, 254},
    {660, 460, 700, 490, 20105, 43, 224, 83, 254},
    {700, 460, 740, 490, 20106, 84, 224, 124, 254},
    {660, 430, 700, 460, 20102, 43, 193, 83, 223},
    {700, 430, 740, 460, 20103, 84, 193, 124, 223},
    {740, 430, 780, 460, 20104, 125, 193, 165, 223},
    {740, 460, 780, 490, 20107, 125, 224, 165, 254},
}};
// Indexed by mode, 0 to 6. Leaving has no entry because SetMode returns for it before a label is
// drawn.
constexpr const char* kModeLabelKeys[7] = {"mode_weapons",     "mode_spells",     "mode_spelltrade", "mode_spellconstr",
                                           "mode_itemtrade",   "mode_itemconstr", "mode_itemrepair"};
constexpr const char* kTutorialKeys[7] = {"camp_weapons",      "camp_skills",       "camp_spell_trade",
                                          "camp_spell_constr", "camp_item_trade",   "camp_item_constr",
                                          "camp_repair"};

// The member's armour values anew from every piece it wears.
void RecomputeArmour(CPartyMember& member) {
    // The layers add up, so they are cleared first; otherwise each further call would count the
    // worn pieces again.
    member.stats.ClearArmourLayers();
    for (const CItem* piece : member.armor) member.stats.AddArmourItem(piece);
}

// Forwards to the game's client, campaign and server facades and keeps no state of its own. The
// screen knows just the ICampAccess interface, so another implementation can be passed to its
// constructor.
class CGameCampAccess final : public ICampAccess {
public:
    CParty* GetParty() override { return CClientAccess::GetParty(); }
    float GetVar(const std::string& name) override { return CClientAccess::GetVar(name); }
    CTrader* FindTrader(int32_t number) override { return GetCampaign().FindTrader(number); }
    void ConfirmParty() override { CClientAccess::ConfirmParty(); }
    void SetServerPaused(bool paused) override { CGameAccess::SetServerPaused(paused); }
    bool IsPartyInCamp() override {
        // Without a player link there is no server state to wait for, so the party counts as being
        // in camp. With a link, kLeavingZone is the one state that lets Build go on.
        const CPlayerClient* link = CClientAccess::GetPlayerClient();
        return !link || link->GetState() == CPlayerClient::kLeavingZone;
    }
    IHeroUnitWorld& HeroUnits() override { return ClientHeroUnits(); }
};

bool IsHuman(const CPartyMember& member) { return GetPrototypeUnitKind(member.prototype) == kHumanKind; }

// Compares pointers, not contents: two equal items are still different entries. TakeOff uses it to
// remove a piece from a member just when that very object is there.
template <class T>
bool Lists(const std::vector<T*>& list, const CItem* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

// The object is made on the first call and lives until the program ends, so a screen may keep the
// reference for its whole life.
ICampAccess& GameCampAccess() {
    static CGameCampAccess access;
    return access;
}

// Makes no panels; that is left to Build. The access object is held by reference and must outlive
// the screen. The child flag decides how Leave ends: a child closes itself, while the other kind
// hands the party over and waits to be replaced.
CCampScreen::CCampScreen(CInterface3D* owner, IScreenServices& services, ICampAccess& access, bool child)
    : CInventoryScreen(owner, services), m_access(access), m_child(child) {}

// Drops the unit references and the working lists even when Close was not called. Taking the
// models out of the world and letting the server run again are done in Close, not here.
CCampScreen::~CCampScreen() {
    ReleaseDisplayUnits();
    m_rules.Release();
}

// The order matters throughout: trader and switches first, since they decide which panels are
// made; then regions, surfaces and rules; then the panels that point into the rules' lists; then
// the models; and last the first hero and the first mode, which need all of these.
void CCampScreen::Build() {
    SetRect(0, 0, 800, 600);
    // Made again after the party was confirmed, before the server's new mode
    // arrived: the server must run to send it, so the camp stays empty.
    if (!m_child && !m_access.IsPartyInCamp()) return;
    m_access.SetServerPaused(true);
    m_party = m_access.GetParty();
    // The number of the trader to deal with. Zero or less means a camp without a trader, and the
    // trader's own flags are then not consulted.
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
    // These variables override the trader's flags. The "on" switch is read after the "off" switch
    // of the same kind, so with both set to 1 the trade is on.
    if (m_access.GetVar("i.offspellconstr") == 1.0f) m_spellTrader = false;
    if (m_access.GetVar("i.onspellconstr") == 1.0f) m_spellTrader = true;
    if (m_access.GetVar("i.offitemconstr") == 1.0f) m_itemTrader = false;
    if (m_access.GetVar("i.onitemconstr") == 1.0f) m_itemTrader = true;

    CTexture* campinfo = AddTexture("campinfo", 3);
    // Regions are added in table order because the result of HitTest is used directly as the
    // region number and as the index into the table, the figures and the colours.
    for (size_t r = 0; r < kCampButtons.size(); ++r) {
        const SCampButton& b = kCampButtons[r];
        AddHitRegion()->SetRect(b.left, b.top, b.right, b.bottom);
        m_buttonColours[r] = -1.0f;
        // The model's turn areas have no picture. They keep a null figure and the colour -1, but
        // their hit region already exists, so they can be clicked.
        if (b.u1 == 0) continue;
        if ((m_buttonFigures[r] = AddFigure(std::string()))) {
            m_buttonFigures[r]->CreateRect(kCampButtonDepth, 100.0f, float(b.left), float(b.top), float(b.right),
                                           float(b.bottom), b.u0, b.v0, b.u1, b.v1);
            m_buttonFigures[r]->SetTexture(campinfo);
        }
        // The leave button's half brightness is final: SetMode recolours the mode buttons and
        // DrawInfoSurface recolours OK and Cancel, but neither touches this one.
        m_buttonColours[r] = r == size_t(kRegionLeave) ? 0.5f : 1.0f;
    }
    BuildBase();
    m_infoSurface = AddSurface(new CI3DSurface(m_interface, {0, 400, 200, 500}, CI3DSurface::kColorKeyed));
    m_labelSurface = AddSurface(new CI3DSurface(m_interface, {600, 400, 800, 430}, CI3DSurface::kColorKeyed));
    // Has to come before the trade panels are made, as they are given the addresses of the rules'
    // working lists. Those lists are members of m_rules, so the addresses hold as long as the
    // screen lives.
    m_rules.Init(this, m_party, m_trader, m_constructorsOff);

    const auto shared = [&](CWidget* panel, size_t texture) {
        if (GetTextures().size() > texture) panel->AddTextureRef(GetTextures()[texture]);
    };
    m_rightInfo = new CItemPictureWidget(m_interface, this);
    AddChild(m_rightInfo);
    m_rightInfo->Init(600, 100);
    m_heroSheet = new CHeroSheetPanel(m_interface, this);
    AddChild(m_heroSheet);
    shared(m_heroSheet, 0);
    m_heroSheet->Init(m_party);
    m_leftInfo = new CItemPictureWidget(m_interface, this);
    AddChild(m_leftInfo);
    m_leftInfo->Init(0, 100);
    // Makes an inventory strip over one list. The panel code comes back with each click and tells
    // ActivateItem and the rules whose item was clicked.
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
    m_spellSlots = new CCampPanel6(m_interface, this);
    AddChild(m_spellSlots);
    m_spellSlots->Init(true);
    m_spellSlots->SetPanelCode(kPanelEquipment);
    m_skills = new CSkillsPanel(m_interface, this);
    AddChild(m_skills);
    shared(m_skills, 0);
    m_skills->Init(m_party);
    // The panels of a trade are made when its flag is set and a trader is bound. Otherwise their
    // pointers stay null, which is why the rest of the screen tests each one before use.
    if (m_spellTrader && m_trader) {
        m_traderSpells = strip(&m_trader->spellParty, true, kPanelTraderSpells, CInventoryPanel::kSpellWares);
        m_traderSpells->SetPriceKind(CTrader::kBuySpells);
        m_spellTrade = new CTradePanel(m_interface, this);
        AddChild(m_spellTrade);
        m_spellTrade->Init(&m_rules.SpellBuy(), &m_rules.SpellSell(), true, false);
        m_spellTrade->SetPanelCode(kPanelSpellTrade);
        m_spellConstr = new CSpellConstrPanel(m_interface, this);
        AddChild(m_spellConstr);
        m_spellConstr->Init(&m_rules.SpellConstructor());
    }
    if (m_itemTrader && m_trader) {
        m_traderItems = strip(&m_trader->goodsParty, true, kPanelTraderItems, CInventoryPanel::kItemWares);
        m_traderItems->SetPriceKind(CTrader::kBuyGoods);
        m_itemTrade = new CTradePanel(m_interface, this);
        AddChild(m_itemTrade);
        m_itemTrade->Init(&m_rules.ItemBuy(), &m_rules.ItemSell(), false, false);
        m_itemTrade->SetPanelCode(kPanelItemTrade);
        m_itemConstr = new CItemConstrPanel(m_interface, this);
        AddChild(m_itemConstr);
        m_itemConstr->Init(&m_rules.ItemConstructor());
        m_repair = new CRepairPanel(m_interface, this);
        AddChild(m_repair);
        m_repair->Init(&m_rules.Repair());
        m_repair->SetPanelCode(kPanelRepair);
    }
    // Done before the display units are added, because those are given a copy of the member's
    // stats and would otherwise show stale armour values.
    if (m_party)
        for (CPartyMember& member : m_party->Members())
            if (IsHuman(member)) RecomputeArmour(member);
    AddDisplayUnits();
    m_built = true;
    // Starting from -1 makes the first step of NextHero land on member 0: with three members, (-1
    // + 1 + 3) % 3 = 0. If that member is not human, the search goes on to 1.
    m_current = -1;
    NextHero();
    for (size_t m = 0; m < m_modeLabels.size(); ++m) m_modeLabels[m] = LookUpText(m_interface, kModeLabelKeys[m]);
    // The labels above must be looked up first, as SetMode draws one of them. Item trade is
    // preferred, then spell trade, and the weapons mode is what remains without either.
    SetMode(m_itemTrader ? kCampItemTrade : m_spellTrader ? kCampSpellTrade : kCampWeapons);
    UpdateInfo();
    if (m_trader && m_party) m_trader->RestockForParty(*m_party);
    // The camp dance of the zone's island; a zone the list does not know
    // plays the first island's.
    const std::string zone = m_services.GetZoneName();
    std::string island = zone.empty() ? std::string() : m_services.GetRegionName(zone);
    if (island.empty()) island = kDefaultCampTheme;
    m_services.PlayCampMusic(island);
}

// Renews just those trader lists whose strip was made, then prices anew. Does nothing for a camp
// that was not built or has been left.
void CCampScreen::Refresh() {
    if (!m_built || m_left) return;
    m_rules.RenewAssortment(m_traderItems != nullptr, m_traderSpells != nullptr);
    UpdateInfo();
}

// Ends a built camp: the server runs again, the models leave the world, and the rules return what
// still lies in a working list.
void CCampScreen::Close() {
    if (!m_built) return;
    m_access.SetServerPaused(false);
    RemoveDisplayUnits();
    m_rules.Release();
}

// Fills m_displayUnits with one entry per party member, null for members that are not human or got
// no unit. Keeping these places filled is what lets the same index serve for the member and for
// its model.
void CCampScreen::AddDisplayUnits() {
    m_displayUnits.clear();
    if (!m_party) return;
    IHeroUnitWorld& units = m_access.HeroUnits();
    std::vector<CPartyMember*> humans;
    for (CPartyMember& member : m_party->Members())
        if (IsHuman(member)) humans.push_back(&member);
    // The models take keys apart from the heroes' own units in the zone.
    for (CPartyMember* member : humans) member->unitId += kDisplayKeyOffset;
    units.AddHeroUnits(humans);
    // The shift is undone at once because unitId belongs to the live party. The lookup below
    // therefore has to add the offset again to find the models.
    for (CPartyMember* member : humans) member->unitId -= kDisplayKeyOffset;
    for (CPartyMember& member : m_party->Members()) {
        CUnit* unit = IsHuman(member) ? units.FindHeroUnit(member.unitId + kDisplayKeyOffset) : nullptr;
        m_displayUnits.push_back(unit);
        if (!unit) continue;
        // This reference is held by m_displayUnits and dropped in ReleaseDisplayUnits.
        unit->AddRef();
        StartHeroIdle(unit);
        CUnitSpecific* side = unit->GetUnitSpecific();
        if (side) side->SelectWeapon(-1);
        unit->ApplyStats(member.stats);
        if (side) side->RefreshItems();
    }
}

// The keys are read and the world is told to remove the units while the screen still holds its
// references; these are dropped last, so no unit is read after it was let go.
void CCampScreen::RemoveDisplayUnits() {
    std::vector<int32_t> keys;
    for (CUnit* unit : m_displayUnits)
        if (unit) keys.push_back(unit->GetKey());
    if (!keys.empty()) m_access.HeroUnits().RemoveHeroUnits(keys);
    ReleaseDisplayUnits();
}

// Clearing the list makes a second call harmless, as happens when the destructor runs after Close.
void CCampScreen::ReleaseDisplayUnits() {
    for (CUnit* unit : m_displayUnits)
        if (unit) unit->Release();
    m_displayUnits.clear();
}

// Gives null for an index outside the list, which covers m_current being -1 before a hero is
// chosen and the emptied list after Close.
CUnit* CCampScreen::GetHeroUnit(int32_t member) {
    return member >= 0 && member < static_cast<int32_t>(m_displayUnits.size()) ? m_displayUnits[size_t(member)]
                                                                                 : nullptr;
}

void CCampScreen::RefreshHeroModel() {
    CPartyMember* member = GetCurrentMember();
    CUnit* unit = GetHeroUnit(m_current);
    if (member && unit) {
        // Armed anew: the member's weapons in order, its active one in hand.
        CUnitSpecific* side = unit->GetUnitSpecific();
        // The weapon in hand is deselected before the slots are emptied, and the list of weapon
        // ids is reset before it is filled again. A weapon the unit does not take (negative slot)
        // gets no id.
        if (side) side->SelectWeapon(-1);
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot) unit->RemoveWeapon(slot);
        if (side) side->SetWeapons(nullptr, 0);
        for (CItem* weapon : member->weapons)
            if (unit->AddWeapon(weapon) >= 0 && side) side->AddWeaponId(static_cast<int32_t>(weapon->GetItemCode()));
        if (side) {
            side->SelectWeapon(member->currentWeapon);
            side->RefreshItems();
        }
    }
    RefreshHeroStats();
}

// Repair goes with the item trade. Each constructor needs its kind of trade and can be switched
// off for both kinds by m_constructorsOff. An unknown or negative mode is not available.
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

// In the weapons mode OK and Cancel serve the repair of the hero's equipment, so they need the
// item trade there. The turn areas belong to the weapons mode because the model is drawn in no
// other.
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
    // An unavailable mode falls back to the present one, and to the weapons mode when none was set
    // yet. Past this point the mode lies between 0 and 6, which the label lookup below relies on.
    if (!ModeAvailable(mode)) mode = m_mode;
    if (mode < 0) mode = kCampWeapons;
    for (CWidget* panel : std::initializer_list<CWidget*>{m_leftInfo, m_heroSheet, m_slots, m_spellSlots, m_skills,
                                                          m_traderSpells, m_traderItems, m_spellTrade, m_spellConstr,
                                                          m_itemTrade, m_itemConstr, m_repair})
        if (panel) panel->SetVisible(false, true);
    // The value 9 lies outside the price kinds 0 to 8. The two trade modes replace it below with
    // the trader's buying prices; in the other modes the party strip keeps it.
    if (m_partyStrip) m_partyStrip->SetPriceKind(9);
    const auto show = [](CWidget* panel) {
        if (panel) panel->SetVisible(true, true);
    };
    const auto help = [&](int32_t code) {
        if (m_leftInfo) m_leftInfo->ShowCampHelp(code);
    };
    switch (mode) {
        case kCampWeapons:
            show(m_heroSheet);
            show(m_slots);
            break;
        case kCampSkills:
            show(m_heroSheet);
            show(m_spellSlots);
            show(m_skills);
            break;
        case kCampSpellTrade:
            show(m_leftInfo);
            help(101);
            show(m_spellTrade);
            show(m_traderSpells);
            if (m_partyStrip) m_partyStrip->SetPriceKind(CTrader::kSellSpells);
            break;
        // No help text is set for the two constructors: UpdateInfo fills the left panel for them,
        // with the item concerned or with a help code from the rules.
        case kCampSpellConstructor:
            show(m_leftInfo);
            show(m_spellConstr);
            show(m_traderSpells);
            break;
        case kCampItemTrade:
            show(m_leftInfo);
            help(100);
            show(m_itemTrade);
            show(m_traderItems);
            if (m_partyStrip) m_partyStrip->SetPriceKind(CTrader::kSellGoods);
            break;
        case kCampItemConstructor:
            show(m_leftInfo);
            show(m_itemConstr);
            show(m_traderItems);
            break;
        // This is the repair mode, the one value left after the cases above.
        default:
            show(m_leftInfo);
            help(104);
            show(m_repair);
            show(m_traderItems);
            break;
    }
    // Compared before m_mode is overwritten, so choosing the mode already shown stays silent.
    if (mode != m_mode && m_interface) m_interface->PlaySound("buttons\\camp\\slot.wav", false);
    m_mode = mode;
    if (m_heroSheet) m_heroSheet->SetLayout(mode);
    if (m_skills) m_skills->SetHero(m_current);
    if (m_labelSurface && m_labelSurface->GetDC()) {
        m_labelSurface->Clear();
        m_labelSurface->DrawText(m_modeLabels[size_t(mode)], {0, 10, 200, 30}, 1, kCampWhite, platform::DT_CENTER, true);
        m_labelSurface->ReleaseDC();
    }
    const auto& regions = GetHitRegions();
    for (int32_t r = 0; r < kRegionCount && r < static_cast<int32_t>(regions.size()); ++r) {
        const bool present = IsButtonPresent(r);
        regions[r]->SetEnabled(present);
        if (present && kCampButtons[r].tip)
            regions[r]->SetTip(kCampButtons[r].tip, 0, 0);
        else
            regions[r]->SetTipText(std::string(), 0, 0);
        if (m_buttonFigures[size_t(r)]) m_buttonFigures[size_t(r)]->SetVisible(present);
        // A mode button's region number less kRegionFirstMode is its mode. The active one gets
        // full brightness and the others half, for instance region kRegionFirstMode + 4 in item
        // trade.
        if (r >= kRegionFirstMode && r < kRegionLeave)
            m_buttonColours[size_t(r)] = r - kRegionFirstMode == mode ? 1.0f : 0.5f;
    }
    TintButtons();
    if (m_interface) m_interface->ShowTutorial(false);
}

// Gives -1 both for a region number out of range and for the turn areas, which have no picture.
float CCampScreen::GetButtonColour(int32_t region) const {
    return region >= 0 && region < kRegionCount ? m_buttonColours[size_t(region)] : -1.0f;
}

// Carries m_buttonColours over to the figures. It must run after a colour is changed, or the
// button keeps its old look.
void CCampScreen::TintButtons() {
    for (size_t r = 0; r < m_buttonFigures.size(); ++r)
        if (CI3DFigure* figure = m_buttonFigures[r]) {
            const float c = m_buttonColours[r];
            figure->SetTint(c, c, c);
        }
}

std::string CCampScreen::GetTutorialKey() {
    return m_mode >= 0 && m_mode < 7 ? kTutorialKeys[m_mode] : std::string();
}

// Skill changes that were not accepted are dropped and the working lists go back to their owners
// first, so that the party confirmed below holds its own goods again.
void CCampScreen::Leave() {
    if (m_skills) m_skills->CommitOrRevert(false, true);
    m_rules.ReturnAll();
    if (m_interface) m_interface->PlaySound("buttons\\globalmap\\transit.wav", false);
    if (m_child) {
        if (m_interface) m_interface->CloseScreen(0);
    } else {
        m_access.ConfirmParty();
        // The server takes the party back and sends the game's mode, which
        // replaces the camp: it must run for that, and the camp takes no more
        // input meanwhile.
        m_access.SetServerPaused(false);
        m_left = true;
    }
}

// The weapons in hand order, then the worn armour; quick items and spells are left out. The
// pointers are borrowed from the member, so the list is made anew for each pricing or deal. Empty
// when no hero is chosen.
std::vector<CItem*> CCampScreen::CurrentEquipment() {
    std::vector<CItem*> equipment;
    if (CPartyMember* member = GetCurrentMember()) {
        equipment = member->weapons;
        equipment.insert(equipment.end(), member->armor.begin(), member->armor.end());
    }
    return equipment;
}

// Skills are paid in experience and priced by the skills panel; the other modes are paid in money
// and priced by the rules. With no skill changed the info stays blank, so both buttons are off.
void CCampScreen::UpdateInfo() {
    if (m_mode == kCampSkills) {
        m_info = CCampRules::SInfo();
        if (m_skills && m_skills->HasChanges()) m_info = {"camp_level_up", m_skills->GetSpentNow(), true, true};
    } else {
        m_info = m_rules.GetInfo(m_mode, CurrentEquipment());
        // The item shown is borrowed from the rules, and the next GetInfo makes its preview anew.
        // It is therefore passed on at once and must not be kept. With neither an item nor a help
        // code the panel stays as it is.
        if ((m_mode == kCampSpellConstructor || m_mode == kCampItemConstructor) && m_leftInfo) {
            if (m_info.shown)
                m_leftInfo->SetItem(m_info.shown);
            else if (m_info.helpCode)
                m_leftInfo->ShowCampHelp(m_info.helpCode);
        }
    }
    DrawInfoSurface();
}

// Shows what the party can spend, experience in the skills mode and money elsewhere, followed by
// title and cost when there is a deal.
void CCampScreen::DrawInfoSurface() {
    m_infoLines.clear();
    if (m_mode == kCampSkills)
        m_infoLines.push_back(FormatString("%s %d", LookUpText(m_interface, "camp_current_exp").c_str(),
                                           m_skills ? m_skills->GetExperienceLeft() : 0));
    else
        m_infoLines.push_back(FormatString("%s %d", LookUpText(m_interface, "camp_current_money").c_str(),
                                           m_party ? m_party->GetMoney() : 0));
    if (!m_info.title.empty()) {
        m_infoLines.push_back(LookUpText(m_interface, m_info.title));
        m_infoLines.push_back(FormatCampCost(m_info.cost));
    }
    if (m_infoSurface && m_infoSurface->GetDC()) {
        m_infoSurface->Clear();
        for (size_t i = 0; i < m_infoLines.size(); ++i) {
            // Lines are 20 high below a margin of 10: three lines start at 10, 30 and 50 and end
            // at 70, within the surface's height of 100.
            const int32_t top = 10 + 20 * static_cast<int32_t>(i);
            m_infoSurface->DrawText(m_infoLines[i], {0, top, 200, top + 20}, 1, kCampWhite, platform::DT_CENTER, true);
        }
        m_infoSurface->ReleaseDC();
    }
    m_buttonColours[kRegionOk] = m_info.ok ? 1.0f : 0.5f;
    m_buttonColours[kRegionCancel] = m_info.cancel ? 1.0f : 0.5f;
    TintButtons();
}

// The info is renewed first so that the decision rests on the present state and not on the last
// drawn frame, and once more afterwards because the deal changes money, lists and buttons.
void CCampScreen::Accept() {
    UpdateInfo();
    if (!m_info.ok) return;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\buy.wav", false);
    if (m_mode == kCampSkills) {
        if (m_skills) m_skills->CommitOrRevert(true, false);
    } else {
        m_rules.Accept(m_mode, CurrentEquipment());
        // The deal may have added or removed party items, so the strip is made anew.
        if (m_partyStrip) m_partyStrip->Rebuild();
    }
    UpdateInfo();
}

// Works like Accept but obeys the Cancel state: unaccepted skill changes are reverted, or the
// mode's working lists are returned to their owners.
void CCampScreen::Cancel() {
    UpdateInfo();
    if (!m_info.cancel) return;
    if (m_interface) m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
    if (m_mode == kCampSkills) {
        if (m_skills) m_skills->CommitOrRevert(false, false);
    } else {
        m_rules.Cancel(m_mode);
    }
    UpdateInfo();
}

// The turn is scaled by frame time, so its speed does not depend on the frame rate: a frame of
// 0.05 seconds turns the model by 0.1 radians. fmod keeps the sign, so the angle stays between
// minus and plus one full turn.
void CCampScreen::Update() {
    CInventoryScreen::Update();
    const float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (m_turning == 1) m_modelAngle += kCampTurnSpeed * dt;
    if (m_turning == 2) m_modelAngle -= kCampTurnSpeed * dt;
    m_modelAngle = std::fmod(m_modelAngle, 2.0f * std::numbers::pi_v<float>);
}

bool CCampScreen::Draw(CD3DVisualizator* renderer) {
    if (!m_built) return CInventoryScreen::Draw(renderer);
    SetHoveredItem(nullptr);
    const int32_t x = m_interface ? m_interface->GetCursorX() : 0;
    const int32_t y = m_interface ? m_interface->GetCursorY() : 0;
    int32_t helpCode = 0;
    const int32_t region = HitTest(x, y);
    // A mode button under the pointer takes precedence: once its help code is set, the panels are
    // not asked at all. Item trade, for example, is entry 4 and gives 100, the same help SetMode
    // shows for it.
    if (region >= kRegionFirstMode && region <= kRegionLeave && IsButtonPresent(region)) {
        static constexpr int32_t kModeHelp[8] = {105, 106, 101, 103, 100, 102, 104, 107};
        helpCode = kModeHelp[region - kRegionFirstMode];
    }
    CItem* hovered = nullptr;
    if (helpCode == 0) {
        // The first visible panel that reports an item or a help code wins, so the order of this
        // list settles overlaps. HitTest returns the item and writes the code of an empty cell
        // into helpCode.
        for (CCampPanel* panel : std::initializer_list<CCampPanel*>{
                 m_slots, m_spellSlots, m_partyStrip, m_spellTrade, m_spellConstr, m_traderSpells, m_itemTrade,
                 m_itemConstr, m_repair, m_traderItems}) {
            if (!panel || !panel->IsVisible()) continue;
            hovered = panel->HitTest(x, y, helpCode);
            if (hovered || helpCode) break;
        }
    }
    SetHoveredItem(hovered);
    if (m_rightInfo) {
        if (hovered) {
            m_rightInfo->SetItem(hovered);
        } else if (helpCode) {
            m_rightInfo->ShowCampHelp(helpCode);
        } else {
            SCampHint hint;
            if (m_skills && m_skills->IsVisible()) m_skills->GetHint(x, y, hint);
            if (hint.kind == SCampHint::kNone && m_heroSheet && m_heroSheet->IsVisible())
                m_heroSheet->GetHint(x, y, hint);
            // Nothing under the pointer empties the panel (once: an empty
            // panel is not cleared again every frame).
            if (hint.kind != SCampHint::kNone || m_rightInfo->GetItem() || !m_rightInfo->GetLines().empty())
                m_rightInfo->ShowHint(hint);
        }
    }
    // Running this every frame is what lets cost, money and button brightness follow a click in a
    // panel without being told of it. It comes before the base draw so that the same frame shows
    // the result.
    UpdateInfo();
    const bool drawn = CInventoryScreen::Draw(renderer);
    // The model comes after the base class has drawn the screen.
    if (m_mode == kCampWeapons) DrawHeroModel(renderer, GetHeroUnit(m_current), m_modelAngle, kModelX, true);
    return drawn;
}

// Moves the hero's first weapon to the party's inventory and leaves no weapon active (-1). The
// model is armed anew afterwards because its slots follow the order of the member's weapons.
void CCampScreen::OnCommand(int32_t code) {
    CPartyMember* member = GetCurrentMember();
    if (code != kTakeOffFirstWeapon || !member || member->weapons.empty() || !m_party) return;
    CItem* weapon = member->weapons.front();
    CItem* entry = m_party->AddItem(weapon, false, true);
    member->RemoveWeapon(weapon);
    member->currentWeapon = -1;
    if (entry && m_partyStrip) m_partyStrip->ShowItem(entry);
    RefreshHeroModel();
}

void CCampScreen::GetPartyBest(int32_t school, int32_t& bestSkill, int32_t& bestPower) {
    bestSkill = bestPower = 0;
    // The leading :: is needed: without it the name would find this method instead of the free
    // function that walks the party. Without a party both results stay 0.
    if (m_party) ::GetPartyBest(*m_party, school, bestSkill, bestPower);
}

// The lighter refresh, for changed stats: it leaves the model's weapons alone. RefreshHeroModel
// ends with it after arming the model.
void CCampScreen::RefreshHeroStats() {
    CPartyMember* member = GetCurrentMember();
    if (CUnit* unit = GetHeroUnit(m_current); unit && member) {
        unit->ApplyStats(member->stats);
        if (CUnitSpecific* side = unit->GetUnitSpecific()) side->RefreshItems();
    }
    if (m_heroSheet) m_heroSheet->Redraw();
}

void CCampScreen::SelectHero() {
    CPartyMember* member = GetCurrentMember();
    if (!member) return;
    // The member's own display name is preferred; when it is empty, the text entry "pers " plus
    // the member's name is looked up.
    std::string name = member->displayName;
    if (name.empty()) name = LookUpEntryLine(m_interface, "pers " + member->name, std::string());
    if (m_heroSheet) m_heroSheet->SetHero(m_current, &name);
    if (m_skills) m_skills->SetHero(m_current);
}

// A click on an empty cell turns the strips to the goods that cell can take, going by its help
// code. Code 13 sets the party strip to category 2 and the trader's items to 5; code 20 sets the
// party strip to 1 and cycles the trader's spells. The trader's strips are skipped when they were
// not made.
void CCampScreen::OnEmptyCellClicked(int32_t helpCode, int32_t panelCode) {
    (void)panelCode;
    CInventoryPanel* party = m_partyStrip;
    const auto party_ = [&](int32_t n) {
        if (party) party->SwitchCategory(n);
    };
    if ((helpCode >= 1 && helpCode <= 10) || helpCode == 16) {
        party_(2);
    } else if (helpCode == 13 || helpCode == 14 || helpCode == 15) {
        party_(helpCode == 13 ? 2 : 0);
        if (m_traderItems) {
            if (helpCode == 14)
                m_traderItems->CycleCategory(0, 4);
            else
                m_traderItems->SwitchCategory(helpCode == 13 ? 5 : 4);
        }
    } else if (helpCode == 19 || helpCode == 20 || helpCode == 21) {
        party_(helpCode == 19 ? 2 : 1);
        if (m_traderSpells) {
            if (helpCode == 19)
                m_traderSpells->SwitchCategory(5);
            else if (helpCode == 20)
                m_traderSpells->CycleCategory(0, 3);
            else
                m_traderSpells->CycleCategory(3, 2);
        }
    }
}

// A returned entry may have gone to the party or to either list of the trader, so its owner is
// found by searching the inventories for that very pointer.
void CCampScreen::ShowInOwnerStrip(CItem* entry) {
    if (!entry) return;
    const auto holds = [&](const CParty* list) {
        return list && std::find(list->Inventory().begin(), list->Inventory().end(), entry) != list->Inventory().end();
    };
    if (holds(m_party) && m_partyStrip) m_partyStrip->ShowItem(entry);
    if (m_trader && holds(&m_trader->goodsParty) && m_traderItems) m_traderItems->ShowItem(entry);
    if (m_trader && holds(&m_trader->spellParty) && m_traderSpells) m_traderSpells->ShowItem(entry);
}

void CCampScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (!m_built || m_left) return;
    // The base class gets the click first. When it handles it, the camp's own buttons are not
    // tried, so one click cannot do two things.
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (IsHandled()) return;
    const int32_t region = HitTest(x, y);
    if (region < 0 || !IsButtonPresent(region)) return;
    if (region == kRegionOk) {
        Accept();
    } else if (region == kRegionCancel) {
        Cancel();
    } else if (region == kRegionTurn || region == kRegionTurnBack) {
        if (m_interface) m_interface->PlaySound("buttons\\camp\\move.wav", false);
        // The model keeps turning in Update, 1 one way and 2 the other, until the mouse button is
        // released.
        m_turning = region == kRegionTurn ? 1 : 2;
    } else if (region >= kRegionFirstMode && region <= kRegionLeave && region - kRegionFirstMode != m_mode) {
        SetMode(region - kRegionFirstMode);
    }
}

void CCampScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnLButtonUp(keys, x, y);
    // Reset without looking at the pointer's place, so releasing the button outside the turn area
    // stops the model too.
    m_turning = 0;
}

// Escape leaves the camp like the leave button. In multiplayer, Backspace clears the messages and
// Enter starts typing one; both are marked handled and do not reach the base class. In a single
// player game they go on to it.
void CCampScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (!m_built || m_left) return;
    if (key == kCampVkEscape) {
        SetMode(kCampLeave);
        SetHandled(true);
        return;
    }
    const bool multiplayer = m_interface && m_interface->GetHost().IsMultiplayer();
    if (multiplayer && (key == kVkBack || key == kCampVkReturn)) {
        if (key == kVkBack)
            m_interface->ClearMessages();
        else
            m_interface->BeginMessageInput();
        SetHandled(true);
        return;
    }
    CInventoryScreen::OnKeyDown(key, repeat, flags);
}

// The result points into the party's own member list, so it is fetched anew for each action
// instead of being kept. Null without a party or a chosen hero.
CPartyMember* CCampScreen::GetCurrentMember() {
    if (!m_party || m_current < 0 || m_current >= static_cast<int32_t>(m_party->Members().size())) return nullptr;
    return &m_party->Members()[static_cast<size_t>(m_current)];
}

// Walks forward with wrap-around to the next human. With a human at 0 and 2 and another kind at 1,
// it goes from 0 to 2. A lone hero is met again after a full round and nothing changes. A party
// without any human is a fatal error.
void CCampScreen::NextHero() {
    if (!m_party) return;
    const auto count = static_cast<int32_t>(m_party->Members().size());
    int32_t index = m_current;
    for (int32_t step = 0; step <= count; ++step) {
        index = count > 0 ? (index + 1 + count) % count : 0;
        if (count > 0 && IsHuman(m_party->Members()[static_cast<size_t>(index)])) {
            if (index == m_current) return;
            m_current = index;
            SelectHero();
            RefreshHeroModel();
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
        // Adding the count keeps the remainder from going negative: with three members, index 0
        // leads to (0 - 1 + 3) % 3 = 2.
        index = count > 0 ? (index - 1 + count) % count : 0;
        if (count > 0 && IsHuman(m_party->Members()[static_cast<size_t>(index)])) {
            if (index == m_current) return;
            m_current = index;
            SelectHero();
            RefreshHeroModel();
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
            // Worn out weapons and armour cannot be put on: a durability of 0.4 rounds to 0 and is
            // refused, 0.5 rounds to 1 and passes. The test applies to the inventory alone, so a
            // broken piece can still be taken off. Quick items are exempt.
            if (panelCode == kPanelInventory && tag != kTagQuick && std::lround(item->GetDurability()) < 1) return false;
            return true;
        }
        // From the inventory a hero can take just spell items in this mode; what is clicked
        // elsewhere is accepted as it is.
        case kCampSkills: return panelCode != kPanelInventory || IsSpellItem(item);
        default: return m_rules.IsUsable(m_mode, item, panelCode);
    }
}

// The panel clicked decides the direction: equipment is taken off, inventory items are put on or
// enter the deal, and the remaining panels go through the rules. An item that may not be used just
// gives the refusing sound.
void CCampScreen::ActivateItem(CItem* item, int32_t panelCode) {
    if (!IsItemUsable(item, panelCode)) {
        if (m_interface) m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        return;
    }
    if (panelCode == kPanelEquipment) {
        if (CItem* entry = TakeOff(item); entry && m_partyStrip) m_partyStrip->ShowItem(entry);
        return;
    }
    if (panelCode == kPanelInventory) {
        TakeFromInventory(item);
        return;
    }
    if (CItem* entry = m_rules.Move(m_mode, item, panelCode)) {
        // A click in a trader's strip moves goods into the working list. From another panel the
        // entry went back to its owner, so the owner's strip is turned to show it.
        const bool towardsList = panelCode == kPanelTraderItems || panelCode == kPanelTraderSpells;
        if (!towardsList) ShowInOwnerStrip(entry);
        if (m_interface)
            m_interface->PlaySound(towardsList ? "buttons\\camp\\put_on.wav" : "buttons\\camp\\put_off.wav",
                                   false);
    }
}

void CCampScreen::TakeFromInventory(CItem* item) {
    if (m_mode == kCampWeapons || m_mode == kCampSkills) {
        PutOn(item);
        return;
    }
    if (m_rules.Move(m_mode, item, kPanelInventory) && m_interface)
        m_interface->PlaySound("buttons\\camp\\put_on.wav", false);
}

// Gives the item to the member first and removes it from the inventory last, so a full slot, an
// unsuitable type or a failed add returns false with the item still in the party.
bool CCampScreen::PutOn(CItem* item) {
    CPartyMember* member = GetCurrentMember();
    if (!member || !item || !m_party) return false;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\put_on.wav", false);
    CItem* taken = nullptr;
    switch (item->GetTypeTag()) {
        case kTagWeapon:
            if (static_cast<int32_t>(member->weapons.size()) >= kMaxWeapons) return false;
            taken = member->AddWeapon(item);
            // The first weapon becomes the active one; later ones leave the choice as it was.
            if (taken && member->weapons.size() == 1) member->currentWeapon = 0;
            break;
        case kTagArmor: {
            const auto* piece = dynamic_cast<const CItemArmor*>(item);
            const int32_t part = piece ? piece->GetPrototypeValue() : -1;
            // Worn pieces with the same prototype value compete for one place. They are collected
            // before being taken off because TakeOff changes member->armor, which must not happen
            // while it is being walked.
            std::vector<CItem*> same;
            for (CItem* worn : member->armor)
                if (const auto* w = dynamic_cast<const CItemArmor*>(worn); w && w->GetPrototypeValue() == part)
                    same.push_back(worn);
            for (CItem* worn : same) TakeOff(worn);
            taken = member->AddArmor(item);
            if (CUnit* unit = GetHeroUnit(m_current); unit && taken) {
                // The piece it replaces is the unit's to let go.
                if (CItem* replaced = unit->EquipArmor(taken)) replaced->Release();
                if (CUnitSpecific* side = unit->GetUnitSpecific()) side->RefreshItems();
            }
            RecomputeArmour(*member);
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
    // Weapons need the whole model armed anew; armour was already put on the unit above, and the
    // other kinds change just the hero sheet.
    if (item->GetTypeTag() == kTagWeapon) RefreshHeroModel();
    if (m_heroSheet) m_heroSheet->Redraw();
    return true;
}

CItem* CCampScreen::TakeOff(CItem* item) {
    CPartyMember* member = GetCurrentMember();
    if (!member || !item || !m_party) return nullptr;
    const int32_t tag = item->GetTypeTag();
    if (tag != kTagWeapon && tag != kTagArmor && tag != kTagQuick && tag != kTagSpellItem) return nullptr;
    if (m_interface) m_interface->PlaySound("buttons\\camp\\put_off.wav", false);
    // The party takes the item before the member loses it. If that fails, the method stops with
    // the member unchanged.
    CItem* entry = m_party->AddItem(item, false, true);
    if (!entry) return nullptr;
    switch (tag) {
        case kTagWeapon: {
            const auto it = std::find(member->weapons.begin(), member->weapons.end(), item);
            if (it == member->weapons.end()) break;
            // Keeps the same weapon active when an earlier one goes: with three weapons and 2
            // active, taking off number 0 makes the active index 1, which is the same weapon.
            if (it - member->weapons.begin() < member->currentWeapon) --member->currentWeapon;
            member->RemoveWeapon(item);
            // Keeps the index within the shortened list: taking off the active last of three gives
            // min(2, 1) = 1, and taking off the only weapon gives -1, none active.
            member->currentWeapon = std::min(member->currentWeapon, static_cast<int32_t>(member->weapons.size()) - 1);
            RefreshHeroModel();
            break;
        }
        case kTagArmor:
            if (CUnit* unit = GetHeroUnit(m_current)) {
                const auto* piece = dynamic_cast<const CItemArmor*>(item);
                const int32_t place = piece ? piece->GetPrototypeValue() : -1;
                // The model's place is emptied just when it holds this very piece. RemoveArmor
                // hands the piece back and the reference is released here.
                if (unit->GetArmor(place) == item)
                    if (CItem* off = unit->RemoveArmor(place)) off->Release();
                if (CUnitSpecific* side = unit->GetUnitSpecific()) {
                    side->SelectWeapon(member->currentWeapon);
                    side->RefreshItems();
                }
            }
            if (Lists(member->armor, item)) member->RemoveArmor(item);
            // The stats still count the piece until they are rebuilt from what remains worn, so
            // this follows the removal.
            RecomputeArmour(*member);
            break;
        case kTagQuick:
            if (Lists(member->quickItems, item)) member->RemoveQuickItem(item);
            break;
        default:
            if (Lists(member->spells, item)) member->RemoveSpell(item);
            break;
    }
    if (m_heroSheet) m_heroSheet->Redraw();
    return entry;
}
