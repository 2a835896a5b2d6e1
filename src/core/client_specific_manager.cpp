/*
 * Keeps one table from part code to maker function, shared by all managers. Registration fills it;
 * CreateInstant looks a maker up and calls it. A valid code with no maker gives null, just as an
 * invalid code does.
 */
#include "core/client_specific_manager.h"

#include <map>

namespace {

std::map<int32_t, CClientSpecificManager::PartFactory>& Factories() {
    // Built on first use, so a maker can be registered during static initialisation.
    static std::map<int32_t, CClientSpecificManager::PartFactory> factories;
    return factories;
}

} // namespace

bool CClientSpecificManager::IsPartCode(int32_t code) {
    return (code >= kFigurePart && code <= kPlayerPart) || code == kTorchPart;
}

CClientSpecificManager::PartFactory CClientSpecificManager::RegisterPartFactory(int32_t code, PartFactory factory) {
    if (!IsPartCode(code)) return nullptr;
    auto& factories = Factories();
    PartFactory previous = nullptr;
    if (auto found = factories.find(code); found != factories.end()) previous = found->second;
    if (factory) {
        factories[code] = factory;
    } else {
        factories.erase(code);
    }
    return previous;
}

CGameObject* CClientSpecificManager::CreateInstant(int32_t typeCode) {
    if (!IsPartCode(typeCode)) return nullptr;
    auto& factories = Factories();
    auto found = factories.find(typeCode);
    return found == factories.end() ? nullptr : found->second();
}
