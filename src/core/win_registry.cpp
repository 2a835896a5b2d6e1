/*
 * Reads and writes typed values in a registry store below a root key that Open sets. A key is held
 * as a path string rather than a handle, so each access joins the root's path with the sub-key and
 * asks the store again. The setters go through CreateKey and encode their value as bytes; the
 * getters go through OpenKey, check the stored type and fall back to the caller's default. Close
 * flushes the store, and the destructor calls it.
 */
#include "core/win_registry.h"

#include "core/errors.h"
#include "platform/registry_store.h"

using platform::RegistryType;
using platform::RegistryValue;

namespace {
const char* Safe(const char* s) { return s ? s : ""; }
} // namespace

CWinRegistry::CWinRegistry() : m_store(&platform::GetRegistryStore()) {}

CWinRegistry::CWinRegistry(platform::RegistryStore& store) : m_store(&store) {}

CWinRegistry::~CWinRegistry() { Close(); }

int CWinRegistry::Open(const char* path, const CRegistryKey& root) {
    Close();
    std::string warning = m_store->TakeLoadWarning();
    // The warning goes through "%s" so that percent signs in it are not taken as format
    // directives.
    if (!warning.empty()) TraceWarning("%s", warning.c_str());
    // The new key is built in a local, so a failure leaves the object closed, the previous root
    // having been closed above.
    CRegistryKey key;
    if (!CreateKey(root, path, key)) return 0;
    m_root = key;
    return 1;
}

void CWinRegistry::Close() {
    // Without an open root there is no flush, so closing twice writes once.
    if (!m_root.IsOpen()) return;
    m_root.path.clear();
    m_store->Flush();
}

int CWinRegistry::CreateKey(const CRegistryKey& parent, const char* path, CRegistryKey& out) {
    // Clearing first means a failure leaves out closed. It also means out must not be the parent
    // itself, which would then count as closed. A null or empty path yields the parent's own path.
    out.path.clear();
    if (!parent.IsOpen()) return 0;
    std::string full = parent.path;
    if (path && *path) full += std::string("\\") + path;
    if (!m_store->CreateKey(full)) return 0;
    out.path = full;
    return 1;
}

// Joins the path as CreateKey does but only asks whether it exists, which is what keeps the
// getters from creating keys.
int CWinRegistry::OpenKey(const CRegistryKey& parent, const char* path, CRegistryKey& out) {
    out.path.clear();
    if (!parent.IsOpen()) return 0;
    std::string full = parent.path;
    if (path && *path) full += std::string("\\") + path;
    if (!m_store->KeyExists(full)) return 0;
    out.path = full;
    return 1;
}

// Does not check the root: with it closed the result would begin with a backslash, so the callers
// test IsOpen first.
std::string CWinRegistry::SubPath(const char* subKey) const {
    std::string full = m_root.path;
    if (subKey && *subKey) full += std::string("\\") + subKey;
    return full;
}

int CWinRegistry::SetDWord(const char* subKey, const char* name, uint32_t value) {
    CRegistryKey key;
    if (!CreateKey(m_root, subKey, key)) {
        TraceWarning("CWinRegistry::SetDWordInt().\nUnable to open key.\n");
        return 0;
    }
    // The low byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
    // 01, and GetDWord reassembles it the same way.
    RegistryValue v{RegistryType::kDword,
                    {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}};
    if (!m_store->SetValue(key.path, Safe(name), std::move(v))) {
        TraceWarning("CWinRegistry::SetDWordInt().\nUnable to access registry.\n");
        return 0;
    }
    return 1;
}

bool CWinRegistry::GetDWord(const char* subKey, const char* name, uint32_t& value) {
    CRegistryKey key;
    if (!OpenKey(m_root, subKey, key)) return false;
    RegistryValue v;
    if (!m_store->GetValue(key.path, Safe(name), v)) return false;
    // The size is checked as well as the type because four bytes are indexed below. On failure
    // value stays untouched.
    if (v.type != RegistryType::kDword || v.data.size() != 4) {
        TraceWarning("CWinRegistry::GetDWordInt().\nRegistry data type is not DWORD.\n");
        return false;
    }
    value = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
    return true;
}

// Going through int32_t extends the sign: int8_t -1 is stored as 0xFFFFFFFF, while uint8_t 255 is
// stored as 0x000000FF.
int CWinRegistry::SetDWordInt(const char* s, const char* n, int8_t v) { return SetDWord(s, n, uint32_t(int32_t(v))); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, uint8_t v) { return SetDWord(s, n, v); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, int16_t v) { return SetDWord(s, n, uint32_t(int32_t(v))); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, uint16_t v) { return SetDWord(s, n, v); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, int32_t v) { return SetDWord(s, n, uint32_t(v)); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, uint32_t v) { return SetDWord(s, n, v); }
int CWinRegistry::SetDWordInt(const char* s, const char* n, bool v) { return SetDWord(s, n, v ? 1u : 0u); }

namespace {
// Keeps the low bits of the stored number: 300 read as uint8_t gives 44. The default is returned
// as it is.
template <class T>
T ReadCut(bool found, uint32_t value, T def) {
    return found ? static_cast<T>(value) : def;
}
} // namespace

int8_t CWinRegistry::GetDWordInt(const char* s, const char* n, int8_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
uint8_t CWinRegistry::GetDWordInt(const char* s, const char* n, uint8_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
int16_t CWinRegistry::GetDWordInt(const char* s, const char* n, int16_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
uint16_t CWinRegistry::GetDWordInt(const char* s, const char* n, uint16_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
int32_t CWinRegistry::GetDWordInt(const char* s, const char* n, int32_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
uint32_t CWinRegistry::GetDWordInt(const char* s, const char* n, uint32_t def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ReadCut(ok, v, def);
}
bool CWinRegistry::GetDWordInt(const char* s, const char* n, bool def) {
    uint32_t v = 0;
    bool ok = GetDWord(s, n, v);
    return ok ? v != 0 : def;
}

int CWinRegistry::SetStringInt(const char* subKey, const char* name, const std::string& value) {
    CRegistryKey key;
    if (!CreateKey(m_root, subKey, key)) {
        TraceWarning("CWinRegistry::SetStringInt().\nUnable to open key.\n");
        return 0;
    }
    // The stored text ends at its first NUL, as the terminated form would.
    std::string text = value.substr(0, value.find('\0'));
    RegistryValue v{RegistryType::kString, std::vector<uint8_t>(text.begin(), text.end())};
    if (!m_store->SetValue(key.path, Safe(name), std::move(v))) {
        TraceWarning("CWinRegistry::SetStringInt().\nUnable to access registry.\n");
        return 0;
    }
    return 1;
}

int CWinRegistry::SetStringInt(const char* subKey, const char* name, const char* value) {
    // The explicit std::string selects the other overload; passing the pointer on would call this
    // one again without end. A null value is stored as empty text.
    return SetStringInt(subKey, name, std::string(Safe(value)));
}

std::string CWinRegistry::GetStringInt(const char* subKey, const char* name, const std::string& def) {
    CRegistryKey key;
    if (!OpenKey(m_root, subKey, key)) return def;
    RegistryValue v;
    if (!m_store->GetValue(key.path, Safe(name), v)) return def;
    if (v.type != RegistryType::kString) {
        TraceWarning("CWinRegistry::GetStringInt().\nRegistry data type is not SZ.\n");
        return def;
    }
    std::string text(v.data.begin(), v.data.end());
    // Data stored with a terminator, or with bytes after one, is cut at the first NUL.
    return text.substr(0, text.find('\0'));
}

std::string CWinRegistry::GetStringInt(const char* subKey, const char* name, const char* def) {
    return GetStringInt(subKey, name, std::string(Safe(def)));
}

int CWinRegistry::SetBinInt(const char* subKey, const char* name, const void* data, uint32_t length) {
    CRegistryKey key;
    if (!CreateKey(m_root, subKey, key)) {
        TraceWarning("CWinRegistry::SetBinInt().\nUnable to open key.\n");
        return 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    // Null data writes an empty value whatever the length says.
    RegistryValue v{RegistryType::kBinary, p ? std::vector<uint8_t>(p, p + length) : std::vector<uint8_t>()};
    if (!m_store->SetValue(key.path, Safe(name), std::move(v))) {
        TraceWarning("CWinRegistry::SetBinInt().\nUnable to access registry.\n");
        return 0;
    }
    return 1;
}

int CWinRegistry::GetBinInt(const char* subKey, const char* name, const void* def, uint32_t length, void* out) {
    auto useDefault = [&] {
        // memmove allows def and out to overlap. With a null def, out keeps what the caller put
        // there.
        if (def && out && length) std::memmove(out, def, length);
        return 0;
    };
    CRegistryKey key;
    if (!OpenKey(m_root, subKey, key)) return useDefault();
    RegistryValue v;
    if (!m_store->GetValue(key.path, Safe(name), v)) return useDefault();
    // A value longer than the room asked for fails the query as a whole.
    if (v.data.size() > length) return useDefault();
    // The length was tested before the type, so an over-long value of another type falls back
    // without this warning.
    if (v.type != RegistryType::kBinary) {
        TraceWarning("CWinRegistry::GetBinInt().\nRegistry data type is not BINARY.\n");
        return useDefault();
    }
    if (!v.data.empty() && out) std::memcpy(out, v.data.data(), v.data.size());
    // A stored value of no bytes also returns 0, but unlike the default path it leaves out
    // unchanged.
    return static_cast<int>(v.data.size());
}

int CWinRegistry::EnumKeys(std::vector<std::string>& out) {
    out.clear();
    if (!m_root.IsOpen()) return 0;
    std::vector<std::string> names;
    m_store->EnumSubKeys(m_root.path, names);
    // Names longer than 255 characters are dropped silently, and the result is 1 even when no name
    // remains.
    for (std::string& n : names)
        if (n.size() <= 255) out.push_back(std::move(n));
    return 1;
}

int CWinRegistry::EnumValues(const char* subKey, std::vector<std::string>& out) {
    out.clear();
    if (!m_root.IsOpen()) return 0;
    CRegistryKey key;
    if (!OpenKey(m_root, subKey, key)) return 0;
    return m_store->EnumValues(key.path, out) ? 1 : 0;
}

int CWinRegistry::DeleteKey(const char* subKey) {
    // An empty sub-key is refused because SubPath would then name the root key itself.
    if (!m_root.IsOpen() || !subKey || !*subKey) return 0;
    return m_store->DeleteKey(SubPath(subKey)) ? 1 : 0;
}

int CWinRegistry::DeleteValue(const char* subKey, const char* name) {
    if (!m_root.IsOpen()) return 0;
    // Here an empty sub-key is allowed and means a value directly under the root.
    return m_store->DeleteValue(SubPath(subKey), Safe(name)) ? 1 : 0;
}
