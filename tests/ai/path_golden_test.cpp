// Pins the results of the path search on seeded maps: every waypoint, flag,
// target point and cost of a fixed set of searches, the window search's costs
// and codes, and the block graph built from the maps. Any change of result,
// however small, changes one of the fingerprints below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai_test_support.h"
#include "core/memory_stream.h"
#include "path_test_support.h"
#include "support/path_maps.h"

namespace {

class Fingerprint {
public:
    void Add(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            m_hash ^= (v >> (8 * i)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    void AddFloat(float f) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        Add(bits);
    }
    uint64_t Get() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

class Unit : public ai_test::FakeObject {
public:
    bool inWater = false;
    bool IsInWater() const override { return inWater; }
};

// One map per kind, built once for the whole suite.
CAIMap& Map(path_maps::MapKind kind) {
    static std::unique_ptr<CAIMap> maps[4];
    if (!maps[kind]) {
        maps[kind] = std::make_unique<CAIMap>();
        path_maps::BuildMap(*maps[kind], kind);
    }
    return *maps[kind];
}

using path_test::Centre;

void AddWaypoints(Fingerprint& f, const std::vector<CWaypoint>& list) {
    f.Add(list.size());
    for (const CWaypoint& w : list) {
        f.Add(static_cast<uint16_t>(w.column));
        f.Add(static_cast<uint16_t>(w.row));
        f.Add(w.speed);
        f.Add(w.flags);
    }
}

void AddOrder(Fingerprint& f, bool ok, const CUnitPath& path) {
    f.Add(ok);
    f.Add(path.failed);
    f.Add(path.finalWindow);
    f.AddFloat(path.targetX);
    f.AddFloat(path.targetY);
    f.Add(static_cast<uint32_t>(path.pathCost));
    AddWaypoints(f, path.window);
    AddWaypoints(f, path.remaining);
    f.Add(path.excludedBlocks.size());
    for (const auto& [x, y] : path.excludedBlocks) f.Add(static_cast<uint64_t>(x) << 32 | static_cast<uint32_t>(y));
}

struct SearchSet {
    path_maps::MapKind kind;
    int distance;  // 0: short searches
    size_t count;
    uint64_t expected;
};

// The benchmark's searches (a prefix of its pairs): a unit of class 2 and
// radius 0.5 facing along +y, sent to tile centres with no length limit.
TEST(PathGolden, BenchmarkSearchesKeepTheirPaths) {
    const SearchSet sets[] = {
        {path_maps::kOpen, 0, 40, 0x76479d69006556e5},
        {path_maps::kOpen, 100, 24, 0x717979ec02331809},
        {path_maps::kOpen, 400, 6, 0x8470f90996a68923},
        {path_maps::kRandom, 0, 40, 0x122f13e6a1eab7cf},
        {path_maps::kRandom, 100, 24, 0xcfec9b82b25bc4d8},
        {path_maps::kRandom, 400, 6, 0x3b0deacd04af44ce},
        {path_maps::kMaze, 0, 40, 0xbb1f3a7824a96a6d},
        {path_maps::kMaze, 100, 24, 0x48a25b96eb57db55},
        {path_maps::kMaze, 400, 6, 0xa11082c9cc4ea2a0},
    };
    for (const SearchSet& set : sets) {
        CAIMap& map = Map(set.kind);
        const auto pairs =
            path_maps::MakePairs(map, 2, set.distance, 99 + static_cast<uint32_t>(set.distance), set.count);
        Fingerprint f;
        for (const auto& p : pairs) {
            Unit unit;
            unit.classId = kUnitClassId;
            unit.radius = 0.5f;
            unit.movementClass = 2;
            unit.position = CVector(Centre(p.sc), Centre(p.sr), 0.0f);
            CUnitPath path;
            const bool ok = map.FindPath(unit, CVector(Centre(p.gc), Centre(p.gr), 0.0f), path, 1000000.0f, 0.0f);
            AddOrder(f, ok, path);
        }
        EXPECT_EQ(f.Get(), set.expected) << "map " << set.kind << " distance " << set.distance << ": 0x" << std::hex
                                         << f.Get();
    }
}

// Hills, mixed passability, crowded tiles and water: units of classes 0, 2
// and 5, wider and swimming units, several facings, goals off tile centres,
// radii, length limits and retries.
TEST(PathGolden, RoughTerrainSearchesKeepTheirPaths) {
    struct Variant {
        int movementClass;
        float unitRadius;
        bool inWater;
        float maxLength;
        float goalRadius;
        bool retry;
        uint64_t expected;
    } variants[] = {
        {2, 0.5f, false, 1000000.0f, 0.0f, false, 0xe582d38ca379339b},
        {0, 0.5f, false, 1000000.0f, 0.0f, true, 0xf01a7dc6147ccad8},
        {5, 0.9f, false, 1000000.0f, 3.0f, false, 0x416e922f1a967a7e},
        {2, 0.5f, true, 1000000.0f, 0.0f, false, 0xb52353f99ba4665d},
        {2, 0.3f, false, 40.0f, 0.0f, true, 0x10bc1d464dfc0e74},
    };
    CAIMap& map = Map(path_maps::kRough);
    std::mt19937 rng(77);
    for (const Variant& v : variants) {
        Fingerprint f;
        for (int distance : {0, 60, 200}) {
            const auto pairs = path_maps::MakePairs(map, v.movementClass, distance,
                                                    500 + static_cast<uint32_t>(distance), distance == 200 ? 4 : 12);
            for (const auto& p : pairs) {
                Unit unit;
                unit.classId = kUnitClassId;
                unit.radius = v.unitRadius;
                unit.movementClass = v.movementClass;
                unit.inWater = v.inWater;
                unit.position = CVector(Centre(p.sc) + 0.1f, Centre(p.sr) - 0.05f, 0.0f);
                const float angle = static_cast<float>(rng() % 16) * 0.3926991f;
                unit.orientation = CQuaternion(std::cos(angle / 2), 0.0f, 0.0f, std::sin(angle / 2));
                CUnitPath path;
                path.firstRetry = v.retry ? 1 : 0;
                const float dx = static_cast<float>(rng() % 5) * 0.1f - 0.2f;
                const float dy = static_cast<float>(rng() % 5) * 0.1f - 0.2f;
                const CVector goal(Centre(p.gc) + dx, Centre(p.gr) + dy, 0.0f);
                const bool ok = map.FindPath(unit, goal, path, v.maxLength, v.goalRadius);
                AddOrder(f, ok, path);
            }
        }
        EXPECT_EQ(f.Get(), v.expected) << "class " << v.movementClass << ": 0x" << std::hex << f.Get();
    }
}

// A window run to exhaustion, forward and backward, from seeded starts on the
// rough map: the cost and code of every cell.
TEST(PathGolden, WindowFloodsKeepTheirCostsAndCodes) {
    CAIMap& map = Map(path_maps::kRough);
    std::mt19937 rng(5);
    Fingerprint f;
    for (int i = 0; i < 24; ++i) {
        const int32_t sc = 20 + static_cast<int32_t>(rng() % 470);
        const int32_t sr = 20 + static_cast<int32_t>(rng() % 470);
        const int32_t gc = sc + static_cast<int32_t>(rng() % 61) - 30;
        const int32_t gr = sr + static_cast<int32_t>(rng() % 61) - 30;
        const int movementClass = static_cast<int>(rng() % kMovementClasses);
        CPathWindow window;
        window.Create(map, i % 2 == 1);
        f.Add(window.StartForClass(movementClass, sc, sr, gc, gr));
        window.RunAll();
        f.Add(static_cast<uint64_t>(window.GetExpansions()));
        for (int32_t r = window.GetOriginRow(); r < window.GetOriginRow() + kWindowCells; ++r) {
            for (int32_t c = window.GetOriginColumn(); c < window.GetOriginColumn() + kWindowCells; ++c) {
                f.Add(static_cast<uint32_t>(window.GetReachedCost(c, r)));
                f.Add(static_cast<uint32_t>(window.GetCode(c, r)));
            }
        }
        window.Reset();
    }
    EXPECT_EQ(f.Get(), 0x5cdd85fd9ea330aaull) << "0x" << std::hex << f.Get();
}

// The order in which windows settle their cells, one step at a time: the
// place and cost of every cell chosen next, before and after the window
// moves on (with and without reopening what it had settled), forward and
// backward, on the random and the rough map. Equal costs are common on the
// flat map, so this pins how the open list breaks ties.
TEST(PathGolden, WindowsSettleInTheSameOrder) {
    std::mt19937 rng(11);
    Fingerprint f;
    const auto addCurrent = [&f](const CPathWindow& window) {
        int32_t c = 0;
        int32_t r = 0;
        int32_t cost = 0;
        window.GetCurrent(c, r, cost);
        f.Add(static_cast<uint64_t>(static_cast<uint32_t>(c)) << 32 | static_cast<uint32_t>(r));
        f.Add(static_cast<uint32_t>(cost));
    };
    for (int i = 0; i < 16; ++i) {
        CAIMap& map = Map(i % 4 < 2 ? path_maps::kRandom : path_maps::kRough);
        const int32_t sc = 20 + static_cast<int32_t>(rng() % 470);
        const int32_t sr = 20 + static_cast<int32_t>(rng() % 470);
        const int32_t gc = sc + static_cast<int32_t>(rng() % 41) - 20;
        const int32_t gr = sr + static_cast<int32_t>(rng() % 41) - 20;
        const int movementClass = i % 4 < 2 ? 2 : static_cast<int>(rng() % kMovementClasses);
        CPathWindow window;
        window.Create(map, i % 2 == 1);
        f.Add(window.StartForClass(movementClass, sc, sr, gc, gr));
        for (int step = 0; step < 120 && window.HasCurrent(); ++step) {
            window.Expand();
            addCurrent(window);
        }
        int32_t fc = sc;
        int32_t fr = sr;
        int32_t cost = 0;
        if (window.HasCurrent()) window.GetCurrent(fc, fr, cost);
        const bool moved = window.Continue(fc, fr, fc + 14 - static_cast<int32_t>(rng() % 29),
                                           fr + 14 - static_cast<int32_t>(rng() % 29), i % 3 == 0);
        f.Add(moved);
        for (int step = 0; step < 1200 && moved && window.HasCurrent(); ++step) {
            window.Expand();
            addCurrent(window);
        }
        f.Add(static_cast<uint64_t>(window.GetExpansions()));
        window.Reset();
    }
    EXPECT_EQ(f.Get(), 0x2a575e92a7104e1eull) << "0x" << std::hex << f.Get();
}

// The stored form of the block graph of each map: representatives, edge
// costs and regions, all computed with window searches.
TEST(PathGolden, BlockGraphsKeepTheirEdges) {
    const struct {
        path_maps::MapKind kind;
        uint64_t expected;
    } cases[] = {{path_maps::kOpen, 0xed6c26fcea626e25},
                 {path_maps::kRandom, 0x4d031e34a169fb25},
                 {path_maps::kMaze, 0x708a937dfc842a25},
                 {path_maps::kRough, 0xc6adf7298ee586f2}};
    for (const auto& c : cases) {
        CMemoryStream out;
        Map(c.kind).GetBlockGraph().Write(out);
        Fingerprint f;
        const auto* bytes = static_cast<const uint8_t*>(out.GetData());
        for (int32_t i = 0; i < out.GetSize(); ++i) f.Add(bytes[i]);
        EXPECT_EQ(f.Get(), c.expected) << "map " << c.kind << ": 0x" << std::hex << f.Get();
    }
}

// Block routes between seeded tiles on every map, for two classes, each
// found again with one of its middle blocks left out: every block of every
// route, in order, and which searches found none.
TEST(PathGolden, BlockRoutesKeepTheirBlocks) {
    const struct {
        path_maps::MapKind kind;
        uint64_t expected;
    } cases[] = {{path_maps::kOpen, 0xd8d58e2638b1b6e5},
                 {path_maps::kRandom, 0xcbf5df607b9ae175},
                 {path_maps::kMaze, 0xb4bb5f81c3e17315},
                 {path_maps::kRough, 0x276c557e3c2952eb}};
    for (const auto& c : cases) {
        CAIBlockGraph& graph = Map(c.kind).GetBlockGraph();
        Fingerprint f;
        std::vector<uint32_t> route;
        for (int movementClass : {2, 0}) {
            for (int distance : {100, 400}) {
                const auto pairs = path_maps::MakePairs(Map(c.kind), movementClass, distance,
                                                        300 + static_cast<uint32_t>(distance), 30);
                for (const auto& p : pairs) {
                    std::vector<std::pair<int32_t, int32_t>> excluded;
                    for (int pass = 0; pass < 2; ++pass) {
                        const bool found = graph.FindRoute(movementClass, p.sc, p.sr, p.gc, p.gr, route, excluded);
                        f.Add(found);
                        f.Add(route.size());
                        for (uint32_t entry : route) f.Add(entry);
                        if (!found || route.size() < 3) break;
                        const uint32_t middle = route[route.size() / 2];
                        excluded.emplace_back(static_cast<int32_t>(middle & 0xFFFF), static_cast<int32_t>(middle >> 16));
                    }
                }
            }
        }
        EXPECT_EQ(f.Get(), c.expected) << "map " << c.kind << ": 0x" << std::hex << f.Get();
    }
}

// Goals inside walled rooms the start cannot reach and on wall tiles, found
// one after another on the same map: the goal tile search tries tiles inside
// a room (not connected), marks them, and settles on a tile outside it; a
// later search may pass over tiles an earlier one marked.
TEST(PathGolden, GoalsInClosedRoomsKeepTheirPaths) {
    static CAIMap map;
    path_maps::BuildMap(map, path_maps::kOpen);
    // Rooms of 6 x 6 open tiles inside a one-tile wall, one every 40 tiles.
    for (int32_t top = 20; top + 8 < map.GetHeight() - 3; top += 40) {
        for (int32_t left = 20; left + 8 < map.GetWidth() - 3; left += 40) {
            for (int32_t r = top; r < top + 8; ++r) {
                for (int32_t c = left; c < left + 8; ++c) {
                    const bool wall = r == top || c == left || r == top + 7 || c == left + 7;
                    map.Tile(c, r).passability = wall ? 0 : path_maps::AllClasses(14);
                }
            }
        }
    }
    CAIBlockGraph& graph = map.GetBlockGraph();
    graph.Resize(map);
    graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
    std::mt19937 rng(4242);
    Fingerprint f;
    for (int i = 0; i < 40; ++i) {
        const int32_t room = static_cast<int32_t>(rng() % 16);
        const int32_t left = 20 + 40 * (room % 4);
        const int32_t top = 20 + 40 * (room / 4);
        // A tile of the room or its wall, from a start outside every room.
        const int32_t gc = left + static_cast<int32_t>(rng() % 8);
        const int32_t gr = top + static_cast<int32_t>(rng() % 8);
        int32_t sc = 0;
        int32_t sr = 0;
        do {
            sc = gc + static_cast<int32_t>(rng() % 161) - 80;
            sr = gr + static_cast<int32_t>(rng() % 161) - 80;
        } while (!map.InMap(sc, sr) || map.GetPassability(sc, sr, 2) == 0 || ((sc - 20) % 40 < 8 && (sr - 20) % 40 < 8));
        Unit unit;
        unit.classId = kUnitClassId;
        unit.radius = 0.5f;
        unit.movementClass = 2;
        unit.position = CVector(Centre(sc), Centre(sr), 0.0f);
        CUnitPath path;
        const bool ok = map.FindPath(unit, CVector(Centre(gc), Centre(gr), 0.0f), path, 1000000.0f,
                                     static_cast<float>(i % 3));
        AddOrder(f, ok, path);
    }
    EXPECT_EQ(f.Get(), 0xd76c0e1747afb392ull) << "0x" << std::hex << f.Get();
}

} // namespace
