#pragma once
// Writers of the game's model files, byte for byte as the readers of
// src/models take them (little-endian, field by field):
// - figure data, tagged ("FIG" with one or eight variants) and untagged (six
//   variants);
// - bone records (six or eight variants of the offset);
// - track images (rotation keys, position keys, vertex frames);
// - name-pair files (skeleton links and skeleton files).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/quaternion.h"
#include "core/vector.h"

namespace modelwriter {

// One figure's mesh with its blended values in `variants` variants (1 or 8
// for the tagged form, 6 for the untagged one).
struct FigureMesh {
    int variants = 1;
    int32_t meshValue = 0;
    int32_t textureMode = 0;
    // positions[v][i]: position i in variant v; every variant has the same
    // count. The blocks are padded to four with the last position.
    std::vector<std::vector<CVector>> positions;
    // Normals, padded to four with zero normals.
    std::vector<CVector> normals;
    std::vector<std::pair<float, float>> texCoords;
    std::vector<uint16_t> indices;
    // position, normal, texture coordinate
    std::vector<std::array<uint16_t, 3>> records;
    // position, normal
    std::vector<std::array<uint16_t, 2>> pairs;
    // Bounds per variant; ComputeBounds fills them from the positions.
    std::vector<CVector> centre;
    std::vector<CVector> boxMin;  // offsets from the centre
    std::vector<CVector> boxMax;
    std::vector<float> radius;
};

// Per variant: the centre of the positions' box, the box as offsets from it,
// and the largest distance of a position from the centre.
void ComputeBounds(FigureMesh& mesh);

// False (with a reason) for inconsistent counts or a variant count the form
// does not have.
bool WriteTaggedFigure(const FigureMesh& mesh, std::vector<uint8_t>& out, std::string* error = nullptr);
bool WriteUntaggedFigure(const FigureMesh& mesh, std::vector<uint8_t>& out, std::string* error = nullptr);

// Six or eight variants of the offset: a 72- or 96-byte record.
std::vector<uint8_t> WriteBoneRecord(const std::vector<CVector>& variants);

// A track image; frames[f] holds frame f's vertex offsets (all of one count).
std::vector<uint8_t> WriteTrackImage(const std::vector<CQuaternion>& rotations, const std::vector<CVector>& positions,
                                     const std::vector<std::vector<CVector>>& frames);

// int32 count, then each pair as two length-prefixed strings.
std::vector<uint8_t> WriteNamePairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// Little-endian appenders the writers share.
void PutInt32(std::vector<uint8_t>& out, int32_t value);
void PutUInt16(std::vector<uint8_t>& out, uint16_t value);
void PutFloat(std::vector<uint8_t>& out, float value);
void PutVector(std::vector<uint8_t>& out, const CVector& v);
void PutQuaternion(std::vector<uint8_t>& out, const CQuaternion& q);

} // namespace modelwriter
