// Script text write-back: turns what a holder holds into script text that the
// compiler reads again, and the two companions that strip a holder down to its
// declarations and compile a text without counting it.
//
// What the compiler consumed is not reproduced: "#define" lines, comments,
// layout and item order. The text is one global variable list (more only where
// the holder declares a name twice, below), every script with sections as a
// declaration and a body, then the first world script. Names are written
// without their compile decoration, so a holder that took several compiles is
// written as one text.
//
// The compiler refuses a name twice only within one variable list: two lists
// may each declare it, and the holder then keeps both (lookups find the
// first). Such a holder is written with a further list wherever a name of a
// kind comes again, so that the text compiles back to the same variables in
// the same places.
//
// Command lists may come from a zone save, so every index, count and kind is
// checked before use, a loop body list is written at most once per text and
// nesting stops at the compiler's limit.
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

#include "script/script.h"
#include "script/script_vocabulary.h"

struct CScript::TextWriteState {
    int32_t depth = 0;
    std::set<const SSCCmdList*> writtenBodies;
};

namespace {

constexpr char kKindLetters[] = {'f', 's', 'o', 'g'};
constexpr const char* kTypeWords[] = {"float", "string", "object", "group"};

// Kind 1..4 of a parameter letter; 0 for none.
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

// The name array of a kind (const or not, as the store), or null.
template <typename Vars>
auto NamesOfKind(Vars& vars, int32_t kind) -> decltype(&vars.floatNames) {
    switch (kind) {
        case script_kind::kFloat: return &vars.floatNames;
        case script_kind::kString: return &vars.stringNames;
        case script_kind::kObject: return &vars.objectNames;
        case script_kind::kGroup: return &vars.groupNames;
        default: return nullptr;
    }
}

// The name at `index` of a kind, or null when the store has none there.
const std::string* NameAt(const CScriptVars& vars, int32_t kind, int64_t index) {
    const std::vector<std::string>* names = NamesOfKind(vars, kind);
    if (names == nullptr || index < 0 || static_cast<uint64_t>(index) >= names->size()) return nullptr;
    return &(*names)[static_cast<size_t>(index)];
}

// A float slot read as an index: truncated, and only when it lies in 0..size-1.
bool FloatIndex(float value, size_t size, size_t& index) {
    if (!(value >= 0.0f) || !(value < static_cast<float>(size))) return false;
    index = static_cast<size_t>(value);
    return index < size;
}

// Parameter letters of a vocabulary id: the command's, else the parameters of
// the first function signature with this id.
std::string_view LettersOfId(int32_t id) {
    if (const char* letters = FindCommandParameters(id)) return letters;
    for (const ScriptVocabularyEntry& entry : GetScriptVocabulary()) {
        if (entry.name == nullptr) break;
        if (entry.tokenId == id && entry.functionSignature != nullptr && entry.functionSignature[0] != '\0') {
            return entry.functionSignature + 1;
        }
    }
    return {};
}

// Whole values in the 32-bit range as integers, the rest with six significant
// digits.
void AppendFloat(std::string& text, float value) {
    char buffer[64];
    const double wide = value;
    if (std::isfinite(wide) && wide >= std::numeric_limits<int32_t>::min() &&
        wide <= std::numeric_limits<int32_t>::max() && std::nearbyint(wide) == wide) {
        std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(wide));
    } else {
        std::snprintf(buffer, sizeof buffer, "%g", wide);
    }
    text += buffer;
}

}  // namespace

std::string ScriptIndent(int32_t n) {
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

std::string CScript::PlainName(std::string_view stored) {
    if (stored.size() >= 2 && stored[0] == '!') {
        const size_t second = stored.find('!', 1);
        if (second != std::string_view::npos) return std::string(stored.substr(second + 1));
    }
    return std::string(stored);
}

// The global variables cut into the lists they are written as: each list
// takes, kind by kind, the longest run of the remaining names in which no
// written name of a kind comes twice. Only the names are filled in. A store
// without a repeated name is one list; an empty store is one empty list.
std::vector<CScriptVars> CScript::SplitAtRepeatedNames(const CScriptVars& vars) {
    std::vector<CScriptVars> lists;
    size_t next[4] = {0, 0, 0, 0};
    do {
        CScriptVars& list = lists.emplace_back();
        for (int32_t kind = script_kind::kFloat; kind <= script_kind::kGroup; ++kind) {
            const std::vector<std::string>& names = *NamesOfKind(vars, kind);
            std::set<std::string> written;
            for (size_t& at = next[kind - 1]; at < names.size(); ++at) {
                if (!written.insert(PlainName(names[at])).second) break;
                NamesOfKind(list, kind)->push_back(names[at]);
            }
        }
    } while (next[0] < vars.floatNames.size() || next[1] < vars.stringNames.size() ||
             next[2] < vars.objectNames.size() || next[3] < vars.groupNames.size());
    return lists;
}

void CScript::WriteText(std::string& text) const {
    text.clear();
    for (const CScriptVars& list : SplitAtRepeatedNames(m_globals)) {
        text += "GlobalVars";
        WriteDeclarations(true, text, list, nullptr);
        text += "\n";
    }

    for (const CScriptInstance& script : m_declarations) {
        if (script.sections.empty()) continue;
        text += "DeclareScript ";
        text += PlainName(script.name);
        WriteDeclarations(false, text, script.locals, &script.signature);
        text += "\n";
    }
    text += "\n";

    TextWriteState state;
    const SSCCmdList empty;
    for (const CScriptInstance& script : m_declarations) {
        if (script.sections.empty()) continue;
        text += "Script ";
        text += PlainName(script.name);
        text += "\n(\n";
        for (const CScriptSection& section : script.sections) {
            text += "  if\n";
            WriteCommandList(2, text, section.conditions != nullptr ? *section.conditions : empty, &script, state);
            text += "  then\n";
            WriteCommandList(2, text, section.commands != nullptr ? *section.commands : empty, &script, state);
        }
        text += ")\n\n";
    }

    if (!m_worldLists.empty()) {
        text += "WorldScript\n";
        WriteCommandList(0, text, *m_worldLists.front(), nullptr, state);
    }
}

void CScript::WriteDeclarations(bool listForm, std::string& text, const CScriptVars& vars,
                                const std::string* signature) const {
    const char* const lineBreak = listForm ? "\n" : "";
    text += " (";
    text += lineBreak;

    std::string letters;
    if (listForm) {
        for (int32_t kind = script_kind::kFloat; kind <= script_kind::kGroup; ++kind) {
            letters.append(NamesOfKind(vars, kind)->size(), kKindLetters[kind - 1]);
        }
    } else if (signature != nullptr) {
        letters = *signature;
    }

    std::vector<std::string> entries;
    int64_t next[4] = {0, 0, 0, 0};
    for (const char letter : letters) {
        const int32_t kind = KindOfLetter(letter);
        if (kind == 0) continue;
        const std::string* stored = NameAt(vars, kind, next[kind - 1]++);
        if (stored == nullptr) continue;
        const std::string name = listForm ? PlainName(*stored) : *stored;
        if (name.empty()) continue;
        entries.push_back("  " + name + " : " + kTypeWords[kind - 1]);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        text += entries[i];
        if (i + 1 < entries.size()) {
            text += ",";
            text += lineBreak;
        } else {
            text += " ";
        }
    }

    if (listForm) {
        text += lineBreak;
        text += ")";
        text += lineBreak;
    } else {
        text += ")";
    }
}

void CScript::WriteCommandList(int32_t indent, std::string& text, const SSCCmdList& list,
                               const CScriptInstance* script, TextWriteState& state) const {
    text += ScriptIndent(indent);
    text += "(\n";
    for (const SSCCmd& command : list.commands) {
        text += ScriptIndent(indent + 2);
        WriteCommand(text, command, script, state);
        text += "\n";
        const bool loop = command.id == script_token::kFor || command.id == script_token::kForIf;
        // A body shared by two loops or reaching back to a list being written
        // (damaged data) is written once; nesting stops at the compiler's limit.
        if (loop && command.body != nullptr && state.depth < kMaxScriptNesting &&
            state.writtenBodies.insert(command.body).second) {
            ++state.depth;
            WriteCommandList(indent + 2, text, *command.body, script, state);
            --state.depth;
        }
    }
    text += ScriptIndent(indent);
    text += ")\n";
}

void CScript::WriteCommand(std::string& text, const SSCCmd& command, const CScriptInstance* script,
                           TextWriteState& state) const {
    std::string_view letters;
    int32_t next[4] = {0, 0, 0, 0};
    const bool assignment = command.id == script_token::kAssignment;

    if (command.id == script_token::kScriptCall) {
        const std::string stored = command.strings.empty() ? std::string() : command.strings[0];
        text += PlainName(stored);
        text += "( ";
        for (const CScriptInstance& declared : m_declarations) {
            if (declared.name == stored) {
                letters = declared.signature;
                break;
            }
        }
        next[0] = 1;
        next[1] = 1;
    } else if (assignment) {
        size_t kindCode = 0;
        size_t index = 0;
        const bool hasKind = command.floats.size() >= 2 && FloatIndex(command.floats[1], 4, kindCode);
        if (hasKind) {
            const int32_t kind = static_cast<int32_t>(kindCode) + 1;
            const std::vector<std::string>& names = *NamesOfKind(m_globals, kind);
            if (FloatIndex(command.floats[0], names.size(), index)) text += PlainName(names[index]);
            letters = std::string_view(&kKindLetters[kindCode], 1);
        }
        text += " = ";
        next[0] = 2;
    } else {
        text += GetLexemeName(command.id);
        text += "( ";
        letters = LettersOfId(command.id);
    }

    for (size_t i = 0; i < letters.size(); ++i) {
        const int32_t kind = KindOfLetter(letters[i]);
        if (kind == 0) continue;
        const int32_t slot = next[kind - 1]++;

        bool filled = false;
        for (const SSCCmdBinding& binding : command.localBindings) {
            if (binding.kind != kind || binding.slot != slot) continue;
            const std::string* name = script != nullptr ? NameAt(script->locals, kind, binding.source) : nullptr;
            if (name != nullptr) text += *name;
            filled = true;
            break;
        }
        if (!filled) {
            for (const SSCCmdBinding& binding : command.globalBindings) {
                if (binding.kind != kind || binding.slot != slot) continue;
                if (const std::string* name = NameAt(m_globals, kind, binding.source)) text += PlainName(*name);
                filled = true;
                break;
            }
        }
        if (!filled) {
            for (const SSCCmdCall& call : command.calls) {
                if (call.kind != kind || call.slot != slot) continue;
                if (call.command != nullptr && state.depth < kMaxScriptNesting) {
                    ++state.depth;
                    WriteCommand(text, *call.command, script, state);
                    --state.depth;
                }
                filled = true;
                break;
            }
        }
        if (!filled) {
            const size_t at = static_cast<size_t>(slot);
            if (kind == script_kind::kFloat) {
                AppendFloat(text, at < command.floats.size() ? command.floats[at] : 0.0f);
            } else if (kind == script_kind::kString) {
                text += "\"";
                if (at < command.strings.size()) text += command.strings[at];
                text += "\"";
            }
        }
        if (i + 1 < letters.size()) text += ", ";
    }
    if (!assignment) text += " ) ";
}

void CScript::StripBodies() {
    m_instances.clear();
    m_pendingCursors.clear();
    for (CScriptInstance& declaration : m_declarations) {
        declaration.sections.clear();
        declaration.sections.shrink_to_fit();
    }
    m_worldLists.clear();
}

int32_t CScript::LoadSourceUncounted(std::string& text) {
    if (LoadSource(text, 0) == 0) return 0;
    --m_compileCounter;
    return 1;
}
