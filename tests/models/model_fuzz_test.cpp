// Mutated figure, bone, link, track and node files through every reader: no
// read outside the data (the sanitizers watch), and whatever a reader accepts
// is consistent enough to use.
#include <gtest/gtest.h>

#include <random>

#include "core/memory_stream.h"
#include "models/animation_track.h"
#include "models/bone_node.h"
#include "models/figure.h"
#include "models/model_files.h"
#include "models_test_support.h"

namespace {

// Feeds `read` every prefix of each image, then copies with a few random
// bytes changed, then random bytes.
template <class Read>
void Mutate(const std::vector<std::vector<uint8_t>>& images, uint32_t seed, Read read) {
    // The seed fixes the whole sequence, so a failing input comes back on the next run. Changing a
    // seed, the round counts or the order of images changes each later mutation.
    std::mt19937 rng(seed);
    for (const std::vector<uint8_t>& image : images) {
        // The prefixes run from empty to the whole image, so the unchanged data is read too. Each
        // is copied into a vector of its own: a read past n leaves that buffer instead of landing
        // in the rest of the image.
        for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> bytes = image;
            const int edits = 1 + static_cast<int>(rng() % 6);
            // Between 1 and 6 writes. Two of them may hit the same byte or store the value already
            // there, so a round can change less than `edits` says. Images must not be empty, as
            // the index is taken modulo their size.
            for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
            read(bytes);
        }
    }
    for (int round = 0; round < 200; ++round) {
        // Lengths go from 0 to 399, so the readers also meet an empty buffer here.
        std::vector<uint8_t> bytes(rng() % 400);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        read(bytes);
    }
}

// Touches everything an accepted figure's views point at, as drawing would.
void UseFigure(CFigure& figure) {
    const auto records = figure.GetVertexRecords();
    // A block holds four positions, so this is the first index past the last block.
    const int32_t positions = 4 * figure.GetVertexBlocks().count;
    // The sum only gives the loaded values a use; its result is never checked.
    float sum = 0.0f;
    for (int32_t i = 0; i < figure.GetIndices().count; ++i) {
        const SVertexRecord& r = records.data[figure.GetIndices().data[i]];
        // Checked before the position is used as an index. A failed ASSERT returns from this
        // function only, which is why it has to return void.
        ASSERT_LT(r.position, positions);
        // Index 6, for example, is lane 2 of block 1: 6 / 4 = 1 and 6 % 4 = 2.
        sum += figure.GetVertexBlocks().data[r.position / 4].x[r.position % 4];
        sum += figure.GetNormalBlocks().data[r.normal / 4].x[r.normal % 4];
        sum += figure.GetTexCoords().data[r.texCoord].u;
    }
    for (int32_t i = 0; i < figure.GetLightingPairs().count; ++i) {
        const SLightingPair& p = figure.GetLightingPairs().data[i];
        // The normal of a pair has to name an existing slot of the diffuse colours, not just an
        // existing normal.
        ASSERT_LT(p.normal, figure.DiffuseColors().GetSize());
        sum += figure.GetVertexBlocks().data[p.position / 4].y[p.position % 4];
    }
    (void)sum;
}

} // namespace

TEST(ModelFuzz, FigureData) {
    // Swaps the pipeline used for figure bounds and puts the former one back on destruction, so it
    // has to outlive the figures made inside the lambda.
    models_test::PipelineScope scope;
    models_test::RecordingPipeline projector;
    CTransformLibrary holder(&projector);
    models_test::TriangleRecorder processor;
    const std::vector<std::vector<uint8_t>> images = {models_test::TaggedQuad(8), models_test::TaggedQuad(1),
                                                      models_test::UntaggedQuad()};
    Mutate(images, 41, [&](const std::vector<uint8_t>& bytes) {
        // Both classes get the same bytes, whichever form they were written in, so each also meets
        // images meant for the other.
        for (bool morph : {true, false}) {
            std::unique_ptr<CFigure> figure;
            if (morph) figure = std::make_unique<CMorphFigure>();
            else figure = std::make_unique<CFigureVariant2>();
            const uint8_t* cursor = bytes.data();
            // Refusing the data is a valid answer. The loop then goes on with the other class, and
            // the bounds reader below still runs.
            if (!figure->Unpack(cursor, bytes.data() + bytes.size(), 0.3f, 0.6f, 0.9f)) continue;
            ASSERT_LE(cursor, bytes.data() + bytes.size());
            UseFigure(*figure);
            // Four points for each block, which is what the recording pipeline writes in
            // ProjectBlocks.
            std::vector<SProjectedPoint> points(size_t(4 * figure->GetVertexBlocks().count));
            figure->ProjectVertices(holder, CMatrix::Identity(), points.data(), nullptr);
            SFigureTriangle triangle;
            figure->RasterizeTriangles(processor, points.data(), triangle);
            if (auto* morphing = dynamic_cast<CMorphFigure*>(figure.get())) {
                // The stream form of what was accepted reads back.
                CMemoryStream stream;
                morphing->WriteMesh(stream);
                // Back to the start, since writing has moved the stream to its end.
                stream.Seek(0);
                CMorphFigure copy;
                ASSERT_TRUE(copy.ReadMesh(stream));
            }
        }
        CBoundingVolume volume;
        // Runs on data both classes refused as well. The answer is ignored: only reads outside the
        // buffer would show.
        ReadFigureBounds(bytes.data(), int32_t(bytes.size()), 0.5f, 0.5f, 0.5f, volume);
    });
}

TEST(ModelFuzz, FigureStreamForm) {
    models_test::PipelineScope scope;
    CMorphFigure source;
    const std::vector<uint8_t> data = models_test::TaggedQuad(8);
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(source.Unpack(cursor, data.data() + data.size(), 0, 0, 0));
    source.SetName("hand");
    CMemoryStream stream;
    source.WriteMesh(stream);
    // Copied out of the stream, so the image to mutate no longer depends on it.
    const std::vector<uint8_t> image(stream.GetData(), stream.GetData() + stream.GetSize());
    Mutate({image}, 42, [&](const std::vector<uint8_t>& bytes) {
        CMemoryStream in;
        in.Assign(bytes.data(), int32_t(bytes.size()));
        CMorphFigure figure;
        if (!figure.ReadMesh(in)) return;
        // The views are used only after this call; figures filled by Unpack above go without it.
        figure.BindArrays();
        UseFigure(figure);
    });
}

TEST(ModelFuzz, BoneTrackLinkAndNodeFiles) {
    // This image is put together field by field, so the order of the calls below is its layout.
    std::vector<uint8_t> node;
    modelwriter::PutQuaternion(node, {1, 0, 0, 0});
    modelwriter::PutVector(node, {0, 0, 0});
    for (int32_t word : {1, 0, 0, 0, 8, 1, 0, 8}) modelwriter::PutInt32(node, word);
    for (int i = 0; i < 8; ++i) modelwriter::PutFloat(node, 0.5f);
    for (int32_t word : {1, 0, 8}) modelwriter::PutInt32(node, word);
    for (int i = 0; i < 6; ++i) modelwriter::PutFloat(node, 1.0f);
    for (int32_t word : {1, 2, 3, 1}) modelwriter::PutInt32(node, word);
    modelwriter::PutVector(node, {1, 1, 1});

    // Each image goes to all the readers in the lambda, so a reader also sees well-formed data of
    // the other formats.
    const std::vector<std::vector<uint8_t>> images = {
        modelwriter::WriteBoneRecord(std::vector<CVector>(8, CVector(1, 2, 3))),
        modelwriter::WriteTrackImage({{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 2, 3}}, {{{1, 1, 1}, {2, 2, 2}}}),
        modelwriter::WriteNamePairs({{"pelvis", ""}, {"torso", "pelvis"}, {"head", "torso"}}),
        node,
    };
    Mutate(images, 43, [&](const std::vector<uint8_t>& bytes) {
        const int32_t size = int32_t(bytes.size());
        CVector offset;
        BlendBoneRecord(bytes.data(), size, 0.2f, 0.4f, 0.8f, offset);
        STrackImage track;
        if (ReadTrackImage(bytes.data(), size, track)) {
            ASSERT_LE(track.size, size);
            // The last element shows whether the counts fit the data. A count of zero is skipped,
            // as its last index would be -1.
            if (track.rotationCount) track.Rotation(track.rotationCount - 1);
            if (track.positionCount) track.Position(track.positionCount - 1);
            if (track.frameCount && track.vertexCount) track.Offset(track.frameCount - 1, track.vertexCount - 1);
            CAnimationTrack animated;
            animated.Load(track);
            // Times between keys, close to the last frame, beyond the rotations, below zero and
            // far too large for an int32_t; each must end in valid keys.
            for (float t : {0.5f, float(track.frameCount) - 0.5f, float(track.rotationCount) + 3.0f, -2.0f, 1e30f})
                animated.SetTime(t);
            ASSERT_EQ(animated.GetVertexOffsets().GetSize(), track.vertexCount);
        }
        std::vector<SNamePair> pairs;
        if (ReadNamePairs(bytes.data(), size, pairs)) {
            CBoneSkeleton skeleton;
            // Mutated names can repeat or name a parent that is not there, yet every pair still
            // has to give one node.
            for (const SNamePair& pair : pairs) skeleton.AddNode(pair.name, pair.parent);
            skeleton.ShowRestPose();
            ASSERT_EQ(skeleton.GetNodes().size(), pairs.size());
        }
        SNodeAnimation animation;
        ReadNodeAnimation(bytes.data(), size, animation);
    });
}

TEST(ModelFuzz, NodeKeysThroughAStream) {
    CMemoryStream source;
    CBoneNode::WriteKey(source, SRotationKey{0, 1, {}, {1, 0, 0}, 0.5f});
    CBoneNode::WriteKey(source, SPositionKey{0, 1, {1, 2, 3}, {0, 0, 1}});
    CBoneNode::WriteKey(source, SVertexChange{0, 1, {{1, 1, 1}, {2, 2, 2}}});
    const std::vector<uint8_t> image(source.GetData(), source.GetData() + source.GetSize());
    Mutate({image}, 44, [&](const std::vector<uint8_t>& bytes) {
        CMemoryStream in;
        in.Assign(bytes.data(), int32_t(bytes.size()));
        SRotationKey rotation;
        SPositionKey position;
        SVertexChange change;
        // The keys lie one after another without an index, so they are read in the order they were
        // written, and a failed read ends the attempt.
        if (!CBoneNode::ReadKey(in, rotation) || !CBoneNode::ReadKey(in, position)) return;
        if (!CBoneNode::ReadKey(in, change)) return;
        // An offset takes 12 bytes, three floats of 4. A damaged count that claims more offsets
        // than the data could hold must have been refused.
        ASSERT_LE(change.offsets.size() * 12, size_t(bytes.size()));
    });
}
