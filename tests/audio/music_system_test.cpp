// The music system: themes from "music.reg", its fatal paths, and the zone
// music over a recording stream with a hand-stepped clock and a seeded
// generator.
#include <gtest/gtest.h>

#include "audio/music_stream.h"
#include "audio/music_system.h"
#include "core/random.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "reswriter/reg_writer.h"
#include "support/fatal_trap.h"
#include "support/temp_dir.h"

namespace {

// Records requests; plays the requested track at once and, for the empty
// name in mode 1, keeps playing until the test ends the track.
class RecordingStream final : public IMusicStream {
public:
    // Comparing whole calls lets a test check kind, name, mode and order of a list in one
    // expectation.
    struct Call {
        std::string what;
        std::string name;
        int32_t mode;
        bool operator==(const Call&) const = default;
    };

    int RequestStream(const std::string& name, int32_t mode) override {
        calls.push_back({"request", name, mode});
        // An empty name is recorded but leaves the current track playing, so a test decides when a
        // track ends by clearing the name itself.
        if (!name.empty()) playing = name;
        return 1;
    }
    void StopStream(int32_t mode) override {
        calls.push_back({"stop", "", mode});
        // Only mode 4 silences the track at once. Modes 1 and 2 are merely recorded, which lets a
        // test have a combat track still sounding after its fade-out was asked for.
        if (mode == 4) playing.clear();
    }
    std::string GetStreamName() override { return playing; }
    int32_t GetStreamState() const override { return playing.empty() ? 0 : 1; }
    void WaitStreamSwitch() override {}

    std::vector<Call> calls;
    std::string playing;
};

std::string WriteMusicReg(const std::string& folder) {
    reswriter::RegistryBuilder reg;
    reg.String("Common", "Credits", "credits").String("Common", "MainMenu", "menu");
    reg.String("Fen", "Briefing", "fenbrief").String("Fen", "Constructor", "fencamp");
    // Fen gets only an open list and Reed only a dungeon list, so each section leaves one of its
    // two themes without calm tracks.
    reg.StringArray("Fen", "CalmOpen", {"calm1", "calm2"});
    reg.StringArray("Fen", "Combat", {"fight"});
    reg.StringArray("Reed", "CalmDungeon", {"deep"});
    reg.Section("COMMON");  // skipped in any case
    const auto image = reg.Build();
    const auto dir = testing_support::TestTempDir() / folder;
    platform::CreateFolder(dir);
    platform::WriteWholeFile(dir / "music.reg", image.data(), image.size());
    return dir.string() + "/";
}

// The combat callback holds a pointer to this rig and reads its field on every call, so a test
// changes the combat state by assigning to it, and the rig must stay where it was built.
struct MusicRig {
    RecordingStream stream;
    platform::ManualClock clock{10000};
    CRandom random;
    int32_t combat = 0;
    CMusicSystem music;

    MusicRig() {
        // A fixed seed makes the drawn tracks and pauses the same on each run.
        random.InitWithSeed(11u);
        music.SetStream(&stream);
        music.SetResourcesPath(WriteMusicReg("music"));
        music.SetClock(&clock);
        music.SetRandom(&random);
        music.SetCombatState([this] { return combat; });
        // Create comes last because it reads the registry from the path set above.
        music.Create();
    }
    // The pause the system draws next, from a copy of its generator.
    uint32_t PeekPause() {
        CRandom copy = random;
        // The remainder runs from 0 to 60000, so the pause is 120000 to 180000 ms. Call this
        // before the Segment that draws the pause; afterwards the copy would show the following
        // number.
        return 120000 + copy.Next() % 60001;
    }
};

TEST(MusicSystem, ReadsTheCommonTracksAndAnOpenAndADungeonThemePerSection) {
    MusicRig rig;
    EXPECT_EQ(rig.music.GetCreditsTrack(), "credits");
    EXPECT_EQ(rig.music.GetMainMenuTrack(), "menu");
    const auto& themes = rig.music.Themes();
    // Two sections with two themes each, open first and then dungeon: Fen at 0 and 1, Reed at 2
    // and 3. Briefing and combat tracks are shared by both themes of a section.
    ASSERT_EQ(themes.size(), 4u);
    EXPECT_EQ(themes[0].name, "Fen");
    EXPECT_EQ(themes[0].dungeon, 0);
    EXPECT_EQ(themes[0].calm, (std::vector<std::string>{"calm1", "calm2"}));
    EXPECT_EQ(themes[0].combat, std::vector<std::string>{"fight"});
    EXPECT_EQ(themes[1].dungeon, 1);
    EXPECT_TRUE(themes[1].calm.empty());
    EXPECT_EQ(themes[1].briefing, "fenbrief");
    EXPECT_EQ(themes[1].combat, std::vector<std::string>{"fight"});
    EXPECT_EQ(themes[3].name, "Reed");
    EXPECT_EQ(themes[3].calm, std::vector<std::string>{"deep"});
    EXPECT_TRUE(themes[2].briefing.empty());
    EXPECT_EQ(rig.music.GetClassId(), 14);
    EXPECT_STREQ(rig.music.GetClassName(), "CMusicSystem");
}

TEST(MusicSystem, AMissingFileAndAnUnknownIslandAreFatal) {
    CMusicSystem music;
    music.SetResourcesPath((testing_support::TestTempDir() / "nowhere").string() + "/");
    EXPECT_EQ(testing_support::FatalTextOf([&] { music.Create(); }),
              "CMusicSystem::Create()\nUnable to open file \"music.reg\"");

    MusicRig rig;
    EXPECT_EQ(testing_support::FatalTextOf([&] { rig.music.SetZoneMode("Atlantis", 0); }),
              "CMusicSystem::SetZoneMode()\nUnable to find sound theme for ostel \"Atlantis\"");
    // Letter case does not matter; an empty dungeon list is no fault.
    EXPECT_EQ(testing_support::FatalTextOf([&] { rig.music.SetZoneMode("fEN", 1); }), "<none>");
    // Index 1 is Fen's dungeon theme, chosen by the second argument although its calm list is
    // empty.
    EXPECT_EQ(rig.music.GetThemeIndex(), 1);
}

TEST(MusicSystem, ZoneMusicStartsOnTheFirstReleasedTickThenPausesTwoToThreeMinutes) {
    MusicRig rig;
    rig.music.SetZoneMode("fen", 0);
    EXPECT_EQ(rig.music.GetMode(), CMusicSystem::kZone);
    // A start time of 1 is already past on a clock that stands at 10000, so only the hold keeps
    // the music back.
    EXPECT_EQ(rig.music.GetNextStart(), 1u);
    rig.stream.calls.clear();
    rig.music.Segment();  // held
    EXPECT_TRUE(rig.stream.calls.empty());

    rig.music.SetHold(false);
    // The copy is taken before the Segment, so it yields the same number that the system will use
    // to pick one of the two calm tracks.
    CRandom copy = rig.random;
    const std::string first = copy.Next() % 2 ? "calm2.mp3" : "calm1.mp3";
    rig.music.Segment();
    using Call = RecordingStream::Call;
    // The track starts at once, and the stop in mode 1 queues silence behind it, so it plays once
    // instead of looping. A start time of 0 then means that none is planned.
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"request", first, 4}, {"stop", "", 1}}));
    EXPECT_EQ(rig.music.GetNextStart(), 0u);

    // While it plays nothing happens; when it has ended the pause is drawn.
    rig.stream.calls.clear();
    rig.music.Segment();
    EXPECT_TRUE(rig.stream.calls.empty());
    rig.stream.playing.clear();
    const uint32_t pause = rig.PeekPause();
    rig.music.Segment();
    EXPECT_EQ(rig.music.GetNextStart(), 10000u + pause);
    EXPECT_TRUE(rig.stream.calls.empty());
    // One millisecond short of the planned time nothing may start; the last one makes it due.
    rig.clock.Advance(pause - 1);
    rig.music.Segment();
    EXPECT_TRUE(rig.stream.calls.empty());
    rig.clock.Advance(1);
    rig.music.Segment();
    ASSERT_EQ(rig.stream.calls.size(), 2u);
    EXPECT_EQ(rig.stream.calls[0].mode, 4);
}

TEST(MusicSystem, CombatRequestsACombatTrackAtTheNextCueAndLeavingItFadesOut) {
    MusicRig rig;
    rig.music.SetZoneMode("Fen", 0);
    rig.music.SetHold(false);
    rig.music.Segment();  // a calm track
    rig.stream.calls.clear();
    using Call = RecordingStream::Call;

    rig.combat = 2;
    rig.music.Segment();
    // The theme has a single combat track, so its name is known without looking at the generator.
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"request", "fight.mp3", 3}}));
    EXPECT_TRUE(rig.music.GetCombatMusic());
    rig.music.Segment();  // still in combat: nothing new
    EXPECT_EQ(rig.stream.calls.size(), 1u);

    rig.combat = 0;
    // Leaving combat draws the pause in the same Segment that asks for the fade-out, so the peek
    // has to come first.
    const uint32_t pause = rig.PeekPause();
    rig.music.Segment();
    EXPECT_EQ(rig.stream.calls.back(), (Call{"stop", "", 2}));
    EXPECT_EQ(rig.music.GetNextStart(), 10000u + pause);
    EXPECT_FALSE(rig.music.GetCombatMusic());

    // Back in combat while the combat track still sounds: asked again, so
    // its fade-out turns into a fade-in.
    rig.combat = 2;
    rig.music.Segment();
    EXPECT_EQ(rig.stream.calls.back(), (Call{"request", "fight.mp3", 3}));
    // Combat state 1 is no combat.
    rig.combat = 1;
    rig.music.Segment();
    EXPECT_EQ(rig.stream.calls.back(), (Call{"stop", "", 2}));
}

TEST(MusicSystem, MenusBriefingsCampsAndForcedTracks) {
    MusicRig rig;
    using Call = RecordingStream::Call;
    // The old track is stopped outright before the new one is requested, so the order of the two
    // calls matters.
    rig.music.PlayMainMenu();
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"stop", "", 4}, {"request", "menu.mp3", 4}}));
    EXPECT_EQ(rig.music.GetMode(), CMusicSystem::kMainMenu);
    rig.stream.calls.clear();
    rig.music.PlayBriefing("FEN");
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"stop", "", 4}, {"request", "fenbrief.mp3", 4}}));
    rig.stream.calls.clear();
    // An unknown name only stops the music here, whereas SetZoneMode treats one as fatal. The mode
    // changes all the same.
    rig.music.PlayConstructor("nowhere");
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"stop", "", 4}}));
    EXPECT_EQ(rig.music.GetMode(), CMusicSystem::kConstructor);

    rig.music.PlayTrack("ignored");  // only in zone mode
    // The one call left is the stop from PlayConstructor; the ignored track added none.
    EXPECT_EQ(rig.stream.calls.size(), 1u);
    rig.music.SetZoneMode("Fen", 0);
    rig.music.SetHold(false);
    rig.stream.calls.clear();
    rig.music.PlayTrack("omen");
    EXPECT_EQ(rig.stream.calls, (std::vector<Call>{{"request", "omen.mp3", 4}, {"stop", "", 1}}));
    rig.stream.calls.clear();
    rig.music.Segment();  // the forced track plays: nothing
    EXPECT_TRUE(rig.stream.calls.empty());
    // Once the forced track has ended, the system goes on as after a calm one and draws a normal
    // pause.
    rig.stream.playing.clear();
    const uint32_t pause = rig.PeekPause();
    rig.music.Segment();
    EXPECT_EQ(rig.music.GetNextStart(), 10000u + pause);

    rig.music.Stop();
    EXPECT_EQ(rig.music.GetMode(), CMusicSystem::kNone);
    rig.music.Destroy();
    EXPECT_TRUE(rig.music.Themes().empty());
    // Destroy empties the themes and puts the track name back to the word "none", not to an empty
    // string.
    EXPECT_EQ(rig.music.GetMainMenuTrack(), "none");
}

} // namespace
