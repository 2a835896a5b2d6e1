/*
 * Converts map-object kind names to codes and back, ignoring case on the way in. Synonyms do not
 * survive the round trip: "flora" comes back as "tree" and "structure" as "building".
 */
#include "world/map_object_kinds.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

struct SKindName {
    std::string_view name;
    int32_t code;
};

// Looked up in this order.
constexpr std::array<SKindName, 13> kNames = {{
    {"trap", kMobMagicTrap},
    {"lever", kMobLever},
    {"torch", kMobTorch},
    {"human", kMobHuman},
    {"monster", kMobMonster},
    {"animal", kMobAnimal},
    {"flora", kMobTree},
    {"tree", kMobTree},
    {"structure", kMobBuilding},
    {"building", kMobBuilding},
    {"stone", kMobStone},
    {"object", kMobObject},
    {"unit", kMobUnit},
}};

// The name each code converts to, for codes 50 to 60.
constexpr std::array<std::string_view, 11> kCodeNames = {
    "human", "monster", "animal", "tree", "building", "stone", "object", "unit", "torch", "trap", "lever",
};

} // namespace

int32_t MobKindFromName(std::string_view name) {
    std::string lower(name);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const SKindName& entry : kNames) {
        if (lower == entry.name) return entry.code;
    }
    // Unknown and empty names count as plain objects, so callers get no sign of failure.
    return kMobObject;
}

std::string MobKindName(int32_t code) {
    if (code < kMobHuman || code > kMobLever) return {};
    // The table starts at kMobHuman, so code 53 reads index 3, "tree".
    return std::string(kCodeNames[static_cast<size_t>(code - kMobHuman)]);
}
