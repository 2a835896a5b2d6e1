/*
 * Works mesh by mesh: each material group leads to a material by exact name, then to the registry
 * section of its texture, whose rectangle rescales the coordinates used by the group's faces.
 * After the groups, the mesh's types are parsed from a material name, and the caller's pair and
 * texture lists gain only what they lack. Coordinates are rewritten in place, so a second run over
 * the same meshes would move them again.
 */
#include "models/importer_materials.h"

#include <unordered_set>

#include "core/errors.h"
#include "core/file_registry.h"
#include "gfx/material.h"
#include "models/fake_figure.h"
#include "platform/paths.h"

namespace {

struct SCode {
    const char* code;
    int32_t value;
};

// The values are not consecutive: 11 has no code, so a value can't be derived from an entry's
// position.
constexpr SCode kTextureCodes[] = {
    {"nn", 0},  {"um", 1},   {"uw", 2},   {"tm", 3},   {"hm", 4},   {"hs", 5},   {"spm", 6},  {"sm", 7},
    {"om", 8},  {"wtm", 9},  {"wts", 10}, {"sps", 12}, {"at1", 13}, {"at2", 14}, {"at3", 15}, {"at4", 16},
};

constexpr SCode kMaterialCodes[] = {
    {"le", 17}, {"wo", 18}, {"me", 19}, {"cl", 20}, {"sk", 21}, {"st", 22}, {"mg", 23}, {"wt", 24}, {"cr", 25},
};

// On a miss the value keeps what the caller put there. Codes are compared exactly, so callers
// lower the case first.
template <size_t N>
bool FindCode(const SCode (&table)[N], const std::string& code, int32_t& value) {
    for (const SCode& entry : table)
        if (code == entry.code) {
            value = entry.value;
            return true;
        }
    return false;
}

// The first section whose name matches without regard to case, else the
// name itself.
std::string FindSectionName(const std::vector<std::string>& sections, const std::string& name) {
    std::string wanted = platform::ToLowerAscii(name);
    for (const std::string& section : sections)
        if (platform::ToLowerAscii(section) == wanted) return section;
    return name;
}

}  // namespace

void ParseMaterialName(const std::string& name, int32_t& textureType, int32_t& materialType) {
    std::vector<std::string> parts;
    // The added dot ends the last part too, so the loop needs no special case after it:
    // "stone.um.le" splits into three parts, and an empty name into one empty part.
    std::string text = name + ".";
    size_t start = 0;
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    textureType = 1;
    materialType = 21;
    // Exactly three parts are needed. "stone.um.le" gives 1 and 17, while "old.stone.um.le" has
    // four parts and keeps the defaults 1 and 21.
    if (parts.size() != 3) return;
    std::string textureCode = platform::ToLowerAscii(parts[1]);
    std::string materialCode = platform::ToLowerAscii(parts[2]);
    if (!FindCode(kTextureCodes, textureCode, textureType))
        ReportFatalError("ParseMaterialName.\n Unknown texture type \"%s\" in material \"%s\"\n", textureCode.c_str(),
                         name.c_str());
    if (!FindCode(kMaterialCodes, materialCode, materialType))
        ReportFatalError("ParseMaterialName.\n Unknown material type \"%s\" in material \"%s\"\n", materialCode.c_str(),
                         name.c_str());
}

std::string RegistryPathOfScene(const std::string& scenePath) {
    size_t extension = scenePath.find(".amf");
    if (extension == std::string::npos) return std::string();
    std::string path = scenePath;
    if (path.rfind("scenes\\", 0) == 0) {
        path.replace(0, 7, "Ini's\\");
        // The new prefix is one character shorter than the seven it replaces, so the extension
        // moves left by one. In "scenes\x.amf" it starts at 8, and in "Ini's\x.amf" at 7; without
        // this step the dot would stay in the result before ".reg".
        --extension;
    }
    return path.substr(0, extension) + ".reg";
}

int CorrectMappings(CFakeFigureList& meshes, const CMaterialList& materials, const std::string& registryPath,
                    std::vector<SMaterialPair>& pairs, std::vector<STextureEntry>& textures) {
    CFileRegistry registry;
    std::string nativePath = platform::ToNativePath(registryPath);
    if (!registry.Open(nativePath.c_str()))
        ReportFatalError("Can't open .reg file \"%s\".\n", registryPath.c_str());
    std::vector<std::string> sections;
    if (!registry.GetSections(sections)) return 0;

    std::string materialName;
    std::string mainTexture;
    for (auto& mesh : meshes) {
        // Faces and groups of a mesh can share a texture coordinate. This set lets each index be
        // moved once, by the first group that reaches it; a second pass would scale it again.
        std::unordered_set<int32_t> moved(17);
        for (const CMaterialGroup& group : mesh->materialGroups) {
            materialName = group.materialName;
            const CMaterial* material = nullptr;
            for (const auto& candidate : materials)
                if (candidate && materialName == candidate->GetName()) {
                    material = candidate.get();
                    break;
                }
            // Such a group leaves its coordinates and mainTexture alone, but its name is already
            // in materialName and can still decide the mesh's types below.
            if (!material) continue;
            const std::string& textureFile = material->TextureName();
            std::string section = FindSectionName(sections, textureFile);
            mainTexture = registry.GetString(section.c_str(), "Main Texture Name", "none");
            // The section name must be spelled as it is here to match the registry; otherwise both
            // sizes fall back to 256.
            float tw = static_cast<float>(registry.GetInt("Dimentions", "Width", int32_t{256}));
            float th = static_cast<float>(registry.GetInt("Dimentions", "Height", int32_t{256}));
            int32_t x = 0, y = 0, w = 0, h = 0;
            if (!section.empty()) {
                x = registry.GetInt(section.c_str(), "X", int32_t{-1});
                y = registry.GetInt(section.c_str(), "Y", int32_t{-1});
                w = registry.GetInt(section.c_str(), "Width", int32_t{-1});
                h = registry.GetInt(section.c_str(), "Height", int32_t{-1});
                // One missing value discards the whole rectangle. With all four at zero, every
                // coordinate this group moves ends at u = 0, v = 1.
                if (x == -1 || y == -1 || w == -1 || h == -1) {
                    TraceWarning("CorrectMappings.\n Incorrect mapping values\n Material \"%s\"\n Texture \"%s\"\n",
                                 materialName.c_str(), section.c_str());
                    x = y = w = h = 0;
                }
            }
            for (uint32_t faceIndex : group.faces) {
                if (faceIndex >= static_cast<uint32_t>(mesh->faces.GetSize())) continue;
                const SFakeFace& face = mesh->faces[static_cast<int32_t>(faceIndex)];
                for (int32_t n : face.texCoord) {
                    if (n < 0 || n >= mesh->texCoords.GetSize() || !moved.insert(n).second) continue;
                    STexCoord& uv = mesh->texCoords[n];
                    // With a 256-wide texture, X 64 and Width 128, u = 0 becomes 0.25 and u = 1
                    // becomes 0.75.
                    uv.u = (static_cast<float>(w) / tw) * uv.u + static_cast<float>(x) / tw;
                    // Y counts down from the top while v counts up, so v is flipped, scaled and
                    // flipped back. With height 256, Y 64 and Height 128, v = 1 becomes 0.75 and v
                    // = 0 becomes 0.25.
                    uv.v = 1.0f - ((1.0f - uv.v) * (static_cast<float>(h) / th) + static_cast<float>(y) / th);
                }
            }
        }
        int32_t textureType = 0;
        int32_t materialType = 0;
        // materialName is overwritten by every group, so in a mesh with several groups the last
        // one sets the types for the whole mesh.
        ParseMaterialName(materialName, textureType, materialType);
        mesh->textureType = textureType;
        mesh->materialType = materialType;
        SMaterialPair pair{textureType, materialType};
        bool havePair = false;
        for (const SMaterialPair& known : pairs) havePair = havePair || known == pair;
        if (!havePair) pairs.push_back(pair);
        bool haveTexture = false;
        for (const STextureEntry& known : textures)
            haveTexture = haveTexture || (known.textureType == textureType && known.name == mainTexture);
        // Type and name are compared together, so one main texture used under two texture types
        // gets two entries.
        if (!haveTexture) textures.push_back({textureType, mainTexture});
    }
    registry.Close();
    return 1;
}
