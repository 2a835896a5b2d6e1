// The info panel's texts: items by kind, spells with their runes, the
// protection lists, Ctrl over an enchanted item, perk hints and help pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text_manager.h"
#include "inventory_test_support.h"
#include "reswriter/res_writer.h"
#include "rpg/item.h"
#include "rpg/perk_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/unit_stats.h"
#include "screens/item_picture_widget.h"
#include "support/temp_dir.h"

namespace {

using inventory_test::InventoryTest;

// Checks the lines that the info panel builds for items, spells, hints and help pages. The fixture
// writes a small text archive, loads it into a text manager, hands that to the rig's host and puts
// a panel on an open base screen. The tests then give the panel an item or a hint and compare the
// lines it holds; a few call the formatting functions directly. Entry turns a key and its text
// into the bytes of one archive record.
reswriter::ArchiveEntry Entry(const std::string& name, const std::string& text) {
    return {name, std::vector<uint8_t>(text.begin(), text.end())};
}

class ItemTextsTest : public InventoryTest {
protected:
    // The base set-up comes first because it makes the rig and the parties. The texts must be
    // loaded and given to the host before the panel asks for any.
    void SetUp() override {
        InventoryTest::SetUp();
        std::vector<reswriter::ArchiveEntry> entries;
        // Each label's text is its own number, so a line such as "L25 4.0" proves which label the
        // panel chose as well as the value.
        for (int i = 0; i < 45; ++i)
            entries.push_back(Entry("string infoitem_" + std::to_string(i), "L" + std::to_string(i)));
        for (int i = 0; i < 25; ++i)
            entries.push_back(Entry("string infoskill_" + std::to_string(i), "S" + std::to_string(i)));
        for (int i = 0; i < 6; ++i) {
            entries.push_back(Entry("string dmg_" + std::to_string(i), "D" + std::to_string(i)));
            entries.push_back(Entry("string damage_" + std::to_string(i), "Dmg" + std::to_string(i)));
        }
        entries.push_back(Entry("string item_spell", "Spell"));
        entries.push_back(Entry("string item_weapon", "Weapon"));
        // The first line is the name and the second the description; the closing # line does not
        // show up in an item's tip.
        entries.push_back(Entry("weapon sword iron", "Iron sword\nA plain blade.\n#"));
        entries.push_back(Entry("matshort iron", "Iron\nworked iron\n"));
        entries.push_back(Entry("spell Spark", "Spark\nA small flash.\n#"));
        // A rune list takes the third line of this text, so runes r and e appear as "Sharp" and
        // "Wide".
        entries.push_back(Entry("modifier rune r", "rune r\nshort\nSharp\n"));
        entries.push_back(Entry("modifier rune e", "rune e\nshort\nWide\n"));
        entries.push_back(Entry("perk might0", "Might\nStronger arms.\n"));
        entries.push_back(Entry("perk might1", "Might I\nA little stronger.\n"));
        entries.push_back(Entry("camphelp 3", "Trading\nClick a ware to buy it.\n"));
        pack = testing_support::TestTempDir() / "dm_item_texts.res";
        ASSERT_TRUE(reswriter::WriteArchive(pack, entries));
        texts.Create();
        ASSERT_EQ(texts.AddSource(pack.string()), 1);
        rig->host.texts = &texts;
        screen = OpenScreen();
        panel = new CItemPictureWidget(&rig->root, screen);
        screen->AddChild(panel);
        panel->Init(600, 100);
    }
    void TearDown() override {
        // The order matters: the screen and its panel go while the texts still exist, the host's
        // pointer is cleared before the manager is destroyed, and the archive file is deleted
        // last.
        rig->root.CloseAllScreens();
        rig->host.texts = nullptr;
        texts.Destroy();
        std::filesystem::remove(pack);
        InventoryTest::TearDown();
    }
    // Compares whole lines, value included.
    bool Shows(const std::string& line) const {
        const auto& lines = panel->GetLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Matches at the start of a line only, for cases where the value does not matter. Callers end
    // the label with a space, so that "L1 " does not match "L15 ".
    bool ShowsLineStarting(const std::string& start) const {
        for (const std::string& line : panel->GetLines())
            if (line.rfind(start, 0) == 0) return true;
        return false;
    }
    // The item is made but not added to an inventory; the spell comes from the party's spell
    // manager.
    CItem* Enchanted(const std::string& text, const std::string& spell) {
        CItem* item = Make(party, text);
        item->SetSpell(party.GetSpellManager()->CreateSpell(spell));
        return item;
    }

    std::filesystem::path pack;
    CTextManager texts;
    inventory_test::BaseScreen* screen = nullptr;
    CItemPictureWidget* panel = nullptr;
};

TEST_F(ItemTextsTest, ProtectionListsTheKindsAboveAndBelowTheBase) {
    // The first six values are the damage kinds D0 to D5 and the seventh is the base they are
    // compared with.
    struct Case {
        float values[7];
        bool integers;
        const char* base;
        const char* stronger;
        const char* weaker;
    };
    // The base is printed as 5 but compared as 5.4, so kinds with 5 still count as weaker. Equal
    // values appear in neither list, and without the integer flag one decimal is shown, 2.25 as
    // 2.2.
    for (const Case& c : {Case{{5, 5, 7, 3, 5, 9, 5.4f}, true, "5", "D2, D5", "D0, D1, D3, D4"},
                          Case{{2, 2, 2, 2, 2, 2, 2}, false, "2.0", "", ""},
                          Case{{1, 3, 1, 1, 1, 1, 2.25f}, false, "2.2", "D1", "D0, D2, D3, D4, D5"}}) {
        const SProtectionTexts p = FormatProtection(&texts, c.values, c.integers);
        EXPECT_EQ(p.base, c.base);
        EXPECT_EQ(p.stronger, c.stronger);
        EXPECT_EQ(p.weaker, c.weaker);
    }
}

TEST_F(ItemTextsTest, ArmourWithEqualProtectionsShowsOnlyTheBase) {
    CItem* helm = Make(party, "helm.iron");
    auto* armor = dynamic_cast<CItemArmor*>(helm);
    ASSERT_NE(armor, nullptr);
    armor->SetProtection({4, 4, 4, 4, 4, 4, 4});
    panel->SetItem(helm);
    EXPECT_TRUE(Shows("L25 4.0"));
    // Label 24 introduces the weaker kinds; with nothing below the base its line is left out
    // altogether.
    EXPECT_FALSE(ShowsLineStarting("L24 "));
    armor->SetProtection({4, 1, 4, 4, 4, 4, 4});
    // The panel ignores an item of the kind it already shows, so it must be emptied before it will
    // read the changed protection.
    panel->SetItem(nullptr);
    panel->SetItem(helm);
    EXPECT_TRUE(Shows("L24 D1"));
}

TEST_F(ItemTextsTest, ARuneListEndsWithAFullStop) {
    EXPECT_EQ(FormatRuneList("Runes", {"a", "b", "c"}), "Runes a, b, c.");
    // With no runes just the heading comes back, without a full stop.
    EXPECT_EQ(FormatRuneList("Runes", {}), "Runes");
    CItem* spell = party.GetItemManager()->CreateSpellItem("Spark{r;e}", party.GetSpellManager());
    ASSERT_NE(spell, nullptr);
    // The runes are named in braces after the spell. Both must be on the item, and on the one the
    // panel holds, before the text can list them.
    ASSERT_EQ(spell->GetSpell()->GetRuneCount(), 2);
    panel->SetItem(spell);
    ASSERT_EQ(panel->GetItem()->GetSpell()->GetRuneCount(), 2);
    EXPECT_EQ(panel->GetLines().front(), "Spark");
    EXPECT_TRUE(Shows("L37 Spell"));
    EXPECT_TRUE(Shows("L19 Sharp, Wide."));
}

// Label 7 carries a spell's casting cost and label 14 its level on every
// spell text, as the battle display's spell tooltips print them: a spell,
// the instruction of a spell prototype and a rune, each with a cost and a
// level that differ.
TEST_F(ItemTextsTest, EverySpellTextShowsTheCostUnderLabel7AndTheLevelUnderLabel14) {
    // A cost of 6 differs from the rune's level of 1, so a swap of the two labels would show.
    GetSpellDatabase().Runes().Records()[0].cost = 6.0f;  // rune "r": level 1
    CItem* spell = party.GetItemManager()->CreateSpellItem("Spark{r;e}", party.GetSpellManager());
    ASSERT_NE(spell, nullptr);
    CItem* recipe = Make(party, "recipe");
    // The index selects what the item teaches: a spell prototype for the recipe, a rune record for
    // the runestone.
    dynamic_cast<CItemLoot*>(recipe)->SetReferencedIndex(0);  // "Spark": cost 4, level 2
    CItem* rune = Make(party, "runestone");
    dynamic_cast<CItemLoot*>(rune)->SetReferencedIndex(0);
    struct Case {
        CItem* item;
        const char* cost;
        const char* level;
    };
    for (const Case& c : {Case{spell, "L7 10", "L14 3"}, Case{recipe, "L7 4", "L14 2"}, Case{rune, "L7 6", "L14 1"}}) {
        // Emptied between cases so that each item's text is built afresh.
        panel->SetItem(nullptr);
        panel->SetItem(c.item);
        SCOPED_TRACE(c.cost);
        EXPECT_TRUE(Shows(c.cost));
        EXPECT_TRUE(Shows(c.level));
    }
}

// The head of an item's tooltips names the item before its kind and words.
TEST_F(ItemTextsTest, AnItemsTipBeginsWithItsNameThenItsKindAndDescription) {
    EXPECT_EQ(ItemTipText(&texts, *Make(party, "sword.iron")), "Iron sword\nWeapon\nA plain blade.");
    // Without a text manager the tip is an empty string, not an error.
    EXPECT_EQ(ItemTipText(nullptr, *Make(party, "sword.iron")), "");
}

TEST_F(ItemTextsTest, AQuickItemWithoutASpellHasNoMaterialLine) {
    // The name "none" stands for no spell. It is set before the potion is made, so the item is
    // built from the changed record.
    Items().QuickItems().Records()[0].spellName = "none"; // the potion
    panel->SetItem(Make(party, "potion"));
    EXPECT_FALSE(ShowsLineStarting("L1 "));
    EXPECT_TRUE(ShowsLineStarting("L0 "));
    panel->SetItem(Make(party, "sword.iron"));
    // The sword is the counterpart: it has a material, whose name is the first line of the
    // "matshort iron" text, followed by the amount.
    EXPECT_TRUE(Shows("L1 Iron x 6"));
    EXPECT_TRUE(ShowsLineStarting("L15 "));
}

TEST_F(ItemTextsTest, HoldingCtrlOverAnEnchantedSwordShowsItsSpell) {
    panel->SetItem(Enchanted("sword.iron", "Spark"));
    EXPECT_TRUE(Shows("L5 Spark"));
    // The root hears the key before the panel does, so Ctrl already counts as held when the panel
    // rebuilds its lines. The release below keeps the same order.
    rig->root.OnKeyDown(0x11, 1, inventory_test::kCtrlFlags);
    panel->OnKeyDown(0x11, 1, inventory_test::kCtrlFlags);
    // The spell's text replaces the item's; it is not added below it.
    EXPECT_EQ(panel->GetLines().front(), "Spark");
    EXPECT_TRUE(Shows("L37 Spell"));
    rig->root.OnKeyUp(0x11, 1, inventory_test::kCtrlFlags);
    panel->OnKeyUp(0x11, 1, inventory_test::kCtrlFlags);
    EXPECT_FALSE(Shows("L37 Spell"));
    EXPECT_TRUE(Shows("L5 Spark"));
}

TEST_F(ItemTextsTest, APerkPriceBelowZeroShowsAsTheLargestNumber) {
    // A negative price is shown as the largest 32-bit signed number, 2147483647; other prices pass
    // unchanged.
    EXPECT_EQ(ShownPerkPrice(-5), 2147483647);
    EXPECT_EQ(ShownPerkPrice(40), 40);
    CPerkDatabase& perks = GetPerkDatabase();
    for (auto [name, level] : {std::pair{"might1", 5}, std::pair{"might2", 1}, std::pair{"might3", 7}}) {
        CPerkRecord record;
        record.name = name;
        record.priceLevel = level;
        record.percentage = 10;
        perks.Perks().push_back(record);
    }
    CUnitStats stats;
    SCampHint hint;
    hint.kind = SCampHint::kPerk;
    // The hint is keyed by might0, which has a text of its own for the title. The second line and
    // the figures below come from might1.
    hint.key = "might0";
    hint.stats = &stats;
    // Makes sure that these fresh stats really give a negative price; otherwise the panel would
    // not reach the case under test.
    ASSERT_LT(stats.GetPerkCost(perks.GetPerk(1)), 0);
    panel->ShowHint(hint);
    ASSERT_GE(panel->GetLines().size(), 2u);
    EXPECT_EQ(panel->GetLines()[0], "Might");
    EXPECT_EQ(panel->GetLines()[1], "Might I");
    EXPECT_TRUE(Shows("     S18 2147483647"));
    EXPECT_TRUE(Shows("     S10 10"));
    // A hint takes the place of an item, so the panel holds none afterwards.
    EXPECT_EQ(panel->GetItem(), nullptr);
}

TEST_F(ItemTextsTest, AWeaponValueAddsItsFourPartsAndARangedWeaponHasNoDefence) {
    CUnitStats stats;
    stats.dexterity = 31.0f;
    SCampHint hint;
    hint.kind = SCampHint::kWeaponValue;
    hint.key = "attack";
    hint.stats = &stats;
    hint.item = Make(party, "sword.iron");
    panel->ShowHint(hint);
    const auto& lines = panel->GetLines();
    ASSERT_EQ(lines.size(), 7u); // title, four parts, the sum, the description
    EXPECT_EQ(lines[1], "     L29|6");
    // Adds up the numbers after the bars of the four parts and compares them with the sum line, so
    // the check does not depend on what each part is worth.
    int32_t sum = 0;
    for (size_t i = 1; i <= 4; ++i)
        sum += std::stoi(lines[i].substr(lines[i].find('|') + 1));
    EXPECT_EQ(lines[5], "     L33|" + std::to_string(sum));

    hint.key = "defense";
    // A bow has no defence value: the panel prints label 34 alone and no sum line.
    hint.item = Make(party, "bow.iron");
    panel->ShowHint(hint);
    EXPECT_TRUE(Shows("L34"));
    EXPECT_FALSE(ShowsLineStarting("     L33"));
}

TEST_F(ItemTextsTest, ABodyPartHintAddsTheArmourLayersWornOverThatPart) {
    CUnitStats stats;
    // Kind 1 is set on layers 0 and 2 of the same part and must add up, 1.5 + 2.0 = 3.5, while
    // kind 4 has a single layer with 0.5.
    stats.bodyParts[2].layers[0].absorption[1] = 1.5f;
    stats.bodyParts[2].layers[2].absorption[1] = 2.0f;
    stats.bodyParts[2].layers[1].absorption[4] = 0.5f;
    // If other parts were counted too, kind 1 would show 12.5.
    stats.bodyParts[0].layers[0].absorption[1] = 9.0f;  // another part
    SCampHint hint;
    hint.kind = SCampHint::kBodyPart;
    hint.key = "hl_torso";
    hint.bodyPart = 2;
    hint.stats = &stats;
    panel->ShowHint(hint);
    // Keeps what follows the bar, one value for each damage kind in order; lines without a bar,
    // such as the title, are passed over.
    std::vector<std::string> values;
    for (const std::string& line : panel->GetLines())
        if (const size_t bar = line.find('|'); bar != std::string::npos) values.push_back(line.substr(bar + 1));
    EXPECT_EQ(values, (std::vector<std::string>{"0.0", "3.5", "0.0", "0.0", "0.5", "0.0"}));
}

TEST_F(ItemTextsTest, HelpPagesAndEmptyHints) {
    // An item is shown first so that the help page has something to replace.
    panel->SetItem(Make(party, "gem"));
    panel->ShowCampHelp(3);
    EXPECT_EQ(panel->GetItem(), nullptr);
    // The line break that ends the text adds no empty third line.
    ASSERT_EQ(panel->GetLines().size(), 2u);
    EXPECT_EQ(panel->GetLines()[0], "Trading");
    EXPECT_EQ(panel->GetLines()[1], "Click a ware to buy it.");
    // Page 99 has no text, and asking for it clears the page shown before.
    panel->ShowCampHelp(99);
    EXPECT_TRUE(panel->GetLines().empty());
    panel->ShowHint(SCampHint{});
    EXPECT_TRUE(panel->GetLines().empty());
}

TEST_F(ItemTextsTest, AnItemOfTheShownKindChangesNothing) {
    CItem* first = Make(party, "sword.iron");
    panel->SetItem(first);
    CItem* shown = panel->GetItem();
    ASSERT_NE(shown, nullptr);
    // The panel holds its own item, not the caller's, with a count of 1.
    EXPECT_NE(shown, first);
    EXPECT_EQ(shown->GetCount(), 1);
    panel->SetItem(Make(party, "sword.iron"));
    // The same pointer shows that a second sword, though another object, did not make the panel
    // build its item again.
    EXPECT_EQ(panel->GetItem(), shown);
    panel->SetItem(Make(party, "bow.iron"));
    ASSERT_NE(panel->GetItem(), nullptr);
    // Compares item codes and not pointers, since the panel's item is a separate object and would
    // differ from first in any case.
    EXPECT_NE(panel->GetItem()->GetItemCode(), first->GetItemCode());
    panel->SetItem(nullptr);
    EXPECT_EQ(panel->GetItem(), nullptr);
    EXPECT_TRUE(panel->GetLines().empty());
}

} // namespace
