/*
 * Scripts under test read their surroundings through the IScriptWorld calls of FakeWorld, and what
 * they command comes back as text in log and console or as records in damages and liveEffects. The
 * public members serve both sides: a test fills objects, parties, relations or random before the
 * run and inspects the same members after it. The world's map owns its objects, effects included,
 * while groups and cells only count references to them. Compile loads a text into a holder, and
 * GlobalFloat and GlobalObject then look up its globals by name.
 */
#pragma once
// A world for script tests: objects by key with positions and unit state,
// player relations, alarms and effects, and a record of every command the
// scripts hand to the world.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "party/party.h"
#include "script/script.h"
#include "script/script_group.h"
#include "script/script_world.h"

namespace script_test {

// A world object of any class, with a place and, for units, hit points.
class FakeObject final : public CGameObject {
public:
    // The default class 80 is the one HasServerPart and CollectUnitsOfPlayer look for, so an
    // object added without a class counts as a unit.
    explicit FakeObject(int32_t key, int32_t classId = 80) : m_classId(classId) { SetKey(key); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "FakeObject"; }
    int32_t GetClassId() const override { return m_classId; }

    float position[3] = {};
    int32_t dead = 0;

private:
    int32_t m_classId;
};

class FakeWorld : public IScriptWorld {
public:
    // Adding a key that is already present destroys the earlier object, so references and pointers
    // to that one must not be used afterwards.
    FakeObject& Add(int32_t key, int32_t classId = 80) {
        objects[key] = std::make_unique<FakeObject>(key, classId);
        return *objects[key];
    }

    // The key is recorded before the lookup, so misses show up in requestedKeys too. Using find
    // keeps a miss from inserting an empty entry, which CollectUnitsOfPlayer would then
    // dereference.
    CGameObject* GetObjectByKey(int32_t key) override {
        requestedKeys.push_back(key);
        auto it = objects.find(key);
        return it == objects.end() ? nullptr : it->second.get();
    }
    // A null object fails the cast as well, so it returns false and leaves out as it was.
    bool GetPosition(const CGameObject* object, float (&out)[3]) override {
        const auto* fake = dynamic_cast<const FakeObject*>(object);
        if (!fake) return false;
        for (int i = 0; i < 3; ++i) out[i] = fake->position[i];
        return true;
    }
    bool HasServerPart(CGameObject* object) override { return object && object->GetClassId() == 80; }
    // The cast is unchecked: the caller must pass a non-null FakeObject.
    int32_t GetUnitDead(CGameObject* object) override { return static_cast<FakeObject*>(object)->dead; }
    // Slot 1 is raised and any other slot is quiet, yet each query succeeds. The slots are kept in
    // the order they were asked for.
    bool GetAlarm(int32_t slot, ScriptAlarm& alarm) override {
        alarmSlots.push_back(slot);
        alarm.raised = slot == 1;
        return true;
    }
    // A name that has no entry gets a second lookup under a fallback key; null comes back only
    // when both miss.
    CParty* FindCampaignParty(const std::string& name) override {
        auto it = parties.find(name);
        if (it == parties.end()) it = parties.find("");
        return it == parties.end() ? nullptr : it->second;
    }
    CParty* GetPlayerParty(int32_t player) override { return player == 0 ? ownParty : nullptr; }
    std::string GetStoredPartyName() override { return "stored"; }
    // Units arrive in ascending key order because the map is sorted. The dead field is not
    // consulted, so a dead unit is collected too.
    void CollectUnitsOfPlayer(float, CScriptGroup& out) override {
        for (auto& [key, object] : objects) {
            if (object->GetClassId() == 80) out.Add(object.get());
        }
    }
    bool HasPlayer(int32_t player) override { return player >= 0 && player < 2; }
    // Both numbers index a 32 by 32 table directly and must lie in 0 to 31, a wider range than
    // HasPlayer accepts. Relations have a direction: setting a to b leaves b to a unchanged.
    int32_t GetRelation(int32_t a, int32_t b) override { return relations[a][b]; }
    void SetRelation(int32_t a, int32_t b, int32_t relation) override { relations[a][b] = relation; }
    // Setting zero erases the entry, and GetGameVar answers zero for a missing name, so the value
    // still reads back correctly while vars holds nonzero values only. The player appears in the
    // log but not in the key, so players share one set. Numbers are logged with six decimals: 1.5
    // becomes "1.500000".
    void SetGameVar(int32_t player, const std::string& name, float value) override {
        log.push_back("GSSetVar " + std::to_string(player) + " " + name + " " + std::to_string(value));
        if (value == 0.0f) vars.erase(name);
        else vars[name] = value;
    }
    float GetGameVar(int32_t, const std::string& name) override {
        auto it = vars.find(name);
        return it == vars.end() ? 0.0f : it->second;
    }
    void QuestComplete(int32_t player, const std::string& name) override {
        log.push_back("QuestComplete " + std::to_string(player) + " " + name);
    }
    void AddMotivation(CGameObject*, const ScriptMotivation& motivation) override {
        log.push_back("Add " + std::to_string(motivation.kind) + "/" + std::to_string(motivation.flag));
    }
    void RemoveMotivations(CGameObject*, uint32_t mask) override { log.push_back("Remove " + std::to_string(mask)); }
    void AddUnitEnemies(CGameObject*, uint32_t mask) override { log.push_back("Enemies " + std::to_string(mask)); }
    // Both vectors grow together, so the nth damage line in log belongs to the nth entry of
    // damages.
    void Damage(CGameObject*, const ScriptDamage& damage, bool serverPart) override {
        damages.push_back(damage);
        log.push_back(serverPart ? "Damage server" : "Damage object");
    }
    void AddMob(const std::string& path) override { log.push_back("AddMob " + path); }
    void PlayMovie(const std::string& name) override { log.push_back("PlayMovie " + name); }
    void SendServerValue(int32_t value) override { log.push_back("Value " + std::to_string(value)); }
    void Console(std::string_view line) override { console.emplace_back(line); }
    // The same number is returned until the test changes random, which makes a script's random
    // choices repeatable.
    uint32_t NextRandom() override { return random; }

    // Effects are fake objects of their class, keyed from 5000 up.
    CGameObject* CreateEffect(const ScriptEffectSpec& spec) override {
        const int32_t key = nextEffectKey++;
        FakeObject& effect = Add(key, spec.classId);
        for (int i = 0; i < 3; ++i) effect.position[i] = spec.position[i];
        // The effect is handed out with one reference already counted, so a count of 1 right after
        // creation comes from here.
        effect.AddRef();
        liveEffects.push_back(key);
        return &effect;
    }
    // Only the key leaves liveEffects. The object stays in the map with its reference count
    // unchanged, and a lookup by key still finds it.
    void RemoveEffect(CGameObject* effect) override { std::erase(liveEffects, effect->GetKey()); }
    void MoveEffect(CGameObject* effect, const float (&to)[3]) override {
        for (int i = 0; i < 3; ++i) static_cast<FakeObject*>(effect)->position[i] = to[i];
    }
    // Effects share the map with other objects, so this lookup also lands in requestedKeys and can
    // return an object that is not an effect.
    CGameObject* GetEffectByKey(int32_t key) override { return GetObjectByKey(key); }
    // Names match exactly, so "Sparks" fails although "sparks" and "SPARKS" are known. On failure
    // both outputs keep their old values.
    bool FindParticleType(const std::string& name, int32_t& typeId, int32_t& lifetime) override {
        if (name != "sparks" && name != "SPARKS" && name != "fire") return false;
        typeId = 8202;
        lifetime = name == "fire" ? -1 : 20;
        return true;
    }

    std::map<int32_t, std::unique_ptr<FakeObject>> objects;
    std::map<std::string, CParty*> parties;
    CParty* ownParty = nullptr;
    std::vector<int32_t> requestedKeys;
    std::vector<int32_t> alarmSlots;
    int32_t relations[32][32] = {};
    std::map<std::string, float> vars;
    std::vector<std::string> log;
    std::vector<ScriptDamage> damages;
    std::vector<std::string> console;
    std::vector<int32_t> liveEffects;
    // Objects added by a test should stay below this key, or creating an effect could replace
    // them.
    int32_t nextEffectKey = 5000;
    uint32_t random = 0;
};

// Compiles a text into the holder (its world script queued) and fails the
// test with the compile message when it does not compile.
inline bool Compile(CScript& holder, std::string text) {
    if (holder.LoadSource(text, 1) == 1) return true;
    // This failure is not fatal: the test runs on, so callers need the returned false to stop. The
    // macro needs gtest to be included ahead of this header.
    ADD_FAILURE() << holder.GetErrorText() << " at line " << holder.GetErrorLine();
    return false;
}

// A missing global yields -12345, which a test can tell apart from a global that is present but
// zero.
inline float GlobalFloat(const CScript& holder, const std::string& name) {
    const int32_t index = holder.GetGlobals().FindInKind(script_kind::kFloat, name);
    return index < 0 ? -12345.0f : holder.GetGlobals().floatValues[static_cast<size_t>(index)];
}

// Null means either that no such global exists or that it holds no object; the caller cannot tell
// which.
inline CGameObject* GlobalObject(const CScript& holder, const std::string& name) {
    const int32_t index = holder.GetGlobals().FindInKind(script_kind::kObject, name);
    return index < 0 ? nullptr : holder.GetGlobals().objectValues[static_cast<size_t>(index)].Get();
}

}  // namespace script_test
