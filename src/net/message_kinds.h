#pragma once
// Which kind number stands for which session record class, the factories that
// build an empty record of a kind when its data or a reference to it arrives,
// and the per-kind lists of create, update and remove handlers.
#include <array>
#include <cstdint>
#include <functional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "net/session_payloads.h"

class CPeerLink;

using NetMessageFactory = CNetMessage* (*)();
// A handler takes the session (its peer link) and the record.
using NetMessageHandler = std::function<void(CPeerLink&, CNetMessage&)>;

enum NetMessageEvent : int { kOnCreate = 0, kOnUpdate = 1, kOnRemove = 2 };

class CMessageKindRegistry {
public:
    CMessageKindRegistry();

    // Enters the factory's class under the kind (a later registration of the
    // same class or kind replaces the earlier one).
    void Register(int32_t kind, NetMessageFactory factory);
    // The kind of the record's class, or -1 when it is not registered.
    int32_t FindKind(const CNetMessage& record) const;
    // The factory of a kind, or null.
    NetMessageFactory FindFactory(int32_t kind) const;

private:
    std::unordered_map<std::type_index, int32_t> m_classToKind;
    std::unordered_map<int32_t, NetMessageFactory> m_kindToFactory;
};

// The three handler tables of a link: 256 lists per event, indexed by the low
// 8 bits of the kind (the type index).
class CMessageHandlerTables {
public:
    // Appends to the list of the event and index; other events add nothing.
    void Add(int event, uint8_t typeIndex, NetMessageHandler handler);
    // Calls every handler of the list in registration order.
    void Notify(int event, uint8_t typeIndex, CPeerLink& link, CNetMessage& record) const;
    size_t Count(int event, uint8_t typeIndex) const;

private:
    std::array<std::array<std::vector<NetMessageHandler>, 256>, 3> m_lists;
};
