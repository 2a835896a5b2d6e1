#pragma once
// The manager base of every manager that loads from resource archives
// (figures, map objects, items, spells, materials, textures): it keeps a list
// of open archives and asks them in the order they were added.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base_manager.h"
#include "core/mapped_resource.h"

class CResourceManager : public CBaseManager {
public:
    CResourceManager() = default;
    ~CResourceManager() override;

    // Closes and deletes every archive, then the base teardown.
    void Destroy() override;

    // Opens the archive for reading and appends it; 1 also when an archive of
    // that exact name is already in the list. Whether a missing file is fatal
    // is the rule of the reader (NewArchiveReader).
    int AddArchive(const std::string& name) override;
    // 1 when the archive of that name was closed and removed, else 0.
    int RemoveArchive(const std::string& name) override;
    int CloseArchives() override;
    // The entry of the first archive (in the order added) that holds the
    // name, or null. Release it with ReleaseEntry.
    const uint8_t* GetEntry(const std::string& name, int32_t& size) override;
    bool ReleaseEntry(const uint8_t* data) override;
    bool FindEntry(const std::string& name) override;
    void FreeCaches() override;

    int32_t GetArchiveCount() const { return static_cast<int32_t>(m_archives.size()); }
    // The entry names of every archive, in the order the archives were added,
    // that match the pattern (CResourceBase::FindEntries); all for null.
    std::vector<std::string> FindEntries(const char* pattern) const;

protected:
    // The reader AddArchive opens a new archive with: by default one that
    // reads entries into cached copies; managers whose users keep pointers
    // into entries choose a mapping reader.
    virtual std::unique_ptr<CMappedResource> NewArchiveReader() const;

private:
    struct Archive {
        std::string name;
        std::unique_ptr<CMappedResource> archive;
    };
    std::vector<Archive> m_archives;
};
