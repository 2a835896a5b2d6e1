/*
 * Checks that the last Release deletes a counted object, and that ProbeProcessor fills its record
 * from the platform's CPU identification.
 */
#include "gfx/dx_object.h"

#include <gtest/gtest.h>

#include "platform/system_info.h"

namespace {

class Wrapper : public CDXObject {
public:
    explicit Wrapper(int& destroyed) : m_destroyed(destroyed) {}
    ~Wrapper() override { ++m_destroyed; }

private:
    // Refers to the test's own counter, which can still be read after the object is gone.
    int& m_destroyed;
};

} // namespace

TEST(DXObject, TheLastReleaseDestroysTheWrapper) {
    int destroyed = 0;
    auto* wrapper = new Wrapper(destroyed);
    // A new object starts at 0, not 1, so two AddRef calls need exactly two Release calls.
    EXPECT_EQ(wrapper->GetRefCount(), 0);
    EXPECT_EQ(wrapper->GetLastResult(), 0);
    EXPECT_EQ(wrapper->AddRef(), 1);
    EXPECT_EQ(wrapper->AddRef(), 2);
    EXPECT_EQ(wrapper->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(wrapper->GetRefCount(), 1);
    EXPECT_EQ(wrapper->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(DXObject, ProcessorProbeFillsTheRecordFromTheIdentification) {
    const platform::CpuIdentification id = platform::QueryCpuIdentification();
    ProbeProcessor();
    const SProcessorRecord& record = GetProcessorRecord();
    if (!id.present) {
        EXPECT_EQ(record.features, 0u);
        EXPECT_FALSE(HasMmx());
        return;
    }
    EXPECT_EQ(record.signature, id.eax);
    EXPECT_EQ(record.features, id.edx);
    // Bit 23 of EDX is the CPUID flag for MMX.
    EXPECT_EQ(HasMmx(), (id.edx & (1u << 23)) != 0);
}
