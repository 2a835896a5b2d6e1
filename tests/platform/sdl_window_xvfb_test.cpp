// The SDL window on a real X server: an Xvfb server is started for the test
// (skipped, with the reason, where none can be started), an 800 by 600 window
// opens in a child process, a test pattern is presented, and the screen is read
// back with xwd.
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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_device.h"
#include "platform/sdl_window.h"

namespace platform {
namespace {

// Reads one byte with a time limit; false on time-out or end of file.
bool ReadByte(int fd, char* out, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    return read(fd, out, 1) == 1;
}

class XServer {
public:
    // Starts Xvfb on a free display; false with the reason when it can't.
    bool Start(std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) {
            *why = "no pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (ReadByte(fds[0], &c, 10000) && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            *why = "Xvfb could not be started (is the xvfb package installed?)";
            Stop();
            return false;
        }
        m_display = ":" + number;
        return true;
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    ~XServer() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The screen as xwd writes it: a big-endian header, a colour map, then rows.
struct ScreenImage {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, bytesPerLine = 0, byteOrder = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::vector<uint8_t> data;
    size_t offset = 0;

    // 0x00RRGGBB of a pixel of a 24 or 32-bit screen.
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        const uint32_t bytes = bitsPerPixel / 8;
        const size_t at = offset + size_t{y} * bytesPerLine + size_t{x} * bytes;
        if (at + bytes > data.size()) return 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint32_t b = data[at + i];
            v |= byteOrder == 0 ? b << (8 * i) : b << (8 * (bytes - 1 - i));
        }
        auto channel = [&](uint32_t mask) {
            if (!mask) return 0u;
            return ((v & mask) >> __builtin_ctz(mask)) * 255 / (mask >> __builtin_ctz(mask));
        };
        return channel(redMask) << 16 | channel(greenMask) << 8 | channel(blueMask);
    }
};

bool ReadScreen(const std::string& display, ScreenImage* out) {
    const std::string cmd = "xwd -root -silent -display " + display;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out->data.insert(out->data.end(), buf, buf + n);
    const int status = pclose(pipe);
    if (status != 0 || out->data.size() < 100) {
        std::fprintf(stderr, "xwd ended with %d after %zu bytes\n", status, out->data.size());
        return false;
    }
    auto field = [&](int i) {
        const uint8_t* p = out->data.data() + i * 4;
        return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    out->width = field(4);
    out->height = field(5);
    out->byteOrder = field(7);
    out->bitsPerPixel = field(11);
    out->bytesPerLine = field(12);
    out->redMask = field(14);
    out->greenMask = field(15);
    out->blueMask = field(16);
    out->offset = size_t{field(0)} + size_t{field(19)} * 12;
    if ((out->bitsPerPixel == 24 || out->bitsPerPixel == 32) && out->offset < out->data.size()) return true;
    std::fprintf(stderr, "xwd image of %u bits per pixel, %zu bytes\n", out->bitsPerPixel, out->data.size());
    return false;
}

// In the child: opens the window, presents the pattern, says so on `ready`
// and keeps the window up until `quit` says otherwise.
[[noreturn]] void ShowPattern(const std::string& display, int ready, int quit) {
    setenv("DISPLAY", display.c_str(), 1);
    std::unique_ptr<Window> window = CreateSdlWindow();
    if (!window->Create({"Duskmoor", 800, 600, false})) _exit(2);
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
    if (!server.Start(&why)) GTEST_SKIP() << "no X server can be started: " << why;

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
    auto near = [](uint32_t rgb, uint32_t want) {
        for (int s = 0; s < 24; s += 8) {
            int a = static_cast<int>((rgb >> s) & 0xFF), b = static_cast<int>((want >> s) & 0xFF);
            if (std::abs(a - b) > 40) return false;
        }
        return true;
    };
    uint32_t x0 = 0, y0 = 0;
    bool found = false;
    for (uint32_t y = 0; y < screen.height && !found; ++y)
        for (uint32_t x = 0; x < screen.width && !found; ++x)
            if (near(screen.Pixel(x, y), 0xFF0000)) {
                x0 = x;
                y0 = y;
                found = true;
            }
    ASSERT_TRUE(found) << "no red quadrant on the screen";
    ASSERT_LE(x0 + 800, screen.width);
    ASSERT_LE(y0 + 600, screen.height);
    struct Probe {
        uint32_t x, y, rgb;
    } probes[] = {{5, 5, 0xFF0000},     {395, 295, 0xFF0000}, {405, 5, 0x00FF00}, {795, 295, 0x00FF00},
                  {5, 305, 0x0000FF},   {395, 595, 0x0000FF}, {405, 305, 0xFFFFFF}, {795, 595, 0xFFFFFF}};
    for (const Probe& p : probes) {
        EXPECT_TRUE(near(screen.Pixel(x0 + p.x, y0 + p.y), p.rgb))
            << p.x << "," << p.y << " is 0x" << std::hex << screen.Pixel(x0 + p.x, y0 + p.y);
    }
}

} // namespace
} // namespace platform
