/*
 * Draws a picture from a small text language of one statement per line into a vector of 32-bit
 * pixels whose top byte is alpha. DrawSheet first reads every line, drops those whose tag
 * conditions fail, and keeps the rest with their line numbers. It then runs the kept list through
 * Statement once for each frame. Statement parses the arguments and hands a box, a shape test and
 * a colour function to SCanvas::Paint, or words to DrawWord. The canvas carries scale, frame
 * offset, clip and named colours from one statement to the next, so the order of lines matters.
 * The first error stops the drawing and is reported with its line number.
 */
#include "sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "platform/font.h"

namespace dmtex {

// Moves each of the four bytes of a toward b by t/256, alpha included. t runs from 0 to 256, not
// 255, so 0 gives exactly a and 256 exactly b. The division truncates toward a: from 0 to 255 at t
// = 128 gives 127, and from 255 to 0 gives 128.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Signed values are needed here because cb - ca is negative whenever the channel gets
        // darker.
        const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF), cb = static_cast<int32_t>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(ca + (cb - ca) * static_cast<int32_t>(t) / 256) << shift;
    }
    return out;
}

namespace {

// The colour over the pixel at `cover` (0 .. 1) times the colour's own alpha.
void Blend(uint32_t& pixel, uint32_t colour, double cover) {
    // The opacity is coverage times alpha: 8 of 16 samples with alpha 255 give 0.5.
    const double a = std::clamp(cover, 0.0, 1.0) * static_cast<double>(colour >> 24) / 255.0;
    if (a <= 0.0) return;
    // Scaled to 256 so that full opacity reaches the end of Mix's range and replaces the old
    // colour exactly.
    const auto t = static_cast<uint32_t>(std::lround(a * 256.0));
    // The top byte is masked off both sides because alpha follows its own rule below: it builds up
    // and never falls, while the colour bytes are interpolated.
    const uint32_t rgb = Mix(pixel & 0xFFFFFFu, colour & 0xFFFFFFu, t) & 0xFFFFFFu;
    const double below = static_cast<double>(pixel >> 24) / 255.0;
    // Coverage adds to what is already there: half over half gives 0.5 + 0.5 * 0.5 = 0.75, and an
    // opaque pixel stays opaque.
    const auto alpha = static_cast<uint32_t>(std::lround((below + (1.0 - below) * a) * 255.0));
    pixel = rgb | std::min(alpha, 255u) << 24;
}

const double kPi = 3.14159265358979323846;

// The drawing state that statements share. It refers to the caller's pixels, stored row by row,
// and they must already hold width * height entries because Paint indexes them directly.
struct SCanvas {
    std::vector<uint32_t>& pixels;
    uint32_t width, height;
    // The colours named by "colour" statements.
    std::map<std::string, uint32_t> names;
    // Sheet units to texels: texel = sheet x scale + offset (the offset
    // steps from frame to frame of a strip).
    double scale = 1.0, offsetX = 0.0;
    // The frame being drawn, clipped in texels.
    double clipLeft = 0.0, clipRight = 0.0;

    // Paints the texels of the box whose samples fall inside the shape, each
    // in the colour the shape gives at the texel's centre (the box, shape
    // and colour in sheet units).
    void Paint(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
               const std::function<uint32_t(double, double)>& colour) {
        // These undo the scale and offset, so the shape and colour functions work purely in sheet
        // units and need not know which frame is drawn. There is no vertical offset, since frames
        // lie side by side.
        const auto sheetX = [&](double tx) { return (tx - offsetX) / scale; };
        const auto sheetY = [&](double ty) { return ty / scale; };
        // The corners may come in either order. The box is rounded outward to whole texels and
        // then cut to the frame horizontally and to the picture vertically, which keeps the index
        // below in range.
        const double l = std::min(x0, x1) * scale + offsetX, r = std::max(x0, x1) * scale + offsetX;
        const int32_t left = std::max(static_cast<int32_t>(clipLeft), static_cast<int32_t>(std::floor(l)));
        const int32_t top = std::max(0, static_cast<int32_t>(std::floor(std::min(y0, y1) * scale)));
        const int32_t right = std::min(static_cast<int32_t>(clipRight), static_cast<int32_t>(std::ceil(r)));
        const int32_t bottom =
            std::min(static_cast<int32_t>(height), static_cast<int32_t>(std::ceil(std::max(y0, y1) * scale)));
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                int32_t hits = 0;
                // A 4 by 4 grid of samples at 0.125, 0.375, 0.625 and 0.875 of the texel each way
                // gives 17 coverage levels and so smooth edges.
                for (int32_t s = 0; s < 16; ++s)
                    if (inside(sheetX(x + (s % 4 + 0.5) / 4.0), sheetY(y + (s / 4 + 0.5) / 4.0))) ++hits;
                if (hits)
                    Blend(pixels[size_t(y) * width + size_t(x)], colour(sheetX(x + 0.5), sheetY(y + 0.5)), hits / 16.0);
            }
    }
};

// The nearest point is found by projecting onto the segment and clamping to its ends, so strokes
// built on this get round caps. From (0,0) to (10,0), the point (12,0) projects to 1.2, is clamped
// to 1 and lies 2 away. A segment of no length counts as a point.
double SegmentDistance(double ax, double ay, double bx, double by, double px, double py) {
    const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
    const double t = length > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The cross product of the edge and the vector to the point. Its sign tells on which side of the
// edge the point lies, and zero means on the line through it.
double Side(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Reads a colour already named on this canvas, or up to eight hexadecimal digits. The value is
// taken as it stands, so a six-digit word such as ff8000 has a top byte of 0, which Blend treats
// as fully transparent.
bool ReadColour(const SCanvas& canvas, std::istringstream& in, uint32_t& colour) {
    std::string word;
    if (!(in >> word) || word.empty()) return false;
    // Names are looked up first. This cannot hide a number, because the colour statement refuses
    // names made only of hexadecimal digits.
    const auto named = canvas.names.find(word);
    if (named != canvas.names.end()) {
        colour = named->second;
        return true;
    }
    if (word.size() > 8) return false;
    char* end = nullptr;
    colour = static_cast<uint32_t>(std::strtoul(word.c_str(), &end, 16));
    return *end == '\0';
}

// Fills the first count entries and stops at the first word that is missing, not a number, or
// beyond a million either way. The caller's array must have room for count values.
bool ReadNumbers(std::istringstream& in, double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> values[i]) || !std::isfinite(values[i]) || std::fabs(values[i]) > 1e6) return false;
    return true;
}

// Parses and carries out one statement from the words after its verb. Failures use the comma
// operator to set error and return false in one expression. The lambdas capture v and c by
// reference, which works because Paint calls them before it returns and keeps none of them.
bool Statement(SCanvas& canvas, const std::string& verb, std::istringstream& in, std::string& error) {
    double v[8] = {};
    uint32_t c[2] = {};
    // With no shape test, whole texels of the outward-rounded box are filled: at scale 1 a fill
    // from 0.5 to 1.5 covers texels 0 and 1 completely.
    const auto none = [](double, double) { return true; };
    if (verb == "scale") {
        if (!ReadNumbers(in, v, 1) || v[0] <= 0.0) return error = "scale FACTOR (above 0)", false;
        canvas.scale = v[0];
    } else if (verb == "colour") {
        std::string name;
        if (!(in >> name) || !ReadColour(canvas, in, c[0]) || name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
            return error = "colour NAME COLOUR (a name that is not a hexadecimal number)", false;
        // The value is stored, not the word, so a name made from another name does not follow
        // later changes to it. Naming again replaces the old colour.
        canvas.names[name] = c[0];
    } else if (verb == "fill") {
        if (!ReadNumbers(in, v, 4) || !ReadColour(canvas, in, c[0])) return error = "fill X0 Y0 X1 Y1 COLOUR", false;
        canvas.Paint(v[0], v[1], v[2], v[3], none, [&](double, double) { return c[0]; });
    } else if (verb == "gradient") {
        if (!ReadNumbers(in, v, 4) || !ReadColour(canvas, in, c[0]) || !ReadColour(canvas, in, c[1]))
            return error = "gradient X0 Y0 X1 Y1 FROM TO [across]", false;
        // The optional word stays empty when the line ends here, and the failed read then also
        // makes the check for leftover words at the end pass.
        std::string across;
        in >> across;
        if (!across.empty() && across != "across") return error = "gradient ends with \"across\" or nothing", false;
        const bool sideways = !across.empty();
        canvas.Paint(v[0], v[1], v[2], v[3], none, [&](double x, double y) {
            // A span keeps its sign, so FROM belongs to the first corner given even when the
            // corners are reversed: from y 10 to y 0, the point 7.5 gives -2.5 / -10 = 0.25, which
            // is t = 64. An empty span yields FROM.
            const double span = sideways ? v[2] - v[0] : v[3] - v[1];
            const double t = span != 0.0 ? std::clamp(((sideways ? x - v[0] : y - v[1])) / span, 0.0, 1.0) : 0.0;
            return Mix(c[0], c[1], static_cast<uint32_t>(t * 256.0));
        });
    } else if (verb == "bevel") {
        if (!ReadNumbers(in, v, 5) || !ReadColour(canvas, in, c[0]) || !ReadColour(canvas, in, c[1]))
            return error = "bevel X0 Y0 X1 Y1 WIDTH LIGHT DARK", false;
        const double w = v[4];
        // Above and left of the diagonal of each corner is the lit side.
        canvas.Paint(v[0], v[1], v[2], v[3],
                     [&](double x, double y) {
                         return x - v[0] < w || y - v[1] < w || v[2] - x < w || v[3] - y < w;
                     },
                     [&](double x, double y) {
                         // The nearer pair of edges decides the colour. In a box from 0,0 to 10,10
                         // the point (9, 0.5) is 0.5 from the top and 1 from the right, so it is
                         // light; (9.5, 1) is dark. A tie goes to dark.
                         const double fromTopLeft = std::min(x - v[0], y - v[1]);
                         const double fromBottomRight = std::min(v[2] - x, v[3] - y);
                         return fromTopLeft < fromBottomRight ? c[0] : c[1];
                     });
    } else if (verb == "ellipse") {
        if (!ReadNumbers(in, v, 4) || !ReadColour(canvas, in, c[0]) || v[2] <= 0 || v[3] <= 0)
            return error = "ellipse CX CY RX RY COLOUR", false;
        canvas.Paint(v[0] - v[2], v[1] - v[3], v[0] + v[2], v[1] + v[3],
                     [&](double x, double y) {
                         const double dx = (x - v[0]) / v[2], dy = (y - v[1]) / v[3];
                         return dx * dx + dy * dy <= 1.0;
                     },
                     [&](double, double) { return c[0]; });
    } else if (verb == "shade") {
        if (!ReadNumbers(in, v, 4) || !ReadColour(canvas, in, c[0]) || !ReadColour(canvas, in, c[1]) || v[2] <= 0 || v[3] <= 0)
            return error = "shade CX CY RX RY FROM TO", false;
        canvas.Paint(v[0] - v[2], v[1] - v[3], v[0] + v[2], v[1] + v[3],
                     [&](double x, double y) {
                         const double dx = (x - v[0]) / v[2], dy = (y - v[1]) / v[3];
                         return dx * dx + dy * dy <= 1.0;
                     },
                     [&](double, double y) {
                         // Runs from 0 at the top of the ellipse to 1 at the bottom: with CY 10
                         // and RY 4, y = 8 gives 2 / 8 = 0.25. The clamp covers texels at the rim
                         // whose centre lies outside.
                         const double t = std::clamp((y - v[1] + v[3]) / (2.0 * v[3]), 0.0, 1.0);
                         return Mix(c[0], c[1], static_cast<uint32_t>(t * 256.0));
                     });
    } else if (verb == "ring") {
        if (!ReadNumbers(in, v, 5) || !ReadColour(canvas, in, c[0]) || v[2] <= 0 || v[3] <= 0 || v[4] <= 0)
            return error = "ring CX CY RX RY WIDTH COLOUR", false;
        canvas.Paint(v[0] - v[2], v[1] - v[3], v[0] + v[2], v[1] + v[3],
                     [&](double x, double y) {
                         const double dx = (x - v[0]) / v[2], dy = (y - v[1]) / v[3];
                         // The hole is a second ellipse with both radii reduced by the width, so
                         // the ring grows inward from RX and RY. When the width uses up a radius,
                         // the huge value puts every point outside the hole and the ellipse is
                         // filled solid. With radii 10 and width 2, x = 9 is painted and x = 7 is
                         // not.
                         const double ix = v[2] > v[4] ? (x - v[0]) / (v[2] - v[4]) : 1e9;
                         const double iy = v[3] > v[4] ? (y - v[1]) / (v[3] - v[4]) : 1e9;
                         return dx * dx + dy * dy <= 1.0 && ix * ix + iy * iy > 1.0;
                     },
                     [&](double, double) { return c[0]; });
    } else if (verb == "arc") {
        if (!ReadNumbers(in, v, 7) || !ReadColour(canvas, in, c[0]) || v[2] <= 0 || v[3] <= 0 || v[6] <= 0)
            return error = "arc CX CY RX RY FROM TO WIDTH COLOUR", false;
        // Angles are in degrees, with 0 toward positive x and growing toward positive y. TO may be
        // less than FROM. The width is centred on the ellipse, which is why the box below is
        // widened by half of it.
        const double from = v[4] * kPi / 180.0, to = v[5] * kPi / 180.0, half = v[6] / 2.0;
        // The stroke is a chain of short segments along the ellipse.
        const int steps = 48;
        std::vector<double> points;
        for (int i = 0; i <= steps; ++i) {
            const double a = from + (to - from) * i / steps;
            points.push_back(v[0] + v[2] * std::cos(a));
            points.push_back(v[1] + v[3] * std::sin(a));
        }
        canvas.Paint(v[0] - v[2] - half, v[1] - v[3] - half, v[0] + v[2] + half, v[1] + v[3] + half,
                     [&](double x, double y) {
                         // Points are stored as x, y pairs, 49 of them in 98 numbers, so i stops
                         // at 94 and the last of the 48 segments is included.
                         for (size_t i = 0; i + 3 < points.size(); i += 2)
                             if (SegmentDistance(points[i], points[i + 1], points[i + 2], points[i + 3], x, y) <= half)
                                 return true;
                         return false;
                     },
                     [&](double, double) { return c[0]; });
    } else if (verb == "glow") {
        if (!ReadNumbers(in, v, 3) || !ReadColour(canvas, in, c[0]) || v[2] <= 0) return error = "glow CX CY R COLOUR", false;
        canvas.Paint(v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2],
                     [&](double x, double y) { return std::hypot(x - v[0], y - v[1]) <= v[2]; },
                     [&](double x, double y) {
                         // Alpha falls in a straight line from the centre to the rim: an alpha of
                         // 255 is 127 at half the radius. A texel at the rim may have its centre
                         // outside the circle, where t is negative and is clamped to 0.
                         const double t = 1.0 - std::hypot(x - v[0], y - v[1]) / v[2];
                         const auto alpha = static_cast<uint32_t>(std::clamp(t, 0.0, 1.0) * double(c[0] >> 24));
                         return (c[0] & 0xFFFFFFu) | alpha << 24;
                     });
    } else if (verb == "triangle") {
        if (!ReadNumbers(in, v, 6) || !ReadColour(canvas, in, c[0])) return error = "triangle X0 Y0 X1 Y1 X2 Y2 COLOUR", false;
        canvas.Paint(std::min({v[0], v[2], v[4]}), std::min({v[1], v[3], v[5]}), std::max({v[0], v[2], v[4]}),
                     std::max({v[1], v[3], v[5]}),
                     [&](double x, double y) {
                         const double d0 = Side(v[0], v[1], v[2], v[3], x, y), d1 = Side(v[2], v[3], v[4], v[5], x, y),
                                      d2 = Side(v[4], v[5], v[0], v[1], x, y);
                         // Accepting all signs alike, positive or negative, lets the corners be
                         // given in either turning direction. Points on an edge count as inside.
                         return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
                     },
                     [&](double, double) { return c[0]; });
    } else if (verb == "line") {
        if (!ReadNumbers(in, v, 5) || !ReadColour(canvas, in, c[0]) || v[4] <= 0)
            return error = "line X0 Y0 X1 Y1 WIDTH COLOUR", false;
        const double half = v[4] / 2.0;
        canvas.Paint(std::min(v[0], v[2]) - half, std::min(v[1], v[3]) - half, std::max(v[0], v[2]) + half,
                     std::max(v[1], v[3]) + half,
                     [&](double x, double y) { return SegmentDistance(v[0], v[1], v[2], v[3], x, y) <= half; },
                     [&](double, double) { return c[0]; });
    } else if (verb == "text") {
        std::string words;
        // Reading a single character skips the blanks before the opening quote, and getline then
        // keeps the spaces between the words up to the closing one.
        char quote = 0;
        if (!ReadNumbers(in, v, 3) || !ReadColour(canvas, in, c[0]) || !(in >> quote) || quote != '"' ||
            !std::getline(in, words, '"') || v[2] < 4 || v[2] > 128)
            return error = "text CX CY HEIGHT COLOUR \"WORDS\" (HEIGHT 4 to 128)", false;
        platform::Font font;
        // HEIGHT is checked in sheet units, but the font is made in texels, so a small scale could
        // shrink it further; it is held at 4 or more.
        const auto pixelsHigh = static_cast<int32_t>(std::lround(std::max(v[2] * canvas.scale, 4.0)));
        if (!font.Create({"Times New Roman", -pixelsHigh, platform::FW_BOLD, false}, &error)) return false;
        DrawWord(canvas.pixels, canvas.width, canvas.height, font, words,
                 static_cast<int32_t>(v[0] * canvas.scale + canvas.offsetX), static_cast<int32_t>(v[1] * canvas.scale),
                 c[0]);
    } else {
        return error = "unknown statement \"" + verb + "\"", false;
    }
    // This check comes after the drawing, so a line with leftover words has already painted when
    // it fails.
    std::string rest;
    if (in >> rest) return error = "more than " + verb + " takes: \"" + rest + "\"", false;
    return true;
}

} // namespace

// Draws the word centred on cx, cy by its measured extent, with all glyphs on one baseline. Each
// pixel is mixed toward the full colour, alpha byte included, so coverage alone sets the strength.
// Clipping is against the whole picture.
void DrawWord(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, const platform::Font& font,
              const std::string& word, int32_t cx, int32_t cy, uint32_t colour) {
    const platform::TextSize size = font.GetTextExtent(word);
    int32_t pen = cx - size.cx / 2;
    const int32_t baseline = cy - size.cy / 2 + font.GetMetrics().ascent;
    for (const char c : word) {
        // The cast keeps characters above 127 from becoming negative glyph numbers where char is
        // signed.
        const platform::Glyph& glyph = font.GetGlyph(static_cast<uint8_t>(c));
        for (int32_t row = 0; row < glyph.rows; ++row)
            for (int32_t column = 0; column < glyph.width; ++column) {
                const int32_t x = pen + glyph.left + column, y = baseline - glyph.top + row;
                const uint8_t coverage = glyph.coverage[size_t(row) * size_t(glyph.width) + size_t(column)];
                if (x < 0 || y < 0 || x >= static_cast<int32_t>(width) || y >= static_cast<int32_t>(height) ||
                    coverage == 0)
                    continue;
                uint32_t& pixel = pixels[size_t(y) * width + size_t(x)];
                // Stretches coverage from 0..255 to Mix's 0..256: 255 becomes 256 and gives the
                // exact colour, while 127 stays 127.
                pixel = Mix(pixel, colour, coverage + (coverage >> 7));
            }
        // The pen moves on even when the glyph was clipped, so the rest of the word keeps its
        // place.
        pen += glyph.advance;
    }
}

bool DrawSheet(const std::string& text, const std::vector<std::string>& tags, uint32_t width, uint32_t height,
               uint32_t ground, std::vector<uint32_t>& pixels, std::string& error) {
    // Done before any parsing, so the vector has its full size even when the call fails, though it
    // may then be only partly drawn.
    pixels.assign(size_t{width} * height, ground);
    // The statements this picture draws, after its tags' conditions; a strip
    // draws them once a frame.
    struct SLine {
        int number;
        int32_t frame;  // -1: every frame
        std::string verb, rest;
    };
    std::vector<SLine> kept;
    bool upright = false, strip = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The cut comes before any parsing, so a # ends the line even inside the quoted words of a
        // text statement.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string verb;
        if (!(in >> verb)) continue;
        bool drawn = true;
        int32_t frame = -1;
        // Prefixes can be stacked, as in "?a !b @2 fill ...", and every tag condition must hold.
        // With several frame prefixes the last one counts. Reading goes on after a failed
        // condition, so a malformed prefix is still reported.
        while (!verb.empty() && (verb[0] == '?' || verb[0] == '!' || verb[0] == '@')) {
            if (verb[0] == '@') {
                char* end = nullptr;
                const long k = std::strtol(verb.c_str() + 1, &end, 10);
                if (verb.size() < 2 || *end != '\0' || k < 0 || k > 255) {
                    error = "line " + std::to_string(number) + ": \"" + verb + "\" is not a frame";
                    return false;
                }
                frame = static_cast<int32_t>(k);
            } else {
                const bool given = std::find(tags.begin(), tags.end(), verb.substr(1)) != tags.end();
                // ? wants the tag present and ! wants it absent: ?a without a, or !a with a, drops
                // the line.
                if (given != (verb[0] == '?')) drawn = false;
            }
            if (!(in >> verb)) {
                error = "line " + std::to_string(number) + ": a condition without a statement";
                return false;
            }
        }
        if (!drawn) continue;
        // These apply to the whole picture wherever they stand, so they are recorded here and not
        // kept as statements. Tag conditions still govern them, but a frame prefix has no effect.
        if (verb == "upright" || verb == "strip") {
            (verb == "upright" ? upright : strip) = true;
            continue;
        }
        std::string rest;
        std::getline(in, rest);
        kept.push_back({number, frame, verb, rest});
    }
    // The test for a zero height must come first, as it guards the remainder. It waits until all
    // lines are read because strip may be on any of them.
    if (strip && (height == 0 || width % height != 0)) {
        error = "a strip is a row of square frames";
        return false;
    }
    // A 64 by 16 strip has 4 frames, starting at texels 0, 16, 32 and 48.
    const int32_t frames = strip ? static_cast<int32_t>(width / height) : 1;
    SCanvas canvas{pixels, width, height};
    for (int32_t f = 0; f < frames; ++f) {
        // Scale starts afresh in each frame, but the canvas itself outlives the loop, so colours
        // named in one frame remain known in the next.
        canvas.scale = 1.0;
        canvas.offsetX = strip ? double(f) * height : 0.0;
        canvas.clipLeft = canvas.offsetX;
        canvas.clipRight = strip ? canvas.offsetX + height : double(width);
        for (const SLine& l : kept) {
            if (l.frame >= 0 && l.frame != f) continue;
            // A new stream is needed each time because Statement consumes it, and the same line
            // may run again in the next frame.
            std::istringstream in(l.rest);
            if (!Statement(canvas, l.verb, in, error)) {
                error = "line " + std::to_string(l.number) + ": " + error;
                return false;
            }
        }
    }
    // Unless the sheet says upright, the rows are stored in reverse, the first one last. This runs
    // once after all drawing, so statements can count y from the top in both cases. With 4 rows, 0
    // swaps with 3 and 1 with 2; an odd middle row stays put.
    if (!upright)
        for (uint32_t y = 0; y < height / 2; ++y)
            std::swap_ranges(pixels.begin() + std::ptrdiff_t(y * width), pixels.begin() + std::ptrdiff_t((y + 1) * width),
                             pixels.begin() + std::ptrdiff_t((height - 1 - y) * width));
    return true;
}

} // namespace dmtex
