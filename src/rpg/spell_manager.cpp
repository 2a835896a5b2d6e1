/*
 * Turns a spell text or a rune list into a registered spell by borrowing the spell constructor of
 * the attached owner. Both ways run the same sequence: set this manager, begin with the prototype,
 * offer the runes, end, clone the finished spell, and clear the manager. The constructor holds one
 * construction at a time, so the steps of two spells must not be interleaved.
 */
#include "rpg/spell_manager.h"

#include <string>

#include "core/errors.h"
#include "rpg/spell.h"
#include "rpg/spell_constructor.h"
#include "rpg/spell_container.h"
#include "rpg/spell_database.h"

namespace {

// A fixed set of characters keeps the result independent of the locale and accepts negative char
// values, which std::isspace does not.
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimEnd(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    return TrimEnd(text);
}

// Splits a spell text into the prototype name and the rune items (each
// trimmed; empty items stay).
void SplitSpellText(std::string_view text, std::string& name, std::vector<std::string>& runes) {
    runes.clear();
    const size_t brace = text.find('{');
    if (brace == std::string_view::npos) {
        name = Trim(text);
        return;
    }
    name = Trim(text.substr(0, brace));
    // The text "x { a1 ; ; m2 }" gives the name "x" and the items "a1", "" and "m2". Closing
    // braces are optional, and several at the end are dropped together.
    std::string_view part = Trim(text.substr(brace + 1));
    while (!part.empty() && part.back() == '}') part.remove_suffix(1);
    part = TrimEnd(part);
    for (;;) {
        const size_t semicolon = part.find(';');
        // Without a further semicolon the length is npos, so substr takes all the rest as the last
        // item.
        runes.emplace_back(Trim(part.substr(0, semicolon)));
        if (semicolon == std::string_view::npos) break;
        part.remove_prefix(semicolon + 1);
    }
}

} // namespace

CGameObject* CSpellManager::CreateInstant(int32_t typeCode) {
    switch (typeCode) {
    case kSpellTypeTag: return new CSpell;
    case kSpellContainerTypeTag: return new CSpellContainer;
    default: return nullptr;
    }
}

CSpellContainer* CSpellManager::CreateSpellContainer() {
    return dynamic_cast<CSpellContainer*>(RegisterInstant(kSpellContainerTypeTag, -1));
}

CSpell* CSpellManager::CreateBlankSpell() { return dynamic_cast<CSpell*>(RegisterInstant(kSpellTypeTag, -1)); }

CSpellConstructor* CSpellManager::GetOwnerConstructor() const {
    // The cast crosses from the attached world to its owner interface; an object without that
    // interface, like a null one, gives no constructor.
    auto* owner = dynamic_cast<ISpellOwner*>(GetAttachedWorld());
    return owner ? owner->GetSpellConstructor() : nullptr;
}

CSpell* CSpellManager::CreateSpell(std::string_view text) {
    std::string name;
    std::vector<std::string> runeCodes;
    SplitSpellText(text, name, runeCodes);

    CSpellConstructor* constructor = GetOwnerConstructor();
    if (!constructor) ReportFatalError("No valid spell constructor\n");
    const CSpellDatabase& db = GetSpellDatabase();
    constructor->SetManager(this);
    if (!constructor->BeginConstructSpell(db.FindPrototype(name)))
        ReportFatalError("Can't begin spell construction with prototype \"%s\"\n", name.c_str());
    for (const std::string& code : runeCodes) {
        if (!code.empty()) constructor->AddRune(db.FindRune(code));
    }
    if (!constructor->EndConstructSpell()) ReportFatalError("Can't end spell construction\n");
    // The clone must come before the manager is cleared, because clearing it lets go of the
    // container in which the built spell is embedded.
    CSpell* spell = constructor->GetContainer()->GetSpell().Clone(*this);
    constructor->SetManager(nullptr);
    return spell;
}

CSpell* CSpellManager::CreateSpellFromRunes(const CSpellPrototype* prototype,
                                            const std::vector<const CRuneRecord*>& runes) {
    CSpellConstructor* constructor = GetOwnerConstructor();
    if (!constructor) ReportFatalError("No valid spell constructor\n");
    constructor->SetManager(this);
    // A null prototype ends the program inside BeginConstructSpell, so the message below can read
    // the name.
    if (!constructor->BeginConstructSpell(prototype))
        ReportFatalError("Can't begin spell construction with prototype \"%s\"\n", prototype->name.c_str());
    // The limit counts offers, not accepted runes: a rune the prototype forbids still uses up one
    // of the eight places.
    for (size_t i = 0; i < runes.size() && i < kMaxRunesOffered; ++i) constructor->AddRune(runes[i]);
    if (!constructor->EndConstructSpell()) ReportFatalError("Can't end spell construction\n");
    CSpell* spell = constructor->GetContainer()->GetSpell().Clone(*this);
    constructor->SetManager(nullptr);
    return spell;
}
