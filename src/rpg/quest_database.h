#pragma once
// The quest database: quest and briefing records read at start-up from
// "quests.qdb" and added to by each zone's "quest.reg" the first time the zone
// is used. Records are found by exact name; a record never replaces one of
// the same name once the database holds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"
#include "rpg/record_table.h"

struct CQuestRecord {
    std::string name;
    float exp = 0;
    uint32_t auxValue = 0;
    float money = 0;
    int32_t zoneIndex = 0;
    int32_t order = 0;
    std::vector<float> places;  // x, y pairs on the zone's map
    std::string auxText;

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "exp", exp);
        v.Field(2, "auxValue", auxValue);
        v.Field(3, "zoneIndex", zoneIndex);
        v.Field(4, "auxText", auxText);
        v.Field(5, "money", money);
        v.Field(6, "order", order);
        v.Field(7, "places", places);
    }
};

struct CBriefingRecord {
    std::string name;
    float exp = 0;
    float money = 0;
    std::vector<std::string> giveItems;
    std::vector<std::string> removeItems;
    std::vector<std::string> giveQuests;
    std::vector<std::string> completeQuests;
    std::vector<std::string> availableZones;
    std::vector<std::string> completeZones;
    std::string auxText;
    uint32_t auxValue = 0;

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "exp", exp);
        v.Field(2, "money", money);
        v.Field(3, "giveItems", giveItems);
        v.Field(4, "auxText", auxText);
        v.Field(5, "removeItems", removeItems);
        v.Field(6, "giveQuests", giveQuests);
        v.Field(7, "completeQuests", completeQuests);
        v.Field(8, "availableZones", availableZones);
        v.Field(9, "completeZones", completeZones);
        v.Field(10, "auxValue", auxValue);
    }
};

class CTextManager;

class CQuestDatabase {
public:
    // Chunk keys of the two tables in "quests.qdb".
    enum Table : int { kQuests = 1, kBriefings = 2 };

    // Reads "quests.qdb" from the archive `folder` + "database.res" (no
    // separator inserted). Answers 1; a missing archive or member ends the program.
    int Load(const std::string& folder);
    // Reads both tables from a "quests.qdb" image (a missing table chunk keeps
    // its table) and rebuilds both indexes.
    void ReadImage(const uint8_t* image, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    void Clear();

    // Adds the quest and briefings of a zone's "quest.reg" image (see
    // AddZoneQuests); false, and nothing changes, when it is no registry.
    bool LoadZoneQuests(const void* image, size_t size);
    // The same for the zone quest file of that name among the named texts
    // (for example "gz1g\\quest.reg"); false when the texts hold no entry of
    // that name (an entry that is no registry adds nothing).
    bool LoadZoneQuestText(CTextManager& texts, const std::string& name);
    // Appends a copy unless a briefing of that name is held already (false,
    // nothing changes).
    bool AddBriefing(const CBriefingRecord* record);
    // The same rule for quests.
    bool AddQuest(const CQuestRecord* record);

    // Exact names; none when absent.
    const CQuestRecord* FindQuest(std::string_view name) const { return m_quests.Find(name); }
    const CBriefingRecord* FindBriefing(std::string_view name) const { return m_briefings.Find(name); }
    CRecordTable<CQuestRecord>& Quests() { return m_quests; }
    CRecordTable<CBriefingRecord>& Briefings() { return m_briefings; }
    const CRecordTable<CQuestRecord>& Quests() const { return m_quests; }
    const CRecordTable<CBriefingRecord>& Briefings() const { return m_briefings; }

private:
    CRecordTable<CQuestRecord> m_quests;
    CRecordTable<CBriefingRecord> m_briefings;
};

// The process-wide quest database.
CQuestDatabase& GetQuestDatabase();
