/*
 * Wraps the one system mouse: Create and SetAcquired take hold of it, GetState reads it and
 * Destroy lets it go. The created flag guards the calls, so outside Create and Destroy the device
 * is not touched.
 */
#include "app/mouse_input.h"

#include "core/errors.h"

bool CMouseInput::Create() {
    m_created = true;
    uint32_t result = platform::GetSystemMouse().Acquire();
    // DI_NOEFFECT means the mouse was already acquired, which counts as success.
    if (result != platform::DI_OK && result != platform::DI_NOEFFECT)
        ReportFatalHResult(result, "%s", "Can't acquire mouse device\n");
    return true;
}

void CMouseInput::Destroy() {
    if (!m_created) return;
    platform::GetSystemMouse().Unacquire();
    m_created = false;
}

bool CMouseInput::SetAcquired(bool acquired) {
    if (!m_created) return false;
    platform::SystemMouse& mouse = platform::GetSystemMouse();
    if (!acquired) {
        mouse.Unacquire();
        return true;
    }
    uint32_t result = mouse.Acquire();
    if (result != platform::DI_OK && result != platform::DI_NOEFFECT)
        ReportFatalHResult(result, "%s", "Can't acquire mouse device\n");
    return true;
}

const platform::MouseState& CMouseInput::GetState() {
    // Clearing the state on a failed read keeps old motion and buttons from being reported again.
    if (!m_created || platform::GetSystemMouse().GetDeviceState(&m_state) != platform::DI_OK) m_state = {};
    return m_state;
}
