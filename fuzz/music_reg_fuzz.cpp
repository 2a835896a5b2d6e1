// The music themes ("music.reg"): any registry image gives themes, or none,
// and the zone music and the menus work with whatever came out.
#include "audio/music_stream.h"
#include "audio/music_system.h"
#include "core/file_registry.h"
#include "core/random.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "reswriter/reg_writer.h"

namespace {

// Takes every request and plays it at once.
class FuzzStream final : public IMusicStream {
public:
    // An empty name leaves the current stream playing but still counts as accepted.
    int RequestStream(const std::string& name, int32_t) override {
        if (!name.empty()) m_playing = name;
        return 1;
    }
    // Only mode 4 silences the stream at once. After any other mode GetStreamName and
    // GetStreamState go on reporting it as playing.
    void StopStream(int32_t mode) override {
        if (mode == 4) m_playing.clear();
    }
    std::string GetStreamName() override { return m_playing; }
    int32_t GetStreamState() const override { return m_playing.empty() ? 0 : 1; }
    // There is nothing to wait for, since a request takes effect inside RequestStream.
    void WaitStreamSwitch() override {}

private:
    std::string m_playing;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    reswriter::RegistryBuilder reg;
    reg.String("Common", "Credits", "menu").String("Common", "MainMenu", "menu");
    reg.String("Hollowmere", "Briefing", "brief").String("Hollowmere", "Constructor", "camp");
    reg.StringArray("Hollowmere", "CalmOpen", {"calm1", "calm2"});
    reg.StringArray("Hollowmere", "CalmDungeon", {"deep"});
    reg.StringArray("Hollowmere", "Combat", {"fight"});
    reg.StringArray("final", "CalmOpen", {"calm2"});
    seeds.Add("themes", reg.Build());
    reswriter::RegistryBuilder empty;
    // Here CalmOpen is a number where the other seed has a list of texts, and the section "common"
    // is in lower case and empty.
    empty.Section("common").Int("Other", "CalmOpen", 3);
    seeds.Add("odd", empty.Build());
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CFileRegistry registry;
    if (!registry.Attach(data, size)) return;
    FuzzStream stream;
    platform::ManualClock clock(1);
    CRandom random;
    // A fixed seed makes an input take the same course on each run.
    random.InitWithSeed(3u);
    // The combat callback holds a reference to this variable, and the music system is handed
    // pointers to the stream, clock and random source. All are declared before it and so outlive
    // it.
    int32_t combat = 0;
    CMusicSystem music;
    music.SetStream(&stream);
    music.SetClock(&clock);
    music.SetRandom(&random);
    music.SetCombatState([&combat] { return combat; });
    music.Load(registry);
    music.PlayMainMenu();
    for (const MusicTheme& theme : music.Themes()) {
        music.PlayBriefing(theme.name);
        music.PlayConstructor(theme.name);
    }
    // front() needs at least one theme. The menu music above is asked for even when there are
    // none.
    if (music.Themes().empty()) return;
    const MusicTheme& first = music.Themes().front();
    music.SetZoneMode(first.name, first.dungeon);
    music.SetHold(false);
    for (int tick = 0; tick < 8; ++tick) {
        // Combat is on at ticks 1, 4 and 7 and off between them, so the zone music has to enter
        // and leave it repeatedly.
        combat = tick % 3 == 1 ? 2 : 0;
        music.Segment();
        clock.Advance(100000);
    }
    // No seed theme lists this track, so it is asked for by name from outside the themes.
    music.PlayTrack("omen");
    music.Segment();
}
