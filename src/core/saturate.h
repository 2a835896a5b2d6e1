#pragma once
// Float-to-integer conversion for values that come from data or scripts:
// truncation toward zero that saturates at the int32 bounds instead of
// overflowing (undefined behaviour), with NaN giving 0.
#include <cstdint>

inline int32_t SaturatingInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
