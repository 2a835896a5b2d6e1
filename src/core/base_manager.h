#pragma once
// A manager creates instances by type code, gives them keys, keeps released
// instances in per-code pools for reuse, writes and reads its instance table
// and the instances' states, and tears everything down.
//
// Iteration everywhere (writing, ReleaseUnreferenced, CInstanceIterator)
// follows registration order; a reused instance joins the end again.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/game_object.h"

class CInstanceIterator;

class CBaseManager : public CGameObject {
public:
    static constexpr int32_t kDefaultMinimumKey = 0;
    static constexpr int32_t kDefaultMaximumKey = 2000000000;
    // Key that marks the end of an instance-state table.
    static constexpr int32_t kStateTableEnd = -1313;
    static constexpr int32_t kFreshKeyDraws = 100000;
    static constexpr int32_t kSweepPeriod = 300;

    CBaseManager() = default;
    ~CBaseManager() override;

    // Empties the maps and resets the key range and the sweep; returns 1.
    int Create() override;
    // Destroys and releases every instance. Instances that nobody else holds
    // go to the pools and are freed with them; an instance that someone still
    // holds is destroyed and detached, and its last Release deletes it.
    void Destroy() override;
    // Instance table: int32 count, then key, type code and tag word per instance.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Stores the world and calls Create; forgets the world and returns 0 when
    // that fails.
    virtual int Attach(CGameObject* world);
    // The factory: a new instance for the code, or null for a code the manager
    // does not make.
    virtual CGameObject* CreateInstant(int32_t typeCode) = 0;
    // Destroys and releases every registered instance and forgets them all.
    virtual void DestroyAll();
    // Resource-archive hooks; the resource manager gives them meaning. Here
    // they do nothing and answer 0, null or false.
    virtual int AddArchive(const std::string& name);
    virtual int RemoveArchive(const std::string& name);
    virtual int CloseArchives() { return 0; }
    // The data of a named entry and its size, or null.
    virtual const uint8_t* GetEntry(const std::string& name, int32_t& size);
    virtual bool ReleaseEntry(const uint8_t* data);
    virtual bool FindEntry(const std::string& name);
    virtual void FreeCaches() {}
    // Takes a pooled instance of the code or makes a new one, registers it
    // under key (-1: a fresh key), sets its owner and calls its Create. Null
    // for a code the factory does not make, or a key already in use.
    virtual CGameObject* RegisterInstant(int32_t typeCode, int32_t key);
    // At reference count 0: unlists, destroys and pools the instance.
    virtual void ReleaseInstant(CGameObject* instance);

    // Registers an object made elsewhere under a fresh key and returns the key;
    // Create is not called. -1 when the object already has an owner.
    int32_t RegisterInstant(CGameObject* instance);
    CGameObject* FindInstance(int32_t key) const;
    // Removes the instance from the manager without destroying or pooling it.
    CGameObject* Unregister(int32_t key);
    // Deletes every pooled instance.
    void FreePool();
    // Passes every registered instance whose count is 0 through Release.
    void ReleaseUnreferenced();
    // States of all instances, each by key, ending with -1313 and byte 0.
    void WriteInstances(CStream& stream);
    // Reads states up to the end mark; a key that names no registered
    // instance clears the stream's good flag and ends the read.
    void ReadInstances(CStream& stream);

    // Puts instance under key in place of the one there (returned, detached).
    CGameObject* SetInstance(int32_t key, CGameObject* instance);
    // Moves the instance under oldKey to newKey; returns the instance that was
    // under newKey (detached), or null. Nothing happens when oldKey is free.
    CGameObject* ReKey(int32_t oldKey, int32_t newKey);
    CGameObject* FindFirstOfType(int32_t typeCode) const;
    // Sets the range of fresh keys; the highest-key record becomes the highest
    // key in use within the range.
    void SetKeyRange(int32_t minimum, int32_t maximum);
    // Removes and returns the first pooled instance of the code, or null.
    CGameObject* TakeFromPool(int32_t typeCode);
    // Every kSweepPeriod-th call frees the pools and then pools every
    // registered instance whose count is 0, without destroying it.
    void Sweep();

    CGameObject* GetAttachedWorld() const { return m_world; }
    int32_t GetInstanceCount() const { return static_cast<int32_t>(m_instances.size()); }
    // Takes the instance out of the manager as DestroyAll does one: whoever
    // still holds it keeps it, destroyed and outside the manager, until its
    // last Release deletes it; one that nobody holds goes back to its pool.
    void LetGo(CGameObject* instance);
    int32_t GetLastKey() const { return m_lastKey; }
    int32_t GetHighestKey() const { return m_highestKey; }
    int32_t GetPoolSize(int32_t typeCode) const;
    int32_t GetPoolCount(int32_t typeCode) const;

private:
    friend class CInstanceIterator;
    using InstanceList = std::list<CGameObject*>;

    int32_t FreshKey();
    // Enters the instance under the (free) key.
    void RegisterUnder(CGameObject* instance, int32_t key);
    void Unlist(int32_t key);
    // Empties the instance list, ending every walk over it.
    void ClearInstanceList();
    // Destroy's teardown, also run by the destructor.
    void TearDown();
    // Takes an instance that others still hold out of the manager: its last
    // Release deletes it.
    static void Detach(CGameObject* instance);

    std::unordered_map<int32_t, CGameObject*> m_keyMap;
    InstanceList m_instances;
    std::unordered_map<int32_t, InstanceList::iterator> m_positions;
    std::map<int32_t, std::deque<CGameObject*>> m_pools;
    std::map<int32_t, int32_t> m_poolCounts;
    int32_t m_highestKey = 0;
    int32_t m_minimumKey = kDefaultMinimumKey;
    int32_t m_maximumKey = kDefaultMaximumKey;
    int32_t m_sweepCounter = 0;
    int32_t m_sweepPeriod = kSweepPeriod;
    int32_t m_lastKey = 0;
    CGameObject* m_world = nullptr;
    // Walks in progress, moved on when the instance they stand on leaves the list.
    std::vector<CInstanceIterator*> m_walkers;
};
