#pragma once
// Shared plumbing of the databases held in "database.res": opening a member
// of the resource archive, and moving a database image (one keyed chunk
// archive) between bytes and a reading or writing CTagArchive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTagArchive;

// Reads `image` as a keyed chunk archive (format version 1) and lets
// `exchange` read from it. Any bytes are accepted: what the image does not
// hold reads as missing.
void ReadDatabaseImage(const uint8_t* image, size_t size, const std::function<void(CTagArchive&)>& exchange);
// Lets `exchange` write into a new archive and answers its image.
std::vector<uint8_t> WriteDatabaseImage(const std::function<void(CTagArchive&)>& exchange);


// How the loaders reach "database.res": answers the member's bytes. The
// resource archive reader is the default; tests may install fakes.
enum class MemberResult { kOk, kNoArchive, kNoMember };
using DatabaseArchiveReader =
    std::function<MemberResult(const std::string& path, const char* member, std::vector<uint8_t>& out)>;
// The resource archive reader (the default).
MemberResult ReadResourceMember(const std::string& path, const char* member, std::vector<uint8_t>& out);
// Installs a reader; an empty one restores the resource archive reader.
void SetDatabaseArchiveReader(DatabaseArchiveReader reader);

// The bytes of member `member` of the archive at `path`. When the archive
// cannot be opened the program ends through the fatal report with
// "Can't open database file \"<path>\"\n"; when the member is missing, with
// `missingMessage`.
std::vector<uint8_t> ReadDatabaseMember(const std::string& path, const char* member, const char* missingMessage);
