/*
 * Looks up typed values in a binary image, either a file view or memory lent by a caller. Both
 * levels are hash tables with linked records: FindSection walks the section table, Locate then
 * walks that section's key table and checks the type. The Read methods decode what Locate points
 * at, and the public getters add defaults, narrowing or container filling. Offsets and lengths
 * come from the image, so they are compared with m_size before use. Open or Attach must succeed
 * before a lookup can find anything.
 */
#include "core/file_registry.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"

namespace {

// Folds ASCII letters alone, whatever the locale. The hash and the name comparison share it, so
// names differing in case land in the same chain and match.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Assembling bytes gives little-endian values on any processor and at unaligned addresses. The
// caller must have checked that the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32(const uint8_t* p) {
    uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool SameName(const uint8_t* stored, size_t length, std::string_view name) {
    if (length != name.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (Lower(static_cast<char>(stored[i])) != Lower(name[i])) return false;
    return true;
}

// The float truncated toward zero as the processor's conversion does it: values
// outside the 32-bit range (and NaN) give the "integer indefinite" 0x80000000.
int32_t TruncateFloat(double f) {
    // The lower limit is one below INT32_MIN because -2147483648.5 still truncates into range. The
    // test is written so that NaN fails it before the cast.
    if (!(f > -2147483649.0 && f < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(f);
}

std::string_view Name(const char* s) { return s ? std::string_view(s) : std::string_view(); }

template <class T>
int FillAligned(bool found, const std::vector<int32_t>& items, CAlignedArray<T>& out) {
    if (!found) {
        out.SetSize(0);
        return 0;
    }
    out.SetSize(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) out[static_cast<int32_t>(i)] = static_cast<T>(items[i]);
    return 1;
}

template <class T>
int FillVector(bool found, const std::vector<int32_t>& items, std::vector<T>& out) {
    out.clear();
    if (!found) return 0;
    out.reserve(items.size());
    for (int32_t v : items) out.push_back(static_cast<T>(v));
    return 1;
}

} // namespace

uint32_t RegistryNameHash(std::string_view name) {
    uint32_t sum = 0;
    // Going through int8_t makes bytes from 0x80 up count as negative on every compiler, so 0xE9
    // adds -23. "Ab" gives 97 + 98 = 195, the same as "ba"; such collisions are left to the
    // chains.
    for (char c : name) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(Lower(c))));
    return sum;
}

int CFileRegistry::Open(const char* path) {
    // The old image goes first, so a failed open leaves the registry empty rather than on its
    // former contents.
    Close();
    if (!m_file.Open(path, false)) return 0;
    m_external = 0;
    m_image = m_file.GetView();
    m_size = m_file.GetSize();
    return IsValid();
}

int CFileRegistry::Attach(const void* image, size_t size) {
    Close();
    m_external = 1;
    // The memory is not copied: it must stay in place until Close or the next Open or Attach.
    m_image = static_cast<const uint8_t*>(image);
    m_size = image ? size : 0;
    return IsValid();
}

// More than a query: an image that fails the test is closed, so later lookups find nothing.
int CFileRegistry::IsValid() {
    if (m_image && m_size >= 4 && U32(m_image) == kRegistryMagic) return 1;
    TraceWarning("CFileRegistry::IsValid().\nThat is not registry file.\n");
    Close();
    return 0;
}

void CFileRegistry::Close() {
    // Attached memory belongs to the caller; only the reference to it is dropped.
    if (!m_external) m_file.Close();
    m_external = 0;
    m_image = nullptr;
    m_size = 0;
}

// Returns the section's offset from the start of the image, or -1. The header is 4 bytes of magic
// and a 16-bit count; 6-byte records follow, each a 16-bit link and a 32-bit offset.
int64_t CFileRegistry::FindSection(std::string_view section) const {
    if (!m_image || m_size < 6) return -1;
    uint32_t n = U16(m_image + 4);
    // A zero count would break the modulo below, and a table that does not fit is refused whole:
    // 10 sections need 66 bytes.
    if (n == 0 || 6 + uint64_t(n) * 6 > m_size) return -1;
    // With 10 sections, hash 195 starts at record 5, which is at byte 36.
    uint32_t i = RegistryNameHash(section) % n;
    // At most n steps, so links that form a loop still end.
    for (uint32_t steps = 0; steps < n; ++steps) {
        const uint8_t* rec = m_image + 6 + size_t(i) * 6;
        uint32_t offset = U32(rec + 2);
        // The sum is taken in 64 bits so a large offset cannot wrap past the check. A record with
        // a bad offset is passed over, but its link is still followed.
        if (uint64_t(offset) + 4 <= m_size) {
            uint16_t nameLength = U16(m_image + offset + 2);
            if (uint64_t(offset) + 4 + nameLength <= m_size && SameName(m_image + offset + 4, nameLength, section))
                return offset;
        }
        uint16_t next = U16(rec);
        if (next == 0xFFFF || next >= n) return -1;
        i = next;
    }
    return -1;
}

bool CFileRegistry::Locate(const char* section, const char* key, uint8_t type, Value& out) const {
    out = {};
    int64_t sectionOffset = FindSection(Name(section));
    if (sectionOffset < 0) return false;
    const uint8_t* sec = m_image + sectionOffset;
    // A null key asks for the section itself, and type is then not looked at.
    if (!key) {
        out.data = sec;
        out.available = m_size - size_t(sectionOffset);
        return true;
    }
    uint32_t m = U16(sec);
    uint16_t nameLength = U16(sec + 2);
    // The key table starts right after the section's name: a section at 100 with a 4-letter name
    // has it at 108.
    uint64_t table = uint64_t(sectionOffset) + 4 + nameLength;
    if (m == 0 || table + uint64_t(m) * 6 > m_size) return false;
    std::string_view name(key);
    uint32_t i = RegistryNameHash(name) % m;
    for (uint32_t steps = 0; steps < m; ++steps) {
        const uint8_t* rec = m_image + table + size_t(i) * 6;
        // Entry offsets count from the section, while section offsets count from the image.
        uint64_t entry = uint64_t(sectionOffset) + U32(rec + 2);
        if (entry + 3 <= m_size) {
            uint16_t keyLength = U16(m_image + entry + 1);
            if (entry + 3 + keyLength <= m_size && SameName(m_image + entry + 3, keyLength, name)) {
                uint8_t stored = m_image[entry];
                out.single = !(type & kRegTypeArray);
                if (stored != type) {
                    // An array request also accepts a plain value of the same base type, flagged
                    // as single so the reader expects no count. The reverse, a plain request for a
                    // stored array, is refused.
                    if (stored == (type & ~kRegTypeArray)) {
                        out.single = true;
                    } else {
                        TraceWarning("CFileRegistry::FindData().\nWrong type of entry.\n");
                        return false;
                    }
                }
                out.data = m_image + entry + 3 + keyLength;
                // This runs to the end of the image, not of the entry, so readers must still check
                // the length they need.
                out.available = m_size - size_t(entry + 3 + keyLength);
                return true;
            }
        }
        uint16_t next = U16(rec);
        if (next == 0xFFFF || next >= m) return false;
        i = next;
    }
    return false;
}

const uint8_t* CFileRegistry::FindData(const char* section, const char* key, uint8_t type, int* single) const {
    Value v;
    if (!Locate(section, key, type, v)) return nullptr;
    if (single) *single = v.single ? 1 : 0;
    return v.data;
}

int CFileRegistry::GetSections(std::vector<std::string>& out) const {
    out.clear();
    if (!m_image || m_size < 6) return 0;
    uint32_t n = U16(m_image + 4);
    // Goes through the records in table order instead of following chains. Unusable records are
    // left out, so the list can be shorter than the count.
    for (uint32_t i = 0; i < n && 6 + uint64_t(i + 1) * 6 <= m_size; ++i) {
        uint32_t offset = U32(m_image + 6 + size_t(i) * 6 + 2);
        if (uint64_t(offset) + 4 > m_size) continue;
        uint16_t length = U16(m_image + offset + 2);
        if (uint64_t(offset) + 4 + length > m_size) continue;
        out.emplace_back(reinterpret_cast<const char*>(m_image + offset + 4), length);
    }
    return 1;
}

int CFileRegistry::GetEntries(const char* section, std::vector<std::string>& out) const {
    int64_t sectionOffset = FindSection(Name(section));
    if (sectionOffset < 0) {
        TraceWarning("CFileRegistry::GetEntries().\nUnable to find section.\n");
        return 0;
    }
    out.clear();
    const uint8_t* sec = m_image + sectionOffset;
    uint32_t m = U16(sec);
    uint64_t table = uint64_t(sectionOffset) + 4 + U16(sec + 2);
    for (uint32_t i = 0; i < m && table + uint64_t(i + 1) * 6 <= m_size; ++i) {
        uint64_t entry = uint64_t(sectionOffset) + U32(m_image + table + size_t(i) * 6 + 2);
        if (entry + 3 > m_size) continue;
        uint16_t length = U16(m_image + entry + 1);
        if (entry + 3 + length > m_size) continue;
        out.emplace_back(reinterpret_cast<const char*>(m_image + entry + 3), length);
    }
    return 1;
}

// Tries an integer entry first, then a float cut toward zero: 3.9 gives 3, -3.9 gives -3. A float
// entry traces a type warning on the first try before the second succeeds.
bool CFileRegistry::ReadInteger(const char* section, const char* key, int32_t& value) const {
    Value v;
    if (Locate(section, key, kRegTypeInt, v) && v.available >= 4) {
        value = static_cast<int32_t>(U32(v.data));
        return true;
    }
    if (Locate(section, key, kRegTypeFloat, v) && v.available >= 4) {
        value = TruncateFloat(static_cast<double>(F32(v.data)));
        return true;
    }
    return false;
}

bool CFileRegistry::ReadReal(const char* section, const char* key, double& value) const {
    Value v;
    if (Locate(section, key, kRegTypeFloat, v) && v.available >= 4) {
        value = static_cast<double>(F32(v.data));
        return true;
    }
    if (Locate(section, key, kRegTypeInt, v) && v.available >= 4) {
        value = static_cast<double>(static_cast<int32_t>(U32(v.data)));
        return true;
    }
    return false;
}

bool CFileRegistry::ReadText(const char* section, const char* key, std::string& value) const {
    Value v;
    if (!Locate(section, key, kRegTypeString, v) || v.available < 2) return false;
    uint16_t length = U16(v.data);
    // Strings are a 16-bit length and the characters, without a terminator; one that runs past the
    // image is refused.
    if (size_t(length) + 2 > v.available) return false;
    value.assign(reinterpret_cast<const char*>(v.data + 2), length);
    return true;
}

// The narrow overloads keep the low bits and do not fall back to the default: 300 read as uint8_t
// gives 44.
int8_t CFileRegistry::GetInt(const char* s, const char* k, int8_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? static_cast<int8_t>(v) : def;
}
uint8_t CFileRegistry::GetInt(const char* s, const char* k, uint8_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? static_cast<uint8_t>(v) : def;
}
int16_t CFileRegistry::GetInt(const char* s, const char* k, int16_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? static_cast<int16_t>(v) : def;
}
uint16_t CFileRegistry::GetInt(const char* s, const char* k, uint16_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? static_cast<uint16_t>(v) : def;
}
int32_t CFileRegistry::GetInt(const char* s, const char* k, int32_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? v : def;
}
uint32_t CFileRegistry::GetInt(const char* s, const char* k, uint32_t def) const {
    int32_t v;
    return ReadInteger(s, k, v) ? static_cast<uint32_t>(v) : def;
}

float CFileRegistry::GetFloat(const char* s, const char* k, float def) const {
    double v;
    return ReadReal(s, k, v) ? static_cast<float>(v) : def;
}

double CFileRegistry::GetDouble(const char* s, const char* k, double def) const {
    double v;
    return ReadReal(s, k, v) ? v : def;
}

std::string CFileRegistry::GetString(const char* s, const char* k, const std::string& def) const {
    std::string v;
    return ReadText(s, k, v) ? v : def;
}

// On entry size is the buffer's capacity with the terminator, on return the length copied without
// it. "hello" into 4 bytes gives "hel" and size 3. The default is copied the same way, but the
// result is then 0.
int CFileRegistry::GetString(const char* s, const char* k, char* buffer, int32_t& size, const char* def) const {
    std::string text;
    bool found = ReadText(s, k, text);
    if (!found) text = def ? def : "";
    if (!buffer || size <= 0) {
        size = 0;
        return found ? 1 : 0;
    }
    size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    size = static_cast<int32_t>(n);
    return found ? 1 : 0;
}

bool CFileRegistry::ReadInts(const char* section, const char* key, std::vector<int32_t>& items) const {
    items.clear();
    Value v;
    if (!Locate(section, key, kRegTypeIntArray, v)) return false;
    if (v.single) {
        if (v.available < 4) return false;
        items.push_back(static_cast<int32_t>(U32(v.data)));
        return true;
    }
    if (v.available < 2) return false;
    uint16_t count = U16(v.data);
    if (2 + size_t(count) * 4 > v.available) return false;
    items.reserve(count);
    for (uint16_t i = 0; i < count; ++i) items.push_back(static_cast<int32_t>(U32(v.data + 2 + size_t(i) * 4)));
    return true;
}

bool CFileRegistry::ReadFloats(const char* section, const char* key, std::vector<float>& items) const {
    items.clear();
    Value v;
    if (!Locate(section, key, kRegTypeFloatArray, v)) return false;
    if (v.single) {
        if (v.available < 4) return false;
        items.push_back(F32(v.data));
        return true;
    }
    if (v.available < 2) return false;
    uint16_t count = U16(v.data);
    if (2 + size_t(count) * 4 > v.available) return false;
    for (uint16_t i = 0; i < count; ++i) items.push_back(F32(v.data + 2 + size_t(i) * 4));
    return true;
}

// Each expansion defines one overload. Fill is looked up where the macro is used, so it can be
// declared after this definition but must precede the expansions.
#define DM_INT_ARRAY(Container)                                                                \
    int CFileRegistry::GetIntArray(const char* s, const char* k, Container& out) const {       \
        std::vector<int32_t> items;                                                            \
        bool found = ReadInts(s, k, items);                                                    \
        return Fill(found, items, out);                                                        \
    }

namespace {
template <class T>
int Fill(bool found, const std::vector<int32_t>& items, CAlignedArray<T>& out) {
    return FillAligned(found, items, out);
}
template <class T>
int Fill(bool found, const std::vector<int32_t>& items, std::vector<T>& out) {
    return FillVector(found, items, out);
}
} // namespace

DM_INT_ARRAY(CAlignedArray<int8_t>)
DM_INT_ARRAY(CAlignedArray<uint8_t>)
DM_INT_ARRAY(CAlignedArray<int16_t>)
DM_INT_ARRAY(CAlignedArray<uint16_t>)
DM_INT_ARRAY(CAlignedArray<int32_t>)
DM_INT_ARRAY(CAlignedArray<uint32_t>)
DM_INT_ARRAY(std::vector<uint8_t>)
DM_INT_ARRAY(std::vector<uint16_t>)
DM_INT_ARRAY(std::vector<int32_t>)
DM_INT_ARRAY(std::vector<uint32_t>)
#undef DM_INT_ARRAY

int CFileRegistry::GetFloatArray(const char* s, const char* k, CAlignedArray<float>& out) const {
    std::vector<float> items;
    if (!ReadFloats(s, k, items)) {
        out.SetSize(0);
        return 0;
    }
    out.SetSize(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) out[static_cast<int32_t>(i)] = items[i];
    return 1;
}

int CFileRegistry::GetFloatArray(const char* s, const char* k, CAlignedArray<double>& out) const {
    std::vector<float> items;
    if (!ReadFloats(s, k, items)) {
        out.SetSize(0);
        return 0;
    }
    out.SetSize(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) out[static_cast<int32_t>(i)] = static_cast<double>(items[i]);
    return 1;
}

int CFileRegistry::GetStringArray(const char* s, const char* k, std::vector<std::string>& out) const {
    out.clear();
    Value v;
    if (!Locate(s, k, kRegTypeStringArray, v)) return 0;
    size_t pos = 0;
    uint32_t count = 1;
    // A plain string entry has no count, so reading starts at its length field; an array starts
    // after its 2-byte count.
    if (!v.single) {
        if (v.available < 2) return 0;
        count = U16(v.data);
        pos = 2;
    }
    std::vector<std::string> items;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 2 > v.available) return 0;
        uint16_t length = U16(v.data + pos);
        pos += 2;
        if (pos + length > v.available) return 0;
        items.emplace_back(reinterpret_cast<const char*>(v.data + pos), length);
        pos += length;
    }
    // Handed over only when every string fitted, so a damaged entry leaves out empty instead of
    // half filled.
    out = std::move(items);
    return 1;
}

bool CFileRegistry::ReadFixedInts(const char* section, const char* key, size_t count, const char* what,
                                  int32_t* items) const {
    Value v;
    // This first lookup is there to refuse a plain value, which ReadInts would take as one
    // element.
    if (!Locate(section, key, kRegTypeIntArray, v) || v.single) return false;
    std::vector<int32_t> values;
    if (!ReadInts(section, key, values)) return false;
    if (values.size() != count) {
        TraceWarning("CFileRegistry::%s().\nWrong type of entry.\n", what);
        return false;
    }
    // items is written only on success, so callers must not use it after false.
    std::memcpy(items, values.data(), count * sizeof(int32_t));
    return true;
}

CFileRegistry::Point CFileRegistry::GetCPoint(const char* s, const char* k, int32_t x, int32_t y) const {
    int32_t v[2];
    // The defaults are taken together: a missing or wrongly sized entry gives both x and y.
    return ReadFixedInts(s, k, 2, "GetCPoint", v) ? Point{v[0], v[1]} : Point{x, y};
}

CFileRegistry::Size CFileRegistry::GetCSize(const char* s, const char* k, int32_t cx, int32_t cy) const {
    int32_t v[2];
    return ReadFixedInts(s, k, 2, "GetCSize", v) ? Size{v[0], v[1]} : Size{cx, cy};
}

CFileRegistry::Rect CFileRegistry::GetCRect(const char* s, const char* k, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom) const {
    int32_t v[4];
    return ReadFixedInts(s, k, 4, "GetCRect", v) ? Rect{v[0], v[1], v[2], v[3]} : Rect{left, top, right, bottom};
}
