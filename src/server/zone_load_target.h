#pragma once
// The world server as the zone object loader and the editing of a zone
// file's entries see it: objects made from entries and filed in the
// server's tables, effects of lights, sounds and particle sources, the
// units' behaviours and the zone script.
#include <array>
#include <functional>
#include <string>

#include "world/mob_loader.h"

class CWorldServer;

class CServerZoneTarget : public IZoneEditTarget {
public:
    // `scriptEntry`, when set, takes the zone script in place of the zone
    // script holder.
    CServerZoneTarget(CWorldServer& server, const std::function<void(const std::string&)>& scriptEntry);

    void SetWorldTime(float hour) override;
    void SetWind(const CVector& direction, float strength) override;
    void SetRelation(int32_t i, int32_t j, int32_t relation) override;
    // Lights, sounds and particle sources are effects, made only while the
    // server takes dynamic objects; the others are map objects made while
    // the server takes their class.
    int32_t CreateMapObject(CMobEntry& entry) override;
    void SetBehaviours(CMapObject* unit, const std::array<CUnitAISetup, 5>& records) override;
    void ShowProgressMovie(int32_t frame) override;
    void LoadZoneScript(std::string& text) override;

    CGameObject* FindServerObject(int32_t key) override;
    CGameObject* FindServerEffect(int32_t key) override;
    void RemoveMapObject(int32_t key) override;
    void RefreshMapObject(CMapObject& object) override;
    float GetGroundHeight(float x, float y) override;

private:
    CWorldServer& m_server;
    std::function<void(const std::string&)> m_scriptEntry;
};
