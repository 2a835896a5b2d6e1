/*
 * Pins down the table from GetScriptVocabulary and the lookups that answer by id or by text. The
 * first test checks the order and kinds of the whole table, the second compares chosen rows, and
 * the last two check id lookups and the matching of words. Which of a row's two string pointers is
 * set decides its kind, and keywords and punctuation have neither.
 */
#include "script/script_vocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "script/script_lexer.h"

namespace {

// Tests for null, not for an empty string: FixItems has "" because it takes no parameters, and it
// still counts as a command.
bool IsCommand(const ScriptVocabularyEntry& e) {
    return e.commandParameters != nullptr;
}
bool IsFunction(const ScriptVocabularyEntry& e) {
    return e.functionSignature != nullptr;
}

TEST(ScriptVocabulary, HoldsPunctuationKeywordsCommandsAndFunctionsInOrder) {
    const auto table = GetScriptVocabulary();
    ASSERT_EQ(table.size(), 226u);
    EXPECT_EQ(table.back().name, nullptr);

    // Positions 0-4 punctuation, 5-10 keywords, 11-155 commands, 156-224 functions.
    const char* const punctuation[] = {"(", ")", ",", ":", "="};
    for (size_t i = 0; i < 5; ++i) EXPECT_STREQ(table[i].name, punctuation[i]);
    // These eleven rows may use just the eleven ids 109 to 119. As ids may not repeat, the rows
    // fill that range without a gap.
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_FALSE(IsCommand(table[i]) || IsFunction(table[i])) << table[i].name;
        EXPECT_GE(table[i].tokenId, 109);
        EXPECT_LE(table[i].tokenId, 119);
    }
    for (size_t i = 11; i < 156; ++i) EXPECT_TRUE(IsCommand(table[i]) && !IsFunction(table[i])) << table[i].name;
    for (size_t i = 156; i < 225; ++i) EXPECT_TRUE(IsFunction(table[i]) && !IsCommand(table[i])) << table[i].name;

    std::set<int32_t> ids;
    for (size_t i = 0; i < 225; ++i) {
        EXPECT_TRUE(ids.insert(table[i].tokenId).second) << "duplicate id " << table[i].tokenId;
        // A signature starts with its result letter, which is skipped here: "FOgf" leaves "Ogf",
        // the same letters a command would hold.
        const char* letters = IsCommand(table[i]) ? table[i].commandParameters
                              : IsFunction(table[i]) ? table[i].functionSignature + 1
                                                     : "";
        EXPECT_EQ(std::strspn(letters, "fsogO"), std::strlen(letters)) << table[i].name;
        if (IsFunction(table[i])) {
            EXPECT_NE(std::strchr("FOG", table[i].functionSignature[0]), nullptr);
        }
    }
    // Id 8 must stay free because compiled script calls carry it, as the writer tests show.
    for (int32_t unused : {0, 8, 21, 32, 120, 122, 123, 129}) EXPECT_EQ(ids.count(unused), 0u) << unused;
}

TEST(ScriptVocabulary, SpotRowsKeepTheirIdsAndLetters) {
    const auto table = GetScriptVocabulary();
    struct Row {
        size_t position;
        const char* name;
        int32_t id;
        const char* letters;
    };
    const Row rows[] = {
        {5, "WorldScript", 116, nullptr},   {10, "then", 112, nullptr},
        {11, "ActivateTrap", 149, "of"},    {48, "FixItems", 223, ""},
        {122, "SetSunLight", 1, "fffffffff"}, {154, "For", 107, "Og"},
        {155, "ForIf", 108, "Ogf"},         {156, "Every", 104, "FOgf"},
        {170, "GetObjectByName", 133, "Os"}, {203, "IsCameraPlaying", 162, "F"},
        {223, "GetLeader", 228, "O"},       {224, "IsUnitBlocked", 230, "Fo"},
    };
    for (const Row& row : rows) {
        const ScriptVocabularyEntry& e = table[row.position];
        EXPECT_STREQ(e.name, row.name);
        EXPECT_EQ(e.tokenId, row.id) << row.name;
        const char* letters = e.commandParameters ? e.commandParameters : e.functionSignature;
        if (row.letters == nullptr) {
            EXPECT_EQ(letters, nullptr) << row.name;
        } else {
            EXPECT_STREQ(letters, row.letters);
        }
    }
}

TEST(ScriptVocabulary, LookupsByIdAndKind) {
    // The row holds "Os"; asking for result 'O' gives the rest, "s". A different result letter
    // gives null.
    EXPECT_STREQ(FindFunctionSignature(133, 'O'), "s");
    EXPECT_EQ(FindFunctionSignature(133, 'F'), nullptr);
    EXPECT_EQ(FindFunctionSignature(133, 'S'), nullptr);
    // The signature is just "F", so the answer is an empty string. It means found without
    // parameters, where null means not found.
    EXPECT_STREQ(FindFunctionSignature(162, 'F'), "");
    EXPECT_STREQ(FindCommandParameters(107), "Og");
    EXPECT_STREQ(FindCommandParameters(223), "");
    EXPECT_EQ(FindCommandParameters(73), nullptr);  // "Add" is a function

    EXPECT_STREQ(GetLexemeName(133), "GetObjectByName");
    EXPECT_STREQ(GetLexemeName(109), "(");
    for (int32_t id : {0, 8, 120, 122, 123, 9999}) EXPECT_STREQ(GetLexemeName(id), "Unknown command") << id;
}

TEST(ScriptVocabulary, LongestWordWinsWithoutRegardToCase) {
    struct Case {
        const char* text;
        int32_t id;
    };
    // Many of these words begin with another entry: stopping at the first fit would read AddLoot
    // as Add, 73 instead of 224. Patrol has no entry of its own and gives 0, although UMPatrol
    // contains it.
    const Case cases[] = {
        {"Add", 73},           {"AddLoot", 224},         {"Sleep", 7},        {"SleepUntil", 222},
        {"SleepUntilIdle", 185}, {"UMPatrol", 40},        {"UMPatrolAddPointLook", 43},
        {"GetObject", 78},     {"GetObjectByName", 133}, {"GetObjectID", 102}, {"For", 107},
        {"ForIf", 108},        {"Run", 65},              {"RunWorldTime", 182}, {"SetPlayer", 54},
        {"SetPlayerAggression", 164}, {"getobjectbyname", 133}, {"GETOBJECTBYNAME", 133},
        {"SLEEP", 7},          {"Patrol", 0},
    };
    for (const Case& c : cases) {
        const LexemeClass lexeme = ClassifyLexeme(c.text);
        EXPECT_EQ(lexeme.tokenId, c.id) << c.text;
        EXPECT_EQ(lexeme.rest, 0u) << c.text;
    }
}

}  // namespace
