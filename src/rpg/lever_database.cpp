/*
 * Moves the lever records to and from their database image through one Exchange routine, so
 * reading and writing share a single layout.
 */
#include "rpg/lever_database.h"

#include "rpg/database_file.h"

void CLeverDatabase::Exchange(CTagArchive& archive) { ExchangeTable(archive, kRecords, m_levers.Records()); }

void CLeverDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
    // Exchange fills the record list directly, so the name index has to be rebuilt before
    // FindLever can rely on it.
    m_levers.RebuildIndex();
}

std::vector<uint8_t> CLeverDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

CLeverDatabase& GetLeverDatabase() {
    static CLeverDatabase database;
    return database;
}

int CLeverDatabase::LoadLeverDatabase(const std::string& folder) {
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + "database.res", "Levers.ldb", "Can't open Levers database\n");
    ReadImage(image.data(), image.size());
    return 1;
}
