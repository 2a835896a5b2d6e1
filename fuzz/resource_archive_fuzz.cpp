// Resource archives (".res"): the in-memory reader, the mapped-file reader and
// the streaming reader, each listing the directory and reading every entry.
#include "core/mapped_file_resource.h"
#include "core/mapped_resource.h"
#include "core/mmio_resource.h"
#include "fuzz_support.h"
#include "reswriter/res_writer.h"

namespace {

// Runs one input through three archive readers: from memory, from a mapped scratch file, and as a
// stream from that same file. ReadEntries serves the first two, which hand out an entry as one
// pointer; the streaming reader has its own loops, since it opens an entry and reads it in pieces.
// The separate guards let a fatal report in one reader leave the others to run.
template <class Archive>
void ReadEntries(Archive& archive) {
    std::vector<std::string> names;
    archive.FindEntries(names, nullptr);
    archive.FindEntries(names, "dir\\*.txt");
    for (const std::string& name : names) {
        int32_t size = 0;
        if (void* data = archive.GetEntry(name.c_str(), &size)) archive.CloseFile(data);
    }
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The order matters: the table in DmFuzzOne gives "dir\a.txt" index 0 and "Top" index 3. The
    // second entry covers a size of zero.
    std::vector<reswriter::ArchiveEntry> entries = {
        {"dir\\a.txt", {'a', 'b', 'c'}},
        {"dir\\b.txt", {}},
        {"other\\c.bin", FuzzBytes(40, 7)},
        {"Top", {1, 2, 3, 4, 5}},
    };
    FuzzBytes image;
    reswriter::BuildArchive(entries, image);
    // Header: count, directory offset, names size.
    seeds.AddWithLargeClaims("archive", image, {4, 8, 12});
    FuzzBytes empty;
    reswriter::BuildArchive({}, empty);
    seeds.Add("empty", empty);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    fuzz::Guarded([&] {
        CMappedResource archive;
        archive.AttachImage(data, size);
        ReadEntries(archive);
    });
    const std::filesystem::path path = fuzz::ScratchFile(data, size, "input.res");
    fuzz::Guarded([&] {
        CMappedFileResource archive;
        archive.OpenResource(path.c_str());
        ReadEntries(archive);
    });
    fuzz::Guarded([&] {
        CMMIOResource archive;
        // The table is fixed while the archive is arbitrary, so on damaged input its names and
        // indices may disagree with the directory.
        const CResourceAccelName accel[] = {{"dir\\a.txt", 0}, {"Top", 3}};
        archive.OpenResource(path.c_str(), accel, 2);
        std::vector<std::string> names;
        archive.FindEntries(names, nullptr);
        // The seed archive has entries 0 to 3, so slots -1 and 4 ask just outside both ends.
        for (int32_t slot = -1; slot < 5; ++slot) {
            int32_t entrySize = 0;
            if (archive.OpenEntryByIndex(slot, &entrySize)) {
                uint8_t buffer[64];
                while (archive.ReadEntry(buffer, sizeof buffer) > 0) {
                }
            }
        }
        for (const std::string& name : names) {
            int32_t entrySize = 0;
            if (archive.OpenEntry(name.c_str(), &entrySize)) {
                uint8_t buffer[64];
                while (archive.ReadEntry(buffer, sizeof buffer) > 0) {
                }
            }
        }
    });
}
