// The hero portraits of the battle display: the head models tried before the
// flat face picture, the nod, head shake, idle turn and selected tilt of a
// head at a fixed frame clock (as pictures: the nod, the tilt and the heads
// of the demo's hero bodies turned), and in multiplayer
// the dimmed portraits of the players whose heroes are not in the zone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "battle_test_support.h"
#include "screens/portrait_panel.h"
#include "support/golden_picture.h"
#include "ui/i3d_figure.h"
#include "ui/text_label.h"

namespace {

using namespace battle_test;

constexpr float kPi = 3.14159265358979f;

// Services whose generator answers the values the test lines up (then the
// largest value: no idle turn starts).
struct RandomServices : screens_test::FakeServices {
    std::vector<uint32_t> values;
    uint32_t NextRandom() override {
        if (values.empty()) return 0xFFFFFFFFu;
        const uint32_t v = values.front();
        values.erase(values.begin());
        return v;
    }
};

CQuaternion Turn(float x, float y, float z, float angle) { return CQuaternion::FromAxisAngle(CVector(x, y, z), angle); }

// The same orientation (either sign).
void ExpectSameTurn(const CQuaternion& a, const CQuaternion& b) {
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, 1e-5f) << "(" << a.w << " " << a.x << " " << a.y << " " << a.z << ") vs ("
                                                   << b.w << " " << b.x << " " << b.y << " " << b.z << ")";
}

class PortraitTest : public testing::Test {
protected:
    // A hero of the demo's "hero" body, whose heads the demo data holds.
    SBattleUnit& Hero(int32_t key, const std::string& model = "hero", float build = 0.5f) {
        SBattleUnit& hero = world.Add(key, true);
        hero.hitPoints = hero.maxHitPoints = 20;
        hero.mana = hero.maxMana = 10;
        hero.face = "face00";
        hero.model = model;
        hero.build = build;
        return hero;
    }
    void Open() {
        screen = new CBattleScreen(&rig.root, services, world);
        rig.root.SetBaseScreen(screen);
        rig.root.Update();
        portraits = screen->GetPortraits();
    }
    // One frame of the given length.
    void Step(float seconds) {
        rig.root.SetFrameSeconds(seconds);
        rig.root.Update();
    }
    // The portrait's slot (layout = pixels here) as RGB bytes.
    std::vector<uint8_t> Slot(int32_t left) { return rig.Rgb(left, 510, left + CPortraitPanel::kSlotWidth, 600); }

    FakeBattleWorld world;
    RandomServices services;
    ScreenRig rig{"portraits"};
    CBattleScreen* screen = nullptr;
    CPortraitPanel* portraits = nullptr;
};

TEST_F(PortraitTest, AHeadModelOfTheBodyAndBuildIsTriedBeforeTheFlatPicture) {
    struct Case {
        const char* model;
        float build;
        const char* head;  // empty: the flat picture
    };
    const Case cases[] = {
        {"hero", 0.5f, "infaherome1face"},
        {"hero", 0.1f, "infaheroth1face"},
        {"hero", 0.9f, "infaherofa1face"},
        // The bodies the demo's heroes wear.
        {"wayfarer", 0.5f, "infawayfarerme1face"},
        {"unhuma", 0.1f, "infaunhumath1face"},
        {"unhufe", 0.9f, "infaunhufefa1face"},
        {"marsh hound", 0.5f, ""},  // a body without heads
        {"", 0.5f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.build));
        world.units.clear();
        world.own.clear();
        Hero(5, c.model, c.build);
        Open();
        ASSERT_EQ(portraits->GetCount(), 1);
        CI3DFigure* face = portraits->GetFace(0);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(portraits->HasFaceModel(0), *c.head != 0);
        EXPECT_EQ(std::string(face->GetName()), c.head);
        if (*c.head) {
            EXPECT_FLOAT_EQ(face->GetScaleX(), 0.3f) << "a single player's slot is wide";
        }
    }
}

TEST_F(PortraitTest, ANewBuildPutsOnItsHeadInThePlaceOfTheOld) {
    Hero(5);
    Open();
    CI3DFigure* before = portraits->GetFace(0);
    const CVector place = before->LocalPosition();
    const float offsetV = before->GetTextureOffsetV();
    CTexture* cell = before->GetTexture();
    world.units[5].build = 0.95f;
    Step(0.0f);
    CI3DFigure* after = portraits->GetFace(0);
    EXPECT_EQ(std::string(after->GetName()), "infaherofa1face");
    EXPECT_EQ(after->LocalPosition(), place);
    EXPECT_FLOAT_EQ(after->GetTextureOffsetV(), offsetV);
    EXPECT_EQ(after->GetTexture(), cell);
}

TEST_F(PortraitTest, ANodAndAHeadShakeTurnTheHeadAndEnd) {
    struct Case {
        int32_t kind;
        CVector axis;
        float length;  // seconds
    };
    const Case cases[] = {
        {CPortraitPanel::kAcknowledge, {1.0f, 0.0f, 0.0f}, 0.2f * kPi},
        {CPortraitPanel::kTalking, {0.0f, 1.0f, 0.0f}, 0.4f * kPi},
    };
    Hero(5);
    Open();
    const CQuaternion rest = Turn(1.0f, 0.0f, 0.0f, kPi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        portraits->StartMotion(5, c.kind, -0.1f);
        Step(0.05f);
        ExpectSameTurn(portraits->GetFaceOrientation(0), rest);  // still waiting
        Step(0.25f);                                              // t = 0.2
        ExpectSameTurn(portraits->GetFaceOrientation(0),
                       CQuaternion::Product(CQuaternion::FromAxisAngle(c.axis, std::sin(1.0f) * kPi / 20.0f), rest));
        Step(c.length);
        EXPECT_EQ(portraits->GetMotion(0), CPortraitPanel::kNoMotion);
        ExpectSameTurn(portraits->GetFaceOrientation(0), rest);
    }
}

TEST_F(PortraitTest, TheSelectedHeadTiltsForwardBySteps) {
    Hero(5);
    Open();
    const CQuaternion rest = Turn(1.0f, 0.0f, 0.0f, kPi);
    const CQuaternion tilted = CQuaternion::Product(Turn(-1.0f, 0.0f, 0.0f, kPi / 14.0f), rest);
    portraits->SetSelectedPose(5, true);
    Step(0.1f);  // a fifth of the way
    ExpectSameTurn(portraits->GetFaceOrientation(0), CQuaternion::Slerp(0.2f, rest, tilted));
    Step(0.5f);  // a long frame: all the way at once
    ExpectSameTurn(portraits->GetFaceOrientation(0), tilted);
}

TEST_F(PortraitTest, AnIdleTurnStartsByChanceOnlyWhileTimeRuns) {
    Hero(5);
    Open();
    // Chance dt / 3: 0.3 s of frame against a draw of 0.05 starts one; its
    // delay, two angles (+pi/24 about y, -pi/24 about x) and the speed 1 + 2 x 0.5.
    services.values = {0x0CCCCCCCu, 0u, 0xFFFFFFFFu, 0u, 0x80000000u};
    Step(0.0f);
    EXPECT_EQ(portraits->GetMotion(0), CPortraitPanel::kNoMotion) << "no time, no turn";
    Step(0.3f);
    ASSERT_EQ(portraits->GetMotion(0), CPortraitPanel::kIdle);
    // Half its length on (t x speed = pi): the whole turn.
    Step(kPi / 2.0f - 0.3f);
    const CQuaternion target = CQuaternion::Product(Turn(1.0f, 0.0f, 0.0f, -kPi / 24.0f),
                                                    Turn(0.0f, 1.0f, 0.0f, kPi / 24.0f));
    ExpectSameTurn(portraits->GetFaceOrientation(0), CQuaternion::Product(target, Turn(1.0f, 0.0f, 0.0f, kPi)));
    Step(kPi / 2.0f + 0.01f);
    EXPECT_EQ(portraits->GetMotion(0), CPortraitPanel::kNoMotion);
}

// The head at the top of a nod and in the selected pose, as a player sees it.
TEST_F(PortraitTest, PicturesOfANodAndOfTheSelectedTilt) {
    Hero(5);
    Open();
    const int32_t left = CPortraitPanel::SlotLeft(0, 1);
    rig.Frame();
    const std::vector<uint8_t> rest = Slot(left);
    portraits->StartMotion(5, CPortraitPanel::kAcknowledge, 0.0f);
    Step(0.1f * kPi);  // sin(5t) = 1: the deepest nod
    rig.Frame();
    const std::vector<uint8_t> nod = Slot(left);
    EXPECT_NE(nod, rest) << "the nod shows";
    testing_support::ExpectPictureMatchesReference(nod, CPortraitPanel::kSlotWidth, 90,
                                                   DM_REFDATA_DIR "/interface/portrait_nod_56x90.ppm",
                                                   "portrait_nod");
    Step(1.0f);  // the nod is over
    portraits->SetSelectedPose(5, true);
    Step(0.5f);
    rig.Frame();
    const std::vector<uint8_t> tilted = Slot(left);
    EXPECT_NE(tilted, rest) << "the tilt shows";
    testing_support::ExpectPictureMatchesReference(tilted, CPortraitPanel::kSlotWidth, 90,
                                                   DM_REFDATA_DIR "/interface/portrait_selected_56x90.ppm",
                                                   "portrait_selected");
}

// The heads of the bodies the demo's heroes wear, each with its face, at the
// widest turn of a head shake: the head stands out of its card.
TEST_F(PortraitTest, PictureOfTheHeroBodiesHeadsTurned) {
    const struct {
        int32_t key;
        const char* model;
        const char* face;
    } heroes[] = {{3, "wayfarer", "face00"}, {5, "unhuma", "facem00"}, {7, "unhufe", "facef00"}};
    for (const auto& h : heroes) Hero(h.key, h.model).face = h.face;
    Open();
    ASSERT_EQ(portraits->GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(portraits->HasFaceModel(i)) << heroes[i].model;
    for (const auto& h : heroes) portraits->StartMotion(h.key, CPortraitPanel::kTalking, 0.0f);
    Step(0.1f * kPi);  // sin(5t) = 1
    rig.Frame();
    const int32_t left = CPortraitPanel::SlotLeft(0, 3);
    const int32_t width = 3 * CPortraitPanel::kSlotWidth;
    testing_support::ExpectPictureMatchesReference(rig.Rgb(left, 510, left + width, 600), width, 90,
                                                   DM_REFDATA_DIR "/interface/portrait_heads_168x90.ppm",
                                                   "portrait_heads");
}

TEST_F(PortraitTest, InMultiplayerThePlayersWhoseHeroesAreElsewhereGetDimmedPortraits) {
    world.multiplayer = true;
    Hero(3);
    Hero(5);
    world.own.clear();
    // Player 1 (local, hero 5) and player 0 (hero 3) in the zone; player 2
    // in the camp; player 4 in the zone with a hero this client does not know.
    world.sessionPlayers = {{0, 0, 3, false, "Ada"}, {1, 0, 5, true, "Bram"}, {2, 2, 9, false, "Cole"},
                            {4, 0, 77, false, "Dara"}};
    world.sessionPlayers[2].face = "face01";
    world.sessionPlayers[2].model = "hero";
    world.sessionPlayers[3].face = "face02";
    world.playerNumbers = {{3, 0}, {5, 1}};
    Open();
    rig.root.Update();
    ASSERT_EQ(portraits->GetCount(), 4);
    // A row of four: the local hero's slot wide, the rest narrow.
    const int32_t lefts[4] = {312, 368, 408, 448};
    const int32_t widths[4] = {56, 40, 40, 40};
    const int32_t numbers[4] = {-1, -1, 2, 4};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(portraits->GetLeft(i), lefts[i]);
        EXPECT_EQ(portraits->GetWidth(i), widths[i]);
        EXPECT_EQ(portraits->IsOtherPlayer(i), i >= 2);
        EXPECT_EQ(portraits->GetPlayerNumber(i), numbers[i]);
        EXPECT_FLOAT_EQ(portraits->GetFace(i)->GetTint()[0], i >= 2 ? 0.5f : 1.0f);
    }
    EXPECT_TRUE(portraits->HasFaceModel(2)) << "the player's stored hero has a head";
    EXPECT_FLOAT_EQ(portraits->GetFace(2)->GetScaleX(), 0.22f) << "a narrow slot's head is smaller";
    EXPECT_FALSE(portraits->HasFaceModel(3));
    for (int32_t i : {2, 3}) {
        const CTextLabel* tip = portraits->GetHitRegions()[size_t(i)]->GetTip();
        ASSERT_NE(tip, nullptr);
        ASSERT_FALSE(tip->GetLines().empty());
        EXPECT_EQ(tip->GetLines().front(), i == 2 ? "Cole" : "Dara");
    }

    // A click on another player's portrait orders nothing and selects nobody.
    const std::vector<uint8_t> sentBefore = Sent(world.link);
    rig.root.OnLButtonDown(1, 420, 550);
    rig.root.OnLButtonUp(0, 420, 550);
    EXPECT_EQ(Sent(world.link), sentBefore);
    EXPECT_FALSE(world.units[3].flags & CBattleScreen::kSelectedFlag);

    // In the kick mode it names that player.
    screen->SetKickBanMode(CBattleScreen::kKickMode);
    rig.root.OnLButtonDown(1, 460, 550);
    EXPECT_EQ(world.sessionCommands, std::vector<std::string>{"4 4"});

    // Player 2 comes into the zone: its portrait becomes its hero's.
    Hero(9);
    world.own.clear();
    world.sessionPlayers[2].status = 0;
    rig.root.Update();
    ASSERT_EQ(portraits->GetCount(), 4);
    EXPECT_FALSE(portraits->IsOtherPlayer(2));
    EXPECT_TRUE(portraits->IsOtherPlayer(3));
}

} // namespace
