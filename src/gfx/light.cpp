/*
 * Places lights, shades colours with them in software and manages the set of lights. The placing
 * methods write the light description and then raise the changed flag. The shading methods and the
 * brightness queries read that description together with the squared range and its reciprocal, so
 * fading needs neither a square root nor a division. The manager creates lights by kind, flattens
 * the registered ones into plain views for drawing, and holds one counted source object and a list
 * of light keys.
 */
#include "gfx/light.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/errors.h"
#include "core/instance_iterator.h"

namespace {

constexpr uint32_t kDestroyClearsFlag = 0x20;
constexpr uint32_t kRegisterClearsFlag = 0x80;

// Adds g x the light's colour to the colour, clamping each channel at 1 from
// above only; alpha becomes 0.
SColorValue& AddScaled(SColorValue& result, const SColorValue& colour, const SColorValue& light, float g) {
    // Each channel of the colour is read before the same channel of the result is written, so both
    // may be the same object.
    result.r = std::min(1.0f, g * light.r + colour.r);
    result.g = std::min(1.0f, g * light.g + colour.g);
    result.b = std::min(1.0f, g * light.b + colour.b);
    result.a = 0.0f;
    return result;
}

} // namespace

// ---- CLight ----

void CLight::SetDiffuse(const SColorValue& colour) {
    // The diffuse alpha keeps its old value.
    m_desc.diffuse.r = colour.r;
    m_desc.diffuse.g = colour.g;
    m_desc.diffuse.b = colour.b;
}

CLight::CLight()
    : m_squaredRange(std::numeric_limits<float>::max()),
      // The reciprocal of the largest float: practically 0, so a light left
      // at these values never fades.
      m_inverseSquaredRange(std::bit_cast<float>(uint32_t{0x00200000})) {
    // The square of this range is about the largest float, so it agrees with the squared range and
    // reciprocal set above.
    m_desc.range = kMaxRange;
    m_desc.falloff = 1.0f;
    m_desc.attenuation0 = 1.0f;
}

void CLight::Destroy() { SetFlags(GetFlags() & ~kDestroyClearsFlag); }

int CLight::Place(const SColorValue& colour, const CVector& position) {
    m_desc.type = kLightPoint;
    SetDiffuse(colour);
    m_desc.position = position;
    // The position is held twice: GetIntensity and CollectLights read the local one, so both must
    // change together.
    LocalPosition() = position;
    MarkChanged();
    return 1;
}

int CLight::PlaceParallelPoint(const SColorValue& colour, const CVector& position) {
    Place(colour, position);
    // Must follow Place, which sets the type to kLightPoint.
    m_desc.type = kLightParallelPoint;
    return 1;
}

int CLight::PlaceDirectional(const SColorValue& colour, const CVector& direction) {
    m_desc.type = kLightDirectional;
    SetDiffuse(colour);
    m_desc.direction = direction;
    TurnTowards(direction);
    MarkChanged();
    return 1;
}

int CLight::PlaceSpot(const SColorValue& colour, const CVector& position, const CVector& direction, float, float) {
    m_desc.type = kLightSpot;
    SetDiffuse(colour);
    m_desc.position = position;
    LocalPosition() = position;
    m_desc.direction = direction;
    TurnTowards(direction);
    MarkChanged();
    return 1;
}

// The results stay in the light until the next call, so read them before lighting another
// material. Nothing is clamped: factor 0.5, material 0.8 and light 0.5 give 0.2.
void CLight::LightMaterial(const CMaterial& material, float factor) {
    const SMaterialBlock& block = material.Block();
    const SColorValue& light = m_desc.diffuse;
    m_litDiffuse = {factor * block.diffuse.r * light.r, factor * block.diffuse.g * light.g,
                    factor * block.diffuse.b * light.b, block.diffuse.a};
    m_litSpecular = {factor * block.specular.r * light.r, factor * block.specular.g * light.g,
                     factor * block.specular.b * light.b, 1.0f};
}

SColorValue& CLight::ShadeDirectional(SColorValue& result, float factor, const SColorValue& colour,
                                      const CVector& normal) const {
    // The direction points away from the light, hence the minus: direction (0, 0, -1) on normal
    // (0, 0, 1) gives 1.
    float c = -m_desc.direction.Dot(normal);
    if (c <= 0.0f) {
        // An unlit colour is copied with its alpha, while the lit path sets alpha to 0.
        result = colour;
        return result;
    }
    return AddScaled(result, colour, m_desc.diffuse, c * factor);
}

SColorValue& CLight::ShadePoint(SColorValue& result, float factor, const SColorValue& colour, const CVector& a,
                                const CVector& b, float d) const {
    // Falls from 1 at the light to 0 at the range: with range 10, a distance of 5 gives 1 - 25 x
    // 0.01 = 0.75.
    const float c = 1.0f - d * d * m_inverseSquaredRange;
    if (c < 0.0f) {
        result = colour;
        return result;
    }
    const float s = a.Dot(b);
    // Surfaces facing the light get full strength whatever the angle; behind that it fades, so s =
    // -0.25 gives 0.75.
    const float w = s > 0.0f ? 1.0f : s + 1.0f;
    return AddScaled(result, colour, m_desc.diffuse, w * c * factor);
}

SColorValue& CLight::ShadePointDirect(SColorValue& result, float factor, const SColorValue& colour,
                                      const CVector& a, const CVector& b, float d) const {
    const float c = 1.0f - d * d * m_inverseSquaredRange;
    if (c < 0.0f) {
        result = colour;
        return result;
    }
    // A negative product takes light away from the colour.
    return AddScaled(result, colour, m_desc.diffuse, c * a.Dot(b) * factor);
}

float CLight::GetBrightness() const {
    return 0.3f * m_desc.diffuse.r + 0.6f * m_desc.diffuse.g + 0.1f * m_desc.diffuse.b;
}

float CLight::GetIntensity(const CVector& point) const {
    const float brightness = GetBrightness();
    // The manager's kind decides here, not the description's type: a plain light answers the same
    // brightness everywhere, even after Place.
    if (GetKind() != kLightKindPoint) return brightness;
    const float q = (point - LocalPosition()).LengthSquared();
    if (q >= m_squaredRange) return 0.0f;
    return brightness * (1.0f - q * m_inverseSquaredRange);
}

void CLight::SetRange(float range) {
    m_desc.range = range;
    // Range 10 is kept as 100 and 0.01.
    m_squaredRange = range * range;
    // A zero range reaches nothing: every point is at or beyond it, so the
    // reciprocal is never used for fading.
    m_inverseSquaredRange = m_squaredRange > 0.0f ? 1.0f / m_squaredRange : std::numeric_limits<float>::max();
}

void CLight::SetPosition(const CVector& position) {
    LocalPosition() = position;
    m_desc.position = position;
    MarkChanged();
}

// ---- CLightManager ----

void CLightManager::CollectLights(std::vector<SLightView>& out) const {
    // The list is rebuilt on each call and holds copied values, so later changes to a light show
    // only after another call.
    out.clear();
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(const_cast<CLightManager*>(this)); object; object = walk.Next()) {
        auto* light = dynamic_cast<CLight*>(object);
        // Registered objects that are not lights are passed over.
        if (!light) continue;
        SLightView view;
        view.typeCode = light->GetKind();
        view.flags = light->GetFlags();
        view.position = light->LocalPosition();
        view.direction = light->Desc().direction;
        view.red = light->Desc().diffuse.r;
        view.green = light->Desc().diffuse.g;
        view.blue = light->Desc().diffuse.b;
        view.range = light->Desc().range;
        view.squaredRange = light->GetSquaredRange();
        view.attenuation = light->GetInverseSquaredRange();
        view.deviceLight = light;
        out.push_back(view);
    }
}

CLightManager::~CLightManager() {
    m_lightKeys.clear();
    // Gives back the reference held on the source.
    SetSource(nullptr);
}

CGameObject* CLightManager::CreateInstant(int32_t kind) {
    // Both kinds are the same class; they differ only in the kind code that GetKind later reads.
    if (kind == kLightKindPlain || kind == kLightKindPoint) return new CLight();
    TraceWarning("CLightManager::CreateInstant.\n Request for light with unknown type %d.\n", kind);
    return nullptr;
}

CGameObject* CLightManager::RegisterInstant(int32_t kind, int32_t key) {
    CGameObject* light = CBaseManager::RegisterInstant(kind, key);
    // Done after the base call, so the bit ends up clear whatever the registration did to it.
    if (light) light->SetFlags(light->GetFlags() & ~kRegisterClearsFlag);
    return light;
}

void CLightManager::SetSource(CGameObject* source) {
    // The new reference is taken before the old one is released, so setting the current source
    // again cannot destroy it.
    if (source) source->AddRef();
    CGameObject* previous = m_source;
    m_source = source;
    if (previous) previous->Release();
}

bool CLightManager::RemoveLightKey(int32_t key) {
    auto it = std::find(m_lightKeys.begin(), m_lightKeys.end(), key);
    if (it == m_lightKeys.end()) return false;
    // AddLightKey does not check for duplicates, so a key added twice must be removed twice. The
    // order of the remaining keys is kept.
    m_lightKeys.erase(it);
    return true;
}
