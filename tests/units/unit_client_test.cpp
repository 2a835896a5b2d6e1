// The unit client part: dressing with armour and weapons, skins and wounds,
// hit sounds, animation events, the step gap, the fade-in and spoken
// acknowledgements.
#include <gtest/gtest.h>

#include "core/random.h"
#include "platform/clock.h"
#include "platform/crt_rand.h"
#include "rpg/item_database.h"
#include "rpg/item_names.h"
#include "units/unit_client.h"
#include "rpg/unit_database.h"
#include "world/animation_database.h"
#include "world/object3d_client.h"
#include "unit_fixtures.h"

namespace {

using world_test::FakeAnimationSystem;
using world_test::FakeFigureManager;
using world_test::FakeSoundPlayer;

// An animation system that answers a current entry and its time.
class ScriptedAnimation : public FakeAnimationSystem {
public:
    // The entry and the time are plain members that a test sets by hand, so it decides what the
    // unit part finds at its next call.
    const CAnimationEntry* GetCurrentEntry() const override { return entry; }
    float GetTime() const override { return time; }
    // Starting and queueing only log the entry. Neither makes it current, so `entry` changes only
    // when a test assigns it.
    void StartEntry(const CAnimationEntry* e) override { started.push_back(e); }
    void QueueEntry(const CAnimationEntry* e) override { queued.push_back(e); }

    const CAnimationEntry* entry = nullptr;
    std::vector<const CAnimationEntry*> started;
    std::vector<const CAnimationEntry*> queued;
};

// A client world that counts camera shakes and footprints and answers one
// ground kind everywhere.
class ClientUnitWorld : public unit_testing::UnitTestWorld {
public:
    int32_t GetTileMaterial(float, float) override { return 0; }
    void ShakeCamera(const CVector&, float, float, float) override { ++shakes; }
    int32_t AddFootprint(float, float, float, float, float, int32_t, float, bool, int32_t) override {
        // Hands out the running count as the footprint's number, so the first is 0 and the next 1.
        return footprints++;
    }
    // This generator belongs to the world and is apart from the one GetRandom() returns, so a test
    // can seed it and then check that the game's own stayed still.
    CRandom* GetShowRandom() override { return &show; }
    // The distance factor is stored in the vector's z, so reveals[i].z is never a height.
    void RevealFootprints(float x, float y, float factor) override { reveals.push_back({x, y, factor}); }
    int shakes = 0;
    std::vector<CVector> reveals;  // point and distance factor of each reveal
    int footprints = 0;
    // What the client only shows draws from here.
    CRandom show;
};

// One recorded request to compose a texture. The name that Compose can hand back is left out,
// because the recorder never writes it.
struct SkinCall {
    std::string target;
    std::vector<std::string> layers;
    std::string shared;
    int32_t size;
    uint32_t format;
};

// Installs itself as the skin composer for as long as it lives and puts the former one back at its
// end. It must therefore be a local of the test, and nested composers must end in reverse order.
class RecordingComposer : public ISkinComposer {
public:
    RecordingComposer() { m_previous = CUnitClientSpecific::SetSkinComposer(this); }
    ~RecordingComposer() override { CUnitClientSpecific::SetSkinComposer(m_previous); }
    // Returns 1 like a composition that worked but leaves the name argument untouched, so tests
    // using this composer check the recorded calls and not the resulting name.
    int Compose(const std::string& target, const std::vector<std::string>& layers, std::string&,
                const std::string& shared, int32_t size, uint32_t format) override {
        calls.push_back({target, layers, shared, size, format});
        return 1;
    }
    std::vector<SkinCall> calls;

private:
    ISkinComposer* m_previous = nullptr;
};

// Runs the real client part of a unit in a client world. It adds a bow and two materials to the
// base fixture's database, and gives the unit an animation system that the tests steer through
// `animation`.
class UnitClientTest : public unit_testing::UnitTest {
protected:
    void SetUp() override {
        unit_testing::UnitTest::SetUp();
        CItemDatabase& items = GetItemDatabase();
        // The base fixture has already appended the sword as weapon 0, so the bow becomes weapon 1
        // and is addressed as Id(1).
        CWeaponPrototype bow;
        bow.name = "bow";
        bow.subtype = CUnitClientSpecific::kBowType;
        items.Weapons().Append(bow);
        // The order of appending sets the material numbers: Metal is 0 and Bone is 1.
        CItemMaterial metal;
        metal.name = "Metal";
        items.Materials().Append(metal);
        CItemMaterial bone;
        bone.name = "Bone";
        items.Materials().Append(bone);
        m_world = std::make_unique<unit_testing::BasicUnitWorld<ClientUnitWorld>>(false);
        // Must come after the world is built, since its constructor registers the recording part,
        // and before MakeUnit, which makes the part from this factory. The world's destructor
        // later restores the factory that stood before the world.
        m_previousPart = CClientSpecificManager::RegisterPartFactory(
            CClientSpecificManager::kUnitPart, []() -> CGameObject* { return new CUnitClientSpecific; });
        unit = m_world->MakeUnit(CUnit::kHuman);
        ASSERT_NE(unit, nullptr);
        unit->SetModelName("biped");
        part = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific());
        ASSERT_NE(part, nullptr);
        // The unit gets a pointer to a member of the fixture. The member outlives the unit's use
        // of it, because TearDown releases the unit before the fixture itself is destroyed.
        unit->SetAnimationSystem(&m_animation);
        animation = &m_animation;
    }
    void TearDown() override {
        // The order matters: the unit's reference goes first, then the world that made the unit,
        // and last the databases that the base class clears.
        unit->Release();
        m_world.reset();
        unit_testing::UnitTest::TearDown();
    }

    // The cast holds because BasicUnitWorld installs a maker of FakeFigureManager before the world
    // is initialised.
    FakeFigureManager& Figures() { return *static_cast<FakeFigureManager*>(m_world->world.GetFigureManager()); }
    bool HasPart(const std::string& name) const { return unit->GetPart(name) != nullptr; }
    void Load(const std::string& name) { unit->LoadFigure(name, nullptr, false); }

    std::unique_ptr<unit_testing::BasicUnitWorld<ClientUnitWorld>> m_world;
    CClientSpecificManager::PartFactory m_previousPart = nullptr;
    CUnit* unit = nullptr;
    CUnitClientSpecific* part = nullptr;
    ScriptedAnimation* animation = nullptr;

private:
    ScriptedAnimation m_animation;
};

// Packs an item id with the prototype in the upper 16 bits and the material in the lower 16. Id(1,
// 1) is 0x10001, and Id(0) is 0, which is a valid id; an empty slot is -1.
constexpr int32_t Id(uint32_t prototype, uint32_t material = 0) {
    return static_cast<int32_t>(prototype << 16 | material);
}

}  // namespace

TEST_F(UnitClientTest, AHelmetWithAnArmourVariantKeepsTheBareHeadAndReplacesTheHair) {
    part->Look().hairStyle = 2;
    for (bool hairVariant : {true, false}) {
        SCOPED_TRACE(hairVariant);
        // Both rounds share one unit, so the armour and the head and hair parts of the round
        // before are taken away first. Otherwise a leftover part could satisfy the checks.
        part->SetArmor(nullptr, 0);
        for (const char* name : {"hd", "hr.02", "hd.armor00", "hr.02.armor00"})
            if (IFigure* old = unit->GetPart(name)) unit->RemovePart(old);
        Load("hd");
        Load("hr.02");
        // The assignment replaces the whole archive, so the second round no longer knows the hair
        // variant that the first one added.
        Figures().archive = {"hd.armor00"};
        if (hairVariant) Figures().archive.insert("hr.02.armor00");
        // Armour prototype 0 has subtype 0 in the fixture's database, which puts it in slot 0.
        part->EquipArmour(Id(0));
        EXPECT_TRUE(HasPart("hd"));
        EXPECT_TRUE(HasPart("hd.armor00"));
        // The bare hair must go in both rounds, even when the archive holds no hair variant to
        // take its place.
        EXPECT_FALSE(HasPart("hr.02"));
        EXPECT_EQ(HasPart("hr.02.armor00"), hairVariant);
        EXPECT_EQ(part->GetArmourSlots()[0], Id(0));
    }
}

TEST_F(UnitClientTest, TakingOffBodyArmourWithTwoBodyPartsReloadsTheBareBody) {
    // Prototype 1 is armour of kind 1. The loop after it loads only the parts still absent, so the
    // test starts from the same set whatever equipping has loaded by itself.
    part->EquipArmour(Id(1));
    for (const char* name : {"bd", "bd.armor00", "bd.extra"})
        if (!HasPart(name)) Load(name);
    // With the bare body removed beforehand, finding it at the end proves that taking off the
    // armour loaded it again.
    if (IFigure* bare = unit->GetPart("bd")) unit->RemovePart(bare);
    ASSERT_TRUE(HasPart("bd.armor00"));
    ASSERT_TRUE(HasPart("bd.extra"));
    part->UnequipArmour(1);
    EXPECT_FALSE(HasPart("bd.armor00"));
    EXPECT_FALSE(HasPart("bd.extra"));
    EXPECT_TRUE(HasPart("bd"));
    EXPECT_EQ(part->GetArmourSlots()[1], -1);
    EXPECT_FALSE(part->Unequip(1));  // nothing worn any more
}

TEST_F(UnitClientTest, WeaponSlotsRefuseAFifthAndInvalidIds) {
    // The four ids share prototype 0 and differ only in material, which is enough to make them
    // separate weapons.
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(part->AddWeaponId(Id(0, static_cast<uint32_t>(i))));
    EXPECT_FALSE(part->AddWeaponId(Id(0, 9)));
    // Frees a slot, so the refusals that follow come from the ids themselves and not from a full
    // set.
    EXPECT_TRUE(part->RemoveWeaponId(Id(0, 2)));
    // Each of these has 0xFFFF in at least one half: -1 in both, 0xFFFF0001 in the prototype and
    // Id(3, 0xFFFF) in the material.
    for (int32_t bad : {-1, static_cast<int32_t>(0xFFFF0001u), Id(3, 0xFFFF)}) EXPECT_FALSE(part->AddWeaponId(bad));
}

TEST_F(UnitClientTest, SelectingABowHidesTheArrow) {
    Load(CUnitClientSpecific::kArrowPart);
    // Weapon 1 is the bow added in SetUp; weapon 0 is the sword.
    const int32_t ids[] = {Id(1)};
    part->SetWeapons(ids, 1);
    part->SelectWeapon(0);
    IFigure* arrow = unit->GetPart(CUnitClientSpecific::kArrowPart);
    // The arrow has to stay among the unit's parts. It is hidden by a flag and not removed.
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->GetFlags() & CObject3DClientSpecific::kFigureHidden);
    EXPECT_TRUE(part->IsArrowHidden());
    EXPECT_EQ(unit->GetCurrentWeaponSlot(), 0);
}

TEST_F(UnitClientTest, SkinsAndWoundsAreComposedUnderTheUnitsNames) {
    RecordingComposer composer;
    CUnitStatsSummary& summary = unit->GetStatsSummary();
    // Body part 2 stands at 3 of 40 hit points, a ratio of 0.075, which is wound level 2. That
    // level is the digit at the end of the expected layer bipedlhw2.mmp.
    summary.parts[2].state = 1;
    summary.parts[2].maxHitPoints = 40;
    summary.parts[2].hitPoints = 3;
    std::string name;
    ASSERT_EQ(part->BuildSkin(true, name), 1);
    ASSERT_EQ(part->BuildWoundsTexture(), 1);
    ASSERT_EQ(composer.calls.size(), 2u);
    const int32_t key = unit->GetKey();
    // Skin and wounds share the stem made from the unit's key and differ in the last letter, so
    // for key 12 the targets would be mo12p and mo12w. The shared name uses the prototype's tag
    // instead.
    EXPECT_EQ(composer.calls[0].target, "mo" + std::to_string(key) + "p");
    EXPECT_EQ(composer.calls[0].shared, "prot" + std::to_string(unit->GetTag()) + "p");
    EXPECT_EQ(composer.calls[0].format, 21841u);
    EXPECT_EQ(composer.calls[0].layers.front(), "bipedskin_00.mmp");
    EXPECT_EQ(composer.calls[1].target, "mo" + std::to_string(key) + "w");
    EXPECT_EQ(composer.calls[1].format, 17476u);
    EXPECT_EQ(composer.calls[1].layers, std::vector<std::string>{"bipedlhw2.mmp"});
    EXPECT_EQ(composer.calls[1].size, 128);
}

TEST_F(UnitClientTest, WoundLevelsFollowTheHitPointRatio) {
    struct Case {
        int16_t hitPoints;
        int32_t level;
    };
    // With 40 as the maximum the ratios are 0.075, 0.025, 1, 0.75 and 0.5, giving levels 2, 3, 0,
    // 0 and 1. A lightly hurt part at 0.75 thus still shows no wound.
    for (const Case& c : {Case{3, 2}, Case{1, 3}, Case{40, 0}, Case{30, 0}, Case{20, 1}}) {
        CUnitStatsSummary::Part& arm = unit->GetStatsSummary().parts[2];
        arm.state = 1;
        arm.maxHitPoints = 40;
        arm.hitPoints = c.hitPoints;
        int32_t levels[6];
        // The result tells whether a wound is to be shown. The other body parts are left as they
        // were, so here it depends on part 2 alone.
        EXPECT_EQ(part->ComputeWoundLevels(levels), c.level > 0) << c.hitPoints;
        EXPECT_EQ(levels[2], c.level) << c.hitPoints;
    }
}

TEST_F(UnitClientTest, HitSoundsTakeTheMaterialOfTheCoveringArmour) {
    FakeSoundPlayer sounds;
    unit->GetStatsSummary().lastHitSource = 10;
    struct Case {
        uint32_t material;
        const char* sound;
    };
    // Material 1 is named Bone but plays from the stone folder, so the folder can't be built from
    // the material's name in every case.
    for (const Case& c : {Case{0, "weapons\\pierce\\Metal\\1.wav"}, Case{1, "weapons\\pierce\\stone\\1.wav"}}) {
        // Takes off the piece of the round before, so that only the new material can decide the
        // sound.
        part->SetArmor(nullptr, 0);
        part->EquipArmour(Id(1, c.material));
        sounds.played.clear();
        // Body part 2 is covered by the armour of kind 1, which is why that piece sets the sound.
        part->ShowHit(2, 0.5f, 0);
        ASSERT_EQ(sounds.played.size(), 1u);
        EXPECT_EQ(sounds.played[0], c.sound);
    }
    sounds.played.clear();
    // Two separate reasons for silence: an amount close to zero, and the flag 0x8 with an amount
    // that was heard before.
    part->ShowHit(2, 0.00001f, 0);
    part->ShowHit(2, 0.5f, 0x8);
    EXPECT_TRUE(sounds.played.empty());
}

// A unit's sound choices come from its world's show generator: the same seed
// repeats them, and choosing leaves the game's generator and the C run-time's
// sequence where they were.
TEST_F(UnitClientTest, SoundChoicesComeFromTheWorldsShowGeneratorSoASeedRepeatsThem) {
    unit->SetPrototypeByName("Guard");
    CAnimationEntry death;
    death.key = 0x1C0000;
    death.soundTime = 1;
    death.sounds[0] = 11;
    death.sounds[1] = 12;
    death.sounds[2] = 13;
    death.sounds[3] = 14;
    CRandom& show = m_world->world.show;
    for (uint32_t seed : {1u, 7u, 12345u}) {
        show.Reset();
        show.InitWithSeed(seed);
        // The copy is taken right after seeding, before the part draws anything, and so can replay
        // the same draws for the expected choices.
        const CRandom expected = show;
        const CRandom game = GetRandom();
        const uint32_t crt = platform::CrtGetState();
        std::vector<std::string> first;
        for (int i = 0; i < 8; ++i) {
            std::string name;
            // The sound time 1 lies between the two times 0 and 2, so each call has a sound to
            // choose.
            ASSERT_TRUE(part->GetAnimationSound(death, 0.0f, 2.0f, name, 0));
            first.push_back(name);
        }
        EXPECT_EQ(platform::CrtGetState(), crt) << "the C run-time's sequence moved";
        EXPECT_EQ(GetRandom().GetCount(), game.GetCount()) << "the game's generator moved";
        CRandom again = expected;
        for (int i = 0; i < 8; ++i) {
            // Maps a draw to one of four sounds. A shifted draw of 20000 gives 80000 / 32767 = 2,
            // hence sound 13. The top value 32767 gives 4, which the remainder wraps to 0, hence
            // sound 11. Each choice must use exactly one draw, or the two sequences would drift
            // apart.
            const int64_t pick = int64_t{4} * (again.Next() >> 17) / 32767 % 4;
            EXPECT_NE(first[static_cast<size_t>(i)].find("death\\" + std::to_string(11 + pick) + ".wav"),
                      std::string::npos)
                << first[static_cast<size_t>(i)];
        }
    }
}

TEST_F(UnitClientTest, StepTimesEndAtAStoredOneAndAStillAnimationPlaysNothing) {
    CAnimationEntry walk;
    walk.key = 0x100000;
    unit->SetMoveModes(2, 2);
    // Gives the step a visible effect: the world counts the shakes, and the test reads the number
    // of steps from them.
    GetUnitDatabase().Prototypes().Records()[0].cameraShake = 1.0f;
    struct Case {
        uint32_t steps[4];
        int shakes;
    };
    // In the first case the stored 1 ends the list, so the step at 5 is not reached. In the second
    // the leading 0 doesn't end it, and moving the time from 0 to 10 passes the step at 5 once.
    for (const Case& c : {Case{{1, 5, 0, 0}, 0}, Case{{0, 5, 0, 0}, 1}}) {
        m_world->world.shakes = 0;
        std::copy(std::begin(c.steps), std::end(c.steps), walk.steps);
        animation->entry = &walk;
        animation->time = 0.0f;
        // The call at time 0 gives the next one a starting point, so that the second call covers
        // the span up to 10.
        part->PlayAnimationEvents();
        animation->time = 10.0f;
        part->PlayAnimationEvents();
        part->PlayAnimationEvents();  // time did not move: nothing more
        EXPECT_EQ(m_world->world.shakes, c.shakes);
        // A call without an entry closes the round, so the same entry object can start afresh with
        // other step times.
        animation->entry = nullptr;
        part->PlayAnimationEvents();
    }
}

// The replacement is drawn at random, so the step is repeated twenty times with the last step time
// and the animation time set back to 0. The gap of 2000 is over the limit in each round.
TEST_F(UnitClientTest, AClientStepGapAbove500IsReplacedByAValueFrom500To600) {
    for (int i = 0; i < 20; ++i) {
        part->SetLastStepTime(0.0f);
        animation->time = 0.0f;
        part->ClientStepAt(2000.0f);
        EXPECT_GE(animation->time, 500.0f);
        EXPECT_LE(animation->time, 600.0f);
    }
    // The stored time is the one passed in, not the shortened gap. Storing the gap would make the
    // next step look far too late.
    EXPECT_EQ(part->GetLastStepTime(), 2000.0f);
}

TEST_F(UnitClientTest, ANamedUnitRevealsTheFootprintsAroundIt) {
    unit->Position() = CVector(12.0f, 7.0f, 0.0f);
    part->SetLastStepTime(0.0f);
    part->ClientStepAt(1.0f);
    EXPECT_TRUE(m_world->world.reveals.empty());  // a unit of the zone makes out nothing

    // Made with an explicit key, while the fixture's unit was made with the default of -1.
    // MakeUnit takes a reference, which the test gives back at its end, before the world goes
    // down.
    CUnit* hero = m_world->MakeUnit(CUnit::kHuman, 1000000007);
    ASSERT_NE(hero, nullptr);
    auto* heroPart = dynamic_cast<CUnitClientSpecific*>(hero->GetUnitSpecific());
    ASSERT_NE(heroPart, nullptr);
    heroPart->SetLastStepTime(0.0f);
    heroPart->ClientStepAt(1.0f);
    // Where it stands once the step has moved it along its order.
    ASSERT_EQ(m_world->world.reveals.size(), 1u);
    EXPECT_EQ(m_world->world.reveals[0].x, hero->Position().x);
    EXPECT_EQ(m_world->world.reveals[0].y, hero->Position().y);
    // z carries the distance factor here.
    EXPECT_GT(m_world->world.reveals[0].z, 0.0f);
    hero->Release();
}

TEST_F(UnitClientTest, TheBodySkinIsThePrototypesSkinPicture) {
    RecordingComposer composer;
    // The unit's tag is the index of its prototype record. The number is written with two digits,
    // so 4 becomes 04 in the picture's name.
    GetUnitDatabase().Prototypes().Records()[unit->GetTag()].skinNumber = 4;
    std::string name;
    ASSERT_EQ(part->BuildSkin(true, name), 1);
    ASSERT_EQ(composer.calls.size(), 1u);
    EXPECT_EQ(composer.calls[0].layers.front(), "bipedskin_04.mmp");
}

TEST_F(UnitClientTest, FadeInTakesFifteenSegments) {
    part->StartFadeIn();
    EXPECT_EQ(part->GetOpacity(), 0.0f);
    EXPECT_EQ(unit->GetDrawOpacity(), 0.0f);
    for (int i = 0; i < 14; ++i) part->Segment();
    EXPECT_LT(part->GetOpacity(), 1.0f);
    // The fifteenth segment must land on exactly 1, as the comparison allows no rounding error.
    part->Segment();
    EXPECT_EQ(part->GetOpacity(), 1.0f);
}

TEST_F(UnitClientTest, AcknowledgementsQueueOneAtATimeAndDoNotRepeatWithinFiveSeconds) {
    FakeSoundPlayer sounds;
    platform::ManualClock clock(10000);
    // The clock is a local, so the test takes it out again with a null pointer before it returns;
    // a clock left installed would dangle.
    platform::SetClock(&clock);
    const SAcknowledgement yes{"yes", "acks\\yes.wav"};
    const SAcknowledgement go{"go", "acks\\go.wav"};
    part->QueueAcknowledgement(&yes, 1);
    ASSERT_EQ(part->GetAcknowledgements().size(), 1u);
    part->QueueAcknowledgement(&go, 5);  // busy: dropped
    EXPECT_EQ(part->GetAcknowledgements().size(), 1u);
    part->QueueAcknowledgement(&go, 30);  // always queued
    EXPECT_EQ(part->GetAcknowledgements().size(), 2u);
    part->StopAcknowledgements();
    EXPECT_TRUE(part->GetAcknowledgements().empty());

    // Two entries for the same acknowledgement. The waiting time is kept for the acknowledgement
    // and not for the entry, which is why playing `first` holds back `again`.
    CUnitClientSpecific::SAckEntry first{&yes, 1, 0, -1, false};
    CUnitClientSpecific::SAckEntry again{&yes, 1, 0, -1, false};
    clock.Set(20000);
    EXPECT_TRUE(part->PlayAcknowledgement(first));
    // 4999 ms after the first play is refused, and 5000 ms is allowed. The refused attempt must
    // not restart the wait, or the call at 25000 would fail too.
    clock.Set(24999);
    EXPECT_FALSE(part->PlayAcknowledgement(again));
    clock.Set(25000);
    EXPECT_TRUE(part->PlayAcknowledgement(again));
    platform::SetClock(nullptr);
}

TEST_F(UnitClientTest, TheSpeakingMarkIsWrittenOnlyOnAServerCopyThatExists) {
    FakeSoundPlayer sounds;
    const SAcknowledgement talk{"talk", "acks\\talk.wav"};
    // No world server in this process: nothing to mark, nothing breaks.
    part->QueueAcknowledgement(&talk, 43);
    EXPECT_FALSE(unit->GetFlags() & CUnit::kSpeaking);
    part->StopAcknowledgements();
    // This process runs the server and holds the unit's copy.
    CWorld* previous = CUnitClientSpecific::SetServerWorld(&m_world->world);
    // The client's own world serves as the server world, so the copy found by the unit's key is
    // the unit itself and the mark can be read from it.
    part->QueueAcknowledgement(&talk, 43);
    EXPECT_TRUE(unit->GetFlags() & CUnit::kSpeaking);
    part->StopAcknowledgements();
    EXPECT_FALSE(unit->GetFlags() & CUnit::kSpeaking);
    // Must be undone before TearDown destroys the world, since the static pointer would otherwise
    // outlive it.
    CUnitClientSpecific::SetServerWorld(previous);
}

TEST_F(UnitClientTest, PreparedPartNamesListArmourVariantsThenBareParts) {
    std::vector<std::string> armour, bare;
    // Hair style 3 adds the hr.03 names in front of the others. Only armour prototype 0 yields
    // variants here; prototype 4 adds none.
    CUnitClientSpecific::CollectArmorPartNames({Id(0), Id(4)}, 3, armour, bare);
    EXPECT_EQ(armour, (std::vector<std::string>{"hr.03.armor00", "hd.armor00"}));
    ASSERT_EQ(bare.size(), 16u);
    EXPECT_EQ(bare[0], "hr.03");
    // A hair style of -1 means no hair, which leaves 15 bare names instead of 16. The lists are
    // replaced and not extended, as the single armour name shows.
    CUnitClientSpecific::CollectArmorPartNames({Id(0)}, -1, armour, bare);
    EXPECT_EQ(armour, std::vector<std::string>{"hd.armor00"});
    EXPECT_EQ(bare.size(), 15u);
}

TEST_F(UnitClientTest, APlayersUnitShowsTheHeroLight) {
    // Outlives the unit, whose map-object part holds the light it made.
    static world_test::FakeLightManager lights;
    // The manager is static and keeps its lights when the test is repeated in one process, so the
    // count has to start from nothing.
    lights.made.clear();
    m_world->world.lightManager = &lights;
    // Switching off a light that was never made must not make one.
    part->SetHeroLight(false);
    EXPECT_TRUE(lights.made.empty());
    part->SetHeroLight(true);
    ASSERT_EQ(lights.made.size(), 1u);
    const world_test::FakeLight& light = *lights.made[0];
    const CWorldSettings& settings = WorldSettings();
    EXPECT_EQ(light.colour[0], settings.heroLightR);
    EXPECT_EQ(light.colour[1], settings.heroLightG);
    EXPECT_EQ(light.colour[2], settings.heroLightB);
    EXPECT_EQ(light.colour[3], 1.0f);
    EXPECT_EQ(light.range, settings.heroLightRadius);
    EXPECT_FALSE(light.GetFlags() & ILight::kSwitchedOff);
    m_world->world.lightManager = nullptr;
}

namespace {

// Answers as the texture manager does for the first unit of a prototype: the
// composition lies under the prototype's shared name.
class SharedNameComposer : public ISkinComposer {
public:
    // Swaps itself in and out like RecordingComposer, so it too must be a local of the test.
    SharedNameComposer() { m_previous = CUnitClientSpecific::SetSkinComposer(this); }
    ~SharedNameComposer() override { CUnitClientSpecific::SetSkinComposer(m_previous); }
    int Compose(const std::string&, const std::vector<std::string>& layers, std::string& name,
                const std::string& shared, int32_t, uint32_t) override {
        if (layers.empty()) return 0;
        // Writes the shared name into the caller's name, which differs from the target the caller
        // asked for.
        name = shared;
        return 1;
    }

private:
    ISkinComposer* m_previous = nullptr;
};

}  // namespace

TEST_F(UnitClientTest, ASkinIsWornUnderTheNameItsCompositionWasWrittenAs) {
    SharedNameComposer composer;
    std::string name;
    ASSERT_EQ(part->BuildSkin(true, name), 1);
    // The part must hand on the name the composer wrote. Its own target, built from the unit's
    // key, would name a texture that was not composed.
    EXPECT_EQ(name, "prot" + std::to_string(unit->GetTag()) + "p");
}

TEST_F(UnitClientTest, ItemLayersAreTheModelsPicturesOfTheItemsParts) {
    int32_t armour[CUnitClientSpecific::kArmourSlots];
    // -1 marks each slot as empty, so no armour adds a layer.
    std::fill(std::begin(armour), std::end(armour), -1);
    const std::vector<std::string> hands = CUnitClientSpecific::SkinLayerNames(false, "biped", 0, armour, Id(0, 1));
    // Without the body the skin picture is left out, and the weapon of prototype 0 and material 1
    // gives the only layer. The second call is the reverse: the body's skin alone, with no weapon.
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0], FormatWeaponPartName(0, 1) + ".mmp");
    EXPECT_EQ(CUnitClientSpecific::SkinLayerNames(true, "biped", 3, armour, -1),
              std::vector<std::string>{"bipedskin_03.mmp"});
}
