#pragma once
// Materials: the lighting properties of a surface (the device's material
// block) with a name and a stack for parking the emissive colour, and the one
// material manager that reads the eight material types from "materials.res"
// and dresses materials by type.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "core/resource_manager.h"

constexpr int32_t kMaterialClassId = 5;
constexpr int32_t kMaterialManagerClassId = 39;
// Flag the manager sets on every material it makes.
constexpr uint32_t kMaterialMadeFlag = 0x08;

// A colour of four floats, red, green, blue, alpha (the device's colour value).
struct SColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    bool operator==(const SColorValue&) const = default;
};

// The material block: 17 floats in this order.
struct SMaterialBlock {
    SColorValue diffuse;
    SColorValue ambient;
    SColorValue specular;
    SColorValue emissive;
    float power = 0.0f;
    bool operator==(const SMaterialBlock&) const = default;
};
static_assert(sizeof(SMaterialBlock) == 68);

// A ".mat" entry: a 16-bit little-endian length n, n bytes that are skipped,
// then the block as 17 little-endian floats. False (block untouched) when the
// entry is too short for all of it.
bool ReadMaterialEntry(const uint8_t* data, size_t size, SMaterialBlock& block);

class CMaterial : public CGameObject {
public:
    CMaterial();

    // Name and both further strings "none", their values 0, diffuse alpha
    // 1.0, colour stack emptied; returns 1.
    int Create() override;
    void Destroy() override;
    const char* GetName() const override { return m_name.c_str(); }
    const char* GetClassName() const override { return "CMaterial"; }
    int32_t GetClassId() const override { return kMaterialClassId; }

    // The type value the manager made the material for.
    int32_t GetMaterialType() const { return GetTypeCode(); }

    void SetName(const std::string& name) { m_name = name; }
    SMaterialBlock& Block() { return m_block; }
    const SMaterialBlock& Block() const { return m_block; }

    // Parks the emissive colour (highlighted drawing) and takes it back; a
    // pop with nothing parked changes nothing.
    void PushEmissive() { m_colorStack.push_back(m_block.emissive); }
    void PopEmissive();
    // The same for the diffuse colour (highlighted objects turn white).
    void PushDiffuse() { m_colorStack.push_back(m_block.diffuse); }
    void PopDiffuse();
    size_t GetParkedCount() const { return m_colorStack.size(); }

    // The texture name and amount, the bump map name and amount (the scene
    // importer fills them).
    std::string& TextureName() { return m_textureName; }
    const std::string& TextureName() const { return m_textureName; }
    float& TextureAmount() { return m_textureAmount; }
    std::string& BumpName() { return m_bumpName; }
    float& BumpAmount() { return m_bumpAmount; }

private:
    std::string m_name = "none";
    SMaterialBlock m_block;
    std::deque<SColorValue> m_colorStack;
    std::string m_textureName = "none";
    float m_textureAmount = 0.0f;
    std::string m_bumpName = "none";
    float m_bumpAmount = 0.0f;
};

class CMaterialManager : public CResourceManager {
public:
    // The block of a type whose entry is missing.
    static SMaterialBlock DefaultBlock();

    // The folder of "materials.res" (with or without a trailing separator);
    // the world sets it from the resources path before Create.
    void SetResourcesPath(const std::string& path) { m_resourcesPath = path; }

    // The base create, then "materials.res" when it exists, then the type
    // table from its entries (defaults where they are missing). 0 only when
    // the base create fails.
    int Create() override;
    const char* GetClassName() const override { return "CMaterialManager"; }
    int32_t GetClassId() const override { return kMaterialManagerClassId; }
    CGameObject* CreateInstant(int32_t typeCode) override;
    const char* GetGroupName() const { return "materials"; }

    // A registered material of the type (flag 0x08, the type's block); null
    // when registration gives none.
    CMaterial* CreateMaterial(int32_t type);
    // Copies the type's block into the material; 0 for no material.
    int AssignProperties(CMaterial* material, int32_t type);
    int AssignOwnProperties(CMaterial* material);

    // The type's block (entered with the default block when the type is new).
    const SMaterialBlock& GetTypeBlock(int32_t type);

private:
    void FillTypeTable();

    std::string m_resourcesPath;
    std::unordered_map<int32_t, SMaterialBlock> m_types;
};
