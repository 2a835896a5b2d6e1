/*
 * Creates and finds command lists, maps script names to declarations, and records compile errors.
 * Lists sit behind unique_ptr, so the raw pointers handed out here and stored in queued cursors
 * survive growth of the vectors, until the lists are dropped. The compile counter decides how a
 * declared name is stored, and lookup undoes that decoration when needed.
 */
#include "script/script.h"

#include <cstdio>

namespace {

constexpr int32_t kWorldListBit = static_cast<int32_t>(0x80000000u);

}  // namespace

CScript::CScript() {
    Clear();
}

CScript::~CScript() {
    // Effects go back to the world before the holder's references go.
    ClearEffects();
}

void CScript::Clear() {
    m_enabled = 0;
    m_compileCounter = 0;
    m_errorText = "Unknown error";
    m_errorLine = 0;
    m_instances.clear();
    m_pendingCursors.clear();
    m_worldLists.clear();
    m_globals.Clear();
    // Zeroed before ReleaseTemporaries, which drops temporaries only when no loop runs.
    m_loopDepth = 0;
    ReleaseTemporaries();
    ClearEffects();
    m_areas.clear();
    m_firstAutoId = -2;
    m_secondAutoId = -2;
    m_declarations.clear();
    m_commandLists.clear();
}

SSCCmdList* CScript::NewCommandList() {
    m_commandLists.push_back(std::make_unique<SSCCmdList>());
    m_commandLists.back()->id = static_cast<int32_t>(m_commandLists.size());
    return m_commandLists.back().get();
}

SSCCmdList* CScript::NewWorldCommandList() {
    m_worldLists.push_back(std::make_unique<SSCCmdList>());
    // The size after the push is the id, so the first world list gets 0x80000001 while the first
    // compiled list gets 1.
    m_worldLists.back()->id = static_cast<int32_t>(m_worldLists.size()) | kWorldListBit;
    return m_worldLists.back().get();
}

SSCCmdList* CScript::FindCommandList(int32_t id) const {
    const auto& lists = (id & kWorldListBit) ? m_worldLists : m_commandLists;
    for (const auto& list : lists) {
        if (list->id == id) return list.get();
    }
    return nullptr;
}

void CScript::QueueCommands(SSCCmdList* list) {
    CScriptCursor cursor;
    cursor.list = list;
    // The newest list goes ahead of cursors already queued.
    m_pendingCursors.push_front(std::move(cursor));
}

int32_t CScript::FindScript(std::string_view name) const {
    for (size_t i = 0; i < m_declarations.size(); ++i) {
        if (m_declarations[i].name == name) return static_cast<int32_t>(i);
    }
    // For "!2!open" the second mark is at index 2, so the retry looks for "open", the form the
    // first compile stores.
    if (!name.starts_with('!')) return -1;
    const size_t second = name.find('!', 1);
    if (second == std::string_view::npos) return -1;
    const std::string_view plain = name.substr(second + 1);
    for (size_t i = 0; i < m_declarations.size(); ++i) {
        if (m_declarations[i].name == plain) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string CScript::DecorateName(std::string_view name) const {
    if (m_compileCounter <= 0) return std::string(name);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "!%i!", static_cast<int>(m_compileCounter));
    return prefix + std::string(name);
}

// Returns 0 so that a failing caller can return the call itself; text beyond 1023 characters is
// cut.
int32_t CScript::SetError(int32_t line, int32_t code, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    m_errorText = buffer;
    m_errorCode = code;
    m_errorLine = line;
    return 0;
}
