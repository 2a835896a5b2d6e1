#pragma once
// The single-instance rule: an exclusive lock on a file in the user's runtime
// folder (else the configuration folder). The lock belongs to the open file,
// so it ends with the process however the process ends. The lock file holds
// the owner's process id, through which a second start asks the first one to
// come to the front.
#include <cstdint>
#include <string>

namespace platform {

class InstanceLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Locks "<folder>/<name>.lock" (folder empty: DefaultFolder()). On
    // AlreadyRunning, OwnerProcessId() names the running instance.
    Result Acquire(const std::string& name, const std::string& folder = {});
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    int32_t OwnerProcessId() const { return m_ownerPid; }
    const std::string& Path() const { return m_path; }

    // Asks the running instance (the owner found by Acquire) to bring its
    // window to the front; false when there is none to ask.
    bool AskOwnerToComeForward() const;

    // $XDG_RUNTIME_DIR, else $XDG_CONFIG_HOME/duskmoor, else ~/.config/duskmoor,
    // else the temporary folder; created when missing.
    static std::string DefaultFolder();

private:
    int m_fd = -1;
    int32_t m_ownerPid = 0;
    std::string m_path;
};

// In the running instance: true once after another start asked it to come
// to the front (the window backend polls it while pumping events).
bool TakeComeForwardRequest();

} // namespace platform
