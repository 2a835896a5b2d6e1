// The acknowledgements database: built from its source by the dmdb tool into
// "database.res" and read back, the choice of lines by event kind and
// situation, and reading damaged images.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/ack_database.h"
#include "audio_fixtures.h"
#include "core/mapped_resource.h"
#include "platform/crt_rand.h"
#include "platform/file.h"

using namespace audio_test;
namespace fs = std::filesystem;

namespace {

// The doubled backslashes stand in the tool's input as written, because the string is raw; the
// names read back hold one. Every chance is 100, so the roll doesn't decide which lines speak
// here. "Dup" comes twice on purpose, and three of the ten lines have an empty text.
constexpr const char* kSource = R"(# a test database
acks "Hero"
  line 3 100 "hero\\go.wav" "Going." "go"
  line 35 100 "hero\\broke.wav" "My armour!" "broke"
  line 39 100 "hero\\whisper.wav" "Softly." "whisper"
  line 41 100 "hero\\walkday.wav" "A fine day." "walkday" 0x2282
  line 41 100 "hero\\runday.wav" "Run!" "runday" 0x2281
  line 42 100 "hero\\greet.wav" "Hello." "greet"
acks "Dup"
  line 3 100 "dup\\first.wav" "" "first"
acks "Dup"
  line 3 100 "dup\\second.wav" "" "second"
alerts "wolf model"
  line 46 100 "wolf\\growl.wav" "" "growl"
extras "Hero"
  line 44 100 "hero\\extra.wav" "Extra." "extra"
)";

// What a unit and its client part show the database, and what they were given.
struct FakeUnit : IAckUnit {
    bool nameId = false;
    // At 0 or 1 a unit with a name id whispers, so its kind 3 is answered from kind 39; at 2 it
    // speaks normally.
    int32_t posture = 2;
    std::string prototype = "Hero";
    bool hasPrototype = true;
    std::string model = "wolf model";
    bool hasModel = true;
    bool animated = true;
    // The action code sits above bit 18, and a remark of kind 41 needs one of the gaits there.
    uint32_t animation = 5u << 18;  // walking
    // The same bits as the "walkday" line asks for, so a default unit can make that remark but not
    // "runday", which needs bit 0x1.
    uint32_t situation = 0x2282;
    // Each line given to the unit, as its name and the kind it was played under, which may differ
    // from the kind asked for.
    std::vector<std::pair<std::string, int32_t>> played;
    int stops = 0;

    bool HasNameId() const override { return nameId; }
    int32_t GetMovementPosture() const override { return posture; }
    bool GetPrototypeName(std::string& name) const override {
        name = prototype;
        return hasPrototype;
    }
    // The name is filled in even when the result is false. A caller that ignored the result would
    // still find "wolf model", so the test with hasModel off shows that the result counts.
    bool GetModelName(std::string& name) const override {
        name = model;
        return hasModel;
    }
    CVector GetPosition() const override { return CVector(1, 2, 0); }
    bool GetAnimationCode(uint32_t& code) const override {
        code = animation;
        return animated;
    }
    uint32_t GetAckSituation() const override { return situation; }
    void PlayAck(const AckEntry& entry, int32_t kind) override { played.emplace_back(entry.name, kind); }
    void StopAcks() override { ++stops; }
};

// The database built by the dmdb tool into an archive and read from it.
class AckDatabaseTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, since building the archive starts another process. The tests
    // then share the bytes in s_image.
    static void SetUpTestSuite() {
        const fs::path dir = testing_support::TestTempDir() / "acks";
        fs::create_directories(dir / "src");
        ASSERT_TRUE(platform::WriteWholeFile(dir / "src" / "acks.txt", std::string(kSource)));
        // The paths stand in single quotes so that the shell keeps a folder name with spaces as
        // one argument.
        const std::string command = std::string("'") + DM_BIN_DIR + "/dmdb' build '" + (dir / "src").string() + "' '" +
                                    (dir / "database.res").string() + "'";
        const int status = std::system(command.c_str());
        // The exit code means something only if the tool ended by itself, so WIFEXITED is asked
        // first.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        CMappedResource pack;
        pack.OpenResource((dir / "database.res").string().c_str());
        int32_t size = 0;
        void* data = pack.GetEntry("acks.db", &size);
        ASSERT_NE(data, nullptr);
        // The bytes are copied before CloseFile gives the entry back, so s_image doesn't depend on
        // the archive being open.
        s_image.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        pack.CloseFile(data);
    }

    // Each test reads the image into a fresh database and starts the C run-time's generator from
    // the same seed, so no test depends on what an earlier one drew.
    void SetUp() override {
        db.ReadImage(s_image.data(), s_image.size());
        platform::CrtSrand(1);
    }

    static std::vector<uint8_t> s_image;
    CAckDatabase db;
};

std::vector<uint8_t> AckDatabaseTest::s_image;

} // namespace

TEST_F(AckDatabaseTest, TheToolsDatabaseReadsBackWhole) {
    // Hero and the two Dup records: a repeated name doesn't merge or replace a record in the
    // table, it only decides which one a search finds.
    ASSERT_EQ(db.AckSets().size(), 3u);
    ASSERT_NE(db.FindAckSet("Hero"), nullptr);
    EXPECT_EQ(db.FindAckSet("Hero")->ListOfKind(3)->front().sound, "hero\\go.wav");
    EXPECT_EQ(db.FindAckSet("Hero")->Remarks().size(), 2u);
    EXPECT_EQ(db.FindAckSet("Hero")->Remarks()[0].situation, 0x2282u);
    EXPECT_EQ(db.FindAckSet("hero"), nullptr) << "names are compared exactly";
    // The second and third archives follow the first.
    ASSERT_NE(db.FindAlertAckSet("wolf model"), nullptr);
    ASSERT_NE(db.FindExtraAckSet("Hero"), nullptr);
    EXPECT_EQ(db.FindExtraAckSet("Hero")->ListOfKind(44)->front().name, "extra");
    // Written again, the same bytes.
    EXPECT_EQ(db.WriteImage(), s_image);
    // Lines are numbered in table order; the phrases are those with a text.
    const std::vector<const AckEntry*> all = db.Entries();
    // Six lines of Hero, two of Dup, one alert and one extra. The numbers run on through all three
    // tables, so the order of the tables is part of what is checked.
    ASSERT_EQ(all.size(), 10u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->number, static_cast<int32_t>(i));
    const auto phrases = db.GetPhrases();
    // Ten lines less the two of Dup and the growl, whose texts are empty.
    ASSERT_EQ(phrases.size(), 7u);
    EXPECT_EQ(phrases.front(), std::make_pair(std::string("go"), std::string("Going.")));
    EXPECT_EQ(phrases.back(), std::make_pair(std::string("extra"), std::string("Extra.")));
}

// Each case gives a kind and the unit's state, then the line expected and the kind it is played
// under. Kind 3 from a named unit at posture 0 must come back as "whisper", played as 39. Kind 42
// yields nothing although Hero has "greet" under it, because such lines are reached through
// PlayNamedUnitAck.
TEST_F(AckDatabaseTest, EventKindsChooseTheirLines) {
    struct Case {
        const char* what;
        int32_t kind;
        bool nameId;
        int32_t posture;
        const char* line;  // "" for none
        int32_t playedKind;
    } cases[] = {
        {"an order on a target", 3, false, 0, "go", 3},
        {"a named character lying down whispers", 3, true, 0, "whisper", 39},
        {"crawling too", 3, true, 1, "whisper", 39},
        {"walking it speaks up", 3, true, 2, "go", 3},
        {"kinds without a list", 22, false, 2, "", 0},
        {"a kind with an empty list", 1, false, 2, "", 0},
        {"a creature's cry by its model", 46, false, 2, "growl", 46},
        {"extra lines", 44, false, 2, "extra", 44},
        {"named kinds go by name only", 42, false, 2, "", 0},
        {"unknown kinds", 60, false, 2, "", 0},
    };
    for (const Case& c : cases) {
        FakeUnit unit;
        unit.nameId = c.nameId;
        unit.posture = c.posture;
        const AckEntry* entry = db.PlayUnitAck(&unit, c.kind);
        // An empty expected name means silence: no entry is returned and the unit is handed
        // nothing.
        if (*c.line == 0) {
            EXPECT_EQ(entry, nullptr) << c.what;
            EXPECT_TRUE(unit.played.empty()) << c.what;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry->name, c.line) << c.what;
        ASSERT_EQ(unit.played.size(), 1u) << c.what;
        EXPECT_EQ(unit.played[0], std::make_pair(std::string(c.line), c.playedKind)) << c.what;
    }
    EXPECT_EQ(db.PlayUnitAck(nullptr, 3), nullptr);
    FakeUnit stopped;
    // Kind 255 is a command to fall silent, not an event: it calls StopAcks once and returns no
    // line.
    EXPECT_EQ(db.PlayUnitAck(&stopped, 255), nullptr);
    EXPECT_EQ(stopped.stops, 1);
}

// The client speaks its units' lines when the server tells it to; the rolls
// and choices step the database's own sequence, never the C run-time's, from
// which the world's AI and hits draw: a line spoken or not (a unit the client
// does not hold yet, a game just loaded) leaves the game as it was.
TEST_F(AckDatabaseTest, LinesLeaveTheWorldsSequenceAlone) {
    platform::CrtSrand(12345);
    FakeUnit unit;
    // Each call must return a line, so the unchanged state below is measured over twenty choices
    // that were really made.
    for (int i = 0; i < 20; ++i) ASSERT_NE(db.PlayUnitAck(&unit, 3), nullptr);
    EXPECT_EQ(platform::CrtGetState(), 12345u);
}

// Actions 4, 5 and 6 count as gaits and 8 does not. A line fits when the unit's situation has the
// bits it asks for: 0x2284 lacks both 0x1 and 0x2, and 0x2302 lacks the 0x80 that both remarks
// need.
TEST_F(AckDatabaseTest, RemarksNeedAGaitAndEveryBitOfTheSituation) {
    struct Case {
        bool animated;
        uint32_t action;
        uint32_t situation;
        const char* line;
    } cases[] = {
        {true, 5, 0x2282, "walkday"}, {true, 4, 0x2281, "runday"}, {true, 6, 0x2282, "walkday"},
        {true, 8, 0x2282, ""},        {false, 5, 0x2282, ""},      {true, 5, 0x2284, ""},
        {true, 5, 0x2302, ""},  // at night
    };
    for (const Case& c : cases) {
        // The choice involves a roll, so each case is repeated; a line that fits only by luck
        // would show up in one of the rounds.
        for (int round = 0; round < 20; ++round) {
            FakeUnit unit;
            unit.animated = c.animated;
            // The low bits are set to show that only the part from bit 18 up is read as the
            // action.
            unit.animation = c.action << 18 | 0x3;
            unit.situation = c.situation;
            const AckEntry* entry = db.PlayUnitAck(&unit, 41);
            if (*c.line == 0) {
                EXPECT_EQ(entry, nullptr) << c.action << " " << c.situation;
            } else {
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->name, c.line);
            }
        }
    }
}

TEST_F(AckDatabaseTest, CrashAndWearSoundsPlayAtTheUnit) {
    ManagerRig rig;
    rig.AddPack("crash.res", {{CAckDatabase::kCrashSound, SineWav(300, 0.5, 22050)},
                              {CAckDatabase::kWearSound, SineWav(600, 0.5, 22050)}});
    // The database plays these sounds through the global sound manager, so the rig's takes its
    // place. The rig is local to the test, and the previous manager is put back at the end.
    CSoundManager* previous = SetSoundManager(&rig.manager);
    // Lists the files now sounding, then stops them, so the next call reports only what was
    // started since.
    auto playing = [&rig] {
        std::vector<std::string> names;
        for (int32_t i = 0; i < rig.manager.GetVoiceCount(); ++i)
            if (rig.manager.Voice(i).active) names.push_back(rig.manager.Voice(i).fileName);
        rig.manager.StopAll(false);
        return names;
    };
    FakeUnit unit;
    // Worn down: the wear sound only, no line.
    EXPECT_EQ(db.PlayUnitAck(&unit, 37), nullptr);
    EXPECT_EQ(playing(), std::vector<std::string>{CAckDatabase::kWearSound});
    EXPECT_TRUE(unit.played.empty());
    // Broken: the crash sound and the line.
    ASSERT_NE(db.PlayUnitAck(&unit, 35), nullptr);
    EXPECT_EQ(playing(), std::vector<std::string>{CAckDatabase::kCrashSound});
    // A prototype without lines still crashes; a unit without a prototype does not.
    FakeUnit stranger;
    stranger.prototype = "Nobody";
    EXPECT_EQ(db.PlayUnitAck(&stranger, 36), nullptr);
    EXPECT_EQ(playing(), std::vector<std::string>{CAckDatabase::kCrashSound});
    stranger.hasPrototype = false;
    EXPECT_EQ(db.PlayUnitAck(&stranger, 37), nullptr);
    EXPECT_TRUE(playing().empty());
    SetSoundManager(previous);
}

TEST_F(AckDatabaseTest, NamedLinesDuplicatesAndTheModelFallback) {
    FakeUnit unit;
    // The flag chooses the kind the line is played under, 43 or 42, and not the list searched: the
    // source has "greet" under 42 alone.
    ASSERT_NE(db.PlayNamedUnitAck(&unit, "greet", true), nullptr);
    EXPECT_EQ(unit.played.back(), std::make_pair(std::string("greet"), 43));
    ASSERT_NE(db.PlayNamedUnitAck(&unit, "greet", false), nullptr);
    EXPECT_EQ(unit.played.back(), std::make_pair(std::string("greet"), 42));
    // Part of a name finds nothing, and nothing is added to what the unit played.
    EXPECT_EQ(db.PlayNamedUnitAck(&unit, "gree", true), nullptr);
    EXPECT_EQ(unit.played.size(), 2u);
    // The later of two records with one name answers.
    FakeUnit dup;
    dup.prototype = "Dup";
    ASSERT_NE(db.PlayUnitAck(&dup, 3), nullptr);
    EXPECT_EQ(dup.played.back().first, "second");
    // No alerts under the prototype's name: the model's; no model, none.
    FakeUnit wolf;
    wolf.prototype = "Grey Wolf";
    ASSERT_NE(db.PlayUnitAck(&wolf, 46), nullptr);
    wolf.hasModel = false;
    EXPECT_EQ(db.PlayUnitAck(&wolf, 46), nullptr);
}

// An entry can be chosen when its chance is at least the roll: at 50 the entry with chance 50
// still takes part, at 51 only the one with 100 is left. So a chance of 0 still speaks on a roll
// of 0.
TEST(AckChoice, ChanceAgainstTheRoll) {
    AckList list(3);
    list[0].chance = 0;
    list[1].chance = 50;
    list[2].chance = 100;
    struct Case {
        int32_t roll;
        std::vector<int32_t> allowed;
    } cases[] = {{0, {0, 1, 2}}, {1, {1, 2}}, {50, {1, 2}}, {51, {2}}, {99, {2}}};
    // Carried through all the calls, so that repeated picks from the same list can differ.
    uint32_t sequence = 1;
    for (const Case& c : cases) {
        std::vector<int> seen(3, 0);
        for (int i = 0; i < 300; ++i) {
            const AckEntry* e = CAckDatabase::ChooseAckEntry(list, c.roll, sequence);
            ASSERT_NE(e, nullptr);
            // The result points into the list passed in, so the distance from its start is the
            // entry's index.
            ++seen[static_cast<size_t>(e - list.data())];
        }
        for (int32_t i = 0; i < 3; ++i) {
            const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), i) != c.allowed.end();
            EXPECT_EQ(seen[static_cast<size_t>(i)] > 0, allowed) << "roll " << c.roll << " entry " << i;
        }
    }
    EXPECT_EQ(CAckDatabase::ChooseAckEntry(AckList{}, 0, sequence), nullptr);
    // A negative chance lies below even the lowest roll, so the line is never chosen and a list of
    // such lines gives none.
    list[2].chance = -1;
    list[1].chance = -5;
    list[0].chance = -100;
    EXPECT_EQ(CAckDatabase::ChooseAckEntry(list, 0, sequence), nullptr);
}

TEST(AckDatabase, DamagedImagesReadAsFarAsTheyGo) {
    CAckDatabase db;
    db.AckSets().resize(2);
    db.AckSets()[0].name = "One";
    db.AckSets()[0].lists[3].resize(2);
    db.AckSets()[1].name = "Two";
    db.AlertAckSets().resize(1);
    db.RebuildIndexes();
    const std::vector<uint8_t> image = db.WriteImage();
    // The image is offered at lengths 0, 7, 14 and so on. A cut may lose records but must not
    // produce more than were written: two ack sets and one alert set.
    for (size_t cut = 0; cut < image.size(); cut += 7) {
        CAckDatabase read;
        read.ReadImage(image.data(), cut);
        EXPECT_LE(read.AckSets().size(), 2u);
        EXPECT_LE(read.AlertAckSets().size(), 1u);
    }
    std::vector<uint8_t> noise(999);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
    CAckDatabase read;
    // The noise only has to be read through to the end; what it leaves is not checked until the
    // empty image has been read after it.
    read.ReadImage(noise.data(), noise.size());
    read.ReadImage(nullptr, 0);
    EXPECT_TRUE(read.AckSets().empty());
}

// The two limits are met separately. Records stop at 8192 of 9000, so "last" at index 8999 is
// lost. Lines stop at 131,072 of 140,000: with 70 lines a record they run out in the 1873rd, and
// the records after it are still counted.
TEST(AckDatabase, ReadingStopsAtTheLimitsOfRecordsAndLines) {
    // 9000 records, the first 2000 with two lines in every list: 140,000 lines.
    CAckDatabase db;
    db.AckSets().resize(9000);
    db.AckSets()[8999].name = "last";
    for (size_t r = 0; r < 2000; ++r)
        for (AckList& list : db.AckSets()[r].lists) list.resize(2);
    db.RebuildIndexes();
    const std::vector<uint8_t> image = db.WriteImage();
    CAckDatabase read;
    read.ReadImage(image.data(), image.size());
    EXPECT_EQ(read.AckSets().size(), 8192u);
    EXPECT_EQ(read.FindAckSet("last"), nullptr);
    EXPECT_EQ(read.Entries().size(), 131072u);
}
