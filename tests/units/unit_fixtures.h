/*
 * Builds small worlds in which units can be tested without the game's data. UnitTest fills the
 * global databases before each test and clears them afterwards. BasicUnitWorld swaps in makers for
 * figures and unit parts, initialises a world of the chosen side, and puts the former makers back
 * when it is destroyed. Units made through it carry a FakeUnitPart unless another maker is given,
 * and that part and FakePlayer log the calls they get for the test to read. Since databases and
 * makers are global, the world has to be gone before the databases are cleared.
 */
#pragma once
// Units in a test world: a recording unit side part for either side, a player
// stand-in, a world that answers the unit's player lookups, and items made
// from a small items and units database installed for the length of a test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/ai_parameters.h"
#include "core/client_specific_manager.h"
#include "core/random.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell_database.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_classes.h"
#include "rpg/unit_database.h"
#include "units/unit_player.h"
#include "rpg/unit_rules.h"
#include "units/unit_specific.h"
#include "world/map_object_manager.h"
#include "world/world_fakes.h"

namespace unit_testing {

// A unit side part that records what the unit asks of it.
class FakeUnitPart : public CUnitSpecific {
public:
    // One class serves both sides; the class id passed in is what makes it a server or a client
    // part.
    explicit FakeUnitPart(int32_t classId = kServerClassId) : m_classId(classId) {}
    const char* GetClassName() const override { return "FakeUnitPart"; }
    int32_t GetClassId() const override { return m_classId; }

    // Points into the part itself, so the order is valid only as long as the part lives.
    CUnitPath* GetMoveOrder() override { return &order; }
    int32_t GetLevel() override { return level; }
    void SelectWeapon(int32_t slot) override { selected.push_back(slot); }
    void EquipArmour(int32_t itemId) override { equipped.push_back(itemId); }
    void UnequipArmour(int32_t kind) override { unequipped.push_back(kind); }
    bool HasArmourInSlots3To6() override { return false; }
    bool HasArmourInSlots0To2() override { return false; }
    void GetCombatValues(CCombatValues&) override {}
    // Each call replaces the former list, unlike `equipped`, which grows with each call. A null
    // pointer with a count of 0 gives an empty list.
    void SetArmor(const int32_t* ids, int32_t count) override { armourIds.assign(ids, ids + count); }
    void SetWeapons(const int32_t* ids, int32_t count) override { weaponIds.assign(ids, ids + count); }
    void ShowHit(int32_t part, float amount, int32_t) override { hits.push_back({part, amount}); }
    // Returns the running count, so the first call gives 1 and the result is not zero.
    int UpdateWounds() override { return ++wounds; }
    void NotifyPlayer(int32_t notice) override { notices.push_back(notice); }
    bool TakeStats(const CUnitStats& s) override {
        stats = s;
        tookStats = true;
        return true;
    }
    // Null until TakeStats has been called, so a test can tell stats never given from stats that
    // hold defaults.
    const CUnitStats* GetStats() const override { return tookStats ? &stats : nullptr; }
    void Write(CStream& stream) override { stream.WriteInt32(savedWord); }
    // Loading takes two steps. The word is read into pendingWord, and only CommitPending makes it
    // the saved one, so a failed read leaves savedWord as it was.
    bool ReadPending(CStream& stream) override {
        pendingWord = stream.ReadInt32();
        return stream.IsGood();
    }
    void CommitPending() override { savedWord = pendingWord; }

    CUnitPath order;
    int32_t level = 0;
    std::vector<int32_t> selected, equipped, unequipped, armourIds, weaponIds, notices;
    std::vector<std::pair<int32_t, float>> hits;
    int wounds = 0;
    CUnitStats stats;
    bool tookStats = false;
    // Starts different from pendingWord, so a commit with no read before it shows up as 0.
    int32_t savedWord = 0x5A5A;
    int32_t pendingWord = 0;

private:
    int32_t m_classId;
};

// A player that logs what units report. It holds plain pointers to its units but a reference to
// each object it receives, given back in the destructor.
class FakePlayer : public IUnitPlayer {
public:
    explicit FakePlayer(int32_t playerId = 7) : id(playerId) {}
    int32_t GetUnitPlayerId() const override { return id; }
    void AddUnit(CUnit* unit) override { units.push_back(unit); }
    // Removes each entry equal to the unit, and does nothing if there is none.
    void RemoveUnit(CUnit* unit) override { std::erase(units, unit); }
    std::vector<CUnit*> GetUnits() override { return units; }
    void NotifyWeaponBroken(int32_t unitId, int32_t slot) override { broken.push_back({unitId, slot}); }
    void AddObjects(const std::vector<CGameObject*>& objects) override {
        for (CGameObject* object : objects) {
            // The reference keeps the object alive for the test to inspect, even after the giver
            // has let go of it.
            object->AddRef();
            received.push_back(object);
        }
    }
    CItem* GetMemberItem(int32_t, EUnitItemGroup, int32_t) override { return nullptr; }
    ~FakePlayer() override {
        for (CGameObject* object : received) object->Release();
    }

    int32_t id;
    std::vector<CUnit*> units;
    std::vector<std::pair<int32_t, int32_t>> broken;
    std::vector<CGameObject*> received;
};

// A test world that answers the unit's lookups of players.
class UnitTestWorld : public world_test::TestWorld, public IUnitWorld {
public:
    // Its map-object manager makes real units.
    UnitTestWorld() { SetUnitClasses(&UnitClasses()); }
    // Finds the player only in a server world, while the replicated lookup works on either side.
    // Both need the id to match, so a test can also ask for a player that isn't there.
    IUnitPlayer* FindSavedPlayer(int32_t id) override { return server && player && player->id == id ? player : nullptr; }
    IUnitPlayer* FindReplicatedPlayer(int32_t id) override { return player && player->id == id ? player : nullptr; }
    bool AcceptsDeadPosition(const CVector&) override { return true; }
    void UncoverAround(const CVector& point, float radius) override { uncovered.push_back({point, radius}); }

    // Not owned: the test sets it and must keep the player alive while the world may look it up.
    FakePlayer* player = nullptr;
    std::vector<std::pair<CVector, float>> uncovered;
};

// The two makers differ only in the class id. They are plain functions so that they fit the
// managers' function pointer types.
inline CGameObject* MakeServerPart() { return new FakeUnitPart(CUnitSpecific::kServerClassId); }
inline CGameObject* MakeClientPart() { return new FakeUnitPart(CUnitSpecific::kClientClassId); }

// A world of either side whose factories make the recording unit parts (or,
// on the server, the parts of the given maker); the world class may add
// services of its own to UnitTestWorld.
template <class World = UnitTestWorld>
class BasicUnitWorld {
public:
    explicit BasicUnitWorld(bool server = true, const std::vector<reswriter::ArchiveEntry>& resources = {},
                            CServerSpecificManager::PartMaker serverMaker = &MakeServerPart) {
        world_test::UseResources(resources);
        // The makers are swapped before Init, so they are already in place when the world sets
        // itself up. Each call returns the former maker, which is kept for the destructor.
        m_previousFigures =
            CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new world_test::FakeFigureManager; });
        m_previousServer = CServerSpecificManager::SetUnitPartMaker(serverMaker);
        m_previousClient = CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, &MakeClientPart);
        // Must be set before Init and has to agree with the specific manager chosen below.
        world.server = server;
        world.Init();
        if (server) {
            world.SetSpecificManager(new CServerSpecificManager);
        } else {
            RegisterWorldClientParts();
            // Registered a second time so that the recording part stands whatever the call above
            // has registered. The returned factory is dropped on purpose: m_previousClient already
            // holds the one to restore.
            CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, &MakeClientPart);
            world.SetSpecificManager(new CClientSpecificManager);
        }
        world.GetSpecificManager()->Attach(&world);
    }
    ~BasicUnitWorld() {
        // The world is shut down while its own makers still stand; only then do the former ones
        // return.
        world.Done();
        CWorld::SetFigureManagerMaker(m_previousFigures);
        CServerSpecificManager::SetUnitPartMaker(m_previousServer);
        CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, m_previousClient);
    }
    BasicUnitWorld(const BasicUnitWorld&) = delete;
    BasicUnitWorld& operator=(const BasicUnitWorld&) = delete;

    // A unit of the kind made through the manager, holding one reference.
    CUnit* MakeUnit(int32_t kind = CUnit::kHuman, int32_t key = -1) {
        // Gives null if the kind doesn't make a unit, and then no reference is taken. Otherwise
        // the caller must release the unit before this world is destroyed.
        auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->RegisterInstant(kind, key));
        if (unit) unit->AddRef();
        return unit;
    }
    // Valid only for units whose part is a FakeUnitPart. A test that registers another part must
    // cast to that type itself.
    static FakeUnitPart& Part(CUnit& unit) { return *static_cast<FakeUnitPart*>(unit.GetUnitSpecific()); }

    // An item of the type tag in the world's item manager (no reference).
    template <class T = CItem>
    T* MakeItem(int32_t typeTag, uint32_t code = 0, float durability = 10.0f) {
        // T has to match the type tag, as the result of the cast is used at once.
        auto* item = dynamic_cast<T*>(world.GetItemManager()->RegisterInstant(typeTag, -1));
        item->SetItemCode(code);
        item->SetDurability(durability);
        // The maximum stays at 10 whatever durability is asked for, so passing 4 gives an item
        // worn down to 4 of 10.
        item->SetMaxDurability(10.0f);
        item->SetWeight(1.0f);
        return item;
    }
    // An armour piece of prototype `prototype` (its kind is the prototype's
    // subtype in the fixture's database).
    CItemArmor* MakeArmour(uint32_t prototype, float durability = 10.0f) {
        // The prototype goes into the upper half of the code and the material stays 0: prototype 2
        // becomes 0x20000.
        return MakeItem<CItemArmor>(kItemTypeArmor, prototype << 16, durability);
    }

    World world;

private:
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
    CServerSpecificManager::PartMaker m_previousServer = nullptr;
    CClientSpecificManager::PartFactory m_previousClient = nullptr;
};
using UnitWorld = BasicUnitWorld<>;

// Default rules, an empty perk table, an items database whose armour
// prototype i has subtype (armour kind) i, and a units database with a
// model "biped" (human, two legs) and prototypes "Guard" and "Wolf".
class UnitTest : public testing::Test {
protected:
    void SetUp() override {
        g_AIParameters.Reset();
        GetPerkDatabase().Clear();
        SetDifficultyLevel(0);
        GetRandom().Reset();
        // A fixed seed gives each test the same draws, whatever ran before it.
        GetRandom().InitWithSeed(1234u);
        CItemDatabase& items = GetItemDatabase();
        items.Clear();
        // Index and subtype are equal, so the prototype number of an armour piece is also its
        // kind.
        for (int kind = 0; kind < 7; ++kind) {
            CArmorPrototype armour;
            armour.name = "armour" + std::to_string(kind);
            armour.subtype = kind;
            items.Armor().Append(armour);
        }
        // The first weapon appended, hence prototype 0. A derived fixture that adds weapons
        // continues from 1.
        CWeaponPrototype sword;
        sword.name = "sword";
        sword.subtype = 1;
        sword.skillBonuses[0] = 5;
        items.Weapons().Append(sword);
        CUnitDatabase& units = GetUnitDatabase();
        units.Clear();
        CBodyPartDef limb;
        limb.name = "limb";
        limb.kind = 3;
        limb.severMask = 2;
        units.BodyParts().Append(limb);
        CUnitModel model;
        model.name = "biped";
        model.unitKind = CUnit::kHuman;
        model.hitPointRegeneration = 0.01f;
        model.speedFactors = {1.0f, 0.5f, 0.25f, 0.125f};
        model.visionAngle = 120.0f;
        model.verticalOffset = 0.4f;
        // The values all differ, so an absorption taken from the wrong place can be told by its
        // number.
        model.absorption = {1, 2, 3, 4, 5, 6, 7};
        for (int i = 0; i < kUnitBodyPartCount; ++i) {
            model.bodyParts[static_cast<size_t>(i)].name = "limb";
            // Part 1 gets a larger factor and share than the others, so a test can tell it from
            // the rest.
            model.bodyParts[static_cast<size_t>(i)].hitPointFactor = i == 1 ? 1.0f : 0.5f;
            model.bodyParts[static_cast<size_t>(i)].hitPointShare = i == 1 ? 0.5f : 0.1f;
        }
        units.Models().Append(model);
        CUnitPrototype guard;
        guard.name = "Guard";
        guard.modelName = "biped";
        guard.hitPoints = 90.0f;
        guard.mana = 30.0f;
        guard.armourFactor = 2.0f;
        guard.moveSpeed = 3.0f;
        guard.scaleX = guard.scaleY = guard.scaleZ = 1.5f;
        guard.skillValue = 4.5f;
        guard.magicSkills = {7.9f, 2.0f, 1.0f};
        guard.level = 3;
        units.Prototypes().Append(guard);
        // Copied from the guard, so the two differ only in name. Guard is record 0 and Wolf is
        // record 1.
        CUnitPrototype wolf = guard;
        wolf.name = "Wolf";
        units.Prototypes().Append(wolf);
        // Comes last because the records refer to each other by name: prototypes to the model, and
        // the model to the body part.
        units.ResolveReferences();
    }
    // Derived fixtures must release their units and world before calling this, since units may
    // still look at the records.
    void TearDown() override {
        GetItemDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
        g_AIParameters.Reset();
    }
};

// Two spell prototypes ("Bolt", and "campfire" that camp fires cast) and
// five runes "Ash" .. "Ember"; installed for the life of the object.
struct SpellTable {
    SpellTable() {
        CSpellDatabase& spells = GetSpellDatabase();
        // The former contents are dropped and not restored, so two tables must not be alive at
        // once: the end of either empties the database for both.
        spells.Clear();
        for (const char* name : {"Bolt", "campfire"}) {
            CSpellPrototype prototype;
            prototype.name = name;
            prototype.targets = 1;
            prototype.runeAllowances = {8, 8, 8, 8, 8};
            spells.Prototypes().Append(prototype);
        }
        for (const char* name : {"Ash", "Brand", "Cinder", "Dusk", "Ember"}) {
            CRuneRecord rune;
            rune.name = name;
            // The code is the first two letters followed by zeros, so Ash gives A, s, 0, 0. The
            // five names all start with different letters, which keeps the codes distinct.
            rune.code = {name[0], name[1], 0, 0};
            spells.Runes().Append(rune);
        }
    }
    ~SpellTable() { GetSpellDatabase().Clear(); }
    // A copy would clear the shared database at its own end, while the first table was still in
    // use.
    SpellTable(const SpellTable&) = delete;
    SpellTable& operator=(const SpellTable&) = delete;
};

} // namespace unit_testing
