#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "ai/ai_grid_visitor.h"

namespace {

// A stamp layer that keeps the bytes of every cell it is given, without a map.
class RecordingVisitor final : public CAIGridVisitor {
public:
    using Cell = std::pair<int32_t, int32_t>;
    void SetCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override {
        std::array<uint8_t, 16>& cell = cells[{cellColumn, cellRow}];
        for (size_t k = 0; k < 16; ++k) cell[k] = bytes[k];
    }
    void MaxCell(int32_t cellColumn, int32_t cellRow, const uint8_t* bytes) override {
        std::array<uint8_t, 16>& cell = cells[{cellColumn, cellRow}];
        for (size_t k = 0; k < 16; ++k) cell[k] = std::max(cell[k], bytes[k]);
    }
    uint8_t At(int32_t cellColumn, int32_t cellRow, int k) { return cells[{cellColumn, cellRow}][static_cast<size_t>(k)]; }
    std::map<Cell, std::array<uint8_t, 16>> cells;
};

// A 16 x 16 mask with one non-zero byte at entry (0, 0).
std::array<uint8_t, 256> Dot(uint8_t value) {
    std::array<uint8_t, 256> mask{};
    mask[0] = value;
    return mask;
}

// Cells a whole number of bucket rows or columns apart share a bucket, and so
// do cells just off the map's low edges and those on its far side: taking one
// owner off leaves the others' records and bytes alone.
TEST(GridVisitor, OwnersInCellsThatShareABucketComeOffAlone) {
    const int32_t side = CAIGridVisitor::kBucketSide * CAIGridVisitor::kCell;
    struct Case {
        int32_t column;  // tile of the second owner; the first is at tile (8, 8)
        int32_t row;
    };
    const Case cases[] = {{8 + side, 8}, {8, 8 + side}, {8 + side, 8 - side}, {8 - side, 8 - side}};
    for (const Case& k : cases) {
        RecordingVisitor layer;
        const std::array<uint8_t, 256> first = Dot(30);
        const std::array<uint8_t, 256> second = Dot(50);
        layer.Add(1, first.data(), 8, 8);
        layer.Add(2, second.data(), k.column, k.row);
        layer.Add(3, first.data(), 8, 8);  // a second owner on the first's cell
        EXPECT_EQ(layer.RecordCount(), 3u);

        layer.Remove(2, k.column, k.row);
        EXPECT_EQ(layer.RecordCount(), 2u) << k.column << "," << k.row;
        EXPECT_EQ(layer.At(k.column / 4, k.row / 4, 0), 0) << "the removed owner's cell is emptied";
        EXPECT_EQ(layer.At(2, 2, 0), 30) << "the cell that shares its bucket keeps its bytes";

        layer.Remove(1, 8, 8);
        EXPECT_EQ(layer.At(2, 2, 0), 30) << "owner 3 still stands there";
        layer.Remove(3, 8, 8);
        EXPECT_EQ(layer.At(2, 2, 0), 0);
        EXPECT_EQ(layer.RecordCount(), 0u);
    }
}

} // namespace
