#pragma once
// The readable source of the prints database ("prints.db"), and its printed
// form: one line a record, the records of each table in material order.
//
//   # comment
//   blood "Grass" fair OPACITY LIFETIME FADE wet OPACITY LIFETIME FADE
//   foot "Grass" fair ... wet ... third OPACITY LIFETIME FADE
//   fire "Grass" fair ... wet ...
//
// Opacity is 0 .. 1, lifetime and fade time are ticks of 55 ms; a set left
// out is all zero (no print). Names are quoted, with \" and \\ escapes.
#include <string>

class CPrintsDatabase;

// Fills the database from the text; false with "line N: reason" at the first fault.
bool ReadPrintsSource(const std::string& text, CPrintsDatabase& database, std::string& error);
std::string WritePrintsSource(const CPrintsDatabase& database);
