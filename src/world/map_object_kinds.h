#pragma once
// Kind codes of map objects: the type code under which the map-object
// manager makes an object, stored per entry in zone object files, and the
// names that level files and tools use for them.
#include <cstdint>
#include <string>
#include <string_view>

enum EMobKind : int32_t {
    kMobHuman = 50,
    kMobMonster = 51,
    kMobAnimal = 52,
    kMobTree = 53,
    kMobBuilding = 54,
    kMobStone = 55,
    kMobObject = 56,
    kMobUnit = 57,
    kMobTorch = 58,
    kMobMagicTrap = 59,
    kMobLever = 60,
    kMobTrap = 0x3010,
};

// Humans, monsters and animals: the living units.
inline bool IsLivingMobKind(int32_t code) { return code >= kMobHuman && code <= kMobAnimal; }

// The code of a kind name, without regard to case; an unknown name is an
// ordinary object.
int32_t MobKindFromName(std::string_view name);
// The name of a code; empty for a code outside 50 to 60.
std::string MobKindName(int32_t code);
