/*
 * Lets a world object drive the models' skeleton animation: most calls pass straight to the
 * wrapped m_system, which in turn asks the owning object for its model name, height, speed factor
 * and pivot. Database entries go in through ViewOf, which wraps each in a view that m_system can
 * read, and GetCurrentEntry unwraps them on the way out. Create clears the owner, so the owner has
 * to be set after Create and before the first animation is chosen. The manager at the end hands
 * out these systems for the animation code and leaves other codes to its base.
 */
#include "world/object3d_figures.h"

#include "models/animation_node.h"
#include "models/figure_model.h"
#include "world/animation_database.h"
#include "world/object3d.h"
#include "world/world.h"
#include "world/world_settings.h"

// Borrows the entry: name, length and flags are read through the pointer at each call, so the
// entry must outlive the view. The three stride values are copies.
struct CObjectAnimationSystem::SEntryView final : IAnimationEntry {
    const CAnimationEntry* entry = nullptr;
    float a = 0.0f, b = 0.0f, c = 0.0f;

    const char* GetEntryName() const override { return entry->name; }
    uint32_t GetEntryLength() const override { return entry->frames; }
    // The repeat bits are the top bits of the entry's key word.
    uint32_t GetEntryFlags() const override { return entry->key; }
    void GetStrideValues(float& outA, float& outB, float& outC) const override {
        outA = a;
        outB = b;
        outC = c;
    }
};

// m_views is destroyed before m_system because it is declared later, so m_system is shut down here
// while the views it may point to still exist.
CObjectAnimationSystem::~CObjectAnimationSystem() { m_system.Destroy(); }

int CObjectAnimationSystem::Create() {
    m_system.Create();
    // The cast gives null when the manager is of another type, and SetModelName then returns
    // without loading anything.
    m_system.SetFigureManager(dynamic_cast<CFigureManager*>(GetManager()));
    m_system.SetSystemOwner(this);
    m_owner = nullptr;
    m_skeletonModel.clear();
    m_factors[0] = m_factors[1] = m_factors[2] = 0.0f;
    return 1;
}

void CObjectAnimationSystem::Destroy() {
    m_system.Destroy();
    m_owner = nullptr;
    m_skeletonModel.clear();
    m_views.clear();
}

bool CObjectAnimationSystem::AttachObject(IFigure* figure) { return m_system.AttachObject(figure) != 0; }

void CObjectAnimationSystem::DetachObject(IFigure* figure) { m_system.DetachObject(figure); }

void CObjectAnimationSystem::DetachAll() { m_system.DetachAll(); }

// A name without a skeleton leaves the current nodes and the remembered name as they are.
void CObjectAnimationSystem::SetModelName(const std::string& name) {
    if (name == m_skeletonModel) return;
    CFigureManager* manager = m_system.GetFigureManager();
    if (!manager) return;
    // Only a model with a link list has a skeleton; asking for one it lacks
    // would be fatal.
    CFigureModel* model = manager->GetModel(name);
    // A loaded model is searched for a part bearing its own name; otherwise the link file is
    // looked up, so "wolf" asks for "wolf.lnk".
    const bool hasLinks = model ? model->GetParts().FindIndex(name.c_str()) >= 0 : manager->FindEntry(name + ".lnk");
    if (!hasLinks) return;
    m_system.RemoveAllNodes();
    m_skeletonModel = name;
    m_system.LoadSkeleton(name);
    // The fresh nodes have not seen earlier Resize calls, so the remembered factors are applied
    // again.
    m_system.Resize(m_factors[0], m_factors[1], m_factors[2]);
}

void CObjectAnimationSystem::SetAnimation(const std::string& name) {
    const CAnimationEntry* entry = nullptr;
    if (!name.empty() && m_owner) entry = m_owner->FindAnimationEntryByName(name);
    // With no entry found, null is still passed on, unlike QueueEntry, which ignores it.
    m_system.SetAnimation(ViewOf(entry));
}

void CObjectAnimationSystem::Update() { m_system.Update(); }

void CObjectAnimationSystem::Resize(float sx, float sy, float sz) {
    m_factors[0] = sx;
    m_factors[1] = sy;
    m_factors[2] = sz;
    m_system.Resize(sx, sy, sz);
}

void CObjectAnimationSystem::SetTime(uint32_t time) { m_system.SetTime(static_cast<float>(time)); }

void CObjectAnimationSystem::ApplyTime() { m_system.Update(); }

void CObjectAnimationSystem::AdvanceTime(float ticks) { m_system.AdvanceTime(ticks); }

int32_t CObjectAnimationSystem::GetNodeCount() const { return static_cast<int32_t>(m_system.GetNodes().size()); }

std::string CObjectAnimationSystem::GetNodeName(int32_t index) const {
    if (index < 0 || index >= GetNodeCount()) return {};
    return m_system.GetNodes()[static_cast<size_t>(index)]->GetNodeName();
}

CVector CObjectAnimationSystem::GetNodePosition(int32_t index) const {
    if (index < 0 || index >= GetNodeCount()) return {};
    return m_system.GetNodes()[static_cast<size_t>(index)]->WorldPosition();
}

void CObjectAnimationSystem::CollectNodeNames(std::vector<std::string>& names) const { m_system.GetNodeNames(names); }

void CObjectAnimationSystem::ReleaseNodes() {
    m_system.RemoveAllNodes();
    // Forgetting the name lets SetModelName load the same model again instead of returning early.
    m_skeletonModel.clear();
}

void CObjectAnimationSystem::StartEntry(const CAnimationEntry* entry) { m_system.SetAnimation(ViewOf(entry)); }

void CObjectAnimationSystem::QueueEntry(const CAnimationEntry* entry) {
    if (const IAnimationEntry* view = ViewOf(entry)) m_system.QueueAnimation(view);
}

const CAnimationEntry* CObjectAnimationSystem::GetCurrentEntry() const {
    // The cast holds only while m_system is given nothing but views from ViewOf; callers using
    // System() must keep to this.
    const auto* view = static_cast<const SEntryView*>(m_system.GetCurrentEntry());
    return view ? view->entry : nullptr;
}

float CObjectAnimationSystem::GetTime() const { return m_system.GetTime(); }

int32_t CObjectAnimationSystem::GetQueueLength() const { return m_system.GetQueueLength(); }

void CObjectAnimationSystem::ClearQueue() { m_system.ClearQueue(); }

const IAnimationEntry* CObjectAnimationSystem::ViewOf(const CAnimationEntry* entry) {
    if (!entry) return nullptr;
    std::unique_ptr<SEntryView>& view = m_views[entry];
    if (!view) {
        view = std::make_unique<SEntryView>();
        view->entry = entry;
        // Factors are read once, when the view is made; without an owner or database they stay 0
        // until Destroy drops the view.
        if (const CAnimationDatabase* database = m_owner ? m_owner->GetAnimationDatabase() : nullptr) {
            view->a = database->GetFactor(0);
            view->b = database->GetFactor(1);
            view->c = database->GetFactor(2);
        }
    }
    return view.get();
}

const std::string& CObjectAnimationSystem::GetModelName() const {
    // Static because a reference to it is returned.
    static const std::string none;
    return m_owner ? m_owner->GetModelName() : none;
}

float CObjectAnimationSystem::GetHeightFactor() const { return m_owner ? m_owner->GetScale().z : 0.0f; }

float CObjectAnimationSystem::GetAnimationSpeedFactor(float height) {
    return m_owner ? m_owner->GetAnimationSpeedFactor(height) : 1.0f;
}

CVector CObjectAnimationSystem::GetPivot() const { return m_owner ? m_owner->Pivot() : CVector(); }

// ---------------------------------------------------------------- manager

namespace {

// Figures take their client part from the side-part manager of the world
// they are made in (the client's makes code 69; the server's makes none).
CBaseManager* WorldPartManager(CGameObject* world) {
    CWorld* owner = world ? world->AsWorld() : nullptr;
    return owner ? owner->GetSpecificManager() : nullptr;
}

} // namespace

CWorldFigureManager::CWorldFigureManager() {
    // Read during construction, so the settings must be filled in before a world makes its
    // manager.
    SetResourcesPath(WorldSettings().resourcesPath);
    SetPartManagerLookup(WorldPartManager);
}

CGameObject* CWorldFigureManager::CreateInstant(int32_t typeCode) {
    if (typeCode == kAnimationSystem) return new CObjectAnimationSystem;
    return CFigureManager::CreateInstant(typeCode);
}

CBaseManager* MakeWorldFigureManager() { return new CWorldFigureManager; }
