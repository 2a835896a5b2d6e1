/*
 * Checks how a spell manager turns a text such as "Bolt{r;rn}", or a prototype with a list of
 * runes, into a registered spell instance. The manager asks its owner for a constructor, the
 * constructor borrows a pooled container and offers it the runes, and the built values end up in
 * the new spell. Most results are judged by comparing written bytes with a container filled by
 * hand. Reference counts, pools and fatal messages are checked as well, and so are the instance
 * tables, whose Read and ReadInstances must follow the order of Write and WriteInstances.
 */
#include "rpg/spell_manager.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_container.h"
#include "spell_test_support.h"
#include "support/fatal_trap.h"

using namespace spell_testing;

namespace {

// A world or party stand-in that owns a spell manager and a constructor.
class Owner : public CGameObject, public ISpellOwner {
public:
    // The manager reaches its constructor through the owner it is attached to, so without this
    // CreateSpell ends in "No valid spell constructor".
    Owner() { manager.Attach(this); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Owner"; }
    int32_t GetClassId() const override { return 0; }
    CSpellConstructor* GetSpellConstructor() override { return hasConstructor ? &constructor : nullptr; }
    CSpellManager* GetSpellManager() override { return &manager; }

    CSpellManager manager;
    CSpellConstructor constructor;  // goes before the manager it may still hold
    bool hasConstructor = true;
};

// The bytes of the stream form serve as the spell's value in comparisons. The code and the
// instance key are not among them, so tests check those apart.
std::vector<uint8_t> Written(CSpell& s) {
    CMemoryStream out;
    s.Write(out);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

class SpellManagerTest : public SpellDatabaseTest {
protected:
    void SetUp() override {
        SpellDatabaseTest::SetUp();
        Db().Prototypes().Records().push_back(Prototype("Spark"));
        Db().Prototypes().Records().push_back(Prototype("Bolt"));
        CSpellPrototype shield = Prototype("Shield");
        // The five entries stand for the rune classes r, t, a, e and d in that order, so the 0 in
        // fourth place makes Shield refuse `e`.
        shield.runeAllowances = {1, 1, 1, 0, 1};
        Db().Prototypes().Records().push_back(shield);
        Db().Runes().Records().push_back(Rune("r", 0.5f, 0.0f, 1));   // 0: range + 5
        Db().Runes().Records().push_back(Rune("rn", -2.0f));          // 1: range - 20, stops at 0
        Db().Runes().Records().push_back(Rune("e", 1.0f));            // 2
        for (int i = 0; i < 10; ++i) Db().Runes().Records().push_back(Rune(("x" + std::to_string(i)).c_str()));
        Index();
    }

    // The spell the constructor gives for the prototype and runes, for comparison.
    std::vector<uint8_t> Expected(size_t proto, const std::vector<size_t>& runes) {
        // This path has no text parsing and no limit of eight offers, so callers list just the
        // runes they expect to be accepted.
        CSpellContainer c;
        c.Create();
        c.SetPrototype(ProtoAt(proto));
        for (size_t r : runes) c.AddRune(RuneAt(r));
        c.Build();
        return Written(c.GetSpell());
    }

    Owner owner;
};

} // namespace

// Outer blanks, an empty rune list and a surplus closing brace must not alter the result.
TEST_F(SpellManagerTest, SpellTextsWithoutRunesGiveThePrototypesSpell) {
    for (const char* text : {"Bolt", "  Bolt \t", "Bolt{}", " Bolt { } ", "Bolt {}}"}) {
        CSpell* spell = owner.manager.CreateSpell(text);
        ASSERT_NE(spell, nullptr) << text;
        EXPECT_EQ(Written(*spell), Expected(1, {})) << text;
        // The prototype's position sits in the upper 16 bits of the code, so Bolt at position 1
        // gives 0x10000.
        EXPECT_EQ(spell->GetCode(), 1u << 16) << text;
        EXPECT_EQ(spell->GetPrototype(), ProtoAt(1)) << text;
        EXPECT_EQ(owner.manager.FindInstance(spell->GetKey()), spell);
    }
}

TEST_F(SpellManagerTest, RuneItemsAreOfferedInOrderAndEmptyOrUnknownOnesSkipped) {
    struct Case {
        const char* text;
        std::vector<size_t> runes;
    };
    const Case cases[] = {
        {"Bolt { rn ; ; r }}", {1, 0}},   // range 0, then 5
        {"Bolt{r;rn}", {0, 1}},           // range 15, then 0
        {"Bolt{ zz ;r; }", {0}},          // unknown code and empty item left out
        {"Shield{e;r}", {0}},             // the prototype forbids 'e'
        {"Shield { R }", {}},             // codes compare exactly
    };
    for (const Case& c : cases) {
        CSpell* spell = owner.manager.CreateSpell(c.text);
        ASSERT_NE(spell, nullptr) << c.text;
        const size_t proto = std::string(c.text).starts_with("Shield") ? 2 : 1;
        EXPECT_EQ(Written(*spell), Expected(proto, c.runes)) << c.text;
    }
    // Fixed numbers as well, since Expected runs through the same container code: 10 - 20 stops at
    // 0 and + 5 gives 5, while the other order makes 15 - 20, which stops at 0.
    EXPECT_EQ(owner.manager.CreateSpell("Bolt { rn ; ; r }}")->GetRange(), 5.0f);
    EXPECT_EQ(owner.manager.CreateSpell("Bolt{r;rn}")->GetRange(), 0.0f);
}

TEST_F(SpellManagerTest, CreateSpellFromRunesOffersTheFirstEight) {
    std::vector<const CRuneRecord*> runes;
    for (size_t i = 3; i < 13; ++i) runes.push_back(RuneAt(i));
    CSpell* spell = owner.manager.CreateSpellFromRunes(ProtoAt(1), runes);
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(Written(*spell), Expected(1, {3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(spell->GetCount(), ProtoAt(1)->baseCount + 8);

    // A forbidden rune still uses one of the eight offers.
    runes.insert(runes.begin(), RuneAt(2));
    spell = owner.manager.CreateSpellFromRunes(ProtoAt(2), runes);
    // The offers are positions 2 to 9. Shield refuses 2, and 10 is not drawn in to replace it, so
    // seven runes remain.
    EXPECT_EQ(Written(*spell), Expected(2, {3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(SpellManagerTest, TwoSpellsFromOneTextAreDistinctWithEqualValues) {
    CSpell* a = owner.manager.CreateSpell("Bolt{r}");
    CSpell* b = owner.manager.CreateSpell("Bolt{r}");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->GetKey(), b->GetKey());
    EXPECT_EQ(Written(*a), Written(*b));
    EXPECT_EQ(a->GetCode(), b->GetCode());
    EXPECT_EQ(a->GetTypeCode(), kSpellTypeTag);
    // The constructor let go of everything: one pooled container, no count
    // left on the manager.
    EXPECT_EQ(owner.manager.GetInstanceCount(), 2);
    // Two spells but one container: the second call took the one that the first had put back.
    EXPECT_EQ(owner.manager.GetPoolSize(kSpellContainerTypeTag), 1);
    EXPECT_EQ(owner.manager.GetRefCount(), 0);
    EXPECT_EQ(owner.constructor.GetManager(), nullptr);
    EXPECT_EQ(owner.constructor.GetContainer(), nullptr);
}

// Each call has a single thing wrong, so the message shows which check stopped it. Names compare
// exactly, hence `bolt` is not found.
TEST_F(SpellManagerTest, FailuresAreFatal) {
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.manager.CreateSpell("Nothing{r}"); }), "No valid spell prototype\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.manager.CreateSpell("bolt"); }), "No valid spell prototype\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.manager.CreateSpellFromRunes(nullptr, {}); }), "No valid spell prototype\n");
    owner.hasConstructor = false;
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.manager.CreateSpell("Bolt"); }), "No valid spell constructor\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { owner.manager.CreateSpellFromRunes(ProtoAt(1), {}); }), "No valid spell constructor\n");
    CSpellManager loose;  // attached to no owner
    loose.Create();
    EXPECT_EQ(testing_support::FatalTextOf([&] { loose.CreateSpell("Bolt"); }), "No valid spell constructor\n");
}

TEST_F(SpellManagerTest, ManagerMakesSpellsAndContainersOnly) {
    CSpellManager& m = owner.manager;
    CGameObject* spell = m.CreateInstant(kSpellTypeTag);
    CGameObject* container = m.CreateInstant(kSpellContainerTypeTag);
    EXPECT_NE(dynamic_cast<CSpell*>(spell), nullptr);
    EXPECT_NE(dynamic_cast<CSpellContainer*>(container), nullptr);
    EXPECT_EQ(m.CreateInstant(0x3004), nullptr);
    // Objects from CreateInstant are left to the caller, so the test deletes them; spells from
    // CreateSpell stay with the manager.
    delete spell;
    delete container;
    EXPECT_STREQ(m.GetClassName(), "CSpellManager");
    EXPECT_EQ(m.GetClassId(), 51);
    EXPECT_STREQ(m.GetFolderName(), "spells");
    EXPECT_STREQ(owner.constructor.GetClassName(), "CSpellConstructor");
    EXPECT_EQ(owner.constructor.GetClassId(), 27);

    CSpell* blank = m.CreateBlankSpell();
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetLevel(), 1);
    EXPECT_EQ(blank->GetRefCount(), 0);
    EXPECT_EQ(blank->GetTypeCode(), kSpellTypeTag);
    EXPECT_EQ(m.CreateSpellContainer()->GetTypeCode(), kSpellContainerTypeTag);
}

TEST_F(SpellManagerTest, ConstructorHoldsOneManagerAndOneContainer) {
    CSpellConstructor& k = owner.constructor;
    CSpellManager other;
    other.Create();
    EXPECT_EQ(k.AddRune(RuneAt(0)), 0);  // no container
    EXPECT_EQ(k.SetManager(&owner.manager), &owner.manager);
    EXPECT_EQ(owner.manager.GetRefCount(), 1);
    ASSERT_EQ(k.BeginConstructSpell(ProtoAt(2)), 1);
    CSpellContainer* first = k.GetContainer();
    EXPECT_EQ(first->GetRefCount(), 1);
    // A null rune is just refused here, whereas the container's own AddRune treats it as fatal.
    EXPECT_EQ(k.AddRune(nullptr), 0);
    EXPECT_EQ(k.AddRune(RuneAt(2)), 0);  // forbidden for this prototype
    EXPECT_EQ(k.AddRune(RuneAt(0)), 1);
    EXPECT_EQ(first->GetRunes().size(), 1u);
    EXPECT_EQ(first->GetSpell().GetRange(), 15.0f);  // rebuilt after the rune
    ASSERT_EQ(k.BeginConstructSpell(ProtoAt(1)), 1);  // a new container; the old one goes back
    // The new container is taken before the old one is returned; the other way round the pool
    // would have handed `first` straight back.
    EXPECT_NE(k.GetContainer(), first);
    EXPECT_EQ(owner.manager.GetPoolSize(kSpellContainerTypeTag), 1);
    EXPECT_EQ(k.EndConstructSpell(), 1);

    k.SetManager(&other);  // the container goes back to the manager it came from
    EXPECT_EQ(owner.manager.GetRefCount(), 0);
    EXPECT_EQ(other.GetRefCount(), 1);
    EXPECT_EQ(owner.manager.GetPoolSize(kSpellContainerTypeTag), 2);
    EXPECT_EQ(k.GetContainer(), nullptr);
    // The manager is valid at this point; the missing container alone is enough for the fatal
    // stop.
    EXPECT_EQ(testing_support::FatalTextOf([&] { k.EndConstructSpell(); }), "No valid spell manager or spell container.\n");
    k.Create();  // forgets the manager and its count
    EXPECT_EQ(other.GetRefCount(), 0);
    EXPECT_EQ(k.GetManager(), nullptr);
    EXPECT_EQ(testing_support::FatalTextOf([&] { k.BeginConstructSpell(ProtoAt(1)); }),
              "CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
    k.SetManager(&other);
    EXPECT_EQ(testing_support::FatalTextOf([&] { k.BeginConstructSpell(nullptr); }), "No valid spell prototype\n");
    // Needed before `other` goes out of scope: the constructor belongs to the fixture and outlives
    // it, so it must not still hold that manager.
    k.Destroy();
    EXPECT_EQ(other.GetRefCount(), 0);
}

TEST_F(SpellManagerTest, SpellsTravelThroughTheInstanceTables) {
    std::vector<CSpell*> originals;
    for (const char* text : {"Bolt{r;x1}", "Shield{rn}", "Spark"}) originals.push_back(owner.manager.CreateSpell(text));
    CMemoryStream stream;
    owner.manager.Write(stream);
    owner.manager.WriteInstances(stream);
    stream.Seek(0);

    Owner copy;
    copy.manager.Read(stream);
    copy.manager.ReadInstances(stream);
    ASSERT_TRUE(stream.IsGood());
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    ASSERT_EQ(copy.manager.GetInstanceCount(), 3);
    for (CSpell* a : originals) {
        auto* b = dynamic_cast<CSpell*>(copy.manager.FindInstance(a->GetKey()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Written(*a), Written(*b));
        // The spell's own stream leaves out the code, so these two checks show that the manager's
        // tables carried it.
        EXPECT_EQ(b->GetCode(), a->GetCode());
        EXPECT_EQ(b->GetPrototype(), a->GetPrototype());
    }
    // Rules out that both sides agreed merely because both were null.
    EXPECT_EQ(originals[1]->GetPrototype(), ProtoAt(2));
}

// There is no expectation on values: the test passes if damaged tables can be read and the owner
// torn down without a crash.
TEST_F(SpellManagerTest, InstanceTablesSurviveBadBytes) {
    for (const char* text : {"Bolt{r;x1}", "Shield{rn}", "Spark"}) owner.manager.CreateSpell(text);
    CMemoryStream stream;
    owner.manager.Write(stream);
    owner.manager.WriteInstances(stream);
    const std::vector<uint8_t> image(stream.GetData(), stream.GetData() + stream.GetSize());
    auto read = [](const std::vector<uint8_t>& bytes) {
        // A fresh owner for each image, so damage from one cannot carry over to the next.
        Owner target;
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        target.manager.Read(in);
        target.manager.ReadInstances(in);
    };
    // Takes each prefix from empty to the complete image, so a cut falls at each byte position.
    for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = image;
        // The limit is drawn again on each pass, which gives at least one and at most six
        // overwrites.
        for (int e = 0; e < 1 + static_cast<int>(rng() % 6); ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        read(bytes);
    }
}
