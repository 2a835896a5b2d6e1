#pragma once
// Eight diagnostic output streams. Each collects text in a 1024-byte put area
// and, on a flush, hands it to the console when the program-wide filter lets
// its mask through. A filtered channel keeps what it holds until the filter
// admits it; while its put area is full, further characters are dropped.
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

enum class DebugChannel : int {
    kAI = 0,
    kEvent,
    kGraphics,
    kRPG,
    kUnitAcks,
    kNet,
    kAny,      // passes whenever the filter has any bit set
    kConsole,  // always passes
    kCount
};

constexpr int32_t kChannelMaskAI = 1;
constexpr int32_t kChannelMaskEvent = 2;
constexpr int32_t kChannelMaskGraphics = 4;
constexpr int32_t kChannelMaskRPG = 8;
constexpr int32_t kChannelMaskUnitAcks = 16;
constexpr int32_t kChannelMaskNet = 32;
constexpr int32_t kChannelMaskAll = 255;

class CDebugStreamBuf : public std::streambuf {
public:
    static constexpr size_t kPutAreaSize = 1024;

    explicit CDebugStreamBuf(int32_t mask);

    int32_t GetMask() const { return m_mask; }

protected:
    int sync() override;
    int_type overflow(int_type ch) override;

private:
    bool Passes() const;
    void Deliver(const char* extra, size_t extraSize);

    int32_t m_mask;
    std::array<char, kPutAreaSize> m_buffer{};
};

// Where channel text goes when it passes: the console window, through the
// interface. Without a sink passing text is dropped.
using ConsoleTextSink = std::function<void(const std::string& text)>;
void SetConsoleTextSink(ConsoleTextSink sink);

int32_t GetChannelFilter();
void SetChannelFilter(int32_t filter);

// The stream of a channel; write text and std::endl (or flush) to hand it on.
std::ostream& DebugStream(DebugChannel channel);

// Writes a line to the console output channel and flushes it.
void ConsolePrint(const std::string& line);
