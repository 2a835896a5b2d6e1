// The server end's effect packets: new effects with their full state, the
// changes of those the client has, and the ones it is to forget.
#include "net/player_link.h"

using namespace link_packets;

void CPlayerServer::SendEffects(const CObjectArray& effects, int32_t frame) {
    for (int32_t i = 0; i < effects.GetSize(); ++i) {
        CGameObject* object = effects[i];
        auto* effect = dynamic_cast<ILinkEffect*>(object);
        if (!effect) continue;
        effect->FlushChanges(frame);
        m_out.WriteUInt8(kCreateEffect);
        m_out.WriteInt32(object->GetKey());
        m_out.WriteInt32(object->GetClassId());
        WriteCompactBlock(m_out, effect->GetFullState());
    }
}

void CPlayerServer::SendEffectChanges(const CObjectArray& effects, int32_t frame) {
    for (int32_t i = 0; i < effects.GetSize(); ++i) {
        CGameObject* object = effects[i];
        auto* effect = dynamic_cast<ILinkEffect*>(object);
        if (!effect) continue;
        if (effect->GetChangeStamp() != frame) continue;
        effect->FlushChanges(frame);
        m_out.WriteUInt8(kUpdateEffect);
        m_out.WriteInt32(object->GetKey());
        WriteCompactBlock(m_out, effect->GetChangeState());
    }
}

void CPlayerServer::SendEffectRemovals(const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
        m_out.WriteUInt8(kRemoveEffect);
        m_out.WriteInt32(key);
    }
}
