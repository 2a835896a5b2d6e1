/*
 * Moves the quest and briefing tables in and out of their binary image and adds single records
 * under unique names. Load passes the file bytes to ReadImage; reading and writing share Exchange,
 * so both directions keep the same table keys and field order.
 */
#include "rpg/quest_database.h"

#include "rpg/database_file.h"

void CQuestDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, kQuests, m_quests.Records());
    ExchangeTable(archive, kBriefings, m_briefings.Records());
}

void CQuestDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
    // The exchange fills the record vectors directly and bypasses Append, so the name indexes
    // still describe the old contents until they are rebuilt here.
    m_quests.RebuildIndex();
    m_briefings.RebuildIndex();
}

std::vector<uint8_t> CQuestDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

void CQuestDatabase::Clear() {
    m_quests.Clear();
    m_briefings.Clear();
}

bool CQuestDatabase::AddBriefing(const CBriefingRecord* record) {
    if (!record || m_briefings.Find(record->name)) return false;
    m_briefings.Append(*record);
    return true;
}

bool CQuestDatabase::AddQuest(const CQuestRecord* record) {
    // Find sees only indexed records, so this duplicate test relies on the index being current.
    if (!record || m_quests.Find(record->name)) return false;
    m_quests.Append(*record);
    return true;
}

CQuestDatabase& GetQuestDatabase() {
    static CQuestDatabase database;
    return database;
}

int CQuestDatabase::Load(const std::string& folder) {
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + "database.res", "quests.qdb", "Can't open quests database\n");
    ReadImage(image.data(), image.size());
    return 1;
}
