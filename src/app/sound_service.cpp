/*
 * Turns the sound requests of world objects, unit notices and the music system into calls on one
 * sound manager. CSoundService gives the manager its device and random generator and installs it
 * for the process until the destructor puts the earlier one back. In a headless run each Update
 * first goes through StepHeadless, which moves clock, device and music stream on together. A unit
 * notice wraps the client world's unit in a short-lived CClientAckUnit for the acknowledgement
 * database, while the ids of the lines stay in CUnitNoticeAcks.
 */
#include "app/sound_service.h"

#include "app/debug_channels.h"
#include "audio/ack_database.h"
#include "client/world_client.h"
#include "platform/audio_device.h"
#include "platform/sdl_audio_device.h"
#include "world/game_state_vars.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "world/animation_database.h"
#include "models/model_services.h"
#include "world/world.h"

namespace {

constexpr int32_t kSequencePriority = 0;
// A line's sound as a unit's client part plays it: priority 1, full volume,
// centred, once, as speech.
constexpr int32_t kAckPriority = 1;

// What the acknowledgements need of a unit of the client world: its voice is
// its sound prototype, its circumstances the client world's.
class CClientAckUnit final : public IAckUnit {
public:
    CClientAckUnit(CUnit& unit, CWorldClient& world, std::map<int32_t, int32_t>& speaking)
        : m_unit(unit), m_world(world), m_speaking(speaking) {}

    bool HasNameId() const override { return IsNameId(m_unit.GetKey()); }
    int32_t GetMovementPosture() const override { return m_unit.GetMoveMode(); }
    bool GetPrototypeName(std::string& name) const override {
        const CUnitPrototype* prototype = m_unit.GetSoundPrototype();
        if (!prototype) return false;
        name = prototype->name;
        return true;
    }
    // Goes from the sound prototype to its model through the unit database; if either is missing,
    // it returns false and leaves name as it was.
    bool GetModelName(std::string& name) const override {
        const CUnitPrototype* prototype = m_unit.GetSoundPrototype();
        const CUnitModel* model = prototype ? GetUnitDatabase().GetPrototypeModel(*prototype) : nullptr;
        if (!model) return false;
        name = model->name;
        return true;
    }
    CVector GetPosition() const override { return m_unit.Position(); }
    bool GetAnimationCode(uint32_t& code) const override {
        const IAnimationSystem* animation = m_unit.GetAnimationSystem();
        const CAnimationEntry* entry = animation ? animation->GetCurrentEntry() : nullptr;
        if (!entry) return false;
        code = entry->key;
        return true;
    }
    uint32_t GetAckSituation() const override { return m_world.GetAckContext(m_unit); }
    void PlayAck(const AckEntry& entry, int32_t kind) override {
        (void)kind;
        CSoundManager* sounds = GetSoundManager();
        if (!sounds) return;
        auto speaking = m_speaking.find(m_unit.GetKey());
        // Ids of finished lines stay in the map, so an entry alone does not mean the unit is
        // speaking; IsAlive decides. While a line still plays, the new one is dropped, not queued.
        if (speaking != m_speaking.end() && sounds->IsAlive(speaking->second)) return;  // one line at a time
        m_speaking[m_unit.GetKey()] = sounds->PlaySound(entry.sound, kAckPriority, 100, 0, false, false, true, false);
    }
    // The entry is erased even when there is no sound manager to stop the line, so no stale id is
    // left for the unit.
    void StopAcks() override {
        auto speaking = m_speaking.find(m_unit.GetKey());
        if (speaking == m_speaking.end()) return;
        if (CSoundManager* sounds = GetSoundManager()) sounds->StopSound(speaking->second);
        m_speaking.erase(speaking);
    }

private:
    CUnit& m_unit;
    CWorldClient& m_world;
    std::map<int32_t, int32_t>& m_speaking;
};

} // namespace

int32_t CWorldSoundPlayer::PlaySound3D(const std::string& name, int32_t priority, const CVector& position,
                                       float nearest, float farthest, bool loop) {
    return m_manager.PlaySound3D(name, priority, position, nearest, farthest, loop, false);
}

int32_t CWorldSoundPlayer::PlaySequence(const std::vector<std::string>& names, const CVector& position, float nearest,
                                        float farthest) {
    // In order, the last one looping.
    const auto last = static_cast<int32_t>(names.size()) - 1;
    // With three names last is 2: started values 0 and 1 pick those indexes, and 2 or more gives
    // index 2 with the loop flag.
    return m_manager.PlaySequence(names, kSequencePriority, position, nearest, farthest, false, 0,
                                  [last](int32_t, int32_t started) {
                                      return started >= last ? last | CSoundManager::kLoopFlag : started;
                                  });
}

int32_t CWorldSoundPlayer::PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan,
                                     int32_t loop, int32_t heightFade, int32_t speech, int32_t compressed) {
    return m_manager.PlaySound(name, priority, volume, pan, loop != 0, heightFade != 0, speech != 0, compressed != 0);
}

CSoundService::CSoundService(bool headless) {
    if (headless) {
        auto null = std::make_unique<platform::NullAudioDevice>();
        // The typed pointer is taken before the move empties the unique_ptr. m_null does not own
        // the device; its being non-null is what marks a headless run in the other methods.
        m_null = null.get();
        m_device = std::move(null);
        m_manager.SetClock(&m_headlessClock);
        // The stream's passes follow the steps (StepHeadless).
        m_manager.SetStreamThread(false);
    } else {
        m_device = platform::CreateSdlAudioDevice();
    }
    m_random.InitWithSeed(kSoundSeed);
    m_manager.SetRandom(&m_random);
    m_manager.Create();
    m_manager.SetOutputDevice(m_device.get());
    m_previousManager = SetSoundManager(&m_manager);
    m_previousPlayer = SetSoundPlayer(&m_player);
}

CSoundService::~CSoundService() {
    // The earlier player and manager go back first, so nothing reaches this manager through them
    // while it is destroyed. Services that overlap must end in reverse order of creation, since
    // each restores what it found.
    SetSoundPlayer(m_previousPlayer);
    SetSoundManager(m_previousManager);
    m_manager.Destroy();
}

bool CSoundService::Init(int32_t sampleRate, int32_t bits) {
    (void)bits;  // the output is always 16-bit
    // WinMain ignores the result, so after a failure here start-up goes on.
    if (!m_manager.Init(nullptr, true, platform::AudioDevice::kDefaultDevice, sampleRate)) {
        ConsolePrint("Sound output: none (" + m_manager.GetLastError() + ")");
        return false;
    }
    ConsolePrint("Sound output: " + std::to_string(m_device->GetRate()) + " Hz stereo, " +
                 std::to_string(m_manager.GetVoiceCount()) + " voices" + (m_null ? " (null device)" : ""));
    return true;
}

void CSoundService::SetVolumes(int32_t sfx, int32_t speech, int32_t streaming) {
    m_manager.SetSFXVolume(sfx);
    m_manager.SetSpeechVolume(speech);
    m_manager.SetStreamVolume(streaming);
}

void CSoundService::Update() {
    if (m_null) StepHeadless();
    m_manager.Update();
}

// At 44100 Hz, 55 ms is 2425.5 frames, rounded up to the 2426 pumped here. The clock moves even
// while the device is closed; the pump and the stream pass wait for an open one.
void CSoundService::StepHeadless() {
    if (!m_null) return;
    m_headlessClock.Advance(kHeadlessStepMs);
    if (!m_null->IsOpen()) return;
    m_null->Pump(kHeadlessFramesPerStep);
    m_manager.StreamPass();
}

// Both streams end at the same manager. The stepped one differs in its wait, which has to drive
// StepHeadless itself because the stream thread is off.
IMusicStream& CSoundService::MusicStream() {
    if (m_null) return m_stepStream;
    return m_manager;
}

int CStepMusicStream::RequestStream(const std::string& name, int32_t mode) {
    return m_service.Manager().RequestStream(name, mode);
}

void CStepMusicStream::StopStream(int32_t mode) { m_service.Manager().StopStream(mode); }

std::string CStepMusicStream::GetStreamName() { return m_service.Manager().GetStreamName(); }

int32_t CStepMusicStream::GetStreamState() const { return m_service.Manager().GetStreamState(); }

// Gives up after 8 steps, 440 ms on the sounds' clock, even if the state is still 2. These steps
// play other sounds on too, though the world is not stepped.
void CStepMusicStream::WaitStreamSwitch() {
    for (int32_t step = 0; step < kMaxWaitSteps && GetStreamState() == 2; ++step) m_service.StepHeadless();
}

std::string CUnitNoticeAcks::OnUnitNotice(CWorldClient& world, int32_t unitKey, int32_t kind) {
    // The cast passes null through, so a null from GetUnit and an object that is not a CUnit both
    // give the empty answer.
    auto* unit = dynamic_cast<CUnit*>(world.GetUnit(unitKey));
    if (!unit) return {};
    CClientAckUnit view(*unit, world, m_speaking);
    const AckEntry* entry = GetAckDatabase().PlayUnitAck(&view, kind);
    return entry ? entry->name : std::string();
}

std::string CUnitNoticeAcks::SayNamedLine(CWorldClient& world, int32_t unitKey, const std::string& name, bool block) {
    auto* unit = dynamic_cast<CUnit*>(world.GetUnit(unitKey));
    if (!unit) return {};
    CClientAckUnit view(*unit, world, m_speaking);
    const AckEntry* entry = GetAckDatabase().PlayNamedUnitAck(&view, name, block);
    return entry ? entry->name : std::string();
}
