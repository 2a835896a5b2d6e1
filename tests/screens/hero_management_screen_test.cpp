/*
 * Drives the hero management screen through clicks at fixed pixel positions and Windows
 * virtual-key codes, then checks its mode, its figures, the party and the hero files on disk. The
 * fixture fills the global unit database with four appearances, and a fake access object hands the
 * screen its party, hero list and hero units while recording what the screen does to them. Tests
 * write hero files before opening the screen, and reload them through a fresh entry where the
 * stored result matters. A test that opens several screens closes them all and updates the root in
 * between.
 */
#include "screens/hero_management_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/ack_database.h"
#include "inventory_test_support.h"
#include "party/party_files.h"
#include "rpg/unit_database.h"
#include "screens/camp_screen.h"
#include "screens/camp_strips.h"
#include "screens/skills_panel.h"
#include "screens/connection_screen.h"
#include "screens/hero_sheet_panel.h"
#include "screens/message_box.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"

namespace {

using inventory_test::InventoryTest;
namespace fs = std::filesystem;

constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkEscape = 0x1B;

// Hands out pointers and references to its own members, so it must outlive the screen. Tests read
// the same members afterwards: the stored entries, the removed unit keys and the count of ended
// sessions.
struct FakeAccess : IHeroManagementAccess {
    inventory_test::FakeHeroUnits heroUnits;
    // Borrowed, and null until SetUp points it at the fixture's party.
    CParty* party = nullptr;
    CPartyFileList list;
    // A count rather than a flag, so a test can tell one call from none or from two.
    int ended = 0;
    CParty* GetParty() override { return party; }
    CPartyFileList* GetHeroList() override { return &list; }
    void EndMultiplayer() override { ++ended; }
    IHeroUnitWorld& HeroUnits() override { return heroUnits; }
};

AckEntry Remark(int32_t chance, uint32_t situation, const std::string& sound) {
    AckEntry entry;
    entry.chance = chance;
    entry.situation = situation;
    entry.sound = sound;
    return entry;
}

// Extends the inventory fixture with heroes to choose from. The base SetUp runs first because the
// rig, the party and the "Human Hero" prototype used here have to exist already.
class HeroManagementTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        CUnitDatabase& units = GetUnitDatabase();
        for (const char* model : {"unhuma", "unhufe"}) {
            CUnitModel record;
            record.name = model;
            record.unitKind = 50;
            units.Models().Append(record);
        }
        // Two male and two female appearances; the voice flag on three.
        const struct {
            const char* name;
            const char* model;
            uint8_t voice;
        } heroes[] = {{"Oswin", "unhuma", 1}, {"Aldric", "unhuma", 1}, {"Brenna", "unhufe", 1}, {"Wenna", "unhufe", 0}};
        for (const auto& hero : heroes) {
            // Copies the stock prototype and changes just the name and model, so the new heroes
            // share the rest of its data. The lookup result is dereferenced directly, so "Human
            // Hero" must be in the database.
            CUnitPrototype prototype = *units.FindPrototype("Human Hero");
            prototype.name = hero.name;
            prototype.modelName = hero.model;
            units.Prototypes().Append(prototype);
            CHeroRecord record;
            // The record carries the same name as the prototype appended above; the name is what
            // the two have in common.
            record.name = hero.name;
            record.strength = record.dexterity = record.intelligence = 20.0f;
            record.kept9 = {"Bolt"};
            record.kept11 = {"bow.iron"};
            record.kept13 = 30;
            // This flag decides whether the hero is offered as a voice; Wenna's 0 makes her an
            // appearance without one.
            record.kept14 = hero.voice;
            units.HeroRecords().Append(record);
        }
        // Runs after the last append so that the new models, prototypes and hero records are all
        // covered.
        units.ResolveReferences();
        access.party = &party;
        // The remark database is global; emptying it here and in TearDown keeps a voice set added
        // by one test out of the next.
        GetAckDatabase().Clear();
    }
    void TearDown() override {
        GetAckDatabase().Clear();
        InventoryTest::TearDown();
    }

    fs::path HeroFolder() const { return rig->host.folder / "mp"; }

    // A stored hero file of a party of the given members.
    void WriteHero(const std::string& file, const std::vector<std::string>& names) {
        CPartyFileEntry entry;
        entry.Create();
        for (const std::string& name : names) entry.AddMember(name, "Human Hero", std::string());
        entry.fileName = file;
        // Does nothing if the folder exists, but the renaming test deletes the whole folder
        // between its cases.
        fs::create_directories(HeroFolder());
        // A failed ASSERT in a helper returns from the helper alone; the calling test is marked
        // failed but runs on.
        ASSERT_TRUE(entry.SaveToFile(HeroFolder()));
    }

    // Tests don't delete the returned screen; they give it up by closing it through the rig's
    // root.
    CHeroManagementScreen* Open() {
        auto* screen = new CHeroManagementScreen(&rig->root, services, access);
        rig->Open(screen);
        return screen;
    }

    // Creation up to a typed name with the given base attributes.
    void Create(CHeroManagementScreen* screen, float s, float d, float i, const std::string& name) {
        rig->Click(200, 120);  // "new"
        ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeCreation);
        CPartyMember* member = screen->GetCurrentMember();
        ASSERT_NE(member, nullptr);
        // Writes base and current values together so they agree. Going past the sheet's plus and
        // minus buttons also allows sums the buttons would not give, such as 74 or 75.5.
        member->stats.baseStrength = member->stats.strength = s;
        member->stats.baseDexterity = member->stats.dexterity = d;
        member->stats.baseIntelligence = member->stats.intelligence = i;
        screen->GetNameField()->SetText(name);
    }

    FakeAccess access;
};

// Files 1, 2 and 7 are listed, while the two-member file 4 and the unreadable file 5 are left out.
// The new hero becomes 8.mp, one above the highest number 7: the gap at 3 isn't filled, and the
// count of heroes isn't used, which would give 4.
TEST_F(HeroManagementTest, ListsOnlyReadableOneMemberHeroesAndStoresANewHeroUnderTheNextNumber) {
    WriteHero("1.mp", {"Cade"});
    WriteHero("2.mp", {"Dara"});
    WriteHero("7.mp", {"Edda"});
    WriteHero("4.mp", {"Two", "Members"});
    std::ofstream(HeroFolder() / "5.mp", std::ios::binary) << "not a party";
    CHeroManagementScreen* screen = Open();
    EXPECT_EQ(screen->GetListLines(), (std::vector<std::string>{"Cade", "Dara", "Edda"}));
    EXPECT_EQ(screen->GetSelectedHero(), 0);

    Create(screen, 25, 25, 25, "Fen");
    rig->Click(760, 450);  // accept
    ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeSkills);
    // The same spot serves both pages: it accepts the form in creation mode and creates the hero
    // in skills mode.
    rig->Click(760, 450);  // create
    EXPECT_EQ(screen->GetMode(), CHeroManagementScreen::kModeList);
    ASSERT_EQ(access.list.entries.size(), 4u);
    EXPECT_EQ(access.list.entries.back()->fileName, "8.mp");
    // Indexes start at 0, so the new hero, fourth in the list, is 3.
    EXPECT_EQ(screen->GetSelectedHero(), 3);
    // Reads the file back into a fresh entry, which shows that the hero reached the disk and not
    // just the list in memory.
    CPartyFileEntry stored;
    stored.Create();
    stored.fileName = "8.mp";
    ASSERT_TRUE(stored.LoadFromFile(HeroFolder()));
    ASSERT_EQ(stored.Members().size(), 1u);
    EXPECT_EQ(stored.Members().front().name, "Fen");
}

TEST_F(HeroManagementTest, ChoosingTheSkillsAfreshShowsTheFirstValuesAtOnce) {
    CHeroManagementScreen* screen = Open();
    Create(screen, 25, 25, 25, "Fen");
    // Enough experience for the melee click below to buy a level; without it there might be
    // nothing to reset.
    screen->GetCurrentMember()->stats.totalExperience = 1.0e6f;
    rig->Click(760, 450);  // accept
    ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeSkills);
    CSkillsPanel* panel = screen->GetSkillsPanel();
    ASSERT_NE(panel, nullptr);
    // The starting level is read rather than assumed, so the test doesn't depend on the hero's
    // initial skills.
    const int32_t first = panel->GetSkills()[0].level;
    rig->Click(300, 142);  // melee
    ASSERT_EQ(panel->GetSkills()[0].level, first + 1);
    rig->Click(700, 450);  // choose afresh
    // The member's stats and the panel's own skill list are separate values, and the reset has to
    // reach both.
    EXPECT_EQ(screen->GetCurrentMember()->stats.skills[0], first);
    EXPECT_EQ(panel->GetSkills()[0].level, first);
}

// The hero list's two panels and the hero panel have frames and shades, the
// commands their button faces; the creation form and the skills page take
// the same place and show none of them. The stone tiles stand behind the
// hero's model in the list and behind the creation form.
TEST_F(HeroManagementTest, TheCreationFormAndTheSkillsPageLieClearOfTheListsFramesAndButtons) {
    // Counts the visible figures centred within half a pixel of a point on both axes. Depth is
    // read because the call returns it, but it is not compared, so stacked figures add up.
    const auto shownAt = [](CHeroManagementScreen& screen, float x, float y) {
        int shown = 0;
        for (CI3DFigure* figure : screen.GetFigures()) {
            float fx = 0, fy = 0, fz = 0;
            figure->GetScreenPosition(fx, fy, fz);
            if (figure->IsVisible() && std::abs(fx - x) < 0.5f && std::abs(fy - y) < 0.5f) ++shown;
        }
        return shown;
    };
    // The centres of the list's frames and shades, and of the command faces.
    const float listParts[][2] = {{245, 160}, {245, 370}, {555, 300}, {245, 124.5f}, {245, 148.5f}};
    // Four tiles, 145 apart across and 200 down, centred on the hero panel: (482.5 + 627.5) / 2 =
    // 555 and (200 + 400) / 2 = 300.
    const float listTiles[][2] = {{482.5f, 200}, {627.5f, 200}, {482.5f, 400}, {627.5f, 400}};
    // The form's tiles lie 200 apart both ways around (400, 300), so none shares a centre with a
    // list tile.
    const float formTiles[][2] = {{300, 200}, {500, 200}, {300, 400}, {500, 400}};
    CHeroManagementScreen* screen = Open();
    // List parts need at least one figure, since a frame and its shade can share a centre; a tile
    // must be there exactly once, which would expose a doubled background.
    for (const auto& at : listParts) EXPECT_GT(shownAt(*screen, at[0], at[1]), 0) << at[0] << "," << at[1];
    for (const auto& at : listTiles) EXPECT_EQ(shownAt(*screen, at[0], at[1]), 1) << at[0] << "," << at[1];
    Create(screen, 25, 25, 25, "Fen");
    for (const auto& at : listParts) EXPECT_EQ(shownAt(*screen, at[0], at[1]), 0) << at[0] << "," << at[1];
    for (const auto& at : formTiles) EXPECT_EQ(shownAt(*screen, at[0], at[1]), 1) << at[0] << "," << at[1];
    rig->Click(760, 450);  // accept
    ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeSkills);
    for (const auto& at : listParts) EXPECT_EQ(shownAt(*screen, at[0], at[1]), 0) << at[0] << "," << at[1];
    // The chosen weapon and quick item in their cells at the top, the chosen
    // spell in its own below: no cell lies over another.
    const CWidget* slots = nullptr;
    const CWidget* spells = nullptr;
    // The panels are found by type among the screen's children; the pointers are borrowed from the
    // screen.
    for (const auto& child : screen->GetChildren()) {
        if (dynamic_cast<const CCampSlotsPanel*>(child.get())) slots = child.get();
        if (dynamic_cast<const CCampPanel6*>(child.get())) spells = child.get();
    }
    ASSERT_TRUE(slots && spells);
    EXPECT_TRUE(slots->IsVisible() && spells->IsVisible());
    // Either panel may be the upper one, and touching edges pass; an overlap in height fails.
    EXPECT_TRUE(slots->GetRect().bottom <= spells->GetRect().top || spells->GetRect().bottom <= slots->GetRect().top)
        << "slots " << slots->GetRect().top << ".." << slots->GetRect().bottom << ", spells "
        << spells->GetRect().top << ".." << spells->GetRect().bottom;
    // One Escape for each step: from skills to creation, then from creation to the list.
    rig->Key(kVkEscape);
    rig->Key(kVkEscape);
    ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeList);
    for (const auto& at : listParts) EXPECT_GT(shownAt(*screen, at[0], at[1]), 0) << at[0] << "," << at[1];
}

TEST_F(HeroManagementTest, TheShownHeroStandsAsTheDisplayUnitAndLeavesWithTheScreen) {
    WriteHero("1.mp", {"Cade"});
    WriteHero("2.mp", {"Dara"});
    CHeroManagementScreen* screen = Open();
    // Gives the current member's unit id, or -1 without a member. Each id is saved before the
    // selection changes, because the lambda would then return the next hero's.
    const auto shown = [&] { return screen->GetCurrentMember() ? screen->GetCurrentMember()->unitId : -1; };
    const int32_t cade = shown();
    ASSERT_NE(screen->GetDisplayUnit(), nullptr);
    EXPECT_EQ(screen->GetDisplayUnit()->GetKey(), cade);
    screen->SelectHero(1);
    const int32_t dara = shown();
    EXPECT_EQ(screen->GetDisplayUnit()->GetKey(), dara);
    EXPECT_EQ(access.heroUnits.removed, std::vector<int32_t>{cade}) << "the hero shown before goes";
    rig->Click(200, 120);  // "new": the first male appearance
    const int32_t created = shown();
    EXPECT_EQ(screen->GetDisplayUnit()->GetKey(), created);
    // The screen object is still read after Close, before the root is updated.
    screen->Close();
    EXPECT_EQ(screen->GetDisplayUnit(), nullptr);
    // Comparing the whole vector checks order and count: each unit is removed once, in the order
    // shown.
    EXPECT_EQ(access.heroUnits.removed, (std::vector<int32_t>{cade, dara, created}));
}

// A stored name has the form "name | title". An empty title drops the separator, a first title
// adds it, and blanks around both parts are trimmed: " A |  B " with " D " typed becomes "A | D".
// The last column is what the title field shows before typing.
TEST_F(HeroManagementTest, RenamingEditsOnlyTheTitle) {
    const struct {
        const char* name;
        const char* typed;
        const char* result;
        const char* shownTitle;
    } cases[] = {
        {"A | B", "", "A", "B"},
        {"A | B", "C", "A | C", "B"},
        {"A", "C", "A | C", ""},
        {" A |  B ", " D ", "A | D", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" / ") + c.typed);
        // Removes the previous case's file, so the list holds exactly one hero.
        fs::remove_all(HeroFolder());
        WriteHero("1.mp", {c.name});
        CHeroManagementScreen* screen = Open();
        rig->Click(200, 144);  // "rename"
        ASSERT_TRUE(screen->IsRenaming());
        EXPECT_EQ(screen->GetTitleField()->GetText(), c.shownTitle);
        screen->GetTitleField()->SetText(c.typed);
        rig->Key(kVkReturn);
        EXPECT_FALSE(screen->IsRenaming());
        ASSERT_EQ(screen->GetListLines().size(), 1u);
        EXPECT_EQ(screen->GetListLines()[0], c.result);
        CPartyFileEntry stored;
        stored.Create();
        stored.fileName = "1.mp";
        ASSERT_TRUE(stored.LoadFromFile(HeroFolder()));
        EXPECT_EQ(stored.Members().front().name, c.result);
        // Closes this case's screen and lets the root process that before the next case opens
        // another.
        rig->root.CloseAllScreens();
        rig->root.Update();
    }
}

// The sum must be exactly 75: 35 + 25 + 15 passes, while 74 and 75.5 are refused, so neither
// unspent nor excess points get through. An empty name is refused even with the right sum.
TEST_F(HeroManagementTest, CreationIsAcceptedOnlyWithSeventyFivePointsAndAName) {
    const struct {
        float s, d, i;
        const char* name;
        bool accepted;
    } cases[] = {
        {25, 25, 25, "Ryn", true},
        {35, 25, 15, "Ryn", true},
        {25, 25, 24, "Ryn", false},
        {25, 25, 25.5f, "Ryn", false},
        {25, 25, 25, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.s + c.d + c.i) + " " + c.name);
        CHeroManagementScreen* screen = Open();
        Create(screen, c.s, c.d, c.i, c.name);
        // Gives the screen an update after the values were written directly, before the accept
        // button's brightness is read.
        rig->root.Update();
        EXPECT_FLOAT_EQ(screen->GetAcceptBrightness(), c.accepted ? 1.0f : 0.5f);
        // Drops the sounds of the earlier clicks, so the check below hears just the accept click.
        rig->sound.played.clear();
        rig->Click(760, 450);
        EXPECT_EQ(screen->GetMode(),
                  c.accepted ? CHeroManagementScreen::kModeSkills : CHeroManagementScreen::kModeCreation);
        EXPECT_TRUE(rig->sound.Played(c.accepted ? "buttons\\messbox\\ok.wav" : "buttons\\messbox\\cancel.wav"));
        rig->root.CloseAllScreens();
        rig->root.Update();
    }
}

TEST_F(HeroManagementTest, AChosenSpellTheHeroCannotUseGoesToThePartyInventory) {
    CHeroManagementScreen* screen = Open();
    Create(screen, 25, 25, 25, "Ryn");
    CPartyMember* member = screen->GetCurrentMember();
    ASSERT_NE(screen->GetChosenSpell(), nullptr);
    ASSERT_NE(screen->GetChosenSpell()->GetSpell(), nullptr);
    // No skill in any school: the spell's level is out of reach.
    member->stats.skills.fill(0);
    // These two checks make sure the spell really is unusable; otherwise the hero could keep it
    // and the test would prove nothing.
    ASSERT_GT(screen->GetChosenSpell()->GetSpell()->GetLevel(), 0);
    ASSERT_FALSE(CanHeroUseItem(*member, screen->GetChosenSpell()));
    rig->Click(760, 450);
    rig->Click(760, 450);
    ASSERT_EQ(screen->GetMode(), CHeroManagementScreen::kModeList);
    // Refers to the entry inside the fake's list, where the newly created hero is the last one.
    const CPartyFileEntry& stored = *access.list.entries.back();
    EXPECT_TRUE(stored.Members().front().spells.empty());
    ASSERT_EQ(stored.Inventory().size(), 1u);
    EXPECT_EQ(stored.Inventory().front()->GetTypeTag(), kTagSpellItem);
    EXPECT_EQ(stored.Inventory().front()->GetCount(), 1);
    // The kit keeps only the chosen weapon, and it is active.
    EXPECT_EQ(stored.Members().front().weapons.size(), 1u);
    EXPECT_EQ(stored.Members().front().currentWeapon, 0);
}

// A remark qualifies when its chance is above 0 and its mask contains every bit of 0x2282. 0xFFFF
// does; 0x2281 shares just 0x2280 and 0x0282 lacks 0x2000, so both drop out. The size of the
// chance doesn't matter, and the order of the remarks is kept.
TEST(HeroVoices, SamplesAreRemarksWithAChanceWhoseMaskHoldsTheWalkingDaySituation) {
    AckSet set;
    AckList& remarks = set.lists[AckSet::kRemarks];
    remarks = {Remark(30, 0x2282, "exact"), Remark(0, 0x2282, "no chance"), Remark(30, 0x2281, "running"),
               Remark(10, 0xFFFF, "wider"), Remark(50, 0x0282, "no day bit")};
    std::vector<std::string> sounds;
    for (const AckEntry* entry : VoiceSampleEntries(set)) sounds.push_back(entry->sound);
    EXPECT_EQ(sounds, (std::vector<std::string>{"exact", "wider"}));
}

TEST_F(HeroManagementTest, VoicesComeFromFlaggedPrototypesAndAChosenVoicePlaysItsSample) {
    AckSet set;
    // The set bears the hero's name, which ties it to the voice chosen below.
    set.name = "Aldric";
    set.lists[AckSet::kRemarks] = {Remark(0, 0x2282, "silent.wav"), Remark(30, 0x2281, "run.wav"),
                                   Remark(30, 0x2282, "walk.wav")};
    GetAckDatabase().AckSets().push_back(set);
    // Follows the direct push into the set list, so that the indexes take in the new set.
    GetAckDatabase().RebuildIndexes();
    CHeroManagementScreen* screen = Open();
    // Appearances come in the reverse of the order SetUp appended them, while the voices below
    // keep that order. The same hero can therefore have different indexes in the two lists.
    EXPECT_EQ(screen->GetMaleAppearances(), (std::vector<std::string>{"Aldric", "Oswin"}));
    EXPECT_EQ(screen->GetFemaleAppearances(), (std::vector<std::string>{"Wenna", "Brenna"}));
    rig->Click(200, 120);  // "new": the first male appearance
    EXPECT_EQ(screen->GetAppearance(), "Aldric");
    // Brenna has the voice flag too but is missing here, because the shown appearance is male.
    ASSERT_EQ(screen->GetVoices().size(), 2u);
    EXPECT_EQ(screen->GetVoices()[0].first, "Oswin");
    EXPECT_EQ(screen->GetVoices()[1].first, "Aldric");
    rig->sound.played.clear();
    rig->Click(50, 345);  // the second voice row
    EXPECT_EQ(screen->GetSelectedVoice(), 1);
    EXPECT_EQ(screen->GetCurrentMember()->look1, "Aldric");
    EXPECT_TRUE(rig->sound.Played("walk.wav"));
    EXPECT_FALSE(rig->sound.Played("run.wav"));
    EXPECT_FALSE(rig->sound.Played("silent.wav"));
}

// Without hero files the OK click raises a message box instead of moving on. With one, the
// connection screen opens and the party holds exactly that hero.
TEST_F(HeroManagementTest, OkGoesOnToTheConnectionScreenOrAsksForAHero) {
    Open();
    rig->Click(200, 550);  // OK with no hero
    auto* box = dynamic_cast<CMessageBox*>(rig->root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), CHeroManagementScreen::kNoHeroBase);
    // The box and the screen beneath it must both go before the second half opens a new screen.
    rig->root.CloseAllScreens();
    rig->root.Update();

    WriteHero("3.mp", {"Cade"});
    Open();
    rig->Click(200, 550);
    EXPECT_NE(dynamic_cast<CConnectionScreen*>(rig->root.GetActiveScreen()), nullptr);
    ASSERT_EQ(party.Members().size(), 1u);
    EXPECT_EQ(party.Members().front().name, "Cade");
}

TEST_F(HeroManagementTest, DeletingAskedAndConfirmedRemovesTheFile) {
    WriteHero("1.mp", {"Cade"});
    WriteHero("2.mp", {"Dara"});
    CHeroManagementScreen* screen = Open();
    rig->Click(200, 168);  // "delete"
    auto* box = dynamic_cast<CMessageBox*>(rig->root.GetActiveScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetBase(), CHeroManagementScreen::kDeleteBase);
    // Sends the confirmation straight to the screen rather than clicking in the box, so this
    // covers the deletion and not the box's buttons.
    screen->OnCommand(CHeroManagementScreen::kDeleteConfirmed);
    EXPECT_FALSE(fs::exists(HeroFolder() / "1.mp"));
    EXPECT_EQ(screen->GetListLines(), (std::vector<std::string>{"Dara"}));
}

TEST_F(HeroManagementTest, TheCampOverAHeroSavesItsNewEquipmentOnReturn) {
    WriteHero("1.mp", {"Cade"});
    CHeroManagementScreen* screen = Open();
    rig->Click(200, 192);  // "redress"
    auto* camp = dynamic_cast<CCampScreen*>(rig->root.GetActiveScreen());
    ASSERT_NE(camp, nullptr);
    // Guards the front() calls below, which need at least one weapon.
    ASSERT_FALSE(party.Members().front().weapons.empty());
    party.Members().front().RemoveWeapon(party.Members().front().weapons.front());
    // Counted after the removal, so the reloaded file matches only if the changed equipment was
    // saved.
    const size_t weapons = party.Members().front().weapons.size();
    rig->Key(kVkEscape);  // leaving the camp closes it over hero management
    rig->root.Update();
    EXPECT_EQ(rig->root.GetActiveScreen(), screen);
    CPartyFileEntry stored;
    stored.Create();
    stored.fileName = "1.mp";
    ASSERT_TRUE(stored.LoadFromFile(HeroFolder()));
    EXPECT_EQ(stored.Members().front().weapons.size(), weapons);
}

// Escape in creation mode returns to the list and leaves multiplayer running; the back button ends
// it once.
TEST_F(HeroManagementTest, BackLeavesMultiplayerAndEscapeStepsBackThroughTheModes) {
    CHeroManagementScreen* screen = Open();
    rig->Click(200, 120);
    rig->Key(kVkEscape);
    EXPECT_EQ(screen->GetMode(), CHeroManagementScreen::kModeList);
    EXPECT_EQ(access.ended, 0);
    rig->Click(600, 550);  // back
    EXPECT_EQ(access.ended, 1);
    // The base screen's command is checked after this update, once the root has handled the
    // closing.
    rig->root.Update();
    EXPECT_TRUE(rig->BaseGot("OnCommand 0"));
}

} // namespace
