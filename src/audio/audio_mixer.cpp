/*
 * Turns sound images and streamed buffers into one interleaved 16-bit stereo output. The setters
 * change a sample under the lock and turn its rate, volume and pan at once into a fixed-point step
 * and gains, so rendering needs only integer arithmetic. RenderAudio takes the same lock and works
 * in blocks: each playing sample adds into a shared 32-bit accumulator and, with reverb, into a
 * mono send; the delay then adds its echo and the sum is clamped. The helpers that take a Sample
 * reference expect the lock to be held already, since the mutex is not recursive.
 */
#include "audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ima_adpcm.h"
#include "audio/mp3_decoder.h"
#include "audio/wav_file.h"
#include "core/errors.h"

namespace {

// Both work buffers are sized for this many frames, so RenderAudio must not hand the mixing
// functions more at once.
constexpr uint32_t kBlockFrames = 512;
constexpr int32_t kUnity = 32768;                // gains in Q15
constexpr uint32_t kMinimumStreamFrames = 4096;  // at 44.1 kHz, about 93 ms
constexpr int32_t kDelayLimit = 1 << 24;

bool EndsWithMp3(const std::string& name) {
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    // Setting bit 0x20 folds capitals, so ".MP3" matches as ".mp3" does; the dot and the digit
    // must match exactly.
    return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'p' && tail[3] == '3';
}

} // namespace

namespace {

// What a sample plays from: frames of one format.
struct MixSource {
    // Not owned: it points into the caller's image, the sample's decoded image or the bytes of a
    // stream half.
    const uint8_t* data = nullptr;
    uint32_t frames = 0;
    int32_t channels = 2;
    int32_t bits = 16;
    bool signed8 = false;

    uint32_t FrameBytes() const { return static_cast<uint32_t>(channels * bits / 8); }
};

} // namespace

// One voice. A file sample plays from source directly; a stream keeps only its format there and
// takes data and length from the halves, where current is the half being played and nextLoad the
// one to fill next. The step follows from rate, the gains from volume, pan and reverbLevel, so a
// change to those must be followed by UpdateStep or UpdateGains.
struct CAudioMixer::Sample {
    bool allocated = false;
    Status status = Status::kFree;
    MixSource source;
    std::vector<uint8_t> decoded;  // PCM image of MPEG data
    int32_t rate = 44100;
    // For a stream this counts within the current half, not from the start of the stream.
    uint64_t position = 0;  // frames, 32.32
    // Source frames per output frame, 32.32: 22050 Hz played at 44100 Hz gives 0x80000000, half a
    // frame.
    uint64_t step = 0;
    int32_t loopCount = 1;
    // Includes the pass being played, so the data wraps only while this is above 1 or loopCount is
    // 0.
    int32_t loopsLeft = 1;
    int32_t volume = kMaxVolume;
    int32_t pan = kCentrePan;
    float reverbLevel = 0.0f;
    int32_t gainLeft = kUnity;
    int32_t gainRight = kUnity;
    int32_t gainSend = 0;
    EndCallback callback = nullptr;
    void* user = nullptr;
    // Streaming.
    bool streaming = false;
    struct Half {
        std::vector<uint8_t> data;
        uint32_t frames = 0;
        bool queued = false;
    } halves[2];
    int32_t current = 0;
    int32_t nextLoad = 0;
};

namespace {

// Widens one frame to the 16-bit range and doubles mono to both sides, so the kernel has one path
// for all formats. Unsigned bytes are centred on 128: 0 gives -32768, 128 gives 0, 255 gives
// 32512.
template <int Channels, int Bits, bool Signed8>
inline void LoadFrame(const uint8_t* p, int32_t& left, int32_t& right) {
    if constexpr (Bits == 16) {
        int16_t v[2];
        // Copied bytewise because sample data can start at an odd address.
        std::memcpy(v, p, 2 * Channels);
        left = v[0];
        right = Channels == 2 ? v[1] : v[0];
    } else {
        const auto expand = [](uint8_t b) {
            return Signed8 ? static_cast<int32_t>(static_cast<int8_t>(b)) * 256 : (static_cast<int32_t>(b) - 128) * 256;
        };
        left = expand(p[0]);
        right = Channels == 2 ? expand(p[1]) : left;
    }
}

struct KernelArgs {
    const uint8_t* data;
    uint32_t frames;
    int32_t afterLeft, afterRight;  // the frame that follows the last one
    uint64_t step;
    int32_t gainLeft, gainRight, gainSend;
    int32_t* acc;
    int32_t* send;
    uint32_t count;
};

// Mixes up to `count` output frames, stopping where the position reaches the
// end of the data; answers the frames made. Linear interpolation between
// neighbouring frames, 14-bit fraction.
template <int Channels, int Bits, bool Signed8, bool Send>
uint32_t MixKernel(const KernelArgs& a, uint64_t& position) {
    constexpr uint32_t frameBytes = Channels * Bits / 8;
    // Positions are 32.32, so a 32-bit frame count shifted up still fits.
    const uint64_t end = static_cast<uint64_t>(a.frames) << 32;
    uint64_t pos = position;
    uint32_t n = 0;
    for (; n < a.count && pos < end; ++n) {
        const auto i = static_cast<uint32_t>(pos >> 32);
        // The top 14 bits of the fraction. The widest difference between neighbours, 65535, times
        // 16383 is about 1.07e9, so the interpolation below stays inside 32 bits.
        const auto f = static_cast<int32_t>((pos >> 18) & 0x3FFF);
        int32_t l0, r0, l1, r1;
        LoadFrame<Channels, Bits, Signed8>(a.data + static_cast<size_t>(i) * frameBytes, l0, r0);
        if (i + 1 < a.frames) {
            LoadFrame<Channels, Bits, Signed8>(a.data + static_cast<size_t>(i + 1) * frameBytes, l1, r1);
        } else {
            l1 = a.afterLeft;
            r1 = a.afterRight;
        }
        const int32_t l = l0 + (((l1 - l0) * f) >> 14);
        const int32_t r = r0 + (((r1 - r0) * f) >> 14);
        // A 16-bit value times a gain of at most 32768 fits in 32 bits. The sum is not clamped
        // here, so loud samples can still cancel each other before the final clamp.
        a.acc[2 * n] += (l * a.gainLeft) >> 15;
        a.acc[2 * n + 1] += (r * a.gainRight) >> 15;
        // The shift of 16 instead of 15 halves the sum of both sides, which makes the send their
        // average.
        if constexpr (Send) a.send[n] += ((l + r) * a.gainSend) >> 16;
        pos += a.step;
    }
    position = pos;
    return n;
}

using Kernel = uint32_t (*)(const KernelArgs&, uint64_t&);

// Resolves the format and the send once per kernel call, which keeps these branches out of the
// per-frame loop.
template <bool Send>
Kernel PickKernel(int32_t channels, int32_t bits, bool signed8) {
    if (bits == 16) return channels == 2 ? MixKernel<2, 16, false, Send> : MixKernel<1, 16, false, Send>;
    if (signed8) return channels == 2 ? MixKernel<2, 8, true, Send> : MixKernel<1, 8, true, Send>;
    return channels == 2 ? MixKernel<2, 8, false, Send> : MixKernel<1, 8, false, Send>;
}

Kernel KernelFor(const MixSource& s, bool send) {
    return send ? PickKernel<true>(s.channels, s.bits, s.signed8) : PickKernel<false>(s.channels, s.bits, s.signed8);
}

// The kernel's arguments for a source from output frame `done` on.
KernelArgs MixArgs(const MixSource& source, uint64_t step, int32_t gainLeft, int32_t gainRight, int32_t gainSend,
                   int32_t* acc, int32_t* send, uint32_t done, uint32_t frames) {
    // The frame after the last stays zero here; the caller fills it in, as only it knows what
    // follows.
    KernelArgs a{};
    a.data = source.data;
    a.frames = source.frames;
    a.step = step;
    a.gainLeft = gainLeft;
    a.gainRight = gainRight;
    a.gainSend = gainSend;
    // The accumulator holds two values a frame, the send one, hence the different offsets.
    a.acc = acc + 2 * static_cast<size_t>(done);
    a.send = send + done;
    a.count = frames - done;
    return a;
}

// The frame at index i of a source, as 16-bit values.
void FrameAt(const MixSource& s, uint32_t i, int32_t& left, int32_t& right) {
    // An index outside the source reads as silence.
    left = right = 0;
    if (i >= s.frames) return;
    const uint8_t* p = s.data + static_cast<size_t>(i) * s.FrameBytes();
    if (s.bits == 16) {
        if (s.channels == 2) LoadFrame<2, 16, false>(p, left, right);
        else LoadFrame<1, 16, false>(p, left, right);
    } else if (s.signed8) {
        if (s.channels == 2) LoadFrame<2, 8, true>(p, left, right);
        else LoadFrame<1, 8, true>(p, left, right);
    } else {
        if (s.channels == 2) LoadFrame<2, 8, false>(p, left, right);
        else LoadFrame<1, 8, false>(p, left, right);
    }
}
} // namespace

// The vector is never resized afterwards: MixFile works out a handle from a sample's address in
// it.
CAudioMixer::CAudioMixer(int32_t outputRate)
    : m_samples(kMaxSamples), m_outputRate(outputRate > 0 ? outputRate : 44100) {
    m_accumulator.resize(static_cast<size_t>(kBlockFrames) * 2);
    m_send.resize(kBlockFrames);
}

// Defined here because the vector's destructor needs the complete Sample type, which the header
// only declares.
CAudioMixer::~CAudioMixer() = default;

CAudioMixer::Sample* CAudioMixer::Find(int32_t sample) {
    if (sample < 1 || sample > kMaxSamples) return nullptr;
    Sample& s = m_samples[static_cast<size_t>(sample - 1)];
    // A released handle is refused like one out of range, until AllocateSample gives it out again.
    return s.allocated ? &s : nullptr;
}

const CAudioMixer::Sample* CAudioMixer::Find(int32_t sample) const {
    return const_cast<CAudioMixer*>(this)->Find(sample);
}

// Assigning a fresh Sample drops the decoded data, stream halves and callback too. Only the
// allocated flag survives, and it decides between kDone and kFree, so callers set it first.
void CAudioMixer::Reset(Sample& s) {
    const bool allocated = s.allocated;
    s = Sample{};
    s.allocated = allocated;
    s.status = allocated ? Status::kDone : Status::kFree;
    s.rate = m_outputRate;
    UpdateStep(s);
    UpdateGains(s);
}

int32_t CAudioMixer::AllocateSample() {
    std::lock_guard lock(m_lock);
    for (size_t i = 0; i < m_samples.size(); ++i) {
        if (m_samples[i].allocated) continue;
        m_samples[i].allocated = true;
        Reset(m_samples[i]);
        return static_cast<int32_t>(i + 1);
    }
    return 0;
}

template <class Change>
void CAudioMixer::With(int32_t sample, Change&& change) {
    std::lock_guard lock(m_lock);
    if (Sample* s = Find(sample)) change(*s);
}

void CAudioMixer::ReleaseSample(int32_t sample) {
    With(sample, [this](Sample& s) {
        s.allocated = false;
        Reset(s);
    });
}

void CAudioMixer::InitSample(int32_t sample) {
    With(sample, [this](Sample& s) { Reset(s); });
}

bool CAudioMixer::SetSampleFile(int32_t sample, const uint8_t* image, size_t size) {
    return SetNamedSampleFile(sample, std::string(), image, size);
}

// The outcome replaces whatever the sample held, also on failure, when it is left empty and done.
// Volume, pan, loop count and callback stay; the rate becomes that of the data. It does not start
// playing.
bool CAudioMixer::SetNamedSampleFile(int32_t sample, const std::string& name, const uint8_t* image, size_t size) {
    // Decoding happens outside the lock so the output never waits for it.
    MixSource source;
    std::vector<uint8_t> decoded;
    SWavInfo info;
    bool ok = false;
    // A WAV image is one whatever its name says (decoded speech is cached as one).
    if (!ReadWavInfo(image, size, info)) {
        ok = EndsWithMp3(name) && DecodeMp3ToWav(image, size, kMaxDecodedBytes, decoded) &&
             ReadWavInfo(decoded.data(), decoded.size(), info);
    } else {
        // A file cut short plays what it holds.
        if (info.truncated)
            TraceWarning("Sound \"%s\": the file ends inside its sample data; playing what it holds",
                         name.c_str());
        if (info.formatTag == kWavMpegLayer3) {
            std::vector<uint8_t> wav;
            // The second step overwrites info, which from then on describes the decoded image
            // instead of the original one.
            ok = DecodeMp3ToWav(image + info.dataOffset, info.dataSize, kMaxDecodedBytes, wav) &&
                 ReadWavInfo(wav.data(), wav.size(), info);
            decoded = std::move(wav);
        } else if (info.formatTag == kWavImaAdpcm) {
            std::vector<uint8_t> wav;
            ok = DecodeImaAdpcmToWav(image, size, kMaxDecodedBytes, wav) && ReadWavInfo(wav.data(), wav.size(), info);
            decoded = std::move(wav);
        } else {
            ok = IsPlayablePcm(info);
        }
    }
    // Checks decoded results as well, before channels and bits are used to count frames.
    if (ok && !IsPlayablePcm(info)) ok = false;
    if (ok) {
        // The offset belongs to whichever image info was last read from.
        source.data = (decoded.empty() ? image : decoded.data()) + info.dataOffset;
        source.channels = info.channels;
        source.bits = info.bits;
        // 8-bit WAV data is unsigned by the format.
        source.signed8 = false;
        // Rounds down, so an incomplete last frame is left out.
        source.frames = info.dataSize / source.FrameBytes();
    }
    std::lock_guard lock(m_lock);
    Sample* s = Find(sample);
    if (!s) return false;
    s->status = Status::kDone;
    s->streaming = false;
    s->position = 0;
    s->decoded = std::move(decoded);
    if (!ok) {
        s->source = MixSource{};
        s->decoded.clear();
        return false;
    }
    // The decoded image moved into the sample: its data moved with it.
    if (!s->decoded.empty()) source.data = s->decoded.data() + info.dataOffset;
    s->source = source;
    s->rate = static_cast<int32_t>(info.rate);
    UpdateStep(*s);
    return true;
}

void CAudioMixer::SetLoopCount(int32_t sample, int32_t count) {
    // A negative count becomes 0 and so plays without end. On a playing sample the passes are
    // counted afresh from here.
    With(sample, [count](Sample& s) { s.loopCount = s.loopsLeft = std::max(count, 0); });
}

void CAudioMixer::UpdateGains(Sample& s) {
    const float volume = static_cast<float>(std::clamp(s.volume, 0, kMaxVolume)) / kMaxVolume;
    const int32_t pan = std::clamp(s.pan, 0, kMaxPan);
    // There are 64 steps below the centre but 63 above it, hence two divisors. Pan 96 at full
    // volume gives left 31/63, a gain of 16124, and right the full 32768.
    const float left = pan <= kCentrePan ? 1.0f : static_cast<float>(kMaxPan - pan) / (kMaxPan - kCentrePan);
    const float right = pan >= kCentrePan ? 1.0f : static_cast<float>(pan) / kCentrePan;
    s.gainLeft = static_cast<int32_t>(std::lround(volume * left * kUnity));
    s.gainRight = static_cast<int32_t>(std::lround(volume * right * kUnity));
    // The send follows the volume but not the pan.
    s.gainSend = static_cast<int32_t>(std::lround(std::clamp(s.reverbLevel, 0.0f, 1.0f) * volume * kUnity));
}

void CAudioMixer::UpdateStep(Sample& s) {
    // The lower bound keeps the step above zero; with a zero step the position would stand still
    // and the sample would never end.
    const int32_t rate = std::clamp(s.rate, 1, 1000000);
    s.step = (static_cast<uint64_t>(rate) << 32) / static_cast<uint64_t>(m_outputRate);
}

void CAudioMixer::SetVolume(int32_t sample, int32_t volume) {
    With(sample, [this, volume](Sample& s) {
        s.volume = std::clamp(volume, 0, kMaxVolume);
        UpdateGains(s);
    });
}

void CAudioMixer::SetPan(int32_t sample, int32_t pan) {
    With(sample, [this, pan](Sample& s) {
        s.pan = std::clamp(pan, 0, kMaxPan);
        UpdateGains(s);
    });
}

// The delay is shared by all samples, so calls with unchanged values return early and leave the
// running echo alone.
void CAudioMixer::ShapeReverb(float reflectTime, float decayTime) {
    if (reflectTime == m_reflectTime && decayTime == m_decayTime) return;
    m_reflectTime = reflectTime;
    m_decayTime = decayTime;
    const double delay = std::clamp(static_cast<double>(reflectTime) * 0.1, 0.01, 0.5);
    const auto length = static_cast<size_t>(std::lround(delay * m_outputRate));
    // Only a new length clears the line; a new decay time alone keeps the echo that is still
    // sounding.
    if (length != m_delay.size()) {
        m_delay.assign(length, 0);
        m_delayAt = 0;
    }
    // Each trip round the delay must lose its share of 60 dB, a factor of 1000. A delay of 0.1 s
    // and a decay of 1.5 s give 10^-0.2, about 0.631. Without a decay time there is one echo and
    // no repeat.
    double feedback = decayTime > 0.0f ? std::pow(10.0, -3.0 * delay / static_cast<double>(decayTime)) : 0.0;
    feedback = std::clamp(feedback, 0.0, 0.9);
    m_feedback = static_cast<int32_t>(std::lround(feedback * kUnity));
}

void CAudioMixer::SetReverb(int32_t sample, float level, float reflectTime, float decayTime) {
    With(sample, [&](Sample& s) {
        s.reverbLevel = std::isfinite(level) ? level : 0.0f;
        UpdateGains(s);
        // A sample that sends nothing must not reshape the delay others are using. The volume in
        // force at this call counts, since SetVolume does not shape the delay later.
        if (s.gainSend > 0 && std::isfinite(reflectTime) && std::isfinite(decayTime))
            ShapeReverb(reflectTime, decayTime);
    });
}

void CAudioMixer::RegisterEndCallback(int32_t sample, EndCallback callback, void* user) {
    With(sample, [&](Sample& s) {
        s.callback = callback;
        s.user = user;
    });
}

// Does not rewind: a sample that ran out needs SetSamplePosition or new data to be heard again. A
// stream may start with nothing loaded and stays silent until a half arrives.
void CAudioMixer::StartSample(int32_t sample) {
    With(sample, [](Sample& s) {
        if (!s.streaming && !s.source.data) return;
        s.loopsLeft = s.loopCount;
        s.status = Status::kPlaying;
    });
}

// Does not run the end callback, which only MixFile calls when the data runs out.
void CAudioMixer::EndSample(int32_t sample) {
    With(sample, [](Sample& s) {
        s.status = Status::kDone;
        for (auto& half : s.halves) half.queued = false;
    });
}

void CAudioMixer::StopSample(int32_t sample) {
    With(sample, [](Sample& s) {
        if (s.status == Status::kPlaying) s.status = Status::kStopped;
    });
}

void CAudioMixer::ResumeSample(int32_t sample) {
    With(sample, [](Sample& s) {
        if (s.status == Status::kStopped) s.status = Status::kPlaying;
    });
}

CAudioMixer::Status CAudioMixer::GetStatus(int32_t sample) const {
    std::lock_guard lock(m_lock);
    const Sample* s = Find(sample);
    return s ? s->status : Status::kFree;
}

// For compressed data this counts bytes of the decoded PCM, not of the file.
uint32_t CAudioMixer::GetSamplePosition(int32_t sample) const {
    std::lock_guard lock(m_lock);
    const Sample* s = Find(sample);
    if (!s) return 0;
    return static_cast<uint32_t>(s->position >> 32) * s->source.FrameBytes();
}

void CAudioMixer::SetSamplePosition(int32_t sample, uint32_t bytes) {
    With(sample, [bytes](Sample& s) {
        if (s.source.FrameBytes() == 0) return;
        // Rounds down to a whole frame: with 4-byte frames, 1003 bytes become frame 250. A place
        // past the end becomes the end.
        const uint32_t frame = std::min(bytes / s.source.FrameBytes(), s.source.frames);
        s.position = static_cast<uint64_t>(frame) << 32;
    });
}

uint32_t CAudioMixer::MinimumBufferSize(int32_t rate, int32_t type) const {
    const uint32_t frameBytes = ((type & kType16Bit) ? 2u : 1u) * ((type & kTypeStereo) ? 2u : 1u);
    // Scaled by the rate so that a half lasts equally long at any rate, down to the floor of 256
    // frames. For 22050 Hz, 16-bit stereo: 2048 frames, 8192 bytes.
    const int64_t frames = static_cast<int64_t>(kMinimumStreamFrames) * std::max(rate, 1) / 44100;
    return static_cast<uint32_t>(std::max<int64_t>(frames, 256)) * frameBytes;
}

// Call it before loading: LoadSampleBuffer counts frames by the type set here. Halves already
// queued are dropped.
void CAudioMixer::SetSampleType(int32_t sample, int32_t type, int32_t flags) {
    With(sample, [type, flags](Sample& s) {
        s.streaming = true;
        s.source.data = nullptr;
        s.source.frames = 0;
        s.source.bits = (type & kType16Bit) ? 16 : 8;
        s.source.channels = (type & kTypeStereo) ? 2 : 1;
        s.source.signed8 = (flags & kFlagSigned) != 0;
        for (auto& half : s.halves) {
            half.queued = false;
            half.frames = 0;
        }
        s.position = 0;
    });
}

void CAudioMixer::SetPlaybackRate(int32_t sample, int32_t rate) {
    With(sample, [this, rate](Sample& s) {
        s.rate = rate;
        UpdateStep(s);
    });
}

// Halves are offered strictly in turn, which keeps the stream in order. A sample that is not a
// stream also gives -1.
int32_t CAudioMixer::SampleBufferReady(int32_t sample) {
    std::lock_guard lock(m_lock);
    Sample* s = Find(sample);
    if (!s || !s->streaming) return -1;
    return s->halves[s->nextLoad].queued ? -1 : s->nextLoad;
}

// The half is not checked for being queued; loading one that is replaces its data, so ask
// SampleBufferReady first.
void CAudioMixer::LoadSampleBuffer(int32_t sample, int32_t half, const void* data, uint32_t bytes) {
    if (half < 0 || half > 1 || (!data && bytes)) return;
    With(sample, [&](Sample& s) {
        s.streaming = true;
        Sample::Half& h = s.halves[half];
        const auto* p = static_cast<const uint8_t*>(data);
        h.data.assign(p, p + bytes);
        h.frames = bytes / s.source.FrameBytes();
        h.queued = true;
        s.nextLoad = 1 - half;
        // A paused stream stays paused and only gains data.
        if (s.status == Status::kDone) s.status = Status::kPlaying;
    });
}

// Adds one file sample to the block, in as many kernel runs as the loops need. If the data ends
// exactly with the block, the end is noticed and reported in the next one.
void CAudioMixer::MixFile(Sample& s, int32_t* acc, int32_t* send, uint32_t frames) {
    const Kernel kernel = KernelFor(s.source, s.gainSend > 0);
    const uint64_t end = static_cast<uint64_t>(s.source.frames) << 32;
    uint32_t done = 0;
    while (done < frames && s.status == Status::kPlaying) {
        const bool wraps = s.loopCount == 0 || s.loopsLeft > 1;
        if (s.source.frames == 0 || s.position >= end) {
            // Empty data must end here even when it loops, as the remainder below would divide by
            // zero.
            if (s.source.frames == 0 || !wraps) {
                s.status = Status::kDone;
                if (s.callback) s.callback(s.user, static_cast<int32_t>(&s - m_samples.data()) + 1);
                break;
            }
            if (s.loopCount != 0) --s.loopsLeft;
            // Keeps the overshoot, so loops stay in time: 100.5 in 100 frames goes on at 0.5. A
            // remainder rather than a subtraction, because one step can pass a very short sound
            // several times.
            s.position %= end;
            continue;
        }
        KernelArgs a = MixArgs(s.source, s.step, s.gainLeft, s.gainRight, s.gainSend, acc, send, done, frames);
        // Past the end the data starts again, or its last frame holds.
        FrameAt(s.source, wraps ? 0 : s.source.frames - 1, a.afterLeft, a.afterRight);
        done += kernel(a, s.position);
    }
}

// Plays the halves in turn. Running dry does not end a stream: it stays playing and picks up when
// a half is loaded. An empty half is released at once.
void CAudioMixer::MixStream(Sample& s, int32_t* acc, int32_t* send, uint32_t frames) {
    uint32_t done = 0;
    while (done < frames && s.status == Status::kPlaying) {
        Sample::Half& now = s.halves[s.current];
        Sample::Half& next = s.halves[1 - s.current];
        // After EndSample or a fresh start the half loaded first need not be the current one, so
        // playback moves to the one that is queued.
        if (!now.queued) {
            if (!next.queued) break;  // starved: silence until the owner loads more
            s.current = 1 - s.current;
            continue;
        }
        MixSource source = s.source;
        source.data = now.data.data();
        source.frames = now.frames;
        const uint64_t end = static_cast<uint64_t>(now.frames) << 32;
        if (s.position < end) {
            KernelArgs a = MixArgs(source, s.step, s.gainLeft, s.gainRight, s.gainSend, acc, send, done, frames);
            // The next half's first frame follows, or the last frame holds.
            MixSource following = s.source;
            following.data = next.data.data();
            following.frames = next.queued ? next.frames : 0;
            if (following.frames) FrameAt(following, 0, a.afterLeft, a.afterRight);
            else FrameAt(source, source.frames - 1, a.afterLeft, a.afterRight);
            done += KernelFor(source, s.gainSend > 0)(a, s.position);
        }
        // Released as soon as it is used up, even at the end of a block, to give the owner the
        // longest time to refill it. The overshoot carries into the next half.
        if (s.position >= end) {
            now.queued = false;
            s.position -= end;
            s.current = 1 - s.current;
        }
    }
}

void CAudioMixer::ApplyReverb(const int32_t* send, int32_t* acc, uint32_t frames) {
    const size_t length = m_delay.size();
    for (uint32_t i = 0; i < frames; ++i) {
        const int32_t echo = m_delay[m_delayAt];
        // The slot read was written one delay length ago and is now overwritten with the new input
        // plus the weakened echo. At a feedback of 16384 a send of 10000 returns as 10000, then
        // 5000, then 2500. The product needs 64 bits.
        const int64_t fed = static_cast<int64_t>(send[i]) + ((static_cast<int64_t>(echo) * m_feedback) >> 15);
        // Bounds the stored echo so that adding it to the accumulator cannot overflow 32 bits.
        m_delay[m_delayAt] = static_cast<int32_t>(std::clamp<int64_t>(fed, -kDelayLimit, kDelayLimit));
        acc[2 * i] += echo;
        acc[2 * i + 1] += echo;
        if (++m_delayAt == length) m_delayAt = 0;
    }
}

// Writes two values per frame and fills all of them, with silence where nothing plays. A request
// for 1000 frames runs as 512 and 488.
void CAudioMixer::RenderAudio(int16_t* out, uint32_t frames) {
    std::lock_guard lock(m_lock);
    while (frames > 0) {
        const uint32_t n = std::min(frames, kBlockFrames);
        int32_t* acc = m_accumulator.data();
        int32_t* send = m_send.data();
        std::fill(acc, acc + 2 * static_cast<size_t>(n), 0);
        std::fill(send, send + n, 0);
        for (Sample& s : m_samples) {
            if (s.status != Status::kPlaying) continue;
            if (s.streaming) MixStream(s, acc, send, n);
            else MixFile(s, acc, send, n);
        }
        // Runs after all samples have added their send, and also when none did, so that the echo
        // dies away after the sounds end.
        if (!m_delay.empty()) ApplyReverb(send, acc, n);
        // The only clamp of the mix: 30000 plus 10000 comes out as 32767 instead of wrapping to a
        // negative value.
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
        out += 2 * static_cast<size_t>(n);
        frames -= n;
    }
}
