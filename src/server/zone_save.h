#pragma once
// The content of a zone save: the flat field sequence the world server writes
// when the party leaves a zone and reads when it comes back. The plain fields
// live in SZoneSave; the parts that are other classes' own stream forms
// (managers, object states, spell visuals, footprints, the zone script,
// relations, water levels, parties) are written and read through
// IZoneSaveParts, so that the form can be read and checked on its own.
//
// Older saves are told apart by the stream's version (the container's):
//   time speed is an int32 up to 75; water levels only above 77; changed item
//   ids and item origins only above 84; object names only above 88; loaded
//   object files only above 95; loot chests only above 109; the last
//   lightning tick only above 115.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

class CMemoryStream;
class CStream;

struct SZoneSaveAlarm {
    uint8_t active = 0;
    int32_t tick = 0;
    float x = 0.0f;
    float y = 0.0f;
};

struct SZoneSaveObjectId {
    int32_t key = 0;
    int32_t kind = 0;
    int32_t prototype = 0;
};

// One dynamic object's entry; its own state goes through IZoneSaveParts.
struct SZoneSaveObject {
    int32_t key = 0;
    std::string name;  // prototype name of a unit, model name otherwise
    int32_t flags = 0;
};

struct SZoneSavePlayer {
    int32_t login = 0;
    int32_t screen = 0;
    std::vector<int32_t> objects;
    uint8_t status = 0;
    std::vector<int32_t> changedItems;
};

struct SZoneSaveChest {
    int32_t key = 0;
    int32_t side = 0;
    int32_t money = 0;
    std::vector<int32_t> items;
};

struct SZoneSaveOrigin {
    int32_t item = 0;
    int32_t value = 0;
};

struct SZoneSave {
    std::string objectFile;
    std::string mapFile;
    std::string zoneName;
    CVector windDirection;
    float windStrength = 0.0f;
    float nightFactor = 0.0f;
    std::array<SZoneSaveAlarm, 5> alarms{};
    int32_t tick = 0;
    int32_t precipitation = 0;
    float precipitationValue = 0.0f;
    float hour = 0.0f;
    float timeSpeed = 0.0f;
    int32_t lastLightning = 0;
    int32_t gameMode = 0;
    // The zone's current path graph (the stored form is its difference from
    // the base graph of the zone files).
    std::vector<uint8_t> graph;
    std::vector<SZoneSaveObjectId> objectIds;
    std::vector<SZoneSaveObject> objects;
    std::vector<int32_t> effects;
    int32_t weather = 0;
    int32_t caveFlag = 0;
    std::vector<int32_t> regeneratingItems;
    std::vector<SZoneSavePlayer> players;
    uint8_t paused = 0;
    std::vector<SZoneSaveOrigin> origins;
    std::vector<std::string> loadedObjectFiles;
    std::vector<SZoneSaveChest> chests;
};

// The parts of a zone save that other classes write and read in their own
// forms. Readers answer false for a form they cannot read; the whole read
// then fails.
class IZoneSaveParts {
public:
    virtual ~IZoneSaveParts() = default;
    // The path graph of the zone files (object file first, else the map's
    // ".grp"); false when there is none.
    virtual bool LoadBaseGraph(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph) = 0;
    // The read has passed the given field: 3 (the zone's file names; the
    // map name may still be replaced), 15 (the current path graph is known),
    // 19 (the managers' states), 23 (the managers' instances) and 35 (the
    // item origins). The restore builds the zone and advances the loading
    // movie here; false stops the read.
    virtual bool FieldsRead(int32_t field, SZoneSave& save) {
        (void)field;
        (void)save;
        return true;
    }
    // After the dynamic object ids (field 16): every listed object exists
    // under its key before the managers and the object states are read.
    virtual bool MakeObjects(const std::vector<SZoneSaveObjectId>& ids) {
        (void)ids;
        return true;
    }
    // Managers: 0 effects, 1 spells, 2 items.
    virtual void WriteManagerState(int32_t manager, CStream& stream) = 0;
    virtual bool ReadManagerState(int32_t manager, CStream& stream) = 0;
    virtual void WriteManagerInstances(int32_t manager, CStream& stream) = 0;
    virtual bool ReadManagerInstances(int32_t manager, CStream& stream) = 0;
    virtual void WriteObjectState(const SZoneSaveObject& object, CStream& stream) = 0;
    virtual bool ReadObjectState(const SZoneSaveObject& object, CStream& stream) = 0;
    virtual int32_t GetSpellVisualCount() = 0;
    virtual void WriteSpellVisual(int32_t index, CStream& stream) = 0;
    virtual bool ReadSpellVisual(CStream& stream) = 0;
    virtual void WriteFootprints(CStream& stream) = 0;
    virtual bool ReadFootprints(CStream& stream) = 0;
    virtual void WriteScriptState(CStream& stream) = 0;
    virtual bool ReadScriptState(CStream& stream, int32_t version) = 0;
    virtual void WriteRelations(CStream& stream) = 0;
    virtual bool ReadRelations(CStream& stream) = 0;
    virtual void WriteWaterLevels(CStream& stream) = 0;
    virtual bool ReadWaterLevels(CStream& stream) = 0;
    // Parties of the players, in the player manager's order. The reader reads
    // one block per player present now.
    virtual int32_t GetPlayerCount() = 0;
    virtual void WriteParty(int32_t player, CStream& stream) = 0;
    virtual bool ReadParty(int32_t player, CStream& stream) = 0;
};

// Writes the fields in order; the path graph as its difference from the base
// graph (runs of at most 255 bytes). The stream's version is the form written
// (the current one).
void WriteZoneSave(CStream& stream, const SZoneSave& save, IZoneSaveParts& parts);

// Reads a zone save of the stream's version into `save`. False when the
// stream ends early, a count is larger than the bytes left, the base graph is
// missing or the difference does not fit it, or a part refuses its form.
bool ReadZoneSave(CStream& stream, SZoneSave& save, IZoneSaveParts& parts);

// The difference of the current graph from the base graph, and back. A
// current graph of another length than the base is cut or padded with zeros
// to the base's length first.
void WriteGraphDelta(CStream& stream, const std::vector<uint8_t>& base, const std::vector<uint8_t>& current);
bool ReadGraphDelta(CStream& stream, const std::vector<uint8_t>& base, std::vector<uint8_t>& current);
