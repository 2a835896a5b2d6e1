/*
 * Builds small fake figures and runs the importer's mesh steps on them, singly or chained through
 * Prepare. Welding merges close positions and texture coordinates and renumbers the faces; later
 * steps lay positions and normals out in blocks of four lanes and turn face corners into sorted
 * render vertices with an index list. Bounds come from the positions alone. The steps work in
 * place on the same figure, so their order matters: normals have to exist before render vertices
 * are built.
 */
#include "models/mesh_preparation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Normal indices start equal to the position indices, and the texture indices default to 0, the
// single coordinate that Mesh adds by default.
SFakeFace Face(int32_t a, int32_t b, int32_t c, int32_t ta = 0, int32_t tb = 0, int32_t tc = 0) {
    SFakeFace f;
    f.position[0] = f.normal[0] = a;
    f.position[1] = f.normal[1] = b;
    f.position[2] = f.normal[2] = c;
    f.texCoord[0] = ta;
    f.texCoord[1] = tb;
    f.texCoord[2] = tc;
    return f;
}

std::unique_ptr<CFakeFigure> Mesh(std::initializer_list<CVector> positions, std::initializer_list<SFakeFace> faces,
                                  int32_t texCoords = 1) {
    auto mesh = std::make_unique<CFakeFigure>();
    for (const CVector& p : positions) mesh->positions.Add(p);
    for (const SFakeFace& f : faces) mesh->faces.Add(f);
    // Each coordinate's u is its own index, so neighbours lie 1 apart and welding does not merge
    // them by accident.
    for (int32_t t = 0; t < texCoords; ++t) mesh->texCoords.Add(STexCoord{float(t), 0.0f});
    return mesh;
}

// All five steps in the importer's order.
void Prepare(CFakeFigureList& meshes, CSceneObjectList& objects) {
    // Welding comes first because it renumbers positions; blocks or normals made earlier would
    // still follow the old numbering.
    WeldVertices(meshes, objects);
    BuildVertexBlocks(meshes);
    ComputeNormals(meshes);
    // Render vertices are told apart by normal index as well, and ComputeNormals rewrites those
    // indices, so it has to run before this.
    BuildRenderVertices(meshes);
    for (auto& mesh : meshes) ComputeBounds(*mesh);
}

// The gaps place the weld distance between 0.000005, which merges, and 0.00002, which does not.
TEST(MeshPreparation, WeldsPositionsCloserThanTheWeldDistance) {
    struct SCase {
        float gap;
        int32_t kept;
    } cases[] = {{0.000005f, 2}, {0.00002f, 3}, {0.0f, 2}};
    for (const SCase& c : cases) {
        CFakeFigureList meshes;
        meshes.push_back(Mesh({{1, 1, 1}, {2, 0, 0}, {1, 1, 1 + c.gap}}, {Face(0, 1, 2)}));
        // The scene object at a mesh's index carries its morph keys. The key has one value per
        // position, so welding must shrink both lists together.
        CSceneObjectList objects(1);
        objects[0].morphKeys.push_back({4, {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}});
        WeldVertices(meshes, objects);
        const CFakeFigure& mesh = *meshes[0];
        ASSERT_EQ(mesh.positions.GetSize(), c.kept) << c.gap;
        // Once position 2 is merged into position 0, the third corner has to point at 0; otherwise
        // it would index past the shortened list.
        EXPECT_EQ(mesh.faces[0].position[2], c.kept == 2 ? 0 : 2) << c.gap;
        // Normal indices stay as they were.
        EXPECT_EQ(mesh.faces[0].normal[2], 2) << c.gap;
        // Of merged positions the last one's morph value stays.
        const CMorphKey& morph = objects[0].morphKeys[0];
        ASSERT_EQ(morph.positions.size(), static_cast<size_t>(c.kept)) << c.gap;
        EXPECT_EQ(morph.positions[0], CVector(0, 0, c.kept == 2 ? 3.0f : 1.0f)) << c.gap;
    }
}

// 0.500004 lies within the weld distance of 0.5, so the third corner moves to coordinate 0, while
// 0.25 stays at index 1. The empty object list shows that a mesh needs no scene object.
TEST(MeshPreparation, WeldsTextureCoordinatesAndKeepsTheFirst) {
    CFakeFigureList meshes;
    meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2, 0, 1, 2)}, 0));
    for (float u : {0.5f, 0.25f, 0.500004f}) meshes[0]->texCoords.Add(STexCoord{u, 0.0f});
    CSceneObjectList objects;
    WeldVertices(meshes, objects);
    const CFakeFigure& mesh = *meshes[0];
    ASSERT_EQ(mesh.texCoords.GetSize(), 2);
    EXPECT_EQ(mesh.texCoords[0].u, 0.5f);
    EXPECT_EQ(mesh.faces[0].texCoord[2], 0);
    EXPECT_EQ(mesh.faces[0].texCoord[1], 1);
}

// Five positions need two blocks, with the fifth in lane 0 of the second. Its unused position
// lanes hold zero with w = 1.
TEST(MeshPreparation, LaysOutFiveVerticesInTwoBlocks) {
    CFakeFigureList meshes;
    meshes.push_back(
        Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}, {Face(0, 1, 2), Face(0, 3, 4)}));
    BuildVertexBlocks(meshes);
    ComputeNormals(meshes);
    const CFakeFigure& mesh = *meshes[0];
    ASSERT_EQ(mesh.positionBlocks.GetSize(), 2);
    const SVertexBlock& second = mesh.positionBlocks[1];
    EXPECT_EQ(second.x[0], 5.0f);
    EXPECT_EQ(second.z[0], 7.0f);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(second.w[lane], 1.0f);
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(second.x[lane], 0.0f);
        EXPECT_EQ(second.y[lane], 0.0f);
        EXPECT_EQ(second.z[lane], 0.0f);
    }
    ASSERT_EQ(mesh.normals.GetSize(), 5);
    ASSERT_EQ(mesh.normalBlocks.GetSize(), 2);
    const SVertexBlock& normals = mesh.normalBlocks[1];
    // Unused normal lanes repeat the last normal, unlike the position lanes, which are zeroed.
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(normals.x[lane], mesh.normals[4].x);
        EXPECT_EQ(normals.y[lane], mesh.normals[4].y);
        EXPECT_EQ(normals.z[lane], mesh.normals[4].z);
        EXPECT_EQ(normals.w[lane], 1.0f);
    }
}

TEST(MeshPreparation, FaceAndVertexNormals) {
    // Two faces of a square in the z = 2 plane, wound so that (c - b) x (a - b)
    // is +z; vertex 4 is used by no face.
    CFakeFigureList meshes;
    meshes.push_back(Mesh({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, {9, 9, 9}},
                          {Face(0, 1, 2), Face(0, 2, 3)}));
    // A stale normal index, to show that ComputeNormals sets each corner's normal index back to
    // its position index.
    meshes[0]->faces[1].normal[0] = 4;
    ComputeNormals(meshes);
    const CFakeFigure& mesh = *meshes[0];
    for (const SFakeFace& face : mesh.faces) {
        EXPECT_NEAR(face.faceNormal.z, 1.0f, 1e-6f);
        // The plane value is the distance along the normal: (0, 0, 1) times (0, 0, 2) gives 2.
        EXPECT_NEAR(face.plane, 2.0f, 1e-6f);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(face.normal[c], face.position[c]);
    }
    EXPECT_NEAR(mesh.normals[0].z, 1.0f, 1e-6f);
    EXPECT_EQ(mesh.normals[4], CVector());
    // A face whose corners coincide has the zero normal.
    CFakeFigureList flat;
    flat.push_back(Mesh({{1, 1, 1}}, {Face(0, 0, 0)}));
    ComputeNormals(flat);
    EXPECT_EQ(flat[0]->faces[0].faceNormal, CVector());
}

TEST(MeshPreparation, RenderVerticesAndPairs) {
    // Three used vertices of four: the pairs are padded with the normals
    // after the last one's.
    CFakeFigureList meshes;
    meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 7, 7}}, {Face(0, 1, 2)}));
    ComputeNormals(meshes);
    BuildRenderVertices(meshes);
    const CFakeFigure& mesh = *meshes[0];
    // Three pairs are rounded up to four. The filler repeats position 2 and moves on to normal 3.
    const uint16_t pairs[4][2] = {{0, 0}, {1, 1}, {2, 2}, {2, 3}};
    ASSERT_EQ(mesh.lightingPairs.GetSize(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh.lightingPairs[i].position, pairs[i][0]) << i;
        EXPECT_EQ(mesh.lightingPairs[i].normal, pairs[i][1]) << i;
    }
    ASSERT_EQ(mesh.renderVertices.GetSize(), 3);
    ASSERT_EQ(mesh.cornerIndices.GetSize(), 3);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(mesh.cornerIndices[i], i);
}

TEST(MeshPreparation, SharedCornersWithOwnTextureCoordinates) {
    // Two faces over the same corners 0, 1, 2 with different coordinates:
    // six render vertices, sorted by position, normal, coordinate.
    CFakeFigureList meshes;
    meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2, 3, 4, 5), Face(2, 1, 0, 0, 1, 2)}, 6));
    ComputeNormals(meshes);
    BuildRenderVertices(meshes);
    const CFakeFigure& mesh = *meshes[0];
    ASSERT_EQ(mesh.renderVertices.GetSize(), 6);
    for (int32_t i = 1; i < 6; ++i) {
        // Normals need no comparison here because they equal the positions. The order is (0,2),
        // (0,3), (1,1), (1,4), (2,0), (2,5), so corner 0, with position 0 and coordinate 3, gets
        // index 1.
        const SVertexRecord& a = mesh.renderVertices[i - 1];
        const SVertexRecord& b = mesh.renderVertices[i];
        EXPECT_TRUE(a.position < b.position || (a.position == b.position && a.texCoord < b.texCoord)) << i;
    }
    ASSERT_EQ(mesh.cornerIndices.GetSize(), 6);
    for (int32_t corner = 0; corner < 6; ++corner) {
        // Corners are numbered through the faces, three to a face: corner 4 is corner 1 of face 1.
        const SFakeFace& face = mesh.faces[corner / 3];
        const SVertexRecord& v = mesh.renderVertices[mesh.cornerIndices[corner]];
        EXPECT_EQ(v.position, face.position[corner % 3]) << corner;
        EXPECT_EQ(v.texCoord, face.texCoord[corner % 3]) << corner;
    }
}

// One index outside the list, 9 or -1, drops the whole face from the corner indices. The face
// itself stays in the mesh, so corner numbers match face numbers only where no earlier face was
// dropped.
TEST(MeshPreparation, CornersOutsideTheListsAreLeftOut) {
    CFakeFigureList meshes;
    meshes.push_back(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2), Face(0, 1, 9), Face(-1, 0, 1)}));
    CSceneObjectList objects;
    Prepare(meshes, objects);
    const CFakeFigure& mesh = *meshes[0];
    EXPECT_EQ(mesh.renderVertices.GetSize(), 3);
    EXPECT_EQ(mesh.cornerIndices.GetSize(), 3);
    EXPECT_EQ(mesh.faces[1].faceNormal, CVector());
}

TEST(MeshPreparation, Bounds) {
    CFakeFigure single;
    single.positions.Add(CVector(1, 2, 3));
    ComputeBounds(single);
    EXPECT_EQ(single.centre, CVector(1, 2, 3));
    EXPECT_EQ(single.radius, 0.0f);
    // The box is relative to the centre, so a single point gives a zero box and not its own
    // position.
    EXPECT_EQ(single.boxMin, CVector());
    EXPECT_EQ(single.boxMax, CVector());

    CFakeFigure box;
    box.positions.Add(CVector(-1, 0, 2));
    box.positions.Add(CVector(3, 4, 4));
    ComputeBounds(box);
    // The centre is halfway between the extremes: (-1 + 3) / 2 = 1 in x. The half sizes 2, 2 and 1
    // make the box, and the radius is sqrt(4 + 4 + 1) = 3.
    EXPECT_EQ(box.centre, CVector(1, 2, 3));
    EXPECT_EQ(box.boxMin, CVector(-2, -2, -1));
    EXPECT_EQ(box.boxMax, CVector(2, 2, 1));
    EXPECT_FLOAT_EQ(box.radius, 3.0f);
}

} // namespace
