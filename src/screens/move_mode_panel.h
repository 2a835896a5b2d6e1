#pragma once
// The movement mode panel in the bottom left corner of the battle display:
// four ring sectors set the movement mode of the selected own units (crawl,
// sneak, walk, run), the inner quarter disc toggles their swarm flag; a
// pointer and the disc's picture show what the selection has in common.
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/widget.h"

class IBattleWorld;

class CBattlePanel2 : public CWidget {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kMixed = -2;
    enum : int32_t { kRegionSwarm = 0 };

    // `selected` answers the selected own units of the display.
    CBattlePanel2(CInterface3D* owner, IBattleWorld& world, std::function<std::vector<int32_t>()> selected);

    void Init();
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

    // -1 hides the pointer.
    void ShowMode(int32_t mode);
    // Sends the mode (0 .. 3) for every selected own unit; without a player
    // link nothing happens.
    void SetMoveModeForSelected(int32_t mode);
    void ToggleSwarm();

    int32_t GetShownMode() const { return m_mode; }
    int32_t GetShownSwarm() const { return m_swarm; }
    bool IsPointerShown() const;

private:
    void ShowSwarm(int32_t flag);

    IBattleWorld& m_world;
    std::function<std::vector<int32_t>()> m_selected;
    int32_t m_mode = kNone;
    int32_t m_swarm = kNone;
    bool m_captured = false;
    CI3DFigure* m_pointer = nullptr;
    CI3DFigure* m_slices[4] = {};
    CI3DFigure* m_button = nullptr;
};
