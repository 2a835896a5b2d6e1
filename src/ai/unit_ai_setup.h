#pragma once
// The AI setups a level designer gives a unit placed in a zone: its start
// motivation (guard, patrol, sentry, player-controlled), where it stands or
// walks, how it reacts, how far it calls for help and how its alarm behaves.
// The unit AI keeps them in an array, applies one at a time and stores them
// in zone saves in the stream form below.
#include <cstdint>
#include <vector>

#include "core/vector.h"

class CStream;

// One look performed at a patrol point (20 bytes in the stream form).
struct CSetupLook {
    // Look-at point.
    float x = 0.0f;
    float y = 0.0f;
    // Carried but not used by the looks.
    float unused = 0.0f;
    // Turn parameter, kept bit for bit (the zone file gives it as a float).
    uint32_t turn = 0;
    // Wait in ticks.
    int16_t wait = 0;
    // Bit 0: rest during the look.
    uint8_t restFlags = 0;
    uint8_t spare = 0;
};

// One point of a patrol route with the looks to perform there, in order.
struct CSetupWaypoint {
    CVector position;
    std::vector<CSetupLook> looks;
};

class CUnitAISetup {
public:
    // Start motivations (kind).
    enum : int32_t {
        kGuard = 1,
        kPatrol = 2,
        kSentry = 3,
        kPlayer = 4,
        // Guard around the point where the alarm numbered as this setup's
        // index in the unit's array was last raised.
        kGuardAlarmPoint = 5,
    };
    // Flags bit 3: activate the unit when the setup is applied.
    static constexpr int32_t kFlagActivate = 0x08;
    // First stream version that carries the reaction.
    static constexpr int32_t kReactionVersion = 83;

    // Reads the stream form; streams older than kReactionVersion (the stream's
    // version) derive the reaction from the flags. False, with the stream's
    // good flag cleared, when the data ends early or a count exceeds what the
    // remaining bytes can hold. The spare float keeps its value.
    bool Read(CStream& stream);
    // Always the newest form.
    void Write(CStream& stream) const;

    // The reaction of a record written before the reaction was stored.
    static int32_t ReactionFromFlags(int32_t flags);

    int32_t kind = kSentry;
    // The patrol route, in order.
    std::vector<CSetupWaypoint> waypoints;
    // The guard or sentry point.
    CVector position;
    // Patrol: not 0 runs the route in a loop, 0 forth and back.
    int32_t looped = 1;
    int32_t flags = 0;
    // Guard radius.
    float radius = 10.0f;
    // Given by the zone file, read by nothing, not stored.
    float spareFloat = -1.0f;
    // The alarm that the unit invokes.
    int32_t alarmId = 0;
    // Not 0: an alarm may switch the unit to this setup.
    int32_t enabled = 0;
    // A value equal to the parameter callForHelpRadiusDefault stands for the
    // parameter callForHelpRadius.
    float callForHelpRadius = 10.0f;
    // When the unit becomes alerted.
    int32_t alarmMode = 0;
    // Steps from alert to alarm.
    int32_t alarmDelay = 75;
    // Which target motivations the setup adds (0 to 3).
    int32_t reaction = 0;
};
