#include "ai/block_graph.h"

#include <algorithm>
#include <bit>

#include "ai/key_heap.h"
#include "core/stream.h"

CAIBlockGraph::CAIBlockGraph() {
    SetSize(1, 1);
    m_floodCost.assign(kFloodCells, kUnreached);
    m_floodSettled.assign(kFloodCells, 0);
    // Each cell is pushed at most once by the start and once by each of its
    // eight neighbours' expansions; places 0 and one past the last hold bounds.
    m_floodHeap.assign(9 * kFloodCells + 2, 0);
    m_floodEntries.assign(9 * kFloodCells, SFloodEntry{});
    m_floodBuckets.assign(kFloodBuckets, -1);
}

void CAIBlockGraph::SetSize(int32_t bx, int32_t by) {
    const size_t n = static_cast<size_t>(bx) * static_cast<size_t>(by);
    if (bx != m_bx || by != m_by || m_reps[0].size() != n) {
        for (int c = 0; c < kMovementClasses; ++c) {
            m_edges[c].assign(n * 8, -1);
            m_reps[c].assign(n, 0);
            m_regions[c].assign(n, 0);
        }
    }
    const bool reshaped = bx != m_bx || by != m_by || m_columnOf.size() != n;
    m_bx = bx;
    m_by = by;
    if (reshaped) {
        m_columnOf.resize(n);
        m_rowOf.resize(n);
        for (size_t i = 0; i < n; ++i) {
            m_columnOf[i] = static_cast<uint16_t>(i % static_cast<size_t>(bx));
            m_rowOf[i] = static_cast<uint16_t>(i / static_cast<size_t>(bx));
        }
    }
}

void CAIBlockGraph::Clear() {
    m_bx = m_by = 0;
    SetSize(1, 1);
}

void CAIBlockGraph::Resize(CAIMap& map) {
    SetSize(std::clamp(map.GetWidth() / 8, 1, kMaxBlocks), std::clamp(map.GetHeight() / 8, 1, kMaxBlocks));
    m_window.Create(map, false);
    m_map = &map;
}

bool CAIBlockGraph::Read(CStream& s) {
    const int32_t bx = s.ReadInt32();
    const int32_t by = s.ReadInt32();
    if (!s.IsGood() || bx < 1 || bx > kMaxBlocks || by < 1 || by > kMaxBlocks) return false;
    const int64_t needed = int64_t{8} * bx * by * 19;
    if (s.GetRemaining() < needed) {
        s.SetGood(false);
        return false;
    }
    SetSize(bx, by);
    for (int c = 0; c < kMovementClasses; ++c) {
        for (int32_t y = 0; y < by; ++y) {
            for (int32_t x = 0; x < bx; ++x) {
                for (int d = 0; d < 8; ++d) SetEdge(c, x, y, d, s.ReadInt16());
            }
            for (int32_t x = 0; x < bx; ++x) m_reps[c][Index(x, y)] = s.ReadUInt8();
            for (int32_t x = 0; x < bx; ++x) m_regions[c][Index(x, y)] = s.ReadUInt16();
        }
    }
    return s.IsGood();
}

void CAIBlockGraph::Write(CStream& s) const {
    s.WriteInt32(m_bx);
    s.WriteInt32(m_by);
    for (int c = 0; c < kMovementClasses; ++c) {
        for (int32_t y = 0; y < m_by; ++y) {
            for (int32_t x = 0; x < m_bx; ++x) {
                for (int d = 0; d < 8; ++d) s.WriteInt16(GetEdge(c, x, y, d));
            }
            for (int32_t x = 0; x < m_bx; ++x) s.WriteUInt8(m_reps[c][Index(x, y)]);
            for (int32_t x = 0; x < m_bx; ++x) s.WriteUInt16(m_regions[c][Index(x, y)]);
        }
    }
}

bool CAIBlockGraph::Crosses(int c, int32_t bx, int32_t by, int32_t column, int32_t row) {
    const int32_t x0 = 8 * bx;
    const int32_t y0 = 8 * by;
    m_window.SetBackward(false);
    if (!m_window.StartInRectForClass(c, x0, y0, x0 + 8, y0 + 8, column, row)) {
        m_window.Reset();
        return true;
    }
    m_window.RunAll();
    bool left = false, right = false, top = false, bottom = false;
    for (int32_t i = 0; i <= 8; ++i) {
        left |= m_window.IsSettled(x0, y0 + i);
        right |= m_window.IsSettled(x0 + 8, y0 + i);
        top |= m_window.IsSettled(x0 + i, y0);
        bottom |= m_window.IsSettled(x0 + i, y0 + 8);
    }
    m_window.Reset();
    return (left && right) || (top && bottom);
}

void CAIBlockGraph::UpdateRepresentative(CAIMap& map, int c, int32_t bx, int32_t by) {
    uint8_t& rep = m_reps[c][Index(bx, by)];
    rep = 3 | (3 << 4);
    int best = 0;
    bool found = false;
    // Squares centred in the block, growing: offsets 3-4, 2-5, 1-6, 0-7.
    for (int lo = 3; lo >= 0; --lo) {
        const int hi = 7 - lo;
        for (int oy = lo; oy <= hi; ++oy) {
            for (int ox = lo; ox <= hi; ++ox) {
                const int32_t column = 8 * bx + ox;
                const int32_t row = 8 * by + oy;
                if (!map.InMap(column, row)) continue;
                const int v = map.GetPassability(column, row, c);
                if (v == 0) continue;
                if (!(v > best || !found)) continue;
                const bool crosses = Crosses(c, bx, by, column, row);
                if (crosses || !found) rep = static_cast<uint8_t>(ox | (oy << 4));
                best = v;
                found = crosses;
            }
        }
    }
}

void CAIBlockGraph::UpdateEdges(int c, int32_t bx, int32_t by) {
    const uint8_t rep = m_reps[c][Index(bx, by)];
    const int32_t sc = 8 * bx + (rep & 15);
    const int32_t sr = 8 * by + (rep >> 4);
    m_window.SetBackward(false);
    const bool started = m_window.StartInRectForClass(c, 8 * bx - 8, 8 * by - 8, 8 * bx + 16, 8 * by + 16, sc, sr);
    if (started) m_window.RunAll();
    for (int d = 0; d < 8; ++d) {
        const int32_t nx = bx + kEdgeStep[d][0];
        const int32_t ny = by + kEdgeStep[d][1];
        int16_t edge = -1;
        if (started && nx >= 0 && ny >= 0 && nx < m_bx && ny < m_by) {
            const uint8_t nrep = m_reps[c][Index(nx, ny)];
            const int32_t cost = m_window.GetCost(8 * nx + (nrep & 15), 8 * ny + (nrep >> 4));
            if (cost != kUnreached) edge = static_cast<int16_t>(std::min(cost / 128, 32767));
        }
        SetEdge(c, bx, by, d, edge);
    }
    m_window.Reset();
}

void CAIBlockGraph::UpdateBlocks(CAIMap& map, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1) {
    bx0 = std::max(bx0, 0);
    by0 = std::max(by0, 0);
    bx1 = std::min(bx1, m_bx);
    by1 = std::min(by1, m_by);
    m_window.Create(map, false);
    m_map = &map;
    for (int32_t by = by0; by < by1; ++by) {
        for (int32_t bx = bx0; bx < bx1; ++bx) {
            for (int c = 0; c < kMovementClasses; ++c) UpdateRepresentative(map, c, bx, by);
        }
    }
    for (int32_t by = by0; by < by1; ++by) {
        for (int32_t bx = bx0; bx < bx1; ++bx) {
            for (int c = 0; c < kMovementClasses; ++c) UpdateEdges(c, bx, by);
        }
    }
    FinishUpdate();
}

void CAIBlockGraph::FinishUpdate() {
    for (int c = 0; c < kMovementClasses; ++c) {
        for (int32_t y = 0; y < m_by; ++y) {
            for (int d : {1, 2, 3}) SetEdge(c, 0, y, d, -1);
            for (int d : {5, 6, 7}) SetEdge(c, m_bx - 1, y, d, -1);
        }
        for (int32_t x = 0; x < m_bx; ++x) {
            for (int d : {7, 0, 1}) SetEdge(c, x, 0, d, -1);
            for (int d : {3, 4, 5}) SetEdge(c, x, m_by - 1, d, -1);
        }
    }
    for (int32_t y = 0; y < m_by; ++y) {
        for (int32_t x = 0; x < m_bx; ++x) {
            for (int d = 0; d < 8; ++d) {
                const int32_t nx = x + kEdgeStep[d][0];
                const int32_t ny = y + kEdgeStep[d][1];
                if (nx < 0 || ny < 0 || nx >= m_bx || ny >= m_by) continue;
                const int o = (d + 4) % 8;
                for (int c = 0; c < kMovementClasses; ++c) {
                    const int16_t v = std::min(GetEdge(c, x, y, d), GetEdge(c, nx, ny, o));
                    SetEdge(c, x, y, d, v);
                    SetEdge(c, nx, ny, o, v);
                }
            }
        }
    }
    ComputeRegions();
}

void CAIBlockGraph::ComputeRegions() {
    m_queue.reserve(static_cast<size_t>(m_bx) * static_cast<size_t>(m_by));
    for (int c = 0; c < kMovementClasses; ++c) {
        std::vector<uint16_t>& regions = m_regions[c];
        std::fill(regions.begin(), regions.end(), 0);
        uint32_t counter = 1;
        for (int32_t y = 0; y < m_by; ++y) {
            for (int32_t x = 0; x < m_bx; ++x) {
                if (regions[Index(x, y)] != 0) continue;
                // More regions than 16 bits hold share the last number.
                const uint16_t id = static_cast<uint16_t>(std::min<uint32_t>(counter, 65535));
                regions[Index(x, y)] = id;
                m_queue.clear();
                m_queue.push_back(static_cast<int32_t>(Index(x, y)));
                for (size_t head = 0; head < m_queue.size(); ++head) {
                    const int32_t bx = m_queue[head] % m_bx;
                    const int32_t by = m_queue[head] / m_bx;
                    for (int d = 0; d < 8; ++d) {
                        if (GetEdge(c, bx, by, d) < 0) continue;
                        const int32_t nx = bx + kEdgeStep[d][0];
                        const int32_t ny = by + kEdgeStep[d][1];
                        if (nx < 0 || ny < 0 || nx >= m_bx || ny >= m_by) continue;
                        if (regions[Index(nx, ny)] != 0) continue;
                        regions[Index(nx, ny)] = id;
                        m_queue.push_back(static_cast<int32_t>(Index(nx, ny)));
                    }
                }
                ++counter;
            }
        }
    }
}

// --- Block searches ---------------------------------------------------------

void CAIBlockGraph::SBlockSearch::Clear() {
    for (int32_t i : touched) {
        const size_t n = static_cast<size_t>(i);
        cost[n] = kUnreached;
        settled[n] = 0;
        back[n] = 0;
    }
    touched.clear();
    // Nothing listed since the last clearing: every list is empty.
    if (entryCount > 0) {
        for (size_t w = 0; w < full.size(); ++w) {
            for (uint64_t bits = full[w]; bits != 0; bits &= bits - 1) {
                slots[w * 64 + static_cast<size_t>(std::countr_zero(bits))] = -1;
            }
            full[w] = 0;
        }
    }
    entryCount = 0;
    at = 0;
    seedCount = 0;
    next = -1;
}

void CAIBlockGraph::ResetSearches() {
    const size_t n = static_cast<size_t>(m_bx) * static_cast<size_t>(m_by);
    for (SBlockSearch& s : m_search) {
        if (s.cost.size() != n) {
            s.cost.assign(n, kUnreached);
            s.settled.assign(n, 0);
            s.back.assign(n, 0);
            s.touched.clear();
            s.touched.reserve(n);
            // A block is listed at most once by each of its eight neighbours
            // and once as a seed.
            s.entries.resize(9 * n);
        }
        if (s.slots.empty()) {
            s.slots.assign(kRingSlots, -1);
            s.full.assign(kRingSlots / 64, 0);
        }
        s.Clear();
    }
}

// Lists the block at a cost within the ring (at most at + kRingSlots - 1).
inline void CAIBlockGraph::Push(SBlockSearch& s, int32_t node, int64_t cost) {
    const size_t slot = static_cast<size_t>(cost) & (kRingSlots - 1);
    const int32_t k = s.entryCount++;
    s.entries[static_cast<size_t>(k)] = {node * 8 + (m_columnOf[static_cast<size_t>(node)] & 7), s.slots[slot]};
    s.slots[slot] = k;
    s.full[slot >> 6] |= uint64_t{1} << (slot & 63);
}

// Takes the next block to settle off its list into s.next (-1 when none waits).
inline void CAIBlockGraph::PickNext(SBlockSearch& s) {
    for (;;) {
        // The cheapest listed cost: the first slot with a list from at on,
        // round the ring once.
        int64_t found = -1;
        int64_t at = s.at;
        // (Before the first block is listed there is nothing to look for.)
        for (int32_t words = s.entryCount > 0 ? 0 : kRingSlots; words <= kRingSlots / 64; ++words) {
            const size_t slot = static_cast<size_t>(at) & (kRingSlots - 1);
            const uint64_t bits = s.full[slot >> 6] >> (slot & 63);
            if (bits != 0) {
                found = at + std::countr_zero(bits);
                break;
            }
            at += 64 - static_cast<int64_t>(slot & 63);
        }
        // Seeds come into the ring, in the order they were made, once their
        // cost lies within it: before any expansion could list a block at
        // that cost (no edge spans the ring), so that such blocks go before
        // them in their list as later ones.
        if (s.seedCount > 0) {
            int64_t least = found;
            for (int i = 0; i < s.seedCount; ++i) {
                if (least < 0 || s.seeds[i].cost < least) least = s.seeds[i].cost;
            }
            int kept = 0;
            for (int i = 0; i < s.seedCount; ++i) {
                if (s.seeds[i].cost - least < kRingSlots) {
                    Push(s, s.seeds[i].block, s.seeds[i].cost);
                } else {
                    s.seeds[kept++] = s.seeds[i];
                }
            }
            s.seedCount = kept;
            found = least;
        }
        if (found < 0) {
            s.next = -1;
            return;
        }
        s.at = found;
        // The list's block of the lowest column mod 8, the first of those
        // (the latest listed); entries of costs since lowered are dropped on
        // the way. A block is listed once per cost it takes (its cost only
        // falls, and seeds are distinct blocks), so a settled block's other
        // entries are all of costs it no longer has.
        const size_t slot = static_cast<size_t>(found) & (kRingSlots - 1);
        int32_t* link = &s.slots[slot];
        int32_t* best = nullptr;
        int bestColumn = 8;
        for (int32_t k = *link; k >= 0; k = *link) {
            const SRingEntry& e = s.entries[static_cast<size_t>(k)];
            const size_t node = static_cast<size_t>(e.item >> 3);
            if (s.cost[node] != found) {
                *link = e.next;
                continue;
            }
            if ((e.item & 7) < bestColumn) {
                bestColumn = e.item & 7;
                best = link;
            }
            link = &s.entries[static_cast<size_t>(k)].next;
        }
        int32_t chosen = -1;
        if (best != nullptr) {
            const SRingEntry& e = s.entries[static_cast<size_t>(*best)];
            chosen = e.item >> 3;
            *best = e.next;
        }
        if (s.slots[slot] < 0) s.full[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
        if (chosen >= 0) {
            s.next = chosen;
            return;
        }
    }
}

inline void CAIBlockGraph::ExpandSide(SBlockSearch& s, int c) {
    if (s.next < 0) return;
    const int32_t node = s.next;
    s.settled[static_cast<size_t>(node)] = 1;
    int32_t* const costs = s.cost.data();
    const int32_t cost = costs[node];
    const int32_t bx = m_columnOf[static_cast<size_t>(node)];
    const int32_t by = m_rowOf[static_cast<size_t>(node)];
    const int16_t* const edges = &m_edges[c][static_cast<size_t>(node) * 8];
    // A block reached for less is either new (unreached, so untouched) or
    // waiting: no settled block costs more than this one.
    const auto reach = [&](int d, int32_t ni) {
        if (costs[ni] == kUnreached) s.touched.push_back(ni);
        costs[ni] = cost + edges[d];
        s.back[static_cast<size_t>(ni)] = static_cast<uint8_t>((d + 4) % 8 + 1);
        Push(s, ni, static_cast<int64_t>(cost) + edges[d]);
    };
    if (bx > 0 && by > 0 && bx < m_bx - 1 && by < m_by - 1) {
        // Inside the graph every neighbour exists. Which of them this block
        // reaches for less is found without a branch each (the outcomes
        // follow no pattern), and only those are walked, in direction order;
        // the neighbours are distinct, so a reached one changes no other's
        // test.
        unsigned better = 0;
        for (int d = 0; d < 8; ++d) {
            const int32_t e = edges[d];
            const int32_t old = costs[node + kEdgeStep[d][1] * m_bx + kEdgeStep[d][0]];
            better |= static_cast<unsigned>((e >= 0) & (cost + e < old)) << d;
        }
        for (; better != 0; better &= better - 1) {
            const int d = std::countr_zero(better);
            reach(d, node + kEdgeStep[d][1] * m_bx + kEdgeStep[d][0]);
        }
    } else {
        // A graph from a stream may lack the border: blocks on the graph's
        // edge check that a neighbour lies inside it.
        for (int d = 0; d < 8; ++d) {
            const int16_t e = edges[d];
            if (e < 0) continue;
            const int32_t nx = bx + kEdgeStep[d][0];
            const int32_t ny = by + kEdgeStep[d][1];
            if (nx < 0 || ny < 0 || nx >= m_bx || ny >= m_by) continue;
            const int32_t ni = node + kEdgeStep[d][1] * m_bx + kEdgeStep[d][0];
            const int32_t old = costs[ni];
            if (cost >= old || cost + e >= old) continue;
            reach(d, ni);
        }
    }
    PickNext(s);
}

inline void CAIBlockGraph::FloodPush(uint64_t key) { KeyHeapPush(m_floodHeap.data(), m_floodHeapSize, key); }

inline uint64_t CAIBlockGraph::FloodPop() {
    const uint64_t top = m_floodHeap[1];
    KeyHeapRemoveTop(m_floodHeap.data(), m_floodHeapSize);
    return top;
}

namespace {

// The flood's cells before a flood inside the map: unreached, closed on the ring.
struct SFreshFloodCosts {
    static constexpr int kSide = 27;
    int32_t at[kSide * kSide];
    constexpr SFreshFloodCosts() : at() {
        for (int i = 0; i < kSide * kSide; ++i) {
            const int k = i % kSide;
            const int r = i / kSide;
            at[i] = k == 0 || r == 0 || k == kSide - 1 || r == kSide - 1 ? -1 : kUnreached;
        }
    }
};
constexpr SFreshFloodCosts kFreshFloodCosts;

// The column and row of each of the flood's cells.
struct SFloodPlaces {
    static constexpr int kSide = 27;
    uint8_t column[kSide * kSide];
    uint8_t row[kSide * kSide];
    constexpr SFloodPlaces() : column(), row() {
        for (int i = 0; i < kSide * kSide; ++i) {
            column[i] = static_cast<uint8_t>(i % kSide);
            row[i] = static_cast<uint8_t>(i / kSide);
        }
    }
};
constexpr SFloodPlaces kFloodPlaces;

} // namespace

int CAIBlockGraph::PrepareFlood(int c, int start, bool whole) {
    const CAIMap& map = *m_map;
    int32_t* const cost = m_floodCost.data();
    static_assert(SFreshFloodCosts::kSide == kFloodSide && SFloodPlaces::kSide == kFloodSide);
    std::copy_n(kFreshFloodCosts.at, kFloodCells, cost);
    const bool inside = m_floodColumn >= 0 && m_floodRow >= 0 && m_floodColumn + kFloodSide - 2 <= map.GetWidth() &&
                        m_floodRow + kFloodSide - 2 <= map.GetHeight();
    if (!inside) {
        // Tiles off the map are closed.
        for (int r = 1; r < kFloodSide - 1; ++r) {
            for (int k = 1; k < kFloodSide - 1; ++k) {
                if (!map.InMap(m_floodColumn + k - 1, m_floodRow + r - 1)) cost[r * kFloodSide + k] = -1;
            }
        }
    }
    std::fill_n(m_floodSettled.data(), kFloodCells, uint8_t{0});
    cost[start] = 0;
    if (whole) return -1;
    // The representatives to settle before a partial flood may stop.
    int remaining = 0;
    const int32_t bx = (m_floodColumn + 8) / 8;
    const int32_t by = (m_floodRow + 8) / 8;
    for (int32_t y = by - 1; y <= by + 1; ++y) {
        for (int32_t x = bx - 1; x <= bx + 1; ++x) {
            if (x < 0 || y < 0 || x >= m_bx || y >= m_by) continue;
            const uint8_t rep = m_reps[c][Index(x, y)];
            const int cell = FloodCell(8 * x + (rep & 15), 8 * y + (rep >> 4));
            if (cell >= 0 && cost[cell] == kUnreached) {
                m_floodSettled[static_cast<size_t>(cell)] = kFloodTarget;
                ++remaining;
            }
        }
    }
    return remaining;
}

bool CAIBlockGraph::Flood(int c, int32_t column, int32_t row, bool backward, bool whole) {
    if (m_map == nullptr || c < 0 || c >= kMovementClasses || !m_map->InMap(column, row)) return false;
    m_floodColumn = 8 * ClipX(column) - 8;
    m_floodRow = 8 * ClipY(row) - 8;
    const int start = FloodCell(column, row);
    if (start < 0) return false;
    // The rectangle's tiles mostly lie far from what the last search read:
    // its rows are asked for all at once, so that their loads overlap
    // instead of waiting one by one as the flood spreads.
    PrefetchTileRect(&m_map->Tile(0, 0), m_map->GetWidth(), std::max(m_floodColumn - 1, 0),
                     std::min(m_floodColumn + kFloodSide - 1, m_map->GetWidth()), std::max(m_floodRow - 1, 0),
                     std::min(m_floodRow + kFloodSide - 1, m_map->GetHeight()));
    const SCostProfile profile = SCostProfile::ForClass(c);
    int32_t lowest[2];
    const int32_t* const prices = m_map->GetStepPrices(profile.slopeLimitTable, profile.stepCost, lowest);
    // Buckets need every step to cost at least their width.
    if (prices != nullptr && std::min(lowest[0], lowest[1]) > 0) {
        const int remaining = PrepareFlood(c, start, whole);
        const bool done = backward ? RunFlood<true, true>(profile, prices, lowest, start, remaining)
                                   : RunFlood<false, true>(profile, prices, lowest, start, remaining);
        if (done) return true;
    }
    const int remaining = PrepareFlood(c, start, whole);
    if (backward) RunFlood<true, false>(profile, prices, lowest, start, remaining);
    else RunFlood<false, false>(profile, prices, lowest, start, remaining);
    return true;
}

// Settles cells in order of cost (with kBuckets, bucket by bucket) until
// none waits or, with remaining at 0 or more, that many target cells are
// settled. False when a step is too dear for the buckets (the flood is then
// left unfinished).
template <bool kBackward, bool kBuckets>
bool CAIBlockGraph::RunFlood(const SCostProfile& profile, const int32_t* prices, const int32_t (&lowest)[2],
                             int start, int remaining) {
    int32_t* const cost = m_floodCost.data();
    uint8_t* const settled = m_floodSettled.data();
    const int64_t width = m_map->GetWidth();
    const SAITile* const tiles = &m_map->Tile(0, 0);
    const int shift = profile.shift;
    // No step costs less than the lowest straight or diagonal price.
    const int32_t lowestStraight = std::max(lowest[0], 0);
    const int32_t lowestDiagonal = std::max(lowest[1], 0);
    constexpr uint64_t kCellMask = (uint64_t{1} << kFloodCellBits) - 1;
    // Buckets of width 1 << widthShift, at most the lowest price.
    const int widthShift =
        kBuckets ? std::bit_width(static_cast<uint32_t>(std::min(lowestStraight, lowestDiagonal))) - 1 : 0;
    SFloodEntry* const entries = m_floodEntries.data();
    int32_t* const buckets = m_floodBuckets.data();
    int32_t entryCount = 0;
    int32_t waiting = 0;
    int64_t bucket = 0;  // the bucket taken next, counted from cost 0
    bool tooDear = false;
    // The map index of the tile of each row's cell 0 (off the map for some
    // rows; only the indices of tiles on the map are used).
    int64_t rowStart[kFloodSide];
    for (int r = 0; r < kFloodSide; ++r) {
        rowStart[r] = static_cast<int64_t>(m_floodRow + r - 1) * width + m_floodColumn - 1;
    }
    const auto push = [&](int32_t reached, int cell) {
        if constexpr (kBuckets) {
            const int64_t b = reached >> widthShift;
            if (b - bucket >= kFloodBuckets) {
                tooDear = true;
                return;
            }
            int32_t& head = buckets[b & (kFloodBuckets - 1)];
            entries[entryCount] = {reached, cell, head};
            head = entryCount++;
            ++waiting;
        } else {
            FloodPush(static_cast<uint64_t>(reached) << kFloodCellBits | static_cast<uint64_t>(cell));
        }
    };
    if constexpr (kBuckets) {
        std::fill_n(buckets, kFloodBuckets, -1);
    } else {
        m_floodHeapSize = 0;
        m_floodHeap[0] = 0;
    }
    push(0, start);
    while ((kBuckets ? waiting > 0 : m_floodHeapSize > 0) && remaining != 0) {
        int cell;
        int32_t base;
        if constexpr (kBuckets) {
            while (buckets[bucket & (kFloodBuckets - 1)] < 0) ++bucket;
            int32_t& head = buckets[bucket & (kFloodBuckets - 1)];
            const SFloodEntry& entry = entries[head];
            head = entry.next;
            --waiting;
            cell = entry.cell;
            base = entry.cost;
        } else {
            const uint64_t key = FloodPop();
            cell = static_cast<int>(key & kCellMask);
            base = static_cast<int32_t>(key >> kFloodCellBits);
        }
        // An entry made before the cell's cost last fell.
        if (base != cost[cell]) continue;
        if (settled[cell] == kFloodTarget) --remaining;
        settled[cell] = 1;
        if (prices == nullptr) continue;
        const SAITile* const from = tiles + (rowStart[kFloodPlaces.row[cell]] + kFloodPlaces.column[cell]);
        const int32_t fromHeight = from->height;
        const uint32_t fromValue = (from->passability >> shift) & 15u;
        // Backward, every step is priced by the tile it leaves.
        if (kBackward && profile.stepCost[fromValue] < 0) continue;
        const int64_t reachedStraight = static_cast<int64_t>(base) + lowestStraight;
        const int64_t reachedDiagonal = static_cast<int64_t>(base) + lowestDiagonal;
        const auto relax = [&]<int kDx, int kDy>() {
            constexpr bool kDiagonal = kDx != 0 && kDy != 0;
            const int n = cell + kDy * kFloodSide + kDx;
            const int32_t old = cost[n];
            // Closed (-1), or reached for no more than this step could give.
            if (old <= (kDiagonal ? reachedDiagonal : reachedStraight)) return;
            const SAITile& to = from[kDy * width + kDx];
            const int32_t rise = kBackward ? fromHeight - to.height : to.height - fromHeight;
            if (static_cast<uint32_t>(rise + CAIMap::kSlopeTableRange) > 2u * CAIMap::kSlopeTableRange) return;
            const uint32_t value = kBackward ? fromValue : (to.passability >> shift) & 15u;
            const int32_t price =
                prices[rise * CAIMap::kStepPriceRow + (kDiagonal ? 16 : 0) + static_cast<int32_t>(value)];
            if (price < 0) return;
            const int64_t reached = static_cast<int64_t>(base) + price;
            if (reached < old) {
                cost[n] = static_cast<int32_t>(reached);
                push(static_cast<int32_t>(reached), n);
            }
        };
        relax.template operator()<-1, 1>();
        relax.template operator()<0, 1>();
        relax.template operator()<1, 1>();
        relax.template operator()<1, 0>();
        relax.template operator()<-1, 0>();
        relax.template operator()<-1, -1>();
        relax.template operator()<0, -1>();
        relax.template operator()<1, -1>();
        if (kBuckets && tooDear) return false;
    }
    return true;
}

void CAIBlockGraph::GatherReached(int c, int32_t bx, int32_t by) {
    for (int32_t y = by - 1; y <= by + 1; ++y) {
        for (int32_t x = bx - 1; x <= bx + 1; ++x) {
            if (x < 0 || y < 0 || x >= m_bx || y >= m_by) continue;
            const uint8_t rep = m_reps[c][Index(x, y)];
            const int cell = FloodCell(8 * x + (rep & 15), 8 * y + (rep >> 4));
            if (cell >= 0 && m_floodSettled[static_cast<size_t>(cell)] == 1) {
                m_reached.push_back({static_cast<int32_t>(Index(x, y)), m_floodCost[static_cast<size_t>(cell)]});
            }
        }
    }
}

void CAIBlockGraph::KeepFlood(int c, int32_t column, int32_t row, bool backward) {
    if (!m_holdFloods) return;
    SFlood& f = m_floods[backward ? 1 : 0];
    f.valid = true;
    f.c = c;
    f.column = column;
    f.row = row;
    f.count = static_cast<int>(m_reached.size());
    std::copy(m_reached.begin(), m_reached.end(), f.reached);
}

void CAIBlockGraph::CollectReachable(int c, int32_t column, int32_t row, bool backward) {
    m_reached.clear();
    const SFlood& kept = m_floods[backward ? 1 : 0];
    if (m_holdFloods && kept.valid && kept.c == c && kept.column == column && kept.row == row) {
        m_reached.assign(kept.reached, kept.reached + kept.count);
        return;
    }
    // Only the representatives' costs are read, and a settled cost is final.
    if (Flood(c, column, row, backward, false)) GatherReached(c, ClipX(column), ClipY(row));
    KeepFlood(c, column, row, backward);
}

void CAIBlockGraph::TraceSide(const SBlockSearch& s, int32_t meet, std::vector<uint32_t>& out) const {
    out.clear();
    int32_t node = meet;
    for (size_t guard = 0; guard <= s.cost.size(); ++guard) {
        const int32_t bx = node % m_bx;
        const int32_t by = node / m_bx;
        out.push_back(static_cast<uint32_t>(bx) | (static_cast<uint32_t>(by) << 16));
        const int32_t back = s.back[static_cast<size_t>(node)];
        if (back == 0) break;
        const int32_t nx = bx + kEdgeStep[back - 1][0];
        const int32_t ny = by + kEdgeStep[back - 1][1];
        if (nx < 0 || ny < 0 || nx >= m_bx || ny >= m_by) break;
        node = static_cast<int32_t>(Index(nx, ny));
    }
}

bool CAIBlockGraph::FindRoute(int c, int32_t sc, int32_t sr, int32_t gc, int32_t gr, std::vector<uint32_t>& route,
                              const std::vector<std::pair<int32_t, int32_t>>& excluded) {
    route.clear();
    if (c < 0 || c >= kMovementClasses) return false;
    ResetSearches();
    for (SBlockSearch& s : m_search) {
        for (const auto& [x, y] : excluded) {
            if (x < 0 || y < 0 || x >= m_bx || y >= m_by) continue;
            const int32_t i = static_cast<int32_t>(Index(x, y));
            if (s.cost[static_cast<size_t>(i)] == kUnreached) {
                s.cost[static_cast<size_t>(i)] = -1;
                s.touched.push_back(i);
            }
        }
    }
    bool ok = true;
    for (int side = 0; side < 2 && ok; ++side) {
        SBlockSearch& s = m_search[side];
        CollectReachable(c, side == 0 ? sc : gc, side == 0 ? sr : gr, side == 1);
        bool seeded = false;
        for (const SReached& r : m_reached) {
            int32_t& cost = s.cost[static_cast<size_t>(r.block)];
            if (cost < r.cost / 128) continue;
            if (cost == kUnreached) s.touched.push_back(r.block);
            cost = r.cost / 128;
            s.seeds[s.seedCount++] = {r.block, cost};
            seeded = true;
        }
        PickNext(s);
        ok = seeded;
    }
    int32_t meet = -1;
    while (ok && meet < 0) {
        ExpandSide(m_search[0], c);
        ExpandSide(m_search[1], c);
        // A settled block has a cost reached through the graph: neither
        // excluded nor unreached.
        const int32_t a = m_search[0].next;
        if (a < 0 || m_search[0].cost[static_cast<size_t>(a)] == kUnreached) {
            ok = false;
            break;
        }
        if (m_search[1].settled[static_cast<size_t>(a)]) {
            meet = a;
            break;
        }
        const int32_t b = m_search[1].next;
        if (b < 0 || m_search[1].cost[static_cast<size_t>(b)] == kUnreached) {
            ok = false;
            break;
        }
        if (m_search[0].settled[static_cast<size_t>(b)]) meet = b;
    }
    if (ok) {
        TraceSide(m_search[0], meet, m_trace);
        for (auto it = m_trace.rbegin(); it != m_trace.rend(); ++it) route.push_back(*it);
        TraceSide(m_search[1], meet, m_trace);
        for (uint32_t entry : m_trace) {
            if (!route.empty() && route.back() == entry) continue;
            route.push_back(entry);
        }
    }
    // Every node that was touched goes back to unreached.
    for (SBlockSearch& s : m_search) s.Clear();
    return ok;
}

uint16_t CAIBlockGraph::GetRegion(int c, int32_t column, int32_t row) {
    if (c < 0 || c >= kMovementClasses) return 0;
    CollectReachable(c, column, row, false);
    uint16_t best = 0;
    int bestCount = 0;
    for (size_t i = 0; i < m_reached.size(); ++i) {
        const uint16_t region = m_regions[c][static_cast<size_t>(m_reached[i].block)];
        int count = 0;
        for (const SReached& r : m_reached) count += m_regions[c][static_cast<size_t>(r.block)] == region ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            best = region;
        }
    }
    return best;
}

bool CAIBlockGraph::IsConnectedToRegion(int c, int32_t column, int32_t row, uint16_t region, CPathMarks& marks) {
    if (c < 0 || c >= kMovementClasses) return false;
    const int32_t bx = ClipX(column);
    const int32_t by = ClipY(row);
    bool any = false;
    for (int32_t y = by - 1; y <= by + 1 && !any; ++y) {
        for (int32_t x = bx - 1; x <= bx + 1 && !any; ++x) {
            if (x >= 0 && y >= 0 && x < m_bx && y < m_by && m_regions[c][Index(x, y)] == region) any = true;
        }
    }
    if (!any) {
        for (int32_t r = 8 * by; r < 8 * by + 8; ++r) {
            for (int32_t col = 8 * bx; col < 8 * bx + 8; ++col) {
                if (marks.InMap(col, r)) marks.At(col, r) = 2;
            }
        }
        return false;
    }
    bool result = false;
    m_reached.clear();
    // The whole flood, whatever the answer: the marks outlive the search (a
    // route that then fails or runs too long clears none of them) and a later
    // goal tile search reads them outside the box it clears, taking a 1 as
    // connected, so they must hold all the tile reaches.
    if (Flood(c, column, row, true, true)) {
        for (int32_t y = by - 1; y <= by + 1; ++y) {
            for (int32_t x = bx - 1; x <= bx + 1; ++x) {
                if (x < 0 || y < 0 || x >= m_bx || y >= m_by || m_regions[c][Index(x, y)] != region) continue;
                const uint8_t rep = m_reps[c][Index(x, y)];
                const int cell = FloodCell(8 * x + (rep & 15), 8 * y + (rep >> 4));
                if (cell >= 0 && m_floodSettled[static_cast<size_t>(cell)] == 1) result = true;
            }
        }
        // The rectangle clipped to the map, walked by flood cell and mark row.
        const uint8_t mark = result ? 1 : 2;
        const int32_t c0 = std::max(8 * bx - 8, 0);
        const int32_t c1 = std::min(8 * bx + 16, marks.GetWidth());
        const int32_t r0 = std::max(8 * by - 8, 0);
        const int32_t r1 = std::min(8 * by + 16, marks.GetHeight());
        const uint8_t* const settled = m_floodSettled.data();
        for (int32_t r = r0; r < r1 && c0 < c1; ++r) {
            uint8_t* const line = &marks.At(0, r);
            const int place = (r - m_floodRow + 1) * kFloodSide - m_floodColumn + 1;
            for (int32_t col = c0; col < c1; ++col) {
                if (settled[place + col]) line[col] = mark;
            }
        }
        if (m_holdFloods) GatherReached(c, bx, by);
    }
    // The same flood as the one the route search makes toward this tile.
    KeepFlood(c, column, row, true);
    return result;
}
