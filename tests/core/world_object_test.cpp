/*
 * Exercises the quaternion, vector and matrix maths first, then the placement code of world
 * objects, and last the state held by their root class. The maths tests fix the conventions that
 * the object tests rely on: the order in which turns combine, axes as columns of the rotation,
 * translation in row 3. Objects face along their negative Y axis, so forward is read back as minus
 * GetAxisY. Results of trigonometry are mostly compared within a tolerance, while copied, stored
 * or untouched values are compared exactly.
 */
#include "core/world_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/memory_stream.h"

namespace {

// A minimal concrete object that can live on the stack. Create and Destroy do nothing and the
// tests do not call them, so what is observed is the state left by construction and by the
// base-class calls under test.
class CPlaced : public CWorldObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CPlaced"; }
    int32_t GetClassId() const override { return 1000; }
};

void ExpectNear(const CVector& a, const CVector& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// q and -q are the same orientation.
void ExpectSameRotation(const CQuaternion& a, const CQuaternion& b, float eps = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between them, so its
    // size is 1 for equal turns whatever the sign. The cosine is flat there: an eps of 1e-5 still
    // accepts about 0.009 radians.
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, eps);
}

bool IsFinite(const CQuaternion& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

TEST(Maths, ConstantsAreSinglePrecision) {
    // Exact equality is intended. A constant of type double would fail, because the float literal
    // widens to a value slightly off pi.
    EXPECT_EQ(kPi, 3.1415927f);
    EXPECT_EQ(kTwoPi, 6.2831855f);
    EXPECT_EQ(kHalfPi, 1.5707964f);
    EXPECT_EQ(kQuarterPi, 0.78539819f);
    EXPECT_EQ(kInvPi, 0.31830987f);
    // Three and four packed floats: a virtual method or padding would break this, and with it the
    // 28-byte placement checked further down.
    EXPECT_EQ(sizeof(CVector), 12u);
    EXPECT_EQ(sizeof(CQuaternion), 16u);
}

TEST(Maths, VectorCrossDotAndClamp) {
    CVector a(1, 2, 3);
    CVector b(4, 5, 6);
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3. The dot product is 4 + 10 + 18
    // = 32.
    EXPECT_EQ(a.Cross(b), CVector(-3, 6, -3));
    EXPECT_EQ(a.Dot(b), 32.0f);
    EXPECT_EQ(CVector(3, 4, 0).Length(), 5.0f);
    EXPECT_EQ(ClampUnit(1.5f), 1.0f);
    EXPECT_EQ(ClampUnit(-2.0f), -1.0f);
    EXPECT_EQ(ClampUnit(0.25f), 0.25f);
}

TEST(Maths, FromAxisAngleDividesTheAxisLengthOut) {
    // The half angle is pi/2, whose sine is 1, so z is 2 * 1 / 2 = 1. Without the division by the
    // axis length it would be 2.
    CQuaternion q = CQuaternion::FromAxisAngle(CVector(0, 0, 2), kPi);
    EXPECT_EQ(q.w, std::cos(kPi / 2));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(q.z, 1.0f);
    EXPECT_EQ(CQuaternion::FromAngleAxis(kPi, CVector(0, 0, 2)), q);
}

TEST(Maths, ZeroAxisGivesNoTurn) {
    // A zero axis has no length to divide by, so the result has to be the identity and not NaN.
    CQuaternion q = CQuaternion::FromAxisAngle(CVector(), 1.0f);
    EXPECT_EQ(q, CQuaternion());
}

TEST(Maths, MultiplyAppliesTheArgumentAfter) {
    // The two axes differ on purpose: turns about one shared axis commute and would hide a swapped
    // order.
    CQuaternion a = CQuaternion::FromAxisAngle(CVector(0, 0, 1), 0.7f);
    CQuaternion b = CQuaternion::FromAxisAngle(CVector(1, 1, 0), 1.1f);
    CQuaternion identity;
    identity.Multiply(b);
    EXPECT_EQ(identity, b);
    CQuaternion combined = a;
    combined.Multiply(b);
    CVector v(0.3f, -2.0f, 1.5f);
    ExpectNear(combined.Rotate(v), b.Rotate(a.Rotate(v)));
    combined.MultiplyInverse(b);
    ExpectSameRotation(combined, a);
    // Difference(from, to) yields the turn that, given to Product after from, leads to the second
    // orientation.
    ExpectSameRotation(CQuaternion::Difference(a, CQuaternion::Product(a, b)), b);
}

TEST(Maths, AxesAreTheColumnsOfTheRotation) {
    CQuaternion q = CQuaternion::FromAxisAngle(CVector(1, 2, 3), 0.9f);
    ExpectNear(q.GetAxisX(), q.Rotate(CVector(1, 0, 0)));
    ExpectNear(q.GetAxisY(), q.Rotate(CVector(0, 1, 0)));
    ExpectNear(q.GetAxisZ(), q.Rotate(CVector(0, 0, 1)));
    CMatrix m = CMatrix::Identity();
    // The 7 is a marker: ToMatrix must leave this corner element as it finds it.
    m.m[3][3] = 7.0f;
    q.ToMatrix(m);
    EXPECT_NEAR(m.m[0][1], q.GetAxisY().x, 1e-6f) << "row 0 of R holds the x of each axis";
    EXPECT_EQ(m.m[3][3], 7.0f);
}

TEST(Maths, SlerpEndsAndLinearCase) {
    CQuaternion a = CQuaternion::FromAxisAngle(CVector(0, 0, 1), 0.2f);
    CQuaternion b = CQuaternion::FromAxisAngle(CVector(0, 1, 0), 1.3f);
    CQuaternion start = CQuaternion::Slerp(0.0f, a, b);
    CQuaternion end = CQuaternion::Slerp(1.0f, a, b);
    EXPECT_NEAR(start.Dot(a), 1.0f, 1e-5f);
    EXPECT_NEAR(end.Dot(b), 1.0f, 1e-5f);
    // The short way: b and -b interpolate alike.
    CQuaternion negB(-b.w, -b.x, -b.y, -b.z);
    // The plain dot product, without fabs, shows that the end point is b itself and not -b: the
    // target's sign is flipped when it lies on the far side of a.
    CQuaternion viaNeg = CQuaternion::Slerp(1.0f, a, negB);
    EXPECT_NEAR(viaNeg.Dot(b), 1.0f, 1e-5f);

    // a.x is 0, so the dot product stays at about 1 and the pair is close enough for plain linear
    // weights. At 0.25 the x part is 0.25 * 0.001 = 0.00025.
    CQuaternion near(a.w, a.x + 0.001f, a.y, a.z);
    ASSERT_LE(1.0f - a.Dot(near), 0.0001f);
    CQuaternion mid = CQuaternion::Slerp(0.25f, a, near);
    EXPECT_FLOAT_EQ(mid.x, 0.75f * a.x + 0.25f * near.x);
    EXPECT_FLOAT_EQ(mid.w, 0.75f * a.w + 0.25f * near.w);
}

TEST(Maths, ExpAndLogAreInverse) {
    CVector v(0.1f, -0.2f, 0.3f);
    CQuaternion e = CQuaternion::Exp(v);
    CQuaternion l = e.Log();
    EXPECT_NEAR(l.w, 0.0f, 1e-6f);
    ExpectNear(l.Vec(), v);
    // The identity has a zero vector part, where dividing by its sine would be 0/0. Its logarithm
    // is all zeros, w included.
    EXPECT_EQ(CQuaternion().Log(), CQuaternion(0, 0, 0, 0));
}

TEST(Maths, MatrixMultiply) {
    CMatrix a = CMatrix::Identity();
    a.m[3][0] = 5.0f;
    CMatrix b = CMatrix::Identity();
    b.m[0][0] = 2.0f;
    CMatrix out;
    CMatrix::Multiply(out, a, b);
    // The order matters: a moves by 5 and b then doubles x, giving 10. Multiplied the other way
    // round, the translation would stay 5.
    EXPECT_EQ(out.m[3][0], 10.0f);
    EXPECT_EQ(out.m[0][0], 2.0f);
    CMatrix::Multiply(a, a, b);
    EXPECT_EQ(a.m[3][0], 10.0f) << "the output may alias an input";
}

TEST(WorldObject, SetDirectionPointsForwardAlongTheDirection) {
    CPlaced object;
    object.SetDirection(1, 0);
    ExpectNear(-object.LocalOrientation().GetAxisY(), CVector(1, 0, 0));
    object.SetDirection(0, 1);
    ExpectNear(-object.LocalOrientation().GetAxisY(), CVector(0, 1, 0));
}

TEST(WorldObject, TurnTowardsGoesATenthOfTheWay) {
    CPlaced object;  // forward is -Y
    object.TurnTowards(CVector(1, 0, 0));
    CVector forward = -object.LocalOrientation().GetAxisY();
    // This measures the angle from -Y towards +X. The target is a quarter turn away, so one call
    // covers 9 degrees.
    EXPECT_NEAR(std::atan2(forward.x, -forward.y), 0.1f * kHalfPi, 1e-5f);

    // Straight ahead, straight behind and zero give no usable turning axis, since the cross
    // product with forward vanishes. The orientation must stay exactly the identity, so an object
    // facing directly away does not start to turn.
    for (CVector v : {CVector(0, -3, 0), CVector(0, 2, 0), CVector()}) {
        CPlaced still;
        still.TurnTowards(v);
        EXPECT_EQ(still.LocalOrientation(), CQuaternion()) << v.x << "," << v.y << "," << v.z;
    }
}

TEST(WorldObject, TurnAxisZTowardsAimsUp) {
    CPlaced object;
    object.TurnAxisZTowards(CVector(0, 5, 0));
    ExpectNear(object.LocalOrientation().GetAxisZ(), CVector(0, 1, 0));
}

TEST(WorldObject, FaceTowardsTurnsAboutUp) {
    CPlaced object;
    // The height of 0.5 is ignored: the object turns about Z and stays upright. With false it goes
    // the whole way in one call, with true 0.4 of it, here 36 degrees.
    object.FaceTowards(CVector(1, 0, 0.5f), false);
    ExpectNear(-object.LocalOrientation().GetAxisY(), CVector(1, 0, 0));
    ExpectNear(object.LocalOrientation().GetAxisZ(), CVector(0, 0, 1));

    CPlaced partial;
    partial.FaceTowards(CVector(1, 0, 0), true);
    CVector forward = -partial.LocalOrientation().GetAxisY();
    EXPECT_NEAR(std::atan2(forward.x, -forward.y), 0.4f * kHalfPi, 1e-5f);

    CPlaced straightUp;
    // Starting from a turned pose makes a reset to the identity show up as a failure. A target
    // straight overhead has no horizontal part to face.
    straightUp.SetDirection(1, 1);
    CQuaternion before = straightUp.LocalOrientation();
    straightUp.FaceTowards(CVector(0, 0, 3), false);
    EXPECT_EQ(straightUp.LocalOrientation(), before);
    EXPECT_TRUE(IsFinite(straightUp.LocalOrientation()));
}

TEST(WorldObject, WorldMatrixRoundTripsThroughFromMatrix) {
    CPlaced object;
    object.LocalOrientation() = CQuaternion::FromAxisAngle(CVector(1, -2, 0.5f), 2.5f);
    object.LocalPosition() = CVector(1, 2, 3);
    CQuaternion turn = CQuaternion::FromAxisAngle(CVector(0, 0, 1), 0.5f);
    // Fills the world placement from the local one: the local position is turned first and the
    // offset added after, and the world orientation read below is set as well.
    object.TransformPoint(turn, CVector(10, 0, 0));
    ExpectNear(object.WorldPosition(), turn.Rotate(CVector(1, 2, 3)) + CVector(10, 0, 0));
    CMatrix world = object.GetWorldMatrix();
    EXPECT_EQ(world.m[3][0], object.WorldPosition().x);
    EXPECT_EQ(world.m[3][3], 1.0f);
    EXPECT_EQ(world.m[0][3], 0.0f);
    ExpectSameRotation(CQuaternion::FromMatrix(world), object.WorldOrientation());

    // The largest-diagonal branch: a half turn has a negative trace.
    CPlaced halfTurn;
    // The diagonal here is (-1, 1, -1), with trace -1, so the Y entry is the largest. The world
    // orientation is assigned directly, without TransformPoint.
    halfTurn.WorldOrientation() = CQuaternion::FromAxisAngle(CVector(0, 1, 0), kPi);
    ExpectSameRotation(CQuaternion::FromMatrix(halfTurn.GetWorldMatrix()), halfTurn.WorldOrientation());
}

TEST(WorldObject, PlacementStreamForm) {
    CPlaced object;
    object.LocalPosition() = CVector(1, 2, 3);
    object.LocalOrientation() = CQuaternion(0.5f, 0.5f, -0.5f, 0.5f);
    // A marker value that must not reach the stream: the 28 bytes are the local position (12) and
    // the local orientation (16). The reader's world position therefore stays at its default,
    // whereas CopyPlacement does carry it over.
    object.WorldPosition() = CVector(9, 9, 9);
    CMemoryStream stream;
    object.WritePlacement(stream);
    ASSERT_EQ(stream.GetSize(), 28);
    stream.Seek(0);
    EXPECT_EQ(stream.ReadFloat(), 1.0f);
    stream.Seek(12);
    EXPECT_EQ(stream.ReadFloat(), 0.5f) << "w first";
    stream.Seek(0);
    CPlaced copy;
    copy.ReadPlacement(stream);
    EXPECT_EQ(copy.LocalPosition(), object.LocalPosition());
    EXPECT_EQ(copy.LocalOrientation(), object.LocalOrientation());
    EXPECT_EQ(copy.WorldPosition(), CVector());

    CPlaced cloned;
    cloned.CopyPlacement(object);
    EXPECT_EQ(cloned.WorldPosition(), CVector(9, 9, 9));
}

TEST(GameObject, RootDefaultsAndCopy) {
    CPlaced a;
    EXPECT_EQ(a.GetKey(), -1);
    EXPECT_EQ(a.GetRefCount(), 0);
    EXPECT_STREQ(a.GetName(), "noname");
    EXPECT_STREQ(a.GetDescription(), "nodesc");
    EXPECT_EQ(a.Segment(), 0);
    CPlaced b;
    b.SetFlags(3);
    b.SetTypeCode(70);
    b.SetTag(9);
    b.SetKey(12);
    b.AddRef();
    // Flags, type code and tag are copied. The key and the reference count stay those of the
    // target, because whoever holds b does not hold a.
    a.CopyFrom(b);
    EXPECT_EQ(a.GetFlags(), 3u);
    EXPECT_EQ(a.GetTypeCode(), 70);
    EXPECT_EQ(a.GetTag(), 9u);
    EXPECT_EQ(a.GetKey(), -1);
    EXPECT_EQ(a.GetRefCount(), 0);
}

} // namespace
