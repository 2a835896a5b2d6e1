#pragma once
// The root's own screen, shown as every main screen until the game's screens
// exist: the world behind it and, along the bottom of the layout, a framed
// caption strip with the program's name and the keys that work everywhere.
#include <string>

#include "ui/interface_host.h"
#include "ui/screen.h"

class CPlainScreen : public CScreen {
public:
    // The caption strip in layout units.
    static constexpr int32_t kStripLeft = 0;
    static constexpr int32_t kStripTop = 560;
    static constexpr int32_t kStripRight = 800;
    static constexpr int32_t kStripBottom = 600;
    static constexpr const char* kTitle = "Duskmoor";
    static constexpr const char* kHint = "` console    Scroll Lock screenshot";

    CPlainScreen(CInterface3D* owner, int32_t kind) : CScreen(owner), m_kind(kind) {}

    void Build() override;
    void Close() override;
    // The world first, then the strip.
    bool Draw(CD3DVisualizator* renderer) override;

    // The main screen kind it stands in for.
    int32_t GetKind() const { return m_kind; }

private:
    int32_t m_kind;
};

// The maker the root falls back on when the program installs none (the
// interface's own tests): the plain screen for every main screen kind, no
// message boxes or tutorials.
class CPlainScreenMaker final : public IScreenMaker {
public:
    CScreen* MakeMainScreen(CInterface3D& owner, int32_t kind) override { return new CPlainScreen(&owner, kind); }
    CScreen* MakeMessageBox(CInterface3D&, const std::string&, const std::string&, int32_t, int32_t,
                            int32_t) override {
        return nullptr;
    }
    CScreen* MakeTutorialScreen(CInterface3D&, const std::string&, int32_t, bool) override { return nullptr; }
};
