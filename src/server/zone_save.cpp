/*
 * Turns a zone save into one flat, untagged field sequence and back. The writer and the reader
 * walk the same order, so a field added to one must go at the same place in the other, with a
 * version test in the reader. Plain fields are handled here; state held by other classes goes
 * through IZoneSaveParts on the same stream, so each part must consume exactly what it wrote.
 * During a read, FieldsRead and MakeObjects are called between fields so that the zone exists
 * before later parts need it.
 */
#include "server/zone_save.h"

#include "core/memory_stream.h"
#include "core/stream.h"

namespace {

// File and object names are short; anything longer is a damaged save.
constexpr int32_t kMaxSaveName = 4096;

constexpr int32_t kVersionIntTimeSpeed = 75;   // time speed as int32 up to here
constexpr int32_t kVersionWaterLevels = 77;    // water levels above this
constexpr int32_t kVersionItemChanges = 84;    // changed items and origins above this
constexpr int32_t kVersionObjectNames = 88;    // object names above this
constexpr int32_t kVersionObjectFiles = 95;    // loaded object files above this
constexpr int32_t kVersionLootChests = 109;    // loot chests above this
constexpr int32_t kVersionLightning = 115;     // last lightning tick above this
// This limit and the next are tested with <, unlike those above, so version 73 itself has no
// ignored byte.
constexpr int32_t kVersionStatusExtra = 73;    // one ignored byte below this
constexpr int32_t kVersionPlayerGroup = 70;    // an ignored script group below this

// Keys {7, 9} become 7, 9, -1. No count is stored, so a key of -1 inside the list would end it
// early for the reader.
void WriteKeysUntilEnd(CStream& s, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) s.WriteInt32(key);
    s.WriteInt32(-1);
}

// Keys up to the end mark (-1; with `anyNegative` any negative key ends).
bool ReadKeysUntilEnd(CStream& s, std::vector<int32_t>& keys, bool anyNegative) {
    keys.clear();
    for (;;) {
        const int32_t key = s.ReadInt32();
        // Tested before the value is used: a failed read gives no real key, and a cut stream must
        // not keep the loop running.
        if (!s.IsGood()) return false;
        if (key == -1 || (anyNegative && key < 0)) return true;
        keys.push_back(key);
    }
}

// A count of elements of at least `elementSize` bytes each that the stream
// can still hold.
bool ReadCount(CStream& s, int32_t elementSize, int32_t& count) {
    count = s.ReadInt32();
    // Dividing the bytes left avoids the overflow that count * elementSize could have. With 40
    // bytes left and elements of 16, 40 / 16 = 2, so a count of 3 is refused before anything is
    // sized by it.
    return s.IsGood() && count >= 0 && count <= s.GetRemaining() / elementSize;
}

bool ReadName(CStream& s, std::string& out) { return s.ReadSz(out, kMaxSaveName); }

std::vector<uint8_t> BytesOf(CMemoryStream& stream) {
    const uint8_t* data = stream.GetData();
    // A stream without data may give a null pointer, which becomes an empty vector.
    return data ? std::vector<uint8_t>(data, data + stream.GetSize()) : std::vector<uint8_t>{};
}

} // namespace

// With a base of 100 bytes, a current graph of 120 loses its last 20, and an empty one is stored,
// and later read back, as 100 zeros.
void WriteGraphDelta(CStream& stream, const std::vector<uint8_t>& base, const std::vector<uint8_t>& current) {
    std::vector<uint8_t> now = current;
    now.resize(base.size(), 0);
    CMemoryStream a, b;
    if (!base.empty()) {
        a.Assign(base.data(), static_cast<int32_t>(base.size()));
        b.Assign(now.data(), static_cast<int32_t>(now.size()));
    }
    stream.WriteDifference(a, b);
}

bool ReadGraphDelta(CStream& stream, const std::vector<uint8_t>& base, std::vector<uint8_t>& current) {
    if (base.empty()) {
        // An empty graph is still written as one pair of empty runs.
        const uint8_t same = stream.ReadUInt8();
        const uint8_t differing = stream.ReadUInt8();
        current.clear();
        return stream.IsGood() && same == 0 && differing == 0;
    }
    CMemoryStream a, out;
    a.Assign(base.data(), static_cast<int32_t>(base.size()));
    if (!out.ApplyDifference(a, stream)) return false;
    current = BytesOf(out);
    // A difference made against a base of another length is refused here; `current` has already
    // been overwritten by then.
    return current.size() == base.size();
}

// Fields that the reader ties to a version are written unconditionally here, so the stream's
// version must be above 115 for the result to read back.
void WriteZoneSave(CStream& s, const SZoneSave& save, IZoneSaveParts& parts) {
    s.WriteSz(save.objectFile);
    s.WriteSz(save.mapFile);
    s.WriteSz(save.zoneName);
    s.WriteFloat(save.windDirection.x);
    s.WriteFloat(save.windDirection.y);
    s.WriteFloat(save.windDirection.z);
    s.WriteFloat(save.windStrength);
    s.WriteFloat(save.nightFactor);
    for (const SZoneSaveAlarm& alarm : save.alarms) {
        // The flag takes four bytes in the stream; the reader keeps the first and drops the other
        // three.
        const uint8_t head[4] = {alarm.active, 0, 0, 0};
        s.Write(head, 4);
        s.WriteInt32(alarm.tick);
        s.WriteFloat(alarm.x);
        s.WriteFloat(alarm.y);
    }
    s.WriteInt32(save.tick);
    s.WriteInt32(save.precipitation);
    s.WriteFloat(save.precipitationValue);
    s.WriteFloat(save.hour);
    s.WriteFloat(save.timeSpeed);
    s.WriteInt32(save.lastLightning);
    s.WriteInt32(save.gameMode);

    CMemoryStream base;
    // The base is looked up by the two file names already written, so the reader can find it again
    // before it reaches the difference.
    parts.LoadBaseGraph(save.mapFile, save.objectFile, base);
    WriteGraphDelta(s, BytesOf(base), save.graph);

    // The ids form a list of their own ahead of the states, because the reader has to make all
    // objects before any manager or object state refers to them.
    for (const SZoneSaveObjectId& id : save.objectIds) {
        s.WriteInt32(id.key);
        s.WriteInt32(id.kind);
        s.WriteInt32(id.prototype);
    }
    s.WriteInt32(-1);
    for (int32_t m = 0; m < 3; ++m) parts.WriteManagerState(m, s);
    for (const SZoneSaveObject& object : save.objects) {
        s.WriteInt32(object.key);
        s.WriteSz(object.name);
        parts.WriteObjectState(object, s);
        s.WriteInt32(object.flags);
    }
    s.WriteInt32(-1);
    for (int32_t m = 0; m < 3; ++m) parts.WriteManagerInstances(m, s);
    WriteKeysUntilEnd(s, save.effects);
    const int32_t visuals = parts.GetSpellVisualCount();
    for (int32_t i = 0; i < visuals; ++i) {
        // Each visual follows a 1 and a 0 ends the list: two visuals give 1, first, 1, second, 0.
        s.WriteUInt8(1);
        parts.WriteSpellVisual(i, s);
    }
    s.WriteUInt8(0);
    parts.WriteFootprints(s);
    parts.WriteScriptState(s);
    parts.WriteRelations(s);
    s.WriteInt32(save.weather);
    s.WriteInt32(save.caveFlag);
    parts.WriteWaterLevels(s);
    WriteKeysUntilEnd(s, save.regeneratingItems);
    const int32_t players = parts.GetPlayerCount();
    for (int32_t i = 0; i < players; ++i) {
        // The reader expects a block for each player, so a player without a saved one gets
        // defaults: with 3 players and 2 blocks, the third has login 0, screen 0 and empty lists.
        const SZoneSavePlayer blank;
        const SZoneSavePlayer& p = i < static_cast<int32_t>(save.players.size()) ? save.players[i] : blank;
        s.WriteInt32(p.login);
        parts.WriteParty(i, s);
        s.WriteInt32(p.screen);
        WriteKeysUntilEnd(s, p.objects);
        s.WriteUInt8(p.status);
        s.WriteInt32(static_cast<int32_t>(p.changedItems.size()));
        for (int32_t id : p.changedItems) s.WriteInt32(id);
    }
    s.WriteUInt8(save.paused);
    for (const SZoneSaveOrigin& origin : save.origins) {
        s.WriteInt32(origin.item);
        s.WriteInt32(origin.value);
    }
    s.WriteInt32(-1);
    s.WriteInt32(static_cast<int32_t>(save.loadedObjectFiles.size()));
    for (const std::string& file : save.loadedObjectFiles) s.WriteSz(file);
    s.WriteInt32(static_cast<int32_t>(save.chests.size()));
    for (const SZoneSaveChest& chest : save.chests) {
        s.WriteInt32(chest.key);
        s.WriteInt32(chest.side);
        s.WriteInt32(chest.money);
        s.WriteInt32(static_cast<int32_t>(chest.items.size()));
        for (int32_t item : chest.items) s.WriteInt32(item);
    }
}

// A false result can come after `parts` has already made objects or changed its target, and `save`
// is then partly filled. A caller that needs its old state must try the read on something else
// first.
bool ReadZoneSave(CStream& s, SZoneSave& save, IZoneSaveParts& parts) {
    const int32_t version = s.GetVersion();
    // The lists below are appended to and the fields missing from older versions are not touched,
    // so both rely on starting from defaults.
    save = SZoneSave{};
    if (!ReadName(s, save.objectFile) || !ReadName(s, save.mapFile) || !ReadName(s, save.zoneName)) return false;
    // The callback may replace save.mapFile; the base graph below is loaded by the name it leaves.
    if (!parts.FieldsRead(3, save)) return false;
    save.windDirection.x = s.ReadFloat();
    save.windDirection.y = s.ReadFloat();
    save.windDirection.z = s.ReadFloat();
    save.windStrength = s.ReadFloat();
    save.nightFactor = s.ReadFloat();
    for (SZoneSaveAlarm& alarm : save.alarms) {
        uint8_t head[4] = {};
        if (s.Read(head, 4) != 4) return false;
        alarm.active = head[0];
        alarm.tick = s.ReadInt32();
        alarm.x = s.ReadFloat();
        alarm.y = s.ReadFloat();
    }
    save.tick = s.ReadInt32();
    save.precipitation = s.ReadInt32();
    save.precipitationValue = s.ReadFloat();
    save.hour = s.ReadFloat();
    // Both forms take four bytes, so the wrong one would not shift the stream but would give a
    // wrong speed. Version 75 reads an integer 3 as 3.0; version 76 reads a float.
    save.timeSpeed = version <= kVersionIntTimeSpeed ? static_cast<float>(s.ReadInt32()) : s.ReadFloat();
    if (version > kVersionLightning) save.lastLightning = s.ReadInt32();
    save.gameMode = s.ReadInt32();
    // One test covers the plain fields read since the alarms, before their values are used to load
    // files.
    if (!s.IsGood()) return false;

    CMemoryStream base;
    if (!parts.LoadBaseGraph(save.mapFile, save.objectFile, base)) return false;
    if (!ReadGraphDelta(s, BytesOf(base), save.graph)) return false;
    // save.graph must be complete here, as the callback may build the zone from it.
    if (!parts.FieldsRead(15, save)) return false;

    for (;;) {
        SZoneSaveObjectId id;
        id.key = s.ReadInt32();
        if (!s.IsGood()) return false;
        if (id.key == -1) break;
        id.kind = s.ReadInt32();
        id.prototype = s.ReadInt32();
        if (!s.IsGood()) return false;
        save.objectIds.push_back(id);
    }
    if (!parts.MakeObjects(save.objectIds)) return false;
    for (int32_t m = 0; m < 3; ++m)
        if (!parts.ReadManagerState(m, s)) return false;
    if (!parts.FieldsRead(19, save)) return false;
    for (;;) {
        SZoneSaveObject object;
        object.key = s.ReadInt32();
        if (!s.IsGood()) return false;
        if (object.key == -1) break;
        if (version > kVersionObjectNames && !ReadName(s, object.name)) return false;
        // The flags follow the state in the stream, so object.flags is still 0 during this call;
        // the name is empty for versions up to 88.
        if (!parts.ReadObjectState(object, s)) return false;
        object.flags = s.ReadInt32();
        if (!s.IsGood()) return false;
        save.objects.push_back(std::move(object));
    }
    for (int32_t m = 0; m < 3; ++m)
        if (!parts.ReadManagerInstances(m, s)) return false;
    if (!parts.FieldsRead(23, save)) return false;
    // Only -1 ends this list, so other negative keys are kept; the regenerating items further down
    // stop at any negative key.
    if (!ReadKeysUntilEnd(s, save.effects, false)) return false;
    for (;;) {
        const uint8_t more = s.ReadUInt8();
        if (!s.IsGood()) return false;
        if (more == 0) break;
        if (!parts.ReadSpellVisual(s)) return false;
    }
    if (!parts.ReadFootprints(s) || !parts.ReadScriptState(s, version) || !parts.ReadRelations(s)) return false;
    save.weather = s.ReadInt32();
    save.caveFlag = s.ReadInt32();
    if (!s.IsGood()) return false;
    // For older versions the part is not called at all, so no bytes are consumed.
    if (version > kVersionWaterLevels && !parts.ReadWaterLevels(s)) return false;
    if (!ReadKeysUntilEnd(s, save.regeneratingItems, true)) return false;
    // The number of blocks is not in the stream. It must match the count at writing, or everything
    // after the blocks is read from the wrong place.
    const int32_t players = parts.GetPlayerCount();
    for (int32_t i = 0; i < players; ++i) {
        SZoneSavePlayer p;
        p.login = s.ReadInt32();
        if (!s.IsGood() || !parts.ReadParty(i, s)) return false;
        p.screen = s.ReadInt32();
        if (!ReadKeysUntilEnd(s, p.objects, false)) return false;
        p.status = s.ReadUInt8();
        // What follows the status depends on age: above 84 the changed items, 73 to 84 nothing, 70
        // to 72 one ignored byte, below 70 that byte and then a counted list that is read and
        // dropped.
        if (version > kVersionItemChanges) {
            int32_t count = 0;
            if (!ReadCount(s, 4, count)) return false;
            p.changedItems.resize(static_cast<size_t>(count));
            for (int32_t& id : p.changedItems) id = s.ReadInt32();
        } else {
            if (version < kVersionStatusExtra) s.ReadUInt8();
            if (version < kVersionPlayerGroup) {
                int32_t count = 0;
                if (!ReadCount(s, 4, count)) return false;
                for (int32_t k = 0; k < count; ++k) s.ReadInt32();
            }
        }
        if (!s.IsGood()) return false;
        save.players.push_back(std::move(p));
    }
    save.paused = s.ReadUInt8();
    if (!s.IsGood()) return false;
    if (version > kVersionItemChanges) {
        for (;;) {
            SZoneSaveOrigin origin;
            origin.item = s.ReadInt32();
            if (!s.IsGood()) return false;
            if (origin.item == -1) break;
            origin.value = s.ReadInt32();
            if (!s.IsGood()) return false;
            save.origins.push_back(origin);
        }
    }
    // Called for every version, also when the save is too old to hold origins.
    if (!parts.FieldsRead(35, save)) return false;
    if (version > kVersionObjectFiles) {
        int32_t count = 0;
        if (!ReadCount(s, 1, count)) return false;
        for (int32_t i = 0; i < count; ++i) {
            std::string file;
            if (!ReadName(s, file)) return false;
            save.loadedObjectFiles.push_back(std::move(file));
        }
    }
    if (version > kVersionLootChests) {
        int32_t count = 0;
        // An empty chest takes 16 bytes: key, side, money and item count, four each. The items are
        // checked by their own count.
        if (!ReadCount(s, 16, count)) return false;
        for (int32_t i = 0; i < count; ++i) {
            SZoneSaveChest chest;
            chest.key = s.ReadInt32();
            chest.side = s.ReadInt32();
            chest.money = s.ReadInt32();
            int32_t items = 0;
            if (!ReadCount(s, 4, items)) return false;
            chest.items.resize(static_cast<size_t>(items));
            for (int32_t& item : chest.items) item = s.ReadInt32();
            if (!s.IsGood()) return false;
            save.chests.push_back(std::move(chest));
        }
    }
    return s.IsGood();
}
