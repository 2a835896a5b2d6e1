/*
 * Declares an accessor whose only per-object state is the path of the file. The path has to be
 * set, by the constructor or SetPath, before a lookup can name a file; each call uses the path
 * current at that moment, so changing it redirects later calls. Single-value readers take a
 * default, while list readers and writers report 1 or 0. The writers are const because they change
 * the file and not the object.
 */
#pragma once
// Typed values of one text ini file: integers in decimal, floats with six
// decimals, lists joined by a separator.
#include <cstdint>
#include <string>
#include <vector>

#include "core/aligned_array.h"

class CIniFile {
public:
    CIniFile() = default;
    explicit CIniFile(std::string path) : m_path(std::move(path)) {}

    // The path is a game path ("config\movie.ini") or a native one.
    int SetPath(const std::string& path) {
        // The path is only stored; 1 comes back without a check that the file exists.
        m_path = path;
        return 1;
    }
    void ClearPath() { m_path.clear(); }
    const std::string& GetPath() const { return m_path; }

    // Buffer sizes the lookups read into, as the callers expect their limits.
    static constexpr size_t kListBufferSize = 20480;
    // Lists and floating-point values are read as strings too, so this limit covers the whole text
    // of a list, not each item.
    static constexpr size_t kStringBufferSize = 1023;

    int GetSections(std::vector<std::string>& out) const;
    int GetKeys(const char* section, std::vector<std::string>& out) const;

    // The type of def picks the overload, and with it the width to which the result is cut.
    int8_t GetInt(const char* section, const char* key, int8_t def) const;
    uint8_t GetInt(const char* section, const char* key, uint8_t def) const;
    int16_t GetInt(const char* section, const char* key, int16_t def) const;
    uint16_t GetInt(const char* section, const char* key, uint16_t def) const;
    int32_t GetInt(const char* section, const char* key, int32_t def) const;
    uint32_t GetInt(const char* section, const char* key, uint32_t def) const;

    float GetFloat(const char* section, const char* key, float def) const;
    double GetDouble(const char* section, const char* key, double def) const;
    std::string GetString(const char* section, const char* key, const char* def) const;

    // Adds to out, unlike GetIntList, which replaces the contents on success.
    int GetList(const char* section, const char* key, std::vector<std::string>& out, char separator) const;

    // These split on commas only, so a list meant for them has to be written with ',' as its
    // separator.
    int GetIntList(const char* section, const char* key, CAlignedArray<int32_t>& out) const;
    int GetIntList(const char* section, const char* key, CAlignedArray<uint8_t>& out) const;
    int GetIntList(const char* section, const char* key, CAlignedArray<uint16_t>& out) const;
    int GetIntList(const char* section, const char* key, std::vector<uint8_t>& out) const;
    int GetIntList(const char* section, const char* key, std::vector<uint16_t>& out) const;
    int GetIntList(const char* section, const char* key, std::vector<int32_t>& out) const;
    int GetIntList(const char* section, const char* key, std::vector<uint32_t>& out) const;

    int WriteString(const char* section, const char* key, const char* text) const;
    int WriteInt(const char* section, const char* key, int8_t value) const;
    int WriteInt(const char* section, const char* key, uint8_t value) const;
    int WriteInt(const char* section, const char* key, int16_t value) const;
    int WriteInt(const char* section, const char* key, uint16_t value) const;
    int WriteInt(const char* section, const char* key, int32_t value) const;
    int WriteInt(const char* section, const char* key, uint32_t value) const;
    int WriteFloat(const char* section, const char* key, float value) const;
    int WriteDouble(const char* section, const char* key, double value) const;
    int WriteList(const char* section, const char* key, const std::vector<std::string>& items, char separator) const;

private:
    std::string NativePath() const;
    // The comma list as numbers; false (target untouched) when the value is empty.
    bool ReadNumbers(const char* section, const char* key, std::vector<int32_t>& numbers) const;

    // Kept as given and converted by NativePath at each use, so GetPath returns exactly what the
    // caller set.
    std::string m_path;
};
