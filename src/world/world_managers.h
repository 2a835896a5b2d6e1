#pragma once
// Managers that every world creates whose objects belong to other subsystems:
// the player manager (players, class id 46; the party subsystem's) and the
// effect manager (world effects, class id 50, world_effects.h).
#include <cstdint>

#include "core/base_manager.h"
#include "core/resource_manager.h"
#include "rpg/player_manager.h"

class CEffectManager : public CResourceManager {
public:
    static constexpr int32_t kClassId = 50;

    CGameObject* CreateInstant(int32_t typeCode) override;
    const char* GetClassName() const override { return "CEffectManager"; }
    int32_t GetClassId() const override { return kClassId; }
};

// The figure manager of worlds without the models subsystem: class id 40, no
// models, no figures.
CBaseManager* MakeModellessFigureManager();
