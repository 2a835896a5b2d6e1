/*
 * Fills the table in two passes, so that an overflowing item cannot occupy a slot that is another
 * item's home.
 */
#include "reswriter/coalesced_table.h"

namespace reswriter {

CoalescedTable PlaceCoalesced(const std::vector<uint32_t>& homes) {
    size_t n = homes.size();
    CoalescedTable t;
    t.slotOfItem.assign(n, 0);
    t.next.assign(n, -1);
    std::vector<bool> taken(n, false);
    std::vector<bool> placed(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (!taken[homes[i]]) {
            taken[homes[i]] = true;
            t.slotOfItem[i] = homes[i];
            placed[i] = true;
        }
    }
    // Moves only forward, as slots are not released. Free slots and unplaced items are equal in
    // number, so the search ends inside the table.
    size_t freeSlot = 0;
    for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        while (taken[freeSlot]) ++freeSlot;
        taken[freeSlot] = true;
        t.slotOfItem[i] = static_cast<uint32_t>(freeSlot);
        size_t tail = homes[i];
        while (t.next[tail] >= 0) tail = static_cast<size_t>(t.next[tail]);
        t.next[tail] = static_cast<int64_t>(freeSlot);
    }
    return t;
}

} // namespace reswriter
