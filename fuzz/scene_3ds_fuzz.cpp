// 3DS scenes: nested chunks of materials, named objects and keyframer nodes.
// The objects read are then stepped through their keys frame by frame.
#include "fuzz_support.h"
#include "gfx/material.h"
#include "modelwriter/model_writer.h"
#include "modelwriter/scene_writer.h"
#include "models/3ds_reader.h"
#include "models/figure.h"

namespace {

using modelwriter::Chunk3ds;

// Builds a small 3DS scene as a tree of chunks, each with an id, its own data and its children,
// and feeds whole or damaged files to the reader. Text, Words and Track make the data of single
// chunks, Scene nests them and writes the tree out. On the reading side, only a scene the reader
// accepts goes on to have its objects stepped through their keys.
FuzzBytes Text(const std::string& text) {
    FuzzBytes out;
    modelwriter::PutString3ds(out, text);
    return out;
}

FuzzBytes Words(std::initializer_list<uint16_t> words) {
    FuzzBytes out;
    for (uint16_t w : words) modelwriter::PutUInt16(out, w);
    return out;
}

// Makes a key track with two keys, at frames 0 and 6. The 2 in the header words is the key count
// and must agree with the frames in the loop. A key is a frame, a 32-bit zero and the floats, the
// last of them 1.0: three floats give 0.5, 0.5, 1.0 in 18 bytes, four give 22 bytes.
Chunk3ds Track(uint16_t id, int floats) {
    Chunk3ds track{id, Words({0, 0, 0, 0, 0, 2, 0}), {}};
    for (uint16_t frame : {0, 6}) {
        modelwriter::PutUInt16(track.data, frame);
        modelwriter::PutUInt32(track.data, 0);
        for (int i = 0; i < floats; ++i) modelwriter::PutFloat(track.data, i == floats - 1 ? 1.0f : 0.5f);
    }
    return track;
}

// The object and the node header both carry the name "Blade", which ties the node's tracks to the
// object; change one and the other has to follow.
FuzzBytes Scene() {
    Chunk3ds material{0xAFFF, {}, {{0xA000, Text("steel"), {}},
                                   {0xA010, {}, {{0x0011, {10, 20, 30}, {}}}},
                                   {0xA020, {}, {{0x0010, FuzzBytes(12, 0), {}}}},
                                   {0xA040, {}, {{0x0030, Words({40}), {}}}},
                                   {0xA050, {}, {{0x0031, FuzzBytes(4, 0), {}}}},
                                   {0xA200, {}, {{0x0030, Words({100}), {}}, {0xA300, Text("steel.bmp"), {}}}}}};
    Chunk3ds object{0x4000, Text("Blade"), {{0x4100, {}, {{0x4110, Words({0}), {}}}}}};
    FuzzBytes header = Words({5});
    const FuzzBytes name = Text("SCENE");
    header.insert(header.end(), name.begin(), name.end());
    modelwriter::PutUInt16(header, 8);
    FuzzBytes nodeHeader = Text("Blade");
    for (uint16_t w : {0, 0, 0xFFFF}) modelwriter::PutUInt16(nodeHeader, w);
    Chunk3ds node{0xB002, {}, {{0xB030, Words({1}), {}}, {0xB010, nodeHeader, {}}, {0xB013, FuzzBytes(12, 0), {}},
                               Track(0xB020, 3), Track(0xB021, 4)}};
    Chunk3ds scene{0x4D4D, {}, {{0x3D3D, {}, {material, object}}, {0xB000, {}, {{0xB00A, header, {}}, node}}}};
    return modelwriter::WriteChunk3ds(scene);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The main chunk has no data of its own, so after its 2-byte id and 4-byte length the editor
    // chunk starts at 6, and that chunk's length lies at 8.
    const FuzzBytes scene = Scene();
    // The main chunk's length and the editor chunk's.
    seeds.AddWithLargeClaims("scene", scene, {2, 8});
    // Works on a copy, so the good seed stays whole. A length of 0 is less than the 6 bytes of the
    // chunk's own header.
    FuzzBytes empty = scene;
    fuzz::PutU32(empty, 2, 0);
    seeds.Add("zero-length", empty);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CFigureList figures;
    CMaterialList materials;
    CSceneObjectList objects;
    C3DSReader reader;
    if (!reader.Read(stream, figures, materials, objects)) return;
    // Step every object with the first as the parent of the others, over a
    // bounded number of frames.
    for (int32_t f = 0; f < 64; ++f) {
        // Object 0 comes first in a frame, so the others are stepped against a parent that has
        // already reached frame f. The 64 frames run well past the seed's last key at 6.
        for (size_t i = 0; i < objects.size(); ++i) objects[i].StepKeys(i == 0 ? nullptr : &objects[0], f);
    }
}
