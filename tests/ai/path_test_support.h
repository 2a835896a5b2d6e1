#pragma once
// Small synthetic maps for the path search tests: open fields with the
// impassable three-tile border, blocks and walls set tile by tile.
#include <cstdint>

#include "ai/ai_map.h"

namespace path_test {

// Passability word with value v for every class.
inline uint32_t AllClasses(uint32_t v) {
    uint32_t word = 0;
    for (int c = 0; c < kMovementClasses; ++c) word |= v << (4 * c);
    return word;
}

// A flat map of 64 x 64 tiles per sector, value 14 (plain cost 1024)
// everywhere but the outer three tiles.
inline void MakeOpenField(CAIMap& map, int32_t sectorsAcross = 1, int32_t sectorsDown = 1) {
    map.Clear();
    map.SetupGrids(sectorsAcross, sectorsDown, 51.1f);
    map.SecondOccupancyGrid().assign(static_cast<size_t>(map.GetWidth()) * static_cast<size_t>(map.GetHeight()), 0);
    for (int32_t r = 0; r < map.GetHeight(); ++r) {
        for (int32_t c = 0; c < map.GetWidth(); ++c) {
            const bool border = c < 3 || r < 3 || c >= map.GetWidth() - 3 || r >= map.GetHeight() - 3;
            SAITile& t = map.Tile(c, r);
            t.passability = border ? 0 : AllClasses(14);
            t.height = 100;
            t.occupancy = 0;
        }
    }
}

// World coordinate of a tile centre.
inline float Centre(int32_t tile) { return (static_cast<float>(tile) + 0.5f) * 0.5f; }

inline void Block(CAIMap& map, int32_t c, int32_t r) { map.Tile(c, r).passability = 0; }

} // namespace path_test
