// The announced sets: what a player's units see and are aware of reaches its
// client, the zone script's "Heroes" and every other player's knowledge are
// shared, a view override shows only the pinned objects for one step, and
// the visibility report's alert levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include "script/script.h"

#include "ai/unit_perception.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

// An AI with a perception record the test fills, and detection ratios it
// writes into the unit's AI block every step.
struct PerceivingAI : IUnitAI {
    CUnitPerception perception;
    float ratio = 3.0f;
    CUnit* aimsAt = nullptr;
    CUnitPerception* GetPerception() override { return &perception; }
    void UpdateDetection(std::array<uint8_t, 20>& block) override {
        for (int i = 0; i < 5; ++i) std::memcpy(block.data() + 4 * i, &ratio, 4);
    }
    bool IsAggressionTarget(CUnit& observer) override { return &observer == aimsAt; }
};

struct UnitParts {
    UnitParts()
        : previous(CServerSpecificManager::SetUnitPartMaker([]() -> CGameObject* { return new CUnitServer; })) {}
    ~UnitParts() { CServerSpecificManager::SetUnitPartMaker(previous); }
    CServerSpecificManager::PartMaker previous;
};

bool UpdateHas(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

class AnnouncedSets : public testing::Test {
protected:
    void SetUp() override {
        CWorldServer::SetGameZoneFlag(true);
        f.StartZone();
        f.Tick();  // the zone description
        f.client.SendReady();
        f.client.Flush();
        f.Tick();
        ASSERT_EQ(f.Link()->GetState(), CPlayerServer::kInZone);
    }
    void TearDown() override {
        for (PerceivingAI* ai : ais) {
            ai->perception.Reset();
            ai->aimsAt = nullptr;
        }
        f.server.ClearWorld();
        for (CUnit* unit : units) {
            unit->SetPlayer(nullptr);
            unit->Release();
        }
        CWorldServer::SetGameZoneFlag(false);
    }
    // A unit with a server part and a perceiving AI; an own unit joins
    // player 0.
    CUnit* MakeUnit(const CVector& at, bool own) {
        auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
        EXPECT_NE(unit, nullptr);
        unit->AddRef();
        unit->Position() = at;
        f.server.AddObject(unit);
        auto ai = std::make_unique<PerceivingAI>();
        ais.push_back(ai.get());
        Part(*unit).SetAI(std::move(ai));
        if (own) unit->SetPlayer(f.Player());
        else unit->SetPlayerNumber(1);
        units.push_back(unit);
        return unit;
    }
    static CUnitServer& Part(CUnit& unit) { return *dynamic_cast<CUnitServer*>(unit.GetUnitSpecific()); }
    PerceivingAI& AI(CUnit& unit) { return static_cast<PerceivingAI&>(Part(unit).GetAI()); }
    bool Announced(CUnit& unit) { return f.Link()->IsObjectKnown(&unit); }
    bool OnClient(CUnit& unit) {
        const auto& c = f.clientWorld.created;
        const auto& r = f.clientWorld.removed;
        return std::count(c.begin(), c.end(), unit.GetKey()) > std::count(r.begin(), r.end(), unit.GetKey());
    }

    UnitParts parts;
    ServerFixture f;
    std::vector<CUnit*> units;
    std::vector<PerceivingAI*> ais;
};

TEST_F(AnnouncedSets, WhatTheUnitsSeeComesAndGoesWithTheirSight) {
    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* far = MakeUnit(CVector(400.0f, 400.0f, 0.0f), false);
    f.Tick();
    EXPECT_TRUE(Announced(*own));
    EXPECT_TRUE(OnClient(*own));
    EXPECT_FALSE(Announced(*far));
    EXPECT_FALSE(OnClient(*far));

    AI(*own).perception.Seen().emplace_back(&Part(*far));
    f.Tick();
    EXPECT_TRUE(Announced(*far));
    EXPECT_TRUE(OnClient(*far));
    EXPECT_TRUE(UpdateHas(f.clientWorld.visible, far->GetKey()));
    EXPECT_TRUE(UpdateHas(f.clientWorld.visible, own->GetKey()));

    AI(*own).perception.Seen().clear();
    f.Tick();
    EXPECT_FALSE(Announced(*far));
    EXPECT_FALSE(OnClient(*far));
    EXPECT_FALSE(UpdateHas(f.clientWorld.visible, far->GetKey()));
}

TEST_F(AnnouncedSets, ANoticedCorpseIsSharedByThePlayersUnits) {
    CUnit* first = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* second = MakeUnit(CVector(3.0f, 1.0f, 0.0f), true);
    CUnit* corpse = MakeUnit(CVector(300.0f, 1.0f, 0.0f), false);
    AI(*first).perception.Corpses().emplace_back(&Part(*corpse));
    f.Tick();
    EXPECT_TRUE(Announced(*corpse));
    EXPECT_TRUE(OnClient(*corpse));
    EXPECT_TRUE(CUnitPerception::Contains(AI(*second).perception.Corpses(), &Part(*corpse)));
    // The second unit keeps knowing it after the first forgot it.
    AI(*first).perception.Corpses().clear();
    f.Tick();
    EXPECT_TRUE(Announced(*corpse));
}

TEST_F(AnnouncedSets, AViewOverrideShowsOnlyThePinnedObjectsForOneStep) {
    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* pinned = MakeUnit(CVector(350.0f, 1.0f, 0.0f), false);
    f.Link()->PinObject(pinned);
    f.Link()->SetViewOverride(5);
    f.Link()->UpdateKnown();
    EXPECT_TRUE(Announced(*pinned));
    EXPECT_FALSE(Announced(*own));
    EXPECT_EQ(f.Link()->GetViewOverride(), -1);
    f.Link()->UpdateKnown();
    EXPECT_TRUE(Announced(*own));
    EXPECT_TRUE(Announced(*pinned));
    f.Link()->ClearPinned();
    f.Link()->UpdateKnown();
    EXPECT_FALSE(Announced(*pinned));
}

TEST_F(AnnouncedSets, TheHeroesGroupIsKnownToEveryPlayer) {
    CUnit* hero = MakeUnit(CVector(450.0f, 450.0f, 0.0f), false);
    // The zone's own script is the holder's first text.
    f.server.GetScripts().GetZoneScript().Clear();
    std::string text = "GlobalVars( Heroes : group )\n";
    ASSERT_EQ(f.server.GetScripts().LoadZoneScript(text), 1);
    ASSERT_TRUE(f.server.GetScripts().RunZoneScriptText("WorldScript( AddObject( Heroes, GetObjectByID( \"" +
                                                        std::to_string(hero->GetKey()) + "\" ) ) )"));
    f.server.GetScripts().ProcessZoneScript();
    f.Tick();
    EXPECT_TRUE(Announced(*hero));
    EXPECT_TRUE(OnClient(*hero));
}

TEST_F(AnnouncedSets, WhatOnePlayerKnowsEveryPlayerKnows) {
    // A second client joins through the same local connection point.
    testing_support::LinkOwner secondOwner;
    secondOwner.channel.Attach(CQueueChannel::CreatePair(*f.server.GetLocalConnections()));
    CPlayerClient second{&secondOwner};
    second.Create();
    RecordingClientWorld secondWorld;
    second.SetWorld(&secondWorld);
    second.Segment();
    f.Tick();
    CPlayer* other = f.server.FindPlayer(1);
    ASSERT_NE(other, nullptr);
    auto* otherLink = dynamic_cast<CPlayerServer*>(other->GetLinkEnd());

    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* seen = MakeUnit(CVector(300.0f, 300.0f, 0.0f), false);
    AI(*own).perception.Seen().emplace_back(&Part(*seen));
    f.Tick();
    EXPECT_TRUE(otherLink->IsObjectKnown(seen));
    EXPECT_TRUE(otherLink->IsObjectKnown(own));
    secondOwner.channel->Close();
    f.Tick();
}

TEST_F(AnnouncedSets, ARemovedObjectLeavesTheAnnouncedSetAndTheClient) {
    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* seen = MakeUnit(CVector(300.0f, 300.0f, 0.0f), false);
    AI(*own).perception.Seen().emplace_back(&Part(*seen));
    f.Link()->PinObject(seen);
    f.Tick();
    ASSERT_TRUE(OnClient(*seen));
    AI(*own).perception.Seen().clear();
    f.server.RemoveObject(seen->GetKey());
    EXPECT_FALSE(Announced(*seen));
    EXPECT_EQ(f.Link()->PinnedObjects().GetSize(), 0);
    f.Tick();
    EXPECT_FALSE(OnClient(*seen));
}

// The alert level: 2 while a hostile announced unit aims at the party, else
// 1 while an enemy is close to noticing one of the player's units, else 0.
TEST_F(AnnouncedSets, TheAlertLevelFollowsAimAndDetection) {
    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* foe = MakeUnit(CVector(5.0f, 1.0f, 0.0f), false);
    foe->SetEnemyMask(1);
    AI(*own).perception.Seen().emplace_back(&Part(*foe));
    struct Case {
        float ratio;
        bool aims;
        int32_t alert;
    };
    for (const Case& c : {Case{3.0f, false, 0}, Case{2.01f, false, 0}, Case{2.0f, false, 1}, Case{0.5f, false, 1},
                          Case{3.0f, true, 2}, Case{0.5f, true, 2}}) {
        AI(*own).ratio = c.ratio;
        AI(*foe).aimsAt = c.aims ? own : nullptr;
        f.Tick();
        f.Tick();
        EXPECT_EQ(f.clientWorld.alert, c.alert) << "ratio " << c.ratio << " aims " << c.aims;
    }
}

// The danger the zone script asks for is the alert level of what the party
// perceives: a hostile unit that aims at the party but stands unseen by it,
// sent to the client only because it lies by the view centre, is no danger.
TEST_F(AnnouncedSets, TheScriptsDangerWeighsWhatThePartyPerceivesNotWhatLiesAroundTheView) {
    CWorldServer::SetGameZoneFlag(false);  // units by the view centre are sent as well
    CUnit* own = MakeUnit(CVector(1.0f, 1.0f, 0.0f), true);
    CUnit* foe = MakeUnit(CVector(5.0f, 1.0f, 0.0f), false);
    foe->SetEnemyMask(1);
    AI(*foe).aimsAt = own;
    f.Tick();
    f.Tick();
    ASSERT_TRUE(OnClient(*foe)) << "it stands by the view centre";
    ASSERT_FALSE(Announced(*foe));
    EXPECT_EQ(f.server.GetScripts().GetDangerState(0), 0);
    EXPECT_EQ(f.clientWorld.alert, 0);

    AI(*own).perception.Seen().emplace_back(&Part(*foe));
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.server.GetScripts().GetDangerState(0), 2);
    EXPECT_EQ(f.clientWorld.alert, 2);
}

} // namespace
} // namespace server_testing
