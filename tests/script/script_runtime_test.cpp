// The script run time: functions, waiting and flow commands, the holder's
// tick, restart, saves and quest sub-scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cstring>

#include "core/memory_stream.h"
#include "script_fakes.h"
#include "world/game_state_vars.h"
#include "support/fatal_trap.h"

using namespace script_test;

namespace {

// Each test gets a new world and holder, linked in SetUp before anything is compiled. One Process
// call is one tick, so Run followed by a check pins the exact tick on which something happens.
class ScriptRuntime : public ::testing::Test {
protected:
    void SetUp() override { holder.SetWorld(&world); }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) holder.Process();
    }
    // Three living units, keys 1..3, in group g through the world script.
    static constexpr const char* kThreeUnits =
        "AddObject(g, GetObject(1)) AddObject(g, GetObject(2)) AddObject(g, GetObject(3))";

    FakeWorld world;
    CScript holder;
};

// Group e is never filled, so Every gives 1 while Any and Sum give 0. In g, Sum(v, g, 2) adds the
// constant once per unit, 3 * 2 = 6; dead unit 2 makes Any(IsDead) true and Every(IsAlive) false.
TEST_F(ScriptRuntime, LoopFunctionsOverEmptyAndFullGroups) {
    world.Add(1);
    world.Add(2).dead = 1;
    world.Add(3);
    ASSERT_TRUE(Compile(holder,
                        "GlobalVars( g : group, e : group, u : object, v : object, every : float, any : float,"
                        " sum : float, twice : float, found : float, alive : float )\n"
                        "WorldScript( v = GetObject(3)"
                        " every = Every(u, e, IsAlive(u)) any = Any(u, e, IsAlive(u)) sum = Sum(u, e, IsAlive(u)) " +
                            std::string(kThreeUnits) +
                            " twice = Sum(v, g, 2) found = Any(u, g, IsDead(u)) alive = Every(u, g, IsAlive(u)) )\n"));
    Run(1);
    EXPECT_EQ(GlobalFloat(holder, "every"), 1.0f);
    EXPECT_EQ(GlobalFloat(holder, "any"), 0.0f);
    EXPECT_EQ(GlobalFloat(holder, "sum"), 0.0f);
    EXPECT_EQ(GlobalFloat(holder, "twice"), 6.0f);
    EXPECT_EQ(GlobalObject(holder, "v"), world.objects[3].get()) << "a constant condition leaves the variable";
    EXPECT_EQ(GlobalFloat(holder, "found"), 1.0f);
    // u is read after the whole script, so the Every that follows Any must also leave it on key 2,
    // the unit that fails it.
    EXPECT_EQ(GlobalObject(holder, "u"), world.objects[2].get()) << "Any stops on the match";
    EXPECT_EQ(GlobalFloat(holder, "alive"), 0.0f);
}

// The two arguments convert differently: 3.9 is cut down to key 3, while 0.6 becomes slot 1. The
// world has no objects, so u stays empty and each function given it returns a fixed answer:
// distance 1.0e30, looted 1, blocked 0.
TEST_F(ScriptRuntime, ConversionsAndDefaultsOfEmptyCells) {
    ASSERT_TRUE(Compile(holder,
                        "GlobalVars( u : object, alarm : float, far : float, looted : float, blocked : float )\n"
                        "WorldScript( u = GetObject(3.9) alarm = IsAlarm(0.6) far = DistanceUnitUnit(u, u)"
                        " looted = WasLooted(u) blocked = IsUnitBlocked(u) )\n"));
    std::vector<std::string> warnings;
    auto previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    Run(1);
    // The hook refers to the local vector, so it is put back before an ASSERT below can leave the
    // test early.
    SetTraceWarningHook(previous);
    EXPECT_EQ(world.requestedKeys, std::vector<int32_t>{3});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Object with ID 3 not found in function \"GetObject\".\n");
    EXPECT_EQ(world.alarmSlots, std::vector<int32_t>{1});
    EXPECT_EQ(GlobalFloat(holder, "alarm"), 1.0f);
    EXPECT_EQ(GlobalFloat(holder, "far"), 1.0e30f);
    EXPECT_EQ(GlobalFloat(holder, "looted"), 1.0f);
    EXPECT_EQ(GlobalFloat(holder, "blocked"), 0.0f);
}

// Two world scripts wait side by side. Sleep counts from the tick it runs on: Sleep(3) on tick 1
// resumes on tick 4, and the Sleep(2) reached there resumes on tick 6. WaitSegment(5), also
// reached on tick 1, resumes on tick 5 and not on tick 6.
TEST_F(ScriptRuntime, SleepAndWaitSegmentResumeOnTheirTick) {
    ASSERT_TRUE(Compile(holder, "WorldScript( Sleep(3) ConsoleString(\"slept\") Sleep(2) ConsoleString(\"again\") )\n"));
    ASSERT_TRUE(Compile(holder, "WorldScript( WaitSegment(5) ConsoleString(\"segment\") )\n"));
    Run(3);
    EXPECT_TRUE(world.console.empty());
    Run(1);
    EXPECT_EQ(world.console, std::vector<std::string>{"slept"});
    Run(1);
    EXPECT_EQ(world.console, (std::vector<std::string>{"slept", "segment"}));
    Run(1);
    EXPECT_EQ(world.console, (std::vector<std::string>{"slept", "segment", "again"}));
    // After tick 6 the segment cursor, which finished on tick 5, is gone; the one that printed
    // "again" stays listed until tick 7.
    EXPECT_EQ(holder.GetPendingCursors().size(), 1u) << "a cursor that ended goes on its next call";
    Run(1);
    EXPECT_TRUE(holder.GetPendingCursors().empty());
}

// Drives a cursor by hand without ticking the holder, so the holder's own queued cursor cannot
// print a second "x". The call that reaches the end still returns 1; the next one runs nothing and
// returns 0.
TEST_F(ScriptRuntime, FinishedListReportsOneThenZero) {
    ASSERT_TRUE(Compile(holder, "WorldScript( ConsoleString(\"x\") )\n"));
    CScriptCursor cursor;
    cursor.list = holder.GetWorldCommandLists().front().get();
    EXPECT_EQ(cursor.Run(holder), 1);
    EXPECT_EQ(cursor.Run(holder), 0);
    EXPECT_EQ(world.console.size(), 1u);
}

// Once has an empty condition and would add to n on each of the three ticks, so n == 1 shows that
// KillScript ended the instance on its first.
TEST_F(ScriptRuntime, KillScriptOnlyBeforeTheFirstWait) {
    ASSERT_TRUE(Compile(holder,
                        "GlobalVars( n : float )\n"
                        "DeclareScript Once()\nDeclareScript Late()\n"
                        "Script Once( if() then( n = Add(n, 1) KillScript() ) )\n"
                        "Script Late( if() then( Sleep(1) KillScript() ) )\n"
                        "WorldScript( Once() )\n"));
    Run(3);
    EXPECT_EQ(GlobalFloat(holder, "n"), 1.0f);
    EXPECT_TRUE(holder.GetInstances().empty());

    CScript late;
    late.SetWorld(&world);
    ASSERT_TRUE(Compile(late, "DeclareScript Late()\nScript Late( if() then( Sleep(1) KillScript() ) )\n"
                              "WorldScript( Late() )\n"));
    // Sleep(1) parks the commands on the first tick, so KillScript is reached on a later one,
    // after a wait.
    EXPECT_EQ(testing_support::FatalTextOf([&] { late.Process(), late.Process(), late.Process(); }),
              "KillScript command not allowed here");
}

TEST_F(ScriptRuntime, EmptyConditionsFireEveryTick) {
    ASSERT_TRUE(Compile(holder,
                        "GlobalVars( n : float, g : group, seen : float, w : object )\n"
                        "DeclareScript Count( u : object )\n"
                        "Script Count( if() then( n = Add(n, 1) For(w, g)( seen = Add(seen, 1) ) ) )\n"
                        "WorldScript( " + std::string(kThreeUnits) + " Count(GetObject(1)) )\n"));
    // The units can be added after compiling because GetObject looks them up when the world script
    // runs on the first tick.
    world.Add(1);
    world.Add(2);
    world.Add(3);
    Run(4);
    EXPECT_EQ(GlobalFloat(holder, "n"), 4.0f) << "a script started by a world script runs in the same tick";
    EXPECT_EQ(GlobalFloat(holder, "seen"), 12.0f);
    ASSERT_EQ(holder.GetInstances().size(), 1u);
    EXPECT_EQ(holder.GetInstances().front().locals.objectValues[0].Get(), world.objects[1].get());
    EXPECT_EQ(GlobalObject(holder, "w"), world.objects[1].get()) << "For walks from the highest key down";
}

// On the first tick the second script sets n = 2 and the first then overwrites it with 1; in load
// order n would end as 2. m shows the reset: it is 5 again after the restart, where a kept value
// would give 10.
TEST_F(ScriptRuntime, RestartRequeuesWorldScriptsLastFirstAndResetsGlobals) {
    ASSERT_TRUE(Compile(holder, "GlobalVars( n : float, m : float )\nWorldScript( n = 1 m = Add(m, 5) )\n"));
    ASSERT_TRUE(Compile(holder, "WorldScript( n = 2 )\n"));
    Run(1);
    EXPECT_EQ(GlobalFloat(holder, "n"), 1.0f);
    EXPECT_EQ(GlobalFloat(holder, "m"), 5.0f);
    holder.Restart();
    EXPECT_EQ(GlobalFloat(holder, "m"), 0.0f);
    Run(1);
    EXPECT_EQ(GlobalFloat(holder, "n"), 1.0f) << "the last queued world script runs first";
    EXPECT_EQ(GlobalFloat(holder, "m"), 5.0f);
}

// The quest commands produce two sub-scripts, and nothing is logged while the ogre lives. Its
// death sets the objective's variable first; the quest completes and gets its own variable after
// that.
TEST_F(ScriptRuntime, QuestSubScriptsSetObjectiveThenQuest) {
    FakeObject& ogre = world.Add(MakeNameId("ogre"));
    ASSERT_TRUE(Compile(holder, "GlobalVars( ogre : object )\n"
                                "WorldScript( ogre = GetObjectByName(\"ogre\") QStart(\"Q\") QObjKillUnit(\"ogre\")"
                                " QFinish() )\n"));
    Run(3);
    EXPECT_GE(holder.FindScript("!1!Su0"), 0);
    EXPECT_GE(holder.FindScript("!1!Su1"), 0);
    EXPECT_TRUE(world.log.empty());
    ogre.dead = 1;
    Run(3);
    EXPECT_EQ(world.log, (std::vector<std::string>{"GSSetVar 0 q.Q.Q.1 2.000000", "QuestComplete 0 Q",
                                                   "GSSetVar 0 q.Q.Q 2.000000"}));
    EXPECT_TRUE(holder.GetInstances().empty());
}

TEST(QuestExpression, ObjectiveTextsStayOneExpression) {
    struct Case {
        const char* text;
        bool expression;
    };
    // A parenthesis inside quotes does not count, so a)b passes. Refused are a parenthesis that
    // closes more than was opened, one left open, an open quote, a line break, a comment and a
    // directive.
    const Case cases[] = {
        {"ogre", true},
        {"GetObjectByName(\"ogre\")", true},
        {"GetObjectByName(\"a)b\")", true},
        {"ogre) ) GlobalVars( x : float", false},
        {"GetObjectByName(\"ogre\"", false},
        {"\"open", false},
        {"a\nb", false},
        {"a // b", false},
        {"#define a b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsQuestExpression(c.text), c.expression) << c.text;
}

// Sleep(4) starts on tick 1 and ends on tick 5. The save is taken after tick 2, so the restored
// holder stays silent for ticks 3 and 4 and wakes on its third Process call. It compiles nothing
// itself: script, globals and cursor come from the stream.
TEST_F(ScriptRuntime, SavedCursorResumesItsSleep) {
    ASSERT_TRUE(Compile(holder, "GlobalVars( n : float )\nWorldScript( n = 7 Sleep(4) ConsoleString(\"woke\") )\n"));
    Run(2);
    CMemoryStream stream;
    holder.WriteState(stream);
    stream.Seek(0);

    CScript restored;
    restored.SetWorld(&world);
    ASSERT_TRUE(restored.ReadState(stream, 116));
    EXPECT_EQ(GlobalFloat(restored, "n"), 7.0f);
    restored.Process();
    restored.Process();
    EXPECT_TRUE(world.console.empty());
    restored.Process();
    EXPECT_EQ(world.console, std::vector<std::string>{"woke"});
}

TEST_F(ScriptRuntime, DamagedSaveBlocksAreRefused) {
    ASSERT_TRUE(Compile(holder, "GlobalVars( g : group )\nWorldScript( Sleep(4) )\n"));
    Run(1);
    CMemoryStream full;
    holder.WriteState(full);
    // The cuts range from no data at all to a block that lacks only its last byte; each must fail
    // and leave the holder disabled.
    for (int32_t cut : {0, 3, 100, full.GetSize() / 2, full.GetSize() - 1}) {
        CMemoryStream part;
        part.Write(full.GetData(), cut);
        part.Seek(0);
        CScript restored;
        EXPECT_FALSE(restored.ReadState(part, 116)) << cut;
        EXPECT_EQ(restored.IsEnabled(), 0);
    }
}

// The nested loops would make 600 * 600 = 360000 passes, more than the budget allows in one tick.
TEST_F(ScriptRuntime, TickWithTooManyCommandsIsCutOff) {
    for (int32_t key = 1; key <= 600; ++key) world.Add(key);
    ASSERT_TRUE(Compile(holder,
                        "GlobalVars( u : object, v : object, n : float )\n"
                        "WorldScript( For(u, GetPlayerUnits(0))( For(v, GetPlayerUnits(0))( n = Add(n, 1) ) )"
                        " ConsoleString(\"after\") )\n"));
    std::vector<std::string> warnings;
    auto previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    Run(1);
    EXPECT_LT(GlobalFloat(holder, "n"), static_cast<float>(CScript::kCommandBudget));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cut off"), std::string::npos);
    EXPECT_EQ(world.console.size(), 1u) << "the message, and the command after the loop waits";
    Run(1);
    SetTraceWarningHook(previous);
    EXPECT_EQ(world.console.back(), "after");
}

// Every instance fires on each tick and starts one more, so the count at least doubles per tick:
// without the cap, 16 ticks would give 2^15 = 32768 or more.
TEST_F(ScriptRuntime, SelfStartingScriptsAreCapped) {
    ASSERT_TRUE(Compile(holder, "DeclareScript Spin()\nScript Spin( if() then( Spin() ) )\n"));
    ASSERT_TRUE(Compile(holder, "WorldScript( Spin() )\n"));
    std::vector<std::string> warnings;
    auto previous = SetTraceWarningHook([&](const std::string& text) { warnings.push_back(text); });
    Run(16);
    SetTraceWarningHook(previous);
    EXPECT_EQ(holder.GetInstances().size(), CScript::kMaxRunning);
    EXPECT_FALSE(warnings.empty());
}

TEST_F(ScriptRuntime, WrongArgumentCountOfACallIsFatal) {
    ASSERT_TRUE(Compile(holder, "DeclareScript S( a : float )\nWorldScript( S(1) )\n"));
    // The compiler accepted S(1), so the extra float is pushed into the compiled call itself; that
    // is how the mismatch gets as far as the count check made when the call runs.
    SSCCmd& call = holder.GetWorldCommandLists().front()->commands.front();
    call.floats.push_back(2.0f);
    EXPECT_EQ(testing_support::FatalTextOf([&] { holder.Process(); }), "Wrong number of script S float parameters");
}

}  // namespace
