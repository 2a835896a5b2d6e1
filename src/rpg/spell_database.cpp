/*
 * Moves the spell tables between memory and a database image, and answers lookups on them. Reading
 * and writing both run through Exchange, so the two directions share one set of chunk keys and one
 * order. Exact lookups use the indexes of the record tables, which ReadImage rebuilds after
 * loading; lookups ignoring case walk the records in order.
 */
#include "rpg/spell_database.h"

#include <cstring>

#include "rpg/database_file.h"

// A code of four characters fills the array and has no zero byte behind it, so the search for the
// end is bounded by the array's size.
std::string CRuneRecord::IndexKey() const { return std::string(code.data(), strnlen(code.data(), code.size())); }

void CSpellDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, kPrototypes, m_prototypes.Records());
    ExchangeTable(archive, kRunes, m_runes.Records());
    ExchangeTable(archive, kContainerRecipes, m_containerRecipes);
    ExchangeTable(archive, kArmorRecipes, m_armorRecipes);
    ExchangeTable(archive, kWeaponRecipes, m_weaponRecipes);
}

void CSpellDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
    // Exchange fills the record vectors directly, past the indexes; without a rebuild, searches by
    // name or code would still answer from the earlier records.
    m_prototypes.RebuildIndex();
    m_runes.RebuildIndex();
}

std::vector<uint8_t> CSpellDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

void CSpellDatabase::Clear() {
    m_prototypes.Clear();
    m_runes.Clear();
    m_containerRecipes.clear();
    m_armorRecipes.clear();
    m_weaponRecipes.clear();
}

bool CSpellDatabase::GetPrototypeNameByKey(std::string_view key, std::string& name) const {
    for (const CSpellPrototype& p : m_prototypes.Records()) {
        if (EqualsIgnoreCase(p.key, key)) {
            name = p.name;
            return true;
        }
    }
    return false;
}

bool CSpellDatabase::GetRuneCodeByName(std::string_view name, std::string& code) const {
    for (const CRuneRecord& r : m_runes.Records()) {
        if (EqualsIgnoreCase(r.name, name)) {
            code = r.IndexKey();
            return true;
        }
    }
    return false;
}

void CSpellDatabase::ListPrototypeKeys(std::vector<std::string>& out) const {
    out.clear();
    for (const CSpellPrototype& p : m_prototypes.Records()) out.push_back(p.key);
}

void CSpellDatabase::ListRuneNames(std::vector<std::string>& out) const {
    out.clear();
    for (const CRuneRecord& r : m_runes.Records()) out.push_back(r.name);
}

bool CSpellDatabase::MakeSpellCode(int64_t index, uint32_t& code) const {
    if (index < 0 || static_cast<uint64_t>(index) >= m_prototypes.GetCount() ||
        static_cast<uint64_t>(index) >= kByteIndexLimit)
        return false;
    // Index 5 gives 0x00050000, which ResolvePrototype shifts back to 5.
    code = static_cast<uint32_t>(index) << 16;
    return true;
}

bool CSpellDatabase::MakeRuneByte(int64_t index, uint8_t& byte) const {
    if (index < 0 || static_cast<uint64_t>(index) >= m_runes.GetCount() ||
        static_cast<uint64_t>(index) >= kByteIndexLimit)
        return false;
    // Index 0 becomes 1 and index 254 becomes 255, which keeps zero free for "no rune".
    byte = static_cast<uint8_t>(index + 1);
    return true;
}

CSpellDatabase& GetSpellDatabase() {
    static CSpellDatabase database;
    return database;
}

int CSpellDatabase::LoadSpellDatabase(const std::string& folder, const std::string& fileName) {
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + fileName, "spells.sdb", "Can't open spells database\n");
    ReadImage(image.data(), image.size());
    return 1;
}
