/*
 * Reads and writes a level's mob file, a tree of chunks that each carry an id. Reading nests
 * cursors: ReadChildren calls HandleChunk for each child, and that picks a handler by id or opens
 * another cursor for the next level down. Entries read their own fields and pass ids they don't
 * know to CMobObject where they derive from it, so fields may come in any order, while the
 * environment and relations are read by position. Writing mirrors this with nested nodes, each
 * filled between BeginChunk and EndChunk. Faults are kept on the cursors and tested at the end of
 * a read.
 */
#include "units/mob_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/errors.h"
#include "core/string_helpers.h"
#include "gfx/client_services.h"
#include "platform/file.h"

namespace {

// The outer chunk's id; readers take any.
constexpr uint32_t kMobFileId = 0x0000A000;
// Sub-chunks of the environment and the relations, taken in order whatever
// their ids; the writer gives them these.
constexpr uint32_t kWindDirection = 0xABD1;
constexpr uint32_t kWindStrength = 0xABD2;
constexpr uint32_t kHour = 0xABD3;
constexpr uint32_t kEnvironmentSpareA = 0xABD4;
constexpr uint32_t kEnvironmentSpareB = 0xABD5;
constexpr uint32_t kRelationValues = 0xDDDDDDD2;
constexpr uint32_t kRelationNames = 0xDDDDDDD3;
// One 32-bit value for each ordered pair of players. ReadRelations relies on this being four times
// the number of values in the table.
constexpr int32_t kRelationBytes = 4 * CMobRelationTable::kPlayers * CMobRelationTable::kPlayers;

// Object fields.
constexpr uint32_t kId = 0xB002;
constexpr uint32_t kKind = 0xB003;
constexpr uint32_t kFirstNote = 0xB004;
constexpr uint32_t kModel = 0xB006;
constexpr uint32_t kPrimaryTexture = 0xB007;
constexpr uint32_t kSecondaryTexture = 0xB008;
constexpr uint32_t kPosition = 0xB009;
constexpr uint32_t kOrientation = 0xB00A;
constexpr uint32_t kScale = 0xB00C;
constexpr uint32_t kBodyParts = 0xB00D;
constexpr uint32_t kHitPointPrototype = 0xB00E;
constexpr uint32_t kSecondNote = 0xB00F;
constexpr uint32_t kPlayer = 0xB011;
constexpr uint32_t kTypeNumber = 0xB012;
constexpr uint32_t kNamedFlag = 0xB013;
constexpr uint32_t kShadowFlag = 0xB014;
constexpr uint32_t kName = 0xB016;
// Camp fires.
constexpr uint32_t kFireRadius = 0xBBBF0001;
constexpr uint32_t kFirePoint = 0xBBBF0002;
constexpr uint32_t kFireSound = 0xBBBF0003;
// Magic traps (the single-target flag carries an id of the lever family).
constexpr uint32_t kTargetMask = 0xBBAB0001;
constexpr uint32_t kSpellName = 0xBBAB0002;
constexpr uint32_t kAreas = 0xBBAB0003;
constexpr uint32_t kFixedTargets = 0xBBAB0004;
constexpr uint32_t kPeriod = 0xBBAB0005;
constexpr uint32_t kSingleTarget = 0xBBAC0005;
// Levers.
constexpr uint32_t kState = 0xBBAC0002;
constexpr uint32_t kStates = 0xBBAC0003;
constexpr uint32_t kCycle = 0xBBAC0004;
constexpr uint32_t kLock = 0xBBAC0006;
constexpr uint32_t kFlagA = 0xBBAC0007;
constexpr uint32_t kFlagB = 0xBBAC0008;
// Units.
constexpr uint32_t kPrototype = 0xBBBB0002;
constexpr uint32_t kStatistics = 0xBBBB0004;
constexpr uint32_t kBackpack = 0xBBBB0005;
constexpr uint32_t kQuickItems = 0xBBBB0006;
constexpr uint32_t kSpells = 0xBBBB0007;
constexpr uint32_t kWeapons = 0xBBBB0008;
constexpr uint32_t kArmour = 0xBBBB0009;
constexpr uint32_t kSwitch = 0xBBBB000A;
// Behaviour records; 0001, 0008 and 0009 are an older form of the reaction.
constexpr uint32_t kOldReactionA = 0xBBBC0001;
constexpr uint32_t kRouteFlag = 0xBBBC0002;
constexpr uint32_t kMotivation = 0xBBBC0003;
constexpr uint32_t kGuardRadius = 0xBBBC0004;
constexpr uint32_t kHome = 0xBBBC0005;
constexpr uint32_t kAlarm = 0xBBBC0006;
constexpr uint32_t kAlarmResponse = 0xBBBC0007;
constexpr uint32_t kOldReactionB = 0xBBBC0008;
constexpr uint32_t kOldReactionC = 0xBBBC0009;
constexpr uint32_t kSpareDistance = 0xBBBC000A;
constexpr uint32_t kAlarmTrigger = 0xBBBC000B;
constexpr uint32_t kCallForHelp = 0xBBBC000C;
constexpr uint32_t kActive = 0xBBBC000D;
constexpr uint32_t kReaction = 0xBBBC000E;
constexpr uint32_t kRoutePosition = 0xBBBD0001;
constexpr uint32_t kLookPosition = 0xBBBE0001;
constexpr uint32_t kLookWait = 0xBBBE0002;
constexpr uint32_t kLookTurn = 0xBBBE0003;
constexpr uint32_t kLookFlags = 0xBBBE0004;
// Lights.
constexpr uint32_t kLightRadius = 0xAA02;
constexpr uint32_t kLightFirstNote = 0xAA03;
constexpr uint32_t kLightPosition = 0xAA04;
constexpr uint32_t kLightId = 0xAA05;
constexpr uint32_t kLightEnabled = 0xAA06;
constexpr uint32_t kLightColour = 0xAA07;
constexpr uint32_t kLightSecondNote = 0xAA08;
// Sound sources.
constexpr uint32_t kSoundId = 0xCC02;
constexpr uint32_t kSoundPosition = 0xCC03;
constexpr uint32_t kSoundInner = 0xCC04;
constexpr uint32_t kSoundFirstNote = 0xCC05;
constexpr uint32_t kSoundShortestPause = 0xCC06;
constexpr uint32_t kSoundLongestPause = 0xCC07;
constexpr uint32_t kSoundSecondNote = 0xCC08;
constexpr uint32_t kSoundWaves = 0xCC0A;
constexpr uint32_t kSoundOuter = 0xCC0B;
constexpr uint32_t kSoundAmbient = 0xCC0D;
constexpr uint32_t kSoundSecondFlag = 0xCC0E;
// Particle sources.
constexpr uint32_t kParticleId = 0xDD02;
constexpr uint32_t kParticlePosition = 0xDD03;
constexpr uint32_t kParticleSecondNote = 0xDD04;
constexpr uint32_t kParticleFirstNote = 0xDD05;
constexpr uint32_t kParticleType = 0xDD06;
constexpr uint32_t kParticleSize = 0xDD07;

// A reaction not given by the record: none, until the record ends.
constexpr int32_t kReactionUnset = 4;
// The active flag's bit in a behaviour's flags word.
constexpr int32_t kActiveBit = CUnitAISetup::kFlagActivate;

// Writes the lowest byte first on every platform: 0x0000A000 becomes 00 A0 00 00. GetU32 is its
// inverse.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the bit pattern and not a rounded number, so 1.0 (0x3F800000) becomes 00 00 80 3F and
// reads back exactly.
void PutFloat(std::vector<uint8_t>& out, float v) { PutU32(out, std::bit_cast<uint32_t>(v)); }
uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float GetFloat(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

// Only the value 1 counts as set, so a stored 2 reads as 0. The light's enabled byte and the
// active flag of a behaviour take any nonzero value instead.
uint8_t ByteIsOne(CMobCursor& field) { return field.ReadByte() == 1 ? 1 : 0; }

// A nested record's children through a cursor of its own.
template <class Record, void (*Handle)(CMobCursor&, Record&)>
class CRecordCursor : public CMobCursor {
public:
    // The record is held by reference and must stay in place until ReadChildren returns. Callers
    // pass elements just added to a vector and add no more to it while the cursor runs.
    CRecordCursor(CChunkNode* parent, Record& record) : CMobCursor(parent), m_record(record) {}
    // The handler is a template argument, so each pairing of record and function is a cursor class
    // of its own, and no function pointer is stored.
    void HandleChunk() override { Handle(*this, m_record); }

private:
    Record& m_record;
};

// One look of a route point (the cursor of a waypoint's children).
void HandleLookField(CMobCursor& field, CSetupLook& look) {
    switch (field.GetId()) {
    case kLookPosition: {
        const CVector v = field.ReadVector();
        look.x = v.x;
        look.y = v.y;
        // The third component is kept so that WriteBehaviour can put the same vector back.
        look.unused = v.z;
        break;
    }
    // Only the low 16 bits survive, read as a signed number: 70000 becomes 4464 and 65535 becomes
    // -1.
    case kLookWait: look.wait = static_cast<int16_t>(field.ReadDword() & 0xFFFF); break;
    case kLookTurn: look.turn = static_cast<uint32_t>(field.ReadDword()); break;
    case kLookFlags: look.restFlags = field.ReadByte(); break;
    default: break;
    }
}
using CMobListA = CRecordCursor<CSetupLook, HandleLookField>;

// Fills one waypoint. Mind the ids: a chunk with the id kWaypoint holds a single look, while the
// waypoint itself is the kRoutePoint chunk around it. Each look chunk adds one look, in file
// order.
void HandleRoutePointField(CMobCursor& field, CSetupWaypoint& point) {
    if (field.GetId() == kRoutePosition) {
        point.position = field.ReadVector();
    } else if (field.GetId() == mobchunk::kWaypoint) {
        CMobListA looks(&field, point.looks.emplace_back());
        looks.ReadChildren();
    }
}
using CMobListB = CRecordCursor<CSetupWaypoint, HandleRoutePointField>;

// Fills one behaviour record from its fields in whatever order they come. A plain field given
// twice keeps the later value, route points add up, and an unknown id changes nothing.
// CMobUnit::ReadField prepares the flags and the reaction beforehand, and the cases below depend
// on those starting values.
void HandleBehaviourField(CMobCursor& field, CUnitAISetup& record) {
    switch (field.GetId()) {
    case kMotivation: record.kind = field.ReadDword(); break;
    case kHome: record.position = field.ReadVector(); break;
    case kRouteFlag: record.looped = field.ReadByte(); break;
    case kActive:
        // The bit is set here but not cleared by a 0. The flags were zeroed before the record was
        // read, so a missing field and a 0 both leave it inactive.
        if (field.ReadByte() != 0) record.flags |= kActiveBit;
        break;
    case kGuardRadius: record.radius = field.ReadFloat(); break;
    case kSpareDistance: record.spareFloat = field.ReadFloat(); break;
    case kAlarm: record.alarmId = field.ReadByte(); break;
    case kAlarmResponse: record.enabled = field.ReadByte(); break;
    case kCallForHelp: record.callForHelpRadius = field.ReadFloat(); break;
    case kAlarmTrigger: record.alarmMode = field.ReadByte(); break;
    case kReaction: record.reaction = field.ReadByte(); break;
    // The three old flags can only lower the reaction, so the lowest one set wins in any order.
    // Starting from 4, flag B gives 1 and a later flag A gives 0; with A first, B leaves the 0
    // alone. A kReaction field read afterwards overwrites the result, while one read before can
    // still be lowered.
    case kOldReactionA:
        if (field.ReadByte() != 0 && record.reaction > 0) record.reaction = 0;
        break;
    case kOldReactionB:
        if (field.ReadByte() != 0 && record.reaction > 1) record.reaction = 1;
        break;
    case kOldReactionC:
        if (field.ReadByte() != 0 && record.reaction > 2) record.reaction = 2;
        break;
    case mobchunk::kRoutePoint: {
        // The waypoint is added before its children are read, so a route point without any fields
        // still counts as a waypoint with default values.
        CMobListB point(&field, record.waypoints.emplace_back());
        point.ReadChildren();
        break;
    }
    default: break;
    }
}
using CMobListC = CRecordCursor<CUnitAISetup, HandleBehaviourField>;

// The fields of one entry.
class CMobFieldCursor : public CMobCursor {
public:
    CMobFieldCursor(CChunkNode* parent, CMobEntry& entry) : CMobCursor(parent), m_entry(entry) {}
    // The answer of ReadField is ignored here: a field that no class knows is passed over and
    // doesn't spoil the entry.
    void HandleChunk() override { m_entry.ReadField(*this); }

private:
    CMobEntry& m_entry;
};

// The entries of the object list.
class CMobListCursor : public CMobCursor {
public:
    CMobListCursor(CChunkNode* parent, CMobFile& file) : CMobCursor(parent), m_file(file) {}
    // Makes an entry for the chunk's id, reads its fields and hands it to the file. Chunks with an
    // id that MakeMobEntry doesn't know are passed over.
    void HandleChunk() override {
        std::unique_ptr<CMobEntry> entry = MakeMobEntry(GetId());
        if (!entry) return;
        CMobFieldCursor fields(this, *entry);
        // The entry joins the list only after its children were read with success. One that fails
        // is dropped here, while the entries before it stay in the file.
        if (fields.ReadChildren()) m_file.entries.push_back(std::move(entry));
    }

private:
    CMobFile& m_file;
};

// Sorts the top-level chunks of the file into CMobFile. They may come in any order; those with
// other ids are ignored.
class CMobTopCursor : public CMobCursor {
public:
    CMobTopCursor(CChunkNode* parent, CMobFile& file) : CMobCursor(parent), m_file(file) {}

    void HandleChunk() override {
        const uint32_t id = GetId();
        // A chunk that is no more than its header has no content to read. The relation markers are
        // tested outside this condition because the writer stores them as bare headers.
        if (GetSize() > kHeaderSize) {
            switch (id) {
            case mobchunk::kEnvironment: ReadEnvironment(); break;
            case mobchunk::kObjectList: {
                CMobListCursor list(this, m_file);
                list.ReadChildren();
                break;
            }
            case mobchunk::kScript:
                m_file.script = ReadString();
                // The form is remembered along with the text, because WriteMobFile uses it to
                // choose the chunk to write. If a file has both kinds of script, the later one
                // replaces the earlier.
                m_file.scriptForm = CMobFile::kPlainScript;
                break;
            case mobchunk::kScrambledScript: {
                const std::string block = ReadString();
                // The first four bytes are the seed. It is kept so that the script is scrambled
                // with the same seed when the file is written. A shorter block leaves the seed as
                // it was.
                if (block.size() >= 4) m_file.scriptSeed = GetU32(reinterpret_cast<const uint8_t*>(block.data()));
                m_file.script = UnscrambleText(reinterpret_cast<const uint8_t*>(block.data()), block.size());
                m_file.scriptForm = CMobFile::kScrambledScript;
                break;
            }
            case mobchunk::kRelations: ReadRelations(); break;
            default: break;
            }
        }
        if (id == mobchunk::kRelationsOn || id == mobchunk::kRelationsOff) {
            // The id itself is stored besides the flag, so that the writer can tell "off" from "no
            // marker at all", which is 0.
            m_file.relationsMarker = id;
            m_file.relationsOn = id == mobchunk::kRelationsOn;
        }
    }

private:
    // The next fixed part of a chunk; a chunk that ends before it is malformed.
    bool NextPart(CMobCursor& part, const char* what) {
        // ReadHeader fails both at the end of the parent and on a broken header. Only the first
        // case still needs a Refuse; the second has already been marked.
        if (part.ReadHeader()) return true;
        if (!IsMalformed()) Refuse(what);
        return false;
    }

    void ReadEnvironment() {
        CMobCursor part(this);
        // The values are collected in a local and stored only when all five parts were read, so a
        // chunk that breaks off leaves the file's environment untouched.
        CMobEnvironment environment;
        if (!NextPart(part, "ReadEnvironment")) return;
        // The id of each part goes unchecked; its position alone decides the meaning. The order
        // here must therefore match the order in WriteMobFile.
        environment.windDirection = part.ReadVector();
        if (!NextPart(part, "ReadEnvironment")) return;
        environment.windStrength = part.ReadFloat();
        if (!NextPart(part, "ReadEnvironment")) return;
        environment.hour = part.ReadFloat();
        if (!NextPart(part, "ReadEnvironment")) return;
        environment.spareA = part.ReadFloat();
        if (!NextPart(part, "ReadEnvironment")) return;
        environment.spareB = part.ReadFloat();
        if (!IsMalformed()) m_file.environment = environment;
    }

    void ReadRelations() {
        CMobCursor part(this);
        if (!NextPart(part, "ReadRelations")) return;
        // Numbers and names are both read into locals before the table is touched, so a fault in
        // the names doesn't leave new numbers beside old names.
        std::vector<uint8_t> bytes(kRelationBytes);
        if (!part.ReadBytes(bytes.data(), bytes.size())) return;
        std::vector<std::string> names;
        if (!NextPart(part, "ReadRelations") || !part.ReadStringArray(names)) return;
        for (size_t i = 0; i < m_file.relations.values.size(); ++i)
            m_file.relations.values[i] = static_cast<int32_t>(GetU32(bytes.data() + 4 * i));
        // The names are added after those the table already has. In a new table these are the
        // "Player-" names, so the first name from the file lands at index kPlayers. WriteMobFile
        // leaves out the same number of names at the front.
        m_file.relations.names.insert(m_file.relations.names.end(), names.begin(), names.end());
        m_file.hasRelations = true;
    }

    CMobFile& m_file;
};

// The trigger circles and fixed targets of a magic trap: a count, then the
// records, each `floats` floats.
template <class Record, int Floats>
bool ReadRecordList(CMobCursor& field, std::vector<Record>& out) {
    // Reads the list in one go and replaces what was there. On a false answer the fault is on the
    // cursor, and the list may be unchanged or partly filled, depending on where the read stopped.
    const int32_t count = field.ReadDword();
    if (field.IsMalformed()) return false;
    // The count is checked against the bytes left before any memory is taken: ten records of three
    // floats need 120. The product is made in 64 bits because 357913942 such records need
    // 4294967304 bytes, which would wrap to 8 in 32 bits and pass the test.
    if (count < 0 || int64_t(count) * 4 * Floats > field.Remaining()) {
        field.Refuse("ReadField");
        return false;
    }
    out.resize(static_cast<size_t>(count));
    for (Record& record : out) {
        float values[Floats];
        for (float& v : values) v = field.ReadFloat();
        // The choice is made at compile time, as a record of two fields could not be built from
        // three values. Any Floats other than 3 is taken as two fields.
        if constexpr (Floats == 3)
            record = Record{values[0], values[1], values[2]};
        else
            record = Record{values[0], values[1]};
    }
    return !field.IsMalformed();
}

// Writes one behaviour record with its route. The place comes from the caller, not from
// record.position, so a home read from a file is replaced by the unit's position. The fields go
// out in the current form, and a reaction that was read from the old flags is written as
// kReaction.
void WriteBehaviour(CChunkNode& parent, const CUnitAISetup& record, const CVector& home) {
    CChunkNode node(&parent);
    node.BeginChunk(mobchunk::kBehaviour);
    node.WriteByteChunk(kAlarmTrigger, static_cast<uint8_t>(record.alarmMode));
    node.WriteFloatChunk(kCallForHelp, record.callForHelpRadius);
    node.WriteByteChunk(kRouteFlag, static_cast<uint8_t>(record.looped));
    node.WriteByteChunk(kReaction, static_cast<uint8_t>(record.reaction));
    // Only the active bit has a place in the file; other bits of the flags word are not written.
    node.WriteByteChunk(kActive, (record.flags & kActiveBit) != 0 ? 1 : 0);
    node.WriteDwordChunk(kMotivation, record.kind);
    node.WriteFloatChunk(kGuardRadius, record.radius);
    node.WriteFloatChunk(kSpareDistance, record.spareFloat);
    node.WriteVectorChunk(kHome, home);
    node.WriteByteChunk(kAlarmResponse, static_cast<uint8_t>(record.enabled));
    node.WriteByteChunk(kAlarm, static_cast<uint8_t>(record.alarmId));
    // Route points and looks are nested as HandleBehaviourField and HandleRoutePointField expect
    // them. Nodes are closed from the inside out, the look before its point and the point before
    // the record.
    for (const CSetupWaypoint& point : record.waypoints) {
        CChunkNode pointNode(&node);
        pointNode.BeginChunk(mobchunk::kRoutePoint);
        pointNode.WriteVectorChunk(kRoutePosition, point.position);
        for (const CSetupLook& look : point.looks) {
            CChunkNode lookNode(&pointNode);
            lookNode.BeginChunk(mobchunk::kWaypoint);
            lookNode.WriteVectorChunk(kLookPosition, CVector(look.x, look.y, look.unused));
            lookNode.WriteDwordChunk(kLookWait, look.wait);
            lookNode.WriteDwordChunk(kLookTurn, static_cast<int32_t>(look.turn));
            lookNode.WriteByteChunk(kLookFlags, look.restFlags);
            lookNode.EndChunk();
        }
        pointNode.EndChunk();
    }
    node.EndChunk();
}

} // namespace

// ---------------------------------------------------------------- entries

bool CMobEntry::ReadField(CMobCursor&) { return false; }

// Puts the frame around every entry: the derived class supplies the chunk id and the fields, so
// WriteFields must leave each chunk that it opens closed again.
void CMobEntry::Write(CChunkNode& parent) const {
    CChunkNode node(&parent);
    node.BeginChunk(GetChunkId());
    WriteFields(node);
    node.EndChunk();
}

// Answers whether the id belongs to an object, not whether the read went well: a failed read also
// answers true and leaves its fault on the cursor. Derived entries call this for ids that are not
// their own.
bool CMobObject::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kId: id = field.ReadDword(); return true;
    case kKind: kind = field.ReadDword(); return true;
    case kFirstNote: firstNote = field.ReadString(); return true;
    case kModel: model = field.ReadString(); return true;
    case kPrimaryTexture: primaryTexture = field.ReadString(); return true;
    case kSecondaryTexture: secondaryTexture = field.ReadString(); return true;
    case kPosition: position = field.ReadVector(); return true;
    case kOrientation: orientation = field.ReadQuaternion(); return true;
    case kScale: {
        // Stored in the order y, x, z.
        uint8_t bytes[12];
        // The floats 2, 1, 3 in the file give a scale of x 1, y 2, z 3. WriteObjectFields stores
        // them in the same swapped order, so both places must change together.
        if (field.ReadBytes(bytes, sizeof bytes)) scale = CVector(GetFloat(bytes + 4), GetFloat(bytes), GetFloat(bytes + 8));
        return true;
    }
    case kBodyParts: {
        std::vector<std::string> names;
        // The names are added to those already read, so two chunks of body parts add up, and a
        // chunk that fails to read adds none.
        if (field.ReadStringArray(names)) bodyParts.insert(bodyParts.end(), names.begin(), names.end());
        return true;
    }
    case kHitPointPrototype: hitPointPrototype = field.ReadString(); return true;
    case kSecondNote: secondNote = field.ReadString(); return true;
    case kPlayer: playerNumber = field.ReadByte(); return true;
    case kTypeNumber: typeNumber = field.ReadDword(); return true;
    case kNamedFlag: namedFlag = ByteIsOne(field); return true;
    case kShadowFlag: shadowFlag = ByteIsOne(field); return true;
    case kName: name = field.ReadString(); return true;
    default: return false;
    }
}

// Writes the fields shared by all object kinds; derived entries call it after their own. The order
// differs from the cases in ReadField, which does no harm because fields are found by id.
void CMobObject::WriteObjectFields(CChunkNode& node) const {
    node.WriteStringArrayChunk(kBodyParts, bodyParts);
    node.WriteByteChunk(kPlayer, playerNumber);
    node.WriteDwordChunk(kId, id);
    node.WriteDwordChunk(kKind, kind);
    node.WriteStringChunk(kFirstNote, firstNote);
    node.WriteStringChunk(kModel, model);
    node.WriteStringChunk(kHitPointPrototype, hitPointPrototype);
    node.WriteStringChunk(kPrimaryTexture, primaryTexture);
    node.WriteStringChunk(kSecondaryTexture, secondaryTexture);
    node.WriteStringChunk(kSecondNote, secondNote);
    node.WriteVectorChunk(kPosition, position);
    node.WriteQuaternionChunk(kOrientation, orientation);
    node.WriteByteChunk(kNamedFlag, namedFlag);
    node.WriteByteChunk(kShadowFlag, shadowFlag);
    node.WriteDwordChunk(kTypeNumber, typeNumber);
    node.WriteStringChunk(kName, name);
    std::vector<uint8_t> bytes;
    PutFloat(bytes, scale.y);
    PutFloat(bytes, scale.x);
    PutFloat(bytes, scale.z);
    node.WriteBytesChunk(kScale, bytes.data(), bytes.size());
}

bool CMobTrap::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kFireRadius: fireRadius = field.ReadFloat(); return true;
    case kFirePoint: firePoint = field.ReadVector(); return true;
    case kFireSound: fireSound = field.ReadString(); return true;
    // The own ids are tried first, so an id added here must differ from the object's ids or it
    // would hide that field from the base.
    default: return CMobObject::ReadField(field);
    }
}

void CMobTrap::WriteFields(CChunkNode& node) const {
    node.WriteVectorChunk(kFirePoint, firePoint);
    node.WriteFloatChunk(kFireRadius, fireRadius);
    node.WriteStringChunk(kFireSound, fireSound);
    WriteObjectFields(node);
}

bool CMobMagicTrap::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kTargetMask: block.targetMask = field.ReadDword(); return true;
    case kSpellName: block.spellName = field.ReadString(); return true;
    // The result of the list read is dropped on purpose: true means the id was known, and a bad
    // list is already marked on the cursor.
    case kAreas: ReadRecordList<CTrapArea, 3>(field, block.areas); return true;
    case kFixedTargets: ReadRecordList<CTrapPoint, 2>(field, block.fixedTargets); return true;
    case kPeriod: block.period = field.ReadDword(); return true;
    case kSingleTarget: block.singleTarget = ByteIsOne(field); return true;
    default: return CMobObject::ReadField(field);
    }
}

void CMobMagicTrap::WriteFields(CChunkNode& node) const {
    node.WriteDwordChunk(kTargetMask, block.targetMask);
    node.WriteStringChunk(kSpellName, block.spellName);
    node.WriteDwordChunk(kPeriod, block.period);
    node.WriteByteChunk(kSingleTarget, block.singleTarget);
    std::vector<uint8_t> bytes;
    // The count goes before the records, as ReadRecordList expects. Two areas take 4 + 2 * 12 = 28
    // bytes, and an empty list is still written as a count of 0.
    PutU32(bytes, static_cast<uint32_t>(block.areas.size()));
    for (const CTrapArea& area : block.areas) {
        PutFloat(bytes, area.x);
        PutFloat(bytes, area.y);
        PutFloat(bytes, area.radius);
    }
    node.WriteBytesChunk(kAreas, bytes.data(), bytes.size());
    // The buffer is used again for the second list and must be emptied first, or the areas would
    // be written in front of the target count.
    bytes.clear();
    PutU32(bytes, static_cast<uint32_t>(block.fixedTargets.size()));
    for (const CTrapPoint& point : block.fixedTargets) {
        PutFloat(bytes, point.x);
        PutFloat(bytes, point.y);
    }
    node.WriteBytesChunk(kFixedTargets, bytes.data(), bytes.size());
    WriteObjectFields(node);
}

bool CMobLever::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kLock: {
        uint8_t bytes[12];
        // The lock is three 32-bit values in the order mask, key, level. It changes only if all
        // twelve bytes could be read.
        if (field.ReadBytes(bytes, sizeof bytes)) {
            block.lock.mask = static_cast<int32_t>(GetU32(bytes));
            block.lock.keyId = static_cast<int32_t>(GetU32(bytes + 4));
            block.lock.level = static_cast<int32_t>(GetU32(bytes + 8));
        }
        return true;
    }
    case kState: block.state = field.ReadByte(); return true;
    case kStates: block.states = field.ReadByte(); return true;
    case kCycle: block.cycle = ByteIsOne(field); return true;
    case kFlagA: block.flagA = ByteIsOne(field); return true;
    case kFlagB: block.flagB = ByteIsOne(field); return true;
    default: return CMobObject::ReadField(field);
    }
}

void CMobLever::WriteFields(CChunkNode& node) const {
    std::vector<uint8_t> bytes;
    PutU32(bytes, static_cast<uint32_t>(block.lock.mask));
    PutU32(bytes, static_cast<uint32_t>(block.lock.keyId));
    PutU32(bytes, static_cast<uint32_t>(block.lock.level));
    node.WriteBytesChunk(kLock, bytes.data(), bytes.size());
    // State and number of states have one byte each in the file, so a value above 255 loses its
    // upper bits: 256 would be written as 0.
    node.WriteByteChunk(kState, static_cast<uint8_t>(block.state));
    node.WriteByteChunk(kStates, static_cast<uint8_t>(block.states));
    node.WriteByteChunk(kCycle, block.cycle);
    node.WriteByteChunk(kFlagA, block.flagA);
    node.WriteByteChunk(kFlagB, block.flagB);
    WriteObjectFields(node);
}

CMobUnit::CMobUnit() : CMobObject(kMobEntryUnit) {
    // A unit answers alarm 0 with its first record.
    behaviours[0].enabled = 1;
}

bool CMobUnit::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kPrototype: prototypeName = field.ReadString(); return true;
    // The statistics are copied as one raw block whose size is fixed by the snapshot. Nothing in
    // them is interpreted here, and WriteFields puts out the same bytes.
    case kStatistics: field.ReadBytes(snapshot.raw.data(), snapshot.raw.size()); return true;
    case kBackpack: field.ReadStringArray(snapshot.backpack); return true;
    case kQuickItems: field.ReadStringArray(snapshot.quickItems); return true;
    case kSpells: field.ReadStringArray(snapshot.spells); return true;
    case kWeapons: field.ReadStringArray(snapshot.weapons); return true;
    case kArmour: field.ReadStringArray(snapshot.armour); return true;
    case kSwitch: snapshot.switchByte = field.ReadByte(); return true;
    case mobchunk::kBehaviour: {
        // A unit has five records; a further one is skipped.
        if (behaviourCount >= kBehaviours) return false;
        // The slot is used up before its fields are read, so records fill the array in file order
        // and an empty one still takes its place.
        CUnitAISetup& record = behaviours[static_cast<size_t>(behaviourCount++)];
        record.flags = 0;
        // The old reaction flags work by lowering, so they need a start above all their values. If
        // the 4 is still there after the children, no field gave a reaction and it becomes 0.
        // Other fields that the record leaves out keep the values of the entry, such as the
        // enabled byte that the constructor sets in the first record.
        record.reaction = kReactionUnset;
        CMobListC cursor(&field, record);
        cursor.ReadChildren();
        if (record.reaction == kReactionUnset) record.reaction = 0;
        return true;
    }
    default: return CMobObject::ReadField(field);
    }
}

// Writes every behaviour slot and not just the behaviourCount that were read. A unit read with two
// records is therefore written with five, the last three holding their default values.
void CMobUnit::WriteFields(CChunkNode& node) const {
    node.WriteByteChunk(kSwitch, snapshot.switchByte);
    node.WriteStringChunk(kPrototype, prototypeName);
    node.WriteStringArrayChunk(kArmour, snapshot.armour);
    node.WriteStringArrayChunk(kWeapons, snapshot.weapons);
    node.WriteStringArrayChunk(kSpells, snapshot.spells);
    node.WriteStringArrayChunk(kQuickItems, snapshot.quickItems);
    node.WriteStringArrayChunk(kBackpack, snapshot.backpack);
    node.WriteBytesChunk(kStatistics, snapshot.raw.data(), snapshot.raw.size());
    WriteObjectFields(node);
    // Every record guards or stands at the unit's own place.
    for (const CUnitAISetup& record : behaviours) WriteBehaviour(node, record, position);
}

bool CMobLightSource::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kLightId: id = field.ReadDword(); return true;
    // Any nonzero byte is stored as 1, so a light with the value 2 is on and is written back as 1.
    case kLightEnabled: enabledByte = field.ReadByte() != 0 ? 1 : 0; return true;
    case kLightPosition: position = field.ReadVector(); return true;
    case kLightColour: colour = field.ReadVector(); return true;
    case kLightRadius: radius = field.ReadFloat(); return true;
    case kLightFirstNote: firstNote = field.ReadString(); return true;
    case kLightSecondNote: secondNote = field.ReadString(); return true;
    // A light isn't an object and has no base fields to try, so an unknown id ends here. The sound
    // and particle sources do the same.
    default: return false;
    }
}

void CMobLightSource::WriteFields(CChunkNode& node) const {
    node.WriteDwordChunk(kLightId, id);
    node.WriteByteChunk(kLightEnabled, enabledByte);
    node.WriteVectorChunk(kLightPosition, position);
    node.WriteVectorChunk(kLightColour, colour);
    node.WriteFloatChunk(kLightRadius, radius);
    node.WriteStringChunk(kLightFirstNote, firstNote);
    node.WriteStringChunk(kLightSecondNote, secondNote);
}

// Reads the fields of a sound source. The list of waves is read straight into the member, while
// both flags go through ByteIsOne and are set by the value 1 alone.
bool CMobSoundSource::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kSoundWaves: field.ReadStringArray(waves); return true;
    case kSoundId: id = field.ReadDword(); return true;
    case kSoundPosition: position = field.ReadVector(); return true;
    case kSoundInner: innerDistance = field.ReadDword(); return true;
    case kSoundOuter: outerDistance = field.ReadDword(); return true;
    case kSoundFirstNote: firstNote = field.ReadString(); return true;
    case kSoundSecondNote: secondNote = field.ReadString(); return true;
    case kSoundShortestPause: shortestPause = field.ReadDword(); return true;
    case kSoundLongestPause: longestPause = field.ReadDword(); return true;
    case kSoundAmbient: ambient = ByteIsOne(field); return true;
    case kSoundSecondFlag: secondFlag = ByteIsOne(field); return true;
    default: return false;
    }
}

void CMobSoundSource::WriteFields(CChunkNode& node) const {
    node.WriteStringArrayChunk(kSoundWaves, waves);
    node.WriteDwordChunk(kSoundId, id);
    node.WriteVectorChunk(kSoundPosition, position);
    node.WriteDwordChunk(kSoundInner, innerDistance);
    node.WriteDwordChunk(kSoundOuter, outerDistance);
    node.WriteStringChunk(kSoundFirstNote, firstNote);
    node.WriteStringChunk(kSoundSecondNote, secondNote);
    node.WriteDwordChunk(kSoundShortestPause, shortestPause);
    node.WriteDwordChunk(kSoundLongestPause, longestPause);
    node.WriteByteChunk(kSoundAmbient, ambient);
    node.WriteByteChunk(kSoundSecondFlag, secondFlag);
}

bool CMobParticleSource::ReadField(CMobCursor& field) {
    switch (field.GetId()) {
    case kParticleId: id = field.ReadDword(); return true;
    case kParticlePosition: position = field.ReadVector(); return true;
    case kParticleFirstNote: firstNote = field.ReadString(); return true;
    case kParticleSecondNote: secondNote = field.ReadString(); return true;
    case kParticleType:
        // The type is stored before it is checked. The check is skipped when the read itself
        // failed, as the cursor then already carries a fault and the value means nothing.
        particleType = field.ReadDword();
        // A source must name an effect of the particle table.
        if (!field.IsMalformed() && !IsParticleType(particleType)) field.Refuse("ReadField");
        return true;
    case kParticleSize: particleSize = field.ReadFloat(); return true;
    default: return false;
    }
}

void CMobParticleSource::WriteFields(CChunkNode& node) const {
    node.WriteDwordChunk(kParticleId, id);
    node.WriteVectorChunk(kParticlePosition, position);
    node.WriteStringChunk(kParticleFirstNote, firstNote);
    node.WriteStringChunk(kParticleSecondNote, secondNote);
    node.WriteDwordChunk(kParticleType, particleType);
    node.WriteFloatChunk(kParticleSize, particleSize);
}

// Ties each chunk id to its entry class and answers null for other ids. A new kind of entry needs
// a case here, and its GetChunkId must give the same id, or a written entry would come back as
// another type or be passed over.
std::unique_ptr<CMobEntry> MakeMobEntry(uint32_t chunkId) {
    switch (chunkId) {
    case mobchunk::kObject: return std::make_unique<CMobObject>();
    case mobchunk::kLight: return std::make_unique<CMobLightSource>();
    case mobchunk::kSound: return std::make_unique<CMobSoundSource>();
    case mobchunk::kParticles: return std::make_unique<CMobParticleSource>();
    case mobchunk::kUnit: return std::make_unique<CMobUnit>();
    case mobchunk::kTrap: return std::make_unique<CMobTrap>();
    case mobchunk::kMagicTrap: return std::make_unique<CMobMagicTrap>();
    case mobchunk::kLever: return std::make_unique<CMobLever>();
    default: return nullptr;
    }
}

CMobRelationTable::CMobRelationTable() {
    // Every pair starts at 1 and the diagonal, a player with itself, at 0. For three players the
    // rows would be 0 1 1, 1 0 1 and 1 1 0.
    values.fill(1);
    for (int i = 0; i < kPlayers; ++i) {
        values[static_cast<size_t>(kPlayers * i + i)] = 0;
        names.push_back("Player-" + std::to_string(i));
    }
}

// ---------------------------------------------------------------- files

bool ReadMobFile(CChunkRoot& root, CMobFile& out) {
    CMobCursor outer(&root);
    // An empty file has no outer header and is refused here. The id of the header isn't compared
    // with anything.
    if (!outer.ReadHeader()) {
        if (!outer.IsMalformed()) outer.Refuse("ReadMobFile");
        return false;
    }
    CMobTopCursor top(&outer, out);
    // The chunks go straight into the caller's file as they are read, so after a false answer it
    // can hold the parts that came before the fault.
    return top.ReadChildren() && !top.IsMalformed();
}

bool ReadMobFile(const std::filesystem::path& path, CMobFile& out) {
    CChunkRoot root(path, platform::File::kRead);
    if (!root.IsOpen()) {
        TraceWarning("ReadMobFile.\n Unable to read file \"%s\".\n", path.string().c_str());
        return false;
    }
    return ReadMobFile(root, out);
}

bool WriteMobFile(const std::filesystem::path& path, const CMobFile& file) {
    // Opening with kTruncate discards the old content at once, so a write that fails later doesn't
    // leave the previous file behind.
    CChunkRoot root(path, platform::File::kRead | platform::File::kWrite | platform::File::kCreate |
                              platform::File::kTruncate);
    if (!root.IsOpen()) return false;
    CChunkNode outer(&root);
    outer.BeginChunk(kMobFileId);
    // The environment is written only when the file has one. Its five parts must keep this order,
    // since ReadEnvironment goes by position and ignores the ids.
    if (file.environment) {
        const CMobEnvironment& environment = *file.environment;
        CChunkNode node(&outer);
        node.BeginChunk(mobchunk::kEnvironment);
        node.WriteVectorChunk(kWindDirection, environment.windDirection);
        node.WriteFloatChunk(kWindStrength, environment.windStrength);
        node.WriteFloatChunk(kHour, environment.hour);
        node.WriteFloatChunk(kEnvironmentSpareA, environment.spareA);
        node.WriteFloatChunk(kEnvironmentSpareB, environment.spareB);
        node.EndChunk();
    }
    if (file.hasRelations) {
        CChunkNode node(&outer);
        node.BeginChunk(mobchunk::kRelations);
        std::vector<uint8_t> bytes;
        for (int32_t value : file.relations.values) PutU32(bytes, static_cast<uint32_t>(value));
        node.WriteBytesChunk(kRelationValues, bytes.data(), bytes.size());
        // The table's own names come first; the file carries the rest.
        const auto& names = file.relations.names;
        // A table with fewer names than players would put the start of the range past its end; the
        // smaller number makes the range empty instead.
        const size_t own = std::min<size_t>(names.size(), CMobRelationTable::kPlayers);
        node.WriteStringArrayChunk(kRelationNames, std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(own), names.end()));
        node.EndChunk();
    }
    // The marker is a header without content, and it is left out when none was read or set.
    if (file.relationsMarker != 0) outer.WriteHeader(file.relationsMarker, 0);
    {
        // The object list is written even when it has no entries. The node has a scope of its own
        // and is closed before the script chunk begins.
        CChunkNode list(&outer);
        list.BeginChunk(mobchunk::kObjectList);
        for (const auto& entry : file.entries) entry->Write(list);
        list.EndChunk();
    }
    if (file.scriptForm == CMobFile::kPlainScript) outer.WriteStringChunk(mobchunk::kScript, file.script);
    if (file.scriptForm == CMobFile::kScrambledScript) {
        // The stored seed is used again, so the scrambled block is made from the same seed as the
        // one that was read. With any form other than these two, no script chunk is written.
        const std::vector<uint8_t> block = ScrambleText(file.script, file.scriptSeed);
        outer.WriteBytesChunk(mobchunk::kScrambledScript, block.data(), block.size());
    }
    outer.EndChunk();
    platform::File* written = root.GetFile();
    // The single writes above are not checked one by one. A write that fell short shows up here
    // instead, when the flush fails or the size of the file differs from the bytes that the outer
    // chunk has counted.
    return written->Flush() && written->Size() == outer.GetConsumed();
}
