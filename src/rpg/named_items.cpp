/*
 * Turns names from zone data into spells and items, looking each one up in the databases before a
 * manager is asked to build it. A spell name is first rewritten by SpellTextOfName into prototype
 * and rune codes, and an empty text stops the build. An item name is only checked here and then
 * handed on as it was written. Failure is reported as null.
 */
#include "rpg/named_items.h"

#include <algorithm>
#include <cctype>

#include "core/string_helpers.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/spell_database.h"
#include "rpg/spell_manager.h"
#include "core/text_compare.h"

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The code is tried before the names, so a text that is one rune's code and another's name gives
// the rune with that code. Among equal names the first record wins.
const CRuneRecord* FindRuneByNameOrCode(std::string_view text) {
    const CSpellDatabase& db = GetSpellDatabase();
    if (const CRuneRecord* byCode = db.FindRune(text)) return byCode;
    for (const CRuneRecord& rune : db.Runes().Records())
        if (SameTextNoCase(rune.name, text)) return &rune;
    return nullptr;
}

// The item manager treats this quick item as a spell holder and wants a spell
// text with it.
constexpr std::string_view kSpellContainer = "spell container";

} // namespace

std::string SpellTextOfName(std::string_view name) {
    const size_t brace = name.find('{');
    // Without a brace the count is npos, and substr takes the whole name.
    const std::string prototype = TrimText(name.substr(0, brace));
    if (!GetSpellDatabase().FindPrototype(prototype)) return {};
    std::string text = prototype;
    if (brace == std::string_view::npos) return text;
    std::string_view runes = name.substr(brace + 1);
    // Text after the closing brace is dropped; if the brace is missing, the runes run to the end
    // of the name.
    if (const size_t close = runes.find('}'); close != std::string_view::npos) runes = runes.substr(0, close);
    std::string codes;
    size_t at = 0;
    // For "a,b" (size 3) the passes start at 0 and 2, and at = 4 ends the loop. An empty list or a
    // trailing separator gives one more pass with an empty item, which is skipped.
    while (at <= runes.size()) {
        size_t end = runes.find_first_of(",;", at);
        if (end == std::string_view::npos) end = runes.size();
        const std::string item = TrimText(runes.substr(at, end - at));
        if (const CRuneRecord* rune = item.empty() ? nullptr : FindRuneByNameOrCode(item)) {
            if (!codes.empty()) codes += ';';
            codes += rune->IndexKey();
        }
        at = end + 1;
    }
    // If no rune was recognised the braces are left out too, and the result is the bare prototype.
    if (!codes.empty()) text += '{' + codes + '}';
    return text;
}

CSpell* MakeNamedSpell(CSpellManager* spells, std::string_view name) {
    if (!spells || !spells->GetOwnerConstructor()) return nullptr;
    const std::string text = SpellTextOfName(name);
    return text.empty() ? nullptr : spells->CreateSpell(text);
}

CItem* MakeNamedSpellItem(CItemManager* items, CSpellManager* spells, std::string_view name) {
    if (!items || !spells || !spells->GetOwnerConstructor()) return nullptr;
    const std::string text = SpellTextOfName(name);
    return text.empty() ? nullptr : items->CreateSpellItem(text, spells);
}

CItem* MakeNamedItem(CItemManager* items, std::string_view name) {
    if (!items || !items->GetOwnerConstructor() || name.find('[') != std::string_view::npos) return nullptr;
    const size_t dot = name.find('.');
    const std::string prototype = Lower(TrimText(name.substr(0, dot)));
    if (prototype == kSpellContainer) return nullptr;
    const CItemDatabase& db = GetItemDatabase();
    int32_t type = 0;
    uint32_t index = 0;
    if (!db.FindAnyPrototype(prototype, type, index)) return nullptr;
    bool hasMaterial = false;
    if (dot != std::string_view::npos) {
        std::string_view rest = name.substr(dot + 1);
        // In "a.b.c" only "b" is checked as the material.
        rest = rest.substr(0, rest.find('.'));
        if (!db.Materials().Find(Lower(TrimText(rest)))) return nullptr;
        hasMaterial = true;
    }
    if ((type == kItemTypeWeapon || type == kItemTypeArmor) && !hasMaterial) return nullptr;
    return items->CreateItem(name);
}
