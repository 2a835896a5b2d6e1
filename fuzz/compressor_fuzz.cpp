// The compressor on any bytes: the input's first byte cuts the rest into one
// to four messages, which one coder compresses in turn (each against the
// window the ones before it left) and a second coder expands again. Every
// message must come back as it was; its compressed form is expanded from a
// block of exactly its size, so that a read past its end is seen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "coder_texts.h"
#include "core/buffer_coder.h"
#include "core/byte_stream.h"
#include "fuzz_support.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    for (const auto& [name, plain] : fuzz::CoderTexts()) {
        seeds.Add(name, fuzz::Selected(0, plain));
        seeds.Add(name + "_in_three", fuzz::Selected(2, plain));
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t messages = data[0] % 4 + 1;
    const uint8_t* const plain = data + 1;
    const size_t length = size - 1;
    const auto compressor = std::make_unique<CBufferCoder>();
    const auto expander = std::make_unique<CBufferCoder>();
    for (size_t i = 0; i < messages; ++i) {
        const size_t from = length * i / messages;
        const size_t to = length * (i + 1) / messages;
        FuzzBytes message(plain + from, plain + to);
        uint8_t empty = 0;
        CFixedByteStream input(message.empty() ? &empty : message.data(), message.size());
        CMemoryByteStream output;
        if (!compressor->Compress(input, output)) {
            std::fprintf(stderr, "message %zu of %zu bytes was not compressed\n", i, message.size());
            std::abort();
        }
        const FuzzBytes packed = output.GetBytes();
        const auto exact = std::make_unique<uint8_t[]>(packed.size());
        std::copy(packed.begin(), packed.end(), exact.get());
        CFixedByteStream in(exact.get(), packed.size());
        CMemoryByteStream expanded;
        if (!expander->Decompress(in, expanded) || expanded.GetBytes() != message) {
            std::fprintf(stderr, "message %zu of %zu bytes did not expand to itself\n", i, message.size());
            std::abort();
        }
    }
}
