// The parser of the script compiler: items, declarations, sections,
// conditions, statements and typed calls, over the token list of one text.
#include <cstring>

#include "script/script.h"
#include "script/script_vocabulary.h"

namespace {

// Expects one of the lower-case signature letters. Whatever is not f, s or o comes out as "group",
// so an unknown letter must be rejected before this point; LoadFunction does that with
// KindOfLetter.
const char* KindName(char letter) {
    switch (letter) {
        case 'f': return "float";
        case 's': return "string";
        case 'o': return "object";
        default: return "group";
    }
}

// The letters o and O share the object kind, so both draw their slots from the same object array;
// LoadParameter tells them apart by the letter itself. A result of 0 means no kind and must not
// reach the callers' kind - 1 indexing.
int32_t KindOfLetter(char letter) {
    switch (letter) {
        case 'f': return script_kind::kFloat;
        case 's': return script_kind::kString;
        case 'o':
        case 'O': return script_kind::kObject;
        case 'g': return script_kind::kGroup;
        default: return 0;
    }
}

// Kind of a declared type word, exact and case-sensitive; 0 for none.
int32_t KindOfTypeWord(std::string_view word) {
    // These words are the same ones KindName prints, but in the other direction: here the text of
    // a declaration becomes a kind number, and a word such as "Float" yields 0.
    if (word == "float") return script_kind::kFloat;
    if (word == "string") return script_kind::kString;
    if (word == "object") return script_kind::kObject;
    if (word == "group") return script_kind::kGroup;
    return 0;
}

// Indexed by kind - 1, so the order has to follow the kind numbers: float 1, string 2, object 3,
// group 4. The slot arrays in LoadFunction rely on the same order.
constexpr char kKindLetters[] = {'f', 's', 'o', 'g'};

}  // namespace

// Reads the whole file first and compiles it with run set to 1, so a WorldScript block in it is
// queued at once. The result of SetError serves as the failure value here and in the parse
// methods.
int32_t CScript::LoadFile(const std::filesystem::path& path) {
    std::string text;
    if (!ReadScriptTextFile(path, text)) {
        m_errorText.clear();
        return SetError(0, script_error::kUnreadableFile, "Unable to read file \"%s\"", path.string().c_str());
    }
    return LoadSource(text, 1);
}

// Runs preprocessing, tokenizing and parsing in that order and stops at the first error. The
// caller's string is changed: it is cut at a NUL and then replaced by the preprocessed text.
// Returns 1 on success and 0 when an item fails to parse.
int32_t CScript::LoadSource(std::string& text, int32_t run) {
    SetError(0, script_error::kNone, "No errors found");
    // The text ends at its first NUL, as the game's texts did.
    const size_t nul = text.find('\0');
    // A text of "ab", a NUL and "cd" is cut down to "ab", so nothing behind the NUL reaches the
    // preprocessor.
    if (nul != std::string::npos) text.resize(nul);

    std::string preprocessed;
    ScriptFrontEndError frontError;
    if (!PreprocessScript(text, preprocessed, frontError)) {
        // The message is passed as an argument of "%s" and not as the format, so a percent sign
        // quoted from the script is printed as it stands.
        return SetError(frontError.line, frontError.code, "%s", frontError.text.c_str());
    }
    text = std::move(preprocessed);

    CompileState state;
    if (!TokenizeScript(text, state.tokens, frontError)) {
        return SetError(frontError.line, frontError.code, "%s", frontError.text.c_str());
    }

    // The state lives on this stack frame, and the parse methods reach it through m_compile. The
    // pointer must be cleared again before returning, on failure too, or it would dangle.
    m_compile = &state;
    // The first failed item ends the loop. Scripts and globals added by earlier items stay in
    // m_declarations and m_globals; what a failure skips is the queueing, the enabling and the
    // counter.
    bool ok = true;
    while (ok && !AtEnd()) ok = LoadItem();
    m_compile = nullptr;
    if (!ok) return 0;

    // The world commands are queued after the whole text has parsed, so an error in a later item
    // keeps them from starting. A run of 0 compiles the text without queueing them.
    if (state.worldList != nullptr && run != 0) QueueCommands(state.worldList);
    m_enabled = 1;
    // The counter also steers name lookup: once it is above 0, FindGlobal tries the decorated form
    // of a name as well.
    ++m_compileCounter;
    return 1;
}

// Valid only while LoadSource has m_compile set.
bool CScript::AtEnd() const {
    return m_compile->cursor >= m_compile->tokens.size();
}

// Gives errors at the end of the text a line to point at: the line of the last token, or 0 when
// there are no tokens.
int32_t CScript::LastLine() const {
    return m_compile->tokens.empty() ? 0 : m_compile->tokens.back().line;
}

// Hands out a token and moves past it; there is no way to put one back, so a method that has
// looked at a token passes it on by reference. The pointers stay valid during the parse because
// the token list no longer changes. On null the error is already set.
const ScriptToken* CScript::NextToken() {
    if (AtEnd()) {
        SetError(LastLine(), script_error::kEndOfFile, "Unexpected end of file");
        return nullptr;
    }
    return &m_compile->tokens[m_compile->cursor++];
}

// The token is consumed even when it is the wrong one. That does no harm, as a false result
// travels up to LoadSource and ends the compile.
bool CScript::ExpectLexeme(int32_t id) {
    const ScriptToken* token = NextToken();
    if (token == nullptr) return false;
    if (TokenIdOf(token->text) != id) {
        return SetError(token->line, script_error::kWrongLexeme, "Wrong lexeme %s", token->text.c_str());
    }
    return true;
}

// Reads one top-level item. Each case takes its own closing parenthesis through the loader it
// calls, so the cursor stands on the next item's keyword afterwards.
bool CScript::LoadItem() {
    // NextToken cannot return null here, because LoadSource calls this method only while tokens
    // are left.
    const ScriptToken& keyword = *NextToken();
    switch (TokenIdOf(keyword.text)) {
        case script_token::kWorldScript: {
            // The flag belongs to the state of one compile, so the limit counts per text and a
            // second text may bring its own WorldScript.
            if (m_compile->worldScriptSeen) {
                return SetError(keyword.line, script_error::kSecondWorldScript,
                                "Only one WorldScript() per file allowed");
            }
            if (!ExpectLexeme(script_token::kOpen)) return false;
            m_compile->worldScriptSeen = true;
            m_compile->worldList = NewWorldCommandList();
            // World commands belong to no script, so they get an empty set of locals and their
            // names resolve to globals or functions.
            return LoadCommands(*m_compile->worldList, CScriptVars(), 0);
        }
        case script_token::kDeclareScript: {
            const ScriptToken* name = NextToken();
            if (name == nullptr) return false;
            // Names are compared in decorated form, the form in which declarations are stored.
            if (FindScript(DecorateName(name->text)) >= 0) {
                return SetError(name->line, script_error::kDuplicateScript, "Duplicate script %s", name->text.c_str());
            }
            if (!ExpectLexeme(script_token::kOpen)) return false;
            CScriptInstance declaration;
            declaration.name = DecorateName(name->text);
            if (!LoadDeclarations(declaration, false)) return false;
            // The entry has a signature but no sections yet. That is enough for calls to it to be
            // parsed before its body appears; a later Script item fills in the sections.
            m_declarations.push_back(std::move(declaration));
            return true;
        }
        case script_token::kScript: {
            const ScriptToken* name = NextToken();
            if (name == nullptr) return false;
            // Taken before the lookup because both forms have it. For a declared script it opens
            // the sections, and for an undeclared one it opens the parameter list, which is
            // followed by a second parenthesis for the sections.
            if (!ExpectLexeme(script_token::kOpen)) return false;
            const int32_t index = FindScript(DecorateName(name->text));
            if (index >= 0) {
                CScriptInstance& declared = m_declarations[static_cast<size_t>(index)];
                // Sections that are not empty mark a body already given. The test works because
                // LoadSections refuses a body without an if section.
                if (!declared.sections.empty()) {
                    return SetError(name->line, script_error::kMultipleDeclaration,
                                    "Multiple declaration of script %s", declared.name.c_str());
                }
                // The sections are collected apart and moved in when complete, so a body that
                // fails halfway leaves the script without sections.
                std::vector<CScriptSection> sections;
                if (!LoadSections(declared, sections)) return false;
                m_declarations[static_cast<size_t>(index)].sections = std::move(sections);
                return true;
            }
            CScriptInstance script;
            script.name = DecorateName(name->text);
            if (!LoadDeclarations(script, false)) return false;
            if (!ExpectLexeme(script_token::kOpen)) return false;
            if (!LoadSections(script, script.sections)) return false;
            // The script is added after its body has been parsed, so a call to itself inside that
            // body is not found unless the script was declared beforehand.
            m_declarations.push_back(std::move(script));
            return true;
        }
        case script_token::kGlobalVars: {
            if (!ExpectLexeme(script_token::kOpen)) return false;
            // The scratch instance lends its locals to LoadDeclarations; its signature is dropped.
            // The variables join m_globals after the whole block has parsed, so a faulty block
            // adds none.
            CScriptInstance scratch;
            if (!LoadDeclarations(scratch, true)) return false;
            scratch.locals.ResetValues();
            m_globals.Append(scratch.locals);
            return true;
        }
        default:
            return SetError(keyword.line, script_error::kUnexpected, "Unexpected '%s'", keyword.text.c_str());
    }
}

// Reads "name : type" pairs up to the closing parenthesis; the caller has taken the opening one.
// An empty list is accepted. The signature gains one letter per variable in text order, so "(a :
// float, b : object)" gives "fo", and calls are checked against it.
bool CScript::LoadDeclarations(CScriptInstance& target, bool decorate) {
    const ScriptToken* token = NextToken();
    if (token == nullptr) return false;
    if (token->text == ")") return true;
    while (true) {
        std::string name = token->text;
        if (!ExpectLexeme(script_token::kColon)) return false;
        if (decorate) name = DecorateName(name);
        const ScriptToken* type = NextToken();
        if (type == nullptr) return false;
        const int32_t kind = KindOfTypeWord(type->text);
        if (kind == 0) return SetError(type->line, script_error::kUnknownType, "Unknown parameter type");
        // The check looks within one kind, so a float x and a string x may stand side by side,
        // while two floats named x are refused.
        if (target.locals.FindInKind(kind, name) >= 0) {
            return SetError(type->line, script_error::kDuplicateVariable, "Duplicate variable name %s", name.c_str());
        }
        target.locals.Declare(kind, name);
        target.signature += kKindLetters[kind - 1];

        const ScriptToken* separator = NextToken();
        if (separator == nullptr) return false;
        if (separator->text == ")") return true;
        if (separator->text != ",") {
            return SetError(separator->line, script_error::kExpected, "Expected , or ) after variable");
        }
        // A comma must be followed by another variable. In "(a : float,)" the closing parenthesis
        // is taken as a name and the colon check then reports the error.
        token = NextToken();
        if (token == nullptr) return false;
    }
}

// Reads "if ( conditions ) then ( commands )" groups until the closing parenthesis of the script.
// The locals must be complete by now, because names inside the sections are bound to their
// indices.
bool CScript::LoadSections(CScriptInstance& script, std::vector<CScriptSection>& sections) {
    while (true) {
        const ScriptToken* token = NextToken();
        if (token == nullptr) return false;
        const int32_t id = TokenIdOf(token->text);
        if (id == script_token::kClose) {
            // Refusing an empty body is also what lets LoadItem read empty sections as "declared
            // but not yet defined".
            if (sections.empty()) {
                return SetError(token->line, script_error::kNoCondition, "In script %s should be at least one condtion",
                                script.name.c_str());
            }
            return true;
        }
        if (id != script_token::kIf) return SetError(token->line, script_error::kIfSection, "expected if section");

        token = NextToken();
        if (token == nullptr) return false;
        if (TokenIdOf(token->text) != script_token::kOpen) {
            return SetError(token->line, script_error::kExpected, "If section, ( expected");
        }
        CScriptSection section;
        section.conditions = NewCommandList();
        if (!LoadConditions(*section.conditions, script.locals)) return false;

        token = NextToken();
        if (token == nullptr) return false;
        if (TokenIdOf(token->text) != script_token::kThen) {
            return SetError(token->line, script_error::kExpected, "then expected after if");
        }
        token = NextToken();
        if (token == nullptr) return false;
        if (TokenIdOf(token->text) != script_token::kOpen) {
            return SetError(token->line, script_error::kExpected, "Expected ( after then");
        }
        section.commands = NewCommandList();
        if (!LoadCommands(*section.commands, script.locals, 0)) return false;
        sections.push_back(section);
    }
}

// Conditions follow one another without commas, and each must be a call of a function with a float
// result. A plain number or variable is refused here, though it may stand as a parameter inside
// such a call. An empty list is accepted.
bool CScript::LoadConditions(SSCCmdList& list, const CScriptVars& locals) {
    while (true) {
        const ScriptToken* token = NextToken();
        if (token == nullptr) return false;
        const int32_t id = TokenIdOf(token->text);
        if (id == script_token::kClose) return true;
        const char* letters = FindFunctionSignature(id, 'F');
        if (letters == nullptr) {
            return SetError(token->line, script_error::kFloatFunction, "Function returning float expected");
        }
        SSCCmd condition;
        if (!LoadFunction(condition, id, locals, letters, false, false, 0)) return false;
        list.commands.push_back(std::move(condition));
    }
}

// Reads statements up to the closing parenthesis. A first word is tried as a command, then as a
// script, then as a global variable to assign to, so a script that shares its name with a command
// cannot be called.
bool CScript::LoadCommands(SSCCmdList& list, const CScriptVars& locals, int32_t depth) {
    while (true) {
        const ScriptToken* token = NextToken();
        if (token == nullptr) return false;
        const int32_t id = TokenIdOf(token->text);
        if (id == script_token::kClose) return true;

        SSCCmd statement;
        if (const char* letters = FindCommandParameters(id)) {
            if (!LoadFunction(statement, id, locals, letters, false, false, depth)) return false;
            // Loops have two parts: the parameter list that LoadFunction has just read and a
            // parenthesised body, which is parsed here by recursion.
            if (id == script_token::kFor || id == script_token::kForIf) {
                if (!ExpectLexeme(script_token::kOpen)) return false;
                // The depth is shared by loop bodies and nested function calls, so this limit
                // bounds the recursion of the parser over both.
                if (depth >= kMaxScriptNesting) {
                    return SetError(token->line, script_error::kNestingTooDeep, "Nesting too deep");
                }
                // A loop body sees no locals: only global variables.
                SSCCmdList* body = NewCommandList();
                if (!LoadCommands(*body, CScriptVars(), depth + 1)) return false;
                statement.body = body;
            }
        } else if (const int32_t script = FindCalledScript(token->text); script >= 0) {
            const CScriptInstance& called = m_declarations[static_cast<size_t>(script)];
            // LoadFunction takes the letters as a view, and this local string keeps them alive
            // throughout the call.
            const std::string signature = called.signature;
            if (!LoadFunction(statement, script_token::kScriptCall, locals, signature, false, true, depth)) {
                return false;
            }
            // Slot 0 of the strings and of the floats was reserved for this. It must be filled
            // after LoadFunction, which assigns both arrays anew. CallScript reads the number as
            // an index and uses the name in its messages.
            statement.strings[0] = m_declarations[static_cast<size_t>(script)].name;
            statement.floats[0] = static_cast<float>(script);
        } else if (m_globals.HasName(token->text) || m_globals.HasName(DecorateName(token->text))) {
            if (!LoadAssignOperator(statement, locals, *token, depth)) return false;
        } else {
            return SetError(token->line, script_error::kUnexpected, "Unexpected token '%s'", token->text.c_str());
        }
        list.commands.push_back(std::move(statement));
    }
}

// Accepts a name as written or in decorated form and returns the first match in order of
// declaration. The index goes into the call, so entries of m_declarations must keep their places.
int32_t CScript::FindCalledScript(std::string_view name) const {
    const std::string decorated = DecorateName(name);
    for (size_t i = 0; i < m_declarations.size(); ++i) {
        if (m_declarations[i].name == name || m_declarations[i].name == decorated) return static_cast<int32_t>(i);
    }
    return -1;
}

// The name as written comes first. The decorated form is a fallback that applies once at least one
// text has compiled successfully.
int32_t CScript::FindGlobal(int32_t kind, std::string_view name) const {
    const int32_t index = m_globals.FindInKind(kind, name);
    if (index >= 0 || m_compileCounter <= 0) return index;
    return m_globals.FindInKind(kind, DecorateName(name));
}

// Lays out the arguments by kind and then fills them from the text. For a script call with letters
// "fof" there are three floats, one string and one object: the arguments go to floats[1],
// objects[0] and floats[2], while floats[0] and strings[0] are kept for the script.
bool CScript::LoadFunction(SSCCmd& cmd, int32_t id, const CScriptVars& locals, std::string_view letters, bool single,
                           bool scriptCall, int32_t depth) {
    size_t counts[4] = {0, 0, 0, 0};
    for (const char letter : letters) {
        const int32_t kind = KindOfLetter(letter);
        // A kind of 0 would turn into the index -1 below. The letters come from the vocabulary or
        // a signature, so a wrong one is an error of the program and not of the script.
        if (kind == 0) ReportFatalError("wrong type char in CScript::LoadFunction");
        ++counts[kind - 1];
    }
    // Slots reserved in front: the variable's index and kind of an
    // assignment; the script's number and name of a script call.
    size_t nextSlot[4] = {0, 0, 0, 0};
    // The value of a float assignment therefore lands in floats[2], whereas that of a string
    // assignment lands in strings[0].
    if (single) nextSlot[0] = 2;
    if (scriptCall) {
        nextSlot[0] = 1;
        nextSlot[1] = 1;
    }
    cmd.id = id;
    // Slots filled by a literal get their value during the parse. The others keep these defaults
    // and are named by a binding or a nested call instead.
    cmd.floats.assign(nextSlot[0] + counts[0], 0.0f);
    cmd.strings.assign(nextSlot[1] + counts[1], std::string());
    cmd.objects.assign(counts[2], nullptr);
    cmd.groups.assign(counts[3], nullptr);
    cmd.localBindings.clear();
    cmd.globalBindings.clear();
    cmd.calls.clear();

    // An assignment has one value without parentheses around it, so the next token is the start of
    // that value.
    if (single) {
        const ScriptToken* token = NextToken();
        if (token == nullptr) return false;
        return LoadParameter(cmd, letters[0], *token, locals, nextSlot, depth);
    }

    // Checked apart from NextToken so that a text ending here reports the missing parenthesis
    // instead of the general end of file error. It also means that the token read next is not
    // null.
    if (AtEnd()) return SetError(LastLine(), script_error::kExpected, "Expected '%s'", GetLexemeName(script_token::kOpen));
    const ScriptToken* open = NextToken();
    if (TokenIdOf(open->text) != script_token::kOpen) {
        return SetError(open->line, script_error::kExpected, "Expected '%s'", GetLexemeName(script_token::kOpen));
    }
    // The index counts the parameters read so far. With letters "ff" and the text "(1, 2)" pass 0
    // reads 1, pass 1 reads the comma and 2, and pass 2 meets the closing parenthesis with nothing
    // missing.
    for (size_t index = 0;; ++index) {
        const ScriptToken* token = NextToken();
        if (token == nullptr) return false;
        if (TokenIdOf(token->text) == script_token::kClose) {
            if (index < letters.size()) {
                return SetError(token->line, script_error::kNotEnoughParameters, "Not enough parameters");
            }
            return true;
        }
        if (index > 0) {
            if (TokenIdOf(token->text) != script_token::kComma) {
                return SetError(token->line, script_error::kExpected, "Expected '%s'",
                                GetLexemeName(script_token::kComma));
            }
            token = NextToken();
            if (token == nullptr) return false;
        }
        // Tested after the comma, so "(1, 2)" for a single letter is reported at the 2.
        if (index >= letters.size()) {
            return SetError(token->line, script_error::kTooMuchParameters, "Too much parameters");
        }
        if (!LoadParameter(cmd, letters[index], *token, locals, nextSlot, depth)) return false;
    }
}

// Resolves one argument in a fixed order: literal, local, global, nested function. A local thus
// hides a global of the same name and kind, and a variable hides a function.
bool CScript::LoadParameter(SSCCmd& cmd, char letter, const ScriptToken& token, const CScriptVars& locals,
                            size_t (&nextSlot)[4], int32_t depth) {
    const int32_t kind = KindOfLetter(letter);
    // The slot is taken before the argument is resolved, so the slots of a kind follow the order
    // of its letters whichever way the value is supplied.
    const int32_t slot = static_cast<int32_t>(nextSlot[kind - 1]++);
    const int32_t id = TokenIdOf(token.text);

    // A loop counter is written by RunLoop and not just read, so it has to be a variable. Locals
    // are not searched, since the loop body does not see them.
    if (letter == 'O') {
        const int32_t global = FindGlobal(script_kind::kObject, token.text);
        if (global < 0) {
            return SetError(token.line, script_error::kLoopCounter,
                            "Only global variables are allowed to be loop counters");
        }
        cmd.globalBindings.push_back({kind, slot, global});
        return true;
    }
    if (letter == 'f' && id == script_token::kNumber) {
        cmd.floats[static_cast<size_t>(slot)] = NumberLexemeValue(token.text);
        return true;
    }
    if (letter == 's' && id == script_token::kString) {
        // Drops the quote at either end: a lexeme of five characters for abc gives substr(1, 3).
        cmd.strings[static_cast<size_t>(slot)] = token.text.substr(1, token.text.size() - 2);
        return true;
    }
    if (const int32_t local = locals.FindInKind(kind, token.text); local >= 0) {
        // Just the place of the variable is recorded; its value at the time of execution is what
        // counts.
        cmd.localBindings.push_back({kind, slot, local});
        return true;
    }
    if (const int32_t global = FindGlobal(kind, token.text); global >= 0) {
        cmd.globalBindings.push_back({kind, slot, global});
        return true;
    }
    // The result letter is the upper-case form of the parameter letter, so f asks for a function
    // with result F. The letter is lower-case by now, as O has returned above.
    const char resultLetter = static_cast<char>(letter - 'a' + 'A');
    const char* letters = FindFunctionSignature(id, resultLetter);
    if (letters == nullptr) {
        return SetError(token.line, script_error::kParameterType, "Parameter of type %s expected", KindName(letter));
    }
    if (depth >= kMaxScriptNesting) return SetError(token.line, script_error::kNestingTooDeep, "Nesting too deep");
    // The nested command carries the kind and slot its result belongs to, and its own arguments
    // are parsed by the same LoadFunction one level deeper.
    SSCCmdCall call(kind, slot);
    if (!LoadFunction(*call.command, id, locals, letters, false, false, depth + 1)) return false;
    cmd.calls.push_back(std::move(call));
    return true;
}

// LoadCommands has already consumed the variable and found it among the globals. Its kind decides
// which type of value must follow the assignment sign.
bool CScript::LoadAssignOperator(SSCCmd& cmd, const CScriptVars& locals, const ScriptToken& variable, int32_t depth) {
    if (!ExpectLexeme(script_token::kAssign)) return false;
    int32_t kind = 0;
    int32_t index = m_globals.FindName(variable.text, kind);
    if (index < 0) index = m_globals.FindName(DecorateName(variable.text), kind);
    if (kind < script_kind::kFloat || kind > script_kind::kGroup) {
        ReportFatalError("Uknown variable type at CScript::LoadAssignOperator");
    }
    // A signature of one letter makes LoadFunction demand a value of the variable's own kind.
    const char letter[2] = {kKindLetters[kind - 1], '\0'};
    if (!LoadFunction(cmd, script_token::kAssignment, locals, letter, true, false, depth)) return false;
    // Written after LoadFunction, which resets the floats. Assigning to the string global at index
    // 5 gives floats 5 and 1, with the value in strings[0]; Assign switches on the second number.
    cmd.floats[0] = static_cast<float>(index);
    cmd.floats[1] = static_cast<float>(kind - 1);
    return true;
}
