#pragma once
// The system mouse as the game's mouse-input object reads it: relative motion
// and buttons as a 16-byte state, read while acquired. The window backend
// feeds it; tests feed it directly. One process-wide mouse.
#include <cstdint>
#include <mutex>

namespace platform {

// Motion since the previous read (x, y, and the wheel in 120 units per notch),
// then four buttons (0x80 = pressed): left, right, middle, fourth.
struct MouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t buttons[4] = {0, 0, 0, 0};
};
static_assert(sizeof(MouseState) == 16);

constexpr uint32_t DI_OK = 0;
constexpr uint32_t DI_NOEFFECT = 1;  // already in the asked state
constexpr uint32_t DIERR_NOTACQUIRED = 0x8007000C;
constexpr uint32_t DIERR_INPUTLOST = 0x8007001E;

class SystemMouse {
public:
    uint32_t Acquire();
    uint32_t Unacquire();
    bool IsAcquired() const;
    // The motion since the previous read and the buttons; clears the motion.
    // DIERR_INPUTLOST once after the window lost the foreground (the mouse is
    // then unacquired), DIERR_NOTACQUIRED while not acquired; the state is then
    // left unchanged.
    uint32_t GetDeviceState(MouseState* out);

    // Fed by the window backend. Motion while not acquired is not kept.
    void AddMotion(int32_t dx, int32_t dy, int32_t dz);
    void SetButton(int index, bool down);
    // The window lost the foreground: a foreground mouse loses its acquisition.
    void LoseForeground();

private:
    mutable std::mutex m_mutex;
    bool m_acquired = false;
    bool m_inputLost = false;
    MouseState m_state;
};

SystemMouse& GetSystemMouse();

} // namespace platform
