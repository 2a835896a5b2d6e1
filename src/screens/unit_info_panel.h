#pragma once
// The unit info panel on the left edge of the battle display: the unit under
// the cursor (else the selected unit) with its name, hit points and, for the
// player's own units, mana, on one of four pages: overview with a height
// ruler, body parts, statistics and active spell effects. It slides out of
// view to the left; its page and hidden flag outlive a rebuilt display
// through the interface root.
#include <cstdint>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "screens/battle_world.h"
#include "ui/widget.h"

class CBattleScreen;
class CI3DSurface;
class CObject3D;

class CBattlePanel5 : public CWidget {
public:
    static constexpr int32_t kTravel = 180;
    static constexpr int32_t kRootSlot = 1;
    static constexpr int32_t kPages = 4;
    static constexpr int32_t kIconCells = 6;
    static constexpr int32_t kShownEffects = 6;
    static constexpr int32_t kFirstPageAction = 46;  // w_info1 .. w_info4
    enum : int32_t { kOverview = 0, kBodyParts = 1, kStatistics = 2, kEffects = 3 };
    enum : int32_t { kRegionSlide = 0, kRegionFirstPage = 1, kRegionPanel = 5 };

    // A bar's fill: depth, scale base, layout and atlas rectangles.
    struct SBar {
        float depth, scale;
        float left, top, right, bottom;
        int32_t u0, v0, u1, v1;
    };

    CBattlePanel5(CInterface3D* owner, CBattleScreen& display, IBattleWorld& world);

    // `icons` is the display's texture whose cells take the spell icons.
    void Init(int32_t page, bool hidden, CTexture* atlas, CTexture* icons);
    void SetSelectedUnit(int32_t key);
    void SetHoveredUnit(int32_t key);
    // The page keys' rule: hidden, shown on that page with the sling sound;
    // shown on another page, switched silently; shown on that page, hidden.
    void SelectPage(int32_t page);

    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // The unit shown: the hovered one, else the selected one (-1 none).
    int32_t GetShownUnit() const { return m_hovered >= 0 ? m_hovered : m_selected; }
    int32_t GetPage() const { return m_page; }
    bool IsHidden() const { return m_direction > 0.0f; }
    int32_t GetOffset() const { return m_offset; }
    // The lines of the statistics page and of the effects page (name, then
    // value) for a unit.
    std::vector<std::string> StatsLines(int32_t key) const;
    // What the panel reads of a unit (all defaults for none).
    SBattleUnitInfo InfoOf(int32_t key) const {
        SBattleUnitInfo info;
        m_world.GetUnitInfo(key, info);
        return info;
    }
    std::vector<std::string> EffectLines(const SBattleUnitInfo& info) const;
    // Gives the effects' icons their cells (loading the new ones); answers
    // the cell of each of the first six effects, -1 for none.
    std::vector<int32_t> PlaceIcons(const SBattleUnitInfo& info);
    const int32_t* GetIconCache() const { return m_iconCache; }
    int32_t GetIconLoads() const { return m_iconLoads; }
    bool IsMoreEffectsShown() const;
    // A figure by its number in the order made (null out of range).
    CI3DFigure* GetFigure(int32_t n) const {
        return n >= 0 && static_cast<size_t>(n) < m_figures.size() ? m_figures[static_cast<size_t>(n)] : nullptr;
    }
    // The turning model: the layout rectangles around the panel that it may
    // not draw into, and the view position and uniform scale that fit a
    // model's box (its corners, in the model's own frame) into the frame
    // the model fills, below the name and above the bars.
    struct SModelPlace {
        CVector position;
        float scale = 1.0f;
    };
    std::vector<platform::Rect> ModelMasks() const;
    SModelPlace FrameModel(const CVector& low, const CVector& high) const;
    // The pose the model turns to: a slight roll of a model tipped towards
    // the viewer and turned 36 degrees.
    static CQuaternion ModelPose();
    // Where a point of the view lies in the layout (x and y; z is 0).
    static CVector LayoutOf(const CVector& viewPoint);
    // The layout rectangle a model fills: left, top, right, bottom.
    static constexpr float kModelFrame[4] = {30.0f, 26.0f, 170.0f, 182.0f};

private:
    void PlaceFigures();
    void RefreshPageButtons();
    std::string Label(int32_t n) const;
    std::string Text(const std::string& key) const;
    // Remakes a bar's fill cut at a fraction of its width.
    void CutFill(int32_t n, const SBar& bar, float fraction);
    void DrawBars(const SBattleUnit& unit);
    void DrawBodyParts(const SBattleUnitInfo& info);
    void DrawEffects(const SBattleUnitInfo& info);
    // Draws the unit's own model into its frame, lit by the interface's
    // model light, and puts its placement, scale and flags back.
    void DrawUnitModel(CD3DVisualizator* renderer, CObject3D* figure);

    CBattleScreen& m_display;
    IBattleWorld& m_world;
    int32_t m_selected = -1;
    int32_t m_hovered = -1;
    int32_t m_page = 0;
    bool m_sliding = false;
    int32_t m_offset = 0;
    float m_progress = 0.0f;
    float m_direction = -1.0f;
    bool m_captured = false;
    std::vector<std::string> m_labels;
    int32_t m_iconCache[kIconCells] = {-1, -1, -1, -1, -1, -1};
    int32_t m_iconLoads = 0;
    CTexture* m_icons = nullptr;
    CI3DSurface* m_surface = nullptr;
    std::vector<CI3DFigure*> m_figures;  // in the order made
};
