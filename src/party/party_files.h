#pragma once
// Party files: the heroes kept for multiplayer games, one ".mp" file each in
// the "mp" folder, named by a number ("12.mp"). Each file is the party file
// container (type 276) around the party's stream form with its variables.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "party/party.h"

class CPartyFileEntry : public CParty {
public:
    // The largest party file a load reads.
    static constexpr int64_t kMaxFileSize = 16 << 20;

    CPartyFileEntry() = default;
    CPartyFileEntry(const CPartyFileEntry& other);

    // Makes this entry a copy of another: the party, then the file name.
    void Assign(const CPartyFileEntry& other);

    // Writes the party into folder/fileName through a temporary file and a
    // rename, so the old file stays whole until the new one is complete. A
    // file name that is not digits before its first "." is not a party file:
    // that file is deleted instead. A name that would leave the folder is
    // neither written nor deleted. False when nothing was written.
    bool SaveToFile(const std::filesystem::path& folder);
    // Reads folder/fileName; true when the container (type 276, versions 66
    // to 116) and the party in it were accepted. A refused file leaves the
    // party empty.
    bool LoadFromFile(const std::filesystem::path& folder);

    std::string fileName;
};

// The stored heroes of the hero screens.
class CPartyFileList {
public:
    // Refills the entries from the folder's "*.mp" files in name order: a
    // file that does not load, or whose party does not have exactly one
    // member, is skipped; the variables of a loaded party are emptied.
    void Scan();
    // Writes every entry into the folder and deletes every other file there,
    // so the folder holds exactly the entries; nothing without a folder.
    void SaveAll();
    // Appends a copy of the party as a new entry named one above the highest
    // party file number in the folder ("%d.mp") and saves it at once; the new
    // entry, or none when it could not be written.
    CPartyFileEntry* StoreNewHero(const CParty& party);

    // The party files' folder: the game's root folder followed by "mp".
    std::filesystem::path folder;
    std::vector<std::unique_ptr<CPartyFileEntry>> entries;
    CPartyFileEntry current;
};

// A party file name is confined to its folder: not empty, no path separator,
// no drive colon, not "." or "..".
bool IsConfinedPartyFileName(const std::string& name);

// The one party file list of the program.
CPartyFileList& GetPartyFileList();
