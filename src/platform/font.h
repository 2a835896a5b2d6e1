#pragma once
// Fonts for text on surfaces. A font is described the way GDI describes one
// (face name, logical height, weight, italic) and drawn from the free,
// metric-compatible Liberation faces: "Times New Roman" is Liberation Serif,
// "Courier New" Liberation Mono, "Arial" and any other face Liberation Sans.
// Text is single-byte ANSI (Windows-1252); each font keeps a cache of its
// rendered glyphs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Font weights (the Win32 numbers).
constexpr int32_t FW_DONTCARE = 0;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_SEMIBOLD = 600;
constexpr int32_t FW_BOLD = 700;

// Dots per inch of the display, across and down. Point sizes are converted
// at this resolution, so 75 points are 100 pixels.
constexpr int32_t kLogPixelsX = 96;
constexpr int32_t kLogPixelsY = 96;

struct FontDesc {
    std::string face;    // requested face name, matched without regard to case
    // Logical height: negative for the character (em) height in pixels,
    // positive for the cell height (ascent + descent), 0 for a default size.
    int32_t height = 0;
    int32_t weight = FW_NORMAL;  // FW_SEMIBOLD and above take the bold face
    bool italic = false;
};

// The logical height of a font of `tenths` tenths of a point: the pixel height
// tenths × dpi / 720, truncated, as a character height (negative).
int32_t PointSizeToHeight(int32_t tenths, int32_t dpi = kLogPixelsY);

struct TextMetrics {
    int32_t height = 0;           // ascent + descent: the height of one line
    int32_t ascent = 0;           // baseline to the top of the cell
    int32_t descent = 0;          // baseline to the bottom of the cell
    int32_t internalLeading = 0;  // height minus the em size
    int32_t externalLeading = 0;  // extra space the face suggests between lines
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
};

struct TextSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const TextSize&) const = default;
};

// One rendered glyph: 8-bit coverage rows, placed relative to the pen position
// on the baseline.
struct Glyph {
    int32_t advance = 0;  // whole pixels the pen moves
    int32_t left = 0;     // pen to the first coverage column
    int32_t top = 0;      // baseline up to the first coverage row
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage;  // rows × width, 0 = none, 255 = full
};

// The Unicode code point of a Windows-1252 byte.
uint32_t AnsiToUnicode(uint8_t ch);

// Face files. The folders searched are, in order, the Liberation 2 and the
// Liberation folder of the distribution; tests may replace them (an empty list
// restores the default).
void SetFontFolders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> GetFontFolders();
// The file name of the face that stands in for `face` ("LiberationSerif-Bold.ttf").
std::string FontFileName(std::string_view face, int32_t weight, bool italic);
// Finds the file of a face; on failure `error` names the file, the folders and
// the package to install.
bool FindFontFile(std::string_view face, int32_t weight, bool italic, std::filesystem::path& path,
                  std::string& error);

// One font: a face at one size with its glyph cache. Several threads may
// each use their own fonts; one font is used by one thread at a time.
class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Font(Font&& other) noexcept;
    Font& operator=(Font&& other) noexcept;

    // Makes the font; false with a reason in `error` when the face file is
    // missing or unreadable. A font already made is destroyed first.
    bool Create(const FontDesc& desc, std::string* error = nullptr);
    // A font of `tenths` tenths of a point at `dpi`.
    bool CreatePointFont(int32_t tenths, std::string_view face, std::string* error = nullptr,
                         int32_t dpi = kLogPixelsY);
    void Destroy();
    bool IsCreated() const { return m_impl != nullptr; }

    // The description as asked for; its height is the font's logical height.
    const FontDesc& GetDesc() const { return m_desc; }
    const std::filesystem::path& GetFilePath() const;
    int32_t GetEmPixels() const;
    const TextMetrics& GetMetrics() const;

    // The glyph of an ANSI character, rendered on first use. Control
    // characters (below 32) have neither width nor ink.
    const Glyph& GetGlyph(uint8_t ch) const;
    int32_t GetAdvance(uint8_t ch) const { return GetGlyph(ch).advance; }
    // Width: the sum of the advances (no kerning); height: the line height,
    // 0 for an empty text.
    TextSize GetTextExtent(std::string_view text) const;

private:
    struct Impl;
    FontDesc m_desc;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
