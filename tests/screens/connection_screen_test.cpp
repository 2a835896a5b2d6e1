/*
 * Plays the connection screen through clicks, keys and updates, and checks what it asks of a fake
 * session, which message boxes it opens and what address book it leaves on disk. ConnectionRig
 * holds the screen's surroundings; a test fills the session first, because the screen takes its
 * server list from it on opening. After a box or the screen closes, the tests run the root's
 * Update before they check what it passed on. The book's file format and the list's order,
 * selection and scrolling have tests of their own.
 */
#include "screens/connection_screen.h"

#include <gtest/gtest.h>

#include "core/memory_stream.h"
#include "core/tag_archive.h"
#include "platform/file.h"
#include "platform/window_messages.h"
#include "screens/address_book.h"
#include "screens/message_box.h"
#include "connection_test_support.h"
#include "screens_test_support.h"
#include "ui/controls.h"
#include "ui/i3d_surface.h"

namespace {

using screens_test::FakeSession;
using screens_test::ScreenRig;
using screens_test::Server;

// Fixed random and tick values make the generated identity predictable: 0x5A5A0000 ^ 0x1234 =
// 0x5A5A1234.
struct MpServices : screens_test::FakeServices {
    uint32_t NextRandom() override { return 0x5A5A0000u; }
    uint32_t GetTickCount() override { return 0x1234u; }
};

struct ConnectionRig {
    explicit ConnectionRig(const std::string& folder) : rig(folder) {}
    // The screen is made with new and handed to the rig; the member keeps a plain pointer to the
    // latest one, to be used only while it is open.
    CConnectionScreen* Open() {
        screen = new CConnectionScreen(&rig.root, services, session);
        rig.Open(screen);
        return screen;
    }
    std::filesystem::path BookPath() const { return address_book::FilePath(rig.host.folder); }
    // The cast gives null when the active screen is not a message box, so the tests use it both to
    // reach a box and to show there is none.
    CMessageBox* Box() const { return dynamic_cast<CMessageBox*>(rig.root.GetActiveScreen()); }

    ScreenRig rig;
    MpServices services;
    FakeSession session;
    CConnectionScreen* screen = nullptr;
};

std::vector<std::string> Names(const CConnectionScreen& screen) {
    std::vector<std::string> names;
    for (const SServerEntry& e : screen.GetEntries()) names.push_back(e.name);
    return names;
}

// Takes the written bytes apart by hand before trying Read, because a round trip alone would also
// pass if Write and Read shared a changed layout.
TEST(AddressBookFile, IsAChunkArchiveWithAddressLengthStateAndIdentity) {
    CAddressBook book;
    book.tag = 0x01020304;
    book.records.push_back({CNetAddress({192, 0, 2, 9}, 9000), {7, 8, 9}});
    const std::vector<uint8_t> bytes = address_book::Write(book);

    CMemoryStream stream;
    stream.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    CTagArchive archive;
    archive.Open(stream, true, 1);
    // Three chunks numbered 1 lie inside each other: the book, its list of records and the single
    // record.
    ASSERT_TRUE(archive.BeginChunk(1));
    ASSERT_TRUE(archive.BeginChunk(1));
    EXPECT_EQ(archive.CountChunks(1), 1);
    ASSERT_TRUE(archive.BeginChunk(1));
    uint8_t address[16] = {};
    archive.ExchangeBytes(1, address, sizeof address);
    // The layout of an IPv4 socket address: family 2 with the low byte first, the port with the
    // high byte first (0x2328 = 9000), the four address bytes and eight zeros.
    const uint8_t expected[16] = {2, 0, 0x23, 0x28, 192, 0, 2, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(address, expected, 16));
    int32_t length = 0;
    archive.ExchangeValue(2, length);
    EXPECT_EQ(length, 3);
    uint8_t state[3] = {};
    archive.ExchangeBytes(3, state, 3);
    EXPECT_EQ(state[2], 9);
    // Leaving the record and then the list returns to the book's chunk, where number 2 is the
    // identity; inside a record the same number is the state's length.
    archive.EndChunk();
    archive.EndChunk();
    int32_t identity = 0;
    archive.ExchangeValue(2, identity);
    EXPECT_EQ(identity, 0x01020304);
    archive.EndChunk();
    archive.Close(stream);

    CAddressBook read;
    ASSERT_TRUE(address_book::Read(bytes.data(), bytes.size(), read));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].address, book.records[0].address);
    EXPECT_EQ(read.records[0].info, book.records[0].info);
    EXPECT_EQ(read.tag, book.tag);
}

TEST(AddressBookFile, ASavedStateLengthBeyondItsBytesIsRefused) {
    // A record claiming 100 bytes of state with 3 stored.
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 1);
    archive.BeginChunk(1);
    archive.BeginChunk(1);
    archive.BeginChunk(1);
    CNetAddress address({10, 0, 0, 1}, 8888);
    auto bytes = address.GetBytes();
    archive.ExchangeBytes(1, bytes.data(), 16);
    int32_t length = 100;
    archive.ExchangeValue(2, length);
    uint8_t state[3] = {1, 2, 3};
    archive.ExchangeBytes(3, state, 3);
    archive.EndChunk();
    archive.EndChunk();
    archive.EndChunk();
    archive.Close(stream);
    CAddressBook book;
    // The file as a whole still reads: the record keeps its address and only the state whose
    // length is impossible comes back empty.
    ASSERT_TRUE(address_book::Read(stream.GetData(), static_cast<size_t>(stream.GetSize()), book));
    ASSERT_EQ(book.records.size(), 1u);
    EXPECT_EQ(book.records[0].address, address);
    EXPECT_TRUE(book.records[0].info.empty());
}

TEST(ConnectionScreen, BackWritesTheBookUnderConfigAndTheNextVisitReadsIt) {
    ConnectionRig t("mp-book");
    t.session.book.tag = 77;
    t.session.book.records.push_back({CNetAddress({10, 0, 0, 5}, 8888), {1, 2}});
    t.Open();
    EXPECT_TRUE(t.session.Called("StartNetworkClient"));
    t.rig.Click(600, 550);  // back
    EXPECT_TRUE(t.session.Called("CloseSessions"));
    EXPECT_TRUE(t.rig.sound.Played("buttons\\messbox\\cancel.wav"));
    t.rig.root.Update();
    EXPECT_TRUE(t.rig.BaseGot("OnCommand " + std::to_string(CConnectionScreen::kClosed)));
    EXPECT_EQ(t.BookPath(), t.rig.host.folder / "config" / "addrbook.ini");
    ASSERT_TRUE(std::filesystem::exists(t.BookPath()));

    // Emptying the session's book makes sure that the values found after the second visit can only
    // come from the file.
    t.session.book = CAddressBook();
    t.Open();
    EXPECT_EQ(t.session.book.tag, 77);
    ASSERT_EQ(t.session.book.records.size(), 1u);
    EXPECT_EQ(t.session.book.records[0].info, (std::vector<uint8_t>{1, 2}));
}

TEST(ConnectionScreen, EscapeClosesWithoutSaving) {
    ConnectionRig t("mp-escape");
    t.Open();
    // Escape closes the sessions like the back button, but must leave no book file behind.
    t.rig.Key(platform::VK_ESCAPE);
    t.rig.root.Update();
    EXPECT_TRUE(t.rig.BaseGot("OnCommand " + std::to_string(CConnectionScreen::kClosed)));
    EXPECT_TRUE(t.session.Called("CloseSessions"));
    EXPECT_FALSE(std::filesystem::exists(t.BookPath()));
}

TEST(ConnectionScreen, AReadIdentityOfZeroIsMadeFromRandomAndTicks) {
    ConnectionRig t("mp-identity");
    CAddressBook book;
    book.records.push_back({CNetAddress({10, 0, 0, 5}, 8888), {}});
    // The book's tag is left at its default, so the file holds identity 0, which the screen must
    // replace on reading.
    ASSERT_TRUE(address_book::WriteFile(t.BookPath(), book));
    t.Open();
    EXPECT_EQ(static_cast<uint32_t>(t.session.book.tag), 0x5A5A0000u ^ 0x1234u);
}

TEST(ConnectionScreen, WithoutABookFileTheSessionBookStaysAsItWas) {
    ConnectionRig t("mp-nobook");
    t.Open();
    // Only a book read from a file gets a new identity; without the file even a zero tag stays.
    EXPECT_EQ(t.session.book.tag, 0);
    EXPECT_TRUE(t.session.book.records.empty());
}

TEST(ConnectionScreen, IndicatorShowsWhileConnectingAndTheRefusalBoxFollowsOnce) {
    struct Case {
        int32_t reason;
        const char* title;
    };
    // Reasons 1 to 3 have texts of their own; 0 and 9 share the general title.
    for (const Case& c : {Case{1, "lmp_server_full"}, Case{2, "lmp_you_are_banned"}, Case{3, "lmp_wrong_password"},
                          Case{0, "lmp_cannot_connect"}, Case{9, "lmp_cannot_connect"}}) {
        SCOPED_TRACE(c.title);
        ConnectionRig t("mp-refusal");
        CConnectionScreen* screen = t.Open();
        screen->Update();
        EXPECT_FALSE(screen->GetIndicator()->GetFlags() & CI3DSurface::kVisible);
        t.session.state = IConnectionSession::kConnecting;
        screen->Update();
        EXPECT_TRUE(screen->GetIndicator()->GetFlags() & CI3DSurface::kVisible);
        EXPECT_EQ(t.Box(), nullptr);
        // The box is due on the change from connecting to idle; the first Update above, idle from
        // the start, left none.
        t.session.state = IConnectionSession::kIdle;
        t.session.reason = c.reason;
        screen->Update();
        EXPECT_FALSE(screen->GetIndicator()->GetFlags() & CI3DSurface::kVisible);
        CMessageBox* box = t.Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetTitle(), c.title);
        EXPECT_EQ(box->GetMessage(), std::string(c.title) + "_msg");
        EXPECT_EQ(box->GetBase(), CConnectionScreen::kFailureBase);
        EXPECT_EQ(box->GetFlags(), CMessageBox::kOk);
        // Once: the next update of the screen pushes nothing more.
        const int32_t screens = t.rig.root.GetScreenCount();
        // State and reason are unchanged here, so a screen that looked at the reason alone would
        // open a second box.
        screen->Update();
        EXPECT_EQ(t.rig.root.GetScreenCount(), screens);
    }
}

TEST(ConnectionScreen, EnterWithAnEmptyNameHostsAQuestionMarkGame) {
    ConnectionRig t("mp-host");
    CConnectionScreen* screen = t.Open();
    // The name box starts with the hero's name before its title, trimmed.
    EXPECT_EQ(screen->GetNameBox()->GetText(), "Brannoch");
    screen->GetNameBox()->SetText("");
    // With the new-game row selected, as on opening, Enter hosts a game, here with the defaults:
    // six players, island 0 and the local switch on.
    t.rig.Key(platform::VK_RETURN);
    ASSERT_TRUE(t.session.Called("HostGame"));
    EXPECT_EQ(t.session.hosted.name, "?");
    EXPECT_EQ(t.session.hosted.maxPlayers, 6);
    EXPECT_EQ(t.session.hosted.island, 0);
    EXPECT_TRUE(t.session.hosted.localOnly);
    EXPECT_TRUE(t.session.hosted.password.empty());
    EXPECT_TRUE(std::filesystem::exists(t.BookPath()));
}

TEST(ConnectionScreen, AGameThatCannotBeHostedShowsTheCannotConnectBoxOnce) {
    ConnectionRig t("mp-host-fails");
    CConnectionScreen* screen = t.Open();
    // The fake records the call and then returns false, so HostGame counts as called although no
    // game starts.
    t.session.hostFails = true;
    t.rig.Key(platform::VK_RETURN);
    ASSERT_TRUE(t.session.Called("HostGame"));
    CMessageBox* box = t.Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetTitle(), "lmp_cannot_connect");
    EXPECT_EQ(box->GetMessage(), "lmp_cannot_connect_msg");
    EXPECT_EQ(box->GetBase(), CConnectionScreen::kFailureBase);
    EXPECT_EQ(box->GetFlags(), CMessageBox::kOk);
    // The session never connected, so the screen's own watch adds no second box.
    const int32_t screens = t.rig.root.GetScreenCount();
    screen->Update();
    EXPECT_EQ(t.rig.root.GetScreenCount(), screens);
}

TEST(ConnectionScreen, HostingTakesIslandSwitchAndPasswordButIslandsOnlyWithTheNewGameRow) {
    ConnectionRig t("mp-host-options");
    t.session.servers = {Server("Moor", 1, 1, 2, 40)};
    CConnectionScreen* screen = t.Open();
    t.rig.Click(500, 290);  // island 2
    t.rig.Click(500, 355);  // local-game switch off
    t.rig.Click(500, 380);  // password box
    ASSERT_NE(t.Box(), nullptr);
    EXPECT_EQ(t.Box()->GetBase(), CConnectionScreen::kHostPasswordBase);
    // Typing goes straight to the box's OnChar; Enter then closes the box, and after the Update
    // the screen has the password.
    for (char c : std::string("heath")) t.Box()->OnChar(static_cast<uint8_t>(c), 1, 0);
    t.rig.Key(platform::VK_RETURN);
    t.rig.root.Update();
    EXPECT_TRUE(screen->HasPassword());
    // With a server selected the island choice changes nothing.
    t.rig.Click(200, 165);
    EXPECT_EQ(screen->GetSelected(), 1);
    // The island rows lie 24 apart, so this click would pick island 0 if the new-game row were
    // selected; the choice of 2 has to survive.
    t.rig.Click(500, 242);
    EXPECT_EQ(screen->GetIsland(), 2);
    // Back to the new-game row, or connect would join the selected server instead of hosting.
    t.rig.Click(200, 140);
    t.rig.Click(200, 540);  // connect
    EXPECT_EQ(t.session.hosted.island, 2);
    EXPECT_FALSE(t.session.hosted.localOnly);
    EXPECT_EQ(t.session.hosted.password, "heath");
}

// The password box stands over the connection screen as the player left it,
// not over the grey picture of what lay under the multiplayer screens; once
// it closes, the screen draws itself again.
TEST(ConnectionScreen, ThePasswordBoxStandsOverThePictureOfTheScreen) {
    ConnectionRig t("mp-box-over-screen");
    t.session.servers = {Server("Moor", 1, 1, 2, 40)};
    t.Open();
    t.rig.Frame();
    // The list panel's left part, which the box leaves clear.
    const std::vector<uint8_t> list = t.rig.Rgb(100, 100, 190, 500);
    t.rig.Click(500, 380);  // password
    ASSERT_NE(t.Box(), nullptr);
    t.rig.Frame();
    t.rig.Frame();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel buffers.
    EXPECT_TRUE(t.rig.Rgb(100, 100, 190, 500) == list) << "the box stands over another picture";
    t.rig.Key(platform::VK_ESCAPE);
    t.rig.root.Update();
    ASSERT_EQ(t.rig.root.GetActiveScreen(), t.screen);
    t.rig.Frame();
    EXPECT_TRUE(t.rig.Rgb(100, 100, 190, 500) == list);
}

TEST(ConnectionScreen, APasswordServerIsJoinedAfterThePasswordBoxWithTheTypedPassword) {
    ConnectionRig t("mp-join");
    SServerEntry locked = Server("Locked", 4, 1, 3, 20);
    locked.password = true;
    t.session.servers = {locked, Server("Open", 5, 0, 1, 30)};
    CConnectionScreen* screen = t.Open();
    t.rig.Click(200, 165);
    ASSERT_EQ(screen->GetEntries()[1].name, "Locked");
    t.rig.Key(platform::VK_RETURN);
    // The trailing 3 in the recorded call is the server's island; before the password is given, no
    // such call may exist.
    EXPECT_FALSE(t.session.Called("JoinServer 10.0.0.4:8888 3"));
    ASSERT_NE(t.Box(), nullptr);
    EXPECT_EQ(t.Box()->GetBase(), CConnectionScreen::kJoinPasswordBase);
    for (char c : std::string("ember")) t.Box()->OnChar(static_cast<uint8_t>(c), 1, 0);
    t.rig.Key(platform::VK_RETURN);
    t.rig.root.Update();
    EXPECT_TRUE(t.session.Called("JoinServer 10.0.0.4:8888 3"));
    EXPECT_EQ(t.session.joinPassword, "ember");

    t.rig.Click(200, 189);
    // A server without a password is joined at once, and the empty password shows that "ember" is
    // not carried over.
    t.rig.Key(platform::VK_RETURN);
    EXPECT_TRUE(t.session.Called("JoinServer 10.0.0.5:8888 1"));
    EXPECT_EQ(t.session.joinPassword, "");
}

TEST(ServerList, TheNewGameEntryStaysFirstInEveryOrderAndHeadersToggle) {
    ConnectionRig t("mp-sort");
    t.session.servers = {Server("b", 1, 3, 2, 50, 2), Server("c", 2, 1, 0, 10, 1), Server("a", 3, 2, 1, 90, 0)};
    CConnectionScreen* screen = t.Open();
    const SServerEntry& first = screen->GetEntries()[0];
    EXPECT_EQ(first.name, "??");
    EXPECT_EQ(first.ping, 9999);
    EXPECT_EQ(first.island, 4);
    EXPECT_EQ(Names(*screen), (std::vector<std::string>{"??", "a", "c", "b"}));  // by origin
    struct Case {
        int32_t x;
        int32_t mode;
        std::vector<std::string> names;
    };
    // A first click on a header sorts upwards with an odd mode, the next click downwards with the
    // following even one: 1 and 2 for name, 3 and 4 for players, 5 and 6 for island, 7 and 8 for
    // ping. The rows run on one screen, so their order matters; the last one shows that coming
    // back to a column starts upwards again.
    const std::vector<Case> cases = {
        {150, 1, {"??", "a", "b", "c"}}, {150, 2, {"??", "c", "b", "a"}}, {250, 3, {"??", "c", "a", "b"}},
        {250, 4, {"??", "b", "a", "c"}}, {300, 5, {"??", "c", "a", "b"}}, {300, 6, {"??", "b", "a", "c"}},
        {350, 7, {"??", "c", "b", "a"}}, {350, 8, {"??", "a", "b", "c"}}, {150, 1, {"??", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        t.rig.Click(c.x, 115);
        EXPECT_EQ(screen->GetSortMode(), c.mode);
        EXPECT_EQ(Names(*screen), c.names);
    }
}

TEST(ServerList, TheSelectionFollowsItsAddressAndFallsBackToTheNewGameEntry) {
    ConnectionRig t("mp-follow");
    t.session.servers = {Server("b", 1, 0, 0, 50), Server("a", 2, 0, 0, 10)};
    CConnectionScreen* screen = t.Open();
    t.rig.Click(200, 165);  // row 1: "b" in origin order
    EXPECT_EQ(screen->GetEntries()[size_t(screen->GetSelected())].name, "b");
    t.rig.Click(150, 115);  // by name: "a" comes first
    EXPECT_EQ(screen->GetSelected(), 2);
    EXPECT_EQ(screen->GetSelectedAddress(), CNetAddress({10, 0, 0, 1}, 8888));
    // This removes "b", the selected server, so its address is no longer found and the rebuild
    // selects row 0 with an empty address.
    t.session.servers.erase(t.session.servers.begin());
    screen->RebuildServerList();
    EXPECT_EQ(screen->GetSelected(), 0);
    EXPECT_EQ(screen->GetSelectedAddress(), CNetAddress());
}

TEST(ServerList, SixteenEntriesScrollByOneAndPageDownShowsTheSelectionLast) {
    ConnectionRig t("mp-scroll");
    for (uint8_t i = 1; i <= 15; ++i) t.session.servers.push_back(Server("s" + std::to_string(i), i, 0, 0, i));
    CConnectionScreen* screen = t.Open();
    ASSERT_EQ(screen->GetEntries().size(), 16u);
    // Fifteen rows fit, so the sixteen entries leave one step to scroll; page down then selects
    // entry 15 and shows rows 1 to 15.
    EXPECT_EQ(screen->GetScrollBar()->GetRange(), 1);
    t.rig.Key(platform::VK_NEXT);
    EXPECT_EQ(screen->GetSelected(), 15);
    EXPECT_EQ(screen->GetTopRow(), 1);
    EXPECT_EQ(screen->GetScrollBar()->GetPosition(), 1);
    EXPECT_TRUE(t.rig.sound.Played("buttons\\save\\select.wav"));
    t.session.servers.resize(14);
    screen->RebuildServerList();
    EXPECT_EQ(screen->GetScrollBar()->GetRange(), 0);
}

TEST(ServerList, IslandsOutsideTheFourShowAsTheFirst) {
    ConnectionRig t("mp-island");
    t.session.servers = {Server("x", 1, 0, 7, 5), Server("y", 2, 0, -1, 5)};
    CConnectionScreen* screen = t.Open();
    EXPECT_EQ(screen->GetEntries()[1].island, 0);
    EXPECT_EQ(screen->GetEntries()[2].island, 0);
}

TEST(ConnectionScreen, TheAddressButtonAddsATypedAddressOrForgetsABookServer) {
    ConnectionRig t("mp-address");
    CConnectionScreen* screen = t.Open();
    t.rig.Click(550, 475);
    ASSERT_NE(t.Box(), nullptr);
    EXPECT_EQ(t.Box()->GetBase(), CConnectionScreen::kAddressBase);
    for (char c : std::string("192.0.2.44:9100")) t.Box()->OnChar(static_cast<uint8_t>(c), 1, 0);
    t.rig.Key(platform::VK_RETURN);
    t.rig.root.Update();
    // A typed address reaches the session's book and the file at once, without waiting for the
    // back button.
    ASSERT_EQ(t.session.book.records.size(), 1u);
    EXPECT_EQ(t.session.book.records[0].address, CNetAddress({192, 0, 2, 44}, 9100));
    EXPECT_TRUE(std::filesystem::exists(t.BookPath()));

    t.session.servers = {Server("Kept", 9, 0, 0, 5, SServerEntry::kAddressBook)};
    screen->RebuildServerList();
    t.rig.Click(200, 165);
    // With a server from the address book selected, the same button forgets it and opens no box.
    // The fake only records the call, so the test looks for that and not for a changed book.
    t.rig.Click(550, 475);
    EXPECT_TRUE(t.session.Called("ForgetServer 10.0.0.9:8888"));
    EXPECT_EQ(t.Box(), nullptr);
}

} // namespace
