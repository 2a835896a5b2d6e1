// Parameter binding and evaluation of script functions.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/errors.h"
#include "core/saturate.h"
#include "script/script.h"
#include "script/script_args.h"
#include "world/game_state_vars.h"

using namespace script_args;

namespace {

// Distance answered by functions 83 and 84 when a position is missing. A script test such as
// "closer than 10" then fails, where 0 would have made it succeed.
constexpr float kFar = 1.0e30f;

float Bool(bool value) { return value ? 1.0f : 0.0f; }

// Binds one array of parameters from a store.
void SetParameters(SSCCmd& cmd, const std::vector<SSCCmdBinding>& bindings, CScriptVars& store) {
    // Floats and strings are copied, so the command works on a snapshot. Objects and groups are
    // bound by address: a write through the parameter changes the variable itself, and the store
    // must keep its elements in place while the command uses them.
    for (const SSCCmdBinding& binding : bindings) {
        // A negative index turns into a huge value in this cast, so slot and source mean something
        // only together with inRange, which tests the signed originals.
        const auto slot = static_cast<size_t>(binding.slot);
        const auto source = static_cast<size_t>(binding.source);
        bool inRange = binding.slot >= 0 && binding.source >= 0;
        switch (binding.kind) {
        case 1:
            if (inRange && slot < cmd.floats.size() && source < store.floatValues.size()) {
                cmd.floats[slot] = store.floatValues[source];
                continue;
            }
            break;
        case 2:
            if (inRange && slot < cmd.strings.size() && source < store.stringValues.size()) {
                cmd.strings[slot] = store.stringValues[source];
                continue;
            }
            break;
        case 3:
            if (inRange && slot < cmd.objects.size() && source < store.objectValues.size()) {
                cmd.objects[slot] = &store.objectValues[source];
                continue;
            }
            break;
        case 4:
            if (inRange && slot < cmd.groups.size() && source < store.groupValues.size()) {
                cmd.groups[slot] = &store.groupValues[source];
                continue;
            }
            break;
        default:
            ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
        }
        // A binding that succeeds leaves through continue. Getting here after kinds 1 to 4
        // therefore means that the slot or the source lay outside its array.
        ReportFatalError("SSCCmd::SetParameters, parameter index out of range");
    }
}

}  // namespace

// Rounds toward zero: 2.7 gives 2 and -2.7 gives -2. Player numbers and object keys are converted
// this way.
int32_t ScriptTrunc(float value) { return SaturatingInt32(std::trunc(static_cast<double>(value))); }
// Rounds to the nearest whole number, in the default rounding mode with halves going to the even
// one: 2.5 gives 2, 3.5 gives 4. Alarm slots, tick offsets and area numbers use it.
int32_t ScriptRound(float value) { return SaturatingInt32(std::nearbyint(static_cast<double>(value))); }

// The script owns the cell and the caller only borrows it until ReleaseTemporaries. Prepare keeps
// such pointers in command slots while further calls add more cells, so the container must not
// move its elements when it grows.
CObjectRef* CScript::NewTempObject() { return &m_tempObjects.emplace_back(); }
CScriptGroup* CScript::NewTempGroup() { return &m_tempGroups.emplace_back(); }

void CScript::ReleaseTemporaries() {
    // Inside a loop nothing is released, because commands still running may point at temporaries
    // made earlier. Outside one, this call ends the life of the pointers handed out before;
    // Prepare has to fill a command's slots again before they are used.
    if (m_loopDepth > 0) return;
    if (m_tempGroups.empty()) m_tempGroups.emplace_back();
    while (m_tempGroups.size() > 1) m_tempGroups.pop_back();
    // One group and one object cell stay allocated but are emptied, so that they hold no
    // references to game objects. New temporaries are still appended behind them.
    m_tempGroups.front().RemoveAll();
    if (m_tempObjects.empty()) m_tempObjects.emplace_back();
    while (m_tempObjects.size() > 1) m_tempObjects.pop_back();
    m_tempObjects.front().Reset();
}

// Fills the slots of a command before it is evaluated: local variables, then globals, then the
// results of nested calls, so a later source wins if two name the same slot. Nested commands are
// prepared by their own Calc function, which makes this a recursion from the innermost call
// outwards. It runs again at each evaluation, since variables may have changed in between.
void CScript::Prepare(SSCCmd& cmd, CScriptVars& locals) {
    SetParameters(cmd, cmd.localBindings, locals);
    SetParameters(cmd, cmd.globalBindings, m_globals);
    for (SSCCmdCall& call : cmd.calls) {
        const auto slot = static_cast<size_t>(call.slot);
        switch (call.kind) {
        case 1: {
            const float value = CalcFloat(*call.command, locals);
            // The nested call has already run at this point, with whatever effects it has; an
            // unusable slot only discards its result.
            if (call.slot >= 0 && slot < cmd.floats.size()) cmd.floats[slot] = value;
            break;
        }
        case 2:
            Prepare(*call.command, locals);
            ReportFatalError("Function does not return string at SSCCmd::CalcFunction");
        case 3: {
            CObjectRef* cell = CalcObject(*call.command, locals);
            // The slot gets the address of a temporary cell, so it is valid only until the
            // temporaries are released.
            if (call.slot >= 0 && slot < cmd.objects.size()) cmd.objects[slot] = cell;
            break;
        }
        case 4: {
            CScriptGroup* group = CalcGroup(*call.command, locals);
            if (call.slot >= 0 && slot < cmd.groups.size()) cmd.groups[slot] = group;
            break;
        }
        default:
            ReportFatalError("SSCCmd::CalcParameters, unknown function parameter type");
        }
    }
}

// Evaluates the three functions that go over a group: 104 asks whether the condition holds for all
// members, 105 whether it holds for one of them, and 106 adds up its values. The first nested call
// of kind 1 is the condition. Prepare has already run it once before the loop, so a condition that
// draws a random number draws once more than there are members visited.
float CScript::CalcLoop(SSCCmd& cmd, CScriptVars& locals) {
    const SSCCmdCall* condition = nullptr;
    for (const SSCCmdCall& call : cmd.calls) {
        if (call.kind == 1) {
            condition = &call;
            break;
        }
    }
    const CScriptGroup& group = G(cmd, 0);
    const float constant = F(cmd, 0);
    // Without a nested call the condition is a plain number, the same for each member, so no loop
    // is needed. For 106, a group of 3 and the number 2 give 6; 104 and 105 do not look at the
    // group here.
    if (!condition) {
        if (cmd.id == 104) return constant;
        if (cmd.id == 105) return Bool(constant != 0.0f);
        return static_cast<float>(group.GetSize()) * constant;
    }
    CObjectRef* variable = Cell(cmd, 0);
    // These are also the answers for an empty group: 1 for 104, 0 for 105 and 106.
    float result = cmd.id == 104 ? 1.0f : 0.0f;
    for (size_t i = 0; i < group.GetSize(); ++i) {
        // The assignment goes through the bound cell into the loop variable. CalcFloat prepares
        // the condition anew each round, so its bindings see the current member. After the loop
        // the variable keeps the last member visited.
        if (variable) variable->Assign(group.GetObject(i));
        const float value = CalcFloat(*condition->command, locals);
        if (cmd.id == 104 && value == 0.0f) return 0.0f;
        if (cmd.id == 105 && value != 0.0f) return 1.0f;
        if (cmd.id == 106) result += value;
    }
    return result;
}

float CScript::CalcFloat(SSCCmd& cmd, CScriptVars& locals) {
    // Must come before the first read of a parameter, including o0 below: the slots still hold the
    // values of the previous evaluation until then.
    Prepare(cmd, locals);
    IScriptWorld* w = m_world;
    CGameObject* o0 = O(cmd, 0);
    float position[3] = {};
    // True also implies that the world is set, which is why cases such as 87 and 153 use w right
    // after it without a test of their own.
    auto positionOf = [&](CGameObject* object, float (&out)[3]) {
        return object && w && w->GetPosition(object, out);
    };
    auto unitValue = [&](int32_t which) {
        float value = 0.0f;
        return o0 && w && w->GetUnitValue(o0, which, value) ? value : 0.0f;
    };
    auto alarm = [&](ScriptAlarm& out) {
        // The slot is rounded, so 3.6 means alarm 4, while the player number below is truncated
        // and 3.6 means player 3. Slots 0 to 4 are accepted.
        const int32_t slot = ScriptRound(F(cmd, 0));
        return w && slot >= 0 && slot < 5 && w->GetAlarm(slot, out);
    };
    const int32_t player = ScriptTrunc(F(cmd, 0));
    switch (cmd.id) {
    case 69: return Bool(F(cmd, 0) == F(cmd, 1));
    case 70: return Bool(F(cmd, 0) < F(cmd, 1));
    case 71: return Bool(F(cmd, 0) > F(cmd, 1));
    case 72: return Bool(S(cmd, 0) == S(cmd, 1));
    case 73: return F(cmd, 0) + F(cmd, 1);
    case 74: return F(cmd, 0) - F(cmd, 1);
    case 75: return F(cmd, 0) * F(cmd, 1);
    case 76: return F(cmd, 0) / F(cmd, 1);
    case 77: return Bool(F(cmd, 0) == 0.0f);
    case 79: return unitValue(0);
    case 80: return unitValue(1);
    case 81: return unitValue(2);
    case 82: return unitValue(3);
    case 83: {
        float other[3] = {};
        if (!positionOf(o0, position) || !positionOf(O(cmd, 1), other)) return kFar;
        // The distance is measured in the plane and height is ignored: offsets of 3 and 4 give 5
        // however far apart the heights are.
        return std::sqrt((position[0] - other[0]) * (position[0] - other[0]) +
                         (position[1] - other[1]) * (position[1] - other[1]));
    }
    case 84:
        if (!positionOf(o0, position)) return kFar;
        return std::sqrt((position[0] - F(cmd, 0)) * (position[0] - F(cmd, 0)) +
                         (position[1] - F(cmd, 1)) * (position[1] - F(cmd, 1)));
    case 85: return positionOf(o0, position) ? position[0] : 0.0f;
    case 86: return positionOf(o0, position) ? position[1] : 0.0f;
    case 87:
        if (!positionOf(o0, position)) return 0.0f;
        // The third coordinate is added to the ground height under the object, so it counts as an
        // offset from the ground. Units have a ground height of their own; other objects use the
        // tile height.
        if (IsUnit(o0)) return w->GetUnitGroundHeight(o0, position[0], position[1]) + position[2];
        return w->GetTileHeight(position[0], position[1]) + position[2];
    case 88: return static_cast<float>(G(cmd, 0).GetSize());
    // The null test matters because a group can hold empty members, and Contains would find a null
    // object among them.
    case 92: return Bool(o0 && G(cmd, 0).Contains(o0));
    // As floats, a draw of 4294967295 and the divisor both round to 4294967296, so the upper bound
    // itself is a possible result.
    case 95: return F(cmd, 0) * static_cast<float>(w ? w->NextRandom() : 0u) / 4294967295.0f;
    case 96: {
        const int32_t other = ScriptTrunc(F(cmd, 1));
        if (!w || player < 0 || player > 31 || other < 0 || other > 31) return 0.0f;
        const int32_t relation = w->GetRelation(player, other);
        // Relation 0 gives 1, relation 2 gives -1 and other relations give 0, the same answer as
        // for a player number outside 0 to 31.
        return relation == 0 ? 1.0f : relation == 2 ? -1.0f : 0.0f;
    }
    case 97: {
        if (!IsUnit(o0) || !w) return 0.0f;
        // The unsigned remainder keeps the shift within 0 to 31 for negative numbers too: -1
        // becomes 4294967295, and the remainder is 31.
        const uint32_t bit = 1u << (static_cast<uint32_t>(ScriptTrunc(F(cmd, 0))) % 32u);
        return Bool((w->GetUnitEnemies(o0) & bit) && (w->GetUnitPlayerMask(o0) & bit));
    }
    // A missing object answers 0 here and in case 100, so a script cannot take "not alive" to mean
    // "dead".
    case 99: return Bool(o0 && w && w->GetUnitDead(o0) == 0);
    case 100: return Bool(o0 && w && w->GetUnitDead(o0) == 1);
    case 101: return IsUnit(o0) && w ? static_cast<float>(w->GetUnitPlayer(o0)) : 0.0f;
    case 102: return o0 ? static_cast<float>(o0->GetKey()) : 0.0f;
    case 103: {
        ScriptAlarm a;
        return Bool(alarm(a) && a.raised != 0);
    }
    case 104:
    case 105:
    case 106: return CalcLoop(cmd, locals);
    case 124: return w ? Bool(w->PlayerHasItem(player, ScriptTrunc(F(cmd, 1))) != 0) : 0.0f;
    case 128: return w ? w->GetGameVar(player, S(cmd, 0)) : 0.0f;
    case 139: {
        ScriptAlarm a;
        return alarm(a) ? static_cast<float>(a.time) : 0.0f;
    }
    case 140: {
        ScriptAlarm a;
        return alarm(a) ? a.x : 0.0f;
    }
    case 141: {
        ScriptAlarm a;
        return alarm(a) ? a.y : 0.0f;
    }
    case 143: return IsUnit(o0) && w ? static_cast<float>(w->GetAIClass(o0)) : -1.0f;
    case 144: return IsLever(o0) && w ? static_cast<float>(w->GetLeverState(o0)) : 0.0f;
    case 153: return positionOf(o0, position) ? Bool(w->IsWater(position[0], position[1])) : 0.0f;
    case 162: return w ? Bool(w->IsCameraPlaying() != 0) : 0.0f;
    case 170: return w ? w->GetNightFactor() : 0.0f;
    case 177: return w ? Bool(w->GetDangerState(player) == 2) : 0.0f;
    case 178: return w ? Bool(w->GetDangerState(player) == 0) : 0.0f;
    case 181: return w ? w->GetTimeOfDay() : 0.0f;
    case 187:
        // The point comes first, then the low corner and the high corner, borders included. Case
        // 188 takes the point from an object, so its corners start at parameter 0.
        return Bool(F(cmd, 2) <= F(cmd, 0) && F(cmd, 0) <= F(cmd, 4) && F(cmd, 3) <= F(cmd, 1) &&
                    F(cmd, 1) <= F(cmd, 5));
    case 188:
        if (!positionOf(o0, position)) return 0.0f;
        return Bool(F(cmd, 0) <= position[0] && position[0] <= F(cmd, 2) && F(cmd, 1) <= position[1] &&
                    position[1] <= F(cmd, 3));
    case 189: return w ? w->GetTileHeight(F(cmd, 0), F(cmd, 1)) : 0.0f;
    case 190: return w ? w->GetSurfaceHeight(F(cmd, 0), F(cmd, 1)) : 0.0f;
    case 191:
    case 192: {
        float x = 0.0f, y = 0.0f;
        if (!o0 || !w) return 0.0f;
        // Added in 64 bits so that a large offset cannot overflow; the sum is narrowed only when
        // it is passed on.
        const int64_t tick = static_cast<int64_t>(w->GetTick()) + ScriptRound(F(cmd, 0));
        if (!w->GetFuturePosition(o0, SaturatingInt32(static_cast<double>(tick)), x, y)) return 0.0f;
        return cmd.id == 191 ? x : y;
    }
    case 197: return static_cast<float>(IsInArea(ScriptRound(F(cmd, 0)), F(cmd, 1), F(cmd, 2)));
    case 209: return w && w->HasPlayer(player) ? static_cast<float>(w->CountLivingHeroes(player)) : 0.0f;
    case 225: return w && w->HasPlayer(player) ? static_cast<float>(w->GetLootItemsCount(player)) : 0.0f;
    case 226: return w && w->HasPlayer(player) ? static_cast<float>(w->GetMoney(player)) : 0.0f;
    // A missing object answers 1 here but 0 in case 230, which tests another flag.
    case 227: return o0 ? Bool((o0->GetFlags() & 0x100000u) != 0) : 1.0f;
    case 229: return o0 && w ? Bool(w->IsAnnounced(o0) != 0) : 0.0f;
    case 230: return o0 ? Bool((o0->GetFlags() & 0x800000u) != 0) : 0.0f;
    default: ReportFatalError("Function does not return float at SSCCmd::CalcFunction");
    }
}

namespace {

// The decimal number at the start of a text: blanks, a sign, digits; 0 when
// there are no digits.
int32_t LeadingNumber(const std::string& text) {
    // "42nd" gives 42. The text is parsed in 64 bits first, so a number too long for a key is
    // dealt with by the narrowing and not by the parser.
    return SaturatingInt32(static_cast<double>(std::strtoll(text.c_str(), nullptr, 10)));
}

// Key that function 228 looks up when the world has no leader.
constexpr int32_t kHeroKey = 1000011214;

}  // namespace

// Returns a temporary cell that is not null but may be empty. A failed lookup is at most a
// warning, and the script goes on with the empty cell, so users of the result must allow for no
// object.
CObjectRef* CScript::CalcObject(SSCCmd& cmd, CScriptVars& locals) {
    Prepare(cmd, locals);
    CObjectRef* cell = NewTempObject();
    IScriptWorld* w = m_world;
    auto byKey = [&](int32_t key) { return w ? w->GetObjectByKey(key) : nullptr; };
    switch (cmd.id) {
    case 78: {
        const int32_t key = ScriptTrunc(F(cmd, 0));
        cell->Assign(byKey(key));
        if (cell->IsEmpty()) TraceWarning("Object with ID %d not found in function \"%s\".\n", key, "GetObject");
        break;
    }
    case 133:
        cell->Assign(byKey(MakeNameId(S(cmd, 0))));
        if (cell->IsEmpty())
            TraceWarning("Object with name %s not found in function \"%s\".\n", S(cmd, 0).c_str(), "GetObjectByName");
        break;
    case 171:
        cell->Assign(byKey(LeadingNumber(S(cmd, 0))));
        if (cell->IsEmpty())
            TraceWarning("Object with ID %s not found in function \"%s\".\n", S(cmd, 0).c_str(), "GetObjectByID");
        break;
    case 180: {
        CGameObject* unit = w ? w->GetUnitOfPlayer(ScriptTrunc(F(cmd, 0)), ScriptRound(F(cmd, 1))) : nullptr;
        // A result that is not a unit leaves the cell empty, without the warning that the lookups
        // by key or name give.
        if (IsUnit(unit)) cell->Assign(unit);
        break;
    }
    case 228: {
        CGameObject* leader = w ? w->GetLeader() : nullptr;
        cell->Assign(leader ? leader : byKey(kHeroKey));
        break;
    }
    default: ReportFatalError("Function does not return object at SSCCmd::CalcFunction");
    }
    return cell;
}

// The result goes into a fresh temporary group, so the operands stay unchanged. For a union whose
// first operand is a difference, Prepare computes the difference into its own temporary and puts
// it in slot 0 before the union runs.
CScriptGroup* CScript::CalcGroup(SSCCmd& cmd, CScriptVars& locals) {
    Prepare(cmd, locals);
    CScriptGroup* group = NewTempGroup();
    IScriptWorld* w = m_world;
    switch (cmd.id) {
    case 89: group->Union(G(cmd, 0), G(cmd, 1)); break;
    case 90: group->Difference(G(cmd, 0), G(cmd, 1)); break;
    case 91: group->Intersection(G(cmd, 0), G(cmd, 1)); break;
    case 93:
        if (w && IsUnit(O(cmd, 0)) && w->HasServerPart(O(cmd, 0))) w->CollectSeen(O(cmd, 0), *group);
        break;
    case 94: {
        const CScriptGroup& members = G(cmd, 0);
        // What each member sees is collected into the same group. Without a world the loop does
        // not start and the result is empty.
        for (size_t i = 0; w && i < members.GetSize(); ++i) {
            CGameObject* member = members.GetObject(i);
            if (IsUnit(member) && w->HasServerPart(member)) w->CollectSeen(member, *group);
        }
        break;
    }
    case 98:
        if (w) w->CollectUnitsOfPlayer(F(cmd, 0), *group);
        break;
    case 165:
        if (w && w->HasPlayer(ScriptTrunc(F(cmd, 0)))) w->CollectPlayerSeen(ScriptTrunc(F(cmd, 0)), *group);
        break;
    default: ReportFatalError("Function does not return group at SSCCmd::CalcFunction");
    }
    return group;
}
