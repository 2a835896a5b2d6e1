// Zone object files: field forms, the rules for repeated chunks, the older
// behaviour fields, refusal of malformed files and the canonical round trip.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "platform/file.h"
#include "support/temp_dir.h"
#include "mob_fixtures.h"
#include "units/mob_file.h"
#include "world/world_fakes.h"

namespace {

using Writer = std::function<void(CChunkNode& top)>;

// Tests that loop over cases pass the same name each round, so each file replaces the last one and
// must be read before the next is written.
std::filesystem::path TempFile(const std::string& name) { return testing_support::TestTempDir() / name; }

// Truncation matters because several cases reuse one file name: without it the tail of a longer
// earlier file could stay behind the new chunks.
constexpr unsigned kWriteMode =
    platform::File::kRead | platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate;

// A file whose outer chunk holds what the writer puts under it.
std::filesystem::path Chunks(const std::string& name, const Writer& write) {
    // The root and outer nodes are locals, so they are gone before the caller gets the path and
    // opens the file for reading.
    const std::filesystem::path path = TempFile(name);
    CChunkRoot root(path, kWriteMode);
    CChunkNode outer(&root);
    // Files under this outer id are read back with success below, so a refusal in these tests
    // comes from what the writer put inside, not from the id.
    outer.BeginChunk(0x1234);
    write(outer);
    outer.EndChunk();
    return path;
}

// An object list holding one entry chunk of that id with the given fields.
Writer OneEntry(uint32_t entryId, const Writer& fields) {
    // The captures are copies because the returned writer runs after this function has ended;
    // references to the two parameters would dangle by then.
    return [=](CChunkNode& top) {
        CChunkNode list(&top);
        list.BeginChunk(mobchunk::kObjectList);
        CChunkNode entry(&list);
        entry.BeginChunk(entryId);
        fields(entry);
        // The inner chunk has to be ended before the list around it, since the list's extent
        // covers the entry. The nested writers below close in the same order.
        entry.EndChunk();
        list.EndChunk();
    };
}

// The reference points into the file's own entry, so the file must be a named variable that
// outlives it. An empty list makes at() throw, and an entry of another type makes the cast throw,
// so neither case goes on with a bad reference.
template <class T>
const T& OnlyEntry(const CMobFile& file) {
    EXPECT_EQ(file.entries.size(), 1u);
    return dynamic_cast<const T&>(*file.entries.at(0));
}

// The check does not stop the test, because a fatal gtest assertion cannot be used in a function
// that returns a value. After a failed read the caller still gets whatever the file object holds.
CMobFile Read(const std::filesystem::path& path) {
    CMobFile file;
    EXPECT_TRUE(ReadMobFile(path, file));
    return file;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
}

// Builds the payload byte by byte, low byte first, so the result does not depend on the host's
// byte order. For example 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
void WriteFloats(CChunkNode& node, uint32_t id, std::initializer_list<float> values) {
    std::vector<uint8_t> bytes;
    for (float v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(std::bit_cast<uint32_t>(v) >> (8 * i)));
    node.WriteBytesChunk(id, bytes.data(), bytes.size());
}

} // namespace

TEST(MobFile, ObjectFieldsTakeTheirStoredForms) {
    const CMobFile file = Read(Chunks("fields.mob", OneEntry(mobchunk::kObject, [](CChunkNode& e) {
        // The three numbers differ so that their order shows: stored as 1, 2, 3 they come back as
        // (2, 1, 3), with the first two components exchanged.
        WriteFloats(e, 0xB00C, {1.0f, 2.0f, 3.0f});
        // The stored byte is not copied as it stands: 2 is read back as a shadowFlag of 0.
        e.WriteByteChunk(0xB014, 2);
        e.WriteByteChunk(0xB011, 7);
        e.WriteByteChunk(0xB013, 1);
        e.WriteStringChunk(0xB006, "st.tr.4");
        e.WriteDwordChunk(0xB002, 77);
        e.WriteDwordChunk(0x0BAD, 5);  // unknown: skipped
    })));
    const auto& object = OnlyEntry<CMobObject>(file);
    EXPECT_EQ(object.scale, CVector(2.0f, 1.0f, 3.0f));
    EXPECT_EQ(object.shadowFlag, 0);
    EXPECT_EQ(object.playerNumber, 7);
    EXPECT_EQ(object.namedFlag, 1);
    EXPECT_EQ(object.model, "st.tr.4");
    EXPECT_EQ(object.id, 77);
    // Fields the entry left out keep their defaults.
    EXPECT_EQ(object.hitPointPrototype, "none");
    EXPECT_EQ(object.typeNumber, -1);
    // With no type given, the name of a plain object is its type number as text, here the default
    // -1.
    EXPECT_EQ(object.GetTypeName(), "-1");
}

TEST(MobFile, BodyPartListsAppendAndWaveListsReplace) {
    CMobFile file = Read(Chunks("lists.mob", [](CChunkNode& top) {
        CChunkNode list(&top);
        list.BeginChunk(mobchunk::kObjectList);
        CChunkNode object(&list);
        object.BeginChunk(mobchunk::kObject);
        // Two chunks of the same id in one entry: the second adds its names after those of the
        // first, giving trunk, crown, roots.
        object.WriteStringArrayChunk(0xB00D, {"trunk"});
        object.WriteStringArrayChunk(0xB00D, {"crown", "roots"});
        object.EndChunk();
        CChunkNode sound(&list);
        sound.BeginChunk(mobchunk::kSound);
        // The same pattern with the opposite rule: the second wave list discards the first, so
        // only c.wav is left.
        sound.WriteStringArrayChunk(0xCC0A, {"a.wav", "b.wav"});
        sound.WriteStringArrayChunk(0xCC0A, {"c.wav"});
        sound.EndChunk();
        list.EndChunk();
    }));
    // This one must be fatal, as the next lines index both entries without a bounds check.
    ASSERT_EQ(file.entries.size(), 2u);
    EXPECT_EQ(dynamic_cast<CMobObject&>(*file.entries[0]).bodyParts, (std::vector<std::string>{"trunk", "crown", "roots"}));
    EXPECT_EQ(dynamic_cast<CMobSoundSource&>(*file.entries[1]).waves, (std::vector<std::string>{"c.wav"}));
}

TEST(MobFile, TheLastMarkerAndTheLaterScriptWin) {
    struct Case {
        std::vector<uint32_t> markers;
        bool on;
    };
    // 0xC000 switches relations on and 0xD000 switches them off. With no marker they are on; with
    // both, the one written last decides, so the second case ends off and the third ends on.
    const Case cases[] = {{{}, true}, {{0xC000, 0xD000}, false}, {{0xD000, 0xC000}, true}, {{0xD000}, false}};
    for (const Case& c : cases) {
        const CMobFile file = Read(Chunks("markers.mob", [&](CChunkNode& top) {
            // A marker is a bare header with nothing stored under it; its id and its place in the
            // file carry the whole meaning.
            for (uint32_t marker : c.markers) top.WriteHeader(marker, 0);
        }));
        EXPECT_EQ(file.relationsOn, c.on) << c.markers.size();
    }
    // Both script chunks fill the same field, so the order in the file decides and not the form.
    // The second file swaps them to show that the scrambled form has no precedence.
    const CMobFile both = Read(Chunks("scripts.mob", [](CChunkNode& top) {
        top.WriteStringChunk(mobchunk::kScript, "plain");
        top.WriteScrambledStringChunk(mobchunk::kScrambledScript, "scrambled");
    }));
    EXPECT_EQ(both.script, "scrambled");
    const CMobFile reversed = Read(Chunks("scripts2.mob", [](CChunkNode& top) {
        top.WriteScrambledStringChunk(mobchunk::kScrambledScript, "scrambled");
        top.WriteStringChunk(mobchunk::kScript, "plain");
    }));
    EXPECT_EQ(reversed.script, "plain");
}

TEST(MobFile, OlderBehaviourFieldsLowerTheReaction) {
    struct Case {
        std::vector<std::pair<uint32_t, uint8_t>> bytes;
        int32_t reaction;
    };
    // 0xBBBC000E stores the reaction itself, and the older bytes act as ceilings: 0xBBBC0009
    // allows 2, 0xBBBC0008 allows 1 and 0xBBBC0001 allows 0. So 3 with 0xBBBC0008 gives 1, while 1
    // with 0xBBBC0009 stays 1. An older byte alone gives its ceiling, and a record with neither
    // gives 0.
    const Case cases[] = {
        {{{0xBBBC0009, 1}}, 2},
        {{{0xBBBC000E, 3}, {0xBBBC0008, 1}}, 1},
        {{}, 0},
        {{{0xBBBC000E, 3}, {0xBBBC0001, 1}}, 0},
        {{{0xBBBC000E, 1}, {0xBBBC0009, 1}}, 1},
        {{{0xBBBC000E, 3}}, 3},
    };
    for (const Case& c : cases) {
        const CMobFile file = Read(Chunks("behaviour.mob", OneEntry(mobchunk::kUnit, [&](CChunkNode& unit) {
            CChunkNode record(&unit);
            record.BeginChunk(mobchunk::kBehaviour);
            // The bytes go out in the order of the table, so in these cases a stored reaction
            // comes before the older byte that limits it.
            for (auto [id, value] : c.bytes) record.WriteByteChunk(id, value);
            record.EndChunk();
        })));
        const auto& unit = OnlyEntry<CMobUnit>(file);
        // The count covers only records found in the file, while the array keeps its further slots
        // filled with defaults, which is why slot 1 can be checked below.
        EXPECT_EQ(unit.behaviourCount, 1);
        EXPECT_EQ(unit.behaviours[0].reaction, c.reaction) << c.bytes.size();
        // Records the file does not carry keep their defaults.
        EXPECT_EQ(unit.behaviours[1].kind, CUnitAISetup::kSentry);
        EXPECT_EQ(unit.behaviours[1].reaction, 0);
    }
}

TEST(MobFile, BehaviourRecordsCarryRoutesAndSixthRecordIsSkipped) {
    const CMobFile file = Read(Chunks("route.mob", OneEntry(mobchunk::kUnit, [](CChunkNode& unit) {
        // A unit has room for five records. The sixth is well formed and does not make the read
        // fail; it is passed over and the count stays at 5.
        for (int n = 0; n < 6; ++n) {
            CChunkNode record(&unit);
            record.BeginChunk(mobchunk::kBehaviour);
            // Kind 2 reads back as kPatrol and kind 1 as kGuard, so the first record can be told
            // from the ones after it.
            record.WriteDwordChunk(0xBBBC0003, n == 0 ? 2 : 1);
            record.WriteByteChunk(0xBBBC000D, n == 0 ? 1 : 0);
            if (n == 0) {
                CChunkNode point(&record);
                point.BeginChunk(mobchunk::kRoutePoint);
                point.WriteVectorChunk(0xBBBD0001, CVector(4.0f, 5.0f, 0.0f));
                // A look nests inside its route point, and the point inside its record; each level
                // is ended before the one that holds it.
                CChunkNode look(&point);
                look.BeginChunk(mobchunk::kWaypoint);
                look.WriteVectorChunk(0xBBBE0001, CVector(6.0f, 7.0f, 8.0f));
                // The high half 0x1234 is there to prove that it is dropped. The low half 0xFFFE
                // is 65534, which as a signed 16-bit number is 65534 - 65536 = -2.
                look.WriteDwordChunk(0xBBBE0002, 0x1234FFFE);
                // Written as a float but kept as its raw bits: 1.5f becomes the integer
                // 0x3FC00000, so the comparison below goes through bit_cast and not a numeric
                // conversion.
                look.WriteFloatChunk(0xBBBE0003, 1.5f);
                look.WriteByteChunk(0xBBBE0004, 1);
                look.EndChunk();
                point.EndChunk();
            }
            record.EndChunk();
        }
    })));
    const auto& unit = OnlyEntry<CMobUnit>(file);
    EXPECT_EQ(unit.behaviourCount, 5);
    const CUnitAISetup& first = unit.behaviours[0];
    EXPECT_EQ(first.kind, CUnitAISetup::kPatrol);
    EXPECT_EQ(first.flags, CUnitAISetup::kFlagActivate);
    EXPECT_EQ(first.enabled, 1);  // the first record answers alarm 0
    ASSERT_EQ(first.waypoints.size(), 1u);
    EXPECT_EQ(first.waypoints[0].position, CVector(4.0f, 5.0f, 0.0f));
    ASSERT_EQ(first.waypoints[0].looks.size(), 1u);
    const CSetupLook& look = first.waypoints[0].looks[0];
    EXPECT_EQ(look.x, 6.0f);
    EXPECT_EQ(look.y, 7.0f);
    EXPECT_EQ(look.unused, 8.0f);
    EXPECT_EQ(look.wait, -2);  // the low 16 bits, signed
    EXPECT_EQ(look.turn, std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(look.restFlags, 1);
    EXPECT_EQ(unit.behaviours[4].kind, CUnitAISetup::kGuard);
}

TEST(MobFile, MalformedFilesAreRefused) {
    // Each writer closes its chunks properly, so the nesting is sound and the refusal has to come
    // from the check on the content named in the text.
    const std::vector<std::pair<const char*, Writer>> cases = {
        {"environment with four parts",
         [](CChunkNode& top) {
             CChunkNode environment(&top);
             environment.BeginChunk(mobchunk::kEnvironment);
             environment.WriteVectorChunk(1, CVector(1, 0, 0));
             // Ids 1 to 4 give the vector and three floats. A CMobEnvironment holds a vector and
             // four floats, so one part is lacking.
             for (uint32_t id = 2; id <= 4; ++id) environment.WriteFloatChunk(id, 0.5f);
             environment.EndChunk();
         }},
        {"relations without names",
         [](CChunkNode& top) {
             CChunkNode relations(&top);
             relations.BeginChunk(mobchunk::kRelations);
             // 4096 bytes is the full table, 32 * 32 entries of 4 bytes. With the table complete,
             // only the absent names chunk can cause the refusal.
             const std::vector<uint8_t> table(4096);
             relations.WriteBytesChunk(1, table.data(), table.size());
             relations.EndChunk();
         }},
        {"relation table cut short",
         [](CChunkNode& top) {
             CChunkNode relations(&top);
             relations.BeginChunk(mobchunk::kRelations);
             // Here the names chunk is present, though empty, and the table is 96 bytes too short,
             // which is 24 entries.
             const std::vector<uint8_t> table(4000);
             relations.WriteBytesChunk(1, table.data(), table.size());
             relations.WriteStringArrayChunk(2, {});
             relations.EndChunk();
         }},
        {"more trigger circles than bytes",
         OneEntry(mobchunk::kMagicTrap,
                  [](CChunkNode& e) {
                      // The first four bytes are the count, 200, low byte first. The 12 bytes
                      // after it have room for a single circle of three floats.
                      const uint8_t areas[16] = {200, 0, 0, 0};
                      e.WriteBytesChunk(0xBBAB0003, areas, sizeof areas);
                  })},
        {"negative fixed-target count",
         OneEntry(mobchunk::kMagicTrap,
                  [](CChunkNode& e) {
                      // As a signed 32-bit count these bytes are -1, which a check for too large a
                      // count alone could let through.
                      const uint8_t points[4] = {0xFF, 0xFF, 0xFF, 0xFF};
                      e.WriteBytesChunk(0xBBAB0004, points, sizeof points);
                  })},
        {"position chunk shorter than a vector",
         OneEntry(mobchunk::kObject, [](CChunkNode& e) { e.WriteFloatChunk(0xB009, 1.0f); })},
        {"statistics block cut short",
         OneEntry(mobchunk::kUnit,
                  [](CChunkNode& e) {
                      const std::vector<uint8_t> block(100);
                      e.WriteBytesChunk(0xBBBB0004, block.data(), block.size());
                  })},
        {"string array claiming more names than bytes",
         OneEntry(mobchunk::kObject,
                  [](CChunkNode& e) {
                      // Claims 50 names with only four bytes left after the count.
                      const uint8_t names[8] = {50};
                      e.WriteBytesChunk(0xB00D, names, sizeof names);
                  })},
        {"particle type outside the particle table",
         OneEntry(mobchunk::kParticles, [](CChunkNode& e) { e.WriteDwordChunk(0xDD06, 0x2053); })},
        {"particle type of none",
         OneEntry(mobchunk::kParticles, [](CChunkNode& e) { e.WriteDwordChunk(0xDD06, 0); })},
    };
    // Must exist before the first read to collect its warnings. It spans the whole loop, so the
    // check afterwards shows that the message came up at least once, not once for each case.
    world_test::WarningLog warnings;
    for (const auto& [what, write] : cases) {
        CMobFile file;
        EXPECT_FALSE(ReadMobFile(Chunks("malformed.mob", write), file)) << what;
    }
    EXPECT_TRUE(warnings.Has("Malformed chunk file"));

    // A file cut anywhere inside its outer chunk is refused too.
    const std::filesystem::path whole = Chunks("whole.mob", OneEntry(mobchunk::kLever, [](CChunkNode& e) {
        e.WriteByteChunk(0xBBAC0003, 3);
        e.WriteStringChunk(0xB006, "lever");
    }));
    const std::vector<uint8_t> bytes = FileBytes(whole);
    // Runs from the empty file up to one byte short of the whole; the uncut file is left out
    // because it would be accepted.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Fatal on purpose: if the write failed, the read below could be testing the cut from the
        // round before.
        ASSERT_TRUE(platform::WriteWholeFile(TempFile("cut.mob"), bytes.data(), n));
        CMobFile file;
        EXPECT_FALSE(ReadMobFile(TempFile("cut.mob"), file)) << n;
    }
}

TEST(MobFile, CanonicalFilesReadBackAndWriteTheSameBytes) {
    const CMobFile file = mob_test::EveryEntryKind();
    ASSERT_TRUE(WriteMobFile(TempFile("first.mob"), file));
    const CMobFile read = Read(TempFile("first.mob"));
    ASSERT_TRUE(WriteMobFile(TempFile("second.mob"), read));
    // Equal bytes show that reading loses nothing the writer stores. A field the writer left out
    // would be absent from both files alike, so the values are compared one by one below.
    EXPECT_EQ(FileBytes(TempFile("first.mob")), FileBytes(TempFile("second.mob")));

    // The indices used below follow the order in which EveryEntryKind appends: 1 is the unit, 2
    // the magic trap and 3 the lever.
    ASSERT_EQ(read.entries.size(), 8u);
    EXPECT_EQ(read.script, file.script);
    EXPECT_EQ(read.relations.Get(3, 5), 2);
    EXPECT_EQ(read.relations.names.back(), "Fenfolk");
    EXPECT_EQ(read.environment->hour, 14.5f);
    const auto& readUnit = dynamic_cast<const CMobUnit&>(*read.entries[1]);
    EXPECT_EQ(readUnit.snapshot.quickItems, std::vector<std::string>{"salve"});
    EXPECT_EQ(readUnit.snapshot.GetInt(CUnitSnapshot::kMaxHitPoints), 80);
    // A negative wait has to survive its 16-bit stored form, where -3 is 0xFFFD.
    EXPECT_EQ(readUnit.behaviours[0].waypoints[0].looks[0].wait, -3);
    const auto& readTrap = dynamic_cast<const CMobMagicTrap&>(*read.entries[2]);
    EXPECT_EQ(readTrap.block.fixedTargets, (std::vector<CTrapPoint>{{4.0f, 5.0f}, {6.0f, 7.0f}}));
    EXPECT_EQ(readTrap.GetTypeName(), "MagicTrap");
    EXPECT_EQ(dynamic_cast<const CMobLever&>(*read.entries[3]).block.lock.keyId, 12);
}
