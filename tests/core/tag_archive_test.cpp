/*
 * Checks CTagArchive, which writes tagged records, nested chunks and shared objects to a stream
 * and finds them again by tag. Each archive is opened on a stream, used through the same exchange
 * calls for both directions, and closed. Most tests build an image with Write, then either compare
 * its bytes or load it into another stream and read it back. The fixture registers Node as class 5
 * around every test, and the static count of living nodes shows whether the archive deleted what
 * it created.
 */
#include "core/tag_archive.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(CMemoryStream& s) { return Bytes(s.GetData(), s.GetData() + s.GetSize()); }

// An archivable record that refers to another one and counts its instances.
class Node : public CBaseObject {
public:
    // Construction and destruction keep the count in balance, so a leaked or doubly deleted node
    // shows as a nonzero value at the end of a test.
    Node() { ++alive; }
    ~Node() override { --alive; }
    // One Hook serves both directions. Values and strings go through calls that know the direction
    // themselves; pointers need the branch, because reading returns an object while writing takes
    // one.
    void Hook(CTagArchive& archive) override {
        archive.ExchangeValue(1, value);
        archive.ExchangeString(2, name);
        if (archive.IsReading()) {
            // The cast is right only because the one registered factory, CreateNode, makes nothing
            // but Nodes.
            next = static_cast<Node*>(archive.ReadPointer(3));
        } else {
            archive.WritePointer(3, next);
        }
    }
    int32_t value = 0;
    std::string name;
    // A plain pointer that holds no reference: the destructor does not release it, so whoever
    // keeps a node must also keep a reference on the node it points to.
    Node* next = nullptr;
    static int alive;
};
int Node::alive = 0;

// Hands out a node on which no reference has been taken yet.
CBaseObject* CreateNode() { return new Node; }

class TagArchive : public ::testing::Test {
protected:
    // The class number is stored in the image, so reading needs the same number registered to the
    // same factory.
    void SetUp() override { RegisterArchiveClass(5, CreateNode); }
    void TearDown() override { ClearArchiveClasses(); }
};

// Writes the main data with `write`, returns the image.
template <class F>
Bytes Write(F write, int32_t version = 3) {
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, version);
    write(archive);
    archive.Close(stream);
    // The bytes are copied after Close, when the image has all its sections.
    return BytesOf(stream);
}

// The main-data section of an image (its first section).
Bytes MainData(const Bytes& image) {
    EXPECT_EQ(image[0], 1);
    // The low bit of the length code tells its size. Clear: one byte holding the length times 2.
    // Set: four little-endian bytes holding the length times 2 plus 1. The bytes 01 01 00 00 make
    // 0x101, and shifted right by one that is 128. The data starts after two or five bytes
    // accordingly.
    if (image[1] & 1) {
        const uint32_t n = (uint32_t(image[1]) | uint32_t(image[2]) << 8 | uint32_t(image[3]) << 16 | uint32_t(image[4]) << 24) >> 1;
        return Bytes(image.begin() + 5, image.begin() + 5 + n);
    }
    return Bytes(image.begin() + 2, image.begin() + 2 + image[1] / 2);
}

} // namespace

TEST_F(TagArchive, RecordHeadersAndEmptyChunks) {
    // 127 is the longest payload with a one-byte code, as 127 * 2 = 0xFE still fits a byte; 128 is
    // the first to need the long form.
    struct Case {
        uint32_t size;
        Bytes header;
    } cases[] = {{127, {0x09, 0xFE}}, {128, {0x09, 0x01, 0x01, 0x00, 0x00}}, {0, {0x09, 0x00}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> payload(c.size, 0x33);
        const Bytes main = MainData(Write([&](CTagArchive& a) { a.ExchangeBytes(9, payload.data(), c.size); }));
        ASSERT_EQ(main.size(), c.header.size() + c.size);
        EXPECT_EQ(Bytes(main.begin(), main.begin() + static_cast<ptrdiff_t>(c.header.size())), c.header);
    }
    EXPECT_EQ(MainData(Write([](CTagArchive& a) {
                  a.BeginChunk(4);
                  a.EndChunk();
              })),
              (Bytes{0x04, 0x00}));
    // A long chunk keeps its 4-byte code in the reserved room, a short one moves down.
    const Bytes nested = MainData(Write([](CTagArchive& a) {
        a.BeginChunk(4);
        std::string s(200, 'x');
        a.ExchangeString(1, s);
        a.EndChunk();
        a.BeginChunk(5);
        int32_t v = 7;
        a.ExchangeValue(1, v);
        a.EndChunk();
    }));
    // Chunk 4 has a 5-byte header around a string record of 5 + 201 bytes, the 200 characters and
    // one more. Chunk 5 has a 2-byte header around a value record of 2 + 4 bytes, so its length
    // code below is 6 * 2 = 12.
    ASSERT_EQ(nested.size(), 5u + 5 + 201 + 2 + 6);
    EXPECT_EQ(nested[0], 4);
    EXPECT_EQ(nested[5], 1);
    EXPECT_EQ(nested[5 + 5 + 201], 5);
    EXPECT_EQ(nested[5 + 5 + 201 + 1], 12);
}

TEST_F(TagArchive, SameCodeReadsWhatItWrote) {
    struct Data {
        int32_t count = 0;
        float ratio = 0;
        std::string title;
        std::vector<int32_t> items;
        void Exchange(CTagArchive& a) {
            a.ExchangeValue(1, count);
            a.ExchangeValue(2, ratio);
            a.ExchangeString(3, title);
            a.BeginChunk(4);
            // When reading, the number of items is known only from the records themselves. They
            // are counted inside chunk 4, so this must follow BeginChunk and come before the loop,
            // which would otherwise run zero times.
            if (a.IsReading()) items.resize(static_cast<size_t>(a.CountChunks(1)));
            for (size_t i = 0; i < items.size(); ++i) {
                // All items share tag 1; the selector, counted from 1, says which of them the next
                // call means. Three items use the selectors 1, 2 and 3.
                a.SetSelector(static_cast<int>(i + 1));
                a.ExchangeValue(1, items[i]);
            }
            a.EndChunk();
        }
    } out{5, 0.25f, "units", {10, 20, 30}}, in;
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 3);
    out.Exchange(archive);
    archive.Close(stream);
    // No Seek is needed before Open, unlike OpenNext, which starts at the stream's current
    // position.
    archive.Open(stream, true, 1);
    in.Exchange(archive);
    EXPECT_EQ(archive.GetVersion(), 3);
    archive.Close(stream);
    EXPECT_EQ(in.count, 5);
    EXPECT_EQ(in.ratio, 0.25f);
    EXPECT_EQ(in.title, "units");
    EXPECT_EQ(in.items, out.items);
}

TEST_F(TagArchive, MissingRecordsReadAsZerosEmptyAndNull) {
    const Bytes image = Write([](CTagArchive& a) {
        // Two records with the same tag 7: selector 1 will find 11 and selector 2 will find 12.
        for (int i = 0; i < 2; ++i) {
            int32_t v = 11 + i;
            a.ExchangeValue(7, v);
        }
        a.BeginChunk(8);
        int32_t inner = 99;
        a.ExchangeValue(1, inner);
        a.EndChunk();
    });
    CMemoryStream stream;
    stream.Assign(image.data(), static_cast<int32_t>(image.size()));
    CTagArchive a;
    a.Open(stream, true, 1);
    a.SetSelector(2);
    int32_t v = 0;
    a.ExchangeValue(7, v);
    EXPECT_EQ(v, 12);
    a.SetSelector(3);
    // The -1 shows that a missing value is overwritten with 0. A caller cannot set a default
    // beforehand and expect it to survive.
    v = -1;
    a.ExchangeValue(7, v);
    EXPECT_EQ(v, 0);
    std::string s = "old";
    // The selector is still 3, so the string and the pointer are looked up as a third record of
    // tag 7 and are missing too.
    a.ExchangeString(7, s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(a.ReadPointer(7), nullptr);
    a.SetSelector(1);
    // A missing chunk leaves the current chunk as it was.
    EXPECT_FALSE(a.BeginChunk(42));
    // The failed BeginChunk has no matching EndChunk; an extra one would close a chunk that was
    // never entered.
    a.ExchangeValue(7, v);
    EXPECT_EQ(v, 11);
    EXPECT_TRUE(a.BeginChunk(8));
    a.ExchangeValue(1, v);
    EXPECT_EQ(v, 99);
    a.EndChunk();
    a.Close(stream);
}

TEST_F(TagArchive, ShortRecordZeroFillsTheRest) {
    const Bytes image = Write([](CTagArchive& a) {
        uint16_t small = 0xBEEF;
        a.ExchangeValue(1, small);
    });
    CMemoryStream stream;
    stream.Assign(image.data(), static_cast<int32_t>(image.size()));
    CTagArchive a;
    a.Open(stream, true, 1);
    uint8_t wide[8];
    // The 0xCC filling tells bytes that were cleared from bytes that were never touched. The
    // stored 0xBEEF comes back as EF BE, followed by six zeros.
    std::fill(std::begin(wide), std::end(wide), 0xCC);
    a.ExchangeBytes(1, wide, 8);
    EXPECT_EQ(Bytes(wide, wide + 8), (Bytes{0xEF, 0xBE, 0, 0, 0, 0, 0, 0}));
    a.Close(stream);
}

TEST_F(TagArchive, VersionArgument) {
    const Bytes image = Write([](CTagArchive&) {}, 7);
    // With the argument 1 the version stored in the image, 7, is reported; the argument 5 takes
    // precedence over it.
    for (auto [argument, expected] : {std::pair{1, 7}, std::pair{5, 5}}) {
        CMemoryStream stream;
        stream.Assign(image.data(), static_cast<int32_t>(image.size()));
        CTagArchive a;
        a.Open(stream, true, argument);
        EXPECT_EQ(a.GetVersion(), expected);
        a.Close(stream);
    }
}

TEST_F(TagArchive, SharedObjectsAreStoredOnceAndComeBackAsOne) {
    Bytes image;
    {
        auto* shared = new Node;
        // The test holds one reference on each node, so the two Release calls after writing delete
        // both. That the count then reaches 0 also shows that the archive kept no reference.
        shared->AddRef();
        shared->value = 42;
        shared->name = "shared";
        auto* other = new Node;  // reached only through shared
        other->AddRef();
        other->value = 7;
        shared->next = other;
        image = Write([&](CTagArchive& a) {
            // The same object goes in under two tags, and the node behind its next pointer follows
            // through Hook. That makes three mentions of two objects, besides the null.
            a.WritePointer(1, shared);
            a.WritePointer(2, shared);
            a.WritePointer(3, nullptr);
        });
        shared->Release();
        other->Release();
    }
    EXPECT_EQ(Node::alive, 0);
    // Object table section: two entries (class 5, numbers 1 and 2).
    const size_t mainLength = 2 + MainData(image).size();
    EXPECT_EQ(image[mainLength], 0);
    // The code 2 * 16 stands for 16 bytes, 8 for each of the two entries. The offset counts a
    // 2-byte header for the main data, so that must stay below 128 bytes.
    EXPECT_EQ(image[mainLength + 1], 2 * 16);

    CMemoryStream stream;
    stream.Assign(image.data(), static_cast<int32_t>(image.size()));
    CTagArchive a;
    a.Open(stream, true, 1);
    auto* first = static_cast<Node*>(a.ReadPointer(1));
    auto* second = static_cast<Node*>(a.ReadPointer(2));
    EXPECT_EQ(a.ReadPointer(3), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->value, 42);
    EXPECT_EQ(first->name, "shared");
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->value, 7);
    // References must be taken before Close, which deletes objects that nobody holds. The second
    // node needs its own, since next holds none.
    first->AddRef();  // the caller keeps this one
    first->next->AddRef();
    a.Close(stream);
    EXPECT_EQ(Node::alive, 2);
    // The second node goes first: releasing the first one deletes it, and with it the only pointer
    // used to reach the second.
    first->next->Release();
    first->Release();
    EXPECT_EQ(Node::alive, 0);

    // Objects that nobody took are deleted at Close; unregistered classes read as null.
    ClearArchiveClasses();
    CTagArchive b;
    b.Open(stream, true, 1);
    EXPECT_EQ(b.ReadPointer(1), nullptr);
    b.Close(stream);
    EXPECT_EQ(Node::alive, 0);
}

TEST_F(TagArchive, SectionOrderDoesNotMatter) {
    const Bytes image = Write([](CTagArchive& a) {
        std::string s = "payload";
        a.ExchangeString(1, s);
    }, 9);
    // Split the three sections (all short here) and put them in the order 2, 0, 1.
    std::vector<Bytes> sections;
    for (size_t at = 0; at < image.size();) {
        ASSERT_EQ(image[at + 1] & 1, 0);
        // Half of the length code is the payload size, and 2 is added for the section number and
        // the code itself. This fits short sections only, hence the check above.
        const size_t n = 2 + image[at + 1] / 2;
        sections.emplace_back(image.begin() + static_cast<ptrdiff_t>(at), image.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0][0], 1);
    EXPECT_EQ(sections[1][0], 0);
    EXPECT_EQ(sections[2][0], 2);
    // The writer puts the main data first; here it comes last, after the object table it may refer
    // to.
    Bytes reordered = sections[2];
    reordered.insert(reordered.end(), sections[1].begin(), sections[1].end());
    reordered.insert(reordered.end(), sections[0].begin(), sections[0].end());
    CMemoryStream stream;
    stream.Assign(reordered.data(), static_cast<int32_t>(reordered.size()));
    CTagArchive a;
    a.Open(stream, true, 1);
    std::string s;
    a.ExchangeString(1, s);
    EXPECT_EQ(s, "payload");
    EXPECT_EQ(a.GetVersion(), 9);
    a.Close(stream);
}

TEST_F(TagArchive, StreamsTravelAsChunks) {
    CMemoryStream payload;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    payload.Write(bytes, 5);
    const Bytes image = Write([&](CTagArchive& a) { a.ExchangeStream(3, payload); });
    // Storing a stream leaves it rewound, so a caller who wants to append to it afterwards must
    // seek to the end first.
    EXPECT_EQ(payload.GetPosition(), 0);
    CMemoryStream stream;
    stream.Assign(image.data(), static_cast<int32_t>(image.size()));
    CTagArchive a;
    a.Open(stream, true, 1);
    CMemoryStream back;
    a.ExchangeStream(3, back);
    EXPECT_EQ(back.GetSize(), 5);
    EXPECT_EQ(Bytes(back.GetData(), back.GetData() + 5), Bytes(bytes, bytes + 5));
    CMemoryStream untouched;
    // Two bytes are put in so that a reset would show. A missing stream differs in this from
    // missing values and strings, which are cleared.
    untouched.Write(bytes, 2);
    a.ExchangeStream(4, untouched);  // missing: left as it was
    EXPECT_EQ(untouched.GetSize(), 2);
    a.Close(stream);
}

TEST_F(TagArchive, GarbageNeverCrashesTheReader) {
    auto* node = new Node;
    node->AddRef();
    node->name = "n";
    const Bytes image = Write([&](CTagArchive& a) {
        a.WritePointer(1, node);
        a.BeginChunk(2);
        // 150 characters force the long length form, so that the damage can hit four-byte codes as
        // well.
        std::string s(150, 'q');
        a.ExchangeString(1, s);
        a.EndChunk();
    });
    node->Release();
    // The fixed seed makes a failing round repeat in the next run.
    std::mt19937 rng(5);
    for (int i = 0; i < 1500; ++i) {
        Bytes bad = image;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        // About one image in four is also cut, to anything from zero bytes to one less than its
        // full size.
        if (rng() % 4 == 0) bad.resize(rng() % bad.size());
        CMemoryStream stream;
        stream.Assign(bad.data(), static_cast<int32_t>(bad.size()));
        CTagArchive a;
        a.Open(stream, true, 1);
        a.ReadPointer(1);
        if (a.BeginChunk(2)) {
            std::string s;
            a.ExchangeString(1, s);
            // However large a damaged length code claims to be, the string cannot exceed the data
            // there is.
            EXPECT_LE(s.size(), bad.size());
            a.EndChunk();
        }
        a.Close(stream);
    }
    // Objects created from damaged tables must have been deleted at Close as well.
    EXPECT_EQ(Node::alive, 0);
}

TEST_F(TagArchive, ArchivesStoredOneAfterAnotherReadInTurn) {
    CMemoryStream stream;
    for (int32_t value : {11, 22, 33}) {
        CTagArchive a;
        a.Open(stream, false, 1);
        // The chunk tag is 1, 2 or 3 by archive, so starting in the wrong archive fails at
        // BeginChunk below and not only at the value.
        a.BeginChunk(value / 11);
        a.ExchangeValue(1, value);
        a.EndChunk();
        a.Close(stream);
    }
    const Bytes whole = BytesOf(stream);
    // Whole: each archive from where the one before ended; a fourth finds nothing.
    stream.Seek(0);
    for (int32_t expected : {11, 22, 33}) {
        CTagArchive a;
        EXPECT_TRUE(a.OpenNext(stream, 1));
        int32_t value = 0;
        ASSERT_TRUE(a.BeginChunk(expected / 11));
        a.ExchangeValue(1, value);
        EXPECT_EQ(value, expected);
        a.Close(stream);
    }
    CTagArchive past;
    EXPECT_FALSE(past.OpenNext(stream, 1));
    // After a failed OpenNext the archive can still be asked; it simply holds nothing.
    EXPECT_FALSE(past.BeginChunk(1));
    // Cut inside the second: the first reads, the second as far as it goes.
    CMemoryStream cut;
    // The three images are equally long, so half of the whole is one and a half archives.
    cut.Assign(whole.data(), static_cast<int32_t>(whole.size() * 1 / 2));
    cut.Seek(0);
    CTagArchive first, second;
    EXPECT_TRUE(first.OpenNext(cut, 1));
    EXPECT_TRUE(first.BeginChunk(1));
    EXPECT_FALSE(second.OpenNext(cut, 1));
}
