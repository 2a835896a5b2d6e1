#pragma once
// Plain inputs for the compressor's targets, each made to reach one way the
// coder writes its tokens; the expander's target compresses them.
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

// count letters from the first `letters` of the alphabet, at random.
inline void AppendLetters(FuzzBytes& plain, int count, uint32_t letters) {
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        plain.push_back(static_cast<uint8_t>('a' + (state >> 16) % letters));
    }
}

inline std::vector<std::pair<std::string, FuzzBytes>> CoderTexts() {
    std::vector<std::pair<std::string, FuzzBytes>> texts;
    const std::string words[] = {"", "a", "abababababababababab", "The quick brown fox jumps over the lazy dog. The quick brown fox."};
    for (const std::string& word : words) texts.emplace_back("message" + std::to_string(texts.size()), FuzzBytes(word.begin(), word.end()));
    // Then bytes that never repeat in a row.
    for (int i = 0; i < 300; ++i) texts.back().second.push_back(static_cast<uint8_t>(i * i));
    // Runs of literals that end in short back-references (bytes that barely
    // repeat), then records whose fields repeat 19 to 34 bytes at a time.
    FuzzBytes plain;
    AppendLetters(plain, 700, 20);
    for (int i = 0; i < 40; ++i) {
        const std::string record = "unit " + std::to_string(1000 + i * 3) + " wolf hp 40 flags 81 pos 120.5 80.25 ";
        plain.insert(plain.end(), record.begin(), record.end());
    }
    texts.emplace_back("literals_and_records", std::move(plain));
    // More than 8 KiB where literals are most of what comes: the compressor
    // codes such stretches as short literal runs each followed by a pair.
    FuzzBytes sparse;
    AppendLetters(sparse, 12000, 20);
    texts.emplace_back("sparse_literals", std::move(sparse));
    return texts;
}

} // namespace fuzz
