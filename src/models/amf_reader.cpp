/*
 * Parses a scene held in memory and hands it to the caller's lists only once all of it has been
 * accepted. CAMFReader::Read loads the rest of the stream, and CAmfParser walks it with one
 * cursor, so records must be read in exactly the order they are stored. Each count is tested
 * against the bytes left before it sizes a vector. Mesh objects pass through ReadMeshObject,
 * ReadKeys and then Split, which turns file vertices into one vertex per material group and
 * texture vertex. On failure the parser's own results are dropped and the stream goes back to its
 * start.
 */
#include "models/amf_reader.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/byte_cursor.h"
#include "core/stream.h"
#include "gfx/material.h"
#include "models/fake_figure.h"

namespace {

// These sizes must equal the bytes the read loops consume, because the fit checks rely on them.
// The object header, for example, is two uint16, four int32, three floats and three int32: 4 + 16
// + 12 + 12 = 44.
constexpr size_t kHeaderSize = 20;
constexpr size_t kObjectHeaderSize = 44;
constexpr size_t kVertexSize = 12;
constexpr size_t kTextureVertexSize = 12;
constexpr size_t kFaceSize = 28;
constexpr size_t kGroupHeadSize = 6;
constexpr size_t kPositionKeySize = 20;
constexpr size_t kRotationKeySize = 24;
constexpr size_t kScaleKeySize = 20;
constexpr size_t kMorphKeyHeadSize = 8;
constexpr size_t kMaterialRecordSize = 62;
// Split vertices are indexed by 16 bits in the figures, and file vertices by
// the upper half of the split key.
constexpr int32_t kMaxVertices = 65536;

struct SObjectHeader {
    uint16_t nameLength = 0;
    uint16_t parentLength = 0;
    int32_t vertices = 0;
    int32_t textureVertices = 0;
    int32_t faces = 0;
    int32_t groups = 0;
    CVector pivot;
    int32_t positionKeys = 0;
    int32_t rotationKeys = 0;
    // Number of morph keys plus one, so 1 means none.
    int32_t morphField = 0;
};

struct SFileFace {
    int32_t vertex[3];
    int32_t textureVertex[3];
};

// One mesh object as read, before it joins the lists.
struct SMeshObject {
    // Owned here until Read moves its members out, so a refused file never touches the caller's
    // figures.
    std::unique_ptr<CFakeFigure> figure = std::make_unique<CFakeFigure>();
    CSceneObject object;
};

// What a material record sets.
struct SMaterialRecord {
    SColorValue ambient;
    SColorValue diffuse;
    SColorValue specular;
    float power = 0.0f;
    std::string name;
    std::string textureName;
    std::string bumpName;
};

CVector ReadVector(CByteCursor& in) {
    const float x = in.ReadFloat();
    const float y = in.ReadFloat();
    return {x, y, in.ReadFloat()};
}

// Reads three channels only; the alpha keeps the default of SColorValue until someone sets it.
SColorValue ReadColour(CByteCursor& in) {
    SColorValue colour;
    colour.r = in.ReadFloat();
    colour.g = in.ReadFloat();
    colour.b = in.ReadFloat();
    return colour;
}

// Text of a material string: the bytes before the first zero byte.
std::string CutAtZero(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

class CAmfParser {
public:
    CAmfParser(const uint8_t* data, size_t size) : m_in(data, size) {}

    // Stops at the first record that does not fit. The public results are meaningful only after
    // this answers true.
    bool Parse() {
        if (m_in.Remaining() < kHeaderSize) return false;
        const uint32_t tag = m_in.ReadUInt32();
        const int32_t meshCount = m_in.ReadInt32();
        const int32_t emptyCount = m_in.ReadInt32();
        const int32_t materialCount = m_in.ReadInt32();
        frameCount = m_in.ReadUInt16();
        m_in.Skip(2);
        // Must be set before the objects are read, since ReadKeys decides by it whether scale keys
        // follow. Any other tag is accepted and means there are none.
        scaleKeys = tag == CAMFReader::kScaleKeyTag;
        // Every object and material takes at least its fixed record.
        if (!Fits(meshCount, kObjectHeaderSize) || !Fits(emptyCount, kObjectHeaderSize) ||
            !Fits(materialCount, kMaterialRecordSize))
            return false;
        // The count has passed Fits, so the file's size bounds this allocation.
        meshes.resize(static_cast<size_t>(meshCount));
        for (SMeshObject& mesh : meshes)
            if (!ReadMeshObject(mesh)) return false;
        for (int32_t i = 0; i < emptyCount; ++i)
            if (!SkipEmptyObject()) return false;
        materials.resize(static_cast<size_t>(materialCount));
        for (SMaterialRecord& material : materials)
            if (!ReadMaterial(material)) return false;
        return !m_in.IsShort();
    }

    size_t Consumed() const { return m_in.Consumed(); }

    uint16_t frameCount = 0;
    bool scaleKeys = false;
    std::vector<SMeshObject> meshes;
    std::vector<SMaterialRecord> materials;

private:
    // count records of `size` bytes are there (and count is not negative).
    bool Fits(int64_t count, size_t size) const {
        // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 100
        // bytes left and records of 44, 100 / 44 gives 2: two records pass, three are refused.
        return count >= 0 && static_cast<uint64_t>(count) <= m_in.Remaining() / size;
    }

    // Takes the bytes as they are, zero bytes included. The cursor moves only when the whole text
    // is there.
    bool ReadText(size_t length, std::string& out) {
        if (length > m_in.Remaining()) return false;
        out.assign(reinterpret_cast<const char*>(m_in.Position()), length);
        m_in.Skip(length);
        return true;
    }

    // Tests only the fields both kinds of object use. The texture vertex, face and group counts
    // are left to ReadMeshObject, because a geometry-free object ignores them.
    bool ReadObjectHeader(SObjectHeader& h) {
        if (m_in.Remaining() < kObjectHeaderSize) return false;
        h.nameLength = m_in.ReadUInt16();
        h.parentLength = m_in.ReadUInt16();
        h.vertices = m_in.ReadInt32();
        h.textureVertices = m_in.ReadInt32();
        h.faces = m_in.ReadInt32();
        h.groups = m_in.ReadInt32();
        h.pivot = ReadVector(m_in);
        h.positionKeys = m_in.ReadInt32();
        h.rotationKeys = m_in.ReadInt32();
        h.morphField = m_in.ReadInt32();
        return h.vertices >= 0 && h.positionKeys >= 0 && h.rotationKeys >= 0 && h.morphField >= 1;
    }

    // The morph keys of an object of V vertices fit the file.
    bool MorphKeysFit(const SObjectHeader& h) const {
        // Worked in 64 bits because the vertex count of a geometry-free object has not been tested
        // against the file. For 3 vertices a key takes 8 + 12 * 3 = 44 bytes. Without morph keys
        // the vertex count does not matter here.
        const int64_t keys = int64_t{h.morphField} - 1;
        const uint64_t perKey = kMorphKeyHeadSize + kVertexSize * static_cast<uint64_t>(h.vertices);
        return keys == 0 || (perKey <= m_in.Remaining() && static_cast<uint64_t>(keys) <= m_in.Remaining() / perKey);
    }

    // Reads the tracks in file order: position, rotation, scale, morph. Each count is tested just
    // before its own array, as the earlier tracks have used up bytes by then.
    bool ReadKeys(const SObjectHeader& h, CSceneObject& object) {
        if (!Fits(h.positionKeys, kPositionKeySize)) return false;
        object.positionKeys.resize(static_cast<size_t>(h.positionKeys));
        for (CPositionKey& key : object.positionKeys) {
            key.frame = m_in.ReadUInt16();
            m_in.Skip(6);
            key.position = ReadVector(m_in);
        }
        if (!Fits(h.rotationKeys, kRotationKeySize)) return false;
        object.rotationKeys.resize(static_cast<size_t>(h.rotationKeys));
        for (CRotationKey& key : object.rotationKeys) {
            key.frame = m_in.ReadUInt16();
            m_in.Skip(6);
            key.axis = ReadVector(m_in);
            key.angle = m_in.ReadFloat();
        }
        if (scaleKeys) {
            // Scale keys have no count of their own: there is one for each rotation key, and scale
            // vector i belongs to rotation key i.
            if (!Fits(h.rotationKeys, kScaleKeySize)) return false;
            object.scaleVectors.resize(static_cast<size_t>(h.rotationKeys));
            for (CVector& scale : object.scaleVectors) {
                m_in.Skip(8);
                scale = ReadVector(m_in);
            }
        }
        if (!MorphKeysFit(h)) return false;
        object.morphKeys.resize(static_cast<size_t>(h.morphField - 1));
        for (CMorphKey& key : object.morphKeys) {
            // Only the low 16 bits of the frame count: 0x00010005 becomes frame 5.
            key.frame = static_cast<int32_t>(m_in.ReadUInt32() & 0xFFFFu);
            m_in.Skip(4);
            // One position per file vertex, in file order. For mesh objects Split later rearranges
            // them to match the split vertices.
            key.positions.resize(static_cast<size_t>(h.vertices));
            for (CVector& p : key.positions) p = ReadVector(m_in);
        }
        return !m_in.IsShort();
    }

    // The body has no stored total length, so its names and keys are parsed in full just to bring
    // the cursor to the next object.
    bool SkipEmptyObject() {
        SObjectHeader h;
        std::string ignored;
        CSceneObject discarded;
        return ReadObjectHeader(h) && ReadText(h.nameLength, ignored) && ReadText(h.parentLength, ignored) &&
               ReadKeys(h, discarded);
    }

    // Reads the geometry into local tables in file order and leaves Split to last, because Split
    // also rearranges the morph keys that ReadKeys fills.
    bool ReadMeshObject(SMeshObject& mesh) {
        SObjectHeader h;
        CSceneObject& object = mesh.object;
        if (!ReadObjectHeader(h) || h.textureVertices < 0 || h.faces < 0 || h.groups < 0) return false;
        if (!ReadText(h.nameLength, object.name) || !ReadText(h.parentLength, object.parentName)) return false;
        object.pivot = h.pivot;
        mesh.figure->name = object.name;

        if (!Fits(h.vertices, kVertexSize)) return false;
        std::vector<CVector> vertices(static_cast<size_t>(h.vertices));
        for (CVector& v : vertices) v = ReadVector(m_in);
        if (!Fits(h.textureVertices, kTextureVertexSize)) return false;
        std::vector<STexCoord> textureVertices(static_cast<size_t>(h.textureVertices));
        for (STexCoord& t : textureVertices) {
            t.u = m_in.ReadFloat();
            t.v = m_in.ReadFloat();
            m_in.Skip(4);
        }
        if (!Fits(h.faces, kFaceSize)) return false;
        std::vector<SFileFace> faces(static_cast<size_t>(h.faces));
        for (SFileFace& face : faces) {
            for (int32_t& v : face.vertex) v = m_in.ReadInt32();
            for (int32_t& t : face.textureVertex) t = m_in.ReadInt32();
            m_in.Skip(4);
            // Checking every corner here lets Split index its tables without further tests. An
            // object may hold more than 65536 file vertices as long as no face refers to one past
            // index 65535.
            for (int c = 0; c < 3; ++c) {
                // Vertex indices fill the upper half of the split key;
                // texture vertices count only when the object has some.
                if (face.vertex[c] < 0 || face.vertex[c] >= h.vertices || face.vertex[c] >= kMaxVertices) return false;
                if (h.textureVertices > 0 && (face.textureVertex[c] < 0 || face.textureVertex[c] >= h.textureVertices ||
                                              face.textureVertex[c] >= kMaxVertices))
                    return false;
            }
        }
        if (!Fits(h.groups, kGroupHeadSize)) return false;
        std::vector<CMaterialGroup>& groups = mesh.figure->materialGroups;
        groups.resize(static_cast<size_t>(h.groups));
        for (CMaterialGroup& group : groups) {
            // The check before the loop covered only the group heads. Names and face lists of
            // earlier groups have used bytes since, so each head is tested again.
            if (m_in.Remaining() < kGroupHeadSize) return false;
            const uint16_t nameLength = m_in.ReadUInt16();
            const int32_t faceCount = m_in.ReadInt32();
            if (!ReadText(nameLength, group.materialName) || !Fits(faceCount, 4)) return false;
            group.faces.resize(static_cast<size_t>(faceCount));
            for (uint32_t& face : group.faces) {
                face = m_in.ReadUInt32();
                // The unsigned comparison also refuses negative indices: -1 reads as 0xFFFFFFFF.
                // In an object without faces, any index is refused.
                if (face >= static_cast<uint32_t>(h.faces)) return false;
            }
        }
        if (!ReadKeys(h, object)) return false;
        return Split(h, vertices, textureVertices, faces, mesh);
    }

    // The file's faces become the figure's, their corners split by material
    // group: within one group, corners of the same vertex and texture vertex
    // share a split vertex; corners of different groups never do.
    static bool Split(const SObjectHeader& h, const std::vector<CVector>& vertices,
                      const std::vector<STexCoord>& textureVertices, const std::vector<SFileFace>& fileFaces,
                      SMeshObject& mesh) {
        CFakeFigure& figure = *mesh.figure;
        figure.faces.SetSize(h.faces);
        for (int32_t i = 0; i < h.faces; ++i) {
            SFakeFace& face = figure.faces[i];
            face = SFakeFace();
            for (int c = 0; c < 3; ++c) {
                // The normal index stays the file's vertex index for good; only position and
                // texCoord are rewritten below. Corners split apart by group or texture vertex
                // therefore still share one normal index.
                face.position[c] = face.normal[c] = fileFaces[static_cast<size_t>(i)].vertex[c];
                face.texCoord[c] = fileFaces[static_cast<size_t>(i)].textureVertex[c];
            }
        }

        std::vector<CVector> positions;
        std::vector<STexCoord> texCoords;
        // For each split vertex, the file vertex it was copied from; the morph keys are rearranged
        // by it.
        std::vector<int32_t> sources;
        std::unordered_map<uint32_t, int32_t> mapping;
        std::unordered_set<uint32_t> seen;
        for (const CMaterialGroup& group : figure.materialGroups) {
            // Only the set is cleared. The mapping keeps entries of earlier groups, but the first
            // use of a key in this group overwrites its entry before it is read. If corner (3, 5)
            // became split vertex 0 in one group, the next group using it gets a new one, say 7.
            seen.clear();
            for (uint32_t faceIndex : group.faces) {
                // Corners come from the file's faces, as the figure's face may already hold split
                // indices from another group. A face listed in two groups ends with the indices of
                // the later one.
                const SFileFace& fileFace = fileFaces[faceIndex];
                SFakeFace& face = figure.faces[static_cast<int32_t>(faceIndex)];
                for (int c = 0; c < 3; ++c) {
                    const int32_t vertex = fileFace.vertex[c];
                    const int32_t texture = h.textureVertices > 0 ? fileFace.textureVertex[c] : 0;
                    // Vertex 3 with texture vertex 5 gives 0x00030005. Both indices are below
                    // 65536, so two different pairs never share a key.
                    const uint32_t key = static_cast<uint32_t>(vertex) << 16 | static_cast<uint32_t>(texture);
                    if (seen.insert(key).second) {
                        // Tested before adding, so the highest index given out is 65535.
                        if (positions.size() >= static_cast<size_t>(kMaxVertices)) return false;
                        mapping[key] = static_cast<int32_t>(positions.size());
                        positions.push_back(vertices[static_cast<size_t>(vertex)]);
                        texCoords.push_back(h.textureVertices > 0 ? textureVertices[static_cast<size_t>(texture)]
                                                                  : STexCoord{0.0f, 0.0f});
                        sources.push_back(vertex);
                    }
                    // One index serves both, because positions and texCoords grow together.
                    face.position[c] = face.texCoord[c] = mapping[key];
                }
            }
        }

        // A face of no group keeps the file's indices, which need not lie
        // within the split lists: mesh preparation leaves such corners out.
        const auto count = static_cast<int32_t>(positions.size());
        figure.positions.SetSize(count);
        figure.texCoords.SetSize(count);
        for (int32_t k = 0; k < count; ++k) {
            figure.positions[k] = positions[static_cast<size_t>(k)];
            figure.texCoords[k] = texCoords[static_cast<size_t>(k)];
        }
        // Gives each morph key one position per split vertex. With sources 0, 2, 2 the key's
        // positions 0, 2 and 2 are taken, so copies of one file vertex move together.
        for (CMorphKey& key : mesh.object.morphKeys) {
            std::vector<CVector> split(static_cast<size_t>(count));
            for (size_t k = 0; k < split.size(); ++k) split[k] = key.positions[static_cast<size_t>(sources[k])];
            key.positions = std::move(split);
        }
        return true;
    }

    bool ReadMaterial(SMaterialRecord& material) {
        if (m_in.Remaining() < kMaterialRecordSize) return false;
        material.ambient = ReadColour(m_in);
        material.diffuse = ReadColour(m_in);
        material.specular = ReadColour(m_in);
        material.power = m_in.ReadFloat();
        m_in.Skip(8);
        // Must follow the reading of the diffuse colour, which replaces the whole value, alpha
        // included.
        material.diffuse.a = m_in.ReadFloat();
        m_in.Skip(4);
        // All three lengths come before the first string, so they are read together.
        const uint16_t nameLength = m_in.ReadUInt16();
        const uint16_t textureLength = m_in.ReadUInt16();
        const uint16_t bumpLength = m_in.ReadUInt16();
        if (!ReadText(nameLength, material.name) || !ReadText(textureLength, material.textureName) ||
            !ReadText(bumpLength, material.bumpName))
            return false;
        // Cut only after ReadText has stepped over the full stored length, so the cursor still
        // stands at the next record.
        material.name = CutAtZero(std::move(material.name));
        material.textureName = CutAtZero(std::move(material.textureName));
        material.bumpName = CutAtZero(std::move(material.bumpName));
        return true;
    }

    CByteCursor m_in;
};

} // namespace

int CAMFReader::Read(CStream& file, CFakeFigureList& figures, CMaterialList& materials, CSceneObjectList& objects) {
    const int32_t start = file.GetPosition();
    // The scene's length is known only after parsing, so everything up to the stream's end is
    // loaded. An empty remainder skips the read and is refused by Parse for want of a header.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetRemaining()));
    if (!bytes.empty() && file.Read(bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size())) {
        file.Seek(start);
        return 0;
    }
    CAmfParser parser(bytes.data(), bytes.size());
    if (!parser.Parse()) {
        file.Seek(start);
        return 0;
    }
    // Loading took the stream past the scene, so it is set back to the first byte after it.
    file.Seek(start + static_cast<int32_t>(parser.Consumed()));
    m_frameCount = parser.frameCount;

    const size_t meshCount = parser.meshes.size();
    figures.resize(meshCount);
    objects.resize(meshCount);
    for (size_t i = 0; i < meshCount; ++i) {
        SMeshObject& read = parser.meshes[i];
        // Entries added by the resize are empty and get a figure; an existing one is kept and
        // filled member by member, so its other members survive.
        if (!figures[i]) figures[i] = std::make_unique<CFakeFigure>();
        CFakeFigure& figure = *figures[i];
        figure.name = std::move(read.figure->name);
        figure.faces = std::move(read.figure->faces);
        figure.positions = std::move(read.figure->positions);
        figure.texCoords = std::move(read.figure->texCoords);
        figure.materialGroups = std::move(read.figure->materialGroups);

        CSceneObject& object = objects[i];
        object.name = std::move(read.object.name);
        object.parentName = std::move(read.object.parentName);
        object.pivot = read.object.pivot;
        object.positionKeys = std::move(read.object.positionKeys);
        object.rotationKeys = std::move(read.object.rotationKeys);
        if (parser.scaleKeys) object.scaleVectors = std::move(read.object.scaleVectors);
        object.morphKeys = std::move(read.object.morphKeys);
    }

    const size_t materialCount = parser.materials.size();
    materials.resize(materialCount);
    for (size_t k = 0; k < materialCount; ++k) {
        SMaterialRecord& read = parser.materials[k];
        if (!materials[k]) {
            materials[k] = std::make_unique<CMaterial>();
            // Runs only for new materials; calling it on an existing one is avoided so that its
            // other settings remain.
            materials[k]->Create();
        }
        CMaterial& material = *materials[k];
        material.SetName(read.name);
        SMaterialBlock& block = material.Block();
        block.diffuse = read.diffuse;
        // Ambient and specular are set by channel because the file has no alpha for them; diffuse
        // is copied whole, with the alpha read for it.
        block.ambient.r = read.ambient.r;
        block.ambient.g = read.ambient.g;
        block.ambient.b = read.ambient.b;
        block.specular.r = read.specular.r;
        block.specular.g = read.specular.g;
        block.specular.b = read.specular.b;
        block.power = read.power;
        material.TextureName() = std::move(read.textureName);
        material.BumpName() = std::move(read.bumpName);
    }
    return 1;
}
