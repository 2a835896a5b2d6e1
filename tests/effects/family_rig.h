#pragma once
// What the particle families' tests share: a manager with a seeded generator
// attached to a small world (a sloped surface, camera shakes recorded), a
// carrier of a chosen radius, stepping and walking the live particles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/random.h"
#include "effects/particle.h"
#include "effects/particle_family_routines.h"
#include "effects/particle_manager.h"
#include "world/object3d.h"
#include "world/world_fakes.h"

namespace effects_test {

// A world whose surface rises gently to the east and which records shakes.
class FamilyWorld : public world_test::TestWorld {
public:
    struct Shake {
        CVector source;
        float range, strength, time;
    };
    float GetSurfaceHeight(float x, float y) override { return 0.1f * x + 0.0f * y; }
    void ShakeCamera(const CVector& source, float range, float strength, float time) override {
        shakes.push_back({source, range, strength, time});
    }
    std::vector<Shake> shakes;
};

// A placed object whose bounds make the given radius (half its box diagonal)
// around a centre at the given height; its one part is held by the test.
class SizedCarrier : public CObject3D {
public:
    SizedCarrier(world_test::FakeFigure& part, float radius, float centreHeight) {
        const float a = radius / std::sqrt(3.0f);
        part.AddRef();
        part.GetAttachment().boxMin = CVector(-a, -a, centreHeight - a);
        part.GetAttachment().boxMax = CVector(a, a, centreHeight + a);
        TakePart(&part, false);
    }
    // Lets its effects go while it still answers as itself (an effect on an
    // attach point asks its carrier's class when it leaves).
    ~SizedCarrier() override { Destroy(); }
    const char* GetClassName() const override { return "SizedCarrier"; }
    int32_t GetClassId() const override { return 90; }
};

class FamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        random.InitWithSeed(5u);
        manager.SetRandom(&random);
        manager.Attach(&world);
    }
    void TearDown() override { manager.Destroy(); }

    CParticle* Make(int32_t type, const CVector& at = CVector()) {
        CParticle* p = manager.CreateParticle(type);
        p->SetPosition(at);
        return p;
    }
    static void Steps(CParticle* p, int32_t count) {
        for (int32_t i = 0; i < count; ++i) p->Segment();
    }
    static std::vector<const CParticleRecord*> Live(const CParticle* p) {
        std::vector<const CParticleRecord*> out;
        for (const CParticleRecord* r = p->FirstParticle(); r; r = r->Next)
            if (!r->Dead) out.push_back(r);
        return out;
    }
    static int32_t Alpha(const CParticleRecord& r) { return static_cast<int32_t>(r.Colour >> 24); }

    FamilyWorld world;
    CRandom random;
    CParticleManager manager;
};

// The same with a carrier of radius 1 (its centre at height 1) that the test
// hands its effects.
class CarriedFamilyTest : public FamilyTest {
protected:
    void Carry(CParticle* p) { p->SetCarrier(&carrier); }
    world_test::FakeFigure part{"bd"};
    SizedCarrier carrier{part, 1.0f, 1.0f};
};

// Counts the particles an effect's init routine accepts, step by step.
class EmissionCounter {
public:
    explicit EmissionCounter(CParticle* p) : m_init(p->InitRoutine) {
        Current() = this;
        p->InitRoutine = [](CParticle& effect, CParticleRecord& record, int32_t index) {
            const int made = Current()->m_init(effect, record, index);
            if (made) ++Current()->made;
            return made;
        };
    }
    ~EmissionCounter() { Current() = nullptr; }
    // The particles made since the last call.
    int32_t Take() {
        const int32_t n = made;
        made = 0;
        return n;
    }
    int32_t made = 0;

private:
    static EmissionCounter*& Current() {
        static EmissionCounter* current = nullptr;
        return current;
    }
    ParticleInitRoutine m_init;
};

} // namespace effects_test
