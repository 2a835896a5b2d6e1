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
class CScriptGroup;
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
};

// An ordered array of compiled commands and its id in the holder: 1, 2, 3 ...
// for compiled lists, the same numbers with bit 31 set for world lists.
struct SSCCmdList {
    int32_t id = 0;
    std::vector<SSCCmd> commands;
};

// A section of a script: its condition list and its then-list, both owned by
// the holder's compiled lists.
struct CScriptSection {
    SSCCmdList* conditions = nullptr;
    SSCCmdList* commands = nullptr;
};
