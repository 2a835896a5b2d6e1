#pragma once
// Binary configuration registry (".reg") read in place: named sections of
// named, typed entries (integer, float, string and arrays of these), found
// through two levels of hash tables stored in the image. Nothing is parsed or
// copied on opening; every query hashes its names and walks two short chains,
// checking each offset and length against the image before reading it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/aligned_array.h"
#include "core/mapped_file.h"

constexpr uint32_t kRegistryMagic = 0x45AB3EFB;

// Entry type codes; an array code is its element's code with 0x80 set.
enum : uint8_t {
    kRegTypeInt = 0x00,
    kRegTypeFloat = 0x01,
    kRegTypeString = 0x02,
    kRegTypeArray = 0x80,
    kRegTypeIntArray = 0x80,
    kRegTypeFloatArray = 0x81,
    kRegTypeStringArray = 0x82,
};

// Sum of the name's bytes taken as signed 8-bit values, A..Z lower-cased,
// with 32-bit wrap-around; the bucket is this modulo the table's record count.
uint32_t RegistryNameHash(std::string_view name);

class CFileRegistry {
public:
    struct Point {
        int32_t x, y;
    };
    struct Size {
        int32_t cx, cy;
    };
    struct Rect {
        int32_t left, top, right, bottom;
    };

    CFileRegistry() = default;
    ~CFileRegistry() { Close(); }
    CFileRegistry(const CFileRegistry&) = delete;
    CFileRegistry& operator=(const CFileRegistry&) = delete;

    // Maps the file read-only; 1 on success, 0 when it cannot be mapped or is
    // no registry.
    int Open(const char* path);
    // Uses an image of `size` bytes owned by the caller (for example an entry
    // of a resource archive), which must stay alive while the registry is used.
    // 0 (and closed, the image untouched) when it is no registry.
    int Attach(const void* image, size_t size);
    // 1 when the image starts with the magic; otherwise closes and returns 0.
    int IsValid();
    void Close();
    bool IsOpen() const { return m_image != nullptr; }

    // The section record (null key) or the start of the entry's value; null
    // when absent or of a type that cannot answer. `single` tells array readers
    // that the value is one scalar.
    const uint8_t* FindData(const char* section, const char* key, uint8_t type, int* single = nullptr) const;

    int GetSections(std::vector<std::string>& out) const;
    int GetEntries(const char* section, std::vector<std::string>& out) const;

    // An integer entry answers cut to the width, a float entry truncated toward
    // zero and then cut; otherwise the default.
    int8_t GetInt(const char* section, const char* key, int8_t def) const;
    uint8_t GetInt(const char* section, const char* key, uint8_t def) const;
    int16_t GetInt(const char* section, const char* key, int16_t def) const;
    uint16_t GetInt(const char* section, const char* key, uint16_t def) const;
    int32_t GetInt(const char* section, const char* key, int32_t def) const;
    uint32_t GetInt(const char* section, const char* key, uint32_t def) const;

    float GetFloat(const char* section, const char* key, float def) const;
    double GetDouble(const char* section, const char* key, double def) const;

    std::string GetString(const char* section, const char* key, const std::string& def) const;
    // Copies at most size - 1 bytes of the string (or of the default) and a
    // terminator; size returns the bytes copied. 1 when the entry answered.
    int GetString(const char* section, const char* key, char* buffer, int32_t& size, const char* def) const;

    // Each returns 1 and sizes the target to the item count (a scalar counts
    // as one item); a missing or mistyped entry empties the target and gives 0.
    int GetIntArray(const char* section, const char* key, CAlignedArray<int8_t>& out) const;
    int GetIntArray(const char* section, const char* key, CAlignedArray<uint8_t>& out) const;
    int GetIntArray(const char* section, const char* key, CAlignedArray<int16_t>& out) const;
    int GetIntArray(const char* section, const char* key, CAlignedArray<uint16_t>& out) const;
    int GetIntArray(const char* section, const char* key, CAlignedArray<int32_t>& out) const;
    int GetIntArray(const char* section, const char* key, CAlignedArray<uint32_t>& out) const;
    int GetIntArray(const char* section, const char* key, std::vector<uint8_t>& out) const;
    int GetIntArray(const char* section, const char* key, std::vector<uint16_t>& out) const;
    int GetIntArray(const char* section, const char* key, std::vector<int32_t>& out) const;
    int GetIntArray(const char* section, const char* key, std::vector<uint32_t>& out) const;
    int GetFloatArray(const char* section, const char* key, CAlignedArray<float>& out) const;
    int GetFloatArray(const char* section, const char* key, CAlignedArray<double>& out) const;
    int GetStringArray(const char* section, const char* key, std::vector<std::string>& out) const;

    // Integer arrays of exactly 2 (point, size) or 4 (rectangle) items.
    Point GetCPoint(const char* section, const char* key, int32_t x, int32_t y) const;
    Size GetCSize(const char* section, const char* key, int32_t cx, int32_t cy) const;
    Rect GetCRect(const char* section, const char* key, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) const;

private:
    struct Value {
        const uint8_t* data = nullptr;
        size_t available = 0;  // bytes from data to the end of the image
        bool single = false;
    };

    // Offset of the section record, or -1.
    int64_t FindSection(std::string_view section) const;
    bool Locate(const char* section, const char* key, uint8_t type, Value& out) const;
    // Integer items of an integer array entry (a scalar gives one item).
    bool ReadInts(const char* section, const char* key, std::vector<int32_t>& items) const;
    bool ReadFloats(const char* section, const char* key, std::vector<float>& items) const;
    bool ReadInteger(const char* section, const char* key, int32_t& value) const;
    bool ReadReal(const char* section, const char* key, double& value) const;
    bool ReadText(const char* section, const char* key, std::string& value) const;
    // Items of an integer array of exactly `count` items, or reports the wrong
    // length with `what`.
    bool ReadFixedInts(const char* section, const char* key, size_t count, const char* what, int32_t* items) const;

    int32_t m_external = 0;
    CMappedFile m_file;
    const uint8_t* m_image = nullptr;
    size_t m_size = 0;
};
