// dmmap: a zone's terrain from its readable source form (dmmap/map_source.h)
// into the files the AI map loads.
//   dmmap build SOURCE MAP.mpr    the map archive: terrain header and sectors,
//                                 entries named after the archive's base name
//   dmmap graph SOURCE FILE.grp   the zone's path graph, computed over the
//                                 same terrain with the source's tile
//                                 descriptions and the objects of the zone
//                                 object sources it names standing on it
//   dmmap aiinfo FOLDER FILE.res  the AI info archive: every "NAME.reg.txt" of
//                                 FOLDER as the registry "NAME.reg", and the
//                                 normal table "normal.dat"
// A fault in a source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dmmap/map_source.h"
#include "dmmap/zone_objects.h"
#include "platform/file.h"
#include "reswriter/reg_text.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fputs("usage: dmmap build SOURCE MAP.mpr\n"
               "       dmmap graph SOURCE FILE.grp\n"
               "       dmmap aiinfo FOLDER FILE.res\n",
               stderr);
    return 2;
}

bool Fail(const std::string& text) {
    std::fprintf(stderr, "dmmap: %s\n", text.c_str());
    return false;
}

bool ReadSource(const fs::path& path, mapwriter::MapSource& source) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return Fail("cannot read \"" + path.string() + "\"");
    std::string error;
    if (!mapwriter::ParseMapSource(text, source, error)) return Fail(path.string() + ": " + error);
    return true;
}

// A registry image from its dmreg source.
bool CompileRegistry(const fs::path& path, std::vector<uint8_t>& image) {
    std::string error;
    return reswriter::CompileRegistryFile(path.string(), image, error) || Fail(error);
}

bool WriteResources(const fs::path& output, const std::vector<reswriter::ArchiveEntry>& entries) {
    std::string error;
    if (!reswriter::WriteArchive(output, entries, &error)) return Fail(error);
    return true;
}

bool Build(const fs::path& sourcePath, const fs::path& output) {
    mapwriter::MapSource source;
    if (!ReadSource(sourcePath, source)) return false;
    std::vector<reswriter::ArchiveEntry> entries;
    for (auto& entry : mapwriter::BuildTerrainEntries(source, output.stem().string()))
        entries.push_back({std::move(entry.name), std::move(entry.data)});
    return WriteResources(output, entries);
}

bool Graph(const fs::path& sourcePath, const fs::path& output) {
    mapwriter::MapSource source;
    if (!ReadSource(sourcePath, source)) return false;
    if (source.tileDescriptions.empty()) return Fail(sourcePath.string() + ": no \"tileDescriptions\"");
    std::vector<uint8_t> registry;
    if (!CompileRegistry(sourcePath.parent_path() / source.tileDescriptions, registry)) return false;
    // The zone's objects, built in a scratch folder beside the output.
    mapwriter::CZoneObjectPlacer placer(output.string() + ".objects");
    std::string error;
    if (!source.objectFiles.empty()) {
        if (source.figuresFolder.empty()) return Fail(sourcePath.string() + ": \"objects\" without \"figures\"");
        if (!placer.LoadFigures(sourcePath.parent_path() / source.figuresFolder, error)) return Fail(error);
        for (const std::string& objects : source.objectFiles)
            if (!placer.LoadObjects(sourcePath.parent_path() / objects, error)) return Fail(error);
    }
    std::vector<uint8_t> graph;
    const auto place = [&placer](CAIMap& map, std::string& fault) { return placer.Place(map, fault); };
    if (!mapwriter::BuildPathGraph(source, registry, graph, error, place))
        return Fail(sourcePath.string() + ": " + error);
    if (!platform::WriteWholeFile(output, graph.data(), graph.size()))
        return Fail("cannot write \"" + output.string() + "\"");
    return true;
}

bool AIInfo(const fs::path& folder, const fs::path& output) {
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    if (!reswriter::CompileRegistryFolder(folder.string(), entries, error)) return Fail(error);
    entries.push_back({"normal.dat", mapwriter::BuildNormalTable()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return WriteResources(output, entries);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string verb = argv[1];
    bool ok = false;
    if (verb == "build") {
        ok = Build(argv[2], argv[3]);
    } else if (verb == "graph") {
        ok = Graph(argv[2], argv[3]);
    } else if (verb == "aiinfo") {
        ok = AIInfo(argv[2], argv[3]);
    } else {
        return Usage();
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(argv[3], ec);
    }
    return ok ? 0 : 1;
}
