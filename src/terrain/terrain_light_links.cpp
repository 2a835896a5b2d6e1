/*
 * Hands out and takes back the links of per-vertex light chains. Link takes a free link from the
 * first open block and puts it at the head of the caller's chain; Unlink undoes both, and
 * UnlinkAll repeats that until the chain is empty. A block changes lists when its last free link
 * goes or the first one returns. The caller holds only chain heads, and the destructor deletes the
 * blocks with all their links, so no chain may be used after the pool is gone.
 */
#include "terrain/terrain_light_links.h"

struct STerrainLinkBlock {
    CTerrainLightLink links[CTerrainLightLinkPool::kBlockLinks];
    CTerrainLightLink* free = nullptr;  // chained through `next`
    int32_t used = 0;
    bool full = false;
    STerrainLinkBlock* next = nullptr;
    STerrainLinkBlock* previous = nullptr;

    STerrainLinkBlock() {
        // Runs backwards so that the free list starts at links[0].
        for (int32_t i = CTerrainLightLinkPool::kBlockLinks - 1; i >= 0; --i) {
            links[i].block = this;
            links[i].next = free;
            free = &links[i];
        }
    }
};

namespace {

void DeleteList(STerrainLinkBlock* block) {
    while (block) {
        STerrainLinkBlock* next = block->next;
        delete block;
        block = next;
    }
}

} // namespace

CTerrainLightLinkPool::~CTerrainLightLinkPool() {
    DeleteList(m_open);
    DeleteList(m_full);
}

void CTerrainLightLinkPool::PushFront(STerrainLinkBlock*& list, STerrainLinkBlock* block) {
    block->previous = nullptr;
    block->next = list;
    if (list) list->previous = block;
    list = block;
}

void CTerrainLightLinkPool::Detach(STerrainLinkBlock* block) {
    // The flag picks the list head to repair, so callers must detach a block before they change
    // it.
    STerrainLinkBlock*& head = block->full ? m_full : m_open;
    if (block->previous) block->previous->next = block->next;
    else head = block->next;
    if (block->next) block->next->previous = block->previous;
    block->next = block->previous = nullptr;
}

STerrainLinkBlock* CTerrainLightLinkPool::TakeBlock() {
    if (!m_open) {
        PushFront(m_open, new STerrainLinkBlock);
        ++m_blocks;
    }
    return m_open;
}

CTerrainLightLink* CTerrainLightLinkPool::Link(CTerrainLightLink*& chain, CLight* light) {
    STerrainLinkBlock* block = TakeBlock();
    CTerrainLightLink* link = block->free;
    block->free = link->next;
    if (++block->used == kBlockLinks) {
        Detach(block);
        block->full = true;
        PushFront(m_full, block);
    }
    ++m_inUse;
    link->light = light;
    link->previous = nullptr;
    link->next = chain;
    if (chain) chain->previous = link;
    chain = link;
    return link;
}

// The link must belong to this chain; otherwise a link without a predecessor would overwrite the
// wrong head.
void CTerrainLightLinkPool::Unlink(CTerrainLightLink*& chain, CTerrainLightLink* link) {
    if (link->previous) link->previous->next = link->next;
    else chain = link->next;
    if (link->next) link->next->previous = link->previous;
    STerrainLinkBlock* block = link->block;
    link->light = nullptr;
    link->previous = nullptr;
    link->next = block->free;
    block->free = link;
    --m_inUse;
    if (block->full) {
        Detach(block);
        block->full = false;
        PushFront(m_open, block);
    }
    --block->used;
    // Empty blocks stay while any link is in use, so that lights moving to
    // and fro never allocate; once the last link is back, all but one go.
    if (m_inUse > 0) return;
    // With no link in use no block is full, so the open list holds them all; its head is the one
    // kept.
    while (m_open && m_open->next) {
        STerrainLinkBlock* spare = m_open->next;
        Detach(spare);
        delete spare;
        --m_blocks;
    }
}

CTerrainLightLink* CTerrainLightLinkPool::Find(CTerrainLightLink* chain, const CLight* light) {
    for (CTerrainLightLink* link = chain; link; link = link->next)
        if (link->light == light) return link;
    return nullptr;
}

void CTerrainLightLinkPool::UnlinkAll(CTerrainLightLink*& chain) {
    while (chain) Unlink(chain, chain);
}
