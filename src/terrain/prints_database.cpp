/*
 * Moves the three print tables between memory and a keyed chunk archive, and looks up one
 * material's parameters for drawing. One set of exchange functions serves both directions: the
 * archive's mode decides whether a call fills the fields or stores them, so the keys cannot drift
 * apart between loading and saving. Loading passes the image through ReadImage to Exchange, which
 * replaces the tables; GetParams then answers from them by record position.
 */
#include "terrain/prints_database.h"

#include <algorithm>
#include <type_traits>

#include "core/tag_archive.h"
#include "rpg/database_file.h"

namespace {

// A table holds at most this many records (far more than there are materials).
constexpr int kMaxRecords = 4096;

void ExchangeParams(CTagArchive& archive, int key, SPrintParams& params) {
    if (archive.IsReading()) {
        // Resetting first means a missing chunk leaves zeros, not values from an earlier read.
        params = SPrintParams{};
        if (!archive.BeginChunk(key)) return;
    } else {
        archive.BeginChunk(key);
    }
    archive.ExchangeValue(1, params.opacity);
    archive.ExchangeValue(2, params.lifetime);
    archive.ExchangeValue(3, params.fadeTime);
    archive.EndChunk();
}

void ExchangeRecord(CTagArchive& archive, CPrintParams& record, SPrintParams* third) {
    archive.ExchangeString(1, record.name);
    ExchangeParams(archive, 2, record.fair);
    ExchangeParams(archive, 3, record.wet);
    if (third) ExchangeParams(archive, 10, *third);
}

// Reading and writing differ here because a reader must pick each of several chunks sharing key 1,
// while a writer just appends them in table order. That order matters, since a record's position
// is its material number.
template <class Record>
void ExchangeTable(CTagArchive& archive, int key, std::vector<Record>& table) {
    if (archive.IsReading()) {
        table.clear();
        if (!archive.BeginChunk(key)) return;
        const int count = std::min(archive.CountChunks(1), kMaxRecords);
        for (int i = 0; i < count; ++i) {
            // The selector counts from one: record 0 is the first chunk of key 1, record 4 the
            // fifth.
            archive.SetSelector(i + 1);
            if (!archive.BeginChunk(1)) break;
            Record& record = table.emplace_back();
            // Only the footprint record has a third set, so the test must be made at compile time;
            // an ordinary branch would not compile for the other record type.
            if constexpr (std::is_same_v<Record, CFootPrintParams>) ExchangeRecord(archive, record, &record.third);
            else ExchangeRecord(archive, record, nullptr);
            archive.EndChunk();
        }
        // Puts the selector back on the first chunk, so later lookups don't inherit the last
        // record's number.
        archive.SetSelector(1);
        archive.EndChunk();
        return;
    }
    archive.BeginChunk(key);
    for (Record& record : table) {
        archive.BeginChunk(1);
        if constexpr (std::is_same_v<Record, CFootPrintParams>) ExchangeRecord(archive, record, &record.third);
        else ExchangeRecord(archive, record, nullptr);
        archive.EndChunk();
    }
    archive.EndChunk();
}

} // namespace

void CPrintsDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, IClientPrints::kBloodTable, m_blood);
    ExchangeTable(archive, IClientPrints::kFootTable, m_foot);
    ExchangeTable(archive, IClientPrints::kFireTable, m_fire);
}

void CPrintsDatabase::ReadImage(const uint8_t* data, size_t size) {
    ReadDatabaseImage(data, size, [this](CTagArchive& archive) { Exchange(archive); });
}

std::vector<uint8_t> CPrintsDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

// On false, out is left untouched. With three records, material 2 is found and material 3 is not.
bool CPrintsDatabase::GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const {
    if (material < 0) return false;
    const auto index = static_cast<size_t>(material);
    const CPrintParams* record = nullptr;
    switch (table) {
    case IClientPrints::kBloodTable: record = index < m_blood.size() ? &m_blood[index] : nullptr; break;
    case IClientPrints::kFootTable: record = index < m_foot.size() ? &m_foot[index] : nullptr; break;
    case IClientPrints::kFireTable: record = index < m_fire.size() ? &m_fire[index] : nullptr; break;
    default: break;
    }
    if (!record) return false;
    out = wet ? record->wet : record->fair;
    return true;
}

CPrintsDatabase& GetPrintsDatabase() {
    static CPrintsDatabase database;
    return database;
}

int LoadPrintsDatabase(CPrintsDatabase& database, const std::string& resourcesPath) {
    const std::vector<uint8_t> image =
        ReadDatabaseMember(resourcesPath + "database.res", "prints.db", "Can't open terrain prints database\n");
    database.ReadImage(image.data(), image.size());
    return 1;
}
