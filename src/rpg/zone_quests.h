#pragma once
// Zone quest files ("quest.reg"): one quest and three briefings that a zone
// adds to the quest database the first time it is used. The reader takes its
// values through a narrow view of a configuration registry, so the rules here
// do not depend on the registry's file form.
#include <string>
#include <string_view>
#include <vector>

class CQuestDatabase;

class ZoneQuestSource {
public:
    virtual ~ZoneQuestSource() = default;
    // Each answers the key's value, or "" / 0 when the key or section is
    // missing (an integer read of a float cuts it, a float read of an integer
    // converts it).
    virtual std::string GetString(const char* section, const char* key) const = 0;
    virtual float GetFloat(const char* section, const char* key) const = 0;
    virtual int32_t GetInt(const char* section, const char* key) const = 0;
    // The key's strings (a single string counts as a list of one); empty when
    // missing.
    virtual std::vector<std::string> GetStringArray(const char* section, const char* key) const = 0;
};

// One "questplaces" entry: leading "{" and trailing "}" removed, split at ";";
// exactly two parts give x and y, each read from its leading characters as a
// decimal number (0 when it begins with none). False for any other entry.
bool ParseQuestPlace(std::string_view entry, float& x, float& y);

// Adds the zone's quest record (unless the database holds its name) and its
// three briefing records "briefing receive", "briefing reject" and "briefing
// complete" (each unless its name is held already, so of two sections with one
// name the first counts).
void AddZoneQuests(CQuestDatabase& db, const ZoneQuestSource& source);
