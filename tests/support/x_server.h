#pragma once
// An Xvfb server of a test's own (on a free display, started with -displayfd)
// and the screen read back with xwd, for tests that show real windows. Where
// no server can be started a test skips with the reason, and fails in CI
// (support/ci_skip.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// Reads one byte with a time limit; false on time-out or end of file.
inline bool ReadByte(int fd, char* out, int timeoutMs) {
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

inline bool ReadScreen(const std::string& display, ScreenImage* out) {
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

// Whether each channel of 0xRRGGBB lies within `tolerance` of the wanted one.
inline bool NearRgb(uint32_t rgb, uint32_t want, int tolerance = 40) {
    for (int s = 0; s < 24; s += 8) {
        const int a = static_cast<int>((rgb >> s) & 0xFF), b = static_cast<int>((want >> s) & 0xFF);
        if (a - b > tolerance || b - a > tolerance) return false;
    }
    return true;
}

// The first pixel near the colour, row by row from the top-left.
inline bool FindPixel(const ScreenImage& screen, uint32_t rgb, uint32_t* x, uint32_t* y) {
    for (uint32_t py = 0; py < screen.height; ++py)
        for (uint32_t px = 0; px < screen.width; ++px)
            if (NearRgb(screen.Pixel(px, py), rgb)) {
                *x = px;
                *y = py;
                return true;
            }
    return false;
}

} // namespace testing_support
