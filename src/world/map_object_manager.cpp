#include "world/map_object_manager.h"

#include "core/errors.h"
#include "world/world_settings.h"

int CMapObjectManager::Create() {
    if (!CResourceManager::Create()) return 0;
    m_databases.clear();
    AddArchive(GetResourcesPath() + "database.res");
    return 1;
}

void CMapObjectManager::Destroy() {
    m_databases.clear();
    CResourceManager::Destroy();
}

CGameObject* CMapObjectManager::CreateInstant(int32_t) { return nullptr; }

const CAnimationDatabase* CMapObjectManager::GetAnimationDatabase(const std::string& model) {
    if (auto found = m_databases.find(model); found != m_databases.end()) return found->second.get();
    const std::string entry = model + ".adb";
    int32_t size = 0;
    const uint8_t* data = GetEntry(entry, size);
    if (!data) {
        TraceWarning("Can't find animation database file for \"%s\".\n", model.c_str());
        return nullptr;
    }
    auto database = std::make_unique<CAnimationDatabase>();
    database->Parse(data, size);
    ReleaseEntry(data);
    const CAnimationDatabase* kept = database.get();
    m_databases.emplace(model, std::move(database));
    return kept;
}
