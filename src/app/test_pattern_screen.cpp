#include "app/test_pattern_screen.h"

#include <algorithm>

#include "app/figure_turntable.h"
#include "gfx/dx_direct_draw.h"
#include "gfx/mmp_format.h"
#include "gfx/mmp_picture.h"
#include "platform/d3d/d3d_surface_glue.h"
#include "platform/render_lock.h"
#include "world/map_object_manager.h"
#include "world/world.h"

using namespace platform;

// Integer arithmetic picks the colour, widened to 64 bits so that the products cannot overflow.
// The caller keeps x within 0 to width - 1, since x selects the table entry.
uint32_t TestPatternColour(int32_t x, int32_t y, int32_t width, int32_t height) {
    static const uint32_t kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                      0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    if (width <= 0 || height <= 0) return 0;
    // At 640 x 480, rows 0 to 359 are bars, each 80 pixels wide: x = 79 gives 632 / 640 = 0,
    // white, and x = 80 gives 1, yellow.
    if (int64_t{y} * 4 < int64_t{height} * 3) return kBars[int64_t{x} * 8 / width];
    // Dividing by width - 1 lets the last column reach 255; a picture one pixel wide divides by 1
    // instead of 0.
    const uint32_t grey = static_cast<uint32_t>(int64_t{x} * 255 / (width > 1 ? width - 1 : 1));
    return 0xFF000000 | grey << 16 | grey << 8 | grey;
}

std::vector<uint8_t> MakeTestPatternPicture(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {};
    return MakeMmpPicture8888(static_cast<uint32_t>(width), static_cast<uint32_t>(height), [=](uint32_t x, uint32_t y) {
        return TestPatternColour(static_cast<int32_t>(x), static_cast<int32_t>(y), width, height);
    });
}

// With width 640, 10 textures give 632 / 10 - 8 = 55, 40 textures give 15 - 8 = 7, raised to 16,
// and 2 textures give 308, cut to 64.
int32_t CTestPatternScreen::TileSide(int32_t width, int32_t count) {
    if (count <= 0) return kTileSide;
    return std::clamp((width - kTileGap) / count - kTileGap, kMinTileSide, kTileSide);
}

void CTestPatternScreen::Draw() {
    CDXDirectDraw* dd = m_renderer.GetDirectDraw();
    if (!dd) return;
    CDXDirectDrawSurface* render = dd->GetRenderSurface();
    RenderLockGuard lock;
    // A surface belongs to the DirectDraw object that made it, so after a change of object the old
    // one is dropped and the picture is made anew below.
    if (m_picture && m_picture->GetOwner() != dd) m_picture.Reset();
    if (!m_picture || m_picture->GetSurface()->IsLost() != DD_OK) {
        const std::vector<uint8_t> picture = MakeTestPatternPicture(render->GetWidth(), render->GetHeight());
        if (m_picture) {
            // Restoring a lost surface brings back its memory but not its pixels, so the picture
            // is loaded into it again.
            m_picture->GetSurface()->Restore();
            m_picture->LoadPicture(picture.data(), picture.size(), false);
        } else {
            m_picture.Reset(new CDXDirectDrawSurface(dd, picture.data(), picture.size(), false));
        }
    }
    // The background goes first because it covers the whole render surface; tiles and turntable
    // are drawn over it.
    render->GetSurface()->BltFast(0, 0, m_picture->GetSurface(), nullptr, DDBLTFAST_WAIT);
    LoadTextures();
    DrawTextures();
    if (m_turntable) m_turntable->Draw();
}

void CTestPatternScreen::Shutdown() {
    if (m_turntable) m_turntable->Shutdown();
    ReleaseTextures();
    m_picture.Reset();
}

void CTestPatternScreen::ReleaseTextures() {
    for (CTexture* texture : m_textures) texture->Release();
    m_textures.clear();
    // Forgetting the manager makes the next LoadTextures fill the list again.
    m_textureManager = nullptr;
}

void CTestPatternScreen::LoadTextures() {
    CTextureManager* manager = m_renderer.GetTextureManager();
    // The pointer comparison keeps the archive scan from running every frame; a null manager that
    // stays null also ends here.
    if (manager == m_textureManager) return;
    ReleaseTextures();
    m_textureManager = manager;
    if (!manager) return;
    auto keep = [this](CTexture* texture) {
        if (!texture || !texture->IsLoaded()) return;
        // This reference is paired with the Release in ReleaseTextures.
        texture->AddRef();
        m_textures.push_back(texture);
    };
    // Layer pictures of one size go into the skin in name order; the other
    // pictures are textures.
    SLayerSet skin;
    skin.key = {'d', 'e', 'm', 'o'};
    for (const std::string& entry : manager->FindEntries("*.mmp")) {
        int32_t size = 0;
        const uint8_t* image = manager->ReadEntry(entry, size);
        if (!image) continue;
        // The header is copied out before the entry is released; an entry too short for one gets a
        // default header.
        const SMmpHeader header = size >= static_cast<int32_t>(kMmpHeaderSize) ? SMmpHeader::Load(image) : SMmpHeader{};
        manager->ReleaseEntry(image);
        if (header.format == kMmpFormatPnt2 || header.format == kMmpFormatPnt3) {
            // The first layer sets the size, and only square layers of that size join. If that
            // first one is not square the list stays empty, so the next layer sets the size again.
            if (skin.layers.empty()) skin.size = static_cast<int32_t>(header.width);
            if (header.width == static_cast<uint32_t>(skin.size) && header.height == header.width)
                skin.layers.push_back(entry);
            continue;
        }
        // The last four characters, ".mmp", are cut off to get the texture's name.
        keep(manager->GetLoadedTexture(kTextureKindObject, entry.substr(0, entry.size() - 4)));
    }
    std::string composed;
    if (!skin.layers.empty() && manager->ComposeLayers(composed, skin, kSkinName, kSkinName, 3, 0, 0x5551))
        keep(manager->GetLoadedTexture(kTextureKindSkin, composed));
}

void CTestPatternScreen::DrawTextures() {
    CD3DVisualizator* renderer = m_renderer.GetVisualizator();
    if (!renderer || m_textures.empty()) return;
    CD3DDevice* device = renderer->GetDevice();
    namespace d3d = platform::d3d;
    d3d::Device* d = device->GetD3DDevice();
    const int32_t width = device->GetRenderSurface()->GetWidth();
    const auto count = static_cast<int32_t>(m_textures.size());
    const int32_t side = TileSide(width, count);
    // Further rows only when even the smallest tiles do not fit in one, and
    // no more of them than the top third of the surface holds: the textures
    // beyond are not shown, so that the bars stay in view.
    const int32_t perRow = std::max<int32_t>(1, (width - kTileGap) / (side + kTileGap));
    const int32_t height = device->GetRenderSurface()->GetHeight();
    // For 40 textures at 640 x 480 the side is 16: 632 / 24 = 26 tiles per row and (160 - 8) / 24
    // = 6 rows at most, so all 40 are shown in 2 rows.
    const int32_t maxRows = std::max<int32_t>(1, (height / 3 - kTileGap) / (side + kTileGap));
    const int32_t shown = std::min(count, perRow * maxRows);
    const int32_t rows = (shown + perRow - 1) / perRow;
    const int32_t columns = std::min(shown, perRow);
    // The panel reaches half a gap beyond the outer tiles on every side.
    renderer->FillRect(kTileGap / 2, kTileGap / 2, kTileGap / 2 + columns * (side + kTileGap),
                       kTileGap / 2 + rows * (side + kTileGap), 0x80, true);
    d->SetRenderState(d3d::RS_ZENABLE, 0);
    d->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
    d->SetRenderState(d3d::RS_ALPHATESTENABLE, 0);
    renderer->SetBlendMode(d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA);
    // Colour and alpha are both taken from the texture alone, so vertex colours do not tint the
    // tiles.
    d->SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_SELECTARG1);
    d->SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_TEXTURE);
    d->SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1);
    d->SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_TEXTURE);
    for (int32_t i = 0; i < shown; ++i) {
        CTexture* texture = m_textures[static_cast<size_t>(i)];
        const int32_t x = kTileGap + (i % perRow) * (side + kTileGap);
        const int32_t y = kTileGap + (i / perRow) * (side + kTileGap);
        // The scale brings the texture's width to the tile's side: a 256-pixel texture in a
        // 64-pixel tile is drawn at 0.25.
        const float scale = static_cast<float>(side) / static_cast<float>(std::max<uint32_t>(1, texture->GetWidth()));
        renderer->DrawSprite(texture, static_cast<float>(x), static_cast<float>(y), scale);
    }
    renderer->SetTexture(0, nullptr);
}

CBaseManager* CTestPatternScreen::GetModelManager() { return m_models ? m_models->GetMapObjectManager() : nullptr; }
