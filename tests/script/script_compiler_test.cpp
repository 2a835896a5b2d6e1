/*
 * Feeds small script texts to CScript and checks what each compile leaves: either an error code,
 * message and line, or command lists with their ids, argument slots, variable bindings and nested
 * calls. A holder keeps its declarations, globals and lists from one compile to the next until
 * Clear, so tests that compile several texts depend on their order. The count of successful
 * compiles decides how names declared later are prefixed. The last test compiles the scripts of
 * the demo's zones.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "script/script.h"

namespace {

// The text is taken by value because LoadSource rewrites what it is given, which also lets tests
// pass literals. With run at 1 the text's world script is queued to start, with 0 it is only
// compiled.
int32_t Compile(CScript& holder, std::string text, int32_t run = 1) {
    return holder.LoadSource(text, run);
}

struct ErrorCase {
    const char* text;
    int32_t code;
    const char* message;
    int32_t line;
};

// Every compile error of the language with its code, text and line.
const ErrorCase kErrorCases[] = {
    {"WorldScript(\nSleep(1)", 1, "Unexpected end of file", 2},
    {"GlobalVars( a\n:", 1, "Unexpected end of file", 2},
    {"x\n/*c*/\ny", 1, "End of file before '*/'", 4},
    {"WorldScript\nSleep", 2, "Wrong lexeme Sleep", 2},
    {"Script s\nx", 2, "Wrong lexeme x", 2},
    {"DeclareScript s x", 2, "Wrong lexeme x", 1},
    {"GlobalVars\n)", 2, "Wrong lexeme )", 2},
    {"GlobalVars( a\nfloat )", 2, "Wrong lexeme float", 2},
    {"GlobalVars( a : float )\nWorldScript( a\n5 )", 2, "Wrong lexeme 5", 3},
    {"GlobalVars( u : object, g : group )\nWorldScript( For( u, g )\nSleep(1) )", 2, "Wrong lexeme Sleep", 3},
    {"GlobalVars( u : object, g : group )\nWorldScript( ForIf( u, g, 1 ) )", 2, "Wrong lexeme )", 2},
    {"\nSleep(1)", 3, "Unexpected 'Sleep'", 2},
    {")", 3, "Unexpected ')'", 1},
    {"WorldScript(\nfoo )", 3, "Unexpected token 'foo'", 2},
    {"WorldScript( IsEqual(1, 2) )", 3, "Unexpected token 'IsEqual'", 1},
    {"WorldScript( 5 )", 3, "Unexpected token '5'", 1},
    {"WorldScript( KillScript\n)", 4, "Expected '('", 2},
    {"WorldScript(\nKillScript", 4, "Expected '('", 2},
    {"WorldScript( WaitSegment( 1.5.2 ) )", 4, "Expected ','", 1},
    {"Script s()( if\nx", 4, "If section, ( expected", 2},
    {"Script s()( if()\nx", 4, "then expected after if", 2},
    {"Script s()( if() then\nx", 4, "Expected ( after then", 2},
    {"GlobalVars( a : float\nb : float )", 4, "Expected , or ) after variable", 2},
    {"WorldScript( Sleep(\n) )", 5, "Not enough parameters", 2},
    {"WorldScript( MoveToPoint( GetLeader(), 1 ) )", 5, "Not enough parameters", 1},
    {"WorldScript( Sleep( 1,\n2 ) )", 6, "Too much parameters", 2},
    {"WorldScript( Sleep( 1, ) )", 6, "Too much parameters", 1},
    {"WorldScript( Sleep(\n\"x\" ) )", 7, "Parameter of type float expected", 2},
    {"WorldScript( ConsoleString( 5 ) )", 7, "Parameter of type string expected", 1},
    {"WorldScript( ConsoleString( \"a\tb\" ) )", 7, "Parameter of type string expected", 1},
    {"WorldScript( KillUnit( 5 ) )", 7, "Parameter of type object expected", 1},
    {"WorldScript( KillUnit( GetX(GetLeader()) ) )", 7, "Parameter of type object expected", 1},
    {"WorldScript( AddObject( 5, GetLeader() ) )", 7, "Parameter of type group expected", 1},
    {"WorldScript( Sleep( Add( 1, x ) ) )", 7, "Parameter of type float expected", 1},
    {"Script s( u : object )( if() then( For( i, GetPlayerUnits(0) )( KillUnit(u) ) ) )", 8,
     "Only global variables are allowed to be loop counters", 1},
    {"GlobalVars( i : object )\nScript s( u : object )( if() then( For( i, GetPlayerUnits(0) )(\nKillUnit(u) ) ) )", 7,
     "Parameter of type object expected", 3},
    {"GlobalVars( n : float )\nScript s()( if(\nAny( n, GetPlayerUnits(0), 1 ) ) then() )", 8,
     "Only global variables are allowed to be loop counters", 3},
    {"Script s()( if(\nSleep(1) ) then() )", 9, "Function returning float expected", 2},
    {"Script s()( if( GetLeader() ) then() )", 9, "Function returning float expected", 1},
    {"Script s()( if( 1 ) then() )", 9, "Function returning float expected", 1},
    {"Script s()(\nx", 10, "expected if section", 2},
    {"Script s()(\n)", 11, "In script s should be at least one condtion", 2},
    {"GlobalVars( a :\nFloat )", 12, "Unknown parameter type", 2},
    {"GlobalVars( a : float, b : string,\na : float )", 13, "Duplicate variable name a", 2},
    {"WorldScript()\nWorldScript()", 14, "Only one WorldScript() per file allowed", 2},
    {"DeclareScript s()\nDeclareScript s()", 15, "Duplicate script s", 2},
    {"Script s()( if() then() )\nScript s()( if() then() )", 16, "Multiple declaration of script s", 2},
};

TEST(ScriptCompiler, ReportsEveryErrorWithItsCodeTextAndLine) {
    for (const ErrorCase& c : kErrorCases) {
        // Each case gets a new holder, since a failed compile keeps its declarations and could
        // turn the next case's error into a duplicate name.
        CScript holder;
        EXPECT_EQ(Compile(holder, c.text), 0) << c.text;
        EXPECT_EQ(holder.GetErrorCode(), c.code) << c.text;
        EXPECT_EQ(holder.GetErrorText(), c.message) << c.text;
        EXPECT_EQ(holder.GetErrorLine(), c.line) << c.text;
        EXPECT_EQ(holder.IsEnabled(), 0);
        EXPECT_EQ(holder.GetCompileCounter(), 0);
    }
}

TEST(ScriptCompiler, UnreadableFileFailsOnLineZero) {
    CScript holder;
    const std::string path = (testing_support::TestTempDir() / "dm_no_such_script.scr").string();
    EXPECT_EQ(holder.LoadFile(path), 0);
    EXPECT_EQ(holder.GetErrorCode(), 17);
    EXPECT_EQ(holder.GetErrorText(), "Unable to read file \"" + path + "\"");
    EXPECT_EQ(holder.GetErrorLine(), 0);
}

TEST(ScriptCompiler, FileWithCrLfLinesCompiles) {
    const auto path = testing_support::TestTempDir() / "dm_script_crlf.scr";
    ASSERT_TRUE(platform::WriteWholeFile(
        path, std::string("#define WHO Bob\r\nWorldScript(\r\n ConsoleString(\"WHO is here\")\r\n)\r\n")));
    CScript holder;
    EXPECT_EQ(holder.LoadFile(path), 1) << holder.GetErrorText();
    EXPECT_EQ(holder.GetErrorText(), "No errors found");
    EXPECT_EQ(holder.GetErrorCode(), 0);
    ASSERT_EQ(holder.GetWorldCommandLists().size(), 1u);
    // A carriage return left in the replacement would cut the string in two.
    EXPECT_EQ(holder.GetWorldCommandLists()[0]->commands[0].strings[0], "Bob is here");
    std::filesystem::remove(path);
}

TEST(ScriptCompiler, EmptyOrCommentOnlyTextCompilesAndEnables) {
    CScript holder;
    // Before the first compile there is no result yet, and the text says so. It differs from the
    // message of a success.
    EXPECT_EQ(holder.GetErrorText(), "Unknown error");
    EXPECT_EQ(Compile(holder, ""), 1);
    EXPECT_EQ(Compile(holder, "// nothing\n/* at\nall */  \n"), 1);
    EXPECT_EQ(holder.GetErrorText(), "No errors found");
    EXPECT_EQ(holder.GetErrorLine(), 0);
    EXPECT_EQ(holder.IsEnabled(), 1);
    // A text without any declaration counts as a successful compile, so both calls above raise the
    // counter. Names declared afterwards would carry a prefix.
    EXPECT_EQ(holder.GetCompileCounter(), 2);
    EXPECT_TRUE(holder.GetDeclarations().empty());
    EXPECT_TRUE(holder.GetCommandLists().empty());
}

TEST(ScriptCompiler, CompilesConditionsCallsBindingsAndAssignments) {
    CScript holder;
    ASSERT_EQ(Compile(holder,
                      "GlobalVars( hero : object, n : float )\n"
                      "Script Hunter( u : object, speed : float )(\n"
                      "  if( IsLess( DistanceUnitUnit( u, hero ), Add( speed, 2 ) ) )\n"
                      "  then( MoveToPoint( u, GetX(hero), -3.5 ) n = Sub( n, 1 ) hero = u )\n"
                      ")"),
              1)
        << holder.GetErrorText();
    ASSERT_EQ(holder.GetDeclarations().size(), 1u);
    const CScriptInstance& hunter = holder.GetDeclarations()[0];
    EXPECT_EQ(hunter.name, "Hunter");
    // The signature has one letter for each parameter in order, o for object and f for float. The
    // local names are kept in a list per type, so u and speed both have index 0.
    EXPECT_EQ(hunter.signature, "of");
    EXPECT_EQ(hunter.locals.objectNames, std::vector<std::string>{"u"});
    EXPECT_EQ(hunter.locals.floatNames, std::vector<std::string>{"speed"});
    ASSERT_EQ(hunter.sections.size(), 1u);
    // The lists of a section are numbered in reading order, the condition before its commands.
    EXPECT_EQ(hunter.sections[0].conditions->id, 1);
    EXPECT_EQ(hunter.sections[0].commands->id, 2);

    // IsLess( DistanceUnitUnit( u, hero ), Add( speed, 2 ) )
    ASSERT_EQ(hunter.sections[0].conditions->commands.size(), 1u);
    const SSCCmd& isLess = hunter.sections[0].conditions->commands[0];
    EXPECT_EQ(isLess.id, 70);
    // Both arguments are calls, yet their float slots are reserved. Each nested call carries the
    // slot its result belongs to, 0 for the distance and 1 for the sum.
    EXPECT_EQ(isLess.floats.size(), 2u);
    ASSERT_EQ(isLess.calls.size(), 2u);
    EXPECT_EQ(isLess.calls[0].kind, 1);
    EXPECT_EQ(isLess.calls[0].slot, 0);
    EXPECT_EQ(isLess.calls[1].slot, 1);
    const SSCCmd& distance = *isLess.calls[0].command;
    EXPECT_EQ(distance.id, 83);
    EXPECT_EQ(distance.objects.size(), 2u);
    // A binding holds the type, the argument slot and the variable's index. For hero that is 3, 1,
    // 0: an object, the second argument, the first global object. Locals and globals are bound in
    // separate lists, so equal indexes do not clash.
    EXPECT_EQ(distance.localBindings, (std::vector<SSCCmdBinding>{{3, 0, 0}}));
    EXPECT_EQ(distance.globalBindings, (std::vector<SSCCmdBinding>{{3, 1, 0}}));
    const SSCCmd& add = *isLess.calls[1].command;
    EXPECT_EQ(add.id, 73);
    EXPECT_EQ(add.localBindings, (std::vector<SSCCmdBinding>{{1, 0, 0}}));
    // The slot bound to speed holds 0 as a placeholder, and the literal 2 is stored directly in
    // its own slot.
    EXPECT_EQ(add.floats, (std::vector<float>{0.0f, 2.0f}));

    const auto& then = hunter.sections[0].commands->commands;
    ASSERT_EQ(then.size(), 3u);
    // MoveToPoint( u, GetX(hero), -3.5 )
    EXPECT_EQ(then[0].id, 2);
    // Slots are counted per type, so u takes none of the floats. The 0 waits for GetX(hero), and
    // the minus sign belongs to the number.
    EXPECT_EQ(then[0].floats, (std::vector<float>{0.0f, -3.5f}));
    EXPECT_EQ(then[0].localBindings, (std::vector<SSCCmdBinding>{{3, 0, 0}}));
    ASSERT_EQ(then[0].calls.size(), 1u);
    EXPECT_EQ(then[0].calls[0].command->id, 85);
    // n = Sub( n, 1 ): float slots index, kind code 0, value.
    EXPECT_EQ(then[1].id, 120);
    EXPECT_EQ(then[1].floats, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(then[1].calls.size(), 1u);
    // The value of an assignment is its third float, so the nested Sub delivers into slot 2,
    // behind the variable's index and kind code.
    EXPECT_EQ(then[1].calls[0].slot, 2);
    EXPECT_EQ(then[1].calls[0].command->globalBindings, (std::vector<SSCCmdBinding>{{1, 0, 0}}));
    // hero = u: an object assignment takes object slot 0 and kind code 2.
    EXPECT_EQ(then[2].floats, (std::vector<float>{0.0f, 2.0f}));
    EXPECT_EQ(then[2].localBindings, (std::vector<SSCCmdBinding>{{3, 0, 0}}));
}

TEST(ScriptCompiler, ScriptCallsLoopsAndWorldScripts) {
    CScript holder;
    ASSERT_EQ(Compile(holder,
                      "GlobalVars( i : object )\n"
                      "DeclareScript Watcher( u : object, s : string )\n"
                      "WorldScript(\n"
                      "  Watcher( GetLeader(), \"x, (y)\" )\n"
                      "  For( i, GetPlayerUnits(0) )( KillUnit(i) ForIf( i, GetPlayerUnits(1), IsDead(i) )() )\n"
                      ")\n"
                      "Script Watcher( if( Every( i, GetPlayerUnits(2), IsAlive(i) ) ) then( ConsoleString(s) ) )"),
              1)
        << holder.GetErrorText();
    ASSERT_EQ(holder.GetWorldCommandLists().size(), 1u);
    const SSCCmdList& world = *holder.GetWorldCommandLists()[0];
    // World script lists have the top bit set in their id and a count of their own, so they cannot
    // be mistaken for the lists of ordinary scripts.
    EXPECT_EQ(static_cast<uint32_t>(world.id), 0x80000001u);
    ASSERT_EQ(world.commands.size(), 2u);

    const SSCCmd& call = world.commands[0];
    // Calling a declared script becomes one general command. Its strings start with the script's
    // name, followed by the string arguments, and the comma and brackets inside the quotes do not
    // split the argument.
    EXPECT_EQ(call.id, 8);
    EXPECT_EQ(call.floats, std::vector<float>{0.0f});
    EXPECT_EQ(call.strings, (std::vector<std::string>{"Watcher", "x, (y)"}));
    ASSERT_EQ(call.calls.size(), 1u);
    EXPECT_EQ(call.calls[0].kind, 3);
    EXPECT_EQ(call.calls[0].command->id, 228);

    const SSCCmd& loop = world.commands[1];
    EXPECT_EQ(loop.id, 107);
    EXPECT_EQ(loop.globalBindings, (std::vector<SSCCmdBinding>{{3, 0, 0}}));
    ASSERT_NE(loop.body, nullptr);
    // The loop points at a list that the holder also finds by its id, so the body is one of the
    // registered lists and not a private copy.
    EXPECT_EQ(loop.body, holder.FindCommandList(loop.body->id));
    ASSERT_EQ(loop.body->commands.size(), 2u);
    EXPECT_EQ(loop.body->commands[1].id, 108);
    ASSERT_NE(loop.body->commands[1].body, nullptr);
    // An empty pair of brackets still makes a list. The pointer is not null, there is just nothing
    // in it.
    EXPECT_TRUE(loop.body->commands[1].body->commands.empty());

    // The text's world script is queued to start.
    ASSERT_EQ(holder.GetPendingCursors().size(), 1u);
    EXPECT_EQ(holder.GetPendingCursors().front().list, &world);
    EXPECT_EQ(holder.GetPendingCursors().front().sleepStart, -1);

    // The body of Watcher names no parameters, so s is resolved through the earlier declaration,
    // and the section is added to that entry.
    const CScriptInstance& watcher = holder.GetDeclarations()[0];
    ASSERT_EQ(watcher.sections.size(), 1u);
    const SSCCmd& every = watcher.sections[0].conditions->commands[0];
    EXPECT_EQ(every.id, 104);
    EXPECT_EQ(every.objects.size(), 1u);
    EXPECT_EQ(every.globalBindings, (std::vector<SSCCmdBinding>{{3, 0, 0}}));

    CScript quiet;
    // Compiled with run at 0, the same kind of text leaves the queue empty.
    ASSERT_EQ(Compile(quiet, "WorldScript( KillScript() )", 0), 1);
    EXPECT_TRUE(quiet.GetPendingCursors().empty());
}

TEST(ScriptCompiler, WordsIgnoreCaseNamesDoNot) {
    CScript holder;
    EXPECT_EQ(Compile(holder, "WORLDSCRIPT( sleep(1) SLEEP(2) killscript() )"), 1) << holder.GetErrorText();
    // This is the second successful compile in the holder, so both globals are stored with the
    // prefix !1!. The names differ only in case and remain two variables.
    EXPECT_EQ(Compile(holder, "GlobalVars( Speed : float, speed : float ) WorldScript( speed = 1 Speed = 2 )"), 1);
    const auto& globals = holder.GetGlobals();
    EXPECT_EQ(globals.floatNames, (std::vector<std::string>{"!1!Speed", "!1!speed"}));
    // Index 1, because the first compile's world list is still at index 0.
    const auto& commands = holder.GetWorldCommandLists()[1]->commands;
    // The first float of an assignment is the variable's index: speed was declared second and gets
    // 1, Speed gets 0.
    EXPECT_EQ(commands[0].floats[0], 1.0f);
    EXPECT_EQ(commands[1].floats[0], 0.0f);

    // Names that begin with a vocabulary word cannot be declared.
    EXPECT_EQ(Compile(holder, "GlobalVars( Forest : float )"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Wrong lexeme est");
    EXPECT_EQ(Compile(holder, "DeclareScript Runner()"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Wrong lexeme ner");
    // The same name once per kind is allowed.
    EXPECT_EQ(Compile(holder, "GlobalVars( a : float, a : string, a : object, a : group )"), 1);
}

TEST(ScriptCompiler, DefinesApplyBeforeTokenising) {
    CScript holder;
    // MAXHP must become 100 and not 5HP, although MAX is also defined. MAX0 does turn into 50,
    // because a defined name need not end at a word boundary.
    std::string text = "#define MAXHP 100\n#define MAX 5\nWorldScript( Sleep(MAXHP) Sleep(MAX) Sleep(MAX0) )";
    // LoadSource is called directly here, as the helper would rewrite only its own copy and the
    // result could not be compared.
    ASSERT_EQ(holder.LoadSource(text, 1), 1) << holder.GetErrorText();
    // The lines of the defines are emptied and not removed, so the line numbers of later errors
    // still fit the author's file. A line break is added at the end.
    EXPECT_EQ(text, "\n\nWorldScript( Sleep(100) Sleep(5) Sleep(50) )\n");
    const auto& commands = holder.GetWorldCommandLists()[0]->commands;
    EXPECT_EQ(commands[0].floats[0], 100.0f);
    EXPECT_EQ(commands[1].floats[0], 5.0f);
    EXPECT_EQ(commands[2].floats[0], 50.0f);

    // Definitions last for one compile only.
    EXPECT_EQ(Compile(holder, "WorldScript( Sleep(MAX) )"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Parameter of type float expected");

    EXPECT_EQ(Compile(holder, "#define LOOP LOOP+1\nWorldScript(\nSleep(LOOP) )"), 0);
    EXPECT_EQ(holder.GetErrorCode(), script_error::kEndlessDefine);
    EXPECT_EQ(holder.GetErrorText(), "Endless substitution of LOOP");
    EXPECT_EQ(holder.GetErrorLine(), 3);
}

TEST(ScriptCompiler, LaterCompilesDecorateTheirNames) {
    CScript holder;
    // Patrol is only declared in this compile. The next one supplies its body and reads the
    // parameter u from this declaration.
    ASSERT_EQ(Compile(holder, "GlobalVars( a : float ) DeclareScript Patrol( u : object )"), 1);
    ASSERT_EQ(Compile(holder,
                      "GlobalVars( count : float )\n"
                      "DeclareScript Helper()\n"
                      "Script Patrol( if() then( KillUnit(u) Helper() ) )\n"
                      "WorldScript( count = 5 a = 1 Patrol( GetLeader() ) )"),
              1)
        << holder.GetErrorText();
    // Names of the first compile stay plain. Those of a later one get the number of successful
    // compiles before it, here 1.
    EXPECT_EQ(holder.GetGlobals().floatNames, (std::vector<std::string>{"a", "!1!count"}));
    ASSERT_EQ(holder.GetDeclarations().size(), 2u);
    EXPECT_EQ(holder.GetDeclarations()[1].name, "!1!Helper");
    // The body joined the first compile's declaration found by its plain name.
    EXPECT_EQ(holder.GetDeclarations()[0].sections.size(), 1u);
    const auto& then = holder.GetDeclarations()[0].sections[0].commands->commands;
    // The command stores the full prefixed name, although the script text calls plain Helper.
    EXPECT_EQ(then[1].strings[0], "!1!Helper");
    EXPECT_EQ(then[1].floats[0], 1.0f);

    const auto& world = holder.GetWorldCommandLists()[0]->commands;
    EXPECT_EQ(world[0].floats, (std::vector<float>{1.0f, 0.0f, 5.0f}));  // !1!count is index 1
    // The assignment reaches the first compile's a at index 0, with kind code 0 for a float and
    // the value 1.
    EXPECT_EQ(world[1].floats, (std::vector<float>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(world[2].strings[0], "Patrol");

    // A third compile reaches the first compile's names, not the second's.
    EXPECT_EQ(Compile(holder, "WorldScript( a = 2 Patrol( GetLeader() ) )"), 1);
    EXPECT_EQ(Compile(holder, "WorldScript( count = 2 )"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Unexpected token 'count'");
    EXPECT_EQ(Compile(holder, "WorldScript( Helper() )"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Unexpected token 'Helper'");
    // Two later compiles may each declare the same plain name.
    EXPECT_EQ(Compile(holder, "DeclareScript Helper()"), 1);
    // Three compiles succeeded before this one. The two failures in between did not count, so the
    // prefix is !3! and does not meet !1!Helper.
    EXPECT_EQ(holder.GetDeclarations().back().name, "!3!Helper");
    // The first compile's names stay reserved.
    EXPECT_EQ(Compile(holder, "DeclareScript Patrol()"), 0);
    EXPECT_EQ(holder.GetErrorText(), "Duplicate script Patrol");
}

TEST(ScriptCompiler, FailedCompileKeepsItsDeclarations) {
    CScript holder;
    const std::string text = "GlobalVars( g : float )\nDeclareScript s()\nWorldScript( nonsense )";
    EXPECT_EQ(Compile(holder, text), 0);
    EXPECT_EQ(holder.GetErrorText(), "Unexpected token 'nonsense'");
    EXPECT_EQ(holder.GetErrorLine(), 3);
    EXPECT_EQ(holder.GetDeclarations().size(), 1u);
    EXPECT_EQ(holder.GetGlobals().floatNames.size(), 1u);
    // The world list was already made when the unknown word stopped the compile, and nothing is
    // rolled back. Only the counter stays at 0.
    EXPECT_EQ(holder.GetWorldCommandLists().size(), 1u);
    EXPECT_EQ(holder.GetCompileCounter(), 0);

    // The counter did not move, so this text is compiled as a first one again and its names get no
    // prefix. DeclareScript s therefore meets the s left by the failed attempt.
    EXPECT_EQ(Compile(holder, text), 0);
    EXPECT_EQ(holder.GetErrorCode(), 15);
    EXPECT_EQ(holder.GetErrorText(), "Duplicate script s");
    EXPECT_EQ(holder.GetErrorLine(), 2);
    EXPECT_EQ(holder.GetGlobals().floatNames.size(), 2u);  // the second list stays twice
}

TEST(ScriptCompiler, ListIdsCountFromOneAndRestartAfterClear) {
    CScript holder;
    // The second round expects the same ids as the first, which holds only if Clear also resets
    // the numbering.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Compile(holder, "Script s()( if() then() if() then() ) WorldScript()"), 1);
        // Two sections with a condition list and a command list each make four, even though all
        // are empty. The world script is kept apart and does not count here.
        EXPECT_EQ(holder.GetCommandLists().size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(holder.GetCommandLists()[i]->id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(static_cast<uint32_t>(holder.GetWorldCommandLists()[0]->id), 0x80000001u);
        EXPECT_EQ(holder.FindCommandList(3), holder.GetCommandLists()[2].get());
        EXPECT_EQ(holder.FindCommandList(static_cast<int32_t>(0x80000001u)), holder.GetWorldCommandLists()[0].get());
        // Ids start at 1, so 4 is the last one in use. Both kinds of list answer an unknown id
        // with null.
        EXPECT_EQ(holder.FindCommandList(5), nullptr);
        EXPECT_EQ(holder.FindCommandList(static_cast<int32_t>(0x80000002u)), nullptr);

        holder.Clear();
        EXPECT_EQ(holder.GetCompileCounter(), 0);
        EXPECT_EQ(holder.IsEnabled(), 0);
        EXPECT_EQ(holder.GetErrorText(), "Unknown error");
        EXPECT_TRUE(holder.GetDeclarations().empty());
        EXPECT_TRUE(holder.GetPendingCursors().empty());
    }
}

TEST(ScriptCompiler, DeepNestingIsRefused) {
    std::string calls;
    for (int i = 0; i < 5000; ++i) calls += "Not(";
    CScript holder;
    // The brackets are never closed, so without a limit on depth the text would end in the error
    // for an unexpected end of file. Getting the nesting error shows that the compiler stopped on
    // the way down.
    EXPECT_EQ(Compile(holder, "WorldScript( ConsoleFloat( " + calls), 0);
    EXPECT_EQ(holder.GetErrorCode(), script_error::kNestingTooDeep);

    std::string loops = "GlobalVars( i : object ) WorldScript(";
    for (int i = 0; i < 5000; ++i) loops += " For( i, GetPlayerUnits(0) )(";
    // Loops nest through command lists and not through arguments, and they have to meet the limit
    // as well.
    EXPECT_EQ(Compile(holder, loops), 0);
    EXPECT_EQ(holder.GetErrorCode(), script_error::kNestingTooDeep);

    // Moderate nesting compiles.
    std::string fine = "WorldScript( ConsoleFloat( ";
    for (int i = 0; i < 50; ++i) fine += "Not(";
    // Fifty brackets close the Not calls and one closes ConsoleFloat. The last one ends the world
    // script.
    fine += "1" + std::string(51, ')') + " )";
    EXPECT_EQ(Compile(holder, fine), 1) << holder.GetErrorText();
}

TEST(ScriptCompiler, CopiedCommandKeepsItsNestedCalls) {
    CScript holder;
    ASSERT_EQ(Compile(holder, "WorldScript( Sleep( Add( Mul( 2, 3 ), 4 ) ) )"), 1);
    auto source = std::make_unique<SSCCmd>(holder.GetWorldCommandLists()[0]->commands[0]);
    // The copy is taken from a command that is then destroyed. Its nested calls must remain
    // usable, down to the Mul inside the Add, so a copy may not rely on the lifetime of its
    // source.
    SSCCmd copy = *source;
    source.reset();
    ASSERT_EQ(copy.calls.size(), 1u);
    const SSCCmd& add = *copy.calls[0].command;
    EXPECT_EQ(add.id, 73);
    ASSERT_EQ(add.calls.size(), 1u);
    EXPECT_EQ(add.calls[0].command->id, 75);
    EXPECT_EQ(add.calls[0].command->floats, (std::vector<float>{2.0f, 3.0f}));
}

}  // namespace

namespace {

// The demo content's zone scripts are written in the language this compiler
// takes: each compiles whole (a zone whose script fails to compile runs none
// of it).
TEST(ScriptCompiler, EveryDemoZoneScriptCompiles) {
    int scripts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DM_SOURCE_DIR "/content/maps")) {
        if (entry.path().extension() != ".scr") continue;
        ++scripts;
        // A new holder for each file keeps one zone's names from colliding with, or standing in
        // for, those of another.
        CScript holder;
        EXPECT_EQ(holder.LoadFile(entry.path()), 1)
            << entry.path().filename() << ": " << holder.GetErrorText() << " on line " << holder.GetErrorLine();
    }
    // Without this check a folder holding no .scr files would pass, as the loop would have
    // compiled nothing.
    EXPECT_GE(scripts, 3);
}

} // namespace
