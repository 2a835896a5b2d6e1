/*
 * Stands in for loading a DLL by looking its name up in one table guarded by a mutex.
 * LoadGraphicsLibrary copies the matching entry into a handle on the heap, and exports are then
 * searched in that handle without the lock. Replacing the table therefore leaves handles already
 * given out unchanged. Each handle must go back through FreeGraphicsLibrary.
 */
#include "gfx/graphics_library.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "gfx/graphics_processor.h"
#include "gfx/tl_pipeline.h"
#include "core/text_compare.h"

struct SGraphicsLibrary {
    SGraphicsLibraryEntry entry;
};

namespace {

std::mutex g_tableMutex;

std::vector<SGraphicsLibraryEntry>& Table() {
    // Built on first use; callers hold g_tableMutex while they use the reference.
    static std::vector<SGraphicsLibraryEntry> table = BuiltInGraphicsLibraries();
    return table;
}

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    // A path such as "bin/3DidUZI.dll" becomes "3DidUZI.dll"; a name without a separator is kept
    // whole.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

IGraphicsProcessor* GetGraphicsProcessor() {
    // One instance for the whole process, so a conversion prepared by one caller replaces
    // another's.
    static CGraphicsProcessor processor;
    return &processor;
}

std::vector<SGraphicsLibraryEntry> BuiltInGraphicsLibraries() {
    return {{"2VuzoRIV.dll",
             {{"GetGraphicsProcessor", reinterpret_cast<GraphicsLibraryExport>(&GetGraphicsProcessor)}}},
            {"3DidUZI.dll", {{"GetTLPipeline", reinterpret_cast<GraphicsLibraryExport>(&GetTLPipeline)}}}};
}

void SetGraphicsLibraries(std::vector<SGraphicsLibraryEntry> libraries) {
    std::lock_guard lock(g_tableMutex);
    Table() = std::move(libraries);
}

void ResetGraphicsLibraries() { SetGraphicsLibraries(BuiltInGraphicsLibraries()); }

SGraphicsLibrary* LoadGraphicsLibrary(const std::string& name) {
    const std::string base = BaseName(name);
    std::lock_guard lock(g_tableMutex);
    for (const SGraphicsLibraryEntry& entry : Table()) {
        if (SameTextNoCase(entry.name, base)) return new SGraphicsLibrary{entry};
    }
    return nullptr;
}

GraphicsLibraryExport GetGraphicsLibraryExport(const SGraphicsLibrary* library, const std::string& exportName) {
    if (!library) return nullptr;
    for (const auto& [name, entry] : library->entry.exports) {
        if (name == exportName) return entry;
    }
    return nullptr;
}

void FreeGraphicsLibrary(SGraphicsLibrary* library) { delete library; }
