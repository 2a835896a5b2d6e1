#include "ai/window_search.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ai/ai_map.h"

const SDirection kCodeMove[9] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

int CodeOfOffset(int dx, int dy) {
    static constexpr int kCodes[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return 0;
    return kCodes[3 * dy + dx + 4];
}

SCostProfile SCostProfile::ForClass(int movementClass) {
    SCostProfile p;
    const int c = std::clamp(movementClass, 0, kMovementClasses - 1);
    for (int v = 0; v < 16; ++v) p.stepCost[v] = CAIMap::GetStepCost(v);
    p.slopeLimitTable = c == 0;
    p.shift = 4 * c;
    return p;
}

SCostProfile SCostProfile::ForUnit(const IAIMapObject& unit, bool inWater, float moveSpeed, float turnRate) {
    SCostProfile p = ForClass(unit.GetMovementClass());
    if (inWater) {
        for (int v = 0; v < 16; ++v) p.stepCost[v] = CAIMap::GetUniformCost(v);
    }
    p.turnRate = turnRate;
    p.moveSpeed = moveSpeed;
    return p;
}

int32_t SCostProfile::Slope(const CAIMap& map, int32_t d) const {
    // Differences beyond the tables (floors can raise a tile past them) are
    // steps that cannot be taken.
    return slopeLimitTable ? map.GetSlopeLimit(d) : map.GetSlopeCost(d);
}

void CPathMarks::Clear(int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, m_width);
    r1 = std::min(r1, m_height);
    if (c0 >= c1) return;
    for (int32_t r = r0; r < r1; ++r) std::fill_n(&At(c0, r), c1 - c0, uint8_t{0});
}

namespace {

constexpr int kCellCount = kWindowCells * kWindowCells;

// A fresh window's costs: unreached inside, unenterable on the outer ring.
struct SFreshCosts {
    int32_t at[kCellCount];
    constexpr SFreshCosts() : at() {
        for (int i = 0; i < kCellCount; ++i) {
            const int c = i % kWindowCells;
            const int r = i / kWindowCells;
            const bool ring = c == 0 || r == 0 || c == kWindowCells - 1 || r == kWindowCells - 1;
            at[i] = ring ? -1 : kUnreached;
        }
    }
};
constexpr SFreshCosts kFreshCosts;

// The window column and row of each cell.
struct SCellPlace {
    uint8_t column;
    uint8_t row;
};
struct SCellPlaces {
    SCellPlace at[kCellCount];
    constexpr SCellPlaces() : at() {
        for (int i = 0; i < kCellCount; ++i) {
            at[i] = {static_cast<uint8_t>(i % kWindowCells), static_cast<uint8_t>(i / kWindowCells)};
        }
    }
};
constexpr SCellPlaces kCellPlaces;

// Window columns 1 to 32 of one row as bit masks, bit k for column k + 1.
struct SRowCosts {
    uint32_t changed;  // the cost is not kUnreached
    uint32_t reached;  // the cost is neither kUnreached nor negative (unenterable)
    uint32_t atLeast;  // the cost is at least the bound (when asked for)
};

// The 32 costs from column 1 of a row (cost points at it).
SRowCosts ReadRowCosts(const int32_t* cost, int32_t bound, bool withBound) {
#if defined(__SSE2__)
    const __m128i unreached = _mm_set1_epi32(kUnreached);
    const __m128i negative = _mm_set1_epi32(-1);
    const __m128i below = _mm_set1_epi32(bound - 1);
    // Four lanes of 32-bit comparison results packed into one byte each, 16
    // cells to a move mask.
    const auto mask = [&](auto compare) {
        uint32_t bits = 0;
        for (int half = 0; half < 2; ++half) {
            const __m128i* const v = reinterpret_cast<const __m128i*>(cost + 16 * half);
            const __m128i a = _mm_packs_epi32(compare(_mm_loadu_si128(v)), compare(_mm_loadu_si128(v + 1)));
            const __m128i b = _mm_packs_epi32(compare(_mm_loadu_si128(v + 2)), compare(_mm_loadu_si128(v + 3)));
            bits |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << (16 * half);
        }
        return bits;
    };
    SRowCosts row;
    row.changed = ~mask([&](__m128i c) { return _mm_cmpeq_epi32(c, unreached); });
    row.reached = row.changed & mask([&](__m128i c) { return _mm_cmpgt_epi32(c, negative); });
    row.atLeast = withBound ? mask([&](__m128i c) { return _mm_cmpgt_epi32(c, below); }) : 0;
    return row;
#else
    SRowCosts row{0, 0, 0};
    for (int k = 0; k < 32; ++k) {
        const uint32_t bit = 1u << k;
        if (cost[k] != kUnreached) row.changed |= bit;
        if (cost[k] != kUnreached && cost[k] >= 0) row.reached |= bit;
        if (withBound && cost[k] >= bound) row.atLeast |= bit;
    }
    return row;
#endif
}

// The reached cells among the 32 from column 1 of a row (cost points at it),
// bit k for column k + 1: their cost is neither kUnreached nor negative
// (unenterable).
uint32_t RowReached(const int32_t* cost) {
#if defined(__SSE2__)
    // Plus one (wrapping), kUnreached becomes the smallest number and -1
    // becomes 0, while every reached cost stays above 0.
    const __m128i one = _mm_set1_epi32(1);
    const __m128i zero = _mm_setzero_si128();
    const auto reached = [&](const __m128i* v) { return _mm_cmpgt_epi32(_mm_add_epi32(_mm_loadu_si128(v), one), zero); };
    uint32_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        const __m128i* const v = reinterpret_cast<const __m128i*>(cost + 16 * half);
        const __m128i a = _mm_packs_epi32(reached(v), reached(v + 1));
        const __m128i b = _mm_packs_epi32(reached(v + 2), reached(v + 3));
        bits |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << (16 * half);
    }
    return bits;
#else
    uint32_t bits = 0;
    for (int k = 0; k < 32; ++k) {
        if (cost[k] != kUnreached && cost[k] >= 0) bits |= 1u << k;
    }
    return bits;
#endif
}

// Which of the 32 cells from column 1 of a row (flags points at it) have
// the flag set, bit k for column k + 1.
uint32_t RowFlagged(const uint8_t* flags, uint8_t flag) {
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi8(static_cast<char>(flag));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, f), f))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(hi, f), f))) << 16;
#else
    uint32_t bits = 0;
    for (int k = 0; k < 32; ++k) {
        if (flags[k] & flag) bits |= 1u << k;
    }
    return bits;
#endif
}

} // namespace

void CPathWindow::FreshCells(int32_t* cost, uint8_t* code, uint8_t* flags) {
    std::copy_n(kFreshCosts.at, kCells, cost);
    std::fill_n(code, kCells, uint8_t{0});
    std::fill_n(flags, kCells, uint8_t{0});
}

void CPathWindow::Create(CAIMap& map, bool backward) {
    m_map = &map;
    m_backward = backward;
    if (!m_costStore) {
        m_costStore = std::make_unique<int32_t[]>(2 * kCells);
        m_byteStore = std::make_unique<uint8_t[]>(4 * kCells);
        m_openSeq = std::make_unique<uint32_t[]>(kCells);
        m_heap = std::make_unique<uint64_t[]>(kHeapPlaces);
        m_changedList = std::make_unique<int16_t[]>(kCells);
    }
    m_cost = m_costStore.get();
    m_spareCost = m_cost + kCells;
    m_code = m_byteStore.get();
    m_flags = m_code + kCells;
    m_spareCode = m_flags + kCells;
    m_spareFlags = m_spareCode + kCells;
    m_changed = m_changedList.get();
    m_changedCount = 0;
    FreshCells(m_cost, m_code, m_flags);
    FreshCells(m_spareCost, m_spareCode, m_spareFlags);
    std::fill_n(m_openSeq.get(), kCells, 0u);
    m_heapSize = 0;
    ClearOpen();
    m_current = -1;
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

bool CPathWindow::Place(int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    if (m_map == nullptr || !m_map->InMap(sc, sr) || !m_map->InMap(gc, gr)) return false;
    if (std::abs(sc - gc) >= 32 || std::abs(sr - gr) >= 32) return false;
    m_originColumn = std::min((sc + gc) / 2 - 16, std::min(sc, gc) - 1);
    m_originRow = std::min((sr + gr) / 2 - 16, std::min(sr, gr) - 1);
    return true;
}

void CPathWindow::PrepareTiles() {
    m_tiles = &m_map->Tile(0, 0);
    m_mapWidth = m_map->GetWidth();
    m_tileOrigin = static_cast<int64_t>(m_originRow) * m_mapWidth + m_originColumn;
    m_inside = m_originColumn >= 0 && m_originRow >= 0 && m_originColumn + kWindowCells <= m_mapWidth &&
               m_originRow + kWindowCells <= m_map->GetHeight();
    int32_t lowest[2];
    m_prices = m_map->GetStepPrices(m_profile.slopeLimitTable, m_profile.stepCost, lowest);
    m_lowestPrice[0] = std::max(lowest[0], 0);
    m_lowestPrice[1] = std::max(lowest[1], 0);
}

bool CPathWindow::Start(const IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, bool inWater) {
    return StartWith(SCostProfile::ForUnit(unit, inWater), unit.GetMovementClass(), CAIMap::GetUnitClearance(unit),
                     sc, sr, gc, gr);
}

bool CPathWindow::StartForClass(int movementClass, int32_t sc, int32_t sr, int32_t gc, int32_t gr) {
    return StartWith(SCostProfile::ForClass(movementClass), movementClass, CAIMap::GetClassClearance(movementClass),
                     sc, sr, gc, gr);
}

// The start cell costs 0, is settled and current; the open set is emptied.
void CPathWindow::BeginStart(int32_t sc, int32_t sr) {
    // Cells left open by a search that was not reset leave the open set.
    ClearOpen();
    PrepareTiles();
    const int start = IndexAt(sc, sr);
    if (m_cost[start] == kUnreached) NoteChanged(start);
    m_cost[start] = 0;
    m_code[start] = 0;
    m_flags[start] |= kSettled;
    m_current = start;
    m_active = true;
}

bool CPathWindow::StartWith(const SCostProfile& profile, int movementClass, int32_t clearance, int32_t sc,
                            int32_t sr, int32_t gc, int32_t gr) {
    if (m_cost == nullptr || !Place(sc, sr, gc, gr)) return false;
    m_profile = profile;
    m_class = movementClass;
    m_clearance = std::clamp(clearance, 0, 255);
    BeginStart(sc, sr);
    if (!m_backward) PrefetchTiles();
    return true;
}

// Asks for the interior's tiles ahead of a search: a search starts anywhere
// on the map, its tiles are seldom in the cache, and it reads them in an
// order the processor cannot foresee. A backward window is placed like the
// forward one it meets, whose start asked for the same tiles.
void CPathWindow::PrefetchTiles() const {
    int c0, c1, r0, r1;
    InteriorInMap(c0, c1, r0, r1);
    PrefetchTileRect(m_tiles, m_mapWidth, m_originColumn + c0, m_originColumn + c1, m_originRow + r0, m_originRow + r1);
}

bool CPathWindow::StartInRectForClass(int movementClass, int32_t c0, int32_t r0, int32_t c1, int32_t r1,
                                      int32_t sc, int32_t sr) {
    if (m_cost == nullptr || m_map == nullptr) return false;
    const int32_t width = std::abs(c1 - c0);
    const int32_t height = std::abs(r1 - r0);
    if (width + 4 > 32 || height + 4 > 32) return false;
    const int32_t left = std::min(c0, c1);
    const int32_t top = std::min(r0, r1);
    if (sc < left || sc > left + width || sr < top || sr > top + height) return false;
    if (!m_map->InMap(sc, sr)) return false;
    m_originColumn = left - 1;
    m_originRow = top - 1;
    // Fence the rectangle: the row and column just past it are closed.
    const auto fence = [&](int index) {
        if (m_cost[index] == kUnreached) NoteChanged(index);
        m_cost[index] = kBlocked;
    };
    for (int c = 1; c <= width + 1; ++c) fence((height + 2) * kWindowCells + c);
    for (int r = 1; r <= height + 2; ++r) fence(r * kWindowCells + width + 2);
    m_profile = SCostProfile::ForClass(movementClass);
    m_class = movementClass;
    m_clearance = CAIMap::GetClassClearance(movementClass);
    BeginStart(sc, sr);
    return true;
}


// Empties the open set; the sequence numbers start again above those that
// Continue gives by cell index.
void CPathWindow::ClearOpen() {
    for (int i = 1; i <= m_heapSize; ++i) m_openSeq[m_heap[i] & ((1u << kIndexBits) - 1)] = 0;
    m_heapSize = 0;
    m_heap[0] = 0;
    m_heap[1] = ~uint64_t{0};
    m_nextSeq = kCells + 1;
}

// The last key mostly belongs near the bottom: the hole left by the top goes
// down along the smaller children to a leaf and the last key rises from there.
void CPathWindow::HeapPop() { KeyHeapRemoveTop(m_heap.get(), m_heapSize); }

int32_t CPathWindow::StepCost(int32_t fc, int32_t fr, int32_t tc, int32_t tr, int32_t weight) const {
    if (!m_map->InMap(fc, fr) || !m_map->InMap(tc, tr)) return -1;
    const SAITile& from = m_map->Tile(fc, fr);
    const SAITile& to = m_map->Tile(tc, tr);
    if (!(to.occupancy <= m_clearance || to.occupancy < from.occupancy)) return -1;
    int32_t c;
    int32_t s;
    if (!m_backward) {
        c = m_profile.Cost(to.passability);
        s = m_profile.Slope(*m_map, static_cast<int32_t>(to.height) - static_cast<int32_t>(from.height));
    } else {
        c = m_profile.Cost(from.passability);
        s = m_profile.Slope(*m_map, static_cast<int32_t>(from.height) - static_cast<int32_t>(to.height));
    }
    if (c < 0 || s < 0) return -1;
    const int64_t cost = (((static_cast<int64_t>(s) * c) >> 10) * weight) >> 10;
    return cost > kUnreached / 2 ? kUnreached / 2 : static_cast<int32_t>(cost);
}

// Relaxes the eight neighbours of the settled cell, in the order that decides
// between equal costs: the first relaxation that reaches a cost keeps it.
// The step prices are those of StepCost, looked up in the map's price table
// for the profile.
template <bool kBackward, bool kInside>
[[gnu::always_inline]] inline void CPathWindow::Relax(const SRelaxFrame& frame, int index, int32_t base) {
    const int wc = kCellPlaces.at[index].column;
    const int wr = kCellPlaces.at[index].row;
    // No step costs less than the profile's lowest straight or diagonal
    // price, so a cell already reached for at most the base plus that price
    // (settled and unenterable cells among them) is not reached for less
    // from here. No cost exceeds kUnreached, so the bounds are held to it
    // and compared in 32 bits.
    const int32_t reachedStraight =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(base) + frame.lowestPrice[0], kUnreached));
    const int32_t reachedDiagonal =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(base) + frame.lowestPrice[1], kUnreached));
    // Locals (the frame's fields among them), so that the stores into the
    // cells do not make the compiler reload them on every neighbour.
    int32_t* const costs = frame.costs;
    uint8_t* const codes = frame.codes;
    const int64_t width = frame.width;
    const SAITile* const from = frame.tiles + (frame.tileOrigin + static_cast<int64_t>(wr) * width + wc);
    const int32_t fromHeight = from->height;
    const int32_t fromOccupancy = from->occupancy;
    const int32_t clearance = frame.clearance;
    const int shift = frame.shift;
    const int32_t* const prices = frame.prices;
    if (prices == nullptr) return;
    // A backward window prices every step by the tile it leaves.
    const uint32_t fromValue = (from->passability >> shift) & 15u;
    const int32_t* const stepCosts = frame.stepCosts;
    if (kBackward && stepCosts[fromValue] < 0) return;
    const auto relax = [&]<int kCode, int kDx, int kDy>() {
        const int n = index + kDy * kWindowCells + kDx;
        const int32_t old = costs[n];
        if (old <= (kCode % 2 == 0 ? reachedDiagonal : reachedStraight)) return;
        if (!kInside && !m_map->InMap(m_originColumn + wc + kDx, m_originRow + wr + kDy)) return;
        const SAITile& to = from[kDy * width + kDx];
        const int32_t occupancy = to.occupancy;
        if (occupancy > clearance && occupancy >= fromOccupancy) return;
        const int32_t rise = kBackward ? fromHeight - to.height : to.height - fromHeight;
        if (static_cast<uint32_t>(rise + CAIMap::kSlopeTableRange) > 2u * CAIMap::kSlopeTableRange) return;
        const uint32_t value = kBackward ? fromValue : (to.passability >> shift) & 15u;
        const int32_t price = prices[rise * CAIMap::kStepPriceRow + (kCode % 2 == 0 ? 16 : 0) + static_cast<int32_t>(value)];
        if (price < 0) {
            // A tile that no step of the profile may enter is closed at the
            // first try, so that its other neighbours pass over it at once.
            if (!kBackward && old == kUnreached && stepCosts[value] < 0) {
                costs[n] = kBlocked;
                NoteChanged(n);
            }
            return;
        }
        const int64_t cost = static_cast<int64_t>(base) + price;
        if (cost < old) {
            if (old == kUnreached) NoteChanged(n);
            costs[n] = static_cast<int32_t>(cost);
            codes[n] = static_cast<uint8_t>(kCode);
            PushOpen(n, static_cast<int32_t>(cost), (wc + kDx) & 3);
        }
    };
    relax.template operator()<8, -1, 1>();
    relax.template operator()<1, 0, 1>();
    relax.template operator()<2, 1, 1>();
    relax.template operator()<3, 1, 0>();
    relax.template operator()<7, -1, 0>();
    relax.template operator()<6, -1, -1>();
    relax.template operator()<5, 0, -1>();
    relax.template operator()<4, 1, -1>();
}

template <bool kBackward, bool kInside>
[[gnu::noinline]] void CPathWindow::RelaxOne(int index, int32_t base) {
    Relax<kBackward, kInside>(RelaxFrame(), index, base);
}

void CPathWindow::Expand() {
    if (m_current < 0) return;
    ++m_expansions;
    const int index = m_current;
    m_flags[index] |= kSettled;
    const int32_t base = m_cost[index];
    if (m_backward) {
        if (m_inside) RelaxOne<true, true>(index, base);
        else RelaxOne<true, false>(index, base);
    } else {
        if (m_inside) RelaxOne<false, true>(index, base);
        else RelaxOne<false, false>(index, base);
    }
    PickCurrent();
}

// Both windows have a cell to expand on entry, and on every later round
// (the meeting test returns as soon as either has none).
template <bool kInside>
int CPathWindow::MeetForwardBackward(CPathWindow& first, CPathWindow& second, bool& secondMet) {
    const SRelaxFrame forward = first.RelaxFrame();
    const SRelaxFrame backward = second.RelaxFrame();
    for (;;) {
        {
            ++first.m_expansions;
            const int index = first.m_current;
            first.m_flags[index] |= kSettled;
            first.Relax<false, kInside>(forward, index, first.m_cost[index]);
            first.PickCurrent();
        }
        {
            ++second.m_expansions;
            const int index = second.m_current;
            second.m_flags[index] |= kSettled;
            second.Relax<true, kInside>(backward, index, second.m_cost[index]);
            second.PickCurrent();
        }
        const int a = first.m_current;
        if (a < 0) return -1;
        if (second.m_flags[a] & kSettled) {
            secondMet = false;
            return a;
        }
        const int b = second.m_current;
        if (b < 0) return -1;
        if (first.m_flags[b] & kSettled) {
            secondMet = true;
            return b;
        }
    }
}

int CPathWindow::Meet(CPathWindow& first, CPathWindow& second, bool& secondMet) {
    if (!first.m_backward && second.m_backward && first.m_inside == second.m_inside && first.m_current >= 0 &&
        second.m_current >= 0) {
        return first.m_inside ? MeetForwardBackward<true>(first, second, secondMet)
                              : MeetForwardBackward<false>(first, second, secondMet);
    }
    for (;;) {
        first.Expand();
        second.Expand();
        const int a = first.m_current;
        if (a < 0) return -1;
        if (second.IsSettledAt(a)) {
            secondMet = false;
            return a;
        }
        const int b = second.m_current;
        if (b < 0) return -1;
        if (first.IsSettledAt(b)) {
            secondMet = true;
            return b;
        }
    }
}

// The expansion loop of a run, with the relaxation inlined: what it reads
// of the window once per cell stays at hand from one cell to the next.
template <bool kBackward, bool kInside>
void CPathWindow::RunTo(int target) {
    const SRelaxFrame frame = RelaxFrame();
    while (m_current >= 0 && m_current != target) {
        ++m_expansions;
        const int index = m_current;
        m_flags[index] |= kSettled;
        Relax<kBackward, kInside>(frame, index, m_cost[index]);
        PickCurrent();
    }
}

void CPathWindow::Run(int target) {
    if (m_backward) {
        if (m_inside) RunTo<true, true>(target);
        else RunTo<true, false>(target);
    } else {
        if (m_inside) RunTo<false, true>(target);
        else RunTo<false, false>(target);
    }
}

bool CPathWindow::RunUntil(int32_t column, int32_t row) {
    if (!m_active) return false;
    Run(IndexAt(column, row));
    return m_current >= 0;
}

void CPathWindow::RunAll() {
    if (m_active) Run(-1);
}

int32_t CPathWindow::GetReachedCost(int32_t column, int32_t row) const {
    const int index = m_cost ? IndexAt(column, row) : -1;
    return index >= 0 && m_cost[index] != kBlocked ? m_cost[index] : kUnreached;
}

int CPathWindow::GetCode(int32_t column, int32_t row) const {
    const int index = m_cost ? IndexAt(column, row) : -1;
    return index >= 0 ? m_code[index] : 0;
}

void CPathWindow::CommitMarks(CPathMarks& marks) {
    // The reached cells not yet committed, read a row at a time; the outer
    // ring is never reached.
    const bool inside = m_originColumn >= 0 && m_originRow >= 0 &&
                        m_originColumn + kWindowCells <= marks.GetWidth() &&
                        m_originRow + kWindowCells <= marks.GetHeight();
#if defined(__SSE2__)
    if (inside) {
        // Sixteen cells at a time as byte masks: the cells to commit are
        // flagged, and their code replaces each mark that is still 0.
        const __m128i one = _mm_set1_epi32(1);
        const __m128i zero = _mm_setzero_si128();
        const __m128i committed = _mm_set1_epi8(static_cast<char>(kCommitted));
        const auto reached = [&](const int32_t* cost) {
            const __m128i* const v = reinterpret_cast<const __m128i*>(cost);
            const auto test = [&](int i) { return _mm_cmpgt_epi32(_mm_add_epi32(_mm_loadu_si128(v + i), one), zero); };
            return _mm_packs_epi16(_mm_packs_epi32(test(0), test(1)), _mm_packs_epi32(test(2), test(3)));
        };
        for (int r = 1; r <= 32; ++r) {
            const int base = r * kWindowCells + 1;  // the index of column 1
            uint8_t* const row = &marks.At(m_originColumn + 1, m_originRow + r);
            for (int half = 0; half < 32; half += 16) {
                __m128i* const flagsAt = reinterpret_cast<__m128i*>(m_flags + base + half);
                const __m128i flags = _mm_loadu_si128(flagsAt);
                const __m128i done = _mm_cmpeq_epi8(_mm_and_si128(flags, committed), committed);
                const __m128i take = _mm_andnot_si128(done, reached(m_cost + base + half));
                if (_mm_movemask_epi8(take) == 0) continue;
                _mm_storeu_si128(flagsAt, _mm_or_si128(flags, _mm_and_si128(take, committed)));
                __m128i* const markAt = reinterpret_cast<__m128i*>(row + half);
                const __m128i mark = _mm_loadu_si128(markAt);
                const __m128i fill = _mm_and_si128(take, _mm_cmpeq_epi8(mark, zero));
                const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_code + base + half));
                _mm_storeu_si128(markAt, _mm_or_si128(_mm_andnot_si128(fill, mark), _mm_and_si128(fill, codes)));
            }
        }
        return;
    }
#endif
    for (int r = 1; r <= 32; ++r) {
        const int base = r * kWindowCells + 1;  // the index of column 1
        uint32_t bits = RowReached(m_cost + base) & ~RowFlagged(m_flags + base, kCommitted);
        if (bits == 0) continue;
        uint8_t* const flags = m_flags + base;
        const uint8_t* const codes = m_code + base;
        if (inside) {
            // The mark of window cell (k, j) lies j map rows and k columns
            // from the mark of cell (0, 0).
            uint8_t* const row = &marks.At(m_originColumn + 1, m_originRow + r);
            for (; bits != 0; bits &= bits - 1) {
                const int k = std::countr_zero(bits);
                flags[k] |= kCommitted;
                if (row[k] == 0) row[k] = codes[k];
            }
            continue;
        }
        for (; bits != 0; bits &= bits - 1) {
            const int k = std::countr_zero(bits);
            flags[k] |= kCommitted;
            const int32_t mc = m_originColumn + 1 + k;
            const int32_t mr = m_originRow + r;
            if (!marks.InMap(mc, mr)) continue;
            uint8_t& mark = marks.At(mc, mr);
            if (mark == 0) mark = codes[k];
        }
    }
}

void CPathWindow::TracePath(int32_t column, int32_t row, std::vector<CWaypoint>& list) const {
    list.clear();
    int index = m_cost ? IndexAt(column, row) : -1;
    if (index < 0) return;
    int32_t c = column;
    int32_t r = row;
    // Each step leads to a cell with a lower cost, so the walk ends; the bound
    // only guards against a window left in a broken state.
    for (int guard = 0; guard < kCells; ++guard) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = static_cast<int16_t>(r);
        list.push_back(w);
        const int code = m_code[index];
        if (code == 0) break;
        c -= kCodeMove[code].dx;
        r -= kCodeMove[code].dy;
        index = IndexAt(c, r);
        if (index < 0) break;
    }
    std::reverse(list.begin(), list.end());
}

// The interior cells (columns and rows 1 to 32) that lie inside the map, as
// half-open window column and row ranges; empty when none does.
void CPathWindow::InteriorInMap(int& c0, int& c1, int& r0, int& r1) const {
    c0 = std::max(1, -m_originColumn);
    c1 = std::min(33, m_map->GetWidth() - m_originColumn);
    r0 = std::max(1, -m_originRow);
    r1 = std::min(33, m_map->GetHeight() - m_originRow);
    if (c0 >= c1 || r0 >= r1) {
        c1 = c0;
        r1 = r0;
    }
}

void CPathWindow::SaveClearance(bool zero) {
    int c0, c1, r0, r1;
    InteriorInMap(c0, c1, r0, r1);
    for (int r = r0; r < r1; ++r) {
        SAITile* const row = &m_map->Tile(m_originColumn + c0, m_originRow + r);
        uint8_t* const saved = &m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c0)];
        for (int k = 0; k < c1 - c0; ++k) {
            saved[k] = row[k].occupancy;
            if (zero) row[k].occupancy = 0;
        }
    }
    m_occupancySaved = true;
}

void CPathWindow::RestoreClearance() {
    if (!m_occupancySaved) return;
    int c0, c1, r0, r1;
    InteriorInMap(c0, c1, r0, r1);
    for (int r = r0; r < r1; ++r) {
        SAITile* const row = &m_map->Tile(m_originColumn + c0, m_originRow + r);
        const uint8_t* const saved = &m_savedOccupancy[static_cast<size_t>(r) * kWindowCells + static_cast<size_t>(c0)];
        for (int k = 0; k < c1 - c0; ++k) row[k].occupancy = saved[k];
    }
    m_occupancySaved = false;
}

void CPathWindow::Reset() {
    if (m_cost) {
        ClearOpen();
        // A few changed cells are put back one by one, many all at once.
        if (m_changedCount < kFewChanged) {
            for (int i = 0; i < m_changedCount; ++i) {
                const int index = m_changed[i];
                m_cost[index] = kFreshCosts.at[index];
                m_code[index] = 0;
                m_flags[index] = 0;
            }
        } else {
            FreshCells(m_cost, m_code, m_flags);
        }
    }
    m_changedCount = 0;
    m_current = -1;
    m_active = false;
    m_class = -1;
    m_clearance = 0;
}

bool CPathWindow::Continue(int32_t fc, int32_t fr, int32_t tc, int32_t tr, bool reopenAll) {
    const int32_t oldColumn = m_originColumn;
    const int32_t oldRow = m_originRow;
    if (m_cost == nullptr || !Place(fc, fr, tc, tr)) return false;
    const int32_t dc = m_originColumn - oldColumn;
    const int32_t dr = m_originRow - oldRow;
    if (std::abs(dc) >= 31 || std::abs(dr) >= 31) {
        m_originColumn = oldColumn;
        m_originRow = oldRow;
        return false;
    }
    // The tiles of the new place, asked for before the cells are moved so
    // that the part of the window that is new to the search arrives meanwhile.
    PrepareTiles();
    if (!m_backward) PrefetchTiles();
    ClearOpen();
    // Interior cells that stay inside the interior move to their new place in
    // the spare arrays, row by row; everything else starts fresh there. The
    // old columns columnFirst to columnLast and rows rowFirst to rowLast move.
    const int columnFirst = std::max(1, 1 + dc);
    const int columnLast = std::min(32, 32 + dc);
    const int rowFirst = std::max(1, 1 + dr);
    const int rowLast = std::min(32, 32 + dr);
    const int count = columnLast - columnFirst + 1;
    const int shift = dr * kWindowCells + dc;
    FreshCells(m_spareCost, m_spareCode, m_spareFlags);
    // The cheapest cost on the old interior's edge (column or row 1 or 32),
    // which only reopening every cell asks for.
    int32_t edgeCost = kUnreached;
    for (int r = rowFirst; r <= rowLast; ++r) {
        const int from = r * kWindowCells + columnFirst;
        std::copy_n(m_cost + from, count, m_spareCost + from - shift);
        std::copy_n(m_code + from, count, m_spareCode + from - shift);
        std::copy_n(m_flags + from, count, m_spareFlags + from - shift);
        if (!reopenAll) continue;
        const auto edge = [&](int index) {
            const int32_t cost = m_cost[index];
            if (cost >= 0 && cost < edgeCost) edgeCost = cost;
        };
        if (r == 1 || r == 32) {
            for (int k = 0; k < count; ++k) edge(from + k);
        } else {
            if (columnFirst == 1) edge(from);
            if (columnLast == 32) edge(from + count - 1);
        }
    }
    std::swap(m_cost, m_spareCost);
    std::swap(m_code, m_spareCode);
    std::swap(m_flags, m_spareFlags);

    // Reached cells are reopened or closed as if they were visited rows
    // outer, columns inner: by cost, and within a cost in that order, each
    // coming first in its list; the sequence number of a reopened cell is
    // its index, below every number opening gives later. Whole rows of the
    // interior are read at once: the cells that did not move are fresh, so
    // they join no list.
    int changedCount = 0;
    int heapSize = 0;
    uint64_t* const heap = m_heap.get();
    for (int r = rowFirst - dr; r <= rowLast - dr; ++r) {
        const int base = r * kWindowCells + 1;  // the index of column 1
        const SRowCosts row = ReadRowCosts(m_cost + base, edgeCost, reopenAll);
        // Past that many the list is not read (Reset restores every cell).
        if (changedCount < kFewChanged) {
            for (uint32_t bits = row.changed; bits != 0; bits &= bits - 1) {
                m_changed[changedCount++] = static_cast<int16_t>(base + std::countr_zero(bits));
            }
        }
        uint32_t reopen;
        if (reopenAll) {
            reopen = row.reached & row.atLeast;
            for (uint32_t bits = row.reached; bits != 0; bits &= bits - 1) {
                const int k = std::countr_zero(bits);
                uint8_t& flags = m_flags[base + k];
                flags = static_cast<uint8_t>((reopen >> k) & 1 ? flags & ~kSettled : flags | kSettled);
            }
        } else {
            reopen = row.reached & ~RowFlagged(m_flags + base, kSettled);
        }
        for (uint32_t bits = reopen; bits != 0; bits &= bits - 1) {
            const int k = std::countr_zero(bits);
            const int index = base + k;
            const uint32_t seq = static_cast<uint32_t>(index) + 1;
            m_openSeq[index] = seq;
            heap[++heapSize] = OpenKey(m_cost[index], (k + 1) & 3, seq, index);
        }
    }
    m_changedCount = changedCount;
    m_heapSize = heapSize;
    // The keys into heap order, each subtree's top going down along the
    // smaller children to a leaf and rising from there as in HeapPop (the
    // end mark past the last key stands for a missing second child). Keys
    // are unique, so they leave the heap in one order whatever its layout.
    const size_t size = static_cast<size_t>(heapSize);
    heap[size + 1] = ~uint64_t{0};
    for (size_t top = size / 2; top >= 1; --top) {
        const uint64_t key = heap[top];
        size_t i = top;
        for (size_t child = 2 * i; child <= size; child = 2 * i) {
            const size_t next = child + (heap[child + 1] < heap[child] ? 1 : 0);
            heap[i] = heap[next];
            i = next;
        }
        for (size_t parent = i >> 1; i > top && heap[parent] > key; parent = i >> 1) {
            heap[i] = heap[parent];
            i = parent;
        }
        heap[i] = key;
    }
    PickCurrent();
    return true;
}
