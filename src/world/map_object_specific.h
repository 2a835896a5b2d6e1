#pragma once
// The side part of every map object (part code 71). In the world server it is
// a CMapObjectServer: it owns the hit-point record, counts spell effects down,
// takes damage and keeps the texture and body-part names that clients build
// the object's look from. In the world client it is a CMapObjectClientSpecific
// (map_object_client.h): it turns the effects into particles and sounds,
// keeps a light on the object and shows flying hit-point numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "rpg/unit_base_record.h"
#include "world/map_object_map_view.h"

class CMapObject;
struct CHitInfo;

class CMapObjectSpecific : public CGameObject {
public:
    static constexpr int32_t kPartCode = 71;

    int Create() override {
        m_owner = nullptr;
        return 1;
    }
    void Destroy() override { m_owner = nullptr; }
    int Segment() override { return 0; }

    CMapObject* GetPartOwner() const { return m_owner; }
    void SetPartOwner(CMapObject* owner) { m_owner = owner; }

    // The owner read aspect 3: full for an appearance record, else a frame.
    virtual void UpdateEffects(bool full) { (void)full; }
    virtual void Refresh() {}
    virtual int Query(int32_t a, int32_t b) {
        (void)a;
        (void)b;
        return 0;
    }
    virtual void ShowHitPoints(float amount, int32_t kind) {
        (void)amount;
        (void)kind;
    }
    // Hit points below 1.
    virtual bool IsDead() const = 0;
    // Hit points below -5 x the maximum.
    virtual bool IsDestroyed() const = 0;
    virtual void SetQuestLight(int32_t state) { (void)state; }

    // The persistent form in two steps, so that an owner that reads its own
    // fields after the part's can refuse the whole record: ReadPending reads
    // into a pending copy (false: the form is broken), CommitPending applies
    // it. Parts without a persistent form read nothing.
    virtual bool ReadPending(CStream& stream) {
        (void)stream;
        return true;
    }
    virtual void CommitPending() {}

protected:
    CMapObject* m_owner = nullptr;
};

class CMapObjectServer : public CMapObjectSpecific {
public:
    static constexpr int32_t kClassId = 57;
    // Longest texture or body-part name a saved form may carry.
    static constexpr int32_t kMaxNameLength = 1024;

    ~CMapObjectServer() override;
    int Create() override;
    void Destroy() override;
    // Counts the owner's effects down and removes those that ran out.
    int Segment() override;
    // Raw hit-point record, primary and secondary texture, body-part count and
    // names. Read clears the stream's good flag on a broken form and leaves
    // the part as it was.
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool ReadPending(CStream& stream) override;
    void CommitPending() override;
    const char* GetClassName() const override { return "CMapObjectServer"; }
    int32_t GetClassId() const override { return kClassId; }

    bool IsDead() const override;
    bool IsDestroyed() const override;

    // Copies the record and marks the owner's aspect 0.
    void SetHitPointRecord(const CUnitBaseRecord& record);
    // The hit lowers the hit points; a dead object loses its effects and gets
    // the dead flag. Answers 1.
    virtual int TakeDamage(const CHitInfo& hit);

    CUnitBaseRecord& GetHitPointRecord() { return m_record; }
    const CUnitBaseRecord& GetHitPointRecord() const { return m_record; }
    const std::string& GetPrimaryTexture() const { return m_primaryTexture; }
    const std::string& GetSecondaryTexture() const { return m_secondaryTexture; }
    void SetTextures(const std::string& primary, const std::string& secondary) {
        m_primaryTexture = primary;
        m_secondaryTexture = secondary;
    }
    std::vector<std::string>& BodyPartNames() { return m_bodyPartNames; }
    // The owner as the AI map sees it (objects that are not units); the
    // world server places it on the map's object grid.
    CMapObjectMapView& GetMapView() {
        m_view.Bind(m_owner, &m_bodyPartNames);
        return m_view;
    }

private:
    struct SavedForm {
        CUnitBaseRecord record;
        std::string primary;
        std::string secondary;
        std::vector<std::string> names;
    };

    CUnitBaseRecord m_record;
    std::string m_primaryTexture;
    std::string m_secondaryTexture;
    std::vector<std::string> m_bodyPartNames;
    CMapObjectMapView m_view;
    SavedForm m_pending;
};
