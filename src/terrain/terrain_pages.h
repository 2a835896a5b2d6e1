#pragma once
// The tile pages of a zone taken from the client world's texture manager:
// terrain textures by name, pixels from the texture archives.
#include <functional>
#include <string>
#include <vector>

#include "terrain/terrain_services.h"

class CTexture;
class CTextureManager;

class CTerrainTexturePages : public ITerrainTexturePages {
public:
    // The manager is asked for at each use (the client world makes it after
    // the terrain); without one, or without its device, every page counts as
    // loaded and nothing is drawn.
    explicit CTerrainTexturePages(std::function<CTextureManager*()> manager) : m_manager(std::move(manager)) {}
    ~CTerrainTexturePages() override { ReleasePages(); }
    CTerrainTexturePages(const CTerrainTexturePages&) = delete;
    CTerrainTexturePages& operator=(const CTerrainTexturePages&) = delete;

    bool HasPage(const std::string& name) override;
    bool LoadPage(const std::string& name) override;
    void ReleasePages() override;
    CTexture* GetPage(int32_t index) override {
        return index >= 0 && static_cast<size_t>(index) < m_pages.size() ? m_pages[static_cast<size_t>(index)] : nullptr;
    }

private:
    std::function<CTextureManager*()> m_manager;
    std::vector<CTexture*> m_pages;
};
