/*
 * Fills the machine records from Linux calls such as uname, sysinfo, sysconf and statvfs, with the
 * cpuid instruction on x86. The queries share no state and can be called in any order. Failures
 * are not reported as errors: a field keeps its default or gets a fallback value, and the name
 * queries answer an empty string.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

OsVersionRecord QueryOsVersion() {
    OsVersionRecord r;
    r.platformId = kPlatformLinux;
    struct utsname u {};
    if (::uname(&u) == 0) {
        unsigned major = 0, minor = 0, patch = 0;
        // Parsing stops at the first part that does not match, and the parts not reached stay 0:
        // "6.8.0-45-generic" gives 6, 8, 0, and "6.8-rc1" also gives 6, 8, 0.
        std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch);
        r.majorVersion = major;
        r.minorVersion = minor;
        r.buildNumber = patch;
        r.csdVersion = std::string(u.sysname) + " " + u.release;
        if (r.csdVersion.size() > 127) r.csdVersion.resize(127);
    }
    return r;
}

MemoryStatusRecord QueryMemoryStatus() {
    MemoryStatusRecord m;
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as single bytes
        // so the totals do not collapse to 0.
        uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        m.totalPhys = si.totalram * unit;
        m.availPhys = (si.freeram + si.bufferram) * unit;
        // The page file figures are physical memory plus swap, not swap alone.
        m.totalPageFile = (si.totalram + si.totalswap) * unit;
        m.availPageFile = (si.freeram + si.bufferram + si.freeswap) * unit;
        // The division rounds the free share down, so the load rounds up: 333 free of 1000 gives
        // 33, hence a load of 67.
        if (m.totalPhys > 0) m.memoryLoad = static_cast<uint32_t>(100 - (m.availPhys * 100) / m.totalPhys);
    }
    // A fixed 2^47 bytes (128 TiB), not a measurement; the available figure is the same constant.
    m.totalVirtual = uint64_t{1} << 47;
    m.availVirtual = m.totalVirtual;
    return m;
}

SystemInfoRecord QuerySystemInfo() {
    SystemInfoRecord s;
#if defined(__x86_64__)
    s.processorArchitecture = 9;
    s.processorType = 8664;
#elif defined(__i386__)
    s.processorArchitecture = 0;
    s.processorType = 586;
#elif defined(__aarch64__)
    s.processorArchitecture = 12;
#else
    s.processorArchitecture = 0xFFFF;
#endif
    long page = ::sysconf(_SC_PAGESIZE);
    s.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
    s.allocationGranularity = s.pageSize;
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    s.numberOfProcessors = n > 0 ? static_cast<uint32_t>(n) : 1;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        unsigned family = (a >> 8) & 0xF;
        // The extended family counts only when the base family is 15: signature 0x00A20F10 has
        // base 0xF and extended 0x0A, so the level is 25.
        s.processorLevel = static_cast<uint16_t>(family == 0xF ? family + ((a >> 20) & 0xFF) : family);
        s.processorRevision = static_cast<uint16_t>(a & 0xFFFF);
    }
#endif
    return s;
}

CpuIdentification QueryCpuIdentification() {
    CpuIdentification id;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) id = {true, a, b, c, d};
#endif
    return id;
}

uint32_t QueryCpuFeatureWord() { return QueryCpuIdentification().edx; }

std::string QueryComputerName() {
    char buf[256] = {};
    // A name cut to fit may arrive without a terminator; holding back one byte of the zeroed
    // buffer keeps the string terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string QueryUserName() {
    struct passwd pw {};
    struct passwd* out = nullptr;
    std::vector<char> buf(4096);
    // getpwuid_r answers 0 with a null result when the user has no entry, so both are checked. The
    // name points into buf and is copied into the returned string before buf goes away.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_name)
        return out->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return {};
}

double GetDiskFreeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return 0.0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes.
    return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

} // namespace platform
