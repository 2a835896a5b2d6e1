/*
 * Creates the screens that the interface root asks for and handles the keys of the game view.
 * MakeMainScreen picks a class by kind; the battle kind yields CGameViewScreen, whose OnKeyDown
 * opens the escape menu or starts a quick save or load. That screen keeps the services reference
 * the maker passes on, so the services must outlive both.
 */
#include "screens/screen_maker.h"

#include "screens/camp_screen.h"
#include "screens/credits_screen.h"
#include "screens/escape_menu.h"
#include "screens/main_menu.h"
#include "screens/menu_scene.h"
#include "screens/message_box.h"
#include "screens/save_load_screen.h"
#include "screens/save_slots.h"
#include "screens/tutorial_screen.h"
#include "ui/interface3d.h"
#include "platform/window_messages.h"
#include "ui/plain_screen.h"

CScreen* CScreenMaker::MakeMainScreen(CInterface3D& owner, int32_t kind) {
    switch (kind) {
    case kMainMenu:
        return new CMainMenuScreen(&owner, m_services);
    case kMenuScene:
        return new CMenuSceneScreen(&owner, m_services);
    case kBattle:
        return new CGameViewScreen(&owner, m_services, kind);
    case kCredits:
        return new CCreditsScreen(&owner, m_services, "Crdt", false);
    case kCamp:
        return new CCampScreen(&owner, m_services, GameCampAccess(), false);
    default:
        // A kind with no case of its own still gets a screen, so the caller need not expect null,
        // and the plain screen is told which kind it stands for.
        return new CPlainScreen(&owner, kind);
    }
}

CScreen* CScreenMaker::MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                                      int32_t codeBase, int32_t flags, int32_t value) {
    (void)value;
    // The text field bit is cleared even if the caller sets it; the other flags pass through
    // unchanged.
    return new CMessageBox(&owner, m_services, titleKey, textKey.c_str(), codeBase, flags & ~CMessageBox::kTextField,
                           1);
}

CScreen* CScreenMaker::MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) {
    return new CTutorialScreen(&owner, key, step, script);
}

void CGameViewScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    // The base class sees the key first, and one it has handled must not also open the menu or
    // start a save.
    CPlainScreen::OnKeyDown(key, repeat, flags);
    if (IsHandled()) return;
    if (key == platform::VK_ESCAPE) {
        m_interface->ActivateScreen(new CEscapeMenuScreen(m_interface, m_services), true, true);
        SetHandled(true);
        return;
    }
    // Only the low nine bits of `flags` select the action, so the higher bits cannot change which
    // one is found.
    const int32_t action = m_interface->GetHost().GetKeyAction(flags & 0x1FF);
    if (action == kQuickSaveAction)
        CSaveLoadScreen::QuickSave(*m_interface, m_services, save_slots::kQuickSave, false);
    else if (action == kQuickLoadAction)
        CSaveLoadScreen::QuickLoad(*m_interface, m_services, save_slots::kQuickSave);
}
