/*
 * Covers how motion, wheel and button input reach a reader. Motion adds up between reads and each
 * successful read empties it, while buttons keep their current state. Input counts only while the
 * device is acquired, so both tests step through acquire, feed and read and check the result codes
 * beside the values.
 */
#include "platform/system_mouse.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SystemMouseTest, ReadsMotionSinceTheLastReadWhileAcquired) {
    SystemMouse mouse;
    MouseState s;
    s.x = 99;
    EXPECT_EQ(mouse.GetDeviceState(&s), DIERR_NOTACQUIRED);
    EXPECT_EQ(s.x, 99);  // untouched
    mouse.AddMotion(5, 5, 0);  // not acquired: dropped
    EXPECT_EQ(mouse.Acquire(), DI_OK);
    EXPECT_EQ(mouse.Acquire(), DI_NOEFFECT);
    mouse.AddMotion(3, -2, 0);
    mouse.AddMotion(1, 1, -120);
    mouse.SetButton(0, true);
    mouse.SetButton(1, true);
    mouse.SetButton(1, false);
    ASSERT_EQ(mouse.GetDeviceState(&s), DI_OK);
    // The two motions arrive summed: x is 3 + 1 = 4 and y is -2 + 1 = -1.
    EXPECT_EQ(s.x, 4);
    EXPECT_EQ(s.y, -1);
    EXPECT_EQ(s.z, -120);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    ASSERT_EQ(mouse.GetDeviceState(&s), DI_OK);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.buttons[0], 0x80);  // buttons are a state, not motion
    EXPECT_EQ(mouse.Unacquire(), DI_OK);
    EXPECT_EQ(mouse.Unacquire(), DI_NOEFFECT);
}

TEST(SystemMouseTest, LosingTheForegroundLosesTheInputOnce) {
    SystemMouse mouse;
    mouse.Acquire();
    mouse.AddMotion(1, 1, 0);
    mouse.LoseForeground();
    MouseState s;
    EXPECT_EQ(mouse.GetDeviceState(&s), DIERR_INPUTLOST);
    EXPECT_EQ(mouse.GetDeviceState(&s), DIERR_NOTACQUIRED);
    EXPECT_FALSE(mouse.IsAcquired());
    EXPECT_EQ(mouse.Acquire(), DI_OK);
    ASSERT_EQ(mouse.GetDeviceState(&s), DI_OK);
    // The motion added before the loss must not reappear after acquiring again.
    EXPECT_EQ(s.x, 0);
}

} // namespace
} // namespace platform
