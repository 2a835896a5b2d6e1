/*
 * Decodes material blocks from archive entries and hands them to materials by type. Create fills a
 * table from type code to block; CreateMaterial and the two assign calls then copy out of that
 * table, so changing a material's own block leaves its type as it was. A material parks diffuse
 * and emissive colours on one shared stack, so pops have to come in the reverse order of the
 * pushes.
 */
#include "gfx/material.h"

#include <bit>
#include <filesystem>

#include "core/resource_base.h"
#include "platform/file.h"

namespace {

// The material types read at start, in order, with their entries.
struct TypeEntry {
    int32_t type;
    const char* entry;
};
// Type 24 has no row, so GetTypeBlock gives it the default block. Types 19 and 25 load the same
// entry but keep separate blocks in the table.
constexpr TypeEntry kTypeEntries[] = {
    {17, "leather.mat"}, {18, "wood.mat"},  {19, "metal.mat"}, {20, "cloth.mat"},
    {21, "skin.mat"},    {22, "stone.mat"}, {23, "magic.mat"}, {25, "metal.mat"},
};
// The magic material glows whatever its entry says.
constexpr int32_t kGlowingType = 23;

float LoadFloat(const uint8_t* p) {
    // The bytes are widened to unsigned before shifting, as a plain promotion to int would
    // overflow for a top byte of 128 or more. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return std::bit_cast<float>(bits);
}

} // namespace

bool ReadMaterialEntry(const uint8_t* data, size_t size, SMaterialBlock& block) {
    if (!data || size < 2) return false;
    // Covers the length field as well as the skipped bytes: a length of 5 gives 7, so such an
    // entry needs at least 7 + 68 = 75 bytes.
    const size_t skip = 2 + (size_t(data[0]) | size_t(data[1]) << 8);
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (size < skip || size - skip < sizeof(SMaterialBlock)) return false;
    const uint8_t* p = data + skip;
    float values[17];
    for (int i = 0; i < 17; ++i) values[i] = LoadFloat(p + 4 * i);
    SColorValue* colours[] = {&block.diffuse, &block.ambient, &block.specular, &block.emissive};
    // Values 0 to 3 are the diffuse colour, 4 to 7 ambient, 8 to 11 specular, 12 to 15 emissive,
    // which leaves 16 for the power.
    for (int c = 0; c < 4; ++c) *colours[c] = {values[4 * c], values[4 * c + 1], values[4 * c + 2], values[4 * c + 3]};
    block.power = values[16];
    return true;
}

// ---- CMaterial ----

CMaterial::CMaterial() { m_block.diffuse.a = 1.0f; }

int CMaterial::Create() {
    m_name = "none";
    m_textureName = "none";
    m_bumpName = "none";
    m_textureAmount = 0.0f;
    m_bumpAmount = 0.0f;
    m_block.diffuse.a = 1.0f;
    m_colorStack.clear();
    return 1;
}

void CMaterial::Destroy() { m_colorStack.clear(); }

// Takes the top colour whichever push left it. After PushDiffuse and then PushEmissive,
// PopEmissive must run first, or the two colours change places.
void CMaterial::PopDiffuse() {
    if (m_colorStack.empty()) return;
    m_block.diffuse = m_colorStack.back();
    m_colorStack.pop_back();
}

void CMaterial::PopEmissive() {
    if (m_colorStack.empty()) return;
    m_block.emissive = m_colorStack.back();
    m_colorStack.pop_back();
}

// ---- CMaterialManager ----

SMaterialBlock CMaterialManager::DefaultBlock() {
    SMaterialBlock block;
    block.diffuse = {0.3f, 0.3f, 0.3f, 1.0f};
    block.ambient = {0.7f, 0.7f, 0.7f, 0.0f};
    block.specular = {0.2f, 0.2f, 0.2f, 0.0f};
    block.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    block.power = 5.0f;
    return block;
}

int CMaterialManager::Create() {
    if (!CResourceManager::Create()) return 0;
    // A missing archive is no error: every type keeps the default block. The
    // archive reader treats a missing file as fatal, so ask first.
    std::string archive = m_resourcesPath;
    if (!archive.empty() && archive.back() != '\\' && archive.back() != '/') archive += '\\';
    archive += "materials.res";
    if (platform::FileExists(ResolveGameFilePath(archive.c_str()))) AddArchive(archive);
    FillTypeTable();
    return 1;
}

void CMaterialManager::FillTypeTable() {
    m_types.clear();
    for (const TypeEntry& row : kTypeEntries) {
        SMaterialBlock block = DefaultBlock();
        int32_t size = 0;
        if (const uint8_t* data = GetEntry(row.entry, size)) {
            // An entry too short for its block keeps the default block.
            ReadMaterialEntry(data, size > 0 ? static_cast<size_t>(size) : 0, block);
            // The block holds decoded copies by now, so nothing points into the entry data after
            // its release.
            ReleaseEntry(data);
        }
        // Has to follow the read, which would otherwise overwrite the glow; the emissive alpha
        // stays as read.
        if (row.type == kGlowingType) block.emissive.r = block.emissive.g = block.emissive.b = 1.0f;
        m_types[row.type] = block;
    }
}

CGameObject* CMaterialManager::CreateInstant(int32_t) { return new CMaterial(); }

// The reference stays valid while other types are added, since unordered_map does not move its
// elements, but not past the clear in FillTypeTable.
const SMaterialBlock& CMaterialManager::GetTypeBlock(int32_t type) {
    // No caller asks for a type outside the table; should one, it gets the
    // default block.
    return m_types.try_emplace(type, DefaultBlock()).first->second;
}

CMaterial* CMaterialManager::CreateMaterial(int32_t type) {
    auto* material = static_cast<CMaterial*>(RegisterInstant(type, -1));
    if (!material) return nullptr;
    material->SetFlags(material->GetFlags() | kMaterialMadeFlag);
    material->Block() = GetTypeBlock(type);
    return material;
}

int CMaterialManager::AssignProperties(CMaterial* material, int32_t type) {
    if (!material) return 0;
    material->Block() = GetTypeBlock(type);
    return 1;
}

int CMaterialManager::AssignOwnProperties(CMaterial* material) {
    if (!material) return 0;
    return AssignProperties(material, material->GetMaterialType());
}
