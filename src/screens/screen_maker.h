#pragma once
// The maker of the screens the interface root opens by itself: the game's
// main screens by kind, its message boxes. Kinds without a screen of their
// own yet show the root's plain screen.
#include "ui/interface_host.h"

class IScreenServices;

class CScreenMaker final : public IScreenMaker {
public:
    explicit CScreenMaker(IScreenServices& services) : m_services(services) {}

    CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) override;
    // Boxes the root raises carry no text field.
    CScreen* MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                            int32_t codeBase, int32_t flags, int32_t value) override;
    CScreen* MakeTutorialScreen(CInterface3D&, const std::string&, int32_t, bool) override { return nullptr; }

private:
    IScreenServices& m_services;
};
