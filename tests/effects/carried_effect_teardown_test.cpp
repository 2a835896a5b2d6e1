// A carrier torn down by its destructor alone, without Destroy, while a
// particle effect sits on one of its attach points: the effect lets go of it
// without asking the half-destroyed carrier what it is.
#include <gtest/gtest.h>

#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_manager.h"
#include "world/object3d.h"

namespace {

class UnitCarrier : public CObject3D {
public:
    const char* GetClassName() const override { return "UnitCarrier"; }
    int32_t GetClassId() const override { return CObject3D::kUnitClassId; }
};

TEST(CarriedEffectTeardown, ACarrierDestroyedWithoutDestroyLeavesItsEffectWhereItStood) {
    CRandom random;
    random.InitWithSeed(7u);
    CParticleManager manager;
    manager.SetRandom(&random);
    manager.Create();
    auto* carrier = new UnitCarrier;
    carrier->Position() = CVector(4.0f, 5.0f, 6.0f);
    CParticle* p = manager.CreateParticle(0x2044);  // on the carrier's head
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->HasFlag(CParticle::kUseAttachPoint));
    p->SetCarrier(carrier);
    delete carrier;
    EXPECT_EQ(p->GetCarrier(), nullptr);
    EXPECT_EQ(p->GetWorldPosition(), CVector(4.0f, 5.0f, 6.0f));
    manager.Destroy();
}

} // namespace
