/*
 * Drives a client session by hand, passing it records through NotifyCreated and checking what
 * reaches the fake game. In the file tests a header comes first and makes the session ask for the
 * file, then blocks follow until the last missing one causes a single store. Other tests pass time
 * with Tick to see timed records expire and notices wait, or give hand-built bytes to
 * ReadMasterList. File headers and blocks refer to each other, so the file tests let go of those
 * references themselves at the end.
 */
#include "net/client_session.h"

#include <gtest/gtest.h>

#include "core/buffer_coder.h"
#include "session_test_support.h"

namespace {

using namespace net_test;

// A client session alone on a hub, its handlers driven by hand.
struct LoneClient {
    LoneClient() : hub(time.clock), client(new CClientSession(&game, hub.HostAt({10, 0, 0, 2}))) {}

    // Puts the new record into a reference before the session sees it, then announces it under the
    // kind of its own type. The caller keeps the returned reference for as long as the record is
    // needed.
    template <class T>
    CRefPtr<T> Arrive(T* record) {
        CRefPtr<T> held;
        held.AssignLive(record);
        client->NotifyCreated(*record, T::kKind);
        return held;
    }

    // The order of these members matters. The hub takes the clock and the client takes the game
    // and a host of the hub, so each is built after what it uses, and the client is destroyed
    // first.
    ClockScope time;
    platform::DatagramHub hub;
    FakeGame game;
    LinkHolder<CClientSession> client;
};

// ---- files ---------------------------------------------------------------------------------

struct FilePack {
    // The blocks are held here a second time, as their own type, so that a test can deliver them
    // in an order of its choice.
    CRefPtr<CFileInfoMessage> header;
    std::vector<CRefPtr<CFileBlockMessage>> blocks;
};
FilePack MakePack(const std::string& name, const Bytes& bytes) {
    FilePack pack;
    pack.header.AssignLive(new CFileInfoMessage);
    pack.header->MakeBlocks(name, bytes);
    // The header lists its blocks under a base type, hence the cast. The pack and the header then
    // share the same block objects, not copies.
    for (auto& block : pack.header->m.blocks) pack.blocks.emplace_back().Assign(static_cast<CFileBlockMessage*>(block.Get()));
    return pack;
}

TEST(ClientSession, APackArrivingOutOfOrderIsStoredOnceInOrderAndCutToSize) {
    LoneClient lone;
    const Bytes bytes = Filled(150);
    FilePack pack = MakePack("x.mq", bytes);
    lone.client->NotifyCreated(*pack.header, 11);
    ASSERT_EQ(lone.client->GetFileRequests().size(), 1u);  // asked for: not on disk
    // Index 2 arrives first, so the bytes have to be placed by index and not by arrival. Index 1
    // closes the last gap, and only then is the file complete.
    for (int index : {2, 0, 1}) lone.client->NotifyCreated(*pack.blocks[static_cast<size_t>(index)], 12);
    ASSERT_EQ(lone.game.stored.size(), 1u);
    EXPECT_EQ(lone.game.stored[0].first, "x.mq");
    EXPECT_EQ(lone.game.stored[0].second, bytes);
    EXPECT_TRUE(lone.client->GetFileRequests().empty());
    // A late copy of a block changes nothing.
    lone.client->NotifyCreated(*pack.blocks[1], 12);
    EXPECT_EQ(lone.game.stored.size(), 1u);

    // A pack already on disk is not asked for.
    lone.game.existing.insert("y.mq");
    FilePack known = MakePack("y.mq", Filled(10));
    lone.client->NotifyCreated(*known.header, 11);
    EXPECT_TRUE(lone.client->GetFileRequests().empty());
    // The braces copy the references and not the headers, so the loop works on the real block
    // lists. Letting go of the listed blocks breaks the ring of header and blocks, which would
    // otherwise keep each other alive.
    for (auto& held : {pack.header, known.header}) {
        for (auto& block : held->m.blocks) block.ReleaseShared();
    }
}

TEST(ClientSession, HandedOutFilesAreCheckedBeforeAnythingIsStored) {
    LoneClient lone;
    LogCapture log;
    // Names that would leave the maps folder or are not plain names.
    for (const std::string name : {"../evil.mq", "a/b.mq", "a\\b.mq", "c:x.mq", "", "..", "x\nmq"}) {
        FilePack pack = MakePack(name, Filled(10));
        lone.client->NotifyCreated(*pack.header, 11);
        // The block is sent although its header was refused: a block alone must not get the file
        // stored either.
        lone.client->NotifyCreated(*pack.blocks[0], 12);
        EXPECT_TRUE(lone.client->GetFileRequests().empty()) << name;
        // Ten bytes make a single block, so releasing its reference to the header is enough to
        // break the ring.
        pack.blocks[0]->m.file.Release();
    }
    EXPECT_TRUE(lone.game.stored.empty());

    // A header whose count does not fit its size is refused.
    FilePack liar = MakePack("liar.mq", Filled(100));
    // 100 bytes need two blocks, so a count of 1 contradicts the size.
    liar.header->m.blockCount = 1;
    lone.client->NotifyCreated(*liar.header, 11);
    EXPECT_TRUE(lone.client->GetFileRequests().empty());

    // Block indexes outside the count and repeated indexes are rejected.
    FilePack pack = MakePack("ok.mq", Filled(100));
    lone.client->NotifyCreated(*pack.header, 11);
    CRefPtr<CFileBlockMessage> stray;
    stray.AssignLive(new CFileBlockMessage);
    stray->m.file.Assign(pack.header.Get());
    // The pack has only the indexes 0 and 1.
    stray->m.index = 7;
    lone.client->NotifyCreated(*stray, 12);
    CRefPtr<CFileBlockMessage> twin;
    twin.AssignLive(new CFileBlockMessage);
    twin->m.file.Assign(pack.header.Get());
    // The twin is a separate object with the index of block 0, so it has to be recognised by its
    // index and not by being the same record.
    twin->m.index = 0;
    lone.client->NotifyCreated(*pack.blocks[0], 12);
    lone.client->NotifyCreated(*twin, 12);
    EXPECT_TRUE(log.Has("ERROR: file block out of range"));
    EXPECT_TRUE(log.Has("ERROR: file block received twice"));
    EXPECT_TRUE(lone.game.stored.empty());
    // The two rejected blocks have neither filled a gap nor spoiled block 0: with index 1 the file
    // is complete and its bytes are right.
    lone.client->NotifyCreated(*pack.blocks[1], 12);
    ASSERT_EQ(lone.game.stored.size(), 1u);
    EXPECT_EQ(lone.game.stored[0].second, Filled(100));
    for (auto& held : {liar.header, pack.header})
        for (auto& block : held->m.blocks) block.ReleaseShared();
    // These two are not in the header's list, so the loop above does not reach them.
    stray->m.file.Release();
    twin->m.file.Release();
}

// ---- timed records and notices ---------------------------------------------------------------

TEST(ClientSession, TimedRecordsGoAfterTheirTimeAndNoticesWaitForTheBriefing) {
    LoneClient lone;
    lone.client->SendTextMessage(CServerSession::kCommandZone, "z");
    EXPECT_EQ(lone.client->GetTimedCount(), 1u);
    // Sixty steps of 1.0 add up without rounding, so the record stands exactly on its limit when
    // the loop ends.
    for (int i = 0; i < 60; ++i) lone.client->Tick(1.0);
    EXPECT_EQ(lone.client->GetTimedCount(), 1u);  // exactly 0 left: not below
    lone.client->Tick(0.01);
    EXPECT_EQ(lone.client->GetTimedCount(), 0u);

    auto* notice = new CNoticeMessage;
    notice->m.code = 1;
    notice->SetFloatValue(30.0f);
    auto held = lone.Arrive(notice);
    lone.client->Tick(0.1);
    EXPECT_TRUE(lone.game.applied.empty());
    // The notice stayed in the list while the game could not apply it, so the next tick delivers
    // it and then removes it.
    lone.game.canApply = true;
    lone.client->Tick(0.1);
    EXPECT_EQ(lone.game.applied, (std::vector<std::pair<int32_t, float>>{{1, 30.0f}}));
    EXPECT_TRUE(lone.client->GetNotices().empty());
}

// ---- the master list ---------------------------------------------------------------------------

Bytes MasterList(const Bytes& expanded, int32_t sizeDelta = 0) {
    // The result is a size field followed by the compressed bytes. The size counts its own four
    // bytes too, and sizeDelta makes it wrong on purpose.
    Bytes copy = expanded;
    CFixedByteStream input(copy.data(), copy.size());
    CMemoryByteStream output;
    CBufferCoder coder;
    EXPECT_TRUE(coder.Compress(input, output));
    const Bytes packed = output.GetBytes();
    return Cat({I32(static_cast<int32_t>(packed.size() + 4) + sizeDelta), packed});
}

// One server as the list carries it: the address bytes, two numbers, the counted name and
// description, four single bytes and the protocol id. The test below reads 3, 8 and 1 back as
// player count, player limit and password.
Bytes Entry(std::array<uint8_t, 4> ip, const std::string& name, const std::string& description) {
    Bytes out;
    const CNetAddress address(ip, 8888);
    out.insert(out.end(), address.GetBytes().begin(), address.GetBytes().end());
    Bytes report = Cat({I32(1), I32(2)});
    WriteCountedText(report, name);
    WriteCountedText(report, description);
    report.insert(report.end(), {3, 8, 1, 2});
    report = Cat({report, I32(CPeerLink::kProtocolId)});
    return Cat({out, report});
}

TEST(ClientSession, MasterListsAreCheckedBeforeTheyAreExpanded) {
    LoneClient lone;
    // Only the size field: nothing.
    lone.client->ReadMasterList(I32(4));
    EXPECT_TRUE(lone.client->GetServerList().empty());
    // A size that disagrees with the length: ignored.
    lone.client->ReadMasterList(MasterList(Entry({1, 2, 3, 4}, "A", ""), 1));
    EXPECT_TRUE(lone.client->GetServerList().empty());
    // An expanded length far beyond any list: refused before anything is made.
    const Bytes huge = Cat({I32(12), I32(0x7FFFFFFF), I32(0)});
    lone.client->ReadMasterList(huge);
    EXPECT_TRUE(lone.client->GetServerList().empty());

    // Two entries, then one whose name is too long: the two are listed.
    const std::string tooLong(257, 'x');
    // A name of 256 characters is still accepted and one of 257 is not. The bad entry ends the
    // reading but does not discard the two before it.
    lone.client->ReadMasterList(MasterList(Cat({Entry({1, 2, 3, 4}, "Moor\tHall", "quest"),
                                                Entry({1, 2, 3, 5}, std::string(256, 'n'), ""),
                                                Entry({1, 2, 3, 6}, tooLong, "")})));
    ASSERT_EQ(lone.client->GetServerList().size(), 2u);
    const CLinkInfoMessage& first = *lone.client->GetServerList().front();
    EXPECT_EQ(first.m.serverName, "Moor|Hall");
    EXPECT_EQ(first.m.description, "quest");
    EXPECT_EQ(first.m.gameKind, 2);
    EXPECT_EQ(first.m.playerCount, 3);
    EXPECT_EQ(first.m.playerLimit, 8);
    EXPECT_EQ(first.m.password, 1);
    EXPECT_EQ(first.address, CNetAddress({1, 2, 3, 4}, 8888));

    // Two bytes are less than the size field, so there is no progress to work out yet. With 8 of
    // 16 bytes the result is 0.5. A size of 0 gives 8.0, as if it were 1, so there is no division
    // by zero and the result can exceed 1.
    EXPECT_EQ(CClientSession::MasterListProgress({1, 2}), 0.0f);
    EXPECT_FLOAT_EQ(CClientSession::MasterListProgress(Cat({I32(16), Bytes(4)})), 0.5f);
    EXPECT_FLOAT_EQ(CClientSession::MasterListProgress(Cat({I32(0), Bytes(4)})), 8.0f);
}

} // namespace
