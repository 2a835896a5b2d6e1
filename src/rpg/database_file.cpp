/*
 * Moves database images between bytes and a keyed archive, and fetches them from a resource
 * archive. Loading goes through ReadDatabaseMember, which calls the installed reader and turns its
 * failures into fatal reports; the bytes can then be given to ReadDatabaseImage. Both image
 * functions lend their archive to the exchange callback, which may use it only during the call.
 */
#include "rpg/database_file.h"

#include <limits>

#include "core/errors.h"
#include "core/mapped_resource.h"
#include "core/resource_base.h"
#include "platform/file.h"
#include "core/memory_stream.h"
#include "core/tag_archive.h"

void ReadDatabaseImage(const uint8_t* image, size_t size, const std::function<void(CTagArchive&)>& exchange) {
    CMemoryStream stream;
    // A stream holds at most 2^31 - 1 bytes; a larger image cannot be a database.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) size = 0;
    // An empty or oversized image skips Assign, so the exchange runs on an empty stream; image may
    // be null when size is 0.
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
    // The bytes are fetched after Close, so whatever closing adds is included. They are copied
    // because the stream ends with this function.
    const uint8_t* data = stream.GetData();
    return data ? std::vector<uint8_t>(data, data + stream.GetSize()) : std::vector<uint8_t>{};
}

MemberResult ReadResourceMember(const std::string& path, const char* member, std::vector<uint8_t>& out) {
    // Opening an archive that is not there is fatal inside the archive
    // reader with its own text; the databases report their own, so the file
    // is tried first.
    {
        platform::File probe;
        if (!probe.Open(ResolveGameFilePath(path.c_str()), platform::File::kRead)) return MemberResult::kNoArchive;
    }
    CMappedResource archive;
    archive.OpenResource(path.c_str());
    int32_t size = 0;
    void* data = archive.GetEntry(member, &size);
    // On this path, as when the archive is missing, out keeps its former contents.
    if (!data) return MemberResult::kNoMember;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copied before CloseFile gives the entry back. A size of zero or less yields an empty vector
    // and still kOk.
    out.assign(bytes, bytes + (size > 0 ? size : 0));
    archive.CloseFile(data);
    archive.Close();
    return MemberResult::kOk;
}


namespace {
DatabaseArchiveReader& ArchiveReader() {
    // A function-local static is built on first use, so a reader can be installed even during
    // static initialisation.
    static DatabaseArchiveReader reader = ReadResourceMember;
    return reader;
}
} // namespace

void SetDatabaseArchiveReader(DatabaseArchiveReader reader) {
    ArchiveReader() = reader ? std::move(reader) : DatabaseArchiveReader(ReadResourceMember);
}

std::vector<uint8_t> ReadDatabaseMember(const std::string& path, const char* member, const char* missingMessage) {
    std::vector<uint8_t> bytes;
    const MemberResult result =
        ArchiveReader() ? ArchiveReader()(path, member, bytes) : MemberResult::kNoArchive;
    if (result == MemberResult::kNoArchive) ReportFatalError("Can't open database file \"%s\"\n", path.c_str());
    // Passed as an argument, not as the format, so a percent sign in the message is printed as it
    // is.
    if (result == MemberResult::kNoMember) ReportFatalError("%s", missingMessage);
    return bytes;
}
