// The unit class: replication to clients, the saved form, equipment, speeds
// and the small queries.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_stream.h"
#include "unit_fixtures.h"

namespace unit_testing {
namespace {

using world_test::Bytes;
using world_test::StreamOf;

// A server unit and its client copy, both flushed as the two sides make them.
struct Replicas {
    Replicas() {
        original = server.MakeUnit();
        copy = client.MakeUnit();
        original->FlushState();
        copy->FlushState();
    }
    // Runs before the members are destroyed, so both units are released while their worlds still
    // exist.
    ~Replicas() {
        original->Release();
        copy->Release();
    }
    // A copied Replicas would hold the same two pointers and release each unit twice.
    Replicas(const Replicas&) = delete;
    Replicas& operator=(const Replicas&) = delete;

    // The server's frame output applied to the client copy.
    int Send() {
        // The delta holds what changed since the last flush. A test that writes to a unit's data
        // directly must call MarkChanged before Send, or the change is left out.
        original->FlushStateDelta();
        CMemoryStream frame = StreamOf(Bytes(original->GetStateSet().GetOutputB()));
        // The answer is ReadState's own: 1 when the block was applied, 0 when it was refused.
        return copy->ReadState(1, frame);
    }

    UnitWorld server;
    UnitWorld client{false};
    CUnit* original = nullptr;
    CUnit* copy = nullptr;
};

class UnitClassTest : public UnitTest {};

TEST_F(UnitClassTest, CreateResetsTheFields) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit(CUnit::kMonster);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetClassId(), 80);
    EXPECT_EQ(unit->GetAspectCount(), 14);
    EXPECT_EQ(unit->GetMoveMode(), CUnit::kWalk);
    // -1 stands for no weapon in hand.
    EXPECT_EQ(unit->GetCurrentWeaponSlot(), -1);
    EXPECT_EQ(unit->GetBehaviourMode(), 1);
    EXPECT_EQ(unit->GetEnemyFilter(), -1);
    EXPECT_EQ(unit->GetRadius(), 0.75f);
    EXPECT_EQ(unit->GetAnimationCodeA(), 255);
    EXPECT_EQ(unit->GetSoundPrototypeIndex(), -1);
    EXPECT_NE(unit->GetUnitSpecific(), nullptr);
    // The side part must point back at its unit from the moment the unit is created.
    EXPECT_EQ(unit->GetUnitSpecific()->GetUnitOwner(), unit);
    unit->Release();
}

TEST_F(UnitClassTest, StancesAndFlagsReadBackAsSignedFields) {
    Replicas r;
    // Three bits hold stance A, and they are read back signed: 5 is binary 101, which gives 5 - 8
    // = -3. The 2 set for stance B has no sign bit and comes back unchanged.
    r.original->SetStanceA(5);
    r.original->SetStanceB(2);
    r.original->SetDead(true);
    ASSERT_EQ(r.Send(), 1);
    EXPECT_EQ(r.copy->GetStanceA(), -3);
    EXPECT_EQ(r.copy->GetStanceB(), 2);
    EXPECT_TRUE(r.copy->IsDead());
    EXPECT_EQ(r.copy->GetSecondUnitFlag(), 0);
}

TEST_F(UnitClassTest, AspectsCarryNameModesAnimationAndPlayer) {
    FakePlayer player(7);
    Replicas r;
    // The client side looks players up in its own world, so without this line the copy could not
    // arrive at the same player.
    r.client.world.player = &player;
    r.original->SetName("Aldo");
    r.original->SetMoveModes(CUnit::kRun, CUnit::kCrawl);
    r.original->SetAnimationStep(4, 9, 1234, 1);
    r.original->SetEnemyMask(0x6);
    r.original->SetEnemyFilter(0x4);
    r.original->SetPlayerNumber(3);
    r.original->SetPlayer(&player);
    r.original->SetBehaviourMode(2);
    r.original->AIBlock()[19] = 0xAB;
    // AIBlock gives direct access to the bytes and no setter notes the write, so the aspect has to
    // be marked by hand.
    r.original->MarkChanged(CUnit::kAIBlockAspect);
    ASSERT_EQ(r.Send(), 1);
    EXPECT_EQ(r.copy->GetUnitName(), "Aldo");
    EXPECT_EQ(r.copy->GetMoveMode(), CUnit::kRun);
    EXPECT_EQ(r.copy->GetOrderedMoveMode(), CUnit::kCrawl);
    EXPECT_EQ(r.copy->GetAnimationCodeB(), 9);
    EXPECT_EQ(r.copy->GetAnimationStart(), 1234);
    // The copy gets the combined value, 0x6 & 0x4 = 0x4, and not the two masks separately.
    EXPECT_EQ(r.copy->GetEnemyMask(), 0x4) << "filter AND mask";
    EXPECT_EQ(r.copy->GetPlayerNumber(), 3);
    EXPECT_EQ(r.copy->GetPlayer(), &player);
    EXPECT_EQ(r.copy->GetBehaviourMode(), 2);
    EXPECT_EQ(r.copy->AIBlock()[19], 0xAB);
    // Both the server unit and the client copy are entered with the same fake player.
    EXPECT_EQ(player.units.size(), 2u);
}

TEST_F(UnitClassTest, HiddenHelmetIsSentAsNoItemButSaved) {
    Replicas r;
    CItemArmor* helmet = r.server.MakeArmour(0);
    // The boots are the control: they stay visible, so their code must arrive while the helmet's
    // place holds -1.
    CItemArmor* boots = r.server.MakeArmour(4);
    r.original->EquipArmor(helmet);
    r.original->EquipArmor(boots);
    r.original->SetHelmetVisible(false);
    ASSERT_EQ(r.Send(), 1);
    const FakeUnitPart& part = UnitWorld::Part(*r.copy);
    ASSERT_EQ(part.armourIds.size(), 7u);
    EXPECT_EQ(part.armourIds[0], -1);
    EXPECT_EQ(part.armourIds[4], static_cast<int32_t>(boots->GetItemCode()));
    EXPECT_EQ(r.original->GetArmor(0), helmet) << "still worn";

    CMemoryStream saved;
    r.original->Write(saved);
    const std::vector<uint8_t> bytes = Bytes(saved);
    // The saved form refers to an item by its key, so finding these four bytes in the output shows
    // that the hidden helmet was written.
    int32_t key = helmet->GetKey();
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&key),
                          reinterpret_cast<uint8_t*>(&key) + 4),
              bytes.end());
}

TEST_F(UnitClassTest, HitPointLossShowsOnTheClient) {
    Replicas r;
    r.original->GetStatsSummary().parts[1].maxHitPoints = 100;
    r.original->GetStatsSummary().parts[1].hitPoints = 100;
    r.original->MarkChanged(CUnit::kStatsAspect);
    // The first send gives the copy a starting value of 100, against which the next one can show a
    // loss.
    ASSERT_EQ(r.Send(), 1);
    r.original->GetStatsSummary().parts[1].hitPoints = 40;
    r.original->MarkChanged(CUnit::kStatsAspect);
    ASSERT_EQ(r.Send(), 1);
    const FakeUnitPart& part = UnitWorld::Part(*r.copy);
    // One entry for each send. The second names part 1 and gives the loss as a fraction of the
    // maximum: (100 - 40) / 100 = 0.6.
    ASSERT_EQ(part.hits.size(), 2u);
    EXPECT_EQ(part.hits[1].first, 1);
    EXPECT_FLOAT_EQ(part.hits[1].second, 0.6f);
}

TEST_F(UnitClassTest, ShortOrImpossibleBlocksChangeNothing) {
    Replicas r;
    r.original->SetName("Bera");
    r.original->SetMoveModes(CUnit::kRun, CUnit::kRun);
    r.original->SetPlayerNumber(4);
    r.original->FlushStateDelta();
    const std::vector<uint8_t> block = Bytes(r.original->GetStateSet().GetOutputB());
    // The same copy takes all the cut blocks, so a field applied by one of them would still show
    // at the next check of the name.
    for (size_t cut = 2; cut < block.size(); ++cut) {
        CMemoryStream shortBlock = StreamOf(std::vector<uint8_t>(block.begin(), block.begin() + cut));
        EXPECT_EQ(r.copy->ReadState(1, shortBlock), 0) << cut;
        EXPECT_EQ(r.copy->GetUnitName(), "");
    }
}

// ---------------------------------------------------------------- saved form

class UnitSaveTest : public UnitTest {
protected:
    // A unit with something in every slot, a backpack and a prototype.
    CUnit* MakeEquipped(UnitWorld& w) {
        // The values chosen here, such as slot 2, two backpack items and the names Cora, Guard and
        // Wolf, are counted on by the offset arithmetic in the tests below. Change them together.
        CUnit* unit = w.MakeUnit();
        unit->SetTag(0);
        // This sets the sound prototype and leaves the tag alone: the unit keeps prototype 0,
        // Guard, while its sound prototype becomes 1, Wolf. The two differing names let the tests
        // tell the saved fields apart.
        unit->SetPrototypeByName("Wolf");
        unit->SetName("Cora");
        unit->SetBehaviourMode(3);
        for (int i = 0; i < 4; ++i) unit->AddWeapon(w.MakeItem(kItemTypeWeapon));
        for (int i = 0; i < 4; ++i) unit->AddQuickItem(w.MakeItem(kItemTypeQuick));
        // Spells are carried as items, so quick items can stand in the eight spell slots.
        for (int i = 0; i < 8; ++i) unit->AddSpell(w.MakeItem(kItemTypeQuick));
        for (uint32_t kind = 0; kind < 7; ++kind) unit->EquipArmor(w.MakeArmour(kind));
        unit->AddToBackpack(w.MakeItem(kItemTypeLoot));
        unit->AddToBackpack(w.MakeItem(kItemTypeLoot));
        unit->SetCurrentWeaponSlot(2);
        unit->SetStanceA(3);
        return unit;
    }
    static std::vector<uint8_t> Saved(CUnit& unit) {
        CMemoryStream s;
        unit.Write(s);
        return Bytes(s);
    }
    // The saved form as an older version wrote it: without the base scale
    // (before 79) and without the trailing fields that version lacks.
    static std::vector<uint8_t> OldForm(CUnit& unit, int32_t version) {
        CMemoryStream head;
        // The qualified call writes just the base class part, and its length tells where that part
        // ends in the full form.
        unit.CMapObject::Write(head);
        const std::vector<uint8_t> full = Saved(unit);
        const size_t baseScaleEnd = static_cast<size_t>(head.GetSize());
        std::vector<uint8_t> old = full;
        // The base scale is the last thing in the base part, three floats or 12 bytes, so it is
        // cut out just before the end of that part.
        if (version < 79)
            old.erase(old.begin() + static_cast<std::ptrdiff_t>(baseScaleEnd - 12),
                      old.begin() + static_cast<std::ptrdiff_t>(baseScaleEnd));
        const CUnitPrototype* prototype = unit.GetPrototype();
        const CUnitPrototype* sound = unit.GetSoundPrototype();
        // The form ends with behaviour mode, prototype name and sound name, in that order, so an
        // older form is made by dropping bytes from the end. Each name takes one byte more than
        // its length. For version 72 that is 5 for Wolf, 6 for Guard and 4 for the mode, 15 in
        // all; for version 100 just the 5.
        size_t tail = 0;
        if (version < 106) tail += sound->name.size() + 1;
        if (version < 77) tail += prototype->name.size() + 1;
        if (version < 73) tail += 4;
        old.resize(old.size() - tail);
        return old;
    }
    static bool ReadAs(CUnit& unit, const std::vector<uint8_t>& bytes, int32_t version) {
        CMemoryStream s = StreamOf(bytes);
        // The version must be set before Read, since the reader decides by it which fields to
        // expect.
        s.SetVersion(version);
        unit.Read(s);
        return s.IsGood();
    }
};

TEST_F(UnitSaveTest, RoundTripOfAFullyEquippedUnitIsByteIdentical) {
    UnitWorld w;
    FakePlayer player(7);
    // The saved form can only refer to the player, so the world must be able to supply it again
    // when the copy is read.
    w.world.player = &player;
    CUnit* unit = MakeEquipped(w);
    unit->SetPlayer(&player);
    const std::vector<uint8_t> first = Saved(*unit);
    CUnit* copy = w.MakeUnit();
    ASSERT_TRUE(ReadAs(*copy, first, 116));
    EXPECT_EQ(Saved(*copy), first);
    EXPECT_EQ(copy->GetPlayer(), &player);
    // Unit and copy live in one world, so the saved keys lead back to the very same item objects.
    EXPECT_EQ(copy->GetWeapon(3), unit->GetWeapon(3));
    EXPECT_EQ(copy->GetBackpack().size(), 2u);
    // The side part saves a word of its own inside the record, and it has to survive too.
    EXPECT_EQ(UnitWorld::Part(*copy).savedWord, 0x5A5A);
    unit->Release();
    copy->Release();
}

TEST_F(UnitSaveTest, OlderVersionsLackBehaviourModeAndNames) {
    UnitWorld w;
    CUnit* unit = MakeEquipped(w);
    // What each version should leave behind. Version 72 has no mode and no names, so mode 1 and
    // tag 1 stay. Version 76 adds the mode, 3. Version 100 adds the prototype name, which gives
    // tag 0 and also serves for the sound. Version 106 has its own sound name and gives 1.
    struct Case {
        int32_t version;
        int32_t behaviourMode;
        uint32_t prototype;
        int32_t sound;
    };
    // The reader starts as a fresh unit: tag 1, no sound prototype.
    for (const Case& c : {Case{72, 1, 1, -1}, Case{76, 3, 1, -1}, Case{100, 3, 0, 0}, Case{106, 3, 0, 1}}) {
        CUnit* copy = w.MakeUnit();
        copy->SetTag(1);
        ASSERT_TRUE(ReadAs(*copy, OldForm(*unit, c.version), c.version)) << c.version;
        EXPECT_EQ(copy->GetBehaviourMode(), c.behaviourMode) << c.version;
        EXPECT_EQ(copy->GetTag(), c.prototype) << c.version;
        EXPECT_EQ(copy->GetSoundPrototypeIndex(), c.sound) << c.version;
        copy->Release();
    }
    unit->Release();
}

TEST_F(UnitSaveTest, BadCountsAndSlotsRefuseTheWholeRecord) {
    UnitWorld w;
    CUnit* unit = MakeEquipped(w);
    const std::vector<uint8_t> good = Saved(*unit);
    // Offsets from the end: the two names, behaviour mode, body radius, the
    // two backpack keys, then the backpack count.
    const size_t names = std::string("Guard").size() + 1 + std::string("Wolf").size() + 1;
    // With 6 bytes for Guard and 5 for Wolf, the count lies 11 + 4 + 4 + 8 + 4 = 31 bytes before
    // the end.
    const size_t countAt = good.size() - names - 4 - 4 - 8 - 4;
    CMemoryStream head;
    unit->CMapObject::Write(head);
    // Counted forwards from the end of the base part. The term for the name includes one byte
    // after its four letters.
    const size_t weaponAt = static_cast<size_t>(head.GetSize()) + 4 + std::string("Cora").size() + 1 + 12 + 2 + 4 + 16;
    int32_t stored = 0;
    std::memcpy(&stored, good.data() + weaponAt, 4);
    // Proves that the offset is right before it is used: slot 2 was put in hand. The backpack
    // count, also 2, is checked the same way. If the layout changes, the test stops here instead
    // of damaging some other field.
    ASSERT_EQ(stored, 2);
    std::memcpy(&stored, good.data() + countAt, 4);
    ASSERT_EQ(stored, 2);

    struct Case {
        size_t at;
        int32_t value;
    };
    // A huge and a negative count, then a slot past the four weapons and one below -1, which is
    // the lowest valid value because it means no weapon.
    for (const Case& c : {Case{countAt, 0x7FFFFFFF}, Case{countAt, -1}, Case{weaponAt, 9}, Case{weaponAt, -2}}) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        CUnit* copy = w.MakeUnit();
        copy->SetName("Untouched");
        EXPECT_FALSE(ReadAs(*copy, bad, 116)) << c.at << " " << c.value;
        // Name and weapons come before the backpack count in the record, so the reader must check
        // everything before it changes the unit.
        EXPECT_EQ(copy->GetUnitName(), "Untouched");
        EXPECT_EQ(copy->GetWeapon(0), nullptr);
        EXPECT_TRUE(copy->GetBackpack().empty());
        copy->Release();
    }
    // Steps of 7 keep the number of reads small while still cutting inside fields as well as
    // between them.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        CUnit* copy = w.MakeUnit();
        EXPECT_FALSE(ReadAs(*copy, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), 116));
        EXPECT_EQ(copy->GetWeapon(0), nullptr);
        copy->Release();
    }
    unit->Release();
}

// ---------------------------------------------------------------- equipment

TEST_F(UnitClassTest, AddWeaponAnswers) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    CItem* items[5];
    for (CItem*& item : items) item = w.MakeItem(kItemTypeWeapon);
    // Null answers 0, the same as a weapon placed in slot 0, so the answer alone does not show
    // that something was added. The next line gets 0 as well, because the slot was still free.
    EXPECT_EQ(unit->AddWeapon(nullptr), 0);
    EXPECT_EQ(unit->AddWeapon(items[0]), 0);
    EXPECT_EQ(unit->AddWeapon(items[1]), 1);
    EXPECT_EQ(unit->AddWeapon(items[2]), 2);
    EXPECT_EQ(unit->AddWeapon(items[2]), 1) << "already in slot 2";
    // Adding an item the unit already holds must not take a second reference.
    EXPECT_EQ(items[2]->GetRefCount(), 1);
    EXPECT_EQ(unit->AddWeapon(items[3]), 3);
    // All four slots are taken, and -1 is the answer for a full unit.
    EXPECT_EQ(unit->AddWeapon(items[4]), -1);
    unit->RemoveWeapon(1);
    // The unit held the last reference, so removing the weapon drops the count to 0.
    EXPECT_EQ(items[1]->GetRefCount(), 0);
    EXPECT_EQ(unit->AddWeapon(items[3]), 1) << "the scan stops at the first empty slot";
    unit->Release();
}

TEST_F(UnitClassTest, ArmourNeedsDurability) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    // Null is returned both for a refused piece and for one put on an empty slot, so GetArmor is
    // needed to tell the two apart. The limit lies between 0.4, refused here, and 0.6, accepted
    // below.
    EXPECT_EQ(unit->EquipArmor(w.MakeArmour(2, 0.4f)), nullptr);
    EXPECT_EQ(unit->GetArmor(2), nullptr);
    CItemArmor* worn = w.MakeArmour(2, 0.6f);
    EXPECT_EQ(unit->EquipArmor(worn), nullptr);
    EXPECT_EQ(unit->GetArmor(2), worn);
    CItemArmor* better = w.MakeArmour(2);
    EXPECT_EQ(unit->EquipArmor(better), worn) << "the piece it replaced";
    // The replaced piece comes back with its reference, and the caller has to release it.
    worn->Release();
    // Two pieces were put on; the refused one was not reported to the side part.
    EXPECT_EQ(UnitWorld::Part(*unit).equipped.size(), 2u);
    CItem* removed = unit->RemoveArmor(2);
    EXPECT_EQ(removed, better);
    removed->Release();
    EXPECT_EQ(UnitWorld::Part(*unit).unequipped, (std::vector<int32_t>{2}));
    unit->Release();
}

TEST_F(UnitClassTest, BrokenWeaponsLeaveAndTheRestMoveDown) {
    UnitWorld w;
    FakePlayer player(7);
    CUnit* unit = w.MakeUnit();
    unit->SetPlayer(&player);
    CItem* weapons[4];
    for (CItem*& item : weapons) {
        item = w.MakeItem(kItemTypeWeapon);
        unit->AddWeapon(item);
    }
    // Breaks a weapon in the middle, so that two others have to move down to close the gap.
    weapons[1]->SetDurability(0.3f);
    unit->DropBrokenItems();
    EXPECT_EQ(unit->GetWeapon(0), weapons[0]);
    EXPECT_EQ(unit->GetWeapon(1), weapons[2]);
    EXPECT_EQ(unit->GetWeapon(2), weapons[3]);
    EXPECT_EQ(unit->GetWeapon(3), nullptr);
    // The report gives the slot the weapon had before the rest moved: 1.
    EXPECT_EQ(player.broken, (std::vector<std::pair<int32_t, int32_t>>{{unit->GetKey(), 1}}));
    ASSERT_EQ(player.received.size(), 1u);
    EXPECT_EQ(player.received[0], weapons[1]);
    // The unit's reference passed to the player. A count of 2 would mean that the unit had kept
    // its own.
    EXPECT_EQ(weapons[1]->GetRefCount(), 1) << "only the player holds it";
    EXPECT_EQ(UnitWorld::Part(*unit).selected, (std::vector<int32_t>{-1}));
    unit->Release();
}

TEST_F(UnitClassTest, ThievesTakeFromTheBackpackFirst) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    CItem* potion = w.MakeItem(kItemTypeQuick);
    CItem* first = w.MakeItem(kItemTypeLoot);
    CItem* second = w.MakeItem(kItemTypeLoot);
    unit->AddQuickItem(potion);
    unit->AddToBackpack(first);
    unit->AddToBackpack(second);
    // Despite its name, the call looks in the backpack first and takes the item at the front; the
    // potion in the quick slot is left for later.
    CItem* taken = unit->TakeQuickItem();
    EXPECT_EQ(taken, first);
    taken->Release();
    EXPECT_EQ(unit->GetBackpack(), (std::vector<CItem*>{second}));
    // Empties the backpack, so the next call has to fall back on the quick slots.
    EXPECT_EQ(unit->RemoveFromBackpack(0), 0);
    taken = unit->TakeQuickItem();
    EXPECT_EQ(taken, potion);
    // A taken item comes with its reference, so the taker releases it.
    taken->Release();
    EXPECT_TRUE(unit->HasFreeQuickSlot());
    EXPECT_EQ(unit->TakeQuickItem(), nullptr);
    unit->Release();
}

TEST_F(UnitClassTest, CarriedWeightLeavesTheBackpackOut) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    unit->AddWeapon(w.MakeItem(kItemTypeWeapon));
    unit->EquipArmor(w.MakeArmour(1));
    unit->AddToBackpack(w.MakeItem(kItemTypeLoot));
    // Weapon and armour make up the 2.0; the loot in the backpack adds nothing.
    EXPECT_EQ(unit->GetCarriedWeight(), 2.0f);
    std::vector<CItem*> all;
    unit->CollectItems(all);
    // Collecting does include the backpack, unlike the weight: one weapon, one armour piece and
    // one loot item.
    EXPECT_EQ(all.size(), 3u);
    unit->Release();
}

// ---------------------------------------------------------------- speeds and queries

TEST_F(UnitClassTest, SpeedsByMovementMode) {
    UnitWorld w;
    CUnit* unit = w.MakeUnit();
    CUnitStats stats;
    stats.moveSpeed = 10.0f;
    stats.runSpeedFactor = 2.0f;
    stats.walkSpeedFactor = 1.0f;
    unit->GetStatsSummary().Fill(stats);
    // The summary keeps each factor in one byte, in steps of 2 / 255. A factor of 2.0 becomes 255
    // and comes back exactly.
    const float run = 255.0f * 2.0f / 255.0f;
    // A factor of 1.0 falls on 127.5 and is stored as 128, so it comes back as about 1.0039.
    // Expecting plain 1.0 here would fail.
    const float walk = 128.0f * 2.0f / 255.0f;
    float move = 0.0f;
    float turn = 0.0f;
    unit->SetMoveModes(CUnit::kWalk, CUnit::kWalk);
    unit->GetMoveSpeeds(move, turn);
    EXPECT_FLOAT_EQ(move, 10.0f * walk);
    // Turning uses the run factor even while walking: 10 * 2 * 100 = 2000, the same as in run mode
    // below.
    EXPECT_FLOAT_EQ(turn, 10.0f * run * 100.0f);
    unit->SetMoveModes(CUnit::kRun, CUnit::kWalk);
    unit->GetMoveSpeeds(move, turn);
    EXPECT_FLOAT_EQ(move, 10.0f * run);
    EXPECT_FLOAT_EQ(turn, 10.0f * run * 100.0f);
    // The unit now runs but is ordered to walk. GetModeSpeed follows the ordered mode and gives
    // about 10.04, while GetSpeed follows the current one and gives 20.
    EXPECT_FLOAT_EQ(unit->GetModeSpeed(), 10.0f * walk);
    EXPECT_FLOAT_EQ(unit->GetSpeed(), 10.0f * run);
    unit->Release();
}

TEST_F(UnitClassTest, RangeLimit) {
    UnitWorld w;
    FakePlayer player;
    CUnit* unit = w.MakeUnit();
    EXPECT_EQ(unit->GetRangeLimit(20.0f), 70.0f);
    unit->SetPlayer(&player);
    // A player lifts the limit far beyond the 70 that the same unit had without one.
    EXPECT_EQ(unit->GetRangeLimit(20.0f), 1000000.0f);
    unit->SetFlags(unit->GetFlags() | CUnit::kRangeLimit);
    // The flag wins over the player and brings the limit down again.
    EXPECT_EQ(unit->GetRangeLimit(20.0f), 40.0f);
    // The limit does not simply double the argument: 20 gives 40, but 4 gives 22.
    EXPECT_EQ(unit->GetRangeLimit(4.0f), 22.0f);
    unit->Release();
}

TEST_F(UnitClassTest, EnemiesNeedBothMasks) {
    UnitWorld w;
    CUnit* a = w.MakeUnit();
    CUnit* b = w.MakeUnit();
    // 33 modulo 32 is 1, so this unit is judged by bit 1 of the mask, which is 0x2.
    b->SetPlayerNumber(33);
    a->SetEnemyMask(0x2);
    EXPECT_TRUE(a->IsEnemy(*b)) << "player numbers count modulo 32";
    a->SetEnemyFilter(0x4);
    // The mask still names the side, but 0x2 & 0x4 is 0, so the filter alone is enough to end the
    // enmity.
    EXPECT_FALSE(a->IsEnemy(*b));
    // False clears the given bits instead of setting them, and the change is noted in the unit's
    // flags.
    a->SetEnemies(0x2, false);
    EXPECT_EQ(a->GetEnemyMask(), 0);
    EXPECT_NE(a->GetFlags() & CUnit::kEnemiesChanged, 0u);
    a->Release();
    b->Release();
}

TEST_F(UnitClassTest, LevelOfHeroesComesFromTheSidePart) {
    UnitWorld w;
    CUnit* guard = w.MakeUnit();
    guard->SetTag(0);
    EXPECT_EQ(guard->GetLevel(), 3);
    CUnit* hero = w.MakeUnit(CUnit::kHuman, 1000000005);
    // Set straight in the side part, so the 9 read below cannot have come from a prototype, as the
    // guard's 3 does through its tag.
    UnitWorld::Part(*hero).level = 9;
    EXPECT_EQ(hero->GetLevel(), 9);
    guard->Release();
    hero->Release();
}

} // namespace
} // namespace unit_testing
