// MP3 data through libmpg123 with our bounds: the whole-image decoding the
// sound packs use (decoded PCM limited in size) and the stream decoder, read
// piece by piece and rewound.
#include "audio/mp3_decoder.h"
#include "fuzz_support.h"
#include "soundwriter/sound_writer.h"

namespace {

constexpr size_t kLimit = 4u << 20;

std::vector<int16_t> Tone(size_t frames, int channels) {
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(9000.0 * ((i / 40) % 2 ? 1 : -1));
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("mono22k", soundwriter::EncodeMp3(Tone(4000, 1), 22050, 1, 32));
    seeds.Add("stereo44k", soundwriter::EncodeMp3(Tone(3000, 2), 44100, 2, 128));
    seeds.Add("mono8k", soundwriter::EncodeMp3(Tone(2000, 1), 8000, 1, 8));
    // A tag in front of the frames, and frames behind junk.
    FuzzBytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 'j', 'u', 'n', 'k', 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> frames = soundwriter::EncodeMp3(Tone(1200, 1), 22050, 1, 48);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    seeds.Add("tagged", tagged);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    std::vector<uint8_t> wav;
    DecodeMp3ToWav(data, size, kLimit, wav);

    CMemoryMp3Source source(data, size);
    CMp3Decoder decoder;
    if (!decoder.Open(&source)) return;
    std::vector<uint8_t> pcm(7777);
    size_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t got; total < kLimit && (got = decoder.Decode(pcm.data(), pcm.size())) > 0;) total += got;
        decoder.Seek(0);
    }
    decoder.Seek(-1);
    decoder.Close();
}
