// dmreg: the command-line tool for binary configuration registries (".reg").
//   dmreg build SOURCE REGISTRY   writes REGISTRY from its readable source
//                                 (the form is described in reswriter/reg_text.h)
//   dmreg pack FOLDER ARCHIVE     writes a resource archive of the registries
//                                 built from every "NAME.reg.txt" of FOLDER,
//                                 each under "NAME.reg"
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "reswriter/reg_text.h"
#include "reswriter/res_writer.h"

namespace {

int Usage() {
    std::fputs("usage: dmreg build SOURCE REGISTRY\n"
               "       dmreg pack FOLDER ARCHIVE\n",
               stderr);
    return 2;
}

int Error(const std::string& text) {
    std::fprintf(stderr, "dmreg: %s\n", text.c_str());
    return 1;
}

// The registry image of a source file; false after reporting the fault.
bool Compile(const std::string& source, std::vector<uint8_t>& image) {
    std::string error;
    if (reswriter::CompileRegistryFile(source, image, error)) return true;
    Error(error);
    return false;
}

int Build(const std::string& source, const std::string& registry) {
    std::vector<uint8_t> image;
    if (!Compile(source, image)) return 1;
    if (!platform::WriteWholeFile(registry, image.data(), image.size()))
        return Error("cannot write \"" + registry + "\"");
    return 0;
}

int Pack(const std::string& folder, const std::string& archive) {
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    if (!reswriter::CompileRegistryFolder(folder, entries, error)) return Error(error);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (!reswriter::WriteArchive(archive, entries, &error)) return Error(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "pack") return Pack(argv[2], argv[3]);
    return Usage();
}
