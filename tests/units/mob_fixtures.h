/*
 * Builds one complete CMobFile in memory, with no file access. The top-level sections are filled
 * first, then each entry is made, given values that differ from one another where order matters,
 * and moved into the entry list. The order of the entries is part of the contract, because the
 * round-trip test picks them out by index.
 */
#pragma once
// A zone object file with one entry of every kind and every top-level
// section, as the writer stores it: the round-trip test and the fuzz seeds
// start from it.
#include <memory>

#include "units/mob_file.h"

namespace mob_test {

inline CMobFile EveryEntryKind() {
    CMobFile file;
    file.environment = CMobEnvironment{CVector(0.0f, 1.0f, 0.0f), 0.3f, 14.5f, 0.0f, 0.0f};
    file.hasRelations = true;
    // The table is flat with 32 columns to a row, so row 3, column 5 is index 3 * 32 + 5 = 101,
    // read back as Get(3, 5).
    file.relations.values[3 * 32 + 5] = 2;
    file.relations.names.push_back("Fenfolk");
    file.relationsMarker = mobchunk::kRelationsOn;
    file.script = "// zone script\n";
    file.scriptForm = CMobFile::kScrambledScript;

    auto tree = std::make_unique<CMobObject>();
    tree->kind = 53;
    tree->model = "tree";
    tree->scale = CVector(1.0f, 2.0f, 3.0f);
    tree->bodyParts = {"trunk", "crown"};
    tree->orientation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    file.entries.push_back(std::move(tree));
    auto unit = std::make_unique<CMobUnit>();
    unit->kind = 50;
    unit->id = 40;
    unit->position = CVector(3.0f, 4.0f, 0.0f);
    unit->prototypeName = "Guard";
    unit->snapshot.quickItems = {"salve"};
    unit->snapshot.SetInt(CUnitSnapshot::kMaxHitPoints, 80);
    unit->behaviours[0].kind = CUnitAISetup::kPatrol;
    unit->behaviours[0].position = unit->position;
    // The fifth value of the look, -3, is its wait; it is negative so that a round trip also tests
    // the sign.
    unit->behaviours[0].waypoints.push_back({CVector(1.0f, 2.0f, 0.0f), {CSetupLook{1, 2, 0, 7, -3, 1, 0}}});
    for (CUnitAISetup& record : unit->behaviours) record.position = unit->position;
    // The move leaves the local pointer null, so the position had to be copied into the records
    // before this.
    file.entries.push_back(std::move(unit));
    auto trap = std::make_unique<CMobMagicTrap>();
    trap->kind = 59;
    trap->block.spellName = "Bolt";
    trap->block.areas = {{1.0f, 2.0f, 3.0f}};
    trap->block.fixedTargets = {{4.0f, 5.0f}, {6.0f, 7.0f}};
    trap->block.singleTarget = 1;
    file.entries.push_back(std::move(trap));
    auto lever = std::make_unique<CMobLever>();
    lever->kind = 60;
    // The first value is the lock's mask and the second its keyId.
    lever->block.lock = CLockRecord{8, 12, 0};
    lever->block.states = 3;
    lever->block.cycle = 1;
    file.entries.push_back(std::move(lever));
    auto fire = std::make_unique<CMobTrap>();
    fire->kind = 58;
    fire->firePoint = CVector(0.0f, 0.0f, 0.2f);
    file.entries.push_back(std::move(fire));
    auto light = std::make_unique<CMobLightSource>();
    light->colour = CVector(1.0f, 0.5f, 0.25f);
    file.entries.push_back(std::move(light));
    auto sound = std::make_unique<CMobSoundSource>();
    sound->waves = {"frogs.wav", "wind.wav"};
    sound->ambient = 1;
    file.entries.push_back(std::move(sound));
    auto particles = std::make_unique<CMobParticleSource>();
    // Has to be a type the reader accepts: 0 and 0x2053 are both refused, and either would make
    // the whole file unreadable.
    particles->particleType = 0x2003;
    file.entries.push_back(std::move(particles));

    return file;
}

} // namespace mob_test
