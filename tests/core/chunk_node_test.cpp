/*
 * Checks how nested chunks are written to and read from a file, byte by byte for the layout and by
 * round trip for the field kinds. A chunk is a 4-byte id, a 4-byte size that includes these 8
 * header bytes, and a body that may hold further chunks. Writers bracket a body with BeginChunk
 * and EndChunk. Readers call ReadHeader or ReadChildren, and the latter runs HandleChunk on the
 * chunks it meets and steps over a body the handler leaves unread. Nodes are linked to a parent up
 * to the root, where malformed input is reported, and consumed bytes count in the ancestors too.
 */
#include "core/chunk_node.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

fs::path TempPath(const std::string& name) { return testing_support::TestTempDir() / ("dm_chunk_" + name); }

constexpr unsigned kWriteMode = platform::File::kRead | platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate;

// Runs a writer callback on a fresh file and returns the bytes it produced. The root lives in an
// inner scope so that it is destroyed before the file is read back. The check inside is an EXPECT
// because the ASSERT macros return without a value, which does not compile in a function that
// returns one.
Bytes WriteWith(const std::string& name, const std::function<void(CChunkRoot&)>& write) {
    const fs::path path = TempPath(name);
    {
        CChunkRoot root(path, kWriteMode);
        EXPECT_TRUE(root.IsOpen());
        write(root);
    }
    Bytes bytes;
    platform::ReadWholeFile(path, bytes);
    fs::remove(path);
    return bytes;
}

fs::path Store(const std::string& name, const Bytes& bytes) {
    const fs::path path = TempPath(name);
    platform::WriteWholeFile(path, bytes.data(), bytes.size());
    return path;
}

// Shifts spell out the little-endian order, so the expected bytes do not depend on the host:
// 0x0102 becomes 02 01 00 00.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A handler that records the chunks it sees and reads only the ids it is told.
class Recorder : public CChunkNode {
public:
    explicit Recorder(CChunkNode* parent) : CChunkNode(parent) {}
    void HandleChunk() override {
        seen.push_back(GetId());
        if (GetId() == 1) values.push_back(ReadDword());
        if (GetId() == 2) {
            // Id 2 is treated as a container: a second recorder, parented to this one, walks its
            // body. Its ids come back raised by 100, so a chunk 1 inside a chunk 2 shows up as
            // 101, and one level deeper as 201.
            Recorder child(this);
            child.ReadChildren();
            for (uint32_t id : child.seen) seen.push_back(100 + id);
            values.insert(values.end(), child.values.begin(), child.values.end());
        }
    }
    std::vector<uint32_t> seen;
    std::vector<int32_t> values;
};

} // namespace

TEST(ChunkNode, StringArrayLayout) {
    const Bytes bytes = WriteWith("array.bin", [](CChunkRoot& root) {
        CChunkNode node(&root);
        node.WriteStringArrayChunk(7, {"ab", "c"});
    });
    Bytes expected;
    PutU32(expected, 7);
    // 31 = 8 for the header + 4 for the count + 10 + 9 for the entries. An entry is a chunk of its
    // own under the array's id, sized 8 plus its characters, with no terminator stored.
    PutU32(expected, 31);
    PutU32(expected, 2);
    PutU32(expected, 7);
    PutU32(expected, 10);
    expected.push_back('a');
    expected.push_back('b');
    PutU32(expected, 7);
    PutU32(expected, 9);
    expected.push_back('c');
    EXPECT_EQ(bytes, expected);
}

TEST(ChunkNode, NestedWritingPatchesSizesAndCountsAncestors) {
    int32_t outerConsumed = 0;
    const Bytes bytes = WriteWith("nested.bin", [&](CChunkRoot& root) {
        CChunkNode outer(&root);
        outer.BeginChunk(0x10);
        CChunkNode inner(&outer);
        inner.BeginChunk(0x20);
        inner.WriteDwordChunk(0x30, 5);
        inner.EndChunk();
        EXPECT_EQ(inner.GetConsumed(), 20);
        // Read while outer is still open: its own 8 header bytes and the 20 of the finished inner
        // chunk are already counted, without waiting for EndChunk.
        outerConsumed = outer.GetConsumed();
        outer.EndChunk();
    });
    EXPECT_EQ(outerConsumed, 28);
    ASSERT_EQ(bytes.size(), 28u);
    // The headers start at offsets 0, 8 and 16, with the size 4 bytes into each. The sizes are
    // below 256 and little-endian, so the low byte holds the whole value.
    EXPECT_EQ(bytes[4], 28);   // outer size
    EXPECT_EQ(bytes[12], 20);  // inner size: 8 + 12
    EXPECT_EQ(bytes[20], 12);  // the int chunk
}

TEST(ChunkNode, EveryFieldKindRoundTrips) {
    const fs::path path = TempPath("fields.bin");
    {
        // The inner scope destroys the root before the same path is opened for reading.
        CChunkRoot root(path, kWriteMode);
        CChunkNode top(&root);
        top.BeginChunk(0xAA);
        top.WriteDwordChunk(1, -7);
        top.WriteFloatChunk(2, 2.5f);
        top.WriteByteChunk(3, 0x42);
        top.WriteVectorChunk(4, CVector{1, 2, 3});
        top.WriteQuaternionChunk(5, CQuaternion(0.5f, 1, 2, 3));
        top.WriteStringChunk(6, "hello");
        const uint8_t raw[3] = {9, 8, 7};
        top.WriteBytesChunk(7, raw, 3);
        top.WriteStringArrayChunk(8, {"x", "", "yz"});
        top.WriteScrambledStringChunk(9, "secret");
        top.EndChunk();
    }
    // Picks the read call by id, so each case has to match the write call that used that id above.
    // A new field kind needs a line in both places.
    struct Reader : CChunkNode {
        using CChunkNode::CChunkNode;
        void HandleChunk() override {
            switch (GetId()) {
            case 1: dword = ReadDword(); break;
            case 2: real = ReadFloat(); break;
            case 3: byte = ReadByte(); break;
            case 4: vector = ReadVector(); break;
            case 5: quaternion = ReadQuaternion(); break;
            case 6: text = ReadString(); break;
            case 7: ReadBytes(raw, 3); break;
            case 8: ReadStringArray(array); break;
            case 9: scrambled = ReadScrambledString(); break;
            }
        }
        int32_t dword = 0;
        float real = 0;
        uint8_t byte = 0;
        CVector vector;
        CQuaternion quaternion;
        std::string text, scrambled;
        uint8_t raw[3] = {};
        std::vector<std::string> array;
    };
    CChunkRoot root(path, platform::File::kRead);
    CChunkNode top(&root);
    // The outer header is read by hand. The handler is then parented to top, so that ReadChildren
    // walks the body of that chunk and not the file's top level.
    ASSERT_TRUE(top.ReadHeader());
    EXPECT_EQ(top.GetId(), 0xAAu);
    Reader r(&top);
    EXPECT_TRUE(r.ReadChildren());
    EXPECT_FALSE(root.IsMalformed());
    EXPECT_EQ(r.dword, -7);
    EXPECT_EQ(r.real, 2.5f);
    EXPECT_EQ(r.byte, 0x42);
    EXPECT_EQ(r.vector.y, 2.0f);
    EXPECT_EQ(r.quaternion.w, 0.5f);
    EXPECT_EQ(r.quaternion.z, 3.0f);
    EXPECT_EQ(r.text, "hello");
    EXPECT_EQ(r.raw[2], 7);
    EXPECT_EQ(r.array, (std::vector<std::string>{"x", "", "yz"}));
    EXPECT_EQ(r.scrambled, "secret");
    // Holds only if the children's headers and bodies were all counted in top, with nothing left
    // over or counted twice.
    EXPECT_EQ(top.GetConsumed(), top.GetSize());
    fs::remove(path);
}

TEST(ChunkNode, EmptyBodiesReadAsNothing) {
    // Three chunks of size 8: their bodies are read as text, scrambled text and
    // raw bytes into no buffer at all, and none of the reads may touch memory.
    Bytes file;
    for (uint32_t id : {6u, 9u, 7u}) {
        PutU32(file, id);
        PutU32(file, 8);
    }
    const fs::path path = Store("empty_bodies.bin", file);
    struct Reader : CChunkNode {
        using CChunkNode::CChunkNode;
        void HandleChunk() override {
            switch (GetId()) {
            case 6: text = ReadString(); break;
            case 9: scrambled = ReadScrambledString(); break;
            case 7: rawRead = ReadBytes(nullptr, 0); break;
            }
        }
        // The starting values differ from the expected results, so a handler that did not run, or
        // a read that left its target alone, fails the test.
        std::string text = "x", scrambled = "x";
        bool rawRead = false;
    };
    CChunkRoot root(path, platform::File::kRead);
    // Parented directly to the root, since these chunks have no enclosing one.
    Reader r(&root);
    EXPECT_TRUE(r.ReadChildren());
    EXPECT_FALSE(root.IsMalformed());
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.scrambled, "");
    EXPECT_TRUE(r.rawRead);
    fs::remove(path);
}

TEST(ChunkNode, UnknownChunksAreSkippedAndEmptyOnesAreNot) {
    // top { unknown 1000-byte chunk, empty chunk of size 8, int chunk 1 = 77 }
    Bytes file;
    PutU32(file, 0xAA);
    PutU32(file, 8 + 1000 + 8 + 12);
    PutU32(file, 0x99);
    // The size includes the header, so 992 body bytes follow.
    PutU32(file, 1000);
    file.insert(file.end(), 992, 0x5A);
    PutU32(file, 0x98);
    PutU32(file, 8);
    PutU32(file, 1);
    PutU32(file, 12);
    PutU32(file, 77);
    const fs::path path = Store("skip.bin", file);

    CChunkRoot root(path, platform::File::kRead);
    CChunkNode top(&root);
    ASSERT_TRUE(top.ReadHeader());
    struct Watch : CChunkNode {
        using CChunkNode::CChunkNode;
        void HandleChunk() override {
            // The chunk's header has been read by now and its body has not. Two successive
            // positions therefore differ by the first chunk's body plus the next chunk's header.
            positions.push_back(GetFile()->Tell());
            ancestor.push_back(GetParent()->GetConsumed());
            if (GetId() == 1) value = ReadDword();
        }
        std::vector<int64_t> positions;
        std::vector<int32_t> ancestor;
        int32_t value = 0;
    } watch(&top);
    EXPECT_TRUE(watch.ReadChildren());
    EXPECT_EQ(watch.value, 77);
    // The unknown chunk's body moved the file by 992 and counted in every
    // ancestor; the empty chunk moved nothing.
    ASSERT_EQ(watch.positions.size(), 3u);
    EXPECT_EQ(watch.positions[1] - watch.positions[0], 992 + 8);
    EXPECT_EQ(watch.ancestor[1] - watch.ancestor[0], 992 + 8);
    EXPECT_EQ(watch.positions[2] - watch.positions[1], 8);
    // Both totals come to 1028: top counts its own header, and it is the only chunk at the root.
    EXPECT_EQ(top.GetConsumed(), 8 + 1000 + 8 + 12);
    EXPECT_EQ(root.GetConsumed(), static_cast<int32_t>(file.size()));
    fs::remove(path);
}

TEST(ChunkNode, MalformedSizesEndTheWalk) {
    // Each file has the top header at 0 and the child header at 8, padded to 40 bytes. With a top
    // size of 40 there are 32 bytes for the child, so 100 cannot fit. In the fourth case top
    // itself claims 200 bytes of a 40-byte file. In the last, 14 bytes leave only 6 of the child's
    // 8 header bytes.
    struct Case {
        const char* what;
        uint32_t childSize;
        uint32_t topSize;
        size_t fileBytes;  // 0: whole file
    } cases[] = {
        {"size below 8", 4, 40, 0},
        {"size zero", 0, 40, 0},
        {"beyond its parent", 100, 40, 0},
        {"past the end of the file", 30, 200, 0},
        {"file cut inside a header", 12, 40, 14},
    };
    for (const auto& c : cases) {
        Bytes file;
        PutU32(file, 0xAA);
        PutU32(file, c.topSize);
        PutU32(file, 1);
        PutU32(file, c.childSize);
        file.resize(40, 0);
        if (c.fileBytes) file.resize(c.fileBytes);
        const fs::path path = Store("bad.bin", file);
        std::vector<std::string> warnings;
        // The hook refers to this round's vector, so it must be put back before the loop body ends
        // and the vector is destroyed.
        auto previous = SetTraceWarningHook([&](const std::string& t) { warnings.push_back(t); });
        {
            CChunkRoot root(path, platform::File::kRead);
            CChunkNode top(&root);
            const bool header = top.ReadHeader();
            Recorder r(&top);
            // The bad size may be noticed in top's header or during the walk, and either counts.
            // The && keeps ReadChildren from running after a failed header.
            const bool walked = header && r.ReadChildren();
            EXPECT_FALSE(walked) << c.what;
            EXPECT_TRUE(root.IsMalformed()) << c.what;
            EXPECT_LE(r.seen.size(), 1u) << c.what;
        }
        SetTraceWarningHook(previous);
        EXPECT_FALSE(warnings.empty()) << c.what;
        fs::remove(path);
    }
}

TEST(ChunkNode, RandomFilesNeverHangOrOverread) {
    // A fixed seed yields the same damaged files on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The seed file contains a chunk 2, which Recorder descends into, so that damage also reaches
    // sizes on the nested level.
    Bytes valid = WriteWith("seed.bin", [](CChunkRoot& root) {
        CChunkNode top(&root);
        top.BeginChunk(0xAA);
        top.WriteDwordChunk(1, 5);
        CChunkNode mid(&top);
        mid.BeginChunk(2);
        mid.WriteDwordChunk(1, 6);
        mid.WriteStringArrayChunk(3, {"abc", "de"});
        mid.EndChunk();
        top.WriteStringChunk(4, "tail");
        top.EndChunk();
    });
    for (int i = 0; i < 120; ++i) {
        Bytes file = valid;
        for (int f = 0; f < 3; ++f) file[rng() % file.size()] = static_cast<uint8_t>(rng());
        // About one file in three is also cut, to a length from 0 to one byte less than before.
        if (rng() % 3 == 0) file.resize(rng() % file.size());
        const fs::path path = Store("fuzz.bin", file);
        auto previous = SetTraceWarningHook([](const std::string&) {});
        {
            CChunkRoot root(path, platform::File::kRead);
            CChunkNode top(&root);
            if (top.ReadHeader()) {
                Recorder r(&top);
                // The result is ignored because some damage still leaves a readable file. What
                // must hold is that the consumed count stays within the file.
                r.ReadChildren();
                EXPECT_LE(root.GetConsumed(), static_cast<int32_t>(file.size()));
            }
        }
        SetTraceWarningHook(previous);
        fs::remove(path);
    }
}
