/*
 * Collects sections and typed entries in memory and lays them out as one little-endian registry
 * image. The typed adders turn their value into bytes and hand it to Raw, which finds or creates
 * the section and stores the entry, so replacing and ordering are decided in one place. Build
 * reserves each hash table ahead of the records it points to, then fills in slots and offsets as
 * those records are appended.
 */
#include "reswriter/reg_writer.h"

#include <cstring>
#include <stdexcept>

#include "platform/file.h"
#include "reswriter/coalesced_table.h"

namespace reswriter {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Counts and lengths go through here, so one too large for its field throws instead of being cut
// to its low 16 bits.
void Add16(std::vector<uint8_t>& out, size_t v) {
    if (v > 0xFFFF) throw std::length_error("registry field exceeds 16 bits");
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Add32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites bytes already reserved in the image. Unlike Add16 it does not check the range, so the
// value must fit 16 bits.
void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Set32(std::vector<uint8_t>& out, size_t at, uint64_t v) {
    if (v > 0xFFFFFFFFu) throw std::length_error("registry offset exceeds 32 bits");
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

void AddText(std::vector<uint8_t>& out, std::string_view s) {
    Add16(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// The slot of every item of a table of names.
CoalescedTable Place(const std::vector<std::string_view>& names) {
    // The modulus is the item count because the tables have no spare slots. With no names the loop
    // does not run, so nothing is divided by zero.
    std::vector<uint32_t> homes(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        homes[i] = RegistryNameHash(names[i]) % static_cast<uint32_t>(names.size());
    return PlaceCoalesced(homes);
}

} // namespace

uint32_t RegistryNameHash(std::string_view name) {
    uint32_t sum = 0;
    // Widening through int8_t makes bytes from 0x80 up count as negative: 0xE9 adds -23, which is
    // 0xFFFFFFE9 in the 32-bit sum. "AB" gives 97 + 98 = 195, the same as "ab".
    for (char c : name) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(Lower(c))));
    return sum;
}

// The reference points into m_sections, so it holds only until the next section is added.
RegistryBuilder::SectionData& RegistryBuilder::FindOrAdd(std::string_view section) {
    for (SectionData& s : m_sections)
        if (SameName(s.name, section)) return s;
    m_sections.push_back({std::string(section), {}});
    return m_sections.back();
}

RegistryBuilder& RegistryBuilder::Section(std::string_view section) {
    FindOrAdd(section);
    return *this;
}

RegistryBuilder& RegistryBuilder::Raw(std::string_view section, std::string_view key, uint8_t type,
                                      std::vector<uint8_t> value) {
    SectionData& s = FindOrAdd(section);
    for (Entry& e : s.entries) {
        if (SameName(e.key, key)) {
            // A replaced entry keeps its place and the key spelling first given; only type and
            // value change.
            e.type = type;
            e.value = std::move(value);
            return *this;
        }
    }
    s.entries.push_back({std::string(key), type, std::move(value)});
    return *this;
}

RegistryBuilder& RegistryBuilder::Int(std::string_view section, std::string_view key, int32_t value) {
    std::vector<uint8_t> v;
    Add32(v, static_cast<uint32_t>(value));
    return Raw(section, key, 0x00, std::move(v));
}

RegistryBuilder& RegistryBuilder::Float(std::string_view section, std::string_view key, float value) {
    std::vector<uint8_t> v;
    Add32(v, FloatBits(value));
    return Raw(section, key, 0x01, std::move(v));
}

RegistryBuilder& RegistryBuilder::String(std::string_view section, std::string_view key, std::string_view value) {
    std::vector<uint8_t> v;
    AddText(v, value);
    return Raw(section, key, 0x02, std::move(v));
}

RegistryBuilder& RegistryBuilder::IntArray(std::string_view section, std::string_view key,
                                           const std::vector<int32_t>& values) {
    std::vector<uint8_t> v;
    Add16(v, values.size());
    for (int32_t x : values) Add32(v, static_cast<uint32_t>(x));
    return Raw(section, key, 0x80, std::move(v));
}

RegistryBuilder& RegistryBuilder::FloatArray(std::string_view section, std::string_view key,
                                             const std::vector<float>& values) {
    std::vector<uint8_t> v;
    Add16(v, values.size());
    for (float x : values) Add32(v, FloatBits(x));
    return Raw(section, key, 0x81, std::move(v));
}

RegistryBuilder& RegistryBuilder::StringArray(std::string_view section, std::string_view key,
                                              const std::vector<std::string>& values) {
    std::vector<uint8_t> v;
    Add16(v, values.size());
    for (const std::string& x : values) AddText(v, x);
    return Raw(section, key, 0x82, std::move(v));
}

std::vector<uint8_t> RegistryBuilder::Build() const {
    std::vector<uint8_t> out;
    Add32(out, kRegistryMagic);
    Add16(out, m_sections.size());
    std::vector<std::string_view> sectionNames;
    for (const SectionData& s : m_sections) sectionNames.push_back(s.name);
    CoalescedTable sections = Place(sectionNames);
    // The table starts at byte 6, after magic and count. For one section "A" holding one Int under
    // the key "k", the section record starts at 12, its entry table at 17 and the entry at 23; the
    // entry takes 8 bytes, so the image ends at 31.
    size_t sectionTable = out.size();
    out.resize(out.size() + 6 * m_sections.size());
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const SectionData& s = m_sections[i];
        size_t slot = sections.slotOfItem[i];
        size_t record = out.size();
        // 0xFFFF ends a chain. It cannot be mistaken for a slot: Add16 has limited the count to
        // 65535, so the last slot is 65534 at most.
        Set16(out, sectionTable + 6 * slot, sections.next[slot] < 0 ? 0xFFFF : uint32_t(sections.next[slot]));
        Set32(out, sectionTable + 6 * slot + 2, record);

        Add16(out, s.entries.size());
        Add16(out, s.name.size());
        out.insert(out.end(), s.name.begin(), s.name.end());
        std::vector<std::string_view> keys;
        for (const Entry& e : s.entries) keys.push_back(e.key);
        CoalescedTable entries = Place(keys);
        size_t entryTable = out.size();
        out.resize(out.size() + 6 * s.entries.size());
        for (size_t j = 0; j < s.entries.size(); ++j) {
            const Entry& e = s.entries[j];
            size_t eslot = entries.slotOfItem[j];
            Set16(out, entryTable + 6 * eslot, entries.next[eslot] < 0 ? 0xFFFF : uint32_t(entries.next[eslot]));
            // Entry offsets count from the start of their section's record, while section offsets
            // count from the start of the image. The offset must be taken before the entry's bytes
            // are appended; in the example above it is 23 - 12 = 11.
            Set32(out, entryTable + 6 * eslot + 2, out.size() - record);
            out.push_back(e.type);
            AddText(out, e.key);
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
    }
    return out;
}

bool RegistryBuilder::Write(const std::filesystem::path& file) const {
    // Build may throw std::length_error, and does so before the file is touched.
    std::vector<uint8_t> image = Build();
    return platform::WriteWholeFile(file, image.data(), image.size());
}

} // namespace reswriter
