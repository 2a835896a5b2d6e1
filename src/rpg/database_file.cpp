#include "rpg/database_file.h"

#include <limits>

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
