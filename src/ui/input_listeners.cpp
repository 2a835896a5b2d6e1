/*
 * Turns the mouse and key events of a screen over the 3D world into camera speeds and unit orders.
 * The camera listener keeps a drag flag and three key axes (forward, sideways, zoom): key events
 * change the axes and recompute the camera speeds from them, while mouse moves either steer a drag
 * or push at the screen borders. A drag runs from right press to right release with the cursor
 * locked, and a cancel ends it along with all key motion. The order listener collects clicked
 * units in a selection and sends it commands until a right click empties it. Both work through the
 * interface root and leave its services alone when there is none.
 */
#include "ui/input_listeners.h"

#include <cmath>
#include <cstdlib>

#include "platform/window.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"

namespace {

constexpr uint32_t kVkControl = 17, kVkSpace = 32;

uint32_t ScanCode(uint32_t flags) { return flags & 0x1FF; }

} // namespace

// ---------------------------------------------------------------- camera listener

bool CHotSpot2::ModifierDown() const { return m_interface && (m_interface->IsCtrlDown() || m_interface->IsAltDown()); }

// The push picks the table cell at [sx + 1][sy + 1]: the upper left corner (-1, -1) reads cell
// [0][0] and answers 12, and no push reads the centre and answers 0. Values outside -1 to 1 would
// read past the table.
int32_t CHotSpot2::BorderShape(int32_t sx, int32_t sy) {
    static const int32_t kShapes[3][3] = {
        // sy = -1, 0, 1 for sx = -1
        {12, 11, 10},
        // sx = 0
        {5, 0, 9},
        // sx = 1
        {6, 7, 8},
    };
    return kShapes[sx + 1][sy + 1];
}

void CHotSpot2::OnRButtonDown(uint32_t, int32_t, int32_t) {
    m_drag = 1;
    CMouseCursor& cursor = GetMouseCursor();
    // Motion gathered before the press is dropped, so the first drag step holds only movement made
    // during the drag.
    cursor.SetMotion(0, 0);
    cursor.SetPositionLocked(true);
    m_handled = true;
}

void CHotSpot2::OnRButtonUp(uint32_t, int32_t, int32_t) {
    m_drag = 0;
    if (m_interface) {
        IInterfaceCamera& camera = m_interface->GetCamera();
        // The drag left its last speeds in the camera, which would keep moving with them. Zoom is
        // not touched, because a drag never sets it.
        camera.SetRotateSpeed(0.0f);
        camera.SetPitchSpeed(0.0f);
        camera.SetScrollSpeed(0.0f, 0.0f);
    }
    CMouseCursor& cursor = GetMouseCursor();
    int32_t x = 0, y = 0;
    cursor.GetPosition(x, y);
    // The system pointer is put where the locked cursor stands before the lock is lifted, so that
    // the cursor does not jump to wherever the pointer went during the drag.
    platform::SetCursorPos(x, y);
    cursor.SetMotion(0, 0);
    cursor.SetPositionLocked(false);
    m_handled = true;
}

void CHotSpot2::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!m_interface) return;
    IInterfaceCamera& camera = m_interface->GetCamera();
    const SCameraControlSettings s = camera.GetControlSettings();
    CMouseCursor& cursor = GetMouseCursor();
    if (m_drag) {
        int32_t dx = 0, dy = 0;
        cursor.GetMotion(dx, dy);
        // Layout units make a drag work alike at each resolution: on a screen 1600 pixels wide,
        // 200 pixels of motion become 100 units.
        m_interface->UnscalePoint(dx, dy);
        const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
        if (ModifierDown()) {
            const float k = s.scrollPowerMouse * s.scrollSpeed;
            // The factors measure motion against half the 800 x 600 layout: 400 units across or
            // 300 units down give 1.0 before the power settings.
            camera.SetScrollSpeed(fx * 0.0025f * k, fy / 300.0f * k);
        } else {
            camera.SetRotateSpeed(fx * 0.0025f * s.rotatePowerMouse * s.rotateSpeed * s.flipX * 10.0f);
            // A mostly horizontal drag must not tilt the camera: dx = 10, dy = 4 gives pitch speed
            // 0, while dx = 4, dy = 10 tilts. While the camera scrolls, any vertical motion
            // counts.
            const bool pitch = camera.IsScrolling() || std::abs(dy) > std::abs(dx);
            camera.SetPitchSpeed(pitch ? s.pitchPowerMouse * s.pitchSpeed * s.flipY * fy / 300.0f * 500.0f : 0.0f);
        }
        // The motion is used up here, otherwise the next move would add it again.
        cursor.SetMotion(0, 0);
        m_interface->GetHost().SetCursorShape(kCameraShape);
        m_handled = true;
        return;
    }
    // A border width of zero or less turns border scrolling off.
    const int32_t b = s.borderScrollArea;
    if (b <= 0) return;
    const int32_t width = m_interface->GetScreenWidth(), height = m_interface->GetScreenHeight();
    // With b = 10 on a width of 800, x from 0 to 9 pushes left, 790 and above pushes right, and
    // the rest is neutral.
    const int32_t sx = x < b ? -1 : (x >= width - b ? 1 : 0);
    const int32_t sy = y < b ? -1 : (y >= height - b ? 1 : 0);
    const float k = s.scrollPowerKeyboard * s.scrollSpeed;
    m_interface->GetHost().SetCursorShape(BorderShape(sx, sy));
    // With Ctrl or Alt the keys turn the camera, so only the border push scrolls. Otherwise the
    // held keys are added in, or a mouse move would stop them. Forward is negated because the
    // upper border is -1.
    if (ModifierDown())
        camera.SetScrollSpeed(static_cast<float>(sx), static_cast<float>(sy));
    else
        camera.SetScrollSpeed(m_sideways * k + static_cast<float>(sx), -m_forward * k + static_cast<float>(sy));
    // Moves away from the borders stay unhandled, leaving them to other handlers.
    if (sx != 0 || sy != 0) m_handled = true;
}

// Sets all four speeds from the key axes, so a speed belonging to the other modifier state is
// zeroed rather than left running. Callers must have checked m_interface.
void CHotSpot2::ApplyKeySpeeds() {
    IInterfaceCamera& camera = m_interface->GetCamera();
    const SCameraControlSettings s = camera.GetControlSettings();
    if (!ModifierDown()) {
        const float k = s.scrollPowerKeyboard * s.scrollSpeed;
        camera.SetScrollSpeed(m_sideways * k, -m_forward * k);
        camera.SetRotateSpeed(0.0f);
        camera.SetZoomSpeed(s.zoomPowerKeyboard * s.zoomSpeed * m_zoom);
        camera.SetPitchSpeed(0.0f);
    } else {
        camera.SetScrollSpeed(0.0f, 0.0f);
        camera.SetRotateSpeed(s.rotatePowerKeyboard * s.rotateSpeed * m_sideways);
        camera.SetZoomSpeed(s.zoomPowerKeyboard * s.zoomSpeed * m_zoom);
        camera.SetPitchSpeed(s.pitchPowerKeyboard * s.pitchSpeed * m_forward * 50.0f);
    }
}

void CHotSpot2::OnKeyDown(uint32_t, uint32_t, uint32_t flags) {
    if (!m_interface) return;
    // The key map is asked by scan code, extended bit included, not by virtual key.
    const int32_t action = m_interface->GetHost().GetKeyAction(ScanCode(flags));
    switch (action) {
    case kCameraUp: m_forward = 1.0f; break;
    case kCameraDown: m_forward = -1.0f; break;
    case kCameraLeft: m_sideways = -1.0f; break;
    case kCameraRight: m_sideways = 1.0f; break;
    case kZoomIn: m_zoom = -1.0f; break;
    case kZoomOut: m_zoom = 1.0f; break;
    default:
        // Actions 13 to 16 become view indices 0 to 3. The axes are unchanged, so the speeds are
        // not recomputed.
        if (action >= kCamera1 && action <= kCamera4) {
            if (ModifierDown()) m_interface->GetCamera().StoreShortcut(action - kCamera1);
            else m_interface->GetCamera().RecallShortcut(action - kCamera1);
            m_handled = true;
        }
        return;
    }
    m_handled = true;
    ApplyKeySpeeds();
}

void CHotSpot2::OnKeyUp(uint32_t, uint32_t, uint32_t flags) {
    if (!m_interface) return;
    const int32_t action = m_interface->GetHost().GetKeyAction(ScanCode(flags));
    // Opposite keys share one axis, so releasing either of them stops it.
    if (action == kCameraUp || action == kCameraDown) m_forward = 0.0f;
    else if (action == kCameraLeft || action == kCameraRight) m_sideways = 0.0f;
    else if (action == kZoomIn || action == kZoomOut) m_zoom = 0.0f;
    else return;
    m_handled = true;
    ApplyKeySpeeds();
}

int32_t CHotSpot2::OnMouseWheel(uint32_t, int32_t delta, int32_t, int32_t) {
    if (!m_interface) return 1;
    IInterfaceCamera& camera = m_interface->GetCamera();
    const SCameraControlSettings s = camera.GetControlSettings();
    // One wheel notch is 120: turning it forward gives -1 times the settings, the same sign as the
    // zoom-in key.
    camera.Zoom(-static_cast<float>(delta) / 120.0f * s.zoomPowerMouse * s.zoomSpeed);
    return 1;
}

void CHotSpot2::OnCancel() {
    m_drag = 0;
    // The axes are cleared too, since the key releases may never arrive here and the camera would
    // drift on.
    m_forward = m_sideways = m_zoom = 0.0f;
    CMouseCursor& cursor = GetMouseCursor();
    cursor.SetPositionLocked(false);
    cursor.SetMotion(0, 0);
    if (m_interface) m_interface->GetCamera().StopMotion();
}

// ---------------------------------------------------------------- order listener

void CHotSpot4::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (!m_interface) return;
    IInterfacePicking& world = m_interface->GetPicking();
    const int32_t unit = world.PickUnitAt(x, y);
    // Without Ctrl, a click on a unit adds it to the selection and a click on the ground moves the
    // selection there. With Ctrl, a click on a unit makes it the target, and a click on the ground
    // does nothing.
    if (!m_interface->IsCtrlDown()) {
        if (unit != 0) {
            m_selection.push_back(unit);
            world.Select(unit);
            return;
        }
        SGroundPoint point;
        if (!world.ScreenToGround(x, y, point)) return;
        // The selection holds bare ids, which can outlive their units, so each is checked before
        // an order is sent.
        for (int32_t selected : m_selection)
            if (world.UnitExists(selected)) world.SendMoveCommand(selected, point);
    } else if (unit != 0) {
        for (int32_t selected : m_selection)
            if (world.UnitExists(selected)) world.SendTargetCommand(selected, unit);
    }
}

void CHotSpot4::OnRButtonDown(uint32_t, int32_t, int32_t) {
    m_selection.clear();
    if (m_interface) m_interface->GetPicking().Deselect();
}

void CHotSpot4::OnKeyDown(uint32_t key, uint32_t, uint32_t) {
    if (!m_interface) return;
    if (key == kVkControl) m_interface->GetHost().SetCursorShape(kAttackShape);
    else if (key == kVkSpace) m_interface->GetHost().SetServerPaused(!m_interface->GetHost().IsServerPaused());
}

void CHotSpot4::OnKeyUp(uint32_t key, uint32_t, uint32_t) {
    if (m_interface && key == kVkControl) m_interface->GetHost().SetCursorShape(0);
}
