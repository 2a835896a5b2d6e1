#pragma once
// The zone list: every zone of the world with its map and object files, kind,
// weather, sky and exits, grouped into regions (an ostel is one island
// region). Filled at start-up from the named texts "map.txt" and
// "map-LMP.txt" and extended by multiplayer quests; records are only ever
// appended, so a zone's index stays valid for the whole run.
//
// The texts are lines of blank-separated words. A line whose first word
// begins with "##" is a comment. A keyword line ("#zone", "#exit", ...) may
// take the very next line as its value line, which is read as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTextManager;

// Zone kinds as the text names them: "game" 0, "edge" 1, "brief" 2.
enum EZoneKind : int32_t { kZoneGame = 0, kZoneEdge = 1, kZoneBrief = 2 };

// One exit of a zone, which is also the zone's entrance of the same index.
struct SZoneExitRecord {
    float passTime = 0.0f;
    float deployArea[4] = {};  // x1, y1, x2, y2
    float removeArea[4] = {};  // x1, y1, x2, y2
    float areaAngle = 0.0f;    // radians
    std::string targetZone;    // empty: an entrance only
    int32_t targetEntrance = 0;  // counted from 0
    float viewAngle = 0.0f;    // radians
    uint8_t hasDeployAngle = 0;
    float deployAngle = 0.0f;  // radians
};

struct SZoneRecord {
    std::string name;
    std::string region;
    std::string objectFile;  // without ".mob"
    std::string mapFile;     // without ".mpr"; empty: no map of its own
    std::string figure;
    std::string mapText2;
    std::string mapText1;
    std::string camera;
    int32_t mapX = 0;
    int32_t mapY = 0;
    int32_t kind = kZoneGame;
    int32_t weather = 1;  // 0 none, 1 default, 2 snow, 3 tornado
    int32_t sky = 0;      // 1 cave
    uint8_t restricted = 0;
    float restriction[3] = {};
    uint8_t cage = 0;
    std::vector<SZoneExitRecord> exits;
};

struct SZoneRegion {
    std::string name;
    std::string values[5];
    std::vector<int32_t> zones;  // indexes into the zone list, in zone order
};

class CZoneList {
public:
    // Reads "map.txt" and then "map-LMP.txt"; the result is the second text's.
    bool Load(CTextManager& texts);
    // Appends the records of one named text from the text packs; false (and
    // nothing changed) when the text is not found.
    bool Parse(CTextManager& texts, const std::string& name);
    // Appends the records of one text already in memory.
    void ParseText(std::string_view text);

    // Lookups compare names without regard to case and answer the first match
    // or null. Pointers stay valid until the next text is parsed.
    const SZoneRecord* FindZone(std::string_view name) const;
    const SZoneRecord* FindZoneByMap(std::string_view mapName) const;
    const SZoneRegion* FindRegion(std::string_view name) const;
    // The region named by the first zone with that object file, or null.
    const SZoneRegion* FindRegionByObjectFile(std::string_view objectFile) const;

    int32_t GetZoneCount() const { return static_cast<int32_t>(m_zones.size()); }
    int32_t GetRegionCount() const { return static_cast<int32_t>(m_regions.size()); }
    // Null outside the list.
    const SZoneRecord* GetZone(int32_t index) const;
    const SZoneRegion* GetRegion(int32_t index) const;

private:
    SZoneRegion* FindRegionForUpdate(std::string_view name);

    std::vector<SZoneRecord> m_zones;
    std::vector<SZoneRegion> m_regions;
};

// The program's one zone list.
extern CZoneList g_ZoneList;
