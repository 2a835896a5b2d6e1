/*
 * Turns RTF text into paragraphs of styled runs, breaks those into positioned lines and paints the
 * lines onto a surface that can scroll. Reading is a single pass over the bytes with a stack of
 * group states; layout measures text only through a callback, so it needs no font or device of its
 * own. Character counts tie the stages together: the reader's total length and the layout's line
 * ends count alike, and drawing compares them to tell whether the end of the text has been
 * reached. New text therefore has to be laid out before it is rendered.
 */
#include "ui/rich_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/mapped_resource.h"
#include "platform/file.h"
#include "platform/render_lock.h"
#include "ui/interface3d.h"

namespace {

// Groups nested deeper than this are read as text of the deepest one.
constexpr size_t kMaxDepth = 64;
constexpr const char* kFace = "Times New Roman";

// One level of the reader's stack. An opening brace copies the current level and a closing brace
// drops it, so a change made inside a group ends with that group.
struct SGroupState {
    SRichStyle style;
    bool skip = false;
    bool colorTable = false;
    bool hidden = false;     // \v: read but not shown
    int32_t colorIndex = 0;  // \cf before the table is known
    int32_t fallback = 1;    // \uc: characters written after each \u for readers without Unicode
};

// A listed word makes the reader skip the rest of its group, nested groups included, because they
// inherit the flag. A destination neither listed here nor marked with \* is read as ordinary text,
// which is how a field's result comes to show.
bool IsDestination(std::string_view word) {
    static const char* const kSkipped[] = {"fonttbl", "stylesheet", "info",    "pict",      "header", "footer",
                                           "headerl", "headerr",    "footerl", "footerr",   "object", "fldinst",
                                           "footnote", "themedata",  "listtable", "listoverridetable", "generator",
                                           "xmlnstbl", "rsidtbl",   "latentstyles", "colorschememapping"};
    for (const char* name : kSkipped)
        if (word == name) return true;
    return false;
}

// The text layer's code page byte of a Unicode character, or -1 when the page
// does not hold it.
int CodePageByte(uint32_t unicode) {
    if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF)) return static_cast<int>(unicode);
    // Just 0x80 to 0x9F need a search, since the other bytes equal their Unicode values. A byte
    // that maps to itself is a control code and is refused. In Windows-1252, U+201C is found at
    // 0x93.
    for (uint32_t byte = 0x80; byte < 0xA0; ++byte) {
        const uint32_t mapped = platform::AnsiToUnicode(static_cast<uint8_t>(byte));
        if (mapped == unicode && mapped != byte) return static_cast<int>(byte);
    }
    return -1;
}

// Typographic characters written as control words, by their code page byte.
int SymbolByte(std::string_view word) {
    static const struct {
        const char* word;
        uint8_t byte;
    } kSymbols[] = {{"lquote", 0x91},  {"rquote", 0x92}, {"ldblquote", 0x93}, {"rdblquote", 0x94},
                    {"bullet", 0x95},  {"endash", 0x96}, {"emdash", 0x97},    {"enspace", ' '},
                    {"emspace", ' '},  {"qmspace", ' '}};
    for (const auto& symbol : kSymbols)
        if (word == symbol.word) return symbol.byte;
    return -1;
}

// Accepts both letter cases; -1 lets the caller tell a malformed \' escape from a real digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool ReadRichText(std::string_view rtf, SRichDocument& out) {
    out = SRichDocument();
    if (rtf.substr(0, 5) != "{\\rtf") return false;
    std::vector<uint32_t> colors;
    uint32_t red = 0, green = 0, blue = 0;
    // The bottom entry stands for the text outside all groups and is never popped, so state() can
    // count on a non-empty stack.
    std::vector<SGroupState> stack(1);
    size_t ignoredDepth = 0;  // groups past the limit
    int32_t fallbackLeft = 0; // characters after a \u still to pass over
    SRichParagraph paragraph;
    // Kept outside the group state: centring outlasts a closing brace and a \par, until \pard or
    // another alignment word changes it.
    bool centred = false;

    // Looks the top up anew at each call, because a push may move the stack's storage and leave an
    // older reference dangling.
    auto state = [&]() -> SGroupState& { return stack.back(); };
    // Joins a character to the last run when the styles match, so a style switched on and off
    // again with no text between does not split the run.
    auto addChar = [&](char c) {
        if (state().skip || state().colorTable || state().hidden) return;
        SRichStyle style = state().style;
        if (!paragraph.runs.empty() && paragraph.runs.back().style == style) paragraph.runs.back().text += c;
        else paragraph.runs.push_back({std::string(1, c), style});
    };
    // Counts the text plus one for the paragraph's end: "ab" adds 3 to the length. Layout has to
    // count the same way, as Render compares the two.
    auto endParagraph = [&] {
        if (state().skip || state().colorTable) return;
        paragraph.centred = centred;
        for (const SRichRun& run : paragraph.runs) out.length += static_cast<int32_t>(run.text.size());
        out.length += 1;
        out.paragraphs.push_back(std::move(paragraph));
        paragraph = SRichParagraph();
    };
    // An index outside the table, negative ones included, gives black.
    auto colorOf = [&](int32_t index) -> uint32_t {
        return index >= 0 && size_t(index) < colors.size() ? colors[size_t(index)] : 0;
    };

    const size_t n = rtf.size();
    size_t i = 0;
    while (i < n) {
        const char c = rtf[i];
        // A group's brace ends the fallback of a \u early.
        if (c == '{' || c == '}') fallbackLeft = 0;
        if (c == '{') {
            ++i;
            // The stack includes the bottom level, so 63 open groups fill it. Braces past that are
            // merely counted, which keeps their closing braces from popping a real level.
            if (stack.size() >= kMaxDepth) {
                ++ignoredDepth;
                continue;
            }
            stack.push_back(state());
            state().colorTable = false;
            continue;
        }
        if (c == '}') {
            ++i;
            if (ignoredDepth > 0) {
                --ignoredDepth;
                continue;
            }
            // A surplus closing brace is ignored rather than emptying the stack.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        // Raw line breaks in RTF are just formatting of the source. They are tested before the
        // fallback count and so do not use it up.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (fallbackLeft > 0) {
                --fallbackLeft;
                ++i;
                continue;
            }
            // A semicolon ends a colour entry. The channels are packed with red lowest: 255, 128,
            // 0 becomes 0x0080FF. A table that opens with a bare semicolon gets black as entry 0.
            if (state().colorTable && c == ';') {
                colors.push_back(red | (green << 8) | (blue << 16));
                red = green = blue = 0;
            } else {
                addChar(c);
            }
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n) break;
        const char s = rtf[i];
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            ++i;
            int hex = -1;
            // Both digits must exist and be valid before they are consumed; \'e9 gives 14 * 16 + 9
            // = 233. Otherwise the escape yields nothing and what follows is read as text.
            if (s == '\'' && i + 1 < n && HexValue(rtf[i]) >= 0 && HexValue(rtf[i + 1]) >= 0) {
                hex = HexValue(rtf[i]) * 16 + HexValue(rtf[i + 1]);
                i += 2;
            }
            // A symbol or an escaped byte is one fallback character.
            if (fallbackLeft > 0) {
                --fallbackLeft;
                continue;
            }
            // The \* mark sets skip for the rest of the group, and an escaped line break ends the
            // paragraph just as \par does.
            if (s == '\\' || s == '{' || s == '}') addChar(s);
            else if (s == '~') addChar(' ');
            else if (s == '_') addChar('-');
            else if (s == '*') state().skip = true;
            else if (hex >= 0) addChar(static_cast<char>(hex));
            else if (s == '\r' || s == '\n') endParagraph();
            continue;
        }
        // At most 32 letters form a word; letters beyond that are read as text. The limit on
        // digits below keeps the parameter far inside 64 bits.
        const size_t wordStart = i;
        while (i < n && i - wordStart < 32 && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
        const std::string_view word = rtf.substr(wordStart, i - wordStart);
        bool hasParam = false, negative = false;
        int64_t param = 0;
        if (i < n && rtf[i] == '-') {
            negative = true;
            ++i;
        }
        const size_t digits = i;
        while (i < n && i - digits < 10 && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
            param = param * 10 + (rtf[i] - '0');
            hasParam = true;
            ++i;
        }
        if (negative) param = -param;
        // One blank after a control word is its delimiter and not text; a second blank would be
        // shown.
        if (i < n && rtf[i] == ' ') ++i;
        const int32_t value = static_cast<int32_t>(std::clamp<int64_t>(param, -100000, 100000));
        // A control word is one fallback character, passed over unread.
        if (fallbackLeft > 0) {
            --fallbackLeft;
            continue;
        }

        // This reference stays valid to the end of the pass, since no branch below pushes or pops
        // a group.
        SGroupState& g = state();
        int symbol = -1;
        if (word == "colortbl") {
            // From here until the group closes, words are tested as colour channels alone, so none
            // of them can alter the text style.
            g.colorTable = true;
        } else if (g.colorTable) {
            const uint32_t channel = static_cast<uint32_t>(std::clamp(value, 0, 255));
            if (word == "red") red = channel;
            else if (word == "green") green = channel;
            else if (word == "blue") blue = channel;
        } else if (IsDestination(word)) {
            g.skip = true;
        } else if (word == "par" || word == "line") {
            endParagraph();
        } else if (word == "pard") {
            centred = false;
        } else if (word == "qc") {
            centred = true;
        } else if (word == "ql" || word == "qr" || word == "qj") {
            centred = false;
        } else if (word == "b") {
            // A toggle without a number switches on and with 0 switches off: \b starts bold, \b0
            // ends it. \i and \v work the same way.
            g.style.bold = !hasParam || value != 0;
        } else if (word == "i") {
            g.style.italic = !hasParam || value != 0;
        } else if (word == "fs") {
            // Limits the size to between 1 and 200 points; a missing or non-positive number leaves
            // it as it was.
            if (hasParam && value > 0) g.style.halfPoints = std::clamp(value, 2, 400);
        } else if (word == "cf") {
            g.colorIndex = value;
            // The colour is resolved at once, so the table has to come before the text that uses
            // it.
            g.style.color = colorOf(value);
        } else if (word == "plain") {
            // Resets size and colour along with bold and italic: back to 12 points in black, and
            // hidden text shows again.
            g.style = SRichStyle();
            g.hidden = false;
        } else if (word == "v") {
            g.hidden = !hasParam || value != 0;
        } else if (word == "tab") {
            addChar('\t');
        } else if (word == "deftab") {
            if (value > 0) out.tabTwips = std::clamp(value, 15, 31680);
        } else if (word == "uc") {
            g.fallback = std::clamp(value, 0, 1000);
        } else if (word == "u" && hasParam) {
            // Negative values are the upper half of the 16-bit range. A
            // character the code page holds replaces its fallback; any other
            // keeps the fallback, which then shows.
            const int64_t unicode = param < 0 ? param + 65536 : param;
            const int byte = unicode >= 0 && unicode <= 0xFFFF ? CodePageByte(static_cast<uint32_t>(unicode)) : -1;
            // Control characters other than the tab are not text.
            if (byte == '\t' || byte >= 0x20) addChar(static_cast<char>(byte));
            if (byte >= 0) fallbackLeft = g.fallback;
        } else if ((symbol = SymbolByte(word)) >= 0) {
            addChar(static_cast<char>(symbol));
        }
    }
    // A last paragraph without \par still counts.
    if (!paragraph.runs.empty()) {
        // Text that breaks off inside a skipped group or a colour table would make endParagraph
        // return early. A fresh bottom state lets the pending runs through.
        stack.resize(1);
        stack[0] = SGroupState();
        endParagraph();
    }
    return true;
}

int32_t LayoutRichText(const SRichDocument& document, int32_t width, const RichMeasure& measure,
                       std::vector<SRichLine>& lines) {
    lines.clear();
    int32_t top = 0;
    int32_t character = 0;
    // At least one pixel, so an empty surface still gives a usable width.
    const int32_t widthPixels = std::max(1, width / kTwipsPerPixel);
    for (const SRichParagraph& paragraph : document.paragraphs) {
        // The paragraph as words (each with its following blanks) in their
        // styles; a tab is a word of its own.
        struct SWord {
            std::string text;
            SRichStyle style;
        };
        std::vector<SWord> words;
        for (const SRichRun& run : paragraph.runs) {
            std::string current;
            for (size_t k = 0; k < run.text.size(); ++k) {
                if (run.text[k] == '\t') {
                    if (!current.empty()) words.push_back({current, run.style});
                    words.push_back({"\t", run.style});
                    current.clear();
                    continue;
                }
                current += run.text[k];
                const bool blank = run.text[k] == ' ';
                const bool nextBlank = k + 1 < run.text.size() && run.text[k + 1] == ' ';
                // A word closes at the last blank of a row: "one  two" gives "one  " and "two".
                // The blanks stay with the word before them, so a wrapped line does not start with
                // them.
                if (blank && !nextBlank) {
                    words.push_back({current, run.style});
                    current.clear();
                }
            }
            if (!current.empty()) words.push_back({current, run.style});
        }
        const SRichStyle firstStyle = paragraph.runs.empty() ? SRichStyle() : paragraph.runs.front().style;
        SRichLine line;
        // The first line starts at the height of a "W" in the paragraph's first style, which gives
        // an empty paragraph a height too.
        int32_t x = 0, height = measure("W", firstStyle).cy;
        // Finishes the current line and starts an empty one. The last line also counts the
        // paragraph's end, which makes the final line's end equal the document's length. Centring
        // halves the free pixels: a width of 600 with 201 used shifts the pieces by 199 pixels, or
        // 2985 twips.
        auto close = [&](bool last) {
            line.top = top;
            line.height = height * kTwipsPerPixel;
            line.end = character + (last ? 1 : 0);
            if (last) character += 1;
            if (paragraph.centred) {
                const int32_t shift = std::max(0, (widthPixels - x) / 2) * kTwipsPerPixel;
                for (auto& piece : line.pieces) piece.x += shift;
            }
            top += line.height;
            lines.push_back(std::move(line));
            line = SRichLine();
            x = 0;
            height = 0;
        };
        const int32_t tab = std::max(1, document.tabTwips);
        // Works in twips and moves strictly forward: with stops every 720 twips, pixel 10 goes to
        // 48, and pixel 48 goes on to 96.
        auto nextStop = [&](int32_t from) {
            return static_cast<int32_t>((int64_t{from} * kTwipsPerPixel / tab + 1) * tab / kTwipsPerPixel);
        };
        for (const SWord& word : words) {
            if (word.text == "\t") {
                // In a width of 600, a tab at pixel 580 would reach 624, so the line closes and
                // the tab lands on 48 of the next one.
                if (x > 0 && nextStop(x) > widthPixels) close(false);
                x = nextStop(x);
                character += 1;
                continue;
            }
            const platform::TextSize size = measure(word.text, word.style);
            // The test for x > 0 keeps a word wider than the whole line from leaving an empty line
            // before it; it is placed at the left edge and overhangs.
            if (x > 0 && x + size.cx > widthPixels) close(false);
            line.pieces.push_back({x * kTwipsPerPixel, word.text, word.style});
            x += size.cx;
            height = std::max(height, size.cy);
            character += static_cast<int32_t>(word.text.size());
        }
        // A wrapped line that holds nothing but a tab has no measured height yet.
        if (height == 0) height = measure("W", firstStyle).cy;
        close(true);
    }
    return top;
}

// ---------------------------------------------------------------- rich edit

CRichEdit::CRichEdit(CInterface3D* owner, const platform::Rect& layout)
    : CI3DSurface(owner, layout, CI3DSurface::kColorKeyed | CI3DSurface::kVisible) {
    SetKeyColor(kKeyColor);
}

CRichEdit::~CRichEdit() = default;

bool CRichEdit::LoadFile(const std::filesystem::path& path) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return false;
    return LoadText(text);
}

bool CRichEdit::LoadEntry(CMappedResource& archive, const std::string& name) {
    int32_t size = 0;
    void* data = archive.GetEntry(name.c_str(), &size);
    if (!data) return false;
    // The reader copies its text into the runs, so the entry can be closed right after this call,
    // but not before it.
    LoadText(std::string_view(static_cast<const char*>(data), size > 0 ? size_t(size) : 0));
    archive.CloseFile(data);
    return true;
}

bool CRichEdit::LoadText(std::string_view rtf) {
    ReadRichText(rtf, m_document);
    Relayout();
    m_scrollY = 0;
    Render();
    return true;
}

// Fonts are cached by size, bold and italic; colour is set when drawing and needs no font of its
// own. A failed creation is cached as null, so it is not tried again for each word, and callers
// must expect null.
const platform::Font* CRichEdit::FontFor(const SRichStyle& style) {
    auto key = std::make_tuple(style.halfPoints, style.bold, style.italic);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        auto font = std::make_unique<platform::Font>();
        platform::FontDesc desc;
        desc.face = kFace;
        // Half points times five are tenths of a point: 24 becomes 120 for 12 points.
        desc.height = platform::PointSizeToHeight(style.halfPoints * 5);
        desc.weight = style.bold ? platform::FW_BOLD : platform::FW_NORMAL;
        desc.italic = style.italic;
        if (!font->Create(desc)) font.reset();
        it = m_fonts.emplace(key, std::move(font)).first;
    }
    return it->second.get();
}

void CRichEdit::Relayout() {
    LayoutRichText(m_document, GetPageWidth(),
                   [this](std::string_view text, const SRichStyle& style) {
                       const platform::Font* font = FontFor(style);
                       // Without a font, 8 by 16 pixels a character keep the layout going: five
                       // characters measure 40 pixels.
                       if (!font) return platform::TextSize{int32_t(text.size()) * 8, 16};
                       platform::TextSize size = font->GetTextExtent(text);
                       // The font's own height replaces the extent's, so texts in one font agree
                       // on the line height.
                       size.cy = font->GetMetrics().height;
                       return size;
                   },
                   m_lines);
}

void CRichEdit::StartScroll(float speed, bool fromBelow) {
    m_endMark = 0;
    // A page of 300 pixels starts at -4500, which puts the first line exactly at the bottom edge.
    m_scrollY = fromBelow ? -GetPageHeight() : 0;
    m_speed = speed;
    // Taking the time here keeps the first Update from scrolling by the time that passed before
    // the start.
    m_lastTime = GetInterface() ? GetInterface()->GetHost().GetWorldTime() : 0.0f;
}

void CRichEdit::Update() {
    if (m_speed == 0.0f) return;
    const float now = GetInterface() ? GetInterface()->GetHost().GetWorldTime() : 0.0f;
    m_scrollY += static_cast<int32_t>((now - m_lastTime) * m_speed);
    m_lastTime = now;
    Render();
}

void CRichEdit::Render() {
    // The text is formatted from its top into the view and the look-ahead below it.
    const int64_t bottom = int64_t{m_scrollY} + GetPageHeight() + kLookAhead;
    m_firstNotDrawn = m_document.length;
    CI3DSurfaceDC open(*this);
    platform::DeviceContext* dc = GetDC();
    if (open && dc) Clear();
    int32_t lineStart = 0;
    for (const SRichLine& line : m_lines) {
        // Lines run from top to bottom, so the first that ends below the limit settles the matter.
        // With the view at 0 and a page of 4500 the limit is 5500; a line from 5400 to 5700 stops
        // the loop and its first character is recorded.
        if (line.top + line.height > bottom) {
            m_firstNotDrawn = lineStart;
            break;
        }
        lineStart = line.end;
        // Without a drawing context the loop still runs on, because the end mark below depends on
        // how far the text reaches.
        if (!open || !dc) continue;
        const int32_t y = (line.top - m_scrollY) / kTwipsPerPixel;
        const int32_t h = line.height / kTwipsPerPixel;
        if (y + h <= 0 || y >= GetHeight()) continue;
        platform::RenderLockGuard lock;
        dc->SetBkMode(platform::TRANSPARENT);
        for (const SRichLine::SPiece& piece : line.pieces) {
            // The previous font is put back after the piece, so the context does not keep hold of
            // one from the cache.
            const platform::Font* previous = dc->SelectFont(FontFor(piece.style));
            dc->SetTextColor(piece.style.color);
            platform::Rect r{(piece.x - m_scrollX) / kTwipsPerPixel, y, GetWidth(), y + h};
            dc->DrawText(piece.text, r, platform::DT_NOPREFIX | platform::DT_SINGLELINE);
            dc->SelectFont(previous);
        }
    }
    // A mark below 1 counts as unset, so one taken at or above the top is replaced by later
    // renders until the position is positive. With a mark of 3000 and a page of 4500, scrolling
    // stops once the position passes 8500. The zero speed then makes Update return at once.
    if (m_endMark < 1 && m_firstNotDrawn >= m_document.length) {
        m_endMark = m_scrollY;
    } else if (m_endMark >= 1 && int64_t{m_endMark} + GetPageHeight() + kLookAhead < m_scrollY) {
        m_speed = 0.0f;
        m_endMark = 0;
    }
}
