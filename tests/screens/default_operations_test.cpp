#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/menu_scene.h"
#include "screens/message_box.h"
#include "screens/save_load_screen.h"
#include "screens/screen_maker.h"
#include "screens_test_support.h"

namespace {

using screens_test::ScreenRig;

// Every screen of the game answers the interface's common class name and
// id, and keeps the defaults it does not override: no automatic save, no
// tutorial page.
TEST(DefaultOperations, EveryScreenAnswersTheInterfaceClassAndDefaults) {
    ScreenRig rig;
    const std::vector<std::function<CScreen*()>> makers = {
        [&] { return new CMessageBox(&rig.root, rig.services, "t", "m", 0, 3, 1); },
        [&] { return new CDifficultyDialog(&rig.root, rig.services); },
        [&] { return new CMainMenuScreen(&rig.root, rig.services); },
        [&] { return new CMenuSceneScreen(&rig.root, rig.services); },
        [&] { return new CEscapeMenuScreen(&rig.root, rig.services); },
        [&] { return new CSaveLoadScreen(&rig.root, rig.services, true, false); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<CScreen> screen(make());
        EXPECT_STREQ(screen->GetClassName(), "Sorry, no other way.");
        EXPECT_EQ(screen->GetClassId(), 69);
        EXPECT_TRUE(screen->Create());
        EXPECT_FALSE(screen->OnAutosave());
        EXPECT_TRUE(screen->GetTutorialKey().empty());
    }
}

} // namespace
