#pragma once
// The client's map-object side part (part code 71, class id 58): it shows the
// owner's active effects as particles and owner flags, plays their start, end
// and warning sounds, keeps an optional light on the object (also the quest
// light) and shows flying hit-point numbers.
#include <cstdint>
#include <vector>

#include "world/map_object_specific.h"

class CWorld;
class ILight;
class IParticle;

class CMapObjectClientSpecific : public CMapObjectSpecific {
public:
    static constexpr int32_t kClassId = 58;
    // Particle scale factor per effect level.
    static constexpr float kLevelScale = 0.0625f;
    // Particle steps run at once for effects that are already running when
    // first shown.
    static constexpr int kWarmUpSteps = 30;
    // Steps before an effect of a hero ends from which its warning sounds.
    static constexpr int32_t kWarningSteps = 30;
    static constexpr int32_t kStenchPause = 16;

    ~CMapObjectClientSpecific() override;
    int Create() override;
    void Destroy() override;
    // Counts the effects down, plays warnings and the stench, keeps the
    // feeble-mind sound and the light with the owner. Answers 1.
    int Segment() override;
    const char* GetClassName() const override { return "CMapObjectClientSpecific"; }
    int32_t GetClassId() const override { return kClassId; }

    void UpdateEffects(bool full) override;
    void ShowHitPoints(float amount, int32_t kind) override;
    bool IsDead() const override;
    bool IsDestroyed() const override;
    // 1: the quest light on (made when missing); 2: the quest light gone;
    // 0: nothing.
    void SetQuestLight(int32_t state) override;

    void UpdateEffectVisuals(bool full);
    void UpdateEffectSounds(bool full);
    void SetLight(const float (&colour)[4], float radius, bool optional);
    void LightOn();
    void LightOff();

    struct Visual {
        int32_t kind = 0;
        int32_t level = 0;
        IParticle* particle = nullptr;  // counted
        bool matched = false;
    };
    struct Sound {
        int32_t kind = 0;
        int32_t word = -1;
        int32_t handle = -1;
        int32_t counter = 0;
        bool matched = false;
    };
    const std::vector<Visual>& GetVisuals() const { return m_visuals; }
    const std::vector<Sound>& GetSounds() const { return m_sounds; }
    ILight* GetLight() const { return m_light; }

private:
    CWorld* GetOwnerWorld() const;
    bool IsOwnerDead() const;
    // A particle of the type carried by the owner at the level's scale
    // factor (negated when asked); kept ones are counted.
    IParticle* MakeParticle(int32_t type, float scaleFactor, bool keep, bool warm);
    void DropVisual(size_t index);
    void ClearVisuals();
    void ClearSounds();
    void ReleaseLight();
    void SwitchLightOff();
    void PlayAtOwner(const char* name, float nearest, float farthest, int32_t* handle = nullptr);

    int32_t m_words[2] = {0, 0};
    std::vector<Visual> m_visuals;
    std::vector<Sound> m_sounds;
    ILight* m_light = nullptr;
    int32_t m_warningSound = -1;
};

// Installs the makers of the world's client parts (map-object part, code 71;
// torch part, code 75) in the client side-part factory; the world client
// calls it once.
void RegisterWorldClientParts();
