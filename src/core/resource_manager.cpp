/*
 * Keeps named archive readers in the order they were added and passes each request along that
 * list, so an entry in an earlier archive hides one of the same name in a later archive. Data from
 * GetEntry goes back through ReleaseEntry, which offers it to the archives in turn until one
 * accepts it. Destroy and the destructor both end in CloseArchives, which closes the readers
 * before dropping them.
 */
#include "core/resource_manager.h"

CResourceManager::~CResourceManager() { CResourceManager::CloseArchives(); }

void CResourceManager::Destroy() {
    CloseArchives();
    CBaseManager::Destroy();
}

int CResourceManager::AddArchive(const std::string& name) {
    for (const Archive& a : m_archives)
        if (a.name == name) return 1;
    m_archives.push_back({name, NewArchiveReader()});
    m_archives.back().archive->OpenResource(name.c_str(), false);
    return 1;
}

std::unique_ptr<CMappedResource> CResourceManager::NewArchiveReader() const {
    return std::make_unique<CMappedResource>();
}

int CResourceManager::RemoveArchive(const std::string& name) {
    for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
        if (it->name == name) {
            it->archive->Close();
            // Erasing invalidates the iterator, so the loop must not go on after this; the return
            // ends it.
            m_archives.erase(it);
            return 1;
        }
    }
    return 0;
}

int CResourceManager::CloseArchives() {
    for (Archive& a : m_archives) a.archive->Close();
    m_archives.clear();
    return 1;
}

const uint8_t* CResourceManager::GetEntry(const std::string& name, int32_t& size) {
    for (Archive& a : m_archives)
        if (void* data = a.archive->GetEntry(name.c_str(), &size)) return static_cast<const uint8_t*>(data);
    return nullptr;
}

bool CResourceManager::ReleaseEntry(const uint8_t* data) {
    // The archives that do not hold the data report it to the silent trace;
    // only the answer of the one that does matters.
    for (Archive& a : m_archives)
        if (a.archive->CloseFile(data)) return true;
    return false;
}

bool CResourceManager::FindEntry(const std::string& name) {
    for (const Archive& a : m_archives)
        if (a.archive->FindIndex(name.c_str()) >= 0) return true;
    return false;
}

std::vector<std::string> CResourceManager::FindEntries(const char* pattern) const {
    std::vector<std::string> names, found;
    for (const Archive& a : m_archives) {
        // The call empties found first, so one vector serves all archives. A name held by two
        // archives appears twice in the result.
        a.archive->FindEntries(found, pattern);
        names.insert(names.end(), found.begin(), found.end());
    }
    return names;
}

void CResourceManager::FreeCaches() {
    for (Archive& a : m_archives) a.archive->FreeCache();
}
