// Random and mutated script texts never crash the compiler, and every failed
// compile leaves a known error code with a text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "script/script.h"
#include "script/script_vocabulary.h"

namespace {

// Starting texts that between them use declarations, conditions, loops, defines, comments and
// strings. The number of seeds is repeated as a plain 3 where one is drawn, so a new seed must be
// counted there too.
const char* const kSeeds[] = {
    "GlobalVars( hero : object, n : float, g : group, s : string )\n"
    "DeclareScript Hunter( u : object, speed : float )\n"
    "Script Hunter(\n"
    "  if( IsLess( DistanceUnitUnit( u, hero ), Add( speed, 2 ) ) )\n"
    "  then( MoveToPoint( u, GetX(hero), -3.5 ) n = Sub( n, 1 ) hero = u KillScript() )\n"
    ")\n"
    "WorldScript( Hunter( GetLeader(), 1.5 ) For( hero, GetPlayerUnits(0) )( KillUnit(hero) ) )\n",
    "#define WAIT 5\n#define W 2\n/* block */ // line\n"
    "Script s()( if( Any( hero, g, IsAlive(hero) ) ) then( Sleep(WAIT) ConsoleString(\"a b, (c)\") ) )\n",
    "GlobalVars( i : object ) WorldScript( ForIf( i, GroupAdd( g, PlayerSee(0) ), IsDead(i) )( Sleep(W) ) )",
};

std::string RandomWord(std::mt19937& rng) {
    static const char* const kPieces[] = {"(", ")", ",", ":", "=", "\"", " ", "\n", "\t", "\r", "/*", "*/", "//",
                                          "#define ", "-", ".", "1", "2.5", "x", "u", "hero", "float", "object",
                                          "group", "string", "!1!", "\0"};
    const auto vocabulary = GetScriptVocabulary();
    if (rng() % 2 == 0) {
        // The last vocabulary entry is left out of the draw.
        const auto& entry = vocabulary[rng() % (vocabulary.size() - 1)];
        return entry.name;
    }
    return std::string(kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])], rng() % 27 == 26 ? 1 : 0) +
           kPieces[rng() % (sizeof kPieces / sizeof kPieces[0] - 1)];
}

std::string Mutate(std::string text, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        // An empty text gets position 0, because a remainder by its size would divide by zero.
        // Erasing may have emptied the text in an earlier edit.
        const size_t at = text.empty() ? 0 : rng() % text.size();
        switch (rng() % 5) {
            case 0:
                if (!text.empty()) text[at] = static_cast<char>(rng() % 256);
                break;
            case 1:
                text.insert(at, RandomWord(rng));
                break;
            case 2:
                text.erase(at, rng() % 12);
                break;
            case 3:
                // Copies a stretch of the text into itself, which doubles brackets and
                // declarations. A start equal to the size is allowed and yields an empty piece.
                text.insert(at, text.substr(rng() % (text.size() + 1), rng() % 40));
                break;
            default:
                text.insert(at, std::string(1, ' ') + RandomWord(rng) + " ");
                break;
        }
    }
    return text;
}

// Takes its own copy, since LoadSource rewrites the text it is given. A result other than 1 must
// be 0 and leave a code from 1 to the nesting error, with a message and a line that is not
// negative.
void CheckCompile(CScript& holder, std::string text) {
    const int32_t result = holder.LoadSource(text, 1);
    if (result == 1) {
        EXPECT_EQ(holder.GetErrorCode(), 0);
    } else {
        ASSERT_EQ(result, 0);
        EXPECT_GE(holder.GetErrorCode(), 1);
        EXPECT_LE(holder.GetErrorCode(), script_error::kNestingTooDeep);
        EXPECT_FALSE(holder.GetErrorText().empty());
        EXPECT_GE(holder.GetErrorLine(), 0);
    }
}

TEST(ScriptCompilerFuzz, MutatedScriptsNeverCrash) {
    // A fixed seed repeats the same draws in each run, so a failing round can be reached again.
    std::mt19937 rng(20261212);
    CScript holder;
    for (int round = 0; round < 1500; ++round) {
        // Between two clears the names and lists of 50 rounds pile up, so the compiler is also
        // tried on top of what failed compiles left behind.
        if (round % 50 == 0) holder.Clear();
        CheckCompile(holder, Mutate(kSeeds[rng() % 3], rng));
    }
}

TEST(ScriptCompilerFuzz, RandomWordSequencesNeverCrash) {
    std::mt19937 rng(7);
    CScript holder;
    for (int round = 0; round < 1500; ++round) {
        if (round % 50 == 0) holder.Clear();
        std::string text;
        const int words = static_cast<int>(rng() % 60);
        // About one word in three is joined to the next without a space, which makes broken
        // tokens. The count can be 0, so the empty text is tried as well.
        for (int w = 0; w < words; ++w) text += RandomWord(rng) + (rng() % 3 == 0 ? "" : " ");
        CheckCompile(holder, text);
    }
}

}  // namespace
