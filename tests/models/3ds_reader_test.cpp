/*
 * Builds 3DS files in memory as trees of chunks, serialises them and checks what C3DSReader makes
 * of them. Small helpers produce payload bytes and nested chunks, Scene() joins them into one file
 * that several tests read or alter, and ReadBytes passes the bytes through a rewound memory stream
 * into the figure, material and object lists. The damage tests overwrite stored lengths and counts
 * or cut the file short, and expect a partial read rather than a refusal. The last two tests read
 * files from the reference data folder instead.
 */
#include "models/3ds_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/memory_stream.h"
#include "gfx/material.h"
#include "modelwriter/model_writer.h"
#include "modelwriter/scene_writer.h"
#include "models/figure.h"

namespace {

using modelwriter::Chunk3ds;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

std::vector<uint8_t> String(const std::string& text) {
    std::vector<uint8_t> out;
    modelwriter::PutString3ds(out, text);
    return out;
}

std::vector<uint8_t> Word(uint16_t value) {
    std::vector<uint8_t> out;
    modelwriter::PutUInt16(out, value);
    return out;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float v : values) modelwriter::PutFloat(out, v);
    return out;
}

// The property chunk has no data of its own: the colour sits in a child chunk whose id picks the
// format, 0x0011 for three bytes or 0x0010 for three floats.
Chunk3ds Colour(uint16_t id, Chunk3ds value) { return {id, {}, {std::move(value)}}; }
// Uses the integer form 0x0030, where 50 means one half. Scene() writes the float form 0x0031 by
// hand, where 0.5 means the same.
Chunk3ds Percent(uint16_t id, uint16_t percent) { return {id, {}, {{0x0030, Word(percent), {}}}}; }

// Makes a keyframer track: seven header words, then one record per key. `frames` needs at least as
// many entries as `keys`, since one index reads both. A key's floats are written as given, so the
// caller must pass three for a position and four, angle before axis, for a rotation.
Chunk3ds Track(uint16_t id, const std::vector<std::vector<float>>& keys, const std::vector<uint16_t>& frames) {
    Chunk3ds track{id, {}, {}};
    // The sixth word is the key count, ten bytes into the data. DamagedLengthsEndTheWalk pokes
    // that very place, so the two must change together.
    const uint16_t header[7] = {0, 0, 0, 0, 0, static_cast<uint16_t>(keys.size()), 0};
    for (uint16_t word : header) modelwriter::PutUInt16(track.data, word);
    for (size_t i = 0; i < keys.size(); ++i) {
        modelwriter::PutUInt16(track.data, frames[i]);
        // Gives each key its own value, 0x00010002 for the first and 0x00010003 for the second, so
        // a test can tell that `extra` came from the right record.
        modelwriter::PutUInt32(track.data, 0x00010002u + static_cast<uint32_t>(i));
        for (float v : keys[i]) modelwriter::PutFloat(track.data, v);
    }
    return track;
}

// Every node built here has node id 3 and pivot (1, 2, 3); only name, parent and tracks vary. With
// no tracks the node has no keys, which is the case the reader drops.
Chunk3ds Node(const std::string& name, int16_t parent, std::vector<Chunk3ds> tracks) {
    std::vector<uint8_t> header = String(name);
    // A parent of -1 is stored as the word 0xFFFF and must come back as -1, so the reader has to
    // take it as signed.
    for (uint16_t word : {uint16_t{0x4000}, uint16_t{0}, static_cast<uint16_t>(parent)})
        modelwriter::PutUInt16(header, word);
    Chunk3ds node{0xB002, {}, {{0xB030, Word(3), {}}, {0xB010, header, {}}, {0xB013, Floats({1, 2, 3}), {}}}};
    for (Chunk3ds& track : tracks) node.children.push_back(std::move(track));
    return node;
}

// `length` ends the 0xB00A header, after a word and the scene name, and is what
// GetAnimationLength() reports. The 0xB008 chunk holds 9 instead, so a reader that took the length
// from there would be caught.
Chunk3ds Keyframer(uint16_t length, std::vector<Chunk3ds> nodes) {
    std::vector<uint8_t> header = Word(5);
    const std::vector<uint8_t> name = String("SCENE");
    header.insert(header.end(), name.begin(), name.end());
    modelwriter::PutUInt16(header, length);
    Chunk3ds keyframer{0xB000, {}, {{0xB00A, header, {}}, {0xB008, Bytes({0, 0, 0, 0, 9, 0, 0, 0}), {}}}};
    for (Chunk3ds& node : nodes) keyframer.children.push_back(std::move(node));
    return keyframer;
}

// A scene of two materials, an object with two meshes, one without, and two
// keyframer nodes of which one has keys.
Chunk3ds Scene() {
    Chunk3ds red{0xAFFF, {}, {{0xA000, String("red"), {}}}};
    red.children.push_back(Colour(0xA010, {0x0011, Bytes({255, 0, 128}), {}}));
    // Floats here and bytes for the other two colours, so one material covers both colour formats.
    red.children.push_back(Colour(0xA020, {0x0010, Floats({0.25f, 0.5f, 0.75f}), {}}));
    red.children.push_back(Colour(0xA030, {0x0011, Bytes({0, 255, 0}), {}}));
    red.children.push_back(Percent(0xA040, 50));
    // Transparency, not opacity: 25 percent must come out as a diffuse alpha of 1 - 0.25 = 0.75.
    red.children.push_back(Percent(0xA050, 25));
    // The 0xA351 chunk between the two names makes the reader step over another child before it
    // meets the second name.
    Chunk3ds map{0xA200, {}, {{0x0031, Floats({0.75f}), {}}, {0xA300, String("first.bmp"), {}},
                              {0xA351, Word(0), {}}, {0xA300, String("skin.bmp"), {}}}};
    red.children.push_back(map);
    red.children.push_back({0xA230, {}, {{0x0030, Word(40), {}}, {0xA300, String("bumps.bmp"), {}}}});
    // A material without a name chunk; shininess as a float.
    Chunk3ds plain{0xAFFF, {}, {{0xA040, {}, {{0x0031, Floats({0.5f}), {}}}}}};

    std::vector<uint8_t> boxName = String("Box");
    // The name is the object's own data, ahead of its mesh children. One mesh has a vertex list of
    // count 0 and the other has no children at all, yet each must still make a figure.
    Chunk3ds box{0x4000, boxName, {{0x4100, {}, {{0x4110, Word(0), {}}}}, {0x4100, {}, {}}}};
    Chunk3ds lamp{0x4000, String("Lamp"), {{0x4600, Floats({0, 0, 0}), {}}}};
    Chunk3ds editor{0x3D3D, {}, {{0x3D3E, Bytes({3, 0, 0, 0}), {}}, red, plain, box, lamp}};

    Chunk3ds nodes = Keyframer(20, {Node("Box", -1,
                                         {Track(0xB020, {{0, 0, 0}, {10, 0, 0}}, {0, 10}),
                                          Track(0xB021, {{0.5f, 0, 0, 1}}, {0})}),
                                    Node("Empty", 0, {})});
    // OnlyTheFirstEditorAndKeyframerCount copies the editor as children[1], so this order must
    // stay.
    return {0x4D4D, {}, {{0x0002, Bytes({3, 0, 0, 0}), {}}, editor, nodes}};
}

struct SLists {
    CFigureList figures;
    CMaterialList materials;
    CSceneObjectList objects;
};

// The caller owns the stream so that it can check afterwards how far the reader got. Writing
// leaves the position at the end, hence the seek before reading.
int ReadBytes(const std::vector<uint8_t>& bytes, SLists& lists, C3DSReader& reader, CMemoryStream& stream) {
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return reader.Read(stream, lists.figures, lists.materials, lists.objects);
}

TEST(ThreeDSReader, ReadsMaterialsObjectsAndNodes) {
    const std::vector<uint8_t> bytes = modelwriter::WriteChunk3ds(Scene());
    SLists lists;
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(bytes, lists, reader, stream), 1);
    EXPECT_EQ(stream.GetPosition(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(reader.GetAnimationLength(), 20);

    ASSERT_EQ(lists.materials.size(), 2u);
    CMaterial& red = *lists.materials[0];
    EXPECT_STREQ(red.GetName(), "red");
    const SMaterialBlock& block = red.Block();
    EXPECT_FLOAT_EQ(block.ambient.r, 1.0f);
    EXPECT_FLOAT_EQ(block.ambient.g, 0.0f);
    // The factor is 1/255 rounded, so the byte 128 gives about 0.502.
    EXPECT_FLOAT_EQ(block.ambient.b, 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(block.diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(block.specular.g, 1.0f);
    // The power is half the percentage: 50 gives 25. The second material reaches the same 25 from
    // the float 0.5.
    EXPECT_FLOAT_EQ(block.power, 25.0f);
    EXPECT_FLOAT_EQ(block.diffuse.a, 0.75f);
    // The last map file name of a map counts.
    EXPECT_EQ(red.TextureName(), "skin.bmp");
    EXPECT_FLOAT_EQ(red.TextureAmount(), 0.75f);
    EXPECT_EQ(red.BumpName(), "bumps.bmp");
    EXPECT_FLOAT_EQ(red.BumpAmount(), 0.4f);
    CMaterial& plain = *lists.materials[1];
    EXPECT_STREQ(plain.GetName(), "none");
    EXPECT_FLOAT_EQ(plain.Block().power, 25.0f);

    // Two meshes of one object make two figures of its name; the light makes
    // none.
    ASSERT_EQ(lists.figures.size(), 2u);
    EXPECT_STREQ(lists.figures[0]->GetName(), "Box");
    EXPECT_STREQ(lists.figures[1]->GetName(), "Box");

    // The node without keys is dropped.
    ASSERT_EQ(lists.objects.size(), 1u);
    const CSceneObject& box = lists.objects[0];
    EXPECT_EQ(box.name, "Box");
    EXPECT_EQ(box.nodeId, 3);
    EXPECT_EQ(box.parentIndex, -1);
    EXPECT_EQ(box.pivot, CVector(1, 2, 3));
    ASSERT_EQ(box.positionKeys.size(), 2u);
    EXPECT_EQ(box.positionKeys[1].frame, 10);
    EXPECT_EQ(box.positionKeys[1].extra, 0x00010003u);
    EXPECT_EQ(box.positionKeys[1].position, CVector(10, 0, 0));
    ASSERT_EQ(box.rotationKeys.size(), 1u);
    EXPECT_FLOAT_EQ(box.rotationKeys[0].angle, 0.5f);
    EXPECT_EQ(box.rotationKeys[0].axis, CVector(0, 0, 1));
    // One record per frame of the animation length, 20, not up to the last key, which is at frame
    // 10.
    EXPECT_EQ(box.frameRecords.size(), 20u);
}

TEST(ThreeDSReader, OnlyTheFirstEditorAndKeyframerCount) {
    Chunk3ds scene = Scene();
    // The copy repeats two materials and two meshes, so reading it as well would give four of
    // each.
    scene.children.push_back(scene.children[1]);
    // This keyframer has another length, and its node has a key, so the node's absence from the
    // list cannot be put down to the rule that drops nodes without keys.
    scene.children.push_back(Keyframer(7, {Node("Other", -1, {Track(0xB021, {{1, 1, 0, 0}}, {0})})}));
    SLists lists;
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(modelwriter::WriteChunk3ds(scene), lists, reader, stream), 1);
    EXPECT_EQ(lists.materials.size(), 2u);
    EXPECT_EQ(lists.figures.size(), 2u);
    EXPECT_EQ(lists.objects.size(), 1u);
    EXPECT_EQ(reader.GetAnimationLength(), 20);
}

TEST(ThreeDSReader, AppendsToTheLists) {
    SLists lists;
    lists.objects.resize(1);
    lists.objects[0].name = "earlier";
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(modelwriter::WriteChunk3ds(Scene()), lists, reader, stream), 1);
    ASSERT_EQ(lists.objects.size(), 2u);
    EXPECT_EQ(lists.objects[0].name, "earlier");
    // Every object in the list gets the animation's frame records.
    EXPECT_EQ(lists.objects[0].frameRecords.size(), 20u);
}

TEST(ThreeDSReader, OtherFilesAreRefusedUntouched) {
    std::vector<uint8_t> bytes = modelwriter::WriteChunk3ds(Scene());
    // Ids are stored low byte first, so this turns the root id 0x4D4D into 0x4D4E.
    bytes[0] = 0x4E;
    SLists lists;
    lists.objects.resize(1);
    C3DSReader reader;
    CMemoryStream stream;
    EXPECT_EQ(ReadBytes(bytes, lists, reader, stream), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(lists.objects.size(), 1u);
    EXPECT_TRUE(lists.figures.empty());
    EXPECT_TRUE(lists.materials.empty());
    EXPECT_EQ(reader.GetAnimationLength(), 0);
    for (size_t n = 0; n < 6; ++n) {
        CMemoryStream cut;
        EXPECT_EQ(ReadBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)), lists, reader,
                            cut),
                  0);
    }
}

// `chunk` is the offset of a chunk header: two bytes of id, then the four-byte length. The copy
// goes through memcpy because that place need not be aligned. At least six bytes must lie from
// `chunk` on, so the "not found" result of Find must not be passed in.
void PokeLength(std::vector<uint8_t>& bytes, size_t chunk, uint32_t length) {
    std::memcpy(bytes.data() + chunk + 2, &length, 4);
}

// Offset of the first chunk with this id whose header lies at or after `from`.
size_t Find(const std::vector<uint8_t>& bytes, uint16_t id, size_t from = 6) {
    for (size_t at = from; at + 2 <= bytes.size(); ++at)
        if (bytes[at] == (id & 0xFF) && bytes[at + 1] == (id >> 8)) return at;
    return bytes.size();
}

TEST(ThreeDSReader, DamagedLengthsEndTheWalk) {
    const std::vector<uint8_t> good = modelwriter::WriteChunk3ds(Scene());
    // 0, 1 and 5 are shorter than the six-byte header itself, 0xFFFFFFFF is -1 when taken as
    // int32_t, and 0x7FFFFFF0 overflows an int32_t once an offset of 16 or more is added.
    for (uint32_t length : {0u, 1u, 5u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
        for (uint16_t id : {uint16_t{0x4D4D}, uint16_t{0x3D3D}, uint16_t{0xAFFF}, uint16_t{0xA010},
                            uint16_t{0x4000}, uint16_t{0xB000}, uint16_t{0xB002}, uint16_t{0xB021}}) {
            std::vector<uint8_t> bad = good;
            PokeLength(bad, id == 0x4D4D ? 0 : Find(bad, id), length);
            SLists lists;
            C3DSReader reader;
            CMemoryStream stream;
            EXPECT_EQ(ReadBytes(bad, lists, reader, stream), 1) << std::hex << id << " " << length;
            EXPECT_LE(stream.GetPosition(), static_cast<int32_t>(bad.size()));
        }
    }
    // A track claiming more keys than it holds keeps the keys it holds.
    std::vector<uint8_t> bad = good;
    const size_t track = Find(bad, 0xB020);
    // Six header bytes and five words lead to the low byte of the key count, so the count goes
    // from 2 to 255 while the data still ends after two keys.
    bad[track + 6 + 10] = 0xFF;
    SLists lists;
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(bad, lists, reader, stream), 1);
    EXPECT_EQ(lists.objects[0].positionKeys.size(), 2u);
    // Every truncation of the file reads without leaving it.
    for (size_t n = 6; n < good.size(); ++n) {
        SLists cutLists;
        CMemoryStream cut;
        EXPECT_EQ(ReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), cutLists, reader,
                            cut),
                  1);
        EXPECT_LE(cut.GetPosition(), static_cast<int32_t>(n));
    }
}

// A file that cannot be opened gives an empty vector, not an error, so it shows up in the caller's
// first assertion. Binary mode keeps the bytes from being translated on platforms that convert
// line ends.
std::vector<uint8_t> ReferenceFile(const char* name) {
    std::ifstream in(std::string(DM_REFDATA_DIR) + "/3ds/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ThreeDSReader, ReadsAnAnimatedPublicScene) {
    const std::vector<uint8_t> bytes = ReferenceFile("RotatingCube.3DS");
    ASSERT_EQ(bytes.size(), 5009u);
    SLists lists;
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(bytes, lists, reader, stream), 1);
    EXPECT_EQ(stream.GetPosition(), 5009);
    EXPECT_EQ(reader.GetAnimationLength(), 300);
    ASSERT_EQ(lists.figures.size(), 1u);
    EXPECT_STREQ(lists.figures[0]->GetName(), "Box01");
    EXPECT_TRUE(lists.materials.empty());
    ASSERT_EQ(lists.objects.size(), 1u);
    const CSceneObject& box = lists.objects[0];
    EXPECT_EQ(box.name, "Box01");
    EXPECT_EQ(box.parentIndex, -1);
    EXPECT_EQ(box.positionKeys.size(), 1u);
    ASSERT_EQ(box.rotationKeys.size(), 182u);
    // Keys run forward through the animation and turn the box.
    float turned = 0.0f;
    // Starts at 1 because each key is compared with the one before. Absolute angles are summed so
    // that turns in opposite directions do not cancel out.
    for (size_t i = 1; i < box.rotationKeys.size(); ++i) {
        EXPECT_GT(box.rotationKeys[i].frame, box.rotationKeys[i - 1].frame);
        turned += std::fabs(box.rotationKeys[i].angle);
    }
    EXPECT_GT(turned, 1.0f);
    EXPECT_LE(box.rotationKeys.back().frame, 300);
    EXPECT_EQ(box.frameRecords.size(), 300u);
}

TEST(ThreeDSReader, ReadsATexturedPublicScene) {
    SLists lists;
    C3DSReader reader;
    CMemoryStream stream;
    ASSERT_EQ(ReadBytes(ReferenceFile("cube_with_diffuse_texture.3DS"), lists, reader, stream), 1);
    ASSERT_EQ(lists.materials.size(), 1u);
    CMaterial& material = *lists.materials[0];
    EXPECT_STREQ(material.GetName(), "01 - Default");
    // The colours are stored as bytes, 150 and 229 here, and scaled by the same 1/255 as in the
    // built scene.
    EXPECT_FLOAT_EQ(material.Block().ambient.r, 150 * 0.003921569f);
    EXPECT_FLOAT_EQ(material.Block().specular.b, 229 * 0.003921569f);
    EXPECT_FLOAT_EQ(material.Block().power, 5.0f);
    EXPECT_FLOAT_EQ(material.Block().diffuse.a, 1.0f);
    EXPECT_EQ(material.TextureName(), "TEST.PNG");
    EXPECT_FLOAT_EQ(material.TextureAmount(), 1.0f);
    ASSERT_EQ(lists.figures.size(), 1u);
    EXPECT_STREQ(lists.figures[0]->GetName(), "Quader01");
    ASSERT_EQ(lists.objects.size(), 1u);
    EXPECT_EQ(lists.objects[0].frameRecords.size(), 100u);
}

} // namespace
