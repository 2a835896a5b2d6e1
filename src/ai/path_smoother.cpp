#include "ai/path_smoother.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstdlib>
#include <cstring>

#include "ai/ai_map.h"
#include "ai/ai_math.h"

namespace {

struct SOffset {
    int dx = 0;
    int dy = 0;
    constexpr bool operator==(const SOffset&) const = default;
    constexpr SOffset operator+(const SOffset& o) const { return {dx + o.dx, dy + o.dy}; }
    constexpr SOffset operator-(const SOffset& o) const { return {dx - o.dx, dy - o.dy}; }
    constexpr SOffset operator-() const { return {-dx, -dy}; }
};

struct SSegment {
    SOffset from;
    SOffset to;
};

struct SSegments {
    int count = 0;
    SSegment at[9] = {};
    constexpr void Add(SOffset from, SOffset to) { at[count++] = {from, to}; }
};

struct STransition {
    int32_t from = 0;
    int32_t to = 0;
    int32_t weight = 0;
    int32_t nodeCode = 0;
    int32_t turnCharge = 0;  // 600 per turn, as CPathSmoother::TurnCharge rounds it
};

struct SIdentity {
    int32_t from = 0;
    int32_t to = 0;
};

// Room for the largest set (checked where the sets are built).
constexpr int kMaxIdentity = 4;
constexpr int kMaxForward = 20;
constexpr int kMaxInner = 8;

struct STransitionSet {
    int identityCount = 0;
    SIdentity identity[kMaxIdentity] = {};
    int forwardCount = 0;
    STransition forward[kMaxForward] = {};
    int innerCount = 0;
    STransition inner[kMaxInner] = {};
    // The current side's segments: a transition into segment b walks from the
    // path tile + start[b] by step[b], so its price depends on b alone.
    int32_t segments = 0;
    SOffset start[9] = {};
    SOffset step[9] = {};
};

// N(c): where a tile entered by code c was entered from.
constexpr SOffset N(int c) {
    constexpr SOffset kFrom[9] = {{0, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    return kFrom[c];
}

constexpr int CodeOf(const SSegment& s) {
    constexpr int kCodes[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
    return kCodes[3 * (s.to.dy - s.from.dy) + (s.to.dx - s.from.dx) + 4];
}

constexpr int Opposite(int c) { return c == 0 ? 0 : (c <= 4 ? c + 4 : c - 4); }

// Where the unit may walk while the path steps from a tile to its neighbour
// N(c); code 0 stands for the start (previous side) or the end (current side).
constexpr SSegments Segments(int c, bool endSide) {
    SSegments out;
    const SOffset o{0, 0};
    if (c == 0) {
        for (int k = 1; k <= 8; ++k) {
            if (endSide) out.Add(-N(k), o);
            else out.Add(o, N(k));
        }
        return out;
    }
    const SOffset m = N(c);
    if (c % 2 == 1) {
        constexpr SOffset kPerp[9] = {{0, 0}, {1, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}};
        const SOffset p = kPerp[c];
        out.Add(o, m);
        out.Add(-p, m - p);
        out.Add(p, m + p);
        out.Add(-p, m);
        out.Add(o, m + p);
        out.Add(p, m);
        out.Add(o, m - p);
    } else {
        constexpr SOffset kAxis[9] = {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 0}};
        const SOffset u = kAxis[c];
        const SOffset v = m - u;
        out.Add(o, m);
        out.Add(u, m + u);
        out.Add(-v, u);
        out.Add(v, m + v);
        out.Add(-u, v);
        out.Add(o, u);
        out.Add(o, v);
        out.Add(u, m);
        out.Add(v, m);
    }
    return out;
}

constexpr STransition MakeTransition(int32_t a, const SSegment& sa, int32_t b, const SSegment& sb) {
    const int x = CodeOf(sa);
    const int y = CodeOf(sb);
    const int diff = x > y ? x - y : y - x;
    const int d = diff < 8 - diff ? diff : 8 - diff;
    int32_t weight = 0;
    switch (d) {
    case 0: weight = x % 2 == 0 ? 1448 : 1024; break;
    case 1: weight = 1145; break;
    case 2: weight = x % 2 == 0 ? 1608 : 1134; break;
    case 3: weight = 512; break;
    default: weight = 0; break;
    }
    const int32_t turns = d > 1 ? d - 1 : 0;
    return {a, b, weight, Opposite(y), 600 * turns};
}

constexpr STransitionSet MakeSet(int i, int j) {
    STransitionSet set;
    SSegments previous = Segments(i, false);
    if (i != 0) {
        const SOffset back = -N(i);
        for (int k = 0; k < previous.count; ++k) {
            previous.at[k] = {previous.at[k].from + back, previous.at[k].to + back};
        }
    }
    const SSegments current = Segments(j, true);
    set.segments = current.count;
    for (int b = 0; b < current.count; ++b) {
        set.start[b] = current.at[b].from;
        set.step[b] = current.at[b].to - current.at[b].from;
    }
    for (int a = 0; a < previous.count; ++a) {
        for (int b = 0; b < current.count; ++b) {
            if (previous.at[a].from == current.at[b].from && previous.at[a].to == current.at[b].to) {
                set.identity[set.identityCount++] = {a, b};
            }
        }
    }
    for (int a = 0; a < previous.count; ++a) {
        for (int b = 0; b < current.count; ++b) {
            if (previous.at[a].to == current.at[b].from) {
                set.forward[set.forwardCount++] = MakeTransition(a, previous.at[a], b, current.at[b]);
            }
        }
    }
    for (int a = 0; a < current.count; ++a) {
        for (int b = 0; b < current.count; ++b) {
            if (a != b && current.at[a].to == current.at[b].from) {
                set.inner[set.innerCount++] = MakeTransition(a, current.at[a], b, current.at[b]);
            }
        }
    }
    return set;
}

// The set for the step pair (i, j) at index 9 i + j.
struct STransitionSets {
    STransitionSet set[81];
    constexpr STransitionSets() : set() {
        for (int i = 0; i <= 8; ++i) {
            for (int j = 0; j <= 8; ++j) set[9 * i + j] = MakeSet(i, j);
        }
    }
};

constexpr STransitionSets kSets;

// The code of the step by (dx, dy), at 3 dy + dx + 4 (0 for no step).
constexpr int kStepCodes[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
// CPathSmoother::TurnCharge of 0 to 4 eighths.
constexpr int32_t kTurnCharges[5] = {0, 0, 600, 1200, 1800};

int32_t Saturate(int64_t v) { return v >= kUnreached ? kUnreached : static_cast<int32_t>(v); }

using SState = CPathSmoother::SState;
using SChainNode = CPathSmoother::SChainNode;

using SUndo = CPathSmoother::SUndo;

// The price of walking from tile f into its neighbour e, -1 when the walk is
// not allowed (as CPathSmoother::Allowed, for tiles known to lie inside the
// map, with a slope table). The profile's figures are held here, apart from
// the prices a pass writes.
struct SPricer {
    int32_t clearance;
    const int32_t* stepCost;
    int shift;
    const int32_t* slope;

    [[gnu::always_inline]] int32_t operator()(const SAITile& f, const SAITile& e) const {
        if (e.occupancy > clearance && !(e.occupancy < f.occupancy)) return -1;
        const int32_t c = stepCost[(e.passability >> shift) & 15u];
        const int32_t rise = static_cast<int32_t>(e.height) - static_cast<int32_t>(f.height);
        if (rise < -CAIMap::kSlopeTableRange || rise > CAIMap::kSlopeTableRange) return -1;
        const int32_t s = slope[rise];
        if (c < 0 || s < 0) return -1;
        return Saturate((static_cast<int64_t>(s) * c) >> 10);
    }
};

// Whether segment b of the set takes over a state of the previous step, and
// with it that state's older chain node.
constexpr bool CarriedOver(const STransitionSet& set, int32_t b) {
    for (int k = 0; k < set.identityCount; ++k) {
        if (set.identity[k].to == b) return true;
    }
    return false;
}

// The largest weight and turn charge of any transition.
constexpr STransition kMostTransition = [] {
    STransition most{};
    for (const STransitionSet& set : kSets.set) {
        for (int k = 0; k < set.forwardCount + set.innerCount; ++k) {
            const STransition& t = k < set.forwardCount ? set.forward[k] : set.inner[k - set.forwardCount];
            most.weight = std::max(most.weight, t.weight);
            most.turnCharge = std::max(most.turnCharge, t.turnCharge);
        }
    }
    return most;
}();

// The most transitions of one step that lead into a carried-over state.
constexpr int kMaxRewrites = [] {
    int most = 0;
    for (const STransitionSet& set : kSets.set) {
        int count = 0;
        for (int k = 0; k < set.forwardCount; ++k) count += CarriedOver(set, set.forward[k].to) ? 1 : 0;
        for (int k = 0; k < set.innerCount; ++k) count += CarriedOver(set, set.inner[k].to) ? 1 : 0;
        most = std::max(most, count);
    }
    return most;
}();

// Relaxes transition r from state x into state y at the prices of this step.
// A node of an earlier step (kRewrite) is noted in the log before it is
// rewritten. Neither an unreached x nor a segment that cannot be walked
// (price -1) needs a test of its own where the transition has a weight: an
// unreached cost is the largest int32_t, and -1 read as unsigned times the
// smallest weight (512) is 2^31 - 1 once scaled, so either sum is at least
// kUnreached and never below y's cost.
template <STransition r, bool kRewrite>
inline void Relax(const int32_t* price, const SState& x, SState& y, SChainNode* pool, SUndo*& log) {
    static_assert(r.weight == 0 || r.weight >= 512);
    static_assert(r.turnCharge >= 0);
    const uint32_t p = static_cast<uint32_t>(price[r.to]);
    if constexpr (r.weight == 0) {
        if (p == static_cast<uint32_t>(-1)) return;
    }
    const int64_t cost = static_cast<int64_t>(x.cost) + r.turnCharge + static_cast<int64_t>((uint64_t{p} * r.weight) >> 10);
    if (cost < y.cost) {
        y.cost = static_cast<int32_t>(cost);
        SChainNode& node = pool[y.node];
        if constexpr (kRewrite) *log++ = {y.node, node, {r.nodeCode, x.node}};
        node.code = r.nodeCode;
        node.previous = x.node;
    }
}

// One step of a pass through set S, its lists unrolled: the new states, the identity pairs,
// then the forward transitions from the old states, then the inner ones
// among the new states, each in list order. Returns the log's new end.
template <int S>
SUndo* ApplySet(const int32_t* price, const SState* states, SState* next, SChainNode* pool, int32_t firstNode,
                SUndo* log) {
    constexpr const STransitionSet& set = kSets.set[S];
    // The segments not carried over start unreached, with node firstNode + b.
    [&]<size_t... B>(std::index_sequence<B...>) {
        ((CarriedOver(set, B) ? void() : void(next[B] = {kUnreached, firstNode + static_cast<int32_t>(B)})), ...);
    }(std::make_index_sequence<static_cast<size_t>(set.segments)>{});
    [&]<size_t... K>(std::index_sequence<K...>) {
        ((next[set.identity[K].to] = states[set.identity[K].from]), ...);
    }(std::make_index_sequence<static_cast<size_t>(set.identityCount)>{});
    [&]<size_t... K>(std::index_sequence<K...>) {
        (Relax<set.forward[K], CarriedOver(set, set.forward[K].to)>(price, states[set.forward[K].from],
                                                                    next[set.forward[K].to], pool, log),
         ...);
    }(std::make_index_sequence<static_cast<size_t>(set.forwardCount)>{});
    [&]<size_t... K>(std::index_sequence<K...>) {
        (Relax<set.inner[K], CarriedOver(set, set.inner[K].to)>(price, next[set.inner[K].from],
                                                                next[set.inner[K].to], pool, log),
         ...);
    }(std::make_index_sequence<static_cast<size_t>(set.innerCount)>{});
    return log;
}

// Prices every segment of set S for the path tile at tile, on a map width
// tiles wide whose segments all lie inside it, into price[b] per segment b.
template <int S>
void PriceSet(const SAITile* tile, ptrdiff_t width, const SPricer& pricerIn, int32_t* price) {
    constexpr const STransitionSet& set = kSets.set[S];
    // The prices gather in a local array and the profile's figures in a local
    // copy: a store through price could otherwise alias the tiles, the
    // profile and the tables, and every later segment would load them again,
    // where segments that enter the same tile can share its loads.
    const SPricer pricer = pricerIn;
    int32_t local[static_cast<size_t>(set.segments)];
    [&]<size_t... B>(std::index_sequence<B...>) {
        ((local[B] = pricer(tile[set.start[B].dy * width + set.start[B].dx],
                            tile[(set.start[B].dy + set.step[B].dy) * width + set.start[B].dx + set.step[B].dx])),
         ...);
    }(std::make_index_sequence<static_cast<size_t>(set.segments)>{});
    std::memcpy(price, local, sizeof(local));
}

using PriceFn = void (*)(const SAITile*, ptrdiff_t, const SPricer&, int32_t*);

constexpr auto kPrice = []<size_t... S>(std::index_sequence<S...>) {
    return std::array<PriceFn, 81>{&PriceSet<static_cast<int>(S)>...};
}(std::make_index_sequence<81>{});

using ApplyFn = SUndo* (*)(const int32_t*, const SState*, SState*, SChainNode*, int32_t, SUndo*);

constexpr auto kApply = []<size_t... S>(std::index_sequence<S...>) {
    return std::array<ApplyFn, 81>{&ApplySet<static_cast<int>(S)>...};
}(std::make_index_sequence<81>{});

// The fewest steps left for which a pass tries to take over the previous
// pass's: the test and the bound on prices cost about as much as a few steps.
constexpr size_t kMinJoin = 16;

// The code of the step from waypoint a to b, 0 when b is no neighbour of a
// (or a itself).
int StepCode(const CWaypoint& a, const CWaypoint& b) {
    const int dx = b.column - a.column;
    const int dy = b.row - a.row;
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) return 0;
    return kStepCodes[3 * dy + dx + 4];
}

} // namespace

int32_t CPathSmoother::TurnCharge(int t) { return AIRound(10.0 * 60.0 * std::max(t - 1, 0)); }

bool CPathSmoother::Allowed(int32_t fc, int32_t fr, int32_t ec, int32_t er, int32_t& price) const {
    if (!m_map->InMap(fc, fr) || !m_map->InMap(ec, er)) return false;
    const SAITile& f = m_tiles[static_cast<size_t>(fr) * m_width + static_cast<size_t>(fc)];
    const SAITile& e = m_tiles[static_cast<size_t>(er) * m_width + static_cast<size_t>(ec)];
    if (e.occupancy > m_clearance && !(e.occupancy < f.occupancy)) return false;
    const int32_t c = m_profile.Cost(e.passability);
    const int32_t rise = static_cast<int32_t>(e.height) - static_cast<int32_t>(f.height);
    if (m_slope == nullptr || rise < -CAIMap::kSlopeTableRange || rise > CAIMap::kSlopeTableRange) return false;
    const int32_t s = m_slope[rise];
    if (c < 0 || s < 0) return false;
    price = Saturate((static_cast<int64_t>(s) * c) >> 10);
    return true;
}

void CPathSmoother::Bind(const CAIMap& map, const SCostProfile& profile, int32_t clearance) {
    m_pricesKnown = 0;  // prices hold for one map, profile and clearance
    m_lastSteps = 0;
    m_mostPrice = -1;
    m_map = &map;
    m_profile = profile;
    m_clearance = clearance;
    m_tiles = map.GetWidth() > 0 && map.GetHeight() > 0 ? &map.Tile(0, 0) : nullptr;
    m_slope = map.GetSlopeTableCentre(profile.slopeLimitTable);
    m_height = std::max(map.GetHeight(), 0);
    m_width = static_cast<size_t>(std::max(map.GetWidth(), 0));
}


// The states entering the first step: a walk from the start tile into each
// neighbour, with the turn from the way the unit faces; their chain nodes are
// the pool's first eight.
void CPathSmoother::StartStates(const std::vector<CWaypoint>& path, int facingCode, SState* states) {
    const CAIMap& map = *m_map;
    const int32_t c0 = path[0].column;
    const int32_t r0 = path[0].row;
    // The pass sized the pool for these eight nodes.
    SChainNode* const pool = m_pool.data();
    const SAITile* const p0 =
        map.InMap(c0, r0) ? m_tiles + (static_cast<size_t>(r0) * m_width + static_cast<size_t>(c0)) : nullptr;
    const ptrdiff_t width = static_cast<ptrdiff_t>(m_width);
    for (int k = 1; k <= 8; ++k) {
        SState& s = states[k - 1];
        s.node = k - 1;
        pool[k - 1] = {OppositeCode(k), -1};
        s.cost = kUnreached;
        const SOffset t = N(k);
        if (p0 == nullptr || !map.InMap(c0 + t.dx, r0 + t.dy)) continue;
        const SAITile& tt = p0[t.dy * width + t.dx];
        if (tt.occupancy > m_clearance && !(tt.occupancy < p0->occupancy)) continue;
        const int32_t c = m_profile.Cost(tt.passability);
        const int32_t rise = static_cast<int32_t>(tt.height) - static_cast<int32_t>(p0->height);
        const int32_t sl = m_slope != nullptr && rise >= -CAIMap::kSlopeTableRange && rise <= CAIMap::kSlopeTableRange
                               ? m_slope[rise]
                               : m_profile.Slope(map, rise);
        if (c < 0 || sl <= 0) continue;
        int64_t cost = (static_cast<int64_t>(sl) * c) >> 10;
        if (k % 2 == 0) cost = (cost * 1448) >> 10;
        const int diff = std::abs(k - facingCode);
        const int turn = std::min(diff, 8 - diff);
        cost += turn >= 0 && turn <= 4 ? kTurnCharges[turn] : TurnCharge(turn);
        s.cost = Saturate(cost);
    }
    m_used = 8;
    states[8] = {kUnreached, -1};
}

int32_t CPathSmoother::RunPass(const std::vector<CWaypoint>& path, int facingCode, float edgeFactor, size_t resume,
                               size_t tail, int32_t& endNode) {
    const size_t n = path.size() - 1;
    const size_t nodes = path.size() * 10 + 50;
    if (m_pool.size() < nodes) m_pool.resize(nodes);
    if (m_entry.size() < 9 * (n + 2)) m_entry.resize(9 * (n + 2));
    if (m_entryOffset.size() < n + 2) m_entryOffset.resize(n + 2);
    if (m_undoMark.size() < n + 2) m_undoMark.resize(n + 2);

    // This step's states and the next step's, swapped after each step. A
    // step writes only the states of its segments.
    SState buffers[2][9] = {};
    SState* states = buffers[0];
    SState* next = buffers[1];

    // The prices per step: the previous pass's up to known, replaced by
    // this pass's step by step.
    if (m_stepPrices.size() < n + 1) m_stepPrices.resize(n + 1);
    SStepPrices* const prices = m_stepPrices.data();
    const size_t known = m_pricesKnown;

    int previousCode = 0;
    size_t first = 0;
    // The previous pass's rewrites end here; this pass's are gathered apart
    // and join them at logBase.
    const size_t oldLogEnd = m_undoUsed;
    size_t logBase = 0;
    if (resume > 0 && resume <= n && resume < m_lastSteps) {
        // The steps before resume ran on the same waypoints in the previous
        // pass: its states entering step resume stand, and so do its chain
        // nodes once the rewrites of its later steps are undone (the nodes of
        // later steps are written afresh wherever a state reaches them).
        for (size_t i = m_undoUsed; i-- > m_undoMark[resume];) {
            m_pool[static_cast<size_t>(m_undo[i].node)] = m_undo[i].was;
        }
        logBase = m_undoMark[resume];
        EntryStates(resume, states);
        previousCode = StepCode(path[resume - 1], path[resume]);
        m_used = 8 + 9 * resume;
        first = resume;
    } else {
        m_used = 0;
        StartStates(path, facingCode, states);
    }
    // Joining the previous pass needs its states and rewrites of the same
    // steps, on a path of the same length.
    if (m_lastSteps != n + 1 || first == 0) tail = n + 1;
    if (m_passLog.size() < kMaxRewrites * (n + 1 - first)) m_passLog.resize(kMaxRewrites * (n + 1 - first));
    SUndo* const passLog = m_passLog.data();
    SUndo* log = passLog;

    SChainNode* const pool = m_pool.data();
    SState* const entry = m_entry.data();
    int64_t* const offset = m_entryOffset.data();
    const SPricer pricer{m_clearance, m_profile.stepCost, m_profile.shift, m_slope};
    bool joined = false;
    for (size_t step = first; step <= n; ++step) {
        if (step >= tail && n + 1 - step >= kMinJoin) {
            // Past the changed stretch: once the states meet the previous
            // pass's, its later steps are this pass's (worth the test while
            // enough of them are left).
            if (JoinPrevious(step, n + 1, states, oldLogEnd, logBase + static_cast<size_t>(log - passLog))) {
                EntryStates(n + 1, states);
                joined = true;
                break;
            }
        }
        // A copy of fixed size, done in place rather than by a call.
        std::memcpy(entry + 9 * step, states, 9 * sizeof(SState));
        offset[step] = 0;
        m_undoMark[step] = logBase + static_cast<size_t>(log - passLog);
        int code = 0;
        if (step < n) {
            // Not a step to a neighbour: no variant walks it.
            code = StepCode(path[step], path[step + 1]);
            if (code == 0) return kUnreached;
        }
        const STransitionSet& set = kSets.set[9 * previousCode + code];
        const int32_t pc = path[step].column;
        const int32_t pr = path[step].row;
        // Whether and at what price each segment of this step can be walked;
        // every transition into a segment walks the same two tiles.
        const size_t setIndex = static_cast<size_t>(9 * previousCode + code);
        SStepPrices& here = prices[step];
        int32_t* const price = here.price;
        if (m_slope != nullptr && pc >= 2 && pr >= 2 && pc + 2 < static_cast<int32_t>(m_width) &&
            pr + 2 < m_height) {
            // Every segment lies within two tiles of the path tile, inside the map.
            const size_t tileIndex = static_cast<size_t>(pr) * m_width + static_cast<size_t>(pc);
            // The same tile stepped through in the same way at the same step
            // of the previous pass has the same prices, which stay. (Looking
            // further around finds a match for about one step in 30,000:
            // where a pass changed the path, its tiles are mostly new.)
            if (step >= known || here.tile != static_cast<int64_t>(tileIndex) ||
                here.set != static_cast<int32_t>(setIndex)) {
                here.tile = static_cast<int64_t>(tileIndex);
                here.set = static_cast<int32_t>(setIndex);
                kPrice[setIndex](m_tiles + tileIndex, static_cast<ptrdiff_t>(m_width), pricer, price);
            }
        } else {
            here.tile = -1;
            here.set = static_cast<int32_t>(setIndex);
            for (int32_t b = 0; b < set.segments; ++b) {
                const int32_t fc = pc + set.start[b].dx;
                const int32_t fr = pr + set.start[b].dy;
                if (!Allowed(fc, fr, fc + set.step[b].dx, fr + set.step[b].dy, price[b])) price[b] = -1;
            }
        }
        // The pass sized the pool for nine nodes per step, the new states'
        // nodes. They are not cleared: a node is only followed from a reached
        // state, and every state that becomes reached has its node written
        // whole (by the start above or by Relax), so what an unreached
        // state's node held before is never read.
        log = kApply[setIndex](price, states, next, pool, static_cast<int32_t>(m_used), log);
        m_used += 9;
        std::swap(states, next);
        previousCode = code;
    }
    // This pass's rewrites go in after the previous pass's steps before
    // first (and before the joined steps' rewrites, which JoinPrevious moved
    // up to make room).
    const size_t written = static_cast<size_t>(log - passLog);
    if (!joined) {
        std::copy_n(states, 9, entry + 9 * (n + 1));
        offset[n + 1] = 0;
        if (m_undo.size() < logBase + written) m_undo.resize(logBase + written);
        m_undoUsed = logBase + written;
    }
    std::copy_n(passLog, written, m_undo.data() + logBase);
    m_undoMark[n + 1] = m_undoUsed;
    m_used = 8 + 9 * (n + 1);
    m_pricesKnown = n + 1;
    m_lastSteps = n + 1;

    endNode = -1;
    int32_t cost = kUnreached;
    const int32_t edge = AIRound((1.0 - static_cast<double>(edgeFactor)) * 2048.0);
    for (int k = 1; k <= 8; ++k) {
        int32_t c = states[k - 1].cost;
        if (c != kUnreached && k % 2 == 0) c = Saturate(static_cast<int64_t>(c) + edge);
        if (c < cost) {
            cost = c;
            endNode = states[k - 1].node;
        }
    }
    return cost;
}

void CPathSmoother::EntryStates(size_t step, SState* states) const {
    const SState* const entry = m_entry.data() + 9 * step;
    const int64_t offset = m_entryOffset[step];
    for (int k = 0; k < 9; ++k) {
        states[k] = entry[k];
        if (entry[k].cost != kUnreached) states[k].cost = static_cast<int32_t>(entry[k].cost + offset);
    }
}

int32_t CPathSmoother::MostPrice() const {
    // A price is the slope figure times the step cost over 1024, saturated,
    // and grows with both.
    int64_t cost = 0;
    for (const int32_t c : m_profile.stepCost) cost = std::max<int64_t>(cost, c);
    int32_t slope = 0;
    if (m_slope != nullptr) {
        for (int32_t d = -CAIMap::kSlopeTableRange; d <= CAIMap::kSlopeTableRange; ++d) slope = std::max(slope, m_slope[d]);
    }
    return Saturate((slope * cost) >> 10);
}

bool CPathSmoother::JoinPrevious(size_t step, size_t steps, const SState* states, size_t oldLogEnd, size_t joinAt) {
    // The states must hold the same nodes, be reached alike, and the
    // reached ones differ from the previous pass's by one amount: then every
    // sum of the later steps differs by that amount too, so every comparison
    // goes the same way and every node is written alike.
    const SState* const old = m_entry.data() + 9 * step;
    int64_t delta = 0;
    bool any = false;
    for (int k = 0; k < 9; ++k) {
        if (states[k].node != old[k].node) return false;
        const bool reached = states[k].cost != kUnreached;
        if (reached != (old[k].cost != kUnreached)) return false;
        if (!reached) continue;
        const int64_t d = static_cast<int64_t>(states[k].cost) - (old[k].cost + m_entryOffset[step]);
        if (any && d != delta) return false;
        delta = d;
        any = true;
    }
    // That holds while no sum comes near the unreached cost in either pass:
    // a step adds at most nine transitions' worth to a cost (one forward and
    // up to eight among its own states), so costs kept below 2^30 to the end
    // in both passes leave every sum below the unreached cost.
    if (m_mostPrice < 0) m_mostPrice = MostPrice();
    if (steps - step > (size_t{1} << 20)) return false;
    int64_t most = 0;
    for (int k = 0; k < 9; ++k) {
        if (old[k].cost != kUnreached) most = std::max<int64_t>(most, old[k].cost + m_entryOffset[step]);
    }
    const int64_t perStep =
        9 * (kMostTransition.turnCharge + ((static_cast<int64_t>(m_mostPrice) * kMostTransition.weight) >> 10));
    if (most + std::max<int64_t>(delta, 0) + static_cast<int64_t>(steps + 1 - step) * perStep >= (int64_t{1} << 30)) {
        return false;
    }

    for (size_t i = step; i <= steps; ++i) m_entryOffset[i] += delta;
    // The later steps' rewrites again, each now replacing what this pass
    // left in the node, moved to follow this pass's own.
    const size_t from = m_undoMark[step];
    for (size_t i = from; i < oldLogEnd; ++i) {
        SUndo& u = m_undo[i];
        SChainNode& node = m_pool[static_cast<size_t>(u.node)];
        u.was = node;
        node = u.now;
    }
    const size_t count = oldLogEnd - from;
    if (m_undo.size() < joinAt + count) m_undo.resize(joinAt + count);
    if (joinAt <= from) {
        std::copy(m_undo.begin() + static_cast<ptrdiff_t>(from), m_undo.begin() + static_cast<ptrdiff_t>(oldLogEnd),
                  m_undo.begin() + static_cast<ptrdiff_t>(joinAt));
    } else {
        std::copy_backward(m_undo.begin() + static_cast<ptrdiff_t>(from),
                           m_undo.begin() + static_cast<ptrdiff_t>(oldLogEnd),
                           m_undo.begin() + static_cast<ptrdiff_t>(joinAt + count));
    }
    for (size_t i = step; i <= steps; ++i) m_undoMark[i] = m_undoMark[i] - from + joinAt;
    m_undoUsed = joinAt + count;
    return true;
}

bool CPathSmoother::Rebuild(std::span<const SChainNode> pool, int32_t node, const CWaypoint& first,
                            const CWaypoint& last, std::vector<CWaypoint>& out) {
    // The chain's length first, so that the path is written once, from its
    // last waypoint back to its first.
    size_t links = 0;
    for (int32_t at = node; at >= 0; at = pool[static_cast<size_t>(at)].previous) {
        if (static_cast<size_t>(at) >= pool.size() || ++links > pool.size()) {
            out.clear();
            return false;
        }
    }
    out.resize(links + 1);
    CWaypoint w = last;
    out[links] = w;
    for (size_t i = links; i-- > 0;) {
        const SChainNode& link = pool[static_cast<size_t>(node)];
        const SOffset o = N(std::clamp(link.code, 0, 8));
        w.column = static_cast<int16_t>(w.column + o.dx);
        w.row = static_cast<int16_t>(w.row + o.dy);
        out[i] = w;
        node = link.previous;
    }
    return out.front().SameTile(first);
}

int32_t CPathSmoother::Evaluate(const CAIMap& map, const SCostProfile& profile, int32_t clearance,
                                const std::vector<CWaypoint>& path, int facingCode, float edgeFactor) {
    if (path.size() < 2) return 0;
    Bind(map, profile, clearance);
    int32_t endNode = -1;
    return RunPass(path, facingCode, edgeFactor, 0, path.size(), endNode);
}

int32_t CPathSmoother::Smooth(const CAIMap& map, const SCostProfile& profile, int32_t clearance,
                              std::vector<CWaypoint>& path, int facingCode, float edgeFactor) {
    if (path.size() < 3) return 0;
    Bind(map, profile, clearance);
    int32_t best = kUnreached;
    size_t resume = 0;
    size_t tail = path.size();
    for (;;) {
        int32_t endNode = -1;
        const int32_t cost = RunPass(path, facingCode, edgeFactor, resume, tail, endNode);
        if (endNode < 0 || cost >= best) return cost;
        // A chain that cannot be followed back to the start leaves the path
        // as the last good pass made it.
        if (!Rebuild(std::span<const SChainNode>(m_pool.data(), m_used), endNode, path.front(), path.back(),
                     m_rebuilt)) {
            return best;
        }
        // A pass that hands back the tiles it was given would, run again,
        // price the same tiles the same way and stop on the same cost: that
        // last pass is left out.
        const size_t common = std::min(path.size(), m_rebuilt.size());
        size_t kept = 0;
        while (kept < common && path[kept].SameTile(m_rebuilt[kept])) ++kept;
        const bool same = kept == path.size() && kept == m_rebuilt.size();
        // The next pass's steps up to the one before the first new waypoint
        // walk the same tiles as this pass's.
        resume = kept >= 2 ? kept - 1 : 0;
        // From the step after the first of the unchanged last waypoints on,
        // a path of the same length is stepped through as before.
        tail = m_rebuilt.size();
        if (m_rebuilt.size() == path.size()) {
            size_t unchanged = 0;
            while (unchanged < common &&
                   path[path.size() - 1 - unchanged].SameTile(m_rebuilt[path.size() - 1 - unchanged])) {
                ++unchanged;
            }
            tail = path.size() - unchanged + 1;
        }
        best = cost;
        path.assign(m_rebuilt.begin(), m_rebuilt.end());
        if (same) return cost;
    }
}
