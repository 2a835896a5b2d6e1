#pragma once
// A variable store of the script language: for each of the four value kinds a
// value array and a name array of equal length. The holder keeps one for its
// global variables; every declared script keeps one for its parameters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "world/object_ref.h"
#include "script/script_group.h"

class CStream;
class IScriptWorld;

// Value kinds, numbered as wherever a kind is stored.
namespace script_kind {
inline constexpr int32_t kFloat = 1;
inline constexpr int32_t kString = 2;
inline constexpr int32_t kObject = 3;
inline constexpr int32_t kGroup = 4;
}  // namespace script_kind

class CScriptVars {
public:
    std::vector<float> floatValues;
    std::vector<std::string> floatNames;
    std::vector<std::string> stringValues;
    std::vector<std::string> stringNames;
    std::vector<CObjectRef> objectValues;
    std::vector<std::string> objectNames;
    std::vector<CScriptGroup> groupValues;
    std::vector<std::string> groupNames;

    // Kind and index of a variable: float, string, object and group names are
    // searched in that order, exact and case-sensitive. Absent: -1 and kind 4.
    int32_t FindName(std::string_view name, int32_t& kind) const;
    bool HasName(std::string_view name) const;
    // Index of the first variable of one kind with that name, or -1.
    int32_t FindInKind(int32_t kind, std::string_view name) const;
    // Appends a variable of a kind (1..4) with its default value.
    void Declare(int32_t kind, std::string name);
    // Appends, kind by kind, all values and names of `other` after ours;
    // nothing is merged or checked for duplicates.
    void Append(const CScriptVars& other);
    // Floats 0, strings empty, cells and groups emptied; names stay.
    void ResetValues();
    // Removes every variable.
    void Clear();
    // Empties cells whose object is marked dead and drops dead or empty
    // members of every group.
    void DropDeadObjects();

    // Stream form: per kind a count, then values and names; object cells and
    // group members as keys (-1 for none).
    void Write(CStream& stream) const;
    // Replaces the store by what Write wrote; keys are resolved through the
    // world (none without one). False for data that cannot be a store.
    bool Read(CStream& stream, IScriptWorld* world);
};
