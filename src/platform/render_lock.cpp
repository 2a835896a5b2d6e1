#include "platform/render_lock.h"

namespace platform {

std::recursive_mutex& RenderLock() {
    // Never destroyed: threads may still take it while static objects go away.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace platform
