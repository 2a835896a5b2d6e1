#pragma once
// A creature of the world: a hero, a mercenary, a monster or an animal. The
// object holds the state that the world server and every client share (name,
// prototype, player, diplomacy masks, stances, equipment, the movement
// controller and an integer summary of the unit's parameters); behaviour
// lives in its side part (CUnitSpecific). The server changes the state and
// marks each change in one of the unit's ten aspects (4 .. 13, after the four
// of every map object); clients apply them, and saves keep the whole object.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/move_controller.h"
#include "ai/unit_path.h"
#include "rpg/spell.h"
#include "world/player_relations.h"
#include "rpg/unit_stats.h"
#include "rpg/unit_stats_summary.h"
#include "world/map_object.h"

class CItem;
class CSpell;
class CUnitSpecific;
class IUnitPlayer;
class IUnitWorld;
class CWorld;
struct CAnimationEntry;
struct CUnitModel;
struct CUnitPrototype;

class CUnit : public CMapObject, public IStatsUnit, public ISpellTargetUnit, public IRelationUnit {
public:
    static constexpr int32_t kClassId = 80;
    static constexpr int32_t kHuman = 50;
    static constexpr int32_t kMonster = 51;
    static constexpr int32_t kAnimal = 52;
    static constexpr int kAspectCount = 14;
    // Aspects of the unit.
    static constexpr int kStatsAspect = 4;
    static constexpr int kItemsAspect = 5;
    static constexpr int kModesAspect = 6;
    static constexpr int kStancesAspect = 7;
    static constexpr int kAnimationAspect = 8;
    static constexpr int kNameAspect = 9;
    static constexpr int kOrderAspect = 10;
    static constexpr int kPlayerAspect = 11;
    static constexpr int kAIBlockAspect = 12;
    static constexpr int kBehaviourAspect = 13;
    // Flags of units (the root flags word).
    static constexpr uint32_t kEnemiesChanged = 0x80000;
    static constexpr uint32_t kLooted = 0x100000;
    static constexpr uint32_t kSpeaking = 0x800000;
    static constexpr uint32_t kOwnStun = 0x1000000;
    static constexpr uint32_t kRangeLimit = 0x4000000;
    static constexpr uint32_t kFixedPosition = 0x8000000;
    static constexpr uint32_t kHelmetHidden = 0x40000000;
    // Slot groups.
    static constexpr int32_t kWeaponSlots = 4;
    static constexpr int32_t kQuickSlots = 4;
    static constexpr int32_t kSpellSlots = 8;
    static constexpr int32_t kArmourSlots = 7;
    static constexpr int32_t kItemSlotCount = kWeaponSlots + kQuickSlots + kSpellSlots + kArmourSlots;
    // Movement modes.
    enum MoveMode : int32_t { kLie = 0, kCrawl = 1, kWalk = 2, kRun = 3, kRest = 4 };
    static constexpr int32_t kAIBlockSize = 20;
    // Longest name a saved or received unit may carry.
    static constexpr int32_t kMaxNameLength = 1024;

    CUnit();
    ~CUnit() override;

    // --- Game object -------------------------------------------------------
    int Create() override;
    void Destroy() override;
    // Detaches the player, clears the side part, releases every item.
    void Clear() override;
    int Segment() override;
    const char* GetName() const override { return m_name.c_str(); }
    // The persistent form; Read refuses a broken form whole (the stream's
    // good flag is cleared and the unit keeps its state).
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CUnit"; }
    int32_t GetClassId() const override { return kClassId; }

    // --- Three-dimensional and map object ----------------------------------
    bool AcceptsAnimationEntry(const CAnimationEntry& entry) override;
    // A part of code 72 becomes the unit side part.
    void SetSpecific(CGameObject* part) override;
    void ClientStep(int32_t ticks, float fraction) override;
    int BuildFigures() override;
    int UpdateScale() override;
    void EffectsChanged() override;
    bool IsNamedObject() const override { return true; }
    void ResetScale() override { SetScale(GetBaseScale()); }
    int UpdateHitPointSummary() override;
    int ScaleEffectChanged(int flag) override;
    void SetSummaryFromPrototype(const std::string& name) override;
    void SetStats(const CUnitStats& stats) override;
    void Created() override;
    void StunChanged(int on) override;
    CVector GetTopPosition() override;
    void WriteAspects() override;
    bool ReadAspects(int delta) override;
    void ApplyAspects(int delta) override;
    void SetHeightAboveGround(float height) override;
    CVector GetPosition(float time) override;
    CVector GetDeadPosition() override;
    int GetSecondUnitFlag() override { return m_secondFlag; }
    bool IsDead() const override { return m_deadFlag != 0; }
    float GetDrawOpacity() const override;
    void OnObjectGone(CGameObject* object) override;
    void OnHook() override;
    void HitPointsChanged() override;
    float GetSpeed() override;
    float GetRadius() override { return m_radius; }
    // The unit's personal name (the map object's name stays unused).
    void SetName(const std::string& name) override;
    const std::string& GetUnitName() const { return m_name; }

    // --- Prototypes --------------------------------------------------------
    // The units database's prototype at the index of the tag word; none out
    // of range.
    const CUnitPrototype* GetPrototype() const;
    const CUnitModel* GetModelRecord() const;
    // The prototype whose name the unit's sounds use.
    void SetPrototype(const CUnitPrototype* prototype);
    void SetPrototypeByName(const std::string& name);
    const CUnitPrototype* GetSoundPrototype() const;
    // In the air: moving in the flyers' movement class (0) with a prototype
    // flight height of 0.5 or more.
    bool IsAirborne() const;
    // Spells that fill an area on the ground (walls, clouds, blasts) pass
    // under a unit in the air; the AI counts on it when it casts them near
    // friends.
    bool IsHitByArea() const { return !IsAirborne(); }
    int32_t GetSoundPrototypeIndex() const { return m_soundPrototype; }
    int32_t GetLevel();
    // The summary from the record, maximum and current hit points from the
    // hero curve (the hero screens after a raise).
    void ApplyStats(const CUnitStats& stats);

    // --- Player and diplomacy ----------------------------------------------
    void SetPlayer(IUnitPlayer* player);
    IUnitPlayer* GetPlayer() const { return m_player; }
    bool HasPlayer() const { return m_player != nullptr; }
    void SetPlayerNumber(int32_t number);
    void SetEnemyMask(int32_t mask);
    void AddEnemyBits(int32_t bits);
    void SetEnemyFilter(int32_t mask);
    int32_t GetEnemyMask() const { return m_enemyMask; }
    int32_t GetEnemyFilter() const { return m_enemyFilter; }
    bool IsEnemy(const CUnit& other) const;

    // --- Stances and motion --------------------------------------------------
    void SetMoveModes(int32_t mode, int32_t orderedMode);
    void SetStanceA(int32_t value);
    void SetStanceB(int32_t value);
    void SetAnimationStep(uint8_t codeA, uint8_t codeB, int32_t startTick, uint8_t flag);
    void SetBehaviourMode(int32_t mode);
    void SetHelmetVisible(bool visible);
    void SetDead(bool dead);
    void SetSecondFlag(bool on);
    // Starts the side part's movement order with the unit's speeds (server),
    // or with given speeds and nothing marked (client prediction).
    void StartMoveOrder();
    void StartMoveOrderWithSpeeds(float moveSpeed, float turnSpeed);

    // --- Speeds, heights, reach ----------------------------------------------
    void GetMoveSpeeds(float& move, float& turn) const;
    float GetModeSpeed() const { return GetModeSpeedFor(m_orderedMoveMode); }
    float GetModeSpeedFor(int32_t mode) const;
    float GetBaseEyeHeight() const;
    float GetEyeHeight() const;
    float GetDoubleHeight() const { return 2.0f * GetBoxMax().z; }
    float GetGroundHeightAt(float x, float y);
    void UpdateMotionValues();
    float GetRangeLimit(float value) const;
    float GetBodyReach() const;
    CVector GetHandPosition() override;
    bool IsBehind(const CMapObject& target) const;

    // --- Equipment -------------------------------------------------------
    // 0 for null, 1 when the item is already in the group, else the slot it
    // went into; -1 when the group is full.
    int32_t AddWeapon(CItem* item);
    int32_t AddQuickItem(CItem* item);
    int32_t AddSpell(CItem* item);
    void RemoveWeapon(int32_t slot);
    void RemoveQuickItem(int32_t slot);
    CItem* RemoveSpell(int32_t slot);
    // Puts armour on (durability rounding to 1 at least); answers the piece
    // it replaced, which the caller now holds. Null when refused or empty.
    CItem* EquipArmor(CItem* item);
    CItem* GetArmor(int32_t slot) const;
    // The piece taken off (the caller holds the unit's reference).
    CItem* RemoveArmor(int32_t slot);
    void AddToBackpack(CItem* item);
    // Releases the item at the index; answers the new count.
    int32_t RemoveFromBackpack(int32_t index);
    const std::vector<CItem*>& GetBackpack() const { return m_backpack; }
    // A thief's take; the caller holds the reference.
    CItem* TakeQuickItem();
    bool HasFreeQuickSlot() const;
    void RemoveAllItems();
    void DropBrokenItems() override;
    // Slots of the unit, or on a client copy those of its party record.
    CItem* GetWeapon(int32_t slot) const;
    CItem* GetQuickItem(int32_t slot) const;
    CItem* GetSpellItem(int32_t slot) const;
    CSpell* GetSpell(int32_t slot) const;
    int32_t GetCurrentWeaponKind() const;
    void GetItemIds(int32_t (&ids)[11]) const;
    void SendItemIds();
    // Every carried item: weapons, armour, quick items, spells, backpack.
    void CollectItems(std::vector<CItem*>& out) const;
    float GetCarriedWeight() const override;
    // 0 castable, 1 too little mana, 3 no spell, 4 silenced.
    int32_t CanCastFromSlot(int32_t slot) const;
    // 0 usable, 1 too little stored mana, 3 not a wand or scroll.
    int32_t CanUseQuickItem(int32_t slot) const;
    int32_t GetCurrentWeaponSlot() const override { return m_currentWeapon; }
    void SetCurrentWeaponSlot(int32_t slot) { m_currentWeapon = slot; }
    int32_t GetPreviousWeaponSlot() const { return m_previousWeapon; }
    // On the world server the previous slot holds the slot the unit is to
    // switch to when its body is next free.
    int32_t GetWantedWeaponSlot() const { return m_previousWeapon; }
    void SetWantedWeaponSlot(int32_t slot) { m_previousWeapon = slot; }

    // --- Animation ---------------------------------------------------------
    const CAnimationEntry* ChooseAnimation(uint32_t key, bool fallback);
    // The entry at an index of the animation step (the server's queue names
    // entries by their place in the database); a miss is traced.
    const CAnimationEntry* GetUnitAnimationEntry(int32_t index);
    float GetAnimationSpeed(const CAnimationEntry& entry) const;
    float GetScaleRatio();

    // --- IStatsUnit ------------------------------------------------------
    int32_t GetStatsUnitId() const override { return GetKey(); }
    float GetEffectValue(int32_t kind) const override { return CMapObject::GetEffectValue(kind); }
    bool HasUnitPlayer() const override { return HasPlayer(); }
    CItem* GetSlotItem(EUnitItemGroup group, int32_t slot) const override;
    CUnitBaseRecord* GetServerHitPointRecord() override;
    CVector GetObjectScale() const override { return GetScale(); }
    void SetObjectScale(const CVector& scale) override { SetCurrentScale(scale); }
    CVector GetMapObjectScale() const override { return GetBaseScale(); }
    void SetMapObjectScale(const CVector& scale) override { SetBaseScale(scale); }
    void MarkChanged(int32_t aspect) override { CMapObject::MarkChanged(aspect); }
    void NotifyPlayer(int32_t notice) override;

    // --- ISpellTargetUnit ------------------------------------------------
    bool IsEnemy(const ISpellTargetUnit& other) const override;
    std::string_view GetModelCode() const override;

    // --- IRelationUnit ---------------------------------------------------
    int32_t GetPlayerNumber() const override { return m_playerNumber; }
    void SetEnemies(uint32_t players, bool set) override;
    void AddEnemies(uint32_t players) override { AddEnemyBits(static_cast<int32_t>(players)); }
    void SetStateFlag(uint32_t flag) override { SetFlags(GetFlags() | flag); }
    std::vector<IRelationUnit*> GetGroupUnits() override;

    // --- Fields ----------------------------------------------------------
    CUnitSpecific* GetUnitSpecific() const { return m_specific; }
    CUnitStatsSummary& GetStatsSummary() { return m_summary; }
    const CUnitStatsSummary& GetStatsSummary() const { return m_summary; }
    int32_t GetMoveMode() const { return m_moveMode; }
    int32_t GetOrderedMoveMode() const { return m_orderedMoveMode; }
    int32_t GetStanceA() const { return m_stanceA; }
    int32_t GetStanceB() const { return m_stanceB; }
    uint8_t GetAnimationCodeA() const { return m_animationCodes[0]; }
    uint8_t GetAnimationCodeB() const { return m_animationCodes[1]; }
    uint8_t GetAnimationFlag() const { return m_animationFlag; }
    int32_t GetAnimationStart() const { return m_animationStart; }
    int32_t GetBehaviourMode() const { return m_behaviourMode; }
    int32_t GetWaterMark() const { return m_waterMark; }
    void SetWaterMark(int32_t mark) { m_waterMark = mark; }
    float GetHeightOffset() const { return m_heightOffset; }
    int32_t GetMovementClass() const { return m_movementClass; }
    float GetBodyRadius() const { return m_bodyRadius; }
    CMoveController& GetMoveController() { return m_controller; }
    std::array<float, 6>& AnimationSpeedFactors() { return m_animationSpeeds; }
    std::array<uint8_t, kAIBlockSize>& AIBlock() { return m_aiBlock; }

private:
    // The unit's aspects between ReadAspects and ApplyAspects.
    struct ReceivedUnit {
        CUnitStatsSummary summary;
        int32_t itemIds[11] = {};
        int32_t modes[3] = {};
        uint8_t stances = 0;
        uint8_t codes[2] = {};
        int32_t animationStart = 0;
        uint8_t animationFlag = 0;
        std::string name;
        CUnitPath order;
        int32_t enemies = 0;
        uint8_t playerNumber = 0;
        int32_t playerId = -1;
        std::array<uint8_t, kAIBlockSize> aiBlock{};
        int32_t behaviourMode = 0;
    };
    // The unit's own fields of a saved form, read whole before any is taken.
    struct SavedUnit;

    void ResetFields();
    void ReleaseSpecific();
    void DetachPlayer();
    IUnitWorld* GetUnitWorld() const;
    bool IsClientCopy() const;
    bool IsFloating() const;
    // The item slot arrays of the groups that AddWeapon and the others share.
    int32_t AddToGroup(CItem** slots, int32_t count, CItem* item);
    CItem* GetGroupItem(EUnitItemGroup group, int32_t slot) const;
    void ApplyStatsAspect(const CUnitStatsSummary& summary, float oldTotalRatio, int delta);
    bool ReadSavedUnit(CStream& stream, SavedUnit& saved);
    void CommitSavedUnit(SavedUnit& saved);

    std::string m_name;
    int32_t m_soundPrototype = -1;
    CUnitSpecific* m_specific = nullptr;
    int32_t m_enemyMask = 0;
    int32_t m_enemyFilter = -1;
    IUnitPlayer* m_player = nullptr;
    int32_t m_playerNumber = 0;
    uint8_t m_animationCodes[2] = {255, 255};
    uint8_t m_animationFlag = 0;
    int32_t m_animationStart = 0;
    int32_t m_stanceA = 0;
    int32_t m_stanceB = 0;
    int32_t m_moveMode = kWalk;
    int32_t m_orderedMoveMode = kWalk;
    int32_t m_currentWeapon = -1;
    int32_t m_previousWeapon = -1;
    int32_t m_deadFlag = 0;
    int32_t m_secondFlag = 0;
    CMoveController m_controller;
    float m_heightOffset = 0.0f;
    int32_t m_movementClass = 3;
    float m_radius = 0.75f;
    float m_bodyRadius = 0.5f;
    CUnitStatsSummary m_summary;
    int32_t m_behaviourMode = 1;
    int32_t m_waterMark = 0;
    CItem* m_weapons[kWeaponSlots] = {};
    CItem* m_quickItems[kQuickSlots] = {};
    CItem* m_spells[kSpellSlots] = {};
    CItem* m_armour[kArmourSlots] = {};
    std::vector<CItem*> m_backpack;
    std::array<float, 6> m_animationSpeeds{};
    std::array<uint8_t, kAIBlockSize> m_aiBlock{};
    ReceivedUnit m_received;
};

// The objects of a world as the targets of face-object orders, so that a
// unit turning toward a target follows it while it moves: a unit is where
// its own order puts it at a tick, another map object where it stands. An
// object the world no longer holds is no target (the order keeps its
// heading). The answer is valid until the next look-up.
class CWorldMoveTargets final : public IMoveWorld {
public:
    explicit CWorldMoveTargets(CWorld* world) : m_world(world) {}
    const IMoveTarget* GetObjectByKey(int32_t key) const override;

private:
    class CTarget final : public IMoveTarget {
    public:
        CVector GetPositionAt(float tick) const override;
        CVector GetAimPosition() const override;
        CMapObject* object = nullptr;
    };
    CWorld* m_world = nullptr;
    mutable CTarget m_target;
};
