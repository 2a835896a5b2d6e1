/*
 * Checks how figure meshes are unpacked from bytes, blended, mirrored, streamed and copied between
 * figures. Unpack parses the data into a layout, blends the stored variants by three factors into
 * vertex blocks of four, and sets up the bounds. A morph figure copies its topology, while
 * CFigureVariant2 points into aligned source data, which must then outlive it. An unpacked figure
 * ignores further data until Done, and a mesh read from a stream needs BindArrays before its
 * getters show it. The pipeline in PipelineScope counts the bounds calls that unpacking makes.
 */
#include "models/figure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_stream.h"
#include "models/figure_data.h"
#include "models_test_support.h"

using models_test::PipelineScope;
using models_test::QuadMesh;
using models_test::TaggedQuad;
using models_test::UntaggedQuad;

namespace {

// Unpack moves the pointer it is given, so it gets a local one and the final position is dropped.
// Temporary data is fine for a morph figure; a figure that shares its data needs the vector to
// outlive it.
bool UnpackAll(CFigure& figure, const std::vector<uint8_t>& data, float a, float b, float c) {
    const uint8_t* cursor = data.data();
    return figure.Unpack(cursor, data.data() + data.size(), a, b, c);
}

// Vertices are packed four to a block with one array per axis, so vertex 5 is lane 1 of block 1.
// The index must lie within four times the block count.
CVector Position(const CFigure& figure, int i) {
    const SVertexBlock& b = figure.GetVertexBlocks().data[i / 4];
    return {b.x[i % 4], b.y[i % 4], b.z[i % 4]};
}

// The quad's variant v has its first corner at (v, 10 v, 100 v).
CVector VariantOrigin(float v) { return {v, 10.0f * v, 100.0f * v}; }

// Allows the rounding that blending brings, unlike the bytewise comparisons further down.
void ExpectSameVector(const CVector& actual, const CVector& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

} // namespace

// Three factors, the number of stored variants, and the index of the variant that must come out
// unmixed.
struct BlendCase {
    int variants;
    float a, b, c;
    int expected;
};

class FigureBlend : public testing::TestWithParam<BlendCase> {};

TEST_P(FigureBlend, PicksTheVariantOfTheFactors) {
    PipelineScope scope;
    const BlendCase& k = GetParam();
    // Six variants exist in the untagged form; the tagged form serves the cases with eight or one.
    const std::vector<uint8_t> data = k.variants == 6 ? UntaggedQuad() : TaggedQuad(k.variants);
    CMorphFigure figure;
    ASSERT_TRUE(UnpackAll(figure, data, k.a, k.b, k.c));
    ExpectSameVector(Position(figure, 0), VariantOrigin(float(k.expected)));
    // Vertex 2 is the opposite corner of the unit quad, so it lies (1, 1, 0) from the first
    // whichever variant is chosen.
    ExpectSameVector(Position(figure, 2), VariantOrigin(float(k.expected)) + CVector(1, 1, 0));
    const SVertexBlock& block = figure.GetVertexBlocks().data[0];
    // The source stores three axes per vertex, so w has to be filled in as 1.
    for (float w : block.w) EXPECT_EQ(w, 1.0f);
    // The stored bounds blend like the positions.
    ExpectSameVector(figure.Bounds().centre, VariantOrigin(float(k.expected)) + CVector(0.5f, 0.5f, 0));
}

// With eight variants the factors weigh 1, 2 and 4, so (1, 1, 1) gives 7. With six, the first two
// choose among variants 0, 1 and 2 and the third adds 3: (1, 0, 1) gives 1 + 3 = 4. Once the
// second factor is 1 the first has no effect, so 0, 0.5 and 1 all lead to variant 2. A single
// variant ignores the factors.
INSTANTIATE_TEST_SUITE_P(Variants, FigureBlend,
                         testing::Values(BlendCase{8, 0, 0, 0, 0}, BlendCase{8, 1, 1, 1, 7}, BlendCase{8, 1, 0, 0, 1},
                                         BlendCase{8, 0, 1, 0, 2}, BlendCase{8, 0, 0, 1, 4},
                                         BlendCase{6, 0, 1, 0, 2}, BlendCase{6, 0.5f, 1, 0, 2},
                                         BlendCase{6, 1, 1, 0, 2}, BlendCase{6, 1, 1, 1, 5},
                                         BlendCase{6, 1, 0, 1, 4}, BlendCase{1, 0.7f, 0.2f, 0.9f, 0}));

// Half of variant 0 and half of variant 1 give (0.5, 5, 50), a point that no stored variant holds.
TEST(FigureBlend, EightVariantsBlendTrilinearly) {
    PipelineScope scope;
    CMorphFigure figure;
    ASSERT_TRUE(UnpackAll(figure, TaggedQuad(8), 0.5f, 0.0f, 0.0f));
    ExpectSameVector(Position(figure, 0), VariantOrigin(0.5f));
}

// The tag's fourth byte selects the number of variants. Anything tried here other than '8' means
// one variant, so even factors of 1 leave the corner at the origin.
TEST(FigureBlend, ATagWithoutTheEightCodeReadsOneVariant) {
    PipelineScope scope;
    std::vector<uint8_t> data = TaggedQuad(1);
    for (uint8_t code : {uint8_t{'1'}, uint8_t{0}, uint8_t{'9'}}) {
        data[3] = code;
        CMorphFigure figure;
        ASSERT_TRUE(UnpackAll(figure, data, 1.0f, 1.0f, 1.0f));
        ExpectSameVector(Position(figure, 0), VariantOrigin(0));
    }
}

// Bounds take 40 bytes per variant and a block of three axes 48. Eight variants put the blocks at
// 40 + 320 and give them 8 x 48 = 384 bytes. The untagged form has a 248-byte head and a 4-byte
// count before its 6 x 48 = 288 bytes.
TEST(FigureLayout, SectionsLieWhereTheFormsPutThem) {
    struct Form {
        std::vector<uint8_t> data;
        size_t blocksAt;
        size_t blockBytes;
    };
    const Form forms[] = {
        {TaggedQuad(8), 40 + 320, 384},
        {TaggedQuad(1), 40 + 40, 48},
        {UntaggedQuad(), 248 + 4, 288},
    };
    for (const Form& f : forms) {
        SFigureLayout l;
        ASSERT_TRUE(ParseFigureData(f.data.data(), f.data.size(), l));
        EXPECT_EQ(size_t(l.vertexBlocks - f.data.data()), f.blocksAt);
        EXPECT_EQ(l.VertexBlockBytes(), f.blockBytes);
        // The parser must use up the data exactly, since Unpack leaves its cursor at this end.
        EXPECT_EQ(l.end, f.data.data() + f.data.size());
        EXPECT_EQ(l.meshValue, 7);
        EXPECT_EQ(l.textureMode, 13);
    }
}

// A caller can unpack figures that lie back to back, because the cursor stops at the first byte
// after this one.
TEST(FigureUnpack, CopiesTopologyAndAdvancesTheCursor) {
    PipelineScope scope;
    std::vector<uint8_t> data = TaggedQuad(8);
    const size_t figureSize = data.size();
    data.push_back(0xAB);  // what follows the figure stays unread
    CMorphFigure figure;
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(figure.Unpack(cursor, data.data() + data.size(), 0, 0, 0));
    EXPECT_EQ(cursor, data.data() + figureSize);
    EXPECT_TRUE(figure.GetFlags() & CFigure::kUnpacked);
    EXPECT_EQ(figure.GetMeshValue(), 7);
    EXPECT_EQ(figure.GetTextureMode(), 13);
    ASSERT_EQ(figure.GetIndices().count, 6);
    EXPECT_EQ(figure.GetIndices().data[5], 3);
    ASSERT_EQ(figure.GetVertexRecords().count, 4);
    EXPECT_EQ(figure.GetVertexRecords().data[3].texCoord, 3);
    ASSERT_EQ(figure.GetTexCoords().count, 4);
    EXPECT_EQ(figure.GetTexCoords().data[3].u, 0.25f);
    EXPECT_EQ(figure.GetLightingPairs().count, 1);
    ASSERT_EQ(figure.GetNormalBlocks().count, 1);
    EXPECT_EQ(figure.GetNormalBlocks().data[0].z[0], 1.0f);
    // Both colour arrays get four entries, as many as there are vertex records.
    EXPECT_EQ(figure.DiffuseColors().GetSize(), 4);
    EXPECT_EQ(figure.SpecularColors().GetSize(), 4);
    // The pipeline's volume for the positions, the stored one in the fields.
    EXPECT_EQ(scope.pipeline.boundsCalls, 1);
    EXPECT_EQ(figure.Bounds().flags & 3u, 3u);
    ExpectSameVector(figure.GetCentre(), {0.5f, 0.5f, 0});
}

// Untagged data leaves the figure's own centre and radius at zero and puts the stored bounds in
// the volume alone, so code that needs bounds for both forms has to read the volume. Specular
// starts as opaque black.
TEST(FigureUnpack, UntaggedDataFillsOnlyTheVolumeAndBlackSpecular) {
    PipelineScope scope;
    CMorphFigure figure;
    ASSERT_TRUE(UnpackAll(figure, UntaggedQuad(), 0, 0, 0));
    ExpectSameVector(figure.GetCentre(), {0, 0, 0});
    EXPECT_EQ(figure.GetRadius(), 0.0f);
    ExpectSameVector(figure.Bounds().centre, {0.5f, 0.5f, 0});
    for (uint32_t c : figure.SpecularColors()) EXPECT_EQ(c, 0xFF000000u);
}

// An unpacked figure reports success but reads nothing: the new data and factors are ignored and
// the cursor stays where it was. A caller must not rely on the cursor to skip the data in that
// case.
TEST(FigureUnpack, ASecondUnpackChangesNothing) {
    PipelineScope scope;
    std::vector<uint8_t> data = TaggedQuad(8);
    CMorphFigure figure;
    ASSERT_TRUE(UnpackAll(figure, data, 0, 0, 0));
    std::vector<uint8_t> other = TaggedQuad(1);
    const uint8_t* cursor = other.data();
    EXPECT_TRUE(figure.Unpack(cursor, other.data() + other.size(), 1, 1, 1));
    EXPECT_EQ(cursor, other.data());
    ExpectSameVector(Position(figure, 0), VariantOrigin(0));
    EXPECT_EQ(scope.pipeline.boundsCalls, 1);
    // Done clears the flags: the next unpack reads anew.
    figure.Done();
    ASSERT_TRUE(UnpackAll(figure, TaggedQuad(8), 1, 1, 1));
    ExpectSameVector(Position(figure, 0), VariantOrigin(7));
}

// Eight variants with no positions are valid data. The block pointer must then be null, and the
// pipeline must not be asked for the bounds of zero blocks.
TEST(FigureUnpack, NoVertexBlocksMeansNoStorageAndNoBoundsCall) {
    PipelineScope scope;
    modelwriter::FigureMesh mesh;
    mesh.variants = 8;
    mesh.positions.assign(8, {});
    modelwriter::ComputeBounds(mesh);
    std::vector<uint8_t> data;
    ASSERT_TRUE(modelwriter::WriteTaggedFigure(mesh, data));
    for (bool morph : {true, false}) {
        std::unique_ptr<CFigure> figure;
        if (morph) figure = std::make_unique<CMorphFigure>();
        else figure = std::make_unique<CFigureVariant2>();
        ASSERT_TRUE(UnpackAll(*figure, data, 0, 0, 0));
        EXPECT_EQ(figure->GetVertexBlocks().count, 0);
        EXPECT_EQ(figure->GetVertexBlocks().data, nullptr);
    }
    EXPECT_EQ(scope.pipeline.boundsCalls, 0);
}

// Data that does not fit its counts is refused: nothing is read past the end
// and the figure stays as it was.
TEST(FigureUnpack, RefusesDataThatDoesNotFitItsCounts) {
    PipelineScope scope;
    // Takes the data by value, so each case damages its own copy. The bytes are copied in with
    // memcpy because the offset need not be aligned for an int.
    auto withInt = [](std::vector<uint8_t> data, size_t at, int32_t value) {
        std::memcpy(data.data() + at, &value, 4);
        return data;
    };
    const std::vector<uint8_t> tagged = TaggedQuad(8);
    const std::vector<uint8_t> untagged = UntaggedQuad();
    SFigureLayout l;
    ASSERT_TRUE(ParseFigureData(tagged.data(), tagged.size(), l));
    // The offsets come from the parsed layout, so the damage lands on the first index and the
    // first vertex record even if the quad's sections move.
    const size_t indexAt = size_t(l.indices - tagged.data());
    const size_t recordAt = size_t(l.vertexRecords - tagged.data());
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // The quad has four records and one normal block, so 0 to 3 are the valid numbers for both.
    // Writing 0x0004 sets the first 16-bit index to 4; 0x00040000 leaves a record's position at 0
    // and sets its second field to 4. The huge counts would overflow 32-bit size arithmetic:
    // 0x7FFFFFFF blocks of 384 bytes. In untagged data the face count follows the blocks, 64 bytes
    // of normals and 32 of texture coordinates, each behind a 4-byte count.
    const Case cases[] = {
        {"one byte short", std::vector<uint8_t>(tagged.begin(), tagged.end() - 1)},
        {"only the tag", std::vector<uint8_t>(tagged.begin(), tagged.begin() + 4)},
        {"head without bounds", std::vector<uint8_t>(tagged.begin(), tagged.begin() + 60)},
        {"huge block count", withInt(tagged, 4, 0x7FFFFFFF)},
        {"negative normal count", withInt(tagged, 8, -1)},
        {"texture coordinates beyond the data", withInt(tagged, 12, 1000)},
        {"index past the records", withInt(tagged, indexAt, 0x0004)},
        {"record past the normals", withInt(tagged, recordAt, 0x00040000)},
        {"untagged one byte short", std::vector<uint8_t>(untagged.begin(), untagged.end() - 1)},
        {"untagged head only", std::vector<uint8_t>(untagged.begin(), untagged.begin() + 248)},
        {"untagged huge face count", withInt(untagged, size_t(248 + 4 + 288 + 4 + 64 + 4 + 32), 0x10000000)},
        {"empty", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (bool morph : {true, false}) {
            std::unique_ptr<CFigure> figure;
            if (morph) figure = std::make_unique<CMorphFigure>();
            else figure = std::make_unique<CFigureVariant2>();
            // For the empty case the start equals the end and may be null, so the size has to be
            // tested before anything is read.
            const uint8_t* cursor = k.data.data();
            EXPECT_FALSE(figure->Unpack(cursor, k.data.data() + k.data.size(), 0, 0, 0));
            EXPECT_EQ(cursor, k.data.data());
            EXPECT_FALSE(figure->GetFlags() & CFigure::kUnpacked);
            EXPECT_EQ(figure->GetVertexBlocks().count, 0);
            EXPECT_EQ(figure->GetIndices().count, 0);
        }
    }
    EXPECT_EQ(scope.pipeline.boundsCalls, 0);
}

// Indices and texture coordinates point straight into the source bytes, while the positions are
// still blended into storage of the figure. The data is declared before the figure and so outlives
// it.
TEST(FigureVariant2, SharesTheTopologyOfAlignedData) {
    PipelineScope scope;
    const std::vector<uint8_t> data = TaggedQuad(8);
    CFigureVariant2 figure;
    ASSERT_TRUE(UnpackAll(figure, data, 1, 1, 1));
    EXPECT_TRUE(figure.SharesData());
    SFigureLayout l;
    ASSERT_TRUE(ParseFigureData(data.data(), data.size(), l));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(figure.GetIndices().data), l.indices);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(figure.GetTexCoords().data), l.texCoords);
    ExpectSameVector(Position(figure, 0), VariantOrigin(7));
}

// A shift by one byte leaves the floats and 16-bit values misaligned, so they cannot be used in
// place and the figure falls back to copies. The values must match the shared case.
TEST(FigureVariant2, CopiesTheTopologyOfMisalignedData) {
    PipelineScope scope;
    const std::vector<uint8_t> data = TaggedQuad(8);
    std::vector<uint8_t> shifted(data.size() + 1);
    std::memcpy(shifted.data() + 1, data.data(), data.size());
    CFigureVariant2 figure;
    const uint8_t* cursor = shifted.data() + 1;
    ASSERT_TRUE(figure.Unpack(cursor, shifted.data() + shifted.size(), 0, 0, 0));
    EXPECT_FALSE(figure.SharesData());
    ASSERT_EQ(figure.GetIndices().count, 6);
    EXPECT_EQ(figure.GetIndices().data[2], 2);
    EXPECT_EQ(figure.GetTexCoords().data[3].v, 1.0f);
    EXPECT_EQ(figure.GetVertexRecords().data[1].position, 1);
}

TEST(MorphFigure, MirrorTwiceRestoresTheMesh) {
    PipelineScope scope;
    CMorphFigure figure;
    ASSERT_TRUE(UnpackAll(figure, TaggedQuad(8), 1, 0, 0));
    // Snapshots are taken before mirroring, because the mirror calls change the figure's arrays in
    // place.
    const std::vector<SVertexBlock> blocks(figure.VertexBlockArray().begin(), figure.VertexBlockArray().end());
    const std::vector<uint16_t> indices(figure.IndexArray().begin(), figure.IndexArray().end());
    figure.MirrorX();
    // Factors (1, 0, 0) select variant 1, where vertex 1 lies at (2, 10, 100), so its x turns to
    // -2 and its y stays.
    EXPECT_EQ(Position(figure, 1).x, -2.0f);
    EXPECT_EQ(Position(figure, 1).y, 10.0f);
    // Mirroring one axis turns the triangles inside out, so two indices trade places to restore
    // the winding.
    EXPECT_EQ(figure.IndexArray()[0], indices[1]);
    EXPECT_EQ(figure.IndexArray()[1], indices[0]);
    EXPECT_EQ(figure.NormalBlockArray()[0].z[0], 1.0f);
    figure.MirrorX();
    figure.MirrorY();
    EXPECT_EQ(Position(figure, 1).y, -10.0f);
    figure.MirrorY();
    // A bytewise comparison tells 0 from -0, so two mirrors have to restore the exact bits and not
    // merely equal values.
    EXPECT_EQ(std::memcmp(blocks.data(), figure.VertexBlockArray().GetData(), blocks.size() * sizeof(SVertexBlock)), 0);
    EXPECT_EQ(std::vector<uint16_t>(figure.IndexArray().begin(), figure.IndexArray().end()), indices);
}

TEST(MorphFigure, StreamFormRoundTrips) {
    PipelineScope scope;
    // The shared figure points into its data, which must outlive it.
    const std::vector<uint8_t> data = TaggedQuad(8);
    CFigureVariant2 source;
    ASSERT_TRUE(UnpackAll(source, data, 0, 1, 0));
    source.SetName("torso");
    CMemoryStream stream;
    source.WritePlacement(stream);
    stream.Seek(0);

    CMorphFigure copy;
    ASSERT_TRUE(copy.ReadMesh(stream));
    // Reading must consume the whole stream, or whatever follows the mesh would be read from the
    // wrong place.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    // Nothing is usable before the arrays are bound.
    EXPECT_EQ(copy.GetVertexBlocks().count, 0);
    copy.BindArrays();
    EXPECT_STREQ(copy.GetName(), "torso");
    EXPECT_EQ(copy.GetMeshValue(), 7);
    EXPECT_EQ(copy.GetTextureMode(), 13);
    ExpectSameVector(copy.GetCentre(), source.GetCentre());
    ExpectSameVector(copy.GetBoxMin(), source.GetBoxMin());
    ExpectSameVector(copy.GetBoxMax(), source.GetBoxMax());
    EXPECT_EQ(copy.GetRadius(), source.GetRadius());
    ASSERT_EQ(copy.GetVertexBlocks().count, source.GetVertexBlocks().count);
    EXPECT_EQ(std::memcmp(copy.GetVertexBlocks().data, source.GetVertexBlocks().data, sizeof(SVertexBlock)), 0);
    EXPECT_EQ(std::memcmp(copy.GetNormalBlocks().data, source.GetNormalBlocks().data, sizeof(SVertexBlock)), 0);
    // The byte counts follow from the quad: 6 indices of 2 bytes, 4 records of 6, one lighting
    // pair of 4 and 4 texture coordinates of 8.
    EXPECT_EQ(std::memcmp(copy.GetIndices().data, source.GetIndices().data, 12), 0);
    EXPECT_EQ(std::memcmp(copy.GetVertexRecords().data, source.GetVertexRecords().data, 24), 0);
    EXPECT_EQ(std::memcmp(copy.GetLightingPairs().data, source.GetLightingPairs().data, 4), 0);
    EXPECT_EQ(std::memcmp(copy.GetTexCoords().data, source.GetTexCoords().data, 32), 0);
    EXPECT_EQ(copy.DiffuseColors().GetSize(), 4);
    // A mesh read from a stream does not count as unpacked, so the flags stay clear.
    EXPECT_EQ(copy.GetFlags(), 0u);
}

TEST(MorphFigure, ReadingGrowsByTheArrayRuleAndZeroFrees) {
    // Writes the smallest valid mesh stream: a name length of 0, the block count with 16 floats
    // per block, six empty counts and the 48-byte tail of 12 floats.
    auto stream = [](int32_t blocks) {
        CMemoryStream s;
        s.WriteInt32(0);  // name
        s.WriteInt32(blocks);
        for (int32_t i = 0; i < 16 * blocks; ++i) s.WriteFloat(1.0f);
        for (int n = 0; n < 6; ++n) s.WriteInt32(0);  // normals .. indices
        for (int n = 0; n < 12; ++n) s.WriteFloat(0.0f);
        s.Seek(0);
        return s;
    };
    CMorphFigure figure;
    CMemoryStream hundred = stream(100);
    ASSERT_TRUE(figure.ReadMesh(hundred));
    EXPECT_EQ(figure.VertexBlockArray().GetCapacity(), 100);
    CMemoryStream more = stream(101);
    ASSERT_TRUE(figure.ReadMesh(more));
    // The first read allocates exactly 100 blocks. Needing one more takes the capacity to 112 and
    // not 101, which spares further allocations.
    EXPECT_EQ(figure.VertexBlockArray().GetCapacity(), 112);
    CMemoryStream none = stream(0);
    ASSERT_TRUE(figure.ReadMesh(none));
    // A count of zero gives the storage back and does not merely set the size to zero.
    EXPECT_EQ(figure.VertexBlockArray().GetCapacity(), 0);
    EXPECT_EQ(figure.VertexBlockArray().GetData(), nullptr);
}

TEST(MorphFigure, ReadingRefusesStreamsThatDoNotFit) {
    PipelineScope scope;
    CMorphFigure source;
    ASSERT_TRUE(UnpackAll(source, TaggedQuad(1), 0, 0, 0));
    source.SetName("arm");
    CMemoryStream whole;
    source.WriteMesh(whole);
    std::vector<uint8_t> bytes(whole.GetData(), whole.GetData() + whole.GetSize());

    CMorphFigure figure;
    // The figure starts with a mesh of its own and no name, so a partly applied read would show.
    ASSERT_TRUE(UnpackAll(figure, TaggedQuad(8), 0, 0, 0));
    auto read = [&](const std::vector<uint8_t>& b) {
        CMemoryStream s;
        s.Assign(b.data(), static_cast<int32_t>(b.size()));
        return figure.ReadMesh(s);
    };
    EXPECT_FALSE(read(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
    std::vector<uint8_t> hugeName = bytes;
    // This is the top byte of the little-endian name length, which grows to over a billion and
    // must be refused before any such amount is allocated or read.
    hugeName[3] = 0x40;
    EXPECT_FALSE(read(hugeName));
    std::vector<uint8_t> badIndex = bytes;
    // The last index is followed by the 48-byte tail.
    badIndex[badIndex.size() - 48 - 2] = 9;
    EXPECT_FALSE(read(badIndex));
    // The figure keeps what it had.
    EXPECT_STREQ(figure.GetName(), "");
    // The name comes first in the stream, so finding it unchanged shows that nothing is stored
    // until the whole stream has been checked.
    ExpectSameVector(figure.GetCentre(), {0.5f, 0.5f, 0});
    EXPECT_EQ(figure.VertexBlockArray().GetSize(), 1);
}

// The copied topology is a view: the target holds the source's own pointers, so the source must
// outlive its use. Positions are not carried over, the block count stays 0 and the bounding volume
// stays empty, while the stored centre is copied.
TEST(Figure, CopyShapeTakesTopologyViewsAndStoredBounds) {
    PipelineScope scope;
    CMorphFigure source;
    ASSERT_TRUE(UnpackAll(source, TaggedQuad(8), 0, 0, 1));
    source.SetName("head");
    source.SetCarriedValue(99);
    source.LocalPosition() = {1, 2, 3};
    CFigureVariant2 target;
    // Offsets other than zero are set first, so the check below can see that CopyShape resets
    // them.
    target.SetTextureOffsets(0.5f, 0.5f);
    target.CopyShape(source);
    EXPECT_STREQ(target.GetName(), "head");
    EXPECT_EQ(target.GetIndices().data, source.GetIndices().data);
    EXPECT_EQ(target.GetTexCoords().data, source.GetTexCoords().data);
    EXPECT_EQ(target.GetVertexBlocks().count, 0);
    EXPECT_EQ(target.GetCarriedValue(), 99u);
    EXPECT_EQ(target.GetTextureMode(), 13);
    ExpectSameVector(target.GetCentre(), source.GetCentre());
    ExpectSameVector(target.LocalPosition(), {1, 2, 3});
    EXPECT_EQ(target.GetTextureOffsetU(), 0.0f);
    EXPECT_EQ(target.Bounds().flags, 0u);
}

namespace {

// Its Create and Destroy do nothing, so the reference count changes through the figure alone.
class CountedPart final : public CFigureSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CountedPart"; }
    int32_t GetClassId() const override { return 54; }
};

} // namespace

TEST(Figure, HoldsItsSidePartWithOneReference) {
    // The parts are declared outside the figure's block, so their counts can still be read after
    // the figure is gone.
    CountedPart first, second;
    {
        CMorphFigure figure;
        figure.SetSpecific(&first);
        EXPECT_EQ(first.GetRefCount(), 1);
        EXPECT_EQ(first.GetFigure(), &figure);
        // Replacing a part releases the old one and clears its back pointer, so it cannot lead to
        // a figure that no longer holds it.
        figure.SetSpecific(&second);
        EXPECT_EQ(first.GetRefCount(), 0);
        EXPECT_EQ(first.GetFigure(), nullptr);
        EXPECT_EQ(second.GetFigure(), &figure);
        // Create clears the slot without a release; Done releases.
        figure.Done();
        EXPECT_EQ(second.GetRefCount(), 0);
        EXPECT_EQ(second.GetFigure(), nullptr);
        figure.SetSpecific(&second);
        // Init empties the slot without a release, so the count stays at 1. Calling it on a figure
        // that still holds a part loses that reference; Done has to come first.
        EXPECT_EQ(figure.Init(), 1);
        EXPECT_EQ(second.GetRefCount(), 1);
        EXPECT_EQ(figure.GetSpecific(), nullptr);
        EXPECT_EQ(figure.GetConstantDiffuse(), 0xFFFFFFFFu);
    }
    // The slot was already empty when the figure was destroyed, so the destructor had nothing to
    // release and the count is still 1.
    EXPECT_EQ(second.GetRefCount(), 1);
}
