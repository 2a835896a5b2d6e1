// The inventory screens on the demo data: every item, spell, rune and
// material of the demo databases has its picture in the demo textures, the
// inventory view of a party as a player sees it, and the heroes' portraits
// the strips of hero management and the exchange screen show.
#include <gtest/gtest.h>

#include <set>

#include "core/text_compare.h"
#include "inventory_test_support.h"
#include "gfx/mmp_format.h"
#include "gfx/texture_manager.h"
#include "party/party.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell_database.h"
#include "core/text_manager.h"
#include "rpg/unit_database.h"
#include "screens/camp_strips.h"
#include "screens/inventory_view_screen.h"
#include "screens/item_picture_widget.h"
#include "screens_test_support.h"

namespace {

// The demo's items and spells databases, loaded for the test and emptied after.
class DemoItems : public ::testing::Test {
protected:
    void SetUp() override {
        GetSpellDatabase().LoadSpellDatabase(ui_test::kResources, "database.res");
        GetItemDatabase().LoadItemDatabase(ui_test::kResources, "database.res");
        GetUnitDatabase().LoadUnitDatabase(ui_test::kResources, "database.res");
        party.Create();
    }
    void TearDown() override {
        party.Destroy();
        GetUnitDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
    }

    // The picture names of every item the demo databases can make.
    std::set<std::string> PictureNames() {
        std::set<std::string> names;
        const CItemDatabase& items = GetItemDatabase();
        CItemManager& manager = *party.GetItemManager();
        // Weapons and armour without a model part have no picture name of their own.
        const auto add = [&](CItem* item) {
            if (item &&
                ((item->GetTypeTag() != 0x3004 && item->GetTypeTag() != 0x3005) || !item->GetModelPartName().empty()))
                names.insert(item->GetPictureName());
        };
        const auto withMaterials = [&](int32_t tag, size_t count, auto prototypeOf) {
            for (size_t p = 0; p < count; ++p) {
                const CItemPrototype& prototype = prototypeOf(p);
                if (const auto* quick = dynamic_cast<const CQuickItemPrototype*>(&prototype);
                    quick && quick->HasNoMaterial()) {
                    add(manager.CreateItemOfType(tag, int32_t(p), 0, -1));
                    continue;
                }
                for (size_t m = 0; m < items.Materials().GetCount(); ++m)
                    if (SameTextNoCase(items.Materials().GetAt(m)->materialKind, prototype.materialKind))
                        add(manager.CreateItemOfType(tag, int32_t(p), int32_t(m), -1));
            }
        };
        withMaterials(0x3004, items.Weapons().GetCount(),
                      [&](size_t p) -> const CItemPrototype& { return *items.Weapons().GetAt(p); });
        withMaterials(0x3005, items.Armor().GetCount(),
                      [&](size_t p) -> const CItemPrototype& { return *items.Armor().GetAt(p); });
        withMaterials(0x3006, items.QuickItems().GetCount(),
                      [&](size_t p) -> const CItemPrototype& { return *items.QuickItems().GetAt(p); });
        for (size_t p = 0; p < items.QuestItems().GetCount(); ++p)
            add(manager.CreateItemOfType(0x3009, int32_t(p), 0, -1));
        // Loot: every plain loot record, and what instructions and material
        // loot can stand for.
        for (size_t p = 0; p < items.Loot().GetCount(); ++p) {
            auto* loot = dynamic_cast<CItemLoot*>(manager.CreateItemOfType(0x3007, int32_t(p), 0, -1));
            if (!loot) continue;
            if (loot->GetLootKind() == CItemLoot::kPlain) add(loot);
        }
        if (auto* loot = dynamic_cast<CItemLoot*>(manager.CreateItemOfType(0x3007, 0, 0, -1))) {
            const auto each = [&](int32_t kind, int32_t instruction, size_t count) {
                for (size_t i = 0; i < count; ++i) {
                    loot->SetLootKind(kind);
                    loot->SetInstructionKind(instruction);
                    loot->SetReferencedIndex(int32_t(i));
                    names.insert(loot->GetPictureName());
                }
            };
            each(CItemLoot::kMaterial, 0, items.Materials().GetCount());
            each(CItemLoot::kInstruction, CItemLoot::kWeapon, items.Weapons().GetCount());
            each(CItemLoot::kInstruction, CItemLoot::kArmor, items.Armor().GetCount());
            each(CItemLoot::kInstruction, CItemLoot::kQuickItem, items.QuickItems().GetCount());
            each(CItemLoot::kInstruction, CItemLoot::kSpellPrototype, GetSpellDatabase().Prototypes().GetCount());
            each(CItemLoot::kInstruction, CItemLoot::kRune, GetSpellDatabase().Runes().GetCount());
        }
        for (size_t p = 0; p < GetSpellDatabase().Prototypes().GetCount(); ++p)
            add(manager.CreateSpellItem(GetSpellDatabase().Prototypes().GetAt(p)->name, party.GetSpellManager()));
        names.erase(std::string());
        return names;
    }

    CParty party;
};

TEST_F(DemoItems, EveryItemSpellRuneAndMaterialHasItsPicture) {
    CTextureManager textures;
    STextureSettings settings;
    settings.resourcesPath = ui_test::kResources;
    textures.SetSettings(settings);
    textures.Create();
    const std::set<std::string> names = PictureNames();
    EXPECT_GT(names.size(), 20u);
    for (const std::string& name : names) {
        int32_t size = 0;
        const uint8_t* entry = textures.ReadEntry(name + ".mmp", size);
        EXPECT_NE(entry, nullptr) << name;
        if (entry) textures.ReleaseEntry(entry);
    }
    textures.Destroy();
}

// An item whose words name its colour looks that colour: the salve flask's
// picture is mostly green where it is not clear.
TEST_F(DemoItems, TheSalveFlaskLooksAsGreenAsItsWordsSay) {
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(std::string(ui_test::kResources) + "texts.res"), 1);
    CItem* salve = party.GetItemManager()->CreateItem("salve flask");
    ASSERT_NE(salve, nullptr);
    ASSERT_NE(ItemTipText(&texts, *salve).find("green"), std::string::npos);
    CTextureManager textures;
    STextureSettings settings;
    settings.resourcesPath = ui_test::kResources;
    textures.SetSettings(settings);
    textures.Create();
    int32_t size = 0;
    const uint8_t* entry = textures.ReadEntry(salve->GetPictureName() + ".mmp", size);
    ASSERT_NE(entry, nullptr);
    const SMmpHeader header = SMmpHeader::Load(entry);
    // A layer picture: 32-bit pixels, alpha, red, green and blue from the top byte down.
    ASSERT_EQ(header.format, kMmpFormatPnt3);
    const size_t start = kMmpHeaderSize + header.extraSize;
    ASSERT_LE(start + size_t(header.width) * header.height * 4, size_t(size));
    uint64_t red = 0, green = 0, blue = 0;
    for (size_t i = 0; i < size_t(header.width) * header.height; ++i) {
        const uint8_t* p = entry + start + 4 * i;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if ((v >> 24) == 0) continue;
        red += v >> 16 & 0xFF;
        green += v >> 8 & 0xFF;
        blue += v & 0xFF;
    }
    textures.ReleaseEntry(entry);
    textures.Destroy();
    texts.Destroy();
    EXPECT_GT(green, 0u);
    EXPECT_GT(green, red * 3 / 2);
    EXPECT_GT(green, blue * 3 / 2);
}

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;

TEST_F(DemoItems, TheInventoryViewAsInTheReference) {
    screens_test::ScreenRig rig("picture-inventory", kWidth, kHeight);
    CTextManager texts;
    texts.Create();
    ASSERT_EQ(texts.AddSource(std::string(ui_test::kResources) + "texts.res"), 1);
    rig.host.texts = &texts;
    ASSERT_NE(party.AddMember("Hero", "Human Hero", "Hero"), nullptr);
    CItemManager& items = *party.GetItemManager();
    for (const char* text : {"hatchet.iron", "reed spear.bog oak", "salve flask", "drowned lantern", "reed pelt"})
        party.AddItem(items.CreateItem(text), true, true);
    party.AddItem(items.CreateSpellItem("Ember Dart", party.GetSpellManager()), true, true);
    auto* screen = new CInventoryViewScreen(&rig.root, rig.services, &party);
    rig.Open(screen);
    // The hatchet in the info panel, as after a click on it in the strip.
    rig.Click(40, 275);
    ASSERT_NE(screen->GetInfoPanel()->GetItem(), nullptr);
    EXPECT_EQ(screen->GetInfoPanel()->GetLines().front(), "Iron hatchet");
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kWidth, kHeight, DM_REFDATA_DIR "/interface/inventory_view_400x300.ppm",
                                         "inventory_view");
    rig.root.CloseAllScreens();
    rig.host.texts = nullptr;
    texts.Destroy();
}

// A screen that draws the portraits of the named heroes in a row, as the
// portrait strips do.
class PortraitRow : public inventory_test::BaseScreen {
public:
    PortraitRow(CInterface3D* owner, IScreenServices& services, std::vector<std::string> names)
        : BaseScreen(owner, services), m_names(std::move(names)) {}
    bool Draw(CD3DVisualizator* renderer) override {
        const bool drawn = BaseScreen::Draw(renderer);
        for (size_t k = 0; k < m_names.size(); ++k) {
            // Where the top strip draws its portraits, above the frame.
            SPictureRequest request = SPictureRequest::Cell(nullptr, 100.0f + 100.0f * float(k), 50.0f, 12.0f, 0);
            request.heroName = m_names[k];
            DrawPortrait(renderer, request);
        }
        return drawn;
    }

private:
    std::vector<std::string> m_names;
};

// The heroes of a new multiplayer game and of a campaign in the portrait
// strips: each wears the head of its body with its own face picture on it.
TEST_F(DemoItems, PortraitsWearTheirFacesOnTheirBodiesHeads) {
    screens_test::ScreenRig rig("picture-portraits");
    const std::vector<std::string> names = {"Human Hero", "Fen Strider", "Reed Walker"};
    rig.Open(new PortraitRow(&rig.root, rig.services, names));
    rig.Frame();
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        // The middle of the face, between the eyes and the mouth, is skin,
        // not the blank of the texture beside the picture.
        const uint32_t rgb = rig.Pixel(100 + 100 * int32_t(k), 50);
        const int32_t red = int32_t(rgb >> 16 & 0xFF), blue = int32_t(rgb & 0xFF);
        EXPECT_GT(red, 120);
        EXPECT_GT(red, blue + 30);
    }
    testing_support::ExpectPictureMatchesReference(rig.Rgb(50, 0, 350, 100), 300, 100,
                                                   DM_REFDATA_DIR "/interface/inventory_portraits_300x100.ppm",
                                                   "inventory_portraits");
}

} // namespace
