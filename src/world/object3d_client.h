#pragma once
// The client side part of a three-dimensional object (part code 70, class id
// 55): groups the object's figures by texture set and material, holds the
// texture names, draw scale, highlight colours and wounds overlay, draws the
// object each frame and renders and draws its shadow (object3d_shadow.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/ref_counted.h"
#include "gfx/transform_library.h"
#include "gfx/client_services.h"
#include "world/object3d_specific.h"

class CMaterial;
class IGraphicsProcessor;
class CMaterialManager;
class CTexture;
class CTextureManager;
class CWorld;

// The two-layer combination of an object's primary texture and its wounds
// texture, which the device draws as the detail layer. The flag byte and the
// two values belong to the device and are passed through unchanged.
class CWoundsTexture : public CRefCounted {
public:
    struct SLayer {
        std::string name;
        CTexture* texture = nullptr;  // counted
    };
    static constexpr int32_t kRenderEffect = 4;

    CWoundsTexture(CTexture* primary, CTexture* wounds);
    ~CWoundsTexture() override;

    uint8_t flag = 1;
    int32_t first = 5;
    int32_t second = 6;
    int32_t renderEffect = kRenderEffect;
    std::vector<SLayer> layers;
};

class CObject3DClientSpecific : public CObject3DSpecific {
public:
    static constexpr int32_t kClassId = 55;
    // Flag of the part: the shadow must be rendered again.
    static constexpr uint32_t kShadowDirty = 0x8;
    // Flag of the part tested by the shadow visibility (nothing sets it).
    static constexpr uint32_t kShadowForced = 0x20;
    // Texture flag: the texture's alpha shapes the shadow (trees).
    static constexpr uint32_t kShadowAlphaTexture = 0x2000;
    // Material flag of an emissive highlight.
    static constexpr uint32_t kMaterialEmissive = 0x10;
    // Figure flags.
    static constexpr uint32_t kFigureCached = 0x10;
    static constexpr uint32_t kFigureOnScreen = 0x40;
    static constexpr uint32_t kFigureHidden = 0x80;
    // Texture kind of the wounds overlay.
    static constexpr int32_t kWoundsKind = 6;
    static constexpr int32_t kShadowSide = 64;

    struct SMaterialEntry {
        CMaterial* material = nullptr;  // counted
        CAlignedArray<IFigure*> figures;  // counted
    };
    struct STextureSet {
        CTexture* texture = nullptr;  // counted
        std::vector<SMaterialEntry> entries;
    };

    CObject3DClientSpecific() = default;
    ~CObject3DClientSpecific() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CObject3DClientSpecific"; }
    int32_t GetClassId() const override { return kClassId; }

    int AddFigure(IFigure* figure) override;
    IFigure* RemoveFigureByName(const std::string& name) override;
    int RemoveFigure(IFigure* figure) override;
    IFigure* FindFigureByName(const std::string& name) override;
    IFigure* FindFigureByType(int32_t typeCode) override;
    void GetDrawScale(float& x, float& y, float& z) const override;
    int Draw(CVisualizator* visualizator, platform::Rect* rectangle) override;
    int DrawShadow(CVisualizator* visualizator) override;
    void RefreshMaterials() override;
    int HitTestObject(int32_t x, int32_t y) override;
    int IntersectsRect(const platform::Rect& rectangle) override;
    int HitTestParts(int32_t x, int32_t y) override;
    void HighlightColors(bool on) override { PushColors(on); }
    void ResetOpacity() override;
    void ResetEmissive() override;
    uint32_t GetLightingStamp() const override { return m_cachedTime; }
    void SetLightingStamp(uint32_t stamp) override { m_cachedTime = stamp; }
    bool MayShowShadow() const override { return IsShadowVisible(); }
    int32_t GetRenderGroupKey() const override;

    // Texture sets and materials.
    CTexture* GetTextureSet(int32_t kind);
    CMaterial* AddMaterial(int32_t kind, int32_t key);
    CMaterial* FindMaterial(int32_t kind, int32_t key);
    void SetTextures(const std::string& first, const std::string& second);
    CTexture* ReplaceTexture(CTexture* texture);
    void ApplyMaterials();
    int SetWoundsTexture(const std::string& name);
    void ClearWounds();
    CMaterial* GetFirstMaterial();
    CMaterial* GetNextMaterial();
    // Highlight: on pushes every material's diffuse colour and makes it
    // white (alpha kept); off pops it back.
    void PushColors(bool on);
    void PulseOpacity(float step);
    void PulseEmissive(float step);
    // Every material's opacity (diffuse alpha).
    void SetOpacity(float opacity);
    int32_t MeasureScreenRect();

    // Shadows.
    bool WantsShadow() const;
    bool IsShadowVisible() const;
    bool NeedsShadowUpdate() const;
    void ResetShadow();
    // The shadow image rendered into a 64 x 64 image of 4-4-4-4 texels
    // (steps of the shadow rendering that need no device): 1 when the image
    // was rendered. The quad's corners and the light direction are kept.
    int RenderShadowImage(uint16_t* texels, int32_t pitchTexels, IGraphicsProcessor* processor);

    STextureSet* GetPrimarySet() const { return m_primary; }
    STextureSet* GetSecondarySet() const { return m_secondary; }
    const CAlignedArray<CTexture*>& GetTextures() const { return m_textures; }
    const CAlignedArray<CMaterial*>& GetMaterials() const { return m_materials; }
    CTexture* GetWoundsTexture() const { return m_woundsTexture; }
    CWoundsTexture* GetWoundsLayer() const { return m_woundsLayer; }
    const std::string& GetFirstTextureName() const { return m_firstName; }
    const std::string& GetSecondTextureName() const { return m_secondName; }
    float GetPulseTime() const { return m_pulseTime; }
    uint32_t GetCachedTime() const { return m_cachedTime; }
    void SetDrawScale(float x, float y, float z) { m_drawScale[0] = x, m_drawScale[1] = y, m_drawScale[2] = z; }
    const platform::Rect& GetScreenRect() const { return m_screenRect; }
    const float* GetShadowRect() const { return m_shadowRect; }
    const CVector& GetShadowDirection() const { return m_shadowDirection; }
    const CVector* GetShadowQuad() const { return m_shadowQuad; }
    CTexture* GetShadowTexture() const { return m_shadowTexture; }
    const CAlignedArray<CVector>& GetShadowVertices() const { return m_shadowVertices; }
    // How many times the shadow image was rendered (also the smoothing runs).
    int32_t GetShadowRenderCount() const { return m_shadowRenders; }

protected:
    CWorld* GetOwnerWorld() const;
    CTextureManager* GetTextureManager() const;
    CMaterialManager* GetMaterialManager() const;

private:
    STextureSet*& SlotOfKind(int32_t kind);
    STextureSet* FindSet(int32_t kind) const;
    void ApplyTextureName(STextureSet* set, const std::string& name);
    void DeleteSet(STextureSet*& set);
    void ReleaseShadowTexture();
    CVector ComputeLightDirection() const;
    void DrawShadowMesh(CVisualizator* visualizator);

    STextureSet* m_primary = nullptr;
    STextureSet* m_secondary = nullptr;
    CAlignedArray<CTexture*> m_textures;
    CAlignedArray<CMaterial*> m_materials;
    int32_t m_materialCursor = -1;
    CAlignedArray<CVector> m_shadowVertices;
    CAlignedArray<float> m_shadowTexCoords;
    CAlignedArray<uint16_t> m_shadowIndices;
    CTexture* m_shadowTexture = nullptr;
    float m_shadowRect[4] = {};
    CBoundingVolume m_shadowVolume;
    platform::Rect m_screenRect;
    CTexture* m_woundsTexture = nullptr;
    CWoundsTexture* m_woundsLayer = nullptr;
    std::string m_firstName = "none";
    std::string m_secondName = "none";
    float m_pulseTime = 0.0f;
    uint32_t m_cachedTime = 0;
    float m_drawScale[3] = {1.0f, 1.0f, 1.0f};
    CVector m_shadowDirection;
    CVector m_shadowQuad[4];
    int32_t m_shadowRenders = 0;
};

// Registers the client part of code 70 in the client part factory.
void RegisterObject3DClientPart();

// The direction the shadows of an object at `position` fall along, from the
// lights that reach it (never flatter than 20 degrees); the zero vector when
// no light reaches it.
CVector ComputeShadowDirection(const std::vector<SLightView>& lights, const CVector& position);

// The alpha a shadow is drawn with for an object of this opacity: 128 for an
// opaque one.
uint8_t ShadowAlphaOf(float opacity);
