// The briefing screen's world in the program: the local party and the zone
// list, the named texts, the units of both halves of the world in this
// process, player 0's link and the sound manager.
#include <cmath>

#include "ai/ai_map.h"
#include "ai/unit_ai.h"
#include "audio/sound_manager.h"
#include "core/text_manager.h"
#include "net/player_link.h"
#include "party/campaign.h"
#include "party/player.h"
#include "platform/paths.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/unit_database.h"
#include "rpg/quest_database.h"
#include "screens/briefing_screen.h"
#include "screens/screen_services.h"
#include "screens/global_map_screen.h"
#include "screens/item_picture_widget.h"
#include "screens/party_panel.h"
#include "screens/quest_log_screen.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_client.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world/game_state_vars.h"
#include "world/world.h"
#include "world/zone_list.h"

namespace {

// Finds the server half of a unit. The result is null when this process runs no world server, when
// the key is unknown, and also when the key belongs to an object that is not a unit, so callers
// test it before use.
CUnit* ServerUnit(int32_t key) {
    CWorldServer* server = GetAccessWorldServer();
    return server ? dynamic_cast<CUnit*>(server->GetObjectByKey(key)) : nullptr;
}

// The server-side part hangs off the unit, so a null from `ServerUnit` carries through here and on
// into `AIOf`. One test on the end of the chain is enough.
CUnitServer* ServerPart(int32_t key) {
    CUnit* unit = ServerUnit(key);
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

CUnitAI* AIOf(int32_t key) {
    CUnitServer* part = ServerPart(key);
    return part ? GetUnitAI(*part) : nullptr;
}

// The mark, camera and view messages of the talk go out through this link. It is null without a
// server, without player 0, or when the player's link end is not a `CPlayerServer`, and then the
// message is dropped.
CPlayerServer* LinkOfPlayer0() {
    CWorldServer* server = GetAccessWorldServer();
    CPlayer* player = server ? server->FindPlayer(0) : nullptr;
    return player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
}

CTextManager* Texts() { return CGameAccess::GetTextManager(); }

// The briefing screen that hears of its actors' finished animations. The
// server part calls the hook once, when the animation it was given after the
// hook ends; the screen sets it again with the next animation.
CBriefingScreen* g_actorListener = nullptr;

// The hook is a plain function and cannot carry a screen, so the listener is reached through
// `g_actorListener`. With no listener set, the end of the animation goes unreported.
void OnActorAnimationEnd(CUnit& unit) {
    if (g_actorListener) g_actorListener->OnActorActionDone(unit.GetKey());
}

// The local party's variables with a prefix, in table order.
std::vector<std::pair<std::string, float>> PartyVars(const std::string& prefix) {
    CGameStateVars vars;
    CGameAccess::SelectVars(prefix, vars);
    std::vector<std::pair<std::string, float>> out;
    vars.ForEach([&](const std::string& name, float value) { out.emplace_back(name, value); });
    return out;
}

// A whole named text; false when it is missing or empty.
bool WholeText(const std::string& name, std::string& out) {
    // Cleared before the lookup, so a caller that ignores a false result sees an empty text and
    // not its old contents.
    out.clear();
    CTextManager* texts = Texts();
    int32_t length = 0;
    const char* data = texts ? texts->FindEntry(name, &length) : nullptr;
    if (!data || length <= 0) return false;
    // Copied by the length the text manager gave, so the text need not end in a zero character.
    out.assign(data, static_cast<size_t>(length));
    return true;
}

std::string KeyedString(const std::string& key) {
    // Starts as the key itself, so without a text manager the caller shows the key instead of an
    // empty string.
    std::string out = key;
    if (CTextManager* texts = Texts()) texts->GetString(key, out);
    return out;
}

bool IsMultiplayerGame() {
    IGameAccessHost* host = GetGameAccessHost();
    return host && host->IsMultiplayer();
}

// Holds no data of its own. State is read from whichever half of the world has it, while orders to
// units go to the server half and quietly do nothing where this process has none. The one thing
// remembered between calls is the listening screen, in `g_actorListener`.
class CGameBriefingWorld final : public IBriefingWorld {
public:
    VarList SelectVars(const std::string& prefix) override { return PartyVars(prefix); }
    float GetVar(const std::string& name) override { return CClientAccess::GetVar(name); }
    // The hero is the first member in the party's order. A missing or empty party gives -1, which
    // `HasPartyMembers` in the base class reads as having no members.
    int32_t GetHeroKey() override {
        CParty* party = CClientAccess::GetParty();
        return party && !party->Members().empty() ? party->Members().front().unitId : -1;
    }
    // Read from the server's player 0, unlike the hero's key, which comes from the client's party.
    // The list is empty where no world server runs.
    std::vector<int32_t> GetOwnUnits() override {
        std::vector<int32_t> keys;
        CWorldServer* server = GetAccessWorldServer();
        CPlayer* player = server ? server->FindPlayer(0) : nullptr;
        if (player)
            for (CUnit* unit : player->GetUnits())
                if (unit) keys.push_back(unit->GetKey());
        return keys;
    }
    bool IsMultiplayer() override { return IsMultiplayerGame(); }
    // On an unknown zone `out` is left as the caller passed it. The record's numeric flags become
    // true for any value other than zero.
    bool FindZone(const std::string& name, SBriefingZone& out) override {
        const SZoneRecord* zone = g_ZoneList.FindZone(name);
        if (!zone) return false;
        out.island = zone->region;
        out.cage = zone->cage != 0;
        out.restricted = zone->restricted != 0;
        for (int i = 0; i < 3; ++i) out.restriction[i] = zone->restriction[i];
        return true;
    }
    float GetEdgeFade() override { return CGameAccess::GetBorderFogDistance(); }
    void SetEdgeFade(float value) override { CGameAccess::SetBorderFogDistance(value); }

    bool GetText(const std::string& name, std::string& out) override { return WholeText(name, out); }
    std::string GetString(const std::string& key) override { return KeyedString(key); }
    std::vector<std::string> ListTexts(const std::string& pattern) override {
        CStringArray names;
        if (CTextManager* texts = Texts()) texts->ListEntries(pattern.c_str(), names);
        return names;
    }

    bool GetUnit(int32_t key, SBriefingUnit& out) override {
        CUnit* server = ServerUnit(key);
        CUnit* client = CClientAccess::GetUnit(key);
        // The server's unit is preferred and the client's stands in for it, so a unit known only
        // to the client can still be shown and looked at.
        CUnit* unit = server ? server : client;
        if (!unit) return false;
        // Resets what an earlier call left in `out`. A unit without a server part therefore
        // reports `serverPart` false and keeps the default `idle` of true.
        out = SBriefingUnit{};
        out.position = unit->Position();
        // A server unit's z is its height above the ground; the client unit
        // stands where it is drawn, which is where the talk's camera looks.
        if (client) out.position.z = client->Position().z;
        // A unit stands in the world itself: its own orientation is the one
        // it turns and looks with.
        out.axisY = unit->LocalOrientation().GetAxisY();
        out.radius = unit->GetRadius();
        // The height is the top of the unit's box, measured from the box's origin and not from its
        // lowest point.
        out.height = unit->GetBoxMax().z;
        if (const CUnitPrototype* prototype = unit->GetPrototype()) out.model = prototype->modelName;
        out.name = unit->GetName();
        out.dead = unit->IsDead();
        out.busy = (unit->GetFlags() & CUnit::kSpeaking) != 0;
        if (CUnitServer* part = ServerPart(key)) {
            out.serverPart = true;
            // A unit with nothing to do stands, or rests a while as it looks
            // about: either way it is free to talk.
            const int32_t kind = part->CurrentAction().kind;
            out.idle = kind == CUnitAction::kNone || kind == CUnitAction::kStand || kind == CUnitAction::kRest;
        }
        return true;
    }
    // Needs both the server unit and its part; otherwise nothing moves. The z of `point` is
    // ignored, so callers may pass a ground point of any height.
    void PlaceUnit(int32_t key, const CVector& point, const CVector& direction) override {
        CUnit* unit = ServerUnit(key);
        CUnitServer* part = ServerPart(key);
        if (!unit || !part) return;
        // The unit keeps its own height above the ground.
        const CVector to(point.x, point.y, unit->Position().z);
        CWorldServer* server = GetAccessWorldServer();
        // The position is written directly below, not reached by walking, so the AI map's object
        // grid has to be moved to the same point here. Without this the grid would keep the unit
        // at its old place.
        if (CAIMap* map = server ? server->GetAIMap() : nullptr) map->GetObjectGrid().MoveObject(part->GetMapView(), to);
        unit->Position() = to;
        unit->SetDirection(direction.x, direction.y);
        // The client's copy is turned in the same call, but its position is not set here.
        if (CUnit* client = CClientAccess::GetUnit(key)) client->SetDirection(direction.x, direction.y);
        // Marks the placement as changed after both position and direction are set, so the mark
        // covers the two together.
        unit->MarkChanged(CMapObject::kPlacementAspect);
        part->Stop();
    }
    void OrderMove(int32_t key, const CVector& point, bool run) override {
        CUnit* unit = ServerUnit(key);
        CUnitAI* ai = AIOf(key);
        // The target takes the unit's own z, as in `PlaceUnit`, because a server z is a height
        // above the ground and not a world height. Running is passed as 1 and walking as 0.
        if (unit && ai) ai->OrderMoveTo(CVector(point.x, point.y, unit->Position().z), run ? 1 : 0, 0);
    }
    void OrderRotate(int32_t key, const CVector& direction) override {
        if (CUnitAI* ai = AIOf(key)) ai->OrderRotate(direction, 0);
    }
    void ClearOrder(int32_t key) override {
        if (CUnitAI* ai = AIOf(key)) ai->ClearOrder();
    }
    void SetUnitHeight(int32_t key, float z) override {
        // A negative key means no unit, as in a talk without a third actor, and is not passed on
        // to the server.
        if (key >= 0) CServerAccess::SetUnitHeight(key, z);
    }
    void SetWeaponShown(int32_t key, bool shown) override {
        // The unit's weapon-hidden flag is the one that keeps its head's
        // armour from the clients' sight: a hero at a talk shows its face.
        if (CUnit* unit = ServerUnit(key)) unit->SetHelmetVisible(shown);
    }
    void HoldUnit(int32_t key, bool held) override {
        // Only a flag on the unit's AI changes. The talk's own orders go through that same AI
        // object, so `OrderMove` and `OrderRotate` need it too.
        if (CUnitAI* ai = AIOf(key)) ai->SetHeld(held);
    }
    void ResetUnit(int32_t key, bool watch) override {
        CUnitServer* part = ServerPart(key);
        if (!part) return;
        part->Reset();
        // Set after the reset, so the hook belongs to the animation started next. The order for a
        // watched actor is `ListenToActors`, `ResetUnit` with `watch`, then `PlayAnimation`; its
        // end comes back through `OnActorAnimationEnd`. Without `watch` the null hook drops a
        // report still pending.
        part->SetAnimationEndHook(watch ? &OnActorAnimationEnd : nullptr);
    }
    void PlayAnimation(int32_t key, int32_t number) override {
        CUnit* unit = ServerUnit(key);
        CUnitServer* part = ServerPart(key);
        const CAnimationEntry* entry = unit && part ? unit->FindAnimationEntry(number) : nullptr;
        // When the model lacks the number no animation starts here, so a caller must not count on
        // this call to bring an end report.
        if (entry) part->PlayAnimation(*entry);
    }
    void ListenToActors(CBriefingScreen* screen) override { g_actorListener = screen; }
    void StopListening(CBriefingScreen* screen) override {
        // Compared first because screens may overlap: if A listens, B takes over and A then stops,
        // the listener stays B. The pointer is not owned, so a screen has to stop listening before
        // it is destroyed.
        if (g_actorListener == screen) g_actorListener = nullptr;
    }
    // The mouth belongs to the client part of the unit, so this works on the client half, unlike
    // the animations, which the server part plays.
    void SetLips(int32_t key, bool moving) override {
        auto* client = CClientAccess::GetUnit(key);
        auto* part = client ? dynamic_cast<CUnitClientSpecific*>(client->GetUnitSpecific()) : nullptr;
        if (!part) return;
        if (moving)
            part->OpenMouth(true);
        else
            part->CloseMouth(true);
    }

    void SendObjectMark(int32_t command, int32_t key) override {
        // The command travels as one byte. The screen's codes, from `kSelect` (0) to
        // `kClearSelection` (3), fit it.
        if (CPlayerServer* link = LinkOfPlayer0()) link->SendObjectMark(static_cast<uint8_t>(command), key);
    }
    void SendCameraPlacement(const CVector& eye, const CVector& target, int32_t flag) override {
        if (CPlayerServer* link = LinkOfPlayer0()) link->SendCameraMove(eye, target, static_cast<uint8_t>(flag));
    }
    void SendViewPosition(const CVector& point) override {
        if (CPlayerServer* link = LinkOfPlayer0()) link->SendViewPosition(point, 0.0f, 1);
    }
    void CompleteBriefing(const std::string& variable) override {
        if (CWorldServer* server = GetAccessWorldServer()) server->CompleteBriefing(0, variable);
    }
    bool HasTrader(int32_t number) override { return GetCampaign().FindTrader(number) != nullptr; }
    void SetConstructorState(float value) override { CServerAccess::SetConstructorState(value); }
    void RequestMode(int32_t mode) override { CClientAccess::LeaveZone(mode); }
    void GetCamera(CVector& eye, CVector& target) override {
        eye = CClientAccess::GetCameraPosition();
        target = eye;
    }

    // Exit 0 is the zone's first. This method, `HeroInExit` and `LeaveZone` must use the same
    // index, or the name offered and the exit tested would differ from the one taken.
    std::string GetExitTarget() override { return CClientAccess::LookupName(0); }
    bool HeroInExit() override {
        const int32_t hero = GetHeroKey();
        std::vector<CUnit*> units;
        // The list asked about holds the hero alone, so a count of 1 means the hero stands in the
        // exit. The collected units themselves are not used.
        return hero >= 0 && CClientAccess::CollectUnitsInExit({hero}, 0, units) == 1;
    }
    bool PointInExit(const CVector& point) override {
        int32_t exit = -1;
        // Accepts a point in whichever exit is found and drops its index, while `HeroInExit` asks
        // about the first exit only.
        return CClientAccess::FindZoneExit(point, exit) != 0;
    }
    void LeaveZone() override { CClientAccess::LeaveZoneByExit(0); }

    int32_t PlaySpeech(const std::string& file) override {
        CSoundManager* sound = GetSoundManager();
        // The id returned is what `IsSoundPlaying` and `StopSound` expect later; -1 stands for no
        // sound manager.
        return sound ? sound->PlaySound(file, 256, 100, 0, false, false, true, true) : -1;
    }
    bool IsSoundPlaying(int32_t id) override {
        CSoundManager* sound = GetSoundManager();
        // Without a sound manager a speech counts as ended, so a phrase waiting for its voice is
        // not held up on a machine without sound.
        return sound && sound->IsAlive(id);
    }
    void StopSound(int32_t id) override {
        if (CSoundManager* sound = GetSoundManager()) sound->StopSound(id);
    }
    void FadeMusic(bool in) override {
        CSoundManager* sound = GetSoundManager();
        if (!sound) return;
        if (in)
            sound->FadeStreamIn();
        else
            sound->FadeStreamOut();
    }
    // The ambient sounds are stopped by a call of their own, and only they are brought back by
    // `ResumeAmbientSounds`.
    void StopAllSounds() override {
        CClientAccess::StopAllSounds(1);
        CClientAccess::StopAmbientSounds();
    }
    void ResumeAmbientSounds() override { CClientAccess::ResumeAmbientSounds(); }
    bool FindRewards(const std::string& topic, SBriefingRewards& out) override {
        const CBriefingRecord* record = GetQuestDatabase().FindBriefing(topic);
        // A topic without a record is an ordinary case: false tells the screen there are no
        // rewards to list, and `out` is not touched.
        if (!record) return false;
        out = SBriefingRewards{};
        out.experience = record->exp;
        out.money = record->money;
        out.giveItems = record->giveItems;
        out.takeItems = record->removeItems;
        out.giveQuests = record->giveQuests;
        out.completeQuests = record->completeQuests;
        return true;
    }
    bool ItemLine(const std::string& itemName, std::string& out) override {
        // Cleared first, so each false return below leaves an empty line.
        out.clear();
        // The item is made in the client world, as the hero's items are.
        const CUnit* hero = CClientAccess::GetUnit(GetHeroKey());
        CWorld* world = hero ? hero->GetWorld() : nullptr;
        CItemManager* items = world ? world->GetItemManager() : nullptr;
        CTextManager* texts = Texts();
        if (!items || !texts) return false;
        CItem* item = items->CreateItem(itemName);
        if (!item) return false;
        // The item is made only to learn its text key. The reference keeps it alive while the key
        // is read, and after `Release` the pointer must not be used again. The key is a local
        // value, so the text lookups below need no item.
        item->AddRef();
        const CItemTextKey key = ItemTextKey(*item);
        item->Release();
        // An item without a description has no line.
        std::string name, description, kind;
        texts->GetItemDescription(key, name, description, kind);
        if (description.empty()) return false;
        texts->FormatItemName(key, out);
        return true;
    }
    // The lines of the quest items in player 0's object list.
    std::vector<std::string> GetQuestItemsHeld() override {
        std::vector<std::string> lines;
        CWorldServer* server = GetAccessWorldServer();
        CPlayer* player = server ? server->FindPlayer(0) : nullptr;
        CTextManager* texts = Texts();
        if (!player || !texts) return lines;
        for (CGameObject* object : player->GetObjects()) {
            auto* item = dynamic_cast<CItem*>(object);
            // The object list can hold things other than items, and items of other classes; both
            // are passed over. Two equal quest items give two equal lines, as nothing here merges
            // them.
            if (!item || item->GetClassId() != kItemQuestClassId) continue;
            std::string line;
            texts->FormatItemName(ItemTextKey(*item), line);
            lines.push_back(line);
        }
        return lines;
    }
    int32_t QuestItemPicture(const std::string& key) override {
        const auto& table = GetItemDatabase().QuestItems();
        for (size_t i = 0; i < table.GetCount(); ++i)
            if (const CQuestItemPrototype* record = table.GetAt(i); record && platform::ToLowerAscii(record->name) == key)
                return record->modelNumber;
        return -1;
    }
    IPartyPanelSession& GetPartySession(IScreenServices& services) override {
        return GamePartyPanelSession(services.GetClientSession());
    }
};

// Reads zones, quests and texts for the quest log. It also does the time and travel work of the
// global map, whose world forwards those calls here.
class CGameQuestLogWorld final : public IQuestLogWorld {
public:
    VarList SelectVars(const std::string& prefix) override { return PartyVars(prefix); }
    float GetVar(const std::string& name) override { return CClientAccess::GetVar(name); }
    bool IsMultiplayer() override { return IsMultiplayerGame(); }
    bool FindZone(const std::string& name, SQuestLogZone& out) override {
        const SZoneRecord* zone = g_ZoneList.FindZone(name);
        if (!zone) return false;
        out = SQuestLogZone{};
        out.island = zone->region;
        out.picture = zone->mapText1;
        out.width = zone->mapX;
        out.height = zone->mapY;
        // An exit is reduced to the middle of its area, whose four numbers are two opposite
        // corners. An area of 10, 20, 30, 60 gives (20, 40). Exits without a target zone are kept
        // here, while the global map leaves them out.
        for (const SZoneExitRecord& exit : zone->exits)
            out.exits.push_back({exit.targetZone, (exit.removeArea[0] + exit.removeArea[2]) * 0.5f,
                                 (exit.removeArea[1] + exit.removeArea[3]) * 0.5f});
        return true;
    }
    bool FindQuest(const std::string& name, SQuestLogQuest& out) override {
        const CQuestRecord* record = GetQuestDatabase().FindQuest(name);
        if (!record) return false;
        out.experience = record->exp;
        out.money = record->money;
        out.order = static_cast<uint32_t>(record->order);
        out.places = record->places;
        return true;
    }
    bool GetText(const std::string& name, std::string& out) override { return WholeText(name, out); }
    std::string GetString(const std::string& key) override { return KeyedString(key); }
    void AdvanceGameTime(float hours) override { CServerAccess::AdvanceGameTime(hours); }
    void Travel(const std::string& zone, int32_t exit) override {
        // The quest log that asks for the travel holds the single player's
        // world server paused, as every screen over the main screen does, and
        // a paused server reads no request: it runs again to take this one
        // (the zone change that follows replaces the screens).
        if (!IsMultiplayerGame()) CGameAccess::SetServerPaused(false);
        // The zone change is asked for over the player's link, in single and multiplayer games
        // alike, and is not carried out by this call itself.
        if (CPlayerClient* link = CClientAccess::GetPlayerClient()) link->SendZoneChange(zone, exit);
    }
};

// Adds the zone and island lookups of the global map. Time and travel go through the quest log's
// world, so the unpausing of the server before a travel is written in one place.
class CGameGlobalMapWorld final : public IGlobalMapWorld {
public:
    explicit CGameGlobalMapWorld(IQuestLogWorld& log) : m_log(log) {}
    VarList SelectVars(const std::string& prefix) override { return PartyVars(prefix); }
    float GetVar(const std::string& name) override { return CClientAccess::GetVar(name); }
    bool FindZone(const std::string& name, SGlobalMapZone& out) override {
        const SZoneRecord* zone = g_ZoneList.FindZone(name);
        if (!zone) return false;
        out = SGlobalMapZone{};
        out.name = zone->name;
        out.kind = zone->kind;
        out.markFigure = zone->figure;
        for (const SZoneExitRecord& exit : zone->exits)
            if (!exit.targetZone.empty()) out.exits.push_back({exit.targetZone, exit.targetEntrance, exit.passTime});
        return true;
    }
    bool FindIsland(const std::string& zoneName, SGlobalMapIsland& out) override {
        const SZoneRecord* zone = g_ZoneList.FindZone(zoneName);
        const SZoneRegion* region = zone ? g_ZoneList.FindRegion(zone->region) : nullptr;
        // One test covers both failures: an unknown zone and a zone whose region is not in the
        // list.
        if (!region) return false;
        out = SGlobalMapIsland{};
        out.name = region->name;
        // The region's values are told apart by position alone, so the order of these four lines
        // must follow the order in the zone list.
        out.marker = region->values[0];
        out.ring = region->values[1];
        out.model = region->values[2];
        out.questMark = region->values[3];
        // The region stores its zones as indices into the zone list. They are turned into names
        // here, and an index with no zone behind it is skipped.
        for (int32_t index : region->zones)
            if (const SZoneRecord* member = g_ZoneList.GetZone(index)) out.zones.push_back(member->name);
        return true;
    }
    bool GetText(const std::string& name, std::string& out) override { return WholeText(name, out); }
    std::string GetString(const std::string& key) override { return KeyedString(key); }
    void AdvanceGameTime(float hours) override { m_log.AdvanceGameTime(hours); }
    void Travel(const std::string& zone, int32_t exit) override { m_log.Travel(zone, exit); }
    void SetConstructorState(float value) override { CServerAccess::SetConstructorState(value); }
    void RequestMode(int32_t mode) override { CClientAccess::LeaveZone(mode); }
    int32_t GetPreviousScreen() override {
        CPlayerClient* link = CClientAccess::GetPlayerClient();
        return link ? link->GetPreviousScreen() : 0;
    }

private:
    // Not owned; it has to outlive this object, which `GameGlobalMapWorld` sees to.
    IQuestLogWorld& m_log;
};

} // namespace

IGlobalMapWorld& GameGlobalMapWorld() {
    // Built on the first call. Its argument builds the quest log's world first, and since statics
    // are destroyed in reverse order, the reference kept inside stays valid until this object is
    // gone.
    static CGameGlobalMapWorld world(GameQuestLogWorld());
    return world;
}

IQuestLogWorld& GameQuestLogWorld() {
    static CGameQuestLogWorld world;
    return world;
}

IBriefingWorld& GameBriefingWorld() {
    // One shared object for the whole program. Callers get a reference and must not delete it.
    static CGameBriefingWorld world;
    return world;
}
