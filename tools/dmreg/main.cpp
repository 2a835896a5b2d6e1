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
    std::string text;
    if (!platform::ReadWholeFile(source, text)) {
        Error("cannot read \"" + source + "\"");
        return false;
    }
    reswriter::RegistryBuilder builder;
    std::string error;
    if (!reswriter::ParseRegistryText(text, builder, error)) {
        Error(source + ": " + error);
        return false;
    }
    try {
        image = builder.Build();
    } catch (const std::length_error& e) {
        Error(source + ": " + e.what());
        return false;
    }
    return true;
}

int Build(const std::string& source, const std::string& registry) {
    std::vector<uint8_t> image;
    if (!Compile(source, image)) return 1;
    if (!platform::WriteWholeFile(registry, image.data(), image.size()))
        return Error("cannot write \"" + registry + "\"");
    return 0;
}

int Pack(const std::string& folder, const std::string& archive) {
    namespace fs = std::filesystem;
    const std::string suffix = ".reg.txt";
    std::error_code ec;
    std::vector<reswriter::ArchiveEntry> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        reswriter::ArchiveEntry entry{name.substr(0, name.size() - 4), {}};
        if (!Compile(e.path().string(), entry.data)) return 1;
        entries.push_back(std::move(entry));
    }
    if (ec) return Error("cannot read folder \"" + folder + "\": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string error;
    if (!reswriter::WriteArchive(archive, entries, &error)) return Error(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "pack") return Pack(argv[2], argv[3]);
    return Usage();
}
