#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/sdl_event_translator.h"
#include "platform/system_mouse.h"

namespace platform {

namespace {

// The SDL texture format showing a surface format as it is; 0 when the pixels
// must be converted to 32-bit first.
uint32_t SdlFormatOf(const PixelFormat& f) {
    if (f == formats::kRGB565) return SDL_PIXELFORMAT_RGB565;
    if (f == formats::kRGB555) return SDL_PIXELFORMAT_RGB555;
    if (f == formats::kARGB1555) return SDL_PIXELFORMAT_ARGB1555;
    if (f == formats::kARGB4444) return SDL_PIXELFORMAT_ARGB4444;
    if (f == formats::kXRGB8888) return SDL_PIXELFORMAT_RGB888;
    if (f == formats::kARGB8888) return SDL_PIXELFORMAT_ARGB8888;
    return 0;
}

// The area of a display on the desktop; an 800 x 600 area at the origin when
// SDL cannot tell.
SDL_Rect DisplayBounds(int displayIndex) {
    SDL_Rect bounds{0, 0, 800, 600};
    if (displayIndex < 0 || SDL_GetDisplayBounds(displayIndex, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        bounds = {0, 0, 800, 600};
    return bounds;
}

class SdlWindow final : public Window {
public:
    SdlWindow() : m_translator(&GetSystemMouse()) {}
    ~SdlWindow() override { Destroy(); }

    void Show(int32_t showCommand) override {
        if (!m_window) return;
        switch (showCommand) {
        case SW_HIDE: SDL_HideWindow(m_window); break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED: SDL_MinimizeWindow(m_window); break;
        case SW_RESTORE: SDL_RestoreWindow(m_window); break;
        default:
            SDL_ShowWindow(m_window);
            SDL_RaiseWindow(m_window);
            break;
        }
    }
    bool IsMinimized() const override {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
    }
    bool IsVisible() const override { return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0; }
    void SetTitle(const std::string& title) override {
        m_settings.title = title;
        if (m_window) SDL_SetWindowTitle(m_window, title.c_str());
    }
    void SetFullScreen(bool fullScreen) override {
        m_settings.fullScreen = fullScreen;
        if (!m_window) return;
        if (fullScreen) {
            // Cover the display first, so the window is as large as SDL will
            // believe it is even where no window manager grants the request.
            const SDL_Rect bounds = DisplayBounds(SDL_GetWindowDisplayIndex(m_window));
            SDL_SetWindowBordered(m_window, SDL_FALSE);
            SDL_SetWindowPosition(m_window, bounds.x, bounds.y);
            SDL_SetWindowSize(m_window, bounds.w, bounds.h);
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(m_window, 0);
            SDL_SetWindowBordered(m_window, SDL_TRUE);
            SDL_SetWindowSize(m_window, m_settings.width, m_settings.height);
            SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    void BringToFront() override {
        if (!m_window) return;
        SDL_RestoreWindow(m_window);
        SDL_RaiseWindow(m_window);
    }

    void GetCursorPos(int32_t* x, int32_t* y) const override {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        float lx = static_cast<float>(wx), ly = static_cast<float>(wy);
        if (m_renderer) SDL_RenderWindowToLogical(m_renderer, wx, wy, &lx, &ly);
        *x = static_cast<int32_t>(lx);
        *y = static_cast<int32_t>(ly);
    }
    void SetCursorPos(int32_t x, int32_t y) override {
        if (!m_window) return;
        int wx = x, wy = y;
        if (m_renderer) SDL_RenderLogicalToWindow(m_renderer, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
        SDL_WarpMouseInWindow(m_window, wx, wy);
    }
    void ShowCursor(bool shown) override {
        std::lock_guard lock(m_pointerMutex);
        m_systemCursorShown = shown;
        m_pointerPending = true;
        if (OnOwnerThread()) ShowPendingPointer();
    }

    bool CanShowCursorPicture() const override { return m_window != nullptr && !m_pictureFailed; }
    void ShowCursorPicture(const CursorPicture* picture) override {
        std::lock_guard lock(m_pointerMutex);
        const bool shown = picture && picture->width > 0 && picture->height > 0 &&
                           picture->pixels.size() >= size_t(picture->width) * size_t(picture->height);
        m_pointerShown = shown;
        if (shown) m_pointer = *picture;
        m_pointerPending = true;
        if (OnOwnerThread()) ShowPendingPointer();
    }

    void PresentFront(const SurfaceView& front) override {
        if (!m_window || !front.bits) return;
        std::lock_guard lock(m_frameMutex);
        // Keep a copy: SDL draws only on the owning thread, and the caller
        // may change the surface as soon as this returns.
        m_frameWidth = front.width;
        m_frameHeight = front.height;
        m_frameFormat = front.format;
        const size_t row = static_cast<size_t>(front.width) * front.format.BytesPerPixel();
        m_frame.resize(row * static_cast<size_t>(front.height));
        for (int32_t y = 0; y < front.height; ++y) std::memcpy(m_frame.data() + row * y, front.Row(y), row);
        m_framePending = true;
        if (OnOwnerThread()) ShowPendingFrame();
    }

    bool ApplyGammaRamp(const GammaRamp& ramp) override {
        return m_window && SDL_SetWindowGammaRamp(m_window, ramp.red.data(), ramp.green.data(), ramp.blue.data()) == 0;
    }

protected:
    bool CreateBackend(const WindowSettings& settings) override {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        m_videoStarted = true;
        uint32_t flags = SDL_WINDOW_HIDDEN;
        int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED, width = settings.width, height = settings.height;
        if (settings.fullScreen) {
            // SDL's desktop full screen only asks the window manager; with none
            // (or one that refuses) SDL would believe in a window of the
            // display's size while the real one keeps the size it was made
            // with, and the picture and the mouse would be scaled for the
            // wrong size. A borderless window made over the whole display has
            // that size either way.
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
            const SDL_Rect bounds = DisplayBounds(0);
            x = bounds.x;
            y = bounds.y;
            width = bounds.w;
            height = bounds.h;
        }
        m_window = SDL_CreateWindow(settings.title.c_str(), x, y, width, height, flags);
        if (!m_window) {
            DestroyBackend();
            return false;
        }
        m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer) {
            DestroyBackend();
            return false;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(m_renderer, settings.width, settings.height);
        return true;
    }

    void DestroyBackend() override {
        if (m_cursor) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(m_cursor);
        }
        m_cursor = nullptr;
        if (m_texture) SDL_DestroyTexture(m_texture);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_window) SDL_DestroyWindow(m_window);
        m_texture = nullptr;
        m_renderer = nullptr;
        m_window = nullptr;
        if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoStarted = false;
    }

    void PumpEvents() override {
        {
            std::lock_guard lock(m_frameMutex);
            if (m_framePending) ShowPendingFrame();
        }
        {
            std::lock_guard lock(m_pointerMutex);
            if (m_pointerPending) ShowPendingPointer();
        }
        if (TakeComeForwardRequest()) BringToFront();
        SDL_Event event;
        std::vector<Message> messages;
        while (SDL_PollEvent(&event)) {
            // A window uncovered or given a new size (the renderer has already
            // taken the new size) shows the last frame again, scaled anew.
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                {
                    std::lock_guard lock(m_frameMutex);
                    if (!m_frame.empty()) m_framePending = true;
                }
                // The pointer is scaled as the picture is.
                std::lock_guard lock(m_pointerMutex);
                m_pointerPending = true;
            }
            // The system's arrow is hidden only while the window has the
            // focus (see ShowSystemArrow).
            if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                  event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
                std::lock_guard lock(m_pointerMutex);
                m_focused = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                m_pointerPending = true;
            }
            m_translator.Translate(event, &messages);
        }
        {
            std::lock_guard lock(m_pointerMutex);
            if (m_pointerPending) ShowPendingPointer();
        }
        for (const Message& m : messages) PostMessage(m);
    }

    // A message posted by another thread waits for the time-out: SDL wakes
    // only for its own events.
    void WaitForEvents(uint32_t milliseconds) override {
        if (m_window) SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
    }

private:
    // With m_frameMutex held, on the owning thread.
    void ShowPendingFrame() {
        m_framePending = false;
        if (!m_renderer || m_frame.empty()) return;
        uint32_t format = SdlFormatOf(m_frameFormat);
        const void* pixels = m_frame.data();
        int pitch = m_frameWidth * static_cast<int>(m_frameFormat.BytesPerPixel());
        std::vector<uint32_t> converted;
        if (!format) {
            converted.resize(static_cast<size_t>(m_frameWidth) * m_frameHeight);
            SurfaceView v{m_frame.data(), m_frameWidth, m_frameHeight, pitch, m_frameFormat};
            for (int32_t y = 0; y < m_frameHeight; ++y)
                for (int32_t x = 0; x < m_frameWidth; ++x)
                    converted[static_cast<size_t>(y) * m_frameWidth + x] = UnpackColor(m_frameFormat, v.GetPixel(x, y));
            format = SDL_PIXELFORMAT_ARGB8888;
            pixels = converted.data();
            pitch = m_frameWidth * 4;
        }
        if (!m_texture || m_textureFormat != format || m_textureWidth != m_frameWidth ||
            m_textureHeight != m_frameHeight) {
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(m_renderer, format, SDL_TEXTUREACCESS_STREAMING, m_frameWidth, m_frameHeight);
            if (!m_texture) return;
            m_textureFormat = format;
            m_textureWidth = m_frameWidth;
            m_textureHeight = m_frameHeight;
            SDL_RenderSetLogicalSize(m_renderer, m_frameWidth, m_frameHeight);
        }
        SDL_UpdateTexture(m_texture, nullptr, pixels, pitch);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_renderer);
    }

    // With m_pointerMutex held, on the owning thread: the pointer picture
    // scaled as the frames are (the nearest source pixel for each), made the
    // window's colour cursor; without a picture the system's own arrow, or
    // nothing while that is hidden. Hiding the arrow never hides a picture:
    // the game hides the system's cursor because it shows its own.
    void ShowPendingPointer() {
        m_pointerPending = false;
        if (!m_window) return;
        if (!m_pointerShown || m_pictureFailed) {
            ShowSystemArrow();
            return;
        }
        float sx = 1.0f, sy = 1.0f;
        if (m_renderer) SDL_RenderGetScale(m_renderer, &sx, &sy);
        if (!(sx > 0.0f)) sx = 1.0f;
        if (!(sy > 0.0f)) sy = 1.0f;
        const CursorPicture& p = m_pointer;
        const int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(p.width) * sx)));
        const int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(p.height) * sy)));
        std::vector<uint32_t> scaled(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            const int from = std::min(p.height - 1, static_cast<int>(static_cast<float>(y) / sy));
            for (int x = 0; x < w; ++x) {
                const int column = std::min(p.width - 1, static_cast<int>(static_cast<float>(x) / sx));
                scaled[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    p.pixels[static_cast<size_t>(from) * static_cast<size_t>(p.width) + static_cast<size_t>(column)];
            }
        }
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(scaled.data(), w, h, 32, w * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        const int hotX = std::clamp(static_cast<int>(std::lround(static_cast<float>(p.hotX) * sx)), 0, w - 1);
        const int hotY = std::clamp(static_cast<int>(std::lround(static_cast<float>(p.hotY) * sy)), 0, h - 1);
        SDL_Cursor* cursor = surface ? SDL_CreateColorCursor(surface, hotX, hotY) : nullptr;
        if (surface) SDL_FreeSurface(surface);
        if (!cursor) {
            // The window cannot show the picture: from now on it says so, and
            // the cursor is drawn into the frames instead.
            m_pictureFailed = true;
            ShowSystemArrow();
            return;
        }
        SDL_SetCursor(cursor);
        if (m_cursor) SDL_FreeCursor(m_cursor);
        m_cursor = cursor;
        SDL_ShowCursor(SDL_ENABLE);
    }

    // The system's own arrow, or no pointer while the game hides it. The
    // game hides the arrow because it shows its own cursor, which it does
    // only while its window has the focus: over a window left in sight
    // without the focus (no window manager minimises it) the arrow shows.
    void ShowSystemArrow() {
        const bool arrow = m_systemCursorShown || !m_focused;
        if (arrow) SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_ShowCursor(arrow ? SDL_ENABLE : SDL_DISABLE);
    }

    SdlEventTranslator m_translator;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    uint32_t m_textureFormat = 0;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    bool m_videoStarted = false;

    std::mutex m_frameMutex;
    std::vector<uint8_t> m_frame;  // rows without padding
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    PixelFormat m_frameFormat;
    bool m_framePending = false;

    std::mutex m_pointerMutex;
    CursorPicture m_pointer;
    bool m_pointerShown = false;
    bool m_pointerPending = false;
    bool m_systemCursorShown = true;
    bool m_focused = true;  // as the last focus event told
    std::atomic<bool> m_pictureFailed{false};
    SDL_Cursor* m_cursor = nullptr;
};

} // namespace

std::unique_ptr<Window> CreateSdlWindow() { return std::make_unique<SdlWindow>(); }

} // namespace platform
