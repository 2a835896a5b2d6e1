// The unit AI in a unit's server part: the part answers the senses, steps its
// unit AI, makes footstep noise and carries the unit AI in its saved state.
#include <gtest/gtest.h>

#include "ai/ai_senses.h"
#include "ai/ai_test_support.h"
#include "ai/motivations.h"
#include "core/memory_stream.h"
#include "unit_server_support.h"
#include "units/unit_ai_host.h"

using namespace unit_testing;

namespace {

// A world whose units carry their unit AI and whose AI map has its senses,
// with the ground lowered to where the test units stand.
class AIUnitWorld : public ServerUnitWorld {
public:
    AIUnitWorld() : ServerUnitWorld({}, true) {
        CAIMap& map = world.map;
        for (int32_t r = 0; r < map.GetHeight(); ++r)
            for (int32_t c = 0; c < map.GetWidth(); ++c) map.Tile(c, r).height = 0;
        services.archives["res\\aiinfo.res"].Put("normal.dat", std::vector<uint8_t>(4096, 0));
        map.GetSenses().Create(&map, map.GetWidth() / 2, map.GetHeight() / 2, services);
    }
    CUnit* MakeSoldier(const CVector& at, int32_t player) {
        CUnit* unit = MakeGuard(at);
        unit->SetPlayerNumber(player);
        unit->SetEnemyMask(1 << (player == 1 ? 2 : 1));
        CUnitServer& part = Server(*unit);
        part.Stats().pairsA[0].current = 20.0f;
        part.Stats().pairsB[0].current = 1.0f;
        return unit;
    }
    ai_test::FakeServices services;
};

CUnitAI& AIOf(CUnit& unit) { return *GetUnitAI(ServerUnitWorld::Server(unit)); }

}  // namespace

TEST(UnitAIWiring, FootstepNoiseTakesTheTilesFactorOnce) {
    ServerUnitWorld w;
    for (CTileDescription& d : w.world.map.Descriptions()) d.StepSound = 0.5f;
    CUnit* unit = w.MakeGuard(CVector(6.25f, 6.25f, 0));
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    ASSERT_FLOAT_EQ(part.Stats().pairsB[3].current, 100.0f);
    part.MoveTo(CVector(20.25f, 6.25f, 0), 0, 0, CUnitServer::kNoLimit);
    // A walker this slow makes noise on every 16th tick.
    for (int i = 0; i < 32; ++i) w.Step({unit});
    ASSERT_EQ(part.GetSenseMask(), 15);
    ASSERT_EQ(w.world.sounds.size(), 2u);
    for (const auto& [loudness, kind] : w.world.sounds) {
        EXPECT_FLOAT_EQ(loudness, 1.0f * 100.0f * 0.5f);
        EXPECT_EQ(kind, CUnitServer::kStepSoundKind);
    }
    unit->Release();
}

TEST(UnitAIWiring, PartsAnswerTheSensesAndTheirUnitAISeesEnemies) {
    AIUnitWorld w;
    CUnit* a = w.MakeSoldier(CVector(20.25f, 20.25f, 0), 1);
    CUnit* b = w.MakeSoldier(CVector(21.25f, 20.25f, 0), 2);
    CUnitServer& pa = ServerUnitWorld::Server(*a);
    CUnitServer& pb = ServerUnitWorld::Server(*b);
    EXPECT_EQ(pa.GetMapView().GetSenseUnit(), &pa);
    EXPECT_EQ(pa.GetSenseId(), a->GetKey());
    EXPECT_TRUE(pa.IsEnemy(pb));
    EXPECT_FALSE(pa.IsAlly(pb));
    EXPECT_TRUE(pa.IsAlly(pa));
    EXPECT_EQ(pa.GetPerception(), &AIOf(*a).Perception());
    AIOf(*a).SetAlarmMode(0);
    for (int i = 0; i < 12; ++i) w.Step({a, b});
    EXPECT_TRUE(CUnitPerception::Contains(AIOf(*a).Perception().Seen(), &pb));
    EXPECT_TRUE(AIOf(*a).IsEnemySeen());
    EXPECT_TRUE(AIOf(*a).IsAlerted());
    EXPECT_TRUE(pa.GetAI().Perceives(*b));
    a->Release();
    b->Release();
}

TEST(UnitAIWiring, SetupsGiveMotivationsAndAttackOptions) {
    AIUnitWorld w;
    CUnit* unit = w.MakeSoldier(CVector(20.25f, 20.25f, 0), 1);
    CUnitAISetup sentry;
    sentry.kind = CUnitAISetup::kSentry;
    sentry.position = unit->Position();
    AIOf(*unit).SetSetups({sentry});
    EXPECT_FALSE(AIOf(*unit).AttackOptions().First().empty()) << "the weapon option";
    w.Step({unit});
    EXPECT_EQ(AIOf(*unit).GetCurrentKind(), CMotivation::kSentry);
    unit->Release();
}

TEST(UnitAIWiring, ARefusedSavedUnitAILeavesTheUnitAIAsItWas) {
    AIUnitWorld w;
    CUnit* unit = w.MakeSoldier(CVector(20.25f, 20.25f, 0), 1);
    CUnitServer& part = ServerUnitWorld::Server(*unit);
    CUnitAI& ai = AIOf(*unit);
    ai.AddMotivation(new CMotivationSentry(unit->Position()));
    ai.AddMotivation(new CMotivationSuspection());
    CMemoryStream s;
    s.SetVersion(116);
    part.GetAI().Write(s);
    const int32_t size = s.GetSize();

    // The same record reads back whole.
    s.Seek(0);
    ASSERT_TRUE(part.GetAI().Read(s));
    EXPECT_EQ(s.GetPosition(), size);
    EXPECT_EQ(AIOf(*unit).Motivations().size(), 2u);

    // The second motivation's kind (after order mode, point, no steps, clock,
    // two objects, radius, limits and mood, two homes, alarm mode, count,
    // current index, the first kind and the sentry's post) becomes unknown.
    const int32_t kindAt = 4 + 12 + 4 + 4 + 8 + 4 + 12 + 24 + 4 + 4 + 4 + 4 + 12;
    ASSERT_EQ(s.GetData()[kindAt], CMotivation::kSuspection);
    s.GetData()[kindAt] = 9;
    s.Seek(0);
    AIOf(*unit).SetAlarmMode(2);
    EXPECT_FALSE(part.GetAI().Read(s));
    EXPECT_EQ(AIOf(*unit).Motivations().size(), 2u);
    EXPECT_EQ(AIOf(*unit).GetAlarmMode(), 2);
    unit->Release();
}
