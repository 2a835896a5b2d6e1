#pragma once
// Keyed chunk archive: structured data as nested records (key byte, length
// code, payload) built in memory and moved to and from a stream in one piece.
// The same exchange code reads and writes: the caller opens the archive in one
// direction and makes the same calls either way. Missing records read as
// zeros, empty strings and null objects, so a newer reader copes with older
// data. Shared objects referenced from the data are stored once each, in a
// table of their own, and re-created by archive class id when read.
//
// Archive image: three sections in record form: key 1 the main data, key 0
// the object table (int32 class id, int32 reference number per object), key 2
// the object data followed by the int32 format version.
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/base_object.h"

class CMemoryStream;
class CStream;

// Archive class table: class ids to creators (a creator returns a new object
// with reference count 0) and dynamic types to class ids.
using ArchiveCreator = CBaseObject* (*)();
// Enters both directions; a later registration of the same key replaces the
// earlier one.
void RegisterArchiveClass(int classId, ArchiveCreator creator);
// -1 when the object's class is not registered.
int FindArchiveClassId(const CBaseObject& object);
ArchiveCreator FindArchiveCreator(int classId);
// Empties the table.
void ClearArchiveClasses();

class CTagArchive {
public:
    // Longest section payload a reader accepts.
    static constexpr uint32_t kMaxSection = 10000000;

    CTagArchive();
    ~CTagArchive();
    CTagArchive(const CTagArchive&) = delete;
    CTagArchive& operator=(const CTagArchive&) = delete;

    // Starts an exchange. Writing stores the version that Close writes.
    // Reading loads the archive from the stream and creates its objects; a
    // version argument of 1 takes the stored version, any other value is used
    // as it is.
    void Open(CStream& stream, bool reading, int32_t version);
    // Reading one of several archives stored one after another: reads the
    // archive that starts at the stream's position and leaves the stream
    // behind it, where the next one starts. False when no whole archive
    // starts there; what was there is read as far as it goes.
    bool OpenNext(CStream& stream, int32_t version);
    // Writing: emits the archive image to the stream. Both directions end the
    // exchange and empty the archive; read objects that nobody took a
    // reference to are deleted.
    void Close(CStream& stream);

    // The most objects a read creates from the object table (0: no limit),
    // for callers whose objects are large; set before Open. Entries beyond it
    // are left uncreated and the archive reports that the table was too long.
    void SetObjectLimit(uint32_t limit) { m_objectLimit = limit; }
    bool IsObjectLimitExceeded() const { return m_objectLimitExceeded; }

    bool IsReading() const { return m_reading; }
    int32_t GetVersion() const { return m_version; }

    // Writing: opens a chunk with this key (always true). Reading: enters the
    // selector-th chunk with this key; false (and no change) when missing.
    bool BeginChunk(int key);
    // Closes the chunk of the last BeginChunk that returned true.
    void EndChunk();
    // Records with this key directly inside the current chunk.
    int CountChunks(int key);
    // Which of several records with one key the next read takes (1-based).
    void SetSelector(int selector);

    // Writing appends {key, size, bytes}. Reading copies the selector-th record
    // with this key; what the record does not hold reads as zeros.
    void ExchangeBytes(int key, void* buffer, uint32_t size);
    // Reading: the payload size of the selector-th record with this key (0
    // when missing), so a reader can refuse a stored length that claims more.
    uint32_t GetRecordSize(int key) const;
    // Characters and a NUL; reading takes the payload up to its first NUL ("" when missing).
    void ExchangeString(int key, std::string& text);
    void ExchangeCString(int key, std::string& text) { ExchangeString(key, text); }
    // A stream's bytes as a chunk holding a key-1 record (int32 count) and a
    // key-2 record (the bytes); the stream ends rewound. A missing chunk
    // leaves the stream as it was; a count the chunk cannot hold reads as an
    // empty stream.
    void ExchangeStream(int key, CMemoryStream& stream);
    // Numbers and other plain values, little-endian.
    template <class T>
    void ExchangeValue(int key, T& value) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "plain values only");
        static_assert(std::endian::native == std::endian::little, "records are little-endian");
        ExchangeBytes(key, &value, sizeof(T));
    }

    // Writing only: a record with the object's reference number (0 for null);
    // the first reference enters the object in the archive.
    void WritePointer(int key, CBaseObject* object);
    // Reading only: the object of the selector-th record with this key, or
    // null. The archive holds no reference of its own.
    CBaseObject* ReadPointer(int key);

private:
    struct Cursor {
        uint8_t key;
        uint32_t offset;
        uint32_t size;
        int32_t selector;
    };
    struct Record {
        uint32_t offset;
        uint32_t size;
    };

    void Reset();
    bool FindRecord(const Cursor& chunk, int key, int selector, Record& found) const;
    void AppendRecord(int key, const void* data, uint32_t size);
    void AppendRecordInPlace(Cursor& parent, int key, uint32_t payloadOffset, uint32_t size);
    void EnsureSize(size_t size);
    void WriteObjects();
    void ReadObjects();
    void LoadObjectTable();

    std::vector<uint8_t> m_objectTable;
    std::vector<uint8_t> m_data;
    size_t m_dataSize = 0;
    std::vector<Cursor> m_cursors;
    int32_t m_version = 1;
    bool m_reading = false;
    uint32_t m_objectLimit = 0;
    bool m_objectLimitExceeded = false;
    std::unordered_map<uint32_t, CBaseObject*> m_objects;       // reading: reference number to object
    std::unordered_map<CBaseObject*, uint32_t> m_references;    // writing: object to reference number
    std::vector<CBaseObject*> m_pending;
    size_t m_nextPending = 0;
};
