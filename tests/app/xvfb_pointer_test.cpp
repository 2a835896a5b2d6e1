// The pointer a player sees over the game's window on a real X server (an
// Xvfb of the test's own, no window manager) when the focus goes to another
// program's window and back, twice: the game shows its cursor as the window's
// own pointer ("FPSIndependentCursor" is on by default), hides it while the
// window is inactive (the system's arrow shows over it then) and shows it
// again once the window is active again. What
// the server shows is read with XFIXES: over the menu it is the game's default
// cursor, a pale arrow with a dark outline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/ci_skip.h"
#include "support/x_server.h"
#include "xvfb_game.h"

// Last: the X headers define short macros (None, True, Status) that nothing
// above may meet. This file is compiled on its own, outside the unity batches.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

// The fill of the game's default cursor.
constexpr uint32_t kCursorFill = 0xE8D8A8;

// What the server shows as its pointer.
struct SPointer {
    int width = 0, height = 0;
    int filled = 0;  // opaque pixels near the default cursor's fill
    int opaque = 0;
    // The game's default cursor at the window's scale of one.
    bool IsGamesCursor() const { return width == 32 && height == 32 && filled >= 20; }
    std::string Describe() const {
        std::ostringstream text;
        text << width << " x " << height << " pixels, " << opaque << " opaque, " << filled << " of the cursor's fill";
        return text.str();
    }
};

SPointer ReadPointer(Display* display) {
    SPointer pointer;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return pointer;
    pointer.width = image->width;
    pointer.height = image->height;
    for (size_t i = 0; i < size_t(image->width) * image->height; ++i) {
        const auto argb = static_cast<uint32_t>(image->pixels[i]);
        if ((argb >> 24) != 0xFF) continue;
        ++pointer.opaque;
        if (testing_support::NearRgb(argb & 0xFFFFFF, kCursorFill)) ++pointer.filled;
    }
    XFree(image);
    return pointer;
}

// Looks every half second for up to `seconds` until the test passes.
bool WaitFor(int seconds, const std::function<bool()>& test) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return test();
}

// The game's window: the viewable top-level window of 800 x 600.
bool FindGameWindow(Display* display, Window* found, XWindowAttributes* where) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool seen = false;
    for (unsigned int i = 0; i < count && !seen; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == 800 &&
            a.height == 600) {
            *found = children[i];
            *where = a;
            seen = true;
        }
    }
    if (children) XFree(children);
    return seen;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

TEST(XvfbPointer, AfterTheFocusLeavesTheWindowAndComesBackThePointerOverItIsTheGamesCursor) {
    testing_support::XServer server;
    std::string why;
    if (!server.Start(&why)) DM_SKIP_OUTSIDE_CI("no X server can be started: " + why);
    Display* x = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(x, nullptr);
    XSetErrorHandler(IgnoreXErrors);
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase)) << "the X server has no XFIXES";
    xvfb_game::SRunFolder run("pointer");
    const pid_t pid = xvfb_game::StartGame(run, server.Display(), {"--seed", "1"});
    ASSERT_GT(pid, 0);

    Window game = 0;
    XWindowAttributes where{};
    const bool shown = WaitFor(120, [&] { return FindGameWindow(x, &game, &where); });
    // The pointer over the menu's sky, where nothing asks for another shape.
    if (shown) {
        XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, where.x + 400, where.y + 40);
        XSync(x, False);
    }
    SPointer seen;
    const bool first = shown && WaitFor(120, [&] { return (seen = ReadPointer(x)).IsGamesCursor(); });

    // The other program's window, in a corner the game's window leaves free.
    const int screenWidth = DisplayWidth(x, DefaultScreen(x)), screenHeight = DisplayHeight(x, DefaultScreen(x));
    const bool cornerFree = where.x + where.width < screenWidth - 60 || where.y + where.height < screenHeight - 40;
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), cornerFree ? screenWidth - 60 : 0,
                                             cornerFree ? screenHeight - 40 : 0, 50, 30, 0, 0, 0xFFFFFF);
    XMapWindow(x, other);
    XSync(x, False);
    const bool otherShown = WaitFor(30, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(x, other, &a) && a.map_state == IsViewable;
    });

    bool hidden[2] = {false, false}, back[2] = {false, false};
    SPointer away[2], after[2];
    for (int round = 0; first && otherShown && round < 2; ++round) {
        // Away: the game hides its cursor while its window is inactive, and
        // over the window, still in sight with no window manager to minimise
        // it, the system's arrow shows instead of nothing.
        XSetInputFocus(x, other, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        hidden[round] = WaitFor(60, [&] {
            away[round] = ReadPointer(x);
            return !away[round].IsGamesCursor() && away[round].opaque > 0;
        });
        // Back: the pointer over the window is the game's cursor again.
        XSetInputFocus(x, game, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        back[round] = WaitFor(60, [&] { return (after[round] = ReadPointer(x)).IsGamesCursor(); });
    }

    kill(pid, SIGTERM);
    const int code = xvfb_game::WaitGame(pid, 60);
    XDestroyWindow(x, other);
    XCloseDisplay(x);
    const std::string err = run.Read("err.txt");
    ASSERT_TRUE(shown) << "the game's window never showed:\n" << err;
    ASSERT_TRUE(first) << "the pointer over the menu is not the game's cursor: " << seen.Describe();
    ASSERT_TRUE(otherShown);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(hidden[round]) << "switch " << round + 1 << ": away from the window the pointer over it is "
                                   << away[round].Describe();
        EXPECT_TRUE(back[round]) << "switch " << round + 1 << ": back in the window the pointer is "
                                 << after[round].Describe();
    }
    EXPECT_EQ(code, 0) << err;
}
