/*
 * Holds a world object's drawable figures, skeleton animation, carried effects and bounds, with
 * drawing left to an attached side part. Figures come in by name through the figure manager, or
 * wait in a pending list until BuildFigures moves them over. Each list entry owns one reference,
 * and so do the shared model, the animation system, the side part and each effect. A change of
 * model or scale writes the figures' node records first and derives the bounds from them
 * afterwards. Animation entries are looked up in a database that is found by model name and then
 * kept.
 */
#include "world/object3d.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "core/errors.h"
#include "core/random.h"
#include "world/animation_database.h"
#include "gfx/client_services.h"
#include "world/map_object_manager.h"
#include "world/object3d_specific.h"
#include "world/world.h"

namespace {

// Parts farther from the object's origin than this (squared) are left out of
// the bounds: their figures are not placed yet.
constexpr float kBoundsReachSquared = 1e9f;

// A text shorter than the prefix compares unequal, so short names need no length check first.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

int32_t IndexOf(const CAlignedArray<IFigure*>& array, const IFigure* figure) {
    for (int32_t i = 0; i < array.GetSize(); ++i)
        if (array[i] == figure) return i;
    return -1;
}

// Closes the gap by shifting, so the order of the remaining figures survives. The index must be a
// valid one, which is why RemovePart tests for -1 first, and the figure's reference is left for
// the caller to release.
void RemoveAt(CAlignedArray<IFigure*>& array, int32_t index) {
    const int32_t size = array.GetSize();
    for (int32_t i = index; i + 1 < size; ++i) array[i] = array[i + 1];
    array.SetSize(size - 1);
}

// The vector turned by the unit quaternion (w, u): 2(u.v)u + (w^2 - u.u)v + 2w(u x v).
CVector RotateByQuaternion(const CQuaternion& q, const CVector& v) {
    // Example: a quarter turn about z has w = 0.7071 and u = (0, 0, 0.7071). For v = (1, 0, 0) the
    // first two terms vanish and the last gives (0, 1, 0). A quaternion that is not of unit length
    // would also scale the vector by its squared length.
    const CVector u = q.Vec();
    return u * (2.0f * u.Dot(v)) + v * (q.w * q.w - u.Dot(u)) + u.Cross(v) * (2.0f * q.w);
}

// The first point is tested against the lower corner only and the second against the upper one
// only, so a must not exceed b on any axis. Callers with a single point pass it twice.
void Widen(CVector& lo, CVector& hi, const CVector& a, const CVector& b) {
    lo.x = std::min(lo.x, a.x);
    lo.y = std::min(lo.y, a.y);
    lo.z = std::min(lo.z, a.z);
    hi.x = std::max(hi.x, b.x);
    hi.y = std::max(hi.y, b.y);
    hi.z = std::max(hi.z, b.z);
}

} // namespace

CObject3D::~CObject3D() {
    // What this object is can no longer be asked: its effects let go of it
    // knowing that.
    m_tearingDown = true;
    CObject3D::Destroy();
    m_parts.SetSize(0);
    m_pendingParts.SetSize(0);
}

// Without a world there is no figure manager, so callers have to allow for null.
IFigureManager* CObject3D::GetFigureServices() const {
    CWorld* world = GetWorld();
    return world ? world->GetFigureServices() : nullptr;
}

IFigureLibrary* CObject3D::GetFigureLibrary() const {
    CWorld* world = GetWorld();
    return world ? world->GetFigureLibrary() : nullptr;
}

int CObject3D::Create() {
    LocalPosition() = CVector();
    WorldPosition() = CVector();
    LocalOrientation() = CQuaternion();
    WorldOrientation() = CQuaternion();
    SetFlags(0);
    m_scale = CVector();
    ReleaseSpecific();
    m_animationDatabase = nullptr;
    m_spareWord = 0;
    ReleaseSharedModel();
    m_boundsFlags = 0;
    m_boundsCentre = CVector();
    m_radius = 0.0f;
    m_boxMin = CVector();
    m_boxMax = CVector();
    m_nodes.clear();
    m_nodeNames.clear();
    m_pivot = CVector();
    // A negative time means that no client step has happened yet: the first ClientStep then only
    // records its time and advances nothing.
    m_lastClientTime = -1.0f;
    return 1;
}

// The order matters: ReleaseAnimationSystem walks the part list to detach each figure, so it has
// to run before ReleaseAllParts empties that list. The effect loop ends because each call takes
// one entry out, and AddEffect never lists an effect twice.
void CObject3D::Destroy() {
    ReleaseSharedModel();
    while (!m_effects.empty()) RemoveEffect(m_effects.back());
    ReleaseAnimationSystem();
    ReleaseAllParts();
    ReleaseSpecific();
    SetFlags(0);
}

// The list is swapped out before any effect is told, so a call back into RemoveEffect from
// SetCarrier finds nothing to erase and can neither disturb the loop nor release an effect twice.
void CObject3D::Clear() {
    std::vector<IParticle*> effects;
    effects.swap(m_effects);
    for (IParticle* particle : effects) {
        particle->SetCarrier(nullptr);
        particle->Release();
    }
}

void CObject3D::ReleaseSharedModel() {
    if (IFigureInstance* model = std::exchange(m_sharedModel, nullptr)) model->Release();
}

// The member is cleared before the system is told anything, so code that runs during the release
// already sees an object without animation.
void CObject3D::ReleaseAnimationSystem() {
    IAnimationSystem* system = std::exchange(m_animation, nullptr);
    if (!system) return;
    for (IFigure* figure : m_parts) system->DetachObject(figure);
    system->SetSystemOwner(nullptr);
    system->Release();
}

void CObject3D::ReleaseAllParts() {
    for (CAlignedArray<IFigure*>* array : {&m_parts, &m_pendingParts}) {
        const int32_t count = array->GetSize();
        for (int32_t i = 0; i < count; ++i) {
            IFigure* figure = (*array)[i];
            // CopyParts can put one figure into two objects while its owner stays the first one.
            // Only the object the figure names as its owner may clear that link.
            if (figure->GetFigureOwner() == this) figure->SetFigureOwner(nullptr);
            figure->Release();
        }
        array->SetSize(0);
    }
}

void CObject3D::ReleaseSpecific() {
    CObject3DSpecific* part = std::exchange(m_specific, nullptr);
    if (!part) return;
    part->SetPartOwner(nullptr);
    part->Release();
}

// Null, an object with another part code or type, and the side part already held are ignored, so
// this cannot be used to take a side part off. The old part loses its owner before the new one
// gets it, and the object keeps one reference to the new part.
void CObject3D::SetSpecific(CGameObject* part) {
    if (!part || part->GetTypeCode() != CObject3DSpecific::kPartCode) return;
    auto* specific = dynamic_cast<CObject3DSpecific*>(part);
    if (!specific || specific == m_specific) return;
    ReleaseSpecific();
    m_specific = specific;
    specific->SetPartOwner(this);
    specific->AddRef();
}

void CObject3D::CopyParts(const CObject3D& other) {
    // Each part is counted for this object too, so that both objects can let
    // their parts go.
    CAlignedArray<IFigure*> old = std::move(m_parts);
    for (IFigure* figure : other.m_parts) {
        figure->AddRef();
        m_parts.Add(figure);
    }
    // The old parts go only after the new ones were counted: a figure that is in both lists keeps
    // at least one reference throughout.
    for (IFigure* figure : old) figure->Release();
    CopyPlacement(other);
}

int CObject3D::Draw(CVisualizator* visualizator) {
    return m_specific ? m_specific->Draw(visualizator, nullptr) : 1;
}

int CObject3D::DrawAndMeasure(CVisualizator* visualizator) {
    // The rectangle is reset first, so an object without a side part does not keep the measure of
    // an earlier draw.
    m_screenRect = platform::Rect{};
    return m_specific ? m_specific->Draw(visualizator, &m_screenRect) : 1;
}

int CObject3D::DrawShadow(CVisualizator* visualizator) {
    return m_specific ? m_specific->DrawShadow(visualizator) : 1;
}

// ---------------------------------------------------------------- figures

void CObject3D::MarkByName(CNodeRecord& record, const std::string& name) {
    // The marks are added to the flags already there, and the first matching prefix decides. A
    // name such as "EMPTY1" gets the crown marks as well as its own, while "CROWN1" gets the crown
    // marks alone.
    if (StartsWith(name, "BASE")) {
        record.flags |= CNodeRecord::kBaseNode;
    } else if (StartsWith(name, "CROWN")) {
        record.flags |= CNodeRecord::kCrownMarks;
    } else if (StartsWith(name, "EMPTY")) {
        record.flags |= CNodeRecord::kEmptyNode | CNodeRecord::kCrownMarks;
    }
}

// Does not look for duplicates: callers check the list first, since a second entry would count the
// figure twice and attach it to the skeleton again. The owner is set before the animation system
// and the side part hear of the figure.
void CObject3D::TakePart(IFigure* figure, bool tellSidePart) {
    m_parts.Add(figure);
    figure->AddRef();
    figure->SetFigureOwner(this);
    if (m_animation) m_animation->AttachObject(figure);
    if (tellSidePart && m_specific) m_specific->AddFigure(figure);
}

// The names are taken by value because an empty list is filled here from the skeleton's nodes; the
// library is then asked for the whole figure instead of a composed one. Without an animation
// system an empty list stays empty and no part is loaded.
int CObject3D::SetFigures(const std::string& name, std::vector<std::string> partNames, bool build) {
    m_modelName = name;
    if (m_animation) {
        m_animation->Resize(m_scale.x, m_scale.y, m_scale.z);
        m_animation->SetModelName(name);
    }
    IFigureLibrary* library = GetFigureLibrary();
    IFigureInstance* model = nullptr;
    if (partNames.empty() && m_animation) {
        m_animation->CollectNodeNames(partNames);
        if (library) model = library->GetFigure(name, m_scale.x, m_scale.y, m_scale.z, false);
    } else if (library) {
        model = library->GetComposedFigure(name, partNames, m_scale.x, m_scale.y, m_scale.z, false);
    }
    // The new model is fetched before the old one is released, and it must be in place before
    // LoadFigures runs, because LoadFigure takes each part's texture, material and node record
    // from it.
    ReleaseSharedModel();
    m_sharedModel = model;
    LoadFigures(name, partNames, build);
    const int32_t classId = GetClassId();
    if ((classId == kBuildingClassId || classId == kUnitClassId) && m_animation) {
        m_animation->SetAnimation("");
        m_animation->Update();
    }
    ComputeBounds();
    // With this flag set, BuildFigures returns at once. A shared model is enough to set it, even
    // when the caller did not ask for a build.
    if (build || m_sharedModel) SetFlags(GetFlags() | kFiguresBuilt);
    else SetFlags(GetFlags() & ~kFiguresBuilt);
    return 1;
}

// A missing figure manager is fatal, but a part that fails to load is only traced and the others
// still load. The answer is 1 either way, so it does not tell whether the object is complete.
int CObject3D::LoadFigures(const std::string& name, const std::vector<std::string>& partNames, bool flag) {
    IFigureManager* figures = GetFigureServices();
    if (!figures) ReportFatalError("CObject3D::LoadFigures.\n No valid figure manager.\n");
    CFigureModel* model = figures->GetModel(name);
    m_modelName = name;
    for (const std::string& part : partNames) {
        if (!LoadFigure(part, model, flag)) {
            TraceWarning("CObject3D::LoadFigures.\n Can't create object \"%s\" with bodypart \"%s\".\n",
                         GetName(), part.c_str());
        }
    }
    return 1;
}

// Makes one part and fits it with the shared model's record. When there is a shared model that
// does not know the part, the figure is not taken and the answer is null.
IFigure* CObject3D::LoadFigure(const std::string& partName, CFigureModel* model, bool flag) {
    IFigureManager* figures = GetFigureServices();
    IFigure* figure = figures ? figures->CreatePartFigure(m_modelName, partName, model, m_scale.x, m_scale.y,
                                                          m_scale.z, flag, (GetFlags() & kMorphParts) != 0)
                              : nullptr;
    if (!figure) {
        TraceWarning("CObject3D::LoadFigure.\n Can't load figure \"%s\" for object \"%s\".\n", partName.c_str(),
                     GetName());
        return nullptr;
    }
    if (m_sharedModel) {
        const CFigurePartRecord* record = m_sharedModel->FindPart(partName);
        if (!record) return nullptr;
        figure->SetTextureKind(record->textureKind);
        figure->SetMaterialKey(record->materialKey);
        // This overwrites the whole node record, so the name marks and the rest position have to
        // be written after it or they would be lost.
        figure->GetAttachment() = record->node;
    }
    MarkByName(figure->GetAttachment(), partName);
    // A figure that is already a part gets its record renewed but is not counted a second time.
    if (IndexOf(m_parts, figure) < 0) TakePart(figure, true);
    figure->GetAttachment().restPosition = figure->LocalPosition();
    figure->GetAttachment().flags |= CNodeRecord::kRestPositionSet;
    return figure;
}

// The box is kept relative to its centre, and the radius is half its diagonal. For lo = (-1, -1,
// 0) and hi = (1, 1, 4) the centre is (0, 0, 2), the box runs from (-1, -1, -2) to (1, 1, 2) and
// the radius is about 2.45. The corners must be in order, so callers skip this when nothing
// widened their box.
void CObject3D::SetBoundsFromBox(const CVector& lo, const CVector& hi) {
    m_boundsCentre = (lo + hi) * 0.5f;
    m_boxMin = lo - m_boundsCentre;
    m_boxMax = hi - m_boundsCentre;
    m_radius = (hi - lo).Length() * 0.5f;
    m_boundsFlags |= kBoxValid | kRadiusValid;
}

// Sets the object up from its skeleton alone: node records and names are filled in and no figures
// are made. Each node's box is shifted by its rest position plus its offset, and the union of
// these boxes gives the bounds.
int CObject3D::SetModel(const std::string& name) {
    CVector lo(FLT_MAX, FLT_MAX, FLT_MAX);
    CVector hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    int32_t count = 0;
    if (m_animation) {
        m_animation->Resize(m_scale.x, m_scale.y, m_scale.z);
        m_animation->SetModelName(name);
        m_animation->SetAnimation("");
        m_animation->Update();
        count = std::max(0, m_animation->GetNodeCount());
        m_nodes.resize(static_cast<size_t>(count));
        m_nodeNames.resize(static_cast<size_t>(count));
        IFigureManager* figures = GetFigureServices();
        CFigureModel* model = figures ? figures->GetModel(name) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            CNodeRecord& record = m_nodes[static_cast<size_t>(i)];
            const std::string nodeName = m_animation->GetNodeName(i);
            if (figures) figures->FillNodeRecord(record, model, name, nodeName, m_scale.x, m_scale.y, m_scale.z);
            // Written after FillNodeRecord, so that the skeleton's position is the one that stands
            // in the record.
            record.restPosition = m_animation->GetNodePosition(i);
            record.flags |= CNodeRecord::kRestPositionSet;
            m_nodeNames[static_cast<size_t>(i)] = nodeName;
            const CVector base = record.restPosition + record.offset;
            Widen(lo, hi, base + record.boxMin, base + record.boxMax);
            MarkByName(record, nodeName);
        }
        m_animation->ReleaseNodes();
    }
    // A model without nodes gives no box: the bounds stay as they were (an
    // empty box would leave them inverted, with an infinite radius and an
    // eye height of minus infinity).
    if (count == 0) return 1;
    // A human's footprint is fixed at one unit square about the origin, whatever the nodes span;
    // only the height comes from the model.
    if (GetTypeCode() == kHumanTypeCode) {
        lo.x = lo.y = -0.5f;
        hi.x = hi.y = 0.5f;
    }
    SetBoundsFromBox(lo, hi);
    return 1;
}

// An equal scale returns early and saves the library lookup and the new bounds. When the library
// has no rescaled model, the old one stays in use and the parts keep their node records.
void CObject3D::SetScale(const CVector& scale) {
    if (scale == m_scale) return;
    m_scale = scale;
    if (m_sharedModel) {
        IFigureLibrary* library = GetFigureLibrary();
        IFigureInstance* rescaled = library ? library->GetRescaledFigure(m_sharedModel, scale.x, scale.y, scale.z)
                                            : nullptr;
        if (rescaled) {
            // The old model was the input of the rescaling, so it can be let go only now that the
            // result is there.
            ReleaseSharedModel();
            m_sharedModel = rescaled;
            for (IFigure* figure : m_parts) {
                const CFigurePartRecord* record = rescaled->FindPart(figure->GetName());
                if (!record) continue;
                CNodeRecord& node = figure->GetAttachment();
                // Only the measures are taken over. Copying the whole node would wipe the rest
                // position and the marks that LoadFigure put on it.
                node.offset = record->node.offset;
                node.radius = record->node.radius;
                node.boxMin = record->node.boxMin;
                node.boxMax = record->node.boxMax;
            }
        }
    }
    if (m_animation) m_animation->Resize(scale.x, scale.y, scale.z);
    ComputeBounds();
}

// Turns pending parts into real ones, once: the built flag makes later calls do nothing. Objects
// other than units are also marked static here, together with each of their parts.
int CObject3D::BuildFigures() {
    if (GetFlags() & kFiguresBuilt) return 1;
    IFigureManager* figures = GetFigureServices();
    CFigureModel* model = figures ? figures->GetModel(m_modelName) : nullptr;
    CAlignedArray<IFigure*> pending = std::move(m_pendingParts);
    for (IFigure* figure : pending) {
        if (figures) figures->RebuildPartFigure(figure, model, m_scale.x, m_scale.y, m_scale.z);
        if (IndexOf(m_parts, figure) < 0) TakePart(figure, true);
        // Drops the reference the pending list held. TakePart has added its own by then, so the
        // figure cannot die on the way from one list to the other.
        figure->Release();
    }
    if (GetClassId() != kUnitClassId) {
        for (IFigure* figure : m_parts) figure->SetFlags(figure->GetFlags() | kStaticFigure);
        SetFlags(GetFlags() | kStatic);
    }
    if (m_specific) m_specific->RefreshMaterials();
    SetFlags(GetFlags() | kFiguresBuilt);
    return 1;
}

// Measures the rest pose without the object's rotation. The reach test looks at a figure's present
// local position, about 31,600 units at most, while the box is built from its rest position. With
// nothing counted the former bounds stay.
void CObject3D::ComputeBounds() {
    CVector lo(FLT_MAX, FLT_MAX, FLT_MAX);
    CVector hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    int32_t counted = 0;
    auto widenBy = [&](IFigure* figure) {
        const CNodeRecord& node = figure->GetAttachment();
        const CVector base = node.restPosition + node.offset;
        Widen(lo, hi, base + node.boxMin, base + node.boxMax);
        ++counted;
    };
    for (IFigure* figure : m_parts)
        if (figure->LocalPosition().LengthSquared() <= kBoundsReachSquared) widenBy(figure);
    // Pending parts are not placed yet: they count as standing at the origin.
    for (IFigure* figure : m_pendingParts) widenBy(figure);
    if (counted > 0) SetBoundsFromBox(lo, hi);
}

// Unlike ComputeBounds this uses the present local positions and the object's orientation, and
// leaves pending parts out. The object's own position is not added, so the result is relative to
// it.
void CObject3D::ComputeFigureBounds() {
    if (!(GetFlags() & kFiguresBuilt)) return;
    CVector lo(FLT_MAX, FLT_MAX, FLT_MAX);
    CVector hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    int32_t counted = 0;
    for (IFigure* figure : m_parts) {
        const CNodeRecord& node = figure->GetAttachment();
        const CVector centre = figure->LocalPosition() + node.offset;
        // The eight corners of the figure's box, turned with the object.
        for (int corner = 0; corner < 8; ++corner) {
            // Each bit of the corner number picks the upper or lower side of one axis: corner 5,
            // binary 101, takes the largest x, the smallest y and the largest z.
            const CVector c(corner & 1 ? node.boxMax.x : node.boxMin.x, corner & 2 ? node.boxMax.y : node.boxMin.y,
                            corner & 4 ? node.boxMax.z : node.boxMin.z);
            const CVector p = RotateByQuaternion(Orientation(), centre + c);
            Widen(lo, hi, p, p);
        }
        ++counted;
    }
    if (counted > 0) SetBoundsFromBox(lo, hi);
}

// ---------------------------------------------------------------- parts

int CObject3D::AddPart(IFigure* figure) {
    if (!figure) return 0;
    if (IndexOf(m_parts, figure) < 0) TakePart(figure, true);
    return 1;
}

// The figure joins the skeleton now, but the side part hears of it only when BuildFigures hands it
// to TakePart. A figure that is already pending counts as success.
int CObject3D::AddPendingPart(IFigure* figure) {
    if (!figure) return 0;
    if (IndexOf(m_pendingParts, figure) >= 0) return 1;
    m_pendingParts.Add(figure);
    figure->AddRef();
    figure->SetFigureOwner(this);
    if (m_animation) m_animation->AttachObject(figure);
    return 1;
}

int CObject3D::RemovePart(IFigure* figure) {
    if (!figure) return 0;
    int32_t index = IndexOf(m_parts, figure);
    CAlignedArray<IFigure*>* array = &m_parts;
    if (index < 0) {
        index = IndexOf(m_pendingParts, figure);
        array = &m_pendingParts;
    }
    if (index < 0) return 0;
    // The side part is told while the figure is still listed and owned. The object's reference
    // goes last, because that release may destroy the figure.
    if (m_specific) m_specific->RemoveFigure(figure);
    RemoveAt(*array, index);
    if (figure->GetFigureOwner() == this) figure->SetFigureOwner(nullptr);
    if (m_animation) m_animation->DetachObject(figure);
    figure->Release();
    return 1;
}

IFigure* CObject3D::RemovePartByName(const std::string& name) {
    IFigure* figure = GetPart(name);
    if (!figure) return nullptr;
    RemovePart(figure);
    return figure;
}

// Searches the placed parts before the pending ones, so a placed part wins when both lists hold
// the same name. The prefix and type searches below look at placed parts only.
IFigure* CObject3D::GetPart(const std::string& name) const {
    for (const CAlignedArray<IFigure*>* array : {&m_parts, &m_pendingParts})
        for (IFigure* figure : *array)
            if (name == figure->GetName()) return figure;
    return nullptr;
}

IFigure* CObject3D::FindPartByPrefix(const std::string& prefix) const {
    for (IFigure* figure : m_parts)
        if (std::strncmp(figure->GetName(), prefix.c_str(), prefix.size()) == 0) return figure;
    return nullptr;
}

IFigure* CObject3D::FindPartByType(int32_t typeCode) const {
    for (IFigure* figure : m_parts)
        if (figure->GetTypeCode() == typeCode) return figure;
    return nullptr;
}

void CObject3D::CollectPartsByPrefix(const std::string& prefix, std::vector<IFigure*>& out) const {
    for (IFigure* figure : m_parts)
        if (std::strncmp(figure->GetName(), prefix.c_str(), prefix.size()) == 0) out.push_back(figure);
}

int CObject3D::AttachToSkeleton(IFigure* figure) {
    return m_animation && figure && m_animation->AttachObject(figure) ? 1 : 0;
}

// This and the three setters after it reach placed parts only, and answer how many there are
// rather than how many changed.
int CObject3D::SetPartFlags(uint32_t bits) {
    for (IFigure* figure : m_parts) figure->SetFlags(figure->GetFlags() | bits);
    return m_parts.GetSize();
}

int CObject3D::ClearPartFlags(uint32_t bits) {
    for (IFigure* figure : m_parts) figure->SetFlags(figure->GetFlags() & ~bits);
    return m_parts.GetSize();
}

int CObject3D::SetPartColor(uint32_t argb) {
    for (IFigure* figure : m_parts) figure->SetColor(argb);
    return m_parts.GetSize();
}

int CObject3D::SetPartSpecular(uint32_t argb) {
    for (IFigure* figure : m_parts) figure->SetSpecular(argb);
    return m_parts.GetSize();
}

CVector CObject3D::GetPartPosition(const IFigure* figure) const {
    float sx = 1.0f, sy = 1.0f, sz = 1.0f;
    if (m_specific) m_specific->GetDrawScale(sx, sy, sz);
    const CVector turned = RotateByQuaternion(Orientation(), figure->LocalPosition());
    // The draw scale is applied after the rotation, so it stretches along the world's axes. With
    // scale (2, 1, 1), a part at (1, 0, 0) and a quarter turn about z, the turned point is (0, 1,
    // 0) and the scale leaves it unchanged.
    return CVector(sx * turned.x, sy * turned.y, sz * turned.z) + Position();
}

int32_t CObject3D::FindNodeIndex(const std::string& name) const {
    for (size_t i = 0; i < m_nodeNames.size(); ++i)
        if (m_nodeNames[i] == name) return static_cast<int32_t>(i);
    return -1;
}

// ---------------------------------------------------------------- effects

void CObject3D::AddEffect(IParticle* particle) {
    if (!particle || std::find(m_effects.begin(), m_effects.end(), particle) != m_effects.end()) return;
    m_effects.push_back(particle);
    particle->AddRef();
    particle->SetCarrier(this);
}

void CObject3D::RemoveEffect(IParticle* particle) {
    auto found = std::find(m_effects.begin(), m_effects.end(), particle);
    if (found == m_effects.end()) return;
    // The effect leaves the list before it is told, so a nested call for the same effect returns
    // early. The reference is given up last, as the effect may end with it.
    m_effects.erase(found);
    particle->SetCarrier(nullptr);
    particle->Release();
}

// ---------------------------------------------------------------- animation

void CObject3D::SetAnimationSystem(IAnimationSystem* system) {
    if (system == m_animation) return;
    ReleaseAnimationSystem();
    if (!system) return;
    m_animation = system;
    system->AddRef();
    system->SetSystemOwner(this);
}

void CObject3D::StartAnimation(const std::string& name) {
    if (m_animation) m_animation->SetAnimation(name);
}

int CObject3D::SetAnimation(int32_t, const std::string& name) {
    StartAnimation(name);
    return 1;
}

void CObject3D::RewindAnimation() {
    if (!m_animation) return;
    m_animation->SetTime(0);
    m_animation->ApplyTime();
}

void CObject3D::AdvanceAnimation(float ticks) {
    if (m_animation) m_animation->AdvanceTime(ticks);
}

void CObject3D::ClientStep(int32_t ticks, float fraction) {
    const float now = static_cast<float>(ticks) + fraction;
    const float last = m_lastClientTime;
    // The time is noted even while nothing plays, so an animation that starts later advances by
    // one frame's time and not by the whole idle span. Example: after 10.5, a call with 11 ticks
    // and fraction 0.25 advances by 0.75. A clock that went back advances nothing and becomes the
    // new base.
    m_lastClientTime = now;
    // Nothing plays on most objects: their time is left alone, so their
    // transforms stay cached.
    const CAnimationEntry* entry = m_animation ? m_animation->GetCurrentEntry() : nullptr;
    if (!entry || last < 0.0f || now <= last) return;
    const float time = m_animation->GetTime();
    m_animation->AdvanceTime(now - last);
    // A static object's parts are drawn from cached transforms: a pose that
    // moved has them transformed (and the shadow cast) anew. A held last
    // frame keeps the cache.
    if (m_animation->GetCurrentEntry() != entry || m_animation->GetTime() != time)
        SetFlags(GetFlags() & ~kCached);
}

// Only a database that was found is kept. While the world or its manager is absent the answer is
// null, and the next call tries again.
const CAnimationDatabase* CObject3D::GetAnimationDatabase() {
    if (m_animationDatabase) return m_animationDatabase;
    CWorld* world = GetWorld();
    CMapObjectManager* manager = world ? world->GetMapObjectManager() : nullptr;
    if (manager) m_animationDatabase = manager->GetAnimationDatabase(m_modelName);
    return m_animationDatabase;
}

float CObject3D::GetAnimationSpeedFactor(float height) {
    if (GetClassId() != kUnitClassId) return 1.0f;
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database || database->GetFactor(1) == 0.0f) return 1.0f;
    const float h0 = database->GetFactor(0);
    // Interpolates between factors 0 and 2 by height and divides by factor 1, which the test above
    // keeps from being zero. With factors 1, 2 and 3, height 0 gives 0.5, height 0.5 gives 1 and
    // height 1 gives 1.5.
    return (h0 + (database->GetFactor(2) - h0) * height) / database->GetFactor(1);
}

const CAnimationEntry* CObject3D::GetAnimationEntry(int32_t index) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    return database ? database->GetEntry(index) : nullptr;
}

const CAnimationEntry* CObject3D::FindAnimationEntry(int32_t index) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    return database ? database->FindByKindIndex(index) : nullptr;
}

const CAnimationEntry* CObject3D::FindAnimationEntryByName(const std::string& name) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    return database ? database->FindByName(name) : nullptr;
}

const CAnimationEntry* CObject3D::FindAnimationEntryByRequest(uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    return database ? database->FindByRequest(request) : nullptr;
}

const CAnimationEntry* CObject3D::FindAnimationEntryById(uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    return database ? database->FindById(request) : nullptr;
}

// Draws a number from 0 to n - 1, from the world's own generator when it has one. n must be above
// zero, since it is the divisor of the remainder.
int CObject3D::AnimationDrawBelow(int n) {
    CWorld* world = GetWorld();
    CRandom* own = world ? world->GetShowRandom() : nullptr;
    return own ? static_cast<int>(own->Next() % static_cast<uint32_t>(n)) : CrtRandBelow(n);
}

namespace {

// The entries that pass the test, counted, and the index-th of them, in the
// database's order; no list is built, as this runs for every unit each frame.
template <class Test>
int CountEntries(const CAnimationDatabase& database, Test test) {
    int count = 0;
    for (const CAnimationEntry& entry : database.GetEntries())
        if (test(entry)) ++count;
    return count;
}

// The index goes down only for entries that pass, because the test comes first in the condition.
// It must be below the count from CountEntries, and the test must answer alike in both passes, or
// the result is null.
template <class Test>
const CAnimationEntry* NthEntry(const CAnimationDatabase& database, Test test, int index) {
    for (const CAnimationEntry& entry : database.GetEntries())
        if (test(entry) && index-- == 0) return &entry;
    return nullptr;
}

} // namespace

// A single candidate is taken without any draw. With chances 20, 60 and 90, a threshold of 50
// leaves the last two for the third draw; a threshold of 95 leaves none, so the fallback is used
// and no third draw is made. The fallback is drawn even when it is not needed, so the number of
// draws before the last choice stays the same.
const CAnimationEntry* CObject3D::ChooseAnimationEntry(uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database) return nullptr;
    const auto candidate = [&](const CAnimationEntry& entry) {
        return entry.Matches(request) && AcceptsAnimationEntry(entry);
    };
    const int n = CountEntries(*database, candidate);
    if (n == 0) return nullptr;
    if (n == 1) return NthEntry(*database, candidate, 0);
    // Three draws in this order: the chance threshold, the fallback among all
    // candidates, the choice among those that reach the threshold.
    const uint32_t threshold = static_cast<uint32_t>(AnimationDrawBelow(100));
    const CAnimationEntry* fallback = NthEntry(*database, candidate, AnimationDrawBelow(n));
    const auto likely = [&](const CAnimationEntry& entry) { return candidate(entry) && entry.chance >= threshold; };
    const int m = CountEntries(*database, likely);
    return m > 0 ? NthEntry(*database, likely, AnimationDrawBelow(m)) : fallback;
}

// Compares the action ids alone and gives each candidate the same weight, whatever its chance.
// Unlike ChooseAnimationEntry it uses up a random number even when there is only one candidate.
const CAnimationEntry* CObject3D::ChooseAnimationEntryById(uint32_t request) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database) return nullptr;
    const auto candidate = [&](const CAnimationEntry& entry) {
        return CAnimationEntry::ActionId(entry.key) == CAnimationEntry::ActionId(request) &&
               AcceptsAnimationEntry(entry);
    };
    const int n = CountEntries(*database, candidate);
    return n == 0 ? nullptr : NthEntry(*database, candidate, AnimationDrawBelow(n));
}

// The pointers lead into the database's own entries and are not owned by the caller. Without a
// database the list comes back empty, not with its former content.
void CObject3D::GetAnimationEntries(std::vector<const CAnimationEntry*>& out) {
    out.clear();
    if (const CAnimationDatabase* database = GetAnimationDatabase())
        for (const CAnimationEntry& entry : database->GetEntries()) out.push_back(&entry);
}
