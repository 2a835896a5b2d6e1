// The server end's commands from the client and its senders to the client.
#include <cmath>

#include "core/random.h"
#include "net/net_log.h"
#include "net/player_link.h"
#include "net/stream_vectors.h"

using namespace link_packets;

namespace {

// The longest text a client may send in one field (zone names, briefing
// texts); longer ones fail the packet.
constexpr int32_t kMaxClientText = 255;

// The cast is unchecked, so the link handed in must really be a CPlayerServer. The handlers below
// rely on this.
CPlayerServer& Server(CPlayerLink& link) { return static_cast<CPlayerServer&>(link); }

// A count of unit ids followed by the ids. A count outside 0..kMaxUnits fails
// the packet before anything is allocated for it.
bool ReadUnitList(CStream& in, std::vector<int32_t>& units) {
    // The test runs before resize, so a negative count can't turn into a huge size_t. Zero is
    // allowed and gives an empty list.
    int32_t n = in.ReadInt32();
    if (!in.IsGood() || n < 0 || n > SUnitCommand::kMaxUnits) return false;
    units.resize(static_cast<size_t>(n));
    // The ids are read without a test in between; the IsGood after the loop covers them all. On
    // failure the vector may hold unusable ids, so callers must drop it.
    for (int32_t& id : units) id = in.ReadInt32();
    return in.IsGood();
}

// Reads one unit command; false when its payload is short or out of bounds.
bool ReadUnitCommand(uint8_t id, CStream& in, SUnitCommand& c) {
    // Each case below is the payload layout of its packet, so the order of the reads must match
    // what the client writes. Fields a case doesn't read keep the values the caller passed in,
    // which is why the caller hands over a fresh command.
    c.id = id;
    switch (id) {
    case kMove:
    case kMove2:
        if (!ReadUnitList(in, c.units)) return false;
        c.flag = in.ReadInt32();
        c.point = ReadVector(in);
        break;
    case kTarget:
        if (!ReadUnitList(in, c.units)) return false;
        c.flag = in.ReadInt32();
        c.value = in.ReadInt32();
        c.target = in.ReadInt32();
        break;
    case kUseAtPoint:
        c.index = in.ReadInt32();
        // The braces build a list of one id: unit 7 gives {7}, not seven entries. Commands for a
        // single unit thus reach the world in the same form as those for many.
        c.units = {in.ReadInt32()};
        c.point = ReadVector(in);
        // The flag is one byte here, but an Int32 in the move, target and action packets.
        c.flag = in.ReadUInt8();
        break;
    case kUseOnTarget:
        c.index = in.ReadInt32();
        c.units = {in.ReadInt32()};
        c.target = in.ReadInt32();
        c.flag = in.ReadUInt8();
        break;
    case kUnitOption:
    case kMoveMode:
    case kBehaviourMode:
        c.units = {in.ReadInt32()};
        c.value = in.ReadUInt8();
        break;
    case kAction:
        if (!ReadUnitList(in, c.units)) return false;
        c.flag = in.ReadInt32();
        c.action = in.ReadInt32();
        c.parameter = in.ReadInt32();
        c.target = in.ReadInt32();
        break;
    case kUnitValue:
        c.units = {in.ReadInt32()};
        c.value = in.ReadInt32();
        break;
    case kFollow:
        c.units = {in.ReadInt32()};
        c.target = in.ReadInt32();
        break;
    default:
        return false;
    }
    // One check covers all the fixed fields read above, so a packet cut short anywhere is refused
    // here.
    return in.IsGood();
}

} // namespace

// A handler reads its own payload from Incoming and returns 1 when it accepts the packet, 0 when
// it refuses it. Together they drive m_state: kReady goes from kDescriptionSent to kInZone,
// kLeaveZone and kReturnToZone switch between kInZone and kPartyWithdrawn, and ChangeZone ends in
// kClosed.
void CPlayerServer::InstallCommandHandlers() {
    SetHandler(kDisconnect, [](CPlayerLink& link) {
        link.Disconnect();
        return 1;
    });
    SetHandler(kResync, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        if (!s.m_world) return 0;
        s.m_world->ResyncPlayer(s);
        s.SendParty();
        return 1;
    });
    SetHandler(kZoneExit, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        int32_t index = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !s.m_world) return 0;
        std::string name;
        int32_t value = 0;
        // The client sends just an index; the zone name and value come from the world, and an
        // index it has no exit for is refused.
        if (!s.m_world->GetZoneExit(index, name, value)) return 0;
        // ChangeZone may decline and do nothing, for instance outside kInZone. The packet still
        // counts as accepted.
        s.ChangeZone(name, value);
        return 1;
    });
    SetHandler(kLeaveZone, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        int32_t screen = link.Incoming().ReadInt32();
        // Leaving works from kInZone alone, so a second kLeaveZone before a return is refused and
        // the party isn't stepped out twice.
        if (!link.Incoming().IsGood() || s.m_state != kInZone || !s.m_world) return 0;
        s.m_world->SetPlayerScreen(s, screen);
        s.m_world->StepOutForScreen(s);
        s.SendParty();
        s.SendMainScreen(screen, s.m_world->GetCurrentTick());
        s.m_state = kPartyWithdrawn;
        return 1;
    });
    SetHandler(kReturnToZone, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        if (s.m_state != kPartyWithdrawn || !s.m_world) return 0;
        s.m_state = kInZone;
        s.m_world->SetPlayerScreen(s, s.m_world->GetGameMode());
        s.m_world->StepBackFromScreen(s);
        // The screen isn't sent from here; raising kUpdateScreen leaves that to the world's
        // update.
        s.m_world->ChangeUpdateBits(s, kUpdateScreen, 0);
        return 1;
    });
    SetHandler(kZoneByName, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        std::string name;
        if (!link.Incoming().ReadSz(name, kMaxClientText)) return 0;
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood()) return 0;
        s.ChangeZone(name, value);
        return 1;
    });
    SetHandler(kBriefingEnd, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        std::string text;
        if (!link.Incoming().ReadSz(text, kMaxClientText) || !s.m_world) return 0;
        s.m_world->CompleteBriefing(s, text);
        return 1;
    });
    // The party a joining player brings comes just before its login, which
    // then takes the party from the campaign under the key it was filed with.
    SetHandler(kPartyUpload, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        if (!s.m_world) return 0;
        return s.m_world->TakeUploadedParty(s, link.Incoming()) ? 1 : 0;
    });
    SetHandler(kReady, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        // A repeated kReady is refused, because the first one has already moved the state to
        // kInZone.
        if (s.m_state != kDescriptionSent || !s.m_world) return 0;
        s.m_state = kInZone;
        // m_deployed keeps the party from being deployed again if this link reaches
        // kDescriptionSent a second time.
        if (!s.m_deployed) {
            s.m_world->DeployParty(s);
            s.m_deployed = 1;
        }
        return 1;
    });
    SetHandler(kPause, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        uint8_t paused = link.Incoming().ReadUInt8();
        if (!link.Incoming().IsGood() || !s.m_world) return 0;
        s.m_world->RequestPause(s, paused != 0);
        return 1;
    });
    for (uint8_t id : {kMove, kTarget, kUseAtPoint, kUseOnTarget, kUnitOption, kMoveMode, kAction, kUnitValue, kFollow,
                       kMove2, kBehaviourMode}) {
        // The id is captured by value, since the loop variable is gone by the time the handler
        // runs.
        SetHandler(id, [id](CPlayerLink& link) {
            CPlayerServer& s = Server(link);
            SUnitCommand command;
            if (!ReadUnitCommand(id, link.Incoming(), command)) return 0;
            if (!s.m_world) return 0;
            // A kUnitValue packet must still parse correctly, but it is accepted without being
            // passed to the world.
            if (id != kUnitValue) s.m_world->UnitCommand(s, command);
            return 1;
        });
    }
    SetHandler(kNeverValid, [](CPlayerLink&) { return 0; });
    SetHandler(kViewPoint, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        float x = link.Incoming().ReadFloat();
        float y = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood()) return 0;
        // A point that is no number keeps the old view: it would poison every
        // distance test of the update.
        if (std::isfinite(x) && std::isfinite(y)) {
            s.m_view.x = x;
            s.m_view.y = y;
        }
        // A non-finite point is ignored rather than refused, so it doesn't fail the packet.
        return 1;
    });
    SetHandler(kPartyReturn, [](CPlayerLink& link) {
        CPlayerServer& s = Server(link);
        CMemoryStream block;
        if (!link.Incoming().ReadBlock(block) || !s.m_world) return 0;
        // The rewind makes ReadPartyUpdate start at the block's first byte, wherever ReadBlock
        // left the position.
        block.Seek(0);
        s.m_world->ReadPartyUpdate(s, block);
        return 1;
    });
}


void CPlayerServer::DrawResendCountdown() {
    // The remainder is 0 to 900, so the countdown is 900 to 1800 inclusive. A draw of 1000 leaves
    // 99 and gives 999.
    m_resendCountdown = static_cast<int32_t>(GetRandom().Next() % 901u) + 900;
}

void CPlayerServer::ChangeZone(const std::string& name, int32_t value) {
    // This also makes a change happen once: the state is kClosed afterwards, so a later request
    // returns here.
    if (m_state != kInZone) return;
    // In battle and briefing the party leaves only behind its leader.
    if (m_world && (m_world->GetGameMode() == 1 || m_world->GetGameMode() == 3) && !m_world->IsLeaderAvailable(*this)) {
        // The loss is reported in both kinds of game, but a single-player game stops here while a
        // multiplayer game goes on with the zone change.
        m_world->OnHeroLost(*this);
        if (!m_world->IsMultiplayerGame()) return;
    }
    if (m_world) m_world->StorePartyForZoneChange(*this, name, value);
    m_zoneName = name;
    m_zoneValue = value;
    m_state = kClosed;
    SendZoneRequest(name, value);
    // The senders only write to m_out, so the request is flushed here at once.
    Flush();
}

// ---------------------------------------------------------------- senders

void CPlayerServer::SendWeather(int32_t kind, int32_t strength) {
    m_out.WriteUInt8(kWeather);
    // The casts keep the low bits only: a kind of 300 would go out as 44.
    m_out.WriteUInt8(static_cast<uint8_t>(kind));
    m_out.WriteInt16(static_cast<int16_t>(strength));
    // The weather has now been sent, so its bit goes in the last argument, for bits to clear.
    // kReturnToZone uses the other argument to raise one.
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateWeather);
}

void CPlayerServer::SendTime(float hour, float speed) {
    m_out.WriteUInt8(kTime);
    m_out.WriteFloat(hour);
    m_out.WriteFloat(speed);
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateTime);
}

void CPlayerServer::SendWind(const CVector& direction, float strength) {
    m_out.WriteUInt8(kWind);
    WriteVector(m_out, direction);
    m_out.WriteFloat(strength);
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateWind);
}

void CPlayerServer::SendWater(CMemoryStream& levels) {
    m_out.WriteUInt8(kWater);
    // The whole buffer is written with no length before it, so the receiver must know the size by
    // other means.
    m_out.Write(levels.GetData(), levels.GetSize());
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateWater);
}

void CPlayerServer::SendMainScreen(int32_t screen, int32_t tick) {
    m_out.WriteUInt8(kMainScreen);
    m_out.WriteInt32(screen);
    m_out.WriteInt32(tick);
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateScreen);
}

void CPlayerServer::SendZoneDescription(CMemoryStream& block) {
    m_out.WriteUInt8(kZoneDescription);
    WriteCompactBlock(m_out, block);
    if (m_world) m_world->ChangeUpdateBits(*this, 0, kUpdateZone);
}

void CPlayerServer::SendViewPosition(const CVector& position, float heading, int32_t mode) {
    m_out.WriteUInt8(kViewPlacement);
    WriteVector(m_out, position);
    m_out.WriteFloat(heading);
    m_out.WriteInt32(mode);
    // The server's view follows at once, without waiting for a kViewPoint from the client.
    m_view = position;
}

void CPlayerServer::SendCameraMove(const CVector& from, const CVector& to, uint8_t mode) {
    m_out.WriteUInt8(kCamera);
    WriteVector(m_out, from);
    WriteVector(m_out, to);
    m_out.WriteUInt8(mode);
    // The view is set to the start of the move, not its end.
    m_view = from;
}

void CPlayerServer::SendZoneRequest(const std::string& name, int32_t value) {
    m_out.WriteUInt8(kZoneChange);
    m_out.WriteSz(name);
    m_out.WriteInt32(value);
}

void CPlayerServer::SendPartyVariable(const std::string& name, float value) {
    // The owner's copy is updated first, so a later RaisePartyVariable compares against the value
    // being sent here.
    if (m_owner) m_owner->SetPartyVariable(name, value);
    m_out.WriteUInt8(kPartyVariable);
    m_out.WriteSz(name);
    m_out.WriteFloat(value);
}

void CPlayerServer::RaisePartyVariable(const std::string& name, float value) {
    float current = m_owner ? m_owner->GetPartyVariable(name) : 0.0f;
    // Equal values send nothing: with 3 stored, 3 is skipped and 4 is sent. Without an owner the
    // comparison is against 0.
    if (value > current) SendPartyVariable(name, value);
}

void CPlayerServer::DeletePartyVariable(const std::string& name) {
    if (m_owner) m_owner->DeletePartyVariable(name);
    m_out.WriteUInt8(kPartyVariableGone);
    m_out.WriteSz(name);
}

void CPlayerServer::SendParty() {
    // No packet id is written here, so WritePartyPacket has to supply the complete packet.
    if (m_owner) m_owner->WritePartyPacket(m_out);
    // A party sent for whatever reason restarts the countdown, which puts off the next periodic
    // resend.
    DrawResendCountdown();
}

void CPlayerServer::SendServerValue(int32_t value) {
    m_out.WriteUInt8(kServerValue);
    // This constant byte is part of the layout and must stay between the id and the value.
    m_out.WriteUInt8(0);
    m_out.WriteInt32(value);
}

void CPlayerServer::SendCommand(const std::string& text) {
    m_out.WriteUInt8(kCommand);
    m_out.WriteSz(text);
}

void CPlayerServer::SendMusic(const std::string& track) {
    m_out.WriteUInt8(kMusic);
    m_out.WriteSz(track);
}

void CPlayerServer::SendExperience(float amount) {
    m_out.WriteUInt8(kExperience);
    m_out.WriteFloat(amount);
}

void CPlayerServer::SendUnitExperience(int32_t unitId, float amount) {
    m_out.WriteUInt8(kUnitExperience);
    m_out.WriteInt32(unitId);
    m_out.WriteFloat(amount);
}

void CPlayerServer::SendObjectMark(uint8_t command, int32_t objectId) {
    m_out.WriteUInt8(kObjectMark);
    m_out.WriteUInt8(command);
    m_out.WriteInt32(objectId);
}

void CPlayerServer::SendWeaponRemoved(int32_t unitId, int32_t weaponIndex) {
    m_out.WriteUInt8(kWeaponRemoved);
    m_out.WriteInt32(unitId);
    m_out.WriteInt32(weaponIndex);
}

void CPlayerServer::SendVisibility(bool paused, const std::vector<int32_t>& announced, int32_t alert,
                                   const std::vector<int32_t>& lootChests) {
    m_out.WriteUInt8(kVisibility);
    m_out.WriteUInt8(paused ? 1 : 0);
    // This value comes from the link's own state, not from the caller.
    m_out.WriteInt32(m_viewOverride);
    // Each list is preceded by its count so the reader knows where it ends: ids 4 and 9 go out as
    // 2, 4, 9, and an empty list as a single 0.
    m_out.WriteInt32(static_cast<int32_t>(announced.size()));
    for (int32_t id : announced) m_out.WriteInt32(id);
    m_out.WriteInt32(alert);
    m_out.WriteInt32(static_cast<int32_t>(lootChests.size()));
    for (int32_t id : lootChests) m_out.WriteInt32(id);
}
