// The demo campaign's opening in a headless run of the program (in a child
// process on a copy of the demo data), every step taken by keys and clicks
// posted to the window's message queue: a new game from the main menu leaves
// Fenbridge by the north road for the global map, travels to the warden's
// camp by its mark, where the warden greets the party and tells it the way
// on, talks with the warden and takes his task, which the quest log then
// shows; by the mouse alone it leaves the camp by its track and travels from
// the global map to Reedmarsh, the zone the talk opened, through the quest
// log. The talk's phrases and the global map on the way back are drawn as in
// their references.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/shell.h"
#include "app/world_server_service.h"
#include "screens/briefing_screen.h"
#include "screens/global_map_screen.h"
#include "screens/quest_log_screen.h"
#include "server/client_access.h"
#include "support/first_zone_play.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/animation_database.h"

namespace fs = std::filesystem;

namespace {

using testing_support::SFirstZonePlay;

// The server's unit of a key.
CUnit* ServerUnit(CGameProgram& p, int32_t key) {
    return dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(key));
}

// Each shown actor's animation as it changes, with the phrase it plays in;
// the hero's line says whether its gear is put away.
void NoteActors(CGameProgram& p, CBriefingScreen& briefing, std::ostream& out, std::map<int32_t, std::string>& seen) {
    // Every phrase begins with its speaker's name and ":" on a line.
    size_t phrase = 0;
    for (size_t at = briefing.GetLog().find(":\n"); at != std::string::npos; at = briefing.GetLog().find(":\n", at + 1))
        ++phrase;
    for (const auto& [key, name] : briefing.GetShownActors()) {
        CUnit* unit = ServerUnit(p, key);
        auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
        if (!part) continue;
        std::string now = "still";
        if (part->CurrentAction().kind == CUnitAction::kPlayOnce)
            if (const CAnimationEntry* entry = unit->GetAnimationEntry(part->CurrentAction().second)) now = entry->name;
        if (key == briefing.GetHero() && (unit->GetFlags() & CUnit::kHelmetHidden) != 0) now += " gear away";
        // What the client world draws of it.
        if (CUnit* client = CClientAccess::GetUnit(key))
            if (const CAnimationEntry* entry = client->GetAnimationEntry(client->GetAnimationCodeA()))
                now += std::string(" drawn ") + entry->name;
        if (seen[key] == now) continue;
        seen[key] = now;
        out << "actor " << name << " " << now << " phrase " << phrase << std::endl;
    }
}

TEST(BriefingPlay, ANewGameTalksWithTheWardenAndTravelsTheGlobalMapToReedmarsh) {
    constexpr int kFrames = 2600;
    const testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_briefing_play", {"--headless", "--seed", "1", "--frames", std::to_string(kFrames)},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SFirstZonePlay>();
            play->out.open(folder / "briefing.txt");
            // The hero's line: the camera looks at the hero from the warden's
            // side (the warden sinks out of the shot), Osric stands behind.
            auto heroShot = std::make_shared<int>(-1);
            auto actors = std::make_shared<std::map<int32_t, std::string>>();
            play->onPhrase = [folder, heroShot, actors, out = &play->out](CGameProgram& p, CBriefingScreen& briefing,
                                                                           int frame) {
                NoteActors(p, briefing, *out, *actors);
                if (*heroShot == -2 || briefing.GetLog().find("Hero:") == std::string::npos) return;
                if (*heroShot < 0) *heroShot = frame;
                if (frame < *heroShot + 3) return;
                program_frame::WritePpm(folder / "briefing.ppm", program_frame::RenderSurfacePicture(2));
                *heroShot = -2;
            };
            auto mapShot = std::make_shared<bool>(false);
            // After the talk the player opens the quest log in the camp (J),
            // reads it and closes it (Escape): 0 not yet, 1 asked, 2 read.
            auto campLog = std::make_shared<int>(0);
            const auto poll = [play, folder, mapShot, campLog](CGameProgram& p, int frame) {
                if (play->step == SFirstZonePlay::kLeavingCamp && *campLog < 2) {
                    CScreen* top = p.GetInterface()->Root().GetActiveScreen();
                    // The quest log's tutorial page, the first time it opens.
                    if (CTutorialScreen* page = testing_support::CloseTutorialPage(p, frame, play->tutorialClosed)) {
                        if (play->tutorialClosed == frame)
                            play->out << "tutorial " << page->GetTitle() << " " << page->GetPageCount() << std::endl;
                        return;
                    }
                    if (*campLog == 0 && dynamic_cast<CBriefingScreen*>(top) && frame >= play->since + 5) {
                        testing_support::Press(p, 'J', 36);
                        *campLog = 1;
                    } else if (auto* log = dynamic_cast<CQuestLogScreen*>(top); log && *campLog == 1) {
                        play->out << "camp quest log " << log->GetZone() << " quests";
                        for (const std::string& quest : log->GetQuests()) play->out << " " << quest;
                        const int32_t selected = log->GetSelectedQuest();
                        play->out << " selected "
                                  << (selected >= 0 ? log->GetQuests()[static_cast<size_t>(selected)] : "none")
                                  << " places " << log->GetPlaces().size() << std::endl;
                        testing_support::Press(p, platform::VK_ESCAPE, 1);
                        *campLog = 2;
                        play->since = frame;
                    }
                    return;
                }
                // The map as the party comes back to it, before the click.
                if (play->step == SFirstZonePlay::kMapToReedmarsh && !*mapShot &&
                    dynamic_cast<CGlobalMapScreen*>(p.GetInterface()->Root().GetActiveScreen()) &&
                    frame >= play->since + 20) {
                    program_frame::WritePpm(folder / "global_map.ppm", program_frame::RenderSurfacePicture(2));
                    *mapShot = true;
                }
                // After the talk the hero's gear is shown again.
                if (play->step == SFirstZonePlay::kLeavingCamp && play->since + 1 == frame) {
                    CUnit* hero = ServerUnit(p, MakeNameId("hero"));
                    play->out << "hero gear " << (hero && (hero->GetFlags() & CUnit::kHelmetHidden) ? "away" : "shown")
                              << std::endl;
                }
                play->Poll(p, frame);
                // Arrived, with both pictures taken: the play is over.
                if (play->step == SFirstZonePlay::kArrived && *mapShot && frame == play->since + 20)
                    p.GetShell()->RequestQuit(0);
            };
            for (int frame = 1; frame < kFrames; ++frame)
                program.ScheduleAction(frame, [poll, frame](CGameProgram& p) { poll(p, frame); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    std::ifstream in(run.folder / "briefing.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("zone gz1g\nleave asked\n"), std::string::npos);
    // Before the talk Fenbridge, where the party stands, is known and
    // Reedmarsh is not; the camp's mark shows.
    EXPECT_NE(text.find("map zones gz1g=2 Reedmarsh=0 briefings FenBriefing\n"), std::string::npos);
    // The warden greets the party as it arrives, once, and tells it the way
    // on; then his talks are offered.
    const size_t greeting = text.find("greeting ");
    ASSERT_NE(greeting, std::string::npos);
    EXPECT_NE(text.find("Aldric:\n", greeting), std::string::npos);
    EXPECT_NE(text.find(" Well met", greeting), std::string::npos);
    EXPECT_NE(text.find("take the track north"), std::string::npos);
    EXPECT_NE(text.find("greeted\n"), std::string::npos);
    EXPECT_NE(text.find("camp FenBriefing talk 1\n"), std::string::npos);
    EXPECT_NE(text.find("topics b_warden_hounds b_warden_fen goodbye\n"), std::string::npos);
    // The actors walk the few steps to their places, turn to each other and
    // the talk begins: within five seconds of game time (ticks of 55 ms),
    // not at the walkers' 30-second limit.
    const size_t staging = text.find("staging ticks ");
    ASSERT_NE(staging, std::string::npos);
    const int ticks = std::stoi(text.substr(staging + 14));
    EXPECT_GE(ticks, 0);
    EXPECT_LE(ticks * 55, 5000) << ticks << " ticks";
    // Each speaker gestures and, its gesture done, stands at ease within its
    // line; the listeners stand at ease; the client world draws what the
    // server plays; the hero's gear is put away for the talk and shown again
    // after it.
    EXPECT_NE(text.find("actor osric idle drawn idle phrase 1\n"), std::string::npos);
    EXPECT_NE(text.find("actor Hero talk gear away drawn talk phrase 2\n"
                        "actor Hero idle gear away drawn idle phrase 2\n"),
              std::string::npos);
    EXPECT_NE(text.find("actor osric talk drawn talk phrase 3\nactor osric idle drawn idle phrase 3\n"),
              std::string::npos);
    EXPECT_NE(text.find("actor warden talk drawn talk phrase 4\nactor warden idle drawn idle phrase 4\n"),
              std::string::npos);
    EXPECT_NE(text.find("hero gear shown\n"), std::string::npos);
    // The rewards close the talk's log: experience, money, the salve flask
    // by its item line, the quest.
    EXPECT_NE(text.find("Experience: 30\n"), std::string::npos);
    EXPECT_NE(text.find("Received: Salve flask (potion)\n"), std::string::npos);
    EXPECT_NE(text.find("Hounds in the Reeds"), std::string::npos);
    // The talk is completed: it is not offered again, its task is taken and
    // the zones are known.
    EXPECT_NE(text.find("done talk 2 quest 1 zone 2\n"), std::string::npos);
    EXPECT_NE(text.find("hunt tasks 1 1\n"), std::string::npos) << "the hunt's tasks come with it";
    // The quest log opened in the camp shows the quest just given, in the
    // zone where it is done, with its places on that zone's map.
    EXPECT_NE(text.find("camp quest log Reedmarsh quests q_hounds selected q_hounds places 2\n"), std::string::npos);
    // A newcomer meets the pages of the first zone, of the map and of the
    // quest log that chooses the way, each once.
    for (const char* page : {"tutorial Fenbridge 5\n", "tutorial The map of the region 3\n", "tutorial The quest log 2\n"})
        EXPECT_NE(text.find(page), std::string::npos) << page;
    EXPECT_NE(text.find("map again zones gz1g=2 Reedmarsh=2 date "), std::string::npos);
    // After the talk the pointer over the track shows the way out, and a
    // click there takes the party to the global map.
    EXPECT_NE(text.find("exit cursor 15\n"), std::string::npos);
    // The quest log opened from Reedmarsh's mark offers its one exit; the
    // route from the camp passes the region's edge, whose road takes no time.
    EXPECT_NE(text.find("quest log Reedmarsh exit 0 0=1/0 gtime "), std::string::npos);
    EXPECT_NE(text.find("arrived Reedmarsh"), std::string::npos);
    // The global map saved the game on the party's arrival.
    EXPECT_TRUE(fs::exists(run.folder / "saves" / "saveb"));

    const program_frame::SPicture talk = program_frame::ReadPpm(run.folder / "briefing.ppm");
    ASSERT_FALSE(talk.rgb.empty()) << "the talk was not drawn";
    testing_support::ExpectPictureMatchesReference(talk.rgb, talk.width, talk.height,
                                                   DM_REFDATA_DIR "/interface/briefing_hero_400x300.ppm", "briefing");
    // The map as the party comes back to it: the date panel, the island
    // with the zones' marks, the clouds and the Camp and turn buttons.
    const program_frame::SPicture map = program_frame::ReadPpm(run.folder / "global_map.ppm");
    ASSERT_FALSE(map.rgb.empty()) << "the global map was not drawn";
    testing_support::ExpectPictureMatchesReference(map.rgb, map.width, map.height,
                                                   DM_REFDATA_DIR "/interface/global_map_400x300.ppm", "global_map");
}

} // namespace
