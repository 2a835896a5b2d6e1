#pragma once
// Stand-ins for the world server around zone content: a unit world that is
// also the zone services of traps and levers (the object grid is a list of
// units the test places; passability, free places, stops, casts and scripts
// are recorded or set by the test), and a target for the zone object loader
// that makes the objects for real and records everything else.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "world/player_relations.h"
#include "units/unit_fixtures.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "units/zone_objects.h"
#include "world/zone_services.h"

namespace zone_test {

class ZoneWorld : public unit_testing::UnitTestWorld, public IZoneServices {
public:
    void CollectUnits(const CVector& point, float radius, std::vector<CMapObject*>& out) override {
        for (CMapObject* unit : units) {
            const float dx = unit->Position().x - point.x;
            const float dy = unit->Position().y - point.y;
            if (dx * dx + dy * dy < radius * radius) out.push_back(unit);
        }
    }
    void RemoveFromGrid(CMapObject* object) override { grid.push_back({'-', object}); }
    void AddToGrid(CMapObject* object) override { grid.push_back({'+', object}); }
    void BeginPassabilityUpdate(int32_t mode) override { modes.push_back(mode); }
    void EndPassabilityUpdate() override { modes.push_back(1); }
    bool IsPlacePassable(CMapObject* unit) override { return !passable || passable(unit); }
    bool FindFreePlaceNear(CMapObject*, CVector& place) override {
        place = freePlace;
        return true;
    }
    void StopUnit(CMapObject* unit) override { stopped.push_back(unit); }
    void CastSpell(CSpell* spell, const CVector& source, CMapObject* target, const CVector& aim) override {
        casts.push_back({spell, source, target, aim});
    }
    void RunWorldScript(const std::string& text) override { scripts.push_back(text); }

    struct Cast {
        CSpell* spell;
        CVector source;
        CMapObject* target;
        CVector aim;
    };
    std::vector<CMapObject*> units;
    std::vector<std::pair<char, CMapObject*>> grid;
    std::vector<int32_t> modes;
    std::function<bool(CMapObject*)> passable;
    CVector freePlace;
    std::vector<CMapObject*> stopped;
    std::vector<Cast> casts;
    std::vector<std::string> scripts;
};

using ZoneUnitWorld = unit_testing::BasicUnitWorld<ZoneWorld>;

using unit_testing::SpellTable;

// The world server's side of loading, as far as a test needs it: map
// objects are made for real (and held), effects and the rest are recorded.
class LoadTarget : public IZoneLoadTarget {
public:
    explicit LoadTarget(CWorld& world) : m_world(world) {}
    ~LoadTarget() override {
        for (CMapObject* object : made) object->Release();
    }
    LoadTarget(const LoadTarget&) = delete;
    LoadTarget& operator=(const LoadTarget&) = delete;

    void SetWorldTime(float h) override { hour = h; }
    void SetWind(const CVector& direction, float s) override {
        wind = direction;
        strength = s;
    }
    void SetRelation(int32_t i, int32_t j, int32_t relation) override {
        relations.SetRelation(i, j, relation, nullptr);
        ++relationCalls;
    }
    int32_t CreateMapObject(CMobEntry& entry) override {
        order.push_back(entry.id);
        if (entry.category == kMobEntryLight || entry.category == kMobEntrySound ||
            entry.category == kMobEntryParticles) {
            effects.push_back(entry.category);
            return entry.id;
        }
        auto& object = static_cast<CMobObject&>(entry);
        CMapObject* object3d = MakeZoneObject(m_world, object, relations.GetHostileMask(object.playerNumber));
        if (!object3d) return -1;
        object3d->AddRef();
        made.push_back(object3d);
        return object3d->GetKey();
    }
    void SetBehaviours(CMapObject* unit, const std::array<CUnitAISetup, 5>& records) override {
        behaviours[unit->GetKey()] = records;
    }
    void ShowProgressMovie(int32_t frame) override { frames.push_back(frame); }
    void LoadZoneScript(std::string& text) override { scripts.push_back(text); }

    template <class T>
    std::vector<T*> MadeOf() const {
        std::vector<T*> out;
        for (CMapObject* object : made)
            if (auto* t = dynamic_cast<T*>(object)) out.push_back(t);
        return out;
    }

    float hour = -1.0f;
    CVector wind;
    float strength = -1.0f;
    CPlayerRelations relations;
    int relationCalls = 0;
    std::vector<int32_t> order;
    std::vector<int32_t> effects;
    std::vector<CMapObject*> made;
    std::map<int32_t, std::array<CUnitAISetup, 5>> behaviours;
    std::vector<int32_t> frames;
    std::vector<std::string> scripts;

private:
    CWorld& m_world;
};

} // namespace zone_test
