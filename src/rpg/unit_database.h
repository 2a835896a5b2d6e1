#pragma once
// The units database "units.udb": body-part definitions, unit models (body
// shape, speeds, sounds), unit prototypes (what a kind of unit is) and hero
// records (the starting state of the playable characters), each an ordered
// table with an exact, case-sensitive name index. Units refer to prototypes
// by position, prototypes to models and models to body-part definitions
// through positions resolved by name when the database is read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"
#include "rpg/record_table.h"

class CResourceBase;

// Damage types and body parts as the records count them.
constexpr int kUnitDamageTypeCount = 7;
constexpr int kUnitBodyPartCount = 6;

struct CBodyPartDef {
    std::string name;                                // 0
    std::array<float, kUnitDamageTypeCount> valuesA{};  // 1 (kept)
    std::array<float, kUnitDamageTypeCount> valuesB{};  // 2 (kept)
    int32_t severMask = 0;                           // 3: bit d: damage type d can sever the part
    int32_t kind = 0;                                // 4: 0 head, 1 torso, 2 arm, 3 leg

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "valuesA", valuesA);
        v.Field(2, "valuesB", valuesB);
        v.Field(3, "severMask", severMask);
        v.Field(4, "kind", kind);
    }
};

// One of a model's six body parts, stored as a chunk of its own.
struct CModelBodyPart {
    std::string name;          // 0: the body-part definition's name
    int32_t index = 0;         // 1: its position, resolved by name when read
    float hitPointFactor = 0;  // 2: 0 when units of the model lack the part
    float hitPointShare = 0;   // 3: share of the total hit points

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "index", index);
        v.Field(2, "hitPointFactor", hitPointFactor);
        v.Field(3, "hitPointShare", hitPointShare);
    }
};

struct CUnitModel {
    std::string name;                 // 0
    int32_t unitKind = 0;             // 1: 50 human, 51 monster, 52 animal
    float hitPointRegeneration = 0;   // 2: fraction of the maximum per step
    float manaRegeneration = 0;       // 3
    int32_t kept4 = 0;                // 4
    int32_t locomotion = 0;           // 5: 1 legs slow the unit, 2 floating
    float visionAngle = 0;            // 6: degrees
    std::array<float, 4> speedFactors{};  // 7: running, walking, crawling, lying
    int32_t value8 = 0;               // 8
    int32_t standingMoveClass = 0;    // 9
    int32_t lowMoveClass = 0;         // 10: lying and crawling
    std::array<float, kUnitDamageTypeCount> damageShares{};  // 11
    std::array<CModelBodyPart, kUnitBodyPartCount> bodyParts{};  // 12 .. 17
    std::string kept30;               // 30
    std::vector<std::string> kept31;  // 31
    std::vector<std::string> kept32;  // 32
    float verticalOffset = 0;         // 33
    std::string soundFolder;          // 34
    std::vector<std::string> stepSoundFolders;  // 35: one per ground kind
    std::array<float, 6> animationSpeeds{};     // 36
    int32_t idleSoundChance = 0;      // 37: percent
    int32_t attackSoundChance = 0;    // 38: percent
    std::array<float, kUnitDamageTypeCount> absorption{};  // 39
    int32_t bloodKind = 0;            // 40
    int32_t castingEffects = 0;       // 41: casts show the casting particles
    int32_t footprintType = 0;        // 42: -1 none
    int32_t footPart = 0;             // 43: 1 .. 8
    std::string kept44;               // 44
    uint8_t footprintSwap = 0;        // 45
    float heightScale = 0;            // 46
    int32_t mouthX = 0;               // 47: texels of a 256-texel skin
    int32_t mouthY = 0;               // 48
    int32_t mouthWidth = 0;           // 49
    int32_t mouthHeight = 0;          // 50

    // Not stored: the sound files found for each step-sound folder, in list
    // order (CUnitDatabase::CountSoundNames).
    std::vector<int32_t> stepSoundCounts;

    const std::string& IndexKey() const { return name; }
    // The first damage type with a share other than 0: the damage type of the
    // unit's own attack; -1 when every share is 0.
    int32_t GetNaturalDamageType() const;
    // Units of the model have body part `part` (0 .. 5) when its hit-point
    // factor is not 0.
    bool HasBodyPart(int32_t part) const;
    // The sound files counted for ground kind `groundKind`; 0 for a kind
    // without a folder.
    int32_t GetStepSoundCount(int32_t groundKind) const;

    template <class V>
    void VisitFields(V& v) {
        static constexpr const char* kPartNames[kUnitBodyPartCount] = {
            "bodyPart0", "bodyPart1", "bodyPart2", "bodyPart3", "bodyPart4", "bodyPart5"};
        v.Field(0, "name", name);
        v.Field(1, "unitKind", unitKind);
        v.Field(2, "hitPointRegeneration", hitPointRegeneration);
        v.Field(3, "manaRegeneration", manaRegeneration);
        v.Field(4, "kept4", kept4);
        v.Field(5, "locomotion", locomotion);
        v.Field(6, "visionAngle", visionAngle);
        v.Field(7, "speedFactors", speedFactors);
        v.Field(8, "value8", value8);
        v.Field(9, "standingMoveClass", standingMoveClass);
        v.Field(10, "lowMoveClass", lowMoveClass);
        v.Field(11, "damageShares", damageShares);
        for (int i = 0; i < kUnitBodyPartCount; ++i) v.Field(12 + i, kPartNames[i], bodyParts[static_cast<size_t>(i)]);
        v.Field(30, "kept30", kept30);
        v.Field(31, "kept31", kept31);
        v.Field(32, "kept32", kept32);
        v.Field(33, "verticalOffset", verticalOffset);
        v.Field(34, "soundFolder", soundFolder);
        v.Field(35, "stepSoundFolders", stepSoundFolders);
        v.Field(36, "animationSpeeds", animationSpeeds);
        v.Field(37, "idleSoundChance", idleSoundChance);
        v.Field(38, "attackSoundChance", attackSoundChance);
        v.Field(39, "absorption", absorption);
        v.Field(40, "bloodKind", bloodKind);
        v.Field(41, "castingEffects", castingEffects);
        v.Field(42, "footprintType", footprintType);
        v.Field(43, "footPart", footPart);
        v.Field(44, "kept44", kept44);
        v.Field(45, "footprintSwap", footprintSwap);
        v.Field(46, "heightScale", heightScale);
        v.Field(47, "mouthX", mouthX);
        v.Field(48, "mouthY", mouthY);
        v.Field(49, "mouthWidth", mouthWidth);
        v.Field(50, "mouthHeight", mouthHeight);
    }
};

// Money that looting a dead unit may find, stored as a chunk of its own.
struct CLootMoney {
    float chance = 0;  // 0: percent
    float kept1 = 0;   // 1: not used by looting
    float low = 0;     // 2
    float high = 0;    // 3

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "chance", chance);
        v.Field(1, "kept1", kept1);
        v.Field(2, "low", low);
        v.Field(3, "high", high);
    }
};

struct CUnitPrototype {
    std::string name;            // 0
    std::string modelName;       // 1
    int32_t modelIndex = 0;      // 2: resolved by name when read, -1 for none
    int32_t skinNumber = 0;      // 3: the body skin picture "<model>skin_NN"
    int32_t kept4 = 0;           // 4
    float scaleX = 0;            // 5
    float scaleY = 0;            // 6
    float scaleZ = 0;            // 7
    std::string soundFolder;     // 8: replaces the model's when not empty
    float hitPoints = 0;         // 9
    float mana = 0;              // 10
    float armourFactor = 0;      // 11: scales the model's absorption
    float value12 = 0;           // 12
    float moveSpeed = 0;         // 13
    float naturalReach = 0;      // 14
    float naturalAttack = 0;     // 15
    float naturalDefence = 0;    // 16
    float naturalWeaponFactor = 0;  // 17
    int32_t naturalAttackKind = 0;  // 18: weapon kind
    float naturalMinDamage = 0;  // 19
    float naturalDamageRange = 0;   // 20
    float skillValue = 0;        // 21: units without a hero record
    float craftSkill01 = 0;      // 22
    float craftSkill2 = 0;       // 23
    float value24 = 0;           // 24
    std::array<float, 6> sensePairBases{};     // 25: attribute pairs A
    std::array<float, 6> presencePairBases{};  // 26: attribute pairs B
    CLootMoney firstMoney;       // 27
    CLootMoney secondMoney;      // 28
    std::vector<std::string> lootItems;  // 29
    std::array<float, 3> magicSkills{};  // 30: skills 3, 4 and 5
    std::vector<std::string> spells;     // 31
    std::vector<std::string> armour;     // 32
    std::string firstWeapon;     // 33: "none" for none
    float kept34 = 0;            // 34
    float flightHeight = 0;      // 35
    float attackSpread = 0;      // 36
    // 37, 38: the body's height and how far its feet stand above the model's
    // origin (world units at the prototype's scale), which the unit info
    // panel sizes and places the unit's turning model and height ruler by.
    float modelHeight = 0;       // 37
    float modelLift = 0;         // 38
    int32_t kept39 = 0;          // 39
    float cameraShake = 0;       // 40: 0 for none
    int32_t level = 0;           // 41: units that are not heroes
    std::string secondWeapon;    // 42: "none" for none
    float experienceValue = 0;   // 43: awarded for a kill

    const std::string& IndexKey() const { return name; }
    // Natural minimum damage plus the natural damage range.
    float GetNaturalMaxDamage() const { return naturalMinDamage + naturalDamageRange; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "modelName", modelName);
        v.Field(2, "modelIndex", modelIndex);
        v.Field(3, "skinNumber", skinNumber);
        v.Field(4, "kept4", kept4);
        v.Field(5, "scaleX", scaleX);
        v.Field(6, "scaleY", scaleY);
        v.Field(7, "scaleZ", scaleZ);
        v.Field(8, "soundFolder", soundFolder);
        v.Field(9, "hitPoints", hitPoints);
        v.Field(10, "mana", mana);
        v.Field(11, "armourFactor", armourFactor);
        v.Field(12, "value12", value12);
        v.Field(13, "moveSpeed", moveSpeed);
        v.Field(14, "naturalReach", naturalReach);
        v.Field(15, "naturalAttack", naturalAttack);
        v.Field(16, "naturalDefence", naturalDefence);
        v.Field(17, "naturalWeaponFactor", naturalWeaponFactor);
        v.Field(18, "naturalAttackKind", naturalAttackKind);
        v.Field(19, "naturalMinDamage", naturalMinDamage);
        v.Field(20, "naturalDamageRange", naturalDamageRange);
        v.Field(21, "skillValue", skillValue);
        v.Field(22, "craftSkill01", craftSkill01);
        v.Field(23, "craftSkill2", craftSkill2);
        v.Field(24, "value24", value24);
        v.Field(25, "sensePairBases", sensePairBases);
        v.Field(26, "presencePairBases", presencePairBases);
        v.Field(27, "firstMoney", firstMoney);
        v.Field(28, "secondMoney", secondMoney);
        v.Field(29, "lootItems", lootItems);
        v.Field(30, "magicSkills", magicSkills);
        v.Field(31, "spells", spells);
        v.Field(32, "armour", armour);
        v.Field(33, "firstWeapon", firstWeapon);
        v.Field(34, "kept34", kept34);
        v.Field(35, "flightHeight", flightHeight);
        v.Field(36, "attackSpread", attackSpread);
        v.Field(37, "modelHeight", modelHeight);
        v.Field(38, "modelLift", modelLift);
        v.Field(39, "kept39", kept39);
        v.Field(40, "cameraShake", cameraShake);
        v.Field(41, "level", level);
        v.Field(42, "secondWeapon", secondWeapon);
        v.Field(43, "experienceValue", experienceValue);
    }
};

// The starting state of a hero; it completes the prototype of the same name.
struct CHeroRecord {
    std::string name;            // 0
    int32_t kept1 = 0;           // 1
    float experience = 0;        // 2: starting experience
    float strength = 0;          // 3
    float dexterity = 0;         // 4
    float intelligence = 0;      // 5
    std::array<uint8_t, 3> craftSkills{};  // 6
    std::array<uint8_t, 8> skills{};       // 7
    std::vector<std::string> perks;        // 8: learned at creation
    std::vector<std::string> kept9;        // 9
    std::vector<std::string> kept10;       // 10
    std::vector<std::string> kept11;       // 11
    float experienceFloor = 0;   // 12: death takes experience only above it
    int32_t kept13 = 0;          // 13
    uint8_t kept14 = 0;          // 14

    const std::string& IndexKey() const { return name; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "kept1", kept1);
        v.Field(2, "experience", experience);
        v.Field(3, "strength", strength);
        v.Field(4, "dexterity", dexterity);
        v.Field(5, "intelligence", intelligence);
        v.Field(6, "craftSkills", craftSkills);
        v.Field(7, "skills", skills);
        v.Field(8, "perks", perks);
        v.Field(9, "kept9", kept9);
        v.Field(10, "kept10", kept10);
        v.Field(11, "kept11", kept11);
        v.Field(12, "experienceFloor", experienceFloor);
        v.Field(13, "kept13", kept13);
        v.Field(14, "kept14", kept14);
    }
};

class CUnitDatabase {
public:
    // Chunk keys of the four tables in "units.udb".
    enum Section : int { kBodyParts = 1, kModels = 2, kPrototypes = 3, kHeroRecords = 4 };

    // Reads "units.udb" from the archive `folder` + `fileName` (no separator
    // inserted). Answers 1; a missing archive or member ends the program.
    int LoadUnitDatabase(const std::string& folder, const std::string& fileName);
    // Reads the four tables from a "units.udb" image (a table whose list chunk
    // is missing stays as it is), rebuilds the name indexes and resolves the
    // model and body-part positions by name.
    void ReadImage(const uint8_t* image, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    void Clear();
    // Stores in every prototype the position of its model and in every
    // model's body part the position of its definition, -1 for a name the
    // index does not hold.
    void ResolveReferences();

    // Counts, for every model, the "*.wav" entries of the sound pack that
    // begin with each of its step-sound folders.
    void LoadSoundNames(const CResourceBase& soundPack);
    // The same count over a list of names: a name counts for a folder when
    // its first characters are the folder's exactly.
    void CountSoundNames(const std::vector<std::string>& names);

    // Exact names; none when absent.
    const CUnitPrototype* FindPrototype(std::string_view name) const { return m_prototypes.Find(name); }
    const CHeroRecord* FindHeroRecord(std::string_view name) const { return m_heroRecords.Find(name); }
    const CUnitModel* FindModel(std::string_view name) const { return m_models.Find(name); }
    const CBodyPartDef* FindBodyPart(std::string_view name) const { return m_bodyParts.Find(name); }
    // Position of the prototype that FindPrototype answers, or -1.
    int32_t FindPrototypeIndex(std::string_view name) const;

    // None for a negative position or one not below the table's size.
    const CUnitPrototype* GetPrototype(int32_t index) const;
    const CHeroRecord* GetHeroRecord(int32_t index) const;
    const CUnitModel* GetModel(int32_t index) const;
    const CBodyPartDef* GetBodyPart(int32_t index) const;

    // The prototype's model by its resolved position; none without one.
    const CUnitModel* GetPrototypeModel(const CUnitPrototype& prototype) const { return GetModel(prototype.modelIndex); }
    // The folder of a unit's attack, idle, death and hit sounds: the
    // prototype's own when not empty, else its model's ("" without a model).
    const std::string& GetSoundFolder(const CUnitPrototype& prototype) const;

    CRecordTable<CUnitPrototype>& Prototypes() { return m_prototypes; }
    CRecordTable<CHeroRecord>& HeroRecords() { return m_heroRecords; }
    CRecordTable<CUnitModel>& Models() { return m_models; }
    CRecordTable<CBodyPartDef>& BodyParts() { return m_bodyParts; }
    const CRecordTable<CUnitPrototype>& Prototypes() const { return m_prototypes; }
    const CRecordTable<CHeroRecord>& HeroRecords() const { return m_heroRecords; }
    const CRecordTable<CUnitModel>& Models() const { return m_models; }
    const CRecordTable<CBodyPartDef>& BodyParts() const { return m_bodyParts; }

private:
    CRecordTable<CUnitPrototype> m_prototypes;
    CRecordTable<CHeroRecord> m_heroRecords;
    CRecordTable<CUnitModel> m_models;
    CRecordTable<CBodyPartDef> m_bodyParts;
};

// The process-wide units database.
CUnitDatabase& GetUnitDatabase();
