#pragma once
// The records and narrow views behind the world server's object, spell,
// alarm, loot, item and party services: alarm slots, loot chests, hero
// placements, and the three neighbours those services reach without owning
// them (spell visuals, the script holders, the multiplayer session's sides).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"

class CGameObject;
class CItem;
class CSpell;
class CStream;
class CUnit;
class CWorldServer;

// One of the five alarms of a zone: raised or not, when and where.
struct SAlarmSlot {
    uint8_t active = 0;
    int32_t tick = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// Money and items waiting in a container object for the side it belongs to
// (-1: every side). The chest holds one reference on each item.
struct SLootChest {
    int32_t key = -1;
    int32_t side = -1;
    int32_t money = 0;
    std::vector<CItem*> items;
};

// Where a hero stood when its party left a zone, so that the next deployment
// into the same zone puts it back there.
struct SHeroPlacement {
    int32_t key = -1;
    int32_t condition1 = 0;
    int32_t condition2 = 0;
    CVector position;
    CQuaternion rotation;
};

// The visuals that carry spells from their caster to their targets; the spell
// acts when its visual arrives. The world server makes them with its own
// CSpellVisuals (server/spell_visual.h); tests may install another.
class ISpellVisuals {
public:
    virtual ~ISpellVisuals() = default;
    // Makes one visual; true when it lives on after its first step.
    virtual bool Launch(CWorldServer& server, CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                        const CVector& start, int32_t extra) = 0;
    // The object leaves the world; visuals drop their references to it.
    virtual void OnObjectGone(CGameObject* object) { (void)object; }
    // One server step of every visual; those that finish are dropped.
    virtual void Step(CWorldServer& server) { (void)server; }
    virtual void Clear() {}
    // The zone save's records of the visuals.
    virtual int32_t GetCount() const { return 0; }
    virtual void Write(int32_t index, CStream& stream) {
        (void)index;
        (void)stream;
    }
    virtual bool Read(CWorldServer& server, CStream& stream) {
        (void)server;
        (void)stream;
        return false;
    }
};

// The world server's two script holders as its services use them: texts
// compiled into the zone holder or the run-time world holder and run at
// once, and extra ticks of the zone holder. Without a host nothing runs.
class IServerScriptHost {
public:
    virtual ~IServerScriptHost() = default;
    virtual bool RunZoneScriptText(const std::string& text) = 0;
    virtual void ProcessZoneScript() = 0;
    // The compiler's message goes to message when given.
    virtual bool RunWorldScriptText(const std::string& text, bool runNow, std::string* message) = 0;
    // Both holders drop their references to the object.
    virtual void ForgetObject(CGameObject* object) { (void)object; }
};

// The running multiplayer session as the world server's loot and briefing
// services see it. Without one every key has side -1 and no quest is taken.
class ISessionSides {
public:
    virtual ~ISessionSides() = default;
    // The session player id of the player whose unit has the key; -1.
    virtual int32_t SideOfUnitKey(int32_t unitKey) = 0;
    // The player took the quest of a briefing.
    virtual void TakeQuest(int32_t playerNumber, const std::string& quest) = 0;
    // Whether the program plays a multiplayer game, also while this machine
    // runs the game's map zone on its own.
    virtual bool IsMultiplayerGame() { return false; }
};

// Whether a name may go into generated script text inside double quotes:
// letters, digits and the punctuation of zone, briefing and quest names only,
// so no quote, backslash, bracket or line break can change the script.
bool IsScriptSafeName(const std::string& name);
