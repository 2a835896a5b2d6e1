// The software cursor: shapes as strips of frames, the animation clock, the
// position and its lock, the accumulated motion, the thread's pace, the
// composition into a frame and the thread's drawing on the visible surface
// between frames.
#include <gtest/gtest.h>

#include <atomic>

#include "gfx/d3d_device.h"
#include "gfx/graphics_managers.h"
#include "gfx/texture_manager.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/hardware_description.h"
#include "platform/system_mouse.h"
#include "platform/window.h"
#include "ui/mouse_cursor.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A strip of `frames` square frames of side `size`, frame k filled with colour k + 1.
std::vector<uint32_t> Strip(int32_t size, int32_t frames) {
    std::vector<uint32_t> pixels(size_t(size * size * frames));
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size * frames; ++x)
            pixels[size_t(y * size * frames + x)] = 0xFF000000u | uint32_t(x / size + 1);
    return pixels;
}

struct CursorRig {
    CursorRig() {
        platform::SetClock(&clock);
        platform::SetCursorPos(0, 0);
    }
    ~CursorRig() {
        cursor.Stop();
        platform::GetSystemMouse().Unacquire();
        platform::SetClock(nullptr);
    }
    // A started cursor in frame mode with one strip per shape entry given.
    void StartWith(int32_t width, int32_t height, bool smallSet = false) {
        cursor.Init(CMouseCursor::kFrameOnly, smallSet, 640, 480);
        for (const auto& entry : CMouseCursor::kShapes)
            cursor.AddShape(width, height, Strip(height, width / height), entry.hotX, entry.hotY);
        cursor.Start();
    }
    platform::ManualClock clock{1000};
    CMouseCursor cursor;
};

// A headless window of 64 x 48 with a display device presenting to it: the
// visible surface (front buffer) and the surface frames are drawn into (back
// buffer), each frame filled with a pattern of its own.
struct ScreenRig {
    ScreenRig() {
        platform::ResetHardwareDescription();
        window.Create({"cursor", kWidth, kHeight, false});
        window.KeepPresentedPictures(true);
        EXPECT_EQ(platform::DisplayDevice::Create(nullptr, &device), platform::DD_OK);
        EXPECT_EQ(device->SetCooperativeLevel(&window, platform::DDSCL_NORMAL), platform::DD_OK);
        platform::SurfaceDesc desc;
        desc.flags = platform::DDSD_CAPS;
        desc.caps = platform::DDSCAPS_PRIMARYSURFACE;
        EXPECT_EQ(device->CreateSurface(desc, &front), platform::DD_OK);
        desc.flags = platform::DDSD_CAPS | platform::DDSD_WIDTH | platform::DDSD_HEIGHT | platform::DDSD_PIXELFORMAT;
        desc.caps = platform::DDSCAPS_OFFSCREENPLAIN;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = front->Format();
        EXPECT_EQ(device->CreateSurface(desc, &back), platform::DD_OK);
    }
    ~ScreenRig() {
        front.reset();
        back.reset();
        device.reset();
        window.Destroy();
        platform::ResetHardwareDescription();
    }
    // The background colour of a pixel of frame `frame`.
    static uint32_t Pattern(int32_t frame, int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(frame * 40 + 20) << 16 | uint32_t(x * 4) << 8 | uint32_t(y * 5);
    }
    uint32_t Pixel(uint32_t argb) const { return platform::PackColor(front->Format(), argb); }
    // Draws frame `frame` into the back buffer, the cursor over it, and
    // presents it as the program's presentation does.
    void PresentFrame(CMouseCursor& cursor, int32_t frame) {
        const platform::SurfaceView view = back->View();
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) view.SetPixel(x, y, Pixel(Pattern(frame, x, y)));
        cursor.Lock();
        cursor.DrawIntoFrame(view);
        EXPECT_EQ(front->BltFast(0, 0, back.get(), nullptr, platform::DDBLTFAST_WAIT), platform::DD_OK);
        cursor.Unlock();
    }
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 48;
    platform::HeadlessWindow window;
    std::unique_ptr<platform::DisplayDevice> device;
    platform::SurfacePtr front;
    platform::SurfacePtr back;
};

// An 8 x 8 white cursor whose top-left quarter is black (transparent).
std::vector<uint32_t> Arrow() {
    std::vector<uint32_t> pixels(64, kWhite);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) pixels[size_t(y * 8 + x)] = 0xFF000000u;
    return pixels;
}

// The 8 x 8 arrow cursor on the rig's screen, started at 10,10 in frame-only
// mode (the tests drive the thread's steps themselves).
void StartArrowOnScreen(CursorRig& t, ScreenRig& screen) {
    t.cursor.AttachScreen(screen.front, screen.back);
    t.cursor.Init(CMouseCursor::kFrameOnly, false, ScreenRig::kWidth, ScreenRig::kHeight);
    t.cursor.AddShape(8, 8, Arrow(), 0, 0);
    t.cursor.Start();
    screen.window.SetCursorPos(10, 10);
}

// Two of the thread's animation steps; says whether both redrew.
bool StepThreadTwice(CursorRig& t, uint32_t& now) {
    bool drew = true;
    for (int step = 0; step < 2; ++step) {
        t.clock.Advance(CMouseCursor::kFrameMilliseconds);
        now += CMouseCursor::kFrameMilliseconds;
        drew = t.cursor.ThreadStep(now) && drew;
    }
    return drew;
}

} // namespace

TEST(MouseCursor, AStripOfThreeFramesCyclesEvery125Milliseconds) {
    CursorRig t;
    t.StartWith(96, 32);
    const CCursorShape* shape = t.cursor.GetShape(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetFrameCount(), 3);
    EXPECT_EQ(shape->GetFrameWidth(), 32);
    EXPECT_EQ(shape->GetFrameHeight(), 32);
    std::vector<int32_t> frames;
    for (uint32_t step : {100u, 25u, 124u, 1u, 125u, 250u}) {
        t.clock.Advance(step);
        t.cursor.Update();
        frames.push_back(shape->GetFrame());
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 1, 2, 0, 2}));
    EXPECT_EQ(t.cursor.GetSourceRect(), (platform::Rect{64, 0, 96, 32}));
}

TEST(MouseCursor, HotSpotsScaleWithTheSetSize) {
    CursorRig t;
    t.StartWith(16, 16, true);
    EXPECT_EQ(t.cursor.GetSize(), 16);
    const CCursorShape* right = t.cursor.GetShape(7);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(std::string(CMouseCursor::kShapes[7].name), "cursor_scroll_r");
    EXPECT_EQ(right->GetHotX(), 16);
    EXPECT_EQ(right->GetHotY(), 8);
    CursorRig large;
    large.StartWith(32, 32);
    EXPECT_EQ(large.cursor.GetShape(8)->GetHotX(), 32);
    EXPECT_EQ(large.cursor.GetShape(8)->GetHotY(), 32);
}

TEST(MouseCursor, SetShapeAnswersMinusOneUntilStartedThenThePreviousIndex) {
    CursorRig t;
    EXPECT_EQ(t.cursor.SetShape(3), -1);
    t.cursor.Init(CMouseCursor::kFrameOnly, false, 640, 480);
    for (int32_t i = 0; i < CMouseCursor::kShapeCount; ++i) t.cursor.AddShape(32, 32, Strip(32, 1), 0, 0);
    EXPECT_EQ(t.cursor.SetShape(3), -1);
    EXPECT_EQ(t.cursor.GetShapeIndex(), -1);
    t.cursor.Start();
    EXPECT_EQ(t.cursor.SetShape(3), 0);
    EXPECT_EQ(t.cursor.SetShape(22), 3);
    EXPECT_EQ(t.cursor.SetShape(99), -1);
    EXPECT_EQ(t.cursor.GetShapeIndex(), 22);
    t.cursor.Stop();
    EXPECT_EQ(t.cursor.SetShape(1), -1);
}

TEST(MouseCursor, ALockedPositionStaysButTheMotionStillAddsUp) {
    CursorRig t;
    t.StartWith(32, 32);
    platform::SystemMouse& mouse = platform::GetSystemMouse();
    mouse.Acquire();
    platform::SetCursorPos(100, 50);
    t.cursor.Update();
    t.cursor.SetPositionLocked(true);
    t.cursor.SetPosition(100, 50);
    platform::SetCursorPos(300, 200);
    mouse.AddMotion(7, -3, 0);
    t.cursor.Update();
    mouse.AddMotion(5, 1, 0);
    t.cursor.Update();
    int32_t x = 0, y = 0, dx = 0, dy = 0;
    t.cursor.GetPosition(x, y);
    t.cursor.GetMotion(dx, dy);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(dx, 12);
    EXPECT_EQ(dy, -2);
    // Unlocked, it follows the window's cursor again.
    t.cursor.SetPositionLocked(false);
    t.cursor.Update();
    t.cursor.GetPosition(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
}

TEST(MouseCursor, AtTheRightEdgeTheRectangleAndItsSourceAreClipped) {
    CursorRig t;
    t.StartWith(32, 32);
    platform::SetCursorPos(5000, 470);
    t.cursor.Update();
    t.cursor.Update();  // the rectangle follows the position of the update before
    int32_t x = 0, y = 0;
    t.cursor.GetPosition(x, y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 470);
    EXPECT_TRUE(t.cursor.GetNewRect().IsEmpty());
    platform::SetCursorPos(630, 470);
    t.cursor.Update();
    t.cursor.Update();
    EXPECT_EQ(t.cursor.GetNewRect(), (platform::Rect{630, 470, 640, 480}));
    EXPECT_EQ(t.cursor.GetSourceRect(), (platform::Rect{0, 0, 10, 10}));
}

TEST(MouseCursor, TheThreadRedrawsAtMostEvery41Milliseconds) {
    ScreenRig screen;
    CursorRig t;
    t.cursor.AttachScreen(screen.front, screen.back);
    t.StartWith(96, 32);
    t.cursor.ThreadBegin();
    const int presents = screen.window.PresentCount();
    // Each look sees a moved cursor; only the looks 41 ms apart redraw it,
    // each showing the visible surface once.
    std::vector<bool> answers;
    for (uint32_t now : {2000u, 2020u, 2040u, 2041u, 2060u, 2082u}) {
        platform::SetCursorPos(int32_t(now % 50), 10);
        answers.push_back(t.cursor.ThreadStep(now));
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, true, false, true}));
    EXPECT_EQ(screen.window.PresentCount(), presents + 3);
    // Hidden, it draws nothing.
    t.cursor.SetVisible(false);
    platform::SetCursorPos(7, 7);
    EXPECT_FALSE(t.cursor.ThreadStep(3000));
    EXPECT_EQ(screen.window.PresentCount(), presents + 3);
}

TEST(MouseCursor, BetweenTwoFramesTheThreadMovesTheCursorOnThePresentedPicture) {
    ScreenRig screen;
    CursorRig t;
    StartArrowOnScreen(t, screen);
    // The thread starts with the cursor, before the first frame.
    t.cursor.ThreadBegin();
    screen.PresentFrame(t.cursor, 1);
    const uint32_t white = screen.Pixel(kWhite);
    ASSERT_EQ(screen.window.PresentedPixel(16, 16), white);
    EXPECT_EQ(screen.window.PresentedPixel(11, 11), screen.Pixel(ScreenRig::Pattern(1, 11, 11)));
    const int presents = screen.window.PresentCount();

    // The pointer moves while the next frame is still being drawn: the
    // cursor follows on the visible surface within an animation step, and
    // the old place shows the frame again.
    struct SMove {
        int32_t x, y;
        const char* what;
    };
    const SMove moves[] = {{40, 30, "apart"}, {43, 33, "overlapping"}};
    uint32_t now = 5000;
    int32_t fromX = 10, fromY = 10;
    for (const SMove& move : moves) {
        screen.window.SetCursorPos(move.x, move.y);
        EXPECT_TRUE(StepThreadTwice(t, now)) << move.what;
        EXPECT_EQ(t.cursor.GetDrawnRect(), (platform::Rect{move.x, move.y, move.x + 8, move.y + 8})) << move.what;
        for (int32_t y = move.y; y < move.y + 8; ++y)
            for (int32_t x = move.x; x < move.x + 8; ++x) {
                const bool clear = x < move.x + 4 && y < move.y + 4;
                const uint32_t expected = clear ? screen.Pixel(ScreenRig::Pattern(1, x, y)) : white;
                ASSERT_EQ(screen.window.PresentedPixel(x, y), expected) << move.what << " " << x << "," << y;
            }
        // What the old place showed comes back where the new one does not cover it.
        for (int32_t y = fromY; y < fromY + 8; ++y)
            for (int32_t x = fromX; x < fromX + 8; ++x) {
                if (x >= move.x && x < move.x + 8 && y >= move.y && y < move.y + 8) continue;
                ASSERT_EQ(screen.window.PresentedPixel(x, y), screen.Pixel(ScreenRig::Pattern(1, x, y)))
                    << move.what << " " << x << "," << y;
            }
        fromX = move.x;
        fromY = move.y;
    }
    EXPECT_EQ(screen.window.PresentCount(), presents + 4);
    // The frame being drawn was never touched.
    EXPECT_EQ(screen.back->View().GetPixel(45, 35), screen.Pixel(ScreenRig::Pattern(1, 45, 35)));

    // The next frame takes the cursor at its place, with its own background.
    screen.PresentFrame(t.cursor, 2);
    EXPECT_EQ(screen.window.PresentedPixel(50, 40), white);
    EXPECT_EQ(screen.window.PresentedPixel(44, 34), screen.Pixel(ScreenRig::Pattern(2, 44, 34)));
    screen.window.SetCursorPos(20, 20);
    StepThreadTwice(t, now);
    EXPECT_EQ(screen.window.PresentedPixel(50, 40), screen.Pixel(ScreenRig::Pattern(2, 50, 40)));
    EXPECT_EQ(screen.window.PresentedPixel(26, 26), white);
}

TEST(MouseCursor, ABackgroundSavedFromTheScreenIsWhatTheCursorPutsBack) {
    ScreenRig screen;
    CursorRig t;
    StartArrowOnScreen(t, screen);
    t.cursor.Update();
    screen.PresentFrame(t.cursor, 1);
    // Something draws over the whole visible surface (as a movie does) and
    // the cursor takes that as its background.
    platform::BltFx fill;
    fill.fillColor = screen.Pixel(0xFF2040A0u);
    ASSERT_EQ(screen.front->Blt(nullptr, nullptr, nullptr, platform::DDBLT_COLORFILL, &fill), platform::DD_OK);
    t.cursor.SaveBackground(true);
    screen.window.SetCursorPos(40, 30);
    uint32_t now = 5000;
    StepThreadTwice(t, now);
    EXPECT_EQ(screen.window.PresentedPixel(16, 16), fill.fillColor);
    EXPECT_EQ(screen.window.PresentedPixel(41, 31), fill.fillColor);
    EXPECT_EQ(screen.window.PresentedPixel(46, 36), screen.Pixel(kWhite));
}

TEST(MouseCursor, TheThreadRunsOnlyInThreadModeAndStopJoinsIt) {
    CursorRig t;
    t.cursor.Init(CMouseCursor::kThreaded, false, 640, 480);
    t.cursor.AddShape(32, 32, Strip(32, 1), 0, 0);
    t.cursor.Start();
    EXPECT_TRUE(t.cursor.IsThreadRunning());
    t.cursor.Stop();
    EXPECT_FALSE(t.cursor.IsThreadRunning());
    EXPECT_FALSE(t.cursor.IsLoaded());
    CursorRig frameOnly;
    frameOnly.StartWith(32, 32);
    EXPECT_FALSE(frameOnly.cursor.IsThreadRunning());
}

TEST(MouseCursor, ComposingKeepsTheBackgroundUnderBlackAndCoversItElsewhere) {
    // A 4 x 2 cursor: black on the left half, white and red on the right.
    const std::vector<uint32_t> pixels = {0xFF000000u, 0xFF000000u, kWhite, 0xFFFF0000u,
                                          0x00000000u, 0xFF000000u, kWhite, kWhite};
    CCursorShape shape(4, 2, pixels, 0, 0);
    for (uint32_t bits : {16u, 32u}) {
        platform::PixelFormat format = bits == 16 ? platform::formats::kRGB565 : platform::formats::kXRGB8888;
        std::vector<uint8_t> memory(6 * 4 * 4, 0);
        platform::SurfaceView view{memory.data(), 6, 4, 6 * 4, format};
        const uint32_t background = platform::PackColor(format, 0xFF336699u);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) view.SetPixel(x, y, background);
        ComposeCursor(view, shape, platform::Rect{0, 0, 4, 2}, 1, 1);
        EXPECT_EQ(view.GetPixel(1, 1), background) << bits;
        EXPECT_EQ(view.GetPixel(2, 2), background) << bits;
        EXPECT_EQ(view.GetPixel(3, 1), platform::PackColor(format, kWhite)) << bits;
        EXPECT_EQ(view.GetPixel(4, 1), platform::PackColor(format, 0xFFFF0000u)) << bits;
        EXPECT_EQ(view.GetPixel(0, 0), background) << bits;
        EXPECT_EQ(view.GetPixel(5, 1), background) << bits;
    }
}

TEST(MouseCursor, BothDemoSetsLoadTheirShapesFromTheTextureArchive) {
    CTextureManager textures;
    STextureSettings settings;
    settings.resourcesPath = DM_DEMO_DATA_DIR "/res/";
    textures.SetSettings(settings);
    textures.Create();
    g_TextureManager = &textures;
    for (bool smallSet : {false, true}) {
        CursorRig t;
        t.cursor.LoadShapes(false, smallSet, 640, 480);
        const int32_t size = smallSet ? 16 : 32;
        ASSERT_NE(t.cursor.GetShape(CMouseCursor::kShapeCount - 1), nullptr) << smallSet;
        EXPECT_EQ(t.cursor.GetShapeIndex(), 0);
        for (int32_t i = 0; i < CMouseCursor::kShapeCount; ++i) {
            const CCursorShape& shape = *t.cursor.GetShape(i);
            EXPECT_EQ(shape.GetFrameWidth(), size) << i;
            EXPECT_EQ(shape.GetHotX(), CMouseCursor::kShapes[i].hotX * size / 32) << i;
            EXPECT_EQ(shape.GetHotY(), CMouseCursor::kShapes[i].hotY * size / 32) << i;
        }
        // The wait shape turns through three frames; a corner of the pointer is transparent.
        EXPECT_EQ(t.cursor.GetShape(3)->GetFrameCount(), 3);
        EXPECT_TRUE(t.cursor.GetShape(0)->IsTransparent(size - 1, 0));
        EXPECT_FALSE(t.cursor.GetShape(0)->IsTransparent(2, size / 2));
    }
    g_TextureManager = nullptr;
    textures.Destroy();
}

namespace {

// A window that shows pointer pictures and keeps each one it is handed (an
// empty picture for "hidden").
class PointerWindow final : public platform::Window {
public:
    void Show(int32_t) override {}
    bool IsMinimized() const override { return false; }
    bool IsVisible() const override { return true; }
    void SetTitle(const std::string&) override {}
    void SetFullScreen(bool) override {}
    void BringToFront() override {}
    void GetCursorPos(int32_t* x, int32_t* y) const override {
        *x = m_x;
        *y = m_y;
    }
    void SetCursorPos(int32_t x, int32_t y) override {
        m_x = x;
        m_y = y;
    }
    void ShowCursor(bool) override {}
    bool CanShowCursorPicture() const override { return !m_failed; }
    void ShowCursorPicture(const platform::CursorPicture* picture) override {
        pictures.push_back(picture ? *picture : platform::CursorPicture{});
        if (picture && refuse) m_failed = true;
    }
    void PresentFront(const platform::SurfaceView&) override {}
    bool ApplyGammaRamp(const platform::GammaRamp&) override { return false; }

    std::vector<platform::CursorPicture> pictures;
    // Fails to make a picture its pointer, as a system without colour
    // pointers does, and can show none from then on.
    bool refuse = false;

protected:
    bool CreateBackend(const platform::WindowSettings&) override { return true; }
    void DestroyBackend() override {}
    void PumpEvents() override {}

private:
    int32_t m_x = 0, m_y = 0;
    bool m_failed = false;
};

// A 64 x 48 frame of black 32-bit pixels.
struct SBlackFrame {
    std::vector<uint8_t> memory = std::vector<uint8_t>(64 * 48 * 4, 0);
    platform::SurfaceView view{memory.data(), 64, 48, 64 * 4, platform::formats::kXRGB8888};
    // The pixels something was drawn on.
    int32_t Lit() const {
        int32_t count = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) count += view.GetPixel(x, y) != 0 ? 1 : 0;
        return count;
    }
    void Clear() { std::fill(memory.begin(), memory.end(), uint8_t{0}); }
};

} // namespace

// Where the window shows pictures as its pointer, the thread mode hands it
// the cursor's current frame (black clear) instead of drawing the cursor
// into frames and on the visible surface: the system moves it with the
// mouse. A locked cursor stands still and is drawn into the frames; a hidden
// one is hidden.
TEST(MouseCursor, AWindowThatShowsPointerPicturesShowsTheCursorAsItsPointer) {
    CursorRig t;
    PointerWindow window;
    ASSERT_TRUE(window.Create({"pointer", 64, 48, false}));
    window.SetCursorPos(20, 20);
    SBlackFrame black;
    const platform::SurfaceView& frame = black.view;
    const auto lit = [&] { return black.Lit(); };
    // Two frames of 8 x 8: the arrow, then the arrow in red; hot spot (4, 2).
    std::vector<uint32_t> strip(16 * 8);
    const std::vector<uint32_t> arrow = Arrow();
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t a = arrow[size_t(y * 8 + x % 8)];
            strip[size_t(y * 16 + x)] = x < 8 || a == 0xFF000000u ? a : 0xFFFF0000u;
        }
    t.cursor.Init(CMouseCursor::kThreaded, false, 64, 48);
    t.cursor.AddShape(16, 8, strip, 4, 2);
    t.cursor.Start();
    EXPECT_TRUE(t.cursor.IsSystemPointer());
    EXPECT_FALSE(t.cursor.IsThreadRunning());
    ASSERT_EQ(window.pictures.size(), 1u);
    const platform::CursorPicture& first = window.pictures.back();
    EXPECT_EQ(first.width, 8);
    EXPECT_EQ(first.height, 8);
    EXPECT_EQ(first.hotX, 4);
    EXPECT_EQ(first.hotY, 2);
    ASSERT_EQ(first.pixels.size(), 64u);
    EXPECT_EQ(first.pixels[0], 0u);           // black: clear
    EXPECT_EQ(first.pixels[7], kWhite);       // white: shown
    EXPECT_EQ(first.pixels[63], kWhite);

    // A frame carries no cursor, and an unchanged cursor is not handed on again.
    t.cursor.DrawIntoFrame(frame);
    EXPECT_EQ(lit(), 0);
    EXPECT_EQ(window.pictures.size(), 1u);
    // The animation's next frame is.
    t.clock.Advance(CMouseCursor::kFrameMilliseconds);
    t.cursor.DrawIntoFrame(frame);
    ASSERT_EQ(window.pictures.size(), 2u);
    EXPECT_EQ(window.pictures.back().pixels[7], 0xFFFF0000u);
    EXPECT_EQ(lit(), 0);

    // Locked for the camera drag: the pointer goes and the cursor stands in the frame.
    t.cursor.SetPositionLocked(true);
    ASSERT_EQ(window.pictures.size(), 3u);
    EXPECT_TRUE(window.pictures.back().pixels.empty());
    t.cursor.DrawIntoFrame(frame);
    EXPECT_GT(lit(), 0);
    black.Clear();
    t.cursor.SetPositionLocked(false);
    EXPECT_EQ(window.pictures.back().width, 8);

    // Hidden (a movie plays): no pointer, nothing in the frame.
    t.cursor.SetVisible(false);
    EXPECT_TRUE(window.pictures.back().pixels.empty());
    t.cursor.DrawIntoFrame(frame);
    EXPECT_EQ(lit(), 0);
    // Stopped: the pointer is hidden.
    t.cursor.SetVisible(true);
    t.cursor.Stop();
    EXPECT_TRUE(window.pictures.back().pixels.empty());
    window.Destroy();
}

// A window that fails to make the cursor its pointer (the system refused the
// colour pointer) shows no pointer at all: the frames carry the cursor from
// then on, and the thread moves it between them.
TEST(MouseCursor, WhenTheWindowCannotShowTheCursorAsItsPointerTheFramesCarryIt) {
    CursorRig t;
    PointerWindow window;
    window.refuse = true;
    ASSERT_TRUE(window.Create({"pointer", 64, 48, false}));
    window.SetCursorPos(20, 20);
    SBlackFrame frame;
    t.cursor.Init(CMouseCursor::kThreaded, false, 64, 48);
    t.cursor.AddShape(8, 8, Arrow(), 0, 0);
    t.cursor.Start();
    ASSERT_EQ(window.pictures.size(), 1u);
    EXPECT_FALSE(window.CanShowCursorPicture());

    t.cursor.Update();  // the cursor takes the pointer's place
    t.cursor.DrawIntoFrame(frame.view);
    EXPECT_FALSE(t.cursor.IsSystemPointer());
    EXPECT_TRUE(t.cursor.IsThreadRunning());
    // The arrow at the pointer: white where it is not clear.
    EXPECT_EQ(frame.Lit(), 48);
    EXPECT_NE(frame.view.GetPixel(27, 27), 0u);
    EXPECT_EQ(frame.view.GetPixel(21, 21), 0u);
    EXPECT_EQ(window.pictures.size(), 1u);
    t.cursor.Stop();
    window.Destroy();
}
