// The zone object loader: order and replacement of entries, the loading
// movie, relations, magic-trap targets, behaviours, environment, script and
// scale merging, and the objects it has made.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "units/unit.h"
#include "world/lever_object.h"
#include "world/map_object_specific.h"
#include "world/torch_object.h"
#include "world/torch_object_specific.h"
#include "world/trap_objects.h"
#include "world/world_settings.h"
#include "zone_fakes.h"

using namespace zone_test;

namespace {

// An id of -1 stands for no id, so trees made with the defaults do not replace one another.
std::unique_ptr<CMobObject> Tree(int32_t id = -1, const std::string& model = "tree") {
    auto tree = std::make_unique<CMobObject>();
    tree->id = id;
    tree->kind = 53;
    tree->model = model;
    return tree;
}

// The prototype name is looked up when the unit is made, and the last test expects to find
// \"Guard\" on the finished unit.
std::unique_ptr<CMobUnit> Unit(int32_t id, const std::string& model) {
    auto unit = std::make_unique<CMobUnit>();
    unit->id = id;
    unit->kind = CUnit::kHuman;
    unit->model = model;
    unit->prototypeName = "Guard";
    return unit;
}

class MobLoaderTest : public unit_testing::UnitTest {
protected:
    // The settings are shared by the whole process, so a test that turns quantization on would
    // otherwise change the scales in the tests run after it.
    void TearDown() override {
        WorldSettings().automaticQuantization = 0;
        unit_testing::UnitTest::TearDown();
    }

    ZoneUnitWorld zone;
    // Declared after the zone because it is built from the zone's world; members are constructed
    // in this order and destroyed in reverse.
    LoadTarget target{zone.world};
};

} // namespace

TEST_F(MobLoaderTest, TwelveEntriesStepTheMovieThroughFramesTwoToFive) {
    CMobFile file;
    for (int i = 0; i < 12; ++i) file.entries.push_back(Tree());
    LoadMobEntries(file, target, false);
    // Twelve entries produce four frame changes, so the movie moves with the share of entries done
    // and not once for each entry.
    EXPECT_EQ(target.frames, (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(target.made.size(), 12u);
}

TEST_F(MobLoaderTest, ALaterEntryReplacesAnEarlierOneOfItsIdAndEveryEntryWithoutAnIdIsMade) {
    CMobFile file;
    file.entries.push_back(Tree(7, "first"));
    file.entries.push_back(Tree());
    file.entries.push_back(Tree(7, "second"));
    file.entries.push_back(Tree());
    LoadMobEntries(file, target, false);
    // Four entries go in and three objects come out: the two with id 7 count as one, the two
    // without an id stay separate.
    ASSERT_EQ(target.made.size(), 3u);
    auto* seven = dynamic_cast<CMapObject*>(zone.world.FindObject(7));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->GetModelName(), "second");
    EXPECT_EQ(target.order.size(), 3u);
    // An entry stored without an id still ends up with a real key in the world, never the -1 it
    // came with.
    for (CMapObject* made : target.made) EXPECT_NE(made->GetKey(), -1);
}

TEST_F(MobLoaderTest, RelationsDefaultToNeutralUnlessAnOffMarkerLeavesThemAlone) {
    CMobFile plain;
    LoadMobEntries(plain, target, true);
    // Without a table the loader still sets each pair, 32 * 32 = 1024 calls, with 0 for a player
    // towards itself and 1 towards the others.
    EXPECT_EQ(target.relationCalls, 32 * 32);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) ASSERT_EQ(target.relations.GetRelation(i, j), i == j ? 0 : 1);

    // A fresh target is needed because the call counter of the first one already stands at 1024.
    LoadTarget untouched(zone.world);
    CMobFile off;
    off.relationsOn = false;
    off.relationsMarker = mobchunk::kRelationsOff;
    LoadMobEntries(off, untouched, true);
    EXPECT_EQ(untouched.relationCalls, 0);
}

TEST_F(MobLoaderTest, AMagicTrapTakesTheEnemiesOfItsPlayerAndTheEntryPosition) {
    CMobFile file;
    file.hasRelations = true;
    // Row 3 belongs to the trap's player and a value of 2 marks an enemy. Columns 0 and 5 are
    // enemies, and column 6 with 0 is not.
    file.relations.values[3 * 32 + 0] = 2;
    file.relations.values[3 * 32 + 5] = 2;
    file.relations.values[3 * 32 + 6] = 0;
    // Another row's enemies do not count.
    file.relations.values[4 * 32 + 1] = 2;
    // Player 3 has a row in the table. Row 40 would start at 40 * 32 = 1280, beyond the 1024
    // entries, so it must not be looked up.
    for (uint8_t player : {3, 40}) {
        auto trap = std::make_unique<CMobMagicTrap>();
        trap->kind = 59;
        trap->playerNumber = player;
        trap->position = CVector(9.0f, 8.0f, 0.5f);
        file.entries.push_back(std::move(trap));
    }
    LoadMobEntries(file, target, true);
    const auto traps = target.MadeOf<CMagicTrapObject>();
    ASSERT_EQ(traps.size(), 2u);
    // One bit for each enemy column: 1 << 0 plus 1 << 5 is 1 + 32 = 0x21. The enemy in row 4,
    // column 1 would have added 0x2.
    EXPECT_EQ(traps[0]->GetTargetMask(), 0x00000021);
    EXPECT_EQ(traps[0]->Position(), CVector(9.0f, 8.0f, 0.5f));
    EXPECT_TRUE(traps[0]->GetFlags() & CMapObject::kNoShadow);
    // A player past the table has no enemies.
    EXPECT_EQ(traps[1]->GetTargetMask(), 0);
}

TEST_F(MobLoaderTest, UnitsGetTheirBehavioursExceptTheImportersPlaceholder) {
    CMobFile file;
    // Id 2 together with the model unmoco2 marks the placeholder. The next entry has the same
    // model under id 3 and does get its behaviours, so the model alone does not decide.
    file.entries.push_back(Unit(2, "unmoco2"));
    file.entries.push_back(Unit(3, "unmoco2"));
    auto patrol = Unit(2, "unhuma");
    // The id is changed because a second entry with id 2 would replace the placeholder instead of
    // standing beside it.
    patrol->id = 4;
    patrol->behaviours[0].kind = CUnitAISetup::kPatrol;
    file.entries.push_back(std::move(patrol));
    LoadMobEntries(file, target, true);
    EXPECT_EQ(target.MadeOf<CUnit>().size(), 3u);
    // Uses count() because indexing the map would insert the very key whose absence is being
    // checked.
    EXPECT_EQ(target.behaviours.count(2), 0u);
    ASSERT_EQ(target.behaviours.count(3), 1u);
    ASSERT_EQ(target.behaviours.count(4), 1u);
    EXPECT_EQ(target.behaviours[4][0].kind, CUnitAISetup::kPatrol);
    EXPECT_EQ(target.behaviours[4][1].kind, CUnitAISetup::kSentry);
}

TEST_F(MobLoaderTest, EnvironmentWindIsCappedAndTheScriptFollowsTheFlag) {
    CMobFile file;
    // The strength 0.9 is above the limit, so the target receives defaultWindForce, while the
    // direction and the hour pass through unchanged.
    file.environment = CMobEnvironment{CVector(1.0f, 0.0f, 0.0f), 0.9f, 17.0f, 0.0f, 0.0f};
    file.script = "zone text";
    LoadMobEntries(file, target, false);
    EXPECT_EQ(target.hour, 17.0f);
    EXPECT_EQ(target.wind, CVector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(target.strength, WorldSettings().defaultWindForce);
    EXPECT_EQ(target.scripts, std::vector<std::string>{"zone text"});

    LoadTarget quiet(zone.world);
    CMobFile none;
    // With the last argument true no script is handed over. With false it is handed over even when
    // the file has none, which gives the one empty string checked at the end.
    LoadMobEntries(none, quiet, true);
    EXPECT_TRUE(quiet.scripts.empty());
    EXPECT_EQ(quiet.hour, -1.0f);  // no environment chunk, no time set
    LoadTarget empty(zone.world);
    LoadMobEntries(none, empty, false);
    EXPECT_EQ(empty.scripts, std::vector<std::string>{""});
}

TEST_F(MobLoaderTest, AMalformedFileLoadsNothing) {
    const std::filesystem::path path = testing_support::TestTempDir() / "broken.mob";
    CMobFile file;
    // The file carries a valid environment too, so an hour still at -1 afterwards shows that the
    // sound parts were not applied before the fault was found.
    file.environment = CMobEnvironment{};
    file.entries.push_back(Tree());
    ASSERT_TRUE(WriteMobFile(path, file));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    // The position chunk of the tree claims more than its entry holds.
    const std::vector<uint8_t> position = {0x09, 0xB0, 0, 0, 20, 0, 0, 0};
    // The pattern is the chunk header, low byte first: id 0xB009, then length 20, which is 8 bytes
    // of header plus 12 for the vector.
    auto at = std::search(bytes.begin(), bytes.end(), position.begin(), position.end());
    // Fatal because the next line writes through the iterator, which must not be the end.
    ASSERT_NE(at, bytes.end());
    // Changes only the low byte of the length, so the chunk now claims 200 bytes instead of 20
    // while the file keeps its size.
    at[4] = 200;
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size()));

    world_test::WarningLog warnings;
    EXPECT_FALSE(LoadMobFile(path, target, false));
    EXPECT_EQ(target.hour, -1.0f);
    EXPECT_EQ(target.relationCalls, 0);
    EXPECT_TRUE(target.made.empty());
    EXPECT_TRUE(target.scripts.empty());
    EXPECT_TRUE(warnings.Has("malformed"));
    EXPECT_FALSE(LoadMobFile(testing_support::TestTempDir() / "missing.mob", target, false));
}

TEST_F(MobLoaderTest, AutomaticQuantizationMergesTheScalesOfStaticObjectsOnly) {
    WorldSettings().automaticQuantization = 1;
    CMobFile file;
    for (int i = 0; i < 5; ++i) file.entries.push_back(Tree());
    auto creature = std::make_unique<CMobObject>();
    // Shares the model and the default scale with the trees, so its kind is the only thing that
    // can keep it out of the merging.
    creature->kind = CUnit::kAnimal;
    creature->model = "tree";
    file.entries.push_back(std::move(creature));
    LoadMobEntries(file, target, true);
    // About 0.49606, the step just under the default scale of 0.5. The gap of 0.0039 is far wider
    // than the tolerance of 1e-6, so a scale left at 0.5 would fail the check.
    const float step = 63.0f / 127.0f;
    ASSERT_EQ(target.made.size(), 6u);
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(target.made[i]->GetScale().x, step, 1e-6f);
    EXPECT_EQ(target.made[5]->GetScale(), CVector(0.5f, 0.5f, 0.5f));
}

TEST_F(MobLoaderTest, MadeObjectsTakeTheEntryFields) {
    SpellTable spells;
    CMobFile file;
    auto stone = Tree(50);
    // Replaces the 53 that Tree() sets.
    stone->kind = 55;
    stone->name = "Waystone";
    stone->shadowFlag = 0;
    stone->primaryTexture = "moss";
    stone->bodyParts = {"base"};
    stone->scale = CVector(1.0f, 2.0f, 3.0f);
    stone->position = CVector(5.0f, 6.0f, 0.0f);
    stone->orientation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    file.entries.push_back(std::move(stone));
    auto guard = Unit(51, "unhuma");
    guard->playerNumber = 3;
    file.entries.push_back(std::move(guard));
    auto fire = std::make_unique<CMobTrap>();
    fire->id = 52;
    fire->kind = 58;
    fire->position = CVector(1.0f, 1.0f, 0.0f);
    fire->firePoint = CVector(0.0f, 0.0f, 0.2f);
    fire->fireRadius = 0.5f;
    file.entries.push_back(std::move(fire));
    auto lever = std::make_unique<CMobLever>();
    lever->id = 53;
    lever->kind = 60;
    lever->block.states = 3;
    lever->block.state = 1;
    file.entries.push_back(std::move(lever));
    file.entries.push_back(std::make_unique<CMobLightSource>());
    file.hasRelations = true;
    // Makes player 1 an enemy of player 3, the guard's player. The guard's enemy mask is therefore
    // 1 << 1 = 0x2.
    file.relations.values[3 * 32 + 1] = 2;
    LoadMobEntries(file, target, true);

    auto* made = dynamic_cast<CMapObject*>(zone.world.FindObject(50));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), 83);
    EXPECT_EQ(made->GetObjectName(), "Waystone");
    // The flag goes with the name that the entry gives, and kNoShadow on the next line follows
    // from its shadowFlag of 0.
    EXPECT_TRUE(made->GetFlags() & CMapObject::kNamed);
    EXPECT_TRUE(made->GetFlags() & CMapObject::kNoShadow);
    EXPECT_EQ(made->GetScale(), CVector(1.0f, 2.0f, 3.0f));
    // The base scale is set along with the current one, so both hold the entry's values.
    EXPECT_EQ(made->GetBaseScale(), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(made->Position(), CVector(5.0f, 6.0f, 0.0f));
    EXPECT_EQ(made->Orientation(), CQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
    auto* part = dynamic_cast<CMapObjectServer*>(made->GetMapSpecific());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetPrimaryTexture(), "moss");
    EXPECT_EQ(part->BodyPartNames(), std::vector<std::string>{"base"});
    EXPECT_FALSE(made->IsDead());  // default records

    auto* unit = dynamic_cast<CUnit*>(zone.world.FindObject(51));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetPlayerNumber(), 3);
    EXPECT_EQ(unit->GetEnemyMask(), 0x2);
    EXPECT_EQ(unit->GetPrototype()->name, "Guard");

    auto* torch = dynamic_cast<CTorchObject*>(zone.world.FindObject(52));
    ASSERT_NE(torch, nullptr);
    const CTorchObjectSpecific& burning = *torch->GetTorchPart();
    // The test gives the fire only an offset and a radius; the particle type, light and sound
    // checked here come from defaults.
    EXPECT_EQ(burning.GetParticleType(), 0x2001);
    EXPECT_EQ(burning.GetParticleOffset(), CVector(0.0f, 0.0f, 0.2f));
    EXPECT_EQ(burning.GetParticleScale(), 0.5f);
    EXPECT_EQ(burning.GetLightRadius(), 5.0f);
    EXPECT_EQ(burning.GetLightColour()[0], 0.8f);
    EXPECT_EQ(burning.GetSoundName(), "nature\\fire\\small.wav");
    EXPECT_TRUE(torch->GetStateSet().GetSelectedMask() & (1 << CTorchObject::kTorchAspect));
    // The fire burns low: the ground catches it.
    ASSERT_EQ(zone.world.casts.size(), 1u);
    // The cast starts at the fire itself: position (1, 1, 0) plus firePoint (0, 0, 0.2). The null
    // target on the next line means it is aimed at no object.
    EXPECT_EQ(zone.world.casts[0].source, CVector(1.0f, 1.0f, 0.2f));
    EXPECT_EQ(zone.world.casts[0].target, nullptr);

    auto* madeLever = dynamic_cast<CLeverObject*>(zone.world.FindObject(53));
    ASSERT_NE(madeLever, nullptr);
    EXPECT_EQ(madeLever->GetState(), 1);
    // The state is turned into a share of the way from first to last: state 1 of 3 gives 1 / (3 -
    // 1) = 0.5.
    EXPECT_EQ(madeLever->GetPositionValue(), 0.5f);
    // The light entry shows up as an effect, recorded by its entry kind.
    EXPECT_EQ(target.effects, std::vector<int32_t>{kMobEntryLight});
}
