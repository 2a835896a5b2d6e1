/*
 * Builds and reads nested keyed records in one byte buffer, with a stack of cursors marking the
 * open chunks. Writing appends at the top cursor, and closing a chunk turns it into a record of
 * its parent. Pointers are stored as numbers; the objects behind them are queued and written by
 * Close, after the main data. Reading takes the opposite order: Open creates the objects and lets
 * them read their data before it loads the main data. Exchange calls belong between Open and
 * Close, since without a cursor no record is read or written.
 */
#include "core/tag_archive.h"

#include <algorithm>
#include <cstring>
#include <typeindex>

#include "core/memory_stream.h"
#include "core/stream.h"

namespace {

struct ArchiveClassTable {
    std::unordered_map<std::type_index, int> idsByType;
    std::unordered_map<int, ArchiveCreator> creators;
    ArchiveClassTable() {
        idsByType.reserve(100);
        creators.reserve(100);
    }
};

// The table is built at the first call, so classes can be registered from static initialisers in
// any order.
ArchiveClassTable& ClassTable() {
    static ArchiveClassTable table;
    return table;
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Record header: key, then 2n in one byte when n <= 127, else 2n + 1 in four.
size_t HeaderSize(uint32_t n) { return n <= 127 ? 2 : 5; }

// The low bit of the second byte tells the two forms apart: a size of 127 is stored as FE, 128 as
// 01 01 00 00 (257, low byte first). The doubling fits 32 bits only for sizes below 2^31.
size_t PutHeader(uint8_t* p, int key, uint32_t n) {
    p[0] = static_cast<uint8_t>(key);
    if (n <= 127) {
        p[1] = static_cast<uint8_t>(2 * n);
        return 2;
    }
    PutU32(p + 1, 2 * n + 1);
    return 5;
}

void WriteSection(CStream& stream, int key, const uint8_t* data, uint32_t n) {
    uint8_t header[5];
    const size_t h = PutHeader(header, key, n);
    stream.Write(header, static_cast<int32_t>(h));
    if (n) stream.Write(data, static_cast<int32_t>(n));
}

// Reads a section header at the stream's position: its key and payload size.
// False for a short read, a dropped good flag, or a payload above the section
// limit or beyond the stream's end.
bool ReadSectionHeader(CStream& stream, int& key, uint32_t& n) {
    uint8_t head[2];
    if (stream.Read(head, 2) != 2 || !stream.IsGood()) return false;
    uint32_t code = head[1];
    if (code & 1) {
        uint8_t rest[3];
        if (stream.Read(rest, 3) != 3 || !stream.IsGood()) return false;
        // The byte already read is the low byte of the four-byte code, so only three more are
        // fetched.
        code |= uint32_t(rest[0]) << 8 | uint32_t(rest[1]) << 16 | uint32_t(rest[2]) << 24;
    }
    key = head[0];
    n = code >> 1;
    // A negative remainder counts as 0; cast directly it would become a huge limit.
    return n <= CTagArchive::kMaxSection && n <= static_cast<uint32_t>(std::max(stream.GetRemaining(), 0));
}

// Scans the sections from the start of the stream for the first with the key.
// A payload above the section limit, a short read or a dropped good flag ends
// the scan as "not found".
bool FindSection(CStream& stream, int key, std::vector<uint8_t>& out) {
    out.clear();
    stream.SetGood(true);
    stream.Seek(0);
    stream.SetReading(true);
    for (;;) {
        int found = 0;
        uint32_t n = 0;
        if (!ReadSectionHeader(stream, found, n)) return false;
        if (found == key) {
            out.resize(n);
            if (n && stream.Read(out.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
                out.clear();
                return false;
            }
            return stream.IsGood();
        }
        stream.Seek(stream.GetPosition() + static_cast<int32_t>(n));
    }
}

} // namespace

// Creates one throwaway object just to learn its dynamic type; taking and dropping a reference
// disposes of it. If one class is registered under two ids, both ids can be read, but writing uses
// the later one, as the type maps to a single id.
void RegisterArchiveClass(int classId, ArchiveCreator creator) {
    if (!creator) return;
    CBaseObject* prototype = creator();
    if (!prototype) return;
    prototype->AddRef();
    auto& table = ClassTable();
    table.idsByType[std::type_index(typeid(*prototype))] = classId;
    table.creators[classId] = creator;
    prototype->Release();
}

int FindArchiveClassId(const CBaseObject& object) {
    const auto& ids = ClassTable().idsByType;
    const auto it = ids.find(std::type_index(typeid(object)));
    return it == ids.end() ? -1 : it->second;
}

ArchiveCreator FindArchiveCreator(int classId) {
    const auto& creators = ClassTable().creators;
    const auto it = creators.find(classId);
    return it == creators.end() ? nullptr : it->second;
}

void ClearArchiveClasses() {
    ClassTable().idsByType.clear();
    ClassTable().creators.clear();
}

CTagArchive::CTagArchive() {
    m_objects.reserve(100);
    m_references.reserve(100);
}

CTagArchive::~CTagArchive() { Reset(); }

void CTagArchive::Reset() {
    // Read objects that nobody took a reference to go now.
    for (auto& [number, object] : m_objects) {
        if (object) {
            object->AddRef();
            object->Release();
        }
    }
    m_objects.clear();
    m_references.clear();
    m_pending.clear();
    m_nextPending = 0;
    m_objectTable.clear();
    m_data.clear();
    m_dataSize = 0;
    m_cursors.clear();
    m_objectLimitExceeded = false;
}

// Reading loads the object table first, then the object data, and the main data last, because the
// caller's pointers are looked up among objects that must exist by then. A section that is not
// found leaves its buffer empty, so everything in it reads as missing.
void CTagArchive::Open(CStream& stream, bool reading, int32_t version) {
    Reset();
    m_cursors.push_back({255, 0, 0, 1});
    m_reading = reading;
    if (!reading) {
        m_version = version;
        return;
    }

    FindSection(stream, 0, m_objectTable);
    FindSection(stream, 2, m_data);
    m_dataSize = m_data.size();
    m_cursors.back().size = static_cast<uint32_t>(m_dataSize);
    LoadObjectTable();

    if (version == 1) {
        int32_t stored = 0;
        // The version is a record at the root of the object data. It is read before ReadObjects so
        // that the objects' Hook calls already see it; a missing record gives version 0.
        ExchangeValue(2, stored);
        m_version = stored;
    } else {
        m_version = version;
    }
    ReadObjects();

    // ReadObjects leaves its last selector in the root cursor, so the cursor starts afresh for the
    // main data.
    m_cursors.back() = {255, 0, 0, 1};
    FindSection(stream, 1, m_data);
    m_dataSize = m_data.size();
    m_cursors.back().size = static_cast<uint32_t>(m_dataSize);
}

// Walks the section headers to find where the archive ends, then copies that range into a stream
// of its own. The copy is needed because Open looks for sections from position 0, which in the
// source stream may belong to an earlier archive.
bool CTagArchive::OpenNext(CStream& stream, int32_t version) {
    // The archive's sections run from here up to and including the object
    // data (key 2), which a writer puts last.
    const int32_t start = stream.GetPosition();
    stream.SetGood(true);
    stream.SetReading(true);
    int32_t end = start;
    bool whole = false;
    for (;;) {
        int key = 0;
        uint32_t n = 0;
        if (!ReadSectionHeader(stream, key, n)) break;
        stream.Seek(stream.GetPosition() + static_cast<int32_t>(n));
        end = stream.GetPosition();
        if (key == 2) {
            whole = true;
            break;
        }
    }
    CMemoryStream image;
    if (end > start) {
        std::vector<uint8_t> bytes(static_cast<size_t>(end - start));
        stream.SetGood(true);
        stream.Seek(start);
        if (stream.Read(bytes.data(), end - start) == end - start) image.Assign(bytes.data(), end - start);
    }
    // A failed header read can drop the good flag and leave the position inside a header; both are
    // put right, so the stream stands behind the last complete section.
    stream.SetGood(true);
    stream.Seek(end);
    Open(image, true, version);
    return whole;
}

// Creates every object before any of them reads its data, so objects can refer to each other in
// any order or in a circle. An unregistered class id enters a null under its number, which also
// counts towards the limit. A tail shorter than 8 bytes is ignored.
void CTagArchive::LoadObjectTable() {
    for (size_t at = 0; at + 8 <= m_objectTable.size(); at += 8) {
        const int classId = static_cast<int32_t>(GetU32(m_objectTable.data() + at));
        const uint32_t number = GetU32(m_objectTable.data() + at + 4);
        if (m_objects.count(number)) continue;  // a repeated number keeps its first object
        if (m_objectLimit && m_objects.size() >= m_objectLimit) {
            m_objectLimitExceeded = true;
            return;
        }
        const ArchiveCreator creator = FindArchiveCreator(classId);
        m_objects[number] = creator ? creator() : nullptr;
    }
}

// Each object is a key-1 chunk at the root, holding its number under key 0 and its own data in an
// inner key-1 chunk. The inner chunk keeps the object's keys apart from the number record. A
// number without an object is skipped.
void CTagArchive::ReadObjects() {
    const int count = CountChunks(1);
    for (int i = 1; i <= count; ++i) {
        SetSelector(i);
        if (!BeginChunk(1)) continue;
        uint32_t number = 0;
        ExchangeValue(0, number);
        const auto it = m_objects.find(number);
        CBaseObject* object = it == m_objects.end() ? nullptr : it->second;
        if (object && BeginChunk(1)) {
            object->Hook(*this);
            EndChunk();
        }
        EndChunk();
    }
}

void CTagArchive::Close(CStream& stream) {
    if (!m_reading && !m_cursors.empty()) {
        // Chunks left open by the caller are closed into their parents.
        while (m_cursors.size() > 1) EndChunk();
        // The root is copied and its section written first, because the same buffer is then
        // emptied and reused for the object data.
        const Cursor root = m_cursors.front();
        WriteSection(stream, 1, m_data.data() + root.offset, root.size);
        m_data.clear();
        m_dataSize = 0;
        m_cursors.front() = {255, 0, 0, 1};
        // This must precede writing the object table, which it fills, and the version record,
        // which follows the objects.
        WriteObjects();
        int32_t version = m_version;
        ExchangeValue(2, version);
        WriteSection(stream, 0, m_objectTable.data(), static_cast<uint32_t>(m_objectTable.size()));
        const Cursor& data = m_cursors.front();
        WriteSection(stream, 2, m_data.data() + data.offset, data.size);
    }
    Reset();
}

// An object's Hook may write pointers to further objects, which join the queue while the loop
// runs, so the size is checked anew each round. If object 1 refers to object 2 and 2 back to 1,
// the loop runs twice: the second reference finds 1 already numbered. An unregistered class is
// stored with id -1.
void CTagArchive::WriteObjects() {
    while (m_nextPending < m_pending.size()) {
        CBaseObject* object = m_pending[m_nextPending++];
        const uint32_t number = m_references[object];
        uint8_t entry[8];
        PutU32(entry, static_cast<uint32_t>(FindArchiveClassId(*object)));
        PutU32(entry + 4, number);
        m_objectTable.insert(m_objectTable.end(), entry, entry + 8);
        BeginChunk(1);
        uint32_t n = number;
        ExchangeValue(0, n);
        BeginChunk(1);
        object->Hook(*this);
        EndChunk();
        EndChunk();
    }
}

// The vector's size is the room allotted, while m_dataSize tracks the part in use. Growing by half
// keeps repeated appends cheap: with 100 bytes and 101 needed it goes to 166. Growth may move the
// buffer, so pointers into it must be taken again after this call.
void CTagArchive::EnsureSize(size_t size) {
    if (m_data.size() < size) m_data.resize(std::max(size, m_data.size() + m_data.size() / 2 + 16));
    m_dataSize = std::max(m_dataSize, size);
}

// Turns a finished child's payload, already in the buffer, into a record at the parent's end. With
// the parent at offset 0 and size 10, the child's payload starts at 15. A child of 20 bytes needs
// a 2-byte header, so its payload moves down to 12 and the parent grows to 32; one of 200 bytes
// fills the 5-byte gap and stays put. The ranges can overlap, hence memmove.
void CTagArchive::AppendRecordInPlace(Cursor& parent, int key, uint32_t payloadOffset, uint32_t size) {
    const size_t at = size_t(parent.offset) + parent.size;
    const size_t header = HeaderSize(size);
    EnsureSize(at + header + size);
    if (payloadOffset != at + header) std::memmove(m_data.data() + at + header, m_data.data() + payloadOffset, size);
    PutHeader(m_data.data() + at, key, size);
    parent.size += static_cast<uint32_t>(header + size);
}

void CTagArchive::AppendRecord(int key, const void* data, uint32_t size) {
    Cursor& cursor = m_cursors.back();
    const size_t at = size_t(cursor.offset) + cursor.size;
    const size_t header = HeaderSize(size);
    EnsureSize(at + size + 5);
    if (size) std::memcpy(m_data.data() + at + header, data, size);
    PutHeader(m_data.data() + at, key, size);
    cursor.size += static_cast<uint32_t>(header + size);
}

// Looks only at records directly inside the chunk, as a nested chunk is stepped over whole. The
// position never passes the end, since each size is checked against what is left; the unsigned
// subtractions rely on that. A damaged record ends the search as not found. The offset returned
// counts from the start of the buffer, not of the chunk.
bool CTagArchive::FindRecord(const Cursor& chunk, int key, int selector, Record& found) const {
    const uint8_t* base = m_data.data() + chunk.offset;
    const uint32_t end = chunk.size;
    uint32_t at = 0;
    int seen = 0;
    while (end - at >= 2) {
        const uint8_t recordKey = base[at];
        uint32_t code = base[at + 1];
        uint32_t header = 2;
        if (code & 1) {
            if (end - at < 5) return false;
            code = GetU32(base + at + 1);
            header = 5;
        }
        const uint32_t n = code >> 1;
        if (n > end - at - header) return false;
        if (recordKey == key && ++seen == selector) {
            found = {chunk.offset + at + header, n};
            return true;
        }
        at += header + n;
    }
    return false;
}

// When writing, the payload size is still unknown, so 5 bytes are left free for the longest header
// and EndChunk closes up any gap. When reading, the parent's selector picks the chunk, and the new
// cursor starts with selector 1.
bool CTagArchive::BeginChunk(int key) {
    if (m_cursors.empty()) return false;
    if (!m_reading) {
        const Cursor& parent = m_cursors.back();
        m_cursors.push_back({static_cast<uint8_t>(key), parent.offset + parent.size + 5, 0, 1});
        EnsureSize(size_t(m_cursors.back().offset));
        return true;
    }
    Record record;
    if (!FindRecord(m_cursors.back(), key, m_cursors.back().selector, record)) return false;
    m_cursors.push_back({static_cast<uint8_t>(key), record.offset, record.size, 1});
    return true;
}

void CTagArchive::EndChunk() {
    // The root cursor stays on the stack; Close and the exchange calls need it.
    if (m_cursors.size() <= 1) return;
    const Cursor child = m_cursors.back();
    m_cursors.pop_back();
    if (m_reading) return;
    Cursor& parent = m_cursors.back();
    AppendRecordInPlace(parent, child.key, child.offset, child.size);
    // EnsureSize only raises the used size, so it is lowered here after a payload has moved down.
    m_dataSize = size_t(parent.offset) + parent.size;
}

// Takes the same walk as FindRecord, so selectors 1 to the returned count can be found. Plain
// value records with the key count too.
int CTagArchive::CountChunks(int key) {
    if (m_cursors.empty()) return 0;
    const Cursor& chunk = m_cursors.back();
    const uint8_t* base = m_data.data() + chunk.offset;
    const uint32_t end = chunk.size;
    uint32_t at = 0;
    int count = 0;
    while (end - at >= 2) {
        uint32_t code = base[at + 1];
        uint32_t header = 2;
        if (code & 1) {
            if (end - at < 5) break;
            code = GetU32(base + at + 1);
            header = 5;
        }
        const uint32_t n = code >> 1;
        if (n > end - at - header) break;
        if (base[at] == key) ++count;
        at += header + n;
    }
    return count;
}

// The selector belongs to the current chunk and holds for every key read there until it is
// changed. After a loop over repeated records, set it back to 1 before reading single ones.
void CTagArchive::SetSelector(int selector) {
    if (!m_cursors.empty()) m_cursors.back().selector = selector;
}

void CTagArchive::ExchangeBytes(int key, void* buffer, uint32_t size) {
    if (m_cursors.empty()) return;
    if (!m_reading) {
        AppendRecord(key, buffer, size);
        return;
    }
    Record record;
    // A missing record is treated as one of size 0, so the whole buffer is zeroed. A 4-byte value
    // stored in 2 bytes keeps those two and gets zeros above; surplus stored bytes are ignored.
    if (!FindRecord(m_cursors.back(), key, m_cursors.back().selector, record)) record = {0, 0};
    const uint32_t copy = std::min(size, record.size);
    if (copy) std::memcpy(buffer, m_data.data() + record.offset, copy);
    if (size > copy) std::memset(static_cast<uint8_t*>(buffer) + copy, 0, size - copy);
}

uint32_t CTagArchive::GetRecordSize(int key) const {
    if (m_cursors.empty() || !m_reading) return 0;
    Record record;
    if (!FindRecord(m_cursors.back(), key, m_cursors.back().selector, record)) return 0;
    return record.size;
}

void CTagArchive::ExchangeString(int key, std::string& text) {
    if (m_cursors.empty()) return;
    if (!m_reading) {
        AppendRecord(key, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        return;
    }
    Record record;
    if (!FindRecord(m_cursors.back(), key, m_cursors.back().selector, record)) {
        text.clear();
        return;
    }
    const char* chars = reinterpret_cast<const char*>(m_data.data() + record.offset);
    // The length is bounded by the record, so a payload without a NUL does not read into the next
    // record.
    text.assign(chars, strnlen(chars, record.size));
}

void CTagArchive::ExchangeStream(int key, CMemoryStream& stream) {
    if (!m_reading) {
        BeginChunk(key);
        int32_t count = stream.GetSize();
        ExchangeValue(1, count);
        ExchangeBytes(2, stream.GetData(), static_cast<uint32_t>(count));
        EndChunk();
        stream.Seek(0);
        return;
    }
    if (!BeginChunk(key)) return;
    int32_t count = 0;
    ExchangeValue(1, count);
    // The bytes live inside this chunk, so a count above its size is false.
    if (count < 0 || static_cast<uint32_t>(count) > m_cursors.back().size) count = 0;
    // The stream is emptied only once the chunk has been entered. If the bytes record is shorter
    // than the count, the rest reads as zeros.
    stream.Clear();
    stream.Allocate(count);
    if (count) ExchangeBytes(2, stream.GetData(), static_cast<uint32_t>(count));
    stream.Seek(0);
    EndChunk();
}

// Numbers start at 1 because 0 stands for null. The archive takes no reference here, yet Close
// calls the object's Hook, so the object must stay alive until then.
void CTagArchive::WritePointer(int key, CBaseObject* object) {
    if (m_reading) return;
    uint32_t number = 0;
    if (object) {
        const auto it = m_references.find(object);
        if (it != m_references.end()) {
            number = it->second;
        } else {
            number = static_cast<uint32_t>(m_references.size() + 1);
            m_references.emplace(object, number);
            m_pending.push_back(object);
        }
    }
    ExchangeValue(key, number);
}

// During the Hook calls of a read, the object returned may not have read its own data yet, so a
// caller should store the pointer and not rely on its contents. Take a reference before Close if
// the object is to be kept.
CBaseObject* CTagArchive::ReadPointer(int key) {
    if (!m_reading) return nullptr;
    uint32_t number = 0;
    ExchangeValue(key, number);
    if (number == 0) return nullptr;
    const auto it = m_objects.find(number);
    return it == m_objects.end() ? nullptr : it->second;
}
