/*
 * Plays the game's samples on a fixed set of mixer voices. PlaySound and PlaySound3D fill a
 * PendingSound and pass it to Start, which finds a voice, copies the settings, loads the image
 * through the cache and starts the mixer sample, or parks a loop in m_pending when no voice can be
 * had. The mixer only raises a voice's done flag; Update, called regularly, frees such voices and
 * refills them from m_pending. Init must succeed first, because Destroy, which it calls, empties
 * packs, cache and settings.
 */
#include "audio/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/audio_mixer.h"
#include "audio/mp3_decoder.h"
#include "audio/wav_file.h"
#include "core/mapped_resource.h"
#include "core/random.h"
#include "platform/audio_device.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

constexpr int32_t kMaxRate = 44100;
// Turns a product of two percentages into a mixer volume: 100 x 100 x 0.0127 = 127, the loudest
// value.
constexpr float kVolumeScale = 0.0127f;
constexpr float kFadeLow = 30.0f;
constexpr float kFadeHigh = 70.0f;
// Must stay equal to kFadeHigh - kFadeLow, or the fade would jump at one of its ends.
constexpr float kFadeSpan = 40.0f;

CSoundManager*& Installed() {
    static CSoundManager* manager = nullptr;
    return manager;
}

// The clamp catches base volumes outside 0..100, which PlaySound takes unchecked.
int32_t RoundVolume(float v) { return std::clamp(static_cast<int32_t>(std::lround(v)), 0, CAudioMixer::kMaxVolume); }

// The listener's height lowers a volume: silent from 70 up, linear between 30 and 70.
float HeightFade(float v, float height) {
    if (height >= kFadeHigh) return 0.0f;
    // At height 50 the factor is 1 - 20 / 40 = 0.5, so half the volume is left.
    if (height > kFadeLow) return v * (1.0f - (height - kFadeLow) / kFadeSpan);
    return v;
}

} // namespace

// Only the pointer changes hands: the previous manager is neither destroyed nor deleted, and the
// caller can put it back later.
CSoundManager* SetSoundManager(CSoundManager* manager) { return std::exchange(Installed(), manager); }
CSoundManager* GetSoundManager() { return Installed(); }

// Gives the sequence and ambient tables their slots at once, so they can be indexed before Create
// runs.
CSoundManager::CSoundManager() { ResetState(); }

CSoundManager::~CSoundManager() { CSoundManager::Destroy(); }

int CSoundManager::Create() {
    ResetState();
    return 1;
}

// Leaves the device, voice limit, cache limit, clock, random generator and reverse stereo alone,
// so what is set before Init survives the Destroy inside it. Both volumes return to 100 and have
// to be set again after Init.
void CSoundManager::ResetState() {
    m_running = false;
    m_listener = CVector();
    m_direction = CVector();
    m_nextId = 0;
    m_effectsVolume = 100;
    m_speechVolume = 100;
    m_reverbEnabled = false;
    m_reverbLevel = m_reflectTime = m_decayTime = 0.0f;
    m_sequences.assign(kSequenceSlots, CSoundSequence{});
    m_ambient.assign(kAmbientSlots, AmbientSoundSet{});
    m_lastAmbient = 0;
}

void CSoundManager::Destroy() {
    // The stream's worker ends first, then the output: after it the mixer's
    // thread reads no image.
    StopStreamWorker();
    if (m_device) m_device->Close();
    if (m_mixer) {
        for (SoundVoice& voice : m_voices) {
            // Voices are ended while the cache still exists, since EndVoice writes to the entry
            // the voice points at.
            if (voice.active) EndVoice(voice);
            m_mixer->ReleaseSample(voice.sample);
        }
    }
    // The stream's output is a mixer sample too, so it is released before the mixer goes.
    ReleaseStream();
    m_voices = std::vector<SoundVoice>();
    m_pending.clear();
    m_cacheIndex.clear();
    m_cache.clear();
    m_cacheTotal = 0;
    m_packs.clear();
    m_mixer.reset();
    ResetState();
}

// Milliseconds in 32 bits wrap after about 49.7 days. Callers compare times by unsigned
// subtraction, which stays right across the wrap.
uint32_t CSoundManager::Now() const { return m_clock ? m_clock->Milliseconds() : platform::TimeGetTime(); }

uint32_t CSoundManager::Random() { return (m_random ? *m_random : GetRandom()).Next(); }

int CSoundManager::Init(void* window, bool reverb, int32_t device, int32_t rate) {
    (void)window;
    Destroy();
    m_lastError.clear();
    if (!m_device) {
        m_lastError = "no output device";
        return 0;
    }
    // Set after Destroy, whose ResetState turns reverb off.
    m_reverbEnabled = reverb;
    const int32_t outputRate = std::clamp(rate, 1, kMaxRate);
    m_mixer = std::make_unique<CAudioMixer>(outputRate);
    if (!m_device->Open(outputRate, device, m_mixer.get(), m_lastError)) {
        m_mixer.reset();
        return 0;
    }
    // The vector is built at its full size and not resized while running: a voice holds an atomic
    // and cannot be moved, and its address is given to the mixer as callback data.
    m_voices = std::vector<SoundVoice>(static_cast<size_t>(m_voiceLimit));
    for (SoundVoice& voice : m_voices) voice.sample = m_mixer->AllocateSample();
    m_running = true;
    // Without a decoder or a free sample the manager runs without music.
    OpenStream();
    return 1;
}

// ---------------------------------------------------------------- volumes

int32_t CSoundManager::MixerPan(int32_t pan, bool reverseStereo) {
    // Without reverse stereo the sign flips: pan -100 gives 200 x 127 / 200 = 127, pan 100 gives 0
    // and the centre gives 63, truncated from 63.5.
    const int32_t s = reverseStereo ? 1 : -1;
    return std::clamp((s * pan + 100) * 127 / 200, 0, CAudioMixer::kMaxPan);
}

// Base 80 with the effects volume at 50 and no height fade gives 80 x 50 x 0.0127 = 50.8, rounded
// to 51.
int32_t CSoundManager::PlainVolume(int32_t base, bool heightFade, bool speech) const {
    float v = static_cast<float>(base);
    if (heightFade) v = HeightFade(v, m_listener.z);
    v = v * static_cast<float>(speech ? m_speechVolume : m_effectsVolume) * kVolumeScale;
    return RoundVolume(v);
}

// Distance and direction are measured on the ground only; height enters through HeightFade alone.
// With near 10, far 50 and a sound 20 away, p = 100 - 25 = 75, and at full effects volume the
// result is 95.25, rounded to 95.
void CSoundManager::ComputePositional(const CVector& position, float nearDistance, float farDistance, bool speech,
                                      int32_t& volume, int32_t& pan) const {
    const float dx = position.x - m_listener.x;
    const float dy = position.y - m_listener.y;
    const float q = dx * dx + dy * dy;
    // Comparing squares spares the root for sounds out of reach, and the negated test also sends a
    // NaN distance here.
    if (!(q <= farDistance * farDistance)) {
        volume = 0;  // out of reach: the pan stays as it was
        return;
    }
    const float d = std::sqrt(q);
    int32_t p = 100;
    // Equal distances leave no span to fade over: within reach is full volume.
    if (d >= nearDistance && farDistance > nearDistance)
        p = 100 - static_cast<int32_t>(std::lround((d - nearDistance) / (farDistance - nearDistance) * 100.0f));
    float v = HeightFade(static_cast<float>(p), m_listener.z);
    v = v * static_cast<float>(speech ? m_speechVolume : m_effectsVolume) * kVolumeScale;
    volume = RoundVolume(v);
    // The dot product with the unit facing is the distance along the view line. The absolute value
    // makes a sound behind pan like one ahead: both are centred, and only the angle away from that
    // line counts.
    const float a = std::fabs(dx * m_direction.x + dy * m_direction.y);
    // Rounding can push a slightly above d, and at d = 0 there is no direction and nothing to
    // divide by; both count as centred.
    if (a > d || d == 0.0f) {
        pan = 0;
    } else {
        const float angle = std::acos(std::clamp(a / d, 0.0f, 1.0f));
        pan = static_cast<int32_t>(std::lround(angle * 100.0f / kHalfPi));
        // The cross product tells the side. Facing (1, 0) with the sound at (0, 5), a is 0, the
        // angle is a quarter turn and the pan is 100; 5 > 0 then makes it -100.
        if (dy * m_direction.x > dx * m_direction.y) pan = -pan;
    }
}

void CSoundManager::Recompute(SoundVoice& voice) {
    if (voice.plain) voice.volume = PlainVolume(voice.baseVolume, voice.heightFade, voice.speech);
    else ComputePositional(voice.position, voice.nearDistance, voice.farDistance, voice.speech, voice.volume, voice.pan);
}

void CSoundManager::Apply(SoundVoice& voice) {
    m_mixer->SetVolume(voice.sample, voice.volume);
    m_mixer->SetPan(voice.sample, MixerPan(voice.pan, m_reverseStereo));
}

// Playing voices change at once. Waiting loops need no visit, because TakeRequest computes their
// volume afresh when they restart. The answer is 0 in either case.
int CSoundManager::SetSFXVolume(int32_t percent) {
    if (!m_running) return 0;
    m_effectsVolume = std::clamp(percent, 0, 100);
    for (SoundVoice& voice : m_voices) {
        if (!voice.active) continue;
        Recompute(voice);
        Apply(voice);
    }
    return 0;
}

int CSoundManager::SetSpeechVolume(int32_t percent) {
    if (!m_running) return 0;
    m_speechVolume = std::clamp(percent, 0, 100);
    for (SoundVoice& voice : m_voices) {
        if (!voice.active) continue;
        Recompute(voice);
        Apply(voice);
    }
    return 0;
}

void CSoundManager::SetListener(const CVector& position, const CVector& direction) {
    if (!m_running) return;
    m_listener = position;
    const float h = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // Dividing by the ground length gives the pan computation a unit vector in x and y. A listener
    // looking straight up or down has no ground direction and is taken to face along +x.
    m_direction = h > 0.0f ? CVector(direction.x / h, direction.y / h, direction.z / h) : CVector(1.0f, 0.0f, 0.0f);
    for (SoundVoice& voice : m_voices) {
        if (!voice.active) continue;
        Recompute(voice);
        Apply(voice);
    }
}

// The values reach the mixer in StartVoice, so sounds already playing keep the reverb they started
// with.
void CSoundManager::SetReverb(float level, float reflectTime, float decayTime) {
    m_reverbLevel = level;
    m_reflectTime = reflectTime;
    m_decayTime = decayTime;
}

// ---------------------------------------------------------------- voices

CSoundManager::SoundVoice* CSoundManager::FindVoice(int32_t id) {
    if (id < 0) return nullptr;
    for (SoundVoice& voice : m_voices)
        if (voice.active && voice.id == id) return &voice;
    return nullptr;
}

// Gives up the voice's hold on its cached image but leaves the image in the cache; once users is
// 0, EvictFor may drop it. The voice keeps its mixer sample for the next sound.
void CSoundManager::EndVoice(SoundVoice& voice) {
    if (voice.entry) --voice.entry->users;
    voice.entry = nullptr;
    m_mixer->EndSample(voice.sample);
    voice.active = false;
    voice.done = false;
    voice.id = -1;
}

CSoundManager::PendingSound CSoundManager::MakePending(const SoundVoice& voice) const {
    PendingSound record;
    record.fileName = voice.fileName;
    record.volume = voice.volume;
    record.baseVolume = voice.baseVolume;
    record.pan = voice.pan;
    record.priority = voice.priority;
    record.speech = voice.speech;
    record.duration = voice.duration;
    record.plain = voice.plain;
    record.heightFade = voice.heightFade;
    record.position = voice.position;
    record.nearDistance = voice.nearDistance;
    record.farDistance = voice.farDistance;
    record.id = voice.id;
    // Has to be read before EndVoice ends the sample, or the place to resume from is lost.
    record.bytePosition = m_mixer->GetSamplePosition(voice.sample);
    return record;
}

// Takes the first idle voice, else the first of those with the lowest priority, and that one only
// if the newcomer ranks strictly higher. With voices at 3, 1 and 1, priority 2 takes the second
// voice while priority 1 gets null. The voice comes back inactive; LoadSample makes it active.
CSoundManager::SoundVoice* CSoundManager::AcquireVoice(int32_t priority) {
    for (SoundVoice& voice : m_voices)
        if (!voice.active) return &voice;
    SoundVoice* lowest = nullptr;
    for (SoundVoice& voice : m_voices)
        if (!lowest || voice.priority < lowest->priority) lowest = &voice;
    if (!lowest || !(lowest->priority < priority)) return nullptr;
    // A looping sound lives on in the pending table, to come back where it was cut.
    if (lowest->loop) m_pending[lowest->id] = MakePending(*lowest);
    EndVoice(*lowest);
    return lowest;
}

// Runs on the mixer's thread, so it touches nothing but the atomic flag; cache counts and voice
// state are left to the main thread.
void CSoundManager::OnSampleEnd(void* user, int32_t sample) {
    (void)sample;
    static_cast<SoundVoice*>(user)->done = true;
}

void CSoundManager::StartVoice(SoundVoice& voice, bool loop) {
    if (loop) m_mixer->SetLoopCount(voice.sample, 0);
    Apply(voice);
    // Volume, pan and the callback are set before the start, so the sound does not begin at a
    // wrong level and the end of a very short sample is not missed.
    m_mixer->RegisterEndCallback(voice.sample, &CSoundManager::OnSampleEnd, &voice);
    if (m_reverbEnabled) m_mixer->SetReverb(voice.sample, m_reverbLevel, m_reflectTime, m_decayTime);
    m_mixer->StartSample(voice.sample);
}

// Copies settings only. File name, cache entry, id and the active flag are set by LoadSample once
// the image is accepted, so a failure in between leaves the voice free. The request's pan matters
// for positional sounds too: it stands while they are out of reach.
void CSoundManager::TakeRequest(SoundVoice& voice, const PendingSound& request, bool loop) {
    m_mixer->InitSample(voice.sample);
    voice.loop = loop;
    voice.baseVolume = request.baseVolume;
    voice.pan = request.pan;
    voice.priority = request.priority;
    voice.speech = request.speech;
    voice.duration = request.duration;
    voice.plain = request.plain;
    voice.heightFade = request.heightFade;
    voice.position = request.position;
    voice.nearDistance = request.nearDistance;
    voice.farDistance = request.farDistance;
    Recompute(voice);
}

// Answers the id of the playing or waiting sound, or -1.
int32_t CSoundManager::Start(PendingSound& request, bool loop, bool compressed) {
    if (!m_running) return -1;
    SoundVoice* voice = AcquireVoice(request.priority);
    if (!voice) {
        // A loop waits for a voice; anything else is dropped.
        if (!loop) return -1;
        // The waiting loop gets its id now and keeps it when it restarts, so the caller can move
        // or stop it meanwhile.
        request.id = m_nextId++;
        m_pending[request.id] = request;
        return request.id;
    }
    TakeRequest(*voice, request, loop);
    // A one-shot that would not be heard is not started.
    if (!loop && (voice->plain ? request.baseVolume : voice->volume) == 0) return -1;
    if (!LoadSample(*voice, request.fileName, compressed)) return -1;
    StartVoice(*voice, loop);
    return voice->id;
}

int32_t CSoundManager::PlaySound(const std::string& name, int32_t priority, int32_t volume, int32_t pan, bool loop,
                                 bool heightFade, bool speech, bool compressed) {
    PendingSound request;
    request.fileName = name;
    request.baseVolume = volume;
    request.pan = pan;
    request.priority = priority;
    request.speech = speech;
    request.heightFade = heightFade;
    return Start(request, loop, compressed);
}

int32_t CSoundManager::PlaySound3D(const std::string& name, int32_t priority, const CVector& position,
                                   float nearDistance, float farDistance, bool loop, bool speech) {
    PendingSound request;
    request.fileName = name;
    request.priority = priority;
    request.speech = speech;
    request.plain = false;
    request.position = position;
    request.nearDistance = nearDistance;
    request.farDistance = farDistance;
    return Start(request, loop, false);
}

int32_t CSoundManager::StopSound(int32_t id) {
    if (!m_running) return -1;
    // An id belongs to a voice or to the pending table, not both, so one of the two steps is
    // enough; an unknown id changes nothing.
    if (SoundVoice* voice = FindVoice(id)) EndVoice(*voice);
    else m_pending.erase(id);
    return -1;
}

void CSoundManager::StopAll(bool stopStream) {
    if (!m_running) return;
    if (stopStream) StopStream(4);
    for (SoundVoice& voice : m_voices)
        if (voice.active) EndVoice(voice);
    // Numbering can restart because no voice and no waiting loop holds an id any more.
    m_nextId = 0;
    m_pending.clear();
}

CSoundManager::SoundVoice* CSoundManager::GetVoice(int32_t id) {
    if (!m_running) return nullptr;
    SoundVoice* voice = FindVoice(id);
    // A sample can end between two calls of Update; letting it go here keeps callers from changing
    // a finished sound.
    if (voice && voice->done) {
        EndVoice(*voice);
        return nullptr;
    }
    return voice;
}

CSoundManager::PendingSound* CSoundManager::FindLoopingSound(int32_t id) {
    if (!m_running) return nullptr;
    auto it = m_pending.find(id);
    return it == m_pending.end() ? nullptr : &it->second;
}

// The change is applied to a SoundVoice or to a PendingSound, so it may use only fields that both
// have under the same name. A waiting record is not recomputed, since TakeRequest does that on
// restart.
template <class Change>
int CSoundManager::ChangeSound(int32_t id, Change&& change) {
    if (!m_running) return 0;
    if (SoundVoice* voice = GetVoice(id)) {
        change(*voice);
        Recompute(*voice);
        Apply(*voice);
        return 1;
    }
    if (PendingSound* record = FindLoopingSound(id)) {
        change(*record);
        return 1;
    }
    return 0;
}

// Also turns a positional sound into a plain one; MoveSound does the reverse.
int CSoundManager::SetSoundVolumePan(int32_t id, int32_t volume, int32_t pan) {
    return ChangeSound(id, [&](auto& sound) {
        sound.baseVolume = volume;
        sound.pan = pan;
        sound.plain = true;
    });
}

int CSoundManager::MoveSound(int32_t id, const CVector& position, float nearDistance, float farDistance) {
    return ChangeSound(id, [&](auto& sound) {
        sound.position = position;
        sound.nearDistance = nearDistance;
        sound.farDistance = farDistance;
        sound.plain = false;
    });
}

// Paused voices stay active and keep their ids and images, so ResumeAll finds the same set.
void CSoundManager::PauseAll() {
    if (!m_running) return;
    for (SoundVoice& voice : m_voices)
        if (voice.active) m_mixer->StopSample(voice.sample);
    if (m_streamOpen) m_mixer->StopSample(m_stream.output);
}

void CSoundManager::ResumeAll() {
    if (!m_running) return;
    for (SoundVoice& voice : m_voices)
        if (voice.active) m_mixer->ResumeSample(voice.sample);
    if (m_streamOpen) m_mixer->ResumeSample(m_stream.output);
}

// ---------------------------------------------------------------- samples and packs

void CSoundManager::ClearSoundPacks() { m_packs.clear(); }

int CSoundManager::AddSoundPack(const std::string& path) {
    if (!m_running) return 1;
    // The archive reader ends the program on a file that is not there; a
    // missing sound pack only leaves its sounds silent.
    {
        platform::File probe;
        if (!probe.Open(ResolveGameFilePath(path.c_str()), platform::File::kRead)) return 0;
    }
    auto pack = std::make_unique<CMappedResource>();
    pack->OpenResource(path.c_str());
    m_packs.push_back(std::move(pack));
    return 1;
}

// Packs are asked in the order they were added, so the earliest one holding a name wins. The data
// must go back through CloseFile of that same pack, which is why the pack can be asked for.
const uint8_t* CSoundManager::ReadPackFile(const std::string& name, int32_t& size, CMappedResource** pack) {
    for (const auto& candidate : m_packs) {
        int32_t n = 0;
        if (void* data = candidate->GetEntry(name.c_str(), &n)) {
            size = n;
            if (pack) *pack = candidate.get();
            return static_cast<const uint8_t*>(data);
        }
    }
    size = 0;
    return nullptr;
}

bool CSoundManager::FindSample(const std::string& name) const {
    for (const auto& pack : m_packs)
        if (pack->FindIndex(name.c_str()) >= 0) return true;
    return false;
}

// Results are joined pack by pack without removing duplicates, so a name held by two packs can
// appear twice.
void CSoundManager::ListPackFiles(std::vector<std::string>& out, const char* pattern) {
    out.clear();
    for (const auto& pack : m_packs) {
        std::vector<std::string> names;
        pack->FindEntries(names, pattern);
        out.insert(out.end(), names.begin(), names.end());
    }
}

const CSoundManager::SampleCacheEntry* CSoundManager::FindCached(const std::string& name) const {
    auto it = m_cacheIndex.find(name);
    return it == m_cacheIndex.end() ? nullptr : it->second;
}

// The entry is gone afterwards, so its size and name are used first. It is found by address, as
// the caller holds a plain pointer and no iterator.
void CSoundManager::ForgetEntry(SampleCacheEntry* entry) {
    m_cacheTotal -= entry->size;
    auto indexed = m_cacheIndex.find(entry->name);
    if (indexed != m_cacheIndex.end() && indexed->second == entry) m_cacheIndex.erase(indexed);
    m_cache.remove_if([entry](const SampleCacheEntry& e) { return &e == entry; });
}

void CSoundManager::EvictFor(uint32_t size, uint32_t now) {
    // From the least recently used end: entries go while the cache would be
    // full or they have idled a minute; entries in use are passed over.
    for (auto it = m_cache.end(); it != m_cache.begin();) {
        --it;
        // Worked out anew for each entry, as every removal lowers the total. With the limit at
        // 8388608, a total of 8000000 and 500000 to add, the cache counts as full; dropping 200000
        // leaves 8300000 and ends the need. The sum is 64-bit so that it cannot wrap.
        const bool full = static_cast<uint64_t>(m_cacheTotal) + size >= m_cacheLimit;
        const bool idle = now - it->lastUse >= kCacheIdleMs;
        if (!full && !idle) break;
        // A voice still points at this image. If all are in use, nothing is dropped and the total
        // may pass the limit.
        if (it->users > 0) continue;
        m_cacheTotal -= it->size;
        m_cacheIndex.erase(it->name);
        it = m_cache.erase(it);
    }
}

// Finds or makes the cache entry, binds its image to the mixer sample and only then marks the
// voice active with a new id. A false answer leaves the voice inactive. The raw entry pointers in
// voices and index stay valid because list nodes do not move when others are added, spliced or
// erased.
bool CSoundManager::LoadSample(SoundVoice& voice, const std::string& name, bool compressed) {
    if (name.empty() || name.size() > kMaxSampleName) return false;
    const uint32_t now = Now();
    SampleCacheEntry* entry = nullptr;
    bool fresh = false;
    // The name alone is the key; a decoded sound is stored as a WAV image like the others, so a
    // hit does not depend on the compressed flag.
    auto cached = m_cacheIndex.find(name);
    if (cached != m_cacheIndex.end()) {
        entry = cached->second;
        auto it = std::find_if(m_cache.begin(), m_cache.end(), [entry](const SampleCacheEntry& e) { return &e == entry; });
        // Moves the node to the recently used end without copying the image.
        m_cache.splice(m_cache.begin(), m_cache, it);
        ++entry->users;
        entry->lastUse = now;
    } else {
        CMappedResource* pack = nullptr;
        int32_t size = 0;
        const uint8_t* data = ReadPackFile(name, size, &pack);
        if (!data) return false;
        if (size <= 0 || size > kMaxSampleBytes) {
            pack->CloseFile(data);
            return false;
        }
        SampleCacheEntry made;
        made.name = name;
        made.lastUse = now;
        made.users = 1;
        if (compressed) {
            const bool decoded = DecodeMp3ToWav(data, static_cast<size_t>(size), CAudioMixer::kMaxDecodedBytes, made.image);
            pack->CloseFile(data);
            if (!decoded) return false;
            made.size = static_cast<uint32_t>(made.image.size());
            // Decoded speech is the first to go.
            m_cache.push_back(std::move(made));
            entry = &m_cache.back();
        } else {
            // Room is made before the new entry joins the list, so it cannot be chosen for removal
            // itself.
            EvictFor(static_cast<uint32_t>(size), now);
            made.image.assign(data, data + size);
            made.size = static_cast<uint32_t>(size);
            pack->CloseFile(data);
            m_cache.push_front(std::move(made));
            entry = &m_cache.front();
        }
        m_cacheIndex[name] = entry;
        m_cacheTotal += entry->size;
        fresh = true;
    }
    if (!m_mixer->SetNamedSampleFile(voice.sample, name, entry->image.data(), entry->image.size())) {
        // An image the mixer cannot play is not kept.
        --entry->users;
        // Only an entry made in this call is dropped; one found in the cache may be in use by
        // other voices.
        if (fresh) ForgetEntry(entry);
        return false;
    }
    SWavInfo info;
    // An image whose header cannot be read still plays, with a duration of 0.
    voice.duration = ReadWavInfo(entry->image.data(), entry->image.size(), info) ? WavDuration(info) : 0.0f;
    voice.fileName = name;
    voice.entry = entry;
    voice.active = true;
    voice.done = false;
    voice.id = m_nextId++;
    return true;
}

// Each idle voice takes the waiting loop of highest priority. Equal priorities go to the lowest
// id, since the map is ordered by id and the test is strict.
void CSoundManager::RestartPending() {
    for (SoundVoice& voice : m_voices) {
        if (m_pending.empty()) break;
        if (voice.active) continue;
        auto best = m_pending.begin();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->second.priority > best->second.priority) best = it;
        // Copied, because the erase that follows destroys the original.
        const PendingSound record = best->second;
        m_pending.erase(best);
        TakeRequest(voice, record, true);
        if (!LoadSample(voice, record.fileName, false)) continue;  // lost
        // Replaces the number LoadSample has just given out, so the id the caller holds stays
        // good; the unused number is skipped.
        voice.id = record.id;
        m_mixer->SetSamplePosition(voice.sample, record.bytePosition);
        StartVoice(voice, true);
    }
}

// The order matters: voices that ended are freed first, so waiting loops can use them in the same
// step, and the loops come before sequences and ambient sets, which may want voices of their own.
void CSoundManager::Update() {
    if (!m_running) return;
    for (SoundVoice& voice : m_voices)
        if (voice.active && voice.done) EndVoice(voice);
    RestartPending();
    StepSequences();
    const uint32_t now = Now();
    if (now - m_lastAmbient >= kAmbientPeriodMs) {
        // Set to the present time, not advanced by the period, so a long gap between updates leads
        // to one evaluation and no catching up.
        m_lastAmbient = now;
        EvaluateAmbient();
    }
}
