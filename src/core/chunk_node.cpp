/*
 * Reads and writes a tree of chunks in a binary file, each with an 8-byte header of id and total
 * size. A child node serves its sibling chunks in turn, and sizes are counted on a node and its
 * ancestors, so Left can bound reads at any depth and EndChunk knows how long a chunk became.
 * ReadChildren drives reading through ReadHeader and HandleChunk; BeginChunk and EndChunk enclose
 * nested chunks when writing. One malformed flag at the root stops further reading in the whole
 * tree.
 */
#include "core/chunk_node.h"

#include <cstring>

#include "core/errors.h"
#include "core/string_helpers.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutFloat(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(p, v);
}

float GetFloat(const uint8_t* p) {
    const uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

} // namespace

CChunkNode::CChunkNode(CChunkNode* parent) : m_parent(parent) {}

platform::File* CChunkNode::GetFile() { return m_parent ? m_parent->GetFile() : nullptr; }

CChunkNode* CChunkNode::Root() {
    CChunkNode* node = this;
    while (node->m_parent) node = node->m_parent;
    return node;
}

bool CChunkNode::IsMalformed() const {
    const CChunkNode* node = this;
    while (node->m_parent) node = node->m_parent;
    return node->m_malformed;
}

void CChunkNode::SetMalformed(const char* what) {
    if (!IsMalformed()) {
        platform::File* file = GetFile();
        TraceWarning("CChunkNode::%s.\n Malformed chunk file: chunk %08X, size %d, file position %lld.\n", what, m_id,
                     m_size, static_cast<long long>(file ? file->Tell() : -1));
    }
    Root()->m_malformed = true;
}

// Nested chunks are part of the enclosing ones, so 4 bytes read two levels down count at every
// level above as well.
void CChunkNode::Count(int64_t n) {
    for (CChunkNode* node = this; node; node = node->m_parent) node->m_consumed += static_cast<int32_t>(n);
}

// Size and count both include the header, so a chunk of size 20 has 12 left right after it. A node
// that has read no header is bounded by the rest of the file.
int64_t CChunkNode::Left() {
    if (m_headerRead) return int64_t(m_size) - m_consumed;
    platform::File* file = GetFile();
    if (!file || !file->IsOpen()) return 0;
    const int64_t left = file->Size() - file->Tell();
    return left > 0 ? left : 0;
}

bool CChunkNode::ReadRaw(void* buffer, size_t n) {
    // An empty body comes with no buffer at all (an empty string's or
    // vector's data): a read of nothing touches nothing.
    if (n == 0) return !IsMalformed();
    // Zeroed before the checks, so that ReadDword and its kin return 0 after a failure instead of
    // stack garbage.
    std::memset(buffer, 0, n);
    if (IsMalformed()) return false;
    if (static_cast<int64_t>(n) > Left()) {
        SetMalformed("Read");
        return false;
    }
    platform::File* file = GetFile();
    const int64_t got = file ? file->Read(buffer, n) : -1;
    if (got != static_cast<int64_t>(n)) {
        std::memset(buffer, 0, n);
        SetMalformed("Read");
        return false;
    }
    Count(static_cast<int64_t>(n));
    return true;
}

void CChunkNode::WriteRaw(const void* data, size_t n) {
    platform::File* file = GetFile();
    if (file) file->Write(data, n);
}

bool CChunkNode::SkipRest() {
    const int64_t rest = int64_t(m_size) - m_consumed;
    if (rest <= 0) return true;
    platform::File* file = GetFile();
    if (!file || file->Seek(rest, platform::File::kCurrent) < 0) {
        SetMalformed("Skip");
        return false;
    }
    // Counting moves the ancestors on too; otherwise their Left would still include the skipped
    // bytes and ReadChildren would run past the end of the parent's chunk.
    Count(rest);
    return true;
}

// False means either the end of the available data or a malformed file; only IsMalformed tells
// them apart.
bool CChunkNode::ReadHeader() {
    if (IsMalformed()) return false;
    // What a handler left of the previous chunk is skipped, so the next header
    // is never taken from the middle of a body.
    if (m_headerRead && m_consumed < m_size && !SkipRest()) return false;
    // The room is the parent's, because this node's own counts still describe the previous chunk.
    const int64_t room = m_parent ? m_parent->Left() : Left();
    if (room == 0) return false;
    uint8_t header[kHeaderSize];
    if (room < kHeaderSize) {
        SetMalformed("ReadHeader");
        return false;
    }
    platform::File* file = GetFile();
    if (!file || file->Read(header, kHeaderSize) != kHeaderSize) {
        SetMalformed("ReadHeader");
        return false;
    }
    // The parent adds the header to its total, while this node restarts at 8 so that nothing of
    // the previous chunk carries over.
    if (m_parent) m_parent->Count(kHeaderSize);
    m_id = GetU32(header);
    const uint32_t size = GetU32(header + 4);
    m_size = static_cast<int32_t>(size);
    m_consumed = kHeaderSize;
    m_headerRead = true;
    int64_t fileLeft = file->Size() - file->Tell();
    // Room was measured before the header, so it is compared with the full size; the file is
    // already past the header and must hold only the body. With 50 bytes of room a size of 60 is
    // refused.
    if (size < static_cast<uint32_t>(kHeaderSize) || int64_t(size) > room || int64_t(size) - kHeaderSize > fileLeft) {
        m_size = kHeaderSize;  // nothing of it is trusted
        SetMalformed("ReadHeader");
        return false;
    }
    return true;
}

// HandleChunk works on this same node, with m_id and m_size describing the current chunk. It may
// leave bytes unread, since the rest is skipped, and its read failures arrive only through the
// malformed flag.
bool CChunkNode::ReadChildren() {
    for (;;) {
        if (IsMalformed()) return false;
        const int64_t room = m_parent ? m_parent->Left() : 0;
        if (room == 0) return true;
        if (!ReadHeader()) return false;
        HandleChunk();
        if (IsMalformed()) return false;
        if (m_consumed < m_size && !SkipRest()) return false;
    }
}

int32_t CChunkNode::ReadDword() {
    uint8_t b[4];
    ReadRaw(b, 4);
    return static_cast<int32_t>(GetU32(b));
}

float CChunkNode::ReadFloat() {
    uint8_t b[4];
    ReadRaw(b, 4);
    return GetFloat(b);
}

uint8_t CChunkNode::ReadByte() {
    uint8_t b = 0;
    ReadRaw(&b, 1);
    return b;
}

CVector CChunkNode::ReadVector() {
    uint8_t b[12];
    ReadRaw(b, 12);
    CVector v;
    v.x = GetFloat(b);
    v.y = GetFloat(b + 4);
    v.z = GetFloat(b + 8);
    return v;
}

CQuaternion CChunkNode::ReadQuaternion() {
    uint8_t b[16];
    if (!ReadRaw(b, 16)) return CQuaternion();
    return CQuaternion(GetFloat(b), GetFloat(b + 4), GetFloat(b + 8), GetFloat(b + 12));
}

bool CChunkNode::ReadBytes(void* buffer, size_t n) { return ReadRaw(buffer, n); }

// The text has no terminator or length of its own; it is the whole remaining body, so a fresh
// chunk of size 13 gives 5 characters.
std::string CChunkNode::ReadString() {
    const int64_t n = Left();
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (!ReadRaw(text.data(), text.size())) return std::string();
    return text;
}

// Each element carries its own header, whose id is not looked at. A failure partway leaves the
// strings read so far in out.
bool CChunkNode::ReadStringArray(std::vector<std::string>& out) {
    out.clear();
    const int32_t count = ReadDword();
    if (IsMalformed()) return false;
    // Each element takes at least its 8-byte header.
    if (count < 0 || int64_t(count) * kHeaderSize > Left()) {
        SetMalformed("ReadStringArray");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t header[kHeaderSize];
        if (!ReadRaw(header, kHeaderSize)) return false;
        const uint32_t size = GetU32(header + 4);
        if (size < static_cast<uint32_t>(kHeaderSize) || int64_t(size) - kHeaderSize > Left()) {
            SetMalformed("ReadStringArray");
            return false;
        }
        std::string text(size - kHeaderSize, '\0');
        if (!ReadRaw(text.data(), text.size())) return false;
        out.push_back(std::move(text));
    }
    return true;
}

std::string CChunkNode::ReadScrambledString() {
    const int64_t n = Left();
    std::vector<uint8_t> block(static_cast<size_t>(n > 0 ? n : 0));
    if (!ReadRaw(block.data(), block.size())) return std::string();
    return UnscrambleText(block);
}

// Writes a size of 0 and remembers where it stands, for EndChunk to fill in. A node holds one such
// position, so an inner BeginChunk needs a node of its own.
void CChunkNode::BeginChunk(uint32_t id) {
    platform::File* file = GetFile();
    uint8_t header[kHeaderSize] = {};
    PutU32(header, id);
    m_id = id;
    m_sizeFieldPosition = file ? file->Tell() + 4 : -1;
    WriteRaw(header, kHeaderSize);
    if (m_parent) m_parent->Count(kHeaderSize);
    m_consumed = kHeaderSize;
    m_size = 0;
}

// By now m_consumed holds the header plus what was written inside: one dword chunk makes 8 + 12 =
// 20. The position is restored so that later writes continue behind the chunk.
void CChunkNode::EndChunk() {
    platform::File* file = GetFile();
    if (!file || m_sizeFieldPosition < 0) return;
    const int64_t position = file->Tell();
    uint8_t size[4];
    PutU32(size, static_cast<uint32_t>(m_consumed));
    file->Seek(m_sizeFieldPosition, platform::File::kBegin);
    file->Write(size, 4);
    file->Seek(position, platform::File::kBegin);
    m_size = m_consumed;
    m_sizeFieldPosition = -1;
}

// Counts the body in advance, so exactly bodySize bytes must follow through WriteRaw, which counts
// nothing.
void CChunkNode::WriteHeader(uint32_t id, uint32_t bodySize) {
    uint8_t header[kHeaderSize];
    PutU32(header, id);
    PutU32(header + 4, bodySize + kHeaderSize);
    WriteRaw(header, kHeaderSize);
    Count(int64_t(bodySize) + kHeaderSize);
}

void CChunkNode::WriteBytesChunk(uint32_t id, const void* data, size_t n) {
    WriteHeader(id, static_cast<uint32_t>(n));
    WriteRaw(data, n);
}

void CChunkNode::WriteDwordChunk(uint32_t id, int32_t value) {
    uint8_t b[4];
    PutU32(b, static_cast<uint32_t>(value));
    WriteBytesChunk(id, b, 4);
}

void CChunkNode::WriteFloatChunk(uint32_t id, float value) {
    uint8_t b[4];
    PutFloat(b, value);
    WriteBytesChunk(id, b, 4);
}

void CChunkNode::WriteByteChunk(uint32_t id, uint8_t value) { WriteBytesChunk(id, &value, 1); }

void CChunkNode::WriteVectorChunk(uint32_t id, const CVector& value) {
    uint8_t b[12];
    PutFloat(b, value.x);
    PutFloat(b + 4, value.y);
    PutFloat(b + 8, value.z);
    WriteBytesChunk(id, b, 12);
}

void CChunkNode::WriteQuaternionChunk(uint32_t id, const CQuaternion& value) {
    uint8_t b[16];
    PutFloat(b, value.w);
    PutFloat(b + 4, value.x);
    PutFloat(b + 8, value.y);
    PutFloat(b + 12, value.z);
    WriteBytesChunk(id, b, 16);
}

void CChunkNode::WriteStringChunk(uint32_t id, const std::string& text) { WriteBytesChunk(id, text.data(), text.size()); }

// The body is built in memory because its size goes into the header first. For "ab" and "c" it
// takes 4 + 10 + 9 = 23 bytes, and the chunk size is 31.
void CChunkNode::WriteStringArrayChunk(uint32_t id, const std::vector<std::string>& items) {
    std::vector<uint8_t> body(4);
    PutU32(body.data(), static_cast<uint32_t>(items.size()));
    for (const auto& item : items) {
        uint8_t header[kHeaderSize];
        PutU32(header, id);
        PutU32(header + 4, static_cast<uint32_t>(item.size() + kHeaderSize));
        body.insert(body.end(), header, header + kHeaderSize);
        body.insert(body.end(), item.begin(), item.end());
    }
    WriteBytesChunk(id, body.data(), body.size());
}

void CChunkNode::WriteScrambledStringChunk(uint32_t id, const std::string& text) {
    const std::vector<uint8_t> block = ScrambleText(text);
    WriteBytesChunk(id, block.data(), block.size());
}

// The top of the tree: without a parent, upward walks end here.
CChunkRoot::CChunkRoot(const std::filesystem::path& name, unsigned mode) : CChunkNode(nullptr) { m_file.Open(name, mode); }
