/*
 * Lets the AI map code run without game files or real map objects. The fakes keep their state in
 * public fields, which a test fills before the call and inspects afterwards. FakeServices ties the
 * loading side together: it hands out archives by path, and the bytes of an archive entry in turn
 * name the registry to attach. The Build functions turn a plain spec into the bytes of a terrain
 * header or sector, and AddZone stores those bytes in an archive under the names of a zone.
 * MakeFlatMap skips that path and sets up a map directly.
 */
#pragma once
// Fakes and fixture builders shared by the AI map tests: a configurable map
// object, in-memory archives and registries, and writers of terrain header and
// sector bytes.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_map.h"
#include "platform/paths.h"

namespace ai_test {

// The getters return the public fields and the setters write them, with no checks or side effects.
// A test can thus see what the map stored in an object, such as its grid tile or flags.
class FakeObject : public IAIMapObject {
public:
    int classId = 1;
    CVector position;
    CQuaternion orientation;
    CMatrix matrix;
    float radius = 0.5f;
    bool dead = false;
    std::string name = "object";
    int32_t gridColumn = -1;
    int32_t gridRow = -1;
    uint32_t flags = 0;
    int movementClass = 2;
    bool secondLayer = false;
    std::vector<std::string> partNames;
    std::vector<std::string> nodeNames;
    std::vector<SAIFigureNode> nodes;
    bool refreshes = true;
    int removedHookCalls = 0;

    static FakeObject Unit(float x, float y, float r) {
        FakeObject unit;
        unit.classId = kUnitClassId;
        unit.position = {x, y, 0.0f};
        unit.radius = r;
        unit.name = "unit";
        return unit;
    }

    // A map object with one box part from (x0, y0, z0) to (x1, y1, z1) around
    // its position.
    static FakeObject Box(float x, float y, CVector lo, CVector hi, uint32_t nodeFlags = 0) {
        // The same name in partNames and nodeNames makes FindNodeIndex("part") return 0, the index
        // of the only node. The box corners are stored as given, relative to the object; the
        // position is not added here.
        FakeObject object;
        object.position = {x, y, 0.0f};
        object.partNames = {"part"};
        object.nodeNames = {"part"};
        SAIFigureNode node;
        node.flags = nodeFlags;
        node.boxMin = lo;
        node.boxMax = hi;
        object.nodes = {node};
        return object;
    }

    int GetClassId() const override { return classId; }
    CVector GetPosition() const override { return position; }
    void SetPosition(const CVector& p) override { position = p; }
    CQuaternion GetOrientation() const override { return orientation; }
    void SetOrientation(const CQuaternion& q) override { orientation = q; }
    // Only records the matrix; position and orientation stay as they were.
    void SetPlacementMatrix(const CMatrix& m) override { matrix = m; }
    float GetRadius() const override { return radius; }
    bool IsDead() const override { return dead; }
    const std::string& GetName() const override { return name; }
    int32_t GetGridColumn() const override { return gridColumn; }
    int32_t GetGridRow() const override { return gridRow; }
    void SetGridTile(int32_t c, int32_t r) override {
        gridColumn = c;
        gridRow = r;
    }
    uint32_t GetFlags() const override { return flags; }
    void SetFlags(uint32_t f) override { flags = f; }
    int GetMovementClass() const override { return movementClass; }
    bool UsesSecondOccupancyLayer() const override { return secondLayer; }
    const std::vector<std::string>& GetAIPartNames() const override { return partNames; }
    // nodeNames and nodes run in parallel, so an index found here is used for GetNode. The match
    // is case-sensitive and the first one wins. A result of -1 must not reach GetNode, which does
    // no range check.
    int FindNodeIndex(const std::string& n) const override {
        const auto it = std::find(nodeNames.begin(), nodeNames.end(), n);
        return it == nodeNames.end() ? -1 : static_cast<int>(it - nodeNames.begin());
    }
    const SAIFigureNode& GetNode(int index) const override { return nodes[static_cast<size_t>(index)]; }
    bool RefreshesBlockGraph() const override { return refreshes; }
    void OnRemovedFromGrid() override { ++removedHookCalls; }
};

// Records the block ranges that passability refreshes.
class FakeBlockGraph : public IAIBlockGraph {
public:
    struct Call {
        int32_t bx0, bx1, by0, by1;
    };
    std::vector<Call> calls;
    int resizes = 0;
    void UpdateBlocks(CAIMap&, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1) override {
        // Calls are kept in order with their arguments untouched, so a test can compare both the
        // ranges and the number of refreshes.
        calls.push_back({bx0, bx1, by0, by1});
    }
    void Resize(CAIMap&) override { ++resizes; }
    // Does nothing, so the recorded calls and the resize count outlast a Clear.
    void Clear() override {}
};

class FakeArchive : public IAIResourceArchive {
public:
    // A vector instead of a map keeps the order of insertion, which is also the order in which
    // FindEntries lists names.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;

    void Put(const std::string& name, std::vector<uint8_t> bytes) {
        for (auto& entry : entries) {
            // Names match without regard to case, so putting "TILEDESC.REG" over "tileDesc.reg"
            // replaces the bytes but keeps the old spelling and place.
            if (platform::ToLowerAscii(entry.first) == platform::ToLowerAscii(name)) {
                entry.second = std::move(bytes);
                return;
            }
        }
        entries.emplace_back(name, std::move(bytes));
    }
    std::vector<std::string> FindEntries(std::string_view pattern) const override {
        // Only "*.ext" patterns are needed here.
        const std::string suffix = platform::ToLowerAscii(pattern.substr(1));
        std::vector<std::string> names;
        for (const auto& entry : entries) {
            const std::string lower = platform::ToLowerAscii(entry.first);
            // The length test has to come first: for a name shorter than the suffix the unsigned
            // subtraction would wrap. With "*.SEC" the suffix is ".sec", which fits
            // "zone000000.SEC".
            if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.push_back(entry.first);
            }
        }
        return names;
    }
    // Returns a copy of the bytes. An entry of zero length gives an empty vector, while a missing
    // one gives nullopt.
    std::optional<std::vector<uint8_t>> GetEntry(std::string_view name) const override {
        for (const auto& entry : entries) {
            if (platform::ToLowerAscii(entry.first) == platform::ToLowerAscii(name)) return entry.second;
        }
        return std::nullopt;
    }
};

class FakeRegistry : public IAIRegistry {
public:
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;

    std::vector<std::string> GetSections() const override {
        std::vector<std::string> names;
        for (const auto& s : sections) names.push_back(s.first);
        return names;
    }
    // The pointer leads into the stored map and holds only while that section is left alone. The
    // first section with the name decides: a key missing there is not looked up in a later section
    // of the same name.
    const std::string* Find(const std::string& section, const std::string& key) const {
        for (const auto& s : sections) {
            if (s.first != section) continue;
            const auto it = s.second.find(key);
            return it == s.second.end() ? nullptr : &it->second;
        }
        return nullptr;
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override {
        const std::string* v = Find(section, key);
        return v ? *v : fallback;
    }
    int32_t GetInt(const std::string& section, const std::string& key, int32_t fallback) const override {
        const std::string* v = Find(section, key);
        // The fallback covers a missing key only; a value that does not start with a number makes
        // std::stoi throw.
        return v ? std::stoi(*v) : fallback;
    }
};

// Archives by path; a registry image is the name of one of the registries.
class FakeServices : public IAILoadServices {
public:
    std::map<std::string, FakeArchive> archives;
    std::map<std::string, FakeRegistry> registries;

    std::unique_ptr<IAIResourceArchive> OpenArchive(const std::string& path) override {
        const auto it = archives.find(path);
        if (it == archives.end()) return nullptr;
        // The caller owns a copy, so later changes to the archives map do not reach an archive
        // that is already open. Paths, unlike entry names, must match exactly.
        return std::make_unique<FakeArchive>(it->second);
    }
    std::string GetResourceFolder() const override { return "res"; }
    std::unique_ptr<IAIRegistry> AttachRegistry(std::span<const uint8_t> image) override {
        // The image bytes are read as text and used as the key: the eight bytes of "tiledesc" find
        // registries["tiledesc"].
        const auto it = registries.find(std::string(image.begin(), image.end()));
        if (it == registries.end()) return nullptr;
        return std::make_unique<FakeRegistry>(it->second);
    }

    // "aiinfo.res" with a "tileDesc.reg" for the given registry and a
    // "normal.dat".
    void SetTileDescriptions(const FakeRegistry& registry) {
        registries["tiledesc"] = registry;
        const std::string image = "tiledesc";
        archives["res\\aiinfo.res"].Put("tileDesc.reg", std::vector<uint8_t>(image.begin(), image.end()));
        archives["res\\aiinfo.res"].Put("normal.dat", std::vector<uint8_t>(4096, 0));
    }
};

// Writes the low byte first, so 0x1234 becomes 34 12. The buffer must already reach past the last
// byte written, as nothing is grown or checked.
inline void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct TerrainSpec {
    float hmax = 51.1f;  // q = 10 height units per world unit
    uint32_t sectorsAcross = 1;
    uint32_t sectorsDown = 1;
    uint32_t textures = 1;
    std::vector<int32_t> waterTypes;
    std::vector<uint8_t> materialKinds = std::vector<uint8_t>(64, 0);
    uint32_t extra = 0;
};

inline std::vector<uint8_t> BuildTerrainHeader(const TerrainSpec& spec) {
    // The vector starts zeroed, so bytes that are not set below stay 0. A water type takes 44
    // bytes, and a material kind or an extra entry takes 4.
    std::vector<uint8_t> out(kTerrainHeaderSize + 44 * spec.waterTypes.size() + 4 * spec.materialKinds.size() +
                             4 * spec.extra);
    PutU32(out, 0, kTerrainMagic);
    uint32_t hmaxBits = 0;
    // Copies the bits of the float, since a cast would round 51.1 to 51.
    std::memcpy(&hmaxBits, &spec.hmax, 4);
    PutU32(out, 4, hmaxBits);
    PutU32(out, 8, spec.sectorsAcross);
    PutU32(out, 12, spec.sectorsDown);
    PutU32(out, 16, spec.textures);
    PutU32(out, 24, static_cast<uint32_t>(spec.materialKinds.size()));
    // This count is 16 bits wide, which puts the next field at the unaligned offset 34; writing
    // byte by byte copes with that.
    PutU16(out, 32, static_cast<uint16_t>(spec.waterTypes.size()));
    PutU32(out, 34, spec.extra);
    size_t at = kTerrainHeaderSize;
    for (int32_t type : spec.waterTypes) {
        PutU32(out, at, static_cast<uint32_t>(type));
        at += 44;
    }
    for (uint8_t kind : spec.materialKinds) {
        // Only the first byte of the four-byte entry holds the kind.
        out[at] = kind;
        at += 4;
    }
    return out;
}

struct SectorSpec {
    std::array<uint16_t, 33 * 33> ground{};
    bool water = false;
    bool layer = false;
    std::array<uint16_t, 33 * 33> waterVertices{};
    std::array<uint16_t, 256> textures{};
    std::array<uint16_t, 256> layerWords{};
    std::array<uint16_t, 256> waterWords{};

    SectorSpec() {
        // Value-initialised arrays hold 0, so the 0xFFFF default for both word arrays has to be
        // filled in here.
        layerWords.fill(0xFFFF);
        waterWords.fill(0xFFFF);
    }
};

inline std::vector<uint8_t> BuildSector(const SectorSpec& spec) {
    // A sector with water always has a second layer.
    const bool layer = spec.water || spec.layer;
    std::vector<uint8_t> out(kSectorBaseSize + (spec.water ? kSectorWaterExtra : 0) + (layer ? kSectorLayerExtra : 0));
    PutU32(out, 0, kSectorMagic);
    // Bit 0 stands for water and bit 1 for spec.layer, not for the local flag: a sector with water
    // alone stores 1 here although layer words follow.
    out[4] = static_cast<uint8_t>((spec.water ? 1 : 0) | (spec.layer ? 2 : 0));
    size_t at = 5;
    for (uint16_t h : spec.ground) {
        // A vertex takes 8 bytes with the height at offset 2, so the first height lies in bytes 7
        // and 8. The 1089 vertices take 8712 bytes, and in a dry sector the texture words start at
        // 8717.
        PutU16(out, at + 2, h);
        at += 8;
    }
    if (spec.water) {
        for (uint16_t h : spec.waterVertices) {
            PutU16(out, at + 2, h);
            at += 8;
        }
    }
    for (uint16_t w : spec.textures) {
        PutU16(out, at, w);
        at += 2;
    }
    // The order of the blocks is fixed: ground, water vertices, textures, layer words, water
    // words. Each optional block must match the extra size reserved above, or the writes run past
    // the end or leave a gap.
    if (layer) {
        for (uint16_t w : spec.layerWords) {
            PutU16(out, at, w);
            at += 2;
        }
    }
    if (spec.water) {
        for (uint16_t w : spec.waterWords) {
            PutU16(out, at, w);
            at += 2;
        }
    }
    return out;
}

// A zone archive "zone.res" with base name "zone" and flat, dry sectors.
inline FakeArchive& AddZone(FakeServices& services, const TerrainSpec& terrain, const SectorSpec& sector = SectorSpec()) {
    FakeArchive& archive = services.archives["zone.res"];
    archive.Put("zone.mp", BuildTerrainHeader(terrain));
    for (uint32_t sy = 0; sy < terrain.sectorsDown; ++sy) {
        for (uint32_t sx = 0; sx < terrain.sectorsAcross; ++sx) {
            char name[32];
            // Column first, then row, each padded to three digits: sx 1 and sy 0 give
            // "zone001000.SEC".
            std::snprintf(name, sizeof(name), "zone%3.3u%3.3u.SEC", sx, sy);
            archive.Put(name, BuildSector(sector));
        }
    }
    // The reference points into services.archives, so a test can replace single entries before the
    // map opens the archive.
    return archive;
}

// A flat dry map of the given sectors with q = 10 and every kind at CostMul 1,
// passability computed, built without files.
inline void MakeFlatMap(CAIMap& map, int32_t sectorsAcross = 1, int32_t sectorsDown = 1) {
    // Clearing first lets a test set up the same map again; the grids must be sized before
    // FinishLoad.
    map.Clear();
    map.SetupGrids(sectorsAcross, sectorsDown, 51.1f);
    map.FinishLoad();
}

} // namespace ai_test

#include "support/fatal_trap.h"

namespace ai_test {

using testing_support::FatalTextOf;

} // namespace ai_test
