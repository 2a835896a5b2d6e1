#pragma once
// What the interactive objects of a zone (traps, magic traps, levers) ask of
// the world server beyond the base world: the object grid, the AI map's
// passability, orders to units, spells and world scripts. The world server
// implements this view beside CWorld; objects find it through their world
// and do nothing server-side without it. Tests implement it with fakes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

class CMapObject;
class CSpell;

class IZoneServices {
public:
    virtual ~IZoneServices() = default;

    // --- Object grid -----------------------------------------------------
    // The units of the grid whose ground distance (x and y only) to the point
    // is below the radius.
    virtual void CollectUnits(const CVector& point, float radius, std::vector<CMapObject*>& out) = 0;
    virtual void RemoveFromGrid(CMapObject* object) = 0;
    virtual void AddToGrid(CMapObject* object) = 0;

    // --- AI map ----------------------------------------------------------
    // A batched passability update with the map's passability mode set to
    // `mode`; the end recomputes the batch and sets the mode back to 1.
    virtual void BeginPassabilityUpdate(int32_t mode) = 0;
    virtual void EndPassabilityUpdate() = 0;
    // Whether the unit can stand where it is.
    virtual bool IsPlacePassable(CMapObject* unit) = 0;
    // The nearest place the unit fits on; false when there is none.
    virtual bool FindFreePlaceNear(CMapObject* unit, CVector& place) = 0;

    // --- Units, spells, scripts ------------------------------------------
    // Stops whatever the unit is doing (its server part's stop order).
    virtual void StopUnit(CMapObject* unit) = 0;
    // Casts the spell without a caster from the source point at the target
    // (none for a ground point) and the aim point.
    virtual void CastSpell(CSpell* spell, const CVector& source, CMapObject* target, const CVector& aim) = 0;
    // Compiles a world-script text into the server's run-time holder and runs it.
    virtual void RunWorldScript(const std::string& text) = 0;
};
