// The rest of the world step: lightning in the rain, every object's
// environment hook (units see by the new light), charged items refilling,
// and the message base the server's texts come from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/random.h"
#include "platform/file.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "server/access_facades.h"
#include "world/world_effects.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

class WorldServerEnvironmentTest : public WorldServicesTest {
protected:
    void SetUp() override {
        WorldServicesTest::SetUp();
        Server().SetGameMode(CWorldServer::kGameZone);
        Server().SetWeather(CWorldServer::kRain);
        // No precipitation draw: the countdown holds the rain as it is.
        CWorldServer::SetPrecipitationCountdown(1000000);
    }
    void TearDown() override {
        CWorldServer::SetPrecipitationCountdown(0);
        WorldServicesTest::TearDown();
    }
    void StepTo(int32_t tick) {
        while (Server().GetTick() < tick) Server().Step(false);
    }
};

constexpr double kTwoTo30 = 1073741824.0;

// In the rain, more than 20 ticks after the last strike, the environment job
// strikes at a point drawn on the map, 5 below its surface, from 40 above a
// point drawn beside it; the strike's script runs in the run-time holder.
TEST_F(WorldServerEnvironmentTest, LightningStrikesInTheRainAtMostOnceIn21Ticks) {
    Server().SetPrecipitation(1, 20.0f);
    StepTo(30);
    const size_t before = scripts.worldTexts.size();
    GetRandom().Reset();
    GetRandom().InitWithSeed(4242u);
    CRandom expected;
    expected.Reset();
    expected.InitWithSeed(4242u);
    Server().UpdateEnvironment();
    ASSERT_EQ(scripts.worldTexts.size(), before + 1);
    const auto draw = [&expected](double scale, double offset) {
        return static_cast<float>(static_cast<double>(expected.Next()) * scale / kTwoTo30 + offset);
    };
    CVector to;
    to.x = draw(127.0, 2.0);
    to.y = draw(127.0, 2.0);
    to.z = Server().GetSurfaceHeight(to.x, to.y) - 5.0f;
    CVector from = to;
    from.x += draw(1.0, -2.0);
    from.y += draw(1.0, -2.0);
    from.z += 40.0f;
    const uint32_t first = expected.Next(), second = expected.Next();
    EXPECT_EQ(scripts.worldTexts.back(), CServerAccess::LightningScript(first, second, from, to));
    EXPECT_EQ(Server().GetLastLightningTick(), Server().GetTick());
    EXPECT_GE(to.x, 2.0f);
    EXPECT_LT(to.x, 510.0f);

    // Twenty ticks later nothing strikes; the tick after, lightning again.
    StepTo(Server().GetLastLightningTick() + 20);
    const size_t struck = scripts.worldTexts.size();
    Server().UpdateEnvironment();
    EXPECT_EQ(scripts.worldTexts.size(), struck);
    StepTo(Server().GetLastLightningTick() + 21);
    Server().UpdateEnvironment();
    EXPECT_EQ(scripts.worldTexts.size(), struck + 1);
}

TEST_F(WorldServerEnvironmentTest, NoLightningWithoutRainOrOutsideGameZones) {
    StepTo(30);
    const struct {
        int32_t mode, precipitation;
    } cases[] = {{CWorldServer::kGameZone, 0}, {CWorldServer::kGameZone, 2}, {CWorldServer::kBriefing, 1},
                 {CWorldServer::kCommandLineMap, 1}};
    for (const auto& c : cases) {
        Server().SetGameMode(c.mode);
        Server().SetPrecipitation(c.precipitation, 20.0f);
        const size_t before = scripts.worldTexts.size();
        Server().UpdateEnvironment();
        EXPECT_EQ(scripts.worldTexts.size(), before) << c.mode << " " << c.precipitation;
    }
}

// The facade's strike reaches the world server's own holders: the script's
// lightning is a world effect in the server's effect table, gone again once
// the script's pause has passed.
TEST(WorldServerLightning, TheFacadesStrikeBecomesALightningEffect) {
    ServerFixture f;
    SetAccessWorldServer(&f.server);
    // A seed whose draw strikes a bolt (three draws in four do).
    uint32_t seed = 1;
    for (;; ++seed) {
        CRandom probe;
        probe.Reset();
        probe.InitWithSeed(seed);
        if ((probe.Next() & 3u) != 0) break;
    }
    GetRandom().Reset();
    GetRandom().InitWithSeed(seed);
    CServerAccess::StrikeLightning(20.0f, 20.0f, 40.0f, 21.0f, 22.0f, -5.0f);
    SetAccessWorldServer(nullptr);
    int lightnings = 0;
    for (const auto& [key, effect] : f.server.GetEffects())
        if (effect->GetClassId() == CEffectLightning::kClassId) ++lightnings;
    EXPECT_EQ(lightnings, 1);
    for (int i = 0; i < 6; ++i) f.server.Step(false);
    lightnings = 0;
    for (const auto& [key, effect] : f.server.GetEffects())
        if (effect->GetClassId() == CEffectLightning::kClassId) ++lightnings;
    EXPECT_EQ(lightnings, 0);
}

// Every object hears of the environment job: a unit sees by the light of
// the rain once the job has run.
TEST_F(WorldServerEnvironmentTest, UnitsSeeByTheNewLightAfterTheEnvironmentJob) {
    CUnit* unit = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnitServer& part = Part(*unit);
    // By day, so that the unit's whole sight counts (it has no night vision).
    Server().SetWorldTime(12.0f);
    const float dry = part.GetSightFactor();
    ASSERT_GT(dry, 0.0f);
    Server().SetPrecipitation(1, 20.0f);
    EXPECT_FLOAT_EQ(part.GetSightFactor(), dry) << "nothing told the unit yet";
    Server().UpdateEnvironment();
    EXPECT_FLOAT_EQ(part.GetSightFactor(), dry * 0.9f);
}

// By day a unit sees with its whole sight; in the dark only with its night
// vision (40 per cent here), and between 20:00 and midnight the one fades
// into the other.
TEST_F(WorldServerEnvironmentTest, UnitsSeeFullyByDayAndByTheirNightVisionInTheDark) {
    CUnit* unit = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnitServer& part = Part(*unit);
    part.Stats().pairsA[1].current = 40.0f;
    const struct {
        float hour, sight;
    } cases[] = {{12.0f, 1.0f}, {8.0f, 1.0f}, {2.0f, 0.4f}, {22.0f, 0.7f}};
    for (const auto& c : cases) {
        Server().SetWorldTime(c.hour);
        EXPECT_FLOAT_EQ(part.GetSightFactor(), c.sight) << "at " << c.hour << ":00";
    }
}

// Charged items the world holds below their maximum refill step by step and
// leave the list once full.
TEST_F(WorldServerEnvironmentTest, ChargedItemsRefillEachStepUntilFull) {
    auto* item = dynamic_cast<CItem*>(Server().GetItemManager()->RegisterInstant(kItemTypeQuick, -1));
    ASSERT_NE(item, nullptr);
    item->SetRefillMaximum(10.0f);
    item->SetRefillValue(9.0f);
    item->SetRefillRate(0.04f);
    Server().AddRegeneratingItem(*item);
    Server().Step(false);
    EXPECT_FLOAT_EQ(item->GetRefillValue(), 9.4f);
    EXPECT_EQ(Server().GetRegeneratingItems().size(), 1u);
    for (int i = 0; i < 2; ++i) Server().Step(false);
    EXPECT_FLOAT_EQ(item->GetRefillValue(), 10.0f) << "never beyond the maximum";
    EXPECT_EQ(Server().GetRegeneratingItems().size(), 1u);
    Server().Step(false);
    EXPECT_TRUE(Server().GetRegeneratingItems().empty());
    EXPECT_FLOAT_EQ(item->GetRefillValue(), 10.0f);
}

// The demo data's message base holds the refusal of a wrong client version,
// which the server reads from the game folder as it is made.
TEST(WorldServerMessageBase, TheDemoDataHoldsTheRefusalTexts) {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(DM_DEMO_DATA_DIR);
    ServerFixture f;
    std::filesystem::current_path(home);
    const std::string text = f.server.GetServerMessage("SrvErrMsg", "WrongClientVersion");
    EXPECT_NE(text.find("%d.%d"), std::string::npos) << text;
    EXPECT_EQ(f.server.GetServerMessage("SrvErrMsg", "NoSuchText"), "");
}

} // namespace
} // namespace server_testing
