#pragma once
// The skeleton animation of one object: a skeleton of nodes (bones) read from
// the model's link file, one track per node holding the key data of the
// animation playing, the animation time with a queue of animations to follow,
// and the pose computation that moves the figures hung on the nodes.
//
// The owner (a three-dimensional object) sets itself as owner, then calls
// Resize and LoadSkeleton, AttachObject for each body-part figure and
// SetAnimation; every tick AdvanceTime (QueueAnimation when the next motion is
// known) and Update before drawing.
//
// Nodes and tracks are made and read through the figure manager: the one set
// with SetFigureManager, else the manager the system is registered with when
// that is a figure manager.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/game_object.h"

class CAnimationNode;
class CFigureManager;
class CFigureModel;
class CMappedResource;
class CWorldObject;
class IAnimationEntry;
class IAnimationOwner;

class CAnimationSystem2 : public CGameObject {
public:
    static constexpr int32_t kClassId = 33;

    // Forgets nodes (without releasing them), queue, owner, root and entry;
    // time and factors 0, dirty.
    int Create() override;
    // Releases every node, then as Create.
    void Destroy() override;
    const char* GetClassName() const override { return "CAnimationSystem2"; }
    int32_t GetClassId() const override { return kClassId; }

    void SetFigureManager(CFigureManager* manager) { m_figureManager = manager; }
    CFigureManager* GetFigureManager() const;
    IAnimationOwner* GetSystemOwner() const { return m_owner; }
    void SetSystemOwner(IAnimationOwner* owner) { m_owner = owner; }

    // Sets the factors of the system and every node, reloads every node's
    // bone offset for them and computes the pose at once from the offsets and
    // the tracks as they stand (clearing dirty).
    void Resize(float f1, float f2, float f3);
    // Reads the model's skeleton links: one node per link pair, then the
    // root. Missing links are fatal (the figure manager reports them).
    void LoadSkeleton(const std::string& modelName);
    // A new node named `name` (made through the figure manager) linked under
    // the first node named `parent` unless that one already has a child of
    // this name; it takes the owner's model name and the system's factors and
    // loads its bone offset from the model (loose bone entries without one).
    // Null when no node could be made.
    CAnimationNode* AddNode(CFigureModel* model, const std::string& name, const std::string& parent);
    // The first node without a parent name becomes the root; 0 (root as it
    // was) when there is none.
    int FindRoot();

    // Hangs the object on the first node of its name (taking a reference and
    // moving it to the node's pose); 0 when no node bears the name.
    int AttachObject(CWorldObject* object);
    // Takes the object off the first node holding it; 0 when none does.
    int DetachObject(CWorldObject* object);
    void DetachAll();

    // Starts an animation (null: none) at time 0: every node gets a track,
    // the model's archived tracks of the entry are loaded, or the loose track
    // files when the model has none. The queue is left as it is.
    void SetAnimation(const IAnimationEntry* entry);
    // Appends an entry to play once the current one has ended.
    void QueueAnimation(const IAnimationEntry* entry);
    void ClearQueue() { m_queue.clear(); }
    int32_t GetQueueLength() const { return static_cast<int32_t>(m_queue.size()); }
    void AdvanceTime(float dt) { SetTime(m_time + dt); }
    // Sets the time; an entry that ends gives way to the head of the queue,
    // wraps when it repeats, or else holds its last frame.
    void SetTime(float t);

    // When dirty: every node's track evaluated at the system time, then the
    // pose. Nothing when not dirty.
    void Update();
    // The pose without evaluating the tracks.
    void ApplyPose() { ComputePose(); }

    CAnimationNode* FindNode(const std::string& name) const;
    // Appends every node's name in list order.
    void GetNodeNames(std::vector<std::string>& names) const;

    // Resets every node's track (keeping its node) and its entry; answers 1.
    int ClearTracks();
    // Every node's track loads the archive's entry named like the node, or is
    // reset when there is none; every track records the entry. Answers 1.
    int LoadTracks(CMappedResource& animation, const IAnimationEntry* entry);
    // Releases every node.
    void RemoveAllNodes();

    CAnimationNode* GetRoot() const { return m_root; }
    const std::vector<CAnimationNode*>& GetNodes() const { return m_nodes; }
    const IAnimationEntry* GetCurrentEntry() const { return m_entry; }
    float GetTime() const { return m_time; }
    float GetFactor(int i) const { return m_factors[i]; }
    bool IsDirty() const { return m_dirty; }

private:
    void Reset();
    // The owner's model name, empty without an owner.
    const std::string& OwnerModelName() const;
    // Loads the entry's tracks: the model's archived ones, else every node's
    // loose track file.
    void LoadEntryTracks(const IAnimationEntry* entry);
    void EnsureTracks();
    // Clears dirty and computes every node's world pose from the root down,
    // moving the attached objects.
    void ComputePose();

    IAnimationOwner* m_owner = nullptr;
    CAnimationNode* m_root = nullptr;
    std::vector<CAnimationNode*> m_nodes;
    const IAnimationEntry* m_entry = nullptr;
    std::deque<const IAnimationEntry*> m_queue;
    float m_time = 0.0f;
    float m_factors[3] = {};
    bool m_dirty = true;
    CFigureManager* m_figureManager = nullptr;
    // The first node of each name, and the links made (parent name, NUL,
    // child name): skeleton files may be long, so adding a node does not walk
    // the list.
    std::unordered_map<std::string, CAnimationNode*> m_firstOfName;
    std::unordered_set<std::string> m_links;
    // The pose walk's stack, kept to avoid allocating every frame.
    std::vector<CAnimationNode*> m_walk;
};
