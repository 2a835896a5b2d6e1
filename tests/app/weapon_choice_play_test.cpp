// The weapon a player chooses, through the whole program: a headless new
// game whose hero starts with two weapons (the demo database rebuilt with a
// second one for him), a click on the second weapon's button of the battle
// display, the choice carried over the link to the world server, which takes
// the weapon up at the hero's next step, and the updates that come back to
// the client after it, which keep the chosen weapon in the hero's hand and
// marked on the button.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "screens/battle_display.h"
#include "screens/battle_item_panels.h"
#include "server/world_server.h"
#include "support/player_settings.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWeaponFrames = 600;
// The second weapon's button of the battle display's weapon panel.
constexpr int32_t kSecondWeaponX = 140, kWeaponY = 560;

std::string ReadWeaponText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo database with a spear beside the new game's hero's hatchet,
// built by the project's own tool into the run's folder.
bool BuildTwoWeaponDatabase(const fs::path& folder, std::string& why) {
    const fs::path source = testing_support::TestTempDir() / "two_weapon_database";
    fs::remove_all(source);
    fs::copy(fs::path(DM_SOURCE_DIR) / "content" / "database", source, fs::copy_options::recursive);
    std::string units = ReadWeaponText(source / "units.txt");
    const size_t hero = units.find("  name \"Human Hero\"\n");
    const std::string none = "  secondWeapon \"none\"\n";
    const size_t second = hero == std::string::npos ? hero : units.find(none, hero);
    if (second == std::string::npos) {
        why = "the new game's hero has no empty second weapon in units.txt";
        return false;
    }
    units.replace(second, none.size(), "  secondWeapon \"reed spear.bog oak\"\n");
    std::ofstream(source / "units.txt") << units;
    const std::string command = std::string("'") + DM_BIN_DIR + "/dmdb' build '" + source.string() + "' '" +
                                (folder / "res" / "database.res").string() + "' > '" + (source / "dmdb.txt").string() +
                                "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        why = "dmdb failed: " + ReadWeaponText(source / "dmdb.txt");
        return false;
    }
    return true;
}

// The hero of the local party: its key, its copy in the client world and the
// world server's unit.
struct SWeaponHero {
    int32_t key = -1;
    CUnit* client = nullptr;
    CUnit* server = nullptr;
};

SWeaponHero FindWeaponHero(CGameProgram& p) {
    SWeaponHero hero;
    CWorldClient& client = p.GetWorldClient()->Client();
    const std::vector<int32_t> own = client.GetOwnUnits();
    if (own.empty()) return hero;
    hero.key = own.front();
    for (CMapObject* object : client.GetObjects())
        if (object->GetKey() == hero.key) hero.client = dynamic_cast<CUnit*>(object);
    hero.server = dynamic_cast<CUnit*>(p.GetWorldServer()->Server().GetObjectByKey(hero.key));
    return hero;
}

// What the run does and sees, a line a step, into "weapon.txt".
struct SWeaponPlayer {
    std::ofstream out;
    int step = 0;
    int32_t switchTick = -1;

    void Poll(CGameProgram& p) {
        auto* battle = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
        const SWeaponHero hero = FindWeaponHero(p);
        if (!battle || !battle->GetWeapons() || !hero.client || !hero.server) return;
        CItemInfoPanel1& weapons = *battle->GetWeapons();
        CWorldClient& client = p.GetWorldClient()->Client();
        const int32_t clientSlot = hero.client->GetCurrentWeaponSlot();
        const int32_t serverSlot = hero.server->GetCurrentWeaponSlot();
        switch (step) {
        case 0:
            // The hero is selected and both his weapons show as buttons.
            if (!weapons.HasButton(1)) return;
            // A weapon's tooltip begins with the weapon's name.
            for (int32_t n = 0; n < 2; ++n) {
                const std::string tip = weapons.GetTipText(n);
                out << "tip " << n << " " << tip.substr(0, tip.find('\n')) << std::endl;
            }
            out << "before client " << clientSlot << " server " << serverSlot << " marked "
                << weapons.IsButtonMarked(0) << weapons.IsButtonMarked(1) << std::endl;
            testing_support::Click(p, kSecondWeaponX, kWeaponY);
            step = 1;
            return;
        case 1:
            // From the click on the client holds the chosen weapon, whatever
            // updates come before the server has taken it up.
            if (clientSlot != 1) out << "client slot " << clientSlot << " at client tick " << client.GetTick() << std::endl;
            if (serverSlot != 1) return;
            switchTick = p.GetWorldServer()->Server().GetTick();
            out << "server took the weapon" << std::endl;
            step = 2;
            return;
        case 2:
            if (clientSlot != 1) out << "client slot " << clientSlot << " at client tick " << client.GetTick() << std::endl;
            // The client has applied the updates of the server's step that
            // took the weapon up.
            if (client.GetTick() <= switchTick + 2) return;
            out << "after client " << clientSlot << " server " << serverSlot << " marked "
                << weapons.IsButtonMarked(0) << weapons.IsButtonMarked(1) << std::endl;
            testing_support::Post(p, platform::WM_QUIT, 0, 0);
            step = 3;
            return;
        default:
            return;
        }
    }
};

TEST(WeaponChoicePlay, AClickedWeaponIsTakenUpByTheServerAndStaysChosenOnTheClient) {
    const fs::path folder = testing_support::TestTempDir() / "dm_weapon_choice";
    fs::remove_all(folder);
    fs::create_directories(folder / "cfg");
    fs::create_directories(folder / "run");
    fs::copy(DM_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
    std::string why;
    ASSERT_TRUE(BuildTwoWeaponDatabase(folder, why)) << why;
    testing_support::TurnTutorialsOff(folder / "cfg");
    testing_support::SProgramRun run = testing_support::RunProgramOnDemoData(
        "dm_weapon_choice",
        {"--headless", "--seed", "1", "--frames", std::to_string(kWeaponFrames), "--console", "1", "moorwalker", "--console",
         "1", "newgame"},
        [](CGameProgram& program, const fs::path& where) {
            if (!std::freopen((where / "out.txt").c_str(), "w", stdout)) return;
            auto player = std::make_shared<SWeaponPlayer>();
            player->out.open(where / "weapon.txt");
            for (int frame = 2; frame < kWeaponFrames; ++frame)
                program.ScheduleAction(frame, [player](CGameProgram& p) { player->Poll(p); });
        },
        true);
    const std::string seen = ReadWeaponText(run.folder / "weapon.txt");
    SCOPED_TRACE(seen);
    EXPECT_TRUE(run.Succeeded()) << ReadWeaponText(run.folder / "out.txt");
    // Each weapon's tooltip names it first.
    EXPECT_NE(seen.find("tip 0 Iron hatchet\ntip 1 Bog oak spear\n"), std::string::npos);
    // The hero starts with his first weapon in hand and marked.
    EXPECT_NE(seen.find("before client 0 server 0 marked 10\n"), std::string::npos);
    EXPECT_NE(seen.find("server took the weapon\n"), std::string::npos);
    // After the server's step the client still holds the second, marked.
    EXPECT_NE(seen.find("after client 1 server 1 marked 01\n"), std::string::npos);
    // And never held another after the click.
    EXPECT_EQ(seen.find("client slot "), std::string::npos);
}

} // namespace
