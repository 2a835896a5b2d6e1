// Particle effects: the named types, creation by type, carriers and scaling.
#include <gtest/gtest.h>

#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "models/figure.h"
#include "support/fatal_trap.h"
#include "world/object3d.h"
#include "world/world_effects.h"

namespace {

// A placed object that can carry effects, of a chosen class id.
class ParticleCarrier : public CObject3D {
public:
    // The default of 90 gives a carrier that is not a unit; tests of attach points on figure parts
    // pass CObject3D::kUnitClassId instead.
    explicit ParticleCarrier(int32_t classId = 90) : m_classId(classId) {}
    const char* GetClassName() const override { return "Carrier"; }
    int32_t GetClassId() const override { return m_classId; }

private:
    int32_t m_classId;
};

// Gives each test a fresh manager with a fixed seed, so the random draws repeat from run to run.
// The manager gets its random source before Create and is destroyed in TearDown, while that source
// still exists.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        random.InitWithSeed(7u);
        manager.SetRandom(&random);
        manager.Create();
    }
    void TearDown() override { manager.Destroy(); }

    // Declared before the manager: members are destroyed in reverse order, so the manager, which
    // was given this object's address, goes first.
    CRandom random;
    CParticleManager manager;
};

// The lookup ignores case but compares whole names: "Firestarter" begins with the known "firestar"
// and is still refused, as is the empty name.
TEST(ParticleTypeNames, AreFoundWithoutRegardToCase) {
    struct Case {
        const char* name;
        int32_t id;
        int32_t param;
    };
    for (const Case& c : {Case{"firestar", 0x2041, 20}, Case{"Mushroom", 0x200e, 200}, Case{"ACIDRAY", 0x2012, -1},
                          Case{"Transform", 0x2052, 200}}) {
        // Reset for each name, so that a lookup which succeeded without writing its results could
        // not pass on the values of the name before.
        int32_t id = 0, param = 0;
        ASSERT_TRUE(FindParticleTypeByName(c.name, id, param)) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(param, c.param) << c.name;
    }
    int32_t id = 0, param = 0;
    EXPECT_FALSE(FindParticleTypeByName("Firestarter", id, param));
    EXPECT_FALSE(FindParticleTypeByName("", id, param));
}

// Frame rectangles lie in one flat float array, four to a frame: left, top, right, bottom. The top
// value is the larger one, since v runs from 1 at the first row downwards. Frame 5 therefore
// starts at float 5 * 4 = 20.
TEST_F(ParticleTest, FireBallFramesCoverTheAtlasRowByRow) {
    CParticle* p = manager.CreateParticle(0x2000);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetFrameRectCount(), 15);
    // Each edge is pulled inwards by 1/512, so a frame is a little narrower than its quarter of
    // the atlas: frame 0 runs from e to 0.25 - e across, and from 1 - e to 0.75 + e down.
    const float e = 1.0f / 512.0f;
    const float* f0 = &p->GetFrameRects()[0];
    EXPECT_FLOAT_EQ(f0[0], e);
    EXPECT_FLOAT_EQ(f0[1], 1.0f - e);
    EXPECT_FLOAT_EQ(f0[2], 0.25f - e);
    EXPECT_FLOAT_EQ(f0[3], 0.75f + e);
    // Frame 5: column 1, row 1.
    const float* f5 = &p->GetFrameRects()[20];
    // With four columns 5 = 1 * 4 + 1, so the left edge is 1 * 0.25 and the top edge 1 - 1 * 0.25
    // = 0.75, each moved inwards by e.
    EXPECT_FLOAT_EQ(f5[0], 0.25f + e);
    EXPECT_FLOAT_EQ(f5[1], 0.75f - e);
    EXPECT_FLOAT_EQ(f5[2], 0.5f - e);
    EXPECT_FLOAT_EQ(f5[3], 0.5f + e);
    EXPECT_EQ(p->GetTextureName(), "FireSmoke");
    EXPECT_EQ(p->EmitChance, 88);
    EXPECT_FLOAT_EQ(p->EmitSpacing, 0.09f);
    EXPECT_TRUE(p->HasFlag(CParticle::kEmitting));
}

TEST_F(ParticleTest, TypesLayOutTheirEmitterRecordsAndFlags) {
    CParticle* blast = manager.CreateParticle(0x2002);
    EXPECT_EQ(blast->GetFrameRectCount(), 16);
    EXPECT_EQ(blast->Emitters().GetSize(), 15);

    CParticle* holder = manager.CreateParticle(0x2050);
    EXPECT_TRUE(holder->HasFlag(CParticle::kNeedsCarrier));
    EXPECT_TRUE(holder->HasFlag(CParticle::kUseAttachPoint));
    EXPECT_EQ(holder->AttachPoint, 7);
    // For this type FrameTicks holds a packed colour, not a time: alpha 0x19 in the top byte over
    // black.
    EXPECT_EQ(holder->FrameTicks, 0x19000000);

    CParticle* tornado = manager.CreateParticle(0x200a);
    EXPECT_FALSE(tornado->HasFlag(CParticle::kNeedsCarrier));
    // White sun by default: alpha 0x19 over white.
    EXPECT_EQ(static_cast<uint32_t>(tornado->FrameTicks), 0x19FFFFFFu);

    CParticle* mark = manager.CreateParticle(0x203a);
    EXPECT_TRUE(mark->HasFlag(CParticle::kAlwaysStep));
    EXPECT_EQ(mark->MaxParticles, 128);

    // Both ends belong to the range, so a type added inside it is checked here without further
    // work: it needs an init routine and a texture name. The id is printed in hex on a failure, as
    // the types are written.
    for (int32_t type = CParticle::kFirstType; type <= CParticle::kLastType; ++type) {
        CParticle* p = manager.CreateParticle(type);
        ASSERT_NE(p, nullptr) << std::hex << type;
        EXPECT_NE(p->InitRoutine, nullptr) << std::hex << type;
        EXPECT_FALSE(p->GetTextureName().empty()) << std::hex << type;
    }
}

// Compares freshly created effects field by field, so it covers the defaults a type starts with
// and not how its particles move. 0x2001 is compared with both 0x2003 and 0x2004, which makes
// those three alike among themselves.
TEST_F(ParticleTest, SiblingTypesAreSetUpAlike) {
    auto same = [&](int32_t a, int32_t b) {
        CParticle* p = manager.CreateParticle(a);
        CParticle* q = manager.CreateParticle(b);
        EXPECT_EQ(p->GetFlags(), q->GetFlags());
        EXPECT_EQ(p->EmitChance, q->EmitChance);
        EXPECT_EQ(p->EmitCount, q->EmitCount);
        EXPECT_EQ(p->MaxParticles, q->MaxParticles);
        EXPECT_EQ(p->Lifetime, q->Lifetime);
        EXPECT_EQ(p->FrameCount, q->FrameCount);
        EXPECT_EQ(p->SpreadMax, q->SpreadMax);
        EXPECT_EQ(p->GetTextureName(), q->GetTextureName());
    };
    same(0x2007, 0x2008);
    same(0x2001, 0x2003);
    same(0x2001, 0x2004);
}

// The two ids lie just outside ids used elsewhere in these tests: 0x2053 follows 0x2052, and
// 0x1FFF precedes 0x2000. The fatal text has to match completely, including its line breaks.
TEST_F(ParticleTest, UnknownTypeIsFatal) {
    for (int32_t type : {0x2053, 0x1FFF}) {
        EXPECT_EQ(testing_support::FatalTextOf([&] { manager.CreateParticle(type); }),
                  "CParticle::Create().\nUnknown ETypeID.\n")
            << std::hex << type;
    }
}

// Destroy and Create run on the same object, as happens when an instance is used again. Values
// changed in the earlier life must not survive: the scale returns from 3 to 1 and the lifetime
// from 99 to 15.
TEST_F(ParticleTest, CreatingAgainStartsFromTheDefaults) {
    CParticle* p = manager.CreateParticle(0x2041);
    p->Scale(3.0f);
    p->Lifetime = 99;
    p->Destroy();
    p->Create();
    EXPECT_FLOAT_EQ(p->GetScaleFactor(), 1.0f);
    EXPECT_EQ(p->Lifetime, 15);
    // Still 16: frames added to a table left over from the first Create would give a larger count.
    EXPECT_EQ(p->GetFrameRectCount(), 16);
}

// Lengths follow the factor, while counts, times, ratios and the emit spacing stay. With a factor
// of 2 the start size goes from 0.8 to 1.6 and the spread from 0.2 to 0.4 on each side.
TEST_F(ParticleTest, ScaleTouchesSizesOnly) {
    CParticle* p = manager.CreateParticle(0x2001);
    p->Scale(2.0f);
    EXPECT_EQ(p->SpreadMin, CVector(-0.4f, -0.4f, 0.0f));
    EXPECT_EQ(p->SpreadMax, CVector(0.4f, 0.4f, 0.0f));
    EXPECT_FLOAT_EQ(p->StartSize, 1.6f);
    EXPECT_FLOAT_EQ(p->Param1, 0.6f);
    EXPECT_FLOAT_EQ(p->EmitSpacing, 2000.0f);
    EXPECT_EQ(p->EmitCount, 6);
    EXPECT_EQ(p->Lifetime, 32);
    EXPECT_FLOAT_EQ(p->SizeFactor, 0.85f);
    // Factors multiply up and do not replace each other: 2 * 1.5 = 3.
    p->Scale(1.5f);
    EXPECT_FLOAT_EQ(p->GetScaleFactor(), 3.0f);
}

TEST_F(ParticleTest, CarrierIsCountedAndDetachingKeepsThePlace) {
    ParticleCarrier carrier;
    carrier.Position() = CVector(10.0f, 20.0f, 1.0f);
    CParticle* p = manager.CreateParticle(0x2043);
    p->SetPosition(CVector(0.0f, 0.0f, 0.5f));
    p->SetCarrier(&carrier);
    EXPECT_EQ(p->GetCarrier(), &carrier);
    // The link holds references both ways: the effect holds one on its carrier, and the carrier's
    // list holds one on the effect.
    EXPECT_EQ(carrier.GetRefCount(), 1);
    ASSERT_EQ(carrier.GetCarriedEffects().size(), 1u);
    EXPECT_EQ(p->GetRefCount(), 2);  // the key map's and the carrier's

    // Again: nothing changes.
    p->SetCarrier(&carrier);
    // A second reference taken here would remain after the single detach below, and the carrier's
    // count would not return to 0.
    EXPECT_EQ(carrier.GetRefCount(), 1);
    EXPECT_EQ(carrier.GetCarriedEffects().size(), 1u);

    // Not a unit: attach point 7 means the carrier's height (box 2 high).
    const CVector before = p->GetWorldPosition();
    // Detaching must store the world position before the carrier is let go, because afterwards it
    // can no longer be worked out from the carrier. It also gives up both references, which leaves
    // the effect with the key map's alone.
    p->SetCarrier(nullptr);
    EXPECT_EQ(p->GetWorldPosition(), before);
    EXPECT_EQ(p->WorldPos, before);
    EXPECT_EQ(carrier.GetRefCount(), 0);
    EXPECT_TRUE(carrier.GetCarriedEffects().empty());
    EXPECT_EQ(p->GetRefCount(), 1);
}

TEST_F(ParticleTest, EffectsOnlyACarrierHoldsGoBackToThePool) {
    ParticleCarrier carrier;
    CParticle* p = manager.CreateParticle(0x2043);
    p->SetCarrier(&carrier);
    // Emission stops before the first step, so a single Segment is enough to finish the effect.
    p->SetEmitting(false);
    manager.Segment(false);  // finished: the key map lets go, the carrier still holds it
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(manager.GetInstanceCount(), 1);
    // This drops the last reference and the instance goes back to the pool, so p must not be used
    // after this line.
    p->SetCarrier(nullptr);
    EXPECT_EQ(manager.GetInstanceCount(), 0);
    EXPECT_EQ(carrier.GetRefCount(), 0);

    // The manager's end takes carried effects off their carriers.
    CParticle* q = manager.CreateParticle(0x2043);
    q->SetCarrier(&carrier);
    // Destroyed while q is still carried: the carrier's list has to be emptied from the manager's
    // side, or it would keep a pointer to an effect that is gone.
    manager.Destroy();
    EXPECT_TRUE(carrier.GetCarriedEffects().empty());
    EXPECT_EQ(carrier.GetRefCount(), 0);
    manager.Create();

    // A carrier that tears down lets its effects go; they keep no pointer.
    CParticle* r = manager.CreateParticle(0x2043);
    r->SetCarrier(&carrier);
    EXPECT_EQ(carrier.GetRefCount(), 1);
    // The same link broken from the other end. The effect lives on in the key map, so its carrier
    // pointer has to be cleared.
    carrier.Destroy();
    EXPECT_EQ(r->GetCarrier(), nullptr);
    EXPECT_EQ(r->GetRefCount(), 1);  // the key map's
    EXPECT_EQ(carrier.GetRefCount(), 0);
}

TEST_F(ParticleTest, CarrierPointFallsBackToTheBoxTop) {
    ParticleCarrier unit(CObject3D::kUnitClassId);
    unit.Position() = CVector(1.0f, 2.0f, 3.0f);
    // The unit is passed to GetCarrierPoint directly and never set as the carrier, so no
    // references are involved. The height comes to 3 + 0 + 1 = 4.
    CParticle* p = manager.CreateParticle(0x2044);  // point 2: the head, 1.0 higher
    // No "hd" and no "bd": the position raised by the box top (0 here), + 1.
    EXPECT_EQ(p->GetCarrierPoint(&unit), CVector(1.0f, 2.0f, 4.0f));
    // Without UseAttachPoint the carrier's position.
    p->SetFlag(CParticle::kUseAttachPoint, false);
    EXPECT_EQ(p->GetCarrierPoint(&unit), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(p->GetCarrierPoint(nullptr), CVector());
    CVector centre;
    float radius = 0.0f;
    // No carrier is set on p, so the size falls back to a zero centre and a radius of 0.1. The
    // radius starts at 0 here to show that the fallback really writes it.
    p->GetCarrierSize(centre, radius);
    EXPECT_EQ(centre, CVector());
    EXPECT_FLOAT_EQ(radius, 0.1f);
}

TEST_F(ParticleTest, AttachPointsAreTheCarriersFigureParts) {
    // A unit turned a quarter about z with a head, a body and a left hand;
    // the parts stand at their places in the unit's frame.
    CFigure head, body, hand;
    // The part names have more after "hd", "bd" and "lh", and the attach points find them all the
    // same.
    head.SetName("hd.00");
    head.LocalPosition() = CVector(0.0f, 0.1f, 1.7f);
    body.SetName("bd.00");
    body.LocalPosition() = CVector(0.0f, 0.0f, 1.1f);
    hand.SetName("lh2.00");
    hand.LocalPosition() = CVector(0.3f, 0.0f, 1.0f);
    ParticleCarrier unit(CObject3D::kUnitClassId);
    unit.Position() = CVector(10.0f, 20.0f, 0.5f);
    // A quarter turn about z takes (x, y) to (-y, x). The head's (0, 0.1, 1.7) becomes (-0.1, 0,
    // 1.7), and adding the unit's position gives (9.9, 20, 2.2).
    unit.Orientation() = CQuaternion::FromAxisAngle(CVector(0.0f, 0.0f, 1.0f), 1.5707964f);
    for (CFigure* part : {&head, &body, &hand}) unit.AddPart(part);

    struct Case {
        int32_t point;
        CVector expected;
    };
    // The head; the head 1 higher; the left hand; the right hand and the
    // legs are missing and give the body; the body.
    for (const Case& c : {Case{1, CVector(9.9f, 20.0f, 2.2f)}, Case{2, CVector(9.9f, 20.0f, 3.2f)},
                          Case{3, CVector(10.0f, 20.3f, 1.5f)}, Case{4, CVector(10.0f, 20.0f, 1.6f)},
                          Case{5, CVector(10.0f, 20.0f, 1.6f)}, Case{7, CVector(10.0f, 20.0f, 1.6f)}}) {
        CParticle* p = manager.CreateParticle(0x2044);
        p->AttachPoint = c.point;
        const CVector at = p->GetCarrierPoint(&unit);
        // Compared with a tolerance because the quarter turn is a rounded float angle.
        EXPECT_NEAR(at.x, c.expected.x, 1e-5f) << c.point;
        EXPECT_NEAR(at.y, c.expected.y, 1e-5f) << c.point;
        EXPECT_NEAR(at.z, c.expected.z, 1e-5f) << c.point;
    }
    // The figures are locals of this test, so they are taken off the unit before either side is
    // destroyed.
    for (CFigure* part : {&head, &body, &hand}) unit.RemovePart(part);
}

// Detach clears both kEmitting and kKeepAlive, Start sets both, and Pause clears kEmitting alone,
// which is what separates a paused effect from one left to end. Hiding and showing switch their
// two flags as a pair.
TEST_F(ParticleTest, DetachWithoutCarrierCopiesTheOffset) {
    CParticle* p = manager.CreateParticle(0x2001);
    p->SetPosition(CVector(4.0f, 5.0f, 6.0f));
    p->Detach();
    EXPECT_EQ(p->WorldPos, CVector(4.0f, 5.0f, 6.0f));
    EXPECT_FALSE(p->HasFlag(CParticle::kEmitting));
    EXPECT_FALSE(p->HasFlag(CParticle::kKeepAlive));
    p->Start();
    EXPECT_TRUE(p->HasFlag(CParticle::kEmitting) && p->HasFlag(CParticle::kKeepAlive));
    p->Pause();
    EXPECT_FALSE(p->HasFlag(CParticle::kEmitting));
    EXPECT_TRUE(p->HasFlag(CParticle::kKeepAlive));
    p->SetVisible(false);
    EXPECT_TRUE(p->HasFlag(CParticle::kHidden) && p->HasFlag(CParticle::kFreezeWhenHidden));
    p->SetVisible(true);
    EXPECT_FALSE(p->HasFlag(CParticle::kHidden) || p->HasFlag(CParticle::kFreezeWhenHidden));
}

}  // namespace
