// The blows, flinches and deaths of the bodies the demo's units wear, as
// the game reads their animation databases: the server part's requests of a
// dying unit find a fall that is played once and ends with the body lying,
// those of a struck unit a flinch, and the client part shows the entry the
// server's animation step names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "unit_server_support.h"
#include "units/unit_client.h"
#include "world/animation_database.h"

namespace unit_testing {
namespace {

// The animation database of a demo body, as the game reads it from the demo
// data, under the fixtures' model name "biped".
std::vector<reswriter::ArchiveEntry> DemoBody(const std::string& body) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(platform::ReadWholeFile(std::string(DM_DEMO_DATA_DIR) + "/res/database.res", image));
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    EXPECT_TRUE(reswriter::ReadArchive(image, listing, error)) << error;
    for (const reswriter::ArchiveListing& e : listing)
        if (e.name == body + ".adb")
            return {{"biped.adb", std::vector<uint8_t>(image.begin() + e.offset, image.begin() + e.offset + e.size)}};
    ADD_FAILURE() << "the demo data has no " << body << ".adb";
    return {};
}

CUnitServer& ServerPartOf(CUnit* unit) { return ServerUnitWorld::Server(*unit); }

// The entry the head of the unit's animation queue plays, or null.
const CAnimationEntry* Playing(CUnit* unit) {
    const CAnimationList& queue = ServerPartOf(unit).AnimationQueue();
    if (queue.entries.empty()) return nullptr;
    return unit->GetAnimationEntry(queue.entries.front().action);
}

constexpr CVector kAt(10, 10, 0);  // the struck unit, facing -Y
const CVector kFront(10, 8, 0), kBehind(10, 12, 0), kRight(8, 10, 0), kLeft(12, 10, 0);

struct SCase {
    const char* body;
    int32_t kind;
    const CVector* from;  // the attacker's place; null for none
    bool running;
    const char* animation;
};

class DemoBodyAnimationsTest : public UnitTest {};

// Every body the demo's units wear: a killed unit plays its fall once, by the
// side the killing blow came from, keeps showing it, and is handed to the
// world when the fall is over.
TEST_F(DemoBodyAnimationsTest, AKilledUnitFallsOnceAndLiesWhereItFell) {
    const SCase cases[] = {
        {"hero", CUnit::kHuman, &kFront, false, "fallback"},
        {"hero", CUnit::kHuman, &kBehind, false, "fallfwd"},
        {"wayfarer", CUnit::kHuman, &kRight, false, "fallleft"},
        {"unhuma", CUnit::kHuman, &kLeft, false, "fallright"},
        {"unhufe", CUnit::kHuman, nullptr, false, "fallback"},
        {"wayfarer", CUnit::kHuman, &kFront, true, "fallfwd"},
        // The bog lurker is a monster in the hero's body.
        {"hero", CUnit::kMonster, &kRight, false, "fallback"},
        {"unmoho", CUnit::kAnimal, &kFront, false, "death"},
        {"unmoho", CUnit::kAnimal, &kBehind, true, "death"},
        {"unmowi", CUnit::kAnimal, &kLeft, false, "death"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " killed from " +
                     (c.from ? std::to_string(int(c.from->x)) + "," + std::to_string(int(c.from->y)) : "nowhere"));
        ServerUnitWorld w(DemoBody(c.body));
        CUnit* victim = w.MakeGuard(kAt, nullptr, 0.0f, c.kind);
        CUnit* killer = c.from ? w.MakeGuard(*c.from) : nullptr;
        w.Step({victim});
        if (c.running) {
            victim->SetMoveModes(CUnit::kRun, CUnit::kRun);
            ServerPartOf(victim).MoveTo(CVector(30, 10, 0), 0, 0, CUnitServer::kNoLimit);
            for (int i = 0; i < 3; ++i) w.Step({victim});
            ASSERT_EQ(ServerPartOf(victim).GetBodyState(), CUnitServer::kFollowingPath);
        }
        CHitInfo lethal;
        ASSERT_EQ(ServerPartOf(victim).TakeHit(lethal, killer, killer), 1);
        ASSERT_TRUE(victim->IsDead());
        EXPECT_EQ(ServerPartOf(victim).GetBodyState(), CUnitServer::kPlayingOnce);
        const CAnimationEntry* fall = Playing(victim);
        ASSERT_NE(fall, nullptr) << "the death finds an animation";
        EXPECT_STREQ(fall->name, c.animation);
        EXPECT_EQ(CAnimationEntry::Kind(fall->key), 7u);
        EXPECT_NE(fall->key & 0xC0000000u, 0x80000000u) << "played once, its last frame held";
        EXPECT_EQ(victim->GetAnimationCodeA(), ServerPartOf(victim).AnimationQueue().entries.front().action);
        EXPECT_EQ(ServerPartOf(victim).AnimationQueue().entries.front().duration, static_cast<int32_t>(fall->frames));

        const int32_t killed = w.world.GetTick();
        for (int i = 0; i < 40 && w.world.died.empty(); ++i) w.Step({victim});
        ASSERT_EQ(w.world.died.size(), 1u);
        // The step that ends the queue comes after the step that looks at it.
        EXPECT_GE(w.world.died[0] - killed, static_cast<int32_t>(fall->frames)) << "handed over when the fall ends";
        EXPECT_LE(w.world.died[0] - killed, static_cast<int32_t>(fall->frames) + 1);
        EXPECT_EQ(victim->GetAnimationEntry(victim->GetAnimationCodeA()), fall) << "the body still shows its fall";
        for (int i = 0; i < 20; ++i) w.Step({victim});
        EXPECT_EQ(victim->GetAnimationEntry(victim->GetAnimationCodeA()), fall) << "and lies on";
        EXPECT_EQ(w.world.died.size(), 1u);
        victim->Release();
        if (killer) killer->Release();
    }
}

// A blow that does not kill makes a standing unit of every demo body flinch,
// whatever side it came from.
TEST_F(DemoBodyAnimationsTest, AStruckUnitFlinches) {
    const SCase cases[] = {
        {"hero", CUnit::kHuman, &kFront, false, "hit"},     {"wayfarer", CUnit::kHuman, &kLeft, false, "hit"},
        {"unhuma", CUnit::kHuman, &kBehind, false, "hit"},  {"unhufe", CUnit::kHuman, &kRight, false, "hit"},
        {"hero", CUnit::kMonster, &kBehind, false, "hit"},  {"unmoho", CUnit::kAnimal, &kFront, false, "hit"},
        {"unmoho", CUnit::kAnimal, &kRight, false, "hit"},  {"unmowi", CUnit::kAnimal, &kBehind, false, "hit"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " struck from " + std::to_string(int(c.from->x)) + "," +
                     std::to_string(int(c.from->y)));
        ServerUnitWorld w(DemoBody(c.body));
        CUnit* unit = w.MakeGuard(kAt, nullptr, 0.0f, c.kind);
        CUnit* attacker = w.MakeGuard(*c.from);
        w.Step({unit});
        ASSERT_EQ(ServerPartOf(unit).GetBodyState(), CUnitServer::kStanding);
        CHitInfo blow;
        blow.shares = {0, 0, 1, 0, 0, 0, 0};
        blow.roll = 3.4028235e38f;  // resolved: it hits
        blow.total = 20.0f;
        ASSERT_EQ(ServerPartOf(unit).TakeHit(blow, attacker, attacker), 1);
        ASSERT_FALSE(unit->IsDead());
        w.Step({unit});
        const CAnimationEntry* flinch = Playing(unit);
        ASSERT_NE(flinch, nullptr) << "the blow finds a flinch";
        EXPECT_STREQ(flinch->name, c.animation);
        EXPECT_EQ(CAnimationEntry::Kind(flinch->key), 8u);
        unit->Release();
        attacker->Release();
    }
}

// A body that fell away from the one who struck it is searched where it
// lies: the searcher goes to the body, searches it once and the body leaves
// the world, whether it carried anything or not.
TEST_F(DemoBodyAnimationsTest, AFallenBodyIsSearchedWhereItLies) {
    for (const CVector* from : {&kFront, &kBehind, &kRight, &kLeft}) {
        SCOPED_TRACE(std::to_string(int(from->x)) + "," + std::to_string(int(from->y)));
        ServerUnitWorld w(DemoBody("hero"));
        FakePlayer party;
        // Bodies as wide as the game's humans (a box a unit across).
        CUnit* corpse = w.MakeGuard(kAt, nullptr, 0.5f);
        CUnit* searcher = w.MakeGuard(*from, &party, 0.5f);
        w.Step({corpse, searcher});
        CHitInfo lethal;
        ASSERT_EQ(ServerPartOf(corpse).TakeHit(lethal, searcher, searcher), 1);
        for (int i = 0; i < 30; ++i) w.Step({corpse, searcher});
        ASSERT_EQ(w.world.died.size(), 1u) << "the fall is over";
        w.world.known.push_back(corpse);  // the party's client knows the body
        ASSERT_EQ(ServerPartOf(searcher).SearchCorpse(corpse, 1), 1);
        for (int i = 0; i < 200 && w.world.removedObjects.empty(); ++i) w.Step({corpse, searcher});
        EXPECT_EQ(w.world.looted, std::vector<int32_t>{corpse->GetKey()});
        EXPECT_EQ(w.world.removedObjects, std::vector<int32_t>{corpse->GetKey()});
        corpse->Release();
        searcher->Release();
    }
}

// An animation system that records what it is told to play.
class RecordingAnimation : public world_test::FakeAnimationSystem {
public:
    void StartEntry(const CAnimationEntry* e) override { started.push_back(e); }
    void QueueEntry(const CAnimationEntry* e) override { queued.push_back(e); }
    std::vector<const CAnimationEntry*> started;
    std::vector<const CAnimationEntry*> queued;
};

// The client part plays the entry at the index the server's animation step
// names: a fall that has ended plays on (its last frame is held), nothing is
// queued after it and nothing stands the body up again.
TEST_F(DemoBodyAnimationsTest, TheClientShowsTheEntryTheServersStepNames) {
    BasicUnitWorld<UnitTestWorld> w(false, DemoBody("hero"));
    const CClientSpecificManager::PartFactory previous = CClientSpecificManager::RegisterPartFactory(
        CClientSpecificManager::kUnitPart, []() -> CGameObject* { return new CUnitClientSpecific; });
    CUnit* unit = w.MakeUnit(CUnit::kHuman);
    ASSERT_NE(unit, nullptr);
    unit->SetModelName("biped");
    auto* part = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    RecordingAnimation animation;
    unit->SetAnimationSystem(&animation);

    const CAnimationEntry* fall = nullptr;
    for (int32_t i = 0; i < 64 && !fall; ++i)
        if (const CAnimationEntry* e = unit->GetAnimationEntry(i); e && std::string(e->name) == "fallfwd") fall = e;
    ASSERT_NE(fall, nullptr);
    unit->SetAnimationStep(static_cast<uint8_t>(fall->index), CQueuedAnimation::kNoAnimation, 100, 0);
    part->SyncAnimation(100.0f + static_cast<float>(fall->frames) + 30.0f);
    EXPECT_EQ(animation.started, std::vector<const CAnimationEntry*>{fall});
    EXPECT_TRUE(animation.queued.empty());
    EXPECT_EQ(part->GetLastStepTime(), 100.0f + static_cast<float>(fall->frames) + 31.0f)
        << "the stretch since the fall began is played through at once";

    unit->SetAnimationSystem(nullptr);
    unit->Release();
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, previous);
}

} // namespace
} // namespace unit_testing
