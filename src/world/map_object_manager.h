#pragma once
// The manager of every map object and unit of a world (class id 45). It reads
// the models' animation databases from "database.res" in the resources
// folder and keeps each one read once for all objects of that model.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/resource_manager.h"
#include "world/animation_database.h"

class CMapObjectManager : public CResourceManager {
public:
    static constexpr int32_t kClassId = 45;

    // The base manager's Create, then the pack "database.res" of the
    // resources folder (a missing pack is fatal). 0 when the base fails.
    int Create() override;
    void Destroy() override;
    // Makes nothing yet: the classes of map objects and units join it as they
    // are built.
    CGameObject* CreateInstant(int32_t kind) override;
    const char* GetClassName() const override { return "CMapObjectManager"; }
    int32_t GetClassId() const override { return kClassId; }
    const char* GetGroupName() const { return "map objects"; }

    // The database of the model (pack entry model name + ".adb"), read on
    // first use; null with a trace when there is none.
    const CAnimationDatabase* GetAnimationDatabase(const std::string& model);

private:
    std::unordered_map<std::string, std::unique_ptr<CAnimationDatabase>> m_databases;
};
