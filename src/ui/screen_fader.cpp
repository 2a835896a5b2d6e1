/*
 * Turns elapsed milliseconds into the opacity of a black fill and draws it over the render
 * surface. StartFade sets the speed, the opacity and the start time, which Draw3D then advances
 * while the fade is active. The letterbox bars come before the active check, so they show without
 * a fade too.
 */
#include "ui/screen_fader.h"

#include "gfx/visualizator.h"
#include "platform/clock.h"
#include "platform/render_lock.h"

namespace d3d = platform::d3d;

namespace {

// Depth testing off for the fills, on again after them.
void SetDepthTest(CD3DVisualizator& renderer, bool on) {
    platform::RenderLockGuard lock;
    renderer.GetDevice()->GetD3DDevice()->SetRenderState(d3d::RS_ZENABLE, on ? 1 : 0);
}

} // namespace

// The sign carries into the speed: 500 gives 0.51 per millisecond from 0, so after 100 ms the
// opacity is 51; -500 runs down from 255.
void CScreenFader::StartFade(int32_t milliseconds) {
    // A length of 0 makes the screen black at once; the speed then plays no
    // part, so no division by it is needed.
    m_speed = milliseconds != 0 ? 255.0f / static_cast<float>(milliseconds) : 0.0f;
    m_alpha = milliseconds < 1 ? 255.0f : 0.0f;
    m_start = platform::TimeGetTime();
    m_active = true;
}

int CScreenFader::Draw3D(CD3DVisualizator* renderer) {
    if (!renderer || !renderer->GetDevice()) return 1;
    const CDXDirectDrawSurface* target = renderer->GetDevice()->GetRenderSurface();
    if (!target) return 1;
    const int32_t w = target->GetWidth(), h = target->GetHeight();
    if (m_letterbox) {
        const int32_t bar = LetterboxHeight(h);
        SetDepthTest(*renderer, false);
        renderer->FillRect(0, 0, w, bar, 0xFF, false);
        renderer->FillRect(0, h - bar, w, h, 0xFF, false);
        SetDepthTest(*renderer, true);
    }
    if (!m_active) return 1;
    if ((m_alpha < 255.0f && m_speed > 0.0f) || (m_alpha > 0.0f && m_speed < 0.0f)) {
        const uint32_t now = platform::TimeGetTime();
        m_alpha += static_cast<float>(now - m_start) * m_speed;
        m_start = platform::TimeGetTime();
    }
    // A finished darkening stays active at 255 and keeps the screen black; dropping below 0 ends a
    // brightening.
    if (m_alpha > 255.0f) m_alpha = 255.0f;
    if (m_alpha < 0.0f) {
        m_active = false;
        return 1;
    }
    SetDepthTest(*renderer, false);
    renderer->FillRect(0, 0, w, h, static_cast<uint8_t>(static_cast<int32_t>(m_alpha)), false);
    SetDepthTest(*renderer, true);
    return 1;
}
