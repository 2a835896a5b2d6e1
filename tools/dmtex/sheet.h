#pragma once
// Sheets: pictures drawn from a readable list of shapes, for the interface's
// atlases (where each piece lies where the screens take it) and the heroes'
// faces. A sheet source holds one statement a line ('#' starts a comment);
// numbers are texels (fractions allowed), colours AARRGGBB in hexadecimal,
// whose alpha says how strongly the shape covers what lies below it:
//
//   upright                            keep the first row at the top (the
//                                      default turns the picture upside down,
//                                      as the screens count texel y up from
//                                      the last row; pictures the screens copy
//                                      into their own sheets stay upright)
//   strip                              the picture is a row of square frames
//                                      (a cursor's animation): every statement
//                                      is drawn in each frame, in the frame's
//                                      own coordinates and clipped to it
//   scale FACTOR                       multiplies the coordinates and sizes of
//                                      the statements below (one source for a
//                                      large and a small picture)
//   colour NAME COLOUR                 names a colour for the statements below
//                                      (a name that is not a hexadecimal number)
//   fill X0 Y0 X1 Y1 COLOUR            a rectangle
//   gradient X0 Y0 X1 Y1 FROM TO [across]
//                                      a rectangle shaded top to bottom (left
//                                      to right with "across")
//   bevel X0 Y0 X1 Y1 WIDTH LIGHT DARK a rim WIDTH wide inside the rectangle,
//                                      LIGHT above and left, DARK below and right
//   ellipse CX CY RX RY COLOUR         a filled ellipse
//   shade CX CY RX RY FROM TO          a filled ellipse shaded top to bottom
//   ring CX CY RX RY WIDTH COLOUR      an elliptic ring, WIDTH inside the ellipse
//   arc CX CY RX RY FROM TO WIDTH COLOUR
//                                      a stroke along the ellipse from angle
//                                      FROM to TO degrees (0 right, 90 down)
//   glow CX CY R COLOUR                COLOUR at the centre fading out at R
//   triangle X0 Y0 X1 Y1 X2 Y2 COLOUR  a filled triangle
//   line X0 Y0 X1 Y1 WIDTH COLOUR      a stroke with round ends
//   text CX CY HEIGHT COLOUR "WORDS"   words in the interface's serif face,
//                                      HEIGHT pixels high, centred on CX, CY
//
// A statement after "?TAG" is drawn only when the picture's line gives TAG,
// one after "!TAG" only when it does not, one after "@K" only in frame K of a
// strip; tags let one source draw several pictures (a face and its variants). Shapes are smoothed at their edges
// (4 x 4 samples a texel) and drawn in order, later ones over earlier ones.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Font;
}

namespace dmtex {

// a + (b - a) x t for each channel, t in 0 .. 256.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t t);

// Draws a word centred on (cx, cy), the text's cell centred vertically, in
// `colour` at each glyph texel's coverage.
void DrawWord(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, const platform::Font& font,
              const std::string& word, int32_t cx, int32_t cy, uint32_t colour);

// Draws the sheet source `text` into pixels (width x height, cleared to
// `ground` first) with the given tags; false with "line N: reason" in error.
bool DrawSheet(const std::string& text, const std::vector<std::string>& tags, uint32_t width, uint32_t height,
               uint32_t ground, std::vector<uint32_t>& pixels, std::string& error);

} // namespace dmtex
