// The in-game screens that rise into view (options, save, load) take half a
// second of the interface's frame clock to slide in, however short the
// frames are: frames under a millisecond still add up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "screens/options_screen.h"
#include "screens/save_load_screen.h"
#include "screens_test_support.h"

namespace {

using screens_test::ScreenRig;

// Opens each screen with its slide turned on and counts the updates until it stops, which should
// match half a second divided by the frame length.
TEST(ScreenSlide, HalfASecondOfFramesHoweverShortTheFramesAre) {
    enum class Kind { kOptions, kSave, kLoad };
    struct Case {
        Kind kind;
        float frameSeconds;
    };
    const Case cases[] = {
        {Kind::kOptions, 0.0004f}, {Kind::kOptions, 0.016f}, {Kind::kOptions, 0.055f},
        {Kind::kSave, 0.0004f},    {Kind::kSave, 0.055f},    {Kind::kLoad, 0.0004f},
    };
    for (const Case& c : cases) {
        const char* screen = c.kind == Kind::kOptions ? "options" : c.kind == Kind::kSave ? "save" : "load";
        const std::string name = std::string(screen) + " at " + std::to_string(c.frameSeconds) + " s a frame";
        ScreenRig rig("screen-slide");
        rig.root.SetFrameSeconds(c.frameSeconds);
        // Looks up the active screen afresh on each call. Any other kind of screen on top counts
        // as not sliding, which ends the loop below.
        auto isSliding = [&rig] {
            CScreen* top = rig.root.GetActiveScreen();
            if (auto* options = dynamic_cast<COptionsScreen*>(top)) return options->IsSliding();
            if (auto* saves = dynamic_cast<CSaveLoadScreen*>(top)) return saves->IsSliding();
            return false;
        };
        if (c.kind == Kind::kOptions) rig.Open(new COptionsScreen(&rig.root, rig.services, true));
        else rig.Open(new CSaveLoadScreen(&rig.root, rig.services, c.kind == Kind::kSave, true));
        ASSERT_TRUE(isSliding()) << name;
        // Gives 1250 frames at 0.0004 s, 31 at 0.016 s and 9 at 0.055 s.
        const int expected = static_cast<int>(std::lround(0.5 / c.frameSeconds));
        int frames = 0;
        // The cap of three times the expected count turns a slide that does not end into a failed
        // check instead of a hang.
        while (isSliding() && frames < 3 * expected) {
            rig.root.Update();
            ++frames;
        }
        EXPECT_FALSE(isSliding()) << name;
        // Two frames of tolerance cover the rounding of the expected count and of the summed float
        // times.
        EXPECT_NEAR(frames, expected, 2) << name;
    }
}

} // namespace
