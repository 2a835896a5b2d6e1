// The demo zone's object file read into entries and edited against the world
// server: entries make, move, refresh and rebuild their objects and effects,
// take each other's fields, and find the client's copies; and the look an
// entry gives its object reaches the clients with the object's announcement.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/zone_load_target.h"
#include "support/link_pair.h"
#include "units/unit.h"
#include "units/unit_classes.h"
#include "world/map_object.h"
#include "units/mob_file.h"
#include "world/world_effects.h"
#include "demo_zone_fixture.h"

namespace server_testing {
namespace {

class ZoneEditTest : public DemoZoneTest {
protected:
    void SetUp() override {
        DemoZoneTest::SetUp();
        // The zone's map and static objects stay; what the file makes that
        // changes in play is gone, for the entries to make again.
        LoadDemoZone();
        server().EndZone();
        ASSERT_TRUE(ReadMobFile(std::filesystem::path(DM_DEMO_DATA_DIR) / "maps" / "fenbridge.mob", file));
        target = std::make_unique<CServerZoneTarget>(server(), std::function<void(const std::string&)>());
    }
    // The entries let their effects go while the server still lives.
    void TearDown() override {
        file.entries.clear();
        target.reset();
        DemoZoneTest::TearDown();
    }
    CMobEntry* Entry(int32_t id) {
        for (auto& entry : file.entries)
            if (entry->id == id) return entry.get();
        ADD_FAILURE() << "no entry " << id;
        return nullptr;
    }
    template <class Entry>
    Entry* First(int32_t category) {
        for (auto& entry : file.entries)
            if (entry->category == category) return static_cast<Entry*>(entry.get());
        ADD_FAILURE() << "no entry of category " << category;
        return nullptr;
    }

    IZoneEditTarget& world() { return *target; }

    CMobFile file;
    std::unique_ptr<CServerZoneTarget> target;
};

TEST_F(ZoneEditTest, AnEntryMakesMovesRefreshesAndRebuildsItsObject) {
    CMobEntry* hound = Entry(102);
    ASSERT_NE(hound, nullptr);
    ASSERT_EQ(hound->GetMadeObject(world()), nullptr);
    hound->Apply(world());
    CMapObject* made = hound->GetMadeObject(world());
    ASSERT_NE(made, nullptr) << "made as the loader makes it";
    EXPECT_EQ(server().GetObjectByKey(102), made);

    hound->MoveBy(world(), CVector(2.0f, -1.0f, 0.0f));
    EXPECT_EQ(hound->position, CVector(90.0f, 83.0f, 0.0f));
    EXPECT_EQ(made->Position(), hound->position);

    made->FlushStateDelta();
    ASSERT_EQ(made->GetFlags() & CMapObject::kDirty, 0u);
    hound->Touch(world());
    EXPECT_NE(made->GetFlags() & CMapObject::kDirty, 0u) << "its placement goes out again";

    // Rebuilt from the entry: the object's own changes are gone.
    made->Position() = CVector(1.0f, 1.0f, 0.0f);
    hound->Recreate(world());
    made = hound->GetMadeObject(world());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(server().GetObjectByKey(102), made);
    EXPECT_EQ(made->Position(), hound->position);

    // An object the server let go is no longer the entry's; applying makes
    // it again.
    server().RemoveObject(102);
    EXPECT_EQ(hound->GetMadeObject(world()), nullptr);
    hound->Apply(world());
    EXPECT_NE(server().GetObjectByKey(102), nullptr);
}

TEST_F(ZoneEditTest, AnEffectSourceMakesItsEffectKeepsItAboveGroundAndHidesIt) {
    auto* particles = First<CMobParticleSource>(kMobEntryParticles);
    ASSERT_NE(particles, nullptr);
    particles->Apply(world());
    auto* effect = dynamic_cast<CEffectParticle*>(particles->GetMadeEffect(world()));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(server().FindEffect(effect->GetKey()), effect);
    EXPECT_EQ(particles->id, effect->GetKey()) << "an entry without an id takes the effect's";
    EXPECT_EQ(effect->GetType(), particles->particleType);

    particles->MoveBy(world(), CVector(1.0f, 0.0f, -50.0f));
    const float ground = server().GetGroundHeight(particles->position.x, particles->position.y);
    EXPECT_EQ(particles->position, CVector(131.0f, 40.0f, ground)) << "never below the ground";
    EXPECT_EQ(effect->GetPosition(), particles->position);

    particles->SetEnabled(world(), false);
    EXPECT_EQ(particles->enabled, 0);
    EXPECT_NE(effect->GetFlags() & CMobEffectSource::kDisabledEffect, 0u);
    particles->SetEnabled(world(), true);
    EXPECT_EQ(effect->GetFlags() & CMobEffectSource::kDisabledEffect, 0u);

    // Recreating and touching a source apply it: the same effect moves.
    particles->position = CVector(128.0f, 42.0f, ground + 1.0f);
    particles->Touch(world());
    EXPECT_EQ(effect->GetPosition(), particles->position);
    particles->Recreate(world());
    EXPECT_EQ(particles->GetMadeEffect(world()), effect);

    // An effect the server removed is no longer the source's.
    server().ClearEffects();
    EXPECT_EQ(particles->GetMadeEffect(world()), nullptr);
}

TEST_F(ZoneEditTest, EntriesCopyTheFieldsOfTheirOwnKindOnly) {
    auto* sound = First<CMobSoundSource>(kMobEntrySound);
    auto* light = First<CMobLightSource>(kMobEntryLight);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(sound->ambient, 1);
    sound->enabled = 0;
    CMobSoundSource copy;
    ASSERT_TRUE(copy.CopyFrom(*sound));
    EXPECT_EQ(copy.waves, sound->waves);
    EXPECT_EQ(copy.position, sound->position);
    EXPECT_EQ(copy.outerDistance, 20);
    EXPECT_EQ(copy.ambient, 0) << "a copied sound is neither ambient nor flagged";
    EXPECT_EQ(copy.enabled, 1) << "and enabled";
    EXPECT_FALSE(copy.CopyFrom(*light));

    CMobEntry* hound = Entry(102);
    ASSERT_NE(hound, nullptr);
    hound->Apply(world());
    CMobUnit unit;
    ASSERT_TRUE(unit.CopyFrom(*hound));
    EXPECT_EQ(unit.prototypeName, "Marsh Hound");
    // The hound wears its whole figure: it names no parts.
    EXPECT_TRUE(unit.bodyParts.empty());
    EXPECT_EQ(unit.id, 102);
    EXPECT_EQ(unit.GetMadeObject(world()), nullptr) << "the made object stays the original's";
    CMobObject object;
    EXPECT_FALSE(object.CopyFrom(*hound)) << "a unit is no plain object";
}

TEST_F(ZoneEditTest, TheClientsCopiesAreFoundByTheEntrysKey) {
    world_test::WorldFixture client(false);
    // The client's world makes its unit copies with the units' classes.
    client.world.SetUnitClasses(&UnitClasses());
    CMobEntry* hound = Entry(102);
    auto* particles = First<CMobParticleSource>(kMobEntryParticles);
    ASSERT_NE(hound, nullptr);
    ASSERT_NE(particles, nullptr);
    particles->id = 40;
    EXPECT_EQ(hound->FindClientObject(client.world), nullptr);
    CGameObject* copy = client.world.GetMapObjectManager()->RegisterInstant(CUnit::kAnimal, 102);
    CGameObject* marker = client.world.GetMapObjectManager()->RegisterInstant(53, -40 - 3001);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(hound->FindClientObject(client.world), copy);
    EXPECT_EQ(particles->FindClientObject(client.world), marker);
}

// The announcement of an object carries the look its entry gave it: the two
// textures, the figure parts and, for a unit, the units-database record it
// was made from.
TEST_F(ZoneEditTest, AnAnnouncementCarriesTheLookOfTheEntry) {
    CMobEntry* hound = Entry(102);
    auto* tree = First<CMobObject>(kMobEntryObject);
    ASSERT_NE(hound, nullptr);
    ASSERT_NE(tree, nullptr);
    tree->primaryTexture = "bark";
    tree->secondaryTexture = "moss";
    tree->bodyParts = {"trunk", "crown"};
    hound->Apply(world());
    tree->Apply(world());
    ASSERT_NE(hound->GetMadeObject(world()), nullptr);
    ASSERT_NE(tree->GetMadeObject(world()), nullptr);

    testing_support::LinkPair p;
    RecordingClientWorld copies;
    p.client.SetWorld(&copies);
    CMemoryStream& out = p.server.Outgoing();
    server().WriteObjectCreation(out, *hound->GetMadeObject(world()));
    server().WriteObjectCreation(out, *tree->GetMadeObject(world()));
    ASSERT_EQ(p.server.Flush(), 1);
    ASSERT_EQ(p.client.Receive(), 1) << p.client.GetLastError();

    const SObjectCreation& dog = copies.headers[102];
    EXPECT_EQ(dog.model, "unmoho");
    EXPECT_EQ(dog.texture1, "hound00");
    EXPECT_TRUE(dog.parts.empty());
    EXPECT_EQ(dog.unitValue, GetUnitDatabase().FindPrototypeIndex("Marsh Hound"));
    EXPECT_GE(dog.unitValue, 0);
    const SObjectCreation& willow = copies.headers[tree->id];
    EXPECT_EQ(willow.model, "tree");
    EXPECT_EQ(willow.texture1, "bark");
    EXPECT_EQ(willow.texture2, "moss");
    EXPECT_EQ(willow.parts, (std::vector<std::string>{"trunk", "crown"}));
    EXPECT_EQ(willow.unitText, "");
    EXPECT_EQ(willow.unitValue, 0);
}

} // namespace
} // namespace server_testing
