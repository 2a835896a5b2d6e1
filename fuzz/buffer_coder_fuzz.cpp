// The compressor's expansion: messages of the save and link coder, through a
// fresh coder and through a link's coder state that carries over.
#include <memory>

#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "fuzz_support.h"
#include "net/packet_stream.h"

namespace {

// The message a fresh coder makes of the bytes.
FuzzBytes Compressed(const FuzzBytes& plain) {
    uint8_t empty = 0;
    CFixedByteStream input(plain.empty() ? &empty : const_cast<uint8_t*>(plain.data()), plain.size());
    CMemoryByteStream output;
    auto coder = std::make_unique<CBufferCoder>();
    coder->Reset();
    coder->Compress(input, output);
    output.UpdateSize();
    return FuzzBytes(output.Begin(), output.DataEnd());
}

// count letters from the first `letters` of the alphabet, at random.
void AppendLetters(FuzzBytes& plain, int count, uint32_t letters) {
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        plain.push_back(static_cast<uint8_t>('a' + (state >> 16) % letters));
    }
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    const std::string texts[] = {"", "a", "abababababababababab", "The quick brown fox jumps over the lazy dog. The quick brown fox."};
    int n = 0;
    for (const std::string& text : texts) {
        FuzzBytes plain(text.begin(), text.end());
        for (int i = 0; i < 300 && n == 3; ++i) plain.push_back(static_cast<uint8_t>(i * i));
        // The leading length is the claim the expander must bound.
        seeds.AddWithLargeClaims("message" + std::to_string(n++), Compressed(plain), {0});
    }
    // Runs of literals that end in short back-references (bytes that barely
    // repeat), then records whose fields repeat 19 to 34 bytes at a time.
    FuzzBytes plain;
    AppendLetters(plain, 700, 20);
    for (int i = 0; i < 40; ++i) {
        const std::string record = "unit " + std::to_string(1000 + i * 3) + " wolf hp 40 flags 81 pos 120.5 80.25 ";
        plain.insert(plain.end(), record.begin(), record.end());
    }
    seeds.AddWithLargeClaims("literals_and_records", Compressed(plain), {0});
    // More than 8 KiB where literals are most of what comes: the compressor
    // codes such stretches as short literal runs each followed by a pair.
    FuzzBytes sparse;
    AppendLetters(sparse, 12000, 20);
    seeds.Add("sparse_literals", Compressed(sparse));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    {
        CFixedByteStream input(const_cast<uint8_t*>(data), size);
        CMemoryByteStream output;
        auto coder = std::make_unique<CBufferCoder>();
        coder->Reset();
        // Several messages may follow each other in one input.
        for (int i = 0; i < 4 && coder->Decompress(input, output); ++i) {
        }
    }
    CMemoryStream source = fuzz::StreamOf(data, size);
    auto link = std::make_unique<CBufferCoder>();
    link->Reset();
    CMemoryStream message;
    CPacketStream::Unsqueeze(source, *link, message);
}
