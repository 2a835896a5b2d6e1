// The piecewise loader of the script holder: global variables, a script
// declaration, an empty section and the two lists of a section, each compiled
// from a text of its own with the list parsers of the whole-text compiler.
//
// A piece text holds only the inside of its list; the loader closes the list
// itself. Unlike a whole-text compile, a piece leaves the compile result,
// the compile counter and the enabled flag alone when it succeeds, and looks
// its script up by the exactly decorated name only.
#include "script/script.h"

int32_t CScript::FindDeclaredExactly(std::string_view name) const {
    const std::string decorated = DecorateName(name);
    for (size_t i = 0; i < m_declarations.size(); ++i) {
        if (m_declarations[i].name == decorated) return static_cast<int32_t>(i);
    }
    return -1;
}

template <typename Parse>
bool CScript::ParsePiece(std::string_view text, const char* leftover, Parse&& parse) {
    // Texts end at their first NUL, as the game's texts did.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    std::string closed(text);
    closed += "\n)";

    CompileState state;
    ScriptFrontEndError frontError;
    if (!TokenizeScript(closed, state.tokens, frontError)) {
        SetError(frontError.line, frontError.code, "%s", frontError.text.c_str());
        return false;
    }

    m_compile = &state;
    bool ok = parse();
    if (ok && leftover != nullptr && !AtEnd()) {
        SetError(state.tokens[state.cursor].line, script_error::kUnexpected, "%s", leftover);
        ok = false;
    }
    m_compile = nullptr;
    return ok;
}

int32_t CScript::LoadGlobalVarsText(std::string_view text) {
    CScriptInstance scratch;
    if (!ParsePiece(text, "Symbols behind variables declaration",
                    [&] { return LoadDeclarations(scratch, true); })) {
        return 0;
    }
    scratch.locals.ResetValues();
    m_globals.Append(scratch.locals);
    return 1;
}

int32_t CScript::DeclareScriptText(std::string_view name, std::string_view text) {
    const std::string decorated = DecorateName(name);
    if (FindScript(decorated) >= 0) {
        const std::string shown(name);
        return SetError(0, script_error::kDuplicateScript, "Duplicate script %s", shown.c_str());
    }
    CScriptInstance declaration;
    declaration.name = decorated;
    if (!ParsePiece(text, nullptr, [&] { return LoadDeclarations(declaration, false); })) return 0;
    m_declarations.push_back(std::move(declaration));
    return 1;
}

int32_t CScript::AddSection(std::string_view name, SSCCmdList*& conditions, SSCCmdList*& commands) {
    conditions = nullptr;
    commands = nullptr;
    const int32_t index = FindDeclaredExactly(name);
    if (index < 0) return 0;
    CScriptSection section;
    section.conditions = NewCommandList();
    section.commands = NewCommandList();
    m_declarations[static_cast<size_t>(index)].sections.push_back(section);
    conditions = section.conditions;
    commands = section.commands;
    return 1;
}

int32_t CScript::LoadConditionsText(std::string_view name, SSCCmdList& list, std::string_view text) {
    const int32_t index = FindDeclaredExactly(name);
    if (index < 0) return 0;
    // Parsing never adds declarations, so the reference stays valid.
    const CScriptVars& locals = m_declarations[static_cast<size_t>(index)].locals;
    return ParsePiece(text, "Symbols behind conditions list", [&] { return LoadConditions(list, locals); }) ? 1 : 0;
}

int32_t CScript::LoadCommandsText(std::optional<std::string_view> name, SSCCmdList& list, std::string_view text) {
    const CScriptVars noLocals;
    const CScriptVars* locals = &noLocals;
    if (name.has_value()) {
        const int32_t index = FindDeclaredExactly(*name);
        if (index < 0) return 0;
        locals = &m_declarations[static_cast<size_t>(index)].locals;
    }
    return ParsePiece(text, "Symbols behind commands list", [&] { return LoadCommands(list, *locals, 0); }) ? 1 : 0;
}
