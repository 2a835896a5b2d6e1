/*
 * Decodes a binary animation table into memory and answers lookups over it. Parse replaces the
 * whole content, and the Find methods then scan the entries in file order, so the first hit wins
 * when several fit. Lookups return pointers into the entry vector, which the next Parse makes
 * invalid, or null when nothing fits.
 */
#include "world/animation_database.h"

#include <bit>
#include <cstring>

namespace {

// Assembles the value low byte first, so neither the host's byte order nor the alignment of p
// matters.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

float F32(const uint8_t* p) { return std::bit_cast<float>(U32(p)); }

void ReadEntry(const uint8_t* p, CAnimationEntry& e) {
    std::memcpy(e.name, p, sizeof e.name);
    // FindByName compares up to the NUL, so a name that fills all 16 bytes loses its last one.
    e.name[sizeof e.name - 1] = '\0';
    e.index = static_cast<int32_t>(U32(p + 16));
    e.key = U32(p + 20);
    e.flags = U32(p + 24);
    e.chance = U32(p + 28);
    e.frames = U32(p + 32);
    e.stride = F32(p + 36);
    e.arrowShowTime = U32(p + 40);
    e.arrowHideTime = U32(p + 44);
    for (int i = 0; i < 4; ++i) e.steps[i] = U32(p + 48 + 4 * i);
    e.hitTime = U32(p + 64);
    e.soundTime = U32(p + 68);
    for (int i = 0; i < 4; ++i) e.sounds[i] = U32(p + 72 + 4 * i);
}

} // namespace

bool CAnimationEntry::Matches(uint32_t request) const {
    if (ActionId(key) != ActionId(request)) return false;
    const uint32_t wanted = ConditionMask(request);
    const uint32_t offered = ConditionMask(key);
    // Without this case a request with no conditions would match every entry of its action.
    // Otherwise a request mask of 0x1 fits an entry mask of 0x3, while 0x4 does not.
    if (wanted == 0) return offered == 0;
    return (wanted & offered) == wanted;
}

bool CAnimationDatabase::Parse(const uint8_t* data, int32_t size) {
    m_entries.clear();
    for (float& f : m_factors) f = 0.0f;
    if (!data || size < kHeaderSize) return false;
    for (int i = 0; i < 3; ++i) m_factors[i] = F32(data + 32 + 4 * i);
    const int32_t declared = static_cast<int32_t>(U32(data + 4));
    // Only whole entries count: 300 bytes hold (300 - 44) / 88 = 2, so a declared 5 becomes 2.
    const int32_t present = (size - kHeaderSize) / CAnimationEntry::kSize;
    const int32_t count = declared < 0 ? 0 : (declared < present ? declared : present);
    m_entries.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ReadEntry(data + kHeaderSize + CAnimationEntry::kSize * i, m_entries[i]);
    return true;
}

const CAnimationEntry* CAnimationDatabase::GetEntry(int32_t index) const {
    // The mask also wraps negative values: 259 gives 3, -1 gives 255.
    const int32_t i = index & 0xFF;
    return i < GetCount() ? &m_entries[static_cast<size_t>(i)] : nullptr;
}

const CAnimationEntry* CAnimationDatabase::FindByKindIndex(int32_t index) const {
    for (const CAnimationEntry& e : m_entries)
        if (CAnimationEntry::Kind(e.key) == 1 && static_cast<int32_t>(CAnimationEntry::KindIndex(e.key)) == index)
            return &e;
    return nullptr;
}

const CAnimationEntry* CAnimationDatabase::FindByName(std::string_view name) const {
    for (const CAnimationEntry& e : m_entries)
        if (name == e.name) return &e;
    return nullptr;
}

// Conditions play no part here, unlike in FindByRequest.
const CAnimationEntry* CAnimationDatabase::FindById(uint32_t request) const {
    for (const CAnimationEntry& e : m_entries)
        if (CAnimationEntry::ActionId(e.key) == CAnimationEntry::ActionId(request)) return &e;
    return nullptr;
}

const CAnimationEntry* CAnimationDatabase::FindByRequest(uint32_t request) const {
    for (const CAnimationEntry& e : m_entries)
        if (e.Matches(request)) return &e;
    return nullptr;
}
