/*
 * Checks the binary form of command lists in both directions. The round trip compiles kScript,
 * writes the lists into a memory stream, rewinds it and reads them into a second holder, and the
 * two helpers then compare the holders list by list and command by command. A loop body is stored
 * as a list id, so reading has to turn it back into a pointer through the holder that receives it.
 * The remaining tests fix the layout of one command byte by byte and feed the reader unknown ids,
 * oversized counts and damaged bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/memory_stream.h"
#include "script/script.h"

namespace {

// Same id, constants, slot counts, bindings, calls (recursively) and body id.
void ExpectSameCommand(const SSCCmd& a, const SSCCmd& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.floats, b.floats);
    EXPECT_EQ(a.strings, b.strings);
    EXPECT_EQ(a.objects.size(), b.objects.size());
    EXPECT_EQ(a.groups.size(), b.groups.size());
    // Slots are stored as a count only, so a command that was read back must have each of them
    // empty.
    for (const CObjectRef* slot : b.objects) EXPECT_EQ(slot, nullptr);
    for (const CScriptGroup* slot : b.groups) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(a.localBindings, b.localBindings);
    EXPECT_EQ(a.globalBindings, b.globalBindings);
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].kind, b.calls[i].kind);
        EXPECT_EQ(a.calls[i].slot, b.calls[i].slot);
        ExpectSameCommand(*a.calls[i].command, *b.calls[i].command);
    }
    ASSERT_EQ(a.body == nullptr, b.body == nullptr);
    if (a.body != nullptr) {
        // Compares ids and not pointers, since each holder owns its own copy of the body.
        EXPECT_EQ(a.body->id, b.body->id);
    }
}

// A failed ASSERT leaves only the function it stands in, so the calling test goes on to its next
// check.
void ExpectSameLists(const std::vector<std::unique_ptr<SSCCmdList>>& a,
                     const std::vector<std::unique_ptr<SSCCmdList>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->id, b[i]->id);
        ASSERT_EQ(a[i]->commands.size(), b[i]->commands.size());
        for (size_t j = 0; j < a[i]->commands.size(); ++j) ExpectSameCommand(a[i]->commands[j], b[i]->commands[j]);
    }
}

// Brings together nested calls, constants including a negative one, strings, locals, globals,
// group and object slots, and a loop with a body.
const char* const kScript =
    "GlobalVars( hero : object, n : float, g : group )\n"
    "Script Hunter( u : object, name : string )(\n"
    "  if( IsLess( DistanceUnitUnit( u, hero ), Add( Mul( n, 2 ), -1.25 ) ) )\n"
    "  then( For( hero, GroupAdd( g, GetPlayerUnits(0) ) )( KillUnit(hero) ConsoleString(\"done\") )\n"
    "        ConsoleString(name) n = 3 )\n"
    ")\n"
    "WorldScript( Hunter( GetObjectByName(\"hero\"), \"a\" ) )\n";

TEST(ScriptStorage, CompiledListsSurviveWriteAndRead) {
    CScript compiled;
    std::string text = kScript;
    ASSERT_EQ(compiled.LoadSource(text, 1), 1) << compiled.GetErrorText();

    CMemoryStream stream;
    compiled.WriteCommandLists(stream);
    stream.Seek(0);
    CScript restored;
    ASSERT_TRUE(restored.ReadCommandLists(stream));
    // The reader must use up exactly what the writer produced; leftover bytes would mean that the
    // two disagree about the layout.
    EXPECT_EQ(stream.GetRemaining(), 0);
    ExpectSameLists(compiled.GetCommandLists(), restored.GetCommandLists());
    ExpectSameLists(compiled.GetWorldCommandLists(), restored.GetWorldCommandLists());

    // The loop sits in list 2; its body, list 3, was saved after it.
    const SSCCmd& loop = restored.GetCommandLists()[1]->commands[0];
    ASSERT_EQ(loop.id, 107);
    EXPECT_EQ(loop.body, restored.GetCommandLists()[2].get());
}

// Pins the stored layout, which a round trip cannot do: a change made to Write and Read alike
// would still pass there.
TEST(ScriptStorage, CommandFormIsFieldByField) {
    SSCCmd command;
    command.id = 2;
    command.floats = {1.5f};
    command.strings = {"ab"};
    command.objects.assign(1, nullptr);
    command.localBindings = {{3, 0, 7}};
    // The new call, of kind 1 for slot 0, brings its own nested command, which is why the id can
    // be set at once.
    command.calls.emplace_back(1, 0);
    command.calls[0].command->id = 85;

    CMemoryStream stream;
    command.Write(stream);
    const uint8_t expected[] = {
        2, 0, 0, 0,                 // id
        1, 0, 0, 0, 0, 0, 0xC0, 0x3F,  // one float, 1.5
        1, 0, 0, 0, 'a', 'b', 0,    // one string
        1, 0, 0, 0,                 // object slots
        0, 0, 0, 0,                 // group slots
        1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0,  // local bindings
        0, 0, 0, 0,                 // global bindings
        1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  // one call: kind, slot
        85, 0, 0, 0,                // nested call: id, then seven empty counts
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF,     // nested call: no body
        0xFF, 0xFF, 0xFF, 0xFF,     // no body
    };
    ASSERT_EQ(stream.GetSize(), static_cast<int32_t>(sizeof expected));
    EXPECT_EQ(std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize()),
              std::vector<uint8_t>(expected, expected + sizeof expected));
}

TEST(ScriptStorage, UnknownBodyIdReadsAsNone) {
    SSCCmd command;
    CScript other;
    command.body = other.NewCommandList();  // id 1, unknown to an empty holder
    CMemoryStream stream;
    command.Write(stream);
    stream.Seek(0);
    CScript empty;
    SSCCmd read;
    // Reading succeeds although id 1 leads to no list: an unknown body becomes null and is not an
    // error.
    ASSERT_TRUE(read.Read(stream, empty));
    EXPECT_EQ(read.body, nullptr);
}

TEST(ScriptStorage, CountsBeyondTheDataAreRefusedBeforeSizing) {
    // One compiled list holding one command: list count, list id, command
    // count, command id, then the command's counts in order. Each case claims
    // far more of one kind than the stream holds (or a negative count); the
    // padding makes every earlier count plausible.
    const std::vector<std::vector<int32_t>> cases = {
        {0x7FFFFFFF},                          // lists
        {1, 1, 0x7FFFFFFF},                    // commands
        {1, 1, 1, 5, 0x40000000},              // floats
        {1, 1, 1, 5, 0, 0x7FFFFFFF},           // strings
        {1, 1, 1, 5, 0, 0, 1000},              // object slots
        {1, 1, 1, 5, 0, 0, 0, -3},             // group slots
        {1, 1, 1, 5, 0, 0, 0, 0, 1000000},     // local bindings
        {1, 1, 1, 5, 0, 0, 0, 0, 0, 0, 100000},  // calls
    };
    for (const auto& words : cases) {
        CMemoryStream stream;
        for (const int32_t word : words) stream.WriteInt32(word);
        // Sixteen zero words leave 64 bytes behind each claim; 1000 object slots are refused with
        // that little left, though a slot stores no data of its own.
        for (int pad = 0; pad < 16; ++pad) stream.WriteInt32(0);
        stream.Seek(0);
        CScript holder;
        EXPECT_FALSE(holder.ReadCommandLists(stream));
    }
}

TEST(ScriptStorage, DamagedDataNeverCrashes) {
    CScript compiled;
    std::string text = kScript;
    ASSERT_EQ(compiled.LoadSource(text, 1), 1);
    CMemoryStream original;
    compiled.WriteCommandLists(original);
    const std::vector<uint8_t> bytes(original.GetData(), original.GetData() + original.GetSize());

    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> damaged = bytes;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % damaged.size();
            switch (rng() % 3) {
                case 0: damaged[at] = static_cast<uint8_t>(rng()); break;
                case 1: damaged.resize(at); break;
                default: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
            }
            // Truncating at position 0 empties the buffer, and the next edit would then compute
            // rng() % 0.
            if (damaged.empty()) damaged.push_back(0);
        }
        CMemoryStream stream;
        stream.Assign(damaged.data(), static_cast<int32_t>(damaged.size()));
        CScript holder;
        // The result is ignored because some edits leave valid data, such as a changed byte inside
        // a float constant. The test only asks the reader to return.
        holder.ReadCommandLists(stream);
    }
}

}  // namespace
