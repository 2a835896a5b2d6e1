#pragma once
// The table behind GetDXErrorText: DirectX and COM result codes with their texts.
#include <cstdint>

namespace dx_errors {

// The text of a code in the table, or null when the code is not in it.
const char* Lookup(uint32_t hresult);

} // namespace dx_errors
