// The spoken lines of the sound sources: a text said in the rhythm of its
// syllables, and the faults a "say" line names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soundwriter/sound_writer.h"

namespace {

TEST(SoundSource, ASaidTextVoicesEverySyllableAndPausesAtItsMarks) {
    std::vector<soundwriter::Sound> sounds;
    std::string error;
    ASSERT_TRUE(soundwriter::ParseSoundList("sound briefing\\t\\1.mp3\nmp3 22050 1 48\nsay 0.5 120 Go on, then. Oak\n",
                                            sounds, error))
        << error;
    ASSERT_EQ(sounds.size(), 1u);
    const std::vector<soundwriter::Part>& parts = sounds[0].parts;
    // "Go", "on", "then", "Oak": one voiced vowel each, in the text's vowels.
    ASSERT_EQ(parts.size(), 4u);
    const char vowels[] = {'o', 'o', 'e', 'o'};
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].wave, soundwriter::Wave::kVoice);
        EXPECT_EQ(parts[i].vowel, vowels[i]) << i;
        if (i > 0) {
            EXPECT_GT(parts[i].start, parts[i - 1].start + parts[i - 1].length - 1e-5f) << i;
        }
    }
    EXPECT_FLOAT_EQ(parts[0].start, 0.5f);
    // A blank is a short pause, a comma a longer one, a full stop the longest.
    const auto gap = [&](size_t i) { return parts[i].start - (parts[i - 1].start + parts[i - 1].length); };
    EXPECT_LT(gap(1), gap(2));
    EXPECT_LT(gap(2), gap(3));
    // The pitch stays near the one asked for and sinks through the sentence.
    EXPECT_NEAR(parts[0].from, 120.0f, 12.0f);
    EXPECT_LT(parts[2].from, parts[1].from);
    EXPECT_FALSE(soundwriter::Render(sounds[0]).empty());
}

TEST(SoundSource, ASayLineWithoutStartPitchOrTextIsAFault) {
    for (const char* line : {"say 0 120\n", "say 0\n", "say -1 120 words\n", "say 0 0 words\n"}) {
        std::vector<soundwriter::Sound> sounds;
        std::string error;
        EXPECT_FALSE(soundwriter::ParseSoundList(std::string("sound s.wav\n") + line, sounds, error)) << line;
        EXPECT_EQ(error, "line 2: \"say\" takes a start, a pitch and a text") << line;
    }
}

} // namespace
