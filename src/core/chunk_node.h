#pragma once
// Files of nested chunks: a 4-byte id, a 4-byte total size (header included)
// and a body that is a value or a sequence of child chunks. Nodes are cursors
// on one chunk each, chained up to a root that owns the file; every byte read
// or written through a node counts in that node and in all its ancestors, so
// each node knows how much of its own chunk has passed.
//
// Readers handle the chunks they know and skip the rest by size. Sizes come
// from the file and are checked: a size below 8, one that passes its parent's
// end, or one that passes the end of the file marks the file malformed and
// ends the walk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"
#include "platform/file.h"

class CChunkNode {
public:
    static constexpr int32_t kHeaderSize = 8;

    explicit CChunkNode(CChunkNode* parent);
    virtual ~CChunkNode() = default;
    CChunkNode(const CChunkNode&) = delete;
    CChunkNode& operator=(const CChunkNode&) = delete;

    // Called by ReadChildren once per child chunk: inspect id and size, read
    // the body through this node (or through a child node) or leave it.
    virtual void HandleChunk() {}
    // The file the chain works on (the root's).
    virtual platform::File* GetFile();

    uint32_t GetId() const { return m_id; }
    int32_t GetSize() const { return m_size; }
    int32_t GetConsumed() const { return m_consumed; }
    CChunkNode* GetParent() const { return m_parent; }
    // True once any node of the chain met a malformed chunk or a short file.
    bool IsMalformed() const;

    // ---- reading
    // Reads the next chunk header into this node, first skipping what is left
    // of the previous chunk. False at a malformed header or the end of the file.
    bool ReadHeader();
    // Reads every child of the parent's chunk with this node, calling
    // HandleChunk for each and skipping what the handler left. False when the
    // walk ended at a malformed chunk.
    bool ReadChildren();
    int32_t ReadDword();
    float ReadFloat();
    uint8_t ReadByte();
    CVector ReadVector();
    // w, x, y, z; the identity when nothing could be read.
    CQuaternion ReadQuaternion();
    bool ReadBytes(void* buffer, size_t n);
    // The rest of the chunk as characters.
    std::string ReadString();
    // Empties the array, then appends count elements, each a sub-chunk whose
    // body is the characters.
    bool ReadStringArray(std::vector<std::string>& out);
    // The rest of the chunk as a scrambled text block.
    std::string ReadScrambledString();

    // ---- writing
    // Writes the id and a placeholder size; EndChunk patches the size with
    // everything that passed through the node.
    void BeginChunk(uint32_t id);
    void EndChunk();
    // Writes id and bodySize + 8 and counts the whole chunk; the caller writes
    // the body bytes straight to the file.
    void WriteHeader(uint32_t id, uint32_t bodySize);
    void WriteDwordChunk(uint32_t id, int32_t value);
    void WriteFloatChunk(uint32_t id, float value);
    void WriteByteChunk(uint32_t id, uint8_t value);
    void WriteVectorChunk(uint32_t id, const CVector& value);
    void WriteQuaternionChunk(uint32_t id, const CQuaternion& value);
    void WriteStringChunk(uint32_t id, const std::string& text);
    void WriteBytesChunk(uint32_t id, const void* data, size_t n);
    void WriteStringArrayChunk(uint32_t id, const std::vector<std::string>& items);
    void WriteScrambledStringChunk(uint32_t id, const std::string& text);

protected:
    // Marks the chain malformed and reports where.
    void SetMalformed(const char* what);

private:
    void Count(int64_t n);
    // Bytes left in this node's chunk (or up to the end of the file for a
    // node that has not read a header).
    int64_t Left();
    // Reads n bytes of this node's chunk; short or past the chunk: zero-fill,
    // malformed, false.
    bool ReadRaw(void* buffer, size_t n);
    void WriteRaw(const void* data, size_t n);
    bool SkipRest();
    CChunkNode* Root();

    uint32_t m_id = 0;
    int32_t m_consumed = 0;
    int32_t m_size = 0;
    int64_t m_sizeFieldPosition = -1;
    CChunkNode* m_parent = nullptr;
    bool m_headerRead = false;
    bool m_malformed = false;
};

// The root of a chain: owns the file. The constructor opens it and does not
// report the outcome; callers check IsOpen before they read or write.
class CChunkRoot : public CChunkNode {
public:
    CChunkRoot(const std::filesystem::path& name, unsigned mode);

    platform::File* GetFile() override { return &m_file; }
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    platform::File m_file;
};
