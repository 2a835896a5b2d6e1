// dmtex: the generator of the demo texture archive.
//   dmtex build SOURCE ARCHIVE   draws every picture the source lists and
//                                writes them as MMP entries of ARCHIVE
//   dmtex lightning SOURCE ARCHIVE
//                                writes the lightning table the effects'
//                                generator makes from the source's seed
//                                ("seed N") as the entry "lightning.dat"
//
// The source has one picture a line ('#' starts a comment):
//   NAME WIDTHxHEIGHT LEVELS FORMAT PATTERN COLOUR COLOUR [NUMBER]
// FORMAT is a plain pixel code (5650, 5550, 5551, 4444, 8888), DXT1/LAYOUT,
// DXT3/LAYOUT or DXT5/LAYOUT with the pixel code the blocks decode into, or
// PNT3 (a layer picture for composed skins). PATTERN is one of checker,
// bricks, noise, stripes, rings, blot (the second colour in a soft disc
// over the first), clouds (soft tiling clouds of the second colour over the
// first) and numbers (the floating numbers' sheet of digits, marker
// and labels in the second colour, the words in the interface's serif face
// with a dark shadow); colours are AARRGGBB in hexadecimal; NUMBER sizes the
// pattern (cell, brick height, stripe width, ring width; noise seed).
//
// The effects' pictures are drawn in the second colour over the first:
// blobs, sparks, smoke and symbols are atlases of 4 x 4 frames, frame k in
// column k % 4 of the k / 4-th row from the bottom, each frame unlike the
// others (blobs and smoke grow and fade, sparks turn, symbols gain spokes);
// bolts are four bands of a jagged streak across the picture; rainsnow holds
// four rain streaks in its bottom quarter, four flakes above them and, in its
// top quarter (the atlas frames 12 .. 15 of bursts), four round drops tinted
// red, green, blue and amber for the kinds of blood.
//
// Pictures with words take the words after NUMBER, each in double quotes,
// and draw them in the second colour over the first with the interface's
// serif face, NUMBER pixels high:
//   labels     one band per word across the picture, top to bottom, the
//              word centred in its band (the carved words of a menu model)
//   saveload   the interface's dialog sheet in the texel places the screens
//              take it from: three buttons (2,2)-(76,50), (81,2)-(155,50) and
//              (160,2)-(234,50) with the three words, the frame strip
//              (2,249)-(180,254), an empty marker (209,55)-(230,76) and the
//              ticked one 23 texels left of it; the tutorial's buttons
//              (2,51)-(52,71) and (2,72)-(52,92) with arrows to the left and
//              the right and (2,93)-(52,113) with the second word; the global
//              map's turn buttons (81,55)-(129,103) and (134,55)-(182,103)
//              with arrows to the left and the right, and its camp button
//              (2,151)-(94,211) with the fourth word
// The inventory screens' sheet takes no words: "campinfo" (256 x 256) draws
// their background wall, posts, beams and buttons in the texel places the
// screens take them from (NUMBER seeds the stones and the grain).
//
// A zone's map picture is a square line with "minimap" for the pattern, any
// two colours and a number, and the zone's terrain source (dmmap form, path
// from this source's folder) in double quotes; the picture is drawn from the
// terrain as the minimap and the quest log show it, north up (stored south
// row first, as the screens take texture v = world y / extent):
//   map_fenbridge 256x256 1 5650 minimap 0 0 0 "../maps/fenbridge.map.txt"
//
// A sheet is drawn from a source of shapes (tools/dmtex/sheet.h), named in
// double quotes from this source's folder and followed by the picture's tags;
// the first colour is the ground the shapes stand on:
//   battle00 256x256 1 8888 sheet 00000000 0 0 "battle00.sheet"
//   face00b 128x128 1 8888 sheet 00000000 0 0 "faces.sheet" "fair" "tired"
//
// A page of tiles (the ground's tile pages) is a line
//   NAME WIDTHxHEIGHT LEVELS FORMAT tiles TILE PICTURE PICTURE ...
// whose squares of TILE pixels, row by row, show the pictures named (given
// on earlier lines) from their corner; squares past the list stay black.
// Pictures are drawn at full size, each mip level is the previous one
// halved, and the result is converted by the engine's own graphics processor;
// the same source always gives the same bytes.
// A page of the ground is the same line with "ground" in place of "tiles":
// the ground reads its pages from the bottom up (its v runs upwards), so the
// page is stored upside down, its first row of squares at the bottom.
//
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dmmap/map_source.h"
#include "effects/lightning.h"
#include "gfx/graphics_processor.h"
#include "gfx/mmp_format.h"
#include "platform/file.h"
#include "platform/font.h"
#include "reswriter/res_writer.h"
#include "sheet.h"

namespace {

using dmtex::DrawWord;
using dmtex::Mix;

int Usage() {
    std::fputs("usage: dmtex build SOURCE ARCHIVE\n       dmtex lightning SOURCE ARCHIVE\n", stderr);
    return 2;
}

int Error(const std::string& text) {
    std::fprintf(stderr, "dmtex: %s\n", text.c_str());
    return 1;
}

struct SPicture {
    std::string name;
    uint32_t width = 0, height = 0, levels = 1;
    uint32_t format = 0, layout = 0;
    std::string pattern;
    uint32_t colours[2] = {};
    uint32_t number = 8;
    // A page of tiles: the tile size and the pictures of its squares.
    uint32_t tile = 0;
    std::vector<SPicture> tiles;
    // The words of the pictures with words.
    std::vector<std::string> words;
};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Which side of the line a to b the point p lies on (positive: clockwise on the screen).
double Side(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool InTriangle(const double t[6], double px, double py) {
    const double d0 = Side(t[0], t[1], t[2], t[3], px, py), d1 = Side(t[2], t[3], t[4], t[5], px, py),
                 d2 = Side(t[4], t[5], t[0], t[1], px, py);
    return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// The triangle of a cursor shape in a frame of side s, as three points.
void CursorTriangle(uint32_t shape, double s, double t[6]) {
    if (shape == 0) {
        const double pointer[6] = {0, 0, 0, 0.8 * s, 0.55 * s, 0.55 * s};
        std::copy(pointer, pointer + 6, t);
        return;
    }
    static const int kDirections[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    const double dx = kDirections[(shape - 1) % 8][0], dy = kDirections[(shape - 1) % 8][1];
    const double c = s / 2, tipX = c + dx * c, tipY = c + dy * c;
    const double length = std::sqrt(dx * dx + dy * dy), px = -dy / length * 0.35 * s, py = dx / length * 0.35 * s;
    const double baseX = c - dx * 0.1 * s, baseY = c - dy * 0.1 * s;
    const double arrow[6] = {tipX, tipY, baseX + px, baseY + py, baseX - px, baseY - py};
    std::copy(arrow, arrow + 6, t);
}

uint32_t CursorColour(const SPicture& p, uint32_t x, uint32_t y) {
    const uint32_t side = std::max(p.height, 1u), frame = x / side;
    const double px = (x % side) + 0.5, py = y + 0.5, s = side;
    const uint32_t fill = Mix(p.colours[1], 0xFFFFFFFFu, frame * 48 % 256) | 0xFF000000u;
    if (p.number == 9) {
        const double r = std::sqrt((px - s / 2) * (px - s / 2) + (py - s / 2) * (py - s / 2));
        if (r > 0.45 * s || r < 0.25 * s) return 0xFF000000u;
        return r > 0.41 * s || r < 0.29 * s ? p.colours[0] | 0xFF000000u : fill;
    }
    double t[6];
    CursorTriangle(p.number, s, t);
    if (!InTriangle(t, px, py)) return 0xFF000000u;
    // A one-pixel outline: any neighbour outside the shape.
    static const double kNeighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& d : kNeighbours)
        if (!InTriangle(t, px + d[0], py + d[1])) return p.colours[0] | 0xFF000000u;
    return fill;
}

// The scroll bar's picture in 256 x 256 units: the groove (8,4)-(32,252),
// the thumb (40,8)-(80,120) and the arrows in (40,128)-(80,176), upright
// between rows 128 and 176 (the other arrow is the same rectangle mirrored).
uint32_t ScrollbarColour(uint32_t a, uint32_t b, uint32_t x, uint32_t y) {
    const uint32_t clear = 0x00000000u;
    if (x >= 8 && x < 32 && y >= 4 && y < 252) return x < 11 || x >= 29 ? a : Mix(a, 0xFF000000u, 128);
    if (x >= 40 && x < 80 && y >= 8 && y < 120) {
        const bool edge = x < 44 || x >= 76 || y < 12 || y >= 116;
        return edge ? a : b;
    }
    if (x >= 40 && x < 80 && y >= 128 && y < 176) {
        // An arrow pointing up: its width grows from the top down.
        const int32_t half = (static_cast<int32_t>(y) - 128) * 20 / 48;
        return std::abs(static_cast<int32_t>(x) - 60) <= half ? b : a;
    }
    return clear;
}

// The colour b over a at weight t (0 .. 1), the alpha scaled with it.
uint32_t Over(uint32_t a, uint32_t b, double t) {
    return Mix(a, b, static_cast<uint32_t>(std::clamp(t, 0.0, 1.0) * 256.0));
}

// Frame k (0 .. 15) of an effects atlas at the point (u, v) of its cell,
// both 0 .. 1 with (0.5, 0.5) the centre; the weight of the second colour.
double AtlasFrame(const std::string& pattern, uint32_t k, double u, double v, uint32_t seed) {
    const double f = k / 15.0, dx = u - 0.5, dy = v - 0.5, r = std::sqrt(dx * dx + dy * dy);
    const double pi = 3.14159265358979;
    if (pattern == "blobs") {
        const double radius = 0.16 + 0.28 * f;
        return std::clamp((radius - r) / (0.5 * radius), 0.0, 1.0) * (1.0 - 0.6 * f);
    }
    if (pattern == "smoke") {
        const double radius = 0.14 + 0.3 * f;
        // The grain is smooth value noise on a 16 x 16 grid, so a frame drawn
        // many times its size stays a soft cloud instead of showing blocks.
        const double gu = u * 16.0, gv = v * 16.0;
        const uint32_t gx = static_cast<uint32_t>(gu), gy = static_cast<uint32_t>(gv);
        const double fx = gu - gx, fy = gv - gy;
        const double sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
        const auto at = [&](uint32_t x, uint32_t y) { return (Hash(x, y, seed + k) % 256) / 255.0; };
        const double top = at(gx, gy) + (at(gx + 1, gy) - at(gx, gy)) * sx;
        const double bottom = at(gx, gy + 1) + (at(gx + 1, gy + 1) - at(gx, gy + 1)) * sx;
        const double grain = top + (bottom - top) * sy;
        const double soft = std::clamp((radius - r) / radius, 0.0, 1.0);
        return soft * (0.55 + 0.45 * grain) * (1.0 - 0.5 * f);
    }
    if (pattern == "sparks") {
        // A four-armed star turned by the frame.
        const double turn = k * pi / 32.0, c = std::cos(turn), s = std::sin(turn);
        const double a = std::abs(dx * c + dy * s), b = std::abs(dy * c - dx * s);
        const double arms = std::max(1.0 - a * 18.0 - b * 2.2, 1.0 - b * 18.0 - a * 2.2);
        const double core = 1.0 - r * 7.0;
        return std::clamp(std::max(arms, core), 0.0, 1.0);
    }
    if (pattern == "symbols") {
        // A ring with k + 1 spokes.
        const double ring = 1.0 - std::abs(r - 0.34) * 25.0;
        const double angle = std::atan2(dy, dx) + pi, sector = 2.0 * pi / (k + 1);
        const double off = std::abs(std::fmod(angle, sector) - sector / 2.0) * r;
        const double spoke = r < 0.34 ? 1.0 - off * 30.0 : 0.0;
        return std::clamp(std::max(ring, spoke), 0.0, 1.0);
    }
    return 0.0;
}

// A jagged bright streak along u in each of four bands, repeating along u.
double BoltBand(double u, double v) {
    const uint32_t band = std::min(static_cast<uint32_t>(v * 4.0), 3u);
    const double across = v * 4.0 - band - 0.5, pi = 3.14159265358979;
    const double path = 0.18 * std::sin(2.0 * pi * (u * (band + 1) + 0.3 * band)) +
                        0.07 * std::sin(2.0 * pi * (u * (5 + 2 * band) + 0.17 * band));
    const double d = std::abs(across - path);
    return std::clamp(std::exp(-d * d * 400.0) + 0.35 * std::exp(-d * d * 40.0), 0.0, 1.0);
}

// Rain streaks in the bottom quarter (thin, brighter towards the bottom) and
// flakes in the quarter above, four frames of each across the picture.
double RainSnow(double u, double v) {
    const uint32_t k = std::min(static_cast<uint32_t>(u * 4.0), 3u);
    const double cu = u * 4.0 - k;
    if (v >= 0.75) {
        const double down = (v - 0.75) * 4.0, width = 0.12 + 0.03 * k;
        return std::clamp(1.0 - std::abs(cu - 0.5) / width, 0.0, 1.0) * (0.3 + 0.7 * down);
    }
    if (v >= 0.5) {
        const double cv = (v - 0.5) * 4.0, dx = cu - 0.5, dy = cv - 0.35;
        const double r = std::sqrt(dx * dx + dy * dy), radius = 0.12 + 0.03 * k;
        return std::clamp((radius - r) / (0.5 * radius), 0.0, 1.0);
    }
    return 0.0;
}

// The drops of the top quarter: a soft round drop in each cell, its colour
// by the cell (red, green, blue, amber), over the first colour.
constexpr uint32_t kDropColours[4] = {0xFFC01818u, 0xFF48A838u, 0xFF5068B0u, 0xFFC89828u};
uint32_t RainSnowColour(uint32_t a, uint32_t b, double u, double v) {
    if (v >= 0.25) return Over(a, b, RainSnow(u, v));
    const uint32_t k = std::min(static_cast<uint32_t>(u * 4.0), 3u);
    const double dx = u * 4.0 - k - 0.5, dy = v * 4.0 - 0.5, r = std::sqrt(dx * dx + dy * dy);
    return Over(a, kDropColours[k], std::clamp((0.3 - r) / 0.15, 0.0, 1.0));
}

// The floating numbers' sheet, laid out on 256 x 256 and scaled to the
// picture's size (at 64 x 64 a texel is a pixel of the numbers on the
// screen): the digits 0-9 in cells of 32 x 40, four a row from the top left;
// the marker (a diamond) in the 128 x 40 at the top right; three labels of
// 256 x 38 from row 118 down. Digits and labels are the interface's serif
// face, as large as their cells take, in the second colour with a dark
// shadow one texel down and right, as the interface's texts have; the rest
// is the first colour. Texture v runs from 1 at the sheet's top to 0 at its
// bottom, the last row of the picture: the sheet is drawn upright and then
// stored bottom row first.
constexpr const char* kNumberLabels[3] = {"CRITICAL", "BACKSTAB", "EXPERIENCE"};

// The ink of a text in a font: how far it reaches above and below the
// baseline (below is negative), and its first and last columns from the pen's
// start (one past the last).
struct SInk {
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return top - bottom; }
};

SInk InkOf(const platform::Font& font, const std::string& text) {
    SInk ink{-1000, 1000, 1000, -1000};
    int32_t pen = 0;
    for (const char c : text) {
        const platform::Glyph& glyph = font.GetGlyph(static_cast<uint8_t>(c));
        if (glyph.rows > 0 && glyph.width > 0) {
            ink.top = std::max(ink.top, glyph.top);
            ink.bottom = std::min(ink.bottom, glyph.top - glyph.rows);
            ink.left = std::min(ink.left, pen + glyph.left);
            ink.right = std::max(ink.right, pen + glyph.left + glyph.width);
        }
        pen += glyph.advance;
    }
    if (ink.top < ink.bottom) ink = {};
    return ink;
}

// The largest bold serif font whose ink of every text, with its shadow,
// fits in a cell of the size; false with the reason when none does.
bool FitFont(const std::vector<std::string>& texts, int32_t cellWidth, int32_t cellHeight, platform::Font& font,
             std::string& error) {
    for (int32_t em = 2 * cellHeight; em >= 4; --em) {
        if (!font.Create({"Times New Roman", -em, platform::FW_BOLD, false}, &error)) return false;
        bool fits = true;
        for (const std::string& text : texts) {
            const SInk ink = InkOf(font, text);
            fits = fits && ink.Width() + 1 <= cellWidth && ink.Height() + 1 <= cellHeight;
        }
        if (fits) return true;
    }
    error = "no font size fits the numbers' cells";
    return false;
}

// The text with its shadow, its ink centred in the columns left .. right - 1
// and the rows top .. bottom - 1.
void DrawShadowedText(std::vector<uint32_t>& pixels, const SPicture& p, const platform::Font& font,
                      const std::string& text, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    const SInk ink = InkOf(font, text);
    const int32_t pen = left + (right - left - (ink.Width() + 1)) / 2 - ink.left;
    const int32_t baseline = top + (bottom - top - (ink.Height() + 1)) / 2 + ink.top;
    // DrawWord centres the font's line box on its point.
    const platform::TextSize box = font.GetTextExtent(text);
    const int32_t cx = pen + box.cx / 2, cy = baseline - font.GetMetrics().ascent + box.cy / 2;
    DrawWord(pixels, p.width, p.height, font, text, cx + 1, cy + 1, 0xFF000000u);
    DrawWord(pixels, p.width, p.height, font, text, cx, cy, p.colours[1]);
}

bool DrawNumbers(const SPicture& p, std::vector<uint32_t>& pixels, std::string& error) {
    const double sx = p.width / 256.0, sy = p.height / 256.0;
    // Whole texel rows inside a band of the sheet's rows: a digit's band
    // leaves out the last two rows of its cell, which the first label's
    // band overlaps.
    const auto first = [](double at, double scale) { return static_cast<int32_t>(std::ceil(at * scale)); };
    const auto last = [](double at, double scale) { return static_cast<int32_t>(std::floor(at * scale)); };
    pixels.assign(size_t{p.width} * p.height, p.colours[0]);
    platform::Font digits, labels;
    std::vector<std::string> digitTexts;
    for (char c = '0'; c <= '9'; ++c) digitTexts.emplace_back(1, c);
    if (!FitFont(digitTexts, last(32, sx), last(38, sy), digits, error) ||
        !FitFont({std::begin(kNumberLabels), std::end(kNumberLabels)}, last(256, sx), last(156, sy) - first(118, sy),
                 labels, error))
        return false;
    for (int digit = 0; digit < 10; ++digit) {
        const double x = digit % 4 * 32, y = digit / 4 * 40;
        DrawShadowedText(pixels, p, digits, digitTexts[size_t(digit)], first(x, sx), last(x + 32, sx), first(y, sy),
                         last(y + 38, sy));
    }
    for (int label = 0; label < 3; ++label) {
        const double y = 118 + label * 38;
        DrawShadowedText(pixels, p, labels, kNumberLabels[label], 0, static_cast<int32_t>(p.width), first(y, sy),
                         last(y + 38, sy));
    }
    for (uint32_t py = 0; py < p.height; ++py)
        for (uint32_t px = 0; px < p.width; ++px) {
            // The marker, a diamond around (192, 20).
            const double x = (px + 0.5) / sx, y = (py + 0.5) / sy;
            if (y < 40 && x >= 128 && std::abs(x - 192) * 18 + std::abs(y - 20) * 60 <= 18 * 60)
                pixels[size_t{py} * p.width + px] = p.colours[1];
        }
    for (uint32_t y = 0; y < p.height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * p.width), pixels.begin() + std::ptrdiff_t((y + 1) * p.width),
                         pixels.begin() + std::ptrdiff_t((p.height - 1 - y) * p.width));
    return true;
}

// Soft clouds: four octaves of smoothly interpolated value noise that tile
// across the picture's edges, the second colour where the noise is high.
uint32_t CloudsColour(const SPicture& p, uint32_t x, uint32_t y) {
    double sum = 0.0, weight = 0.0, amplitude = 1.0;
    for (uint32_t cells = 4; cells <= 32; cells *= 2, amplitude *= 0.5) {
        const double fx = static_cast<double>(x) * cells / p.width, fy = static_cast<double>(y) * cells / p.height;
        const auto x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
        const double tx = fx - x0, ty = fy - y0;
        const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        auto at = [&](uint32_t cx, uint32_t cy) { return Hash(cx % cells, cy % cells, p.number + cells) % 1024 / 1023.0; };
        const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
        const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
        sum += amplitude * (top + (bottom - top) * sy);
        weight += amplitude;
    }
    const double cover = std::clamp((sum / weight - 0.45) / 0.3, 0.0, 1.0);
    return Mix(p.colours[0], p.colours[1], static_cast<uint32_t>(cover * 256));
}

uint32_t Colour(const SPicture& p, uint32_t x, uint32_t y) {
    if (p.tile) {
        if (p.pattern == "ground") y = p.height - 1 - y;
        const size_t square = size_t{y / p.tile} * (p.width / p.tile) + x / p.tile;
        return square < p.tiles.size() ? Colour(p.tiles[square], x % p.tile, y % p.tile) : 0xFF000000u;
    }
    const uint32_t a = p.colours[0], b = p.colours[1], n = std::max(p.number, 1u);
    if (p.pattern == "cursor") return CursorColour(p, x, y);
    if (p.pattern == "clouds") return CloudsColour(p, x, y);
    if (p.pattern == "scrollbar") return ScrollbarColour(a, b, x * 256 / p.width, y * 256 / p.height);
    if (p.pattern == "checker") return ((x / n) + (y / n)) % 2 ? b : a;
    const double u = (x + 0.5) / p.width, v = (y + 0.5) / p.height;
    if (p.pattern == "bolts") return Over(a, b, BoltBand(u, v));
    if (p.pattern == "rainsnow") return RainSnowColour(a, b, u, v);
    if (p.pattern == "blobs" || p.pattern == "smoke" || p.pattern == "sparks" || p.pattern == "symbols") {
        const uint32_t column = std::min(static_cast<uint32_t>(u * 4.0), 3u);
        const uint32_t row = std::min(static_cast<uint32_t>(v * 4.0), 3u);
        const uint32_t frame = (3 - row) * 4 + column;
        return Over(a, b, AtlasFrame(p.pattern, frame, u * 4.0 - column, v * 4.0 - row, n));
    }
    if (p.pattern == "stripes") return (x / n) % 2 ? b : a;
    if (p.pattern == "bricks") {
        const uint32_t row = y / n, offset = row % 2 ? n : 0;
        const bool mortar = y % n == 0 || (x + offset) % (2 * n) == 0;
        return mortar ? b : Mix(a, 0xFF000000, Hash(row, (x + offset) / (2 * n), 7) % 48);
    }
    if (p.pattern == "noise") {
        // Two octaves of value noise from the seed.
        const uint32_t coarse = Hash(x / 8, y / 8, n) % 256, fine = Hash(x, y, n + 1) % 256;
        return Mix(a, b, (coarse * 3 + fine) / 4);
    }
    const double cx = (static_cast<double>(x) + 0.5) / p.width - 0.5, cy = (static_cast<double>(y) + 0.5) / p.height - 0.5;
    const double r = std::sqrt(cx * cx + cy * cy);
    if (p.pattern == "rings") return static_cast<uint32_t>(r * p.width) / n % 2 ? b : a;
    if (p.pattern == "isle") {
        // A map of an island: land of the second colour inside a wavering
        // coast, mottled inland and pale along the shore, in water of the first.
        const double angle = std::atan2(cy, cx);
        const double coast = 0.42 + 0.035 * std::sin(3.0 * angle + n) + 0.02 * std::sin(7.0 * angle + 2.0 * n);
        const double reach = std::sqrt(cx * cx + (cy / 0.85) * (cy / 0.85));
        if (reach > coast) return Mix(a, 0xFF000000u, Hash(x / 4, y / 4, n) % 24 + (reach > coast + 0.03 ? 0 : 60));
        if (reach > coast - 0.02) return Mix(b, 0xFFFFFFFFu, 96);
        return Mix(b, 0xFF000000u, Hash(x / 8, y / 8, n) % 40 + Hash(x / 2, y / 2, n + 1) % 16);
    }
    // blot
    const double t = std::clamp((0.45 - r) / 0.15, 0.0, 1.0);
    return Mix(a, b, static_cast<uint32_t>(t * 256));
}

// ---- Pictures with words ----

// A raised plate: a lighter rim above and left, a darker one below and
// right, the face between.
void DrawPlate(std::vector<uint32_t>& pixels, uint32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               uint32_t face) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t edge = std::min({x - x0, y - y0, x1 - 1 - x, y1 - 1 - y});
            uint32_t colour = face;
            if (edge < 2) colour = (x - x0 < 2 || y - y0 < 2) ? Mix(face, 0xFFFFFFFFu, 80) : Mix(face, 0xFF000000u, 110);
            pixels[size_t(y) * width + size_t(x)] = colour | 0xFF000000u;
        }
}

// The dialog sheet. The screens count texel y up from the picture's last
// row and show it downwards on the screen, so the sheet is drawn upright
// with texel (tx, ty) at the pixel (tx, ty) and then turned upside down.
void DrawSaveload(const SPicture& p, const platform::Font& font, std::vector<uint32_t>& pixels) {
    const uint32_t face = p.colours[0] | 0xFF000000u, ink = p.colours[1];
    const int32_t buttons[3][2] = {{2, 76}, {81, 155}, {160, 234}};
    for (size_t i = 0; i < 3; ++i) {
        DrawPlate(pixels, p.width, buttons[i][0], 2, buttons[i][1], 50, face);
        if (i < p.words.size())
            DrawWord(pixels, p.width, p.height, font, p.words[i], (buttons[i][0] + buttons[i][1]) / 2, 26, ink);
    }
    // The frame strip: a bright line between two darker ones.
    for (int32_t y = 249; y < 254; ++y)
        for (int32_t x = 2; x < 180; ++x)
            pixels[size_t(y) * p.width + size_t(x)] =
                y == 251 ? (ink | 0xFF000000u) : Mix(face, ink, y == 250 || y == 252 ? 128 : 40) | 0xFF000000u;
    // The markers: an empty box and, 23 texels left, the ticked one.
    for (const int32_t left : {209, 186}) {
        DrawPlate(pixels, p.width, left, 55, left + 21, 76, Mix(face, 0xFF000000u, 90));
        if (left == 186)
            for (int32_t y = 61; y < 70; ++y)
                for (int32_t x = left + 6; x < left + 15; ++x) pixels[size_t(y) * p.width + size_t(x)] = ink | 0xFF000000u;
    }
    // The global map's turn buttons: an arrow to the left on the first, to
    // the right on the second (a head of 12 texels and a shaft).
    for (const int32_t left : {81, 134}) {
        DrawPlate(pixels, p.width, left, 55, left + 48, 103, face);
        const int32_t cx = left + 24, cy = 79;
        for (int32_t y = cy - 12; y <= cy + 12; ++y)
            for (int32_t x = cx - 16; x <= cx + 16; ++x) {
                const int32_t mx = left == 81 ? x : 2 * cx - x;  // mirrored for the right-hand arrow
                const int32_t dy = std::abs(y - cy);
                const bool head = mx - (cx - 14) >= 0 && mx <= cx - 2 && dy <= mx - (cx - 14);
                const bool shaft = mx > cx - 2 && mx <= cx + 14 && dy <= 4;
                if (head || shaft) pixels[size_t(y) * p.width + size_t(x)] = ink | 0xFF000000u;
            }
    }
    // The tutorial's buttons, 50 x 20 each, under the names of the pages
    // they lead to: back (an arrow to the left), on (an arrow to the right)
    // and OK (the second word).
    const int32_t tutorialTops[3] = {51, 72, 93};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t top = tutorialTops[k], cx = 27, cy = top + 10;
        DrawPlate(pixels, p.width, 2, top, 52, top + 20, face);
        if (k == 2) {
            if (p.words.size() > 1) DrawWord(pixels, p.width, p.height, font, p.words[1], cx, cy, ink);
            continue;
        }
        for (int32_t y = cy - 6; y <= cy + 6; ++y)
            for (int32_t x = cx - 9; x <= cx + 9; ++x) {
                const int32_t mx = k == 0 ? x : 2 * cx - x;  // mirrored for the arrow to the right
                const int32_t dy = std::abs(y - cy);
                const bool head = mx >= cx - 8 && mx <= cx - 1 && dy <= mx - (cx - 8);
                const bool shaft = mx > cx - 1 && mx <= cx + 8 && dy <= 2;
                if (head || shaft) pixels[size_t(y) * p.width + size_t(x)] = ink | 0xFF000000u;
            }
    }
    // The global map's camp button with its word.
    DrawPlate(pixels, p.width, 2, 151, 94, 211, face);
    if (p.words.size() > 3) DrawWord(pixels, p.width, p.height, font, p.words[3], 48, 181, ink);
    for (uint32_t y = 0; y < p.height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * p.width), pixels.begin() + std::ptrdiff_t((y + 1) * p.width),
                         pixels.begin() + std::ptrdiff_t((p.height - 1 - y) * p.width));
}

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
    const double ex = px - ax - t * dx, ey = py - ay - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// The sign of a camp button, k 0 .. 10 (OK, Cancel, then the modes weapons,
// skills, spell trade, spell constructor, item trade, item constructor,
// repair and leave, then hero management's reset), at (u, v), both -1 .. 1
// across the button, v down: true where the sign is inked.
bool CampSign(uint32_t k, double u, double v) {
    const double w = 0.13;
    const double r = std::sqrt(u * u + v * v);
    auto line = [&](double ax, double ay, double bx, double by) { return SegmentDistance(u, v, ax, ay, bx, by) < w; };
    switch (k) {
    case 0:  // a tick
        return line(-0.55, 0.0, -0.15, 0.45) || line(-0.15, 0.45, 0.6, -0.5);
    case 1:  // a cross
        return line(-0.5, -0.5, 0.5, 0.5) || line(-0.5, 0.5, 0.5, -0.5);
    case 2:  // a sword: blade, guard and pommel
        return line(0.0, -0.7, 0.0, 0.35) || line(-0.35, 0.35, 0.35, 0.35) || line(0.0, 0.35, 0.0, 0.65);
    case 3:  // a four-pointed star
        return std::abs(u) * 3.0 + std::abs(v) < 0.9 || std::abs(u) + std::abs(v) * 3.0 < 0.9;
    case 4:  // a scroll: a ring with a dot
        return std::abs(r - 0.5) < w || r < 0.15;
    case 5:  // a rune: a triangle in a ring
        return std::abs(r - 0.62) < w * 0.8 || line(0.0, -0.4, 0.38, 0.28) || line(0.38, 0.28, -0.38, 0.28) ||
               line(-0.38, 0.28, 0.0, -0.4);
    case 6:  // coins: two stacked discs
        return std::sqrt(u * u / 0.36 + (v + 0.22) * (v + 0.22) / 0.04) < 1.0 ||
               std::sqrt(u * u / 0.36 + (v - 0.22) * (v - 0.22) / 0.04) < 1.0;
    case 7:  // a hammer: head and handle
        return (std::abs(u) < 0.5 && v > -0.6 && v < -0.25) || line(0.0, -0.3, 0.0, 0.65);
    case 8:  // an anvil
        return (std::abs(v + 0.2) < 0.15 && u > -0.6 && u < 0.6) || (std::abs(u) < 0.18 && v > -0.1 && v < 0.35) ||
               (std::abs(v - 0.45) < 0.1 && std::abs(u) < 0.4);
    case 10:  // reset: a ring open at the upper right, an arrowhead at its end
        return (std::abs(r - 0.5) < w && !(u > 0.0 && v < 0.0 && -v < u * 1.2)) || line(0.5, 0.0, 0.28, -0.3) ||
               line(0.5, 0.0, 0.75, -0.26);
    default:  // leave: an arrow to the right
        return line(-0.6, 0.0, 0.5, 0.0) || line(0.5, 0.0, 0.15, -0.35) || line(0.5, 0.0, 0.15, 0.35);
    }
}

// The inventory screens' sheet "campinfo" in the texel places the screens
// take it from (drawn upright and turned upside down, as the dialog sheet):
// the background tile (14,14)-(114,114), a stone wall; the column border
// (233,76)-(254,176), a wooden post; the caps (154,2)-(254,32) and the bars
// (154,34)-(254,74), carved beams; the OK and Cancel buttons at
// (165,172)-(205,212) and (165,214)-(205,254), the eight mode buttons in
// (2,193)-(165,254) and hero management's back, accept and reset buttons in
// (2,152)-(124,192), raised plates with their signs in the second colour; the
// hero sheet's name plate (145,76)-(231,136), its arrow (2,129)-(18,149) and
// its attribute button (144,177)-(164,192).
void DrawCampInfo(const SPicture& p, std::vector<uint32_t>& pixels) {
    const uint32_t ground = p.colours[0] | 0xFF000000u, ink = p.colours[1] | 0xFF000000u, seed = p.number;
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return pixels[size_t(y) * p.width + size_t(x)]; };
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) at(int32_t(x), int32_t(y)) = Mix(ground, 0xFF000000u, 140);
    // The wall: rough stones in courses of 20 texels, dark mortar between.
    for (int32_t y = 14; y < 114; ++y)
        for (int32_t x = 14; x < 114; ++x) {
            const int32_t course = (y - 14) / 20, shift = course % 2 ? 13 : 0;
            const bool mortar = (y - 14) % 20 < 2 || (x - 14 + shift) % 25 < 2;
            const uint32_t stone = Hash(uint32_t(course), uint32_t((x - 14 + shift) / 25), seed) % 60;
            const uint32_t grain = Hash(uint32_t(x), uint32_t(y), seed + 1) % 24;
            at(x, y) = mortar ? Mix(ground, 0xFF000000u, 170) : Mix(ground, 0xFFFFFFFFu, stone / 3 + grain / 2);
        }
    // Wood: grain along x for the beams, along y for the post; lit edges.
    auto wood = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool upright) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t across = upright ? x - x0 : y - y0, size = upright ? x1 - x0 : y1 - y0;
                const int32_t along = upright ? y : x;
                const uint32_t streak = Hash(uint32_t(across / 2), uint32_t(along / 16), seed + 2) % 40;
                uint32_t colour = Mix(Mix(ground, ink, 70), 0xFF000000u, streak);
                if (across < 2) colour = Mix(colour, 0xFFFFFFFFu, 70);
                if (across >= size - 2) colour = Mix(colour, 0xFF000000u, 120);
                if (across == size / 2) colour = Mix(colour, 0xFF000000u, 60);
                at(x, y) = colour | 0xFF000000u;
            }
    };
    wood(233, 76, 254, 176, true);
    wood(154, 2, 254, 32, false);
    wood(154, 34, 254, 74, false);
    // Brass studs along the bars.
    for (int32_t cx = 164; cx < 254; cx += 22)
        for (int32_t y = 50; y < 58; ++y)
            for (int32_t x = cx - 4; x < cx + 4; ++x)
                if ((x - cx) * (x - cx) + (y - 54) * (y - 54) < 12) at(x, y) = ink;
    struct SButton {
        int32_t x0, y0, x1, y1;
        uint32_t sign;
    };
    const SButton buttons[] = {{165, 172, 205, 212, 0}, {165, 214, 205, 254, 1}, {2, 193, 42, 223, 2},
                               {2, 224, 42, 254, 3},    {43, 224, 83, 254, 4},   {84, 224, 124, 254, 5},
                               {43, 193, 83, 223, 6},   {84, 193, 124, 223, 7},  {125, 193, 165, 223, 8},
                               {125, 224, 165, 254, 9}, {2, 152, 42, 192, 1},   {43, 152, 83, 192, 0},
                               {84, 152, 124, 192, 10}};
    for (const SButton& b : buttons) {
        DrawPlate(pixels, p.width, b.x0, b.y0, b.x1, b.y1, Mix(ground, ink, 40));
        const double cx = (b.x0 + b.x1) / 2.0, cy = (b.y0 + b.y1) / 2.0, half = (b.y1 - b.y0) / 2.0 - 3.0;
        for (int32_t y = b.y0 + 3; y < b.y1 - 3; ++y)
            for (int32_t x = b.x0 + 3; x < b.x1 - 3; ++x) {
                // Four samples a texel soften the sign's edge.
                uint32_t cover = 0;
                for (int32_t s = 0; s < 4; ++s)
                    cover += CampSign(b.sign, (x + 0.25 + 0.5 * (s % 2) - cx) / half, (y + 0.25 + 0.5 * (s / 2) - cy) / half);
                if (cover) at(x, y) = Mix(at(x, y), ink, cover * 64);
            }
    }
    // The hero sheet's name plate: its right half, which the sheet also shows
    // mirrored as the left half, so the middle (x 145) has no edge and the
    // end (x 230) is rounded; a brass rim inside a dark border round a
    // see-through face (the sheet writes the name under it).
    for (int32_t y = 76; y < 136; ++y)
        for (int32_t x = 145; x < 231; ++x) {
            const double dx = std::max(0.0, x - 200.5) / 30.0, dy = (y - 105.5) / 30.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 1.0) continue;
            // The face is a dark glass the sheet's name shows through.
            if (r <= 0.84) {
                at(x, y) = 0x60000000u | (Mix(ground, 0xFF000000u, 120) & 0x00FFFFFFu);
                continue;
            }
            const uint32_t colour = r > 0.93 ? Mix(ground, 0xFF000000u, 150) : Mix(ink, 0xFF000000u, r > 0.885 ? 40 : 0);
            at(x, y) = colour | 0xFF000000u;
        }
    // The sheet's arrow (2,129)-(18,149): pointing right; the sheet mirrors
    // it for the other one.
    for (int32_t y = 129; y < 149; ++y)
        for (int32_t x = 2; x < 18; ++x) {
            const int32_t half = 9 - std::abs(y - 138) - (y > 138 ? 1 : 0);
            if (x - 3 <= 13 * half / 9 && half > 0) at(x, y) = (x == 3 || half == 1) ? Mix(ink, 0xFF000000u, 80) : ink;
        }
    // The attribute buttons (144,177)-(164,192): plain plates the sheet
    // writes its signs on.
    DrawPlate(pixels, p.width, 144, 177, 164, 192, Mix(ground, ink, 40));
    for (uint32_t y = 0; y < p.height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * p.width), pixels.begin() + std::ptrdiff_t((y + 1) * p.width),
                         pixels.begin() + std::ptrdiff_t((p.height - 1 - y) * p.width));
}

// Fills the picture's pixels for the patterns with words; false for the others.
bool DrawWords(const SPicture& p, std::vector<uint32_t>& pixels, std::string& error) {
    if (p.pattern != "labels" && p.pattern != "saveload") return false;
    platform::Font font;
    if (!font.Create({"Times New Roman", -static_cast<int32_t>(p.number), platform::FW_BOLD, false}, &error)) return true;
    if (p.pattern == "saveload") {
        DrawSaveload(p, font, pixels);
        return true;
    }
    const uint32_t bands = static_cast<uint32_t>(std::max<size_t>(p.words.size(), 1));
    for (uint32_t i = 0; i < p.words.size(); ++i)
        DrawWord(pixels, p.width, p.height, font, p.words[i], static_cast<int32_t>(p.width / 2),
                 static_cast<int32_t>((2 * i + 1) * p.height / (2 * bands)), p.colours[1]);
    return true;
}

// ---- S3 block coding ----

uint16_t To565(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x1F));
}

uint32_t From565(uint16_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return 0xFF000000 | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t c = static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF);
        d += static_cast<uint32_t>(c * c);
    }
    return d;
}

uint32_t Luma(uint32_t c) { return ((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF); }

// The colour part of a block in four-colour mode: the darkest and the
// brightest texel as end colours, every texel its nearest of the four.
void EncodeColours(const uint32_t texels[16], std::vector<uint8_t>& out) {
    uint32_t low = texels[0], high = texels[0];
    for (int i = 1; i < 16; ++i) {
        if (Luma(texels[i]) < Luma(low)) low = texels[i];
        if (Luma(texels[i]) > Luma(high)) high = texels[i];
    }
    uint16_t c0 = To565(high), c1 = To565(low);
    if (c0 < c1) std::swap(c0, c1);
    uint32_t indexes = 0;
    if (c0 != c1) {
        const uint32_t e0 = From565(c0), e1 = From565(c1);
        const uint32_t palette[4] = {e0, e1, Mix(e0, e1, 85), Mix(e0, e1, 171)};
        for (int i = 0; i < 16; ++i) {
            uint32_t best = 0;
            for (uint32_t k = 1; k < 4; ++k)
                if (Distance(texels[i], palette[k]) < Distance(texels[i], palette[best])) best = k;
            indexes |= best << (2 * i);
        }
    }
    for (uint32_t v : {uint32_t{c0}, uint32_t{c1}}) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(indexes >> (8 * i)));
}

// Explicit alphas (DXT2/3): sixteen 4-bit values.
void EncodeExplicitAlpha(const uint32_t texels[16], std::vector<uint8_t>& out) {
    for (int i = 0; i < 16; i += 2) out.push_back(static_cast<uint8_t>((texels[i] >> 28) | ((texels[i + 1] >> 28) << 4)));
}

// Interpolated alphas (DXT4/5): the extremes and eight steps between.
void EncodeInterpolatedAlpha(const uint32_t texels[16], std::vector<uint8_t>& out) {
    uint32_t a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, texels[i] >> 24);
        a1 = std::min(a1, texels[i] >> 24);
    }
    uint64_t bits = 0;
    if (a0 > a1) {
        uint32_t palette[8] = {a0, a1};
        for (uint32_t k = 2; k < 8; ++k) palette[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = texels[i] >> 24;
            uint32_t best = 0;
            for (uint32_t k = 1; k < 8; ++k)
                if (std::abs(static_cast<int32_t>(a - palette[k])) < std::abs(static_cast<int32_t>(a - palette[best])))
                    best = k;
            bits |= uint64_t{best} << (3 * i);
        }
    }
    out.push_back(static_cast<uint8_t>(a0));
    out.push_back(static_cast<uint8_t>(a1));
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void EncodeBlocks(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint32_t format,
                  std::vector<uint8_t>& out) {
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint32_t texels[16];
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = std::min(bx + i % 4, width - 1), y = std::min(by + i / 4, height - 1);
                texels[i] = pixels[size_t{y} * width + x];
            }
            if (format == kMmpFormatDxt3) EncodeExplicitAlpha(texels, out);
            if (format == kMmpFormatDxt5) EncodeInterpolatedAlpha(texels, out);
            EncodeColours(texels, out);
        }
    }
}

// ---- Pictures ----

void AppendLevel(const SPicture& p, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                 std::vector<uint8_t>& out) {
    const size_t count = size_t{width} * height;
    if (IsMmpDxt(p.format)) {
        EncodeBlocks(pixels, width, height, p.format, out);
        return;
    }
    if (p.format == 0x8888 || p.format == kMmpFormatPnt3) {
        for (uint32_t v : pixels)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return;
    }
    const int32_t index = p.format == 0x5650 ? kConvert565 : p.format == 0x5550 ? kConvert555
                          : p.format == 0x5551 ? kConvert1555 : kConvert4444;
    std::vector<uint16_t> converted(count);
    CGraphicsProcessor().ConvertPixels(converted.data(), reinterpret_cast<const uint8_t*>(pixels.data()), index,
                                       static_cast<int32_t>(count));
    for (uint16_t v : converted) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

bool Draw(const SPicture& p, std::vector<uint8_t>& out, std::string& error) {
    out.assign(kMmpHeaderSize, 0);
    MakeMmpHeader(p.width, p.height, p.levels, p.format, 0, p.layout).Store(out.data());
    std::vector<uint32_t> pixels(size_t{p.width} * p.height);
    if (p.pattern == "minimap") {
        std::string text;
        mapwriter::MapSource source;
        if (!platform::ReadWholeFile(p.words[0], text)) {
            error = "cannot read \"" + p.words[0] + "\"";
            return false;
        }
        if (!mapwriter::ParseMapSource(text, source, error)) {
            error = p.words[0] + ": " + error;
            return false;
        }
        pixels = mapwriter::DrawMinimap(source, static_cast<int32_t>(p.width));
    } else if (p.pattern == "campinfo") {
        DrawCampInfo(p, pixels);
    } else if (p.pattern == "sheet") {
        std::string text;
        if (!platform::ReadWholeFile(p.words[0], text)) {
            error = "cannot read \"" + p.words[0] + "\"";
            return false;
        }
        if (!dmtex::DrawSheet(text, {p.words.begin() + 1, p.words.end()}, p.width, p.height, p.colours[0], pixels,
                              error)) {
            error = p.words[0] + ": " + error;
            return false;
        }
    } else if (p.pattern == "numbers") {
        if (!DrawNumbers(p, pixels, error)) return false;
    } else if (p.pattern == "labels" || p.pattern == "saveload") {
        // The first colour is the ground the words stand on.
        std::fill(pixels.begin(), pixels.end(), p.colours[0]);
        DrawWords(p, pixels, error);
        if (!error.empty()) return false;
    } else {
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) pixels[size_t{y} * p.width + x] = Colour(p, x, y);
    }
    uint32_t width = p.width, height = p.height;
    for (uint32_t level = 0; level < p.levels; ++level) {
        if (level > 0) {
            // Box filter of 2 x 2 texels per channel.
            std::vector<uint32_t> half(size_t{width / 2} * (height / 2));
            for (uint32_t y = 0; y < height / 2; ++y)
                for (uint32_t x = 0; x < width / 2; ++x) {
                    const uint32_t* r0 = pixels.data() + size_t{2 * y} * width + 2 * x;
                    const uint32_t* r1 = r0 + width;
                    half[size_t{y} * (width / 2) + x] = Mix(Mix(r0[0], r0[1], 128), Mix(r1[0], r1[1], 128), 128);
                }
            pixels = std::move(half);
            width /= 2;
            height /= 2;
        }
        AppendLevel(p, pixels, width, height, out);
    }
    return true;
}

bool ParseFormat(const std::string& word, SPicture& p) {
    const size_t slash = word.find('/');
    const std::string code = word.substr(0, slash);
    if (code == "DXT1" || code == "DXT3" || code == "DXT5") {
        p.format = 0x00545844u | static_cast<uint32_t>(code[3]) << 24;
        if (slash == std::string::npos) return false;
        p.layout = static_cast<uint32_t>(std::strtoul(word.c_str() + slash + 1, nullptr, 16));
        return MmpBitsPerPixel(p.layout) == 16;
    }
    if (code == "PNT3") {
        p.format = kMmpFormatPnt3;
        return true;
    }
    p.format = static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 16));
    return MmpBitsPerPixel(p.format) == 16 || p.format == 0x8888;
}

bool ParseLine(const std::string& line, const std::vector<SPicture>& earlier, SPicture& p, std::string& error) {
    std::istringstream in(line);
    std::string size, format, first, second;
    if (!(in >> p.name >> size >> p.levels >> format >> p.pattern)) {
        error = "expected NAME SIZE LEVELS FORMAT PATTERN COLOUR COLOUR";
        return false;
    }
    if (p.pattern == "tiles" || p.pattern == "ground") {
        if (!(in >> p.tile) || p.tile == 0) {
            error = "\"" + p.pattern + "\" takes a tile size and pictures";
            return false;
        }
        for (std::string name; in >> name;) {
            const auto found = std::find_if(earlier.begin(), earlier.end(), [&](const SPicture& e) { return e.name == name; });
            if (found == earlier.end()) {
                error = "no picture \"" + name + "\" above";
                return false;
            }
            p.tiles.push_back(*found);
        }
        first = second = "0";
    } else if (!(in >> first >> second)) {
        error = "expected NAME SIZE LEVELS FORMAT PATTERN COLOUR COLOUR";
        return false;
    }
    in >> p.number;
    // Words in double quotes.
    for (char c; in >> c;) {
        std::string word;
        if (c != '"' || !std::getline(in, word, '"')) {
            error = "words go in double quotes";
            return false;
        }
        p.words.push_back(word);
    }
    if ((p.pattern == "labels" || p.pattern == "saveload") && (p.words.empty() || p.number < 4 || p.number > 128)) {
        error = "\"" + p.pattern + "\" takes a pixel height (4 to 128) and words";
        return false;
    }
    const size_t x = size.find('x');
    p.width = static_cast<uint32_t>(std::strtoul(size.c_str(), nullptr, 10));
    p.height = x == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(size.c_str() + x + 1, nullptr, 10));
    if (p.width == 0 || p.height == 0 || p.width > 1024 || p.height > 1024) {
        error = "size \"" + size + "\" is not WIDTHxHEIGHT up to 1024";
        return false;
    }
    if (p.pattern == "minimap" && (p.words.size() != 1 || p.width != p.height)) {
        error = "\"minimap\" is square and takes its terrain source";
        return false;
    }
    if (p.pattern == "sheet" && p.words.empty()) {
        error = "\"sheet\" takes its shapes' source and any tags";
        return false;
    }
    if (p.pattern == "saveload" && (p.width != 256 || p.height != 256)) {
        error = "the dialog sheet is 256x256";
        return false;
    }
    if (p.pattern == "campinfo" && (p.width != 256 || p.height != 256)) {
        error = "the camp sheet is 256x256";
        return false;
    }
    if (!ParseFormat(format, p)) {
        error = "unknown format \"" + format + "\"";
        return false;
    }
    if (p.levels == 0 || p.levels > 11 || (p.width >> (p.levels - 1)) == 0 || (p.height >> (p.levels - 1)) == 0) {
        error = "more levels than the size allows";
        return false;
    }
    if (IsMmpDxt(p.format) && ((p.width >> (p.levels - 1)) < 4 || (p.height >> (p.levels - 1)) < 4)) {
        error = "compressed levels end at 4 x 4";
        return false;
    }
    if (p.tile && (p.width % p.tile || p.height % p.tile)) {
        error = "the size is not a whole number of tiles";
        return false;
    }
    const std::string patterns[] = {"checker", "bricks", "noise",  "stripes", "rings",   "blot",  "tiles",  "ground",
                                    "cursor",  "scrollbar", "blobs", "sparks", "smoke", "symbols", "bolts",
                                    "rainsnow", "numbers", "clouds", "labels", "saveload", "minimap", "isle",
                                    "sheet", "campinfo"};
    if (std::find(std::begin(patterns), std::end(patterns), p.pattern) == std::end(patterns)) {
        error = "unknown pattern \"" + p.pattern + "\"";
        return false;
    }
    p.colours[0] = static_cast<uint32_t>(std::strtoul(first.c_str(), nullptr, 16));
    p.colours[1] = static_cast<uint32_t>(std::strtoul(second.c_str(), nullptr, 16));
    return true;
}

int Build(const std::string& source, const std::string& archive) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) return Error("cannot read \"" + source + "\"");
    std::vector<reswriter::ArchiveEntry> entries;
    std::vector<SPicture> pictures;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        SPicture picture;
        std::string error;
        if (!ParseLine(line, pictures, picture, error))
            return Error(source + ": line " + std::to_string(number) + ": " + error);
        // A terrain or sheet source is named from this source's folder.
        if (picture.pattern == "minimap" || picture.pattern == "sheet")
            picture.words[0] = (std::filesystem::path(source).parent_path() / picture.words[0]).string();
        std::vector<uint8_t> image;
        if (!Draw(picture, image, error)) return Error(source + ": line " + std::to_string(number) + ": " + error);
        entries.push_back({picture.name + ".mmp", std::move(image)});
        pictures.push_back(std::move(picture));
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string error;
    if (!reswriter::WriteArchive(archive, entries, &error)) return Error(archive + ": " + error);
    return 0;
}

// The source names the seed of the table ("seed N", '#' comments).
int BuildLightning(const std::string& source, const std::string& archive) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) return Error("cannot read \"" + source + "\"");
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key, value, extra;
        if (!(words >> key)) continue;
        char* end = nullptr;
        if (key != "seed" || !(words >> value) || (words >> extra))
            return Error(source + ": line " + std::to_string(number) + ": expected \"seed N\"");
        const unsigned long seed = std::strtoul(value.c_str(), &end, 0);
        if (*end != '\0' || seed > 0xFFFFFFFFul)
            return Error(source + ": line " + std::to_string(number) + ": bad seed \"" + value + "\"");
        const std::vector<reswriter::ArchiveEntry> entries = {
            {"lightning.dat", EncodeLightningTable(GenerateLightningTable(static_cast<uint32_t>(seed)))}};
        std::string error;
        if (!reswriter::WriteArchive(archive, entries, &error)) return Error(archive + ": " + error);
        return 0;
    }
    return Error(source + ": no seed");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string verb = argv[1];
    if (verb == "build") return Build(argv[2], argv[3]);
    if (verb == "lightning") return BuildLightning(argv[2], argv[3]);
    return Usage();
}
