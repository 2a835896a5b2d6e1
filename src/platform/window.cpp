/*
 * Keeps a mutex-guarded message queue per window and sends the free cursor functions to the window
 * registered last. A successful Create registers the window, and Destroy or the destructor
 * unregisters it. Taking a message on the owning thread first lets the backend turn its events
 * into queued messages, while PostMessage feeds the same queue from any thread and wakes a waiter.
 * The headless backend at the end only records state, counts frames and can copy them.
 */
#include "platform/window.h"

#include <chrono>
#include <cstring>
#include <map>

namespace platform {

namespace {
// Guards the registered window and the fallback position. It stays held during the forwarded call,
// so Destroy on another thread waits for it; an override that called these free functions again
// would deadlock.
std::mutex g_cursorMutex;
Window* g_cursorWindow = nullptr;
// Used only while no window is registered. The position isn't handed to a window created later,
// nor copied back from one that goes.
int32_t g_cursorX = 0;
int32_t g_cursorY = 0;
} // namespace

uint32_t RegisterWindowMessage(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, uint32_t> numbers;
    if (name.empty()) return 0;
    std::lock_guard lock(mutex);
    // The size is taken before the insertion, so the first name gets 0xC000 and the second 0xC001.
    // For a known name try_emplace changes nothing and the old number is returned.
    auto [it, added] = numbers.try_emplace(name, kFirstRegisteredMessage + static_cast<uint32_t>(numbers.size()));
    return it->second;
}

void GetCursorPos(int32_t* x, int32_t* y) {
    std::lock_guard lock(g_cursorMutex);
    if (g_cursorWindow) {
        g_cursorWindow->GetCursorPos(x, y);
        return;
    }
    *x = g_cursorX;
    *y = g_cursorY;
}

void SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard lock(g_cursorMutex);
    if (g_cursorWindow) {
        g_cursorWindow->SetCursorPos(x, y);
        return;
    }
    g_cursorX = x;
    g_cursorY = y;
}

bool CanShowCursorPicture() {
    std::lock_guard lock(g_cursorMutex);
    return g_cursorWindow && g_cursorWindow->CanShowCursorPicture();
}

void ShowCursorPicture(const CursorPicture* picture) {
    std::lock_guard lock(g_cursorMutex);
    if (g_cursorWindow) g_cursorWindow->ShowCursorPicture(picture);
}

Window::Window() = default;

Window::~Window() {
    std::lock_guard lock(g_cursorMutex);
    // A window created later may hold the slot, so only the window's own registration is cleared.
    if (g_cursorWindow == this) g_cursorWindow = nullptr;
}

bool Window::Create(const WindowSettings& settings) {
    if (m_created) return false;
    m_settings = settings;
    m_owner = std::this_thread::get_id();
    // A failure here leaves m_created false and the cursor registration untouched, so Create may
    // be called again.
    if (!CreateBackend(settings)) return false;
    m_created = true;
    std::lock_guard lock(g_cursorMutex);
    g_cursorWindow = this;
    return true;
}

void Window::Destroy() {
    if (!m_created) return;
    // Cleared first, so a second call returns early and WM_DESTROY is queued once. The cursor slot
    // is emptied before the backend goes, so no cursor call reaches a backend already taken down.
    m_created = false;
    {
        std::lock_guard lock(g_cursorMutex);
        if (g_cursorWindow == this) g_cursorWindow = nullptr;
    }
    DestroyBackend();
    PostMessage({WM_DESTROY, 0, 0});
}

bool Window::IsMessageWaiting() { return PeekMessage(nullptr, PM_NOREMOVE); }

bool Window::PeekMessage(Message* out, uint32_t removeFlags) {
    // Pumping must come before the lock: events are queued through PostMessage, which takes the
    // same non-recursive mutex. After Destroy nothing is pumped, but messages still queued can be
    // taken.
    if (m_created && OnOwnerThread()) PumpEvents();
    std::lock_guard lock(m_queueMutex);
    if (m_queue.empty()) return false;
    if (out) *out = m_queue.front();
    // With a null out and PM_REMOVE the front message is dropped unread.
    if (removeFlags & PM_REMOVE) m_queue.pop_front();
    return true;
}

void Window::PostMessage(const Message& msg) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(msg);
    }
    m_queued.notify_all();
}

void Window::WaitForMessage(uint32_t milliseconds) {
    if (!IsMessageWaiting()) WaitForEvents(milliseconds);
}

void Window::WaitForEvents(uint32_t milliseconds) {
    std::unique_lock lock(m_queueMutex);
    // The predicate is tested before sleeping, so a message posted since the caller's check isn't
    // missed, and a spurious wake-up goes back to waiting.
    m_queued.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !m_queue.empty(); });
}

void Window::PostQuitMessage(int32_t exitCode) {
    // Going through uint32_t prevents sign extension: -1 becomes 0xFFFFFFFF in wParam, not
    // sixty-four set bits.
    PostMessage({WM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(exitCode)), 0});
}

int64_t Window::DefWindowProc(const Message& msg) {
    switch (msg.message) {
    case WM_CLOSE:
        Destroy();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing, so 0xF063 still counts as SC_CLOSE
        // (0xF060).
        switch (static_cast<uint32_t>(msg.wParam) & 0xFFF0) {
        case SC_CLOSE: return DefWindowProc({WM_CLOSE, 0, 0});
        case SC_MINIMIZE: Show(SW_MINIMIZE); return 0;
        case SC_RESTORE: Show(SW_RESTORE); return 0;
        default: return 0;
        }
    default:
        return 0;
    }
}

// ---- Headless ----

bool HeadlessWindow::CreateBackend(const WindowSettings& settings) {
    m_minimized = false;
    m_visible = false;
    // The cursor starts in the middle: 800 x 600 gives 400, 300. A width or height of zero or less
    // makes Create fail.
    m_cursorX = settings.width / 2;
    m_cursorY = settings.height / 2;
    return settings.width > 0 && settings.height > 0;
}

void HeadlessWindow::Show(int32_t showCommand) {
    switch (showCommand) {
    case SW_HIDE: m_visible = false; break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        m_visible = true;
        m_minimized = true;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        m_visible = true;
        m_minimized = false;
        break;
    // SW_SHOW lands here and leaves m_minimized alone, so a window hidden while minimised comes
    // back minimised.
    default: m_visible = true; break;
    }
}

void HeadlessWindow::BringToFront() { Show(SW_RESTORE); }

void HeadlessWindow::GetCursorPos(int32_t* x, int32_t* y) const {
    *x = m_cursorX;
    *y = m_cursorY;
}

void HeadlessWindow::SetCursorPos(int32_t x, int32_t y) {
    m_cursorX = x;
    m_cursorY = y;
}

void HeadlessWindow::PresentFront(const SurfaceView& front) {
    std::lock_guard lock(m_presentMutex);
    ++m_presents;
    if (!m_keepPictures || !front.bits) return;
    const size_t row = static_cast<size_t>(front.width) * front.format.BytesPerPixel();
    m_picture.resize(row * static_cast<size_t>(front.height));
    // Copying row by row packs the picture tightly, whatever the spacing of the source rows: 640
    // pixels of 2 bytes take 1280 bytes a row.
    for (int32_t y = 0; y < front.height; ++y) std::memcpy(m_picture.data() + row * y, front.Row(y), row);
    // The view points into m_picture, whose storage resize may move, so it is rebuilt after each
    // copy.
    m_pictureView = {m_picture.data(), front.width, front.height, static_cast<int32_t>(row), front.format};
}

void HeadlessWindow::KeepPresentedPictures(bool keep) {
    std::lock_guard lock(m_presentMutex);
    m_keepPictures = keep;
}

uint32_t HeadlessWindow::PresentedPixel(int32_t x, int32_t y) const {
    std::lock_guard lock(m_presentMutex);
    if (!m_pictureView.bits || x < 0 || y < 0 || x >= m_pictureView.width || y >= m_pictureView.height) return 0;
    return m_pictureView.GetPixel(x, y);
}

int HeadlessWindow::PresentCount() const {
    std::lock_guard lock(m_presentMutex);
    return m_presents;
}

bool HeadlessWindow::ApplyGammaRamp(const GammaRamp& ramp) {
    m_gamma = ramp;
    return true;
}

} // namespace platform
