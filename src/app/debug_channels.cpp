/*
 * Buffers diagnostic text per channel and passes it to one shared sink, subject to one shared
 * filter. A flush reaches sync and a full put area reaches overflow; both ask Passes and then use
 * Deliver. Changing the filter sends nothing by itself: held text waits for the next flush or
 * overflow.
 */
#include "app/debug_channels.h"

#include <memory>
#include <utility>

namespace {

ConsoleTextSink g_sink;
int32_t g_filter = 0;

struct Channels {
    Channels() {
        // The order must match DebugChannel, which indexes this table. With a filter of 5, mask 4
        // passes (4 & 5 = 4) and mask 2 is held back.
        static const int32_t kMasks[] = {kChannelMaskAI,       kChannelMaskEvent, kChannelMaskGraphics,
                                         kChannelMaskRPG,      kChannelMaskUnitAcks, kChannelMaskNet,
                                         -1,                   0};
        for (int i = 0; i < static_cast<int>(DebugChannel::kCount); ++i) {
            bufs[i] = std::make_unique<CDebugStreamBuf>(kMasks[i]);
            streams[i] = std::make_unique<std::ostream>(bufs[i].get());
        }
    }
    // Declared before the streams so that it is destroyed after them, as they point into these
    // buffers.
    std::unique_ptr<CDebugStreamBuf> bufs[static_cast<int>(DebugChannel::kCount)];
    std::unique_ptr<std::ostream> streams[static_cast<int>(DebugChannel::kCount)];
};

Channels& GetChannels() {
    static Channels channels;
    return channels;
}

} // namespace

CDebugStreamBuf::CDebugStreamBuf(int32_t mask) : m_mask(mask) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

bool CDebugStreamBuf::Passes() const { return m_mask == 0 || (m_mask & g_filter) != 0; }

void CDebugStreamBuf::Deliver(const char* extra, size_t extraSize) {
    std::string text(pbase(), static_cast<size_t>(pptr() - pbase()));
    text.append(extra, extraSize);
    // The put area is reset before the sink runs, so the delivered text cannot go out twice.
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    if (g_sink && !text.empty()) g_sink(text);
}

int CDebugStreamBuf::sync() {
    if (Passes()) Deliver(nullptr, 0);
    // Success is reported even when text is held back; a failure would set the stream's bad bit
    // and block later output.
    return 0;
}

CDebugStreamBuf::int_type CDebugStreamBuf::overflow(int_type ch) {
    if (!Passes()) {
        // Kept back: the put area stays as it is and the character is lost.
        return traits_type::eq_int_type(ch, traits_type::eof()) ? traits_type::not_eof(ch) : ch;
    }
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        Deliver(nullptr, 0);
        return traits_type::not_eof(ch);
    }
    // The character that did not fit goes out with the full area, 1025 characters in one piece.
    char c = traits_type::to_char_type(ch);
    Deliver(&c, 1);
    return ch;
}

void SetConsoleTextSink(ConsoleTextSink sink) { g_sink = std::move(sink); }

int32_t GetChannelFilter() { return g_filter; }
void SetChannelFilter(int32_t filter) { g_filter = filter; }

std::ostream& DebugStream(DebugChannel channel) {
    return *GetChannels().streams[static_cast<int>(channel)];
}

void ConsolePrint(const std::string& line) { DebugStream(DebugChannel::kConsole) << line << std::endl; }
