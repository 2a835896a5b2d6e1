// The world server's parties: heroes entering a zone from their member
// records and leaving it back into them, experience, the mercenaries of the
// briefing zones and the completion of a briefing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ai/motivations.h"
#include "ai/unit_ai.h"
#include "core/errors.h"
#include "core/string_helpers.h"
#include "rpg/item.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "world/game_state_vars.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_client.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "world/map_object_manager.h"
#include "world/map_object_specific.h"
#include "core/text_compare.h"

namespace {

// Distance in world units between neighbours in the line of arriving heroes; PlaceHeroes
// multiplies it by the member's index.
constexpr float kHeroSpacing = 1.2f;
// A link whose client holds its view fixed carries this view height.
constexpr float kFixedViewZ = -1313.0f;
// Extra zone script ticks run at once after a deployment or a briefing in a briefing zone, so the
// script can react without waiting for later server steps.
constexpr int32_t kZoneScriptTicks = 5;
// Mercenaries are numbered 1 to 10, not from 0; the loops and the zone table below rely on that.
constexpr int32_t kMercenaries = 10;

// Accepts null, so callers can pass the result of a failed lookup or cast straight in and test
// only the part that comes back.
CUnitServer* PartOf(CUnit* unit) { return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr; }
// Null at each link of the chain: no unit, no server part, or a part whose AI is not hosted by a
// CUnitAIHost.
CUnitAI* AIOf(CUnit* unit) {
    CUnitServer* part = PartOf(unit);
    auto* host = part ? dynamic_cast<CUnitAIHost*>(&part->GetAI()) : nullptr;
    return host ? &host->AI() : nullptr;
}

// A unit without a model record does not count as human, so it gets no share of a party's
// experience.
bool IsHuman(const CUnit& unit) {
    const CUnitModel* model = unit.GetModelRecord();
    return model && model->unitKind == CUnit::kHuman;
}

// The signed angle of a rotation about the z axis.
float AngleAboutZ(const CQuaternion& q) {
    // The length of the vector part is the sine of half the angle. Near zero there is no turn and
    // the sign of z means nothing, so the angle is 0.
    const float axis = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (axis < 1e-8f) return 0.0f;
    // Rounding can push w slightly past 1, where acos gives NaN, hence the clamp. For a turn of
    // -90 degrees about z, w is 0.707 and z is -0.707: acos gives 0.785, doubled 1.571, and the
    // negative z turns it into -1.571.
    const float angle = 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f));
    return q.z < 0.0f ? -angle : angle;
}

// Mercenary i's briefing zone.
const char* MercenaryZone(int32_t i) {
    // Entry 0 is a filler so that the mercenary's number indexes the table directly. Mercenaries 1
    // and 2 share bz1g, and number 3 belongs to bz2g.
    static const char* const zones[kMercenaries + 1] = {"",     "bz1g", "bz1g",  "bz2g",  "bz6g", "bz8k",
                                                        "bz8k", "bz14h", "bz14h", "bz9k", "bz14h"};
    return zones[i];
}

// The movement class whose walkability lets a hero change its movement mode
// the ordinary way.
constexpr int kCrawlingClass = 1;

// A movement mode set on the unit itself, not ordered; values outside the
// modes (a damaged party) are left alone. The unit's body changes with its
// mode, so it leaves the object grid meanwhile.
void SetMoveModeDirectly(CUnit& unit, int32_t mode) {
    if (mode < CUnit::kLie || mode > CUnit::kRest) return;
    CUnitServer* part = PartOf(&unit);
    // Remembers whether the unit was on the grid at all, so that one which was not placed is not
    // entered at the end.
    const bool placed = part && part->LeaveGrid();
    unit.SetMoveModes(mode, mode);
    unit.UpdateMotionValues();
    if (placed) part->EnterGrid();
}

// The weapon slot the hero holds; none (-1) or a slot of the four.
void SelectWeaponSlot(CUnit& unit, int32_t slot) {
    if (slot < -1 || slot >= CUnit::kWeaponSlots) return;
    if (CUnitServer* part = PartOf(&unit))
        part->SelectWeapon(slot);
    else
        unit.SetCurrentWeaponSlot(slot);
}

// This name is also the source of the mercenary's key: MakeNameId of it finds both the party
// member and the unit in the zone.
std::string MercenaryName(int32_t i) { return "merc" + std::to_string(i); }

// The number appears twice in the variable's name: mercenary 3 with n 8 gives "b.merc3.n8_3".
// Briefing choices arrive as these same names and are matched against them in ApplyBriefingChoice.
std::string MercenaryVar(int32_t i, int32_t n) {
    return "b." + MercenaryName(i) + ".n" + std::to_string(n) + "_" + std::to_string(i);
}

// Nonzero once the mercenary has been hired; UpdateMercenaryVariables tells the value 1 from other
// nonzero values.
std::string MercenaryHired(int32_t i) { return "amerc_" + std::to_string(i); }

// A player with a server link has its variable set through the link, which also carries it to the
// client; a player without one has the value written straight into its party.
void SetPartyVar(CPlayer& player, const std::string& name, float value) {
    if (auto* link = dynamic_cast<CPlayerServer*>(player.GetLinkEnd()))
        link->SendPartyVariable(name, value);
    else
        player.SetPartyVariable(name, value);
}

// A clone of a world item in the party with one reference, appended.
// The party's clone of the item joins the list (one reference); none when
// the party cannot make it, and the list is left as it was.
CItem* CloneInto(CParty& party, std::vector<CItem*>& list, const CItem& item) {
    CItem* copy = party.CloneItem(item);
    if (!copy) return nullptr;
    // This reference belongs to the list, so whoever empties the list has to release it.
    copy->AddRef();
    list.push_back(copy);
    return copy;
}

// A quick item goes back to the party with its count (a clone starts as a
// single item) and full again.
void KeepQuickItemState(CItem& copy, const CItem& item) {
    copy.SetCount(item.GetCount());
    copy.SetRefillValue(copy.GetRefillMaximum());
}

void CloneQuickItem(CParty& party, std::vector<CItem*>& list, const CItem& item) {
    if (CItem* copy = CloneInto(party, list, item)) KeepQuickItemState(*copy, item);
}

} // namespace

// ---------------------------------------------------------------- deployment

void CWorldServer::DeployParty(CPlayer* player, std::vector<SHeroPlacement>* placements, bool runZoneScript) {
    // Picks the entrance, facing and view point, has PlaceHeroes build the units, then moves the
    // client's view and starts the zone script. Kept placements are used up by this call: the list
    // is empty afterwards.
    if (!player) return;
    // Comes before the mode check, so the party's items enter the world even where no heroes are
    // placed.
    BringPartyItemsIntoWorld(*player);
    if ((m_gameMode != kGameZone && m_gameMode != kBriefing) || !m_zoneRunning) return;
    // Pointers rather than copies, because PlaceHeroes writes newly assigned unit keys back into
    // the members. The party must not gain or lose members while they are in use.
    std::vector<CPartyMember*> members;
    for (CPartyMember& member : player->GetParty().Members()) members.push_back(&member);

    // The entrance: the exit the party came through, else the map's centre.
    const CVector centre(0.25f * static_cast<float>(m_map.GetWidth()), 0.25f * static_cast<float>(m_map.GetHeight()),
                         0.0f);
    CVector entrance = centre;
    float view = 0.0f;
    // In host mode the player's target is overwritten with the running zone and entrance 0,
    // whatever it was before.
    if (m_acceptMode == kAcceptHost) player->SetTarget(m_zoneName, 0);
    const SZoneExitRecord* exit = nullptr;
    if (const SZoneRecord* zone = g_ZoneList.FindZone(player->GetTargetZone())) {
        const int32_t index = player->GetTargetEntrance();
        // An entrance number outside the zone's list leaves exit null, and the party then arrives
        // at the map's centre with view angle 0.
        if (index >= 0 && index < static_cast<int32_t>(zone->exits.size())) exit = &zone->exits[static_cast<size_t>(index)];
    }
    if (exit) {
        // The deploy area holds two opposite corners as x, y, x, y, and the party enters at their
        // midpoint: 10, 20, 30, 40 gives (20, 30).
        entrance = CVector(0.5f * (exit->deployArea[0] + exit->deployArea[2]),
                           0.5f * (exit->deployArea[1] + exit->deployArea[3]), 0.0f);
        view = exit->viewAngle;
    }
    // The direction from the centre to the entrance, less a quarter turn. An entrance due +x of
    // the centre gives 0 - 1.571 = -1.571, and so does the centre itself, since atan2(0, 0) is 0.
    // An angle recorded with the exit replaces this one.
    float angle = std::atan2(entrance.y - centre.y, entrance.x - centre.x) - std::numbers::pi_v<float> / 2.0f;
    if (exit && exit->hasDeployAngle) angle = exit->deployAngle;
    const CQuaternion rotation = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), angle);

    // A leader who comes back to where it stood is where the view goes.
    CVector viewPoint = entrance;
    // The first member counts as the leader. The key -1 marks a member without a unit yet, so it
    // must not match a placement.
    if (placements && !members.empty())
        for (const SHeroPlacement& kept : *placements)
            if (kept.key != -1 && kept.key == members.front()->unitId) viewPoint = CVector(kept.position.x, kept.position.y, 0.0f);
    PlaceHeroes(player, members, entrance, rotation, placements);
    // Cleared only after PlaceHeroes, which keeps pointers into the list while it works.
    if (placements) placements->clear();
    if (CPlayerServer* link = LinkOf(*player); link && link->GetViewPosition().z != kFixedViewZ) {
        link->SetViewPosition(viewPoint);
        link->SendViewPosition(viewPoint, view, m_gameMode);
    }
    player->SetGtimeTick(GetTick());
    // Needs the heroes in the world already, since the variables depend on how many of them are
    // found alive.
    if (m_gameMode == kBriefing) UpdateMercenaryVariables();
    if (runZoneScript) {
        m_runZoneScript = 1;
        if (m_scriptHost)
            for (int32_t i = 0; i < kZoneScriptTicks; ++i) m_scriptHost->ProcessZoneScript();
    }
}

// Builds a unit for each member, dresses it from the party record, adds it to the world and then
// settles its place, movement mode and weapon. Leaders are linked in a second pass. The player may
// be null, as from CreateHeroUnit: the units then get no owner and the script text is not run.
void CWorldServer::PlaceHeroes(CPlayer* player, std::vector<CPartyMember*>& members, const CVector& point,
                               const CQuaternion& rotation, std::vector<SHeroPlacement>* placements) {
    // True on maps whose file name starts with "zone1" in either case, when the entry point lies
    // within about 17.3 units (the root of 300) of (54, 138). Point (60, 150, 0) gives 36 + 144 =
    // 180 and counts. It holds back the party's movement mode and adds an animation to the script.
    const bool intro = m_mapFile.size() >= 5 && SameTextNoCase(m_mapFile.substr(0, 5), "zone1") &&
                       (point.x - 54.0f) * (point.x - 54.0f) + (point.y - 138.0f) * (point.y - 138.0f) +
                               point.z * point.z <
                           300.0f;
    // One WorldScript call is built up piece by piece: each placed hero adds an AddObject, and the
    // bracket is closed at the end.
    std::string script = "WorldScript(";
    CMapObjectManager* manager = GetMapObjectManager();
    std::vector<std::pair<CUnit*, CPartyMember*>> placed;
    for (size_t i = 0; i < members.size() && manager; ++i) {
        CPartyMember& member = *members[i];
        const CUnitPrototype* prototype = GetUnitDatabase().FindPrototype(member.prototype);
        // The member stays in the party but gets no unit; the others are still placed, and the gap
        // it leaves in the line remains.
        if (!prototype) continue;
        const CUnitModel* model = GetUnitDatabase().GetPrototypeModel(*prototype);
        const int32_t kind = model ? model->unitKind : CUnit::kHuman;
        // Clears the key first, because the new unit is registered under the same one.
        if (member.unitId != -1) RemoveObject(member.unitId);

        CVector position;
        CQuaternion orientation = rotation;
        const SHeroPlacement* kept = nullptr;
        // The search does not stop at the first match, so with two placements for one key the
        // later one counts.
        if (placements)
            for (const SHeroPlacement& p : *placements)
                if (p.key == member.unitId && p.key != -1) kept = &p;
        if (kept) {
            position = kept->position;
            orientation = kept->rotation;
        } else {
            // In a line behind the point, against the facing.
            const float behind = AngleAboutZ(rotation) + std::numbers::pi_v<float>;
            // The first member stands on the point itself, the third 2.4 units behind it.
            const float step = static_cast<float>(i) * kHeroSpacing;
            position = point + CVector(step * std::cos(behind), step * std::sin(behind), 0.0f);
        }

        auto* unit = dynamic_cast<CUnit*>(manager->RegisterInstant(kind, member.unitId));
        if (!unit) continue;
        // A member that had no unit takes the key the manager gave the new one. Later lookups, the
        // script text and CreateHeroUnit's result depend on this write.
        if (member.unitId == -1) member.unitId = unit->GetKey();
        // The prototype fills the unit first; the party record's model, name, stats and items are
        // laid over it afterwards, so this must stay ahead of them.
        manager->SetupFromPrototype(unit, member.prototype);
        // The hero is drawn with the model its party record names.
        unit->SetModelName(member.modelName);
        if (kind == CUnit::kHuman)
            if (auto* side = dynamic_cast<CMapObjectServer*>(unit->GetMapSpecific())) side->BodyPartNames() = HumanPartNames(kDefaultHumanHair);
        unit->Position() = position;
        unit->Orientation() = orientation;
        // Its nodes and bounds from that model: the eye height, reach and
        // hit box of everything it does and suffers on the server.
        unit->SetModel(member.modelName);
        CUnitServer* part = PartOf(unit);
        if (CUnitAI* ai = AIOf(unit)) {
            ai->ClearMotivations();
            ai->AddMotivation(new CMotivationPlayer());
            ai->ClearOrder();
        }
        // Must come before the enemy mask, which is looked up by the unit's player number.
        if (player) unit->SetPlayer(player);
        // As every unit placed in a zone: hostile to the sides its own side's
        // relations name (the zone's relations make the foes of a hero).
        unit->SetEnemyMask(GetRelations().GetHostileMask(unit->GetPlayerNumber()));
        if (!member.name.empty()) unit->SetName(member.name);
        unit->SetBehaviourMode(member.behaviourMode);
        if (part) part->SetStats(member.stats);
        // The hero carries only what its party record lists, so whatever it holds by now goes
        // before the copies are added.
        unit->RemoveAllItems();
        // The world's copies remember the party items they stand for.
        auto copyOf = [&](const CItem* item) -> CItem* {
            // An empty entry in the party's list, or an item that cannot be copied, yields null,
            // and the loops below pass over it.
            CItem* copy = item ? CreateItemCopy(*item) : nullptr;
            if (copy) copy->SetOriginKey(item->GetKey());
            return copy;
        };
        for (const CItem* item : member.weapons)
            if (CItem* copy = copyOf(item)) unit->AddWeapon(copy);
        for (const CItem* item : member.armor)
            if (CItem* copy = copyOf(item)) unit->EquipArmor(copy);
        for (const CItem* item : member.quickItems)
            if (CItem* copy = copyOf(item)) {
                copy->SetCount(item->GetCount());
                copy->SetRefillValue(copy->GetRefillMaximum());
                unit->AddQuickItem(copy);
            }
        for (const CItem* item : member.spells)
            if (CItem* copy = copyOf(item)) unit->AddSpell(copy);
        unit->SetPrototypeByName(member.prototype);
        // From here the unit can be found by its key, which the leader pass further down needs.
        AddObject(unit);
        if (m_mapLoaded && part) {
            // The hero is off the grid while it may be moved, so that it enters again at its final
            // position. If no free place is found it stays where it was put.
            part->LeaveGrid();
            // The search starts from the hero's own place.
            CVector free = unit->Position();
            if (m_map.FindFreePlaceNear(part->GetMapView(), unit->Position(), free)) unit->Position() = free;
            part->EnterGrid();
        }
        // The hero's movement mode and weapon: as it left this place, or as
        // the party keeps them.
        if (m_gameMode == kGameZone && !intro) SetMoveModeDirectly(*unit, member.unitMode);
        // In a placement, condition1 is the movement mode and condition2 the weapon slot, as
        // WithdrawHeroes stores them. Both are applied after the party's own values and so win
        // over them, except that a briefing zone ignores the weapon slot.
        if (kept) {
            if (part && m_mapLoaded && m_map.IsPassable(kCrawlingClass, unit->Position()))
                part->SetMoveMode(kept->condition1);
            else
                SetMoveModeDirectly(*unit, kept->condition1);
        }
        if (part) part->Stop();
        if (m_gameMode == kGameZone || m_gameMode == kBriefing) SelectWeaponSlot(*unit, member.currentWeapon);
        if (kept && m_gameMode != kBriefing) SelectWeaponSlot(*unit, kept->condition2);
        script += "AddObject( Heroes, GetObjectByID( \"" + std::to_string(unit->GetKey()) + "\" ) )";
        placed.emplace_back(unit, &member);
    }
    // A separate pass, because a leader may come later in the list than its follower and must
    // already be in the world to be found. The leader keys were noted by WithdrawHeroes when the
    // party left a zone.
    if (m_gameMode == kGameZone)
        for (auto& [unit, member] : placed)
            if (member->leaderId != -1)
                if (auto* leader = dynamic_cast<CUnit*>(GetObjectByKey(member->leaderId)))
                    m_orders->SetFollowTarget(*unit, leader);
    if (intro && m_acceptMode != kAcceptHost) script += "PlayAnimation(GetObjectByName( \"hero\" ),\"uspecial25\")";
    script += ")";
    if (player && m_scriptHost) m_scriptHost->RunZoneScriptText(script);
}

// Borrows PlaceHeroes for a hero without a player: a temporary party of one member supplies the
// record and is destroyed afterwards, while the unit stays. With key -1 the world picks the key,
// which is returned.
int32_t CWorldServer::CreateHeroUnit(int32_t key, const std::string& prototype, const std::string& name,
                                     const CVector& point) {
    // A party of the prototype builds the member; one the database lacks
    // would end the program.
    if (!GetUnitDatabase().FindPrototype(prototype)) return -1;
    CParty party;
    party.Create();
    CPartyMember* member = party.AddMember(name, prototype, name);
    int32_t made = -1;
    if (member) {
        member->unitId = key;
        std::vector<CPartyMember*> members = {member};
        PlaceHeroes(nullptr, members, point, CQuaternion(), nullptr);
        made = member->unitId;
    }
    party.Destroy();
    return made;
}

// ---------------------------------------------------------------- withdrawal

void CWorldServer::WithdrawParty(CPlayer* player, std::vector<SHeroPlacement>* placements) {
    if (!player) return;
    const bool inZone = m_gameMode == kGameZone || m_gameMode == kBriefing;
    if (inZone) AdvanceGameTime(0.0f);
    // What the player was handed in the zone joins the party, and the client
    // learns the party's state as it leaves (its game time among it); the
    // edge zone holds no party items of its own.
    if (m_gameMode != kEdgeZone) {
        MovePendingItemsToParty(*player, player->GetParty());
        if (CPlayerServer* link = LinkOf(*player)) link->SendPartyUpdate();
    }
    if (!inZone || !m_zoneRunning) return;
    CParty& party = player->GetParty();
    if (!IsMultiplayer()) {
        // A hero that fell stays behind as a corpse and leaves the party.
        std::vector<int32_t> fallen;
        for (const CPartyMember& member : party.Members()) {
            auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(member.unitId));
            if (!unit || unit->IsDead()) fallen.push_back(member.unitId);
        }
        for (int32_t key : fallen) {
            if (auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(key))) unit->SetPlayer(nullptr);
            party.RemoveMember(key);
        }
    }
    // Taken after the removals, which could leave earlier pointers to members dangling.
    std::vector<CPartyMember*> members;
    for (CPartyMember& member : party.Members()) members.push_back(&member);
    WithdrawHeroes(members, party, placements);
}

// Writes the world's units back into their party members and takes the living ones out of the
// world. Placements, when given, gain an entry for each unit found.
void CWorldServer::WithdrawHeroes(std::vector<CPartyMember*>& members, CParty& party,
                                  std::vector<SHeroPlacement>* placements) {
    // Leaders are noted before the first unit is removed: the loop below takes units away one by
    // one, and a follower could no longer name a leader that had gone.
    if (m_gameMode == kGameZone)
        for (CPartyMember* member : members) {
            auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(member->unitId));
            CUnitServer* part = PartOf(unit);
            CGameObject* leader = part ? part->GetAI().GetLeader() : nullptr;
            member->leaderId = leader ? leader->GetKey() : -1;
        }
    for (CPartyMember* member : members) {
        auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(member->unitId));
        if (!unit) continue;
        if (placements)
            placements->push_back({unit->GetKey(), unit->GetMoveMode(), unit->GetCurrentWeaponSlot(), unit->Position(),
                                   unit->Orientation()});
        // In a single-player game a dead hero's record is left untouched; in a multiplayer game it
        // is written back like a living one's.
        if (!unit->IsDead() || IsMultiplayer()) {
            member->ClearEquipment();
            for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
                if (const CItem* item = unit->GetWeapon(slot)) CloneInto(party, member->weapons, *item);
            for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot)
                if (const CItem* item = unit->GetArmor(slot)) CloneInto(party, member->armor, *item);
            // A quick item used down to a count of 0 is not returned to the party.
            for (int32_t slot = 0; slot < CUnit::kQuickSlots; ++slot)
                if (const CItem* item = unit->GetQuickItem(slot); item && item->GetCount() > 0)
                    CloneQuickItem(party, member->quickItems, *item);
            for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot)
                if (const CItem* item = unit->GetSpellItem(slot)) CloneInto(party, member->spells, *item);
            if (CUnitServer* part = PartOf(unit)) member->stats = part->Stats();
            // Mode and weapon are taken only from a game zone, so a visit to a briefing zone does
            // not overwrite what the last game zone left for the next one.
            if (m_gameMode == kGameZone) {
                member->unitMode = unit->GetMoveMode();
                member->currentWeapon = unit->GetCurrentWeaponSlot();
            }
            member->behaviourMode = unit->GetBehaviourMode();
            // Has to follow the copying of the stats, which would otherwise bring the damaged body
            // parts back.
            member->stats.RestoreBodyParts();
        }
        if (unit->IsDead())
            unit->SetPlayer(nullptr);
        else
            RemoveObject(unit->GetKey());
    }
}

// The same write-back as a withdrawal, but the units stay in the world and keep playing. Members
// whose unit is dead or gone keep the record they had.
void CWorldServer::SyncPartyFromWorld(CPlayer& player) {
    CParty& party = player.GetParty();
    MovePendingItemsToParty(player, party);
    for (CPartyMember& member : party.Members()) {
        auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(member.unitId));
        if (!unit || unit->IsDead()) continue;
        // This drops the party items that the world's copies named as their origin, which is why
        // the origin keys are set anew below.
        member.ClearEquipment();
        // Each world item now stands for its new party clone; one the party
        // could not clone keeps the origin it had.
        auto sync = [&](std::vector<CItem*>& list, CItem* item) {
            CItem* copy = CloneInto(party, list, *item);
            if (copy) item->SetOriginKey(copy->GetKey());
            return copy;
        };
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
            if (CItem* item = unit->GetWeapon(slot)) sync(member.weapons, item);
        for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot)
            if (CItem* item = unit->GetArmor(slot)) sync(member.armor, item);
        for (int32_t slot = 0; slot < CUnit::kQuickSlots; ++slot)
            if (CItem* item = unit->GetQuickItem(slot); item && item->GetCount() > 0)
                if (CItem* copy = sync(member.quickItems, item)) KeepQuickItemState(*copy, *item);
        for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot)
            if (CItem* item = unit->GetSpellItem(slot)) CloneInto(party, member.spells, *item);
        if (CUnitServer* part = PartOf(unit)) member.stats = part->Stats();
        member.behaviourMode = unit->GetBehaviourMode();
        member.stats.RestoreBodyParts();
    }
}

// Works only for a linked player who is in the zone and deployed; otherwise the world has no state
// of its heroes worth sending. The party is synchronised first so that the client receives the
// present state.
void CWorldServer::ResendPartyOfPlayer(CPlayer& player) {
    CPlayerServer* link = LinkOf(player);
    if (!link || link->GetState() != CPlayerServer::kInZone || !link->IsDeployed()) return;
    Console("Resending party of player " + std::to_string(player.GetNumber()) + "\n");
    SyncPartyFromWorld(player);
    link->SendParty();
}

// Records a spell learnt in the zone in the party at once, without a full synchronisation. Units
// without a CPlayer, or that are not members of its party, are passed over.
void CWorldServer::NoteSpellGivenToHero(CUnit& unit, CItem& spell) {
    auto* player = dynamic_cast<CPlayer*>(unit.GetPlayer());
    if (!player) return;
    CParty& party = player->GetParty();
    CPartyMember* member = party.FindMember(unit.GetKey());
    if (!member) return;
    // The world's item stands for the party's clone, as a placed hero's do.
    if (CItem* copy = CloneInto(party, member->spells, spell)) spell.SetOriginKey(copy->GetKey());
    if (CPlayerServer* link = LinkOf(*player)) link->SendPartyUpdate();
}

void CWorldServer::ClearPartyItems(CPlayer& player) { player.GetParty().ClearInventory(); }

// ---------------------------------------------------------------- experience

void CWorldServer::AwardExperience(IUnitPlayer* unitPlayer, float amount) {
    if (amount == 0.0f) return;
    if (auto* player = dynamic_cast<CPlayer*>(unitPlayer)) {
        std::vector<CUnit*> sharing;
        for (CUnit* unit : player->GetUnits())
            if (!unit->IsDead() && IsHuman(*unit)) sharing.push_back(unit);
        // With no living human in the party the award is lost, and there is no division by zero.
        if (sharing.empty()) return;
        const float share = amount / static_cast<float>(sharing.size());
        for (CUnit* unit : sharing) {
            if (CUnitServer* part = PartOf(unit)) part->AddExperience(share);
            // The party record is raised along with the unit, so both agree without a
            // synchronisation.
            if (CPartyMember* member = player->GetParty().FindMember(unit->GetKey())) member->stats.AddExperience(share);
        }
        if (CPlayerServer* link = LinkOf(*player)) link->SendExperience(share);
        return;
    }
    // Without a player: every single-hero player shares by the root of its
    // hero's experience.
    struct Share {
        CPlayer* player;
        CUnit* unit;
        float weight;
    };
    std::vector<Share> shares;
    float sum = 0.0f;
    for (CPlayer* player : m_players) {
        if (!LinkOf(*player) || player->GetParty().Members().size() != 1) continue;
        auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(player->GetParty().Members().front().unitId));
        CUnitServer* part = PartOf(unit);
        // Units without a server part are left out here, so the cast further down cannot yield
        // null.
        if (!part) continue;
        // With 900 and 100 experience the weights are 30 and 10, so an amount of 80 splits into 60
        // and 20. Negative totals count as 0, because their root would be NaN.
        const float weight = std::sqrt(std::max(0.0f, part->Stats().totalExperience + part->Stats().pendingExperience));
        shares.push_back({player, unit, weight});
        sum += weight;
    }
    // Keeps the division defined when the weights add up to 0; each share is then 0 as well.
    sum = std::max(sum, 0.01f);
    for (Share& s : shares) {
        const float share = amount * s.weight / sum;
        // The weight has done its work once the share is known, so the field now carries the share
        // to the messages below.
        s.weight = share;
        PartOf(s.unit)->AddExperience(share);
        s.player->GetParty().Members().front().stats.AddExperience(share);
    }
    // Each linked player is told about the shares of the others too, not just its own.
    for (CPlayer* player : m_players)
        if (CPlayerServer* link = LinkOf(*player))
            for (const Share& s : shares) link->SendUnitExperience(s.unit->GetKey(), s.weight);
}

int32_t CWorldServer::CountLivingHeroes(int32_t playerNumber) const {
    CPlayer* player = FindPlayer(playerNumber);
    if (!player) return 0;
    int32_t living = 0;
    for (const CPartyMember& member : player->GetParty().Members())
        if (auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(member.unitId)); unit && !unit->IsDead()) ++living;
    // The count leaves out one hero, the party's own leader in effect: three living members give
    // 2. An unknown player gives 0.
    return living - 1;
}

bool CWorldServer::PartyHasHero(const CParty& party, int32_t key) { return party.FindMember(key) != nullptr; }

// ---------------------------------------------------------------- briefings

void CWorldServer::UpdateMercenaryVariables() {
    for (CPlayer* player : m_players) {
        CParty& party = player->GetParty();
        const int32_t k = party.Members().empty() ? 0 : CountLivingHeroes(player->GetNumber());
        for (int32_t i = 1; i <= kMercenaries; ++i) {
            auto get = [&](int32_t n) { return player->GetPartyVariable(MercenaryVar(i, n)); };
            auto set = [&](int32_t n, float v) { SetPartyVar(*player, MercenaryVar(i, n), v); };
            const bool here = SameTextNoCase(m_zoneName, MercenaryZone(i));
            const float hired = player->GetPartyVariable(MercenaryHired(i));
            set(11, 0.0f);
            // In the party: n2 is raised only while the player is in that mercenary's own briefing
            // zone, and n10, if set, keeps it down.
            if (party.FindMember(MakeNameId(MercenaryName(i)))) {
                if (get(10) != 0.0f) {
                    for (int32_t n : {8, 1, 2, 3, 9}) set(n, 0.0f);
                } else {
                    for (int32_t n : {8, 1, 3, 9}) set(n, 0.0f);
                    set(2, here ? 1.0f : 0.0f);
                }
            } else if (get(10) != 0.0f) {
                // Clears the hired value together with the marks. Once these are stored, the next
                // pass falls through to the last case and raises n11.
                for (int32_t n : {8, 1, 2, 3, 9, 10}) set(n, 0.0f);
                SetPartyVar(*player, MercenaryHired(i), 0.0f);
            } else if (hired != 0.0f && get(8) == 1.0f) {
                for (int32_t n : {1, 2, 3, 9, 10}) set(n, 0.0f);
            } else if (hired != 0.0f && k > 1) {
                // k is one less than the living heroes, so this case needs at least three of them;
                // only n9 is then raised.
                for (int32_t n : {1, 3, 8, 2}) set(n, 0.0f);
                set(9, 1.0f);
            } else if (hired != 0.0f) {
                set(1, hired != 1.0f ? 0.0f : 1.0f);
                set(3, hired != 1.0f ? 1.0f : 0.0f);
                // A hired value of 1 raises n1, another nonzero value n3. ApplyBriefingChoice
                // stores 2, so a mercenary taken on once gets n3 when it is out of the party
                // again.
                for (int32_t n : {8, 2, 9}) set(n, 0.0f);
            } else if (get(8) != 1.0f) {
                set(11, 1.0f);
            }
        }
    }
}

// Finds the mercenary whose variable was chosen by comparing the name with each generated one,
// ignoring case. A name that matches none changes nothing here except through the refresh at the
// end.
void CWorldServer::ApplyBriefingChoice(CPlayer& player, const std::string& name) {
    CParty& party = player.GetParty();
    for (int32_t i = 1; i <= kMercenaries; ++i) {
        const int32_t key = MakeNameId(MercenaryName(i));
        auto* unit = dynamic_cast<CUnit*>(GetObjectByKey(key));
        if (SameTextNoCase(name, MercenaryVar(i, 8))) SetPartyVar(player, MercenaryVar(i, 8), 0.0f);
        if (SameTextNoCase(name, MercenaryVar(i, 10))) {
            // n10 takes the mercenary out of both the party and the world, while n2 below takes it
            // only out of the party and leaves its unit standing.
            party.RemoveMember(key);
            RemoveObject(key);
        }
        if (SameTextNoCase(name, MercenaryVar(i, 2))) party.RemoveMember(key);
        if (SameTextNoCase(name, MercenaryVar(i, 1)) || SameTextNoCase(name, MercenaryVar(i, 3))) {
            // n1 and n3 both hire. The new member takes the key of the unit already standing in
            // the zone, so the two belong together without a new unit being placed.
            SetPartyVar(player, MercenaryHired(i), 2.0f);
            const CUnitPrototype* prototype = unit ? unit->GetPrototype() : nullptr;
            const std::string prototypeName = prototype ? prototype->name : "Human Hero";
            // A prototype the database lacks would end the program.
            if (party.HasManagers() && GetUnitDatabase().FindPrototype(prototypeName))
                if (CPartyMember* member = party.AddMember(MercenaryName(i), prototypeName, MercenaryName(i)))
                    member->unitId = key;
        }
    }
    // Comes last, because the choices above change the membership and hired values it reads.
    UpdateMercenaryVariables();
}

// Checks the name, splits it, applies the mercenary choice and the rewards of the briefing's
// record, then lets the zone script know. In a multiplayer game the quest goes to the session
// instead and nothing else happens here.
void CWorldServer::CompleteBriefing(int32_t playerNumber, const std::string& name) {
    // The name reaches generated script text: anything that could change
    // that text is refused whole.
    if (!IsScriptSafeName(name)) {
        TraceWarning("Briefing name refused: %s", name.c_str());
        return;
    }
    // Splits at the dots: "b.merc3.n8_3" becomes "b", "merc3" and "n8_3". Only a name of exactly
    // three parts is looked up, by its last one.
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    const bool threeParts = parts.size() == 3;
    // Each machine plays the map zone of a multiplayer game on its own, so
    // the session, not the accept mode, tells that game from a single-player one.
    if (IsMultiplayer() || (m_sessionSides && m_sessionSides->IsMultiplayerGame())) {
        if (threeParts && m_sessionSides) m_sessionSides->TakeQuest(playerNumber, parts[2]);
        return;
    }
    // Without a record there are no rewards, but the mercenary choice and the script below still
    // run.
    const CBriefingRecord* record = threeParts ? GetQuestDatabase().FindBriefing(parts[2]) : nullptr;
    if (CPlayer* player = FindPlayer(playerNumber)) {
        ApplyBriefingChoice(*player, name);
        if (record) {
            if (record->exp != 0.0f) AwardExperience(player, record->exp);
            CParty& party = player->GetParty();
            // The cast cuts off the fraction: 12.7 adds 12.
            party.SetMoney(party.GetMoney() + static_cast<int32_t>(record->money));
            for (const std::string& itemName : record->giveItems)
                if (CItem* item = CreateItemByName(itemName)) {
                    // Held across the handover so that the item cannot vanish during it; after the
                    // release it lives on only through references taken meanwhile.
                    item->AddRef();
                    HandItemsToPlayer(*player, {item});
                    item->Release();
                }
            for (const std::string& itemName : record->removeItems) player->RemoveObjectByKey(MakeNameId(itemName));
            CPlayerServer* link = LinkOf(*player);
            // Without a link a value of 1 or more is left alone, so a quest already completed at 2
            // does not fall back to 1.
            auto raise = [&](const std::string& var) {
                if (link)
                    link->RaisePartyVariable(var, 1.0f);
                else if (player->GetPartyVariable(var) < 1.0f)
                    player->SetPartyVariable(var, 1.0f);
            };
            for (const std::string& var : record->giveQuests) raise(var);
            for (const std::string& var : record->availableZones) raise(var);
            // Runs after the raises, so a variable named in both lists ends at 2.
            for (const std::string& var : record->completeQuests) SetPartyVar(*player, var, 2.0f);
            for (const std::string& var : record->completeZones) SetPartyVar(*player, var, 2.0f);
        }
    }
    if (!m_scriptHost) return;
    const std::string number = std::to_string(playerNumber);
    // For player 1 and the name "b.a.c" the text is WorldScript( GSSetVar( 1,"b.a.c",2 )
    // #OnBriefingComplete( 1, "b.a.c" ) ). The name sits inside quotes, which is why it was
    // checked at the start.
    const std::string script = "WorldScript( GSSetVar( " + number + ",\"" + name + "\",2 ) #OnBriefingComplete( " +
                               number + ", \"" + name + "\" ) )";
    m_scriptHost->RunZoneScriptText(script);
    m_scriptHost->RunZoneScriptText(script);
    if (m_gameMode == kBriefing)
        for (int32_t i = 0; i < kZoneScriptTicks; ++i) m_scriptHost->ProcessZoneScript();
}
