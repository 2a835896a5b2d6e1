// The cursor a player sees in a window on a real X server (an Xvfb of the
// test's own, no window manager) while frames come slowly, at most every
// 200 ms: the game's window draws its frames as the program does (the cursor
// drawn into each one before it is shown, in the thread mode), and the
// pointer is moved between two frames. Before the next frame the X server's
// pointer is the game's cursor shape, where the pointer now is, and the
// picture on the screen carries no cursor of its own.
//
// Looking at the screen (xwd) takes longer than 200 ms on a busy machine:
// whenever a frame comes before the look is done, the frames are spaced
// twice as far apart and the test looks again, until the look fits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_device.h"
#include "platform/sdl_window.h"
#include "platform/window.h"
#include "support/ci_skip.h"
#include "support/x_server.h"
#include "ui/mouse_cursor.h"

// Last: the X headers define short macros (None, True, Status) that nothing
// above may meet. This file is compiled on its own, outside the unity batches.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

using testing_support::NearRgb;
using testing_support::ReadByte;
using testing_support::ReadScreen;
using testing_support::ScreenImage;
using testing_support::XServer;

constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kGreyFill = 0x8410;  // 5-6-5 grey of every frame

// A 32 x 32 cursor: a magenta 12 x 12 block at the top left, the rest black
// (clear).
std::vector<uint32_t> BlockCursor() {
    std::vector<uint32_t> pixels(32 * 32, 0xFF000000u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) pixels[size_t(y * 32 + x)] = kMagenta;
    return pixels;
}

// The first gap between two frames, the widest, and how long the window
// process lives at most.
constexpr int kFirstFrameGapMs = 200;
constexpr int kWidestFrameGapMs = 12800;
constexpr auto kWindowLifetime = std::chrono::seconds(400);

// In the child: an 800 x 600 window showing grey frames, the first
// kFirstFrameGapMs apart, with the cursor drawn as the program's presentation
// draws it; each frame shown is told on `frames` ("F"). On `control`, "W"
// doubles the gap between frames and anything else ends it.
[[noreturn]] void ShowSlowFrames(const std::string& display, int frames, int control) {
    // The test closes its end of `frames` once it has asked the window to
    // end; a frame drawn meanwhile (a slow one, on a busy machine) is then
    // told into a closed pipe, which must fail the write, not end the process.
    signal(SIGPIPE, SIG_IGN);
    setenv("DISPLAY", display.c_str(), 1);
    std::unique_ptr<platform::Window> window = platform::CreateSdlWindow();
    if (!window->Create({"Duskmoor", 800, 600, false})) _exit(2);
    window->Show(platform::SW_SHOWNORMAL);
    window->ShowCursor(false);  // as the program starts
    std::unique_ptr<platform::DisplayDevice> device;
    if (platform::DisplayDevice::Create(nullptr, &device) != platform::DD_OK) _exit(3);
    if (device->SetCooperativeLevel(window.get(), platform::DDSCL_NORMAL) != platform::DD_OK) _exit(3);
    platform::SurfaceDesc d;
    d.flags = platform::DDSD_CAPS;
    d.caps = platform::DDSCAPS_PRIMARYSURFACE;
    platform::SurfacePtr front;
    if (device->CreateSurface(d, &front) != platform::DD_OK) _exit(4);
    d.flags = platform::DDSD_CAPS | platform::DDSD_WIDTH | platform::DDSD_HEIGHT;
    d.width = 800;
    d.height = 600;
    d.caps = platform::DDSCAPS_OFFSCREENPLAIN;
    platform::SurfacePtr back;
    if (device->CreateSurface(d, &back) != platform::DD_OK) _exit(4);

    CMouseCursor cursor;
    cursor.AttachScreen(front, back);
    cursor.Init(CMouseCursor::kThreaded, false, 800, 600);
    cursor.AddShape(32, 32, BlockCursor(), 0, 0);
    cursor.Start();

    platform::Message m;
    const auto start = std::chrono::steady_clock::now();
    int gapMs = kFirstFrameGapMs;
    while (std::chrono::steady_clock::now() - start < kWindowLifetime) {
        while (window->TakeMessage(m)) {
        }
        platform::BltFx fx;
        fx.fillColor = kGreyFill;
        back->Blt(nullptr, nullptr, nullptr, platform::DDBLT_COLORFILL, &fx);
        cursor.Lock();
        cursor.DrawIntoFrame(back->View());
        front->BltFast(0, 0, back.get(), nullptr, platform::DDBLTFAST_WAIT);
        cursor.Unlock();
        (void)!write(frames, "F", 1);
        // Until the gap is over, or the test asks (its end closes the pipe).
        pollfd asked{control, POLLIN, 0};
        if (poll(&asked, 1, gapMs) > 0) {
            char c = 0;
            if (read(control, &c, 1) != 1 || c != 'W') break;
            gapMs *= 2;
        }
    }
    cursor.Stop();
    window->Destroy();
    _exit(0);  // skip exit handlers: the X libraries keep caches until exit
}

// What the X server shows as its pointer: where, and its pixel at (x, y) of
// the picture (0xAARRGGBB; 0 outside it).
struct SPointer {
    int x = -1, y = -1;
    uint32_t Pixel(int px, int py) const {
        if (px < 0 || py < 0 || px >= width || py >= height) return 0;
        return pixels[size_t(py * width + px)];
    }
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

SPointer ReadPointer(Display* display) {
    SPointer pointer;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return pointer;
    pointer.x = image->x;
    pointer.y = image->y;
    pointer.width = image->width;
    pointer.height = image->height;
    for (size_t i = 0; i < size_t(image->width) * image->height; ++i)
        pointer.pixels.push_back(static_cast<uint32_t>(image->pixels[i]));
    XFree(image);
    return pointer;
}

// Whether any pixel of the screen is the cursor's magenta.
bool ScreenShowsMagenta(const ScreenImage& screen) {
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width; ++x)
            if (NearRgb(screen.Pixel(x, y), kMagenta & 0xFFFFFFu)) return true;
    return false;
}

} // namespace

TEST(MouseCursorXvfb, WithSlowFramesThePointerSeenFollowsTheMouseBetweenTwoFrames) {
    XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    Display* x = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(x, nullptr);
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase)) << "the X server has no XFIXES";

    int frames[2], control[2];
    ASSERT_EQ(pipe(frames), 0);
    ASSERT_EQ(pipe(control), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(frames[0]);
        close(control[1]);
        ShowSlowFrames(server.Display(), frames[1], control[0]);
    }
    close(frames[1]);
    close(control[0]);
    char c = 0;
    // The window is up after its first frames.
    bool up = true;
    for (int i = 0; i < 3 && up; ++i) up = ReadByte(frames[0], &c, 15000);

    // Points inside the window wherever the server put it (at the origin or
    // in the middle of the 1024 x 768 screen).
    const int points[2][2] = {{300, 300}, {500, 400}};
    int observed = 0;
    int gapMs = kFirstFrameGapMs;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (up && observed < 2 && std::chrono::steady_clock::now() < giveUp) {
        // Right after a frame was shown, the mouse moves; what is seen is
        // read before the next frame. Frames told earlier are old news.
        pollfd old{frames[0], POLLIN, 0};
        while (poll(&old, 1, 0) > 0 && read(frames[0], &c, 1) == 1) {
        }
        if (!ReadByte(frames[0], &c, gapMs + 15000)) {
            up = false;
            break;
        }
        const int* p = points[observed % 2];
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, p[0], p[1]);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const SPointer pointer = ReadPointer(x);
        ScreenImage screen;
        const bool read = ReadScreen(server.Display(), &screen);
        pollfd next{frames[0], POLLIN, 0};
        if (poll(&next, 1, 0) > 0) {
            // A frame came meanwhile: the look took longer than the gap.
            if (gapMs >= kWidestFrameGapMs) break;
            (void)!write(control[1], "W", 1);
            gapMs *= 2;
            continue;
        }
        EXPECT_EQ(pointer.x, p[0]);
        EXPECT_EQ(pointer.y, p[1]);
        EXPECT_TRUE(read) << "xwd could not read the screen";
        EXPECT_TRUE(read && !ScreenShowsMagenta(screen)) << "the frame on the screen carries a cursor of its own";
        ++observed;
        // The pointer is the game's cursor: magenta at its hot spot's corner, clear beyond the block.
        EXPECT_TRUE(NearRgb(pointer.Pixel(2, 2) & 0xFFFFFFu, kMagenta & 0xFFFFFFu) && (pointer.Pixel(2, 2) >> 24) == 0xFF)
            << "the pointer's pixel is 0x" << std::hex << pointer.Pixel(2, 2) << " in a picture of " << std::dec
            << pointer.width << " x " << pointer.height;
        EXPECT_EQ(pointer.Pixel(20, 20) >> 24, 0u);
    }
    (void)!write(control[1], "Q", 1);
    close(frames[0]);
    close(control[1]);
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(x);
    ASSERT_TRUE(up) << "the window process ended early, status " << status;
    EXPECT_EQ(observed, 2) << "the pointer could not be looked at between two frames, even " << gapMs << " ms apart";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "window process status " << status;
}
