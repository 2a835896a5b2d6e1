#pragma once
// Helpers the server session, the client session and the item exchange share
// over their lists of session records. A list either owns its records (one
// shared reference each, released with ReleaseShared) or holds plain
// references to records a peer state owns (released with Release).
#include <cstddef>
#include <vector>

#include "net/session_payloads.h"

namespace session_records {

template <class T>
bool IsLiveRecord(const T* record) {
    return record && !record->IsDestructed();
}

// The held record as its kind's class; null when it is gone or of another kind.
template <class T>
T* LiveAs(const CRefPtr<CNetMessage>& held) {
    CNetMessage* record = held.Get();
    if (!record || record->IsDestructed() || record->GetKind() != T::kKind) return nullptr;
    return static_cast<T*>(record);
}

template <class T>
void RemoveHeld(std::vector<CRefPtr<T>>& list, const CNetMessage* record, bool owned) {
    for (size_t i = 0; i < list.size();) {
        if (list[i].Get() == record) {
            if (owned)
                list[i].ReleaseShared();
            else
                list[i].Release();
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// Lets every owned element equal to the record go and removes it.
template <class T>
void RemoveEqual(std::vector<CRefPtr<T>>& list, const CNetMessage* record) {
    RemoveHeld(list, record, true);
}

// The same for a list of plain references.
template <class T>
void RemovePlain(std::vector<CRefPtr<T>>& list, const CNetMessage* record) {
    RemoveHeld(list, record, false);
}

template <class T>
void ReleaseList(std::vector<CRefPtr<T>>& list) {
    for (auto& held : list) held.ReleaseShared();
    list.clear();
}

template <class T>
void ReleasePlain(std::vector<CRefPtr<T>>& list) {
    for (auto& held : list) held.Release();
    list.clear();
}

}  // namespace session_records
