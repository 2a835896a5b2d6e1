/*
 * Fills a buffer from the kernel's random source with getrandom, and turns to /dev/urandom for the
 * remaining bytes if that call fails.
 */
#include "platform/entropy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// End of file or a read error ends the loop early, and the final comparison turns a partial fill
// into false.
bool FillFromDevice(uint8_t* data, size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return done == size;
}

} // namespace

bool FillFromEntropy(void* buffer, size_t size) {
    auto* data = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(data + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // Kernels without the call: the device gives the same bytes.
        if (got < 0) return FillFromDevice(data + done, size - done);
        // Large requests can return fewer bytes than asked, so the loop continues after them.
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace platform
