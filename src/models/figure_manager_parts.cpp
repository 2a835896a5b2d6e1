// The figure manager's service to world objects: part figures, node records
// and rebuilt parts.
#include "core/errors.h"
#include "models/figure.h"
#include "models/figure_manager.h"
#include "models/figure_model.h"

// Builds and refreshes CFigure objects from a model's stored data and answers bounds queries about
// it. CreatePartFigure finds the file bytes before it creates anything, so a missing entry gives
// null with no figure to release. Both it and RebuildPartFigure finish by copying the figure's
// bounds into its attachment record, which must come after the data is read.
IFigure* CFigureManager::CreatePartFigure(const std::string& objectName, const std::string& partName,
                                          CFigureModel* model, float sx, float sy, float sz, bool unique, bool morph) {
    // Every part figure is the object's own: "unique" changes nothing here.
    (void)unique;
    int32_t size = 0;
    const uint8_t* data = FindFigureFile(model, objectName, partName, size);
    if (!data) return nullptr;
    CFigure* figure = CreateFigure(objectName, partName, morph);
    if (!figure) return nullptr;
    const uint8_t* cursor = data;
    if (!figure->Unpack(cursor, data + size, sx, sy, sz)) {
        TraceWarning("CFigureManager::CreatePartFigure.\n Can't read file \"%s%s.fig\"\n", objectName.c_str(),
                     partName.c_str());
        ReleaseInstant(figure);
        return nullptr;
    }
    figure->FillAttachmentFromBounds();
    return figure;
}

void CFigureManager::FillNodeRecord(CNodeRecord& record, CFigureModel* model, const std::string& objectName,
                                    const std::string& nodeName, float sx, float sy, float sz) {
    // Reset first, so that when the bounds can't be loaded the caller gets a default record and
    // not values from an earlier call.
    record = CNodeRecord{};
    CBoundingVolume volume;
    if (!LoadBounds(volume, model, objectName, nodeName, sx, sy, sz)) return;
    record.offset = volume.centre;
    record.radius = volume.radius;
    record.boxMin = volume.boxMin;
    record.boxMax = volume.boxMax;
}

void CFigureManager::RebuildPartFigure(IFigure* part, CFigureModel* model, float sx, float sy, float sz) {
    auto* figure = dynamic_cast<CFigure*>(part);
    // A null part, or an IFigure of another class, fails the cast and is left untouched.
    if (!figure) return;
    // The mask drops kUnpacked alone and keeps the other flags; the data then goes into the same
    // object, so pointers to the part stay valid.
    figure->SetFlags(figure->GetFlags() & ~CFigure::kUnpacked);
    LoadFigureData(model, figure, sx, sy, sz);
    figure->FillAttachmentFromBounds();
}

bool CFigureManager::HasPartFigure(CFigureModel* model, const std::string& name) {
    return model && model->GetParts().FindIndex(name.c_str()) >= 0;
}
