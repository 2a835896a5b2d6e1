// The sound manager's music stream (music_stream.h): requests, the worker
// pass, the refill of the spare buffer and the fade.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "audio/audio_mixer.h"
#include "audio/sound_manager.h"
#include "core/errors.h"
#include "core/file_registry.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kPassMs = 100;
// Both fade times are deadlines: once they pass, CStreamFade::Step puts the factor back to 1,
// whatever the fade has reached.
constexpr uint32_t kStopFadeMs = 2000;
constexpr uint32_t kSwitchFadeMs = 4000;
constexpr int32_t kOutputRate = 44100;
// Longest the main thread waits for a switch of the worker.
constexpr auto kSwitchWait = std::chrono::seconds(2);

class CMp3StreamDecoder final : public IStreamDecoder {
public:
    bool Open(IMp3Source* source) override { return m_decoder.Open(source); }
    void Close() override { m_decoder.Close(); }
    int32_t Decode(uint8_t* out, int32_t bytes) override {
        // A negative count would turn into a huge size_t, so it is answered with 0 here.
        return bytes > 0 ? static_cast<int32_t>(m_decoder.Decode(out, static_cast<size_t>(bytes))) : 0;
    }
    void Seek(int32_t offset) override { m_decoder.Seek(offset); }
    int32_t GetRate() const override { return m_decoder.GetRate(); }
    int32_t GetChannels() const override { return m_decoder.GetChannels(); }
    int32_t GetBits() const override { return m_decoder.GetBits(); }

private:
    CMp3Decoder m_decoder;
};

// The file of a game path, found without regard to letter case.
std::optional<std::filesystem::path> FindFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return platform::PathResolver(".").Resolve(path);
}

} // namespace

std::unique_ptr<IStreamDecoder> MakeMp3StreamDecoder() { return std::make_unique<CMp3StreamDecoder>(); }

// ---------------------------------------------------------------- fade

void CStreamFade::Reset() {
    // The level is left alone: it is the volume setting, not part of a running fade.
    factor = 1.0f;
    step = kStep;
    direction = 0;
    fadedOut = false;
    deadline = 0;
    Compute();
}

int32_t CStreamFade::Compute() {
    // A level of 50 with a factor of 0.5 gives 31.75, which rounds to 32.
    const float v = static_cast<float>(level) * factor * 127.0f * 0.01f;
    volume = std::clamp(static_cast<int32_t>(std::lround(v)), 0, 127);
    return volume;
}

// The factor is kept, so a fade that turns round goes on from where it stands. The deadline is
// cleared, so a caller that wants one must set it after this call.
void CStreamFade::Start(int32_t towards) {
    direction = towards;
    fadedOut = false;
    step = kStep;
    deadline = 0;
}

int32_t CStreamFade::Step(uint32_t now) {
    // The signed difference keeps the test right when the 32-bit millisecond count wraps: with the
    // deadline 5 ms before the wrap and now 5 ms after it, the difference is 10.
    if (deadline != 0 && static_cast<int32_t>(now - deadline) >= 0) {
        deadline = 0;
        factor = 1.0f;
        direction = 0;
        fadedOut = false;
    } else if (direction == 1) {
        // One step is 1/96 per pass, so at 100 ms a pass the whole way takes about 9.6 seconds.
        factor += step;
        if (factor >= 1.0f) {
            factor = 1.0f;
            direction = 0;
        }
    } else if (direction == 2) {
        factor -= step;
        if (factor <= 0.0f) {
            factor = 0.0f;
            direction = 0;
            // RefillStream waits for this flag before it makes a mode 2 switch. The factor then
            // rests at 0 until the deadline passes or a fade-in starts.
            fadedOut = true;
        }
    }
    return Compute();
}

// ---------------------------------------------------------------- track file

bool CStreamFileSource::Open(const std::string& path) {
    Close();
    const auto found = FindFile(path);
    std::error_code ec;
    // The error_code form reports a failed check as false instead of throwing.
    if (!found || !std::filesystem::is_regular_file(*found, ec) || !m_file.Open(*found, platform::File::kRead))
        return false;
    m_size = std::max<int64_t>(m_file.Size(), 0);
    return true;
}

void CStreamFileSource::Close() {
    m_file.Close();
    m_size = 0;
    m_position = 0;
}

int64_t CStreamFileSource::Read(uint8_t* buffer, size_t bytes) {
    if (!m_file.IsOpen()) return -1;
    // Reads stop at the size taken when the file was opened; at that point the count is 0, which
    // the decoder takes as the end.
    const int64_t left = std::max<int64_t>(m_size - m_position, 0);
    const int64_t n = m_file.Read(buffer, static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(bytes))));
    if (n < 0) return -1;
    m_position += n;
    return n;
}

bool CStreamFileSource::SeekTo(int64_t offset) {
    if (!m_file.IsOpen() || offset < 0 || m_file.Seek(offset, platform::File::kBegin) < 0) return false;
    m_position = offset;
    return true;
}

// ---------------------------------------------------------------- set-up

// The worker reads the time without the process clock: a fatal end may tear
// the process's statics down while the worker still runs.
uint32_t CSoundManager::StreamNow() const {
    if (m_clock) return m_clock->Milliseconds();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool CSoundManager::OpenStream() {
    CMusicStream& s = m_stream;
    if (!m_decoderFactory) return false;
    s.decoder = m_decoderFactory();
    // The mixer sample is asked for only when there is a decoder, and 0 stands for no sample.
    // ReleaseStream copes with either one missing.
    s.output = s.decoder ? m_mixer->AllocateSample() : 0;
    if (!s.output) {
        ReleaseStream();
        return false;
    }
    // Sized with 16-bit stereo, the widest format SwitchStream accepts. Its frames of 1, 2 or 4
    // bytes all share this one buffer size.
    s.bufferSize = static_cast<int32_t>(
        2 * m_mixer->MinimumBufferSize(kOutputRate, CAudioMixer::kType16Bit | CAudioMixer::kTypeStereo));
    for (auto& buffer : s.buffers) buffer.assign(static_cast<size_t>(s.bufferSize), 0);
    m_mixer->InitSample(s.output);
    m_mixer->SetSampleType(s.output, CAudioMixer::kType16Bit | CAudioMixer::kTypeStereo, CAudioMixer::kFlagSigned);
    m_mixer->SetPlaybackRate(s.output, kOutputRate);
    m_mixer->SetVolume(s.output, 0);
    m_mixer->SetPan(s.output, 0);
    s.bytesPerFrame = 4;
    s.framesPerBuffer = s.bufferSize / s.bytesPerFrame;
    s.fillByte = 0;
    // Buffers 0 and 1 belong to the two halves of the mixer sample and buffer 2 is the spare.
    // StreamPass only exchanges these indices, so each buffer keeps exactly one role.
    s.halves[0] = 0;
    s.halves[1] = 1;
    s.spare = 2;
    s.position = 0;
    s.state = 0;
    s.switchFrame = s.loopFrame = CMusicStream::kNever;
    s.current.clear();
    s.pending.clear();
    s.fade.Reset();
    // Set before the thread starts, because StreamPass returns at once while it is false.
    m_streamOpen = true;
    if (m_streamThread) {
        // A quit flag left over from an earlier stop would end the new worker's loop at once.
        m_workerQuit = false;
        m_worker = std::thread([this] { StreamWorker(); });
    }
    return true;
}

void CSoundManager::StopStreamWorker() {
    if (!m_worker.joinable()) return;
    {
        // The flag changes under the lock the worker waits with. Otherwise the change could fall
        // between the worker's test and its sleep, and the wake-up would be lost until the pass
        // time ran out.
        std::lock_guard wake(m_workerWakeLock);
        m_workerQuit = true;
    }
    m_workerWake.notify_all();
    // The caller must not hold the stream lock here: the worker may need it to finish its pass,
    // and the join would never return.
    m_worker.join();
}

void CSoundManager::ReleaseStream() {
    // The worker has to be gone first, as everything below is torn down without the stream lock.
    StopStreamWorker();
    CMusicStream& s = m_stream;
    if (s.decoder) {
        s.decoder->Close();
        s.decoder.reset();
    }
    s.decoderOpen = false;
    if (m_mixer && s.output) m_mixer->ReleaseSample(s.output);
    s.output = 0;
    for (auto& buffer : s.buffers) buffer = std::vector<uint8_t>();
    s.state = 0;
    s.current.clear();
    s.pending.clear();
    s.cues.clear();
    s.loops.clear();
    m_streamFile.Close();
    m_streamOpen = false;
}

int CSoundManager::SetStreamFolder(const std::string& folder, const std::string& cueRegistry) {
    if (!m_running) return 1;
    std::lock_guard lock(m_streamLock);
    m_streamFolder = folder;
    // Track names are appended directly to the folder, so it must end in a separator.
    if (!m_streamFolder.empty() && m_streamFolder.back() != '\\') m_streamFolder += '\\';
    m_cueRegistry = std::make_unique<CFileRegistry>();
    return m_cueRegistry->Open(cueRegistry.c_str());
}

// ---------------------------------------------------------------- worker

void CSoundManager::StreamWorker() {
    auto begun = std::chrono::steady_clock::now();
    while (!m_workerQuit) {
        {
            std::unique_lock wake(m_workerWakeLock);
            // The wait counts from the start of the last pass: a pass of 30 ms leaves 70 ms of
            // sleep, and one longer than 100 ms is followed by the next at once. A quit request
            // ends the wait early.
            m_workerWake.wait_until(wake, begun + std::chrono::milliseconds(kPassMs), [this] { return m_workerQuit.load(); });
        }
        if (m_workerQuit) break;
        begun = std::chrono::steady_clock::now();
        StreamPass();
    }
}

void CSoundManager::StreamPass() {
    if (!m_streamOpen) return;
    std::lock_guard lock(m_streamLock);
    CMusicStream& s = m_stream;
    // The fade steps before the refill, so a fade-out that reaches 0 in this pass can already
    // trigger the switch in the buffers filled below.
    m_mixer->SetVolume(s.output, s.fade.Step(StreamNow()));
    // At most both halves: the output never asks for more.
    for (int i = 0; i < 2; ++i) {
        const int32_t h = m_mixer->SampleBufferReady(s.output);
        if (h < 0) break;
        // The full spare goes to the empty half, and the buffer that half has finished with
        // becomes the new spare. From halves 0 and 1 with spare 2, an empty half 0 gives halves 2
        // and 1 with spare 0.
        const int32_t filled = s.spare;
        s.spare = s.halves[h];
        s.halves[h] = filled;
        // Advanced before RefillStream, which compares the position with the loop and switch
        // frames to place them in the new spare.
        s.position += s.framesPerBuffer;
        m_mixer->LoadSampleBuffer(s.output, h, s.buffers[filled].data(), static_cast<uint32_t>(s.bufferSize));
        RefillStream();
    }
}

void CSoundManager::WaitStreamSwitch() {
    if (!m_streamOpen) return;
    // Without a worker nobody else would run the pass, so one is run here.
    if (!m_worker.joinable()) {
        StreamPass();
        return;
    }
    // The state is polled without the stream lock, which the worker needs to make the switch. The
    // time limit keeps the caller from hanging if the state never leaves 2.
    const auto until = std::chrono::steady_clock::now() + kSwitchWait;
    while (m_stream.state == 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// ---------------------------------------------------------------- requests

int CSoundManager::RequestStream(const std::string& name, int32_t mode) {
    if (!m_running) return 1;
    // The fade belongs to the worker as much as to the caller: even its level
    // is read under the lock.
    std::lock_guard lock(m_streamLock);
    // At level 0 the request is dropped yet answered with 1, since 0 tells the caller that there
    // is no stream.
    if (m_stream.fade.level == 0) return 1;
    if (!m_streamOpen) return 0;
    CMusicStream& s = m_stream;
    // When idle there is no track end, fade or cue to wait for, so every request takes effect at
    // the next buffer.
    if (s.state == 0) mode = 4;
    // Asking for the track that is already current cancels a waiting switch. If that switch was
    // fading out, the volume climbs again from where it stands.
    if (s.state != 0 && !name.empty() && name == s.current) {
        s.state = 1;
        if (s.pendingMode == 2) s.fade.Start(1);
        return 1;
    }
    // The same track already waits with an equal or higher mode, so its switch frame and fade are
    // left as they are. A higher mode goes through: a track waiting for a cue (3) can be hurried
    // to the next buffer (4).
    if (s.state == 2 && s.pending == name && s.pendingMode >= mode) return 1;
    int32_t switchFrame = CMusicStream::kNever;
    switch (mode) {
    case 1:
        break;
    case 2:
        s.fade.Start(2);
        break;
    case 3: {
        // A track without cues is played to its end instead.
        if (s.cues.empty()) {
            mode = 1;
            break;
        }
        // The next refill starts here, so no earlier cue can be met. With position 8000 and 4000
        // frames a buffer, cues 5000, 11000 and 20000 give 20000. If none is left, the first cue
        // is taken, for the next time round. The search takes the first match, so the cues need to
        // be in rising order.
        const int64_t p = static_cast<int64_t>(s.position) + s.framesPerBuffer;
        auto cue = std::find_if(s.cues.begin(), s.cues.end(), [p](int32_t c) { return c >= p; });
        switchFrame = cue == s.cues.end() || *cue == -1 ? s.cues.front() : *cue;
        // A first cue of -1 leaves everything as it was, and the current track plays on.
        if (switchFrame == -1) return 1;
        break;
    }
    case 4:
        // This is the position the next refill will have, so the new track begins at the start of
        // that buffer. The sum is formed in 64 bits and capped so that it cannot overflow.
        switchFrame = static_cast<int32_t>(
            std::min<int64_t>(static_cast<int64_t>(s.position) + s.framesPerBuffer, CMusicStream::kNever));
        break;
    default:
        return 1;
    }
    s.pendingMode = mode;
    s.pending = name;
    s.switchFrame = switchFrame;
    s.state = 2;
    return 1;
}

void CSoundManager::StopStream(int32_t mode) {
    if (!m_running || !m_streamOpen) return;
    std::lock_guard lock(m_streamLock);
    CMusicStream& s = m_stream;
    if (s.state == 0) return;
    if (mode != 4) {
        // The gentler stops are requests for an empty name, which SwitchStream turns into silence.
        // The nested call relies on the stream lock being re-entrant.
        RequestStream(std::string(), mode);
        return;
    }
    if (s.decoder) s.decoder->Close();
    s.decoderOpen = false;
    m_streamFile.Close();
    s.state = 0;
    {
        std::lock_guard name(m_nameLock);
        s.current.clear();
    }
    // PCM already in the buffers still plays, and the fade lowers it. The deadline then restores
    // the factor, so that a later track is not left quiet; it is set after Start, which clears it.
    s.fade.Start(2);
    s.fade.deadline = StreamNow() + kStopFadeMs;
    // 0 means no deadline, so a sum that wraps to exactly 0 is moved on by one millisecond.
    if (s.fade.deadline == 0) s.fade.deadline = 1;
}

std::string CSoundManager::GetStreamName() {
    // Only the name lock is taken, so the caller does not wait for a worker pass that is busy
    // decoding. The state is read once, so both tests see the same value.
    std::lock_guard name(m_nameLock);
    const int32_t state = m_stream.state;
    return state == 1 || state == 2 ? m_stream.current : std::string();
}

void CSoundManager::SetStreamVolume(int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    if (!m_running || !m_streamOpen) return;
    std::lock_guard lock(m_streamLock);
    m_stream.fade.level = percent;
    // Compute applies the new level at once without moving the fade, which only Step may do.
    m_mixer->SetVolume(m_stream.output, m_stream.fade.Compute());
    // Raising the level later does not bring the track back; that takes a new request.
    if (percent == 0) StopStream(4);
}

// The worker steps the fade on every pass, so a new direction is set under
// the same lock.
void CSoundManager::FadeStreamOut() {
    std::lock_guard lock(m_streamLock);
    m_stream.fade.Start(2);
}

void CSoundManager::FadeStreamIn() {
    std::lock_guard lock(m_streamLock);
    m_stream.fade.Start(1);
}

// ---------------------------------------------------------------- refill

int32_t CSoundManager::DecodeStream(uint8_t* out, int32_t bytes) {
    // The decoder may give less than asked, so it is called until the piece is full. A result
    // below the request therefore means the end of the track or damage.
    int32_t done = 0;
    while (done < bytes) {
        const int32_t n = m_stream.decoder->Decode(out + done, bytes - done);
        if (n <= 0) break;
        done += std::min(n, bytes - done);
    }
    return done;
}

void CSoundManager::FillStream(uint8_t* out, int32_t bytes) const {
    if (bytes > 0) std::memset(out, m_stream.fillByte, static_cast<size_t>(bytes));
}

// Used at the loop frame: the rest of the buffer goes on from the start of the track, with silence
// if the track gives too little.
void CSoundManager::DecodeFromStart(uint8_t* out, int32_t bytes) {
    CMusicStream& s = m_stream;
    s.decoder->Seek(0);
    s.position = 0;
    const int32_t got = DecodeStream(out, bytes);
    FillStream(out + got, bytes - got);
}

void CSoundManager::CloseStreamTrack(const char* warning) {
    CMusicStream& s = m_stream;
    // The warning names the track, so it has to come before the name is cleared.
    if (warning) TraceWarning("Music stream: %s \"%s\"; the music stops.\n", warning, s.current.c_str());
    if (s.decoder) s.decoder->Close();
    s.decoderOpen = false;
    m_streamFile.Close();
    s.state = 0;
    std::lock_guard name(m_nameLock);
    s.current.clear();
}

// Called from RefillStream with the stream lock held. It must fill the given rest of the buffer on
// every path, with the new track or with silence, as the mixer plays the whole buffer.
void CSoundManager::SwitchStream(uint8_t* after, int32_t bytes) {
    CMusicStream& s = m_stream;
    // The state goes from 2 straight to 1 or 0: the music system waits for
    // it to leave 2 without the lock.
    const std::string path = m_streamFolder + s.pending;
    // An empty name is a requested stop. A file that does not open ends the same way, without a
    // warning.
    if (s.pending.empty() || !m_streamFile.Open(path)) {
        FillStream(after, bytes);
        CloseStreamTrack(nullptr);
        return;
    }
    {
        std::lock_guard name(m_nameLock);
        s.current = s.pending;
    }
    s.cues.clear();
    s.loops.clear();
    if (m_cueRegistry && m_cueRegistry->IsOpen()) {
        m_cueRegistry->GetIntArray(s.current.c_str(), "Markers1", s.cues);
        m_cueRegistry->GetIntArray(s.current.c_str(), "Markers2", s.loops);
    }
    s.loopFrame = s.loops.empty() ? CMusicStream::kNever : s.loops.front();
    // Positions are never below 0 here, so -1 matches no buffer until a new request sets a frame.
    s.switchFrame = -1;
    s.decoder->Close();
    s.decoderOpen = s.decoder->Open(&m_streamFile);
    const int32_t bits = s.decoder->GetBits();
    const int32_t channels = s.decoder->GetChannels();
    const int32_t rate = s.decoder->GetRate();
    if (!s.decoderOpen || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate <= 0) {
        FillStream(after, bytes);
        CloseStreamTrack("cannot decode");
        return;
    }
    const bool wide = bits == 16;
    // Silence is 0 for signed 16-bit samples and about the middle of the range for unsigned 8-bit
    // ones.
    s.fillByte = wide ? 0 : 0x7F;
    const int32_t type = (wide ? CAudioMixer::kType16Bit : 0) | (channels == 2 ? CAudioMixer::kTypeStereo : 0);
    m_mixer->SetSampleType(s.output, type, wide ? CAudioMixer::kFlagSigned : 0);
    m_mixer->SetPlaybackRate(s.output, rate);
    // The fade's volume rather than full volume: the track comes in at the
    // level the music setting and a running fade give it.
    m_mixer->SetVolume(s.output, s.fade.Compute());
    m_mixer->SetPan(s.output, CAudioMixer::kCentrePan);
    // 16-bit stereo gives 4 bytes and 16-bit mono 2, so a 16384-byte buffer holds 4096 or 8192
    // frames. Both values must be renewed with each track, since positions, cues and loops count
    // frames.
    s.bytesPerFrame = bits * channels / 8;
    s.framesPerBuffer = s.bufferSize / s.bytesPerFrame;
    s.position = 0;
    s.decoder->Seek(-1);
    const int32_t got = DecodeStream(after, bytes);
    FillStream(after + got, bytes - got);
    if (got == 0 && bytes > 0) CloseStreamTrack("no sound in");
    else s.state = 1;
}

// Splits the spare buffer at one event at most: the part before it comes from the current track,
// the rest from that track's start or from the next track. StreamPass calls it with the stream
// lock held.
void CSoundManager::RefillStream() {
    CMusicStream& s = m_stream;
    uint8_t* out = s.buffers[s.spare].data();
    const int32_t size = s.bufferSize;
    if (s.state == 0) {
        FillStream(out, size);
        return;
    }
    enum class Kind { kNone, kLoop, kSwitch } kind = Kind::kNone;
    const int64_t n = s.framesPerBuffer;
    const int64_t position = s.position;
    int64_t before = n;
    if (s.state == 2 && s.pendingMode == 2 && s.fade.fadedOut) {
        before = 0;
        kind = Kind::kSwitch;
        // The factor stays at 0 after the fade-out, and this deadline brings the new track up to
        // full volume.
        s.fade.deadline = StreamNow() + kSwitchFadeMs;
        if (s.fade.deadline == 0) s.fade.deadline = 1;
    } else {
        // The loop counts only if its frame lies in this buffer and no waiting switch is due at or
        // before it. With position 8000, 4096 frames a buffer and loop frame 10000, 2000 frames
        // come before the jump.
        if ((s.state == 1 || (s.state == 2 && s.switchFrame > s.loopFrame)) && position <= s.loopFrame &&
            s.loopFrame < position + n) {
            before = s.loopFrame - position;
            kind = Kind::kLoop;
        }
        if (kind == Kind::kNone && s.state == 2 && position <= s.switchFrame && s.switchFrame < position + n) {
            before = s.switchFrame - position;
            kind = Kind::kSwitch;
        }
    }
    int32_t beforeBytes = static_cast<int32_t>(before) * s.bytesPerFrame;
    if (s.decoderOpen) {
        const int32_t got = DecodeStream(out, beforeBytes);
        if (got < beforeBytes) {
            // Mode 1 waits for just this moment: the next track starts right behind the last
            // decoded byte. In the other cases the track starts over from its beginning.
            if (s.state == 2 && s.pendingMode == 1) {
                beforeBytes = got;
                kind = Kind::kSwitch;
            } else {
                s.decoder->Seek(0);
                s.position = 0;
                const int32_t again = DecodeStream(out + got, beforeBytes - got);
                FillStream(out + got + again, beforeBytes - got - again);
                if (got == 0 && again == 0) {
                    // Nothing comes from the start of the track either: it is
                    // damaged, and decoding it again would give nothing too.
                    FillStream(out, size);
                    CloseStreamTrack("damaged track");
                    return;
                }
            }
        }
    } else {
        // A switch is pending but no track is open, as after a request made when idle, so the
        // whole buffer goes to the new track.
        beforeBytes = 0;
        kind = Kind::kSwitch;
    }
    const int32_t afterBytes = size - beforeBytes;
    if (afterBytes <= 0 || kind == Kind::kNone) return;
    if (kind == Kind::kLoop) {
        DecodeFromStart(out + beforeBytes, afterBytes);
        return;
    }
    SwitchStream(out + beforeBytes, afterBytes);
}
