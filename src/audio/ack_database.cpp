/*
 * Holds the units' spoken lines in three tables of records, moves them to and from a binary image
 * and picks the line a unit says. Reading and writing run through the same exchange code, with the
 * archive's direction deciding which way the data goes. RebuildIndexes then derives the name and
 * kind lookups and the entry numbers, and has to run after each change to the records. PlayUnitAck
 * leads from a kind to a table, from the unit's prototype name to a record, and by a random roll
 * to one entry; the rolls step the database's own sequence.
 */
#include "audio/ack_database.h"

#include <algorithm>
#include <limits>

#include "audio/sound_manager.h"
#include "core/memory_stream.h"
#include "core/tag_archive.h"
#include "platform/crt_rand.h"
#include "core/random.h"

namespace {

// Where each list of a record lies in the file (its chunk key) and which event
// kind it serves (-1: none through the kind index).
constexpr std::array<int32_t, AckSet::kLists> kAckKeys = {
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 36, 20, 33, 21, 22, 23, 24, 25,
    26, 27, 34, 35, 28, 29, 30, 31, 37, 38, 39, 40, 42, 43, 44, 32, 41};
// Runs parallel to kAckKeys: list 10 lies under key 36 and serves kind 10, list 33 lies under key
// 32 and has no kind. A change to the order of the lists must be made in both.
constexpr std::array<int32_t, AckSet::kLists> kAckKinds = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 28, 29, 30, 31, 35, 36, 32, 33, 34, 39, 40, -1, 42};
constexpr std::array<int32_t, AlertAckSet::kLists> kAlertKeys = {10, 11, 12, 13, 14};
constexpr std::array<int32_t, AlertAckSet::kLists> kAlertKinds = {46, 47, 48, 49, 50};
constexpr std::array<int32_t, ExtraAckSet::kLists> kExtraKeys = {10, 11};
constexpr std::array<int32_t, ExtraAckSet::kLists> kExtraKinds = {44, 45};

// A damaged file may claim millions of records: the reader takes at most
// these many records per table and lines in all.
constexpr int32_t kMaxRecords = 8192;
constexpr size_t kMaxEntries = 131072;

constexpr float kCrashNear = 8.0f;
constexpr float kCrashFar = 20.0f;
constexpr uint32_t kActionShift = 18;
constexpr uint32_t kActionMask = 0xF;

int32_t Count(CTagArchive& archive, int32_t limit) { return std::min(archive.CountChunks(1), limit); }

class CExchange {
public:
    // `lines` counts the lines read so far, against kMaxEntries.
    CExchange(CTagArchive& archive, size_t& lines) : m_archive(archive), m_entries(lines) {}

    // `remarks` is the position of the one list whose lines carry a situation mask; -1 matches no
    // list.
    template <class Record, size_t N = Record::kLists>
    void Records(int table, std::vector<Record>& records, const std::array<int32_t, N>& keys, int32_t remarks) {
        // Lists go out in the order of their keys.
        std::array<size_t, N> order;
        for (size_t i = 0; i < N; ++i) order[i] = i;
        // Only the visiting order is sorted: in the first table list 11 (key 20) goes before list
        // 10 (key 36), yet each keeps its place in the record.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        const bool reading = m_archive.IsReading();
        if (!m_archive.BeginChunk(table)) {
            if (reading) records.clear();
            return;
        }
        if (reading) {
            // Emptied before the resize, so that no old field survives where the file lacks a
            // chunk.
            records.clear();
            records.resize(static_cast<size_t>(Count(m_archive, kMaxRecords)));
        }
        for (size_t i = 0; i < records.size(); ++i) {
            m_archive.SetSelector(static_cast<int>(i + 1));
            if (!m_archive.BeginChunk(1)) continue;
            m_archive.ExchangeString(1, records[i].name);
            for (size_t list : order)
                List(keys[list], records[i].lists[list], static_cast<int32_t>(list) == remarks);
            m_archive.EndChunk();
        }
        m_archive.EndChunk();
    }

private:
    void List(int key, AckList& list, bool withMask) {
        const bool reading = m_archive.IsReading();
        if (!m_archive.BeginChunk(key)) {
            if (reading) list.clear();
            return;
        }
        if (reading) {
            // After 131000 lines there is room for 72 more, so a list claiming 100 gets 72. The
            // inner minimum keeps the unsigned subtraction from wrapping.
            const size_t room = kMaxEntries - std::min(m_entries, kMaxEntries);
            list.clear();
            list.resize(std::min(static_cast<size_t>(Count(m_archive, std::numeric_limits<int32_t>::max())), room));
            m_entries += list.size();
        }
        for (size_t i = 0; i < list.size(); ++i) {
            AckEntry& entry = list[i];
            m_archive.SetSelector(static_cast<int>(i + 1));
            if (!m_archive.BeginChunk(1)) continue;
            m_archive.ExchangeString(1, entry.sound);
            m_archive.ExchangeValue(2, entry.chance);
            m_archive.ExchangeString(3, entry.text);
            m_archive.ExchangeString(4, entry.name);
            if (withMask) m_archive.ExchangeValue(10, entry.situation);
            m_archive.EndChunk();
        }
        m_archive.EndChunk();
    }

    CTagArchive& m_archive;
    size_t& m_entries;
};

// `kinds` comes without a length and must hold kLists values. If two lists share a kind, the later
// one wins.
template <class Record>
void IndexKinds(std::vector<Record>& records, const int32_t* kinds) {
    for (Record& record : records) {
        record.kindIndex.clear();
        for (size_t i = 0; i < Record::kLists; ++i)
            if (kinds[i] >= 0) record.kindIndex[kinds[i]] = static_cast<int32_t>(i);
    }
}

// Of records with the same name, the last one is found.
template <class Record>
void IndexNames(const std::vector<Record>& records, std::unordered_map<std::string, size_t>& index) {
    index.clear();
    for (size_t i = 0; i < records.size(); ++i) index[records[i].name] = i;
}

template <class Record, class Visit>
void ForEachList(std::vector<Record>& records, Visit&& visit) {
    for (Record& record : records)
        for (AckList& list : record.lists) visit(list);
}

// The C run-time generator's roll of 0 .. 99, on the database's own sequence.
int32_t Roll(uint32_t& sequence) { return platform::CrtRandStep(sequence) * 100 / platform::kCrtRandMax % 100; }

// Whisper forms of a named character that lies or crawls.
int32_t Whispered(int32_t kind) {
    // Kind 6 and the kinds from 20 up, except 29, stay as they are.
    if ((kind >= 0 && kind <= 5) || (kind >= 7 && kind <= 10)) return 39;
    if ((kind >= 11 && kind <= 19) || kind == 29) return 40;
    return kind;
}

} // namespace

void CAckDatabase::Clear() {
    m_acks.clear();
    m_alerts.clear();
    m_extras.clear();
    RebuildIndexes();
}

void CAckDatabase::Exchange(CTagArchive& archive, int table, size_t& lines) {
    CExchange exchange(archive, lines);
    if (table == 1) exchange.Records(1, m_acks, kAckKeys, static_cast<int32_t>(AckSet::kRemarks));
    else if (table == 2) exchange.Records(2, m_alerts, kAlertKeys, -1);
    else exchange.Records(3, m_extras, kExtraKeys, -1);
}

void CAckDatabase::ReadImage(const uint8_t* data, size_t size) {
    CMemoryStream stream;
    // A stream holds at most 2^31 - 1 bytes; a larger image cannot be a database.
    if (data && size > 0 && size <= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        stream.Assign(data, static_cast<int32_t>(size));
    stream.Seek(0);
    // Counts on across the three tables, so kMaxEntries limits the whole image and not each table.
    size_t lines = 0;
    for (int table = 1; table <= 3; ++table) {
        CTagArchive archive;
        archive.OpenNext(stream, 1);
        Exchange(archive, table, lines);
        archive.Close(stream);
    }
    RebuildIndexes();
}

std::vector<uint8_t> CAckDatabase::WriteImage() {
    CMemoryStream stream;
    for (int table = 1; table <= 3; ++table) {
        CTagArchive archive;
        archive.Open(stream, false, 1);
        size_t lines = 0;
        Exchange(archive, table, lines);
        archive.Close(stream);
    }
    const uint8_t* bytes = stream.GetData();
    return bytes ? std::vector<uint8_t>(bytes, bytes + stream.GetSize()) : std::vector<uint8_t>{};
}

void CAckDatabase::RebuildIndexes() {
    IndexNames(m_acks, m_ackIndex);
    IndexNames(m_alerts, m_alertIndex);
    IndexNames(m_extras, m_extraIndex);
    IndexKinds(m_acks, kAckKinds.data());
    IndexKinds(m_alerts, kAlertKinds.data());
    IndexKinds(m_extras, kExtraKinds.data());
    // One count runs through all three tables: if the first holds 100 lines, the second starts at
    // 100. The order is that of Entries(), so a number is also the entry's position there.
    int32_t number = 0;
    auto numberList = [&number](AckList& list) {
        for (AckEntry& entry : list) entry.number = number++;
    };
    ForEachList(m_acks, numberList);
    ForEachList(m_alerts, numberList);
    ForEachList(m_extras, numberList);
}

// The result points into the table and is valid only until the next read or Clear. Names must
// match in case.
const AckSet* CAckDatabase::FindAckSet(const std::string& name) const {
    auto it = m_ackIndex.find(name);
    return it == m_ackIndex.end() ? nullptr : &m_acks[it->second];
}

const AlertAckSet* CAckDatabase::FindAlertAckSet(const std::string& name) const {
    auto it = m_alertIndex.find(name);
    return it == m_alertIndex.end() ? nullptr : &m_alerts[it->second];
}

const ExtraAckSet* CAckDatabase::FindExtraAckSet(const std::string& name) const {
    auto it = m_extraIndex.find(name);
    return it == m_extraIndex.end() ? nullptr : &m_extras[it->second];
}

// Situation 0 asks for no bits, so the mask test passes each entry and only the chance decides.
const AckEntry* CAckDatabase::ChooseAckEntry(const AckList& list, int32_t roll, uint32_t& sequence) {
    return ChooseConditionalAckEntry(list, 0, roll, sequence);
}

// An entry must have all the asked bits: situation 3 accepts a mask of 7 but not of 1. Its chance
// must also reach the roll, so with rolls of 0 to 99 a chance of 30 passes for 31 of the 100
// values.
const AckEntry* CAckDatabase::ChooseConditionalAckEntry(const AckList& list, uint32_t situation, int32_t roll,
                                                        uint32_t& sequence) {
    std::vector<const AckEntry*> candidates;
    for (const AckEntry& entry : list)
        if ((entry.situation & situation) == situation && entry.chance >= roll) candidates.push_back(&entry);
    if (candidates.empty()) return nullptr;
    const auto n = static_cast<int64_t>(candidates.size());
    // The step is scaled to an index: with 3 candidates a step of half the maximum gives 1, and
    // the full maximum would give 3, which the last remainder turns into 0. The 64-bit count keeps
    // the product from overflowing 32 bits.
    return candidates[static_cast<size_t>(n * platform::CrtRandStep(sequence) / platform::kCrtRandMax % n)];
}

const AckEntry* CAckDatabase::PlayUnitAck(IAckUnit* unit, int32_t kind) const {
    if (!unit) return nullptr;
    if (kind == kStopKind) {
        unit->StopAcks();
        return nullptr;
    }
    if (unit->HasNameId()) {
        const int32_t posture = unit->GetMovementPosture();
        // The replaced kind stays in force below, both for the choice of list and for what PlayAck
        // receives.
        if (posture == 0 || posture == 1) kind = Whispered(kind);
    }
    std::string prototype;
    if (!unit->GetPrototypeName(prototype)) return nullptr;
    auto crash = [unit](const char* sound) {
        if (CSoundManager* sounds = GetSoundManager())
            sounds->PlaySound3D(sound, 0, unit->GetPosition(), kCrashNear, kCrashFar, false, false);
    };
    const AckList* list = nullptr;
    if (kind == 37 || kind == 38) {
        crash(kWearSound);
        return nullptr;
    }
    // The sound comes before the lookup and is requested even if the unit has no line for the
    // kind.
    if (kind == 35 || kind == 36) crash(kCrashSound);
    if ((kind >= 0 && kind <= 36) || kind == 39 || kind == 40 || kind == 41) {
        const AckSet* set = FindAckSet(prototype);
        if (!set) return nullptr;
        list = kind == 41 ? &set->Remarks() : set->ListOfKind(kind);
    } else if (kind >= 42 && kind <= 45) {
        const ExtraAckSet* set = FindExtraAckSet(prototype);
        if (!set) return nullptr;
        list = set->ListOfKind(kind);
    } else if (kind >= 46 && kind <= 50) {
        const AlertAckSet* set = FindAlertAckSet(prototype);
        std::string model;
        // Alert records may be named after the prototype or the model; the prototype's goes first.
        if (!set && unit->GetModelName(model)) set = FindAlertAckSet(model);
        if (!set) return nullptr;
        list = set->ListOfKind(kind);
    }
    // A kind outside the ranges above, such as 51, ends here before the sequence is stepped.
    if (!list) return nullptr;
    // Drawn before the checks on remarks, so a refused remark still moves the sequence on.
    const int32_t roll = Roll(m_sequence);
    const AckEntry* entry = nullptr;
    if (kind == 41) {
        // Remarks come only from a unit that runs, walks or stands idle.
        uint32_t code = 0;
        if (!unit->GetAnimationCode(code)) return nullptr;
        // The action lies in bits 18 to 21: a code of 0x140000 gives 5, which is accepted.
        const uint32_t action = (code >> kActionShift) & kActionMask;
        if (action < 4 || action > 6) return nullptr;
        entry = ChooseConditionalAckEntry(*list, unit->GetAckSituation(), roll, m_sequence);
    } else {
        entry = ChooseAckEntry(*list, roll, m_sequence);
    }
    if (entry) unit->PlayAck(*entry, kind);
    return entry;
}

// Takes the first line with exactly this name, without a roll, so the random sequence stays put.
// `block` only changes the kind the unit is given.
const AckEntry* CAckDatabase::PlayNamedUnitAck(IAckUnit* unit, const std::string& name, bool block) const {
    std::string prototype;
    if (!unit || !unit->GetPrototypeName(prototype)) return nullptr;
    const AckSet* set = FindAckSet(prototype);
    if (!set) return nullptr;
    for (const AckEntry& entry : set->Named()) {
        if (entry.name != name) continue;
        unit->PlayAck(entry, block ? kSayBlock : kSay);
        return &entry;
    }
    return nullptr;
}

std::vector<const AckEntry*> CAckDatabase::Entries() const {
    std::vector<const AckEntry*> out;
    auto collect = [&out](const auto& records) {
        for (const auto& record : records)
            for (const AckList& list : record.lists)
                for (const AckEntry& entry : list) out.push_back(&entry);
    };
    collect(m_acks);
    collect(m_alerts);
    collect(m_extras);
    return out;
}

// Lines without text are left out, so positions here need not match the entry numbers.
std::vector<std::pair<std::string, std::string>> CAckDatabase::GetPhrases() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const AckEntry* entry : Entries())
        if (!entry->text.empty()) out.emplace_back(entry->name, entry->text);
    return out;
}

// Made at the first call and shared by all callers, random sequence included.
CAckDatabase& GetAckDatabase() {
    static CAckDatabase database;
    return database;
}
