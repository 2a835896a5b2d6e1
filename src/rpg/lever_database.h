#pragma once
// The levers database "Levers.ldb": how each kind of lever moves, how long a
// switch takes and what it sounds like, keyed by the lever's name.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpg/record_fields.h"
#include "rpg/record_table.h"

struct LeverRecord {
    std::string name;                 // 0
    std::array<float, 4> points{};    // 1: two (x, y) attachment offsets
    uint32_t pointCount = 0;          // 2
    float stretchScale = 0;           // 3
    uint32_t switchTime = 0;          // 4: world steps
    std::string firstName;            // 5
    std::string switchSound;          // 6
    std::string secondName;           // 7

    const std::string& IndexKey() const { return name; }
    // The points in use: the stored count, at most the two the record holds.
    uint32_t GetUsedPointCount() const { return pointCount < 2 ? pointCount : 2; }

    template <class V>
    void VisitFields(V& v) {
        v.Field(0, "name", name);
        v.Field(1, "points", points);
        v.Field(2, "pointCount", pointCount);
        v.Field(3, "stretchScale", stretchScale);
        v.Field(4, "switchTime", switchTime);
        v.Field(5, "firstName", firstName);
        v.Field(6, "switchSound", switchSound);
        v.Field(7, "secondName", secondName);
    }
};

class CLeverDatabase {
public:
    static constexpr int kRecords = 1;  // chunk key of the record list

    // Reads "Levers.ldb" from the archive `folder` + "database.res" (no
    // separator inserted). Answers 1; a missing archive or member ends the program.
    int LoadLeverDatabase(const std::string& folder);
    // Reads the records from a "Levers.ldb" image (a missing list chunk keeps
    // them) and rebuilds the name index.
    void ReadImage(const uint8_t* image, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    void Clear() { m_levers.Clear(); }

    // Exact, case-sensitive name; none when absent.
    const LeverRecord* FindLever(std::string_view name) const { return m_levers.Find(name); }
    CRecordTable<LeverRecord>& Levers() { return m_levers; }
    const CRecordTable<LeverRecord>& Levers() const { return m_levers; }

private:
    CRecordTable<LeverRecord> m_levers;
};

// The process-wide levers database.
CLeverDatabase& GetLeverDatabase();
