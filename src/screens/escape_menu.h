#pragma once
// The in-game menu over the zone: save, load, resume, back to the main menu
// and options, as the menu model's entries with the "EscMenu" rectangles of
// "menus.reg". It answers the screen below by closing with 0.
#include <cstdint>

#include "ui/screen.h"

class IScreenServices;
class CD3DVisualizator;
class CWidgetModel;

// The escape menu's stone, as the escape menu and the save and load screens
// show it: "unmoco1" in its skins, turned a quarter about x, at the layout
// point (400, 700) and depth 4.8. Null when it cannot be made.
CWidgetModel* AddMenuStone(CScreen& screen);

// The depth the menu stone stands at on every screen that shows it.
constexpr float kMenuStoneDepth = 4.8f;

// Places the stone `lift` layout units above its resting point below the
// screen as `slide` runs from 0 to 1 (eased in and out) and draws it; nothing
// without a stone.
void DrawRisingStone(CWidgetModel* model, CD3DVisualizator* renderer, float slide, float lift);

class CEscapeMenuScreen : public CScreen {
public:
    static constexpr int32_t kEntryCount = 5;
    static constexpr int32_t kQuitBase = 0x10000;
    static constexpr int32_t kOptionsClosed = 0x110001;

    CEscapeMenuScreen(CInterface3D* owner, IScreenServices& services) : CScreen(owner), m_services(services) {}

    void Build() override;
    void Close() override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    int32_t GetHovered() const { return m_hovered; }
    // The model animation last started (-1 the idle entry, 0 none yet).
    int32_t GetLastAnimation() const { return m_lastAnimation; }
    // The animation of a hovered entry; 0 for none (the save and load
    // entries in multiplayer).
    static int32_t EntryAnimation(int32_t entry, bool multiplayer);

private:
    void PlayAnimation(int32_t index);

    IScreenServices& m_services;
    int32_t m_hovered = -1;
    int32_t m_lastAnimation = 0;
};
