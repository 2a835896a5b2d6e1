/*
 * Turns game paths, with either slash as separator, into native ones, as plain text or by matching
 * names on disk. SplitComponents cuts a path into its non-empty parts for the converting, checking
 * and resolving code alike. PathResolver walks those parts from the root, or from "/" for an
 * absolute path, and asks FindEntry for the real spelling of each name. Folder listings stay in
 * m_cache, guarded by m_mutex, until Invalidate clears them.
 */
#include "platform/paths.h"

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string JoinGamePath(std::string_view a, std::string_view b) {
    std::string out(a);
    while (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    size_t start = 0;
    while (start < b.size() && (b[start] == '\\' || b[start] == '/')) ++start;
    // An empty first part adds no separator, so joining "" and "ai.reg" stays relative.
    if (!out.empty()) out += '\\';
    out.append(b.substr(start));
    return out;
}

namespace {

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // component is gathered.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

} // namespace

std::string ToNativePath(std::string_view gamePath) {
    bool absolute = !gamePath.empty() && (gamePath[0] == '\\' || gamePath[0] == '/');
    std::vector<std::string> parts = SplitComponents(gamePath);
    std::string out = absolute ? "/" : "";
    // A flag rather than out.empty(), since out already holds "/" for an absolute path and would
    // get a second slash.
    bool first = true;
    for (auto& p : parts) {
        if (p == "." ) continue;
        if (!first) out += '/';
        out += p;
        first = false;
    }
    // A path made only of "." parts, such as ".\", still has to name the current folder.
    if (out.empty() && !gamePath.empty()) out = ".";
    return out;
}

bool IsConfinedPath(std::string_view gamePath) {
    if (gamePath.empty()) return true;
    if (gamePath[0] == '\\' || gamePath[0] == '/') return false;
    if (gamePath.size() >= 2 && gamePath[1] == ':') return false;  // drive letter
    // System calls end a path at a NUL, so they would see a shorter path than the one checked
    // here.
    if (gamePath.find('\0') != std::string_view::npos) return false;
    for (const auto& p : SplitComponents(gamePath)) {
        if (p == "..") return false;
    }
    return true;
}

PathResolver::PathResolver(fs::path root) : m_root(std::move(root)) {}

void PathResolver::Invalidate() {
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

std::optional<std::string> PathResolver::FindEntry(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    // Exact name first: cheap and the common case for files written on Linux.
    if (fs::exists(dir / std::string(name), ec)) return std::string(name);

    std::lock_guard lock(m_mutex);
    auto key = dir.string();
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        std::map<std::string, std::string> entries;
        for (fs::directory_iterator di(dir, ec), end; !ec && di != end; di.increment(ec)) {
            std::string real = di->path().filename().string();
            entries.emplace(ToLowerAscii(real), real);  // first one wins on a clash
        }
        // The listing is kept even when the folder could not be read, so an empty result also
        // lasts until Invalidate.
        it = m_cache.emplace(key, std::move(entries)).first;
    }
    auto found = it->second.find(ToLowerAscii(name));
    if (found == it->second.end()) return std::nullopt;
    return found->second;
}

std::optional<fs::path> PathResolver::Resolve(std::string_view gamePath) {
    bool absolute = !gamePath.empty() && (gamePath[0] == '\\' || gamePath[0] == '/');
    fs::path cur = absolute ? fs::path("/") : m_root;
    for (const auto& part : SplitComponents(gamePath)) {
        if (part == ".") continue;
        if (part == "..") {
            cur = cur / "..";
            continue;
        }
        auto real = FindEntry(cur, part);
        if (!real) return std::nullopt;
        cur /= *real;
    }
    // A cached listing may name an entry deleted since, so the disk has the last word.
    std::error_code ec;
    if (!fs::exists(cur, ec)) return std::nullopt;
    return cur;
}

fs::path PathResolver::Map(std::string_view gamePath) {
    bool absolute = !gamePath.empty() && (gamePath[0] == '\\' || gamePath[0] == '/');
    fs::path cur = absolute ? fs::path("/") : m_root;
    bool resolving = true;
    for (const auto& part : SplitComponents(gamePath)) {
        if (part == ".") continue;
        if (resolving && part != "..") {
            if (auto real = FindEntry(cur, part)) {
                cur /= *real;
                continue;
            }
            // Below a missing component there is nothing to match, so the rest is appended as
            // written.
            resolving = false;
        }
        cur /= part;
    }
    return cur;
}

} // namespace platform
