/*
 * Checks how CSysInfo turns raw system records into a system name, a version text and flag bits.
 * Most tests pass made-up records from Fed to the constructor or to Gather, so each system family
 * can be tried on one machine. The last test reads the shared object from GetSysInfo, which
 * describes the machine the tests run on.
 */
#include "core/sys_info.h"

#include <gtest/gtest.h>

namespace {

// Only the version numbers and the feature bits vary. The computer name is 21 characters long on
// purpose, so that cutting it shows.
CSysInfo::Records Fed(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t build, uint32_t features = 0) {
    CSysInfo::Records records;
    records.version.platformId = platformId;
    records.version.majorVersion = major;
    records.version.minorVersion = minor;
    records.version.buildNumber = build;
    records.version.csdVersion = "Service Pack 4";
    records.cpuFeatures = features;
    records.computerName = "AVERYLONGCOMPUTERNAME";
    records.userName = "player";
    return records;
}

TEST(SysInfo, FamiliesByPlatformId) {
    struct Case {
        uint32_t platformId;
        uint32_t major;
        uint32_t minor;
        uint32_t build;
        const char* osName;
        const char* versionText;
        uint32_t family;
    };
    // In the Win32s row the version text uses the low 16 bits of the build number: 0x00010203
    // gives 0x0203, which is 515.
    const Case cases[] = {
        {2, 5, 0, 2195, "Windows NT", "5.0.2195", CSysInfo::kWindowsNT},
        {1, 4, 10, 0x040A07CE, "Windows 98", "", CSysInfo::kWindows98},  // low 16 bits 1998
        {1, 4, 0, 0x04000595, "Windows 95", "", CSysInfo::kWindows95},   // low 16 bits 1429
        {0, 3, 11, 0x00010203, "Windows 3.11/Win32s", "3.11.515", CSysInfo::kWin32s},
        {platform::kPlatformLinux, 6, 1, 0, "UNKNOWN OS", "UNKNOWN VERSION", 0},
    };
    for (const Case& c : cases) {
        CSysInfo info(Fed(c.platformId, c.major, c.minor, c.build));
        EXPECT_EQ(info.GetOsName(), c.osName) << c.platformId;
        EXPECT_EQ(info.GetVersionText(), c.versionText) << c.platformId;
        // Comparing the whole masked group, not one bit, also catches a second family bit set by
        // mistake.
        EXPECT_EQ(info.GetFlags() & 0x1F0, c.family) << c.platformId;
        EXPECT_NE(info.GetFlags() & CSysInfo::kMmx, 0u) << "always set";
    }
}

TEST(SysInfo, SseFollowsFeatureBit25) {
    EXPECT_EQ(CSysInfo(Fed(2, 5, 0, 2195, 1u << 25)).GetFlags() & CSysInfo::kSse, CSysInfo::kSse);
    // Bit 23 is the processor's MMX bit; on its own it must not raise kSse.
    EXPECT_EQ(CSysInfo(Fed(2, 5, 0, 2195, 1u << 23)).GetFlags() & CSysInfo::kSse, 0u);
}

TEST(SysInfo, RegatheringReplacesTheFamilyAndNamesAreCut) {
    CSysInfo info(Fed(2, 5, 0, 2195));
    // Gather runs on an object already filled as Windows NT, so flags merely added to the old ones
    // would show below.
    info.Gather(Fed(platform::kPlatformLinux, 6, 1, 0));
    EXPECT_EQ(info.GetFlags() & 0x1E0, 0u);
    EXPECT_EQ(info.GetComputerName(), "AVERYLONGCOMPUT") << "15 characters";
    EXPECT_EQ(info.GetServicePack(), "Service Pack 4");
    EXPECT_EQ(info.GetUserName(), "player");
}

TEST(SysInfo, ThisMachine) {
    const CSysInfo& info = GetSysInfo();
    EXPECT_STREQ(info.GetClassName(), "CSysInfo");
    EXPECT_EQ(info.GetClassId(), 13);
    // Holds only where the platform id is none of the Windows ids 0, 1 and 2.
    EXPECT_EQ(info.GetOsName(), "UNKNOWN OS");
    EXPECT_EQ(info.GetVersionText(), "UNKNOWN VERSION");
    EXPECT_GT(info.GetMemoryStatus().totalPhys, 0u);
    EXPECT_NE(info.GetFlags() & CSysInfo::kMmx, 0u);
}

} // namespace
