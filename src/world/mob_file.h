#pragma once
// Zone object files (".mob"): everything placed in a zone apart from its
// terrain. The file is a nested chunk file: an outer chunk holding the zone's
// environment (wind, hour), the relations between the 32 players, the zone
// script and the object list, whose entry chunks (map objects, units with
// their statistics and AI behaviours, traps, magic traps, levers, lights,
// sound and particle sources) hold one field chunk per value.
//
// The reader fills entry records; a field a kind does not know, and an
// unknown entry or top-level chunk, is skipped by its size. A malformed file
// (a size or count the bytes cannot hold, a value chunk shorter than its
// value, an environment or relations chunk missing a part) is refused whole.
// The writer puts every entry's fields in one fixed order, the order of a
// well-formed file, so reading such a file and writing it back gives the
// same bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/unit_ai_setup.h"
#include "core/chunk_node.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "units/unit_snapshot.h"
#include "world/lever_object.h"
#include "world/trap_objects.h"

class CGameObject;
class CMapObject;
class CWorld;
class IZoneEditTarget;

// The chunk ids of the file's top level.
namespace mobchunk {
constexpr uint32_t kEnvironment = 0x0000ABD0;
constexpr uint32_t kObjectList = 0x0000B000;
constexpr uint32_t kScript = 0xACCEECCA;
constexpr uint32_t kScrambledScript = 0xACCEECCB;
constexpr uint32_t kRelations = 0xDDDDDDD1;
constexpr uint32_t kRelationsOn = 0x0000C000;
constexpr uint32_t kRelationsOff = 0x0000D000;
// Entry chunks of the object list.
constexpr uint32_t kObject = 0x0000B001;
constexpr uint32_t kLight = 0x0000AA01;
constexpr uint32_t kSound = 0x0000CC01;
constexpr uint32_t kParticles = 0x0000DD01;
constexpr uint32_t kUnit = 0xBBBB0000;
constexpr uint32_t kTrap = 0xBBBF0000;
constexpr uint32_t kMagicTrap = 0xBBAB0000;
constexpr uint32_t kLever = 0xBBAC0000;
// Nested records of a unit entry.
constexpr uint32_t kBehaviour = 0xBBBC0000;
constexpr uint32_t kRoutePoint = 0xBBBD0000;
constexpr uint32_t kWaypoint = 0xBBBE0000;
} // namespace mobchunk

// What the world server makes of an entry.
enum EMobCategory : int32_t {
    kMobEntryBase = 0,
    kMobEntryObject = 1,
    kMobEntryLight = 2,
    kMobEntrySound = 3,
    kMobEntryParticles = 4,
    kMobEntryUnit = 5,
    kMobEntryTrap = 6,
    kMobEntryMagicTrap = 7,
    kMobEntryLever = 8,
    kMobEntryServer = 9,
};

// A cursor on one chunk of a zone object file, through which entries read
// their fields and refuse what does not fit.
class CMobCursor : public CChunkNode {
public:
    using CChunkNode::CChunkNode;
    // Marks the file malformed.
    void Refuse(const char* what) { SetMalformed(what); }
    // Bytes of the current chunk not read yet.
    int64_t Remaining() const { return int64_t(GetSize()) - GetConsumed(); }
};

class CMobEntry {
public:
    explicit CMobEntry(int32_t category) : category(category) {}
    virtual ~CMobEntry() = default;

    // One field chunk (the cursor's current chunk): stores the value of an id
    // the kind knows and answers true; false leaves the chunk to be skipped.
    virtual bool ReadField(CMobCursor& field);
    // The entry chunk with the kind's fields in the canonical order.
    void Write(CChunkNode& parent) const;
    virtual uint32_t GetChunkId() const = 0;
    virtual void WriteFields(CChunkNode& node) const = 0;
    // What an editor shows as the entry's type.
    virtual std::string GetTypeName() const { return "error"; }

    // Editing an entry set that was read from a file (mob_edit.cpp). The
    // made object is the world server's object the entry made, while the
    // server still holds it under the entry's id.
    // The client world's copy of the made object (effect sources: the
    // client's object of key -id - 3001); none.
    virtual CGameObject* FindClientObject(CWorld& client) const;
    // Moves the entry and applies it.
    virtual void MoveBy(IZoneEditTarget& world, const CVector& delta);
    // The made object leaves the world server and is made again.
    virtual void Recreate(IZoneEditTarget& world);
    // The made object takes the entry's position, orientation and scale and
    // the world refreshes it; without one the entry's object is made as the
    // zone loader makes it.
    virtual void Apply(IZoneEditTarget& world);
    // The made object's placement goes to the clients again.
    virtual void Touch(IZoneEditTarget& world);
    // Takes every field of an entry of the same kind (the made object stays
    // this entry's own); false for an entry of another kind.
    virtual bool CopyFrom(const CMobEntry& other) = 0;
    // The made map object; none when the world server no longer holds it.
    CMapObject* GetMadeObject(IZoneEditTarget& world);

    const int32_t category;
    // The key of the world object to make; -1 lets the world choose.
    int32_t id = -1;
    // The map object made from the entry (not counted); none until made and
    // for effects.
    CMapObject* created = nullptr;
    CVector position;
    CQuaternion orientation;
    std::string firstNote = "none";
    std::string secondNote = "none";
    int32_t spare = -1;

protected:
    // Copies the fields, never the category or the made object.
    CMobEntry& operator=(const CMobEntry& other);
};

// Takes the fields of `from` when it is an entry of the same kind as `to`.
template <class Entry>
bool CopyMobEntry(Entry& to, const CMobEntry& from) {
    const auto* same = dynamic_cast<const Entry*>(&from);
    if (!same || same->GetChunkId() != to.GetChunkId()) return false;
    to = *same;
    return true;
}

// The fields every object-like entry carries.
class CMobObject : public CMobEntry {
public:
    explicit CMobObject(int32_t category = kMobEntryObject) : CMobEntry(category) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kObject; }
    void WriteFields(CChunkNode& node) const override { WriteObjectFields(node); }
    std::string GetTypeName() const override { return std::to_string(typeNumber); }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }
    void WriteObjectFields(CChunkNode& node) const;

    std::string name;
    int32_t kind = 0;
    std::string model = "none";
    std::string hitPointPrototype = "none";
    int32_t typeNumber = -1;
    CVector scale{0.5f, 0.5f, 0.5f};
    uint8_t namedFlag = 0;
    uint8_t shadowFlag = 1;
    uint8_t playerNumber = 0;
    std::string primaryTexture = "none";
    std::string secondaryTexture = "none";
    std::vector<std::string> bodyParts;
};

// A camp fire: its object burns at the fire point.
class CMobTrap : public CMobObject {
public:
    CMobTrap() : CMobObject(kMobEntryTrap) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kTrap; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }
    void WriteFields(CChunkNode& node) const override;

    float fireRadius = 0.7f;
    CVector firePoint;
    std::string fireSound = "nature\\fire\\small.wav";
};

class CMobMagicTrap : public CMobObject {
public:
    CMobMagicTrap() : CMobObject(kMobEntryMagicTrap) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kMagicTrap; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }
    void WriteFields(CChunkNode& node) const override;
    std::string GetTypeName() const override { return "MagicTrap"; }

    CMagicTrapBlock block;
};

class CMobLever : public CMobObject {
public:
    CMobLever() : CMobObject(kMobEntryLever) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kLever; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }
    void WriteFields(CChunkNode& node) const override;

    CLeverBlock block;
};

class CMobUnit : public CMobObject {
public:
    static constexpr int kBehaviours = 5;

    CMobUnit();
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kUnit; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }
    void WriteFields(CChunkNode& node) const override;

    // Records read from the file; the others keep their defaults.
    int32_t behaviourCount = 0;
    // The behaviours of alarms 0 .. 4; the first is the unit's normal one.
    std::array<CUnitAISetup, kBehaviours> behaviours;
    std::string prototypeName = "none";
    CUnitSnapshot snapshot;
};

// Lights and sound and particle sources, which the world server makes as
// effects rather than map objects.
class CMobEffectSource : public CMobEntry {
public:
    // Made effects are hidden while their source is disabled.
    static constexpr uint32_t kDisabledEffect = 0x40;

    using CMobEntry::CMobEntry;
    CMobEffectSource(const CMobEffectSource&) = delete;
    ~CMobEffectSource() override;

    CGameObject* FindClientObject(CWorld& client) const override;
    // The height first rises to the ground at the new place.
    void MoveBy(IZoneEditTarget& world, const CVector& delta) override;
    void Recreate(IZoneEditTarget& world) override { Apply(world); }
    // The made effect takes the entry's position; without one the effect is
    // made as the zone loader makes it.
    void Apply(IZoneEditTarget& world) override;
    void Touch(IZoneEditTarget& world) override { Apply(world); }
    // Stores the flag and shows (enabled) or hides (disabled) the made effect.
    void SetEnabled(IZoneEditTarget& world, bool on);
    // The effect the entry made (one reference); none once the world server
    // no longer holds it.
    CGameObject* GetMadeEffect(IZoneEditTarget& world);
    // The world server made the entry's effect.
    void SetMadeEffect(CGameObject* effect);

    int32_t enabled = 1;

protected:
    // Copies the fields and leaves the made effect; the copy is enabled.
    CMobEffectSource& operator=(const CMobEffectSource& other);

private:
    CGameObject* m_effect = nullptr;
};

class CMobLightSource : public CMobEffectSource {
public:
    CMobLightSource() : CMobEffectSource(kMobEntryLight) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kLight; }
    void WriteFields(CChunkNode& node) const override;
    std::string GetTypeName() const override { return "Light"; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }

    CVector colour{1.0f, 1.0f, 1.0f};
    uint8_t enabledByte = 1;
    float radius = 10.0f;
};

class CMobSoundSource : public CMobEffectSource {
public:
    CMobSoundSource() : CMobEffectSource(kMobEntrySound) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kSound; }
    void WriteFields(CChunkNode& node) const override;
    std::string GetTypeName() const override { return "Sound"; }
    // A copied sound is neither ambient nor flagged.
    bool CopyFrom(const CMobEntry& other) override;

    std::vector<std::string> waves;
    // Full volume within the inner distance, silent beyond the outer one.
    int32_t innerDistance = 10;
    int32_t outerDistance = 15;
    int32_t constant = 1;
    // Pauses of an ambient sound between plays, in milliseconds.
    int32_t shortestPause = 1500;
    int32_t longestPause = 3000;
    int32_t spareA = 0;
    int32_t spareB = 0;
    uint8_t ambient = 0;
    uint8_t secondFlag = 0;
};

class CMobParticleSource : public CMobEffectSource {
public:
    CMobParticleSource() : CMobEffectSource(kMobEntryParticles) {}
    bool ReadField(CMobCursor& field) override;
    uint32_t GetChunkId() const override { return mobchunk::kParticles; }
    void WriteFields(CChunkNode& node) const override;
    std::string GetTypeName() const override { return "Particle source"; }
    bool CopyFrom(const CMobEntry& other) override { return CopyMobEntry(*this, other); }

    int32_t particleType = 0;
    // The effect is scaled by this size over its type's own size.
    float particleSize = 1.0f;
};

// The record of an entry chunk id; none for an id that is no entry.
std::unique_ptr<CMobEntry> MakeMobEntry(uint32_t chunkId);

// How each of 32 players regards each other: 0 ally, 1 neutral, 2 enemy.
struct CMobRelationTable {
    static constexpr int kPlayers = 32;
    // Everybody neutral, every player its own ally; names "Player-0" ...
    CMobRelationTable();
    int32_t Get(int i, int j) const { return values[static_cast<size_t>(kPlayers * i + j)]; }

    std::array<int32_t, kPlayers * kPlayers> values{};
    std::vector<std::string> names;
};

struct CMobEnvironment {
    CVector windDirection;
    float windStrength = 0.0f;
    float hour = 0.0f;
    // Two values the file carries and nothing reads.
    float spareA = 0.0f;
    float spareB = 0.0f;
};

// The whole content of one zone object file.
struct CMobFile {
    enum ScriptForm { kNoScript, kPlainScript, kScrambledScript };

    std::optional<CMobEnvironment> environment;
    bool hasRelations = false;
    // The defaults, or the file's values and the defaults' names followed by
    // the file's.
    CMobRelationTable relations;
    // The last relations marker (0: none) and what it leaves: on unless the
    // last marker was the off marker.
    uint32_t relationsMarker = 0;
    bool relationsOn = true;
    // Every entry in file order.
    std::vector<std::unique_ptr<CMobEntry>> entries;
    // The later script chunk wins. A scrambled script keeps the seed it was
    // scrambled with, so that writing it back gives the same bytes.
    std::string script;
    ScriptForm scriptForm = kNoScript;
    uint32_t scriptSeed = 0;
};

// Reads a whole file from an open chunk root. False, with the reason traced,
// when the file is malformed; `out` then holds whatever was read before.
bool ReadMobFile(CChunkRoot& root, CMobFile& out);
bool ReadMobFile(const std::filesystem::path& path, CMobFile& out);
// Writes the file: environment, relations, the marker, the object list and
// the script, as far as the content has them. False when the file cannot be
// written.
bool WriteMobFile(const std::filesystem::path& path, const CMobFile& file);
