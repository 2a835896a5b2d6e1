/*
 * Turns a movement order into a position, direction and speed for any given time. Start prepares
 * the order: turn orders get a heading change and a rate, path orders a list of points with speeds
 * and perhaps a turn on the spot first. Evaluate then needs the same order and reads what Start or
 * Load left. On a path it looks for the stretch between two points that covers the time and
 * follows a cubic curve there. The found stretch is kept, so rising times continue from it, while
 * an earlier time searches again from the start.
 */
#include "ai/move_controller.h"

#include <algorithm>
#include <cmath>

#include "core/stream.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Whether two direction codes differ by more than 45 degrees.
bool TurnsSharply(int a, int b) {
    // The codes run in a circle of 8, so the shorter way round counts: codes 1 and 8 differ by 7,
    // but are only min(7, 1) = 1 step of 45 degrees apart.
    const int d = std::abs(a - b);
    return std::min(d, 8 - d) > 1;
}

// Coefficients of a cubic in the distance u that has the given values and slopes at u = 0 and u =
// length. From 0 to 1 with both slopes 0 and length 1 they are 0, 0, 3, -2, which gives 3 - 2 = 1
// at the end. The length must not be 0.
void Cubic(float start, float startSlope, float end, float endSlope, float length, float out[4]) {
    const float d = end - start - startSlope * length;
    out[0] = start;
    out[1] = startSlope;
    out[2] = 3.0f * d / (length * length) - (endSlope - startSlope) / length;
    out[3] = (endSlope - startSlope) / (length * length) - 2.0f * d / (length * length * length);
}

// A rate of 0 makes the turn take no time instead of dividing by zero.
float TurnDuration(float change, float rate) { return rate != 0.0f ? std::fabs(change / rate) : 0.0f; }

float SignOf(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

} // namespace

// Codes 1 to 8 go round the circle in steps of 45 degrees, and 0 means no step. Diagonals have
// even codes, which Start relies on. For dx 5 and dy -2 the index is -3 + 1 + 4 = 2, so the code
// is 8.
int DirectionCodeOf(int dx, int dy) {
    static constexpr int kCodes[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
    return kCodes[3 * Sign(dy) + Sign(dx) + 4];
}

// The kept stretch is an index into the points, so it has to go when they do. Base speed and
// default turn rate stay for the next order.
void CMoveController::Reset() {
    m_stretch = -1;
    m_points.clear();
    m_controls.clear();
    m_speeds.clear();
}

void CMoveController::Start(const CUnitPath& order) {
    Reset();
    m_startHeading = order.heading;
    m_headingChange = 0.0f;
    switch (order.kind) {
    case CUnitPath::kTurn:
    case CUnitPath::kFaceDirection: {
        // Only a kTurn order brings its own rate; a rate of 0 and kFaceDirection both use the
        // default.
        const float rate = order.kind == CUnitPath::kTurn ? order.GetTurnRate() : 0.0f;
        m_turnRate = rate != 0.0f ? rate : m_defaultTurnRate;
        m_headingChange = WrapAngle(order.GetTargetHeading() - m_startHeading);
        return;
    }
    case CUnitPath::kFollowPath:
        break;
    default:
        return;
    }

    // Control points: the start, corners of diagonal steps, edge middles of
    // straight steps next to a sharp turn, and the end point.
    const std::vector<CWaypoint>& w = order.window;
    m_controls.push_back({order.positionX, order.positionY, 0});
    int previous = -1;  // no previous step
    for (size_t i = 0; i < w.size(); ++i) {
        // Each waypoint counts for the control point that is last at this moment, before its own
        // step adds another. A straight step followed by a diagonal one gives the counts 2
        // (start), 1 (corner) and 0 (end), together the 3 waypoints.
        m_controls.back().waypoints += 1;
        m_speeds.push_back(static_cast<float>(w[i].speed));
        if (i + 1 >= w.size()) continue;
        const int sx = w[i + 1].column - w[i].column;
        const int sy = w[i + 1].row - w[i].row;
        const int code = DirectionCodeOf(sx, sy);
        const float cx = static_cast<float>(w[i].column);
        const float cy = static_cast<float>(w[i].row);
        if (code != 0 && code % 2 == 0) {
            // The corner shared by both tiles, as a tile spans one unit from its column and row.
            // From tile (4, 7) a step of +1, -1 passes through (5, 7).
            const float ox = Sign(sx) > 0 ? 1.0f : 0.0f;
            const float oy = Sign(sy) > 0 ? 1.0f : 0.0f;
            m_controls.push_back({cx + ox, cy + oy, 0});
        } else if (code != 0) {
            bool sharp = previous >= 0 && TurnsSharply(previous, code);
            // Without a sharp turn before this step, the one after it may still need the edge
            // point.
            if (!sharp && i + 2 < w.size()) {
                const int after = DirectionCodeOf(w[i + 2].column - w[i + 1].column, w[i + 2].row - w[i + 1].row);
                sharp = TurnsSharply(code, after);
            }
            if (sharp) {
                // The middle of the edge being crossed: from tile (4, 7) to the right it is (5,
                // 7.5).
                float ox = 0.5f;
                float oy = 0.5f;
                if (sy < 0) oy = 0.0f;
                else if (sy > 0) oy = 1.0f;
                else if (sx < 0) ox = 0.0f;
                else ox = 1.0f;
                m_controls.push_back({cx + ox, cy + oy, 0});
            }
        }
        previous = code;
    }
    m_controls.push_back({order.GetEndX(), order.GetEndY(), 0});

    // Points along the control polygon, spaced by the waypoints of each leg.
    size_t speedIndex = 0;
    const auto nextSpeed = [&]() {
        if (m_speeds.empty()) return 0.0f;
        // A path of one waypoint makes two points from a single speed, so the index stops at the
        // last entry.
        const float s = m_speeds[std::min(speedIndex, m_speeds.size() - 1)];
        ++speedIndex;
        // A waypoint speed of 512 is the full base speed, 256 half of it.
        return s * m_baseSpeed / 512.0f;
    };
    const size_t pairs = m_controls.size() - 1;
    for (size_t i = 0; i < pairs; ++i) {
        const SControlPoint& p = m_controls[i];
        const SControlPoint& q = m_controls[i + 1];
        const int32_t n = p.waypoints;
        float dx = q.x - p.x;
        float dy = q.y - p.y;
        float length = std::sqrt(dx * dx + dy * dy);
        // Keeps the division defined; a leg without length then gets the direction (0, 0), which
        // the initial turn tests for.
        if (length == 0.0f) length = 0.00001f;
        dx /= length;
        dy /= length;
        // These shifts put the first point of the path exactly on the start and the last one
        // exactly on the end; elsewhere points lie in the middle of equal parts. A single leg with
        // 3 waypoints gives t = 0, 0.5, 1, an inner leg with 2 gives 0.25 and 0.75.
        const float a = i == 0 ? -0.5f : 0.0f;
        const float b = i + 1 == pairs ? 0.5f : 0.0f;
        // Here the divisor below would be -0.5 + 1 - 0.5 = 0, so both ends are added directly.
        if (a != 0.0f && b != 0.0f && n == 1) {
            m_points.push_back({p.x, p.y, dx, dy, nextSpeed(), -1, -1});
            m_points.push_back({q.x, q.y, dx, dy, nextSpeed(), -1, -1});
            continue;
        }
        for (int32_t k = 0; k < n; ++k) {
            const float t = (a + static_cast<float>(k) + 0.5f) / (a + static_cast<float>(n) - b);
            m_points.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), dx, dy, nextSpeed(), -1, -1});
        }
    }
    if (m_points.empty()) return;

    // Slow down where the direction changes faster than the unit can turn.
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        SPathPoint& p = m_points[i];
        const SPathPoint& q = m_points[i + 1];
        // Rounding can push the product just past 1, where acos has no result.
        const float dot = std::clamp(p.dx * q.dx + p.dy * q.dy, -1.0f, 1.0f);
        const float angle = std::acos(dot);
        const float distance = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
        // Compares the time to the next point with the time the turn needs. With distance 1, speed
        // 4, angle 1.5 and rate 3 the way takes 0.25 but the turn 0.5, so the speed drops to 1 * 3
        // / 1.5 = 2.
        if (angle > 0.0f && m_defaultTurnRate > 0.0f && distance / p.speed < angle / m_defaultTurnRate) {
            p.speed = distance * m_defaultTurnRate / angle;
        }
    }

    // Initial turn, unless the path starts close to the heading.
    SPathPoint& first = m_points.front();
    const float hx = std::cos(m_startHeading);
    const float hy = std::sin(m_startHeading);
    // Within about 25 degrees of the heading the unit sets off at once: the first point takes over
    // the heading, and the first curve bends from it into the path. Otherwise it turns on the spot
    // before moving.
    if (first.dx * hx + first.dy * hy > 0.9f) {
        first.dx = hx;
        first.dy = hy;
        m_headingChange = 0.0f;
    } else {
        m_turnRate = m_defaultTurnRate;
        m_headingChange =
            (first.dx == 0.0f && first.dy == 0.0f) ? 0.0f : WrapAngle(std::atan2(first.dy, first.dx) - m_startHeading);
    }

    // Tiles of the points.
    const size_t tiles = std::min(m_points.size(), w.size());
    for (size_t k = 0; k < tiles; ++k) {
        m_points[k].column = w[k].column;
        m_points[k].row = w[k].row;
    }
    // The loop above reaches only the first of the two points of a one-waypoint path; the second
    // would keep tile -1.
    if (w.size() == 1) {
        m_points.back().column = w[0].column;
        m_points.back().row = w[0].row;
    }
}

// Needs a stretch set by SearchStretch and a time inside it. Speed is constant along a stretch, so
// elapsed time gives the distance u for the curve. The direction is the curve's slope and need not
// have length 1. The tile reported is that of the point ahead.
void CMoveController::ApplyStretch(float e, SMotion& out) const {
    const float u = (e - m_stretchStart) * m_speed;
    out.position.x = m_curveX[0] + u * (m_curveX[1] + u * (m_curveX[2] + u * m_curveX[3]));
    out.position.y = m_curveY[0] + u * (m_curveY[1] + u * (m_curveY[2] + u * m_curveY[3]));
    out.direction.x = m_curveX[1] + u * (2.0f * m_curveX[2] + u * 3.0f * m_curveX[3]);
    out.direction.y = m_curveY[1] + u * (2.0f * m_curveY[2] + u * 3.0f * m_curveY[3]);
    out.speed = m_speed;
    const SPathPoint& end = m_points[static_cast<size_t>(m_stretch) + 1];
    out.column = end.column;
    out.row = end.row;
    out.turning = false;
}

// Adds up the durations of the stretches from first on, where accumulated is the time at which
// first begins. If the turn takes 10 and the stretches 4 and 6, e = 12 falls in the first, from 10
// to 14. When e lies past the last point, found stays false and the kept stretch is unchanged.
void CMoveController::SearchStretch(size_t first, float accumulated, float e, SMotion& out, bool& found) {
    out.turning = false;
    found = false;
    for (size_t i = first; i + 1 < m_points.size(); ++i) {
        const SPathPoint& p = m_points[i];
        const SPathPoint& q = m_points[i + 1];
        const float length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
        const float start = accumulated;
        accumulated += p.speed > 0.0f ? length / p.speed : 0.0f;
        if (accumulated < e) continue;
        m_stretch = static_cast<int32_t>(i);
        m_stretchStart = start;
        m_stretchEnd = accumulated;
        m_from[0] = p.x;
        m_from[1] = p.y;
        m_from[2] = p.dx;
        m_from[3] = p.dy;
        m_to[0] = q.x;
        m_to[1] = q.y;
        m_to[2] = q.dx;
        m_to[3] = q.dy;
        m_length = length;
        m_speed = p.speed;
        if (length > 0.0f) {
            Cubic(p.x, p.dx, q.x, q.dx, length, m_curveX);
            Cubic(p.y, p.dy, q.y, q.dy, length, m_curveY);
        } else {
            // Cubic would divide by the length, so a stretch without length gets a straight line
            // instead.
            m_curveX[0] = p.x;
            m_curveY[0] = p.y;
            m_curveX[1] = p.dx;
            m_curveY[1] = p.dy;
            m_curveX[2] = m_curveX[3] = m_curveY[2] = m_curveY[3] = 0.0f;
        }
        found = true;
        ApplyStretch(e, out);
        return;
    }
}

// Returns true while the order is under way and false at its end or without points.
bool CMoveController::EvaluatePath(float e, SMotion& out) {
    if (m_points.empty()) {
        out.speed = 0.0f;
        return false;
    }
    if (m_stretch >= 0 && e >= m_stretchStart && e <= m_stretchEnd) {
        ApplyStretch(e, out);
        return true;
    }
    bool found = false;
    // Nothing kept yet, or a time before the kept stretch: begin again with the initial turn.
    // During it the position stays the one Evaluate has set from the order.
    if (m_stretch < 0 || e < m_stretchStart) {
        out.turning = true;
        const float rate = m_defaultTurnRate;
        const float duration = TurnDuration(m_headingChange, rate);
        if (e <= duration) {
            const float h = m_startHeading + SignOf(m_headingChange) * rate * e;
            out.direction.x = std::cos(h);
            out.direction.y = std::sin(h);
            return true;
        }
        // The path's clock starts only when the turn is done, hence the search begins at duration.
        // SearchStretch also clears the turning flag.
        SearchStretch(0, duration, e, out, found);
    } else {
        // Times past the kept stretch continue from its own start time, without adding up the
        // earlier stretches again.
        SearchStretch(static_cast<size_t>(m_stretch), m_stretchStart, e, out, found);
    }
    if (found) return true;
    const SPathPoint& last = m_points.back();
    out.position.x = last.x;
    out.position.y = last.y;
    out.direction.x = last.dx;
    out.direction.y = last.dy;
    out.speed = 0.0f;
    out.column = last.column;
    out.row = last.row;
    return false;
}

bool CMoveController::Evaluate(const IMoveWorld* world, const CUnitPath& order, float time, SMotion& out) {
    out = SMotion();
    // Presets for the branches below that set only a direction: the unit stands at the order's
    // position.
    out.speed = 0.1f;
    out.position = CVector(order.positionX, order.positionY, 0.0f);
    const float tick = static_cast<float>(order.startTick);
    // A time before the start tick counts as the start: with tick 100 and time 97, e is 0.
    const float e = std::max(time, tick) - tick;
    const auto face = [&out](float h) {
        out.direction.x = std::cos(h);
        out.direction.y = std::sin(h);
    };
    switch (order.kind) {
    case CUnitPath::kTurn:
    case CUnitPath::kFaceDirection: {
        const float duration = TurnDuration(m_headingChange, m_turnRate);
        const bool over = duration < e;
        // Ends on the exact target heading. Before that, a change of -1.5 at rate 0.5 takes 3, and
        // at e = 2 the heading has moved by -1.
        if (over) face(m_startHeading + m_headingChange);
        else face(m_startHeading + SignOf(m_headingChange) * m_turnRate * e);
        // A kTurn order ends with its turn; kFaceDirection goes on holding the heading and only
        // clears the turning flag.
        if (order.kind == CUnitPath::kTurn) {
            out.turning = true;
            return !over;
        }
        out.turning = !over;
        return true;
    }
    case CUnitPath::kFollowPath:
        return EvaluatePath(e, out);
    case CUnitPath::kFaceObject: {
        // Without a world or a target the unit keeps the order's heading, and the order still
        // counts as running.
        const IMoveTarget* target = world != nullptr ? world->GetObjectByKey(order.GetTargetObject()) : nullptr;
        if (target == nullptr) {
            face(order.heading);
            return true;
        }
        const float sample = static_cast<float>(order.GetSampleTick());
        // Up to the sample tick the target's position at that tick is used, afterwards its current
        // aim position, so the heading can follow a moving target.
        const CVector p = sample >= time ? target->GetPositionAt(sample) : target->GetAimPosition();
        const float tx = 2.0f * p.x - order.positionX;
        const float ty = 2.0f * p.y - order.positionY;
        const float end = static_cast<float>(order.GetEndTick());
        // Until the end tick the heading moves evenly: from tick 100 to 120, time 105 gives a
        // quarter of the change. The second test keeps the divisor from being 0.
        if (end > time && order.GetEndTick() != order.startTick) {
            const float change = WrapAngle(std::atan2(ty, tx) - order.heading);
            face(order.heading + change * (time - tick) / (end - tick));
        } else {
            const float length = std::sqrt(tx * tx + ty * ty);
            if (length > 0.0f) {
                out.direction.x = tx / length;
                out.direction.y = ty / length;
            }
        }
        return true;
    }
    default:
        face(order.heading);
        return true;
    }
}

// Load reads the fields in exactly this order, so both must change together. The kept stretch is
// not written, since the next evaluation finds it again from the points.
void CMoveController::Save(CStream& s) const {
    s.WriteInt32(static_cast<int32_t>(m_points.size()));
    for (const SPathPoint& p : m_points) {
        s.WriteFloat(p.x);
        s.WriteFloat(p.y);
        s.WriteFloat(p.dx);
        s.WriteFloat(p.dy);
        s.WriteFloat(p.speed);
        s.WriteInt32(p.column);
        s.WriteInt32(p.row);
    }
    s.WriteInt32(static_cast<int32_t>(m_controls.size()));
    for (const SControlPoint& c : m_controls) {
        s.WriteFloat(c.x);
        s.WriteFloat(c.y);
        s.WriteInt32(c.waypoints);
    }
    s.WriteInt32(static_cast<int32_t>(m_speeds.size()));
    for (float v : m_speeds) s.WriteFloat(v);
    s.WriteFloat(m_baseSpeed);
    s.WriteFloat(m_defaultTurnRate);
    s.WriteFloat(m_turnRate);
    s.WriteFloat(m_startHeading);
    s.WriteFloat(m_headingChange);
}

// The old state is gone even when loading fails, and lists read before the failure stay filled, so
// after false the object needs a new Start or Load.
bool CMoveController::Load(CStream& s) {
    Reset();
    const auto count = [&s](int32_t size, int32_t& n) {
        n = s.ReadInt32();
        // The size is the stored bytes of one entry, such as 28 for a point with 5 floats and 2
        // integers. With 100 bytes left at most 3 points pass, so a damaged count cannot cause a
        // huge resize; dividing also avoids an overflow of n * size.
        if (!s.IsGood() || n < 0 || n > s.GetRemaining() / size) {
            s.SetGood(false);
            return false;
        }
        return true;
    };
    int32_t n = 0;
    if (!count(28, n)) return false;
    m_points.resize(static_cast<size_t>(n));
    for (SPathPoint& p : m_points) {
        p.x = s.ReadFloat();
        p.y = s.ReadFloat();
        p.dx = s.ReadFloat();
        p.dy = s.ReadFloat();
        p.speed = s.ReadFloat();
        p.column = s.ReadInt32();
        p.row = s.ReadInt32();
    }
    if (!count(12, n)) return false;
    m_controls.resize(static_cast<size_t>(n));
    for (SControlPoint& c : m_controls) {
        c.x = s.ReadFloat();
        c.y = s.ReadFloat();
        c.waypoints = s.ReadInt32();
    }
    if (!count(4, n)) return false;
    m_speeds.resize(static_cast<size_t>(n));
    for (float& v : m_speeds) v = s.ReadFloat();
    m_baseSpeed = s.ReadFloat();
    m_defaultTurnRate = s.ReadFloat();
    m_turnRate = s.ReadFloat();
    m_startHeading = s.ReadFloat();
    m_headingChange = s.ReadFloat();
    m_stretch = -1;
    return s.IsGood();
}
