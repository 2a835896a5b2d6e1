// The compressor's expansion: messages of the save and link coder, through a
// fresh coder and through a link's coder state that carries over.
#include <memory>

#include "coder_texts.h"
#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "fuzz_support.h"
#include "net/packet_stream.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The leading length is the claim the expander must bound.
    for (const auto& [name, plain] : fuzz::CoderTexts()) seeds.AddWithLargeClaims(name, fuzz::Compressed(plain), {0});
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
