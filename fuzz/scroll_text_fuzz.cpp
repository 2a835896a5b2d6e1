// The scrolling text's mark-up: any bytes parse into words and control
// items (an unknown symbol is a fatal report) and lay out into lines.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "ui/scroll_text.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("markup", std::string_view("\x07" "F2Title\nplain words \x07" "C\x10\x20\x30 coloured\ttabbed \x07" "F0small"));
    seeds.Add("cut colour", std::string_view("word \x07" "C\x01"));
    seeds.Add("cut font", std::string_view("word \x07" "F"));
    seeds.Add("bad symbol", std::string_view("word \x07" "Q"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // The input lives in a buffer of its exact size.
    const std::vector<char> text(data, data + size);
    std::vector<SScrollTextItem> items;
    fuzz::Guarded([&] {
        ParseScrollText(std::string_view(text.data(), text.size()),
                        [](std::string_view word, int32_t font) { return int32_t(word.size()) * (font + 4); }, items);
    });
    const int32_t heights[3] = {12, 15, 19};
    std::vector<SScrollTextLine> lines;
    LayoutScrollText(items, 200, heights, lines);
}
