#pragma once
// Screen texts: every text a screen shows is looked up by key among the
// interface's named texts ("string " + key); a key without a text shows the
// key itself.
#include <string>

class CInterface3D;

std::string LookUpText(CInterface3D* owner, const std::string& key);
// The first text of a named entry ("zone " + name, "tip ..."), up to its
// first "#" with the line ends at its end removed; empty when there is none.
std::string LookUpEntry(CInterface3D* owner, const std::string& name);
// The first line of a named entry ("perk " + name, "pers " + name), or the
// fallback when there is none.
std::string LookUpEntryLine(CInterface3D* owner, const std::string& name, const std::string& fallback);
