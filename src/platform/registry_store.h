#pragma once
// The registry store: typed values (DWORD, string, binary) under key paths
// written the Windows way ("Software\Maker\Game\Section"), kept in one text file
// in the user's configuration folder. Key paths and value names compare without
// regard to ASCII case. The file is replaced atomically (temporary file, then
// rename), so a crash never leaves half a store; a file that cannot be parsed is
// set aside under another name and the store starts empty, with a warning.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The numbers are the Windows value types.
enum class RegistryType : uint32_t { kString = 1, kBinary = 3, kDword = 4 };

struct RegistryValue {
    RegistryType type = RegistryType::kBinary;
    // A string's characters (without terminator), a DWORD's 4 little-endian
    // bytes, or the binary bytes.
    std::vector<uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

class RegistryStore {
public:
    // The store keeps its file in `folder` (created on the first write).
    explicit RegistryStore(std::filesystem::path folder);
    // Writes unsaved changes.
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // $XDG_CONFIG_HOME/duskmoor when that variable holds an absolute path,
    // else ~/.config/duskmoor (HOME, else the password database).
    static std::filesystem::path DefaultFolder();
    static constexpr const char* kFileName = "registry.txt";

    std::filesystem::path FilePath() const;

    // Creates the key and every missing key above it; false for an empty path.
    bool CreateKey(std::string_view path);
    bool KeyExists(std::string_view path);
    // The key must exist.
    bool SetValue(std::string_view keyPath, std::string_view name, RegistryValue value);
    // False when the key or value is missing.
    bool GetValue(std::string_view keyPath, std::string_view name, RegistryValue& out);
    // Direct sub-keys (last path component, as first written), in name order.
    bool EnumSubKeys(std::string_view keyPath, std::vector<std::string>& out);
    // Value names in the order they were first set.
    bool EnumValues(std::string_view keyPath, std::vector<std::string>& out);
    // Deletes a key without sub-keys, with its values.
    bool DeleteKey(std::string_view keyPath);
    bool DeleteValue(std::string_view keyPath, std::string_view name);

    // Writes the file when something changed since the last write.
    bool Flush();

    // The warning of the last load (a store set aside), once; empty otherwise.
    std::string TakeLoadWarning();

private:
    struct Key {
        std::string path;
        std::vector<std::pair<std::string, RegistryValue>> values;
    };

    void EnsureLoaded();
    bool Parse(const std::string& text);
    std::string Serialise() const;
    Key* FindKey(std::string_view path);
    Key& MakeKey(const std::string& normalPath);

    std::filesystem::path m_folder;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_dirty = false;
    std::string m_loadWarning;
    // lower-cased normalised path -> key
    std::map<std::string, Key> m_keys;
};

// The process-wide store (in DefaultFolder, made on first use) unless a test
// installed another one.
RegistryStore& GetRegistryStore();
// Installs a store for the process (null returns to the default one); returns
// the previously installed one.
RegistryStore* SetRegistryStore(RegistryStore* store);

} // namespace platform
