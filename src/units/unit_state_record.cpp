/*
 * Collects the distinct looks of units into a catalogue and moves that catalogue through a byte
 * stream. Each Build call adds one unit to two tables, one keyed by type and packed scale, the
 * other by type alone. Write flattens both into two counted lists, and Read turns such lists into
 * plain arrays, not back into a catalogue. WriteShort and ReadShort handle the part both record
 * kinds share, so their field order must stay in step.
 */
#include "units/unit_state_record.h"

#include "core/stream.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "units/unit.h"
#include "world/map_object_specific.h"
#include "world/scale_quantizer.h"

namespace {

// Longest body-part name a record read from a stream may carry.
constexpr int32_t kMaxNameLength = 1024;
// Bytes a record takes at least: type, two counts, weapon in hand, unit id.
constexpr int32_t kShortRecordBytes = 2 + 4 + 4 + 1 + 4;
// And a full record: scale and the body-part count besides.
constexpr int32_t kFullRecordBytes = kShortRecordBytes + 12 + 4;

// The item's id when both halves lie inside their tables, else -1.
int32_t ItemIdWithin(const CItem* item, size_t prototypes) {
    // The high 16 bits select the prototype and the low 16 the material: 0x00030002 is prototype 3
    // with material 2. An index equal to its table's size is already outside.
    if (!item) return -1;
    const uint32_t id = item->GetItemCode();
    if ((id >> 16) >= prototypes || (id & 0xFFFF) >= GetItemDatabase().Materials().GetCount()) return -1;
    return static_cast<int32_t>(id);
}

// Weapon in hand and body parts are not compared, so units that differ only in these count as one
// look. Units that are not human have empty lists, so two of the same type always match.
bool SameEquipment(const CUnitShortStateRecord& a, const CUnitShortStateRecord& b) {
    return a.armour == b.armour && a.weapons == b.weapons;
}

void WriteShort(const CUnitShortStateRecord& record, CStream& stream) {
    stream.WriteUInt16(record.type);
    stream.WriteInt32(static_cast<int32_t>(record.armour.size()));
    for (int32_t id : record.armour) stream.WriteInt32(id);
    stream.WriteInt32(static_cast<int32_t>(record.weapons.size()));
    for (int32_t id : record.weapons) stream.WriteInt32(id);
    stream.WriteUInt8(record.weaponInHand);
    stream.WriteInt32(record.unitId);
}

// A count that the bytes left can hold with `size` bytes per element.
bool ReadCount(CStream& stream, int32_t size, int32_t& count) {
    // Dividing the bytes left by an element's least size bounds the count before the callers
    // allocate: with 100 bytes left and 31 per full record, at most 3 pass. Multiplying count by
    // size instead could overflow.
    count = stream.ReadInt32();
    return stream.IsGood() && count >= 0 && count <= stream.GetRemaining() / size;
}

bool ReadIds(CStream& stream, std::vector<int32_t>& ids) {
    int32_t count = 0;
    if (!ReadCount(stream, 4, count)) return false;
    ids.resize(static_cast<size_t>(count));
    for (int32_t& id : ids) id = stream.ReadInt32();
    return stream.IsGood();
}

bool ReadShort(CStream& stream, CUnitShortStateRecord& record) {
    record.type = stream.ReadUInt16();
    if (!ReadIds(stream, record.armour) || !ReadIds(stream, record.weapons)) return false;
    record.weaponInHand = stream.ReadUInt8();
    record.unitId = stream.ReadInt32();
    return stream.IsGood();
}

} // namespace

void CUnitStateRecord::Build(CUnitStateCatalog& catalog, CUnit& unit) {
    CUnitStateRecord record;
    record.type = static_cast<uint16_t>(unit.GetTag() & 0xFFFF);
    record.scale = unit.GetScale();
    // Scales that pack to the same key count as one look; the record keeps the exact scale of the
    // first unit that had it.
    const uint32_t key = PackScaleKey(record.scale);
    const bool human = unit.GetTypeCode() == CUnit::kHuman;
    if (human) {
        const CItemDatabase& items = GetItemDatabase();
        for (int32_t slot = 0; slot < CUnit::kArmourSlots; ++slot)
            record.armour.push_back(ItemIdWithin(unit.GetArmor(slot), items.Armor().GetCount()));
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
            record.weapons.push_back(ItemIdWithin(unit.GetWeapon(slot), items.Weapons().GetCount()));
        record.weaponInHand = static_cast<uint8_t>(unit.GetCurrentWeaponSlot());
    }

    auto& byScale = catalog.full[record.type];
    bool shared = false;
    for (auto [it, end] = byScale.equal_range(key); it != end; ++it) {
        if (!SameEquipment(it->second, record)) continue;
        // A second unit turns the id into -1, and a third finds the same record and sets -1 again.
        // The other fields stay those of the first unit.
        it->second.unitId = -1;
        shared = true;
        break;
    }
    if (!shared) {
        record.unitId = unit.GetKey();
        if (!human)
            if (auto* part = dynamic_cast<CMapObjectServer*>(unit.GetMapSpecific())) record.bodyParts = part->BodyPartNames();
        byScale.emplace(key, record);
    }

    // The same search without the scale: two units with equal equipment but different scale keys
    // leave two full records, each naming its unit, and one short record with -1.
    for (auto [it, end] = catalog.shorts.equal_range(record.type); it != end; ++it) {
        if (!SameEquipment(it->second, record)) continue;
        it->second.unitId = -1;
        return;
    }
    // Copying into the base type drops the scale and the body parts.
    CUnitShortStateRecord brief = record;
    brief.unitId = unit.GetKey();
    catalog.shorts.emplace(record.type, brief);
}

void CUnitStateRecord::Write(const CUnitStateCatalog& catalog, CStream& stream) {
    // The full records lie in nested maps, so their number is summed first; Read needs it ahead of
    // the records.
    int32_t count = 0;
    for (const auto& [type, byScale] : catalog.full) count += static_cast<int32_t>(byScale.size());
    stream.WriteInt32(count);
    for (const auto& [type, byScale] : catalog.full) {
        for (const auto& [key, record] : byScale) {
            WriteShort(record, stream);
            stream.WriteFloat(record.scale.x);
            stream.WriteFloat(record.scale.y);
            stream.WriteFloat(record.scale.z);
            stream.WriteInt32(static_cast<int32_t>(record.bodyParts.size()));
            for (const std::string& name : record.bodyParts) stream.WriteSz(name);
        }
    }
    stream.WriteInt32(static_cast<int32_t>(catalog.shorts.size()));
    for (const auto& [type, record] : catalog.shorts) WriteShort(record, stream);
}

bool CUnitStateRecord::Read(CStream& stream, std::vector<CUnitStateRecord>& full,
                            std::vector<CUnitShortStateRecord>& shorts) {
    full.clear();
    shorts.clear();
    // Each failure below leaves through here, so a caller does not see half-filled arrays.
    const auto refuse = [&] {
        full.clear();
        shorts.clear();
        stream.SetGood(false);
        return false;
    };
    int32_t count = 0;
    if (!ReadCount(stream, kFullRecordBytes, count)) return refuse();
    full.resize(static_cast<size_t>(count));
    for (CUnitStateRecord& record : full) {
        if (!ReadShort(stream, record)) return refuse();
        // The floats have no check of their own; the ReadCount after them tests the stream.
        record.scale.x = stream.ReadFloat();
        record.scale.y = stream.ReadFloat();
        record.scale.z = stream.ReadFloat();
        int32_t names = 0;
        // Each name takes at least its terminating NUL.
        if (!ReadCount(stream, 1, names)) return refuse();
        record.bodyParts.resize(static_cast<size_t>(names));
        for (std::string& name : record.bodyParts)
            if (!stream.ReadSz(name, kMaxNameLength)) return refuse();
    }
    if (!ReadCount(stream, kShortRecordBytes, count)) return refuse();
    shorts.resize(static_cast<size_t>(count));
    for (CUnitShortStateRecord& record : shorts)
        if (!ReadShort(stream, record)) return refuse();
    return true;
}
