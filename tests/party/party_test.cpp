// Parties: members built from prototypes, the inventory, the stream form in
// its newest and older versions, refusal of damaged streams, copies and the
// marking of a region's zones.
#include <gtest/gtest.h>

#include <cstring>

#include "party_test_support.h"
#include "core/tag_archive.h"
#include "rpg/item.h"
#include "world/save_container.h"
#include "world/zone_list.h"
#include "support/fatal_trap.h"

namespace party_testing {
namespace {

// The head of a party stream without items: zone, entry, two empty instance
// tables and two empty state lists, an empty inventory and the member count.
void WriteHead(CStream& s, int32_t members) {
    s.WriteSz("fen");
    s.WriteInt32(3);
    s.WriteInt32(0);
    s.WriteInt32(0);
    // One pass for each state list. In an empty list -1313 stands where a filled one has the key
    // of its first item, and the zero byte follows it.
    for (int i = 0; i < 2; ++i) {
        s.WriteInt32(-1313);
        s.WriteUInt8(0);
    }
    s.WriteInt32(0);
    // The count closes the head, so a caller goes on with that many member records and then the
    // money. With 0 members the money follows at once.
    s.WriteInt32(members);
}

// A member record as a stream of `version` holds it, with `statsBytes` bytes
// of parameters.
void WriteOldMember(CStream& s, int32_t version, int32_t statsBytes) {
    // The last of the five texts is what a member of a stream before version 107 gets as its base
    // prototype, so the version test expects "Bare" there.
    for (const char* text : {"Shown", "unhuma", "", "", "Bare"}) s.WriteSz(text);
    s.WriteInt32(1234);
    std::vector<uint8_t> stats(static_cast<size_t>(statsBytes), 0);
    s.Write(stats.data(), statsBytes);
    for (int i = 0; i < 3; ++i) s.WriteFloat(1.0f);
    for (int i = 0; i < 4; ++i) s.WriteInt32(0);
    s.WriteSz("Wren");
    // Newer versions hold more fields behind the name, and they must stand in exactly this order.
    // Version 99, for example, holds 3, 1, 1, 55 and 0 but no "Base". The values differ from the
    // defaults 2, 0, 0, -1 and 1, so a field that was skipped shows up in the checks.
    if (version >= 81) {
        s.WriteInt32(3);
        s.WriteInt32(1);
        s.WriteUInt8(1);
    }
    if (version >= 91) s.WriteInt32(55);
    if (version >= 97) s.WriteInt32(0);
    if (version >= 107) s.WriteSz("Base");
}

// Gives the stream tests one known party to write, copy or damage. The numbers set in Fill, such
// as money 1234 and zone entry 2, are repeated in the checks of the tests, so both have to change
// together.
class PartyStreamTest : public PartyTest {
protected:
    // A party with a member, a stacked inventory, money, a zone and variables.
    void Fill(CParty& party) {
        party.Create();
        party.AddMember("Hero", "Human Hero", "The Hero");
        party.SetZoneName("fen");
        party.SetZoneEntryIndex(2);
        party.SetMoney(1234);
        party.Vars().SetVar("gtime", 7.5f);
        party.Vars().SetVar("q.a.b", 2.0f);
        CItem* potion = Make(party, "potion");
        potion->SetCount(3);
        // The first flag adds the whole count of 3, the second lets equal items share an entry.
        // The sword below goes in as a single piece, so the inventory ends up with two entries in
        // this order.
        party.AddItem(potion, true, true);
        party.AddItem(Make(party, "sword.steel"), false, true);
    }
};

TEST_F(PartyStreamTest, RoundTripKeepsMembersInventoryAndMoneyWithAndWithoutVariables) {
    CParty party;
    Fill(party);
    // A new member starts with unit mode 2 and leader -1, so 3 and 99 can reach the copy only
    // through the stream.
    party.Members()[0].unitMode = 3;
    party.Members()[0].leaderId = 99;
    for (bool withVars : {true, false}) {
        CMemoryStream stream;
        party.Write(stream, withVars);
        stream.Seek(0);
        CParty copy;
        copy.Create();
        // This variable tells the two forms apart. A read with variables replaces the whole set,
        // so it is gone and reads as 0. A read without them leaves the set alone, so it keeps its
        // 1.
        copy.Vars().SetVar("kept", 1.0f);
        ASSERT_TRUE(copy.Read(stream, withVars));
        // Reader and writer must agree on the flag to the byte: a variable section that was
        // written but not read would be left over here.
        EXPECT_EQ(stream.GetRemaining(), 0);
        EXPECT_EQ(copy.GetZoneName(), "fen");
        EXPECT_EQ(copy.GetZoneEntryIndex(), 2);
        EXPECT_EQ(copy.GetMoney(), 1234);
        ASSERT_EQ(copy.Inventory().size(), 2u);
        EXPECT_EQ(copy.Inventory()[0]->GetCount(), 3);
        EXPECT_EQ(copy.Inventory()[1]->GetClassId(), kItemWeaponClassId);
        ASSERT_EQ(copy.Members().size(), 1u);
        const CPartyMember& member = copy.Members()[0];
        EXPECT_EQ(member.displayName, "The Hero");
        EXPECT_EQ(member.name, "Hero");
        EXPECT_EQ(member.unitId, MakeNameId("Hero"));
        EXPECT_EQ(member.unitMode, 3);
        EXPECT_EQ(member.leaderId, 99);
        EXPECT_EQ(member.basePrototype, "Human Hero");
        EXPECT_EQ(member.armor.size(), 1u);
        EXPECT_EQ(member.weapons.size(), 1u);
        ASSERT_EQ(member.spells.size(), 1u);
        ASSERT_NE(member.spells[0]->GetSpell(), nullptr);
        // Every item of the copy lives in the copy's own managers.
        EXPECT_EQ(member.weapons[0]->GetManager(), copy.GetItemManager());
        EXPECT_EQ(member.spells[0]->GetSpell()->GetManager(), copy.GetSpellManager());
        EXPECT_EQ(copy.Vars().GetVar("gtime"), withVars ? 7.5f : 0.0f);
        EXPECT_EQ(copy.Vars().GetVar("kept"), withVars ? 0.0f : 1.0f);
    }
}

TEST_F(PartyStreamTest, MoneyWordsChangeFromWriteToWriteWhileTheirXorIsTheMoney) {
    CParty party;
    Fill(party);
    uint32_t words[2][2];
    for (auto& pair : words) {
        CMemoryStream stream;
        party.Write(stream, true);
        // The two money words are the last 8 bytes of the stream, behind the variables as well.
        // They are copied out with memcpy because the stream hands out plain bytes of no
        // particular alignment.
        std::memcpy(pair, stream.GetData() + stream.GetSize() - 8, 8);
        EXPECT_EQ(static_cast<int32_t>(pair[0] ^ pair[1]), 1234);
    }
    // The xor of each pair is 1234, so when the first word differs between two writes the second
    // has to differ too.
    EXPECT_NE(words[0][0], words[1][0]);
    EXPECT_NE(words[0][1], words[1][1]);
}

TEST_F(PartyStreamTest, StreamsUpToVersion107HoldOneMoneyWord) {
    // These are the two sides of the boundary: 107 is the last version with one plain money word,
    // 108 already has two.
    for (int32_t version : {107, 108}) {
        CMemoryStream stream;
        WriteHead(stream, 0);
        if (version == 107) {
            stream.WriteInt32(500);
        } else {
            // 500 is 0x01F4, so the first word is 0x5BAE, and 0x5BAE ^ 0x5A5A gives 500 again.
            // Read as a plain amount it would be 23470.
            stream.WriteInt32(500 ^ 0x5A5A);
            stream.WriteInt32(0x5A5A);
        }
        stream.Seek(0);
        // The version is a property of the stream and not part of its bytes, so it has to be set
        // before Read chooses a form.
        stream.SetVersion(version);
        CParty party;
        ASSERT_TRUE(party.Read(stream, false)) << version;
        EXPECT_EQ(party.GetMoney(), 500) << version;
        EXPECT_EQ(stream.GetRemaining(), 0) << version;
    }
}

TEST_F(PartyStreamTest, OlderMemberRecordsTakeTheirDefaultsAndTheirSizeOfParameters) {
    struct Case {
        int32_t version;
        int32_t statsBytes;
    };
    // The parameter block grows by 4 bytes at a time over these versions, from 1784 to 1796. A
    // reader that took the wrong size would shift everything behind the block, which the name, the
    // money and the count of remaining bytes would all show. 99 and 107 share a size but differ in
    // the base prototype.
    for (const Case& c : {Case{68, 1784}, Case{69, 1788}, Case{80, 1792}, Case{99, 1796}, Case{107, 1796}}) {
        CMemoryStream stream;
        WriteHead(stream, 1);
        WriteOldMember(stream, c.version, c.statsBytes);
        // Each case is below version 108, so one plain word is the whole money.
        stream.WriteInt32(77);
        stream.Seek(0);
        stream.SetVersion(c.version);
        CParty party;
        ASSERT_TRUE(party.Read(stream, false)) << c.version;
        EXPECT_EQ(stream.GetRemaining(), 0) << c.version;
        EXPECT_EQ(party.GetMoney(), 77);
        const CPartyMember& member = party.Members().at(0);
        EXPECT_EQ(member.name, "Wren");
        EXPECT_EQ(member.unitId, 1234);
        // Versions 68, 69 and 80 have none of the three mode fields and fall back to 2, 0 and 0.
        // From 81 on the record's own 3, 1 and 1 count.
        const bool modes = c.version >= 81;
        EXPECT_EQ(member.unitMode, modes ? 3 : 2) << c.version;
        EXPECT_EQ(member.currentWeapon, modes ? 1 : 0) << c.version;
        EXPECT_EQ(member.panelFlag, modes ? 1 : 0) << c.version;
        EXPECT_EQ(member.leaderId, c.version >= 91 ? 55 : -1) << c.version;
        EXPECT_EQ(member.behaviourMode, c.version >= 97 ? 0 : 1) << c.version;
        EXPECT_EQ(member.basePrototype, c.version >= 107 ? "Base" : "Bare") << c.version;
    }
}

TEST_F(PartyStreamTest, DamagedStreamsAreRefusedWholeAndLeaveTheStreamBad) {
    CParty party;
    Fill(party);
    CMemoryStream good;
    party.Write(good, true);
    const std::vector<uint8_t> bytes = Bytes(good);
    // Every cut of the stream ends inside some part of it.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        // The inner braces hold two iterators, so they build a vector of the first `cut` bytes.
        // The first round has a cut of 0 and tries an empty stream; the complete stream is never
        // reached.
        CMemoryStream stream = StreamOf({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        CParty target;
        target.Create();
        ASSERT_FALSE(target.Read(stream, true)) << cut;
        EXPECT_FALSE(stream.IsGood());
        EXPECT_TRUE(target.Members().empty());
        EXPECT_TRUE(target.Inventory().empty());
        // A cut near the end comes after items were already read, so a refusal also has to give
        // back what it had made up to then.
        EXPECT_EQ(target.GetItemManager()->GetInstanceCount(), 0);
    }

    // Counts beyond the limits are refused before anything is made for them.
    CMemoryStream tooMany;
    // The member count is the last value of the head, so no member record is needed to reach the
    // limit.
    WriteHead(tooMany, CParty::kMaxMembers + 1);
    tooMany.Seek(0);
    CParty target;
    EXPECT_FALSE(target.Read(tooMany, false));

    CMemoryStream longName;
    // The zone name is the first value of a stream, so one text a single character over the limit
    // is enough.
    longName.WriteSz(std::string(CParty::kMaxTextLength + 1, 'z'));
    longName.Seek(0);
    EXPECT_FALSE(target.Read(longName, false));

    CMemoryStream hugeTable;
    hugeTable.WriteSz("");
    hugeTable.WriteInt32(0);
    hugeTable.WriteInt32(CParty::kMaxInstances + 1);
    hugeTable.Seek(0);
    EXPECT_FALSE(target.Read(hugeTable, false));
}

TEST_F(PartyStreamTest, StateOfAnUnregisteredItemIsRefused) {
    CParty party;
    party.Create();
    party.AddItem(Make(party, "potion"), false, false);
    CMemoryStream stream;
    party.Write(stream, false);
    std::vector<uint8_t> bytes = Bytes(stream);
    // The first state entry names the item's key: make it one the table lacks.
    const size_t tableSize = 4 + 12 + 4;
    // The empty zone name takes 1 byte for its end and the entry index 4. The tables take 20: a
    // count of 4, one item of 12 and the count of 4 of the other, empty table. The key therefore
    // stands at 1 + 4 + 20 = 25. A zone name or a second item would move it.
    const size_t stateKeyAt = 1 + 4 + tableSize;
    const int32_t unknown = 424242;
    std::memcpy(bytes.data() + stateKeyAt, &unknown, 4);
    CMemoryStream damaged = StreamOf(bytes);
    CParty target;
    EXPECT_FALSE(target.Read(damaged, false));
    EXPECT_TRUE(target.Inventory().empty());
}

TEST_F(PartyStreamTest, AssignCopiesIntoTheTargetsOwnManagers) {
    CParty party;
    Fill(party);
    CParty copy(party);
    ASSERT_EQ(copy.Inventory().size(), 2u);
    EXPECT_EQ(copy.Inventory()[0]->GetManager(), copy.GetItemManager());
    EXPECT_NE(copy.GetItemManager(), party.GetItemManager());
    EXPECT_EQ(copy.Vars().GetVar("q.a.b"), 2.0f);
    EXPECT_EQ(copy.GetMoney(), 1234);
    // Assigning a party to itself must change nothing. Emptying the target before reading the
    // source would lose the members here.
    copy.Assign(copy);
    EXPECT_EQ(copy.Members().size(), 1u);
}

// Copying a party in memory draws nothing from the game's random numbers: a
// game that copies a party once more (as a loaded one does when its client
// sends the party back) goes on drawing what it would have drawn.
TEST_F(PartyStreamTest, ACopyLeavesTheGamesRandomNumbersAlone) {
    CParty party;
    Fill(party);
    // Taken after Fill, so that only numbers drawn by the two kinds of copying below can make a
    // difference.
    const CRandom before = GetRandom();
    CParty copy(party);
    copy.Assign(party);
    EXPECT_EQ(copy.GetMoney(), 1234);
    CRandom expected = before;
    // Had a copy drawn even one number, the game's generator would be one step ahead and give its
    // second number where `expected` gives the first.
    EXPECT_EQ(GetRandom().Next(), expected.Next());
}

TEST_F(PartyStreamTest, ArchiveFormRoundTrips) {
    CParty party;
    Fill(party);
    CMemoryStream image;
    CTagArchive writer;
    writer.Open(image, false, kSaveVersion);
    // Serialize works in both directions, and the flag given to Open decides which: false writes
    // and true reads. The writer is closed before the image is rewound for the reader.
    party.Serialize(writer);
    writer.Close(image);
    image.Seek(0);
    CTagArchive reader;
    reader.Open(image, true, kSaveVersion);
    CParty copy;
    ASSERT_TRUE(copy.Serialize(reader));
    reader.Close(image);
    EXPECT_EQ(copy.GetMoney(), 1234);
    EXPECT_EQ(copy.Vars().GetVar("gtime"), 7.5f);
}

// ---- inventory -------------------------------------------------------------

TEST_F(PartyTest, AddItemStacksEqualItemsAndStoresCopies) {
    CParty party;
    party.Create();
    CItem* potion = Make(party, "potion");
    potion->SetCount(4);
    // With the first flag false just one piece is added, whatever the count of the given item. The
    // calls below make the entry 1, then 1 + 1 = 2, and with the whole count of 4 then 6.
    CItem* entry = party.AddItem(potion, false, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, potion);  // the given item itself is never stored
    EXPECT_EQ(entry->GetCount(), 1);
    EXPECT_EQ(party.AddItem(potion, false, true), entry);
    EXPECT_EQ(entry->GetCount(), 2);
    EXPECT_EQ(party.AddItem(potion, true, true), entry);
    EXPECT_EQ(entry->GetCount(), 6);
    EXPECT_EQ(party.Inventory().size(), 1u);
    // Without stacking an equal item gets an entry of its own.
    EXPECT_NE(party.AddItem(potion, true, false), entry);
    EXPECT_EQ(party.Inventory().size(), 2u);
    EXPECT_EQ(party.AddItem(nullptr, true, true), nullptr);
}

TEST_F(PartyTest, RemoveItemTakesOneOrAll) {
    CParty party;
    party.Create();
    CItem* potion = Make(party, "potion");
    potion->SetCount(3);
    CItem* entry = party.AddItem(potion, true, true);
    // The entry comes back as long as pieces remain, here 2 of 3. A null result means that the
    // entry is gone, so a caller must go on with the result and not with its old pointer.
    EXPECT_EQ(party.RemoveItem(entry, false), entry);
    EXPECT_EQ(entry->GetCount(), 2);
    EXPECT_EQ(party.RemoveItem(entry, true), nullptr);
    EXPECT_TRUE(party.Inventory().empty());
    // The inventory stored a copy, so the potion made by the test is no entry, and removing it
    // finds nothing.
    EXPECT_EQ(party.RemoveItem(potion, true), nullptr);
}

TEST_F(PartyTest, HeldItemsCoverAnOfferOfEqualItemsUpToTheirCounts) {
    CParty held;
    held.Create();
    CItem* potion = Make(held, "potion");
    potion->SetCount(3);
    held.AddItem(potion, true, true);
    held.AddItem(Make(held, "sword.iron"), false, false);
    struct Case {
        const char* item;
        int32_t count;
        int entries;  // separate entries of the offer, each of count
        bool covered;
    };
    // The party holds 3 potions and 1 iron sword. Two entries of 2 potions would each be covered
    // alone, but together they ask for 4, so held counts have to be used up across the entries. An
    // offer without entries is covered.
    for (const Case c : {Case{"potion", 3, 1, true}, Case{"potion", 4, 1, false}, Case{"potion", 2, 2, false},
                         Case{"sword.iron", 1, 1, true}, Case{"sword.iron", 1, 2, false},
                         Case{"amulet", 1, 1, false}, Case{"potion", 1, 0, true}}) {
        CParty offered;
        offered.Create();
        for (int i = 0; i < c.entries; ++i) {
            CItem* item = Make(offered, c.item);
            item->SetCount(c.count);
            // The whole count goes in, but without stacking; otherwise two entries of 2 would
            // merge into one of 4 and the case would test something else.
            offered.AddItem(item, true, false);
        }
        EXPECT_EQ(held.HoldsItems(offered), c.covered) << c.item << " " << c.count << " x" << c.entries;
    }
}

TEST_F(PartyTest, AnItemRecordCarriesExactlyOneItem) {
    CParty source;
    source.Create();
    CItem* potion = Make(source, "potion");
    potion->SetCount(5);
    const std::vector<uint8_t> record = CParty::WriteItemRecord(*potion);
    CParty into;
    into.Create();
    ASSERT_TRUE(CParty::ReadItemRecord(record, into));
    ASSERT_TRUE(CParty::ReadItemRecord(record, into));
    // The second read stacks onto the first: 5 + 5 makes one entry of 10.
    ASSERT_EQ(into.Inventory().size(), 1u);
    EXPECT_EQ(into.Inventory()[0]->GetCount(), 10);

    // A cut record, stray bytes, nothing, and a party of two items are no item
    // record; the party they were read into stays as it was.
    CParty two;
    two.Create();
    two.AddItem(potion, true, false);
    two.AddItem(Make(two, "amulet"), false, false);
    CMemoryStream twoItems;
    two.Write(twoItems, false);
    // The first element is built from two iterators and lacks the last byte of the record, the
    // second holds three literal bytes and the third is empty.
    const std::vector<std::vector<uint8_t>> refused = {
        {record.begin(), record.end() - 1}, {1, 2, 3}, {}, Bytes(twoItems)};
    for (const std::vector<uint8_t>& bytes : refused) EXPECT_FALSE(CParty::ReadItemRecord(bytes, into)) << bytes.size();
    ASSERT_EQ(into.Inventory().size(), 1u);
    EXPECT_EQ(into.Inventory()[0]->GetCount(), 10);
}

TEST_F(PartyTest, RemoveQuestItemsLeavesOtherItems) {
    CParty party;
    party.Create();
    party.AddItem(Make(party, "amulet"), false, false);
    party.AddItem(Make(party, "potion"), false, false);
    party.AddItem(Make(party, "amulet"), false, false);
    // The amulets are the quest items here. They stand on both sides of the potion, so the removal
    // has to deal with the first and the last entry.
    party.RemoveQuestItems();
    ASSERT_EQ(party.Inventory().size(), 1u);
    EXPECT_EQ(party.Inventory()[0]->GetClassId(), kItemQuickClassId);
}

// ---- members ---------------------------------------------------------------

TEST_F(PartyTest, AddMemberBuildsTheHeroFromItsPrototype) {
    CParty party;
    CPartyMember* hero = party.AddMember("Hero", "Human Hero", "");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(party.HasManagers());
    EXPECT_EQ(hero->unitId, MakeNameId("Hero"));
    EXPECT_EQ(hero->modelName, "wayfarer");
    EXPECT_EQ(hero->scale, (std::array<float, 3>{1.1f, 0.9f, 1.25f}));
    EXPECT_EQ(hero->basePrototype, "Human Hero");
    ASSERT_EQ(hero->armor.size(), 1u);
    EXPECT_EQ(hero->armor[0]->GetClassId(), kItemArmorClassId);
    ASSERT_EQ(hero->weapons.size(), 1u);  // the second weapon is "NONE"
    ASSERT_EQ(hero->spells.size(), 1u);
    EXPECT_EQ(hero->spells[0]->GetRefCount(), 1);
    // The items made to be copied went back: only the copies stay.
    EXPECT_EQ(party.GetItemManager()->GetInstanceCount(), 3);
    EXPECT_EQ(hero->unitMode, 2);
    EXPECT_EQ(hero->behaviourMode, 1);
    EXPECT_EQ(hero->leaderId, -1);

    // An empty name gives the id -1 instead of one made from the name. The prototype spells its
    // missing weapons "None" and "nONe", so the word counts in any case of letters.
    CPartyMember* bare = party.AddMember("", "Bare", "");
    EXPECT_EQ(bare->unitId, -1);
    EXPECT_TRUE(bare->weapons.empty());
    EXPECT_EQ(CPartyMember().scale, (std::array<float, 3>{0.8f, 0.2f, 1.0f}));
}

TEST_F(PartyTest, AMissingPrototypeEndsTheProgram) {
    // While the trap stands, a fatal error throws ProcessEnded and its message is kept in `boxes`,
    // so the test can go on and read it.
    testing_support::FatalTrap trap;
    CParty party;
    EXPECT_THROW(party.AddMember("Hero", "Nobody", ""), testing_support::ProcessEnded);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Can't find prototype \"Nobody\".\n");
}

TEST_F(PartyTest, FindAndRemoveMembers) {
    CParty party;
    party.AddMember("A", "Bare", "");
    party.AddMember("B", "Human Hero", "");
    party.AddMember("C", "Bare", "");
    EXPECT_EQ(party.FindMember(MakeNameId("B"))->name, "B");
    EXPECT_EQ(party.FindMember(5), nullptr);
    EXPECT_EQ(party.RemoveMember(5), 0);
    EXPECT_EQ(party.RemoveMember(MakeNameId("B")), 1);
    ASSERT_EQ(party.Members().size(), 2u);
    EXPECT_EQ(party.Members()[1].name, "C");
    // B's items went with it.
    EXPECT_EQ(party.GetItemManager()->GetInstanceCount(), 0);
}

TEST_F(PartyTest, StartingKitReplacesSpellsAndWeaponsAndPays) {
    CParty party;
    CPartyMember* hero = party.AddMember("Hero", "Human Hero", "");
    const float experience = hero->stats.totalExperience;
    // The kit comes from the hero record "Human Hero". It puts "Bolt" in place of "Spark" and the
    // bow in place of the sword, adds a quick item, 40 money and 100 experience, and leaves the
    // armour alone.
    ASSERT_EQ(party.ApplyStartingKit(*hero), 1);
    ASSERT_EQ(hero->spells.size(), 1u);
    EXPECT_EQ(hero->spells[0]->GetSpell()->GetPrototype()->name, "Bolt");
    ASSERT_EQ(hero->weapons.size(), 1u);
    EXPECT_EQ(hero->weapons[0]->GetPrototype()->name, "bow");
    ASSERT_EQ(hero->quickItems.size(), 1u);
    EXPECT_EQ(hero->armor.size(), 1u);
    EXPECT_EQ(party.GetMoney(), 40);
    EXPECT_FLOAT_EQ(hero->stats.totalExperience, experience + 100.0f);

    // Fetched now because `hero` points into the member storage and must not be used after the
    // next AddMember. The item itself stays where it is.
    CItem* bow = hero->weapons[0];
    CPartyMember* bare = party.AddMember("Bare", "Bare", "");  // moves the members
    bare->AddWeapon(bow);
    EXPECT_EQ(party.ApplyStartingKit(*bare), 0);
    // There is no hero record named "Bare", so the call returns 0 and pays nothing, yet the
    // weapons are emptied all the same. A caller can't take 0 to mean that the member is
    // unchanged.
    EXPECT_TRUE(bare->weapons.empty());
    EXPECT_EQ(party.GetMoney(), 40);
}

TEST_F(PartyTest, MemberEquipmentCopiesRemovalAndEncumbrance) {
    CParty party;
    CPartyMember* hero = party.AddMember("Hero", "Human Hero", "");
    const float weights = hero->armor[0]->GetWeight() + hero->weapons[0]->GetWeight() + hero->spells[0]->GetWeight();
    // Makes sure that the comparison below isn't merely 0 with 0.
    EXPECT_GT(weights, 0.0f);
    hero->weapons[0]->SetCount(5);  // an entry counts once whatever its count
    EXPECT_FLOAT_EQ(hero->GetEncumbrance(), weights);
    CParty other;
    CPartyMember* copy = other.AddMember("Copy", "Bare", "");
    // The second argument is the party whose managers make the copies, so it must be the one that
    // the receiving member belongs to.
    copy->CopyEquipment(*hero, other);
    ASSERT_EQ(copy->weapons.size(), 1u);
    EXPECT_EQ(copy->weapons[0]->GetCount(), 5);
    EXPECT_EQ(copy->weapons[0]->GetManager(), other.GetItemManager());
    EXPECT_EQ(copy->armor.size(), 1u);
    EXPECT_EQ(copy->spells.size(), 1u);
    copy->RemoveWeapon(hero->weapons[0]);  // not in its list
    EXPECT_EQ(copy->weapons.size(), 1u);
    copy->RemoveWeapon(copy->weapons[0]);
    EXPECT_TRUE(copy->weapons.empty());
    EXPECT_FLOAT_EQ(CPartyMember().GetEncumbrance(), 0.0f);
}

// ---- zones -----------------------------------------------------------------

TEST_F(PartyTest, MarkRegionZonesMarksUnknownGameZonesOfTheRegion) {
    CZoneList zones;
    // Only Fen and Reeds are game zones of Marsh. Brief1 lies in the region but is of another
    // kind, and Far is a game zone of another region.
    zones.ParseText(
        "#ostel Marsh\na\nb\nc\nd\ne\n"
        "#zone Fen Marsh game\n#zone Brief1 Marsh brief\n#zone Reeds Marsh game\n#zone Far Other game\n");
    CParty party;
    party.Create();
    party.Vars().SetVar("z.Reeds", 2.0f);
    party.SetZoneName("Fen");  // a zone, not a region: nothing changes
    party.MarkRegionZones(zones);
    EXPECT_EQ(party.Vars().GetCount(), 1);
    // The region is written "Marsh" in the list, so it is found whatever the case of its letters.
    party.SetZoneName("marsh");
    party.MarkRegionZones(zones);
    EXPECT_EQ(party.Vars().GetVar("z.Fen"), 1.0f);
    // A zone that already has a value keeps it: Reeds stays at 2 and isn't set back to 1.
    EXPECT_EQ(party.Vars().GetVar("z.Reeds"), 2.0f);
    EXPECT_EQ(party.Vars().GetVar("z.Brief1"), 0.0f);
    EXPECT_EQ(party.Vars().GetVar("z.Far"), 0.0f);
}

} // namespace
} // namespace party_testing
