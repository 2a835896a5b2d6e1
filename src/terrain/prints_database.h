#pragma once
// The prints database ("prints.db" in "database.res"): how opaque prints are
// and how long they last on each ground material, in fair weather and while
// rain or snow falls. Table 1 serves blood prints and the footprints of feet
// that walked through blood, table 2 ordinary footprints, table 3 scorch
// marks; a record's place in its table is the material it serves.
//
// The file is a keyed chunk archive: top-level chunks 1, 2 and 3 hold one
// chunk of key 1 per record; a record holds its name (key 1), the fair
// weather parameters (key 2), the rain-or-snow parameters (key 3) and, in
// table 2 only, a third set that nothing uses (key 10); a parameter set
// holds opacity (key 1, float), lifetime (key 2, int32) and fade time (key
// 3, int32), each zero when missing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/world_client_parts.h"

class CTagArchive;

struct CPrintParams {
    std::string name;
    SPrintParams fair;
    SPrintParams wet;
};

struct CFootPrintParams : CPrintParams {
    SPrintParams third;
};

class CPrintsDatabase {
public:
    // Replaces the tables with those of the image; any bytes are accepted
    // (what the image lacks reads as empty tables or zero values).
    void ReadImage(const uint8_t* data, size_t size);
    std::vector<uint8_t> WriteImage();
    void Exchange(CTagArchive& archive);
    // The parameters of a material in table 1, 2 or 3; false when the table
    // has no record for it.
    bool GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const;

    std::vector<CPrintParams>& Blood() { return m_blood; }
    std::vector<CFootPrintParams>& Foot() { return m_foot; }
    std::vector<CPrintParams>& Fire() { return m_fire; }
    const std::vector<CPrintParams>& Blood() const { return m_blood; }
    const std::vector<CFootPrintParams>& Foot() const { return m_foot; }
    const std::vector<CPrintParams>& Fire() const { return m_fire; }

private:
    std::vector<CPrintParams> m_blood;
    std::vector<CFootPrintParams> m_foot;
    std::vector<CPrintParams> m_fire;
};

// The program's one database.
CPrintsDatabase& GetPrintsDatabase();

// Reads "prints.db" of "database.res" in the resources folder into the
// database; a missing pack or entry ends the program through the fatal
// report. Answers 1.
int LoadPrintsDatabase(CPrintsDatabase& database, const std::string& resourcesPath);
