#pragma once
// The script holder: compiles script texts into command lists, sections,
// declared scripts and global variables, and keeps them until Clear. Every
// compile adds to what the holder already holds.
//
// Names declared by the holder's first successful compile are stored as
// written; later compiles decorate theirs as "!N!name" (N = the number of
// successful compiles before), so that two later texts may declare the same
// names while the first text's names stay reachable from all of them.
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "script/script_cmd.h"
#include "script/script_errors.h"
#include "script/script_instance.h"
#include "script/script_lexer.h"
#include "script/script_vars.h"
#include "script/script_world.h"

// `n` blanks (none for n <= 0): the indentation of written script text.
std::string ScriptIndent(int32_t n);

// Float to integer as the commands convert: toward zero, or to nearest. Values
// beyond the 32-bit range give its ends, NaN gives 0.
int32_t ScriptTrunc(float value);
int32_t ScriptRound(float value);

// A point light placed by a script, one of the holder's 256 slots; in use while
// it holds a light.
struct ScriptPointLight {
    CObjectRef light;
    int32_t id = 0;
    int32_t removeWhenDone = 0;
    int32_t moving = 0;
    int32_t ticksLeft = 0;
    float step[3] = {};
};

struct ScriptParticleSource {
    CObjectRef effect;
    int32_t id = 0;
    int32_t removeWhenDone = 0;
    int32_t moving = 0;
    int32_t ticksLeft = 0;
    float step[3] = {};
    int32_t lifetime = -1;
};

struct ScriptSoundSource {
    CObjectRef effect;
    int32_t id = 0;
    std::string name;
    float position[3] = {};
    float values[2] = {};
    int32_t randomized = 0;
    float radius = 0.0f;
    int32_t minimumTicks = 0;
    int32_t maximumTicks = 0;
    int32_t countdown = 0;
};

struct ScriptLightning {
    CObjectRef effect;
    int32_t id = 0;
};

// One shape of an area: kind 0 circle (centre, radius squared), 1 rectangle
// (x1, y1, x2, y2).
struct ScriptAreaShape {
    uint8_t kind = 0;
    float values[4] = {};
};

struct CScriptArea {
    int32_t id = 0;
    std::vector<ScriptAreaShape> shapes;
};

// One objective of a quest being built: the building command's id, its text
// and its value.
struct QuestObjective {
    int32_t kind = 0;
    std::string text;
    float value = 0.0f;
};

// The quest description the quest-building commands fill, shared by every
// holder: one quest is built from start to finish within one then-section.
struct ScriptQuestDescription {
    std::string name;
    std::vector<QuestObjective> objectives;
};
ScriptQuestDescription& GetScriptQuestDescription();
// Whether an objective text is one expression: parentheses balanced outside
// texts in quotes, texts closed, no line ends, comments or "#".
bool IsQuestExpression(std::string_view text);
// The script text of the quest: one sub-script per objective waiting for it,
// one completing the quest, and the world script starting the first.
std::string BuildQuestScript(const ScriptQuestDescription& quest);

class CScript {
public:
    CScript();
    ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads a file as text and compiles it with LoadSource (run = 1). An
    // unreadable file gives 0 with code 17 on line 0.
    int32_t LoadFile(const std::filesystem::path& path);
    // Compiles one text into the holder; 1 on success, 0 on failure (the
    // compile result tells why). The text ends at its first NUL; `text` is
    // replaced by its preprocessed form.
    // With run nonzero the text's world script is queued to start.
    int32_t LoadSource(std::string& text, int32_t run);

    // Empties the holder: no lists, scripts, variables or cursors; compile
    // counter 0, text "Unknown error", line 0, disabled.
    void Clear();

    // Compile result of the last compile.
    const std::string& GetErrorText() const { return m_errorText; }
    int32_t GetErrorCode() const { return m_errorCode; }
    int32_t GetErrorLine() const { return m_errorLine; }

    // Compiled storage.
    SSCCmdList* NewCommandList();
    SSCCmdList* NewWorldCommandList();
    // Ids with bit 31 set are world lists; the first list with the id, or null.
    SSCCmdList* FindCommandList(int32_t id) const;
    const std::vector<std::unique_ptr<SSCCmdList>>& GetCommandLists() const { return m_commandLists; }
    const std::vector<std::unique_ptr<SSCCmdList>>& GetWorldCommandLists() const { return m_worldLists; }
    // The compiled lists, then the world lists, each as a count and the lists
    // in their stream form (the command lists of a zone save).
    void WriteCommandLists(CStream& stream) const;
    // Reads what WriteCommandLists wrote into a cleared holder. All lists of a
    // collection are created before any is read, so a loop body saved after
    // the list that holds its loop still resolves. False for damaged data.
    bool ReadCommandLists(CStream& stream);

    // Declared scripts in declaration order; the index is a script's number
    // in compiled calls.
    const std::vector<CScriptInstance>& GetDeclarations() const { return m_declarations; }
    // Index of a declared script by stored name; a decorated name not found
    // is searched again without its decoration. -1 when absent.
    int32_t FindScript(std::string_view name) const;
    // The stored form of a name declared by the current compile.
    std::string DecorateName(std::string_view name) const;

    const CScriptVars& GetGlobals() const { return m_globals; }
    const std::list<CScriptCursor>& GetPendingCursors() const { return m_pendingCursors; }
    // Queues a list to start at the next run with no locals.
    void QueueCommands(SSCCmdList* list);

    int32_t IsEnabled() const { return m_enabled; }

    // --- Run time (script_runtime.cpp) ---------------------------------------
    // The world commands act on; none makes them do nothing. The world
    // outlives the holder: clearing and destroying give effects back to it.
    void SetWorld(IScriptWorld* world) { m_world = world; }
    IScriptWorld* GetWorld() const { return m_world; }
    // One run-time step: pending cursors, running instances and their
    // conditions, dead objects out of the globals, the effect updates.
    void Process();
    // Back to the start of the zone: no instances or cursors, no effects,
    // global values reset, every world script queued again.
    void Restart();
    // Drops objects marked dead from every cursor, instance and the globals.
    void DropDeadObjects();
    // Starts a then-list for an instance: runs it at once, and keeps it
    // pending when it waits.
    void StartCommands(SSCCmdList* list, CScriptInstance& instance);
    // When no loop runs: all temporaries but one, emptied.
    void ReleaseTemporaries();
    const std::list<CScriptInstance>& GetInstances() const { return m_instances; }
    CScriptVars& GetGlobalsForRun() { return m_globals; }
    // The run-time block of a zone save. ReadState expects a cleared holder
    // and answers false for damaged data (the holder is then cleared).
    void WriteState(CStream& stream) const;
    bool ReadState(CStream& stream, int32_t version);

    // Commands run in one Process before the rest of the step is cut off.
    static constexpr int64_t kCommandBudget = 200000;
    // Running instances and pending cursors at most; calls beyond are refused.
    static constexpr size_t kMaxRunning = 10000;

    // Effects and areas (script_effects.cpp).
    const ScriptPointLight& GetPointLight(size_t slot) const { return m_lights[slot]; }
    const std::list<ScriptParticleSource>& GetParticleSources() const { return m_particles; }
    const std::list<ScriptSoundSource>& GetSoundSources() const { return m_sounds; }
    const std::list<ScriptLightning>& GetLightnings() const { return m_lightnings; }
    const std::vector<CScriptArea>& GetAreas() const { return m_areas; }
    // The area with the id, appended empty when absent.
    CScriptArea& FindArea(int32_t id);
    void DeleteArea(int32_t id);
    int32_t IsInArea(int32_t id, float x, float y);

    // The party a member name names: "party::member" names a campaign party
    // unless the party is the one the player's party is stored under; a name
    // without "::" names player p's own. `member` gets the member's name.
    CParty* FindPartyOfName(int32_t player, const std::string& name, std::string& member);
    int32_t GetCompileCounter() const { return m_compileCounter; }

    // Script text of what the holder holds (script_writer.cpp): the global
    // variables, every declared script that has sections, and the first world
    // script. Empties `text` first; changes nothing in the holder.
    void WriteText(std::string& text) const;
    // Drops everything that runs or will run: running instances, pending
    // cursors, the sections of every declaration and all world lists (the
    // next world list gets the first world id again). Declarations, variables, compiled lists, the
    // compile counter and the enabled flag stay.
    void StripBodies();
    // LoadSource without running the world script and without counting the
    // compile: 1 and the counter unchanged on success, 0 on failure.
    int32_t LoadSourceUncounted(std::string& text);

    // Piecewise loading (script_section_loader.cpp): each call compiles one
    // piece from a text that holds only the inside of its list, without the
    // item's keyword and without "#define" lines. Tokens after the piece are
    // an error. 1 on success, 0 on failure; failures with a message set the
    // compile result, which success leaves as it was. The compile counter and
    // the enabled flag never change; names are decorated with the counter's
    // current value.
    //
    // Appends global variables from entries such as "n : float, u : object";
    // a failure adds none.
    int32_t LoadGlobalVarsText(std::string_view text);
    // Declares a script `name` without sections, with the parameter entries of
    // `text`; an existing declaration of the name fails with code 15 on line 0
    // and a failure adds nothing. Tokens after the entries are ignored.
    int32_t DeclareScriptText(std::string_view name, std::string_view text);
    // Adds an empty section to the declaration stored under exactly
    // DecorateName(name) and hands back its two new lists (null on failure).
    // 0 without a message when there is no such declaration.
    int32_t AddSection(std::string_view name, SSCCmdList*& conditions, SSCCmdList*& commands);
    // Compiles a condition list into `list` with the parameters of the script
    // named as for AddSection (0 without a message when absent). What was
    // parsed before an error stays in the list.
    int32_t LoadConditionsText(std::string_view name, SSCCmdList& list, std::string_view text);
    // Compiles a command list into `list`, loop bodies included, with the
    // parameters of the named script as locals, or with no locals when no name
    // is given. What was parsed before an error stays in the list.
    int32_t LoadCommandsText(std::optional<std::string_view> name, SSCCmdList& list, std::string_view text);

private:
    friend struct CScriptCursor;

    // Evaluation (script_eval.cpp): binding, nested calls, and the three
    // result forms of a function.
    void Prepare(SSCCmd& cmd, CScriptVars& locals);
    float CalcFloat(SSCCmd& cmd, CScriptVars& locals);
    CObjectRef* CalcObject(SSCCmd& cmd, CScriptVars& locals);
    CScriptGroup* CalcGroup(SSCCmd& cmd, CScriptVars& locals);
    float CalcLoop(SSCCmd& cmd, CScriptVars& locals);
    CObjectRef* NewTempObject();
    CScriptGroup* NewTempGroup();

    // Dispatch (script_dispatch.cpp). Executes one prepared command; clears
    // `goOn` when the command waits.
    int32_t RunCursor(CScriptCursor& cursor);
    void Execute(CScriptCursor& cursor, SSCCmd& cmd, int32_t& goOn);
    void RunLoop(CScriptCursor& cursor, SSCCmd& cmd);
    void RunBody(CScriptCursor& cursor, SSCCmdList* body);
    void CallScript(SSCCmd& cmd);
    void Assign(SSCCmd& cmd);
    // Command families; false when the id is not one of theirs.
    bool ExecuteUnitCommand(SSCCmd& cmd);
    bool ExecuteWorldCommand(SSCCmd& cmd);
    bool ExecuteEffectCommand(SSCCmd& cmd);
    bool ExecuteQuestCommand(SSCCmd& cmd);
    void UpdateEffects();
    void ClearEffects();
    void RemoveEffectRef(CObjectRef& ref);
    // Spends one command of the tick's budget; false once it is spent.
    bool SpendCommand();

    // Token cursor of one compile (a whole text or one piece).
    struct CompileState {
        std::vector<ScriptToken> tokens;
        size_t cursor = 0;
        bool worldScriptSeen = false;
        SSCCmdList* worldList = nullptr;
    };

    int32_t SetError(int32_t line, int32_t code, const char* format, ...) DM_PRINTF_FORMAT(4, 5);

    // Token cursor of the running compile.
    bool AtEnd() const;
    const ScriptToken* NextToken();  // null after reporting "Unexpected end of file"
    int32_t LastLine() const;
    bool ExpectLexeme(int32_t id);

    bool LoadItem();
    bool LoadDeclarations(CScriptInstance& target, bool decorate);
    bool LoadSections(CScriptInstance& script, std::vector<CScriptSection>& sections);
    bool LoadConditions(SSCCmdList& list, const CScriptVars& locals);
    bool LoadCommands(SSCCmdList& list, const CScriptVars& locals, int32_t depth);
    bool LoadFunction(SSCCmd& cmd, int32_t id, const CScriptVars& locals, std::string_view letters, bool single,
                      bool scriptCall, int32_t depth);
    bool LoadParameter(SSCCmd& cmd, char letter, const ScriptToken& token, const CScriptVars& locals,
                       size_t (&nextSlot)[4], int32_t depth);
    bool LoadAssignOperator(SSCCmd& cmd, const CScriptVars& locals, const ScriptToken& variable, int32_t depth);
    int32_t FindGlobal(int32_t kind, std::string_view name) const;
    int32_t FindCalledScript(std::string_view name) const;

    // Piecewise loading: the declaration stored under exactly
    // DecorateName(name), or -1; and the parse of one piece text, which closes
    // the list, tokenises and runs `parse`. Leftover tokens fail with code 3
    // and `leftover` as the text, or are ignored when `leftover` is null.
    int32_t FindDeclaredExactly(std::string_view name) const;
    template <typename Parse>
    bool ParsePiece(std::string_view text, const char* leftover, Parse&& parse);

    // Write-back helpers. `listForm` writes a variable store one entry a line
    // (global variables); otherwise the entries of `signature` on one line.
    struct TextWriteState;
    void WriteDeclarations(bool listForm, std::string& text, const CScriptVars& vars,
                           const std::string* signature) const;
    void WriteCommandList(int32_t indent, std::string& text, const SSCCmdList& list, const CScriptInstance* script,
                          TextWriteState& state) const;
    void WriteCommand(std::string& text, const SSCCmd& command, const CScriptInstance* script,
                      TextWriteState& state) const;
    // A stored name without its compile decoration.
    static std::string PlainName(std::string_view stored);
    // The global variable lists a store is written as (names only).
    static std::vector<CScriptVars> SplitAtRepeatedNames(const CScriptVars& vars);

    std::vector<std::unique_ptr<SSCCmdList>> m_commandLists;
    std::vector<CScriptInstance> m_declarations;
    CScriptVars m_globals;
    std::list<CScriptCursor> m_pendingCursors;
    std::vector<std::unique_ptr<SSCCmdList>> m_worldLists;
    int32_t m_enabled = 0;
    int32_t m_compileCounter = 0;
    int32_t m_loopDepth = 0;

    // Run-time state.
    IScriptWorld* m_world = nullptr;
    std::list<CScriptInstance> m_instances;
    // Lets every pending cursor forget a kill flag that is about to go.
    void ForgetKillFlag(const int32_t* killed);
    std::list<CObjectRef> m_tempObjects;
    std::list<CScriptGroup> m_tempGroups;
    ScriptPointLight m_lights[256];
    std::list<ScriptParticleSource> m_particles;
    std::list<ScriptSoundSource> m_sounds;
    std::list<ScriptLightning> m_lightnings;
    std::vector<CScriptArea> m_areas;
    int32_t m_firstAutoId = -2;
    int32_t m_secondAutoId = -2;
    int64_t m_budget = kCommandBudget;
    bool m_cutOffReported = false;

    std::string m_errorText;
    int32_t m_errorCode = 0;
    int32_t m_errorLine = 0;

    // Alive only while a text or a piece is parsed.
    CompileState* m_compile = nullptr;
};
