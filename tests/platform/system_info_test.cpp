/*
 * Checks that the system queries give plausible answers on whichever Linux machine runs the test,
 * so most checks are bounds, not exact values.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

TEST(SystemInfo, QueriesDescribeThisMachine) {
    auto os = platform::QueryOsVersion();
    EXPECT_EQ(os.platformId, platform::kPlatformLinux);
    EXPECT_LE(os.csdVersion.size(), 127u);
    auto mem = platform::QueryMemoryStatus();
    EXPECT_GT(mem.totalPhys, 0u);
    EXPECT_LE(mem.availPhys, mem.totalPhys);
    EXPECT_LE(mem.memoryLoad, 100u);
    auto si = platform::QuerySystemInfo();
    EXPECT_GE(si.numberOfProcessors, 1u);
    EXPECT_GT(si.pageSize, 0u);
    EXPECT_GT(platform::GetDiskFreeBytes("."), 0.0);
    // A path that does not exist reports zero bytes free.
    EXPECT_EQ(platform::GetDiskFreeBytes("/no/such/folder/here"), 0.0);
#if defined(__x86_64__)
    EXPECT_NE(platform::QueryCpuFeatureWord() & (1u << 25), 0u);  // every x86-64 processor has SSE
#endif
}
