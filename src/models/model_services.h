#pragma once
// What three-dimensional objects use of the models subsystem: figures (the
// mesh parts of a model), shared figure instances from the figure library, the
// figure manager's models and part figures, and the skeleton animation system.
// The models subsystem's classes implement these views; a world that installs
// no maker (the tests of other parts) makes a figure manager that has no
// models (world_managers.h).
#include <cstdint>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "core/world_object.h"
#include "platform/surface_types.h"

// The matrix that turns by the rotation and then moves to the position, in the
// column-vector form of the transform library's stacks: where an object or a
// figure stands.
inline CMatrix PlacementMatrix(const CQuaternion& rotation, const CVector& position) {
    CMatrix m = CMatrix::Identity();
    rotation.ToMatrix(m);
    m.m[0][3] = position.x;
    m.m[1][3] = position.y;
    m.m[2][3] = position.z;
    return m;
}

class IFigureDrawing;
class IGraphicsProcessor;
struct SFigureTriangle;
struct SProjectedPoint;

class CObject3D;
struct CAnimationEntry;
// A model of the figure manager (parts, bones and animations); opaque here.
class CFigureModel;

// Node record, also the attachment block of every part figure: 56 bytes.
struct CNodeRecord {
    // Flags set by objects: rest position set, base node, crown or empty node
    // (0x10 and 0x80 together), empty node.
    static constexpr uint32_t kRestPositionSet = 0x4;
    static constexpr uint32_t kCrownMarks = 0x10 | 0x80;
    static constexpr uint32_t kBaseNode = 0x400;
    static constexpr uint32_t kEmptyNode = 0x800;

    uint32_t flags = 0;
    CVector offset;
    float radius = 0.0f;
    CVector boxMin;
    CVector boxMax;
    CVector restPosition;
};

// A figure as its object sees it. The figure itself is a placed, counted
// object (position, name, type code, flags: 0x8 static, 0x10 cached, 0x40 on
// screen, 0x80 hidden).
class IFigure : public CWorldObject {
public:
    // The object the figure is a part of (a three-dimensional object, or an
    // interface widget for figures the interface holds).
    virtual CGameObject* GetFigureOwner() const = 0;
    virtual void SetFigureOwner(CGameObject* owner) = 0;
    virtual CNodeRecord& GetAttachment() = 0;
    // The texture kind and material key decide the texture set and material
    // the figure is drawn with.
    virtual int32_t GetTextureKind() const = 0;
    virtual void SetTextureKind(int32_t kind) = 0;
    virtual int32_t GetMaterialKey() const = 0;
    virtual void SetMaterialKey(int32_t key) = 0;
    // The first and second colour words (ARGB).
    virtual void SetColor(uint32_t argb) = 0;
    virtual void SetSpecular(uint32_t argb) = 0;

    // Drawing: what the renderer draws of the figure (null: nothing) and the
    // screen rectangle of its last draw.
    virtual IFigureDrawing* GetDrawing() { return nullptr; }
    virtual platform::Rect GetScreenRect() const { return {}; }
    // Shadows: the figure's positions projected through the matrix (column
    // vectors, as the transform library's stacks) into 16.16 fixed-point
    // points, at most `capacity`; answers the count (0 without geometry).
    virtual int32_t ProjectShadow(const CMatrix& matrix, SProjectedPoint* points, int32_t capacity) {
        (void)matrix, (void)points, (void)capacity;
        return 0;
    }
    // Fills the figure's triangles through the processor with the points
    // turned into whole texels of the target.
    virtual void RasterizeShadow(IGraphicsProcessor& processor, const SProjectedPoint* texels, int32_t count,
                                 SFigureTriangle& triangle) {
        (void)processor, (void)texels, (void)count, (void)triangle;
    }
};

// The shared model's record of one part.
struct CFigurePartRecord {
    int32_t textureKind = 0;
    int32_t materialKey = 0;
    CNodeRecord node;
};

// A shared model of the figure library, counted.
class IFigureInstance {
public:
    virtual ~IFigureInstance() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual bool HasPart(const std::string& name) const = 0;
    // The part's record, or null when the model has no such part.
    virtual const CFigurePartRecord* FindPart(const std::string& name) const = 0;
};

// The world client's library of shared models (counted). Each answer carries
// one reference for the caller, or is null.
class IFigureLibrary {
public:
    virtual ~IFigureLibrary() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual IFigureInstance* GetFigure(const std::string& name, float sx, float sy, float sz, bool unique) = 0;
    virtual IFigureInstance* GetComposedFigure(const std::string& name, const std::vector<std::string>& parts, float sx,
                                               float sy, float sz, bool unique) = 0;
    virtual IFigureInstance* GetRescaledFigure(IFigureInstance* model, float sx, float sy, float sz) = 0;
    // Whether a figure of the name can be made (its link is found). A name
    // that comes from the network is checked first: a missing link file is
    // fatal to the loader.
    virtual bool HasFigure(const std::string& name) {
        (void)name;
        return true;
    }
};

// The world's figure manager, beside its manager side (CBaseManager).
class IFigureManager {
public:
    virtual ~IFigureManager() = default;
    // The model of a name, loaded on first use; null when there is none.
    virtual CFigureModel* GetModel(const std::string& name) = 0;
    // A part figure named by part and object, scaled; created as the morph
    // kind when morph is set. Null on failure. The figure carries no reference
    // for the caller.
    virtual IFigure* CreatePartFigure(const std::string& objectName, const std::string& partName, CFigureModel* model,
                                      float sx, float sy, float sz, bool unique, bool morph) = 0;
    virtual void FillNodeRecord(CNodeRecord& record, CFigureModel* model, const std::string& objectName,
                                const std::string& nodeName, float sx, float sy, float sz) = 0;
    virtual void RebuildPartFigure(IFigure* figure, CFigureModel* model, float sx, float sy, float sz) = 0;
    // Whether the model's figure archive holds a part of the name (an armour
    // variant of a body part).
    virtual bool HasPartFigure(CFigureModel* model, const std::string& name) {
        (void)model, (void)name;
        return false;
    }
};

// The skeleton animation of one object (a counted game object that the figure
// manager makes for creation code 0x300D).
class IAnimationSystem : public CGameObject {
public:
    virtual CObject3D* GetSystemOwner() const = 0;
    virtual void SetSystemOwner(CObject3D* owner) = 0;
    // Hangs the figure on the node of its name; false when no node took it.
    virtual bool AttachObject(IFigure* figure) = 0;
    virtual void DetachObject(IFigure* figure) = 0;
    virtual void DetachAll() = 0;
    virtual void SetModelName(const std::string& name) = 0;
    // The named animation; the empty name sets none.
    virtual void SetAnimation(const std::string& name) = 0;
    virtual void Update() = 0;
    virtual void Resize(float sx, float sy, float sz) = 0;
    virtual void SetTime(uint32_t time) = 0;
    virtual void ApplyTime() = 0;
    virtual void AdvanceTime(float ticks) = 0;
    // The skeleton's nodes, in the system's order.
    virtual int32_t GetNodeCount() const = 0;
    virtual std::string GetNodeName(int32_t index) const = 0;
    virtual CVector GetNodePosition(int32_t index) const = 0;
    virtual void CollectNodeNames(std::vector<std::string>& names) const = 0;
    // Lets the node objects go once an object has taken what it needs of them.
    virtual void ReleaseNodes() = 0;

    // Entries of the object's animation database: start one now, queue one
    // after the current, the current one and the system's time in ticks, the
    // queue's length and emptying it.
    virtual void StartEntry(const CAnimationEntry* entry) { (void)entry; }
    virtual void QueueEntry(const CAnimationEntry* entry) { (void)entry; }
    virtual const CAnimationEntry* GetCurrentEntry() const { return nullptr; }
    virtual float GetTime() const { return 0.0f; }
    virtual int32_t GetQueueLength() const { return 0; }
    virtual void ClearQueue() {}
};
