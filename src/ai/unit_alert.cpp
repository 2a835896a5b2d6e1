/*
 * Decides once per step whether a unit may announce its requested alert state, and damps its
 * allies while that state lasts. A request is compared with the suppression that allies wrote
 * since this unit's last step, and is then dropped whether it won or not. A winning request
 * becomes the active state, which each later step passes on to the allies until its ticks run out.
 */
#include "ai/unit_alert.h"

#include <algorithm>

#include "core/stream.h"

const char* CUnitAlert::GetAnnouncement(int32_t alertState) {
    switch (alertState) {
    case kIdle1:
    case kIdle2:
        return "idleSound = AAn4XyU";
    case kBackFromSuspicion:
        return "back from Suspection";
    case kBackFromAggression:
        return "back from Aggression";
    case kToSuspicion:
        return "to Suspection";
    case kToAggression:
        return "to Aggression";
    case kToAlarm:
        return "to Alarm!";
    case kAlarm:
        return "ALARM ALARM ALARM";
    case kKill:
        return "to Victory";
    default:
        return "error... :)";
    }
}

int32_t CUnitAlert::GetAcknowledgementEvent(int32_t alertState) {
    switch (alertState) {
    case kIdle1:
        return 49;
    case kIdle2:
        return 50;
    case kToSuspicion:
        return 47;
    case kToAggression:
        return 46;
    case kKill:
        return 48;
    default:
        return 0;
    }
}

void CUnitAlert::Step(IAlertUnit& unit) {
    if (request != 0) {
        // Strictly greater, so an ally announcing the same state silences this one: request 5
        // against suppression 5 stays quiet.
        if (request > suppression) {
            state = request;
            ticks = kActiveSteps;
            unit.TraceAcknowledgement("Unit " + std::to_string(unit.GetAlertUnitId()) + " acknowledges with " +
                                      GetAnnouncement(state));
            const int32_t event = GetAcknowledgementEvent(state);
            if (event != 0) unit.SendAcknowledgement(event);
        }
        request = 0;
    }
    // Allies write this anew during their own steps; it holds for our next one.
    suppression = 0;
    if (state != 0) {
        // The announcing step already counts: 20 drops to 19 at once, allies are told during 19
        // steps, and the twentieth clears the state.
        --ticks;
        if (ticks <= 0) {
            state = 0;
        } else {
            const int32_t active = state;
            unit.ForEachAllyAlert([active](CUnitAlert& ally) { ally.suppression = std::max(ally.suppression, active); });
        }
    }
}

bool CUnitAlert::Read(CStream& stream) {
    suppression = stream.ReadInt32();
    request = stream.ReadInt32();
    state = stream.ReadInt32();
    ticks = stream.ReadInt32();
    return stream.IsGood();
}

void CUnitAlert::Write(CStream& stream) const {
    stream.WriteInt32(suppression);
    stream.WriteInt32(request);
    stream.WriteInt32(state);
    stream.WriteInt32(ticks);
}
