/*
 * Runs the multiplayer hero screen in three modes: the list of stored heroes, the creation of a
 * new one and its skills page. Build makes the widgets, figures and surfaces once, and SetMode
 * then hides them all and shows the ones its mode needs. The party from the access object is a
 * working copy: SelectHero copies a stored entry into it, OnCommand copies it back and saves it,
 * and CreateHero stores it as a new entry. Input handlers turn hit regions and keys into these
 * steps, while Update and Draw turn the model and refresh text each frame.
 */
#include "screens/hero_management_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "party/party.h"
#include "party/party_files.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "platform/file.h"
#include "rpg/unit_database.h"
#include "screens/camp_screen.h"
#include "screens/camp_strips.h"
#include "screens/connection_screen.h"
#include "screens/hero_sheet_panel.h"
#include "screens/item_picture_widget.h"
#include "screens/message_box.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "units/unit.h"
#include "screens/skills_panel.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

// The screen's boxes stand over a picture of the screen as it is (the
// interface's grey picture behind its first screen is the main menu).
constexpr bool kOverThisScreen = true;

// Windows virtual-key codes, compared with the key that OnKeyDown receives; kVkPrior and kVkNext
// are Page Up and Page Down.
constexpr uint32_t kHeroVkReturn = 0x0D;
constexpr uint32_t kHeroVkEscape = 0x1B;
constexpr uint32_t kVkPrior = 0x21;
constexpr uint32_t kVkNext = 0x22;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kHeroTextColour = 0xA7D7E4;
constexpr uint32_t kCaretColour = 0x31B3FF;
constexpr uint32_t kHeroWhite = 0xFFFFFF;
constexpr float kHeroButtonDepth = 3.0f;
constexpr float kHeroScale = 100.0f;
// Model turn, radians per second.
constexpr float kHeroTurnSpeed = 2.0f;
constexpr int32_t kHeroNameLength = 10;
// The model of a hero's prototype decides its list: ReadAppearances compares it with these two
// names, ignoring case, and leaves out a record that matches neither.
constexpr const char* kMaleModel = "unhuma";
constexpr const char* kFemaleModel = "unhufe";
// The prototype RebuildDisplayUnit gives to a party without members, so that there is a hero to
// show.
constexpr const char* kDefaultHero = "Human Hero";
constexpr const char* kHeroSelectSound = "buttons\\save\\select.wav";
constexpr const char* kHeroOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kHeroCancelSound = "buttons\\messbox\\cancel.wav";
// Where the hero model stands in the list and in the creation.
constexpr float kListModelX = 555.0f;
// Both positions are the middle of the stone tiles in their mode: tiles from 410 to 700 give 555,
// tiles from 200 to 600 give 400. A change in PlaceTiles needs the same change here.
constexpr float kCreationModelX = 400.0f;

// Cuts spaces and tabs from both ends and leaves those inside. Text of nothing but blanks gives an
// empty string. For "  Ann " first is 2 and last is 4, so three characters are taken.
std::string HeroTrim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Compares byte by byte without regard to case. The sizes must be compared first, because this
// form of std::equal reads the second text as far as the first one is long. The casts are needed
// because tolower is undefined for negative char values.
bool SameText(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The model name of a hero prototype (empty when the prototype or its
// model is unknown).
std::string PrototypeModel(const std::string& prototype) {
    const CUnitPrototype* record = GetUnitDatabase().FindPrototype(prototype);
    return record ? record->modelName : std::string();
}

// Only what the list keeps: the chosen item, or the first when none is chosen.
void KeepOnly(std::vector<CItem*>& list, const CItem* chosen, void (CPartyMember::*remove)(const CItem*),
              CPartyMember& member) {
    // The loop walks a copy because remove changes the member's own list, to which the list
    // parameter refers, and that would invalidate the iterators. A null chosen pointer equals no
    // item, so every item is then removed.
    const std::vector<CItem*> copy = list;
    for (CItem* item : copy)
        if (item != chosen) (member.*remove)(item);
}

// Overrides nothing: the defaults of the interface already answer with no party, no hero list and
// no units.
class CNoHeroManagementAccess final : public IHeroManagementAccess {};

// The camp over hero management: it works on the hero being viewed, with no
// trader and no game to hand the party back to.
class CHeroCampAccess final : public ICampAccess {
public:
    // Holds a reference, so the hero management access must outlive this object. The screen keeps
    // the object in m_campAccess and uses it again for later visits to the camp.
    explicit CHeroCampAccess(IHeroManagementAccess& access) : m_access(access) {}
    CParty* GetParty() override { return m_access.GetParty(); }
    // Variables come from the party being viewed and not from a running game; without a party each
    // one reads as 0.
    float GetVar(const std::string& name) override {
        CParty* party = m_access.GetParty();
        return party ? party->Vars().GetVar(name) : 0.0f;
    }
    CTrader* FindTrader(int32_t number) override {
        (void)number;
        return nullptr;
    }
    // Nothing is handed over here: the screen's OnCommand copies the viewed party into the stored
    // entry.
    void ConfirmParty() override {}
    void SetServerPaused(bool paused) override { (void)paused; }
    IHeroUnitWorld& HeroUnits() override { return m_access.HeroUnits(); }

private:
    IHeroManagementAccess& m_access;
};

} // namespace

// The static is built on the first call and shared by all callers, so the reference stays valid
// until the program ends.
IHeroManagementAccess& NoHeroManagementAccess() {
    static CNoHeroManagementAccess access;
    return access;
}

// Splits at the first bar, so further bars stay in the title: "Ann | the Bold" gives "Ann" and
// "the Bold", and "A|B|C" gives "A" and "B|C". Without a bar the whole name is the fixed part and
// the title is empty.
SHeroName SHeroName::Split(const std::string& name) {
    const size_t bar = name.find('|');
    if (bar == std::string::npos) return {HeroTrim(name), {}};
    return {HeroTrim(name.substr(0, bar)), HeroTrim(name.substr(bar + 1))};
}

// The counterpart of Split. A blank title leaves out the bar as well, so clearing the title in a
// rename gives back the plain fixed name instead of one ending in " | ".
std::string SHeroName::Join(const std::string& fixed, const std::string& title) {
    const std::string trimmed = HeroTrim(title);
    return trimmed.empty() ? fixed : fixed + " | " + trimmed;
}

// Picks the remarks with a nonzero chance that have every bit of kVoiceSampleSituation set;
// sharing some of the bits is not enough. The result points at the set's own entries, so it must
// not be used after the set has changed or gone.
std::vector<const AckEntry*> VoiceSampleEntries(const AckSet& set) {
    std::vector<const AckEntry*> entries;
    for (const AckEntry& entry : set.Remarks())
        if (entry.chance != 0 && (entry.situation & kVoiceSampleSituation) == kVoiceSampleSituation)
            entries.push_back(&entry);
    return entries;
}

// Tests spell items against the hero's skill and power. A null item, another kind of item, or a
// spell item without a spell or prototype passes, so callers need no check of their own.
bool CanHeroUseItem(const CPartyMember& member, const CItem* item) {
    if (!item || item->GetTypeTag() != kTagSpellItem || !item->GetSpell()) return true;
    const CSpell* spell = item->GetSpell();
    const CSpellPrototype* prototype = spell->GetPrototype();
    if (!prototype) return true;
    // The skill is rounded to the nearest whole number, so 2.6 meets level 3, while power and cost
    // below are cut down instead.
    const auto skill = std::lround(member.stats.GetSkill(prototype->school));
    const float factor = member.stats.GetStatFactor();
    // A factor that is zero, negative or not finite counts as no power at all, which also avoids
    // the division by zero.
    const float points = factor > 0.0f && std::isfinite(factor) ? member.stats.GetPower() / factor : 0.0f;
    // The value is held within the range of a 32-bit integer and its fraction dropped. With power
    // 45 and factor 1.5 the hero has 30 points, enough for a cost of 30.9, which is cut to 30 as
    // well.
    const double power = std::trunc(std::clamp(static_cast<double>(points), -2147483648.0, 2147483647.0));
    const double cost = std::trunc(static_cast<double>(spell->GetCost()));
    return skill >= spell->GetLevel() && power >= cost;
}

// Keeps the access reference and nothing more; widgets and surfaces are made in Build, and the
// handlers that need them return while m_built is false.
CHeroManagementScreen::CHeroManagementScreen(CInterface3D* owner, IScreenServices& services,
                                             IHeroManagementAccess& access)
    : CInventoryScreen(owner, services), m_access(access) {}

// Gives back the reference RebuildDisplayUnit took, if it is still held. RemoveDisplayUnit sets
// the pointer to null, so after Close nothing is released a second time.
CHeroManagementScreen::~CHeroManagementScreen() {
    if (m_displayUnit) m_displayUnit->Release();
}

// Asks the access object on each call instead of keeping the pointer, so callers have to test the
// result for null each time.
CParty* CHeroManagementScreen::Party() const { return m_access.GetParty(); }

int32_t CHeroManagementScreen::HeroCount() const {
    CPartyFileList* list = m_access.GetHeroList();
    return list ? static_cast<int32_t>(list->entries.size()) : 0;
}

// Sorts the hero records by the model of their prototype into a male and a female list, and
// collects the voices of each. The lists are emptied first, so a second call does not double them.
void CHeroManagementScreen::ReadAppearances() {
    m_male.clear();
    m_female.clear();
    m_maleVoices.clear();
    m_femaleVoices.clear();
    const std::string maleLabel = LookUpText(m_interface, "lmp_male_voice");
    const std::string femaleLabel = LookUpText(m_interface, "lmp_female_voice");
    for (const CHeroRecord& hero : GetUnitDatabase().HeroRecords().Records()) {
        const std::string model = PrototypeModel(hero.name);
        const bool male = SameText(model, kMaleModel);
        if (!male && !SameText(model, kFemaleModel)) continue;
        (male ? m_male : m_female).push_back(hero.name);
        // A record with kept14 at zero still offers an appearance but no voice.
        if (!hero.kept14) continue;
        auto& voices = male ? m_maleVoices : m_femaleVoices;
        char label[160];
        // The number is one more than the voices already in that list, so male and female voices
        // are each counted from 1. A label that would overrun the buffer is cut short by snprintf.
        std::snprintf(label, sizeof label, "%s %d", (male ? maleLabel : femaleLabel).c_str(),
                      static_cast<int>(voices.size() + 1));
        voices.emplace_back(hero.name, label);
    }
    // Both appearance lists are sorted by name and the female one is then turned round. The first
    // male name matters: it is the appearance a new or reset hero starts with. The voices keep the
    // order of the records, which their numbers follow.
    std::sort(m_male.begin(), m_male.end());
    std::sort(m_female.begin(), m_female.end());
    std::reverse(m_female.begin(), m_female.end());
}

void CHeroManagementScreen::Build() {
    SetRect(0, 0, 800, 600);
    // The databases have to be loaded before ReadAppearances goes through the hero records and
    // their prototypes further down.
    m_services.LoadGameDatabases(true);
    CTexture* campinfo = AddTexture("campinfo", 3);
    // The fixed regions come first, so that the kRegion constants are their indices. SetMode
    // appends the regions of the list rows from kFirstRow on and takes them away again.
    for (int32_t r = 0; r < kFirstRow; ++r) AddHitRegion()->SetRect(0, 0, 0, 0);
    BuildBase();
    CTexture* saveload = AddTexture("saveload", 3);
    // Makes a textured rectangle from screen and texture coordinates. It hands on a null figure
    // when none could be added, so users of the result test it.
    const auto quad = [&](float left, float top, float right, float bottom, int32_t u0, int32_t v0, int32_t u1,
                          int32_t v1, float depth, CTexture* texture) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) {
            figure->CreateRect(depth, kHeroScale, left, top, right, bottom, u0, v0, u1, v1);
            figure->SetTexture(texture);
        }
        return figure;
    };
    // The texture pieces have the size of the buttons on screen, 74 by 48 pixels, so the faces are
    // drawn unscaled. The hit regions set in list mode use the same rectangles.
    m_okFigure = quad(163, 526, 237, 574, 81, 2, 155, 50, kHeroButtonDepth, saveload);
    m_cancelFigure = quad(563, 526, 637, 574, 160, 2, 234, 50, kHeroButtonDepth, saveload);
    // One highlight serves both the hero list and the voice list: SetMode gives it the size of a
    // row in that mode, and the drawing of the list moves it to the selected row.
    m_highlight = quad(110, 250, 370, 274, 0, 0, 0, 0, kHeroButtonDepth, nullptr);
    if (m_highlight) {
        m_highlight->SetColor(0xC8A06800);
        m_highlight->SetVisible(false);
    }
    static constexpr const char* kTiles[4] = {"campm1", "campm2", "campm3", "campm4"};
    for (int32_t t = 0; t < 4; ++t) {
        CTexture* tile = AddTexture(kTiles[t], 3);
        // The four tiles form a square of two columns and two rows: tile 3 has column 1 and row 1,
        // so it starts at 400, 300.
        const float left = 200.0f + 200.0f * static_cast<float>(t % 2);
        const float top = 100.0f + 200.0f * static_cast<float>(t / 2);
        // A null figure is kept in the list too, because PlaceTiles works out the column and row
        // from the index.
        m_tiles.push_back(quad(left, top, left + 200.0f, top + 200.0f, 28, 28, 228, 228, 7.0f, tile));
    }
    // The order of the array differs from the order on screen: 0 is reset in the middle, 1 is back
    // on the left and 2 is accept on the right, which Update dims. Their rectangles match the
    // regions SetMode gives to these three.
    m_small[0] = quad(680, 430, 720, 470, 84, 152, 124, 192, kHeroButtonDepth, campinfo);
    m_small[1] = quad(620, 430, 660, 470, 2, 152, 42, 192, kHeroButtonDepth, campinfo);
    m_small[2] = quad(740, 430, 780, 470, 43, 152, 83, 192, kHeroButtonDepth, campinfo);
    // Each frame stands 5 pixels outside what it encloses: the first two surround the command and
    // list shades made below, the third the stone tiles behind the model in list mode.
    for (const platform::Rect& r : {platform::Rect{95, 95, 395, 225}, platform::Rect{95, 235, 395, 505},
                                    platform::Rect{405, 95, 705, 505}})
        if (CI3DFigure* frame = AddFigure(std::string())) {
            frame->CreateBorder(2.0f, kHeroScale, float(r.left), float(r.top), float(r.right), float(r.bottom), 5.0f, 2,
                                254, 180, 249);
            m_listFigures.push_back(frame);
        }
    for (const platform::Rect& r : {platform::Rect{100, 100, 390, 220}, platform::Rect{100, 240, 390, 500}})
        if (CI3DFigure* shade = quad(float(r.left), float(r.top), float(r.right), float(r.bottom), 0, 0, 0, 0, 5.0f,
                                     nullptr)) {
            shade->SetColor(0xA0000000);
            m_listFigures.push_back(shade);
        }
    // The command faces are the dialog sheet's button faces, as the
    // connection screen's.
    for (int32_t i = 0; i < 4; ++i)
        m_listFigures.push_back(quad(180, 115.0f + 24.0f * float(i), 310, 134.0f + 24.0f * float(i), 122, 108, 252, 127,
                                     kHeroButtonDepth, saveload));

    CParty* party = Party();
    m_info = new CItemPictureWidget(m_interface, this);
    AddChild(m_info);
    m_info->Init(600, 100);
    m_sheet = new CHeroSheetPanel(m_interface, this);
    // The sheet's name plate and buttons come from the screen's first texture.
    if (campinfo) m_sheet->AddTextureRef(campinfo);
    AddChild(m_sheet);
    m_sheet->Init(party);
    m_slots = new CCampSlotsPanel(m_interface, this);
    AddChild(m_slots);
    m_slots->Init(false);
    m_slots->SetPanelCode(kPanelEquipment);
    m_spells = new CCampPanel6(m_interface, this);
    AddChild(m_spells);
    // The spell cells take the bottom strip: the weapon and quick item cells
    // hold the top one on the skills page.
    m_spells->Init(false);
    m_spells->SetPanelCode(kPanelEquipment);
    m_skills = new CSkillsPanel(m_interface, this);
    // So do the skills panel's arrows and buy marks.
    if (campinfo) m_skills->AddTextureRef(campinfo);
    AddChild(m_skills);
    m_skills->Init(party);
    // Has to come before the two strips are set up, since these are given pointers to the lists it
    // fills. The lists are members of the screen and keep their place when they are filled again.
    ReadAppearances();
    m_maleStrip = new CMiniInventoryPanel(m_interface, this);
    AddChild(m_maleStrip);
    m_maleStrip->Init(&m_male, true, false);
    m_femaleStrip = new CMiniInventoryPanel(m_interface, this);
    AddChild(m_femaleStrip);
    m_femaleStrip->Init(&m_female, false, false);
    m_heroScroll = static_cast<CScrollBar*>(
        AddChild(new CScrollBar(m_interface, 110, 250, 384, 490, kHeroButtonDepth, 0, 1.0f)));
    m_titleField = new CEditBox(m_interface, 558, 110, 695, 126);
    AddChild(m_titleField);
    m_titleField->SetStyle(CEditBox::kDigits | CEditBox::kLetters, false, 1, kHeroNameLength, kHeroTextColour, kCaretColour);
    m_nameField = new CEditBox(m_interface, 0, 127, 200, 143);
    AddChild(m_nameField);
    m_nameField->SetStyle(CEditBox::kDigits | CEditBox::kLetters, true, 1, kHeroNameLength, kHeroWhite, kCaretColour);
    // Neither field may take keys yet: StartRename turns on the title field, and the creation mode
    // turns on the name field.
    for (CEditBox* field : {m_titleField, m_nameField}) {
        field->SetVisible(false, true);
        field->SetActive(false);
    }
    m_voiceScroll = static_cast<CScrollBar*>(
        AddChild(new CScrollBar(m_interface, 10, 325, 190, 490, kHeroButtonDepth, 0, 1.0f)));
    m_modelAngle = 0.0f;

    // Text on a surface is placed from the surface's own corner. The list surface starts at 100,
    // 240, so text drawn at height 13 appears at 253, inside the first row's region that starts at
    // 250.
    m_listSurface = AddSurface(new CI3DSurface(m_interface, {100, 240, 390, 500}, CI3DSurface::kColorKeyed));
    m_commandSurface = AddSurface(new CI3DSurface(m_interface, {100, 100, 390, 220}, CI3DSurface::kColorKeyed));
    m_voiceSurface = AddSurface(new CI3DSurface(m_interface, {0, 300, 200, 500}, CI3DSurface::kColorKeyed));
    m_nameSurface = AddSurface(new CI3DSurface(m_interface, {425, 110, 555, 126}, CI3DSurface::kColorKeyed));
    // The four commands do not change, so they are drawn once here and SetMode merely shows their
    // surface. Text can be drawn only between a successful GetDC and ReleaseDC.
    if (m_commandSurface->GetDC()) {
        m_commandSurface->Clear();
        static constexpr const char* kCommands[4] = {"lmp_pers_new", "lmp_pers_rename", "lmp_pers_delete",
                                                     "lmp_pers_redress"};
        for (int32_t i = 0; i < 4; ++i)
            m_commandSurface->DrawText(LookUpText(m_interface, kCommands[i]), {0, 16 + 24 * i, 290, 36 + 24 * i}, 1,
                                       kHeroWhite, platform::DT_CENTER, true);
        m_commandSurface->ReleaseDC();
    }

    if (CPartyFileList* list = m_access.GetHeroList()) {
        // The folder must be set before Scan. Without an interface it keeps the value it had, and
        // saving does nothing when that is empty.
        if (m_interface) list->folder = m_interface->GetHost().GetGameFolder() / "mp";
        list->Scan();
    }
    const int32_t count = HeroCount();
    // The range is the number of heroes that do not fit on the page, which is also the highest
    // first row: with three more than kHeroRows the bar runs from 0 to 3.
    m_heroScroll->SetRange(count > kHeroRows ? count - kHeroRows : 0);
    m_selected = count > 0 ? 0 : -1;
    // Must be set before SetMode, which returns at once on a screen that is not built.
    m_built = true;
    SetMode(kModeList);
}

// Places a fixed region and its help text; a tip of 0 clears the text left by the previous mode.
// SetMode passes an empty rectangle to put a region out of use. An index past the last region is
// ignored.
void CHeroManagementScreen::SetRegion(int32_t region, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      int32_t tip) {
    const auto& regions = GetHitRegions();
    if (region >= static_cast<int32_t>(regions.size())) return;
    regions[size_t(region)]->SetRect(left, top, right, bottom);
    if (tip)
        regions[size_t(region)]->SetTip(tip, 1, 0);
    else
        regions[size_t(region)]->SetTipText(std::string(), 0, 0);
}

// Lays the same four tiles out for the mode: 145 pixels wide each in the list, 200 in the other
// modes.
void CHeroManagementScreen::PlaceTiles(int32_t mode) {
    for (size_t t = 0; t < m_tiles.size(); ++t) {
        CI3DFigure* tile = m_tiles[t];
        if (!tile) continue;
        const float column = float(t % 2), row = float(t / 2);
        if (mode == kModeList) {
            // Behind the hero's model: the stones' inner halves, meeting
            // where the model turns.
            const float left = 410.0f + 145.0f * column, top = 100.0f + 200.0f * row;
            // The texture piece is 145 wide like the tile, so the stone is cut and not squeezed:
            // the left column takes 83 to 228 and the right column 28 to 173. Tile 3 starts at
            // 555, 300.
            tile->CreateRect(7.0f, kHeroScale, left, top, left + 145.0f, top + 200.0f, t % 2 ? 28 : 83, 28,
                             t % 2 ? 173 : 228, 228);
        } else {
            const float left = 200.0f + 200.0f * column, top = 100.0f + 200.0f * row;
            tile->CreateRect(7.0f, kHeroScale, left, top, left + 200.0f, top + 200.0f, 28, 28, 228, 228);
        }
    }
}

// Switches by clearing first: everything is hidden and all regions are emptied, then the chosen
// mode turns on its own parts. A new widget, figure or surface must therefore be hidden here and
// shown in its mode. Before Build has finished the call does nothing.
void CHeroManagementScreen::SetMode(int32_t mode) {
    if (!m_built) return;
    for (CWidget* panel : std::initializer_list<CWidget*>{m_info, m_sheet, m_slots, m_spells, m_skills, m_maleStrip,
                                                          m_femaleStrip, m_heroScroll, m_voiceScroll, m_titleField,
                                                          m_nameField})
        if (panel) panel->SetVisible(false, true);
    for (CI3DFigure* figure : GetFigures())
        if (figure) figure->SetVisible(false);
    for (CI3DSurface* surface : {m_listSurface, m_commandSurface, m_voiceSurface, m_nameSurface})
        if (surface) surface->SetVisible(false, false);
    // The row regions are removed from the end, so the indices of the fixed ones do not shift and
    // the next mode can append its own rows at kFirstRow.
    while (static_cast<int32_t>(GetHitRegions().size()) > kFirstRow)
        RemoveHitRegion(static_cast<int32_t>(GetHitRegions().size()) - 1);
    for (int32_t r = 0; r < kFirstRow; ++r) SetRegion(r, 0, 0, 0, 0, 0);
    // A rename in progress is dropped without being saved; its field and name surface were hidden
    // above.
    m_renaming = false;
    m_mode = mode;
    PlaceTiles(mode);
    const auto show = [](CWidget* widget) {
        if (widget) widget->SetVisible(true, true);
    };
    const auto visible = [](CI3DFigure* figure) {
        if (figure) figure->SetVisible(true);
    };
    switch (mode) {
    case kModeList:
        show(m_heroScroll);
        // Showing all figures and then hiding the few that do not belong is the short way here, as
        // most of them are used by the list.
        for (CI3DFigure* figure : GetFigures()) visible(figure);
        for (CI3DFigure* small : m_small)
            if (small) small->SetVisible(false);
        if (m_highlight) m_highlight->SetVisible(false);
        // The creation mode leaves the highlight at the size of a voice row, so it gets the 260 by
        // 24 pixels of a hero row again. DrawHeroList makes it visible if the selected row is on
        // the page.
        if (m_highlight) m_highlight->CreateRect(kHeroButtonDepth, kHeroScale, 110, 250, 370, 274, 0, 0, 0, 0);
        SetRegion(kRegionBack, 563, 526, 637, 574, 40101);
        SetRegion(kRegionOk, 163, 526, 237, 574, 40100);
        SetRegion(kRegionTurnLeft, 455, 470, 485, 500, 0);
        SetRegion(kRegionTurnRight, 625, 470, 655, 500, 0);
        for (int32_t i = 0; i < 4; ++i) SetRegion(kRegionNew + i, 180, 112 + 24 * i, 310, 136 + 24 * i, 40200 + i);
        m_listSurface->SetVisible(true, false);
        m_commandSurface->SetVisible(true, false);
        // Row r gets the index kFirstRow + r, from which OnLButtonDown works back to the hero.
        for (int32_t r = 0; r < kHeroRows; ++r) AddHitRegion()->SetRect(110, 250 + 24 * r, 370, 274 + 24 * r);
        // Does more than redraw: the stored hero is copied into the party again, so a creation
        // that was broken off leaves nothing behind in the list view.
        SelectHero(m_selected);
        break;
    case kModeCreation:
        show(m_voiceScroll);
        for (CI3DFigure* figure : m_tiles) visible(figure);
        for (CI3DFigure* small : m_small) visible(small);
        show(m_sheet);
        show(m_maleStrip);
        show(m_femaleStrip);
        SetRegion(kRegionBack, 620, 430, 660, 470, 40301);
        SetRegion(kRegionOk, 740, 430, 780, 470, 40300);
        SetRegion(kRegionTurnLeft, 300, 470, 330, 500, 0);
        SetRegion(kRegionTurnRight, 470, 470, 500, 500, 0);
        SetRegion(kRegionReset, 680, 430, 720, 470, 40302);
        show(m_nameField);
        m_nameField->SetActive(true);
        // A voice row is 165 by 15 pixels. DrawVoices places the highlight by its middle, which is
        // 97.5 across and 332.5 down for the first row.
        if (m_highlight) m_highlight->CreateRect(kHeroButtonDepth, kHeroScale, 15, 310, 180, 325, 0, 0, 0, 0);
        m_voiceSurface->SetVisible(true, false);
        for (int32_t r = 0; r < kVoiceRows; ++r) AddHitRegion()->SetRect(10, 325 + 15 * r, 180, 340 + 15 * r);
        DrawVoices();
        break;
    default:
        for (CI3DFigure* small : m_small) visible(small);
        show(m_slots);
        show(m_spells);
        show(m_skills);
        SetRegion(kRegionBack, 620, 430, 660, 470, 40501);
        SetRegion(kRegionOk, 740, 430, 780, 470, 40500);
        SetRegion(kRegionReset, 680, 430, 720, 470, 40502);
        // The skills page has no voice list and uses its surface for the experience figures, which
        // DrawSkillFigures writes in each Draw.
        m_voiceSurface->SetVisible(true, false);
        if (m_skills) m_skills->SetHero(0);
        break;
    }
    if (m_info) m_info->ShowCampHelp(-1);
    // Apart from the list, the mode number itself is passed as the layout, so the sheet's layout
    // numbers must agree with kModeCreation and kModeSkills.
    if (m_sheet) m_sheet->SetLayout(mode == kModeList ? CHeroSheetPanel::kManagementParameters : mode);
}

// Draws the page that starts at m_firstHero and keeps the names it drew in m_listLines. It changes
// neither the selection nor the party, so scrolling can call it freely.
void CHeroManagementScreen::DrawHeroList() {
    m_listLines.clear();
    // Hidden first and shown again only at the selected row, so no highlight remains when the
    // selection has scrolled off the page.
    if (m_highlight) m_highlight->SetVisible(false);
    if (!m_listSurface || !m_listSurface->GetDC()) return;
    m_listSurface->Clear();
    CPartyFileList* list = m_access.GetHeroList();
    for (int32_t r = 0; list && r < kHeroRows; ++r) {
        const int32_t index = m_firstHero + r;
        if (index >= HeroCount()) break;
        const CPartyFileEntry& entry = *list->entries[size_t(index)];
        // An entry without members still takes up an empty line; otherwise the rows would no
        // longer match the indices used for clicks.
        const std::string name = entry.Members().empty() ? std::string() : entry.Members().front().name;
        m_listLines.push_back(name);
        m_listSurface->DrawText(name, {12, 13 + 24 * r, 265, 33 + 24 * r}, 1, kHeroTextColour, platform::DT_NOPREFIX,
                                true);
        if (index == m_selected && m_highlight) {
            // The position is the middle of the row: row 2 lies at 262 + 48 = 310, halfway down
            // its region from 298 to 322.
            m_highlight->SetScreenPosition(240.0f, 262.0f + 24.0f * float(r), kHeroButtonDepth);
            m_highlight->SetVisible(true);
        }
    }
    m_listSurface->ReleaseDC();
}

// Makes a stored hero the one being viewed: it is copied into the party, its display unit is
// built, and the sheet and the list are drawn again. An index out of range is moved to the nearest
// hero.
void CHeroManagementScreen::SelectHero(int32_t index) {
    CPartyFileList* list = m_access.GetHeroList();
    const int32_t count = HeroCount();
    // An empty list is handled apart, because std::clamp must not be called with an upper bound of
    // -1.
    m_selected = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    if (m_selected >= 0 && list) {
        // The entry is copied, so changes to the viewed party do not reach the stored hero until
        // OnCommand copies them back. With no hero selected the party stays as it was.
        if (CParty* party = Party()) party->Assign(*list->entries[size_t(m_selected)]);
        list->current.Assign(*list->entries[size_t(m_selected)]);
        RebuildDisplayUnit();
    }
    if (m_sheet) {
        CPartyMember* member = GetCurrentMember();
        std::string name = member ? member->name : std::string();
        m_sheet->SetHero(0, &name);
    }
    DrawHeroList();
}

// Draws the page of voices from m_firstVoice on, out of the male or female list that
// OnEntryClicked chose. The surface starts at height 300, so the text of row r at 25 + 15 * r
// meets the row's hit region at 325 + 15 * r.
void CHeroManagementScreen::DrawVoices() {
    if (!m_voiceSurface || !m_voiceSurface->GetDC()) return;
    m_voiceSurface->Clear();
    m_voiceSurface->DrawText(LookUpText(m_interface, "lmp_voices"), {10, 5, 190, 20}, 1, kHeroWhite, platform::DT_CENTER,
                             true);
    if (m_highlight) m_highlight->SetVisible(false);
    for (int32_t r = 0; r < kVoiceRows; ++r) {
        const int32_t index = m_firstVoice + r;
        if (index >= static_cast<int32_t>(m_voices->size())) break;
        m_voiceSurface->DrawText((*m_voices)[size_t(index)].second, {20, 25 + 15 * r, 175, 40 + 15 * r}, 1,
                                 kHeroTextColour, platform::DT_NOPREFIX, true);
        if (index == m_selectedVoice && m_highlight) {
            m_highlight->SetScreenPosition(97.5f, 332.5f + 15.0f * float(r), kHeroButtonDepth);
            m_highlight->SetVisible(true);
        }
    }
    m_voiceSurface->ReleaseDC();
}

// Does nothing outside the skills page, because the same surface then holds the voice list. It
// runs in each Draw, so points just bought or given back show at once.
void CHeroManagementScreen::DrawSkillFigures() {
    if (m_mode != kModeSkills || !m_voiceSurface || !m_skills || !m_voiceSurface->GetDC()) return;
    m_voiceSurface->Clear();
    char spent[24];
    // The sign is turned round to show a cost: 120 points spent read "-120", and none spent read
    // "+0".
    std::snprintf(spent, sizeof spent, "%+d", -m_skills->GetSpentNow());
    m_voiceSurface->DrawText(LookUpText(m_interface, "camp_current_exp") + std::to_string(m_skills->GetExperienceLeft()),
                             {0, 110, 200, 130}, 1, kHeroWhite, platform::DT_CENTER, true);
    m_voiceSurface->DrawText(LookUpText(m_interface, "camp_level_up"), {0, 130, 200, 150}, 1, kHeroWhite,
                             platform::DT_CENTER, true);
    m_voiceSurface->DrawText(spent, {0, 150, 200, 170}, 1, kHeroWhite, platform::DT_CENTER, true);
    m_voiceSurface->ReleaseDC();
}

// The hero is the first member of the party. The pointer leads into the party's own list, so it
// has to be fetched again after the party is reset, assigned or given a member.
CPartyMember* CHeroManagementScreen::GetCurrentMember() {
    CParty* party = Party();
    return party && !party->Members().empty() ? &party->Members().front() : nullptr;
}

// Builds the hero anew from the clicked prototype: the party is reset, a member with the starting
// kit is added, and voices, skills and display unit follow. An unknown prototype leaves the party
// untouched. Name and skills start afresh, while attributes and height may be carried over.
void CHeroManagementScreen::OnEntryClicked(const std::string& name) {
    CParty* party = Party();
    if (!party || GetUnitDatabase().FindPrototype(name) == nullptr) return;
    float strength = kStartAttribute, dexterity = kStartAttribute, intelligence = kStartAttribute;
    float height = kStartHeight;
    // Outside the list the hero is being created, so a change of appearance keeps the attributes
    // and height already set. In list mode the current member is a stored hero, whose values must
    // not pass to the new one.
    if (m_mode != kModeList) {
        if (const CPartyMember* member = GetCurrentMember()) {
            strength = member->stats.strength;
            dexterity = member->stats.dexterity;
            intelligence = member->stats.intelligence;
            height = member->scale[2];
        }
    }
    // The old member ends here, which is why its values were copied out above.
    party->Reset(true);
    CPartyMember* member = party->AddMember("Hero", name, std::string());
    if (!member) return;
    party->ApplyStartingKit(*member);
    member->look1 = name;
    // Base and current values are set together, so that the sum CanAcceptCreation takes of the
    // base values agrees with the current ones.
    member->stats.baseStrength = member->stats.strength = strength;
    member->stats.baseDexterity = member->stats.dexterity = dexterity;
    member->stats.baseIntelligence = member->stats.intelligence = intelligence;
    member->scale[2] = height;
    const bool male = std::find(m_male.begin(), m_male.end(), name) != m_male.end();
    m_voices = male ? &m_maleVoices : &m_femaleVoices;
    // The first item of each kind in the starting kit is the choice until ActivateItem changes it;
    // null stands for none of that kind.
    m_chosenWeapon = member->weapons.empty() ? nullptr : member->weapons.front();
    m_chosenQuick = member->quickItems.empty() ? nullptr : member->quickItems.front();
    m_chosenSpell = member->spells.empty() ? nullptr : member->spells.front();
    ShowChosenKit();
    m_appearance = name;
    m_selectedVoice = 0;
    m_firstVoice = 0;
    // The first voice of the list replaces the appearance's own name in look1, which is what
    // PlayVoiceSample looks up. With no voices the appearance's name stays.
    if (!m_voices->empty()) member->look1 = (*m_voices)[0].first;
    if (m_voiceScroll) {
        const auto count = static_cast<int32_t>(m_voices->size());
        m_voiceScroll->SetRange(count > kVoiceRows ? count - kVoiceRows : 0);
        m_voiceScroll->SetPosition(0);
    }
    if (m_skills) m_skills->Init(party);
    RebuildDisplayUnit();
    RefreshHeroStats();
    // Coming from the list this is left out, because SetMode draws the voices when it enters the
    // creation.
    if (m_mode == kModeCreation) DrawVoices();
}

// Replaces the units shown for the party. An empty party first gets a default hero. If the world
// has no unit for the first member, m_displayUnit stays null.
void CHeroManagementScreen::RebuildDisplayUnit() {
    CParty* party = Party();
    if (!party) return;
    if (party->Members().empty()) {
        party->Reset(true);
        party->AddMember("Hero", kDefaultHero, std::string());
    }
    // The old units go first: this call also empties m_unitKeys, which the loop below fills with
    // the new ones.
    RemoveDisplayUnit();
    std::vector<CPartyMember*> members;
    for (CPartyMember& member : party->Members()) {
        members.push_back(&member);
        m_unitKeys.push_back(member.unitId);
    }
    IHeroUnitWorld& units = m_access.HeroUnits();
    units.AddHeroUnits(members);
    m_displayUnit = members.empty() ? nullptr : units.FindHeroUnit(members.front()->unitId);
    if (!m_displayUnit) return;
    // The screen keeps the pointer between frames, so it takes a reference of its own, which
    // RemoveDisplayUnit or the destructor gives back.
    m_displayUnit->AddRef();
    StartHeroIdle(m_displayUnit);
}

// Takes the party's units out of the world by their keys and then drops the screen's reference.
// Keys and pointer are cleared, so a repeated call does nothing.
void CHeroManagementScreen::RemoveDisplayUnit() {
    if (!m_unitKeys.empty()) m_access.HeroUnits().RemoveHeroUnits(m_unitKeys);
    m_unitKeys.clear();
    if (m_displayUnit) m_displayUnit->Release();
    m_displayUnit = nullptr;
}

// Passes the three choices to the panels that mark them. The member's lists are not changed here;
// CreateHero removes what was not chosen.
void CHeroManagementScreen::ShowChosenKit() {
    if (m_slots) m_slots->SetActiveWeapon(m_chosenWeapon);
    if (m_slots) m_slots->MarkQuickItem(m_chosenQuick);
    if (m_spells) m_spells->MarkSpell(m_chosenSpell);
}

void CHeroManagementScreen::ResetCreation() {
    if (!m_male.empty()) OnEntryClicked(m_male.front());
    // These values must be set after OnEntryClicked, which in creation mode carries the old
    // attributes and height over to the new member.
    if (CPartyMember* member = GetCurrentMember()) {
        member->stats.baseStrength = member->stats.strength = kStartAttribute;
        member->stats.baseDexterity = member->stats.dexterity = kStartAttribute;
        member->stats.baseIntelligence = member->stats.intelligence = kStartAttribute;
        member->scale[2] = kStartHeight;
    }
    if (m_nameField) m_nameField->SetText(std::string());
    std::string empty;
    if (m_sheet) m_sheet->SetHero(0, &empty);
    RefreshHeroStats();
}

// The creation can go on when there is a hero, a name has been typed and the attribute points are
// spent exactly. The const_cast is needed only because GetCurrentMember is not const; nothing is
// changed.
bool CHeroManagementScreen::CanAcceptCreation() const {
    const CPartyMember* member = const_cast<CHeroManagementScreen*>(this)->GetCurrentMember();
    if (!member || !m_nameField || m_nameField->GetText().empty()) return false;
    const CUnitStats& stats = member->stats;
    // Too few points are refused as well as too many: 30 + 25 + 20 passes, 30 + 25 + 19 does not.
    // Whole numbers of this size are exact in a float, so the comparison with == holds.
    return stats.baseStrength + stats.baseDexterity + stats.baseIntelligence == 75.0f;
}

void CHeroManagementScreen::AcceptCreation() {
    if (!CanAcceptCreation()) {
        if (m_interface) m_interface->PlaySound(kHeroCancelSound, false);
        return;
    }
    if (m_interface) m_interface->PlaySound(kHeroOkSound, false);
    ShowChosenKit();
    // Neither the member nor the name field needs a test here, as CanAcceptCreation has already
    // refused a missing one.
    CPartyMember* member = GetCurrentMember();
    member->name = m_nameField->GetText();
    if (m_sheet) m_sheet->SetHero(0, &member->name);
    RefreshHeroStats();
    SetMode(kModeSkills);
}

// Finishes the new hero and stores it. The kit is cut down to the chosen items, spells the hero
// cannot use are set aside, and the list opens with the new hero selected. If storing fails, the
// mode does not change.
void CHeroManagementScreen::CreateHero() {
    CParty* party = Party();
    CPartyMember* member = GetCurrentMember();
    CPartyFileList* list = m_access.GetHeroList();
    if (!party || !member || !list) return;
    if (m_interface) m_interface->PlaySound(kHeroOkSound, false);
    // The skills have to be settled first, because CanHeroUseItem below judges the spells by them.
    if (m_skills) m_skills->CommitOrRevert(true, true);
    KeepOnly(member->weapons, m_chosenWeapon, &CPartyMember::RemoveWeapon, *member);
    KeepOnly(member->quickItems, m_chosenQuick, &CPartyMember::RemoveQuickItem, *member);
    KeepOnly(member->spells, m_chosenSpell, &CPartyMember::RemoveSpell, *member);
    // After KeepOnly the chosen weapon is the first in the list, so the index is 0, or -1 for no
    // weapon.
    member->currentWeapon = member->weapons.empty() ? -1 : 0;
    // A copy again, since RemoveSpell changes the member's list during the loop.
    const std::vector<CItem*> spells = member->spells;
    for (CItem* spell : spells) {
        if (CanHeroUseItem(*member, spell)) continue;
        // A spell the hero cannot use yet is handed to the party's items before it leaves the
        // member, so it is kept and not lost.
        party->AddItem(spell, false, true);
        member->RemoveSpell(spell);
    }
    // The return to the list assigns a hero to the party, so pointers to items of the present one
    // must not be kept; GetEncumbrance would still read them.
    m_chosenWeapon = m_chosenQuick = m_chosenSpell = nullptr;
    if (!list->StoreNewHero(*party)) return;
    const int32_t count = HeroCount();
    if (m_heroScroll) m_heroScroll->SetRange(count > kHeroRows ? count - kHeroRows : 0);
    // The new hero is expected at the end of the list. The first row is then set so that it shows
    // on the page: with m_selected equal to kHeroRows the page starts at 1.
    m_selected = count - 1;
    m_firstHero = std::max(0, m_selected - kHeroRows + 1);
    SetMode(kModeList);
}

// Chooses a voice, writes its name to the hero's look1 and plays a sample. An index beyond either
// end stops at the last voice there, so the keys can pass any step.
void CHeroManagementScreen::SelectVoice(int32_t index) {
    const auto count = static_cast<int32_t>(m_voices->size());
    if (count == 0) return;
    m_selectedVoice = std::clamp(index, 0, count - 1);
    // Scrolls no further than needed: a voice above the page becomes its first row, one below
    // becomes its last. The voice just under the page moves it by one row.
    if (m_selectedVoice < m_firstVoice) m_firstVoice = m_selectedVoice;
    if (m_selectedVoice >= m_firstVoice + kVoiceRows) m_firstVoice = m_selectedVoice - kVoiceRows + 1;
    if (m_voiceScroll) m_voiceScroll->SetPosition(m_firstVoice);
    if (CPartyMember* member = GetCurrentMember()) member->look1 = (*m_voices)[size_t(m_selectedVoice)].first;
    PlayVoiceSample();
    DrawVoices();
}

// Plays one remark of the hero's chosen voice, after stopping the sample still running so that two
// do not overlap. A voice with no prototype, no set or no fitting remark stays silent.
void CHeroManagementScreen::PlayVoiceSample() {
    if (!m_interface) return;
    if (m_voiceSample != -1) m_interface->StopSound(m_voiceSample);
    m_voiceSample = -1;
    const CPartyMember* member = GetCurrentMember();
    if (!member || !GetUnitDatabase().FindPrototype(member->look1)) return;
    const AckSet* set = GetAckDatabase().FindAckSet(member->look1);
    if (!set) return;
    const std::vector<const AckEntry*> entries = VoiceSampleEntries(*set);
    if (entries.empty()) return;
    const auto count = static_cast<uint32_t>(entries.size());
    const uint32_t r = m_services.NextRandom() & 0x7FFFu;
    // Scales a random number from 0 to 32767 to an index. With four entries, 16384 gives 2; 32767
    // gives 4, one too many, which the remainder turns into 0.
    const uint32_t start = (count * r / 0x7FFFu) % count;
    // A sound that cannot be played returns -1, and the next entry is tried; going round from the
    // start index reaches each entry once.
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = m_interface->PlaySound(entries[(start + i) % count]->sound, false);
        if (id != -1) {
            m_voiceSample = id;
            return;
        }
    }
}

// Writes one entry to the hero folder. An index out of range or an empty folder name makes it do
// nothing, so callers need not test the selection.
void CHeroManagementScreen::SaveHero(int32_t index) {
    CPartyFileList* list = m_access.GetHeroList();
    if (!list || index < 0 || index >= HeroCount() || list->folder.empty()) return;
    list->entries[size_t(index)]->SaveToFile(list->folder);
}

void CHeroManagementScreen::SaveAllHeroes() {
    CPartyFileList* list = m_access.GetHeroList();
    // If the folder cannot be made, no entry is written.
    if (!list || list->folder.empty() || !platform::CreateFolder(list->folder)) return;
    for (const auto& entry : list->entries) entry->SaveToFile(list->folder);
}

// Removes the selected hero's file and its entry, then selects the hero that moved into its place.
void CHeroManagementScreen::DeleteSelected() {
    CPartyFileList* list = m_access.GetHeroList();
    if (!list || m_selected < 0 || m_selected >= HeroCount()) return;
    std::error_code ec;
    // The file goes first, since its name is read from the entry that is erased next. A name that
    // fails the check leaves the disk alone, and the error code keeps a failed removal from
    // throwing; the entry leaves the list in either case.
    if (!list->folder.empty() && IsConfinedPartyFileName(list->entries[size_t(m_selected)]->fileName))
        std::filesystem::remove(list->folder / list->entries[size_t(m_selected)]->fileName, ec);
    list->entries.erase(list->entries.begin() + m_selected);
    const int32_t count = HeroCount();
    // After the last hero in the list is deleted the one before it is selected; an empty list
    // gives -1.
    if (m_selected >= count) m_selected = count - 1;
    if (m_heroScroll) m_heroScroll->SetRange(count > kHeroRows ? count - kHeroRows : 0);
    // Keeps the page from starting beyond the shortened list; when all heroes fit, it starts at 0.
    m_firstHero = std::clamp(m_firstHero, 0, std::max(0, count - kHeroRows));
    // The party being viewed becomes the hero now selected.
    SelectHero(m_selected);
}

// Opens the title for editing. The fixed part is drawn as plain text and kept in m_renameFixed, so
// the player cannot change it: for "Ann | the Bold" the field holds "the Bold".
void CHeroManagementScreen::StartRename() {
    CPartyMember* member = GetCurrentMember();
    if (m_selected < 0 || !member || !m_titleField) return;
    const SHeroName name = SHeroName::Split(member->name);
    // While this is set, Return and Escape end the rename instead of leaving the screen, and a
    // click cancels it.
    m_renaming = true;
    m_renameFixed = name.fixed;
    m_titleField->SetVisible(true, true);
    m_titleField->SetActive(true);
    m_titleField->SetText(name.title);
    if (m_nameSurface && m_nameSurface->GetDC()) {
        m_nameSurface->Clear();
        // Set to the right, so that the text ends beside the title field, which begins 3 pixels
        // past this surface.
        m_nameSurface->DrawText(name.fixed + " | ", {0, 0, 130, 16}, 1, kHeroTextColour, platform::DT_RIGHT, false);
        m_nameSurface->ReleaseDC();
        m_nameSurface->SetVisible(true, false);
    }
}

// Joins the kept part and the typed title, writes the name to the stored entry and saves it.
void CHeroManagementScreen::FinishRename() {
    CPartyFileList* list = m_access.GetHeroList();
    m_renaming = false;
    if (m_titleField) {
        m_titleField->SetVisible(false, true);
        m_titleField->SetActive(false);
    }
    if (m_nameSurface) m_nameSurface->SetVisible(false, false);
    if (!list || m_selected < 0 || m_selected >= HeroCount()) return;
    CPartyFileEntry& entry = *list->entries[size_t(m_selected)];
    if (entry.Members().empty()) return;
    entry.Members().front().name = SHeroName::Join(m_renameFixed, m_titleField ? m_titleField->GetText() : "");
    SaveHero(m_selected);
    // Copies the renamed entry into the party and draws the list and the sheet with the new name.
    SelectHero(m_selected);
}

// The stored name was not touched while typing, so closing the field and drawing the list is
// enough.
void CHeroManagementScreen::CancelRename() {
    m_renaming = false;
    if (m_titleField) {
        m_titleField->SetVisible(false, true);
        m_titleField->SetActive(false);
    }
    if (m_nameSurface) m_nameSurface->SetVisible(false, false);
    DrawHeroList();
}

// Goes on to the connection with the selected hero. Without one a message box opens and the screen
// stays.
void CHeroManagementScreen::GoOn() {
    if (m_interface) m_interface->PlaySound(kHeroOkSound, false);
    if (m_selected < 0) {
        if (m_interface)
            m_interface->ActivateScreen(
                new CMessageBox(m_interface, m_services, "lmp_no_pers", "lmp_no_pers_msg", kNoHeroBase, 1, 1),
                kOverThisScreen, false);
        return;
    }
    // The heroes are written before the connection screen takes over.
    SaveAllHeroes();
    if (m_interface)
        m_interface->ActivateScreen(new CConnectionScreen(m_interface, m_services, m_services.GetConnectionSession()),
                                    true, true);
}

void CHeroManagementScreen::LeaveMultiplayer() {
    if (m_interface) {
        // The message is put up before EndMultiplayer, which loads the single-player databases
        // again.
        m_interface->ShowMessageLine(LookUpText(m_interface, "reserved_04"));
        m_interface->PlaySound(kHeroCancelSound, false);
    }
    m_access.EndMultiplayer();
    if (m_interface) m_interface->CloseScreen(0);
}

// Handles a click after the base class has had it, and then by mode. Within the fixed regions the
// same constant can mean different things: kRegionOk goes on, accepts the creation or stores the
// hero.
void CHeroManagementScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (!m_built) return;
    // Any click during a rename throws away the typed title, before the click itself is carried
    // out.
    if (m_mode == kModeList && m_renaming) CancelRename();
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (IsHandled()) return;
    const int32_t region = HitTest(x, y);
    if (region < 0) return;
    const auto sound = [&](const char* name) {
        if (m_interface) m_interface->PlaySound(name, false);
    };
    if (region == kRegionTurnLeft || region == kRegionTurnRight) {
        if (m_mode == kModeSkills) return;
        sound("buttons\\camp\\move.wav");
        // 1 turns to the left and 2 to the right. The click sets just the direction; Update turns
        // the model until the button is let go.
        m_turning = region == kRegionTurnLeft ? 1 : 2;
        return;
    }
    switch (m_mode) {
    case kModeList:
        if (region == kRegionBack) {
            LeaveMultiplayer();
        } else if (region == kRegionOk) {
            GoOn();
        } else if (region == kRegionNew) {
            sound(kHeroSelectSound);
            // Called while the mode is still the list, so the new hero gets the starting
            // attributes and not those of the selected hero. SetMode must follow it.
            if (!m_male.empty()) OnEntryClicked(m_male.front());
            std::string empty;
            if (m_sheet) m_sheet->SetHero(0, &empty);
            SetMode(kModeCreation);
            if (m_nameField) m_nameField->SetText(std::string());
        } else if (region == kRegionRename) {
            sound(kHeroSelectSound);
            StartRename();
        } else if (region == kRegionDelete) {
            sound(kHeroSelectSound);
            // Nothing is deleted yet: the hero goes when OnCommand receives kDeleteConfirmed.
            if (m_selected >= 0 && m_interface)
                m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, "lmp_deletepers",
                                                            "lmp_deletepers_msg", kDeleteBase, 3, 1),
                                            kOverThisScreen, false);
        } else if (region == kRegionRedress) {
            sound(kHeroSelectSound);
            if (m_selected >= 0 && m_interface) {
                if (!m_campAccess) m_campAccess = std::make_unique<CHeroCampAccess>(m_access);
                m_interface->ActivateScreen(new CCampScreen(m_interface, m_services, *m_campAccess, true), false,
                                            true);
            }
        } else if (region >= kFirstRow && m_firstHero + region - kFirstRow < HeroCount()) {
            sound(kHeroSelectSound);
            // The row number plus the first row on the page gives the hero; rows below the last
            // hero were ruled out by the condition.
            SelectHero(m_firstHero + region - kFirstRow);
        }
        break;
    case kModeCreation:
        if (region == kRegionBack) {
            sound(kHeroCancelSound);
            SetMode(kModeList);
        } else if (region == kRegionOk) {
            AcceptCreation();
        } else if (region == kRegionReset) {
            sound(kHeroCancelSound);
            ResetCreation();
        } else if (region >= kFirstRow && m_firstVoice + region - kFirstRow < static_cast<int32_t>(m_voices->size())) {
            sound(kHeroSelectSound);
            SelectVoice(m_firstVoice + region - kFirstRow);
        }
        break;
    default:
        if (region == kRegionBack) {
            sound(kHeroCancelSound);
            // The purchases are taken back before the return to the creation, where another
            // appearance would set up the skills again.
            if (m_skills) m_skills->Revert();
            SetMode(kModeCreation);
            if (CPartyMember* member = GetCurrentMember(); member && m_nameField) m_nameField->SetText(member->name);
        } else if (region == kRegionOk) {
            CreateHero();
        } else if (region == kRegionReset) {
            sound(kHeroCancelSound);
            // The first skills again, shown at once.
            if (m_skills) m_skills->CommitOrRevert(false, false);
            ShowChosenKit();
        }
        break;
    }
}

void CHeroManagementScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnLButtonUp(keys, x, y);
    // Wherever the button is released the turn ends, even if the pointer has left the turn region.
    m_turning = 0;
}

// Moves the selection by a row or a page, stopping at the ends, and scrolls just far enough to
// keep it in view. On the skills page there is nothing to move and only the sound is heard.
void CHeroManagementScreen::MoveSelection(int32_t step) {
    if (m_interface) m_interface->PlaySound(kHeroSelectSound, false);
    if (m_mode == kModeList) {
        const int32_t count = HeroCount();
        if (count == 0) return;
        const int32_t index = std::clamp(m_selected + step, 0, count - 1);
        if (index < m_firstHero) m_firstHero = index;
        if (index >= m_firstHero + kHeroRows) m_firstHero = index - kHeroRows + 1;
        if (m_heroScroll) m_heroScroll->SetPosition(m_firstHero);
        SelectHero(index);
    } else if (m_mode == kModeCreation) {
        SelectVoice(m_selectedVoice + step);
    }
}

void CHeroManagementScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (!m_built) return;
    // Comes before the base class, so that these two keys end the rename and do not also leave the
    // screen or go on. Other keys are passed on as usual.
    if (m_renaming && (key == kHeroVkReturn || key == kHeroVkEscape)) {
        if (key == kHeroVkReturn)
            FinishRename();
        else
            CancelRename();
        SetHandled(true);
        return;
    }
    CInventoryScreen::OnKeyDown(key, repeat, flags);
    if (IsHandled()) return;
    switch (key) {
    case kHeroVkReturn:
        if (m_mode == kModeList)
            GoOn();
        else if (m_mode == kModeCreation)
            AcceptCreation();
        else
            CreateHero();
        break;
    case kHeroVkEscape:
        if (m_mode == kModeList) {
            LeaveMultiplayer();
        } else if (m_mode == kModeSkills) {
            if (m_skills) m_skills->Revert();
            std::string empty;
            if (m_sheet) m_sheet->SetHero(0, &empty);
            SetMode(kModeCreation);
            if (CPartyMember* member = GetCurrentMember(); member && m_nameField) m_nameField->SetText(member->name);
        } else {
            if (m_interface) m_interface->PlaySound(kHeroCancelSound, false);
            SetMode(kModeList);
        }
        break;
    case kVkPrior:
        // A page is as long as the visible list, so the step depends on the mode.
        MoveSelection(m_mode == kModeList ? -kHeroRows : -kVoiceRows);
        break;
    case kVkNext:
        MoveSelection(m_mode == kModeList ? kHeroRows : kVoiceRows);
        break;
    case kVkUp:
        MoveSelection(-1);
        break;
    case kVkDown:
        MoveSelection(1);
        break;
    default:
        // Leaves without SetHandled, so a key that is not used here stays open to others.
        return;
    }
    SetHandled(true);
}

// Receives the answers of what was opened over this screen. Whatever the code, the viewed party is
// copied into the selected entry and saved, and the list is shown again.
void CHeroManagementScreen::OnCommand(int32_t code) {
    // Deletion comes first and selects the next hero, whose data is then in the party; the copy
    // below therefore writes that hero back to its own entry. After the last deletion the
    // selection is -1 and nothing is written.
    if (code == kDeleteConfirmed) DeleteSelected();
    CPartyFileList* list = m_access.GetHeroList();
    if (list && m_selected >= 0 && m_selected < HeroCount()) {
        if (CParty* party = Party()) {
            CPartyFileEntry& entry = *list->entries[size_t(m_selected)];
            // Naming CParty's own Assign picks the copy of the plain party for an entry that is
            // also a party file.
            entry.CParty::Assign(*party);
            SaveHero(m_selected);
        }
    }
    SetMode(kModeList);
}

void CHeroManagementScreen::Update() {
    CInventoryScreen::Update();
    if (!m_built) return;
    const float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    if (m_turning) {
        constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
        m_modelAngle += (m_turning == 1 ? kHeroTurnSpeed : -kHeroTurnSpeed) * dt;
        // Keeps the angle from 0 up to a full turn. fmod keeps the sign, so a turn to the right
        // past 0 needs the addition: -0.04 becomes about 6.24.
        m_modelAngle = std::fmod(m_modelAngle, kTurn);
        if (m_modelAngle < 0.0f) m_modelAngle += kTurn;
    }
    int32_t position = 0;
    // Each bar is polled whatever the mode, but its position is used only in the mode that shows
    // it.
    if (m_heroScroll && m_heroScroll->PollPosition(position) && m_mode == kModeList) {
        m_firstHero = position;
        DrawHeroList();
    }
    if (m_voiceScroll && m_voiceScroll->PollPosition(position) && m_mode == kModeCreation) {
        m_firstVoice = position;
        DrawVoices();
    }
    if (m_mode == kModeCreation) {
        // Tested every frame because the name and the attributes can change at any time; the
        // accept button is drawn at half brightness until both fit.
        m_acceptBrightness = CanAcceptCreation() ? 1.0f : 0.5f;
        if (m_small[2]) m_small[2]->SetTint(m_acceptBrightness, m_acceptBrightness, m_acceptBrightness);
    }
}

bool CHeroManagementScreen::Draw(CD3DVisualizator* renderer) {
    // The figures are written before the base class draws, so they appear in the same frame. The
    // model comes after it, and the skills page has none.
    DrawSkillFigures();
    const bool drawn = CInventoryScreen::Draw(renderer);
    if (m_mode == kModeList && m_selected >= 0)
        DrawHeroModel(renderer, m_displayUnit, m_modelAngle, kListModelX, false);
    else if (m_mode == kModeCreation)
        DrawHeroModel(renderer, m_displayUnit, m_modelAngle, kCreationModelX, false);
    return drawn;
}

// Makes the item the choice of its kind and marks it; one weapon, one quick item and one spell can
// be chosen at a time. The other items stay with the hero until CreateHero, so the choice can
// still be changed.
void CHeroManagementScreen::ActivateItem(CItem* item, int32_t panelCode) {
    (void)panelCode;
    if (!item) return;
    switch (item->GetTypeTag()) {
    case kTagWeapon:
        m_chosenWeapon = item;
        break;
    case kTagQuick:
        m_chosenQuick = item;
        break;
    case kTagSpellItem:
        m_chosenSpell = item;
        break;
    default:
        return;
    }
    ShowChosenKit();
    if (m_interface) m_interface->PlaySound(kHeroOkSound, false);
    RefreshHeroStats();
}

bool CHeroManagementScreen::IsItemUsable(CItem* item, int32_t panelCode) {
    (void)panelCode;
    const CPartyMember* member = GetCurrentMember();
    // With no hero there is nothing to test against, so the item counts as usable.
    return !member || CanHeroUseItem(*member, item);
}

// Passes the hero's present values to the display unit and has the sheet drawn again. Call it
// after a change to the attributes or the chosen kit.
void CHeroManagementScreen::RefreshHeroStats() {
    CPartyMember* member = GetCurrentMember();
    if (m_displayUnit && member) m_displayUnit->ApplyStats(member->stats);
    if (m_sheet) m_sheet->Redraw();
}

// Counts the three chosen items and the armour, not the rest of the starting kit, because
// CreateHero leaves the others behind. A weapon of 3, a quick item of 1 and armour of 6 give 10.
float CHeroManagementScreen::GetEncumbrance() {
    const CPartyMember* member = GetCurrentMember();
    if (!member) return 0.0f;
    float weight = 0.0f;
    for (const CItem* item : {m_chosenWeapon, m_chosenQuick, m_chosenSpell})
        if (item) weight += item->GetWeight();
    for (const CItem* piece : member->armor)
        if (piece) weight += piece->GetWeight();
    return weight;
}

// Saves the heroes, stops a sample still playing and takes the units out of the world. A screen
// that was never built has nothing to save or remove.
void CHeroManagementScreen::Close() {
    if (!m_built) return;
    SaveAllHeroes();
    if (m_info) m_info->ShowCampHelp(-1);
    if (m_interface && m_voiceSample != -1) m_interface->StopSound(m_voiceSample);
    m_voiceSample = -1;
    RemoveDisplayUnit();
}
