/*
 * Feeds short phrase scripts through CPhraseScript and checks what comes out, along with the
 * helpers that compose a phrase, time it and parse its numbers. AllSteps opens a script and reads
 * it step by step until ReadStep returns false, so the step tests compare a plain list. Tags
 * gather in a step until a phrase tag closes it with a speaker and text. Tag case matters in some
 * places and not in others, and several tests pin down that difference.
 */
#include "screens/phrase_script.h"

#include <gtest/gtest.h>

namespace {

const char* const kScript =
    "The lost bell\n"
    "#show oswin\n"
    "#show bell 9 weapon\n"
    "## the partner opens\n"
    "#camera 2\n"
    "#phrase oswin 1\n"
    "The bell is gone,\n"
    "gone since spring.\n"
    "#nolips\n"
    "#animation 3\n"
    "#camera 4 90 2.5 1.25\n"
    "#PHRASE hero\n"
    "Then we find it.\n"
    "#hide bell\n"
    "#hide oswin run\n"
    "#phrase oswin x\n"
    "Go.\n";

std::vector<SPhraseStep> AllSteps(const char* text) {
    CPhraseScript script;
    std::vector<SPhraseStep> steps;
    if (!script.Open(text)) return steps;
    // One step object serves every read, so ReadStep must reset it: otherwise actions or a cleared
    // lips flag would leak into the next phrase.
    SPhraseStep step;
    while (script.ReadStep(step)) steps.push_back(step);
    // A script that opens therefore yields one entry more than it has phrases, while one that
    // fails to open yields none.
    steps.push_back(step);  // the end: nothing read
    return steps;
}

TEST(PhraseScript, StepsCarryTheirTagsAndTexts) {
    const std::vector<SPhraseStep> steps = AllSteps(kScript);
    ASSERT_EQ(steps.size(), 4u);

    const SPhraseStep& first = steps[0];
    ASSERT_EQ(first.actions.size(), 3u);  // "weapon" shows the picture twice
    EXPECT_EQ(first.actions[0].name, "oswin");
    EXPECT_EQ(first.actions[0].slot, -1);
    // Slots are counted from 1 in the script and from 0 here, so 9 becomes 8; a line without a
    // slot gives -1.
    EXPECT_EQ(first.actions[1].slot, 8);
    EXPECT_EQ(first.actions[2].slot, 8);
    EXPECT_EQ(first.cameraPreset, 2);
    EXPECT_FALSE(first.customCamera);
    EXPECT_TRUE(first.lips);
    EXPECT_EQ(first.speaker, "oswin");
    EXPECT_EQ(first.speech, 1);
    EXPECT_EQ(first.text, "The bell is gone,\ngone since spring.\n");
    // The next tag is "#PHRASE", but the lower-case "#phrase oswin x" further down still counts as
    // a phrase to come.
    EXPECT_FALSE(first.last);

    const SPhraseStep& second = steps[1];
    EXPECT_FALSE(second.lips);
    EXPECT_EQ(second.animation, 3);
    EXPECT_TRUE(second.customCamera);
    EXPECT_EQ(second.cameraPreset, 4);
    // The script gives degrees: 90 becomes pi / 2 radians.
    EXPECT_NEAR(second.cameraAngle, 3.14159265f / 2, 1e-5f);
    EXPECT_FLOAT_EQ(second.cameraDistance, 2.5f);
    EXPECT_FLOAT_EQ(second.cameraHeight, 1.25f);
    EXPECT_EQ(second.speaker, "hero");
    EXPECT_EQ(second.speech, 0);
    EXPECT_FALSE(second.last);

    const SPhraseStep& third = steps[2];
    ASSERT_EQ(third.actions.size(), 2u);
    EXPECT_EQ(third.actions[0].kind, SPhraseAction::kHide);
    EXPECT_FALSE(third.actions[0].run);
    EXPECT_TRUE(third.actions[1].run);
    EXPECT_EQ(third.speech, 0);  // "x" is no number: no speech
    EXPECT_TRUE(third.lips);     // "#nolips" held for one phrase only
    EXPECT_TRUE(third.last);

    EXPECT_FALSE(steps[3].phraseRead);
}

TEST(PhraseScript, LookAheadMatchesOnlyTheExactLowerCaseTag) {
    // The second phrase is written "#PHRASE": it plays, but the look-ahead of
    // the first does not see it.
    const std::vector<SPhraseStep> steps = AllSteps("t\n#phrase a\none\n#PHRASE b\ntwo\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[0].last);
    EXPECT_EQ(steps[1].speaker, "b");
}

TEST(PhraseScript, ScriptWithoutPhrasesEndsAtOnce) {
    const std::vector<SPhraseStep> steps = AllSteps("title\n#show a\n#camera 1\n");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FALSE(steps[0].phraseRead);
    // Tags read before the script runs out stay in the step although no phrase follows.
    EXPECT_EQ(steps[0].actions.size(), 1u);
}

TEST(PhraseScript, ShownNamesTakeExactShowLines) {
    EXPECT_EQ(CPhraseScript::ShownNames(kScript), (std::vector<std::string>{"oswin", "bell"}));
    EXPECT_TRUE(CPhraseScript::ShownNames("t\n#SHOW a\n#show\n").empty());
}

TEST(PhraseScript, ComposedPhraseAndItsTime) {
    const std::string lips = ComposePhrase("Oswin", "Go on.\nNow.\n", true);
    EXPECT_EQ(lips, std::string("\x07" "C\xFF\xB3\x31 Oswin:\n\x07" "C\xE4\xD7\xA7 Go on.\nNow.\n\n"));
    const std::string grey = ComposePhrase("Oswin", "Go on.\nNow.\n", false);
    // The heading takes 13 bytes (5 of colour code, 7 of " Oswin:", 1 line break), so the text's
    // colour code starts at 13.
    EXPECT_EQ(grey.substr(13, 5), std::string("\x07" "C\xA8\xA8\xA8"));
    // Colour codes and line breaks count too: 32 bytes give 1.6 seconds.
    EXPECT_FLOAT_EQ(PhraseSeconds(lips, false), lips.size() * 0.05f);
    EXPECT_FLOAT_EQ(PhraseSeconds(lips, true), lips.size() * 0.05f + 1.0f);
}

TEST(PhraseScript, NumbersThatDoNotParseAreZero) {
    struct Case {
        const char* word;
        int32_t value;
    };
    // Integers out of range clamp to the int32_t limits, whereas a float out of range becomes 0.
    for (const Case& c : {Case{"12", 12}, Case{"x", 0}, Case{"7q", 7}, Case{"", 0}, Case{"99999999999", 2147483647},
                          Case{"-99999999999", -2147483647 - 1}})
        EXPECT_EQ(ScriptInt(c.word), c.value) << c.word;
    EXPECT_EQ(ScriptFloat("1e999"), 0.0f);
    EXPECT_EQ(ScriptFloat("nan"), 0.0f);
    EXPECT_FLOAT_EQ(ScriptFloat("2.5"), 2.5f);
}

} // namespace
