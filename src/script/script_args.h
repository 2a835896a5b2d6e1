#pragma once
// Reading the evaluated parameters of a command or function. A compiled record
// read from a save may carry fewer slots than its id uses: missing floats read
// 0, texts empty, objects none and groups empty, so such a record does nothing
// harmful.
#include <string>

#include "script/script_cmd.h"
#include "script/script_group.h"

namespace script_args {

inline constexpr int32_t kUnitClassId = 80;
inline constexpr int32_t kLeverClassId = 93;

inline float F(const SSCCmd& cmd, size_t i) { return i < cmd.floats.size() ? cmd.floats[i] : 0.0f; }

inline const std::string& S(const SSCCmd& cmd, size_t i) {
    static const std::string empty;
    return i < cmd.strings.size() ? cmd.strings[i] : empty;
}

inline CObjectRef* Cell(const SSCCmd& cmd, size_t i) { return i < cmd.objects.size() ? cmd.objects[i] : nullptr; }

inline CGameObject* O(const SSCCmd& cmd, size_t i) {
    const CObjectRef* cell = Cell(cmd, i);
    return cell ? cell->Get() : nullptr;
}

inline const CScriptGroup& G(const SSCCmd& cmd, size_t i) {
    static const CScriptGroup empty;
    return i < cmd.groups.size() && cmd.groups[i] ? *cmd.groups[i] : empty;
}

inline bool IsUnit(const CGameObject* object) { return object && object->GetClassId() == kUnitClassId; }
inline bool IsLever(const CGameObject* object) { return object && object->GetClassId() == kLeverClassId; }

}  // namespace script_args
