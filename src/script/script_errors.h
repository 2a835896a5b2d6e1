#pragma once
// Compile result codes of the script compiler. A compile stops at its first
// error and leaves code, text and line in the holder.
#include <cstdint>

namespace script_error {
inline constexpr int32_t kNone = 0;                  // "No errors found"
inline constexpr int32_t kEndOfFile = 1;             // tokens end inside an item; open block comment
inline constexpr int32_t kWrongLexeme = 2;
inline constexpr int32_t kUnexpected = 3;
inline constexpr int32_t kExpected = 4;
inline constexpr int32_t kNotEnoughParameters = 5;
inline constexpr int32_t kTooMuchParameters = 6;
inline constexpr int32_t kParameterType = 7;
inline constexpr int32_t kLoopCounter = 8;
inline constexpr int32_t kFloatFunction = 9;
inline constexpr int32_t kIfSection = 10;
inline constexpr int32_t kNoCondition = 11;
inline constexpr int32_t kUnknownType = 12;
inline constexpr int32_t kDuplicateVariable = 13;
inline constexpr int32_t kSecondWorldScript = 14;
inline constexpr int32_t kDuplicateScript = 15;
inline constexpr int32_t kMultipleDeclaration = 16;
inline constexpr int32_t kUnreadableFile = 17;
// Beyond the game's own codes: inputs that used to hang or overflow the stack.
inline constexpr int32_t kEndlessDefine = 18;        // a definition that keeps producing its own name
inline constexpr int32_t kNestingTooDeep = 19;       // calls or loop bodies nested beyond kMaxScriptNesting
}  // namespace script_error

// Deepest nesting of function calls and loop bodies a compile or a stored
// command accepts; far beyond anything written by hand.
inline constexpr int32_t kMaxScriptNesting = 200;
