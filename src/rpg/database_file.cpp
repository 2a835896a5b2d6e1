#include "rpg/database_file.h"

#include <limits>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/tag_archive.h"

void ReadDatabaseImage(const uint8_t* image, size_t size, const std::function<void(CTagArchive&)>& exchange) {
    CMemoryStream stream;
    // A stream holds at most 2^31 - 1 bytes; a larger image cannot be a database.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) size = 0;
    if (size) stream.Assign(image, static_cast<int32_t>(size));
    stream.Seek(0);
    CTagArchive archive;
    archive.Open(stream, true, 1);
    exchange(archive);
    archive.Close(stream);
}

std::vector<uint8_t> WriteDatabaseImage(const std::function<void(CTagArchive&)>& exchange) {
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 1);
    exchange(archive);
    archive.Close(stream);
    const uint8_t* data = stream.GetData();
    return data ? std::vector<uint8_t>(data, data + stream.GetSize()) : std::vector<uint8_t>{};
}

namespace {
DatabaseArchiveReader& ArchiveReader() {
    static DatabaseArchiveReader reader;
    return reader;
}
} // namespace

void SetDatabaseArchiveReader(DatabaseArchiveReader reader) { ArchiveReader() = std::move(reader); }

std::vector<uint8_t> ReadDatabaseMember(const std::string& path, const char* member, const char* missingMessage) {
    std::vector<uint8_t> bytes;
    const MemberResult result =
        ArchiveReader() ? ArchiveReader()(path, member, bytes) : MemberResult::kNoArchive;
    if (result == MemberResult::kNoArchive) ReportFatalError("Can't open database file \"%s\"\n", path.c_str());
    if (result == MemberResult::kNoMember) ReportFatalError("%s", missingMessage);
    return bytes;
}
