/*
 * Turns a posed tree of bone nodes into per-node files and skeleton records. For an animation,
 * each node's two outputs are built in memory by SplitAnimation and then written out in one go,
 * before its children are handled. A partial export starts from the node's own cursors and world
 * pose, so the tree has to be posed first, and its key frames are shifted to count from the part's
 * first frame.
 */
#include "models/bone_export.h"

#include <vector>

#include "core/errors.h"
#include "core/memory_stream.h"
#include "models/bone_node.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

void WriteVector(CStream& stream, const CVector& v) {
    stream.WriteFloat(v.x);
    stream.WriteFloat(v.y);
    stream.WriteFloat(v.z);
}

void WriteQuaternion(CStream& stream, const CQuaternion& q) {
    stream.WriteFloat(q.w);
    stream.WriteFloat(q.x);
    stream.WriteFloat(q.y);
    stream.WriteFloat(q.z);
}

void WriteOffsets(CStream& stream, const std::vector<CVector>& offsets) {
    stream.WriteInt32(static_cast<int32_t>(offsets.size()));
    for (const CVector& v : offsets) WriteVector(stream, v);
}

// The file name in the folder: the name part lower-cased. The prefix stays
// as given, so a folder named in capitals is still the folder written to.
// A name part that is not a plain file name (it would leave the folder)
// gives an empty path.
std::string FileName(const std::string& prefix, const std::string& name, const std::string& extension,
                     std::string& shown) {
    std::string part = platform::ToLowerAscii(name + extension);
    shown = prefix + part;
    bool plain = !part.empty() && part.find_first_of("/\\:") == std::string::npos && part != "." && part != "..";
    return plain ? platform::ToNativePath(shown) : std::string();
}

// Creates the file or reports it fatally.
void CreateOutput(platform::File& file, const std::string& prefix, const std::string& name,
                  const std::string& extension) {
    std::string shown;
    std::string path = FileName(prefix, name, extension, shown);
    if (path.empty() ||
        !file.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate))
        ReportFatalError("Can't opent file \"%s\" for write.\n", shown.c_str());
}

void Flush(platform::File& file, const CMemoryStream& stream, const std::string& prefix, const std::string& name,
           const std::string& extension) {
    int32_t size = stream.GetSize();
    // An empty stream is not written and leaves the new file at zero length; otherwise anything
    // but a full write is fatal.
    if (size > 0 && file.Write(stream.GetData(), static_cast<size_t>(size)) != size) {
        std::string shown;
        FileName(prefix, name, extension, shown);
        ReportFatalError("Can't opent file \"%s\" for write.\n", shown.c_str());
    }
    file.Close();
}

// The keys of one kind from the cursor through the first that starts at
// frame b; a key passed on the way that ends beyond b means b is missing.
template <class Key>
void SplitRange(const std::vector<Key>& keys, int32_t cursor, int32_t b, const CBoneNode& node, const char* kind,
                size_t& first, size_t& count) {
    // A negative cursor starts from the first key. With keys 0-5, 5-10 and 10-15, cursor 1 and b =
    // 10, first is 1 and count is 2: the key starting at b is included and closes the part.
    first = static_cast<size_t>(cursor < 0 ? 0 : cursor);
    count = 0;
    for (size_t i = first; i < keys.size(); ++i) {
        ++count;
        // Tested before the end frame, because the key that starts at b may itself end beyond b. A
        // key 5-12 with b = 10 fails this test and ends in the error below.
        if (keys[i].startFrame == b) return;
        if (keys[i].endFrame > b)
            ReportFatalError("Error during split animation:\nnode %s have no %s key frame %d\n", node.GetName().c_str(),
                             kind, b);
    }
    // The keys ran out before one started at b. A kind with no key from the cursor on has count 0
    // and passes as an empty range.
    if (count > 0)
        ReportFatalError("Error during split animation:\nnode %s have no %s key frame %d\n", node.GetName().c_str(),
                         kind, b);
}

// A count and the keys [first, first + count), their frames made relative to
// frame c.
template <class Key>
void WriteKeys(CStream& ani, const std::vector<Key>& keys, size_t first, size_t count, int32_t c) {
    ani.WriteInt32(static_cast<int32_t>(count));
    for (size_t i = first; i < first + count; ++i) {
        // The frames are shifted in a copy, so the node keeps its own. With c = 5 a key 5-10 is
        // written as 0-5.
        Key key = keys[i];
        key.startFrame -= c;
        key.endFrame -= c;
        CBoneNode::WriteKey(ani, key);
    }
}

// The ranges of the three kinds of key that one ".ani"/".ast" pair holds.
struct SKeyRanges {
    size_t rotationFirst = 0, rotationCount = 0;
    size_t positionFirst = 0, positionCount = 0;
    size_t changeFirst = 0, changeCount = 0;
};

// The ranges' keys as a track image: the quaternions, the positions, then
// the vertex frames (count, vectors per frame, the vectors).
void WriteTrack(CStream& ast, const CBoneNode& node, const SKeyRanges& r) {
    const auto& rotations = node.GetRotationKeys();
    const auto& positions = node.GetPositionKeys();
    const auto& changes = node.GetVertexChanges();
    ast.WriteInt32(static_cast<int32_t>(r.rotationCount));
    for (size_t i = r.rotationFirst; i < r.rotationFirst + r.rotationCount; ++i)
        WriteQuaternion(ast, rotations[i].rotation);
    ast.WriteInt32(static_cast<int32_t>(r.positionCount));
    for (size_t i = r.positionFirst; i < r.positionFirst + r.positionCount; ++i)
        WriteVector(ast, positions[i].position);
    ast.WriteInt32(static_cast<int32_t>(r.changeCount));
    // The image has one vector count for all its vertex frames, so the changes of a range need
    // equally long offset lists. For an empty range changeFirst may lie past the end of the list
    // and must not be used as an index.
    ast.WriteInt32(r.changeCount == 0 ? 0 : static_cast<int32_t>(changes[r.changeFirst].offsets.size()));
    for (size_t i = r.changeFirst; i < r.changeFirst + r.changeCount; ++i)
        for (const CVector& v : changes[i].offsets) WriteVector(ast, v);
}

void WriteWhole(CBoneNode& node, CStream& ani, CStream& ast) {
    WriteQuaternion(ani, node.GetStartRotation());
    WriteVector(ani, node.GetStartPosition());
    WriteOffsets(ani, node.GetCurrentOffsets());
    ani.WriteInt32(node.GetFrames());
    SKeyRanges all;
    all.rotationCount = node.GetRotationKeys().size();
    all.positionCount = node.GetPositionKeys().size();
    all.changeCount = node.GetVertexChanges().size();
    WriteKeys(ani, node.GetRotationKeys(), 0, all.rotationCount, 0);
    WriteKeys(ani, node.GetPositionKeys(), 0, all.positionCount, 0);
    WriteKeys(ani, node.GetVertexChanges(), 0, all.changeCount, 0);
    WriteTrack(ast, node, all);
}

void WritePart(CBoneNode& node, CStream& ani, CStream& ast, int32_t b) {
    const auto& rotations = node.GetRotationKeys();
    const auto& positions = node.GetPositionKeys();
    const auto& changes = node.GetVertexChanges();
    // The node stands at the start of the key its rotation cursor is on.
    int32_t rotationCursor = node.GetRotationCursor() < 0 ? 0 : node.GetRotationCursor();
    // The first frame of the part. It comes from the rotation keys alone but is the zero point for
    // all three kinds; a cursor past the last rotation key gives 0.
    int32_t c = static_cast<size_t>(rotationCursor) < rotations.size()
                    ? rotations[static_cast<size_t>(rotationCursor)].startFrame
                    : 0;
    int32_t changeCursor = node.GetVertexChangeCursor() < 0 ? 0 : node.GetVertexChangeCursor();
    // A change that ends at c is over when the part begins. With c = 10 a change 5-10 is passed
    // over and the range starts at the next one.
    if (static_cast<size_t>(changeCursor) < changes.size() && changes[static_cast<size_t>(changeCursor)].endFrame == c)
        ++changeCursor;

    CQuaternion rotation = node.GetWorldRotation();
    CBoneNode* parent = node.GetParent();
    // Takes the parent's turn out again: ComputeRestPose forms the world rotation as P times K, so
    // conjugate(P) times it gives K for unit quaternions. A root's world rotation is used as it
    // is.
    if (parent) rotation = CQuaternion::Product(parent->GetWorldRotation().Conjugate(), rotation);
    WriteQuaternion(ani, rotation);
    WriteVector(ani, parent ? node.GetStartPosition() : node.GetWorldPosition());
    WriteOffsets(ani, node.GetCurrentOffsets());
    ani.WriteInt32(b - c);

    SKeyRanges r;
    SplitRange(rotations, rotationCursor, b, node, "rotation", r.rotationFirst, r.rotationCount);
    SplitRange(positions, node.GetPositionCursor(), b, node, "position", r.positionFirst, r.positionCount);
    SplitRange(changes, changeCursor, b, node, "morphing", r.changeFirst, r.changeCount);
    WriteKeys(ani, rotations, r.rotationFirst, r.rotationCount, c);
    WriteKeys(ani, positions, r.positionFirst, r.positionCount, c);
    WriteKeys(ani, changes, r.changeFirst, r.changeCount, c);
    WriteTrack(ast, node, r);
}

// An empty name is written as length 1 and one zero byte, which keeps it distinct from the bare 0
// of a missing parent.
void WriteName(CStream& stream, const std::string& name) {
    stream.WriteInt32(static_cast<int32_t>(name.size() + 1));
    stream.Write(name.c_str(), static_cast<int32_t>(name.size() + 1));
}

}  // namespace

void SplitAnimation(CBoneNode& node, CStream& ani, CStream& ast, int32_t frame) {
    // Frame 0 is an ordinary end frame; -1 alone selects the whole animation.
    if (frame == -1) WriteWhole(node, ani, ast);
    else WritePart(node, ani, ast, frame);
}

// The same end frame goes down the whole subtree, so in a partial export each node's keys have to
// meet it.
void WriteAnimationFiles(CBoneNode& node, const std::string& prefix, const std::string& suffix, int32_t frame) {
    std::string name = node.GetName() + suffix;
    platform::File aniFile;
    platform::File astFile;
    CreateOutput(aniFile, prefix, name, ".ani");
    CreateOutput(astFile, prefix, name, ".ast");
    CMemoryStream ani;
    CMemoryStream ast;
    SplitAnimation(node, ani, ast, frame);
    Flush(aniFile, ani, prefix, name, ".ani");
    Flush(astFile, ast, prefix, name, ".ast");
    for (int32_t i = 0; i < node.GetChildCount(); ++i) WriteAnimationFiles(*node.GetChild(i), prefix, suffix, frame);
}

void WriteBoneFiles(const CBoneNode& node, const std::string& prefix) {
    platform::File file;
    CreateOutput(file, prefix, node.GetName(), ".bon");
    CMemoryStream stream;
    WriteBoneOffset(stream, node);
    Flush(file, stream, prefix, node.GetName(), ".bon");
    for (int32_t i = 0; i < node.GetChildCount(); ++i) WriteBoneFiles(*node.GetChild(i), prefix);
}

void WriteSkeletonRecord(CStream& stream, const CBoneNode& node) {
    WriteName(stream, node.GetName());
    if (node.GetParent()) WriteName(stream, node.GetParent()->GetName());
    else stream.WriteInt32(0);
}

// A node comes before its children, so a reader that hands the records to CBoneSkeleton::AddNode
// in order has added the parent by the time a child names it.
void WriteSkeletonTree(CStream& stream, const CBoneNode& node) {
    WriteSkeletonRecord(stream, node);
    for (int32_t i = 0; i < node.GetChildCount(); ++i) WriteSkeletonTree(stream, *node.GetChild(i));
}

void WriteBoneOffset(CStream& stream, const CBoneNode& node) { WriteVector(stream, node.GetBoneOffset()); }

bool ReadNodeAnimation(CStream& stream, CBoneNode& node) {
    // All the bytes left are taken as this node's data, so nothing else may follow it in the
    // stream.
    int32_t size = stream.GetSize() - stream.GetPosition();
    if (size < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && stream.Read(bytes.data(), size) != size) return false;
    return node.Load(bytes.data(), size);
}
