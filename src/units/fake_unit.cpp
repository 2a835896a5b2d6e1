/*
 * Fills a unit with the figures, skeleton and look of an imported scene. ImportScene drops the old
 * parts and look, lets the model read the scene, makes a texture slot and materials for each
 * texture entry, and then lends the figures to the unit as parts. The model owns the figures while
 * the unit's part list only points at them, so DropImportedParts must run before the model is
 * cleared or imported anew.
 */
#include "units/fake_unit.h"

#include "models/figure_manager.h"
#include "platform/paths.h"
#include "world/world.h"

CFakeUnit::~CFakeUnit() {
    DropImportedParts();
    // The skeleton's nodes point at the figures: they go first.
    m_model.Clear();
    m_model.Skeleton().Clear();
}

int CFakeUnit::Create() {
    GetSkeleton().Reset();
    GetSkeleton().SetOwner(this);
    return CUnit::Create();
}

void CFakeUnit::Destroy() {
    GetSkeleton().Clear();
    GetSkeleton().SetOwner(nullptr);
    DropImportedParts();
    CUnit::Destroy();
    // A reused fake unit starts without a model.
    m_model.Clear();
    m_textures.clear();
    m_materials.clear();
}

SImportedTexture& CFakeUnit::GetTextureSlot(int32_t textureType) {
    for (SImportedTexture& texture : m_textures)
        if (texture.textureType == textureType) return texture;
    // The reference points into the vector and holds only until another slot is added.
    m_textures.push_back({textureType, std::string()});
    return m_textures.back();
}

CMaterial& CFakeUnit::GetMaterial(int32_t textureType, int32_t materialType) {
    for (SImportedMaterial& entry : m_materials)
        if (entry.textureType == textureType && entry.material->GetMaterialType() == materialType)
            return *entry.material;
    // The material sits behind a pointer, so references to it survive growth of the vector.
    auto material = std::make_unique<CMaterial>();
    material->Create();
    material->SetTypeCode(materialType);
    m_materials.push_back({textureType, std::move(material)});
    return *m_materials.back().material;
}

int CFakeUnit::ImportScene(const std::string& path, const std::string& registryPath) {
    DropImportedParts();
    m_textures.clear();
    m_materials.clear();
    // On failure the previous parts, textures and materials are already gone.
    if (!m_model.Import(path, registryPath)) return 0;

    CWorld* world = GetWorld();
    auto* materials = world ? dynamic_cast<CMaterialManager*>(world->GetMaterialManager()) : nullptr;
    for (const STextureEntry& entry : m_model.TextureEntries()) {
        std::string name = entry.name;
        // "Wall.BMP" gives the texture name "Wall"; the materials below keep the full entry name.
        if (name.size() >= 4 && platform::ToLowerAscii(name.substr(name.size() - 4)) == ".bmp")
            name.resize(name.size() - 4);
        GetTextureSlot(entry.textureType).name = name;
        for (const SMaterialPair& pair : m_model.MaterialPairs()) {
            if (pair.textureType != entry.textureType) continue;
            CMaterial& material = GetMaterial(pair.textureType, pair.materialType);
            material.SetName(entry.name);
            if (materials) materials->AssignProperties(&material, pair.materialType);
        }
    }
    TakeImportedParts();
    Position() = CVector{0.0f, 0.0f, 2000.0f};
    return 1;
}

void CFakeUnit::TakeImportedParts() {
    CWorld* world = GetWorld();
    CBaseManager* parts = world ? world->GetSpecificManager() : nullptr;
    for (std::unique_ptr<CMorphFigure>& figure : m_model.Figures()) {
        // A figure that already has its client part keeps it, and a part of another class goes
        // back to the manager.
        if (parts && !figure->GetSpecific()) {
            CGameObject* part = parts->RegisterInstant(CFigureManager::kFigurePartCode, -1);
            if (auto* specific = dynamic_cast<CFigureSpecific*>(part)) figure->SetSpecific(specific);
            else if (part) parts->ReleaseInstant(part);
        }
        AddPart(figure.get());
    }
}

void CFakeUnit::DropImportedParts() {
    // The figures are the model's own: the unit only lends them its parts.
    for (std::unique_ptr<CMorphFigure>& figure : m_model.Figures()) {
        RemovePart(figure.get());
        figure->SetSpecific(nullptr);
    }
}
