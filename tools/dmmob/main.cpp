// dmmob: zone object files between their readable source form
// (docs/zone-objects.md) and the ".mob" file the world server loads.
//   dmmob build SOURCE FILE   the source (script files it names are read
//                             from its folder) into FILE
//   dmmob dump FILE           the file in the source form, to standard output
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "units/mob_file.h"
#include "units/mob_text.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: dmmob build SOURCE FILE\n"
                 "       dmmob dump FILE\n");
    return 2;
}

int Build(const fs::path& source, const fs::path& output) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) {
        std::fprintf(stderr, "dmmob: cannot read %s\n", source.c_str());
        return 1;
    }
    CMobFile file;
    std::string error;
    if (!ParseMobText(text, source.parent_path(), file, error)) {
        std::fprintf(stderr, "dmmob: %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    if (!WriteMobFile(output, file)) {
        std::fprintf(stderr, "dmmob: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int Dump(const fs::path& path) {
    CMobFile file;
    if (!ReadMobFile(path, file)) {
        std::fprintf(stderr, "dmmob: %s is not a readable zone object file\n", path.c_str());
        return 1;
    }
    const std::string text = FormatMobText(file);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    return Usage();
}
