#pragma once
// Game paths are written the Windows way ("config\ai.reg") and were authored on a
// case-insensitive file system. These helpers join and convert them, find files
// case-insensitively below a root, and confine paths that come from data.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Joins two game paths with one backslash between them.
std::string JoinGamePath(std::string_view a, std::string_view b);

// Converts a game path to the native form: backslashes become slashes, a leading
// ".\" or "./" is dropped, repeated separators collapse.
std::string ToNativePath(std::string_view gamePath);

// True when a path taken from data or the network stays below its root: not
// absolute, no drive letter, no ".." component. Readers call this before
// resolving such a path.
bool IsConfinedPath(std::string_view gamePath);

// Finds existing files and folders below a root, matching every component
// without regard to letter case. Folder listings are cached per folder; call
// Invalidate after creating files that a later lookup must see.
class PathResolver {
public:
    explicit PathResolver(std::filesystem::path root);

    const std::filesystem::path& Root() const { return m_root; }

    // The existing path below the root that matches gamePath case-insensitively,
    // or nothing. An exact match wins over a case-folded one. Absolute paths and
    // ".." are not confined here: callers with untrusted paths check
    // IsConfinedPath first.
    std::optional<std::filesystem::path> Resolve(std::string_view gamePath);

    // The native path for gamePath: the resolved one when it exists, else the
    // root joined with the longest resolvable prefix and the remaining
    // components as written (for creating new files).
    std::filesystem::path Map(std::string_view gamePath);

    void Invalidate();

private:
    std::optional<std::string> FindEntry(const std::filesystem::path& dir, std::string_view name);

    std::filesystem::path m_root;
    std::mutex m_mutex;
    // folder -> (lower-cased name -> real name)
    std::map<std::string, std::map<std::string, std::string>> m_cache;
};

std::string ToLowerAscii(std::string_view s);

} // namespace platform
