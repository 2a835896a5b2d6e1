// The master list box against the project's master list tool over loopback
// TCP: the tool runs as its own process on a free port.
#include "screens/server_list_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "net/client_session.h"
#include "net/server_list_request.h"
#include "screens/connection_screen.h"
#include "screens_test_support.h"
#include "support/temp_dir.h"

namespace {

using screens_test::ScreenRig;

// Keeps the replies as raw bytes, so a test can count them and check their layout before a real
// session reads them.
struct ListedSession : IConnectionSession {
    std::vector<std::vector<uint8_t>> replies;
    void AddListedServers(const std::vector<uint8_t>& reply) override { replies.push_back(reply); }
};

// The tool, answering once; its output read line by line.
class MasterTool {
public:
    // Port 0 asks for any free port, which the tool then reports in its first line. The quotes
    // keep paths with blanks in one piece for the shell.
    MasterTool(const std::filesystem::path& list) {
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmmaster' 0 '" + list.string() + "' --answers 1";
        m_pipe = popen(command.c_str(), "r");
    }
    // pclose waits for the tool to end, which is why the command limits it to one answer.
    ~MasterTool() {
        if (m_pipe) pclose(m_pipe);
    }
    // Waits until the tool has written a line, and gives an empty string when the tool did not
    // start or its output has ended. The line end is removed.
    std::string Line() {
        char line[256] = {};
        if (!m_pipe || !std::fgets(line, sizeof line, m_pipe)) return {};
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    FILE* m_pipe = nullptr;
};

TEST(ServerListDialog, FetchesTheToolsListWithTheIdentityAndHandsItToTheSession) {
    const auto folder = testing_support::TestTempDir() / "dmmaster-list";
    std::filesystem::create_directories(folder);
    // The checks at the end read the fourth field as the password mark and the fifth as the game
    // kind, followed by name and description. The second game names no port and is expected at
    // 8888. The temporary stream closes at the end of this statement, so the file is complete
    // before the tool starts.
    std::ofstream(folder / "games.txt") << "# two games\n"
                                        << "192.0.2.10:8888|2|6|1|3|Saltcairn|the heath\n"
                                        << "192.0.2.11|0|4|0|0|Moor|\n";
    MasterTool tool(folder / "games.txt");
    // This read gives the port and also holds the test back until the tool reports that it is
    // listening; the dialog must not connect earlier.
    const std::string first = tool.Line();
    int port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "listening on %d", &port), 1) << first;

    ScreenRig rig("mp-master");
    ListedSession session;
    // The last argument is the identity, which the tool prints back below as 0a0b0c0d.
    auto* dialog = new CServerListDialog(&rig.root, rig.services, session, "lmp_connection_20", "", 0x40000,
                                         CNetAddress({127, 0, 0, 1}, static_cast<uint16_t>(port)), 0x0A0B0C0D);
    rig.Open(dialog);
    EXPECT_EQ(dialog->GetFlags(), CMessageBox::kCancel);
    // The frame limit keeps a lost answer from hanging the test. Once the box has closed, its
    // pointer is only compared, not used.
    for (int frame = 0; frame < 20000 && rig.root.GetActiveScreen() == dialog; ++frame) rig.root.Update();
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x40002)));
    // With no reply the size counts as 0, so this line fails with a message instead of indexing an
    // empty list.
    EXPECT_EQ(tool.Line(), "answered 0a0b0c0d with " + std::to_string(session.replies.empty() ? 0 : session.replies[0].size()) +
                               " bytes");
    ASSERT_EQ(session.replies.size(), 1u);
    const std::vector<uint8_t>& reply = session.replies[0];
    ASSERT_GE(reply.size(), 4u);
    // The reply opens with its own total length, these four bytes included, lowest byte first: 300
    // bytes would begin 2C 01 00 00.
    EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, static_cast<int>(reply.size()));

    // The program's session reads the games from it.
    CRefPtr<CClientSession> held;
    held.Assign(new CClientSession());
    CClientSession& client = *held;
    client.ReadMasterList(reply);
    ASSERT_NE(client.GetServer(0), nullptr);
    ASSERT_NE(client.GetServer(1), nullptr);
    EXPECT_EQ(client.GetServer(0)->m.serverName, "Saltcairn");
    EXPECT_EQ(client.GetServer(0)->m.description, "the heath");
    EXPECT_EQ(client.GetServer(0)->m.password, 1);
    EXPECT_EQ(client.GetServer(0)->m.gameKind, 3);
    EXPECT_EQ(client.GetServer(0)->origin, CLinkMessage::kMasterList);
    EXPECT_EQ(client.GetServer(1)->address, CNetAddress({192, 0, 2, 11}, 8888));
}

// The box closes with the same command as after a fetched list, so the empty replies are what
// tells the two outcomes apart.
TEST(ServerListDialog, AMasterThatCannotBeReachedClosesTheBoxWithoutAChange) {
    ScreenRig rig("mp-master-none");
    ListedSession session;
    // Nothing listens on port 1 of the loopback interface.
    auto* dialog = new CServerListDialog(&rig.root, rig.services, session, "t", "", 0x40000,
                                         CNetAddress({127, 0, 0, 1}, 1), 5);
    rig.Open(dialog);
    for (int frame = 0; frame < 20000 && rig.root.GetActiveScreen() == dialog; ++frame) rig.root.Update();
    rig.root.Update();
    EXPECT_TRUE(rig.BaseGot("OnCommand " + std::to_string(0x40002)));
    EXPECT_TRUE(session.replies.empty());
}

} // namespace
