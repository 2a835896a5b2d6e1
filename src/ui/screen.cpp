#include "ui/screen.h"

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "platform/render_lock.h"
#include "ui/interface3d.h"

namespace d3d = platform::d3d;

CScreen::~CScreen() {
    m_listeners.clear();
    m_children.clear();
}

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
    for (auto& child : m_children) child->Update();
}

// ---------------------------------------------------------------- input dispatch

template <class Call>
void CScreen::Dispatch(const int32_t* point, Call call) {
    m_handled = false;
    auto offer = [&](CInputHandler& handler) {
        handler.SetHandled(false);
        call(handler);
        return m_handled = handler.IsHandled();
    };
    for (auto& listener : m_listeners)
        if (offer(*listener)) return;
    for (auto& child : m_children) {
        if (!child->IsVisible() || (point && !child->ContainsPoint(point[0], point[1]))) continue;
        if (offer(*child)) return;
    }
}

template <class Call>
void CScreen::DispatchMouse(int32_t x, int32_t y, Call call) {
    const int32_t point[2] = {x, y};
    Dispatch(point, call);
}

template <class Call>
void CScreen::DispatchKey(Call call) {
    Dispatch(nullptr, call);
}

void CScreen::OnCancel() {
    for (auto& listener : m_listeners) listener->OnCancel();
    for (auto& child : m_children) child->OnCancel();
}

void CScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnLButtonDown(keys, x, y); });
}

void CScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnLButtonUp(keys, x, y); });
}

void CScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnMouseMove(keys, x, y); });
}

void CScreen::OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnRButtonDown(keys, x, y); });
}

void CScreen::OnRButtonUp(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnRButtonUp(keys, x, y); });
}

void CScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnLButtonDblClk(keys, x, y); });
}

void CScreen::OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnRButtonDblClk(keys, x, y); });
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
    DispatchMouse(x, y, [&](CInputHandler& h) { h.OnMouseWheel(keys, delta, x, y); });
    return 1;
}
