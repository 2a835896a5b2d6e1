/*
 * Turns the text of a model source into archive entries holding figures, bones, name links and
 * animation tracks. BuildModelEntries feeds the lines through ParseLine into one Model, shared
 * with included files, and the shape helpers append their polygons to that model's parts. Only
 * when the whole source has parsed does Emit run, turning faces into indexed meshes, offsets into
 * bone records and movements into tracks. Emit then nests these in archives or, for a loose model,
 * adds them to the result singly. Failures travel back as false with a reason in a string, and the
 * converters rely on limits that ParseLine has already checked.
 */
#include "modelwriter/model_source.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "modelwriter/model_writer.h"
#include "modelwriter/source_lines.h"

namespace modelwriter {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The parent is empty for a root, written "-" in the source. ParseLine accepts only an earlier
// node as parent, so the list always has parents before children and cannot hold a cycle.
struct Node {
    std::string name;
    std::string parent;
    CVector offset;
};

// A turn about an axis: a sine swing (degrees, phase), an even turn from
// `degrees` to `to`, or a fall to `to` about the axis through `pivot`.
struct Swing {
    enum Kind { kSwing, kTurn, kFall };
    std::string node;
    CVector axis;
    // The peak angle of a swing or the starting angle of a turn; a fall leaves it at 0 and starts
    // upright.
    float degrees = 0.0f;
    // A share of one full cycle, not an angle: 0.25 starts a swing at its peak.
    float phase = 0.0f;
    Kind kind = kSwing;
    float to = 0.0f;
    CVector pivot;
};

// The node rises from base by height times the absolute sine, so it never dips to the other side
// of base and rises twice in one run of the animation.
struct Bob {
    std::string node;
    CVector base;
    float height = 0.0f;
    float phase = 0.0f;
};

struct Animation {
    std::string name;
    // The number of steps, not of keys: a track stores frames + 1 keys, the last one closing the
    // run. It is at least 1, since MakeTrack divides by it.
    int frames = 0;
    std::vector<Swing> swings;
    std::vector<Bob> bobs;
};

// A mesh as it is built: faces of corners, each corner a position, a
// texture coordinate and the face's normal.
struct Corner {
    CVector position;
    float u, v;
    // A normal of the corner's own (smooth shapes); else the face's.
    bool smooth = false;
    // Read only when smooth is set; MakeFigure takes the face's normal otherwise.
    CVector normal;
};

struct Face {
    std::vector<Corner> corners;  // a convex polygon, counter-clockwise seen from outside
    CVector normal;
};

struct Model {
    std::string name;
    // Either 1 or 8; eight covers the combinations of plain and enlarged size along x, y and z.
    int variants = 1;
    // The enlargement as a fraction: 0.2 makes a stretched axis 1.2 times as long. It has no
    // effect with one variant.
    float spread = 0.0f;
    // Set when the pieces become separate entries with the model's name in front, instead of
    // nested archives keyed by node name.
    bool loose = false;
    std::vector<Node> nodes;
    // Several part lines for one node add to the same list and end up in one figure.
    std::map<std::string, std::vector<Face>> parts;
    // The texture kind of a node's figure (which of the object's skins it wears).
    std::map<std::string, int32_t> textureKinds;
    std::vector<Animation> animations;
};

// A zero vector comes back unchanged, which avoids a division by zero.
CVector Normalised(const CVector& v) {
    const float length = std::sqrt(v.LengthSquared());
    return length > 0 ? v * (1.0f / length) : v;
}

// Corners 0 to 3 run round the bottom and 4 to 7 lie above them in the same order. The winding and
// the normals agree with the outside only when lo is below hi on each axis.
void AddBox(std::vector<Face>& faces, const CVector& lo, const CVector& hi) {
    // Each face: its normal and four corners counter-clockwise seen from outside.
    const CVector c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const struct {
        int a, b, c, d;
        CVector normal;
    } quads[6] = {
        {0, 3, 2, 1, {0, 0, -1}}, {4, 5, 6, 7, {0, 0, 1}}, {0, 1, 5, 4, {0, -1, 0}},
        {2, 3, 7, 6, {0, 1, 0}},  {1, 2, 6, 5, {1, 0, 0}}, {3, 0, 4, 7, {-1, 0, 0}},
    };
    // Each face shows the whole picture. The side quads list their two lower corners first, and
    // these get v = 1, so the picture stands upright on them.
    for (const auto& q : quads)
        faces.push_back({{{c[q.a], 0, 1}, {c[q.b], 1, 1}, {c[q.c], 1, 0}, {c[q.d], 0, 0}}, q.normal});
}

// A flat quad facing -y (the front) at depth y, showing the texture
// rectangle (u0, v0)-(u1, v1) with v0 at its top edge.
void AddPlate(std::vector<Face>& faces, float x0, float z0, float x1, float z1, float y, float u0, float v0, float u1,
              float v1) {
    faces.push_back({{{{x0, y, z0}, u0, v1}, {{x1, y, z0}, u1, v1}, {{x1, y, z1}, u1, v0}, {{x0, y, z1}, u0, v0}},
                     {0, -1, 0}});
}

// A flat quad facing +z (the top) at height z, showing the texture rectangle
// (u0, v0)-(u1, v1) with v0 at its +y edge.
void AddDeck(std::vector<Face>& faces, float x0, float y0, float x1, float y1, float z, float u0, float v0, float u1,
             float v1) {
    faces.push_back({{{{x0, y0, z}, u0, v1}, {{x1, y0, z}, u1, v1}, {{x1, y1, z}, u1, v0}, {{x0, y1, z}, u0, v0}},
                     {0, 0, 1}});
}

// A face that bulges towards +z: a grid of columns x rows over the rectangle
// at height z, raised by depth x sqrt(1 - r^2) (r the distance from the
// centre in halves of the rectangle, 0 beyond the rim) with smooth normals,
// showing the texture rectangle (u0, v0)-(u1, v1) with v0 at its +y edge as a
// deck does: a head that turns shows its face in relief.
void AddMask(std::vector<Face>& faces, float x0, float y0, float x1, float y1, float z, float depth, int columns,
             int rows, float u0, float v0, float u1, float v1) {
    // Neighbouring cells call this with the same grid indices and get identical corners, which
    // MakeFigure merges into one record. In a 2 x 2 grid, i = j = 1 gives nx = ny = 0 and the full
    // depth; the rectangle's own corners give inside = -1 and stay flat.
    auto corner = [&](int i, int j) {
        const float a = float(i) / float(columns), b = float(j) / float(rows);
        const float nx = 2.0f * a - 1.0f, ny = 2.0f * b - 1.0f;
        const float inside = 1.0f - nx * nx - ny * ny;
        const float height = inside > 0.0f ? depth * std::sqrt(inside) : 0.0f;
        // The slope of the surface, kept finite at the rim.
        const float root = std::sqrt(std::max(inside, 0.05f));
        // The normal is (-dh/dx, -dh/dy, 1) before scaling. The factor 2 / (x1 - x0) converts the
        // slope from halves of the rectangle to model units, so the rectangle must have an extent;
        // ParseLine refuses one without. Beyond the rim the slope is 0 and the normal points
        // straight up.
        const float dx = inside > 0.0f ? depth * nx / root * 2.0f / (x1 - x0) : 0.0f;
        const float dy = inside > 0.0f ? depth * ny / root * 2.0f / (y1 - y0) : 0.0f;
        return Corner{{x0 + (x1 - x0) * a, y0 + (y1 - y0) * b, z + height}, u0 + (u1 - u0) * a, v1 + (v0 - v1) * b,
                      true, Normalised({dx, dy, 1.0f})};
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            faces.push_back({{corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)}, {0, 0, 1}});
}

// A flat convex polygon at height z facing +z, every corner at the texture
// point (u, v): a shape of one colour of the picture.
void AddFacet(std::vector<Face>& faces, float z, float u, float v, const std::vector<float>& xy) {
    // The corners must come counter-clockwise as seen from +z and form a convex outline, because
    // MakeFigure cuts the polygon into a fan from its first corner.
    Face face{{}, {0, 0, 1}};
    for (size_t i = 0; i + 1 < xy.size(); i += 2) face.corners.push_back({{xy[i], xy[i + 1], z}, u, v});
    faces.push_back(face);
}

// A cylinder (topRadius = radius) or cone (topRadius = 0) standing on its base centre.
void AddRound(std::vector<Face>& faces, const CVector& base, float radius, float topRadius, float height,
              int segments) {
    // Taking i modulo segments makes the last column land on exactly the same point as the first.
    // The sine and cosine of a full turn would differ slightly from those of 0 and leave a seam of
    // unmerged positions.
    auto ring = [&](int i, float r, float z) {
        const double a = 2 * kPi * (i % segments) / segments;
        return base + CVector(float(r * std::cos(a)), float(r * std::sin(a)), z);
    };
    // How far the side leans upwards: a cone of radius 1 and height 2 gives 0.5, a cylinder gives
    // 0. Height must not be zero.
    const float slope = (radius - topRadius) / height;
    for (int i = 0; i < segments; ++i) {
        const float u0 = float(i) / float(segments), u1 = float(i + 1) / float(segments);
        // The side is shaded flat, with the normal taken at the middle of the segment rather than
        // at either edge.
        const double mid = 2 * kPi * (i + 0.5) / segments;
        const CVector normal = Normalised({float(std::cos(mid)), float(std::sin(mid)), slope});
        // A cone's two upper corners would both be the apex, so the second one is added only when
        // there is a top radius; otherwise the side is a triangle.
        Face side{{{ring(i, radius, 0), u0, 1}, {ring(i + 1, radius, 0), u1, 1}}, normal};
        if (topRadius > 0) side.corners.push_back({ring(i + 1, topRadius, height), u1, 0});
        side.corners.push_back({ring(i, topRadius, height), u0, 0});
        faces.push_back(side);
    }
    Face bottom{{}, {0, 0, -1}};
    // Counting down turns the order round, so the base is counter-clockwise when seen from below.
    for (int i = segments; i > 0; --i) {
        const CVector p = ring(i, radius, 0);
        // The cap shows the circle inscribed in the picture: the centre lies at 0.5, and a point
        // at x = base.x + radius gets u = 1.
        bottom.corners.push_back({p, 0.5f + (p.x - base.x) / (2 * radius), 0.5f + (p.y - base.y) / (2 * radius)});
    }
    faces.push_back(bottom);
    if (topRadius > 0) {
        Face top{{}, {0, 0, 1}};
        for (int i = 0; i < segments; ++i) {
            const CVector p = ring(i, topRadius, height);
            top.corners.push_back(
                {p, 0.5f + (p.x - base.x) / (2 * topRadius), 0.5f + (p.y - base.y) / (2 * topRadius)});
        }
        faces.push_back(top);
    }
}

// A hemisphere of rings x segments quads standing on its rim at the base, seen
// from inside: every corner's normal points at the centre, so that a dome's
// zenith looks straight down.
void AddDome(std::vector<Face>& faces, const CVector& base, float radius, int rings, int segments) {
    // Ring 0 is the rim and ring == rings the zenith. The zenith direction is written out because
    // the computed cosine of a right angle is not exactly zero, which would give each segment its
    // own slightly different point.
    auto corner = [&](int ring, int segment) {
        const double up = kPi / 2 * ring / rings, around = 2 * kPi * (segment % segments) / segments;
        const CVector outward = ring == rings ? CVector(0.0f, 0.0f, 1.0f)
                                              : CVector(float(std::cos(up) * std::cos(around)),
                                                        float(std::cos(up) * std::sin(around)), float(std::sin(up)));
        // The picture goes four times round; at the zenith every segment
        // meets in one corner.
        const float u = ring == rings ? 0.5f : 4.0f * float(segment) / float(segments);
        return Corner{base + outward * radius, u, 1.0f - float(ring) / float(rings), true, outward * -1.0f};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            // Going up first and then across gives an order that is counter-clockwise from inside
            // the dome.
            Face face{{corner(ring, segment), corner(ring + 1, segment)}, {}};
            // Under the zenith both upper corners coincide, so the topmost ring consists of
            // triangles.
            if (ring + 1 < rings) face.corners.push_back(corner(ring + 1, segment + 1));
            face.corners.push_back(corner(ring, segment + 1));
            // Every corner here is smooth, so MakeFigure does not read this normal.
            face.normal = face.corners[0].normal;
            faces.push_back(face);
        }
}

// The scale of variant k.
CVector VariantScale(const Model& m, int k) {
    // Bits 0, 1 and 2 of k stretch x, y and z. With spread 0.2, k = 5 (binary 101) gives (1.2, 1,
    // 1.2). MakeFigure and MakeBone both number variants this way, so meshes and bones of one k
    // match.
    if (m.variants == 1) return {1, 1, 1};
    return {1 + m.spread * float(k & 1), 1 + m.spread * float((k >> 1) & 1), 1 + m.spread * float((k >> 2) & 1)};
}

CVector Scaled(const CVector& v, const CVector& s) { return {v.x * s.x, v.y * s.y, v.z * s.z}; }

// Returns the place of value in the list, appending it when it is new. The search is linear, and
// the result wraps past 65535, so the caller has to check the list sizes before using the indices.
template <class T>
uint16_t IndexOf(std::vector<T>& list, const T& value) {
    auto found = std::find(list.begin(), list.end(), value);
    if (found != list.end()) return static_cast<uint16_t>(found - list.begin());
    list.push_back(value);
    return static_cast<uint16_t>(list.size() - 1);
}

// Splits corners into separate lists of positions, normals and texture coordinates, plus records
// that combine one index of each. The triangles index the records, so corners alike in all three
// share one.
bool MakeFigure(const Model& m, const std::string& node, const std::vector<Face>& faces, std::vector<uint8_t>& out,
                std::string& error) {
    FigureMesh mesh;
    mesh.variants = m.variants;
    // Without a texture line for the node, the mesh keeps its default mode.
    if (auto kind = m.textureKinds.find(node); kind != m.textureKinds.end()) mesh.textureMode = kind->second;
    std::vector<CVector> positions;
    std::vector<std::pair<float, float>> texCoords;
    std::vector<std::array<uint16_t, 3>> records;
    for (const Face& face : faces) {
        // The record numbers of this face in order. The fan below turns five of them into the
        // triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        std::vector<uint16_t> corners;
        for (const Corner& c : face.corners) {
            const uint16_t normal = IndexOf(mesh.normals, c.smooth ? c.normal : face.normal);
            const uint16_t position = IndexOf(positions, c.position);
            const uint16_t texCoord = IndexOf(texCoords, std::make_pair(c.u, c.v));
            // New normals are appended one at a time, so an index equal to the number of pairs
            // marks one just added. This keeps pairs parallel to normals.
            corners.push_back(IndexOf(records, std::array<uint16_t, 3>{position, normal, texCoord}));
            // Each normal is lit at the first position it comes with.
            if (normal == mesh.pairs.size()) mesh.pairs.push_back({position, normal});
        }
        // A fan over the polygon.
        for (size_t i = 1; i + 1 < corners.size(); ++i) mesh.indices.insert(mesh.indices.end(), {corners[0], corners[i], corners[i + 1]});
    }
    // Indices may have wrapped by now, so the mesh is given up. Normals and texture coordinates
    // need no check of their own: a new one always makes a new record, so neither list can outgrow
    // records.
    if (positions.size() > 65535 || records.size() > 65535) {
        error = "too many vertices in one figure";
        return false;
    }
    // The variants differ only in their positions and share the records, normals and triangles.
    // The normals stay those of the unscaled shape.
    for (int k = 0; k < m.variants; ++k) {
        std::vector<CVector> variant;
        for (const CVector& p : positions) variant.push_back(Scaled(p, VariantScale(m, k)));
        mesh.positions.push_back(variant);
    }
    mesh.texCoords = texCoords;
    mesh.records = records;
    ComputeBounds(mesh);
    return WriteTaggedFigure(mesh, out, &error);
}

std::vector<uint8_t> MakeBone(const Model& m, const CVector& offset) {
    // A model with one variant repeats its offset six times in the record; one with eight stores a
    // scaled offset for each k.
    if (m.variants == 1) return WriteBoneRecord(std::vector<CVector>(6, offset));
    std::vector<CVector> corners;
    for (int k = 0; k < 8; ++k) corners.push_back(Scaled(offset, VariantScale(m, k)));
    return WriteBoneRecord(corners);
}

// Only the first turning movement and the first bob found for the node count. The flag any stays
// false when the animation does not move the node, and Emit then drops the track.
std::vector<uint8_t> MakeTrack(const Animation& a, const std::string& node, bool& any) {
    std::vector<CQuaternion> rotations;
    std::vector<CVector> positions;
    any = false;
    bool fell = false;
    for (const Swing& s : a.swings) {
        if (s.node != node) continue;
        any = true;
        fell = s.kind == Swing::kFall;
        for (int f = 0; f <= a.frames; ++f) {
            // Runs from 0 to 1 with both ends included, so a turn or a fall reaches its final
            // angle on the last key.
            const double share = f / double(a.frames);
            // The modulo makes the last key equal to the first, so a swing loops without a jump.
            // With 8 frames, 30 degrees and phase 0, key 2 is at 30, key 6 at -30 and key 8 back
            // at 0.
            double degrees = s.degrees * std::sin(2 * kPi * ((f % a.frames) / double(a.frames) + s.phase));
            if (s.kind == Swing::kTurn) degrees = s.degrees + (s.to - s.degrees) * share;
            // The square makes the fall gather speed: a fall to 90 degrees is at 22.5 halfway
            // through.
            if (s.kind == Swing::kFall) degrees = s.to * share * share;
            const CQuaternion turn = CQuaternion::FromAxisAngle(s.axis, float(degrees * kPi / 180));
            rotations.push_back(turn);
            // The pivot stays where it is: the node moves by what the turn
            // takes it away from there.
            if (fell) positions.push_back(s.pivot - turn.Rotate(s.pivot));
        }
        break;
    }
    for (const Bob& b : a.bobs) {
        // A fall has already written one position per key; a bob on top would append a second set
        // to the same list.
        if (fell || b.node != node) continue;
        any = true;
        for (int f = 0; f <= a.frames; ++f) {
            const double t = 2 * kPi * ((f % a.frames) / double(a.frames) + b.phase);
            // With 8 frames and phase 0, keys 2 and 6 are at full height and keys 0, 4 and 8 at
            // base.
            positions.push_back(b.base + CVector(0, 0, float(b.height * std::fabs(std::sin(t)))));
        }
        break;
    }
    // Either list may be empty: a node that only bobs has no rotations, and one that only swings
    // has no positions.
    return WriteTrackImage(rotations, positions, {});
}

// Entry data padded to a multiple of four bytes, so that every entry of an
// archive (and of the archives nested in it) starts four-byte aligned.
std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
    // Adding 3 and clearing the two lowest bits rounds up: 5 bytes become 8, while 8 stay 8.
    data.resize((data.size() + 3) & ~size_t{3}, 0);
    return data;
}

// Sorting by name makes the archive independent of the order of the source lines. Failure shows
// only as text in error beside an empty result, so callers test error afterwards and it must be
// empty beforehand.
std::vector<uint8_t> Nested(std::vector<reswriter::ArchiveEntry> entries, std::string& error) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<uint8_t> image;
    if (!reswriter::BuildArchive(entries, image, &error)) return {};
    return Padded(std::move(image));
}

// After a failure entries may already hold some of the output, so the list must not be used then.
bool Emit(const Model& m, std::vector<reswriter::ArchiveEntry>& entries, std::string& error) {
    if (m.name.empty()) {
        error = "no model line";
        return false;
    }
    std::vector<reswriter::ArchiveEntry> parts, bones;
    for (const auto& [node, faces] : m.parts) {
        std::vector<uint8_t> figure;
        if (!MakeFigure(m, node, faces, figure, error)) return false;
        // In a loose model "Cat", the figure of node "Head" is named "CatHead.fig"; otherwise the
        // node name alone identifies it inside the model's archive.
        parts.push_back({m.loose ? m.name + node + ".fig" : node, Padded(std::move(figure))});
    }
    std::vector<std::pair<std::string, std::string>> links;
    for (const Node& n : m.nodes) {
        links.emplace_back(n.name, n.parent);
        bones.push_back({m.loose ? m.name + n.name + ".bon" : n.name, MakeBone(m, n.offset)});
    }
    std::vector<uint8_t> linkFile = Padded(WriteNamePairs(links));
    std::vector<reswriter::ArchiveEntry> animations;
    for (const Animation& a : m.animations) {
        std::vector<reswriter::ArchiveEntry> tracks;
        for (const Node& n : m.nodes) {
            bool any = false;
            std::vector<uint8_t> track = Padded(MakeTrack(a, n.name, any));
            // Nodes at rest in this animation get no entry.
            if (any) tracks.push_back({m.loose ? m.name + n.name + a.name + ".ast" : n.name, std::move(track)});
        }
        if (m.loose) {
            entries.insert(entries.end(), tracks.begin(), tracks.end());
            continue;
        }
        // Two levels of nesting: the tracks of one animation form an archive keyed by node, and
        // these archives together form the ".anm" entry.
        animations.push_back({a.name, Nested(std::move(tracks), error)});
        if (!error.empty()) return false;
    }
    if (m.loose) {
        entries.insert(entries.end(), parts.begin(), parts.end());
        entries.insert(entries.end(), bones.begin(), bones.end());
        entries.push_back({m.name + ".lnk", std::move(linkFile)});
        return true;
    }
    // The links travel in the same archive as the figures, under the model's own name.
    parts.push_back({m.name, std::move(linkFile)});
    entries.push_back({m.name + ".mod", Nested(std::move(parts), error)});
    if (error.empty()) entries.push_back({m.name + ".bon", Nested(std::move(bones), error)});
    if (error.empty() && !animations.empty()) entries.push_back({m.name + ".anm", Nested(std::move(animations), error)});
    return error.empty();
}

// Parses one line into the model; false with a reason.
bool ParseLine(const std::string& keyword, std::istringstream& in, Model& m, std::string& reason) {
    auto known = [&](const std::string& node) {
        return std::any_of(m.nodes.begin(), m.nodes.end(), [&](const Node& n) { return n.name == node; });
    };
    // The comma expression stores the reason and then yields false; the refusals below use the
    // same form.
    if (keyword != "model" && m.name.empty()) return reason = "the first line must be \"model NAME\"", false;
    // Seven is the longest run of numbers read into it, that of a fall. Plates, decks and masks
    // need more and read their texture rectangle into a second array.
    float f[7];
    std::string a, b;
    if (keyword == "model") {
        if (!m.name.empty()) return reason = "one model per file", false;
        if (!(in >> m.name)) return reason = "model without a name", false;
    } else if (keyword == "variants") {
        if (!(in >> m.variants) || (m.variants != 1 && m.variants != 8)) return reason = "variants is 1 or 8", false;
    } else if (keyword == "spread") {
        if (!ParseFloats(in, &m.spread, 1)) return reason = "spread needs a number", false;
    } else if (keyword == "loose") {
        m.loose = true;
    } else if (keyword == "node") {
        if (!(in >> a >> b) || !ParseFloats(in, f, 3)) return reason = "node NAME PARENT X Y Z", false;
        if (known(a)) return reason = "node \"" + a + "\" twice", false;
        // The new node is not in the list yet, so naming itself as its parent is refused too.
        if (b != "-" && !known(b)) return reason = "parent \"" + b + "\" is not an earlier node", false;
        m.nodes.push_back({a, b == "-" ? "" : b, {f[0], f[1], f[2]}});
    } else if (keyword == "part") {
        if (!(in >> a >> b)) return reason = "part NODE SHAPE ...", false;
        if (!known(a)) return reason = "part of unknown node \"" + a + "\"", false;
        std::vector<Face>& faces = m.parts[a];
        if (b == "box") {
            if (!ParseFloats(in, f, 6)) return reason = "box X0 Y0 Z0 X1 Y1 Z1", false;
            AddBox(faces, {f[0], f[1], f[2]}, {f[3], f[4], f[5]});
        } else if (b == "plate") {
            float uv[4];
            if (!ParseFloats(in, f, 5) || !ParseFloats(in, uv, 4)) return reason = "plate X0 Z0 X1 Z1 Y U0 V0 U1 V1", false;
            AddPlate(faces, f[0], f[1], f[2], f[3], f[4], uv[0], uv[1], uv[2], uv[3]);
        } else if (b == "deck") {
            float uv[4];
            if (!ParseFloats(in, f, 5) || !ParseFloats(in, uv, 4)) return reason = "deck X0 Y0 X1 Y1 Z U0 V0 U1 V1", false;
            AddDeck(faces, f[0], f[1], f[2], f[3], f[4], uv[0], uv[1], uv[2], uv[3]);
        } else if (b == "mask") {
            float uv[4];
            int columns = 0, rows = 0;
            // The limits guard AddMask, which divides by the column and row counts and by both
            // extents of the rectangle.
            if (!ParseFloats(in, f, 6) || !(in >> columns >> rows) || !ParseFloats(in, uv, 4) || columns < 1 ||
                columns > 32 || rows < 1 || rows > 32 || f[0] == f[2] || f[1] == f[3])
                return reason = "mask X0 Y0 X1 Y1 Z DEPTH COLUMNS ROWS (1 to 32) U0 V0 U1 V1", false;
            AddMask(faces, f[0], f[1], f[2], f[3], f[4], f[5], columns, rows, uv[0], uv[1], uv[2], uv[3]);
        } else if (b == "facet") {
            std::vector<float> xy;
            float value = 0.0f;
            if (!ParseFloats(in, f, 3)) return reason = "facet Z U V X0 Y0 X1 Y1 X2 Y2 ...", false;
            while (in >> value && std::isfinite(value)) xy.push_back(value);
            // The loop above ends at the first thing that is not a finite number. Only at the end
            // of the line is that a proper finish; a stray word leaves eof unset. The 32 values
            // allowed are 16 corners.
            if (!in.eof() || xy.size() < 6 || xy.size() % 2 != 0 || xy.size() > 32)
                return reason = "facet Z U V and 3 to 16 corners X Y", false;
            AddFacet(faces, f[0], f[1], f[2], xy);
        } else if (b == "cylinder" || b == "cone") {
            int segments = 0;
            // AddRound divides by the height for the slope and by the radius for the caps, so both
            // must be positive.
            if (!ParseFloats(in, f, 5) || !(in >> segments) || segments < 3 || segments > 64 || f[3] <= 0 || f[4] <= 0)
                return reason = b + " X Y Z RADIUS HEIGHT SEGMENTS (3 to 64)", false;
            AddRound(faces, {f[0], f[1], f[2]}, f[3], b == "cone" ? 0.0f : f[3], f[4], segments);
        } else if (b == "dome") {
            int rings = 0, segments = 0;
            if (!ParseFloats(in, f, 4) || !(in >> rings >> segments) || rings < 1 || rings > 32 || segments < 3 ||
                segments > 64 || f[3] <= 0)
                return reason = "dome X Y Z RADIUS RINGS SEGMENTS (1 to 32 rings, 3 to 64 segments)", false;
            AddDome(faces, {f[0], f[1], f[2]}, f[3], rings, segments);
        } else {
            return reason = "unknown shape \"" + b + "\"", false;
        }
    } else if (keyword == "texture") {
        int32_t kind = -1;
        if (!(in >> a >> kind) || kind < 0 || kind > 31) return reason = "texture NODE KIND (0 to 31)", false;
        if (!known(a)) return reason = "texture of unknown node \"" + a + "\"", false;
        // A later line for the same node replaces the earlier kind. It takes effect only if the
        // node has a part.
        m.textureKinds[a] = kind;
    } else if (keyword == "animation") {
        Animation anim;
        if (!(in >> anim.name >> anim.frames) || anim.frames < 1) return reason = "animation NAME FRAMES", false;
        m.animations.push_back(anim);
    } else if (keyword == "swing" || keyword == "turn" || keyword == "bob" || keyword == "fall") {
        if (m.animations.empty()) return reason = keyword + " before any animation", false;
        if (!(in >> a) || !known(a)) return reason = keyword + " of unknown node", false;
        if (keyword == "fall" ? !ParseFloats(in, f, 7) : !ParseFloats(in, f, 5))
            return reason = keyword == "fall" ? "fall NODE AX AY AZ DEGREES PX PY PZ"
                                              : keyword + " NODE X Y Z AMOUNT PHASE",
                   false;
        // Movements belong to the animation line most recently read.
        Animation& anim = m.animations.back();
        // The last two numbers mean different things: peak angle and phase for a swing, start and
        // end angle for a turn. A fall has one angle, stored in to, followed by its pivot.
        if (keyword != "bob") {
            if (CVector(f[0], f[1], f[2]).LengthSquared() == 0) return reason = keyword + " about a zero axis", false;
            if (keyword == "fall")
                anim.swings.push_back({a, {f[0], f[1], f[2]}, 0.0f, 0.0f, Swing::kFall, f[3], {f[4], f[5], f[6]}});
            else if (keyword == "turn")
                anim.swings.push_back({a, {f[0], f[1], f[2]}, f[3], 0.0f, Swing::kTurn, f[4]});
            else
                anim.swings.push_back({a, {f[0], f[1], f[2]}, f[3], f[4]});
        } else {
            anim.bobs.push_back({a, {f[0], f[1], f[2]}, f[3], f[4]});
        }
    } else {
        return reason = "unknown keyword \"" + keyword + "\"", false;
    }
    // Leftover words are refused, so a surplus number does not pass unnoticed. A facet has read
    // its line to the end by now and leaves nothing here.
    std::string rest;
    if (in >> rest) return reason = "unexpected \"" + rest + "\"", false;
    return true;
}

} // namespace

IncludeReader IncludeFromFolder(const std::filesystem::path& folder) {
    // The folder is captured by value, so the reader can outlive the argument it was made from.
    return [folder](const std::string& name, std::string& text) {
        // Only a plain file name passes; separators, a drive colon and the dot names are refused,
        // which keeps the lookup within the folder itself.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
            return false;
        std::ifstream in(folder / name, std::ios::binary);
        if (!in) return false;
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    };
}

bool BuildModelEntries(std::string_view source, std::vector<reswriter::ArchiveEntry>& entries, std::string& error,
                       const IncludeReader& include) {
    Model model;
    // Handles the lines of an included file. Refusing a further include here limits nesting to one
    // level, so files cannot include each other endlessly.
    const auto parse = [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
        if (keyword == "include") return reason = "an included file includes nothing", false;
        return ParseLine(keyword, in, model, reason);
    };
    // Handles the lines of the main source. Included lines go into the same model as if they stood
    // in place of the include, so an included file may even supply the model line.
    const auto parseWithIncludes = [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
        if (keyword != "include") return ParseLine(keyword, in, model, reason);
        std::string name, rest, text;
        if (!(in >> name) || (in >> rest)) return reason = "include NAME", false;
        if (!include || !include(name, text)) return reason = "cannot include \"" + name + "\"", false;
        std::string fault;
        // Puts the included file's name before the reason, so the message tells which source the
        // fault lies in.
        if (!ParseSourceLines(text, parse, fault)) return reason = name + ": " + fault, false;
        return true;
    };
    // A parse failure returns before entries is touched.
    if (!ParseSourceLines(source, parseWithIncludes, error)) return false;
    return Emit(model, entries, error);
}

} // namespace modelwriter
