#pragma once
// A declared script (and, at run time, a running instance of one): its stored
// name, one type letter per parameter, its if/then sections and its locals,
// which hold the declared parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_cmd.h"
#include "script/script_vars.h"

class CScript;

struct CScriptInstance {
    int32_t killed = 0;
    std::string name;
    std::string signature;
    std::vector<CScriptSection> sections;
    CScriptVars locals;
};

// A cursor that runs one command list: the list, the next command's index,
// its tick counter and sleep start, the killed flag of the instance that
// started it (none for world scripts) and its own copy of the locals.
struct CScriptCursor {
    SSCCmdList* list = nullptr;
    int32_t index = 0;
    int32_t ticks = 0;
    int32_t sleepStart = -1;
    int32_t* killed = nullptr;
    CScriptVars locals;

    // Runs commands from the current one until one waits or the list ends:
    // 0 when the list had already ended, else 1.
    int32_t Run(CScript& holder);
};
