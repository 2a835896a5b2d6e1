/*
 * Decodes the byte images of skeleton and motion files into plain structures. The readers walk the
 * bytes with a cursor and check a count against what is left before they resize a vector or load
 * an item, because the little-endian loads on the cursor's position check nothing themselves.
 * Results are gathered in locals or blended after the last check, so a refused file leaves the
 * caller's output as it was.
 */
#include "models/model_files.h"

#include "core/byte_cursor.h"
#include "gfx/transform_library.h"
#include "models/figure_data.h"
#include "models/proportion_blend.h"

namespace {

constexpr size_t kVectorSize = 12;
constexpr size_t kQuaternionSize = 16;

CQuaternion LoadQuaternionLE(const uint8_t* p) {
    return {LoadFloatLE(p), LoadFloatLE(p + 4), LoadFloatLE(p + 8), LoadFloatLE(p + 12)};
}

// A count read at the cursor that is not negative and whose `element`-byte
// items all lie in what is left.
bool ReadFittingCount(CByteCursor& in, size_t element, int32_t& count) {
    // The count is written before the checks, so it means something only when the answer is true.
    count = in.ReadInt32();
    if (in.IsShort() || count < 0) return false;
    // The product is taken in 64 bits: a count near 2^31 times a 40-byte item would wrap to a
    // small number in 32 bits and pass. A count that passes also bounds the caller's resize by the
    // size of the file.
    return static_cast<uint64_t>(count) * element <= in.Remaining();
}

// The count must already have passed ReadFittingCount for 12-byte items: the loop loads straight
// from the cursor, and the closing IsShort test comes after those loads.
bool ReadVectors(CByteCursor& in, int32_t count, std::vector<CVector>& out) {
    out.resize(static_cast<size_t>(count));
    for (CVector& v : out) {
        v = LoadVectorLE(in.Position());
        in.Skip(kVectorSize);
    }
    return !in.IsShort();
}

// A string of a name file: int32 length and that many bytes, cut at the first
// zero byte.
bool ReadLengthString(CByteCursor& in, std::string& out) {
    int32_t length = 0;
    if (!ReadFittingCount(in, 1, length)) return false;
    const char* text = reinterpret_cast<const char*>(in.Position());
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n] != '\0') ++n;
    out.assign(text, n);
    // The cursor moves by the stored length, not by the length of the text: a length of 8 over
    // "arm", a zero byte and four more bytes gives "arm" and still skips 8, so the next string is
    // read from its own start.
    in.Skip(static_cast<size_t>(length));
    return true;
}

} // namespace

bool BlendBoneRecord(const uint8_t* data, int32_t size, float f1, float f2, float f3, CVector& offset) {
    if (!data) return false;
    // The size alone picks the form: 72 bytes are six variants of a 12-byte vector, 96 bytes are
    // eight.
    if (size == kSixPointBoneSize) {
        offset = BlendVector(data, kSixPoints, f1, f2, f3);
        return true;
    }
    if (size == kEightCornerBoneSize) {
        offset = BlendVector(data, kEightCorners, f1, f2, f3);
        return true;
    }
    return false;
}

bool BlendSixPointBone(const uint8_t* data, int32_t size, float f1, float f2, float f3, CVector& offset) {
    return size == kSixPointBoneSize && BlendBoneRecord(data, size, f1, f2, f3, offset);
}

CQuaternion STrackImage::Rotation(int32_t i) const { return LoadQuaternionLE(rotations + kQuaternionSize * size_t(i)); }

CVector STrackImage::Position(int32_t i) const { return LoadVectorLE(positions + kVectorSize * size_t(i)); }

// Frames lie one after another: with 10 vertices, frame 3 starts 12 * 3 * 10 = 360 bytes in. Like
// the other accessors this tests no index, so the caller keeps it below the track's counts.
const uint8_t* STrackImage::Frame(int32_t f) const {
    return frames + kVectorSize * static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
}

CVector STrackImage::Offset(int32_t f, int32_t i) const { return LoadVectorLE(Frame(f) + kVectorSize * size_t(i)); }

bool ReadTrackImage(const uint8_t* data, int32_t size, STrackImage& track) {
    if (!data || size < 0) return false;
    CByteCursor in(data, static_cast<size_t>(size));
    STrackImage t;
    if (!ReadFittingCount(in, kQuaternionSize, t.rotationCount)) return false;
    if (t.rotationCount) t.rotations = in.Position();
    in.Skip(kQuaternionSize * static_cast<size_t>(t.rotationCount));
    if (!ReadFittingCount(in, kVectorSize, t.positionCount)) return false;
    if (t.positionCount) t.positions = in.Position();
    in.Skip(kVectorSize * static_cast<size_t>(t.positionCount));
    t.frameCount = in.ReadInt32();
    t.vertexCount = in.ReadInt32();
    if (in.IsShort() || t.frameCount < 0 || t.vertexCount < 0 || t.vertexCount > kMaxTrackVertices) return false;
    // The vertex limit tested above keeps this product below 2^51 even for the largest frame
    // count, so it cannot wrap before it is compared with the bytes left.
    const uint64_t frameBytes = uint64_t(t.frameCount) * uint64_t(t.vertexCount) * kVectorSize;
    if (frameBytes > in.Remaining()) return false;
    if (frameBytes) t.frames = in.Position();
    in.Skip(static_cast<size_t>(frameBytes));
    // Bytes after the last frame are accepted but not counted, so this can be smaller than the
    // size passed in.
    t.size = static_cast<int32_t>(in.Position() - data);
    track = t;
    return true;
}

bool ReadNamePairs(const uint8_t* data, int32_t size, std::vector<SNamePair>& pairs) {
    if (!data || size < 0) return false;
    CByteCursor in(data, static_cast<size_t>(size));
    int32_t count = 0;
    // Each pair takes at least its two lengths.
    if (!ReadFittingCount(in, 8, count)) return false;
    std::vector<SNamePair> read(static_cast<size_t>(count));
    for (SNamePair& pair : read)
        if (!ReadLengthString(in, pair.name) || !ReadLengthString(in, pair.parent)) return false;
    pairs = std::move(read);
    return true;
}

bool ReadFigureBounds(const uint8_t* data, int32_t size, float f1, float f2, float f3, CBoundingVolume& volume) {
    SFigureLayout l;
    if (size < 0 || !ParseFigureHead(data, static_cast<size_t>(size), l)) return false;
    // The bounds hold the centre, the box minimum, the box maximum and the radius in that order,
    // with all variants of one value side by side. One step of this size therefore passes a whole
    // vector, and the radii start after three steps, 4 bytes apart.
    const size_t vector = l.VectorBytes();
    volume.centre = BlendVector(l.bounds, l.variants, f1, f2, f3);
    volume.radius = BlendFloat(l.bounds + 3 * vector, 4, l.variants, f1, f2, f3);
    volume.flags |= CBoundingVolume::kRadiusValid;
    volume.boxMin = BlendVector(l.bounds + vector, l.variants, f1, f2, f3);
    volume.boxMax = BlendVector(l.bounds + 2 * vector, l.variants, f1, f2, f3);
    volume.flags |= CBoundingVolume::kBoxValid;
    return true;
}

bool ReadNodeAnimation(const uint8_t* data, int32_t size, SNodeAnimation& node) {
    if (!data || size < 0) return false;
    CByteCursor in(data, static_cast<size_t>(size));
    SNodeAnimation n;
    if (in.Remaining() < kQuaternionSize + kVectorSize) return false;
    n.startRotation = LoadQuaternionLE(in.Position());
    in.Skip(kQuaternionSize);
    n.startPosition = LoadVectorLE(in.Position());
    in.Skip(kVectorSize);
    int32_t count = 0;
    if (!ReadFittingCount(in, kVectorSize, count) || !ReadVectors(in, count, n.baseOffsets)) return false;
    n.frames = in.ReadInt32();
    if (in.IsShort()) return false;

    if (!ReadFittingCount(in, kRotationKeySize, count)) return false;
    n.rotationKeys.resize(static_cast<size_t>(count));
    // A record is two frame numbers (8 bytes), the rotation (16), the axis (12) and the angle (4),
    // which makes the 40 bytes checked above.
    for (SRotationKey& key : n.rotationKeys) {
        const uint8_t* p = in.Position();
        key.startFrame = LoadInt32LE(p);
        key.endFrame = LoadInt32LE(p + 4);
        key.rotation = LoadQuaternionLE(p + 8);
        key.axis = LoadVectorLE(p + 24);
        key.angle = LoadFloatLE(p + 36);
        in.Skip(kRotationKeySize);
    }
    if (!ReadFittingCount(in, kPositionKeySize, count)) return false;
    n.positionKeys.resize(static_cast<size_t>(count));
    for (SPositionKey& key : n.positionKeys) {
        const uint8_t* p = in.Position();
        key.startFrame = LoadInt32LE(p);
        key.endFrame = LoadInt32LE(p + 4);
        key.position = LoadVectorLE(p + 8);
        key.movement = LoadVectorLE(p + 20);
        in.Skip(kPositionKeySize);
    }
    // Each vertex change takes at least its three integers.
    if (!ReadFittingCount(in, 12, count)) return false;
    n.vertexChanges.resize(static_cast<size_t>(count));
    for (SVertexChange& change : n.vertexChanges) {
        change.startFrame = in.ReadInt32();
        change.endFrame = in.ReadInt32();
        // Changes vary in length, so the check on their number is only a lower bound; the offsets
        // of each are checked again here against what is left.
        int32_t offsets = 0;
        if (in.IsShort() || !ReadFittingCount(in, kVectorSize, offsets) || !ReadVectors(in, offsets, change.offsets))
            return false;
    }
    node = std::move(n);
    return true;
}
