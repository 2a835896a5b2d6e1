#pragma once
// Helpers the server session, the client session and the item exchange share
// over their lists of session records. A list either owns its records (one
// shared reference each, released with ReleaseShared) or holds plain
// references to records a peer state owns (released with Release).
#include <algorithm>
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

// Whether an offer lists nothing but item records (a missing one counts as
// an item: it may still be on its way).
inline bool ListsOnlyItems(const CExchangeOfferMessage& offer) {
    for (const auto& held : offer.m.items)
        if (held && held->GetKind() != CExchangeItemMessage::kKind) return false;
    return true;
}

// Lets each record of a list of offered items go once, whatever the list
// holds: the offer itself, a record of another kind, a record listed twice.
// With owned, the item records are the offer's own and are destructed for
// their other holders, except those the kept list still names; everything
// else is a plain reference. The list is taken whole first, since letting a
// record go may empty the offer it came from.
inline void ReleaseOfferedItems(std::vector<CRefPtr<CNetMessage>> items, bool owned,
                                const std::vector<CRefPtr<CNetMessage>>& kept = {}) {
    std::vector<const CNetMessage*> seen;
    for (const auto& held : kept) seen.push_back(held.Get());
    for (auto& held : items) {
        const CNetMessage* record = held.Get();
        const bool first = std::find(seen.begin(), seen.end(), record) == seen.end();
        seen.push_back(record);
        if (owned && first && record && record->GetKind() == CExchangeItemMessage::kKind)
            held.ReleaseShared();
        else
            held.Release();
    }
}

// Empties an offer's list of items the same way.
inline void ReleaseOfferItems(CExchangeOfferMessage& offer, bool owned) {
    std::vector<CRefPtr<CNetMessage>> items;
    items.swap(offer.m.items);
    ReleaseOfferedItems(std::move(items), owned);
}

}  // namespace session_records
