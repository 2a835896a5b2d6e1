/*
 * Passes a screen's drawing, updating and input on to the widgets and listeners it owns. Drawing
 * handles the screen's own content and then the visible children in list order. Input funnels into
 * one routine that offers the event to a handler at a time and reads back its handled flag. The
 * press, release and wheel paths steer that routine by setting or clearing the mouse holder around
 * the call, so the holder must be right before an event is dispatched.
 */
#include "ui/screen.h"

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/render_lock.h"
#include "ui/interface3d.h"

namespace d3d = platform::d3d;

// Listeners go first, so the children still exist while the listeners are destroyed.
CScreen::~CScreen() {
    m_listeners.clear();
    m_children.clear();
}

// Takes ownership, so the child must be heap-allocated and added once. The list order is both the
// drawing order and the order in which input is offered.
CWidget* CScreen::AddChild(CWidget* child) {
    if (!child) return nullptr;
    m_children.emplace_back(child);
    return child;
}

void CScreen::AddInputListener(CInputHandler* listener) {
    if (listener) m_listeners.emplace_back(listener);
}

void CScreen::Show(bool visible) {
    ShowOwn(visible);
    for (auto& child : m_children)
        if (child->IsVisible()) child->Show(visible);
}

bool CScreen::Draw(CD3DVisualizator* renderer) {
    if (renderer) ApplyInterfaceRenderStates(renderer->GetDevice());
    DrawOwn(renderer);
    for (auto& child : m_children)
        if (child->IsVisible()) child->Draw(renderer);
    return true;
}

void CScreen::UpdateTips() {
    CD3DDevice* device = m_interface ? m_interface->GetDevice() : nullptr;
    uint32_t reference = 0;
    if (device) {
        // Batched geometry is drawn with the states in force when it is flushed, so earlier work
        // has to go out before the alpha reference changes. The lock covers just the state calls
        // and is released before the tips update.
        device->FlushBatch();
        device->FlushBatch2();
        platform::RenderLockGuard lock;
        device->GetD3DDevice()->GetRenderState(d3d::RS_ALPHAREF, &reference);
        device->GetD3DDevice()->SetRenderState(d3d::RS_ALPHAREF, 1);
    }
    CWidget::UpdateTips();
    for (auto& child : m_children)
        if (child->IsVisible()) child->UpdateTips();
    if (device) {
        // The tips' own batches are flushed while the reference is still 1; the saved value comes
        // back after that.
        device->FlushBatch();
        device->FlushBatch2();
        platform::RenderLockGuard lock;
        device->GetD3DDevice()->SetRenderState(d3d::RS_ALPHAREF, reference);
    }
}

void CScreen::DrawSurfaces() {
    DrawOwnSurfaces();
    for (auto& child : m_children)
        if (child->IsVisible()) child->DrawSurfaces();
}

void CScreen::DrawTips() {
    CWidget::DrawTips();
    for (auto& child : m_children)
        if (child->IsVisible()) child->DrawTips();
}

void CScreen::Update() {
    // Hidden children are updated as well, unlike in the drawing passes.
    for (auto& child : m_children) child->Update();
}

// ---------------------------------------------------------------- input dispatch

template <class Call>
CWidget* CScreen::Dispatch(const int32_t* point, Call call) {
    m_handled = false;
    auto offer = [&](CInputHandler& handler) {
        // A flag left over from an earlier event would otherwise pass for an answer to this one.
        handler.SetHandled(false);
        call(handler);
        return m_handled = handler.IsHandled();
    };
    for (auto& listener : m_listeners)
        if (offer(*listener)) return nullptr;
    // The holder gets the event without a test of position or visibility, and nobody else is asked
    // if it declines. Keys come without a point and so ignore the holder.
    if (point && m_holder) {
        offer(*m_holder);
        return m_handled ? m_holder : nullptr;
    }
    for (auto& child : m_children) {
        if (!child->IsVisible() || (point && !child->ContainsPoint(point[0], point[1]))) continue;
        if (offer(*child)) return child.get();
    }
    return nullptr;
}

template <class Call>
CWidget* CScreen::DispatchMouse(int32_t x, int32_t y, Call call) {
    const int32_t point[2] = {x, y};
    return Dispatch(point, call);
}

template <class Call>
void CScreen::DispatchPress(int32_t button, int32_t x, int32_t y, Call call) {
    // A press while another button holds the mouse goes where the mouse is.
    CWidget* holder = m_holder;
    const int32_t held = m_heldButton;
    // With the holder cleared, the press goes by position. If left is held on one child and right
    // is pressed over another, the second child gets the press but the first keeps the mouse.
    m_holder = nullptr;
    CWidget* taker = DispatchMouse(x, y, call);
    if (holder) {
        m_holder = holder;
        m_heldButton = held;
    } else if (taker) {
        m_holder = taker;
        m_heldButton = button;
    }
}

template <class Call>
void CScreen::DispatchRelease(int32_t button, int32_t x, int32_t y, Call call) {
    // The holder must still be set during the call for the release to reach it outside its
    // rectangle. It lets go afterwards even if a listener took the event.
    if (m_holder && m_heldButton == button) {
        DispatchMouse(x, y, call);
        m_holder = nullptr;
        m_heldButton = kNoButton;
        return;
    }
    // Another button's release goes by position, like its press did, and the hold then continues.
    CWidget* holder = m_holder;
    m_holder = nullptr;
    DispatchMouse(x, y, call);
    m_holder = holder;
}

template <class Call>
void CScreen::DispatchKey(Call call) {
    Dispatch(nullptr, call);
}

void CScreen::OnCancel() {
    // The hold is dropped before the handlers run, and the handled flag is not consulted, so none
    // can keep the cancel from the rest.
    m_holder = nullptr;
    m_heldButton = kNoButton;
    for (auto& listener : m_listeners) listener->OnCancel();
    for (auto& child : m_children) child->OnCancel();
}

void CScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    DispatchPress(kLeftButton, x, y, [&](CInputHandler& h) { h.OnLButtonDown(keys, x, y); });
}

void CScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    DispatchRelease(kLeftButton, x, y, [&](CInputHandler& h) { h.OnLButtonUp(keys, x, y); });
}

void CScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnMouseMove(keys, x, y); });
}

void CScreen::OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
    DispatchPress(kRightButton, x, y, [&](CInputHandler& h) { h.OnRButtonDown(keys, x, y); });
}

void CScreen::OnRButtonUp(uint32_t keys, int32_t x, int32_t y) {
    DispatchRelease(kRightButton, x, y, [&](CInputHandler& h) { h.OnRButtonUp(keys, x, y); });
}

void CScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    // Windows sends a double click in place of the second press, so it has to take the mouse as a
    // press does.
    DispatchPress(kLeftButton, x, y, [&](CInputHandler& h) { h.OnLButtonDblClk(keys, x, y); });
}

void CScreen::OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    DispatchPress(kRightButton, x, y, [&](CInputHandler& h) { h.OnRButtonDblClk(keys, x, y); });
}

void CScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    DispatchKey([&](CInputHandler& h) { h.OnKeyDown(key, repeat, flags); });
}

void CScreen::OnChar(uint32_t code, uint32_t repeat, uint32_t flags) {
    DispatchKey([&](CInputHandler& h) { h.OnChar(code, repeat, flags); });
}

void CScreen::OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
    DispatchKey([&](CInputHandler& h) { h.OnKeyUp(key, repeat, flags); });
}

int32_t CScreen::OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) {
    // The wheel turns what is under the mouse, whoever holds it.
    CWidget* holder = m_holder;
    m_holder = nullptr;
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnMouseWheel(keys, delta, x, y); });
    m_holder = holder;
    // The answer is 1 whether or not a handler took the wheel.
    return 1;
}
