// Items and spells that zone scripts make by name: items for players and
// units, spells for units, the repair of every item, and spells cast without
// a caster. Names come from zone data that players share, so each is checked
// against the databases before the item manager sees it: a name they do not
// know is a warning, never the end of the program.
#include <cctype>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/instance_iterator.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "party/player.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/item_name.h"
#include "rpg/spell_manager.h"
#include "server/world_server.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "units/unit_server.h"

namespace {

constexpr std::string_view kSpellContainerName = "spell container";
constexpr std::string_view kMaterialName = "material";

// Whether the spell manager can make a spell of the text "name{rune;...}":
// its prototype must exist (unknown runes are only left out).
bool IsKnownSpellText(std::string_view text) {
    const size_t brace = text.find('{');
    const std::string_view name = TrimBlanks(text.substr(0, brace));
    return GetSpellDatabase().FindPrototype(name) != nullptr;
}

// Whether the item manager can make an item of the text
// "prototype[.material][[argument]]" without failing: the prototype must
// exist, weapons and armour need a known material, and a spell argument
// needs a known spell prototype.
bool IsKnownItemText(std::string_view text) {
    const SItemName parsed = ParseItemName(text);
    const std::vector<std::string>& parts = parsed.parts;
    const std::string& argument = parsed.argument;
    const std::string& name = parts[0];
    if (name == kSpellContainerName) return IsKnownSpellText(argument);
    const CItemDatabase& db = GetItemDatabase();
    int32_t type = 0;
    uint32_t index = 0;
    if (!db.FindAnyPrototype(name, type, index)) return false;
    if ((type == kItemTypeWeapon || type == kItemTypeArmor) && (parts.size() < 2 || !db.Materials().Find(parts[1])))
        return false;
    if (!argument.empty() && name != kMaterialName && !IsKnownSpellText(argument)) return false;
    return true;
}

// An item made and not handed on goes back to its manager.
void Discard(CItem* item) {
    if (!item || item->GetRefCount() != 0) return;
    item->AddRef();
    item->Release();
}

} // namespace

CItem* CWorldServerScripts::MakeItem(const std::string& text) {
    if (!IsKnownItemText(text)) {
        TraceWarning("Script: unknown item \"%s\"", text.c_str());
        return nullptr;
    }
    return m_server.CreateItemByName(text);
}

// The item goes to the player's handed objects, which announce it to its
// client.
void CWorldServerScripts::GiveItem(int32_t player, const std::string& name) {
    CPlayer* p = Player(player);
    if (!p) return;
    CItem* item = MakeItem(name);
    if (!item) return;
    m_server.HandItemsToPlayer(*p, {item});
    Discard(item);
}

// Only quest items go into a unit's backpack; anything else is dropped.
void CWorldServerScripts::GiveUnitQuestItem(CGameObject* unit, const std::string& name) {
    CUnit* u = UnitOf(unit);
    if (!u) return;
    CItem* item = MakeItem(name);
    if (!item) return;
    if (item->GetClassId() == kItemQuestClassId) u->AddToBackpack(item);
    Discard(item);
}

void CWorldServerScripts::GiveUnitSpell(CGameObject* unit, const std::string& name) {
    CUnit* u = UnitOf(unit);
    CItemManager* items = m_server.GetItemManager();
    if (!u || !items) return;
    if (!IsKnownSpellText(name)) {
        TraceWarning("Script: unknown spell \"%s\"", name.c_str());
        return;
    }
    CItem* item = items->CreateSpellItem(name, m_server.GetSpellManager());
    if (!item) return;
    // A unit whose eight spell slots are taken gets nothing.
    if (u->AddSpell(item) >= 0) {
        if (CUnitServer* part = PartOf(unit)) part->RefreshItems();
        m_server.NoteSpellGivenToHero(*u, *item);
    }
    Discard(item);
}

void CWorldServerScripts::FixItems() {
    CItemManager* items = m_server.GetItemManager();
    if (!items) return;
    // An item's condition is its durability.
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(items); object; object = walk.Next())
        if (auto* item = dynamic_cast<CItem*>(object)) item->SetDurability(item->GetMaxDurability());
}

// A spell without caster from the origin at the target object (or point).
void CWorldServerScripts::CastSpell(const std::string& name, const float (&origin)[3], CGameObject* target,
                                    const float (&aim)[3]) {
    CSpellManager* spells = m_server.GetSpellManager();
    if (!spells) return;
    if (!IsKnownSpellText(name)) {
        TraceWarning("Script: unknown spell \"%s\"", name.c_str());
        return;
    }
    CSpell* spell = spells->CreateSpell(name);
    if (!spell) return;
    spell->AddRef();
    m_server.CastSpellFrom(spell, nullptr, CVector(origin[0], origin[1], origin[2]), target,
                           CVector(aim[0], aim[1], aim[2]), 0);
    spell->Release();
}
