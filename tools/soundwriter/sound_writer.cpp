/*
 * Turns a text list of sounds into archive entries that hold finished WAV or MP3 bytes.
 * BuildSoundEntries parses the whole list first, then BuildSoundFile renders each sound to
 * interleaved 16-bit samples and passes them to the PCM or MP3 writer. Spoken text becomes
 * ordinary voice parts while parsing, so Render has no special case for it. Render relies on range
 * checks made in the parser, such as pitches above zero and a known vowel. The MP3 path reports
 * failure as an empty vector, which BuildSoundEntries turns into an error. ImaAdpcmWav takes
 * samples directly and is not reached from the source list.
 */
#include "soundwriter/sound_writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "audio/wav_file.h"
#include "modelwriter/source_lines.h"

namespace soundwriter {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Formant centres and widths (hertz) of the five vowels.
struct Formants {
    float f1, f2, f3;
};
// Render looks vowels up with at(), which throws on a missing key, so a part's vowel must be one
// of these five lower-case letters. The parser checks this for "voice", and SayParts yields no
// other letters.
const std::map<char, Formants> kVowels = {
    {'a', {730, 1090, 2440}}, {'e', {530, 1840, 2480}}, {'i', {270, 2290, 3010}},
    {'o', {570, 840, 2410}},  {'u', {300, 870, 2240}},
};

// FNV-1a over the text, with the seed mixed into the starting value so that two parts of the same
// sound get different noise.
uint32_t Hash(std::string_view text, uint32_t seed) {
    uint32_t h = 2166136261u ^ seed;
    for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    // The xorshift generator in Render would stay at zero forever if it started there, so a zero
    // hash becomes 1.
    return h ? h : 1;
}

// The part's envelope at t seconds into it.
float Envelope(const Part& p, float t) {
    // Attack and release may overlap in a short part; the lower of the two ramps wins. With length
    // 0.1 and both ramps 0.08, the level at t = 0.05 is 0.625 from either side, and the part never
    // reaches full level.
    float e = 1.0f;
    if (p.attack > 0.0f && t < p.attack) e = t / p.attack;
    const float left = p.length - t;
    if (p.release > 0.0f && left < p.release) e = std::min(e, std::max(left, 0.0f) / p.release);
    return e;
}

// Leaves wave untouched when the word is unknown. Noise and voice are not in the table because
// they have statements of their own with different arguments.
bool ParseWave(const std::string& word, Wave& wave) {
    static const std::map<std::string, Wave> waves = {
        {"sine", Wave::kSine}, {"square", Wave::kSquare}, {"saw", Wave::kSaw}, {"triangle", Wave::kTriangle}};
    auto it = waves.find(word);
    if (it == waves.end()) return false;
    wave = it->second;
    return true;
}

// An optional last number (the pan); false when something else follows.
bool ParseTail(std::istringstream& in, float& pan) {
    std::string rest;
    // With nothing left on the line pan keeps the value it came with, which is the centre for a
    // fresh Part.
    if (!(in >> rest)) return true;
    char* end = nullptr;
    pan = std::strtof(rest.c_str(), &end);
    std::string more;
    // The number must use up its whole word, so "0.5x" fails, and no further word may follow. The
    // finite check also turns away "nan" and "inf", which strtof accepts.
    return *end == 0 && std::isfinite(pan) && pan >= -1.0f && pan <= 1.0f && !(in >> more);
}

bool Positive(float v) { return v > 0.0f; }

// The vowel a letter voices; 0 for a consonant or anything else.
char VowelOf(char c) {
    // Setting bit 0x20 folds upper-case ASCII letters to lower case, so 'A' and 'a' take the same
    // branch.
    switch (c | 0x20) {
    case 'a': return 'a';
    case 'e': return 'e';
    case 'i':
    case 'y': return 'i';
    case 'o': return 'o';
    case 'u': return 'u';
    default: return 0;
    }
}

} // namespace

// Walks the text once with a running time t: punctuation and blanks only move t on, while each
// syllable adds one voice part at t and then moves t by its length. Pauses add up, so a comma
// followed by a blank waits 0.18 + 0.06 = 0.24 seconds.
std::vector<Part> SayParts(std::string_view text, float start, float pitch) {
    constexpr float kLetter = 0.055f;  // seconds a letter takes
    std::vector<Part> parts;
    // Words and the pauses between them: a blank a short one, a comma a
    // longer one, the end of a sentence the longest.
    float t = start;
    size_t i = 0;
    // Counts syllables since the last sentence end. Only '.', '!' and '?' reset it, so the falling
    // pitch carries on across commas and blanks.
    int32_t syllable = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ';' || c == ':') {
            t += 0.18f;
            ++i;
            continue;
        }
        if (c == '.' || c == '!' || c == '?') {
            t += 0.32f;
            syllable = 0;
            ++i;
            continue;
        }
        // Digits and other signs are not spoken; each one costs the same short pause as a blank.
        // The cast matters because isalpha is undefined for negative char values.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            t += 0.06f;
            ++i;
            continue;
        }
        // One syllable: the consonants before a vowel group, the group and
        // the consonants up to the next vowel or the word's end.
        size_t end = i;
        char vowel = 0;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])) && !VowelOf(text[end])) ++end;
        while (end < text.size() && VowelOf(text[end])) {
            // The first letter of a vowel group decides the sound of the syllable: "ou" is voiced
            // as 'o'. The other vowels only make it longer.
            if (!vowel) vowel = VowelOf(text[end]);
            ++end;
        }
        // Looks one letter ahead so that the last consonant before a vowel opens the next
        // syllable. "hello" splits into "hel" and "lo": the first 'l' is followed by another 'l'
        // and is taken, the second is followed by 'o' and is left.
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])) && !VowelOf(text[end]) &&
               !(end + 1 < text.size() && VowelOf(text[end + 1])))
            ++end;
        // "hel" has three letters and lasts 3 * 0.055 + 0.04 = 0.205 seconds.
        const float length = kLetter * static_cast<float>(end - i) + 0.04f;
        // The pitch sways between syllables and sinks through a sentence.
        const float sway = (syllable % 3 == 1) ? 1.08f : (syllable % 3 == 2 ? 0.96f : 1.0f);
        // Each syllable lowers the pitch by 2 percent of the base, down to a floor of 75 percent
        // from syllable 13 on. At pitch 100, syllable 1 starts at 100 * 1.08 * 0.98 = 105.84
        // hertz.
        const float from = pitch * sway * std::max(0.75f, 1.0f - 0.02f * static_cast<float>(syllable));
        Part p;
        p.wave = Wave::kVoice;
        p.start = t;
        p.length = length;
        p.from = from;
        p.to = from * 0.94f;
        // A run of letters without a vowel, such as "hmm", is still one syllable and is voiced as
        // 'e'.
        p.vowel = vowel ? vowel : 'e';
        p.level = 0.6f;
        p.attack = 0.02f;
        p.release = std::min(0.04f, length / 2.0f);
        parts.push_back(p);
        t += length;
        ++syllable;
        // The current letter is either a consonant or a vowel, so end has moved at least one place
        // past i and the loop cannot stall.
        i = end;
    }
    return parts;
}


bool ParseSoundList(std::string_view source, std::vector<Sound>& sounds, std::string& error) {
    // Earlier contents are dropped up front. After a failure the vector may hold the sounds read
    // before the fault, so callers should use it only when the result is true.
    sounds.clear();
    return modelwriter::ParseSourceLines(
        source,
        [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
            if (keyword == "sound") {
                Sound sound;
                // The comma operator first stores the reason and then yields false, which lets
                // each check fail in a single return statement.
                if (!(in >> sound.name)) return reason = "\"sound\" takes a name", false;
                sounds.push_back(sound);
                return true;
            }
            if (sounds.empty()) return reason = "\"" + keyword + "\" before the first sound", false;
            // Every statement other than "sound" changes the most recently started sound.
            Sound& s = sounds.back();
            // "pcm" and "mp3" write the same rate and channel fields, so when a sound has both,
            // the later line decides the format.
            if (keyword == "pcm") {
                s.mp3 = false;
                if (!(in >> s.rate >> s.bits >> s.channels) || s.rate < 1000 || s.rate > 96000 ||
                    (s.bits != 8 && s.bits != 16) || s.channels < 1 || s.channels > 2)
                    return reason = "\"pcm\" takes a rate, 8 or 16 bits and 1 or 2 channels", false;
                return true;
            }
            if (keyword == "mp3") {
                s.mp3 = true;
                s.bits = 16;
                if (!(in >> s.rate >> s.channels >> s.kbps) || s.rate < 8000 || s.rate > 48000 || s.channels < 1 ||
                    s.channels > 2 || s.kbps < 8 || s.kbps > 320)
                    return reason = "\"mp3\" takes a rate, 1 or 2 channels and a bit rate", false;
                return true;
            }
            if (keyword == "length") {
                // A given length must be above zero because a negative one is how Render
                // recognises that none was set.
                if (!modelwriter::ParseFloats(in, &s.length, 1) || !Positive(s.length))
                    return reason = "\"length\" takes a length", false;
                return true;
            }
            Part p;
            float v[8];
            if (keyword == "say") {
                std::string text;
                // Skipping blanks before getline keeps the gap after the pitch out of the text,
                // where it would count as a pause. The text takes the rest of the line, so "say"
                // has no pan.
                if (!modelwriter::ParseFloats(in, v, 2) || !std::getline(in >> std::ws, text) || text.empty() ||
                    v[0] < 0.0f || !Positive(v[1]))
                    return reason = "\"say\" takes a start, a pitch and a text", false;
                const std::vector<Part> said = SayParts(text, v[0], v[1]);
                s.parts.insert(s.parts.end(), said.begin(), said.end());
                return true;
            }
            if (keyword == "tone") {
                std::string wave;
                if (!(in >> wave) || !ParseWave(wave, p.wave)) return reason = "unknown wave", false;
                if (!modelwriter::ParseFloats(in, v, 7)) return reason = "\"tone\" takes seven numbers", false;
                p.start = v[0], p.length = v[1], p.from = v[2], p.to = v[3], p.level = v[4], p.attack = v[5],
                p.release = v[6];
            } else if (keyword == "noise") {
                p.wave = Wave::kNoise;
                if (!modelwriter::ParseFloats(in, v, 6)) return reason = "\"noise\" takes six numbers", false;
                p.start = v[0], p.length = v[1], p.level = v[2], p.attack = v[3], p.release = v[4], p.cutoff = v[5];
            } else if (keyword == "voice") {
                p.wave = Wave::kVoice;
                std::string vowel;
                // The vowel word is checked for one known letter before it is stored. The four
                // numbers before it and the three after it share v, which is why the second call
                // starts at v + 4.
                if (!modelwriter::ParseFloats(in, v, 4) || !(in >> vowel) || vowel.size() != 1 ||
                    !kVowels.count(vowel[0]) || !modelwriter::ParseFloats(in, v + 4, 3))
                    return reason = "\"voice\" takes start, length, two pitches, a vowel and three numbers", false;
                p.start = v[0], p.length = v[1], p.from = v[2], p.to = v[3], p.vowel = vowel[0], p.level = v[4],
                p.attack = v[5], p.release = v[6];
            } else {
                return reason = "unknown statement \"" + keyword + "\"", false;
            }
            if (!ParseTail(in, p.pan)) return reason = "a pan of -1 .. 1 may end the line, nothing else", false;
            // Checks tones, noise and voices together. Fields a statement does not set keep their
            // Part defaults, which pass: noise has 440 hertz in from and to, and a tone has a
            // cut-off of 0.
            if (p.start < 0.0f || !Positive(p.length) || p.level < 0.0f || p.level > 1.0f || p.attack < 0.0f ||
                p.release < 0.0f || p.from <= 0.0f || p.to <= 0.0f || p.cutoff < 0.0f)
                return reason = "a time, level or frequency out of range", false;
            s.parts.push_back(p);
            return true;
        },
        error);
}

// Mixes all parts in floating point and converts to 16 bits once at the end, so overlapping parts
// add up at full precision and are clipped only as a sum.
std::vector<int16_t> Render(const Sound& sound) {
    float length = sound.length;
    if (length < 0.0f) {
        length = 0.0f;
        for (const Part& p : sound.parts) length = std::max(length, p.start + p.length);
    }
    const auto frames = static_cast<size_t>(std::lround(static_cast<double>(length) * sound.rate));
    const auto channels = static_cast<size_t>(sound.channels);
    std::vector<float> mix(frames * channels, 0.0f);
    for (size_t index = 0; index < sound.parts.size(); ++index) {
        const Part& p = sound.parts[index];
        const auto first = static_cast<size_t>(std::lround(static_cast<double>(p.start) * sound.rate));
        const auto count = static_cast<size_t>(std::lround(static_cast<double>(p.length) * sound.rate));
        // The seed depends on the name and the part's index, so renaming a sound or putting a part
        // before a noise part changes that noise.
        uint32_t noise = Hash(sound.name, static_cast<uint32_t>(index));
        double phase = 0.0;
        float smooth = 0.0f;
        // One-pole smoothing of the noise: the coefficient of the cut-off.
        const float alpha = p.cutoff > 0.0f ? static_cast<float>(1.0 - std::exp(-kTwoPi * p.cutoff / sound.rate)) : 1.0f;
        // The pan only turns down the far side: at 0.5 the left channel gets 0.5 and the right
        // stays at 1. Mono output uses left alone, so it is fixed at 1 there and the pan has no
        // effect.
        const float left = channels == 2 ? std::min(1.0f, 1.0f - p.pan) : 1.0f;
        const float right = std::min(1.0f, 1.0f + p.pan);
        // A part that runs past the sound's set length is cut off here. The glide and the envelope
        // still follow the part's own length, so a cut part ends without its release.
        for (size_t i = 0; i < count && first + i < frames; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(sound.rate);
            const double f = p.from + (p.to - p.from) * (static_cast<double>(i) / std::max<size_t>(count, 1));
            // The phase is summed step by step rather than computed as frequency times time,
            // because the frequency changes during a glide and the wave must stay continuous.
            // Keeping only the fraction stops precision from fading in long parts.
            phase += f / sound.rate;
            phase -= std::floor(phase);
            float value = 0.0f;
            switch (p.wave) {
            case Wave::kSine: value = static_cast<float>(std::sin(kTwoPi * phase)); break;
            case Wave::kSquare: value = phase < 0.5 ? 0.7f : -0.7f; break;
            case Wave::kSaw: value = static_cast<float>(2.0 * phase - 1.0) * 0.8f; break;
            case Wave::kTriangle: value = static_cast<float>(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase); break;
            case Wave::kNoise: {
                // A 32-bit xorshift step. It never reaches zero from a non-zero state, which Hash
                // guarantees at the start.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const float white = static_cast<float>(noise) / 2147483648.0f - 1.0f;
                smooth += alpha * (white - smooth);
                value = smooth;
                break;
            }
            case Wave::kVoice: {
                // Harmonics of the pitch, each as loud as the vowel's formants
                // let it be near its frequency.
                const Formants& fm = kVowels.at(p.vowel);
                double sum = 0.0;
                // Relies on f being above zero, or the loop would not end. A pitch of 200 hertz
                // gives the harmonics 1 to 19, since the twentieth lies exactly at 4000.
                for (int k = 1; k * f < 4000.0; ++k) {
                    const double h = k * f;
                    auto peak = [h](double centre, double width) {
                        const double x = (h - centre) / width;
                        // The gain is 1 at the formant's centre and drops to a half one width
                        // away, so harmonics between formants are weakened but not silenced.
                        return 1.0 / (1.0 + x * x);
                    };
                    const double gain = peak(fm.f1, 90.0) + 0.6 * peak(fm.f2, 120.0) + 0.3 * peak(fm.f3, 160.0);
                    // Wrapping the phase to 0..1 does no harm here: k is whole, so the dropped
                    // cycles are whole turns of every harmonic.
                    sum += gain * std::sin(kTwoPi * phase * k) / std::sqrt(static_cast<double>(k));
                }
                value = static_cast<float>(sum * 0.5);
                break;
            }
            }
            value *= p.level * Envelope(p, t);
            float* out = &mix[(first + i) * channels];
            out[0] += value * left;
            if (channels == 2) out[1] += value * right;
        }
    }
    std::vector<int16_t> samples(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
    return samples;
}

std::vector<uint8_t> PcmWav(const std::vector<int16_t>& samples, int32_t rate, int32_t channels, int32_t bits) {
    std::vector<uint8_t> data;
    if (bits == 8) {
        data.reserve(samples.size());
        // WAV stores 8-bit samples unsigned with silence at 128, so -32768 becomes 0, 0 becomes
        // 128 and 32767 becomes 255.
        for (int16_t s : samples) data.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
        data.reserve(samples.size() * 2);
        for (int16_t s : samples) {
            // 16-bit samples are written low byte first, whatever the byte order of the machine.
            data.push_back(static_cast<uint8_t>(s));
            data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    return BuildWavImage(kWavPcm, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate),
                         static_cast<uint16_t>(bits), data.data(), data.size());
}

// Runs one LAME encoder from setup to flush. Every return after lame_init succeeds closes the
// encoder first.
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, int32_t rate, int32_t channels, int32_t kbps) {
    std::vector<uint8_t> out;
    lame_global_flags* lame = lame_init();
    if (!lame) return out;
    lame_set_in_samplerate(lame, rate);
    // Fixing the output rate to the input rate keeps LAME from picking a lower one for small bit
    // rates, which would no longer match the rate Mp3Wav puts in its header.
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 2);
    // Without the tag frame and the ID3 tag the output is audio frames alone, as needed for data
    // placed inside a WAV container.
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return out;
    }
    const auto frames = static_cast<int>(samples.size() / static_cast<size_t>(channels));
    // LAME's worst case for one encode call is 1.25 bytes per frame plus 7200; the second 7200
    // leaves room for the flush.
    out.resize(static_cast<size_t>(1.25 * frames + 7200 + 7200));
    int written = 0;
    if (frames > 0) {
        if (channels == 2) {
            written = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples.data()), frames, out.data(),
                                                     static_cast<int>(out.size()));
        } else {
            // Mono passes the same buffer for both sides, as the call always takes two channel
            // pointers.
            written = lame_encode_buffer(lame, samples.data(), samples.data(), frames, out.data(),
                                         static_cast<int>(out.size()));
        }
    }
    if (written < 0) {
        lame_close(lame);
        return {};
    }
    // The encoder holds samples back until it has full frames, so written may be 0 for a short
    // sound and the flush brings out the rest, placed right after the bytes already written.
    const int tail = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
    lame_close(lame);
    if (tail < 0) return {};
    out.resize(static_cast<size_t>(written + tail));
    return out;
}

std::vector<uint8_t> Mp3Wav(const std::vector<uint8_t>& mp3, int32_t rate, int32_t channels, uint32_t frames) {
    // The bits per sample are given as 0 because MP3 data has no fixed sample size.
    return BuildWavImage(kWavMpegLayer3, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 0, mp3.data(),
                         mp3.size(), frames);
}

namespace {

// The encoder's own tables of the IMA ADPCM step sizes and index changes.
constexpr int32_t kAdpcmSteps[89] = {
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767};
// Indexed by the full four-bit code. The second half repeats the first because bit 8 is only the
// sign; small steps lower the step index by one and large ones raise it by up to 8.
constexpr int32_t kAdpcmIndexChange[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The running state of one channel. Stereo needs one encoder for each side, as their predictions
// must not mix.
struct AdpcmEncoder {
    int32_t predicted = 0;
    int32_t index = 0;

    // The code nearest the sample from the current prediction; the state
    // moves as a decoder's would, so the error never builds up.
    uint8_t Encode(int32_t sample) {
        // From prediction 0 and index 0, a sample of 10 meets step 7: bit 4 is set and leaves 3,
        // the halved step 3 sets bit 2 and leaves 0, and step 1 sets nothing. The code is 6, the
        // prediction becomes 0 + 7 + 3 = 10 and the index rises to 6, where the next step is 13.
        int32_t step = kAdpcmSteps[index];
        int32_t delta = sample - predicted;
        uint8_t code = 0;
        if (delta < 0) {
            code = 8;
            delta = -delta;
        }
        // A decoder adds an eighth of the step to every change, so it is counted here even when no
        // bit is set.
        int32_t change = step >> 3;
        for (uint8_t bit = 4; bit > 0; bit >>= 1) {
            if (delta >= step) {
                code |= bit;
                delta -= step;
                change += step;
            }
            step >>= 1;
        }
        // Both clamps are part of the format: a decoder limits its prediction and index in the
        // same way, and without the second the index would leave the 89-entry step table.
        predicted = std::clamp(code & 8 ? predicted - change : predicted + change, -32768, 32767);
        index = std::clamp(index + kAdpcmIndexChange[code], 0, 88);
        return code;
    }
};

// Writes the low bytes of value first. At most 4 bytes make sense, as a larger shift would exceed
// the 32-bit value.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters, so the tag must have at least that many; this is why "fmt "
// carries a trailing blank.
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

std::vector<uint8_t> ImaAdpcmWav(const std::vector<int16_t>& samples, int32_t rate, int32_t channels,
                                 int32_t blockAlign) {
    if (channels < 1 || channels > 2 || rate <= 0) return {};
    // Each channel starts a block with 4 bytes: a 16-bit sample, the step index and a zero byte.
    const int32_t header = 4 * channels;
    if (blockAlign <= header || blockAlign > 0xFFFF || (channels == 2 && (blockAlign - header) % 8 != 0)) return {};
    // Mono: two codes a byte; stereo: eight codes of each channel in turn.
    const size_t perBlock = 1 + static_cast<size_t>(blockAlign - header) * 2 / static_cast<size_t>(channels);
    const size_t ch = static_cast<size_t>(channels);
    const size_t frames = samples.size() / ch;

    std::vector<uint8_t> data;
    AdpcmEncoder encoders[2];
    for (size_t first = 0; first < frames; first += perBlock) {
        const size_t count = std::min(perBlock, frames - first);
        for (size_t c = 0; c < ch; ++c) {
            // The prediction restarts from the exact sample in every block, so a decoder can begin
            // at any block. The step index carries over from the previous block and is stored in
            // the header for the same purpose.
            encoders[c].predicted = samples[first * ch + c];
            PutLe(data, static_cast<uint16_t>(samples[first * ch + c]), 2);
            data.push_back(static_cast<uint8_t>(encoders[c].index));
            data.push_back(0);
        }
        // Codes for the frames after the header's; the last group is padded
        // by repeating the last frame.
        const size_t codes = count - 1;
        const size_t groups = channels == 1 ? (codes + 1) / 2 : (codes + 7) / 8;
        const size_t groupCodes = channels == 1 ? 2 : 8;
        for (size_t g = 0; g < groups; ++g) {
            for (size_t c = 0; c < ch; ++c) {
                uint8_t packed = 0;
                for (size_t k = 0; k < groupCodes; ++k) {
                    const size_t frame = std::min(first + 1 + g * groupCodes + k, first + count - 1);
                    const uint8_t code = encoders[c].Encode(samples[frame * ch + c]);
                    if (k % 2 == 0) {
                        packed = code;
                    } else {
                        // The earlier of two codes goes into the low half of the byte: code 3
                        // followed by 12 gives 0xC3.
                        data.push_back(static_cast<uint8_t>(packed | code << 4));
                    }
                }
            }
        }
    }

    std::vector<uint8_t> out;
    const uint32_t bytesPerSecond =
        static_cast<uint32_t>(static_cast<uint64_t>(rate) * static_cast<uint32_t>(blockAlign) / perBlock);
    const uint32_t dataSize = static_cast<uint32_t>(data.size());
    PutTag(out, "RIFF");
    // Counts everything after this field: the "WAVE" tag, the three chunks with their 8-byte heads
    // and the pad byte. In mono with 512-byte blocks, 1020 frames give 512 + 5 = 517 data bytes
    // and a value of 4 + 28 + 12 + 8 + 517 + 1 = 570.
    PutLe(out, 4 + (8 + 20) + (8 + 4) + 8 + dataSize + (dataSize & 1), 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe(out, 20, 4);
    PutLe(out, 0x11, 2);
    PutLe(out, static_cast<uint32_t>(channels), 2);
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, bytesPerSecond, 4);
    PutLe(out, static_cast<uint32_t>(blockAlign), 2);
    PutLe(out, 4, 2);  // bits per sample
    PutLe(out, 2, 2);  // extension size
    PutLe(out, static_cast<uint32_t>(perBlock), 2);
    PutTag(out, "fact");
    PutLe(out, 4, 4);
    PutLe(out, static_cast<uint32_t>(frames), 4);
    PutTag(out, "data");
    PutLe(out, dataSize, 4);
    out.insert(out.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets, so odd data gets a pad byte. It counts in the RIFF size
    // but not in the data chunk's own size.
    if (dataSize & 1) out.push_back(0);
    return out;
}

std::vector<uint8_t> BuildSoundFile(const Sound& sound) {
    const std::vector<int16_t> samples = Render(sound);
    if (!sound.mp3) return PcmWav(samples, sound.rate, sound.channels, sound.bits);
    const std::vector<uint8_t> mp3 = EncodeMp3(samples, sound.rate, sound.channels, sound.kbps);
    if (mp3.empty()) return {};
    const std::string& n = sound.name;
    // The size check comes first because n.size() - 4 would wrap around for shorter names. Only
    // the all-lower and all-upper spellings count as plain MP3.
    const bool plain = n.size() >= 4 && (n.compare(n.size() - 4, 4, ".mp3") == 0 || n.compare(n.size() - 4, 4, ".MP3") == 0);
    if (plain) return mp3;
    // The count passed on is that of the rendered frames per channel, without the padding the
    // encoder adds.
    return Mp3Wav(mp3, sound.rate, sound.channels, static_cast<uint32_t>(samples.size() / sound.channels));
}

// Appends to entries without clearing it, so several lists can be gathered into one archive. When
// a sound fails, those before it have already been added.
bool BuildSoundEntries(std::string_view source, std::vector<reswriter::ArchiveEntry>& entries, std::string& error) {
    std::vector<Sound> sounds;
    if (!ParseSoundList(source, sounds, error)) return false;
    for (const Sound& sound : sounds) {
        std::vector<uint8_t> file = BuildSoundFile(sound);
        if (file.empty()) {
            error = "\"" + sound.name + "\": cannot be made";
            return false;
        }
        entries.push_back({sound.name, std::move(file)});
    }
    return true;
}

} // namespace soundwriter
