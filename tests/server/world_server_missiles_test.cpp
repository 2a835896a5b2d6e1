// A unit's shot on the world server flies as an arrow effect and hits at its
// arrival; the scripts' camera, movie and background commands reach the
// client's and the game's facades.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "world/world_effects.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// Shots fired through the world server and followed one step at a time. The two helpers read the
// world from outside: one adds up what a unit has left, the other finds the arrow that a launch
// put into the effect table. A test takes the arrow's key at once and from then on asks the effect
// table by key, because the effect ends during a step.
class WorldServerMissiles : public WorldServicesTest {
protected:
    // Adds up every body part, so a loss shows whichever part takes the hit. With nothing changed
    // the same parts are added in the same order, which lets the tests compare the sums exactly.
    static float HitPoints(CUnit& unit) {
        float sum = 0.0f;
        for (const CBodyPart& part : Part(unit).Stats().bodyParts) sum += part.hitPoints;
        return sum;
    }
    // Gives null when no arrow flies. With several arrows the last one met in the table would win,
    // so a test launches just one.
    CEffectArrowFigure* OnlyArrow() {
        CEffectArrowFigure* found = nullptr;
        for (auto& [key, effect] : Server().GetEffects())
            if (auto* arrow = dynamic_cast<CEffectArrowFigure*>(effect)) found = arrow;
        return found;
    }
};

TEST_F(WorldServerMissiles, AShotHitsItsTargetWhenTheArrowArrivesNotBefore) {
    CUnit* shooter = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    CUnit* target = MakeUnit(CVector(20.0f, 10.0f, 0.0f));
    CHitInfo hit;
    hit.shares.fill(0.0f);
    hit.shares[0] = 1.0f;
    hit.total = 40.0f;
    hit.roll = FLT_MAX;  // already resolved as a hit
    hit.absorptionFactor = 0.0f;
    hit.bodyPart = 1;
    const float before = HitPoints(*target);
    Server().LaunchArrow(*shooter, *target, hit);
    CEffectArrowFigure* arrow = OnlyArrow();
    ASSERT_NE(arrow, nullptr) << "the shot is an arrow in the effect table";
    const int32_t key = arrow->GetKey();
    EXPECT_EQ(arrow->GetTarget(), target->GetKey());
    EXPECT_EQ(arrow->GetShooter(), shooter->GetKey());
    EXPECT_TRUE(arrow->IsStartAtHand());
    EXPECT_EQ(HitPoints(*target), before) << "nothing hits at the launch";

    // About 10 units at 1.3333334 a step.
    int steps = 0;
    // The check comes before the step, so the step in which the arrow lands is not counted as
    // flight. The limit of 30 keeps an arrow that never arrives from looping for ever; the upper
    // bound below then fails.
    while (Server().FindEffect(key) && steps < 30) {
        EXPECT_EQ(HitPoints(*target), before) << "no hit in flight, step " << steps;
        Server().Step(false);
        ++steps;
    }
    // 10 / 1.3333334 is 7.5, so the arrow should need about 8 steps; the bounds leave one step to
    // either side.
    EXPECT_GE(steps, 7);
    EXPECT_LE(steps, 9);
    EXPECT_EQ(Server().FindEffect(key), nullptr) << "the arrow ends when it arrives";
    EXPECT_LT(HitPoints(*target), before) << "the hit arrives with the arrow";
}

TEST_F(WorldServerMissiles, AnArrowWhoseTargetIsRemovedHitsNothing) {
    CUnit* shooter = MakeUnit(CVector(10.0f, 10.0f, 0.0f));
    // Twenty units apart, twice the distance of the test above, so the arrow is still well short
    // of its target after the first step.
    CUnit* target = MakeUnit(CVector(30.0f, 10.0f, 0.0f));
    Server().LaunchArrow(*shooter, *target, CHitInfo{});
    CEffectArrowFigure* arrow = OnlyArrow();
    ASSERT_NE(arrow, nullptr);
    const int32_t key = arrow->GetKey();
    Server().Step(false);
    ASSERT_NE(Server().FindEffect(key), nullptr);
    Server().RemoveObject(target->GetKey());
    Server().Step(false);
    EXPECT_EQ(Server().FindEffect(key), nullptr) << "it ends in the step it loses its target";
}

// Records what the scripts ask of the client and the game.
struct RecordingClient : IClientAccessTarget, IGameAccessHost {
    bool PlayCameraPath(const std::string& name, int32_t) override {
        log.push_back("camera " + name);
        return true;
    }
    int32_t IsCameraPathPlaying() override { return playing; }
    void SetBackgroundColor(uint32_t colour) override { log.push_back("background " + std::to_string(colour)); }
    std::string GetMoviePath() override { return "cd\\"; }
    void PlayMovieModal(const std::string& path) override { log.push_back("movie " + path); }
    std::vector<std::string> log;
    int32_t playing = 1;
};

TEST(WorldServerScriptsClient, CameraMovieAndBackgroundReachTheFacades) {
    ServerFixture f;
    RecordingClient client;
    // The facades are given a pointer to a local object; both are set back to null after the tick,
    // before it goes out of scope.
    SetClientAccessTarget(&client);
    SetGameAccessHost(&client);
    f.StartZone();
    std::string source =
        "GlobalVars( playing : float )\n"
        "WorldScript( PlayCamera(\"path1.cam\") PlayMovie(\"intro.bik\") SetBackGroundColor(255, 0, 51)"
        " playing = IsCameraPlaying() )\n";
    CScript& script = f.server.GetScripts().GetRunTimeScript();
    EXPECT_EQ(script.LoadSource(source, 1), 1) << script.GetErrorText();
    f.Tick();
    SetClientAccessTarget(nullptr);
    SetGameAccessHost(nullptr);
    const int32_t index = script.GetGlobals().FindInKind(script_kind::kFloat, "playing");
    ASSERT_GE(index, 0);
    // The client's answer of 1 went through the script into its float variable, hence 1.0.
    EXPECT_EQ(script.GetGlobals().floatValues[static_cast<size_t>(index)], 1.0f) << "the camera's playing flag";
    // The movie's path is the host's "cd\" followed by "Movies\" and the script's name. The colour
    // 255, 0, 51 is packed as ff, 00, 33 below a top byte of ff.
    EXPECT_EQ(client.log, (std::vector<std::string>{"camera path1.cam", "movie cd\\Movies\\intro.bik",
                                                     "background " + std::to_string(0xffff0033u)}));
}

} // namespace
} // namespace server_testing
