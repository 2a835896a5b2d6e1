/*
 * Creates two kinds of world object by plain construction: effects, picked by class id, and a
 * figure manager that does nothing. CEffectManager maps an id to a new, default-constructed
 * effect. The figure manager's type is private to this code, so MakeModellessFigureManager is the
 * only way to get one.
 */
#include "world/world_managers.h"

#include "models/model_services.h"
#include "world/world_effects.h"

namespace {

// Callers can use the figure interface without a special case, but must accept null for each
// model, figure or object they request.
class CModellessFigureManager : public CResourceManager, public IFigureManager {
public:
    CGameObject* CreateInstant(int32_t) override { return nullptr; }
    const char* GetClassName() const override { return "CFigureManager"; }
    int32_t GetClassId() const override { return 40; }

    CFigureModel* GetModel(const std::string&) override { return nullptr; }
    IFigure* CreatePartFigure(const std::string&, const std::string&, CFigureModel*, float, float, float, bool,
                              bool) override {
        return nullptr;
    }
    void FillNodeRecord(CNodeRecord& record, CFigureModel*, const std::string&, const std::string&, float, float,
                        float) override {
        // Assigning a fresh record clears whatever the caller's record held, so no stale node data
        // survives the call.
        record = CNodeRecord{};
    }
    void RebuildPartFigure(IFigure*, CFigureModel*, float, float, float) override {}
};

} // namespace

// The effects of a world: sounds, ambient sounds, sound sequences, particle
// effects, walls, point lights, lightning bolts, missiles, visibility
// displays, bird flocks and tornadoes; other classes give no object.
CGameObject* CEffectManager::CreateInstant(int32_t typeCode) {
    switch (typeCode) {
    case CEffectSound::kClassId: return new CEffectSound;
    case CEffectAmbientSound::kClassId: return new CEffectAmbientSound;
    case CEffectParticle::kClassId: return new CEffectParticle;
    case CEffectPointLight::kClassId: return new CEffectPointLight;
    case CEffectLightning::kClassId: return new CEffectLightning;
    case CEffectWall::kClassId: return new CEffectWall;
    case CEffectSoundSeq::kClassId: return new CEffectSoundSeq;
    case CEffectTornado::kClassId: return new CEffectTornado;
    case CEffectArrow::kClassId: return new CEffectArrow;
    case CEffectArrowFigure::kClassId: return new CEffectArrowFigure;
    case CEffectShowVisibility::kClassId: return new CEffectShowVisibility;
    case CEffectMoshka::kClassId: return new CEffectMoshka;
    // An unknown id is not reported here; the null result is the only sign of it.
    default: return nullptr;
    }
}

// Callers get the CBaseManager side of the object, and no pointer to it is kept here.
CBaseManager* MakeModellessFigureManager() { return new CModellessFigureManager; }
