/*
 * Gives the battle interface its view of the client world: units, items, exits and players are
 * looked up and copied into plain structs, while selection, camera and session commands go the
 * other way. Unit queries pass through FindUnit, and its callers turn a null into their own
 * failure answer. Party facts are read from the client's party, but hero selection is kept in the
 * world server's party while a local game runs. Session data exists only with a multiplayer setup,
 * so those calls fall back to empty results without one.
 */
#include "app/battle_world_service.h"

#include <algorithm>

#include "app/camera_service.h"
#include "app/debug_channels.h"
#include "app/game_flow_service.h"
#include "app/main_loop.h"
#include "app/world_client_service.h"
#include "client/camera.h"
#include "gfx/client_services.h"
#include "net/client_session.h"
#include "server/multiplayer_setup.h"
#include "world/zone_list.h"
#include "client/world_client.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/unit_database.h"
#include "screens/item_format.h"
#include "server/client_access.h"
#include "server/game_flow.h"
#include "server/world_server.h"
#include "core/text_compare.h"
#include "units/unit.h"
#include "units/unit_specific.h"
#include "rpg/unit_rules.h"
#include "core/text_manager.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "screens/item_picture_widget.h"
#include "server/access_facades.h"

// Null covers both a key the client does not know and an object that is no CUnit, so callers need
// a single test.
CUnit* CBattleWorldService::FindUnit(int32_t key) { return dynamic_cast<CUnit*>(m_client.Client().GetUnit(key)); }

// Null until the client is logged in; the lists read through the link are empty before that.
CPlayerClient* CBattleWorldService::GetLink() {
    CWorldClient& client = m_client.Client();
    return client.IsLoggedIn() ? client.GetPlayerClient() : nullptr;
}

bool CBattleWorldService::IsMultiplayer() { return m_client.Client().IsMultiplayer(); }

std::vector<int32_t> CBattleWorldService::GetOwnUnits() { return m_client.Client().GetOwnUnits(); }

// On false the caller's struct is left as it was, because the unit is looked up before the first
// field is written.
bool CBattleWorldService::GetUnit(int32_t key, SBattleUnit& out) {
    CUnit* unit = FindUnit(key);
    if (!unit) return false;
    out.key = key;
    out.dead = unit->IsDead();
    out.flags = unit->GetFlags();
    out.position = unit->Position();
    out.yAxis = unit->Orientation().GetAxisY();
    out.name = unit->GetName();
    const auto& summary = unit->GetSummary();
    out.hitPoints = summary.hitPoints;
    out.maxHitPoints = summary.maxHitPoints;
    out.mana = summary.mana;
    out.maxMana = summary.maxMana;
    out.moveMode = unit->GetOrderedMoveMode();
    out.swarm = unit->GetBehaviourMode();
    if (const CPlayer* player = m_client.Client().GetLocalPlayer()) {
        // Each player number stands for one bit: number 3 gives 1 << 3, which is 8. A number
        // outside 0 to 31 cannot be shifted into the mask, so it gives 0 and the unit reads as not
        // hostile.
        const int32_t bit = player->GetNumber() >= 0 && player->GetNumber() < 32 ? 1 << player->GetNumber() : 0;
        // Both masks must hold the player's bit. With bit 8, an enemy mask of 12 and a filter of
        // 4, the first test passes and the second fails, so the unit is not hostile.
        out.hostile = (unit->GetEnemyMask() & bit) != 0 && (unit->GetEnemyFilter() & bit) != 0;
    }
    // A hero's face: the gender of its model and the number its hero record keeps.
    out.face.clear();
    const CUnitPrototype* prototype = unit->GetPrototype();
    out.kind = prototype ? prototype->name : std::string();
    CParty* party = CClientAccess::GetParty();
    const CPartyMember* member = party ? party->FindMember(key) : nullptr;
    // Hero records go by the prototype's name (a campaign's hero is called
    // "Hero" in its party); a member named like its record finds it too.
    // Another player's hero, which a multiplayer game shows beside the own
    // one, is no member here: its prototype names its record.
    const CHeroRecord* hero = member ? GetUnitDatabase().HeroRecords().Find(member->prototype) : nullptr;
    if (!hero && member) hero = GetUnitDatabase().HeroRecords().Find(member->name);
    // Outside a multiplayer game a unit that is no party member gets no hero record, and so no
    // face, even if its prototype shares a hero's name.
    if (!hero && !member && prototype && IsMultiplayer()) hero = GetUnitDatabase().HeroRecords().Find(prototype->name);
    if (prototype && hero) {
        // A kept number of 7 gives "facem07" for the model unhuma and "facef07" for unhufe;
        // another model has no gender letter and gives "face07".
        const char* gender = prototype->modelName == "unhuma" ? "m" : prototype->modelName == "unhufe" ? "f" : "";
        out.face = FormatString("face%s%02d", gender, hero->kept1);
    }
    // Every body wears the middle build and the first head model.
    out.model = prototype ? prototype->modelName : std::string();
    out.build = 0.5f;
    out.faceModel = 1;
    return true;
}

int32_t CBattleWorldService::GetUnitLevel(int32_t key) { return m_client.Client().GetUnitLevel(key); }

// The question runs from unit to other and the reverse is not asked, so the order of the arguments
// matters. A key that finds no unit gives false.
bool CBattleWorldService::IsEnemy(int32_t unit, int32_t other) {
    CUnit* a = FindUnit(unit);
    CUnit* b = FindUnit(other);
    return a && b && a->IsEnemy(*b);
}

// The near pick is only a fallback, so a unit found at the point itself wins over a neighbour. The
// result is -1 when both find nothing.
int32_t CBattleWorldService::PickUnit(int32_t x, int32_t y) {
    CWorldClient& client = m_client.Client();
    CUnit* unit = client.PickUnitAt(x, y);
    if (!unit) unit = client.PickUnitNear(x, y);
    return unit ? unit->GetKey() : -1;
}

// With no object under the point, the struct goes back with its default values.
SBattleObject CBattleWorldService::PickObject(int32_t x, int32_t y) {
    SBattleObject out;
    if (CMapObject* object = m_client.Client().PickAt(x, y)) {
        out.key = object->GetKey();
        out.usable = object->IsUsable() != 0;
    }
    return out;
}

// A point can be turned into ground only once the client has a screen transform; until then the
// call returns false and leaves out alone.
bool CBattleWorldService::ScreenToGround(int32_t x, int32_t y, CVector& out) {
    CWorldClient& client = m_client.Client();
    if (!client.HasScreenTransform()) return false;
    out = client.ScreenToTerrain(x, y);
    return true;
}

// The client collects map objects of different kinds in the rectangle; the cast keeps the units,
// in the order they were collected.
std::vector<int32_t> CBattleWorldService::CollectUnitsInRect(const platform::Rect& rect) {
    std::vector<CMapObject*> objects;
    m_client.Client().CollectObjectsInRect(rect, objects);
    std::vector<int32_t> out;
    for (CMapObject* object : objects)
        if (dynamic_cast<CUnit*>(object)) out.push_back(object->GetKey());
    return out;
}

void CBattleWorldService::Select(int32_t key) { m_client.Client().Select(key); }

void CBattleWorldService::Deselect(int32_t key) {
    CWorldClient& client = m_client.Client();
    // A negative key is passed on as a null object. A key of 0 or more that finds no unit does
    // nothing, so an outdated key is not mistaken for that null request.
    if (key < 0) {
        client.Deselect(nullptr);
    } else if (CUnit* unit = FindUnit(key)) {
        client.Deselect(unit);
    }
}

void CBattleWorldService::SetHighlight(int32_t key, bool on) { m_client.Client().SetHighlight(key, on); }

bool CBattleWorldService::FindZoneExit(const CVector& point, int32_t& index, std::string& name) {
    CWorldClient& client = m_client.Client();
    // Both outputs are reset first, so the name of an earlier exit cannot survive a miss.
    index = -1;
    name.clear();
    if (!client.FindZoneExit(point.x, point.y, &index)) return false;
    const auto& exits = client.GetZoneExits();
    // The subscript below checks no bounds, so the index is held against the list here.
    if (index < 0 || index >= static_cast<int32_t>(exits.size())) return false;
    name = exits[static_cast<size_t>(index)].name;
    return true;
}

// All members of the party are put to the test, selected or not. The list of those inside is
// dropped and just the client's verdict is returned.
bool CBattleWorldService::AreHeroesInExit(int32_t index) {
    std::vector<int32_t> heroes;
    for (const SBattleHero& hero : GetHeroes()) heroes.push_back(hero.unitKey);
    std::vector<int32_t> inside;
    return m_client.Client().GetUnitsInExit(heroes, index, inside);
}

void CBattleWorldService::LeaveSessionZone() { CClientAccess::LeaveZoneByExit(-1); }

// Null without a multiplayer setup as well as with a setup that has no client session, so callers
// test one pointer for both.
CClientSession* CBattleWorldService::Session() {
    CMultiplayerSetup* setup = m_flow.Flow().GetMultiplayer();
    return setup ? setup->GetClientSession() : nullptr;
}

std::vector<SBattlePlayer> CBattleWorldService::GetSessionPlayers() {
    std::vector<SBattlePlayer> out;
    CClientSession* session = Session();
    if (!session) return out;
    const CPlayerInfoMessage* own = session->GetOwnPlayer();
    const CUnitDatabase& units = GetUnitDatabase();
    for (const auto& info : session->GetPlayers()) {
        if (!info) continue;
        // The own player is recognised by the identity of its record and not by name, so two
        // players of the same name stay apart.
        SBattlePlayer player{info->m.playerNumber, info->m.stage, info->m.unitKey, info.Get() == own, info->m.name};
        // The record names its hero's prototype, whose hero record keeps the
        // face number.
        const CUnitPrototype* prototype = units.Prototypes().Find(info->m.secondText);
        const CHeroRecord* hero = units.HeroRecords().Find(info->m.secondText);
        // Without a prototype the player is still listed, just with no model or face filled in.
        // With a prototype but no hero record the face number is 0, as in "facem00".
        if (prototype) {
            player.model = prototype->modelName;
            const char* gender = player.model == "unhuma" ? "m" : player.model == "unhufe" ? "f" : "";
            player.face = FormatString("face%s%02d", gender, hero ? hero->kept1 : 0);
        }
        out.push_back(player);
    }
    return out;
}

// Gives the number of the first player whose record names this unit. The answer is -1 when no
// record does, and also when there is no session.
int32_t CBattleWorldService::GetPlayerNumberOfUnit(int32_t key) {
    CClientSession* session = Session();
    if (!session) return -1;
    for (const auto& info : session->GetPlayers())
        if (info && info->m.unitKey == key) return info->m.playerNumber;
    return -1;
}

// Without a client session the command is dropped, and the caller is not told.
void CBattleWorldService::SendSessionCommand(int32_t kind, const std::string& text) {
    if (CClientSession* session = Session()) session->SendTextMessage(kind, text);
}

// The party as the client holds it, which the player link changes in the
// order the server sent the changes: a quest's task note is weighed against
// the party as it stood when the note was sent, however far the world server
// of this process has run on before the client takes the note in.
float CBattleWorldService::GetVar(const std::string& name) { return CClientAccess::GetVar(name); }

int32_t CBattleWorldService::GetMoney() {
    CParty* party = CClientAccess::GetParty();
    return party ? party->GetMoney() : 0;
}

// The pointers are the local player's own objects and not copies, so a caller must not delete
// them.
std::vector<CItem*> CBattleWorldService::GetHandedItems() {
    std::vector<CItem*> out;
    if (CPlayer* player = m_client.Client().GetLocalPlayer())
        for (CGameObject* object : player->GetObjects())
            if (auto* item = dynamic_cast<CItem*>(object)) out.push_back(item);
    return out;
}

namespace {

// The party whose hero records keep the selection: the local player's own
// party in this process's world server while it plays a local game.
CParty* SelectionParty() {
    // Three things must hold: a world server in this process, local accept mode, and a player 0 on
    // it. Otherwise the result is null; GetHeroes then reads the flags of the client's party, and
    // SetHeroSelected changes nothing.
    CWorldServer* server = GetAccessWorldServer();
    if (!server || server->GetAcceptMode() != CWorldServer::kAcceptLocal) return nullptr;
    CPlayer* player = server->FindPlayer(0);
    return player ? &player->GetParty() : nullptr;
}

} // namespace

std::vector<SBattleHero> CBattleWorldService::GetHeroes() {
    std::vector<SBattleHero> out;
    if (CParty* party = CClientAccess::GetParty()) {
        CParty* kept = SelectionParty();
        for (const CPartyMember& member : party->Members()) {
            // Once there is a kept party, its record alone decides the flag: a hero missing there
            // counts as not selected, whatever the client's member says. Without a kept party the
            // client's member is its own record.
            const CPartyMember* record = kept ? kept->FindMember(member.unitId) : &member;
            out.push_back({member.unitId, record && record->panelFlag != 0});
        }
    }
    return out;
}

void CBattleWorldService::SetHeroSelected(int32_t unitKey, bool selected) {
    if (CParty* party = SelectionParty())
        if (CPartyMember* member = party->FindMember(unitKey)) member->panelFlag = selected ? 1 : 0;
}

// The followed unit is nothing more than the camera's carrier key: GetFollowedUnit reads it back,
// and MoveCameraTo ends the following by setting it to -1.
void CBattleWorldService::FollowUnit(int32_t key) { m_camera.Camera().SetCarrierKey(key); }

int32_t CBattleWorldService::GetFollowedUnit() { return m_camera.Camera().GetCarrierKey(); }

// For the two say kinds the line comes from named; for other kinds named is ignored and the choice
// rests on the unit and the kind. An empty result means the unit said nothing.
std::string CBattleWorldService::PlayUnitAck(int32_t key, int32_t kind, const std::string& named) {
    // The scripts' "say" (42) and "say_block" (43) name their line.
    const bool namedKind = kind == kSayNamed || kind == kSayNamedBlock;
    const std::string line = namedKind ? m_client.UnitAcks().SayNamedLine(m_client.Client(), key, named,
                                                                           kind == kSayNamedBlock)
                                       : m_client.UnitAcks().OnUnitNotice(m_client.Client(), key, kind);
    DebugStream(DebugChannel::kUnitAcks) << "unit " << key << " notice " << kind
                                         << (line.empty() ? std::string(" says nothing") : " says " + line)
                                         << std::endl;
    return line;
}

// ---- the unit info panel, the minimap and the clock

namespace {

// The spells a use at once aims at the nearest enemy, by prototype position.
bool IsAimedAtEnemy(const CSpell& spell) {
    // These are positions in the spell prototype table, so the list has to be kept in step when
    // prototypes are moved or inserted. Position 17 counts as aimed, 18 does not.
    static constexpr uint32_t kAimed[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 19, 25, 30, 32, 34, 36, 38};
    return std::find(std::begin(kAimed), std::end(kAimed), spell.GetPrototypeIndex()) != std::end(kAimed);
}

} // namespace

// The result is a snapshot and does not follow later changes of the item. The casts to int cut
// fractions off instead of rounding, so a value of 7.9 is shown as 7.
SBattleItem CBattleWorldService::DescribeItem(const CItem& item) {
    SBattleItem out;
    out.key = item.GetKey();
    out.description = ItemTipText(CGameAccess::GetTextManager(), item);
    out.picture = item.GetPictureName();
    out.model = item.GetPictureKey();
    out.count = item.GetCount();
    out.charge = static_cast<int32_t>(item.GetRefillValue());
    out.maxCharge = static_cast<int32_t>(item.GetRefillMaximum());
    if (const auto* quick = dynamic_cast<const CQuickItemPrototype*>(item.GetPrototype())) out.quickKind = quick->quickKind;
    if (const auto* weapon = dynamic_cast<const CItemWeapon*>(&item)) {
        out.damageMin = static_cast<int32_t>(weapon->GetMinDamage());
        out.damageRange = static_cast<int32_t>(weapon->GetDamageSpread());
        out.extra2 = static_cast<int32_t>(weapon->GetRangeValue());
        float shares[kDamageTypeCount];
        weapon->CopyPrototypeBlock(shares);
        // Takes the first damage type with a nonzero share and stops there: shares of 0, 0, 0.4
        // and 0.6 give type 2, although the share at 3 is larger. If all are zero, damageType
        // keeps its default.
        for (int32_t i = 0; i < kDamageTypeCount && out.damageType < 0; ++i)
            if (shares[i] != 0.0f) out.damageType = i;
        if (const auto* prototype = dynamic_cast<const CWeaponPrototype*>(item.GetPrototype()))
            out.extra1 = prototype->attackDelay;
    }
    if (const CSpell* spell = item.GetSpell()) {
        const CSpellPrototype* prototype = spell->GetPrototype();
        // A spell can lack its prototype. hasSpell is then false and name and school stay at their
        // defaults, but the numbers below are filled in regardless, so readers should look at
        // hasSpell first.
        out.hasSpell = prototype != nullptr;
        SBattleSpell& s = out.spell;
        if (prototype) {
            s.name = prototype->name;
            s.school = prototype->school;
        }
        s.atUnits = (spell->GetSpellFlags() & kSpellNoAreaShown) != 0;
        s.atEnemy = IsAimedAtEnemy(*spell);
        s.cost = static_cast<int32_t>(spell->GetCost());
        // The test uses the uncut effect while value1 holds the cut one: an effect of 0.5 is
        // marked as shown and has the value 0.
        s.showsValue1 = spell->State().effect > 0.0f;
        s.value1 = static_cast<int32_t>(spell->State().effect);
        s.value2 = spell->GetTargets();
        s.value3 = static_cast<int32_t>(spell->GetRange());
        s.radius = spell->State().radius;
        s.time = static_cast<float>(spell->State().duration);
        s.value5 = static_cast<int32_t>(spell->GetCastTime());
    }
    return out;
}

bool CBattleWorldService::GetUnitItem(int32_t key, int32_t group, int32_t slot, SBattleItem& out) {
    CUnit* unit = FindUnit(key);
    if (!unit) return false;
    // An unknown group ends in the same null as an empty slot. Both give false and leave out
    // unchanged.
    CItem* item = group == kWeaponSlots  ? unit->GetWeapon(slot)
                  : group == kQuickSlots ? unit->GetQuickItem(slot)
                  : group == kSpellSlots ? unit->GetSpellItem(slot)
                                         : nullptr;
    if (!item) return false;
    out = DescribeItem(*item);
    return true;
}

std::vector<SBattleItem> CBattleWorldService::GetTools(int32_t key) {
    std::vector<SBattleItem> out;
    const CPlayer* player = m_client.Client().GetLocalPlayer();
    CUnit* unit = FindUnit(key);
    // Tools are held by the player and not by a unit, so they are listed just for a unit that
    // IsCurrentUnit accepts; another unit gets an empty list.
    if (!player || !unit || !player->IsCurrentUnit(unit)) return out;
    for (CGameObject* object : player->GetObjects())
        if (const auto* item = dynamic_cast<const CItem*>(object); item && item->GetTypeTag() == CPlayer::kQuestItemKind)
            out.push_back(DescribeItem(*item));
    return out;
}

int32_t CBattleWorldService::GetActiveWeapon(int32_t key) {
    CUnit* unit = FindUnit(key);
    return unit ? unit->GetCurrentWeaponSlot() : -1;
}

void CBattleWorldService::SetActiveWeapon(int32_t key, int32_t slot) {
    if (CUnit* unit = FindUnit(key)) unit->SetCurrentWeaponSlot(slot);
}

// Quick items of a kind other than 8 are left as they are. For kind 8 a count of 3 becomes 2, and
// a count of 0 stays, so it cannot turn negative. Reaching 0 does not take the item out of its
// slot here.
void CBattleWorldService::SpendQuickItem(int32_t key, int32_t slot) {
    CUnit* unit = FindUnit(key);
    CItem* item = unit ? unit->GetQuickItem(slot) : nullptr;
    const auto* quick = item ? dynamic_cast<const CQuickItemPrototype*>(item->GetPrototype()) : nullptr;
    if (quick && quick->quickKind == 8 && item->GetCount() > 0) item->SetCount(item->GetCount() - 1);
}

// A missing unit answers 3; otherwise the value comes unchanged from the unit's own check of the
// quick item slot or the spell slot.
int32_t CBattleWorldService::GetReadiness(int32_t key, bool quickItem, int32_t slot) {
    CUnit* unit = FindUnit(key);
    if (!unit) return 3;
    return quickItem ? unit->CanUseQuickItem(slot) : unit->CanCastFromSlot(slot);
}

int32_t CBattleWorldService::FindNearestEnemy(int32_t key) {
    CUnit* user = FindUnit(key);
    const CUnit* enemy = user ? m_client.Client().FindNearestVisibleUnit(user) : nullptr;
    return enemy ? enemy->GetKey() : -1;
}

// A unit outside the client's party gives 0, the same as a member whose first craft skill is 0, so
// the result cannot tell the two apart.
int32_t CBattleWorldService::GetScienceLevel(int32_t key) {
    CParty* party = CClientAccess::GetParty();
    const CPartyMember* member = party ? party->FindMember(key) : nullptr;
    return member ? member->stats.craftSkills[0] : 0;
}

bool CBattleWorldService::AcceptsTool(int32_t object, int32_t toolKey) {
    // The server decides what a tool does to an object; here any usable object
    // takes one.
    (void)toolKey;
    CMapObject* target = m_client.Client().FindHeldObject(object);
    return target && target->IsUsable() != 0;
}

bool CBattleWorldService::GetUnitInfo(int32_t key, SBattleUnitInfo& out) {
    CUnit* unit = FindUnit(key);
    if (!unit) return false;
    // Clears the struct before filling it, because several blocks below are skipped when a
    // prototype height, a model record or the unit specific part is absent. Without this, values
    // of the unit asked for before would show through.
    out = SBattleUnitInfo{};
    const CUnitPrototype* prototype = unit->GetPrototype();
    const CUnitModel* model = unit->GetModelRecord();
    const CUnitStatsSummary& stats = unit->GetStatsSummary();
    // The kind's display height and lift follow the unit's own scale.
    const float ratio = unit->GetScaleRatio();
    // Height and lift depend on the same test: without a positive prototype height neither is set.
    // A height of 2.0 at a ratio of 1.5 gives 3.0.
    if (prototype && prototype->modelHeight > 0.0f) {
        out.height = prototype->modelHeight * ratio;
        out.lift = prototype->modelLift * ratio;
    }
    out.level = GetUnitLevel(key);
    // States and hit points come from the unit's summary, names from the model record. Both are
    // read with the same index, so the two arrays must keep their body parts in the same order.
    for (int32_t i = 0; i < kUnitBodyPartCount; ++i) {
        const CUnitStatsSummary::Part& part = stats.parts[static_cast<size_t>(i)];
        SBattleUnitInfo::SPart& shown = out.parts[i];
        shown.state = part.state;
        shown.hitPoints = part.hitPoints;
        shown.maxHitPoints = part.maxHitPoints;
        if (model) shown.name = model->bodyParts[static_cast<size_t>(i)].name;
    }
    out.moveKind = stats.locomotionType;
    out.speed = unit->GetModeSpeed();
    out.runSpeed = unit->GetModeSpeedFor(CUnit::kRun);
    // The radius depends on the client's night factor at this moment, so a stored copy grows stale
    // as the hour changes.
    out.sightRange = stats.GetSightRadius(m_client.Client().GetNightFactor());
    if (CUnitSpecific* part = unit->GetUnitSpecific()) {
        CCombatValues combat;
        part->GetCombatValues(combat);
        out.attack[0] = combat.attack;
        out.attack[1] = combat.defence;
        out.damageMin = combat.minDamage;
        out.damageMax = combat.maxDamage;
        out.damageType = combat.damageType;
    }
    out.statByte = stats.actions;
    float protection[kDamageTypeCount] = {};
    stats.GetShownAbsorption(unit->GetSummary(), true, protection);
    // std::copy checks no bounds, so out.protection needs room for at least kDamageTypeCount
    // values.
    std::copy(std::begin(protection), std::end(protection), std::begin(out.protection));
    out.hasAbilities = prototype && !prototype->spells.empty();
    out.experience = stats.totalExperience;
    const auto& spells = GetSpellDatabase().Prototypes();
    for (const CSpellState& state : unit->GetEffects()) {
        SBattleUnitInfo::SEffect effect;
        // An effect whose kind has no spell prototype is still listed with its duration, just
        // without a name and icon.
        if (const CSpellPrototype* spell = spells.GetAt(state.kind)) {
            effect.name = spell->name;
            effect.icon = spell->pictureNumber;
        }
        effect.value = state.duration;
        out.effects.push_back(effect);
    }
    return true;
}

// Hands out the live unit of the client world and not a copy, so the pointer is good only as long
// as the client keeps that unit.
CObject3D* CBattleWorldService::GetUnitFigure(int32_t key) { return FindUnit(key); }

// The client names its zone by the zone's objects file ("fenbridge.mob",
// perhaps in the maps folder); the zone list by the zone's id, keeping the
// objects file's name beside it.
const SZoneRecord* FindClientZone(const std::string& clientName) { return FindClientZone(clientName, g_ZoneList); }

const SZoneRecord* FindClientZone(const std::string& clientName, const CZoneList& zones) {
    // The name is first tried as it stands, as a zone id. Failing that, "maps/fenbridge.mob" is
    // cut down to "fenbridge" and compared with the objects file names, ignoring case.
    if (const SZoneRecord* zone = zones.FindZone(clientName)) return zone;
    std::string_view file = clientName;
    if (const size_t slash = file.find_last_of("\\/"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    // The length test comes first because size() - 4 would wrap round for a shorter name and
    // substr would throw. It also keeps a bare ".mob" from becoming an empty name.
    if (file.size() > 4 && SameTextNoCase(file.substr(file.size() - 4), ".mob")) file.remove_suffix(4);
    // The first match in list order wins, so of two zones sharing an objects file the earlier one
    // is returned.
    for (int32_t i = 0; i < zones.GetZoneCount(); ++i)
        if (const SZoneRecord* zone = zones.GetZone(i); zone && SameTextNoCase(zone->objectFile, file)) return zone;
    return nullptr;
}

SBattleZone CBattleWorldService::GetZone() {
    SBattleZone out;
    out.name = m_client.Client().GetZoneName();
    // A zone that is not in the list keeps the client's own name in out.name, and known, size and
    // picture stay at their defaults.
    if (const SZoneRecord* zone = FindClientZone(out.name)) {
        out.known = true;
        out.name = zone->name;
        out.width = zone->mapX;
        out.height = zone->mapY;
        out.picture = zone->mapText1;
    }
    return out;
}

bool CBattleWorldService::GetView(SBattleView& out) {
    CCamera& camera = m_camera.Camera();
    out.lookAt = camera.GetFocus();
    out.axis = camera.GetViewAxis();
    return true;
}

// First-person mode and the followed unit are given up before the new focus is set. Only x and y
// change; the focus keeps its height.
void CBattleWorldService::MoveCameraTo(float x, float y) {
    CCamera& camera = m_camera.Camera();
    camera.SetFlags(camera.GetFlags() & ~CCamera::kFirstPerson);
    camera.SetCarrierKey(-1);
    camera.SetFocus(CVector(x, y, camera.GetFocus().z));
}

void CBattleWorldService::ResetCameraHeading() { m_camera.Camera().SetAngle(0.0f); }

std::vector<int32_t> CBattleWorldService::GetVisibleUnits() {
    CPlayerClient* link = GetLink();
    return link ? link->GetVisibleUnits() : std::vector<int32_t>{};
}

std::vector<int32_t> CBattleWorldService::GetOtherPlayersUnits() {
    CPlayerClient* link = GetLink();
    return link ? link->GetVisibleChests() : std::vector<int32_t>{};
}

// Just the positions are kept from the light views. A client without a light manager gives an
// empty list.
std::vector<CVector> CBattleWorldService::GetLights() {
    std::vector<CVector> out;
    if (ILightManager* lights = m_client.Client().GetLightManager()) {
        std::vector<SLightView> views;
        lights->CollectLights(views);
        for (const SLightView& light : views) out.push_back(light.position);
    }
    return out;
}

// Exits named "none", in upper or lower case, are left out, so a position in this list is not an
// index into the zone exits. An exit from x 10 to 30 has its centre at 20, and the height is set
// to 0.
std::vector<CVector> CBattleWorldService::GetExitCentres() {
    std::vector<CVector> out;
    for (const CZoneExit& exit : m_client.Client().GetZoneExits())
        if (!SameTextNoCase(exit.name, "none"))
            out.emplace_back((exit.x0 + exit.x1) * 0.5f, (exit.y0 + exit.y1) * 0.5f, 0.0f);
    return out;
}

float CBattleWorldService::GetHourOfDay() { return m_client.Client().GetHour(); }

// Writes a global, so the new length counts wherever g_WorldTickLength is read and not just for
// this service.
void CBattleWorldService::SetTickLength(int32_t milliseconds) { g_WorldTickLength = milliseconds; }

// Points at the game flow's own block: what is written through it changes the flow's state, and
// the caller must not delete it.
CMemoryStream* CBattleWorldService::GetStateBlock() { return &m_flow.Flow().GetSharedInterfaceBlock(); }

int32_t CBattleWorldService::GetStateVersion() { return m_flow.Flow().GetSharedInterfaceVersion(); }
