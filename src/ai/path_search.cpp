/*
 * Finds a route for a unit and cuts it into windows of waypoints with speeds. FindPath takes the
 * unit off the grid, settles the goal on a tile and picks a search by distance: two windows grown
 * from both ends when near, otherwise, or if that fails, one window led along a route of blocks.
 * The steps are smoothed and FillPathWindow hands out the first part. Search coordinates are half
 * units, one per tile. Windows, scratch marks and route lists are shared members, so searches on
 * one map must not overlap. The later functions answer single questions about tiles and free
 * places.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/ai_map.h"
#include "ai/ai_map_object.h"
#include "ai/block_graph.h"

namespace {

constexpr size_t kWindowSize = 32;

// The tile of a half-unit coordinate.
int32_t HalfToTile(float v) { return AIRound(static_cast<double>(v - 0.5f)); }

} // namespace

// Length of an eight-way walk in whole tiles: a diagonal step counts 1448 / 1024, about sqrt(2),
// and their sum is rounded down. From (0, 0) to (10, 4) it is 6 + (5792 >> 10) = 11.
int32_t CAIMap::OctileDistance(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    const int32_t dx = std::abs(c1 - c0);
    const int32_t dy = std::abs(r1 - r0);
    return std::abs(dx - dy) + ((std::min(dx, dy) * 1448) >> 10);
}

// Turns the facing into a code from 1 to 8. The angle is rounded to eighths of a turn, -4 to 4,
// and the modulo folds both ends into one code: +x gives 7, +y gives 5, and -x gives 3 from either
// 4 or -4.
int CAIMap::GetFacingCode(const IAIMapObject& unit) {
    const CVector f = UnitFacing(unit);
    const int32_t eighths =
        AIRound(static_cast<double>(std::atan2(f.y, f.x)) * 4.0 / std::numbers::pi);
    return (((6 - eighths) % 8) + 8) % 8 + 1;
}

// 0 on a tile border and 1 at a tile's centre, taking the smaller of both axes: (12.5, 7.01) gives
// min(1, 0.02) = 0.02. The arguments are half units, so whole numbers are borders.
float CAIMap::GetEdgeFactor(float targetX, float targetY) {
    const auto edge = [](float t) { return 2.0f * std::fabs(t - static_cast<float>(AIRound(t))); };
    return std::min(edge(targetX), edge(targetY));
}

bool CAIMap::FitsForPath(const IAIMapObject& unit, int32_t column, int32_t row) const {
    if (!InMap(column, row)) return false;
    if (unit.IsUnit()) {
        int reason = 0;
        if (!UnitFitsOnTile(unit, column, row, reason)) return false;
    }
    return GetPassability(column, row, unit.GetMovementClass()) != 0;
}

// Moves the goal to a tile the unit can use. The goal comes in as world units and leaves as half
// units, even on failure, so a second call needs a fresh copy. Mode 0 accepts a tile that fits;
// mode 1 also asks that it connects to the region the unit stands in. The tiles tried lie on eight
// rays around the goal, out to the unit's distance on the longer axis.
bool CAIMap::FindGoalTile(IAIMapObject& unit, CVector& goal, int mode, float radius) {
    const int32_t gc = WorldToTile(goal.x);
    const int32_t gr = WorldToTile(goal.y);
    goal.x *= 2.0f;
    goal.y *= 2.0f;
    // FitsForPath with what it asks of the unit asked once: the spiral below
    // may try hundreds of tiles around a crowded goal.
    const bool isUnit = unit.IsUnit();
    const int32_t limit = isUnit ? GetUnitClearance(unit) : 0;
    const int movementClass = unit.GetMovementClass();
    const auto fits = [&](int32_t column, int32_t row) {
        if (!InMap(column, row)) return false;
        if (isUnit && (Tile(column, row).occupancy > limit || m_secondOccupancy[Index(column, row)] > limit)) {
            return false;
        }
        return GetPassability(column, row, movementClass) != 0;
    };
    if (mode == 0 && (!isUnit || fits(gc, gr))) return true;
    const CVector p = unit.GetPosition();
    const int32_t sc = WorldToTile(p.x);
    const int32_t sr = WorldToTile(p.y);
    uint16_t region = 0;
    if (mode == 1) {
        region = m_ownedGraph->GetRegion(movementClass, sc, sr);
        const int32_t wc = std::abs(gc - sc) + 1;
        const int32_t wr = std::abs(gr - sr) + 1;
        // The scratch marks serve as a memo of the connection test, so marks left around the goal
        // by an earlier search would be read as answers.
        m_scratch.Clear(gc - wc, gc + wc + 1, gr - wr, gr + wr + 1);
    }
    const int32_t ddx = gc - sc;
    const int32_t ddy = gr - sr;
    const int32_t n = std::max(std::abs(ddx), std::abs(ddy));
    float fx;
    float fy;
    if (std::abs(ddx) > std::abs(ddy)) {
        fx = ddx > 0 ? 1.0f : -1.0f;
        fy = static_cast<float>(ddy) / static_cast<float>(std::abs(ddx));
    } else {
        fx = ddy != 0 ? static_cast<float>(ddx) / static_cast<float>(std::abs(ddy)) : 0.0f;
        fy = ddy >= 0 ? 1.0f : -1.0f;
    }
    // (a, b) is (fx, fy) turned by 45 degrees. For (1, 1) it is (0, 1.414), so the vectors are
    // scaled down until no part exceeds one tile per ring.
    float a = (fx - fy) * 0.707f;
    float b = (fx + fy) * 0.707f;
    const float m = std::max(std::fabs(a), std::fabs(b));
    if (m > 0.0f && 1.0f / m < 1.0f) {
        const float k = 1.0f / m;
        fx *= k;
        fy *= k;
        a *= k;
        b *= k;
    }
    // Ordered by the turn away from the unit. The offsets are subtracted from the goal, so the
    // first ray leads toward the unit and the last one past the goal.
    const float dirs[8][2] = {{fx, fy}, {a, b}, {b, -a}, {fy, -fx}, {-fy, fx}, {-b, a}, {-a, -b}, {-fx, -fy}};
    // A radius that rounds below one tile (or is no number) starts at the goal.
    const int32_t rounded = AIRound(2.0 * static_cast<double>(radius));
    // The tiles of a ring lie far apart in memory: the ring's tiles are all
    // found and fetched first, so that their loads overlap, and then tried in
    // order.
    int32_t ringColumn[8];
    int32_t ringRow[8];
    // A radius of 3 is 6 tiles and starts at ring 5; if that lies beyond n, nothing is tried and
    // the result is false.
    for (int32_t i = rounded > 0 ? rounded - 1 : 0; i <= n; ++i) {
        const int count = i == 0 ? 1 : 8;
        for (int d = 0; d < count; ++d) {
            const float px = static_cast<float>(i) * dirs[d][0];
            const float py = static_cast<float>(i) * dirs[d][1];
            ringColumn[d] = gc - AIRound(static_cast<double>(px));
            ringRow[d] = gr - AIRound(static_cast<double>(py));
            if (InMap(ringColumn[d], ringRow[d])) {
                const size_t index = Index(ringColumn[d], ringRow[d]);
                __builtin_prefetch(&m_tiles[index]);
                if (isUnit) __builtin_prefetch(&m_secondOccupancy[index]);
            }
        }
        for (int d = 0; d < count; ++d) {
            const int32_t cc = ringColumn[d];
            const int32_t cr = ringRow[d];
            if (!fits(cc, cr)) continue;
            if (mode == 1) {
                // Mark 2 is known to be cut off and 0 has not been asked; other marks are accepted
                // as connected.
                const uint8_t mark = m_scratch.At(cc, cr);
                if (mark == 2) continue;
                if (mark == 0 && !m_ownedGraph->IsConnectedToRegion(movementClass, cc, cr, region, m_scratch)) continue;
            }
            if (i == 0) return true;
            // Pull the point toward the goal but keep it 0.01 inside the tile, so that HalfToTile
            // gives the same tile again. With goal column 12, column 10 gives 10.99 and column 14
            // gives 14.01.
            float x = static_cast<float>(cc) + 0.5f;
            float y = static_cast<float>(cr) + 0.5f;
            if (x > static_cast<float>(gc)) x -= 0.49f;
            else if (x < static_cast<float>(gc)) x += 0.49f;
            if (y > static_cast<float>(gr)) y -= 0.49f;
            else if (y < static_cast<float>(gr)) y += 0.49f;
            goal.x = x;
            goal.y = y;
            return true;
        }
    }
    return false;
}

// Runs the searches begun at the start and at the goal until one tile is settled in both, then
// writes the route in start-to-goal order. Both windows are reset on either outcome, so the cost
// and the traces are taken before that. Without a meeting, total is not written.
bool CAIMap::JoinWindows(std::vector<CWaypoint>& list, int32_t* total) {
    list.clear();
    bool met = false;
    int32_t mc = 0;
    int32_t mr = 0;
    int32_t cost = 0;
    // The two windows of a short search are placed alike (the placement
    // does not depend on which end starts), so cells are compared by place.
    if (m_windowA.IsPlacedAs(m_windowB)) {
        bool secondMet = false;
        if (CPathWindow::Meet(m_windowA, m_windowB, secondMet) >= 0) {
            (secondMet ? m_windowB : m_windowA).GetCurrent(mc, mr, cost);
            met = true;
        }
    } else {
        // Windows placed differently are compared by map tile, one expansion each per turn. A cost
        // of kUnreached means that window has no further tile to offer, so there is no route.
        for (;;) {
            m_windowA.Expand();
            m_windowB.Expand();
            m_windowA.GetCurrent(mc, mr, cost);
            if (cost == kUnreached) break;
            if (m_windowB.IsSettled(mc, mr)) {
                met = true;
                break;
            }
            m_windowB.GetCurrent(mc, mr, cost);
            if (cost == kUnreached) break;
            if (m_windowA.IsSettled(mc, mr)) {
                met = true;
                break;
            }
        }
    }
    if (met) {
        if (total != nullptr) *total = m_windowA.GetReachedCost(mc, mr) + m_windowB.GetReachedCost(mc, mr);
        m_windowA.TracePath(mc, mr, list);
        // This half runs from the goal to the meeting tile and is appended backwards. The meeting
        // tile ends both halves, and SameTile drops its second copy.
        m_windowB.TracePath(mc, mr, m_secondHalf);
        for (auto it = m_secondHalf.rbegin(); it != m_secondHalf.rend(); ++it) {
            if (!list.empty() && list.back().SameTile(*it)) continue;
            list.push_back(*it);
        }
    }
    m_windowA.Reset();
    m_windowB.Reset();
    return met;
}

// Follows the direction codes in m_scratch from the goal back to the start. A mark from 1 to 8 is
// the step that entered the tile, so it is subtracted: a step of (1, 0) into (20, 9) leads back to
// (19, 9). Any other mark ends the walk.
void CAIMap::TraceMarks(int32_t gc, int32_t gr, std::vector<CWaypoint>& list) {
    list.clear();
    if (!m_scratch.InMap(gc, gr)) return;
    int32_t c = gc;
    int32_t r = gr;
    // Marks written by one chain of windows form a tree; the bound guards
    // against marks left over from elsewhere.
    const size_t bound = static_cast<size_t>(m_scratch.GetWidth()) * static_cast<size_t>(m_scratch.GetHeight());
    for (size_t guard = 0; guard <= bound; ++guard) {
        CWaypoint w;
        w.column = static_cast<int16_t>(c);
        w.row = static_cast<int16_t>(r);
        list.push_back(w);
        const uint8_t mark = m_scratch.At(c, r);
        if (mark == 0 || mark > 8) break;
        c -= kCodeMove[mark].dx;
        r -= kCodeMove[mark].dy;
        if (!m_scratch.InMap(c, r)) break;
    }
    std::reverse(list.begin(), list.end());
}

void CAIMap::ClearMarksAround(const std::vector<uint32_t>& route) {
    if (route.empty()) return;
    int32_t x0 = 65535, x1 = 0, y0 = 65535, y1 = 0;
    for (uint32_t entry : route) {
        const int32_t x = static_cast<int32_t>(entry & 0xFFFF);
        const int32_t y = static_cast<int32_t>(entry >> 16);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // Blocks are 8 tiles wide, and the box gets a margin of 32 tiles on each side: blocks 5 to 7
    // give the bounds 8 and 96. Up to block 3 the lower bound would be negative.
    m_scratch.Clear(x0 <= 3 ? 0 : 8 * x0 - 32, 8 * x1 + 40, y0 <= 3 ? 0 : 8 * y0 - 32, 8 * y1 + 40);
}

// Makes one pass along the block route. The window moves from one block's representative tile to
// the next and leaves its direction codes in m_scratch, from which the path is traced at the end.
// True with path.failed = 1 is a partial path. retry is set when a leg failed and its block was
// newly excluded; a missing or too long route leaves it false.
bool CAIMap::LongSearchOnce(IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, CUnitPath& path,
                                 int32_t maxLength, bool mayRetry, bool& retry) {
    retry = false;
    path.remaining.clear();
    const int movementClass = unit.GetMovementClass();
    if (!m_ownedGraph->FindRoute(movementClass, sc, sr, gc, gr, m_route, path.excludedBlocks)) return false;
    if (static_cast<int64_t>(m_route.size()) * 8 > maxLength) return false;
    ClearMarksAround(m_route);
    m_legs.clear();
    m_legBlocks.clear();
    for (uint32_t entry : m_route) {
        const int32_t bx = static_cast<int32_t>(entry & 0xFFFF);
        const int32_t by = static_cast<int32_t>(entry >> 16);
        const uint8_t rep = m_ownedGraph->GetRepresentative(movementClass, bx, by);
        CWaypoint w;
        // rep holds a tile within the block, column in the low four bits and row in the high four:
        // 0x35 in block (2, 1) is tile (16 + 5, 8 + 3) = (21, 11).
        w.column = static_cast<int16_t>(8 * bx + (rep & 15));
        w.row = static_cast<int16_t>(8 * by + (rep >> 4));
        m_legs.push_back(w);
        m_legBlocks.push_back(static_cast<int32_t>(entry));
    }
    CWaypoint goal;
    goal.column = static_cast<int16_t>(gc);
    goal.row = static_cast<int16_t>(gr);
    m_legs.push_back(goal);
    m_legBlocks.push_back(static_cast<int32_t>(m_route.back()));

    const CRingOffsetTable& rings = CRingOffsetTable::Get();
    int32_t ringCount = 0;
    // The huge radius selects the full table. Its offsets count tiles here, not cells, and give a
    // nearest-first order up to 10 tiles away on each axis.
    const SRingOffset* offsets = rings.GetRings(m_searchRings, 1e20f, ringCount);
    int32_t cc = sc;
    int32_t cr = sr;
    bool exact = true;
    bool first = true;
    int32_t goalColumn = gc;
    int32_t goalRow = gr;
    for (size_t i = 0; i < m_legs.size(); ++i) {
        const int32_t wc = m_legs[i].column;
        const int32_t wr = m_legs[i].row;
        if (wc == cc && wr == cr) continue;
        const bool last = i + 1 == m_legs.size();
        bool placed = first ? m_windowA.Start(unit, cc, cr, wc, wr, unit.IsInWater())
                            : m_windowA.Continue(cc, cr, wc, wr, !exact);
        first = false;
        bool found = false;
        int32_t rc = cc;
        int32_t rr = cr;
        bool ok = false;
        if (placed) {
            if (m_windowA.RunUntil(wc, wr)) {
                rc = wc;
                rr = wr;
                found = true;
                exact = true;
            } else {
                exact = false;
                for (int32_t k = 0; k < ringCount; ++k) {
                    const int32_t tc = wc + offsets[k].dx;
                    const int32_t tr = wr + offsets[k].dy;
                    if (m_windowA.IsSettled(tc, tr)) {
                        rc = tc;
                        rr = tr;
                        found = true;
                        break;
                    }
                }
            }
            ok = found;
            // The last leg must reach the goal itself. If it ended beside it, the marks are stored
            // and the window goes on from that nearby tile until it has run out.
            if (ok && last && !m_windowA.IsSettled(gc, gr)) {
                m_windowA.CommitMarks(m_scratch);
                ok = m_windowA.Continue(rc, rr, gc, gr, true);
                if (ok) {
                    m_windowA.RunAll();
                    ok = m_windowA.IsSettled(gc, gr);
                }
            }
        }
        if (ok) {
            cc = rc;
            cr = rr;
            // Stored before the next Continue moves the window on, since TraceMarks needs the
            // codes of the earlier legs.
            m_windowA.CommitMarks(m_scratch);
            continue;
        }
        // The leg failed: keep what was found when it leads far enough.
        if (OctileDistance(sc, sr, rc, rr) > 15) {
            m_windowA.CommitMarks(m_scratch);
            path.failed = 1;
            path.targetX = static_cast<float>(rc) + 0.5f;
            path.targetY = static_cast<float>(rr) + 0.5f;
            goalColumn = rc;
            goalRow = rr;
            break;
        }
        m_windowA.Reset();
        if (!mayRetry) return false;
        // Unsigned, so that the shift brings down the block row without copying a sign bit.
        const uint32_t block = static_cast<uint32_t>(m_legBlocks[i]);
        path.excludedBlocks.emplace_back(static_cast<int32_t>(block & 0xFFFF), static_cast<int32_t>(block >> 16));
        retry = true;
        return false;
    }
    // A window may have marked the start tile; with 0 there TraceMarks stops at it. The check at
    // the end refuses a trace that ended elsewhere.
    if (m_scratch.InMap(sc, sr)) m_scratch.At(sc, sr) = 0;
    TraceMarks(goalColumn, goalRow, path.remaining);
    m_windowA.Reset();
    return !path.remaining.empty() && path.remaining.front().column == sc && path.remaining.front().row == sr;
}

bool CAIMap::FindLongPath(IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, CUnitPath& path,
                               bool mayRetry, int32_t maxLength) {
    // A retry leaves out one more block each time; the block route runs out
    // of ways around eventually, so this loop ends.
    for (;;) {
        bool retry = false;
        if (LongSearchOnce(unit, sc, sr, gc, gr, path, maxLength, mayRetry, retry)) return true;
        if (!retry) return false;
    }
}

// A waypoint describes the step to the next one, so speed and flags come from the tile being
// entered. The last waypoint keeps the speed it had and takes its flags from its own tile.
void CAIMap::SetWaypointSpeeds(const IAIMapObject& unit, std::vector<CWaypoint>& window) const {
    const int movementClass = std::clamp(unit.GetMovementClass(), 0, kMovementClasses - 1);
    for (size_t i = 0; i < window.size(); ++i) {
        CWaypoint& w = window[i];
        const bool hasNext = i + 1 < window.size();
        const int32_t nc = hasNext ? window[i + 1].column : w.column;
        const int32_t nr = hasNext ? window[i + 1].row : w.row;
        if (!InMap(nc, nr) || !InMap(w.column, w.row)) continue;
        const SAITile& next = Tile(nc, nr);
        const int value = GetPassability(nc, nr, movementClass);
        if (hasNext) {
            int32_t s = CAIMap::GetStepSpeed(value);
            if (s < 0) s = 1024;
            const int32_t d = static_cast<int32_t>(next.height) - static_cast<int32_t>(Tile(w.column, w.row).height);
            const int32_t f = movementClass == 0 ? GetSlopeLimit(d) : GetSlopeCost(d);
            // A larger slope value slows the step: s = 1024 gives 512 for f = 1024 and 256 for f =
            // 2048. The cap keeps the result within the 16-bit field.
            const int32_t speed = f <= 0 ? 512 : s * 512 / f;
            w.speed = static_cast<uint16_t>(std::min(speed, 65535));
        }
        w.flags = static_cast<uint16_t>(((next.water & kWaterFlag) ? kWaypointWater : 0) |
                                        (CAIMap::GetStepCost(value) > 12000 ? kWaypointCostly : 0));
    }
}

void CAIMap::FillPathWindow(IAIMapObject& unit, CUnitPath& path) {
    path.ClearOrder();
    const CVector facing = UnitFacing(unit);
    path.SetStand(unit.GetPosition(), facing.x, facing.y, m_serverTick - 1);
    const size_t take = std::min(kWindowSize, path.remaining.size());
    path.window.assign(path.remaining.begin(), path.remaining.begin() + static_cast<std::ptrdiff_t>(take));
    path.remaining.erase(path.remaining.begin(), path.remaining.begin() + static_cast<std::ptrdiff_t>(take));
    if (!path.remaining.empty()) {
        path.finalWindow = 0;
        // The window's last waypoint is put back in front, so the next window can begin where this
        // one ends. Of 80 waypoints, 0 to 31 go into the window and 31 to 79 remain.
        path.remaining.insert(path.remaining.begin(), path.window.back());
        path.SetPathTarget(static_cast<float>(path.window.back().column) + 0.5f,
                           static_cast<float>(path.window.back().row) + 0.5f);
    } else {
        path.finalWindow = 1;
        path.SetPathTarget(path.targetX, path.targetY);
    }
    SetWaypointSpeeds(unit, path.window);
}

// Goal and maxLength are world units. True means path holds its first window, though path.failed =
// 1 can mark one that ends short of the goal. The early returns leave failed and secondRetry as
// they were.
bool CAIMap::FindPath(IAIMapObject& unit, const CVector& goal, CUnitPath& path, float maxLength, float radius) {
    m_lastSearch = kNoSearch;
    path.requestedGoal = goal;
    const double gx = goal.x;
    const double gy = goal.y;
    // Goals more than 10000 units from the origin are refused before the unit leaves the grid, so
    // there is nothing to put back.
    if (gx * gx + gy * gy > 1e8) return false;
    // The unit's own marks would otherwise count as occupancy on its tiles. For a unit that was
    // not on the grid, removed is false and putBack does not add it.
    const bool removed = GetObjectGrid().RemoveObject(unit);
    // The tiles stay as they are during the search: the block graph may give
    // a flood it made around a tile again (the start's region and route seed,
    // the goal's connection test and route seed).
    m_ownedGraph->HoldFloods(true);
    // Needed on each return from here on. The floods are released first because AddObject marks
    // tiles again, and held floods rely on unchanged tiles.
    const auto putBack = [&]() {
        m_ownedGraph->HoldFloods(false);
        if (removed) GetObjectGrid().AddObject(unit);
    };

    CVector settled = goal;
    if (!FindGoalTile(unit, settled, 0, radius)) {
        putBack();
        return false;
    }
    path.targetX = settled.x;
    path.targetY = settled.y;
    const CVector position = unit.GetPosition();
    const float ex = 2.0f * position.x - settled.x;
    const float ey = 2.0f * position.y - settled.y;
    if (ex * ex + ey * ey < 0.001f) {
        putBack();
        return false;
    }
    const int32_t sc = WorldToTile(position.x);
    const int32_t sr = WorldToTile(position.y);
    int32_t gc = HalfToTile(settled.x);
    int32_t gr = HalfToTile(settled.y);
    CWaypoint start;
    start.column = static_cast<int16_t>(sc);
    start.row = static_cast<int16_t>(sr);
    // A path of just this waypoint keeps 512, since SetWaypointSpeeds gives the last waypoint no
    // speed.
    start.speed = 512;

    bool ok = false;
    bool smooth = true;
    // Both windows of a short search and the smoother price steps alike.
    SCostProfile profile;
    int32_t clearance = 0;
    if (sc == gc && sr == gr) {
        m_lastSearch = kSameTileSearch;
        smooth = false;
        ok = !unit.IsUnit() || FitsForPath(unit, sc, sr);
        if (ok) {
            path.remaining.assign(1, start);
        }
    } else {
        profile = SCostProfile::ForUnit(unit, unit.IsInWater());
        clearance = GetUnitClearance(unit);
        if (OctileDistance(sc, sr, gc, gr) <= 24) {
            m_lastSearch = kShortSearch;
            path.remaining.clear();
            const int movementClass = unit.GetMovementClass();
            // The two windows get start and goal swapped, as JoinWindows expects. If one cannot
            // start or they do not meet, the long search follows.
            const bool a = m_windowA.StartWith(profile, movementClass, clearance, sc, sr, gc, gr);
            const bool b = a && m_windowB.StartWith(profile, movementClass, clearance, gc, gr, sc, sr);
            if (a && b) ok = JoinWindows(path.remaining, nullptr);
            else m_windowA.Reset();
        }
        if (!ok) {
            m_lastSearch = kLongSearch;
            // FindGoalTile has changed its copy to half units, so it gets the world goal again.
            // Mode 1 may settle on another tile, so target and goal tile are set anew.
            settled = goal;
            if (!FindGoalTile(unit, settled, 1, radius)) {
                putBack();
                return false;
            }
            path.targetX = settled.x;
            path.targetY = settled.y;
            gc = HalfToTile(settled.x);
            gr = HalfToTile(settled.y);
            if (gc == sc && gr == sr) {
                path.remaining.assign(1, start);
                ok = true;
            } else {
                const bool mayRetry = path.firstRetry != 0 || path.secondRetry != 0;
                // World units to tiles, rounded down: 50.3 gives AIRound(100.1) = 100.
                const int32_t maxTiles = AIRound(2.0 * static_cast<double>(maxLength) - 0.5);
                ok = FindLongPath(unit, sc, sr, gc, gr, path, mayRetry, maxTiles);
            }
        }
    }
    if (ok) {
        if (smooth) {
            // Done before FillPathWindow cuts path.remaining apart. The target is read from path
            // because the long search may have moved it to the end of a partial path.
            path.pathCost = m_smoother.Smooth(*this, profile, clearance, path.remaining, GetFacingCode(unit),
                                              GetEdgeFactor(path.targetX, path.targetY));
        }
        FillPathWindow(unit, path);
    }
    putBack();
    if (!ok) path.failed = 1;
    path.secondRetry = 0;
    return ok;
}

bool CAIMap::IsPassable(int movementClass, const CVector& point) const {
    const int32_t c = WorldToTile(point.x);
    const int32_t r = WorldToTile(point.y);
    if (!InMap(c, r) || movementClass < 0 || movementClass >= kMovementClasses) return false;
    return GetPassability(c, r, movementClass) != 0;
}

bool CAIMap::IsPassableForUnit(const IAIMapObject& unit) const {
    return IsPassable(unit.GetMovementClass(), unit.GetPosition());
}

bool CAIMap::HasCostlySpan(int32_t column, int32_t row) const {
    if (!InMap(column, row)) return false;
    const uint32_t word = SpanWord(column, row);
    if ((word & kSpanNone) != 0) return false;
    // A single span keeps its kind in the word itself; a chain has to be looked up in the cell's
    // pool.
    if ((word & kSpanChain) == 0) return static_cast<int>((word >> kSpanInlineKindShift) & 7u) == kSpanCostDoubling;
    const CAIMapBlock* block = m_objectGrid.GetBlockOfTile(column, row);
    if (block == nullptr) return false;
    // The chain ends at -1; a pool never holds more records than its size, so
    // a walk longer than that is a damaged chain and ends too.
    size_t steps = 0;
    for (int32_t i = static_cast<int32_t>((word >> kSpanHeadShift) & kSpanHeadMask); i != -1; ++steps) {
        if (i < 0 || static_cast<size_t>(i) >= block->PoolSize() || steps > block->PoolSize()) break;
        const SSpanRecord& record = block->Record(i);
        if (record.kind == kSpanCostDoubling) return true;
        i = record.next;
    }
    return false;
}

bool CAIMap::HasCostlySpanAt(const CVector& position) const {
    return HasCostlySpan(WorldToTile(position.x), WorldToTile(position.y));
}

bool CAIMap::IsTileWalkable(const IAIMapObject& unit) const {
    const CVector p = unit.GetPosition();
    const int32_t c = WorldToTile(p.x);
    const int32_t r = WorldToTile(p.y);
    const int movementClass = unit.GetMovementClass();
    if (!InMap(c, r) || movementClass < 0 || movementClass >= kMovementClasses) return false;
    // A tile with a cost-doubling span is evaluated for the class's own body height, others go by
    // GetPassability. In both cases a cost of exactly 12000 is already too much.
    if (HasCostlySpan(c, r)) {
        SAITileEval eval;
        const int32_t body = AIRound(
            static_cast<double>(kMovementClassTable[static_cast<size_t>(movementClass)].bodyHeight * m_q));
        EvaluateTile(eval, movementClass, body, c, r);
        return eval.cost < 12000;
    }
    const int32_t cost = GetStepCost(GetPassability(c, r, movementClass));
    return cost > 0 && cost < 12000;
}

bool CAIMap::HasReachableNeighbour(const IAIMapObject& unit) const {
    const CVector p = unit.GetPosition();
    const int32_t c = WorldToTile(p.x);
    const int32_t r = WorldToTile(p.y);
    const int movementClass = unit.GetMovementClass();
    if (!InMap(c, r) || movementClass < 0 || movementClass >= kMovementClasses) return false;
    static constexpr int kCandidates[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const int32_t own = Tile(c, r).height;
    // The unit's own tile is tried first, with height difference 0. Occupancy is not asked, so a
    // tile taken by another unit can still count.
    for (const auto& o : kCandidates) {
        const int32_t nc = c + o[0];
        const int32_t nr = r + o[1];
        if (!InMap(nc, nr) || GetPassability(nc, nr, movementClass) == 0) continue;
        const int32_t d = static_cast<int32_t>(Tile(nc, nr).height) - own;
        const int32_t f = movementClass == 0 ? GetSlopeLimit(d) : GetSlopeCost(d);
        if (f > 0) return true;
    }
    return false;
}

// Looks up to 10 tiles around place on each axis for a tile where the unit fits and that shares
// the reference's region; a reference with region 0 drops the second condition. If place's own
// tile qualifies, its exact position stays, and on failure place is unchanged.
bool CAIMap::FindFreePlaceNear(const IAIMapObject& unit, const CVector& reference, CVector& place) {
    const int32_t rc = WorldToTile(reference.x);
    const int32_t rr = WorldToTile(reference.y);
    if (rc < 1 || rr < 1 || rc >= GetWidth() - 1 || rr >= GetHeight() - 1) return false;
    const int movementClass = unit.GetMovementClass();
    const uint16_t region = m_ownedGraph->GetRegion(movementClass, rc, rr);
    const int32_t pc = WorldToTile(place.x);
    const int32_t pr = WorldToTile(place.y);
    int32_t count = 0;
    const SRingOffset* offsets = CRingOffsetTable::Get().GetRings(m_freePlaceRings, 1e20f, count);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t c = pc + offsets[k].dx;
        const int32_t r = pr + offsets[k].dy;
        if (!FitsForPath(unit, c, r)) continue;
        if (region != 0 && m_ownedGraph->GetRegion(movementClass, c, r) != region) continue;
        if (c != pc || r != pr) {
            // The tile's centre in world units: column 20 gives 10.25.
            place.x = (static_cast<float>(c) + 0.5f) * 0.5f;
            place.y = (static_cast<float>(r) + 0.5f) * 0.5f;
        }
        return true;
    }
    return false;
}
