// Model files: figure data (both figure kinds), the figure stream form, bone
// records, track images (read and evaluated by an animation track), skeleton
// link files (also built into a first-generation skeleton and posed), node
// files, the node files' key records through a stream, and figure bounds.
// The first byte picks the reader.
#include <memory>

#include "fuzz_support.h"
#include "quad_figure.h"
#include "modelwriter/model_writer.h"
#include "models/animation_track.h"
#include "models/bone_node.h"
#include "models/figure.h"
#include "models/model_files.h"

namespace {

// The values are part of the input format, since the first byte modulo kReaderCount picks the
// reader. With nine readers, byte 10 picks kSharedFigure. Reordering them, or adding one, changes
// what stored inputs mean. kReaderCount has to stay last.
enum : uint8_t {
    kMorphFigure,
    kSharedFigure,
    kStreamForm,
    kBoneRecord,
    kTrackImage,
    kNamePairs,
    kNodeFile,
    kFigureBounds,
    kNodeKeys,
    kReaderCount,
};

FuzzBytes Tagged(int variants) {
    FuzzBytes out;
    modelwriter::WriteTaggedFigure(QuadFigure(variants), out);
    return out;
}

FuzzBytes Untagged() {
    FuzzBytes out;
    modelwriter::WriteUntaggedFigure(QuadFigure(6), out);
    return out;
}

// Writes a node image by hand, field after field. The quaternion and the vector take 28 bytes, so
// the first run of words starts there. The seed's claim offsets 29 and 49 point at the first and
// sixth of those words, both 1, counted with the selector byte in front. Inserting a field earlier
// means moving those offsets too.
FuzzBytes NodeFile() {
    FuzzBytes d;
    modelwriter::PutQuaternion(d, {1, 0, 0, 0});
    modelwriter::PutVector(d, {0, 0, 1});
    for (int32_t word : {1, 0, 0, 0, 8, 1, 0, 8}) modelwriter::PutInt32(d, word);
    for (int i = 0; i < 8; ++i) modelwriter::PutFloat(d, 0.5f);
    for (int32_t word : {1, 0, 8}) modelwriter::PutInt32(d, word);
    for (int i = 0; i < 6; ++i) modelwriter::PutFloat(d, 1.0f);
    for (int32_t word : {1, 2, 3, 1}) modelwriter::PutInt32(d, word);
    modelwriter::PutVector(d, {1, 1, 1});
    return d;
}

std::unique_ptr<CFigure> MakeFigure(bool morph) {
    if (morph) return std::make_unique<CMorphFigure>();
    return std::make_unique<CFigureVariant2>();
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The bounds reader is fed the same figure images as the two figure kinds. The number in the
    // prefix keeps the seed names apart: figure0, figure1 and figure7.
    for (uint8_t kind : {kMorphFigure, kSharedFigure, kFigureBounds}) {
        const std::string prefix = "figure" + std::to_string(kind);
        // The offsets are six 32-bit words in a row, starting after the selector byte and the
        // first four bytes of the image.
        seeds.AddWithLargeClaims(prefix + "-8", fuzz::Selected(kind, Tagged(8)), {5, 9, 13, 17, 21, 25});
        seeds.Add(prefix + "-1", fuzz::Selected(kind, Tagged(1)));
        seeds.Add(prefix + "-untagged", fuzz::Selected(kind, Untagged()));
    }
    CMorphFigure figure;
    const FuzzBytes quad = Tagged(8);
    const uint8_t* cursor = quad.data();
    // The stream form is written from a loaded figure, so the quad is unpacked first. If that
    // fails, the seed is left out.
    if (figure.Unpack(cursor, quad.data() + quad.size(), 0, 0, 0)) {
        figure.SetName("arm");
        seeds.AddWithLargeClaims("stream", fuzz::Selected(kStreamForm, fuzz::Written([&](CStream& s) {
                                     figure.WriteMesh(s);
                                 })),
                                 {1, 8});
    }
    seeds.Add("bone6", fuzz::Selected(kBoneRecord, modelwriter::WriteBoneRecord(std::vector<CVector>(6, {1, 2, 3}))));
    seeds.Add("bone8", fuzz::Selected(kBoneRecord, modelwriter::WriteBoneRecord(std::vector<CVector>(8, {1, 2, 3}))));
    // The offsets follow from one key of each kind. The rotation count is at 1, behind the
    // selector. Four bytes of count and 16 of rotation lead to the position count at 21, and four
    // and 12 more to the two sizes of the vertex table at 37 and 41. Adding keys here moves the
    // later offsets.
    seeds.AddWithLargeClaims(
        "track", fuzz::Selected(kTrackImage, modelwriter::WriteTrackImage({{1, 0, 0, 0}}, {{1, 2, 3}}, {{{1, 1, 1}}})),
        {1, 21, 37, 41});
    seeds.AddWithLargeClaims(
        "links", fuzz::Selected(kNamePairs, modelwriter::WriteNamePairs({{"pelvis", ""}, {"torso", "pelvis"}})),
        {1, 5});
    seeds.AddWithLargeClaims("node", fuzz::Selected(kNodeFile, NodeFile()), {29, 49});
    // The three keys are written in the order in which the kNodeKeys case reads them back.
    seeds.AddWithLargeClaims("keys", fuzz::Selected(kNodeKeys, fuzz::Written([](CStream& s) {
                                 CBoneNode::WriteKey(s, SRotationKey{0, 1, {}, {1, 0, 0}, 0.5f});
                                 CBoneNode::WriteKey(s, SPositionKey{0, 1, {1, 2, 3}, {0, 0, 1}});
                                 CBoneNode::WriteKey(s, SVertexChange{0, 1, {{1, 1, 1}}});
                             })),
                             {81});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // Without a first byte there is no reader to pick. An input of one byte goes on, and its
    // reader gets an empty body.
    if (size == 0) return;
    const uint8_t reader = data[0] % kReaderCount;
    const uint8_t* body = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);
    switch (reader) {
    case kMorphFigure:
    case kSharedFigure: {
        std::unique_ptr<CFigure> figure = MakeFigure(reader == kMorphFigure);
        const uint8_t* cursor = body;
        if (!figure->Unpack(cursor, body + n, 0.25f, 0.5f, 0.75f)) return;
        // Walk what the views point at, as drawing does.
        float sum = 0.0f;
        // Each index leads to a record, whose position and normal are stored in blocks of four:
        // position 6 is lane 2 of block 1. Nothing is checked on the way, so the walk relies on
        // Unpack having accepted only figures whose indices stay inside their arrays.
        const auto indices = figure->GetIndices();
        for (int32_t i = 0; i < indices.count; ++i) {
            const SVertexRecord& r = figure->GetVertexRecords().data[indices.data[i]];
            sum += figure->GetVertexBlocks().data[r.position / 4].x[r.position % 4];
            sum += figure->GetNormalBlocks().data[r.normal / 4].y[r.normal % 4];
            sum += figure->GetTexCoords().data[r.texCoord].u;
        }
        // The volatile store keeps the compiler from dropping the sum, and with it the reads
        // above.
        volatile float keep = sum;
        (void)keep;
        return;
    }
    case kStreamForm: {
        CMemoryStream stream = fuzz::StreamOf(body, size_t(n));
        CMorphFigure figure;
        if (figure.ReadMesh(stream)) figure.BindArrays();
        return;
    }
    case kBoneRecord: {
        CVector offset;
        BlendBoneRecord(body, n, 0.5f, 0.5f, 0.5f, offset);
        return;
    }
    case kTrackImage: {
        STrackImage track;
        if (!ReadTrackImage(body, n, track)) return;
        // The last key is the one closest to the end of the image. The tests for zero matter
        // because count - 1 has no valid key in an empty table.
        if (track.rotationCount) track.Rotation(track.rotationCount - 1);
        if (track.positionCount) track.Position(track.positionCount - 1);
        // An offset needs both a frame and a vertex, so either count being zero rules it out.
        if (track.frameCount && track.vertexCount) track.Offset(track.frameCount - 1, track.vertexCount - 1);
        // Evaluated between keys, past them and before them, as a playing
        // animation does.
        CAnimationTrack animated;
        animated.Load(track);
        // For the seed track, with one frame and one rotation, the times are 0.5, 0.5, 4, -2 and
        // 1e30. The last is far beyond what a 32-bit integer holds.
        for (float t : {0.5f, float(track.frameCount) - 0.5f, float(track.rotationCount) + 3.0f, -2.0f, 1e30f})
            animated.SetTime(t);
        return;
    }
    case kNamePairs: {
        std::vector<SNamePair> pairs;
        if (!ReadNamePairs(body, n, pairs)) return;
        CBoneSkeleton skeleton;
        // Nodes are added in file order, so a damaged file can name a parent that comes later, is
        // the node itself or does not exist.
        for (const SNamePair& pair : pairs) skeleton.AddNode(pair.name, pair.parent);
        skeleton.ShowRestPose();
        return;
    }
    case kNodeKeys: {
        CMemoryStream stream = fuzz::StreamOf(body, size_t(n));
        SRotationKey rotation;
        SPositionKey position;
        SVertexChange change;
        // The keys share one stream, so a later key is read only if the one before it was read
        // whole.
        if (CBoneNode::ReadKey(stream, rotation) && CBoneNode::ReadKey(stream, position))
            CBoneNode::ReadKey(stream, change);
        return;
    }
    case kNodeFile: {
        SNodeAnimation node;
        ReadNodeAnimation(body, n, node);
        return;
    }
    // The modulo leaves only kFigureBounds for this case.
    default: {
        CBoundingVolume volume;
        ReadFigureBounds(body, n, 0.5f, 0.5f, 0.5f, volume);
        return;
    }
    }
}
