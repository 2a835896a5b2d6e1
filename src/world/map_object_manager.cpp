/*
 * Makes map objects by kind code and gives them their parts, finds animation entries by model, and
 * turns unit prototypes into the records of units and heroes. Unit kinds come from the unit
 * classes of the attached world, the other kinds from plain new, and RegisterInstant then adds the
 * animation system and side parts. The animation lookups go through GetAnimationDatabase, which
 * fills m_databases on first use, so the entry pointers they return die when Create or Destroy
 * clears that map. In the builder, FillFromPrototype and FillHeroStats share FillStats, and
 * SetupFromPrototype hands the results to the object.
 */
#include "world/map_object_manager.h"

#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "core/random.h"
#include "core/string_helpers.h"
#include "rpg/item_manager.h"
#include "rpg/perk_database.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "rpg/unit_stats.h"
#include "world/lever_object.h"
#include "world/map_object_kinds.h"
#include "world/object3d.h"
#include "world/scenery_objects.h"
#include "world/server_specific_manager.h"
#include "world/torch_object.h"
#include "world/trap_objects.h"
#include "world/unit_classes.h"
#include "world/world.h"
#include "world/world_settings.h"
#include "core/text_compare.h"

namespace {

constexpr float kThird = 0.33333334f;
constexpr float kDefaultSpeedFactor = 0.13333334f;

float CosDegrees(double degrees) { return static_cast<float>(std::cos(degrees * std::numbers::pi / 180.0)); }

// Kinds that get a unit side part: the living units and the importer's shell.
bool IsUnitKind(int32_t kind) { return IsLivingMobKind(kind) || kind == kMobUnit; }

} // namespace

int CMapObjectManager::Create() {
    if (!CResourceManager::Create()) return 0;
    m_databases.clear();
    AddArchive(GetResourcesPath() + "database.res");
    return 1;
}

void CMapObjectManager::Destroy() {
    m_databases.clear();
    CResourceManager::Destroy();
}

CGameObject* CMapObjectManager::CreateInstant(int32_t kind) {
    if (IsUnitKind(kind)) {
        // Unit kinds need a world with unit classes and give null without one; the scenery kinds
        // below need no world.
        CWorld* world = GetAttachedWorld() ? GetAttachedWorld()->AsWorld() : nullptr;
        IUnitClasses* units = world ? world->GetUnitClasses() : nullptr;
        return units ? units->CreateUnit(kind) : nullptr;
    }
    switch (kind) {
    case kMobTree: return new CTree;
    case kMobBuilding: return new CBuilding;
    case kMobStone: return new CStone;
    case kMobObject: return new CStuffObject;
    case kMobTorch: return new CTorchObject;
    case kMobMagicTrap: return new CMagicTrapObject;
    case kMobLever: return new CLeverObject;
    case kMobTrap: return new CTrapObject;
    default: return nullptr;
    }
}

CGameObject* CMapObjectManager::RegisterInstant(int32_t kind, int32_t key) {
    // The base manager supplies the object; the rest only attaches parts, so a missing world or
    // factory gives a barer object and not null.
    CGameObject* object = CBaseManager::RegisterInstant(kind, key);
    if (!object) return nullptr;
    auto* object3d = dynamic_cast<CObject3D*>(object);
    CWorld* world = GetAttachedWorld() ? GetAttachedWorld()->AsWorld() : nullptr;
    if (!object3d || !world) return object;
    if (CBaseManager* figures = world->GetFigureManager()) {
        CGameObject* system = figures->RegisterInstant(kAnimationSystemCode, -1);
        if (auto* animation = dynamic_cast<IAnimationSystem*>(system)) object3d->SetAnimationSystem(animation);
    }
    CBaseManager* parts = world->GetSpecificManager();
    if (!parts) return object;
    // The two general parts come before the special one. A tree (53) ends with these two, a
    // monster (51) adds the unit part and a torch (58) the torch part.
    object3d->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kObject3DPart, -1));
    object3d->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kMapObjectPart, -1));
    if (IsUnitKind(kind))
        object3d->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kUnitPart, -1));
    else if (kind == kMobTorch)
        object3d->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kTorchPart, -1));
    return object;
}

// ---------------------------------------------------------------- animation databases

const CAnimationDatabase* CMapObjectManager::GetAnimationDatabase(const std::string& model) {
    // Only successes are cached: a model without an entry is searched for, and traced, again on
    // each call.
    if (auto found = m_databases.find(model); found != m_databases.end()) return found->second.get();
    const std::string entry = model + ".adb";
    int32_t size = 0;
    const uint8_t* data = GetEntry(entry, size);
    if (!data) {
        TraceWarning("Can't find animation database file for \"%s\".\n", model.c_str());
        return nullptr;
    }
    auto database = std::make_unique<CAnimationDatabase>();
    database->Parse(data, size);
    // The bytes are given back here while the database lives on, so it must not keep pointers into
    // them.
    ReleaseEntry(data);
    // Taken before the move, which empties the local pointer. The map owns the database through a
    // unique_ptr, so its address stays the same when the map grows.
    const CAnimationDatabase* kept = database.get();
    m_databases.emplace(model, std::move(database));
    return kept;
}

const CAnimationEntry* CMapObjectManager::GetAnimationEntry(const std::string& model, int32_t index) {
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    // The mask keeps the low eight bits: 258 asks for entry 2 and -1 for entry 255, which is then
    // subject to the database's count.
    return database ? database->GetEntry(index & 0xFF) : nullptr;
}

const CAnimationEntry* CMapObjectManager::FindAnimationEntry(const std::string& model, int32_t index) {
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    return database ? database->FindByKindIndex(index) : nullptr;
}

const CAnimationEntry* CMapObjectManager::FindAnimation(const std::string& model, uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    return database ? database->FindByRequest(request) : nullptr;
}

const CAnimationEntry* CMapObjectManager::FindAnimationEntryByName(const std::string& model, const std::string& name) {
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    if (!database) return nullptr;
    for (const CAnimationEntry& entry : database->GetEntries())
        if (SameTextNoCase(entry.name, name)) return &entry;
    return nullptr;
}

void CMapObjectManager::CollectAnimationEntries(const std::string& model, std::vector<const CAnimationEntry*>& out) {
    out.clear();
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    if (!database) return;
    for (const CAnimationEntry& entry : database->GetEntries()) out.push_back(&entry);
}

const CAnimationEntry* CMapObjectManager::ChooseAnimationEntry(const std::string& model, uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase(model);
    if (!database) return nullptr;
    std::vector<const CAnimationEntry*> matching;
    for (const CAnimationEntry& entry : database->GetEntries())
        if (entry.Matches(request)) matching.push_back(&entry);
    if (matching.empty()) return nullptr;
    // A single match is returned without a draw, so its chance is ignored and the random sequence
    // does not advance.
    if (matching.size() == 1) return matching.front();
    // One threshold serves for all matches. With chances 30, 60 and 100 a draw of 45 drops the
    // first, and a second draw picks between the other two.
    const uint32_t threshold = static_cast<uint32_t>(CrtRandBelow(100));
    std::vector<const CAnimationEntry*> kept;
    for (const CAnimationEntry* entry : matching)
        if (entry->chance >= threshold) kept.push_back(entry);
    // Chances of 10 and 20 under a draw of 50 leave nothing; the first match in database order
    // then stands in, so a request with a match never returns null.
    if (kept.empty()) return matching.front();
    return kept[static_cast<size_t>(CrtRandBelow(static_cast<int>(kept.size())))];
}

// ---------------------------------------------------------------- unit builder

int32_t GetPrototypeUnitKind(const std::string& name) {
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.FindPrototype(name);
    const CUnitModel* model = prototype ? units.GetPrototypeModel(*prototype) : nullptr;
    return model ? model->unitKind : kMobMonster;
}

// Either pointer may be null and is then skipped, which lets FillFromPrototype pass its outputs on
// unchecked.
void CMapObjectManager::FillDefaults(CUnitBaseRecord* record, CUnitStats* stats) {
    if (record) {
        record->Clear();
        record->hitPoints = record->maxHitPoints = 1000.0f;
        record->hitPointRegeneration = 10.0f;
        record->mana = record->maxMana = 1000.0f;
        record->manaRegeneration = 10.0f;
        for (CValuePair& pair : record->absorption) pair = CValuePair{100.0f, 100.0f};
    }
    if (!stats) return;
    stats->Reset();
    stats->totalExperience = stats->spentExperience = 0.0f;
    stats->baseStrength = stats->baseDexterity = stats->baseIntelligence = 50.0f;
    stats->baseMoveSpeed = 0.2f;
    stats->actionBase = 1.0f;
    stats->runSpeedFactor = stats->walkSpeedFactor = kDefaultSpeedFactor;
    stats->crawlSpeedFactor = stats->lieSpeedFactor = kDefaultSpeedFactor;
    stats->loadLimit = 0.0f;
    stats->locomotionType = 0;
    for (CValuePair& pair : stats->pairsA) pair = CValuePair{100.0f, 100.0f};
    for (CValuePair& pair : stats->pairsB) pair = CValuePair{100.0f, 100.0f};
    // With no model to tell the parts apart, every part becomes a whole torso with 100 hit points
    // and blank armour layers.
    for (CBodyPart& part : stats->bodyParts) {
        part.kind = CBodyPart::kTorso;
        part.severMask = 0;
        for (CArmourLayer& layer : part.layers) layer = CArmourLayer{};
        part.state = CBodyPart::kWhole;
        part.hitPoints = part.maxHitPoints = 100.0f;
    }
}

void CMapObjectManager::ApplyDefaults(CMapObject* object) {
    if (!object) return;
    CUnitBaseRecord record;
    record.Clear();
    CUnitStats stats;
    FillDefaults(&record, &stats);
    if (object->GetClassId() == CWorld::kUnitClassId)
        object->SetStats(stats);
    else
        object->SetHitPointRecord(record);
    object->ScaleEffectChanged(0);
    object->SetTag(0);
}

namespace {

// The stats part of the builder shared by units and new heroes.
void FillStats(CUnitStats& s, const CUnitPrototype& prototype, const CUnitModel* model, const CHeroRecord* hero,
               bool setCurrentPairs) {
    // Both callers reset the stats first, so a field not written here keeps its Reset value.
    s.prototypeHitPoints = prototype.hitPoints;
    if (hero) {
        s.baseStrength = s.strength = hero->strength;
        s.baseDexterity = s.dexterity = hero->dexterity;
        s.baseIntelligence = s.intelligence = hero->intelligence;
        // A hero's action base follows dexterity: 30 gives 15, the fixed value that units without
        // a hero record get below.
        s.actionBase = s.dexterity * 0.5f;
    } else {
        // Without a hero record the attributes are derived: 150 hit points give a strength of
        // about 50 and 90 mana a dexterity of about 30.
        s.baseStrength = s.strength = prototype.hitPoints * kThird;
        s.baseDexterity = s.dexterity = prototype.mana * kThird;
        s.baseIntelligence = s.intelligence = 25.0f;
        s.actionBase = 15.0f;
    }
    s.baseMoveSpeed = prototype.moveSpeed;

    s.prototypeValue140 = prototype.value12;
    s.naturalReach = prototype.naturalReach;
    s.naturalAttack = prototype.naturalAttack;
    s.naturalDefence = prototype.naturalDefence;
    s.naturalWeaponFactor = prototype.naturalWeaponFactor;
    s.naturalAttackKind = prototype.naturalAttackKind;
    s.naturalMinDamage = prototype.naturalMinDamage;
    s.naturalDamageRange = prototype.naturalDamageRange;
    s.prototypeValue72 = prototype.value24;
    s.spread = prototype.attackSpread;
    // A prototype without a model leaves the move classes, speeds and vision at their Reset
    // values.
    if (model) {
        s.modelValue100 = model->value8;
        s.standMoveClass = static_cast<int16_t>(model->standingMoveClass);
        s.lieMoveClass = s.crawlMoveClass = static_cast<int16_t>(model->lowMoveClass);
        s.naturalDamageShares = model->damageShares;
        s.runSpeedFactor = model->speedFactors[0];
        s.walkSpeedFactor = model->speedFactors[1];
        s.crawlSpeedFactor = model->speedFactors[2];
        s.lieSpeedFactor = model->speedFactors[3];
        s.locomotionType = model->locomotion;
        // Half the vision angle is kept as a cosine: 120 degrees gives cos 60, which is 0.5.
        s.visionCosine = CosDegrees(static_cast<double>(model->visionAngle * 0.5f));
    }
    s.secondAngleCosine = CosDegrees(90.0);

    for (int i = 0; i < kAttributePairCount; ++i) {
        s.pairsA[i].base = prototype.sensePairBases[static_cast<size_t>(i)];
        s.pairsB[i].base = prototype.presencePairBases[static_cast<size_t>(i)];
        if (setCurrentPairs) {
            s.pairsA[i].current = s.pairsA[i].base;
            s.pairsB[i].current = s.pairsB[i].base;
        }
    }

    if (hero) {
        s.craftSkills = hero->craftSkills;
        s.skills = hero->skills;
    } else {
        // Rounds to the nearest whole number, with halves going to the even one by default (2.5
        // gives 2, 3.5 gives 4). The casts keep the low eight bits, so 300 would become 44.
        const auto nearest = [](float v) { return static_cast<uint8_t>(static_cast<uint32_t>(std::lrint(v))); };
        const auto truncated = [](float v) {
            return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(std::trunc(v))));
        };
        // The general value fills both tables first and the lines below overwrite the special
        // slots: craft skills 0 to 2 and skills 3 to 5. In the other order the fill would wipe
        // them.
        s.craftSkills.fill(nearest(prototype.skillValue));
        s.skills.fill(nearest(prototype.skillValue));
        s.craftSkills[0] = s.craftSkills[1] = nearest(prototype.craftSkill01);
        s.craftSkills[2] = nearest(prototype.craftSkill2);
        for (int i = 0; i < 3; ++i) s.skills[static_cast<size_t>(3 + i)] = truncated(prototype.magicSkills[static_cast<size_t>(i)]);
    }

    const CUnitDatabase& units = GetUnitDatabase();
    for (int i = 0; i < kBodyPartCount; ++i) {
        CBodyPart& part = s.bodyParts[i];
        const CModelBodyPart* from = model ? &model->bodyParts[static_cast<size_t>(i)] : nullptr;
        // A hit-point factor of exactly 0 is how a model says it lacks the part. Without a model
        // all parts end up absent, and the other fields of an absent part keep their Reset values.
        if (!from || from->hitPointFactor == 0.0f) {
            part.state = CBodyPart::kAbsent;
            continue;
        }
        // A part index unknown to the database leaves kind and sever mask as Reset set them, but
        // the part still counts as whole.
        if (const CBodyPartDef* definition = units.GetBodyPart(from->index)) {
            part.kind = definition->kind;
            part.severMask = definition->severMask;
        }
        part.layers[0].flags = 0;
        for (CArmourLayer& layer : part.layers) layer.presence = 0;
        part.state = CBodyPart::kWhole;
        part.hitPointFactor = from->hitPointFactor;
        part.share = from->hitPointShare;
    }

    if (hero) {
        // Experience goes in before the perks are learned, and perk names missing from the perk
        // database are skipped.
        s.AddExperience(hero->experience);
        const CPerkDatabase& perks = GetPerkDatabase();
        for (const std::string& perk : hero->perks)
            if (const CPerkRecord* record = perks.FindPerk(perk)) s.LearnPerk(perks, record);
        // Comes last so that it overrides whatever the calls above counted as spent: with a total
        // of 500, spent is 500 too and nothing is left to spend.
        s.spentExperience = s.totalExperience;
    }
}

} // namespace

int CMapObjectManager::FillFromPrototype(CUnitBaseRecord* record, CUnitStats* stats, const std::string& name) {
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.FindPrototype(name);
    // Decided before the null test below: a missing prototype counts as success even when an
    // output is null, since FillDefaults skips null pointers.
    if (!prototype) {
        FillDefaults(record, stats);
        return 1;
    }
    if (!record || !stats) return 0;
    const CUnitModel* model = units.GetPrototypeModel(*prototype);
    const CHeroRecord* hero = units.FindHeroRecord(name);
    record->Clear();
    stats->Reset();
    record->hitPoints = record->maxHitPoints = prototype->hitPoints;
    record->mana = record->maxMana = prototype->mana;
    if (model) {
        record->hitPointRegeneration = model->hitPointRegeneration;
        record->manaRegeneration = model->manaRegeneration;
    }
    for (int d = 0; d < kDamageTypeCount; ++d) {
        // An armour factor of 2 and a model absorption of 15 give 30 as both values of the pair;
        // without a model absorption is 0.
        const float value = prototype->armourFactor * (model ? model->absorption[static_cast<size_t>(d)] : 0.0f);
        record->absorption[d] = CValuePair{value, value};
    }
    FillStats(*stats, *prototype, model, hero, false);
    return 1;
}

void CMapObjectManager::FillHeroStats(CUnitStats* stats, const std::string& name) {
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.FindPrototype(name);
    if (!prototype) ReportFatalError("Can't find prototype \"%s\" for new HERO.\n", name.c_str());
    if (!stats) return;
    stats->Reset();
    // The true starts the current sense and presence values at their bases, which
    // FillFromPrototype leaves alone. With a null hero record the attributes come from the
    // prototype.
    FillStats(*stats, *prototype, units.GetPrototypeModel(*prototype), units.FindHeroRecord(name), true);
}

int CMapObjectManager::SetupFromPrototype(CMapObject* object, const std::string& name) {
    if (!object) return 1;
    const CUnitDatabase& units = GetUnitDatabase();
    const CUnitPrototype* prototype = units.FindPrototype(name);
    if (!prototype) {
        ApplyDefaults(object);
        TraceWarning("Can't find prototype \"%s\": default records given.\n", name.c_str());
        return 1;
    }
    // Only units take records, pivot and scale here; an object of another class gets just its
    // prototype index as tag.
    if (object->GetClassId() == CWorld::kUnitClassId) {
        CUnitBaseRecord record;
        CUnitStats stats;
        FillFromPrototype(&record, &stats, name);
        record.flags |= 1;
        stats.flags |= 1;
        object->SetHitPointRecord(record);
        object->SetStats(stats);
        const CUnitModel* model = units.GetPrototypeModel(*prototype);
        // The pivot is the negated model offset: an offset of 0.9 gives a y of -0.9.
        object->Pivot() = CVector(0.0f, model ? -model->verticalOffset : 0.0f, 0.0f);
        const CVector scale(prototype->scaleX, prototype->scaleY, prototype->scaleZ);
        object->SetBaseScale(scale);
        object->SetCurrentScale(scale);
        object->ResetScale();
        CWorld* world = GetAttachedWorld() ? GetAttachedWorld()->AsWorld() : nullptr;
        if (IUnitClasses* classes = world ? world->GetUnitClasses() : nullptr) classes->SetPrototype(*object, prototype);
    }
    object->SetTag(static_cast<uint32_t>(units.FindPrototypeIndex(name)));
    return 1;
}

int CMapObjectManager::EquipFromPrototype(CUnit* unit, const std::string& name) {
    const CUnitPrototype* prototype = GetUnitDatabase().FindPrototype(name);
    if (!prototype) {
        ReportFatalError("Can't find prototype \"%s\".\n", name.c_str());
        return 0;
    }
    CWorld* world = GetAttachedWorld() ? GetAttachedWorld()->AsWorld() : nullptr;
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    // Nothing to equip or nothing to make items with counts as success; the name was checked
    // first, so a wrong one is reported even then.
    if (!unit || !items) return 1;
    if (IUnitClasses* classes = world->GetUnitClasses())
        classes->Equip(*unit, *prototype, name, *items, world->GetSpellManager());
    return 1;
}

void CMapObjectManager::GetPrototypeEquipment(const std::string& name, std::vector<std::string>& armour,
                                              std::string& firstWeapon, std::string& secondWeapon,
                                              std::vector<std::string>& spells) {
    const CUnitPrototype* prototype = GetUnitDatabase().FindPrototype(name);
    if (!prototype) ReportFatalError("Can't find prototype \"%s\".\n", name.c_str());
    // The outputs are replaced, not added to, and are copies that do not follow the prototype.
    armour = prototype->armour;
    firstWeapon = prototype->firstWeapon;
    secondWeapon = prototype->secondWeapon;
    spells = prototype->spells;
}

void CMapObjectManager::ListBodyPartNames(std::vector<std::string>& out) { GetUnitDatabase().BodyParts().ListKeys(out); }
void CMapObjectManager::ListModelNames(std::vector<std::string>& out) { GetUnitDatabase().Models().ListKeys(out); }
void CMapObjectManager::ListPrototypeNames(std::vector<std::string>& out) { GetUnitDatabase().Prototypes().ListKeys(out); }
void CMapObjectManager::ListHeroRecordNames(std::vector<std::string>& out) { GetUnitDatabase().HeroRecords().ListKeys(out); }
