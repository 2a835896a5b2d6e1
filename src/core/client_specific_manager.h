#pragma once
// The world client's factory of the client parts of objects, by part code:
// 69 figure, 70 three-dimensional object, 71 map object, 72 unit, 73 player,
// 75 torch. The classes of those parts live in their own subsystems, which plug
// their makers in through RegisterPartFactory; any other code makes nothing.
#include <cstdint>

#include "core/base_manager.h"

class CClientSpecificManager : public CBaseManager {
public:
    static constexpr int32_t kClassId = 48;

    static constexpr int32_t kFigurePart = 69;
    static constexpr int32_t kObject3DPart = 70;
    static constexpr int32_t kMapObjectPart = 71;
    static constexpr int32_t kUnitPart = 72;
    static constexpr int32_t kPlayerPart = 73;
    static constexpr int32_t kTorchPart = 75;

    using PartFactory = CGameObject* (*)();

    // Installs the maker of a part code for every client-part manager and
    // returns the previous one. Codes outside the six part codes are refused
    // (null is returned and nothing is installed). A null factory uninstalls.
    static PartFactory RegisterPartFactory(int32_t code, PartFactory factory);
    static bool IsPartCode(int32_t code);

    CGameObject* CreateInstant(int32_t typeCode) override;
    const char* GetClassName() const override { return "CClientSpecificManager"; }
    int32_t GetClassId() const override { return kClassId; }
};
