/*
 * Stands in for the game world behind a client link and keeps what each callback was given, so
 * that a test can compare it after the link has applied a message. Some fields work the other way:
 * the test sets the zone name, own units, unit level, worn items and multiplayer flag, and the
 * link reads them back through the getters. Repeated events mostly pile up in lists or counters,
 * while settings such as the camera keep only the last value. Callbacks that return a bool mostly
 * accept everything, but water, unit actions and effects can fail. A derived world can call the
 * base method to keep the record and add its own behaviour.
 */
#pragma once
// A world client behind the client end of the player link that records what
// the server's packets ask of it.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ai/unit_path.h"
#include "net/player_link.h"
#include "net/update_stream.h"
#include "world/water_levels.h"

namespace server_testing {

class RecordingClientWorld : public IClientLinkWorld {
public:
    bool LoadZone(CMemoryStream& block) override {
        zoneBlocks.push_back(block.GetSize());
        // The bytes are copied, so a test can look at the description after the message's stream
        // is gone.
        lastZone.assign(block.GetData(), block.GetData() + block.GetSize());
        // The block is recorded first, so the hook already finds it in zoneBlocks. The check is
        // needed because calling an empty std::function throws.
        if (onZoneLoad) onZoneLoad();
        return true;
    }
    bool ReadStaticObjects(CMemoryStream&) override { return true; }
    const std::string& GetZoneName() const override { return zone; }
    void SetViewCentre(const CVector& c) override { view = c; }
    void SetCameraView(float d, float p) override {
        distance = d;
        pitch = p;
    }
    void RecallCameraShortcut(int32_t s) override { shortcut = s; }
    void SetCameraAngle(float a) override { angle = a; }
    void SetMainScreen(int32_t s, int32_t) override { screens.push_back(s); }
    void ForwardKey(int32_t key) override { keys.push_back(key); }
    void RequestZone(const std::string& name, int32_t) override { zoneRequests.push_back(name); }
    void UnitNotice(int32_t, int32_t) override {}
    void InterfaceCommand(const std::string& command) override { commands.push_back(command); }
    bool CreateObject(const SObjectCreation& h, CMemoryStream& state) override {
        created.push_back(h.id);
        createdClasses.push_back(h.classId);
        // A second announcement of the same id replaces its header and state size, while the
        // created list gets another entry, so duplicates show only there.
        headers[h.id] = h;
        // Only the size is kept and the stream is not read, so a derived class can still read the
        // state after calling this.
        states[h.id] = state.GetSize();
        return true;
    }
    bool UpdateObject(int32_t id, CMemoryStream&) override {
        updated.push_back(id);
        return true;
    }
    bool RemoveObject(int32_t id) override {
        removed.push_back(id);
        return true;
    }
    std::vector<int32_t> GetOwnUnits() override { return ownUnits; }
    int32_t GetUnitLevel(int32_t) override { return level; }
    void ShowFlyingNumber(int32_t unit, int32_t amount, int32_t) override { flying.push_back({unit, amount}); }
    // Each call replaces the previous set rather than adding to it, unlike the ids in
    // ObjectsReceived.
    void SetVisibleUnits(const std::vector<int32_t>& ids, bool, int32_t a) override {
        visible = ids;
        alert = a;
    }
    bool IsSelected(int32_t id) override { return id == selected; }
    bool IsHighlighted(int32_t id) override { return id == highlighted; }
    void Select(int32_t id) override { selected = id; }
    // Only one highlight is remembered. Switching any object off clears it, even if another id was
    // highlighted.
    void SetHighlight(int32_t id, bool on) override { highlighted = on ? id : -1; }
    void ClearSelection() override { selected = -1; }
    void SetWeather(int32_t kind, int32_t strength) override { weather.push_back({kind, strength}); }
    void SetTime(float hour, float speed) override {
        hours.push_back(hour);
        speeds.push_back(speed);
    }
    void SetWind(const CVector&, float strength) override { winds.push_back(strength); }
    // The levels are really parsed, into a temporary that is thrown away, so malformed water data
    // is returned as a failure.
    bool ReadWater(CStream& levels) override {
        CWaterLevels water;
        ++waters;
        return water.Read(levels);
    }
    void SetServerValue(int32_t) override {}
    bool ShowUnitAction(int32_t kind, int32_t, float, float, int32_t actor, CMemoryStream& in) override {
        actions.push_back(actor);
        // Kind 3 has no movement order behind it, so reading one would run into whatever follows.
        // The actor has already been recorded by then.
        if (kind == 3) return true;
        // For the other kinds the order is read from the stream to consume its bytes, and its
        // values are dropped. The result says whether the stream is still good after that.
        CUpdateStream reader;
        reader.BeginRead(false, in);
        CUnitPath order;
        order.Read(reader);
        reader.EndFrame();
        return in.IsGood();
    }
    void PlayMusic(const std::string&) override {}
    void UnitPing(int32_t unit) override { pings.push_back(unit); }
    bool ReadDefinitions(CMemoryStream& block) override {
        definitionBlocks.push_back(block.GetSize());
        return true;
    }
    void ObjectsReceived(int32_t c, int32_t f, const std::vector<int32_t>& ids) override {
        counter = c;
        receivedFlag = f;
        // Ids from successive messages are appended, while the counter and flag above show only
        // the latest one.
        received.insert(received.end(), ids.begin(), ids.end());
    }
    void DropObject(int32_t id) override { dropped.push_back(id); }
    void DropAllObjects() override { ++allDropped; }
    void SetItemValue(int32_t id, int32_t value, bool changed) override {
        // The value is stored whether or not it counts as a change; the flag only decides whether
        // the key is also listed in changedItems.
        itemValues[id] = value;
        if (changed) changedItems.push_back(id);
    }
    void CameraLookAt(const CVector& from, const CVector& to, bool fixed) override {
        lookFrom = from;
        lookAt = to;
        cameraFixed = fixed;
    }
    void RemoveWeapon(int32_t unit, int32_t index) override { weaponsRemoved.push_back({unit, index}); }
    void HeroLost() override { ++heroLost; }
    bool CreateEffect(int32_t key, int32_t, CMemoryStream&) override {
        effects.push_back(key);
        return true;
    }
    bool UpdateEffect(int32_t key, CMemoryStream&) override {
        // Nothing is recorded here. The answer alone tells the link whether the effect exists, and
        // false makes the update packet fail.
        return std::find(effects.begin(), effects.end(), key) != effects.end();
    }
    bool RemoveEffect(int32_t key) override {
        auto it = std::find(effects.begin(), effects.end(), key);
        // Removing an unknown key fails, so a second removal of the same effect is reported as an
        // error.
        if (it == effects.end()) return false;
        effects.erase(it);
        return true;
    }
    void PartyReceived(bool full) override { parties.push_back(full); }
    void PartyReturning() override { ++partiesReturning; }
    void QuestNotify(const std::string& name, float value) override { quests.push_back({name, value}); }
    std::vector<int32_t> GetChangedItemKeys() override { return worn; }
    bool IsMultiplayer() override { return multiplayer; }
    void PrepareBriefing() override { ++briefings; }
    void OnOwnUnit(int32_t id) override { ownUnitsShown.push_back(id); }
    void UpdateConstructorIntros() override { ++intros; }

    // Runs while a zone description is applied (a world client appends the
    // zone's static objects then).
    std::function<void()> onZoneLoad;
    std::map<int32_t, SObjectCreation> headers;
    // The test fills worn as the answer to GetChangedItemKeys; ownUnitsShown is filled by the
    // link's calls.
    std::vector<int32_t> worn, ownUnitsShown;
    bool multiplayer = false;
    int briefings = 0, intros = 0;

    // Set this before the packet arrives, since the link's camera handling depends on the zone
    // name.
    std::string zone = "gz01";
    CVector view;
    float distance = 0.0f, pitch = 0.0f, angle = 0.0f;
    // No shortcut has been recalled while this is -1, so a recalled shortcut 0 can be told apart.
    int32_t shortcut = -1;
    std::vector<int32_t> screens, keys;
    std::vector<std::string> zoneRequests, commands;
    std::vector<size_t> zoneBlocks;
    std::vector<uint8_t> lastZone;
    int32_t alert = -1;
    std::vector<int32_t> created, createdClasses, updated, removed, ownUnits, visible;
    std::map<int32_t, int32_t> states;
    // At level 25 flying numbers are shown unscaled, 100 as 100, so a test has to set another
    // level to see them grow.
    int32_t level = 25;
    std::vector<std::pair<int32_t, int32_t>> flying;
    // Here -1 means that nothing is selected or highlighted; clearing either one returns to it.
    int32_t selected = -1, highlighted = -1;
    std::vector<std::pair<int32_t, int32_t>> weather;
    std::vector<float> hours, speeds, winds;
    int waters = 0;
    std::vector<int32_t> actions;
    std::vector<int32_t> pings;
    std::vector<size_t> definitionBlocks;
    int32_t counter = 0, receivedFlag = 0;
    std::vector<int32_t> received, dropped;
    int allDropped = 0;
    std::map<int32_t, int32_t> itemValues;
    std::vector<int32_t> changedItems;
    CVector lookFrom, lookAt;
    bool cameraFixed = false;
    std::vector<std::pair<int32_t, int32_t>> weaponsRemoved;
    int heroLost = 0;
    std::vector<int32_t> effects;
    std::vector<bool> parties;
    // Each time the party was kept before it went back to the server.
    int partiesReturning = 0;
    std::vector<std::pair<std::string, float>> quests;
};

} // namespace server_testing
