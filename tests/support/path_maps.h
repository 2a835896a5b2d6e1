#pragma once
// Seeded synthetic AI maps shared by the path search benchmark and the tests
// that pin its results: 512 x 512 tiles with the impassable three-tile border
// and a built block graph. Open field, 20% random blocks and a maze of walls
// every 16 tiles with one 4-tile gap per wall segment are flat; the rough map
// adds hills (slopes priced, some too steep), mixed passability values per
// class, crowded tiles and water.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ai/ai_map.h"
#include "ai/block_graph.h"

namespace path_maps {

enum MapKind { kOpen = 0, kRandom = 1, kMaze = 2, kRough = 3 };

// Passability word with value v for every class.
inline uint32_t AllClasses(uint32_t v) {
    uint32_t word = 0;
    for (int c = 0; c < kMovementClasses; ++c) word |= v << (4 * c);
    return word;
}

inline void BuildMap(CAIMap& map, MapKind kind) {
    map.SetupGrids(8, 8, 51.1f);
    map.SecondOccupancyGrid().assign(static_cast<size_t>(map.GetWidth()) * static_cast<size_t>(map.GetHeight()), 0);
    std::mt19937 rng(1234);
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const bool border = c < 3 || r < 3 || c >= w - 3 || r >= h - 3;
            bool blocked = border;
            if (kind == kRandom && rng() % 5 == 0) blocked = true;
            if (kind == kMaze && (c % 16 == 0 || r % 16 == 0)) blocked = true;
            SAITile& t = map.Tile(c, r);
            t.passability = blocked ? 0 : AllClasses(14);
            t.height = 100;
            t.occupancy = 0;
            t.water = 0;
            if (kind != kRough) continue;
            // Hills about 120 height units high: neighbours differ by up to
            // about 7 units, past the steepest slope some classes may take.
            const double hill = 60.0 * std::sin(c / 9.0) + 60.0 * std::cos(r / 11.0) + 30.0 * std::sin((c + r) / 5.0);
            t.height = static_cast<uint16_t>(300 + static_cast<int>(hill) + static_cast<int>(rng() % 3));
            uint32_t word = 0;
            for (int k = 0; k < kMovementClasses; ++k) {
                const uint32_t pick = rng() % 16;
                const uint32_t v = pick < 9 ? 14 : pick < 14 ? pick : 0;
                word |= v << (4 * k);
            }
            t.passability = border ? 0 : word;
            if (rng() % 9 == 0) t.occupancy = static_cast<uint8_t>(rng() % 48);
            if (rng() % 13 == 0) t.water = static_cast<uint16_t>(kWaterFlag | (rng() % 20));
        }
    }
    if (kind == kMaze) {
        // Open a gap in each wall segment between two crossings.
        for (int32_t a = 0; a < w / 16; ++a) {
            for (int32_t b = 0; b < h / 16; ++b) {
                const int32_t gapV = 16 * b + 2 + static_cast<int32_t>(rng() % 10);
                const int32_t gapH = 16 * a + 2 + static_cast<int32_t>(rng() % 10);
                for (int32_t k = 0; k < 4; ++k) {
                    const int32_t c = 16 * a;
                    if (c >= 3 && c < w - 3 && gapV + k < h - 3) map.Tile(c, gapV + k).passability = AllClasses(14);
                    const int32_t r = 16 * b;
                    if (r >= 3 && r < h - 3 && gapH + k < w - 3) map.Tile(gapH + k, r).passability = AllClasses(14);
                }
            }
        }
    }
    CAIBlockGraph& graph = map.GetBlockGraph();
    graph.Resize(map);
    graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
}

struct Pair {
    int32_t sc, sr, gc, gr;
};

// Seeded start and goal tiles passable for the class: distance 0 gives goals
// within 24 tiles (octile), any other distance goals about that far away in a
// seeded direction. A smaller count gives a prefix of a larger one.
inline std::vector<Pair> MakePairs(const CAIMap& map, int movementClass, int distance, uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<Pair> pairs;
    const int32_t w = map.GetWidth();
    while (pairs.size() < count) {
        const int32_t sc = 4 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 8));
        const int32_t sr = 4 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 8));
        int32_t gc;
        int32_t gr;
        if (distance == 0) {
            gc = sc + static_cast<int32_t>(rng() % 41) - 20;
            gr = sr + static_cast<int32_t>(rng() % 41) - 20;
            if (CAIMap::OctileDistance(sc, sr, gc, gr) > 24) continue;
        } else {
            const double angle = static_cast<double>(rng() % 3600) * 3.14159265358979 / 1800.0;
            gc = sc + static_cast<int32_t>(std::lround(distance * std::cos(angle)));
            gr = sr + static_cast<int32_t>(std::lround(distance * std::sin(angle)));
        }
        if (!map.InMap(gc, gr) || (gc == sc && gr == sr)) continue;
        if (map.GetPassability(sc, sr, movementClass) == 0 || map.GetPassability(gc, gr, movementClass) == 0) continue;
        pairs.push_back({sc, sr, gc, gr});
    }
    return pairs;
}

} // namespace path_maps
