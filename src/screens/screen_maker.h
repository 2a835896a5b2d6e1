#pragma once
// The maker of the screens the interface root opens by itself: the game's
// main screens by kind, its message boxes. Kinds without a screen of their
// own yet show the root's plain screen.
#include "ui/interface_host.h"

class IScreenServices;

class CScreenMaker final : public IScreenMaker {
public:
    // Main screen kinds with a screen here.
    static constexpr int32_t kBattle = 1;
    static constexpr int32_t kMainMenu = 2;
    static constexpr int32_t kBriefing = 3;
    static constexpr int32_t kGlobalMap = 4;
    static constexpr int32_t kCamp = 5;
    static constexpr int32_t kMenuScene = 7;
    static constexpr int32_t kCredits = 8;
    static constexpr int32_t kExchange = 9;

    explicit CScreenMaker(IScreenServices& services) : m_services(services) {}

    CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) override;
    // Boxes the root raises carry no text field.
    CScreen* MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                            int32_t codeBase, int32_t flags, int32_t value) override;
    CScreen* MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) override;

private:
    IScreenServices& m_services;
};
