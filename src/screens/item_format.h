#pragma once
// printf-style formatting of the screens' own fixed formats into a string
// (never of a text from a pack: those go through FormatText).
#include <string>

#include "core/errors.h"

std::string FormatString(const char* format, ...) DM_PRINTF_FORMAT(1, 2);
