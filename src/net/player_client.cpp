// The client end's handlers of the server's packets and its command senders.
#include <cmath>

#include "net/player_link.h"
#include "net/stream_vectors.h"

using namespace link_packets;

namespace {

// Names read whole from the server are bounded all the same: a text longer
// than this fails the packet.
constexpr int32_t kMaxServerText = 4096;
// Model, texture and part names are read into fixed buffers of this size.
constexpr int32_t kMaxFixedName = 255;
// The count arrives as an unsigned 16-bit number, so up to 65535 names could be announced; 256 is
// still accepted and 257 fails the packet.
constexpr int32_t kMaxParts = 256;
// Limits entries rather than stored numbers: a list of pairs may hold 100000 pairs, which is
// 200000 numbers in the vector.
constexpr int32_t kMaxListed = 100000;
// The replay forwards this key instead of switching screens.
constexpr int32_t kReplayKey = 13;
// The main screen of a briefing zone.
constexpr int32_t kBriefingScreen = 3;

// The cast is not checked at run time, so a handler that uses it may be installed only on a link
// that really is a CPlayerClient.
CPlayerClient& Client(CPlayerLink& link) { return static_cast<CPlayerClient&>(link); }

// Writes the count and then the ids, the same layout ReadList takes apart. An empty list still
// goes out as a count of 0, so the fields after it keep their place.
void WriteUnits(CStream& out, const std::vector<int32_t>& units) {
    out.WriteInt32(static_cast<int32_t>(units.size()));
    for (int32_t id : units) out.WriteInt32(id);
}

// Reads a count followed by that many ids. A refused count leaves ids as it was, but a read that
// fails later leaves it resized, so callers must not use it after false.
bool ReadList(CStream& in, std::vector<int32_t>& ids) {
    int32_t n = in.ReadInt32();
    // The count is held against the bytes left before anything is allocated, at 4 bytes an id:
    // with 10 bytes left, 10 / 4 gives 2, so a count of 2 passes and 3 is refused.
    if (!in.IsGood() || n < 0 || n > kMaxListed || n > in.GetRemaining() / 4) return false;
    ids.resize(static_cast<size_t>(n));
    for (int32_t& id : ids) id = in.ReadInt32();
    return in.IsGood();
}

// Ids (or pairs of id and value, stride 2) until the id -1. A list that runs
// past the packet's end, or longer than any real one, fails the packet.
bool ReadTerminated(CStream& in, std::vector<int32_t>& values, int stride) {
    for (;;) {
        int32_t id = in.ReadInt32();
        // Tested before the value is looked at, so the result of a failed read is never taken for
        // an id or for the end mark.
        if (!in.IsGood()) return false;
        // Only the first number of an entry can end the list. With stride 2 the numbers 7, -1, 9,
        // 4, -1 give the pairs (7, -1) and (9, 4): the first -1 is a value and is kept.
        if (id == -1) return true;
        // Comes after the end test, so a list of exactly kMaxListed entries still passes when -1
        // follows, and one more id fails it. Growth is bounded here because this layout has no
        // count to check in advance.
        if (values.size() >= static_cast<size_t>(kMaxListed) * static_cast<size_t>(stride)) return false;
        values.push_back(id);
        for (int i = 1; i < stride; ++i) values.push_back(in.ReadInt32());
        if (!in.IsGood()) return false;
    }
}

// At least one character must follow the prefix: "q.a" counts, while "q." alone does not.
bool IsQuestVariable(const std::string& name) { return name.size() > 2 && name.compare(0, 2, "q.") == 0; }

} // namespace

// Scales the amount by 4 percent for each level above or below 25, compounded. An amount of 100
// shows as 100 at level 25, as 148 at level 35 (1.04 to the 10th is about 1.480) and as 68 at
// level 15. Halves round away from zero.
int32_t CPlayerClient::FlyingNumber(float amount, int32_t level) {
    float shown = amount * std::pow(1.04f, static_cast<float>(level - 25));
    return static_cast<int32_t>(std::lround(shown));
}

// The handlers share a pattern: read the fields in wire order, test the stream, then pass the
// values to the world. They answer 0 when the packet runs short, and mostly also when there is no
// world or it refuses the data. The disconnect, party variable and party handlers can succeed
// without a world. The order of reads is the packet layout, so it must change together with the
// sender.
void CPlayerClient::InstallWorldHandlers() {
    SetHandler(kDisconnect, [](CPlayerLink& link) {
        // Both the owner and its channel may be absent; the packet then counts as handled and
        // nothing is closed.
        if (CMessageChannel* channel = link.GetOwner() ? link.GetOwner()->GetChannel() : nullptr) channel->Close();
        return 1;
    });
    SetHandler(kZoneDescription, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream block;
        if (!ReadCompactBlock(link.Incoming(), block) || !c.m_world) return 0;
        return c.m_world->LoadZone(block) ? 1 : 0;
    });
    SetHandler(kStaticObjects, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream block;
        if (!ReadCompactBlock(link.Incoming(), block) || !c.m_world) return 0;
        return c.m_world->ReadStaticObjects(block) ? 1 : 0;
    });
    SetHandler(kViewPlacement, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream& in = link.Incoming();
        CVector at = ReadVector(in);
        float heading = in.ReadFloat();
        int32_t mode = in.ReadInt32();
        if (!in.IsGood() || !c.m_world) return 0;
        c.m_world->SetViewCentre(at);
        // This one zone gets a fixed view, whose second argument is 30 degrees in radians, about
        // 0.5236. Elsewhere the mode picks a stored camera shortcut: 6 for mode 3, 7 for any other
        // mode.
        if (c.m_world->GetZoneName() == "gz20g")
            c.m_world->SetCameraView(23.0f, 3.14159265358979f / 180.0f * 30.0f);
        else
            c.m_world->RecallCameraShortcut(mode == 3 ? 6 : 7);
        // Set after the view or shortcut, so that the heading from the packet is the one that
        // stands.
        c.m_world->SetCameraAngle(heading);
        return 1;
    });
    SetHandler(kMainScreen, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t screen = link.Incoming().ReadInt32();
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        // Must come before m_screen is overwritten. It also happens in a replay, where m_screen is
        // left alone, so both members then hold the same screen.
        c.m_previousScreen = c.m_screen;
        if (c.m_replay) {
            c.m_world->ForwardKey(kReplayKey);
            return 1;
        }
        c.m_screen = screen;
        c.m_world->SetMainScreen(screen, value);
        if (screen == kBriefingScreen) c.m_world->PrepareBriefing();
        // Announces the player's units again once the new screen is set. This goes straight to the
        // world and not through CPlayerClient::OnOwnUnit, so OnUnitsChanged is not called here.
        for (int32_t unit : c.m_world->GetOwnUnits()) c.m_world->OnOwnUnit(unit);
        if (c.m_world->IsMultiplayer()) c.m_world->UpdateConstructorIntros();
        return 1;
    });
    SetHandler(kZoneChange, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::string name;
        if (!link.Incoming().ReadSz(name, kMaxServerText)) return 0;
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->RequestZone(name, value);
        return 1;
    });
    SetHandler(kHeroLost, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        if (!c.m_world) return 0;
        c.m_world->HeroLost();
        return 1;
    });
    SetHandler(kUnitNotice, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t unit = link.Incoming().ReadInt32();
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->UnitNotice(unit, value);
        return 1;
    });
    SetHandler(kMusic, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::string track;
        if (!link.Incoming().ReadSz(track, kMaxServerText) || !c.m_world) return 0;
        c.m_world->PlayMusic(track);
        return 1;
    });
    SetHandler(kServerValue, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        // The byte is not used but has to be consumed, or the value after it would be read one
        // byte too early.
        link.Incoming().ReadUInt8();
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->SetServerValue(value);
        return 1;
    });
    SetHandler(kCommand, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::string text;
        if (!link.Incoming().ReadSz(text, kMaxServerText) || !c.m_world) return 0;
        c.m_world->InterfaceCommand(text);
        return 1;
    });
    SetHandler(kExperience, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        float amount = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        // Each own unit shows the same amount scaled by its own level, so units of different
        // levels can show different numbers for one packet.
        for (int32_t unit : c.m_world->GetOwnUnits())
            c.m_world->ShowFlyingNumber(unit, FlyingNumber(amount, c.m_world->GetUnitLevel(unit)), 8);
        return 1;
    });
    SetHandler(kUnitExperience, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t unit = link.Incoming().ReadInt32();
        float amount = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->ShowFlyingNumber(unit, FlyingNumber(amount, c.m_world->GetUnitLevel(unit)), 8);
        return 1;
    });
    SetHandler(kObjectMark, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        uint8_t command = link.Incoming().ReadUInt8();
        int32_t id = link.Incoming().ReadInt32();
        // Commands above 3 are refused here, so the default branch below stands for command 3
        // alone.
        if (!link.Incoming().IsGood() || !c.m_world || command > 3) return 0;
        IClientLinkWorld& w = *c.m_world;
        switch (command) {
        case 0: w.Select(id); break;
        case 1:
            // A selected object is left as it is, and one already highlighted is not highlighted a
            // second time.
            if (!w.IsSelected(id) && !w.IsHighlighted(id)) w.SetHighlight(id, true);
            break;
        case 2:
            // Takes the highlight only from an object that is not selected, so this command never
            // disturbs the selection.
            if (!w.IsSelected(id)) w.SetHighlight(id, false);
            break;
        // The id has no meaning for this command, yet it is still read above because every command
        // has the same layout.
        default: w.ClearSelection(); break;
        }
        return 1;
    });
    SetHandler(kCreateObject, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream& in = link.Incoming();
        SObjectCreation h;
        h.id = in.ReadInt32();
        h.classId = in.ReadInt32();
        h.prototypeIndex = in.ReadInt32();
        h.flags = in.ReadInt32();
        h.scale = ReadVector(in);
        if (!in.ReadSz(h.name, kMaxServerText)) return 0;
        if (!in.ReadSz(h.model, kMaxFixedName) || !in.ReadSz(h.texture1, kMaxFixedName) ||
            !in.ReadSz(h.texture2, kMaxFixedName))
            return 0;
        int32_t parts = in.ReadUInt16();
        // This test also covers the numbers read at the start of the packet, and it has to precede
        // the resize so that a failed or oversized count allocates nothing.
        if (!in.IsGood() || parts > kMaxParts) return 0;
        h.parts.resize(static_cast<size_t>(parts));
        for (std::string& part : h.parts)
            if (!in.ReadSz(part, kMaxFixedName)) return 0;
        if (!in.ReadSz(h.unitText, kMaxServerText)) return 0;
        h.unitValue = in.ReadInt32();
        CMemoryStream state;
        if (!ReadCompactBlock(in, state) || !c.m_world) return 0;
        // The world is called only after the names and the state block have been read, so a packet
        // that breaks off in one of them creates nothing.
        return c.m_world->CreateObject(h, state) ? 1 : 0;
    });
    SetHandler(kUpdateObject, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t id = link.Incoming().ReadInt32();
        CMemoryStream state;
        if (!link.Incoming().IsGood() || !ReadCompactBlock(link.Incoming(), state) || !c.m_world) return 0;
        return c.m_world->UpdateObject(id, state) ? 1 : 0;
    });
    SetHandler(kRemoveObject, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t id = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        return c.m_world->RemoveObject(id) ? 1 : 0;
    });
    SetHandler(kUnitAction, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream& in = link.Incoming();
        int32_t kind = in.ReadInt32();
        int32_t flag = in.ReadInt32();
        float x = in.ReadFloat();
        float y = in.ReadFloat();
        int32_t actor = in.ReadInt32();
        in.ReadInt32();  // the value (the report's time)
        if (!in.IsGood() || !c.m_world) return 0;
        // The stream goes along, standing just after the value, so the world can read whatever
        // else the action carries.
        return c.m_world->ShowUnitAction(kind, flag, x, y, actor, in) ? 1 : 0;
    });
    SetHandler(kUnitDied, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t unit = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        // Only pings the unit; taking an object out of the world is left to the kRemoveObject
        // handler.
        c.m_world->UnitPing(unit);
        return 1;
    });
    SetHandler(kVisibility, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream& in = link.Incoming();
        bool paused = in.ReadUInt8() != 0;
        in.ReadInt32();  // the view override is not used here
        std::vector<int32_t> units, chests;
        if (!ReadList(in, units)) return 0;
        // The alert lies between the two lists on the wire, so it has to be read before the
        // chests.
        int32_t alert = in.ReadInt32();
        if (!ReadList(in, chests) || !c.m_world) return 0;
        // Both lists are stored only after the whole packet has been read, so a broken one leaves
        // the previous visibility in place. The world is given the units alone; the chests are
        // just kept in this client.
        c.m_visibleUnits = units;
        c.m_visibleChests = chests;
        c.m_world->SetVisibleUnits(units, paused, alert);
        return 1;
    });
    SetHandler(kWeather, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        uint8_t kind = link.Incoming().ReadUInt8();
        int16_t strength = link.Incoming().ReadInt16();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->SetWeather(kind, strength);
        return 1;
    });
    SetHandler(kTime, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        float hour = link.Incoming().ReadFloat();
        float speed = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->SetTime(hour, speed);
        return 1;
    });
    SetHandler(kWind, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CVector direction = ReadVector(link.Incoming());
        float strength = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->SetWind(direction, strength);
        return 1;
    });
    SetHandler(kWater, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        // The world reads the fields itself, so its answer is the only check on this packet.
        // Without a world nothing is read and the packet fails.
        return c.m_world && c.m_world->ReadWater(link.Incoming()) ? 1 : 0;
    });
    SetHandler(kPartyVariable, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::string name;
        if (!link.Incoming().ReadSz(name, kMaxServerText)) return 0;
        float value = link.Incoming().ReadFloat();
        if (!link.Incoming().IsGood()) return 0;
        if (link.GetOwner()) link.GetOwner()->SetPartyVariable(name, value);
        // The owner already has the new value when the world hears of it. Owner and world are each
        // optional, and the packet succeeds even when both are absent.
        if (c.m_world && IsQuestVariable(name)) c.m_world->QuestNotify(name, value);
        return 1;
    });
    SetHandler(kPartyVariableGone, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::string name;
        if (!link.Incoming().ReadSz(name, kMaxServerText)) return 0;
        if (link.GetOwner()) link.GetOwner()->DeletePartyVariable(name);
        // A deleted quest variable is reported as 0, so through this call the world cannot tell it
        // from one that was set to 0.
        if (c.m_world && IsQuestVariable(name)) c.m_world->QuestNotify(name, 0.0f);
        return 1;
    });
    // One handler body serves both packets. The id is captured by value because the handler runs
    // long after the loop variable is gone.
    for (uint8_t id : {kParty, kPartyUpdate})
        SetHandler(id, [id](CPlayerLink& link) {
            CPlayerClient& c = Client(link);
            CMemoryStream block;
            // A block that cannot be read is the only thing that fails these two packets; every
            // later exit answers 1.
            if (!link.Incoming().ReadBlock(block)) return 0;
            // Rewinds the block so that the owner reads the form from its first byte, wherever
            // ReadBlock left the position.
            block.Seek(0);
            // A form the party refuses leaves it as it was; the link goes on.
            const bool full = id == kParty;
            IPlayerLinkOwner* owner = link.GetOwner();
            if (!owner) return 1;
            // Matters only for a full form: in multiplayer it is read with the variables kept,
            // otherwise through ReadParty with true. An update takes ReadParty with false in
            // either case. Without a world the game counts as single player.
            const bool multiplayer = c.m_world && c.m_world->IsMultiplayer();
            const bool read = !full                ? owner->ReadParty(block, false)
                              : multiplayer        ? owner->ReadPartyKeepingVariables(block)
                                                   : owner->ReadParty(block, true);
            // Without a world the owner has still taken the form; only the steps that need the
            // world are skipped.
            if (!read || !c.m_world) return 1;
            // Items the world holds below their full condition are the
            // player's changed items again.
            if (full) owner->SetChangedItems(c.m_world->GetChangedItemKeys());
            // Comes last, so the owner already has the new party and, after a full form, the
            // changed items when the world reacts.
            c.m_world->PartyReceived(full);
            return 1;
        });
    InstallItemHandlers();
}

// Called at the end of InstallWorldHandlers, and its handlers follow the same pattern of reading
// everything, testing, and then calling the world.
void CPlayerClient::InstallItemHandlers() {
    SetHandler(kDefinitions, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream block;
        if (!ReadCompactBlock(link.Incoming(), block) || !c.m_world) return 0;
        return c.m_world->ReadDefinitions(block) ? 1 : 0;
    });
    SetHandler(kObjectsReceived, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        CMemoryStream& in = link.Incoming();
        int32_t counter = in.ReadInt32();
        int32_t flag = in.ReadUInt8();
        std::vector<int32_t> ids;
        // The counter and the flag have no test of their own: ReadTerminated tests the same stream
        // after its first read, before it accepts any id.
        if (!ReadTerminated(in, ids, 1) || !c.m_world) return 0;
        c.m_world->ObjectsReceived(counter, flag, ids);
        return 1;
    });
    SetHandler(kObjectTaken, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t id = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->DropObject(id);
        return 1;
    });
    SetHandler(kAllObjectsTaken, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        if (!c.m_world) return 0;
        c.m_world->DropAllObjects();
        return 1;
    });
    SetHandler(kItemValues, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        std::vector<int32_t> pairs;
        if (!ReadTerminated(link.Incoming(), pairs, 2) || !c.m_world) return 0;
        // Ids lie at even places and values at odd ones: 7, 50, 9, 20, -1 sets item 7 to 50 and
        // item 9 to 20. Writing the test as i + 1 < size keeps an empty list from underflowing the
        // unsigned size. An id listed twice ends with its later value, and the last argument is
        // false here but true for the single kItemValue packet.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) c.m_world->SetItemValue(pairs[i], pairs[i + 1], false);
        return 1;
    });
    SetHandler(kItemValue, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t id = link.Incoming().ReadInt32();
        int32_t value = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->SetItemValue(id, value, true);
        return 1;
    });
    SetHandler(kCamera, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        // The two vectors are read in separate statements because their order is the wire order;
        // as arguments of a single call they could be evaluated in either order.
        CVector from = ReadVector(link.Incoming());
        CVector to = ReadVector(link.Incoming());
        uint8_t mode = link.Incoming().ReadUInt8();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->CameraLookAt(from, to, mode != 0);
        return 1;
    });
    SetHandler(kWeaponRemoved, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t unit = link.Incoming().ReadInt32();
        int32_t index = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        c.m_world->RemoveWeapon(unit, index);
        return 1;
    });
    SetHandler(kCreateEffect, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t key = link.Incoming().ReadInt32();
        int32_t classId = link.Incoming().ReadInt32();
        CMemoryStream state;
        if (!link.Incoming().IsGood() || !ReadCompactBlock(link.Incoming(), state) || !c.m_world) return 0;
        // The key given here is what later update and remove packets use to name the effect; the
        // class is sent only at creation.
        return c.m_world->CreateEffect(key, classId, state) ? 1 : 0;
    });
    SetHandler(kUpdateEffect, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t key = link.Incoming().ReadInt32();
        CMemoryStream state;
        if (!link.Incoming().IsGood() || !ReadCompactBlock(link.Incoming(), state) || !c.m_world) return 0;
        return c.m_world->UpdateEffect(key, state) ? 1 : 0;
    });
    SetHandler(kRemoveEffect, [](CPlayerLink& link) {
        CPlayerClient& c = Client(link);
        int32_t key = link.Incoming().ReadInt32();
        if (!link.Incoming().IsGood() || !c.m_world) return 0;
        return c.m_world->RemoveEffect(key) ? 1 : 0;
    });
}

// ---------------------------------------------------------------- senders

void CPlayerClient::SendMoveCommand(const std::vector<int32_t>& units, int32_t flag, const CVector& point, bool second) {
    m_out.WriteUInt8(second ? kMove2 : kMove);
    WriteUnits(m_out, units);
    m_out.WriteInt32(flag);
    WriteVector(m_out, point);
}

// The flag, value and target are all plain 32-bit numbers, so swapping two of them would still
// compile and would send a valid-looking packet.
void CPlayerClient::SendTargetCommand(const std::vector<int32_t>& units, int32_t flag, int32_t value, int32_t target) {
    m_out.WriteUInt8(kTarget);
    WriteUnits(m_out, units);
    m_out.WriteInt32(flag);
    m_out.WriteInt32(value);
    m_out.WriteInt32(target);
}

// The index goes before the unit, the reverse of the incoming kWeaponRemoved packet, which has the
// unit first.
void CPlayerClient::SendUseAtPoint(int32_t index, int32_t unit, const CVector& point, uint8_t flag) {
    m_out.WriteUInt8(kUseAtPoint);
    m_out.WriteInt32(index);
    m_out.WriteInt32(unit);
    WriteVector(m_out, point);
    m_out.WriteUInt8(flag);
}

// The same layout as SendUseAtPoint, with a target id in place of the point.
void CPlayerClient::SendUseOnTarget(int32_t index, int32_t unit, int32_t target, uint8_t flag) {
    m_out.WriteUInt8(kUseOnTarget);
    m_out.WriteInt32(index);
    m_out.WriteInt32(unit);
    m_out.WriteInt32(target);
    m_out.WriteUInt8(flag);
}

// Shared by the packets whose body is a unit and one byte. The id is written unchecked, so the
// caller must pass one with exactly this layout.
void CPlayerClient::SendUnitByte(uint8_t id, int32_t unit, uint8_t value) {
    m_out.WriteUInt8(id);
    m_out.WriteInt32(unit);
    m_out.WriteUInt8(value);
}

void CPlayerClient::SendAction(const std::vector<int32_t>& units, int32_t flag, int32_t action, int32_t parameter,
                               int32_t target) {
    m_out.WriteUInt8(kAction);
    WriteUnits(m_out, units);
    m_out.WriteInt32(flag);
    m_out.WriteInt32(action);
    m_out.WriteInt32(parameter);
    m_out.WriteInt32(target);
}

void CPlayerClient::SendFollow(int32_t unit, int32_t target) {
    m_out.WriteUInt8(kFollow);
    m_out.WriteInt32(unit);
    m_out.WriteInt32(target);
}

// The body has the same shape as that of SendFollow, two 32-bit numbers, so only the id byte tells
// the two packets apart.
void CPlayerClient::SendUnitValue(int32_t unit, int32_t value) {
    m_out.WriteUInt8(kUnitValue);
    m_out.WriteInt32(unit);
    m_out.WriteInt32(value);
}

// The form is built in a stream of its own and then written as one block. Without an owner an
// empty block is sent, so the packet still goes out.
void CPlayerClient::SendParty() {
    CMemoryStream form;
    if (m_owner) m_owner->WritePartyUpdate(form);
    m_out.WriteUInt8(kPartyReturn);
    m_out.WriteBlock(form);
}

// Finishes what LeaveZone began, and does nothing in any other state, so callers need not check
// first and a second call sends nothing.
void CPlayerClient::ConfirmParty() {
    if (m_state != kLeavingZone) return;
    // The world is told before SendParty has the owner write the form, so whatever it does in
    // response comes before the party is written.
    if (m_world) m_world->PartyReturning();
    SendParty();
    // Follows the party in m_out, so the form is ahead of the request to return.
    m_out.WriteUInt8(kReturnToZone);
    // Ends the leaving state; the next ConfirmParty does nothing until LeaveZone is called again.
    m_state = kLoggedIn;
}

void CPlayerClient::SendPause(bool paused) {
    m_out.WriteUInt8(kPause);
    m_out.WriteUInt8(paused ? 1 : 0);
}

void CPlayerClient::SendZoneExit(int32_t index) {
    // If the player is still leaving a zone, the party and the return packet go out ahead of the
    // exit. In any other state only the exit is sent.
    ConfirmParty();
    m_out.WriteUInt8(kZoneExit);
    m_out.WriteInt32(index);
}

// Sends only the notice and sets the state that ConfirmParty waits for. The party itself follows
// when ConfirmParty is called, directly or through SendZoneExit or SendZoneChange.
void CPlayerClient::LeaveZone(int32_t value) {
    m_out.WriteUInt8(kLeaveZone);
    m_out.WriteInt32(value);
    m_state = kLeavingZone;
}

void CPlayerClient::SendZoneChange(const std::string& name, int32_t value) {
    // The same step as in SendZoneExit: a party still to be returned goes ahead of the request for
    // the new zone.
    ConfirmParty();
    m_out.WriteUInt8(kZoneByName);
    m_out.WriteSz(name);
    m_out.WriteInt32(value);
}

// Does not confirm the party, unlike the two zone senders above, so a pending leave stays pending.
void CPlayerClient::SendBriefingEnd(const std::string& text) {
    m_out.WriteUInt8(kBriefingEnd);
    m_out.WriteSz(text);
}

// The id byte is the whole packet.
void CPlayerClient::SendReady() { m_out.WriteUInt8(kReady); }

void CPlayerClient::OnOwnUnit(CGameObject* unit) {
    if (!unit || !m_world) return;
    // The interface hears which unit joined or left; the session hears
    // whether the player's hero is among its units.
    m_world->OnUnitsChanged(unit);
    // The world gets the key here and not the object. It is the same call the kMainScreen handler
    // makes for each own unit, so it can come more than once for one unit.
    m_world->OnOwnUnit(unit->GetKey());
}
