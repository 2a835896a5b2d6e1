// Nested chunk files: a walk that reads each chunk by the kind its id names
// (value kinds, texts, arrays, scrambled texts, nested children).
#include "core/chunk_node.h"
#include "fuzz_support.h"
#include "platform/file.h"

namespace {

// Writes a nested chunk file as the seed and walks arbitrary bytes as such a file. The walker
// picks a value reader from the last decimal digit of the chunk id, and digit 9 opens a child
// walker on the nested chunks. The seed's ids are chosen to fit: 10 holds a dword, 15 a text, and
// 9 and 19 hold children. A new chunk kind therefore needs its id and its case changed together.
class Walker : public CChunkNode {
public:
    Walker(CChunkNode* parent, int depth) : CChunkNode(parent), m_depth(depth) {}
    void HandleChunk() override {
        switch (GetId() % 10) {
        case 0: ReadDword(); break;
        case 1: ReadFloat(); break;
        case 2: ReadByte(); break;
        case 3: ReadVector(); break;
        case 4: ReadQuaternion(); break;
        case 5: ReadString(); break;
        case 6: {
            std::vector<std::string> items;
            ReadStringArray(items);
            break;
        }
        case 7: ReadScrambledString(); break;
        case 8: {
            uint8_t raw[16];
            ReadBytes(raw, sizeof raw);
            break;
        }
        default:
            // Bounds the recursion, since the input decides how deep chunks nest. The first walker
            // has depth 0 and the deepest child depth 16, which leaves a further nested chunk
            // unread.
            if (m_depth < 16) {
                Walker child(this, m_depth + 1);
                child.ReadChildren();
            }
            break;
        }
    }

private:
    int m_depth;
};

constexpr unsigned kWriteMode =
    platform::File::kRead | platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate;

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    const std::filesystem::path path = fuzz::ScratchFolder() / "seed.chunks";
    {
        CChunkRoot root(path, kWriteMode);
        CChunkNode top(&root);
        top.BeginChunk(9);
        top.WriteDwordChunk(10, 42);
        top.WriteFloatChunk(11, 1.5f);
        top.WriteByteChunk(12, 7);
        top.WriteVectorChunk(13, CVector{1, 2, 3});
        top.WriteQuaternionChunk(14, CQuaternion(1, 0, 0, 0));
        top.WriteStringChunk(15, "text");
        top.WriteStringArrayChunk(16, {"a", "", "bc"});
        top.WriteScrambledStringChunk(17, "secret");
        // 27 % 10 is 7, so this chunk reaches the same reader as id 17.
        top.WriteScrambledStringChunk(27, "");
        const uint8_t raw[16] = {1, 2, 3};
        top.WriteBytesChunk(18, raw, sizeof raw);
        CChunkNode inner(&top);
        inner.BeginChunk(19);
        inner.WriteDwordChunk(20, 1);
        // The inner chunk is ended before the outer one because it lies within it.
        inner.EndChunk();
        top.EndChunk();
    }
    FuzzBytes bytes;
    // The block above has ended the root's lifetime by now, so the file is read and removed only
    // after its writer is gone.
    platform::ReadWholeFile(path, bytes);
    std::filesystem::remove(path);
    // The outer size, the first child's size and the string array's count.
    seeds.AddWithLargeClaims("chunks", bytes, {4, 12, 100});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size);
    CChunkRoot root(path, platform::File::kRead);
    if (!root.IsOpen()) return;
    Walker walker(&root, 0);
    walker.ReadChildren();
}
