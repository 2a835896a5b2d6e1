#pragma once
// Placement of items in a coalesced hash table of exactly as many slots as
// items: each item goes to its home slot when that is free, the others to the
// free slots in order, each linked to the end of the chain that passes through
// its home slot. Every item is then reachable from its home slot.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reswriter {

struct CoalescedTable {
    std::vector<uint32_t> slotOfItem;  // item index -> slot
    std::vector<int64_t> next;         // slot -> next slot on its chain, -1 at the end
};

// homes[i] is item i's home slot (already reduced modulo the item count).
CoalescedTable PlaceCoalesced(const std::vector<uint32_t>& homes);

} // namespace reswriter
