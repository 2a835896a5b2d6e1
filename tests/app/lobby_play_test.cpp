// A multiplayer game between two runs of the real program, headless, on this
// machine, reached as a player reaches it: each run goes from the main menu
// into hero management, creates a hero and goes on to the connection screen.
// One hosts the demo arena with a password; the other finds it in its server
// list (the local network query), picks it and joins with the password. Both
// meet in the game's map zone, where each sees the other in its party panel:
// they offer each other an exchange, the host puts the spell its new hero
// could not use yet into its offer, both accept, and the spell changes hands
// once. The host talks with the elder of the heath, whose talk hands it the
// game's quest and with it the arena as the game's zone; then each walks out
// through the map zone's exit into the arena (the guest's opens once the host
// is there), both heroes stand in both worlds, each battle display leads with
// its own hero and shows the other's, and each hero walks to the cairn and
// fights its wardens. Every step is synthetic mouse and key input through the
// headless window.
// The session port is fixed: ctest runs one such test at a time
// (tests/app/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "client/world_client.h"
#include "net/client_session.h"
#include "net/net_sessions.h"
#include "party/party.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/unit_database.h"
#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/camp_strips.h"
#include "screens/connection_screen.h"
#include "screens/exchange_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/main_menu.h"
#include "screens/message_box.h"
#include "screens/party_panel.h"
#include "screens/portrait_panel.h"
#include "server/client_access.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "world/game_state_vars.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;
using testing_support::ClickScreen;
using testing_support::Post;
using testing_support::Press;

// Each run ends once both have fought in the arena; a run that waits for
// something that never comes is stopped at the play's time limit.
constexpr int kLobbyFrameMs = 10;
constexpr int kLobbyFrames = testing_support::MeetingPlayFrames(kLobbyFrameMs);
constexpr const char* kPassword = "heath7";
constexpr uint32_t kReturnScan = 28;
constexpr uint32_t kLobbySpaceScan = 57;
// The spell a new hero of the first male appearance cannot cast yet: it waits
// in the party's pack.
constexpr const char* kTraded = "Fire Ball";

// The centre of a hit region of a screen, clicked.
void ClickRegion(CGameProgram& p, const CWidget& widget, size_t region) {
    const platform::Rect r = widget.GetHitRegions()[region]->GetRect();
    Click(p, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void Type(CGameProgram& p, const std::string& text) {
    for (const char c : text) Post(p, platform::WM_CHAR, static_cast<uint8_t>(c), platform::MakeKeyData(0, false, false));
}

// The names of the units the run's client world holds, sorted.
std::set<std::string> UnitNames(CGameProgram& p) {
    std::set<std::string> names;
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (auto* unit = dynamic_cast<CUnit*>(object)) {
            const std::string name = unit->GetName();
            if (!name.empty()) names.insert(name);
        }
    return names;
}

// How many of the traded spell the party holds in its pack.
int TradedCount(const CParty* party) {
    int count = 0;
    if (party)
        for (const CItem* item : party->Inventory()) {
            const CSpellPrototype* prototype = item && item->GetSpell() ? item->GetSpell()->GetPrototype() : nullptr;
            if (prototype && prototype->name == kTraded) count += item->GetCount();
        }
    return count;
}

// The traded spell in the party strip of the exchange screen, clicked where
// the strip shows it; false when the strip does not show it.
bool ClickTraded(CGameProgram& p, CExchangeScreen& screen) {
    CInventoryPanel* strip = screen.GetPartyStrip();
    if (!strip) return false;
    for (int32_t y = 300; y < 600; y += 4)
        for (int32_t x = 0; x < 800; x += 4) {
            int32_t help = 0;
            const CItem* item = strip->HitTest(x, y, help);
            const CSpellPrototype* prototype = item && item->GetSpell() ? item->GetSpell()->GetPrototype() : nullptr;
            if (prototype && prototype->name == kTraded) {
                Click(p, x, y);
                return true;
            }
        }
    return false;
}

// A click on a world point where the camera shows it; false when it is off
// the screen. What was clicked where goes into seen.
bool ClickWorld(CGameProgram& p, const CVector& at, std::string& seen) {
    const CMatrix toScreen = p.GetWorldClient()->Client().GetWorldToScreen();
    const auto row = [&](int i) {
        return toScreen.m[i][0] * at.x + toScreen.m[i][1] * at.y + toScreen.m[i][2] * at.z + toScreen.m[i][3];
    };
    const float w = row(3);
    const int32_t x = w > 0.0f ? static_cast<int32_t>(row(0) / w) : -1, y = w > 0.0f ? static_cast<int32_t>(row(1) / w) : -1;
    seen = std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.z) + " shown at " +
           std::to_string(x) + " " + std::to_string(y);
    int32_t width = 800, height = 600;
    p.GetInterface()->Root().ScalePoint(width, height);
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    ClickScreen(p, x, y);
    return true;
}

// A click on the ground in the middle of the map zone's exit. Where the
// talk left the hero the exit may be off the screen: the click then goes
// to the nearest point on the way there that the screen shows, as a player
// walks toward what they cannot see yet.
bool ClickExit(CGameProgram& p, std::string& seen) {
    CWorldClient& client = p.GetWorldClient()->Client();
    const CVector exit = client.GetExitCentre(0);
    CVector from = exit;
    const std::vector<int32_t> own = client.GetOwnUnits();
    std::string hero = "no hero";
    for (CMapObject* object : client.GetObjects())
        if (!own.empty() && object->GetKey() == own.front()) {
            from = object->Position();
            hero = "hero at " + std::to_string(from.x) + " " + std::to_string(from.y);
        }
    bool shown = false;
    for (const float part : {1.0f, 0.75f, 0.5f, 0.25f}) {
        CVector at = from + (exit - from) * part;
        at.z = from.z;
        shown = ClickWorld(p, at, seen);
        if (shown) break;
    }
    seen = "exit at " + seen + ", " + hero + ", exit 0 to " + CClientAccess::LookupName(0);
    return shown;
}

// The name of a unit of the run's client world ("?" when there is none).
std::string NameOf(CGameProgram& p, int32_t key) {
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (object->GetKey() == key)
            if (auto* unit = dynamic_cast<CUnit*>(object)) return unit->GetName();
    return "?";
}

// The session's players as this run's client session holds them (name,
// stage, hero's unit key) and the keys of the local party's members, for a
// failure's trace.
std::string SessionTrace(CGameProgram& p) {
    std::string line = "session";
    if (const auto* session = dynamic_cast<const CClientSession*>(NetSessions().client.Get()))
        for (const auto& info : session->GetPlayers())
            if (info)
                line += ' ' + info->m.name + ':' + std::to_string(info->m.stage) + ':' + std::to_string(info->m.unitKey);
    line += " party";
    if (const CParty* party = CClientAccess::GetParty())
        for (const CPartyMember& member : party->Members()) line += ' ' + std::to_string(member.unitId);
    line += " own";
    for (int32_t key : p.GetWorldClient()->Client().GetOwnUnits()) line += ' ' + std::to_string(key);
    return line;
}

// The run's hero in its client world.
const CUnit* OwnHero(CGameProgram& p, const std::string& hero) {
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (auto* unit = dynamic_cast<CUnit*>(object); unit && unit->GetName() == hero) return unit;
    return nullptr;
}

// The living cairn warden nearest to a point.
const CUnit* NearestWarden(CGameProgram& p, const CVector& from) {
    const CUnit* nearest = nullptr;
    float best = 0.0f;
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects()) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->IsDead() || !unit->GetPrototype() || unit->GetPrototype()->name != "Reed Warden") continue;
        const CVector d = unit->Position() - from;
        const float distance = d.x * d.x + d.y * d.y;
        if (!nearest || distance < best) {
            nearest = unit;
            best = distance;
        }
    }
    return nearest;
}

bool Hurt(const CUnit& unit) { return unit.GetSummary().hitPoints < unit.GetSummary().maxHitPoints; }

// A click on the elder of the map zone, at the height of its chest.
bool ClickElder(CGameProgram& p, std::string& seen) {
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects())
        if (object->GetKey() == MakeNameId("elder")) {
            CVector at = object->Position();
            at.z += 1.0f;
            const bool shown = ClickWorld(p, at, seen);
            seen = "elder at " + seen;
            return shown;
        }
    seen = "no elder";
    return false;
}

// One run's way through the menus and the game; each step waits for the
// screen it acts on and writes what it did or saw into the run's file.
struct SLobbyPlayer {
    bool host = false;
    std::string hero;
    fs::path other;  // the other run's file
    std::ofstream out;
    int step = 0;
    int at = 0;  // the frame the last step was taken
    int mark = 0;
    // The most portraits the map zone's party panel showed at once.
    int32_t mostPortraits = 0;

    void Say(const std::string& line) { out << line << std::endl; }
    bool OtherSaid(const std::string& line) const {
        std::ifstream in(other);
        std::string text;
        while (std::getline(in, text))
            if (text == line) return true;
        return false;
    }
    void Next(int frame) {
        ++step;
        at = frame;
    }

    void Poll(CGameProgram& p, int frame) {
        CScreen* top = p.GetInterface()->Root().GetActiveScreen();
        if (auto* base = dynamic_cast<CBriefingScreen*>(top); base && base->GetPartyPanel())
            mostPortraits = std::max(mostPortraits, base->GetPartyPanel()->GetPortraitCount());
        // Steps come at least a few frames apart, so that the input of one is
        // read before the next looks at the screens.
        if (frame < at + 5) return;
        switch (step) {
        case 0:
            if (auto* menu = dynamic_cast<CMainMenuScreen*>(top); menu && frame > 20) {
                ClickRegion(p, *menu, 5);  // multiplayer
                Next(frame);
            }
            return;
        case 1:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeList) {
                Say("hero management");
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionNew);
                Next(frame);
            }
            return;
        case 2:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeCreation) {
                Type(p, hero);
                Next(frame);
            }
            return;
        case 3:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top)) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 4:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeSkills) {
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 5:
            if (auto* heroes = dynamic_cast<CHeroManagementScreen*>(top);
                heroes && heroes->GetMode() == CHeroManagementScreen::kModeList && heroes->GetSelectedHero() >= 0) {
                Say("hero created");
                ClickRegion(p, *heroes, CHeroManagementScreen::kRegionOk);
                Next(frame);
            }
            return;
        case 6: {
            auto* connection = dynamic_cast<CConnectionScreen*>(top);
            if (!connection) return;
            if (host) {
                Say("connection screen");
                ClickRegion(p, *connection, CConnectionScreen::kPasswordRegion);
                Next(frame);
                return;
            }
            // The joining run waits until the host's game is listed: its
            // name is the host's hero's, and it asks for a password.
            const auto& entries = connection->GetEntries();
            for (size_t i = 1; i < entries.size(); ++i)
                if (entries[i].password && entries[i].name == "Aldren") {
                    Say("connection screen");
                    Say("listed " + entries[i].name);
                    ClickRegion(p, *connection,
                                CConnectionScreen::kFirstRowRegion + static_cast<size_t>(i) - connection->GetTopRow());
                    mark = static_cast<int>(i);
                    Next(frame);
                    return;
                }
            return;
        }
        case 7:
            if (auto* connection = dynamic_cast<CConnectionScreen*>(top)) {
                if (host) return;  // the password box is on its way
                if (connection->GetSelected() != mark) return;
                ClickRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Next(frame);
            } else if (dynamic_cast<CMessageBox*>(top) && host) {
                Next(frame);
            }
            return;
        case 8:
            if (dynamic_cast<CMessageBox*>(top)) {
                Type(p, kPassword);
                Press(p, platform::VK_RETURN, kReturnScan);
                Next(frame);
            }
            return;
        case 9:
            if (auto* connection = dynamic_cast<CConnectionScreen*>(top); connection && host) {
                if (!connection->HasPassword()) return;
                ClickRegion(p, *connection, CConnectionScreen::kConnectRegion);
                Say("hosting");
            }
            if (!host) Say("joining");
            Next(frame);
            return;
        case 10: {
            // The map zone: the party panel shows both players; each offers
            // the other an exchange with a click on the other's portrait.
            auto* base = dynamic_cast<CBriefingScreen*>(top);
            if (!base || !base->GetPartyPanel() || base->GetPartyPanel()->GetPortraitCount() != 2 ||
                !CClientAccess::GetParty()) {
                // What stands in the way, now and then, for a failure's trace.
                if (frame >= mark) {
                    const auto* box = dynamic_cast<CMessageBox*>(top);
                    Say(std::string("waiting on ") + (top ? typeid(*top).name() : "no screen") + " portraits " +
                        std::to_string(base && base->GetPartyPanel() ? base->GetPartyPanel()->GetPortraitCount() : -1) +
                        (box ? " \"" + box->GetTitle() + "\" \"" + box->GetMessage() + "\"" : std::string()));
                    mark = frame + 400;
                }
                return;
            }
            Say("base " + std::to_string(TradedCount(CClientAccess::GetParty())));
            Click(p, CPartyPanel::PortraitLeft(1) + 28, 30);
            mark = 0;
            Next(frame);
            return;
        }
        case 11:
            // Both offered: the exchange screen. The host puts the spell into
            // its offer.
            if (auto* exchange = dynamic_cast<CExchangeScreen*>(top)) {
                Say("exchange screen");
                if (host && !ClickTraded(p, *exchange)) Say("nothing to offer");
                Next(frame);
            }
            return;
        case 12: {
            IExchangeSession& session = GameExchangeSession();
            if (!dynamic_cast<CExchangeScreen*>(top)) return;
            if (host) {
                if (TradedCount(session.GetOwnOffer()) != 1) return;
                Say("offered");
                Next(frame);
                return;
            }
            // The guest accepts once the host's offer holds the spell.
            if (TradedCount(session.GetReceivedOffer()) != 1) return;
            ClickRegion(p, *top, CExchangeScreen::kAcceptRegion);
            Say("accepted");
            Next(frame);
            return;
        }
        case 13:
            // The host accepts the guest's (empty) offer once the guest
            // accepted its own.
            if (host) {
                auto* exchange = dynamic_cast<CExchangeScreen*>(top);
                if (!exchange || !OtherSaid("accepted") || !GameExchangeSession().IsRemoteAccepted()) return;
                ClickRegion(p, *exchange, CExchangeScreen::kAcceptRegion);
                Say("accepted");
            }
            Next(frame);
            return;
        case 14:
            // The deal is done and the map zone is back: what the party holds.
            if (!dynamic_cast<CBriefingScreen*>(top) || GameExchangeSession().HasDeal() || frame < at + 30) return;
            Say("after " + std::to_string(TradedCount(CClientAccess::GetParty())));
            Say("most portraits " + std::to_string(mostPortraits));
            Next(frame);
            return;
        case 15: {
            // The host talks with the elder: a click on her offers her
            // topics, the game's quest first.
            if (!host) {
                Next(frame);
                return;
            }
            auto* base = dynamic_cast<CBriefingScreen*>(top);
            if (!base) return;
            if (base->GetMode() == CBriefingScreen::kTopics) {
                std::string line = "topics";
                for (const std::string& topic : base->GetTopics()) line += ' ' + topic;
                Say(line);
                Click(p, 390, 452);  // the first row
                mark = 0;
                Next(frame);
                return;
            }
            if (base->GetMode() == CBriefingScreen::kFree && frame >= mark) {
                std::string seen;
                ClickElder(p, seen);
                Say(seen);
                mark = frame + 100;
            }
            return;
        }
        case 16: {
            // The talk is staged and played; keys hurry it on and end it.
            auto* base = dynamic_cast<CBriefingScreen*>(top);
            if (!host || !base) {
                Next(frame);
                return;
            }
            if (base->GetMode() == CBriefingScreen::kFree) {
                Say("talked " + base->GetChosenTopic());
                Next(frame);
            } else if (base->GetMode() != CBriefingScreen::kTopics && frame >= mark) {
                Press(p, platform::VK_SPACE, kLobbySpaceScan);
                mark = frame + 10;
            }
            return;
        }
        case 17:
            // Out through the exit: the host's opens once its quest is
            // taken, the guest's once the host is in the arena. The click is
            // made again while the map zone stays.
            if (!dynamic_cast<CBriefingScreen*>(top)) {
                Next(frame);
                return;
            }
            if (frame >= mark) {
                std::string seen;
                ClickExit(p, seen);
                Say(seen);
                mark = frame + 150;
            }
            return;
        case 18:
            if (!dynamic_cast<CBriefingScreen*>(top) && dynamic_cast<CBattleScreen*>(top) && CClientAccess::GetParty()) {
                Say("arena");
                Next(frame);
            }
            return;
        case 19: {
            // In the game: both heroes in this run's world.
            const std::set<std::string> names = UnitNames(p);
            if (!dynamic_cast<CBattleScreen*>(top) || !CClientAccess::GetParty()) return;
            if (!names.count("Aldren") || !names.count("Brisa")) return;
            std::string line = "world";
            for (const std::string& name : names) line += ' ' + name;
            Say(line);
            Next(frame);
            return;
        }
        case 20: {
            // The battle display shows both heroes: this run's own first and
            // selected, the other beside it, each portrait with its face.
            auto* display = dynamic_cast<CBattleScreen*>(top);
            if (!display) return;
            const std::vector<int32_t>& own = display->GetOwnUnits();
            const std::vector<int32_t> selected = display->GetSelectedUnits();
            const CPortraitPanel* portraits = display->GetPortraits();
            std::string line = "heroes";
            for (int32_t key : own) line += ' ' + NameOf(p, key);
            line += " selected";
            for (int32_t key : selected) line += ' ' + NameOf(p, key);
            line += " faces";
            for (int32_t n = 0; portraits && n < portraits->GetCount(); ++n)
                line += ' ' + (portraits->IsOtherPlayer(n) ? std::string("absent") : portraits->GetFacePicture(n));
            if (own.size() != 2 || NameOf(p, own.front()) != hero || selected != std::vector<int32_t>{own.front()} ||
                !portraits || portraits->GetCount() != 2 || portraits->IsOtherPlayer(1) ||
                portraits->GetFacePicture(0).empty() || portraits->GetFacePicture(1).empty()) {
                if (frame >= mark) {
                    Say("waiting on " + line + ", " + SessionTrace(p));
                    mark = frame + 400;
                }
                return;
            }
            Say(line);
            mark = 0;
            Next(frame);
            return;
        }
        case 21: {
            // A fight at the cairn: the hero walks toward the nearest warden
            // and attacks it once it is on the screen, until blows land.
            if (!dynamic_cast<CBattleScreen*>(top)) return;
            const CUnit* own = OwnHero(p, hero);
            const CUnit* warden = own ? NearestWarden(p, own->Position()) : nullptr;
            if (!own || !warden) return;
            if (mark == 0) Say(own->IsEnemy(*warden) ? "the wardens are foes" : "the wardens are no foes");
            if (Hurt(*own) || Hurt(*warden)) {
                Say("fought");
                Next(frame);
                return;
            }
            if (frame < mark) return;
            mark = frame + 150;
            CVector at = warden->Position();
            at.z += 1.0f;
            std::string seen;
            if (ClickWorld(p, at, seen)) {
                Say("attack " + seen);
                return;
            }
            // Off the screen: a few steps toward it on the ground.
            const CVector from = own->Position();
            for (const float part : {0.75f, 0.5f, 0.25f}) {
                CVector ground = from + (warden->Position() - from) * part;
                ground.z = from.z;
                if (ClickWorld(p, ground, seen)) break;
            }
            Say("walk " + seen);
            return;
        }
        case 22:
            // Each run ends once both have fought in the arena: the first
            // to fight waits for the other, however long that takes.
            if (!OtherSaid("fought")) return;
            Post(p, platform::WM_QUIT, 0, 0);
            Next(frame);
            return;
        default:
            return;
        }
    }
};

std::string ReadLobbyText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last lines of a run's console.
std::string Tail(const std::string& text) {
    size_t start = text.size();
    for (int lines = 0; lines < 40 && start > 0; ++lines) start = text.rfind('\n', start - 1);
    return start == std::string::npos || start == 0 ? text : text.substr(start + 1);
}

bool HasLobbyLine(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

testing_support::SProgramRun StartLobbyPlayer(const std::string& name, bool host, const std::string& hero,
                                   const std::string& other) {
    return testing_support::StartProgramOnDemoData(
        name,
        {"--headless", "--seed", host ? "3" : "4", "--frame-ms", std::to_string(kLobbyFrameMs), "--draw-every", "8",
         "--frames", std::to_string(kLobbyFrames), "--console", "1", "moorwalker"},
        [host, hero, other](CGameProgram& program, const fs::path& folder) {
            // The run's console lines go to a file of its folder.
            if (!std::freopen((folder / "out.txt").c_str(), "w", stdout)) return;
            auto player = std::make_shared<SLobbyPlayer>();
            player->host = host;
            player->hero = hero;
            player->other = folder.parent_path() / other / "lobby.txt";
            player->out.open(folder / "lobby.txt");
            for (int frame = 2; frame < kLobbyFrames; ++frame)
                program.ScheduleAction(frame, [player, frame](CGameProgram& p) { player->Poll(p, frame); });
        });
}

TEST(LobbyPlay, TwoProgramsMeetThroughTheMenusAndSeeBothHeroes) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    const auto deadline = testing_support::MeetingPlayDeadline();
    testing_support::SProgramRun host = StartLobbyPlayer("dm_lobby_host", true, "Aldren", "dm_lobby_guest");
    testing_support::SProgramRun guest = StartLobbyPlayer("dm_lobby_guest", false, "Brisa", "dm_lobby_host");
    testing_support::WaitProgram(guest, deadline);
    testing_support::WaitProgram(host, deadline);
    const std::string hostText = ReadLobbyText(host.folder / "lobby.txt");
    const std::string guestText = ReadLobbyText(guest.folder / "lobby.txt");
    SCOPED_TRACE("host:\n" + hostText + "guest:\n" + guestText);
    SCOPED_TRACE("host console:\n" + Tail(ReadLobbyText(host.folder / "out.txt")) + "guest console:\n" +
                 Tail(ReadLobbyText(guest.folder / "out.txt")));
    EXPECT_FALSE(host.stopped) << "the host's run had not ended its steps at the time limit";
    EXPECT_FALSE(guest.stopped) << "the guest's run had not ended its steps at the time limit";
    EXPECT_TRUE(host.Succeeded());
    EXPECT_TRUE(guest.Succeeded());
    EXPECT_TRUE(HasLobbyLine(hostText, "hosting"));
    EXPECT_TRUE(HasLobbyLine(guestText, "listed Aldren"));
    // Each new hero brought the spell it cannot cast yet. After the exchange
    // the host's is the guest's: it arrived once and left the host.
    EXPECT_TRUE(HasLobbyLine(hostText, "base 1"));
    EXPECT_TRUE(HasLobbyLine(guestText, "base 1"));
    EXPECT_TRUE(HasLobbyLine(hostText, "exchange screen"));
    EXPECT_TRUE(HasLobbyLine(guestText, "exchange screen"));
    EXPECT_TRUE(HasLobbyLine(hostText, "after 0"));
    EXPECT_TRUE(HasLobbyLine(guestText, "after 2"));
    // The party panels showed the two players and nobody else.
    EXPECT_TRUE(HasLobbyLine(hostText, "most portraits 2"));
    EXPECT_TRUE(HasLobbyLine(guestText, "most portraits 2"));
    // The elder offered the host the game's quest beside the first map's
    // introductions, and the talk took it.
    EXPECT_TRUE(HasLobbyLine(hostText, "topics cairnring_1 intro_1k intro_1q goodbye"));
    EXPECT_TRUE(HasLobbyLine(hostText, "talked cairnring_1"));
    // Both heroes stand in both worlds; each run's battle display leads with
    // its own hero, selected, and shows the other's face beside it.
    EXPECT_TRUE(HasLobbyLine(hostText, "world Aldren Brisa"));
    EXPECT_TRUE(HasLobbyLine(guestText, "world Aldren Brisa"));
    EXPECT_TRUE(HasLobbyLine(hostText, "heroes Aldren Brisa selected Aldren faces facem00 facem00"));
    EXPECT_TRUE(HasLobbyLine(guestText, "heroes Brisa Aldren selected Brisa faces facem00 facem00"));
    // Both fought the cairn's wardens, who stand against every player.
    EXPECT_TRUE(HasLobbyLine(hostText, "the wardens are foes"));
    EXPECT_TRUE(HasLobbyLine(guestText, "the wardens are foes"));
    EXPECT_TRUE(HasLobbyLine(hostText, "fought"));
    EXPECT_TRUE(HasLobbyLine(guestText, "fought"));
    // The game's password is in neither run's console nor address book.
    for (const testing_support::SProgramRun* run : {&host, &guest}) {
        EXPECT_EQ(ReadLobbyText(run->folder / "out.txt").find(kPassword), std::string::npos) << run->folder;
        EXPECT_EQ(ReadLobbyText(run->folder / "config" / "addrbook.ini").find(kPassword), std::string::npos);
    }
}

} // namespace
