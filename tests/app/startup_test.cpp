/*
 * Pins down how message text falls back to built-in lines, and how command-line arguments are
 * sorted by suffix or switch into one result whose contents also depend on the second argument.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

TEST(SystemMessages, ShortFilesGiveTheBuiltInTexts) {
    auto builtIn = LoadSystemMessages("", false);
    ASSERT_EQ(builtIn.size(), 2u);
    EXPECT_EQ(builtIn[0], "This Game requires DX7 in order to run!");
    EXPECT_EQ(builtIn[1], "Not enough free disk space - play on your own risk!");
    // Two pieces are too few, so the built-in texts come back. The next input also has two words,
    // but its closing line break yields a third, empty piece, which is enough.
    EXPECT_EQ(LoadSystemMessages("one\ntwo", true), builtIn);
    auto fromFile = LoadSystemMessages("  one \r\ntwo\n", true);
    ASSERT_EQ(fromFile.size(), 3u);
    EXPECT_EQ(fromFile[0], "one");
    EXPECT_EQ(fromFile[1], "two");
    EXPECT_EQ(fromFile[2], "");
}

TEST(CommandLine, Rules) {
    auto r = ApplyCommandLine({"-benchmark_", "zone.mpr", "a.mob.scr", "b.mob", "x.cam", "-NOCAM", "-devicetarget_2x"},
                              false);
    EXPECT_TRUE(r.benchmark);
    // A switch with no digits after the underscore still turns the benchmark on, with a count of
    // 0.
    EXPECT_EQ(r.benchmarkFrames, 0);
    EXPECT_EQ(r.mapName, "zone.mpr");
    EXPECT_EQ(r.scriptName, "a.mob.scr");  // ".scr" is tested before ".mob"
    EXPECT_EQ(r.objectsName, "b.mob");
    EXPECT_EQ(r.cameraPathFile, "x.cam");
    EXPECT_TRUE(r.clearNoCamFlag);
    EXPECT_TRUE(r.deviceTargetSet);
    EXPECT_EQ(r.deviceTarget, 2);

    auto playing = ApplyCommandLine({"-nocam", "y.cam", "s.scr", "-benchmark_250"}, true);
    EXPECT_FALSE(playing.clearNoCamFlag);
    // With true as the second argument, y.cam is not taken as the path and -nocam leaves its flag
    // unset.
    EXPECT_EQ(playing.cameraPathFile, ".\\camera.cam");
    EXPECT_EQ(playing.scriptName, "s.scr");
    EXPECT_EQ(playing.benchmarkFrames, 250);

    auto movie = ApplyCommandLine({"-moviepath_frames"}, false);
    EXPECT_EQ(movie.captureFolder, "frames\\");
    EXPECT_TRUE(movie.clearCaptureFlag);
}
