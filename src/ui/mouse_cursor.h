#pragma once
// The game's own mouse cursor: one of 25 animated shapes (default, attack,
// the eight scroll arrows, wait and so on), drawn over every presented frame.
// The cursor keeps its position from the window's cursor (or a stored one
// while the camera drag locks it), adds up the system mouse's raw motion for
// the camera listener, steps its animation on the millisecond clock and
// composes itself into the back buffer just before the flip:
// every pixel = (background AND mask) OR cursor, black being transparent.
//
// The thread mode keeps the cursor moving between frames, however slowly the
// scene is drawn. Where the window can show a picture as the system's pointer
// (a window on a screen), the cursor's current frame is that picture and the
// system moves it with the mouse; the frames carry no cursor then, except
// while the position is locked, when it stands still and is drawn into them;
// should the window fail to make a picture its pointer, the cursor goes on as
// on a window that cannot.
// Elsewhere (the headless window) the cursor runs a thread of its own: at
// most every 41 ms, when the animation or the position changed, it puts back
// the screen it saved under the cursor, saves the screen under the new place
// and composes the cursor there, directly on the visible surface (the front
// buffer), whose change the display device hands to the window. Stop joins it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pixel_format.h"
#include "platform/surface.h"
#include "platform/surface_types.h"

// One shape: a horizontal strip of square frames with its hot spot.
class CCursorShape {
public:
    // A strip of width x height 0xAARRGGBB pixels, rows from the top; the hot
    // spot in pixels of this strip's size.
    CCursorShape(int32_t width, int32_t height, std::vector<uint32_t> pixels, int32_t hotX, int32_t hotY);

    int32_t GetFrameWidth() const { return m_frameWidth; }
    int32_t GetFrameHeight() const { return m_frameHeight; }
    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetFrame() const { return m_frame; }
    void SetFrame(int32_t frame) { m_frame = m_frameCount > 0 ? frame % m_frameCount : 0; }
    int32_t GetHotX() const { return m_hotX; }
    int32_t GetHotY() const { return m_hotY; }
    // The strip's pixel at (x, y) as 0xAARRGGBB (0 outside).
    uint32_t GetPixel(int32_t x, int32_t y) const;
    // Transparent: black in the low 24 bits.
    bool IsTransparent(int32_t x, int32_t y) const { return (GetPixel(x, y) & 0xFFFFFFu) == 0; }

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<uint32_t> m_pixels;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_frameCount = 0;
    int32_t m_frame = 0;
    int32_t m_hotX;
    int32_t m_hotY;
};

// Composes a frame of the shape over the view: the source rectangle of the
// strip goes to (x, y) of the view, each pixel (background AND mask) OR the
// cursor's pixel in the view's format, the mask all ones where the cursor is
// black. Pixel widths other than 16 and 32 bits compose nothing.
void ComposeCursor(const platform::SurfaceView& view, const CCursorShape& shape, const platform::Rect& source,
                   int32_t x, int32_t y);

class CMouseCursor {
public:
    static constexpr int32_t kShapeCount = 25;
    // Modes: not loaded, drawn with the presented frames, also watched by the thread.
    enum : int32_t { kNotLoaded = 0, kFrameOnly = 1, kThreaded = 2 };
    // One animation frame every 125 ms; the thread looks at most every 41 ms.
    static constexpr uint32_t kFrameMilliseconds = 125;
    static constexpr uint32_t kThreadMilliseconds = 41;

    struct SShapeEntry {
        const char* name;
        int32_t hotX;  // in 32-pixel units
        int32_t hotY;
    };
    // The 25 shapes of the large set in index order (the small set's names
    // have "sm_" in front).
    static const SShapeEntry kShapes[kShapeCount];

    CMouseCursor() = default;
    ~CMouseCursor();
    CMouseCursor(const CMouseCursor&) = delete;
    CMouseCursor& operator=(const CMouseCursor&) = delete;

    // Init, the 25 shapes of the chosen set from the texture manager's
    // pictures ("<name>.mmp", 32-bit), then Start. A picture that is missing
    // or not 32 bits a pixel ends the program.
    // The screen's size clips the cursor (0: the size of the last load, or 800 x 600).
    void LoadShapes(bool thread, bool smallSet, int32_t screenWidth = 0, int32_t screenHeight = 0);
    // Stop, then LoadShapes with the arguments of the last load.
    void Reload();
    // Size S (16 for the small set, else 32), positions and motion cleared,
    // shape index -1, visible, loaded; the clip rectangle is the screen.
    void Init(int32_t mode, bool smallSet, int32_t screenWidth, int32_t screenHeight);
    // A shape from a picture of the texture manager; the hot spot in 32-pixel units.
    void LoadShape(const std::string& name, int32_t hotX, int32_t hotY);
    // A shape from pixels (the hot spot in 32-pixel units), appended.
    void AddShape(int32_t width, int32_t height, std::vector<uint32_t> pixels, int32_t hotX, int32_t hotY);
    // Shape 0 current; in the thread mode the window shows the cursor as its
    // pointer when it can, else the thread starts.
    void Start();
    // Joins the thread, drops the shapes; not loaded.
    void Stop();

    // The previous shape index, or -1 (and nothing changes) before Start.
    int32_t SetShape(int32_t index);
    int32_t GetShapeIndex() const;
    void SetVisible(bool visible);
    bool IsVisible() const;
    // While locked the cursor stays at the stored position; the motion still adds up.
    void SetPositionLocked(bool locked);
    bool IsPositionLocked() const;
    // Locked: the stored position; else the window's cursor moves there.
    void SetPosition(int32_t x, int32_t y);
    // The raw mouse motion added up since it was last set back.
    void GetMotion(int32_t& dx, int32_t& dy) const;
    void SetMotion(int32_t dx, int32_t dy);
    void GetPosition(int32_t& x, int32_t& y) const;

    // The cursor lock (in the thread mode), held by the presentation across
    // the cursor's drawing and the flip.
    void Lock();
    void Unlock();

    // Steps the animation, reads the mouse and the position; true when the
    // frame or the position changed.
    bool Update();
    // The screen the cursor draws on: the visible surface (front buffer),
    // which the thread draws on between frames, and the surface the frames
    // are drawn into (back buffer); `active` answers whether the renderer may
    // draw now (none: always). Held until Stop; attach it before loading.
    void AttachScreen(platform::SurfacePtr front, platform::SurfacePtr back, std::function<bool()> active = {});
    // Composes the cursor into the back buffer view (just before the flip),
    // keeping the background under it. Hidden, in the thread mode, it only
    // saves the front buffer under the cursor's place.
    void DrawIntoFrame(const platform::SurfaceView& backBuffer);
    // Takes the screen under the drawn rectangle as the background the
    // cursor puts back when it moves: from the front buffer, or from the back
    // buffer (something else drew over the screen, as a movie does).
    void SaveBackground(bool front);
    // The thread's first step: an update, and the front buffer under the
    // cursor's place saved.
    void ThreadBegin();
    // One step of the thread at time `now`: nothing within 41 ms of the last
    // look; else an update, and when the cursor is visible and changed it is
    // redrawn on the front buffer. True when it redrew.
    bool ThreadStep(uint32_t now);

    bool IsLoaded() const { return m_loaded; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetSize() const { return m_size; }
    bool IsThreadRunning() const { return m_thread.joinable(); }
    // The window shows the cursor as the system's pointer.
    bool IsSystemPointer() const;
    const CCursorShape* GetShape(int32_t index) const;
    const platform::Rect& GetNewRect() const { return m_newRect; }
    const platform::Rect& GetSourceRect() const { return m_sourceRect; }
    const platform::Rect& GetDrawnRect() const { return m_drawnRect; }

private:
    // A block of pixels in the screen's format: the background saved under
    // the cursor, and the scratch the cursor is composed in.
    struct SPixelBlock {
        std::vector<uint8_t> memory;
        platform::SurfaceView view;
        void Fit(int32_t width, int32_t height, const platform::PixelFormat& format);
    };

    bool UpdateLocked();
    // Redraws the cursor on the front buffer (locked as `front`): the saved
    // background back at the drawn rectangle, the new background saved and
    // the cursor composed at the new one.
    void RedrawOnFront(const platform::SurfaceView& front);
    bool IsActive() const { return !m_active || m_active(); }
    // Hands the window the current frame of the shape as its pointer, or
    // hides the pointer while the cursor is hidden or locked; only changes
    // are handed on.
    void ShowPointerLocked();
    // The window can no longer show the cursor as its pointer: the frames
    // carry it, and in the thread mode the thread moves it between them.
    void LeaveSystemPointer();
    void StartThread();
    void ThreadLoop();

    mutable std::recursive_mutex m_lock;
    int32_t m_mode = kNotLoaded;
    bool m_smallSet = false;
    bool m_loaded = false;
    bool m_visible = false;
    bool m_locked = false;
    int32_t m_size = 32;
    int32_t m_shapeIndex = -1;
    CCursorShape* m_shape = nullptr;
    std::vector<std::unique_ptr<CCursorShape>> m_shapes;
    platform::Rect m_clip;
    platform::Rect m_newRect;
    platform::Rect m_drawnRect;
    platform::Rect m_sourceRect;
    int32_t m_lastX = 0, m_lastY = 0;
    int32_t m_storedX = 0, m_storedY = 0;
    int32_t m_motionX = 0, m_motionY = 0;
    uint32_t m_frameClock = 0;
    uint32_t m_lastLook = 0;
    bool m_looked = false;
    platform::SurfacePtr m_front;
    platform::SurfacePtr m_back;
    std::function<bool()> m_active;
    SPixelBlock m_save;
    SPixelBlock m_compose;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_systemPointer = false;
    bool m_pointerShown = false;
    int32_t m_pointerShape = -1;
    int32_t m_pointerFrame = -1;
};

// The program's one cursor.
CMouseCursor& GetMouseCursor();
