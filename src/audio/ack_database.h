#pragma once
// The acknowledgements database ("acks.db"): the spoken lines of every unit
// prototype (answers to orders, complaints, whispers, random remarks, named
// lines for scripts) and the cries of creatures, with the sound file, the
// printed text, the name and the chance of each line; the choice of a line
// for an event kind (0 .. 50, 255 to stop a unit's lines) and its hand-over
// to the unit, which plays it.
//
// The file is three keyed chunk archives one after another, one per table:
// key 1 the lines of prototypes (AckSet), 2 the alert cries by prototype or
// model (AlertAckSet), 3 two further lists by prototype (ExtraAckSet). Inside
// a table every record is a chunk of key 1 holding its name (key 1) and its
// lists (keys 10 and up, see the layouts in ack_database.cpp); a list holds
// one chunk of key 1 per line: sound (1), chance (2), text (3), name (4) and,
// in the random-remark list, the situation mask (10).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/vector.h"

class CTagArchive;

// One playable line. The situation mask is read only for random remarks.
struct AckEntry {
    int32_t chance = 0;
    std::string sound;
    std::string text;
    std::string name;
    uint32_t situation = 0;
    // Its place among all lines of the database (tables, records and lists
    // in order), which the units' client parts know it by.
    int32_t number = -1;
};

using AckList = std::vector<AckEntry>;

// A record of one of the three tables: a name and a fixed number of lists,
// with the index from event kind to list that the loader builds.
template <size_t Lists>
struct TAckRecord {
    static constexpr size_t kLists = Lists;
    std::string name;
    std::array<AckList, Lists> lists;
    std::unordered_map<int32_t, int32_t> kindIndex;  // kind -> list

    const AckList* ListOfKind(int32_t kind) const {
        auto it = kindIndex.find(kind);
        return it == kindIndex.end() ? nullptr : &lists[static_cast<size_t>(it->second)];
    }
};

// Lists 0-21 kinds 0-21, 22-25 kinds 28-31, then kinds 35, 36, 32, 33, 34,
// 39, 40, the random remarks (kind 41) and the named lines (42, 43).
struct AckSet : TAckRecord<35> {
    static constexpr size_t kRemarks = 33;
    static constexpr size_t kNamed = 34;
    const AckList& Remarks() const { return lists[kRemarks]; }
    const AckList& Named() const { return lists[kNamed]; }
};
// Kinds 46 to 50.
struct AlertAckSet : TAckRecord<5> {};
// Kinds 44 and 45.
struct ExtraAckSet : TAckRecord<2> {};

// What choosing and playing a line needs of a unit and its client part.
class IAckUnit {
public:
    virtual ~IAckUnit() = default;
    // Whether the unit's key is a name id (a named character).
    virtual bool HasNameId() const = 0;
    // 0 lying, 1 crawling, 2 walking, 3 running.
    virtual int32_t GetMovementPosture() const = 0;
    // The name of the unit's prototype record; false when it has none.
    virtual bool GetPrototypeName(std::string& name) const = 0;
    // The name of the prototype's model record; false when its model index
    // lies outside the model table.
    virtual bool GetModelName(std::string& name) const = 0;
    virtual CVector GetPosition() const = 0;
    // The code of the unit's current animation; false when it has none.
    virtual bool GetAnimationCode(uint32_t& code) const = 0;
    // The situation mask for random remarks (movement mode, island, day or
    // night, dungeon, world state), from the client world.
    virtual uint32_t GetAckSituation() const = 0;
    // The client part takes the line (and plays it in turn) and stops its lines.
    virtual void PlayAck(const AckEntry& entry, int32_t kind) = 0;
    virtual void StopAcks() = 0;
};

class CAckDatabase {
public:
    static constexpr int32_t kStopKind = 255;
    static constexpr int32_t kSay = 42;
    static constexpr int32_t kSayBlock = 43;
    static constexpr const char* kCrashSound = "weapons\\crash.wav";
    static constexpr const char* kWearSound = "weapons\\timecrash.wav";

    void Clear();
    // Reads the bytes of "acks.db"; whatever is missing or damaged reads as
    // empty tables, lists and fields. Builds the name and kind indexes and
    // numbers the lines.
    void ReadImage(const uint8_t* data, size_t size);
    std::vector<uint8_t> WriteImage();

    std::vector<AckSet>& AckSets() { return m_acks; }
    std::vector<AlertAckSet>& AlertAckSets() { return m_alerts; }
    std::vector<ExtraAckSet>& ExtraAckSets() { return m_extras; }
    // After the tables were changed: name indexes (a later record of a name
    // wins), kind indexes and line numbers again.
    void RebuildIndexes();

    const AckSet* FindAckSet(const std::string& name) const;
    const AlertAckSet* FindAlertAckSet(const std::string& name) const;
    const ExtraAckSet* FindExtraAckSet(const std::string& name) const;

    // Chooses a line for the event and hands it to the unit; kind 255 stops
    // the unit's lines. Kinds 35 to 38 play the crash or wear sound at the
    // unit through the program's sound manager first. Rolls and choices come
    // from the C run-time generator's formula on the database's own sequence:
    // the lines the client speaks never move the sequence the world draws
    // from.
    const AckEntry* PlayUnitAck(IAckUnit* unit, int32_t kind) const;
    // The unit's named line, handed over as kind 43 ("say_block") or 42.
    const AckEntry* PlayNamedUnitAck(IAckUnit* unit, const std::string& name, bool block) const;

    // The entries whose chance is at least the roll (and, conditionally,
    // whose mask holds every bit of the situation), one of them at random.
    // The choice steps the given sequence of the C run-time generator.
    static const AckEntry* ChooseAckEntry(const AckList& list, int32_t roll, uint32_t& sequence);
    static const AckEntry* ChooseConditionalAckEntry(const AckList& list, uint32_t situation, int32_t roll,
                                                     uint32_t& sequence);

    // Every line by its number.
    std::vector<const AckEntry*> Entries() const;
    // Name and text of every line that has a text, in table order.
    std::vector<std::pair<std::string, std::string>> GetPhrases() const;

private:
    void Exchange(CTagArchive& archive, int table, size_t& lines);

    std::vector<AckSet> m_acks;
    std::vector<AlertAckSet> m_alerts;
    std::vector<ExtraAckSet> m_extras;
    std::unordered_map<std::string, size_t> m_ackIndex;
    std::unordered_map<std::string, size_t> m_alertIndex;
    std::unordered_map<std::string, size_t> m_extraIndex;
    // The rolls' and choices' sequence, seeded 1 as the C run-time's.
    mutable uint32_t m_sequence = 1;
};

// The program's database.
CAckDatabase& GetAckDatabase();
