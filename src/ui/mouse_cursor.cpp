/*
 * Shows the game's animated mouse cursor in one of three ways: composed into each frame, redrawn
 * on the front surface by a thread between frames, or handed to the system as its pointer picture.
 * LoadShapes runs Init, loads the pictures and calls Start, which picks the way; Stop undoes it
 * all. UpdateLocked advances the animation and reads the mouse for both the frame path and the
 * thread. The two share the saved background and the drawn rectangle under one recursive lock, and
 * the render lock is taken after it.
 */
#include "ui/mouse_cursor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/errors.h"
#include "gfx/graphics_managers.h"
#include "gfx/mmp_format.h"
#include "gfx/texture_manager.h"
#include "platform/clock.h"
#include "platform/render_lock.h"
#include "platform/system_mouse.h"
#include "platform/window.h"

using platform::Rect;

namespace {

constexpr uint32_t kFormat8888 = 0x8888;

// Built byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of the picture data.
uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Right and bottom edges are exclusive: rectangles that only touch, such as 0..32 and 32..64, do
// not overlap.
bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Copies a block of w x h pixels from (sx, sy) of one view to (dx, dy) of
// another of the same pixel width; what lies outside either view is left out.
void CopyBlock(const platform::SurfaceView& dst, int32_t dx, int32_t dy, const platform::SurfaceView& src, int32_t sx,
               int32_t sy, int32_t w, int32_t h) {
    const uint32_t bytes = src.format.BytesPerPixel();
    if (!dst.bits || !src.bits || bytes == 0 || dst.format.BytesPerPixel() != bytes) return;
    // A negative start on one side shifts the other side and shortens the block. With sx = -3, dx
    // = 10 and w = 8, three columns are dropped: sx = 0, dx = 13, w = 5.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    // The far edges are cut only now, when both starts are zero or more, so the remaining width
    // and height may come out negative and are tested next.
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    if (w <= 0 || h <= 0) return;
    for (int32_t row = 0; row < h; ++row)
        std::memmove(dst.Row(dy + row) + size_t(dx) * bytes, src.Row(sy + row) + size_t(sx) * bytes,
                     size_t(w) * bytes);
}

} // namespace

// The place in this table is the number SetShape takes, so the order must stay: 3 is
// "cursor_wait". Hot spots are given for 32-pixel pictures and scaled in AddShape; the scroll
// arrows have theirs on the edge or corner they point to.
const CMouseCursor::SShapeEntry CMouseCursor::kShapes[kShapeCount] = {
    {"cursor_default", 0, 0},     {"cursor_attack", 0, 0},      {"cursor_spell", 0, 0},
    {"cursor_wait", 0, 0},        {"cursor_use", 0, 0},         {"cursor_scroll_u", 16, 0},
    {"cursor_scroll_ur", 32, 0},  {"cursor_scroll_r", 32, 16},  {"cursor_scroll_dr", 32, 32},
    {"cursor_scroll_d", 16, 32},  {"cursor_scroll_dl", 0, 32},  {"cursor_scroll_l", 0, 16},
    {"cursor_scroll_ul", 0, 0},   {"cursor_cancel", 0, 0},      {"cursor_talk", 0, 0},
    {"cursor_move", 0, 0},        {"cursor_attack_hd", 0, 0},   {"cursor_attack_bd", 0, 0},
    {"cursor_attack_lh", 0, 0},   {"cursor_attack_rh", 0, 0},   {"cursor_attack_ll", 0, 0},
    {"cursor_attack_rl", 0, 0},   {"cursor_camera", 0, 0},      {"cursor_spellcancel", 0, 0},
    {"cursor_steal", 0, 0},
};

// ---------------------------------------------------------------- shape

CCursorShape::CCursorShape(int32_t width, int32_t height, std::vector<uint32_t> pixels, int32_t hotX, int32_t hotY)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)), m_hotX(hotX), m_hotY(hotY) {
    // Too few pixels for the stated size make the shape empty, so that GetPixel, which checks
    // against width and height, can't read past the end of the data.
    if (m_width <= 0 || m_height <= 0 || m_pixels.size() < size_t(m_width) * size_t(m_height)) {
        m_width = m_height = 0;
        return;
    }
    m_frameHeight = m_height;
    // Frames are square and lie side by side: a picture of 128 x 32 has 4 frames of 32. One taller
    // than wide would divide to 0 and counts as a single frame.
    m_frameCount = std::max(1, m_width / m_height);
    m_frameWidth = m_width / m_frameCount;
}

// Points outside the picture answer 0, which ComposeCursor takes for a clear pixel.
uint32_t CCursorShape::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
}

// Draws the source part of a shape with its corner at (x, y), skipping what falls outside the
// view. Depths other than 16 and 32 bits are left untouched.
void ComposeCursor(const platform::SurfaceView& view, const CCursorShape& shape, const Rect& source, int32_t x,
                   int32_t y) {
    const uint32_t bits = view.format.bitCount;
    if (bits != 16 && bits != 32) return;
    const uint32_t ones = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (int32_t sy = source.top; sy < source.bottom; ++sy) {
        const int32_t ty = y + sy - source.top;
        if (ty < 0 || ty >= view.height) continue;
        for (int32_t sx = source.left; sx < source.right; ++sx) {
            const int32_t tx = x + sx - source.left;
            if (tx < 0 || tx >= view.width) continue;
            const uint32_t argb = shape.GetPixel(sx, sy);
            // Black means clear, whatever the alpha says, so a picture that needs a visible black
            // must use a colour slightly off it.
            const bool clear = (argb & 0xFFFFFFu) == 0;
            const uint32_t mask = clear ? ones : 0;
            const uint32_t cursor = clear ? 0 : platform::PackColor(view.format, argb | 0xFF000000u);
            // A clear pixel has a mask of all ones and a colour of 0, which keeps the background;
            // any other has a mask of 0, which replaces it. There is no blending.
            view.SetPixel(tx, ty, (view.GetPixel(tx, ty) & mask) | cursor);
        }
    }
}

// ---------------------------------------------------------------- cursor

CMouseCursor::~CMouseCursor() { Stop(); }

// A size of zero or less falls back to the clip rectangle, which Stop leaves in place, and then to
// 800 x 600. Shapes can be added only after Init, since it empties the list and sets the size that
// scales the hot spots.
void CMouseCursor::LoadShapes(bool thread, bool smallSet, int32_t screenWidth, int32_t screenHeight) {
    int32_t width = screenWidth > 0 ? screenWidth : m_clip.right;
    int32_t height = screenHeight > 0 ? screenHeight : m_clip.bottom;
    if (width <= 0 || height <= 0) {
        width = 800;
        height = 600;
    }
    Init(thread ? kThreaded : kFrameOnly, smallSet, width, height);
    // Shapes are appended in table order, which makes an index into m_shapes the same as one into
    // kShapes.
    for (const SShapeEntry& entry : kShapes)
        LoadShape(smallSet ? std::string("sm_") + entry.name : std::string(entry.name), entry.hotX, entry.hotY);
    Start();
}

void CMouseCursor::Reload() {
    // LoadShapes stops the cursor first; the screen and its size stay.
    LoadShapes(m_mode == kThreaded, m_smallSet);
}

void CMouseCursor::Init(int32_t mode, bool smallSet, int32_t screenWidth, int32_t screenHeight) {
    // The screen attached for this load stays; the rest of the last load goes.
    platform::SurfacePtr front = m_front, back = m_back;
    // Copies are taken because Stop lets go of both surfaces and the activity test.
    std::function<bool()> active = m_active;
    // Called before the lock is taken: Stop joins the thread, and the thread needs that lock to
    // finish its step.
    Stop();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_front = std::move(front);
    m_back = std::move(back);
    m_active = std::move(active);
    m_mode = mode;
    m_smallSet = smallSet;
    m_size = smallSet ? 16 : 32;
    m_lastX = m_lastY = m_storedX = m_storedY = 0;
    m_motionX = m_motionY = 0;
    m_shape = nullptr;
    m_shapeIndex = -1;
    m_visible = true;
    m_locked = false;
    m_loaded = true;
    m_clip = {0, 0, screenWidth, screenHeight};
    m_newRect = m_drawnRect = m_sourceRect = {};
    m_frameClock = platform::TimeGetTime();
    // Lets the first ThreadStep through at once, whatever the clock says.
    m_looked = false;
}

void CMouseCursor::AttachScreen(platform::SurfacePtr front, platform::SurfacePtr back, std::function<bool()> active) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_front = std::move(front);
    m_back = std::move(back);
    m_active = std::move(active);
}

void CMouseCursor::SPixelBlock::Fit(int32_t width, int32_t height, const platform::PixelFormat& format) {
    // The block grows but never shrinks, so its view may be larger than the rectangle in use;
    // callers have to pass their own width and height when copying from it.
    if (view.bits && view.width >= width && view.height >= height &&
        view.format.BytesPerPixel() == format.BytesPerPixel())
        return;
    // Each side keeps its larger value, so sizes that alternate settle down: a block of 32 x 16
    // asked for 16 x 32 becomes 32 x 32.
    width = std::max(width, view.width);
    height = std::max(height, view.height);
    const int32_t pitch = width * int32_t(format.BytesPerPixel());
    // Growing clears the block, and the pixels it held are gone. The view is set again afterwards
    // because the memory may have moved.
    memory.assign(size_t(pitch) * size_t(height), 0);
    view = {memory.data(), width, height, pitch, format};
}

// Reads one picture from the texture manager's entries. A missing manager or entry, a short or
// unsuitable header and cut-off data all leave the pixel list empty and end in the same fatal
// error.
void CMouseCursor::LoadShape(const std::string& name, int32_t hotX, int32_t hotY) {
    CTextureManager* manager = g_TextureManager;
    int32_t size = 0;
    const uint8_t* image = manager ? manager->ReadEntry(name + ".mmp", size) : nullptr;
    std::vector<uint32_t> pixels;
    SMmpHeader header;
    if (image && size >= int32_t(kMmpHeaderSize)) {
        header = SMmpHeader::Load(image);
        // The sums are done in 64 bits so that large header values can't wrap round and pass the
        // size test below.
        const uint64_t start = uint64_t{kMmpHeaderSize} + header.extraSize;
        const uint64_t count = uint64_t{header.width} * header.height;
        if (header.format == kFormat8888 && header.bitsPerPixel == 32 && header.width > 0 && header.height > 0 &&
            header.width <= 4096 && header.height <= 4096 && start + count * 4 <= uint64_t(size)) {
            pixels.resize(size_t(count));
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = ReadLE32(image + start + i * 4);
        }
    }
    // The pixels have been copied out by now, so the entry is released before the error is raised,
    // on good and bad pictures alike.
    if (image) manager->ReleaseEntry(image);
    if (pixels.empty())
        ReportFatalError("CCursorShape::Load.\n Can't load cursor picture \"%s.mmp\" (32-bit).\n", name.c_str());
    AddShape(int32_t(header.width), int32_t(header.height), std::move(pixels), hotX, hotY);
}

void CMouseCursor::AddShape(int32_t width, int32_t height, std::vector<uint32_t> pixels, int32_t hotX,
                            int32_t hotY) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The hot spot is scaled from the 32-pixel table to the loaded set: in the small set 32
    // becomes 32 * 16 / 32 = 16, and 16 becomes 8.
    m_shapes.push_back(std::make_unique<CCursorShape>(width, height, std::move(pixels), hotX * m_size / 32,
                                                      hotY * m_size / 32));
}

// Selects shape 0 and chooses how the cursor is shown. Threaded mode prefers the system pointer
// when the platform can show one and then needs no thread; frame-only mode relies on DrawIntoFrame
// alone.
void CMouseCursor::Start() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_loaded || m_shapes.empty()) return;
        m_shapeIndex = 0;
        m_shape = m_shapes[0].get();
        m_sourceRect = {m_shape->GetFrame() * m_shape->GetFrameWidth(), 0,
                        (m_shape->GetFrame() + 1) * m_shape->GetFrameWidth(), m_shape->GetFrameHeight()};
        // A picture presented between frames reaches a real window only when
        // its thread next takes its messages, once a frame; the window's own
        // pointer follows the mouse at once.
        if (m_mode == kThreaded && platform::CanShowCursorPicture()) {
            m_systemPointer = true;
            ShowPointerLocked();
            return;
        }
    }
    if (m_mode != kFrameOnly) StartThread();
}

void CMouseCursor::StartThread() {
    // A joinable thread is already running, and assigning over it would end the program.
    if (m_thread.joinable()) return;
    // Reset before the thread starts, because ThreadLoop ends as soon as it finds the flag set.
    m_stop = false;
    m_thread = std::thread([this] { ThreadLoop(); });
}

// Gives up the system pointer for the drawn cursor. DrawIntoFrame calls it with the lock held, so
// the new thread's first step waits until that frame has been composed.
void CMouseCursor::LeaveSystemPointer() {
    m_systemPointer = false;
    m_pointerShown = false;
    m_pointerShape = m_pointerFrame = -1;
    if (m_mode == kThreaded) StartThread();
}

void CMouseCursor::Stop() {
    // The join comes before the lock: the thread takes the same lock in each round, so a caller
    // holding it here would wait for ever.
    if (m_thread.joinable()) {
        m_stop = true;
        m_thread.join();
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The picture is withdrawn while m_systemPointer still tells that one may be in place.
    if (m_systemPointer) platform::ShowCursorPicture(nullptr);
    m_systemPointer = false;
    m_pointerShown = false;
    m_pointerShape = m_pointerFrame = -1;
    m_shapes.clear();
    m_shape = nullptr;
    m_shapeIndex = -1;
    m_lastX = m_lastY = m_storedX = m_storedY = 0;
    m_motionX = m_motionY = 0;
    m_mode = kNotLoaded;
    m_loaded = false;
    m_front.reset();
    m_back.reset();
    m_active = nullptr;
    m_newRect = m_drawnRect = {};
}

// Answers the shape that was set before, so that a caller can put it back, or -1 when nothing was
// changed. A system pointer changes at once, a drawn one at its next redraw.
int32_t CMouseCursor::SetShape(int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_shapeIndex == -1 || !m_loaded || index < 0 || index >= int32_t(m_shapes.size())) return -1;
    const int32_t previous = m_shapeIndex;
    m_shapeIndex = index;
    m_shape = m_shapes[size_t(index)].get();
    m_sourceRect = {m_shape->GetFrame() * m_shape->GetFrameWidth(), 0,
                    (m_shape->GetFrame() + 1) * m_shape->GetFrameWidth(), m_shape->GetFrameHeight()};
    ShowPointerLocked();
    return previous;
}

int32_t CMouseCursor::GetShapeIndex() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_shapeIndex;
}

void CMouseCursor::SetVisible(bool visible) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_loaded) m_visible = visible;
    ShowPointerLocked();
}

bool CMouseCursor::IsVisible() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_visible;
}

// A locked cursor keeps its stored place while the mouse goes on reporting motion. A system
// pointer can't be held still, so ShowPointerLocked takes it away and DrawIntoFrame draws the
// cursor instead.
void CMouseCursor::SetPositionLocked(bool locked) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_loaded) m_locked = locked;
    ShowPointerLocked();
}

bool CMouseCursor::IsPositionLocked() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_locked;
}

void CMouseCursor::SetPosition(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_loaded) return;
    // While locked only the stored place changes and the system's pointer stays where it is;
    // otherwise the system's pointer is moved and the next update reads it back.
    if (m_locked) {
        m_storedX = x;
        m_storedY = y;
    } else {
        platform::SetCursorPos(x, y);
    }
}

// The motion adds up over updates and reading doesn't clear it; a caller that wants the motion
// since its last look sets it to zero with SetMotion.
void CMouseCursor::GetMotion(int32_t& dx, int32_t& dy) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    dx = m_motionX;
    dy = m_motionY;
}

void CMouseCursor::SetMotion(int32_t dx, int32_t dy) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_motionX = dx;
    m_motionY = dy;
}

void CMouseCursor::GetPosition(int32_t& x, int32_t& y) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    x = m_lastX;
    y = m_lastY;
}

// Keeps the thread off the screen until Unlock. Both test the mode for themselves, so a pair must
// not span a load or a Stop, which would leave the lock unbalanced. The lock is recursive, so the
// holder can still call the other methods.
void CMouseCursor::Lock() {
    if (m_loaded && m_mode == kThreaded) m_lock.lock();
}

void CMouseCursor::Unlock() {
    if (m_loaded && m_mode == kThreaded) m_lock.unlock();
}

bool CMouseCursor::Update() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return UpdateLocked();
}

// The caller holds m_lock. Advances the animation, collects the motion and works out the clipped
// rectangles; the answer tells whether the frame or the position changed.
bool CMouseCursor::UpdateLocked() {
    bool changed = false;
    const uint32_t now = platform::TimeGetTime();
    // Unsigned subtraction stays right when the millisecond clock wraps round to zero.
    const uint32_t steps = (now - m_frameClock) / kFrameMilliseconds;
    if (steps > 0) {
        if (m_shape && m_shape->GetFrameCount() > 0)
            m_shape->SetFrame(m_shape->GetFrame() + int32_t(steps % uint32_t(m_shape->GetFrameCount())));
        // Only whole frame times are added, so the rest carries over: after two and a half frame
        // times the animation moves two frames and the half counts towards the next.
        m_frameClock += steps * kFrameMilliseconds;
        changed = true;
    }
    platform::MouseState state;
    // This motion is added up even when the position is locked, which lets a held cursor still
    // steer something.
    if (platform::GetSystemMouse().GetDeviceState(&state) == platform::DI_OK) {
        m_motionX += state.x;
        m_motionY += state.y;
    }
    int32_t x = m_storedX, y = m_storedY;
    if (!m_locked) {
        platform::GetCursorPos(&x, &y);
        m_storedX = x;
        m_storedY = y;
    }
    // The inner max keeps the upper bound from falling below 0, since clamp is undefined when its
    // bounds are crossed.
    x = std::clamp(x, 0, std::max(0, m_clip.right));
    y = std::clamp(y, 0, std::max(0, m_clip.bottom));
    if (x != m_lastX || y != m_lastY) changed = true;
    if (m_shape) {
        const int32_t fw = m_shape->GetFrameWidth(), fh = m_shape->GetFrameHeight();
        m_sourceRect = {m_shape->GetFrame() * fw, 0, m_shape->GetFrame() * fw + fw, fh};
        Rect r{m_lastX - m_shape->GetHotX(), m_lastY - m_shape->GetHotY(), 0, 0};
        r.right = r.left + fw;
        r.bottom = r.top + fh;
        // Clip to the screen and move the source's edges with it.
        if (r.left < m_clip.left) {
            // What is cut off the screen is cut off the picture too: a left edge at -11 moves to 0
            // and the source starts 11 pixels further in, so the visible part isn't shifted.
            m_sourceRect.left += m_clip.left - r.left;
            r.left = m_clip.left;
        }
        if (r.top < m_clip.top) {
            m_sourceRect.top += m_clip.top - r.top;
            r.top = m_clip.top;
        }
        if (r.right > m_clip.right) {
            m_sourceRect.right -= r.right - m_clip.right;
            r.right = m_clip.right;
        }
        if (r.bottom > m_clip.bottom) {
            m_sourceRect.bottom -= r.bottom - m_clip.bottom;
            r.bottom = m_clip.bottom;
        }
        // A cursor wholly past an edge ends up with its sides crossed; an empty rectangle then
        // stands for nothing to draw.
        if (r.right < r.left || r.bottom < r.top) r = {};
        m_newRect = r;
    }
    m_lastX = x;
    m_lastY = y;
    return changed;
}

// Puts the cursor into a finished frame before it is shown. It must come after the rest of the
// picture, because it saves what it covers and anything drawn later would miss from that copy.
void CMouseCursor::DrawIntoFrame(const platform::SurfaceView& backBuffer) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_loaded || !m_shape || !IsActive()) return;
    UpdateLocked();
    // A window that could not make the cursor its pointer shows none: the
    // frames carry the cursor from now on.
    if (m_systemPointer && !platform::CanShowCursorPicture()) LeaveSystemPointer();
    if (m_systemPointer) {
        ShowPointerLocked();
        // The system moves its pointer; only a cursor held still is drawn.
        if (!m_locked) {
            m_drawnRect = {};
            return;
        }
    }
    const Rect r = m_newRect;
    if (r.IsEmpty()) {
        // Nothing of the cursor is on this frame: nothing to put back later.
        m_drawnRect = {};
        return;
    }
    if (m_visible) {
        // The frame's background under the cursor is kept for the thread,
        // which puts it back when the cursor moves before the next frame.
        m_save.Fit(r.Width(), r.Height(), backBuffer.format);
        // The cursor is put together in a block of its own, so the back buffer is read once and
        // written once.
        m_compose.Fit(r.Width(), r.Height(), backBuffer.format);
        CopyBlock(m_save.view, 0, 0, backBuffer, r.left, r.top, r.Width(), r.Height());
        CopyBlock(m_compose.view, 0, 0, m_save.view, 0, 0, r.Width(), r.Height());
        ComposeCursor(m_compose.view, *m_shape, m_sourceRect, 0, 0);
        CopyBlock(backBuffer, r.left, r.top, m_compose.view, 0, 0, r.Width(), r.Height());
        // The rectangle and m_save belong together: it tells which part of the screen the saved
        // pixels came from.
        m_drawnRect = r;
    } else if (m_mode == kThreaded && m_front) {
        // Taken while the cursor lock is held, the same order as in ThreadStep; the reverse order
        // elsewhere could make the two threads wait for each other.
        platform::RenderLockGuard lock;
        const platform::SurfaceView front = m_front->View();
        m_save.Fit(r.Width(), r.Height(), front.format);
        CopyBlock(m_save.view, 0, 0, front, r.left, r.top, r.Width(), r.Height());
        m_drawnRect = r;
    }
}

// Saves afresh what lies under the drawn rectangle, from the front or the back surface, without
// moving or drawing the cursor.
void CMouseCursor::SaveBackground(bool front) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const platform::SurfacePtr& source = front ? m_front : m_back;
    if (!m_loaded || !source) return;
    const Rect r{std::max(m_drawnRect.left, m_clip.left), std::max(m_drawnRect.top, m_clip.top),
                 std::min(m_drawnRect.right, m_clip.right), std::min(m_drawnRect.bottom, m_clip.bottom)};
    if (r.IsEmpty()) return;
    platform::RenderLockGuard lock;
    const platform::SurfaceView view = source->View();
    m_save.Fit(r.Width(), r.Height(), view.format);
    CopyBlock(m_save.view, r.left - m_drawnRect.left, r.top - m_drawnRect.top, view, r.left, r.top, r.Width(),
              r.Height());
}

// Moves the cursor on the visible surface from the drawn rectangle to the new one. ThreadStep
// calls it with both locks held, the surface locked and a shape set.
void CMouseCursor::RedrawOnFront(const platform::SurfaceView& front) {
    const Rect drawn = m_drawnRect, shown = m_newRect;
    const platform::PixelFormat& format = front.format;
    if (!Overlap(drawn, shown)) {
        // The old background goes back first, because m_save is then refitted and overwritten with
        // the background of the new place.
        if (!drawn.IsEmpty()) CopyBlock(front, drawn.left, drawn.top, m_save.view, 0, 0, drawn.Width(), drawn.Height());
        if (!shown.IsEmpty()) {
            m_save.Fit(shown.Width(), shown.Height(), format);
            m_compose.Fit(shown.Width(), shown.Height(), format);
            CopyBlock(m_save.view, 0, 0, front, shown.left, shown.top, shown.Width(), shown.Height());
            CopyBlock(m_compose.view, 0, 0, m_save.view, 0, 0, shown.Width(), shown.Height());
            ComposeCursor(m_compose.view, *m_shape, m_sourceRect, 0, 0);
            CopyBlock(front, shown.left, shown.top, m_compose.view, 0, 0, shown.Width(), shown.Height());
        }
    } else {
        // Overlapping: the union is rebuilt off the screen and put back in
        // one copy, so the old place never shows without a cursor first.
        const Rect u = Union(drawn, shown);
        m_compose.Fit(u.Width(), u.Height(), format);
        m_save.Fit(shown.Width(), shown.Height(), format);
        CopyBlock(m_compose.view, 0, 0, front, u.left, u.top, u.Width(), u.Height());
        CopyBlock(m_compose.view, drawn.left - u.left, drawn.top - u.top, m_save.view, 0, 0, drawn.Width(),
                  drawn.Height());
        CopyBlock(m_save.view, 0, 0, m_compose.view, shown.left - u.left, shown.top - u.top, shown.Width(),
                  shown.Height());
        // Places are counted from the corner of the union: with the old cursor at 100..132 and the
        // new one at 110..142, the union is 100..142 and the cursor is composed at 10.
        ComposeCursor(m_compose.view, *m_shape, m_sourceRect, shown.left - u.left, shown.top - u.top);
        CopyBlock(front, u.left, u.top, m_compose.view, 0, 0, u.Width(), u.Height());
    }
    m_drawnRect = shown;
}

// Saves the background at the cursor's place before the first round, without drawing, so that the
// first redraw has something to put back.
void CMouseCursor::ThreadBegin() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_loaded) return;
    UpdateLocked();
    m_drawnRect = m_newRect;
    if (!m_front || m_drawnRect.IsEmpty()) return;
    platform::RenderLockGuard lock;
    const platform::SurfaceView front = m_front->View();
    m_save.Fit(m_drawnRect.Width(), m_drawnRect.Height(), front.format);
    CopyBlock(m_save.view, 0, 0, front, m_drawnRect.left, m_drawnRect.top, m_drawnRect.Width(),
              m_drawnRect.Height());
}

// One look of the thread at the mouse; true means the front surface was redrawn. Looks closer
// together than kThreadMilliseconds do nothing.
bool CMouseCursor::ThreadStep(uint32_t now) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_looked && now - m_lastLook < kThreadMilliseconds) return false;
    m_looked = true;
    m_lastLook = now;
    if (!m_loaded || !IsActive()) return false;
    // UpdateLocked stands first so that position, motion and animation go on even while the cursor
    // is hidden or has no surface to draw on.
    if (!UpdateLocked() || !m_visible || !m_shape || !m_front) return false;
    // The render lock after the cursor lock, never the other way round; a
    // thread that finds it taken tries again at its next look, so that it
    // never waits on a main thread that holds it and wants the cursor.
    std::unique_lock<std::recursive_mutex> render(platform::RenderLock(), std::try_to_lock);
    if (!render.owns_lock()) return false;
    platform::SurfaceView front;
    if (m_front->Lock(nullptr, &front, 0) != platform::DD_OK) return false;
    RedrawOnFront(front);
    // Unlocking the visible surface shows it.
    m_front->Unlock();
    return true;
}

bool CMouseCursor::IsSystemPointer() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_systemPointer;
}

// The caller holds m_lock. Brings the system's pointer into line with the current shape, frame and
// visibility, and does nothing while the cursor is drawn by other means.
void CMouseCursor::ShowPointerLocked() {
    if (!m_systemPointer) return;
    const bool shown = m_loaded && m_visible && !m_locked && m_shape && m_shape->GetFrameWidth() > 0;
    if (!shown) {
        if (m_pointerShown) platform::ShowCursorPicture(nullptr);
        m_pointerShown = false;
        return;
    }
    const int32_t frame = m_shape->GetFrame();
    // The same frame of the same shape is already in place, so the picture isn't built again each
    // time a frame is drawn.
    if (m_pointerShown && m_pointerShape == m_shapeIndex && m_pointerFrame == frame) return;
    platform::CursorPicture picture;
    picture.width = m_shape->GetFrameWidth();
    picture.height = m_shape->GetFrameHeight();
    picture.hotX = m_shape->GetHotX();
    picture.hotY = m_shape->GetHotY();
    picture.pixels.reserve(size_t(picture.width) * size_t(picture.height));
    // Frames lie side by side in the shape, so with 32-pixel frames the columns of frame 2 start
    // at x = 64.
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            // Black is clear, as when the cursor is composed.
            const uint32_t argb = m_shape->GetPixel(frame * picture.width + x, y);
            // Clear pixels get an alpha of 0 and the others full alpha, so the alpha stored in the
            // picture plays no part here either.
            picture.pixels.push_back((argb & 0xFFFFFFu) == 0 ? 0u : argb | 0xFF000000u);
        }
    platform::ShowCursorPicture(&picture);
    m_pointerShown = true;
    m_pointerShape = m_shapeIndex;
    m_pointerFrame = frame;
}

// The cursor keeps ownership: the pointer is good until Stop or the next load clears the list. An
// index out of range gives null.
const CCursorShape* CMouseCursor::GetShape(int32_t index) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return index >= 0 && index < int32_t(m_shapes.size()) ? m_shapes[size_t(index)].get() : nullptr;
}

void CMouseCursor::ThreadLoop() {
    ThreadBegin();
    while (!m_stop) {
        const uint32_t now = platform::TimeGetTime();
        uint32_t wait = 0;
        {
            // Held just long enough to read the time of the last look, so that the main thread
            // isn't kept waiting while this one sleeps.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (m_looked && now - m_lastLook < kThreadMilliseconds) wait = kThreadMilliseconds - (now - m_lastLook);
        }
        if (wait) {
            // Sleeps out the rest of the interval and then tests m_stop again, so Stop waits for
            // little more than one interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(wait, kThreadMilliseconds)));
            continue;
        }
        ThreadStep(now);
    }
}

// The one cursor is made at the first call and destroyed at the program's end, where its
// destructor stops the thread.
CMouseCursor& GetMouseCursor() {
    static CMouseCursor cursor;
    return cursor;
}
