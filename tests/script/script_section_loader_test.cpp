// The piecewise loader: global variables, declarations, sections and their two
// lists compiled from texts of their own.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "script/script.h"
#include "script/script_vocabulary.h"

namespace {

// Returns 1 on success and 0 on failure. The by-value text gives LoadSource a string of its own,
// so callers can pass literals.
int32_t CompileSections(CScript& holder, std::string text) {
    return holder.LoadSource(text, 1);
}

std::string WrittenSections(const CScript& holder) {
    std::string text;
    holder.WriteText(text);
    return text;
}

// Copies the bytes out because the stream is local and its data ends with it. Comparing them also
// covers the list ids.
std::vector<uint8_t> ListBytes(const CScript& holder) {
    CMemoryStream stream;
    holder.WriteCommandLists(stream);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// A holder with globals n (float) and hero (object), script S( u : object,
// speed : float ) declared, one empty section on it, and a known failure as
// its compile result.
struct Prepared {
    CScript holder;
    // Both lists belong to the holder; AddSection only points these at them, so they must not be
    // used once the holder is gone.
    SSCCmdList* conditions = nullptr;
    SSCCmdList* commands = nullptr;

    // Uses EXPECT throughout because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    Prepared() {
        EXPECT_EQ(holder.LoadGlobalVarsText("n : float, hero : object"), 1);
        EXPECT_EQ(holder.DeclareScriptText("S", "u : object, speed : float"), 1);
        EXPECT_EQ(holder.AddSection("S", conditions, commands), 1);
        // A compile that fails does not advance the compile counter, so the names here carry no
        // generation prefix and tests can ask for plain "S".
        EXPECT_EQ(CompileSections(holder, "x"), 0);  // leaves code 3 "Unexpected 'x'"
        EXPECT_EQ(holder.GetErrorCode(), 3);
    }
};

// Builds the same script twice, once from one text and once piece by piece, and compares written
// text, list bytes and names. Equal bytes mean the pieces also have to create their lists in the
// same order as the compiler.
TEST(ScriptSectionLoader, PiecesBuildWhatTheWholeTextBuilds) {
    CScript whole;
    ASSERT_EQ(CompileSections(whole,
                      "GlobalVars( n : float, hero : object )\n"
                      "DeclareScript Guard( u : object, speed : float )\n"
                      "Script Guard(\n"
                      "  if( IsLess( speed, n ) IsAlive( u ) ) then( MoveToPoint( u, 1, 2 ) n = Add( n, 1 ) )\n"
                      "  if( IsDead( hero ) ) then( For( hero, GetPlayerUnits(0) )( KillUnit( hero ) ) )\n"
                      ")\n"),
              1)
        << whole.GetErrorText();

    CScript pieces;
    ASSERT_EQ(pieces.LoadGlobalVarsText("n : float,\nhero : object"), 1);
    ASSERT_EQ(pieces.DeclareScriptText("Guard", "u : object, speed : float"), 1);
    SSCCmdList* conditions = nullptr;
    SSCCmdList* commands = nullptr;
    ASSERT_EQ(pieces.AddSection("Guard", conditions, commands), 1);
    ASSERT_NE(conditions, nullptr);
    ASSERT_NE(commands, nullptr);
    // AddSection creates the condition list before the command list; ids follow creation and not
    // the order of filling.
    EXPECT_EQ(conditions->id, 1);
    EXPECT_EQ(commands->id, 2);
    // The then list first: the two lists are filled in either order.
    ASSERT_EQ(pieces.LoadCommandsText("Guard", *commands, "MoveToPoint( u, 1, 2 )\nn = Add( n, 1 )"), 1)
        << pieces.GetErrorText();
    ASSERT_EQ(pieces.LoadConditionsText("Guard", *conditions, "IsLess( speed, n ) IsAlive( u )"), 1)
        << pieces.GetErrorText();
    ASSERT_EQ(pieces.AddSection("Guard", conditions, commands), 1);
    ASSERT_EQ(pieces.LoadConditionsText("Guard", *conditions, "IsDead( hero )"), 1) << pieces.GetErrorText();
    // The loop body is created while this text is parsed, after both lists of the section, which
    // is where the full compile must put it too for the bytes to match.
    ASSERT_EQ(pieces.LoadCommandsText("Guard", *commands, "For( hero, GetPlayerUnits(0) )( KillUnit( hero ) )"), 1)
        << pieces.GetErrorText();

    EXPECT_EQ(WrittenSections(pieces), WrittenSections(whole));
    EXPECT_EQ(ListBytes(pieces), ListBytes(whole));
    EXPECT_EQ(pieces.GetGlobals().floatNames, whole.GetGlobals().floatNames);
    // One letter per parameter, in order: o for object, f for float.
    EXPECT_EQ(pieces.GetDeclarations()[0].signature, "of");

    // Pieces neither count as compiles nor enable the holder, and success
    // leaves the compile result as the constructor set it.
    EXPECT_EQ(pieces.GetCompileCounter(), 0);
    EXPECT_EQ(pieces.IsEnabled(), 0);
    EXPECT_EQ(pieces.GetErrorText(), "Unknown error");
    EXPECT_TRUE(pieces.GetPendingCursors().empty());
}

// Each piece here succeeds, yet code, text and line still describe the earlier failure. A caller
// therefore has to go by the return value, not by the error code, to learn whether a load worked.
TEST(ScriptSectionLoader, SuccessKeepsTheLastFailure) {
    Prepared p;
    ASSERT_EQ(p.holder.LoadConditionsText("S", *p.conditions, "IsLess( speed, n )"), 1);
    ASSERT_EQ(p.holder.LoadCommandsText("S", *p.commands, "Sleep( speed )"), 1);
    ASSERT_EQ(p.holder.LoadGlobalVarsText("m : float"), 1);
    EXPECT_EQ(p.holder.GetErrorCode(), 3);
    EXPECT_EQ(p.holder.GetErrorText(), "Unexpected 'x'");
    EXPECT_EQ(p.holder.GetErrorLine(), 1);
}

enum class Piece { kGlobals, kDeclare, kConditions, kCommands, kCommandsNoName };

// One failing text with the error it must leave. The expected line can lie past the last line of
// the text.
struct SectionErrorCase {
    Piece piece;
    const char* text;
    int32_t code;
    const char* message;
    int32_t line;
    size_t commandsKept;  // statements left in the target list
};

const SectionErrorCase kSectionErrorCases[] = {
    {Piece::kGlobals, "x : float ) y : float", 3, "Symbols behind variables declaration", 1, 0},
    {Piece::kGlobals, "x : float )\n\ny : float", 3, "Symbols behind variables declaration", 3, 0},
    {Piece::kGlobals, "x : float, x : float", 13, "Duplicate variable name x", 1, 0},
    {Piece::kGlobals, "x : real", 12, "Unknown parameter type", 1, 0},
    {Piece::kGlobals, "x : float,", 1, "Unexpected end of file", 2, 0},
    {Piece::kGlobals, "x : float /* open", 1, "End of file before '*/'", 2, 0},
    // No preprocessing: the definition is read as entries.
    {Piece::kGlobals, "#define A 1", 2, "Wrong lexeme A", 1, 0},
    {Piece::kDeclare, "a : float, b", 2, "Wrong lexeme )", 2, 0},
    {Piece::kDeclare, "a : float, a : float", 13, "Duplicate variable name a", 1, 0},
    {Piece::kConditions, "IsLess( speed, 1 ) ) IsDead( u )", 3, "Symbols behind conditions list", 1, 1},
    {Piece::kConditions, "IsDead( u )\nSleep( 1 )", 9, "Function returning float expected", 2, 1},
    {Piece::kConditions, "IsDead( u ) IsLess( speed", 5, "Not enough parameters", 2, 1},
    {Piece::kCommands, "Sleep( 1 ) )\nSleep( 2 )", 3, "Symbols behind commands list", 2, 1},
    {Piece::kCommands, "Sleep( 1 ) Sleep( 2 ) foo", 3, "Unexpected token 'foo'", 1, 2},
    {Piece::kCommands, "Sleep( 1 ) Sleep(", 5, "Not enough parameters", 2, 1},
    {Piece::kCommands, "WorldScript( Sleep( 1 ) )", 3, "Unexpected token 'WorldScript'", 1, 0},
    // Without a name the script's parameters are out of reach.
    {Piece::kCommandsNoName, "Sleep( n ) Sleep( speed )", 7, "Parameter of type float expected", 1, 1},
    {Piece::kCommandsNoName, "KillUnit( u )", 7, "Parameter of type object expected", 1, 0},
};

// A failure is all or nothing for variables and declarations: in "x : float, x : float" the first
// x is dropped as well. Command lists differ, as the statements parsed before the error stay in
// the target.
TEST(ScriptSectionLoader, FailuresReportAndKeepWhatWasParsed) {
    for (const SectionErrorCase& c : kSectionErrorCases) {
        SCOPED_TRACE(c.text);
        Prepared p;
        const size_t globals = p.holder.GetGlobals().floatNames.size() + p.holder.GetGlobals().objectNames.size();
        const size_t lists = p.holder.GetCommandLists().size();
        // A list outside the section starts empty, so commandsKept counts what this one text left
        // behind.
        SSCCmdList target;
        // Neither 0 nor 1, so a case that reached no loader would fail the check below.
        int32_t result = -1;
        switch (c.piece) {
            case Piece::kGlobals: result = p.holder.LoadGlobalVarsText(c.text); break;
            // T is not declared yet, so the failure has to come from the text and not from a
            // duplicate name.
            case Piece::kDeclare: result = p.holder.DeclareScriptText("T", c.text); break;
            case Piece::kConditions: result = p.holder.LoadConditionsText("S", target, c.text); break;
            case Piece::kCommands: result = p.holder.LoadCommandsText("S", target, c.text); break;
            case Piece::kCommandsNoName: result = p.holder.LoadCommandsText(std::nullopt, target, c.text); break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(p.holder.GetErrorCode(), c.code);
        EXPECT_EQ(p.holder.GetErrorText(), c.message);
        EXPECT_EQ(p.holder.GetErrorLine(), c.line);
        EXPECT_EQ(target.commands.size(), c.commandsKept);
        // A failed piece adds no variables, declarations or sections.
        EXPECT_EQ(p.holder.GetGlobals().floatNames.size() + p.holder.GetGlobals().objectNames.size(), globals);
        ASSERT_EQ(p.holder.GetDeclarations().size(), 1u);
        EXPECT_EQ(p.holder.GetDeclarations()[0].sections.size(), 1u);
        EXPECT_EQ(p.holder.GetCommandLists().size(), lists);
        EXPECT_EQ(p.holder.GetCompileCounter(), 0);
    }
}

// Without a name only globals can be resolved, which is enough for an assignment and a loop. The
// list is the test's own, but a loop body found in it is still added to the holder, so the list
// depends on the holder staying alive.
TEST(ScriptSectionLoader, CommandsWithoutANameSeeGlobalsAndLoopBodies) {
    Prepared p;
    SSCCmdList list;
    ASSERT_EQ(p.holder.LoadCommandsText(std::nullopt, list,
                                        "n = Add( n, 1 )\nFor( hero, GetPlayerUnits(0) )( KillUnit( hero ) )"),
              1)
        << p.holder.GetErrorText();
    ASSERT_EQ(list.commands.size(), 2u);
    // The assignment's value reads the global through its Add call.
    ASSERT_EQ(list.commands[0].calls.size(), 1u);
    EXPECT_EQ(list.commands[0].calls[0].command->globalBindings.size(), 1u);
    // The loop body became the holder's next list.
    ASSERT_EQ(p.holder.GetCommandLists().size(), 3u);
    EXPECT_EQ(list.commands[1].body, p.holder.GetCommandLists()[2].get());
    EXPECT_EQ(list.commands[1].body->commands.size(), 1u);
}

TEST(ScriptSectionLoader, DuplicateDeclarationFailsOnLineZero) {
    Prepared p;
    EXPECT_EQ(p.holder.DeclareScriptText("S", "a : float"), 0);
    EXPECT_EQ(p.holder.GetErrorCode(), 15);
    EXPECT_EQ(p.holder.GetErrorText(), "Duplicate script S");
    EXPECT_EQ(p.holder.GetErrorLine(), 0);
    ASSERT_EQ(p.holder.GetDeclarations().size(), 1u);
    EXPECT_EQ(p.holder.GetDeclarations()[0].signature, "of");

    // A later generation finds the first compile's name through the retry
    // without the decoration, and names the script as passed in.
    CScript compiled;
    ASSERT_EQ(CompileSections(compiled, "DeclareScript Watch( u : object )"), 1);
    EXPECT_EQ(compiled.DeclareScriptText("Watch", ""), 0);
    EXPECT_EQ(compiled.GetErrorText(), "Duplicate script Watch");
    EXPECT_EQ(compiled.GetDeclarations().size(), 1u);
}

// Only the entries up to the closing parenthesis count here, whereas LoadGlobalVarsText refuses
// such leftovers with "Symbols behind variables declaration".
TEST(ScriptSectionLoader, DeclarationIgnoresWhatFollowsItsEntries) {
    CScript holder;
    ASSERT_EQ(holder.DeclareScriptText("T", "a : float ) junk ("), 1);
    // The text ends at its first NUL.
    constexpr char kWithNul[] = "b : string\0c : float";
    // The explicit length carries the view past the NUL; built from the pointer alone it would end
    // there and prove nothing. sizeof minus 1 leaves out the literal's own terminator, and
    // signature "s" shows that c was not read.
    ASSERT_EQ(holder.DeclareScriptText("U", std::string_view(kWithNul, sizeof kWithNul - 1)), 1);
    ASSERT_EQ(holder.DeclareScriptText("V", ""), 1);
    ASSERT_EQ(holder.GetDeclarations().size(), 3u);
    EXPECT_EQ(holder.GetDeclarations()[0].signature, "f");
    EXPECT_EQ(holder.GetDeclarations()[1].signature, "s");
    EXPECT_EQ(holder.GetDeclarations()[2].signature, "");
    for (const CScriptInstance& declared : holder.GetDeclarations()) {
        EXPECT_TRUE(declared.sections.empty());
        EXPECT_EQ(declared.killed, 0);
    }
}

// Lookups by name: exact decorated name, no retry, no message.
TEST(ScriptSectionLoader, MissingScriptFailsSilently) {
    struct Case {
        const char* what;
        int32_t (*run)(CScript&, SSCCmdList&);
    };
    const Case cases[] = {
        {"AddSection",
         [](CScript& h, SSCCmdList&) {
             // Both pointers start on a real list, so finding them null shows that a failed
             // AddSection clears them.
             SSCCmdList dummy;
             SSCCmdList* c = &dummy;
             SSCCmdList* t = &dummy;
             const int32_t r = h.AddSection("Nobody", c, t);
             EXPECT_EQ(c, nullptr);
             EXPECT_EQ(t, nullptr);
             return r;
         }},
        {"LoadConditionsText", [](CScript& h, SSCCmdList& l) { return h.LoadConditionsText("Nobody", l, "IsDead( u )"); }},
        {"LoadCommandsText", [](CScript& h, SSCCmdList& l) { return h.LoadCommandsText("Nobody", l, "Sleep( 1 )"); }},
        // A script of another generation is not found either.
        {"AddSection, generation", [](CScript& h, SSCCmdList&) {
             SSCCmdList* c = nullptr;
             SSCCmdList* t = nullptr;
             return h.AddSection("Old", c, t);
         }},
        {"LoadCommandsText, generation",
         [](CScript& h, SSCCmdList& l) { return h.LoadCommandsText("Old", l, "Sleep( 1 )"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared p;
        // "Old" stored plain by a first compile; the counter is now 1, so the
        // loader looks for "!1!Old".
        ASSERT_EQ(CompileSections(p.holder, "DeclareScript Old( u : object )"), 1);
        // Makes the known error the last one again; a lookup that wrote its own message would
        // replace it and be noticed.
        ASSERT_EQ(CompileSections(p.holder, "x"), 0);
        const size_t lists = p.holder.GetCommandLists().size();
        SSCCmdList target;
        EXPECT_EQ(c.run(p.holder, target), 0);
        EXPECT_EQ(p.holder.GetErrorCode(), 3);
        EXPECT_EQ(p.holder.GetErrorText(), "Unexpected 'x'");
        EXPECT_TRUE(target.commands.empty());
        EXPECT_EQ(p.holder.GetCommandLists().size(), lists);
        // Index 1 is Old, declared after S; the failed lookups must not have added a section to
        // it.
        EXPECT_EQ(p.holder.GetDeclarations()[1].sections.size(), 0u);
    }
}

// After one successful compile the counter is 1, so m is stored as !1!m, while n from that compile
// keeps its plain name. Callers go on using undecorated names: "m = Add( n, 1 )" has to find one
// of each kind. Loading pieces leaves the counter at 1.
TEST(ScriptSectionLoader, NamesTakeTheCurrentGeneration) {
    CScript holder;
    ASSERT_EQ(CompileSections(holder, "GlobalVars( n : float ) DeclareScript First( )"), 1);
    ASSERT_EQ(holder.LoadGlobalVarsText("m : float"), 1);
    ASSERT_EQ(holder.DeclareScriptText("Second", "u : object"), 1);
    EXPECT_EQ(holder.GetGlobals().floatNames, (std::vector<std::string>{"n", "!1!m"}));
    EXPECT_EQ(holder.GetDeclarations()[1].name, "!1!Second");

    // The new script is found under its own generation and its section lists
    // use both generations' globals.
    SSCCmdList* conditions = nullptr;
    SSCCmdList* commands = nullptr;
    ASSERT_EQ(holder.AddSection("Second", conditions, commands), 1);
    ASSERT_EQ(holder.LoadCommandsText("Second", *commands, "m = Add( n, 1 ) KillUnit( u )"), 1)
        << holder.GetErrorText();
    EXPECT_EQ(holder.GetCompileCounter(), 1);
    EXPECT_EQ(holder.GetDeclarations()[1].sections.size(), 1u);
    // A section left empty is kept.
    EXPECT_TRUE(conditions->commands.empty());
}

// Random and mutated pieces never crash the loader; every failure leaves a
// known code and a text, and whatever was loaded can still be written out.
TEST(ScriptSectionLoader, FuzzedPiecesFailCleanly) {
    // One valid text for each kind of piece. The first two also set up the holder unchanged; after
    // that a mutated seed goes to whichever loader is drawn, so conditions may well arrive as
    // globals.
    const char* const seeds[] = {
        "n : float, hero : object, g : group, s : string",
        "u : object, speed : float",
        "IsLess( speed, n ) IsAlive( u ) Any( hero, g, IsDead( hero ) )",
        "MoveToPoint( u, 1, -2.5 ) n = Add( n, 1 ) s = \"a b\" For( hero, g )( KillUnit( hero ) ) S( u, 2 )",
    };
    const char* const pieces[] = {"(", ")", ",", ":", "=", "\"", " ", "\n", "/*", "*/", "//", "#define ",
                                  "1", "x", "u", "n", "float", "object", "S", "!0!", "Sleep", "For"};
    const auto vocabulary = GetScriptVocabulary();
    std::mt19937 rng(7114);
    for (int round = 0; round < 300; ++round) {
        CScript holder;
        holder.LoadGlobalVarsText(seeds[0]);
        holder.DeclareScriptText("S", seeds[1]);
        for (int step = 0; step < 6; ++step) {
            std::string text = seeds[rng() % 4];
            const int edits = 1 + static_cast<int>(rng() % 5);
            for (int e = 0; e < edits; ++e) {
                // rng() % 0 is undefined, and an earlier erase can have emptied the text; position
                // 0 is valid for insert and erase even then.
                const size_t at = text.empty() ? 0 : rng() % text.size();
                switch (rng() % 4) {
                    case 0:
                        if (!text.empty()) text[at] = static_cast<char>(rng() % 256);
                        break;
                    case 1: text.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]); break;
                    case 2: text.erase(at, rng() % 10); break;
                    // size() - 1 keeps the last vocabulary entry out of the draw.
                    default: text.insert(at, std::string(" ") + vocabulary[rng() % (vocabulary.size() - 1)].name + " ");
                }
            }
            // T starts undeclared, so lookups of it fail until a step happens to declare it; S
            // exists from the start.
            const char* name = (rng() % 4 == 0) ? "T" : "S";
            SSCCmdList* conditions = nullptr;
            SSCCmdList* commands = nullptr;
            SSCCmdList scratch;
            // Stays 1 when AddSection fails, because a missing script sets no error and the checks
            // below would have nothing to look at.
            int32_t result = 1;
            switch (rng() % 5) {
                case 0: result = holder.LoadGlobalVarsText(text); break;
                case 1: result = holder.DeclareScriptText(name, text); break;
                case 2:
                    if (holder.AddSection(name, conditions, commands) == 1) {
                        result = holder.LoadConditionsText(name, *conditions, text);
                    }
                    break;
                case 3:
                    if (holder.AddSection(name, conditions, commands) == 1) {
                        result = holder.LoadCommandsText(name, *commands, text);
                    }
                    break;
                default: result = holder.LoadCommandsText(std::nullopt, scratch, text); break;
            }
            if (result == 0) {
                EXPECT_GE(holder.GetErrorCode(), 1);
                EXPECT_LE(holder.GetErrorCode(), 19);
                EXPECT_FALSE(holder.GetErrorText().empty());
            }
        }
        // Both writers have to cope with half-filled sections and leftover statements; what they
        // produce is not compared.
        std::string written;
        holder.WriteText(written);
        CMemoryStream stream;
        holder.WriteCommandLists(stream);
    }
}

}  // namespace
