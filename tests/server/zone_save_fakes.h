/*
 * Writers put one number per part into the stream and keep no record, so their order shows only in
 * the stream. Readers hand a part name to Take, which checks no value but appends name and value
 * to a shared list for the test to compare. Counts and the base graph come from public fields.
 */
#pragma once
// Zone save parts in small forms of their own: every part is one int32 that
// the fake records, so a test sees which parts were written and read, in
// which order, and can refuse one.
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "server/zone_save.h"

namespace zone_save_test {

class FakeParts : public IZoneSaveParts {
public:
    bool LoadBaseGraph(const std::string& map, const std::string& objects, CMemoryStream& graph) override {
        // Noted before the hasGraph check, so a failed load still leaves its file pair here.
        graphFiles.push_back(map + "|" + objects);
        if (!hasGraph) return false;
        graph.Assign(baseGraph.data(), static_cast<int32_t>(baseGraph.size()));
        return true;
    }
    // The hundreds tell the kind, the rest the index: manager 2 writes 102 here and 202 for its
    // instances. Indexes from 100 up would run into the next kind.
    void WriteManagerState(int32_t m, CStream& s) override { s.WriteInt32(100 + m); }
    bool ReadManagerState(int32_t m, CStream& s) override { return Take(s, "state" + std::to_string(m)); }
    void WriteManagerInstances(int32_t m, CStream& s) override { s.WriteInt32(200 + m); }
    bool ReadManagerInstances(int32_t m, CStream& s) override { return Take(s, "instances" + std::to_string(m)); }
    // Key 21 writes 42, which reads back as "object21:" plus the object's name and "=42".
    void WriteObjectState(const SZoneSaveObject& o, CStream& s) override { s.WriteInt32(o.key * 2); }
    bool ReadObjectState(const SZoneSaveObject& o, CStream& s) override {
        return Take(s, "object" + std::to_string(o.key) + ":" + o.name);
    }
    int32_t GetSpellVisualCount() override { return spellVisuals; }
    void WriteSpellVisual(int32_t i, CStream& s) override { s.WriteInt32(300 + i); }
    // No index is passed in, so every visual is listed under the same name.
    bool ReadSpellVisual(CStream& s) override { return Take(s, "visual"); }
    void WriteFootprints(CStream& s) override { s.WriteInt32(400); }
    bool ReadFootprints(CStream& s) override { return Take(s, "footprints"); }
    void WriteScriptState(CStream& s) override { s.WriteInt32(500); }
    bool ReadScriptState(CStream& s, int32_t) override { return Take(s, "script"); }
    void WriteRelations(CStream& s) override { s.WriteInt32(600); }
    bool ReadRelations(CStream& s) override { return Take(s, "relations"); }
    void WriteWaterLevels(CStream& s) override { s.WriteInt32(700); }
    bool ReadWaterLevels(CStream& s) override { return Take(s, "water"); }
    int32_t GetPlayerCount() override { return players; }
    void WriteParty(int32_t i, CStream& s) override { s.WriteInt32(800 + i); }
    bool ReadParty(int32_t i, CStream& s) override { return Take(s, "party" + std::to_string(i)); }

    // What the readers took, as "name=value".
    std::vector<std::string> read;
    std::vector<std::string> graphFiles;
    std::vector<uint8_t> baseGraph = std::vector<uint8_t>(600, 7);
    bool hasGraph = true;
    int32_t spellVisuals = 0;
    int32_t players = 0;
    // Must equal the whole name given to Take, index included, such as "state2"; "visual" fails at
    // the first visual.
    std::string refuse;  // a part whose read fails

private:
    bool Take(CStream& s, const std::string& name) {
        // Read before the refusal check, so a refused part has still been taken from the stream,
        // though it is not listed.
        const int32_t value = s.ReadInt32();
        if (!s.IsGood() || name == refuse) return false;
        read.push_back(name + "=" + std::to_string(value));
        return true;
    }
};

} // namespace zone_save_test
