#pragma once
// The global map: the island of the party's zone as a turnable model with
// marks for its zones, the taken quests and the briefing zones that can be
// visited, the day and hour, and the way to the camp. A click on a briefing
// zone travels there; a click on a zone opens the quest log in transit mode,
// where an exit is chosen. Travel lets the route's hours pass.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "screens/party_text_world.h"
#include "screens/quest_log_screen.h"
#include "ui/screen.h"

class CGlobalMapNoise;
class CI3DFigure;
class CI3DSurface;
class IScreenServices;

struct SGlobalMapZone {
    std::string name;
    int32_t kind = 0;  // 0 game zone, 1 edge zone, 2 briefing zone
    std::string markFigure;
    struct Exit {
        std::string target;
        int32_t arrival = 0;
        float passHours = 0.0f;
    };
    std::vector<Exit> exits;
};

struct SGlobalMapIsland {
    std::string name;
    std::string marker, ring, model, questMark;
    std::vector<std::string> zones;
};

class IGlobalMapWorld : public IPartyTravelWorld {
public:
    ~IGlobalMapWorld() override = default;
    virtual bool FindZone(const std::string& name, SGlobalMapZone& out) {
        (void)name;
        (void)out;
        return false;
    }
    virtual bool FindIsland(const std::string& zone, SGlobalMapIsland& out) {
        (void)zone;
        (void)out;
        return false;
    }
    virtual void SetConstructorState(float value) { (void)value; }
    virtual void RequestMode(int32_t mode) { (void)mode; }
    // The main screen the world server showed before this one.
    virtual int32_t GetPreviousScreen() { return 0; }
};

IGlobalMapWorld& GameGlobalMapWorld();

class CGlobalMapScreen : public CScreen {
public:
    CGlobalMapScreen(CInterface3D* owner, IScreenServices& services, IGlobalMapWorld& world,
                     IQuestLogWorld& questLog);
    ~CGlobalMapScreen() override;

    void Build() override;
    void Close() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void Update() override;
    void Advance(float seconds);
    void OnCommand(int32_t code) override;
    // The map keeps nothing of its own in a saved game: one 32-bit 0.
    void SaveState() override;
    std::string GetTutorialKey() override { return m_noCamp == 1 ? "global_map_nocamp" : "global_map"; }

    void OnCancel() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    // Fills the transit list (arrival exit -> hours, -1 for a direct
    // neighbour) and the found flag for a route to the zone.
    void FindRoute(const std::string& destination);
    void SetMarkColours(int32_t mark, bool briefing);
    void RenderPickImage();
    // Applies one of the 18 colour settings: 0-3 the background colour,
    // 4-7, 8-11 and 12-15 the colours of the three cloud layers, 16-17 the
    // clouds' alpha table.
    void ApplyColourSetting(int32_t index);
    // The zone mark under a screen point on the last pick image (-1: none).
    int32_t PickZone(int32_t x, int32_t y);

    // Whether a zone of the kind with its "z." value may be passed.
    static bool MayPass(int32_t kind, int32_t state);
    // "save_day" with the day, hour and minute of the game time in hours.
    static std::string DateLine(const std::string& format, float hours);
    // The grey a zone mark is drawn in on the pick image, and the mark a
    // pick value names (-1: none).
    static uint8_t MarkGrey(int32_t mark);
    static int32_t PickedMark(uint32_t value, int32_t markCount);

    struct SZoneMark {
        int32_t state = 0;
        int32_t linked = -1;
        std::string name, display;
        CI3DFigure* figure = nullptr;
    };
    struct SPointMark {
        int32_t zone = 0;
        CVector position;
        std::string name, display;
        CI3DFigure* figure = nullptr;
    };
    const std::vector<SZoneMark>& GetZoneMarks() const { return m_zones; }
    const std::vector<SPointMark>& GetQuestMarks() const { return m_quests; }
    const std::vector<SPointMark>& GetBriefingMarks() const { return m_briefings; }
    const std::map<int32_t, float>& GetTransitList() const { return m_transit; }
    bool IsRouteFound() const { return m_found; }
    float GetTurnAngle() const { return m_angle; }
    int32_t GetTurnSpeed() const { return m_turnSpeed; }
    // The least a click on a turn button turns the map: a short press turns
    // on after its release until the map has turned this far.
    static constexpr float kClickTurn = 0.39269908f;  // an eighth of a half turn
    // The figures in the order they are drawn: the cloud layer under the
    // island, the island, the marks on it, the clouds over it, the panels.
    std::vector<CI3DFigure*> DrawOrder() const;
    const std::string& GetDate() const { return m_date; }
    bool IsCampShown() const;
    uint32_t GetBackgroundColour() const { return m_background; }
    // The colour (0xAARRGGBB) of cloud layer 0..2.
    uint32_t GetLayerColour(int32_t layer) const { return m_layerColours[layer & 3]; }
    bool IsAutosavePending() const { return m_autosavePending; }

private:
    struct SStep {
        std::string zone;
        int32_t exit;
    };
    void Search(const SGlobalMapZone& from);
    CVector MapPoint(const CVector& p) const;
    void LayoutPoint(const CVector& view, float& x, float& y) const;
    void ApplyOrientation();
    void PlaceMarks();
    void TravelToBriefing(int32_t mark);
    void ShowInfo(int32_t zone, int32_t briefing);
    void HideInfo();
    // Opens a screen over the map without the hovered zone's panel, which
    // the frozen picture behind the new screen would otherwise keep.
    void Cover(CScreen* screen);
    CVector ReadPosition(const std::string& heading, bool throughPosition);

    IScreenServices& m_services;
    IGlobalMapWorld& m_world;
    IQuestLogWorld& m_questLog;
    std::vector<SZoneMark> m_zones;
    std::vector<SPointMark> m_quests;
    std::vector<SPointMark> m_briefings;
    int32_t m_turnSpeed = 0;
    // The button turn: the angle turned since the press, and whether the
    // button was let go (the turn then ends at kClickTurn).
    float m_turned = 0.0f;
    bool m_turnReleased = false;
    float m_clock = 0.0f;
    std::string m_islandName;
    std::string m_island;
    CVector m_current;
    std::vector<SStep> m_path;
    float m_hours = 0.0f;
    std::string m_destination;
    bool m_found = false;
    bool m_firstHit = false;
    std::map<int32_t, float> m_transit;
    CQuaternion m_orientation;
    float m_angle = 0.0f;
    CVector m_anchor;
    std::unique_ptr<CI3DSurface> m_pick;
    std::unique_ptr<CGlobalMapNoise> m_noise;
    CTexture* m_noiseTexture = nullptr;
    // Red, green, blue and alpha of the background and the three cloud
    // layers, then the clouds' threshold and steepness.
    int32_t m_colours[18] = {};
    uint32_t m_background = 0;
    uint32_t m_layerColours[4] = {};
    float m_highlight[3] = {0.0f, 1.0f, 0.0f};
    bool m_rozuv = false;
    int32_t m_noCamp = 0;
    bool m_repick = false;
    bool m_drag = false;
    int32_t m_dragX = 0, m_dragY = 0;
    std::string m_hovered;
    bool m_autosavePending = false;
    int32_t m_wind = -1;
    std::string m_date;
    std::string m_mapText;
    CI3DFigure* m_marker = nullptr;
    CI3DFigure* m_ring = nullptr;
    CI3DFigure* m_model = nullptr;
    CI3DFigure* m_layers[3] = {};
    CI3DFigure* m_infoBack = nullptr;
    CI3DFigure* m_infoFrame = nullptr;
    CI3DFigure* m_camp = nullptr;
    std::vector<CI3DFigure*> m_panel;
};
