// Zone saves as read back from the saves folder: the save container, then the
// zone save's fields with their version gates. The parts that belong to other
// classes read one word each here (their own readers have targets of their
// own); the first byte of an input picks the container version.
#include "fuzz_support.h"
#include "world/save_container.h"
#include "server/zone_save.h"

namespace {

// Each Write method puts down one 32-bit word and each matching Read method takes one back through
// Word, so the save's own fields stay aligned around the parts. A change to the size on one side
// has to be made on the other too, or the fields after that part would be read from the wrong
// place.
class Parts : public IZoneSaveParts {
public:
    bool LoadBaseGraph(const std::string&, const std::string&, CMemoryStream& graph) override {
        // The base is 300 zero bytes, the same length as the graph in Sample().
        static const uint8_t base[300] = {};
        graph.Assign(base, sizeof(base));
        return true;
    }
    void WriteManagerState(int32_t m, CStream& s) override { s.WriteInt32(m); }
    bool ReadManagerState(int32_t, CStream& s) override { return Word(s); }
    void WriteManagerInstances(int32_t m, CStream& s) override { s.WriteInt32(m); }
    bool ReadManagerInstances(int32_t, CStream& s) override { return Word(s); }
    void WriteObjectState(const SZoneSaveObject& o, CStream& s) override { s.WriteInt32(o.key); }
    bool ReadObjectState(const SZoneSaveObject&, CStream& s) override { return Word(s); }
    // With 2 visuals reported, the written seed can hold more than one visual record.
    int32_t GetSpellVisualCount() override { return 2; }
    void WriteSpellVisual(int32_t i, CStream& s) override { s.WriteInt32(i); }
    bool ReadSpellVisual(CStream& s) override { return Word(s); }
    void WriteFootprints(CStream& s) override { s.WriteInt32(0); }
    bool ReadFootprints(CStream& s) override { return Word(s); }
    void WriteScriptState(CStream& s) override { s.WriteInt32(0); }
    bool ReadScriptState(CStream& s, int32_t) override { return Word(s); }
    void WriteRelations(CStream& s) override { s.WriteInt32(0); }
    bool ReadRelations(CStream& s) override { return Word(s); }
    void WriteWaterLevels(CStream& s) override { s.WriteInt32(0); }
    bool ReadWaterLevels(CStream& s) override { return Word(s); }
    int32_t GetPlayerCount() override { return 1; }
    void WriteParty(int32_t, CStream& s) override { s.WriteInt32(0); }
    bool ReadParty(int32_t, CStream& s) override { return Word(s); }

private:
    static bool Word(CStream& s) {
        // The value is dropped; what counts is whether the stream is still good after the read, so
        // a save that ends early makes the part report failure.
        s.ReadInt32();
        return s.IsGood();
    }
};

SZoneSave Sample() {
    SZoneSave save;
    save.objectFile = "fenbridge.mob";
    save.mapFile = "fenbridge.mpr";
    save.zoneName = "Fenbridge";
    save.graph.assign(300, 0);
    // Bytes 10 to 289 are filled with a count that wraps after 255, so byte 265 holds 255 and byte
    // 266 holds 0. The ten bytes at each end stay zero like the base graph, which gives the seed
    // both equal and differing stretches.
    for (int i = 0; i < 280; ++i) save.graph[static_cast<size_t>(i + 10)] = static_cast<uint8_t>(i);
    // The keys are tied together across the lists: 11 is the object here, in objects and in
    // chests, while 8 is a player's object, has an origin and lies in the chest.
    save.objectIds = {{11, 80, 2}};
    save.objects = {{11, "Fen Raider", 1}};
    save.effects = {5};
    save.regeneratingItems = {7};
    SZoneSavePlayer player;
    player.objects = {8};
    player.changedItems = {9};
    save.players = {player};
    save.origins = {{8, 1}};
    save.loadedObjectFiles = {"fenbridge.mob"};
    save.chests = {{11, 1, 20, {8, 9}}};
    return save;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    Parts parts;
    CMemoryStream payload;
    // The payload has to be complete before it is wrapped, because the container is written from
    // the finished stream.
    WriteZoneSave(payload, Sample(), parts);
    CMemoryStream file;
    WriteSaveContainer(file, kSaveSignatureZone, kSaveVersion, payload);
    FuzzBytes bytes = fuzz::BytesOf(file);
    seeds.Add("zone", bytes);
    // The same payload stored plain, so that mutations reach the fields.
    CMemoryStream plain;
    // The header is written by hand in the order signature, version, checksum, flag byte, then
    // payload. It must keep step with what ReadSaveContainer expects, or this seed would be turned
    // away before any zone field is read.
    plain.WriteInt32(kSaveSignatureZone);
    plain.WriteInt32(kSaveVersion);
    // The checksum is taken over the payload bytes only, not over the header fields.
    plain.WriteUInt32(SaveChecksum(payload.GetData(), static_cast<size_t>(payload.GetSize())));
    plain.WriteUInt8(0);
    plain.Write(payload.GetData(), payload.GetSize());
    seeds.Add("zone-plain", fuzz::BytesOf(plain));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream source = fuzz::StreamOf(data, size);
    CMemoryStream payload;
    // The zone reader runs only on a payload the container reader has accepted, so inputs with a
    // bad header end here.
    if (!ReadSaveContainer(payload, kSaveSignatureZone, kSaveVersion, kSaveOldestVersion, source)) return;
    Parts parts;
    SZoneSave save;
    ReadZoneSave(payload, save, parts);
}
