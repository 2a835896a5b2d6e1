/*
 * Runs the game world for its players, tick by tick: it drops players who have gone, lets new ones
 * in, reads commands, steps the objects and sends each player an update. m_objects holds the
 * reference to each object, while the static, dynamic, named and active maps index the same
 * pointers and must be emptied along with it. Commands are checked for ownership and passed to the
 * order interface, whose defaults use the unit's server part. Clock, weather and water changes are
 * flagged on the players and sent with an update, which also compares the objects chosen for a
 * player with those the link already knows.
 */
#include "server/world_server.h"
#include "server/world_server_scripts.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_math.h"
#include "ai/unit_ai.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "net/message_channel.h"
#include "platform/paths.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "server/access_facades.h"
#include "party/player.h"
#include "party/player_manager.h"
#include "units/unit_classes.h"
#include "units/unit.h"
#include "units/unit_action.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/lever_object.h"
#include "world/map_object.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "world/trap_objects.h"

using namespace link_packets;

namespace {

// The precipitation job waits this many runs between its draws.
int32_t g_precipitationCountdown = 0;
// Chooses how CollectCandidates works in a game zone. Off, objects are taken by their distance
// from the player's view point, plus the player's own units; on, units are taken by what the
// player's units could perceive.
bool g_gameZoneFlag = false;

// As a signed number -1 has each bit set, so it asks for all the pending updates at once.
constexpr int32_t kAllUpdateBits = -1;
// Steps a unit stays active without being woken again, before its spread is added. A unit whose
// key is 37 has a spread of 5 and gets 133; the range is 128 to 143.
constexpr int32_t kActivityBase = 128;
constexpr float kRainValue = 20.0f;
// Ticks that pass between two strikes of lightning at the least.
constexpr int32_t kLightningPause = 20;
constexpr float kSnowValue = 40.0f;

// Gives null for a unit whose specific part is not a server part, which is why callers test the
// result.
CUnitServer* ServerPart(CUnit& unit) { return dynamic_cast<CUnitServer*>(unit.GetUnitSpecific()); }

// The fixed spread of a unit's activity countdown, from its identity, so
// units started in the same tick do not fall idle together.
int32_t ActivitySpread(const CUnit& unit) { return unit.GetKey() & 15; }

// A null pointer passes through as null, so the result of a failed key lookup can be handed in
// directly.
CUnit* AsUnit(CGameObject* object) { return dynamic_cast<CUnit*>(object); }

// Objects that act in the server's step without being units: traps and
// magic traps spring, levers move.
bool ActsOnItsOwn(CMapObject& object) {
    return dynamic_cast<CTrapObject*>(&object) || dynamic_cast<CMagicTrapObject*>(&object) ||
           dynamic_cast<CLeverObject*>(&object);
}

// The stay-active markers of a unit whose activity countdown ran out: its
// server part still carrying out a movement order, its AI alert, or its AI
// busy with an order of its own.
bool StaysActive(CUnit& unit) {
    // A unit without a server part has nothing that could keep it busy, so it falls idle when its
    // countdown ends.
    CUnitServer* part = ServerPart(unit);
    if (!part) return false;
    if (part->GetBodyState() == CUnitServer::kFollowingPath) return true;
    const CUnitAI* ai = GetUnitAI(*part);
    return ai && (ai->IsAlerted() || ai->GetOrderMode() != CUnitAI::kNoOrder);
}

// Left squared to save the root, so it must be compared with a squared limit. Height is ignored.
float PlanarDistanceSquared(const CVector& a, const CVector& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

// ---------------------------------------------------------------- default orders

void IPlayerOrders::OrderMove(CUnit& unit, const CVector& point, bool multiple, int32_t flag, const CVector& offset,
                              bool second) {
    (void)second;
    CUnitServer* part = ServerPart(unit);
    if (!part) return;
    CVector goal = point;
    // The offset is a direction of length 1 or zero from GroupOffsets, so the units of a group end
    // up around the point and not all on it.
    if (multiple) {
        goal.x += offset.x;
        goal.y += offset.y;
    }
    part->MoveTo(goal, static_cast<uint8_t>(flag != 0 ? 1 : 0), -1, CUnitServer::kNoLimit);
}

void IPlayerOrders::OrderTarget(CUnit& unit, CGameObject& target, int32_t value, int32_t flag) {
    (void)value;
    if (CUnitServer* part = ServerPart(unit)) part->Attack(&target, -1, static_cast<uint8_t>(flag != 0), 0);
}

void IPlayerOrders::OrderUseAtPoint(CUnit& unit, int32_t index, const CVector& point, int32_t flag) {
    if (CUnitServer* part = ServerPart(unit)) {
        // Index numbers with the top bit set are negative as signed numbers, so this one test
        // turns away all item uses before they reach the spell list.
        if (index < 0) return;  // items (bit 31) wait for the player motivation
        part->CastAtPoint(index, point, static_cast<uint8_t>(flag));
    }
}

void IPlayerOrders::OrderUseOnTarget(CUnit& unit, int32_t index, CGameObject& target, int32_t flag) {
    if (CUnitServer* part = ServerPart(unit)) {
        if (index < 0) return;
        part->Cast(index, &target, static_cast<uint8_t>(flag));
    }
}

void IPlayerOrders::OrderAction(CUnit& unit, CGameObject* target, int32_t action, int32_t parameter, int32_t flag) {
    CUnitServer* part = ServerPart(unit);
    if (!part || !target) return;
    part->UseSkill(target, action, parameter, static_cast<uint8_t>(flag), 0);
}

void IPlayerOrders::SetFollowTarget(CUnit& unit, CUnit* target) {
    (void)unit;
    (void)target;
}

// ---------------------------------------------------------------- life

CWorldServer::CWorldServer() : m_scripts(std::make_unique<CWorldServerScripts>(*this)) {
    // m_scripts owns the object, and this is a bare second pointer to it, good for as long as
    // m_scripts is not replaced.
    m_scriptHost = m_scripts.get();
    SetUnitClasses(&UnitClasses());
}

void CWorldServer::Console(const std::string& text) {
    if (m_console) m_console(text);
}

void CWorldServer::ForgetLink(CPlayer* player) {
    auto it = m_links.find(player);
    if (it == m_links.end()) return;
    // The player's pointer is cleared before the erase, because the map owns the link and the
    // erase destroys it.
    player->SetLinkEnd(nullptr);
    m_links.erase(it);
    // Kept under the player's address, so an entry left behind could be taken for that of a later
    // player at the same address.
    m_screenPlacements.erase(player);
}

CWorldServer::~CWorldServer() { Done(); }

void CWorldServer::SetPrecipitationCountdown(int32_t value) { g_precipitationCountdown = value; }
int32_t CWorldServer::GetPrecipitationCountdown() { return g_precipitationCountdown; }
void CWorldServer::SetGameZoneFlag(bool on) { g_gameZoneFlag = on; }
bool CWorldServer::GetGameZoneFlag() { return g_gameZoneFlag; }

int CWorldServer::Create() {
    // Lets Create be called again on a world that was in use: what is left of the old one goes
    // first.
    Done();
    if (!Init()) ReportFatalError("CWorldServer::Create.\n Can't create base world.\n");
    m_playerManager = new CPlayerManager;
    // This reference belongs to the world and is given back when Done deletes the manager.
    m_playerManager->AddRef();
    m_playerManager->Attach(this);
    // Without its message base the server refuses with empty texts.
    m_messageBase.Open(platform::ToNativePath("SMessBase.reg").c_str());
    SetWind(CVector(1.0f, 0.0f, 0.0f), 0.4f);
    m_gameMode = kNoGame;
    m_runZoneScript = 0;
    m_weatherKind = kRain;
    m_caveFlag = 0;
    m_demo = 0;
    m_zoneName.clear();
    m_acceptMode = kAcceptNone;
    m_exits.clear();
    return 1;
}

void CWorldServer::Done() {
    for (CPlayer* player : m_players) {
        // Each player lets go of the link before ForgetLink destroys it, and the player is
        // released last, because that may be the end of the object.
        player->ReleaseLink();
        ForgetLink(player);
        player->Release();
    }
    // The list is emptied before Reset, which walks it again through ClearWorld and would
    // otherwise meet released players.
    m_players.clear();
    Reset();
    // Visuals lift their hazards off the map as they go: while it exists.
    m_ownVisuals.Clear();
    DeleteManager(m_playerManager);
    m_messageBase.Close();
    CWorld::Done();
}

std::string CWorldServer::GetServerMessage(const char* section, const char* key) const {
    return m_messageBase.IsOpen() ? m_messageBase.GetString(section, key, std::string()) : std::string();
}

void CWorldServer::Reset() {
    ClearWorld();
    m_mapFile.clear();
    m_relations.Reset();
    m_zoneRunning = 0;
    m_nightFactor = 0.0f;
    m_gameMode = kNoGame;
    m_initialView = CVector();
    m_lightFactor = 1.0f;
    m_mapLoaded = 0;
    m_lastLightning = 0;
}

void CWorldServer::ClearWorld() {
    // The scripts' references go back before the objects do.
    m_scripts->Clear();
    ClearEffects();
    m_exits.clear();
    GetWaterLevels().Clear();
    // The players' references go while the objects still exist. The order matters here: objects
    // are lifted off the map next, then cleared and released, and only after that are the maps
    // emptied.
    for (CPlayer* player : m_players) player->ReleaseObjects();
    LiftObjectsOffMap();
    for (auto& [key, object] : m_objects) {
        object->Clear();
        object->Release();
    }
    // The maps below hold bare pointers to the objects just released, so they are emptied together
    // with this one.
    m_objects.clear();
    m_static.clear();
    m_dynamic.clear();
    m_dynamicNonUnits.clear();
    m_activeUnits.clear();
    m_named.clear();
    m_objectFile.clear();
    m_zoneName.clear();
    ClearAlarms();
    ClearLootChests();
}

// The objects that are not units take their spans off the map before they
// go (units leave it in their own Clear), in one batch with the live flag
// off: the map they leave is about to be cleared or loaded anew.
void CWorldServer::LiftObjectsOffMap() {
    if (!m_mapLoaded) return;
    // If the caller already has a batch open, the removals join it and both the batch and the live
    // flag are left for the caller to restore. Only a batch opened here is closed here.
    const bool ownBatch = !m_map.IsBatchOpen();
    const bool live = m_map.IsLive();
    if (ownBatch) {
        m_map.SetLive(false);
        m_map.BeginUpdate();
    }
    for (auto& [key, object] : m_objects)
        if (!AsUnit(object)) RemoveFromGrid(object);
    if (ownBatch) {
        m_map.EndUpdate();
        // Puts back what was found, which need not have been on.
        m_map.SetLive(live);
    }
}

void CWorldServer::SetZoneNames(const std::string& zone, const std::string& mapFile, const std::string& objectFile) {
    m_zoneName = zone;
    m_mapFile = mapFile;
    m_objectFile = objectFile;
}

float CWorldServer::GetGroundHeight(float x, float y) {
    if (!m_mapLoaded) return 0.0f;
    // Tiles are half a unit wide, and the rounding finds the one that covers the point: x = 3.2
    // gives 5.9, rounded to 6, the tile from 3.0 to 3.5. Points off the map come out as height 0.
    int32_t column = static_cast<int32_t>(std::lround(2.0f * x - 0.5f));
    int32_t row = static_cast<int32_t>(std::lround(2.0f * y - 0.5f));
    return m_map.InMap(column, row) ? m_map.GetTileHeight(column, row) : 0.0f;
}

float CWorldServer::GetSurfaceHeight(float x, float y) { return m_mapLoaded ? m_map.GetSurfaceHeight(CVector(x, y, 0.0f)) : 0.0f; }

void CWorldServer::SetWorldTime(float hour) {
    // The parties' game time is brought up to now under the old clock.
    if (m_gameMode == kGameZone || m_gameMode == kBriefing) AdvanceGameTime(0.0f);
    CWorld::SetWorldTime(hour);
    FlagAllPlayers(kUpdateTime);
    UpdateEnvironment();
}

void CWorldServer::SetTimeSpeed(float scale) {
    // The ticks since the last count are charged at the old speed first. Counted after the change,
    // they would all be charged at the new one.
    if (m_gameMode == kGameZone || m_gameMode == kBriefing) AdvanceGameTime(0.0f);
    CWorld::SetTimeSpeed(scale);
    FlagAllPlayers(kUpdateTime);
    UpdateEnvironment();
}

// ---------------------------------------------------------------- the tick

int CWorldServer::Segment() {
    // 1. Liveness; the units of kept players wake their surroundings.
    for (CPlayer* player : std::vector<CPlayer*>(m_players)) {
        // The loops here run over a copy of m_players because DropPlayer erases from the list
        // itself. A dropped player may be gone for good, hence the continue.
        if (!IsKept(*player)) {
            DropPlayer(player);
            continue;
        }
        // A perception radius of 10 wakes units within 40. This happens on each tick, so units
        // near a player's own keep getting a full countdown.
        for (CUnit* unit : player->GetUnits()) ActivateUnitsNear(unit->Position(), 2.0f * PerceptionRadius(*unit) + 20.0f);
    }
    // 2. Admission.
    if (CWorldMessageSink* local = GetLocalConnections()) {
        local->Tick();
        AdmitPlayers(*local);
    }
    if (m_networkEnd) {
        m_networkEnd->Tick();
        AdmitPlayers(*m_networkEnd);
    }
    // 3. Commands and the world step.
    if (!IsPaused()) {
        // While the game is paused no commands are read and no step is made, but the updates
        // further down still go out.
        for (CPlayer* player : std::vector<CPlayer*>(m_players)) {
            player->PurgeChangedItems();
            CPlayerServer* link = LinkOf(*player);
            if (link && !link->Receive()) DropPlayer(player);
        }
        Step(false);
    }
    // 4 and 5. Announced sets, shared by all players.
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player)) link->UpdateKnown();
    // Comes after the loop that brings each link's known set up to date, since those sets are what
    // is shared.
    ShareKnown();
    // 6. One update per player, after the changed objects coded their state.
    for (auto& [key, object] : m_dynamic)
        if (object->GetFlags() & CMapObject::kDirty) object->FlushStateDelta();
    for (CPlayer* player : std::vector<CPlayer*>(m_players))
        if (!BuildUpdate(*player)) DropPlayer(player);
    // Must stay last: SendObjectDiff sends an object's change only if it carries the present frame
    // number, so moving on earlier would make this tick's changes look old.
    AdvanceFrame();
    return 1;
}

bool CWorldServer::IsKept(CPlayer& player) {
    CPlayerServer* link = LinkOf(player);
    CMessageChannel* channel = player.GetChannel();
    // A link that closed itself counts as gone even while its channel is still open; DropPlayer
    // then sends what it has left to say.
    return link && channel && channel->IsOpen() && link->GetState() != CPlayerServer::kClosed;
}

void CWorldServer::Step(bool runZoneScript) {
    // The tick before the advance. The environment job therefore runs on ticks 2, 66, 130 and so
    // on, once in 64.
    int32_t t = GetTick();
    AdvanceTick();
    if (t % 64 == 2) UpdateEnvironment();
    StepEffects();
    if (m_spellVisuals) m_spellVisuals->Step(*this);
    // The world tick is the AI's clock: new path windows start from it.
    if (m_mapLoaded) {
        m_map.SetServerTick(GetTick());
        m_map.GetSenses().AdvanceTime(GetTick());
    }
    // The players hear of the water only on a step where a level changed, as Step reports it.
    if (GetWaterLevels().Step()) FlagAllPlayers(kUpdateWater);
    m_scripts->Step(runZoneScript || m_runZoneScript != 0);
    StepObjects();
}

void CWorldServer::StepObjects() {
    // Keys are gathered during the loops and handled after them, because erasing an entry inside a
    // range loop would spoil its iterator.
    std::vector<int32_t> dead, idle;
    // In a game zone only the active entries are stepped, which spares the far parts of the map.
    // In the other modes each dynamic object is stepped.
    if (m_gameMode == kGameZone) {
        for (auto& [key, entry] : m_activeUnits) {
            CMapObject* object = entry.object;
            object->Segment();
            if (object->GetFlags() & 1u) dead.push_back(key);
            // Objects other than units stay active until they die.
            CUnit* unit = AsUnit(object);
            // A unit that nobody wakes again gets here after 128 to 143 steps. If it is still busy
            // it starts a new countdown, otherwise it falls idle.
            if (unit && --entry.countdown <= 0) {
                if (StaysActive(*unit))
                    entry.countdown = kActivityBase + ActivitySpread(*unit);
                else
                    idle.push_back(key);
            }
        }
    } else {
        for (auto& [key, object] : m_dynamic) {
            object->Segment();
            if (object->GetFlags() & 1u) dead.push_back(key);
        }
    }
    // Charged items refill a little each step; one that is full again
    // leaves the list.
    for (size_t i = 0; i < m_regenerating.size();) {
        CItem* item = m_regenerating[i];
        if (item->Segment()) {
            ++i;
            continue;
        }
        // The index stays as it is, since the next item moves into this place. The erase comes
        // before the release, so the list does not keep a pointer to an item that may be gone.
        m_regenerating.erase(m_regenerating.begin() + static_cast<std::ptrdiff_t>(i));
        item->Release();
    }
    // An idle unit only leaves the active list. It stays in the world, and ActivateUnit brings it
    // back when somebody comes near.
    for (int32_t key : idle) m_activeUnits.erase(key);
    for (int32_t key : dead) RemoveObject(key);
}

// ---------------------------------------------------------------- players

void CWorldServer::AdmitPlayers(CMessageSink& end) {
    // Returns before any channel is taken, so connections made too early stay with the sink until
    // a mode is set.
    if (m_acceptMode == kAcceptNone) return;
    ChannelList channels;
    end.TakeChannel(channels);
    for (CRefPtr<CMessageChannel>& channel : channels) {
        CPlayerManager* manager = GetPlayerManager();
        CPlayer* player = manager ? manager->CreatePlayer() : nullptr;
        // A channel that gets no player is closed here, since it has already been taken from the
        // sink and nobody else would do so.
        if (!player) {
            channel->Close();
            continue;
        }
        if (!player->GetLinkEnd()) {
            auto link = std::make_unique<CPlayerServer>(nullptr);
            player->SetLinkEnd(link.get());
            // The world owns the link and the player only points to it, so both sides must be
            // undone together, which is the task of ForgetLink.
            m_links[player] = std::move(link);
        }
        // The number is looked for among m_players, which the new player joins only at the end of
        // this pass. Two channels taken together still get different numbers, because the first is
        // in the list before the second asks.
        player->SetNumber(AllocatePlayerNumber());
        player->SetLink(channel.Get());
        if (CPlayerServer* link = LinkOf(*player)) {
            link->Create();
            link->SetWorld(this);
            link->SetViewPosition(m_initialView);
        }
        // A new player knows nothing yet, so all kinds of update are due, the zone description
        // among them.
        player->SetPendingUpdates(kAllUpdateBits);
        player->SetScreen(m_gameMode);
        m_players.push_back(player);
        Console("Accepted player " + std::to_string(player->GetNumber()) + "\n");
    }
}

int32_t CWorldServer::AllocatePlayerNumber() const {
    // Finds the lowest free number: with 0 and 2 taken it gives 1. Numbers of players who left are
    // therefore used again.
    for (int32_t n = 0;; ++n)
        if (!FindPlayer(n)) return n;
}

bool CWorldServer::SetAcceptMode(int32_t mode) {
    // Once a mode other than kAcceptNone is set it stays until Create sets it back, and later
    // attempts are refused.
    if (m_acceptMode != kAcceptNone) return false;
    m_acceptMode = mode;
    if (CPlayerManager* players = GetPlayerManager()) players->SetPartyTableLogin(IsMultiplayer());
    return true;
}

void CWorldServer::DropPlayer(CPlayer* player) {
    auto it = std::find(m_players.begin(), m_players.end(), player);
    // A player who was already dropped is not in the list, so a second call does nothing and
    // releases nothing twice.
    if (it == m_players.end()) return;
    m_players.erase(it);
    if (CPlayerServer* link = LinkOf(*player)) {
        if (player->GetChannel() && player->GetChannel()->IsConnected()) {
            // A link that closed itself (a refused login) still sends what
            // it wrote last.
            if (link->GetState() != CPlayerServer::kClosed)
                link->Disconnect();
            else if (link->Outgoing().GetSize() > 0)
                link->Flush();
        }
        // Empties the known sets while the link still exists; ForgetLink destroys it a few lines
        // on.
        link->ClearKnown();
    }
    player->ReleaseLink();
    Console("Disconnecting player " + std::to_string(player->GetNumber()) + "\n");
    ForgetLink(player);
    // Comes last because it may destroy the player, whose number and link are still needed above.
    player->Release();
}

void CWorldServer::FlagAllPlayers(int32_t mask) {
    for (CPlayer* player : m_players) player->SetPendingUpdates(player->GetPendingUpdates() | mask);
}

CPlayer* CWorldServer::FindPlayer(int32_t number) const {
    for (CPlayer* player : m_players)
        if (player->GetNumber() == number) return player;
    return nullptr;
}

CPlayerServer* CWorldServer::LinkOf(CPlayer& player) const { return dynamic_cast<CPlayerServer*>(player.GetLinkEnd()); }

CPlayer* CWorldServer::PlayerOf(CPlayerServer& link) const { return dynamic_cast<CPlayer*>(link.GetOwner()); }

// ---------------------------------------------------------------- objects

void CWorldServer::AddObject(CMapObject* object, bool dynamic) {
    if (!object) return;
    int32_t key = object->GetKey();
    // A second object under a key already in use is ignored: the first one stays, and no reference
    // is taken.
    if (m_objects.contains(key)) return;
    object->AddRef();
    m_objects[key] = object;
    // Dynamic objects are the ones stepped outside game zones and considered for sending. Static
    // ones are found by key, but CollectCandidates passes them by unless they have a name.
    if (dynamic) {
        m_dynamic[key] = object;
        if (!AsUnit(object)) m_dynamicNonUnits[key] = object;
    } else {
        m_static[key] = object;
    }
    // Only objects that carry a name: scripts find them by it, and game
    // zones send them to every player.
    if (!object->GetObjectName().empty()) m_named[key] = object;
    // Every aspect goes out with the object's first description.
    for (int aspect = 0; aspect < object->GetAspectCount(); ++aspect) object->MarkChanged(aspect);
    // Units and objects that act on their own go straight into the active list, so they are
    // stepped in a game zone even before a player comes near.
    if (CUnit* unit = AsUnit(object))
        StartUnit(*unit);
    else if (ActsOnItsOwn(*object))
        StartObject(*object);
}

void CWorldServer::RemoveObject(int32_t key) {
    auto it = m_objects.find(key);
    if (it == m_objects.end()) return;
    // Kept in a local pointer because the map entry is erased before the object is done with.
    CMapObject* object = it->second;
    // Told while the object can still be found by its key.
    OnObjectRemoving(*object);
    m_objects.erase(it);
    m_static.erase(key);
    m_dynamic.erase(key);
    m_dynamicNonUnits.erase(key);
    m_named.erase(key);
    m_activeUnits.erase(key);
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player)) link->RemoveObject(object);
    // Marked dead, so that no script variable keeps it.
    object->SetFlags(object->GetFlags() | 1u);
    m_scripts->DropDeadObjects();
    // The world's own reference goes last, after the maps, the links and the scripts have let go,
    // as the object may end here.
    object->Release();
}

CGameObject* CWorldServer::GetObjectByKey(int32_t key) const {
    auto it = m_objects.find(key);
    return it == m_objects.end() ? nullptr : it->second;
}

// Overwrites an entry that exists, so waking a unit that is already active gives it the full
// countdown again.
void CWorldServer::StartUnit(CUnit& unit) { m_activeUnits[unit.GetKey()] = {&unit, kActivityBase + ActivitySpread(unit)}; }

void CWorldServer::StartObject(CMapObject& object) { m_activeUnits[object.GetKey()] = {&object, kActivityBase}; }

void CWorldServer::ActivateUnit(CUnit& unit) {
    // A unit that is not in the world, such as one of a party not yet deployed, must not enter the
    // active list, which holds bare pointers and would step it.
    if (m_objects.contains(unit.GetKey())) StartUnit(unit);
}

void CWorldServer::DeactivateUnit(int32_t key) { m_activeUnits.erase(key); }

int32_t CWorldServer::GetActivityCountdown(int32_t key) const {
    auto it = m_activeUnits.find(key);
    return it == m_activeUnits.end() ? 0 : it->second.countdown;
}

void CWorldServer::ActivateUnitsNear(const CVector& point, float radius) {
    if (!m_mapLoaded) return;
    int32_t count = 0;
    // The rings are counted in grid cells, and the offsets that come back are steps from the cell
    // of the centre point.
    const SRingOffset* offsets = CRingOffsetTable::Get().GetRings(m_activationRings, radius / 32.0f, count);
    const CObjectGrid& grid = m_map.GetObjectGrid();
    const int32_t cx = CObjectGrid::CellOf(WorldToTile(point.x));
    const int32_t cy = CObjectGrid::CellOf(WorldToTile(point.y));
    for (int32_t i = 0; i < count; ++i) {
        // Each unit of a touched cell is woken without a look at its own distance, so some a
        // little beyond the radius wake as well.
        const std::vector<IAIMapObject*>* units = grid.GetUnitList(cx + offsets[i].dx, cy + offsets[i].dy);
        if (!units) continue;
        for (IAIMapObject* object : *units)
            if (auto* view = dynamic_cast<CUnitMapView*>(object))
                if (CUnit* unit = view->GetPart().GetUnitOwner()) ActivateUnit(*unit);
    }
}

float CWorldServer::PerceptionRadius(CUnit& unit) {
    CUnitServer* part = ServerPart(unit);
    if (!part) return 0.0f;
    const CUnitStats& stats = part->Stats();
    // The wider of two senses, the first one scaled by the sight factor: values of 12 and 8 with a
    // factor of 0.5 compare 6 with 8 and give 8. A unit without a server part perceives nothing.
    return std::max(stats.pairsA[0].current * part->GetSightFactor(), stats.pairsA[3].current);
}

// ---------------------------------------------------------------- environment

void CWorldServer::UpdateEnvironment() {
    ++m_environmentRuns;
    m_nightFactor = GetNightFactor();
    // Applying a save sets the clock, which runs this job; the saved zone's
    // weather, lightning and the units' senses are restored as they were,
    // so the job leaves them alone (no rain starts, no bolt strikes).
    if (m_applyingSave) return;
    if (m_gameMode == kGameZone && (m_weatherKind == kRain || m_weatherKind == kSnow)) {
        // Counts runs of this job and not ticks. After a change sets it to 10, nine runs pass
        // without a draw and the tenth draws again; after that each run draws until the weather
        // turns.
        if (--g_precipitationCountdown <= 0) {
            CRandom& random = GetRandom();
            if (m_precipitation != 0) {
                // One draw in about 31 stops the rain or snow, while one in about 101 starts it,
                // so dry spells last longer than wet ones.
                if (random.Next() % 31 == 0) {
                    m_precipitation = 0;
                    m_precipitationValue = m_weatherKind == kRain ? kRainValue : kSnowValue;
                    g_precipitationCountdown = 10;
                    FlagAllPlayers(kUpdateWeather);
                }
            } else if (random.Next() % 101 == 0) {
                // This one call sets the kind, value and light and flags the players, so unlike
                // the branch above nothing else is needed here.
                SetPrecipitation(m_weatherKind == kRain ? 1 : 2, m_weatherKind == kRain ? kRainValue : kSnowValue);
                g_precipitationCountdown = 10;
            }
        }
    }
    if (m_gameMode == kGameZone && m_weatherKind == kTornado) SpawnTornado();
    // Lightning in the rain, at most once in 21 ticks, somewhere on the map:
    // from 40 units above a point 5 below the surface, a little to the side.
    if (m_gameMode == kGameZone && m_precipitation == 1 && GetTick() - m_lastLightning > kLightningPause) {
        m_lastLightning = GetTick();
        CRandom& random = GetRandom();
        constexpr double kTwoTo30 = 1073741824.0;
        const auto draw = [&random](double scale, double offset) {
            // A random number of half of two to the 30th, with scale 127 and offset 2, gives 65.5.
            // With scale 1 and offset -2 it gives -1.5, which is the small sideways shift of the
            // upper end.
            return static_cast<float>(static_cast<double>(random.Next()) * scale / kTwoTo30 + offset);
        };
        CVector to;
        to.x = draw(127.0, 2.0);
        to.y = draw(127.0, 2.0);
        to.z = GetSurfaceHeight(to.x, to.y) - 5.0f;
        CVector from = to;
        from.x += draw(1.0, -2.0);
        from.y += draw(1.0, -2.0);
        from.z += 40.0f;
        StrikeLightning(from, to);
    }
    m_lightFactor = m_precipitation != 0 ? 0.9f : 1.0f;
    // Every object hears of the new night and light: units refresh their
    // senses.
    for (auto& [key, object] : m_objects) object->OnHook();
    if (m_gameMode == kGameZone || m_gameMode == kBriefing) AdvanceGameTime(0.0f);
}

void CWorldServer::StrikeLightning(const CVector& from, const CVector& to) {
    CRandom& random = GetRandom();
    // The two numbers are drawn in statements of their own, since C++ leaves open the order in
    // which arguments are worked out. They are drawn even when no script host is there, so the
    // random sequence does not depend on it.
    const uint32_t first = random.Next();
    const uint32_t second = random.Next();
    if (m_scriptHost)
        m_scriptHost->RunWorldScriptText(CServerAccess::LightningScript(first, second, from, to), true, nullptr);
}

void CWorldServer::SetNightMode(bool on, float transition) {
    m_nightMode = on;
    m_nightTransition = transition;
    FlagAllPlayers(kUpdateTime);
}

void CWorldServer::SetPrecipitation(int32_t kind, float value) {
    m_precipitation = kind;
    m_precipitationValue = value;
    m_lightFactor = kind != 0 ? 0.9f : 1.0f;
    FlagAllPlayers(kUpdateWeather);
}

void CWorldServer::SetWeather(int32_t kind) {
    // Rain or snow that is falling ends with the old weather, and the players are told. Whether
    // any falls under the new kind is left to the draws in UpdateEnvironment.
    if (m_precipitation != 0) {
        m_precipitation = 0;
        m_precipitationValue = kRainValue;
        FlagAllPlayers(kUpdateWeather);
    }
    m_weatherKind = kind;
}

void CWorldServer::AdvanceGameTime(float extraHours) {
    float hour = 0.0f, speed = 0.0f;
    // Example for the rate below: a speed of 2 gives 1/30 of an hour a tick, so 60 ticks add 2
    // hours. A clock that stands still has no finite speed, or a speed of 0, and gives a rate of
    // 0.
    GetTimeOfDay(hour, speed);
    // Game time runs at the clock's rate (hours per tick); the speed is its
    // inverse scaled by 15.
    const float rate = std::isfinite(speed) && speed != 0.0f ? 1.0f / (15.0f * speed) : 0.0f;
    for (CPlayer* player : m_players) {
        // Never below zero, so a player stamped with a later tick, as can happen when the tick is
        // set back, loses no time.
        int32_t d = std::max(0, GetTick() - player->GetGtimeTick());
        // Moving the stamp up to now is what lets callers pass 0 extra hours as often as they
        // like: a second call in the same tick adds nothing.
        player->SetGtimeTick(GetTick());
        float gtime = player->GetPartyVariable("gtime") + extraHours + static_cast<float>(d) * rate;
        if (CPlayerServer* link = LinkOf(*player))
            link->SendPartyVariable("gtime", gtime);
        else
            player->SetPartyVariable("gtime", gtime);
    }
}

// ---------------------------------------------------------------- units' view

void CWorldServer::NotifyUnitDied(CUnit& unit) {
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player))
            if (IsObjectKnown(player, &unit)) link->SendUnitDied(unit.GetKey());
}

bool CWorldServer::IsAlly(int32_t a, int32_t b) const { return m_relations.GetRelation(a, b) == CPlayerRelations::kAlly; }

void CWorldServer::SendAcknowledgement(CUnit& unit, int32_t event) {
    (void)unit;
    (void)event;
}

CPlayerServer* CWorldServer::GetPlayerLink(IUnitPlayer* player) {
    auto* p = dynamic_cast<CPlayer*>(player);
    return p ? LinkOf(*p) : nullptr;
}

bool CWorldServer::IsObjectKnown(IUnitPlayer* player, CGameObject* object) {
    CPlayerServer* link = GetPlayerLink(player);
    return link && link->IsObjectKnown(object);
}

CUnit* CWorldServer::GetCurrentUnit(IUnitPlayer* player) {
    auto* p = dynamic_cast<CPlayer*>(player);
    if (!p) return nullptr;
    for (CUnit* unit : p->GetUnits())
        if (p->IsCurrentUnit(unit)) return unit;
    return nullptr;
}

int32_t CWorldServer::GetPlayerMode(IUnitPlayer* player) {
    auto* p = dynamic_cast<CPlayer*>(player);
    return p ? p->GetGodMode() : 0;
}

bool CWorldServer::IsInvulnerable(IUnitPlayer* player) { return GetPlayerMode(player) != 0; }

int32_t CWorldServer::GetInvulnerabilityLevel(IUnitPlayer* player) {
    auto* p = dynamic_cast<CPlayer*>(player);
    return p ? p->GetGodMode() : 0;
}

void CWorldServer::ForgetUnit(CUnit& unit) {
    if (!m_mapLoaded) return;
    auto* player = dynamic_cast<CPlayer*>(unit.GetPlayer());
    // Footsteps are removed by unit and player number; a unit without a player is looked up under
    // number 0.
    m_map.GetSenses().RemoveFootstepsOf(unit.GetKey(), player ? player->GetNumber() : 0);
}

// ---------------------------------------------------------------- links' view

void CWorldServer::ResyncPlayer(CPlayerServer& link) {
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    // Both records of what the player has seen are emptied and all update bits set. The next
    // update therefore begins with the zone description, and after it objects go out as new ones
    // with their whole state.
    player->ResetKnownObjects();
    link.ClearKnown();
    player->SetPendingUpdates(kAllUpdateBits);
}

bool CWorldServer::GetZoneExit(int32_t index, std::string& name, int32_t& value) {
    // A wrong index leaves name and value untouched, so the caller must look at the result first.
    if (index < 0 || index >= static_cast<int32_t>(m_exits.size())) return false;
    name = m_exits[static_cast<size_t>(index)].targetZone;
    value = m_exits[static_cast<size_t>(index)].targetEntrance;
    return true;
}

void CWorldServer::WithdrawParty(CPlayerServer& link) {
    link.SetDeployed(false);
    // No list is passed for the heroes' places, unlike in StepOutForScreen, so they are not
    // remembered for a return.
    WithdrawParty(PlayerOf(link), nullptr);
}

void CWorldServer::DeployParty(CPlayerServer& link) {
    link.SetDeployed(true);
    // A party that arrives or comes back starts the zone's script running.
    DeployParty(PlayerOf(link), nullptr, true);
}

void CWorldServer::StepOutForScreen(CPlayerServer& link) {
    link.SetDeployed(false);
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    std::vector<SHeroPlacement>& kept = m_screenPlacements[player];
    // Placements left from an earlier screen must not mix with those written now.
    kept.clear();
    WithdrawParty(player, &kept);
}

void CWorldServer::StepBackFromScreen(CPlayerServer& link) {
    link.SetDeployed(true);
    CPlayer* player = PlayerOf(link);
    std::vector<SHeroPlacement> kept;
    if (auto it = m_screenPlacements.find(player); it != m_screenPlacements.end()) {
        // Moved out and erased, so the places serve for one return only. If none were stored, the
        // party is still deployed, with an empty list.
        kept = std::move(it->second);
        m_screenPlacements.erase(it);
    }
    DeployParty(player, &kept, true);
}

void CWorldServer::CompleteBriefing(CPlayerServer& link, const std::string& text) {
    if (CPlayer* player = PlayerOf(link)) CompleteBriefing(player->GetNumber(), text);
}

void CWorldServer::RequestPause(CPlayerServer& link, bool paused) {
    // In multiplayer only the host's own player may pause the game.
    CPlayer* player = PlayerOf(link);
    // Only pausing is limited to the host; any player may ask for the game to go on.
    if (paused && IsMultiplayer() && (!player || player->GetNumber() != 0)) return;
    SetPaused(paused);
}

void CWorldServer::SetPlayerScreen(CPlayerServer& link, int32_t screen) {
    if (CPlayer* player = PlayerOf(link)) player->SetScreen(screen);
}

int32_t CWorldServer::GetPlayerScreen(CPlayerServer& link) {
    CPlayer* player = PlayerOf(link);
    return player ? player->GetScreen() : 0;
}

void CWorldServer::ChangeUpdateBits(CPlayerServer& link, int32_t set, int32_t clear) {
    // Clearing wins over setting when a bit is in both masks: 1 pending, 6 set and 2 cleared gives
    // 7 without 2, which is 5.
    if (CPlayer* player = PlayerOf(link)) player->SetPendingUpdates((player->GetPendingUpdates() | set) & ~clear);
}

bool CWorldServer::ReadPartyUpdate(CPlayerServer& link, CStream& form) {
    CPlayer* player = PlayerOf(link);
    if (!player) return false;
    // Read into a copy first: a refused form leaves the party as it was.
    CParty copy;
    if (!copy.Read(form, false)) return false;
    CMemoryStream checked;
    // The form has been used up by the first reading, so the party is filled from a stream written
    // from the copy. Writing leaves that stream at its end, hence the Seek before it is read.
    copy.Write(checked, false);
    checked.Seek(0);
    player->GetParty().Read(checked, false);
    return true;
}

bool CWorldServer::TakeUploadedParty(CPlayerServer& link, CStream& form) {
    CPlayer* player = PlayerOf(link);
    CParty party;
    if (!player || !party.Read(form, true)) return false;
    // The party's leader comes in under a world key of its own: the keys a
    // joining machine brings may be any other machine's too.
    if (!party.Members().empty()) {
        // The counter lives as long as the program, so keys handed out are not offered again even
        // after the party has left. It still skips keys that an object or a party member holds.
        static int32_t nextKey = 1000000013;
        auto inUse = [&](int32_t key) {
            if (m_objects.contains(key)) return true;
            for (CPlayer* other : m_players)
                for (const CPartyMember& member : other->GetParty().Members())
                    if (member.unitId == key) return true;
            return false;
        };
        while (inUse(nextKey)) ++nextKey;
        // Only the first member gets a new key. If the counter stands at a free 1000000013, that
        // becomes the leader's key and the search for the next party starts at 1000000014.
        party.Members().front().unitId = nextKey++;
    }
    // The campaign keeps it under a fresh key, which the login takes it by.
    uint32_t id = 0;
    GetCampaign().NewPartyId(id);
    GetCampaign().KeepPartyById(id, party);
    player->SetPartyId(id);
    player->SetParty(party);
    return true;
}

void CWorldServer::StorePartyForZoneChange(CPlayerServer& link, const std::string& name, int32_t value) {
    // The units come off the map before the party is given its next zone and, for a single player,
    // stored.
    if (link.IsDeployed()) WithdrawParty(link);
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    // The party goes on to that zone and entrance; a single player's party
    // is kept by the campaign, where the game flow takes it from.
    player->GetParty().SetZoneName(name);
    player->GetParty().SetZoneEntryIndex(value);
    if (m_acceptMode == kAcceptLocal) GetCampaign().StorePlayerParty(player->GetParty());
}

// ---------------------------------------------------------------- unit commands

std::vector<CVector> CWorldServer::GroupOffsets(const std::vector<CVector>& positions) {
    std::vector<CVector> offsets(positions.size());
    // A single unit needs no spread and goes to the very point that was clicked, so it gets a zero
    // offset.
    if (positions.size() < 2) return offsets;
    float cx = 0.0f, cy = 0.0f;
    for (const CVector& p : positions) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<float>(positions.size());
    cy /= static_cast<float>(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        float dx = positions[i].x - cx, dy = positions[i].y - cy;
        float length = std::sqrt(dx * dx + dy * dy);
        // Units at (0, 0) and (4, 0) have their centre at (2, 0) and get (-1, 0) and (1, 0): the
        // direction is kept but the distance always becomes 1. A unit right at the centre keeps a
        // zero offset, which also avoids dividing by zero.
        if (length > 0.0f) offsets[i] = CVector(dx / length, dy / length, 0.0f);
    }
    return offsets;
}

CUnit* CWorldServer::CommandableUnit(CPlayer& player, int32_t key, bool checkBlock) {
    (void)checkBlock;
    CUnit* unit = AsUnit(GetObjectByKey(key));
    if (!unit) return nullptr;
    // The keys come from the player's message and may name any object, so ownership is tested here
    // for each one. UnitCommand and RunActionCommand both take their units through this method.
    if (unit->GetPlayer() != &player) {
        TraceWarning("Player %d commanded unit %d of another player; refused", player.GetNumber(), key);
        return nullptr;
    }
    if (unit->GetFlags() & kUncommandable) return nullptr;
    return unit;
}

void CWorldServer::UnitCommand(CPlayerServer& link, const SUnitCommand& command) {
    CPlayer* player = PlayerOf(link);
    if (!player) return;
    std::vector<CUnit*> units;
    // Keys that are refused just drop out, and the order goes on with the units that are left.
    for (int32_t key : command.units)
        if (CUnit* unit = CommandableUnit(*player, key)) units.push_back(unit);
    if (units.empty()) return;
    CUnit& first = *units.front();
    switch (command.id) {
    case kMove:
    case kMove2: {
        std::vector<CVector> positions;
        // The places are gathered before the first order is given, so each offset is measured
        // against the same centre.
        for (CUnit* unit : units) positions.push_back(unit->Position());
        std::vector<CVector> offsets = GroupOffsets(positions);
        for (size_t i = 0; i < units.size(); ++i) {
            m_orders->OrderMove(*units[i], command.point, command.units.size() > 1, command.flag, offsets[i],
                                command.id == kMove2);
            // Gives the unit a full countdown, so that an idle one is stepped and can carry out
            // its order.
            ActivateUnit(*units[i]);
        }
        break;
    }
    case kTarget:
        if (CGameObject* target = GetObjectByKey(command.target))
            for (CUnit* unit : units) m_orders->OrderTarget(*unit, *target, command.value, command.flag);
        break;
    case kUseAtPoint:
        // Spells go to the first unit that passed the check and not to the whole group.
        m_orders->OrderUseAtPoint(first, command.index, command.point, command.flag);
        break;
    case kUseOnTarget:
        if (CGameObject* target = GetObjectByKey(command.target))
            m_orders->OrderUseOnTarget(first, command.index, *target, command.flag);
        break;
    case kUnitOption:
        // The weapon slot the player chose: the unit takes it up at its next
        // step. A slot beyond the unit's four is refused.
        if (command.value >= 0 && command.value < CUnit::kWeaponSlots)
            if (CUnitServer* part = ServerPart(first)) part->SetWeaponSlot(command.value);
        break;
    case kMoveMode:
        if (CUnitServer* part = ServerPart(first)) part->SetMoveMode(command.value);
        break;
    case kAction:
        // Gets the whole command and not the first unit, because it chooses the actor itself.
        RunActionCommand(*player, command);
        break;
    case kFollow:
        m_orders->SetFollowTarget(first, AsUnit(GetObjectByKey(command.target)));
        break;
    case kBehaviourMode:
        first.SetBehaviourMode(command.value);
        break;
    default:
        break;
    }
}

void CWorldServer::RunActionCommand(CPlayer& player, const SUnitCommand& command) {
    std::vector<CUnit*> units;
    for (int32_t key : command.units)
        if (CUnit* unit = CommandableUnit(player, key)) units.push_back(unit);
    if (units.empty()) return;
    CGameObject* target = GetObjectByKey(command.target);
    CUnit* actor = units.front();
    // With one unit, or without a target to measure from, the choice is skipped and the first unit
    // acts.
    if (units.size() > 1 && target) {
        CUnitAction trial;
        trial.kind = CUnitAction::kSkill;
        trial.SetTarget(target);
        trial.parameter = command.action;
        auto* placed = dynamic_cast<CMapObject*>(target);
        CVector point = placed ? placed->Position() : CVector();
        CUnit* firstPicked = nullptr;
        actor = nullptr;
        while (!units.empty()) {
            // Distances are compared squared, since only their order matters. The list is not
            // sorted: the nearest of those left is looked up on each round.
            auto nearest = std::min_element(units.begin(), units.end(), [&](CUnit* a, CUnit* b) {
                CVector da = a->Position() - point, db = b->Position() - point;
                return da.x * da.x + da.y * da.y + da.z * da.z < db.x * db.x + db.y * db.y + db.z * db.z;
            });
            CUnit* candidate = *nearest;
            // The nearest unit of all, kept in case no unit can do the action. With units at 2, 5
            // and 9 of which only the one at 5 is able, that one acts; if none is able, the one at
            // 2 gets the order.
            if (!firstPicked) firstPicked = candidate;
            CUnitServer* part = ServerPart(*candidate);
            if (part && (part->CanPerform(trial) || part->CanPerformFrom(trial, candidate->Position()))) {
                actor = candidate;
                break;
            }
            // Each round either finds the actor or shortens the list by one, so the loop ends.
            units.erase(nearest);
        }
        if (!actor) actor = firstPicked;
    }
    m_orders->OrderAction(*actor, target, command.action, command.parameter, command.flag);
}

// ---------------------------------------------------------------- update packets

int CWorldServer::BuildUpdate(CPlayer& player) {
    // The return value decides whether the player stays: Segment drops the player when it is 0.
    CPlayerServer* link = LinkOf(player);
    if (!link) return 0;
    int32_t state = link->GetState();
    if (state == CPlayerServer::kInZone && m_zoneRunning) {
        int32_t bits = player.GetPendingUpdates();
        // The zone description goes alone. Leaving kInZone keeps time, weather and object updates
        // back while the link stands at kDescriptionSent, so they do not refer to a zone the
        // client has yet to load.
        if (bits & kUpdateZone) {
            if (!SendZoneDescription(player)) return 0;
            link->SetState(CPlayerServer::kDescriptionSent);
            SendChangedItems(player, *link);
            return link->Flush();
        }
        if (bits & kUpdateWeather) link->SendWeather(m_precipitation, static_cast<int32_t>(std::lround(m_precipitationValue)));
        if (bits & kUpdateTime) {
            // The packet carries the time speed as the clock reports it, the
            // value the client's clock is set with; a clock that stands (no
            // finite speed) goes as 0, which stops the client's too.
            float hour = 0.0f, speed = 0.0f;
            GetTimeOfDay(hour, speed);
            link->SendTime(hour, std::isfinite(speed) ? speed : 0.0f);
        }
        if (bits & kUpdateWind) link->SendWind(GetWindDirection(), GetWindStrength());
        if (bits & kUpdateWater) {
            CMemoryStream levels;
            GetWaterLevels().Write(levels);
            link->SendWater(levels);
        }
        // The array belongs to the world and is used again for each player, so it must be emptied
        // first.
        m_candidates.SetSize(0);
        CollectCandidates(player, *link, m_candidates);
        SendObjectDiff(*link, m_candidates);
        SendEffectDiff(*link);
        if (m_gameMode == kGameZone && IsMultiplayer()) {
            link->SetResendCountdown(link->GetResendCountdown() - 1);
            // The countdown goes on falling while resending is held back, so the resend comes as
            // soon as that ends.
            if (link->GetResendCountdown() <= 0 && !link->IsResendSuppressed()) ResendPartyOfPlayer(player);
        }
    }
    state = link->GetState();
    if ((state == CPlayerServer::kInZone || state == CPlayerServer::kPartyWithdrawn) && m_zoneRunning) {
        std::vector<int32_t> announced;
        for (int32_t i = 0; i < link->AnnouncedObjects().GetSize(); ++i)
            announced.push_back(link->AnnouncedObjects()[i]->GetKey());
        link->SendVisibility(IsPaused(), announced, AlertLevel(player, announced), VisibleLootChests(player));
    }
    // Counts as success, so the player is not dropped in the middle of this tick. IsKept finds the
    // closed link at the next one, and DropPlayer then flushes what is still waiting.
    if (state == CPlayerServer::kClosed) return 1;
    if (state != CPlayerServer::kNotLoggedIn && state != CPlayerServer::kDescriptionSent &&
        (player.GetPendingUpdates() & kUpdateScreen))
        link->SendMainScreen(player.GetScreen(), GetTick());
    return link->Flush();
}

void CWorldServer::CollectCandidates(CPlayer& player, CPlayerServer& link, CObjectArray& out) {
    const CVector view = link.GetViewPosition();
    // Squared once here to match the squared distance it is compared with.
    const float near = kNearDistance * kNearDistance;
    auto isNear = [&](CMapObject* object) {
        return object->GetTypeCode() != kTrapKind && PlanarDistanceSquared(object->Position(), view) < near;
    };
    if (m_gameMode == kBriefing) {
        for (auto& [key, object] : m_dynamic)
            if (!(object->GetFlags() & kHiddenInBriefing) && object->GetTypeCode() != kTrapKind) out.Add(object);
    } else if (m_gameMode == kGameZone && !g_gameZoneFlag) {
        for (auto& [key, object] : m_dynamic) {
            CUnit* unit = AsUnit(object);
            // A player's own units are sent however far the view has been moved away from them.
            if (isNear(object) || (unit && unit->GetPlayer() == &player)) out.Add(object);
        }
    } else if (m_gameMode == kGameZone) {
        // Here only objects that are not units go by distance. Units come in because they are
        // announced, carry a name, belong to the player or stand within reach of one that does.
        for (auto& [key, object] : m_dynamicNonUnits)
            if (isNear(object)) out.Add(object);
        for (int32_t i = 0; i < link.AnnouncedObjects().GetSize(); ++i) out.Add(link.AnnouncedObjects()[i]);
        for (auto& [key, object] : m_named) out.Add(object);
        for (CUnit* unit : player.GetUnits()) {
            out.Add(unit);
            if (!m_mapLoaded) continue;
            std::vector<IAIMapObject*> found;
            // A perception radius of 10 searches 25 around the unit, a little beyond what it can
            // perceive itself.
            m_map.GetObjectGrid().FindInRadius(unit->Position(), found, 2.0f * PerceptionRadius(*unit) + 5.0f);
            for (IAIMapObject* o : found)
                if (auto* view2 = dynamic_cast<CUnitMapView*>(o))
                    if (CUnit* seen = view2->GetPart().GetUnitOwner()) out.Add(seen);
        }
    } else {
        for (auto& [key, object] : m_dynamic)
            if (isNear(object)) out.Add(object);
    }
}

namespace {

// Names the client reads into buffers of this size, and the most parts it
// takes; longer names and further parts are cut off here.
constexpr size_t kMaxLookName = 255;
constexpr size_t kMaxLookParts = 256;

void WriteLookName(CMemoryStream& out, const std::string& name) { out.WriteSz(name.substr(0, kMaxLookName)); }

void WriteCreation(CMemoryStream& out, CMapObject& object) {
    CUnit* unit = AsUnit(&object);
    // The order and width of these fields are the message format, so a change here needs the same
    // change in the code that reads it.
    out.WriteUInt8(kCreateObject);
    out.WriteInt32(object.GetKey());
    out.WriteInt32(object.GetTypeCode());
    out.WriteInt32(unit ? unit->GetSoundPrototypeIndex() : -1);
    out.WriteInt32(static_cast<int32_t>(object.GetFlags()));
    const CVector& scale = object.GetScale();
    out.WriteFloat(scale.x);
    out.WriteFloat(scale.y);
    out.WriteFloat(scale.z);
    out.WriteSz(object.GetObjectName());
    WriteLookName(out, object.GetModelName());
    // The look the zone file gave the object: its two textures and the
    // figure parts the client assembles.
    auto* look = dynamic_cast<CMapObjectServer*>(object.GetMapSpecific());
    WriteLookName(out, look ? look->GetPrimaryTexture() : std::string("none"));
    WriteLookName(out, look ? look->GetSecondaryTexture() : std::string("none"));
    const std::vector<std::string> none;
    const std::vector<std::string>& parts = look ? look->BodyPartNames() : none;
    // The count is cut down before it is written, so that it matches the number of names that
    // follow and fits in 16 bits.
    const size_t count = std::min(parts.size(), kMaxLookParts);
    out.WriteInt16(static_cast<int16_t>(count));
    for (size_t i = 0; i < count; ++i) WriteLookName(out, parts[i]);
    // A unit's name and the units-database record it was made from.
    out.WriteSz(unit ? unit->GetUnitName() : std::string());
    out.WriteInt32(unit ? static_cast<int32_t>(unit->GetTag()) : 0);
    // A copy made now reads the whole state: output A is coded against the
    // baseline of the full flush, which the new copy's own fresh baseline
    // matches only for values never set up or changed since.
    object.WriteWholeState();
    WriteCompactBlock(out, object.GetStateSet().GetOutputWhole());
}

} // namespace

void CWorldServer::WriteObjectCreation(CMemoryStream& out, CMapObject& object) { WriteCreation(out, object); }

void CWorldServer::SendObjectDiff(CPlayerServer& link, CObjectArray& candidates) {
    // The three arrays are shared by all the players' updates and hold the last player's result
    // until they are emptied.
    m_added.SetSize(0);
    m_removed.SetSize(0);
    m_kept.SetSize(0);
    CObjectArray::Difference(link.KnownObjects(), candidates, m_added, m_removed, m_kept);
    CMemoryStream& out = link.Outgoing();
    for (CGameObject* object : m_removed) {
        out.WriteUInt8(kRemoveObject);
        out.WriteInt32(object->GetKey());
    }
    // A new object goes out with its whole state, so it needs no change message in the same
    // update.
    for (CGameObject* object : m_added)
        if (auto* placed = dynamic_cast<CMapObject*>(object)) WriteCreation(out, *placed);
    for (CGameObject* object : m_kept) {
        auto* placed = dynamic_cast<CMapObject*>(object);
        // A change from an earlier frame has had its turn in that frame's update, so only objects
        // changed in this one are looked at.
        if (!placed || placed->GetLastChange() != GetFrame()) continue;
        CMemoryStream& change = placed->GetStateSet().GetOutputB();
        if (change.GetSize() == 0) continue;
        out.WriteUInt8(kUpdateObject);
        out.WriteInt32(object->GetKey());
        WriteCompactBlock(out, change);
    }
}

int CWorldServer::SendZoneDescription(CPlayer& player) {
    CPlayerServer* link = LinkOf(player);
    if (!link) return 0;
    // Having nothing to send in another state is not a failure; 0 would get the player dropped by
    // the caller.
    if (link->GetState() != CPlayerServer::kInZone) return 1;
    CMemoryStream block;
    block.WriteInt32(GetTick() - 1);
    block.WriteSz(m_mapFile);
    block.WriteSz(m_objectFile);
    // The number of exits comes first because the records follow without an end mark.
    block.WriteInt32(static_cast<int32_t>(m_exits.size()));
    for (const SZoneExitRecord& exit : m_exits) {
        block.WriteFloat(exit.passTime);
        for (float v : exit.deployArea) block.WriteFloat(v);
        for (float v : exit.removeArea) block.WriteFloat(v);
        block.WriteSz(exit.targetZone);
        block.WriteInt32(exit.targetEntrance);
        block.WriteFloat(exit.viewAngle);
        block.WriteUInt8(exit.hasDeployAngle);
        block.WriteFloat(exit.deployAngle);
        block.WriteFloat(exit.areaAngle);
    }
    block.WriteInt32(m_caveFlag);
    WriteUnitRecords(block);
    link->SendZoneDescription(block);
    if (m_demo) SendViewToFirstUnit(player);
    // The player's own objects follow the description, since they belong to the zone it
    // introduces.
    if (!player.GetObjects().empty()) link->AddObject(player.GetObjects(), 0);
    return 1;
}

void CWorldServer::SendViewToFirstUnit(CPlayer& player) {
    CPlayerServer* link = LinkOf(player);
    std::vector<CUnit*> units = player.GetUnits();
    if (!link || units.empty()) return;
    CVector at = units.front()->Position();
    // The view is set on the surface below the unit, whatever height the unit itself has.
    at.z = GetSurfaceHeight(at.x, at.y);
    link->SendViewPosition(at, 0.0f, m_gameMode);
}
