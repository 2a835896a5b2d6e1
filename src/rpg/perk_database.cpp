/*
 * Holds the skill and perk tables as plain vectors in file order, where a record's position is its
 * identity for the unit rules. Name lookups scan a table to get a position, and RecordAt turns
 * that position into a pointer, so no index needs rebuilding after a read. The pointers handed out
 * point into the vectors, so they must not be kept across a Clear, a reload or any change to a
 * table's size.
 */
#include "rpg/perk_database.h"

#include <cstdio>
#include <functional>

#include "core/resource_base.h"
#include "platform/file.h"
#include "rpg/database_file.h"

namespace {

// The match with "none" is case-sensitive, unlike the lookups by name.
bool NamesSomething(const std::string& name) { return !name.empty() && name != "none"; }

// First record named `name` ignoring case, or -1.
template <class Record>
int32_t IndexByName(const std::vector<Record>& records, std::string_view name) {
    for (size_t i = 0; i < records.size(); ++i)
        if (EqualsIgnoreCase(records[i].name, name)) return static_cast<int32_t>(i);
    return -1;
}

// Position of `record` in `records`, or -1 when it points anywhere else.
// std::less orders unrelated pointers too.
template <class Record>
int32_t IndexOfRecord(const std::vector<Record>& records, const Record* record) {
    if (!record || records.empty()) return -1;
    const std::less<const Record*> before;
    // The range is half-open: the address just past the last record is rejected as well. Checking
    // first matters because subtracting pointers from different arrays is undefined.
    if (before(record, records.data()) || !before(record, records.data() + records.size())) return -1;
    return static_cast<int32_t>(record - records.data());
}

// The sign is tested before the cast, since -1 as size_t would be a huge position. This lets the
// Find methods pass on a -1 from IndexByName and get null.
template <class Record>
const Record* RecordAt(const std::vector<Record>& records, int32_t position) {
    return position >= 0 && static_cast<size_t>(position) < records.size() ? &records[static_cast<size_t>(position)]
                                                                            : nullptr;
}

} // namespace

SkillAttribute CSkillRecord::GetGoverningAttribute() const {
    // Both checks come before the character is read: the list may hold no parameter, or an empty
    // first one. Only the first letter counts and only in lower case, so "dex" and "d" both give
    // Dexterity.
    if (parameters.empty() || parameters.front().empty()) return SkillAttribute::kNone;
    switch (parameters.front()[0]) {
    case 'd': return SkillAttribute::kDexterity;
    case 'i': return SkillAttribute::kIntelligence;
    case 's': return SkillAttribute::kStrength;
    default: return SkillAttribute::kNone;
    }
}

bool CPerkRecord::HasPerkRequirement() const { return NamesSomething(requiredPerk); }
bool CPerkRecord::HasSkillRequirement() const { return NamesSomething(requiredSkill); }

// Reading and writing both go through here, so the chunk keys stay the same in both directions.
void CPerkDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, kSkills, m_skills);
    ExchangeTable(archive, kPerks, m_perks);
}

void CPerkDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
}

std::vector<uint8_t> CPerkDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

void CPerkDatabase::Clear() {
    m_skills.clear();
    m_perks.clear();
}

const CSkillRecord* CPerkDatabase::FindSkill(std::string_view name) const {
    return RecordAt(m_skills, IndexByName(m_skills, name));
}
int32_t CPerkDatabase::GetSkillIndex(std::string_view name) const { return IndexByName(m_skills, name); }
int32_t CPerkDatabase::GetSkillRecordIndex(const CSkillRecord* record) const { return IndexOfRecord(m_skills, record); }
const CSkillRecord* CPerkDatabase::GetSkill(int32_t position) const { return RecordAt(m_skills, position); }

const CPerkRecord* CPerkDatabase::FindPerk(std::string_view name) const {
    return RecordAt(m_perks, IndexByName(m_perks, name));
}
int32_t CPerkDatabase::GetPerkIndexByName(std::string_view name) const { return IndexByName(m_perks, name); }
int32_t CPerkDatabase::GetPerkIndex(const CPerkRecord* record) const { return IndexOfRecord(m_perks, record); }
const CPerkRecord* CPerkDatabase::GetPerk(int32_t position) const { return RecordAt(m_perks, position); }

const CPerkRecord* CPerkDatabase::GetGroupPerk(int32_t group, int32_t tier) const {
    if (group < 0 || group >= kGroupCount || tier < 1 || tier > kTierCount) return nullptr;
    // Group 2, tier 3 gives 3 * 2 + 3 - 1 = 8. The last group, 25, ends at position 77, so a full
    // table needs 78 perks in exactly this order; GetPerk answers null for a shorter one.
    return GetPerk(kTierCount * group + tier - 1);
}

CPerkDatabase& GetPerkDatabase() {
    static CPerkDatabase database;
    return database;
}

int CPerkDatabase::LoadPerkDatabase(const std::string& folder, const std::string& fileName) {
    // The caller chooses the archive, but the member's name in it is fixed.
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + fileName, "perks.pdb", "Can't open perks database\n");
    ReadImage(image.data(), image.size());
    return 1;
}

bool CPerkDatabase::SavePerkDatabase(const std::string& folder) {
    std::fputs("Saving database.\n", stdout);
    const std::vector<uint8_t> image = WriteImage();
    // The image goes to a file of its own in the folder, not into the archive that
    // LoadPerkDatabase reads.
    return platform::WriteWholeFile(ResolveGameFilePath((folder + "perks.pdb").c_str()), image.data(), image.size());
}
