/*
 * Pins the wire form of session record kinds 1 to 17 and how their readers, references and
 * lifetimes behave. The table from Rows pairs a filled record with its exact bytes; the round-trip
 * test compares against it and the random-bytes test damages copies of it. A set reference travels
 * as an origin bit, a kind and an id, so the tests that send one first enter the record with
 * Sides::Own, then open a Serving for the side that writes or reads.
 */
#include "net/session_payloads.h"

#include "net_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace net_test;

// Both sides of a session in one process: a link whose registry makes the
// records, and one peer state per side. Each side's references are written
// and read with its own peer state current.
struct Sides {
    Sides() : hub(clock), link(new CPeerLink(hub.HostAt({10, 0, 0, 1}))) {
        link->RegisterMessageKinds();
        server.Attach(new CPeerState(1));
        client.Attach(new CPeerState(1));
    }
    // Enters a record among the server side's own records.
    void Own(CNetMessage& record) {
        // Entering a record needs no current peer state, so only the link scope is opened. It
        // hands out no wire id yet: that comes with the first write of a reference to the record.
        CCurrentLinkScope scope(link.Get());
        server->Publish(&record, 1);
    }

    // The order matters: hub is built on clock, and link on a host of hub. Destruction runs in
    // reverse, so the peer states go first, then the link, then the hub.
    platform::ManualClock clock;
    platform::DatagramHub hub;
    LinkHolder<CPeerLink> link;
    CRefPtr<CPeerState> server, client;
};

// The link and one peer state current for a scope.
struct Serving {
    Serving(Sides& sides, CPeerState* peer) : link(sides.link.Get()), current(peer) {}
    CCurrentLinkScope link;
    CCurrentPeerScope current;
};

struct Row {
    const char* name;
    uint8_t kind;
    // Casts the record without a check, so kind must be the number of the class named in the cast.
    // An empty fill tests the default record.
    std::function<void(CNetMessage&)> fill;
    Bytes expected;
};

const Bytes kNullRef = {0, 0, 0, 0};

// The order inside expected is the order on the wire. Numbers go low byte first, as the block
// count 0x0102 shows with {2, 1}, and texts end with a NUL.
std::vector<Row> Rows() {
    return {
        {"player info", 1,
         [](CNetMessage& r) {
             auto& m = static_cast<CPlayerInfoMessage&>(r).m;
             m.name = "Ann";
             m.secondText = "Hero";
             m.stage = 3;
             m.host = 1;
             m.unitKey = 0x01020304;
             m.playerId = 7;
         },
         Cat({Txt("Ann"), Txt("Hero"), I32(3), {1}, I32(0x01020304), I32(7)})},
        {"chat", 2,
         [](CNetMessage& r) {
             auto& m = static_cast<CChatMessage&>(r).m;
             m.line = 42;
             m.text = "hi";
         },
         Cat({I32(42), Txt("hi")})},
        {"zone", 3,
         [](CNetMessage& r) {
             auto& m = static_cast<CZoneMessage&>(r).m;
             m.hostAddress = "10.0.0.1:8000";
             m.zoneName = "moor";
         },
         Cat({Txt("10.0.0.1:8000"), Txt("moor")})},
        {"binding (null player)", 4, [](CNetMessage&) {}, kNullRef},
        {"connect: stage before host request", 5,
         [](CNetMessage& r) {
             auto& m = static_cast<CConnectMessage&>(r).m;
             m.name = "Bo";
             m.secondText = "Knight";
             m.stage = 1;
             m.hostRequest = 9;
             m.unitKey = -1;
         },
         Cat({Txt("Bo"), Txt("Knight"), I32(1), {9}, I32(-1)})},
        {"say", 6, [](CNetMessage& r) { static_cast<CSayMessage&>(r).m.text = "yo"; }, Txt("yo")},
        {"command", 7,
         [](CNetMessage& r) {
             auto& m = static_cast<CCommandMessage&>(r).m;
             m.command = 4;
             m.argument = "12";
         },
         Cat({I32(4), Txt("12")})},
        {"game flag", 8, [](CNetMessage& r) { static_cast<CGameFlagMessage&>(r).m.text = "q_1"; }, Txt("q_1")},
        {"scenario", 9, [](CNetMessage& r) { static_cast<CScenarioMessage&>(r).m.text = "Quest"; }, Txt("Quest")},
        {"game var", 10,
         [](CNetMessage& r) {
             auto& m = static_cast<CGameVarMessage&>(r).m;
             m.name = "v";
             m.value = 1.0f;
             m.change = 5;
         },
         Cat({Txt("v"), {0, 0, 0x80, 0x3F}, I32(5)})},
        {"file info", 11,
         [](CNetMessage& r) {
             auto& m = static_cast<CFileInfoMessage&>(r).m;
             m.blockCount = 0x0102;
             m.size = 65;
             m.fileName = "a.map";
         },
         Cat({{2, 1}, I32(65), Txt("a.map")})},
        {"file block", 12,
         [](CNetMessage& r) {
             // The data goes out whole, however little of it is set: 4 bytes of null file
             // reference, 2 of index and 64 of data make 70.
             auto& m = static_cast<CFileBlockMessage&>(r).m;
             m.index = 3;
             m.data[0] = 0xAA;
             m.data[63] = 0xBB;
         },
         [] {
             Bytes b = Cat({kNullRef, {3, 0}});
             Bytes data(64, 0);
             data[0] = 0xAA;
             data[63] = 0xBB;
             return Cat({b, data});
         }()},
        {"file request (null)", 13, [](CNetMessage&) {}, kNullRef},
        {"notice", 14,
         [](CNetMessage& r) {
             auto& n = static_cast<CNoticeMessage&>(r);
             n.m.code = 1;
             n.SetFloatValue(2.0f);
             n.m.text = "t";
         },
         Cat({I32(1), {0, 0, 0, 0x40}, Txt("t")})},
        {"exchange offer with no items", 15,
         [](CNetMessage& r) {
             // The item count leads and the two single references come last. Seven zero bytes
             // cover those: one bit byte, then twice a kind byte and a two-byte id.
             auto& m = static_cast<CExchangeOfferMessage&>(r).m;
             m.money = 100;
             m.accepted = 1;
             m.acceptedChange = 2;
             m.change = 3;
         },
         // The two null references share one origin-bit byte.
         Cat({I32(0), I32(100), {1}, I32(2), I32(3), Bytes(7, 0)})},
        {"exchange item", 16,
         [](CNetMessage& r) { static_cast<CExchangeItemMessage&>(r).m.bytes = {7, 8, 9}; }, Bytes{3, 0, 7, 8, 9}},
        {"exchange item, empty", 16, [](CNetMessage&) {}, Bytes{0, 0}},
        // Both null references share one origin-bit byte.
        {"exchange", 17,
         [](CNetMessage& r) {
             auto& m = static_cast<CExchangeMessage&>(r).m;
             m.agreed = 1;
             m.offerChange = 4;
             m.partnerChange = 5;
         },
         Cat({Bytes(7, 0), {1}, I32(4), I32(5)})},
    };
}

// Reading back is judged by writing the second record again, which spares a field comparison for
// each kind. The rows hold only null references, so no peer state is made current.
TEST(SessionPayloads, EveryKindWritesItsWireFormAndReadsBack) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        CRefPtr<CNetMessage> record;
        record.Attach(CreateSessionRecord(row.kind));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetKind(), row.kind);
        row.fill(*record);
        const Bytes written = WriteRecord(*record);
        EXPECT_EQ(written, row.expected);

        CRefPtr<CNetMessage> back;
        back.Attach(CreateSessionRecord(row.kind));
        CByteCursor in(written.data(), written.size());
        ASSERT_TRUE(back->Read(in));
        // A reader that stopped early could still pass the comparison below, if the field it
        // missed had its default value; the consumed count catches that.
        EXPECT_EQ(in.Consumed(), written.size());
        EXPECT_EQ(WriteRecord(*back), written);

        // Every strict prefix is refused without reading past it.
        for (size_t cut = 0; cut < written.size(); ++cut) {
            // Each prefix gets a buffer of its own, so a read past its end does not land unnoticed
            // in the rest of written. Cut 0 is the empty buffer, whose data() may be null.
            Bytes prefix(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(cut));
            CRefPtr<CNetMessage> partial;
            partial.Attach(CreateSessionRecord(row.kind));
            CByteCursor shortIn(prefix.data(), prefix.size());
            EXPECT_FALSE(partial->Read(shortIn)) << "cut at " << cut;
        }
    }
}

// A fresh player info takes 15 bytes: two lone NULs, stage 1, host 0, then -1 twice. The old name
// ends up empty only if the reader overwrites it.
TEST(SessionPayloads, EmptyTextsWriteOneNulEachAndReadBackEmpty) {
    auto record = Make<CPlayerInfoMessage>();
    const Bytes written = WriteRecord(*record);
    EXPECT_EQ(written, Cat({{0}, {0}, I32(1), {0}, I32(-1), I32(-1)}));
    auto back = Make<CPlayerInfoMessage>();
    back->m.name = "old";
    CByteCursor in(written.data(), written.size());
    ASSERT_TRUE(back->Read(in));
    EXPECT_EQ(back->m.name, "");
    EXPECT_EQ(back->m.secondText, "");
}

TEST(SessionPayloads, TextWithoutNulInTheBytesIsRefused) {
    const Bytes bytes = {'a', 'b', 'c'};
    auto say = Make<CSayMessage>();
    CByteCursor in(bytes.data(), bytes.size());
    EXPECT_FALSE(say->Read(in));
}

TEST(SessionPayloads, TextIsWrittenUpToAnEmbeddedNul) {
    auto say = Make<CSayMessage>();
    // The length of 5 is needed, since from the literal alone std::string would stop at two
    // characters. The wire gets a, b and a NUL; cd is dropped.
    say->m.text = std::string("ab\0cd", 5);
    EXPECT_EQ(WriteRecord(*say), Txt("ab"));
}

TEST(SessionPayloads, DefaultsOfTheFactories) {
    auto connect = Make<CConnectMessage>();
    EXPECT_EQ(connect->m.stage, 4);
    EXPECT_EQ(connect->m.unitKey, -1);
    EXPECT_EQ(connect->GetVersion(), 1);
    auto offer = Make<CExchangeOfferMessage>();
    EXPECT_EQ(offer->m.change, 1);
    auto info = Make<CLinkInfoMessage>();
    EXPECT_EQ(WriteRecord(*info), Cat({Txt("?"), I32(4), Txt("?"), {0, 0, 0}}));
    EXPECT_EQ(CreateSessionRecord(0), nullptr);
    EXPECT_EQ(CreateSessionRecord(18), nullptr);
}

TEST(SessionPayloads, NullAndDestructedReferencesWriteZeros) {
    Sides sides;
    auto player = Make<CPlayerInfoMessage>();
    sides.Own(*player);
    Serving serving(sides, sides.server.Get());
    auto binding = Make<CPlayerBindingMessage>();
    EXPECT_EQ(WriteRecord(*binding), kNullRef);

    // The binding still points at the player after SetDestructed; the mark alone makes it write
    // like an unset reference.
    binding->m.player.Assign(player.Get());
    player->SetDestructed();
    EXPECT_EQ(WriteRecord(*binding), kNullRef);

    auto back = Make<CPlayerBindingMessage>();
    CByteCursor in(kNullRef.data(), kNullRef.size());
    ASSERT_TRUE(back->Read(in));
    EXPECT_FALSE(back->m.player);
}

TEST(SessionPayloads, OwnRecordTakesThePoolIdOnceAndReadsBackOnThePeer) {
    Sides sides;
    auto first = Make<CPlayerInfoMessage>();
    auto second = Make<CPlayerInfoMessage>();
    second->m.name = "Cy";
    sides.Own(*first);
    sides.Own(*second);
    auto binding = Make<CPlayerBindingMessage>();
    Bytes a, b;
    {
        Serving serving(sides, sides.server.Get());
        binding->m.player.Assign(second.Get());
        // Ids are given on first write, not in Own: second is written first and gets id 1, though
        // first was entered before it. The repeated write keeps id 1, and first then gets id 2.
        a = WriteRecord(*binding);
        b = WriteRecord(*binding);
        binding->m.player.Assign(first.Get());
        EXPECT_EQ(WriteRecord(*binding), (Bytes{0, 1, 2, 0}));
    }
    EXPECT_EQ(a, (Bytes{0, 1, 1, 0}));
    EXPECT_EQ(b, a);

    // The receiving side makes an empty record for a reference that arrives
    // before the record's data, and later data fills that same record.
    Serving serving(sides, sides.client.Get());
    auto got = Make<CPlayerBindingMessage>();
    CByteCursor in(a.data(), a.size());
    ASSERT_TRUE(got->Read(in));
    ASSERT_TRUE(got->m.player);
    EXPECT_EQ(got->m.player->GetKind(), 1);
    EXPECT_EQ(got->m.player.Get(), sides.client->FindReceived(1, 1));

    // Written back by the client, the record is the server's: origin 1.
    const Bytes origin1 = WriteRecord(*got);
    // Only the origin bit changes on the way back: 0 1 1 0 becomes 1 1 1 0. It tells the reader
    // that kind and id name one of its own records; without it, id 1 could mean a record of either
    // side. So the server finds second itself, not a copy.
    EXPECT_EQ(origin1, (Bytes{1, 1, 1, 0}));
    // And the server reads that back as its own record.
    Serving back(sides, sides.server.Get());
    auto resolved = Make<CPlayerBindingMessage>();
    CByteCursor in1(origin1.data(), origin1.size());
    ASSERT_TRUE(resolved->Read(in1));
    EXPECT_EQ(resolved->m.player.Get(), second.Get());
}

TEST(SessionPayloads, OfferItemReferencesShareOriginBitBytes) {
    Sides sides;
    std::vector<CRefPtr<CExchangeItemMessage>> items;
    auto offer = Make<CExchangeOfferMessage>();
    for (int i = 0; i < 9; ++i) {
        items.push_back(Make<CExchangeItemMessage>());
        sides.Own(*items.back());
        offer->m.items.emplace_back();
        offer->m.items.back().Assign(items.back().Get());
    }
    Bytes written;
    {
        Serving serving(sides, sides.server.Get());
        written = WriteRecord(*offer);
    }
    // count, bit byte, 8 x (kind, id), new bit byte for the ninth, kind, id, ...
    EXPECT_EQ(written[4], 0);
    // The count fills bytes 0 to 3, the bit byte is 4, and eight references of 3 bytes fill 5 to
    // 28, which puts the next bit byte at 29. Byte 5 is the first item's kind and byte 6 the low
    // byte of its id.
    EXPECT_EQ(written[5], 16);
    EXPECT_EQ(written[6], 1);
    EXPECT_EQ(written[4 + 1 + 8 * 3], 0);  // the ninth reference's bit byte
    Serving serving(sides, sides.client.Get());
    auto back = Make<CExchangeOfferMessage>();
    CByteCursor in(written.data(), written.size());
    ASSERT_TRUE(back->Read(in));
    EXPECT_EQ(back->m.items.size(), 9u);
    EXPECT_EQ(in.Consumed(), written.size());
}

TEST(SessionPayloads, LyingCountsAreRefusedBeforeAllocating) {
    auto offer = Make<CExchangeOfferMessage>();
    // One count is negative, one huge and one just too big: 5 references need 1 + 5 x 3 = 16
    // bytes, but 12 follow the count. A count has to be held against the bytes left before items
    // is sized from it.
    for (int32_t count : {-1, 0x7FFFFFFF, 5}) {
        Bytes bytes = Cat({I32(count), Bytes(12, 0)});
        CByteCursor in(bytes.data(), bytes.size());
        EXPECT_FALSE(offer->Read(in)) << count;
    }
    auto item = Make<CExchangeItemMessage>();
    const Bytes bytes = {0xFF, 0xFF, 1, 2};
    CByteCursor in(bytes.data(), bytes.size());
    EXPECT_FALSE(item->Read(in));
}

TEST(SessionPayloads, ItemBytesBeyondTheLimitAreNotSent) {
    auto item = Make<CExchangeItemMessage>();
    // Ten bytes over the limit of 65535. An uncut length of 65545 would wrap in its 16 bits to 9,
    // so both the data and the announced length are cut.
    item->m.bytes.assign(CExchangeItemMessage::kMaxBytes + 10, 0x5A);
    const Bytes written = WriteRecord(*item);
    EXPECT_EQ(written.size(), 2 + CExchangeItemMessage::kMaxBytes);
    EXPECT_EQ(written[0], 0xFF);
    EXPECT_EQ(written[1], 0xFF);
}

TEST(SessionPayloads, FileBlocksCoverTheFile) {
    struct Case {
        size_t size;
        uint16_t blocks;
    };
    // A block holds 64 bytes and the count rounds up: 64 bytes fill one block exactly, and byte 65
    // opens a second.
    for (Case c : {Case{0, 0}, Case{64, 1}, Case{65, 2}}) {
        SCOPED_TRACE(c.size);
        auto* info = new CFileInfoMessage;
        CRefPtr<CFileInfoMessage> owner;
        owner.AssignLive(info);
        Bytes file(c.size);
        // Content counts from 1, so no file byte here is zero and the fill after the last one can
        // be told apart. Block i starts at file byte 64 * i, with value 1 or 65.
        for (size_t i = 0; i < c.size; ++i) file[i] = static_cast<uint8_t>(i + 1);
        ASSERT_TRUE(info->MakeBlocks("f.map", file));
        EXPECT_EQ(info->m.blockCount, c.blocks);
        EXPECT_EQ(info->m.size, static_cast<int32_t>(c.size));
        ASSERT_EQ(info->m.blocks.size(), c.blocks);
        for (uint16_t i = 0; i < c.blocks; ++i) {
            auto* block = static_cast<CFileBlockMessage*>(info->m.blocks[i].Get());
            EXPECT_EQ(block->m.index, i);
            EXPECT_EQ(block->m.file.Get(), info);
            EXPECT_EQ(block->m.data[0], static_cast<uint8_t>(64 * i + 1));
        }
        if (c.size == 65) {
            auto* last = static_cast<CFileBlockMessage*>(info->m.blocks[1].Get());
            EXPECT_EQ(last->m.data[0], 65);
            EXPECT_EQ(last->m.data[1], 0);
        }
        // The owner letting go destructs the header, which drops its blocks
        // (and with them the blocks' references back to it).
        owner.ReleaseShared();
    }
}

TEST(SessionPayloads, DestructEmptiesAndKeepsCountAndFlags) {
    auto player = Make<CPlayerInfoMessage>();
    auto offer = Make<CExchangeOfferMessage>();
    // Raises the count to 2, which Destruct must leave alone. The Release at the end balances this
    // call.
    offer->AddRef();
    offer->SetHeld(true);
    offer->m.money = 5;
    offer->m.change = 9;
    offer->m.ownPlayer.Assign(player.Get());
    offer->m.items.emplace_back();
    offer->SetVersion(7);
    offer->SetDestructed();
    offer->Destruct();
    // Fields return to their factory values, not simply to zero: change goes from 9 to 1 and the
    // version from 7 to 1. The player's count of 1 shows that ownPlayer gave up its reference.
    EXPECT_EQ(offer->m.money, 0);
    EXPECT_EQ(offer->m.change, 1);
    EXPECT_FALSE(offer->m.ownPlayer);
    EXPECT_TRUE(offer->m.items.empty());
    EXPECT_EQ(offer->GetVersion(), 1);
    EXPECT_EQ(offer->GetRefCount(), 2);
    EXPECT_TRUE(offer->IsHeld());
    EXPECT_TRUE(offer->IsDestructed());
    EXPECT_EQ(player->GetRefCount(), 1);
    offer->Release();
}

TEST(SessionPayloads, SecondOwningReferenceYieldsAnEqualCopy) {
    auto* chat = new CChatMessage;
    chat->m.line = 3;
    chat->m.text = "x";
    chat->SetVersion(4);
    CRefPtr<CChatMessage> first, second;
    // The first owning reference takes chat itself. The second finds it already owned and gets a
    // separate record with the same fields and version, but a count of its own.
    first.AssignLive(chat);
    second.AssignLive(chat);
    ASSERT_NE(second.Get(), chat);
    EXPECT_EQ(second->GetVersion(), 4);
    EXPECT_EQ(second->m.line, 3);
    EXPECT_EQ(second->m.text, "x");
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(SessionPayloads, ReadersSurviveRandomAndMutatedBytes) {
    std::mt19937 rng(1234);
    Sides sides;
    Serving serving(sides, sides.client.Get());
    std::vector<Bytes> seeds;
    for (const Row& row : Rows()) seeds.push_back(row.expected);
    // Odd rounds use 0 to 79 random bytes. Even rounds take a valid wire form, overwrite up to
    // three bytes and half the time cut it shorter, which gets deeper into a reader than noise
    // does. The fixed seed makes a failing round repeatable.
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes;
        if (round % 2) {
            bytes.resize(rng() % 80);
            for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        } else {
            bytes = seeds[rng() % seeds.size()];
            for (int k = 0; k < 3 && !bytes.empty(); ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            if (!bytes.empty() && rng() % 2) bytes.resize(rng() % bytes.size());
        }
        for (uint8_t kind = 1; kind <= 17; ++kind) {
            CRefPtr<CNetMessage> record;
            record.Attach(CreateSessionRecord(kind));
            CByteCursor in(bytes.data(), bytes.size());
            // Success and refusal are both fine here; what fails the test is a crash or a claim to
            // more bytes than were given.
            if (record->Read(in)) {
                EXPECT_LE(in.Consumed(), bytes.size());
            }
        }
        CLinkInfoMessage info;
        CByteCursor in(bytes.data(), bytes.size());
        info.Read(in);
    }
}

}  // namespace
