// The inventory screens' base: the picture caches and their eviction, moving
// items and stacks between lists, the spin and glow of item pictures, the
// item picture textures and the item tests.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gfx/graphics_managers.h"
#include "gfx/texture.h"
#include "gfx/texture_test_support.h"
#include "inventory_test_support.h"
#include "rpg/item.h"
#include "rpg/spell.h"

namespace {

using inventory_test::BaseScreen;
using inventory_test::InventoryTest;

// Drives the base inventory screen through cache look-ups, item moves and panel clicks, and calls
// the spin, glow, texture and item-kind functions directly. The screen tests open a BaseScreen on
// the fixture's rig, use services.now as the clock that stamps cache entries, and take party and
// other as the two item lists. Shift reaches a move through the rig's root, not through an
// argument. The texture tests swap the global texture manager for one over their own archive and
// put the old one back at the end.
constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;

// Two padded digits make name order equal number order (n02 before n10), which the tests need
// because equal stamps are settled by name.
std::string FormatName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%02d", i);
    return name;
}

TEST_F(InventoryTest, BuildingSetsTheCapacitiesAndTrimsTheTextureCacheFirst) {
    for (bool low : {false, true}) {
        SCOPED_TRACE(low);
        rig->host.lowVideo = low;
        auto* screen = new BaseScreen(&rig->root, services);
        // Before the screen is built the capacity is 50 in either video mode, so the 35 entries
        // added below all fit and nothing is evicted yet.
        EXPECT_EQ(screen->GetTextureCapacity(), 50u);
        std::vector<std::string> evicted;
        screen->SetEvictionObserver([&](const char* cache, const std::string&) { evicted.push_back(cache); });
        for (int i = 0; i < 35; ++i) {
            // Each pair gets its own stamp, 100 to 134, so t0 and f0 are the oldest and t34 the
            // newest.
            services.now = 100u + static_cast<uint32_t>(i);
            ASSERT_NE(screen->LookUpTexture("t" + std::to_string(i)), nullptr);
            ASSERT_NE(screen->LookUpFigure("f" + std::to_string(i)), nullptr);
        }
        services.now = 1000;
        // Opening builds the screen, and that lowers the capacities and trims what is already
        // cached.
        rig->Open(screen);
        const uint32_t capacity = low ? 20u : 30u;
        EXPECT_EQ(screen->GetTextureCapacity(), capacity);
        EXPECT_EQ(screen->GetFigureCapacity(), capacity);
        EXPECT_EQ(screen->GetTextureCount(), capacity);
        EXPECT_EQ(screen->GetFigureCount(), capacity);
        // With low video 35 - 20 = 15 entries leave each cache, 30 in all; otherwise 35 - 30 = 5
        // each, 10 in all. The first half of the record must be textures, as that cache is trimmed
        // completely before the figures.
        const size_t each = 35u - capacity;
        ASSERT_EQ(evicted.size(), 2 * each);
        for (size_t i = 0; i < evicted.size(); ++i)
            EXPECT_EQ(evicted[i], i < each ? "textures" : "figures") << i;
        EXPECT_FALSE(screen->HasTexture("t0"));
        EXPECT_TRUE(screen->HasTexture("t34"));
        // The next round opens a new screen on the same root, so this one has to go first.
        rig->root.CloseAllScreens();
    }
}

TEST_F(InventoryTest, AFullCacheDropsTheOldestStampAndTiesGoByName) {
    BaseScreen* screen = OpenScreen();
    // Both names share stamp 5, the lowest. zeta goes in first, so if alpha is dropped first, the
    // name decided and not the order of insertion.
    services.now = 5;
    screen->LookUpTexture("zeta");
    screen->LookUpTexture("alpha");
    // Stamps 10 to 37 for 28 names; with the two above, the cache is exactly full at 30.
    for (int i = 0; i < 28; ++i) {
        services.now = 10u + static_cast<uint32_t>(i);
        screen->LookUpTexture(FormatName(i));
    }
    ASSERT_EQ(screen->GetTextureCount(), 30u);
    services.now = 50;
    screen->LookUpTexture("new1");
    EXPECT_FALSE(screen->HasTexture("alpha"));
    EXPECT_TRUE(screen->HasTexture("zeta"));
    // zeta is now the one entry left with stamp 5, so it is next although its name sorts last.
    services.now = 51;
    screen->LookUpTexture("new2");
    EXPECT_FALSE(screen->HasTexture("zeta"));
    // A hit stamps the entry anew.
    services.now = 60;
    // This lifts n00 from stamp 10 to 60. n01, with stamp 11, is then the oldest and makes room
    // for new3.
    screen->LookUpTexture(FormatName(0));
    screen->LookUpTexture("new3");
    EXPECT_TRUE(screen->HasTexture(FormatName(0)));
    EXPECT_FALSE(screen->HasTexture(FormatName(1)));
    EXPECT_EQ(screen->GetTextureCount(), 30u);
}

TEST_F(InventoryTest, ACacheWhoseClockStandsStillStillEvicts) {
    BaseScreen* screen = OpenScreen();
    // All 31 entries carry stamp 7. An eviction that looked for a strictly older stamp would find
    // none and let the cache grow; here the tie falls to the first name, n00.
    services.now = 7;
    for (int i = 0; i < 31; ++i)
        screen->LookUpFigure(FormatName(i));
    EXPECT_EQ(screen->GetFigureCount(), 30u);
    EXPECT_FALSE(screen->HasFigure(FormatName(0)));
}

TEST_F(InventoryTest, MovingOneUnitOrTheWholeStackWithShift) {
    BaseScreen* screen = OpenScreen();
    // The whole stack moves only when Shift is held and the call allows stacks; either one alone
    // moves a single unit.
    struct Case {
        bool shift;
        bool stack;
        int32_t movedCount;
        int32_t sourceLeft;
    };
    for (const Case& c : {Case{false, true, 1, 4}, Case{true, true, 5, 0}, Case{true, false, 1, 4}}) {
        SCOPED_TRACE(std::to_string(c.shift) + std::to_string(c.stack));
        party.ClearInventory();
        other.ClearInventory();
        CItem* potions = Add(party, "potion", 5);
        Shift(c.shift);
        // The fourth argument is the limit on the destination's entries. Zero means no limit,
        // since the empty list still takes the item.
        CItem* moved = screen->MoveItem(potions, other, party, 0, c.stack, false);
        // Released at once, so the key state does not carry over into the next case.
        Shift(false);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->GetCount(), c.movedCount);
        ASSERT_EQ(other.Inventory().size(), 1u);
        // A stack moved whole leaves the source list; it does not stay behind with a count of 0.
        if (c.sourceLeft == 0)
            EXPECT_TRUE(party.Inventory().empty());
        else
            EXPECT_EQ(party.Inventory().front()->GetCount(), c.sourceLeft);
    }
}

TEST_F(InventoryTest, AFullListTakesAnItemOnlyOntoAStackAmongItsFirstEntries) {
    BaseScreen* screen = OpenScreen();
    // Nine entries against the limit of 8 used below, so the list counts as full. The potion is at
    // index 7, the last place searched for a stack, and the amulet at index 8, just past it.
    for (const char* text : {"sword.iron", "sword.steel", "boots.iron", "bow.iron", "bow.steel", "helm.iron",
                             "helm.steel", "potion", "amulet"})
        Add(other, text);
    CItem* gem = Add(party, "gem");
    CItem* potion = Add(party, "potion", 3);
    CItem* amulet = Add(party, "amulet");

    // No gem stack to join and no room for a new entry: the move returns null and the gem stays
    // with its owner.
    EXPECT_EQ(screen->MoveItem(gem, other, party, 8, true, true), nullptr);
    EXPECT_EQ(party.Inventory().size(), 3u);
    // The amulet's stack is the ninth entry, beyond the first eight.
    EXPECT_EQ(screen->MoveItem(amulet, other, party, 8, true, true), nullptr);

    // Shift is up, so one potion of three moves: the stack at index 7 goes from 1 to 2, and the
    // party keeps its entry with the other two.
    CItem* joined = screen->MoveItem(potion, other, party, 8, true, true);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined, other.Inventory()[7]);
    EXPECT_EQ(joined->GetCount(), 2);
    EXPECT_EQ(party.Inventory().size(), 3u);
    // Joining a stack of a full list never marks it.
    EXPECT_EQ(joined->GetPictureRecord(), nullptr);
}

TEST_F(InventoryTest, TheMarkFlagSetsTheTraderMarkOfTheDestinationEntry) {
    BaseScreen* screen = OpenScreen();
    CItem* sword = Add(party, "sword.iron");
    CItem* moved = screen->MoveItem(sword, other, party, 0, false, true);
    ASSERT_NE(moved, nullptr);
    // The item hands out its picture record under a more general type, so the cast is needed to
    // reach the mark. The record made for the mark starts at rest, with angle and speed 0.
    auto* record = dynamic_cast<CPictureCacheEntry*>(moved->GetPictureRecord());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->traderMark, 1);
    EXPECT_EQ(record->angle, 0.0f);
    EXPECT_EQ(record->speed, 0.0f);
    // Without the flag the move attaches no record at all.
    CItem* plain = screen->MoveItem(Add(party, "bow.iron"), other, party, 0, false, false);
    EXPECT_EQ(plain->GetPictureRecord(), nullptr);
}

TEST_F(InventoryTest, MovingEverythingStacksIntoTheDestination) {
    BaseScreen* screen = OpenScreen();
    Add(party, "potion", 2);
    Add(party, "gem");
    Add(other, "potion", 1);
    // The two potions join the one already there (1 + 2 = 3) and the gem becomes a second entry.
    // The result is the destination entry of the last item moved, or null when the source was
    // empty, as the second call shows.
    CItem* last = screen->MoveAllItems(other, party);
    EXPECT_TRUE(party.Inventory().empty());
    ASSERT_EQ(other.Inventory().size(), 2u);
    EXPECT_EQ(other.Inventory()[0]->GetCount(), 3);
    EXPECT_EQ(last, other.Inventory()[1]);
    EXPECT_EQ(screen->MoveAllItems(other, party), nullptr);
}

TEST(PictureSpin, AHoveredPictureSpeedsUpToFiveAndALeftOneRunsOnToRest) {
    CPictureCacheEntry entry;
    constexpr float dt = 0.1f;
    // Speed changes before the angle: 8 x 0.1 s gives 0.8, and the angle then moves by 0.8 x 0.1 =
    // 0.08.
    StepPictureSpin(entry, true, dt);
    EXPECT_FLOAT_EQ(entry.speed, 0.8f);
    EXPECT_FLOAT_EQ(entry.angle, 0.08f);
    // Twenty more steps of 0.8 would reach 16.8, so the speed must stop at its cap of 5, while the
    // angle wraps and stays within one turn.
    for (int i = 0; i < 20; ++i)
        StepPictureSpin(entry, true, dt);
    EXPECT_FLOAT_EQ(entry.speed, 5.0f);
    EXPECT_GE(entry.angle, 0.0f);
    EXPECT_LE(entry.angle, kTwoPiF);

    // A picture no longer hovered runs on to the full turn at no more than 4 times the angle left:
    // 4 x (6.2832 - 6) = 1.133, so the angle becomes about 6.113.
    entry.angle = 6.0f;
    entry.speed = 5.0f;
    StepPictureSpin(entry, false, dt);
    EXPECT_FLOAT_EQ(entry.speed, 4.0f * (kTwoPiF - 6.0f));
    EXPECT_FLOAT_EQ(entry.angle, 6.0f + entry.speed * dt);

    // At this rate a step of 0.1 s covers 0.4 of the angle left, which alone would never arrive.
    // Below a small speed the picture therefore snaps to exactly 0.
    entry.angle = 6.27f;
    entry.speed = 0.5f;
    StepPictureSpin(entry, false, dt); // 4 x (2 pi - 6.27) is below 0.1 next time
    StepPictureSpin(entry, false, dt);
    EXPECT_EQ(entry.angle, 0.0f);
    EXPECT_EQ(entry.speed, 0.0f);
}

TEST(PictureGlow, EachKindHasItsColourAndKindsFromEightHaveNone) {
    const uint32_t expected[8] = {0xFF000000u | 0xFF0000u,
                                  0xFF00FFFFu,
                                  0xFF00FF00u,
                                  0xFFFFFF00u,
                                  0xFFFFFF00u,
                                  0xFFFF00FFu,
                                  0xFFFF00FFu,
                                  0xFF0000FFu};
    for (int32_t k = 0; k < 8; ++k) {
        CPictureCacheEntry entry;
        // The phase advances by 5 per second, so 0.1 s adds the 0.5 taken off here and the glow is
        // at its peak.
        entry.glowPhase = std::numbers::pi_v<float> / 2.0f - 0.5f; // sin = 1 after 0.1 s
        const uint32_t colour = StepPictureGlow(entry, k, 0.1f);
        EXPECT_NEAR(entry.glowPhase, std::numbers::pi_v<float> / 2.0f, 1e-6f);
        // 0.3 of full: 76 where the colour has the channel.
        uint32_t want = 0xFF000000u;
        // Shifts 16, 8 and 0 pick red, green and blue. 0.3 x 255 = 76.5 is cut to 76 (0x4C), so
        // kind 1 gives 0xFF004C4C.
        for (int c = 0; c < 3; ++c)
            if ((expected[k] >> (16 - 8 * c)) & 0xFF) want |= 76u << (16 - 8 * c);
        EXPECT_EQ(colour, want) << k;
    }
    CPictureCacheEntry entry;
    entry.glowPhase = 1.0f;
    // A kind without a glow returns 0, alpha included, and resets the phase, so a later glow
    // starts from the beginning.
    EXPECT_EQ(StepPictureGlow(entry, 8, 0.1f), 0u);
    EXPECT_EQ(entry.glowPhase, 0.0f);
    // The phase stays within one turn.
    entry.glowPhase = 6.2f;
    // 6.2 + 0.5 = 6.7 passes the full turn and wraps to about 0.417.
    StepPictureGlow(entry, 0, 0.1f);
    EXPECT_NEAR(entry.glowPhase, 6.7f - kTwoPiF, 1e-5f);
}

// A picture of the given size whose pixels tell their column and row.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height) {
    // The callback is asked for one byte at a time, four to a pixel in the order blue, green, red,
    // alpha. Blue tells the row and green the column; red becomes 200 from column 256 on, so those
    // columns differ from columns 0 and up.
    return texture_test::MakeMmp(width, height, 1, kMmpFormatPnt3, 0, {}, [width](uint32_t, size_t i) {
        const size_t pixel = i / 4, x = pixel % width, y = pixel / width;
        const uint8_t argb[4] = {static_cast<uint8_t>(y * 40), static_cast<uint8_t>(x % 256),
                                 static_cast<uint8_t>(x / 256 * 200), static_cast<uint8_t>(0xFF)};
        return argb[i % 4];
    });
}

// Repacks the same colour into 16 bits: the top alpha bit, then the top five bits each of red,
// green and blue. Column 3 of row 1 is 0xFF000328 and becomes 0x8005.
uint32_t Expected1555(uint32_t x, uint32_t y) {
    const uint32_t argb = 0xFF000000u | ((x / 256 * 200) << 16) | ((x % 256) << 8) | (y * 40);
    return ((argb >> 16) & 0x8000u) | ((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) | ((argb >> 3) & 0x001Fu);
}

TEST(ItemTexture, APictureLiesAtTheBottomLeftAndAWideOneIsCutAtTheEdge) {
    texture_test::TextureWorld world;
    world.WriteArchive({{"wide.mmp", Picture(300, 3)}, {"small.mmp", Picture(4, 2)}});
    world.Start(); // only the first of the three archives exists
    // LoadItemTexture takes just a name, so the manager has to be set through the global. The old
    // one is restored before the local world goes away.
    CTextureManager* saved = g_TextureManager;
    g_TextureManager = world.manager.get();

    CTexture* small = LoadItemTexture("small");
    ASSERT_NE(small, nullptr);
    std::vector<uint32_t> pixels = texture_test::LevelPixels(small);
    ASSERT_EQ(pixels.size(), 256u * 256u);
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 256 + size_t(x)]; };
    // Row 0 is the top of the 256 x 256 texture. A picture two rows high therefore fills rows 254
    // and 255, its last row at the bottom.
    EXPECT_EQ(at(0, 255), Expected1555(0, 1));
    EXPECT_EQ(at(3, 254), Expected1555(3, 0));
    small->Release();

    CTexture* wide = LoadItemTexture("wide");
    ASSERT_NE(wide, nullptr);
    pixels = texture_test::LevelPixels(wide);
    // Rows 253..255 hold the picture's rows 0..2, columns 0..255 only: the
    // columns beyond the texture never reach the row below.
    for (uint32_t row = 0; row < 3; ++row) {
        // The picture has 44 columns too many. Copied without a cut, column 256 of row 0 would
        // land at column 0 of row 254, where red 200 would give it away.
        EXPECT_EQ(at(0, 253 + int(row)), Expected1555(0, row)) << row;
        EXPECT_EQ(at(255, 253 + int(row)), Expected1555(255, row)) << row;
    }
    wide->Release();

    // An unknown name still yields a texture, white and opaque throughout, which the caller
    // releases like any other.
    CTexture* missing = LoadItemTexture("nothing");
    ASSERT_NE(missing, nullptr);
    for (uint32_t p : texture_test::LevelPixels(missing))
        ASSERT_EQ(p, 0xFFFFu);
    missing->Release();
    g_TextureManager = saved;
}

TEST(ItemTexture, ConversionKeepsTheTopBitOfAlphaAndTheTopFiveOfEachColour) {
    texture_test::TextureWorld world;
    // The pictures are painted over a clear canvas, so only opaque colours
    // come through as they are.
    world.WriteArchive({{"one.mmp", texture_test::MakeLayer(1, 0xFFF80F07u)},
                        {"two.mmp", texture_test::MakeLayer(1, 0x80000000u)},
                        {"three.mmp", texture_test::MakeLayer(1, 0x7F000000u)}});
    world.Start(); // only the first of the three archives exists
    CTextureManager* saved = g_TextureManager;
    g_TextureManager = world.manager.get();
    // 0xFFF80F07: alpha bit 0x8000, red 31 as 0x7C00, green 15 / 8 = 1 as 0x20, blue 7 / 8 = 0,
    // together 0xFC20. Alpha 0x80 just sets the top bit and 0x7F just misses it.
    for (auto [name, want] : {std::pair{"one", 0xFC20u}, std::pair{"two", 0x8000u}, std::pair{"three", 0x0000u}}) {
        CTexture* texture = LoadItemTexture(name);
        ASSERT_NE(texture, nullptr);
        // The first pixel of the bottom row, where the picture's lower left corner lies.
        EXPECT_EQ(texture_test::LevelPixels(texture)[255 * 256], want) << name;
        texture->Release();
    }
    g_TextureManager = saved;
}

TEST_F(InventoryTest, ItemTestsByKind) {
    // At most one flag is set per item. A gem and a potion match no test, while a scroll counts
    // with the weapons, armour and wands.
    struct Case {
        const char* text;
        bool prototype, modifier, shape, material, weaponArmorOrWand;
    };
    for (const Case& c :
         {Case{"recipe", true, false, false, false, false}, Case{"runestone", false, true, false, false, false},
          Case{"instruction", false, false, true, false, false}, Case{"plan", false, false, true, false, false},
          Case{"shape", false, false, true, false, false}, Case{"material.iron", false, false, false, true, false},
          Case{"gem", false, false, false, false, false}, Case{"sword.iron", false, false, false, false, true},
          Case{"helm.iron", false, false, false, false, true}, Case{"potion", false, false, false, false, false},
          Case{"scroll", false, false, false, false, true}}) {
        SCOPED_TRACE(c.text);
        CItem* item = Make(party, c.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(IsPrototypeInstruction(item), c.prototype);
        EXPECT_EQ(IsModifierInstruction(item), c.modifier);
        EXPECT_EQ(IsShapeInstruction(item), c.shape);
        EXPECT_EQ(IsMaterialItem(item), c.material);
        EXPECT_EQ(IsWeaponArmorOrWand(item), c.weaponArmorOrWand);
        EXPECT_FALSE(IsSpellItem(item));
    }
    CItem* spell = party.GetItemManager()->CreateSpellItem("Spark", party.GetSpellManager());
    ASSERT_NE(spell, nullptr);
    EXPECT_TRUE(IsSpellItem(spell));
    EXPECT_FALSE(IsWeaponArmorOrWand(spell));
    // A prototype whose design flag is clear makes no weapon of the panels.
    Items().Weapons().Records()[0].designFlag = 0;
    // The same text passed in the table above, so the flag alone makes the difference.
    EXPECT_FALSE(IsWeaponArmorOrWand(Make(party, "sword.iron")));
}

TEST_F(InventoryTest, AClickReportsTheItemOrTheEmptyCellsHelpCode) {
    BaseScreen* screen = OpenScreen();
    // A panel with a fixed answer: HitTest gives help code 7 and whichever item the test has set,
    // so the click position does not matter.
    struct Panel : CCampPanel {
        using CCampPanel::CCampPanel;
        CItem* item = nullptr;
        CItem* HitTest(int32_t, int32_t, int32_t& help) override {
            help = 7;
            return item;
        }
    } panel(&rig->root, screen);
    panel.SetPanelCode(kPanelRepair);
    panel.OnLButtonDown(1, 10, 10);
    ASSERT_EQ(screen->emptyClicks.size(), 1u);
    // The pair is the help code from HitTest and the panel's own code, 8 for kPanelRepair.
    EXPECT_EQ(screen->emptyClicks[0], std::make_pair(7, 8));
    // With an item under the cursor the same click goes to ActivateItem, again with the panel's
    // code.
    panel.item = Add(party, "gem");
    panel.OnLButtonDown(1, 10, 10);
    ASSERT_EQ(screen->activated.size(), 1u);
    EXPECT_EQ(screen->activated[0], std::make_pair(panel.item, 8));
}

} // namespace
