#pragma once
// The base of every interface element. A widget is a placed world object with
// an input part; what it shows lives in five lists in the order of addition:
// textures and interface figures (counted references), interface surfaces,
// hit regions and 3D models (owned). The 3D pass draws its figures and then
// its models, the 2D pass blits its visible surfaces.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/world_object.h"
#include "platform/surface_types.h"
#include "ui/input_handler.h"

class CD3DVisualizator;
class CI3DFigure;
class CI3DSurface;
class CMaterial;
class CObject3D;
class CTexture;

class CTextLabel;

// A region of a widget that answers hit tests and may carry a tooltip: a
// rectangle, or a convex polygon given clockwise on the screen, in the
// 800 x 600 layout space, tested after subtracting an offset.
class CHitRegion {
public:
    explicit CHitRegion(CInterface3D* owner);
    virtual ~CHitRegion();
    CHitRegion(const CHitRegion&) = delete;
    CHitRegion& operator=(const CHitRegion&) = delete;

    // Drops the polygon, sets the rectangle; rectangle-only and enabled.
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Appends a polygon point and widens the bounding rectangle; from the
    // third point on the region is enabled.
    void AddPoint(int32_t x, int32_t y);
    void SetOffset(int32_t x, int32_t y) {
        m_offsetX = x;
        m_offsetY = y;
    }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // A layout point inside: in the bounding rectangle (left and top
    // inclusive) and, for a polygon, on the inner side of every edge.
    bool Contains(int32_t x, int32_t y) const;
    const platform::Rect& GetRect() const { return m_rect; }
    CInterface3D* GetInterface() const { return m_interface; }

    // Tooltips: the text "tip <number>" of the text resources (the key
    // itself when there is none; an empty label for number 0), or a text;
    // `highlighted` first lines in the highlight colour, `action` the key
    // action whose key is named with the tip (0 none).
    void SetTip(int32_t number, int32_t highlighted, int32_t action);
    void SetTipText(const std::string& text, int32_t highlighted, int32_t action);
    void SetTipLabelText(const std::string& text);
    // The label is appearing, leaving or shown.
    bool IsTipShown() const;
    CTextLabel* GetTip() const { return m_tip.get(); }

private:
    struct SPoint {
        int32_t x, y;
    };
    CInterface3D* m_interface;
    std::vector<SPoint> m_points;
    platform::Rect m_rect;
    bool m_rectOnly = false;
    bool m_enabled = false;
    int32_t m_offsetX = 0;
    int32_t m_offsetY = 0;
    std::unique_ptr<CTextLabel> m_tip;
};

// One 3D model shown in a widget: a generic 3D object of the world's
// map-object manager, held with one reference.
class CWidgetModel {
public:
    // The first key of widget models; each model takes the first free key
    // from there up, so several models live side by side.
    static constexpr int32_t kFirstKey = -2000000000;
    // The map-object kind of the model's object.
    static constexpr int32_t kObjectKind = 51;
    // Object flags set on the model's object.
    static constexpr uint32_t kPreviewFigure = 0x4000000;
    static constexpr uint32_t kInterfaceModel = 0x800;

    explicit CWidgetModel(CInterface3D* owner) : m_interface(owner) {}
    ~CWidgetModel();
    CWidgetModel(const CWidgetModel&) = delete;
    CWidgetModel& operator=(const CWidgetModel&) = delete;

    // Makes the model's object through the world's map-object manager: its
    // figures and animation by the model name, its two skin textures. False
    // when there is no manager or no object.
    bool Load(const std::string& modelName, const std::string& skin, const std::string& secondSkin);
    void SetScreenPosition(float x, float y, float depth);
    // Shows or hides a named part (its hidden bit 0x80); answers the part.
    CGameObject* ShowPart(const std::string& part, bool show);
    void ShowAllParts(bool show);
    // Entry n + 1 of the model's animation database; the idle animation.
    void PlayAnimation(int32_t n);
    void PlayIdleAnimation();
    // Draws the model in white light, as an interface model, at the
    // animation time of the multimedia timer.
    void Draw(CD3DVisualizator* renderer);

    CObject3D* GetObject() const { return m_object; }

private:
    CInterface3D* m_interface;
    CObject3D* m_object = nullptr;
};

// The first key at or above CWidgetModel::kFirstKey that the manager does not use.
int32_t FindFreeWidgetModelKey(const class CBaseManager& manager);

// The duration of the last frame in seconds.
float GetTimeSeconds();

class CWidget : public CWorldObject, public CInputHandler {
public:
    static constexpr int32_t kClassId = 69;
    // The material kind of the widget materials.
    static constexpr int32_t kMaterialKind = 22;
    // Texture flag of textures made by size.
    static constexpr uint32_t kMadeTexture = 0x40000;

    explicit CWidget(CInterface3D* owner);
    ~CWidget() override;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Sorry, no other way."; }
    int32_t GetClassId() const override { return kClassId; }

    // The widget's own operations, in their order.
    virtual void Prepare() {}
    // Shows (present in video memory again) every surface flagged visible, or
    // hides every surface.
    virtual void Show(bool visible);
    // Figures, then models. Answers true.
    virtual bool Draw(CD3DVisualizator* renderer);
    // The regions' tooltips follow the interface's cursor: entering a region
    // starts its tip's delay, leaving it removes the tip.
    virtual void UpdateTips() { StepTips(false); }
    // Blits every visible surface.
    virtual void DrawSurfaces();
    // The widget's own hover update (not a derived one that walks children,
    // which draw their own tips), then its regions' tooltips.
    virtual void DrawTips() { StepTips(true); }
    virtual void Update() {}

    // Textures.
    CTexture* AddTexture(const std::string& name, int32_t kind, const std::string& secondName = {});
    void AddTextureRef(CTexture* texture);
    CTexture* AddTextureById(int32_t width, int32_t height, int32_t format);
    void RemoveTexture(CTexture* texture);
    int32_t RemoveTextureAt(int32_t index);
    void ClearTextures();
    // Figures: a model figure of the name (the builders' empty figure for an
    // empty name), listed once, with the black material and the first texture.
    CI3DFigure* AddFigure(const std::string& name);
    // Takes an already made figure the same way (a reference is added).
    CI3DFigure* AddFigure(CI3DFigure* figure);
    CI3DFigure* ReplaceFigure(CI3DFigure* old, const std::string& name);
    bool RemoveFigure(CI3DFigure* figure);
    int32_t RemoveFigureAt(int32_t index);
    void ClearFigures();
    // Surfaces (owned).
    CI3DSurface* AddSurface(CI3DSurface* surface);
    int32_t RemoveSurfaceAt(int32_t index);
    void ClearSurfaces();
    // Hit regions (owned).
    CHitRegion* AddHitRegion();
    int32_t RemoveHitRegion(int32_t index);
    void ClearHitRegions();
    // Models (owned).
    CWidgetModel* AddModel();

    // The first hit region that holds the screen point (in layout space), or -1.
    int32_t HitTest(int32_t x, int32_t y) const;
    // The screen point, in layout space, inside the widget rectangle (left and
    // top inclusive).
    bool ContainsPoint(int32_t x, int32_t y) const;
    void SetVisible(bool visible, bool apply);
    bool IsVisible() const { return m_visible != 0; }
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { m_rect = {left, top, right, bottom}; }
    const platform::Rect& GetRect() const { return m_rect; }

    // Copies rows x columns pixels of the picture "<name>.mmp" (decoded to
    // 32-bit ARGB at width x height) to (x, y) of the 256-wide texture as
    // 1:5:5:5 pixels; a picture that does not load fills the block with
    // opaque white and answers false.
    bool DrawImageToTexture(CTexture* texture, const std::string& name, int32_t width, int32_t height,
                            int32_t columns, int32_t rows, int32_t x, int32_t y);

    const std::vector<CTexture*>& GetTextures() const { return m_textures; }
    const std::vector<CI3DFigure*>& GetFigures() const { return m_figures; }
    const std::vector<std::unique_ptr<CI3DSurface>>& GetSurfaces() const { return m_surfaces; }
    const std::vector<std::unique_ptr<CHitRegion>>& GetHitRegions() const { return m_hitRegions; }
    const std::vector<std::unique_ptr<CWidgetModel>>& GetModels() const { return m_models; }
    CMaterial* GetBlackMaterial() const { return m_black; }
    CMaterial* GetWhiteMaterial() const { return m_white; }
    CMaterial* GetOwnMaterial() const { return m_own; }
    // Holds a material of the derived widget's (one reference, released by the destructor).
    void SetOwnMaterial(CMaterial* material);
    int32_t& Value(int32_t i) { return m_values[i]; }

protected:
    // The tooltips' step, blitting the shown ones when `draw` is set.
    void StepTips(bool draw);
    // The widget's own figures and models, then its own surfaces.
    bool DrawOwn(CD3DVisualizator* renderer);
    void DrawOwnSurfaces();
    void ShowOwn(bool visible);

    int32_t m_values[14] = {};
    platform::Rect m_rect;
    int32_t m_visible = 1;

private:
    void GiveMaterialAndTexture(CI3DFigure* figure);

    CMaterial* m_black = nullptr;
    CMaterial* m_white = nullptr;
    CMaterial* m_own = nullptr;
    std::vector<CTexture*> m_textures;
    std::vector<CI3DFigure*> m_figures;
    // The figures in drawing order, farthest first (kept to reuse its storage).
    std::vector<CI3DFigure*> m_drawOrder;
    std::vector<std::unique_ptr<CI3DSurface>> m_surfaces;
    std::vector<std::unique_ptr<CHitRegion>> m_hitRegions;
    std::vector<std::unique_ptr<CWidgetModel>> m_models;
};
