#pragma once
// The effect manager every world creates (world effects, class id 50,
// world_effects.h) and the figure manager of worlds without models.
#include <cstdint>

#include "core/base_manager.h"
#include "core/resource_manager.h"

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
