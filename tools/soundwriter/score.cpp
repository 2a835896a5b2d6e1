/*
 * Turns a line-based score into timed tones for the sound writer and into frame markers for the
 * cue registry. ParseScore handles one statement at a time, keeps the instruments in a local map
 * and expands each "play" line into parts measured in seconds. Cues and the loop point stay in
 * beats until AddScoreCues converts them through BeatFrame, which uses the final tempo and sample
 * rate. BuildScore passes the finished sound on to the encoder.
 */
#include "soundwriter/score.h"

#include <cmath>
#include <map>
#include <sstream>

#include "modelwriter/source_lines.h"

namespace soundwriter {

namespace {

// The voice settings are copied into each part, so defining a name again changes only the "play"
// lines after it.
struct Instrument {
    Wave wave = Wave::kSine;
    float level = 0.5f;
    float attack = 0.0f;
    float release = 0.0f;
    float pan = 0.0f;
};

// The frequency of a note name such as "C4", "Fs3" (sharp) or "Bb2" (flat); 0 when it is none.
float NoteFrequency(const std::string& note) {
    // Semitones from A within the same octave, which runs from C to B; hence C is -9 and B is 2.
    static const std::map<char, int> kSteps = {{'C', -9}, {'D', -7}, {'E', -5}, {'F', -4},
                                               {'G', -2}, {'A', 0},  {'B', 2}};
    if (note.size() < 2 || !kSteps.count(note[0])) return 0.0f;
    int semitone = kSteps.at(note[0]);
    size_t at = 1;
    if (note[at] == 's') ++semitone, ++at;
    else if (note[at] == 'b') --semitone, ++at;
    // The length test comes first, so "Cs" without an octave is refused before the digit is read.
    // The octave is a single digit from 0 to 8 and must end the name.
    if (at + 1 != note.size() || note[at] < '0' || note[at] > '8') return 0.0f;
    // Octave 4 is the reference. "Fs3" gives -4 + 1 - 12 = -15, about 185.0 Hz; "Bb2" gives 2 - 1
    // - 24 = -23, about 116.5 Hz.
    semitone += (note[at] - '4') * 12;
    return 440.0f * std::pow(2.0f, static_cast<float>(semitone) / 12.0f);
}

bool ParseWaveName(const std::string& word, Wave& wave) {
    static const std::map<std::string, Wave> kWaves = {{"sine", Wave::kSine},         {"square", Wave::kSquare},
                                                       {"saw", Wave::kSaw},           {"triangle", Wave::kTriangle},
                                                       {"noise", Wave::kNoise}};
    auto found = kWaves.find(word);
    if (found == kWaves.end()) return false;
    wave = found->second;
    return true;
}

} // namespace

bool ParseScore(std::string_view source, Score& score, std::string& error) {
    // Resetting first keeps parts and cues of an earlier parse out of this one. The values below
    // apply when the score has no "mp3" line.
    score = Score{};
    score.sound.mp3 = true;
    score.sound.rate = 44100;
    score.sound.channels = 2;
    score.sound.kbps = 96;
    std::map<std::string, Instrument> instruments;
    const bool ok = modelwriter::ParseSourceLines(
        source,
        [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
            Sound& s = score.sound;
            if (keyword == "track") {
                // The comma operator stores the reason and then yields false, so one statement
                // both reports the fault and stops; the other branches use the same form.
                if (!(in >> s.name)) return reason = "\"track\" takes a file name", false;
                return true;
            }
            if (keyword == "mp3") {
                if (!(in >> s.rate >> s.channels >> s.kbps) || s.rate < 8000 || s.rate > 48000 || s.channels < 1 ||
                    s.channels > 2 || s.kbps < 8 || s.kbps > 320)
                    return reason = "\"mp3\" takes a rate, 1 or 2 channels and a bit rate", false;
                return true;
            }
            if (keyword == "tempo") {
                if (!modelwriter::ParseFloats(in, &score.tempo, 1) || score.tempo < 10.0f || score.tempo > 400.0f)
                    return reason = "\"tempo\" takes 10 .. 400 beats a minute", false;
                return true;
            }
            if (keyword == "beats") {
                // Written as a negated comparison so that a NaN is refused as well as zero and
                // negative lengths.
                if (!modelwriter::ParseFloats(in, &score.beats, 1) || !(score.beats > 0.0f) || score.beats > 4096.0f)
                    return reason = "\"beats\" takes the length in beats", false;
                return true;
            }
            if (keyword == "loop") {
                if (!modelwriter::ParseFloats(in, &score.loop, 1) || score.loop < 0.0f)
                    return reason = "\"loop\" takes a beat", false;
                return true;
            }
            if (keyword == "cues") {
                float beat = 0.0f;
                while (modelwriter::ParseFloats(in, &beat, 1)) {
                    // Cues must rise strictly, so a repeated beat is refused. The last cue is kept
                    // in the score, so the rule also holds across several "cues" lines.
                    if (beat < 0.0f || (!score.cues.empty() && beat <= score.cues.back()))
                        return reason = "cues ascend from 0", false;
                    score.cues.push_back(beat);
                }
                return true;
            }
            if (keyword == "instrument") {
                std::string name, wave;
                Instrument instrument;
                float v[3];
                if (!(in >> name >> wave) || !ParseWaveName(wave, instrument.wave) || !modelwriter::ParseFloats(in, v, 3))
                    return reason = "\"instrument\" takes a name, a wave, a level, an attack and a release", false;
                instrument.level = v[0], instrument.attack = v[1], instrument.release = v[2];
                // The result is not tested because the pan is optional; the range check below
                // covers the value either way.
                modelwriter::ParseFloats(in, &instrument.pan, 1);
                if (instrument.level < 0.0f || instrument.level > 1.0f || instrument.attack < 0.0f ||
                    instrument.release < 0.0f || std::fabs(instrument.pan) > 1.0f)
                    return reason = "a level, time or pan out of range", false;
                instruments[name] = instrument;
                return true;
            }
            if (keyword == "play") {
                std::string name;
                float v[2];
                if (!(in >> name) || !instruments.count(name)) return reason = "\"play\" takes a known instrument", false;
                if (!modelwriter::ParseFloats(in, v, 2) || v[0] < 0.0f || !(v[1] > 0.0f))
                    return reason = "\"play\" takes a start beat and a step", false;
                const Instrument& instrument = instruments[name];
                // Beats become seconds here with the tempo read so far, and the parts are not
                // converted again, so "tempo" has to stand before the "play" lines it governs. At
                // 120, "play x 4 0.5 C4 - E4" starts its notes at 2.0 and 2.5 seconds, each 0.25
                // long.
                const float secondsPerBeat = 60.0f / score.tempo;
                float beat = v[0];
                std::string note;
                while (in >> note) {
                    if (note != "-") {
                        // Noise has no pitch, so its note words are not looked up: each one except
                        // "-" sounds, and 1 merely passes the test below, where 0 means an unknown
                        // note.
                        const float f = instrument.wave == Wave::kNoise ? 1.0f : NoteFrequency(note);
                        if (f <= 0.0f) return reason = "unknown note \"" + note + "\"", false;
                        Part p;
                        p.wave = instrument.wave;
                        p.start = beat * secondsPerBeat;
                        p.length = v[1] * secondsPerBeat;
                        p.from = p.to = f;
                        p.level = instrument.level;
                        // Attack is cut to the note and release to what is left, so together they
                        // never exceed its length. With a length of 0.25, an attack of 0.1 and a
                        // release of 0.3, the release becomes 0.15.
                        p.attack = std::min(instrument.attack, p.length);
                        p.release = std::min(instrument.release, p.length - p.attack);
                        p.pan = instrument.pan;
                        p.cutoff = instrument.wave == Wave::kNoise ? 2000.0f : 0.0f;
                        s.parts.push_back(p);
                    }
                    // Rests advance the time too, which is why this stands outside the test for
                    // "-".
                    beat += v[1];
                }
                return true;
            }
            return reason = "unknown statement \"" + keyword + "\"", false;
        },
        error);
    if (!ok) return false;
    // These two can be judged only after the last line, as statements may come in varying order;
    // their messages therefore carry no line number.
    if (score.sound.name.empty()) return error = "no \"track\" line", false;
    if (!(score.beats > 0.0f)) return error = "no \"beats\" line", false;
    // Computed last, when both values are final: 64 beats at 120 make 32 seconds.
    score.sound.length = score.beats * 60.0f / score.tempo;
    return true;
}

int32_t BeatFrame(const Score& score, float beat) {
    // Worked in double because a float cannot hold every whole number above 16777216. Beat 4 at
    // 120 and 44100 Hz is 2 seconds, frame 88200.
    return static_cast<int32_t>(std::lround(static_cast<double>(beat) * 60.0 / score.tempo * score.sound.rate));
}

std::vector<uint8_t> BuildScore(const Score& score) { return BuildSoundFile(score.sound); }

void AddScoreCues(const Score& score, reswriter::RegistryBuilder& registry) {
    // Adds the section even when there are neither cues nor a loop, so the track is still listed
    // in the registry.
    registry.Section(score.sound.name);
    if (!score.cues.empty()) {
        std::vector<int32_t> frames;
        for (float beat : score.cues) frames.push_back(BeatFrame(score, beat));
        registry.IntArray(score.sound.name, "Markers1", frames);
    }
    // A negative loop, the default of -1, means none was given. Beat 0 is a valid loop point,
    // hence the test for >= 0.
    if (score.loop >= 0.0f) registry.IntArray(score.sound.name, "Markers2", {BeatFrame(score, score.loop)});
}

} // namespace soundwriter
