#pragma once
// Plays the demo campaign's opening in a headless run of the program, with
// keys and clicks posted to the window's message queue as a player's would
// arrive: New Game in the main menu, the easy difficulty, the intro movie
// ended by Space; out of Fenbridge by its north road to the global map; the
// warden's camp by its mark, where the warden's greeting plays by itself and
// clicks read it; a click on the warden, his first topic, Space through the
// phrases and the rewards; out of the camp by the mouse alone: the pointer
// over the track shows the way out, and a click there walks the party off;
// on the global map Reedmarsh's mark opens the quest log on its exit, and its
// travel button takes the party there. Each step writes a line of what it
// saw into the play's file.
//
// A test schedules `Poll` on every frame (`ScheduleFirstZonePlay`); `OnPhrase`
// sees every frame of the talk's phrases, for pictures. A longer play can go
// on from `kArrived`, the party standing in Reedmarsh.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/window_shell_platform.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/global_map_screen.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "screens/quest_log_screen.h"
#include "screens/tutorial_screen.h"
#include "server/client_access.h"
#include "support/movie_skip.h"
#include "support/tutorial_pages.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/map_object.h"
#include "world/zone_list.h"

namespace testing_support {

struct SFirstZonePlay {
    enum EStep {
        kMenu,
        kDifficulty,
        kFenbridge,
        kLeavingFenbridge,
        kMapToCamp,
        kGreeting,
        kCamp,
        kTopics,
        kPhrases,
        kTalkDone,
        kLeavingCamp,
        kWalkingOut,
        kMapToReedmarsh,
        kQuestLog,
        kTravelling,
        kArrived,
    };
    static constexpr uint32_t kEnterScan = 28;
    static constexpr uint32_t kSpaceScan = 57;
    // The pointer's shape over ground that leads out of the zone.
    static constexpr int32_t kExitCursor = 15;

    int step = kMenu;
    int since = 0;
    // The frame of the last Escape given to a tutorial page.
    int tutorialClosed = -100;
    // The length of the talk's log when its latest phrase showed.
    size_t shownLog = 0;
    // The window point of the camp's way out.
    int32_t exitX = 0, exitY = 0;
    // The world server's tick when the topic was chosen (-1: not yet), and
    // whether the first phrase has been seen.
    int32_t topicTick = -1;
    bool phrasesBegun = false;
    std::ofstream out;
    std::function<void(CGameProgram&, CBriefingScreen&, int frame)> onPhrase;

    // Skips the intro movie the answer starts (a Space pressed while it
    // plays: Space is the zone's pause key).
    CMovieSkipper skipper;

    void Next(int frame) {
        since = frame;
        ++step;
    }

    static std::string ZoneName(CGameProgram& p) { return p.GetWorldServer()->Server().GetZoneName(); }

    // Whether a layout point lies under one of the battle display's panels
    // along the top of the screen (the unit panel, the message log and the
    // minimap), where a click does not reach the ground.
    static bool UnderTopPanels(int32_t x, int32_t y) {
        return y < 105 || (x < 190 && y < 225) || (x > 610 && y < 170);
    }

    // A window point of the view whose ground lies in the zone's exit `index`
    // (-1: none on the screen).
    static bool FindExitPoint(CGameProgram& p, int32_t index, int32_t& sx, int32_t& sy) {
        CWorldClient& client = p.GetWorldClient()->Client();
        if (!client.HasScreenTransform()) return false;
        for (int32_t y = 100; y <= 400; y += 6)
            for (int32_t x = 60; x <= 740; x += 6) {
                if (UnderTopPanels(x, y)) continue;
                int32_t wx = x, wy = y;
                p.GetInterface()->Root().ScalePoint(wx, wy);
                const CVector ground = client.ScreenToTerrain(wx, wy);
                int32_t exit = -1;
                if (!client.FindZoneExit(ground.x, ground.y, &exit) || exit != index) continue;
                sx = wx;
                sy = wy;
                return true;
            }
        return false;
    }

    // Clicks the ground of the view nearest the middle of the zone's exit
    // `index`, outside every exit, in the middle of the screen where no
    // panel lies over the view: the hero walks toward it.
    static void WalkTowardExit(CGameProgram& p, int32_t index) {
        CWorldClient& client = p.GetWorldClient()->Client();
        const SZoneRecord* zone = g_ZoneList.FindZone(ZoneName(p));
        if (!zone || index >= static_cast<int32_t>(zone->exits.size()) || !client.HasScreenTransform()) return;
        const float* area = zone->exits[static_cast<size_t>(index)].removeArea;
        const float cx = (area[0] + area[2]) * 0.5f, cy = (area[1] + area[3]) * 0.5f;
        int32_t bestX = -1, bestY = -1;
        float best = 0.0f;
        for (int32_t y = 150; y <= 450; y += 10)
            for (int32_t x = 200; x <= 600; x += 10) {
                int32_t wx = x, wy = y;
                p.GetInterface()->Root().ScalePoint(wx, wy);
                const CVector ground = client.ScreenToTerrain(wx, wy);
                if (client.FindZoneExit(ground.x, ground.y, nullptr)) continue;
                const float d = std::hypot(ground.x - cx, ground.y - cy);
                if (bestX < 0 || d < best) {
                    best = d;
                    bestX = wx;
                    bestY = wy;
                }
            }
        if (bestX >= 0) ClickScreen(p, bestX, bestY);
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        auto* map = dynamic_cast<CGlobalMapScreen*>(top);
        auto* briefing = dynamic_cast<CBriefingScreen*>(top);
        auto* zone = dynamic_cast<CBattleScreen*>(top);
        // A tutorial page shown unasked is closed as a player closes it.
        if (step >= kFenbridge) {
            if (CTutorialScreen* tutorial = CloseTutorialPage(p, frame, tutorialClosed)) {
                if (tutorialClosed == frame)
                    out << "tutorial " << tutorial->GetTitle() << " " << tutorial->GetPageCount() << std::endl;
                return;
            }
        }
        switch (step) {
        case kMenu:
            // Input counts once the main loop runs (its first frames).
            if (!dynamic_cast<CMainMenuScreen*>(top) || frame < 10) return;
            Click(p, 400, 200);  // New Game
            Next(frame);
            return;
        case kDifficulty:
            if (!ChooseGentleDifficulty(p)) return;
            skipper.Arm();
            Next(frame);
            return;
        case kFenbridge: {
            // The movie is over once the zone shows.
            if (zone) skipper.Disarm();
            if (!zone || zone->GetOwnUnits().empty() || frame < since + 40) return;
            int32_t x = 0, y = 0;
            if (!FindExitPoint(p, 0, x, y)) {
                // The road's end lies beyond the view: walk toward it first.
                WalkTowardExit(p, 0);
                since = frame;
                return;
            }
            out << "zone " << ZoneName(p) << std::endl;
            // The party walks to the north road and is asked whether to leave.
            ClickScreen(p, x, y);
            Next(frame);
            return;
        }
        case kLeavingFenbridge:
            if (dynamic_cast<CMessageBox*>(top)) {
                out << "leave asked" << std::endl;
                Press(p, platform::VK_RETURN, kEnterScan);
                Next(frame);
            }
            return;
        case kMapToCamp: {
            if (!map || frame < since + 20) return;
            out << "map zones";
            for (const auto& mark : map->GetZoneMarks()) out << " " << mark.name << "=" << mark.state;
            out << " briefings";
            for (const auto& mark : map->GetBriefingMarks()) out << " " << mark.name;
            out << std::endl;
            if (map->GetBriefingMarks().empty() || map->GetHitRegions().size() < 4) return;
            const platform::Rect& r = map->GetHitRegions()[3]->GetRect();
            Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            Next(frame);
            return;
        }
        case kGreeting:
            // The warden greets the party as it arrives; a click reads on,
            // and one more ends the talk.
            if (!briefing) return;
            if (briefing->GetMode() == CBriefingScreen::kPhrases || briefing->GetMode() == CBriefingScreen::kClosing) {
                if (frame < since + 10) return;
                if (briefing->GetMode() == CBriefingScreen::kClosing)
                    out << "greeting " << briefing->GetLog() << std::endl;
                Click(p, 400, 300);
                since = frame;
                return;
            }
            if (briefing->GetMode() != CBriefingScreen::kFree || CClientAccess::GetVar("b.FenBriefing.b_warden_greeting") != 2.0f)
                return;
            out << "greeted" << std::endl;
            Next(frame);
            return;
        case kCamp: {
            if (!briefing || briefing->GetHero() < 0 || frame < since + 30) return;
            // The warden where he is drawn.
            CUnit* warden = CClientAccess::GetUnit(MakeNameId("warden"));
            if (!warden) return;
            // A warden busy with something else (resting a while as he
            // looks about his camp) does not talk: the player clicks him
            // when he stands idle.
            auto* server = dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(MakeNameId("warden")));
            auto* part = server ? dynamic_cast<CUnitServer*>(server->GetUnitSpecific()) : nullptr;
            if (part && part->CurrentAction().kind != CUnitAction::kNone &&
                part->CurrentAction().kind != CUnitAction::kStand)
                return;
            const platform::Rect r = warden->ScreenRect();
            if (r.right <= r.left) return;
            out << "camp " << ZoneName(p) << " talk " << CClientAccess::GetVar("b.warden.b_warden_hounds") << std::endl;
            ClickScreen(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            Next(frame);
            return;
        }
        case kTopics:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kTopics) return;
            out << "topics";
            for (const std::string& topic : briefing->GetTopics()) out << " " << topic;
            out << std::endl;
            Click(p, 390, 452);  // the first row
            topicTick = p.GetWorldServer()->Server().GetTick();
            Next(frame);
            return;
        case kPhrases:
            // Space through the phrases, each read for ten frames from when
            // it shows, and once more to end the talk. The first phrase shows
            // only once the actors have walked to their places after the
            // topic was chosen, which takes as long as their walk.
            if (!briefing) return;
            if (briefing->GetMode() == CBriefingScreen::kPhrases) {
                // How long the actors took to take their places, in ticks
                // of the world server.
                if (!phrasesBegun) {
                    phrasesBegun = true;
                    out << "staging ticks " << p.GetWorldServer()->Server().GetTick() - topicTick << std::endl;
                }
                if (briefing->GetLog().size() != shownLog) {
                    shownLog = briefing->GetLog().size();
                    since = frame;
                }
                if (onPhrase) onPhrase(p, *briefing, frame);
                if (frame >= since + 10) {
                    Press(p, platform::VK_SPACE, kSpaceScan);
                    since = frame;
                }
                return;
            }
            if (briefing->GetMode() != CBriefingScreen::kClosing) return;
            out << "log " << briefing->GetLog() << std::endl;
            Press(p, platform::VK_SPACE, kSpaceScan);
            Next(frame);
            return;
        case kTalkDone:
            if (!briefing || briefing->GetMode() != CBriefingScreen::kFree || frame < since + 5) return;
            out << "done talk " << CClientAccess::GetVar("b.warden.b_warden_hounds") << " quest "
                << CClientAccess::GetVar("q.Reedmarsh.q_hounds") << " zone "
                << CClientAccess::GetVar("z.Reedmarsh") << std::endl;
            // The quest log shows the hunt's tasks by their variables.
            out << "hunt tasks " << CClientAccess::GetVar("q.Reedmarsh.q_hounds.1") << " "
                << CClientAccess::GetVar("q.Reedmarsh.q_hounds.2") << std::endl;
            Next(frame);
            return;
        case kLeavingCamp: {
            // The pointer over the camp's northern track, where it shows the
            // way out: the hero walks there and the party leaves once it
            // stands on it, with no question asked.
            if (!briefing || frame < since + 20) return;
            int32_t x = 0, y = 0;
            if (!FindExitPoint(p, 0, x, y)) {
                // The track lies beyond the view: walk toward it first.
                WalkTowardExit(p, 0);
                since = frame;
                return;
            }
            // The headless window's pointer stands where it is put; the
            // screen hovers what lies under it every frame.
            platform::SetCursorPos(x, y);
            Post(p, platform::WM_MOUSEMOVE, 0, platform::MakePointParam(x, y));
            exitX = x;
            exitY = y;
            Next(frame);
            return;
        }
        case kWalkingOut:
            if (frame == since + 2 && briefing) {
                out << "exit cursor " << GetMouseCursor().GetShapeIndex() << std::endl;
                ClickScreen(p, exitX, exitY);
            }
            if (frame > since + 2 && map) Next(frame);
            return;
        case kMapToReedmarsh: {
            if (!map || frame < since + 20) return;
            out << "map again zones";
            for (const auto& mark : map->GetZoneMarks()) out << " " << mark.name << "=" << mark.state;
            out << " date " << map->GetDate() << std::endl;
            // Reedmarsh's mark: a point of the window the pick image gives it.
            const auto& marks = map->GetZoneMarks();
            const auto reed = std::find_if(marks.begin(), marks.end(), [](const auto& m) { return m.name == "Reedmarsh"; });
            if (reed == marks.end()) return;
            const auto index = static_cast<int32_t>(reed - marks.begin());
            for (int32_t y = 100; y < 500; y += 4)
                for (int32_t x = 100; x < 700; x += 4) {
                    int32_t sx = x, sy = y;
                    p.GetInterface()->Root().ScalePoint(sx, sy);
                    if (map->PickZone(sx, sy) != index) continue;
                    Click(p, x, y);
                    Next(frame);
                    return;
                }
            return;
        }
        case kQuestLog: {
            auto* log = dynamic_cast<CQuestLogScreen*>(top);
            if (!log) return;
            out << "quest log " << log->GetZone() << " exit " << log->GetSelectedExit();
            for (const auto& exit : log->GetExits()) out << " " << exit.index << "=" << exit.available << "/" << exit.hours;
            out << " gtime " << CClientAccess::GetVar("gtime") << std::endl;
            // The travel button.
            Click(p, 200, 560);
            Next(frame);
            return;
        }
        case kTravelling:
            if (!zone || zone->GetOwnUnits().empty() || ZoneName(p) != "Reedmarsh") return;
            out << "arrived " << ZoneName(p) << " gtime " << CClientAccess::GetVar("gtime") << std::endl;
            Next(frame);
            return;
        default:
            return;
        }
    }
};

// Polls the play on every frame up to `frames`.
inline void ScheduleFirstZonePlay(CGameProgram& program, const std::shared_ptr<SFirstZonePlay>& play, int frames) {
    for (int frame = 1; frame < frames; ++frame)
        program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
}

} // namespace testing_support
