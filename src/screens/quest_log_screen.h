#pragma once
// The quest log: for one zone its map picture with the exits, its name and
// description, the quests taken there with their states, and for the chosen
// quest its rewards, revealed sub-objectives and places on the map. Plain (the
// zone the party is in), zone list (paging through the zones with taken
// quests, from the briefing) or transit (an exit of a zone chosen on the
// global map is picked and travelled to).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/screen.h"

#include "screens/party_text_world.h"

class CScrollBar;
class ScrollText;
class IScreenServices;

// A zone as the quest log sees it.
struct SQuestLogZone {
    std::string island;
    std::string picture;
    int32_t width = 0;   // map size in cells
    int32_t height = 0;
    struct Exit {
        std::string target;
        float centreX = 0.0f, centreY = 0.0f;  // world units
    };
    std::vector<Exit> exits;
};

// A quest's database record.
struct SQuestLogQuest {
    float experience = 0.0f;
    float money = 0.0f;
    uint32_t order = 0;
    std::vector<float> places;  // x, y pairs
};

class IQuestLogWorld : public IPartyTravelWorld {
public:
    ~IQuestLogWorld() override = default;
    virtual bool IsMultiplayer() { return false; }
    virtual bool FindZone(const std::string& name, SQuestLogZone& out) {
        (void)name;
        (void)out;
        return false;
    }
    virtual bool FindQuest(const std::string& name, SQuestLogQuest& out) {
        (void)name;
        (void)out;
        return false;
    }
};

IQuestLogWorld& GameQuestLogWorld();

// Quests without a database record first, then the larger "order" first.
bool QuestOrderLess(const SQuestLogQuest* a, const SQuestLogQuest* b);

class CQuestLogScreen : public CScreen {
public:
    using TransitList = std::vector<std::pair<int32_t, float>>;  // exit, hours

    CQuestLogScreen(CInterface3D* owner, IScreenServices& services, IQuestLogWorld& world);
    ~CQuestLogScreen() override;
    // The zone's picture and the marks in front of the panels' backgrounds.
    bool Draw(CD3DVisualizator* renderer) override;

    void Init(const std::string& zone, const TransitList& transit, bool transitMode, bool zoneListMode);
    void Build() override;
    void Close() override;
    void Update() override;
    void Advance(float seconds);
    std::string GetTutorialKey() override { return m_transit ? "quest_global_map" : "quest_mission"; }
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void ShowZone(const std::string& zone);
    void SelectExit(int32_t index);
    void ClampSelection();
    void DrawQuestList();
    void ShowQuestDetails();
    void Travel();

    struct SExit {
        bool available = false;
        int32_t index = 0;
        float hours = 0.0f;
        float centreX = 0.0f, centreY = 0.0f;
        float markerX = 0.0f, markerY = 0.0f;
    };
    const std::string& GetZone() const { return m_zone; }
    const std::vector<std::string>& GetZones() const { return m_zones; }
    const std::vector<SExit>& GetExits() const { return m_exits; }
    int32_t GetSelectedExit() const { return m_selectedExit; }
    const std::vector<std::string>& GetQuests() const { return m_quests; }
    int32_t GetSelectedQuest() const { return m_selected; }
    int32_t GetFirstRow() const { return m_firstRow; }
    const std::string& GetDetails() const { return m_details; }
    const std::vector<std::pair<float, float>>& GetPlaces() const { return m_places; }
    // The quest chosen last in any quest log of the run.
    static std::string& LastSelectedQuest();

    static constexpr int32_t kFixedFigures = 21;
    static constexpr int32_t kFixedRegions = 9;

private:
    void LoadQuestPlaces(const std::string& quest);
    void DropAfter(size_t figures, size_t regions);
    void Key(int32_t delta);

    IScreenServices& m_services;
    IQuestLogWorld& m_world;
    std::string m_zone;
    TransitList m_transitList;
    bool m_transit = false;
    bool m_zoneList = false;
    std::vector<std::string> m_zones;
    int32_t m_zoneIndex = 0;
    std::vector<SExit> m_exits;
    int32_t m_selectedExit = -1;
    std::vector<std::string> m_quests;
    int32_t m_selected = -1;
    int32_t m_shown = -1;
    int32_t m_firstRow = 0;
    std::vector<std::pair<float, float>> m_places;
    float m_pulse = 0.0f;
    float m_baseScale = 1.0f;
    uint32_t m_savedAlphaRef = 0;
    std::string m_details;
    ScrollText* m_text = nullptr;
    CScrollBar* m_scrollBar = nullptr;
    size_t m_markerFigures = kFixedFigures;
    size_t m_markerRegions = kFixedRegions;
    bool m_closed = false;
};
