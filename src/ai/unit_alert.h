#pragma once
// A unit's alert state: how it announces a change of mood (idle chatter,
// suspicion, aggression, calming down, alarm, a kill) without every unit of a
// group saying the same thing at once. A unit that announces a state silences
// equal or lower announcements of the allies around it for 20 of its steps.
#include <cstdint>
#include <functional>
#include <string>

class CStream;
class CUnitAlert;

// What an alert step needs of its unit and of the world around it.
class IAlertUnit {
public:
    virtual ~IAlertUnit() = default;
    // The unit's object id.
    virtual int32_t GetAlertUnitId() const = 0;
    // Calls visit with the alert record of every unit of this unit's
    // perception candidates whose player is an ally of this unit's player.
    virtual void ForEachAllyAlert(const std::function<void(CUnitAlert&)>& visit) = 0;
    // Sends the acknowledgement event for this unit to every player to whom
    // the unit's events are reported.
    virtual void SendAcknowledgement(int32_t event) = 0;
    // Writes an announcement line on the unit acknowledgement trace channel.
    virtual void TraceAcknowledgement(const std::string& line) = 0;
};

class CUnitAlert {
public:
    // Alert states; a higher number wins within a step and against the
    // suppression.
    enum : int32_t {
        kNone = 0,
        kIdle1 = 1,
        kIdle2 = 2,
        kBackFromSuspicion = 3,
        kBackFromAggression = 4,
        kToSuspicion = 5,
        kToAggression = 6,
        kToAlarm = 7,
        kAlarm = 8,
        kKill = 9,
    };
    // Steps a newly announced state stays active.
    static constexpr int32_t kActiveSteps = 20;

    void Reset() { suppression = request = state = ticks = 0; }
    // Keeps the highest state requested during the current step.
    void Request(int32_t newState) {
        if (newState > request) request = newState;
    }
    // Once per step of the unit: announces the request unless an ally
    // suppresses it, then counts the active state down and passes it on to
    // the allies as their suppression.
    void Step(IAlertUnit& unit);

    // Four little-endian 32-bit fields: suppression, request, state, ticks.
    // Read answers false when the stream ran short.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;

    // The announcement of a state (after "acknowledges with ") and its
    // acknowledgement event, 0 for none.
    static const char* GetAnnouncement(int32_t alertState);
    static int32_t GetAcknowledgementEvent(int32_t alertState);

    // Highest state an ally near this unit announced during the current step.
    int32_t suppression = 0;
    // Highest state requested for this unit during the current step.
    int32_t request = 0;
    // The active state, 0 for none.
    int32_t state = 0;
    // Steps left for the active state.
    int32_t ticks = 0;
};
