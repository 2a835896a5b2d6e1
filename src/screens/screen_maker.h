#pragma once
// The maker of the screens the interface root opens by itself: the game's
// main screens by kind, its message boxes. Kinds without a screen of their
// own yet show the root's plain screen.
#include "ui/interface_host.h"
#include "ui/plain_screen.h"

class IScreenServices;

class CScreenMaker final : public IScreenMaker {
public:
    // Main screen kinds with a screen here.
    static constexpr int32_t kBattle = 1;
    static constexpr int32_t kMainMenu = 2;
    static constexpr int32_t kCamp = 5;
    static constexpr int32_t kMenuScene = 7;
    static constexpr int32_t kCredits = 8;

    explicit CScreenMaker(IScreenServices& services) : m_services(services) {}

    CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) override;
    // Boxes the root raises carry no text field.
    CScreen* MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                            int32_t codeBase, int32_t flags, int32_t value) override;
    CScreen* MakeTutorialScreen(CInterface3D& owner, const std::string& key, int32_t step, bool script) override;

private:
    IScreenServices& m_services;
};

// The zone's view until the battle display exists: the plain screen, with
// Escape opening the escape menu and the quick save and quick load keys.
class CGameViewScreen : public CPlainScreen {
public:
    static constexpr int32_t kQuickSaveAction = 53;
    static constexpr int32_t kQuickLoadAction = 54;

    CGameViewScreen(CInterface3D* owner, IScreenServices& services, int32_t kind)
        : CPlainScreen(owner, kind), m_services(services) {}
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

private:
    IScreenServices& m_services;
};
