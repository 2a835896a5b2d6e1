#pragma once
// Names derived from items and queries by item code. The unit figures, the
// world client and the interface never store an item's names: they derive
// them from the type tag and the item code each time, through these functions
// and the name operations of the item classes (whose bodies live in
// item_names.cpp). Everything here only reads the items and spells databases.
//
// A model part name is "<model code>_<model number, 2 digits>.<texture code>.
// <model variant>"; it also names the piece's texture (with a folder before it
// and ".mmp" after it).
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "core/string_helpers.h"

// The two-letter model code of a weapon class 0..6 ("sw", "ax", "dg", "sp",
// "hm", "bw", "cb") or of an armour body part 0..6 ("hl", "pl", "lg", "sh",
// "pt", "bt", "gl"); empty outside 0..6.
std::string_view GetWeaponModelCode(int32_t weaponClass);
std::string_view GetArmorModelCode(int32_t bodyPart);

// The model part name of a weapon (armour) prototype made of a material, by
// table indexes; empty when either index is out of range or the class (body
// part) has no model code.
std::string FormatWeaponPartName(int32_t weaponIndex, int32_t materialIndex);
std::string FormatArmorPartName(int32_t armorIndex, int32_t materialIndex);

// The base figure of a weapon prototype ("basesword07" .. "basearrow01", or
// "baser_hand3" for a bare hand). False and empty text for an index out of
// range (-1 included).
bool GetWeaponBaseFigureName(int32_t weaponIndex, std::string& name);

// The names of the model parts that make up a weapon, which the unit figures
// show and hide. The first form empties `names` and fills it; the second takes
// an item code (its prototype index) and appends. An index out of range
// yields no names.
void ListWeaponPartNames(int32_t weaponIndex, CStringArray& names);
void ListWeaponPartNames(uint32_t itemCode, std::list<std::string>& names);

// Weapon values by item code, without an item object. A code whose prototype
// (or, for the material-dependent ones, material) names no record answers the
// neutral value given with each: callers pass codes of made items.
// Weapon class (tag 2); -1.
int32_t GetWeaponPrototypeValue(uint32_t itemCode);
// Minimum damage times the material's damage factor; 0.
float GetWeaponMinDamage(uint32_t itemCode);
// (Minimum damage + damage spread) times the material's damage factor; 0.
float GetWeaponMaxDamage(uint32_t itemCode);
// The prototype's weight times the material's weight factor; 0.
float GetWeaponWeight(uint32_t itemCode);
// The first damage type 0..5 with a non-zero share; 6 when all are 0, and 6.
int32_t GetWeaponDamageType(uint32_t itemCode);
// The two weapon constants (tags 29 and 30); 0.
float GetWeaponPrototypeFloatA(uint32_t itemCode);
float GetWeaponPrototypeFloatB(uint32_t itemCode);

// The texture order of an armour prototype (tag 24) by which the unit figures
// layer two worn pieces; 0 for an index out of range.
int32_t GetArmorPrototypeOrder(int32_t armorIndex);
