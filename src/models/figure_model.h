#pragma once
// The archives of one model: parts (".mod": one figure file per body part and
// the skeleton links under the model's own name), bones (".bon": one bone
// record per node) and animations (".anm": one nested archive per animation,
// holding one track image per node). Each is a complete resource archive
// stored as one entry of an outer archive and read in place, so the outer
// archive must stay open while the model lives.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/mapped_file_resource.h"

class CFigureModel {
public:
    CFigureModel();
    ~CFigureModel();
    CFigureModel(const CFigureModel&) = delete;
    CFigureModel& operator=(const CFigureModel&) = delete;

    // Opens each archive whose image is not null (images of the given sizes).
    // A malformed archive is fatal, as for every resource archive.
    int Open(const void* parts, size_t partsSize, const void* bones, size_t bonesSize, const void* animations,
             size_t animationsSize);

    // The nested archive of one animation, opened on first use and cached;
    // null when the animations archive has no such entry (nothing is cached).
    CMappedResource* GetAnimation(const std::string& name);

    CMappedResource& GetParts() { return m_parts; }
    CMappedResource& GetBones() { return m_bones; }
    CMappedResource& GetAnimations() { return m_animations; }

private:
    CMappedFileResource m_parts;
    CMappedFileResource m_bones;
    CMappedFileResource m_animations;
    std::unordered_map<std::string, std::unique_ptr<CMappedFileResource>> m_animationCache;
};
