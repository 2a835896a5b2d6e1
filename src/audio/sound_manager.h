#pragma once
// The sound manager: every sound effect and speech sample of the game through
// the mixer (audio_mixer.h). A fixed set of voices is shared by plain samples
// (volume and pan given, optionally quieter the higher the listener is) and
// positional samples (placed in the world, heard from the listener); a sound
// of higher priority takes the voice of the quietest-ranked one, and a looping
// sound that finds no voice, or loses its voice, waits in the pending table
// and comes back, at the byte where it stopped, when a voice frees up. Sample
// images come from the sound packs (".res" archives) through a cache that
// drops unused images once it is full or they have not been used for a
// minute. Sequences (samples one after another at one place) and ambient sets
// (random samples, more often near their centre) run from Update
// (sound_sequences.cpp).
//
// One instance lives for the whole run. Everything runs on the main thread;
// the mixer's thread only reports the end of a sample, through the voice's
// done flag. While not running (no output opened) every operation does
// nothing and answers its empty value.
//
// Sound ids are signed 32-bit numbers, -1 meaning none. Volumes in calls are
// per cent 0..100, pans -100 (left) .. 100 (right); voice volumes 0..127.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/music_stream.h"
#include "core/file_registry.h"
#include "core/game_object.h"
#include "core/vector.h"

class CAudioMixer;
class CMappedResource;
class CRandom;
namespace platform {
class AudioDevice;
class Clock;
} // namespace platform

class CSoundManager : public CGameObject, public IMusicStream {
public:
    static constexpr int32_t kClassId = 14;
    static constexpr int32_t kDefaultVoices = 15;
    static constexpr uint32_t kDefaultCacheLimit = 8388608;
    static constexpr uint32_t kCacheIdleMs = 60000;
    static constexpr int32_t kSequenceSlots = 8;
    static constexpr int32_t kAmbientSlots = 16;
    static constexpr uint32_t kAmbientPeriodMs = 100;
    static constexpr int32_t kLoopFlag = 0x40000000;
    // Names and pack entries beyond these are refused.
    static constexpr size_t kMaxSampleName = 259;
    static constexpr int32_t kMaxSampleBytes = 64 << 20;

    struct SampleCacheEntry {
        std::vector<uint8_t> image;
        std::string name;
        uint32_t lastUse = 0;
        uint32_t size = 0;
        int32_t users = 0;
    };

    struct SoundVoice {
        std::string fileName;
        int32_t sample = 0;  // mixer sample handle
        int32_t volume = 0;  // 0..127
        int32_t baseVolume = 0;
        int32_t pan = 0;
        int32_t priority = 0;
        bool active = false;
        bool loop = false;
        bool speech = false;
        float duration = 0.0f;
        std::atomic<bool> done{false};
        bool plain = true;
        bool heightFade = false;
        CVector position;
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        int32_t id = -1;
        SampleCacheEntry* entry = nullptr;
    };

    struct PendingSound {
        std::string fileName;
        int32_t volume = 0;
        int32_t baseVolume = 0;
        int32_t pan = 0;
        int32_t priority = 0;
        bool speech = false;
        float duration = 0.0f;
        bool plain = true;
        bool heightFade = false;
        CVector position;
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        int32_t id = -1;
        uint32_t bytePosition = 0;
    };

    // Chooses a sequence's next name: (previous index, -1 at first; samples
    // started so far) -> index, plus kLoopFlag to loop it; negative ends.
    using SequenceCallback = std::function<int32_t(int32_t previous, int32_t started)>;

    struct CSoundSequence {
        bool active = false;
        std::vector<std::string> names;
        int32_t current = -1;
        CVector position;
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
        int32_t count = 0;
        int32_t index = -1;
        int32_t priority = 0;
        bool random = false;
        SequenceCallback callback;
        int32_t serial = 0;
        int32_t handle = -1;
    };

    struct AmbientSoundSet {
        bool active = false;
        std::vector<std::string> names;
        CVector position;
        float innerRadius = 0.0f;
        float outerRadius = 0.0f;
        int32_t shortest = -1;
        int32_t longest = -1;
        uint32_t lastTime = 0;
    };

    CSoundManager();
    ~CSoundManager() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CSoundManager"; }
    int32_t GetClassId() const override { return kClassId; }

    // What Init uses, set before it: the output (null: Init fails), the voice
    // count, the cache limit in bytes, the millisecond clock (null: the
    // process clock) and the random generator (null: the game's).
    void SetOutputDevice(platform::AudioDevice* device) { m_device = device; }
    void SetVoiceLimit(int32_t voices) { m_voiceLimit = voices > 0 ? voices : kDefaultVoices; }
    void SetCacheLimit(uint32_t bytes) { m_cacheLimit = bytes; }
    void SetClock(platform::Clock* clock) { m_clock = clock; }
    void SetRandom(CRandom* random) { m_random = random; }

    // Opens the output at min(rate, 44100) Hz, stereo, 16-bit, on the device
    // of that index (-1 the default) and makes the voices; 1 on success, 0
    // when no output opens (the manager stays silent). The window is not
    // used: the output does not belong to a window here.
    int Init(void* window, bool reverb, int32_t device, int32_t rate);
    bool IsRunning() const { return m_running; }
    // Why the last Init failed.
    const std::string& GetLastError() const { return m_lastError; }

    int32_t PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan, bool loop,
                      bool heightFade, bool speech, bool compressed);
    int32_t PlaySound3D(const std::string& name, int32_t priority, const CVector& position, float nearDistance,
                        float farDistance, bool loop, bool speech);
    // Ends the sound or drops it from the pending table; always -1.
    int32_t StopSound(int32_t id);
    // Ends every voice, empties the pending table and starts the ids at 0
    // again. Sequences and ambient sets go on. The flag stops the music
    // stream at once too.
    void StopAll(bool stopStream);
    int SetSoundVolumePan(int32_t id, int32_t volume, int32_t pan);
    int MoveSound(int32_t id, const CVector& position, float nearDistance, float farDistance);
    // The voice playing the id (a voice that has ended is let go: none), and
    // the pending record of the id.
    SoundVoice* GetVoice(int32_t id);
    PendingSound* FindLoopingSound(int32_t id);
    // Whether the sound plays or waits.
    bool IsAlive(int32_t id) { return GetVoice(id) || FindLoopingSound(id); }

    int SetSFXVolume(int32_t percent);
    int SetSpeechVolume(int32_t percent);
    int32_t GetSFXVolume() const { return m_effectsVolume; }
    int32_t GetSpeechVolume() const { return m_speechVolume; }
    void SetReverseStereo(bool on) { m_reverseStereo = on; }
    bool GetReverseStereo() const { return m_reverseStereo; }
    // The listener's point (z its height) and facing (only its ground
    // direction counts).
    void SetListener(const CVector& position, const CVector& direction);
    const CVector& GetListenerPosition() const { return m_listener; }
    const CVector& GetListenerDirection() const { return m_direction; }
    void SetReverb(float level, float reflectTime, float decayTime);
    void PauseAll();
    void ResumeAll();

    void ClearSoundPacks();
    // 1 when added (also when not running, without adding), 0 when the pack
    // does not open.
    int AddSoundPack(const std::string& path);
    // The first pack's data of the name (release it with the pack's
    // CloseFile), or null.
    const uint8_t* ReadPackFile(const std::string& name, int32_t& size, CMappedResource** pack = nullptr);
    // Whether one of the packs holds the sample (its data is not read).
    bool FindSample(const std::string& name) const;
    void ListPackFiles(std::vector<std::string>& out, const char* pattern);

    // Once per step: lets ended voices go, restarts pending loops in free
    // voices, advances sequences and, every 100 ms, the ambient sets.
    void Update();

    // Sequences (8 slots) and ambient sets (16 slots).
    int32_t PlaySequence(const std::vector<std::string>& names, int32_t priority, const CVector& position,
                         float nearDistance, float farDistance, bool random, int32_t count,
                         SequenceCallback callback);
    int MoveSequence(int32_t handle, const CVector& position);
    int SetSequenceParams(int32_t handle, const CVector& position, float nearDistance, float farDistance,
                          int32_t count);
    int32_t StopSequence(int32_t handle);
    int32_t StartAmbientSet(const std::vector<std::string>& names, const CVector& position, float innerRadius,
                            float outerRadius, int32_t shortest, int32_t longest);
    void MoveAmbientSet(int32_t slot, const CVector& position, float innerRadius, float outerRadius,
                        int32_t shortest, int32_t longest);
    int32_t StopAmbientSet(int32_t slot);

    // The pan as the mixer takes it: trunc((s x pan + 100) x 127 / 200), s = +1
    // with reverse stereo and -1 without.
    static int32_t MixerPan(int32_t pan, bool reverseStereo);

    // ------------------------------------------------------------ music stream
    // (music_stream.cpp; the mechanics are described in music_stream.h.)

    // Set before Init: how the stream's decoders are made (null: the stream
    // has no decoder and plays nothing; the default decodes MP3), and whether
    // Init starts the worker thread (tests drive the passes by hand).
    void SetStreamDecoderFactory(StreamDecoderFactory factory) { m_decoderFactory = std::move(factory); }
    void SetStreamThread(bool on) { m_streamThread = on; }

    // The track folder and the cue registry: 1 when the registry opened (also
    // when not running), else 0.
    int SetStreamFolder(const std::string& folder, const std::string& cueRegistry);
    int RequestStream(const std::string& name, int32_t mode) override;
    void StopStream(int32_t mode) override;
    std::string GetStreamName() override;
    int32_t GetStreamState() const override { return m_stream.state.load(); }
    // Waits (yielding) until a pending switch is done or the worker has had
    // two seconds; without a worker thread one pass is run here.
    void WaitStreamSwitch() override;
    void SetStreamVolume(int32_t percent);
    void FadeStreamOut();
    void FadeStreamIn();
    // One pass of the worker: steps the fade and feeds every half the output
    // has played with a filled buffer.
    void StreamPass();
    // Fills the spare buffer (exposed for tests, which call it under no lock
    // while no worker runs).
    void RefillStream();
    CMusicStream& Stream() { return m_stream; }
    bool IsStreamWorkerRunning() const { return m_worker.joinable(); }

    // Inspection.
    CAudioMixer* GetMixer() { return m_mixer.get(); }
    int32_t GetVoiceCount() const { return static_cast<int32_t>(m_voices.size()); }
    SoundVoice& Voice(int32_t index) { return m_voices[static_cast<size_t>(index)]; }
    uint32_t GetCacheTotal() const { return m_cacheTotal; }
    const SampleCacheEntry* FindCached(const std::string& name) const;
    size_t GetPendingCount() const { return m_pending.size(); }
    const CSoundSequence& Sequence(int32_t slot) const { return m_sequences[static_cast<size_t>(slot)]; }
    const AmbientSoundSet& Ambient(int32_t slot) const { return m_ambient[static_cast<size_t>(slot)]; }

private:
    void ResetState();
    uint32_t Now() const;
    uint32_t Random();
    SoundVoice* AcquireVoice(int32_t priority);
    SoundVoice* FindVoice(int32_t id);
    void EndVoice(SoundVoice& voice);
    bool LoadSample(SoundVoice& voice, const std::string& name, bool compressed);
    void EvictFor(uint32_t size, uint32_t now);
    void ForgetEntry(SampleCacheEntry* entry);
    int32_t PlainVolume(int32_t base, bool heightFade, bool speech) const;
    void ComputePositional(const CVector& position, float nearDistance, float farDistance, bool speech,
                           int32_t& volume, int32_t& pan) const;
    void Recompute(SoundVoice& voice);
    void Apply(SoundVoice& voice);
    void StartVoice(SoundVoice& voice, bool loop);
    // A voice takes a request's (or a waiting loop's) settings and volume.
    void TakeRequest(SoundVoice& voice, const PendingSound& request, bool loop);
    // Plays a request in a voice, or queues it when it loops and no voice is free.
    int32_t Start(PendingSound& request, bool loop, bool compressed);
    // Changes the playing (recomputed and handed to the mixer) or waiting
    // sound of the id: 1, or 0 when there is none.
    template <class Change>
    int ChangeSound(int32_t id, Change&& change);
    PendingSound MakePending(const SoundVoice& voice) const;
    void RestartPending();
    bool ValidSequence(int32_t handle) const;
    bool Advance(CSoundSequence& sequence);
    void StepSequences();
    void EvaluateAmbient();
    void FreeSequence(CSoundSequence& sequence);
    static void OnSampleEnd(void* user, int32_t sample);
    bool OpenStream();
    void ReleaseStream();
    void StopStreamWorker();
    void StreamWorker();
    uint32_t StreamNow() const;
    // Decodes up to `bytes` bytes into `out`, as long as the decoder gives any.
    int32_t DecodeStream(uint8_t* out, int32_t bytes);
    // Decodes from the start of the track into `out`, filling what is missing.
    void DecodeFromStart(uint8_t* out, int32_t bytes);
    void FillStream(uint8_t* out, int32_t bytes) const;
    void SwitchStream(uint8_t* after, int32_t bytes);
    void CloseStreamTrack(const char* warning);

    bool m_running = false;
    platform::AudioDevice* m_device = nullptr;
    std::unique_ptr<CAudioMixer> m_mixer;
    std::vector<SoundVoice> m_voices;
    int32_t m_voiceLimit = kDefaultVoices;
    uint32_t m_cacheLimit = kDefaultCacheLimit;
    platform::Clock* m_clock = nullptr;
    CRandom* m_random = nullptr;
    std::string m_lastError;

    CVector m_listener;
    CVector m_direction;
    int32_t m_nextId = 0;
    std::map<int32_t, PendingSound> m_pending;
    std::list<SampleCacheEntry> m_cache;  // most recently used first
    std::unordered_map<std::string, SampleCacheEntry*> m_cacheIndex;
    uint32_t m_cacheTotal = 0;
    std::vector<std::unique_ptr<CMappedResource>> m_packs;
    int32_t m_effectsVolume = 100;
    int32_t m_speechVolume = 100;
    bool m_reverseStereo = false;
    bool m_reverbEnabled = false;
    float m_reverbLevel = 0.0f;
    float m_reflectTime = 0.0f;
    float m_decayTime = 0.0f;

    std::vector<CSoundSequence> m_sequences;
    std::vector<AmbientSoundSet> m_ambient;
    uint32_t m_lastAmbient = 0;

    // The music stream and what serves it.
    CMusicStream m_stream;
    StreamDecoderFactory m_decoderFactory = MakeMp3StreamDecoder;
    bool m_streamThread = true;
    bool m_streamOpen = false;
    std::string m_streamFolder;
    std::unique_ptr<CFileRegistry> m_cueRegistry;
    CStreamFileSource m_streamFile;
    std::recursive_mutex m_streamLock;
    std::mutex m_nameLock;
    std::thread m_worker;
    std::atomic<bool> m_workerQuit{false};
    std::mutex m_workerWakeLock;
    std::condition_variable m_workerWake;
};

// The program's sound manager (null until the program installs one); the
// previous one is answered.
CSoundManager* SetSoundManager(CSoundManager* manager);
CSoundManager* GetSoundManager();
