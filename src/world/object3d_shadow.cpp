// Drawing of three-dimensional objects and their shadows: the figures of each
// texture set and material through the renderer with the lights that reach
// the object, the caching of static objects, and the projected shadow image
// laid as a decal under the object.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/errors.h"
#include "core/quaternion.h"
#include "gfx/d3d_device.h"
#include "gfx/graphics_processor.h"
#include "gfx/material.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/tl_pipeline.h"
#include "gfx/visualizator.h"
#include "models/figure.h"
#include "models/figure_client_specific.h"
#include "models/model_services.h"
#include "platform/clock.h"
#include "world/object3d.h"
#include "world/object3d_client.h"
#include "world/world.h"
#include "world/world_settings.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kMinElevation = kPi / 180.0f * 20.0f;
// This is minus the tangent of 20 degrees, the same angle as kMinElevation, so both must change
// together; it is negative because the flattened light has to point down.
constexpr float kFlattestSlope = -0.36397f;
constexpr int32_t kShadowTexels = CObject3DClientSpecific::kShadowSide * CObject3DClientSpecific::kShadowSide;
constexpr uint16_t kShadowFill = 0x200;

// Scratch shared by every object's shadow: grown, never shrunk.
CAlignedArray<SProjectedPoint>& ShadowPoints() {
    static CAlignedArray<SProjectedPoint> points;
    return points;
}
CAlignedArray<SVertexBlock>& ShadowBlocks() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}
uint16_t* ShadowImage() {
    static uint16_t image[kShadowTexels];
    return image;
}

// The buffer's size is its room: it only grows.
void Grow(CAlignedArray<SProjectedPoint>& points, int32_t count) {
    if (points.GetSize() < count) points.SetSize(count);
}


CMatrix Product(const CMatrix& a, const CMatrix& b) {
    CMatrix out;
    CMatrix::Multiply(out, a, b);
    return out;
}

// The turn about the vertical axis that brings the light's horizontal
// direction onto the positive x side, as the shadow projection uses it.
CQuaternion LightAzimuth(const CVector& d) {
    // Acos gives only an angle from 0 to pi, so the side of the turn comes from the sign of y: for
    // d = (0, 1, 0) the angle is pi/2 about the downward axis. A vertical or zero direction has no
    // azimuth and gets the identity, which avoids a division by zero. The clamp keeps a quotient
    // that rounding pushed just past 1 from making acos return NaN.
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    if (horizontal <= 0.0f) return CQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    const float angle = std::acos(std::clamp(d.x / horizontal, -1.0f, 1.0f));
    return CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, d.y / horizontal > 0.0f ? -1.0f : 1.0f), angle);
}

// The limit is already squared: 1e9 stands for about 31,623 units and 1e10 for 100,000.
bool InReach(const CVector& p, float squared) { return p.LengthSquared() <= squared; }

int32_t ShadowSettingOf(const CObject3D& owner) {
    const CWorldSettings& settings = WorldSettings();
    switch (owner.GetClassId()) {
    case CObject3D::kUnitClassId: return settings.unitShadow;
    case 82: return settings.floraShadow;
    default: return settings.buildingShadow;
    }
}

uint32_t PackColour(uint8_t alpha) { return static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu; }

}  // namespace

// Adds up the directions of the lights, each weighted by its brightness, and returns the unit
// vector along which the shadow falls. Point lights count from the light towards the position,
// other lights by their own direction. With no contributing light, or with lights that cancel out
// exactly, the result is the zero vector, so callers can't assume unit length.
CVector ComputeShadowDirection(const std::vector<SLightView>& lights, const CVector& position) {
    CVector sum;
    for (const SLightView& light : lights) {
        if (light.flags & (0x400u | 0x80u)) continue;
        const float luminance = 0.3f * light.red + 0.6f * light.green + 0.1f * light.blue;
        if (light.typeCode == ILightManager::kPointLight) {
            const CVector away = position - light.position;
            const float s = away.LengthSquared();
            // At or beyond its range a point light adds nothing; nearer, its weight falls linearly
            // with the squared distance, not with the distance itself.
            if (s >= light.squaredRange) continue;
            float weight = (1.0f - light.attenuation * s) * luminance;
            if (light.flags & 0x800u) weight *= 10.0f;
            // A light exactly at the position has no direction away from it, so it contributes a
            // zero vector instead of dividing by zero.
            const CVector direction = s > 0.0f ? away * (1.0f / std::sqrt(s)) : CVector();
            sum = sum + direction * weight;
        } else {
            sum = sum + light.direction * luminance;
        }
    }
    const float length = sum.Length();
    if (length == 0.0f) return sum;
    sum = sum * (1.0f / length);
    const float horizontal = std::sqrt(sum.x * sum.x + sum.y * sum.y);
    // A light lower than 20 degrees would stretch the shadow very far, so its slope is raised to
    // that limit. For a unit vector 5 degrees above the horizon, horizontal is 0.996 and z becomes
    // -0.3626, whatever its sign was. The length is then no longer 1, hence the second
    // normalisation.
    if (std::atan2(std::fabs(sum.z), horizontal) < kMinElevation) {
        sum.z = kFlattestSlope * horizontal;
        sum = sum * (1.0f / sum.Length());
    }
    return sum;
}

// ---------------------------------------------------------------- drawing

int CObject3DClientSpecific::Draw(CVisualizator* visualizator, platform::Rect* rectangle) {
    CObject3D* owner = m_owner;
    if (!owner || (owner->GetFlags() & CObject3D::kHidden)) return 1;
    owner->BuildFigures();
    // The flags are kept as they were before this draw touches the cache bit, so the end of the
    // method can tell an object that has just become cached from one that already was.
    const uint32_t before = owner->GetFlags();
    if (!(before & CObject3D::kStatic)) owner->SetFlags(owner->GetFlags() & ~CObject3D::kCached);
    // Both rectangles start empty, so an object with no figure on screen reports an empty one and
    // not that of an earlier frame.
    if (rectangle) {
        m_screenRect = platform::Rect{};
        owner->ScreenRect() = platform::Rect{};
    }
    if (IAnimationSystem* animation = owner->GetAnimationSystem()) animation->Update();

    // The lights that reach the object, gathered into storage kept from
    // object to object and frame to frame (drawing is the main thread's), so
    // a steady scene allocates nothing here.
    static std::vector<CLight*> lights;
    static std::vector<SLightView> views;
    lights.clear();
    CWorld* world = GetOwnerWorld();
    if (ILightManager* manager = world ? world->GetLightManager() : nullptr) {
        manager->CollectLights(views);
        void* own = visualizator ? visualizator->GetLight() : nullptr;
        for (const SLightView& light : views) {
            if (own && light.deviceLight == own) continue;
            // The margin of 10 keeps lights whose range ends just short of the object's position:
            // a range of 50 accepts a light up to 60 away.
            const float reach = light.range + 10.0f;
            if (reach * reach < (light.position - owner->Position()).LengthSquared()) continue;
            if (light.flags & ILight::kSwitchedOff) continue;
            lights.push_back(static_cast<CLight*>(light.deviceLight));
            // This comes after the distance and switched-off tests, so only a light that really
            // reaches the object can force its figures out of the cached state.
            if (light.flags & ILight::kBreaksCache) owner->SetFlags(owner->GetFlags() & ~CObject3D::kCached);
        }
    }
    // Read only now, because the light loop may have cleared the bit. The value stays fixed for
    // the whole draw so that every push onto the world stack is matched by a pop.
    const bool cached = (owner->GetFlags() & CObject3D::kCached) != 0;
    SFigureLights lightList{lights.data(), static_cast<int32_t>(lights.size())};

    CTransformLibrary* library = visualizator ? visualizator->GetTransformLibrary() : nullptr;
    // The clip and screen stacks take every matrix, while the world stack takes one only for what
    // is not cached. Each push needs a pop with the same flag, or the stacks stay unbalanced for
    // whatever is drawn next.
    auto push = [library](const CMatrix& m, bool toWorldStack) {
        if (!library) return;
        library->PushMultiplied(m, kClipStack);
        library->PushMultiplied(m, kScreenStack);
        if (toWorldStack) library->PushMultiplied(m, kWorldStack);
    };
    auto pop = [library](bool fromWorldStack) {
        if (!library) return;
        if (fromWorldStack) library->Pop(kWorldStack);
        library->Pop(kClipStack);
        library->Pop(kScreenStack);
    };
    push(PlacementMatrix(owner->Orientation(), owner->Position()), !cached);
    const bool scaled = m_drawScale[0] != 1.0f || m_drawScale[1] != 1.0f || m_drawScale[2] != 1.0f;
    if (scaled) {
        CMatrix scale = CMatrix::Identity();
        scale.m[0][0] = m_drawScale[0];
        scale.m[1][1] = m_drawScale[1];
        scale.m[2][2] = m_drawScale[2];
        push(scale, !cached);
    }
    const uint8_t fog = (owner->GetFlags() & CObject3D::kNeverFogged) ? 255 : world ? world->GetFogFactor(owner->Position())
                                                                                    : 255;
    bool allCached = true;
    bool anyOnScreen = false;
    for (STextureSet* set : {m_primary, m_secondary}) {
        if (!set) continue;
        if (visualizator && !visualizator->SetTexture(0, set->texture))
            ReportFatalError("CObject3DClientSpecific::Draw.\n SetTexture failed.\n");
        // The wounds image is laid over the primary set only, and only when both its texture and
        // its layer exist.
        CTexture* overlay = set == m_primary && m_woundsTexture && m_woundsLayer ? m_woundsTexture : nullptr;
        for (SMaterialEntry& entry : set->entries) {
            for (IFigure* figure : entry.figures) {
                if (!InReach(figure->LocalPosition(), 1e9f)) continue;
                if (!cached) figure->SetFlags(figure->GetFlags() & ~kFigureCached);
                // Taken before DrawFigure and reused for the pop, since the cached flag is read
                // again after drawing and may differ by then.
                const bool figureWorld = !(figure->GetFlags() & kFigureCached);
                push(PlacementMatrix(figure->LocalOrientation(), figure->LocalPosition()), figureWorld);
                platform::Rect figureRect;
                if (visualizator && !visualizator->DrawFigure(figure->GetDrawing(), &lightList, entry.material, fog,
                                                              rectangle ? &figureRect : nullptr, set->texture, overlay))
                    ReportFatalError("CObject3DClientSpecific::Draw.\n CFigure::Draw failed.\n");
                const bool onScreen = (figure->GetFlags() & kFigureOnScreen) != 0;
                anyOnScreen = anyOnScreen || onScreen;
                if (rectangle && onScreen && !figureRect.IsEmpty()) {
                    // The first visible figure is copied whole, because a union with the empty
                    // rectangle would stretch the result to the screen origin. After that the
                    // union grows: (10, 10, 20, 20) and (15, 5, 30, 18) give (10, 5, 30, 20).
                    if (m_screenRect.IsEmpty()) m_screenRect = figureRect;
                    else {
                        m_screenRect.left = std::min(m_screenRect.left, figureRect.left);
                        m_screenRect.top = std::min(m_screenRect.top, figureRect.top);
                        m_screenRect.right = std::max(m_screenRect.right, figureRect.right);
                        m_screenRect.bottom = std::max(m_screenRect.bottom, figureRect.bottom);
                    }
                }
                pop(figureWorld);
                // The flag is read after the drawing call, so one figure still uncached at that
                // point keeps the whole object uncached. Figures skipped for distance have no say.
                allCached = allCached && (figure->GetFlags() & kFigureCached);
            }
        }
    }
    if (scaled) pop(!cached);
    pop(!cached);

    if (allCached) {
        owner->SetFlags(owner->GetFlags() | CObject3D::kCached);
        // On the change to cached the time is stamped and the shadow marked dirty, so a static
        // object gets one more shadow image in its settled state before NeedsShadowUpdate starts
        // to answer false.
        if (!(before & CObject3D::kCached)) {
            m_cachedTime = platform::TimeGetTime();
            SetFlags(GetFlags() | kShadowDirty);
        }
    } else {
        owner->SetFlags(owner->GetFlags() & ~CObject3D::kCached);
    }
    if (rectangle) {
        owner->ScreenRect() = m_screenRect;
        *rectangle = m_screenRect;
    }
    owner->SetFlags(anyOnScreen ? owner->GetFlags() | CObject3D::kOnScreen : owner->GetFlags() & ~CObject3D::kOnScreen);
    return 1;
}

// ---------------------------------------------------------------- shadows

bool CObject3DClientSpecific::WantsShadow() const {
    return m_owner && WorldSettings().shadowQuality > 0 && ShadowSettingOf(*m_owner) != 0;
}

bool CObject3DClientSpecific::IsShadowVisible() const {
    if (!WantsShadow()) return false;
    if (GetFlags() & kShadowForced) return true;
    (void)m_shadowVolume;
    return true;
}

bool CObject3DClientSpecific::NeedsShadowUpdate() const {
    if (!m_owner) return false;
    const uint32_t flags = m_owner->GetFlags();
    // Only a static, cached object with a clean shadow can reuse its image; for all others the
    // shadow is rendered again at each DrawShadow.
    const bool settled = (flags & CObject3D::kStatic) && (flags & CObject3D::kCached) && !(GetFlags() & kShadowDirty);
    return !settled;
}

// Drops the mesh together with the texture. The next DrawShadow that passes its checks then
// creates a new texture and marks the shadow dirty, which rebuilds everything cleared here.
void CObject3DClientSpecific::ResetShadow() {
    m_shadowVertices.SetSize(0);
    m_shadowTexCoords.SetSize(0);
    m_shadowIndices.SetSize(0);
    ReleaseShadowTexture();
    std::fill(std::begin(m_shadowRect), std::end(m_shadowRect), 0.0f);
    m_shadowVolume = CBoundingVolume{};
}

CVector CObject3DClientSpecific::ComputeLightDirection() const {
    CWorld* world = GetOwnerWorld();
    ILightManager* manager = world ? world->GetLightManager() : nullptr;
    if (!manager || !m_owner) return {};
    std::vector<SLightView> lights;
    manager->CollectLights(lights);
    return ComputeShadowDirection(lights, m_owner->Position());
}

// Projects the parts' points along the light, fits their bounding rectangle to the square image,
// fills the triangles, then builds the decal mesh and its volume. The pitch counts texels, not
// bytes, and texels must have room for kShadowSide rows of it. Without a processor the image stays
// blank, but the mesh is still built and the dirty flag cleared.
int CObject3DClientSpecific::RenderShadowImage(uint16_t* texels, int32_t pitchTexels, IGraphicsProcessor* processor) {
    CObject3D* owner = m_owner;
    if (!owner || !texels) return 0;
    ++m_shadowRenders;
    m_shadowDirection = ComputeLightDirection();
    CAlignedArray<SProjectedPoint>& points = ShadowPoints();
    Grow(points, 4096);

    CMatrix projection;
    CTransformLibrary::MakeShadowMatrix(projection, m_shadowDirection);
    const CQuaternion q = LightAzimuth(m_shadowDirection);
    // The owner's position is left out here, so the projected rectangle is relative to the owner;
    // the position is added back when the quad's corners are made.
    const CMatrix turn = PlacementMatrix(CQuaternion::Product(q, owner->Orientation()), CVector());
    const CMatrix frame = Product(projection, turn);

    float& minX = m_shadowRect[0];
    float& minY = m_shadowRect[1];
    float& maxX = m_shadowRect[2];
    float& maxY = m_shadowRect[3];
    // The limits start inside out so that the first point sets all four.
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = -std::numeric_limits<float>::max();

    // Every part's points, one after the other.
    struct SPartPoints {
        IFigure* figure;
        // An index and not a pointer, because the shared buffer may be resized while later parts
        // are still being added.
        int32_t first;
        int32_t count;
    };
    std::vector<SPartPoints> parts;
    int32_t used = 0;
    for (int32_t i = 0; i < owner->GetPartCount(); ++i) {
        IFigure* figure = owner->GetPartAt(i);
        if (!InReach(figure->LocalPosition(), 1e10f) || (figure->GetFlags() & kFigureHidden)) continue;
        const CMatrix matrix = Product(frame, PlacementMatrix(figure->LocalOrientation(), figure->LocalPosition()));
        const int32_t room = points.GetSize() - used;
        int32_t count = figure->ProjectShadow(matrix, points.GetData() + used, room);
        // Clamping the returned count keeps the loops below within the room that was offered,
        // whatever the figure answers.
        count = std::clamp(count, 0, room);
        for (int32_t k = used; k < used + count; ++k) {
            // The points are 16.16 fixed point: 98304 / 65536 is 1.5.
            const float x = static_cast<float>(points[k].x) / 65536.0f;
            const float y = static_cast<float>(points[k].y) / 65536.0f;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        parts.push_back({figure, used, count});
        used += count;
        // The next part must find room for at least 1024 points. With 3500 of 4096 used only 596
        // are left, so the buffer doubles to 8192. The points already stored have to survive this,
        // as the second pass reads them from index 0.
        if (points.GetSize() - used < 1024) Grow(points, points.GetSize() * 2);
    }

    // The rectangle maps onto texels 0 .. 63; the projected 16.16 points
    // become whole texels, which the triangle fill takes.
    const float sx = maxX > minX ? 63.0f / (maxX - minX) : 0.0f;
    const float sy = maxY > minY ? 63.0f / (maxY - minY) : 0.0f;
    for (int32_t k = 0; k < used; ++k) {
        const float x = static_cast<float>(points[k].x) / 65536.0f;
        const float y = static_cast<float>(points[k].y) / 65536.0f;
        points[k].x = static_cast<int32_t>(std::lround(sx * x - sx * minX));
        points[k].y = static_cast<int32_t>(std::lround(sy * y - sy * minY));
    }

    for (int32_t row = 0; row < kShadowSide; ++row)
        std::fill(texels + row * pitchTexels, texels + row * pitchTexels + kShadowSide, uint16_t{0});
    bool baseRasterised = false;
    CTexture* primary = m_primary ? m_primary->texture : nullptr;
    for (const SPartPoints& part : parts) {
        if (!processor) break;
        SFigureTriangle triangle;
        // The texture is handed over only when its pixels are held in memory; otherwise the
        // triangle keeps its default mode and is filled without one.
        if (primary && (primary->GetFlags() & kShadowAlphaTexture) && primary->GetPixelBuffer().GetSize() > 0) {
            triangle.raster.texture = primary->GetPixelBuffer().GetData();
            triangle.raster.textureWidth = static_cast<int32_t>(primary->GetWidth());
            triangle.raster.textureHeight = static_cast<int32_t>(primary->GetHeight());
            triangle.mode = 1;
        }
        triangle.raster.target = texels;
        // The rasteriser takes the pitch in bytes, two for each texel, so a pitch of 64 becomes
        // 128.
        triangle.raster.targetPitch = pitchTexels * 2;
        triangle.raster.targetWidth = kShadowSide;
        triangle.raster.targetHeight = kShadowSide;
        triangle.raster.fill = kShadowFill;
        part.figure->RasterizeShadow(*processor, points.GetData() + part.first, part.count, triangle);
        if (part.figure->GetAttachment().flags & CNodeRecord::kBaseNode) baseRasterised = true;
    }
    // The smoothing calls take no pitch, so they run only when the rows lie directly one after
    // another.
    if (processor && WorldSettings().shadowQuality == 2 && pitchTexels == kShadowSide) {
        processor->SmoothRows(texels, kShadowSide, kShadowSide);
        processor->SmoothColumns(texels, kShadowSide, kShadowSide);
    }

    // The quad under the object, turned back out of the light's frame.
    const CQuaternion back = q.Conjugate();
    // The corners go round the rectangle in order, not row by row, so neighbours in the array
    // share an edge.
    const float corners[4][2] = {{minX, maxY}, {maxX, maxY}, {maxX, minY}, {minX, minY}};
    for (int c = 0; c < 4; ++c) {
        const CVector turned = back.Rotate(CVector(corners[c][0], corners[c][1], 0.0f));
        m_shadowQuad[c] = CVector(owner->Position().x + turned.x, owner->Position().y + turned.y, owner->Position().z);
    }
    if (CWorld* world = GetOwnerWorld()) {
        const CVector centre = owner->Orientation().Rotate(owner->GetBoundsCentre()) + owner->Position();
        world->CollectDecalGeometry(m_shadowDirection, centre, owner->GetBoundingRadius(), m_shadowQuad,
                                    m_shadowVertices, m_shadowTexCoords, m_shadowIndices, 0, !baseRasterised);
    }
    m_shadowVolume = CBoundingVolume{};
    if (m_shadowVertices.GetSize() > 0) {
        CVector lo = m_shadowVertices[0], hi = m_shadowVertices[0];
        for (const CVector& v : m_shadowVertices) {
            lo = CVector(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
            hi = CVector(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
        }
        m_shadowVolume.flags = CBoundingVolume::kRadiusValid | CBoundingVolume::kBoxValid;
        // The centre is stored relative to the owner and the radius is half the box diagonal: a
        // box of 6 by 8 by 0 gives 5. With no vertices the volume stays at its default, without
        // valid flags.
        m_shadowVolume.centre = (lo + hi) * 0.5f - owner->Position();
        m_shadowVolume.radius = ((hi - lo) * 0.5f).Length();
    }
    SetFlags(GetFlags() & ~kShadowDirty);
    return 1;
}

// Creates the texture on first use, renders a new image only when NeedsShadowUpdate asks for it,
// and draws the mesh in either case. It answers 1 on every path, so the result doesn't tell
// whether a shadow was drawn.
int CObject3DClientSpecific::DrawShadow(CVisualizator* visualizator) {
    CObject3D* owner = m_owner;
    if (!owner || WorldSettings().shadowQuality <= 0 || ShadowSettingOf(*owner) == 0) return 1;
    if ((owner->GetFlags() & (CObject3D::kHidden | CObject3D::kNoShadowNow)) || owner->HasNoShadow()) return 1;
    if (!m_shadowTexture) {
        CTextureManager* manager = GetTextureManager();
        m_shadowTexture = manager && manager->GetDevice() ? manager->CreateTexture(kShadowSide, kShadowSide,
                                                                                   kTextureKind4444)
                                                          : nullptr;
        if (!m_shadowTexture) {
            ReportFatalError("Can't create texture for shadow rendering!\n");
            return 1;
        }
        m_shadowTexture->AddRef();
        char name[32];
        std::snprintf(name, sizeof name, "SR%d", owner->GetKey());
        m_shadowTexture->SetName(name);
        // A new texture holds no shadow yet, so even a settled static object must render once.
        SetFlags(GetFlags() | kShadowDirty);
    }
    if (NeedsShadowUpdate()) {
        uint16_t* image = ShadowImage();
        RenderShadowImage(image, kShadowSide, visualizator ? visualizator->GetGraphicsProcessor() : nullptr);
        platform::SurfaceView view;
        if (!m_shadowTexture->Lock(&view)) {
            ReportFatalError("Can't lock render surface for texture \"%s\"\n", GetName());
            return 1;
        }
        // The copy goes row by row because the locked surface has its own row spacing, and it
        // stops at the surface's height if that is smaller.
        for (int32_t row = 0; row < kShadowSide && row < view.height; ++row)
            std::copy(image + row * kShadowSide, image + (row + 1) * kShadowSide,
                      reinterpret_cast<uint16_t*>(view.Row(row)));
        m_shadowTexture->Unlock();
    }
    DrawShadowMesh(visualizator);
    return 1;
}

void CObject3DClientSpecific::DrawShadowMesh(CVisualizator* visualizator) {
    const int32_t count = m_shadowVertices.GetSize();
    if (count == 0 || !visualizator || !m_owner) return;
    // Only the Direct3D renderer has the device call needed here; with any other visualizator no
    // shadow is drawn.
    auto* renderer = dynamic_cast<CD3DVisualizator*>(visualizator);
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!device) return;
    visualizator->SetTexture(0, m_shadowTexture);
    const uint8_t alpha = ShadowAlphaOf(m_owner->GetDrawOpacity());
    CWorld* world = GetOwnerWorld();
    const uint8_t fog = world ? world->GetFogFactor(m_owner->Position()) : 255;
    CAlignedArray<SVertexBlock>& blocks = ShadowBlocks();
    // Vertices are packed four to a block, rounded up: 5 vertices need 2 blocks, and vertex 4 goes
    // to lane 0 of block 1. The scratch array may be longer from an earlier object, so blockCount
    // and not its size is passed on.
    const int32_t blockCount = (count + 3) / 4;
    if (blocks.GetSize() < blockCount) blocks.SetSize(blockCount);
    for (int32_t i = 0; i < count; ++i) {
        SVertexBlock& block = blocks[i / 4];
        block.x[i % 4] = m_shadowVertices[i].x;
        block.y[i % 4] = m_shadowVertices[i].y;
        block.z[i % 4] = m_shadowVertices[i].z;
        block.w[i % 4] = 1.0f;
    }
    device->DrawMeshInBox(blocks.GetData(), m_shadowTexCoords.GetData(), blockCount, m_shadowIndices.GetData(),
                          m_shadowIndices.GetSize(), PackColour(alpha), static_cast<uint32_t>(fog) << 24, nullptr,
                          0.9999f);
}

uint8_t ShadowAlphaOf(float opacity) {
    // Full opacity gives 128, about half of the byte's range, and 0.5 gives 64. The clamp keeps
    // the value from wrapping in the cast.
    return static_cast<uint8_t>(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 128.0f));
}
