// The client world's object pass: the objects near the view gathered from
// the grid, tested against the view, sorted into the render lists and drawn
// in a fixed order (static objects, units, shadows, selection markers), the
// pick list rebuilt on the way.
#include <algorithm>
#include <cmath>

#include "client/client_settings.h"
#include "client/frame_device.h"
#include "client/render_lists.h"
#include "client/world_client.h"
#include "gfx/d3d_device.h"
#include "gfx/texture_manager.h"
#include "gfx/transform_library.h"
#include "gfx/visualizator.h"
#include "models/model_services.h"
#include "party/player.h"
#include "platform/clock.h"
#include "world/game_state_vars.h"
#include "world/map_object.h"
#include "world/object3d_specific.h"

namespace {

constexpr float kWindowRadius = 100.0f;
constexpr uint32_t kDrawnThisFrame = CObject3D::kOnScreen;
constexpr uint32_t kLitByLights = CObject3D::kStatic;
constexpr uint32_t kLightingValid = CObject3D::kCached;
constexpr uint32_t kStaticAlphaRef = 200;
constexpr uint32_t kUnitAlphaRef = 10;
constexpr int32_t kLeastRelit = 10;
constexpr float kShadowLift = 0.02f;
constexpr float kMarkerSize = 0.5f;


CBoundingVolume VolumeOf(const CObject3D& object) {
    CBoundingVolume volume;
    volume.flags = object.GetBoundsFlags();
    volume.centre = object.GetBoundsCentre();
    volume.radius = object.GetBoundingRadius();
    volume.boxMin = object.GetBoxMin();
    volume.boxMax = object.GetBoxMax();
    return volume;
}

} // namespace

// Null selects the world's own m_noFrameDevice, so m_frameDevice can be used without a null check
// after this call. Only the pointer is kept: the device must outlive its use here.
void CWorldClient::SetFrameDevice(IFrameDevice* device) { m_frameDevice = device ? device : &m_noFrameDevice; }

// The first source that exists wins: the stacks set on the world, then the renderer's, then those
// of the texture manager's device. A renderer without a library gives null and does not fall
// through to the textures, so callers must test the result.
CTransformLibrary* CWorldClient::GetScreenStacks() const {
    if (m_screenStacks) return m_screenStacks;
    if (CVisualizator* renderer = m_frameDevice->GetRenderer()) return renderer->GetTransformLibrary();
    return m_textures && m_textures->GetDevice() ? m_textures->GetDevice()->GetTransformLibrary() : nullptr;
}

// Prints are drawn with depth writing off, so they leave the depth buffer as the objects made it.
// No state is touched when there are no prints or nothing to draw on. Alpha test stays off on
// return; the shadow and marker passes set it themselves.
void CWorldClient::DrawPrints(IFrameDevice& device) {
    if (m_bloodPrints.empty() && m_footPrints.empty() && m_firePrints.empty()) return;
    CD3DDevice* target = m_textures ? m_textures->GetDevice() : nullptr;
    if (!target || !device.GetRenderer()) return;
    device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
    device.SetState(IFrameDevice::kAlphaTest, 0);
    device.SetState(IFrameDevice::kZWrite, 0);
    const SWorldClientSettings& settings = ClientSettings();
    if (settings.enableBloodprints)
        for (const std::unique_ptr<IBloodPrint>& print : m_bloodPrints) print->DrawOnGround(*this, *target);
    if (settings.enableFootprints)
        for (const std::unique_ptr<IFootPrint>& print : m_footPrints) print->DrawOnGround(*this, *target);
    if (settings.enableFireprints)
        for (const std::unique_ptr<IGroundPrint>& print : m_firePrints) print->DrawOnGround(*this, *target);
    device.Flush();
    device.SetState(IFrameDevice::kZWrite, 1);
}

uint32_t CWorldClient::DrawClock() const { return m_drawClock ? m_drawClock() : platform::TimeGetTime(); }

// Steps one object, tests it against the view and files it in the render lists. The result is 1 if
// its lighting is out of date and 0 otherwise, so DrawObjects can sum the calls. A unit met with
// unitsNow false is only queued, with a reference that DrawObjects releases after the deferred
// pass.
int32_t CWorldClient::CollectObject(CMapObject* object, const CMatrix& view, uint32_t now, bool unitsNow,
                                    bool namedPass) {
    if (!object || !object->GetSpecific()) return 0;
    SRenderLists& lists = RenderLists();
    const int32_t classId = object->GetClassId();
    if (classId == CObject3D::kUnitClassId) {
        // Named humans are drawn by the named pass alone, wherever they stand.
        if (object->GetTypeCode() == kHumanClass && IsNameId(object->GetKey()) && !namedPass) return 0;
        if (!unitsNow) {
            object->AddRef();
            lists.deferredUnits.push_back(object);
            return 0;
        }
        // The step comes before the seen test and the view test, so a unit out of sight is stepped
        // too and the tests below use its state after the step.
        object->ClientStep(GetTick(), m_tickFraction);
        if (ClientSettings().drawVisibleOnly && m_player && m_player->GetScreen() == kBattleScreen &&
            !(object->GetFlags() & kSeenBySide))
            return 0;
    } else {
        // Other objects play what was started on them (a menu's slab) too,
        // in view or not, so a swing ends where it would have ended.
        object->ClientStep(GetTick(), m_tickFraction);
    }
    const SRenderLists::ECategory category = SRenderLists::CategoryOf(classId);
    // Without stacks nothing can be tested and the object counts as in view; 2 is the one result
    // that keeps it from being drawn.
    int visibility = 0;
    if (CTransformLibrary* stacks = GetScreenStacks()) {
        object->WorldMatrix() = PlacementMatrix(object->Orientation(), object->Position());
        stacks->PushMultiplied(object->WorldMatrix(), kClipStack);
        const CBoundingVolume volume = VolumeOf(*object);
        visibility = stacks->ClassifyBox(&volume);
        stacks->Pop(kClipStack);
    }
    if (visibility == 2) {
        object->SetFlags(object->GetFlags() & ~kDrawnThisFrame);
        // An object out of view can still throw its shadow into it, so it goes into the shadow
        // list alone, with its animation updated here.
        if (object->GetSpecific()->MayShowShadow()) {
            if (IAnimationSystem* animation = object->GetAnimationSystem()) animation->Update();
            lists.shadow[category].push_back(object);
        }
        return 0;
    }
    object->SetFlags(object->GetFlags() | kDrawnThisFrame);
    const CVector& p = object->Position();
    // Rotation only: the view's translation is left out, which shifts all objects alike and leaves
    // the differences in depth between them unchanged.
    CVector& seen = object->ViewPosition();
    seen.x = view.m[0][0] * p.x + view.m[0][1] * p.y + view.m[0][2] * p.z;
    seen.y = view.m[1][0] * p.x + view.m[1][1] * p.y + view.m[1][2] * p.z;
    seen.z = view.m[2][0] * p.x + view.m[2][1] * p.y + view.m[2][2] * p.z;
    lists.draw[category].push_back(object);
    lists.shadow[category].push_back(object);
    // Unsigned subtraction survives the clock's wrap: a stamp of 0xFFFFFFFB and a now of 5 give an
    // age of 10.
    const uint32_t age = now - object->GetSpecific()->GetLightingStamp();
    if ((object->GetFlags() & kLitByLights) && age > static_cast<uint32_t>(ClientSettings().relightInterval)) {
        lists.relight.push_back(object);
        return 1;
    }
    return 0;
}

// Reads the object's screen rectangle, so DrawObjects calls it straight after DrawAndMeasure for
// the same object.
int CWorldClient::AddPickRecord(CMapObject* object) {
    if (!object || !(object->GetFlags() & kDrawnThisFrame) || (object->GetFlags() & CObject3D::kHidden)) return 0;
    m_pickList.push_back({object->GetClassId(), object->GetKey(), object->ScreenRect()});
    return 1;
}

// Collects in three passes, marks a share of the stale objects for relighting, then draws. Units
// are stepped only after the grid visit has ended, the named ones last. Without a loaded terrain
// it returns 0 and leaves the pick list as it was.
int CWorldClient::DrawObjects() {
    if (!m_terrain->IsLoaded()) return 0;
    const uint32_t now = DrawClock();
    CTransformLibrary* stacks = GetScreenStacks();
    const CMatrix view = stacks ? stacks->GetTop(kCameraStack) : CMatrix::Identity();
    SRenderLists& lists = RenderLists();
    ClearRenderLists();

    // The cells within reach of the view's centre.
    CVector centre = m_viewCentre;
    CameraOrNull().GetViewCenter(centre);
    const float width = m_terrain->GetWidth(), height = m_terrain->GetHeight();
    // Clamping before the division keeps the window on the grid: with a centre at 50 the left edge
    // of -50 becomes 0. The limit must be at least 1, or std::clamp gets its bounds in the wrong
    // order.
    const auto cell = [](float v, float limit) {
        return static_cast<int32_t>(std::clamp(v, 0.0f, limit - 1.0f)) / CClientObjectGrid::kCellSize;
    };
    m_windowColumn0 = cell(centre.x - kWindowRadius, width);
    m_windowColumn1 = cell(centre.x + kWindowRadius, width);
    m_windowRow0 = cell(centre.y - kWindowRadius, height);
    m_windowRow1 = cell(centre.y + kWindowRadius, height);
    int32_t stale = 0;
    // Grid pass; its units wait for the deferred pass. The visitor holds one
    // pointer, which the visit's function keeps without allocating.
    struct SGridPass {
        CWorldClient* client;
        const CMatrix* view;
        uint32_t now;
        int32_t* stale;
    } pass{this, &view, now, &stale};
    m_grid.VisitWindow(m_windowColumn0, m_windowRow0, m_windowColumn1, m_windowRow1, [p = &pass](CWorldObject* entry) {
        *p->stale += p->client->CollectObject(dynamic_cast<CMapObject*>(entry), *p->view, p->now, false, false);
    });
    // The scratch list is empty here, so the swap empties the queue and lets the storage be
    // reused. The references go back only after all the units have been collected.
    m_deferredScratch.swap(lists.deferredUnits);
    for (CMapObject* unit : m_deferredScratch) stale += CollectObject(unit, view, now, true, false);
    for (CMapObject* unit : m_deferredScratch) unit->Release();
    m_deferredScratch.clear();
    for (CMapObject* unit : m_namedUnits) stale += CollectObject(unit, view, now, true, true);

    // The most recently lit of the stale objects are lit again first.
    if (!lists.relight.empty()) {
        std::sort(lists.relight.begin(), lists.relight.end(), CompareRelightOrder);
        // Takes an eighth of the stale objects but at least kLeastRelit, and no more than the list
        // holds: 200 stale give 25, 40 give 10, 7 give 7.
        const size_t count = std::min(lists.relight.size(), static_cast<size_t>(std::max(kLeastRelit, stale / 8)));
        for (size_t i = 0; i < count; ++i) {
            CMapObject* object = lists.relight[i];
            object->SetFlags(object->GetFlags() & ~kLightingValid);
            // The stamp is renewed at once, so the object is not stale again until the interval
            // has passed; those beyond the quota keep their old stamp and compete again when next
            // collected.
            object->GetSpecific()->SetLightingStamp(now);
        }
    }

    IFrameDevice& device = *m_frameDevice;
    CVisualizator* renderer = device.GetRenderer();
    const uint32_t switches = GetFlags();
    // With both switches off the pick list is not cleared and keeps its earlier records.
    if (switches & (kDrawStatic | kDrawUnits)) {
        device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
        m_pickList.clear();
        device.Flush();
        device.SetState(IFrameDevice::kSourceBlend, IFrameDevice::kBlendSourceAlpha);
        device.SetState(IFrameDevice::kDestinationBlend, IFrameDevice::kBlendInverseSourceAlpha);
        device.SetState(IFrameDevice::kAlphaBlend, 1);
        device.SetState(IFrameDevice::kAlphaTest, 1);
        device.Flush();
    }
    using L = SRenderLists;
    if (switches & kDrawStatic) {
        for (L::ECategory c : {L::kBuildings, L::kOthers, L::kLevers, L::kTrees})
            std::sort(lists.draw[c].begin(), lists.draw[c].end(), CompareDrawOrder);
        device.SetState(IFrameDevice::kAlphaRef, kStaticAlphaRef);
        for (CMapObject* object : lists.draw[L::kOthers]) object->Draw(renderer);
        for (CMapObject* object : lists.draw[L::kLevers]) {
            object->DrawAndMeasure(renderer);
            AddPickRecord(object);
        }
        device.Flush();
        for (CMapObject* object : lists.draw[L::kBuildings]) object->Draw(renderer);
        for (CMapObject* object : lists.draw[L::kTrees]) object->Draw(renderer);
        device.Flush();
    }
    if ((switches & kDrawUnits) && !lists.draw[L::kUnits].empty()) {
        std::sort(lists.draw[L::kUnits].begin(), lists.draw[L::kUnits].end(), CompareDrawOrder);
        device.SetState(IFrameDevice::kAlphaRef, kUnitAlphaRef);
        device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
        for (CMapObject* object : lists.draw[L::kUnits]) {
            object->DrawAndMeasure(renderer);
            AddPickRecord(object);
        }
        device.Flush();
    }
    DrawPrints(device);
    if (switches & kDrawShadows) {
        for (L::ECategory c : {L::kBuildings, L::kOthers, L::kLevers, L::kTrees})
            std::sort(lists.shadow[c].begin(), lists.shadow[c].end(), CompareDrawOrder);
        // The shadows lie a little towards the sun, off the ground they fall on.
        CMatrix lift = CMatrix::Identity();
        // The sun's direction points downwards, so its negative lifts: at noon above ground it is
        // (-0.5, 0, -0.866), which moves the shadows by 0.01 in x and about 0.017 in z.
        lift.m[0][3] = -kShadowLift * m_dayLight.sunDirection.x;
        lift.m[1][3] = -kShadowLift * m_dayLight.sunDirection.y;
        lift.m[2][3] = -kShadowLift * m_dayLight.sunDirection.z;
        if (stacks) {
            stacks->PushMultiplied(lift, kClipStack);
            stacks->PushMultiplied(lift, kScreenStack);
        }
        device.ApplyStateBlock(IFrameDevice::kDefaultBlock);
        device.SetState(IFrameDevice::kAlphaTest, 0);
        // With depth writing off, shadows that overlap do not cut one another out through the
        // depth test.
        device.SetState(IFrameDevice::kZWrite, 0);
        for (L::ECategory c : {L::kLevers, L::kOthers, L::kBuildings, L::kTrees, L::kUnits})
            for (CMapObject* object : lists.shadow[c]) object->DrawShadow(renderer);
        device.Flush();
        device.SetState(IFrameDevice::kZWrite, 1);
        if (stacks) {
            stacks->Pop(kClipStack);
            stacks->Pop(kScreenStack);
        }
    }
    if (!m_selection.empty() && ClientSettings().selectionType == 1 && (switches & kDrawUnits))
        DrawSelectionMarkers(device);
    ClearRenderLists();
    return 1;
}

void CWorldClient::DrawSelectionMarkers(IFrameDevice& device) {
    device.SetState(IFrameDevice::kAlphaTest, 0);
    device.ClearTexture(0);
    // The index moves on only past entries that stay: Deselect is relied on to take the dead
    // unit's key out, which brings the next key to the same index. A key without an object is
    // passed over but stays selected.
    for (size_t i = 0; i < m_selection.size();) {
        CMapObject* object = FindHeldObject(m_selection[i]);
        if (!object) {
            ++i;
            continue;
        }
        // A unit that died selected leaves the selection here.
        if (object->IsDead() && (object->GetFlags() & kSelected)) {
            Deselect(object);
            continue;
        }
        ++i;
        CVector point = object->Position();
        // The marker takes x and y from the part but z from the object, so it lies at the object's
        // own height rather than the part's.
        if (IFigure* head = object->FindPartByPrefix("hp")) {
            point = object->GetPartPosition(head);
            point.z = object->Position().z;
        }
        device.DrawSelectionMarker(point, kMarkerSize, object->Orientation().GetAxisX(),
                                   object->Orientation().GetAxisY());
    }
}
