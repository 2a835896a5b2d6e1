#pragma once
// The unit side part (part code 72): the one interface through which a unit
// reaches its behaviour, so that CUnit calls the same operation on the world
// server's part (CUnitServer: orders, combat, AI) and on a client's part
// (CUnitClientSpecific: looks, sounds, motion). Operations that only one side
// gives meaning to do nothing here.
#include <cstdint>

#include "core/game_object.h"
#include "core/vector.h"

class CMapObject;
class CStream;
class CUnit;
class CUnitPath;
class CUnitStats;
struct CCombatValues;
struct CHitInfo;

class CUnitSpecific : public CGameObject {
public:
    static constexpr int32_t kPartCode = 72;
    // Class ids of the two sides.
    static constexpr int32_t kClientClassId = 61;
    static constexpr int32_t kServerClassId = 62;

    int Create() override {
        m_unitOwner = nullptr;
        return 1;
    }
    void Destroy() override { m_unitOwner = nullptr; }

    CUnit* GetUnitOwner() const { return m_unitOwner; }
    void SetUnitOwner(CUnit* owner) { m_unitOwner = owner; }

    // Figures were built: the client gives them its opacity.
    virtual int ApplyOpacity() { return 1; }
    // The opacity the unit is drawn with (the client's fade-in).
    virtual float GetOpacity() const { return 1.0f; }
    // The animation step changed; time is the world's current tick.
    virtual void SyncAnimation(float time) { (void)time; }
    // The unit's current movement order (the received one on a client).
    virtual CUnitPath* GetMoveOrder() = 0;
    // The unit got (on) or lost its player.
    virtual void SetHeroLight(bool on) { (void)on; }
    virtual int Recompute(int full) {
        (void)full;
        return 0;
    }
    virtual int TakeHit(const CHitInfo& hit, CUnit* attacker, CMapObject* source) {
        (void)hit;
        (void)attacker;
        (void)source;
        return 0;
    }
    virtual int Heal(float amount) {
        (void)amount;
        return 0;
    }
    virtual void UpdateEquipment() {}
    virtual void ComputeMoveClasses() {}
    virtual int32_t GetLevel() = 0;
    virtual void SelectWeapon(int32_t slot) = 0;
    // An armour piece (by item id) went on; one of an armour kind came off.
    virtual void EquipArmour(int32_t itemId) = 0;
    virtual void UnequipArmour(int32_t armourKind) = 0;
    virtual void RefreshArmour() {}
    virtual int RefreshItems() { return 0; }
    virtual int UpdateSecondarySkin() { return 0; }
    virtual int UpdateWounds() { return 0; }
    // The ids of what the unit wears: 7 armour ids, 4 weapon ids.
    virtual void SetArmor(const int32_t* ids, int32_t count) {
        (void)ids;
        (void)count;
    }
    virtual void SetWeapons(const int32_t* ids, int32_t count) {
        (void)ids;
        (void)count;
    }
    virtual bool AddWeaponId(int32_t id) {
        (void)id;
        return false;
    }
    virtual bool RemoveWeaponId(int32_t id) {
        (void)id;
        return false;
    }
    virtual bool HasArmourInSlots3To6() = 0;
    virtual bool HasArmourInSlots0To2() = 0;
    virtual void ForgetEnemies() {}
    virtual int32_t GetTameStage() { return 0; }
    virtual void ClientStep(int32_t ticks, float fraction) {
        (void)ticks;
        (void)fraction;
    }
    // A new movement order arrived.
    virtual void UpdateMotion() {}
    virtual void ForgetObject(CGameObject* object) { (void)object; }
    virtual void StartFadeIn() {}
    virtual void RefitBody() {}
    virtual void ComputeSenseFactors() {}
    // A body part lost `amount` of its ratio; flags are the summary's hit flags.
    virtual void ShowHit(int32_t part, float amount, int32_t flags) {
        (void)part;
        (void)amount;
        (void)flags;
    }
    virtual void ShowFlash(float loss) { (void)loss; }
    virtual void ShowBloodPool() {}
    virtual void UpdateSilence() {}
    virtual void GetCombatValues(CCombatValues& out) = 0;
    virtual void QueueAcknowledgement(int32_t acknowledgement, int32_t event) {
        (void)acknowledgement;
        (void)event;
    }
    virtual void StopAcknowledgements() {}
    virtual void RefreshSenses() {}

    // The part's persistent form inside the unit's, in two steps so that the
    // unit can refuse the whole record: ReadPending reads into a pending copy
    // (false: broken), CommitPending applies it. Write is the part's Write.
    virtual bool ReadPending(CStream& stream) {
        (void)stream;
        return true;
    }
    virtual void CommitPending() {}
    // Called once the whole unit record is applied: what the unit recomputed
    // from it (its summary, its equipment) must not count as a change the
    // saved part did not have.
    virtual void EndRead() {}

    // What only the server part answers: it takes a parameter record (true)
    // and passes notices to the unit's player.
    virtual bool TakeStats(const CUnitStats& stats) {
        (void)stats;
        return false;
    }
    virtual void NotifyPlayer(int32_t notice) { (void)notice; }
    // The unit's parameter record, which only the server part keeps.
    virtual const CUnitStats* GetStats() const { return nullptr; }
    // Where missiles and spells leave a unit that is not human, relative to
    // the unit before its turn; false when the part knows none.
    virtual bool GetHandOffset(CVector& out) {
        (void)out;
        return false;
    }

protected:
    CUnit* m_unitOwner = nullptr;
};
