/*
 * Compiles script text into a CScript, writes it back with WriteText and checks the result, either
 * against exact text or by a round trip. ExpectRoundTrip carries most of the tests: it compiles
 * the written text into an empty holder, compares both holders by structure and writes again.
 * Names are compared without the prefix that later compiles give them. Further tests clear, strip
 * or edit a holder before writing, to pin what the writer leaves out and how it copes with shared,
 * cyclic or damaged records.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "script/script.h"
#include "support/script_generator.h"

namespace {

// Takes the text by value, so that literals and const strings can be passed while LoadSource gets
// a string variable of its own. The result is 1 for a successful compile and 0 for a failed one.
int32_t CompileForWriter(CScript& holder, std::string text, int32_t run = 1) {
    return holder.LoadSource(text, run);
}

std::string Written(const CScript& holder) {
    // Starts with old content, so the exact comparisons fail if WriteText appends to the string
    // instead of replacing what it holds.
    std::string text = "left over";
    holder.WriteText(text);
    return text;
}

// Removes the prefix between two exclamation marks: in "!1!Zed" the second mark is at index 2, so
// the name starts at index 3 and "Zed" is returned. A name without a second mark comes back
// unchanged.
std::string Plain(const std::string& stored) {
    if (stored.size() >= 2 && stored[0] == '!') {
        const size_t second = stored.find('!', 1);
        if (second != std::string::npos) return stored.substr(second + 1);
    }
    return stored;
}

std::vector<std::string> PlainNames(const std::vector<std::string>& names) {
    std::vector<std::string> plain;
    for (const std::string& name : names) plain.push_back(Plain(name));
    return plain;
}

// Declared early because the two functions call each other: a command compares its body list, and
// a list compares its commands. Nothing here stops a cycle, so holders with cyclic bodies must not
// be compared this way.
void ExpectSameList(const SSCCmdList* a, const SSCCmdList* b);

// Same compiled command, following calls and loop bodies by structure (list
// ids may differ: the written text orders the items differently).
void ExpectSameWrittenCommand(const SSCCmd& a, const SSCCmd& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.floats, b.floats);
    // An assertion rather than an expectation, because the loop below indexes both vectors. A
    // failed assertion leaves just this function, and the caller goes on.
    ASSERT_EQ(a.strings.size(), b.strings.size());
    for (size_t i = 0; i < a.strings.size(); ++i) {
        // A script call's name slot holds the stored, possibly decorated name.
        if (a.id == 8 && i == 0) {
            EXPECT_EQ(Plain(a.strings[0]), Plain(b.strings[0]));
        } else {
            EXPECT_EQ(a.strings[i], b.strings[i]);
        }
    }
    // For objects and groups just the number of slots is compared, not what they hold.
    EXPECT_EQ(a.objects.size(), b.objects.size());
    EXPECT_EQ(a.groups.size(), b.groups.size());
    EXPECT_EQ(a.localBindings, b.localBindings);
    EXPECT_EQ(a.globalBindings, b.globalBindings);
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].kind, b.calls[i].kind);
        EXPECT_EQ(a.calls[i].slot, b.calls[i].slot);
        ExpectSameWrittenCommand(*a.calls[i].command, *b.calls[i].command);
    }
    ExpectSameList(a.body, b.body);
}

void ExpectSameList(const SSCCmdList* a, const SSCCmdList* b) {
    // Both must be null or both set. After that, testing one of them is enough, and a missing body
    // is kept apart from an empty one.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    ASSERT_EQ(a->commands.size(), b->commands.size());
    for (size_t i = 0; i < a->commands.size(); ++i) ExpectSameWrittenCommand(a->commands[i], b->commands[i]);
}

// The order within each kind matters, the order between kinds does not: the writer may put floats
// ahead of objects that were declared earlier, and this still passes.
void ExpectSameVariables(const CScriptVars& a, const CScriptVars& b) {
    EXPECT_EQ(PlainNames(a.floatNames), PlainNames(b.floatNames));
    EXPECT_EQ(PlainNames(a.stringNames), PlainNames(b.stringNames));
    EXPECT_EQ(PlainNames(a.objectNames), PlainNames(b.objectNames));
    EXPECT_EQ(PlainNames(a.groupNames), PlainNames(b.groupNames));
}

// Declarations with sections, their sections, the global variables and the
// first world script agree.
void ExpectSameHolder(const CScript& a, const CScript& b) {
    ExpectSameVariables(a.GetGlobals(), b.GetGlobals());
    std::vector<const CScriptInstance*> scripts;
    for (const CScriptInstance& script : a.GetDeclarations()) {
        // The writer leaves out scripts without sections, so they are dropped on this side too.
        // Otherwise the indexes of the two declaration lists would not line up.
        if (!script.sections.empty()) scripts.push_back(&script);
    }
    ASSERT_EQ(scripts.size(), b.GetDeclarations().size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        const CScriptInstance& x = *scripts[i];
        const CScriptInstance& y = b.GetDeclarations()[i];
        // Only the original's name goes through Plain. The other holder has compiled a single
        // text, and the names of a first compile carry no prefix.
        EXPECT_EQ(Plain(x.name), y.name);
        EXPECT_EQ(x.signature, y.signature);
        ExpectSameVariables(x.locals, y.locals);
        ASSERT_EQ(x.sections.size(), y.sections.size());
        for (size_t s = 0; s < x.sections.size(); ++s) {
            ExpectSameList(x.sections[s].conditions, y.sections[s].conditions);
            ExpectSameList(x.sections[s].commands, y.sections[s].commands);
        }
    }
    ASSERT_EQ(a.GetWorldCommandLists().empty(), b.GetWorldCommandLists().empty());
    if (!a.GetWorldCommandLists().empty()) {
        ExpectSameList(a.GetWorldCommandLists().front().get(), b.GetWorldCommandLists().front().get());
    }
}

// Compiles the written text into an empty holder, checks that it holds the
// same, and that writing it again gives the same text.
void ExpectRoundTrip(const CScript& original) {
    const std::string text = Written(original);
    CScript again;
    ASSERT_EQ(CompileForWriter(again, text), 1) << again.GetErrorText() << " on line " << again.GetErrorLine() << "\n" << text;
    ExpectSameHolder(original, again);
    // The original may hold prefixed names and the new holder plain ones, yet both must give the
    // same text. This also catches layout differences that the structural comparison can't see.
    EXPECT_EQ(Written(again), text);
}

TEST(ScriptWriter, WritesTheWholeHolderInItsFixedLayout) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "#define LIMIT 4\n"
                      "// patrol of the gate\n"
                      "GlobalVars( leader : object )\n"
                      "Script Patrol( u : object, n : float )(\n"
                      "  if( IsLess( n, 0.5 ) ) then( KillUnit(u) leader = u )\n"
                      "  if( IsAlive( leader ) ) then( )\n"
                      ")\n"
                      "WorldScript( Patrol( GetLeader(), LIMIT ) )\n"
                      "GlobalVars( count : float, tag : string )\n"),
              1)
        << holder.GetErrorText();
    // Both variable lists come out as one, ordered float, string, object, so leader moves to the
    // end although it was declared first. LIMIT has become 4 and the source comment is gone. Each
    // script's parameters stand in its DeclareScript line, and the world script follows the
    // scripts whatever its place in the source.
    EXPECT_EQ(Written(holder),
              "GlobalVars (\n"
              "  count : float,\n"
              "  tag : string,\n"
              "  leader : object \n"
              ")\n"
              "\n"
              "DeclareScript Patrol (  u : object,  n : float )\n"
              "\n"
              "Script Patrol\n"
              "(\n"
              "  if\n"
              "  (\n"
              "    IsLess( n, 0.5 ) \n"
              "  )\n"
              "  then\n"
              "  (\n"
              "    KillUnit( u ) \n"
              "    leader = u\n"
              "  )\n"
              "  if\n"
              "  (\n"
              "    IsAlive( leader ) \n"
              "  )\n"
              "  then\n"
              "  (\n"
              "  )\n"
              ")\n"
              "\n"
              "WorldScript\n"
              "(\n"
              "  Patrol( GetLeader(  ) , 4 ) \n"
              ")\n");
    ExpectRoundTrip(holder);
}

TEST(ScriptWriter, CompiledTextsComeBackTheSame) {
    // The second text calls Watcher before its body appears and names its parameters in
    // DeclareScript alone. The round trip must still find the same signature and locals.
    const char* const kTexts[] = {
        // Bindings of locals and globals, nested calls, every kind of assignment.
        "GlobalVars( hero : object, n : float, g : group, s : string )\n"
        "Script Hunter( u : object, speed : float, name : string, pack : group )(\n"
        "  if( IsLess( DistanceUnitUnit( u, hero ), Add( Mul( speed, 2 ), -1.25 ) ) )\n"
        "  then( MoveToPoint( u, GetX(hero), -3.5 ) n = Sub( n, 1 ) hero = u s = name g = pack\n"
        "        ConsoleString(\"a b, (c)\") s = \"text\" n = 7 )\n"
        "  if( IsDead(u) ) then( KillScript() )\n"
        ")\n",
        // Script calls with constants, loops with bodies inside sections and the world script.
        "GlobalVars( i : object, j : object )\n"
        "DeclareScript Watcher( u : object, s : string, f : float )\n"
        "WorldScript(\n"
        "  Watcher( GetLeader(), \"x, (y)\", 0.25 )\n"
        "  For( i, GetPlayerUnits(0) )( KillUnit(i) ForIf( j, GetPlayerUnits(1), IsDead(j) )( Sleep(1) ) )\n"
        ")\n"
        "Script Watcher( if( Every( i, GetPlayerUnits(2), IsAlive(i) ) )\n"
        "  then( ConsoleString(s) Watcher( u, s, Add( f, 1 ) ) For( i, GetPlayerUnits(3) )() ) )\n",
        // Only a world script; nothing declared.
        "WorldScript( Sleep(2) ConsoleFloat(-17) )",
        // Only variables.
        "GlobalVars( a : group, b : string, c : float, d : object, e : float )",
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        CScript holder;
        ASSERT_EQ(CompileForWriter(holder, text), 1) << holder.GetErrorText();
        ExpectRoundTrip(holder);
    }
}

TEST(ScriptWriter, ClearedHolderIsFiveLinesThatDeclareNothing) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( a : float ) WorldScript( Sleep(1) )"), 1);
    holder.Clear();
    const std::string text = Written(holder);
    // The header and the parentheses are written even when there are no variables, with an empty
    // line between them. The compiler accepts such an empty list.
    EXPECT_EQ(text, "GlobalVars (\n\n)\n\n\n");
    CScript again;
    std::string copy = text;
    ASSERT_EQ(again.LoadSource(copy, 1), 1) << again.GetErrorText();
    EXPECT_TRUE(again.GetDeclarations().empty());
    EXPECT_TRUE(again.GetGlobals().floatNames.empty());
    EXPECT_TRUE(again.GetWorldCommandLists().empty());
}

TEST(ScriptWriter, ScriptsWithoutSectionsAreLeftOut) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "DeclareScript Empty( u : object )\n"
                      "Script Full()( if( IsEqual(1, 1) ) then() )\n"),
              1);
    const std::string text = Written(holder);
    EXPECT_EQ(text.find("Empty"), std::string::npos) << text;
    EXPECT_NE(text.find("DeclareScript Full ()\n"), std::string::npos) << text;
    // Passes although the new holder lacks Empty, because ExpectSameHolder skips declarations
    // without sections.
    ExpectRoundTrip(holder);

    // A call of the bodiless script is still written, so that text does not compile back.
    ASSERT_EQ(CompileForWriter(holder, "WorldScript( Empty( GetLeader() ) )"), 1) << holder.GetErrorText();
    CScript again;
    EXPECT_EQ(CompileForWriter(again, Written(holder)), 0);
}

TEST(ScriptWriter, LoopBodiesFollowTheirLoopTwoBlanksDeeper) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( i : object )\n"
                      "Script s()( if( IsEqual(1, 1) ) then(\n"
                      "  For( i, GetPlayerUnits(0) )( KillUnit(i) )\n"
                      "  ForIf( i, GetPlayerUnits(1), IsDead(i) )( Idle(i) Crawl(i) ) ) )\n"),
              1)
        << holder.GetErrorText();
    const std::string text = Written(holder);
    // The body's parentheses stand at the indent of their loop, and its commands two blanks
    // further in. A nested call ends with its own blank, which explains the two blanks in
    // "GetPlayerUnits( 0 )  )" and the blank before the comma in the ForIf line.
    EXPECT_NE(text.find("  then\n"
                        "  (\n"
                        "    For( i, GetPlayerUnits( 0 )  ) \n"
                        "    (\n"
                        "      KillUnit( i ) \n"
                        "    )\n"
                        "    ForIf( i, GetPlayerUnits( 1 ) , IsDead( i )  ) \n"
                        "    (\n"
                        "      Idle( i ) \n"
                        "      Crawl( i ) \n"
                        "    )\n"
                        "  )\n"),
              std::string::npos)
        << text;
    ExpectRoundTrip(holder);
}

TEST(ScriptWriter, FloatConstantsAreWholeOrSixDigits) {
    struct FloatCase {
        const char* constant;
        const char* written;
        bool compilesBack;
    };
    // Whole numbers such as 16777216 keep all their digits, while 1234567.5 is cut to six and
    // comes out as 1.23457e+06. The compiler doesn't take an exponent, so that text must fail to
    // compile.
    const FloatCase kCases[] = {
        {"2.0", "2", true},
        {"0.5", "0.5", true},
        {"-3.0", "-3", true},
        {"-0.125", "-0.125", true},
        {"16777216", "16777216", true},
        {"1234567.5", "1.23457e+06", false},
    };
    for (const FloatCase& c : kCases) {
        SCOPED_TRACE(c.constant);
        CScript holder;
        ASSERT_EQ(CompileForWriter(holder, std::string("WorldScript( Sleep( ") + c.constant + " ) )"), 1);
        const std::string text = Written(holder);
        EXPECT_NE(text.find(std::string("  Sleep( ") + c.written + " ) \n"), std::string::npos) << text;
        CScript again;
        if (c.compilesBack) {
            ExpectRoundTrip(holder);
        } else {
            EXPECT_EQ(CompileForWriter(again, text), 0);
        }
    }
}

TEST(ScriptWriter, AssignmentsKeepTheirValuesWithoutClosingParenthesis) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( count : float, label : string )\n"
                      "WorldScript( count = Add( count, 1 ) label = \"gate open\" )\n"),
              1)
        << holder.GetErrorText();
    const std::string text = Written(holder);
    // The blank after "Add( count, 1 )" belongs to the call, not to the assignment; the string
    // constant therefore ends its line right at the quote.
    EXPECT_NE(text.find("\n  count = Add( count, 1 ) \n  label = \"gate open\"\n)\n"), std::string::npos) << text;
    ExpectRoundTrip(holder);
}

TEST(ScriptWriter, ScriptCallsUseThePlainNameAndTheDeclaredSignature) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( hero : object )\n"
                      "Script Patrol( u : object, n : float )( if( IsAlive(u) ) then( Sleep(n) ) )\n"
                      "WorldScript( Patrol( hero, 2 ) )\n"),
              1);
    EXPECT_NE(Written(holder).find("\n  Patrol( hero, 2 ) \n"), std::string::npos) << Written(holder);

    // The same call from a later compile: the stored name is decorated, the text is not.
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( speed : float )\n"
                      "Script Zed( u : object )( if( IsAlive(u) ) then( Patrol( u, speed ) ) )\n"),
              1)
        << holder.GetErrorText();
    // The first compile ran with the counter at 0 and left its names plain. This one ran at 1, so
    // the names it adds start with "!1!".
    EXPECT_EQ(holder.GetDeclarations()[1].name, "!1!Zed");
    const std::string text = Written(holder);
    EXPECT_NE(text.find("DeclareScript Zed (  u : object )\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Patrol( u, speed ) \n"), std::string::npos) << text;
    // The newer speed comes before hero because floats are written ahead of objects, whichever
    // compile added them.
    EXPECT_NE(text.find("  speed : float,\n  hero : object \n"), std::string::npos) << text;
}

TEST(ScriptWriter, SeveralCompilesAreWrittenAsOneTextUnderPlainNames) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( hero : object )\nDeclareScript Hunter( u : object )\n"), 1);
    // Hunter gets its body here without a parameter list: u is known from the declaration made by
    // the first compile.
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( n : float )\nScript Hunter( if( IsAlive(u) ) then( n = 1 KillUnit(hero) ) )\n"),
              1)
        << holder.GetErrorText();
    // A later compile reaches the first compile's names and its own.
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( m : float )\nWorldScript( m = GetX(hero) Hunter( hero ) )\n"), 1)
        << holder.GetErrorText();
    // The number in the prefix is the counter at the time of each compile: 1 for the second and 2
    // for the third. Both names must be written plain again.
    EXPECT_EQ(holder.GetGlobals().floatNames, (std::vector<std::string>{"!1!n", "!2!m"}));
    ExpectRoundTrip(holder);
}

// Two variable lists may declare the same name (the compiler checks names only
// within one list, and the holder keeps both): the name that comes again opens
// a further list, so the text compiles back to the same variables and the
// commands bound to the first of them.
TEST(ScriptWriter, ANameDeclaredByTwoListsComesBackInASecondList) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( a : float, b : object )\n"
                      "GlobalVars( a : float, c : float )\n"
                      "WorldScript( a = 2 c = Add( a, 1 ) )\n"),
              1);
    // Both variables named a are kept, as floats 0 and 1, which puts c at 2.
    EXPECT_EQ(holder.GetGlobals().floatNames, (std::vector<std::string>{"a", "a", "c"}));
    const std::string text = Written(holder);
    // The second a opens a new list, and c has to follow it there. If c joined the first list, the
    // floats would compile back as a, c, a and the commands bound to c would reach the wrong
    // variable. The object b has its own order and can stay in the first list.
    EXPECT_EQ(text.substr(0, text.find("WorldScript")),
              "GlobalVars (\n"
              "  a : float,\n"
              "  b : object \n"
              ")\n"
              "\n"
              "GlobalVars (\n"
              "  a : float,\n"
              "  c : float \n"
              ")\n"
              "\n"
              "\n");
    ExpectRoundTrip(holder);

    const char* const kTexts[] = {
        // The same name of two kinds is no repeat: one list.
        "GlobalVars( x : float, x : object ) WorldScript( x = 1 )",
        // Three times, between other names and kinds, and a list that repeats only some.
        "GlobalVars( n : float, g : group, s : string ) GlobalVars( n : float, n : object )\n"
        "GlobalVars( g : group, t : string, n : float, s : string )\n"
        "Script Count( u : object )( if( IsAlive(u) ) then( n = Add( n, 1 ) s = \"x\" AddObject( g, u ) ) )\n"
        "WorldScript( Count( GetObject( 1 ) ) )",
        // Repeats inside the later lists themselves.
        "GlobalVars( a : float ) GlobalVars( a : float ) GlobalVars( b : float, a : float ) GlobalVars( b : float )",
    };
    for (const char* source : kTexts) {
        SCOPED_TRACE(source);
        CScript again;
        ASSERT_EQ(CompileForWriter(again, source), 1) << again.GetErrorText();
        // What has to survive is the order of names within each kind, not the grouping into lists.
        // The last text must give the floats a, a, b, a, b again, however many lists the writer
        // uses for them.
        ExpectRoundTrip(again);
    }

    // Lists loaded piece by piece end in the same table.
    CScript pieces;
    // This call takes just what stands between the parentheses of a GlobalVars list. The second
    // call repeats n, so the writer has to deal with a repeated name here too.
    ASSERT_EQ(pieces.LoadGlobalVarsText("hero : object, n : float"), 1);
    ASSERT_EQ(pieces.LoadGlobalVarsText("n : float"), 1);
    ExpectRoundTrip(pieces);
}

// Every text the compiler takes comes back as a text that compiles to the same
// holder: random well-formed scripts (every command and function with
// parameters of each form) between further variable lists that repeat their
// names. The write-back's own limit stays out: a constant written with an
// exponent does not compile back, so the generator's largest numbers are
// made smaller.
TEST(ScriptWriter, RandomCompiledTextsComeBackTheSame) {
    // Fixed seeds make the rounds repeatable, so a failing text comes up again on the next run.
    // The lists are drawn from a second generator, which keeps their choice from shifting the
    // sequence of generated scripts.
    testing_support::ScriptGenerator generator(20261214);
    std::mt19937 rng(82);
    const char* const kLists[] = {"", "GlobalVars( n : float, u : object )\n", "GlobalVars( g : group, s : string, n : float )\n",
                                  "GlobalVars( h : group )\nGlobalVars( v : object, h : group )\n"};
    for (int round = 0; round < 200; ++round) {
        std::string text = std::string(kLists[rng() % 4]) + generator.Text() + kLists[rng() % 4];
        // The search resumes at the place just replaced, because zeros that follow the number
        // could complete the pattern again. Each replacement shortens the text by four characters,
        // so the loop ends.
        for (size_t at = text.find("3000000000"); at != std::string::npos; at = text.find("3000000000", at))
            text.replace(at, 10, "300000");
        CScript holder;
        ASSERT_EQ(CompileForWriter(holder, text), 1) << holder.GetErrorText() << " in\n" << text;
        SCOPED_TRACE(text);
        ExpectRoundTrip(holder);
        // A failed assertion inside ExpectRoundTrip returns from that function alone. Without this
        // break the remaining rounds would run on and bury the first failing text.
        if (testing::Test::HasFailure()) break;
    }
}

TEST(ScriptWriter, UncountedCompileLeavesTheCounterAndQueuesNothing) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( a : float )"), 1);
    // The counted compile above raised the counter, and Clear sets it back to 0. The 0 expected
    // below therefore shows that the uncounted compile added nothing.
    holder.Clear();
    std::string text = "GlobalVars( b : float ) WorldScript( Sleep(1) )";
    ASSERT_EQ(holder.LoadSourceUncounted(text), 1) << holder.GetErrorText();
    EXPECT_EQ(holder.GetCompileCounter(), 0);
    // The world script is compiled and held, as the list count below shows, but no cursor waits to
    // run it.
    EXPECT_TRUE(holder.GetPendingCursors().empty());
    EXPECT_EQ(holder.IsEnabled(), 1);
    EXPECT_EQ(holder.GetWorldCommandLists().size(), 1u);

    // Its names are decorated with the current counter, like any compile.
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( c : float )"), 1);
    std::string second = "GlobalVars( d : float )";
    ASSERT_EQ(holder.LoadSourceUncounted(second), 1);
    EXPECT_EQ(holder.GetCompileCounter(), 1);
    // b and c were both compiled at counter 0, because the uncounted compile of b didn't raise it.
    // The compile of c did, so d gets the prefix "!1!".
    EXPECT_EQ(holder.GetGlobals().floatNames, (std::vector<std::string>{"b", "c", "!1!d"}));

    std::string broken = "WorldScript( Sleep( \"x\" ) )";
    // Sleep takes a number, so the string makes the compile fail. An uncounted failure still
    // reports its code and line, and leaves the counter alone.
    EXPECT_EQ(holder.LoadSourceUncounted(broken), 0);
    EXPECT_EQ(holder.GetErrorCode(), 7);
    EXPECT_EQ(holder.GetErrorLine(), 1);
    EXPECT_EQ(holder.GetCompileCounter(), 1);
}

TEST(ScriptWriter, StrippedHolderKeepsDeclarationsAndVariablesOnly) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder,
                      "GlobalVars( count : float, leader : object )\n"
                      "Script Patrol( u : object )( if( IsAlive(u) ) then( Sleep(1) ) )\n"
                      "WorldScript( Patrol( leader ) )\n"),
              1);
    // Counted before the strip, to show that the compiled lists stay in the holder even though the
    // sections that pointed to them are gone.
    const size_t compiledLists = holder.GetCommandLists().size();
    holder.StripBodies();
    EXPECT_TRUE(holder.GetPendingCursors().empty());
    EXPECT_TRUE(holder.GetWorldCommandLists().empty());
    ASSERT_EQ(holder.GetDeclarations().size(), 1u);
    EXPECT_TRUE(holder.GetDeclarations()[0].sections.empty());
    EXPECT_EQ(holder.GetDeclarations()[0].signature, "o");
    EXPECT_EQ(holder.GetCommandLists().size(), compiledLists);
    EXPECT_EQ(holder.GetCompileCounter(), 1);
    EXPECT_EQ(holder.IsEnabled(), 1);
    // Patrol is still declared but has no sections now, so the writer skips it just as it skips a
    // script that was declared without a body.
    EXPECT_EQ(Written(holder), "GlobalVars (\n  count : float,\n  leader : object \n)\n\n\n");

    // A later text gives the declared script a new body; world ids start again.
    ASSERT_EQ(CompileForWriter(holder, "Script Patrol( if( IsDead(u) ) then( KillScript() ) )\nWorldScript( Sleep(2) )"), 1)
        << holder.GetErrorText();
    ASSERT_EQ(holder.GetWorldCommandLists().size(), 1u);
    // World list ids have the top bit set, so the comparison is made on unsigned values. The low
    // part is 1 again because the strip removed the earlier world list.
    EXPECT_EQ(static_cast<uint32_t>(holder.GetWorldCommandLists()[0]->id), 0x80000001u);
    EXPECT_EQ(holder.GetDeclarations()[0].sections.size(), 1u);
}

TEST(ScriptWriter, SharedOrCyclicBodiesAreWrittenOnce) {
    CScript holder;
    ASSERT_EQ(CompileForWriter(holder, "GlobalVars( i : object )\nWorldScript( For( i, GetPlayerUnits(0) )( Sleep(1) ) )"), 1);
    SSCCmdList& world = *holder.GetWorldCommandLists()[0];
    // A command refers to its body by a plain pointer, so copying the command shares the body list
    // instead of duplicating it. The edits below rely on this.
    SSCCmdList* body = world.commands[0].body;
    ASSERT_NE(body, nullptr);
    // The body's loop runs back into the body, and a second loop shares it.
    body->commands.push_back(world.commands[0]);
    // The body now holds Sleep and a loop over that same body, and the world list holds two loops
    // over it. A writer that followed each pointer would not come to an end.
    world.commands.push_back(world.commands[0]);
    const std::string text = Written(holder);
    // The body is written at the first loop that reaches it. The loop inside it and the second
    // world loop get just their head line, without parentheses.
    EXPECT_EQ(text.substr(text.find("WorldScript")),
              "WorldScript\n"
              "(\n"
              "  For( i, GetPlayerUnits( 0 )  ) \n"
              "  (\n"
              "    Sleep( 1 ) \n"
              "    For( i, GetPlayerUnits( 0 )  ) \n"
              "  )\n"
              "  For( i, GetPlayerUnits( 0 )  ) \n"
              ")\n");
}

// Damaged compiled records: random ids, slots, kinds, indexes, counts and
// bodies, in memory and read from a mutated stream form. Writing must not fail.
TEST(ScriptWriter, DamagedRecordsNeverCrash) {
    const std::string seed =
        "GlobalVars( hero : object, n : float, g : group, s : string )\n"
        "Script Hunter( u : object, speed : float, name : string )(\n"
        "  if( IsLess( DistanceUnitUnit( u, hero ), Add( speed, 2 ) ) )\n"
        "  then( MoveToPoint( u, GetX(hero), -3.5 ) n = Sub( n, 1 ) hero = u s = name\n"
        "        For( hero, GetPlayerUnits(0) )( KillUnit(hero) ) )\n"
        ")\n"
        "WorldScript( Hunter( GetLeader(), 1.5, \"x\" ) ForIf( hero, g, IsDead(hero) )( Sleep(2) ) )\n";
    std::mt19937 rng(20261212);
    // Gives -3 to 8, so that negative indexes and ones past the end turn up as well as valid ones.
    const auto randomInt = [&rng]() { return static_cast<int32_t>(rng() % 12) - 3; };
    const float kFloats[] = {-1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.5f, 1e30f, -1e30f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (int round = 0; round < 300; ++round) {
        // Each round compiles afresh, so damage doesn't pile up and a round depends on nothing but
        // the random sequence.
        CScript holder;
        std::string text = seed;
        ASSERT_EQ(holder.LoadSource(text, 1), 1);
        std::vector<SSCCmd*> commands;
        std::vector<SSCCmdList*> lists;
        for (const auto& list : holder.GetCommandLists()) lists.push_back(list.get());
        for (const auto& list : holder.GetWorldCommandLists()) lists.push_back(list.get());
        for (SSCCmdList* list : lists) {
            for (SSCCmd& command : list->commands) {
                commands.push_back(&command);
                // Keeping these pointers works because the edits add nothing to a list's own
                // commands. A call holds its command through a pointer, so a growing calls vector
                // doesn't move it. Calls inside calls are not collected.
                for (SSCCmdCall& call : command.calls) commands.push_back(call.command.get());
            }
        }
        const int edits = 1 + static_cast<int>(rng() % 5);
        for (int e = 0; e < edits; ++e) {
            SSCCmd& command = *commands[rng() % commands.size()];
            switch (rng() % 8) {
                // Gives -2 to 257, which covers negative ids, gaps in the vocabulary and the
                // script call id 8, on records whose other fields don't fit them.
                case 0: command.id = static_cast<int32_t>(rng() % 260) - 2; break;
                case 1: command.floats.resize(rng() % 4); break;
                case 2:
                    // The check for an empty vector is needed because an earlier edit may have
                    // removed all floats, and a remainder by zero is undefined.
                    if (!command.floats.empty()) command.floats[rng() % command.floats.size()] = kFloats[rng() % 10];
                    break;
                case 3: command.strings.resize(rng() % 3); break;
                case 4: command.localBindings.push_back({randomInt(), randomInt(), randomInt()}); break;
                case 5: command.globalBindings.push_back({randomInt(), randomInt(), randomInt()}); break;
                case 6: command.calls.emplace_back(randomInt(), randomInt()); break;
                // May pick the very list that holds the command, or one that leads back to it, so
                // cycles arise here as well.
                default: command.body = lists[rng() % lists.size()]; break;
            }
        }
        std::string written;
        holder.WriteText(written);
        // With position 0, rfind can match at the start of the text and nowhere else. The variable
        // header must come first whatever the edits did to the commands.
        EXPECT_EQ(written.rfind("GlobalVars (\n", 0), 0u);

        // The same lists through their stream form with flipped bytes.
        CMemoryStream stream;
        // Saves the lists as edited above, so the flipped bytes come on top of records that are
        // already damaged.
        holder.WriteCommandLists(stream);
        std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
        // Writing leaves the stream position at the end, so it has to go back to the start before
        // reading. The damaged stream needs the same step.
        stream.Seek(0);
        stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        for (int flip = 0; flip < 4; ++flip) bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);
        CMemoryStream damaged;
        damaged.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        damaged.Seek(0);
        CScript read;
        // Refusing the damaged bytes is a valid outcome. When they are accepted, writing them just
        // has to return; the text isn't checked, since nothing definite can be expected of it.
        if (read.ReadCommandLists(damaged)) read.WriteText(written);
    }
}

}  // namespace
