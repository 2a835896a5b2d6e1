#pragma once
// The drawable object of the world: a placed object with figure parts (the
// mesh pieces of its model), an optional animated skeleton, a table of model
// nodes, a bounding volume, the particle effects it carries and one side part
// (part code 70) that draws it on the client or stands in for it on the
// server. Map objects and units derive from it; class name and id come from
// the derived classes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/matrix.h"
#include "core/world_object.h"
#include "platform/surface_types.h"
#include "models/model_services.h"

class CAnimationDatabase;
struct CAnimationEntry;
class CObject3DSpecific;
class CVisualizator;
class IParticle;

class CObject3D : public CWorldObject {
public:
    // Object flags (the root flags word).
    static constexpr uint32_t kNoShadowNow = 0x08;
    static constexpr uint32_t kOnScreen = 0x20;
    static constexpr uint32_t kHidden = 0x40;
    static constexpr uint32_t kFiguresBuilt = 0x80;
    static constexpr uint32_t kStatic = 0x200;
    static constexpr uint32_t kCached = 0x400;
    static constexpr uint32_t kNeverFogged = 0x800;
    static constexpr uint32_t kMorphParts = 0x1000;
    // Figure flag of parts that do not animate.
    static constexpr uint32_t kStaticFigure = 0x8;
    // Bits of the bounds flags word.
    static constexpr uint32_t kRadiusValid = 1;
    static constexpr uint32_t kBoxValid = 2;
    // Type code of humans, whose boxes are 1 unit wide and deep.
    static constexpr int32_t kHumanTypeCode = 50;
    static constexpr int32_t kUnitClassId = 80;
    static constexpr int32_t kBuildingClassId = 84;

    CObject3D() = default;
    ~CObject3D() override;

    // Placement zero, flags 0, scale (0, 0, 0); forgets the side part and the
    // animation database, releases the shared model, zeroes the bounds and
    // empties the node table. Answers 1.
    int Create() override;
    // Releases the shared model, the carried effects, the animation system,
    // the parts and the side part; clears the flags.
    void Destroy() override;
    // Lets every carried effect go (it stays where it is).
    void Clear() override;

    // Filter of the random animation choice; units narrow it.
    virtual bool AcceptsAnimationEntry(const CAnimationEntry& entry) {
        (void)entry;
        return true;
    }
    // Takes a side part of code 70 (counted, owner set) in place of the
    // previous one; any other part is ignored.
    virtual void SetSpecific(CGameObject* part);
    // The parts of another object (each counted anew) and its placement.
    virtual void CopyParts(const CObject3D& other);
    virtual bool HasNoShadow() const { return false; }
    // Set while the destructor runs: the object's class can no longer be asked.
    bool IsTearingDown() const { return m_tearingDown; }
    // How opaque the object is drawn (units fade in): 1 in the base.
    virtual float GetDrawOpacity() const { return 1.0f; }
    // Drawing through the side part; 1 when there is none.
    virtual int Draw(CVisualizator* visualizator);
    virtual int DrawAndMeasure(CVisualizator* visualizator);
    virtual int DrawShadow(CVisualizator* visualizator);
    // The world client's step with its time in ticks and the fraction of the
    // current tick. A map object plays the animation started on it (the main
    // menu's slabs) at one frame a tick; units follow their own motion.
    virtual void ClientStep(int32_t ticks, float fraction);
    // Rebuilds the pending parts and makes them parts; nothing once built.
    virtual int BuildFigures();

    // Figure assembly (client side: the figure library exists only there).
    int SetFigures(const std::string& name, std::vector<std::string> partNames, bool build);
    int LoadFigures(const std::string& name, const std::vector<std::string>& partNames, bool flag);
    IFigure* LoadFigure(const std::string& partName, CFigureModel* model, bool flag);
    // The node table and bounds from the model's skeleton (server and static
    // objects).
    int SetModel(const std::string& name);
    void SetScale(const CVector& scale);

    // Parts.
    int AddPart(IFigure* figure);
    int AddPendingPart(IFigure* figure);
    int RemovePart(IFigure* figure);
    IFigure* RemovePartByName(const std::string& name);
    IFigure* GetPart(const std::string& name) const;
    IFigure* FindPartByPrefix(const std::string& prefix) const;
    IFigure* FindPartByType(int32_t typeCode) const;
    void CollectPartsByPrefix(const std::string& prefix, std::vector<IFigure*>& out) const;
    int AttachToSkeleton(IFigure* figure);
    int SetPartFlags(uint32_t bits);
    int ClearPartFlags(uint32_t bits);
    int SetPartColor(uint32_t argb);
    int SetPartSpecular(uint32_t argb);
    // Where the part stands in the world: the figure's position turned by
    // the object's orientation, scaled by the side part's draw scale, plus
    // the object's position.
    CVector GetPartPosition(const IFigure* figure) const;
    int32_t FindNodeIndex(const std::string& name) const;

    // Animation.
    void SetAnimationSystem(IAnimationSystem* system);
    IAnimationSystem* GetAnimationSystem() const { return m_animation; }
    void StartAnimation(const std::string& name);
    int SetAnimation(int32_t ignored, const std::string& name);
    void RewindAnimation();
    void AdvanceAnimation(float ticks);
    float GetAnimationSpeedFactor(float height);
    // The model's database, fetched on first use through the map-object
    // manager; null while there is none (asked again next time).
    const CAnimationDatabase* GetAnimationDatabase();
    const CAnimationEntry* GetAnimationEntry(int32_t index);
    const CAnimationEntry* FindAnimationEntry(int32_t index);
    const CAnimationEntry* FindAnimationEntryByName(const std::string& name);
    const CAnimationEntry* FindAnimationEntryByRequest(uint32_t request);
    const CAnimationEntry* FindAnimationEntryById(uint32_t request);
    // A random entry among those matching the request and accepted by
    // AcceptsAnimationEntry, weighted by a chance threshold. A client world's
    // objects draw from the world's own sequence, the server's from the
    // C run-time's.
    const CAnimationEntry* ChooseAnimationEntry(uint32_t request);
    const CAnimationEntry* ChooseAnimationEntryById(uint32_t request);
    void GetAnimationEntries(std::vector<const CAnimationEntry*>& out);

    // Carried particle effects.
    void AddEffect(IParticle* particle);
    void RemoveEffect(IParticle* particle);

    // Bounds from the parts' attachment blocks; unchanged without parts.
    void ComputeBounds();
    // Bounds from the figures' own boxes turned by the object's orientation
    // (once the figures are built).
    void ComputeFigureBounds();

    CObject3DSpecific* GetSpecific() const { return m_specific; }
    const std::string& GetModelName() const { return m_modelName; }
    void SetModelName(const std::string& name) { m_modelName = name; }
    const CVector& GetScale() const { return m_scale; }
    CVector& Position() { return LocalPosition(); }
    const CVector& Position() const { return LocalPosition(); }
    CQuaternion& Orientation() { return LocalOrientation(); }
    const CQuaternion& Orientation() const { return LocalOrientation(); }
    // The three-float vector that the map-object manager and the appearance
    // reader set for units; zero otherwise.
    CVector& Pivot() { return m_pivot; }
    int32_t GetPartCount() const { return m_parts.GetSize(); }
    IFigure* GetPartAt(int32_t i) const { return m_parts[i]; }
    int32_t GetPendingPartCount() const { return m_pendingParts.GetSize(); }
    IFigureInstance* GetSharedModel() const { return m_sharedModel; }
    const std::vector<IParticle*>& GetCarriedEffects() const { return m_effects; }
    const std::vector<CNodeRecord>& GetNodes() const { return m_nodes; }
    const std::vector<std::string>& GetNodeNames() const { return m_nodeNames; }
    uint32_t GetBoundsFlags() const { return m_boundsFlags; }
    const CVector& GetBoundsCentre() const { return m_boundsCentre; }
    float GetBoundingRadius() const { return m_radius; }
    const CVector& GetBoxMin() const { return m_boxMin; }
    const CVector& GetBoxMax() const { return m_boxMax; }
    platform::Rect& ScreenRect() { return m_screenRect; }
    CMatrix& WorldMatrix() { return m_worldMatrix; }
    // The position turned into the camera's axes in the last frame that
    // drew the object; z is its depth.
    CVector& ViewPosition() { return m_viewPosition; }
    const CVector& GetViewPosition() const { return m_viewPosition; }

protected:
    // The scale without rebuilding anything (map objects keep it this way).
    void StoreScale(const CVector& scale) { m_scale = scale; }
    // Appends a new part (counted, owned, on the skeleton, given to the side
    // part when told to).
    void TakePart(IFigure* figure, bool tellSidePart);

private:
    // A draw in [0, n) for the animation choices (see ChooseAnimationEntry).
    int AnimationDrawBelow(int n);
    IFigureManager* GetFigureServices() const;
    IFigureLibrary* GetFigureLibrary() const;
    void ReleaseSharedModel();
    void ReleaseAnimationSystem();
    void ReleaseSpecific();
    void ReleaseAllParts();
    void SetBoundsFromBox(const CVector& lo, const CVector& hi);
    // Marks a node record by the prefix of its name.
    static void MarkByName(CNodeRecord& record, const std::string& name);

    CMatrix m_worldMatrix;
    CObject3DSpecific* m_specific = nullptr;
    IAnimationSystem* m_animation = nullptr;
    uint32_t m_spareWord = 0;
    const CAnimationDatabase* m_animationDatabase = nullptr;
    std::string m_modelName;
    std::vector<IParticle*> m_effects;
    CVector m_scale;
    CAlignedArray<IFigure*> m_parts;
    CAlignedArray<IFigure*> m_pendingParts;
    IFigureInstance* m_sharedModel = nullptr;
    CVector m_viewPosition;
    platform::Rect m_screenRect;
    std::vector<std::string> m_nodeNames;
    uint32_t m_boundsFlags = 0;
    bool m_tearingDown = false;
    // The client time of the last client step; negative before the first.
    float m_lastClientTime = -1.0f;
    CVector m_boundsCentre;
    float m_radius = 0.0f;
    CVector m_boxMin;
    CVector m_boxMax;
    std::vector<CNodeRecord> m_nodes;
    CVector m_pivot;
};
