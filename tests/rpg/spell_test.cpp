/*
 * Checks how a container turns a prototype and its runes into a spell's values, and how the
 * finished spell stores, copies and interprets them. The build tests fill and index a small record
 * database, then BuildWith runs Create, SetPrototype, AddRune and Build, and the test reads the
 * resulting spell. Rune order can matter there, because limits and rounding apply rune by rune.
 * The tests on the spell object set its fields directly instead. Looking up prototypes and runes
 * needs the database again, as the spell keeps only small numbers for them.
 */
#include "rpg/spell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "support/fatal_trap.h"
#include "core/memory_stream.h"
#include "rpg/spell_container.h"
#include "spell_test_support.h"

using namespace spell_testing;

namespace {

// An area is stored as the radius of a circle, sqrt(area / pi), so the expected radii need this.
constexpr float kPi = 3.1415927f;

class SpellBuildTest : public SpellDatabaseTest {
protected:
    // Builds the prototype at `proto` with the runes at the given positions.
    void BuildWith(size_t proto, const std::vector<size_t>& runes) {
        // Create drops the prototype and runes of an earlier call, so one test can build several
        // times with the same container.
        container.Create();
        container.SetPrototype(ProtoAt(proto));
        for (size_t r : runes) container.AddRune(RuneAt(r));
        // On failure ASSERT leaves just this helper, not the test that called it, so the checks
        // after the call still run.
        ASSERT_EQ(container.Build(), 1);
    }
    const CSpell& Spell() const { return container.GetSpell(); }

    CSpellContainer container;
};

// Rune bytes are position + 1, which leaves 0 free to mark an unused slot; cutting the zeros at
// the end gives the bytes in use.
std::vector<uint8_t> SpellBytes(const CSpell& spell) {
    std::vector<uint8_t> out(spell.GetRuneString().begin(), spell.GetRuneString().end());
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

} // namespace

TEST_F(SpellBuildTest, WithoutRunesTheSpellHasThePrototypesValues) {
    Db().Prototypes().Records().push_back(Prototype("Spark"));
    // Bolt comes second because a code of 0 would look the same as that of a blank spell.
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Index();
    BuildWith(1, {});
    const CSpell& s = Spell();
    EXPECT_EQ(s.GetFixedValue(), 7.0f);
    EXPECT_EQ(s.GetRange(), 10.0f);
    EXPECT_EQ(s.GetTargets(), 3);
    EXPECT_EQ(s.GetCost(), 4.0f);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_EQ(s.GetValueA(), 2.0f);
    EXPECT_EQ(s.GetCastTime(), 30u);
    EXPECT_EQ(s.GetLevel(), 2);
    EXPECT_EQ(s.GetSpellFlags(), 0u);
    EXPECT_EQ(s.State().duration, 150u);
    EXPECT_EQ(s.State().effect, 5.0f);
    EXPECT_FLOAT_EQ(s.State().radius, std::sqrt(2.0f / kPi));
    EXPECT_EQ(s.State().mark, 16);
    EXPECT_EQ(s.State().prototypeIndex, 1);
    EXPECT_EQ(s.GetCode(), 0x10000u);
    EXPECT_EQ(s.GetPrototype(), ProtoAt(1));
    EXPECT_EQ(s.GetRuneCount(), 0);
}

TEST_F(SpellBuildTest, AreaOfZeroStaysZeroAndDeliveryMarksSetTheirFlag) {
    struct Case {
        int32_t mark;
        uint32_t flags;
    };
    for (const Case c : {Case{117, kSpellNoAreaShown}, Case{116, kSpellDelivery116}, Case{115, 0u}}) {
        // SetUp again empties the tables, so the record of each case sits at position 0, where
        // BuildWith looks for it.
        SetUp();
        CSpellPrototype p = Prototype("Ward");
        p.area = 0;
        p.deliveryMark = c.mark;
        Db().Prototypes().Records().push_back(p);
        Index();
        BuildWith(0, {});
        EXPECT_EQ(Spell().State().radius, 0.0f);
        EXPECT_EQ(Spell().GetSpellFlags(), c.flags) << c.mark;
    }
}

TEST_F(SpellBuildTest, EachRuneClassChangesItsValue) {
    struct Case {
        const char* code;
        float strength;
        std::function<bool(const CSpell&)> check;
        const char* what;
    };
    // The base values are range 10, area 2, effect 5, duration 150, targets 3 and cost 4. A rune
    // adds strength x base: `t` at -2 makes 3 - 6 = -3, and `m` at 0.5 makes 4 + 2 = 6. Classes f
    // and i go by their second letter and set a flag instead.
    const std::vector<Case> cases = {
        {"r", 0.5f, [](const CSpell& s) { return s.GetRange() == 15.0f; }, "range grows by t x base"},
        {"r", -3.0f, [](const CSpell& s) { return s.GetRange() == 0.0f; }, "range stops at 0"},
        {"a", 1.0f, [](const CSpell& s) { return std::fabs(s.State().radius - std::sqrt(4.0f / kPi)) < 1e-6f; },
         "area doubles, kept as a radius"},
        {"a", -2.0f, [](const CSpell& s) { return s.State().radius == 0.0f; }, "area stops at 0"},
        {"e", 1.0f, [](const CSpell& s) { return s.State().effect == 10.0f; }, "effect grows"},
        {"e", -5.0f, [](const CSpell& s) { return s.State().effect == 0.0f; }, "effect stops at 0"},
        {"d", 0.5f, [](const CSpell& s) { return s.State().duration == 225u; }, "duration grows"},
        {"d", 0.33f, [](const CSpell& s) { return s.State().duration == 199u; }, "duration adds 49.5 truncated"},
        {"d", -2.0f, [](const CSpell& s) { return s.State().duration == 0u; }, "duration stops at 0"},
        {"t", -1.0f, [](const CSpell& s) { return s.GetTargets() == 0; }, "targets fall"},
        {"t", -2.0f, [](const CSpell& s) { return s.GetTargets() == -3; }, "targets have no lower bound"},
        {"m", 0.5f, [](const CSpell& s) { return s.GetCost() == 6.0f; }, "cost grows by t x base cost"},
        {"ff", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellOnlyFriendly; }, "ff"},
        {"fe", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellOnlyHostile; }, "fe"},
        {"fh", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellSkipModelUnhu; }, "fh"},
        {"fg", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellSkipModelUnmogo; }, "fg"},
        {"fo", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellSkipModelUnor; }, "fo"},
        {"fl", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellSkipModelUnmoli; }, "fl"},
        {"fz", 1, [](const CSpell& s) { return s.GetSpellFlags() == 0u; }, "other f letter"},
        {"ic", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellTriggerCast; }, "ic"},
        {"it", 1, [](const CSpell& s) { return s.GetSpellFlags() == kSpellCastByArmor; }, "it"},
        {"ix", 1, [](const CSpell& s) { return s.GetSpellFlags() == 0u; }, "other i letter"},
        {"q", 9, [](const CSpell& s) { return s.GetRange() == 10.0f && s.GetCost() == 4.0f; }, "unknown class"},
    };
    for (const Case& c : cases) {
        SetUp();
        Db().Prototypes().Records().push_back(Prototype("Bolt"));
        Db().Runes().Records().push_back(Rune(c.code, c.strength));
        Index();
        BuildWith(0, {0});
        EXPECT_TRUE(c.check(Spell())) << c.what;
        EXPECT_EQ(Spell().GetCount(), 2) << c.what;
    }
}

TEST_F(SpellBuildTest, TwoHalfTargetRunesAddOneEach) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Db().Runes().Records().push_back(Rune("t", 0.5f));
    Index();
    // Half of 3 targets is 1.5, and the fraction is lost at each rune: 3, 4, 5. Adding both halves
    // first would give 6.
    BuildWith(0, {0, 0});
    EXPECT_EQ(Spell().GetTargets(), 5);
}

// The first rune shows why the early limit matters: 4 - 12 = -8 becomes 0, and + 5 gives 5.
// Without it the sum would be -3, which the final minimum would turn into 4.
TEST_F(SpellBuildTest, CostIsClampedBeforeTheRunesOwnCostAndEndsAtLeastTheBaseCost) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Db().Runes().Records().push_back(Rune("m", -3.0f, 5.0f));  // 4 - 12 < 0, then + 5
    Db().Runes().Records().push_back(Rune("m", -3.0f, 1.0f));  // 0 + 1, raised to the base cost 4
    Index();
    BuildWith(0, {0});
    EXPECT_EQ(Spell().GetCost(), 5.0f);
    BuildWith(0, {1});
    EXPECT_EQ(Spell().GetCost(), 4.0f);
}

TEST_F(SpellBuildTest, EveryRuneAddsCountLevelCostAndValue) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    // After the code come strength, own cost, level and value A. Strength 0 leaves the range
    // alone, so just the plain additions remain.
    Db().Runes().Records().push_back(Rune("r", 0.0f, 1.5f, 3, 0.25f));
    Db().Runes().Records().push_back(Rune("ff", 0.0f, 2.0f, -1, 1.0f));
    Index();
    BuildWith(0, {0, 1, 0});
    EXPECT_EQ(Spell().GetCount(), 4);
    EXPECT_EQ(Spell().GetLevel(), 2 + 3 - 1 + 3);
    // Exact comparison of floats works here because halves and quarters have exact binary forms.
    EXPECT_EQ(Spell().GetCost(), 4.0f + 1.5f + 2.0f + 1.5f);
    EXPECT_EQ(Spell().GetValueA(), 2.0f + 0.25f + 1.0f + 0.25f);
    // A rune used twice has two bytes in the string.
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{1, 1, 2}));
}

TEST_F(SpellBuildTest, RuneStringHoldsSortedRuneBytes) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    for (int i = 0; i < 12; ++i) Db().Runes().Records().push_back(Rune(("x" + std::to_string(i)).c_str(), 0.0f));
    Index();
    BuildWith(0, {5, 2, 9});
    // Positions 5, 2 and 9 become bytes 6, 3 and 10 and are then sorted, so the string does not
    // keep the order of adding.
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{3, 6, 10}));

    BuildWith(0, {7, 6, 5, 4, 3, 2, 1, 0});
    EXPECT_EQ(Spell().GetRuneCount(), 8);
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Nine runes: the string keeps the eight smallest bytes, the values count all nine.
    BuildWith(0, {11, 8, 7, 6, 5, 4, 3, 2, 1});
    // Position 11 has byte 12, the largest, and falls out.
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Spell().GetCount(), 10);
}

TEST_F(SpellBuildTest, PositionsBeyondAByteAreNeverCutToAnotherRecord) {
    for (int i = 0; i < 300; ++i) {
        Db().Prototypes().Records().push_back(Prototype("p" + std::to_string(i)));
        Db().Runes().Records().push_back(Rune(("r" + std::to_string(i)).c_str(), 0.0f, 1.0f));
    }
    Index();
    // Position 257 would be cut to 1: it is stored as "no prototype".
    BuildWith(257, {});
    EXPECT_EQ(Spell().State().prototypeIndex, CSpell::kNoPrototype);
    EXPECT_EQ(Spell().GetCode(), 0xFF0000u);
    EXPECT_EQ(Spell().GetPrototype(), nullptr);
    // 254 is the highest position that can be stored, because 255 means no prototype.
    BuildWith(254, {});
    EXPECT_EQ(Spell().State().prototypeIndex, 254);
    EXPECT_EQ(Spell().GetPrototype(), ProtoAt(254));

    // A rune at 255 or beyond has no byte: it counts, but stays out of the
    // string without hiding the others. Bytes sort as signed values, so 200
    // comes before 3.
    BuildWith(0, {2, 260, 199});
    // Positions 2 and 199 give bytes 3 and 200; read as a signed byte, 200 is -56.
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{200, 3}));
    EXPECT_EQ(Spell().GetCount(), 4);
    // Three runes at cost 1 on top of 4: rune 260 is paid for even though it has no byte.
    EXPECT_EQ(Spell().GetCost(), 7.0f);
}

TEST_F(SpellBuildTest, RuneMissingFromTheTableStaysOutOfTheString) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Db().Runes().Records().push_back(Rune("r", 0.0f));
    Index();
    // This record lies outside the table and so has no position to make a byte from. Its level of
    // 5 shows that it is still counted: 2 + 5 = 7.
    const CRuneRecord stray = Rune("zz", 0.0f, 0.0f, 5);
    container.Create();
    container.SetPrototype(ProtoAt(0));
    container.AddRune(&stray);
    container.AddRune(RuneAt(0));
    container.Build();
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{1}));
    EXPECT_EQ(Spell().GetLevel(), 7);
}

TEST_F(SpellBuildTest, RebuildForgetsFlagsOfRemovedRunesAndEarlierPrototypes) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    CSpellPrototype marked = Prototype("Marked");
    marked.deliveryMark = 117;
    Db().Prototypes().Records().push_back(marked);
    Db().Runes().Records().push_back(Rune("ff"));
    Db().Runes().Records().push_back(Rune("fh"));
    Index();
    BuildWith(1, {0, 1});
    EXPECT_EQ(Spell().GetSpellFlags(), kSpellNoAreaShown | kSpellOnlyFriendly | kSpellSkipModelUnhu);
    container.RemoveRune(RuneAt(0));
    // SetPrototype leaves the rune list alone, so `fh` still applies after the change.
    container.SetPrototype(ProtoAt(0));
    // Build starts the flags afresh; adding to the old ones would keep `ff` and the flag of mark
    // 117.
    container.Build();
    EXPECT_EQ(Spell().GetSpellFlags(), kSpellSkipModelUnhu);
}

TEST_F(SpellBuildTest, CanUseRuneFollowsThePrototypesAllowances) {
    CSpellPrototype p = Prototype("Picky");
    // The entries are for r, t, a, e and d in that order. CanUseRune hands an entry back as it is,
    // so 2 comes out as 2 and not as a plain yes.
    p.runeAllowances = {1, 0, 2, 0, 1};
    Db().Prototypes().Records().push_back(p);
    CSpellPrototype none = Prototype("None");
    none.runeAllowances = {0, 0, 0, 0, 0};
    Db().Prototypes().Records().push_back(none);
    for (const char* code : {"r", "t", "a", "e", "d", "ff", "ic", "m", "x"}) Db().Runes().Records().push_back(Rune(code));
    Index();
    container.Create();
    EXPECT_EQ(container.CanUseRune(RuneAt(0)), 0);  // no prototype yet
    container.SetPrototype(ProtoAt(0));
    EXPECT_EQ(container.CanUseRune(nullptr), 0);
    // The last four, ff, ic, m and x, have no entry and get 1, even from a prototype whose entries
    // are zeros.
    const int picky[] = {1, 0, 2, 0, 1, 1, 1, 1, 1};
    for (size_t i = 0; i < std::size(picky); ++i) EXPECT_EQ(container.CanUseRune(RuneAt(i)), picky[i]) << i;
    container.SetPrototype(ProtoAt(1));
    for (size_t i = 0; i < std::size(picky); ++i) EXPECT_EQ(container.CanUseRune(RuneAt(i)) != 0, i >= 5) << i;
}

TEST_F(SpellBuildTest, RuneListEditsAndLifecycle) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Db().Runes().Records().push_back(Rune("r"));
    Db().Runes().Records().push_back(Rune("e"));
    Index();
    container.Create();
    EXPECT_EQ(container.Build(), 0);  // nothing to build on
    // Without a prototype Build leaves the mark at 0; a build on Bolt would have set it to 16.
    EXPECT_EQ(container.GetSpell().State().mark, 0);
    container.SetPrototype(ProtoAt(0));
    container.AddRune(RuneAt(0));
    container.AddRune(RuneAt(1));
    container.AddRune(RuneAt(0));
    // One call removes both occurrences, so just rune 1 is left in the list.
    EXPECT_EQ(container.RemoveRune(RuneAt(0)), 1);
    EXPECT_EQ(container.GetRunes(), (std::vector<const CRuneRecord*>{RuneAt(1)}));
    container.Build();
    EXPECT_EQ(SpellBytes(Spell()), (std::vector<uint8_t>{2}));

    container.Destroy();
    EXPECT_EQ(container.GetPrototype(), nullptr);
    EXPECT_TRUE(container.GetRunes().empty());
    EXPECT_EQ(container.GetSpell().GetRuneCount(), 0);
    EXPECT_STREQ(container.GetName(), "");
    EXPECT_STREQ(container.GetClassName(), "CSpellContainer");
    EXPECT_EQ(container.GetClassId(), 26);

    // The trap has to exist before the failing call: it turns the end of the process into an
    // exception and keeps the message.
    testing_support::FatalTrap trap;
    EXPECT_THROW(container.AddRune(nullptr), testing_support::ProcessEnded);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Invalid rune");
}

// ---- the spell object ----

namespace {

// Neighbouring fields get different values, so swapped fields would show in the written form. The
// four different bytes of the duration 0x01020304 do the same for byte order.
void Fill(CSpell& s) {
    s.State() = CSpellStateBlock{7, 16, 0x01020304, 1.5f, 2.5f, 0};
    s.SetFixedValue(3.0f);
    s.SetRange(4.0f);
    s.SetTargets(-5);
    s.SetSpellFlags(0x20010021);
    s.SetCost(6.0f);
    s.SetCount(7);
    s.SetValueA(8.0f);
    s.SetCastTime(9);
    s.SetLevel(10);
    const uint8_t runes[] = {1, 4, 9};
    s.SetRuneString(runes);
    s.SetFlags(0xA0B0C0D0);
    s.SetCode(7u << 16);
}

std::vector<uint8_t> WrittenSpell(CSpell& s) {
    CMemoryStream out;
    s.Write(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

} // namespace

TEST(Spell, StreamFormIsFieldByFieldLittleEndian) {
    CSpell s;
    s.Create();
    Fill(s);
    const std::vector<uint8_t> bytes = WrittenSpell(s);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(CSpell::kStreamSize));
    // Fields follow each other without padding, lowest byte first: -5 is 0xFFFFFFFB and appears as
    // FB FF FF FF, and 1.5 is 0x3FC00000 and appears as 00 00 C0 3F.
    const std::vector<uint8_t> expected = {
        7, 16, 0x04, 0x03, 0x02, 0x01,                   // index, mark, duration
        0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x20, 0x40,  // effect 1.5, radius 2.5
        0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40,  // fixed 3, range 4
        0xFB, 0xFF, 0xFF, 0xFF, 0x21, 0x00, 0x01, 0x20,  // targets -5, flags
        0x00, 0x00, 0xC0, 0x40, 0x07, 0x00, 0x00, 0x00,  // cost 6, count 7
        0x00, 0x00, 0x00, 0x41, 0x09, 0x00, 0x00, 0x00,  // value A 8, cast time 9
        1, 4, 9, 0, 0, 0, 0, 0,                          // rune string
        0xD0, 0xC0, 0xB0, 0xA0, 0x0A, 0x00, 0x00, 0x00,  // object flags, level 10
    };
    EXPECT_EQ(bytes, expected);

    CMemoryStream in;
    in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    CSpell t;
    t.Create();
    t.Read(in);
    EXPECT_TRUE(in.IsGood());
    EXPECT_EQ(WrittenSpell(t), bytes);
    EXPECT_EQ(t.GetFlags(), 0xA0B0C0D0u);
    EXPECT_EQ(t.GetCode(), 0u);  // the code travels in the manager's instance table
}

TEST(Spell, ShortStreamLeavesValuesAndClearsTheGoodFlag) {
    CSpell s;
    s.Create();
    Fill(s);
    const std::vector<uint8_t> bytes = WrittenSpell(s);
    for (size_t n = 0; n < bytes.size(); ++n) {
        CSpell t;
        t.Create();
        t.SetRange(99.0f);
        const uint8_t old[] = {5, 6};
        t.SetRuneString(old);
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(n));
        t.Read(in);
        EXPECT_FALSE(in.IsGood()) << n;
        // The range lies in bytes 18 to 21, so from n = 22 its new value could be read, yet 99
        // stays: it is taken over only once the whole read has succeeded.
        EXPECT_EQ(t.GetRange(), 99.0f) << n;
        // The rune string behaves differently: its two old bytes are gone after a failed read.
        EXPECT_EQ(t.GetRuneCount(), 0) << n;
    }
}

TEST(Spell, AnyBytesReadBackWriteTheSame) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 500; ++round) {
        // Up to three surplus bytes follow the spell; Read must stop at kStreamSize and leave
        // them.
        std::vector<uint8_t> bytes(CSpell::kStreamSize + rng() % 4);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        CSpell s;
        s.Create();
        s.Read(in);
        ASSERT_TRUE(in.IsGood());
        EXPECT_EQ(in.GetPosition(), CSpell::kStreamSize);
        std::vector<uint8_t> out = WrittenSpell(s);
        bytes.resize(CSpell::kStreamSize);
        // Random floats can be NaN, which is unequal even to itself, so comparing bytes is what
        // shows that the bits survived.
        EXPECT_EQ(out, bytes);
        (void)s.GetPrototype();
        (void)s.HasTriggerRune();
        (void)s.GetRuneCount();
    }
}

TEST(Spell, CreateBlanksAndCopyToCopiesValuesRunesAndCode) {
    CSpell s;
    s.Create();
    Fill(s);
    CSpell t;
    t.Create();
    // The target starts with eight runes: if just the three bytes in use were copied, 4 to 8 would
    // remain behind them.
    const uint8_t old[] = {1, 2, 3, 4, 5, 6, 7, 8};
    t.SetRuneString(old);
    s.CopyTo(t);
    t.SetFlags(s.GetFlags());  // the header flags are not part of the copy
    EXPECT_EQ(WrittenSpell(t), WrittenSpell(s));
    EXPECT_EQ(t.GetCode(), 7u << 16);
    s.CopyTo(s);  // copying onto itself keeps everything
    EXPECT_EQ(WrittenSpell(s), WrittenSpell(t));

    // Create on a used spell must wipe it; the level restarts at 1, not 0.
    t.Create();
    EXPECT_EQ(t.GetLevel(), 1);
    EXPECT_EQ(t.GetCode(), 0u);
    EXPECT_EQ(t.State(), CSpellStateBlock{});
    EXPECT_EQ(t.GetRange(), 0.0f);
    EXPECT_EQ(t.GetSpellFlags(), 0u);
    EXPECT_EQ(t.GetRuneCount(), 0);
    EXPECT_STREQ(t.GetClassName(), "CSpell");
    EXPECT_EQ(t.GetClassId(), 79);
}

TEST(Spell, TargetFilter) {
    FakeUnit caster("unhuma");
    FakeUnit friendUnit("unorma");
    FakeUnit foe("unmogo");
    FakeUnit hatesCaster("unmoli");  // hostile only from its own side
    FakeUnit shouting("UNHUMA");
    FakeUnit stone("unhuma", 83);
    // Each unit lists its own enemies, so hostility can be one-sided. The filter asks both units,
    // and one listing is enough to count as hostile.
    caster.enemies.insert(&foe);
    hatesCaster.enemies.insert(&caster);
    struct Case {
        uint32_t flags;
        const ISpellTargetUnit* caster;
        const CGameObject* target;
        bool valid;
        const char* what;
    };
    // With no filter bits even a null target is valid. The friendly and hostile filters let the
    // target pass when there is no caster to compare with, while the model filters look at the
    // target and work without one.
    const Case cases[] = {
        {0, &caster, nullptr, true, "no filter bits: target not examined"},
        {0x10000, &caster, &stone, true, "high bits do not filter"},
        {kSpellOnlyFriendly, &caster, nullptr, false, "missing target"},
        {kSpellOnlyFriendly, &caster, &stone, false, "not a unit"},
        {kSpellOnlyFriendly, &caster, &friendUnit, true, "friendly target"},
        {kSpellOnlyFriendly, &caster, &foe, false, "caster hostile to target"},
        {kSpellOnlyFriendly, &caster, &hatesCaster, false, "target hostile to caster"},
        {kSpellOnlyFriendly, nullptr, &foe, true, "no caster: hostility not asked"},
        {kSpellOnlyHostile, &caster, &friendUnit, false, "not hostile"},
        {kSpellOnlyHostile, &caster, &hatesCaster, true, "hostile from one side"},
        {kSpellOnlyHostile, nullptr, &friendUnit, true, "no caster"},
        {kSpellSkipModelUnhu, nullptr, &caster, false, "unhuma"},
        {kSpellSkipModelUnhu, nullptr, &shouting, true, "model codes compare exactly"},
        {kSpellSkipModelUnmogo, nullptr, &foe, false, "unmogo"},
        {kSpellSkipModelUnor, nullptr, &friendUnit, false, "unorma"},
        {kSpellSkipModelUnmoli, nullptr, &hatesCaster, false, "unmoli"},
        {kSpellSkipModelUnmoli, nullptr, &foe, true, "other model"},
    };
    CSpell s;
    s.Create();
    for (const Case& c : cases) {
        s.SetSpellFlags(c.flags);
        EXPECT_EQ(s.IsValidTarget(c.caster, c.target), c.valid) << c.what;
    }
    FakeUnit unhufe("unhufe");
    FakeUnit unorfe("unorfe");
    // Each of these flags covers two model codes, unhuma and unhufe or unorma and unorfe, and with
    // both set one match is enough to refuse.
    s.SetSpellFlags(kSpellSkipModelUnhu | kSpellSkipModelUnor);
    EXPECT_FALSE(s.IsValidTarget(nullptr, &unhufe));
    EXPECT_FALSE(s.IsValidTarget(nullptr, &unorfe));
}

TEST(Spell, DamageTypeAndAttackSpellByPrototypeIndex) {
    CSpell s;
    s.Create();
    struct Case {
        uint32_t index;
        int damageType;
        bool attack;
    };
    // Up to index 8 the damage type repeats 3, 5, 4 and the spell is an attack. The two answers
    // are independent beyond that: 17 is an attack with type 6, while 40 has type 3 and is none.
    const Case cases[] = {{0, 3, true},  {1, 5, true},   {2, 4, true},   {3, 3, true},   {4, 5, true},
                          {5, 4, true},  {6, 3, true},   {7, 5, true},   {8, 4, true},   {9, 6, false},
                          {17, 6, true}, {18, 6, false}, {19, 6, true},  {25, 6, true},  {30, 6, true},
                          {32, 6, true}, {34, 6, true},  {36, 6, true},  {38, 6, true},  {39, 6, false},
                          {40, 3, false}, {41, 5, false}, {255, 6, false}};
    for (const Case& c : cases) {
        // The index is taken from the upper 16 bits of the code, so no prototype table is needed.
        s.SetCode(c.index << 16);
        EXPECT_EQ(s.GetDamageType(), c.damageType) << c.index;
        EXPECT_EQ(s.IsAttackSpell(), c.attack) << c.index;
    }
}

TEST_F(SpellBuildTest, TriggerRunesAreExactlyIcOrIt) {
    for (const char* code : {"r", "ic", "it", "icx", "i", "ti"}) Db().Runes().Records().push_back(Rune(code));
    Index();
    struct Case {
        std::vector<uint8_t> runes;
        bool trigger;
    };
    // Bytes are position + 1: 2 is `ic`, 3 is `it`, and 4 to 6 are the near misses. In {0, 2} the
    // zero ends the string before `ic` is reached, and 200 points beyond the table and is ignored.
    const Case cases[] = {{{}, false}, {{1}, false}, {{1, 2}, true}, {{3}, true}, {{4, 5, 6}, false},
                          {{0, 2}, false}, {{200}, false}};
    CSpell s;
    s.Create();
    for (const Case& c : cases) {
        s.SetRuneString(c.runes);
        EXPECT_EQ(s.HasTriggerRune(), c.trigger) << c.runes.size();
    }
}

TEST_F(SpellBuildTest, PrototypeOfACodeOutsideTheTableIsNone) {
    Db().Prototypes().Records().push_back(Prototype("Bolt"));
    Index();
    CSpell s;
    s.Create();
    // A blank spell has code 0, which means position 0, so it reports the first prototype rather
    // than none.
    EXPECT_EQ(s.GetPrototype(), ProtoAt(0));
    // One past the end of a table with a single record.
    s.SetCode(1u << 16);
    EXPECT_EQ(s.GetPrototype(), nullptr);
    s.SetCode(0xFFFF0000u);
    EXPECT_EQ(s.GetPrototype(), nullptr);
}
