#pragma once
// Executes a movement order on server and client alike: Start turns the order
// into path points with a speed per stretch; Evaluate tells, for any time, the
// position, heading and speed. The motion depends only on the order and the
// time, so the same packet gives the same motion on both sides.
#include <cstdint>
#include <vector>

#include "ai/ai_math.h"
#include "ai/unit_path.h"

class CStream;

// What a face-object order needs of its target.
class IMoveTarget {
public:
    virtual ~IMoveTarget() = default;
    // World position predicted by the target's own order at a tick.
    virtual CVector GetPositionAt(float tick) const = 0;
    virtual CVector GetAimPosition() const = 0;
};

// The world in which a face-object order looks its target up.
class IMoveWorld {
public:
    virtual ~IMoveWorld() = default;
    virtual const IMoveTarget* GetObjectByKey(int32_t key) const = 0;
};

struct SPathPoint {
    float x = 0.0f;  // half units
    float y = 0.0f;
    float dx = 0.0f;  // unit direction
    float dy = 0.0f;
    float speed = 0.0f;  // half units per tick
    int32_t column = -1;
    int32_t row = -1;
};

struct SControlPoint {
    float x = 0.0f;
    float y = 0.0f;
    int32_t waypoints = 0;
};

struct SMotion {
    bool turning = false;
    CVector position;   // half units
    CVector direction;  // z 0
    float speed = 0.0f;
    int32_t column = -1;
    int32_t row = -1;
};

class CMoveController {
public:
    void Reset();
    void Start(const CUnitPath& order);
    // The motion at a time in ticks; see the kinds for the result.
    bool Evaluate(const IMoveWorld* world, const CUnitPath& order, float time, SMotion& out);

    void Save(CStream& stream) const;
    bool Load(CStream& stream);

    void SetSpeeds(float baseSpeed, float defaultTurnRate) {
        m_baseSpeed = baseSpeed;
        m_defaultTurnRate = defaultTurnRate;
    }
    void ClearStretch() { m_stretch = -1; }

    const std::vector<SPathPoint>& GetPoints() const { return m_points; }
    const std::vector<SControlPoint>& GetControlPoints() const { return m_controls; }
    float GetHeadingChange() const { return m_headingChange; }
    float GetTurnRate() const { return m_turnRate; }

private:
    bool EvaluatePath(float e, SMotion& out);
    void SearchStretch(size_t first, float accumulated, float e, SMotion& out, bool& found);
    void ApplyStretch(float e, SMotion& out) const;

    std::vector<SPathPoint> m_points;
    std::vector<SControlPoint> m_controls;
    std::vector<float> m_speeds;
    float m_baseSpeed = 0.0f;
    float m_defaultTurnRate = 0.0f;
    float m_turnRate = 0.0f;
    float m_startHeading = 0.0f;
    float m_headingChange = 0.0f;

    // Current stretch.
    float m_from[4] = {0, 0, 0, 0};  // x, y, dx, dy
    float m_to[4] = {0, 0, 0, 0};
    float m_length = 0.0f;
    float m_speed = 0.0f;
    float m_curveX[4] = {0, 0, 0, 0};
    float m_curveY[4] = {0, 0, 0, 0};
    float m_stretchStart = 0.0f;
    float m_stretchEnd = 0.0f;
    int32_t m_stretch = -1;
};

// Direction code of an offset with both steps in -1 to 1 (0 for none).
int DirectionCodeOf(int dx, int dy);
