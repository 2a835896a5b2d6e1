/*
 * Exercises a store of named floats through its setters, prefix selection and byte stream form,
 * and then the integer ids worked out from object names. The helpers turn a store into a std::map
 * and a stream into a byte vector, so results compare whole and do not depend on storage order.
 * Streams carry a position: after Write a test has to seek back to 0 before it can read, which
 * VarsStreamOf and BytesOf do themselves. The tests share no state, as each one builds its own
 * stores.
 */
#include "world/game_state_vars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"

namespace {

// Goes through ForEach because GetVar returns 0 both for a missing name and for a stored zero; the
// map tells the two apart.
std::map<std::string, float> Entries(const CGameStateVars& vars) {
    std::map<std::string, float> out;
    vars.ForEach([&out](const std::string& name, float value) { out[name] = value; });
    return out;
}

CMemoryStream VarsStreamOf(const std::vector<uint8_t>& bytes) {
    CMemoryStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

// Moves the stream's position: it rewinds first and leaves the stream at its end.
std::vector<uint8_t> BytesOf(CMemoryStream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.Seek(0);
    if (!bytes.empty()) stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

}  // namespace

TEST(GameStateVars, SetGetReplaceAndRemove) {
    CGameStateVars vars;
    EXPECT_EQ(vars.GetVar("gtime"), 0.0f);
    vars.SetVar("gtime", 12.5f);
    vars.SetVar("Gtime", 3.0f);  // names are case-sensitive
    EXPECT_EQ(vars.GetVar("gtime"), 12.5f);
    EXPECT_EQ(vars.GetVar("Gtime"), 3.0f);
    vars.SetVar("gtime", 7.0f);
    EXPECT_EQ(vars.GetVar("gtime"), 7.0f);
    EXPECT_EQ(vars.GetCount(), 2);
    // An empty name is ignored. In the stream form it would look the same as the zero byte that
    // closes the list.
    vars.SetVar("", 1.0f);
    EXPECT_EQ(vars.GetCount(), 2);
    vars.DelVar("Gtime");
    vars.DelVar("absent");
    EXPECT_EQ(vars.GetCount(), 1);
    vars.Clear();
    EXPECT_EQ(vars.GetCount(), 0);
    EXPECT_EQ(vars.GetVar("gtime"), 0.0f);
}

TEST(GameStateVars, SettingZeroRemovesTheVariableAndItIsNotWritten) {
    CGameStateVars vars;
    vars.SetVar("gtime", 4.0f);
    vars.SetVar("gtime", 0.0f);
    EXPECT_EQ(vars.GetVar("gtime"), 0.0f);
    EXPECT_EQ(vars.GetCount(), 0);
    CMemoryStream stream;
    vars.Write(stream);
    // An empty store still writes its closing zero byte.
    EXPECT_EQ(BytesOf(stream), std::vector<uint8_t>{0});
}

// The hash is 5 * h + byte in 32 bits, with the byte taken as signed. 0xE9 counts as 233 - 256 =
// -23, so "a\xE9" gives 485 - 23 = 462. MakeNameId, tested below, takes the same byte as unsigned.
TEST(GameStateVars, HashTakesBytesAsSigned) {
    struct Case {
        std::string name;
        uint32_t hash;
    };
    const std::vector<Case> cases = {
        {"", 0u},
        {"a", 97u},
        {"ab", 5u * 97u + 98u},
        {"\xE9", static_cast<uint32_t>(-23)},
        {"a\xE9", 5u * 97u + static_cast<uint32_t>(-23)},
    };
    for (const auto& c : cases) EXPECT_EQ(CGameStateVars::HashName(c.name), c.hash) << c.name;
    // A variable named with such a byte is stored and found like any other.
    CGameStateVars vars;
    vars.SetVar("caf\xE9", 2.0f);
    EXPECT_EQ(vars.GetVar("caf\xE9"), 2.0f);
}

TEST(GameStateVars, ManyEntriesSurviveGrowthAndRemoval) {
    CGameStateVars vars;
    for (int i = 1; i <= 500; ++i) vars.SetVar("v" + std::to_string(i), static_cast<float>(i));
    EXPECT_EQ(vars.GetCount(), 500);
    // Removes the 250 odd names from among the even ones, so a removal that broke the lookup of
    // its neighbours would show in the loop below.
    for (int i = 1; i <= 500; i += 2) vars.DelVar("v" + std::to_string(i));
    EXPECT_EQ(vars.GetCount(), 250);
    for (int i = 1; i <= 500; ++i) {
        EXPECT_EQ(vars.GetVar("v" + std::to_string(i)), i % 2 ? 0.0f : static_cast<float>(i)) << i;
    }
}

TEST(GameStateVars, SelectByPrefixMatchesOnlyTheBeginning) {
    CGameStateVars vars;
    vars.SetVar("q.find", 1.0f);
    vars.SetVar("q.", 2.0f);
    vars.SetVar("zq.x", 3.0f);
    vars.SetVar("q", 4.0f);
    vars.SetVar("Q.big", 5.0f);
    CGameStateVars target;
    target.SetVar("old", 9.0f);
    // The target is emptied first, so "old" must be gone. "zq.x" has the prefix in the wrong
    // place, "q" is shorter than it and "Q.big" differs in case.
    vars.SelectByPrefix("q.", target);
    EXPECT_EQ(Entries(target), (std::map<std::string, float>{{"q.find", 1.0f}, {"q.", 2.0f}}));
    EXPECT_EQ(vars.GetCount(), 5);

    vars.SelectByPrefix("", target);
    EXPECT_EQ(Entries(target), Entries(vars));
    // Source and target may be the same store, so the matches have to be gathered before the
    // target is cleared.
    vars.SelectByPrefix("q.", vars);
    EXPECT_EQ(Entries(vars), (std::map<std::string, float>{{"q.find", 1.0f}, {"q.", 2.0f}}));
}

TEST(GameStateVars, StreamFormIsNameZeroFloatAndClosingZero) {
    CGameStateVars vars;
    vars.SetVar("gtime", 1.0f);
    CMemoryStream stream;
    vars.Write(stream);
    // 1.0f is 0x3F800000, stored with its lowest byte first.
    const std::vector<uint8_t> expected = {'g', 't', 'i', 'm', 'e', 0, 0x00, 0x00, 0x80, 0x3F, 0};
    EXPECT_EQ(BytesOf(stream), expected);

    CGameStateVars many;
    // The added 0.5 keeps the first value from being zero, which SetVar would treat as a removal.
    for (int i = 0; i < 40; ++i) many.SetVar("zs.zone" + std::to_string(i), static_cast<float>(i) + 0.5f);
    CMemoryStream round;
    many.Write(round);
    round.Seek(0);
    CGameStateVars back;
    back.SetVar("stale", 1.0f);
    EXPECT_TRUE(back.Read(round));
    EXPECT_EQ(Entries(back), Entries(many));
    EXPECT_EQ(round.GetRemaining(), 0);
}

// Read replaces the old contents even when it fails, so "before" is gone in each case. It succeeds
// only on reaching the closing zero, and pairs completed before a failure are kept. Unlike SetVar,
// it stores a zero value as an entry.
TEST(GameStateVars, ReadCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::map<std::string, float> entries;
    };
    const std::vector<Case> cases = {
        {"one zero byte", {0}, true, {}},
        {"zero value kept", {'a', 0, 0, 0, 0, 0, 0}, true, {{"a", 0.0f}}},
        {"empty stream", {}, false, {}},
        {"no closing zero", {'a', 0, 0, 0, 0x80, 0x3F}, false, {{"a", 1.0f}}},
        {"value cut short", {'a', 0, 0, 0}, false, {}},
        {"name without end", {'a', 'b'}, false, {}},
        {"trailing bytes untouched", {0, 'x'}, true, {}},
    };
    for (const auto& c : cases) {
        CMemoryStream stream = VarsStreamOf(c.bytes);
        CGameStateVars vars;
        vars.SetVar("before", 1.0f);
        EXPECT_EQ(vars.Read(stream), c.ok) << c.what;
        EXPECT_EQ(Entries(vars), c.entries) << c.what;
    }
}

// An empty result can mean a lone zero byte or the end of the stream, so the string alone does not
// tell a caller which one it met.
TEST(GameStateVars, ReadStreamStringStopsAtZeroOrEnd) {
    CMemoryStream stream = VarsStreamOf({'a', 'b', 0, 'c'});
    EXPECT_EQ(ReadStreamString(stream), "ab");
    EXPECT_EQ(ReadStreamString(stream), "c");
    EXPECT_EQ(ReadStreamString(stream), "");
}

TEST(GameStateVars, FuzzedStreamsNeverCrash) {
    std::mt19937 rng(1141);
    CGameStateVars source;
    for (int i = 0; i < 12; ++i) source.SetVar("q.v" + std::to_string(i), static_cast<float>(i + 1));
    CMemoryStream seed;
    source.Write(seed);
    const std::vector<uint8_t> base = BytesOf(seed);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = base;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
                break;
            case 1:
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            default:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % (bytes.size() + 1)),
                             static_cast<uint8_t>(rng()));
                break;
            }
            // Stops before the next edit could take a remainder by a size of zero.
            if (bytes.empty()) break;
        }
        CMemoryStream stream = VarsStreamOf(bytes);
        CGameStateVars vars;
        vars.Read(stream);
        EXPECT_LE(stream.GetPosition(), static_cast<int32_t>(bytes.size()));
        // A loose limit: an entry takes at least a name byte, its zero and four value bytes.
        EXPECT_LE(vars.GetCount(), static_cast<int32_t>(bytes.size()));
    }
}

TEST(GameStateVars, ServesAsTheZoneSaveMarks) {
    CGameStateVars vars;
    vars.SetVar("zs.a1", 1.0f);
    IZoneSaveMarks& marks = vars;
    EXPECT_EQ(marks.GetVariable("zs.a1"), 1.0f);
    marks.RemoveVariable("zs.a1");
    EXPECT_EQ(vars.GetVar("zs.a1"), 0.0f);
}

// The id is the hash of the upper-case name, modulo 1000000000, plus 1000000000. "ORC" runs 79, 5
// * 79 + 82 = 477, 5 * 477 + 67 = 2452, so its id is 1000002452. The largest possible id,
// 1999999999, still fits in an int32_t.
TEST(NameId, MakeNameIdCases) {
    uint32_t h = 0;
    for (char c : std::string("ORC")) h = 5u * h + static_cast<uint8_t>(c);
    const int32_t orc = static_cast<int32_t>(h % 1000000000u) + 1000000000;
    struct Case {
        std::string name;
        int32_t id;
    };
    const std::vector<Case> cases = {
        {"", 1000000000},
        {"orc", orc},
        {"ORC", orc},
        {"oRc", orc},
        {"\xE9", 1000000000 + 0xE9},  // no case mapping outside ASCII, byte taken unsigned
    };
    for (const auto& c : cases) EXPECT_EQ(MakeNameId(c.name), c.id) << c.name;
    // A long name wraps in 32 bits and still lands in the name-id range.
    EXPECT_TRUE(IsNameId(MakeNameId(std::string(300, '\xFF'))));
}

TEST(NameId, IsNameIdBounds) {
    struct Case {
        int32_t id;
        bool named;
    };
    const std::vector<Case> cases = {{999999999, false}, {1000000000, true}, {1999999999, true},
                                     {2000000000, false}, {-1, false},       {INT32_MIN, false}};
    for (const auto& c : cases) EXPECT_EQ(IsNameId(c.id), c.named) << c.id;
}
