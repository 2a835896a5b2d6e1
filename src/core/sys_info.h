#pragma once
// A record of the machine, gathered once at start-up for diagnostics: the
// operating system's family, version and service pack, the computer and user
// names, the memory status, the processor information and its features. The
// game's behaviour does not depend on it.
#include <cstdint>
#include <string>

#include "core/game_object.h"
#include "platform/system_info.h"

class CSysInfo : public CGameObject {
public:
    static constexpr int32_t kClassId = 13;

    // Flag bits of the object's flags word.
    static constexpr uint32_t kMmx = 0x08;  // always set by the gathering
    static constexpr uint32_t kSse = 0x10;
    static constexpr uint32_t kWin32s = 0x20;
    static constexpr uint32_t kWindows95 = 0x40;
    static constexpr uint32_t kWindows98 = 0x80;
    static constexpr uint32_t kWindowsNT = 0x100;

    // Facts the gathering works from, as the platform reports them.
    struct Records {
        platform::OsVersionRecord version;
        platform::SystemInfoRecord system;
        platform::MemoryStatusRecord memory;
        uint32_t cpuFeatures = 0;
        std::string computerName;
        std::string userName;
    };

    // Clears the object and gathers from the platform.
    CSysInfo();
    // Clears the object and gathers from the given records.
    explicit CSysInfo(const Records& records);

    // Queries the platform's records.
    static Records QueryRecords();
    void Gather(const Records& records);

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CSysInfo"; }
    int32_t GetClassId() const override { return kClassId; }

    const std::string& GetComputerName() const { return m_computerName; }
    const std::string& GetUserName() const { return m_userName; }
    const std::string& GetOsName() const { return m_osName; }
    const std::string& GetVersionText() const { return m_versionText; }
    const std::string& GetServicePack() const { return m_servicePack; }
    const platform::OsVersionRecord& GetVersionRecord() const { return m_version; }
    const platform::MemoryStatusRecord& GetMemoryStatus() const { return m_memory; }
    const platform::SystemInfoRecord& GetSystemInfo() const { return m_system; }

private:
    std::string m_computerName;
    std::string m_userName;
    std::string m_osName;
    std::string m_versionText;
    std::string m_servicePack;
    platform::OsVersionRecord m_version;
    platform::MemoryStatusRecord m_memory;
    platform::SystemInfoRecord m_system;
};

// The one record of the run, gathered at its first use.
const CSysInfo& GetSysInfo();
