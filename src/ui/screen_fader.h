#pragma once
// The screen fader: darkens the whole picture to black over a time, or
// brightens it back from black, and can cover the top and bottom of the
// screen with black letterbox bars. Drawn last in the interface's 3D pass;
// the darkness advances by the multimedia timer's time between drawn frames.
#include <cstdint>

class CD3DVisualizator;

class CScreenFader {
public:
    // The letterbox bar's share of the screen height.
    static constexpr float kLetterboxShare = 0.217f;

    CScreenFader() = default;

    // A positive length fades from clear to black in that many milliseconds,
    // a negative one from black back to clear in |length|, 0 makes the screen
    // black at once.
    void StartFade(int32_t milliseconds);
    void Stop() { m_active = false; }
    void SetLetterbox(bool on) { m_letterbox = on; }
    // Bars, then the fade over the device's screen rectangle. Answers 1.
    int Draw3D(CD3DVisualizator* renderer);
    void Draw2D() {}

    float GetAlpha() const { return m_alpha; }
    float GetSpeed() const { return m_speed; }
    bool IsActive() const { return m_active; }
    bool IsLetterbox() const { return m_letterbox; }
    // The height of one letterbox bar on a screen of that height.
    static int32_t LetterboxHeight(int32_t screenHeight) {
        return static_cast<int32_t>(static_cast<float>(screenHeight) * kLetterboxShare);
    }

private:
    float m_speed = 0.0f;
    float m_alpha = 0.0f;
    bool m_active = false;
    uint32_t m_start = 0;
    bool m_letterbox = false;
};
