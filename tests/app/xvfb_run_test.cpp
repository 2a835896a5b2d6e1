// The game as `make run` starts it, in a window on a real X server (an Xvfb
// of the test's own, with no window manager): the executable in a copy of the
// demo data, SDL's dummy sound output, a fixed seed (the menu zone at 10:00)
// and the intro movie turned off. The screen read back with xwd shows the main
// menu, windowed and full screen, where a click made with xdotool picks an
// entry; other runs start a new game from the command line's console lines
// and play the first zone for a while, or walk the hero out of it.
#include <gtest/gtest.h>

#include <functional>

#include "support/ci_skip.h"
#include "support/x_server.h"
#include "xvfb_game.h"

namespace {

using xvfb_game::SRunFolder;
using xvfb_game::StartGame;
using xvfb_game::WaitGame;

struct SRgb {
    int r = 0, g = 0, b = 0;
};

SRgb Rgb(uint32_t pixel) { return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)}; }

// Where the game's 800 x 600 picture lies on the screen: its top-left corner
// and its scale.
struct SXvfbPicture {
    double x0 = 0.0, y0 = 0.0, scale = 1.0;
    // The screen pixel of a pixel of the picture.
    uint32_t X(double x) const { return static_cast<uint32_t>(x0 + x * scale); }
    uint32_t Y(double y) const { return static_cast<uint32_t>(y0 + y * scale); }
};

// The share of the pixels of a rectangle of the picture that pass the test.
template <typename Test>
double Share(const testing_support::ScreenImage& screen, const SXvfbPicture& picture, uint32_t left, uint32_t top,
             uint32_t right, uint32_t bottom, Test test) {
    int passed = 0, all = 0;
    for (uint32_t y = top; y < bottom; y += 3)
        for (uint32_t x = left; x < right; x += 3) {
            ++all;
            passed += test(Rgb(screen.Pixel(picture.X(x), picture.Y(y)))) ? 1 : 0;
        }
    return all ? static_cast<double>(passed) / all : 0.0;
}

// The window of 800 x 600 on the screen: the box of the pixels that are not
// black (the screen around it is).
bool FindWindow(const testing_support::ScreenImage& screen, SXvfbPicture* picture) {
    uint32_t left = screen.width, top = screen.height, right = 0, bottom = 0;
    for (uint32_t y = 0; y < screen.height; y += 2)
        for (uint32_t x = 0; x < screen.width; x += 2)
            if (screen.Pixel(x, y) & 0xFFFFFF) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < left + 700 || bottom < top + 500) return false;
    *picture = {double(left), double(top), 1.0};
    return left + 800 <= screen.width && top + 600 <= screen.height;
}

// In full screen the picture fills the screen, kept in proportion and
// centred.
SXvfbPicture FullScreenPicture(const testing_support::ScreenImage& screen) {
    const double scale = std::min(screen.width / 800.0, screen.height / 600.0);
    return {(screen.width - 800.0 * scale) / 2.0, (screen.height - 600.0 * scale) / 2.0, scale};
}

// The main menu as it shows at 10:00, compared loosely: blue sky over the
// hills, green ground, and the menu's dark stone in the middle carrying its
// lighter entries.
struct SMenuLook {
    double sky = 0.0, ground = 0.0, stone = 0.0, entries = 0.0;
    bool Shown() const { return sky > 0.7 && ground > 0.7 && stone > 0.7 && entries > 0.02; }
};

SMenuLook LookAtMenu(const testing_support::ScreenImage& screen, const SXvfbPicture& picture) {
    SMenuLook look;
    const auto sky = [](SRgb c) { return c.b > c.r + 10 && c.b > 70; };
    const auto ground = [](SRgb c) { return c.g > c.r + 5 && c.g > c.b + 5; };
    const auto dark = [](SRgb c) { return std::max({c.r, c.g, c.b}) < 110; };
    look.sky = Share(screen, picture, 0, 0, 800, 120, sky);
    look.ground = Share(screen, picture, 0, 480, 240, 600, ground);
    look.stone = Share(screen, picture, 290, 480, 510, 600, dark);
    // The entries' words are lighter than the stone around them.
    look.entries = Share(screen, picture, 300, 180, 500, 460, [](SRgb c) { return c.r + c.g + c.b > 3 * 110; });
    return look;
}

// Waits up to two minutes for the main menu to show (a few seconds on an idle
// machine; a loaded one starts the game far slower); false when the game ended
// first or the menu never showed.
bool WaitForMenu(const testing_support::XServer& server, pid_t pid, bool fullScreen, SMenuLook* look,
                 SXvfbPicture* picture, bool* ended) {
    const auto start = std::chrono::steady_clock::now();
    *ended = false;
    while (!look->Shown() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            *ended = true;
            return false;
        }
        testing_support::ScreenImage screen;
        if (!testing_support::ReadScreen(server.Display(), &screen)) continue;
        if (fullScreen)
            *picture = FullScreenPicture(screen);
        else if (!FindWindow(screen, picture))
            continue;
        *look = LookAtMenu(screen, *picture);
    }
    return look->Shown();
}

// A left click at a pixel of the game's picture, made by xdotool as a person's
// mouse would (pointer moved there first, so the game sees the motion).
bool ClickPicture(const testing_support::XServer& server, const SXvfbPicture& picture, double x, double y) {
    const std::string env = "DISPLAY=" + server.Display() + " ";
    const std::string move =
        env + "xdotool mousemove " + std::to_string(picture.X(x)) + " " + std::to_string(picture.Y(y));
    if (std::system(move.c_str()) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::system((env + "xdotool click 1").c_str()) == 0;
}

TEST(XvfbRun, TheMainMenuShowsInTheGamesWindow) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    SRunFolder run("menu");
    const pid_t pid = StartGame(run, server.Display(), {"--seed", "1"});
    ASSERT_GT(pid, 0);
    SMenuLook look;
    SXvfbPicture picture;
    bool ended = false;
    WaitForMenu(server, pid, false, &look, &picture, &ended);
    if (!ended) kill(pid, SIGTERM);
    int status = 0;
    if (!ended) waitpid(pid, &status, 0);
    EXPECT_FALSE(ended) << "the game ended early:\n" << run.Read("err.txt");
    EXPECT_TRUE(look.Shown()) << "sky " << look.sky << ", ground " << look.ground << ", stone " << look.stone
                              << ", entries " << look.entries;
    // The window system's close request ends the game normally.
    if (!ended) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// Full screen on an X server with no window manager to grant it: the picture
// fills the whole screen, scaled, and a click on the menu's last entry
// ("Leave", at (400, 449) of the picture) lands on it, so the game ends by
// itself.
TEST(XvfbRun, AFullScreenMenuWithoutAWindowManagerFillsTheScreenAndTakesAClick) {
    if (!testing_support::HaveProgram("xdotool")) DM_SKIP_OUTSIDE_CI("xdotool is not installed");
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    SRunFolder run("full_screen", true);
    const pid_t pid = StartGame(run, server.Display(), {"--seed", "1"});
    ASSERT_GT(pid, 0);
    SMenuLook look;
    SXvfbPicture picture;
    bool ended = false;
    const bool shown = WaitForMenu(server, pid, true, &look, &picture, &ended);
    EXPECT_TRUE(shown) << "sky " << look.sky << ", ground " << look.ground << ", stone " << look.stone
                       << ", entries " << look.entries;
    ASSERT_FALSE(ended) << "the game ended early:\n" << run.Read("err.txt");
    // The screen is larger than the picture, so a click scaled for the wrong
    // size would land beside the entry.
    EXPECT_GT(picture.scale, 1.2);
    EXPECT_TRUE(ClickPicture(server, picture, 400, 449));
    const int code = WaitGame(pid, 60);
    EXPECT_EQ(code, 0) << "the click did not leave the game:\n" << run.Read("err.txt");
}

TEST(XvfbRun, AWindowedNewGamePlaysTheFirstZoneWithoutError) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    SRunFolder run("play");
    // Frames are drawn ones; the world steps by the wall clock meanwhile.
    const pid_t pid = StartGame(run, server.Display(),
                                {"--seed", "1", "--frames", "100", "--console", "1", "moorwalker", "--console", "1",
                                 "newgame", "--console", "30", "move 90 78", "--console", "99", "zone"});
    ASSERT_GT(pid, 0);
    const int code = WaitGame(pid, 120);
    const std::string out = run.Read("out.txt"), err = run.Read("err.txt");
    EXPECT_EQ(code, 0) << out << err;
    // The console's last line names the zone the world server holds: the
    // new game's first.
    EXPECT_NE(out.find("Zone gz1g"), std::string::npos) << out;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

// Leaving a zone in a window, where the world steps by the wall clock and the
// client may trail the server by a step when the server lets the old link go:
// the game arrives in the next zone instead of falling back to the main menu.
TEST(XvfbRun, AWindowedGameLeavesItsZoneForTheNext) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    SRunFolder run("leave");
    const pid_t pid = StartGame(run, server.Display(),
                                {"--seed", "1", "--frames", "160", "--console", "1", "moorwalker", "--console", "1",
                                 "newgame", "--console", "40", "zoneexit 1", "--console", "159", "zone"});
    ASSERT_GT(pid, 0);
    const int code = WaitGame(pid, 180);
    const std::string out = run.Read("out.txt"), err = run.Read("err.txt");
    EXPECT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find("Zone Reedmarsh"), std::string::npos) << out;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// How many times the text holds `line`.
size_t CountOf(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// Waits up to `seconds` for the game's output to hold `text` `times` times;
// false when the game ended first or the text never came.
bool WaitForOutput(const SRunFolder& run, pid_t pid, const std::string& text, int seconds, size_t times = 1,
                   const std::function<void()>& meanwhile = {}) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        if (CountOf(run.Read("out.txt"), text) >= times) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return false;
}

// The hero walks out of the first zone as a player makes it: the north
// road's exit lies at the zone's edge, beyond the left of the view the zone
// opens with (the camera on the hero, which it follows), so clicks on the
// ground at the left of the view walk the hero there a stretch at a time;
// Enter answers the box that asks whether to leave once he stands in the
// exit. The party reaches the global map, whose zone the world server then
// holds. The world steps by the wall clock, so the console names the zone
// every few frames and the test reads the output rather than counting
// frames.
TEST(XvfbRun, AWindowedHeroWalksOutOfItsZoneToTheGlobalMap) {
    if (!testing_support::HaveProgram("xdotool")) DM_SKIP_OUTSIDE_CI("xdotool is not installed");
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    SRunFolder run("walk_out");
    constexpr int kFrames = 20000;
    std::vector<std::string> args{"--seed", "1", "--frames", std::to_string(kFrames), "--console", "1", "moorwalker",
                                  "--console", "1", "newgame"};
    for (int frame = 10; frame < kFrames; frame += 10) args.insert(args.end(), {"--console", std::to_string(frame), "zone"});
    const pid_t pid = StartGame(run, server.Display(), args);
    ASSERT_GT(pid, 0);
    // The zone is drawn some frames after the server holds it: the click
    // waits for three of the console's lines from it.
    const bool inZone = WaitForOutput(run, pid, "Zone gz1g", 90, 3);
    SXvfbPicture picture;
    testing_support::ScreenImage screen;
    const bool windowShown = inZone && testing_support::ReadScreen(server.Display(), &screen) && FindWindow(screen, &picture);
    bool arrived = false;
    if (windowShown) {
        // A click every ten seconds or so at the left of the view, below the
        // unit panel (while the box shows, the click falls beside it); Enter
        // answers the box once it shows, and before the zone takes no notice
        // of it.
        const std::string enter = "DISPLAY=" + server.Display() + " xdotool key Return";
        int waits = 0;
        arrived = WaitForOutput(run, pid, "Zone HollowmereEdge", 240, 1, [&] {
            if (waits++ % 5 == 0) ClickPicture(server, picture, 120, 300);
            std::system(enter.c_str());
        });
    }
    kill(pid, SIGTERM);
    const int code = WaitGame(pid, 60);
    const std::string out = run.Read("out.txt"), err = run.Read("err.txt");
    EXPECT_TRUE(inZone) << out << err;
    EXPECT_TRUE(windowShown);
    EXPECT_TRUE(arrived) << out << err;
    EXPECT_EQ(code, 0) << out << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

} // namespace
