#pragma once
// The readable source form of the demo scenes, from which `dmfig scene`
// writes an exported scene (".amf") or a 3DS scene (".3ds"). One scene per
// file:
//
//   # a comment; blank lines are ignored
//   scene NAME FRAMES       the scene's name and frame count (first line)
//   material NAME TEXTURE R G B
//                           a material: its name (base.tt.mm, the texture and
//                           material type codes the importer reads), its
//                           texture file name and its diffuse colour (0..1)
//   object NAME PARENT      an object; PARENT "-" for the top-level one, else
//                           an earlier object. The lines below belong to it:
//   box MATERIAL X0 Y0 Z0 X1 Y1 Z1
//                           a box of the object's mesh in scene space, its
//                           faces in the material's group
//   at X Y Z                the object's position at every frame (default 0)
//   turn AX AY AZ FROM TO   the object turns about the axis evenly from FROM
//                           to TO degrees over the frames (default: no turn)
//
// Every object gets one position key and one rotation key per frame, a zero
// pivot and no morph keys; an object without boxes is a geometry-free
// object. In the ".amf" form rotation keys hold the whole turn at their
// frame; in the 3DS form each key holds the turn since the key before it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modelwriter {

enum class SceneForm { kAmf, k3ds };

// The scene written in the form; false with "line N: reason" in `error` at
// the first fault.
bool BuildScene(std::string_view source, SceneForm form, std::vector<uint8_t>& out, std::string& error);

} // namespace modelwriter
