// The SDL window on a real X server: an Xvfb server is started for the test
// (skipped, with the reason, where none can be started), an 800 by 600 window
// opens in a child process, a test pattern is presented, and the screen is read
// back with xwd; in full screen the pointer is moved there by xdotool.
// The pattern is presented from a second thread, the way the software cursor
// draws on the visible surface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_device.h"
#include "platform/sdl_window.h"
#include "support/ci_skip.h"
#include "support/x_server.h"

namespace platform {
namespace {

using testing_support::FindPixel;
using testing_support::NearRgb;
using testing_support::ReadByte;
using testing_support::ReadScreen;
using testing_support::ScreenImage;
using testing_support::XServer;

// In the child: opens the window (800 x 600, or full screen), presents the
// pattern, says so on `ready` and keeps the window up until `quit` says
// otherwise. Each mouse move it is told of goes to `moves` as "x y\n" (when
// given).
[[noreturn]] void ShowPattern(const std::string& display, int ready, int quit, bool fullScreen = false,
                              int moves = -1) {
    setenv("DISPLAY", display.c_str(), 1);
    std::unique_ptr<Window> window = CreateSdlWindow();
    if (!window->Create({"Duskmoor", 800, 600, fullScreen})) _exit(2);
    window->Show(SW_SHOWNORMAL);
    std::unique_ptr<DisplayDevice> device;
    if (DisplayDevice::Create(nullptr, &device) != DD_OK) _exit(3);
    if (device->SetCooperativeLevel(window.get(), DDSCL_NORMAL) != DD_OK) _exit(3);
    SurfaceDesc d;
    d.flags = DDSD_CAPS;
    d.caps = DDSCAPS_PRIMARYSURFACE;
    SurfacePtr primary;
    if (device->CreateSurface(d, &primary) != DD_OK) _exit(4);
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.width = 800;
    d.height = 600;
    d.caps = DDSCAPS_OFFSCREENPLAIN;
    SurfacePtr render;
    if (device->CreateSurface(d, &render) != DD_OK) _exit(4);
    // Quadrants: red, green / blue, white (5-6-5).
    const uint32_t colours[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
    for (int q = 0; q < 4; ++q) {
        BltFx fx;
        fx.fillColor = colours[q / 2][q % 2];
        Rect r{(q % 2) * 400, (q / 2) * 300, (q % 2) * 400 + 400, (q / 2) * 300 + 300};
        render->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    }
    SurfacePtr black;
    if (device->CreateSurface(d, &black) != DD_OK) _exit(4);
    Message m;
    bool told = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        while (window->TakeMessage(m)) {
            if (m.message != WM_MOUSEMOVE || moves < 0) continue;
            const std::string line = std::to_string(LowWord(static_cast<uint64_t>(m.lParam))) + " " +
                                     std::to_string(HighWord(static_cast<uint64_t>(m.lParam))) + "\n";
            (void)!write(moves, line.data(), line.size());
        }
        // First black from this thread; then the pattern from another thread,
        // as the software cursor presents: it shows at the next message pump.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
            primary->BltFast(0, 0, black.get(), nullptr, DDBLTFAST_WAIT);
        } else {
            std::thread([&] { primary->BltFast(0, 0, render.get(), nullptr, DDBLTFAST_WAIT); }).join();
        }
        if (!told && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(900)) {
            (void)!write(ready, "R", 1);
            told = true;
        }
        char c;
        if (told && ReadByte(quit, &c, 20)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    window->Destroy();
    _exit(0);  // skip exit handlers: the X libraries keep caches until exit
}

TEST(SdlWindowXvfbTest, PresentedPatternCanBeReadFromTheScreen) {
    XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);

    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(quit[1]);
        ShowPattern(server.Display(), ready[1], quit[0]);
    }
    close(ready[1]);
    close(quit[0]);
    char c = 0;
    const bool presented = ReadByte(ready[0], &c, 15000);
    ScreenImage screen;
    const bool read = presented && ReadScreen(server.Display(), &screen);
    (void)!write(quit[1], "Q", 1);
    close(ready[0]);
    close(quit[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(presented) << "the window process ended early, status " << status;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "window process status " << status;
    ASSERT_TRUE(read) << "xwd could not read the screen";
    ASSERT_GE(screen.width, 800u);

    // The window's top-left corner: the first red pixel from the top.
    uint32_t x0 = 0, y0 = 0;
    const bool found = FindPixel(screen, 0xFF0000, &x0, &y0);
    ASSERT_TRUE(found) << "no red quadrant on the screen";
    ASSERT_LE(x0 + 800, screen.width);
    ASSERT_LE(y0 + 600, screen.height);
    struct Probe {
        uint32_t x, y, rgb;
    } probes[] = {{5, 5, 0xFF0000},     {395, 295, 0xFF0000}, {405, 5, 0x00FF00}, {795, 295, 0x00FF00},
                  {5, 305, 0x0000FF},   {395, 595, 0x0000FF}, {405, 305, 0xFFFFFF}, {795, 595, 0xFFFFFF}};
    for (const Probe& p : probes) {
        EXPECT_TRUE(NearRgb(screen.Pixel(x0 + p.x, y0 + p.y), p.rgb))
            << p.x << "," << p.y << " is 0x" << std::hex << screen.Pixel(x0 + p.x, y0 + p.y);
    }
}

// Full screen on an X server with no window manager to grant it: the window
// covers the whole screen (1024 x 768), the 800 x 600 picture is scaled over
// all of it, and a pointer moved there by xdotool reaches the game in the
// picture's pixels.
TEST(SdlWindowXvfbTest, AFullScreenWindowWithoutAWindowManagerFillsTheScreenAndScalesTheMouse) {
    if (!testing_support::HaveProgram("xdotool")) DM_SKIP_OUTSIDE_CI("xdotool is not installed");
    XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);

    int ready[2], quit[2], moves[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    ASSERT_EQ(pipe(moves), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(quit[1]);
        close(moves[0]);
        ShowPattern(server.Display(), ready[1], quit[0], true, moves[1]);
    }
    close(ready[1]);
    close(quit[0]);
    close(moves[1]);
    char c = 0;
    const bool presented = ReadByte(ready[0], &c, 15000);
    ScreenImage screen;
    const bool read = presented && ReadScreen(server.Display(), &screen);
    // The pointer to the screen's point (768, 576): the picture's (600, 450).
    const std::string move = "DISPLAY=" + server.Display() + " xdotool mousemove 768 576";
    const bool moved = presented && std::system(move.c_str()) == 0;
    std::string said;
    const auto start = std::chrono::steady_clock::now();
    while (moved && said.find("600 450\n") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        if (ReadByte(moves[0], &c, 200)) said += c;
    }
    (void)!write(quit[1], "Q", 1);
    close(ready[0]);
    close(quit[1]);
    close(moves[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(presented) << "the window process ended early, status " << status;
    ASSERT_TRUE(read) << "xwd could not read the screen";
    ASSERT_EQ(screen.width, 1024u);
    ASSERT_EQ(screen.height, 768u);
    // Each quadrant of the pattern covers a quarter of the screen.
    struct Probe {
        uint32_t x, y, rgb;
    } probes[] = {{3, 3, 0xFF0000},     {508, 380, 0xFF0000}, {516, 3, 0x00FF00},   {1020, 380, 0x00FF00},
                  {3, 388, 0x0000FF},   {508, 764, 0x0000FF}, {516, 388, 0xFFFFFF}, {1020, 764, 0xFFFFFF}};
    for (const Probe& p : probes) {
        EXPECT_TRUE(NearRgb(screen.Pixel(p.x, p.y), p.rgb))
            << p.x << "," << p.y << " is 0x" << std::hex << screen.Pixel(p.x, p.y);
    }
    EXPECT_TRUE(moved) << "xdotool could not move the pointer";
    EXPECT_NE(said.find("600 450\n"), std::string::npos) << "mouse moves seen: " << said;
}

} // namespace
} // namespace platform
