/*
 * Turns figure meshes, bone offsets, animation tracks and name pairs into byte arrays by appending
 * little-endian fields. A float goes out as its 32-bit pattern through PutInt32, and vectors and
 * quaternions are built from such floats. Both figure writers check the variant count and then the
 * mesh before they touch the output, and then send the mesh through the same section helpers; they
 * differ in where the counts stand. The bounds are written as the mesh holds them, so
 * ComputeBounds has to run after the last change to the positions.
 */
#include "modelwriter/model_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace modelwriter {

// Works on the unsigned value, so that shifting a negative number brings in no sign bits. 258
// (0x102) goes out as 02 01 00 00.
void PutInt32(std::vector<uint8_t>& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutUInt16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Copies the bit pattern with memcpy, which keeps the value exact and avoids reading a float
// through an integer pointer.
void PutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt32(out, static_cast<int32_t>(bits));
}

void PutVector(std::vector<uint8_t>& out, const CVector& v) {
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
}

// The order is w first, then x, y, z; rotation keys in track images depend on it.
void PutQuaternion(std::vector<uint8_t>& out, const CQuaternion& q) {
    PutFloat(out, q.w);
    PutFloat(out, q.x);
    PutFloat(out, q.y);
    PutFloat(out, q.z);
}

namespace {

// Blocks of four needed for the items, rounded up: 0 items give 0 blocks, 4 give 1 and 5 give 2.
size_t BlockCount(size_t items) { return (items + 3) / 4; }

// Returns false in every case, so that a check can report and leave in one statement; a null
// `error` just drops the reason.
bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// Expects a variant count of at least 1, which both writers test first: once the first check has
// passed, positions[0] exists for the checks below and for the writers.
bool Check(const FigureMesh& m, std::string* error) {
    if (m.positions.size() != static_cast<size_t>(m.variants)) return Fail(error, "positions need one list per variant");
    for (const auto& list : m.positions)
        if (list.size() != m.positions[0].size()) return Fail(error, "variants differ in their position count");
    const size_t v = static_cast<size_t>(m.variants);
    if (m.centre.size() != v || m.boxMin.size() != v || m.boxMax.size() != v || m.radius.size() != v)
        return Fail(error, "bounds need one value per variant");
    // Indices are 16 bits wide and reach 0 to 65535, so 65536 items are the most that can be
    // addressed.
    if (m.positions[0].size() > 65536 || m.normals.size() > 65536 || m.texCoords.size() > 65536)
        return Fail(error, "more than 65536 positions, normals or texture coordinates");
    return true;
}

// Grouped by kind, not by variant: the centres of all variants, then all lower corners, all upper
// corners and all radii.
void PutBounds(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (const CVector& c : m.centre) PutVector(out, c);
    for (const CVector& c : m.boxMin) PutVector(out, c);
    for (const CVector& c : m.boxMax) PutVector(out, c);
    for (float r : m.radius) PutFloat(out, r);
}

// Per block: the x group of every variant, then y, then z.
void PutPositionBlocks(std::vector<uint8_t>& out, const FigureMesh& m) {
    const size_t count = m.positions[0].size();
    for (size_t b = 0; b < BlockCount(count); ++b)
        for (int axis = 0; axis < 3; ++axis)
            for (const auto& list : m.positions)
                for (size_t lane = 0; lane < 4; ++lane) {
                    // Lanes past the end repeat the last position: with 5 positions, block 1 reads
                    // index 4 four times. An empty list has no blocks, so count - 1 is not reached
                    // with a count of 0.
                    const CVector& p = list[std::min(4 * b + lane, count - 1)];
                    PutFloat(out, axis == 0 ? p.x : axis == 1 ? p.y : p.z);
                }
}

void PutNormalBlocks(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (size_t b = 0; b < BlockCount(m.normals.size()); ++b) {
        for (int axis = 0; axis < 3; ++axis)
            for (size_t lane = 0; lane < 4; ++lane) {
                const size_t i = 4 * b + lane;
                const CVector n = i < m.normals.size() ? m.normals[i] : CVector();
                PutFloat(out, axis == 0 ? n.x : axis == 1 ? n.y : n.z);
            }
        // A fourth group of four zeros follows x, y and z, which makes a normal block 16 floats or
        // 64 bytes.
        for (int lane = 0; lane < 4; ++lane) PutFloat(out, 0.0f);
    }
}

void PutTexCoords(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (const auto& [u, v] : m.texCoords) {
        PutFloat(out, u);
        PutFloat(out, v);
    }
}

void PutIndices(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (uint16_t i : m.indices) PutUInt16(out, i);
}

void PutRecords(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (const auto& r : m.records)
        for (uint16_t i : r) PutUInt16(out, i);
}

void PutPairs(std::vector<uint8_t>& out, const FigureMesh& m) {
    for (const auto& p : m.pairs)
        for (uint16_t i : p) PutUInt16(out, i);
}

int32_t Count(size_t n) { return static_cast<int32_t>(n); }

} // namespace

// Clears the old bounds first, so it can run again after the positions change. For x values from 1
// to 5 the centre is 3 and the box runs from -2 to 2.
void ComputeBounds(FigureMesh& m) {
    m.centre.clear();
    m.boxMin.clear();
    m.boxMax.clear();
    m.radius.clear();
    for (const auto& list : m.positions) {
        CVector lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const CVector& p : list) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        // An empty list would leave the inverted start values in place; it gets a zero box and a
        // zero radius instead.
        if (list.empty()) lo = hi = CVector();
        const CVector centre = (lo + hi) * 0.5f;
        float radius = 0.0f;
        // Measured to the farthest position, which can be nearer than the corners of the box. It
        // needs the finished centre, hence the second pass.
        for (const CVector& p : list) radius = std::max(radius, std::sqrt((p - centre).LengthSquared()));
        m.centre.push_back(centre);
        m.boxMin.push_back(lo - centre);
        m.boxMax.push_back(hi - centre);
        m.radius.push_back(radius);
    }
}

// Puts all counts in the header, ahead of the data. A failed check returns before `out` is
// cleared, so the caller's bytes stay as they were.
bool WriteTaggedFigure(const FigureMesh& m, std::vector<uint8_t>& out, std::string* error) {
    if (m.variants != 1 && m.variants != 8) return Fail(error, "the tagged form has one or eight variants");
    if (!Check(m, error)) return false;
    out.clear();
    out.insert(out.end(), {'F', 'I', 'G', static_cast<uint8_t>(m.variants == 8 ? '8' : '1')});
    // Positions and normals are counted in blocks of four, the other lists in single items: 5
    // positions are written as 2.
    PutInt32(out, Count(BlockCount(m.positions[0].size())));
    PutInt32(out, Count(BlockCount(m.normals.size())));
    PutInt32(out, Count(m.texCoords.size()));
    PutInt32(out, Count(m.indices.size()));
    PutInt32(out, Count(m.records.size()));
    PutInt32(out, Count(m.pairs.size()));
    PutInt32(out, 0);
    PutInt32(out, m.meshValue);
    PutInt32(out, m.textureMode);
    PutBounds(out, m);
    PutPositionBlocks(out, m);
    PutNormalBlocks(out, m);
    PutTexCoords(out, m);
    PutIndices(out, m);
    PutRecords(out, m);
    PutPairs(out, m);
    return true;
}

// Here each list's count stands directly before its data, and the indices come last instead of
// ahead of the records. The order of these calls is the file layout.
bool WriteUntaggedFigure(const FigureMesh& m, std::vector<uint8_t>& out, std::string* error) {
    if (m.variants != 6) return Fail(error, "the untagged form has six variants");
    if (!Check(m, error)) return false;
    out.clear();
    PutInt32(out, m.meshValue);
    PutInt32(out, m.textureMode);
    PutBounds(out, m);
    PutInt32(out, Count(BlockCount(m.positions[0].size())));
    PutPositionBlocks(out, m);
    PutInt32(out, Count(BlockCount(m.normals.size())));
    PutNormalBlocks(out, m);
    PutInt32(out, Count(m.texCoords.size()));
    PutTexCoords(out, m);
    PutInt32(out, 0);  // no face records
    PutInt32(out, Count(m.records.size()));
    PutRecords(out, m);
    PutInt32(out, Count(m.pairs.size()));
    PutPairs(out, m);
    PutInt32(out, Count(m.indices.size()));
    PutIndices(out, m);
    return true;
}

// Twelve bytes per variant and no count in front, so only the length of the record tells how many
// there are.
std::vector<uint8_t> WriteBoneRecord(const std::vector<CVector>& variants) {
    std::vector<uint8_t> out;
    for (const CVector& v : variants) PutVector(out, v);
    return out;
}

std::vector<uint8_t> WriteTrackImage(const std::vector<CQuaternion>& rotations, const std::vector<CVector>& positions,
                                     const std::vector<std::vector<CVector>>& frames) {
    std::vector<uint8_t> out;
    PutInt32(out, Count(rotations.size()));
    for (const CQuaternion& q : rotations) PutQuaternion(out, q);
    PutInt32(out, Count(positions.size()));
    for (const CVector& p : positions) PutVector(out, p);
    PutInt32(out, Count(frames.size()));
    // The vertex count is taken from the first frame and written once, so frames of differing
    // length would shift everything after them. Without frames there is no frames[0] to ask, and 0
    // is written.
    PutInt32(out, frames.empty() ? 0 : Count(frames[0].size()));
    for (const auto& frame : frames)
        for (const CVector& v : frame) PutVector(out, v);
    return out;
}

std::vector<uint8_t> WriteNamePairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<uint8_t> out;
    PutInt32(out, Count(pairs.size()));
    for (const auto& [name, parent] : pairs)
        for (const std::string* text : {&name, &parent}) {
            PutInt32(out, Count(text->size()));
            out.insert(out.end(), text->begin(), text->end());
        }
    return out;
}

} // namespace modelwriter
