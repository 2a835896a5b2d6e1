#pragma once
// The demo's sounds, made rather than recorded: tones, noise and a simple
// vowel voice shaped by envelopes, written as WAV images (PCM, or MP3 data
// in a WAV container) or plain MP3 files through libmp3lame, from a readable
// source list. The writers also serve tests and fuzz seeds.
//
// Source list, one statement a line ('#' starts a comment; times in seconds,
// levels 0..1, pans -1 (left) .. 1 (right)):
//
//   sound NAME                 starts a sound: the entry name in the archive,
//                              folders separated by backslashes
//   pcm RATE BITS CHANNELS     PCM of 8 or 16 bits, 1 or 2 channels (the
//                              default: pcm 22050 16 1)
//   mp3 RATE CHANNELS KBPS     MP3 at a constant bit rate: plain MP3 when the
//                              name ends in ".mp3", else MP3 inside a WAV
//   length SECONDS             the sound's length (else the end of its last part)
//   tone WAVE START LENGTH FROM TO LEVEL ATTACK RELEASE [PAN]
//                              a sine, square, saw or triangle wave gliding
//                              from FROM to TO hertz
//   noise START LENGTH LEVEL ATTACK RELEASE CUTOFF [PAN]
//                              white noise smoothed towards CUTOFF hertz
//   voice START LENGTH FROM TO VOWEL LEVEL ATTACK RELEASE [PAN]
//                              a voiced vowel (a, e, i, o, u) whose pitch
//                              glides from FROM to TO hertz
//   say START PITCH TEXT...    the rest of the line spoken in the rhythm of
//                              its syllables: a voiced vowel per syllable
//                              around PITCH hertz, pauses at blanks, commas
//                              and the ends of sentences
//
// Each part rises linearly over ATTACK and falls linearly over RELEASE at its
// end. Noise is drawn from a generator seeded by the sound's name and the
// part's place, so a source always gives the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reswriter/res_writer.h"

namespace soundwriter {

enum class Wave { kSine, kSquare, kSaw, kTriangle, kNoise, kVoice };

struct Part {
    Wave wave = Wave::kSine;
    float start = 0.0f;
    float length = 0.0f;
    float from = 440.0f;
    float to = 440.0f;
    float level = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float pan = 0.0f;
    float cutoff = 0.0f;  // noise
    char vowel = 'a';     // voice
};

struct Sound {
    std::string name;
    bool mp3 = false;
    int32_t rate = 22050;
    int32_t bits = 16;
    int32_t channels = 1;
    int32_t kbps = 64;
    float length = -1.0f;  // below 0: the end of the last part
    std::vector<Part> parts;
};

// The voiced parts that speak a text in its rhythm from START seconds on.
std::vector<Part> SayParts(std::string_view text, float start, float pitch);

// The sounds of a source list; false with "line N: reason" at the first fault.
bool ParseSoundList(std::string_view source, std::vector<Sound>& sounds, std::string& error);

// The sound's samples, 16-bit, interleaved by channel.
std::vector<int16_t> Render(const Sound& sound);

// A PCM WAV image of 16-bit samples (8-bit when bits is 8).
std::vector<uint8_t> PcmWav(const std::vector<int16_t>& samples, int32_t rate, int32_t channels, int32_t bits = 16);
// MP3 data of 16-bit samples at a constant bit rate; empty when the encoder
// refuses the format.
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, int32_t rate, int32_t channels, int32_t kbps);
// MP3 data inside a WAV container (format 0x55, the frame count in "fact").
std::vector<uint8_t> Mp3Wav(const std::vector<uint8_t>& mp3, int32_t rate, int32_t channels, uint32_t frames);

// An IMA ADPCM WAV image (format 0x11, 4 bits) of 16-bit samples in blocks of
// `blockAlign` bytes: a 20-byte format chunk with the frames per block, a
// "fact" chunk with the frame count and the blocks, the last one only as long
// as its frames need. Empty when the block cannot hold a frame after its
// headers (or, in stereo, is no whole number of eight-byte groups after them).
std::vector<uint8_t> ImaAdpcmWav(const std::vector<int16_t>& samples, int32_t rate, int32_t channels,
                                 int32_t blockAlign = 512);

// The file a sound is stored as; empty when it cannot be made.
std::vector<uint8_t> BuildSoundFile(const Sound& sound);
// Every sound of the list as archive entries.
bool BuildSoundEntries(std::string_view source, std::vector<reswriter::ArchiveEntry>& entries, std::string& error);

} // namespace soundwriter
