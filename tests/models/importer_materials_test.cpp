// The importer's material step: type codes in material names, registry
// paths of scenes, and texture coordinates moved into their atlas rectangles.
#include "models/importer_materials.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/fatal_trap.h"
#include "gfx/material.h"
#include "models/fake_figure.h"
#include "reswriter/reg_writer.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FatalTextOf;

// Names of three dot-separated parts give both types, whatever their case, while one part or four
// fall back to 1 and 21. "x.at4.le" gives 16 and 17, for example.
TEST(ImporterMaterials, MaterialNamesGiveTheirTypes) {
    struct Case {
        const char* name;
        int32_t texture, material;
    };
    const Case cases[] = {
        {"chest.um.wo", 1, 18}, {"Chest.UM.WO", 1, 18}, {"chest", 1, 21},     {"a.b.c.d", 1, 21},
        {"x.nn.cr", 0, 25},     {"x.at4.le", 16, 17},   {"x.sps.mg", 12, 23},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that the call leaves unwritten fails the comparison.
        int32_t texture = -1, material = -1;
        ParseMaterialName(c.name, texture, material);
        EXPECT_EQ(texture, c.texture) << c.name;
        EXPECT_EQ(material, c.material) << c.name;
    }
}

// The message quotes the code in lower case but the material name as it was given. An empty code,
// as after the last dot of "x.um.", counts as unknown and does not fall back to the default.
TEST(ImporterMaterials, UnknownCodesAreFatal) {
    int32_t t = 0, m = 0;
    EXPECT_EQ(FatalTextOf([&] { ParseMaterialName("x.QQ.wo", t, m); }),
              "ParseMaterialName.\n Unknown texture type \"qq\" in material \"x.QQ.wo\"\n");
    EXPECT_EQ(FatalTextOf([&] { ParseMaterialName("x.um.", t, m); }),
              "ParseMaterialName.\n Unknown material type \"\" in material \"x.um.\"\n");
}

// A leading "scenes\" is replaced by "Ini's\", but the same folder further down a path stays.
// Other scenes get their .reg beside them, and a name that does not end in .amf gives an empty
// path.
TEST(ImporterMaterials, RegistryPathOfTheScene) {
    EXPECT_EQ(RegistryPathOfScene("scenes\\ogre.amf"), "Ini's\\ogre.reg");
    EXPECT_EQ(RegistryPathOfScene("c:\\x\\ogre.amf"), "c:\\x\\ogre.reg");
    EXPECT_EQ(RegistryPathOfScene("a\\scenes\\ogre.amf"), "a\\scenes\\ogre.reg");
    EXPECT_EQ(RegistryPathOfScene("ogre.3ds"), "");
}

// Holds the inputs of CorrectMappings, meshes and materials, next to the two lists it fills.
// Groups refer to materials by name, so a test adds a material under the same text it passed to
// AddMesh.
struct MaterialsFixture : ::testing::Test {
    // One mesh of four texture coordinates: face 0 uses 0, 1, 2 in group
    // "skin.um.wo", face 1 uses 1, 2, 3 in group "plate.um.me".
    void AddMesh(const char* first, const char* second) {
        auto mesh = std::make_unique<CFakeFigure>();
        mesh->texCoords.Add({1.0f, 1.0f});
        mesh->texCoords.Add({0.0f, 0.0f});
        mesh->texCoords.Add({0.5f, 0.5f});
        mesh->texCoords.Add({0.25f, 0.75f});
        SFakeFace a, b;
        a.texCoord[0] = 0, a.texCoord[1] = 1, a.texCoord[2] = 2;
        b.texCoord[0] = 1, b.texCoord[1] = 2, b.texCoord[2] = 3;
        mesh->faces.Add(a);
        mesh->faces.Add(b);
        // Each group lists face indices, not coordinate indices. Coordinates 1 and 2 belong to
        // both faces, so both groups reach them.
        mesh->materialGroups = {{first, {0}}, {second, {1}}};
        meshes.push_back(std::move(mesh));
    }
    // An empty texture stands for a material without a texture file.
    void AddMaterial(const char* name, const char* texture) {
        auto material = std::make_unique<CMaterial>();
        material->Create();
        material->SetName(name);
        material->TextureName() = texture;
        materials.push_back(std::move(material));
    }
    // The file name is fixed, so a test's registry has to be written before the call that reads
    // it. A failed write is reported, but the path is still returned.
    std::string WriteRegistry(const reswriter::RegistryBuilder& builder) {
        auto path = testing_support::TestTempDir() / "atlas.reg";
        EXPECT_TRUE(builder.Write(path));
        return path.string();
    }
    CFakeFigureList meshes;
    CMaterialList materials;
    std::vector<SMaterialPair> pairs;
    std::vector<STextureEntry> textures;
};

// The rectangle takes 128 of 256 texels at the top left, and v counts from the bottom. So (1, 1)
// becomes (0.5, 1) and (0, 0) becomes (0, 0.5). Coordinate 1 is also used by the second group;
// moved again, it would collapse to v = 1.
TEST_F(MaterialsFixture, CoordinatesMoveIntoTheAtlasOnce) {
    AddMesh("skin.um.wo", "plate.um.me");
    AddMaterial("skin.um.wo", "Skin.BMP");
    AddMaterial("plate.um.me", "");
    reswriter::RegistryBuilder reg;
    reg.String("skin.bmp", "Main Texture Name", "atlas.bmp")
        .Int("skin.bmp", "X", 0)
        .Int("skin.bmp", "Y", 0)
        .Int("skin.bmp", "Width", 128)
        .Int("skin.bmp", "Height", 128);
    ASSERT_EQ(CorrectMappings(meshes, materials, WriteRegistry(reg), pairs, textures), 1);
    const auto& uv = meshes[0]->texCoords;
    // The first group moved 0, 1 and 2; the second group's own coordinate 3
    // has no texture file and collapses to (0, 1).
    EXPECT_FLOAT_EQ(uv[0].u, 0.5f);
    EXPECT_FLOAT_EQ(uv[0].v, 1.0f);
    EXPECT_FLOAT_EQ(uv[1].u, 0.0f);
    EXPECT_FLOAT_EQ(uv[1].v, 0.5f);
    EXPECT_FLOAT_EQ(uv[3].u, 0.0f);
    EXPECT_FLOAT_EQ(uv[3].v, 1.0f);
    // The last group decides the mesh's types.
    EXPECT_EQ(meshes[0]->textureType, 1);
    // 19 comes from "me" in the second group's name; "wo" of the first would give 18. One pair is
    // stored for the mesh, not one per group.
    EXPECT_EQ(meshes[0]->materialType, 19);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (SMaterialPair{1, 19}));
    ASSERT_EQ(textures.size(), 1u);
    // The texture entry follows the last group too: its material has no file, so the entry is
    // "none" and not "atlas.bmp".
    EXPECT_EQ(textures[0].name, "none");
}

// Three meshes of two groups share one type pair but use two textures, so the second mesh adds
// nothing to either list.
TEST_F(MaterialsFixture, EntriesAreDistinctByTypeAndName) {
    AddMesh("skin.um.wo", "skin.um.wo");
    AddMesh("skin.um.wo", "skin.um.wo");
    AddMesh("bark.um.wo", "bark.um.wo");
    AddMaterial("skin.um.wo", "skin.bmp");
    AddMaterial("bark.um.wo", "bark.bmp");
    reswriter::RegistryBuilder reg;
    reg.Int("Dimentions", "Width", 512).String("skin.bmp", "Main Texture Name", "one.bmp");
    reg.String("bark.bmp", "Main Texture Name", "two.bmp");
    std::vector<std::string> warnings;
    // The hook keeps a reference to the local warnings list, so the previous hook is put back
    // before the first assertion that could leave the test early.
    auto previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    CorrectMappings(meshes, materials, WriteRegistry(reg), pairs, textures);
    SetTraceWarningHook(previous);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].name, "one.bmp");
    EXPECT_EQ(textures[1].name, "two.bmp");
    EXPECT_EQ(pairs.size(), 1u);
    // Sections without their rectangle warn once per group.
    ASSERT_EQ(warnings.size(), 6u);
    // Six warnings are three meshes times two groups; equal groups are not merged for the warning.
    EXPECT_EQ(warnings[0],
              "CorrectMappings.\n Incorrect mapping values\n Material \"skin.um.wo\"\n Texture \"skin.bmp\"\n");
}

// The path appears in the message just as it was passed in.
TEST_F(MaterialsFixture, MissingRegistryIsFatal) {
    AddMesh("skin.um.wo", "skin.um.wo");
    EXPECT_EQ(FatalTextOf([&] { CorrectMappings(meshes, materials, "no\\such.reg", pairs, textures); }),
              "Can't open .reg file \"no\\such.reg\".\n");
}

} // namespace
