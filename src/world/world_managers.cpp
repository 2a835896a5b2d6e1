#include "world/world_managers.h"

#include "world/model_services.h"

namespace {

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
        record = CNodeRecord{};
    }
    void RebuildPartFigure(IFigure*, CFigureModel*, float, float, float) override {}
};

} // namespace

CGameObject* CEffectManager::CreateInstant(int32_t) { return nullptr; }

CBaseManager* MakeModellessFigureManager() { return new CModellessFigureManager; }
