#pragma once
// A lever (kind 60): an object that moves between numbered positions, may ask
// a key or a skill of the unit that works it, and reshapes the walkable map
// while it moves. Its position value (0 .. 1, the position index over the
// last index) is the y factor of its scale, from which its model is built and
// animated: on the server the lever takes its new shape at once, a client
// eases it there over the switching time.
#include <cstdint>
#include <vector>

#include "rpg/unit_rules.h"
#include "world/map_object.h"

struct LeverRecord;

// What a zone file gives a lever.
struct CLeverBlock {
    CLockRecord lock;
    int32_t state = 0;
    int32_t states = 2;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint8_t cycle = 0;
};

class CLeverObject : public CMapObject {
public:
    static constexpr int32_t kClassId = 93;
    static constexpr uint32_t kUsed = 0x80000;
    static constexpr int kLeverAspect = 5;
    static constexpr int kAspectCount = 6;
    // Switching time without a levers database record, in world steps.
    static constexpr int32_t kDefaultSwitchTime = 10;
    // Units this far beyond the lever's bounding radius are moved off it.
    static constexpr float kSweepMargin = 0.5f;
    // Distances of the switching sound.
    static constexpr float kSoundNear = 8.0f;
    static constexpr float kSoundFar = 40.0f;

    // The map object's Create; one position, lock mask 1, nothing used.
    int Create() override;
    // Server: steps the side part. Client: also eases the position value
    // towards its target; answers 1 while it moves.
    int Segment() override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CLeverObject"; }
    int32_t GetClassId() const override { return kClassId; }

    bool IsNamedObject() const override { return true; }
    int IsUsable() override;
    // Works the lever when the opener's record opens its lock: the next
    // position, with the database's switching time.
    bool Use(const CLockRecord& opener, CMapObject* unit) override;
    int CanUse(const CLockRecord& opener) override;
    int GetFlagA() override { return m_flagA; }
    int32_t GetKeyId() override;
    bool GetFlagB() override { return m_flagB != 0; }
    // Flag B also says whether the lever's moves refresh the block graph.
    bool RefreshesBlockGraph() const override { return m_flagB != 0; }
    void GetUsePoints(std::vector<CVector>& out, float distance) override;
    float GetRadius() override { return GetBoundingRadius(); }
    void WriteAspects() override;
    bool ReadAspects(int delta) override;
    void ApplyAspects(int delta) override;

    // From the zone record; marks aspect 1.
    void Setup(const CLeverBlock& block);
    // index >= 0: that position (clamped); below 0: the next one. A negative
    // duration takes the database's switching time. On the server the lever
    // takes its new shape and units in its way are moved to free places.
    void SetState(int32_t index, int32_t duration);
    // On clears the used flag, off sets it.
    void SetEnabled(bool on);
    void SetLock(const CLockRecord& lock);

    int32_t GetState() const { return m_state; }
    int32_t GetStates() const { return m_states; }
    bool IsCycling() const { return m_cycle != 0; }
    const CLockRecord& GetLock() const { return m_lock; }
    float GetPositionValue() const { return GetScale().y; }
    float GetTargetValue() const { return m_target; }
    float GetStartValue() const { return m_start; }
    float GetEndTick() const { return m_endTick; }
    float GetAnimationSpeed() const { return m_speed; }

private:
    struct Received {
        CLockRecord lock;
        float start = 0.0f;
        float target = 0.0f;
        float endTick = 0.0f;
        float speed = 0.0f;
        uint8_t used = 0;
    };

    const LeverRecord* FindRecord() const;
    float ValueOfState(int32_t state) const;
    // The y factor of the scale and the base scale.
    void StorePositionValue(float value);
    // The client's step of the position value, with the walkable surfaces
    // following it.
    void ShowPositionValue(float value);
    void SetUsed(bool used);

    int32_t m_state = 0;
    int32_t m_states = 1;
    int32_t m_cycle = 0;
    CLockRecord m_lock;
    float m_start = 0.0f;
    float m_target = 0.0f;
    float m_endTick = 0.0f;
    float m_speed = 0.0f;
    uint8_t m_flagA = 0;
    uint8_t m_flagB = 0;
    Received m_received;
};
