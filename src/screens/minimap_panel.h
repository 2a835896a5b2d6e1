#pragma once
// The minimap in the top right corner of the battle display: the zone's map
// picture around the camera's look-at point as a zoomed disc inside a square
// overview at a fixed scale, with markers for units, lights and zone exits,
// an arrow for the camera heading, buttons to zoom and to turn the camera
// north again. Clicking the map moves the camera there. It slides out of
// view to the right; its hidden flag outlives a rebuilt display through the
// interface root, its zoom through the display's saved state.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/vector.h"
#include "ui/widget.h"

class CI3DSurface;
class IBattleWorld;

class CBattlePanel4 : public CWidget {
public:
    static constexpr int32_t kTravel = 180;
    // Where the interface root keeps the hidden flag (its flag).
    static constexpr int32_t kRootSlot = 2;
    // Layout pixels per map unit, and the map's centre.
    static constexpr float kMapPixels = 80.0f;
    static constexpr float kCentreX = 700.0f, kCentreY = 80.0f;
    // The zone's side in world units per size unit of its record.
    static constexpr float kCellUnits = 32.0f;
    // The one unit drawn hostile in the final zone whatever its masks say.
    static constexpr int32_t kFinalFoe = 666666;
    enum : int32_t { kRegionSlide = 0, kRegionDisc = 1, kRegionSquare = 2, kRegionZoomIn = 3, kRegionZoomOut = 4,
                     kRegionCentre = 5, kRegionPanel = 6 };
    enum : int32_t { kMarkerOwn = 0, kMarkerFriend = 1, kMarkerFoe = 2, kMarkerLight = 3 };

    // `isOwn` answers whether a unit is one of the display's own units.
    CBattlePanel4(CInterface3D* owner, IBattleWorld& world, std::function<bool(int32_t)> isOwn);

    void Init(float zoom, bool hidden);
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    void ToggleSlide();
    // The camera turned north, the centre button lit for half a second.
    void ResetHeading();
    void UpdateMapView();
    void UpdateMarkers();

    // A marker as drawn: kind of colour and map point.
    struct SMarker {
        int32_t colour = 0;
        float x = 0.0f, y = 0.0f;
    };
    const std::vector<SMarker>& GetMarkers() const { return m_markers; }
    float GetZoom() const { return m_zoom; }
    float GetMaxZoom() const { return m_maxZoom; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    bool IsHidden() const { return m_direction > 0.0f; }
    int32_t GetOffset() const { return m_offset; }
    int32_t GetZoomButton() const { return m_zoomButton; }
    // The clipped disc as world points, and whether the square shows.
    const std::vector<CVector>& GetDiscOutline() const { return m_disc; }
    bool IsSquareShown() const;
    // The centre dot's surface.
    CI3DSurface* GetCentreDot() const { return m_dot; }

    // The world point under a layout point of the map (zoomed: the disc).
    CVector MapToWorld(float layoutX, float layoutY, bool zoomed) const;

private:
    void PlaceFigures();
    void SetZoom(float zoom);
    void LightZoomButtons();
    CVector LayoutPoint(int32_t x, int32_t y) const;

    IBattleWorld& m_world;
    std::function<bool(int32_t)> m_isOwn;
    float m_width = 32.0f, m_height = 32.0f, m_extent = 32.0f, m_scale = 2.0f / 32.0f;
    float m_zoom = 1.0f, m_maxZoom = 1.6f;
    CVector m_centre;
    CVector m_heading{0.0f, 1.0f, 0.0f};
    std::string m_zoneName;
    int32_t m_zoomButton = 0;
    float m_light = 0.0f;
    bool m_sliding = false;
    int32_t m_offset = 0;
    float m_progress = 0.0f;
    float m_direction = -1.0f;
    bool m_captured = false;
    std::vector<CVector> m_disc;
    std::vector<SMarker> m_markers;
    CI3DFigure* m_square = nullptr;
    CI3DFigure* m_discFigure = nullptr;
    CI3DFigure* m_markerFigure = nullptr;
    CI3DFigure* m_background = nullptr;
    CI3DFigure* m_strip = nullptr;
    CI3DFigure* m_slideArrow = nullptr;
    CI3DFigure* m_zoomIn = nullptr;
    CI3DFigure* m_zoomOut = nullptr;
    CI3DFigure* m_ring = nullptr;
    CI3DFigure* m_frame = nullptr;
    CI3DFigure* m_headingArrow = nullptr;
    CI3DFigure* m_centreButton = nullptr;
    CI3DSurface* m_dot = nullptr;
};
