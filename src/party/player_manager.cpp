/*
 * Makes players, files them under keys and passes script events to their link ends. CreatePlayer
 * registers a player through the base manager, which is served by CreateInstant, and ChangeKey
 * later moves it to another key.
 */
#include "party/player_manager.h"

#include "core/instance_iterator.h"
#include "net/player_link.h"
#include "party/player.h"
#include "world/world.h"

CGameObject* CPlayerManager::CreateInstant(int32_t typeCode) {
    auto* player = new CPlayer;
    player->SetTypeCode(typeCode);
    return player;
}

CPlayer* CPlayerManager::CreatePlayer() {
    auto* player = dynamic_cast<CPlayer*>(RegisterInstant(CPlayer::kKind, -1));
    if (!player) return nullptr;
    CGameObject* owner = GetAttachedWorld();
    CWorld* world = owner ? owner->AsWorld() : nullptr;
    CBaseManager* parts = world ? world->GetSpecificManager() : nullptr;
    // Without an owner world or its side-part manager the player is still returned, just without a
    // link end.
    if (parts) player->SetLinkEnd(dynamic_cast<CPlayerLink*>(parts->RegisterInstant(kLinkEndPart, -1)));
    player->AddRef();
    player->SetNumber(0);
    return player;
}

bool CPlayerManager::ChangeKey(CPlayer* player, int32_t key) {
    if (!player || key < 0 || FindInstance(player->GetKey()) != player) return false;
    // The player's present key counts as success; the next test would find the player itself and
    // refuse.
    if (player->GetKey() == key) return true;
    if (FindInstance(key)) return false;
    ReKey(player->GetKey(), key);
    return true;
}

void CPlayerManager::SendEventToAll(int32_t a, int32_t b) {
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next()) {
        auto* player = dynamic_cast<CPlayer*>(object);
        // Players without a link end are passed over.
        if (player && player->GetLinkEnd()) player->GetLinkEnd()->SendScriptEvent(a, b);
    }
}

void CPlayerManager::SendStringEventToAll(int32_t a, const std::string& text) {
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(this); object; object = walk.Next()) {
        auto* player = dynamic_cast<CPlayer*>(object);
        if (player && player->GetLinkEnd()) player->GetLinkEnd()->SendScriptTextEvent(a, text);
    }
}
