// The rich-text reader and its layout: any bytes are read to their end and
// laid out without reading past them.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "ui/rich_text.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("credits", std::string_view("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red255\\green179\\blue49;}"
                                          "\\pard\\qc\\cf1\\b\\fs48 Title\\b0\\par\\pard\\i left \\'e9\\~x\\tab y\\i0\\par}"));
    seeds.Add("groups", std::string_view("{\\rtf1{\\*\\generator w;}{{{\\b deep}}}\\plain\\fs-5 \\cf99 z\\line end}"));
    seeds.Add("cut", std::string_view("{\\rtf1 a\\'4"));
    // What word processors write: Unicode with fallbacks, typographic words,
    // fields, hidden text, footnotes and tabs.
    seeds.Add("word_processor",
              std::string_view("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab709\\uc1{\\fonttbl{\\f0 Calibri;}}"
                               "\\pard\\lquote caf\\u233\\'e9\\rquote  \\u8211\\'96 {\\uc2\\u20013??}\\u-4064 ?"
                               "{\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul link}}}\\tab x"
                               "{\\v hidden}\\_{\\super\\chftn{\\footnote\\pard note\\par}}\\ldblquote\\bullet\\emdash\\par}"));
    seeds.Add("unicode_cut", std::string_view("{\\rtf1\\uc3 \\u8212\\'97"));
    seeds.Add("plain", std::string_view("no rich text"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SRichDocument document;
    ReadRichText(text, document);
    std::vector<SRichLine> lines;
    LayoutRichText(document, 3000,
                   [](std::string_view word, const SRichStyle& style) {
                       return platform::TextSize{int32_t(word.size()) * (style.halfPoints / 4 + 1), style.halfPoints};
                   },
                   lines);
}
