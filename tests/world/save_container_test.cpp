/*
 * Checks the container that wraps a saved stream: signature and version words, then, depending on
 * the version, a checksum, a flag byte and a compressed body. Small helpers turn byte vectors into
 * streams and back, so a test can write a container, inspect or damage bytes at known offsets and
 * read it again. A read must either deliver the original payload and version or refuse. Further
 * tests cover the save folder helpers and KeepZoneSaves, which work on real files below the test
 * temp directory and must clear their folders before filling them.
 */
#include "world/save_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "platform/file.h"
#include "world/zone_list.h"
#include "support/temp_dir.h"

namespace {

// The stream measures its size in int32_t, hence the narrowing cast; test payloads stay far below
// that limit.
CMemoryStream MakePayload(const std::vector<uint8_t>& bytes) {
    CMemoryStream s;
    s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return s;
}

// Copies the whole buffer whatever the read position is, so it can be compared with a payload even
// after a Seek. An empty stream gives an empty vector.
std::vector<uint8_t> ContainerBytes(const CMemoryStream& s) {
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Reads a little-endian word: bytes 02 01 00 00 give 0x102 = 258. Each byte is widened to uint32_t
// before the shift, because a promoted int could overflow into its sign bit at << 24. There is no
// bounds check, so the caller must know that at + 3 lies inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The inverse of Word, lowest byte first, for building headers by hand without the writer under
// test.
void PutWord(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A failed write is recorded with EXPECT_TRUE because the ASSERT macros need a function returning
// void. The test then carries on with whatever bytes were written.
std::vector<uint8_t> WriteContainer(int32_t signature, int32_t version, const std::vector<uint8_t>& payload) {
    CMemoryStream source = MakePayload(payload);
    CMemoryStream out;
    EXPECT_TRUE(WriteSaveContainer(out, signature, version, source));
    return ContainerBytes(out);
}

// Reads a container from raw bytes with the usual acceptance range.
bool ReadContainer(const std::vector<uint8_t>& file, int32_t signature, CMemoryStream& target) {
    CMemoryStream source = MakePayload(file);
    return ReadSaveContainer(target, signature, kSaveVersion, kSaveOldestVersion, source);
}

// The phrase occurs three times so that compression is sure to gain; tests that compare the
// compressed size or body with the payload depend on it.
const std::string kSample =
    "zone save payload zone save payload zone save payload with some repetition to compress well";

}  // namespace

TEST(SaveChecksum, MixesWholeWordsOnly) {
    // h = 0x100 -> 0x100 * ((0x100 & 0xFC) | 3) = 0x300.
    const std::vector<uint8_t> one = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(SaveChecksum(one.data(), one.size()), 0x300u);
    // Two words: h = 1 * 3 = 3; then 3 ^ 2 = 1, 1 * 3 = 3.
    const std::vector<uint8_t> two = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(SaveChecksum(two.data(), two.size()), 3u);
    // With no words to mix, the start value 0 comes back.
    EXPECT_EQ(SaveChecksum(nullptr, 0), 0u);

    // A payload of 10 bytes: the last two bytes do not count.
    std::vector<uint8_t> ten = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const uint32_t first8 = SaveChecksum(ten.data(), 8);
    EXPECT_EQ(SaveChecksum(ten.data(), ten.size()), first8);
    ten[8] = 0xEE;
    ten[9] = 0xFF;
    EXPECT_EQ(SaveChecksum(ten.data(), ten.size()), first8);
    // Byte 7 is the top byte of the second word, so one flipped bit there has to change the
    // result. Without this check a function that ignored its input would pass the equalities
    // above.
    ten[7] ^= 1;
    EXPECT_NE(SaveChecksum(ten.data(), ten.size()), first8);
}

TEST(SaveContainer, CurrentVersionIsCompressedWithChecksumAndFlag) {
    const std::vector<uint8_t> payload = Text(kSample);
    const std::vector<uint8_t> file = WriteContainer(kSaveSignatureZone, kSaveVersion, payload);
    // 13 bytes are the full header of the current version: signature at 0, version at 4, checksum
    // at 8, flag at 12. This is an ASSERT because the lines below index up to byte 12.
    ASSERT_GE(file.size(), 13u);
    EXPECT_EQ(Word(file, 0), 258u);
    EXPECT_EQ(Word(file, 4), 116u);
    // The checksum is taken over the payload before compression, not over the bytes stored in the
    // container.
    EXPECT_EQ(Word(file, 8), SaveChecksum(payload.data(), payload.size()));
    EXPECT_EQ(file[12], 1);
    EXPECT_LT(file.size(), 13 + payload.size());  // repetitive text shrinks

    CMemoryStream target;
    ASSERT_TRUE(ReadContainer(file, kSaveSignatureZone, target));
    EXPECT_EQ(ContainerBytes(target), payload);
    // A successful read leaves the target rewound, so a caller can parse it from the first byte,
    // and hands on the version from the header so the parser can pick the right layout.
    EXPECT_EQ(target.GetPosition(), 0);
    EXPECT_EQ(target.GetVersion(), 116);
}

TEST(SaveContainer, EmptyAndTenBytePayloadsRoundTrip) {
    // Ten bytes are two whole words and two bytes the checksum skips; those two must still survive
    // compression. The empty payload has checksum 0 and must be accepted, not mistaken for a
    // missing body.
    for (const std::vector<uint8_t>& payload : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}) {
        const std::vector<uint8_t> file = WriteContainer(kSaveSignatureParty, kSaveVersion, payload);
        EXPECT_EQ(Word(file, 8), SaveChecksum(payload.data(), payload.size()));
        CMemoryStream target;
        ASSERT_TRUE(ReadContainer(file, kSaveSignatureParty, target));
        EXPECT_EQ(ContainerBytes(target), payload);
    }
}

TEST(SaveContainer, OlderVersionsUseTheirOwnLayout) {
    const std::vector<uint8_t> payload = Text(kSample);
    struct Case {
        int32_t version;
        bool checksum;
        bool flag;
        bool compressed;
    };
    // The rows sit on both sides of each change of layout: the body is compressed from 101, the
    // checksum appears at 108 and the flag at 114. 66 and 116 are the ends of the accepted range.
    const Case cases[] = {
        {66, false, false, false},  {100, false, false, false}, {101, false, false, true},
        {107, false, false, true},  {108, true, false, true},   {110, true, false, true},
        {113, true, false, true},   {114, true, true, true},    {116, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> file = WriteContainer(kSaveSignatureScenario, c.version, payload);
        EXPECT_EQ(Word(file, 0), 57005u);
        EXPECT_EQ(Word(file, 4), static_cast<uint32_t>(c.version));
        // Walks past the optional fields to the start of the body. Version 100 stays at 8, version
        // 110 ends at 12 (8 + 4), version 116 at 13 (8 + 4 + 1).
        size_t at = 8;
        if (c.checksum) {
            EXPECT_EQ(Word(file, at), SaveChecksum(payload.data(), payload.size()));
            at += 4;
        }
        if (c.flag) {
            EXPECT_EQ(file[at], 1);
            at += 1;
        }
        const std::vector<uint8_t> body(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
        if (c.compressed) {
            // This only shows that the payload is not stored raw; that the body really expands to
            // it is proved by the round trip below.
            EXPECT_NE(body, payload);
        } else {
            EXPECT_EQ(body, payload);
        }

        CMemoryStream target;
        ASSERT_TRUE(ReadContainer(file, kSaveSignatureScenario, target));
        EXPECT_EQ(ContainerBytes(target), payload);
        EXPECT_EQ(target.GetVersion(), c.version);
    }
}

TEST(SaveContainer, PlainPayloadIsReadWithoutChecksumTest) {
    // Version 116, flag 0, a checksum that matches nothing: read as it is.
    const std::vector<uint8_t> payload = Text("plain bytes");
    std::vector<uint8_t> file;
    PutWord(file, 258);
    PutWord(file, 116);
    // With flag 1 a wrong checksum gets the container refused, as the next test shows. With flag 0
    // the word is stepped over but not compared.
    PutWord(file, 0xDEADBEEF);
    file.push_back(0);
    file.insert(file.end(), payload.begin(), payload.end());
    CMemoryStream target;
    ASSERT_TRUE(ReadContainer(file, kSaveSignatureZone, target));
    EXPECT_EQ(ContainerBytes(target), payload);
    EXPECT_EQ(target.GetVersion(), 116);
}

// Each case spoils one thing in a container that is otherwise good, so a refusal can be traced to
// that one check.
TEST(SaveContainer, RefusedContainersLeaveTargetUntouched) {
    const std::vector<uint8_t> payload = Text(kSample);
    const std::vector<uint8_t> good = WriteContainer(kSaveSignatureZone, kSaveVersion, payload);

    // Patches only the lowest byte of the version word, which is enough for values up to 255. The
    // rest keeps the layout of version 116, so 65 and 117 must be refused by the range check.
    auto withVersion = [&](uint32_t version) {
        std::vector<uint8_t> file = WriteContainer(kSaveSignatureZone, 116, payload);
        file[4] = static_cast<uint8_t>(version);
        return file;
    };
    std::vector<uint8_t> badChecksum = good;
    // Byte 8 is the lowest byte of the stored checksum; the compressed body stays intact and still
    // expands.
    badChecksum[8] ^= 0x40;
    std::vector<uint8_t> badFlag = good;
    badFlag[12] = 2;
    std::vector<uint8_t> damagedBody = good;
    damagedBody[damagedBody.size() / 2] ^= 0x55;
    std::vector<uint8_t> truncatedBody(good.begin(), good.end() - 3);
    std::vector<uint8_t> hugeClaim = good;  // expanded length 0xFFFFFFFF
    // The expanded length is the first word after the 13-byte header. The reader must reject the
    // claim and not try to allocate that much.
    for (size_t i = 13; i < 17; ++i) hugeClaim[i] = 0xFF;

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t signature;
    };
    // The last rows cut the container at successive points of the header: after the signature,
    // halfway through the checksum (10), just before the flag (12) and just after it (13).
    const Case cases[] = {
        {"wrong signature", good, kSaveSignatureScenario},
        {"version 65", withVersion(65), kSaveSignatureZone},
        {"version 117", withVersion(117), kSaveSignatureZone},
        {"checksum mismatch", badChecksum, kSaveSignatureZone},
        {"unknown flag", badFlag, kSaveSignatureZone},
        {"damaged compressed body", damagedBody, kSaveSignatureZone},
        {"truncated compressed body", truncatedBody, kSaveSignatureZone},
        {"compressed body claims 4 GiB", hugeClaim, kSaveSignatureZone},
        {"empty file", {}, kSaveSignatureZone},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 4), kSaveSignatureZone},
        {"no checksum", std::vector<uint8_t>(good.begin(), good.begin() + 10), kSaveSignatureZone},
        {"no flag", std::vector<uint8_t>(good.begin(), good.begin() + 12), kSaveSignatureZone},
        {"no compressed body", std::vector<uint8_t>(good.begin(), good.begin() + 13), kSaveSignatureZone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target gets contents, a version and a position of its own, so that any partial write
        // by a refused read shows up. This lets callers read into a live stream without first
        // taking a copy.
        CMemoryStream target = MakePayload(Text("previous"));
        target.SetVersion(42);
        target.Seek(3);
        EXPECT_FALSE(ReadContainer(c.file, c.signature, target));
        EXPECT_EQ(ContainerBytes(target), Text("previous"));
        EXPECT_EQ(target.GetVersion(), 42);
        EXPECT_EQ(target.GetPosition(), 3);
    }
}

TEST(SaveContainer, ReadsFromTheSourcePositionAndHonoursTheRange) {
    const std::vector<uint8_t> payload = Text(kSample);
    // Two foreign bytes in front show that the container is found at the current position of the
    // source and not at its start.
    std::vector<uint8_t> file = {0xAA, 0xBB};
    const std::vector<uint8_t> container = WriteContainer(kSaveSignatureZone, 110, payload);
    file.insert(file.end(), container.begin(), container.end());
    CMemoryStream source = MakePayload(file);
    source.Seek(2);
    CMemoryStream target;
    // The range is passed newest first, then oldest. Version 110 lies below 111 and is refused
    // here, while 66 to 116 lets it in below.
    EXPECT_FALSE(ReadSaveContainer(target, kSaveSignatureZone, 116, 111, source));
    // Seek again, since the refused read may have moved the source.
    source.Seek(2);
    ASSERT_TRUE(ReadSaveContainer(target, kSaveSignatureZone, 116, 66, source));
    EXPECT_EQ(ContainerBytes(target), payload);
    EXPECT_EQ(target.GetVersion(), 110);
}

TEST(SaveContainer, RoundTripsThroughAFile) {
    std::vector<uint8_t> payload(5000);
    // The fixed seed gives the same payload on each run. Six distinct byte values in random order
    // keep it compressible without the plain repetition of kSample.
    std::mt19937 rng(7);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(rng() % 6);
    const auto path = testing_support::TestTempDir() / "save_container_roundtrip.sav";
    const std::vector<uint8_t> file = WriteContainer(kSaveSignatureZone, kSaveVersion, payload);
    ASSERT_TRUE(platform::WriteWholeFile(path, file.data(), file.size()));
    std::vector<uint8_t> back;
    ASSERT_TRUE(platform::ReadWholeFile(path, back));
    CMemoryStream target;
    ASSERT_TRUE(ReadContainer(back, kSaveSignatureZone, target));
    EXPECT_EQ(ContainerBytes(target), payload);
}

// Damages valid containers at random and reads them back. A damaged container may still be
// accepted, so nothing is asked about the result except that the read returns and the size limit
// holds.
TEST(SaveContainer, FuzzedContainersNeverCrash) {
    std::mt19937 rng(20261212);
    std::vector<std::vector<uint8_t>> seeds;
    // One seed for each body path: 100 is plain, 110 compressed with a checksum, 116 compressed
    // with checksum and flag.
    for (int32_t version : {100, 110, 116}) {
        seeds.push_back(WriteContainer(kSaveSignatureZone, version, Text(kSample)));
    }
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> file = seeds[static_cast<size_t>(i) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
                case 0:
                    // An earlier edit may have emptied the vector, and rng() % 0 would be
                    // undefined; the truncating case needs the same guard.
                    if (!file.empty()) file[rng() % file.size()] = static_cast<uint8_t>(rng());
                    break;
                case 1:
                    if (!file.empty()) file.resize(rng() % file.size());
                    break;
                case 2:
                    // The + 1 lets the new byte also land at the very end, and keeps the modulus
                    // above zero when the vector is empty.
                    file.insert(file.begin() + static_cast<std::ptrdiff_t>(rng() % (file.size() + 1)),
                                static_cast<uint8_t>(rng()));
                    break;
                default:
                    // Keep the header valid so the body parser is exercised.
                    if (file.size() >= 8) {
                        // Bytes 2, 1, 0, 0 are 258, the zone signature. The version becomes 66 +
                        // 0..50, so 66 to 116, all of which the reader accepts.
                        file[0] = 2;
                        file[1] = 1;
                        file[2] = file[3] = 0;
                        file[4] = static_cast<uint8_t>(66 + rng() % 51);
                        file[5] = file[6] = file[7] = 0;
                    }
                    break;
            }
        }
        CMemoryStream target;
        if (ReadContainer(file, kSaveSignatureZone, target)) {
            EXPECT_LE(target.GetSize(), static_cast<int32_t>(kSaveMaxPayloadSize));
        }
    }
}

TEST(SaveFolders, ClearSaveFolderCreatesAndEmpties) {
    const auto folder = testing_support::TestTempDir() / "saves_clear" / "current";
    ASSERT_TRUE(ClearSaveFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The size starts from a fixed 1000000 and adds the bytes of the files, so an empty folder
    // does not report 0.
    EXPECT_EQ(GetCurrentSavesSize(folder), 1000000);

    ASSERT_TRUE(platform::WriteWholeFile(folder / "zone1.sav", std::string(100, 'a')));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "zone2.sav", std::string(23, 'b')));
    ASSERT_TRUE(platform::CreateFolder(folder / "inner"));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "inner" / "kept.sav", std::string(7, 'c')));
    // 1000000 + 100 + 23. The 7 bytes in the inner folder are not counted, as only files directly
    // in the folder matter.
    EXPECT_EQ(GetCurrentSavesSize(folder), 1000123);

    ASSERT_TRUE(ClearSaveFolder(folder));
    EXPECT_FALSE(platform::FileExists(folder / "zone1.sav"));
    EXPECT_FALSE(platform::FileExists(folder / "zone2.sav"));
    // Clearing removes files but does not descend, so a subfolder and its contents survive.
    EXPECT_TRUE(platform::FileExists(folder / "inner" / "kept.sav"));
    EXPECT_EQ(GetCurrentSavesSize(folder), 1000000);
    EXPECT_EQ(GetCurrentSavesSize(testing_support::TestTempDir() / "no_such_folder"), 1000000);
}

// Names become path components, so separators, drive colons, dot names and the empty name are
// refused with an empty optional. Both path builders must agree on each name.
TEST(SaveFolders, SaveAndZoneNamesStayInsideTheirFolder) {
    const std::filesystem::path saves = testing_support::TestTempDir() / "saves";
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"saveq", true}, {"savea", true}, {"save12", true}, {"My Save", true},
        {"", false},     {".", false},    {"..", false},    {"../outside", false},
        {"a/b", false},  {"a\\b", false}, {"C:", false},    {"/etc", false},
        {"..\\up", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = MakeSaveFolderPath(saves, c.name);
        EXPECT_EQ(folder.has_value(), c.accepted);
        if (folder) {
            EXPECT_EQ(*folder, saves / c.name);
        }
        const auto zone = MakeZoneSavePath(saves / "current", c.name);
        EXPECT_EQ(zone.has_value(), c.accepted);
        if (zone) {
            EXPECT_EQ(*zone, saves / "current" / (std::string(c.name) + ".sav"));
        }
    }
    // The length is given explicitly; a plain C string would end at the zero byte and the name
    // would arrive as "a".
    EXPECT_FALSE(MakeSaveFolderPath(saves, std::string_view("a\0b", 3)).has_value());
}

namespace {

// Keeps the variables in a map so a test can compare the complete set afterwards. An unknown name
// reads as 0, the same as a zone that was never marked.
class CMarks : public IZoneSaveMarks {
public:
    float GetVariable(const std::string& name) const override {
        auto it = values.find(name);
        return it == values.end() ? 0.0f : it->second;
    }
    void RemoveVariable(const std::string& name) override { values.erase(name); }
    std::map<std::string, float> values;
};

}  // namespace

// A zone save is copied when its zs. mark is set, its file exists and the zone shares the region
// of the current zone; bz7g is exempt from the region rule. Marks of zones that are not kept are
// removed, so marks and files agree.
TEST(KeepZoneSaves, KeepsVisitedZonesOfTheRegionAndTheAlwaysKeptZone) {
    CZoneList zones;
    zones.ParseText(
        "#zone a1 north game\n#zone a2 north edge\n#zone a3 north game\n"
        "#zone b1 south game\n#zone bz7g south brief\n#zone A1x north game\n");
    const auto root = testing_support::TestTempDir() / "keep_zone_saves";
    const auto from = root / "current";
    const auto to = root / "save1";
    ASSERT_TRUE(ClearSaveFolder(from));
    ASSERT_TRUE(ClearSaveFolder(to));
    // a3 is marked but its file is missing; a2 is not marked though its file exists.
    for (const char* name : {"a1", "a2", "b1", "bz7g", "A1x"}) {
        ASSERT_TRUE(platform::WriteWholeFile(from / (std::string(name) + ".sav"), std::string("save of ") + name));
    }
    ASSERT_TRUE(platform::WriteWholeFile(to / "a1.sav", std::string("stale")));

    CMarks marks;
    for (const char* name : {"a1", "a3", "b1", "bz7g", "A1x"}) marks.values[std::string("zs.") + name] = 1.0f;
    marks.values["zt.a1"] = 12.5f;

    // The party is in a2, so the region is north. a1 and A1x are copied, a3 loses its mark for
    // want of a file, b1 because it is in the south, and bz7g stays although it is southern too.
    KeepZoneSaves(zones, "a2", marks, from, to);

    // Comparing the whole map also catches marks removed by mistake: zt.a1 is no zs. mark and has
    // to survive.
    const std::map<std::string, float> expected = {{"zs.a1", 1.0f}, {"zs.bz7g", 1.0f}, {"zs.A1x", 1.0f}, {"zt.a1", 12.5f}};
    EXPECT_EQ(marks.values, expected);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(to / "a1.sav", text));
    EXPECT_EQ(text, "save of a1");  // overwritten
    EXPECT_TRUE(platform::FileExists(to / "bz7g.sav"));
    EXPECT_TRUE(platform::FileExists(to / "A1x.sav"));
    EXPECT_FALSE(platform::FileExists(to / "b1.sav"));
    EXPECT_FALSE(platform::FileExists(to / "a2.sav"));
    EXPECT_FALSE(platform::FileExists(to / "a3.sav"));

    // Loading applies the same rule again: with the party in the south only
    // bz7g stays.
    ASSERT_TRUE(ClearSaveFolder(from));
    // Source and destination are swapped, and the destination was just cleared, so any file found
    // there comes from this call. a1 and A1x lose their marks now, as b1 lies in the south.
    KeepZoneSaves(zones, "b1", marks, to, from);
    const std::map<std::string, float> afterLoad = {{"zs.bz7g", 1.0f}, {"zt.a1", 12.5f}};
    EXPECT_EQ(marks.values, afterLoad);
    EXPECT_TRUE(platform::FileExists(from / "bz7g.sav"));
    EXPECT_FALSE(platform::FileExists(from / "a1.sav"));
}

// The answer depends on the zone kind alone, so neither a zone list nor a folder is set up.
TEST(KeepZoneSaves, MissionSaveBelongsToGameAndBriefingZones) {
    EXPECT_TRUE(ZoneKindHasMission(kZoneGame));
    EXPECT_TRUE(ZoneKindHasMission(kZoneBrief));
    EXPECT_FALSE(ZoneKindHasMission(kZoneEdge));
}
