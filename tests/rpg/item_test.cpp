/*
 * Checks the item classes end to end: defaults, loading from prototype records, the binary stream
 * form, cloning and comparison, spell and picture ownership, refilling, damage rolls and prototype
 * lookups. A fixture owns a small world of one spell manager and one item manager, and tests make
 * their items and spells through it so that keys, pooling and reference counts behave as they do
 * in use. Items store a spell in the stream as its key, so a spell has to exist in the owner's
 * spell manager before an item naming it is read. Many tests compare written bytes as a snapshot
 * of an item's state, and fall back on getters for what the stream leaves out.
 */
#include "rpg/item.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "core/base_manager.h"
#include "core/base_object.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "item_test_support.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_container.h"
#include "rpg/spell_manager.h"

using namespace item_testing;

namespace {

// Makes items by type tag, as the item manager's factory does.
class ItemRegistry : public CBaseManager {
public:
    const char* GetClassName() const override { return "ItemRegistry"; }
    int32_t GetClassId() const override { return 0; }
    // The caller gets a new heap object, or null for a tag outside the six known ones.
    CGameObject* CreateInstant(int32_t tag) override {
        switch (tag) {
        case kItemTypeWeapon: return new CItemWeapon;
        case kItemTypeArmor: return new CItemArmor;
        case kItemTypeQuick: return new CItemQuick;
        case kItemTypeLoot: return new CItemLoot;
        case kItemTypeSpell: return new CItemSpell;
        case kItemTypeQuest: return new CItemQuest;
        default: return nullptr;
        }
    }
};

// A world or party stand-in: spells first, so that items let their spells go
// while the spell manager is still there.
class ItemSpellOwner : public CGameObject, public ISpellOwner {
public:
    // Both managers are attached to the same owner, which is how an item reading a spell key can
    // get from its own manager to the spell manager.
    ItemSpellOwner() {
        spells.Attach(this);
        items.Attach(this);
    }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Owner"; }
    int32_t GetClassId() const override { return 0; }
    CSpellConstructor* GetSpellConstructor() override { return &spellConstructor; }
    CSpellManager* GetSpellManager() override { return &spells; }

    // Members are destroyed in reverse order of declaration, so moving this below items would tear
    // the spell manager down first.
    CSpellManager spells;
    ItemRegistry items;
    CSpellConstructor spellConstructor;
};

// Adds one to the caller's counter when destroyed, so a test can tell whether an item let its
// picture go. The counter is held by reference and must outlive the picture.
class Picture : public CBaseObject {
public:
    explicit Picture(int& deleted) : m_deleted(deleted) {}
    ~Picture() override { ++m_deleted; }

private:
    int& m_deleted;
};

// Serializes into a fresh stream and returns the bytes. Equal results mean equal stream fields,
// including the spell's key and the count, but say nothing about armour masks, which are not
// written.
std::vector<uint8_t> WrittenItem(CItem& item) {
    CMemoryStream out;
    item.Write(out);
    return Bytes(out);
}

// Gtest builds a new fixture for each test, so managers, pools and keys do not carry over from one
// test to the next.
class ItemTest : public ItemDatabaseTest {
public:
    // Registers an item with the owner's manager and casts it to T, which must be the tag's class
    // or a base of it; the spell tag also works with CItemQuick. The item code is set on every
    // call, so a reused instance does not keep an old one.
    template <class T = CItem>
    T* Make(int32_t tag, uint32_t code = 0) {
        auto* item = dynamic_cast<T*>(owner.items.RegisterInstant(tag, -1));
        EXPECT_NE(item, nullptr);
        item->SetItemCode(code);
        return item;
    }

    // The new spell has no holder: its reference count is 0 until an item takes it. A rune of 0
    // means the rune string is left alone, not that it holds a zero byte.
    CSpell* Spell(uint32_t code, float valueA, uint8_t rune = 0) {
        CSpell* spell = owner.spells.CreateBlankSpell();
        spell->SetCode(code);
        spell->SetValueA(valueA);
        if (rune) spell->SetRuneString(std::vector<uint8_t>{rune});
        return spell;
    }

    // A weapon with every field set to something distinct.
    CItemWeapon* FullWeapon() {
        auto* w = Make<CItemWeapon>(kItemTypeWeapon, 0x00010001);
        // The record has to be applied first, because it sets durability to 200 and the refill
        // value to 50. The later calls lower them to 150 and 20, so a current value mixed up with
        // its maximum shows up in the tests.
        w->SetFromRecord(*Items().Weapons().GetAt(0));
        w->SetDamageFlags(0x55);
        w->SetDurability(150.0f);
        w->SetRefillValue(20.0f);
        return w;
    }

    ItemSpellOwner owner;
};

} // namespace

// Covers items made by the manager through the base class, then two built directly on the stack,
// where only the constructors have set values.
TEST_F(ItemTest, ClassesAnswerTheirNamesIdsAndFreshValues) {
    struct Case {
        int32_t tag;
        const char* name;
        int32_t classId;
        int32_t streamSize;
    };
    // The common part of the stream is 12 words, or 48 bytes. A weapon adds 4 words for 64, armour
    // adds two arrays of 7 floats for 104, loot adds 3 words for 60, and the others add one word
    // for 52. A new stream field changes these sizes.
    const Case cases[] = {
        {kItemTypeWeapon, "CItemWeapon", 17, 64}, {kItemTypeArmor, "CItemArmor", 18, 104},
        {kItemTypeQuick, "CItemQuick", 19, 52},   {kItemTypeQuest, "CItemQuest", 20, 52},
        {kItemTypeLoot, "CItemLoot", 21, 60},     {kItemTypeSpell, "CItemSpell", 22, 52},
    };
    for (const Case& c : cases) {
        CItem* item = Make(c.tag);
        EXPECT_STREQ(item->GetClassName(), c.name);
        EXPECT_EQ(item->GetClassId(), c.classId);
        EXPECT_EQ(item->GetTypeTag(), c.tag);
        EXPECT_EQ(item->GetCount(), 1);
        EXPECT_EQ(item->GetSpellCapacity(), 0);
        EXPECT_EQ(item->GetSpell(), nullptr);
        for (float v : {item->GetDurability(), item->GetMaxDurability(), item->GetRefillValue(),
                        item->GetRefillMaximum(), item->GetRefillRate(), item->GetWeight(), item->GetValueField()})
            EXPECT_EQ(v, -1.0f) << c.name;
        EXPECT_EQ(static_cast<int32_t>(WrittenItem(*item).size()), c.streamSize) << c.name;
    }
    CItemWeapon weapon;
    EXPECT_EQ(weapon.GetMinDamage(), -1.0f);
    EXPECT_EQ(weapon.GetDamageSpread(), -1.0f);
    EXPECT_EQ(weapon.GetRangeValue(), -1.0f);
    CItemArmor armor;
    // The armour arrays start at zero, unlike the scalar fields, which start at -1.
    EXPECT_EQ(armor.GetProtection(), CItemArmor::Values{});
    EXPECT_EQ(armor.GetFirstMask(), 0);
}

// Sets the fields a record must not touch beforehand, then checks that they survive while the
// record's own values arrive. Durability and refill value both start at their maximum.
TEST_F(ItemTest, SetFromRecordTakesTheRecordsValuesOnly) {
    CSpell* spell = Spell(0, 1.0f);
    auto* w = Make<CItemWeapon>(kItemTypeWeapon, 0x00010002);
    w->SetCount(4);
    w->AttachSpell(spell);
    w->SetDamageFlags(9);
    // A local copy, so that changing copiedValue leaves the shared weapon table as it was for
    // later users.
    CWeaponPrototype r = Items().Weapons().Records()[0];
    r.copiedValue = 0xDEADBEEF;
    w->SetFromRecord(r);
    EXPECT_EQ(w->GetDurability(), 200.0f);
    EXPECT_EQ(w->GetMaxDurability(), 200.0f);
    EXPECT_EQ(w->GetRefillValue(), 50.0f);
    EXPECT_EQ(w->GetRefillMaximum(), 50.0f);
    EXPECT_EQ(w->GetRefillRate(), 0.001f);
    EXPECT_EQ(w->GetWeight(), 4.0f);
    EXPECT_EQ(w->GetValueField(), 100.0f);
    EXPECT_EQ(w->GetCopiedValue(), 0xDEADBEEFu);
    EXPECT_EQ(w->GetSpellCapacity(), 3);
    EXPECT_EQ(w->GetRangeValue(), 1.5f);
    EXPECT_EQ(w->GetMinDamage(), 3.0f);
    EXPECT_EQ(w->GetDamageSpread(), 4.0f);
    // Count, spell, item code and damage flags stay.
    EXPECT_EQ(w->GetCount(), 4);
    EXPECT_EQ(w->GetSpell(), spell);
    EXPECT_EQ(w->GetItemCode(), 0x00010002u);
    EXPECT_EQ(w->GetDamageFlags(), 9);

    auto* a = Make<CItemArmor>(kItemTypeArmor);
    a->SetMasks(3, 4);
    a->SetFromRecord(Items().Armor().Records()[0]);
    EXPECT_EQ(a->GetProtection(), (CItemArmor::Values{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(a->GetResistance(), (CItemArmor::Values{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(a->GetFirstMask(), 3);
    EXPECT_EQ(a->GetSecondMask(), 4);

    auto* q = Make<CItemQuick>(kItemTypeQuick);
    q->SetFromRecord(Items().QuickItems().Records()[0]);
    EXPECT_EQ(q->GetEffectValue(), 25);
    // Spell items are filled from the quick item table; they have no record type of their own
    // here.
    auto* s = Make<CItemSpell>(kItemTypeSpell);
    s->SetFromRecord(Items().QuickItems().Records()[3]);
    EXPECT_EQ(s->GetEffectValue(), 9);
    auto* k = Make<CItemQuest>(kItemTypeQuest);
    k->SetFromRecord(Items().QuestItems().Records()[0]);
    EXPECT_EQ(k->GetQuestValue(), 77);
    auto* l = Make<CItemLoot>(kItemTypeLoot);
    l->SetFromRecord(Items().Loot().Records()[1]);
    EXPECT_EQ(l->GetLootKind(), 1);
    EXPECT_EQ(l->GetInstructionKind(), 0);
    EXPECT_EQ(l->GetReferencedIndex(), 33);
}

// Pins the position of every weapon field in the stream. Moving a field breaks this test, and
// would also break reading of data written earlier.
TEST_F(ItemTest, StreamFormIsFieldByFieldLittleEndian) {
    CSpell* spell = Spell(0x10000, 0.0f);
    CItemWeapon* w = FullWeapon();
    // AttachSpell leaves the value field alone, so word 7 stays at 100; SetSpell would add the
    // spell's value A to it.
    w->AttachSpell(spell);
    w->SetCount(3);
    w->SetRangeValue(1.0f);
    const std::vector<uint8_t> bytes = WrittenItem(*w);
    ASSERT_EQ(bytes.size(), 64u);
    // Fetches the i-th 32-bit word in the host's byte order. The single-byte checks below are what
    // fix the order in the stream itself: 0x00010001 must be stored as 01 00 01 00.
    const auto word = [&](size_t i) {
        uint32_t v;
        std::memcpy(&v, &bytes[i * 4], 4);
        return v;
    };
    EXPECT_EQ(bytes[0], 0x01);  // little-endian item code 0x00010001
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(word(0), 0x00010001u);
    EXPECT_EQ(std::bit_cast<float>(word(1)), 150.0f);   // durability
    EXPECT_EQ(std::bit_cast<float>(word(2)), 200.0f);   // maximum
    EXPECT_EQ(std::bit_cast<float>(word(3)), 20.0f);    // refill value
    EXPECT_EQ(std::bit_cast<float>(word(4)), 50.0f);    // refill maximum
    EXPECT_EQ(std::bit_cast<float>(word(5)), 0.001f);   // rate
    EXPECT_EQ(std::bit_cast<float>(word(6)), 4.0f);     // weight
    EXPECT_EQ(std::bit_cast<float>(word(7)), 100.0f);   // value
    EXPECT_EQ(word(8), 0x3F800000u);                    // copied value
    // The spell goes out as its key only; its contents are not part of the item.
    EXPECT_EQ(static_cast<int32_t>(word(9)), spell->GetKey());
    EXPECT_EQ(word(10), 3u);                            // count
    EXPECT_EQ(word(11), 3u);                            // spell capacity
    EXPECT_EQ(word(12), 0x55u);                         // damage flags
    EXPECT_EQ(std::bit_cast<float>(word(13)), 3.0f);
    EXPECT_EQ(std::bit_cast<float>(word(14)), 4.0f);
    EXPECT_EQ(std::bit_cast<float>(word(15)), 1.0f);
}

// Writes one item of each class, reads it into a fresh item of the same tag and compares the two,
// by bytes and by IsEqual.
TEST_F(ItemTest, EveryClassReadsBackWhatItWrote) {
    CSpell* spell = Spell(0x10000, 2.0f, 1);
    std::vector<CItem*> sources;
    sources.push_back(FullWeapon());
    auto* a = Make<CItemArmor>(kItemTypeArmor, 0x00000001);
    a->SetFromRecord(Items().Armor().Records()[0]);
    a->SetMasks(0x11, 0x22);  // not part of the stream form
    sources.push_back(a);
    for (int32_t tag : {kItemTypeQuick, kItemTypeSpell}) {
        auto* q = Make<CItemQuick>(tag, 0x00030000);
        q->SetFromRecord(Items().QuickItems().Records()[3]);
        // SetSpell has already added value A to the value field, so the stream holds the raised
        // value. Reading must attach the spell without adding it again, or the byte comparison
        // below fails.
        q->SetSpell(spell);
        sources.push_back(q);
    }
    auto* k = Make<CItemQuest>(kItemTypeQuest);
    k->SetFromRecord(Items().QuestItems().Records()[0]);
    sources.push_back(k);
    auto* l = Make<CItemLoot>(kItemTypeLoot, 0x00020000);
    l->SetFromRecord(Items().Loot().Records()[2]);
    sources.push_back(l);

    std::vector<CItem*> copies;
    for (CItem* source : sources) {
        source->SetCount(7);
        CMemoryStream stream;
        source->Write(stream);
        // Writing leaves the position at the end, so the stream has to be rewound before reading.
        stream.Seek(0);
        CItem* copy = Make(source->GetTypeTag());
        copy->Read(stream);
        copies.push_back(copy);
        ASSERT_TRUE(stream.IsGood()) << source->GetClassName();
        // A read that stops early would still report a good stream, so the position is checked as
        // well.
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
        EXPECT_EQ(WrittenItem(*copy), WrittenItem(*source)) << source->GetClassName();
        EXPECT_EQ(copy->GetCount(), 7);
        EXPECT_EQ(copy->GetSpell(), source->GetSpell());
        // IsEqual also compares the armour masks. The source has 0x11 and 0x22 while its copy has
        // zeros, so those two are rightly unequal.
        if (source->GetClassId() != kItemArmorClassId) {
            EXPECT_TRUE(copy->IsEqual(*source)) << source->GetClassName();
        }
    }
    // The armour's values come back; its flag masks are not carried and stay 0.
    auto* back = dynamic_cast<CItemArmor*>(copies[1]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetProtection(), a->GetProtection());
    EXPECT_EQ(back->GetResistance(), a->GetResistance());
    EXPECT_EQ(back->GetFirstMask(), 0);
    EXPECT_EQ(back->GetSecondMask(), 0);
    EXPECT_EQ(spell->GetRefCount(), 4);  // two sources, two copies
}

// Reads the same item image with different spell keys patched in. Whatever the key resolves to,
// the spell held before is released, and a key that does not lead to a spell leaves the item with
// none.
TEST_F(ItemTest, ReadingTheSpellKeyResolvesThroughTheOwnersSpellManager) {
    CSpell* held = Spell(0, 1.0f);
    CSpell* other = Spell(0x10000, 2.0f);
    CSpellContainer* container = owner.spells.CreateSpellContainer();
    struct Case {
        int32_t key;
        CSpell* expected;
    };
    const Case cases[] = {
        {-1, nullptr},                    // none: the held spell goes
        {other->GetKey(), other},
        {987654, nullptr},                // a key the manager does not hold
        {container->GetKey(), nullptr},   // a key that names no spell
    };
    for (const Case& c : cases) {
        CItemQuick* item = Make<CItemQuick>(kItemTypeQuick);
        item->AttachSpell(held);
        ASSERT_EQ(held->GetRefCount(), 1);
        CItemQuick source;
        CMemoryStream stream;
        source.Write(stream);
        std::vector<uint8_t> bytes = Bytes(stream);
        // Byte 36 is word 9 of the common part, the spell key (9 * 4).
        std::memcpy(&bytes[36], &c.key, 4);
        CMemoryStream in;
        in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
        item->Read(in);
        ASSERT_TRUE(in.IsGood());
        EXPECT_EQ(item->GetSpell(), c.expected) << c.key;
        EXPECT_EQ(held->GetRefCount(), 0);
        item->AttachSpell(nullptr);
    }
    // A held spell that dropped to no holder went back to the spell manager.
    EXPECT_EQ(owner.spells.FindInstance(held->GetKey()), nullptr);
}

// Reading has to be all or nothing: a stream that ends too soon is marked bad and leaves the item
// unchanged. Damaged bytes of sufficient length may be accepted, so for them the test only asks
// that later calls survive.
TEST_F(ItemTest, ShortOrDamagedStreamsNeverCrashAndShortOnesChangeNothing) {
    CSpell* spell = Spell(0, 1.0f);
    for (int32_t tag : {kItemTypeWeapon, kItemTypeArmor, kItemTypeQuick, kItemTypeQuest, kItemTypeLoot, kItemTypeSpell}) {
        CItem* source = Make(tag, 0x00010001);
        // A weapon record is given to every class on purpose, which also exercises SetFromRecord
        // with a record of another type.
        source->SetFromRecord(*Items().Weapons().GetAt(0));
        source->AttachSpell(spell);
        const std::vector<uint8_t> image = WrittenItem(*source);
        CItem* target = Make(tag);
        const std::vector<uint8_t> before = WrittenItem(*target);
        // Tries every length short of the full image, including 0, so a cut inside a field and a
        // cut between fields are both covered.
        for (size_t n = 0; n < image.size(); ++n) {
            CMemoryStream in;
            in.Assign(image.data(), static_cast<int32_t>(n));
            target->Read(in);
            EXPECT_FALSE(in.IsGood()) << tag << " " << n;
            EXPECT_EQ(WrittenItem(*target), before) << tag << " " << n;
            EXPECT_EQ(target->GetSpell(), nullptr);
        }
        // Seeding with the tag makes the sequence the same on every run, so a failing round can be
        // repeated.
        std::mt19937 rng(static_cast<uint32_t>(tag));
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bytes = image;
            // The limit is drawn again on each pass. At least one byte is written, since 0 is
            // below any limit, and at most six, since the limit never exceeds 6.
            for (int e = 0; e < 1 + static_cast<int>(rng() % 6); ++e)
                bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            // The new length runs from 0 to 7 bytes past the image, with added bytes set to zero,
            // so short, exact and overlong input all occur.
            bytes.resize(rng() % (bytes.size() + 8));
            CMemoryStream in;
            in.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
            target->Read(in);
            // The results are ignored. These calls look things up by codes and kinds that may now
            // be nonsense, and must cope with them.
            target->GetValue();
            target->GetPrototype();
            target->GetPrototypeKind();
        }
    }
}

// Segment returns 1 when it changed the refill value and 0 when the item was already full. One
// step adds rate times maximum, here 0.001 * 50 = 0.05, and stops at the maximum.
TEST_F(ItemTest, SegmentRefillsToTheMaximum) {
    CItem* item = Make(kItemTypeQuick);
    item->SetRefillMaximum(50.0f);
    item->SetRefillValue(50.0f);
    item->SetRefillRate(0.001f);
    EXPECT_EQ(item->Segment(), 0);
    EXPECT_EQ(item->GetRefillValue(), 50.0f);

    item->SetRefillValue(0.0f);
    EXPECT_EQ(item->Segment(), 1);
    EXPECT_EQ(item->GetRefillValue(), 0.001f * 50.0f);
    int steps = 1;
    // The limit of 2000 keeps a refill that never arrives from hanging the test.
    while (item->GetRefillValue() < 50.0f && steps < 2000) {
        EXPECT_EQ(item->Segment(), 1);
        EXPECT_LE(item->GetRefillValue(), 50.0f);
        ++steps;
    }
    // Exact arithmetic would need 1000 steps of 0.05, but float rounding leaves the sum just under
    // 50, so one more, clamped step is needed. Changing how the step is computed can change this
    // number.
    EXPECT_EQ(steps, 1001);
    EXPECT_EQ(item->GetRefillValue(), 50.0f);
    EXPECT_EQ(item->Segment(), 0);

    // A rate of zero or less fills the item in a single step instead of never: 3 goes straight to
    // 50.
    for (float rate : {0.0f, -1.0f}) {
        item->SetRefillValue(3.0f);
        item->SetRefillRate(rate);
        EXPECT_EQ(item->Segment(), 1);
        EXPECT_EQ(item->GetRefillValue(), 50.0f);
    }
}

// A clone gets its own key, no holder, a count of 1 and its own copy of the spell. IsEqual ignores
// count and rate, which is why a clone of a stack of 3 still equals it.
TEST_F(ItemTest, ClonesCompareEqualWithoutCountOrRate) {
    CSpell* spell = Spell(0x10000, 2.0f, 3);
    CItemWeapon* w = FullWeapon();
    w->SetSpell(spell);
    w->SetCount(3);
    CItem* a = w->Clone(&owner.spells);
    CItem* b = w->Clone(&owner.spells);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->GetKey(), w->GetKey());
    EXPECT_NE(a->GetKey(), b->GetKey());
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_TRUE(a->IsEqual(*b));
    // The source's value field already includes the spell's value A, 100 + 2, so this also shows
    // that cloning does not add it a second time.
    EXPECT_TRUE(a->IsEqual(*w));
    EXPECT_TRUE(w->IsEqual(*w));
    // Each clone carries its own copy of the spell.
    ASSERT_NE(a->GetSpell(), nullptr);
    EXPECT_NE(a->GetSpell(), spell);
    EXPECT_NE(a->GetSpell(), b->GetSpell());
    EXPECT_EQ(a->GetSpell()->GetRefCount(), 1);
    a->SetRefillRate(0.5f);
    EXPECT_TRUE(a->IsEqual(*b));
    // Without a spell manager the copy goes without the spell.
    CItem* bare = w->Clone(nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSpell(), nullptr);
    EXPECT_FALSE(bare->IsEqual(*w));
    // An item outside any manager has nowhere to clone into.
    CItemWeapon loose;
    EXPECT_EQ(loose.Clone(&owner.spells), nullptr);
}

// Starts from two equal weapons, changes one field in one of them, and expects the comparison to
// fail in both directions. A field newly added to IsEqual deserves an entry in the table.
TEST_F(ItemTest, IsEqualSeesEveryComparedField) {
    using Change = void (*)(CItem&, ItemTest&);
    // Each new value must differ from what FullWeapon sets, or the entry proves nothing. Spells
    // are changed with AttachSpell so that the value field stays equal and only the spell can make
    // the difference. The casts to CItemWeapon hold because every item passed in is a clone of a
    // weapon.
    const Change changes[] = {
        [](CItem& i, ItemTest&) { i.SetItemCode(i.GetItemCode() + 1); },
        [](CItem& i, ItemTest&) { i.SetDurability(1.0f); },
        [](CItem& i, ItemTest&) { i.SetMaxDurability(1.0f); },
        [](CItem& i, ItemTest&) { i.SetRefillValue(1.0f); },
        [](CItem& i, ItemTest&) { i.SetRefillMaximum(1.0f); },
        [](CItem& i, ItemTest&) { i.SetWeight(1.0f); },
        [](CItem& i, ItemTest&) { i.SetValueField(1.0f); },
        [](CItem& i, ItemTest&) { i.SetCopiedValue(0x40000000); },
        [](CItem& i, ItemTest&) { i.SetSpellCapacity(9); },
        [](CItem& i, ItemTest& t) { i.AttachSpell(t.Spell(0x10000, 2.0f, 3)); },  // same code, runes differ
        [](CItem& i, ItemTest& t) { i.AttachSpell(t.Spell(0x20000, 2.0f, 1)); },  // code differs
        [](CItem& i, ItemTest&) { i.AttachSpell(nullptr); },
        [](CItem& i, ItemTest&) { static_cast<CItemWeapon&>(i).SetDamageFlags(1); },
        [](CItem& i, ItemTest&) { static_cast<CItemWeapon&>(i).SetMinDamage(0.5f); },
        [](CItem& i, ItemTest&) { static_cast<CItemWeapon&>(i).SetDamageSpread(0.5f); },
        [](CItem& i, ItemTest&) { static_cast<CItemWeapon&>(i).SetRangeValue(0.5f); },
    };
    for (size_t n = 0; n < std::size(changes); ++n) {
        CItemWeapon* a = FullWeapon();
        a->AttachSpell(Spell(0x10000, 2.0f, 1));
        CItem* b = a->Clone(&owner.spells);
        ASSERT_TRUE(a->IsEqual(*b)) << n;
        changes[n](*b, *this);
        EXPECT_FALSE(a->IsEqual(*b)) << n;
        EXPECT_FALSE(b->IsEqual(*a)) << n;
    }
    // +0 and -0 are equal as numbers; armour values compare as raw words.
    CItemWeapon* a = FullWeapon();
    CItem* b = a->Clone(&owner.spells);
    a->SetDurability(0.0f);
    b->SetDurability(-0.0f);
    EXPECT_TRUE(a->IsEqual(*b));
    auto* x = Make<CItemArmor>(kItemTypeArmor);
    x->SetFromRecord(Items().Armor().Records()[0]);
    auto* y = dynamic_cast<CItemArmor*>(x->Clone(&owner.spells));
    EXPECT_TRUE(x->IsEqual(*y));
    CItemArmor::Values v = y->GetProtection();
    // Both items get the same seven values except for the sign of the last zero, so only a
    // comparison of raw words can tell them apart.
    v[6] = 0.0f;
    x->SetProtection(v);
    v[6] = -0.0f;
    y->SetProtection(v);
    EXPECT_FALSE(x->IsEqual(*y));
    // Makes the protection values identical again, so that the masks are the only difference left.
    x->SetProtection(v);
    y->SetMasks(0, 1);
    EXPECT_FALSE(x->IsEqual(*y));
    // Other classes and type tags.
    EXPECT_FALSE(Make(kItemTypeQuick)->IsEqual(*Make(kItemTypeSpell)));
    auto* q1 = Make<CItemQuest>(kItemTypeQuest);
    auto* q2 = Make<CItemQuest>(kItemTypeQuest);
    EXPECT_TRUE(q1->IsEqual(*q2));
    q2->SetQuestValue(1);
    EXPECT_FALSE(q1->IsEqual(*q2));
    auto* l1 = Make<CItemLoot>(kItemTypeLoot);
    auto* l2 = Make<CItemLoot>(kItemTypeLoot);
    l2->SetReferencedIndex(4);
    EXPECT_FALSE(l1->IsEqual(*l2));
}

// CopyTo returns 0 and leaves the target untouched when the tags differ. Otherwise it clears the
// target before filling it, so the target's old picture, spell and count do not survive.
TEST_F(ItemTest, CopyToRefusesAnotherTypeTagAndResetsTheCount) {
    CItemWeapon* w = FullWeapon();
    CItem* quick = Make(kItemTypeQuick);
    const std::vector<uint8_t> before = WrittenItem(*quick);
    EXPECT_EQ(w->CopyTo(*quick, &owner.spells), 0);
    EXPECT_EQ(WrittenItem(*quick), before);

    auto* a = Make<CItemArmor>(kItemTypeArmor, 5);
    a->SetFromRecord(Items().Armor().Records()[0]);
    a->SetMasks(0x11, 0x22);
    auto* target = Make<CItemArmor>(kItemTypeArmor);
    int deleted = 0;
    target->SetPictureRecord(new Picture(deleted));
    target->AttachSpell(Spell(0, 1.0f));
    target->SetCount(9);
    EXPECT_EQ(a->CopyTo(*target, &owner.spells), 1);
    EXPECT_EQ(deleted, 1);  // the target was destroyed first
    EXPECT_EQ(target->GetSpell(), nullptr);
    EXPECT_EQ(target->GetCount(), 1);
    // Unlike the stream form, a direct copy does carry the masks.
    EXPECT_EQ(target->GetFirstMask(), 0x11);
    EXPECT_EQ(target->GetSecondMask(), 0x22);
    EXPECT_TRUE(target->IsEqual(*a));
}

// SetSpell takes out the old spell's value A and adds the new one's: 100 + 10 = 110, then 110 - 10
// + 25 = 125. AttachSpell swaps the spell without touching the value, so mixing the two calls
// shifts it: 40 was never added, yet removing it leaves 60.
TEST_F(ItemTest, SetSpellMovesTheSpellsValueAAndAttachSpellDoesNot) {
    CItem* item = Make(kItemTypeQuick);
    item->SetValueField(100.0f);
    CSpell* ten = Spell(0, 10.0f);
    CSpell* twentyFive = Spell(0, 25.0f);
    item->SetSpell(ten);
    EXPECT_EQ(item->GetValue(), 110.0f);
    item->SetSpell(twentyFive);
    EXPECT_EQ(item->GetValue(), 125.0f);
    EXPECT_EQ(ten->GetRefCount(), 0);
    EXPECT_EQ(twentyFive->GetRefCount(), 1);
    item->SetSpell(nullptr);
    EXPECT_EQ(item->GetValue(), 100.0f);
    item->AttachSpell(Spell(0, 40.0f));
    EXPECT_EQ(item->GetValue(), 100.0f);
    item->SetSpell(nullptr);  // takes the attached spell's value A out as well
    EXPECT_EQ(item->GetValue(), 60.0f);
}

TEST_F(ItemTest, DestroyAndReleaseLetTheSpellAndThePictureGo) {
    CSpell* spell = Spell(0, 1.0f);
    CItem* item = Make(kItemTypeLoot);
    int deleted = 0;
    auto* picture = new Picture(deleted);
    item->SetPictureRecord(picture);
    // Setting the held picture again must not drop its only reference, which would delete it while
    // the item still points to it.
    item->SetPictureRecord(picture);  // holding it again keeps one reference
    EXPECT_EQ(picture->GetRefCount(), 1);
    item->AttachSpell(spell);
    // A new item has no holder, so this reference is the only one, and the Release below brings
    // the count to 0 and sends the item back to its pool.
    item->AddRef();
    // The key is saved before the release, because the item is no longer registered under it
    // afterwards.
    const int32_t key = item->GetKey();
    item->Release();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(owner.items.FindInstance(key), nullptr);
    EXPECT_EQ(owner.items.GetPoolSize(kItemTypeLoot), 1);
    EXPECT_EQ(owner.spells.FindInstance(spell->GetKey()), nullptr);
    // A reused instance comes back with count 1 and no spell.
    CItem* again = Make(kItemTypeLoot);
    // The pool hands back the same object, so anything not reset on the way in or out would leak
    // into the next item.
    EXPECT_EQ(again, item);
    EXPECT_EQ(again->GetCount(), 1);
    EXPECT_EQ(again->GetSpell(), nullptr);
}

// Rolls use the shared generator, so the test seeds it and predicts each roll from a copy.
TEST_F(ItemTest, RollDamageDrawsBetweenMinimumAndMinimumPlusSpread) {
    GetRandom().InitWithSeed(1234u);
    CItemWeapon* w = FullWeapon();
    w->SetDamageSpread(0.0f);
    // With no spread the result is simply the minimum, and the generator must not advance. An
    // extra draw would shift every later random result.
    const CRandom before = GetRandom();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w->RollDamage(), 3.0f);
    EXPECT_EQ(GetRandom().GetCount(), before.GetCount());  // no draw taken

    w->SetDamageSpread(4.0f);
    for (int i = 0; i < 500; ++i) {
        // Drawing from a copy shows the next number while leaving the shared generator in place
        // for RollDamage.
        CRandom predict = GetRandom();
        const uint32_t r = predict.Next();
        // Dividing by the largest 32-bit value makes both ends reachable: 0 gives 3 and 4294967295
        // gives 7. The sum is done in double and narrowed once; another order of operations could
        // round differently and fail the exact comparison.
        const float expected = static_cast<float>(3.0 + r / 4294967295.0 * 4.0);
        const float roll = w->RollDamage();
        EXPECT_EQ(roll, expected);
        EXPECT_GE(roll, 3.0f);
        EXPECT_LE(roll, 7.0f);
    }
}

// The upper 16 bits of an item code select the record and the type tag selects the table, so
// 0x00020000 means record 2. A missing record gives 0x7FFFFFFF as the kind and a null prototype.
TEST_F(ItemTest, PrototypeQueriesFollowTheTypeTagAndCode) {
    struct Case {
        int32_t tag;
        uint32_t code;
        int32_t kind;
    };
    const Case cases[] = {
        {kItemTypeWeapon, 0x00000002, 12},  // attack delay; material bits do not matter
        {kItemTypeArmor, 0x00000000, std::bit_cast<int32_t>(2.0f)},
        {kItemTypeQuick, 0x00020000, 8},
        {kItemTypeQuest, 0x00000000, 77},
        {kItemTypeLoot, 0x00020000, 2},
        {kItemTypeSpell, 0x00030000, 0x7FFFFFFF},  // spell items have no prototype of their own
        {kItemTypeWeapon, 0x00020000, 0x7FFFFFFF},  // out of range
    };
    for (const Case& c : cases) {
        CItem* item = Make(c.tag, c.code);
        EXPECT_EQ(item->GetPrototypeKind(), c.kind) << c.tag << " " << c.code;
        EXPECT_EQ(item->GetPrototype() == nullptr, c.kind == 0x7FFFFFFF);
    }
    // The pointer refers to the record in the table itself, not to a copy.
    EXPECT_EQ(Make(kItemTypeQuick, 0x00030000)->GetPrototype(), Items().QuickItems().GetAt(3));

    auto* sword = Make<CItemWeapon>(kItemTypeWeapon, 0x00000000);
    auto* bow = Make<CItemWeapon>(kItemTypeWeapon, 0x00010000);
    auto* nothing = Make<CItemWeapon>(kItemTypeWeapon, 0x00070000);
    EXPECT_EQ(sword->GetPrototypeValue(), 0);
    EXPECT_EQ(bow->GetPrototypeValue(), 5);
    EXPECT_EQ(nothing->GetPrototypeValue(), -1);
    float shares[kDamageTypeCount];
    sword->CopyPrototypeBlock(shares);
    EXPECT_EQ(shares[1], 0.5f);
    EXPECT_EQ(shares[4], 0.5f);
    // The array still holds the sword's shares of 0.5, so zeros here prove that a missing
    // prototype clears the block rather than leaving it as it was.
    nothing->CopyPrototypeBlock(shares);
    for (float s : shares) EXPECT_EQ(s, 0.0f);

    EXPECT_EQ(Make<CItemArmor>(kItemTypeArmor, 0x00000000)->GetLayer(), 2);
    EXPECT_EQ(Make<CItemArmor>(kItemTypeArmor, 0x00010000)->GetLayer(), 1);
    EXPECT_EQ(Make<CItemArmor>(kItemTypeArmor, 0x00010000)->GetPrototypeValue(), 5);
    // Record 5 does not exist, and the layer then falls back to 0, not to -1 as the weapon's
    // prototype value does.
    EXPECT_EQ(Make<CItemArmor>(kItemTypeArmor, 0x00050000)->GetLayer(), 0);
}

// The loot kind decides where the value comes from: the item's own field, a material, or the
// record that the instruction kind and index point to. Unknown kinds and bad indexes give -1.
TEST_F(ItemTest, LootValueDependsOnItsKind) {
    struct Case {
        int32_t lootKind;
        int32_t instructionKind;
        int32_t index;
        float value;
    };
    const Case cases[] = {
        {0, 0, 0, 40.0f},    // the value field
        {1, 0, 2, 2.5f},     // material value per unit
        {1, 0, 3, -1.0f},    // no such material
        {2, 0, 1, 60.0f},    // weapon base value
        {2, 1, 0, 100.0f},   // armour
        {2, 2, 1, 30.0f},    // quick item
        {2, 3, 1, 2.0f},     // spell prototype value A
        {2, 4, 0, 3.0f},     // rune value A
        {2, 4, -1, -1.0f},
        {2, 0, 9, -1.0f},
        {2, 5, 0, -1.0f},    // other instruction kinds
        {3, 0, 0, -1.0f},    // other loot kinds
    };
    for (const Case& c : cases) {
        auto* l = Make<CItemLoot>(kItemTypeLoot);
        // Set for every row, so a lookup that wrongly fell back on the item's own field would
        // return 40 and be noticed.
        l->SetValueField(40.0f);
        l->SetLootKind(c.lootKind);
        l->SetInstructionKind(c.instructionKind);
        l->SetReferencedIndex(c.index);
        EXPECT_EQ(l->GetValue(), c.value) << c.lootKind << "/" << c.instructionKind << "/" << c.index;
    }
}

TEST_F(ItemTest, UseActionsAndCollectedObjects) {
    auto* quest = Make<CItemQuest>(kItemTypeQuest);
    quest->SetQuestValue(77);
    // The quest value is passed on as the action's second member; a quick item without a spell
    // gives the default action.
    EXPECT_EQ(quest->GetUseAction(), (CItemUseAction{8, 77, 0}));
    EXPECT_EQ(Make(kItemTypeQuick)->GetUseAction(), CItemUseAction{});

    std::vector<CItem*> items;
    std::vector<CSpell*> spells;
    CItem* plain = Make(kItemTypeWeapon);
    CItem* charged = Make(kItemTypeQuick);
    CSpell* spell = Spell(0, 1.0f);
    charged->AttachSpell(spell);
    // Collecting appends to both lists in call order. An item without a spell adds only itself,
    // and a null item adds nothing.
    CollectItemObjects(items, spells, plain);
    CollectItemObjects(items, spells, nullptr);
    CollectItemObjects(items, spells, charged);
    EXPECT_EQ(items, (std::vector<CItem*>{plain, charged}));
    EXPECT_EQ(spells, (std::vector<CSpell*>{spell}));
}

// Saves both managers and loads them into a second, empty owner. Keys are kept, which is what lets
// the loaded items find their spells again.
TEST_F(ItemTest, ItemsTravelThroughTheInstanceTablesAfterTheirSpells) {
    CSpell* spell = Spell(0x10000, 2.0f, 1);
    CItemWeapon* w = FullWeapon();
    w->SetSpell(spell);
    auto* l = Make<CItemLoot>(kItemTypeLoot, 0x00010002);
    l->SetFromRecord(Items().Loot().Records()[1]);
    l->SetCount(5);
    CMemoryStream stream;
    // Spells are written ahead of items and have to be read back in the same order, since an item
    // resolves its spell key while it is being read.
    owner.spells.Write(stream);
    owner.spells.WriteInstances(stream);
    owner.items.Write(stream);
    owner.items.WriteInstances(stream);
    stream.Seek(0);

    ItemSpellOwner copy;
    copy.spells.Read(stream);
    copy.spells.ReadInstances(stream);
    copy.items.Read(stream);
    copy.items.ReadInstances(stream);
    ASSERT_TRUE(stream.IsGood());
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    for (CItem* source : std::vector<CItem*>{w, l}) {
        auto* back = dynamic_cast<CItem*>(copy.items.FindInstance(source->GetKey()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetClassId(), source->GetClassId());
        EXPECT_EQ(back->GetItemCode(), source->GetItemCode());
        // The bytes include the spell key, so this also checks that the loaded weapon names the
        // same spell.
        EXPECT_EQ(WrittenItem(*back), WrittenItem(*source));
    }
    auto* back = dynamic_cast<CItem*>(copy.items.FindInstance(w->GetKey()));
    ASSERT_NE(back->GetSpell(), nullptr);
    // The spell must be the one in the new owner's manager, found under the old key, and not the
    // source's object.
    EXPECT_EQ(back->GetSpell(), copy.spells.FindInstance(spell->GetKey()));
    EXPECT_EQ(back->GetSpell()->GetRuneString(), spell->GetRuneString());
}
