#pragma once
// Typed values under one open root key of the registry store: integers of every
// width as DWORD (signed types sign-extended, unsigned zero-extended, read back
// cut to the asking width), strings as SZ, floats and small records as BINARY of
// their bytes. Each value operation opens its sub-key, does one access and
// closes it again; reads never create keys, writes create missing sub-keys.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {
class RegistryStore;
}

// An open key: its full path in the store, the root's name first. Empty while
// closed.
struct CRegistryKey {
    std::string path;
    bool IsOpen() const { return !path.empty(); }
};

// The one root the game uses.
inline CRegistryKey HKeyCurrentUser() { return CRegistryKey{"HKEY_CURRENT_USER"}; }

class CWinRegistry {
public:
    // Uses the process-wide store.
    CWinRegistry();
    // Uses the given store (which must outlive this object).
    explicit CWinRegistry(platform::RegistryStore& store);
    ~CWinRegistry();
    CWinRegistry(const CWinRegistry&) = delete;
    CWinRegistry& operator=(const CWinRegistry&) = delete;

    // Creates or opens root\path as the root key of the value operations.
    int Open(const char* path, const CRegistryKey& root = HKeyCurrentUser());
    // Closes the root key and writes the store.
    void Close();
    bool IsOpen() const { return m_root.IsOpen(); }

    int CreateKey(const CRegistryKey& parent, const char* path, CRegistryKey& out);
    int OpenKey(const CRegistryKey& parent, const char* path, CRegistryKey& out);

    int SetDWordInt(const char* subKey, const char* name, int8_t value);
    int SetDWordInt(const char* subKey, const char* name, uint8_t value);
    int SetDWordInt(const char* subKey, const char* name, int16_t value);
    int SetDWordInt(const char* subKey, const char* name, uint16_t value);
    int SetDWordInt(const char* subKey, const char* name, int32_t value);
    int SetDWordInt(const char* subKey, const char* name, uint32_t value);
    int SetDWordInt(const char* subKey, const char* name, bool value);

    int8_t GetDWordInt(const char* subKey, const char* name, int8_t def);
    uint8_t GetDWordInt(const char* subKey, const char* name, uint8_t def);
    int16_t GetDWordInt(const char* subKey, const char* name, int16_t def);
    uint16_t GetDWordInt(const char* subKey, const char* name, uint16_t def);
    int32_t GetDWordInt(const char* subKey, const char* name, int32_t def);
    uint32_t GetDWordInt(const char* subKey, const char* name, uint32_t def);
    bool GetDWordInt(const char* subKey, const char* name, bool def);

    int SetStringInt(const char* subKey, const char* name, const std::string& value);
    int SetStringInt(const char* subKey, const char* name, const char* value);
    std::string GetStringInt(const char* subKey, const char* name, const std::string& def);
    std::string GetStringInt(const char* subKey, const char* name, const char* def);

    int SetBinInt(const char* subKey, const char* name, const void* data, uint32_t length);
    int SetBinInt(const char* subKey, const char* name, float value) { return SetBinInt(subKey, name, &value, 4); }
    int SetBinInt(const char* subKey, const char* name, double value) { return SetBinInt(subKey, name, &value, 8); }
    // 8-byte and 16-byte records (point, size, rectangle) as laid out in memory.
    template <class T>
    int SetBinValue(const char* subKey, const char* name, const T& value) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 8 || sizeof(T) == 16));
        return SetBinInt(subKey, name, &value, sizeof(T));
    }

    // Fills out with at most length bytes of a BINARY value; a missing or
    // mistyped value, or one longer than length, gives the default's bytes. A
    // shorter value fills only its own bytes. Returns the number of stored
    // bytes used, 0 when the default was.
    int GetBinInt(const char* subKey, const char* name, const void* def, uint32_t length, void* out);
    float GetBinInt(const char* subKey, const char* name, float def) {
        float v = def;
        GetBinInt(subKey, name, &def, 4, &v);
        return v;
    }
    double GetBinInt(const char* subKey, const char* name, double def) {
        double v = def;
        GetBinInt(subKey, name, &def, 8, &v);
        return v;
    }
    template <class T>
    T GetBinValue(const char* subKey, const char* name, const T& def) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 8 || sizeof(T) == 16));
        T v = def;
        GetBinInt(subKey, name, &def, sizeof(T), &v);
        return v;
    }

    int EnumKeys(std::vector<std::string>& out);
    int EnumValues(const char* subKey, std::vector<std::string>& out);
    int DeleteKey(const char* subKey);
    int DeleteValue(const char* subKey, const char* name);

private:
    int SetDWord(const char* subKey, const char* name, uint32_t value);
    // The stored DWORD, or false.
    bool GetDWord(const char* subKey, const char* name, uint32_t& value);
    std::string SubPath(const char* subKey) const;

    platform::RegistryStore* m_store;
    CRegistryKey m_root;
};
