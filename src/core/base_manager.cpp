/*
 * Keeps the registered instances in three structures that have to agree: a map from key to
 * instance, a list in registration order, and a map from key to list position. Registration takes
 * an instance from a pool or the factory, picks a key and enters it in all three. Release takes it
 * out again and moves it to the pool of its type code, where it stays allocated until it is reused
 * or FreePool deletes it. Code that walks the instances while calling into them works on a copied
 * snapshot, because those calls can change the list.
 */
#include "core/base_manager.h"

#include <algorithm>

#include "core/errors.h"
#include "core/instance_iterator.h"
#include "core/stream.h"
#include "platform/crt_rand.h"

CBaseManager::~CBaseManager() {
    // Called directly because a virtual call made in a destructor would not reach a derived
    // class's override. After an earlier Destroy the maps are already empty.
    TearDown();
    // A walker may outlive the manager, so its back pointer is cleared rather than left dangling.
    for (CInstanceIterator* walker : m_walkers) walker->m_manager = nullptr;
}

int CBaseManager::Create() {
    m_minimumKey = kDefaultMinimumKey;
    m_maximumKey = kDefaultMaximumKey;
    m_keyMap.clear();
    m_keyMap.reserve(1024);
    m_positions.clear();
    m_positions.reserve(1024);
    // With the default range starting at 0, the first fresh key is therefore 1.
    m_highestKey = 0;
    m_pools.clear();
    m_poolCounts.clear();
    m_sweepCounter = 0;
    m_sweepPeriod = kSweepPeriod;
    return 1;
}

int CBaseManager::Attach(CGameObject* world) {
    // Set before Create runs, so that an override of Create can already read the world.
    m_world = world;
    if (Create() == 0) {
        m_world = nullptr;
        return 0;
    }
    return 1;
}

int CBaseManager::AddArchive(const std::string&) { return 0; }
int CBaseManager::RemoveArchive(const std::string&) { return 0; }
const uint8_t* CBaseManager::GetEntry(const std::string&, int32_t& size) {
    size = 0;
    return nullptr;
}
bool CBaseManager::ReleaseEntry(const uint8_t*) { return false; }
bool CBaseManager::FindEntry(const std::string&) { return false; }

// Normally counts up from the highest key: highest 41 gives 42, free because no key in the range
// lies above the highest. Only when the highest key lies outside the range, or at its top, are
// keys drawn at random. With range 100 to 200 and highest 0, a draw of 32773 gives 100 + 32773 %
// 100 = 173. Draws stay below the maximum, and 0 or a taken key is drawn again.
int32_t CBaseManager::FreshKey() {
    if (m_minimumKey <= m_highestKey && m_highestKey < m_maximumKey) return m_highestKey + 1;
    int64_t range = static_cast<int64_t>(m_maximumKey) - m_minimumKey;
    if (range > 0) {
        for (int32_t attempt = 0; attempt < kFreshKeyDraws; ++attempt) {
            int64_t draw = static_cast<int64_t>(platform::CrtRand()) * 32768 + platform::CrtRand();
            auto key = static_cast<int32_t>(m_minimumKey + draw % range);
            if (key != 0 && !m_keyMap.contains(key)) return key;
        }
    }
    ReportFatalError("CBaseManager::RegisterInstant.\n Can't find first free key.\n");
}

// The key has to be free in both maps: an older list node under it would stay in the list with no
// position leading to it. The owner is left to the caller.
void CBaseManager::RegisterUnder(CGameObject* instance, int32_t key) {
    // List iterators stay valid while other nodes come and go, so the stored position allows
    // removal without a search.
    m_positions[key] = m_instances.insert(m_instances.end(), instance);
    if (key > m_highestKey) m_highestKey = key;
    m_keyMap[key] = instance;
    instance->m_key = key;
    m_lastKey = key;
}

// Leaves the key map alone, which callers update themselves. An unknown key does nothing.
void CBaseManager::Unlist(int32_t key) {
    auto position = m_positions.find(key);
    if (position == m_positions.end()) return;
    for (CInstanceIterator* walker : m_walkers) {
        if (walker->m_place == position->second) {
            // Erasing the node would invalidate a walker standing on it, so the walker moves to
            // the next one first.
            walker->m_place = std::next(position->second);
            walker->m_advanced = true;
        }
    }
    m_instances.erase(position->second);
    m_positions.erase(position);
}

void CBaseManager::ClearInstanceList() {
    m_instances.clear();
    for (CInstanceIterator* walker : m_walkers) {
        // Clearing invalidates iterators to elements, so each walker is set to the end position.
        walker->m_place = m_instances.end();
        walker->m_advanced = true;
    }
}

CGameObject* CBaseManager::RegisterInstant(int32_t typeCode, int32_t key) {
    // Two instances under one key would leave the key map and the instance
    // list naming different objects: refuse.
    if (key != -1 && m_keyMap.contains(key)) return nullptr;
    CGameObject* instance = nullptr;
    auto pool = m_pools.find(typeCode);
    bool pooled = GetPoolCount(typeCode) >= 1 && pool != m_pools.end() && !pool->second.empty();
    if (pooled) {
        instance = pool->second.front();
        pool->second.pop_front();
    } else {
        instance = CreateInstant(typeCode);
        if (!instance) return nullptr;
    }
    int32_t useKey = key;
    if (useKey == -1) {
        try {
            useKey = FreshKey();
        } catch (...) {
            // The fatal report may be turned into an exception (tests): leave
            // the instance where it was found.
            if (pooled) {
                pool->second.push_front(instance);
            } else {
                delete instance;
            }
            throw;
        }
    }
    instance->m_flags = 0;
    instance->m_typeCode = typeCode;
    // Key, type code and owner are in place before Create, which can thus already look itself up
    // in the manager.
    RegisterUnder(instance, useKey);
    instance->m_owner = this;
    instance->Create();
    return instance;
}

int32_t CBaseManager::RegisterInstant(CGameObject* instance) {
    if (!instance || instance->m_owner) return -1;
    instance->m_deleteOnRelease = false;
    RegisterUnder(instance, FreshKey());
    instance->m_owner = this;
    return instance->m_key;
}

void CBaseManager::ReleaseInstant(CGameObject* instance) {
    if (!instance || instance->m_refCount != 0 || instance->m_owner != this) return;
    int32_t key = instance->m_key;
    auto position = m_positions.find(key);
    // Another instance may have taken over this key, so the list entry goes only if it is really
    // this one.
    if (position != m_positions.end() && *position->second == instance) Unlist(key);
    instance->Destroy();
    instance->m_owner = nullptr;
    // Looked up only after Destroy, which is virtual and may change the map. Until here the
    // instance can still be found by its key, though it has left the list.
    auto named = m_keyMap.find(key);
    if (named != m_keyMap.end() && named->second == instance) m_keyMap.erase(named);
    m_pools[instance->m_typeCode].push_back(instance);
    instance->m_key = -1;
    ++m_poolCounts[instance->m_typeCode];
}

CGameObject* CBaseManager::FindInstance(int32_t key) const {
    auto found = m_keyMap.find(key);
    return found == m_keyMap.end() ? nullptr : found->second;
}

// The instance keeps its m_owner and m_key; callers that give it up reset those themselves.
CGameObject* CBaseManager::Unregister(int32_t key) {
    auto found = m_keyMap.find(key);
    if (found == m_keyMap.end()) return nullptr;
    CGameObject* instance = found->second;
    m_keyMap.erase(found);
    Unlist(key);
    return instance;
}

void CBaseManager::FreePool() {
    for (auto& [code, pool] : m_pools) {
        for (CGameObject* instance : pool) delete instance;
    }
    m_pools.clear();
    m_poolCounts.clear();
}

void CBaseManager::ReleaseUnreferenced() {
    // Releasing unlists the instance, so walk a copy.
    std::vector<CGameObject*> snapshot(m_instances.begin(), m_instances.end());
    for (CGameObject* instance : snapshot) {
        if (instance->m_refCount != 0) continue;
        // Gives Release one reference to drop, so that the count reaches 0 the usual way.
        instance->m_refCount = 1;
        instance->Release();
    }
}

void CBaseManager::Detach(CGameObject* instance) {
    instance->m_owner = nullptr;
    instance->m_key = -1;
    instance->m_deleteOnRelease = true;
}

void CBaseManager::LetGo(CGameObject* instance) {
    if (!instance || instance->m_owner != this) return;
    instance->AddRef();
    // Above 1 means someone else holds it too. A count of 2 becomes 3 here and returns to 2 after
    // Destroy; a count of 0 becomes 1 and Release drops it.
    if (instance->m_refCount > 1) {
        instance->Destroy();
        Unregister(instance->m_key);
        instance->m_refCount -= 1;
        Detach(instance);
    } else {
        instance->Release();
    }
}

void CBaseManager::DestroyAll() {
    std::vector<CGameObject*> snapshot(m_instances.begin(), m_instances.end());
    // All references are taken before the first Destroy, so that an instance whose Destroy
    // releases another one cannot bring that one's count to 0 midway.
    for (CGameObject* instance : snapshot) instance->AddRef();
    for (CGameObject* instance : snapshot) instance->Destroy();
    for (CGameObject* instance : snapshot) {
        // Whoever still holds the instance keeps it alive; it no longer
        // belongs to the manager and its last Release deletes it.
        if (instance->m_refCount > 1) {
            instance->m_refCount -= 1;
            Detach(instance);
        } else {
            instance->Release();
        }
    }
    m_keyMap.clear();
    ClearInstanceList();
    m_positions.clear();
}

void CBaseManager::TearDown() {
    std::vector<std::pair<int32_t, CGameObject*>> held(m_keyMap.begin(), m_keyMap.end());
    for (auto& [key, instance] : held) instance->AddRef();
    for (auto& [key, instance] : held) instance->Destroy();
    for (auto& [key, instance] : held) {
        // Destroy or an earlier Release may have removed this key or given it to another instance,
        // so it is looked up again.
        auto found = m_keyMap.find(key);
        if (found != m_keyMap.end() && found->second == instance) instance->Release();
    }
    // What is still registered is held elsewhere: destroyed already, it is
    // handed to its holders and freed by the last of them.
    for (auto& [key, instance] : m_keyMap) {
        if (instance->m_owner == this) Detach(instance);
    }
    ClearInstanceList();
    m_keyMap.clear();
    m_positions.clear();
    m_highestKey = 0;
    // Has to follow the releases above, since they are what puts the unheld instances into the
    // pools.
    FreePool();
    m_world = nullptr;
}

void CBaseManager::Destroy() { TearDown(); }

void CBaseManager::Write(CStream& stream) {
    stream.WriteInt32(static_cast<int32_t>(m_instances.size()));
    for (CGameObject* instance : m_instances) {
        stream.WriteInt32(instance->m_key);
        stream.WriteInt32(instance->m_typeCode);
        stream.WriteUInt32(instance->m_tag);
    }
}

void CBaseManager::Read(CStream& stream) {
    FreePool();
    int32_t count = stream.ReadInt32();
    // Each row is three 4-byte words, so 100 remaining bytes allow at most 8 rows. A larger count
    // is refused before anything is registered.
    if (!stream.IsGood() || count < 0 || count > stream.GetRemaining() / 12) {
        stream.SetGood(false);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t key = stream.ReadInt32();
        int32_t typeCode = stream.ReadInt32();
        uint32_t tag = stream.ReadUInt32();
        // Rows read before the failure stay registered.
        if (!stream.IsGood()) return;
        // A code the factory does not make, or a key already taken, is skipped.
        if (CGameObject* instance = RegisterInstant(typeCode, key)) instance->m_tag = tag;
    }
}

void CBaseManager::WriteInstances(CStream& stream) {
    for (CGameObject* instance : m_instances) {
        stream.WriteInt32(instance->m_key);
        // A real key equal to the end mark is followed by byte 1, the end mark itself by byte 0,
        // which lets the reader tell them apart.
        if (instance->m_key == kStateTableEnd) stream.WriteUInt8(1);
        instance->Write(stream);
    }
    stream.WriteInt32(kStateTableEnd);
    stream.WriteUInt8(0);
}

void CBaseManager::ReadInstances(CStream& stream) {
    while (stream.IsGood()) {
        int32_t key = stream.ReadInt32();
        // The extra byte is read only after this one key value. No length is stored, so each
        // instance's Read has to consume exactly what its Write produced.
        if (key == kStateTableEnd && stream.ReadUInt8() == 0) return;
        if (!stream.IsGood()) return;
        CGameObject* instance = FindInstance(key);
        if (!instance) {
            // The data that follows belongs to an instance the table never
            // registered: nothing after it can be read.
            stream.SetGood(false);
            return;
        }
        instance->Read(stream);
    }
}

CGameObject* CBaseManager::SetInstance(int32_t key, CGameObject* instance) {
    if (!instance) return nullptr;
    CGameObject* previous = Unregister(key);
    if (previous && previous->m_owner == this) {
        previous->m_owner = nullptr;
        previous->m_key = -1;
    }
    // An instance moving from another key leaves that key first, or it would be listed twice.
    // Unlike ReKey, this puts it at the end of the registration order.
    if (instance->m_owner == this && instance->m_key != -1 && FindInstance(instance->m_key) == instance) {
        Unregister(instance->m_key);
    }
    RegisterUnder(instance, key);
    instance->m_owner = this;
    return previous;
}

CGameObject* CBaseManager::ReKey(int32_t oldKey, int32_t newKey) {
    CGameObject* instance = FindInstance(oldKey);
    if (!instance || oldKey == newKey) return nullptr;
    CGameObject* previous = Unregister(newKey);
    if (previous && previous->m_owner == this) {
        previous->m_owner = nullptr;
        previous->m_key = -1;
    }
    // Keep the instance's place in the registration order.
    auto position = m_positions.find(oldKey);
    auto node = position->second;
    m_positions.erase(position);
    m_keyMap.erase(oldKey);
    m_positions[newKey] = node;
    m_keyMap[newKey] = instance;
    if (newKey > m_highestKey) m_highestKey = newKey;
    instance->m_key = newKey;
    m_lastKey = newKey;
    return previous;
}

CGameObject* CBaseManager::FindFirstOfType(int32_t typeCode) const {
    for (CGameObject* instance : m_instances) {
        if (instance->m_typeCode == typeCode) return instance;
    }
    return nullptr;
}

void CBaseManager::SetKeyRange(int32_t minimum, int32_t maximum) {
    m_minimumKey = minimum;
    m_maximumKey = maximum;
    m_highestKey = 0;
    bool any = false;
    for (auto& [key, instance] : m_keyMap) {
        if (key < minimum || key > maximum) continue;
        // The first key found replaces the initial 0 even when negative: in the range -50 to -10
        // with keys -40 and -20 the result is -20, and the next fresh key is -19.
        if (!any || key > m_highestKey) m_highestKey = key;
        any = true;
    }
}

// The caller takes over ownership, since FreePool no longer reaches the instance. The count in
// m_poolCounts is not lowered.
CGameObject* CBaseManager::TakeFromPool(int32_t typeCode) {
    auto pool = m_pools.find(typeCode);
    if (pool == m_pools.end() || pool->second.empty()) return nullptr;
    CGameObject* instance = pool->second.front();
    pool->second.pop_front();
    return instance;
}

void CBaseManager::Sweep() {
    if (++m_sweepCounter < m_sweepPeriod) return;
    m_sweepCounter = 0;
    // Freed before the new ones are pooled, so that an instance pooled by this sweep remains
    // available for reuse instead of being deleted at once.
    FreePool();
    std::vector<CGameObject*> snapshot(m_instances.begin(), m_instances.end());
    for (CGameObject* instance : snapshot) {
        if (instance->m_refCount != 0) continue;
        int32_t key = instance->m_key;
        Unregister(key);
        instance->m_owner = nullptr;
        instance->m_key = -1;
        m_pools[instance->m_typeCode].push_back(instance);
        ++m_poolCounts[instance->m_typeCode];
    }
}

int32_t CBaseManager::GetPoolSize(int32_t typeCode) const {
    auto pool = m_pools.find(typeCode);
    return pool == m_pools.end() ? 0 : static_cast<int32_t>(pool->second.size());
}

// Counts how often instances of the code were pooled since the counts were last cleared, not how
// many wait now: after two releases and one reuse this is 2 while GetPoolSize gives 1.
int32_t CBaseManager::GetPoolCount(int32_t typeCode) const {
    auto count = m_poolCounts.find(typeCode);
    return count == m_poolCounts.end() ? 0 : count->second;
}
