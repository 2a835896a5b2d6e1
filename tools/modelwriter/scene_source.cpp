/*
 * Parses the scene text into a small in-memory scene and writes it in one of two binary forms.
 * BuildScene hands the source lines to ParseLine, which fills the Scene and attaches box, position
 * and turn lines to the object added last. WriteAmf and Write3ds then read the finished Scene.
 * Both take their geometry from ToAmf and their angles from TurnAt, so a change to either shows in
 * both forms.
 */
#include "modelwriter/scene_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "modelwriter/model_writer.h"
#include "modelwriter/source_lines.h"
#include "modelwriter/scene_writer.h"

namespace modelwriter {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Box {
    std::string material;
    CVector lo, hi;
};

// The defaults stand for an object whose source gives no "turn" line: an angle of 0 about z at
// every frame.
struct Object {
    std::string name;
    std::string parent;
    std::vector<Box> boxes;
    CVector at;
    CVector axis{0.0f, 0.0f, 1.0f};
    float from = 0.0f;
    float to = 0.0f;
};

// The name also serves as the sign that the scene line has been read: ParseLine refuses other
// keywords while it is empty.
struct Scene {
    std::string name;
    int frames = 0;
    std::vector<AmfMaterial> materials;
    std::vector<Object> objects;
};

// The turn of an object at frame f, in radians.
float TurnAt(const Scene& s, const Object& o, int f) {
    // Divides by frames - 1 so that the last frame reaches `to` exactly: from 0 to 90 over 5
    // frames, frame 2 gives t = 0.5 and 45 degrees. With one frame or none t stays 0, which avoids
    // a division by zero.
    const double t = s.frames > 1 ? double(f) / double(s.frames - 1) : 0.0;
    return static_cast<float>((o.from + (o.to - o.from) * t) * kPi / 180.0);
}

// Box corners and its faces: two triangles per side, counter-clockwise seen
// from outside, with texture vertices 0..3 at the corners of the side.
const int kSides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// Numbers the corners round the box, not in plain binary order: 0 to 3 run (lo, lo), (hi, lo),
// (hi, hi), (lo, hi) in x and y at the lower z, and 4 to 7 repeat this at the upper z. kSides
// relies on this numbering, and its outward winding on lo lying below hi on every axis.
CVector Corner(const Box& b, int k) {
    return {(k & 1) != ((k >> 1) & 1) ? b.hi.x : b.lo.x, (k & 2) ? b.hi.y : b.lo.y, (k & 4) ? b.hi.z : b.lo.z};
}

// Builds the object with 8 vertices and 12 triangles per box, and one key of each kind per frame.
// Mesh3ds also calls it, with an empty scene, for the geometry alone.
AmfObject ToAmf(const Scene& s, const Object& o) {
    AmfObject a;
    a.name = o.name;
    a.parent = o.parent;
    // One set of four texture corners serves every side of every box, so the faces refer to 0 to 3
    // without an offset.
    a.textureVertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::string> order;
    for (const Box& box : o.boxes) {
        // Taken before this box's corners are added, so that it points at the first of them: 0 for
        // the first box, 8 for the second.
        const auto base = static_cast<int32_t>(a.vertices.size());
        for (int k = 0; k < 8; ++k) a.vertices.push_back(Corner(box, k));
        // Boxes of the same material share one group, even when other boxes stand between them; a
        // new material appends a group. No group is added while the sides are walked, so the
        // iterator stays valid there.
        auto group = std::find_if(a.groups.begin(), a.groups.end(), [&](const AmfGroup& g) { return g.material == box.material; });
        if (group == a.groups.end()) group = a.groups.insert(a.groups.end(), AmfGroup{box.material, {}});
        for (const auto& side : kSides) {
            for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
                // The size before the push is the index the new face will get, so this line must
                // stay ahead of the next one.
                group->faces.push_back(static_cast<int32_t>(a.faces.size()));
                // In the second box (base 8), side {0, 3, 2, 1} with triangle {0, 2, 3} gives
                // vertices 8, 10, 9 and texture vertices 0, 2, 3.
                a.faces.push_back({{base + side[tri[0]], base + side[tri[1]], base + side[tri[2]]}, {tri[0], tri[1], tri[2]}});
            }
        }
    }
    if (o.boxes.empty()) a.textureVertices.clear();
    for (int f = 0; f < s.frames; ++f) {
        // The casts keep every frame number, since ParseLine allows at most 65535 frames.
        a.positionKeys.push_back({static_cast<uint16_t>(f), o.at});
        a.rotationKeys.push_back({static_cast<uint16_t>(f), o.axis, TurnAt(s, o, f)});
        a.scaleKeys.emplace_back(1.0f, 1.0f, 1.0f);
    }
    return a;
}

std::vector<uint8_t> WriteAmf(const Scene& s) {
    AmfScene scene;
    scene.frameCount = static_cast<uint16_t>(s.frames);
    scene.materials = s.materials;
    // An object without boxes goes to the free objects. Source order is kept within each of the
    // two lists, but not between them.
    for (const Object& o : s.objects) (o.boxes.empty() ? scene.freeObjects : scene.meshes).push_back(ToAmf(s, o));
    return WriteAmfScene(scene);
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) PutUInt16(out, w);
    return out;
}

std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> out;
    PutString3ds(out, text);
    return out;
}

// Nests the name, the diffuse colour and the texture file name as child chunks. The ambient colour
// is not written in this form.
Chunk3ds Material3ds(const AmfMaterial& m) {
    std::vector<uint8_t> colour;
    // Clamping comes first because a value outside 0..1 would not fit a byte. 0.5 becomes 127.5
    // and rounds to 128.
    for (float c : m.diffuse) colour.push_back(static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
    return {0xAFFF, {}, {{0xA000, Text(m.name), {}}, {0xA020, {}, {{0x0011, colour, {}}}},
                         {0xA200, {}, {{0x0030, Words({100}), {}}, {0xA300, Text(m.texture), {}}}}}};
}

Chunk3ds Mesh3ds(const Object& o) {
    // The empty scene has 0 frames, so no keys are made; Write3ds writes the motion separately.
    const AmfObject a = ToAmf(Scene{}, o);
    Chunk3ds vertices{0x4110, Words({static_cast<uint16_t>(a.vertices.size())}), {}};
    Chunk3ds mapping{0x4140, Words({static_cast<uint16_t>(a.vertices.size())}), {}};
    for (const CVector& v : a.vertices) {
        PutVector(vertices.data, v);
        // This form holds one texture coordinate per vertex, so the per-face texture vertices of
        // ToAmf cannot be used; the vertex's own x and y take their place.
        PutFloat(mapping.data, v.x);
        PutFloat(mapping.data, v.y);
    }
    Chunk3ds faces{0x4120, Words({static_cast<uint16_t>(a.faces.size())}), {}};
    for (const AmfFace& f : a.faces)
        for (int32_t word : {f.vertex[0], f.vertex[1], f.vertex[2], 7}) PutUInt16(faces.data, static_cast<uint16_t>(word));
    for (const AmfGroup& g : a.groups) {
        Chunk3ds group{0x4130, Text(g.material), {}};
        PutUInt16(group.data, static_cast<uint16_t>(g.faces.size()));
        for (int32_t face : g.faces) PutUInt16(group.data, static_cast<uint16_t>(face));
        // The groups are children of the face chunk, so they land after its face list, which is
        // that chunk's own data.
        faces.children.push_back(group);
    }
    return {0x4000, Text(o.name), {{0x4100, {}, {vertices, mapping, faces}}}};
}

// Only the head of a track: the caller appends exactly `frames` keys to its data, to match the
// count written here.
Chunk3ds Track3ds(uint16_t id, int frames) {
    return {id, Words({0, 0, 0, 0, 0, static_cast<uint16_t>(frames), 0}), {}};
}

std::vector<uint8_t> Write3ds(const Scene& s) {
    Chunk3ds editor{0x3D3D, {}, {{0x3D3E, {3, 0, 0, 0}, {}}}};
    for (const AmfMaterial& m : s.materials) editor.children.push_back(Material3ds(m));
    for (const Object& o : s.objects)
        if (!o.boxes.empty()) editor.children.push_back(Mesh3ds(o));

    std::vector<uint8_t> header = Words({5});
    const std::vector<uint8_t> name = Text(s.name);
    header.insert(header.end(), name.begin(), name.end());
    PutUInt16(header, static_cast<uint16_t>(s.frames));
    std::vector<uint8_t> segment;
    PutInt32(segment, 0);
    // Frames count from 0, so 40 frames end at 39.
    PutInt32(segment, s.frames - 1);
    Chunk3ds keyframer{0xB000, {}, {{0xB00A, header, {}}, {0xB008, segment, {}}, {0xB009, Words({0, 0}), {}}}};
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const Object& o = s.objects[i];
        // Stays -1, written as 0xFFFF, for a top-level object. Searching the earlier objects is
        // enough, because ParseLine accepts no parent that comes later.
        int16_t parent = -1;
        for (size_t k = 0; k < i; ++k)
            if (s.objects[k].name == o.parent) parent = static_cast<int16_t>(k);
        std::vector<uint8_t> nodeHeader = Text(o.name);
        for (uint16_t w : {uint16_t{0}, uint16_t{0}, static_cast<uint16_t>(parent)}) PutUInt16(nodeHeader, w);
        Chunk3ds positions = Track3ds(0xB020, s.frames);
        Chunk3ds rotations = Track3ds(0xB021, s.frames);
        for (int f = 0; f < s.frames; ++f) {
            PutUInt16(positions.data, static_cast<uint16_t>(f));
            PutInt32(positions.data, 0);
            PutVector(positions.data, o.at);
            PutUInt16(rotations.data, static_cast<uint16_t>(f));
            PutInt32(rotations.data, 0);
            // Each key holds the step since the key before, and key 0 the whole starting angle. A
            // turn from 10 to 100 degrees over 4 frames gives 10, 30, 30, 30, written in radians.
            PutFloat(rotations.data, TurnAt(s, o, f) - (f > 0 ? TurnAt(s, o, f - 1) : 0.0f));
            PutVector(rotations.data, o.axis);
        }
        // The node number is the object's place in the source, the same number its children give
        // as parent. Objects without boxes get a node too, so the numbering has no gaps.
        keyframer.children.push_back({0xB002, {}, {{0xB030, Words({static_cast<uint16_t>(i)}), {}},
                                                   {0xB010, nodeHeader, {}},
                                                   {0xB013, std::vector<uint8_t>(12, 0), {}},
                                                   positions, rotations}});
    }
    std::vector<uint8_t> version;
    PutInt32(version, 3);
    return WriteChunk3ds({0x4D4D, {}, {{0x0002, version, {}}, editor, keyframer}});
}

// Handles one line, with the keyword already taken off the stream. On a fault it sets `reason` and
// returns false through the comma operator; the scene may then be half changed, but BuildScene
// writes nothing from it.
bool ParseLine(const std::string& keyword, std::istringstream& in, Scene& s, std::string& reason) {
    if (keyword != "scene" && s.name.empty()) return reason = "the first line must be \"scene NAME FRAMES\"", false;
    // Six is the largest number of values a line needs, for the two corners of a box.
    float f[6];
    std::string a, b;
    auto object = [&](const std::string& name) {
        return std::find_if(s.objects.begin(), s.objects.end(), [&](const Object& o) { return o.name == name; });
    };
    if (keyword == "scene") {
        if (!s.name.empty()) return reason = "one scene per file", false;
        if (!(in >> s.name >> s.frames) || s.frames < 1 || s.frames > 65535) return reason = "scene NAME FRAMES (1 to 65535)", false;
    } else if (keyword == "material") {
        AmfMaterial m;
        if (!(in >> m.name >> m.texture) || !ParseFloats(in, f, 3)) return reason = "material NAME TEXTURE R G B", false;
        // The source gives a single colour, which serves as both ambient and diffuse.
        m.ambient = m.diffuse = {f[0], f[1], f[2]};
        s.materials.push_back(m);
    } else if (keyword == "object") {
        if (!(in >> a >> b)) return reason = "object NAME PARENT", false;
        if (object(a) != s.objects.end()) return reason = "object \"" + a + "\" twice", false;
        // The new object is not stored yet, so this also refuses an object as its own parent, and
        // parent links can form no loop.
        if (b != "-" && object(b) == s.objects.end()) return reason = "parent \"" + b + "\" is not an earlier object", false;
        s.objects.push_back({a, b == "-" ? "" : b, {}, {}});
    } else if (s.objects.empty()) {
        return reason = keyword + " before any object", false;
    } else if (keyword == "box") {
        if (!(in >> a) || !ParseFloats(in, f, 6)) return reason = "box MATERIAL X0 Y0 Z0 X1 Y1 Z1", false;
        // Materials must come before the boxes that use them, so every group's name is found in
        // the material list.
        if (std::none_of(s.materials.begin(), s.materials.end(), [&](const AmfMaterial& m) { return m.name == a; }))
            return reason = "unknown material \"" + a + "\"", false;
        s.objects.back().boxes.push_back({a, {f[0], f[1], f[2]}, {f[3], f[4], f[5]}});
    } else if (keyword == "at") {
        if (!ParseFloats(in, f, 3)) return reason = "at X Y Z", false;
        // A repeated "at" or "turn" replaces the earlier one, whereas "box" lines add up.
        s.objects.back().at = {f[0], f[1], f[2]};
    } else if (keyword == "turn") {
        if (!ParseFloats(in, f, 5)) return reason = "turn AX AY AZ FROM TO", false;
        // A zero axis has no direction to turn about. Other axes are stored at the length given.
        if (CVector(f[0], f[1], f[2]).LengthSquared() == 0) return reason = "turn about a zero axis", false;
        Object& o = s.objects.back();
        o.axis = {f[0], f[1], f[2]};
        o.from = f[3];
        o.to = f[4];
    } else {
        return reason = "unknown keyword \"" + keyword + "\"", false;
    }
    std::string rest;
    // Reached from every accepted keyword, so leftover words are a fault everywhere: "scene yard
    // 40 x" is refused for its "x".
    if (in >> rest) return reason = "unexpected \"" + rest + "\"", false;
    return true;
}

} // namespace

bool BuildScene(std::string_view source, SceneForm form, std::vector<uint8_t>& out, std::string& error) {
    Scene scene;
    const auto parse = [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
        return ParseLine(keyword, in, scene, reason);
    };
    if (!ParseSourceLines(source, parse, error)) return false;
    // A source of nothing but comments and blank lines never calls ParseLine and so raises no
    // fault there; it is caught here.
    if (scene.name.empty()) {
        error = "no scene line";
        return false;
    }
    // `out` is assigned only after the whole source has been accepted, so a fault leaves it
    // unchanged.
    out = form == SceneForm::kAmf ? WriteAmf(scene) : Write3ds(scene);
    return true;
}

} // namespace modelwriter
