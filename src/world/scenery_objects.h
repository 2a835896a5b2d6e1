#pragma once
// The plain scenery of a zone: trees, buildings, stones and stuff. Each is
// exactly a map object with a class name and id of its own.
#include <cstdint>

#include "world/map_object.h"

template <int32_t ClassId>
class CSceneryObject : public CMapObject {
public:
    static constexpr int32_t kClassId = ClassId;
    int32_t GetClassId() const override { return ClassId; }
};

class CTree : public CSceneryObject<82> {
public:
    const char* GetClassName() const override { return "CTree"; }
};

class CBuilding : public CSceneryObject<84> {
public:
    const char* GetClassName() const override { return "CBuilding"; }
};

class CStone : public CSceneryObject<83> {
public:
    const char* GetClassName() const override { return "CStone"; }
};

class CStuffObject : public CSceneryObject<86> {
public:
    const char* GetClassName() const override { return "CStuffObject"; }
};
