/*
 * Holds a non-blocking flock on a file so that one process at a time owns a given lock name.
 * Acquire writes the owner's process id into the file once the lock is taken; a start that finds
 * the lock busy reads that id instead and can send SIGUSR1 to it. In the owner the signal handler
 * sets a flag, which TakeComeForwardRequest reads and clears.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::atomic<bool> g_comeForward{false};

extern "C" void OnComeForwardSignal(int) { g_comeForward.store(true); }

// Without a handler, the default action of SIGUSR1 would end the process.
void InstallComeForwardHandler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnComeForwardSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
}

bool MakeFolder(const std::string& path) {
    // mkdir creates the last path component only, so DefaultFolder makes the configuration folder
    // before its subfolder.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return false;
}

int32_t ReadPid(int fd) {
    // The zeroed buffer is read one byte short, so strtol finds a terminator.
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    long pid = std::strtol(buf, nullptr, 10);
    return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int32_t>(pid) : 0;
}

} // namespace

bool TakeComeForwardRequest() { return g_comeForward.exchange(false); }

std::string InstanceLock::DefaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) {
        config = c;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::string(home) + "/.config";
    }
    if (!config.empty() && MakeFolder(config)) {
        std::string folder = config + "/duskmoor";
        if (MakeFolder(folder)) return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::Acquire(const std::string& name, const std::string& folder) {
    Release();
    m_ownerPid = 0;
    m_path = (folder.empty() ? DefaultFolder() : folder) + "/" + name + ".lock";
    // O_NOFOLLOW: a link planted in a shared folder must not redirect the write.
    int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno first: ReadPid and close may change it.
        const bool busy = errno == EWOULDBLOCK;
        m_ownerPid = busy ? ReadPid(fd) : 0;
        close(fd);
        return busy ? Result::AlreadyRunning : Result::Failed;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // This runs after the lock is won, so a losing start leaves the owner's id intact.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        close(fd);
        return Result::Failed;
    }
    m_fd = fd;
    m_ownerPid = static_cast<int32_t>(getpid());
    InstallComeForwardHandler();
    return Result::Acquired;
}

void InstanceLock::Release() {
    if (m_fd < 0) return;
    // The file stays: removing it would let a third start lock a new file
    // while a second one still holds the old one open.
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
}

bool InstanceLock::AskOwnerToComeForward() const {
    // kill treats 0 and negative ids as process groups, so an unknown owner must stop here.
    if (m_ownerPid <= 0 || m_ownerPid == static_cast<int32_t>(getpid())) return false;
    return kill(m_ownerPid, SIGUSR1) == 0;
}

} // namespace platform
