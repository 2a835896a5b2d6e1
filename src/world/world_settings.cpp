/*
 * Holds the settings and folder strings in function-local statics, built on first use, so
 * initialisers elsewhere can call in early. Folder strings stay empty until CopyWorldFolders or
 * InitStartFolder fills them.
 */
#include "world/world_settings.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kMaxStartFolder = 1024;

struct Folders {
    std::string work;
    std::string resources;
    std::string cdrom;
    std::string start;
};

Folders& TheFolders() {
    static Folders folders;
    return folders;
}

} // namespace

CWorldSettings& WorldSettings() {
    static CWorldSettings settings;
    return settings;
}

const std::string& GetWorkPath() { return TheFolders().work; }
const std::string& GetResourcesPath() { return TheFolders().resources; }
const std::string& GetCdRomPath() { return TheFolders().cdrom; }
const std::string& GetStartFolder() { return TheFolders().start; }

// These are copies, so later changes to the settings show only after another call.
void CopyWorldFolders() {
    const CWorldSettings& settings = WorldSettings();
    Folders& folders = TheFolders();
    folders.work = settings.workPath;
    folders.resources = settings.resourcesPath;
    folders.cdrom = settings.cdromPath;
}

void InitStartFolder() {
    std::error_code error;
    std::string current = std::filesystem::current_path(error).string();
    // The cut comes before the backslash is added, so 1030 characters become 1024, then 1025.
    if (current.size() > kMaxStartFolder) current.resize(kMaxStartFolder);
    TheFolders().start = current + "\\";
}

// Adds no separator: ".\" gives ".\maps\".
std::string GetMapsPath() { return GetWorkPath() + "maps\\"; }
