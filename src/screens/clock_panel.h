#pragma once
// The clock in the bottom right corner of the battle display: a dial that
// turns with the time of day, three ring sectors that pause the game and
// choose normal or double speed, and an inner quarter disc that opens the
// quest log and pulses while a newly noted objective waits to be read.
// Arrows circle the corner while time runs. The speed outlives a rebuilt
// display through the interface root.
#include <cstdint>

#include "ui/widget.h"

class IBattleWorld;
class IScreenServices;

class CBattlePanel3 : public CWidget {
public:
    // World step lengths in milliseconds.
    static constexpr int32_t kNormalTick = 55;
    static constexpr int32_t kFastTick = 27;
    // Where the interface root keeps the speed mode (its value).
    static constexpr int32_t kRootSlot = 2;
    enum : int32_t { kRegionPause = 0, kRegionNormal = 1, kRegionFast = 2, kRegionQuests = 3 };

    CBattlePanel3(CInterface3D* owner, IScreenServices& services, IBattleWorld& world);

    void Init(int32_t speedMode);
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

    void TogglePause();
    // Nothing while paused or in multiplayer.
    void SetNormal() { SetSpeed(0, false); }
    void SetFast() { SetSpeed(1, false); }
    void OpenQuestLog();
    void MarkNewObjective() { m_objectivesPulse = true; }
    void ClearObjectivesPulse() { m_objectivesPulse = false; }

    int32_t GetSpeedMode() const { return m_speed; }
    bool HasObjectivesPulse() const { return m_objectivesPulse; }
    float GetDialAngle() const { return m_dialAngle; }
    float GetPointerAngle() const { return m_pointerAngle; }

private:
    // A speed sector clicked (unpauses first) or a speed key (does nothing
    // while paused); multiplayer keeps its speed.
    void SetSpeed(int32_t mode, bool clicked);
    bool IsPaused() const;

    IScreenServices& m_services;
    IBattleWorld& m_world;
    int32_t m_speed = 0;
    float m_pulse = 0.0f;
    float m_arrowPhase = 0.0f;
    float m_dialAngle = 0.0f;
    float m_pointerAngle = 0.0f;
    bool m_objectivesPulse = false;
    bool m_captured = false;
    CI3DFigure* m_dial = nullptr;
    CI3DFigure* m_pointer = nullptr;
    CI3DFigure* m_arrows[4] = {};
    CI3DFigure* m_objectives = nullptr;
};
