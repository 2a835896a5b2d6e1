#pragma once
// The reader of exported scenes (".amf"): a scene exported from a modelling
// tool as meshes with their key tracks and the scene's materials.
//
// Layout (little-endian, records packed without alignment; strings carry no
// terminator, their lengths stand in the record before them):
// - header, 20 bytes: uint32 tag (kScaleKeyTag marks files with scale keys),
//   int32 mesh objects N, int32 geometry-free objects M, int32 materials K,
//   uint16 frame count, 2 bytes unused;
// - N mesh objects, then M geometry-free objects, each a 44-byte header
//   (uint16 name and parent-name lengths, int32 vertices V, texture vertices
//   T, faces F, groups G, float pivot x, y, z, int32 position keys P,
//   rotation keys R, morph keys + 1) and a body: the names, V vertices (3
//   floats), T texture vertices (u, v and an unused float), F faces (int32
//   vertex a, b, c, texture vertex a, b, c, one unused int32), G groups
//   (uint16 name length n, int32 face count c, the name, c int32 face
//   indices), P position keys (uint16 frame, 6 unused bytes, 3 floats), R
//   rotation keys (uint16 frame, 6 unused bytes, axis x, y, z, angle), with
//   the tag R scale keys (8 unused bytes, 3 floats), then the morph keys
//   (int32 frame, int32 unused, V positions). A geometry-free object has only
//   the names and the keys, and nothing of it is kept;
// - K materials: 62 bytes (ambient, diffuse, specular r, g, b; specular
//   power; 8 unused bytes; diffuse alpha; 4 unused bytes; uint16 lengths of
//   the name, the texture file name and the bump map name), then the three
//   strings.
//
// Every count, index and length is checked against the file before it is
// used: a file that does not fit (a negative count, an index outside its
// table, a morph field below 1, a mesh of more vertices than 16-bit indices
// reach, or a file that ends early) is refused whole.
#include <cstdint>

#include "models/scene_object.h"

class CStream;

class CAMFReader {
public:
    static constexpr uint32_t kScaleKeyTag = 0x1468FCCA;

    // Reads the scene at the stream's position into the lists: figure i and
    // scene object i for mesh object i, material k for material k. The lists
    // are resized to the file's counts; elements that exist already keep
    // what the file does not set. Answers 1; 0 for a file that does not fit,
    // with the lists, the frame count and the stream's position unchanged.
    int Read(CStream& file, CFakeFigureList& figures, CMaterialList& materials, CSceneObjectList& objects);

    // The frame count of the last scene read.
    uint16_t GetFrameCount() const { return m_frameCount; }

private:
    uint16_t m_frameCount = 0;
};
