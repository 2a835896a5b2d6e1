// Walkable surfaces: which faces of a box are kept, where a point stands on
// a deck for heights, for decals and for settling particles, and the order
// of equal surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "client/bridge_manager.h"

namespace {

// A deck 4 by 6 units and 1 high, centred at the part.
SWalkablePart Deck() {
    SWalkablePart deck;
    // The radius of 10 is far larger than the distance to a corner, about 3.6, so it does not
    // limit the reach unless a test lowers it.
    deck.radius = 10.0f;
    deck.boxMin = CVector(-2.0f, -3.0f, -0.5f);
    deck.boxMax = CVector(2.0f, 3.0f, 0.5f);
    return deck;
}

TEST(BridgeManager, OnlyFacesWhoseTurnedNormalRisesEnoughAreKept) {
    struct Case {
        const char* name;
        float tilt;  // about the x axis, radians
        // Both counts follow from a lowest accepted normal z of 0.8. At 30 degrees the top face
        // has cos 30 = 0.866; at 45 both faces have 0.707 and fail; at 60 the side face has sin 60
        // = 0.866.
        size_t kept;
        float normalZ;
    } cases[] = {
        {"upright: the top face", 0.0f, 1, 1.0f},
        {"tilted 30 degrees: still the top", 0.5235988f, 1, std::cos(0.5235988f)},
        {"tilted 45 degrees: neither", 0.7853982f, 0, 0.0f},
        {"tilted 60 degrees: the side face", 1.0471976f, 1, std::sin(1.0471976f)},
        {"on its side: the side face", 1.5707964f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        CBridgeManager bridges;
        bridges.AddBox(4, Deck(), CVector(10.0f, 10.0f, 0.0f), CQuaternion::FromAxisAngle(CVector(1, 0, 0), c.tilt));
        ASSERT_EQ(bridges.GetSurfaces().size(), c.kept) << c.name;
        if (c.kept) {
            EXPECT_NEAR(bridges.GetSurfaces()[0].normal.z, c.normalZ, 1e-5f) << c.name;
            EXPECT_EQ(bridges.GetSurfaces()[0].key, 4);
        }
    }
    CBridgeManager bridges;
    // A normal z of 0.799 is refused with a null pointer, while 0.8 itself is accepted.
    EXPECT_EQ(bridges.AddSurface(CVector(), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0.6f, 0.0f, 0.799f)), nullptr);
    EXPECT_NE(bridges.AddSurface(CVector(), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0.6f, 0.0f, 0.8f)), nullptr);
}

TEST(BridgeManager, APointJustBeyondTheEdgeStandsOnTheDeckForHeightsButNotForDecals) {
    CBridgeManager bridges;
    bridges.AddBox(1, Deck(), CVector(10.0f, 10.0f, 3.0f), CQuaternion());
    // The part sits at x = 10 and its box reaches 2 further. The cases put the margin for decals
    // between 0.05 and 0.4 beyond the edge, and the one for heights between 0.4 and 0.6.
    const float edge = 12.0f;
    struct Case {
        float x;
        float height;
        bool on;
    } cases[] = {
        {10.0f, 3.5f, true},
        {edge + 0.05f, 3.5f, true},
        {edge + 0.4f, 3.5f, false},
        {edge + 0.6f, -7.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bridges.GetHeight(CVector(c.x, 10.0f, 100.0f), -7.0f), c.height) << c.x;
        EXPECT_EQ(bridges.IsOnSurface(c.x, 10.0f), c.on) << c.x;
    }
    // A surface below the default does not win over it.
    EXPECT_EQ(bridges.GetHeight(CVector(10.0f, 10.0f, 0.0f), 20.0f), 20.0f);
}

TEST(BridgeManager, WithoutASurfaceThePointLiesFlatAtZero) {
    CBridgeManager bridges;
    // Both outputs start with values that differ from the expected ones, so the checks show that
    // the call writes them even when it finds no surface.
    CVector normal(1.0f, 2.0f, 3.0f);
    float height = 9.0f;
    bridges.GetSurfaceAt(5.0f, 5.0f, normal, height);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(normal, CVector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(bridges.GetHeight(CVector(5.0f, 5.0f, 0.0f), 2.5f), 2.5f);
    // A deck below zero is never reported.
    bridges.AddBox(1, Deck(), CVector(5.0f, 5.0f, -4.0f), CQuaternion());
    bridges.GetSurfaceAt(5.0f, 5.0f, normal, height);
    EXPECT_EQ(height, 0.0f);
}

TEST(BridgeManager, AtEqualHeightsTheNewerFaceGivesTheNormal) {
    CBridgeManager bridges;
    const CVector older(0.0f, 0.6f, 0.8f), newer(0.6f, 0.0f, 0.8f);
    // The two triangles are the same and only the given normals differ, which tells them apart.
    // Both have z = 0.8, so AddSurface returns a surface whose radius can be set.
    bridges.AddSurface(CVector(0, 0, 2), CVector(4, 0, 2), CVector(0, 4, 2), older)->radius = 10.0f;
    bridges.AddSurface(CVector(0, 0, 2), CVector(4, 0, 2), CVector(0, 4, 2), newer)->radius = 10.0f;
    CVector normal;
    float height = 0.0f;
    bridges.GetSurfaceAt(1.0f, 1.0f, normal, height);
    EXPECT_EQ(normal, newer);
    // Neither surface was given a key, and removing key 0 takes out both.
    bridges.RemoveSurfaces(0);
    EXPECT_TRUE(bridges.GetSurfaces().empty());
}

TEST(BridgeManager, ThePartsRadiusBoundsTheFacesReach) {
    CBridgeManager bridges;
    SWalkablePart deck = Deck();
    deck.radius = 2.5f;
    deck.partOffset = CVector(1.0f, 0.0f, 0.0f);
    deck.centreOffset = CVector(0.0f, 1.0f, 0.0f);
    bridges.AddBox(1, deck, CVector(10.0f, 10.0f, 0.0f), CQuaternion());
    const CWalkSurface& top = bridges.GetSurfaces()[0];
    // The centre is the part's position plus both offsets: (10, 10, 0) + (1, 0, 0) + (0, 1, 0).
    // The radius counts from there, so y = 13 is 2 away and within 2.5, but y = 13.8 is 2.8 away.
    EXPECT_EQ(top.centre, CVector(11.0f, 11.0f, 0.0f));
    EXPECT_EQ(bridges.GetHeight(CVector(11.0f, 13.0f, 0.0f), -1.0f), 0.5f);
    EXPECT_EQ(bridges.GetHeight(CVector(11.0f, 13.8f, 0.0f), -1.0f), -1.0f) << "on the face, beyond the radius";
}

} // namespace
