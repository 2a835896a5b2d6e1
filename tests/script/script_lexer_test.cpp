/*
 * The tests fix the exact behaviour of the script front end: reading a file with its line ends,
 * expanding #define lines into a new text, and cutting text into tokens. ClassifyLexeme identifies
 * the first token of a run and tells how many characters are left over, and TokenizeScript goes on
 * from those leftovers, so odd splits in the first table return in the token tables. Preprocessing
 * and tokenizing report failure through a ScriptFrontEndError holding a code, a message and a
 * line.
 */
#include "script/script_lexer.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "script/script_errors.h"

namespace {

std::vector<std::string> Texts(const std::vector<ScriptToken>& tokens) {
    std::vector<std::string> texts;
    for (const ScriptToken& token : tokens) texts.push_back(token.text);
    return texts;
}

// A failed expectation does not end the test, so the caller still gets the tokens stored up to the
// error, and the message names the text at fault.
std::vector<std::string> Tokenize(const std::string& text) {
    std::vector<ScriptToken> tokens;
    ScriptFrontEndError error;
    EXPECT_TRUE(TokenizeScript(text, tokens, error)) << text << ": " << error.text;
    return Texts(tokens);
}

std::string Preprocess(const std::string& text) {
    std::string out;
    ScriptFrontEndError error;
    EXPECT_TRUE(PreprocessScript(text, out, error)) << error.text;
    return out;
}

TEST(ScriptLexer, ClassifiesNumbersStringsWordsAndNames) {
    struct Case {
        const char* text;
        int32_t id;
        // Characters left in the run after its first token: "1.2.3" has 5, the number 1.2 takes 3,
        // and 2 remain.
        size_t rest;
    };
    // Id 122 is a number, 123 a quoted string and 0 a name. A name takes the whole run, so its
    // rest is 0. In "--5" the first minus is already a complete number, which leaves "-5" as the
    // rest.
    const Case cases[] = {
        {"Address", 73, 4},   // "Add" + "ress": no word boundary
        {"Forest", 107, 3},   // "For" + "est"
        {"1.2.3", 122, 2},    // 1.2 then .3
        {".3", 122, 0},
        {"-", 122, 0},        // a lone minus is a number
        {"-.5", 122, 0},
        {"12.", 122, 0},
        {"5abc", 122, 3},
        {"--5", 122, 2},
        {"\"ab\"cd", 123, 2},
        {"\"a b\"", 123, 0},
        {"\"ab", 0, 0},       // no closing quote: a name
        {"speed", 0, 0},
        {"(abc", 109, 3},
        {"ifx", 111, 1},
    };
    for (const Case& c : cases) {
        const LexemeClass lexeme = ClassifyLexeme(c.text);
        EXPECT_EQ(lexeme.tokenId, c.id) << c.text;
        EXPECT_EQ(lexeme.rest, c.rest) << c.text;
    }
}

TEST(ScriptLexer, NumberValues) {
    EXPECT_FLOAT_EQ(NumberLexemeValue("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(NumberLexemeValue("-.5"), -0.5f);
    EXPECT_FLOAT_EQ(NumberLexemeValue("12."), 12.0f);
    // Without a digit the value is zero, which matters because a lone minus is classified as a
    // number.
    EXPECT_EQ(NumberLexemeValue("-"), 0.0f);
    EXPECT_EQ(NumberLexemeValue("."), 0.0f);
    // A number too large for a float becomes infinity instead of an error.
    EXPECT_TRUE(std::isinf(NumberLexemeValue(std::string(400, '9'))));
}

TEST(ScriptLexer, RunsSplitAtDelimitersWordsAndNumbers) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Delimiters are tokens of their own, while blanks and comments leave none. In "1.5.2" the
    // second point ends the first number and starts the next, giving 1.5 and .2.
    const std::vector<Case> cases = {
        {"Address", {"Add", "ress"}},
        {"Forest", {"For", "est"}},
        {"WaitSegment( 1.5.2 )", {"WaitSegment", "(", "1.5", ".2", ")"}},
        {"Sleep(5)//note\nKillScript()", {"Sleep", "(", "5", ")", "KillScript", "(", ")"}},
        {"x//note", {"x//note"}},  // a name before the marker swallows it
        {"a=b,c:d", {"a", "=", "b", ",", "c", ":", "d"}},
        {"ConsoleString(\"a b,(c)\")", {"ConsoleString", "(", "\"a b,(c)\"", ")"}},
        {"ConsoleString(\"a\tb\")", {"ConsoleString", "(", "\"a", "b\")"}},  // a tab cuts a string
        {"((", {"(", "("}},
        {"/* note */ x", {"x"}},
        {"/* \"*/\" */ x", {"x"}},            // a marker inside quotes does not close
        {"/*a*/ x /* b */ y", {"y"}},         // the first marker's run does not close itself
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokenize(c.text), c.tokens) << c.text;
}

TEST(ScriptLexer, TokensCarryTheirLines) {
    std::vector<ScriptToken> tokens;
    ScriptFrontEndError error;
    ASSERT_TRUE(TokenizeScript("a\nb /* x\n\n */ c\n\nd", tokens, error));
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].line, 1);
    EXPECT_EQ(tokens[1].line, 2);
    EXPECT_EQ(tokens[2].line, 4);
    EXPECT_EQ(tokens[3].line, 6);
}

TEST(ScriptLexer, LongRunsAreCutTo255AndTheirMiddleSkipped) {
    std::vector<ScriptToken> tokens;
    ScriptFrontEndError error;
    // A 300-character name keeps its first 255 characters.
    ASSERT_TRUE(TokenizeScript(std::string(300, 'q') + "(", tokens, error));
    // The name uses up the whole 255-character copy, so its rest is 0 and scanning resumes at the
    // run's end. The other 45 characters are dropped and do not form a second token.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, std::string(255, 'q'));
    EXPECT_EQ(tokens[1].text, "(");

    // "Add" and 297 more: the copy's rest is 252, so scanning resumes 252
    // characters before the run's end and 45 characters are skipped.
    tokens.clear();
    ASSERT_TRUE(TokenizeScript("Add" + std::string(297, 'q'), tokens, error));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, "Add");
    EXPECT_EQ(tokens[1].text, std::string(252, 'q'));
}

TEST(ScriptLexer, UnclosedBlockCommentFails) {
    struct Case {
        const char* text;
        int32_t line;  // the line the search reached
    };
    for (const Case& c : {Case{"x\n/* y", 2}, Case{"x\n/*c*/\ny\n", 4}}) {
        std::vector<ScriptToken> tokens;
        ScriptFrontEndError error;
        EXPECT_FALSE(TokenizeScript(c.text, tokens, error)) << c.text;
        EXPECT_EQ(error.code, script_error::kEndOfFile);
        EXPECT_EQ(error.text, "End of file before '*/'");
        EXPECT_EQ(error.line, c.line) << c.text;
    }
}

TEST(ScriptLexer, DefinesReplaceSubstringsLongestNameFirst) {
    struct Case {
        const char* text;
        const char* out;
    };
    // A definition leaves an empty line behind, so later text keeps its line number, and the last
    // line gains a line end if it had none. MAXHP must be tried before MAX, or it would turn into
    // 5HP. Matches inside words count as well: XMAXY becomes X5Y. In the fourth case A becomes B,
    // and the definition of B then turns that into C.
    const Case cases[] = {
        {"#define MAXHP 100\n#define MAX 5\nSleep(MAXHP)\nXMAXY", "\n\nSleep(100)\nX5Y\n"},
        {"#define MAX 5\n#define MAXHP 100\nMAXHP MAX", "\n\n100 5\n"},
        {"A\n#define A B\nA \"A\" /* A */", "A\n\nB \"B\" /* B */\n"},  // later lines only, strings too
        {"#define A B\n#define B C\nA", "\n\nC\n"},  // equal lengths keep their order
        {"#define  N \t7  \nN;", "\n7  ;\n"},      // replacement keeps trailing blanks
        {"#define\nabc", "\nabc\n"},                  // a definition without a name is dropped
        {" #define A B\nA", " #define A B\nA\n"},     // only at the start of a line
    };
    for (const Case& c : cases) EXPECT_EQ(Preprocess(c.text), c.out) << c.text;
}

TEST(ScriptLexer, SelfReferentialDefineStopsWithAnError) {
    // Each replacement contains its own name, so substituting would go on forever; "X X" counts
    // too, although it changes nothing.
    for (const char* text : {"#define X X+1\n\nSleep(X)", "#define X X\n\nX", "#define AB BAB\n\nAB"}) {
        std::string out;
        ScriptFrontEndError error;
        EXPECT_FALSE(PreprocessScript(text, out, error)) << text;
        EXPECT_EQ(error.code, script_error::kEndlessDefine);
        EXPECT_EQ(error.line, 3);
    }
    std::string out;
    ScriptFrontEndError error;
    EXPECT_FALSE(PreprocessScript("#define X X+1\nX", out, error));
    EXPECT_EQ(error.text, "Endless substitution of X");
}

TEST(ScriptLexer, FilesAreReadAsTextWithCrLfAsLineEnd) {
    const auto path = testing_support::TestTempDir() / "dm_script_lexer_crlf.scr";
    // The bytes mix CR LF pairs with a lone CR. Only the pairs collapse to a line feed; the lone
    // CR between b and c stays in the text.
    ASSERT_TRUE(platform::WriteWholeFile(path, std::string("a\r\nb\rc\r\n\r\n")));
    std::string text;
    ASSERT_TRUE(ReadScriptTextFile(path, text));
    EXPECT_EQ(text, "a\nb\rc\n\n");
    std::filesystem::remove(path);
    // With the file removed, the same call must report failure.
    EXPECT_FALSE(ReadScriptTextFile(path, text));
}

}  // namespace
