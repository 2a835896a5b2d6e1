#pragma once
// The main menu: the menu zone drawn by the world client behind six entry
// rectangles ("menus.reg") over the carved menu object, whose animations
// follow the hovered entry; a version text in the corner; on half of the
// visits a stormy night with lightning. And the difficulty question that a
// new game asks first.
#include <cstdint>

#include "screens/message_box.h"
#include "ui/screen.h"

class IScreenServices;

class CMainMenuScreen : public CScreen {
public:
    // The menu object of the menu zone and its idle animation entry.
    static constexpr int32_t kMenuObject = 2;
    static constexpr uint32_t kIdleEntry = 0x80590000u;
    static constexpr float kMenuFogDistance = 6.0f;
    static constexpr int32_t kQuitBase = 0x10000;
    static constexpr int32_t kCreditsClosed = static_cast<int32_t>(0xCCCCCCCCu);
    static constexpr int32_t kEntryCount = 6;

    CMainMenuScreen(CInterface3D* owner, IScreenServices& services) : CScreen(owner), m_services(services) {}

    void Build() override;
    void Close() override;
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    int32_t GetHovered() const { return m_hovered; }
    bool IsStormy() const { return m_storm; }

    // The animation of the menu object for a hovered entry.
    static int32_t EntryAnimation(int32_t entry);

private:
    void BuildVersionText();
    // Back from a joined game whose zone this machine lacked: hero
    // management and the connection screen over the menu, and the box that
    // names the zone over them.
    void ReturnToConnection(const std::string& zone);

    IScreenServices& m_services;
    int32_t m_hovered = -1;
    bool m_storm = false;
    bool m_day = false;
    float m_previousTime = 0.0f;
    float m_savedFog = 0.0f;
    uint32_t m_lastStrike = 0;
};

class CDifficultyDialog : public CMessageBox {
public:
    static constexpr int32_t kBase = 0x20000;

    CDifficultyDialog(CInterface3D* owner, IScreenServices& services)
        : CMessageBox(owner, services, "option_difficulty", "", kBase, 3, 1) {}

    void Build() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;

    // 1 easy, 0 hard.
    int32_t GetSelection() const { return m_selection; }

protected:
    void Accept() override;

private:
    void Tick(int32_t selection);

    int32_t m_selection = 0;
    CI3DFigure* m_easy = nullptr;
    CI3DFigure* m_hard = nullptr;
};
