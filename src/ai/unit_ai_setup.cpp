/*
 * Saves a unit's AI setup to a binary stream and restores it. Read and Write must visit the fields
 * in the same order, since the stream holds no tags; waypoints nest their looks, each list
 * preceded by its count. Counts are checked against the bytes left before memory is reserved. The
 * stream version matters only at the end, where the reaction is read or derived from the flags.
 */
#include "ai/unit_ai_setup.h"

#include "core/stream.h"

namespace {

// Smallest stored sizes, which bound the counts a stream can hold.
constexpr int32_t kLookSize = 20;
// Three floats and a 32-bit count: 12 + 4 bytes.
constexpr int32_t kWaypointMinSize = 16;  // position and look count

// Reads a count of records of at least recordSize bytes each, refusing one
// that the bytes left cannot hold.
bool ReadCount(CStream& s, int32_t recordSize, int32_t& count) {
    count = s.ReadInt32();
    // Dividing avoids the overflow that count * recordSize could cause. With 50 bytes left and
    // records of 20, at most 2 are accepted.
    if (!s.IsGood() || count < 0 || count > s.GetRemaining() / recordSize) {
        s.SetGood(false);
        return false;
    }
    return true;
}

void WriteVector(CStream& s, const CVector& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
    s.WriteFloat(v.z);
}

CVector ReadVector(CStream& s) {
    CVector v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

// The fields add up to 20 bytes, which kLookSize must match.
void WriteLook(CStream& s, const CSetupLook& look) {
    s.WriteFloat(look.x);
    s.WriteFloat(look.y);
    s.WriteFloat(look.unused);
    s.WriteUInt32(look.turn);
    s.WriteInt16(look.wait);
    s.WriteUInt8(look.restFlags);
    s.WriteUInt8(look.spare);
}

CSetupLook ReadLook(CStream& s) {
    CSetupLook look;
    look.x = s.ReadFloat();
    look.y = s.ReadFloat();
    look.unused = s.ReadFloat();
    look.turn = s.ReadUInt32();
    look.wait = s.ReadInt16();
    look.restFlags = s.ReadUInt8();
    look.spare = s.ReadUInt8();
    return look;
}

} // namespace

int32_t CUnitAISetup::ReactionFromFlags(int32_t setupFlags) {
    // The first match wins, so 0x14 gives 2, not 3. With none of these bits set the result is also
    // 2.
    if (setupFlags & 0x01) return 0;
    if (setupFlags & 0x02) return 1;
    if (setupFlags & 0x04) return 2;
    if (setupFlags & 0x10) return 3;
    return 2;
}

bool CUnitAISetup::Read(CStream& s) {
    kind = s.ReadInt32();
    int32_t waypointCount = 0;
    if (!ReadCount(s, kWaypointMinSize, waypointCount)) return false;
    // From here a failed read leaves the setup partly replaced.
    waypoints.clear();
    waypoints.reserve(static_cast<size_t>(waypointCount));
    for (int32_t i = 0; i < waypointCount; ++i) {
        CSetupWaypoint& waypoint = waypoints.emplace_back();
        waypoint.position = ReadVector(s);
        int32_t lookCount = 0;
        if (!ReadCount(s, kLookSize, lookCount)) return false;
        waypoint.looks.reserve(static_cast<size_t>(lookCount));
        for (int32_t j = 0; j < lookCount; ++j) waypoint.looks.push_back(ReadLook(s));
    }
    position = ReadVector(s);
    looped = s.ReadInt32();
    flags = s.ReadInt32();
    radius = s.ReadFloat();
    alarmId = s.ReadInt32();
    enabled = s.ReadInt32();
    callForHelpRadius = s.ReadFloat();
    alarmMode = s.ReadInt32();
    alarmDelay = s.ReadInt32();
    reaction = s.GetVersion() >= kReactionVersion ? s.ReadInt32() : ReactionFromFlags(flags);
    // The single fields above are not checked one by one; this catches a stream that ended among
    // them.
    return s.IsGood();
}

void CUnitAISetup::Write(CStream& s) const {
    s.WriteInt32(kind);
    s.WriteInt32(static_cast<int32_t>(waypoints.size()));
    for (const CSetupWaypoint& waypoint : waypoints) {
        WriteVector(s, waypoint.position);
        s.WriteInt32(static_cast<int32_t>(waypoint.looks.size()));
        for (const CSetupLook& look : waypoint.looks) WriteLook(s, look);
    }
    WriteVector(s, position);
    s.WriteInt32(looped);
    s.WriteInt32(flags);
    s.WriteFloat(radius);
    s.WriteInt32(alarmId);
    s.WriteInt32(enabled);
    s.WriteFloat(callForHelpRadius);
    s.WriteInt32(alarmMode);
    s.WriteInt32(alarmDelay);
    // Written unconditionally, so Read takes it back only from a stream whose version is at least
    // kReactionVersion.
    s.WriteInt32(reaction);
}
