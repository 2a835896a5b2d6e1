#include "world/object.h"

#include "core/vector.h"
#include "rpg/item.h"
// #include "party/party.h" is not an include line
