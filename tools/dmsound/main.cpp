// dmsound: the generator of the demo's sound packs.
//   dmsound build SOURCE ARCHIVE   makes every sound the source list names
//                                  (tools/soundwriter/sound_writer.h) and
//                                  writes them as entries of ARCHIVE
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2. The same source always gives the same bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "soundwriter/sound_writer.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "build") {
        std::fputs("usage: dmsound build SOURCE ARCHIVE\n", stderr);
        return 2;
    }
    std::string text;
    if (!platform::ReadWholeFile(argv[2], text)) {
        std::fprintf(stderr, "dmsound: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    if (!soundwriter::BuildSoundEntries(text, entries, error)) {
        std::fprintf(stderr, "dmsound: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (!reswriter::WriteArchive(argv[3], entries, &error)) {
        std::fprintf(stderr, "dmsound: cannot write %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    return 0;
}
