// Commands for units and their AI, and for the world, players, parties and
// game variables: each converts its evaluated parameters and calls the world.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "party/party.h"
#include "world/game_state_vars.h"
#include "script/script.h"
#include "script/script_args.h"

using namespace script_args;
namespace mot = script_motivation;

namespace {

// Sets only kind and flag; the other fields keep their ScriptMotivation defaults until the caller
// fills them.
ScriptMotivation Motivation(int32_t kind, int32_t flag = 0) {
    ScriptMotivation motivation;
    motivation.kind = kind;
    motivation.flag = flag;
    return motivation;
}

// Only a is lowered, so b must already be lower case. The length test comes first because
// std::equal reads as many characters from b as a holds.
bool EqualNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               // Without the cast, a byte above 127 could reach tolower as a negative number,
               // which is undefined behaviour.
               return std::tolower(static_cast<unsigned char>(x)) == y;
           });
}

// Skill index of a name, -1 for "science", -2 for none.
int32_t SkillIndex(const std::string& name) {
    // The position in this table is the index handed to RaiseSkill, from 0 for melee to 7 for
    // awareness, so reordering the names would raise the wrong skills.
    static const char* const kSkills[] = {"melee", "archery", "backstab", "elemental",
                                          "sense", "astral", "stealth", "awareness"};
    if (EqualNoCase(name, "science")) return -1;
    for (size_t i = 0; i < std::size(kSkills); ++i) {
        if (EqualNoCase(name, kSkills[i])) return static_cast<int32_t>(i);
    }
    return -2;
}

// File names that scripts hand to the world (zone object files, camera paths,
// movies) stay inside the game's data: no absolute paths, drive letters or
// ".." parts. Scripts come with zones that players share.
bool IsDataFileName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // Start may equal the size, which happens when the name ends in a separator and its last part
    // is empty. Whole parts are compared: "a/../b" yields "a", then "..", and is refused, while
    // "a..b" is a single part and passes.
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view part =
            std::string_view(name).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// Sets or clears bits of an object's flag word.
void SetFlag(CGameObject* object, uint32_t bit, bool on) {
    // The whole word is read, changed and written back, so the other bits keep their values. A
    // null object is ignored.
    if (object) object->SetFlags(on ? (object->GetFlags() | bit) : (object->GetFlags() & ~bit));
}

}  // namespace

// Runs the commands that act on the object in slot 0. True means that the id has a case here, even
// when a test fails and nothing happens; false means that it has none.
bool CScript::ExecuteUnitCommand(SSCCmd& cmd) {
    IScriptWorld* w = m_world;
    CGameObject* unit = O(cmd, 0);
    // Most commands need a unit with its server part.
    const bool ordered = w && IsUnit(unit) && w->HasServerPart(unit);
    // Drops the motivation when the unit cannot take orders, so the cases below can fill one in
    // without testing first.
    auto add = [&](const ScriptMotivation& motivation) {
        if (ordered) w->AddMotivation(unit, motivation);
    };
    switch (cmd.id) {
    case 2:
        if (ordered) w->OrderMoveTo(unit, F(cmd, 0), F(cmd, 1));
        return true;
    case 3: {
        float position[3] = {};
        // OrderRotate gets a direction, not a point: the target minus the unit's position, with
        // the target taken at height 0. A unit at (10, 20, 3) told to face (15, 20) gets (5, 0,
        // -3).
        if (ordered && w->GetPosition(unit, position))
            w->OrderRotate(unit, F(cmd, 0) - position[0], F(cmd, 1) - position[1], -position[2]);
        return true;
    }
    case 4: {
        float position[3] = {};
        // The object's position is read once, so the unit heads for where the object is now; later
        // movement of the object does not change this order.
        if (ordered && O(cmd, 1) && w->GetPosition(O(cmd, 1), position)) w->OrderMoveTo(unit, position[0], position[1]);
        return true;
    }
    case 59:
        if (ordered) w->OrderFollow(unit, O(cmd, 1));
        return true;
    case 60:
        if (ordered && O(cmd, 1)) w->OrderAttack(unit, O(cmd, 1));
        return true;
    case 61:
        if (ordered) w->OrderCast(unit, 0, F(cmd, 0), F(cmd, 1), w->GetTileHeight(F(cmd, 0), F(cmd, 1)));
        return true;
    case 232:
        if (ordered) w->ResetTarget(unit);
        return true;
    case 52:
        if (ordered) {
            w->ClearMotivations(unit);
            w->ClearOrder(unit);
        }
        return true;
    case 62:
    case 63:
    case 64:
    case 65:
    case 201: {
        // Maps 201 to 0, 62 to 1, 63 and 64 to 2, and 65 to 3.
        const int32_t mode = cmd.id == 62 ? 1 : cmd.id == 65 ? 3 : cmd.id == 201 ? 0 : 2;
        if (ordered) w->SetMoveMode(unit, mode);
        return true;
    }
    case 176:
        if (ordered) w->Rest(unit);
        return true;
    case 27:
        if (ordered) w->PlayAnimation(unit, S(cmd, 0));
        return true;
    case 36:
        if (ordered) w->ClearMotivations(unit);
        return true;
    case 37: {
        ScriptMotivation sentry = Motivation(mot::kSentry);
        sentry.x = F(cmd, 0);
        sentry.y = F(cmd, 1);
        add(sentry);
        return true;
    }
    case 38:
    case 39: {
        ScriptMotivation guard = Motivation(mot::kGuard);
        guard.x = F(cmd, 0);
        guard.y = F(cmd, 1);
        guard.radius = F(cmd, 2);
        // Only 39 has a fourth float; 38 always passes -1 here.
        guard.stay = cmd.id == 39 ? F(cmd, 3) : -1.0f;
        add(guard);
        return true;
    }
    case 40: add(Motivation(mot::kPatrol)); return true;
    case 41:
        if (ordered) w->PatrolClear(unit);
        return true;
    case 42:
        if (ordered) w->PatrolAddPoint(unit, F(cmd, 0), F(cmd, 1));
        return true;
    case 43: {
        // The second and third parameters change places: 5, 6, 7 in the script become {5, 7, 6,
        // 0}.
        const float look[4] = {F(cmd, 0), F(cmd, 2), F(cmd, 1), 0.0f};
        if (ordered) w->PatrolAddLook(unit, look);
        return true;
    }
    case 44:
        // Same three motivations as commands 45, 47 and 48 together; existing ones are not cleared
        // first.
        add(Motivation(mot::kAggression, 0));
        add(Motivation(mot::kSuspection));
        add(Motivation(mot::kCorpseWatcher));
        return true;
    case 45: add(Motivation(mot::kAggression, 0)); return true;
    case 46: add(Motivation(mot::kAggression, 1)); return true;
    case 47: add(Motivation(mot::kSuspection)); return true;
    case 48: add(Motivation(mot::kCorpseWatcher)); return true;
    case 49:
        if (ordered) {
            // The clearing must come before the player motivation is added, or it would remove
            // that one too.
            w->ClearMotivations(unit);
            w->AddMotivation(unit, Motivation(mot::kPlayer));
            w->ClearOrder(unit);
        }
        return true;
    case 199: add(Motivation(mot::kFear, F(cmd, 0) != 0.0f ? 1 : 0)); return true;
    case 200: {  // UMAg
        if (!ordered) return true;
        // The mask has one bit per motivation kind. Just these four kinds are removed, so a guard,
        // patrol or follow motivation survives a change of mode.
        w->RemoveMotivations(unit, (1u << mot::kSuspection) | (1u << mot::kAggression) | (1u << mot::kCorpseWatcher) |
                                       (1u << mot::kFear));
        const int32_t mode = ScriptRound(F(cmd, 0));
        // A mode outside 0..3 stops here, after the removal, and leaves the unit with none of the
        // four kinds.
        if (mode < 0 || mode > 3) return true;
        // Modes 0 and 1 add no aggression and differ only in the fear flag, which is 1 for mode 0.
        // Mode 2 adds aggression with flag 1, mode 3 with flag 0. Suspection and corpse watching
        // come back in each of the four modes.
        if (mode == 2) add(Motivation(mot::kAggression, 1));
        if (mode == 3) add(Motivation(mot::kAggression, 0));
        add(Motivation(mot::kFear, mode == 0 ? 1 : 0));
        add(Motivation(mot::kSuspection));
        add(Motivation(mot::kCorpseWatcher));
        return true;
    }
    case 202: {
        ScriptMotivation follow = Motivation(mot::kFollow);
        follow.target = O(cmd, 1);
        add(follow);
        return true;
    }
    case 51:
        if (ordered) w->Guard(unit, F(cmd, 0), F(cmd, 1), F(cmd, 2));
        return true;
    case 148:
        if (ordered) w->Sentry(unit, F(cmd, 0), F(cmd, 1));
        return true;
    case 54:
        if (w && IsUnit(unit)) {
            const int32_t player = ScriptTrunc(F(cmd, 0));
            // The range test guards the mask lookup; a number outside 0..31 makes the unit hostile
            // to all 32 players. The mask is copied at this moment, and the player number is set
            // in either case.
            w->SetUnitEnemies(unit, player >= 0 && player <= 31 ? w->GetHostileMask(player) : 0xffffffffu);
            w->SetUnitPlayerNumber(unit, player);
        }
        return true;
    case 56:
        // The unsigned remainder keeps the shift within 0..31, as a larger shift would be
        // undefined. Player 33 therefore sets bit 1, and -1 sets bit 31.
        if (w && IsUnit(unit)) w->AddUnitEnemies(unit, 1u << (static_cast<uint32_t>(ScriptTrunc(F(cmd, 0))) % 32u));
        return true;
    case 131:
        if (w && IsUnit(unit) && w->HasPlayer(ScriptTrunc(F(cmd, 0))))
            w->SetControllingPlayer(unit, ScriptTrunc(F(cmd, 0)));
        return true;
    case 132:
        if (w && IsUnit(unit)) w->SetControllingPlayer(unit, -1);
        return true;
    case 50:
        if (IsUnit(unit)) SetFlag(unit, 0x800000u, F(cmd, 0) != 0.0f);
        return true;
    case 53: {  // KillUnit
        // Takes whatever object is in slot 0: neither the unit class nor a server part is
        // required, unlike command 68.
        if (!w || !unit) return true;
        ScriptDamage damage;
        std::fill(std::begin(damage.factors), std::end(damage.factors), 1.0f);
        damage.values[0] = 0.0f;
        damage.values[1] = 3.4028236e36f;
        damage.values[2] = 3.4028236e36f;
        damage.values[3] = 1.0f;
        damage.damageType = 6;
        w->Damage(unit, damage, false);
        return true;
    }
    case 68: {  // InflictDamage
        if (!ordered) return true;
        ScriptDamage damage;
        // Only this factor is set, the others keep their ScriptDamage defaults; KillUnit above
        // sets them all to 1.
        damage.factors[5] = 1.0f;
        damage.values[1] = 100.0f;
        damage.values[2] = F(cmd, 0);
        damage.values[3] = 1.0f;
        damage.damageType = 1;
        w->Damage(unit, damage, true);
        return true;
    }
    case 142:
    case 173:
        if (w && unit) w->SetObjectPosition(unit, F(cmd, 0), F(cmd, 1), F(cmd, 2), cmd.id == 173);
        return true;
    case 175:
        if (w && IsUnit(unit)) w->GiveUnitQuestItem(unit, S(cmd, 0));
        return true;
    case 174:
        if (w && IsUnit(unit)) w->RemoveUnitQuestItem(unit, ScriptTrunc(F(cmd, 0)));
        return true;
    case 179:
        if (w && IsUnit(unit)) w->GiveUnitSpell(unit, S(cmd, 0));
        return true;
    case 205: {
        const int32_t skill = SkillIndex(S(cmd, 0));
        // The test lets -1 for science through and stops -2 for an unknown name. The amount keeps
        // its low 8 bits, so 260 arrives as 4.
        if (ordered && skill >= -1) w->RaiseSkill(unit, skill, ScriptTrunc(F(cmd, 0)) & 0xff);
        return true;
    }
    case 206:
    case 207:
    case 208:
        // Ids 206, 207 and 208 become stat numbers 0, 1 and 2, so the three ids must stay
        // consecutive.
        if (ordered) w->RaiseStat(unit, cmd.id - 206, ScriptTrunc(F(cmd, 0)));
        return true;
    case 169: {  // CastSpellUnit
        const float origin[3] = {F(cmd, 0), F(cmd, 1), 0.0f};
        float target[3] = {};
        // The spell is aimed at the unit's present position and is also given the unit itself;
        // without a position nothing is cast.
        if (w && unit && w->GetPosition(unit, target)) w->CastSpell(S(cmd, 0), origin, unit, target);
        return true;
    }
    default: return false;
    }
}

// Resolves "party::member", or a bare member name in the player's own party. The member part is
// returned through the last parameter, which stays untouched when there is no world, so callers
// must test the returned party first.
CParty* CScript::FindPartyOfName(int32_t player, const std::string& name, std::string& member) {
    if (!m_world) return nullptr;
    const size_t split = name.find("::");
    if (split == std::string::npos) {
        member = name;
        return m_world->GetPlayerParty(player);
    }
    // The split is at the first "::", so "a::b::c" means party "a" and member "b::c".
    member = name.substr(split + 2);
    const std::string party = name.substr(0, split);
    // The stored party name stands for the player's own party, so it is tested before the campaign
    // parties are searched.
    if (party == m_world->GetStoredPartyName()) return m_world->GetPlayerParty(player);
    return m_world->FindCampaignParty(party);
}

bool CScript::ExecuteWorldCommand(SSCCmd& cmd) {
    IScriptWorld* w = m_world;
    // Float 0 is converted for every id, though in many commands it is a coordinate or another
    // value. Only cases whose first float is a player number may use player and hasPlayer. A true
    // hasPlayer also proves that w is not null.
    const int32_t player = ScriptTrunc(F(cmd, 0));
    const bool hasPlayer = w && w->HasPlayer(player);
    CGameObject* object = O(cmd, 0);
    switch (cmd.id) {
    case 30:
        if (w) w->SetWind(F(cmd, 0), F(cmd, 1), F(cmd, 2), F(cmd, 3));
        return true;
    case 31: {
        uint32_t colour = 0xff000000u;
        for (size_t i = 0; i < 3; ++i) {
            // Scaling by about 1/255 and then by 255 gives back nearly the same number, so
            // parameters run from 0 to 255. The clamp keeps an excess from spilling into the
            // neighbouring colour byte.
            const int32_t component = std::clamp(ScriptRound(F(cmd, i) * 0.003921569f * 255.0f), 0, 255);
            // The shifts are 16, 8 and 0 under a fixed top byte of 0xff: 255, 128, 0 gives
            // 0xffff8000.
            colour |= static_cast<uint32_t>(component) << (16 - 8 * i);
        }
        if (w) w->SetBackgroundColor(colour);
        return true;
    }
    case 182:
    case 183:
        if (w) {
            w->SetTimeSpeed(cmd.id == 182);
            w->SetWorldTime(F(cmd, 0));
        }
        return true;
    case 184:
        if (w) w->SetWaterLevel(ScriptRound(F(cmd, 0)), F(cmd, 1), ScriptRound(F(cmd, 2)));
        return true;
    case 55: {  // SetDiplomacy
        const int32_t other = ScriptTrunc(F(cmd, 1));
        const float value = F(cmd, 2);
        // The sign alone counts: 5 gives relation 0, 0 gives 1 and -5 gives 2.
        const int32_t relation = value > 0.0f ? 0 : value == 0.0f ? 1 : 2;
        // Relations exist between players 0..31 only; others are refused.
        if (w && player >= 0 && player <= 31 && other >= 0 && other <= 31) w->SetRelation(player, other, relation);
        return true;
    }
    case 67:
        if (w) w->InvokeAlarm(ScriptTrunc(F(cmd, 0)), F(cmd, 1), F(cmd, 2));
        return true;
    case 160:
        // A refused name is skipped silently and the command still counts as handled.
        if (w && IsDataFileName(S(cmd, 0))) w->AddMob(S(cmd, 0));
        return true;
    case 168: {
        const float origin[3] = {F(cmd, 0), F(cmd, 1), 0.0f};
        const float target[3] = {F(cmd, 2), F(cmd, 3), 0.0f};
        if (w) w->CastSpell(S(cmd, 0), origin, nullptr, target);
        return true;
    }
    case 136: {
        const float at[3] = {F(cmd, 0), F(cmd, 1), F(cmd, 2)};
        if (w) w->AddUnitToServer(S(cmd, 0), S(cmd, 1), S(cmd, 2), at);
        return true;
    }
    case 137:
    case 150:
        if (w && object) w->RemoveObject(object);
        return true;
    case 194: SetFlag(object, 0x10000u, F(cmd, 0) != 0.0f); return true;
    case 149: SetFlag(object, 0x80000u, F(cmd, 0) != 0.0f); return true;
    case 145:
    case 158:
        // Command 145 has no second float to pass and uses the fixed -10 in its place.
        if (w && IsLever(object)) w->SwitchLever(object, ScriptTrunc(F(cmd, 0)), cmd.id == 145 ? -10.0f : F(cmd, 1));
        return true;
    case 204:
        if (w && IsLever(object)) {
            // The sense is reversed from command 149: zero sets the bit and any other value clears
            // it.
            SetFlag(object, 0x80000u, F(cmd, 0) == 0.0f);
            w->MarkChanged(object, 5);
        }
        return true;
    case 172:
        if (w && IsLever(object)) {
            uint32_t flags = 0;
            // Floats 2 to 5 become bits 0 to 3, so 1, 0, 1, 0 gives 5.
            for (size_t i = 0; i < 4; ++i) flags |= F(cmd, 2 + i) != 0.0f ? 1u << i : 0u;
            w->SetScience(object, ScriptTrunc(F(cmd, 0)), ScriptTrunc(F(cmd, 1)), flags);
            w->MarkChanged(object, 5);
        }
        return true;
    case 223:
        if (w) w->FixItems();
        return true;
    case 146:
    case 166:
        if (hasPlayer) w->GiveItem(player, S(cmd, 0));
        return true;
    case 147:
        if (hasPlayer) w->EraseQuestItem(player, ScriptTrunc(F(cmd, 1)));
        return true;
    case 167:
        if (hasPlayer) w->GiveMoney(player, ScriptTrunc(F(cmd, 1)));
        return true;
    case 151:
        if (hasPlayer) w->SetGodMode(player, static_cast<uint8_t>(ScriptTrunc(F(cmd, 1)) & 0xff));
        return true;
    case 29:
        if (hasPlayer) w->PlayMusic(player, S(cmd, 0));
        return true;
    case 138:
        if (hasPlayer) w->LeaveToZone(player, S(cmd, 0), ScriptTrunc(F(cmd, 1)));
        return true;
    case 57:
        if (w) w->SendServerValue(ScriptTrunc(F(cmd, 1)));
        return true;
    case 58:
        if (w) w->SendCommandText(S(cmd, 0));
        return true;
    case 161:
        if (w && IsDataFileName(S(cmd, 0))) w->PlayCamera(S(cmd, 0));
        return true;
    case 193:
        if (w && IsDataFileName(S(cmd, 0))) w->PlayMovie(S(cmd, 0));
        return true;
    case 127:
        // The player number goes to the world unchecked here and in the next two cases, so the
        // variable commands do not depend on that player being present.
        if (w) w->SetGameVar(player, S(cmd, 0), F(cmd, 1));
        return true;
    case 152:
        if (w) w->RaiseGameVar(player, S(cmd, 0), F(cmd, 1));
        return true;
    case 130:
        if (w) w->DeleteGameVar(player, S(cmd, 0));
        return true;
    case 154:
        if (hasPlayer) w->CreateParty(player, S(cmd, 0));
        return true;
    case 155:
        if (hasPlayer) w->RemoveParty(player, S(cmd, 0));
        return true;
    case 156:
        if (hasPlayer) w->SetCurrentParty(player, S(cmd, 0));
        return true;
    case 203:
    case 224: {  // CopyLoot, AddLoot
        if (!hasPlayer) return true;
        CParty* source = w->FindCampaignParty(S(cmd, 0));
        CParty* target = w->FindCampaignParty(S(cmd, 1));
        if (!source || !target) return true;
        // The source's items are taken first: the source may be the target.
        std::vector<CItem*> items = source->Inventory();
        // Read before the target changes, for the same reason as the items: on a shared party,
        // SetMoney would alter the source too.
        const int32_t money = source->GetMoney();
        if (cmd.id == 203) {
            while (!target->Inventory().empty()) target->RemoveItem(target->Inventory().front(), true);
            if (source == target) {
                target->SetMoney(money);
                return true;
            }
        }
        // Walks the copied list, so adding a party's loot to itself does not loop over an
        // inventory that grows meanwhile.
        for (CItem* item : items) target->AddItem(item, true, true);
        // With 50 in the source and 30 in the target, CopyLoot leaves the target 50 and AddLoot
        // leaves it 80.
        target->SetMoney(cmd.id == 203 ? money : target->GetMoney() + money);
        return true;
    }
    case 134:
    case 135: {
        std::string member;
        CParty* party = FindPartyOfName(player, S(cmd, 0), member);
        if (!party) return true;
        if (cmd.id == 134) w->AddPartyMember(party, member, S(cmd, 1));
        else party->RemoveMember(MakeNameId(member));
        return true;
    }
    case 157:
    case 212: {  // CopyStats, CopyItems
        std::string sourceName, targetName;
        CParty* sourceParty = FindPartyOfName(player, S(cmd, 0), sourceName);
        CParty* targetParty = FindPartyOfName(player, S(cmd, 1), targetName);
        // A party that was not found gives a null member, so the single test below covers both
        // missing parties and missing members.
        CPartyMember* source = sourceParty ? sourceParty->FindMember(MakeNameId(sourceName)) : nullptr;
        CPartyMember* target = targetParty ? targetParty->FindMember(MakeNameId(targetName)) : nullptr;
        if (!source || !target || source == target) return true;
        if (cmd.id == 157) {
            target->stats = source->stats;
            target->displayName = source->displayName;
        } else {
            // Dereferencing targetParty is valid because a non-null target can only have come from
            // it.
            target->CopyEquipment(*source, *targetParty);
        }
        return true;
    }
    case 159:
        if (w) w->QuestComplete(player, S(cmd, 0));
        return true;
    case 210:
        if (w) w->RecalcMercBriefings();
        return true;
    case 211:
        if (hasPlayer) w->RedeployParty(player);
        return true;
    default: return false;
    }
}
