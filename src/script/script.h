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

// `n` blanks (none for n <= 0): the indentation of written script text.
std::string ScriptIndent(int32_t n);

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
    int32_t GetCompileCounter() const { return m_compileCounter; }

    // Script text of what the holder holds (script_writer.cpp): the global
    // variables, every declared script that has sections, and the first world
    // script. Empties `text` first; changes nothing in the holder.
    void WriteText(std::string& text) const;
    // Drops everything that runs or will run: pending cursors, the sections of
    // every declaration and all world lists (the next world list gets the
    // first world id again). Declarations, variables, compiled lists, the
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
    struct WriteState;
    void WriteDeclarations(bool listForm, std::string& text, const CScriptVars& vars,
                           const std::string* signature) const;
    void WriteCommandList(int32_t indent, std::string& text, const SSCCmdList& list, const CScriptInstance* script,
                          WriteState& state) const;
    void WriteCommand(std::string& text, const SSCCmd& command, const CScriptInstance* script,
                      WriteState& state) const;
    // A stored name without its compile decoration.
    static std::string PlainName(std::string_view stored);

    std::vector<std::unique_ptr<SSCCmdList>> m_commandLists;
    std::vector<CScriptInstance> m_declarations;
    CScriptVars m_globals;
    std::list<CScriptCursor> m_pendingCursors;
    std::vector<std::unique_ptr<SSCCmdList>> m_worldLists;
    int32_t m_enabled = 0;
    int32_t m_compileCounter = 0;
    int32_t m_loopDepth = 0;
    std::string m_errorText;
    int32_t m_errorCode = 0;
    int32_t m_errorLine = 0;

    // Alive only while a text or a piece is parsed.
    CompileState* m_compile = nullptr;
};
