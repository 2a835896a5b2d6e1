// Sound sample images: the WAV reader and the mixer playing what it accepts
// (PCM, and MPEG data inside a WAV container decoded with our bounds).
#include "audio/audio_mixer.h"
#include "audio/wav_file.h"
#include "fuzz_support.h"
#include "soundwriter/sound_writer.h"

namespace {

std::vector<int16_t> Tone(size_t frames, int channels) {
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>((i * 2654435761u) >> 20);
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Size fields: RIFF size (4), format chunk size (16), rate (24), data size (40).
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            seeds.AddWithLargeClaims("pcm" + std::to_string(bits) + "_" + std::to_string(channels),
                                     soundwriter::PcmWav(Tone(300, channels), 11025, channels, bits), {4, 16, 24, 40});
    const std::vector<uint8_t> mp3 = soundwriter::EncodeMp3(Tone(2304, 1), 22050, 1, 32);
    seeds.AddWithLargeClaims("mpeg_in_wav", soundwriter::Mp3Wav(mp3, 22050, 1, 2304), {4, 16, 40, 44, 52});
    const std::vector<uint8_t> adpcm(256, 0x77);
    seeds.Add("adpcm", BuildWavImage(kWavImaAdpcm, 1, 22050, 4, adpcm.data(), adpcm.size(), 500));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    SWavInfo info;
    if (ReadWavInfo(data, size, info)) {
        WavDuration(info);
        IsPlayablePcm(info);
    }
    CAudioMixer mixer(44100);
    const int32_t sample = mixer.AllocateSample();
    if (!mixer.SetSampleFile(sample, data, size)) return;
    mixer.SetLoopCount(sample, 2);
    mixer.SetPan(sample, 20);
    mixer.SetReverb(sample, 0.5f, 0.3f, 1.0f);
    mixer.StartSample(sample);
    std::vector<int16_t> out(2 * 2048);
    mixer.RenderAudio(out.data(), 2048);
    mixer.SetSamplePosition(sample, mixer.GetSamplePosition(sample) * 3);
    mixer.RenderAudio(out.data(), 2048);
}
