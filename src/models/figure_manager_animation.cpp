// The figure manager's loaders of skeletons, bones and tracks into the
// animation system's nodes and tracks and into first-generation bone nodes.
#include "core/errors.h"
#include "models/animation_node.h"
#include "models/animation_services.h"
#include "models/animation_system.h"
#include "models/animation_track.h"
#include "models/bone_node.h"
#include "models/figure_manager.h"

int CFigureManager::LoadAnimation(CAnimationSystem2* system, const std::string& modelName,
                                  const IAnimationEntry* entry) {
    if (!system) return 0;
    // Tested before the model is looked up, so the tracks can be reset even for a name that has no
    // model.
    if (!entry) return system->ClearTracks();
    CFigureModel* model = GetModel(modelName);
    if (!model) {
        TraceWarning("Can't open model \"%s\"\n", modelName.c_str());
        return 0;
    }
    CMappedResource* animation = model->GetAnimation(entry->GetEntryName());
    if (!animation) {
        TraceWarning("Can't open animation \"%s\" for model \"%s\"\n", entry->GetEntryName(), modelName.c_str());
        return 0;
    }
    return system->LoadTracks(*animation, entry);
}

int CFigureManager::LoadSkeletonLinks(CAnimationSystem2* system, const std::string& modelName) {
    CFigureModel* model = GetModel(modelName);
    std::vector<SNamePair> links;
    // A null model is passed on and selects the loose ".lnk" entry. The links are read before the
    // system is tested, so missing links are fatal even when no system is given.
    LoadSkeletonLinks(model, modelName, links);
    if (!system) return 1;
    for (const SNamePair& link : links) system->AddNode(model, link.name, link.parent);
    // The root is looked for only when the nodes of all links have been added.
    system->FindRoot();
    return 1;
}

int CFigureManager::LoadBone(CFigureModel* model, CAnimationNode* node) {
    if (!node) return 0;
    // Starts from the node's present offset, and the node is written only after a successful
    // blend.
    CVector offset = node->GetBoneOffset();
    if (!LoadBone(model, node->GetModelName(), node->GetNodeName(), node->GetFactor(0), node->GetFactor(1),
                  node->GetFactor(2), offset))
        return 0;
    node->SetBoneOffset(offset);
    return 1;
}

int CFigureManager::LoadTrack(CAnimationNode* node, CAnimationTrack* track, const std::string& animationName) {
    if (!node || !track) return 0;
    // The keys are read into a local image first, so a missing or malformed file never touches the
    // track.
    STrackImage keys;
    if (!LoadTrack(node->GetModelName(), node->GetNodeName(), animationName, keys)) return 0;
    track->Load(keys);
    return 1;
}

namespace {

// The file of a first-generation node: prefix, node name, then the rest.
std::string NodeFileName(const CBoneNode& node, const std::string& rest) {
    // For prefix "ork", name "hd" and animation "walk" the callers get "orkhdwalk.ani" and
    // "orkhd.bon". The prefix must already be on the node.
    return node.GetPrefix() + node.GetName() + rest;
}

// Blends the node's bone record for the factors; false when there is none. A
// record of another size than six points is traced and leaves the node.
bool BlendNodeBone(CFigureManager& manager, CBoneNode& node, const std::string& name, float f1, float f2, float f3) {
    int32_t size = 0;
    const uint8_t* bone = manager.GetEntry(name, size);
    if (!bone) return false;
    // A record of the wrong size still counts as found, so the callers' fatal error is kept for a
    // missing entry, and true does not prove that the bone changed.
    if (!node.BlendBone(bone, size, f1, f2, f3))
        TraceWarning("CFigureManager: bone file \"%s\" has %d bytes.\n", name.c_str(), size);
    manager.ReleaseEntry(bone);
    return true;
}

} // namespace

int CFigureManager::MakeAnimationNode(CBoneNode* node, const std::string& prefix, float f1, float f2, float f3) {
    if (!node) return 0;
    // This comes first because both file names below are built from the prefix stored on the node.
    node->SetPrefix(prefix);
    const std::string animationName = NodeFileName(*node, node->GetAnimation() + ".ani");
    int32_t size = 0;
    if (const uint8_t* data = GetEntry(animationName, size)) {
        // Load takes no factors of its own, so they are put on the node before it runs.
        node->SetFactors(f1, f2, f3);
        if (!node->Load(data, size)) {
            TraceWarning("CFigureManager::MakeAnimationNode.\n Malformed node file \"%s\"\n", animationName.c_str());
            // A failed Load may have replaced some of the keys, so the node falls back to the same
            // reset state as when there is no file.
            node->ResetKeys();
        }
        ReleaseEntry(data);
    } else {
        node->ResetKeys();
    }
    const std::string boneName = NodeFileName(*node, ".bon");
    if (!BlendNodeBone(*this, *node, boneName, f1, f2, f3))
        ReportFatalError("CFigureManager::MakeAnimationNode.\n Can't load bone file \"%s\"\n", boneName.c_str());
    return 1;
}

// Sets neither prefix nor factors, so the node must already have its prefix, as after
// MakeAnimationNode. A missing file answers 0 silently and a malformed one with a trace; neither
// resets the keys here.
int CFigureManager::LoadNodeAnimation(CBoneNode* node) {
    if (!node) return 0;
    const std::string name = NodeFileName(*node, node->GetAnimation() + ".ani");
    int32_t size = 0;
    const uint8_t* data = GetEntry(name, size);
    if (!data) return 0;
    const bool read = node->Load(data, size);
    ReleaseEntry(data);
    if (!read) TraceWarning("CFigureManager::LoadNodeAnimation.\n Malformed node file \"%s\"\n", name.c_str());
    return read ? 1 : 0;
}

// Only the bone record is read again; the animation file is not reloaded. The name again depends
// on the prefix already stored on the node.
int CFigureManager::ResizeAnimationNode(CBoneNode* node, float f1, float f2, float f3) {
    if (!node) return 0;
    const std::string name = NodeFileName(*node, ".bon");
    if (!BlendNodeBone(*this, *node, name, f1, f2, f3))
        ReportFatalError("CFigureManager::ResizeAnimationNode.\n Can't load bone file %s\n", name.c_str());
    return 1;
}

int CFigureManager::LoadSkeleton(CBoneSkeleton& skeleton, const std::string& entryName) {
    int32_t size = 0;
    const uint8_t* data = GetEntry(entryName, size);
    if (!data) ReportFatalError("CFigureManager::LoadSkeleton.\n Can't load skeleton file %s\n", entryName.c_str());
    std::vector<SNamePair> records;
    // The whole file is read into records before the skeleton is touched, so its old nodes are
    // removed only once the new list is complete.
    const bool read = ReadNamePairs(data, size, records);
    ReleaseEntry(data);
    if (!read) ReportFatalError("CFigureManager::LoadSkeleton.\n Can't read skeleton file %s\n", entryName.c_str());
    // The first record is the root: the skeleton starts afresh.
    skeleton.RemoveNodes();
    for (const SNamePair& record : records) skeleton.AddNode(record.name, record.parent);
    return 1;
}
