#pragma once
// What the battle display asks of the world client and the game around it:
// the local player's units and link, picking under the mouse, the ground
// under a point, the selection and highlight marks, the zone exits, the
// party's variables and heroes, the camera's carrier, the units' spoken
// acknowledgements and the saved interface state. Units are named by their
// keys; every operation has a neutral answer, so the display runs with no
// world behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"
#include "platform/surface_types.h"

class CItem;

class CMemoryStream;
class CObject3D;
class CPlayerClient;

// What the display reads of a unit.
struct SBattleUnit {
    int32_t key = -1;
    // Its own name (empty for most; the display then names it by its key
    // or its kind, CBattleScreen::GetUnitDisplayName).
    std::string name;
    // Its kind's name (the unit prototype's).
    std::string kind;
    bool dead = false;
    uint32_t flags = 0;
    CVector position;
    // The unit's own y axis (the second axis of its orientation).
    CVector yAxis{0.0f, 1.0f, 0.0f};
    int32_t hitPoints = 0, maxHitPoints = 0;
    int32_t mana = 0, maxMana = 0;
    // Its face picture ("face" + gender letter + number; empty: none).
    std::string face;
    // Its body's model name, its build (0 thin .. 1 fat) and the number of
    // the head model its portrait wears ("infa" + model + build word +
    // number + "face").
    std::string model;
    float build = 0.5f;
    int32_t faceModel = 1;
    // Movement mode (0 crawl, 1 sneak, 2 walk, 3 run) and swarm flag (0, 1).
    int32_t moveMode = 2;
    int32_t swarm = 0;
    // Hostile to the local player (both enemy masks hold its number).
    bool hostile = false;
};

// What the unit info panel shows of a unit beyond SBattleUnit.
struct SBattleUnitInfo {
    // The body's height and how far its feet stand above the model's origin,
    // from the unit's kind, times the unit's scale against its kind's.
    float height = 1.0f, lift = 0.0f;
    int32_t level = 0;
    // The six body parts: state (0 none, 1 lost, 2 hit, 3 whole), hit
    // points, maximum and the model's name for the part ("skull", "torso",
    // "leg", "arm" or another).
    struct SPart {
        int32_t state = 0;
        int32_t hitPoints = 0, maxHitPoints = 0;
        std::string name;
    };
    SPart parts[6];
    // Speed in world units a step: in its movement mode, and running.
    float speed = 0.0f, runSpeed = 0.0f;
    // The kind of its movement (2 or more: it has a text "move_<kind - 1>").
    int32_t moveKind = 0;
    // How far it sees at the world's present night.
    float sightRange = 0.0f;
    // Its attack: attack and defence values, damage and the damage type.
    int32_t attack[2] = {};
    float damageMin = 0.0f, damageMax = 0.0f;
    int32_t damageType = 0;
    int32_t statByte = 0;
    // Protection against the six damage kinds and the base (the seventh).
    float protection[7] = {};
    // Its kind knows spells.
    bool hasAbilities = false;
    int32_t experience = 0;
    // Active spell states: the spell's name (its text is "spell " + name;
    // empty when the spell is unknown), icon id and first value.
    struct SEffect {
        std::string name;
        int32_t icon = -1;
        int32_t value = 0;
    };
    std::vector<SEffect> effects;
};

// The zone the local player is in, as the zone list knows it.
struct SBattleZone {
    bool known = false;
    std::string name;
    int32_t width = 0, height = 0;  // the record's two sizes (cells of 32 units)
    std::string picture;
};

// The camera as the minimap shows it: its look-at point and the x, y of its
// view axis.
struct SBattleView {
    CVector lookAt;
    CVector axis{0.0f, 1.0f, 0.0f};
};

// An object of any class under the mouse.
struct SBattleObject {
    int32_t key = -1;
    bool usable = false;
    bool locked = false;
};

// What the item panels show of a spell: its name (its text is "spell " +
// name), whether it is aimed at units (no area) and at enemies,
// and the values its sheet prints (the time in world steps).
struct SBattleSpell {
    std::string name;
    bool atUnits = false;
    bool atEnemy = false;
    int32_t cost = 0;
    bool showsValue1 = false;
    int32_t value1 = 0, value2 = 0, value3 = 0, value5 = 0;
    float radius = 0.0f;
    float time = 0.0f;
    int32_t school = 0;
};

// What the item panels show of an item in a unit's slot or of a tool.
struct SBattleItem {
    int32_t key = -1;
    // The head of its tooltips: name, kind and description, a line each.
    std::string description;
    // The picture drawn on its button (empty: a plain button) and the
    // interface figure that shows it (empty or unknown: a flat picture).
    std::string picture;
    std::string model;
    // Quick items: 5 charged, 8 used up by count; 0 for anything else.
    int32_t quickKind = 0;
    int32_t count = 0, charge = 0, maxCharge = 0;
    // Weapons: the damage, its first damage type with a value (-1 none) and
    // the two extra values of the second tooltip line.
    int32_t damageMin = 0, damageRange = 0;
    int32_t damageType = -1;
    int32_t extra1 = 0, extra2 = 0;
    bool hasSpell = false;
    SBattleSpell spell;
};

// A player record of the multiplayer session.
struct SBattlePlayer {
    int32_t number = -1;
    // 0 in the zone, 1 at the base, 2 in the camp, 3 and 4 connecting.
    int32_t status = 0;
    // Its hero's unit key (-1 none).
    int32_t unitKey = -1;
    bool local = false;
    std::string name;
    // Its hero as a portrait shows it: the face picture, the body's model
    // and the head model's number (as SBattleUnit has them).
    std::string face;
    std::string model;
    int32_t faceModel = 1;
};

// A hero of the local party, in the party's order.
struct SBattleHero {
    int32_t unitKey = -1;
    bool selected = false;
};

class IBattleWorld {
public:
    virtual ~IBattleWorld() = default;

    // The local player's link; none: orders go nowhere.
    virtual CPlayerClient* GetLink() { return nullptr; }
    virtual bool IsMultiplayer() { return false; }
    // The keys of the local player's units in the client world.
    virtual std::vector<int32_t> GetOwnUnits() { return {}; }
    // False when the client world has no unit of the key.
    virtual bool GetUnit(int32_t key, SBattleUnit& out) {
        (void)key;
        (void)out;
        return false;
    }
    virtual int32_t GetUnitLevel(int32_t key) {
        (void)key;
        return 0;
    }
    // Whether `other` counts as an enemy of `unit`.
    virtual bool IsEnemy(int32_t unit, int32_t other) {
        (void)unit;
        (void)other;
        return false;
    }

    // Under a screen point (client pixels): the unit (-1 none), an object of
    // any class, the ground (false without one).
    virtual int32_t PickUnit(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return -1;
    }
    virtual SBattleObject PickObject(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return {};
    }
    virtual bool ScreenToGround(int32_t x, int32_t y, CVector& out) {
        (void)x;
        (void)y;
        (void)out;
        return false;
    }
    // The units drawn inside a screen rectangle (client pixels).
    virtual std::vector<int32_t> CollectUnitsInRect(const platform::Rect& rect) {
        (void)rect;
        return {};
    }

    // Selection (flag 0x10) and highlight (flag 0x100); Deselect(-1) clears
    // every selection.
    virtual void Select(int32_t key) { (void)key; }
    virtual void Deselect(int32_t key) { (void)key; }
    virtual void SetHighlight(int32_t key, bool on) {
        (void)key;
        (void)on;
    }

    // The zone exit under a ground point (not one named "none"): its index
    // and name.
    virtual bool FindZoneExit(const CVector& point, int32_t& index, std::string& name) {
        (void)point;
        index = -1;
        name.clear();
        return false;
    }
    // Every living hero of the party stands inside the exit.
    virtual bool AreHeroesInExit(int32_t index) {
        (void)index;
        return false;
    }
    // Multiplayer: out of the session's zone through the game flow.
    virtual void LeaveSessionZone() {}
    // The number of the session's player whose hero is the unit (-1 none),
    // and a text command to the session's host (4 kick, 5 ban a player by
    // number); the host obeys only its own player's commands.
    // The session's player records (empty outside a multiplayer session).
    virtual std::vector<SBattlePlayer> GetSessionPlayers() { return {}; }
    virtual int32_t GetPlayerNumberOfUnit(int32_t key) {
        (void)key;
        return -1;
    }
    virtual void SendSessionCommand(int32_t kind, const std::string& text) {
        (void)kind;
        (void)text;
    }

    // The local party: a variable, its money, its heroes in order.
    virtual float GetVar(const std::string& name) {
        (void)name;
        return 0.0f;
    }
    virtual int32_t GetMoney() { return 0; }
    // The items handed to the local player (its object list), in order.
    virtual std::vector<CItem*> GetHandedItems() { return {}; }
    virtual std::vector<SBattleHero> GetHeroes() { return {}; }
    // Single player with the world server in the mode where the local player
    // plays its player 0's party: the hero record of the unit keeps its
    // selected state.
    virtual void SetHeroSelected(int32_t unitKey, bool selected) {
        (void)unitKey;
        (void)selected;
    }

    // The camera follows the unit (-1: nothing); the unit it follows.
    virtual void FollowUnit(int32_t key) { (void)key; }
    virtual int32_t GetFollowedUnit() { return -1; }

    // The unit speaks its acknowledgement of the event kind (or, for the
    // scripts' kinds 42 and 43, the named one); the name of the line spoken,
    // empty when none was.
    static constexpr int32_t kSayNamed = 42;
    static constexpr int32_t kSayNamedBlock = 43;
    virtual std::string PlayUnitAck(int32_t key, int32_t kind, const std::string& named) {
        (void)key;
        (void)kind;
        (void)named;
        return {};
    }

    // The item panels: the item in a slot of a unit (weapons 0..3, quick
    // items 0..3, spells 0..7); false when the slot is empty.
    enum : int32_t { kWeaponSlots = 0, kQuickSlots = 1, kSpellSlots = 2 };
    virtual bool GetUnitItem(int32_t unit, int32_t group, int32_t slot, SBattleItem& out) {
        (void)unit;
        (void)group;
        (void)slot;
        (void)out;
        return false;
    }
    // The local player's tools, when the unit is its current unit.
    virtual std::vector<SBattleItem> GetTools(int32_t unit) {
        (void)unit;
        return {};
    }
    // The unit's active weapon slot (-1 none); recording a new one.
    virtual int32_t GetActiveWeapon(int32_t unit) {
        (void)unit;
        return -1;
    }
    virtual void SetActiveWeapon(int32_t unit, int32_t slot) {
        (void)unit;
        (void)slot;
    }
    // A used-up quick item in the slot loses one of its count (above 0).
    virtual void SpendQuickItem(int32_t unit, int32_t slot) {
        (void)unit;
        (void)slot;
    }
    // Whether the unit can use the quick item or cast the spell of the slot:
    // 0 ready, else the reason.
    virtual int32_t GetReadiness(int32_t unit, bool quickItem, int32_t slot) {
        (void)unit;
        (void)quickItem;
        (void)slot;
        return 0;
    }
    // The nearest living unit hostile to the unit among those seen (-1 none).
    virtual int32_t FindNearestEnemy(int32_t unit) {
        (void)unit;
        return -1;
    }
    virtual int32_t GetScienceLevel(int32_t unit) {
        (void)unit;
        return 0;
    }
    // Whether the object takes the tool.
    virtual bool AcceptsTool(int32_t object, int32_t toolKey) {
        (void)object;
        (void)toolKey;
        return false;
    }

    // The unit info panel's view of a unit; false when there is none.
    virtual bool GetUnitInfo(int32_t key, SBattleUnitInfo& out) {
        (void)key;
        (void)out;
        return false;
    }
    // The unit's model as the client world draws it (the panel borrows it
    // for one draw and puts it back); null when it has none.
    virtual CObject3D* GetUnitFigure(int32_t key) {
        (void)key;
        return nullptr;
    }

    // The minimap: the zone, the camera, moving the camera's look-at point
    // (it stops following), its heading back to 0, the units the local
    // player sees (and in multiplayer the others it is told of), the lights
    // and the centres of the zone's exits not named "none".
    virtual SBattleZone GetZone() { return {}; }
    virtual bool GetView(SBattleView& out) {
        (void)out;
        return false;
    }
    virtual void MoveCameraTo(float x, float y) {
        (void)x;
        (void)y;
    }
    virtual void ResetCameraHeading() {}
    virtual std::vector<int32_t> GetVisibleUnits() { return {}; }
    virtual std::vector<int32_t> GetOtherPlayersUnits() { return {}; }
    virtual std::vector<CVector> GetLights() { return {}; }
    virtual std::vector<CVector> GetExitCentres() { return {}; }

    // The clock: the hour of the day (0 .. 24) and the world step in
    // milliseconds (55 normal, 27 fast).
    virtual float GetHourOfDay() { return 12.0f; }
    virtual void SetTickLength(int32_t milliseconds) { (void)milliseconds; }

    // The interface state of a saved game just loaded (empty otherwise) and
    // the version of that game; none: nothing is kept.
    virtual CMemoryStream* GetStateBlock() { return nullptr; }
    virtual int32_t GetStateVersion() { return 0; }
};

// The neutral world, shared.
IBattleWorld& NoBattleWorld();
