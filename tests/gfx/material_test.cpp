/*
 * Checks how material blocks get from archive entries into the manager's type table and from there
 * into materials. The helpers build entries byte by byte, so the reader is tested against a layout
 * written out here and not against its own writer. The manager tests run once without an archive
 * and once with one written beforehand; the entry tests feed the reader cut, lying and randomly
 * changed bytes. A type with no usable entry falls back to the default block.
 */
#include "gfx/material.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <random>

#include "reswriter/res_writer.h"
#include "support/temp_dir.h"

namespace {

// Writes the low byte first whatever the host's byte order: 1.0f, which is 0x3F800000, becomes 00
// 00 80 3F.
void AppendFloat(std::vector<uint8_t>& out, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A ".mat" entry: 16-bit length, that many bytes of header, the 17 floats.
std::vector<uint8_t> MatEntry(const std::string& header, const SMaterialBlock& block) {
    // The length is also low byte first and has just two bytes, so a header has to stay below
    // 65536 characters. For "header" the entry is 2 + 6 + 68 = 76 bytes.
    std::vector<uint8_t> out{static_cast<uint8_t>(header.size()), static_cast<uint8_t>(header.size() >> 8)};
    out.insert(out.end(), header.begin(), header.end());
    // The order of the four colours is part of the entry format; the power follows them as the
    // last float.
    for (const SColorValue* c : {&block.diffuse, &block.ambient, &block.specular, &block.emissive}) {
        AppendFloat(out, c->r);
        AppendFloat(out, c->g);
        AppendFloat(out, c->b);
        AppendFloat(out, c->a);
    }
    AppendFloat(out, block.power);
    return out;
}

// The seed goes into the diffuse colour alone, which is enough to make blocks of different seeds
// unequal and so show which entry a type was filled from.
SMaterialBlock SampleBlock(float seed) {
    SMaterialBlock b;
    b.diffuse = {seed, seed + 0.01f, seed + 0.02f, 0.5f};
    b.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    b.specular = {0.5f, 0.6f, 0.7f, 0.8f};
    b.emissive = {0.25f, 0.0f, 0.125f, 0.0f};
    b.power = 12.0f;
    return b;
}

struct ManagerFixture {
    explicit ManagerFixture(const std::filesystem::path& folder) {
        // The folder is set first so that it is in place when Create runs. An archive the test
        // needs has to be written before the fixture is constructed.
        manager.SetResourcesPath(folder.string());
        // EXPECT is used because the fatal ASSERT macros cannot appear in a constructor.
        EXPECT_EQ(manager.Create(), 1);
    }
    ~ManagerFixture() { manager.Destroy(); }
    CMaterialManager manager;
};

} // namespace

TEST(MaterialManager, WithoutTheArchiveEveryTypeHasTheDefaultBlock) {
    // This test puts no archive in the folder; Create is still expected to return 1.
    ManagerFixture f(testing_support::TestTempDir() / "no-materials-here");
    CMaterial* wood = f.manager.CreateMaterial(18);
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->Block().diffuse, (SColorValue{0.3f, 0.3f, 0.3f, 1.0f}));
    EXPECT_EQ(wood->Block().ambient, (SColorValue{0.7f, 0.7f, 0.7f, 0.0f}));
    EXPECT_EQ(wood->Block().specular, (SColorValue{0.2f, 0.2f, 0.2f, 0.0f}));
    EXPECT_EQ(wood->Block().emissive, (SColorValue{}));
    EXPECT_EQ(wood->Block().power, 5.0f);
    EXPECT_EQ(wood->GetMaterialType(), 18);
    EXPECT_EQ(wood->GetFlags() & kMaterialMadeFlag, kMaterialMadeFlag);

    CMaterial* magic = f.manager.CreateMaterial(23);
    ASSERT_NE(magic, nullptr);
    // Type 23 gets a white emissive colour even without an archive, with alpha left at the default
    // 0.
    EXPECT_EQ(magic->Block().emissive, (SColorValue{1.0f, 1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(f.manager.GetTypeBlock(19), f.manager.GetTypeBlock(25));
    // A type outside the table gets the default block.
    EXPECT_EQ(f.manager.GetTypeBlock(99), CMaterialManager::DefaultBlock());
}

TEST(MaterialManager, ReadsTheTypesFromTheArchive) {
    const auto dir = testing_support::TestTempDir() / "materials";
    std::filesystem::create_directories(dir);
    SMaterialBlock glowing = SampleBlock(0.4f);
    // A colour that is not white, so the comparison at the end can tell a value read from the file
    // from one forced by the manager.
    glowing.emissive = {0.1f, 0.2f, 0.3f, 0.9f};
    std::string error;
    ASSERT_TRUE(reswriter::WriteArchive(dir / "materials.res",
                                        {{"wood.mat", MatEntry("oak", SampleBlock(0.1f))},
                                         {"metal.mat", MatEntry("", SampleBlock(0.2f))},
                                         {"magic.mat", MatEntry("spark", glowing)},
                                         // Too short for its header and block: keeps the default.
                                         {"stone.mat", {4, 0, 'a', 'b'}}},
                                        &error))
        << error;
    ManagerFixture f(dir);
    EXPECT_EQ(f.manager.GetTypeBlock(18), SampleBlock(0.1f));
    // One entry, "metal.mat", serves both type 19 and type 25.
    EXPECT_EQ(f.manager.GetTypeBlock(19), SampleBlock(0.2f));
    EXPECT_EQ(f.manager.GetTypeBlock(25), SampleBlock(0.2f));
    EXPECT_EQ(f.manager.GetTypeBlock(22), CMaterialManager::DefaultBlock());
    EXPECT_EQ(f.manager.GetTypeBlock(17), CMaterialManager::DefaultBlock());
    SMaterialBlock expected = glowing;
    // For type 23 red, green and blue are forced to 1 after reading, while the alpha of 0.9 and
    // the rest of the block come from the file.
    expected.emissive = {1.0f, 1.0f, 1.0f, 0.9f};
    EXPECT_EQ(f.manager.GetTypeBlock(23), expected);
}

TEST(MaterialManager, AssignsPropertiesByType) {
    ManagerFixture f(testing_support::TestTempDir() / "no-materials-here");
    CMaterial* material = f.manager.CreateMaterial(23);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(f.manager.AssignProperties(nullptr, 18), 0);
    EXPECT_EQ(f.manager.AssignOwnProperties(nullptr), 0);
    // Gives the material another type's block without changing its own type, which is why
    // AssignOwnProperties can bring the white emissive of type 23 back afterwards.
    EXPECT_EQ(f.manager.AssignProperties(material, 18), 1);
    EXPECT_EQ(material->Block(), CMaterialManager::DefaultBlock());
    EXPECT_EQ(f.manager.AssignOwnProperties(material), 1);
    EXPECT_EQ(material->Block().emissive.r, 1.0f);
}

TEST(Material, CreateResetsAndTheStackParksTheEmissiveColour) {
    CMaterial material;
    EXPECT_STREQ(material.GetName(), "none");
    EXPECT_EQ(material.Block().diffuse.a, 1.0f);
    material.Block().emissive = {0.1f, 0.2f, 0.3f, 0.4f};
    // Parks a copy: the current colour stays in the block until it is overwritten, and PopEmissive
    // puts the parked one back.
    material.PushEmissive();
    material.Block().emissive = {1.0f, 1.0f, 1.0f, 0.4f};
    material.PopEmissive();
    EXPECT_EQ(material.Block().emissive, (SColorValue{0.1f, 0.2f, 0.3f, 0.4f}));
    material.PopEmissive();  // nothing parked: unchanged
    EXPECT_EQ(material.Block().emissive, (SColorValue{0.1f, 0.2f, 0.3f, 0.4f}));

    material.SetName("skin");
    material.TextureName() = "face.mmp";
    material.BumpAmount() = 0.5f;
    material.Block().diffuse.a = 0.25f;
    // Leaves one colour parked on purpose, so that the count of 0 at the end shows Create empties
    // the stack too.
    material.PushEmissive();
    EXPECT_EQ(material.Create(), 1);
    EXPECT_STREQ(material.GetName(), "none");
    EXPECT_EQ(material.TextureName(), "none");
    EXPECT_EQ(material.BumpAmount(), 0.0f);
    EXPECT_EQ(material.Block().diffuse.a, 1.0f);
    EXPECT_EQ(material.GetParkedCount(), 0u);
}

TEST(MaterialEntry, ReadsOnlyWhatTheEntryHolds) {
    const SMaterialBlock sample = SampleBlock(0.3f);
    const std::vector<uint8_t> entry = MatEntry("header", sample);
    SMaterialBlock block = CMaterialManager::DefaultBlock();
    ASSERT_TRUE(ReadMaterialEntry(entry.data(), entry.size(), block));
    EXPECT_EQ(block, sample);
    // Every cut of the entry is refused and leaves the block alone.
    for (size_t size = 0; size < entry.size(); ++size) {
        // A new block for each size, so a partial write at any single cut would show up as a
        // difference from the default.
        SMaterialBlock untouched = CMaterialManager::DefaultBlock();
        EXPECT_FALSE(ReadMaterialEntry(entry.data(), size, untouched)) << size;
        EXPECT_EQ(untouched, CMaterialManager::DefaultBlock());
    }
    // A length that claims more than the entry has.
    std::vector<uint8_t> lying = entry;
    // The two bytes now claim a header of 65535 bytes in an entry of 76.
    lying[0] = 0xFF;
    lying[1] = 0xFF;
    EXPECT_FALSE(ReadMaterialEntry(lying.data(), lying.size(), block));
}

TEST(MaterialEntry, MutatedEntriesAreReadSafely) {
    // The fixed seed makes each run use the same entries, so a failure can be repeated.
    std::mt19937 rng(38);
    const std::vector<uint8_t> seed = MatEntry("abc", SampleBlock(0.5f));
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> entry = seed;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) entry[rng() % entry.size()] = static_cast<uint8_t>(rng());
        // The seed entry has 2 + 3 + 68 = 73 bytes, so the new size is between 0 and 80: mostly a
        // cut, sometimes up to 7 zero bytes more.
        entry.resize(rng() % (entry.size() + 8));
        SMaterialBlock block;
        const bool read = ReadMaterialEntry(entry.data(), entry.size(), block);
        if (read) {
            // Works out the header's end again from the entry's own length bytes. A successful
            // read must have had room for that header and a whole block; the two bytes can be read
            // here because success implies they exist.
            const size_t skip = 2 + (size_t(entry[0]) | size_t(entry[1]) << 8);
            EXPECT_GE(entry.size(), skip + sizeof(SMaterialBlock));
        }
    }
}
