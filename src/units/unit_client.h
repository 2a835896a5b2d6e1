#pragma once
// The client side part of a unit (part code 72, class id 61): what it wears
// (armour and weapon slots, the figure parts and composite skins that follow
// from them), its wounds overlay and talking mouth, fade-in and highlight
// flash, the received movement order, and its per-segment behaviour:
// animation kept in step with the server, the sounds, footprints and camera
// shakes of animation events, hits shown, and spoken acknowledgements played
// one at a time (unit_client_behaviour.cpp).
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ai/unit_path.h"
#include "core/errors.h"
#include "units/unit_specific.h"

class CObject3DClientSpecific;
class IParticle;
class CTexture;
class CWorld;
struct CAnimationEntry;
struct CUnitModel;
struct CUnitPrototype;

// A spoken acknowledgement: its phrase name and the sample it plays.
struct SAcknowledgement {
    std::string name;
    std::string sample;
};

// Composes a unit's skins from layer pictures: the texture manager's layer
// composition, replaceable in tests. Answers 1 when a texture was composed.
// `name` comes in as the target's name and goes out as the name of the
// texture that holds the composition: the first unit of a prototype writes
// it under the prototype's shared name, which later units find.
class CTextureManager;

class ISkinComposer {
public:
    virtual ~ISkinComposer() = default;
    virtual int Compose(const std::string& target, const std::vector<std::string>& layers, std::string& name,
                        const std::string& shared, int32_t size, uint32_t format) = 0;
};

class CUnitClientSpecific : public CUnitSpecific {
public:
    static constexpr int32_t kArmourSlots = 7;
    static constexpr int32_t kWeaponSlots = 4;
    static constexpr uint32_t kSkinFormat = 21841;    // 1-5-5-5
    static constexpr uint32_t kWoundsFormat = 17476;  // 4-4-4-4
    static constexpr int32_t kBowType = 5;
    static constexpr const char* kArrowPart = "rh3.arrow00";

    // What the unit's look needs beyond the databases: the prototype's hair
    // style (-1 none), face number and print intensity. The body skin's
    // number comes from the unit prototype.
    struct SLook {
        int32_t hairStyle = -1;
        int32_t faceNumber = 0;
        float printIntensity = 1.0f;
    };

    // One queued acknowledgement.
    struct SAckEntry {
        const SAcknowledgement* record = nullptr;
        int32_t event = 0;
        int32_t countdown = 3;
        int32_t sound = -1;
        bool speaking = false;
    };

    CUnitClientSpecific() = default;
    ~CUnitClientSpecific() override;

    int Create() override;
    void Destroy() override;
    int Segment() override;
    const char* GetClassName() const override { return "CUnitClientSpecific"; }
    int32_t GetClassId() const override { return kClientClassId; }

    int ApplyOpacity() override;
    void SyncAnimation(float time) override;
    CUnitPath* GetMoveOrder() override { return &m_order; }
    void SetHeroLight(bool on) override;
    int32_t GetLevel() override;
    void SelectWeapon(int32_t slot) override;
    void EquipArmour(int32_t itemId) override;
    void UnequipArmour(int32_t armourSlot) override;
    int RefreshItems() override;
    int UpdateSecondarySkin() override;
    int UpdateWounds() override;
    void SetArmor(const int32_t* ids, int32_t count) override;
    void SetWeapons(const int32_t* ids, int32_t count) override;
    bool AddWeaponId(int32_t id) override;
    bool RemoveWeaponId(int32_t id) override;
    bool HasArmourInSlots3To6() override;
    bool HasArmourInSlots0To2() override;
    void ClientStep(int32_t ticks, float fraction) override;
    void UpdateMotion() override;
    void StartFadeIn() override;
    void ShowHit(int32_t part, float amount, int32_t flags) override;
    void ShowFlash(float loss) override;
    void ShowBloodPool() override;
    void GetCombatValues(CCombatValues& out) override;
    void QueueAcknowledgement(int32_t acknowledgement, int32_t event) override;
    void StopAcknowledgements() override;

    // Equipment answers.
    bool Equip(int32_t itemId);
    bool Unequip(int32_t armourSlot);
    // The layer records (kind, item id, type) of the primary or secondary skin.
    struct SLayerRecord {
        int32_t kind;
        int32_t id;
        int32_t type;
    };
    void BuildSkinLayers(bool primary, std::vector<SLayerRecord>& out) const;
    // The target name and layer names of a skin; 1 when a skin was composed.
    int BuildSkin(bool primary, std::string& name);
    static bool LayerMatchesType(int32_t itemId, int32_t tag, int32_t layerType);
    // The wound level (0 .. 3) of each body part; whether any is above 0.
    bool ComputeWoundLevels(int32_t (&levels)[6]) const;
    // Composes "mo%dw"; 1 when a texture was composed.
    int BuildWoundsTexture();
    void HideWeapon(bool hide);
    void HideArrow(bool hide);
    void UpdateArrow();
    bool GetWeaponBasePosition(CVector& out) const;
    // The part names of a unit the world client prepares: the armour
    // variants of the worn pieces, then the bare parts of the three sets.
    static void CollectArmorPartNames(const std::vector<int32_t>& armourIds, int32_t hairStyle,
                                      std::vector<std::string>& armourParts, std::vector<std::string>& bareParts);

    // Carried effects: the first is let go alone, the other two are
    // replaced together (counted).
    void ReleaseEffect();
    void SetEffects(IParticle* first, IParticle* second);

    // Behaviour.
    int32_t ClientStepAt(float time);
    void UpdateMotionAt(float time, float step);
    void PlayAnimationEvents();
    void PlayIdleAnimation(bool replace);
    bool GetStepSound(int32_t ground, std::string& name) const;
    bool GetAnimationSound(const CAnimationEntry& entry, float from, float to, std::string& name, int32_t miss) const;
    void StartFlash(int32_t segments);
    void QueueAcknowledgement(const SAcknowledgement* record, int32_t event);
    bool PlayAcknowledgement(SAckEntry& entry);

    // Mouth.
    bool LoadMouthTexture();
    void ReleaseMouthTexture();
    void OpenMouth(bool force);
    void CloseMouth(bool force);
    void SetTalking(bool talking) { m_talking = talking; }

    SLook& Look() { return m_look; }
    const int32_t* GetArmourSlots() const { return m_armour; }
    const int32_t* GetWeaponSlots() const { return m_weapons; }
    float GetOpacity() const override { return m_opacity; }
    float GetAnimationRate() const { return m_animationRate; }
    int32_t GetFlashCountdown() const { return m_flashCountdown; }
    bool IsWeaponHidden() const { return m_weaponHidden != 0; }
    bool IsArrowHidden() const { return m_arrowHidden != 0; }
    float GetLastStepTime() const { return m_lastStepTime; }
    void SetLastStepTime(float time) { m_lastStepTime = time; }
    float GetLastAnimationTime() const { return m_lastAnimationTime; }
    const std::list<SAckEntry>& GetAcknowledgements() const { return m_acks; }
    int32_t GetExclusiveVoice() const { return m_exclusiveVoice; }
    int32_t GetIdleSound() const { return m_idleSound; }
    int32_t GetFootprintId() const { return m_footprint; }

    // The object side part of the owner (null when it has none).
    CObject3DClientSpecific* GetObjectPart() const;

    // Composer of skins; null restores the texture manager's.
    static ISkinComposer* SetSkinComposer(ISkinComposer* composer);
    // The layer pictures of a human's body skin (primary: the model's skin,
    // armour slots 3 to 6, then slots 1 and 2 by their layer order) or weapon
    // skin (slot 0's armour, then the weapon in hand); `armour` holds the
    // seven slots' item ids.
    static std::vector<std::string> SkinLayerNames(bool primary, const std::string& prefix, int32_t skinNumber,
                                                   const int32_t* armour, int32_t weapon);
    // Composes a skin through the installed composer, else the texture
    // manager given (none: nothing); 1 when a texture was composed, whose
    // name `result` receives when given.
    static int ComposeSkin(CTextureManager* manager, const std::string& target, const std::vector<std::string>& layers,
                           const std::string& shared, int32_t size, std::string* result = nullptr);
    // The world server of this process, whose copy of a speaking unit is
    // marked; none in a client joined to a server elsewhere.
    static CWorld* SetServerWorld(CWorld* world);
    // The acknowledgement records by number (none until the audio subsystem
    // loads them).
    static const std::vector<SAcknowledgement>* SetAcknowledgements(const std::vector<SAcknowledgement>* table);

private:
    CWorld* GetOwnerWorld() const;
    const CUnitPrototype* Prototype() const;
    const CUnitModel* Model() const;
    bool IsHuman() const;
    int32_t CurrentWeapon() const;
    void CollectWeaponParts(int32_t itemId, std::vector<std::string>& names) const;
    std::string PartCodeName(const std::string& code) const;
    void ApplyArmourParts(int32_t armourType, int32_t modelNumber, bool equip);
    int RefreshSkin(bool primary);
    void MarkSpeaking(bool on) const;
    void SetMaterialsOpacity(float opacity);
    int32_t PlaySound3D(const std::string& name, int32_t priority) const;
    void CopySkinRegion(CTexture* skin, int32_t x, int32_t y, CTexture* source, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);
    void DropFinishedAcknowledgements();
    void CopyMouthFrame(bool open);

    IParticle* m_effects[3] = {};
    float m_lastAnimationTime = 0.0f;
    const CAnimationEntry* m_lastAnimationEntry = nullptr;
    float m_lastStepTime = 0.0f;
    CUnitPath m_order;
    uint8_t m_weaponHidden = 0;
    uint8_t m_arrowHidden = 0;
    float m_opacity = 1.0f;
    float m_animationRate = 1.0f;
    int32_t m_flashCountdown = 0;
    int32_t m_footprint = -1;
    int32_t m_footprintCountdown = -1;
    int32_t m_idleSound = -1;
    int32_t m_secondSound = -1;
    int32_t m_exclusiveVoice = -1;
    const SAcknowledgement* m_lastAck = nullptr;
    uint32_t m_lastAckTime = 0;
    std::list<SAckEntry> m_acks;
    int32_t m_armour[kArmourSlots] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t m_weapons[kWeaponSlots] = {-1, -1, -1, -1};
    CTexture* m_mouth = nullptr;
    bool m_talking = false;
    int32_t m_mouthCountdown = 0;
    int32_t m_mouthOpen = 0;
    int32_t m_stepIndex = 0;
    SLook m_look;
};

// Registers the client part of code 72 in the client part factory.
void RegisterUnitClientPart();

// The part names a human's whole figure is made of, in order: head, body,
// hips, the hair "hr.NN" (left out for hair -1), then arms and legs in three
// pieces each.
std::vector<std::string> HumanPartNames(int32_t hair);
// The hair a human wears when its prototype names none.
constexpr int32_t kDefaultHumanHair = 1;

// A name made from a format (sound, part and texture names of the part).
std::string FormatName(const char* format, ...) DM_PRINTF_FORMAT(1, 2);
// The table installed with CUnitClientSpecific::SetAcknowledgements.
const std::vector<SAcknowledgement>* GetAcknowledgementTable();
