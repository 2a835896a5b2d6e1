#pragma once
// The player manager of a world: it makes and keeps the world's players (each
// with a link end from the world's side-part factory), renames the local
// player when the server tells it its key, and sends script events to every
// player's client.
#include <cstdint>
#include <string>

#include "core/base_manager.h"

class CPlayer;

class CPlayerManager : public CBaseManager {
public:
    static constexpr int32_t kClassId = 46;
    // The side-part code of player link ends.
    static constexpr int32_t kLinkEndPart = 73;

    // Every kind gives a new player of that kind.
    CGameObject* CreateInstant(int32_t typeCode) override;
    const char* GetClassName() const override { return "CPlayerManager"; }
    int32_t GetClassId() const override { return kClassId; }

    // A new player number 0 with one reference for the caller and a link end
    // from the owner world's side-part factory; none when no player can be
    // registered.
    CPlayer* CreatePlayer();
    // Files the player under a new key; false (nothing changed) for a
    // negative key or one another instance holds.
    bool ChangeKey(CPlayer* player, int32_t key);
    // Each live player's link end sends the script event to its client.
    void SendEventToAll(int32_t a, int32_t b);
    void SendStringEventToAll(int32_t a, const std::string& text);

    // Whether logins take the parties kept by party id (a multiplayer
    // server) rather than the campaign's party in play; the world server
    // sets it with its accept mode.
    void SetPartyTableLogin(bool on) { m_partyTableLogin = on; }
    bool IsPartyTableLogin() const { return m_partyTableLogin; }

private:
    bool m_partyTableLogin = false;
};

// Drops one reference of an object (the world server's way to let players go).
inline void ReleaseGameObject(CGameObject* object) {
    if (object) object->Release();
}
