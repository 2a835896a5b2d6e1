// The demo zone's object file, as the project's tool builds it: loading it
// makes every object it places, and mutated copies of it never break the
// loader (a file it refuses makes nothing).
#include <gtest/gtest.h>

#include "support/demo_databases.h"

#include <random>

#include "platform/file.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "world/game_state_vars.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"
#include "units/unit_snapshot.h"
#include "world/lever_object.h"
#include "units/mob_text.h"
#include "world/torch_object.h"
#include "world/torch_object_specific.h"
#include "world/trap_objects.h"
#include "zone_fakes.h"

using namespace zone_test;

namespace {

const std::filesystem::path kDemoZone = std::filesystem::path(DM_DEMO_DATA_DIR) / "maps" / "fenbridge.mob";

// Loads the demo databases before a test and clears them afterwards, because they are reached
// through global getters and would otherwise carry over into the next test. If the ASSERT_TRUE in
// SetUp fails, gtest skips the test body but still runs TearDown.
class ZoneContentTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
    }
    void TearDown() override {
        GetLeverDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
};

} // namespace

// Reads the file as plain entries to count what it holds, then loads it into a recording target.
// The target is declared after the world, so it is destroyed first and releases its objects while
// the world still exists.
TEST_F(ZoneContentTest, TheDemoZoneMakesEveryObjectItPlaces) {
    CMobFile file;
    ASSERT_TRUE(ReadMobFile(kDemoZone, file));
    size_t objects = 0;
    size_t effects = 0;
    for (const auto& entry : file.entries) (dynamic_cast<CMobObject*>(entry.get()) ? objects : effects)++;

    ZoneUnitWorld zone;
    LoadTarget target(zone.world);
    ASSERT_TRUE(LoadMobFile(kDemoZone, target, false));
    // The target records an object only when MakeZoneObject returned one, so equal counts mean
    // that no placed object was dropped.
    EXPECT_EQ(target.made.size(), objects);
    EXPECT_EQ(target.effects.size(), effects);
    // Progress is expected once per step entries. With 23 entries the step is 23 / 5 + 1 = 5,
    // which gives 4 frames; the added 1 keeps the step above zero for fewer than five entries.
    const size_t step = file.entries.size() / 5 + 1;
    EXPECT_EQ(target.frames.size(), file.entries.size() / step);

    // Four fen raiders and two reed cutters.
    EXPECT_EQ(target.MadeOf<CUnit>().size(), 6u);
    // Behaviours sit in a map by unit key, so six entries also prove six different keys.
    EXPECT_EQ(target.behaviours.size(), 6u);
    const auto& walker = target.behaviours.at(100);
    EXPECT_EQ(walker[0].kind, CUnitAISetup::kPatrol);
    EXPECT_EQ(walker[0].waypoints.size(), 2u);
    EXPECT_EQ(walker[1].kind, CUnitAISetup::kGuard);
    EXPECT_EQ(walker[1].enabled, 1);
    EXPECT_EQ(target.behaviours.at(101)[0].waypoints.size(), 4u);

    auto* lurker = dynamic_cast<CUnit*>(zone.world.FindObject(103));
    ASSERT_NE(lurker, nullptr);
    EXPECT_EQ(lurker->GetServerHitPointRecord()->maxHitPoints, 140.0f);
    EXPECT_EQ(lurker->GetPlayerNumber(), 1);
    // 0x5 is bits 0 and 2, so players 0 and 2. The target works the mask out from its relations
    // when it creates the object, so relations set later would not reach the unit.
    EXPECT_EQ(lurker->GetEnemyMask(), 0x5) << "the raiders' enemies: the party and the reed cutters";
    ASSERT_NE(lurker->GetSpell(0), nullptr);
    EXPECT_EQ(CUnitSnapshot::FormatSpellName(*lurker->GetSpell(0)), "Marsh Gas{Linger}");
    EXPECT_EQ(lurker->GetBackpack().size(), 1u);
    EXPECT_NE(lurker->GetQuickItem(0), nullptr);
    auto* warden = dynamic_cast<CUnit*>(zone.world.FindObject(100));
    ASSERT_NE(warden, nullptr);
    EXPECT_NE(warden->GetArmor(0), nullptr);  // the prototype's equipment

    const auto levers = target.MadeOf<CLeverObject>();
    ASSERT_EQ(levers.size(), 3u);
    EXPECT_EQ(levers[0]->GetKey(), MakeNameId("Toll gate"));
    EXPECT_EQ(levers[0]->GetFlagB(), true) << "its moves refresh the path graph";
    EXPECT_EQ(levers[1]->GetObjectName(), "Sluice lever");
    EXPECT_EQ(levers[1]->GetKey(), MakeNameId("Sluice lever"));
    EXPECT_EQ(levers[1]->GetStates(), 2);
    EXPECT_EQ(levers[2]->GetKey(), MakeNameId("Flood gate"));
    const auto traps = target.MadeOf<CMagicTrapObject>();
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_NE(traps[0]->GetSpell(), nullptr);
    EXPECT_EQ(traps[0]->GetTargetMask(), 0x5);
    const auto torches = target.MadeOf<CTorchObject>();
    ASSERT_EQ(torches.size(), 1u);
    EXPECT_EQ(torches[0]->GetTorchPart()->GetParticleType(), 0x2001);
    EXPECT_NE(zone.world.FindObject(300), nullptr);

    std::string script;
    ASSERT_TRUE(platform::ReadWholeFile(std::filesystem::path(DM_SOURCE_DIR) / "content/maps/fenbridge.scr", script));
    EXPECT_EQ(target.scripts, std::vector<std::string>{script});
    EXPECT_EQ(target.relations.GetRelation(1, 0), 2);
    EXPECT_EQ(target.relations.GetRelation(2, 0), 1);
    // The target's hour starts at -1, so this also proves that SetWorldTime was called.
    EXPECT_NEAR(target.hour, 9.0f, 1e-6f);
}

// Takes the zone through its text form and back, then compares whole files. The text therefore has
// to carry what the binary form stores, in the same order and without rounding.
TEST_F(ZoneContentTest, ThePrintedSourceBuildsTheSameFile) {
    CMobFile file;
    ASSERT_TRUE(ReadMobFile(kDemoZone, file));
    CMobFile again;
    std::string error;
    ASSERT_TRUE(ParseMobText(FormatMobText(file), ".", again, error)) << error;
    const std::filesystem::path rebuilt = testing_support::TestTempDir() / "rebuilt.mob";
    ASSERT_TRUE(WriteMobFile(rebuilt, again));
    std::vector<uint8_t> original, copy;
    ASSERT_TRUE(platform::ReadWholeFile(kDemoZone, original));
    ASSERT_TRUE(platform::ReadWholeFile(rebuilt, copy));
    EXPECT_EQ(original, copy);
}

TEST_F(ZoneContentTest, MutatedZoneFilesNeverBreakTheLoader) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(kDemoZone, bytes));
    const std::filesystem::path path = testing_support::TestTempDir() / "mutated.mob";
    std::mt19937 rng(3141);
    world_test::WarningLog quiet;
    ZoneUnitWorld zone;
    int loaded = 0;
    int refused = 0;
    // Loads one image and checks the outcome. The target lives for this one call while the world
    // is shared, so the target's references are released before the next load.
    const auto load = [&](const std::vector<uint8_t>& image) {
        ASSERT_TRUE(platform::WriteWholeFile(path, image.data(), image.size()));
        LoadTarget target(zone.world);
        bool ok = false;
        EXPECT_EQ(testing_support::FatalTextOf([&] { ok = LoadMobFile(path, target, false); }), "<none>");
        if (!ok) {
            ++refused;
            // A refusal is all or nothing, so faults must be found before the target is touched.
            // Relations are counted as calls because setting one to the value it already had would
            // leave no trace in the table.
            EXPECT_TRUE(target.made.empty() && target.effects.empty() && target.scripts.empty());
            EXPECT_EQ(target.relationCalls, 0);
            return;
        }
        ++loaded;
    };
    // Tries prefixes of the file from length 0, at most 150 of them. For 3000 bytes the step is 1
    // + 20 = 21, giving 143 lengths; the full length is not among them.
    for (size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 150)
        load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> image = bytes;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % image.size();
            // Small values and huge ones are the likeliest to upset sizes and counts.
            const uint8_t values[] = {0, 1, 0xFF, 0x7F, 0x80, static_cast<uint8_t>(rng())};
            image[at] = values[rng() % std::size(values)];
        }
        load(image);
    }
    // Both outcomes have to occur, otherwise one branch of load would have gone unchecked.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
