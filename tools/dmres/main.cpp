// dmres: the command-line tool for resource archives (".res").
//   dmres pack FOLDER ARCHIVE     every file below FOLDER, named by its relative
//                                 path with backslashes; a source "NAME.reg.txt"
//                                 goes in as the registry "NAME.reg" built from
//                                 it (the form of reswriter/reg_text.h)
//   dmres list ARCHIVE            one entry name a line, in directory order
//   dmres extract ARCHIVE FOLDER  every entry into FOLDER
//   dmres cat ARCHIVE NAME        one entry (name compared ignoring case) to
//                                 standard output
// Exits with 1 and a message on standard error for a malformed archive or any
// other failure, 2 for wrong usage.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "reswriter/reg_text.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fputs("usage: dmres pack FOLDER ARCHIVE\n"
               "       dmres list ARCHIVE\n"
               "       dmres extract ARCHIVE FOLDER\n"
               "       dmres cat ARCHIVE NAME\n",
               stderr);
    return 2;
}

// Returns the exit code, so a caller can report and leave with one "return Error(...)".
int Error(const std::string& text) {
    std::fprintf(stderr, "dmres: %s\n", text.c_str());
    return 1;
}

// The listings hold offsets into the image, not the data itself, so a caller must keep the image
// unchanged for as long as it reads entries.
bool Load(const std::string& archive, std::vector<uint8_t>& image, std::vector<reswriter::ArchiveListing>& entries,
          std::string& error) {
    if (!platform::ReadWholeFile(archive, image)) {
        error = "cannot read \"" + archive + "\"";
        return false;
    }
    if (!reswriter::ReadArchive(image, entries, error)) {
        error = "malformed archive \"" + archive + "\": " + error;
        return false;
    }
    return true;
}

// Works in two passes, first the names and then the contents, and writes the archive only when
// every file has been read or compiled. A failure before that leaves an existing archive as it
// was.
int Pack(const std::string& folder, const std::string& archive) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Error("\"" + folder + "\" is not a folder");
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // generic_string separates with "/" on every platform, so one replacement is enough:
        // "sub/a.bin" becomes "sub\a.bin".
        std::string rel = fs::relative(it->path(), folder, ec).generic_string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        names.push_back(rel);
    }
    // A walk that broke off is refused here, since packing the names found so far would give an
    // incomplete archive.
    if (ec) return Error("cannot walk \"" + folder + "\": " + ec.message());
    constexpr std::string_view kRegistrySource = ".reg.txt";
    std::vector<reswriter::ArchiveEntry> entries;
    for (const std::string& name : names) {
        // The stored name has backslashes, which are not separators everywhere, so it is turned
        // back into a native path to open the file.
        const fs::path file = fs::path(folder) / platform::ToNativePath(name);
        // The test is strict about length and case: a top-level file called just ".reg.txt" has
        // nothing before the suffix and is packed as it is, as is "A.REG.TXT".
        if (name.size() > kRegistrySource.size() && name.ends_with(kRegistrySource)) {
            // Cuts only the four characters of ".txt": "a.reg.txt" (9) becomes "a.reg" (5).
            reswriter::ArchiveEntry e{name.substr(0, name.size() - 4), {}};
            std::string error;
            if (!reswriter::CompileRegistryFile(file.string(), e.data, error)) return Error(error);
            entries.push_back(std::move(e));
            continue;
        }
        reswriter::ArchiveEntry e{name, {}};
        if (!platform::ReadWholeFile(file, e.data)) return Error("cannot read \"" + name + "\"");
        entries.push_back(std::move(e));
    }
    // Sorted after the renaming, because the final names decide the order: "a.reg.bak" sorts
    // before "a.reg.txt" but after "a.reg".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string error;
    if (!reswriter::WriteArchive(archive, entries, &error)) return Error(error);
    return 0;
}

int List(const std::string& archive) {
    std::vector<uint8_t> image;
    std::vector<reswriter::ArchiveListing> entries;
    std::string error;
    if (!Load(archive, image, entries, error)) return Error(error);
    for (const auto& e : entries) std::printf("%s\n", e.name.c_str());
    return 0;
}

// Entries are checked and written one at a time, so a failure ends the run with the earlier
// entries already on disk.
int Extract(const std::string& archive, const std::string& folder) {
    std::vector<uint8_t> image;
    std::vector<reswriter::ArchiveListing> entries;
    std::string error;
    if (!Load(archive, image, entries, error)) return Error(error);
    for (const auto& e : entries) {
        // Names come from the file: none may write outside the target folder.
        if (e.name.empty() || !platform::IsConfinedPath(e.name))
            return Error("entry name \"" + e.name + "\" leaves the target folder");
        fs::path target = fs::path(folder) / platform::ToNativePath(e.name);
        // Folders are made from the entry's own path; for a name without one, this is the target
        // folder itself.
        if (!platform::CreateFolder(target.parent_path())) return Error("cannot create \"" + target.parent_path().string() + "\"");
        if (!platform::WriteWholeFile(target, image.data() + e.offset, static_cast<size_t>(e.size)))
            return Error("cannot write \"" + target.string() + "\"");
    }
    return 0;
}

int Cat(const std::string& archive, const std::string& name) {
    std::vector<uint8_t> image;
    std::vector<reswriter::ArchiveListing> entries;
    std::string error;
    if (!Load(archive, image, entries, error)) return Error(error);
    // The result is signed because a negative index means no match; it has to be tested before the
    // cast to size_t.
    int64_t index = reswriter::FindArchiveEntry(entries, name);
    if (index < 0) return Error("no entry \"" + name + "\" in \"" + archive + "\"");
    const auto& e = entries[static_cast<size_t>(index)];
    // An empty entry skips the write and still succeeds. With an element size of 1, the returned
    // count is in bytes and compares directly with the entry's size.
    if (e.size > 0 && std::fwrite(image.data() + e.offset, 1, static_cast<size_t>(e.size), stdout) != size_t(e.size))
        return Error("cannot write to standard output");
    // Output is buffered, so a full disk or closed pipe may show only at the flush; without this
    // check the tool could exit with 0 after losing data.
    return std::fflush(stdout) == 0 ? 0 : Error("cannot write to standard output");
}

} // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so the counts below include the verb. Each size is tested
    // before args[0] is read, which keeps an empty command line from indexing past the end.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "pack") return Pack(args[1], args[2]);
    if (args.size() == 2 && args[0] == "list") return List(args[1]);
    if (args.size() == 3 && args[0] == "extract") return Extract(args[1], args[2]);
    if (args.size() == 3 && args[0] == "cat") return Cat(args[1], args[2]);
    return Usage();
}
