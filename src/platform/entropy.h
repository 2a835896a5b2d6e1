#pragma once
// The operating system's source of unpredictable bytes, for secrets that must
// not follow from the game's own (seeded, repeatable) generator.
#include <cstddef>

namespace platform {

// Fills the buffer; false when the system could not give every byte (the
// buffer's contents are then not to be used).
bool FillFromEntropy(void* buffer, size_t size);

} // namespace platform
