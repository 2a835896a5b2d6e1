/*
 * Serialises a finished scene into the exported form, and chunk trees into the 3DS form.
 * WriteAmfScene writes a header with the counts, then the meshes, the free objects and the
 * materials; PutObject serves both kinds of object. WriteChunk3ds works from the leaves up,
 * because a chunk's size must include its children. Numbers go through the appenders of the model
 * writer.
 */
#include "modelwriter/scene_writer.h"

#include "modelwriter/model_writer.h"

namespace modelwriter {

namespace {

// Writes neither a length nor a terminator, so callers in the exported form write the length
// beforehand.
void PutText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void PutZeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

// Writes the lengths and counts first, 44 bytes in all, and then the data in a fixed order. With
// `mesh` false the vertex count comes from freeVertexCount and the other geometry counts are 0,
// matching the geometry left out below.
void PutObject(std::vector<uint8_t>& out, const AmfObject& o, bool scaleKeys, bool mesh) {
    const auto vertexCount = static_cast<int32_t>(mesh ? o.vertices.size() : static_cast<size_t>(o.freeVertexCount));
    PutUInt16(out, static_cast<uint16_t>(o.name.size()));
    PutUInt16(out, static_cast<uint16_t>(o.parent.size()));
    PutInt32(out, vertexCount);
    PutInt32(out, mesh ? static_cast<int32_t>(o.textureVertices.size()) : 0);
    PutInt32(out, mesh ? static_cast<int32_t>(o.faces.size()) : 0);
    PutInt32(out, mesh ? static_cast<int32_t>(o.groups.size()) : 0);
    PutVector(out, o.pivot);
    PutInt32(out, static_cast<int32_t>(o.positionKeys.size()));
    PutInt32(out, static_cast<int32_t>(o.rotationKeys.size()));
    // The stored number is one more than the morph keys that follow: an object without any is
    // written with 1.
    PutInt32(out, static_cast<int32_t>(o.morphKeys.size()) + 1);
    PutText(out, o.name);
    PutText(out, o.parent);
    if (mesh) {
        for (const CVector& v : o.vertices) PutVector(out, v);
        for (const auto& t : o.textureVertices) {
            PutFloat(out, t[0]);
            PutFloat(out, t[1]);
            // The third float the reader passes over.
            PutFloat(out, 7.0f);
        }
        for (const AmfFace& f : o.faces) {
            for (int32_t v : f.vertex) PutInt32(out, v);
            for (int32_t t : f.textureVertex) PutInt32(out, t);
            // A seventh integer closes each face, making it 28 bytes.
            PutInt32(out, -1);
        }
        for (const AmfGroup& g : o.groups) {
            PutUInt16(out, static_cast<uint16_t>(g.material.size()));
            PutInt32(out, static_cast<int32_t>(g.faces.size()));
            PutText(out, g.material);
            for (int32_t face : g.faces) PutInt32(out, face);
        }
    }
    for (const AmfPositionKey& k : o.positionKeys) {
        PutUInt16(out, k.frame);
        // Six zero bytes after the 16-bit frame bring the key's head to 8 bytes; the rotation keys
        // below do the same.
        PutZeros(out, 6);
        PutVector(out, k.position);
    }
    for (const AmfRotationKey& k : o.rotationKeys) {
        PutUInt16(out, k.frame);
        PutZeros(out, 6);
        PutVector(out, k.axis);
        PutFloat(out, k.angle);
    }
    if (scaleKeys) {
        // Scale keys have no count of their own in the header, so exactly as many as the rotation
        // keys are written. Missing ones become a scale of 1 and surplus ones are dropped.
        for (size_t i = 0; i < o.rotationKeys.size(); ++i) {
            PutZeros(out, 8);
            PutVector(out, i < o.scaleKeys.size() ? o.scaleKeys[i] : CVector(1.0f, 1.0f, 1.0f));
        }
    }
    for (const AmfMorphKey& k : o.morphKeys) {
        PutInt32(out, k.frame);
        PutInt32(out, 0);
        // Every morph key must carry vertexCount positions, the number given in the header, so a
        // short list is filled up with default vectors and a long one is cut.
        for (int32_t i = 0; i < vertexCount; ++i)
            PutVector(out, static_cast<size_t>(i) < k.positions.size() ? k.positions[static_cast<size_t>(i)] : CVector());
    }
}

} // namespace

std::vector<uint8_t> WriteAmfScene(const AmfScene& scene) {
    std::vector<uint8_t> out;
    PutUInt32(out, scene.tag);
    PutInt32(out, static_cast<int32_t>(scene.meshes.size()));
    PutInt32(out, static_cast<int32_t>(scene.freeObjects.size()));
    PutInt32(out, static_cast<int32_t>(scene.materials.size()));
    PutUInt16(out, scene.frameCount);
    PutZeros(out, 2);
    // This tag alone brings scale keys into the objects, so the flag must be the same for meshes
    // and free objects.
    const bool scaleKeys = scene.tag == 0x1468FCCA;
    for (const AmfObject& o : scene.meshes) PutObject(out, o, scaleKeys, true);
    for (const AmfObject& o : scene.freeObjects) PutObject(out, o, scaleKeys, false);
    for (const AmfMaterial& m : scene.materials) {
        for (float c : m.ambient) PutFloat(out, c);
        for (float c : m.diffuse) PutFloat(out, c);
        for (float c : m.specular) PutFloat(out, c);
        PutFloat(out, m.power);
        PutZeros(out, 8);
        PutFloat(out, m.alpha);
        PutZeros(out, 4);
        // The three lengths stand together ahead of the three texts, which follow in the same
        // order without terminators.
        PutUInt16(out, static_cast<uint16_t>(m.name.size()));
        PutUInt16(out, static_cast<uint16_t>(m.texture.size()));
        PutUInt16(out, static_cast<uint16_t>(m.bump.size()));
        PutText(out, m.name);
        PutText(out, m.texture);
        PutText(out, m.bump);
    }
    return out;
}

// Appends the children, written recursively, behind the chunk's own data.
std::vector<uint8_t> WriteChunk3ds(const Chunk3ds& chunk) {
    std::vector<uint8_t> body = chunk.data;
    for (const Chunk3ds& child : chunk.children) {
        const std::vector<uint8_t> bytes = WriteChunk3ds(child);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> out;
    PutUInt16(out, chunk.id);
    // The size counts the 6 bytes of id and size as well: a chunk with 4 bytes of data and no
    // children is written as 10.
    PutUInt32(out, static_cast<uint32_t>(body.size() + 6));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Strings in the 3DS form end with a zero byte instead of having a length in front.
void PutString3ds(std::vector<uint8_t>& out, const std::string& text) {
    PutText(out, text);
    out.push_back(0);
}

// The cast keeps the bit pattern, and PutInt32 turns it back to unsigned, so values above the
// signed range come out unchanged.
void PutUInt32(std::vector<uint8_t>& out, uint32_t value) { PutInt32(out, static_cast<int32_t>(value)); }

} // namespace modelwriter
