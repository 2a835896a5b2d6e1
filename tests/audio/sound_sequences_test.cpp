// Sound sequences and ambient sets, stepped by Update on the null device and
// the hand-stepped clock.
#include <gtest/gtest.h>

#include "audio/sound_manager.h"
#include "audio_fixtures.h"

using namespace audio_test;

namespace {

// Steps the sound manager by hand to check two things that Update drives: sequences, which start
// one named sample after another, and ambient sets, which start a sample at chance moments within
// a time window. A sequence moves on only once its current sample has ended, so its tests pump the
// device first and call Update second. Ambient sets go by the clock, so there the time is set
// before each Update. The outcome is read back from the manager's slots and voices.
constexpr uint32_t k50Ms = 44100 / 20;

std::vector<reswriter::ArchiveEntry> ShortPack() {
    return {{"a.wav", SineWav(500, 0.05, 22050)},
            {"b.wav", SineWav(700, 0.05, 22050)},
            {"c.wav", SineWav(900, 0.05, 22050)},
            {"amb.wav", SineWav(300, 0.02, 22050)}};
}

// The file the sequence in the slot plays now; "" when none.
std::string Playing(CSoundManager& m, int32_t slot) {
    // A freed sequence or an ended sample gives no voice, hence the null check.
    const CSoundManager::SoundVoice* voice = m.GetVoice(m.Sequence(slot).current);
    return voice ? voice->fileName : std::string();
}

// Lets the current samples end and steps once.
void Finish(ManagerRig& rig) {
    // 2205 frames are the 50 ms that a, b and c last at 44,100 Hz; the 10 extra make sure the end
    // is reached. The pump has to come first, as Update starts the next name only after the sample
    // is done.
    rig.device.Pump(k50Ms + 10);
    rig.manager.Update();
}

} // namespace

TEST(SoundSequences, ACountedSequencePlaysItsNamesInTurnThenFreesItsSlot) {
    ManagerRig rig;
    rig.AddPack("seq.res", ShortPack());
    CSoundManager& m = rig.manager;
    const int32_t handle = m.PlaySequence({"a.wav", "b.wav", "c.wav"}, 1, CVector(), 10, 40, false, 3, nullptr);
    // The low byte of a handle is the slot, here 0; the part from 256 up, here 1, tells apart the
    // sequences that use the same slot in turn.
    ASSERT_EQ(handle, 0 + 1 * 256);
    EXPECT_EQ(Playing(m, 0), "a.wav");
    m.Update();
    EXPECT_EQ(Playing(m, 0), "a.wav") << "waits while its sample plays";
    Finish(rig);
    EXPECT_EQ(Playing(m, 0), "b.wav");
    Finish(rig);
    EXPECT_EQ(Playing(m, 0), "c.wav");
    Finish(rig);
    EXPECT_FALSE(m.Sequence(0).active);
    EXPECT_EQ(m.Sequence(0).handle, -1);
}

TEST(SoundSequences, ACallbackChoosesTheNamesAndTheLoop) {
    ManagerRig rig;
    rig.AddPack("callback.res", ShortPack());
    CSoundManager& m = rig.manager;
    // Each pair holds the index played before (-1 at the first call) and the number of samples
    // started so far. The callback answers with the index of the next name, here with the loop
    // flag added for the second.
    std::vector<std::pair<int32_t, int32_t>> calls;
    const int32_t handle = m.PlaySequence({"a.wav", "b.wav"}, 1, CVector(), 10, 40, false, 0,
                                          [&calls](int32_t previous, int32_t started) {
                                              calls.emplace_back(previous, started);
                                              return started == 0 ? 0 : CSoundManager::kLoopFlag | 1;
                                          });
    ASSERT_GE(handle, 0);
    EXPECT_EQ(Playing(m, 0), "a.wav");
    Finish(rig);
    EXPECT_EQ(Playing(m, 0), "b.wav");
    const int32_t loop = m.Sequence(0).current;
    // A looping sample never ends, so these steps must neither start a sample nor call the
    // callback again: the list below stays at two calls.
    for (int i = 0; i < 5; ++i) Finish(rig);
    EXPECT_EQ(m.Sequence(0).current, loop) << "the looping sample holds the sequence";
    EXPECT_EQ(Playing(m, 0), "b.wav");
    EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, 1}}));
    EXPECT_EQ(m.StopSequence(handle), -1);
    EXPECT_FALSE(m.IsAlive(loop));
    EXPECT_FALSE(m.Sequence(0).active);
}

TEST(SoundSequences, AStaleHandleIsRefused) {
    ManagerRig rig;
    rig.AddPack("stale.res", ShortPack());
    CSoundManager& m = rig.manager;
    const int32_t old = m.PlaySequence({"a.wav"}, 1, CVector(), 10, 40, false, -1, nullptr);
    m.StopSequence(old);
    const int32_t fresh = m.PlaySequence({"b.wav"}, 1, CVector(), 10, 40, false, -1, nullptr);
    // The slot is used again, so only the upper part of the handle keeps the old one from reaching
    // the new sequence.
    EXPECT_EQ(fresh & 0xFF, old & 0xFF);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(m.MoveSequence(old, CVector(5, 0, 0)), 0);
    EXPECT_EQ(m.SetSequenceParams(old, CVector(5, 0, 0), 1, 2, 1), 0);
    m.StopSequence(old);
    EXPECT_TRUE(m.Sequence(0).active);
    EXPECT_EQ(m.MoveSequence(fresh, CVector(5, 0, 0)), 1);
    // Moving a sequence also moves the sample it is playing, without waiting for an Update.
    EXPECT_EQ(m.GetVoice(m.Sequence(0).current)->position.x, 5.0f);
    // A freed slot holds -1 as its handle, yet -1 must not match it; 9 was never handed out.
    EXPECT_EQ(m.MoveSequence(-1, CVector()), 0);
    EXPECT_EQ(m.MoveSequence(9, CVector()), 0);
}

TEST(SoundSequences, AFailedStartEndsTheSequence) {
    ManagerRig rig;
    rig.AddPack("fail.res", ShortPack());
    CSoundManager& m = rig.manager;
    EXPECT_EQ(m.PlaySequence({"missing.wav"}, 1, CVector(), 10, 40, false, 2, nullptr), -1);
    EXPECT_FALSE(m.Sequence(0).active);
    EXPECT_EQ(m.PlaySequence({}, 1, CVector(), 10, 40, false, 2, nullptr), -1);
    // Filling every slot also proves that the two refused starts above kept none of them.
    for (int i = 0; i < CSoundManager::kSequenceSlots; ++i)
        EXPECT_GE(m.PlaySequence({"a.wav"}, 1, CVector(), 10, 40, false, -1, nullptr), 0);
    EXPECT_EQ(m.PlaySequence({"a.wav"}, 1, CVector(), 10, 40, false, -1, nullptr), -1);
}

namespace {

// Counts the ambient samples started by evaluations up to `until` ms after
// `start`, in 100 ms steps from `from`; each sample found is stopped.
struct AmbientProbe {
    // Probes may share one rig; each keeps its own counts, so one run can be split by time.
    ManagerRig& rig;
    int fires = 0;
    int evaluations = 0;

    bool Step(uint32_t at) {
        rig.clock.Set(at);
        rig.manager.Update();
        ++evaluations;
        bool fired = false;
        for (int32_t i = 0; i < rig.manager.GetVoiceCount(); ++i) {
            CSoundManager::SoundVoice& voice = rig.manager.Voice(i);
            if (!voice.active || voice.fileName != "amb.wav") continue;
            EXPECT_GE(voice.pan, 0);
            EXPECT_LE(voice.pan, 100);
            EXPECT_GE(voice.baseVolume, 50);
            EXPECT_LE(voice.baseVolume, 100);
            fired = true;
        }
        // Clears the voices so that the next step counts new samples only. The ambient set itself
        // stays active and can fire again.
        rig.manager.StopAll(false);
        fires += fired;
        return fired;
    }
};

} // namespace

TEST(AmbientSets, NearTheCentreTheWaitSpreadsOverItsWindow) {
    ManagerRig rig;
    rig.AddPack("amb.res", ShortPack());
    CSoundManager& m = rig.manager;
    m.SetListener(CVector(0, 0, 0), CVector(1, 0, 0));
    // Both step the same set: early counts the time before 1 s, window the time from 1 s to 5 s.
    AmbientProbe early{rig}, window{rig};
    uint32_t t = 100000;
    for (int trial = 0; trial < 400; ++trial) {
        rig.clock.Set(t);
        const int32_t slot = m.StartAmbientSet({"amb.wav"}, CVector(2, 0, 0), 10, 50, 1000, 5000);
        ASSERT_EQ(slot, 0);
        for (uint32_t e = 100; e < 1000; e += 100) early.Step(t + e);
        // The 4000 ms window in 100 ms steps gives at most 40 evaluations, e = 1000 to 4900. A
        // trial ends at its first fire, since a second one would belong to a new wait.
        for (uint32_t e = 1000; e < 5000; e += 100)
            if (window.Step(t + e)) break;
        m.StopAmbientSet(slot);
        t += 10000;
    }
    EXPECT_EQ(early.fires, 0) << "nothing before 1 s";
    // One chance in 40 at each evaluation of the window.
    const double rate = static_cast<double>(window.fires) / window.evaluations;
    EXPECT_NEAR(rate, 1.0 / 40.0, 0.006) << window.fires << " of " << window.evaluations;
    // From 5 s on it fires at the first evaluation.
    rig.clock.Set(t);
    m.StartAmbientSet({"amb.wav"}, CVector(2, 0, 0), 10, 50, 1000, 5000);
    AmbientProbe late{rig};
    EXPECT_TRUE(late.Step(t + 5000));
}

TEST(AmbientSets, FartherOutTheWaitStretchesAndTheOuterRadiusIsSilent) {
    ManagerRig rig;
    rig.AddPack("outer.res", ShortPack());
    CSoundManager& m = rig.manager;
    m.SetListener(CVector(0, 0, 0), CVector(1, 0, 0));
    // At the inner radius the plain intervals hold: 0 ms fires at once.
    rig.clock.Set(20000);
    int32_t slot = m.StartAmbientSet({"amb.wav"}, CVector(10, 0, 0), 10, 50, 0, 0);
    AmbientProbe probe{rig};
    EXPECT_TRUE(probe.Step(20100));
    // Half way out (f = 40 / 20 = 2) a 500 ms wait is 1000 ms.
    m.MoveAmbientSet(slot, CVector(30, 0, 0), 10, 50, 500, 500);
    // The clock still stood at 20100 at the move, so 900 ms have passed here and exactly 1000 ms
    // at 21100. With both intervals equal there is no window left to chance.
    EXPECT_FALSE(probe.Step(21000));
    EXPECT_TRUE(probe.Step(21100));
    // Exactly at the outer radius: skipped however long it waits.
    m.MoveAmbientSet(slot, CVector(50, 0, 0), 10, 50, 0, 0);
    // A wait of 0 ms would fire at the first step anywhere inside the radius; here 88 steps stay
    // silent.
    for (uint32_t at = 21200; at < 30000; at += 100) EXPECT_FALSE(probe.Step(at));
    EXPECT_EQ(m.StopAmbientSet(slot), -1);
    EXPECT_FALSE(m.Ambient(slot).active);
    EXPECT_EQ(m.Ambient(slot).shortest, -1);
    // Slots outside the table and stopped sets are left alone.
    m.MoveAmbientSet(slot, CVector(), 1, 2, 3, 4);
    EXPECT_FALSE(m.Ambient(slot).active);
    m.MoveAmbientSet(99, CVector(), 1, 2, 3, 4);
}
