/*
 * Writes session records to memory streams and reads them back, pinning the exact bytes, the
 * replacement of control characters and the refusal of bad records. The round trips rewind the
 * stream between Write and Read, as both share one position.
 */
#include "core/session_info.h"

#include <gtest/gtest.h>

#include "core/byte_stream.h"

TEST(SessionInfo, ByteFormAndRoundTrip) {
    CSessionInfo info;
    info.sessionValue = 0x11223344;
    info.secondValue = 0;
    info.gameName = "Duel";
    info.questText = "";
    info.playerCount = 3;
    info.playerLimit = 8;
    info.password = 1;
    info.gameKind = 2;
    info.marker = 0;  // ignored: the marker is always written
    CMemoryByteStream s;
    info.Write(s);
    // Numbers are stored low byte first, and the 8 before the name is twice its four letters.
    // Count, limit, password and kind take one byte each, and the marker closes the record.
    const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 8, 'D', 'u', 'e', 'l', 0,
                                           3,    8,    1,    2,    0x07, 0xAD, 0xC0, 0xDE};
    EXPECT_EQ(s.GetBytes(), expected);

    s.Seek(0);
    CSessionInfo back;
    EXPECT_EQ(back.Read(s), 1);
    EXPECT_EQ(back.gameName, "Duel");
    EXPECT_EQ(back.playerCount, 3);
    EXPECT_EQ(back.password, 1);
    EXPECT_EQ(back.gameKind, 2);
    EXPECT_EQ(back.marker, CSessionInfo::kMarker);
}

TEST(SessionInfo, ControlCharactersArriveAsBars) {
    CSessionInfo info;
    info.gameName = "two\nlines";
    info.questText = "tab\there";
    CMemoryByteStream s;
    info.Write(s);
    s.Seek(0);
    CSessionInfo back;
    EXPECT_EQ(back.Read(s), 1);
    EXPECT_EQ(back.gameName, "two|lines");
    EXPECT_EQ(back.questText, "tab|here");
}

TEST(SessionInfo, LongOrShortRecordsFail) {
    CSessionInfo info;
    info.gameName = "ok";
    // Nothing is checked while the 300-character text is written; it is Read that must refuse it.
    info.questText = std::string(300, 'q');
    CMemoryByteStream s;
    info.Write(s);
    s.Seek(0);
    CSessionInfo back;
    EXPECT_EQ(back.Read(s), 0);

    CSessionInfo good;
    CMemoryByteStream t;
    good.Write(t);
    t.Seek(0);
    std::vector<uint8_t> cut = t.GetBytes();
    // The marker takes the last four bytes, so dropping two leaves half of it and the earlier
    // fields whole.
    cut.resize(cut.size() - 2);
    CFixedByteStream shortStream(cut.data(), cut.size());
    EXPECT_EQ(back.Read(shortStream), 0);
}
