#pragma once
// Facts about the machine in the shape of the records the game keeps: the
// operating-system version record, the memory status and the system
// information, plus the processor's feature word and the computer and user names.
#include <cstdint>
#include <string>

namespace platform {

// Platform ids of the version record. The Linux backend reports its own id,
// outside the three the game knows.
constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWin32Windows = 1;
constexpr uint32_t kPlatformWin32NT = 2;
constexpr uint32_t kPlatformLinux = 0x4C;

struct OsVersionRecord {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    std::string csdVersion;  // service pack text, at most 127 characters
};

struct MemoryStatusRecord {
    uint32_t memoryLoad = 0;  // percent in use
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
    uint64_t totalPageFile = 0;
    uint64_t availPageFile = 0;
    uint64_t totalVirtual = 0;
    uint64_t availVirtual = 0;
};

struct SystemInfoRecord {
    uint32_t processorArchitecture = 0;  // 0 x86, 9 x64, 12 arm64, 0xFFFF unknown
    uint32_t pageSize = 0;
    uint32_t numberOfProcessors = 0;
    uint32_t processorType = 0;
    uint32_t allocationGranularity = 0;
    uint16_t processorLevel = 0;
    uint16_t processorRevision = 0;
};

OsVersionRecord QueryOsVersion();
MemoryStatusRecord QueryMemoryStatus();
SystemInfoRecord QuerySystemInfo();
// The four words of the processor identification leaf 1; all 0 (and present
// false) when the processor has no such instruction.
struct CpuIdentification {
    bool present = false;
    uint32_t eax = 0;  // signature
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;  // feature flags
};
CpuIdentification QueryCpuIdentification();
// EDX of the processor identification leaf 1 (bit 23 MMX, bit 25 SSE), 0 when
// the processor has no such instruction.
uint32_t QueryCpuFeatureWord();
std::string QueryComputerName();
std::string QueryUserName();

// Free bytes available to the caller on the file system holding path; 0 on failure.
double GetDiskFreeBytes(const std::string& path);

} // namespace platform
