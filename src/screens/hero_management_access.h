#pragma once
// What the multiplayer hero screen asks of the program: the party being
// viewed or created, the stored heroes, and leaving the multiplayer set-up.
// The neutral form has none of them, so the screen runs in tests with a fake.
#include "screens/hero_units.h"

class CParty;
class CPartyFileList;

// What hero management needs of the program.
class IHeroManagementAccess {
public:
    virtual ~IHeroManagementAccess() = default;
    // The party being viewed or created: the hero the player takes into
    // multiplayer (null: none).
    virtual CParty* GetParty() { return nullptr; }
    // The stored heroes (the screen reads them from the game folder).
    virtual CPartyFileList* GetHeroList() { return nullptr; }
    // Leaves the multiplayer set-up: the sessions are dropped and the
    // single-player databases loaded again.
    virtual void EndMultiplayer() {}
    // Where the hero's display unit is made (none: no model is shown).
    virtual IHeroUnitWorld& HeroUnits() { return NoHeroUnits(); }
};

IHeroManagementAccess& NoHeroManagementAccess();
