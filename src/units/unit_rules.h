#pragma once
// Rules about units that both sides of the link derive from the databases
// alone, without a live unit.
#include <cstdint>
#include <string>
#include <vector>

struct CUnitPrototype;

class CUnitRules {
public:
    // The figure parts a unit of the prototype is drawn with when nothing
    // names them: for humans, the armour variants of the worn armour (item
    // ids per armour slot) and the parts of the weapon in hand in the first
    // list, the bare parts of the body in the second. Other units, and a
    // missing prototype, leave both lists empty: their figure is the model's
    // whole node list.
    static void DefaultParts(const CUnitPrototype* prototype, const std::vector<int32_t>& items, int32_t weapon,
                             std::vector<std::string>& first, std::vector<std::string>& second);
};
