/*
 * Turns a face name, height, weight and italic flag into a FreeType face with pixel metrics, and
 * renders its characters to 8-bit coverage on demand. Create picks a file name, searches the
 * folders, takes the shared file bytes, opens the face and derives the metrics; the font takes on
 * this state only when every step has worked. GetTextExtent measures through the glyph cache, so
 * measuring a text also renders its characters. The library, the file cache and the folder list
 * are process-wide, each behind its own mutex, while a font's face and glyph cache have no lock.
 */
#include "platform/font.h"

#include "platform/file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {

namespace {

// The FreeType library object. Faces keep it alive; creating and destroying
// faces is serialised because the library's face list is not thread-safe.
struct FreeTypeLibrary {
    FT_Library lib = nullptr;
    std::mutex mutex;
    FreeTypeLibrary() {
        // A null lib records a failed start. The destructor then has nothing to free, and Create
        // reports the failure.
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FreeTypeLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

// Hands out shared ownership, so a font that outlives this static at program exit still has a live
// library to release its face with.
std::shared_ptr<FreeTypeLibrary> GetLibrary() {
    static const auto library = std::make_shared<FreeTypeLibrary>();
    return library;
}

using FileBytes = std::vector<uint8_t>;

// Face files are read once and shared by every font made from them while any
// of those fonts exists.
std::shared_ptr<const FileBytes> LoadFaceFile(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<const FileBytes>> cache;
    // Held across the read as well, so two threads asking for the same file do not both load it.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(path); it != cache.end()) {
        // The cache holds weak pointers: an entry whose last font is gone fails to lock, and the
        // file is read again and the entry replaced.
        if (auto bytes = it->second.lock()) return bytes;
    }
    auto bytes = std::make_shared<FileBytes>();
    // An unreadable or empty file is not cached, so a later call tries the disk again.
    if (!ReadWholeFile(path, *bytes) || bytes->empty()) return nullptr;
    cache[path] = bytes;
    return bytes;
}

// Guards g_folders, which stays empty while the default folders apply.
std::mutex g_folderMutex;
std::vector<std::filesystem::path> g_folders;

std::vector<std::filesystem::path> DefaultFolders() {
    return {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"};
}

struct FaceMapping {
    std::string_view face;
    std::string_view family;
};

// Faces the game asks for and the free faces with the same metrics.
constexpr FaceMapping kFaceMap[] = {
    {"Times New Roman", "LiberationSerif"},
    {"Courier New", "LiberationMono"},
    {"Arial", "LiberationSans"},
};
constexpr std::string_view kFallbackFamily = "LiberationSans";

// Folds only ASCII letters and ignores the locale; other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Rounds to the nearest whole number, halves up, for a non-negative num and a positive den: 7 / 2
// gives (7 + 1) / 2 = 4.
int32_t RoundDiv(int64_t num, int64_t den) {
    return static_cast<int32_t>((num + den / 2) / den);
}

// Code points of 0x80..0x9F in Windows-1252; the five unassigned bytes keep
// their own value.
constexpr uint16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// Only 0x80..0x9F need the table: 0x80 gives 0x20AC, while 0xE9 is its own code point.
uint32_t AnsiToUnicode(uint8_t ch) {
    if (ch >= 0x80 && ch < 0xA0) return kAnsiHigh[ch - 0x80];
    return ch;
}

int32_t PointSizeToHeight(int32_t tenths, int32_t dpi) {
    // Widened to 64 bits before multiplying. For 100 tenths at 96 dpi, 9600 / 720 truncates to 13
    // and the result is -13.
    int64_t pixels = static_cast<int64_t>(tenths) * dpi / 720;
    return static_cast<int32_t>(-std::llabs(pixels));
}

void SetFontFolders(std::vector<std::filesystem::path> folders) {
    std::lock_guard lock(g_folderMutex);
    g_folders = std::move(folders);
}

// Returns a copy made under the lock, so a search is not disturbed by a later SetFontFolders.
std::vector<std::filesystem::path> GetFontFolders() {
    std::lock_guard lock(g_folderMutex);
    return g_folders.empty() ? DefaultFolders() : g_folders;
}

// A face that is not in the map keeps the fallback family: "arial" at weight 700 in italic gives
// "LiberationSans-BoldItalic.ttf", and so does an unknown name.
std::string FontFileName(std::string_view face, int32_t weight, bool italic) {
    std::string_view family = kFallbackFamily;
    for (const auto& m : kFaceMap) {
        if (EqualNoCase(m.face, face)) family = m.family;
    }
    bool bold = weight >= FW_SEMIBOLD;
    std::string_view style = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
    return std::string(family) + "-" + std::string(style) + ".ttf";
}

bool FindFontFile(std::string_view face, int32_t weight, bool italic, std::filesystem::path& path,
                  std::string& error) {
    std::string name = FontFileName(face, weight, italic);
    auto folders = GetFontFolders();
    std::string searched;
    for (const auto& folder : folders) {
        std::filesystem::path candidate = folder / name;
        std::error_code ec;
        // The error_code overload does not throw, so a missing or unreadable folder just moves the
        // search on. The first folder with the file wins.
        if (std::filesystem::is_regular_file(candidate, ec)) {
            path = candidate;
            return true;
        }
        if (!searched.empty()) searched += ", ";
        searched += folder.string();
    }
    error = "Font file \"" + name + "\" for \"" + std::string(face) + "\" not found in " + searched +
            "; install the Debian package fonts-liberation2 (or fonts-liberation).";
    return false;
}

// Everything a created font owns, kept on the heap so that moving a Font leaves the FreeType face
// and the glyph addresses unchanged.
struct Font::Impl {
    std::shared_ptr<FreeTypeLibrary> library;
    // FT_New_Memory_Face does not copy the data, so these bytes must live as long as the face.
    std::shared_ptr<const FileBytes> bytes;
    FT_Face face = nullptr;
    std::filesystem::path path;
    int32_t emPixels = 0;
    TextMetrics metrics;
    // Glyph cache, one entry per ANSI character, filled on first use.
    mutable std::array<Glyph, 256> glyphs;
    // Kept apart from the glyphs because an empty Glyph is also a valid result, as for control
    // characters.
    mutable std::bitset<256> loaded;

    // The body runs before the members are destroyed, so the library and the file bytes still
    // exist when the face is released.
    ~Impl() {
        if (face) {
            std::lock_guard lock(library->mutex);
            FT_Done_Face(face);
        }
    }

    void Render(uint8_t ch, Glyph& out) const;
};

void Font::Impl::Render(uint8_t ch, Glyph& out) const {
    out = Glyph{};
    if (ch < 0x20) return;
    // A character the face lacks gives index 0, which loads the face's missing-glyph shape.
    FT_UInt index = FT_Get_Char_Index(face, AnsiToUnicode(ch));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    // Advances are in 1/64 pixel and round to the nearest pixel: 608 is 9.5 and gives 10. This is
    // stored before rendering, so a space, which has no bitmap, still moves the pen.
    out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0) return;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int32_t>(bm.width);
    out.rows = static_cast<int32_t>(bm.rows);
    out.coverage.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
    for (int32_t y = 0; y < out.rows; ++y) {
        // Rows are stored top first. With a negative pitch the top row is last in memory: for 3
        // rows and pitch -8, row 0 is read at offset 16.
        const unsigned char* src = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch
                                                 : bm.buffer + static_cast<ptrdiff_t>(out.rows - 1 - y) * -bm.pitch;
        uint8_t* dst = out.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Scales the glyph's grey levels to 0..255: with 5 levels the top value is 4, and a 2
            // becomes 2 * 255 / 4 = 127.
            unsigned levels = bm.num_grays > 1 ? bm.num_grays - 1u : 255u;
            for (int32_t x = 0; x < out.width; ++x)
                dst[x] = levels == 255 ? src[x] : static_cast<uint8_t>(src[x] * 255u / levels);
        } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // One bit per pixel, highest bit first: x = 10 tests mask 0x20 in byte 1.
            for (int32_t x = 0; x < out.width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
Font::Font() = default;
Font::~Font() = default;
Font::Font(Font&& other) noexcept = default;
Font& Font::operator=(Font&& other) noexcept = default;

void Font::Destroy() {
    m_impl.reset();
    m_desc = FontDesc{};
}

bool Font::CreatePointFont(int32_t tenths, std::string_view face, std::string* error, int32_t dpi) {
    FontDesc desc;
    desc.face = std::string(face);
    desc.height = PointSizeToHeight(tenths, dpi);
    return Create(desc, error);
}

bool Font::Create(const FontDesc& desc, std::string* error) {
    Destroy();
    std::string reason;
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };

    // Built aside and moved in at the end, so any failure below frees the partial state and leaves
    // the font not created.
    auto impl = std::make_unique<Impl>();
    impl->library = GetLibrary();
    if (!impl->library->lib) return fail("The FreeType library cannot be started.");
    if (!FindFontFile(desc.face, desc.weight, desc.italic, impl->path, reason)) return fail(reason);
    impl->bytes = LoadFaceFile(impl->path);
    if (!impl->bytes) return fail("Font file \"" + impl->path.string() + "\" cannot be read.");
    {
        // Opening a face changes the library's face list, as releasing one does in ~Impl.
        std::lock_guard lock(impl->library->mutex);
        if (FT_New_Memory_Face(impl->library->lib, impl->bytes->data(), static_cast<FT_Long>(impl->bytes->size()),
                               0, &impl->face) != 0) {
            impl->face = nullptr;
        }
    }
    if (!impl->face || !FT_IS_SCALABLE(impl->face) || impl->face->units_per_EM == 0)
        return fail("Font file \"" + impl->path.string() + "\" is not a usable font.");

    FT_Face face = impl->face;
    const int64_t upem = face->units_per_EM;
    // The line is the face's Windows ascent and descent, as GDI lays it out.
    int64_t winAscent = face->ascender;
    // FreeType's descender is normally negative below the baseline; here descent counts downwards
    // as positive.
    int64_t winDescent = -face->descender;
    int64_t xAvg = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        // A table with both values zero is ignored in favour of the face's own ascender and
        // descender.
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
        xAvg = os2->xAvgCharWidth;
    }
    if (winAscent + winDescent <= 0) return fail("Font file \"" + impl->path.string() + "\" has no line metrics.");

    // Pixel sizes are kept to what a screen can show.
    constexpr int64_t kMaxPixels = 1024;
    int64_t requested = desc.height;
    TextMetrics& m = impl->metrics;
    int64_t em;
    if (requested > 0) {
        int64_t cell = std::min(requested, kMaxPixels);
        // Fits the em into the requested cell. With 2048 units per em, ascent 1854 and descent
        // 434, a cell of 16 gives em 14, ascent 13 and descent 3. Descent is the remainder, so
        // rounding cannot change the cell height.
        em = std::max<int64_t>(1, RoundDiv(cell * upem, winAscent + winDescent));
        m.ascent = RoundDiv(winAscent * cell, winAscent + winDescent);
        m.descent = static_cast<int32_t>(cell) - m.ascent;
    } else {
        // Here the em is given and the cell follows: with the same face, height -16 gives ascent
        // 14, descent 3 and a line of 17.
        em = requested == 0 ? 16 : std::clamp<int64_t>(-requested, 1, kMaxPixels);
        m.ascent = RoundDiv(winAscent * em, upem);
        m.descent = RoundDiv(winDescent * em, upem);
    }
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max<int32_t>(0, m.height - static_cast<int32_t>(em));
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        // The part of the line gap already covered by a Windows cell taller than the hhea one is
        // taken off; a gap used up this way counts as 0.
        int64_t gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
        m.externalLeading = gap > 0 ? RoundDiv(gap * em, upem) : 0;
    }
    // Width 0 means the same as the height. This must come before max_advance is read below, which
    // depends on the size set.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0)
        return fail("Font file \"" + impl->path.string() + "\" cannot be set to " + std::to_string(em) + " pixels.");
    m.aveCharWidth = xAvg > 0 ? RoundDiv(xAvg * em, upem) : static_cast<int32_t>(em / 2);
    // Rounded up from 1/64 pixel, so a fraction of a pixel is not lost.
    m.maxCharWidth = static_cast<int32_t>((face->size->metrics.max_advance + 63) >> 6);
    impl->emPixels = static_cast<int32_t>(em);

    m_impl = std::move(impl);
    m_desc = desc;
    return true;
}

const std::filesystem::path& Font::GetFilePath() const {
    static const std::filesystem::path kNone;
    return m_impl ? m_impl->path : kNone;
}

int32_t Font::GetEmPixels() const {
    return m_impl ? m_impl->emPixels : 0;
}

const TextMetrics& Font::GetMetrics() const {
    static const TextMetrics kNone;
    return m_impl ? m_impl->metrics : kNone;
}

// The reference points into this font's cache and is valid until the font is destroyed or created
// again. Const calls fill the cache too, so they are not safe to run at once on one font.
const Glyph& Font::GetGlyph(uint8_t ch) const {
    static const Glyph kNone;
    if (!m_impl) return kNone;
    Glyph& glyph = m_impl->glyphs[ch];
    if (!m_impl->loaded[ch]) {
        m_impl->Render(ch, glyph);
        // Set even when rendering failed, so the empty result is kept and not tried again.
        m_impl->loaded[ch] = true;
    }
    return glyph;
}

TextSize Font::GetTextExtent(std::string_view text) const {
    TextSize size;
    if (!m_impl) return size;
    // An empty text still has the line's height, so that a caller stepping
    // lines by the measured height of an empty last line moves on.
    size.cy = m_impl->metrics.height;
    if (text.empty()) return size;
    // Summed in 64 bits and capped at INT32_MAX, so a very long text cannot overflow the width.
    int64_t width = 0;
    for (char c : text) width += GetAdvance(static_cast<uint8_t>(c));
    size.cx = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    return size;
}

} // namespace platform
