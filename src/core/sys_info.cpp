/*
 * Turns raw platform records about the machine into names, a version text and flag bits. Both
 * constructors end in Gather, one with records queried from the platform, the other with records
 * from the caller, so the same classification runs on either. Gather copies the version, system
 * and memory records and derives the rest. The shared instance is built by the first GetSysInfo
 * call and stays constant afterwards.
 */
#include "core/sys_info.h"

#include <cstdio>

namespace {

// The name buffers of the system calls: 16 characters for the computer
// name, 257 for the user name, each with its terminator.
constexpr size_t kComputerNameLength = 15;
constexpr size_t kUserNameLength = 256;
constexpr size_t kServicePackLength = 127;

// Three ints of at most 11 characters each, two dots and the NUL need 36 bytes, so the text fits.
std::string VersionText(uint32_t major, uint32_t minor, uint32_t build) {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(major), static_cast<int>(minor),
                  static_cast<int>(build));
    return text;
}

} // namespace

CSysInfo::CSysInfo() { Gather(QueryRecords()); }

CSysInfo::CSysInfo(const Records& records) { Gather(records); }

CSysInfo::Records CSysInfo::QueryRecords() {
    Records records;
    records.version = platform::QueryOsVersion();
    records.system = platform::QuerySystemInfo();
    records.memory = platform::QueryMemoryStatus();
    records.cpuFeatures = platform::QueryCpuFeatureWord();
    records.computerName = platform::QueryComputerName();
    records.userName = platform::QueryUserName();
    return records;
}

void CSysInfo::Gather(const Records& records) {
    m_version = records.version;
    switch (m_version.platformId) {
        case platform::kPlatformWin32s: m_osName = "Windows 3.11/Win32s"; break;
        case platform::kPlatformWin32Windows: m_osName = "Windows 95/98"; break;
        case platform::kPlatformWin32NT: m_osName = "Windows NT"; break;
        default: break;
    }
    m_system = records.system;
    m_memory = records.memory;

    // Work starts from the current flags word, so bits that the gathering does not own keep their
    // values.
    uint32_t flags = GetFlags();
    if (records.cpuFeatures & (1u << 25)) {
        flags |= kSse;
    } else {
        flags &= ~kSse;
    }
    flags |= kMmx;

    // A second gathering must not keep the family of the first.
    constexpr uint32_t kFamilies = kWin32s | kWindows95 | kWindows98 | kWindowsNT;
    flags &= ~kFamilies;
    // The Windows 95/98 branch sets no version text, so it stays empty there.
    m_versionText.clear();
    // Windows 95 and 98 report the major and minor version in the high word of the build number,
    // so only the low word may be compared: 0x040A07CE gives 0x07CE, which is 1998 and counts as
    // Windows 98.
    uint32_t build16 = m_version.buildNumber & 0xFFFF;
    switch (m_version.platformId) {
        case platform::kPlatformWin32s:
            m_osName = "Windows 3.11/Win32s";
            m_versionText = VersionText(m_version.majorVersion, m_version.minorVersion, build16);
            flags |= kWin32s;
            break;
        case platform::kPlatformWin32Windows:
            if (build16 >= 1998) {
                m_osName = "Windows 98";
                flags |= kWindows98;
            } else {
                m_osName = "Windows 95";
                flags |= kWindows95;
            }
            break;
        case platform::kPlatformWin32NT:
            m_osName = "Windows NT";
            m_versionText = VersionText(m_version.majorVersion, m_version.minorVersion, m_version.buildNumber);
            flags |= kWindowsNT;
            break;
        default:
            m_osName = "UNKNOWN OS";
            m_versionText = "UNKNOWN VERSION";
            break;
    }
    SetFlags(flags);

    m_servicePack = m_version.csdVersion.substr(0, kServicePackLength);
    m_computerName = records.computerName.substr(0, kComputerNameLength);
    m_userName = records.userName.substr(0, kUserNameLength);
}

const CSysInfo& GetSysInfo() {
    static const CSysInfo info;
    return info;
}
