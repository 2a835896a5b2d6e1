// The holder at run time: the per-tick step, instances and their conditions,
// pending cursors, restart, dead objects, the zone-save block and the quest
// sub-scripts.
#include <cstdio>

#include "core/errors.h"
#include "core/stream.h"
#include "script/script.h"
#include "script/script_args.h"

using namespace script_args;

// Runs the list at once up to its first wait, inside the caller's tick. The cursor works on a copy
// of the instance's locals, so what the commands store there stays with the cursor and is not seen
// by the instance's later conditions.
void CScript::StartCommands(SSCCmdList* list, CScriptInstance& instance) {
    CScriptCursor cursor;
    cursor.list = list;
    cursor.killed = &instance.killed;
    cursor.locals = instance.locals;
    if (cursor.Run(*this) == 1) {
        // The commands before the first wait have already taken effect at this point. A full queue
        // loses just the part behind the wait.
        if (m_pendingCursors.size() >= kMaxRunning) {
            TraceWarning("Script %s: %zu commands already wait; the rest of its section is dropped\n",
                         instance.name.c_str(), m_pendingCursors.size());
            return;
        }
        cursor.killed = nullptr;
        // Process has gone through the queue before it reaches the instances, so a cursor added
        // from there first resumes on the next tick. Going to the front, it then runs ahead of
        // older ones.
        m_pendingCursors.push_front(std::move(cursor));
    }
}

// One tick: waiting cursors go first, then the sections of the instances, then dead objects leave
// the globals and the effects advance. With m_enabled at 0 the whole step is skipped, effects
// included, and waiting cursors stay where they are.
void CScript::Process() {
    if (!m_enabled) return;
    // Refilled once per call, not per instance, so the instances share what is left of it. Budget
    // unused in one tick does not carry over to the next.
    m_budget = kCommandBudget;
    m_cutOffReported = false;
    for (auto it = m_pendingCursors.begin(); it != m_pendingCursors.end();) {
        // Run still returns 1 in the call that reaches the end of the list, so a finished cursor
        // stays queued for one more tick and is erased when Run then returns 0.
        if (it->Run(*this) == 0) it = m_pendingCursors.erase(it);
        else ++it;
    }
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        CScriptInstance& instance = *it;
        instance.locals.DropDeadObjects();
        // The kill flag is tested before each section, so a section that kills its script still
        // finishes its own run up to the first wait, but the sections behind it no longer start.
        for (size_t s = 0; s < instance.sections.size() && !instance.killed; ++s) {
            // Leaves the section loop only, so the kill check below still runs for this instance.
            // The position is not remembered: the next tick begins again at section 0.
            if (m_budget <= 0) break;
            // A copy of the two list pointers, so they stay usable even if running the commands
            // changes the section vector.
            const CScriptSection section = instance.sections[s];
            bool holds = true;
            // The conditions are joined by "and": the first one that yields 0 ends the test, and
            // those after it are not evaluated. A section with no conditions holds on every tick
            // it is reached, until the script is killed.
            if (section.conditions) {
                for (SSCCmd& condition : section.conditions->commands) {
                    const float value = CalcFloat(condition, instance.locals);
                    ReleaseTemporaries();
                    if (value == 0.0f) {
                        holds = false;
                        break;
                    }
                }
            }
            if (holds && section.commands) StartCommands(section.commands, instance);
        }
        if (instance.killed) {
            // Must come before the erase: the flag lives inside the instance, and a cursor still
            // pointing at it would be left with a dangling pointer.
            ForgetKillFlag(&instance.killed);
            it = m_instances.erase(it);
        } else {
            ++it;
        }
    }
    for (CObjectRef& cell : m_globals.objectValues) cell.DropIfDead();
    for (CScriptGroup& group : m_globals.groupValues) group.DropDead();
    UpdateEffects();
    ReleaseTemporaries();
}

// Compares addresses only. A cursor that loses its flag this way stays in the queue and goes on
// with its remaining commands.
void CScript::ForgetKillFlag(const int32_t* killed) {
    for (CScriptCursor& cursor : m_pendingCursors) {
        if (cursor.killed == killed) cursor.killed = nullptr;
    }
}

// Goes back to the state before the first tick but keeps the declarations and compiled lists. The
// globals are reset before the world lists are queued, so the start commands find fresh values.
// They are queued here and left for a later tick to run.
void CScript::Restart() {
    m_instances.clear();
    m_pendingCursors.clear();
    m_loopDepth = 0;
    ReleaseTemporaries();
    ClearEffects();
    m_globals.ResetValues();
    for (const auto& list : m_worldLists) QueueCommands(list.get());
}

// Also reaches the locals held by waiting cursors, which are copies separate from those of the
// instances and could hold a dead object of their own.
void CScript::DropDeadObjects() {
    for (CScriptCursor& cursor : m_pendingCursors) cursor.locals.DropDeadObjects();
    for (CScriptInstance& instance : m_instances) instance.locals.DropDeadObjects();
    m_globals.DropDeadObjects();
    ReleaseTemporaries();
}

// --- Zone-save block -------------------------------------------------------------

namespace {

constexpr int32_t kMaxText = 65535;
// First block version that carries the areas; in older ones the block ends at the compile counter.
constexpr int32_t kAreasVersion = 87;

void WriteKey(CStream& stream, const CObjectRef& ref) { stream.WriteInt32(ref.IsEmpty() ? -1 : ref.Get()->GetKey()); }

// The key is read before anything is decided, so the stream position stays right even without a
// world. A failed read leads to an empty reference instead of a lookup with a meaningless key.
void ReadEffectKey(CStream& stream, IScriptWorld* world, CObjectRef& ref) {
    const int32_t key = stream.ReadInt32();
    ref.Assign(key == -1 || !world || !stream.IsGood() ? nullptr : world->GetEffectByKey(key));
}

void WriteSteps(CStream& stream, const float (&step)[3]) {
    for (float value : step) stream.WriteFloat(value);
}

void ReadSteps(CStream& stream, float (&step)[3]) {
    for (float& value : step) value = stream.ReadFloat();
}

// Checks a count before anything is sized by it. With 20 bytes left and 8 bytes per element at
// most 20 / 8 = 2 elements are accepted; a count of 3, or a negative one, fails.
bool ReadCount(CStream& stream, int32_t elementBytes, int32_t& count) {
    count = stream.ReadInt32();
    return stream.IsGood() && count >= 0 && count <= stream.GetRemaining() / elementBytes;
}

// Serves declarations and running instances alike. Sections are stored as list ids, with -1 for a
// missing list, because pointers mean nothing in a later session.
void WriteInstance(CStream& stream, const CScriptInstance& instance) {
    stream.WriteInt32(instance.killed);
    stream.WriteSz(instance.name);
    stream.WriteSz(instance.signature);
    stream.WriteInt32(static_cast<int32_t>(instance.sections.size()));
    for (const CScriptSection& section : instance.sections) {
        stream.WriteInt32(section.conditions ? section.conditions->id : -1);
        stream.WriteInt32(section.commands ? section.commands->id : -1);
    }
    instance.locals.Write(stream);
}

}  // namespace

// The order of the fields is the format: ReadState reads them back in the same sequence, so a
// change here needs the same change there, and a version check if older blocks must still load.
void CScript::WriteState(CStream& stream) const {
    // ReadState refuses any other light count, so this number and the size of m_lights have to
    // agree.
    stream.WriteInt32(256);
    for (const ScriptPointLight& light : m_lights) {
        WriteKey(stream, light.light);
        stream.WriteInt32(light.id);
        stream.WriteInt32(light.removeWhenDone);
        stream.WriteInt32(light.moving);
        stream.WriteInt32(light.ticksLeft);
        WriteSteps(stream, light.step);
    }
    stream.WriteInt32(static_cast<int32_t>(m_particles.size()));
    for (const ScriptParticleSource& source : m_particles) {
        WriteKey(stream, source.effect);
        stream.WriteInt32(source.id);
        stream.WriteInt32(source.removeWhenDone);
        stream.WriteInt32(source.moving);
        stream.WriteInt32(source.ticksLeft);
        WriteSteps(stream, source.step);
        stream.WriteInt32(source.lifetime);
    }
    stream.WriteInt32(static_cast<int32_t>(m_sounds.size()));
    for (const ScriptSoundSource& source : m_sounds) {
        WriteKey(stream, source.effect);
        stream.WriteInt32(source.id);
        stream.WriteSz(source.name);
        WriteSteps(stream, source.position);
        stream.WriteFloat(source.values[0]);
        stream.WriteFloat(source.values[1]);
        stream.WriteInt32(source.randomized);
        stream.WriteFloat(source.radius);
        stream.WriteInt32(source.minimumTicks);
        stream.WriteInt32(source.maximumTicks);
        stream.WriteInt32(source.countdown);
    }
    stream.WriteInt32(static_cast<int32_t>(m_lightnings.size()));
    for (const ScriptLightning& lightning : m_lightnings) {
        WriteKey(stream, lightning.effect);
        stream.WriteInt32(lightning.id);
    }
    stream.WriteInt32(m_firstAutoId);
    stream.WriteInt32(m_secondAutoId);
    // The lists go ahead of the declarations, instances and cursors, since those refer to them by
    // id and ReadState resolves the ids as it meets them.
    WriteCommandLists(stream);
    stream.WriteInt32(static_cast<int32_t>(m_declarations.size()));
    for (const CScriptInstance& declaration : m_declarations) WriteInstance(stream, declaration);
    m_globals.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(m_instances.size()));
    for (const CScriptInstance& instance : m_instances) WriteInstance(stream, instance);
    stream.WriteInt32(static_cast<int32_t>(m_pendingCursors.size()));
    for (const CScriptCursor& cursor : m_pendingCursors) {
        stream.WriteInt32(cursor.list ? cursor.list->id : -1);
        stream.WriteInt32(cursor.index);
        stream.WriteInt32(cursor.ticks);
        stream.WriteInt32(cursor.sleepStart);
        // The flag pointer is stored as the position of its instance: a cursor tied to the third
        // instance gets 2, one without an owner gets -1.
        int32_t owner = -1, position = 0;
        for (const CScriptInstance& instance : m_instances) {
            if (cursor.killed == &instance.killed) owner = position;
            ++position;
        }
        stream.WriteInt32(owner);
        cursor.locals.Write(stream);
    }
    stream.WriteInt32(m_enabled);
    stream.WriteInt32(m_compileCounter);
    stream.WriteInt32(static_cast<int32_t>(m_areas.size()));
    for (const CScriptArea& area : m_areas) {
        stream.WriteInt32(area.id);
        stream.WriteInt32(static_cast<int32_t>(area.shapes.size()));
        for (const ScriptAreaShape& shape : area.shapes) {
            stream.WriteUInt8(shape.kind);
            stream.WriteUInt8(0);
            stream.WriteUInt16(0);
            for (float value : shape.values) stream.WriteFloat(value);
        }
    }
}

// Appends to most containers instead of replacing their contents, so the holder should be empty on
// entry. A failure at any point clears the whole holder and returns false, so no half-loaded state
// remains.
bool CScript::ReadState(CStream& stream, int32_t version) {
    auto fail = [this] {
        Clear();
        return false;
    };
    // Resolves list ids through FindCommandList, so it can be used only after ReadCommandLists has
    // run.
    auto readInstance = [&](CScriptInstance& instance) {
        instance.killed = stream.ReadInt32();
        if (!stream.ReadSz(instance.name, kMaxText) || !stream.ReadSz(instance.signature, kMaxText)) return false;
        int32_t sections = 0;
        if (!ReadCount(stream, 8, sections)) return false;
        instance.sections.resize(static_cast<size_t>(sections));
        for (CScriptSection& section : instance.sections) {
            section.conditions = FindCommandList(stream.ReadInt32());
            section.commands = FindCommandList(stream.ReadInt32());
        }
        return instance.locals.Read(stream, m_world);
    };
    int32_t count = stream.ReadInt32();
    if (!stream.IsGood() || count != 256) return fail();
    // The loop itself checks nothing; a stream that breaks inside it is caught by the next
    // ReadCount.
    for (ScriptPointLight& light : m_lights) {
        ReadEffectKey(stream, m_world, light.light);
        light.id = stream.ReadInt32();
        light.removeWhenDone = stream.ReadInt32();
        light.moving = stream.ReadInt32();
        light.ticksLeft = stream.ReadInt32();
        ReadSteps(stream, light.step);
    }
    if (!ReadCount(stream, 40, count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        ScriptParticleSource& source = m_particles.emplace_back();
        ReadEffectKey(stream, m_world, source.effect);
        source.id = stream.ReadInt32();
        source.removeWhenDone = stream.ReadInt32();
        source.moving = stream.ReadInt32();
        source.ticksLeft = stream.ReadInt32();
        ReadSteps(stream, source.step);
        source.lifetime = stream.ReadInt32();
    }
    if (!ReadCount(stream, 49, count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        ScriptSoundSource& source = m_sounds.emplace_back();
        ReadEffectKey(stream, m_world, source.effect);
        source.id = stream.ReadInt32();
        if (!stream.ReadSz(source.name, 255)) return fail();
        ReadSteps(stream, source.position);
        source.values[0] = stream.ReadFloat();
        source.values[1] = stream.ReadFloat();
        source.randomized = stream.ReadInt32();
        source.radius = stream.ReadFloat();
        source.minimumTicks = stream.ReadInt32();
        source.maximumTicks = stream.ReadInt32();
        source.countdown = stream.ReadInt32();
    }
    if (!ReadCount(stream, 8, count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        ScriptLightning& lightning = m_lightnings.emplace_back();
        ReadEffectKey(stream, m_world, lightning.effect);
        lightning.id = stream.ReadInt32();
    }
    m_firstAutoId = stream.ReadInt32();
    m_secondAutoId = stream.ReadInt32();
    if (!stream.IsGood() || !ReadCommandLists(stream)) return fail();
    if (!ReadCount(stream, 17, count)) return fail();
    m_declarations.resize(static_cast<size_t>(count));
    for (CScriptInstance& declaration : m_declarations) {
        if (!readInstance(declaration)) return fail();
    }
    if (!m_globals.Read(stream, m_world)) return fail();
    if (!ReadCount(stream, 17, count)) return fail();
    // Turns a saved position back into an instance for the cursors below. It keeps addresses while
    // m_instances grows, so that container must not move its elements.
    std::vector<CScriptInstance*> instances;
    for (int32_t i = 0; i < count; ++i) {
        CScriptInstance& instance = m_instances.emplace_back();
        if (!readInstance(instance)) return fail();
        instances.push_back(&instance);
    }
    if (!ReadCount(stream, 36, count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        CScriptCursor& cursor = m_pendingCursors.emplace_back();
        cursor.list = FindCommandList(stream.ReadInt32());
        cursor.index = stream.ReadInt32();
        cursor.ticks = stream.ReadInt32();
        cursor.sleepStart = stream.ReadInt32();
        const int32_t owner = stream.ReadInt32();
        // An owner of -1 or one beyond the loaded instances leaves the cursor without a kill flag;
        // it is not treated as a failure.
        if (owner >= 0 && static_cast<size_t>(owner) < instances.size()) cursor.killed = &instances[owner]->killed;
        if (!cursor.locals.Read(stream, m_world)) return fail();
    }
    m_enabled = stream.ReadInt32();
    m_compileCounter = stream.ReadInt32();
    // Checked before the version test, because for an older block this is the last check of the
    // stream.
    if (!stream.IsGood()) return fail();
    if (version < kAreasVersion) return true;
    if (!ReadCount(stream, 8, count)) return fail();
    for (int32_t i = 0; i < count; ++i) {
        CScriptArea& area = m_areas.emplace_back();
        area.id = stream.ReadInt32();
        int32_t shapes = 0;
        if (!ReadCount(stream, 20, shapes)) return fail();
        area.shapes.resize(static_cast<size_t>(shapes));
        for (ScriptAreaShape& shape : area.shapes) {
            shape.kind = stream.ReadUInt8();
            stream.ReadUInt8();
            stream.ReadUInt16();
            for (float& value : shape.values) value = stream.ReadFloat();
        }
    }
    return stream.IsGood() ? true : fail();
}

// --- Quest sub-scripts --------------------------------------------------------------

ScriptQuestDescription& GetScriptQuestDescription() {
    // One description for the whole process, shared by every holder. It is filled command by
    // command and so keeps its contents between calls of ExecuteQuestCommand.
    static ScriptQuestDescription quest;
    return quest;
}

namespace {

std::string Format(const char* format, ...) DM_PRINTF_FORMAT(1, 2);
// Measures first, then writes. The first pass uses up its argument list, hence the copy. "Su%zu"
// with 3 measures 3 characters; the second pass is given 4 so that the closing NUL lands on the
// string's own terminator. A format error gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The text of an objective is inserted as it stands, without quotes, so it has to be a script
// expression itself. Numbers are printed with %f, so 5 becomes 5.000000. A kind not listed gives
// an empty condition, which would hold at once; ExecuteQuestCommand stores just kinds 215 to 221.
std::string ObjectiveCondition(const QuestObjective& objective) {
    const char* t = objective.text.c_str();
    const double v = objective.value;
    switch (objective.kind) {
    case 215: return Format("any( i, Heroes, IsInArea( %f, GetX(i), GetY(i) ) )", v);
    case 216: return Format("any( i, Heroes, IsLess( DistanceUnitUnit( i, %s ), 7 ) )", t);
    case 217: return Format("IsUnitVisible( %s )", t);
    case 218: return Format("Not( IsAlive( %s ) )", t);
    case 219: return Format("Not( any( i, %s, IsAlive(i) ) )", t);
    case 220: return Format("IsEqual( GetLeverState(%s), %f )", t, v);
    case 221: return Format("HaveItem( 0, %f )", v);
    default: return std::string();
    }
}

}  // namespace

// Tests brackets, quotes and comment markers without parsing the text. "a) b(" has as many opening
// as closing brackets but is refused at its ")", where the depth falls to -1. Empty text passes,
// which objectives 215 and 221 rely on because they carry a number and no text.
bool IsQuestExpression(std::string_view text) {
    int32_t depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Brackets inside quotes do not count. A line break is refused even here, since the
        // tokeniser ends a run at a newline whether or not a quote is open.
        if (quoted) {
            if (c == '\n' || c == '\r') return false;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')' && --depth < 0) return false;
        else if (c == '#' || c == '\n' || c == '\r' || c == '\0') return false;
        else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) return false;
    }
    return depth == 0 && !quoted;
}

// Builds a chain of n + 1 scripts for n objectives. Each objective script waits for its condition,
// kills itself, starts the next and marks its own variable 2 and the following one 1. For a quest
// Q with two objectives, Su0 sets q.Q.Q.1 to 2 and q.Q.Q.2 to 1, Su1 sets q.Q.Q.2 to 2, and Su2
// completes the quest. With no objectives, Su0 is the completing script.
std::string BuildQuestScript(const ScriptQuestDescription& quest) {
    const size_t n = quest.objectives.size();
    const char* q = quest.name.c_str();
    std::string text;
    // Declared up front because the body of each script calls the next one, whose own body comes
    // later in the text.
    for (size_t i = 0; i <= n; ++i) text += Format("DeclareScript Su%zu()\n", i);
    for (size_t j = 0; j < n; ++j) {
        text += Format("Script Su%zu(if(\n", j);
        text += ObjectiveCondition(quest.objectives[j]);
        text += Format("\n)then(\nKillScript()\nSu%zu()\nGSSetVar(0,\"q.%s.%s.%zu\",2)\n", j + 1, q, q, j + 1);
        // Both branches close the command list and then the script. The last objective has no
        // successor, so it sets no further variable to 1.
        if (j + 1 == n) text += ")\n)\n";
        else text += Format("GSSetVar(0,\"q.%s.%s.%zu\",1)\n)\n)\n", q, q, j + 2);
    }
    // The empty condition list holds the first time the script is reached, so the quest completes
    // without a further test.
    text += Format("Script Su%zu(if()then(KillScript()\nQuestComplete(0,\"%s\")\nGSSetVar(0,\"q.%s.%s\", 2)\n)\n)\n", n,
                   q, q, q);
    text += "WorldScript( Su0() )\n";
    return text;
}

// Collects a quest over several commands: 213 opens it, 215 to 221 add objectives, 214 compiles
// and loads the result. True means that the command belongs to this group, not that it succeeded;
// other ids return false.
bool CScript::ExecuteQuestCommand(SSCCmd& cmd) {
    ScriptQuestDescription& quest = GetScriptQuestDescription();
    // One quest has at most this many objectives; more are ignored.
    constexpr size_t kMaxObjectives = 256;
    auto append = [&](std::string text, float value) {
        // The text goes into a condition of the quest's script: it must stay
        // one expression there, or it could add items to the holder while its
        // commands run.
        if (!IsQuestExpression(text)) {
            TraceWarning("Quest objective \"%s\" is not an expression; ignored\n", text.c_str());
            return;
        }
        // The command id is kept as the objective's kind, so the case numbers here and in
        // ObjectiveCondition must stay the same.
        if (quest.objectives.size() < kMaxObjectives) quest.objectives.push_back({cmd.id, std::move(text), value});
    };
    switch (cmd.id) {
    case 213:
        // Command 214 empties just the name, so this is where the objectives of an earlier quest
        // go away.
        quest.objectives.clear();
        quest.name = S(cmd, 0);
        return true;
    case 215: append(std::string(), F(cmd, 0)); return true;
    case 216:
    case 217:
    case 218:
    case 219: append(S(cmd, 0), 0.0f); return true;
    case 220: append(S(cmd, 0), F(cmd, 0)); return true;
    case 221: append(std::string(), F(cmd, 0)); return true;
    case 214: {
        std::string text = BuildQuestScript(quest);
        // A result of 0 is a failed compile. It is only traced, and the command still counts as
        // handled, so the script that issued it carries on.
        if (LoadSource(text, 1) == 0) {
            TraceWarning("Quest %s does not compile: %s (line %d)\n", quest.name.c_str(), m_errorText.c_str(),
                         static_cast<int>(m_errorLine));
        }
        quest.name.clear();
        return true;
    }
    default: return false;
    }
}
