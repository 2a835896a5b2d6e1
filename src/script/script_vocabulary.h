#pragma once
// The vocabulary of the script language: punctuation, keywords, every command
// and every function with its token id and typed parameter letters. Scripts
// written for the game compile only against this exact table, so names, ids,
// letters and the order of the entries are fixed.
//
// Letters: parameters "f" float, "s" string, "o" object, "g" group, "O" loop
// variable (a global object variable the command or function assigns member by
// member); the first letter of a function signature is its result: "F" float,
// "O" object, "G" group ("S" is accepted by the lookup, no function has it).
#include <cstdint>
#include <span>
#include <string_view>

struct ScriptVocabularyEntry {
    const char* name;               // null only in the terminating entry
    int32_t tokenId;
    const char* functionSignature;  // functions: result letter then parameter letters
    const char* commandParameters;  // commands: parameter letters, possibly empty
};

// Token ids the language uses beside the table's own.
namespace script_token {
inline constexpr int32_t kName = 0;          // a lexeme that matches nothing
inline constexpr int32_t kScriptCall = 8;    // a call of a declared script
inline constexpr int32_t kOpen = 109;        // "("
inline constexpr int32_t kClose = 110;       // ")"
inline constexpr int32_t kIf = 111;
inline constexpr int32_t kThen = 112;
inline constexpr int32_t kComma = 113;       // ","
inline constexpr int32_t kAssign = 114;      // "="
inline constexpr int32_t kColon = 115;       // ":"
inline constexpr int32_t kWorldScript = 116;
inline constexpr int32_t kScript = 117;
inline constexpr int32_t kDeclareScript = 118;
inline constexpr int32_t kGlobalVars = 119;
inline constexpr int32_t kAssignment = 120;  // an assignment to a global variable
inline constexpr int32_t kNumber = 122;
inline constexpr int32_t kString = 123;
inline constexpr int32_t kFor = 107;
inline constexpr int32_t kForIf = 108;
}  // namespace script_token

// The whole table including its terminating entry (name null) at the end.
std::span<const ScriptVocabularyEntry> GetScriptVocabulary();

// Command by id: the parameter letters of the first entry with that id that is
// a command, or null.
const char* FindCommandParameters(int32_t id);

// Function by id and result kind ('F', 'S', 'O' or 'G'): the parameter letters
// (the signature after its result letter) of the first entry with that id whose
// result letter matches, or null.
const char* FindFunctionSignature(int32_t id, char resultKind);

// The name of the first entry with that id, or "Unknown command".
const char* GetLexemeName(int32_t id);

// The longest vocabulary name that equals the start of `text` without regard to
// case (equally long matches: the later entry wins). Returns its token id and
// length, or id 0 and length 0 when nothing matches.
struct VocabularyMatch {
    int32_t tokenId;
    size_t length;
};
VocabularyMatch MatchVocabularyWord(std::string_view text);
