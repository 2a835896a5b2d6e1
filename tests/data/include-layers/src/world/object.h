#pragma once
#include <vector>
#include "units/unit.h"
#include "world/other.h"
