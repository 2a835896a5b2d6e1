#include "script/script_vars.h"

#include <algorithm>

namespace {

int32_t IndexOf(const std::vector<std::string>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

template <typename T>
void AppendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

int32_t CScriptVars::FindName(std::string_view name, int32_t& kind) const {
    for (int32_t k = script_kind::kFloat; k <= script_kind::kGroup; ++k) {
        const int32_t index = FindInKind(k, name);
        if (index >= 0) {
            kind = k;
            return index;
        }
    }
    kind = script_kind::kGroup;
    return -1;
}

bool CScriptVars::HasName(std::string_view name) const {
    int32_t kind = 0;
    return FindName(name, kind) >= 0;
}

int32_t CScriptVars::FindInKind(int32_t kind, std::string_view name) const {
    switch (kind) {
        case script_kind::kFloat: return IndexOf(floatNames, name);
        case script_kind::kString: return IndexOf(stringNames, name);
        case script_kind::kObject: return IndexOf(objectNames, name);
        case script_kind::kGroup: return IndexOf(groupNames, name);
        default: return -1;
    }
}

void CScriptVars::Declare(int32_t kind, std::string name) {
    switch (kind) {
        case script_kind::kFloat:
            floatValues.push_back(0.0f);
            floatNames.push_back(std::move(name));
            break;
        case script_kind::kString:
            stringValues.emplace_back();
            stringNames.push_back(std::move(name));
            break;
        case script_kind::kObject:
            objectValues.emplace_back();
            objectNames.push_back(std::move(name));
            break;
        case script_kind::kGroup:
            groupValues.emplace_back();
            groupNames.push_back(std::move(name));
            break;
        default:
            break;
    }
}

void CScriptVars::Append(const CScriptVars& other) {
    AppendAll(floatValues, other.floatValues);
    AppendAll(floatNames, other.floatNames);
    AppendAll(stringValues, other.stringValues);
    AppendAll(stringNames, other.stringNames);
    AppendAll(objectValues, other.objectValues);
    AppendAll(objectNames, other.objectNames);
    AppendAll(groupValues, other.groupValues);
    AppendAll(groupNames, other.groupNames);
}

void CScriptVars::ResetValues() {
    std::fill(floatValues.begin(), floatValues.end(), 0.0f);
    for (std::string& value : stringValues) value.clear();
    for (CObjectRef& cell : objectValues) cell = CObjectRef();
    for (CScriptGroup& group : groupValues) group.RemoveAll();
}

void CScriptVars::Clear() {
    *this = CScriptVars();
}
