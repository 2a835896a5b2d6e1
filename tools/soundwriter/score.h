#pragma once
// The demo's music, written as a readable score and rendered with the
// sound writer's waveforms into MP3 tracks for the music stream, with the
// loop frame and cue frames the stream reads from its cue registry.
//
// Score, one statement a line ('#' starts a comment; times in beats):
//
//   track NAME                   the track's file name ("calm1.mp3"), also
//                                its section in the cue registry
//   mp3 RATE CHANNELS KBPS       the encoding (the default: mp3 44100 2 96)
//   tempo BPM                    beats per minute
//   beats N                      the track's length
//   loop BEAT                    where the stream jumps back to the start
//                                ("Markers2"); none: the end of the track
//   cues BEAT ...                where a switch to another track may happen
//                                ("Markers1"), ascending
//   instrument NAME WAVE LEVEL ATTACK RELEASE [PAN]
//                                a voice: sine, square, saw, triangle or
//                                noise, level 0..1, attack and release in
//                                seconds
//   play NAME BEAT STEP NOTE ... from BEAT on, each note STEP beats long:
//                                C4, Fs3 (sharp), Bb2 (flat), A4 = 440 Hz;
//                                "-" rests
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reswriter/reg_writer.h"
#include "soundwriter/sound_writer.h"

namespace soundwriter {

struct Score {
    Sound sound;  // the notes as tones
    float tempo = 120.0f;
    float beats = 0.0f;
    float loop = -1.0f;
    std::vector<float> cues;
};

// False with "line N: reason" at the first fault.
bool ParseScore(std::string_view source, Score& score, std::string& error);

// A beat's position as a frame of the track.
int32_t BeatFrame(const Score& score, float beat);

// The track's MP3 data; empty when the encoder refuses.
std::vector<uint8_t> BuildScore(const Score& score);

// The track's section of the cue registry ("Markers1", "Markers2").
void AddScoreCues(const Score& score, reswriter::RegistryBuilder& registry);

} // namespace soundwriter
