/*
 * Carries the contents of a zone object file into a zone through an IZoneLoadTarget. The path
 * overload of LoadMobFile opens the chunk file, the root overload reads it whole into a CMobFile,
 * and LoadMobEntries then passes on time and wind, relations, the entries in file order and last
 * the script. The CMobFile is used up on the way: its entries are moved out and freed one by one.
 */
#include "units/mob_loader.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/errors.h"
#include "platform/file.h"
#include "world/map_object_kinds.h"
#include "units/mob_file.h"
#include "world/scale_quantizer.h"
#include "world/world_settings.h"

namespace {

// EnemiesOf packs one bit per player into 32 bits, so this count must not exceed 32.
constexpr int32_t kPlayers = CMobRelationTable::kPlayers;
constexpr int32_t kEnemy = 2;
// The importer's placeholder unit, which keeps no behaviours of its own.
constexpr int32_t kPlaceholderId = 2;
constexpr const char* kPlaceholderModel = "unmoco2";

// The entries by id: a later entry of an id replaces the earlier one, and
// every entry without an id (-1) is kept. Survivors stay in file order.
std::vector<std::unique_ptr<CMobEntry>> FileEntries(CMobFile& file) {
    std::unordered_map<int32_t, size_t> byId;
    std::vector<std::unique_ptr<CMobEntry>> kept;
    for (auto& entry : file.entries) {
        if (entry->id != -1) {
            // The map holds the index in kept that the entry is about to take. A replaced entry is
            // only reset, not erased, so the stored indexes stay right until the end. Ids 7, -1, 7
            // give null, -1, 7 in kept, and the final erase leaves two entries.
            auto [at, fresh] = byId.try_emplace(entry->id, kept.size());
            if (!fresh) {
                kept[at->second].reset();
                at->second = kept.size();
            }
        }
        kept.push_back(std::move(entry));
    }
    file.entries.clear();
    std::erase(kept, nullptr);
    return kept;
}

// Static map objects of one model share a few representative scales.
void QuantizeScales(std::vector<std::unique_ptr<CMobEntry>>& entries) {
    std::map<std::string, std::vector<CMobObject*>> byModel;
    for (auto& entry : entries)
        if (entry->category == kMobEntryObject) {
            auto* object = static_cast<CMobObject*>(entry.get());
            if (!IsLivingMobKind(object->kind)) byModel[object->model].push_back(object);
        }
    std::vector<CVector> scales;
    std::vector<CVector> representatives;
    for (auto& [model, objects] : byModel) {
        scales.clear();
        representatives.clear();
        for (CMobObject* object : objects) scales.push_back(object->scale);
        QuantizeVectors(scales, 2, representatives);
        for (CMobObject* object : objects) object->scale = NearestVector(representatives, object->scale);
    }
}

// Bit i: player p regards player i as an enemy; none for a player outside
// the table.
int32_t EnemiesOf(const CMobRelationTable& relations, int32_t player) {
    if (player < 0 || player >= kPlayers) return 0;
    uint32_t mask = 0;
    // Value 2 towards players 1 and 4 gives 2 + 16 = 18. The shift is unsigned so that bit 31 is
    // well defined too.
    for (int32_t i = 0; i < kPlayers; ++i)
        if (relations.Get(player, i) == kEnemy) mask |= 1u << i;
    return static_cast<int32_t>(mask);
}

} // namespace

void LoadMobEntries(CMobFile& file, IZoneLoadTarget& target, bool noScript) {
    if (file.environment) {
        const CMobEnvironment& environment = *file.environment;
        target.SetWorldTime(environment.hour);
        // The default wind force is an upper limit here: a weaker wind in the file is kept, a
        // stronger one is cut down to it.
        target.SetWind(environment.windDirection, std::min(WorldSettings().defaultWindForce, environment.windStrength));
    }
    if (file.relationsOn)
        for (int32_t i = 0; i < kPlayers; ++i)
            for (int32_t j = 0; j < kPlayers; ++j) target.SetRelation(i, j, file.relations.Get(i, j));

    std::vector<std::unique_ptr<CMobEntry>> entries = FileEntries(file);
    if (WorldSettings().automaticQuantization) QuantizeScales(entries);

    // The added 1 keeps the step above zero for short files and the progress number at 5 or less.
    // With 12 entries the step is 3, so entries 3, 6, 9 and 12 show 2, 3, 4 and 5.
    const size_t step = entries.size() / 5 + 1;
    size_t count = 0;
    for (auto& entry : entries) {
        ++count;
        // The mask and position in the block are overwritten, whatever the file held there, and
        // this must happen before the entry is handed to CreateMapObject.
        if (entry->category == kMobEntryMagicTrap) {
            auto& trap = static_cast<CMobMagicTrap&>(*entry);
            trap.block.targetMask = EnemiesOf(file.relations, trap.playerNumber);
            trap.block.position = trap.position;
        }
        target.CreateMapObject(*entry);
        if (entry->category == kMobEntryUnit && entry->created) {
            auto& unit = static_cast<CMobUnit&>(*entry);
            if (!(unit.id == kPlaceholderId && unit.model == kPlaceholderModel))
                target.SetBehaviours(entry->created, unit.behaviours);
        }
        entry.reset();
        if (count % step == 0) target.ShowProgressMovie(static_cast<int32_t>(count / step + 1));
    }
    if (!noScript) target.LoadZoneScript(file.script);
}

// The whole file is read before anything is applied, so a malformed one leaves the target
// untouched.
bool LoadMobFile(CChunkRoot& root, IZoneLoadTarget& target, bool noScript) {
    CMobFile file;
    if (!ReadMobFile(root, file)) {
        TraceWarning("LoadMobFile.\n The zone object file is malformed: nothing of it was loaded.\n");
        return false;
    }
    LoadMobEntries(file, target, noScript);
    return true;
}

bool LoadMobFile(const std::filesystem::path& path, IZoneLoadTarget& target, bool noScript) {
    CChunkRoot root(path, platform::File::kRead);
    if (!root.IsOpen()) {
        TraceWarning("CWorldServer::LoadMapObjects()\nUnable to read file \"%s\"\n", path.string().c_str());
        return false;
    }
    return LoadMobFile(root, target, noScript);
}
