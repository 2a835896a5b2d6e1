/*
 * Keeps a folder of stored heroes and a list of them in memory in step. Saving an entry turns its
 * party into a stream, wraps that in the save container and writes the file; loading undoes these
 * steps and stops at the first that fails. Scan, StoreNewHero and SaveAll work on the same folder
 * and entries, so the folder must be set first. A file that Scan skips has no entry, so a SaveAll
 * straight after it deletes that file.
 */
#include "party/party_files.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/memory_stream.h"
#include "platform/file.h"
#include "world/save_container.h"

namespace fs = std::filesystem;

namespace {

// Digits before the first "." make a party file's name; anything else names
// a file that is not one.
bool IsNumberedName(const std::string& name) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    // Only the part before the first dot counts: "12.mp" and "12.old.mp" both pass, "a1.mp" does
    // not.
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool HasPartyExtension(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string tail = name.substr(name.size() - 3);
    return tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'p' || tail[2] == 'P');
}

// The files of a folder by name, sorted; none for a missing folder.
std::vector<std::string> ListFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code replaces exceptions: a missing folder or a failed step ends the loop, and the
    // names found so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified. The sort compares text, so "10.mp" comes before "9.mp".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool IsConfinedPartyFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A zero character inside the name would cut the path short in system calls that take C
    // strings.
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

// ---- entry --------------------------------------------------------------------

CPartyFileEntry::CPartyFileEntry(const CPartyFileEntry& other) : CParty() { Assign(other); }

void CPartyFileEntry::Assign(const CPartyFileEntry& other) {
    CParty::Assign(other);
    fileName = other.fileName;
}

bool CPartyFileEntry::SaveToFile(const fs::path& folder) {
    // Must come before the path is built, because the name leads to a delete as well as a write.
    if (!IsConfinedPartyFileName(fileName)) return false;
    const fs::path path = folder / fileName;
    if (!IsNumberedName(fileName)) {
        std::error_code ec;
        fs::remove(path, ec);
        return false;
    }
    CMemoryStream payload;
    Write(payload, true);
    CMemoryStream file;
    if (!WriteSaveContainer(file, kSaveSignatureParty, kSaveVersion, payload)) return false;
    return platform::WriteWholeFile(path, file.GetData(), static_cast<size_t>(file.GetSize()));
}

bool CPartyFileEntry::LoadFromFile(const fs::path& folder) {
    if (!IsConfinedPartyFileName(fileName)) return false;
    const fs::path path = folder / fileName;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Checked before reading, to keep an oversized file out of memory; the limit of 16777216 bytes
    // also fits the 32-bit size passed to the stream below.
    if (ec || size > static_cast<uintmax_t>(kMaxFileSize)) return false;
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    CMemoryStream file;
    file.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    CMemoryStream payload;
    if (!ReadSaveContainer(payload, kSaveSignatureParty, kSaveVersion, kSaveOldestVersion, file)) return false;
    // The variables flag must match the one SaveToFile writes with, or the fields are read out of
    // step.
    return Read(payload, true);
}

// ---- list ---------------------------------------------------------------------

void CPartyFileList::Scan() {
    entries.clear();
    for (const std::string& name : ListFiles(folder)) {
        if (!HasPartyExtension(name)) continue;
        auto entry = std::make_unique<CPartyFileEntry>();
        entry->Create();
        entry->fileName = name;
        if (!entry->LoadFromFile(folder)) continue;
        entry->Vars().Clear();
        if (entry->Members().size() != 1) continue;
        entries.push_back(std::move(entry));
    }
}

void CPartyFileList::SaveAll() {
    // With an empty folder the entry paths would be relative to the working directory.
    if (folder.empty()) return;
    if (!platform::CreateFolder(folder)) return;
    std::vector<std::string> written;
    for (const auto& entry : entries) {
        if (entry->SaveToFile(folder)) written.push_back(entry->fileName);
    }
    // Only what was just written stays in the folder.
    for (const std::string& name : ListFiles(folder)) {
        if (std::find(written.begin(), written.end(), name) != written.end()) continue;
        std::error_code ec;
        fs::remove(folder / name, ec);
    }
}

CPartyFileEntry* CPartyFileList::StoreNewHero(const CParty& party) {
    int64_t highest = 0;
    for (const std::string& name : ListFiles(folder)) {
        if (!HasPartyExtension(name) || !IsNumberedName(name)) continue;
        const std::string digits = name.substr(0, name.find('.'));
        // ".mp" passes the name test with no digits, and nine digits at most keep stoll within
        // range.
        if (digits.empty() || digits.size() > 9) continue;
        highest = std::max<int64_t>(highest, std::stoll(digits));
    }
    auto entry = std::make_unique<CPartyFileEntry>();
    // Named explicitly because the entry's own Assign hides the base one and takes only an entry.
    entry->CParty::Assign(party);
    // With "7.mp" and "12.mp" present the new name is "13.mp"; an empty folder gives "1.mp".
    entry->fileName = std::to_string(highest + 1) + ".mp";
    if (!platform::CreateFolder(folder) || !entry->SaveToFile(folder)) return nullptr;
    entries.push_back(std::move(entry));
    // The local pointer is empty after the move. The answer stays valid while the list grows, but
    // not after Scan clears it.
    return entries.back().get();
}

CPartyFileList& GetPartyFileList() {
    static CPartyFileList list;
    return list;
}
