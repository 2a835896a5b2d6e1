/*
 * Carries out what scripts ask of the running world server. Two CScript holders, one for the zone
 * and one for run-time texts, are compiled and processed here, and while they run they call back
 * into this object for positions, orders, players, variables and world settings. An object handed
 * in is first narrowed through UnitOf, PartOf and AIOf, or through Placed for anything on the map;
 * when a step yields null, the request does nothing or gives a fixed fallback answer. Game
 * variables and the leader come from the multiplayer session while one is active, and from the
 * players' parties and units otherwise.
 */
#include "server/world_server_scripts.h"

#include <algorithm>
#include <bit>

#include "ai/motivations.h"
#include "core/errors.h"
#include "core/random.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "rpg/item.h"
#include "party/player.h"
#include "world/game_state_vars.h"
#include "server/world_server.h"
#include "rpg/hit_info.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/lever_object.h"
#include "world/map_object_specific.h"
#include "world/world_effects.h"

namespace {

// Null for a null pointer and for objects that are not map objects, such as effects. The const is
// cast away so that queries and commands can share this one helper.
CMapObject* Placed(const CGameObject* object) { return dynamic_cast<CMapObject*>(const_cast<CGameObject*>(object)); }

// The object named "hero" stands in for the leader of a party without units.
const int32_t kHeroKey = MakeNameId("hero");

// The 60-byte damage record as the hit a damage entry takes: seven shares,
// then the weapon value, roll, total and absorption, then the body part.
CHitInfo HitOf(const ScriptDamage& damage) {
    CHitInfo hit;
    // The bound comes from the hit's own array, so damage.factors must hold at least as many
    // entries as hit.shares.
    for (size_t i = 0; i < hit.shares.size(); ++i) hit.shares[i] = damage.factors[i];
    hit.weaponValue = ScriptTrunc(damage.values[0]);
    hit.roll = damage.values[1];
    hit.total = damage.values[2];
    hit.absorptionFactor = damage.values[3];
    hit.bodyPart = damage.damageType;
    // The first reserved field of the script record is not idle padding: it sets whether the hit
    // goes without a reaction.
    hit.noReaction = damage.reserved[0];
    return hit;
}

}  // namespace

// Both holders exist from construction on and SetZoneScript never leaves a null one, which is why
// the other methods use m_zone and m_runTime without checking them.
CWorldServerScripts::CWorldServerScripts(CWorldServer& server)
    : m_server(server), m_zone(std::make_unique<CScript>()), m_runTime(std::make_unique<CScript>()) {
    // A holder reaches the game only through the world set here, so this must come before any
    // script text is processed.
    m_zone->SetWorld(this);
    m_runTime->SetWorld(this);
}

// Clearing in the body, before the members are destroyed, means the holders let go of their
// objects while this world is still whole.
CWorldServerScripts::~CWorldServerScripts() { Clear(); }

// The old holder is emptied first, because the assignment after it destroys it. A holder compiled
// elsewhere, like the fresh one made for null, does not know this world yet, so SetWorld has to be
// repeated for it. Pointers or references obtained earlier through GetZoneScript or FindHeroes are
// dead after this call.
void CWorldServerScripts::SetZoneScript(std::unique_ptr<CScript> holder) {
    m_zone->Clear();
    m_zone = holder ? std::move(holder) : std::make_unique<CScript>();
    m_zone->SetWorld(this);
}

// The text is passed by non-const reference straight to LoadSource, so the caller's string should
// not be relied on afterwards; RunZoneScriptText and RunWorldScriptText work on a copy instead.
int32_t CWorldServerScripts::LoadZoneScript(std::string& text) { return m_zone->LoadSource(text, 1); }

// With runZoneScript false the zone's scripts stand still for this tick while the console's
// scripts go on. When both run, the run-time holder sees the world as the zone's scripts have just
// left it.
void CWorldServerScripts::Step(bool runZoneScript) {
    if (runZoneScript) m_zone->Process();
    m_runTime->Process();
}

// Either holder may refer to the same object, so both have to be asked; skipping one would leave
// it with a reference to an object marked dead.
void CWorldServerScripts::DropDeadObjects() {
    m_zone->DropDeadObjects();
    m_runTime->DropDeadObjects();
}

void CWorldServerScripts::Clear() {
    m_zone->Clear();
    m_runTime->Clear();
}

// Valid slots are 0 to 4. For any other number the answer is false and out keeps its former
// contents, so callers must test the result before reading it.
bool CWorldServerScripts::GetAlarm(int32_t slot, ScriptAlarm& out) {
    if (slot < 0 || slot >= 5) return false;
    const SAlarmSlot& alarm = m_server.GetAlarm(slot);
    out.raised = alarm.active;
    out.time = alarm.tick;
    out.x = alarm.x;
    out.y = alarm.y;
    return true;
}

// A script's alarm is always forced.
void CWorldServerScripts::InvokeAlarm(int32_t slot, float x, float y) {
    m_server.InvokeAlarm(slot, CVector(x, y, 0.0f), true);
}

// Only compiles: the script runs with the next ProcessZoneScript or the next Step that includes
// the zone holder. The copy is needed because LoadSource takes a string it may change.
bool CWorldServerScripts::RunZoneScriptText(const std::string& text) {
    std::string source = text;
    return m_zone->LoadSource(source, 1) != 0;
}

void CWorldServerScripts::ProcessZoneScript() { m_zone->Process(); }

// The result tells whether the text compiled, not how its run went. The message is fetched after
// every load, successful or not, and before the optional run, so it describes the compilation
// alone. With runNow false the script waits for the next Step.
bool CWorldServerScripts::RunWorldScriptText(const std::string& text, bool runNow, std::string* message) {
    std::string source = text;
    const bool compiled = m_runTime->LoadSource(source, 1) != 0;
    if (message) *message = m_runTime->GetErrorText();
    // This processes the whole run-time holder, not just the new text, so scripts still active
    // from earlier console input advance as well.
    if (compiled && runNow) m_runTime->Process();
    return compiled;
}

// The pointer leads into the zone holder's own storage. Use it at once and do not keep it across a
// reload, a Clear or SetZoneScript.
const CScriptGroup* CWorldServerScripts::FindHeroes() const {
    const CScriptVars& globals = m_zone->GetGlobals();
    const int32_t index = globals.FindInKind(script_kind::kGroup, "Heroes");
    return index < 0 ? nullptr : &globals.groupValues[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- helpers

CPlayer* CWorldServerScripts::Player(int32_t number) const { return m_server.FindPlayer(number); }

// Null both for an unknown player number and for a player without a link, so callers need only one
// test.
CPlayerServer* CWorldServerScripts::LinkOf(int32_t number) const {
    CPlayer* player = Player(number);
    return player ? m_server.LinkOf(*player) : nullptr;
}

// A null object gives null here, which lets PartOf, AIOf and the commands below pass on whatever a
// script hands them unchecked.
CUnit* CWorldServerScripts::UnitOf(CGameObject* object) { return dynamic_cast<CUnit*>(object); }

// A unit can exist without a server part, or carry a different specific part; both give null, the
// same as an object that is no unit.
CUnitServer* CWorldServerScripts::PartOf(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

// The last and narrowest step: a unit may have a server part and still no CUnitAI. GetOrderMode
// shows the difference by falling back to the part's own AI.
CUnitAI* CWorldServerScripts::AIOf(CGameObject* object) {
    CUnitServer* part = PartOf(object);
    return part ? GetUnitAI(*part) : nullptr;
}

// ---------------------------------------------------------------- objects

// A name that names no file is a fault of the script, not of the game: it is
// reported and skipped. Scripts come with zones players share, so a name may
// only name a file of the maps folder (or beside the game), never climb out.
void CWorldServerScripts::AddMob(const std::string& objectFile) {
    // Two dots are refused anywhere in the name, so "../other" fails and so does "a..b". The test
    // for an empty name stands before the look at the first character, and the length test before
    // the second, which catches drive forms such as "C:file".
    const bool climbs = objectFile.find("..") != std::string::npos || objectFile.empty() ||
                        objectFile[0] == '/' || objectFile[0] == '\\' ||
                        (objectFile.size() > 1 && objectFile[1] == ':');
    // The name is checked before the disk is asked, so a refused name is never turned into a path.
    // Both cases end in the same warning.
    if (climbs || !platform::FileExists(platform::ToNativePath(m_server.FindZoneFile(objectFile)))) {
        TraceWarning("AddMob: no object file \"%s\"\n", objectFile.c_str());
        return;
    }
    m_server.LoadMap(objectFile);
}

CGameObject* CWorldServerScripts::GetObjectByKey(int32_t key) { return m_server.GetObjectByKey(key); }

// Map objects and effects keep their positions in different classes, so both casts are tried. On
// false, out is left as it was.
bool CWorldServerScripts::GetPosition(const CGameObject* object, float (&out)[3]) {
    CMapObject* placed = Placed(object);
    const auto* effect = dynamic_cast<const CEffect*>(object);
    if (!placed && !effect) return false;
    const CVector& at = placed ? placed->Position() : effect->GetPosition();
    out[0] = at.x;
    out[1] = at.y;
    out[2] = at.z;
    return true;
}

bool CWorldServerScripts::HasServerPart(CGameObject* object) { return PartOf(object) != nullptr; }

// The selector runs from 0 to 3: hit points, their maximum, mana, its maximum. Any other selector,
// an object that is no unit, or a unit without a record answers false and leaves out unchanged.
bool CWorldServerScripts::GetUnitValue(CGameObject* object, int32_t which, float& out) {
    CUnit* unit = UnitOf(object);
    CUnitBaseRecord* record = unit ? unit->GetServerHitPointRecord() : nullptr;
    if (!record) return false;
    switch (which) {
    case 0: out = record->hitPoints; return true;
    case 1: out = record->maxHitPoints; return true;
    case 2: out = record->mana; return true;
    case 3: out = record->maxMana; return true;
    default: return false;
    }
}

// Three answers: 1 dead, 0 alive, -1 for something that is no unit. A plain test for non-zero
// would take the last for dead.
int32_t CWorldServerScripts::GetUnitDead(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? (unit->IsDead() ? 1 : 0) : -1;
}

// The fallback 0 is also a real player number, so this answer alone does not tell a unit of player
// 0 from an object that is no unit.
int32_t CWorldServerScripts::GetUnitPlayer(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? unit->GetPlayerNumber() : 0;
}

uint32_t CWorldServerScripts::GetUnitEnemies(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? static_cast<uint32_t>(unit->GetEnemyMask()) : 0u;
}

// The fallback is every bit set, the opposite of GetUnitEnemies, which answers no bits for an
// object that is no unit.
uint32_t CWorldServerScripts::GetUnitPlayerMask(CGameObject* object) {
    CUnit* unit = UnitOf(object);
    return unit ? static_cast<uint32_t>(unit->GetEnemyFilter()) : 0xffffffffu;
}

// The unit itself is asked for the height at the point, which need not equal the tile height;
// without a unit the tile height serves.
float CWorldServerScripts::GetUnitGroundHeight(CGameObject* object, float x, float y) {
    CUnit* unit = UnitOf(object);
    return unit ? unit->GetGroundHeightAt(x, y) : GetTileHeight(x, y);
}

// Asks the unit for its position at a later moment: at tick 1000 with ticks 30 it is the position
// for 1030. Without a unit, x and y stay untouched.
bool CWorldServerScripts::GetFuturePosition(CGameObject* object, int32_t ticks, float& x, float& y) {
    CUnit* unit = UnitOf(object);
    if (!unit) return false;
    const CVector at = unit->GetPosition(static_cast<float>(m_server.GetTick()) + static_cast<float>(ticks));
    x = at.x;
    y = at.y;
    return true;
}

int32_t CWorldServerScripts::GetOrderMode(CGameObject* object) {
    if (CUnitAI* ai = AIOf(object)) return ai->GetOrderMode();
    CUnitServer* part = PartOf(object);
    return part ? part->GetAI().GetOrderMode() : 0;
}

// An object that is no lever answers 0, the same as a lever in state 0.
int32_t CWorldServerScripts::GetLeverState(CGameObject* object) {
    auto* lever = dynamic_cast<CLeverObject*>(object);
    return lever ? lever->GetState() : 0;
}

// Adds to the group without emptying it first, which lets CollectPlayerSeen gather several units'
// views in one group. A sense reference that no longer leads to a unit part with an owner is
// skipped.
void CWorldServerScripts::CollectSeen(CGameObject* object, CScriptGroup& out) {
    CUnitServer* part = PartOf(object);
    CUnitPerception* perception = part ? part->GetAI().GetPerception() : nullptr;
    if (!perception) return;
    for (const CSenseRef& seen : perception->Seen()) {
        CUnitServer* other = CUnitServer::OfSense(seen.Get());
        if (other && other->GetUnitOwner()) out.Add(other->GetUnitOwner());
    }
}

// The number is compared as a float because that is how the script passes it: 2.0 matches the
// units of player 2, while 2.5 matches none. Every object of the server is visited, so the cost
// grows with the zone and not with the player's units.
void CWorldServerScripts::CollectUnitsOfPlayer(float player, CScriptGroup& out) {
    for (const auto& [key, object] : m_server.m_objects) {
        CUnit* unit = UnitOf(object);
        if (unit && static_cast<float>(unit->GetPlayerNumber()) == player) out.Add(unit);
    }
}

// ---------------------------------------------------------------- ground and time

float CWorldServerScripts::GetTileHeight(float x, float y) { return m_server.GetGroundHeight(x, y); }

float CWorldServerScripts::GetSurfaceHeight(float x, float y) { return m_server.GetSurfaceHeight(x, y); }

// Without an AI map every point counts as dry.
bool CWorldServerScripts::IsWater(float x, float y) {
    const CAIMap* map = m_server.GetAIMap();
    return map && map->IsWater(CVector(x, y, 0.0f));
}

int32_t CWorldServerScripts::GetTick() { return m_server.GetTick(); }

uint32_t CWorldServerScripts::NextRandom() { return GetRandom().Next(); }

float CWorldServerScripts::GetNightFactor() { return m_server.GetNightFactorValue(); }

float CWorldServerScripts::GetTimeOfDay() { return m_server.GetHour(); }

// ---------------------------------------------------------------- players

bool CWorldServerScripts::HasPlayer(int32_t player) { return Player(player) != nullptr; }

int32_t CWorldServerScripts::GetRelation(int32_t a, int32_t b) { return m_server.GetRelations().GetRelation(a, b); }

void CWorldServerScripts::SetRelation(int32_t a, int32_t b, int32_t relation) {
    // The units' enemy masks follow the new relation.
    m_server.GetRelations().SetRelation(a, b, relation, &m_server);
}

uint32_t CWorldServerScripts::GetHostileMask(int32_t player) {
    return static_cast<uint32_t>(m_server.GetRelations().GetHostileMask(player));
}

// Compares item codes, not object keys, and stops at the first match, so the answer is 1 or 0 and
// not a count. Objects in the list that are no items are passed over.
int32_t CWorldServerScripts::PlayerHasItem(int32_t player, int32_t itemId) {
    CPlayer* p = Player(player);
    if (!p) return 0;
    for (CGameObject* object : p->GetObjects()) {
        auto* item = dynamic_cast<CItem*>(object);
        if (item && static_cast<int32_t>(item->GetItemCode()) == itemId) return 1;
    }
    return 0;
}

// An active session answers first and ignores the player number, since its variables are shared.
// Otherwise an unknown player reads as 0.
float CWorldServerScripts::GetGameVar(int32_t player, const std::string& name) {
    if (IScriptSession* session = ActiveSession()) return session->GetGameVar(name);
    CPlayer* p = Player(player);
    return p ? p->GetParty().Vars().GetVar(name) : 0.0f;
}

// A unit counts when it is not dead and the server still finds that very object under its key,
// which leaves out units absent from the running zone. The result is one less than this count:
// three living units give 2 and none gives -1, while an unknown player gives 0.
int32_t CWorldServerScripts::CountLivingHeroes(int32_t player) {
    CPlayer* p = Player(player);
    if (!p) return 0;
    int32_t living = 0;
    for (CUnit* unit : p->GetUnits())
        if (!unit->IsDead() && m_server.GetObjectByKey(unit->GetKey()) == unit) ++living;
    return living - 1;
}

int32_t CWorldServerScripts::GetMoney(int32_t player) {
    CPlayer* p = Player(player);
    return p ? p->GetParty().GetMoney() : 0;
}

// The announced set of player 0's link: what its client knows this step.
int32_t CWorldServerScripts::IsAnnounced(CGameObject* object) {
    CPlayerServer* link = LinkOf(0);
    return link && link->IsObjectKnown(object) ? 1 : 0;
}

// The index follows the order of the player's unit list, starting at 0; anything outside it gives
// null.
CGameObject* CWorldServerScripts::GetUnitOfPlayer(int32_t player, int32_t index) {
    CPlayer* p = Player(player);
    if (!p) return nullptr;
    const std::vector<CUnit*> units = p->GetUnits();
    if (index < 0 || index >= static_cast<int32_t>(units.size())) return nullptr;
    // The unit is looked up again by key, so the script gets what the server holds under that key
    // and not simply the pointer from the player's list.
    return m_server.GetUnit(units[static_cast<size_t>(index)]->GetKey());
}

CGameObject* CWorldServerScripts::GetLeader() {
    // In a running session the host's unit leads; else the first unit of
    // player 0, else the object named "hero".
    if (IScriptSession* session = ActiveSession()) {
        // A session without a host unit ends the search with null; it does not fall back to player
        // 0 or to the named object.
        const int32_t key = session->GetHostUnitKey();
        return key == -1 ? nullptr : m_server.GetObjectByKey(key);
    }
    if (CPlayer* p = Player(0)) {
        const std::vector<CUnit*> units = p->GetUnits();
        if (!units.empty()) return units.front();
    }
    return m_server.GetObjectByKey(kHeroKey);
}

// Joins three sources: what the player's link has announced, the player's own units, and what each
// of those units perceives. They overlap, so the same object can be offered to the group more than
// once. A player without a link still contributes the last two.
void CWorldServerScripts::CollectPlayerSeen(int32_t player, CScriptGroup& out) {
    CPlayer* p = Player(player);
    if (!p) return;
    if (CPlayerServer* link = m_server.LinkOf(*p)) {
        const CObjectArray& announced = link->AnnouncedObjects();
        for (int32_t i = 0; i < announced.GetSize(); ++i) out.Add(announced[i]);
    }
    for (CUnit* unit : p->GetUnits()) {
        out.Add(unit);
        CollectSeen(unit, out);
    }
}

CParty* CWorldServerScripts::GetPlayerParty(int32_t player) {
    CPlayer* p = Player(player);
    return p ? &p->GetParty() : nullptr;
}

// ---------------------------------------------------------------- unit and AI commands

// A unit of its own: walking, not part of a group's move.
void CWorldServerScripts::OrderMoveTo(CGameObject* unit, float x, float y) {
    if (CUnitAI* ai = AIOf(unit)) ai->OrderMoveTo(CVector(x, y, 0.0f), 0, 0);
}

// As with the other orders, a unit without a CUnitAI is passed over silently, so a script gets no
// sign that its order had no effect.
void CWorldServerScripts::OrderRotate(CGameObject* unit, float dx, float dy, float dz) {
    if (CUnitAI* ai = AIOf(unit)) ai->OrderRotate(CVector(dx, dy, dz), 0);
}

void CWorldServerScripts::OrderFollow(CGameObject* unit, CGameObject* leader) {
    if (CUnitAI* ai = AIOf(unit)) ai->OrderFollow(leader);
}

void CWorldServerScripts::OrderAttack(CGameObject* unit, CGameObject* target) {
    if (CUnitAI* ai = AIOf(unit)) ai->OrderAttack(target);
}

void CWorldServerScripts::OrderCast(CGameObject* unit, int32_t slot, float x, float y, float z) {
    if (CUnitAI* ai = AIOf(unit)) ai->OrderCastAtPoint(slot, CVector(x, y, z), 0);
}

// The unit forgets what it perceived and takes up its current setup again.
void CWorldServerScripts::ResetTarget(CGameObject* unit) {
    if (CUnitAI* ai = AIOf(unit)) ai->RestartSetup();
}

void CWorldServerScripts::ClearMotivations(CGameObject* unit) {
    if (CUnitAI* ai = AIOf(unit)) ai->ClearMotivations();
}

void CWorldServerScripts::ClearOrder(CGameObject* unit) {
    if (CUnitAI* ai = AIOf(unit)) ai->ClearOrder();
}

// The kind decides which fields of m are read; a patrol, for example, takes none of them and gets
// its points later through PatrolAddPoint. The AI is checked before anything is created, and an
// unknown kind returns with nothing allocated, so no early return leaves an object behind.
void CWorldServerScripts::AddMotivation(CGameObject* unit, const ScriptMotivation& m) {
    CUnitAI* ai = AIOf(unit);
    if (!ai) return;
    const CVector point(m.x, m.y, 0.0f);
    CMotivation* made = nullptr;
    switch (m.kind) {
    case script_motivation::kGuard: made = new CMotivationGuard(point, m.radius, m.stay); break;
    case script_motivation::kPatrol: made = new CMotivationPatrol; break;
    case script_motivation::kSentry: made = new CMotivationSentry(point); break;
    case script_motivation::kSuspection: made = new CMotivationSuspection; break;
    case script_motivation::kAggression: made = new CMotivationAggression(m.flag != 0); break;
    case script_motivation::kCorpseWatcher: made = new CMotivationCorpseWatcher; break;
    case script_motivation::kPlayer: made = new CMotivationPlayer; break;
    case script_motivation::kFear: made = new CMotivationFear(m.flag != 0); break;
    case script_motivation::kFollow: made = new CMotivationFollow(m.target); break;
    default: return;
    }
    // The AI takes its own reference; ours goes with the call.
    made->AddRef();
    ai->AddMotivation(made);
    made->Release();
}

// Each bit of the mask stands for the motivation kind of the same number: mask 5 (binary 101)
// removes kinds 0 and 2. The unsigned 1u keeps the shift to bit 31 well defined.
void CWorldServerScripts::RemoveMotivations(CGameObject* unit, uint32_t mask) {
    CUnitAI* ai = AIOf(unit);
    if (!ai) return;
    for (int32_t kind = 0; kind < 32; ++kind)
        if (mask & (1u << kind)) ai->RemoveMotivations(kind);
}

// The patrol calls work on a patrol motivation the AI already has and never create one. A script
// must therefore add it first, or its points and looks are dropped without notice.
void CWorldServerScripts::PatrolClear(CGameObject* unit) {
    CUnitAI* ai = AIOf(unit);
    auto* patrol = ai ? dynamic_cast<CMotivationPatrol*>(ai->FindPatrolMotivation()) : nullptr;
    // The walked-to index stays: new points continue the round from there.
    if (patrol) patrol->ClearPoints();
}

void CWorldServerScripts::PatrolAddPoint(CGameObject* unit, float x, float y) {
    CUnitAI* ai = AIOf(unit);
    auto* patrol = ai ? dynamic_cast<CMotivationPatrol*>(ai->FindPatrolMotivation()) : nullptr;
    if (patrol) patrol->AddPoint(x, y);
}

// The four values are angle, turn, wait and rest. Turn is reinterpreted, not converted: a script
// value of 1.0 arrives as the integer 1065353216. Rest is a switch, so any value other than 0
// becomes 1.
void CWorldServerScripts::PatrolAddLook(CGameObject* unit, const float (&look)[4]) {
    CUnitAI* ai = AIOf(unit);
    auto* patrol = ai ? dynamic_cast<CMotivationPatrol*>(ai->FindPatrolMotivation()) : nullptr;
    if (!patrol) return;
    CLookStep step;
    step.angle = look[0];
    // The turn parameter is the value's 32-bit pattern, as in the looks of
    // the zone files' setups.
    step.turn = std::bit_cast<int32_t>(look[1]);
    step.wait = look[2];
    step.rest = look[3] != 0.0f ? 1 : 0;
    patrol->AddLook(step);
}

void CWorldServerScripts::Guard(CGameObject* unit, float x, float y, float radius) {
    if (CUnitAI* ai = AIOf(unit)) ai->SetStandardGuard(CVector(x, y, 0.0f), radius);
}

void CWorldServerScripts::Sentry(CGameObject* unit, float x, float y) {
    if (CUnitAI* ai = AIOf(unit)) ai->SetStandardSentry(CVector(x, y, 0.0f));
}

// Addressed to the server part and not to the AI, so it also reaches units without a CUnitAI; the
// same goes for Rest and PlayAnimation.
void CWorldServerScripts::SetMoveMode(CGameObject* unit, int32_t mode) {
    if (CUnitServer* part = PartOf(unit)) part->SetMoveMode(mode);
}

void CWorldServerScripts::Rest(CGameObject* unit) {
    if (CUnitServer* part = PartOf(unit)) part->Rest();
}

void CWorldServerScripts::PlayAnimation(CGameObject* unit, const std::string& name) {
    if (CUnitServer* part = PartOf(unit)) part->PlayAnimation(name);
}

void CWorldServerScripts::SetUnitEnemies(CGameObject* unit, uint32_t mask) {
    if (CUnit* u = UnitOf(unit)) u->SetEnemyMask(static_cast<int32_t>(mask));
}

void CWorldServerScripts::AddUnitEnemies(CGameObject* unit, uint32_t mask) {
    if (CUnit* u = UnitOf(unit)) u->AddEnemyBits(static_cast<int32_t>(mask));
}

void CWorldServerScripts::SetUnitPlayerNumber(CGameObject* unit, int32_t player) {
    if (CUnit* u = UnitOf(unit)) u->SetPlayerNumber(player);
}

// Hands over the player object, where SetUnitPlayerNumber passes only a number. A negative number
// deliberately takes the controlling player away, and a number no player has leads to the same
// null.
void CWorldServerScripts::SetControllingPlayer(CGameObject* unit, int32_t player) {
    if (CUnit* u = UnitOf(unit)) u->SetPlayer(player < 0 ? nullptr : Player(player));
}

// A unit's part takes the hit with no further details, hence the two null arguments. For anything
// else serverPart decides: true confines the damage to units and ends here, false lets a map
// object with a server-side part take it.
void CWorldServerScripts::Damage(CGameObject* object, const ScriptDamage& damage, bool serverPart) {
    const CHitInfo hit = HitOf(damage);
    if (CUnitServer* part = PartOf(object)) {
        part->TakeHit(hit, nullptr, nullptr);
        return;
    }
    if (serverPart) return;
    CMapObject* placed = Placed(object);
    if (auto* entry = placed ? dynamic_cast<CMapObjectServer*>(placed->GetMapSpecific()) : nullptr)
        entry->TakeDamage(hit);
}

namespace {

// The units closer to a placed object than twice its radius step out of the
// grid; those that then have no tile to step to go to the nearest free place
// and stop; all go back into the grid.
void PushUnitsAside(CMapObject& object, CAIMap& map) {
    CObjectGrid& grid = map.GetObjectGrid();
    std::vector<IAIMapObject*> found;
    // The search reaches twice the radius: an object of radius 1.5 looks 3 units around its new
    // position. Other objects on the grid may be found too, so the cast below keeps the units
    // only.
    grid.FindInRadius(object.Position(), found, 2.0f * object.GetRadius());
    std::vector<CUnitMapView*> units;
    for (IAIMapObject* near : found)
        if (auto* view = dynamic_cast<CUnitMapView*>(near)) units.push_back(view);
    // All units leave the grid before the first one is tested. Done one at a time, the marks of
    // neighbours still waiting would count as obstacles and units could seem shut in by each
    // other.
    for (CUnitMapView* view : units) grid.RemoveObject(*view);
    for (CUnitMapView* view : units) {
        // A unit that can still step to a neighbouring tile keeps its place and its current
        // movement; only the shut-in ones are moved and stopped.
        if (map.HasReachableNeighbour(*view)) continue;
        CVector place = view->GetPosition();
        // If no free place is found the unit remains where it is, but it is still stopped.
        if (map.FindFreePlaceNear(*view, view->GetPosition(), place)) view->SetPosition(place);
        view->GetPart().Stop();
    }
    // Every unit taken out goes back in, moved or not; one left out would be missing from later
    // grid searches.
    for (CUnitMapView* view : units) grid.AddObject(*view);
}

} // namespace

// Moves any map object and then settles the consequences: a unit is stopped, another object pushes
// nearby units aside unless fast is set, and clients are told. For a unit in the slow form, going
// from height 2 to 2 marks nothing, while 2 to 3 marks the placement. Objects that are no units
// are marked each time.
void CWorldServerScripts::SetObjectPosition(CGameObject* object, float x, float y, float z, bool fast) {
    CMapObject* placed = Placed(object);
    if (!placed) return;
    const CVector to(x, y, z);
    // Must be read before the move, which overwrites the position; afterwards the height
    // comparison at the end would find no difference.
    const float oldZ = placed->Position().z;
    CUnitServer* part = PartOf(object);
    CAIMap* map = m_server.GetAIMap();
    // An object on the grid moves with its marks (a unit's stamp, another
    // object's spans); one off the grid just moves.
    IAIMapObject* view = m_server.MapViewOf(*placed);
    // The tests run left to right, so the grid is used only with both a view and a map. When the
    // grid does not take the move, the position is written directly, so the object ends up at the
    // target either way.
    if (!view || !map || !map->GetObjectGrid().MoveObject(*view, to)) placed->Position() = to;
    if (part) part->Stop();
    // The fast form leaves the units where they stand.
    if (!part && !fast && map) PushUnitsAside(*placed, *map);
    // Clients learn the new place; a unit's placement travels with its
    // movement, so SetCP marks it only when the height changes.
    if (fast || !part || oldZ != z) placed->MarkChanged(CMapObject::kPlacementAspect);
}

// Takes out one item, the first with this code, even if the backpack holds several. Empty places
// are skipped but still counted, because RemoveFromBackpack expects the position in the backpack.
void CWorldServerScripts::RemoveUnitQuestItem(CGameObject* unit, int32_t itemId) {
    CUnit* u = UnitOf(unit);
    if (!u) return;
    const std::vector<CItem*>& backpack = u->GetBackpack();
    for (size_t i = 0; i < backpack.size(); ++i)
        if (backpack[i] && static_cast<int32_t>(backpack[i]->GetItemCode()) == itemId) {
            // The loop must end here: the backpack is held by reference and has just changed, so
            // its size and positions no longer match the loop.
            u->RemoveFromBackpack(static_cast<int32_t>(i));
            return;
        }
}

void CWorldServerScripts::RaiseSkill(CGameObject* unit, int32_t skill, int32_t points) {
    CUnitServer* part = PartOf(unit);
    if (!part) return;
    // Skill -1 is the science, the first craft skill.
    const bool raised = skill < 0 ? part->Stats().RaiseCraftSkill(0, points, UnitOf(unit))
                                  : part->Stats().RaiseSkill(skill, points, UnitOf(unit));
    // The derived values are worked out anew only when the raise took effect; a refused raise
    // leaves the unit as it was.
    if (raised) part->Recompute(0);
}

// Stat 0 is strength, 1 dexterity and 2 intelligence. Any other number raises nothing and skips
// the recomputation.
void CWorldServerScripts::RaiseStat(CGameObject* unit, int32_t stat, int32_t points) {
    CUnitServer* part = PartOf(unit);
    if (!part) return;
    CUnitStats& stats = part->Stats();
    CUnit* u = UnitOf(unit);
    const bool raised = stat == 0   ? stats.RaiseStrength(points, u)
                        : stat == 1 ? stats.RaiseDexterity(points, u)
                        : stat == 2 ? stats.RaiseIntelligence(points, u)
                                    : false;
    if (raised) part->Recompute(0);
}

// ---------------------------------------------------------------- world commands

void CWorldServerScripts::SetWind(float x, float y, float z, float strength) {
    // The qualified name calls CWorld's own SetWind, bypassing any override in the server class.
    // Strength is held between 0 and 1, so 1.7 becomes 1 and -0.2 becomes 0.
    m_server.CWorld::SetWind(CVector(x, y, z), std::clamp(strength, 0.0f, 1.0f));
    // Setting the wind changes the server's world; the flag is what gets the new value sent to the
    // players. The clock commands below follow the same pattern.
    m_server.FlagAllPlayers(link_packets::kUpdateWind);
}

// Only a switch: false sets the speed to 0 and so halts the clock, and true returns to the
// configured speed, not to one set in between.
void CWorldServerScripts::SetTimeSpeed(bool running) {
    // A negative speed is the configured default.
    m_server.SetTimeSpeed(running ? -1.0f : 0.0f);
    m_server.FlagAllPlayers(link_packets::kUpdateTime);
}

void CWorldServerScripts::SetWorldTime(float hour) {
    m_server.SetWorldTime(hour);
    m_server.FlagAllPlayers(link_packets::kUpdateTime);
}

void CWorldServerScripts::SetWaterLevel(int32_t key, float level, int32_t ticks) {
    m_server.GetWaterLevels().SetTarget(key, level, ticks);
}

// Removal goes by key through the server, which also makes both script holders let the object go.
// The pointer must not be used after this call.
void CWorldServerScripts::RemoveObject(CGameObject* object) {
    if (object) m_server.RemoveObject(object->GetKey());
}

// Every negative time means the same, so -0.5 and -20 both pass -1. A time of 0 is passed on as 0
// and does not select the default.
void CWorldServerScripts::SwitchLever(CGameObject* lever, int32_t state, float time) {
    auto* l = dynamic_cast<CLeverObject*>(lever);
    // A negative time takes the levers database's switching time.
    if (l) l->SetState(state, time < 0.0f ? -1 : ScriptRound(time));
}

void CWorldServerScripts::MarkChanged(CGameObject* object, int32_t aspect) {
    if (CMapObject* placed = Placed(object)) placed->MarkChanged(aspect);
}

// Takes an object key, unlike PlayerHasItem and RemoveUnitQuestItem, which go by item code.
void CWorldServerScripts::EraseQuestItem(int32_t player, int32_t key) {
    if (CPlayer* p = Player(player)) p->RemoveObjectByKey(key);
}

void CWorldServerScripts::GiveMoney(int32_t player, int32_t amount) {
    CPlayer* p = Player(player);
    if (!p) return;
    // The amount is added as it comes, so a negative one takes money away. The new sum must be
    // stored before the hand-over below, which would otherwise send the old state.
    p->GetParty().SetMoney(p->GetParty().GetMoney() + amount);
    // An empty hand-over sends the party's state to the client.
    p->AddObject({}, 0);
}

void CWorldServerScripts::SetGodMode(int32_t player, uint8_t value) {
    if (CPlayer* p = Player(player)) p->SetGodMode(value);
}

void CWorldServerScripts::PlayMusic(int32_t player, const std::string& name) {
    if (CPlayerServer* link = LinkOf(player)) link->SendMusic(name);
}

void CWorldServerScripts::LeaveToZone(int32_t player, const std::string& zone, int32_t entrance) {
    if (CPlayerServer* link = LinkOf(player)) link->ChangeZone(zone, entrance);
}

// Goes to every player with a link; players without one are skipped, as in SendCommandText.
void CWorldServerScripts::SendServerValue(int32_t value) {
    for (CPlayer* player : m_server.GetPlayers())
        if (CPlayerServer* link = m_server.LinkOf(*player)) link->SendServerValue(value);
}

void CWorldServerScripts::SendCommandText(const std::string& text) {
    for (CPlayer* player : m_server.GetPlayers())
        if (CPlayerServer* link = m_server.LinkOf(*player)) link->SendCommand(text);
}

// Picks one of three places and writes only there: the active session, the player's link, or, for
// a player without a link, the party's variables directly. RaiseGameVar and DeleteGameVar choose
// in the same order, so a variable is set, raised and deleted in the same place.
void CWorldServerScripts::SetGameVar(int32_t player, const std::string& name, float value) {
    if (IScriptSession* session = ActiveSession()) return session->SetGameVar(name, value);
    CPlayer* p = Player(player);
    if (!p) return;
    if (CPlayerServer* link = m_server.LinkOf(*p))
        link->SendPartyVariable(name, value);
    else
        p->GetParty().Vars().SetVar(name, value);
}

// Raising never lowers a value: with 5 stored, 3 changes nothing and 8 stores 8. That comparison
// is made here only for a player without a link; the session and the link receive the value and
// handle the raise themselves.
void CWorldServerScripts::RaiseGameVar(int32_t player, const std::string& name, float value) {
    if (IScriptSession* session = ActiveSession()) return session->RaiseGameVar(name, value);
    CPlayer* p = Player(player);
    if (!p) return;
    if (CPlayerServer* link = m_server.LinkOf(*p))
        link->RaisePartyVariable(name, value);
    else if (value > p->GetParty().Vars().GetVar(name))
        p->GetParty().Vars().SetVar(name, value);
}

void CWorldServerScripts::DeleteGameVar(int32_t player, const std::string& name) {
    if (IScriptSession* session = ActiveSession()) return session->RemoveGameVar(name);
    CPlayer* p = Player(player);
    if (!p) return;
    if (CPlayerServer* link = m_server.LinkOf(*p))
        link->DeletePartyVariable(name);
    else
        p->GetParty().Vars().DelVar(name);
}

// The line is copied into a string because a string_view cannot be joined with the newline that
// ends a console line.
void CWorldServerScripts::Console(std::string_view line) { m_server.Console(std::string(line) + "\n"); }
