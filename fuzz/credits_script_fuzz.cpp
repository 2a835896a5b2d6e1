// The credits script "credits.scr": any bytes read into entries.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "screens/credits_screen.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("pages", std::string_view("static 120 team.rtf\r\n#scroll 4.5 thanks.rtf Thanks\r\n#SCROLL x end.rtf\n"));
    seeds.Add("blanks", std::string_view("  \n#scroll  3\n\n\nlast"));
    seeds.Add("numbers", std::string_view("s 1e39 a\ns -1e-50 b\ns nan c\ns 0x10 d\n"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // The input lives in a buffer of its exact size.
    const std::vector<char> text(data, data + size);
    const std::vector<SCreditEntry> entries = ParseCreditsScript(std::string_view(text.data(), text.size()));
    (void)entries;
}
