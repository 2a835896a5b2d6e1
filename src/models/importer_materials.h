#pragma once
// The importer's material step. Several texture bitmaps of a modelling tool
// are packed into one larger main texture (an atlas); a material registry
// (".reg") tells, per source texture, which main texture holds it and where.
// CorrectMappings moves each mesh's texture coordinates into its atlas
// rectangle, decides the mesh's texture and material types from the name of
// its material ("base.tt.mm") and lists the (texture type, material type)
// pairs and the main textures the model needs.
#include <cstdint>
#include <string>
#include <vector>

#include "models/scene_object.h"

struct SMaterialPair {
    int32_t textureType = 0;
    int32_t materialType = 0;
    bool operator==(const SMaterialPair&) const = default;
};

struct STextureEntry {
    int32_t textureType = 0;
    std::string name;
};

// "base.tt.mm": tt a texture type code ("um" 1, ..., "at4" 16), mm a
// material type code ("le" 17 .. "cr" 25), either case. A name of any other
// shape is texture type 1, material type 21. An unknown code is fatal.
void ParseMaterialName(const std::string& name, int32_t& textureType, int32_t& materialType);

// The registry path of a scene: "scenes\x.amf" gives "Ini's\x.reg", any
// other "x.amf" gives "x.reg". Empty when the path holds no ".amf".
std::string RegistryPathOfScene(const std::string& scenePath);

// Remaps the meshes' texture coordinates through the registry and sets each
// mesh's texture and material type, adding to the pairs and the entries what
// they lack. A registry that cannot be opened is fatal; answers 0 (nothing
// changed) when its sections cannot be listed, else 1.
int CorrectMappings(CFakeFigureList& meshes, const CMaterialList& materials, const std::string& registryPath,
                    std::vector<SMaterialPair>& pairs, std::vector<STextureEntry>& textures);
