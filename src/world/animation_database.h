#pragma once
// A model's animation database (".adb"): three header factors of the
// animation speed law and a table of 88-byte entries, each naming one
// animation with its key, chance and event times.
//
// Keys: bits 0-14 condition mask, bits 15-31 the action id; within the action
// id, bits 18-21 the kind and bits 22-29 the index.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CAnimationEntry {
    static constexpr int32_t kSize = 88;
    static constexpr uint32_t kBowDraw = 0x1;

    char name[16] = {};  // NUL-terminated within the 16 bytes once read
    int32_t index = 0;
    uint32_t key = 0;
    uint32_t flags = 0;
    uint32_t chance = 0;  // percent
    uint32_t frames = 0;
    float stride = 0.0f;
    uint32_t arrowShowTime = 0;
    uint32_t arrowHideTime = 0;
    uint32_t steps[4] = {};  // step time plus one, 0 for none
    uint32_t hitTime = 0;
    uint32_t soundTime = 0;
    uint32_t sounds[4] = {};  // 0 = none

    static int32_t ActionId(uint32_t key) { return static_cast<int32_t>(key) >> 15; }
    static uint32_t ConditionMask(uint32_t key) { return key & 0x7FFF; }
    static uint32_t Kind(uint32_t key) { return (key >> 18) & 0xF; }
    static uint32_t KindIndex(uint32_t key) { return (key >> 22) & 0xFF; }
    // Same action id, and both condition masks 0 or every bit of the
    // request's (non-zero) mask set in the entry's.
    bool Matches(uint32_t request) const;
};

class CAnimationDatabase {
public:
    static constexpr int32_t kHeaderSize = 44;

    // Reads an image; false (database empty) when it is shorter than the
    // header. A count that is negative or reaches past the image keeps the
    // entries that are there.
    bool Parse(const uint8_t* data, int32_t size);

    float GetFactor(int i) const { return m_factors[i]; }
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
    const std::vector<CAnimationEntry>& GetEntries() const { return m_entries; }

    // Entry (index mod 256) when that is below the count.
    const CAnimationEntry* GetEntry(int32_t index) const;
    // The first entry of kind 1 whose kind index equals the index.
    const CAnimationEntry* FindByKindIndex(int32_t index) const;
    // The first entry whose name equals the name, byte for byte.
    const CAnimationEntry* FindByName(std::string_view name) const;
    // The first entry with the request's action id.
    const CAnimationEntry* FindById(uint32_t request) const;
    // The first entry that matches the request.
    const CAnimationEntry* FindByRequest(uint32_t request) const;

private:
    float m_factors[3] = {};
    std::vector<CAnimationEntry> m_entries;
};
