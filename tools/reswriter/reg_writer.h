#pragma once
// Binary configuration registries (".reg") built exactly as the game's reader
// expects them: the header with the section table, then each section record
// with its entry table and entry records. Both tables are coalesced hash tables
// of exactly as many records as items.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reswriter {

constexpr uint32_t kRegistryMagic = 0x45AB3EFB;

// Sum of the name's bytes taken as signed 8-bit values, A..Z lower-cased,
// with 32-bit wrap-around.
uint32_t RegistryNameHash(std::string_view name);

class RegistryBuilder {
public:
    // Each adds (or replaces, ignoring case) an entry; sections and keys keep
    // the order in which they were first added. A value with more than 65535
    // items or bytes throws std::length_error.
    RegistryBuilder& Int(std::string_view section, std::string_view key, int32_t value);
    RegistryBuilder& Float(std::string_view section, std::string_view key, float value);
    RegistryBuilder& String(std::string_view section, std::string_view key, std::string_view value);
    RegistryBuilder& IntArray(std::string_view section, std::string_view key, const std::vector<int32_t>& values);
    RegistryBuilder& FloatArray(std::string_view section, std::string_view key, const std::vector<float>& values);
    RegistryBuilder& StringArray(std::string_view section, std::string_view key,
                                 const std::vector<std::string>& values);
    // An entry of any type code with the value bytes as given.
    RegistryBuilder& Raw(std::string_view section, std::string_view key, uint8_t type, std::vector<uint8_t> value);
    // A section with no entries.
    RegistryBuilder& Section(std::string_view section);

    // The image; throws std::length_error when a count or name exceeds 16 bits
    // or an offset 32 bits.
    std::vector<uint8_t> Build() const;
    bool Write(const std::filesystem::path& file) const;

private:
    struct Entry {
        std::string key;
        uint8_t type;
        std::vector<uint8_t> value;
    };
    struct SectionData {
        std::string name;
        std::vector<Entry> entries;
    };
    SectionData& FindOrAdd(std::string_view section);

    std::vector<SectionData> m_sections;
};

} // namespace reswriter
