#pragma once
// Seeded inputs for the message compressor, shared by the tests that pin its
// output and by its benchmark: game records like those the link and the save
// files carry, English-like text, and small messages of several kinds.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace coder_corpus {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutFloat(Bytes& out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

// Unit state records as a zone save or a state update holds them: ids that
// count up, a few kinds, positions that drift, hit points, flags and names
// from a small set, at least `size` bytes in all.
inline Bytes GameRecords(size_t size, uint32_t seed = 1) {
    static const char* const kNames[] = {"ghoul", "wolf", "bandit archer", "bandit", "stone guard", "merchant"};
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t id = 1000;
    float x = 120.0f;
    float y = 80.0f;
    while (out.size() < size) {
        id += 1 + rng() % 3;
        const uint32_t kind = rng() % 6;
        x += static_cast<float>(static_cast<int>(rng() % 200) - 100) * 0.01f;
        y += static_cast<float>(static_cast<int>(rng() % 200) - 100) * 0.01f;
        PutU32(out, id);
        PutU16(out, static_cast<uint16_t>(40 + kind));
        PutFloat(out, x);
        PutFloat(out, y);
        PutFloat(out, 2.5f);
        PutU16(out, static_cast<uint16_t>(kind == 4 ? 400 : 20 + rng() % 80));
        out.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? 0x81 : 0x01));
        const std::string name = kNames[kind];
        out.push_back(static_cast<uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        for (int i = 0; i < 6; ++i) out.push_back(0);
    }
    out.resize(size);
    return out;
}

// Sentences of words from a small vocabulary, at least `size` bytes in all.
inline Bytes Text(size_t size, uint32_t seed = 2) {
    static const char* const kWords[] = {
        "the",   "moor",  "lies", "under", "a",      "grey",   "sky",   "and",    "wind",   "carries", "voices",
        "of",    "old",   "kings", "who",  "walked", "there",  "long", "before", "towers", "fell",    "into",
        "ruin",  "while", "crows", "watch", "from",  "stones", "near", "water",  "dark",   "roads",   "lead",
    };
    std::mt19937 rng(seed);
    std::string text;
    bool capital = true;
    while (text.size() < size) {
        std::string word = kWords[rng() % std::size(kWords)];
        if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        capital = rng() % 9 == 0;
        text += capital ? (rng() % 3 == 0 ? ".\n" : ". ") : (rng() % 11 == 0 ? ", " : " ");
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Short messages in link order: records, text lines, runs, random bytes and
// small alphabets, from empty up to about 1500 bytes.
inline std::vector<Bytes> Messages(size_t count, uint32_t seed = 3) {
    std::mt19937 rng(seed);
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = i % 17 == 0 ? 0 : (i % 13 == 0 ? 1 + rng() % 1500 : rng() % 300);
        Bytes m;
        switch (rng() % 5) {
        case 0: m = GameRecords(length, static_cast<uint32_t>(i)); break;
        case 1: m = Text(length, static_cast<uint32_t>(i)); break;
        case 2: m.assign(length, static_cast<uint8_t>(rng())); break;
        case 3:
            m.resize(length);
            for (auto& b : m) b = static_cast<uint8_t>(rng());
            break;
        default: {
            const uint32_t alphabet = 1 + rng() % 6;
            m.resize(length);
            for (auto& b : m) b = static_cast<uint8_t>('a' + rng() % alphabet);
            break;
        }
        }
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace coder_corpus
