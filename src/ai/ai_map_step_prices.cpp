/*
 * Prices single steps on the AI map and caches the results in tables, one for each pair of limit
 * flag and 16 tile costs. A lookup fetches the slope factors, finds or appends the matching table,
 * and refills it when its version differs from m_slopeVersion. The result points into the middle
 * of the table, so that it can be indexed with negative rises.
 */
#include <algorithm>

#include "ai/ai_map.h"
#include "ai/window_search.h"

const int32_t* CAIMap::GetStepPrices(bool limit, const int32_t (&stepCost)[16]) {
    int32_t lowest[2];
    return GetStepPrices(limit, stepCost, lowest);
}

const int32_t* CAIMap::GetStepPrices(bool limit, const int32_t (&stepCost)[16], int32_t (&lowest)[2]) {
    // -1 stands for "no valid price" and is what the caller finds when there is no slope table.
    lowest[0] = lowest[1] = -1;
    const int32_t* const slope = GetSlopeTableCentre(limit);
    if (slope == nullptr) return nullptr;
    SStepPriceTable* table = nullptr;
    for (SStepPriceTable& t : m_stepPriceTables) {
        if (t.limit == limit && std::equal(t.stepCost.begin(), t.stepCost.end(), stepCost)) {
            table = &t;
            break;
        }
    }
    constexpr int32_t kRows = 2 * kSlopeTableRange + 1;
    if (table == nullptr) {
        table = &m_stepPriceTables.emplace_back();
        table->limit = limit;
        std::copy_n(stepCost, 16, table->stepCost.begin());
        // One off the current version, so that the new table fails the check below and is filled
        // at once.
        table->version = m_slopeVersion - 1;
        table->prices.assign(static_cast<size_t>(kRows) * kStepPriceRow, -1);
    }
    if (table->version != m_slopeVersion) {
        // The window search's price of a step: the slope factor times the
        // cost of the tile, scaled by 1448/1024 on a diagonal, held below
        // half the unreached cost.
        int32_t* out = table->prices.data();
        table->lowest[0] = table->lowest[1] = -1;
        for (int32_t rise = -kSlopeTableRange; rise <= kSlopeTableRange; ++rise) {
            const int32_t s = slope[rise];
            for (int diagonal = 0; diagonal < 2; ++diagonal) {
                for (int value = 0; value < 16; ++value) {
                    const int32_t c = stepCost[value];
                    int32_t price = -1;
                    // The sign bit of c | s is set when either one is negative, so a single test
                    // leaves the price at -1 for a blocked cost or slope.
                    if ((c | s) >= 0) {
                        // The factor is in 1/1024 units: s = 1024 and c = 5 give 5 straight and (5
                        // * 1448) >> 10 = 7 on a diagonal. The product needs 64 bits before the
                        // shift.
                        int64_t p = (static_cast<int64_t>(s) * c) >> 10;
                        if (diagonal) p = (p * 1448) >> 10;
                        price = static_cast<int32_t>(std::min<int64_t>(p, kUnreached / 2));
                    }
                    *out++ = price;
                    int32_t& low = table->lowest[diagonal];
                    if (price >= 0 && (low < 0 || price < low)) low = price;
                }
            }
        }
        table->version = m_slopeVersion;
    }
    lowest[0] = table->lowest[0];
    lowest[1] = table->lowest[1];
    // Skips the rows of the negative rises to land on rise 0. The fill writes 2 x 16 prices per
    // rise, which kStepPriceRow has to match.
    return table->prices.data() + static_cast<size_t>(kSlopeTableRange) * kStepPriceRow;
}
