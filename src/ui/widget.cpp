/*
 * Keeps what an interface element shows in separate lists, which the add and remove methods change
 * and the drawing passes read. Textures, figures and materials are raw pointers that take one
 * reference per list slot or member and must be released by hand, while surfaces, regions and
 * models are freed with their slot. A model has to be loaded before it can be placed, animated or
 * drawn; until then those calls do nothing. Mouse points are converted from screen to layout space
 * before they are compared with a region or the widget rectangle. The tooltip step uses the same
 * conversion, sets the state of each region's label and then lets the label advance itself.
 */
#include "ui/widget.h"

#include <algorithm>
#include <cstring>

#include "core/base_manager.h"
#include "gfx/graphics_managers.h"
#include "gfx/graphics_processor.h"
#include "gfx/material.h"
#include "gfx/mmp_format.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "platform/clock.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/text_label.h"
#include "world/map_object_manager.h"
#include "world/object3d.h"
#include "world/object3d_client.h"

namespace {

// One animation unit every 67 milliseconds.
constexpr float kModelTimeScale = 0.014925373f;
// The idle animation's request.
constexpr uint32_t kIdleAnimation = 0x80590000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Answers the count left after the erase. An index out of range erases nothing, so the count comes
// back unchanged. Raw pointers are not released here; the caller does that first.
template <class T>
int32_t EraseAt(std::vector<T>& list, int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(list.size())) list.erase(list.begin() + index);
    return static_cast<int32_t>(list.size());
}

// Makes a grey material of the given level, opaque, and answers it with one reference that the
// widget's destructor gives back. Without a material manager the answer is null, so the widget's
// materials can be null.
CMaterial* MakeWidgetMaterial(float level) {
    if (!g_MaterialManager) return nullptr;
    CMaterial* material = g_MaterialManager->CreateMaterial(CWidget::kMaterialKind);
    if (!material) return nullptr;
    g_MaterialManager->AssignProperties(material, CWidget::kMaterialKind);
    material->Block().diffuse = {level, level, level, 1.0f};
    material->AddRef();
    return material;
}

} // namespace

// The frame time is in milliseconds: 40 gives 0.04.
float GetTimeSeconds() { return static_cast<float>(GetD3DVisualizator().GetFrameTime()) * 0.001f; }

// ---------------------------------------------------------------- widget models

int32_t FindFreeWidgetModelKey(const CBaseManager& manager) {
    // Probes upward one key at a time, so a key freed by an earlier model is found again. Nothing
    // is reserved: the key must be registered before the next search, or both searches answer the
    // same one.
    int32_t key = CWidgetModel::kFirstKey;
    while (manager.FindInstance(key)) ++key;
    return key;
}

CWidgetModel::~CWidgetModel() {
    if (m_object) m_object->Release();
}

// The new object is registered before the old one is released, so a failure up to that point
// leaves the previous model in place.
bool CWidgetModel::Load(const std::string& modelName, const std::string& skin, const std::string& secondSkin) {
    CBaseManager* manager = m_interface ? m_interface->GetWorld().GetModelManager() : nullptr;
    if (!manager) return false;
    auto* object = dynamic_cast<CObject3D*>(manager->RegisterInstant(kObjectKind, FindFreeWidgetModelKey(*manager)));
    if (!object) return false;
    if (m_object) m_object->Release();
    m_object = object;
    object->AddRef();
    object->SetFlags(object->GetFlags() | kPreviewFigure);
    // A starting place on the view axis, used until SetScreenPosition moves the model.
    object->Position() = CVector(0.0f, 0.0f, 3.0f);
    object->SetFigures(modelName, {}, true);
    // The specific part may be of another type; then the materials and skins are skipped and Load
    // still succeeds.
    auto* part = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific());
    if (part) part->ApplyMaterials();
    object->SetAnimation(0, modelName);
    object->RewindAnimation();
    if (part) part->SetTextures(skin, secondSkin);
    return true;
}

// Maps layout coordinates to a point in front of the camera. The centre (400, 300) gives 400 *
// 0.0025 - 1 = 0 and 300 * 0.0025 - 0.75 = 0; the right edge, 800, gives 1 and the bottom edge,
// 600, gives 0.75. Multiplying by the depth keeps the model at the same screen point whatever its
// depth, so depth changes only its apparent size.
void CWidgetModel::SetScreenPosition(float x, float y, float depth) {
    if (!m_object) return;
    m_object->Position() = CVector((x * 0.0025f - 1.0f) * kLayoutViewFactor * depth,
                                   (y * 0.0025f - 0.75f) * kLayoutViewFactor * depth, depth);
}

CGameObject* CWidgetModel::ShowPart(const std::string& name, bool show) {
    if (!m_object) return nullptr;
    IFigure* part = m_object->GetPart(name);
    // The cast also turns a missing part into null, so an unknown name and a part of another type
    // both answer null and change nothing.
    auto* figure = dynamic_cast<CGameObject*>(part);
    if (!figure) return nullptr;
    figure->SetFlags(show ? figure->GetFlags() & ~CFigure::kHidden : figure->GetFlags() | CFigure::kHidden);
    return figure;
}

void CWidgetModel::ShowAllParts(bool show) {
    if (!m_object) return;
    for (int32_t i = 0; i < m_object->GetPartCount(); ++i) {
        auto* figure = dynamic_cast<CGameObject*>(m_object->GetPartAt(i));
        if (figure)
            figure->SetFlags(show ? figure->GetFlags() & ~CFigure::kHidden : figure->GetFlags() | CFigure::kHidden);
    }
}

// Counts from zero while the entries are looked up from one: 0 starts entry 1. When there is no
// such entry, the current animation is left alone.
void CWidgetModel::PlayAnimation(int32_t n) {
    if (!m_object || !m_object->GetAnimationSystem()) return;
    if (const CAnimationEntry* entry = m_object->FindAnimationEntry(n + 1))
        m_object->GetAnimationSystem()->StartEntry(entry);
}

// The idle entry is looked up by model name in the object's own manager, not among the object's
// entries as in PlayAnimation.
void CWidgetModel::PlayIdleAnimation() {
    if (!m_object || !m_object->GetAnimationSystem()) return;
    auto* manager = dynamic_cast<CMapObjectManager*>(m_object->GetManager());
    if (!manager) return;
    if (const CAnimationEntry* entry = manager->FindAnimation(m_object->GetModelName(), kIdleAnimation))
        m_object->GetAnimationSystem()->StartEntry(entry);
}

void CWidgetModel::Draw(CD3DVisualizator* renderer) {
    if (!m_object || !renderer) return;
    // The model stands over the figures drawn before it.
    FlushFigureQueue();
    // The ambient colour belongs to the renderer and is shared, so it is saved here and put back
    // after the model is drawn.
    const uint32_t previous = renderer->GetAmbientColor();
    renderer->SetAmbientColor(kWhite);
    m_object->SetFlags(m_object->GetFlags() | kInterfaceModel);
    if (IAnimationSystem* animation = m_object->GetAnimationSystem()) {
        // The time comes from the running clock, not from the moment an entry was started. The
        // fraction is cut off: 1000 ms * 0.014925373 is 14.9, which becomes unit 14.
        animation->SetTime(static_cast<uint32_t>(static_cast<float>(platform::TimeGetTime()) * kModelTimeScale));
        animation->ApplyTime();
    }
    m_object->Draw(renderer);
    // The flag is set only around the draw call, so other uses of the object do not see it.
    m_object->SetFlags(m_object->GetFlags() & ~kInterfaceModel);
    renderer->SetAmbientColor(previous);
}

// ---------------------------------------------------------------- widget

CWidget::CWidget(CInterface3D* owner) : CInputHandler(owner) {
    LocalPosition() = CVector();
    LocalOrientation() = CQuaternion();
    m_black = MakeWidgetMaterial(0.0f);
    m_white = MakeWidgetMaterial(1.0f);
    m_visible = 1;
    CWidget::Show(true);
}

// The materials may be null and are checked; the texture and figure lists never hold null, because
// the add methods refuse it. The drawing-order list only borrows its pointers and releases
// nothing.
CWidget::~CWidget() {
    for (CMaterial* material : {m_black, m_white, m_own})
        if (material) material->Release();
    ClearTextures();
    ClearFigures();
    m_surfaces.clear();
    m_hitRegions.clear();
    m_models.clear();
}

// The new reference is taken before the old one is dropped, so setting the same material again
// cannot destroy it in between. Null just clears the member.
void CWidget::SetOwnMaterial(CMaterial* material) {
    if (material) material->AddRef();
    if (m_own) m_own->Release();
    m_own = material;
}

// Hiding reaches all surfaces, but showing skips those without the visible flag, so a surface
// switched off on its own does not reappear with the widget.
void CWidget::ShowOwn(bool visible) {
    for (auto& surface : m_surfaces) {
        if (!visible) surface->Show(false);
        else if (surface->GetFlags() & CI3DSurface::kVisible) surface->Show(true);
    }
}

void CWidget::Show(bool visible) { ShowOwn(visible); }

bool CWidget::DrawOwn(CD3DVisualizator* renderer) {
    // The figures stand at their depths in front of the camera and are drawn
    // without a depth test, so the farthest go first and the nearer cover
    // them; figures at the same depth keep the order they were added in.
    m_drawOrder.assign(m_figures.begin(), m_figures.end());
    // The comparison must stay strict: with >= equal depths would each come before the other,
    // which the sort does not allow. Depths 3, 5, 5 are drawn as 5, 5, 3, the two fives in their
    // added order.
    std::stable_sort(m_drawOrder.begin(), m_drawOrder.end(), [](const CI3DFigure* a, const CI3DFigure* b) {
        return a->LocalPosition().z > b->LocalPosition().z;
    });
    for (CI3DFigure* figure : m_drawOrder) figure->Draw(renderer);
    // Models come after all figures of the widget, even figures that are nearer.
    for (auto& model : m_models) model->Draw(renderer);
    return true;
}

bool CWidget::Draw(CD3DVisualizator* renderer) { return DrawOwn(renderer); }

void CWidget::DrawOwnSurfaces() {
    for (auto& surface : m_surfaces)
        if (surface->GetFlags() & CI3DSurface::kVisible) surface->Draw();
}

void CWidget::DrawSurfaces() { DrawOwnSurfaces(); }

// Textures.

CTexture* CWidget::AddTexture(const std::string& name, int32_t kind, const std::string& secondName) {
    CTextureManager* manager = g_TextureManager;
    if (!manager || name.empty()) return nullptr;
    CTexture* texture = nullptr;
    // With one name the manager delivers the texture already loaded. With two, the texture is
    // fetched and filled from both bitmaps, but only if it is not loaded yet. A failed fill
    // answers null and lists nothing.
    if (secondName.empty()) {
        texture = manager->GetLoadedTexture(kind, name);
    } else {
        texture = manager->GetTexture(kind, name);
        if (texture && !texture->IsLoaded() &&
            !texture->FillSurface(manager->GetDevice(), manager->TextureFilePath(name, ".bmp"),
                                  manager->TextureFilePath(secondName, ".bmp")))
            texture = nullptr;
    }
    if (!texture) return nullptr;
    texture->AddRef();
    m_textures.push_back(texture);
    return texture;
}

void CWidget::AddTextureRef(CTexture* texture) {
    if (!texture) return;
    texture->AddRef();
    m_textures.push_back(texture);
}

CTexture* CWidget::AddTextureById(int32_t width, int32_t height, int32_t format) {
    if (!g_TextureManager) return nullptr;
    CTexture* texture = g_TextureManager->CreateTexture(width, height, format);
    if (!texture) return nullptr;
    texture->SetFlags(texture->GetFlags() | kMadeTexture);
    texture->AddRef();
    m_textures.push_back(texture);
    return texture;
}

// Removes the first match only. A texture added twice stays listed once, with that slot's
// reference.
void CWidget::RemoveTexture(CTexture* texture) {
    auto it = std::find(m_textures.begin(), m_textures.end(), texture);
    if (it == m_textures.end()) return;
    (*it)->Release();
    m_textures.erase(it);
}

// The release and EraseAt use the same range check, so a bad index neither releases nor erases.
// With three textures, index 1 answers 2 and index 5 answers 3.
int32_t CWidget::RemoveTextureAt(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(m_textures.size())) m_textures[size_t(index)]->Release();
    return EraseAt(m_textures, index);
}

void CWidget::ClearTextures() {
    for (CTexture* texture : m_textures) texture->Release();
    m_textures.clear();
}

// Figures.

void CWidget::GiveMaterialAndTexture(CI3DFigure* figure) {
    // The texture is chosen at this moment: textures added later do not reach figures that are
    // already listed, so the first texture should be added before the figures.
    figure->SetMaterial(m_black);
    figure->SetTexture(m_textures.empty() ? nullptr : m_textures.front());
}

CI3DFigure* CWidget::AddFigure(const std::string& name) {
    CI3DFigure* figure = m_interface ? m_interface->CreateFigure(name) : nullptr;
    if (!figure) return nullptr;
    AddFigure(figure);
    // Drops the reference from creation; the list's own reference keeps the figure alive for the
    // caller.
    figure->Release();
    return figure;
}

CI3DFigure* CWidget::AddFigure(CI3DFigure* figure) {
    if (!figure) return nullptr;
    // A figure already listed gets no second slot or reference, but its material and texture are
    // still reset below.
    if (std::find(m_figures.begin(), m_figures.end(), figure) == m_figures.end()) {
        figure->AddRef();
        figure->SetOwner(this);
        m_figures.push_back(figure);
    }
    GiveMaterialAndTexture(figure);
    return figure;
}

// The new figure takes over the old one's slot, so its index and its place among figures of equal
// depth stay the same. Placement, scale, texture and texture offsets are copied, while the
// material goes back to the black one. The creation reference becomes the slot's reference, hence
// no AddRef. The old figure is released last, since it is read until then and may die with that
// release.
CI3DFigure* CWidget::ReplaceFigure(CI3DFigure* old, const std::string& name) {
    auto it = std::find(m_figures.begin(), m_figures.end(), old);
    if (it == m_figures.end() || !m_interface) return nullptr;
    CI3DFigure* figure = m_interface->CreateFigure(name);
    if (!figure) return nullptr;
    figure->SetOwner(this);
    GiveMaterialAndTexture(figure);
    figure->LocalPosition() = old->LocalPosition();
    figure->LocalOrientation() = old->LocalOrientation();
    figure->SetTexture(old->GetTexture());
    figure->SetScaleX(old->GetScaleX());
    figure->SetScaleY(old->GetScaleY());
    figure->SetScaleZ(old->GetScaleZ());
    figure->SetTextureOffsets(old->GetTextureOffsetU(), old->GetTextureOffsetV());
    *it = figure;
    old->Release();
    return figure;
}

bool CWidget::RemoveFigure(CI3DFigure* figure) {
    auto it = std::find(m_figures.begin(), m_figures.end(), figure);
    if (it == m_figures.end()) return false;
    (*it)->Release();
    m_figures.erase(it);
    return true;
}

int32_t CWidget::RemoveFigureAt(int32_t index) {
    if (index >= 0 && index < static_cast<int32_t>(m_figures.size())) m_figures[size_t(index)]->Release();
    return EraseAt(m_figures, index);
}

void CWidget::ClearFigures() {
    for (CI3DFigure* figure : m_figures) figure->Release();
    m_figures.clear();
}

// Surfaces, hit regions, models.

CI3DSurface* CWidget::AddSurface(CI3DSurface* surface) {
    // The list takes ownership, so the caller must not delete the surface; the returned pointer is
    // good until the surface is removed.
    if (!surface) return nullptr;
    m_surfaces.emplace_back(surface);
    return surface;
}

int32_t CWidget::RemoveSurfaceAt(int32_t index) { return EraseAt(m_surfaces, index); }

void CWidget::ClearSurfaces() { m_surfaces.clear(); }

CHitRegion* CWidget::AddHitRegion() {
    // Regions are allocated one by one, so the returned pointer stays valid when the list grows.
    m_hitRegions.push_back(std::make_unique<CHitRegion>(m_interface));
    return m_hitRegions.back().get();
}

// Later regions move down by one, so indices kept from HitTest no longer fit.
int32_t CWidget::RemoveHitRegion(int32_t index) { return EraseAt(m_hitRegions, index); }

void CWidget::ClearHitRegions() { m_hitRegions.clear(); }

CWidgetModel* CWidget::AddModel() {
    m_models.push_back(std::make_unique<CWidgetModel>(m_interface));
    return m_models.back().get();
}

// Tooltips.

void CWidget::StepTips(bool draw) {
    if (!m_interface) return;
    int32_t x = m_interface->GetCursorX(), y = m_interface->GetCursorY();
    m_interface->UnscalePoint(x, y);
    for (auto& region : m_hitRegions) {
        CTextLabel* tip = region->GetTip();
        if (!tip) continue;
        const int32_t state = tip->GetState();
        // Inside the region only a hidden or waiting tip is set to waiting; one already appearing
        // or shown is not restarted. Outside, a visible tip is sent to leaving, while a waiting
        // one is left for its own update to settle.
        if (region->Contains(x, y)) {
            if (state == CTextLabel::kHidden || state == CTextLabel::kWaiting) tip->SetState(CTextLabel::kWaiting);
        } else if (state == CTextLabel::kAppearing || state == CTextLabel::kLeaving ||
                   state == CTextLabel::kShown) {
            tip->SetState(CTextLabel::kLeaving);
        }
        tip->Update(x, y);
        if (draw) tip->DrawSurfaces();
    }
}

// Queries.

int32_t CWidget::HitTest(int32_t x, int32_t y) const {
    // A rectangle of no size carries the point through the conversion. Regions are tried in the
    // order they were added, so where regions 0 and 2 overlap the answer is 0.
    platform::Rect point{x, y, x, y};
    if (m_interface) point = m_interface->UnscaleRect(point);
    for (size_t i = 0; i < m_hitRegions.size(); ++i)
        if (m_hitRegions[i]->Contains(point.left, point.top)) return static_cast<int32_t>(i);
    return -1;
}

bool CWidget::ContainsPoint(int32_t x, int32_t y) const {
    platform::Rect point{x, y, x, y};
    if (m_interface) point = m_interface->UnscaleRect(point);
    // Right and bottom are exclusive: a rectangle from 10 to 20 holds 10 but not 20, so adjoining
    // widgets never both claim a point.
    return point.left >= m_rect.left && point.left < m_rect.right && point.top >= m_rect.top &&
           point.top < m_rect.bottom;
}

// Without apply only the flag changes and the surfaces stay as they are. The drawing methods of
// this class do not test the flag.
void CWidget::SetVisible(bool visible, bool apply) {
    m_visible = visible ? 1 : 0;
    if (apply) Show(visible);
}

bool CWidget::DrawImageToTexture(CTexture* texture, const std::string& name, int32_t width, int32_t height,
                                 int32_t columns, int32_t rows, int32_t x, int32_t y) {
    if (!texture || width <= 0 || height <= 0) return false;
    // The decoded picture: width x height 32-bit pixels from the top left.
    std::vector<uint32_t> pixels;
    if (CTextureManager* manager = g_TextureManager) {
        int32_t size = 0;
        const uint8_t* image = manager->ReadEntry(name + ".mmp", size);
        if (image) {
            // A negative size counts as no data, so the checks below fail and the picture is
            // treated as missing.
            const size_t have = size > 0 ? static_cast<size_t>(size) : 0;
            const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
            // The header is read only when the entry is long enough to hold one. The sum below is
            // 64-bit so that a large extra size cannot wrap to a small start.
            const SMmpHeader header = have >= kMmpHeaderSize ? SMmpHeader::Load(image) : SMmpHeader{};
            const uint64_t start = uint64_t{kMmpHeaderSize} + header.extraSize;
            IGraphicsProcessor* processor =
                manager->GetDevice() ? manager->GetDevice()->GetGraphicsProcessor() : nullptr;
            // The start must be checked before the subtraction, which is unsigned and would wrap.
            // Dividing the remaining bytes by 4 compares whole pixels: a 256 x 256 picture needs
            // 65536 of them, or 262144 bytes.
            if (processor && have >= kMmpHeaderSize && start <= have && (have - start) / 4 >= count) {
                pixels.assign(count, 0);
                processor->PaintLayer(pixels.data(), image + start, static_cast<int32_t>(count),
                                      header.format == kMmpFormatPnt3 ? 1 : 0);
            }
            // Reached whether or not the picture was decoded, so an entry that was read is given
            // back on both paths.
            manager->ReleaseEntry(image);
        }
    }
    const bool found = !pixels.empty();

    platform::SurfaceView view;
    // A failed lock answers false even when the picture was decoded, and nothing is written.
    if (!texture->Lock(&view)) return false;
    // The block is clipped to the texture. At x = 200 with 100 columns and a width of 256, only 56
    // columns are written; at x = -10 writing starts at column 0 with picture column 10.
    const int32_t endX = std::min(view.width, x + columns);
    const int32_t endY = std::min(view.height, y + rows);
    for (int32_t ty = std::max(0, y); ty < endY; ++ty)
        for (int32_t tx = std::max(0, x); tx < endX; ++tx) {
            const int32_t sx = tx - x, sy = ty - y;
            uint32_t pixel = 0xFFFFFFFFu;
            if (found) {
                // A block larger than the picture is filled with zero pixels, transparent black,
                // beyond its edges.
                const uint32_t argb =
                    sx < width && sy < height ? pixels[static_cast<size_t>(sy) * size_t(width) + size_t(sx)] : 0;
                // Keeps the top bit of alpha and the top five bits of each colour. For 0xFF8040C0
                // the parts are 0x8000, 0x4000, 0x0100 and 0x0018, together 0xC118. Alpha of 128
                // or more becomes opaque, less becomes transparent.
                pixel = view.format.bitCount == 16
                            ? ((argb >> 16) & 0x8000u) | ((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) |
                                  ((argb >> 3) & 0x001Fu)
                            : platform::PackColor(view.format, argb);
            }
            view.SetPixel(tx, ty, pixel);
        }
    texture->Unlock();
    return found;
}
