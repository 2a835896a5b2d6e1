/*
 * Keeps named floats in a hash table with chained buckets and carries them through a stream.
 * SetVar treats zero as removal, while Read and the prefix selection call Store directly and so
 * keep zeros. Store holds each name at most once, and m_count follows the number of entries, which
 * decides when the table grows. Separate functions turn names into numeric ids with a hash of
 * their own.
 */
#include "world/game_state_vars.h"

#include "core/stream.h"

namespace {
constexpr size_t kInitialBuckets = 17;
}

// A zero byte and a failed read end the text alike, so the result does not tell them apart.
std::string ReadStreamString(CStream& stream) {
    std::string text;
    for (;;) {
        char c = 0;
        if (stream.Read(&c, 1) != 1 || c == 0) break;
        text.push_back(c);
    }
    return text;
}

CGameStateVars::CGameStateVars() : m_buckets(kInitialBuckets) {}

// Bytes from 0x80 up are sign-extended: 0xE4 adds -28, modulo 2^32. "ab" gives 5 * 97 + 98 = 583,
// which is bucket 583 % 17 = 5 in a new table.
uint32_t CGameStateVars::HashName(std::string_view name) {
    uint32_t h = 0;
    for (char c : name) {
        h = 5u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
    return h;
}

const CGameStateVars::SEntry* CGameStateVars::Find(std::string_view name) const {
    const auto& chain = m_buckets[HashName(name) % m_buckets.size()];
    for (const auto& entry : chain) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

float CGameStateVars::GetVar(std::string_view name) const {
    const SEntry* entry = Find(name);
    return entry ? entry->value : 0.0f;
}

void CGameStateVars::Grow() {
    std::vector<std::vector<SEntry>> grown(m_buckets.size() * 2 + 1);
    for (auto& chain : m_buckets) {
        for (auto& entry : chain) {
            grown[HashName(entry.name) % grown.size()].push_back(std::move(entry));
        }
    }
    m_buckets.swap(grown);
}

void CGameStateVars::Store(std::string_view name, float value) {
    auto& chain = m_buckets[HashName(name) % m_buckets.size()];
    for (auto& entry : chain) {
        if (entry.name == name) {
            entry.value = value;
            return;
        }
    }
    // Keeps the average at one entry per bucket or less: the 18th name takes the table from 17 to
    // 35 buckets.
    if (static_cast<size_t>(m_count) + 1 > m_buckets.size()) {
        Grow();
    }
    // The bucket is looked up anew because Grow replaces the storage that chain refers to.
    m_buckets[HashName(name) % m_buckets.size()].push_back(SEntry{std::string(name), value});
    ++m_count;
}

void CGameStateVars::SetVar(std::string_view name, float value) {
    if (name.empty()) return;
    if (value == 0.0f) {
        DelVar(name);
        return;
    }
    Store(name, value);
}

void CGameStateVars::DelVar(std::string_view name) {
    auto& chain = m_buckets[HashName(name) % m_buckets.size()];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        if (it->name == name) {
            chain.erase(it);
            --m_count;
            return;
        }
    }
}

void CGameStateVars::Clear() {
    for (auto& chain : m_buckets) chain.clear();
    m_count = 0;
}

void CGameStateVars::SelectByPrefix(std::string_view prefix, CGameStateVars& target) const {
    if (&target == this) {
        // Selecting into itself keeps only the matching entries.
        CGameStateVars copy;
        // Clearing the target first would destroy the source. The inner call has a distinct
        // target, so it does not come back to this branch.
        SelectByPrefix(prefix, copy);
        target.Clear();
        copy.ForEach([&target](const std::string& name, float value) { target.Store(name, value); });
        return;
    }
    target.Clear();
    ForEach([&](const std::string& name, float value) {
        if (name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            target.Store(name, value);
        }
    });
}

void CGameStateVars::ForEach(const std::function<void(const std::string& name, float value)>& visit) const {
    for (const auto& chain : m_buckets) {
        for (const auto& entry : chain) visit(entry.name, entry.value);
    }
}

void CGameStateVars::Write(CStream& stream) const {
    ForEach([&stream](const std::string& name, float value) {
        stream.WriteSz(name);
        stream.WriteFloat(value);
    });
    stream.WriteUInt8(0);
}

bool CGameStateVars::Read(CStream& stream) {
    Clear();
    for (;;) {
        if (stream.GetRemaining() <= 0) return false;
        std::string name = ReadStreamString(stream);
        if (name.empty()) return true;
        // A name cut off by the end of the data also fails here, as nothing is left for its value.
        if (stream.GetRemaining() < 4) return false;
        Store(name, stream.ReadFloat());
    }
}

// Unlike HashName this takes bytes as unsigned and folds a-z to capitals: "ab" and "AB" both give
// 5 * 65 + 66 = 391, so id 1000000391. Different names can still share an id.
int32_t MakeNameId(std::string_view name) {
    uint32_t h = 0;
    for (char ch : name) {
        uint32_t c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        h = 5u * h + c;
    }
    return static_cast<int32_t>(h % 1000000000u) + 1000000000;
}

bool IsNameId(int32_t id) { return id >= 1000000000 && id < 2000000000; }
