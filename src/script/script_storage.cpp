// Stream forms of compiled command lists and commands.
#include <algorithm>

#include "core/stream.h"
#include "script/script.h"

namespace {

// Smallest stream forms, used to bound counts by the bytes that remain.
constexpr int32_t kMinCommandBytes = 9 * 4;        // id, seven counts, body id
// A call stores its kind and slot ahead of its nested command, so the smallest one takes 8 + 36 =
// 44 bytes.
constexpr int32_t kMinCallBytes = 2 * 4 + kMinCommandBytes;
constexpr int32_t kBindingBytes = 3 * 4;
constexpr int32_t kMinListBytes = 2 * 4;
// No command has more parameters than this; object and group slots have no
// bytes of their own to bound them by.
constexpr int32_t kMaxPointerSlots = 64;

// Reads a count that must be at least 0, at most `limit` and, with each
// element taking at least `elementBytes`, fit in what remains.
bool ReadCount(CStream& stream, int32_t elementBytes, int32_t limit, int32_t& count) {
    count = stream.ReadInt32();
    if (!stream.IsGood() || count < 0 || count > limit) return false;
    // Dividing the remaining bytes avoids a product that a huge count could overflow: with 100
    // bytes left and 12 per element, 8 passes and 9 fails. An element size of 0 skips this test
    // and leaves `limit` as the only upper bound.
    return elementBytes == 0 || count <= stream.GetRemaining() / elementBytes;
}

void WriteBindings(CStream& stream, const std::vector<SSCCmdBinding>& bindings) {
    stream.WriteInt32(static_cast<int32_t>(bindings.size()));
    for (const SSCCmdBinding& binding : bindings) {
        stream.WriteInt32(binding.kind);
        stream.WriteInt32(binding.slot);
        stream.WriteInt32(binding.source);
    }
}

bool ReadBindings(CStream& stream, std::vector<SSCCmdBinding>& bindings) {
    int32_t count = 0;
    if (!ReadCount(stream, kBindingBytes, INT32_MAX, count)) return false;
    // The count was checked against the remaining bytes first, so a damaged one cannot ask for a
    // huge allocation here.
    bindings.resize(static_cast<size_t>(count));
    for (SSCCmdBinding& binding : bindings) {
        binding.kind = stream.ReadInt32();
        binding.slot = stream.ReadInt32();
        binding.source = stream.ReadInt32();
    }
    return stream.IsGood();
}

}  // namespace

// The field order must stay the same as in ReadNested, as nothing in the stream marks the fields.
// A command with two floats and nothing else takes 36 + 8 = 44 bytes.
void SSCCmd::Write(CStream& stream) const {
    stream.WriteInt32(id);
    stream.WriteInt32(static_cast<int32_t>(floats.size()));
    for (const float value : floats) stream.WriteFloat(value);
    stream.WriteInt32(static_cast<int32_t>(strings.size()));
    for (const std::string& text : strings) stream.WriteSz(text);
    // Only the numbers of object and group slots are stored, not what they point at; reading makes
    // that many null slots.
    stream.WriteInt32(static_cast<int32_t>(objects.size()));
    stream.WriteInt32(static_cast<int32_t>(groups.size()));
    WriteBindings(stream, localBindings);
    WriteBindings(stream, globalBindings);
    stream.WriteInt32(static_cast<int32_t>(calls.size()));
    for (const SSCCmdCall& call : calls) {
        stream.WriteInt32(call.kind);
        stream.WriteInt32(call.slot);
        // The nested command is written inline by recursion, so `command` must not be null.
        call.command->Write(stream);
    }
    stream.WriteInt32(body != nullptr ? body->id : -1);
}

bool SSCCmd::Read(CStream& stream, const CScript& holder) {
    return ReadNested(stream, holder, 0);
}

// Restores a command and, by recursion, the commands of its calls; `depth` is 0 for the outermost.
// Fields are filled as they are read, so a false result leaves the command partly restored.
bool SSCCmd::ReadNested(CStream& stream, const CScript& holder, int32_t depth) {
    Reset();
    id = stream.ReadInt32();

    int32_t count = 0;
    if (!ReadCount(stream, 4, INT32_MAX, count)) return false;
    floats.resize(static_cast<size_t>(count));
    for (float& value : floats) value = stream.ReadFloat();

    if (!ReadCount(stream, 1, INT32_MAX, count)) return false;
    strings.resize(static_cast<size_t>(count));
    for (std::string& text : strings) {
        if (!stream.ReadSz(text, stream.GetRemaining())) return false;
    }

    if (!ReadCount(stream, 0, kMaxPointerSlots, count)) return false;
    objects.assign(static_cast<size_t>(count), nullptr);
    if (!ReadCount(stream, 0, kMaxPointerSlots, count)) return false;
    groups.assign(static_cast<size_t>(count), nullptr);

    if (!ReadBindings(stream, localBindings) || !ReadBindings(stream, globalBindings)) return false;

    if (!ReadCount(stream, kMinCallBytes, INT32_MAX, count)) return false;
    // A command at the nesting limit is still accepted if it has no calls, which bounds the
    // recursion whatever the stream holds.
    if (count > 0 && depth >= kMaxScriptNesting) return false;
    calls.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t kind = stream.ReadInt32();
        const int32_t slot = stream.ReadInt32();
        SSCCmdCall call(kind, slot);
        if (!call.command->ReadNested(stream, holder, depth + 1)) return false;
        // Added only once its command is complete, so a failure leaves no half-read call in
        // `calls`.
        calls.push_back(std::move(call));
    }

    const int32_t bodyId = stream.ReadInt32();
    if (!stream.IsGood()) return false;
    // The body comes back through a lookup by id in the holder, so its list has to exist there by
    // now; ReadCommandLists creates the lists before it reads their commands.
    body = bodyId == -1 ? nullptr : holder.FindCommandList(bodyId);
    return true;
}

void SSCCmdList::Write(CStream& stream) const {
    stream.WriteInt32(id);
    stream.WriteInt32(static_cast<int32_t>(commands.size()));
    for (const SSCCmd& command : commands) command.Write(stream);
}

bool SSCCmdList::Read(CStream& stream, const CScript& holder) {
    id = stream.ReadInt32();
    int32_t count = 0;
    if (!ReadCount(stream, kMinCommandBytes, INT32_MAX, count)) return false;
    commands.assign(static_cast<size_t>(count), SSCCmd());
    for (SSCCmd& command : commands) {
        if (!command.Read(stream, holder)) return false;
    }
    return true;
}

void CScript::WriteCommandLists(CStream& stream) const {
    // ReadCommandLists walks the two sets in this same order; swapping them here alone would load
    // lists into the wrong set.
    for (const auto* lists : {&m_commandLists, &m_worldLists}) {
        stream.WriteInt32(static_cast<int32_t>(lists->size()));
        for (const auto& list : *lists) list->Write(stream);
    }
}

bool CScript::ReadCommandLists(CStream& stream) {
    for (auto* lists : {&m_commandLists, &m_worldLists}) {
        int32_t count = 0;
        if (!ReadCount(stream, kMinListBytes, INT32_MAX, count)) return false;
        // Lists already in the holder stay as they are: reading starts at the first one added by
        // the loop below.
        const size_t first = lists->size();
        for (int32_t i = 0; i < count; ++i) {
            if (lists == &m_commandLists) {
                NewCommandList();
            } else {
                NewWorldCommandList();
            }
        }
        for (size_t i = first; i < lists->size(); ++i) {
            if (!(*lists)[i]->Read(stream, *this)) return false;
        }
    }
    return true;
}
