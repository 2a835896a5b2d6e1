#pragma once
// The manager of every map object and unit of a world (class id 45). It makes
// objects by kind code and gives each new one its animation system and side
// parts; it reads the models' animation databases from "database.res" in the
// resources folder (each read once for all objects of that model); and it
// owns the unit builder, which sets a new unit or object up from its unit
// prototype in the units database: hit-point record, parameters, equipment
// and spells.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/resource_manager.h"
#include "world/animation_database.h"

class CMapObject;
class CUnit;
class CUnitBaseRecord;
class CUnitStats;

class CMapObjectManager : public CResourceManager {
public:
    static constexpr int32_t kClassId = 45;
    // The kind code under which figure managers make animation systems.
    static constexpr int32_t kAnimationSystemCode = 0x300D;

    // The base manager's Create, then the pack "database.res" of the
    // resources folder (a missing pack is fatal). 0 when the base fails.
    int Create() override;
    void Destroy() override;
    // Units for kinds 50, 51 and 52 and the importer's fake unit (57) from
    // the world's unit classes (none without them); trees, buildings,
    // stones, stuff, torches, magic traps, levers and traps for 53 .. 60 and
    // 0x3010. None for a code without a class.
    CGameObject* CreateInstant(int32_t kind) override;
    // A pooled or new object of the kind, keyed and created, with an
    // animation system from the world's figure manager and its side parts
    // from the world's side-part factory: 70 and 71 for every object, 72 for
    // units, 75 for torches. None for a kind without a class.
    CGameObject* RegisterInstant(int32_t kind, int32_t key) override;
    using CResourceManager::RegisterInstant;
    const char* GetClassName() const override { return "CMapObjectManager"; }
    int32_t GetClassId() const override { return kClassId; }
    const char* GetGroupName() const { return "map objects"; }

    // --- Animation databases ---------------------------------------------
    // The database of the model (pack entry model name + ".adb"), read on
    // first use; null with a trace when there is none.
    const CAnimationDatabase* GetAnimationDatabase(const std::string& model);
    // Entry (index AND 0xFF) when below the count.
    const CAnimationEntry* GetAnimationEntry(const std::string& model, int32_t index);
    // The first entry of kind 1 with the kind index.
    const CAnimationEntry* FindAnimationEntry(const std::string& model, int32_t index);
    // The first entry that matches the request.
    const CAnimationEntry* FindAnimation(const std::string& model, uint32_t request);
    // The first entry of that name, without regard to case.
    const CAnimationEntry* FindAnimationEntryByName(const std::string& model, const std::string& name);
    void CollectAnimationEntries(const std::string& model, std::vector<const CAnimationEntry*>& out);
    // One of the matching entries: a draw removes those whose chance is below
    // it, a second picks among the rest; the first match when none is left.
    const CAnimationEntry* ChooseAnimationEntry(const std::string& model, uint32_t request);

    // --- Unit builder ----------------------------------------------------
    // Hit points 1000, regeneration 10, mana 1000, absorption (100, 100); the
    // stats (when given) with the default attributes, speeds and body.
    static void FillDefaults(CUnitBaseRecord* record, CUnitStats* stats);
    // Default records for an object without a prototype; tag word 0.
    void ApplyDefaults(CMapObject* object);
    // Both records from the prototype of that name and its model (and its
    // hero record when there is one); defaults without a prototype. 0 when an
    // output is missing.
    static int FillFromPrototype(CUnitBaseRecord* record, CUnitStats* stats, const std::string& name);
    // The stats of a new hero; a missing prototype is fatal.
    static void FillHeroStats(CUnitStats* stats, const std::string& name);
    // Records, placement offset, scale and tag word from the prototype.
    int SetupFromPrototype(CMapObject* object, const std::string& name);
    // Armour and weapons (humans) and spells (everybody) of the prototype,
    // through the world's unit classes; a prototype or item that cannot be
    // made is fatal.
    int EquipFromPrototype(CUnit* unit, const std::string& name);
    static void GetPrototypeEquipment(const std::string& name, std::vector<std::string>& armour,
                                      std::string& firstWeapon, std::string& secondWeapon,
                                      std::vector<std::string>& spells);
    static void ListBodyPartNames(std::vector<std::string>& out);
    static void ListModelNames(std::vector<std::string>& out);
    static void ListPrototypeNames(std::vector<std::string>& out);
    static void ListHeroRecordNames(std::vector<std::string>& out);

private:
    std::unordered_map<std::string, std::unique_ptr<CAnimationDatabase>> m_databases;
};

// The unit kind (50, 51, 52) of a prototype's model; 51 when the prototype or
// its model is missing.
int32_t GetPrototypeUnitKind(const std::string& name);
