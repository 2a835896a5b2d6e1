#pragma once
// The readable source of the acknowledgements database ("acks.db"), and its
// printed form:
//
//   # comment
//   acks "Walking Hero"         the lines of a unit prototype
//     line KIND CHANCE "SOUND" "TEXT" "NAME"
//     line 41 CHANCE "SOUND" "TEXT" "NAME" MASK
//   alerts "hound"              the cries of a prototype or a model (46 .. 50)
//     line 46 CHANCE "SOUND" "TEXT" "NAME"
//   extras "Walking Hero"       the lines of kinds 44 and 45
//     line 44 CHANCE "SOUND" "TEXT" "NAME"
//
// Under "acks" a line's kind is one with a list (0 .. 21, 28 .. 36, 39, 40),
// 41 for a random remark (with the situation mask it may be said in) or 42
// for a named line (scripts' "say" and "say_block"). Lines keep their order
// within a kind. Texts are quoted, with \" and \\ escapes; numbers are decimal
// or 0x hexadecimal.
#include <string>

class CAckDatabase;

// Fills the database from the text; false with "line N: reason" at the first fault.
bool ReadAcksSource(const std::string& text, CAckDatabase& database, std::string& error);
// The database in the source form, records and lines in their stored order.
std::string WriteAcksSource(CAckDatabase& database);
