#pragma once
#include "core/vector.h"
  #  include "net/stream.h"
