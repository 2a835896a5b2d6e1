#include "app/figure_turntable.h"

#include <cmath>
#include <map>

#include "app/game_settings.h"
#include "core/game_object.h"
#include "models/figure_model.h"
#include "platform/d3d/d3d_types.h"
#include "platform/render_lock.h"

namespace {

// Where the row stands in the view (z is the depth, y grows down the screen):
// models are 16 units away, their feet in the lower fifth of the screen, 3.6
// units apart.
constexpr float kDepth = 16.0f;
constexpr float kFloor = 3.5f;
constexpr float kSpacing = 3.6f;
constexpr float kFactor = 0.5f;
constexpr uint32_t kAmbient = 0xFF303030u;

// A tint per model, so the row reads apart.
const SColorValue kTints[] = {
    {0.55f, 0.45f, 0.3f, 1.0f}, {0.45f, 0.3f, 0.15f, 1.0f}, {0.35f, 0.4f, 0.5f, 1.0f}, {0.2f, 0.5f, 0.2f, 1.0f}};

// A placement with the translation in elements 3, 7 and 11.
CMatrix Translation(const CVector& at) {
    CMatrix m = CMatrix::Identity();
    m.m[0][3] = at.x;
    m.m[1][3] = at.y;
    m.m[2][3] = at.z;
    return m;
}

// Model space (z up, facing -y) into the view (y down the screen, looking
// along +z): the model's front faces the camera; a turn of `angle` about its
// up axis first.
CMatrix Stand(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    CMatrix m;
    m.m[0][0] = c;
    m.m[0][1] = -s;
    m.m[1][2] = -1.0f;
    m.m[2][0] = s;
    m.m[2][1] = c;
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

// The object that holds a model's figure instance, as a 3D object does.
struct CFigureTurntable::Model final : CGameObject, IFigureInstanceHolder {
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CTurntableModel"; }
    int32_t GetClassId() const override { return 0; }
    CFigureInstance* GetFigureInstance() const override { return instance; }

    ~Model() override {
        parts.clear();
        if (instance) instance->Release();
    }

    CFigureInstance* instance = nullptr;
    std::vector<std::unique_ptr<Part>> parts;
    CVector position;
    CMaterial material;
};

// One mesh of a model, hung at its node's rest position.
struct CFigureTurntable::Part {
    Part() { drawing.Create(); }
    ~Part() { figure.SetSpecific(nullptr); }
    CFigureClientSpecific drawing;
    CFigure figure;
    CVector offset;
};

const std::vector<std::string>& CFigureTurntable::ModelNames() {
    static const std::vector<std::string> names = {"hero", "chest", "lever", "tree"};
    return names;
}

CFigureTurntable::CFigureTurntable(CVisualizatorRenderer& renderer) : m_renderer(renderer) { m_material.Create(); }

CFigureTurntable::~CFigureTurntable() { Shutdown(); }

int32_t CFigureTurntable::GetFigureCount() const {
    int32_t count = 0;
    for (const auto& model : m_models) count += static_cast<int32_t>(model->parts.size());
    return count;
}

void CFigureTurntable::Shutdown() {
    m_models.clear();
    if (m_library) m_library->Release();
    m_library = nullptr;
    if (m_managerCreated) m_manager.Destroy();
    m_managerCreated = false;
    m_device = nullptr;
}

void CFigureTurntable::SetUp(CD3DDevice* device) {
    Shutdown();
    m_device = device;
    if (!device) return;
    std::string resources = g_GameSettings.resourcesPath;
    if (!resources.empty() && resources.back() != '\\' && resources.back() != '/') resources += '\\';
    m_library = new CFigureLibrary(device, resources);
    m_library->AddRef();
    m_manager.SetResourcesPath(resources);
    m_managerCreated = m_manager.Create() == 1;
    SFigureDrawContext& context = FigureDrawContext();
    context.objectsLightingCoeff = g_GameSettings.objectsLightingCoeff;
    context.floraSpecialLight = g_GameSettings.floraSpecialLight != 0;
    const std::vector<std::string>& names = ModelNames();
    for (size_t i = 0; i < names.size(); ++i) LoadModel(names[i], i, names.size());
}

void CFigureTurntable::LoadModel(const std::string& name, size_t slot, size_t slots) {
    if (!m_managerCreated) return;
    // A model without a skeleton (no link list) is not shown; asking the
    // library for it would be fatal.
    CFigureModel* archives = m_manager.GetModel(name);
    std::vector<SNamePair> links;
    if (m_manager.LoadSkeletonLinks(archives, name, links) != 1 || links.empty()) return;

    auto model = std::make_unique<Model>();
    model->instance = m_library->GetLinkedInstance(name, kFactor, kFactor, kFactor, false);
    if (!model->instance) return;
    model->instance->AddRef();
    model->position = CVector((static_cast<float>(slot) - 0.5f * static_cast<float>(slots - 1)) * kSpacing, kFloor,
                              kDepth);
    model->material.Create();
    model->material.Block().diffuse = kTints[slot % (sizeof kTints / sizeof kTints[0])];
    model->material.Block().emissive = {0.05f, 0.05f, 0.05f, 1.0f};

    // Rest positions: each node's bone offset added to its parent's.
    std::map<std::string, CVector> rest;
    for (const SNamePair& link : links) {
        CVector bone;
        m_manager.LoadBone(archives, name, link.name, kFactor, kFactor, kFactor, bone);
        auto parent = rest.find(link.parent);
        const CVector base = parent == rest.end() ? CVector() : parent->second;
        rest[link.name] = base + bone;
        if (!model->instance->HasMesh(link.name)) continue;
        const SMeshHeader& header = model->instance->GetMeshHeader(link.name);
        auto part = std::make_unique<Part>();
        part->figure.SetName(link.name);
        part->figure.SetTextureMode(header.textureMode);
        part->figure.SetMeshValue(header.meshValue);
        part->figure.Bounds() = header.bounds;
        part->figure.SetOwner(model.get());
        part->figure.SetSpecific(&part->drawing);
        part->offset = rest[link.name];
        model->parts.push_back(std::move(part));
    }
    m_models.push_back(std::move(model));
}

void CFigureTurntable::Draw() {
    CD3DVisualizator* renderer = m_renderer.GetVisualizator();
    CD3DDevice* device = m_renderer.GetDevice();
    if (device != m_device) SetUp(device);
    if (!renderer || !device || m_models.empty()) return;
    FigureDrawContext().renderer = renderer;
    // A dim ambient, as a zone's lighting would set it.
    renderer->SetAmbientColor(kAmbient);

    namespace d3d = platform::d3d;
    {
        platform::RenderLockGuard lock;
        d3d::Device* d = device->GetD3DDevice();
        d->SetRenderState(d3d::RS_ZENABLE, 1);
        d->SetRenderState(d3d::RS_ZWRITEENABLE, 1);
        d->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
        d->SetRenderState(d3d::RS_ALPHABLENDENABLE, 0);
        d->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_GOURAUD);
        d->SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_SELECTARG1);
        d->SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_DIFFUSE);
        d->SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1);
        d->SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
    }
    renderer->SetTexture(0, nullptr);

    CTransformLibrary& stacks = *renderer->GetTransformLibrary();
    const float angle = static_cast<float>(m_frame) * kTurnPerFrame;
    for (const auto& model : m_models) {
        CMatrix standing;
        CMatrix::Multiply(standing, Translation(model->position), Stand(angle));
        for (const auto& part : model->parts) {
            CMatrix placement;
            CMatrix::Multiply(placement, standing, Translation(part->offset));
            for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.PushMultiplied(placement, stack);
            // The model turns, so its lighting is redone every frame.
            part->figure.SetFlags(part->figure.GetFlags() & ~CFigure::kColorsValid);
            renderer->DrawFigure(&part->drawing, nullptr, &model->material, 255, nullptr, nullptr, nullptr);
            for (int32_t stack : {kClipStack, kScreenStack, kWorldStack}) stacks.Pop(stack);
        }
    }
    ++m_frame;
}
