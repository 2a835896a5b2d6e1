/*
 * Keeps a tree of registry-like keys and typed values in memory, backed by one text file. The
 * public operations take m_mutex and load the file on first use through EnsureLoaded; changes only
 * set m_dirty, and Flush, which the destructor also calls, writes everything back. Parse and
 * Serialise are each other's inverse, so a change to the text format must be made in both. m_keys
 * is ordered by lower-cased full path, which gives case-insensitive lookup and keeps the keys
 * below a parent next to each other, while Key::path holds the spelling to show. FindKey, MakeKey,
 * Parse and Serialise do not lock and rely on the caller holding the mutex.
 */
#include "platform/registry_store.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Parse refuses a file whose first line differs from this, so changing it makes existing stores
// unreadable.
constexpr const char* kHeader = "; Duskmoor registry store 1";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

// ASCII letters only; other bytes must match exactly, whatever the locale.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Key paths with single backslashes between non-empty components.
std::string NormalisePath(std::string_view path) {
    std::string out;
    size_t pos = 0;
    // The bound is inclusive so that an empty path or a trailing separator ends in one empty part,
    // which is skipped: "\A\\B\" becomes "A\B".
    while (pos <= path.size()) {
        size_t sep = path.find('\\', pos);
        if (sep == std::string_view::npos) sep = path.size();
        std::string_view part = path.substr(pos, sep - pos);
        if (!part.empty()) {
            if (!out.empty()) out += '\\';
            out += part;
        }
        pos = sep + 1;
    }
    return out;
}

// Escapes line breaks and other control characters, because Parse cuts the text at each '\n'
// before it looks at quotes. Bytes from 0x80 up go out unchanged.
std::string Quote(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up are not negative: they would pass the "< 0x20" test
        // and index outside the hex table.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                // Two digits in every case, as Unquote reads exactly two: byte 7 is written as
                // \x07.
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

// The value of a hex digit in either case, or -1, which callers must test before combining digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at `pos`; false on any malformation.
bool Unquote(std::string_view line, size_t& pos, std::string& out) {
    out.clear();
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    while (pos < line.size()) {
        char c = line[pos++];
        // pos now stands just behind the closing quote, where the caller goes on reading or checks
        // that the line ends.
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (pos + 2 > line.size()) return false;
            int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        // An unknown escape fails the whole text rather than being passed through.
        default: return false;
        }
    }
    return false;
}

// Two digits make a byte, so an odd length is refused; that also keeps s[i + 1] in range. Empty
// text gives an empty result, and on failure out may hold the bytes read so far.
bool ParseHex(std::string_view s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::string ToHex(const std::vector<uint8_t>& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Guards only the g_installed pointer; a store's contents have their own mutex.
std::mutex g_storeMutex;
RegistryStore* g_installed = nullptr;

} // namespace

RegistryStore::RegistryStore(fs::path folder) : m_folder(std::move(folder)) {}

// Last chance to save pending changes. The result is dropped, so a caller that must know about a
// failed write calls Flush beforehand.
RegistryStore::~RegistryStore() { Flush(); }

fs::path RegistryStore::DefaultFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules require.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "duskmoor";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; then the password database is asked, and the current folder
    // is the last resort.
    std::string homeDir = home && home[0] ? home : "";
    if (homeDir.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
    }
    if (homeDir.empty()) homeDir = ".";
    return fs::path(homeDir) / ".config" / "duskmoor";
}

fs::path RegistryStore::FilePath() const { return m_folder / kFileName; }

void RegistryStore::EnsureLoaded() {
    if (m_loaded) return;
    // Set before reading, so the load is tried once per store whatever its outcome.
    m_loaded = true;
    std::string text;
    fs::path file = FilePath();
    // Without a readable file the store simply starts empty.
    if (!ReadWholeFile(file, text)) return;
    if (Parse(text)) return;
    // Parse fills m_keys as it goes, so a failure halfway leaves keys behind that must not mix
    // with the defaults.
    m_keys.clear();
    // Keep the unreadable store for inspection and start from the defaults.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    fs::path aside = file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code ec;
    fs::rename(file, aside, ec);
    m_loadWarning = "The settings store \"" + file.string() + "\" could not be read; it was set aside as \"" +
                    aside.string() + "\" and the defaults are used.\n";
    std::fputs(m_loadWarning.c_str(), stderr);
}

// Reads the header line, then "key" lines, each followed by the "value" lines that belong to it.
// The first malformed line fails the whole text, leaving what was already read in m_keys for the
// caller to clear.
bool RegistryStore::Parse(const std::string& text) {
    Key* current = nullptr;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        std::string_view line(text.data() + pos, lf - pos);
        pos = lf + 1;
        // Accepts files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.starts_with("key ")) {
            size_t p = 4;
            std::string path;
            // Text behind the closing quote makes the line invalid.
            if (!Unquote(line, p, path) || p != line.size()) return false;
            std::string normal = NormalisePath(path);
            if (normal.empty()) return false;
            // A path that appears twice yields the same key, so its later values join the earlier
            // ones.
            current = &MakeKey(normal);
            continue;
        }
        // A value line before the first key has nothing to belong to.
        if (!line.starts_with("value ") || !current) return false;
        size_t p = 6;
        std::string name;
        if (!Unquote(line, p, name)) return false;
        std::string_view rest = line.substr(p);
        RegistryValue value;
        if (rest.starts_with(" dword ")) {
            std::vector<uint8_t> bytes;
            if (!ParseHex(rest.substr(7), bytes) || bytes.size() != 4) return false;
            value.type = RegistryType::kDword;
            // Written big-endian for reading; held little-endian.
            value.data = {bytes[3], bytes[2], bytes[1], bytes[0]};
        } else if (rest.starts_with(" sz ")) {
            // Skips the four characters of " sz " to stand on the opening quote.
            size_t q = p + 4;
            std::string s;
            if (!Unquote(line, q, s) || q != line.size()) return false;
            value.type = RegistryType::kString;
            value.data.assign(s.begin(), s.end());
        } else if (rest.starts_with(" binary")) {
            std::string_view hex = rest.substr(7);
            // A binary value without data is written as the bare word, so nothing at all may
            // follow it; otherwise a space must come before the digits.
            if (!hex.empty()) {
                if (hex.front() != ' ') return false;
                hex.remove_prefix(1);
            }
            if (!ParseHex(hex, value.data)) return false;
            value.type = RegistryType::kBinary;
        } else {
            return false;
        }
        // A name repeated within a key, in whatever case, keeps its first spelling and position
        // but takes the last value.
        bool replaced = false;
        for (auto& [n, v] : current->values) {
            if (SameName(n, name)) {
                v = value;
                replaced = true;
            }
        }
        if (!replaced) current->values.emplace_back(std::move(name), std::move(value));
    }
    // Only empty text gets here with the header unread, and it counts as an empty store.
    return !first || text.empty();
}

// Keys come out in map order and values in the order they were added, so an unchanged store gives
// identical text. Empty keys are written too, or they would vanish on the next load.
std::string RegistryStore::Serialise() const {
    std::string out = kHeader;
    out += '\n';
    for (const auto& [lower, key] : m_keys) {
        out += "key " + Quote(key.path) + "\n";
        for (const auto& [name, value] : key.values) {
            out += "value " + Quote(name);
            switch (value.type) {
            case RegistryType::kDword: {
                char buf[16];
                // Rebuilds the number from its little-endian bytes: 2a 00 00 00 prints as
                // 0000002a. Data of any other length is written as 0.
                uint32_t v = value.data.size() == 4 ? (uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                                                       uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24)
                                                    : 0u;
                std::snprintf(buf, sizeof buf, "%08x", v);
                out += " dword ";
                out += buf;
                break;
            }
            case RegistryType::kString:
                out += " sz " + Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
                break;
            case RegistryType::kBinary:
                out += " binary";
                if (!value.data.empty()) out += " " + ToHex(value.data);
                break;
            }
            out += '\n';
        }
    }
    return out;
}

// Null for an unknown path and also for one without components, so the root itself is not a key
// that can be opened or listed.
RegistryStore::Key* RegistryStore::FindKey(std::string_view path) {
    std::string normal = NormalisePath(path);
    if (normal.empty()) return nullptr;
    auto it = m_keys.find(LowerCopy(normal));
    return it == m_keys.end() ? nullptr : &it->second;
}

// Expects a path already through NormalisePath. For "A\B\C" it adds "A" and "A\B" where missing,
// then the key itself; keys that exist keep their spelling and values. It leaves m_dirty alone
// because Parse uses it too, so other callers set the flag themselves.
RegistryStore::Key& RegistryStore::MakeKey(const std::string& normalPath) {
    // Every key above it exists too.
    size_t sep = 0;
    while ((sep = normalPath.find('\\', sep)) != std::string::npos) {
        std::string parent = normalPath.substr(0, sep);
        auto lower = LowerCopy(parent);
        if (!m_keys.count(lower)) m_keys[lower].path = parent;
        // Steps past the separator just found, or the search would return it forever.
        ++sep;
    }
    auto lower = LowerCopy(normalPath);
    auto it = m_keys.find(lower);
    if (it == m_keys.end()) {
        it = m_keys.emplace(lower, Key{}).first;
        it->second.path = normalPath;
    }
    return it->second;
}

bool RegistryStore::CreateKey(std::string_view path) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    std::string normal = NormalisePath(path);
    if (normal.empty()) return false;
    // Creating an existing key succeeds without marking the store changed, which spares a write.
    if (!FindKey(normal)) {
        MakeKey(normal);
        m_dirty = true;
    }
    return true;
}

bool RegistryStore::KeyExists(std::string_view path) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    return FindKey(path) != nullptr;
}

// The key must exist already; it is not created here. Bad dword data is refused before m_dirty is
// set, so a failed call leaves the store as it was.
bool RegistryStore::SetValue(std::string_view keyPath, std::string_view name, RegistryValue value) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    if (value.type == RegistryType::kDword && value.data.size() != 4) return false;
    m_dirty = true;
    for (auto& [n, v] : key->values) {
        if (SameName(n, name)) {
            // The stored name keeps its original spelling and place in the list; only type and
            // data change.
            v = std::move(value);
            return true;
        }
    }
    key->values.emplace_back(std::string(name), std::move(value));
    return true;
}

bool RegistryStore::GetValue(std::string_view keyPath, std::string_view name, RegistryValue& out) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    for (const auto& [n, v] : key->values) {
        if (SameName(n, name)) {
            out = v;
            return true;
        }
    }
    return false;
}

bool RegistryStore::EnumSubKeys(std::string_view keyPath, std::vector<std::string>& out) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    // Cleared before the lookup, so a caller sees an empty list for an unknown key as well.
    out.clear();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    // The trailing backslash keeps siblings out: with "a\" the key "ab" does not match. All keys
    // below the parent are adjacent in the map, so the loop ends at the first one without the
    // prefix.
    std::string prefix = LowerCopy(key->path) + "\\";
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.starts_with(prefix); ++it) {
        // Another backslash means a deeper level: for "a", "a\b" is listed but "a\b\c" is not.
        // Lower-casing keeps the length, so the prefix size also fits the path as spelled.
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            out.push_back(it->second.path.substr(prefix.size()));
    }
    return true;
}

bool RegistryStore::EnumValues(std::string_view keyPath, std::vector<std::string>& out) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    out.clear();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    for (const auto& [n, v] : key->values) out.push_back(n);
    return true;
}

// Only a key without subkeys can be deleted, since removing a parent would break the rule MakeKey
// keeps, that every key above an existing one exists. Its values go with it.
bool RegistryStore::DeleteKey(std::string_view keyPath) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    std::string lower = LowerCopy(key->path);
    // The first entry at or after this prefix is a subkey if there is one at all, so a single look
    // is enough.
    auto next = m_keys.lower_bound(lower + "\\");
    if (next != m_keys.end() && next->first.starts_with(lower + "\\")) return false;
    m_keys.erase(lower);
    m_dirty = true;
    return true;
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    std::lock_guard lock(m_mutex);
    EnsureLoaded();
    Key* key = FindKey(keyPath);
    if (!key) return false;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (SameName(it->first, name)) {
            key->values.erase(it);
            m_dirty = true;
            // Returns at once because erase has invalidated the iterator.
            return true;
        }
    }
    return false;
}

bool RegistryStore::Flush() {
    std::lock_guard lock(m_mutex);
    // Nothing here sets m_dirty before the file has been loaded, so a store that was never used
    // does not overwrite its file.
    if (!m_dirty) return true;
    if (!CreateFolder(m_folder)) return false;
    std::string text = Serialise();
    if (!WriteWholeFile(FilePath(), text)) return false;
    // Cleared only after the write succeeded; after a failure the next Flush tries again.
    m_dirty = false;
    return true;
}

std::string RegistryStore::TakeLoadWarning() {
    std::lock_guard lock(m_mutex);
    // Loads first, so the warning is there even if this is the first call on the store. Taking it
    // empties it, so it is reported once.
    EnsureLoaded();
    return std::exchange(m_loadWarning, std::string());
}

// An installed store wins; the default one is built on the first call that finds none installed.
// The reference is used after the lock is released, so an installed store must outlive its users.
RegistryStore& GetRegistryStore() {
    {
        std::lock_guard lock(g_storeMutex);
        if (g_installed) return *g_installed;
    }
    static RegistryStore store(RegistryStore::DefaultFolder());
    return store;
}

// Does not take ownership. Null brings the default store back, and the returned pointer lets a
// caller restore what was installed before.
RegistryStore* SetRegistryStore(RegistryStore* store) {
    std::lock_guard lock(g_storeMutex);
    return std::exchange(g_installed, store);
}

} // namespace platform
