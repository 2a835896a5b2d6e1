#pragma once
// Items and spells made from the names that zone object files carry: item
// names "prototype.material" (quick items by their bare prototype name) and
// spell names "prototype{rune,rune}" with the runes' names. The item and spell
// managers end the program on a name they cannot build; a zone file's names
// come from data, so these are checked against the databases first and a name
// that names nothing gives nothing.
#include <string>
#include <string_view>

class CItem;
class CItemManager;
class CSpell;
class CSpellManager;

// The spell manager's text of a zone file's spell name: the prototype name,
// and the codes of the named runes between "{" and "}" separated by ";".
// Runes may be given by name (any letter case) or by code, separated by ","
// or ";"; a rune that is neither is left out. Empty when the prototype is
// not in the spells database.
std::string SpellTextOfName(std::string_view name);

// The spell, registered in the manager without a reference for the caller;
// none when the name names no prototype or the manager cannot build spells.
CSpell* MakeNamedSpell(CSpellManager* spells, std::string_view name);
// A spell item holding that spell; none in the same cases.
CItem* MakeNamedSpellItem(CItemManager* items, CSpellManager* spells, std::string_view name);
// The item of a name; none when the prototype is unknown, a material is named
// and unknown, a weapon or armour lacks its material, the name carries an
// argument ("[...]") or the manager cannot build items.
CItem* MakeNamedItem(CItemManager* items, std::string_view name);
