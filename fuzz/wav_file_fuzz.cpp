// Sound sample images: the WAV reader and the mixer playing what it accepts
// (PCM, also cut short or in the extensible header, and IMA ADPCM and MPEG data
// inside a WAV container decoded with our bounds).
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
    // Encoded IMA ADPCM: RIFF size (4), fact count (48), data size (56).
    for (int channels : {1, 2}) {
        const std::vector<uint8_t> ima = soundwriter::ImaAdpcmWav(Tone(1500, channels), 11025, channels, 256);
        seeds.AddWithLargeClaims("ima_adpcm_" + std::to_string(channels), ima, {4, 48, 56});
        seeds.Add("ima_adpcm_cut_" + std::to_string(channels), FuzzBytes(ima.begin(), ima.end() - 77));
    }
    std::vector<uint8_t> cut = soundwriter::PcmWav(Tone(300, 2), 11025, 2, 16);
    cut.erase(cut.end() - 3, cut.end());
    seeds.Add("pcm_cut", cut);
    // PCM in the extensible header: the 40-byte format chunk with the PCM sub-format.
    std::vector<uint8_t> extensible = soundwriter::PcmWav(Tone(200, 1), 11025, 1, 16);
    const uint8_t extension[24] = {22, 0, 16, 0, 4, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    extensible.insert(extensible.begin() + 36, extension, extension + sizeof extension);
    fuzz::PutU32(extensible, 4, static_cast<uint32_t>(extensible.size() - 8));
    fuzz::PutU32(extensible, 16, 40);
    extensible[20] = 0xFE;
    extensible[21] = 0xFF;
    seeds.AddWithLargeClaims("pcm_extensible", extensible, {4, 16, 64});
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
