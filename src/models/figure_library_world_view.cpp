// The figure library and its instances as the world objects see them.
#include "models/figure_instance.h"
#include "models/figure_library.h"

// The record is filled afresh from the mesh header on each call, in the one m_partRecords slot
// kept for that name, so a later call for the same name also rewrites what an earlier answer
// pointed to. A mesh that exists but has no header gives a default record; only an unknown mesh
// gives null.
const CFigurePartRecord* CFigureInstance::FindPart(const std::string& name) const {
    if (!HasMesh(name)) return nullptr;
    CFigurePartRecord& record = m_partRecords[name];
    record = CFigurePartRecord{};
    auto header = m_headers.find(name);
    if (header == m_headers.end()) return &record;
    record.textureKind = header->second.textureMode;
    record.materialKey = header->second.meshValue;
    const CBoundingVolume& bounds = header->second.bounds;
    record.node.flags = bounds.flags;
    record.node.offset = bounds.centre;
    record.node.radius = bounds.radius;
    record.node.boxMin = bounds.boxMin;
    record.node.boxMax = bounds.boxMax;
    return &record;
}

namespace {

// Turns a lent instance into one the caller owns a reference to.
IFigureInstance* Counted(CFigureInstance* instance) {
    if (!instance) return nullptr;
    instance->AddRef();
    return instance;
}

} // namespace

IFigureInstance* CFigureLibrary::GetFigure(const std::string& name, float sx, float sy, float sz, bool unique) {
    return Counted(GetLinkedInstance(name, sx, sy, sz, unique));
}

IFigureInstance* CFigureLibrary::GetComposedFigure(const std::string& name, const std::vector<std::string>& parts,
                                                   float sx, float sy, float sz, bool unique) {
    return Counted(GetInstance(name, parts, sx, sy, sz, unique));
}

IFigureInstance* CFigureLibrary::GetRescaledFigure(IFigureInstance* model, float sx, float sy, float sz) {
    auto* instance = dynamic_cast<CFigureInstance*>(model);
    // Reblend may answer another instance than the one passed in, so the answer gets the new
    // reference.
    return instance ? Counted(Reblend(instance, sx, sy, sz)) : nullptr;
}
