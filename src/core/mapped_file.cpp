/*
 * Opens a file twice, first as a plain probe and then as a mapping, so that a file that cannot be
 * opened is a soft failure while a failed mapping is fatal.
 */
#include "core/mapped_file.h"

#include <cerrno>
#include <filesystem>

#include "core/errors.h"
#include "core/resource_base.h"

int CMappedFile::Open(const char* path, bool writeAccess) {
    Close();
    const char* shown = path ? path : "";
    if (writeAccess) TraceWarning("CMappedFile::Open().\nMapping file \"%s\" with writting access.\n", shown);
    std::string native = ResolveGameFilePath(shown);
    platform::File probe;
    if (!probe.Open(native, writeAccess ? (platform::File::kRead | platform::File::kWrite) : platform::File::kRead)) {
        TraceWarning("CMappedFile::Open().\nUnable to open file \"%s\".\n", shown);
        return 0;
    }
    int64_t size = probe.Size();
    probe.Close();
    if (size < 0) ReportFatalError("CMappedFile::Open().\nUnable to determine file size.\n");
    // The limit itself passes: 2147483648 bytes is accepted, one byte more is fatal.
    if (size > (int64_t(1) << 31)) ReportFatalError("CMappedFile::Open().\nToo large file to map.\n");
    // Cleared so that the code reported below does not come from an earlier call.
    errno = 0;
    if (!m_file.Open(native, writeAccess)) {
        ReportFatalError("CMappedFile::Open( \"%s\" ).\nUnable to create view of file (error=0x%X).\n", shown,
                         static_cast<unsigned>(errno));
    }
    m_path = native;
    return 1;
}

void CMappedFile::Close() {
    m_file.Close();
    m_path.clear();
}

void CMappedFile::Flush() {
    if (!m_file.IsOpen()) return;
    m_file.Flush();
    std::error_code ec;
    // The error_code overload keeps a failed time stamp from throwing; the result is ignored.
    std::filesystem::last_write_time(m_path, std::filesystem::file_time_type::clock::now(), ec);
}
