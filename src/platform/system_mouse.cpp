/*
 * Gathers mouse motion and buttons from a feeding side and hands them to a reading side, with one
 * mutex guarding the state and both flags. Motion adds up between reads and is cleared by a
 * successful read, while buttons hold their last value.
 */
#include "platform/system_mouse.h"

namespace platform {

uint32_t SystemMouse::Acquire() {
    std::lock_guard lock(m_mutex);
    if (m_acquired) return DI_NOEFFECT;
    m_acquired = true;
    m_inputLost = false;
    // Only motion starts afresh; buttons are recorded even while unacquired, so one already held
    // reads as pressed.
    m_state.x = m_state.y = m_state.z = 0;
    return DI_OK;
}

uint32_t SystemMouse::Unacquire() {
    std::lock_guard lock(m_mutex);
    if (!m_acquired) return DI_NOEFFECT;
    m_acquired = false;
    return DI_OK;
}

bool SystemMouse::IsAcquired() const {
    std::lock_guard lock(m_mutex);
    return m_acquired;
}

uint32_t SystemMouse::GetDeviceState(MouseState* out) {
    std::lock_guard lock(m_mutex);
    // Tested before m_acquired, because LoseForeground clears that flag too and the loss would
    // otherwise be reported as DIERR_NOTACQUIRED.
    if (m_inputLost) {
        m_inputLost = false;
        return DIERR_INPUTLOST;
    }
    if (!m_acquired) return DIERR_NOTACQUIRED;
    *out = m_state;
    m_state.x = m_state.y = m_state.z = 0;
    return DI_OK;
}

void SystemMouse::AddMotion(int32_t dx, int32_t dy, int32_t dz) {
    std::lock_guard lock(m_mutex);
    if (!m_acquired) return;
    m_state.x += dx;
    m_state.y += dy;
    m_state.z += dz;
}

void SystemMouse::SetButton(int index, bool down) {
    if (index < 0 || index > 3) return;
    std::lock_guard lock(m_mutex);
    m_state.buttons[index] = down ? 0x80 : 0;
}

void SystemMouse::LoseForeground() {
    std::lock_guard lock(m_mutex);
    if (!m_acquired) return;
    m_acquired = false;
    m_inputLost = true;
    m_state = MouseState{};
}

SystemMouse& GetSystemMouse() {
    static SystemMouse mouse;
    return mouse;
}

} // namespace platform
