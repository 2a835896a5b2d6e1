// The demo zone as the software renderer draws it from fixed camera poses of
// a headless new game (fixed seed, fixed hours): the meadow of the party's
// start from above, the stream seen from its bank, the raiders' camp fire at
// dusk, the camp at night, where the party has walked into a fight, its
// fire lighting the ground around it, and the causeway over the stream. Each
// picture matches its reference in tests/data/zone (halved to 400 x 300).
// Then the raiders' hound and a raider struck down, lying where they fell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/program_frame.h"

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "rpg/hit_info.h"
#include "screens/battle_display.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/animation_database.h"

namespace fs = std::filesystem;

namespace {

struct SPose {
    const char* name;
    int frame;
    float hour;
    // The hour is set (and stopped) at this frame: the ground takes some
    // ticks to be lit anew after a large change of hour.
    int hourFrame;
    // The eye and the point it looks at stand this high over the ground
    // below them.
    CVector from;
    CVector to;
};

const SPose kPoses[] = {
    {"overview", 70, 12.0f, 35, CVector(40.0f, 10.0f, 40.0f), CVector(70.0f, 50.0f, 0.0f)},
    {"by_the_water", 100, 16.0f, 71, CVector(100.0f, 34.0f, 2.0f), CVector(116.0f, 62.0f, 0.0f)},
    // Dusk at the raiders' camp fire: its flames and the smoke rising off them.
    {"camp_fire", 140, 20.5f, 101, CVector(88.5f, 82.0f, 1.5f), CVector(92.0f, 86.0f, 1.0f)},
    // The hero has walked into the camp; a raider and he trade blows by the
    // torch, their wounds bleed onto the ground and float up as numbers.
    {"fight_at_night", 260, 23.0f, 220, CVector(82.0f, 72.0f, 4.0f), CVector(90.5f, 78.0f, 0.0f)},
    // The camp fire at night from above: its light falls on the ground
    // around it.
    {"torch_at_night", 270, 23.0f, 261, CVector(92.0f, 79.0f, 7.0f), CVector(92.0f, 86.0f, 0.0f)},
    // The stone causeway over the stream at midday: dry stone between the
    // water upstream and downstream, whatever the waves do.
    {"causeway", 310, 13.0f, 271, CVector(98.0f, 48.0f, 9.0f), CVector(111.0f, 61.0f, 0.0f)},
};

TEST(ZonePictures, TheDemoZoneFromItsPosesMatchesItsReferences) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_zone_pictures", std::end(kPoses)[-1].frame,
        [](CGameProgram& program, const fs::path& folder) {
            for (const SPose& pose : kPoses) {
                program.ScheduleAction(pose.hourFrame, [&pose](CGameProgram& p) {
                    p.GetWorldClient()->Client().SetTime(pose.hour, 0.0f);
                });
                program.ScheduleAction(pose.frame, [folder, &pose](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    const CVector eye(pose.from.x, pose.from.y,
                                      pose.from.z + client.GetGroundHeight(pose.from.x, pose.from.y));
                    const CVector at(pose.to.x, pose.to.y, pose.to.z + client.GetGroundHeight(pose.to.x, pose.to.y));
                    p.GetCamera()->Camera().LookFrom(eye, at);
                    // The world alone: the screens over it are tested by their own pictures.
                    for (int i = 0; i < 2; ++i) p.GetInterface()->Root().GetWorld().DrawWorld();
                    program_frame::WritePpm(folder / (std::string(pose.name) + ".ppm"),
                                         program_frame::RenderSurfacePicture(2));
                });
            }
        },
        {"--console", "100", "move 90 78"});
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    for (const SPose& pose : kPoses) {
        const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / (std::string(pose.name) + ".ppm"));
        ASSERT_FALSE(picture.rgb.empty()) << pose.name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(
            picture.rgb, picture.width, picture.height, std::string(DM_REFDATA_DIR "/zone/") + pose.name + "_400x300.ppm",
            std::string("zone_") + pose.name);
    }
}

// The raiders' hound and a raider by their camp fire, struck down by the
// hero's hand as soon as the hero sees them on the way to the camp (a
// killing blow from where the hero stands): each falls as its body does
// (the hound rolls onto its side, the raider goes down by the side the blow
// came from) and lies on the ground when the fall is over, the fall's last
// frame held on the client as on the server.
struct SFallen {
    const char* name;
    int32_t key;
    // The eye, from the body on the ground.
    CVector eye;
};
// The hound, low and lying on its side, is seen from above, its legs
// stretched out beside it; the raider from the side, at a man's height.
const SFallen kFallen[] = {{"fallen_hound", 102, CVector(1.2f, -1.6f, 2.6f)},
                           {"fallen_raider", 101, CVector(3.0f, -3.6f, 2.6f)}};
// Ticks the bodies lie before they are photographed: longer than any fall.
constexpr int kLying = 40;
// The play ends on its last step, once both bodies are photographed; this
// only ends a play that never gets there.
constexpr int kFallenFrames = 2000;

struct SFallenPlay {
    int struck[2] = {-1, -1};
    bool shot = false;
    std::ofstream out;

    void Poll(CGameProgram& p, int frame, const fs::path& folder) {
        // Midday, and the clock stopped, for the ground to be lit alike.
        if (frame == 2) p.GetWorldClient()->Client().SetTime(12.0f, 0.0f);
        if (shot) return;
        CWorldServer& server = p.GetWorldServer()->Server();
        auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
        CUnit* hero = display && !display->GetOwnUnits().empty()
                          ? dynamic_cast<CUnit*>(server.GetObjectByKey(display->GetOwnUnits().front()))
                          : nullptr;
        if (!hero) return;
        for (size_t i = 0; i < std::size(kFallen); ++i) {
            if (struck[i] >= 0 || !CClientAccess::GetUnit(kFallen[i].key)) continue;
            auto* unit = dynamic_cast<CUnit*>(server.GetObjectByKey(kFallen[i].key));
            auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
            CHitInfo lethal;
            out << kFallen[i].name << " struck " << (part && part->TakeHit(lethal, hero, hero) == 1) << "\n";
            struck[i] = frame;
        }
        if (struck[0] < 0 || struck[1] < 0 || frame < std::max(struck[0], struck[1]) + kLying) return;
        shot = true;
        CWorldClient& client = p.GetWorldClient()->Client();
        for (const SFallen& fallen : kFallen) {
            CUnit* unit = CClientAccess::GetUnit(fallen.key);
            if (!unit) {
                out << fallen.name << " gone\n";
                continue;
            }
            // What the body's figure plays: the fall, held at its end.
            const IAnimationSystem* animation = unit->GetAnimationSystem();
            const CAnimationEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
            out << fallen.name << " dead " << unit->IsDead() << " plays "
                << (entry ? std::string(entry->name) : std::string("nothing")) << " kind "
                << (entry ? CAnimationEntry::Kind(entry->key) : 0u) << " held "
                << (entry && animation->GetTime() == static_cast<float>(entry->frames)) << "\n";
            const CVector at = unit->Position();
            const float ground = client.GetGroundHeight(at.x, at.y);
            p.GetCamera()->Camera().LookFrom(CVector(at.x, at.y, ground) + fallen.eye,
                                             CVector(at.x, at.y, ground + 0.2f));
            for (int i = 0; i < 2; ++i) p.GetInterface()->Root().GetWorld().DrawWorld();
            program_frame::WritePpm(folder / (std::string(fallen.name) + ".ppm"), program_frame::RenderSurfacePicture(2));
        }
        out << "done\n";
        out.flush();
        p.GetShell()->RequestQuit(0);
    }
};

TEST(ZonePictures, TheFallenHoundAndRaiderLieWhereTheyFell) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_fallen_pictures", kFallenFrames,
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SFallenPlay>();
            play->out.open(folder / "fallen.txt");
            for (int frame = 2; frame <= kFallenFrames; ++frame)
                program.ScheduleAction(frame, [play, frame, folder](CGameProgram& p) { play->Poll(p, frame, folder); });
        },
        {"--console", "80", "move 90 78"});
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "fallen.txt");
    const std::string fallen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(fallen);
    ASSERT_NE(fallen.find("done\n"), std::string::npos) << "the play never reached its last step";
    EXPECT_NE(fallen.find("fallen_hound struck 1\n"), std::string::npos);
    EXPECT_NE(fallen.find("fallen_raider struck 1\n"), std::string::npos);
    EXPECT_NE(fallen.find("fallen_hound dead 1 plays death kind 7 held 1\n"), std::string::npos);
    const size_t raider = fallen.find("fallen_raider dead 1 plays fall");
    EXPECT_NE(raider, std::string::npos);
    EXPECT_NE(fallen.find(" kind 7 held 1\n", raider), std::string::npos);
    for (const SFallen& f : kFallen) {
        const program_frame::SPicture picture = program_frame::ReadPpm(run.folder / (std::string(f.name) + ".ppm"));
        ASSERT_FALSE(picture.rgb.empty()) << f.name << " was not drawn";
        testing_support::ExpectPictureMatchesReference(picture.rgb, picture.width, picture.height,
                                                       std::string(DM_REFDATA_DIR "/zone/") + f.name + "_400x300.ppm",
                                                       std::string("zone_") + f.name);
    }
}

} // namespace

