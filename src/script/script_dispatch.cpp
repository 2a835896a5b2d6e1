// The command dispatcher: runs a cursor's commands, the flow commands
// (waiting, loops, calls, assignment, KillScript), the group and console
// commands, and hands the other families to their handlers.
#include <cstdio>

#include "core/errors.h"
#include "script/script.h"
#include "script/script_args.h"
#include "script/script_vocabulary.h"

using namespace script_args;

int32_t CScriptCursor::Run(CScript& holder) { return holder.RunCursor(*this); }

// Takes one command from the budget, which scripts and loop bodies of a holder share. Returns
// false once it is used up. The flag keeps the warning from being repeated for each command
// refused afterwards.
bool CScript::SpendCommand() {
    if (m_budget > 0) {
        --m_budget;
        return true;
    }
    if (!m_cutOffReported) {
        m_cutOffReported = true;
        const std::string text = "Script cut off: more than " + std::to_string(kCommandBudget) +
                                 " commands in one tick; the rest waits for the next tick";
        TraceWarning("%s\n", text.c_str());
        if (m_world) m_world->Console(text);
    }
    return false;
}

// Returns 0 when the cursor has no command left on entry and 1 otherwise, even if the last command
// has just finished. A list of two quick commands gives 1 on the first tick and 0 on the second.
int32_t CScript::RunCursor(CScriptCursor& cursor) {
    // Counted before any command runs, so the first tick is number 1 for the waiting commands.
    ++cursor.ticks;
    if (!cursor.list || cursor.index < 0 || static_cast<size_t>(cursor.index) >= cursor.list->commands.size()) return 0;
    cursor.locals.DropDeadObjects();
    for (;;) {
        // A tick whose budget is spent leaves the cursor on its command: it
        // goes on from there on the next tick.
        if (!SpendCommand()) return 1;
        SSCCmd& cmd = cursor.list->commands[static_cast<size_t>(cursor.index)];
        // A command that holds the cursor passes through here again on the next tick, so its
        // arguments are prepared anew for each attempt.
        Prepare(cmd, cursor.locals);
        int32_t goOn = 1;
        Execute(cursor, cmd, goOn);
        ReleaseTemporaries();
        // The index is not advanced, so the same command is tried again on the next tick.
        if (!goOn) return 1;
        ++cursor.index;
        if (static_cast<size_t>(cursor.index) >= cursor.list->commands.size()) return 1;
    }
}

// Runs a loop body on the caller's cursor: position and timers are set aside, the body starts at
// its first command, and the saved values are put back. The locals and the killed flag are not
// swapped, so KillScript in a body reaches the surrounding script. The position inside the body is
// dropped afterwards.
void CScript::RunBody(CScriptCursor& cursor, SSCCmdList* body) {
    if (!body) return;
    SSCCmdList* const list = cursor.list;
    const int32_t index = cursor.index;
    const int32_t ticks = cursor.ticks;
    const int32_t sleepStart = cursor.sleepStart;
    cursor.list = body;
    cursor.index = 0;
    cursor.ticks = 0;
    cursor.sleepStart = -1;
    RunCursor(cursor);
    cursor.list = list;
    cursor.index = index;
    cursor.ticks = ticks;
    cursor.sleepStart = sleepStart;
}

void CScript::RunLoop(CScriptCursor& cursor, SSCCmd& cmd) {
    const SSCCmdCall* condition = nullptr;
    if (cmd.id == script_token::kForIf) {
        // Looks for the nested call that supplies the float condition. If the condition is a
        // variable or a number there is none, and the loop goes by the value already in the float
        // slot.
        for (const SSCCmdCall& call : cmd.calls) {
            if (call.kind == 1) {
                condition = &call;
                break;
            }
        }
    }
    CObjectRef* variable = Cell(cmd, 0);
    // The loop walks its own copy: a body may change the group it loops over.
    CScriptGroup members;
    members.Copy(G(cmd, 0));
    ++m_loopDepth;
    // Walks from the last member to the first: a size of 3 gives 2, 1, 0. Comparing before
    // decrementing keeps the unsigned index from wrapping on an empty group.
    for (size_t i = members.GetSize(); i-- > 0;) {
        if (m_budget <= 0) break;
        if (variable) variable->Assign(members.GetObject(i));
        if (cmd.id == script_token::kForIf) {
            if (condition) {
                // The condition has to be worked out again for each member, after the loop
                // variable is set, because it may depend on that variable.
                const float value = CalcFloat(*condition->command, cursor.locals);
                if (!cmd.floats.empty()) cmd.floats[0] = value;
            }
            if (F(cmd, 0) == 0.0f) continue;
        }
        RunBody(cursor, cmd.body);
    }
    --m_loopDepth;
}

// Starts a script by building an instance from its declaration and adding it to the running ones;
// none of its sections run here.
void CScript::CallScript(SSCCmd& cmd) {
    const int32_t index = ScriptTrunc(F(cmd, 0));
    if (index < 0 || static_cast<size_t>(index) >= m_declarations.size())
        ReportFatalError("Script call of an undeclared script %s", S(cmd, 0).c_str());
    // At the limit the call is dropped with a warning, and the calling script goes on.
    if (m_instances.size() >= kMaxRunning) {
        TraceWarning("Script %s not started: %zu scripts already run\n", S(cmd, 0).c_str(), m_instances.size());
        return;
    }
    const CScriptInstance& declaration = m_declarations[static_cast<size_t>(index)];
    CScriptInstance instance;
    instance.name = declaration.name;
    instance.signature = declaration.signature;
    instance.sections = declaration.sections;
    instance.locals = declaration.locals;
    CScriptVars& locals = instance.locals;
    const char* name = instance.name.c_str();
    // One more than the parameters, because slot 0 of the floats holds the script's number. The
    // strings have the same extra slot for the name, whereas objects and groups have none.
    if (cmd.floats.size() != locals.floatValues.size() + 1)
        ReportFatalError("Wrong number of script %s float parameters", name);
    if (cmd.strings.size() != locals.stringValues.size() + 1)
        ReportFatalError("Wrong number of script %s string parameters", name);
    if (cmd.objects.size() != locals.objectValues.size())
        ReportFatalError("Wrong number of script %s object parameters", name);
    if (cmd.groups.size() != locals.groupValues.size())
        ReportFatalError("Wrong number of script %s group parameters", name);
    // For parameters a : float and b : string the floats are the number and a, and the strings are
    // the name and b, hence the shift by one.
    for (size_t i = 0; i < locals.floatValues.size(); ++i) locals.floatValues[i] = cmd.floats[i + 1];
    for (size_t i = 0; i < locals.stringValues.size(); ++i) locals.stringValues[i] = cmd.strings[i + 1];
    for (size_t i = 0; i < locals.objectValues.size(); ++i) locals.objectValues[i].Assign(O(cmd, i));
    for (size_t i = 0; i < locals.groupValues.size(); ++i) locals.groupValues[i].Copy(G(cmd, i));
    instance.killed = 0;
    m_instances.push_front(std::move(instance));
}

// Reads what LoadAssignOperator wrote: floats[0] is the index of the global and floats[1] its kind
// less one. An index outside the array of that kind leaves the globals unchanged.
void CScript::Assign(SSCCmd& cmd) {
    const int32_t index = ScriptTrunc(F(cmd, 0));
    if (index < 0) return;
    const auto i = static_cast<size_t>(index);
    switch (ScriptTrunc(F(cmd, 1))) {
    case 0:
        if (i < m_globals.floatValues.size()) m_globals.floatValues[i] = F(cmd, 2);
        break;
    case 1:
        if (i < m_globals.stringValues.size()) m_globals.stringValues[i] = S(cmd, 0);
        break;
    case 2:
        if (i < m_globals.objectValues.size()) m_globals.objectValues[i].Assign(O(cmd, 0));
        break;
    case 3:
        // Compares addresses, so assigning a group to itself does not call Copy with the same
        // object on both sides.
        if (i < m_globals.groupValues.size() && &m_globals.groupValues[i] != &G(cmd, 0))
            m_globals.groupValues[i].Copy(G(cmd, 0));
        break;
    default:
        break;
    }
}

// The caller sets goOn to 1, and the waiting commands clear it to hold the cursor. Flow and
// console commands are handled here; other ids go to the family handlers in turn until one returns
// true.
void CScript::Execute(CScriptCursor& cursor, SSCCmd& cmd, int32_t& goOn) {
    switch (cmd.id) {
    case 7: {  // Sleep
        // A start of -1 means that no sleep is running. Sleep(2) reached on tick 5 stores 5, holds
        // on ticks 5 and 6, and passes on tick 7, where the mark is cleared for the next Sleep. A
        // count of 0 or less passes at once.
        if (cursor.sleepStart == -1) cursor.sleepStart = cursor.ticks;
        const int32_t n = ScriptRound(F(cmd, 0));
        if (static_cast<int64_t>(cursor.ticks) - cursor.sleepStart >= n) cursor.sleepStart = -1;
        else goOn = 0;
        return;
    }
    case 9:  // WaitSegment
        // Measured from the cursor's first tick and not from reaching the command: WaitSegment(10)
        // met on tick 4 holds until tick 10, and met on tick 12 it does not wait.
        if (cursor.ticks < ScriptRound(F(cmd, 0))) goOn = 0;
        return;
    case 222:  // SleepUntil
        if (F(cmd, 0) == 0.0f) goOn = 0;
        return;
    case 185: {  // SleepUntilIdle
        CGameObject* unit = O(cmd, 0);
        // Holds only while the unit exists, has its server part and has an order mode other than
        // 0, so a missing unit does not block the script.
        if (IsUnit(unit) && m_world && m_world->HasServerPart(unit) && m_world->GetOrderMode(unit) != 0) goOn = 0;
        return;
    }
    case script_token::kFor:
    case script_token::kForIf: RunLoop(cursor, cmd); return;
    case script_token::kScriptCall: CallScript(cmd); return;
    case script_token::kAssignment: Assign(cmd); return;
    case 121:  // KillScript
        // The command sets a flag of the running script through the cursor. goOn stays 1, so the
        // cursor carries on with the next command of its list.
        if (!cursor.killed) ReportFatalError("KillScript command not allowed here");
        *cursor.killed = 1;
        return;
    case 34:
        if (!cmd.groups.empty() && cmd.groups[0]) cmd.groups[0]->Add(O(cmd, 0));
        return;
    case 35:
        if (!cmd.groups.empty() && cmd.groups[0] && O(cmd, 0)) cmd.groups[0]->Remove(O(cmd, 0));
        return;
    case 125: {
        char text[64];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(F(cmd, 0)));
        if (m_world) m_world->Console(text);
        return;
    }
    case 126:
        if (m_world) m_world->Console(S(cmd, 0));
        return;
    default:
        break;
    }
    if (cmd.id < 2 || cmd.id > 232) return;
    if (ExecuteUnitCommand(cmd) || ExecuteWorldCommand(cmd) || ExecuteEffectCommand(cmd) || ExecuteQuestCommand(cmd))
        return;
}
