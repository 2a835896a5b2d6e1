#pragma once
// The multiplayer plays bind the game's fixed session port on this machine.
// ctest runs no two of them at once (a resource lock), but any other program
// on the machine may hold the port as well: another checkout's test run, or a
// game someone hosts by hand. Then the play's host cannot open its game and
// its joining program may find someone else's. A play therefore first moves
// its test process, and so the programs it starts, into a network of its own:
// a new user and network namespace holding only the loopback interface.
//
// The programs reach each other at the host name's address; the namespace
// holds only loopback, so it is used only where that address is a loopback
// one. Elsewhere, and where the system allows no such namespace, the play
// stays on the machine's network.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/network.h"

namespace testing_support {

namespace own_network_detail {

inline bool WriteWhole(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

inline bool BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return up;
}

} // namespace own_network_detail

// True once the process plays in a network of its own (the first call moves
// it there, later calls answer the same); false when it stays on the
// machine's network. A multi-threaded process cannot move: call it first in
// the test.
inline bool UseOwnNetwork() {
    static const bool own = [] {
        std::array<uint8_t, 4> host{};
        if (!platform::GetNetwork().GetLocalHostAddress(host) || host[0] != 127) return false;
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        // The same user and group inside as outside: files keep their owner.
        own_network_detail::WriteWhole("/proc/self/setgroups", "deny");
        own_network_detail::WriteWhole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        own_network_detail::WriteWhole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        return own_network_detail::BringLoopbackUp();
    }();
    return own;
}

} // namespace testing_support
