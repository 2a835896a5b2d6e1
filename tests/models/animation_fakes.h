/*
 * Hands the animation system fixed, settable values in place of real animation data and a real
 * owner. Tests change the public fields between calls, and the getters return whatever is stored
 * at that moment.
 */
#pragma once
// Stand-ins for what the animation system reads of the world: animation
// entries and the object owning a system.
#include <string>

#include "models/animation_services.h"

namespace models_test {

class TestEntry final : public IAnimationEntry {
public:
    // A repeating entry starts with the whole of kRepeatBits set, a held one with zero.
    TestEntry(std::string name, uint32_t length, bool repeats = false)
        : m_name(std::move(name)), m_length(length), m_flags(repeats ? kRepeatBits : 0u) {}

    // The pointer is into m_name, so it is good only while the entry lives.
    const char* GetEntryName() const override { return m_name.c_str(); }
    uint32_t GetEntryLength() const override { return m_length; }
    uint32_t GetEntryFlags() const override { return m_flags; }
    void GetStrideValues(float& a, float& b, float& c) const override {
        a = strideA;
        b = strideB;
        c = strideC;
    }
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
    // Keeps the height it was asked about; askedHeight starts at -1, so a test can tell that no
    // call came.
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
