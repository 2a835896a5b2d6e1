/*
 * Keeps script variables in parallel value and name arrays, one pair per kind, so the index a name
 * lookup returns is also the place of the value. Declare and Append grow both arrays of a kind in
 * step, while ResetValues and DropDeadObjects change values without moving them, so indexes held
 * elsewhere stay valid. Write and Read pass the kinds through a stream in the order float, string,
 * object, group, and must agree field by field because the stream carries only counts and no
 * markers.
 */
#include "script/script_vars.h"

#include <algorithm>

#include "core/stream.h"
#include "script/script_world.h"

namespace {

// With duplicate names the first one wins: in "a", "b", "a" a search for "a" gives 0, and the
// third entry is never found by name.
int32_t IndexOf(const std::vector<std::string>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

// `from` must be a different vector from `to`, because vector insert does not accept a range taken
// from the vector it grows.
template <typename T>
void AppendAll(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// A name declared both as float and as string resolves to the float, since the lower kind is tried
// first. Test the returned index for absence, not `kind`, which is also 4 for a group that was
// found.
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

// The new variable gets the old size of its kind's arrays as its index. A duplicate name is added
// all the same but stays hidden behind the earlier one in lookups, and an unknown kind adds
// nothing.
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

// Our own indexes stay as they were, and those of `other` shift by our old size of that kind: with
// three floats here, its float 1 becomes float 4. Current values are copied, not defaults.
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

void CScriptVars::DropDeadObjects() {
    for (CObjectRef& cell : objectValues) cell.DropIfDead();
    for (CScriptGroup& group : groupValues) group.DropDead();
}

namespace {

// Names longer than this are not variable names a compile makes.
constexpr int32_t kMaxStoredText = 65535;

// `elementBytes` must not be 0, as it is the divisor. With 23 bytes left and 5 per variable, a
// count of 4 passes and 5 fails.
bool ReadVarCount(CStream& stream, int32_t elementBytes, int32_t& count) {
    count = stream.ReadInt32();
    return stream.IsGood() && count >= 0 && count <= stream.GetRemaining() / elementBytes;
}

}  // namespace

void CScriptVars::Write(CStream& stream) const {
    // A value without a matching name gets an empty one, so the stream still holds a name after
    // each value, as Read expects.
    auto name = [](const std::vector<std::string>& names, size_t i) -> std::string_view {
        return i < names.size() ? std::string_view(names[i]) : std::string_view();
    };
    stream.WriteInt32(static_cast<int32_t>(floatValues.size()));
    for (size_t i = 0; i < floatValues.size(); ++i) {
        stream.WriteFloat(floatValues[i]);
        stream.WriteSz(name(floatNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(stringValues.size()));
    for (size_t i = 0; i < stringValues.size(); ++i) {
        stream.WriteSz(stringValues[i]);
        stream.WriteSz(name(stringNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(objectValues.size()));
    for (size_t i = 0; i < objectValues.size(); ++i) {
        objectValues[i].Write(stream);
        stream.WriteSz(name(objectNames, i));
    }
    stream.WriteInt32(static_cast<int32_t>(groupValues.size()));
    for (size_t i = 0; i < groupValues.size(); ++i) {
        groupValues[i].Write(stream);
        stream.WriteSz(name(groupNames, i));
    }
}

// The old contents go first, so a failed read leaves a partly filled store and not the previous
// one.
bool CScriptVars::Read(CStream& stream, IScriptWorld* world) {
    Clear();
    int32_t count = 0;
    // The smallest float variable is 4 bytes of value plus the 1 byte that ends an empty name.
    if (!ReadVarCount(stream, 5, count)) return false;
    floatValues.resize(static_cast<size_t>(count));
    floatNames.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        floatValues[static_cast<size_t>(i)] = stream.ReadFloat();
        if (!stream.ReadSz(floatNames[static_cast<size_t>(i)], kMaxStoredText)) return false;
    }
    // Two empty strings, value and name, take one byte each.
    if (!ReadVarCount(stream, 2, count)) return false;
    stringValues.resize(static_cast<size_t>(count));
    stringNames.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!stream.ReadSz(stringValues[static_cast<size_t>(i)], kMaxStoredText)) return false;
        if (!stream.ReadSz(stringNames[static_cast<size_t>(i)], kMaxStoredText)) return false;
    }
    if (!ReadVarCount(stream, 5, count)) return false;
    objectValues.resize(static_cast<size_t>(count));
    objectNames.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The key is read even without a world, because skipping it would make the next name start
        // at the wrong byte.
        const int32_t key = stream.ReadInt32();
        objectValues[static_cast<size_t>(i)].Assign(key == -1 || !world ? nullptr : world->GetObjectByKey(key));
        if (!stream.ReadSz(objectNames[static_cast<size_t>(i)], kMaxStoredText)) return false;
    }
    if (!ReadVarCount(stream, 5, count)) return false;
    groupValues.resize(static_cast<size_t>(count));
    groupNames.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!groupValues[static_cast<size_t>(i)].Read(stream, world)) return false;
        if (!stream.ReadSz(groupNames[static_cast<size_t>(i)], kMaxStoredText)) return false;
    }
    // ReadFloat and ReadInt32 hand back only a value, so a failed read among them has to be caught
    // from the stream's state.
    return stream.IsGood();
}
