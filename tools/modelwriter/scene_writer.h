#pragma once
// Writers of exported scenes for test fixtures and fuzz seeds, byte for byte
// as the scene readers of src/models take them:
// - ".amf" scenes (header, mesh and geometry-free objects, materials);
// - 3DS chunk files, built chunk by chunk.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"

namespace modelwriter {

struct AmfFace {
    std::array<int32_t, 3> vertex{};
    std::array<int32_t, 3> textureVertex{};
};

struct AmfGroup {
    std::string material;
    std::vector<int32_t> faces;
};

struct AmfPositionKey {
    uint16_t frame = 0;
    CVector position;
};

struct AmfRotationKey {
    uint16_t frame = 0;
    CVector axis;
    float angle = 0.0f;
};

struct AmfMorphKey {
    int32_t frame = 0;
    std::vector<CVector> positions;
};

// A mesh object; a geometry-free object uses only the names and the keys
// (its vertex count still sizes its morph keys).
struct AmfObject {
    std::string name;
    std::string parent;
    std::vector<CVector> vertices;
    std::vector<std::array<float, 2>> textureVertices;
    std::vector<AmfFace> faces;
    std::vector<AmfGroup> groups;
    CVector pivot;
    std::vector<AmfPositionKey> positionKeys;
    std::vector<AmfRotationKey> rotationKeys;
    // Written only with the scale-key tag; as many as rotation keys.
    std::vector<CVector> scaleKeys;
    std::vector<AmfMorphKey> morphKeys;
    // Vertex count of a geometry-free object's header.
    int32_t freeVertexCount = 0;
};

struct AmfMaterial {
    std::array<float, 3> ambient{};
    std::array<float, 3> diffuse{};
    std::array<float, 3> specular{};
    float power = 0.0f;
    float alpha = 1.0f;
    std::string name;
    std::string texture;
    std::string bump;
};

struct AmfScene {
    uint32_t tag = 0x1468FCCA;
    uint16_t frameCount = 0;
    std::vector<AmfObject> meshes;
    std::vector<AmfObject> freeObjects;
    std::vector<AmfMaterial> materials;
};

// Byte offsets of the header's count fields (for damaged copies).
constexpr size_t kAmfMeshCountOffset = 4;
constexpr size_t kAmfMaterialCountOffset = 12;

std::vector<uint8_t> WriteAmfScene(const AmfScene& scene);

// 3DS chunks: a chunk is its id, its total length and its data followed by
// its sub-chunks.
struct Chunk3ds {
    uint16_t id = 0;
    std::vector<uint8_t> data;
    std::vector<Chunk3ds> children;
};

std::vector<uint8_t> WriteChunk3ds(const Chunk3ds& chunk);

// Data helpers for 3DS chunk bodies.
void PutString3ds(std::vector<uint8_t>& out, const std::string& text);
void PutUInt32(std::vector<uint8_t>& out, uint32_t value);

} // namespace modelwriter
