/*
 * Draws a figure through the device, either with the colours it already has (Draw) or after
 * lighting it (DrawLit). Both clear the drawn flag, cull by the bounding volume, choose the atlas
 * frame, prepare the colours, submit the mesh, then record the outcome and draw the debug box if
 * it is switched on. Lit colours stay in the figure's own arrays, and its colours-valid flag lets
 * later frames skip the lighting. Values common to all figures, such as the tick count, the
 * renderer and the lighting coefficient, come from one shared context. A figure must be set before
 * drawing; without one the draw calls answer 1 and do nothing.
 */
#include "models/figure_client_specific.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/client_specific_manager.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/polyline.h"
#include "gfx/texture.h"
#include "models/figure_instance.h"

namespace {

// Tested on a material's flags. CFigure::kColorsValid has the same value but belongs to the
// figure's flags, so the two must not be mixed.
constexpr uint32_t kMaterialSpecularFlag = 0x10;
constexpr float kCrownSoftening = 0.6f;

// Displaced positions of the plain and the lit drawing (main thread only).
CAlignedArray<SVertexBlock>& PlainScratch() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}

// The mesh description points straight into this array, so its contents must stay unchanged until
// the draw call has returned.
CAlignedArray<SVertexBlock>& LitScratch() {
    static CAlignedArray<SVertexBlock> blocks;
    return blocks;
}

CDXDirectDrawSurface* SurfaceOf(CTexture* texture) { return texture ? texture->GetSurface() : nullptr; }

// The affine inverse of the top of the lighting stack: p -> A p + t with
// A[i][j] = m[i][j] and t the fourth column. False for a singular A.
bool InvertPlacement(const CMatrix& m, float inverse[3][3], CVector& translation) {
    const float (&a)[4][4] = m.m;
    // The cofactors of the first row serve twice: they give the determinant and, scaled by its
    // reciprocal, the first column of the inverse.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // On failure neither output is written, so the caller must test the answer before using them.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float r = 1.0f / det;
    inverse[0][0] = c00 * r;
    inverse[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    inverse[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    inverse[1][0] = c01 * r;
    inverse[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    inverse[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    inverse[2][0] = c02 * r;
    inverse[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    inverse[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
    const CVector t(a[0][3], a[1][3], a[2][3]);
    // Solving q = A p + t for p gives the inverse of A times q, minus the inverse of A times t,
    // hence the signs. With a scale of 2 and t = (10, 0, 0) the inverse scale is 0.5 and the
    // translation (-5, 0, 0), so x = 14 goes back to 2.
    translation = CVector(-(inverse[0][0] * t.x + inverse[0][1] * t.y + inverse[0][2] * t.z),
                          -(inverse[1][0] * t.x + inverse[1][1] * t.y + inverse[1][2] * t.z),
                          -(inverse[2][0] * t.x + inverse[2][1] * t.y + inverse[2][2] * t.z));
    return true;
}

// Takes column vectors, unlike the row vectors of CFigure::ExtendBox. It adds no translation, so
// it fits directions as they are and points once the caller adds one; a scale in the matrix
// carries through.
CVector Rotate(const float m[3][3], const CVector& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// A vector of zero or non-finite length comes back unchanged, which avoids a division by zero.
CVector Normalised(const CVector& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f && std::isfinite(length) ? CVector(v.x / length, v.y / length, v.z / length) : v;
}

// "crown" in any case, and nothing longer.
bool IsCrown(const char* name) {
    static const char kCrown[] = "crown";
    // The length is compared first, so the loop cannot run past the end of the name; sizeof counts
    // the terminator, hence the 1 taken off. "Crown" passes, "crown1" does not.
    if (std::strlen(name) != sizeof kCrown - 1) return false;
    for (size_t i = 0; i < sizeof kCrown - 1; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != kCrown[i]) return false;
    }
    return true;
}

// Moves every colour's red, green and blue 0.6 of the way to their means.
void SoftenCrown(CAlignedArray<uint32_t>& colours) {
    const int32_t count = colours.GetSize();
    // An empty array has no mean; going on would divide by zero.
    if (count == 0) return;
    double sum[3] = {};
    // The shift 16 - 8 * k is 16, 8 and 0 for k = 0, 1 and 2: red, green and blue.
    for (uint32_t c : colours)
        for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>((c >> (16 - 8 * k)) & 0xFF);
    float mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = static_cast<float>(sum[k] * (1.0 / count));
    // The means are complete before any colour changes, so the result does not depend on the order
    // of the entries.
    for (uint32_t& c : colours) {
        // Alpha is carried over as it was.
        uint32_t out = c & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const float channel = static_cast<float>((c >> (16 - 8 * k)) & 0xFF);
            // With a channel of 200 and a mean of 100 the result is 200 + 0.6 * (100 - 200) = 140.
            const long value = std::lround(channel + kCrownSoftening * (mean[k] - channel));
            out |= static_cast<uint32_t>(std::clamp(value, 0L, 255L)) << (16 - 8 * k);
        }
        c = out;
    }
}

// The mesh of a figure as the device takes it, with the given positions.
SMeshArrays MeshOf(CFigure& figure, const SVertexBlock* positions) {
    // Holds pointers and counts only, so the figure and the given positions must outlive its use.
    // Build it after SizeColours and the colour fills, since resizing an array may move its
    // storage.
    SMeshArrays mesh;
    mesh.positions = positions;
    // The count comes from the figure even when the positions are a displaced copy, which has the
    // same number of blocks.
    mesh.positionBlockCount = figure.GetVertexBlocks().count;
    mesh.normals = figure.GetNormalBlocks().data;
    mesh.normalBlockCount = figure.GetNormalBlocks().count;
    mesh.diffuse = figure.DiffuseColors().GetData();
    mesh.specular = figure.SpecularColors().GetData();
    // The device reads plain floats, two to a coordinate; STexCoord has to stay a tight pair of u
    // and v.
    mesh.texCoords = reinterpret_cast<const float*>(figure.GetTexCoords().data);
    mesh.texCoordCount = figure.GetTexCoords().count;
    // This cast needs the device's record type to keep the layout of SVertexRecord, three 16-bit
    // indices in 6 bytes. A change to either type must be made to both.
    mesh.records = reinterpret_cast<const SMeshVertexRecord*>(figure.GetVertexRecords().data);
    mesh.recordCount = figure.GetVertexRecords().count;
    mesh.pairs = figure.GetLightingPairs().data;
    mesh.pairCount = figure.GetLightingPairs().count;
    mesh.indices = figure.GetIndices().data;
    mesh.indexCount = figure.GetIndices().count;
    return mesh;
}

// The figure's positions, displaced by its vertex offsets into the scratch.
const SVertexBlock* PositionsOf(const CFigure& figure, CAlignedArray<SVertexBlock>& scratch) {
    const SMeshView<const SVertexBlock> blocks = figure.GetVertexBlocks();
    const CAlignedArray<CVector>& offsets = figure.GetVertexOffsets();
    // Without offsets the figure's own blocks are used directly and nothing is copied.
    if (offsets.GetSize() == 0 || blocks.count == 0) return blocks.data;
    return DisplaceBlocks(scratch, blocks.data, blocks.count, offsets.GetData(), offsets.GetSize());
}

// The colour arrays hold one entry per normal; a figure whose arrays are short
// has them grown so the device never reads past them.
void SizeColours(CFigure& figure) {
    // Four normals to a block, so 5 blocks need 20 colours. Longer arrays are not cut down.
    const int32_t count = 4 * figure.GetNormalBlocks().count;
    if (figure.DiffuseColors().GetSize() < count) figure.DiffuseColors().SetSize(count);
    if (figure.SpecularColors().GetSize() < count) figure.SpecularColors().SetSize(count);
}

} // namespace

SFigureDrawContext& FigureDrawContext() {
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised. The caller that prepares a frame fills it in before figures are drawn.
    static SFigureDrawContext context;
    return context;
}

CGameObject* MakeFigureClientSpecific() { return new CFigureClientSpecific(); }

// Hands the maker to the manager, which can then create figure parts without knowing this class.
void RegisterFigureClientParts() {
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kFigurePart, &MakeFigureClientSpecific);
}

CFigureClientSpecific::CFigureClientSpecific() { SetFigure(nullptr); }

// The figure pointer is a plain back reference, so clearing it releases nothing.
CFigureClientSpecific::~CFigureClientSpecific() {
    SetFlags(0);
    SetFigure(nullptr);
}

int CFigureClientSpecific::Create() {
    SetFlags(0);
    // Destroy leaves the scale alone, so it is set back to 1 here for the next use of the part.
    m_scale[0] = m_scale[1] = m_scale[2] = 1.0f;
    return 1;
}

void CFigureClientSpecific::Destroy() {
    SetFigure(nullptr);
    SetFlags(0);
}

uint32_t CFigureClientSpecific::GetFigureFlags() const { return GetFigure() ? GetFigure()->GetFlags() : 0; }

void CFigureClientSpecific::SetAtlasFrame(float frame) {
    CFigure* figure = GetFigure();
    if (!figure) return;
    // Truncated toward zero; frames beyond the integer range wrap nowhere useful, so clamp them.
    const int64_t n = std::isfinite(frame) ? static_cast<int64_t>(std::clamp(frame, -2.0e9f, 2.0e9f)) : 0;
    // The texture mode fixes how the sheet is divided. The masks in the cases wrap the frame
    // number, negative ones included: -1 & 7 is 7.
    switch (figure->GetTextureMode()) {
    // Eight frames, four to a row, in two rows half the sheet high. Frame 13 wraps to 5 and gives
    // u = 0.25, v = 0.5.
    case 13: {
        const int64_t k = n & 7;
        if (k < 4) figure->SetTextureOffsets(static_cast<float>(k) * 0.25f, 0.0f);
        else figure->SetTextureOffsets(static_cast<float>(k - 4) * 0.25f, 0.5f);
        break;
    }
    // Sixteen frames in a 4 by 4 grid, with v falling from 1 as the row number rises. Frame 6 is
    // column 2, row 1: u = 0.5, v = 0.75.
    case 14: {
        const int64_t k = n & 15;
        figure->SetTextureOffsets(static_cast<float>(k % 4) * 0.25f, 1.0f - static_cast<float>(k / 4) * 0.25f);
        break;
    }
    // Thirty-two frames, eight to a row in four rows. Frame 45 wraps to 13, which is column 5, row
    // 1: u = 0.625, v = 0.75.
    case 16: {
        const int64_t k = n & 31;
        figure->SetTextureOffsets(static_cast<float>(k % 8) * 0.125f, 1.0f - static_cast<float>(k / 8) * 0.25f);
        break;
    }
    // Other modes keep whatever texture offsets were set before.
    default:
        break;
    }
}

// Reads the figure without a test, so callers must have checked that there is one.
void CFigureClientSpecific::ChooseAtlasFrame() {
    const int32_t mode = GetFigure()->GetTextureMode();
    if (mode < 13 || mode > 16) return;
    SetFlags(GetFlags() | kAtlasFrameFlag);
    const SFigureDrawContext& context = FigureDrawContext();
    // The time comes from the shared context, so figures of the same mode show the same frame
    // within a tick. SetAtlasFrame truncates, so the fraction alone does not advance the picture.
    SetAtlasFrame(static_cast<float>(context.tickCount) + context.tickFraction);
}

// Call it directly after the draw whose result is passed, as the device's bounds are read at this
// moment. A result of 2 means nothing was visible and gives an empty rectangle. With a null
// pointer the rectangle kept from earlier stays, matching the draw flags, which ask for bounds
// only when a rectangle is wanted.
void CFigureClientSpecific::KeepRect(CD3DDevice& device, int result, platform::Rect* screenRect) {
    if (!screenRect) return;
    if (result == 2) m_screenRect = {};
    else m_screenRect = device.ScreenBounds();
    *screenRect = m_screenRect;
}

int CFigureClientSpecific::Draw(CD3DDevice& device, uint8_t fog, platform::Rect* screenRect) {
    CFigure* figure = GetFigure();
    if (!figure) return 1;
    // Cleared before any early return, so a figure culled now does not still count as drawn from
    // an earlier frame.
    figure->SetFlags(figure->GetFlags() & ~CFigure::kDrawn);
    CTransformLibrary* transforms = device.GetTransformLibrary();
    // Class 2 is wholly outside the view and class 1 may cross its edge. Without a transform
    // library 1 is assumed, so the figure is drawn and not lost.
    const int classification = transforms ? transforms->ClassifyBox(&figure->Bounds()) : 1;
    if (classification == 2) return 1;
    // Has to come before the texture offsets are read for the draw call below.
    ChooseAtlasFrame();

    // Sizing comes before the fills, which cover just the entries that exist, and before MeshOf
    // takes the pointers.
    SizeColours(*figure);
    uint32_t flags = 0;
    // Constant colours win over lit ones. If the figure has neither, the device is told to use
    // constant colours of its own and not to rely on the arrays.
    if (figure->GetFlags() & CFigure::kConstantColors) {
        std::fill(figure->DiffuseColors().begin(), figure->DiffuseColors().end(), figure->GetConstantDiffuse());
        std::fill(figure->SpecularColors().begin(), figure->SpecularColors().end(), figure->GetConstantSpecular());
    } else if (!(figure->GetFlags() & CFigure::kColorsValid)) {
        flags = kMeshConstantColours;
    }
    if (classification == 1) flags |= kMeshMayCross;
    if (screenRect) flags |= kMeshScreenBounds;

    const SMeshArrays mesh = MeshOf(*figure, PositionsOf(*figure, PlainScratch()));
    const int result = device.DrawMesh(mesh, figure->GetTextureOffsetU(), figure->GetTextureOffsetV(), fog, flags);
    KeepRect(device, result, screenRect);
    if (result != 2) figure->SetFlags(figure->GetFlags() | CFigure::kDrawn);
    DrawBounds(FigureDrawContext().renderer);
    return 1;
}

// Lights the figure once and leaves the result in its colour arrays. The steps build on each
// other: lights are moved into the figure's space and combined with the material, the vertices are
// lit, and the finished colours are then adjusted. The lights themselves are modified, so their
// figure-space values hold for this figure only.
void CFigureClientSpecific::LightColours(CD3DDevice& device, const SFigureLights& lights, const CMaterial& material,
                                         uint8_t fog, CFigureInstance* instance) {
    CFigure& figure = *GetFigure();
    CTransformLibrary* transforms = device.GetTransformLibrary();
    ITLPipeline* pipeline = transforms ? transforms->GetPipeline() : nullptr;
    const float coeff = FigureDrawContext().objectsLightingCoeff;

    // Lights go into the figure's own space: the inverse of its placement on
    // the lighting stack. A singular placement leaves them where they were.
    float inverse[3][3];
    CVector translation;
    // Moving a few lights into the figure's space is cheaper than moving every vertex and normal
    // out of it. Without a transform library the identity is used, so the lights keep their
    // coordinates.
    const bool invertible =
        InvertPlacement(transforms ? transforms->GetTop(kWorldStack) : CMatrix::Identity(), inverse, translation);
    for (int32_t i = 0; i < lights.count; ++i) {
        CLight* light = lights.lights[i];
        if (!light) continue;
        // Reads the local position and writes the world one, so lighting many figures in turn
        // always starts from the same source and no transforms pile up.
        if (invertible) light->WorldPosition() = Rotate(inverse, light->LocalPosition()) + translation;
        light->LightMaterial(material, coeff);
    }
    CVisualizator* renderer = FigureDrawContext().renderer ? FigureDrawContext().renderer : GetVisualizator();
    if (CLight* scene = renderer ? renderer->GetLight() : nullptr) {
        // The stored direction is the way the light travels; it is negated below to point towards
        // the light, so that a normal facing the light has a positive dot product with it.
        const CVector& d = scene->Desc().direction;
        // Unit length: the pipeline scales the light by the plain dot product
        // with the normal, and the scene light's direction is stored as given.
        if (invertible) scene->ObjectDirection() = Normalised(Rotate(inverse, CVector(-d.x, -d.y, -d.z)));
        scene->LightMaterial(material, coeff);
        // The scene light goes to the pipeline by itself and must be set before LightVertices
        // runs; the other lights are passed as a list.
        if (pipeline) pipeline->SetLight(scene);
    }

    // An instance holds the mesh to be lit under the figure's name, so the figure's own blocks and
    // lighting pairs are not used in this branch.
    if (instance) {
        instance->LightMesh(figure.GetName(), lights.lights, lights.count, material, fog, figure.DiffuseColors(),
                            figure.SpecularColors());
    } else if (pipeline && figure.GetLightingPairs().count > 0) {
        const SColorValue& e = material.Block().emissive;
        const float emissive[3] = {e.r, e.g, e.b};
        // Lighting takes the stored positions and normals; vertex offsets move the drawn mesh but
        // do not alter its shading.
        pipeline->LightVertices(figure.GetVertexBlocks().data, figure.GetNormalBlocks().data,
                                figure.DiffuseColors().GetData(), figure.GetLightingPairs().data,
                                figure.GetLightingPairs().count, lights.lights, lights.count, emissive);
    }
    // Works on the finished diffuse colours, so it has to follow the lighting.
    if (FigureDrawContext().floraSpecialLight && IsCrown(figure.GetName()))
        SoftenCrown(figure.DiffuseColors());
    // Without a specular material the specular entries carry just the fog value in their top byte:
    // fog 128 gives 0x80000000.
    if (!(material.GetFlags() & kMaterialSpecularFlag))
        std::fill(figure.SpecularColors().begin(), figure.SpecularColors().end(), uint32_t{fog} << 24);
    // From now on DrawLit skips this method until the flag is cleared. Whoever changes the lights,
    // the material, the fog or the placement must clear it for the change to show.
    figure.SetFlags(figure.GetFlags() | CFigure::kColorsValid);
}

// The two untyped pointers must be an SFigureLights and a CMaterial, as they are cast without a
// check. Either may be null: no lights means an empty list, and no material means the colours are
// used as they stand.
int CFigureClientSpecific::DrawLit(CD3DDevice& device, void* lights, void* material, uint8_t fog,
                                   platform::Rect* screenRect, CTexture* baseTexture, CTexture* overlayTexture) {
    CFigure* figure = GetFigure();
    if (!figure) return 1;
    figure->SetFlags(figure->GetFlags() & ~CFigure::kDrawn);
    if (figure->GetFlags() & CFigure::kHidden) return 1;
    // A cast from a null owner, or from one that is no instance holder, gives null, and the figure
    // then draws its own mesh.
    auto* holder = dynamic_cast<IFigureInstanceHolder*>(figure->GetOwnerObject());
    CFigureInstance* instance = holder ? holder->GetFigureInstance() : nullptr;
    CTransformLibrary* transforms = device.GetTransformLibrary();
    const int classification = transforms ? transforms->ClassifyBox(&figure->Bounds()) : 1;
    if (classification == 2) return 1;
    ChooseAtlasFrame();

    const auto* materialObject = static_cast<const CMaterial*>(material);
    const SFigureLights noLights;
    const SFigureLights& lightList = lights ? *static_cast<const SFigureLights*>(lights) : noLights;
    // An instance gets the colour arrays by reference in the calls below, so they are not sized
    // for it here.
    if (!instance) SizeColours(*figure);
    // The constant colours come first, then colours that are already valid; lighting runs only
    // when neither applies and there is a material.
    if (figure->GetFlags() & CFigure::kConstantColors) {
        if (instance) {
            instance->FillColours(figure->GetName(), figure->GetConstantDiffuse(), figure->GetConstantSpecular(),
                                  figure->DiffuseColors(), figure->SpecularColors());
        } else {
            std::fill(figure->DiffuseColors().begin(), figure->DiffuseColors().end(), figure->GetConstantDiffuse());
            std::fill(figure->SpecularColors().begin(), figure->SpecularColors().end(),
                      figure->GetConstantSpecular());
        }
    } else if (!(figure->GetFlags() & CFigure::kColorsValid) && materialObject) {
        LightColours(device, lightList, *materialObject, fog, instance);
    }

    uint32_t flags = 0;
    if (classification == 1) flags |= kMeshMayCross;
    if (screenRect) flags |= kMeshScreenBounds;
    // The material's flag bit is translated into the draw call's own flag; the two are different
    // sets.
    if (materialObject && (materialObject->GetFlags() & kMaterialSpecularFlag)) flags |= kMaterialSpecular;
    // The overlay needs both textures. With only one of them the plain draw is used and that
    // texture is ignored.
    const bool overlay = baseTexture && overlayTexture;
    const float u = figure->GetTextureOffsetU();
    const float v = figure->GetTextureOffsetV();

    int result;
    if (!instance) {
        const SMeshArrays mesh = MeshOf(*figure, PositionsOf(*figure, LitScratch()));
        result = overlay ? device.DrawMeshWithOverlay(SurfaceOf(baseTexture), SurfaceOf(overlayTexture), mesh, u, v,
                                                      fog, flags)
                         : device.DrawMesh(mesh, u, v, fog, flags);
        KeepRect(device, result, screenRect);
    } else {
        // Copied into a string once, since the instance calls below all look the mesh up by this
        // name.
        const std::string name = figure->GetName();
        const CAlignedArray<CVector>& offsets = figure->GetVertexOffsets();
        // Only a pointer and a count: the stored offsets are handed on and no displaced copy is
        // made here, unlike the branch above.
        const SDisplacement displacement{offsets.GetData(), offsets.GetSize()};
        CAlignedArray<uint32_t>& diffuse = figure->DiffuseColors();
        CAlignedArray<uint32_t>& specular = figure->SpecularColors();
        if (offsets.GetSize() == 0)
            result = overlay ? instance->DrawWithOverlay(name, flags, SurfaceOf(baseTexture),
                                                         SurfaceOf(overlayTexture), diffuse, specular, u, v)
                             : instance->Draw(name, flags, diffuse, specular, u, v);
        else
            result = overlay ? instance->DrawDisplacedWithOverlay(name, flags, SurfaceOf(baseTexture),
                                                                  SurfaceOf(overlayTexture), diffuse, specular,
                                                                  displacement, u, v)
                             : instance->DrawDisplaced(name, flags, diffuse, specular, displacement, u, v);
        if (screenRect) {
            // The instance records the rectangle in the header of each mesh, so it is read from
            // there and not through KeepRect, which asks the device.
            m_screenRect = instance->GetMeshHeader(name).screenRect;
            *screenRect = m_screenRect;
        }
    }
    // Set only after the draw has answered, so the flag tells a visible figure from one the box
    // test let through but the device found outside.
    if (result != 2) figure->SetFlags(figure->GetFlags() | CFigure::kDrawn);
    DrawBounds(FigureDrawContext().renderer);
    return 1;
}

// The switch is a flag on the world attached to the manager; a missing manager or world counts as
// off.
bool CFigureClientSpecific::IsBoundsDebugOn() const {
    CBaseManager* manager = GetManager();
    CGameObject* world = manager ? manager->GetAttachedWorld() : nullptr;
    return world && (world->GetFlags() & kWorldBoundsDebug);
}

void CFigureClientSpecific::DrawBounds(CVisualizator* renderer) {
    CFigure* figure = GetFigure();
    if (!figure || !IsBoundsDebugOn()) return;
    // The context's renderer may be unset, in which case the part's own is tried before giving up.
    if (!renderer) renderer = GetVisualizator();
    if (!renderer) return;
    // Corners as (x, y, z) signs, + the box maximum and - the minimum: a strip
    // through all twelve edges.
    static const char kCorners[16][4] = {"+--", "++-", "+++", "+-+", "--+", "-++", "+++", "++-",
                                         "-+-", "-++", "-+-", "---", "--+", "---", "+--", "+-+"};
    // The box is stored relative to the centre, so the centre is added to each corner. The points
    // stay in the figure's own space; no placement is applied here.
    const CBoundingVolume& b = figure->Bounds();
    CPolyline lines;
    lines.SetColour(kBoundsColour);
    // The 16 points make 15 segments: the twelve edges, with three of them traced twice to keep
    // the line unbroken. "+--" stands for the centre plus (maximum x, minimum y, minimum z).
    for (const char* corner : kCorners)
        lines.AddPoint(b.centre + CVector(corner[0] == '+' ? b.boxMax.x : b.boxMin.x,
                                          corner[1] == '+' ? b.boxMax.y : b.boxMin.y,
                                          corner[2] == '+' ? b.boxMax.z : b.boxMin.z));
    renderer->DrawLines(lines);
}
