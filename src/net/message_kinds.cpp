/*
 * Ties record classes, their kind numbers and their factories together, and runs the handlers
 * entered for a kind. Registration fills both maps from one sample record, so a lookup can go from
 * an object to its kind or from a kind to a new object.
 */
#include "net/message_kinds.h"

CMessageKindRegistry::CMessageKindRegistry() : m_classToKind(100), m_kindToFactory(100) {}

void CMessageKindRegistry::Register(int32_t kind, NetMessageFactory factory) {
    if (!factory) return;
    // A prototype names the class; it goes again at once.
    CRefPtr<CNetMessage> prototype;
    prototype.Attach(factory());
    if (!prototype) return;
    // Registering one class under 5 and then under 9 makes FindKind give 9, while both kinds still
    // find the factory.
    m_classToKind[std::type_index(typeid(*prototype))] = kind;
    m_kindToFactory[kind] = factory;
}

int32_t CMessageKindRegistry::FindKind(const CNetMessage& record) const {
    const auto found = m_classToKind.find(std::type_index(typeid(record)));
    return found == m_classToKind.end() ? -1 : found->second;
}

NetMessageFactory CMessageKindRegistry::FindFactory(int32_t kind) const {
    const auto found = m_kindToFactory.find(kind);
    return found == m_kindToFactory.end() ? nullptr : found->second;
}

void CMessageHandlerTables::Add(int event, uint8_t typeIndex, NetMessageHandler handler) {
    if (event < 0 || event > 2 || !handler) return;
    m_lists[static_cast<size_t>(event)][typeIndex].push_back(std::move(handler));
}

void CMessageHandlerTables::Notify(int event, uint8_t typeIndex, CPeerLink& link, CNetMessage& record) const {
    if (event < 0 || event > 2) return;
    const auto& list = m_lists[static_cast<size_t>(event)][typeIndex];
    // By index: a handler may register further handlers.
    for (size_t i = 0; i < list.size(); ++i) {
        // The copy keeps the running function alive when a push_back from inside it reallocates
        // the list.
        const NetMessageHandler handler = list[i];
        handler(link, record);
    }
}

size_t CMessageHandlerTables::Count(int event, uint8_t typeIndex) const {
    if (event < 0 || event > 2) return 0;
    return m_lists[static_cast<size_t>(event)][typeIndex].size();
}
