/*
 * Checks CAMFReader on AMF scenes made with the model writer and on damaged copies of them.
 * TwoGroups() supplies a small valid scene, which the tests read back as it is or after changing
 * one aspect. Much of the checking concerns vertex splitting: within a material group each
 * distinct pair of vertex and texture vertex becomes one output vertex, and faces and morph keys
 * are renumbered to match. Damaged input has to be refused whole, with lists, frame count and
 * stream position left alone.
 */
#include "models/amf_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory_stream.h"
#include "gfx/material.h"
#include "modelwriter/model_writer.h"
#include "modelwriter/scene_writer.h"
#include "models/fake_figure.h"

namespace {

using modelwriter::AmfScene;

// Two triangles over four vertices: face 0 (0, 1, 2) in group "red", face 1
// (0, 2, 3) in group "blue", face 2 (1, 2, 3) in no group. Vertex k is at
// (k, 10 k, 0); texture vertex k at (k / 10, 0). Two keys of each kind and
// one morph key whose vertex k is at (k, 0, 5).
AmfScene TwoGroups() {
    AmfScene scene;
    scene.frameCount = 30;
    modelwriter::AmfObject o;
    o.name = "body";
    o.parent = "root";
    for (int k = 0; k < 4; ++k) {
        o.vertices.emplace_back(float(k), 10.0f * k, 0.0f);
        o.textureVertices.push_back({k / 10.0f, 0.0f});
    }
    o.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}};
    // Face 2 is left out of both groups on purpose: it shows what happens to indices that the
    // split does not renumber.
    o.groups = {{"red", {0}}, {"blue", {1}}};
    o.pivot = {1, 2, 3};
    o.positionKeys = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    o.rotationKeys = {{0, {0, 0, 1}, 0.0f}, {10, {0, 1, 0}, 0.5f}};
    o.scaleKeys = {{1, 1, 1}, {2, 2, 2}};
    modelwriter::AmfMorphKey morph;
    // Bits above the low 16 are set on purpose: the reader must report frame 5, which is 0x10005 &
    // 0xFFFF.
    morph.frame = 0x10005;
    for (int k = 0; k < 4; ++k) morph.positions.emplace_back(float(k), 0.0f, 5.0f);
    o.morphKeys = {morph};
    scene.meshes.push_back(o);
    modelwriter::AmfMaterial m;
    m.ambient = {0.1f, 0.2f, 0.3f};
    m.diffuse = {0.4f, 0.5f, 0.6f};
    m.specular = {0.7f, 0.8f, 0.9f};
    m.power = 12.0f;
    m.alpha = 0.25f;
    // The explicit length is needed, since a plain literal would end at the zero byte and "old"
    // would never reach the file.
    m.name = std::string("red\0old", 7);
    m.texture = std::string("skin.bmp\0junk", 13);
    m.bump = "bump.bmp";
    scene.materials.push_back(m);
    return scene;
}

struct SReadLists {
    CFakeFigureList figures;
    CMaterialList materials;
    CSceneObjectList objects;
};

// Pass a reader to query it afterwards, as for the frame count; otherwise a local one does. The
// stream is gone on return, so ExpectRefused, which checks the position, sets up its own.
int ReadBytes(const std::vector<uint8_t>& bytes, SReadLists& lists, CAMFReader* reader = nullptr) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    CAMFReader local;
    return (reader ? *reader : local).Read(stream, lists.figures, lists.materials, lists.objects);
}

TEST(AmfReader, ReadsObjectKeysAndMaterials) {
    SReadLists lists;
    CAMFReader reader;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(TwoGroups()), lists, &reader), 1);
    EXPECT_EQ(reader.GetFrameCount(), 30);
    ASSERT_EQ(lists.figures.size(), 1u);
    ASSERT_EQ(lists.objects.size(), 1u);
    const CSceneObject& object = lists.objects[0];
    EXPECT_EQ(object.name, "body");
    // The parent is kept as a name, and no object called "root" has to exist in the file.
    EXPECT_EQ(object.parentName, "root");
    EXPECT_EQ(object.pivot, CVector(1, 2, 3));
    ASSERT_EQ(object.positionKeys.size(), 2u);
    EXPECT_EQ(object.positionKeys[1].frame, 10);
    EXPECT_EQ(object.positionKeys[1].position, CVector(1, 0, 0));
    ASSERT_EQ(object.rotationKeys.size(), 2u);
    EXPECT_EQ(object.rotationKeys[1].axis, CVector(0, 1, 0));
    EXPECT_FLOAT_EQ(object.rotationKeys[1].angle, 0.5f);
    ASSERT_EQ(object.scaleVectors.size(), 2u);
    EXPECT_EQ(object.scaleVectors[1], CVector(2, 2, 2));
    ASSERT_EQ(object.morphKeys.size(), 1u);
    EXPECT_EQ(object.morphKeys[0].frame, 5);

    const CFakeFigure& figure = *lists.figures[0];
    EXPECT_STREQ(figure.GetName(), "body");
    ASSERT_EQ(figure.materialGroups.size(), 2u);
    EXPECT_EQ(figure.materialGroups[1].materialName, "blue");
    EXPECT_EQ(figure.materialGroups[1].faces, std::vector<uint32_t>{1});

    ASSERT_EQ(lists.materials.size(), 1u);
    CMaterial& material = *lists.materials[0];
    EXPECT_STREQ(material.GetName(), "red");
    const SMaterialBlock& block = material.Block();
    EXPECT_EQ(block.ambient, (SColorValue{0.1f, 0.2f, 0.3f, 0.0f}));
    // The material's alpha goes into the diffuse colour unchanged, while ambient and specular get
    // an alpha of 0.
    EXPECT_EQ(block.diffuse, (SColorValue{0.4f, 0.5f, 0.6f, 0.25f}));
    EXPECT_EQ(block.specular, (SColorValue{0.7f, 0.8f, 0.9f, 0.0f}));
    EXPECT_FLOAT_EQ(block.power, 12.0f);
    // A zero byte inside a material string cuts it there (the name above too).
    EXPECT_EQ(material.TextureName(), "skin.bmp");
    EXPECT_EQ(material.BumpName(), "bump.bmp");
}

TEST(AmfReader, SplitsVerticesByMaterialGroup) {
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(TwoGroups()), lists), 1);
    const CFakeFigure& figure = *lists.figures[0];
    // Group "red" makes split vertices 0, 1, 2 of file vertices 0, 1, 2;
    // group "blue" its own 3, 4, 5 of file vertices 0, 2, 3: vertices 0 and
    // 2 appear twice.
    const int32_t sources[] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(figure.positions.GetSize(), 6);
    ASSERT_EQ(figure.texCoords.GetSize(), 6);
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(figure.positions[k], CVector(float(sources[k]), 10.0f * sources[k], 0.0f)) << k;
        EXPECT_FLOAT_EQ(figure.texCoords[k].u, sources[k] / 10.0f) << k;
    }
    // Face 1 has the file vertices (0, 2, 3), which are split vertices 3, 4 and 5 of group "blue".
    // Texture indices equal position indices because each split vertex has its own coordinate.
    const int32_t expected[3][3] = {{0, 1, 2}, {3, 4, 5}, {1, 2, 3}};
    for (int32_t f = 0; f < 3; ++f) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(figure.faces[f].position[c], expected[f][c]) << f << c;
            EXPECT_EQ(figure.faces[f].texCoord[c], expected[f][c]) << f << c;
        }
    }
    // Normal indices keep the file's vertex indices; the face in no group
    // keeps all of its file indices.
    EXPECT_EQ(figure.faces[1].normal[2], 3);
    EXPECT_EQ(figure.faces[2].normal[0], 1);
    // The morph key follows the split order.
    const CMorphKey& morph = lists.objects[0].morphKeys[0];
    ASSERT_EQ(morph.positions.size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(morph.positions[k], CVector(float(sources[k]), 0.0f, 5.0f)) << k;
}

// The split key is the pair of vertex and texture vertex. Face 0 makes the pairs (0,0), (1,1),
// (2,2) as split vertices 0 to 2; face 1 adds (0,3) as 3, reuses (2,2) as 2 and adds (3,3) as 4,
// five in all.
TEST(AmfReader, SplitsWithinAGroupByTextureVertex) {
    AmfScene scene = TwoGroups();
    modelwriter::AmfObject& o = scene.meshes[0];
    // Vertex 0 with texture vertices 0 and 3 in one group: two split vertices.
    o.faces = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {3, 2, 3}}};
    o.groups = {{"red", {0, 1}}};
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(scene), lists), 1);
    const CFakeFigure& figure = *lists.figures[0];
    EXPECT_EQ(figure.positions.GetSize(), 5);
    EXPECT_EQ(figure.faces[1].position[0], 3);
    EXPECT_EQ(figure.faces[1].position[1], 2);
}

TEST(AmfReader, LayoutWithoutScaleKeys) {
    AmfScene scene = TwoGroups();
    // With this tag the file has no scale keys, although the scene still lists two. A reader that
    // looked for them anyway would take the morph keys and the materials from the wrong place.
    scene.tag = 1;
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(scene), lists), 1);
    // The morph keys follow the rotation keys directly.
    EXPECT_TRUE(lists.objects[0].scaleVectors.empty());
    ASSERT_EQ(lists.objects[0].morphKeys.size(), 1u);
    EXPECT_EQ(lists.objects[0].morphKeys[0].positions[5], CVector(3, 0, 5));
    EXPECT_STREQ(lists.materials[0]->GetName(), "red");
}

TEST(AmfReader, WithoutTextureVerticesOrMorphKeys) {
    AmfScene scene = TwoGroups();
    modelwriter::AmfObject& o = scene.meshes[0];
    o.textureVertices.clear();
    o.morphKeys.clear();
    // Texture indices are not used when there are no texture vertices.
    o.faces[0].textureVertex = {9, 9, 9};
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(scene), lists), 1);
    const CFakeFigure& figure = *lists.figures[0];
    // One zero coordinate per split vertex, so the array still matches the positions in length.
    ASSERT_EQ(figure.texCoords.GetSize(), 6);
    for (const STexCoord& t : figure.texCoords) {
        EXPECT_EQ(t.u, 0.0f);
        EXPECT_EQ(t.v, 0.0f);
    }
    EXPECT_TRUE(lists.objects[0].morphKeys.empty());
}

TEST(AmfReader, GeometryFreeObjectsLeaveNothing) {
    AmfScene scene = TwoGroups();
    modelwriter::AmfObject helper;
    helper.name = "dummy";
    // Each morph key below holds two positions to match this count. The reader needs it to know
    // how many bytes to step over, as there are no vertices to count.
    helper.freeVertexCount = 2;
    helper.positionKeys = {{0, {5, 5, 5}}, {3, {6, 6, 6}}, {9, {7, 7, 7}}};
    helper.rotationKeys = {{0, {1, 0, 0}, 1.0f}};
    helper.morphKeys = {{0, {{1, 1, 1}, {2, 2, 2}}}, {4, {{3, 3, 3}, {4, 4, 4}}}};
    // Two in a row, so that an error in stepping over the first would also spoil the second and
    // the materials behind them.
    scene.freeObjects = {helper, helper};
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(scene), lists), 1);
    EXPECT_EQ(lists.figures.size(), 1u);
    EXPECT_EQ(lists.objects.size(), 1u);
    // The materials after them are still found.
    ASSERT_EQ(lists.materials.size(), 1u);
    EXPECT_STREQ(lists.materials[0]->GetName(), "red");
}

// Unlike material strings, which end at the first zero byte, an object name keeps its full stored
// length.
TEST(AmfReader, ObjectNamesKeepEveryByte) {
    AmfScene scene = TwoGroups();
    scene.meshes[0].name = std::string("a\0b", 3);
    SReadLists lists;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(scene), lists), 1);
    EXPECT_EQ(lists.objects[0].name, std::string("a\0b", 3));
}

// The lists are resized to the file's counts, not appended to as C3DSReader does: three elements
// shrink to one. The element that stays is filled in place, so fields the file has no value for,
// such as the node id, the frame records and the radius, survive.
TEST(AmfReader, ExistingElementsKeepWhatTheFileDoesNotSet) {
    SReadLists lists;
    lists.objects.resize(3);
    lists.objects[0].nodeId = 7;
    lists.objects[0].frameRecords.resize(4);
    for (int i = 0; i < 3; ++i) lists.figures.push_back(std::make_unique<CFakeFigure>());
    lists.figures[0]->radius = 9.0f;
    ASSERT_EQ(ReadBytes(modelwriter::WriteAmfScene(TwoGroups()), lists), 1);
    ASSERT_EQ(lists.objects.size(), 1u);
    ASSERT_EQ(lists.figures.size(), 1u);
    EXPECT_EQ(lists.objects[0].nodeId, 7);
    EXPECT_EQ(lists.objects[0].frameRecords.size(), 4u);
    EXPECT_EQ(lists.objects[0].name, "body");
    EXPECT_EQ(lists.figures[0]->radius, 9.0f);
    EXPECT_EQ(lists.figures[0]->positions.GetSize(), 6);
}

// Damaged files are refused whole: the lists, the frame count and the
// stream's position stay as they were.
void ExpectRefused(const std::vector<uint8_t>& bytes, const char* what) {
    SReadLists lists;
    lists.objects.resize(2);
    lists.objects[0].name = "kept";
    CMemoryStream stream;
    // Puts the file at offset 4, so a reader that rewinds to 0 instead of to where it started is
    // caught.
    stream.WriteInt32(0x55);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(4);
    CAMFReader reader;
    EXPECT_EQ(reader.Read(stream, lists.figures, lists.materials, lists.objects), 0) << what;
    EXPECT_EQ(stream.GetPosition(), 4) << what;
    EXPECT_EQ(reader.GetFrameCount(), 0) << what;
    EXPECT_EQ(lists.objects.size(), 2u) << what;
    EXPECT_EQ(lists.objects[0].name, "kept") << what;
    EXPECT_TRUE(lists.figures.empty()) << what;
    EXPECT_TRUE(lists.materials.empty()) << what;
}

// Overwrites four bytes at any alignment. `at` counts from the start of the file's own bytes,
// before ExpectRefused puts its four in front, and at + 4 must not pass the end.
void Poke(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(AmfReader, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = modelwriter::WriteAmfScene(TwoGroups());
    // The object header starts at 20, its faces after the names, vertices and
    // texture vertices.
    constexpr size_t kObject = 20;
    // 44 header bytes, 8 for "body" and "root", and 12 for each of the four vertices and four
    // texture vertices make 168. Changing the names or counts in TwoGroups() moves this offset and
    // the cases built on it.
    constexpr size_t kFaces = kObject + 44 + 8 + 4 * 12 + 4 * 12;
    struct SCase {
        const char* what;
        size_t at;
        // The index cases use the first value out of range: 4 for four vertices or texture
        // vertices, 3 for three faces. A face record takes 28 bytes, with its vertex indices at
        // +0, +4 and +8 and its texture indices from +12. The group case lands at 168 + 84 + 9 =
        // 261, where 9 is six bytes for the two numbers and three for "red".
        int32_t value;
    } cases[] = {
        {"negative mesh count", modelwriter::kAmfMeshCountOffset, -1},
        {"huge mesh count", modelwriter::kAmfMeshCountOffset, 0x7FFFFFFF},
        {"negative material count", modelwriter::kAmfMaterialCountOffset, -3},
        {"negative vertex count", kObject + 4, -1},
        {"negative face count", kObject + 12, -2},
        {"huge group count", kObject + 16, 0x10000000},
        {"negative position keys", kObject + 32, -1},
        {"morph field 0", kObject + 40, 0},
        {"vertex index past the vertices", kFaces + 4, 4},
        {"negative vertex index", kFaces, -1},
        {"texture vertex past its table", kFaces + 12, 4},
        // Group 0: name length, face count, "red", then its face index.
        {"group face past the faces", kFaces + 3 * 28 + 9, 3},
    };
    for (const SCase& c : cases) {
        // A fresh copy each time, so a refusal can only come from the one value poked.
        std::vector<uint8_t> bad = good;
        Poke(bad, c.at, c.value);
        ExpectRefused(bad, c.what);
    }
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n)
        ExpectRefused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), "truncated");
}

} // namespace
