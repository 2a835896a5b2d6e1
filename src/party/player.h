#pragma once
// A player: the local player of the world client, or one connected player of
// the world server (player 0 in single player). It owns its party, keeps the
// units that belong to it, the objects the world handed to it and the items
// whose state changed, its place in the game, and the two connection objects
// through which it talks to the other side: a message channel and the player
// link end, which it tells of every change.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "net/player_link.h"
#include "party/party.h"
#include "units/unit_player.h"

class CMessageChannel;
class CPlayerLink;
class CPlayerManager;
class CUnit;

class CPlayer : public CGameObject, public IUnitPlayer, public IPlayerLinkOwner {
public:
    static constexpr int32_t kClassId = 15;
    // The registration kind of players in their manager.
    static constexpr int32_t kKind = 0x300a;
    // Registration kind of quest items (their type tag).
    static constexpr int32_t kQuestItemKind = 0x3009;
    // The party packet of the player link.
    static constexpr uint8_t kPartyPacket = 0x80;

    // A set of objects by key, each entry holding a reference.
    using ObjectSet = std::map<int32_t, CGameObject*>;

    CPlayer();
    ~CPlayer() override;

    // Both reset the player: no changed items, objects or units, an empty
    // party with managers, no pending updates, number -1, god mode off, the
    // channel closed and dropped, the link end detached and released.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CPlayer"; }
    int32_t GetClassId() const override { return kClassId; }

    // Connection.
    // The old end loses its back pointer and is released; the new one (may
    // be null) gets this player and a reference.
    void SetLinkEnd(CPlayerLink* end);
    CPlayerLink* GetLinkEnd() const { return m_linkEnd; }
    // Closes and drops the installed channel (after telling the link end and
    // releasing the player's objects), installs the new one with a
    // reference and tells the link end.
    void SetLink(CMessageChannel* channel);
    // The same without a new channel: the player is left without one.
    void ReleaseLink();

    // Units (IUnitPlayer).
    void AddUnit(CUnit* unit) override;
    void RemoveUnit(CUnit* unit) override;
    std::vector<CUnit*> GetUnits() override;
    int32_t GetUnitPlayerId() const override { return m_number; }
    int32_t GetReplicatedPlayerId() const override { return GetKey(); }
    // A unit's weapon broke: the link end tells the client, whose party
    // member of the unit loses it.
    void NotifyWeaponBroken(int32_t unitId, int32_t slot) override;
    void AddObjects(const std::vector<CGameObject*>& objects) override { AddObject(objects, 0); }
    CItem* GetMemberItem(int32_t unitId, EUnitItemGroup group, int32_t slot) override;
    // The unit's member record (any of its lists) or the party's inventory
    // lists the party's own record of the item (FindOwnRecord).
    bool HoldsItem(int32_t unitId, const CItem& item) override;
    // The party's own record of the item takes the charges and is noted as
    // changed; nothing happens when the party keeps no such item.
    void NoteItemCharges(const CItem& item, float charges) override;
    // The party's own record of an item: the item itself when it lives in the
    // party's item manager, else the party item it was copied from (its
    // origin key); none otherwise.
    CItem* FindOwnRecord(const CItem& item);
    // True for the unit of the party's first member (the main hero).
    bool IsCurrentUnit(const CGameObject* unit) const;
    // Units whose taming is under way or done leave the player.
    void ReleaseTamedUnits();

    // Objects handed to the player.
    void AddObject(const std::vector<CGameObject*>& objects, int32_t flag);
    void TakeBackObjects();
    // 1 when an object of the key was handed over (it is removed), else 0.
    int RemoveObject(int32_t key);
    // RemoveObject for the first handed quest item with that quest value.
    int RemoveObjectByKey(int32_t questKey);
    // 1 when a handed quest item or a quest item in a backpack of one of the
    // player's units has the quest value.
    int HasQuestItem(int32_t questKey) const;
    // Releases the handed objects, both object sets and the units, empties
    // the changed items and tells the link end.
    void ReleaseObjects();
    // The client must be sent everything again.
    void ResetKnownObjects();

    // Changed items.
    void NoteChangedItem(CGameObject* item);
    // Drops the keys whose item is gone from the party or has settled.
    void PurgeChangedItems();
    const std::vector<int32_t>& GetChangedItems() const { return m_changedItems; }

    // Items the player was handed in the zone that its party's inventory
    // has not taken in yet; each entry holds a reference. An item taken back
    // from the player (RemoveObject, TakeBackObjects) leaves the list too.
    void AddPendingItem(CItem* item);
    const std::vector<CItem*>& GetPendingItems() const { return m_pendingItems; }
    // Hands the list over (with its references) and leaves it empty.
    std::vector<CItem*> TakePendingItems();
    // The items the player carries from zone to zone: its party's inventory.
    // The world server takes from it the items that go into a zone.
    std::vector<CItem*>& CarriedItems() { return m_party.InventoryItems(); }

    // Party and values.
    void SetParty(const CParty& party);
    CParty& GetParty() { return m_party; }
    const CParty& GetParty() const { return m_party; }
    void SetNumber(int32_t number) { m_number = number; }
    int32_t GetNumber() const { return m_number; }
    uint32_t GetPartyId() const { return m_partyId; }
    void SetPartyId(uint32_t id) { m_partyId = id; }
    int32_t GetScreen() const { return m_screen; }
    // The zone and entrance the party enters next.
    void SetTarget(const std::string& zone, int32_t entrance) {
        m_targetZone = zone;
        m_targetEntrance = entrance;
    }
    const std::string& GetTargetZone() const { return m_targetZone; }
    int32_t GetTargetEntrance() const { return m_targetEntrance; }
    // The previous screen keeps the one left.
    void SetScreen(int32_t screen);
    int32_t GetPreviousScreen() const { return m_previousScreen; }
    uint8_t GetGodMode() const { return m_godMode; }
    void SetGodMode(uint8_t mode) { m_godMode = mode; }
    int32_t GetGtimeTick() const { return m_gtimeTick; }
    void SetGtimeTick(int32_t tick) { m_gtimeTick = tick; }
    int32_t GetPendingUpdates() const { return m_pendingUpdates; }
    void SetPendingUpdates(int32_t bits) { m_pendingUpdates = bits; }
    const std::vector<CGameObject*>& GetObjects() const { return m_objects; }
    ObjectSet& GetObjectSetA() { return m_objectSetA; }
    ObjectSet& GetObjectSetB() { return m_objectSetB; }
    CMessageChannel* GetChannel() override { return m_channel; }

    // IPlayerLinkOwner.
    int32_t GetPlayerKey() override { return GetKey(); }
    // The client's view centre, as the source gives it (the client world's
    // camera); without a source, or when it has none, the origin.
    void GetViewPoint(float& x, float& y) override;
    void SetViewPointSource(std::function<bool(float&, float&)> source) { m_viewPoint = std::move(source); }
    int32_t GetCampaignKey() override { return static_cast<int32_t>(m_partyId); }
    // The party with its variables, as the client sends it.
    void WritePartyStream(CStream& out) override { m_party.Write(out, true); }
    // The server told the client its player's key.
    void OnLoggedIn(int32_t playerKey) override;
    // A login in single player takes the campaign's party in play; on a
    // multiplayer server it takes the party kept under the client's party id
    // and is refused when there is none.
    bool TakePartyForLogin(int32_t campaignKey) override;
    // The full party packet: its id and the party with its variables as a
    // length-prefixed block.
    void WritePartyPacket(CStream& out) override;
    float GetPartyVariable(const std::string& name) override { return m_party.Vars().GetVar(name); }
    void SetPartyVariable(const std::string& name, float value) override { m_party.Vars().SetVar(name, value); }
    void DeletePartyVariable(const std::string& name) override { m_party.Vars().DelVar(name); }
    // The server's party form, checked whole in a copy before the party
    // takes it.
    bool ReadParty(CStream& form, bool reset) override;
    bool ReadPartyKeepingVariables(CStream& form) override;
    void SetChangedItems(const std::vector<int32_t>& keys) override { m_changedItems = keys; }
    void WritePartyUpdate(CStream& out) override { m_party.Write(out, false); }
    void WriteDefinitions(const std::vector<CGameObject*>& objects, CStream& out) override;
    int32_t GetObjectCounter() override { return static_cast<int32_t>(m_objects.size()); }
    // An item's refill value, rounded; 0 for anything else.
    int32_t GetItemValue(CGameObject* item) override;
    // The world server's refusal of a wrong client version, from its
    // message base; empty without one.
    std::string GetWrongVersionText() override;

private:
    void Reset();
    static void ClearSet(ObjectSet& set);
    CPlayerManager* GetPlayerManager() const;

    CMessageChannel* m_channel = nullptr;
    CPlayerLink* m_linkEnd = nullptr;
    int32_t m_number = -1;
    ObjectSet m_objectSetA;
    std::map<int32_t, CUnit*> m_units;
    ObjectSet m_objectSetB;
    CParty m_party;
    std::vector<CGameObject*> m_objects;
    uint32_t m_partyId = 0;
    int32_t m_screen = 0;
    std::string m_targetZone;
    int32_t m_targetEntrance = 0;
    int32_t m_previousScreen = 0;
    uint8_t m_godMode = 0;
    int32_t m_gtimeTick = -1;
    std::vector<int32_t> m_changedItems;
    std::vector<CItem*> m_pendingItems;
    int32_t m_pendingUpdates = 0;
    std::function<bool(float&, float&)> m_viewPoint;
    void ReleasePendingItems();
    void DropPendingItem(int32_t key);
};

// Ends the program with a packet error: the format takes the previous and the
// current packet id (each as a byte) through its two integer conversions.
[[noreturn]] void ReportPacketError(const char* format, int previousId, int currentId);
