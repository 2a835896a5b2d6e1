// The server end's senders of handed objects, item values, the party update
// and the lost hero.
#include "net/player_link.h"

using namespace link_packets;

// Without an owner nothing is written, not even the packet type.
void CPlayerServer::SendPartyUpdate() {
    if (!m_owner) return;
    CMemoryStream form;
    m_owner->WritePartyUpdate(form);
    m_out.WriteUInt8(kPartyUpdate);
    m_out.WriteBlock(form);
}

void CPlayerServer::SendDefinitions(CMemoryStream& block) {
    m_out.WriteUInt8(kDefinitions);
    WriteCompactBlock(m_out, block);
}

void CPlayerServer::SendItemValues(const std::vector<std::pair<int32_t, int32_t>>& items) {
    m_out.WriteUInt8(kItemValues);
    for (const auto& [id, value] : items) {
        // -1 closes the list, so an item of that id cannot be in it.
        if (id == -1) continue;
        m_out.WriteInt32(id);
        m_out.WriteInt32(value);
    }
    m_out.WriteInt32(-1);
}

void CPlayerServer::ItemChanged(int32_t itemId, int32_t value) {
    m_out.WriteUInt8(kItemValue);
    m_out.WriteInt32(itemId);
    m_out.WriteInt32(value);
}

void CPlayerServer::RemoveItem(int32_t objectId) {
    m_out.WriteUInt8(kObjectTaken);
    m_out.WriteInt32(objectId);
}

void CPlayerServer::SendNotice17() { m_out.WriteUInt8(kAllObjectsTaken); }

// Writes two packets in a fixed order: the definitions block, then the keys of the objects.
// Nothing is sent unless the player is in a zone.
void CPlayerServer::AddObject(const std::vector<CGameObject*>& objects, int32_t flag) {
    if (m_state != kInZone) return;
    CMemoryStream block;
    if (m_owner)
        m_owner->WriteDefinitions(objects, block);
    else {
        // With no owner to fill it, the block still goes out, holding just two zero bytes.
        block.WriteUInt8(0);
        block.WriteUInt8(0);
    }
    SendDefinitions(block);
    m_out.WriteUInt8(kObjectsReceived);
    m_out.WriteInt32(m_owner ? m_owner->GetObjectCounter() : 0);
    // Only the low byte travels, so a flag of 256 would go out as 0.
    m_out.WriteUInt8(static_cast<uint8_t>(flag));
    // Null entries and objects with key -1 are left out, as -1 ends the list: keys 4, -1, 9 are
    // written as 4, 9, -1.
    for (CGameObject* object : objects)
        if (object && object->GetKey() != -1) m_out.WriteInt32(object->GetKey());
    m_out.WriteInt32(-1);
}

void CPlayerServer::OnHandedObjectRemoved(CGameObject* object) {
    if (object && m_state != kNotLoggedIn && m_state != kClosed) RemoveItem(object->GetKey());
}

// Unlike AddObject this does not need the player to be in a zone; with no owner the value goes out
// as 0.
void CPlayerServer::OnItemChanged(CGameObject* item) {
    if (item && m_state != kNotLoggedIn && m_state != kClosed)
        ItemChanged(item->GetKey(), m_owner ? m_owner->GetItemValue(item) : 0);
}

void CPlayerServer::SendHeroLost(int32_t leaderKey) {
    m_out.WriteUInt8(kHeroLost);
    SendUnitNotice(leaderKey, 255);
}
