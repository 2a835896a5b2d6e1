// dmfig: the command-line tool for the demo models.
//   dmfig build SOURCE-FOLDER ARCHIVE   writes the figure archive from every
//                                       "*.model" file of the folder (the form
//                                       is described in modelwriter/model_source.h;
//                                       the files they include lie beside them)
//   dmfig scene SOURCE OUTPUT            writes the scene of a "*.scene" file as an
//                                       exported scene, or as a 3DS scene when
//                                       OUTPUT ends in ".3ds" (the form is
//                                       described in modelwriter/scene_source.h)
//   dmfig import SCENE OUT-FOLDER [REGISTRY]
//                                       imports an exported scene (".amf") as
//                                       the game's importer does and writes the
//                                       baked node files of its skeleton into
//                                       the folder: "NODE.ani" and "NODE.ast"
//                                       (the whole animation) and "NODE.bon".
//                                       Without REGISTRY the scene's own
//                                       material registry is read
//                                       ("scenes\x.amf" reads "Ini's\x.reg").
// A fault in a source ends with "FILE: line N: reason" and exit code 1; wrong
// usage with exit code 2.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "models/bone_export.h"
#include "models/model_importer.h"
#include "modelwriter/model_source.h"
#include "modelwriter/scene_source.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fputs("usage: dmfig build SOURCE-FOLDER ARCHIVE\n       dmfig scene SOURCE OUTPUT\n"
        "       dmfig import SCENE OUT-FOLDER [REGISTRY]\n", stderr);
    return 2;
}

int Error(const std::string& text) {
    std::fprintf(stderr, "dmfig: %s\n", text.c_str());
    return 1;
}

int Build(const std::string& folder, const std::string& archive) {
    std::error_code ec;
    std::vector<fs::path> sources;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".model") sources.push_back(e.path());
    if (ec) return Error("cannot read folder \"" + folder + "\": " + ec.message());
    // The same sources always give the same archive.
    std::sort(sources.begin(), sources.end());
    std::vector<reswriter::ArchiveEntry> entries;
    for (const fs::path& source : sources) {
        std::string text, error;
        if (!platform::ReadWholeFile(source.string(), text)) return Error("cannot read \"" + source.string() + "\"");
        if (!modelwriter::BuildModelEntries(text, entries, error, modelwriter::IncludeFromFolder(source.parent_path())))
            return Error(source.string() + ": " + error);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string error;
    if (!reswriter::WriteArchive(archive, entries, &error)) return Error(error);
    return 0;
}

int Scene(const std::string& source, const std::string& output) {
    std::string text, error;
    if (!platform::ReadWholeFile(source, text)) return Error("cannot read \"" + source + "\"");
    const std::string extension = fs::path(output).extension().string();
    const bool threeDs = extension == ".3ds" || extension == ".3DS";
    std::vector<uint8_t> bytes;
    if (!modelwriter::BuildScene(text, threeDs ? modelwriter::SceneForm::k3ds : modelwriter::SceneForm::kAmf, bytes,
                                 error))
        return Error(source + ": " + error);
    if (!platform::WriteWholeFile(output, bytes.data(), bytes.size())) return Error("cannot write \"" + output + "\"");
    return 0;
}

int Import(const std::string& scene, const std::string& folder, const std::string& registry) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error("cannot make folder \"" + folder + "\": " + ec.message());
    CImportedModel model;
    if (!model.Import(scene, registry)) return Error("cannot read scene \"" + scene + "\"");
    CBoneNode* root = model.Skeleton().GetRoot();
    if (!root) return Error("scene \"" + scene + "\" has no objects");
    const std::string prefix = (fs::path(folder) / "").string();
    WriteAnimationFiles(*root, prefix, "", -1);
    WriteBoneFiles(*root, prefix);
    std::printf("%s: %zu figures, %zu nodes, %d frames\n", scene.c_str(), model.Figures().size(),
                model.Skeleton().GetNodes().size(), root->GetFrames() + 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "scene") return Scene(argv[2], argv[3]);
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "import")
        return Import(argv[2], argv[3], argc == 5 ? argv[4] : "");
    return Usage();
}
