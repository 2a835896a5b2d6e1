#pragma once
// The world's figure manager over the models subsystem: the models' figure
// manager, whose animation systems (creation code 0x300D) are the models'
// skeleton animation seen as an object's IAnimationSystem. Worlds make it
// through CWorld::SetFigureManagerMaker(MakeWorldFigureManager).
#include <map>
#include <memory>
#include <string>

#include "models/animation_services.h"
#include "models/animation_system.h"
#include "models/figure_manager.h"
#include "models/model_services.h"

// An object's skeleton animation: the models' animation system, owned by an
// object whose model name, height, speed law and pivot it reads.
class CObjectAnimationSystem : public IAnimationSystem, public IAnimationOwner {
public:
    ~CObjectAnimationSystem() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CAnimationSystem2"; }
    int32_t GetClassId() const override { return CAnimationSystem2::kClassId; }

    CObject3D* GetSystemOwner() const override { return m_owner; }
    void SetSystemOwner(CObject3D* owner) override { m_owner = owner; }
    bool AttachObject(IFigure* figure) override;
    void DetachObject(IFigure* figure) override;
    void DetachAll() override;
    // Reads the model's skeleton when it has one (another model's nodes go).
    void SetModelName(const std::string& name) override;
    // The entry of the name in the owner's animation database; none for the
    // empty name or a name the database lacks.
    void SetAnimation(const std::string& name) override;
    void Update() override;
    void Resize(float sx, float sy, float sz) override;
    void SetTime(uint32_t time) override;
    void ApplyTime() override;
    void AdvanceTime(float ticks) override;
    int32_t GetNodeCount() const override;
    std::string GetNodeName(int32_t index) const override;
    CVector GetNodePosition(int32_t index) const override;
    void CollectNodeNames(std::vector<std::string>& names) const override;
    void ReleaseNodes() override;
    void StartEntry(const CAnimationEntry* entry) override;
    void QueueEntry(const CAnimationEntry* entry) override;
    const CAnimationEntry* GetCurrentEntry() const override;
    float GetTime() const override;
    int32_t GetQueueLength() const override;
    void ClearQueue() override;

    // IAnimationOwner.
    const std::string& GetModelName() const override;
    float GetHeightFactor() const override;
    float GetAnimationSpeedFactor(float height) override;
    CVector GetPivot() const override;

    CAnimationSystem2& System() { return m_system; }

private:
    struct SEntryView;
    // The models' view of a database entry, made once per entry.
    const IAnimationEntry* ViewOf(const CAnimationEntry* entry);

    CAnimationSystem2 m_system;
    CObject3D* m_owner = nullptr;
    std::string m_skeletonModel;
    float m_factors[3] = {};
    std::map<const CAnimationEntry*, std::unique_ptr<SEntryView>> m_views;
};

// The figure manager every world makes once installed: the models' manager
// reading the world settings' resources folder, whose figures get their
// client part from the world's side-part manager.
class CWorldFigureManager : public CFigureManager {
public:
    CWorldFigureManager();
    CGameObject* CreateInstant(int32_t typeCode) override;
};

CBaseManager* MakeWorldFigureManager();
