#pragma once
// The catalogue of the distinct looks of the units in a zone, which the world
// server sends with a zone's description so that a client can build every
// unit's skins and figures before the zone's first frame: per unit
// prototype, each combination of scale, armour and weapons that occurs (full
// records, with the body parts of units that are not human) and each
// combination regardless of scale (short records). A look that one unit has
// names that unit; a look that several share names none.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/vector.h"

class CStream;
class CUnit;
class CUnitStateCatalog;

struct CUnitShortStateRecord {
    // The unit prototype index (the unit's tag word).
    uint16_t type = 0;
    // Item ids per armour slot (seven) and weapon slot (four) for humans, -1
    // for an empty slot or an id outside the tables; empty for other units.
    std::vector<int32_t> armour;
    std::vector<int32_t> weapons;
    // The current weapon slot's low byte for humans; 255 otherwise.
    uint8_t weaponInHand = 255;
    // The unit's key, or -1 when two or more units share the look.
    int32_t unitId = -1;

    bool operator==(const CUnitShortStateRecord&) const = default;
};

struct CUnitStateRecord : CUnitShortStateRecord {
    CVector scale;
    // The figure parts of a unit that is not human; empty for humans.
    std::vector<std::string> bodyParts;

    bool operator==(const CUnitStateRecord&) const = default;

    // Adds one live unit to the catalogue.
    static void Build(CUnitStateCatalog& catalog, CUnit& unit);
    // The wire form: full count, full records, short count, short records.
    static void Write(const CUnitStateCatalog& catalog, CStream& stream);
    // Reads the wire form into the two arrays (emptied first). False, with
    // both arrays empty and the stream's good flag cleared, when the form is
    // cut short or a count or name is larger than the bytes can hold.
    static bool Read(CStream& stream, std::vector<CUnitStateRecord>& full, std::vector<CUnitShortStateRecord>& shorts);
};

class CUnitStateCatalog {
public:
    // Full records by type, then by scale key; records of equal keys keep the
    // order in which they were added.
    std::map<uint16_t, std::multimap<uint32_t, CUnitStateRecord>> full;
    std::multimap<uint16_t, CUnitShortStateRecord> shorts;
};
