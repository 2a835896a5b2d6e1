#pragma once
// The world server's factory of the server parts of objects, by part code: 70
// three-dimensional object, 71 map object, 72 unit, 73 player link, 75 torch.
// The code becomes the part's type code. The unit part belongs to the units
// subsystem, which installs its maker; every other code makes nothing.
#include <cstdint>

#include "core/base_manager.h"

class CServerSpecificManager : public CBaseManager {
public:
    static constexpr int32_t kClassId = 49;

    static constexpr int32_t kObject3DPart = 70;
    static constexpr int32_t kMapObjectPart = 71;
    static constexpr int32_t kUnitPart = 72;
    static constexpr int32_t kPlayerPart = 73;
    static constexpr int32_t kTorchPart = 75;

    using PartMaker = CGameObject* (*)();
    // Installs the maker of the unit part (null: none) and returns the previous one.
    static PartMaker SetUnitPartMaker(PartMaker maker);

    CGameObject* CreateInstant(int32_t code) override;
    const char* GetClassName() const override { return "CServerSpecificManager"; }
    int32_t GetClassId() const override { return kClassId; }
};
