#pragma once
// The client's table of effects: the copies of the server's effects that the
// player link announces (made with their full state, changed, removed). Each
// copy is made by class id under the server's key in the table's own effect
// manager and held with one reference; the table remembers the highest key.
#include <cstdint>
#include <map>

#include "core/memory_stream.h"
#include "world/world_effects.h"
#include "world/world_managers.h"

class CClientEffectTable {
public:
    CClientEffectTable();
    ~CClientEffectTable();
    CClientEffectTable(const CClientEffectTable&) = delete;
    CClientEffectTable& operator=(const CClientEffectTable&) = delete;

    // A new effect from its full state; one already under the key is
    // replaced. False for an unknown class, the key -1 or a state that does
    // not read (nothing is kept then).
    bool Create(int32_t key, int32_t classId, CMemoryStream& state);
    // The effect of the key reads its change; false when there is none or the
    // change does not read.
    bool Update(int32_t key, CMemoryStream& state);
    // The effect of the key is flagged removed and released; false when there
    // is none.
    bool Remove(int32_t key);
    // Releases every effect.
    void Clear();
    // Makes the copies in another effect manager (a world's, so that they
    // reach their world), or with null in the table's own again; the
    // effects held go first.
    void UseManager(CEffectManager* manager);

    CEffect* Find(int32_t key) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_effects.size()); }
    int32_t GetHighestKey() const { return m_highestKey; }
    const std::map<int32_t, CEffect*>& GetEffects() const { return m_effects; }

private:
    CEffectManager& Manager() { return m_external ? *m_external : m_manager; }

    CEffectManager m_manager;
    CEffectManager* m_external = nullptr;
    std::map<int32_t, CEffect*> m_effects;
    int32_t m_highestKey = -1;
};
