#include "screens/screen_maker.h"

#include "screens/battle_display.h"
#include "screens/briefing_screen.h"
#include "screens/camp_screen.h"
#include "screens/global_map_screen.h"
#include "screens/credits_screen.h"
#include "screens/escape_menu.h"
#include "screens/exchange_screen.h"
#include "screens/main_menu.h"
#include "screens/menu_scene.h"
#include "screens/message_box.h"
#include "screens/screen_services.h"
#include "screens/tutorial_screen.h"
#include "ui/interface3d.h"
#include "ui/plain_screen.h"

CScreen* CScreenMaker::MakeMainScreen(CInterface3D& owner, int32_t kind) {
    switch (kind) {
    case kMainMenu:
        return new CMainMenuScreen(&owner, m_services);
    case kMenuScene:
        return new CMenuSceneScreen(&owner, m_services);
    case kBattle:
        return new CBattleScreen(&owner, m_services, m_services.GetBattleWorld());
    case kCredits:
        return new CCreditsScreen(&owner, m_services, "Crdt", false);
    case kBriefing:
        return new CBriefingScreen(&owner, m_services, GameBriefingWorld());
    case kGlobalMap:
        return new CGlobalMapScreen(&owner, m_services, GameGlobalMapWorld(), GameQuestLogWorld());
    case kCamp:
        return new CCampScreen(&owner, m_services, GameCampAccess(), false);
    case kExchange:
        return new CExchangeScreen(&owner, m_services, GameExchangeSession());
    default:
        return new CPlainScreen(&owner, kind);
    }
}

CScreen* CScreenMaker::MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                                      int32_t codeBase, int32_t flags, int32_t value) {
    (void)value;
    return new CMessageBox(&owner, m_services, titleKey, textKey.c_str(), codeBase, flags & ~CMessageBox::kTextField,
                           1);
}

CScreen* CScreenMaker::MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) {
    return new CTutorialScreen(&owner, key, step, script);
}
