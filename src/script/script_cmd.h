#pragma once
// Compiled script records: one SSCCmd per compiled command or function call,
// with its constants, its parameter bindings and its nested calls, and the
// command list SSCCmdList that holds them.
//
// Constants live in the float and string slots. A slot filled by a binding or
// a call is overwritten every time the command runs. Object and group slots
// are plain pointers to variable cells or temporaries, never references of
// their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CObjectRef;
class CScript;
class CScriptGroup;
class CStream;
struct SSCCmd;
struct SSCCmdList;

// A parameter slot filled from a variable store: kind 1..4, the slot index in
// this command's array of that kind, the variable's index in the store.
struct SSCCmdBinding {
    int32_t kind = 0;
    int32_t slot = 0;
    int32_t source = 0;

    bool operator==(const SSCCmdBinding&) const = default;
};

// A parameter slot filled by a nested function call, which the element owns.
struct SSCCmdCall {
    int32_t kind = 0;
    int32_t slot = 0;
    std::unique_ptr<SSCCmd> command;  // never null

    SSCCmdCall();
    SSCCmdCall(int32_t callKind, int32_t callSlot);
    ~SSCCmdCall();
    // Copies deep-copy the nested record, recursively.
    SSCCmdCall(const SSCCmdCall& other);
    SSCCmdCall& operator=(const SSCCmdCall& other);
    SSCCmdCall(SSCCmdCall&&) noexcept;
    SSCCmdCall& operator=(SSCCmdCall&&) noexcept;
};

struct SSCCmd {
    int32_t id = 0;
    std::vector<float> floats;
    std::vector<std::string> strings;
    std::vector<CObjectRef*> objects;
    std::vector<CScriptGroup*> groups;
    std::vector<SSCCmdBinding> localBindings;
    std::vector<SSCCmdBinding> globalBindings;
    std::vector<SSCCmdCall> calls;
    // Body of For and ForIf; the list belongs to the holder, so copies share it.
    SSCCmdList* body = nullptr;

    // Back to the fresh state: id 0, every array empty, no body.
    void Reset();

    // Stream form: id; float count and floats; string count and zero-ended
    // strings; object and group slot counts (slots are filled at run time);
    // local and global bindings as three int32 each; calls as kind, slot and
    // the nested command in this form; the body list's id or -1.
    void Write(CStream& stream) const;
    // Reads the stream form, rebuilding empty object and group slots and
    // resolving the body id among the holder's lists (none when no list has
    // it). Counts are checked against the bytes left before anything is sized;
    // false for data that cannot be a command.
    bool Read(CStream& stream, const CScript& holder);

private:
    bool ReadNested(CStream& stream, const CScript& holder, int32_t depth);
};

// An ordered array of compiled commands and its id in the holder: 1, 2, 3 ...
// for compiled lists, the same numbers with bit 31 set for world lists.
struct SSCCmdList {
    int32_t id = 0;
    std::vector<SSCCmd> commands;

    // Stream form: id, command count, then each command.
    void Write(CStream& stream) const;
    // Replaces id and commands by those read.
    bool Read(CStream& stream, const CScript& holder);
};

// A section of a script: its condition list and its then-list, both owned by
// the holder's compiled lists.
struct CScriptSection {
    SSCCmdList* conditions = nullptr;
    SSCCmdList* commands = nullptr;
};
