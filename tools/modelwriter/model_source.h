#pragma once
// The readable source form of the demo models, from which `dmfig build`
// writes the figure archive. One model per file:
//
//   # a comment; blank lines are ignored
//   model hero              the model's name (first line that is not a comment)
//   variants 8              1 (one build) or 8 (eight builds); default 1
//   spread 0.2              with 8 variants, variant k scales x by
//                           1 + spread * (k & 1), y by 1 + spread * bit 1 and
//                           z by 1 + spread * bit 2 (figures and bones alike)
//   loose                   write loose entries instead of the model archives
//   node NAME PARENT X Y Z  a skeleton node and its offset from its parent;
//                           PARENT "-" for the root
//   part NODE box X0 Y0 Z0 X1 Y1 Z1
//   part NODE cylinder X Y Z RADIUS HEIGHT SEGMENTS
//   part NODE cone X Y Z RADIUS HEIGHT SEGMENTS
//   part NODE plate X0 Z0 X1 Z1 Y U0 V0 U1 V1
//                           a flat quad facing -y at depth Y showing the
//                           texture rectangle (U0, V0)-(U1, V1), V0 at the top
//   part NODE deck X0 Y0 X1 Y1 Z U0 V0 U1 V1
//                           a flat quad facing +z at height Z showing the
//                           texture rectangle (U0, V0)-(U1, V1), V0 at its
//                           +y edge (a map laid on the ground)
//   part NODE mask X0 Y0 X1 Y1 Z DEPTH COLUMNS ROWS U0 V0 U1 V1
//                           a deck of COLUMNS x ROWS quads (1 to 32 each)
//                           raised towards +z into a half ellipsoid DEPTH
//                           high at its centre, smoothly lit (a face)
//   part NODE facet Z U V X0 Y0 X1 Y1 X2 Y2 ...
//                           a flat convex polygon at height Z facing +z, its
//                           corners (3 to 16) in order round it, all at the
//                           texture point (U, V): a shape of one colour (the
//                           interface's arrows)
//   part NODE dome X Y Z RADIUS RINGS SEGMENTS
//                           shapes of the figure hung on the node, in the
//                           node's frame (base centre for cylinder, cone and
//                           dome, standing along +z); a dome is a hemisphere
//                           seen from inside, its normals smooth and pointing
//                           at its centre
//   texture NODE KIND       the texture kind of the node's figure, which
//                           chooses the object's skin it wears (default 0;
//                           1 the first skin, 2 the second)
//   animation NAME FRAMES   starts an animation of FRAMES frames; the keys
//                           below belong to it:
//   swing NODE AX AY AZ DEGREES PHASE
//                           the node turns about the axis by
//                           DEGREES * sin(2 pi (frame / FRAMES + PHASE))
//   turn NODE AX AY AZ FROM TO
//                           the node turns evenly from FROM to TO degrees
//   bob NODE X Y Z HEIGHT PHASE
//                           position keys (the root's): (X, Y, Z) raised by
//                           HEIGHT * |sin(2 pi (frame / FRAMES + PHASE))|
//   fall NODE AX AY AZ DEGREES PX PY PZ
//                           the root's fall: the node turns about the axis
//                           through the point (PX, PY, PZ) of its own frame,
//                           by DEGREES * (frame / FRAMES)^2 (faster and
//                           faster, as a body falls), rotation and position
//                           keys both; the last key is the fallen pose
//   include NAME            the lines of the file NAME beside the source, as
//                           if they stood here (animations that several
//                           models share); an included file includes nothing
//
// Each animation has FRAMES + 1 keys; for swings and bobs the last equals the
// first, so a looping animation runs without a jump. A node's first swing,
// turn or fall in an animation is its rotation; a fall's position keys take
// the place of a bob.
//
// What is written for model M: "M.mod" (one figure per node with parts, named
// by the node, and the skeleton links under "M"), "M.bon" (a bone record per
// node: eight corners with 8 variants, six points with 1) and "M.anm" (per
// animation a nested archive of track images by node). Loose: "M" + node +
// ".fig" (the figure's folder is the model name), "M" + node + ".bon",
// "M.lnk" and "M" + node + animation + ".ast".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reswriter/res_writer.h"

namespace modelwriter {

// Reads the text of a file that a source includes, by the name the source
// gives; false when there is no such file.
using IncludeReader = std::function<bool(const std::string& name, std::string& text)>;

// The reader of files beside a source in `folder`: plain file names only, so
// that a source reaches nothing outside its folder.
IncludeReader IncludeFromFolder(const std::filesystem::path& folder);

// Adds the entries of one model source to `entries`. False with "line N:
// reason" in `error` at the first fault (a fault in an included file: "line
// N: NAME: line M: reason"). Without a reader an include is a fault.
bool BuildModelEntries(std::string_view source, std::vector<reswriter::ArchiveEntry>& entries, std::string& error,
                       const IncludeReader& include = {});

} // namespace modelwriter
