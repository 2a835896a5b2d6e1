// Ini files: values, integers, section names and lines (with buffers that cut
// them), and a write into whatever the file holds.
#include "fuzz_support.h"
#include "platform/ini_store.h"

// Each input becomes a scratch ini file that is read by fixed names, then by the section names it
// holds itself, and finally written to. The writes come last so that the reads see the input
// unchanged.
void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("crlf", std::string_view("; comment\r\n[Video]\r\nWidth = 800 \r\nTitle=\"  quoted  \"\r\n\r\n[Other]\r\nn=0x1F\r\n"));
    seeds.Add("lf", std::string_view("[movies]\nmovies=intro, outro\n[sunlight]\nh0600=255,200,100\n"));
    seeds.Add("cr", std::string_view("[A]\rx=1\r[B]\ry=-7\r"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzz::ScratchFile(data, size, "input.ini");
    platform::IniReadString(file, "Video", "Width", "def", 1023);
    platform::IniReadString(file, "a", "x", "", 4);
    platform::IniReadInt(file, "Other", "n", 5);
    // The sizes run from ample to 2, so the same lists are read both with plenty of room and cut
    // short.
    for (size_t buffer : {size_t{20480}, size_t{9}, size_t{2}}) {
        const platform::IniList names = platform::IniReadSectionNames(file, buffer);
        for (const std::string& section : names.items) platform::IniReadSection(file, section, buffer);
    }
    platform::IniWriteString(file, "Video", "Width", "1024");
    platform::IniWriteString(file, "New", "k", "v");
}
