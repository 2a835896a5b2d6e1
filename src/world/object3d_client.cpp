// The client side part of three-dimensional objects: texture sets, materials,
// texture names, highlight colours, the wounds overlay and hit tests.
#include "world/object3d_client.h"

#include <algorithm>
#include <cmath>

#include "core/client_specific_manager.h"
#include "core/errors.h"
#include "gfx/material.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "platform/paths.h"
#include "world/object3d.h"
#include "world/world.h"

namespace {

template <class T>
void ReleaseRef(T*& pointer) {
    // The caller's pointer is emptied before Release runs, so code reached from the release sees
    // null and a second call does nothing.
    if (T* old = std::exchange(pointer, nullptr)) old->Release();
}

bool Contains(const platform::Rect& r, int32_t x, int32_t y) {
    // The right and bottom edges lie outside: with left 10 and right 20, x = 10 hits and x = 20
    // misses.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool Intersects(const platform::Rect& a, const platform::Rect& b) {
    // Strict comparisons, so rectangles that only share an edge do not intersect.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void Unite(platform::Rect& into, const platform::Rect& r) {
    if (r.IsEmpty()) return;
    // An empty target takes r whole; taking min and max with its own corners would stretch the
    // union towards a place nothing occupies.
    if (into.IsEmpty()) {
        into = r;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// "none", in any case, names no texture.
bool IsNoTexture(const std::string& name) { return name.empty() || platform::ToLowerAscii(name) == "none"; }

// The triangle wave between 0.2 and 0.7 with a period of 30 that invisible
// and stunned objects pulse with.
float PulseValue(float time) {
    // At time 0 the value is 0.2, at 7.5 it is 0.45, at 15 it peaks at 0.7, and at 20 it is back
    // at about 0.53 (c = 20 folds to 10). Time is expected to be zero or more, since fmod keeps
    // the sign and a negative time would fall below 0.2.
    const float c = std::fmod(time, 30.0f);
    return (c <= 15.0f ? c : 30.0f - c) * (1.0f / 15.0f) * 0.5f + 0.2f;
}

}  // namespace

CWoundsTexture::CWoundsTexture(CTexture* primary, CTexture* wounds) {
    // Adds the primary layer first and the wounds layer second. A null texture still gets its
    // layer, with an empty name, so the positions do not shift. Each layer holds its own
    // reference, which the destructor gives back.
    for (CTexture* texture : {primary, wounds}) {
        if (texture) texture->AddRef();
        layers.push_back({texture ? texture->Name() : std::string(), texture});
    }
}

CWoundsTexture::~CWoundsTexture() {
    for (SLayer& layer : layers) ReleaseRef(layer.texture);
}

void RegisterObject3DClientPart() {
    // Hands the client manager a way to build this part for the object part code, so code that
    // asks the manager for a part does not have to name this class.
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kObject3DPart,
                                                []() -> CGameObject* { return new CObject3DClientSpecific; });
}

// Within a destructor the call resolves to this class's own Destroy. Running it after an earlier
// Destroy is harmless, because that one left null pointers and empty arrays.
CObject3DClientSpecific::~CObject3DClientSpecific() { Destroy(); }

// Puts the part into its starting state. Only the shadow and wounds references are released here;
// the set pointers are simply nulled and the texture and material arrays are not touched, so a
// part that already lists figures has to go through Destroy first.
int CObject3DClientSpecific::Create() {
    m_materialCursor = -1;
    SetFlags(0);
    ReleaseShadowTexture();
    ReleaseRef(m_woundsTexture);
    ReleaseRef(m_woundsLayer);
    std::fill(std::begin(m_shadowRect), std::end(m_shadowRect), 0.0f);
    m_shadowVolume = CBoundingVolume{};
    m_primary = m_secondary = nullptr;
    m_cachedTime = 0;
    m_drawScale[0] = m_drawScale[1] = m_drawScale[2] = 1.0f;
    return 1;
}

// Gives back the references the part holds. A texture or material sits both in a set and in a flat
// array with a separate reference for each, so both have to be released. The owner pointer is just
// dropped, without a Release.
void CObject3DClientSpecific::Destroy() {
    ReleaseShadowTexture();
    ReleaseRef(m_woundsTexture);
    ReleaseRef(m_woundsLayer);
    DeleteSet(m_primary);
    DeleteSet(m_secondary);
    for (CTexture* texture : m_textures) texture->Release();
    m_textures.SetSize(0);
    for (CMaterial* material : m_materials) material->Release();
    m_materials.SetSize(0);
    m_shadowVertices.SetSize(0);
    m_shadowTexCoords.SetSize(0);
    m_shadowIndices.SetSize(0);
    m_owner = nullptr;
    m_cachedTime = 0;
    SetFlags(0);
}

// Takes the slot by reference and nulls it before the releases start, so the half-deleted set
// cannot be reached through the member. Releases the listed figures, the set's references to its
// materials and then its texture.
void CObject3DClientSpecific::DeleteSet(STextureSet*& set) {
    STextureSet* old = std::exchange(set, nullptr);
    if (!old) return;
    for (SMaterialEntry& entry : old->entries) {
        for (IFigure* figure : entry.figures) figure->Release();
        ReleaseRef(entry.material);
    }
    ReleaseRef(old->texture);
    delete old;
}

void CObject3DClientSpecific::ReleaseShadowTexture() { ReleaseRef(m_shadowTexture); }

// The part's own world wins; a part that has none borrows its owner's. Null when neither has one,
// which the two manager getters pass on as a null manager.
CWorld* CObject3DClientSpecific::GetOwnerWorld() const {
    if (CWorld* world = GetWorld()) return world;
    return m_owner ? m_owner->GetWorld() : nullptr;
}

CTextureManager* CObject3DClientSpecific::GetTextureManager() const {
    CWorld* world = GetOwnerWorld();
    // The cast gives null when the world has no manager or one of another class, so callers test
    // the result before using it.
    return world ? dynamic_cast<CTextureManager*>(world->GetTextureManager()) : nullptr;
}

CMaterialManager* CObject3DClientSpecific::GetMaterialManager() const {
    CWorld* world = GetOwnerWorld();
    return world ? dynamic_cast<CMaterialManager*>(world->GetMaterialManager()) : nullptr;
}

// ---------------------------------------------------------------- sets

CObject3DClientSpecific::STextureSet*& CObject3DClientSpecific::SlotOfKind(int32_t kind) {
    // Kinds 1 to 16 except 2, 5, 10 and 12 share the primary slot; those four and anything outside
    // the range share the secondary one. The slot is returned by reference so that GetTextureSet
    // can fill it.
    const bool primary = kind >= 1 && kind <= 16 && kind != 2 && kind != 5 && kind != 10 && kind != 12;
    return primary ? m_primary : m_secondary;
}

// A set is known by the present type code of its texture, so once GetTextureSet has retyped the
// texture, the set answers to the new kind only.
CObject3DClientSpecific::STextureSet* CObject3DClientSpecific::FindSet(int32_t kind) const {
    for (STextureSet* set : {m_primary, m_secondary})
        if (set && set->texture && set->texture->GetTypeCode() == kind) return set;
    return nullptr;
}

// Answers the texture of this kind, creating the set when its slot is free. Null when there is no
// manager or it yields no texture; the slot then stays empty and a later call tries again.
CTexture* CObject3DClientSpecific::GetTextureSet(int32_t kind) {
    for (CTexture* texture : m_textures)
        if (texture->GetTypeCode() == kind) return texture;
    STextureSet*& slot = SlotOfKind(kind);
    if (!slot) {
        CTextureManager* manager = GetTextureManager();
        CTexture* texture = manager ? manager->NewTexture(kind) : nullptr;
        if (!texture) return nullptr;
        slot = new STextureSet;
        slot->texture = texture;
        // One reference for the set and, below, one for the flat array; ReplaceTexture and Destroy
        // count on both.
        texture->AddRef();
        m_textures.Add(texture);
        texture->AddRef();
    } else if (slot->texture) {
        if (slot == m_primary)
            TraceWarning("Adding new primary texture set with one exist\nFor object \"%s\" with ID=%d!\n",
                         m_owner ? m_owner->GetName() : "", m_owner ? m_owner->GetKey() : -1);
        // The slot holds one set, so another kind takes it over instead of adding a set. With kind
        // 3 in the primary slot, asking for kind 4 turns the same texture into kind 4; figures and
        // materials listed under 3 stay in the set and are now found under 4.
        slot->texture->SetTypeCode(kind);
    }
    if (!slot->texture) return nullptr;
    if (m_owner && m_owner->GetTypeCode() == 53) slot->texture->SetFlags(slot->texture->GetFlags() | kShadowAlphaTexture);
    return slot->texture;
}

CMaterial* CObject3DClientSpecific::FindMaterial(int32_t kind, int32_t key) {
    STextureSet* set = FindSet(kind);
    if (!set) return nullptr;
    for (SMaterialEntry& entry : set->entries)
        if (entry.material && entry.material->GetTypeCode() == key) return entry.material;
    return nullptr;
}

// Needs the set to exist already, which is why AddFigure calls GetTextureSet first. A material
// already in the set is returned as it is, so a key appears once per set. A new one gets two
// references, one for the set's entry and one for the flat array that the colour methods walk.
CMaterial* CObject3DClientSpecific::AddMaterial(int32_t kind, int32_t key) {
    STextureSet* set = FindSet(kind);
    if (!set) return nullptr;
    if (CMaterial* found = FindMaterial(kind, key)) return found;
    CMaterialManager* manager = GetMaterialManager();
    CMaterial* material = manager ? manager->CreateMaterial(key) : nullptr;
    if (!material) return nullptr;
    material->AddRef();
    set->entries.push_back({material, {}});
    m_materials.Add(material);
    material->AddRef();
    return material;
}

// Files the figure under its texture kind and material key, making the set and material on demand.
// Answers 1 also when the figure is already listed, without counting it again, so one RemoveFigure
// undoes repeated adds. Answers 0 for null or when the set or material could not be made.
int CObject3DClientSpecific::AddFigure(IFigure* figure) {
    if (!figure) return 0;
    const int32_t kind = figure->GetTextureKind();
    const int32_t key = figure->GetMaterialKey();
    GetTextureSet(kind);
    if (!FindMaterial(kind, key)) AddMaterial(kind, key);
    STextureSet* set = FindSet(kind);
    if (!set) return 0;
    for (SMaterialEntry& entry : set->entries) {
        if (!entry.material || entry.material->GetTypeCode() != key) continue;
        for (IFigure* listed : entry.figures)
            if (listed == figure) return 1;
        entry.figures.Add(figure);
        figure->AddRef();
        return 1;
    }
    return 0;
}

// Searches both sets instead of asking the figure for its kind, since a set may have been retyped
// after the figure was added. The material entry stays even when its last figure goes.
int CObject3DClientSpecific::RemoveFigure(IFigure* figure) {
    for (STextureSet* set : {m_primary, m_secondary}) {
        if (!set) continue;
        for (SMaterialEntry& entry : set->entries) {
            for (int32_t i = 0; i < entry.figures.GetSize(); ++i) {
                if (entry.figures[i] != figure) continue;
                const int32_t last = entry.figures.GetSize() - 1;
                // Later figures move down one place, which keeps their order: removing B from A,
                // B, C leaves A, C.
                for (int32_t j = i; j < last; ++j) entry.figures[j] = entry.figures[j + 1];
                entry.figures.SetSize(last);
                figure->Release();
                return 1;
            }
        }
    }
    return 0;
}

IFigure* CObject3DClientSpecific::RemoveFigureByName(const std::string& name) {
    // The name is looked up among the owner's parts, not in the sets, so a part can be found and
    // returned even if no set lists it.
    IFigure* figure = FindFigureByName(name);
    if (figure) RemoveFigure(figure);
    return figure;
}

IFigure* CObject3DClientSpecific::FindFigureByName(const std::string& name) {
    return m_owner ? m_owner->GetPart(name) : nullptr;
}

IFigure* CObject3DClientSpecific::FindFigureByType(int32_t typeCode) {
    return m_owner ? m_owner->FindPartByType(typeCode) : nullptr;
}

void CObject3DClientSpecific::GetDrawScale(float& x, float& y, float& z) const {
    x = m_drawScale[0];
    y = m_drawScale[1];
    z = m_drawScale[2];
}

// ---------------------------------------------------------------- textures

void CObject3DClientSpecific::ApplyTextureName(STextureSet* set, const std::string& name) {
    if (!set || !set->texture || IsNoTexture(name)) return;
    CTextureManager* manager = GetTextureManager();
    if (!manager) return;
    // A texture the manager already has under this kind and name is shared by swapping it in.
    // Otherwise the set's own texture takes the name and is loaded. An empty name or "none" leaves
    // the texture unchanged.
    if (CTexture* found = manager->FindTexture(set->texture->GetTypeCode(), name)) {
        if (found != set->texture) ReplaceTexture(found);
        return;
    }
    set->texture->SetName(name);
    manager->LoadTexture(set->texture);
}

void CObject3DClientSpecific::SetTextures(const std::string& first, const std::string& second) {
    m_firstName = first;
    m_secondName = second;
    ApplyTextureName(m_primary, first);
    ApplyTextureName(m_secondary, second);
}

// Swaps in a texture for the one of the same kind, in the flat array and in the sets, so both keep
// pointing at the same object. Answers null when the array held none of that kind.
CTexture* CObject3DClientSpecific::ReplaceTexture(CTexture* texture) {
    if (!texture) return nullptr;
    const int32_t kind = texture->GetTypeCode();
    CTexture* displaced = nullptr;
    for (int32_t i = 0; i < m_textures.GetSize(); ++i) {
        if (m_textures[i]->GetTypeCode() != kind) continue;
        displaced = m_textures[i];
        texture->AddRef();
        m_textures[i] = texture;
        break;
    }
    for (STextureSet* set : {m_primary, m_secondary}) {
        if (!set || !set->texture || set->texture->GetTypeCode() != kind) continue;
        // The new reference is taken before the old one goes, so passing the texture already in
        // place cannot drop its count to zero in between.
        texture->AddRef();
        set->texture->Release();
        set->texture = texture;
    }
    // The textures array's reference to the displaced texture goes; the
    // caller gets the pointer only to compare.
    if (displaced) displaced->Release();
    return displaced;
}

void CObject3DClientSpecific::ApplyMaterials() {
    CMaterialManager* manager = GetMaterialManager();
    if (!manager) return;
    // The type code is the key the material was created with, so the properties are looked up
    // again under the same key.
    for (CMaterial* material : m_materials) manager->AssignProperties(material, material->GetTypeCode());
}

void CObject3DClientSpecific::RefreshMaterials() {
    ApplyMaterials();
    // A second name "none" leaves the secondary texture as it is.
    SetTextures(std::string(m_firstName), std::string(m_secondName));
}

// Needs a primary texture, since the wounds are laid over it. The first call finds or makes the
// wounds texture; later calls reuse that object under the new name. Answers 1 once texture and
// layer are in place.
int CObject3DClientSpecific::SetWoundsTexture(const std::string& name) {
    if (!m_primary || !m_primary->texture) return 0;
    CTextureManager* manager = GetTextureManager();
    if (!m_woundsTexture) {
        CTexture* texture = manager ? manager->FindTexture(kWoundsKind, name) : nullptr;
        if (!texture && manager) texture = manager->GetTexture(kWoundsKind, name);
        if (!texture) {
            ReportFatalError("Can't create wounds texture for object \"%s\" ID = %d\n",
                             m_owner ? m_owner->GetClassName() : "", m_owner ? m_owner->GetKey() : -1);
            return 0;
        }
        texture->AddRef();
        m_woundsTexture = texture;
    }
    // The texture is loaded again every time: a new composition under the
    // same name (other wounds) must replace what the texture holds.
    if (manager) {
        m_woundsTexture->SetName(name);
        m_woundsTexture->SetFlags(m_woundsTexture->GetFlags() & ~kTextureLoaded);
        if (!manager->LoadTexture(m_woundsTexture) || !m_woundsTexture->IsLoaded()) {
            // After a failed load both texture and layer go, so the object is drawn without wounds
            // and the next call starts afresh.
            ClearWounds();
            return 0;
        }
    }
    if (!m_woundsLayer) {
        // Built once and kept until ClearWounds. Later calls reload the same texture object, so
        // the layer carries the new wounds without being rebuilt.
        m_woundsLayer = new CWoundsTexture(m_primary->texture, m_woundsTexture);
        m_woundsLayer->AddRef();
    }
    return 1;
}

void CObject3DClientSpecific::ClearWounds() {
    ReleaseRef(m_woundsTexture);
    ReleaseRef(m_woundsLayer);
}

// Starts the walk over the materials that GetNextMaterial continues. The cursor is a member, so
// only one walk can run at a time on a part.
CMaterial* CObject3DClientSpecific::GetFirstMaterial() {
    m_materialCursor = m_materials.GetSize() > 0 ? 0 : -1;
    return m_materialCursor >= 0 ? m_materials[0] : nullptr;
}

CMaterial* CObject3DClientSpecific::GetNextMaterial() {
    // With no walk started, or one begun on an empty array, there is nothing to continue. Past the
    // end the answer stays null until GetFirstMaterial is called again.
    if (m_materialCursor < 0) return nullptr;
    ++m_materialCursor;
    if (m_materialCursor >= m_materials.GetSize()) return nullptr;
    return m_materials[m_materialCursor];
}

// ---------------------------------------------------------------- colours

void CObject3DClientSpecific::PushColors(bool on) {
    for (CMaterial* material : m_materials) {
        if (on) {
            material->PushDiffuse();
            SColorValue& diffuse = material->Block().diffuse;
            diffuse.r = diffuse.g = diffuse.b = 1.0f;
        } else {
            material->PopDiffuse();
        }
    }
}

void CObject3DClientSpecific::SetOpacity(float opacity) {
    // Overwrites the diffuse alpha instead of scaling it, so ResetOpacity gives 1 whatever the
    // material had before.
    for (CMaterial* material : m_materials) material->Block().diffuse.a = opacity;
}

void CObject3DClientSpecific::PulseOpacity(float step) {
    // PulseEmissive advances the same clock, so using both in one frame makes the pulse run twice
    // as fast.
    m_pulseTime += step;
    SetOpacity(PulseValue(m_pulseTime));
}

void CObject3DClientSpecific::ResetOpacity() { SetOpacity(1.0f); }

void CObject3DClientSpecific::PulseEmissive(float step) {
    m_pulseTime += step;
    const float value = PulseValue(m_pulseTime);
    for (CMaterial* material : m_materials) {
        // Only red pulses. The flag marks the emissive colour as in use until ResetEmissive clears
        // it along with the colour.
        material->Block().emissive.r = value;
        material->Block().emissive.g = 0.0f;
        material->Block().emissive.b = 0.0f;
        material->SetFlags(material->GetFlags() | kMaterialEmissive);
    }
}

void CObject3DClientSpecific::ResetEmissive() {
    for (CMaterial* material : m_materials) {
        SColorValue& emissive = material->Block().emissive;
        emissive.r = emissive.g = emissive.b = 0.0f;
        material->SetFlags(material->GetFlags() & ~kMaterialEmissive);
    }
}

// ---------------------------------------------------------------- hit tests

int CObject3DClientSpecific::HitTestObject(int32_t x, int32_t y) {
    // Tests the owner's whole rectangle, which is coarser than HitTestParts: a point in a gap
    // between two parts can hit here and miss there. An object not flagged as on screen is never
    // hit, so a stale rectangle does not count.
    if (!m_owner || !(m_owner->GetFlags() & CObject3D::kOnScreen)) return 0;
    return Contains(m_owner->ScreenRect(), x, y) ? 1 : 0;
}

int CObject3DClientSpecific::IntersectsRect(const platform::Rect& rectangle) {
    if (!m_owner || !(m_owner->GetFlags() & CObject3D::kOnScreen)) return 0;
    for (int32_t i = 0; i < m_owner->GetPartCount(); ++i) {
        IFigure* part = m_owner->GetPartAt(i);
        // The part's own flag is checked too, because single parts can be off screen while the
        // object is on it.
        if ((part->GetFlags() & kFigureOnScreen) && Intersects(part->GetScreenRect(), rectangle)) return 1;
    }
    return 0;
}

int CObject3DClientSpecific::HitTestParts(int32_t x, int32_t y) {
    if (!m_owner || !(m_owner->GetFlags() & CObject3D::kOnScreen)) return 0;
    for (int32_t i = 0; i < m_owner->GetPartCount(); ++i) {
        IFigure* part = m_owner->GetPartAt(i);
        if ((part->GetFlags() & kFigureOnScreen) && Contains(part->GetScreenRect(), x, y)) return 1;
    }
    return 0;
}

int32_t CObject3DClientSpecific::MeasureScreenRect() {
    // Starts from an empty rectangle, so the result stays empty when no part is on screen.
    // Off-screen parts are left out of the union.
    m_screenRect = platform::Rect{};
    if (!m_owner) return 0;
    for (int32_t i = 0; i < m_owner->GetPartCount(); ++i) {
        IFigure* part = m_owner->GetPartAt(i);
        if (part->GetFlags() & kFigureOnScreen) Unite(m_screenRect, part->GetScreenRect());
    }
    // The number of the owner's parts, including those off screen, not the number measured.
    return m_owner->GetPartCount();
}

int32_t CObject3DClientSpecific::GetRenderGroupKey() const {
    // Objects whose primary sets share one texture get the same key; -1 stands for having no
    // primary texture.
    return m_primary && m_primary->texture ? m_primary->texture->GetKey() : -1;
}
