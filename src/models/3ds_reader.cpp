#include "models/3ds_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/stream.h"
#include "gfx/material.h"
#include "models/figure.h"

namespace {

constexpr size_t kChunkHeaderSize = 6;
// Strings end at a zero byte or after this many bytes.
constexpr size_t kMaxStringBytes = 80;
// Colour bytes to 0..1.
constexpr float kByteToUnit = 0.003921569f;

enum : uint16_t {
    kColourFloats = 0x0010,
    kColourBytes = 0x0011,
    kPercentWord = 0x0030,
    kPercentFloat = 0x0031,
    kEditorData = 0x3D3D,
    kNamedObject = 0x4000,
    kTriangleMesh = 0x4100,
    kMaterialName = 0xA000,
    kAmbient = 0xA010,
    kDiffuse = 0xA020,
    kSpecular = 0xA030,
    kShininess = 0xA040,
    kTransparency = 0xA050,
    kTextureMap = 0xA200,
    kBumpMap = 0xA230,
    kMapFileName = 0xA300,
    kMaterialEntry = 0xAFFF,
    kKeyframer = 0xB000,
    kObjectNode = 0xB002,
    kKeyframerHeader = 0xB00A,
    kNodeHeader = 0xB010,
    kPivot = 0xB013,
    kPositionTrack = 0xB020,
    kRotationTrack = 0xB021,
    kNodeId = 0xB030,
};

// Track header: seven uint16 words, the sixth the key count.
constexpr size_t kTrackHeaderSize = 14;
constexpr size_t kPositionKeySize = 2 + 4 + 12;
constexpr size_t kRotationKeySize = 2 + 4 + 16;

// One chunk: where its data starts and where it ends (cut at its parent's end).
struct SChunk {
    uint16_t id = 0;
    size_t data = 0;
    size_t end = 0;
};

class C3DSParser {
public:
    C3DSParser(const uint8_t* bytes, size_t size, CFigureList& figures, CMaterialList& materials,
               CSceneObjectList& objects, int16_t& animationLength)
        : animationLength(animationLength), m_bytes(bytes), m_size(size), m_figures(figures), m_materials(materials),
          m_objects(objects) {}

    // The header at `at` inside a parent ending at `parentEnd`. False when
    // there is no room for it or it claims less than its own size: a chunk
    // that cannot be passed over ends its parent's walk.
    bool Header(size_t at, size_t parentEnd, SChunk& chunk) const {
        if (at > parentEnd || parentEnd - at < kChunkHeaderSize) return false;
        CByteCursor in(m_bytes + at, kChunkHeaderSize);
        chunk.id = in.ReadUInt16();
        const uint32_t length = in.ReadUInt32();
        if (length < kChunkHeaderSize) return false;
        chunk.data = at + kChunkHeaderSize;
        chunk.end = at + std::min<size_t>(length, parentEnd - at);
        return true;
    }

    // Calls handle(chunk) for every sub-chunk from `first` up to `parentEnd`.
    template <class Handle>
    void Walk(size_t first, size_t parentEnd, Handle&& handle) {
        SChunk chunk;
        for (size_t at = first; Header(at, parentEnd, chunk); at = chunk.end) handle(chunk);
    }

    CByteCursor Data(const SChunk& chunk, size_t from) const {
        return CByteCursor(m_bytes + from, from < chunk.end ? chunk.end - from : 0);
    }

    // Answers the main chunk's end, or 0 when the bytes do not begin with it.
    size_t ParseMain() {
        if (m_size < kChunkHeaderSize) return 0;
        CByteCursor head(m_bytes, kChunkHeaderSize);
        if (head.ReadUInt16() != C3DSReader::kMainChunk) return 0;
        // A main chunk claiming less than its header holds nothing; one
        // claiming more than the file ends with the file.
        SChunk main;
        if (!Header(0, m_size, main)) return kChunkHeaderSize;
        bool editorRead = false;
        bool keyframerRead = false;
        Walk(main.data, main.end, [&](const SChunk& chunk) {
            if (chunk.id == kEditorData && !editorRead) {
                editorRead = true;
                ReadEditor(chunk);
            } else if (chunk.id == kKeyframer && !keyframerRead) {
                keyframerRead = true;
                ReadKeyframer(chunk);
                const size_t frames = animationLength > 0 ? static_cast<size_t>(animationLength) : 0;
                for (CSceneObject& object : m_objects) object.frameRecords.assign(frames, SSceneFrame());
            }
        });
        return main.end;
    }

    // The reader's animation length: set by a keyframer header.
    int16_t& animationLength;

private:
    // A string at the cursor: the bytes before a zero byte, at most 80; the
    // cursor moves past the zero byte.
    static std::string ReadString(CByteCursor& in) {
        std::string text;
        while (text.size() < kMaxStringBytes && in.Remaining() > 0) {
            const char c = static_cast<char>(in.ReadByte());
            if (c == '\0') break;
            text.push_back(c);
        }
        return text;
    }

    static CVector ReadVector(CByteCursor& in) {
        const float x = in.ReadFloat();
        const float y = in.ReadFloat();
        return {x, y, in.ReadFloat()};
    }

    void ReadEditor(const SChunk& editor) {
        Walk(editor.data, editor.end, [&](const SChunk& chunk) {
            if (chunk.id == kNamedObject) ReadNamedObject(chunk);
            else if (chunk.id == kMaterialEntry) ReadMaterial(chunk);
        });
    }

    // One figure per triangle mesh, bearing the object's name. The mesh's
    // own lists are not taken: imported geometry comes from ".amf" scenes.
    void ReadNamedObject(const SChunk& object) {
        CByteCursor in = Data(object, object.data);
        const std::string name = ReadString(in);
        Walk(object.data + in.Consumed(), object.end, [&](const SChunk& chunk) {
            if (chunk.id != kTriangleMesh) return;
            auto figure = std::make_unique<CFigure>();
            figure->Create();
            figure->SetName(name);
            m_figures.push_back(std::move(figure));
        });
    }

    // The colour sub-chunk at the start of a colour chunk's data into r, g, b;
    // a colour of another kind leaves them as they are.
    void ReadColour(const SChunk& parent, SColorValue& colour) {
        SChunk value;
        const bool found = Header(parent.data, parent.end, value);
        CByteCursor in = Data(value, value.data);
        if (found && value.id == kColourFloats) {
            colour.r = in.ReadFloat();
            colour.g = in.ReadFloat();
            colour.b = in.ReadFloat();
        } else if (found && value.id == kColourBytes) {
            colour.r = in.ReadByte() * kByteToUnit;
            colour.g = in.ReadByte() * kByteToUnit;
            colour.b = in.ReadByte() * kByteToUnit;
        } else {
            std::fputs("WARNING : can't parse color\n", stdout);
        }
    }

    // The percentage sub-chunk at the start of a chunk's data, as a fraction;
    // false (after the warning) for one of another kind. `next` becomes the
    // first byte after the sub-chunk.
    bool ReadPercentage(const SChunk& parent, float& fraction, size_t& next) {
        SChunk value;
        const bool found = Header(parent.data, parent.end, value);
        next = found ? value.end : parent.end;
        CByteCursor in = Data(value, value.data);
        if (found && value.id == kPercentWord) {
            fraction = in.ReadUInt16() * 0.01f;
            return true;
        }
        if (found && value.id == kPercentFloat) {
            fraction = in.ReadFloat();
            return true;
        }
        std::fputs("WARNING : can't parse percentage\n", stdout);
        return false;
    }

    // A texture or bump map: its amount, then the file name of the last map
    // file name chunk among its sub-chunks.
    void ReadMap(const SChunk& map, std::string& name, float& amount) {
        float fraction = 0.0f;
        size_t next = map.end;
        if (ReadPercentage(map, fraction, next)) amount = fraction;
        Walk(next, map.end, [&](const SChunk& chunk) {
            if (chunk.id != kMapFileName) return;
            CByteCursor in = Data(chunk, chunk.data);
            name = ReadString(in);
        });
    }

    void ReadMaterial(const SChunk& entry) {
        auto material = std::make_unique<CMaterial>();
        material->Create();
        SMaterialBlock& block = material->Block();
        Walk(entry.data, entry.end, [&](const SChunk& chunk) {
            float fraction = 0.0f;
            size_t next = 0;
            switch (chunk.id) {
            case kMaterialName: {
                CByteCursor in = Data(chunk, chunk.data);
                material->SetName(ReadString(in));
                break;
            }
            case kAmbient: ReadColour(chunk, block.ambient); break;
            case kDiffuse: ReadColour(chunk, block.diffuse); break;
            case kSpecular: ReadColour(chunk, block.specular); break;
            case kShininess:
                if (ReadPercentage(chunk, fraction, next)) block.power = fraction * 50.0f;
                break;
            case kTransparency:
                if (ReadPercentage(chunk, fraction, next)) block.diffuse.a = 1.0f - fraction;
                break;
            case kTextureMap: ReadMap(chunk, material->TextureName(), material->TextureAmount()); break;
            case kBumpMap: ReadMap(chunk, material->BumpName(), material->BumpAmount()); break;
            default: break;
            }
        });
        m_materials.push_back(std::move(material));
    }

    void ReadKeyframer(const SChunk& keyframer) {
        animationLength = 0;
        Walk(keyframer.data, keyframer.end, [&](const SChunk& chunk) {
            if (chunk.id == kKeyframerHeader) {
                CByteCursor in = Data(chunk, chunk.data);
                in.ReadUInt16();
                ReadString(in);
                animationLength = static_cast<int16_t>(in.ReadUInt16());
            } else if (chunk.id == kObjectNode) {
                ReadNode(chunk);
            }
        });
    }

    // The key count of a track and a cursor after its header; only the keys
    // that lie wholly inside the chunk count.
    CByteCursor TrackKeys(const SChunk& track, size_t keySize, size_t& count) const {
        CByteCursor in = Data(track, track.data);
        uint16_t words[7] = {};
        for (uint16_t& word : words) word = in.ReadUInt16();
        const size_t room = in.Remaining() / keySize;
        count = std::min<size_t>(words[5], room);
        return in;
    }

    void ReadNode(const SChunk& node) {
        CSceneObject object;
        Walk(node.data, node.end, [&](const SChunk& chunk) {
            CByteCursor in = Data(chunk, chunk.data);
            size_t count = 0;
            switch (chunk.id) {
            case kNodeHeader:
                object.name = ReadString(in);
                in.ReadUInt16();
                in.ReadUInt16();
                object.parentIndex = static_cast<int16_t>(in.ReadUInt16());
                break;
            case kPivot: object.pivot = ReadVector(in); break;
            case kPositionTrack: {
                in = TrackKeys(chunk, kPositionKeySize, count);
                object.positionKeys.assign(count, CPositionKey());
                for (CPositionKey& key : object.positionKeys) {
                    key.frame = in.ReadUInt16();
                    key.extra = in.ReadUInt32();
                    key.position = ReadVector(in);
                }
                break;
            }
            case kRotationTrack: {
                in = TrackKeys(chunk, kRotationKeySize, count);
                object.rotationKeys.assign(count, CRotationKey());
                for (CRotationKey& key : object.rotationKeys) {
                    key.frame = in.ReadUInt16();
                    key.extra = in.ReadUInt32();
                    key.angle = in.ReadFloat();
                    key.axis = ReadVector(in);
                }
                break;
            }
            case kNodeId: object.nodeId = static_cast<int16_t>(in.ReadUInt16()); break;
            default: break;
            }
        });
        if (!object.positionKeys.empty() || !object.rotationKeys.empty()) m_objects.push_back(std::move(object));
    }

    const uint8_t* m_bytes;
    size_t m_size;
    CFigureList& m_figures;
    CMaterialList& m_materials;
    CSceneObjectList& m_objects;
};

} // namespace

int C3DSReader::Read(CStream& file, CFigureList& figures, CMaterialList& materials, CSceneObjectList& objects) {
    const int32_t start = file.GetPosition();
    const int32_t remaining = std::max(file.GetRemaining(), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
    const int32_t got = bytes.empty() ? 0 : std::max(file.Read(bytes.data(), remaining), 0);
    bytes.resize(static_cast<size_t>(got));

    C3DSParser parser(bytes.data(), bytes.size(), figures, materials, objects, m_animationLength);
    const size_t end = parser.ParseMain();
    if (end == 0) {
        file.Seek(start);
        return 0;
    }
    file.Seek(start + static_cast<int32_t>(end));
    return 1;
}
