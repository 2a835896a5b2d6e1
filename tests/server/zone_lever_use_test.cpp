// A click on a lever sends the hero to work it from wherever he stands: the
// server picks the point where a unit stands to work the lever, walks the
// hero there and has him pull it. Fenbridge's sluice lever stands on the
// causeway over the stream, with the demo's own models laid on the map.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_resources.h"
#include "party/player.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/lever_object.h"
#include "world/object3d_figures.h"
#include "world_server_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSluiceLever = 1700957031;

class ZoneLeverUseTest : public server_testing::DemoContentTest {
protected:
    void SetUp() override {
        DemoContentTest::SetUp();
        if (HasFatalFailure()) return;
        // The world's figure manager reads the demo's figure and menu archives.
        const fs::path res = testing_support::TestTempDir() / "res";
        fs::create_directories(res);
        for (const char* pack : {"figures.res", "menus.res"})
            fs::copy_file(fs::path(DM_DEMO_DATA_DIR) / "res" / pack, res / pack, fs::copy_options::overwrite_existing);
    }
    // Fenbridge afresh, its player in it.
    void LoadFenbridge() {
        fixture.reset();
        fixture = std::make_unique<server_testing::ServerFixture>(server_testing::DemoResources(),
                                                                  MakeWorldFigureManager);
        fixture->server.SetMapsFolder(std::string(DM_DEMO_DATA_DIR) + "/maps");
        fixture->server.SetMapLoadServices(
            std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        fixture->server.SetZoneScriptEntry([](const std::string&) {});
        const std::string name = "gz1g";
        ASSERT_EQ(fixture->server.NewZone("fenbridge.mpr", "fenbridge.mob", &name), 1);
        fixture->StartZone();
    }
    void TearDown() override {
        fixture.reset();
        DemoContentTest::TearDown();
    }
    void Play(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            CPlayerServer* link = fixture->Link();
            ASSERT_NE(link, nullptr);
            if (link->GetState() == CPlayerServer::kDescriptionSent) {
                fixture->client.SendReady();
                fixture->client.Flush();
            }
            fixture->Tick();
        }
    }
    // The new game's hero, standing at the point.
    CUnit* HeroAt(const CVector& at) {
        CPlayer* player = fixture->Player();
        if (!player) return nullptr;
        CPartyMember* member = player->GetParty().AddMember("Hero", "Human Hero", "");
        if (!member) return nullptr;
        std::vector<CPartyMember*> members = {member};
        fixture->server.PlaceHeroes(player, members, at, CQuaternion(), nullptr);
        return player->GetUnits().empty() ? nullptr : player->GetUnits().front();
    }

    std::unique_ptr<server_testing::ServerFixture> fixture;
};

// Far off on the causeway, a pace away, right beside the lever on either
// side and behind it: one click each time, and the hero pulls it from the
// point where a unit works it.
TEST_F(ZoneLeverUseTest, OneClickOnTheLeverFromAnywhereNearWalksTheHeroToItAndHePullsIt) {
    LoadFenbridge();
    ASSERT_FALSE(HasFatalFailure());
    auto* lever = dynamic_cast<CLeverObject*>(fixture->server.GetObjectByKey(kSluiceLever));
    ASSERT_NE(lever, nullptr);
    const CVector at = lever->Position();
    const struct {
        const char* where;
        float dx, dy;
    } starts[] = {
        {"ten paces east on the causeway", 10.0f, -3.0f}, {"two paces south", 0.0f, -2.0f},
        {"beside it to the east", 0.9f, 0.0f},           {"beside it to the west", -0.9f, 0.0f},
        {"behind it to the north", 0.0f, 1.0f},          {"on its use point", 0.0f, -1.0f},
    };
    std::vector<CVector> points;
    for (const auto& start : starts) {
        SCOPED_TRACE(start.where);
        LoadFenbridge();
        ASSERT_FALSE(HasFatalFailure());
        lever = dynamic_cast<CLeverObject*>(fixture->server.GetObjectByKey(kSluiceLever));
        ASSERT_NE(lever, nullptr);
        // The player's client takes the zone first.
        Play(3);
        CUnit* hero = HeroAt(CVector(at.x + start.dx, at.y + start.dy, 0.0f));
        ASSERT_NE(hero, nullptr);
        Play(1);
        ASSERT_EQ(lever->GetState(), 0);
        lever->GetUsePoints(points, hero->GetRadius());
        ASSERT_FALSE(points.empty()) << "the lever has a point to be worked from";
        fixture->client.SendAction({hero->GetKey()}, 0, CUnitServer::kSkillUseObject, -1, kSluiceLever);
        for (int i = 0; i < 600 && lever->GetState() == 0; ++i) Play(1);
        EXPECT_EQ(lever->GetState(), 1) << "the hero stands at " << hero->Position().x << " " << hero->Position().y
                                        << fixture->console;
        const float off = std::hypot(hero->Position().x - points.front().x, hero->Position().y - points.front().y);
        EXPECT_LT(off, 0.5f) << "pulled from " << hero->Position().x << " " << hero->Position().y;
    }
}

} // namespace
