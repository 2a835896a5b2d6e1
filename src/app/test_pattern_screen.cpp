#include "app/test_pattern_screen.h"

#include "gfx/dx_direct_draw.h"
#include "gfx/mmp_picture.h"
#include "platform/render_lock.h"

using namespace platform;

uint32_t TestPatternColour(int32_t x, int32_t y, int32_t width, int32_t height) {
    static const uint32_t kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                      0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    if (width <= 0 || height <= 0) return 0;
    if (int64_t{y} * 4 < int64_t{height} * 3) return kBars[int64_t{x} * 8 / width];
    const uint32_t grey = static_cast<uint32_t>(int64_t{x} * 255 / (width > 1 ? width - 1 : 1));
    return 0xFF000000 | grey << 16 | grey << 8 | grey;
}

std::vector<uint8_t> MakeTestPatternPicture(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {};
    return MakeMmpPicture8888(static_cast<uint32_t>(width), static_cast<uint32_t>(height), [=](uint32_t x, uint32_t y) {
        return TestPatternColour(static_cast<int32_t>(x), static_cast<int32_t>(y), width, height);
    });
}

void CTestPatternScreen::Draw() {
    CDXDirectDraw* dd = m_renderer.GetDirectDraw();
    if (!dd) return;
    CDXDirectDrawSurface* render = dd->GetRenderSurface();
    RenderLockGuard lock;
    if (m_picture && m_picture->GetOwner() != dd) m_picture.Reset();
    if (!m_picture || m_picture->GetSurface()->IsLost() != DD_OK) {
        const std::vector<uint8_t> picture = MakeTestPatternPicture(render->GetWidth(), render->GetHeight());
        if (m_picture) {
            m_picture->GetSurface()->Restore();
            m_picture->LoadPicture(picture.data(), picture.size(), false);
        } else {
            m_picture.Reset(new CDXDirectDrawSurface(dd, picture.data(), picture.size(), false));
        }
    }
    render->GetSurface()->BltFast(0, 0, m_picture->GetSurface(), nullptr, DDBLTFAST_WAIT);
}
