#pragma once
// What a unit does or is told to do next (the server part keeps a current and
// a queued action), and the animation lists the server part plays on a
// unit's body: entries naming an action-layer and a base-layer animation for
// a number of ticks, with the tick at which the list starts.
#include <cstdint>
#include <vector>

#include "core/game_object.h"
#include "core/vector.h"

class CUnitAction {
public:
    enum Kind : int32_t {
        kStand = 0,
        kMove = 1,
        kTurn = 2,
        kAttack = 3,
        kCastAtPoint = 4,
        kCast = 5,
        kSkill = 6,
        kPlayOnce = 7,
        kPlayHeld = 8,
        kNone = 9,
        kUseQuickItem = 10,
        kRest = 11,
    };
    // Aim of an attack at any body part.
    static constexpr int32_t kAnyPart = 6;
    // The quick-item bit of a cast or item-use slot.
    static constexpr uint32_t kQuickSlotBit = 0x80000000u;

    CUnitAction() = default;
    ~CUnitAction() { ReleaseTarget(); }
    CUnitAction(const CUnitAction&) = delete;
    CUnitAction& operator=(const CUnitAction&) = delete;

    // Kind none, target released, use point, second parameter and walk flag 0.
    void Clear();
    void ReleaseTarget();
    // Holds a counted reference to the new target (none for null).
    void SetTarget(CGameObject* object);
    // Every field; the target's reference moves with it.
    void CopyFrom(const CUnitAction& other);

    bool IsAnimation() const { return kind == kPlayOnce || kind == kPlayHeld; }
    bool IsMove() const { return kind == kMove; }
    // Attacks, casts and skills: the actions that need a moment of effect.
    bool IsTargeted() const { return kind >= kAttack && kind <= kSkill; }

    int32_t kind = kNone;
    // Attack: aimed body part; cast and item use: slot; skill: skill number;
    // move: the group flag.
    int32_t parameter = 0;
    CGameObject* target = nullptr;
    // A move keeps its path-search limit in the third value.
    CVector point;
    uint8_t usePoint = 0;
    // Move: 1 while the path is still to be planned; turn: turn parameter;
    // animations: animation index; skill: its value.
    int32_t second = 0;
    uint8_t walk = 0;
};

// One entry of an animation list (12 bytes in stored forms).
struct CQueuedAnimation {
    static constexpr uint8_t kNoAnimation = 255;
    static constexpr uint8_t kPlainPose = 254;
    enum Mode : int32_t { kPlain = 0, kHeld = 1, kMoving = 2 };

    uint8_t action = kNoAnimation;
    uint8_t base = kNoAnimation;
    uint8_t flags = 0;
    uint8_t frameHigh = 0;
    // Ticks; -1 lasts until replaced.
    int32_t duration = -1;
    int32_t mode = kPlain;

    // Takes over the animations of the entry before it when that one ends.
    bool IsContinuation() const { return action == kNoAnimation && base == kNoAnimation; }
    bool operator==(const CQueuedAnimation&) const = default;
};

struct CAnimationList {
    std::vector<CQueuedAnimation> entries;
    int32_t start = -1;

    void Clear() {
        entries.clear();
        start = -1;
    }
    bool Empty() const { return entries.empty(); }
};
