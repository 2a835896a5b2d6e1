/*
 * Gives the battle display a world made of plain fields, and a fixture that opens the display on
 * it and feeds it mouse and key input. A test fills the fields, calls Open, sends input or updates
 * the root, and then looks at what came back: flags and lists changed in the world, or bytes
 * written to the world's link. Sent copies those bytes out, and Packet builds the expected bytes
 * in the same layout, so the two can be compared directly. Fields set before Open are seen from
 * the display's first update; later changes are seen when the display next asks.
 */
#pragma once
// The battle display's test pieces: a world of a few units whose answers the
// test sets, the packets its link writes, and a rig with the display open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory_stream.h"
#include "net/player_link.h"
#include "screens/battle_display.h"
#include "screens_test_support.h"

namespace battle_test {

using screens_test::ScreenRig;

// A world of a few units whose answers the test sets.
struct FakeBattleWorld : IBattleWorld {
    // Packets written to this link pile up in its outgoing stream. Sent reads them there, and
    // SpendQuickItem notes how long the stream has become.
    CPlayerClient link{nullptr};
    // A std::map keeps its elements in place, so the reference that Add returns stays valid while
    // more units are added.
    std::map<int32_t, SBattleUnit> units;
    std::map<int32_t, int32_t> levels;
    std::vector<int32_t> own;
    std::vector<int32_t> enemies;
    int32_t underMouse = -1;
    CVector ground{10.0f, 20.0f, 3.0f};
    std::vector<int32_t> inFrame;
    bool multiplayer = false;
    std::map<std::string, float> vars;
    // Negative means that no exit is found: FindZoneExit returns true from 0 upwards.
    int32_t exitIndex = -1;
    std::string exitName;
    bool heroesInExit = false;
    int32_t money = 0;
    std::vector<CItem*> handed;  // the player's handed items
    CMemoryStream block;
    int32_t version = 0;
    std::vector<std::string> said;  // "key kind"
    // The lines the units speak, by kind (none: nothing is said), and the
    // named lines asked for ("key kind name").
    std::map<int32_t, std::string> lines;
    std::vector<std::string> named;
    // The session: players' numbers by their heroes' keys, and the commands sent ("kind text").
    std::map<int32_t, int32_t> playerNumbers;
    std::vector<std::string> sessionCommands;
    // What the panels read and ask.
    std::map<int32_t, SBattleUnitInfo> infos;
    SBattleZone zone;
    SBattleView view;
    std::vector<CVector> cameraMoves;
    int32_t headingResets = 0;
    std::vector<int32_t> visible;
    std::vector<CVector> lights;
    std::vector<CVector> exits;
    float hour = 12.0f;
    int32_t tick = 55;
    int32_t followed = -1;
    std::vector<SBattleHero> heroes;  // the local party's hero records
    std::vector<SBattlePlayer> sessionPlayers;  // the multiplayer session's player records
    // The item panels' view: items by (unit, group, slot), tools, active
    // weapons, the quick items spent (with the bytes sent before each) and
    // the nearest enemy.
    std::map<std::tuple<int32_t, int32_t, int32_t>, SBattleItem> items;
    std::vector<SBattleItem> tools;
    std::map<int32_t, int32_t> activeWeapons;
    // Each entry is the size of the outgoing stream at the moment of the spending. An entry of 0
    // means the item was spent before anything was sent; an entry equal to the packet's length
    // means it was spent after.
    std::vector<int32_t> spentAfterBytes;
    int32_t nearestEnemy = -1;
    int32_t readiness = 0;
    // The map object under the mouse and whether it takes the chosen tool.
    SBattleObject objectUnderMouse;
    bool acceptsTool = false;

    // Makes a unit that can be targeted and returns it for further setting up. Add a key once: a
    // second call resets the flags, position and name of the same record, and for an own unit
    // lists the key twice in `own`.
    SBattleUnit& Add(int32_t key, bool isOwn, CVector position = {}) {
        SBattleUnit& unit = units[key];
        unit.key = key;
        unit.flags = CBattleScreen::kTargetFlag;
        unit.position = position;
        unit.name = "unit" + std::to_string(key);
        if (isOwn) own.push_back(key);
        return unit;
    }
    CPlayerClient* GetLink() override { return &link; }
    bool IsMultiplayer() override { return multiplayer; }
    std::vector<int32_t> GetOwnUnits() override { return own; }
    // Hands out a copy, so a change to `units` reaches the caller at its next call. For an unknown
    // key `out` is left as it was.
    bool GetUnit(int32_t key, SBattleUnit& out) override {
        auto it = units.find(key);
        if (it == units.end()) return false;
        out = it->second;
        return true;
    }
    // A key with no level set gives 0, because operator[] creates the missing entry.
    int32_t GetUnitLevel(int32_t key) override { return levels[key]; }
    // Enmity does not depend on who asks: a key listed in `enemies` is an enemy to all units.
    bool IsEnemy(int32_t, int32_t other) override {
        return std::find(enemies.begin(), enemies.end(), other) != enemies.end();
    }
    int32_t PickUnit(int32_t, int32_t) override { return underMouse; }
    SBattleObject PickObject(int32_t, int32_t) override { return objectUnderMouse; }
    bool AcceptsTool(int32_t, int32_t) override { return acceptsTool; }
    // The screen point is ignored, so a click anywhere lands on `ground`, and there is no way to
    // miss the ground here.
    bool ScreenToGround(int32_t, int32_t, CVector& out) override {
        out = ground;
        return true;
    }
    std::vector<int32_t> CollectUnitsInRect(const platform::Rect&) override { return inFrame; }
    // operator[] would create a blank unit for an unknown key, so pass keys that were added
    // before.
    void Select(int32_t key) override { units[key].flags |= CBattleScreen::kSelectedFlag; }
    // A negative key clears the selection of all units; any other key clears that unit alone, and
    // an unknown one changes nothing.
    void Deselect(int32_t key) override {
        for (auto& [k, unit] : units)
            if (key < 0 || k == key) unit.flags &= ~CBattleScreen::kSelectedFlag;
    }
    void SetHighlight(int32_t key, bool on) override {
        if (on)
            units[key].flags |= CBattleScreen::kHighlightFlag;
        else
            units[key].flags &= ~CBattleScreen::kHighlightFlag;
    }
    // Both outputs are written even when the answer is false, so a caller has to go by the return
    // value.
    bool FindZoneExit(const CVector&, int32_t& index, std::string& name) override {
        index = exitIndex;
        name = exitName;
        return exitIndex >= 0;
    }
    bool AreHeroesInExit(int32_t) override { return heroesInExit; }
    float GetVar(const std::string& name) override { return vars[name]; }
    int32_t GetMoney() override { return money; }
    std::vector<CItem*> GetHandedItems() override { return handed; }
    // Notes the request in `said` whether or not a line exists. A named request is also noted in
    // `named` and answers with the name itself; an unnamed one answers with the line set for its
    // kind, or an empty string for silence.
    std::string PlayUnitAck(int32_t key, int32_t kind, const std::string& name) override {
        said.push_back(std::to_string(key) + " " + std::to_string(kind));
        if (!name.empty()) {
            named.push_back(std::to_string(key) + " " + std::to_string(kind) + " " + name);
            return name;
        }
        auto it = lines.find(kind);
        return it == lines.end() ? std::string() : it->second;
    }
    int32_t GetPlayerNumberOfUnit(int32_t key) override {
        auto it = playerNumbers.find(key);
        return it == playerNumbers.end() ? -1 : it->second;
    }
    void SendSessionCommand(int32_t kind, const std::string& text) override {
        sessionCommands.push_back(std::to_string(kind) + " " + text);
    }
    // An empty slot is simply an absent entry: the answer is false and `out` keeps its old
    // contents.
    bool GetUnitItem(int32_t unit, int32_t group, int32_t slot, SBattleItem& out) override {
        auto it = items.find({unit, group, slot});
        if (it == items.end()) return false;
        out = it->second;
        return true;
    }
    std::vector<SBattleItem> GetTools(int32_t) override { return tools; }
    int32_t GetActiveWeapon(int32_t unit) override {
        auto it = activeWeapons.find(unit);
        return it == activeWeapons.end() ? -1 : it->second;
    }
    void SetActiveWeapon(int32_t unit, int32_t slot) override { activeWeapons[unit] = slot; }
    // Lowers the count for quick kind 8 alone, and not below zero: a stack of 2 becomes 1, then 0,
    // and the entry stays in its slot. The stream size is noted on each call, even for an empty
    // slot or another kind, so a test can check the order of spending and sending.
    void SpendQuickItem(int32_t unit, int32_t slot) override {
        auto it = items.find({unit, IBattleWorld::kQuickSlots, slot});
        if (it != items.end() && it->second.quickKind == 8 && it->second.count > 0) --it->second.count;
        spentAfterBytes.push_back(link.Outgoing().GetSize());
    }
    int32_t GetReadiness(int32_t, bool, int32_t) override { return readiness; }
    int32_t FindNearestEnemy(int32_t) override { return nearestEnemy; }
    bool GetUnitInfo(int32_t key, SBattleUnitInfo& out) override {
        auto it = infos.find(key);
        if (it == infos.end()) return false;
        out = it->second;
        return true;
    }
    SBattleZone GetZone() override { return zone; }
    bool GetView(SBattleView& out) override {
        out = view;
        return true;
    }
    // Recorded as a vector with z = 0, since the request has no height.
    void MoveCameraTo(float x, float y) override { cameraMoves.emplace_back(x, y, 0.0f); }
    void ResetCameraHeading() override { ++headingResets; }
    void FollowUnit(int32_t key) override { followed = key; }
    int32_t GetFollowedUnit() override { return followed; }
    std::vector<int32_t> GetVisibleUnits() override { return visible; }
    std::vector<CVector> GetLights() override { return lights; }
    std::vector<CVector> GetExitCentres() override { return exits; }
    float GetHourOfDay() override { return hour; }
    void SetTickLength(int32_t milliseconds) override { tick = milliseconds; }
    std::vector<SBattleHero> GetHeroes() override { return heroes; }
    void SetHeroSelected(int32_t unitKey, bool selected) override {
        for (SBattleHero& hero : heroes)
            if (hero.unitKey == unitKey) hero.selected = selected;
    }
    std::vector<SBattlePlayer> GetSessionPlayers() override { return sessionPlayers; }
    CMemoryStream* GetStateBlock() override { return &block; }
    int32_t GetStateVersion() override { return version; }
};

// Packet bodies as the link writes them.
struct Packet {
    // The appending methods return the packet itself, so a body can be written as one chain in
    // field order.
    std::vector<uint8_t> bytes;
    Packet& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Packet& I32(int32_t v) {
        // Lowest byte first: 0x12345678 becomes 78 56 34 12. The value is made unsigned before the
        // shift so that negative numbers give their plain two's complement bytes.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Packet& F32(float v) {
        // The float's bit pattern is copied, not its value converted: 1.0f is 0x3F800000 and is
        // written as 00 00 80 3F.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return I32(static_cast<int32_t>(bits));
    }
    Packet& Point(const CVector& p) { return F32(p.x).F32(p.y).F32(p.z); }
    // The count goes first, then the keys in the given order; an empty list is four zero bytes.
    Packet& Units(const std::vector<int32_t>& keys) {
        I32(static_cast<int32_t>(keys.size()));
        for (int32_t key : keys) I32(key);
        return *this;
    }
};

// Copies all that was written so far without using it up. The stream has one position for reading
// and writing, so it is put back afterwards; otherwise the next packet could land in the wrong
// place. A second call returns the earlier packets again, with any new ones after them.
inline std::vector<uint8_t> Sent(CPlayerClient& link) {
    CMemoryStream& out = link.Outgoing();
    std::vector<uint8_t> bytes(static_cast<size_t>(out.GetSize()));
    const int32_t at = out.GetPosition();
    out.Seek(0);
    if (!bytes.empty()) out.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.Seek(at);
    return bytes;
}

constexpr uint32_t kHeadScan = 0x23;  // the key bound to cs_head in these tests
constexpr uint32_t kAltFlags = 0x38;

// Tests set up `world` first and then call Open themselves, because the display is not created in
// SetUp.
class BattleDisplayTest : public testing::Test {
protected:
    // Binds the scan codes before any display exists, so the actions are in place when Open
    // creates it.
    void SetUp() override {
        rig.host.keyMap[kHeadScan] = CBattleScreen::kFirstAimAction;
        rig.host.keyMap[0x14] = CBattleScreen::kLogTabAction;
        rig.host.keyMap[0x15] = CBattleScreen::kItemsTabAction;
    }
    void Open() {
        // The root receives the screen through its constructor and SetBaseScreen; the fixture
        // keeps a plain pointer and does not delete it.
        screen = new CBattleScreen(&rig.root, rig.services, world);
        rig.root.SetBaseScreen(screen);
        rig.root.Update();  // the display takes in the own units
    }
    // Selects own units through the world, as a frame or a click would.
    void SelectAll() {
        for (int32_t key : world.own) world.Select(key);
    }
    void Click(int32_t x, int32_t y) {
        rig.root.OnLButtonDown(1, x, y);
        rig.root.OnLButtonUp(0, x, y);
    }
    // Follows the order of Windows messages: down, up, double click, up. The second press arrives
    // as the double click and not as another button down.
    void DoubleClick(int32_t x, int32_t y) {
        Click(x, y);
        rig.root.OnLButtonDblClk(1, x, y);
        rig.root.OnLButtonUp(0, x, y);
    }
    // A release carries the two top bits that Windows sets in a key-up message, so code reading
    // the scan code must mask them off.
    void Key(uint32_t scan, bool down) {
        if (down)
            rig.root.OnKeyDown(0, 1, scan);
        else
            rig.root.OnKeyUp(0, 1, scan | 0xC0000000u);
    }

    // The world outlives the rig, whose screens use it while they close.
    FakeBattleWorld world;
    ScreenRig rig{"battle_display"};
    CBattleScreen* screen = nullptr;
};

} // namespace battle_test
