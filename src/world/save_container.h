#pragma once
// The envelope shared by zone saves, "scenario.sav", "mission.sav" and party
// files: signature, version, checksum of the plain payload, a compression flag
// and the payload. Also the folder helpers of the saves folder.
//
// Layout (little-endian): int32 signature, int32 version; when version > 107
// the uint32 checksum of the plain payload; when version > 113 one flag byte
// (1 compressed, 0 plain); then the payload to the end. Versions 101..113 are
// always compressed, versions up to 100 are plain with no checksum.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/memory_stream.h"
#include "core/stream.h"

constexpr int32_t kSaveSignatureZone = 258;         // zone saves and "mission.sav"
constexpr int32_t kSaveSignatureScenario = 57005;   // "scenario.sav"
constexpr int32_t kSaveSignatureParty = 276;        // party files
constexpr int32_t kSaveVersion = 116;               // the version every writer uses
constexpr int32_t kSaveOldestVersion = 66;          // the oldest version a reader accepts

// Largest plain payload a compressed container may claim; a larger claim is
// refused before anything is allocated for it.
constexpr uint32_t kSaveMaxPayloadSize = 64u << 20;

// Checksum of a plain payload: whole little-endian 32-bit words only; for each
// word h ^= w, then h *= (h & 0xFC) | 3. Detects damage only.
uint32_t SaveChecksum(const uint8_t* data, size_t size);

// Reads a container from the source's position to its end and leaves the
// plain payload in the target, rewound, carrying the container's version.
// False on a wrong signature, a version outside [lowestVersion, highestVersion],
// a compressed payload that does not expand, or a checksum that does not match;
// the target is left untouched then.
bool ReadSaveContainer(CMemoryStream& target, int32_t signature, int32_t highestVersion, int32_t lowestVersion,
                       CStream& source);

// Writes the container of the payload's whole content. The payload is stored
// compressed when its compressed form expands back to the same bytes, else
// plain (flag 0). Older versions are written in the form their readers expect:
// up to 100 plain with no checksum and no flag, 101..113 compressed with no
// flag; false (nothing written) when such a payload cannot be stored that way.
bool WriteSaveContainer(CStream& target, int32_t signature, int32_t version, CMemoryStream& payload);

// 1000000 plus the total size in bytes of the files in the folder (a missing
// folder counts as empty). The save screens weigh free space with it.
int32_t GetCurrentSavesSize(const std::filesystem::path& folder);

// Creates the folder when missing and deletes every file in it (sub-folders
// are left alone). False when the folder cannot be created.
bool ClearSaveFolder(const std::filesystem::path& folder);

// The folder of a saved game below the saves folder. A save name comes from the
// player or from data: one that is empty, holds a path separator or a drive
// colon, is "." or "..", or would leave the saves folder gives nothing.
std::optional<std::filesystem::path> MakeSaveFolderPath(const std::filesystem::path& savesFolder,
                                                        std::string_view saveName);

// The file of a zone's save inside a save folder ("<zone>.sav"), under the
// same rules for the zone name.
std::optional<std::filesystem::path> MakeZoneSavePath(const std::filesystem::path& folder, std::string_view zoneName);

class CZoneList;

// The party variables that mark zones with a save in the working folder
// ("zs." followed by the zone name; 0 when missing).
class IZoneSaveMarks {
public:
    virtual ~IZoneSaveMarks() = default;
    virtual float GetVariable(const std::string& name) const = 0;
    virtual void RemoveVariable(const std::string& name) = 0;
};

// The zone kept by every save whatever its region.
constexpr std::string_view kAlwaysKeptZone = "bz7g";

// Carries the zone saves a saved game keeps from one folder to the other, in
// zone-list order: the visited zones of the party zone's region plus
// kAlwaysKeptZone. A zone that is not visited, lies in another region, has an
// unusable name or whose file cannot be copied loses its "zs." mark.
void KeepZoneSaves(const CZoneList& zones, std::string_view partyZone, IZoneSaveMarks& marks,
                   const std::filesystem::path& fromFolder, const std::filesystem::path& toFolder);

// Whether a save of a zone of this kind carries "mission.sav" (game and
// briefing zones); other zones are entered afresh when the save is loaded.
bool ZoneKindHasMission(int32_t kind);
