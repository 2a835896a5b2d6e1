/*
 * Gives the animation tests common rotations, comparisons with a tolerance, and settable
 * implementations of the entry and owner interfaces. A test fills the public fields of a TestEntry
 * or TestOwner, lets the system read them through the interface, then checks the resulting pose
 * with ExpectNear. The getters read the fields afresh on each call, so changes between updates are
 * seen.
 */
#pragma once
// Shared pieces of the animation tests: stand-ins for what the animation
// system reads of the world (animation entries, the object owning a system),
// quarter turns and near comparisons of poses.
#include <gtest/gtest.h>

#include <string>

#include "core/quaternion.h"
#include "models/animation_services.h"

namespace models_test {

// In (w, x, y, z) order this is (c, 0, 0, c) with c = sqrt(1/2), the cosine and sine of half the
// angle.
inline const CQuaternion kQuarterZ = CQuaternion::FromAxisAngle({0, 0, 1}, kHalfPi);
inline const CQuaternion kQuarterX = CQuaternion::FromAxisAngle({1, 0, 0}, kHalfPi);

// The tolerance is absolute. Near 400 neighbouring floats lie about 3e-5 apart, so values of that
// size must match exactly.
inline void ExpectNear(const CVector& actual, const CVector& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Compares component by component, so q and -q fail against each other although they are the same
// rotation.
inline void ExpectNear(const CQuaternion& actual, const CQuaternion& expected) {
    EXPECT_NEAR(actual.w, expected.w, 1e-6f);
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

class TestEntry final : public IAnimationEntry {
public:
    TestEntry(std::string name, uint32_t length, bool repeats = false)
        : m_name(std::move(name)), m_length(length), m_flags(repeats ? kRepeatBits : 0u) {}

    const char* GetEntryName() const override { return m_name.c_str(); }
    uint32_t GetEntryLength() const override { return m_length; }
    uint32_t GetEntryFlags() const override { return m_flags; }
    void GetStrideValues(float& a, float& b, float& c) const override {
        a = strideA;
        b = strideB;
        c = strideC;
    }
    // Replaces the whole mask, including the repeat bits the constructor chose.
    void SetFlags(uint32_t flags) { m_flags = flags; }

    float strideA = 0.0f;
    float strideB = 0.0f;
    float strideC = 0.0f;

private:
    std::string m_name;
    uint32_t m_length;
    uint32_t m_flags;
};

class TestOwner final : public IAnimationOwner {
public:
    explicit TestOwner(std::string model) : modelName(std::move(model)) {}

    const std::string& GetModelName() const override { return modelName; }
    float GetHeightFactor() const override { return height; }
    float GetAnimationSpeedFactor(float h) override {
        askedHeight = h;
        return speedFactor;
    }
    CVector GetPivot() const override { return pivot; }

    std::string modelName;
    float height = 0.0f;
    float speedFactor = 1.0f;
    float askedHeight = -1.0f;
    CVector pivot;
};

} // namespace models_test
