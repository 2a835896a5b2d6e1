#pragma once
// Lights: a placed light carrying the device's light description, a range
// test and the colours lit against a material for the software lighting of
// figures and terrain; and the light manager that makes lights of kind 46
// (no range) and 49 (point light fading with distance).
#include <cstdint>
#include <vector>

#include "core/base_manager.h"
#include "core/world_object.h"
#include "gfx/material.h"
#include "gfx/client_services.h"

constexpr int32_t kLightClassId = 10;
constexpr int32_t kLightManagerClassId = 41;
constexpr int32_t kLightKindPlain = 46;
constexpr int32_t kLightKindPoint = 49;

// Set whenever a light is placed: its users upload it again.
constexpr uint32_t kLightChangedFlag = 0x08;

// Light types of the description.
enum : uint32_t {
    kLightPoint = 1,
    kLightSpot = 2,
    kLightDirectional = 3,
    kLightParallelPoint = 4,
};

// The device's light description.
struct SLightDesc {
    uint32_t type = 0;
    SColorValue diffuse;
    SColorValue specular;
    SColorValue ambient;
    CVector position;
    CVector direction;
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};

// A light is also what object drawing and map objects see of it (ILight).
class CLight : public ILight {
public:
    // The largest range the device allows.
    static constexpr float kMaxRange = 1.8446743e19f;

    CLight();

    int Create() override { return 1; }
    // Clears flag 0x20.
    void Destroy() override;
    const char* GetClassName() const override { return "CLight"; }
    int32_t GetClassId() const override { return kLightClassId; }

    // The kind the manager made the light as (46 or 49).
    int32_t GetKind() const { return GetTypeCode(); }

    // Point light of the colour's red, green and blue at the position.
    int Place(const SColorValue& colour, const CVector& position);
    void Place(const float (&colour)[4], const CVector& position) override {
        Place(SColorValue{colour[0], colour[1], colour[2], colour[3]}, position);
    }
    const CVector& GetPosition() const override { return LocalPosition(); }
    // Moves the light (its description too).
    void SetPosition(const CVector& position) override;
    // Directional light along the direction; the light turns towards it.
    int PlaceDirectional(const SColorValue& colour, const CVector& direction);
    // Spot light; the cone values are not kept.
    int PlaceSpot(const SColorValue& colour, const CVector& position, const CVector& direction, float inner,
                  float outer);
    int PlaceParallelPoint(const SColorValue& colour, const CVector& position);

    // Lit diffuse = factor x material diffuse x light diffuse (alpha the
    // material's); lit specular = factor x material specular x light
    // diffuse (alpha 1).
    void LightMaterial(const CMaterial& material, float factor);

    // Adds the light to a colour for a surface normal (directional form).
    SColorValue& ShadeDirectional(SColorValue& result, float factor, const SColorValue& colour,
                                  const CVector& normal) const;
    // Point form: a and b are the direction to the light and the normal, d
    // the distance. Back-facing surfaces fade to 0 as a . b reaches -1.
    SColorValue& ShadePoint(SColorValue& result, float factor, const SColorValue& colour, const CVector& a,
                            const CVector& b, float d) const;
    // As ShadePoint, scaled by a . b without the wrap of negative products.
    SColorValue& ShadePointDirect(SColorValue& result, float factor, const SColorValue& colour, const CVector& a,
                                  const CVector& b, float d) const;

    // Brightness at a point: the diffuse luminance, fading with distance for
    // a point light within its range and 0 beyond it.
    float GetIntensity(const CVector& point) const;
    float GetBrightness() const;

    // The reach of a point light: its range with its square and the square's reciprocal.
    void SetRange(float range) override;

    SLightDesc& Desc() { return m_desc; }
    const SLightDesc& Desc() const { return m_desc; }
    float GetSquaredRange() const { return m_squaredRange; }
    float GetInverseSquaredRange() const { return m_inverseSquaredRange; }
    void SetSquaredRange(float squared, float inverse) {
        m_squaredRange = squared;
        m_inverseSquaredRange = inverse;
    }
    // The light's direction in the space of the object being lit (the
    // figure drawing sets it before it lights a figure).
    CVector& ObjectDirection() { return m_objectDirection; }
    const CVector& ObjectDirection() const { return m_objectDirection; }
    const SColorValue& GetLitDiffuse() const { return m_litDiffuse; }
    const SColorValue& GetLitSpecular() const { return m_litSpecular; }
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    // Red, green and blue of the colour become the diffuse colour.
    void SetDiffuse(const SColorValue& colour);
    void MarkChanged() { SetFlags(GetFlags() | kLightChangedFlag); }

    SLightDesc m_desc;
    int32_t m_value = 0;
    float m_squaredRange;
    float m_inverseSquaredRange;
    CVector m_objectDirection;
    SColorValue m_litDiffuse;
    SColorValue m_litSpecular;
};

// The manager is also the world client's light manager as object drawing
// and map objects see it (ILightManager).
class CLightManager : public CBaseManager, public ILightManager {
public:
    CLightManager() = default;
    ~CLightManager() override;

    const char* GetClassName() const override { return "CLightManager"; }
    int32_t GetClassId() const override { return kLightManagerClassId; }
    // A new light of kind 46 or 49; any other kind is traced and answers null.
    CGameObject* CreateInstant(int32_t kind) override;
    // The base registration; the new light's flag 0x80 is cleared.
    CGameObject* RegisterInstant(int32_t kind, int32_t key) override;
    using CBaseManager::RegisterInstant;

    // A registered light of the kind, or null.
    CLight* CreateLight(int32_t kind) { return static_cast<CLight*>(RegisterInstant(kind, -1)); }

    // Every light's view: point lights (kind 49) fade over their range with
    // the inverse square of the range as attenuation factor; the others
    // shine along their direction.
    void CollectLights(std::vector<SLightView>& out) const override;
    // A point light, registered (no reference for the caller).
    ILight* CreateLight() override { return CreateLight(kLightKindPoint); }
    void AddToTable(ILight* light) override {
        if (light) AddLightKey(light->GetKey());
    }
    void RemoveFromTable(int32_t key) override { RemoveLightKey(key); }

    void SetAmbient(const SColorValue& ambient) { m_ambient = ambient; }
    // Holds the object (one reference) and releases the one held before.
    void SetSource(CGameObject* source);
    void SetAmbientAndSource(const SColorValue& ambient, CGameObject* source) {
        SetAmbient(ambient);
        SetSource(source);
    }
    const SColorValue& GetAmbient() const { return m_ambient; }
    CGameObject* GetSource() const { return m_source; }

    // The keys of the lights that light-source objects keep here.
    void AddLightKey(int32_t key) { m_lightKeys.push_back(key); }
    // Removes the first entry of the key; false when it is not listed.
    bool RemoveLightKey(int32_t key);
    const std::vector<int32_t>& GetLightKeys() const { return m_lightKeys; }

private:
    SColorValue m_ambient;
    CGameObject* m_source = nullptr;
    std::vector<int32_t> m_lightKeys;
};
