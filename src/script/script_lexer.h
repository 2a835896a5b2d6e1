#pragma once
// The front of the script compiler: reading a script file, the "#define"
// preprocessor, the tokeniser and the classification of lexemes.
//
// Their odd rules are part of the language and scripts depend on them:
// vocabulary words are found without word boundaries ("Address" is "Add" and
// "ress"), a run of characters is cut to 255, comment markers count only at the
// start of a run, and "#define" replaces substrings anywhere in a line.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One token of a compile: its text (at most 255 characters) and the 1-based
// line on which it begins.
struct ScriptToken {
    std::string text;
    int32_t line = 0;
};

// A preprocessor definition of one compile.
struct ScriptDefine {
    std::string name;
    std::string replacement;
};

// The first failure of a front-end step; code 0 means none.
struct ScriptFrontEndError {
    int32_t code = 0;
    int32_t line = 0;
    std::string text;
};

// Longest text a run keeps; the rest of a longer run is skipped.
inline constexpr size_t kMaxTokenLength = 255;

// Classifies the lexeme at the start of `text`: a number (id 122), a string
// (123), a vocabulary word (its id) or a plain name (0). Returns the id and the
// number of characters that follow the lexeme.
struct LexemeClass {
    int32_t tokenId;
    size_t rest;
};
LexemeClass ClassifyLexeme(std::string_view text);

// Token id of a whole token text.
inline int32_t TokenIdOf(std::string_view text) {
    return ClassifyLexeme(text).tokenId;
}

// The value of a number lexeme: the decimal conversion of its text; an empty or
// sign-only number is 0.
float NumberLexemeValue(std::string_view text);

// Reads a script file as text: CR LF pairs become LF, as the game's text-mode
// reads did. False when the file cannot be opened or read.
bool ReadScriptTextFile(const std::filesystem::path& path, std::string& text);

// Runs the "#define" lines of `text` and substitutes their names in every later
// line; returns the new text with the same line numbering. A definition that
// keeps finding its own name in what it produced stops the preprocessing with
// an error instead of growing the line forever.
bool PreprocessScript(const std::string& text, std::string& out, ScriptFrontEndError& error);

// Cuts preprocessed text into tokens. Fails only on an unterminated block
// comment.
bool TokenizeScript(std::string_view text, std::vector<ScriptToken>& tokens, ScriptFrontEndError& error);
