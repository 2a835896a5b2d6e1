/*
 * Checks when debug text reaches the console sink. Each channel buffers its text, and a flush
 * delivers it only if the filter admits the channel; otherwise it stays for a later flush. Sink
 * and filter are shared by the process, so the tests put both back at the end.
 */
#include "app/debug_channels.h"

#include <gtest/gtest.h>

TEST(DebugChannels, FilteredTextWaitsUntilAdmitted) {
    std::string seen;
    SetConsoleTextSink([&](const std::string& t) { seen += t; });
    SetChannelFilter(kChannelMaskNet);
    DebugStream(DebugChannel::kAI) << "path found" << std::endl;
    EXPECT_EQ(seen, "");
    DebugStream(DebugChannel::kNet) << "packet" << std::endl;
    EXPECT_EQ(seen, "packet\n");
    seen.clear();
    SetChannelFilter(kChannelMaskNet | kChannelMaskAI);
    DebugStream(DebugChannel::kAI) << "again" << std::endl;
    EXPECT_EQ(seen, "path found\nagain\n");
    SetChannelFilter(0);
    // The sink refers to the local string, so it must be gone before the string is.
    SetConsoleTextSink(nullptr);
}

TEST(DebugChannels, ConsoleAlwaysPassesAndAnyNeedsSomeBit) {
    std::string seen;
    SetConsoleTextSink([&](const std::string& t) { seen += t; });
    SetChannelFilter(0);
    ConsolePrint("hello");
    EXPECT_EQ(seen, "hello\n");
    seen.clear();
    DebugStream(DebugChannel::kAny) << "any" << std::flush;
    EXPECT_EQ(seen, "");
    SetChannelFilter(kChannelMaskRPG);
    DebugStream(DebugChannel::kAny) << std::flush;
    EXPECT_EQ(seen, "any");
    SetChannelFilter(0);
    SetConsoleTextSink(nullptr);
}

TEST(DebugChannels, FullPutAreaDropsFurtherText) {
    std::string seen;
    SetConsoleTextSink([&](const std::string& t) { seen += t; });
    SetChannelFilter(0);
    // The extra 100 characters are lost, not delivered later.
    DebugStream(DebugChannel::kGraphics) << std::string(CDebugStreamBuf::kPutAreaSize + 100, 'g');
    SetChannelFilter(kChannelMaskGraphics);
    DebugStream(DebugChannel::kGraphics) << std::flush;
    EXPECT_EQ(seen.size(), CDebugStreamBuf::kPutAreaSize);
    SetChannelFilter(0);
    SetConsoleTextSink(nullptr);
}
