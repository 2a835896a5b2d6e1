/*
 * Takes and returns blocks through the aligned forms of operator new and delete, which must be
 * given the same alignment.
 */
#include "core/aligned_array.h"

void* AllocAlignedBlock(size_t count, size_t elementSize) {
    size_t bytes = count * elementSize;
    // Dividing back reveals a product that wrapped.
    if (elementSize != 0 && bytes / elementSize != count) throw std::bad_alloc();
    if (bytes < kArrayAlignment) bytes = kArrayAlignment;
    return ::operator new(bytes, std::align_val_t{kArrayAlignment});
}

void FreeAlignedBlock(void* block) noexcept {
    if (block) ::operator delete(block, std::align_val_t{kArrayAlignment});
}
