#pragma once
// The importer's steps from a scene mesh's raw lists to what a figure draws:
// welding duplicate positions and texture coordinates, laying positions out
// four at a time, face and vertex normals, the indexed render vertices with
// their lighting pairs, and the bounds. They run in this order: WeldVertices
// (".amf" scenes only), BuildVertexBlocks, ComputeNormals,
// BuildRenderVertices, ComputeBounds. None of them fails.
//
// A face corner that points outside the lists it indexes is left out of
// whatever it would index (the readers refuse such meshes; this keeps any
// other source of meshes from reaching outside its arrays).
#include "models/fake_figure.h"
#include "models/scene_object.h"

// Positions (and texture coordinates) closer than this are one.
constexpr float kWeldDistance = 0.00001f;

// Mesh i with scene object i: positions and texture coordinates closer than
// kWeldDistance are merged into the first one kept; the faces' position and
// texture-coordinate indices follow, and so do the positions of the scene
// object's morph keys (of several merged positions, the last one's morph
// value stays). Normal indices are left as they are.
void WeldVertices(CFakeFigureList& meshes, CSceneObjectList& objects);

// Every mesh's position blocks: position k in block k / 4, lane k % 4, w = 1.0;
// lanes past the last position hold (0, 0, 0).
void BuildVertexBlocks(CFakeFigureList& meshes);

// Face normals and plane values, then one normal per position (the unit sum
// of the normals of the faces that use it; zero for an unused position), the
// faces' normal indices set to their position indices, and the normal blocks
// (lanes past the last normal repeat it).
void ComputeNormals(CFakeFigureList& meshes);

// The distinct (position, normal, texture coordinate) triples of the face
// corners, sorted; the corners as indices into them; and the distinct
// (position, normal) pairs, sorted and padded to a multiple of four with the
// last position and the normals after the last one (the last pair itself where
// those normals would lie past the normal blocks).
void BuildRenderVertices(CFakeFigureList& meshes);

// The centre of the positions' box, the box relative to it and the radius
// (half the box's diagonal).
void ComputeBounds(CFakeFigure& mesh);

