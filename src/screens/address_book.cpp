/*
 * Converts the address book to and from a tagged chunk archive in memory and moves that image to
 * and from disk. ReadFile and WriteFile handle the file, while Read and Write handle the archive,
 * opened with the same version and chunk number on both sides.
 */
#include "screens/address_book.h"

#include "core/memory_stream.h"
#include "core/tag_archive.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace address_book {

namespace {

// A book is a few dozen addresses with small records; a file far beyond that
// is not read.
constexpr uintmax_t kMaxFileSize = 4u << 20;

} // namespace

std::filesystem::path FilePath(const std::filesystem::path& gameFolder) {
    return platform::PathResolver(gameFolder).Map(kFile);
}

std::vector<uint8_t> Write(const CAddressBook& book) {
    // Exchange serves both reading and writing and so needs a book it may change; the copy keeps
    // the caller's const.
    CAddressBook copy = book;
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 1);
    archive.BeginChunk(1);
    copy.Exchange(archive);
    archive.EndChunk();
    archive.Close(stream);
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
    return std::vector<uint8_t>(data, data + stream.GetSize());
}

bool Read(const uint8_t* data, size_t size, CAddressBook& book) {
    CMemoryStream stream;
    stream.Assign(data, static_cast<int32_t>(size));
    CTagArchive archive;
    archive.Open(stream, true, 1);
    const bool found = archive.BeginChunk(1);
    if (found) {
        book.Exchange(archive);
        archive.EndChunk();
    }
    archive.Close(stream);
    return found;
}

bool ReadFile(const std::filesystem::path& path, CAddressBook& book) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // A missing file and an oversized one both end here, before memory is taken for the bytes.
    if (ec || size > kMaxFileSize) return false;
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    // The result is dropped: a file that was read but lacks chunk 1 still counts as success, with
    // the book unchanged.
    Read(bytes.data(), bytes.size(), book);
    return true;
}

bool WriteFile(const std::filesystem::path& path, const CAddressBook& book) {
    platform::CreateFolder(path.parent_path());
    const std::vector<uint8_t> bytes = Write(book);
    return platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

} // namespace address_book
