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

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The file name in the folder: the name part lower-cased. The prefix stays
// as given, so a folder named in capitals is still the folder written to.
// A name part that is not a plain file name (it would leave the folder)
// gives an empty path.
std::string FileName(const std::string& prefix, const std::string& name, const std::string& extension,
                     std::string& shown) {
    std::string part = Lower(name + extension);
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
    first = static_cast<size_t>(cursor < 0 ? 0 : cursor);
    count = 0;
    for (size_t i = first; i < keys.size(); ++i) {
        ++count;
        if (keys[i].startFrame == b) return;
        if (keys[i].endFrame > b)
            ReportFatalError("Error during split animation:\nnode %s have no %s key frame %d\n", node.GetName().c_str(),
                             kind, b);
    }
    if (count > 0)
        ReportFatalError("Error during split animation:\nnode %s have no %s key frame %d\n", node.GetName().c_str(),
                         kind, b);
}

void WriteWhole(CBoneNode& node, CStream& ani, CStream& ast) {
    WriteQuaternion(ani, node.GetStartRotation());
    WriteVector(ani, node.GetStartPosition());
    WriteOffsets(ani, node.GetCurrentOffsets());
    ani.WriteInt32(node.GetFrames());
    const auto& rotations = node.GetRotationKeys();
    const auto& positions = node.GetPositionKeys();
    const auto& changes = node.GetVertexChanges();
    ani.WriteInt32(static_cast<int32_t>(rotations.size()));
    for (const auto& key : rotations) CBoneNode::WriteKey(ani, key);
    ani.WriteInt32(static_cast<int32_t>(positions.size()));
    for (const auto& key : positions) CBoneNode::WriteKey(ani, key);
    ani.WriteInt32(static_cast<int32_t>(changes.size()));
    for (const auto& key : changes) CBoneNode::WriteKey(ani, key);

    ast.WriteInt32(static_cast<int32_t>(rotations.size()));
    for (const auto& key : rotations) WriteQuaternion(ast, key.rotation);
    ast.WriteInt32(static_cast<int32_t>(positions.size()));
    for (const auto& key : positions) WriteVector(ast, key.position);
    ast.WriteInt32(static_cast<int32_t>(changes.size()));
    ast.WriteInt32(changes.empty() ? 0 : static_cast<int32_t>(changes[0].offsets.size()));
    for (const auto& key : changes)
        for (const CVector& v : key.offsets) WriteVector(ast, v);
}

void WritePart(CBoneNode& node, CStream& ani, CStream& ast, int32_t b) {
    const auto& rotations = node.GetRotationKeys();
    const auto& positions = node.GetPositionKeys();
    const auto& changes = node.GetVertexChanges();
    // The node stands at the start of the key its rotation cursor is on.
    int32_t rotationCursor = node.GetRotationCursor() < 0 ? 0 : node.GetRotationCursor();
    int32_t c = static_cast<size_t>(rotationCursor) < rotations.size()
                    ? rotations[static_cast<size_t>(rotationCursor)].startFrame
                    : 0;
    int32_t changeCursor = node.GetVertexChangeCursor() < 0 ? 0 : node.GetVertexChangeCursor();
    if (static_cast<size_t>(changeCursor) < changes.size() && changes[static_cast<size_t>(changeCursor)].endFrame == c)
        ++changeCursor;

    CQuaternion rotation = node.GetWorldRotation();
    CBoneNode* parent = node.GetParent();
    if (parent) rotation = CQuaternion::Product(parent->GetWorldRotation().Conjugate(), rotation);
    WriteQuaternion(ani, rotation);
    WriteVector(ani, parent ? node.GetStartPosition() : node.GetWorldPosition());
    WriteOffsets(ani, node.GetCurrentOffsets());
    ani.WriteInt32(b - c);

    size_t rFirst, rCount, pFirst, pCount, vFirst, vCount;
    SplitRange(rotations, rotationCursor, b, node, "rotation", rFirst, rCount);
    SplitRange(positions, node.GetPositionCursor(), b, node, "position", pFirst, pCount);
    SplitRange(changes, changeCursor, b, node, "morphing", vFirst, vCount);

    ani.WriteInt32(static_cast<int32_t>(rCount));
    for (size_t i = rFirst; i < rFirst + rCount; ++i) {
        SRotationKey key = rotations[i];
        key.startFrame -= c;
        key.endFrame -= c;
        CBoneNode::WriteKey(ani, key);
    }
    ani.WriteInt32(static_cast<int32_t>(pCount));
    for (size_t i = pFirst; i < pFirst + pCount; ++i) {
        SPositionKey key = positions[i];
        key.startFrame -= c;
        key.endFrame -= c;
        CBoneNode::WriteKey(ani, key);
    }
    ani.WriteInt32(static_cast<int32_t>(vCount));
    for (size_t i = vFirst; i < vFirst + vCount; ++i) {
        SVertexChange key = changes[i];
        key.startFrame -= c;
        key.endFrame -= c;
        CBoneNode::WriteKey(ani, key);
    }

    ast.WriteInt32(static_cast<int32_t>(rCount));
    for (size_t i = rFirst; i < rFirst + rCount; ++i) WriteQuaternion(ast, rotations[i].rotation);
    ast.WriteInt32(static_cast<int32_t>(pCount));
    for (size_t i = pFirst; i < pFirst + pCount; ++i) WriteVector(ast, positions[i].position);
    ast.WriteInt32(static_cast<int32_t>(vCount));
    ast.WriteInt32(vCount == 0 ? 0 : static_cast<int32_t>(changes[vFirst].offsets.size()));
    for (size_t i = vFirst; i < vFirst + vCount; ++i)
        for (const CVector& v : changes[i].offsets) WriteVector(ast, v);
}

void WriteName(CStream& stream, const std::string& name) {
    stream.WriteInt32(static_cast<int32_t>(name.size() + 1));
    stream.Write(name.c_str(), static_cast<int32_t>(name.size() + 1));
}

}  // namespace

void SplitAnimation(CBoneNode& node, CStream& ani, CStream& ast, int32_t frame) {
    if (frame == -1) WriteWhole(node, ani, ast);
    else WritePart(node, ani, ast, frame);
}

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

void WriteSkeletonTree(CStream& stream, const CBoneNode& node) {
    WriteSkeletonRecord(stream, node);
    for (int32_t i = 0; i < node.GetChildCount(); ++i) WriteSkeletonTree(stream, *node.GetChild(i));
}

void WriteBoneOffset(CStream& stream, const CBoneNode& node) { WriteVector(stream, node.GetBoneOffset()); }

bool ReadNodeAnimation(CStream& stream, CBoneNode& node) {
    int32_t size = stream.GetSize() - stream.GetPosition();
    if (size < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && stream.Read(bytes.data(), size) != size) return false;
    return node.Load(bytes.data(), size);
}
