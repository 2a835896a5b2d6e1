#pragma once
// The program's sound: the sound manager on the system's output (SDL) or, in
// headless runs, on the null device, which each step pumps by one world tick
// of sound so that samples play out and end as they would. The service also
// installs what the other subsystems reach the sound through: the process's
// sound manager (audio/sound_manager.h) and the world objects' sound player
// (world/client_services.h).
//
// The sounds draw their random choices (which sample of an ambient set, its
// pan and volume, a sequence's next sample) from a generator of their own:
// what the player hears never moves the world's random sequence, which the
// server alone draws from. A headless run also times the sounds by the world
// step instead of the wall clock, so that two runs play the same.
//
// The unit notices the server sends are spoken by the client world's copy of
// the unit (CUnitNoticeAcks), with the voice of its sound prototype. The line
// is played at once through the sound manager, one line at a time per unit.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/shell_services.h"
#include "audio/sound_manager.h"
#include "core/random.h"
#include "gfx/client_services.h"
#include "platform/clock.h"
#include "ui/interface_host.h"

class CWorldClient;
namespace platform {
class AudioDevice;
class NullAudioDevice;
} // namespace platform

// The world objects' sound player over the sound manager.
class CWorldSoundPlayer final : public ISoundPlayer {
public:
    explicit CWorldSoundPlayer(CSoundManager& manager) : m_manager(manager) {}
    int32_t PlaySound3D(const std::string& name, int32_t priority, const CVector& position, float nearest,
                        float farthest, bool loop) override;
    void StopSound(int32_t handle) override { m_manager.StopSound(handle); }
    bool IsPlaying(int32_t handle) override { return m_manager.IsAlive(handle); }
    int32_t PlaySequence(const std::vector<std::string>& names, const CVector& position, float nearest,
                         float farthest) override;
    void MoveSequence(int32_t handle, const CVector& position) override { m_manager.MoveSequence(handle, position); }
    void StopSequence(int32_t handle) override { m_manager.StopSequence(handle); }
    void MoveSound(int32_t handle, const CVector& position, float nearest, float farthest) override {
        m_manager.MoveSound(handle, position, nearest, farthest);
    }
    bool SetSoundVolumePan(int32_t handle, int32_t volume, int32_t pan) override {
        return m_manager.SetSoundVolumePan(handle, volume, pan) != 0;
    }
    int32_t PlaySequenceByRule(const std::vector<std::string>& names, int32_t priority, const CVector& position,
                               float nearest, float farthest, SequenceRule rule) override {
        return m_manager.PlaySequence(names, priority, position, nearest, farthest, false, 0, std::move(rule));
    }
    int32_t StartAmbient(const std::vector<std::string>& names, const CVector& position, float inner, float outer,
                         int32_t shortest, int32_t longest) override {
        return m_manager.StartAmbientSet(names, position, inner, outer, shortest, longest);
    }
    void MoveAmbient(int32_t slot, const CVector& position, float inner, float outer, int32_t shortest,
                     int32_t longest) override {
        m_manager.MoveAmbientSet(slot, position, inner, outer, shortest, longest);
    }
    void StopAmbient(int32_t slot) override { m_manager.StopAmbientSet(slot); }
    int32_t PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan, int32_t loop,
                      int32_t heightFade, int32_t speech, int32_t compressed) override;

private:
    CSoundManager& m_manager;
};

// The interface's sounds (the screens' buttons and cues) through the sound
// manager.
class CInterfaceSoundPlayer final : public IInterfaceSound {
public:
    explicit CInterfaceSoundPlayer(CSoundManager& manager) : m_manager(manager) {}
    int32_t PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan, bool loop,
                      bool heightFade, bool speech, bool reverb) override {
        (void)reverb;  // the mixer has no reverb send
        return m_manager.PlaySound(name, priority, volume, pan, loop, heightFade, speech, false);
    }
    void StopSound(int32_t id) override { m_manager.StopSound(id); }

private:
    CSoundManager& m_manager;
};

// A headless run's clock of the sounds: it moves by the world step only. The
// music stream's worker thread reads it while the main thread moves it.
class CSoundStepClock final : public platform::Clock {
public:
    uint32_t Milliseconds() override { return m_now.load(std::memory_order_relaxed); }
    void SleepMilliseconds(uint32_t ms) override { Advance(ms); }
    void Advance(uint32_t ms) { m_now.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_now{0};
};

class CSoundService;

// The music stream of a headless run, which has no worker thread: the
// service's update runs one pass after the null device has played the step,
// and a wait for a switch plays the null device on, a step at a time on the
// sounds' clock, until the pass that makes the switch, as the output of a
// running game plays on while its main thread waits for the worker.
class CStepMusicStream final : public IMusicStream {
public:
    // Steps a wait plays at most (a switch waits for one buffer of the
    // stream, under four steps).
    static constexpr int32_t kMaxWaitSteps = 8;

    explicit CStepMusicStream(CSoundService& service) : m_service(service) {}
    int RequestStream(const std::string& name, int32_t mode) override;
    void StopStream(int32_t mode) override;
    std::string GetStreamName() override;
    int32_t GetStreamState() const override;
    void WaitStreamSwitch() override;

private:
    CSoundService& m_service;
};

class CSoundService final : public ISoundService {
public:
    // Frames a headless run's null device plays at each step (55 ms at 44.1 kHz).
    static constexpr uint32_t kHeadlessFramesPerStep = 2426;
    // Milliseconds the sounds' clock moves at each step of a headless run.
    static constexpr uint32_t kHeadlessStepMs = 55;
    // The sounds' generator starts from this seed in every run.
    static constexpr uint32_t kSoundSeed = 0x50D5EEDu;

    explicit CSoundService(bool headless);
    ~CSoundService() override;

    bool Init(int32_t sampleRate, int32_t bits) override;
    void OpenStreamTable(const std::string& table, const std::string& streamFolder) override {
        m_manager.SetStreamFolder(streamFolder, table);
    }
    void ClearArchives() override { m_manager.ClearSoundPacks(); }
    void OpenArchive(const std::string& path) override { m_manager.AddSoundPack(path); }
    void SetVolumes(int32_t sfx, int32_t speech, int32_t streaming) override;
    void SetReverseStereo(bool on) override { m_manager.SetReverseStereo(on); }
    void PauseAll() override { m_manager.PauseAll(); }
    void ResumeAll() override { m_manager.ResumeAll(); }
    void Update() override;
    void Shutdown() override { m_manager.Destroy(); }

    CSoundManager& Manager() { return m_manager; }
    // The null device of a headless run (null otherwise).
    platform::NullAudioDevice* GetNullDevice() const { return m_null; }
    // The clock of the sounds in a headless run (null otherwise: the
    // process's).
    platform::Clock* GetClock() { return m_null ? &m_headlessClock : nullptr; }
    // The music stream as the music system reaches it: the sound manager's,
    // or in a headless run the stepped one above.
    IMusicStream& MusicStream();
    // One step of a headless run's sound: the clock and the null device move
    // on by a world step and the music stream takes its pass.
    void StepHeadless();

private:
    std::unique_ptr<platform::AudioDevice> m_device;
    platform::NullAudioDevice* m_null = nullptr;
    CRandom m_random;
    CSoundStepClock m_headlessClock;
    CSoundManager m_manager;
    CWorldSoundPlayer m_player{m_manager};
    CStepMusicStream m_stepStream{*this};
    CSoundManager* m_previousManager = nullptr;
    ISoundPlayer* m_previousPlayer = nullptr;
};

// Speaks the unit notices of the server with the client world's units (see
// above); answers the line's name, or "" when nothing was said. Named lines
// (the scripts' "say" and "say_block") are found by their name.
class CUnitNoticeAcks {
public:
    std::string OnUnitNotice(CWorldClient& world, int32_t unitKey, int32_t kind);
    std::string SayNamedLine(CWorldClient& world, int32_t unitKey, const std::string& name, bool block);

private:
    std::map<int32_t, int32_t> m_speaking;  // unit key -> sound id of its line
};
