/*
 * Attaches archives to caller-supplied images and hands out nested animation archives by name, so
 * Open has to supply the animations image before GetAnimation can find an entry.
 */
#include "models/figure_model.h"

CFigureModel::CFigureModel() { m_animationCache.reserve(100); }

CFigureModel::~CFigureModel() {
    // Nested animation archives live inside the animations archive's image.
    m_animationCache.clear();
    m_animations.Close();
    m_bones.Close();
    m_parts.Close();
}

int CFigureModel::Open(const void* parts, size_t partsSize, const void* bones, size_t bonesSize,
                       const void* animations, size_t animationsSize) {
    if (parts) m_parts.AttachImage(parts, partsSize);
    if (bones) m_bones.AttachImage(bones, bonesSize);
    if (animations) m_animations.AttachImage(animations, animationsSize);
    return 1;
}

CMappedResource* CFigureModel::GetAnimation(const std::string& name) {
    auto cached = m_animationCache.find(name);
    // The map holds each archive through a unique_ptr, so the returned pointer survives later
    // insertions and rehashing. The model keeps ownership; callers must not delete it.
    if (cached != m_animationCache.end()) return cached->second.get();
    int32_t size = 0;
    void* image = m_animations.GetEntry(name.c_str(), &size);
    if (!image) return nullptr;
    auto archive = std::make_unique<CMappedFileResource>();
    // The nested archive is attached to bytes inside the outer image.
    archive->AttachImage(image, static_cast<size_t>(size));
    return m_animationCache.emplace(name, std::move(archive)).first->second.get();
}
