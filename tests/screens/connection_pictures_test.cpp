// The multiplayer connection screen as a player sees it, against reference
// pictures of the software renderer, with the demo data's texts: hosting a
// new game, and a server of the list chosen with the list sorted by name.
#include <gtest/gtest.h>

#include "connection_test_support.h"
#include "core/text_manager.h"
#include "gfx/visualizator.h"
#include "screens/connection_screen.h"
#include "screens_test_support.h"

namespace {

using screens_test::Server;

constexpr int32_t kConnectionWidth = 400;
constexpr int32_t kConnectionHeight = 300;

struct ConnectionPictureRig : screens_test::ScreenRig {
    explicit ConnectionPictureRig(const std::string& folder) : ScreenRig(folder, kConnectionWidth, kConnectionHeight) {
        texts.Create();
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/texts.res"), 1);
        EXPECT_EQ(texts.AddSource(DM_DEMO_DATA_DIR "/res/textsLmp.res"), 1);
        host.texts = &texts;
        renderer.SetBackgroundColor(0x203850);
        SServerEntry locked = Server("Saltcairn & co", 1, 2, 0, 35, SServerEntry::kAddressBook);
        locked.password = true;
        locked.description = "Four parties on the heath around the cairn; the last one standing keeps it.";
        session.servers = {locked, Server("Greyfen", 2, 1, 1, 120, SServerEntry::kMasterList),
                           Server("Ashwold", 3, 5, 3, 64)};
    }
    ~ConnectionPictureRig() {
        root.CloseAllScreens();
        host.texts = nullptr;
    }
    // A click at a layout point (the rig's screen is half the layout's size).
    void ClickLayout(int32_t x, int32_t y) { Click(x * kConnectionWidth / 800, y * kConnectionHeight / 600); }
    CConnectionScreen* OpenScreen() {
        auto* screen = new CConnectionScreen(&root, services, session);
        Open(screen);
        return screen;
    }
    CTextManager texts;
    screens_test::FakeSession session;
};

TEST(ConnectionPictures, HostingANewGameAsInTheReference) {
    ConnectionPictureRig rig("picture-connection-host");
    rig.OpenScreen();
    rig.ClickLayout(500, 266);  // island 1
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kConnectionWidth, kConnectionHeight,
                                         DM_REFDATA_DIR "/interface/connection_host_400x300.ppm", "connection_host");
}

TEST(ConnectionPictures, AServerChosenFromTheSortedListAsInTheReference) {
    ConnectionPictureRig rig("picture-connection-list");
    CConnectionScreen* screen = rig.OpenScreen();
    rig.ClickLayout(150, 115);  // sort by name
    rig.ClickLayout(200, 213);  // the third server
    ASSERT_EQ(screen->GetEntries()[size_t(screen->GetSelected())].name, "Saltcairn & co");
    rig.Frame();
    ui_test::ExpectFrameMatchesReference(rig, kConnectionWidth, kConnectionHeight,
                                         DM_REFDATA_DIR "/interface/connection_list_400x300.ppm", "connection_list");
}

} // namespace
