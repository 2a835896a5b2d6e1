#pragma once
// The links between ground vertices and the dynamic lights that reach them.
// Each vertex heads a chain of links, one per light; links come from blocks
// of 1000, so lights that come, go and move take no allocation per vertex.
// Blocks with free links sit in one list, full blocks in another. Blocks
// that become empty are kept while any link is in use (lights that move
// to and fro over many vertices never allocate once the pool has grown to
// their need); when the last link comes back, every block but one is
// released.
#include <cstdint>
#include <memory>
#include <vector>

class CLight;
struct STerrainLinkBlock;

struct CTerrainLightLink {
    CTerrainLightLink* next = nullptr;
    CTerrainLightLink* previous = nullptr;
    STerrainLinkBlock* block = nullptr;
    CLight* light = nullptr;
};

class CTerrainLightLinkPool {
public:
    static constexpr int32_t kBlockLinks = 1000;

    CTerrainLightLinkPool() = default;
    ~CTerrainLightLinkPool();
    CTerrainLightLinkPool(const CTerrainLightLinkPool&) = delete;
    CTerrainLightLinkPool& operator=(const CTerrainLightLinkPool&) = delete;

    // A link for the light put at the head of the chain.
    CTerrainLightLink* Link(CTerrainLightLink*& chain, CLight* light);
    // Takes the link out of its chain and gives it back.
    void Unlink(CTerrainLightLink*& chain, CTerrainLightLink* link);
    // The light's link in the chain, or null.
    static CTerrainLightLink* Find(CTerrainLightLink* chain, const CLight* light);
    // Gives back every link of the chain.
    void UnlinkAll(CTerrainLightLink*& chain);

    int32_t GetLinksInUse() const { return m_inUse; }
    int32_t GetBlockCount() const { return m_blocks; }

private:
    STerrainLinkBlock* TakeBlock();
    void Detach(STerrainLinkBlock* block);
    void PushFront(STerrainLinkBlock*& list, STerrainLinkBlock* block);

    STerrainLinkBlock* m_open = nullptr;  // blocks with free links
    STerrainLinkBlock* m_full = nullptr;
    int32_t m_inUse = 0;
    int32_t m_blocks = 0;
};
