#pragma once
// The map-object half of making a zone file entry's world object, which the
// world server runs for every object-like entry before it files the object
// in its tables and its object grid: the object of the entry's kind, under
// the entry's id, with its names, textures, hit points, prototype records,
// statistics block, lever or magic-trap block, camp fire, scale, placement
// and model.
#include <cstdint>

class CMapObject;
class CMobObject;
class CWorld;

// Makes the object through the world's map-object manager and sets it up
// from the entry; it comes without a reference, which the world server's
// tables take. A made object is the entry's created object and its key
// becomes the entry's id when that was -1. None when the kind has no class
// or the id is taken. `enemyMask` is the hostile mask
// of the entry's player, which a unit takes.
CMapObject* MakeZoneObject(CWorld& world, CMobObject& entry, int32_t enemyMask);
