/*
 * Keeps six tables of item records and moves them between memory and an "items.idb" image. Loading
 * takes the image from the archive, passes it through Exchange and then rebuilds the name indexes;
 * writing runs the same Exchange in the other direction. Lookups turn a type tag into one of the
 * tables, and MakeItemCode packs a checked prototype index and material index into one 32-bit
 * code.
 */
#include "rpg/item_database.h"

#include "rpg/database_file.h"

bool CItemPrototype::HasNoMaterial() const { return EqualsIgnoreCase(materialKind, "none"); }

// One routine serves both reading and writing, so a table's chunk key is given in a single place
// and the two directions cannot drift apart.
void CItemDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, kMaterials, m_materials.Records());
    ExchangeTable(archive, kWeapons, m_weapons.Records());
    ExchangeTable(archive, kArmor, m_armor.Records());
    ExchangeTable(archive, kQuickItems, m_quickItems.Records());
    ExchangeTable(archive, kQuestItems, m_questItems.Records());
    ExchangeTable(archive, kLoot, m_loot.Records());
}

void CItemDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
    // The exchange works on the plain record lists, so the name indexes must be rebuilt before a
    // lookup by name can match the new records.
    RebuildIndexes();
}

std::vector<uint8_t> CItemDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

void CItemDatabase::RebuildIndexes() {
    m_materials.RebuildIndex();
    m_weapons.RebuildIndex();
    m_armor.RebuildIndex();
    m_quickItems.RebuildIndex();
    m_questItems.RebuildIndex();
    m_loot.RebuildIndex();
}

void CItemDatabase::Clear() {
    m_loot.Clear();
    m_questItems.Clear();
    m_quickItems.Clear();
    m_armor.Clear();
    m_weapons.Clear();
    m_materials.Clear();
}

const CItemPrototype* CItemDatabase::GetPrototype(int32_t type, size_t index) const {
    switch (type) {
    case kItemTypeWeapon: return m_weapons.GetAt(index);
    case kItemTypeArmor: return m_armor.GetAt(index);
    case kItemTypeQuick: return m_quickItems.GetAt(index);
    case kItemTypeLoot: return m_loot.GetAt(index);
    case kItemTypeQuest: return m_questItems.GetAt(index);
    default: return nullptr;  // spell items and unknown tags
    }
}

size_t CItemDatabase::GetPrototypeCount(int32_t type) const {
    switch (type) {
    case kItemTypeWeapon: return m_weapons.GetCount();
    case kItemTypeArmor: return m_armor.GetCount();
    case kItemTypeQuick: return m_quickItems.GetCount();
    case kItemTypeLoot: return m_loot.GetCount();
    case kItemTypeQuest: return m_questItems.GetCount();
    default: return 0;
    }
}

bool CItemDatabase::FindAnyPrototype(std::string_view name, int32_t& type, uint32_t& index) const {
    const auto tryTable = [&](const auto& table, int32_t tableType) {
        const int64_t at = table.FindIndex(name);
        // A negative index means the name is not in this table; returning before the assignments
        // keeps the outputs untouched.
        if (at < 0) return false;
        type = tableType;
        index = static_cast<uint32_t>(at);
        return true;
    };
    return tryTable(m_weapons, kItemTypeWeapon) || tryTable(m_armor, kItemTypeArmor) ||
           tryTable(m_quickItems, kItemTypeQuick) || tryTable(m_questItems, kItemTypeQuest) ||
           tryTable(m_loot, kItemTypeLoot);
}

bool CItemDatabase::MakeItemCode(int32_t type, int64_t prototypeIndex, int64_t materialIndex, uint32_t& code) const {
    // Spell items are made from the quick item "spell container".
    const int32_t table = type == kItemTypeSpell ? kItemTypeQuick : type;
    if (prototypeIndex < 0 || prototypeIndex > 0xFFFF) return false;
    // A type without a table has the count 0, so this test refuses its every index.
    if (static_cast<uint64_t>(prototypeIndex) >= GetPrototypeCount(table)) return false;
    uint32_t material = 0;
    // No material and material 0 give the same low bits, so the code alone cannot tell them apart.
    if (materialIndex != -1) {
        if (materialIndex < 0 || materialIndex > 0xFFFF) return false;
        if (static_cast<uint64_t>(materialIndex) >= m_materials.GetCount()) return false;
        material = static_cast<uint32_t>(materialIndex);
    }
    // Prototype 3 with material 2 gives 0x00030002.
    code = static_cast<uint32_t>(prototypeIndex) << 16 | material;
    return true;
}

CItemDatabase& GetItemDatabase() {
    // Built on the first call, so code that runs during static initialization can already use it.
    static CItemDatabase database;
    return database;
}

int CItemDatabase::LoadItemDatabase(const std::string& folder, const std::string& fileName) {
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + fileName, "items.idb", "Can't open items database\n");
    ReadImage(image.data(), image.size());
    return 1;
}
