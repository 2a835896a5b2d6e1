// dmdb: the game databases between their readable source form and
// "database.res".
//   dmdb build SOURCE-FOLDER ARCHIVE   items.txt, spells.txt, levers.txt,
//                                      quests.txt, units.txt, perks.txt,
//                                      acks.txt and prints.txt (those
//                                      present) into ARCHIVE,
//                                      with every NAME.adb.txt as NAME.adb
//                                      (the files they include lie beside them)
//   dmdb dump ARCHIVE [FOLDER]         the databases ARCHIVE holds, in the
//                                      source form: into FOLDER as those
//                                      files, or to standard output
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "acks_source.h"
#include "adb_source.h"
#include "prints_source.h"
#include "audio/ack_database.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "reswriter/res_writer.h"
#include "rpg/database_text.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"
#include "rpg/unit_database_text.h"
#include "terrain/prints_database.h"

namespace fs = std::filesystem;

namespace {

// One row ties a source file to the archive member made from it. Build reads the pair from left to
// right and Dump from right to left.
struct Member {
    const char* source;  // file in the source folder
    const char* entry;   // member of the archive
};
// Build and Dump choose the database type by a row's index here, so the order of the rows must
// match the case numbers in both switches. The last row is handled by the default label: a row
// added after it would be treated as a prints database until both switches get a case for it.
constexpr Member kMembers[] = {
    {"items.txt", "items.idb"},
    {"spells.txt", "spells.sdb"},
    {"levers.txt", "Levers.ldb"},
    {"quests.txt", "quests.qdb"},
    {"units.txt", "units.udb"},
    {"perks.txt", "perks.pdb"},
    {"acks.txt", "acks.db"},
    {"prints.txt", "prints.db"},
};

// Exit code 2 marks wrong usage, apart from the 1 that Build and Dump return when the work itself
// fails.
int Usage() {
    std::fprintf(stderr,
                 "usage: dmdb build SOURCE-FOLDER ARCHIVE\n"
                 "       dmdb dump ARCHIVE [FOLDER]\n");
    return 2;
}

// Parses one source text into its database and returns the member image.
template <class Database>
bool Compile(const std::string& text, std::vector<uint8_t>& image, std::string& error) {
    // The image is assigned only after the whole text has parsed, so on a fault the caller's image
    // is unchanged and the error holds the reason.
    Database db;
    if (!ReadDatabaseText(text, db, error)) return false;
    image = db.WriteImage();
    return true;
}

// The acknowledgements have a source form of their own (acks_source.h).
bool CompileAcks(const std::string& text, std::vector<uint8_t>& image, std::string& error) {
    CAckDatabase db;
    if (!ReadAcksSource(text, db, error)) return false;
    image = db.WriteImage();
    return true;
}

// The way back from CompileAcks: the member's bytes are decoded into a temporary database, and
// that database is printed.
std::string PrintAcks(const uint8_t* data, size_t size) {
    CAckDatabase db;
    db.ReadImage(data, size);
    return WriteAcksSource(db);
}

// The prints database has a source form of its own (prints_source.h).
bool CompilePrints(const std::string& text, std::vector<uint8_t>& image, std::string& error) {
    CPrintsDatabase db;
    if (!ReadPrintsSource(text, db, error)) return false;
    image = db.WriteImage();
    return true;
}

std::string PrintPrints(const uint8_t* data, size_t size) {
    CPrintsDatabase db;
    db.ReadImage(data, size);
    return WritePrintsSource(db);
}

// Serves every database that has a ReadImage and a WriteDatabaseText overload. The
// acknowledgements and the prints are written by functions of other names and so have printers of
// their own.
template <class Database>
std::string Print(const uint8_t* data, size_t size) {
    Database db;
    db.ReadImage(data, size);
    return WriteDatabaseText(db);
}

// Every entry is collected in memory and the archive is written last, so a fault in any source
// returns 1 before WriteArchive is reached.
int Build(const fs::path& folder, const fs::path& archive) {
    platform::PathResolver resolver(folder);
    std::vector<reswriter::ArchiveEntry> entries;
    for (size_t i = 0; i < std::size(kMembers); ++i) {
        auto file = resolver.Resolve(kMembers[i].source);
        // A source that is not there is skipped without a message; only a folder that yields no
        // entry at all is a fault, tested after both loops.
        if (!file) continue;
        std::string text;
        if (!platform::ReadWholeFile(*file, text)) {
            std::fprintf(stderr, "dmdb: cannot read %s\n", file->c_str());
            return 1;
        }
        std::vector<uint8_t> image;
        std::string error;
        bool ok = false;
        switch (i) {
        case 0: ok = Compile<CItemDatabase>(text, image, error); break;
        case 1: ok = Compile<CSpellDatabase>(text, image, error); break;
        case 2: ok = Compile<CLeverDatabase>(text, image, error); break;
        case 3: ok = Compile<CQuestDatabase>(text, image, error); break;
        case 4: ok = Compile<CUnitDatabase>(text, image, error); break;
        case 5: ok = Compile<CPerkDatabase>(text, image, error); break;
        case 6: ok = CompileAcks(text, image, error); break;
        default: ok = CompilePrints(text, image, error); break;
        }
        if (!ok) {
            std::fprintf(stderr, "dmdb: %s: %s\n", file->c_str(), error.c_str());
            return 1;
        }
        entries.push_back({kMembers[i].entry, std::move(image)});
    }
    // Animation databases of models: "NAME.adb.txt" becomes the entry "NAME.adb".
    std::vector<fs::path> animations;
    // With an error code the iterator reports a failed listing by ending the loop instead of
    // throwing.
    std::error_code listError;
    for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError)) {
        const std::string name = it->path().filename().string();
        // The size test asks for at least one character before the suffix and keeps the
        // subtraction from wrapping below zero: "a.adb.txt" with 9 characters passes, ".adb.txt"
        // with 8 does not.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".adb.txt") == 0) animations.push_back(it->path());
    }
    // A directory is listed in no fixed order; sorting gives the same sources the same order of
    // entries in the archive.
    std::sort(animations.begin(), animations.end());
    // An included file lies beside the sources: a plain file name.
    const AnimationIncludeReader beside = [&folder](const std::string& name, std::string& text) {
        // Refusing separators, colons and the two dot names keeps the joined path directly in the
        // source folder. The compiler sees a refused name just as it sees a file that cannot be
        // read.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
            return false;
        return platform::ReadWholeFile(folder / name, text);
    };
    for (const fs::path& file : animations) {
        std::string text, error;
        std::vector<uint8_t> image;
        // The reading is tried first, and when it fails the compiler does not run. The error is
        // then still empty, which is how the message below tells "cannot read" from a fault in the
        // text.
        if (!platform::ReadWholeFile(file, text) || !CompileAnimationDatabase(text, image, error, beside)) {
            std::fprintf(stderr, "dmdb: %s: %s\n", file.c_str(), error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
        const std::string name = file.filename().string();
        // Drops the four characters of ".txt", so "wolf.adb.txt" is stored as "wolf.adb".
        entries.push_back({name.substr(0, name.size() - 4), std::move(image)});
    }
    if (entries.empty()) {
        std::fprintf(stderr, "dmdb: no database sources in %s\n", folder.c_str());
        return 1;
    }
    std::string error;
    if (!reswriter::WriteArchive(archive, entries, &error)) {
        std::fprintf(stderr, "dmdb: cannot write %s: %s\n", archive.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// A null folder means standard output. Only the members listed in kMembers are looked up, so the
// animation databases an archive holds are passed over.
int Dump(const fs::path& archive, const fs::path* folder) {
    std::vector<uint8_t> image;
    if (!platform::ReadWholeFile(archive, image)) {
        std::fprintf(stderr, "dmdb: cannot read %s\n", archive.c_str());
        return 1;
    }
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    if (!reswriter::ReadArchive(image, listing, error)) {
        std::fprintf(stderr, "dmdb: malformed archive %s: %s\n", archive.c_str(), error.c_str());
        return 1;
    }
    if (folder) platform::CreateFolder(*folder);
    for (size_t i = 0; i < std::size(kMembers); ++i) {
        // A negative place means the archive lacks this member; it is skipped, as Build skips an
        // absent source.
        int64_t at = reswriter::FindArchiveEntry(listing, kMembers[i].entry);
        if (at < 0) continue;
        const auto& entry = listing[static_cast<size_t>(at)];
        // Points into the archive image without a copy, so the image must stay alive and unchanged
        // until the member is printed.
        const uint8_t* data = image.data() + entry.offset;
        const auto size = static_cast<size_t>(entry.size);
        std::string text;
        switch (i) {
        case 0: text = Print<CItemDatabase>(data, size); break;
        case 1: text = Print<CSpellDatabase>(data, size); break;
        case 2: text = Print<CLeverDatabase>(data, size); break;
        case 3: text = Print<CQuestDatabase>(data, size); break;
        case 4: text = Print<CUnitDatabase>(data, size); break;
        case 5: text = Print<CPerkDatabase>(data, size); break;
        case 6: text = PrintAcks(data, size); break;
        default: text = PrintPrints(data, size); break;
        }
        if (folder) {
            if (!platform::WriteWholeFile(*folder / kMembers[i].source, text)) {
                std::fprintf(stderr, "dmdb: cannot write %s\n", (*folder / kMembers[i].source).c_str());
                return 1;
            }
        } else {
            // The heading line marks where each database begins, since all of them go to the one
            // stream.
            std::printf("# %s\n%s", kMembers[i].source, text.c_str());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (command == "dump" && (argc == 3 || argc == 4)) {
        // Dump takes a pointer, so the path needs a name and a lifetime that covers the call;
        // without a folder argument it stays empty and a null pointer is passed instead.
        fs::path folder = argc == 4 ? fs::path(argv[3]) : fs::path();
        return Dump(argv[2], argc == 4 ? &folder : nullptr);
    }
    return Usage();
}
