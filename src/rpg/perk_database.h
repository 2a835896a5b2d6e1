#pragma once
// The perks database "perks.pdb": the skill records (which attribute governs
// each skill) and the perk records, three tiers per perk group, that the unit
// rules address by position. Names are matched without regard to case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"

// The attribute that governs a skill.
enum class SkillAttribute { kNone, kStrength, kDexterity, kIntelligence };

struct CSkillRecord {
    std::string textKey;                  // 0: display text key
    std::string name;                     // 1
    int32_t kept2 = 0;                    // 2
    std::vector<std::string> parameters;  // 10

    // Named by the first character of the first parameter: 'd' Dexterity,
    // 'i' Intelligence, 's' Strength; anything else, or no parameter, none.
    SkillAttribute GetGoverningAttribute() const;

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "textKey", textKey);
        v.Field(1, "name", name);
        v.Field(2, "kept2", kept2);
        v.Field(10, "parameters", parameters);
    }
};

struct CPerkRecord {
    // The skill position a perk without a skill requirement stores.
    static constexpr int32_t kNoSkillPosition = 0x7FFFFFFF;

    std::string textKey;             // 0: display text key
    std::string name;                // 1
    int32_t kept2 = 0;               // 2
    std::string requiredPerk;        // 10: "none" or empty for none
    std::string requiredSkill;       // 11: "none" or empty for none
    int32_t requiredSkillPosition = 0;  // 12: index into the unit's skill bytes
    int32_t kept13 = 0;              // 13
    int32_t requiredSkillLevel = 0;  // 14
    float requiredStrength = 0;      // 15
    float requiredDexterity = 0;     // 16
    float requiredIntelligence = 0;  // 17
    int32_t priceLevel = 0;          // 18
    uint32_t percentage = 0;         // 19: a plain bonus for the attribute groups
    int32_t kept20 = 0;              // 20
    int32_t kept21 = 0;              // 21
    uint8_t available = 0;           // 22: 0 means it cannot be learned
    int32_t exclusionClass = 0;      // 23

    // Whether a perk must be learned first (a name other than "" and "none").
    bool HasPerkRequirement() const;
    // Whether a skill level is required; decided by the skill's name alone,
    // whatever position the record stores.
    bool HasSkillRequirement() const;

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "textKey", textKey);
        v.Field(1, "name", name);
        v.Field(2, "kept2", kept2);
        v.Field(10, "requiredPerk", requiredPerk);
        v.Field(11, "requiredSkill", requiredSkill);
        v.Field(12, "requiredSkillPosition", requiredSkillPosition);
        v.Field(13, "kept13", kept13);
        v.Field(14, "requiredSkillLevel", requiredSkillLevel);
        v.Field(15, "requiredStrength", requiredStrength);
        v.Field(16, "requiredDexterity", requiredDexterity);
        v.Field(17, "requiredIntelligence", requiredIntelligence);
        v.Field(18, "priceLevel", priceLevel);
        v.Field(19, "percentage", percentage);
        v.Field(20, "kept20", kept20);
        v.Field(21, "kept21", kept21);
        v.Field(22, "available", available);
        v.Field(23, "exclusionClass", exclusionClass);
    }
};

class CPerkDatabase {
public:
    // Chunk keys of the two tables in "perks.pdb".
    enum Table : int { kSkills = 1, kPerks = 2 };
    // Perk groups and the tiers of each; group g tier t is perk position 3g + t - 1.
    static constexpr int kGroupCount = 26;
    static constexpr int kTierCount = 3;

    // Reads "perks.pdb" from the archive `folder` + `fileName` (no separator
    // inserted). Answers 1; a missing archive or member ends the program.
    int LoadPerkDatabase(const std::string& folder, const std::string& fileName);
    // Writes both tables to `folder` + "perks.pdb" (a development tool; the
    // game never calls it). False when the file cannot be written.
    bool SavePerkDatabase(const std::string& folder);
    // Reads both tables from a "perks.pdb" image; a table whose list chunk is
    // missing stays as it is.
    void ReadImage(const uint8_t* image, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    void Clear();

    // First record whose name equals `name` ignoring case; none when absent.
    const CSkillRecord* FindSkill(std::string_view name) const;
    // Its position, or -1.
    int32_t GetSkillIndex(std::string_view name) const;
    // The position of a record of this table, or -1 for any other pointer.
    int32_t GetSkillRecordIndex(const CSkillRecord* record) const;
    // None when the position is negative or not below the table's size.
    const CSkillRecord* GetSkill(int32_t position) const;

    const CPerkRecord* FindPerk(std::string_view name) const;
    int32_t GetPerkIndexByName(std::string_view name) const;
    int32_t GetPerkIndex(const CPerkRecord* record) const;
    const CPerkRecord* GetPerk(int32_t position) const;
    // The perk of tier `tier` (1 .. 3) of perk group `group`; none for tier 0,
    // any other tier or group outside their ranges, and a position the table
    // does not reach.
    const CPerkRecord* GetGroupPerk(int32_t group, int32_t tier) const;

    std::vector<CSkillRecord>& Skills() { return m_skills; }
    std::vector<CPerkRecord>& Perks() { return m_perks; }
    const std::vector<CSkillRecord>& Skills() const { return m_skills; }
    const std::vector<CPerkRecord>& Perks() const { return m_perks; }

private:
    std::vector<CSkillRecord> m_skills;
    std::vector<CPerkRecord> m_perks;
};

// The process-wide perks database.
CPerkDatabase& GetPerkDatabase();
