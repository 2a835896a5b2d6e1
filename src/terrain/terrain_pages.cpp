#include "terrain/terrain_pages.h"

#include "gfx/texture.h"
#include "gfx/texture_manager.h"

bool CTerrainTexturePages::HasPage(const std::string& name) {
    CTextureManager* manager = m_manager ? m_manager() : nullptr;
    return manager && manager->FindEntry(name + ".mmp");
}

bool CTerrainTexturePages::LoadPage(const std::string& name) {
    CTextureManager* manager = m_manager ? m_manager() : nullptr;
    if (!manager) return true;
    CTexture* texture = manager->GetTexture(kTextureKindTerrain, name);
    if (!texture) return false;
    texture->AddRef();
    m_pages.push_back(texture);
    // Without a device nothing is drawn: the page waits for the manager's
    // next loading of every texture.
    if (!manager->GetDevice()) return true;
    return manager->LoadTexture(texture) != 0;
}

void CTerrainTexturePages::ReleasePages() {
    for (CTexture* texture : m_pages) texture->Release();
    m_pages.clear();
}
